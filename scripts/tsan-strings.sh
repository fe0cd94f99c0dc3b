#!/usr/bin/env bash
# Builds the script library's tests with ThreadSanitizer in build-tsan and
# runs the sessions whose formats must stay apart on their threads.
# Usage: scripts/tsan-strings.sh [gtest arguments]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/tsan-common.sh"
tsan_run script_builtins_test "" "SessionFormats.*:StringProcsTest.*" "$@"
