#!/bin/bash
# Builds the application server's tests with ThreadSanitizer in build-tsan
# (beside this script's repository) and runs them: sessions on many threads,
# module creation under the project manager's lock, request threads. Extra
# arguments go to the test program, for example:
#   scripts/tsan-appserver.sh --gtest_filter='AppServerThreads*'
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QRV_TSAN_BUILD:-$root/build-tsan}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQRV_TSAN=ON -DQRV_BENCHMARKS=OFF
cmake --build "$build" --target appserver_test qrv_register_modules -j"${QRV_JOBS:-$(nproc)}"
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
cd "$build/bin"
"$build/bin/appserver_test" "$@"
