#include "BuiltinSessionGlobals.h"

#include "BuiltinDispatch.h"
#include "BuiltinProcessors.h"
#include "Library.h"
#include "ProjectX.h"

namespace qrv::abl {

namespace {

enum TSessionGlobal : Integer {
  sgCurrentSection = 1015,
  sgRaiseError = 1039,
  sgErrorRaised = 1040,
  sgGlobalParam = 1108,
  sgLog = 1134,
  sgCurrentProgram = 1137,
  sgServiceMode = 1145,
  sgDesktopClient = 1151,
  sgServerPlatform = 1155,
};

// The platform scripts branch on: the server's setting, "windows" when it
// names none.
AnsiString ServerPlatform(TBuiltinCall& call) {
  IClientSession* session = call.Session();
  const TComPtr<IProjectManager> project = session ? session->GetSessionProject() : TComPtr<IProjectManager>();
  const AnsiString platform = project ? project->GetServerSetting("ServerPlatform", plat::WordTrue) : AnsiString();
  return platform.empty() ? AnsiString("windows") : platform;
}

void RaiseScriptError(TBuiltinCall& call) {
  if (call.Watching()) return call.Processor.DisableWatch();
  if (call.ParamCount > 0) throw EWorkFlowError(call.TextParam(0));
}

void LogText(TBuiltinCall& call) {
  if (plat::WriteLogInfoProc.load())
    plat::WriteLogInfo("ABLScript", call.TextParam(0), 5, static_cast<Integer>(call.IntParam(1)));
}

}  // namespace

bool SessionGlobalsGet(TBuiltinCall& call) {
  TProcessor& p = call.Processor;
  switch (call.Index) {
    case sgCurrentSection: call.SetTextResult(AnsiString()); return true;
    case sgRaiseError: RaiseScriptError(call); return true;
    case sgErrorRaised: p.SetBoolRes(p.ExceptionRaised()); return true;
    case sgGlobalParam:
      p.SetIntResult(call.Context ? call.Context->GetGlobalParam(call.TextParam(0)) : 0);
      return true;
    case sgLog: LogText(call); return true;
    case sgCurrentProgram: SetProgramResult(p, p.Code()->ID()); return true;
    case sgServiceMode: p.SetIntResult(0); return true;
    case sgDesktopClient: p.SetBoolRes(call.Session() && call.Session()->IsSmart()); return true;
    case sgServerPlatform: call.SetTextResult(ServerPlatform(call)); return true;
    default: return false;
  }
}

bool SessionGlobalsSet(TBuiltinCall& call) {
  if (call.Index != sgGlobalParam) return false;
  if (call.Context) call.Context->SetGlobalParam(call.TextParam(0), call.Processor.GetIntReg(rgRes));
  return true;
}

}  // namespace qrv::abl
