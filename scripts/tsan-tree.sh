#!/usr/bin/env bash
# Builds the foundation tests with ThreadSanitizer in build-tsan and runs the
# node tree's tests where sessions make a node's side block, interface table
# or held mark at the same time.
# Usage: scripts/tsan-tree.sh [gtest arguments]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/tsan-common.sh"
tsan_run rtl_foundation_test "" "TreeArena.*Race*:TreeArena.HeldList*" "$@"
