// The debugger's side of the machine: the loops that report source lines
// and instructions to the hooks, and single-stepping by instruction, by line
// and over calls. Instructions run through the same handlers as in the
// plain loops; only the reports and the bookkeeping of calls are added.
#include "Processor.h"

#include "FormatText.h"
#include "SrvUtils.h"

#include <limits>

namespace qrv::abl {

namespace {

static_assert(OpCall == 191 && OpCallRes == 441 && OpFarCall == 443 && OpLocalCall == 448);
static_assert(OpReturn == 192 && OpFarReturn == 444);

// The calls that drop their arguments on return are calls like the others.
bool AblIsCall(Integer cmd) {
  return cmd == OpCall || cmd == OpCallRes || cmd == OpFarCall || cmd == OpLocalCall || cmd == OpCallDrop ||
         cmd == OpLocalCallDrop;
}

// The fused returns (with or without a value) close the frame first and
// then return like Return.
bool AblIsReturn(Integer cmd) {
  return cmd == OpReturn || cmd == OpFarReturn ||
         (cmd >= 0 && cmd < AllOpcodeCount && InstructionTable[static_cast<size_t>(cmd)].Family == TOpFamily::FrameReturn);
}

Integer AblInnerAddress(const std::vector<TDebugLevel>& levels) { return levels.empty() ? 0 : levels.back().Address; }

bool AblInnerSkip(const std::vector<TDebugLevel>& levels) { return !levels.empty() && levels.back().Skip; }

void AblStoreSkip(std::vector<TDebugLevel>& levels, bool skip) {
  if (!levels.empty()) levels.back().Skip = skip;
}

}  // namespace

// NextInstruction knows the value returns as one run of numbers.
static_assert(OpReturnIntStack == 556 && OpReturnFltStack == 557 && OpReturnIntImm == 558);

void TProcessor::SplitValueReturn() {
  // A cell cut short: the whole instruction runs, and fails as it does in
  // the plain loop.
  if (!FCode->Contains(FCodePos, DataCellSize)) return;
  const auto* cell = static_cast<const std::uint8_t*>(FCode->Memory()) + FCodePos;
  // The cell keeps the return's whole line; a negative one reads as the
  // 16 bits an instruction would keep of it.
  const Int64 line = ReadLEInt64(cell);
  FReturnHalfLine = line >= 0 && line <= std::numeric_limits<Integer>::max() ? static_cast<Integer>(line)
                                                                             : static_cast<Integer>(line & 0xFFFF);
  FReturnHalfAt = FCodePos;
  FReturnHalfCode = FCode;
  constexpr auto set = static_cast<std::uint8_t>(TArithOp::Set);
  constexpr Integer intMove = FindOpcode(TOpFamily::Move, 0, otInt, olStack, olReg);
  constexpr Integer fltMove = FindOpcode(TOpFamily::Move, 0, otFlt, olStack, olReg);
  constexpr Integer intSet = FindOpcode(TOpFamily::Imm, set, otInt, olReg);
  const Integer value = FInstruction.Val1;
  if (FInstruction.CMDID == OpReturnIntImm) FInstruction = {static_cast<Word>(intSet), rgRes, value, FInstruction.LineNum};
  else FInstruction = {static_cast<Word>(FInstruction.CMDID == OpReturnIntStack ? intMove : fltMove), value, rgRes,
                       FInstruction.LineNum};
}

bool TProcessor::NextReturnHalf() {
  TSegmentStream* const code = FReturnHalfCode;
  FReturnHalfCode = nullptr;
  // The move failed and the run went on elsewhere: decoded as usual.
  if (code != FCode || FReturnHalfAt != FCodePos) return NextInstruction();
  FInstruction = {static_cast<Word>(OpFrameReturn), 0, 0, FReturnHalfLine};
  FCodePos += DataCellSize;
  return true;
}

bool TProcessor::NextDebugInstruction() {
  const Integer at = FCodePos;
  // The return half carries its whole line already.
  const bool returnHalf = FReturnHalfCode == FCode && FReturnHalfAt == FCodePos;
  if (!NextInstruction()) return false;
  if (!returnHalf) FInstruction.LineNum = FCode->FullLine(at, FInstruction.LineNum);
  return true;
}

void TProcessor::CodeLineHook(Integer lineNumber, Integer callAddress, bool afterCall, bool& skip) {
  if (OnCodeLineTrace) OnCodeLineTrace(this, lineNumber);
}

void TProcessor::DebugExecuteInstruction(const std::vector<TDebugLevel>& levels) {
  auto fail = [&](const std::exception& e, bool scriptError) {
    FLastException = e.what();
    FExceptionRaised = true;
    if (!scriptError) ExceptionHook(FInstruction.LineNum, AblInnerAddress(levels));
    ExceptionAction(2);
  };
  try {
    Dispatch();
  } catch (const ELastABLException& e) {
    fail(e, true);
  } catch (const std::exception& e) {
    fail(e, false);
  }
}

void TProcessor::EnterCall(std::vector<TDebugLevel>& levels, bool skip) {
  const Integer cmd = FInstruction.CMDID;
  if (!AblIsCall(cmd)) return;
  const Integer address = cmd == OpCallRes ? static_cast<Integer>(FRegs[rgRes].IntVal) : FInstruction.Val1;
  levels.push_back({FInstruction.LineNum, address, skip, FCode});
}

void TProcessor::ReportLine(std::vector<TDebugLevel>& levels, Integer& lastLine, TSegmentStream*& lastCode,
                            bool& afterCall, bool& skip) {
  if (FInstruction.LineNum == lastLine && FCode == lastCode) return;
  skip = AblInnerSkip(levels);
  lastLine = FInstruction.LineNum;
  lastCode = FCode;
  CodeLineHook(FInstruction.LineNum, AblInnerAddress(levels), afterCall, skip);
  AblStoreSkip(levels, skip);
  afterCall = false;
}

void TProcessor::Debug() {
  if (!InitProcess()) return;
  try {
    DebugCode();
  } catch (...) {
    DoneProcess();
    throw;
  }
  DoneProcess();
}

void TProcessor::DebugCode() {
  const plat::TFormatContextScope formats(FFormatContext);
  Integer lastLine = -1;
  TSegmentStream* lastCode = FCode;
  std::vector<TDebugLevel> levels;
  bool afterCall = false;
  bool skip = false;
  FCodePos = FStartPos;
  while (!Stop.load()) {
    const Integer at = FCodePos;
    if (!NextDebugInstruction()) break;
    const Integer cmd = FInstruction.CMDID;
    EnterCall(levels, skip);
    if (!Stop.load()) {
      ReportLine(levels, lastLine, lastCode, afterCall, skip);
      if (Tracing) {
        skip = AblInnerSkip(levels);
        const Integer next = FCodePos;
        FCodePos = at;
        TraceHook(AblInnerAddress(levels), afterCall, skip);
        FCodePos = next;
        AblStoreSkip(levels, skip);
      }
    }
    DebugExecuteInstruction(levels);
    if (AblIsCall(cmd)) afterCall = true;
    if (AblIsReturn(cmd) && !levels.empty()) {
      lastLine = Tracing ? -1 : levels.back().Line;
      lastCode = levels.back().Code;
      levels.pop_back();
      skip = AblInnerSkip(levels);
    }
  }
}

void TProcessor::DebugProc(Integer address, Integer paramCount) {
  const plat::TFormatContextScope formats(FFormatContext);
  if (FCode->Size() < 5) return;
  TSegmentStream* const code = FCode;
  const Integer base = FStackBase, top = FStackTop, pos = FCodePos;
  const bool calling = FCallingProc;
  const TInstruction instruction = FInstruction;
  std::vector<TExceptPoint> blocks;
  blocks.swap(FExceptList);
  bool finished = false;
  bool skip = false;
  FFinishFlags.push_back(&finished);
  // Everything the procedure may change comes back on every way out, after
  // its pending finally blocks ran, and the end is reported as line -1.
  auto restore = [&] {
    FinalizeProcBlocks();
    FFinishFlags.pop_back();
    FExceptList.swap(blocks);
    FCode = code;
    FStackBase = base;
    FStackTop = top;
    FCodePos = pos;
    FCallingProc = calling;
    FInstruction = instruction;
    CheckInvariants();
    CodeLineHook(-1, address, true, skip);
  };
  try {
    FCallingProc = true;
    std::vector<TDebugLevel> levels{{-1, address, false, nullptr}};
    InitLocalStack(0);
    PushCode(&finished);
    FRegs[rgCount].IntVal = paramCount;
    FCodePos = FCode->Contains(address, 0) ? address : static_cast<Integer>(FCode->Size());
    Integer lastLine = -1;
    TSegmentStream* lastCode = FCode;
    bool afterCall = false;
    while (!finished && !Stop.load()) {
      if (Tracing) {
        skip = AblInnerSkip(levels);
        TraceHook(AblInnerAddress(levels), afterCall, skip);
        AblStoreSkip(levels, skip);
      }
      if (!NextDebugInstruction()) break;
      const Integer cmd = FInstruction.CMDID;
      EnterCall(levels, false);
      if (!Stop.load()) ReportLine(levels, lastLine, lastCode, afterCall, skip);
      DebugExecuteInstruction(levels);
      if (AblIsCall(cmd)) afterCall = true;
      if (AblIsReturn(cmd) && !levels.empty()) {
        lastLine = levels.back().Line;
        lastCode = levels.back().Code;
        levels.pop_back();
      }
    }
  } catch (...) {
    restore();
    throw;
  }
  restore();
}

void TProcessor::FinalizeProcBlocks() {
  if (FExceptList.empty()) return;
  // The finally blocks a stopped procedure left open run one after another
  // as at the end of a run, each closing action moving on to the next, so
  // that none of them falls through into the code behind it. A stop asked
  // before stays asked for the loops outside.
  const bool stopped = Stop.load();
  const bool finalizing = FFinalizing;
  FFinalizing = true;
  struct TRestore {
    TProcessor& P;
    bool Stopped, Finalizing;
    ~TRestore() {
      P.FFinalizing = Finalizing;
      if (Stopped) P.Stop.store(true);
    }
  } restore{*this, stopped, finalizing};
  FinalizeBlocks();
  FExceptList.clear();
}

void TProcessor::StartDebug() {
  if (!InitProcess()) DoneProcess();
}

void TProcessor::TraceCommand() {
  const plat::TFormatContextScope formats(FFormatContext);
  if (!FInProcess) StartDebug();
  if (FInstructionReady) {
    FInstructionReady = false;
    ExecuteInstruction();
  }
  // The return half of a value return waits in a cell shorter than an
  // instruction, which may end the code.
  const bool returnHalf = FReturnHalfCode == FCode && FReturnHalfAt == FCodePos;
  if (Stop.load() || (!returnHalf && !FCode->Contains(FCodePos, InstructionSize))) {
    EndDebug();
    return;
  }
  NextDebugInstruction();
  if (OnCommandTrace) OnCommandTrace(this, FInstruction);
  FInstructionReady = true;
}

void TProcessor::TraceCodeLine(bool stepOver) {
  const Integer startLine = FInstructionReady ? FInstruction.LineNum : -1;
  while (!Stop.load()) {
    struct TRunning {
      bool& Flag;
      ~TRunning() { Flag = false; }
    } running{IsRunning};
    IsRunning = true;
    if (FInstructionReady && stepOver && AblIsCall(FInstruction.CMDID)) {
      // The called code runs through without stopping, up to the
      // instruction behind the call.
      const Integer target = FCodePos + InstructionSize;
      do {
        TraceCommand();
      } while (!Stop.load() && FCodePos != target);
    } else {
      TraceCommand();
    }
    if (!Stop.load() && FInstruction.LineNum != startLine) {
      bool skip = stepOver;
      CodeLineHook(FInstruction.LineNum, 0, false, skip);
      return;
    }
  }
}

void TProcessor::Continue() {
  const plat::TFormatContextScope formats(FFormatContext);
  if (!FInProcess) return;
  try {
    if (FInstructionReady) {
      FInstructionReady = false;
      ExecuteInstruction();
    }
    if (!Stop.load()) RunInstructions(nullptr);
  } catch (...) {
    DoneProcess();
    throw;
  }
  DoneProcess();
}

}  // namespace qrv::abl
