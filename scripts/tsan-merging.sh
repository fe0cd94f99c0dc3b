#!/bin/bash
# Builds the configuration modules' tests with ThreadSanitizer in build-tsan
# (beside this script's repository) and runs the merges of another database:
# the merging thread against the web commands (state, stop, a second start)
# and the scripts' own connect and close. Extra arguments go to the test
# program in place of the default filter, for example:
#   scripts/tsan-merging.sh --gtest_filter='TMergingTest.AStartDuring*'
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QRV_TSAN_BUILD:-$root/build-tsan}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQRV_TSAN=ON -DQRV_BENCHMARKS=OFF
cmake --build "$build" --target config_test qrv_register_modules -j"${QRV_JOBS:-$(nproc)}"
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
cd "$build/bin"
if [ "$#" -eq 0 ]; then set -- --gtest_filter='TMergingTest.*'; fi
"$build/bin/config_test" "$@"
