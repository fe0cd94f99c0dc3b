#include "uProcessors.h"

#include "AnsiStrings.h"
#include "DateTime.h"
#include "DateUtils.h"
#include "uClientObjects.h"
#include "uDebugger.h"
#include "uRunnerContext.h"

#include <bit>
#include <typeinfo>
#include <cstdint>
#include <unordered_set>

namespace ablrunner {

using qrv::abl::TBuiltinContext;
using qrv::abl::TProcessor;

namespace {

// Every TDebugProcessor alive in the process, by address. Built-ins get
// processor references from scripts, which may hold any number: a
// reference is used only while it is in this set. Every run makes and
// frees a processor, so the set is split by address into shards of their
// own lock: runs on different threads then seldom meet on one lock.
struct alignas(64) TLiveShard {
  std::mutex Lock;
  std::unordered_set<const void*> Live;
};
constexpr size_t LiveShardCount = 256;

TLiveShard& LiveShard(const void* processor) {
  static TLiveShard shards[LiveShardCount];
  // Each thread allocates from a heap of its own, and threads doing the
  // same work place their processors at the same offset inside it: the
  // addresses differ only in their high bits. Every bit goes into the
  // product, and its top bits pick the shard.
  static_assert((LiveShardCount & (LiveShardCount - 1)) == 0);
  constexpr int ShardBits = std::countr_zero(LiveShardCount);
  const std::uint64_t mixed = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(processor)) * 0x9E3779B97F4A7C15ull;
  return shards[mixed >> (64 - ShardBits)];
}

void AddLive(const void* processor) {
  TLiveShard& shard = LiveShard(processor);
  std::lock_guard<std::mutex> guard(shard.Lock);
  shard.Live.insert(processor);
}

void RemoveLive(const void* processor) {
  TLiveShard& shard = LiveShard(processor);
  std::lock_guard<std::mutex> guard(shard.Lock);
  shard.Live.erase(processor);
}

}  // namespace

// ---- TCorvaneProcessor ----

TCorvaneProcessor::TCorvaneProcessor(plat::TComponent* owner, bool interfaced) : TProcessor(owner, interfaced) {}

TCorvaneProcessor::~TCorvaneProcessor() = default;

TABLRunnerContext* TCorvaneProcessor::Context() const {
  // The binding is read from the live object each time: a remembered
  // pointer would outlive its context, and another context made at the
  // same address would pass for it. An exact type match is a cheap
  // comparison; only another class pays for the full cast.
  TBuiltinContext* bound = TBuiltinContext::Of(*this);
  if (!bound) return nullptr;
  if (typeid(*bound) == typeid(TABLRunnerContext)) return static_cast<TABLRunnerContext*>(bound);
  return dynamic_cast<TABLRunnerContext*>(bound);
}

void TCorvaneProcessor::SetContext(TABLRunnerContext* context) {
  if (context) {
    context->Bind(*this);
    return;
  }
  // The formats belong to the context let go of: a later run must not
  // install them.
  SetContextObject(nullptr);
  SetFormatContext(nullptr);
}

std::shared_ptr<TABLDebugger> TCorvaneProcessor::Debugger() const {
  TABLRunnerContext* context = Context();
  return context ? context->Debugger() : nullptr;
}

bool TCorvaneProcessor::CheckInterface(const plat::TGUID& iid, void** obj) {
  TABLRunnerContext* context = Context();
  return context && context->CheckInterface(iid, obj);
}

bool TCorvaneProcessor::DebuggerActive() const {
  TABLRunnerContext* context = Context();
  return context && context->DebuggerActive();
}

qrv::IClientSession* TCorvaneProcessor::GetSession() {
  TABLRunnerContext* context = Context();
  return context ? context->Session() : nullptr;
}

// The context read the bound once when it was made: a run takes it from
// there rather than reading the server's settings file again.
void TCorvaneProcessor::ReadTextSizeSetting() {
  TABLRunnerContext* context = Context();
  if (!context) return TProcessor::ReadTextSizeSetting();
  if (context->MaxTextSize() > 0) SetMaxTextSize(context->MaxTextSize());
}

// ---- TDebugProcessor ----

TDebugProcessor::TDebugProcessor(plat::TComponent* owner, bool interfaced) : TCorvaneProcessor(owner, interfaced) {
  AddLive(this);
  FListedLive = true;
}

