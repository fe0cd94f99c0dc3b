#!/bin/bash
# Builds the work-schedules module's tests with ThreadSanitizer in
# build-tsan (beside this script's repository) and runs its sessions on many
# threads: a new year asked for at once, norms read while another session
# changes the calendar, whole modes copied in and deleted while sessions
# read the month calendar. Extra arguments go to the test program in place of
# the default filter, for example:
#   scripts/tsan-schedule.sh --gtest_filter='ScheduleThreadsTest.*'
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QRV_TSAN_BUILD:-$root/build-tsan}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQRV_TSAN=ON -DQRV_BENCHMARKS=OFF
cmake --build "$build" --target schedule_test qrv_register_test_modules -j"${QRV_JOBS:-$(nproc)}"
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
cd "$build/bin"
if [ "$#" -eq 0 ]; then set -- --gtest_filter='ScheduleThreadsTest.*'; fi
"$build/bin/schedule_test" "$@"
