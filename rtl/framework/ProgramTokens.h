// The request tokens of the script module ("programs"), shared by the
// module that answers them and the server that decides which of them may
// reach a session whose own request is still running.
#pragma once
#include "SysTypes.h"

namespace qrv {

using plat::AnsiString;
using plat::Integer;

// The module's commands, matched without regard to case, in this order.
enum TProgramCommand : Integer {
  pcSetParamProperty, pcExecABLProgram, pcGetParamValues, pcParamCollapsed, pcGetParamDialog,
  pcEditParamProperty, pcHandleTable, pcGetTableLayout, pcStopProcess, pcGetParamObjectText,
  pcSetParamObjectText, pcGetParamHistory, pcSetParamHistory, pcGetGroupTree, pcDialogButtonClick,
  pcOpenDebugProgram, pcLoadABLScript, pcSaveABLScript, pcCompileABLScript, pcGenerateProgramKey,
  pcGetABLScriptPrompt, pcGetProgramList, pcGetExecuteInfo, pcFixParamHistory, pcProcessUpdates,
  pcLoadConfigNodes, pcHandleSamples, pcChangePropIndex
};
constexpr Integer ProgramCommandCount = pcChangePropIndex + 1;
extern const char* const ProgramCommands[ProgramCommandCount];

// The script editor's debugger commands, which change or reveal programs.
enum TDebuggerCommand : Integer {
  dcSelectProgram, dcConnectDebugger, dcSaveProgram, dcCompileProgram, dcRunProgram, dcPauseProgram,
  dcResetProgram, dcToggleBreakPoint, dcSetStopLine, dcQueryPropList, dcQueryParamHint, dcResetWatches,
  dcCreateProgram, dcQueryLineHint, dcOpenProgram, dcTracingPos, dcRefreshProgram, dcCustomize,
  dcProgramAtCursor, dcStartSearch, dcStopSearch, dcPlaceUpdates, dcGetABLTrsCode, dcGenerateHelp
};
constexpr Integer ProgramDebuggerCommandCount = dcGenerateHelp + 1;
extern const char* const ProgramDebuggerCommands[ProgramDebuggerCommandCount];

// The index of token among ProgramCommands (-1 when none).
Integer ProgramCommandIndex(const AnsiString& token);
// The index of token among ProgramDebuggerCommands (-1 when none).
Integer ProgramDebuggerCommandIndex(const AnsiString& token);
// Whether token is one of the debugger commands.
bool IsProgramDebuggerCommand(const AnsiString& token);
// The editor's own commands among ProgramCommands.
constexpr bool IsProgramEditorCommand(Integer command) {
  return command >= pcOpenDebugProgram && command <= pcGetABLScriptPrompt;
}
// Commands that must reach a session while its own request runs: the stop
// of a running program and what the editor and debugger send, which look
// at or halt that run.
bool ProgramCommandRunsBeside(const AnsiString& token);

}  // namespace qrv
