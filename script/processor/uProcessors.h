// The processors a session runs its programs on. The machine (TProcessor)
// knows nothing of sessions; these bind it to the session's context:
//   TCorvaneProcessor   a machine bound to a context, through which it
//                       reaches the session, the configuration's modules
//                       and the editor's debugger;
//   TDebugProcessor     what every run for a session uses: a run pushes it
//                       on the context's chain and pops it again, and takes
//                       the debug loop while the session debugs;
//   TTemporaryProcessor a program whose text lives only in the session
//                       (keys 1..17);
//   TProcessorVar       one main parameter, or the main result, of a
//                       processor as an object.
//
// Invariants:
// 1. A TDebugProcessor is in the process-wide set of live processors from
//    its construction until its destruction begins; CheckPointerObject
//    answers from that set and never reads through the address it checks.
// 2. While it runs for a context the processor is on the context's chain;
//    its ParentProcessor is the processor it covers there (nil outside a
//    run). A run that ends for any reason restores the chain.
// 3. A run stopped by another thread comes back to the processor's own
//    code on its own thread.
#pragma once
#include "Processor.h"
#include "uProgramImages.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace ablrunner {

using plat::AnsiString;
using plat::Int64;
using plat::Integer;
using plat::Pointer;
using plat::TDateTime;
using qrv::abl::TSegmentStream;

class TABLRunnerContext;
class TABLDebugger;
class TProcessorVar;

// Line flags of a code segment (its DebugInfo, one entry per source line):
// the line has code, the line holds a breakpoint. The editor's requests
// flip breakpoints of a running segment while its run reads them: both
// sides go through these.
constexpr Integer LineHasCode = 1;
// Run statuses the session and the editor exchange: idle, run, step, step
// over; the editor also sends a step or a step over with the instruction
// trace, a pause and a reset.
enum TDebugStatus : Integer {
  dsIdle, dsRun, dsStep, dsStepOver, dsTraceStep, dsTraceStepOver, dsPause, dsReset
};
constexpr Integer LineBreakPoint = 2;
// 0 for a line outside the list.
Integer ReadLineFlags(qrv::TItems* flags, Integer lineNo);
// Only a line with code takes a breakpoint.
void FlipBreakPoint(qrv::TItems* flags, Integer lineNo);

class TCorvaneProcessor : public qrv::abl::TProcessor {
 public:
  explicit TCorvaneProcessor(plat::TComponent* owner = nullptr, bool interfaced = false);
  ~TCorvaneProcessor() override;

  // The context is the machine's ContextObject (bound through it).
  TABLRunnerContext* Context() const;
  void SetContext(TABLRunnerContext* context);
  std::shared_ptr<TABLDebugger> Debugger() const;
  bool CheckInterface(const plat::TGUID& iid, void** obj);
  bool DebuggerActive() const;

 protected:
  qrv::IClientSession* GetSession() override;
  void ReadTextSizeSetting() override;
};

class TDebugProcessor : public TCorvaneProcessor {
 public:
  explicit TDebugProcessor(plat::TComponent* owner = nullptr, bool interfaced = false);
  ~TDebugProcessor() override;
  void BeforeDestruction() override;

  // Whether address is a live processor of this class; never reads
  // through it.
  static bool CheckPointerObject(const void* address);

  void ExecCode() override;
  void ExecProc(Integer address, Integer paramCount) override;
  TSegmentStream* GetFarCodeStream(Integer codeID) override;

  // ---- one processor for many runs of a session
  // Bounds of what a processor kept between runs may hold: a run that grew
  // the stack or loaded a larger image ends its processor, so an idle
  // session keeps little, and the end of each later run, which clears
  // every slot, does not pay for one deep recursion.
  static constexpr Integer MaxKeptStackSlots = 1024;
  static constexpr Int64 MaxKeptImageBytes = 256 * 1024;
  // Whether another run of context may take this processor now that its
  // own run has ended: it is a plain run processor of context, idle, off
  // the chain, counted by no interface, owns no component and stays
  // within the bounds above.
  bool ServesAnotherRun(const TABLRunnerContext& context) const;
  // Puts back what a run may have changed, but for the code, so that the
  // next run, once loaded, finds what a new processor of the context would
  // have; the memory of the image and of the stack stays for that run,
  // and so does the hold on the image last loaded.
  void ClearLastRun();
  // The stored image this processor was last loaded from, for the next
  // load of the same program (TKnownImages::CopyInto).
  TImageHold& ImageHold() { return FImageHold; }
  const TImageHold& ImageHold() const { return FImageHold; }
  // The compile the loaded code came from, as a debugging session's load
  // reads it (0: not known); a watch reads variables only through debug
  // records of that compile.
  std::uint64_t CodeStamp() const { return FCodeStamp; }
  void SetCodeStamp(std::uint64_t value) { FCodeStamp = value; }
  // The context a holder of this processor (TRunProcessor) keeps in use
  // while it hands the processor out; nil when none does. A run for that
  // context then needs no use of its own.
  void SetHeldUse(TABLRunnerContext* context) { FHeldUse = context; }
  // Objects on the client are driven through the session's context.
  qrv::abl::TABLOleObject* CreateOleObject(bool onClient) override;
  // The program now executing (another than ProgID while one it calls
  // runs).
  Integer DebugProgID() const;
  // The accessor of main parameter index (one object per index, made on
  // demand); nil for a negative index.
  TProcessorVar* GetPrmVar(Integer index);
  TProcessorVar* ResVar();