TDebugProcessor::~TDebugProcessor() {
  // Free() has taken it out already; a plain delete has not.
  if (FListedLive) RemoveLive(this);
  // Freed under its own run (a script's object, say): the chain must not
  // keep naming it.
  if (FOnChain)
    if (TABLRunnerContext* context = Context()) context->DropFromChain(this);
}

void TDebugProcessor::BeforeDestruction() {
  RemoveLive(this);
  FListedLive = false;
  TCorvaneProcessor::BeforeDestruction();
}

bool TDebugProcessor::CheckPointerObject(const void* address) {
  if (!address) return false;
  TLiveShard& shard = LiveShard(address);
  std::lock_guard<std::mutex> guard(shard.Lock);
  return shard.Live.count(address) != 0;
}

void TDebugProcessor::ExecCode() {
  TABLRunnerContext* context = Context();
  if (!context) return RunCode(nullptr);
  // Declared first, so the last to go: the run's use of the context,
  // unless the holder that handed the processor out keeps one already
  // (two counter changes less on every run).
  const TContextUse use(FHeldUse == context ? nullptr : context);
  Integer status = 0;
  TDebugProcessor* previous = context->BeginProcess(this, status);
  FOnChain = true;
  struct TChainRestore {
    TDebugProcessor& Self;
    TABLRunnerContext* Context;
    TDebugProcessor* Previous;
    Integer Status;
    ~TChainRestore() {
      Self.FOnChain = false;
      Context->EndProcess(Previous, Status, Self.FIdentifier);
    }
  } restore{*this, context, previous, status};
  RunCode(context);
  // Another thread only set the flag; the run comes home here.
  if (Stop.load()) AssignCode(SelfCode());
}

// The debugger's own run of the outermost program (its status and line
// reports) comes with the debugging commands; a debugged nested run and
// this one both step through the debug loop.
void TDebugProcessor::RunCode(TABLRunnerContext* context) {
  const bool debugged = context && context->DebugMode() && !context->Watching() && DebugInfo() &&
                        DebugInfo()->Count() > 0;
  if (debugged) DebugCode();
  else TProcessor::ExecCode();
}

// Marks which frame the current line works in for as long as it lives and
// puts the previous mark back afterwards, however the call ends; the
// address a step over returns to is the caller's again as well.
class TLineFrameMark {
 public:
  TLineFrameMark(TDebugProcessor& processor, Integer frame)
      : FProcessor(processor),
        FPrevious(processor.FLineFrame.exchange(frame)),
        FCallAddress(processor.FCallAddress) {}
  ~TLineFrameMark() {
    FProcessor.FLineFrame.store(FPrevious);
    FProcessor.FCallAddress = FCallAddress;
  }
  TLineFrameMark(const TLineFrameMark&) = delete;
  TLineFrameMark& operator=(const TLineFrameMark&) = delete;

  // The frame below the one a member call has just opened.
  static Integer CallersFrame(const TDebugProcessor& processor) {
    const Integer base = processor.StackBase();
    return base > 0 ? static_cast<Integer>(processor.Stack()[base - 1].IntVal) : -1;
  }

 private:
  TDebugProcessor& FProcessor;
  Integer FPrevious = -1;
  Integer FCallAddress = 0;
};

Integer TDebugProcessor::LineFrame() const {
  const Integer frame = FLineFrame.load();
  return frame >= 0 ? frame : StackBase();
}

void TDebugProcessor::DoGetExternalResult(Integer index, Integer objType, Integer paramCount) {
  const TLineFrameMark mark(*this, TLineFrameMark::CallersFrame(*this));
  TCorvaneProcessor::DoGetExternalResult(index, objType, paramCount);
}

void TDebugProcessor::DoSetExternalResult(Integer index, Integer objType, Integer paramCount) {
  const TLineFrameMark mark(*this, TLineFrameMark::CallersFrame(*this));
  TCorvaneProcessor::DoSetExternalResult(index, objType, paramCount);
}

