// The session's side of the program editor: the commands the editor sends
// as "programs" requests, the debugger connection, and the run of a program
// under the debugger. The hooks a debugged run calls are in uDebugHooks.cpp.
#include "uRunnerContext.h"

#include "AnsiStrings.h"
#include "CfgRegistry.h"
#include "ProgramTokens.h"
#include "RegistryX.h"
#include "XMLRequest.h"
#include "XMLTree.h"
#include "mCommonSegment.h"
#include "mPrograms.h"
#include "uDebugger.h"
#include "uProcessors.h"
#include "uProgramArchives.h"
#include "uProgramStreams.h"

#include <algorithm>

namespace ablrunner {

namespace {

constexpr const char* HelpServerSetting = "HelpServer";
constexpr const char* DefaultHelpServer = "localhost";
constexpr const char* DefaultHelpPage = "modules.html";

// plat::Free is the deleter because the object comes from plat::Construct. It runs when the last
// holder lets go, which may be a thread other than the one that replaced the connection.
std::shared_ptr<TABLDebugger> MakeDebugger(const AnsiString& address) {
  return std::shared_ptr<TABLDebugger>(plat::Construct<TABLDebugger>(address),
                                       [](TABLDebugger* debugger) { plat::Free(debugger); });
}

// A decimal port 1..65535, else 0.
Integer EditorPort(const AnsiString& text) {
  // Five digits at most keep std::stoi in range: "99999" converts and is then refused by the upper
  // bound, "8080" gives 8080, and "0", "80a" and an empty text give 0.
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != AnsiString::npos) return 0;
  const Integer port = std::stoi(text);
  return port <= 65535 ? port : 0;
}

// The context evaluates watches or a hint while it lives.
class TWatchingGuard {
 public:
  // The destructor sets the flag to false rather than to its earlier value, so guards on one
  // context must not be nested: the inner one would end the outer one's watching too.
  explicit TWatchingGuard(TABLRunnerContext& context) : FContext(context) { FContext.SetWatching(true); }
  ~TWatchingGuard() { FContext.SetWatching(false); }
  TWatchingGuard(const TWatchingGuard&) = delete;
  TWatchingGuard& operator=(const TWatchingGuard&) = delete;

 private:
  TABLRunnerContext& FContext;
};

// Without a colon, find returns npos and substr keeps the whole text.
AnsiString HostOf(const AnsiString& address) { return address.substr(0, address.find(':')); }

// Every "#" of the configured version server becomes the help folder.
AnsiString HelpHost(AnsiString host, qrv::IClientSession* session) {
  // The search goes on 6 characters further, the length of "/help/", so the inserted text is not
  // scanned again: "srv#v2" becomes "srv/help/v2".
  for (size_t at = host.find('#'); at != AnsiString::npos; at = host.find('#', at + 6)) host.replace(at, 1, "/help/");
  if (!host.empty()) return host;
  return session ? session->GetServerSetting("Corvane", HelpServerSetting, DefaultHelpServer) : DefaultHelpServer;
}

}  // namespace

// ---- the connection

bool TABLRunnerContext::DebuggerActive() const {
  std::lock_guard<std::mutex> guard(FDebuggerLock);
  return FDebugger != nullptr;
}

// The caller gets its own reference, so the debugger it works with stays alive even if another
// thread replaces the connection meanwhile.
std::shared_ptr<TABLDebugger> TABLRunnerContext::Debugger() const {
  std::lock_guard<std::mutex> guard(FDebuggerLock);
  return FDebugger;
}

// Puts the new connection in place and returns the old one. The old one is handed out rather than
// dropped here because its destructor joins the sender thread, which must not happen under
// FDebuggerLock.
std::shared_ptr<TABLDebugger> TABLRunnerContext::SwapDebugger(std::shared_ptr<TABLDebugger> debugger) {
  // Taken before the swap, since afterwards the parameter holds the old connection.
  const bool active = debugger != nullptr;
  {
    std::lock_guard<std::mutex> guard(FDebuggerLock);
    FDebugger.swap(debugger);
  }
  FDebugMode.store(active);
  return debugger;
}

