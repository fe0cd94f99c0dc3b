#!/bin/bash
# Builds the module tests with ThreadSanitizer in build-tsan (beside this
# script's repository) and runs the staff module's sessions on many
# threads: one person moved by eight sessions at once while positions and
# appointments are read, and two client sessions posting movements of one
# person through the web command. Extra arguments go to the test program
# in place of the default filter, for example:
#   scripts/tsan-staff.sh --gtest_filter='StaffMovesTest.*'
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/tsan-common.sh"
tsan_run modules_integration_test "qrv_register_test_modules Staff Departs Config Registry Strings UserPrefs" \
  "StaffMovesTest.Concurrent*:StaffEditsTest.TwoSessions*" "$@"
