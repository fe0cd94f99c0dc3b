#!/bin/bash
# Builds the script module's tests with ThreadSanitizer in build-tsan (beside
# this script's repository) and runs them: stop requests and logouts from
# other threads while a session's programs run, parameter nodes made from
# many threads. Extra arguments go to the test program, for example:
#   scripts/tsan-programs.sh --gtest_repeat=20
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/tsan-common.sh"
tsan_run modules_integration_test qrv_register_test_modules "" \
  --gtest_filter='ProgramStorageTest.*:GutterLists.*:RunnerContextTest.*:RunningChainTest.*' "$@"