// Takes ownership of the raw pointer. The old connection returned by the swap is released at once,
// and null leaves the session without a debugger.
void TABLRunnerContext::SetDebugger(TABLDebugger* debugger) {
  SwapDebugger(debugger ? std::shared_ptr<TABLDebugger>(debugger, [](TABLDebugger* d) { plat::Free(d); }) : nullptr);
}

// Only the port is taken from the argument; the host is that of the session's client. A client at
// "host:51234" with port "9000" gives "host:9000". An unusable port, no session or an empty host
// gives an empty address.
AnsiString TABLRunnerContext::EditorAddress(const AnsiString& port) {
  const Integer number = EditorPort(port);
  qrv::IClientSession* session = Session();
  if (number == 0 || !session) return AnsiString();
  const AnsiString host = HostOf(session->GetClientAddress());
  return host.empty() ? AnsiString() : host + ":" + std::to_string(number);
}

// An empty address disconnects. Otherwise the new connection is put in place first and then told
// the caption and version data, each only if the session can supply its source.
void TABLRunnerContext::CreateDebugger(const AnsiString& address) {
  std::shared_ptr<TABLDebugger> created = address.empty() ? nullptr : MakeDebugger(address);
  // The old connection goes with its last holder (a stopped program may
  // hold it still); its sender is joined then.
  SwapDebugger(created).reset();
  if (!created) return;
  qrv::IClientSession* session = Session();
  TComPtr<qrv::IConfigurator> configurator = session ? session->GetConfigurator() : nullptr;
  if (configurator && FPrograms)
    created->ResetCaption(configurator->GetParamValue("Configuration", -1), FPrograms->DebugDir(), FPrograms->ASMDir());
  if (TProgramArchives* archives = Archives())
    created->SetVersionParams("Server=" + archives->Server() + ",CfgFile=" + archives->CfgFile() +
                              ",Version=" + std::to_string(archives->Version()));
}

// Does not return null. It uses the current connection, else asks the client for its editor port,
// and as a last resort installs a debugger without an address, which drops notices and fails
// questions without using the network.
std::shared_ptr<TABLDebugger> TABLRunnerContext::GetDebugger() {
  if (std::shared_ptr<TABLDebugger> current = Debugger()) return current;
  AnsiString address;
  const plat::TOwned<qrv::TXMLRequest> request(NewClientRequest("GetDebugger"));
  request->Set_Module("Client");
  if (const qrv::TXMLNodes* answer = HandleClientRequest(*request)) {
    const AnsiString text = answer->Content();
    const size_t colon = text.find(':');
    // The answer may be a bare port or "host:port". Whatever stands before the first colon is
    // ignored, because EditorAddress supplies the host.
    if (!text.empty()) address = EditorAddress(colon == AnsiString::npos ? text : text.substr(colon + 1));
  }
  if (!address.empty()) CreateDebugger(address);
  std::lock_guard<std::mutex> guard(FDebuggerLock);
  // Checked again under the lock: CreateDebugger, or another thread during the client request, may
  // have set a connection by now, and that one must be kept.
  if (!FDebugger) FDebugger = MakeDebugger(AnsiString());
  FDebugMode.store(true);
  return FDebugger;
}

// Switching on goes through GetDebugger, switching off through CreateDebugger with an empty
// address. The mode is finally set from whether a debugger exists, not from the requested value.
void TABLRunnerContext::SwitchDebugMode(bool value) {
  if (value != DebugMode()) {
    if (value) GetDebugger();
    else CreateDebugger(AnsiString());
  }
  FDebugMode.store(DebuggerActive());
}

// ---- programs in the editor

void TABLRunnerContext::OpenProgram(Integer& progID, const AnsiString& title, const AnsiString& initial, bool reload,
                                    bool userProg) {
  // progID goes in and out: when no text is found for it and a title is given, a new program
  // starts from the initial text and the caller's variable receives the generated key.
  const std::shared_ptr<TABLDebugger> debugger = GetDebugger();
  // An open program is only brought to the front, so the text in the editor is not overwritten. A
  // reload skips this and sends the text again.
  if (!reload && progID != 0 && debugger->ProgramIsOpen(progID)) return debugger->ShowProgram(progID);
  plat::TMemoryStream text;
  AnsiString shown = title;
  if (!FPrograms->GetProgramText(this, progID, &text, reload, shown)) {
    // Without a title there is nothing to create, so a failed lookup ends here and progID stays as
    // it was.
    if (title.empty()) return;
    WriteProgramLines(&text, SplitProgramText(initial));
    progID = FPrograms->GenerateProgramKey(userProg);
    shown = title;
  }
  if (progID != 0) debugger->OpenProgram(progID, shown, &text, reload);
}

