// TABLRunnerContext: what the script module keeps for one client session.
// Everything a program run for the session may touch besides the program
// storage is here: the chain of processors now running (so that a stop
// request reaches them), the temporary programs, the parameter sets and
// global values, the session's own copies of shared programs' globals,
// objects the client names by an identifier in later requests, the
// session's query manager of each connection, registry keys and the
// editor's debugger connection.
//
// Life. The module makes the context on the session's first need and the
// session lets go of it when it ends (Retire). A request thread the
// session just stopped may still run one of the session's programs then:
// retiring stops the running chain and the context goes when its last use
// ends, never under a running processor. Uses are counted: the session
// holds one until it retires, every run of a processor one (TDebugProcessor
// ExecCode) unless the processor was handed out by a holder (TRunProcessor)
// whose own use covers the run, and so does whoever reaches the context
// from outside a run (the module's requests, ExecABLProgram): TContextUse.
// The slot of the processor kept for the next run holds one while it holds
// a processor, and hands it to the run that takes the processor.
//
// Invariants:
// 1. FTopProcessor is the innermost running processor of the session and
//    each processor's ParentProcessor the one below it; every processor on
//    the chain is between its BeginProcess and EndProcess, hence alive.
// 2. The chain and the identifiers of running processors are changed and
//    walked only under FStatusLocks; only whether the chain is empty is
//    read without it. FRunStatus is not guarded by it: the debugger's
//    commands store it without the lock, so a pause stored between
//    BeginProcess's load and store can be lost.
// 3. Other threads (a stop request, another module) only set Stop flags;
//    the running thread itself ends its run and returns to its own code.
// 4. A processor's run counts one level of nested script work; past
//    MaxNesting ("ABLMaxNesting" of the server's settings) BeginProcess
//    raises before the chain changes.
// 5. FUses counts the uses above; the context is freed when it reaches 0,
//    which happens only after Retire.
//
// Threads: the session's request thread owns the rest (temporary
// processors, query managers, registry keys, the parameter tree outside
// GetParamNodes); FGlobals and the object registry have their own locks.
#pragma once
#include "BuiltinContext.h"
#include "MREWSync.h"
#include "MultiAccess.h"
#include "PrjObjects.h"
#include "SegStream.h"
#include "uIndicatorSteps.h"
#include "uProgramImages.h"
#include "Variant.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <thread>
#include <vector>

namespace qrv {
class TDataImage;
class TDataList;
class TStaticSet;
}  // namespace qrv

namespace ablrunner {

using plat::AnsiString;
using plat::Int64;
using plat::Integer;
using plat::NativeInt;
using plat::Pointer;
using plat::TComPtr;
using plat::TDateTime;
using plat::TVariant;

class TProgramStorage;
class TDebugProcessor;
class TTemporaryProcessor;
class TABLDebugger;
class TABLRunnerContext;
class TProgramArchives;
class TModalDialog;

// StopPrograms stops at most this many processors of a chain; a deeper
// chain is a runaway recursion and is logged.
constexpr Integer MaxStoppedPrograms = 65;
// The server setting ([Corvane]) that bounds nested runs of a session.
constexpr const char* MaxNestingSetting = "ABLMaxNesting";
// Registry numbers: system, configuration, per-user, the server's own.
constexpr Integer RegistryKeyCount = 4;
constexpr Integer ServerRegistryNo = 3;
// The server setting ([Corvane], "1" on) that sends browsers the progress
// report of smart clients.
constexpr const char* UseWebProgressSetting = "UseWebProgress";

// A request tree to the client for the script module's command token.
plat::TOwned<qrv::TXMLRequest> NewClientRequest(const char* token);

// Makes list the instruction listing a compilation fills: CodePos, LineNo,
// Cmnd and Info (memo), open. Nothing for nil.
void InitCodeListing(qrv::TDataList* list);

// One use of a context: while it lives the context is not freed.
class TContextUse {
 public:
  TContextUse() = default;
  explicit TContextUse(TABLRunnerContext* context);
  TContextUse(TContextUse&& other) noexcept : FContext(other.FContext) { other.FContext = nullptr; }
  TContextUse& operator=(TContextUse&& other) noexcept;
  TContextUse(const TContextUse&) = delete;
  TContextUse& operator=(const TContextUse&) = delete;
  ~TContextUse();

