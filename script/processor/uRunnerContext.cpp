#include "uRunnerContext.h"

#include "mCommonSegment.h"
#include "uCPUStaticSet.h"
#include "uDebugger.h"
#include "uRegistryKeys.h"

#include "DataImage.h"
#include "DataList.h"
#include "DataSet.h"
#include "Library.h"
#include "QueryMan.h"
#include "RegistryX.h"
#include "StaticSet.h"
#include "PrjUtils.h"
#include "StrUtils.h"
#include "UserPrefsX.h"
#include "XMLRequest.h"
#include "XMLTree.h"
#include "mPrograms.h"
#include "uDebugger.h"
#include "MREWSync.h"
#include "uProcessors.h"
#include "uScript.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace ablrunner {

using qrv::abl::vtChars;
using qrv::abl::vtFloat;
using qrv::abl::vtInt;
using qrv::abl::vtObj;

namespace {

// The global value a browser session carries so that programs can tell it
// from the desktop client.
constexpr const char* BrowserVersionParam = "БраузернаяВерсия";
constexpr const char* StatePart = "programs";
constexpr const char* GlobalNode = "Global";
// Connection numbers a script may ask for. A configuration has a handful;
// a bound keeps a stray number from growing the list without end.
constexpr Integer MaxConnectNo = 1023;
// Run statuses: a run without stepping, a run under the debugger's step.
constexpr Integer RunStatusRunning = 1;
constexpr Integer RunStatusDebugging = 2;

constexpr const char* AllTemporaryRunningText = "Все временные программы сеанса выполняются";
constexpr const char* NoCurrentCodeText = "Программа (%d) не может быть выполнена: нет её текущего кода";

[[noreturn]] void RaiseNoCurrentCode(Integer progID) {
  throw qrv::abl::EABLError(plat::Format(NoCurrentCodeText, {progID}));
}

// Variant values as a program's parameter types take them; an unassigned
// value gives 0 or the empty text.
double VarToReal(const TVariant& value) { return value.IsEmpty() ? 0.0 : value.AsDouble(); }
AnsiString VarToLStr(const TVariant& value) { return value.IsEmpty() ? AnsiString() : value.AsString(); }
Int64 VarToInt64(const TVariant& value) { return value.IsEmpty() ? 0 : value.AsInt64(); }

Int64 ObjectNumber(Pointer obj) { return static_cast<Int64>(reinterpret_cast<NativeInt>(obj)); }

void SetMainParam(TDebugProcessor& processor, Integer index, const TVariant& given) {
  const TVariant value = given.IsNull() ? TVariant() : given;
  switch (processor.GetMainParamType(index)) {
    case vtFloat: processor.SetMainFltParam(index, VarToReal(value)); break;
    case vtChars: processor.SetMainStrParam(index, VarToLStr(value)); break;
    case vtInt: processor.SetMainIntParam(index, VarToInt64(value)); break;
    case vtObj:
      // A text naming an automation object is no object reference here.
      if (value.VarType() == plat::varOleStr) break;
      if (value.VarType() == plat::varUnknown) {
        // An interface the caller lends for this run only: the run holds it
        // and gives it back when it ends.
        qrv::abl::TProcessor& run = processor;
        run.Objects().Hold(value.AsInterface(), &run);
        processor.SetMainPtrParam(index, value.AsInterface());
        break;
      }
      processor.SetMainPtrParam(index, reinterpret_cast<Pointer>(static_cast<NativeInt>(VarToInt64(value))));
      break;
    default: break;
  }
}

TVariant MainParamValue(TDebugProcessor& processor, Integer index) {
  switch (processor.GetMainParamType(index)) {
    case vtFloat: return TVariant(processor.GetMainFltParam(index));
    case vtChars: return TVariant(processor.GetMainStrParam(index));
    case vtInt: return TVariant(processor.GetMainIntParam(index));
    case vtObj: return TVariant(ObjectNumber(processor.GetMainPtrParam(index)));
    default: return TVariant();
  }
}

TVariant MainResultValue(TDebugProcessor& processor) {
  switch (processor.MainResultType()) {
    case vtFloat: return TVariant(processor.MainFltResult());
    case vtChars: return TVariant(processor.MainStrResult());
    case vtInt: return TVariant(processor.MainIntResult());
    case vtObj: return TVariant(ObjectNumber(processor.MainPtrResult()));
    default: return TVariant();
  }
}

// Objects a caller lends to one run: in the session's registry as another
// owner's for the run's length; those it held already stay as they were.
class TLentToRun {
 public:
  TLentToRun(qrv::abl::TABLObjectRegistry& registry, const std::vector<plat::TObject*>& objects)
      : FRegistry(registry) {
    for (plat::TObject* obj : objects) {
      if (!obj || FRegistry.Contains(obj)) continue;
      FRegistry.Lend(obj);
      FLent.push_back(obj);
    }
  }
  ~TLentToRun() {
    for (plat::TObject* obj : FLent) FRegistry.Remove(obj);
  }
  TLentToRun(const TLentToRun&) = delete;
  TLentToRun& operator=(const TLentToRun&) = delete;

