// TBuiltinContext: what the built-in procedures and objects of ABL need of
// the session a program runs for and of the program storage behind it. The
// script module's execution context implements it for a client session; the
// test host implements it in memory. A processor that runs script code for
// a session carries the context as its ContextObject (Bind), shares the
// session's registry of live objects and sends its external calls to the
// dispatchers of the library (BuiltinDispatch.h).
//
// Invariants:
// 1. ContextObject of a bound processor is this object's TBuiltinContext
//    address, so the dispatchers find it without a cast through a class
//    they do not know.
// 2. One registry of live objects per context, made with it; every bound
//    processor uses it, so an object stays usable in any processor of the
//    session and leaves the registry when its owner frees it.
// 3. A bound processor runs under the context's formats (Formats), so
//    sessions on different threads convert dates and numbers each in its
//    own way.
// 4. Nested script work (a program that runs a program, a built-in calling
//    back into script code, a call into another module) is counted; past
//    MaxNesting it is a script error, never a native stack overflow.
//
// Threads: the session runs one request at a time, so everything here but
// the stop identity belongs to the thread running it.
#pragma once
#include "ABLObjectRegistry.h"
#include "ClientContext.h"
#include "FormatText.h"
#include "ParamsLock.h"
#include "ScriptNames.h"
#include "TempProgramIDs.h"
#include "uNativePrograms.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace plat {
class TDataSet;
class TList;
}

namespace qrv {
class TQueryManager;
class TXMLNodes;
class TXMLRequest;
}  // namespace qrv

namespace qrv::abl {

class TProcessor;
class TScriptModalDialog;
class TScriptProcess;

class TBuiltinContext : public TClientContext {
 public:
  // How deep script work may nest when the host gives no other bound.
  static constexpr Integer DefaultMaxNesting = 64;

  TBuiltinContext(plat::TComponent* owner, IClientSession* session);
  ~TBuiltinContext() override;

  // The context of a processor bound to one; nil for any other processor.
  static TBuiltinContext* Of(const TProcessor& processor);
  // Makes the processor work for this context: its ContextObject, the
  // session's registry of live objects and the library's dispatchers.
  void Bind(TProcessor& processor);
  const std::shared_ptr<TABLObjectRegistry>& ObjectRegistry() const { return FObjects; }

  // ---- the program storage
  // The script side of the module with that identifier, or nil when the
  // configuration has no such module.
  virtual TComPtr<IImplementator> FindImplementator(TProcessor* processor, Word moduleID) = 0;

  // Runs the stored program progID as a function the caller calls with
  // paramCount arguments; its result becomes the caller's. A host without
  // stored programs leaves the caller's result empty.
  virtual void ExecCommonProgram(TProcessor& caller, Integer progID, Word paramCount);
  // The stored program titled title; 0 when there is none or the host
  // keeps no stored programs.
  virtual Integer FindProgramByTitle(const AnsiString& title) { return 0; }
  // The same for a run named identifier, which a stop request may name
  // (StopProcess); a host without named runs runs it unnamed.
  virtual void ExecNamedProgram(TProcessor& caller, Integer progID, Word paramCount, const AnsiString& identifier) {
    ExecCommonProgram(caller, progID, paramCount);
  }
  // Runs the stored program progID with node as its only argument: the
  // program a tree names to fill each child it makes on first mention. A
  // host without stored programs runs nothing.
  virtual void ExecNodeProgram(TProcessor& caller, Integer progID, TXMLNodes& node) {}
  // A modal dialog of a project section for the script: sectionClass is
  // a class text in braces or the name of a section of the configuration.
  // Nil where the host makes no dialogs; the caller owns what comes.
  virtual plat::TObject* CreateModalDialog(const AnsiString& sectionClass) { return nullptr; }

