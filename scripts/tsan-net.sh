#!/bin/bash
# Builds the scripts' parallel HTTP requests with ThreadSanitizer in
# build-tsan (beside this script's repository) and runs them: workers of
# twenty loopback servers with ten jobs each, host limits, stops and kills
# while workers block, and freeing a sender during a run. Extra arguments go
# to the test program in place of the default filter.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/tsan-common.sh"
tsan_run scriptnet_threads_test "" "HttpSpray*" "$@"
