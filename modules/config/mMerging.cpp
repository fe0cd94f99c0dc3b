/*
 * Answers client requests to start, stop and watch a merge, and keeps the state those answers are
 * built from. Requests enter through HandleCommand: a start runs the setup program and then
 * launches the merging thread, a stop marks the break and then calls the running module's helper,
 * and the other two only read. The text setters store their text under FLock, let it go and then
 * append the same text to the log. Helpers sit in a table indexed by module number, which tells
 * whether the running module can be asked for progress. Shutdown takes things down in a fixed
 * order: thread, connection, helpers, key relations.
 */
#include "mMerging.h"

#include "mConfig.h"
#include "uCollateRelation.h"
#include "uConfigTables.h"

#include "CfgRegistry.h"
#include "ConfigX.h"
#include "DataMan.h"
#include "DateUtils.h"
#include "PrjUtils.h"
#include "QueryMan.h"
#include "RegistryX.h"
#include "Relation.h"
#include "XMLRequest.h"
#include "XMLTree.h"

namespace config {

namespace merging {

using plat::ftAutoInc;
using plat::ftInteger;
using plat::ftString;

// Replies tell the client how soon to ask again: often while a merge runs.
constexpr Integer RunningInterval = 1000;
// WriteMergeInfo chooses by FRunning alone, so a stopped merge whose thread is still finishing is
// answered with 1000, and 5000 comes only after the run has ended.
constexpr Integer IdleInterval = 5000;
// Events of the audit entries the module writes.
constexpr Integer AuditMergeEvent = 3;
constexpr Integer LogInfoLevel = 4;

const qrv::TDataManagerOptions CheckedTable = qrv::DmoBit(qrv::dmoCheckStructure);

// DataType goes together with OldKey because keys are translated per object type, and the same
// number can be a key in two types. The columns are listed twice, once with their types and once
// for the script, so a new column has to go into both lists.
qrv::TDataManager* NewCorrespTable(plat::TComponent* owner, qrv::TQueryManager* query) {
  qrv::TDataManager* dm = NewTable(owner, query, "MergeCorresp",
                                   {{"ID", ftAutoInc, 0}, {"DataType", ftInteger, 0}, {"OldKey", ftInteger, 0},
                                    {"NewKey", ftInteger, 0}},
                                   "DataType;OldKey", TableScript("MergeCorresp", {"ID", "DataType", "OldKey", "NewKey"}));
  dm->SetOptions(CheckedTable);
  return dm;
}

// Holds a module's web identifier, up to 32 characters, for a data type. As in NewCorrespTable,
// the typed column list and the script's list have to name the same columns.
qrv::TDataManager* NewModulesTable(plat::TComponent* owner, qrv::TQueryManager* query) {
  qrv::TDataManager* dm =
      NewTable(owner, query, "MergeModules", {{"ID", ftAutoInc, 0}, {"DataType", ftInteger, 0}, {"WebIdent", ftString, 32}},
               "DataType", TableScript("MergeModules", {"ID", "DataType", "WebIdent"}));
  dm->SetOptions(CheckedTable);
  return dm;
}

AnsiString Quoted(const AnsiString& text) { return "\"" + text + "\""; }

}  // namespace merging

TpmMerging::TpmMerging(plat::TComponent* owner) : TElementImpl(owner) {
  SetModuleID(35);
  FParams = new qrv::TXMLNodes();
  // FObjRels is built without an owner, unlike the query manager and the tables below, so the
  // destructor has to free it.
  FObjRels = plat::Construct<qrv::TRelation>("ObjRels");
  FObjRels->AddSector("ObjType", 0, 4, qrv::sdtInt);
  // The sector stores a bare pointer, so a row does not keep its relation alive. Its width follows
  // the platform's pointer size: 8 bytes from offset 5 on a 64-bit build.
  FObjRels->AddSector("Relation", 5, sizeof(void*), qrv::sdtPointer);
  FObjRels->Open();
  FObjRels->SetOrder("ObjType");
  FqmMain = plat::Construct<qrv::TQueryManager>(this);
  FqmMain->SetName("qmMain");
  FqmMain->SetServerID(-1);  // bound to a source only while a merge is connected
  FssMergeCorresp = merging::NewCorrespTable(this, FqmMain);
  FssMergeModules = merging::NewModulesTable(this, FqmMain);
  // The tables live in the source database: they are opened only while a
  // merge is connected, never with the configuration.
  SetOptions({});
  // StartMerging accepts only msIdle, so no merge can start before maInitItf has moved the status
  // on from msCreated. Shutdown runs here and again in BeforeDestruction, so its steps have to
  // stand being repeated.
  OnCheckAction = [this](qrv::TProjectModule*, Integer action, Integer) {
    if (action == qrv::maInitItf) SetStatus(msIdle);
    if (action == qrv::maDoneItf) Shutdown();
  };
  OnHandleRequest = [this](qrv::TProjectModule*, qrv::IClientSession* session, qrv::IXMLRequest* request) {
    return HandleCommand(session, request);
  };
  OnMapIdentifiers = [this](plat::TObject*, const qrv::TMapTypeProc& mapType, const qrv::TMapIdentProc& mapIdent,
                            const qrv::TParamsProc& params, const qrv::TMapPRMProc& prm) {
    MapScriptNames(mapType, mapIdent, params, prm);
  };
  OnGetResult = [this](plat::TObject*, qrv::IProcessor* processor, Integer index, plat::Word objType, plat::Word) {
    ScriptResult(processor, index, objType);
  };
}

// Frees only what was created without an owner; the query manager and the two tables were given
// this module as theirs. The merging thread must be gone by now, which BeforeDestruction sees to.
TpmMerging::~TpmMerging() {
  plat::Free(FObjRels);
  delete FParams;
}

// The thread is joined here, while the object and its members are still whole, because a running
// merge uses them until it ends.
void TpmMerging::BeforeDestruction() {
  Shutdown();
  TElementImpl::BeforeDestruction();
}

// The helpers hold the module: they are let go while the configuration
// still stands, with the connection a script may have left open.
void TpmMerging::Shutdown() {
  // Must come first: the merging thread works with the connection, the helpers and the relations
  // that the next steps take away.
  JoinThread();
  // A failure to close is logged and not passed on, so the helpers and the relations are still
  // released.
  try {
    // A server id above 1 means that a source is connected; otherwise there is nothing to close.
    if (ServerID() > 1) CloseConnection();
  } catch (const std::exception& e) {
    AddLog(e.what());
  }
  ReleaseHelpers();
  FreeObjRels();
}

// ---- state ----------------------------------------------------------------------

Integer TpmMerging::Status() const {
  std::lock_guard<std::mutex> guard(FLock);
  return FStatus;
}

void TpmMerging::SetStatus(Integer value) {
  std::lock_guard<std::mutex> guard(FLock);
  FStatus = value;
}

// Can differ from Status: StopMerging sets msIdle at once, while FRunning stays true until the
// thread has finished its run.
bool TpmMerging::Running() const {
  std::lock_guard<std::mutex> guard(FLock);
  return FRunning;
}

bool TpmMerging::GoingOn() const {
  std::lock_guard<std::mutex> guard(FLock);
  return FStatus == msMerging && !FBreak;
}

// The break is tested and the status written under one lock, so a stop cannot slip in between and
// have its msIdle overwritten.
bool TpmMerging::SetRunStatus(Integer value) {
  std::lock_guard<std::mutex> guard(FLock);
  if (!FBreak) FStatus = value;
  return !FBreak;
}

void TpmMerging::AddLog(const AnsiString& text) {
  if (text.empty()) return;
  // The time is taken under the lock, so lines are stamped in the order in which they are
  // appended.
  std::unique_lock<std::shared_mutex> guard(FLogLock);
  FLog.push_back(qrv::DateTimeToAnsiStr(plat::Now()) + " " + text);
}

// Returns the lines from a zero-based position on: with 10 lines, 7 gives the last three and 10
// gives none. A negative position counts as 0.
std::vector<AnsiString> TpmMerging::LogLines(Integer from) const {
  std::shared_lock<std::shared_mutex> guard(FLogLock);
  if (from < 0) from = 0;
  if (static_cast<size_t>(from) >= FLog.size()) return {};
  return std::vector<AnsiString>(FLog.begin() + from, FLog.end());
}

// The inner block ends the FLock guard before AddLog takes FLogLock, so a wait for the log does
// not hold up readers of the state.
void TpmMerging::SetStateMsg(const AnsiString& text) {
  {
    std::lock_guard<std::mutex> guard(FLock);
    FStateMsg = text;
  }
  AddLog(text);
}

// Marks the run failed together with the text, so a reader never sees one without the other. An
// empty text still sets msFailed, but adds no log line and leaves WriteMergeInfo showing the state
// message.
void TpmMerging::SetErrorMsg(const AnsiString& text) {
  {
    std::lock_guard<std::mutex> guard(FLock);
    FErrorMsg = text;
    FStatus = msFailed;
  }
  AddLog(text);
}

void TpmMerging::SetTitle(const AnsiString& text) {
  {
    std::lock_guard<std::mutex> guard(FLock);
    FTitle = text;
  }
  AddLog(text);
}

// ---- the helper table ---------------------------------------------------------------

plat::Pointer TpmMerging::GetMergingHelper(plat::Word moduleID) {
  // Module numbers start at 1 and array slots at 0, so module 35 uses slot 34. The range test has
  // to come before the index is formed.
  if (moduleID < qrv::MinModuleID || moduleID > qrv::MaxModuleID) return nullptr;
  std::lock_guard<std::mutex> guard(FContextLock);
  return FContexts[moduleID - 1].Helper;
}

// A null helper empties the slot for HasHelper, whatever module is stored with it. Replacing an
// entry frees nothing, so the old helper remains the concern of whoever made it.
WordBool TpmMerging::SetMergingHelper(Integer moduleID, plat::Pointer helper, qrv::IProjectModule* module) {
  if (moduleID < qrv::MinModuleID || moduleID > qrv::MaxModuleID) return plat::WordFalse;
  std::lock_guard<std::mutex> guard(FContextLock);
  FContexts[moduleID - 1].Helper = helper;
  FContexts[moduleID - 1].Module = module;
  return plat::WordTrue;
}

// Searches by module pointer because the caller holds the module and not its number. It only looks
// and creates no helper, which AskRunningHelper relies on.
bool TpmMerging::HasHelper(qrv::IProjectModule* module) const {
  std::lock_guard<std::mutex> guard(FContextLock);
  for (const THelperEntry& entry : FContexts)
    if (entry.Helper && entry.Module.Get() == module) return true;
  return false;
}

// The pointer is reset when the lookup fails, so callers need only test it for null.
TComPtr<qrv::IProjectModule> TpmMerging::WebModule(const AnsiString& ident) {
  TComPtr<qrv::IProjectModule> module;
  if (!GetWebModule(ident.c_str(), module)) module.Reset();
  return module;
}

// ---- the organisation classifier range -------------------------------------------

Integer TpmMerging::GetOrgTypeCls() {
  std::lock_guard<std::mutex> guard(FLock);
  return FOrgTypeCls;
}

void TpmMerging::AddOrgCls(Integer code) {
  std::lock_guard<std::mutex> guard(FLock);
  FOrgClsList.push_back(code);
}

WordBool TpmMerging::HasOrgCls() {
  std::lock_guard<std::mutex> guard(FLock);
  return FOrgClsCode > 0 ? plat::WordTrue : plat::WordFalse;
}

// Both outputs are written even when the answer is false. The bounds are inclusive: 100 to 100 is
// a valid range of one code, while 100 to 99 is not.
WordBool TpmMerging::GetOrgClsRange(Integer& code, Integer& last) {
  std::lock_guard<std::mutex> guard(FLock);
  code = FOrgClsCode;
  last = FOrgClsLast;
  return code > 0 && last >= code ? plat::WordTrue : plat::WordFalse;
}

// Without a restriction every code passes: a range start of 0 or less, or an empty list, accepts
// anything. With the range 100 to 199, codes 100 and 199 pass and 200 does not. The list is
// consulted only when inRange is false.
WordBool TpmMerging::CheckOrgCls(Integer code, WordBool inRange) {
  std::lock_guard<std::mutex> guard(FLock);
  bool answer = true;
  if (inRange)
    answer = FOrgClsCode <= 0 || (code >= FOrgClsCode && code <= FOrgClsLast);
  else if (!FOrgClsList.empty())
    answer = std::find(FOrgClsList.begin(), FOrgClsList.end(), code) != FOrgClsList.end();
  return answer ? plat::WordTrue : plat::WordFalse;
}

// ---- commands -------------------------------------------------------------------------

// Starting and stopping a merge change the configuration's data and need
// the configuration right; the state and the log are open to every session.
bool TpmMerging::HandleCommand(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  // Tokens are compared without regard to case. False means the command is not one of this
  // module's; true is returned even when StartMerging declined and wrote no result.
  const AnsiString token = request->Get_Token();
  if (plat::AnsiSameText(token, "GetMergeInfo")) {
    WriteMergeInfo(request);
  } else if (plat::AnsiSameText(token, "StartMerging")) {
    CheckConfigRight(session);
    StartMerging(session, request);
  } else if (plat::AnsiSameText(token, "StopMerging")) {
    CheckConfigRight(session);
    StopMerging(session, request);
  } else if (plat::AnsiSameText(token, "GetMergeLog")) {
    GetMergeLog(request);
  } else {
    return false;
  }
  return true;
}

// The running module is asked only once its helper exists (asking would
// make one on this thread), and under FHelperUse, which the closing of the
// helpers takes too.
bool TpmMerging::AskRunningHelper(Integer action, qrv::IXMLNodes* info) {
  std::lock_guard<std::mutex> use(FHelperUse);
  TComPtr<qrv::IProjectModule> current;
  {
    std::lock_guard<std::mutex> guard(FLock);
    // The module is copied out so that FLock can be released before the call. FLock is not
    // re-entrant, and a helper reporting its state through the setters would block on it.
    current = FCurrent;
  }
  if (!current || !HasHelper(current.Get())) return false;
  current->ProcessMerging(this, action, info);
  return true;
}

// Reads the state without locking, so the caller must hold FLock; taking it here would deadlock
// WriteMergeInfo. While configuration 2 of 5 runs with the title X, the result is "Процесс запущен
// [2 из 5] (X)".
AnsiString TpmMerging::StateTitle(bool running) const {
  AnsiString title;
  if (running)
    title = FBreak ? "Процесс прерван, завершение" : "Процесс запущен";
  else if (FBreak)
    title = "Процесс прерван";
  else if (FStartTime != 0 || !FTitle.empty())
    title = "Процесс закончен";
  else
    title = "Нажмите кнопку " + merging::Quoted("Пуск");
  if (FMergeCount >= 1)
    title += " [" + qrv::IntToAnsiStr(FMergeIndex) + " из " + qrv::IntToAnsiStr(FMergeCount) + "]";
  if (!FTitle.empty()) title += " (" + FTitle + ")";
  return title;
}

void TpmMerging::WriteMergeInfo(qrv::IXMLRequest* request) {
  TComPtr<qrv::IXMLNodes> result = request->CreateResult();
  bool running = false;
  {
    std::lock_guard<std::mutex> guard(FLock);
    // Taken once and used again below, so the title and the interval agree even if the thread ends
    // while the helper is being asked.
    running = FRunning;
    result->Set_IntVal("Status", FStatus);
    result->Set_Value("Info", FErrorMsg.empty() ? FStateMsg : FErrorMsg);
  }
  // Called with FLock released, since it takes that lock itself. The module's own counters are
  // written only when no helper could be asked.
  if (!AskRunningHelper(qrv::maMergeProgress, result.Get())) {
    std::lock_guard<std::mutex> guard(FLock);
    result->Set_IntVal("Index", FIndex);
    result->Set_IntVal("Count", FCount);
  }
  std::lock_guard<std::mutex> guard(FLock);
  // The duration grows with the clock until FStopTime is set and stays fixed from then on. No
  // value is written before the first start.
  if (FStartTime != 0) result->Set_FloatVal((FStopTime != 0 ? FStopTime : plat::Now()) - FStartTime);
  result->Set_Value("Title", StateTitle(running));
  result->Set_IntVal("Interval", running ? merging::RunningInterval : merging::IdleInterval);
  if (running && FBreak) result->Set_BoolVal("Disabled", plat::WordTrue);
  // FLogLock is taken here while FLock is held, so code that holds FLogLock must not go on to take
  // FLock, or the two could block each other.
  std::shared_lock<std::shared_mutex> log(FLogLock);
  result->Set_IntVal("Log", static_cast<Integer>(FLog.size()));
}

void TpmMerging::WriteAudit(qrv::IClientSession* session, const char* caption) {
  if (session) session->AuditEvent(merging::AuditMergeEvent, otMergingManager, 0, 0, caption, "");
}

// True only when the program returns 1; a missing registry path, a program number of 0 or an
// absent machine also means that no merge starts. The program receives the address of FParams as a
// 64-bit integer, so the tree must not be replaced while it runs.
bool TpmMerging::RunSetupProgram(qrv::IClientSession* session) {
  qrv::TRegistryHelper registry(Project());
  if (!registry.OpenPath("Конфигурация\\Программы\\Слияние", qrv::IConfigRegistry::IID)) return false;
  const Integer progID = registry.ReadInteger("Настройка слияния");
  TComPtr<qrv::IABLMachine> machine;
  if (progID == 0 || !CheckInterface(machine) || !machine) return false;
  plat::TVariant result;
  plat::TVariant args(static_cast<plat::Int64>(reinterpret_cast<intptr_t>(FParams)));
  machine->ExecProgram(result, session, progID, args);
  return result.AsInteger() == 1;
}

// The start is claimed before the setup program runs: a second start that
// comes meanwhile (or a script's own connection) finds the claim and
// answers nothing, as a start during a running merge does, instead of
// stopping and repeating the merge this one is about to begin.
void TpmMerging::StartMerging(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  {
    std::lock_guard<std::mutex> guard(FLock);
    // Test and claim share one lock, so of two starts arriving together only one gets through.
    if (FStatus != msIdle || FRunning || FStarting || FScriptCalls > 0) return;
    FStarting = true;
  }
  // The destructor withdraws the claim on every way out, including an exception from the setup
  // program. It takes FLock itself, so the lock must not be held when this scope ends.
  struct TClaim {
    TpmMerging* Module = nullptr;
    ~TClaim() {
      std::lock_guard<std::mutex> guard(Module->FLock);
      Module->FStarting = false;
    }
  } claim{this};
  // The old log is cleared only once the setup program has agreed, so a cancelled start leaves the
  // last merge's log readable. The client gets the state in either case.
  if (RunSetupProgram(session)) {
    {
      std::unique_lock<std::shared_mutex> log(FLogLock);
      FLog.clear();
    }
    WriteAudit(session, "Запущено слияние данных");
    AddLog("Пользователь " + merging::Quoted(session ? session->GetUserName() : AnsiString()) +
           " начал слияние данных");
    StartMergingThread();
  }
  WriteMergeInfo(request);
}

// The break is marked before the running helper hears of it: a helper that
// returns at once must find the run already ending, or the merging thread
// would go on to the next module or configuration.
void TpmMerging::StopMerging(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  {
    // The guard ends before the helper is asked, because AskRunningHelper locks FLock again. From
    // here SetRunStatus refuses new statuses for as long as FBreak stands.
    std::lock_guard<std::mutex> guard(FLock);
    FStatus = msIdle;
    FBreak = true;
  }
  AskRunningHelper(qrv::maMergeStop, nullptr);
  WriteAudit(session, "Прервано слияние данных");
  AddLog("Пользователь " + merging::Quoted(session ? session->GetUserName() : AnsiString()) +
         " прервал слияние данных");
  WriteMergeInfo(request);
}

void TpmMerging::GetMergeLog(qrv::IXMLRequest* request) {
  TComPtr<qrv::IXMLNodes> result = request->CreateResult();
  qrv::TXMLNodes* node = result->Get_Handle();
  // "Count" serves as the position to start from, so a client that passes the number of lines it
  // already has gets only the newer ones. WriteMergeInfo reports the current total as "Log".
  for (const AnsiString& line : LogLines(request->Get_IntPrm("Count"))) node->Add(line);
}

// Creates the session on first use and keeps it for later callers; without a project the answer is
// false. The optional "session" node of the parameters is handed to the creation, or null when
// there is none.
WordBool TpmMerging::GetSession(TComPtr<qrv::IClientSession>& session) {
  {
    std::lock_guard<std::mutex> guard(FLock);
    session = FSession;
  }
  if (session || !Project()) return session ? plat::WordTrue : plat::WordFalse;
  TComPtr<qrv::IXMLNodes> params;
  if (qrv::TXMLNodes* node = FParams->NodeByName("session")) params = qrv::NodeIntf<qrv::IXMLNodes>(node);
  // Runs without FLock because it calls into the project. Two callers can therefore both get here,
  // which the second look at FSession settles: the first one stored is kept and both return it.
  Project()->CreateSession(session, params.Get());
  std::lock_guard<std::mutex> guard(FLock);
  if (FSession) session = FSession;  // made meanwhile by another caller
  else FSession = session;
  return session ? plat::WordTrue : plat::WordFalse;
}

}  // namespace config