  TABLRunnerContext* Get() const { return FContext; }
  TABLRunnerContext* operator->() const { return FContext; }
  explicit operator bool() const { return FContext != nullptr; }

  // A holder of a use someone else took (the kept processor's slot hands
  // its use to the run that takes the processor), and the use handed on
  // without being let go.
  static TContextUse Adopt(TABLRunnerContext* context);
  TABLRunnerContext* Detach() { return std::exchange(FContext, nullptr); }

 private:
  TABLRunnerContext* FContext = nullptr;
};

// A processor of the session for one run (RunProcessor). When the holder
// ends, the processor goes back to its context, which keeps it for the
// session's next run when nothing of this run can reach it any more and
// frees it otherwise. The holder keeps the context in use meanwhile.
class TRunProcessor {
 public:
  TRunProcessor() = default;
  TRunProcessor(TABLRunnerContext* context, TDebugProcessor* processor);
  // The processor with a use of its context the caller hands over.
  TRunProcessor(TContextUse use, TDebugProcessor* processor);
  TRunProcessor(TRunProcessor&& other) noexcept;
  TRunProcessor& operator=(TRunProcessor&& other) noexcept;
  TRunProcessor(const TRunProcessor&) = delete;
  TRunProcessor& operator=(const TRunProcessor&) = delete;
  ~TRunProcessor();

  TDebugProcessor* Get() const { return FProcessor; }
  TDebugProcessor* operator->() const { return FProcessor; }
  TDebugProcessor& operator*() const { return *FProcessor; }

 private:
  // Gives the processor back (the context stays in use until later).
  void Release() noexcept;

  TContextUse FUse;
  TDebugProcessor* FProcessor = nullptr;
};

// The lock of a session's running chain and run status. Every run takes it
// twice, to go on the chain and to come off it, while other threads take it
// only to stop runs or to look at the chain: it is almost never contended.
// Taking it is one atomic exchange and letting go one plain store, where a
// mutex costs a library call and a locked instruction each way. A thread
// that finds it taken yields until it is free; what is done under it is a
// few stores or a short walk of the chain.
class TChainLock {
 public:
  void lock() noexcept {
    while (FHeld.exchange(true, std::memory_order_acquire))
      while (FHeld.load(std::memory_order_relaxed)) std::this_thread::yield();
  }
  void unlock() noexcept { FHeld.store(false, std::memory_order_release); }

 private:
  std::atomic<bool> FHeld{false};
};

class TABLRunnerContext : public qrv::abl::TBuiltinContext {
 public:
  // owner is the program storage or a component that owns one (the
  // module); anything else is an invalid cast.
  TABLRunnerContext(plat::TComponent* owner, qrv::IClientSession* session);
  ~TABLRunnerContext() override;
  // Contexts alive in the process.
  static Integer InstanceCount();

  // ---- life
  // The session lets go: the running chain is stopped, and the context is
  // freed now or when its last use ends.
  void Retire();
  bool Retired() const { return FRetired.load(); }
  Integer Uses() const { return FUses.load(); }