 private:
  qrv::abl::TABLObjectRegistry& FRegistry;
  std::vector<plat::TObject*> FLent;
};

std::atomic<Integer> GContexts{0};

[[maybe_unused]] const bool GContextCounterRegistered =
    (qrv::RegisterClassInstanceEnum("TABLRunnerContext", &TABLRunnerContext::InstanceCount), true);

TProgramStorage* StorageOf(plat::TComponent* owner) {
  if (auto* storage = dynamic_cast<TProgramStorage*>(owner)) return storage;
  if (owner)
    for (Integer i = 0; i < owner->ComponentCount(); ++i)
      if (auto* storage = dynamic_cast<TProgramStorage*>(owner->Components(i))) return storage;
  throw plat::EInvalidCast("Контекст программ создается только хранилищем программ или его владельцем");
}

}  // namespace

void InitCodeListing(qrv::TDataList* list) {
  if (!list) return;
  using qrv::NewSector;
  list->AddSectors({NewSector("CodePos", qrv::sdtInt), NewSector("LineNo", qrv::sdtInt), NewSector("Cmnd", qrv::sdtInt),
                    NewSector("Info", qrv::sdtMemo, 1024)});
  list->Open();
}

// ---- uses ----

TContextUse::TContextUse(TABLRunnerContext* context) : FContext(context) {
  if (FContext) FContext->AcquireUse();
}

TContextUse& TContextUse::operator=(TContextUse&& other) noexcept {
  if (this != &other) {
    if (FContext) FContext->ReleaseUse();
    FContext = other.FContext;
    other.FContext = nullptr;
  }
  return *this;
}

TContextUse::~TContextUse() {
  if (FContext) FContext->ReleaseUse();
}

TContextUse TContextUse::Adopt(TABLRunnerContext* context) {
  TContextUse use;
  use.FContext = context;
  return use;
}

TRunProcessor::TRunProcessor(TABLRunnerContext* context, TDebugProcessor* processor)
    : TRunProcessor(TContextUse(context), processor) {}

TRunProcessor::TRunProcessor(TContextUse use, TDebugProcessor* processor)
    : FUse(std::move(use)), FProcessor(processor) {
  if (FProcessor) FProcessor->SetHeldUse(FUse.Get());
}

TRunProcessor::TRunProcessor(TRunProcessor&& other) noexcept
    : FUse(std::move(other.FUse)), FProcessor(std::exchange(other.FProcessor, nullptr)) {}

TRunProcessor& TRunProcessor::operator=(TRunProcessor&& other) noexcept {
  if (this != &other) {
    Release();
    FProcessor = std::exchange(other.FProcessor, nullptr);
    FUse = std::move(other.FUse);
  }
  return *this;
}

TRunProcessor::~TRunProcessor() { Release(); }

void TRunProcessor::Release() noexcept {
  TDebugProcessor* processor = std::exchange(FProcessor, nullptr);
  if (!processor) return;
  processor->SetHeldUse(nullptr);
  if (TABLRunnerContext* context = FUse.Detach()) context->GiveBack(processor);
  else plat::Free(processor);
}

void TABLRunnerContext::AcquireUse() { FUses.fetch_add(1, std::memory_order_relaxed); }

void TABLRunnerContext::ReleaseUse() {
  if (FUses.fetch_sub(1, std::memory_order_acq_rel) == 1) plat::Free(this);
}

void TABLRunnerContext::Retire() {
  if (FRetired.exchange(true)) return;
  StopPrograms();
  // A program standing at a line waits for the editor's next step; with
  // the session gone that answer would only come at the time-out.
  if (const std::shared_ptr<TABLDebugger> debugger = Debugger()) debugger->Cancel();
  // The kept processor holds a use: the context would wait for it forever.
  DropKeptProcessor();
  ReleaseUse();
}

void TABLRunnerContext::DropKeptProcessor() {
  TDebugProcessor* kept = FKeptProcessor.exchange(ClosedSlot(), std::memory_order_acq_rel);
  if (!kept || kept == ClosedSlot()) return;
  plat::Free(kept);
  ReleaseUse();
}

// ---- creation ----

TABLRunnerContext::TABLRunnerContext(plat::TComponent* owner, qrv::IClientSession* session)
    : TBuiltinContext(owner, session),
      FPrograms(StorageOf(owner)),
      FParams(plat::Construct<qrv::TXMLNodes>(StatePart)),
      FNamedObjects(plat::Construct<qrv::TAnsiStrings>(true, false)),
      FGlobals(plat::Construct<qrv::TMultiAccessRelation>("Globals")) {
  FRegKeys[0].IID = qrv::ISystemRegistry::IID;
  FRegKeys[1].IID = qrv::IConfigRegistry::IID;
  FRegKeys[2].IID = qrv::IRemoteRegistry::IID;
  using qrv::NewSector;
  FGlobals->AddSectors({NewSector("ProgID", qrv::sdtInt), NewSector("Pos", qrv::sdtInt),
                        NewSector("Int", qrv::sdtInt64), NewSector("Flt", qrv::sdtFloat),
                        NewSector("Ptr", qrv::sdtPointer), NewSector("Str", qrv::sdtMemo, 1024)});
  ++GContexts;
  FGlobals->SetOrder("ProgID;Pos");
  FGlobals->Open();
  SetMonitoring(FPrograms->LogABLRunner());
  ReadMaxNesting();
  ReadMaxTextSize();
  if (!session) return;
  FUseWebProgress = session->GetServerSetting("Corvane", UseWebProgressSetting, "0") == "1";
  TComPtr<qrv::IXMLNodes> params;
  if (plat::SUCCEEDED(FParams->QueryInterface(qrv::IXMLNodes::IID, params.PPV())))
    session->RestoreState(StatePart, params.Get());
  RestoreGlobals();
  if (!session->IsSmart()) SetGlobalParam(BrowserVersionParam, 1);
}

