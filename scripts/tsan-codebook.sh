#!/bin/bash
# Builds the classifiers module's tests with ThreadSanitizer in build-tsan
# (beside this script's repository) and runs its sessions on many threads:
# grids paged and items read while the classifiers are rebuilt and
# reopened, two sessions posting one new code at once, and the merging
# helper asked again by the manager while it copies an item, and sessions
# adding and renaming items through the script names while others read,
# and the sessions' read-only views of the records followed across renewals. Extra
# arguments go to the test program in place of the default filter.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/tsan-common.sh"
tsan_run modules_integration_test "qrv_register_test_modules" "ClsThreadsTest.*:ClsGridTest.TwoSessionsPostingOneNewCodeStoreOneItem:ClsGridTest.RebuildsAndReopeningsWhileOtherSessionsPage:ClsMergeTest.*:ClsScriptThreadsTest.*:ClsScriptRelationTest.*" "$@"