  // ---- running programs
  // Runs a stored program with the caller's values: a Variant array gives
  // the parameters in order, any other value the first one; the final
  // values of the parameters come back the same way, the program's result
  // is the answer. A program that cannot run leaves both unassigned and
  // untouched. Objects passed as parameters must be in lent (they are lent
  // to the run); any other number used as an object is a script error.
  // A run given an identifier can be stopped by it (StopProcess).
  TVariant ExecABLProgram(Integer progID, TVariant& params, const std::vector<plat::TObject*>& lent = {},
                          const AnsiString& identifier = AnsiString());
  // A processor of the session with the program's code (none for progID
  // 0 or less); the caller owns it (interfaced: its last reference).
  // Raises when the program has no current code to run.
  TDebugProcessor* CreateProcessor(Integer progID, bool interfaced);
  // A processor for one run of progID, loaded as CreateProcessor loads
  // one: the processor the session kept from an earlier run when it has
  // one free, else a new one. Raises as CreateProcessor does.
  TRunProcessor RunProcessor(Integer progID);
  // The processor kept for the next run, nil when none is.
  const TDebugProcessor* KeptProcessor() const {
    const TDebugProcessor* kept = FKeptProcessor.load();
    return kept == ClosedSlot() ? nullptr : kept;
  }
  // The temporary processor of a key 1..17, made on first use.
  TTemporaryProcessor* CheckTemporaryProcessor(Integer progID);
  TTemporaryProcessor* FindTemporaryProcessor(Integer progID);
  // A temporary key whose processor is not running: 17 down to 1; a script
  // error when all are running.
  Integer GetTempProgID();
  Integer FreeTempProgID() override { return GetTempProgID(); }
  const std::vector<plat::TOwned<TTemporaryProcessor>>& TempProcs() const { return FTempProcs; }

  // ---- processors scripts make and drive (the built-in library's view)
  qrv::abl::TProcessor* CreateScriptProcessor(Integer progID) override;
  // Keys 1..17 take the session's temporary program (compiled when
  // needed), other keys a stored program the session may run.
  bool LoadScriptProgram(qrv::abl::TProcessor& processor, Integer progID) override;
  Integer ScriptProgramID(qrv::abl::TProcessor& processor) override;
  AnsiString CompileScriptText(qrv::abl::TProcessor& processor, const AnsiString& text) override;
  bool CanRunScriptProgram(Integer progID) override;
  bool ExchangeScriptRunStatus(Integer expected, Integer value) override;
  bool CountsOwnRuns(const qrv::abl::TProcessor& processor) override;
  bool ProcessorRunning(const qrv::abl::TProcessor& processor) override;

  // ---- the running chain
  // Puts processor on top of the chain (one nested level more) and answers
  // the processor it covers; status receives the run status before.
  TDebugProcessor* BeginProcess(TDebugProcessor* processor, Integer& status);
  void EndProcess(TDebugProcessor* previous, Integer status, const AnsiString& identifier);
  TDebugProcessor* FindProcessor(Integer progID);
  TDebugProcessor* TopProcessor();
  Integer RunStatus();
  // From any thread: the processors from the top down to the one running
  // under identifier stop; those below it run on.
  void StopProcess(const AnsiString& identifier) override;
  // From any thread: the whole chain stops (its top MaxStoppedPrograms).
  void StopPrograms();
  // Whether processor is on the chain now.
  bool IsRunning(const TDebugProcessor* processor);
  // A processor freed while on the chain leaves it (the chain above it
  // ends there).
  void DropFromChain(TDebugProcessor* processor);

  // ---- session parameters
  qrv::TXMLNodes* GetParamNodes(const AnsiString& path) override;
  NativeInt GetGlobalParam(const AnsiString& ident) override;
  void SetGlobalParam(const AnsiString& ident, NativeInt value) override;
  qrv::TXMLNodes* SessionParams() override { return FParams.get(); }
  plat::TStream* GetSharedStream() override;
  void SaveState(qrv::IXMLNodes* nodes) override;

  // ---- globals of shared programs, per session
  Int64 GetProgIntData(Integer progID, Integer pos, Int64 defaultValue);
  double GetProgFltData(Integer progID, Integer pos, double defaultValue);
  Pointer GetProgPtrData(Integer progID, Integer pos, Pointer defaultValue);
  // A copy: the row may change once the lock is gone.
  AnsiString GetProgStrData(Integer progID, Integer pos, const AnsiString& defaultValue);
  void SetProgIntData(Integer progID, Integer pos, Int64 value);
  void SetProgFltData(Integer progID, Integer pos, double value);
  void SetProgPtrData(Integer progID, Integer pos, Pointer value);
  void SetProgStrData(Integer progID, Integer pos, const char* value);
  // The characters of the session's string, valid until it changes;
  // defaultValue when the session has none.
  const char* ProgStrChars(Integer progID, Integer pos, const char* defaultValue);
  // Objects shared programs make for the session, freed with it.
  void CheckAutoFreeObj(plat::TObject* obj, bool remove);

