#!/bin/bash
# Builds the organisations module's tests with ThreadSanitizer in
# build-tsan (beside this script's repository) and runs its sessions on
# many threads: one address for an organisation whose city many sessions
# set, one package imported twice at once, one INN and KPP pair stored by
# eight sessions, grid changes and deletes, accounts added and parameter
# histories replaced while others read, the category tree built anew while
# others ask, user groups changed while other sessions read the tree,
# organisations moved between user groups while others ask which hold any, a
# program search stopped from another request, duplicates joined while
# another session edits their accounts or joins the same groups, scripts
# creating one organisation at once, scripts finding organisations and
# accounts while others rename and create them (the first finds building
# the indexes), and scripts of many sessions reading the outside database
# into tables they free at once. Extra arguments go
# to the test program in place of the default filter.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/tsan-common.sh"
tsan_run modules_integration_test "qrv_register_test_modules" "OrgsThreadsTest.*:OrgJoinThreadsTest.*:OrgTreeTest.TheTreeIsReadWhileItsGroupsChange:OrgCommandsTest.AProgramSearchStopsFromAnotherRequest:OrgScriptOutsideTest.SessionsLoadingAndFreeingTablesAtOnce:OrgScriptGlobalsTest.ScriptsCreatingOneOrganisationAtOnceMakeOneRecord:OrgScriptGlobalsTest.FindsWhileOthersRenameAndCreate" "$@"
