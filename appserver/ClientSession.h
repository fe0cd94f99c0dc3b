// The client session: one per session identifier, shared by the web
// server's session objects of that identifier. It knows its user once
// logged in, keeps the per-module contexts (slots 1..76), its values, date,
// organisation restriction and audit binding, and runs its requests one at
// a time, but for the script module's commands that stop or inspect a
// running program (RunsBeside in ClientSession.cpp).
//
// Locks (outermost first): FRequestLock (one request at a time, held while
// a request runs and calls out), FStateLock (user, project and the small
// fields), FSlotLock (contexts), FCacheLock (interfaces bound for the
// session). Nothing calls out into a module while FStateLock, FSlotLock or
// FCacheLock is held.
#pragma once
#include "MREWSync.h"
#include "RequestThread.h"
#include "ServerX.h"
#include "SrvUtils.h"
#include "XMLRequest.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>

namespace corvsrv {

using plat::AnsiString;
using plat::Integer;
using plat::Pointer;
using plat::TComPtr;
using plat::TGUID;
using plat::WordBool;

class TProjectManager;

// What a caller of a request thread replies with: the finished request, or
// the tree the suspended thread sends to the client. Thread keeps both
// alive until the reply is written.
struct TRequestTurn {
  std::shared_ptr<TRequestThread> Thread;
  qrv::TXMLRequest* Finished = nullptr;
  // The raw form of the tree the thread asks its client, when it asks.
  bool Asking = false;
  AnsiString Asked;
};

// The user a session logged in as, as its configuration describes it.
struct TSessionUser {
  AnsiString UserName;
  AnsiString SysUserName;
  AnsiString ComputerName;
  AnsiString ClientVersion;
  AnsiString WorkPlace;
  AnsiString UserGroup;
  bool IsAdmin = false;
  bool SuperUser = false;
  bool ConfigEnabled = false;
  Integer OrgTypeCls = 0;
  Integer DefaultRights = 0;
  Integer UserID = 0;
};

class TClientSession : public plat::TInterfaced<plat::TInterfacedObject, qrv::IClientSession> {
 public:
  static constexpr Integer SlotCount = 76;
  // How long a request thread waits for its client ([Corvane]), seconds;
  // an unreadable, non-positive or larger value gives the default.
  static constexpr const char* ClientRequestTimeoutSetting = "ClientRequestTimeout";
  static constexpr plat::Int64 DefaultClientRequestTimeout = 3600;
  static constexpr plat::Int64 MaxClientRequestTimeout = 7 * 24 * 3600;

  explicit TClientSession(const AnsiString& sessionID);
  ~TClientSession() override;

  // Sessions alive in the process.
  static Integer LiveCount();

  // ---- what the server drives
  // Runs one request of the session: the session's own commands (module
  // "project"), else the module bearing the web identifier. Errors land in
  // the request's "Error"; nothing raises. Requests of one session wait for
  // each other here, but for the few that stop or inspect a running one.
  void RunRequest(qrv::TXMLRequest* request);
  // Runs request (taken over) in a request thread of the session until it
  // ends or asks the client something.
  TRequestTurn StartRequestThread(qrv::TXMLRequest* request);
  // The client's answer (request "project~resume": parameter RequestID, the
  // answer posted) to a suspended request thread, which then goes on as
  // under StartRequestThread. An unknown RequestID finishes with an error
  // in request itself.
  TRequestTurn ResumeRequestThread(qrv::TXMLRequest* request);
  // Wakes every suspended request thread of the session and lets it end.
  void StopRequestThreads();
  // Binds the session to an opened configuration as user.
  void Login(TProjectManager* project, const TSessionUser& user);
  // Frees the contexts and forgets the configuration; true when there was one.
  bool Logout();
  void SetClientInfo(const AnsiString& address, bool smart);
  // Counts the session objects of the web server that hold the session.
  Integer AddClient() { return ++FClients; }
  Integer ReleaseClient() { return --FClients; }
  TProjectManager* ProjectManager();
  // Whether a request of module may run: the session's own commands always,
  // every other one only once the session is logged in.
  bool MayRun(const AnsiString& module);
  // The notification number and status the audit service keeps per
  // session between pings (both 0 at first).
  Integer& NotificationID() { return FNotificationID; }
  Integer& NotifyStatus() { return FNotifyStatus; }
  TComPtr<qrv::IProjectAudit> Audit();
  // Takes the waiting ping message, leaving none.
  AnsiString TakePingMessage();
  const AnsiString& SessionID() const { return FSessionID; }
  bool LoggedIn();

