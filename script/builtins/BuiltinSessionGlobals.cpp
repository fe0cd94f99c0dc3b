#include "BuiltinSessionGlobals.h"

#include "BuiltinBuffers.h"
#include "BuiltinDispatch.h"
#include "BuiltinProcessors.h"
#include "CompPrj.h"
#include "Library.h"
#include "ProjectX.h"
#include "RegistryInf.h"
#include "StrUtils.h"

#include <cstdint>

namespace qrv::abl {

namespace {

enum TSessionGlobal : Integer {
  sgCurrentSection = 1015,
  sgRaiseError = 1039,
  sgErrorRaised = 1040,
  sgModuleFile = 1089,
  sgGlobalParam = 1108,
  sgTempProgram = 1122,
  sgModuleVersion = 1125,
  sgInstallUpdates = 1131,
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

// The library file the class is registered with; empty for a class the
// server does not know.
AnsiString ModuleFile(const AnsiString& classText) {
  plat::TGUID clsid{};
  if (!plat::TryStringToGUID(classText, clsid)) return AnsiString();
  return GetRegistrySectionAnsiValue(RegSectionClassID, plat::GUIDToString(clsid), AnsiString());
}

// The version code of the run-time package, or of the configuration's
// module of that class (or module name); 1.1 for one it does not have.
Integer ModuleVersionCode(TBuiltinCall& call, const AnsiString& name) {
  if (plat::AnsiSameText(name, "QrvRTL") || plat::AnsiSameText(name, "AppVCL")) return QrvRTLVersion();
  constexpr Integer UnknownVersion = 0x10001;
  if (!call.Context) return UnknownVersion;
  plat::TGUID clsid{};
  if (!plat::TryStringToGUID(name, clsid)) {
    TComPtr<IConfigurator> configurator;
    if (!call.Context->CheckInterface(configurator) || !configurator) return UnknownVersion;
    configurator->GetCLSIDOfIdent(clsid, name, 1);
  }
  TComPtr<plat::IInterface> found;
  TComPtr<IProjectModule> module;
  if (clsid == plat::TGUID{} || !call.Context->CheckInterface(clsid, found.PPV()) || !found ||
      !plat::SUCCEEDED(found->QueryInterface(IProjectModule::IID, module.PPV())) || !module)
    return UnknownVersion;
  return module->Version();
}

// The high half of the code for the configuration's part, else the low.
Integer ModuleVersion(TBuiltinCall& call) {
  const auto code = static_cast<std::uint32_t>(ModuleVersionCode(call, call.TextParam(0)));
  return static_cast<Integer>(call.IntParam(1) != 0 ? code >> 16 : code & 0xFFFF);
}

// A number from 1 to 17 is the script's choice; any other asks for a free
// one.
plat::Int64 TempProgram(TBuiltinCall& call) {
  const plat::Int64 index = call.IntParam(0);
  if (index >= FirstTemporaryProgID && index <= LastTemporaryProgID) return index;
  return call.Context ? call.Context->FreeTempProgID() : LastTemporaryProgID;
}

// Scripts are configuration code: an update program they install runs as
// the client's update request would run it.
bool InstallUpdates(TBuiltinCall& call) {
  auto* package = static_cast<plat::TStream*>(CheckedParam(call, 0, &IsBufferObject));
  return package && call.Context && call.Context->InstallUpdates(*package);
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
    case sgCurrentProgram: SetNumberObjectResult(p, p.Code()->ID()); return true;
    case sgServiceMode: p.SetIntResult(0); return true;
    case sgDesktopClient: p.SetBoolRes(call.Session() && call.Session()->IsSmart()); return true;
    case sgServerPlatform: call.SetTextResult(ServerPlatform(call)); return true;
    case sgModuleFile: call.SetTextResult(ModuleFile(call.TextParam(0))); return true;
    case sgTempProgram: SetNumberObjectResult(p, TempProgram(call)); return true;
    case sgModuleVersion: p.SetIntResult(ModuleVersion(call)); return true;
    case sgInstallUpdates:
      if (call.Watching()) return p.DisableWatch(), true;
      p.SetBoolRes(InstallUpdates(call));
      return true;
    default: return false;
  }
}

bool SessionGlobalsSet(TBuiltinCall& call) {
  if (call.Index != sgGlobalParam) return false;
  if (call.Context) call.Context->SetGlobalParam(call.TextParam(0), call.Processor.GetIntReg(rgRes));
  return true;
}

}  // namespace qrv::abl
