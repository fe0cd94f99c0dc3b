#!/bin/bash
# Builds the data layer's tests with ThreadSanitizer in build-tsan (beside
# this script's repository) and runs them. Extra arguments go to the test
# program, for example: scripts/tsan-data.sh --gtest_filter='DataMan*'
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QRV_TSAN_BUILD:-$root/build-tsan}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQRV_TSAN=ON -DQRV_BENCHMARKS=OFF
cmake --build "$build" --target rtl_data_test -j"$(nproc)"
# halt_on_error: the first race fails the run; second_deadlock_stack shows
# both sides of a lock-order report.
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
"$build/bin/rtl_data_test" "$@"
