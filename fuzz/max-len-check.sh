#!/usr/bin/env bash
# Runs a fuzz program a few hundred inputs from its seed corpus and checks
# that libFuzzer may grow its inputs up to the program's whole limit at
# once: the "lim:" of the inputs it reports is that limit, not a size near
# the seeds'. Usage: max-len-check.sh <program> <seed folder> [limit]
set -euo pipefail
program="$1"
seeds="$2"
limit="${3:-1048576}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
output="$("$program" -runs=400 -seed=1 "$work" "$seeds" 2>&1 || true)"
if grep -q "lim: $limit " <<<"$output"; then
  echo "inputs may grow to $limit bytes"
  exit 0
fi
echo "max-len-check: $program never reported lim: $limit" >&2
grep -m5 "lim: " <<<"$output" >&2 || true
exit 1
