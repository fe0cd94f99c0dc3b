#!/bin/bash
# Builds the module tests with ThreadSanitizer in build-tsan (beside this
# script's repository) and runs the persons directory on many threads:
# person lists computing the staff module's column while that module reads
# person names and writers wait on both, persons created by many sessions
# at once, and person values edited at once. Extra arguments go to the test
# program in place of the default filter.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/tsan-common.sh"
tsan_run modules_integration_test "qrv_register_test_modules" \
  "PersonsStaffTest.*:PersonsTest.SessionsCreatingPersonsAtOnceGetDistinctNumbers:CadresThreadsTest.*" "$@"
