#!/bin/bash
# Builds the hierarchical books' tests with ThreadSanitizer in build-tsan
# (beside this script's repository) and runs them: one session paging a
# book while another reopens it many times, a script holding a record
# while the book is dropped, eight sessions asking for one book at once.
# Extra arguments go to the test program in place of the default filter.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/tsan-common.sh"
tsan_run modules_integration_test "qrv_register_test_modules" "HierBooksTest.*:HierTreeTest.*:HierToolsTest.*:HierScriptTest.*" "$@"
