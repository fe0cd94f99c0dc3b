#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and
# runs every test. Usage: scripts/test.sh [ctest arguments...]
# QRV_JOBS caps the parallel compile and test jobs (default: every core).
# The benchmark programs are built only with QRV_BENCHMARKS=ON in the
# environment: they are run by hand, never by the tests. Each test program
# runs once as one CTest test; QRV_TEST_CASES=ON gives one CTest test per
# test case instead (slower: a process each). After the tests the libFuzzer
# programs are built with clang in <build>-fuzz (QRV_FUZZ_BUILD=OFF skips
# them): only to show they still compile and link, so without the coverage,
# sanitizers and debug information that make a build for fuzzing slow.
# QRV_TEST_TMPDIR names the folder for the tests' temporary files (default:
# a fresh one in /dev/shm when it has room, else the system's own).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/deps.sh"
build="${QRV_BUILD_DIR:-$root/build}"
jobs="${QRV_JOBS:-$(nproc)}"
started=$SECONDS
# Assertions on, no optimisation and line tables only: with the sanitizers'
# checks in every line, optimising costs a fifth to a quarter of each
# source's compile time and saves the test run far less than that.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQRV_SANITIZE=ON \
      -DCMAKE_CXX_FLAGS_DEBUG="-O0 -g1" -DCMAKE_C_FLAGS_DEBUG="-O0 -g1" \
      -DQRV_BENCHMARKS="${QRV_BENCHMARKS:-OFF}" -DQRV_TEST_CASES="${QRV_TEST_CASES:-OFF}" >/dev/null
cmake --build "$build" -j "$jobs"
built=$SECONDS
# The tests make and drop a great many SQLite databases, and the adapter
# commits them with full sync: on a disk every commit waits for the device,
# which is no part of what the tests check. Their temporary folders go to
# memory when the machine has a gigabyte free there.
if [ -z "${QRV_TEST_TMPDIR:-}" ] && [ -w /dev/shm ] &&
   [ "$(df -Pk /dev/shm 2>/dev/null | awk 'NR == 2 { print $4 }')" -ge 1048576 ] 2>/dev/null; then
  QRV_TEST_TMPDIR="$(mktemp -d /dev/shm/qrv-tests.XXXXXX)"
  trap 'rm -rf "$QRV_TEST_TMPDIR"' EXIT
fi
[ -n "${QRV_TEST_TMPDIR:-}" ] && export TMPDIR="$QRV_TEST_TMPDIR"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
status=0
(cd "$build" && ctest --output-on-failure -j "$jobs" "$@") || status=$?
tested=$SECONDS
if [ "${QRV_FUZZ_BUILD:-ON}" != OFF ]; then
  fuzz="$build-fuzz"
  { CC=clang CXX=clang++ cmake -S "$root" -B "$fuzz" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQRV_FUZZ_INSTRUMENT= \
        -DCMAKE_CXX_FLAGS_DEBUG="-O0 -g0" -DCMAKE_C_FLAGS_DEBUG="-O0 -g0" -DQRV_BENCHMARKS=OFF >/dev/null &&
    cmake --build "$fuzz" -j "$jobs" --target qrv_fuzz_programs; } || status=$?
fi
echo "build: $((built - started)) s, tests: $((tested - built)) s, fuzz programs: $((SECONDS - tested)) s"
exit $status
