// The project manager of one configuration for tests, in memory: its own
// interfaces (registries, the data server...) and the modules it has bound,
// asked in that order; QueryInterface binds the same way, as the real
// manager does for module interfaces. Settings are a name/value table.
#pragma once
#include "ServerX.h"

#include <atomic>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <mutex>
#include <vector>

namespace qrvtest {

using plat::AnsiString;
using plat::Integer;
using plat::TComPtr;
using plat::TGUID;
using plat::WordBool;

class TFakeProjectManager : public plat::TInterfaced<plat::TInterfacedObject, qrv::IProjectManager> {
 public:
  // The manager's own interfaces by identifier; objects kept alive here.
  std::map<TGUID, TComPtr<plat::IInterface>> Interfaces;
  // Modules of the configuration, each under its class identifier: asked
  // for any interface after the table, and answering their class identifier.
  struct TBoundModule {
    TGUID ClassID{};
    TComPtr<plat::IInterface> Module;
  };
  std::vector<TBoundModule> Modules;
  std::map<AnsiString, AnsiString> Settings;
  // Once set, the server's settings come from here alone; unset, they are
  // read from Settings as well.
  std::optional<std::map<AnsiString, AnsiString>> ServerSettings;
  // Keys of the server's settings file by "Section/Key".
  std::map<AnsiString, AnsiString> SettingsValues;
  plat::UnicodeString ProjectDir;
  // How an interface unknown to both tables is bound (the real manager
  // reads Registry.inf): the class that implements it, then, unless a
  // module of that class is bound already, a new module of it, kept once.
  std::function<TGUID(const TGUID& iid)> OnClassOf;
  std::function<bool(const TGUID& clsid, TComPtr<plat::IInterface>& module)> OnCreateModule;
  // Counted on whatever thread binds.
  std::atomic<Integer> CheckInterfaceCalls{0};

  WordBool CheckInterface(const TGUID& iid, void** obj) override {
    ++CheckInterfaceCalls;
    return Find(iid, obj) ? -1 : 0;
  }
  plat::HRESULT ObjQueryInterface(const TGUID& iid, void** obj) override {
    if (plat::SUCCEEDED(TInterfaced::ObjQueryInterface(iid, obj))) return plat::S_OK;
    return Find(iid, obj) ? plat::S_OK : plat::E_NOINTERFACE;
  }

  AnsiString GetSetting(const AnsiString& name, WordBool) override {
    auto it = Settings.find(name);
    return it == Settings.end() ? AnsiString() : it->second;
  }
  void SetSetting(const AnsiString& name, const AnsiString& value, WordBool) override { Settings[name] = value; }
  Integer GetIntSetting(const AnsiString& name, WordBool global) override {
    return static_cast<Integer>(std::strtol(GetSetting(name, global).c_str(), nullptr, 10));
  }
  plat::UnicodeString GetProjectDir() override { return ProjectDir; }
  AnsiString GetResourceFile(const AnsiString&, plat::TStream*) override { return {}; }
  AnsiString GetServerSetting(const AnsiString& name, WordBool) override {
    if (!ServerSettings) return GetSetting(name, 0);
    auto it = ServerSettings->find(name);
    return it == ServerSettings->end() ? AnsiString() : it->second;
  }
  WordBool ListSessionIDs(qrv::IAnsiStrings*, WordBool) override { return 0; }
  WordBool CreateSession(TComPtr<qrv::IClientSession>& session, qrv::IXMLNodes*) override {
    session.Reset();
    return 0;
  }
  WordBool FindSession(const AnsiString&, TComPtr<qrv::IClientSession>& session, WordBool) override {
    session.Reset();
    return 0;
  }
  WordBool SetPingMessage(const AnsiString&, const AnsiString&, WordBool, const AnsiString&) override { return 0; }
  AnsiString GetSettingsValue(const AnsiString& section, const AnsiString& key,
                              const AnsiString& defaultValue) override {
    auto it = SettingsValues.find(section + "/" + key);
    return it == SettingsValues.end() ? defaultValue : it->second;
  }

 private:
  // Sessions on several threads may bind a module first at the same time;
  // a module being made may ask this manager again on its own thread.
  std::recursive_mutex FLock;

  bool Find(const TGUID& iid, void** obj) {
    std::lock_guard<std::recursive_mutex> hold(FLock);
    *obj = nullptr;
    auto it = Interfaces.find(iid);
    if (it != Interfaces.end()) return plat::SUCCEEDED(it->second->QueryInterface(iid, obj));
    for (TBoundModule& bound : Modules)
      if (Answer(bound, iid, obj)) return true;
    if (!OnClassOf || !OnCreateModule) return false;
    const TGUID clsid = OnClassOf(iid);
    if (clsid == TGUID{}) return false;
    for (TBoundModule& bound : Modules)
      if (bound.ClassID == clsid) return false;  // bound already, and without iid
    TComPtr<plat::IInterface> made;
    if (!OnCreateModule(clsid, made) || !made) return false;
    Modules.push_back({clsid, made});
    return Answer(Modules.back(), iid, obj);
  }
  // The interface itself first: a class identifier that is also an
  // interface identifier (the configuration module's) must give that
  // interface, not the module's first one.
  static bool Answer(TBoundModule& bound, const TGUID& iid, void** obj) {
    if (plat::SUCCEEDED(bound.Module->QueryInterface(iid, obj))) return true;
    if (!(iid == bound.ClassID)) return false;
    bound.Module->_AddRef();
    *obj = bound.Module.Get();
    return true;
  }
};

}  // namespace qrvtest