  // ---- IClientSession
  AnsiString GetUserName() override;
  WordBool IsAdmin() override;
  AnsiString GetSysUserName() override;
  WordBool CheckInterface(const TGUID& iid, void** obj) override;
  WordBool GetActiveSection(TComPtr<qrv::IProjectSection>& section) override;
  WordBool GetActiveSectionCLSID(TGUID& clsid) override;
  AnsiString GetClientAddress() override;
  WordBool SendClientRequest(qrv::IXMLRequest* request, WordBool wait) override;
  WordBool SendClientRequestWhile(qrv::IXMLRequest* request, qrv::TClientWaitStopped stopped,
                                  Pointer data) override;
  WordBool IsSmart() override { return FSmart.load() ? -1 : 0; }
  AnsiString GetSessionID() override;
  AnsiString GetSessionValue(const AnsiString& name) override;
  void SetSessionValue(const AnsiString& name, const AnsiString& value) override;
  Pointer GetContext(Integer moduleID) override;
  void SetContext(Integer moduleID, Pointer context, qrv::IProjectModule* module) override;
  Integer GetActiveSectionID() override { return 0; }
  WordBool SetActiveSection(Integer sectionID) override { return 0; }
  WordBool GetSectionByID(Integer sectionID, TComPtr<qrv::IProjectSection>& section) override;
  AnsiString GetTempDir() override;
  AnsiString GetSectionPath(Integer sectionID, Integer withParents) override { return AnsiString(); }
  WordBool HasLog() override;
  void WriteLog(const AnsiString& text, Integer level, Integer flags, Integer value, plat::TStream* data) override;
  Integer GetUsedDate() override;
  void SetUsedDate(Integer date) override;
  TComPtr<qrv::IProjectManager> GetSessionProject() override;
  TComPtr<qrv::IConfigurator> GetConfigurator() override;
  Integer GetAuditID() override { return FAuditID.load(); }
  AnsiString GetWorkPlace() override;
  WordBool CheckOrgAccess(Integer value, Integer flags) override;
  WordBool AuditEnabled(Integer event) override;
  AnsiString GetUserGroup() override;
  void AuditEvent(Integer event, Integer objType, Integer objID, Integer count, const char* sender,
                  const char* text) override;
  Integer GetOrgTypeCls() override;
  Integer GetDefaultRights() override;
  void RestoreState(const AnsiString& moduleName, qrv::IXMLNodes* nodes) override {}
  WordBool GetConfigEnabled() override;
  WordBool IsRestored() override { return 0; }
  void SetServerMessage(const AnsiString& text) override { SetPingMessage(text); }
  AnsiString GetDBUserName() override { return GetUserName(); }
  void SetProject(qrv::IProjectManager* project) override;
  WordBool IsLocalClient() override;
  void SetPingMessage(const AnsiString& text) override;
  void FreeContexts() override;
  Integer GetUserID() override;
  WordBool GetSessionParams(qrv::IXMLNodes* nodes) override;
  Pointer GetRequestThread(Integer threadID) override;
  AnsiString GetConfigName() override;
  AnsiString GetServerName() override;
  AnsiString GetServerSetting(const AnsiString& section, const AnsiString& key,
                              const AnsiString& defaultValue) override;
  Integer GetClientVersVal() override;
  WordBool IsSuperUser() override;
  void SetOrgTypeCls(Integer value) override;
  AnsiString GetComputerName() override;
  plat::TDateTime GetUserConnectTime(const AnsiString& userName) override;
  AnsiString GetSectionValue(const AnsiString& name) override { return GetSessionValue(name); }
  AnsiString GetClientVersion() override;

  plat::TDateTime ConnectTime();

 private:
  // Held for the length of one request; empty for a request that runs
  // beside the session's running one.
  std::unique_lock<std::mutex> RequestTurn(qrv::TXMLRequest* request);
  struct TSlot {
    Pointer Context = nullptr;
    TComPtr<qrv::IProjectModule> Module;
  };
  void Dispatch(qrv::TXMLRequest* request);
  void RunGuarded(qrv::TXMLRequest* request);
  TRequestTurn TurnOf(const std::shared_ptr<TRequestThread>& thread);
  // Hands request to the client through the request thread running now;
  // the wait ends unanswered after ClientRequestLimit or once stopped
  // says so. No thread: no answer.
  WordBool AskClient(qrv::IXMLRequest* request, const std::function<bool()>& stopped);
  static std::chrono::milliseconds ClientRequestLimit();
  void RunModuleRequest(qrv::TXMLRequest* request);
  static bool InSlots(Integer moduleID) { return moduleID >= 1 && moduleID <= SlotCount; }

  const AnsiString FSessionID;
  std::atomic<Integer> FClients{0};
  std::mutex FRequestLock;
  std::mutex FStateLock;
  TSessionUser FUser;
  TComPtr<TProjectManager> FProject;
  AnsiString FClientAddress;
  AnsiString FPingMessage;
  Integer FUsedDate = 0;
  plat::TDateTime FConnectTime = 0;
  std::map<AnsiString, AnsiString> FValues;
  std::atomic<bool> FSmart{false};
  std::atomic<Integer> FAuditID{0};
  Integer FNotificationID = 0;  // used under FRequestLock only (by ping)
  Integer FNotifyStatus = 0;
  std::mutex FSlotLock;
  TSlot FSlots[SlotCount] = {};
  std::mutex FThreadLock;
  std::map<plat::DWORD, std::shared_ptr<TRequestThread>> FThreads;  // suspended ones, by thread
  std::mutex FCacheLock;
  std::map<TGUID, TComPtr<plat::IInterface>> FInterfaces;
};

}  // namespace corvsrv
