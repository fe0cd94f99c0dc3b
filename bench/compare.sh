#!/usr/bin/env bash
# Builds the side-by-side programs (bench/compare_*.cpp) in a Release build
# of their own and runs each of them; every program prints Markdown table
# rows (path, peer, median project, median peer, ratio, target, met). The
# whole table is printed again at the end.
#   BUILD=<dir>               build folder (default build-release)
#   QRV_COMPARE_ROUNDS=<n>    rounds per row (each program has its defaults)
#   QRV_COMPARE_FILTER=<text> only the rows whose path holds the text
#   QRV_COMPARE_CLOCK=thread  single-thread rows timed by the thread's CPU time
#   QRV_COMPARE_STAT=min      the minimum of the rounds instead of the median
#   JOBS=<n>                  build jobs (default 4)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build-release}
JOBS=${JOBS:-4}
bash scripts/deps.sh
if [ ! -f "$BUILD/build.ninja" ]; then
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQRV_BENCHMARKS=ON -DQRV_SANITIZE=OFF >/dev/null
fi
targets=$(ninja -C "$BUILD" -t targets all | sed -n 's/^\(compare_[A-Za-z0-9_]*\): phony$/\1/p' | sort -u)
if [ -z "$targets" ]; then
  echo "no compare_* programs in $BUILD" >&2
  exit 1
fi
# shellcheck disable=SC2086
nice cmake --build "$BUILD" -j"$JOBS" --target $targets
rows=$(mktemp)
trap 'rm -f "$rows"' EXIT
echo "Load before the runs: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
for t in $targets; do
  program="$BUILD/bin/$t"
  [ -x "$program" ] || program=$(find "$BUILD" -name "$t" -type f -perm -u+x | head -n 1)
  echo "== $t"
  "$program" | tee -a "$rows"
done
echo "Load after the runs: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "| path | peer | median project | median peer | ratio | target | met |"
echo "|---|---|---|---|---|---|---|"
grep '^| ' "$rows" | grep -v '^| path |' || true
