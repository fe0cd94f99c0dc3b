#!/bin/bash
# Builds the configuration modules' tests with ThreadSanitizer in build-tsan
# (beside this script's repository) and runs the merges of another database:
# the merging thread against the web commands (state, stop, a second start)
# and the scripts' own connect and close. Extra arguments go to the test
# program in place of the default filter, for example:
#   scripts/tsan-merging.sh --gtest_filter='TMergingTest.AStartDuring*'
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/tsan-common.sh"
tsan_run config_test "qrv_register_test_modules" "TMergingTest.*" "$@"