Integer TABLRunnerContext::InstanceCount() { return GContexts.load(); }

TABLRunnerContext::~TABLRunnerContext() {
  --GContexts;
  if (TDebugProcessor* kept = FKeptProcessor.exchange(nullptr); kept != ClosedSlot()) plat::Free(kept);
  FDebugger.reset();
  for (TRegKeys& keys : FRegKeys) {
    keys.AllUsers.reset();
    keys.CurrentUser.reset();
  }
  FQuery.reset();
  FParams.reset();
  FNamedObjects.reset();
  FQueryMans.clear();
  FTempProcs.clear();
  FFreeObjs.clear();
  FHeldSegments.clear();
  FGlobals.reset();
  FProgImage.reset();
}

void TABLRunnerContext::ReadMaxNesting() {
  qrv::IClientSession* session = Session();
  const TComPtr<qrv::IProjectManager> project = session ? session->GetSessionProject() : nullptr;
  if (!project) return;
  if (const Integer value = ablrunner::PositiveServerSetting(project.Get(), MaxNestingSetting); value > 0)
    FMaxNesting = value;
}

ablrunner::TNativeRunOptions TABLRunnerContext::NativeRunOptions() { return FPrograms->NativeRunOptions(); }

void TABLRunnerContext::ReadMaxTextSize() { FMaxTextSize = qrv::abl::TProcessor::TextSizeSetting(Session()); }

// ---- running a stored program ----

TVariant TABLRunnerContext::ExecABLProgram(Integer progID, TVariant& params, const std::vector<plat::TObject*>& lent,
                                           const AnsiString& identifier) {
  const TContextUse use(this);
  TVariant result;
  if (!FPrograms->CanRunProgram(this, progID)) {
    FPrograms->CheckCompileFailure(progID);
    return result;
  }
  const TRunProcessor processor = RunProcessor(progID);
  processor->SetIdentifier(identifier);
  if (Monitoring()) WriteLog("ABL.Begin", 3, progID, 0);
  processor->Code()->SetID(progID);
  const TLentToRun lending(*ObjectRegistry(), lent);
  if (processor->InitProcess()) {
    struct TDone {
      TDebugProcessor& P;
      ~TDone() { P.DoneProcess(); }
    } done{*processor};
    PassParamsIn(*processor, params);
    processor->ExecCode();
    result = MainResultValue(*processor);
    TakeParamsOut(*processor, params);
  }
  if (Monitoring()) WriteLog("ABL.End", 3, progID, 0);
  return result;
}

void TABLRunnerContext::PassParamsIn(TDebugProcessor& processor, const TVariant& params) {
  if (params.IsNull() || processor.MainParamCount() == 0) return;
  if (!params.IsArray()) return SetMainParam(processor, 0, params);
  const Integer low = plat::VarArrayLowBound(params, 1);
  const Integer high = plat::VarArrayHighBound(params, 1);
  for (Integer k = low; k <= high; ++k) SetMainParam(processor, k - low, plat::VarArrayGet(params, {k}));
}

void TABLRunnerContext::TakeParamsOut(TDebugProcessor& processor, TVariant& params) {
  if (!params.IsArray()) {
    if (processor.MainParamCount() > 0) params = MainParamValue(processor, 0);
    return;
  }
  const Integer low = plat::VarArrayLowBound(params, 1);
  const Integer high = plat::VarArrayHighBound(params, 1);
  for (Integer k = low; k <= high; ++k) plat::VarArrayPut(params, MainParamValue(processor, k - low), {k});
}

TDebugProcessor* TABLRunnerContext::CreateProcessor(Integer progID, bool interfaced) {
  plat::TOwned<TDebugProcessor> processor(plat::Construct<TDebugProcessor>(nullptr, interfaced));
  processor->SetContext(this);
  PrepareProcessor(*processor, progID);
  return processor.release();
}

void TABLRunnerContext::PlaceUnderTop(TDebugProcessor& processor) {
  // An empty chain needs no lock: nothing below to copy from, and the run
  // status a chain starts with is a plain run's. A run of another thread
  // of the session that begins just after this look is no different from
  // one that began just after the lock was left.
  if (!FTopProcessor.load(std::memory_order_acquire)) {
    processor.SetParentProcessor(nullptr);
    processor.SetRunStatus(RunStatusRunning);
    return;
  }
  std::lock_guard<TChainLock> guard(FStatusLocks);
  TDebugProcessor* top = ChainTop();
  processor.SetParentProcessor(top);
  processor.SetRunStatus(top ? top->RunStatus() : RunStatusRunning);
}