  // ---- objects under identifiers (not owned)
  void AppendObject(plat::TObject* obj, const AnsiString& ident);
  void RemoveObject(const AnsiString& ident);
  template <class T>
  bool CheckObject(const AnsiString& ident, T*& obj) {
    obj = dynamic_cast<T*>(FindIdentObject(ident));
    return obj != nullptr;
  }

  // ---- connections, registries, queries
  bool CheckQueryManager(Integer connectNo, qrv::TQueryManager*& queryManager) override;
  qrv::TQueryManager* DataQueryManager() override;
  Integer QueryManagerCount() const { return static_cast<Integer>(FQueryMans.size()); }
  bool BeginDataUpdates(Integer connectNo);
  bool EndDataUpdates(Integer connectNo, bool commit);
  plat::TObject* GetRegistryKey(Integer regNo, bool forCurrentUser) override;
  plat::TDataSet* Query() override { return FQuery.get(); }
  ablrunner::TNativeRunOptions NativeRunOptions() override;
  void SetQuery(plat::TDataSet* value) override;
  qrv::TDataImage* ProgImage();
  // The version of the storage's database (its Tag), 0 without a storage.
  Integer DataBaseVersion() override;

  // ---- the storage's side
  TProgramStorage* Programs() const { return FPrograms; }
  // The stored programs this session found runnable, with their images.
  TKnownImages& KnownImages() { return FKnownImages; }
  qrv::abl::TSegmentStream* GetFarCodeStream(Integer progID);
  TComPtr<qrv::IImplementator> FindImplementator(qrv::abl::TProcessor* processor, plat::Word moduleID) override;
  // The session user's account in the settings module, asked once.
  Integer UserAccount();
  // The display text of an account (user and computer), empty without one.
  AnsiString AccountName(Integer account);
  void BeginCompile();
  void EndCompile();
  bool CompilationError() const { return FCompilationError; }
  // Whether the innermost run of the session was told to stop.
  bool RunStopped();
  void SetCompilationError(bool value) { FCompilationError = value; }