// The editor holds the current text, so it is fetched from there and then stored. If the editor
// does not deliver it, the stored program stays untouched. ProgramSaved comes last, so an
// exception while storing keeps the editor from hearing of a save.
void TABLRunnerContext::SaveProgram(Integer progID) {
  const std::shared_ptr<TABLDebugger> debugger = GetDebugger();
  plat::TMemoryStream text;
  if (!debugger->SaveProgram(progID, &text)) return;
  const AnsiString title = debugger->GetProgramTitle(progID);
  FPrograms->PutProgramText(this, progID, &text, title);
  debugger->ProgramSaved(progID);
}

// ---- running under the debugger

void TABLRunnerContext::ClearRunToLine() {
  FRunToProgID.store(0);
  FRunToLineNo.store(0);
}

void TABLRunnerContext::ResetDebugStatus(Integer status) { GetDebugger()->ResetStatus(status); }

// Splits a step command in two: the trace steps switch on Tracing in the top processor and are
// stored as the plain dsStep or dsStepOver, which is what the hooks test. Other commands switch
// Tracing off, and values below dsIdle are stored as dsIdle.
void TABLRunnerContext::ApplyDebugStatus(Integer status) {
  TDebugProcessor* top = TopProcessor();
  const bool trace = status == dsTraceStep || status == dsTraceStepOver;
  if (top) top->Tracing.store(trace);
  if (status == dsTraceStep) FRunStatus.store(dsStep);
  else if (status == dsTraceStepOver) FRunStatus.store(dsStepOver);
  else FRunStatus.store(status < dsIdle ? dsIdle : status);
}

// Doubles as the "continue" command: while a processor is on top, only the status changes and
// nothing is saved, compiled or started. Otherwise the program is prepared and run to its end
// inside this call.
void TABLRunnerContext::RunDebugProgram(Integer progID, Integer status) {
  if (TopProcessor()) {
    ApplyDebugStatus(status);
    return ResetDebugStatus(FRunStatus.load());
  }
  const std::shared_ptr<TABLDebugger> debugger = GetDebugger();
  // Unsaved text in the editor is stored first, so that what runs matches what the user sees.
  if (debugger->IsProgramModified(progID)) SaveProgram(progID);
  if (!FPrograms->ProgramExists(progID)) return;
  // A temporary program's code lives in its processor, compiled with its
  // line flags; stored code compiled outside the debugger left none to
  // stop by, and no debug records of its own: records kept from a compile
  // before it would place the watched variables elsewhere. Code that has
  // no records at all runs as it is (its host may have compiled it with
  // names only it binds).
  const bool temporary = IsTemporaryProgID(progID);
  // Asked once before and once after compiling. The second answer tells whether the compile
  // succeeded, and a failure ends the command before a processor is made.
  const auto compiled = [&] {
    return temporary ? FPrograms->CanRunProgram(this, progID) : FPrograms->GetCompiled(progID);
  };
  if (!compiled() ||
      (!temporary && (FPrograms->GetGutters(progID).empty() || FPrograms->DebugRecordsStale(progID))))
    FPrograms->CompileSessionProgram(this, progID);
  if (!compiled()) return;
  // Needed although GetDebugger was called above: when a connection exists already, it returns
  // without touching the mode.
  FDebugMode.store(true);
  debugger->ScrollToLine(progID, -1);
  ResetDebugStatus(dsRun);
  const plat::TOwned<TDebugProcessor> processor(CreateProcessor(progID, false));
  if (!processor || !processor->InitProcess()) return;
  ApplyDebugStatus(status);
  // ApplyDebugStatus sets Tracing only on the top processor, so the one about to run gets it
  // directly as well.
  processor->Tracing.store(status == dsTraceStep || status == dsTraceStepOver);
  // Cleans up on a normal return and on an exception from ExecCode alike. It is declared after the
  // processor and so is destroyed before it, which keeps the Processor reference valid.
  struct TEnd {
    TABLRunnerContext& Self;
    TDebugProcessor& Processor;
    ~TEnd() {
      Processor.DoneProcess();
      Processor.ScrollToLine(-1);
      Self.FRunStatus.store(dsIdle);
      Self.ResetDebugStatus(dsIdle);
    }
  } end{*this, *processor};
  processor->ExecCode();
}

