// The project manager of one open configuration. It opens the
// configuration (the database service first, then the configuration
// module), creates every other module once, on first demand, through
// Registry.inf, keeps the instances for all sessions of the configuration
// and ends them, last made first, when the configuration closes.
//
// FModuleLock guards FModules: lookups under its read lock, creation under
// its write lock after a second look (the read lock is let go in between,
// so two threads asking for one module make it once). A module enters the
// list before its InitItf, so a module that binds its neighbours while it
// starts finds itself and never makes a twin. The lock is re-entrant: a
// module's InitItf may bind further modules on the same thread.
#pragma once
#include "ClientSession.h"
#include "SrvSettings.h"

#include <vector>

namespace corvsrv {

class TProjectManager : public plat::TInterfaced<plat::TInterfacedObject, qrv::IProjectManager> {
 public:
  // description: the configuration's "Config" tree, kept.
  TProjectManager(const AnsiString& name, TNodesPtr description);
  ~TProjectManager() override;

  // Project managers alive in the process.
  static Integer LiveCount();

  // Opens the database service and then the configuration module for the
  // session that logs in; false (the reason in the request's error) when
  // either refuses. Runs once, before the manager is shared.
  bool Open(qrv::IXMLRequest* request, TClientSession* session);
  // Ends every module, last made first, and forgets them.
  void Close();

  const AnsiString& Name() const { return FName; }
  qrv::TXMLNodes* Description() const { return FDescription.get(); }
  // "Config\SysParams" GUID of the description.
  AnsiString ConfigGUID() const;
  // Whether a peer address may send configuration notices (the
  // description's "Servers" list; host part compared, port ignored).
  bool IsListedPeer(const AnsiString& address) const;
  // The module bearing a web identifier, made once; false when none does.
  bool GetWebModule(const AnsiString& webIdent, TComPtr<qrv::IProjectModule>& module);
  // Module instances held now.
  Integer ModuleCount();

  // ---- IProjectManager
  WordBool CheckInterface(const TGUID& iid, void** obj) override;
  AnsiString GetSetting(const AnsiString& name, WordBool global) override;
  void SetSetting(const AnsiString& name, const AnsiString& value, WordBool global) override;
  Integer GetIntSetting(const AnsiString& name, WordBool global) override;
  plat::UnicodeString GetProjectDir() override;
  AnsiString GetResourceFile(const AnsiString& name, plat::TStream* stream) override;
  AnsiString GetServerSetting(const AnsiString& name, WordBool fromSettingsFile) override;
  WordBool ListSessionIDs(qrv::IAnsiStrings* list, WordBool allConfigurations) override;
  WordBool CreateSession(TComPtr<qrv::IClientSession>& session, qrv::IXMLNodes* params) override;
  WordBool FindSession(const AnsiString& sessionID, TComPtr<qrv::IClientSession>& session,
                       WordBool anyConfiguration) override;
  WordBool SetPingMessage(const AnsiString& sessionID, const AnsiString& text, WordBool allConfigurations,
                          const AnsiString& sender) override;
  AnsiString GetSettingsValue(const AnsiString& section, const AnsiString& key,
                              const AnsiString& defaultValue) override;

 protected:
  plat::HRESULT ObjQueryInterface(const TGUID& iid, void** obj) override;

 private:
  struct TModuleEntry {
    TGUID ClassID{};
    TComPtr<plat::IInterface> Module;
  };
  // The module of clsid asked for iid: found, or made and started; the
  // creation's error in error when it cannot be made.
  bool BindModule(const TGUID& clsid, const TGUID& iid, void** obj, AnsiString* error = nullptr);
  bool FindBound(const TGUID& iid, void** obj);
  bool FindByClass(const TGUID& clsid, const TGUID& iid, void** obj);
  // Makes the module of clsid under the write lock; nil with error set when
  // it cannot be made.
  TComPtr<plat::IInterface> CreateModule(const TGUID& clsid, AnsiString& error);
  bool OpenDataServer(qrv::IXMLRequest* request, TClientSession* session);
  bool OpenConfigurator(qrv::IXMLRequest* request, TClientSession* session);

  const AnsiString FName;
  TNodesPtr FDescription;
  plat::TMREWSync FModuleLock;
  std::vector<TModuleEntry> FModules;
  // Web identifiers (upper case) already resolved through Registry.inf:
  // a module once made stays, so its class need not be read again.
  std::map<AnsiString, TGUID> FWebIdents;
  std::mutex FSettingLock;
  std::map<AnsiString, AnsiString> FSettings;
};

}  // namespace corvsrv
