#!/bin/bash
# Builds the script module's tests with ThreadSanitizer in build-tsan (beside
# this script's repository) and runs the compilations that meet on many
# threads: two sessions starting one uncompiled program, eight threads over
# fifty programs that use each other, a used program compiled anew while
# another session calls into it, sessions on several threads running one
# stored program from its cached code, sessions toggling breakpoints of a
# program beside its compiles (ManyThreads*), and another session's compile
# or write of the programs table landing between a run's check and its
# read (or a script's processor's), inside a change of a line list, or
# between the editor's text and its line flags. Extra arguments go to the test
# program in place of the default filter, for example:
#   scripts/tsan-compile.sh --gtest_filter='ProgramCompileTest.Many*' --gtest_repeat=10
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/tsan-common.sh"
tsan_run modules_integration_test qrv_register_test_modules \
  "ProgramCompileTest.TwoSessions*:ProgramCompileTest.ManyThreads*:ProgramCompileTest.ARepeatedRun*:ProgramCompileTest.AUsedProgramChanged*:ProgramCompileTest.CodeAndItsLineFlags*:ProgramCompileTest.AChangeOfTheLineFlags*:ProgramCompileTest.ABreakpointSetWhile*:ProgramCompileTest.RecompilingAUsedProgram*:ProgramCompileTest.AScriptsProcessorGetsTheText*:ProgramCompileTest.TheEditorReadsAndSaves*:RunningChainTest.SessionsOnSeveralThreadsRunOneStoredProgramAtOnce" "$@"