// Returns FStopLock still locked, with whether a program stands at a stop. As long as the caller
// keeps the result, a standing program cannot leave, because the end of TStanding in
// WaitDebugStatus needs the same lock.
TABLRunnerContext::TStopHold TABLRunnerContext::HoldStop() {
  std::unique_lock<std::mutex> lock(FStopLock);
  const bool standing = FStanding > 0;
  return TStopHold{std::move(lock), standing};
}

void TABLRunnerContext::WaitDebugStatus() {
  // The program counts as standing until the step arrives; it leaves only
  // once no hint holds the stop.
  struct TStanding {
    TABLRunnerContext& Self;
    explicit TStanding(TABLRunnerContext& self) : Self(self) {
      const std::lock_guard<std::mutex> guard(Self.FStopLock);
      ++Self.FStanding;
    }
    ~TStanding() {
      const std::lock_guard<std::mutex> guard(Self.FStopLock);
      --Self.FStanding;
    }
    TStanding(const TStanding&) = delete;
    TStanding& operator=(const TStanding&) = delete;
  };
  Integer status = 0;
  {
    // The inner block ends the standing before the answer is acted on, so a hint still reading the
    // stopped program is waited for before the program moves on.
    const TStanding standing(*this);
    status = GetDebugger()->WaitStatus();
  }
  if (status == dsPause) return PauseDebugProgram();
  if (status == dsReset) return ResetDebugProgram();
  ApplyDebugStatus(status);
}

// With processors in the chain this only raises their Stop flags. The editor hears of the idle
// state when the run ends, in the cleanup of RunDebugProgram. With an empty chain it is told right
// here.
void TABLRunnerContext::ResetDebugProgram() {
  {
    std::lock_guard<TChainLock> guard(FStatusLocks);
    if (ChainTop()) {
      std::vector<TDebugProcessor*> seen;
      for (TDebugProcessor* p = ChainTop(); p; p = p->ParentProcessor()) {
        // Ends the walk if the parent links lead back to a processor already marked, which would
        // otherwise loop forever with the lock held.
        if (std::find(seen.begin(), seen.end(), p) != seen.end()) break;
        seen.push_back(p);
        p->Stop.store(true);
      }
      return;
    }
  }
  // Sent after the lock is released, since this question waits for the editor's reply.
  ResetDebugStatus(dsIdle);
}

// The target must be stored before RunDebugProgram, which runs the program within the call. A
// progID of 0 clears the target and starts nothing. With a program already standing, the same call
// lets it continue to the target.
void TABLRunnerContext::SetStopLine(Integer progID, Integer lineNo) {
  FRunToProgID.store(progID);
  FRunToLineNo.store(progID != 0 ? lineNo : 0);
  if (progID != 0) RunDebugProgram(progID, dsRun);
}

