#include "BuiltinProcesses.h"

#include "BuiltinDispatch.h"
#include "BuiltinProcessors.h"
#include "Collation.h"

#include <algorithm>
#include <exception>

namespace qrv::abl {

namespace {

enum TProcessesGlobal : Integer { gpsCreateProcess = 1118, gpsCurrentProcess = 1147 };
enum TProcessMember : Integer {
  psmAddState = 1381,
  psmInitIndicator = 1382,
  psmDoneIndicator = 1383,
  psmStepIndicator = 1384,
  psmClearState = 1385,
  psmExecute = 1386,
  psmProgram = 1387,
  psmOptions = 1388,
  psmFree = 1389,
  psmTitle = 1390,
  psmLabel = 1391,
  psmGotoState = 1392,
  psmStatus = 1393,
  psmStop = 1394,
};

constexpr Integer StatusFailed = 1;
constexpr Integer StatusStopped = 2;

// The process is the session's current one for as long as this lives, and
// is marked busy so that the program it runs cannot free it; once shown,
// its dialog is hidden again however the run ends. A run nested in another
// run of the same process (its program running it again) neither shows nor
// hides the dialog: the user sees one dialog, open until the outermost run
// ends, and its stop identity stays the one the client was given.
class TCurrentProcess {
 public:
  TCurrentProcess(TBuiltinCall& call, TScriptProcess& process)
      : FContext(*call.Context), FObjects(call.Processor.Objects()), FProcess(process),
        FPrevious(FContext.ThreadProcess()), FOutermost(process.RunDepth() == 0) {
    FObjects.MarkBusy(&FProcess);
    FProcess.EnterRun();
    FContext.SetThreadProcess(&FProcess);
  }
  ~TCurrentProcess() {
    if (FShown) HideQuietly();
    FContext.SetThreadProcess(FPrevious);
    FProcess.LeaveRun();
    FObjects.UnmarkBusy(&FProcess);
  }
  TCurrentProcess(const TCurrentProcess&) = delete;
  TCurrentProcess& operator=(const TCurrentProcess&) = delete;

  bool Outermost() const { return FOutermost; }
  void Show() {
    FProcess.ShowDialog();
    FShown = true;
  }

 private:
  // The run's own end, or its error, matters more than a lost hide.
  void HideQuietly() noexcept {
    try {
      FProcess.HideDialog();
    } catch (const std::exception&) {
    }
  }

