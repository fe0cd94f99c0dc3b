#!/bin/bash
# Builds the script module's tests with ThreadSanitizer in build-tsan (beside
# this script's repository) and runs them: stop requests and logouts from
# other threads while a session's programs run, parameter nodes made from
# many threads. Extra arguments go to the test program, for example:
#   scripts/tsan-programs.sh --gtest_repeat=20
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QRV_TSAN_BUILD:-$root/build-tsan}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQRV_TSAN=ON -DQRV_BENCHMARKS=OFF
cmake --build "$build" --target modules_integration_test qrv_register_test_modules -j"${QRV_JOBS:-$(nproc)}"
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
cd "$build/bin"
"$build/bin/modules_integration_test" \
  --gtest_filter='ProgramStorageTest.*:GutterLists.*:RunnerContextTest.*:RunningChainTest.*' "$@"