void TDebugProcessor::ExecProc(Integer address, Integer paramCount) {
  // A routine run inside a member call stands in frames of its own.
  const TLineFrameMark mark(*this, -1);
  TABLRunnerContext* context = Context();
  if (!context || !context->DebugMode()) return TProcessor::ExecProc(address, paramCount);
  try {
    DebugProc(address, paramCount);
  } catch (...) {
    // Under the debugger the error was shown at its line; the caller goes on.
  }
}

qrv::abl::TABLOleObject* TDebugProcessor::CreateOleObject(bool onClient) {
  if (!onClient) return TCorvaneProcessor::CreateOleObject(false);
  return new TCorvaneOleObject(Context());
}

bool TDebugProcessor::ServesAnotherRun(const TABLRunnerContext& context) const {
  // A temporary processor or any other derived one keeps state of its own.
  if (typeid(*this) != typeid(TDebugProcessor)) return false;
  const auto* bound = static_cast<const TBuiltinContext*>(&context);
  return ContextObject() == bound && !InProcess() && !Interfaced() && !FOnChain && Code() == SelfCode() &&
         ComponentCount() == 0 && StackSlotCount() <= MaxKeptStackSlots &&
         SelfCode()->ByteSize() <= MaxKeptImageBytes;
}

// A kept processor is off every chain and out of the editor's sight (a
// debugging session keeps none): no other thread reads what is cleared
// here, and the stores need no ordering.
void TDebugProcessor::ClearLastRun() {
  FParentProcessor = nullptr;
  FProgID = 0;
  FLineNo = -1;
  FRunStatus = 0;
  FCallAddress = 0;
  FLineFrame.store(-1, std::memory_order_relaxed);
  FIdentifier.clear();
  FResVar.reset();
  FParams.clear();
  // A new processor has no line flags: a debugging session's load adds
  // its flags to what the image keeps. The code itself goes with the next
  // load, which empties the image first (RunProcessor empties it when no
  // program is asked for). Only a debugging session's runs add flags.
  if (SelfCode()->DebugInfo()->Count() > 0) SelfCode()->DebugInfo()->Clear();
  Tracing.store(false, std::memory_order_relaxed);
  IsRunning = false;
  Watching = false;
  WatchDisabled = false;
  Flag = 0;
  Obj = nullptr;
  ObjLoc = 0;
  ObjOfs = 0;
  OffsetSI = OffsetDI = false;
  ExitProc = 0;
  SetInfo(nullptr);
  SetOptions(0);
  SetCheckParamCount(0);
  SetMaxStackSlots(0);
  SetMaxTextSize(0);
  OnStartProcess = nullptr;
  OnEndProcess = nullptr;
  OnCommandTrace = nullptr;
  OnCodeLineTrace = nullptr;
  OnMessageBox = nullptr;
}

TSegmentStream* TDebugProcessor::GetFarCodeStream(Integer codeID) {
  TABLRunnerContext* context = Context();
  return context ? context->GetFarCodeStream(codeID) : TProcessor::GetFarCodeStream(codeID);
}

Integer TDebugProcessor::DebugProgID() const { return Code() ? Code()->ID() : 0; }

TProcessorVar* TDebugProcessor::GetPrmVar(Integer index) {
  if (index < 0) return nullptr;
  while (FParams.size() <= static_cast<size_t>(index))
    FParams.push_back(std::make_unique<TProcessorVar>(this, static_cast<Integer>(FParams.size())));
  return FParams[static_cast<size_t>(index)].get();
}

TProcessorVar* TDebugProcessor::ResVar() {
  if (!FResVar) FResVar = std::make_unique<TProcessorVar>(this, -1);
  return FResVar.get();
}

// ---- TTemporaryProcessor ----

TTemporaryProcessor::TTemporaryProcessor(plat::TComponent* owner) : TDebugProcessor(owner, false) {}

TTemporaryProcessor::~TTemporaryProcessor() = default;

AnsiString TTemporaryProcessor::ProgText() {
  std::lock_guard<std::mutex> guard(FTextLock);
  return FLines ? FLines->GetTextStr() : AnsiString();
}

void TTemporaryProcessor::SetProgText(const AnsiString& value) {
  std::lock_guard<std::mutex> guard(FTextLock);
  if (value.empty()) {
    FLines.reset();
  } else {
    if (!FLines) FLines.reset(plat::Construct<qrv::TAnsiStrings>());
    FLines->SetTextStr(value);
  }
  FChangeTime = plat::Now();
  if (FRunning) FCodeStale = true;
  else SetCode(nullptr);
}

