#!/bin/bash
# Builds the utility module's tests with ThreadSanitizer in build-tsan
# (beside this script's repository) and runs those with many threads: eight
# threads taking one free lock name round after round, sessions ending while
# they hold locks, lookups building the types list at once, readers of the
# work-place tree during reloads.
# Extra arguments go to the test program in place of the default filter.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/tsan-common.sh"
tsan_run modules_integration_test "qrv_register_test_modules" \
  "ABLLibCallTest.ThreadsTakingOneFreeNameGetItOnce:ABLLibCallTest.NamedLocksOfSessions:ABLLibModuleTest.OneSessionOfManyGetsEachLock:ABLLibTypesCacheTest.LookupsAtOnceBuildTheListOnce:ABLLibWorkPlaceTest.ReadersAndReloadsOnManyThreads" \
  "$@"