void TABLRunnerContext::PrepareProcessor(TDebugProcessor& processor, Integer progID, TImageHold* hold) {
  PlaceUnderTop(processor);
  if (progID <= 0) return;
  processor.SetProgID(progID);
  LoadCurrentCode(processor, progID, hold);
}

// A processor costs more to make and to end than a short program takes to
// run: the session's runs hand one processor on, cleared between them.
TRunProcessor TABLRunnerContext::RunProcessor(Integer progID) {
  // Taken only when the slot holds a processor: a closed slot stays closed.
  TDebugProcessor* kept = FKeptProcessor.load(std::memory_order_acquire);
  while (kept && kept != ClosedSlot() &&
         !FKeptProcessor.compare_exchange_weak(kept, nullptr, std::memory_order_acquire, std::memory_order_acquire)) {
  }
  if (!kept || kept == ClosedSlot()) return TRunProcessor(this, CreateProcessor(progID, false));
  // Held before it is loaded: a load that raises gives it back as well.
  // The use the slot held goes with the processor.
  TRunProcessor run(TContextUse::Adopt(this), kept);
  kept->ClearLastRun();
  // A load empties the image before it fills it; without one the last
  // run's code must go here.
  if (progID <= 0) kept->SetCode(nullptr);
  // Only a processor that serves run after run holds on to its image: a
  // hold taken and let go by every run would change the shared image's
  // count each time.
  PrepareProcessor(*kept, progID, &kept->ImageHold());
  return run;
}

void TABLRunnerContext::GiveBack(TDebugProcessor* processor) {
  // Under the debugger the editor may still hold on to the processor of a
  // run it showed; a retired session's kept processor would only wait for
  // the context's end.
  if (processor && !FRetired.load() && !DebugMode() && processor->ServesAnotherRun(*this)) {
    // Once the processor is in the slot its use is the slot's: Retire on
    // another thread may take it out and let the context go at once, so
    // after that step nothing here looks at the context but to let go of
    // the processor it replaced, whose use keeps the context until then.
    // A session that retired after the look above has closed the slot, and
    // the processor is not put into a closed one: either Retire takes it
    // out, or it goes below with the use the caller still holds.
    TDebugProcessor* kept = FKeptProcessor.load(std::memory_order_relaxed);
    while (kept != ClosedSlot() &&
           !FKeptProcessor.compare_exchange_weak(kept, processor, std::memory_order_acq_rel, std::memory_order_relaxed)) {
    }
    if (kept != ClosedSlot()) {
      if (!kept) return;
      processor = kept;
    }
  }
  // One processor too many (or none kept): it goes, and so does its use
  // (the one the caller handed over, or the replaced processor's).
  plat::Free(processor);
  ReleaseUse();
}

bool TABLRunnerContext::LoadRunnableCode(TDebugProcessor& processor, Integer progID, TImageHold* hold) {
  // The row may change after the caller found it runnable (a check can
  // answer before another thread's write of the table ends): a new text is
  // compiled again (once) like any stale program, and code that is not
  // current never runs.
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::uint64_t codeStamp = 0;
    if (FPrograms->LoadProcessorCode(this, &processor, progID, hold, &codeStamp)) {
      processor.SelfCode()->SetID(progID);
      processor.SetCodeStamp(codeStamp);
      return true;
    }
    if (!FPrograms->CanRunProgram(this, progID)) return false;
  }
  // Runnable at each look and changed again before each load.
  RaiseNoCurrentCode(progID);
}

void TABLRunnerContext::LoadCurrentCode(TDebugProcessor& processor, Integer progID, TImageHold* hold) {
  if (LoadRunnableCode(processor, progID, hold)) return;
  // A failed compilation raises its message.
  FPrograms->CheckCompileFailure(progID);
  RaiseNoCurrentCode(progID);
}

qrv::abl::TProcessor* TABLRunnerContext::CreateScriptProcessor(Integer progID) {
  plat::TOwned<TDebugProcessor> processor(CreateProcessor(0, false));
  if (progID > 0) LoadScriptProgram(*processor, progID);
  return processor.release();
}

bool TABLRunnerContext::LoadScriptProgram(qrv::abl::TProcessor& processor, Integer progID) {
  auto* target = dynamic_cast<TDebugProcessor*>(&processor);
  if (!target || progID <= 0) return false;
  // A temporary program is the session's own once it compiles; a stored
  // one needs the right to run it.
  // A program the session cannot run (no right, a failed compilation, no
  // row) leaves the processor as it was, with no error: a script asks for
  // it and goes on.
  const bool allowed =
      IsTemporaryProgID(progID) ? FPrograms->CompileTemporary(this, progID) : FPrograms->CanRunProgram(this, progID);
  if (!allowed || !LoadRunnableCode(*target, progID, nullptr)) return false;
  target->SetProgID(progID);
  return true;
}

