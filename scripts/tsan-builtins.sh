#!/bin/bash
# Builds the script library's tests with ThreadSanitizer in build-tsan
# (beside this script's repository) and runs the tests where sessions share
# a relation or a module's table on two threads, a module ends its lent
# table on another thread while a member works on it, a relation dies as a
# run ends, a run's open work is freed on another thread, and a batch's source
# gets new fields (at the old addresses, under its allocator); then the object
# registry's tests where runs borrow one object on two threads.
# Usage: scripts/tsan-builtins.sh [test arguments...], e.g.
#   scripts/tsan-builtins.sh --gtest_filter='RelationThreadsTest.*'
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/tsan-common.sh"
(tsan_run script_builtins_test "" \
  "RelationThreadsTest.*:DataContainerTest.*:QueryUpdatesTest.ABatchIsNotEndedOnAnotherThread:QueryUpdatesTest.ABatchWhoseSourceWentIsAScriptError" "$@")
tsan_run script_abl_test "" "ObjectRegistry.*" "$@"
