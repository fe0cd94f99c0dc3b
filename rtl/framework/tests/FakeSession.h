// A client session for tests: every operation answers a neutral value, except
// the interface lookup (a table of the test's objects) and the way back to
// the client (a handler the test sets).
#pragma once
#include "ServerX.h"

#include <functional>
#include <map>

namespace qrvtest {

using plat::AnsiString;
using plat::Integer;
using plat::TGUID;
using plat::WordBool;
using qrv::IXMLNodes;
using qrv::IXMLRequest;

// The project, section and configurator getters give null or 0, and values written through the
// setters are not kept. Code under test therefore has to cope with a session that knows nothing
// beyond what the test put into the two public members.
class TFakeSession : public plat::TInterfaced<plat::TInterfacedObject, qrv::IClientSession> {
 public:
  // The pointers are plain and hold no reference, so the test must keep each object alive while
  // the session can be asked for it. An entry must not be null, because a lookup calls straight
  // through it.
  std::map<TGUID, plat::IInterface*> Interfaces;
  // Answers a request sent to the client; false leaves it unanswered.
  std::function<bool(IXMLRequest* request)> OnClientRequest;
  // Counts each call of SendClientRequest, including those that no handler answered.
  Integer ClientRequests = 0;

  // The result is cleared first, so a miss leaves null in it. A registered object is still asked
  // through QueryInterface, which means an entry filed under an interface it doesn't support
  // counts as a miss. On success the caller owns the reference that QueryInterface added. True is
  // -1, the usual WordBool value.
  WordBool CheckInterface(const TGUID& iid, void** obj) override {
    *obj = nullptr;
    auto it = Interfaces.find(iid);
    return it != Interfaces.end() && plat::SUCCEEDED(it->second->QueryInterface(iid, obj)) ? -1 : 0;
  }
  // The handler runs inside the call, so an answer is in the request before this returns, whatever
  // wait says.
  WordBool SendClientRequest(IXMLRequest* request, WordBool wait) override {
    ++ClientRequests;
    // An unset std::function throws when called, so it is tested first; without a handler the
    // request counts as unanswered.
    return OnClientRequest && OnClientRequest(request) ? -1 : 0;
  }

  AnsiString GetUserName() override { return "tester"; }
  WordBool IsAdmin() override { return 0; }
  AnsiString GetSysUserName() override { return {}; }
  // The section is left as it was, so the 0 result is the sole sign that there is none.
  WordBool GetActiveSection(plat::TComPtr<qrv::IProjectSection>& section) override { return 0; }
  WordBool GetActiveSectionCLSID(TGUID& clsid) override { return 0; }
  AnsiString GetClientAddress() override { return {}; }
  WordBool IsSmart() override { return 0; }
  AnsiString GetSessionID() override { return "1"; }
  AnsiString GetSessionValue(const AnsiString& name) override { return {}; }
  void SetSessionValue(const AnsiString& name, const AnsiString& value) override {}
  plat::Pointer GetContext(Integer moduleID) override { return nullptr; }
  // The context is dropped and GetContext keeps answering null, so a module can't get back here
  // what it stored.
  void SetContext(Integer moduleID, plat::Pointer context, qrv::IProjectModule* module) override {}
  Integer GetActiveSectionID() override { return 0; }
  WordBool SetActiveSection(Integer sectionID) override { return 0; }
  WordBool GetSectionByID(Integer sectionID, plat::TComPtr<qrv::IProjectSection>& section) override { return 0; }
  AnsiString GetTempDir() override { return {}; }
  AnsiString GetSectionPath(Integer sectionID, Integer withParents) override { return {}; }
  WordBool HasLog() override { return 0; }
  void WriteLog(const AnsiString& text, Integer level, Integer flags, Integer value, plat::TStream* data) override {}
  Integer GetUsedDate() override { return 0; }
  void SetUsedDate(Integer date) override {}
  plat::TComPtr<qrv::IProjectManager> GetSessionProject() override { return nullptr; }
  plat::TComPtr<qrv::IConfigurator> GetConfigurator() override { return nullptr; }
  Integer GetAuditID() override { return 0; }
  AnsiString GetWorkPlace() override { return {}; }
  WordBool CheckOrgAccess(Integer value, Integer flags) override { return 0; }
  WordBool AuditEnabled(Integer event) override { return 0; }
  AnsiString GetUserGroup() override { return {}; }
  void AuditEvent(Integer event, Integer objType, Integer objID, Integer count, const char* sender,
                  const char* text) override {}
  Integer GetOrgTypeCls() override { return 0; }
  Integer GetDefaultRights() override { return 0; }
  void RestoreState(const AnsiString& moduleName, IXMLNodes* nodes) override {}
  WordBool GetConfigEnabled() override { return 0; }
  WordBool IsRestored() override { return 0; }
  void SetServerMessage(const AnsiString& text) override {}
  AnsiString GetDBUserName() override { return {}; }
  void SetProject(qrv::IProjectManager* project) override {}
  WordBool IsLocalClient() override { return 0; }
  void SetPingMessage(const AnsiString& text) override {}
  void FreeContexts() override {}
  Integer GetUserID() override { return 0; }
  WordBool GetSessionParams(IXMLNodes* nodes) override { return 0; }
  plat::Pointer GetRequestThread(Integer threadID) override { return nullptr; }
  AnsiString GetConfigName() override { return {}; }
  AnsiString GetServerName() override { return {}; }
  AnsiString GetServerSetting(const AnsiString& section, const AnsiString& key,
                              const AnsiString& defaultValue) override {
    // Passing the default back makes the code under test run as if the setting were absent from
    // the server's configuration.
    return defaultValue;
  }
  Integer GetClientVersVal() override { return 0; }
  WordBool IsSuperUser() override { return 0; }
  void SetOrgTypeCls(Integer value) override {}
  AnsiString GetComputerName() override { return {}; }
  plat::TDateTime GetUserConnectTime(const AnsiString& userName) override { return 0; }
  AnsiString GetSectionValue(const AnsiString& name) override { return {}; }
  AnsiString GetClientVersion() override { return {}; }
};

}  // namespace qrvtest