Integer TABLRunnerContext::ScriptProgramID(qrv::abl::TProcessor& processor) {
  auto* target = dynamic_cast<TDebugProcessor*>(&processor);
  return target ? target->ProgID() : TBuiltinContext::ScriptProgramID(processor);
}

AnsiString TABLRunnerContext::CompileScriptText(qrv::abl::TProcessor& processor, const AnsiString& text) {
  const plat::TOwned<TCorvaneScript> script(FPrograms->CreateScript(this));
  script->Compiler()->SetOptions(1);
  script->CompileText(text, true, ScriptProgramID(processor), false);
  processor.SetCode(script->Compiler()->Code());
  return AnsiString();
}

bool TABLRunnerContext::CanRunScriptProgram(Integer progID) { return FPrograms->CanRunProgram(this, progID); }

bool TABLRunnerContext::ExchangeScriptRunStatus(Integer expected, Integer value) {
  std::lock_guard<TChainLock> guard(FStatusLocks);
  return FRunStatus.compare_exchange_strong(expected, value);
}

bool TABLRunnerContext::CountsOwnRuns(const qrv::abl::TProcessor& processor) {
  const auto* target = dynamic_cast<const TDebugProcessor*>(&processor);
  return target && target->Context();
}

bool TABLRunnerContext::ProcessorRunning(const qrv::abl::TProcessor& processor) {
  const auto* target = dynamic_cast<const TDebugProcessor*>(&processor);
  return TBuiltinContext::ProcessorRunning(processor) || (target && IsRunning(target));
}

TTemporaryProcessor* TABLRunnerContext::FindTemporaryProcessor(Integer progID) {
  for (const plat::TOwned<TTemporaryProcessor>& processor : FTempProcs)
    if (processor->ProgID() == progID) return processor.get();
  return nullptr;
}

TTemporaryProcessor* TABLRunnerContext::CheckTemporaryProcessor(Integer progID) {
  if (TTemporaryProcessor* found = FindTemporaryProcessor(progID)) return found;
  plat::TOwned<TTemporaryProcessor> processor(plat::Construct<TTemporaryProcessor>(nullptr));
  processor->SetContext(this);
  PlaceUnderTop(*processor);
  processor->SetProgID(progID);
  FTempProcs.push_back(std::move(processor));
  return FTempProcs.back().get();
}

// A running temporary program keeps its key: handing the key out again
// would load another text into the processor under the running program.
Integer TABLRunnerContext::GetTempProgID() {
  for (Integer key = LastTemporaryProgID; key >= FirstTemporaryProgID; --key) {
    TTemporaryProcessor* processor = FindTemporaryProcessor(key);
    if (!processor || !processor->Running()) return key;
  }
  throw qrv::EWorkFlowError(AllTemporaryRunningText);
}

// ---- the running chain ----

TDebugProcessor* TABLRunnerContext::BeginProcess(TDebugProcessor* processor, Integer& status) {
  std::lock_guard<TChainLock> guard(FStatusLocks);
  EnterNested();
  status = FRunStatus;
  TDebugProcessor* previous = ChainTop();
  FTopProcessor.store(processor, std::memory_order_release);
  // A step or a step over goes on into the programs the run calls.
  // The editor's threads read the status as a value of its own; nothing
  // else is published through it, so no reader relies on the release.
  FRunStatus.store(status >= RunStatusDebugging ? status : RunStatusRunning, std::memory_order_release);
  processor->SetParentProcessor(previous);
  if (!processor->Identifier().empty()) AppendObject(processor, processor->Identifier());
  // The session has let go: a run that starts now (its request thread was
  // on its way) ends at its first check, as the ones already running do.
  if (FRetired.load()) processor->Stop.store(true);
  return previous;
}

void TABLRunnerContext::EndProcess(TDebugProcessor* previous, Integer status, const AnsiString& identifier) {
  std::vector<std::shared_ptr<qrv::abl::TSegmentStream>> released;
  std::lock_guard<TChainLock> guard(FStatusLocks);
  if (TDebugProcessor* top = ChainTop()) top->SetParentProcessor(nullptr);
  FTopProcessor.store(previous, std::memory_order_release);
  // Under the debugger the status is the user's last choice, which a
  // nested run ending must not undo.
  if (!previous || !FDebugMode.load()) FRunStatus.store(status, std::memory_order_release);
  if (!identifier.empty()) RemoveObject(identifier);
  LeaveNested();
  // Most runs hold no segment of another program: the question is cheaper
  // than the swap and the freeing of the list it leaves to release.
  if (!previous && !FHeldSegments.empty()) released.swap(FHeldSegments);
}

bool TABLRunnerContext::RunStopped() {
  std::lock_guard<TChainLock> guard(FStatusLocks);
  TDebugProcessor* top = ChainTop();
  return top && top->Stop.load();
}

TDebugProcessor* TABLRunnerContext::TopProcessor() {
  std::lock_guard<TChainLock> guard(FStatusLocks);
  return ChainTop();
}

Integer TABLRunnerContext::RunStatus() {
  std::lock_guard<TChainLock> guard(FStatusLocks);
  return FRunStatus.load();
}