  // ---- processors of scripts
  // A processor of the session bound to this context, with the code of
  // progID when that program loads (0: empty); the caller owns it.
  virtual TProcessor* CreateScriptProcessor(Integer progID);
  // Puts the program progID into processor; false (nothing changed) when
  // it may not run here or does not load. A host without programs loads
  // none.
  virtual bool LoadScriptProgram(TProcessor& processor, Integer progID) { return false; }
  // The program processor was made or loaded for; 0 for none.
  virtual Integer ScriptProgramID(TProcessor& processor);
  // Compiles text into processor's code: empty on success, else the
  // compiler's message with the old code kept. A host without a compiler
  // answers its refusal.
  virtual AnsiString CompileScriptText(TProcessor& processor, const AnsiString& text);
  // The highest of the session's temporary program numbers whose processor
  // is not running; where nothing runs them, the last of them.
  virtual Integer FreeTempProgID() { return LastTemporaryProgID; }
  // Whether far code of progID may be entered from a script of this
  // session.
  virtual bool CanRunScriptProgram(Integer progID) { return true; }
  // Whether scripts of this session may send requests to web hosts; asked
  // before any name is resolved.
  virtual bool WebRequestsAllowed() { return true; }
  // The run status of the session's programs: idle, running, and above
  // those the debugger's own. Sets value when the status is expected and
  // answers whether it did, in one step, so a debugger command that comes
  // between is never overwritten. A host without a debugger keeps it here.
  static constexpr Integer ScriptIdle = 0;
  static constexpr Integer ScriptRunning = 1;
  virtual bool ExchangeScriptRunStatus(Integer expected, Integer value);
  // Whether the host counts a nesting level itself when processor's code
  // runs (its run goes on the host's chain).
  virtual bool CountsOwnRuns(const TProcessor& processor) { return false; }
  // The refusal of a host that compiles nothing.
  static constexpr const char* NoCompilerText = "Компиляция программ здесь недоступна";
  // Whether processor runs now: it is on the host's chain of runs, or a
  // built-in runs its code (TRunningMark).
  virtual bool ProcessorRunning(const TProcessor& processor);
  // Notes processor as running for as long as the mark lives.
  class TRunningMark {
   public:
    TRunningMark(TBuiltinContext* context, const TProcessor& processor);
    ~TRunningMark();
    TRunningMark(const TRunningMark&) = delete;
    TRunningMark& operator=(const TRunningMark&) = delete;

   private:
    TBuiltinContext* FContext = nullptr;
    const TProcessor* FProcessor = nullptr;
  };

  // Installs the update tree saved raw in package, as the client's update
  // request does; false when it is refused or the host installs none.
  virtual bool InstallUpdates(plat::TStream& package) { return false; }

  // ---- progress dialogs
  // A new progress dialog of the session for a script, owned by the
  // caller; nil where the host shows none.
  virtual TScriptProcess* CreateScriptProcess() { return nullptr; }
  // The dialog the running program reports to; nil when none is.
  TScriptProcess* ThreadProcess() const { return FThreadProcess; }
  void SetThreadProcess(TScriptProcess* value) { FThreadProcess = value; }
  // From any thread: the runs from the top down to the one named
  // identifier stop; nothing for a name no run has.
  virtual void StopProcess(const AnsiString& identifier) {}

  // ---- parameter dialogs
  // Taken by GetParamNodes and by every dialog member while it works on a
  // dialog tree: the module's dialog requests read the same trees on other
  // threads. Recursive, since a member may run a dialog event that calls
  // members again on the same thread.
  TParamsLock& ParamsLock() { return FParamsLock; }
  // Runs the item's event eventName: a routine of the waiting script, else
  // of the caller's script, or a stored program. A host without the dialog
  // machinery runs nothing.
  virtual void ExecParamEvent(TProcessor& caller, TXMLNodes* item, const AnsiString& eventName) {}
  // Marks the dialog as shown by a script that waits in it, or unmarks it:
  // only while marked may another request run a routine of that script.
  virtual void SetParamDialogWaiting(TXMLNodes* dialog, bool waiting) {}
  // Fills the dialog from a stored parameter set; nothing where the host
  // has no parameter sets.
  virtual void PrepareParamDialog(TXMLNodes* dialog, Integer mapID, Integer flags, Integer selector) {}
  // The modal dialog of a project section shown on the client: the
  // client's answer, 0 where the host shows none.
  virtual Integer ExecuteModalDialog(TScriptModalDialog& dialog, const AnsiString& title, Integer buttons) {
    return 0;
  }

