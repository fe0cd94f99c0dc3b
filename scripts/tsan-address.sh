#!/bin/bash
# Builds the address and classifier modules' tests with ThreadSanitizer in
# build-tsan (beside this script's repository) and runs their sessions on
# many threads: one shared address asked for at once, selections and
# lookups of several sessions together, editors writing one address at
# once, sessions reading while a merge copies. Extra arguments go to the test
# program in place of the default filter, for example:
#   scripts/tsan-address.sh --gtest_filter='AddressThreadsTest.*:KladrTest.*'
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/tsan-common.sh"
tsan_run modules_integration_test "qrv_register_test_modules" "AddressThreadsTest.*:AddressMergeTest.SessionsReadWhileAMergeCopies" "$@"
