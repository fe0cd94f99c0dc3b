#!/bin/bash
# Builds the script library's tests with ThreadSanitizer in build-tsan
# (beside this script's repository) and runs the script object of parallel
# requests: answers copied in on the script's thread, a timed wait, a wait
# ended by stopping the run, and the object freed in the middle of a task by
# its member, by the end of its run and by the end of the session. Extra arguments go to the test
# program in place of the default filter.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/tsan-common.sh"
tsan_run script_builtins_test "" "Spray*Test.*" "$@"