  // ---- the client
  // Sends request to the session's client and waits for the answer: the
  // request's "Result" node, nil without an answer.
  virtual TXMLNodes* HandleClientRequest(TXMLRequest& request) = 0;
  // A request of the script module itself (module "programs") with the
  // parameters as comma text: the answer's "Result" value, empty without.
  virtual AnsiString ModuleRequest(const AnsiString& token, const AnsiString& params) = 0;
  // The progress indicator, the output window and the status line of the
  // client. StepProgress answers whether the user asked to stop.
  virtual void InitProgress(const AnsiString& title, Integer count, bool canStop) = 0;
  virtual bool StepProgress() = 0;
  virtual void DoneProgress() = 0;
  virtual void OutPutText(const AnsiString& text) = 0;
  virtual void ChangeProjectStatus(const AnsiString& text) = 0;
  // A script's table in the client's grid dialog of a kind; a list dialog
  // given paramSetID takes the chosen record numbers back into it. The
  // client's answer, 0 without one or where the host shows no tables.
  virtual NativeInt ShowDataSet(plat::TDataSet* dataSet, const AnsiString& title, plat::TList* paramSetID,
                                Integer dialogType) {
    return 0;
  }
  // Files name the client's machine only for a desktop client and a place
  // other than 0 (the server).
  bool IsClientFileLocation(Integer flag);

  // ---- the session's state
  // The parameter node of a path ("Default" for an empty one), made on
  // first use.
  virtual TXMLNodes* GetParamNodes(const AnsiString& path) = 0;
  virtual NativeInt GetGlobalParam(const AnsiString& ident) = 0;
  virtual void SetGlobalParam(const AnsiString& ident, NativeInt value) = 0;
  // The session's parameter tree and the stream shared by its programs.
  virtual TXMLNodes* SessionParams() = 0;
  virtual plat::TStream* GetSharedStream() = 0;
  // A registry key by registry number (0 to 3) for all users or for the
  // current one; nil when there is none.
  virtual plat::TObject* GetRegistryKey(Integer regNo, bool forCurrentUser) = 0;
  // The query manager of a connection; false when there is none.
  virtual bool CheckQueryManager(Integer connectNo, TQueryManager*& queryManager) = 0;
  // The query manager the script's own queries run through (the data
  // database of the program storage); nil when there is none. A host
  // without a storage uses connection 0.
  virtual TQueryManager* DataQueryManager();
  // The session's current query; setting one frees the one before.
  virtual plat::TDataSet* Query() = 0;
  virtual void SetQuery(plat::TDataSet* value) = 0;
  // The session's own current folder for relative server file names
  // (BuiltinPaths.h); empty until a script sets one.
  const AnsiString& CurrentDir() const { return FCurrentDir; }
  void SetCurrentDir(const AnsiString& value) { FCurrentDir = value; }
  // The session's own date, time and number formats: every bound processor
  // runs under them, and the script's format procedures change only these.
  plat::TFormatContext& Formats() { return FFormats; }
  bool OutPutDisabled() const { return FOutPutDisabled; }
  void SetOutPutDisabled(bool value) { FOutPutDisabled = value; }
  // The identifier the last stop request named.
  AnsiString StopIdent() const;
  void SetStopIdent(const AnsiString& value);
  // How many times runs were asked from outside to stop: a script that
  // stops itself for a while tells by it whether to take the stop back.
  Integer StopRequests() const { return FStopRequests.load(); }
  void NoteStopRequest() { ++FStopRequests; }

