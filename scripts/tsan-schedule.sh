#!/bin/bash
# Builds the work-schedules module's tests with ThreadSanitizer in
# build-tsan (beside this script's repository) and runs its sessions on many
# threads: a new year asked for at once, norms read while another session
# changes the calendar, whole modes copied in and deleted while sessions
# read the month calendar. Extra arguments go to the test program in place of
# the default filter, for example:
#   scripts/tsan-schedule.sh --gtest_filter='ScheduleThreadsTest.*'
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/tsan-common.sh"
tsan_run schedule_test "qrv_register_test_modules" "ScheduleThreadsTest.*" "$@"
