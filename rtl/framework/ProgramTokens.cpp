#include "ProgramTokens.h"

#include "StrUtils.h"

namespace qrv {

const char* const ProgramCommands[ProgramCommandCount] = {
    "SetParamProperty", "ExecABLProgram",   "GetParamValues",     "ParamCollapsed",     "GetParamDialog",
    "EditParamProperty", "HandleTable",     "GetTableLayout",     "StopProcess",        "GetParamObjectText",
    "SetParamObjectText", "GetParamHistory", "SetParamHistory",   "GetGroupTree",       "DialogButtonClick",
    "OpenDebugProgram", "LoadABLScript",    "SaveABLScript",      "CompileABLScript",   "GenerateProgramKey",
    "GetABLScriptPrompt", "GetProgramList", "GetExecuteInfo",     "FixParamHistory",    "ProcessUpdates",
    "LoadConfigNodes",  "HandleSamples",    "ChangePropIndex"};

const char* const ProgramDebuggerCommands[ProgramDebuggerCommandCount] = {
    "SelectProgram", "ConnectDebugger", "SaveProgram",     "CompileProgram", "RunProgram",      "PauseProgram",
    "ResetProgram",  "ToggleBreakPoint", "SetStopLine",    "QueryPropList",  "QueryParamHint",  "ResetWatches",
    "CreateProgram", "QueryLineHint",   "OpenProgram",     "TracingPos",     "RefreshProgram",  "Customize",
    "ProgramAtCursor", "StartSearch",   "StopSearch",      "PlaceUpdates",   "GetABLTrsCode",   "GenerateHelp"};

Integer ProgramCommandIndex(const AnsiString& token) { return AnsiStringIndex(token, ProgramCommands); }

Integer ProgramDebuggerCommandIndex(const AnsiString& token) { return AnsiStringIndex(token, ProgramDebuggerCommands); }

bool IsProgramDebuggerCommand(const AnsiString& token) { return ProgramDebuggerCommandIndex(token) >= 0; }

bool ProgramCommandRunsBeside(const AnsiString& token) {
  const Integer command = ProgramCommandIndex(token);
  return command == pcStopProcess || IsProgramEditorCommand(command) || IsProgramDebuggerCommand(token);
}

}  // namespace qrv