  // ---- the client (requests of a running program, uRunnerClient.cpp)
  // Every request waits for the client at most the server's bound and
  // gives up once the run it serves is told to stop; a run already told
  // to stop asks nothing.
  qrv::TXMLNodes* HandleClientRequest(qrv::TXMLRequest& request) override;
  AnsiString ModuleRequest(const AnsiString& token, const AnsiString& params) override;
  void ExecCommonProgram(qrv::abl::TProcessor& caller, Integer progID, plat::Word paramCount) override;
  Integer FindProgramByTitle(const AnsiString& title) override;
  void ExecNamedProgram(qrv::abl::TProcessor& caller, Integer progID, plat::Word paramCount,
                        const AnsiString& identifier) override;
  // Through the script module that owns the program storage; none
  // without it.
  bool InstallUpdates(plat::TStream& package) override;
  // A progress dialog of this session (TThreadProcess).
  qrv::abl::TScriptProcess* CreateScriptProcess() override;
  void ExecNodeProgram(qrv::abl::TProcessor& caller, Integer progID, qrv::TXMLNodes& node) override;
  // A class text in braces stands for itself, any other text names a
  // section of the configuration (no section: a dialog without one).
  plat::TObject* CreateModalDialog(const AnsiString& sectionClass) override;
  // The session's progress indicator: the client hears of about every
  // sixteenth to 128th step only; a negative count counts down.
  void InitProgress(const AnsiString& title, Integer count, bool canStop) override;
  bool StepProgress() override;
  void DoneProgress() override;
  // The progress report of smart clients (and of browsers with
  // UseWebProgress); whether the user pressed the stop button.
  bool SendStatusProgress(const AnsiString& title, bool withStop);
  void OutPutText(const AnsiString& text) override;
  void ChangeProjectStatus(const AnsiString& text) override;
  // The dialog's section runs on the client with the dialog's parameters
  // and takes back the reply's; the reply's "Result", 0 without one.
  Integer ExecuteModalDialog(TModalDialog* dialog, const AnsiString& title, Integer buttons);
  Integer ExecuteModalDialog(qrv::abl::TScriptModalDialog& dialog, const AnsiString& title, Integer buttons) override;
  // The dialog machinery of the module behind the dialog members.
  void ExecParamEvent(qrv::abl::TProcessor& caller, qrv::TXMLNodes* item, const AnsiString& eventName) override;
  void SetParamDialogWaiting(qrv::TXMLNodes* dialog, bool waiting) override;
  void PrepareParamDialog(qrv::TXMLNodes* dialog, Integer mapID, Integer flags, Integer selector) override;
  // The user browses a script's table on the client and picks records; the
  // record the user stood on becomes current and the picks land in
  // paramSetID (a list dialog given one) or the table's "Selected" field.
  // The client's "Result"; 0 without an answer or for any other dataset.
  static constexpr Integer ListDialogType = 2;
  NativeInt ShowDataSet(plat::TDataSet* dataSet, const AnsiString& title, plat::TList* paramSetID,
                        Integer dialogType) override;
  // Kept for the built-ins that call them; a session has no process
  // dialog of its own to close or retitle.
  void CloseProcessDialog() {}
  void ChangeProgressText(const AnsiString& text) {}
  // Whether progress goes as the status report (smart client or the
  // server's UseWebProgress).
  bool StatusProgress();

  // ---- the debugger (uDebugCommands.cpp). Editor commands arrive on
  // other request threads of the session while a program stands at a line:
  // the run status, the run-to position, the watch state and the search
  // stop are atomics, the debugger itself is shared and replaced under a
  // lock, so a stopped program keeps the one it talks to.
  bool DebuggerActive() const;
  // The current debugger, nil when none (never connects).
  std::shared_ptr<TABLDebugger> Debugger() const;
  // The current debugger; without one the client is asked for the
  // editor's port, and without an answer a debugger without an address
  // stands in.
  std::shared_ptr<TABLDebugger> GetDebugger();
  // Takes debugger over (nil ends the connection).
  void SetDebugger(TABLDebugger* debugger);
  // A new debugger for address (empty: none); DebugMode follows.
  void CreateDebugger(const AnsiString& address);
  // The editor at the session's own client host on port, a decimal
  // 1..65535; anything else leaves no address.
  AnsiString EditorAddress(const AnsiString& port);
  bool DebugMode() const override { return FDebugMode.load(); }
  void SetDebugMode(bool value) { FDebugMode.store(value); }
  // The built-in's switch: asks for the editor or drops it.
  void SwitchDebugMode(bool value) override;
  bool Watching() const { return FWatching.load(); }
  void SetWatching(bool value) { FWatching.store(value); }
  Integer RunToProgID() const { return FRunToProgID.load(); }
  Integer RunToLineNo() const { return FRunToLineNo.load(); }
  void ClearRunToLine();
  Integer WatchProgID() const { return FWatchProgID.load(); }
  bool StopSearch() const { return FStopSearch.load(); }
  void SetStopSearch(bool value) { FStopSearch.store(value); }
  void SetRunStatus(Integer value) { FRunStatus.store(value); }

