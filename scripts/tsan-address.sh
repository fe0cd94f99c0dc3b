#!/bin/bash
# Builds the address and classifier modules' tests with ThreadSanitizer in
# build-tsan (beside this script's repository) and runs their sessions on
# many threads: one shared address asked for at once, selections and
# lookups of several sessions together. Extra arguments go to the test
# program in place of the default filter, for example:
#   scripts/tsan-address.sh --gtest_filter='AddressThreadsTest.*:KladrTest.*'
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QRV_TSAN_BUILD:-$root/build-tsan}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQRV_TSAN=ON -DQRV_BENCHMARKS=OFF
cmake --build "$build" --target modules_integration_test qrv_register_test_modules -j"${QRV_JOBS:-$(nproc)}"
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
cd "$build/bin"
if [ "$#" -eq 0 ]; then set -- --gtest_filter='AddressThreadsTest.*'; fi
"$build/bin/modules_integration_test" "$@"
