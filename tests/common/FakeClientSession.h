// A client session for tests, in memory: the user's name, a table of the
// session's own interfaces, the configuration's project manager behind
// them, the 76 context slots freed in slot order, and a handler that plays
// the client for requests sent to it.
#pragma once
#include "ServerX.h"

#include <functional>
#include <map>
#include <mutex>
#include <vector>

namespace qrvtest {

using plat::AnsiString;
using plat::Integer;
using plat::Pointer;
using plat::TComPtr;
using plat::TGUID;
using plat::WordBool;

class TFakeClientSession : public plat::TInterfaced<plat::TInterfacedObject, qrv::IClientSession> {
 public:
  static constexpr Integer SlotCount = 76;

  AnsiString UserName = "tester";
  AnsiString TempDir;  // the session's temporary folder, with its trailing separator
  bool Smart = false;  // the desktop client rather than a browser
  bool ConfigEnabled = true;  // may change the configuration (with a project)
  TComPtr<qrv::IProjectSection> ActiveSection;
  Integer ActiveSectionID = 0;
  // The session's own interfaces, asked before the project manager's.
  std::map<TGUID, plat::IInterface*> Interfaces;
  TComPtr<qrv::IProjectManager> Project;
  // Plays the client: answers (fills) a request; false leaves it unanswered.
  std::function<bool(qrv::IXMLRequest* request)> OnClientRequest;
  // The session's own commands, offered through QueryInterface when set.
  TComPtr<qrv::IProjectElement> Element;
  // The session's request threads by identifier; nil (none) without it.
  std::function<Pointer(Integer threadID)> OnGetRequestThread;
  std::vector<AnsiString> ClientTokens;  // Token of every request sent to the client
  std::vector<AnsiString> Log;           // texts written to the session's log
  Integer GetContextCalls = 0;

  ~TFakeClientSession() override { FreeContexts(); }

  plat::HRESULT ObjQueryInterface(const TGUID& iid, void** obj) override {
    if (iid == qrv::IProjectElement::IID && Element) {
      Element->_AddRef();
      *obj = Element.Get();
      return plat::S_OK;
    }
    return TInterfacedObject::ObjQueryInterface(iid, obj);
  }

  WordBool CheckInterface(const TGUID& iid, void** obj) override {
    *obj = nullptr;
    auto it = Interfaces.find(iid);
    if (it != Interfaces.end()) return plat::SUCCEEDED(it->second->QueryInterface(iid, obj)) ? -1 : 0;
    return Project ? Project->CheckInterface(iid, obj) : 0;
  }
  WordBool SendClientRequest(qrv::IXMLRequest* request, WordBool wait) override {
    ClientTokens.push_back(request->Get_Token());
    return OnClientRequest && OnClientRequest(request) ? -1 : 0;
  }

  // Requests of one session may run together (smart clients): the slots
  // are guarded as the real session guards them.
  Pointer GetContext(Integer moduleID) override {
    std::lock_guard<std::mutex> guard(FSlotLock);
    ++GetContextCalls;
    return InSlots(moduleID) ? FSlots[moduleID - 1].Context : nullptr;
  }
  void SetContext(Integer moduleID, Pointer context, qrv::IProjectModule* module) override {
    std::lock_guard<std::mutex> guard(FSlotLock);
    if (InSlots(moduleID)) FSlots[moduleID - 1] = TSlot{context, module};
  }
  // Every stored context goes back to its module, slot 1 first; a failure
  // is logged and the next slot follows.
  void FreeContexts() override {
    for (Integer i = 0; i < SlotCount; ++i) {
      TSlot slot;
      {
        std::lock_guard<std::mutex> guard(FSlotLock);
        slot = FSlots[i];
        FSlots[i] = TSlot{};
      }
      if (!slot.Context || !slot.Module) continue;
      try {
        slot.Module->FreeClientContext(slot.Context);
      } catch (...) {
        Log.push_back("ErrorFreeContext");
      }
    }
  }
  Integer StoredContexts() const {
    Integer n = 0;
    for (const TSlot& slot : FSlots) n += slot.Context ? 1 : 0;
    return n;
  }