bool TABLRunnerContext::IsRunning(const TDebugProcessor* processor) {
  std::lock_guard<TChainLock> guard(FStatusLocks);
  for (TDebugProcessor* p = ChainTop(); p; p = p->ParentProcessor())
    if (p == processor) return true;
  return false;
}

void TABLRunnerContext::DropFromChain(TDebugProcessor* processor) {
  std::lock_guard<TChainLock> guard(FStatusLocks);
  if (ChainTop() == processor) FTopProcessor.store(nullptr, std::memory_order_release);
}

TDebugProcessor* TABLRunnerContext::FindProcessor(Integer progID) {
  std::lock_guard<TChainLock> guard(FStatusLocks);
  for (TDebugProcessor* p = ChainTop(); p; p = p->ParentProcessor())
    if (p->Code()->ID() == progID) return p;
  return nullptr;
}

void TABLRunnerContext::StopProcess(const AnsiString& identifier) {
  std::lock_guard<TChainLock> guard(FStatusLocks);
  TDebugProcessor* target = nullptr;
  if (identifier.empty() || !CheckObject(identifier, target)) return;
  NoteStopRequest();
  for (TDebugProcessor* p = ChainTop(); p; p = p->ParentProcessor()) {
    p->Stop.store(true);
    if (p == target) break;
  }
  SetStopIdent(identifier);
}

void TABLRunnerContext::StopPrograms() {
  Integer deeper = 0;
  bool runaway = false;
  {
    std::lock_guard<TChainLock> guard(FStatusLocks);
    NoteStopRequest();
    TDebugProcessor* p = ChainTop();
    for (Integer n = 0; p && n < MaxStoppedPrograms; p = p->ParentProcessor(), ++n) p->Stop.store(true);
    if (p) {
      runaway = true;
      deeper = p->ProgID();
    }
  }
  if (runaway) plat::WriteLogInfo("programs", "Recursion:StopPrograms", 13, deeper);
}

// ---- session parameters ----

qrv::TXMLNodes* TABLRunnerContext::GetParamNodes(const AnsiString& path) {
  std::lock_guard<qrv::TParamsLock> guard(ParamsLock());
  return qrv::abl::SessionParamNodes(*FParams, path);
}

NativeInt TABLRunnerContext::GetGlobalParam(const AnsiString& ident) {
  return qrv::abl::SessionGlobalParam(*FParams, ident);
}

void TABLRunnerContext::SetGlobalParam(const AnsiString& ident, NativeInt value) {
  qrv::abl::SetSessionGlobalParam(*FParams, ident, value);
}

plat::TStream* TABLRunnerContext::GetSharedStream() { return FParams->NodeByName("Shared", true)->Data(); }

// The saved form of a tree keeps the entries' texts, not the numbers
// attached to them: a saved copy carries each global value in its entry's
// text ("name=value"), and the restore attaches it again.
void TABLRunnerContext::SaveState(qrv::IXMLNodes* nodes) {
  if (!nodes) return;
  const TComPtr<qrv::IXMLNodes> part = nodes->ItemByName(StatePart, plat::WordTrue);
  if (!part) return;
  plat::TMemoryStream raw;
  FParams->SaveRawStream(&raw);
  raw.SetPosition(0);
  const plat::TOwned<qrv::TXMLNodes> copy(plat::Construct<qrv::TXMLNodes>(StatePart));
  copy->LoadRawStream(&raw);
  if (qrv::TXMLNodes* global = copy->NodeByName(GlobalNode, false))
    for (Integer i = 0; i < global->Count(); ++i)
      global->Put(i, global->Get(i) + "=" + qrv::IntToAnsiStr(global->GetObjectValue(i)));
  copy->AssignXNodes(part.Get(), false);
}

void TABLRunnerContext::RestoreGlobals() {
  qrv::TXMLNodes* global = FParams->NodeByName(GlobalNode, false);
  if (!global) return;
  for (Integer i = 0; i < global->Count(); ++i) {
    const AnsiString entry = global->Get(i);
    const size_t eq = entry.rfind('=');
    if (eq == AnsiString::npos) continue;
    global->Put(i, entry.substr(0, eq));
    global->PutObjectValue(i, static_cast<NativeInt>(std::strtoll(entry.c_str() + eq + 1, nullptr, 10)));
  }
}

// ---- globals of shared programs ----

void* TABLRunnerContext::FindGlobal(Integer progID, Integer pos) {
  void* rec = nullptr;
  return FGlobals->FindOrderedData({progID, pos}, rec) >= 0 ? rec : nullptr;
}

void* TABLRunnerContext::CheckGlobal(Integer progID, Integer pos) {
  if (void* rec = FindGlobal(progID, pos)) return rec;
  void* rec = FGlobals->InitRecord(plat::WordTrue);
  FGlobals->SectorByName("ProgID")->SetBufInteger(rec, progID);
  FGlobals->SectorByName("Pos")->SetBufInteger(rec, pos);
  FGlobals->CheckIn(rec, -1);
  return rec;
}

Int64 TABLRunnerContext::GetProgIntData(Integer progID, Integer pos, Int64 defaultValue) {
  plat::TMREWReadGuard hold(*FGlobals->Lock());
  const void* rec = FindGlobal(progID, pos);
  return rec ? FGlobals->SectorByName("Int")->GetBufInt64(rec) : defaultValue;
}

