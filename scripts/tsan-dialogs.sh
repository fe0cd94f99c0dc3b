#!/bin/bash
# Builds the parameter dialog tests with ThreadSanitizer in build-tsan
# (beside this script's repository) and runs them: a program shows a dialog
# while other threads send the client's requests on it, run its events and
# press its buttons. The script module's dialog tests run in a program of
# their own, which loads only the modules they need, registered in its own
# TestRegistry.inf; then the script library's lock of the dialog trees.
# Extra arguments go to both test programs after their own filters (a
# --gtest_filter given there takes the place of those), for example:
#   scripts/tsan-dialogs.sh --gtest_repeat=5
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/tsan-common.sh"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QRV_TSAN_BUILD:-$root/build-tsan}"
modules=(ABLRunner ABLLib UserPrefs Strings Config Registry DBGate_SQLite)
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQRV_TSAN=ON -DQRV_BENCHMARKS=OFF
cmake --build "$build" --target script_dialogs_threads_test "${modules[@]}" qrvregsvr -j"${QRV_JOBS:-$(nproc)}"
files=()
for module in "${modules[@]}"; do files+=("$build/bin/$module.so"); done
rm -f "$build/bin/TestRegistry.inf"
"$build/bin/qrvregsvr" --file "$build/bin/TestRegistry.inf" "${files[@]}"
# The object texts test finds a module by a web identity that only the
# registration of every module knows; it runs on one thread anyway.
(tsan_run script_dialogs_threads_test "" "" --gtest_filter="-ParamCommands.ObjectTextsGoBothWays" "$@")
tsan_run script_builtins_test "" "" --gtest_filter="ParamsLockTest.*" "$@"
