// What a run under the debugger does at every new line, before every
// instruction while tracing, and on an error: tell the editor where it
// stands and, when it must stop, block on the editor's next step.
#include "uProcessors.h"

#include "PrjObjects.h"
#include "PrjStreams.h"
#include "uDebugger.h"
#include "uRunnerContext.h"

#include <atomic>

namespace ablrunner {

namespace {

constexpr const char* RunErrorText = "Ошибка исполнения программы:";

// The flags of a line are kept in the pointer slot itself, not behind it. The atomic view lets the
// editor's thread flip a breakpoint while the program reads the line. The index is not checked
// here, so HasLine must come first.
std::atomic_ref<void*> LineEntry(qrv::TItems* flags, Integer lineNo) {
  return std::atomic_ref<void*>(const_cast<void*&>(flags->List()[lineNo]));
}

bool HasLine(qrv::TItems* flags, Integer lineNo) { return flags && lineNo >= 0 && lineNo < flags->Count(); }

// Type, float, integer and string are written whatever the type of the value, so each entry has
// the same fields in the same order. A null string is written as an empty one.
void WriteCPUEntry(plat::TStream* stream, bool isRegister, Integer index, const qrv::abl::TStackVal& value) {
  qrv::WriteBooleanToStream(stream, isRegister);
  qrv::WriteIntegerToStream(stream, index);
  qrv::WriteIntegerToStream(stream, static_cast<Integer>(value.ValType()));
  qrv::WriteFloatToStream(stream, value.FltVal);
  qrv::WriteIntegerToStream(stream, static_cast<Integer>(value.IntVal));
  const char* text = value.StrVal.AsAnsiChar();
  qrv::WriteStringToStream(stream, text ? AnsiString(text) : AnsiString());
}

}  // namespace

// Lines outside the table read as 0, that is, without code and without a breakpoint.
Integer ReadLineFlags(qrv::TItems* flags, Integer lineNo) {
  if (!HasLine(flags, lineNo)) return 0;
  return static_cast<Integer>(reinterpret_cast<NativeInt>(LineEntry(flags, lineNo).load()));
}

void FlipBreakPoint(qrv::TItems* flags, Integer lineNo) {
  if (!HasLine(flags, lineNo)) return;
  std::atomic_ref<void*> entry = LineEntry(flags, lineNo);
  void* seen = entry.load();
  // When another thread changed the entry in between, the exchange fails and loads the new value
  // into seen. The next pass tests and flips that value, so no change is lost.
  for (;;) {
    const NativeInt value = reinterpret_cast<NativeInt>(seen);
    if (!(value & LineHasCode)) return;
    if (entry.compare_exchange_weak(seen, reinterpret_cast<void*>(value ^ LineBreakPoint))) return;
  }
}

// Watch evaluation must not open windows in the editor, hence the test of Watching.
void TDebugProcessor::ShowProgram() {
  TABLRunnerContext* context = Context();
  if (Watching || !context) return;
  Integer progID = DebugProgID();
  if (!context->GetDebugger()->ProgramIsOpen(progID))
    context->OpenProgram(progID, AnsiString(), AnsiString(), false, false);
}

// FLineNo remembers the last line sent, so staying on a line costs no traffic. Watches are
// refreshed with each move to keep their values in step with the line.
void TDebugProcessor::ScrollToLine(Integer lineNo) {
  TABLRunnerContext* context = Context();
  if (!context || lineNo == FLineNo) return;
  context->GetDebugger()->ScrollToLine(DebugProgID(), lineNo);
  context->ResetWatches(DebugProgID());
  FLineNo = lineNo;
}

void TDebugProcessor::StopHere() {
  TABLRunnerContext* context = Context();
  context->ResetDebugStatus(dsStep);
  context->WaitDebugStatus();
}

void TDebugProcessor::CodeLineHook(Integer lineNumber, Integer callAddress, bool afterCall, bool& skip) {
  TABLRunnerContext* context = Context();
  if (!context || Watching) return;
  if (lineNumber == -1) return ScrollToLine(-1);
  const Integer flags = ReadLineFlags(DebugInfo(), lineNumber);
  const bool runTo = context->RunToLineNo() == lineNumber && context->RunToProgID() == DebugProgID();
  if ((flags & LineBreakPoint) || (runTo && HasLine(DebugInfo(), lineNumber))) {
    // Any stop in this branch drops the run-to target, even one caused by a breakpoint on a
    // different line.
    context->ClearRunToLine();
    FCallAddress = callAddress;
    skip = false;
    ShowProgram();
    // Makes ScrollToLine send again when a loop returns to the line shown last; otherwise the
    // equal line number would be ignored.
    FLineNo = -1;
    ScrollToLine(lineNumber);
    return StopHere();
  }
  switch (context->RunStatus()) {
    // Called at each line but cheap, as ResetStatus sends nothing when the status has not changed.
    case dsRun: return context->ResetDebugStatus(dsRun);
    case dsStepOver:
      if (afterCall) skip = true;
      FCallAddress = callAddress;
      // Inside a call being stepped over, the program goes on without a stop. Once that no longer
      // holds, control falls into the plain step below.
      if (callAddress != 0 && skip) return context->ResetDebugStatus(dsStepOver);
      [[fallthrough]];
    case dsStep:
      FCallAddress = callAddress;
      skip = false;
      ShowProgram();
      ScrollToLine(lineNumber);
      // While tracing, the stop is left to TraceHook, which acts before each instruction; stopping
      // here too would halt twice.
      if (!Tracing.load()) StopHere();
      return;
    default: return;
  }
}

void TDebugProcessor::TraceHook(Integer callAddress, bool afterCall, bool& skip) {
  TABLRunnerContext* context = Context();
  if (!context || Watching) return;
  switch (context->RunStatus()) {
    case dsStepOver:
      if (afterCall) skip = true;
      FCallAddress = callAddress;
      if (callAddress != 0 && skip) return;
      break;
    case dsStep: FCallAddress = callAddress; break;
    default: return;
  }
  skip = false;
  ShowDebugCPU();
  StopHere();
}

void TDebugProcessor::ExceptionHook(Integer lineNumber, Integer callAddress) {
  TABLRunnerContext* context = Context();
  if (!context || Watching) return;
  ShowProgram();
  FCallAddress = callAddress;
  // The editor's reply is awaited before the watches are evaluated and the program stops at the
  // error.
  context->GetDebugger()->DebugError(DebugProgID(), lineNumber, AnsiString(RunErrorText) + "\r\n" + LastException());
  context->ResetWatches(DebugProgID());
  StopHere();
}

void TDebugProcessor::ShowDebugCPU() {
  TABLRunnerContext* context = Context();
  if (!context) return;
  plat::TMemoryStream stream;
  const Integer base = StackBase(), top = StackTop();
  qrv::WriteIntegerToStream(&stream, Flag);
  qrv::WriteIntegerToStream(&stream, static_cast<Integer>(reinterpret_cast<NativeInt>(Obj)));
  qrv::WriteIntegerToStream(&stream, base);
  qrv::WriteIntegerToStream(&stream, top);
  // The number of entries that follow: stack slots 0 to base + top, plus the registers. With base
  // 10 and top 3 that is 14 slots and RegisterCount registers.
  qrv::WriteIntegerToStream(&stream, base + top + 1 + qrv::abl::RegisterCount);
  for (Integer reg = 0; reg < qrv::abl::RegisterCount; ++reg) WriteCPUEntry(&stream, true, reg, Reg(reg));
  for (Integer slot = 0; slot <= base + top && slot < StackSize(); ++slot)
    WriteCPUEntry(&stream, false, slot, Stack()[slot]);
  context->GetDebugger()->ScrollToCPUPos(DebugProgID(), CodePos(), &stream);
}

}  // namespace ablrunner