  // True when the request's token is one of the editor's debugger
  // commands, after running it.
  bool HandleDebuggerRequest(qrv::IXMLRequest* request);
  // Shows the program in the editor; a missing program with a title is
  // begun from initial under a new key (progID receives it).
  void OpenProgram(Integer& progID, const AnsiString& title, const AnsiString& initial, bool reload, bool userProg);
  void SaveProgram(Integer progID);
  void ResetWatches(Integer progID);
  void RunDebugProgram(Integer progID, Integer status);
  // Blocks on the editor's next step and applies it.
  void WaitDebugStatus();
  // Taken by a hint that reads the objects of a program stopped under the
  // debugger: the program's next step waits until the hold is let go, so
  // nothing the hint reads is changed or freed under it. Standing: some
  // program of the session stood waiting for its step when the hold began.
  struct TStopHold {
    std::unique_lock<std::mutex> Lock;
    bool Standing = false;
  };
  TStopHold HoldStop();
  void PauseDebugProgram() { FRunStatus.store(2); }
  void ResetDebugProgram();
  void ResetDebugStatus(Integer status);
  void ToggleBreakPoint(Integer progID, Integer lineNo);
  void SetStopLine(Integer progID, Integer lineNo);
  // A change of a program while this session debugs: sent to the editor
  // once the storage's lock is gone (FlushDebuggerNotices), because the
  // user's name comes from another module.
  void PostDebuggerNotice(Integer progID, TDateTime updateTime, const AnsiString& title, Integer updateUser);
  void FlushDebuggerNotices();

  // ---- the version archive (uRunnerArchives.cpp): made on first use when
  // the configuration names an archive server, nil when it names none.
  TProgramArchives* Archives();
  // The version server the configuration names (empty: none); the help
  // pages are served beside it.
  AnsiString VersionServer();
  // Stands in another client (nil: none, and none is looked for again).
  void SetArchives(std::shared_ptr<TProgramArchives> archives);

  Integer MaxNesting() override { return FMaxNesting; }
  // The server's text bound of the session's runs, read once with the
  // context; 0 when the server sets none.
  Int64 MaxTextSize() const { return FMaxTextSize; }

 private:
  friend class TContextUse;
  friend class TRunProcessor;
  void AcquireUse();
  void ReleaseUse();
  // Keeps processor for the session's next run when it can serve one
  // (TDebugProcessor::ServesAnotherRun) and the session neither debugs nor
  // has let go; frees it otherwise. At most one processor is kept: a
  // second one given back replaces it. Takes over one use of the context
  // from the caller: the kept processor's slot holds it, so that the run
  // that takes the processor has its use in the same step (one locked
  // instruction each way instead of two).
  void GiveBack(TDebugProcessor* processor);
  // Frees the kept processor, if any, with its use, and closes the slot:
  // no processor is kept after it.
  void DropKeptProcessor();
  // What the slot of the kept processor holds once it is closed; never a
  // processor's address.
  static TDebugProcessor* ClosedSlot() { return reinterpret_cast<TDebugProcessor*>(alignof(std::max_align_t)); }
  plat::TObject* FindIdentObject(const AnsiString& ident);
  // The row of FGlobals for the key; nil when none (the caller locks).
  void* FindGlobal(Integer progID, Integer pos);
  void* CheckGlobal(Integer progID, Integer pos);
  void ReadMaxNesting();
  void ReadMaxTextSize();
  void RestoreGlobals();
  // Puts the program's current code into processor, compiling a stale one;
  // false when the program cannot be run (the processor as it was), raises
  // when its code changed again under every load. A hold given is looked
  // at first and keeps what was copied.
  bool LoadRunnableCode(TDebugProcessor& processor, Integer progID, TImageHold* hold);
  // The same, raising the compilation's failure, or that there is no code.
  void LoadCurrentCode(TDebugProcessor& processor, Integer progID, TImageHold* hold = nullptr);
  // The chain's top; FStatusLocks held.
  TDebugProcessor* ChainTop() const { return FTopProcessor.load(std::memory_order_relaxed); }
  // Makes processor cover the chain's top and take its run status.
  void PlaceUnderTop(TDebugProcessor& processor);
  // Puts processor under the chain's top and loads progID's code (none
  // for 0 or less).
  void PrepareProcessor(TDebugProcessor& processor, Integer progID, TImageHold* hold = nullptr);
  void PassParamsIn(TDebugProcessor& processor, const TVariant& params);
  void TakeParamsOut(TDebugProcessor& processor, TVariant& params);