  TDebugProcessor* ParentProcessor() const { return FParentProcessor; }
  void SetParentProcessor(TDebugProcessor* value) { FParentProcessor = value; }
  Integer ProgID() const { return FProgID; }
  void SetProgID(Integer value) { FProgID = value; }
  Integer RunStatus() const { return FRunStatus; }
  void SetRunStatus(Integer value) { FRunStatus = value; }
  Integer LineNo() const { return FLineNo; }
  Integer CallAddress() const { return FCallAddress; }
  // The frame the program's current line works in. A member call covers
  // it with a frame of its own while the callee (another program, say)
  // runs, so a watch on this program reads below that frame.
  Integer LineFrame() const;

  // ---- under the debugger (uDebugHooks.cpp)
  // The editor marks the line (-1: none) and refreshes its watches, when
  // the line differs from the last one shown.
  void ScrollToLine(Integer lineNo);
  // The registers and stack go to the editor with the code position.
  void ShowDebugCPU();
  const AnsiString& Identifier() const { return FIdentifier; }
  void SetIdentifier(const AnsiString& value) { FIdentifier = value; }

 protected:
  // context is this processor's Context(), found once by the caller.
  void RunCode(TABLRunnerContext* context);
  void CodeLineHook(Integer lineNumber, Integer callAddress, bool afterCall, bool& skip) override;
  void TraceHook(Integer callAddress, bool afterCall, bool& skip) override;
  void ExceptionHook(Integer lineNumber, Integer callAddress) override;
  void DoGetExternalResult(Integer index, Integer objType, Integer paramCount) override;
  void DoSetExternalResult(Integer index, Integer objType, Integer paramCount) override;

 private:
  // The editor shows the program now executing (opened when needed).
  void ShowProgram();
  // Tells the editor the program stands here and waits for its step.
  void StopHere();

  TDebugProcessor* FParentProcessor = nullptr;
  Integer FProgID = 0;
  Integer FLineNo = -1;
  Integer FRunStatus = 0;
  Integer FCallAddress = 0;
  std::unique_ptr<TProcessorVar> FResVar;
  std::vector<std::unique_ptr<TProcessorVar>> FParams;
  AnsiString FIdentifier;
  TImageHold FImageHold;
  std::uint64_t FCodeStamp = 0;
  TABLRunnerContext* FHeldUse = nullptr;
  bool FOnChain = false;  // between its BeginProcess and EndProcess
  bool FListedLive = false;  // in the set of live processors
  // The line's frame while a member call runs; -1 while none does (or
  // a routine of this processor runs again inside one). Read by watches
  // on the editor's threads.
  std::atomic<Integer> FLineFrame{-1};
  friend class TLineFrameMark;
};

class TTemporaryProcessor : public TDebugProcessor {
 public:
  explicit TTemporaryProcessor(plat::TComponent* owner = nullptr);
  ~TTemporaryProcessor() override;

  // The text, one line per entry; empty when there are no lines.
  AnsiString ProgText();
  // A new text drops the compiled code, so that the program is compiled
  // again before its next run; while it runs, its code stays until the
  // run ends. An empty text frees the lines.
  void SetProgText(const AnsiString& value);
  // The lines (made on first use); their objects hold the line flags.
  qrv::TAnsiStrings* Lines();
  bool HasLines();
  // 0 before the first change, else the change's time as the database
  // keeps times.
  double ChangeTime();
  Integer ResType() const { return FResType; }
  void SetResType(Integer value) { FResType = value; }
  plat::TStream* AsmCode();
  // Whether a run of this processor is in progress (any thread may ask).
  bool Running();

  bool InitProcess() override;
  bool DoneProcess() override;

 private:
  std::mutex FTextLock;  // the lines, the change time, the running state
  plat::TOwned<qrv::TAnsiStrings> FLines;
  Integer FResType = 0;
  TDateTime FChangeTime = 0;
  plat::TOwned<plat::TStream> FAsmCode;
  bool FRunning = false;
  bool FCodeStale = false;
};

class TProcessorVar : public plat::TObject {
 public:
  // index -1 stands for the main result.
  TProcessorVar(qrv::abl::TProcessor* processor, Integer index);

  // The value's type as scripts number types (ValueTypeToCastType).
  Integer ValueType() const;
  Int64 AsInteger() const;
  void SetAsInteger(Int64 value);
  double AsFloat() const;
  void SetAsFloat(double value);
  AnsiString AsString() const;
  void SetAsString(const AnsiString& value);
  Pointer AsObject() const;
  void SetAsObject(Pointer value);
  Integer Index() const { return FIndex; }

 private:
  qrv::abl::TProcessor* FProcessor = nullptr;
  Integer FIndex = 0;
};

}  // namespace ablrunner