double TABLRunnerContext::GetProgFltData(Integer progID, Integer pos, double defaultValue) {
  plat::TMREWReadGuard hold(*FGlobals->Lock());
  const void* rec = FindGlobal(progID, pos);
  return rec ? FGlobals->SectorByName("Flt")->GetBufFloat(rec) : defaultValue;
}

Pointer TABLRunnerContext::GetProgPtrData(Integer progID, Integer pos, Pointer defaultValue) {
  plat::TMREWReadGuard hold(*FGlobals->Lock());
  const void* rec = FindGlobal(progID, pos);
  return rec ? FGlobals->SectorByName("Ptr")->GetBufPointer(rec) : defaultValue;
}

AnsiString TABLRunnerContext::GetProgStrData(Integer progID, Integer pos, const AnsiString& defaultValue) {
  plat::TMREWReadGuard hold(*FGlobals->Lock());
  const void* rec = FindGlobal(progID, pos);
  return rec ? FGlobals->SectorByName("Str")->GetBufString(rec) : defaultValue;
}

void TABLRunnerContext::SetProgIntData(Integer progID, Integer pos, Int64 value) {
  plat::TMREWWriteGuard hold(*FGlobals->Lock());
  FGlobals->SectorByName("Int")->SetBufInt64(CheckGlobal(progID, pos), value);
}

void TABLRunnerContext::SetProgFltData(Integer progID, Integer pos, double value) {
  plat::TMREWWriteGuard hold(*FGlobals->Lock());
  FGlobals->SectorByName("Flt")->SetBufFloat(CheckGlobal(progID, pos), value);
}

void TABLRunnerContext::SetProgPtrData(Integer progID, Integer pos, Pointer value) {
  plat::TMREWWriteGuard hold(*FGlobals->Lock());
  FGlobals->SectorByName("Ptr")->SetBufPointer(CheckGlobal(progID, pos), value);
}

void TABLRunnerContext::SetProgStrData(Integer progID, Integer pos, const char* value) {
  plat::TMREWWriteGuard hold(*FGlobals->Lock());
  FGlobals->SectorByName("Str")->SetBufString(CheckGlobal(progID, pos), value ? value : "");
}

const char* TABLRunnerContext::ProgStrChars(Integer progID, Integer pos, const char* defaultValue) {
  plat::TMREWReadGuard hold(*FGlobals->Lock());
  const void* rec = FindGlobal(progID, pos);
  return rec ? FGlobals->SectorByName("Str")->GetBufAnsiChar(rec) : defaultValue;
}

void TABLRunnerContext::CheckAutoFreeObj(plat::TObject* obj, bool remove) {
  auto it = std::find_if(FFreeObjs.begin(), FFreeObjs.end(),
                         [obj](const plat::TOwned<plat::TObject>& held) { return held.get() == obj; });
  if (remove) {
    if (it == FFreeObjs.end()) return;
    (void)it->release();
    FFreeObjs.erase(it);
  } else if (obj && it == FFreeObjs.end()) {
    FFreeObjs.emplace_back(obj);
  }
}

// ---- objects under identifiers ----

void TABLRunnerContext::AppendObject(plat::TObject* obj, const AnsiString& ident) {
  if (!obj || ident.empty()) return;
  plat::TMREWWriteGuard hold(FNamedObjectsLock);
  FNamedObjects->AddObject(ident, obj);
}

void TABLRunnerContext::RemoveObject(const AnsiString& ident) {
  plat::TMREWWriteGuard hold(FNamedObjectsLock);
  Integer index = -1;
  if (FNamedObjects->Find(ident, index)) FNamedObjects->Delete(index);
}

plat::TObject* TABLRunnerContext::FindIdentObject(const AnsiString& ident) {
  plat::TMREWReadGuard hold(FNamedObjectsLock);
  Integer index = -1;
  return FNamedObjects->Find(ident, index) ? FNamedObjects->GetObject(index) : nullptr;
}

// ---- connections, registries, queries ----

bool TABLRunnerContext::CheckQueryManager(Integer connectNo, qrv::TQueryManager*& queryManager) {
  queryManager = nullptr;
  if (connectNo < 0 || connectNo > MaxConnectNo) return false;
  if (FQueryMans.size() <= static_cast<size_t>(connectNo)) FQueryMans.resize(static_cast<size_t>(connectNo) + 1);
  plat::TOwned<qrv::TQueryManager>& entry = FQueryMans[static_cast<size_t>(connectNo)];
  TComPtr<qrv::IDataServer> dataServer;
  if (!entry && CheckInterface(dataServer)) {
    entry.reset(plat::Construct<TContextQueryManager>());
    entry->SetServerID(connectNo);
    TComPtr<qrv::IQueryManager> connection;
    dataServer->GetQueryManager(connection, connectNo);
    entry->SetQueryManager(connection.Get());
  }
  queryManager = entry.get();
  return queryManager != nullptr;
}

qrv::TQueryManager* TABLRunnerContext::DataQueryManager() { return FPrograms ? FPrograms->qmData() : nullptr; }