  // ---- switches of the session that scripts read and set
  // Whether the session's programs run under the editor's debugger; a host
  // without a debugger never does.
  virtual bool DebugMode() const { return false; }
  // Connects the editor's debugger (asking the client where it is) or
  // drops it; DebugMode tells what came of it.
  virtual void SwitchDebugMode(bool value) {}
  // Runs of the session write begin and end records to its log. Both
  // switches are set by scripts of any thread while requests read them.
  bool Monitoring() const { return FMonitoring; }
  void SetMonitoring(bool value) { FMonitoring = value; }
  // Only kept for scripts to read back: no query log follows it yet (the
  // connection's monitor can be switched on, never off again).
  bool SQLMonitor() const { return FSQLMonitor; }
  void SetSQLMonitor(bool value) { FSQLMonitor = value; }
  // The version number the configuration's database carries; 0 where the
  // host keeps no program storage.
  virtual Integer DataBaseVersion() { return 0; }

  // ---- programs of the server
  // Whether scripts may start programs on the server and how long a wait
  // for one may last; the caller adds the stop flag of its processor. A
  // host without settings allows them without a bound.
  virtual ablrunner::TNativeRunOptions NativeRunOptions() { return {}; }

  // ---- nesting
  virtual Integer MaxNesting() { return DefaultMaxNesting; }
  Integer Nesting() const { return FNesting; }
  // One level of nested script work for as long as it lives; past
  // MaxNesting the script error instead.
  class TNestedLevel {
   public:
    explicit TNestedLevel(TBuiltinContext* context);
    ~TNestedLevel();
    TNestedLevel(const TNestedLevel&) = delete;
    TNestedLevel& operator=(const TNestedLevel&) = delete;

   private:
    TBuiltinContext* FContext = nullptr;
  };

 protected:
  // One level of nested work more (the script error past MaxNesting, the
  // count unchanged) and one less; TNestedLevel pairs them for a scope, a
  // host whose levels open and close in two calls pairs them itself.
  void EnterNested();
  void LeaveNested();

 private:
  std::shared_ptr<TABLObjectRegistry> FObjects = std::make_shared<TABLObjectRegistry>();
  plat::TFormatContext FFormats;
  bool FOutPutDisabled = false;
  std::atomic<bool> FMonitoring{false};
  std::atomic<bool> FSQLMonitor{false};
  AnsiString FCurrentDir;
  TScriptProcess* FThreadProcess = nullptr;
  Integer FNesting = 0;
  mutable std::mutex FStopLock;
  TParamsLock FParamsLock;
  AnsiString FStopIdent;
  std::atomic<Integer> FScriptRunStatus{ScriptIdle};
  std::vector<const TProcessor*> FRunningProcessors;
  std::atomic<Integer> FStopRequests{0};
};

// The session parameter tree as every context keeps it: the node of a
// parameter-set path ("Default" for an empty one) is made on first use and
// carries its path as its value "Path"; global values are the numbers
// attached to the entries of the child "Global", where 0 is never kept.
TXMLNodes* SessionParamNodes(TXMLNodes& params, const AnsiString& path);
NativeInt SessionGlobalParam(TXMLNodes& params, const AnsiString& ident);
void SetSessionGlobalParam(TXMLNodes& params, const AnsiString& ident, NativeInt value);

// Runs the script procedure at address of the processor's current code with
// the paramCount arguments pushed for it, counted as nested work. Images
// keep no table of procedure entries: ExecProc runs nothing outside the
// code, and the machine's own checks end a wrong turn inside it in a script
// error. Addresses of 32 or less name no procedure: false, nothing runs.
bool CallScriptProc(TProcessor& processor, Integer address, Integer paramCount);
// Below this no procedure starts: the image's header and first cells.
constexpr Integer LowestProcAddress = 32;
// The same for a procedure of the far code codeID (0: the processor's
// current code): the segment is entered as a far call enters it, the
// caller's code comes back however the call ends; far code of a program
// the context may not run is a script error.
bool CallScriptProc(TProcessor& processor, Integer codeID, Integer address, Integer paramCount);

}  // namespace qrv::abl