// A breakpoint is kept in two places, the debug info of loaded code, which the line hook reads,
// and the program's gutters. Both are flipped here under the same condition, that the line has
// code.
void TABLRunnerContext::ToggleBreakPoint(Integer progID, Integer lineNo) {
  if (!FPrograms->ProgramExists(progID)) return;
  // The running code first: a program standing at a line sees the change
  // at its next line. A processor of the chain lives while the lock is
  // held; the shared code of a used program while its reference is.
  bool flipped = false;
  {
    std::lock_guard<TChainLock> guard(FStatusLocks);
    // Stops at the first match from the top. Flipping the same debug info twice would restore the
    // old state.
    for (TDebugProcessor* p = ChainTop(); p && !flipped; p = p->ParentProcessor())
      if (p->SelfCode() && p->SelfCode()->ID() == progID) {
        FlipBreakPoint(p->SelfCode()->DebugInfo(), lineNo);
        flipped = true;
      }
  }
  if (!flipped)
    if (const std::shared_ptr<TCommonSegment> used = FPrograms->GetUsedProgram(progID))
      FlipBreakPoint(used->DebugInfo(), lineNo);
  FPrograms->ChangeGutters(this, progID, [lineNo](std::vector<Integer>& flags) {
    // Refuses lines outside the table and lines without code. The sign is tested before the index
    // is used, and the XOR leaves the other bits of the line alone.
    if (lineNo < 0 || lineNo >= static_cast<Integer>(flags.size()) || !(flags[lineNo] & LineHasCode)) return false;
    flags[static_cast<size_t>(lineNo)] ^= LineBreakPoint;
    return true;
  });
}

// One stream goes both ways: it arrives with the editor's expressions, is handed to FPrograms for
// evaluation, and is sent back as the conclusions. Nothing is evaluated unless the editor says its
// watch is active.
void TABLRunnerContext::ResetWatches(Integer progID) {
  const std::shared_ptr<TABLDebugger> debugger = GetDebugger();
  if (!debugger->WatchActive()) return;
  FWatchProgID.store(progID);
  plat::TMemoryStream watches;
  debugger->GetWatchExpressions(progID, &watches);
  {
    TWatchingGuard watching(*this);
    FPrograms->ResetWatches(this, progID, &watches);
  }
  debugger->SetWatchConclusions(progID, &watches);
}

// The text at the cursor is evaluated as an expression. With the cursor on "Total" and a value of
// 12 the editor shows "Total = 12"; an empty result shows no hint.
void TABLRunnerContext::ShowLineHint(Integer progID) {
  const std::shared_ptr<TABLDebugger> debugger = GetDebugger();
  const AnsiString cursor = debugger->GetCursorText(progID);
  FWatchProgID.store(progID);
  AnsiString hint;
  {
    TWatchingGuard watching(*this);
    hint = FPrograms->GetProgramLineHint(this, progID, cursor);
  }
  if (!hint.empty()) debugger->ActivateLineHint(progID, cursor + " = " + hint);
}

// Uses Debugger rather than GetDebugger, so no connection is set up just to ask for a name. The
// name is tried as an identifier, then as a title, and last among the programs used by progID,
// which needs that program to be runnable.
void TABLRunnerContext::ProgramAtCursor(Integer progID) {
  const std::shared_ptr<TABLDebugger> debugger = Debugger();
  if (!debugger) return;
  const AnsiString name = debugger->NameInPosition(progID);
  Integer found = FPrograms->FindProgramByIdent(name);
  if (found == 0) found = FPrograms->FindProgramByTitle(name);
  if (found == 0 && FPrograms->CanRunProgram(this, progID)) found = FPrograms->FindUsedProgram(progID, name);
  if (found != 0) OpenProgram(found, AnsiString(), AnsiString(), false, false);
}

void TABLRunnerContext::ShowHelpPage(Integer progID) {
  AnsiString reference = FPrograms->GetHelpReference(this, progID);
  if (reference.empty()) reference = DefaultHelpPage;
  GetDebugger()->ShowHelp("http://" + HelpHost(VersionServer(), Session()) + "/ABL/html/" + reference);
}

// ---- the editor's commands

bool TABLRunnerContext::HandleDebuggerRequest(qrv::IXMLRequest* request) {
  // A negative index means the token is no debugger command, and false leaves the request to the
  // caller. A known token counts as handled even if the command then does nothing.
  const Integer command = qrv::ProgramDebuggerCommandIndex(request->Get_Token());
  if (command < 0) return false;
  RunDebuggerCommand(command, request);
  return true;
}