bool TABLRunnerContext::BeginDataUpdates(Integer connectNo) {
  qrv::TQueryManager* queryManager = nullptr;
  if (!CheckQueryManager(connectNo, queryManager)) return false;
  queryManager->BeginUpdates();
  return true;
}

bool TABLRunnerContext::EndDataUpdates(Integer connectNo, bool commit) {
  qrv::TQueryManager* queryManager = nullptr;
  if (!CheckQueryManager(connectNo, queryManager)) return false;
  queryManager->EndUpdates(commit);
  return true;
}

// Made on first need, one per registry and view; a settings registry the
// configuration lacks gives none, asked again the next time.
plat::TObject* TABLRunnerContext::GetRegistryKey(Integer regNo, bool forCurrentUser) {
  if (regNo < 0 || regNo >= RegistryKeyCount) return nullptr;
  TRegKeys& keys = FRegKeys[static_cast<size_t>(regNo)];
  plat::TOwned<plat::TObject>& key = forCurrentUser ? keys.CurrentUser : keys.AllUsers;
  if (key) return key.get();
  if (regNo == ServerRegistryNo) {
    key.reset(plat::Construct<TWindowsRegistryKey>(forCurrentUser));
    return key.get();
  }
  TComPtr<qrv::ICommonRegistry> registry;
  if (!CheckInterface(keys.IID, registry.PPV()) || !registry) return nullptr;
  qrv::IClientSession* session = Session();
  const TComPtr<qrv::IRegistryKey> opened =
      registry->OpenKey(forCurrentUser && session ? session->GetUserName() : AnsiString());
  if (opened) key.reset(plat::Construct<TCorvaneRegistryKey>(opened));
  return key.get();
}

void TABLRunnerContext::SetQuery(plat::TDataSet* value) {
  if (FQuery.get() != value) FQuery.reset(value);
}

Integer TABLRunnerContext::DataBaseVersion() { return FPrograms ? FPrograms->DataBaseVersion() : 0; }

qrv::TDataImage* TABLRunnerContext::ProgImage() {
  if (!FProgImage) {
    FProgImage.reset(plat::Construct<qrv::TDataImage>());
    FProgImage->SetDataMan(FPrograms->ssPrograms());
  }
  return FProgImage.get();
}

// ---- the storage's side ----

qrv::abl::TSegmentStream* TABLRunnerContext::GetFarCodeStream(Integer progID) {
  std::shared_ptr<qrv::abl::TSegmentStream> segment = FPrograms->CheckUsedProgram(this, progID);
  qrv::abl::TSegmentStream* code = segment.get();
  if (!code) return nullptr;
  std::lock_guard<TChainLock> guard(FStatusLocks);
  if (std::find(FHeldSegments.begin(), FHeldSegments.end(), segment) == FHeldSegments.end())
    FHeldSegments.push_back(std::move(segment));
  return code;
}

TComPtr<qrv::IImplementator> TABLRunnerContext::FindImplementator(qrv::abl::TProcessor* processor,
                                                                  plat::Word moduleID) {
  return FPrograms->FindImplementator(processor, moduleID);
}

Integer TABLRunnerContext::UserAccount() {
  std::lock_guard<std::mutex> guard(FAccountLock);
  if (FAccountKnown) return FAccount;
  TComPtr<qrv::IAdminConfig> admin;
  if (Session() && CheckInterface(admin)) FAccount = admin->GetUserAccount(Session());
  FAccountKnown = true;
  return FAccount;
}

AnsiString TABLRunnerContext::AccountName(Integer account) {
  std::lock_guard<std::mutex> guard(FAccountLock);
  const auto known = FAccountNames.find(account);
  if (known != FAccountNames.end()) return known->second;
  TComPtr<qrv::IAdminConfig> admin;
  const AnsiString name = account != 0 && CheckInterface(admin) ? admin->GetAccountName(account) : AnsiString();
  FAccountNames[account] = name;
  return name;
}

void TABLRunnerContext::BeginCompile() {
  if (FCompileLock == 0) FCompilationError = false;
  ++FCompileLock;
}

void TABLRunnerContext::EndCompile() {
  if (FCompileLock > 0) --FCompileLock;
}

// ---- the client ----

// The requests to the client are in uRunnerClient.cpp.

// ---- the debugger ----

void TABLRunnerContext::PostDebuggerNotice(Integer progID, TDateTime updateTime, const AnsiString& title,
                                           Integer updateUser) {
  std::lock_guard<std::mutex> guard(FNoticesLock);
  FNotices.push_back({progID, updateTime, title, updateUser});
}

void TABLRunnerContext::FlushDebuggerNotices() {
  std::vector<TDebuggerNotice> notices;
  {
    std::lock_guard<std::mutex> guard(FNoticesLock);
    notices.swap(FNotices);
  }
  const std::shared_ptr<TABLDebugger> debugger = Debugger();
  if (!debugger) return;
  for (const TDebuggerNotice& notice : notices)
    debugger->CheckProgramInList(notice.ProgID, notice.UpdateTime, notice.Title, AccountName(notice.UpdateUser));
}

}  // namespace ablrunner
