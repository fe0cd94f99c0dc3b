# Sourced by the scripts/tsan-*.sh runners: builds one test program with
# ThreadSanitizer in build-tsan (beside this repository, or QRV_TSAN_BUILD)
# and runs it from the folder of the built modules.
# Usage: tsan_run <test program> <other target or ""> <default gtest filter or ""> [test arguments...]
# A test program finds module libraries through TestRegistry.inf beside it
# (tests/common/TestMain.cpp) unless told otherwise, not Registry.inf: a runner whose
# tests load modules names qrv_register_test_modules, or the program reads
# whatever registration an earlier build left there, which lacks every
# module added since.
# Arguments given to the runner replace the default filter.
tsan_run() {
  local program="$1" extra="$2" filter="$3"
  shift 3
  local root build
  root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
  build="${QRV_TSAN_BUILD:-$root/build-tsan}"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQRV_TSAN=ON -DQRV_BENCHMARKS=OFF
  cmake --build "$build" --target "$program" $extra -j"${QRV_JOBS:-$(nproc)}"
  # halt_on_error: the first race fails the run; second_deadlock_stack shows
  # both sides of a lock-order report.
  export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
  cd "$build/bin"
  if [ "$#" -eq 0 ] && [ -n "$filter" ]; then set -- --gtest_filter="$filter"; fi
  "$build/bin/$program" "$@"
}
