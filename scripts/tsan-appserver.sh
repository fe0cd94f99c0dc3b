#!/bin/bash
# Builds the application server's tests with ThreadSanitizer in build-tsan
# (beside this script's repository) and runs them: sessions on many threads,
# module creation under the project manager's lock, request threads. Extra
# arguments go to the test program, for example:
#   scripts/tsan-appserver.sh --gtest_filter='AppServerThreads*'
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/tsan-common.sh"
tsan_run appserver_test "qrv_register_test_modules" "" "$@"
