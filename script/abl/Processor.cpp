#include "Processor.h"

#include "ProcessorItf.h"

#include "CodePage.h"
#include "FormatText.h"
#include "LiveCounter.h"
#include "SrvUtils.h"
#include "Threads.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <exception>
#include <limits>
#include <type_traits>

namespace qrv::abl {

// Stack growth moves the slots; a copying move would leave the text
// pointers handed out by the value primitives dangling.
static_assert(std::is_nothrow_move_constructible_v<TStackVal>);

namespace {

constinit TLiveCounter GAblProcessors{LiveProcessorsSlot};

[[maybe_unused]] const bool GProcCounterRegistered =
    (RegisterClassInstanceEnum("TABLProcessor", &TProcessor::InstanceCount), true);

}  // namespace

void StoreStr(TStackVal& v, const char* s) {
  TText& t = v.StrVal;
  if (s && t.Local.Ptr && s >= t.Local.Ptr && s < t.Local.Ptr + t.Local.Size) {
    AnsiString whole(s);
    t.Assign(whole.c_str());
  } else {
    t.Assign(s);
  }
  v.SetValType(vtChars);
}

void StoreTextSlow(TStackVal& v, std::string_view s) {
  v.StrVal.SetEmpty();
  v.StrVal.Append(s.data(), s.size());
  v.SetValType(vtChars);
}

void CopyWholeSlot(TStackVal& dst, const TStackVal& src) {
  if (&dst == &src) return;
  dst.IntVal = src.IntVal;
  dst.FltVal = src.FltVal;
  dst.PtrVal = src.PtrVal;
  dst.StrVal.Assign(src.StrVal);
  dst.IntInfo = src.IntInfo;
  dst.PtrInfo = src.PtrInfo;
  dst.SetValType(src.ValType());
}

// ---- lifetime ----

TProcessor::TProcessor(TComponent* owner) : TProjectComponent(owner) { GAblProcessors.Increment(); }

TProcessor::TProcessor(TComponent* owner, bool interfaced) : TProcessor(owner) { FInterfaced = interfaced; }

TProcessor::~TProcessor() {
  // A run that never reached DoneProcess still gives its objects back, as
  // a failed one.
  try {
    FRunFailed = true;
    FreeRunObjects();
  } catch (...) {
  }
  GAblProcessors.Decrement();
}

void TProcessor::SetObjectRegistry(std::shared_ptr<TABLObjectRegistry> registry) {
  if (!registry || FInProcess) return;
  std::lock_guard<std::mutex> guard(FObjectsLock);
  FObjects = std::move(registry);
  FObjectsMade.store(FObjects.get(), std::memory_order_release);
}

TABLObjectRegistry& TProcessor::MakeObjects() const {
  std::lock_guard<std::mutex> guard(FObjectsLock);
  if (TABLObjectRegistry* objects = FObjectsMade.load(std::memory_order_relaxed)) return *objects;
  FObjects = std::make_shared<TABLObjectRegistry>();
  FObjectsMade.store(FObjects.get(), std::memory_order_release);
  return *FObjects;
}

Integer TProcessor::InstanceCount() { return GAblProcessors.Value(); }

void TProcessor::SetCode(TSegmentStream* segment) {
  // The processor's own segment given back to it holds what the load is
  // about to replace: it ends empty, as it always has.
  if (!segment || segment == FSelfCode.get()) {
    FSelfCode->LoadImage(nullptr, 0);
    return;
  }
  FSelfCode->LoadImage(segment->Memory(), static_cast<size_t>(segment->Size()));
  FSelfCode->SetID(segment->ID());
}

void TProcessor::CheckInvariants() const {
#ifndef NDEBUG
  assert(FStackBase >= 0 && FStackTop >= -1);
  assert(static_cast<Int64>(FStackBase) + FStackTop < static_cast<Int64>(FStack.size()));
  assert(IsKnownCode(FCode));
  assert(FCodePos >= 0 && FCodePos <= FCode->Size());
#endif
}

// ---- loading a run ----

void TProcessor::ResetRun() {
  FCode = FSelfCode.get();
  FKnownCodes.clear();
  FFinalizing = false;
  FCallingProc = false;
  FInstructionReady = false;
  IsRunning = false;
  FExceptList.clear();
  FLastException.clear();
  FExceptionRaised = false;
  FRunFailed = false;
  FHalted = false;
  FOriginExcept.clear();
}

void TProcessor::LoadImageTables(const TCodeHeader& h) {
  TSegmentStream& code = *FSelfCode;
  const auto* bytes = static_cast<const std::uint8_t*>(code.Memory());
  FMainParams.clear();
  FHasMainResult = false;
  FClassProps.clear();
  // Descriptors that the image does not wholly contain are not read.
  if (h.MainParamCount > 0 && code.Contains(h.MainParamsPos, static_cast<Int64>(h.MainParamCount) * ParamRecSize)) {
    FMainParams.reserve(static_cast<size_t>(h.MainParamCount));
    for (Integer i = 0; i < h.MainParamCount; ++i) {
      const std::uint8_t* p = bytes + h.MainParamsPos + static_cast<Int64>(i) * ParamRecSize;
      FMainParams.push_back({ReadLEInt32(p), ReadLEInt32(p + 4)});
    }
  }
  if (h.MainResultPos != 0 && code.Contains(h.MainResultPos, ParamRecSize)) {
    FMainResParamRec = {ReadLEInt32(bytes + h.MainResultPos), ReadLEInt32(bytes + h.MainResultPos + 4)};
    FHasMainResult = true;
  }
  if (h.ClassPropsPos != 0 && code.Contains(h.ClassPropsPos, 2)) {
    Int64 pos = h.ClassPropsPos;
    const Word classes = ReadLEWord(bytes + pos);
    pos += 2;
    // Each class entry is read only when its whole member list is there.
    for (Word c = 0; c < classes && code.Contains(pos, 4); ++c) {
      const Word members = ReadLEWord(bytes + pos + 2);
      if (!code.Contains(pos + 4, static_cast<Int64>(members) * 2)) break;
      TClassLayout layout;
      layout.ClassID = ReadLEWord(bytes + pos);
      layout.MemberTypes.reserve(members);
      for (Word m = 0; m < members; ++m) layout.MemberTypes.push_back(ReadLEWord(bytes + pos + 4 + 2 * m));
      FClassProps.push_back(std::move(layout));
      pos += 4 + static_cast<Int64>(members) * 2;
    }
  }
}

void TProcessor::ShowImageTables(const TCodeHeader& h) {
  // Tables read from a kept image before any run wrote to it hold for each
  // reload of that image, which copies the same bytes in again: a processor
  // that serves run after run reads them once per kept load. Bytes a run
  // has written to are read again, as any others.
  TSegmentStream& code = *FSelfCode;
  const bool asKept = code.TakeAsKept();
  if (!asKept || FTablesLoad != code.ImageLoads()) {
    LoadImageTables(h);
    FTablesLoad = asKept ? code.ImageLoads() : 0;
  }
  FTablesShown = true;
}

const std::vector<TParamRec>& TProcessor::MainParams() const {
  static const std::vector<TParamRec> none;
  return FTablesShown ? FMainParams : none;
}

const std::vector<TClassLayout>& TProcessor::ClassProps() const {
  static const std::vector<TClassLayout> none;
  return FTablesShown ? FClassProps : none;
}

bool TProcessor::InitProcess() {
  if (FInProcess) return false;
  ResetRun();
  FInstruction = TInstruction();
  TSegmentStream& code = *FSelfCode;
  const TCodeHeader h = code.ReadHeader();
  try {
    code.LoadStringRes(h.StringResPos);
  } catch (const plat::Exception& e) {
    throw ELastABLException(e.Message(), plat::AnsiToUnicode(e.ClassName()));
  }
  FInProcess = true;
  // The header's stack size is only a hint taken up to the limit; the stack
  // grows further on demand.
  EnsureStack(std::clamp<Int64>(h.StackSize, 0, FMaxStackSlots));
  OffsetSI = OffsetDI = false;
  ShowImageTables(h);
  // Objects still held for this processor belong to no clean end of a run.
  FRunFailed = true;
  FreeRunObjects();
  FRunFailed = false;
  ReadTextSizeSetting();
  if (OnStartProcess) OnStartProcess(this);
  FStartPos = h.StartPos;
  FCodePos = code.Contains(h.StartPos, 0) ? h.StartPos : static_cast<Integer>(code.Size());
  FStackTop = -1;
  FStackBase = 0;
  // Other threads do hold the flag's address across runs, but nothing is
  // published through it, and a stop asked while the run is being set up is
  // lost to this reset whatever the order; a later request is ordered after
  // it by whatever told its thread the run had begun. An ordered store would
  // only cost a locked instruction on every run.
  Stop.store(false, std::memory_order_relaxed);
  StoreInt(FRegs[rgCount], h.MainParamCount);
  CheckInvariants();
  return true;
}

Int64 TProcessor::TextSizeSetting(IClientSession* session) {
  Int64 bytes = 0;
  if (!session || !plat::TryStrToInt64(session->GetServerSetting("Corvane", MaxTextSizeSetting, AnsiString()), bytes))
    return 0;
  return bytes > 0 ? bytes : 0;
}

void TProcessor::ReadTextSizeSetting() {
  if (const Int64 bytes = TextSizeSetting(GetSession()); bytes > 0) SetMaxTextSize(bytes);
}

// ---- ending a run ----

void TProcessor::FinalizeBlocks() {
  while (!FExceptList.empty() && FExceptList.back().IsExcept) FExceptList.pop_back();
  if (FExceptList.empty()) return;
  TExceptPoint point = FExceptList.back();
  FExceptList.pop_back();
  ResumeAt(point);
  // A stop asked before the run ended must not skip the finally blocks; one
  // asked while they run ends them.
  Stop.store(false);
  while (NextInstruction()) {
    if (Tracing) {
      bool skip = false;
      TraceHook(FCodePos - InstructionSize, false, skip);
      if (skip) continue;
    }
    try {
      Dispatch();
    } catch (...) {
      // Errors of finally blocks while the run ends are dropped.
    }
    if (Stop.load(std::memory_order_relaxed)) break;
  }
}

bool TProcessor::EndRunsCode() const {
  if (OnEndProcess) return true;
  for (const TExceptPoint& point : FExceptList)
    if (!point.IsExcept) return true;
  const TABLObjectRegistry* objects = MadeObjects();
  return objects && objects->HoldsRuns();
}

bool TProcessor::DoneProcess() {
  if (FFinalizing || !FInProcess) return false;
  // Only code that runs while the run ends (finally blocks, the end
  // handler, what the run's objects do when freed) reads the session's
  // formats or asks whether the run failed. Most runs leave none, and
  // ending them installs no formats and asks the runtime about no
  // exception in flight.
  const bool runsCode = EndRunsCode();
  const plat::TFormatContextScope formats(runsCode ? FFormatContext : nullptr);
  // A halt is the script's own end; only a stop from outside fails the run.
  FRunFailed = FRunFailed || (Stop.load() && !FHalted) || (runsCode && std::uncaught_exceptions() > 0);
  FFinalizing = true;
  struct TFinalizingReset {
    bool& Flag;
    ~TFinalizingReset() { Flag = false; }
  } reset{FFinalizing};
  if (!FExceptList.empty()) FinalizeBlocks();
  if (OnEndProcess) OnEndProcess(this);
  // An ended run refuses further instructions as a stopped one does;
  // nothing else is published through the flag, so an ordered store (a
  // locked instruction on every run) buys nothing.
  Stop.store(true, std::memory_order_relaxed);
  FInstructionReady = false;
  FReturnHalfCode = nullptr;
  FInProcess = false;
  for (TStackVal& slot : FStack) ResetSlot(slot);
  FTablesShown = false;
  FExceptList.clear();
  FStackBase = 0;
  FStackTop = -1;
  FCode = FSelfCode.get();
  FCodePos = 0;
  FKnownCodes.clear();
  // A fixed few: straight stores, without a loop's count and jump.
#pragma GCC unroll 8
  for (TStackVal& r : FRegs) ResetSlot(r);
  CheckInvariants();
  FreeRunObjects();
  return true;
}

// ---- the loops ----

void TProcessor::Execute() {
  if (!InitProcess()) return;
  ExecStartedCode();
  DoneProcess();
}

void TProcessor::ExecStartedCode() {
  try {
    ExecCode();
  } catch (...) {
    // Whatever the error left behind (a far segment, stack cells, handler
    // blocks) ends with the run instead of meeting the next one.
    FRunFailed = true;
    DoneProcess();
    throw;
  }
}

void TProcessor::ExecCode() {
  const plat::TFormatContextScope formats(FFormatContext);
  if (FCode->Size() < 5) return;
  FCodePos = FCode->Contains(FStartPos, 0) ? FStartPos : static_cast<Integer>(FCode->Size());
  RunInstructions(nullptr);
}

void TProcessor::RunInstructions(const bool* finished) {
  // Deep enough, nested runs would take the whole thread's stack, whatever
  // bound a host sets on nesting: the script gets an error instead. A
  // nested run's error is captured by the instruction that started it.
  if (plat::NativeStackLeft() < NativeStackReserve) {
    if (finished) RaiseNativeStackExhausted();
    return FailTopLevelRun();
  }
  for (;;) {
    // The plain loop hands over only when a debugger switched Tracing on.
    if (!Tracing) {
      // A step may have stopped between a value return's move and its
      // return; the plain loop decodes whole instructions only, so the
      // return runs here first.
      if (FReturnHalfCode) [[unlikely]] {
        if ((finished && *finished) || !NextInstruction()) return;
        ExecuteInstruction();
        if (Stop.load(std::memory_order_relaxed)) return;
        continue;
      }
      if (RunPlain(finished)) return;
      continue;
    }
    if ((finished && *finished) || !NextInstruction()) return;
    bool skip = false;
    TraceHook(FCodePos - InstructionSize, false, skip);
    if (skip) continue;
    ExecuteInstruction();
    if (Stop.load(std::memory_order_relaxed)) return;
  }
}

void TProcessor::FailTopLevelRun() {
  try {
    RaiseNativeStackExhausted();
  } catch (const EABLError& e) {
    CaptureError(&e, e.ClassName(), FCode->ID(), FCodePos);
  }
  // No handler can run without the stack it would need: the error leaves
  // the machine even where a protected block took it.
  ExceptionAction(3);
}

void TProcessor::ExecProc(Integer address, Integer paramCount) {
  const plat::TFormatContextScope formats(FFormatContext);
  if (FCode->Size() < 5) return;
  // Everything the nested run may change comes back on every way out.
  struct TSavedRun {
    TProcessor& P;
    TSegmentStream* Code;
    Integer Base, Top, Pos;
    bool Calling;
    std::vector<TExceptPoint> Blocks;
    ~TSavedRun() {
      P.FFinishFlags.pop_back();
      P.FExceptList.swap(Blocks);
      P.FCode = Code;
      P.FStackBase = Base;
      P.FStackTop = Top;
      P.FCodePos = Pos;
      P.FCallingProc = Calling;
      P.CheckInvariants();
    }
  };
  bool finished = false;
  FFinishFlags.push_back(&finished);
  TSavedRun saved{*this, FCode, FStackBase, FStackTop, FCodePos, FCallingProc, {}};
  saved.Blocks.swap(FExceptList);
  FCallingProc = true;
  InitLocalStack(0);
  TStackVal& ret = Push();
  ret.PtrVal = FCode;
  ret.IntVal = FCodePos;
  ret.PtrInfo = &finished;
  FRegs[rgCount].IntVal = paramCount;
  // An address outside the code runs nothing, as a code end does.
  FCodePos = FCode->Contains(address, 0) ? address : static_cast<Integer>(FCode->Size());
  RunInstructions(&finished);
}

void TProcessor::ExecFarProc(Integer codeID, Integer address, Integer paramCount) {
  if (codeID == 0) return ExecProc(address, paramCount);
  TSegmentStream* target = GetFarCodeStream(codeID);
  // A far call has nothing to fall back on: a program with no code there
  // is the caller's error, not an empty run.
  if (!target || !target->Contains(address, 0)) RaiseBadCodeRef(address);
  if (!IsKnownCode(target)) FKnownCodes.push_back(target);
  struct TSavedCode {
    TProcessor& P;
    TSegmentStream* Code;
    Integer Pos;
    ~TSavedCode() {
      P.FCode = Code;
      P.FCodePos = Pos;
    }
  } saved{*this, FCode, FCodePos};
  // The nested run returns to this position of the far segment; the
  // caller's own comes back above.
  FCode = target;
  FCodePos = 0;
  ExecProc(address, paramCount);
}

void TProcessor::ExecuteInstruction() {
  const Integer codeID = FCode->ID();
  const Integer codePos = FCodePos;
  try {
    Dispatch();
  } catch (const plat::Exception& e) {
    CaptureError(&e, e.ClassName(), codeID, codePos);
  } catch (const std::bad_alloc& e) {
    CaptureError(&e, "EOutOfMemory", codeID, codePos);
  } catch (const std::exception& e) {
    CaptureError(&e, "Exception", codeID, codePos);
  }
}

void TProcessor::CaptureError(const std::exception* e, const AnsiString& className, Integer codeID, Integer codePos) {
  FLastException = e->what();
  if (TWriteErrorLogInfo log = WriteErrorLogInfo.load()) {
    if (IClientSession* session = GetSession()) {
      TText details;
      details.Assign(("[" + std::to_string(codeID) + ":" + std::to_string(codePos) + "]").c_str());
      log(session->GetConfigName(), session->GetSessionID(), e, 3, &details);
    }
  }
  FExceptionRaised = true;
  if (FOriginExcept.empty()) {
    const auto* last = dynamic_cast<const ELastABLException*>(e);
    FOriginExcept = last ? plat::UnicodeToAnsi(last->OriginalException()) : className;
  }
  ExceptionAction(2);
}

// ---- protected blocks ----

void TProcessor::ResumeAt(const TExceptPoint& point) {
  FCode = point.Code;
  FStackBase = point.StackBase;
  FStackTop = point.StackTop;
  FCodePos = point.Ofs;
}

void TProcessor::SafeExceptPoint(Int64 ofs, bool isExcept) {
  CheckCodePos(FCode, ofs);
  FExceptList.push_back({FCode, static_cast<Integer>(ofs), FStackBase, FStackTop, isExcept});
}

void TProcessor::RaiseToHandler() {
  if (FLastException.empty()) return;
  // The first error of a run names the run's origin, an error no block
  // takes leaves the machine, and a logged error needs its exception: those
  // take the way of every other error.
  if (FExceptList.empty() || FOriginExcept.empty() || (WriteErrorLogInfo.load() && GetSession())) {
    ExceptionAction(3);
    return;
  }
  FExceptionRaised = true;
  ExceptionAction(2);
}

void TProcessor::RaiseLastException() {
  throw ELastABLException(FLastException, plat::AnsiToUnicode(FOriginExcept));
}

void TProcessor::ExceptionAction(Integer action) {
  switch (action) {
    case 1:
      FExceptionRaised = false;
      break;
    case 2:
      if (FFinalizing) {
        while (!FExceptList.empty() && FExceptList.back().IsExcept) FExceptList.pop_back();
        if (FExceptList.empty()) {
          FCodePos = static_cast<Integer>(FCode->Size());
        } else {
          ResumeAt(FExceptList.back());
          FExceptList.pop_back();
        }
      } else if (!FExceptList.empty()) {
        TExceptPoint point = FExceptList.back();
        FExceptList.pop_back();
        // The saved stack may no longer be open (a damaged image); the
        // handler then meets a script error at its first stack access.
        if (FExceptionRaised) ResumeAt(point);
      } else if (FExceptionRaised) {
        FExceptionRaised = false;
        if (!FCallingProc) {
          FRunFailed = true;
          DoneProcess();
        }
        RaiseLastException();
      }
      break;
    case 3:
      if (FLastException.empty()) break;
      if (!FOriginExcept.empty()) RaiseLastException();
      throw EWorkFlowError(FLastException);
    default:
      break;
  }
}

// ---- control transfer ----

bool TProcessor::IsKnownCode(const TSegmentStream* code) const {
  return code == FSelf || std::find(FKnownCodes.begin(), FKnownCodes.end(), code) != FKnownCodes.end();
}

bool TProcessor::IsFinishFlag(const void* flag) const {
  return std::find(FFinishFlags.begin(), FFinishFlags.end(), flag) != FFinishFlags.end();
}

void TProcessor::PushCode(Pointer info) {
  TStackVal& slot = Push();
  slot.PtrVal = FCode;
  slot.IntVal = FCodePos;
  slot.PtrInfo = info;
}

void TProcessor::PopCode() {
  if (FStackTop < 0) RaiseBadReturnSlot();
  TStackVal& slot = TopSlot();
  auto* code = static_cast<TSegmentStream*>(slot.PtrVal);
  if (!IsKnownCode(code) || !code->Contains(slot.IntVal, 0)) RaiseBadReturnSlot();
  if (slot.PtrInfo && !IsFinishFlag(slot.PtrInfo)) RaiseBadReturnSlot();
  FCode = code;
  FCodePos = static_cast<Integer>(slot.IntVal);
  if (slot.PtrInfo) *static_cast<bool*>(slot.PtrInfo) = true;
  Pop();
}

void TProcessor::Call(Int64 pos, Integer paramCount) {
  CheckCodePos(FCode, pos);
  OpenCallFrame(FCodePos, paramCount);
  FCodePos = static_cast<Integer>(pos);
}

Integer TProcessor::CallLink(Integer linkSteps) {
  // The callee's static link is the frame of the procedure it is declared
  // in: 1 names the calling frame itself, 0 the caller's own static link,
  // 2 and more that many links out along the chain.
  const Integer steps = linkSteps == 1 ? 0 : linkSteps == 0 ? 1 : linkSteps;
  Integer link = FStackBase;
  for (Integer i = 0; i < steps; ++i) link = SlotAt(link).IntInfo;
  return link;
}

void TProcessor::LocalCall(Int64 pos, Integer paramCount, Integer linkSteps) {
  CheckCodePos(FCode, pos);
  const Integer link = CallLink(linkSteps);
  OpenCallFrame(FCodePos, paramCount).IntInfo = link;
  FCodePos = static_cast<Integer>(pos);
}

void TProcessor::FarCall(Int64 pos, Integer packed) {
  TSegmentStream* target = GetFarCodeStream(static_cast<Integer>(static_cast<std::uint32_t>(packed) >> 16));
  if (!target) RaiseBadCodeRef(pos);
  CheckCodePos(target, pos);
  if (!IsKnownCode(target)) FKnownCodes.push_back(target);
  InitLocalStack(0);
  PushCode(nullptr);
  FRegs[rgCount].IntVal = packed & 0xFFFF;
  FCode = target;
  FCodePos = static_cast<Integer>(pos);
}

TSegmentStream* TProcessor::GetFarCodeStream(Integer codeID) { return FCode; }

void TProcessor::AssignCode(TSegmentStream* code) {
  if (!code) return;
  if (!IsKnownCode(code)) FKnownCodes.push_back(code);
  FCode = code;
  if (FCodePos > code->Size()) FCodePos = static_cast<Integer>(code->Size());
  CheckInvariants();
}

void TProcessor::Return() {
  PopCode();
  StoreInt(FRegs[rgCount], 0);
  PopStack();
}

// ---- objects ----

void TProcessor::CheckLiveObject(Pointer obj) {
  TABLObjectRegistry* objects = MadeObjects();
  if (!objects || !objects->Contains(obj)) RaiseUnknownObject();
}

void TProcessor::AddRefObj() {
  if (!Obj) return;
  CheckLiveObject(Obj);
  AddObjectRef(static_cast<TObject*>(Obj));
}

void TProcessor::ReleaseObj() {
  if (!Obj) return;
  Pointer obj = Obj;
  Obj = nullptr;
  FreeObject(obj);
}

void TProcessor::FreeObject(Pointer obj) {
  if (!obj) return;
  TABLObjectRegistry* objects = MadeObjects();
  switch (objects ? objects->Release(obj) : rrUnknown) {
    case rrFreed: return;
    case rrForeign: RaiseForeignObject();
    case rrUnknown: RaiseUnknownObject();
    case rrBusy: RaiseBusyObject();
  }
}

}  // namespace qrv::abl
