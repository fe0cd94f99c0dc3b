/*
 * Holds one client's state and runs its requests: who is logged in, on which project, and the
 * values, interfaces and module contexts that go with it. A request is run directly by RunRequest
 * or on a thread of its own by StartRequestThread; both go through RunGuarded, which turns
 * exceptions into error answers, and Dispatch, which picks the session commands or a module. A
 * request thread may stop to ask the client through AskClient and goes on in ResumeRequestThread.
 * Requests take turns on FRequestLock; smaller locks guard the state, the thread list, the
 * interface cache and the slots, and are not held while modules are called.
 */
#include "ClientSession.h"

#include "AppServer.h"
#include "CodePage.h"
#include "Collation.h"
#include "DateTime.h"
#include "DepartsX.h"
#include "Files.h"
#include "PrjUtils.h"
#include "ProgramTokens.h"
#include "SessionCommands.h"
#include "SrvTexts.h"
#include "StrUtils.h"

namespace corvsrv {

namespace {

std::atomic<Integer> ClientSessionCount{0};

// The whole days of a TDateTime, the form in which FUsedDate is kept.
Integer TodayAsInteger() { return static_cast<Integer>(plat::Date()); }

// "1.2.3.4" as a number that keeps the order of versions: each part in its
// own byte, the first part highest.
Integer VersionAsInteger(const AnsiString& text) {
  Integer value = 0, part = 0, parts = 0;
  for (char c : text + ".") {
    if (c >= '0' && c <= '9') {
      part = part * 10 + (c - '0');
      // A part above 255 would spill into the byte of its neighbour and upset the order; the cap
      // also keeps a long run of digits from overflowing.
      if (part > 255) part = 255;
    } else if (c == '.') {
      if (++parts > 4) break;
      value = value * 256 + part;
      part = 0;
    }
  }
  for (; parts < 4; ++parts) value *= 256;
  return value;
}

const char* ExceptionClassOf(const std::exception& e) {
  if (auto* own = dynamic_cast<const plat::Exception*>(&e)) {
    // Keeps the name alive after the return, since a pointer into a local string would dangle. It
    // holds until the next call on the same thread.
    thread_local AnsiString name;
    name = own->ClassName();
    return name.c_str();
  }
  return "Exception";
}

// The script module's stop, editor and debugger commands look at or halt
// the run the session's own request holds.
bool RunsBeside(qrv::TXMLRequest* request) {
  return plat::AnsiSameText(request->Get_Module(), "programs") &&
         qrv::ProgramCommandRunsBeside(request->Get_Token());
}

}  // namespace

TClientSession::TClientSession(const AnsiString& sessionID) : FSessionID(sessionID) {
  ++ClientSessionCount;
  FConnectTime = plat::Now();
}

TClientSession::~TClientSession() {
  // Threads are stopped before the contexts are freed, because a running request may still be
  // using them.
  StopRequestThreads();
  FreeContexts();
  --ClientSessionCount;
}

Integer TClientSession::LiveCount() { return ClientSessionCount.load(); }

// ---- requests

std::unique_lock<std::mutex> TClientSession::RequestTurn(qrv::TXMLRequest* request) {
  // An empty lock owns no mutex, so such a command does not wait. If it took its turn, a stop
  // command would get through only after the run it should stop had ended.
  if (RunsBeside(request)) return std::unique_lock<std::mutex>();
  return std::unique_lock<std::mutex>(FRequestLock);
}

void TClientSession::RunRequest(qrv::TXMLRequest* request) {
  const std::unique_lock<std::mutex> turn = RequestTurn(request);
  RunGuarded(request);
}

// Runs a request without taking FRequestLock; the caller already holds the turn. Exceptions must
// not leave here, since on a request thread there is no caller to catch them.
void TClientSession::RunGuarded(qrv::TXMLRequest* request) {
  // The audit identifier is set anew for each request, as another session's request may have set
  // its own before.
  qrv::SetAuditUserID(FAuditID.load());
  try {
    Dispatch(request);
  } catch (const std::exception& e) {
    request->WriteError(e.what(), ExceptionClassOf(e));
  } catch (...) {
    request->WriteError("Unknown error", "Exception");
  }
}

// ---- request threads

TRequestTurn TClientSession::TurnOf(const std::shared_ptr<TRequestThread>& thread) {
  // Waits until the thread has finished or asks its client something. A finished thread leaves
  // FThreads and hands over its request as the answer; one that asks is listed, so that
  // ResumeRequestThread can find it by its number.
  TRequestTurn turn;
  turn.Thread = thread;
  if (thread->WaitTurn() == TRequestThread::rsFinished) {
    std::lock_guard<std::mutex> guard(FThreadLock);
    FThreads.erase(thread->ThreadID());
    turn.Finished = thread->Request();
    return turn;
  }
  plat::TStringStream asked;
  // The question is copied before the list lock is taken, which is then held just for the map.
  turn.Asking = thread->CopyAsked(asked);
  turn.Asked = asked.DataString();
  std::lock_guard<std::mutex> guard(FThreadLock);
  FThreads[thread->ThreadID()] = thread;
  return turn;
}

TRequestTurn TClientSession::StartRequestThread(qrv::TXMLRequest* request) {
  // Held until the thread finishes or asks, so another ordinary request cannot run beside it in
  // the meantime.
  const std::unique_lock<std::mutex> turn = RequestTurn(request);
  // The thread holds the session while it runs; it lets go when done.
  TComPtr<TClientSession> self(this);
  // Calls RunGuarded and not RunRequest: this method holds FRequestLock while it waits for the
  // thread, so a thread that wanted the lock as well would wait for ever.
  auto thread = std::make_shared<TRequestThread>(request, [self](qrv::TXMLRequest* tree) { self->RunGuarded(tree); });
  thread->Start();
  return TurnOf(thread);
}

TRequestTurn TClientSession::ResumeRequestThread(qrv::TXMLRequest* request) {
  std::lock_guard<std::mutex> one(FRequestLock);
  // A missing or unreadable number becomes 0, which ends in the error answer below unless a thread
  // is listed under it.
  const auto id = static_cast<plat::DWORD>(qrv::AnsiStrToInt64Def(request->Get_Param("RequestID"), 0));
  std::shared_ptr<TRequestThread> thread;
  {
    std::lock_guard<std::mutex> guard(FThreadLock);
    auto it = FThreads.find(id);
    // The shared pointer keeps the thread alive after the list lock is gone, even if a logout
    // empties the list now.
    if (it != FThreads.end()) thread = it->second;
  }
  qrv::TXMLNodes answer;
  const bool answered = LoadPostedNodes(request, answer);
  // Without posted nodes the thread is resumed with null, so it learns that its client sent no
  // answer. Resume may also refuse; both cases are reported as an unknown thread.
  if (!thread || !thread->Resume(answered ? &answer : nullptr)) {
    request->WriteError(MsgUnknownRequestThread, "EWorkFlowError");
    TRequestTurn none;
    // The refused request carries the error itself, so it goes back as a finished turn without a
    // thread.
    none.Finished = request;
    return none;
  }
  return TurnOf(thread);
}

void TClientSession::StopRequestThreads() {
  std::map<plat::DWORD, std::shared_ptr<TRequestThread>> threads;
  {
    std::lock_guard<std::mutex> guard(FThreadLock);
    // Emptied under the lock and stopped after it, because TurnOf needs the same lock to take a
    // finished thread out.
    threads.swap(FThreads);
  }
  for (auto& [id, thread] : threads) thread->Stop();
  // Each thread is joined when its last holder lets go of it.
}

Pointer TClientSession::GetRequestThread(Integer threadID) {
  std::lock_guard<std::mutex> guard(FThreadLock);
  auto it = FThreads.find(static_cast<plat::DWORD>(threadID));
  return it == FThreads.end() ? nullptr : it->second.get();
}

bool TClientSession::MayRun(const AnsiString& module) {
  return plat::AnsiSameText(module, SessionModule) || LoggedIn();
}

void TClientSession::Dispatch(qrv::TXMLRequest* request) {
  // The session module is served without a login; for the rest the exception becomes an error
  // answer in RunGuarded.
  if (plat::AnsiSameText(request->Get_Module(), SessionModule)) return RunSessionCommand(this, request);
  if (!LoggedIn()) throw qrv::EWorkFlowError(MsgNotLoggedIn);
  RunModuleRequest(request);
}

void TClientSession::RunModuleRequest(qrv::TXMLRequest* request) {
  TProjectManager* project = ProjectManager();
  TComPtr<qrv::IProjectModule> module;
  if (!project || !project->GetWebModule(request->Get_Module(), module)) throw qrv::EWorkFlowError(MsgUnknownModule);
  module->HandleRequest(this, request);
}

void TClientSession::Login(TProjectManager* project, const TSessionUser& user) {
  // Clears what the former user left, so values, contexts and cached interfaces do not pass to the
  // next one. It comes before the lock because Logout takes FStateLock itself and the mutex is not
  // recursive.
  Logout();
  std::lock_guard<std::mutex> guard(FStateLock);
  FProject = project;
  FUser = user;
  FConnectTime = plat::Now();
}

bool TClientSession::Logout() {
  // The order matters: first the threads that may use the contexts, then the contexts while the
  // project is still attached, and the project last.
  StopRequestThreads();
  FreeContexts();
  // Takes over the session's reference, so a project that ends with it is released outside
  // FStateLock.
  TComPtr<TProjectManager> project;
  {
    std::lock_guard<std::mutex> guard(FStateLock);
    project.swap(FProject);
    FUser = TSessionUser();
    FValues.clear();
    FUsedDate = 0;
  }
  {
    std::lock_guard<std::mutex> guard(FCacheLock);
    // The cached interfaces come from the project just left; kept, they would answer for the next
    // one.
    FInterfaces.clear();
  }
  // Zero means not yet registered, so the next user's first audit event registers that user.
  FAuditID = 0;
  // True when a project was attached, false when there was nobody to log out.
  return static_cast<bool>(project);
}

void TClientSession::SetClientInfo(const AnsiString& address, bool smart) {
  std::lock_guard<std::mutex> guard(FStateLock);
  FClientAddress = address;
  FSmart = smart;
}

TProjectManager* TClientSession::ProjectManager() {
  std::lock_guard<std::mutex> guard(FStateLock);
  return FProject.Get();
}

bool TClientSession::LoggedIn() { return ProjectManager() != nullptr; }

AnsiString TClientSession::TakePingMessage() {
  std::lock_guard<std::mutex> guard(FStateLock);
  // Swapped with an empty text, so a message is handed out once.
  AnsiString message;
  message.swap(FPingMessage);
  return message;
}

void TClientSession::SetPingMessage(const AnsiString& text) {
  std::lock_guard<std::mutex> guard(FStateLock);
  FPingMessage = text;
}

// ---- who the user is

AnsiString TClientSession::GetUserName() {
  std::lock_guard<std::mutex> guard(FStateLock);
  return FUser.UserName;
}

WordBool TClientSession::IsAdmin() {
  std::lock_guard<std::mutex> guard(FStateLock);
  return FUser.IsAdmin ? -1 : 0;
}

AnsiString TClientSession::GetSysUserName() {
  std::lock_guard<std::mutex> guard(FStateLock);
  return FUser.SysUserName;
}

AnsiString TClientSession::GetClientAddress() {
  std::lock_guard<std::mutex> guard(FStateLock);
  return FClientAddress;
}

AnsiString TClientSession::GetSessionID() { return FSessionID; }

AnsiString TClientSession::GetWorkPlace() {
  std::lock_guard<std::mutex> guard(FStateLock);
  return FUser.WorkPlace;
}

AnsiString TClientSession::GetUserGroup() {
  std::lock_guard<std::mutex> guard(FStateLock);
  return FUser.UserGroup;
}

Integer TClientSession::GetOrgTypeCls() {
  std::lock_guard<std::mutex> guard(FStateLock);
  return FUser.OrgTypeCls;
}

void TClientSession::SetOrgTypeCls(Integer value) {
  std::lock_guard<std::mutex> guard(FStateLock);
  FUser.OrgTypeCls = value;
}

Integer TClientSession::GetDefaultRights() {
  std::lock_guard<std::mutex> guard(FStateLock);
  return FUser.DefaultRights;
}

WordBool TClientSession::GetConfigEnabled() {
  std::lock_guard<std::mutex> guard(FStateLock);
  // Without a project the right does not count, whatever the user record says.
  return FProject && FUser.ConfigEnabled ? -1 : 0;
}

WordBool TClientSession::IsSuperUser() {
  std::lock_guard<std::mutex> guard(FStateLock);
  return FUser.SuperUser ? -1 : 0;
}

Integer TClientSession::GetUserID() {
  std::lock_guard<std::mutex> guard(FStateLock);
  return FUser.UserID;
}

AnsiString TClientSession::GetComputerName() {
  std::lock_guard<std::mutex> guard(FStateLock);
  return FUser.ComputerName;
}

AnsiString TClientSession::GetClientVersion() {
  std::lock_guard<std::mutex> guard(FStateLock);
  return FUser.ClientVersion;
}

Integer TClientSession::GetClientVersVal() { return VersionAsInteger(GetClientVersion()); }

WordBool TClientSession::IsLocalClient() {
  const AnsiString address = GetClientAddress();
  // The match is on the start of the text, so a port after the address does no harm. An empty
  // address counts as local.
  return address.rfind("127.", 0) == 0 || address.rfind("localhost", 0) == 0 || address.empty() ? -1 : 0;
}

plat::TDateTime TClientSession::ConnectTime() {
  std::lock_guard<std::mutex> guard(FStateLock);
  return FConnectTime;
}

AnsiString TClientSession::GetConfigName() {
  TProjectManager* project = ProjectManager();
  return project ? project->Name() : AnsiString();
}

AnsiString TClientSession::GetServerName() { return qrv::AppServHost; }

AnsiString TClientSession::GetServerSetting(const AnsiString& section, const AnsiString& key,
                                            const AnsiString& defaultValue) {
  return ServerSettingsValue(section, key, defaultValue);
}

plat::TDateTime TClientSession::GetUserConnectTime(const AnsiString& userName) {
  TProjectManager* project = ProjectManager();
  // Zero means not found and also lets the visitor below keep the first match. Sessions are
  // visited in the order of their identifiers, so with several logins of one user this need not be
  // the earliest.
  plat::TDateTime result = 0;
  if (!project || userName.empty()) return result;
  const AnsiString wanted = plat::AnsiUpperCase(userName);
  TAppServer::Instance().ForEachSession([&](TClientSession* session) {
    // The visited session locks its own state, and this session is among those visited, so
    // FStateLock must not be held here.
    if (result == 0 && session->ProjectManager() == project &&
        plat::AnsiUpperCase(session->GetUserName()) == wanted)
      result = session->ConnectTime();
  });
  return result;
}

// The session's organisation restriction is a subdivision code: a code lies
// inside it when it falls in that subdivision's code range, an identifier
// when it is that value. A user who is not an administrator must moreover
// be one of the subdivision's users.
WordBool TClientSession::CheckOrgAccess(Integer value, Integer flags) {
  const Integer org = GetOrgTypeCls();
  TComPtr<qrv::IDepartments> departs;
  if (!CheckInterface(qrv::IDepartments::IID, departs.PPV()) || !departs)
    // Without the subdivisions module only the session's own subdivision is
    // known to lie inside its restriction.
    return org < 1 || value == org ? -1 : 0;
  const bool byCode = flags & 1;
  // An org below 1 means no restriction. With org 1200 and a last value of 1299, the code 1250
  // lies inside; as an identifier only 1200 itself would.
  const bool inside = org < 1 || (byCode ? org <= value && value <= departs->LastDepartmentValue(org) : value == org);
  if (!inside) return 0;
  if (IsAdmin()) return -1;
  return departs->IsUserOfDepartment(this, value, byCode ? -1 : 0) ? -1 : 0;
}

WordBool TClientSession::GetSessionParams(qrv::IXMLNodes* nodes) {
  if (!nodes) return 0;
  TSessionUser user;
  AnsiString address;
  bool active = false;
  {
    // One copy under one lock keeps the values consistent if a login comes between. The lock must
    // be gone before GetConfigName, which takes it again.
    std::lock_guard<std::mutex> guard(FStateLock);
    user = FUser;
    address = FClientAddress;
    active = static_cast<bool>(FProject);
  }
  const auto flag = [](bool on) { return AnsiString(on ? "1" : "0"); };
  nodes->Set_Value("ConfigName", GetConfigName());
  nodes->Set_Value("UserName", user.UserName);
  nodes->Set_Value("OrgName", AnsiString());
  nodes->Set_Value("UserGroup", user.UserGroup);
  nodes->Set_Value("IsAdmin", flag(user.IsAdmin));
  nodes->Set_Value("ConfigEnabled", flag(active && user.ConfigEnabled));
  nodes->Set_Value("WorkPlace", user.WorkPlace);
  nodes->Set_Value("SysUserName", user.SysUserName);
  nodes->Set_Value("ComputerName", user.ComputerName);
  nodes->Set_Value("ClientVersion", user.ClientVersion);
  nodes->Set_Value("ClientVersVal", std::to_string(VersionAsInteger(user.ClientVersion)));
  nodes->Set_Value("DBUserName", user.UserName);
  nodes->Set_Value("ServerAddress", qrv::AppServHost);
  nodes->Set_Value("ClientAddress", address);
  nodes->Set_Value("OrgTypeCls", std::to_string(user.OrgTypeCls));
  nodes->Set_Value("Server", qrv::AppServHost);
  nodes->Set_Value("Active", flag(active));
  return -1;
}

// ---- values and dates

AnsiString TClientSession::GetSessionValue(const AnsiString& name) {
  std::lock_guard<std::mutex> guard(FStateLock);
  auto it = FValues.find(name);
  // A name that was not set reads as an empty text, the same as one set to empty.
  return it == FValues.end() ? AnsiString() : it->second;
}

void TClientSession::SetSessionValue(const AnsiString& name, const AnsiString& value) {
  std::lock_guard<std::mutex> guard(FStateLock);
  FValues[name] = value;
}

Integer TClientSession::GetUsedDate() {
  std::lock_guard<std::mutex> guard(FStateLock);
  return FUsedDate != 0 ? FUsedDate : TodayAsInteger();
}

void TClientSession::SetUsedDate(Integer date) {
  std::lock_guard<std::mutex> guard(FStateLock);
  // Choosing today stores 0, the mark for no fixed date, so the used date moves on at midnight.
  // Another date stays until it is changed or the user logs out.
  FUsedDate = date == TodayAsInteger() ? 0 : date;
}

AnsiString TClientSession::GetTempDir() {
  const AnsiString folder = plat::IncludeTrailingPathDelimiter(plat::GetTempPath()) + "Corvane/" + FSessionID + "/";
  // Makes the folder on demand, so callers can write to the returned path at once.
  plat::ForceDirectories(folder);
  return folder;
}

// ---- interfaces of the configuration

WordBool TClientSession::CheckInterface(const TGUID& iid, void** obj) {
  *obj = nullptr;
  // The session's own interfaces come first and need neither a login nor the cache.
  if (plat::SUCCEEDED(TInterfaced::ObjQueryInterface(iid, obj))) return -1;
  TComPtr<TProjectManager> project;
  {
    std::lock_guard<std::mutex> guard(FStateLock);
    // The local reference keeps the project alive through the call below, even if a logout
    // detaches it meanwhile.
    project = FProject;
  }
  if (!project) return 0;
  {
    std::lock_guard<std::mutex> guard(FCacheLock);
    auto it = FInterfaces.find(iid);
    if (it != FInterfaces.end()) {
      // The caller receives a reference of its own to release, besides the one the cache keeps.
      it->second->_AddRef();
      *obj = it->second.Get();
      return -1;
    }
  }
  // Asked with no lock held, since a module may call back into the session. Two threads can both
  // get here for one iid; emplace then keeps the first entry.
  if (!project->CheckInterface(iid, obj)) return 0;
  std::lock_guard<std::mutex> guard(FCacheLock);
  FInterfaces.emplace(iid, static_cast<plat::IInterface*>(*obj));
  return -1;
}

TComPtr<qrv::IProjectManager> TClientSession::GetSessionProject() {
  std::lock_guard<std::mutex> guard(FStateLock);
  return TComPtr<qrv::IProjectManager>(FProject.Get());
}

void TClientSession::SetProject(qrv::IProjectManager* project) {
  // Null, or a manager that is not a TProjectManager, detaches the session. The user record is
  // left as it is, unlike in Logout.
  auto* own = dynamic_cast<TProjectManager*>(project);
  std::lock_guard<std::mutex> guard(FStateLock);
  FProject = own;
}

TComPtr<qrv::IConfigurator> TClientSession::GetConfigurator() {
  TComPtr<qrv::IConfigurator> config;
  CheckInterface(qrv::IConfigurator::IID, config.PPV());
  // Empty when the project offers no configurator or nobody is logged in.
  return config;
}

WordBool TClientSession::GetActiveSection(TComPtr<qrv::IProjectSection>& section) {
  section.Reset();
  return 0;
}

WordBool TClientSession::GetActiveSectionCLSID(TGUID& clsid) {
  clsid = TGUID{};
  return 0;
}

WordBool TClientSession::GetSectionByID(Integer sectionID, TComPtr<qrv::IProjectSection>& section) {
  section.Reset();
  return 0;
}

WordBool TClientSession::SendClientRequest(qrv::IXMLRequest* request, WordBool wait) {
  return AskClient(request, {});
}

WordBool TClientSession::SendClientRequestWhile(qrv::IXMLRequest* request, qrv::TClientWaitStopped stopped,
                                                Pointer data) {
  if (!stopped) return AskClient(request, {});
  // Wraps the callback and its data into one function, which AskClient hands to the waiting thread
  // as its sign to give up.
  return AskClient(request, [stopped, data] { return stopped(data) != 0; });
}

std::chrono::milliseconds TClientSession::ClientRequestLimit() {
  const AnsiString text = ServerSettingsValue("Corvane", ClientRequestTimeoutSetting, AnsiString());
  plat::Int64 seconds = 0;
  // A value above the maximum falls back to the default and is not cut to the maximum; so do text
  // that is no number, zero and negative values.
  if (!plat::TryStrToInt64(text, seconds) || seconds <= 0 || seconds > MaxClientRequestTimeout)
    seconds = DefaultClientRequestTimeout;
  return std::chrono::seconds(seconds);
}

WordBool TClientSession::AskClient(qrv::IXMLRequest* request, const std::function<bool()>& stopped) {
  if (!request || !LoggedIn() || TAppServer::Instance().Stopping()) return 0;
  // ResumeRequestThread reads this number back from the client's answer and looks the thread up by
  // it.
  request->Set_Value("RequestID", std::to_string(plat::GetCurrentThreadId()));
  TRequestThread* thread = TRequestThread::Current();
  if (!thread) {
    // Posting to a desktop client's own address is not built: only a
    // request thread can reach its client.
    WriteLog("SendClientRequest: no request thread", 3, 0, 0, nullptr);
    return 0;
  }
  WriteLog("SuspendRequestThread", 2, 0, 0, nullptr);
  // Blocks this thread until the client answers, the limit runs out or stopped says so; meanwhile
  // TurnOf returns the question to the client.
  const bool answered = thread->Ask(request, ClientRequestLimit(), stopped);
  WriteLog("ClientThreadResumed", 2, 0, answered ? 1 : 0, nullptr);
  return answered ? -1 : 0;
}

// ---- contexts

Pointer TClientSession::GetContext(Integer moduleID) {
  if (!InSlots(moduleID)) return nullptr;
  std::lock_guard<std::mutex> guard(FSlotLock);
  // Module numbers start at 1 and slots at 0; InSlots has ruled out numbers beyond the array.
  return FSlots[moduleID - 1].Context;
}

void TClientSession::SetContext(Integer moduleID, Pointer context, qrv::IProjectModule* module) {
  if (!InSlots(moduleID)) return;
  std::lock_guard<std::mutex> guard(FSlotLock);
  FSlots[moduleID - 1].Context = context;
  FSlots[moduleID - 1].Module = module;
}

void TClientSession::FreeContexts() {
  for (Integer i = 0; i < SlotCount; ++i) {
    TSlot slot;
    {
      std::lock_guard<std::mutex> guard(FSlotLock);
      // The slot is emptied before its context is freed, so a second call cannot free it again,
      // and the module runs without FSlotLock.
      std::swap(slot, FSlots[i]);
    }
    if (!slot.Context || !slot.Module) continue;
    try {
      slot.Module->FreeClientContext(slot.Context);
    } catch (...) {
      // A failing module must not keep the other contexts from being freed, nor let an exception
      // out of the destructor. The logged value is the module number, one above the index.
      WriteLog("ErrorFreeContext", 3, 0, i + 1, nullptr);
    }
  }
}

// ---- log and audit

WordBool TClientSession::HasLog() { return qrv::LoggerActive(0) ? -1 : 0; }

void TClientSession::WriteLog(const AnsiString& text, Integer level, Integer flags, Integer value,
                              plat::TStream* data) {
  // Logging is called from catch blocks and during destruction, so its own failure is dropped.
  try {
    // The identifier is the key to the session: the log shows only its start.
    plat::WriteLogInfo("Session " + FSessionID.substr(0, 8), text, level, value);
  } catch (...) {
  }
}

TComPtr<qrv::IProjectAudit> TClientSession::Audit() {
  TComPtr<qrv::IProjectAudit> audit;
  // An empty result means no audit, either because nobody is logged in or because the project has
  // none; callers test for it.
  if (!LoggedIn()) return audit;
  CheckInterface(qrv::IProjectAudit::IID, audit.PPV());
  return audit;
}

WordBool TClientSession::AuditEnabled(Integer event) {
  TComPtr<qrv::IProjectAudit> audit = Audit();
  try {
    return audit && audit->AllowRegister(event, -1) ? -1 : 0;
  } catch (...) {
    return 0;
  }
}

void TClientSession::AuditEvent(Integer event, Integer objType, Integer objID, Integer count, const char* sender,
                                const char* text) {
  TComPtr<qrv::IProjectAudit> audit = Audit();
  if (!audit) return;
  try {
    // The user is registered with the first event, not at login, so sessions without events leave
    // no entry.
    if (FAuditID.load() == 0) {
      TSessionUser user;
      AnsiString address;
      {
        std::lock_guard<std::mutex> guard(FStateLock);
        user = FUser;
        // Cut at the first colon, which drops a port; without a colon the whole text is kept.
        address = FClientAddress.substr(0, FClientAddress.find(':'));
      }
      FAuditID = audit->RegisterUser(GetConfigName(), AnsiString(), user.UserName, user.SysUserName,
                                     user.ComputerName, address, user.ClientVersion, qrv::AppServHost);
      // RunGuarded passed the identifier on before the request began, when it was still 0, so the
      // new one is passed on here.
      qrv::SetAuditUserID(FAuditID.load());
    }
    // Null texts are replaced by empty ones, since a string must not be built from a null pointer.
    audit->RegisterEvent(FAuditID.load(), event, objType, objID, count, sender ? sender : "", text ? text : "");
  } catch (const std::exception& e) {
    // A failing audit is logged and goes no further, so the audited action itself still completes.
    WriteLog(AnsiString("Audit Error: ") + e.what(), 3, 0, 0, nullptr);
  } catch (...) {
    WriteLog("Audit Error", 3, 0, 0, nullptr);
  }
}

}  // namespace corvsrv