void TABLRunnerContext::RunDebuggerCommand(Integer command, qrv::IXMLRequest* request) {
  // For most commands wParam is the program's key and lParam a line number or a run status. The
  // key is not const because OpenProgram takes it by reference and may replace it.
  Integer key = request->Get_IntPrm("wParam");
  const Integer lParam = request->Get_IntPrm("lParam");
  switch (command) {
    case qrv::dcSelectProgram: {
      plat::TMemoryStream list;
      FPrograms->PackPrograms(this, &list);
      Integer chosen = GetDebugger()->SelectProgram(&list);
      if (chosen != 0) OpenProgram(chosen, AnsiString(), AnsiString(), false, false);
      return;
    }
    // Here wParam is the editor's port, not a program. Zero disconnects, and so does a port that
    // EditorAddress refuses, since both give an empty address.
    case qrv::dcConnectDebugger: return CreateDebugger(key != 0 ? EditorAddress(std::to_string(key)) : AnsiString());
    case qrv::dcSaveProgram: return SaveProgram(key);
    case qrv::dcCompileProgram: return FPrograms->CompileSessionProgram(this, key);
    case qrv::dcRunProgram: return RunDebugProgram(key, lParam);
    case qrv::dcPauseProgram: return PauseDebugProgram();
    case qrv::dcResetProgram: return ResetDebugProgram();
    case qrv::dcToggleBreakPoint: return ToggleBreakPoint(key, lParam);
    case qrv::dcSetStopLine: return SetStopLine(key, lParam);
    case qrv::dcQueryPropList: {
      const std::shared_ptr<TABLDebugger> debugger = GetDebugger();
      const AnsiString before = debugger->GetTextBefore(key), word = debugger->GetCurrentWord(key);
      qrv::TAnsiStrings list;
      FPrograms->GetProgramPropList(this, key, &list, before, word);
      if (list.Count() > 0) debugger->DropDownPropList(key, list.Text());
      return;
    }
    case qrv::dcQueryParamHint: {
      const std::shared_ptr<TABLDebugger> debugger = GetDebugger();
      const AnsiString before = debugger->GetTextBefore(key), word = debugger->GetCurrentWord(key);
      return debugger->ActivateParamHint(key, FPrograms->GetProgramParamHint(this, key, before, word));
    }
    case qrv::dcResetWatches: return ResetWatches(key);
    case qrv::dcCreateProgram: {
      bool userProg = false;
      const AnsiString title = GetDebugger()->EnterProgramTitle(userProg);
      // A starting key for OpenProgram, which replaces it with a generated one when it finds no
      // text under it.
      Integer created = -1;
      if (!title.empty()) OpenProgram(created, title, AnsiString(), false, userProg);
      return;
    }
    case qrv::dcQueryLineHint: return ShowLineHint(key);
    case qrv::dcOpenProgram: return OpenProgram(key, AnsiString(), AnsiString(), false, false);
    case qrv::dcTracingPos:
      if (TDebugProcessor* top = TopProcessor()) top->ShowDebugCPU();
      return;
    case qrv::dcRefreshProgram:
      // With an editor connected, the program is reloaded and its text sent there again; otherwise
      // only the program store refreshes its own copy.
      if (DebuggerActive()) return OpenProgram(key, AnsiString(), AnsiString(), true, false);
      return FPrograms->RefreshProgram(key);
    case qrv::dcCustomize: {
      qrv::TAnsiStrings info;
      if (FPrograms->GetProgramInfo(key, &info)) GetDebugger()->CustomizeProgram(key, info.Text());
      return;
    }
    case qrv::dcProgramAtCursor: return ProgramAtCursor(key);
    case qrv::dcStartSearch: return FPrograms->FindInPrograms(this);
    case qrv::dcStopSearch: return FStopSearch.store(true);
    case qrv::dcPlaceUpdates:
      // Without a connection there is nobody to ask for the path, so none is set up. An empty path
      // places nothing.
      if (const std::shared_ptr<TABLDebugger> debugger = Debugger()) {
        const AnsiString path = debugger->GetUpdatePath();
        if (!path.empty()) FPrograms->PlaceUpdates(path, key);
      }
      return;
    case qrv::dcGetABLTrsCode:
      // This command names its program in "ProgID" instead of wParam, and the code is written into
      // the request's result stream.
      FPrograms->GetABLTrsCode(this, request->Get_IntPrm("ProgID"), request->CreateResult()->Get_Handle()->Data());
      return;
    case qrv::dcGenerateHelp: return ShowHelpPage(key);
    default: return;
  }
}

}  // namespace ablrunner
