/*
 * Gives scripts an object that sends HTTP requests and writes the replies into an XML tree.
 * SprayGlobalGet builds it with limits read once from the project's server settings, and the run
 * owns it. SprayGet then routes its members: a start remembers the tree node it was given, and a
 * wait first checks that this node is still alive. Both entry points return false for an index
 * that isn't theirs.
 */
#include "BuiltinSpray.h"

#include "ABLErrors.h"
#include "BuiltinDispatch.h"
#include "BuiltinNodes.h"
#include "FormatText.h"
#include "ProjectX.h"
#include "XMLTree.h"
#include "uHttpSpray.h"

namespace qrv::abl {

namespace {

constexpr Integer gpCreateSpray = 1153;
enum TSprayMember : Integer { smStart = 1492, smWait = 1493, smFree = 1494 };

class TScriptSpray : public plat::TObject {
 public:
  explicit TScriptSpray(const ablnet::TSpraySettings& settings) : Spray(settings) {}

  ablnet::THTTPSpray Spray;
  // The node the running task was started with.
  TXMLNodes* Tree = nullptr;
};

// A whole number of a server setting; missing, not a number or not above
// 0: def.
plat::Int64 PositiveSetting(IProjectManager& project, const char* name, plat::Int64 def) {
  // Text that is no number becomes 0 here, so it falls to def by the same test as zero and
  // negative values.
  const plat::Int64 value = plat::StrToInt64Def(project.GetServerSetting(name, plat::WordTrue), 0);
  return value > 0 ? value : def;
}

// Without a session or a project the settings keep their built-in defaults.
ablnet::TSpraySettings SpraySettings(TBuiltinCall& call) {
  ablnet::TSpraySettings settings;
  IClientSession* session = call.Session();
  const TComPtr<IProjectManager> project = session ? session->GetSessionProject() : TComPtr<IProjectManager>();
  if (!project) return settings;
  // The settings are in seconds and the result in milliseconds; the cap keeps the product within
  // Integer. A setting of 5 gives 5000, while 3000000 is cut to 2147483 and gives 2147483000.
  constexpr plat::Int64 MaxSeconds = INT32_MAX / 1000;
  const auto ms = [&](const char* name, Integer def) {
    return static_cast<Integer>(std::min(PositiveSetting(*project, name, def / 1000), MaxSeconds) * 1000);
  };
  settings.Hosts = project->GetServerSetting("ScriptHTTPHosts", plat::WordTrue);
  settings.ConnectTimeout = ms("ScriptHTTPConnectTimeout", settings.ConnectTimeout);
  settings.ReadTimeout = ms("ScriptHTTPReadTimeout", settings.ReadTimeout);
  settings.MaxBody = PositiveSetting(*project, "ScriptHTTPMaxBody", settings.MaxBody);
  return settings;
}

// The task's tree must still be the script's before anything is written
// into it.
void CheckSprayTree(TBuiltinCall& call, TScriptSpray& spray) {
  TLiveObject live;
  if (spray.Tree && !call.Processor.Objects().Checked(spray.Tree, &IsNodeObject, live)) spray.Spray.Forget();
}

Integer WaitSpray(TBuiltinCall& call, TScriptSpray& spray) {
  // With no argument the timeout is the largest Cardinal; a script passing -1 gets the same value
  // from the cast.
  const plat::Cardinal timeout =
      call.ParamCount > 0 ? static_cast<plat::Cardinal>(call.IntParam(0)) : plat::Cardinal(0xFFFFFFFF);
  CheckSprayTree(call, spray);
  TProcessor& processor = call.Processor;
  spray.Spray.SetStopCheck([&processor] { return processor.Stop.load(); });
  // The stop check holds a reference to the processor, so it is removed however Wait ends, by
  // return or by exception.
  struct TClear {
    ablnet::THTTPSpray& Spray;
    ~TClear() { Spray.SetStopCheck(nullptr); }
  } clear{spray.Spray};
  return spray.Spray.Wait(timeout);
}

Integer StartSpray(TBuiltinCall& call, TScriptSpray& spray) {
  auto* tree = static_cast<TXMLNodes*>(CheckedParam(call, 0, &IsNodeObject));
  const Integer result = spray.Spray.Start(tree);
  if (spray.Spray.Active()) spray.Tree = tree;
  return result;
}

}  // namespace

bool SprayGlobalGet(TBuiltinCall& call) {
  if (call.Index != gpCreateSpray) return false;
  if (call.Watching()) {
    call.Processor.DisableWatch();
    return true;
  }
  // Refused before the settings are read or an object exists.
  if (call.Context && !call.Context->WebRequestsAllowed()) throw EABLError(WebRequestsRefusedText);
  ReturnOwned(call, new TScriptSpray(SpraySettings(call)));
  return true;
}

bool SprayGet(TBuiltinCall& call) {
  if (call.Index != smStart && call.Index != smWait && call.Index != smFree) return false;
  auto* spray = call.As<TScriptSpray>();
  if (!spray) return true;
  TProcessor& p = call.Processor;
  if (call.Index == smFree) {
    p.FreeObject(spray);
    p.CheckObj(nullptr);
    return true;
  }
  // A watched expression neither sends requests nor blocks in a wait.
  if (call.Watching()) {
    p.DisableWatch();
    return true;
  }
  p.SetIntResult(call.Index == smStart ? StartSpray(call, *spray) : WaitSpray(call, *spray));
  return true;
}

bool IsSprayObject(const TLiveObject& object) { return dynamic_cast<TScriptSpray*>(object.Obj) != nullptr; }

}  // namespace qrv::abl