  void SendProgressRequest(const char* token, bool withCounts, const AnsiString& title);
  // Puts debugger in place under the lock (DebugMode follows) and hands
  // back the one it replaces, to be let go outside the lock.
  std::shared_ptr<TABLDebugger> SwapDebugger(std::shared_ptr<TABLDebugger> debugger);

  struct TRegKeys {
    plat::TGUID IID{};
    plat::TOwned<plat::TObject> AllUsers;
    plat::TOwned<plat::TObject> CurrentUser;
  };
  struct TDebuggerNotice {
    Integer ProgID = 0;
    TDateTime UpdateTime = 0;
    AnsiString Title;
    Integer UpdateUser = 0;
  };

  void ApplyDebugStatus(Integer status);
  void ProgramAtCursor(Integer progID);
  void ShowHelpPage(Integer progID);
  void ShowLineHint(Integer progID);
  // Runs a command of the editor by its number among the debugger's.
  void RunDebuggerCommand(Integer command, qrv::IXMLRequest* request);

  mutable std::mutex FDebuggerLock;
  std::shared_ptr<TABLDebugger> FDebugger;
  // Changed under FStatusLocks; read without it only to see that the
  // chain is empty.
  std::atomic<TDebugProcessor*> FTopProcessor{nullptr};
  std::atomic<Integer> FRunStatus{0};
  TProgramStorage* FPrograms = nullptr;
  TKnownImages FKnownImages;
  std::atomic<bool> FDebugMode{false};
  std::atomic<Integer> FRunToProgID{0};
  std::atomic<Integer> FRunToLineNo{0};
  std::atomic<Integer> FWatchProgID{0};
  std::atomic<bool> FStopSearch{false};
  std::atomic<bool> FWatching{false};
  // Programs waiting for the editor's step (under FStopLock).
  std::mutex FStopLock;
  Integer FStanding = 0;
  std::array<TRegKeys, RegistryKeyCount> FRegKeys{};
  // The progress indicator of the session's runs; a negative count counts
  // down.
  TIndicatorInfo FStep;
  bool FStepNegative = false;
  bool FUseWebProgress = false;
  plat::TOwned<qrv::TXMLNodes> FParams;
  bool FCompilationError = false;
  Integer FCompileLock = 0;
  plat::TOwned<plat::TDataSet> FQuery;
  std::vector<plat::TOwned<qrv::TQueryManager>> FQueryMans;
  std::vector<plat::TOwned<TTemporaryProcessor>> FTempProcs;
  std::vector<plat::TOwned<plat::TObject>> FFreeObjs;
  // Shared segments of used programs the session's run calls into: kept
  // alive until the outermost run ends (under FStatusLocks).
  std::vector<std::shared_ptr<qrv::abl::TSegmentStream>> FHeldSegments;
  plat::TOwned<qrv::TAnsiStrings> FNamedObjects;  // sorted, not owning
  plat::TMREWSync FNamedObjectsLock;
  plat::TOwned<qrv::TMultiAccessRelation> FGlobals;
  plat::TOwned<qrv::TDataImage> FProgImage;
  TChainLock FStatusLocks;
  Integer FMaxNesting = DefaultMaxNesting;
  Int64 FMaxTextSize = 0;
  std::mutex FAccountLock;
  bool FAccountKnown = false;
  Integer FAccount = 0;
  std::map<Integer, AnsiString> FAccountNames;
  std::mutex FNoticesLock;
  std::vector<TDebuggerNotice> FNotices;
  std::mutex FArchivesLock;
  bool FArchivesChecked = false;
  std::shared_ptr<TProgramArchives> FArchives;
  // Taken whole by the run that uses it: a run on another thread of the
  // session finds none and makes its own. While it holds a processor it
  // holds a use of the context (counted in FUses), which goes with it.
  // Retire closes it (ClosedSlot) for good.
  std::atomic<TDebugProcessor*> FKeptProcessor{nullptr};
  std::atomic<Integer> FUses{1};  // the session's
  std::atomic<bool> FRetired{false};
};

}  // namespace ablrunner
