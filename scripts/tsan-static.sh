#!/bin/bash
# Builds with ThreadSanitizer in build-tsan (beside this script's
# repository) and runs the tests where in-memory tables and their buffers
# meet two threads: read-only look-ups side by side under the shared read
# lock, record reference counts, and a buffer freed on one thread while the
# packed data reading it is freed on another.
# Usage: scripts/tsan-static.sh
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/tsan-common.sh"
(tsan_run rtl_data_test "" "MultiAccessTest.*:RelationTest.ReferenceCountsChangeAtomically")
(tsan_run script_builtins_test "" "PackedBufferTest.*")