  TBuiltinContext& FContext;
  TABLObjectRegistry& FObjects;
  TScriptProcess& FProcess;
  TScriptProcess* FPrevious = nullptr;
  bool FOutermost = true;
  bool FShown = false;
};

bool StoppedRun(const TBuiltinCall& call, TScriptProcess& process) {
  const AnsiString path = process.Path();
  return !path.empty() && plat::AnsiSameText(call.Context->StopIdent(), path);
}

// The call's arguments become the program's, its result the call's; a run
// that fails marks the process failed and the error goes on to the caller.
void ExecProcess(TBuiltinCall& call, TScriptProcess& process) {
  if (!call.Context) return call.Processor.ClearResult();
  TCurrentProcess current(call, process);
  // A nested run is part of the outer one: the outer run's stop still
  // counts, and the status is the outer run's to give. It registers no
  // name of its own, since ending it would drop the outer run's name and
  // with it every later stop; stopping the outer run stops it too.
  if (!current.Outermost())
    return call.Context->ExecNamedProgram(call.Processor, process.ProgID(), call.ParamCount, AnsiString());
  // Only this process's own earlier stop is forgotten: a stop of another
  // dialog's run, or one asked for while this one starts, still counts.
  if (StoppedRun(call, process)) call.Context->SetStopIdent(AnsiString());
  current.Show();
  process.SetStatus(0);
  try {
    call.Context->ExecNamedProgram(call.Processor, process.ProgID(), call.ParamCount, process.Path());
  } catch (...) {
    process.SetStatus(StatusFailed);
    throw;
  }
  // The stop is kept with the process, so a later run that names another
  // dialog does not turn it back into a success.
  if (StoppedRun(call, process)) process.SetStatus(StatusStopped);
}

// The script lets go of its hold: a process it made is freed, one another
// owner keeps (the current one of a module's run) only leaves the variable.
void FreeProcess(TBuiltinCall& call, TScriptProcess& process) {
  if (call.Live.Tenure != otLent) call.Processor.FreeObject(&process);
  call.Processor.CheckObj(nullptr);
}

void ReturnCurrent(TBuiltinCall& call) {
  TScriptProcess* current = call.Context ? call.Context->ThreadProcess() : nullptr;
  if (!current) return call.Processor.ClearResult();
  ReturnKept(call, current);
}

// Members that run a program, free the object or send the client a request.
bool Acts(Integer index) {
  switch (index) {
    case psmExecute:
    case psmFree:
    case psmStop:
    case psmAddState:
    case psmGotoState:
    case psmInitIndicator:
    case psmStepIndicator:
    case psmDoneIndicator:
    case psmClearState: return true;
    default: return false;
  }
}

void ProcessGetMember(TBuiltinCall& call, TScriptProcess& process) {
  TProcessor& p = call.Processor;
  if (call.Watching() && Acts(call.Index)) return p.DisableWatch();
  const bool passed = call.ParamCount > 0;
  switch (call.Index) {
    case psmAddState: return process.AddState(call.TextParam(0));
    case psmInitIndicator: return process.InitIndicator(static_cast<Integer>(call.IntParam(0)));
    case psmDoneIndicator: return process.DoneIndicator();
    case psmStepIndicator:
      return process.StepIndicator(passed ? static_cast<Integer>(std::max<plat::Int64>(call.IntParam(0), 1)) : 1);
    case psmClearState: return process.ClearState();
    case psmExecute: return ExecProcess(call, process);
    case psmProgram: return SetNumberObjectResult(p, process.ProgID());
    case psmOptions: return p.SetIntResult(process.Options());
    case psmFree: return FreeProcess(call, process);
    case psmTitle: return call.SetTextResult(process.Title());
    case psmLabel: return call.SetTextResult(process.LabelText());
    case psmGotoState: return process.GotoState(passed ? static_cast<Integer>(call.IntParam(0)) : -1);
    case psmStatus: return p.SetIntResult(process.GetStatus());
    case psmStop:
      if (call.Context) call.Context->StopProcess(process.Path());
      return;
    default: return;
  }
}

}  // namespace

bool ProcessesGlobalGet(TBuiltinCall& call) {
  switch (call.Index) {
    case gpsCreateProcess: {
      if (call.Watching()) return call.Processor.DisableWatch(), true;
      TScriptProcess* process = call.Context ? call.Context->CreateScriptProcess() : nullptr;
      if (process) ReturnOwned(call, process);
      else call.Processor.ClearResult();
      return true;
    }
    case gpsCurrentProcess: ReturnCurrent(call); return true;
    default: return false;
  }
}

bool ProcessGet(TBuiltinCall& call) {
  if (call.Index < psmAddState || call.Index > psmStop) return false;
  if (auto* process = call.As<TScriptProcess>()) ProcessGetMember(call, *process);
  return true;
}

// A watch changes nothing of a process: a new title or label would reach
// the client's dialog.
bool ProcessSet(TBuiltinCall& call) {
  switch (call.Index) {
    case psmProgram:
    case psmOptions:
    case psmTitle:
    case psmLabel: break;
    default: return false;
  }
  if (call.Watching()) return call.Processor.DisableWatch(), true;
  auto* process = call.As<TScriptProcess>();
  switch (call.Index) {
    case psmProgram:
      if (process) process->SetProgID(static_cast<Integer>(AssignedNumber(call.Processor)));
      return true;
    case psmOptions:
      if (process) process->SetOptions(static_cast<Integer>(call.Processor.GetIntReg(rgRes)));
      return true;
    case psmTitle:
      if (process) process->SetTitle(call.AssignedText());
      return true;
    case psmLabel:
      if (process) process->SetLabelText(call.AssignedText());
      return true;
    default: return false;
  }
}

bool IsProcessObject(const TLiveObject& object) { return dynamic_cast<TScriptProcess*>(object.Obj) != nullptr; }

}  // namespace qrv::abl
