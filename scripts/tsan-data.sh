#!/bin/bash
# Builds the data layer's tests with ThreadSanitizer in build-tsan (beside
# this script's repository) and runs them. Extra arguments go to the test
# program, for example: scripts/tsan-data.sh --gtest_filter='DataMan*'
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/tsan-common.sh"
tsan_run rtl_data_test "" "" "$@"