qrv::TAnsiStrings* TTemporaryProcessor::Lines() {
  std::lock_guard<std::mutex> guard(FTextLock);
  if (!FLines) FLines.reset(plat::Construct<qrv::TAnsiStrings>());
  return FLines.get();
}

bool TTemporaryProcessor::HasLines() {
  std::lock_guard<std::mutex> guard(FTextLock);
  return FLines != nullptr;
}

double TTemporaryProcessor::ChangeTime() {
  std::lock_guard<std::mutex> guard(FTextLock);
  return FChangeTime == 0 ? 0 : qrv::DateTimeToDBTime(FChangeTime);
}

plat::TStream* TTemporaryProcessor::AsmCode() {
  if (!FAsmCode) FAsmCode.reset(plat::Construct<plat::TMemoryStream>());
  return FAsmCode.get();
}

bool TTemporaryProcessor::Running() {
  std::lock_guard<std::mutex> guard(FTextLock);
  return FRunning;
}

bool TTemporaryProcessor::InitProcess() {
  bool wasRunning = false;
  {
    std::lock_guard<std::mutex> guard(FTextLock);
    wasRunning = FRunning;
    FRunning = true;
  }
  bool started = false;
  try {
    started = TDebugProcessor::InitProcess();
  } catch (...) {
    std::lock_guard<std::mutex> guard(FTextLock);
    FRunning = wasRunning;
    throw;
  }
  if (!started) {
    std::lock_guard<std::mutex> guard(FTextLock);
    FRunning = wasRunning;
  }
  return started;
}

bool TTemporaryProcessor::DoneProcess() {
  const bool done = TDebugProcessor::DoneProcess();
  if (!done) return false;
  std::lock_guard<std::mutex> guard(FTextLock);
  FRunning = false;
  if (FCodeStale) {
    FCodeStale = false;
    SetCode(nullptr);
  }
  return true;
}

// ---- TProcessorVar ----

TProcessorVar::TProcessorVar(TProcessor* processor, Integer index) : FProcessor(processor), FIndex(index) {}

Integer TProcessorVar::ValueType() const {
  if (!FProcessor) return 0;
  const qrv::abl::TValueType type = FIndex < 0 ? FProcessor->MainResultType() : FProcessor->GetMainParamType(FIndex);
  return qrv::abl::ValueTypeToCastType(type);
}

Int64 TProcessorVar::AsInteger() const {
  if (!FProcessor) return 0;
  return FIndex < 0 ? FProcessor->MainIntResult() : FProcessor->GetMainIntParam(FIndex);
}

void TProcessorVar::SetAsInteger(Int64 value) {
  if (!FProcessor) return;
  if (FIndex < 0) FProcessor->SetMainIntResult(value);
  else FProcessor->SetMainIntParam(FIndex, value);
}

double TProcessorVar::AsFloat() const {
  if (!FProcessor) return 0;
  return FIndex < 0 ? FProcessor->MainFltResult() : FProcessor->GetMainFltParam(FIndex);
}

void TProcessorVar::SetAsFloat(double value) {
  if (!FProcessor) return;
  if (FIndex < 0) FProcessor->SetMainFltResult(value);
  else FProcessor->SetMainFltParam(FIndex, value);
}

AnsiString TProcessorVar::AsString() const {
  if (!FProcessor) return AnsiString();
  return FIndex < 0 ? FProcessor->MainStrResult() : FProcessor->GetMainStrParam(FIndex);
}

void TProcessorVar::SetAsString(const AnsiString& value) {
  if (!FProcessor) return;
  if (FIndex < 0) FProcessor->SetMainStrResult(value);
  else FProcessor->SetMainStrParam(FIndex, value);
}

Pointer TProcessorVar::AsObject() const {
  if (!FProcessor) return nullptr;
  return FIndex < 0 ? FProcessor->MainPtrResult() : FProcessor->GetMainPtrParam(FIndex);
}

void TProcessorVar::SetAsObject(Pointer value) {
  if (!FProcessor) return;
  if (FIndex < 0) FProcessor->SetMainPtrResult(value);
  else FProcessor->SetMainPtrParam(FIndex, value);
}

}  // namespace ablrunner