  AnsiString GetUserName() override { return UserName; }
  TComPtr<qrv::IProjectManager> GetSessionProject() override { return Project; }
  void WriteLog(const AnsiString& text, Integer, Integer, Integer, plat::TStream*) override { Log.push_back(text); }
  WordBool HasLog() override { return -1; }

  WordBool IsAdmin() override { return 0; }
  AnsiString GetSysUserName() override { return {}; }
  WordBool GetActiveSection(TComPtr<qrv::IProjectSection>& section) override {
    section = ActiveSection;
    return ActiveSection ? -1 : 0;
  }
  WordBool GetActiveSectionCLSID(TGUID&) override { return 0; }
  AnsiString GetClientAddress() override { return {}; }
  WordBool IsSmart() override { return Smart ? -1 : 0; }
  AnsiString GetSessionID() override { return "1"; }
  AnsiString GetSessionValue(const AnsiString& name) override {
    auto it = FValues.find(name);
    return it == FValues.end() ? AnsiString() : it->second;
  }
  void SetSessionValue(const AnsiString& name, const AnsiString& value) override { FValues[name] = value; }
  Integer GetActiveSectionID() override { return ActiveSectionID; }
  WordBool SetActiveSection(Integer) override { return 0; }
  WordBool GetSectionByID(Integer, TComPtr<qrv::IProjectSection>&) override { return 0; }
  AnsiString GetTempDir() override { return TempDir; }
  AnsiString GetSectionPath(Integer, Integer) override { return {}; }
  Integer GetUsedDate() override { return FUsedDate; }
  void SetUsedDate(Integer date) override { FUsedDate = date; }
  TComPtr<qrv::IConfigurator> GetConfigurator() override { return nullptr; }
  Integer GetAuditID() override { return 0; }
  AnsiString GetWorkPlace() override { return {}; }
  WordBool CheckOrgAccess(Integer, Integer) override { return -1; }
  WordBool AuditEnabled(Integer) override { return 0; }
  AnsiString GetUserGroup() override { return {}; }
  void AuditEvent(Integer, Integer, Integer, Integer, const char*, const char*) override {}
  Integer GetOrgTypeCls() override { return 0; }
  Integer GetDefaultRights() override { return 0; }
  void RestoreState(const AnsiString&, qrv::IXMLNodes*) override {}
  WordBool GetConfigEnabled() override { return Project && ConfigEnabled ? -1 : 0; }
  WordBool IsRestored() override { return 0; }
  void SetServerMessage(const AnsiString&) override {}
  AnsiString GetDBUserName() override { return UserName; }
  void SetProject(qrv::IProjectManager* project) override { Project = project; }
  WordBool IsLocalClient() override { return -1; }
  void SetPingMessage(const AnsiString&) override {}
  Integer GetUserID() override { return 0; }
  WordBool GetSessionParams(qrv::IXMLNodes*) override { return 0; }
  Pointer GetRequestThread(Integer threadID) override {
    return OnGetRequestThread ? OnGetRequestThread(threadID) : nullptr;
  }
  AnsiString GetConfigName() override { return {}; }
  AnsiString GetServerName() override { return {}; }
  AnsiString GetServerSetting(const AnsiString&, const AnsiString&, const AnsiString& defaultValue) override {
    return defaultValue;
  }
  Integer GetClientVersVal() override { return 0; }
  WordBool IsSuperUser() override { return 0; }
  void SetOrgTypeCls(Integer) override {}
  AnsiString GetComputerName() override { return {}; }
  plat::TDateTime GetUserConnectTime(const AnsiString&) override { return 0; }
  AnsiString GetSectionValue(const AnsiString&) override { return {}; }
  AnsiString GetClientVersion() override { return {}; }

 private:
  struct TSlot {
    Pointer Context = nullptr;
    qrv::IProjectModule* Module = nullptr;  // kept by the configuration, not by the session
  };
  static bool InSlots(Integer moduleID) { return moduleID >= 1 && moduleID <= SlotCount; }

  std::mutex FSlotLock;
  TSlot FSlots[SlotCount] = {};
  std::map<AnsiString, AnsiString> FValues;
  Integer FUsedDate = 0;
};

}  // namespace qrvtest
