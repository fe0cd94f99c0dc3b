#include "BuiltinSessionGlobals.h"

#include "ABLObjects.h"
#include "BuiltinBuffers.h"
#include "BuiltinDispatch.h"
#include "BuiltinProcessors.h"
#include "Collation.h"
#include "CompPrj.h"
#include "Files.h"
#include "Library.h"
#include "ProjectX.h"
#include "RegistryInf.h"
#include "Sectors.h"
#include "StrUtils.h"
#include "UserPrefsX.h"

#include <cstdint>
#include <memory>

namespace qrv::abl {

namespace {

enum TSessionGlobal : Integer {
  sgCurrentSection = 1015,
  sgRaiseError = 1039,
  sgErrorRaised = 1040,
  sgActiveSection = 1062,
  sgCurrentUser = 1087,
  sgModuleFile = 1089,
  sgCurrentDeveloper = 1106,
  sgGlobalParam = 1108,
  sgDebugMode = 1111,
  sgMonitoring = 1112,
  sgSQLMonitor = 1113,
  sgHandleEvent = 1116,
  sgTempProgram = 1122,
  sgModuleVersion = 1125,
  sgStaticMemory = 1127,
  sgInstallUpdates = 1131,
  sgLog = 1134,
  sgCurrentProgram = 1137,
  sgCommandLine = 1139,
  sgProjectNumber = 1143,
  sgConfigVersion = 1144,
  sgServiceMode = 1145,
  sgDesktopClient = 1151,
  sgGetClientObject = 1154,
  sgServerPlatform = 1155,
};

// The user's account in a settings module of the configuration; 0 without
// that module.
template <class TSettings>
Integer AccountIn(TBuiltinCall& call) {
  TComPtr<TSettings> settings;
  if (!call.Context || !call.Context->CheckInterface(settings) || !settings) return 0;
  return settings->GetUserAccount(call.Session());
}

Integer ActiveSection(TBuiltinCall& call) {
  IClientSession* session = call.Session();
  return session ? session->GetActiveSectionID() : 0;
}

// The stored version cut to its four lowest digits (31234 gives 1234); the
// project number is read as their thousands.
Integer DataBaseVersion(TBuiltinCall& call) { return call.Context ? call.Context->DataBaseVersion() % 10000 : 0; }

// The server process's word of that number, 0 its program file; empty past
// the last. The server's command line may carry passwords and keys, so only
// those who may change the configuration read it.
AnsiString CommandLineWord(TBuiltinCall& call, plat::Int64 index) {
  if (!MayChangeConfiguration(call.Session())) throw plat::Exception("Недостаточно прав для изменения конфигурации");
  const std::vector<AnsiString> words = plat::ProcessArguments();
  return index >= 0 && index < static_cast<plat::Int64>(words.size()) ? words[static_cast<size_t>(index)]
                                                                      : AnsiString();
}

// An automation object the user's client runs already, bound for the
// script; where no client can be asked, a wrapper that answers nothing.
void GetClientObject(TBuiltinCall& call) {
  TProcessor& p = call.Processor;
  std::unique_ptr<TABLOleObject> wrapper(p.CreateOleObject(true));
  wrapper->AttachOnClient(call.TextParam(0));
  ReturnOwned(call, wrapper.release());
}

// Reading the switches of the session.
bool ReadSwitch(TBuiltinCall& call) {
  TProcessor& p = call.Processor;
  TBuiltinContext* context = call.Context;
  switch (call.Index) {
    case sgDebugMode: p.SetBoolRes(context && context->DebugMode()); return true;
    case sgMonitoring: p.SetBoolRes(context && context->Monitoring()); return true;
    case sgSQLMonitor: p.SetBoolRes(context && context->SQLMonitor()); return true;
    default: return false;
  }
}

// The client hears where debugging stands once the switch is made.
void SetDebugMode(TBuiltinContext& context, bool value) {
  context.SwitchDebugMode(value);
  context.ModuleRequest("DebugMode", AnsiString("Result=") + (context.DebugMode() ? "1" : "0"));
}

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
    case sgActiveSection: SetNumberObjectResult(p, ActiveSection(call)); return true;
    case sgCurrentUser: SetNumberObjectResult(p, AccountIn<IUserConfig>(call)); return true;
    case sgCurrentDeveloper: SetNumberObjectResult(p, AccountIn<IAdminConfig>(call)); return true;
    case sgProjectNumber: p.SetIntResult(DataBaseVersion(call) / 1000); return true;
    case sgConfigVersion: p.SetIntResult(DataBaseVersion(call)); return true;
    case sgCommandLine: call.SetTextResult(CommandLineWord(call, call.IntParam(0))); return true;
    case sgStaticMemory: p.SetIntResult(StaticMemoryUsage.load()); return true;
    case sgHandleEvent: return true;  // the server has no event handler to pass it to
    case sgGetClientObject:
      if (call.Watching()) return p.DisableWatch(), true;
      GetClientObject(call);
      return true;
    default: return ReadSwitch(call);
  }
}

// A watch changes none of the switches: turning debugging on or off would
// reach the client.
bool SessionGlobalsSet(TBuiltinCall& call) {
  TProcessor& p = call.Processor;
  switch (call.Index) {
    case sgGlobalParam:
      if (call.Context) call.Context->SetGlobalParam(call.TextParam(0), p.GetIntReg(rgRes));
      return true;
    case sgDebugMode:
    case sgMonitoring:
    case sgSQLMonitor: break;
    default: return false;
  }
  if (call.Watching()) return p.DisableWatch(), true;
  if (!call.Context) return true;
  const bool value = p.GetIntReg(rgRes) != 0;
  if (call.Index == sgDebugMode) SetDebugMode(*call.Context, value);
  else if (call.Index == sgMonitoring) call.Context->SetMonitoring(value);
  else call.Context->SetSQLMonitor(value);
  return true;
}

}  // namespace qrv::abl
