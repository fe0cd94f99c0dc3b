// The script machine: a register machine over typed values that runs a
// compiled program image in place. Eight registers and a growable value
// stack hold TStackVal records; global variables are the 8-byte cells of the
// image itself (SegStream.h). Each instruction is decoded from the image and
// run by the handler its opcode selects (ABLOpcodes.h, ProcHandlers.cpp).
// Script exceptions are a list of open protected blocks that the machine
// unwinds itself: an error inside an instruction never leaves the machine
// until no block of the script is left to take it.
//
// Speed: the plain loop (RunPlain) inlines every handler behind its own
// label and jumps from one to the next; the primitives the handlers use are
// inline, and the own image's cells are read and written in place. The loop
// keeps the code position and the segment's bytes in locals and decodes
// each instruction straight into locals; Stop and Tracing are tested
// (one question for both) after jumps, returns and host calls only, the
// finish flag after returns and host calls. Nothing per
// instruction allocates, calls through a virtual table or sets up an
// exception frame. The debug loops (ProcDebug.cpp) run the same handlers.
//
// Invariants (checked in debug builds by CheckInvariants):
// 1. 0 <= FStackBase, -1 <= FStackTop and FStackBase + FStackTop < the
//    allocated slot count: every slot of the open frame exists.
// 2. The stack never holds more than MaxStackSlots slots; a push past that
//    is a script error, not an allocation of unbounded size. Likewise no
//    append makes a text longer than MaxTextSize bytes.
// 3. FCode is always FSelfCode or a segment GetFarCodeStream handed out, and
//    0 <= FCodePos <= its size; a return slot whose segment, position or
//    finish flag is not one the machine made is a script error.
// 4. Registers are numbered 0..7, stack operands and data positions name
//    existing slots and cells: anything else an image asks for is a script
//    error raised inside the instruction (images are untrusted).
// 5. No instruction allocates except for text values and the growth of the
//    stack or of the protected-block list to a new maximum.
//
// States: idle -> running (InitProcess) -> finalizing (DoneProcess runs the
// pending finally blocks) -> idle. Stop ends the loops without ending the
// run; ExecProc is a nested run inside a running one and leaves the state as
// it found it, also when it raises.
//
// A processor belongs to one thread at a time; only Stop may be set from
// another thread.
#pragma once
#include "ABLErrors.h"
#include "ABLNameIndex.h"
#include "ABLObjectRegistry.h"
#include "ABLOpcodes.h"
#include "ABLX.h"
#include "Com.h"
#include "ProcCompute.h"
#include "ProjectX.h"
#include "SegStream.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <bit>
#include <cstring>
#include <functional>
#include <limits>
#include <string_view>
#include <vector>

namespace plat {
class TVariant;
struct TFormatContext;
}

namespace qrv::abl {

using plat::TComponent;

// The value of a register or stack slot. All fields coexist; the one named
// by the type (kept in the text's state word) is the value.
struct TStackVal {
  Int64 IntVal = 0;
  double FltVal = 0;
  Pointer PtrVal = nullptr;
  TText StrVal;
  Integer IntInfo = 0;       // frame link: caller's top; return slot: static link
  Pointer PtrInfo = nullptr; // return slot: the finish flag to set, or nil

  TValueType ValType() const { return static_cast<TValueType>(StrVal.GetState()); }
  void SetValType(TValueType t) { StrVal.SetState(t); }
};

// Typed stores: each writes its field and the type, nothing else.
inline void StoreInt(TStackVal& v, Int64 x) { v.IntVal = x; v.SetValType(vtInt); }
inline void StoreFlt(TStackVal& v, double x) { v.FltVal = x; v.SetValType(vtFloat); }
inline void StorePtr(TStackVal& v, Pointer x) { v.PtrVal = x; v.SetValType(vtObj); }
// A text store copies the characters; a source inside the destination's
// own text is taken whole before the destination changes.
void StoreStr(TStackVal& v, const char* s);
// A text store of characters with a known count: in place when the
// slot's buffer has room (a constant reloaded each pass, a character read),
// else through the text's growth, which copies a source lying inside it.
void StoreTextSlow(TStackVal& v, std::string_view s);
// The characters written into the text's own buffer when it has room for
// them and their closing zero; false leaves the text as it was. They may lie
// in that buffer already (a move onto itself).
[[gnu::always_inline]] inline bool StoreTextInPlace(TText::TLocal& t, std::string_view s) {
  if (!t.Ptr || s.size() >= static_cast<size_t>(t.Size)) return false;
  if (s.size() == 1) t.Ptr[0] = s[0];
  else if (!s.empty()) std::memmove(t.Ptr, s.data(), s.size());
  t.Length = static_cast<Integer>(s.size());
  t.Ptr[s.size()] = 0;
  return true;
}
[[gnu::always_inline]] inline void StoreText(TStackVal& v, std::string_view s) {
  if (StoreTextInPlace(v.StrVal.Local, s)) v.SetValType(vtChars);
  else StoreTextSlow(v, s);
}
// The whole record with its type (PushRegisters, vtVoid moves).
void CopyWholeSlot(TStackVal& dst, const TStackVal& src);
// All fields zero or empty, type vtVoid. Inline and without a call for a
// text that is empty already, as the slots of a procedure mostly are when
// its frame opens.
[[gnu::always_inline]] inline void ClearSlot(TStackVal& v) {
  v.IntVal = 0;
  v.FltVal = 0;
  v.PtrVal = nullptr;
  if (!v.StrVal.IsEmpty()) v.StrVal.SetEmpty();
  v.IntInfo = 0;
  v.PtrInfo = nullptr;
  v.SetValType(vtVoid);
}

// ClearSlot that also gives back a text's block: a slot left by a finished
// run keeps no memory, and one that never held a text costs no call. With
// no block the text's local part is all zero when empty, its state word
// (the type) vtVoid included: it is stored whole, not tested first.
[[gnu::always_inline]] inline void ResetSlot(TStackVal& v) {
  static_assert(vtVoid == 0);
  if (v.StrVal.Local.Ptr) v.StrVal = TText();
  v.IntVal = 0;
  v.FltVal = 0;
  v.PtrVal = nullptr;
  v.StrVal.Local = TText::TLocal();
  v.IntInfo = 0;
  v.PtrInfo = nullptr;
}

struct TExceptPoint {
  TSegmentStream* Code = nullptr;
  Integer Ofs = 0;
  Integer StackBase = 0;
  Integer StackTop = 0;
  bool IsExcept = false;
};

struct TClassLayout {
  Word ClassID = 0;
  std::vector<Word> MemberTypes;
};

constexpr Integer RegisterCount = 8;
enum TRegister : Integer { rgRes = 0, rgAX, rgBX, rgCX, rgDX, rgSI, rgDI, rgCount };

// Late-bound automation calls: a property write, as against a method call
// or a property read.
inline constexpr Integer AblOlePutMode = 4;

class TProcessor;
class TProcessorItf;
class TABLOleObject;
using TProcessEvent = std::function<void(TProcessor* processor)>;
// Single-stepping has decoded the next instruction.
using TCommandTraceEvent = std::function<void(TProcessor* processor, const TInstruction& instruction)>;
// A debug loop reached another source line (-1: a debugged procedure ended).
using TCodeLineTraceEvent = std::function<void(TProcessor* processor, Integer lineNumber)>;

// One call in progress under a debug loop, innermost last.
struct TDebugLevel {
  Integer Line = -1;               // line of the call instruction
  Integer Address = 0;             // the called position
  bool Skip = false;               // the hooks' mark: do not stop inside
  TSegmentStream* Code = nullptr;  // the segment the call was made from
};
// A host's answer to an external call: the result goes to register 0, the
// parameters are read through the parameter accessors.
using TExternalResultEvent = std::function<void(TProcessor* processor, Integer index, Word objType, Word paramCount)>;
// A message a script shows. A server has nobody to click a box away, so the
// message goes to this hook (and to the log) and the script runs on.
using TMessageBoxEvent =
    std::function<void(TProcessor* processor, const AnsiString& text, const AnsiString& caption, Integer style)>;

class TProcessor : public TProjectComponent {
 public:
  // A generous bound on the value stack: deep enough for any real program
  // (a call costs a few slots), small enough that a runaway recursion ends
  // in a script error rather than in exhausted memory.
  static constexpr Integer DefaultMaxStackSlots = 1 << 20;
  // A run starts only with this much of the thread's native stack left:
  // runs nest natively (a built-in or the host runs script code again), and
  // this leaves room for the loop's frame, a built-in's own work down to
  // where the nested run checks again, and the unwinding of the error.
  // An optimised build's dispatch loop takes about 300 bytes and Dispatch
  // 16 (gcc -fstack-usage): nearly all of the reserve is for the built-in's
  // work (texts, data sets, a compile) and the unwinder, which the loop's
  // frame does not bound. Sanitizer builds have far bigger frames (red
  // zones, nothing inlined).
#if defined(__SANITIZE_ADDRESS__)
  static constexpr size_t NativeStackReserve = 512 * 1024;
#else
  static constexpr size_t NativeStackReserve = 256 * 1024;
#endif
  // The longest text a script may build, in bytes: a loop that doubles a
  // text would otherwise take the server's memory within a few dozen
  // passes. A run of a session takes the server setting named below when
  // it holds a positive number; past the bound an append is a script error.
  static constexpr Integer DefaultMaxTextSize = 256 << 20;
  static constexpr const char* MaxTextSizeSetting = "ABLMaxTextSize";
  // The session's server setting of that bound; 0 when it gives none.
  static Int64 TextSizeSetting(IClientSession* session);

  explicit TProcessor(TComponent* owner = nullptr);
  // With interfaced set the interface's references decide the life: the
  // last release frees the processor.
  TProcessor(TComponent* owner, bool interfaced);
  ~TProcessor() override;
  static Integer InstanceCount();

  // ---- loading and running
  TSegmentStream* Code() const { return FCode; }
  // Copies the identifier and all bytes of segment into the own image.
  void SetCode(TSegmentStream* segment);
  TSegmentStream* SelfCode() const { return FSelfCode.get(); }
  // Makes code the segment in execution (the own image, or one handed out
  // for a far call); the position stays inside it. A host brings a stopped
  // run back to its own image this way.
  void AssignCode(TSegmentStream* code);
  bool IsReady() const { return FCode && FCode->Size() > 0; }
  TAnsiStrings* StringRes() const { return FCode->StringRes(); }
  TItems* DebugInfo() const { return FCode->DebugInfo(); }

  virtual bool InitProcess();
  virtual bool DoneProcess();
  void Execute();
  virtual void ExecCode();
  // ExecCode of a started process; an error ends the process as a failed
  // one before it goes on to the caller.
  void ExecStartedCode();
  virtual void ExecProc(Integer address, Integer paramCount);
  // ExecProc for a procedure of another segment, reached as FarCall reaches
  // it (GetFarCodeStream; codeID 0 is the code in execution). A host call
  // has no other way into a far segment; the segment in execution and the
  // position in it come back on every way out, errors included. A segment
  // the host does not hand out is a script error.
  void ExecFarProc(Integer codeID, Integer address, Integer paramCount);
  [[gnu::always_inline]] bool NextInstruction() {
    if (FReturnHalfCode) [[unlikely]]
      return NextReturnHalf();
    const Int64 size = FCode->ByteSize();
    if (FCodePos < 0 || FCodePos > size - InstructionSize) return false;
    const auto* p = static_cast<const std::uint8_t*>(FCode->Memory()) + FCodePos;
    FInstruction.CMDID = ReadLEWord(p);
    FInstruction.Val1 = ReadLEInt32(p + 2);
    FInstruction.Val2 = ReadLEInt32(p + 6);
    FInstruction.LineNum = ReadLEWord(p + 10);
    FCodePos += InstructionSize;
    if (FInstruction.CMDID >= OpReturnIntStack && FInstruction.CMDID <= OpReturnIntImm) [[unlikely]]
      SplitValueReturn();
    return true;
  }
  // The loops that decode one instruction at a time (the debugger's, the
  // tracing one, the finally blocks at the end of a run) take a value
  // return as the move and the frame's return it stands for, the return
  // with its own line from the cell behind: a debugger stops on both lines
  // as it does in code made without the optimiser.
  void SplitValueReturn();
  bool NextReturnHalf();
  // NextInstruction for the loops that report lines: the instruction's
  // line made whole again where the image keeps only its low 16 bits
  // (TSegmentStream::LineSteps); the plain loops never need it.
  bool NextDebugInstruction();
  void ExecuteInstruction();

  // ---- debugging (ProcDebug.cpp). The debug loops report every new
  // source line and, while Tracing, every instruction to the hooks below;
  // the stepping operations keep one decoded instruction waiting between
  // calls. What a program computes is the same as under the plain loops.
  void Debug();
  void DebugCode();
  void DebugProc(Integer address, Integer paramCount);
  void StartDebug();
  void TraceCommand();
  void TraceCodeLine(bool stepOver);
  void Continue();
  void EndDebug() { DoneProcess(); }
  bool InstructionReady() const { return FInstructionReady; }
  bool IsRunning = false;  // set while TraceCodeLine steps
  TCommandTraceEvent OnCommandTrace;
  TCodeLineTraceEvent OnCodeLineTrace;

  // ---- control transfer
  [[gnu::always_inline]] void Jump(Int64 pos) {
    CheckCodePos(FCode, pos);
    FCodePos = static_cast<Integer>(pos);
  }
  void Call(Int64 pos, Integer paramCount);
  // linkSteps: the high half of the instruction's second operand (see the
  // definition).
  void LocalCall(Int64 pos, Integer paramCount, Integer linkSteps);
  void Return();
  void FarCall(Int64 pos, Integer packed);
  void FarReturn() { Return(); }
  virtual TSegmentStream* GetFarCodeStream(Integer codeID);
  void PushCode(Pointer info);
  void PopCode();

  // ---- frames (inline: every call and procedure runs them)
  [[gnu::always_inline]] void PushStack() {
    const Integer base = FStackBase, top = FStackTop;
    WriteFrameLink(Push(), base, top);
  }
  // A frame's link slot: the caller's base and top, and its parameter check.
  [[gnu::always_inline]] void WriteFrameLink(TStackVal& link, Integer base, Integer top) const {
    link.IntVal = base;
    link.IntInfo = top;
    link.PtrVal = reinterpret_cast<Pointer>(static_cast<NativeInt>(FCheckParamCount));
  }
  [[gnu::always_inline]] void PopStack() {
    // Without an open frame there is no link slot below the base.
    if (FStackBase <= 0) return;
    const TStackVal& link = FStack[static_cast<size_t>(FStackBase - 1)];
    if (!FrameLinkSound(link)) RaiseBadFrameLink();
    TakeFrameLink(link);
  }
  // The link slot is script-writable: a restored frame must lie inside the
  // stack like every other. Every return reads the link through these two,
  // so that a rule added here holds on each way back.
  [[gnu::always_inline]] bool FrameLinkSound(const TStackVal& link) const {
    const Int64 base = link.IntVal, top = link.IntInfo;
    return base >= 0 && top >= -1 && base + top < FSlotCount;
  }
  [[gnu::always_inline]] void TakeFrameLink(const TStackVal& link) {
    FCheckParamCount = static_cast<Word>(reinterpret_cast<NativeInt>(link.PtrVal));
    FStackBase = static_cast<Integer>(link.IntVal);
    FStackTop = static_cast<Integer>(link.IntInfo);
  }
  // A return slot the short ways back may take: a position inside the
  // executing code, not a host's nested run (whose finish only the whole
  // return marks).
  [[gnu::always_inline]] bool ReturnSlotHere(const TStackVal& slot) const {
    return slot.PtrVal == FCode && !slot.PtrInfo && FCode->Contains(slot.IntVal, 0);
  }
  [[gnu::always_inline]] void InitLocalStack(Integer delta) {
    if (delta < 0) RaiseBadStackRef(delta);
    PushStack();
    const Int64 base = static_cast<Int64>(FStackBase) + FStackTop + 1;
    if (base + delta > FSlotCount) EnsureStack(base + delta);
    FStackBase = static_cast<Integer>(base);
    FStackTop = delta - 1;
  }
  void DoneLocalStack(Integer delta) { PopStack(); }
  [[gnu::always_inline]] void InitLocalVars(Integer count, Integer flags) {
    if (count < 0) RaiseBadStackRef(count);
    const Int64 first = static_cast<Int64>(FStackBase) + FStackTop + 1;
    if (first + count > FSlotCount) EnsureStack(first + count);
    OpenLocalVars(first, count, flags);
  }
  // InitLocalVars when the stack has room for the growth already; false
  // changes nothing (the instruction itself then grows the stack, or
  // fails). The plain loop runs a called procedure's entry with its call
  // this way.
  [[gnu::always_inline]] bool InitLocalVarsInRoom(Integer count, Integer flags) {
    const Int64 first = static_cast<Int64>(FStackBase) + FStackTop + 1;
    if (count < 0 || first + count > FSlotCount) return false;
    OpenLocalVars(first, count, flags);
    return true;
  }
  [[gnu::always_inline]] void DoneLocalVars(Integer count, Integer flags) {
    if (flags & 1) {
      if (FStackBase >= FSlotCount) EnsureStack(static_cast<Int64>(FStackBase) + 1);
      FStackTop = 0;
      return;
    }
    if (count < 0 || count > FStackTop + 1) RaiseBadStackRef(static_cast<Int64>(FStackTop) - count);
    FStackTop -= count;
  }
  // A call within the executing segment: a new frame whose first slot
  // returns to returnPos; answers that slot. With drop, the return also
  // gives up that many slots of the caller's top (the arguments it pushed),
  // as a frame shrink right behind the call would.
  // The link slot and the return slot are written in one step behind one
  // check of the room for both (InitLocalStack(0) and a push would check
  // three times); a stack that cannot take them fails as those would.
  [[gnu::always_inline]] TStackVal& OpenCallFrame(Integer returnPos, Integer paramCount, Int64 drop = 0) {
    // Read once: the slots written below might otherwise be taken to
    // change them.
    const Integer base = FStackBase, top = FStackTop;
    if (drop != 0 && (drop < 0 || drop > static_cast<Int64>(top) + 1)) RaiseBadStackRef(static_cast<Int64>(top) - drop);
    const Int64 linkAt = static_cast<Int64>(base) + top + 1;
    if (linkAt + 2 > FSlotCount) [[unlikely]]
      EnsureFrameRoom(linkAt);
    TStackVal* const at = FStack.data() + linkAt;
    WriteFrameLink(at[0], base, top - static_cast<Integer>(drop));
    TStackVal& slot = at[1];
    slot.PtrVal = FCode;
    slot.IntVal = returnPos;
    slot.PtrInfo = nullptr;
    FStackBase = static_cast<Integer>(linkAt + 1);
    FStackTop = 0;
    FRegs[rgCount].IntVal = paramCount;
    return slot;
  }
  // Growth for a call's two slots from linkAt on, one slot at a time as
  // two pushes grow it (a stack overflow names the same count).
  void EnsureFrameRoom(Int64 linkAt);
  // The static link LocalCall gives its callee (see the definition).
  Integer CallLink(Integer linkSteps);
  // A return within the executing segment to a position inside it, made
  // here without the checks of a return to other code; false when the
  // return slot asks for more (Return does the whole of it).
  [[gnu::always_inline]] bool ReturnHere(Int64& pos) {
    if (FStackTop < 0) return false;
    const TStackVal& slot = FStack[static_cast<size_t>(FStackBase + FStackTop)];
    if (!ReturnSlotHere(slot)) return false;
    pos = slot.IntVal;
    --FStackTop;
    StoreInt(FRegs[rgCount], 0);
    PopStack();
    return true;
  }
  // FrameReturn's return within the executing segment to a position inside
  // it: the frame given up whatever its top, the return slot at its base
  // read and the caller's frame taken back from the link below it, by the
  // same tests as ReturnHere and PopStack. False leaves everything as it
  // was, for the whole way (no link below the frame, a return to other code,
  // a damaged slot or link, which then fails there).
  [[gnu::always_inline]] bool ReturnFromFrame(Int64& pos) {
    const Int64 base = FStackBase;
    if (base <= 0 || base >= FSlotCount) return false;
    const TStackVal* const at = FStack.data() + base;
    const TStackVal& link = at[-1];
    if (!ReturnSlotHere(*at) || !FrameLinkSound(link)) return false;
    pos = at->IntVal;
    StoreInt(FRegs[rgCount], 0);
    TakeFrameLink(link);
    return true;
  }
  // Absolute slot index a stack operand names, by the read and write rules.
  [[gnu::always_inline]] Integer GetStackOffset(Integer ofs) { return ResolveStackOperand(ofs, OffsetSI, rgSI); }
  [[gnu::always_inline]] Integer PutStackOffset(Integer ofs) { return ResolveStackOperand(ofs, OffsetDI, rgDI); }

  // ---- protected blocks
  void SafeExceptPoint(Int64 ofs, bool isExcept);
  void ExceptionAction(Integer action);
  // The raise of the last error (ExceptionAction 3) as the plain loop runs
  // it: when a protected block of the script takes the error and nothing
  // is logged, the machine goes to its handler at once, as catching the
  // error would have; otherwise the error is raised.
  void RaiseToHandler();

  // ---- places (checked; the handlers reach storage only through these)
  [[gnu::always_inline]] TStackVal& Reg(Integer reg) {
    if (static_cast<std::uint32_t>(reg) >= RegisterCount) RaiseBadRegister(reg);
    return FRegs[reg];
  }
  [[gnu::always_inline]] TStackVal& ReadSlot(Integer ofs) { return FStack[static_cast<size_t>(GetStackOffset(ofs))]; }
  [[gnu::always_inline]] TStackVal& WriteSlot(Integer ofs) { return FStack[static_cast<size_t>(PutStackOffset(ofs))]; }
  [[gnu::always_inline]] TStackVal& TopSlot() {
    if (FStackTop < 0) RaiseBadStackRef(static_cast<Int64>(FStackBase) + FStackTop);
    return FStack[static_cast<size_t>(FStackBase + FStackTop)];
  }
  [[gnu::always_inline]] void CheckDataCell(Integer pos) {
    if (!FCode->Contains(pos, DataCellSize)) RaiseBadDataRef(pos);
  }

  // ---- stack top
  [[gnu::always_inline]] TStackVal& Push() {
    const Int64 index = static_cast<Int64>(FStackBase) + FStackTop + 1;
    if (index >= FSlotCount) EnsureStack(index + 1);
    ++FStackTop;
    return FStack[static_cast<size_t>(index)];
  }
  [[gnu::always_inline]] void PushInt(Int64 value) { StoreInt(Push(), value); }
  [[gnu::always_inline]] void PushFlt(double value) { StoreFlt(Push(), value); }
  [[gnu::always_inline]] void PushPtr(Pointer value) { StorePtr(Push(), value); }
  void PushStr(const char* value) { StoreStr(Push(), value); }
  TText* PushStrParam();
  void Pop() {
    if (FStackTop >= 0) --FStackTop;
  }
  Int64 PopInt();
  double PopFlt();
  Pointer PopPtr();
  const char* PopStr();
  TText* PopStrParam();
  Integer StackValType(Integer ofs) { return ValueTypeToCastType(ReadSlot(ofs).ValType()); }

  // ---- stack slots by operand
  [[gnu::always_inline]] void PutIntStack(Integer ofs, Int64 value) { StoreInt(WriteSlot(ofs), value); }
  [[gnu::always_inline]] void PutFltStack(Integer ofs, double value) { StoreFlt(WriteSlot(ofs), value); }
  [[gnu::always_inline]] void PutPtrStack(Integer ofs, Pointer value) { StorePtr(WriteSlot(ofs), value); }
  void PutStrStack(Integer ofs, const char* value) { StoreStr(WriteSlot(ofs), value); }
  void AddStrStack(Integer ofs, const char* value);
  void AddStrStack(Integer ofs, std::string_view value);
  [[gnu::always_inline]] Int64 GetIntStack(Integer ofs) { return ReadSlot(ofs).IntVal; }
  [[gnu::always_inline]] double GetFltStack(Integer ofs) { return ReadSlot(ofs).FltVal; }
  [[gnu::always_inline]] Pointer GetPtrStack(Integer ofs) { return ReadSlot(ofs).PtrVal; }
  const char* GetStrStack(Integer ofs) { return ReadSlot(ofs).StrVal.AsAnsiChar(); }

  // ---- data cells of the executing segment
  // The own image is always a plain segment, so its cells are read and
  // written in place; another segment may keep its cells elsewhere and is
  // asked through its accessors.
  [[gnu::always_inline]] void PutIntData(Integer pos, Int64 value) {
    CheckDataCell(pos);
    if (FCode == FSelf) FCode->SetCellInt(pos, value);
    else FCode->PutIntData(pos, value, FContextObject);
  }
  [[gnu::always_inline]] void PutFltData(Integer pos, double value) {
    CheckDataCell(pos);
    if (FCode == FSelf) FCode->SetCellInt(pos, std::bit_cast<Int64>(value));
    else FCode->PutFltData(pos, value, FContextObject);
  }
  [[gnu::always_inline]] void PutPtrData(Integer pos, Pointer value) {
    CheckDataCell(pos);
    if (FCode == FSelf) FCode->SetCellInt(pos, reinterpret_cast<NativeInt>(value));
    else FCode->PutPtrData(pos, value, FContextObject);
  }
  void PutStrData(Integer pos, const char* value) { CheckDataCell(pos); FCode->PutStrData(pos, value, FContextObject); }
  void AddStrData(Integer pos, const char* value);
  void AddStrData(Integer pos, std::string_view value);
  [[gnu::always_inline]] Int64 GetIntData(Integer pos) {
    CheckDataCell(pos);
    return FCode == FSelf ? FCode->CellInt(pos) : FCode->GetIntData(pos, FContextObject);
  }
  [[gnu::always_inline]] double GetFltData(Integer pos) {
    CheckDataCell(pos);
    return FCode == FSelf ? std::bit_cast<double>(FCode->CellInt(pos)) : FCode->GetFltData(pos, FContextObject);
  }
  [[gnu::always_inline]] Pointer GetPtrData(Integer pos) {
    CheckDataCell(pos);
    return FCode == FSelf ? reinterpret_cast<Pointer>(static_cast<NativeInt>(FCode->CellInt(pos)))
                          : FCode->GetPtrData(pos, FContextObject);
  }
  const char* GetStrData(Integer pos) { CheckDataCell(pos); return FCode->GetStrData(pos, FContextObject); }
  // The cell's text to change or scan in place; nullptr where the cell
  // names no text.
  // A global text with its length: known for a text written before, else
  // read up to its end; the text stays where it is.
  [[gnu::always_inline]] std::string_view StrDataView(Integer pos) {
    CheckDataCell(pos);
    if (FCode == FSelf)
      if (const TText* text = FCode->EditedCell(pos))
        return text->IsEmpty() ? std::string_view() : std::string_view(text->Local.Ptr, static_cast<size_t>(text->Length()));
    const char* s = FCode->GetStrData(pos, FContextObject);
    return s ? std::string_view(s) : std::string_view();
  }
  [[gnu::always_inline]] TText* EditStrData(Integer pos) {
    CheckDataCell(pos);
    if (FCode == FSelf)
      if (TText* text = FCode->EditedCell(pos)) return text;
    return FCode->EditText(pos, FContextObject);
  }

  // ---- inline constants behind the current instruction
  [[gnu::always_inline]] Int64 GetIntCode() { return ReadLEInt64(TakeCode(DataCellSize)); }
  [[gnu::always_inline]] double GetFltCode() { return std::bit_cast<double>(GetIntCode()); }
  Pointer GetPtrCode() { return reinterpret_cast<Pointer>(static_cast<NativeInt>(GetIntCode())); }
  AnsiString GetStrCode();

  // ---- registers
  [[gnu::always_inline]] Int64 GetIntReg(Integer reg) { return Reg(reg).IntVal; }
  [[gnu::always_inline]] double GetFltReg(Integer reg) { return Reg(reg).FltVal; }
  [[gnu::always_inline]] Pointer GetPtrReg(Integer reg) { return Reg(reg).PtrVal; }
  const char* GetStrReg(Integer reg) { return Reg(reg).StrVal.AsAnsiChar(); }
  [[gnu::always_inline]] void SetIntReg(Integer reg, Int64 value) { StoreInt(Reg(reg), value); }
  [[gnu::always_inline]] void SetFltReg(Integer reg, double value) { StoreFlt(Reg(reg), value); }
  [[gnu::always_inline]] void SetPtrReg(Integer reg, Pointer value) { StorePtr(Reg(reg), value); }
  void SetStrReg(Integer reg, const char* value) { StoreStr(Reg(reg), value); }
  void AddStrReg(Integer reg, const char* value);
  void AddStrReg(Integer reg, std::string_view value);

  // ---- moves by the source's own type
  void AnyStackToStack(Integer ofs1, Integer ofs2);
  void AnyStackToReg(Integer ofs, Integer reg);
  void AnyStackToData(Integer ofs, Integer pos);
  void AnyRegToStack(Integer reg, Integer ofs);
  void AnyRegToReg(Integer reg1, Integer reg2);
  void AnyRegToData(Integer reg, Integer pos);
  void PushAnyStack(Integer ofs);
  void PopAnyStack(Integer ofs);
  void PushAnyReg(Integer reg);
  void PopAnyReg(Integer reg);
  void PushRegisters();
  void PopRegisters();

  // ---- text compare, conversions, characters, tests
  Integer Options() const { return FOptions; }
  // Bit 1 selects the pattern compare, else bit 0 the case-sensitive one,
  // else texts compare ignoring case.
  void SetOptions(Integer value) { FOptions = value; }
  Integer CompareStrings(const char* a, const char* b) const { return AblCompareText(a, b, FOptions); }
  // Texts of known length (each ending in a zero byte): the same characters
  // are equal under every comparison rule, so only texts that differ go to
  // the collation.
  // Texts whose first characters differ in weight (what most compares of
  // short texts in a loop meet) are ordered by those weights here, as the
  // collation orders them, without its call.
  Integer CompareTexts(std::string_view a, std::string_view b) const {
    if (a.size() == b.size() && (a.empty() || (a[0] == b[0] && (a.size() == 1 || a == b)))) return 0;
    Integer decided = 0;
    if (!(FOptions & OptPatternCompare) && AblWeightsDecide(a.substr(0, 1), b.substr(0, 1), FWeights, decided))
      return decided;
    return AblCompareTextViews(a, b, FOptions);
  }
  void CastReg(Integer reg, Integer cast);
  void CastStack(Integer ofs, Integer cast);
  void CastData(Integer pos, Integer cast);
  // The cast view of a live object; empty for nil or an object without one.
  plat::TComPtr<IABLCastType> CastTypeOf(Pointer obj);
  // One character of a text as a text (written into one), position from 1
  // in SI; empty outside. The index is taken in 32 bits, as a character
  // write takes it.
  [[gnu::always_inline]] const char* CharAt(std::string_view text, char (&one)[2]) const {
    const auto pos = static_cast<Integer>(FRegs[rgSI].IntVal);
    if (pos < 1 || static_cast<size_t>(pos) > text.size()) return "";
    one[0] = text[static_cast<size_t>(pos - 1)];
    one[1] = 0;
    return one;
  }

  // ---- the host interface (ProcHost.cpp)
  IProcessor* Itf() const;
  bool Interfaced() const { return FInterfaced; }
  Integer ObjAddRef() override;
  Integer ObjRelease() override;
  bool GetInterface(const plat::TGUID& iid, void** obj) override;

  // The result register.
  Int64 IntResult() const { return FRegs[rgRes].IntVal; }
  void SetIntResult(Int64 value) { StoreInt(FRegs[rgRes], value); }
  double FltResult() const { return FRegs[rgRes].FltVal; }
  void SetFltResult(double value) { StoreFlt(FRegs[rgRes], value); }
  TText* StrResult() { return &FRegs[rgRes].StrVal; }
  Pointer PtrResult() const { return FRegs[rgRes].PtrVal; }
  void SetPtrResult(Pointer value) { StorePtr(FRegs[rgRes], value); }
  TValueType ResultType() const { return FRegs[rgRes].ValType(); }
  void SetResultType(TValueType value) { FRegs[rgRes].SetValType(value); }
  bool BoolRes() const { return FRegs[rgRes].IntVal != 0; }
  void SetBoolRes(bool value) { SetIntResult(value ? 1 : 0); }
  void ClearResult() { ClearSlot(FRegs[rgRes]); }

  // Parameters of the external call in progress, 0 pushed last; an invalid
  // index answers 0, nil, vtVoid or the spare empty text and writes nothing.
  TValueType GetParamType(Integer index);
  Int64 GetIntParam(Integer index);
  void SetIntParam(Integer index, Int64 value);
  double GetFltParam(Integer index);
  void SetFltParam(Integer index, double value);
  TText* GetStrParam(Integer index);
  Pointer GetPtrParam(Integer index);
  void SetPtrParam(Integer index, Pointer value);

  // The main program's parameters and result, by their descriptors, between
  // InitProcess and DoneProcess; a wrong index or type code does nothing.
  TValueType GetMainParamType(Integer index) const;
  TValueType MainResultType() const;
  Int64 GetMainIntParam(Integer index);
  void SetMainIntParam(Integer index, Int64 value);
  double GetMainFltParam(Integer index);
  void SetMainFltParam(Integer index, double value);
  AnsiString GetMainStrParam(Integer index);
  void SetMainStrParam(Integer index, const AnsiString& value);
  Pointer GetMainPtrParam(Integer index);
  void SetMainPtrParam(Integer index, Pointer value);
  Int64 MainIntResult();
  void SetMainIntResult(Int64 value);
  double MainFltResult();
  void SetMainFltResult(double value);
  AnsiString MainStrResult();
  void SetMainStrResult(const AnsiString& value);
  Pointer MainPtrResult();
  void SetMainPtrResult(Pointer value);

  // The external-call protocol: a frame over the pushed parameters, the
  // count, the dispatch, and the caller's frame back.
  void GetResult(Integer index, Integer objType, Integer paramCount);
  void SetResult(Integer index, Integer objType, Integer paramCount);
  // Either of the two; an error of the call closes its frame before it
  // leaves.
  void ExternalCall(Integer index, Integer objType, Integer paramCount, bool get);
  void InheritedGetResult(Integer index, Integer objType, Integer paramCount) {
    TProcessor::DoGetExternalResult(index, objType, paramCount);
  }
  void InheritedSetResult(Integer index, Integer objType, Integer paramCount) {
    TProcessor::DoSetExternalResult(index, objType, paramCount);
  }
  // Stores a replaced object back where Obj was loaded from.
  void CheckObj(Pointer value);
  // Objects a host hands to the script belong to the run in progress (the
  // whole run from InitProcess to DoneProcess, whatever code executes):
  // DoneProcess frees them. Unregistering takes an object out for good:
  // its new owner answers for it.
  void RegisterObject(Pointer obj) { Objects().Add(static_cast<TObject*>(obj), this); }
  void UnregisterObject(Pointer obj) {
    if (TABLObjectRegistry* objects = MadeObjects()) objects->Remove(obj);
  }
  // The registry of live objects; every processor of a session shares the
  // session's (a host installs it), a processor without one has its own,
  // made when first asked for: most runs of such a processor touch no
  // object, and a registry is not free to make and to end.
  // Debugger commands, a run's relations ended on another thread and a
  // dialog's client thread may ask first: the making is locked, the asking
  // after it is one acquiring load.
  TABLObjectRegistry& Objects() const {
    if (TABLObjectRegistry* objects = MadeObjects()) return *objects;
    return MakeObjects();
  }
  const std::shared_ptr<TABLObjectRegistry>& ObjectRegistry() const {
    if (!MadeObjects()) MakeObjects();
    return FObjects;
  }
  // Not while a run is in progress: its objects live in the registry it has.
  void SetObjectRegistry(std::shared_ptr<TABLObjectRegistry> registry);
  // A counted processor of the same class, owned by this one, answering
  // external calls through this one's events.
  bool CreateChildProcessor(plat::TComPtr<IProcessor>& processor);
  virtual void InitChildProcessor(TProcessor* processor);
  // Empties the own image and copies the whole stream into it.
  void LoadCode(plat::IStream* stream);
  Pointer Info() const { return FInfo; }
  void SetInfo(Pointer value) { FInfo = value; }
  bool Watching = false;
  bool WatchDisabled = false;
  void DisableWatch() { WatchDisabled = true; }
  Integer ExitProc = 0;

  TExternalResultEvent OnGetExternalResult;
  TExternalResultEvent OnSetExternalResult;
  TMessageBoxEvent OnMessageBox;

  // A new wrapper for an automation object; a derived processor answers
  // with its own wrapper class (objects on the client, say).
  virtual TABLOleObject* CreateOleObject(bool onClient);

  // ---- objects the script addresses
  // Raises unless obj is alive in the registry: only objects it knows may
  // be dereferenced or freed by an instruction or a built-in.
  void CheckLiveObject(Pointer obj);
  // The script frees obj (nil does nothing): an object it owns is freed, a
  // held reference given back; another owner's object, or no live object,
  // is a script error.
  void FreeObject(Pointer obj);
  void AddRefObj();   // the ObjAddRef instruction
  void ReleaseObj();  // the ObjRelease instruction

  // ---- state
  bool InProcess() const { return FInProcess; }
  bool ExceptionRaised() const { return FExceptionRaised; }
  // While DoneProcess ends a run (the objects of the run are freed then):
  // whether it ends by an error that left the machine or by a stop.
  bool RunFailed() const { return FRunFailed; }
  // The script ends its own run (the halt statement, the stop procedure):
  // a stop that is no failure.
  void Halt() {
    FHalted = true;
    Stop.store(true);
  }
  const AnsiString& LastException() const { return FLastException; }
  const AnsiString& OriginException() const { return FOriginExcept; }
  Integer StartPos() const { return FStartPos; }
  Integer CodePos() const { return FCodePos; }
  void SetCodePos(Integer pos) { FCodePos = pos; }
  const TInstruction& Instruction() const { return FInstruction; }
  const TStackVal* Stack() const { return FStack.data(); }
  // The slots themselves and how many exist, for a loop that keeps its own
  // view of the stack (valid until the stack grows or a frame changes).
  [[gnu::always_inline]] TStackVal* StackSlots() { return FStack.data(); }
  [[gnu::always_inline]] Int64 StackSlotCount() const { return FSlotCount; }
  Integer StackSize() const { return static_cast<Integer>(FStack.size()); }
  Integer StackBase() const { return FStackBase; }
  // The slot the operand ofs names when frameBase is the open frame (a
  // debugger reads a frame a call in progress has covered); nil when it
  // lies outside the stack. Index registers play no part.
  const TStackVal* FrameSlot(Integer frameBase, Integer ofs) const;
  Integer StackTop() const { return FStackTop; }
  Integer MaxStackSlots() const { return FMaxStackSlots; }
  void SetMaxStackSlots(Integer value) { FMaxStackSlots = value > 0 ? value : DefaultMaxStackSlots; }
  Integer MaxTextSize() const { return FMaxTextSize; }
  // 0 or less restores the default; a text never outgrows what a text's
  // length can count, whatever the value.
  void SetMaxTextSize(Int64 value) {
    FMaxTextSize = value > 0 ? static_cast<Integer>(std::min<Int64>(value, std::numeric_limits<Integer>::max() / 2))
                             : DefaultMaxTextSize;
  }
  Integer ExceptDepth() const { return static_cast<Integer>(FExceptList.size()); }
  // The image's tables are there only while a run is set up: between runs
  // the processor answers as one that has loaded none.
  const std::vector<TParamRec>& MainParams() const;
  const TParamRec* MainResParamRec() const { return FTablesShown && FHasMainResult ? &FMainResParamRec : nullptr; }
  const std::vector<TClassLayout>& ClassProps() const;
  Integer MainParamCount() const { return FTablesShown ? static_cast<Integer>(FMainParams.size()) : 0; }
  Pointer ContextObject() const { return FContextObject; }
  void SetContextObject(Pointer value) { FContextObject = value; }
  // The formats of the session the processor runs for, installed on the
  // running thread for each run and put back on every way out; nil keeps
  // whatever the thread has.
  plat::TFormatContext* FormatContext() const { return FFormatContext; }
  void SetFormatContext(plat::TFormatContext* value) { FFormatContext = value; }
  Integer CheckParamCount() const { return FCheckParamCount; }
  void SetCheckParamCount(Integer value) { FCheckParamCount = static_cast<Word>(value); }
  // Debug builds: the invariants of the header hold.
  void CheckInvariants() const;

  TProcessEvent OnStartProcess;
  TProcessEvent OnEndProcess;

  Integer Flag = 0;
  std::atomic<bool> Stop{false};
  // Set from the editor's request threads while the run reads it.
  std::atomic<bool> Tracing{false};
  // Whether Stop or Tracing is set: the plain loop's one question at the
  // end of every straight run of code. Relaxed, as the loops' own looks at
  // Stop are: a request is seen within a few instructions, and the flag
  // itself is read again before it is acted on. Each flag is read as the
  // atomic it is, and the two answers are joined without a branch between:
  // one load of both bytes as a pair would be an access the memory model
  // does not define, since either may be written from another thread.
  [[gnu::always_inline]] bool AttentionAsked() const {
    return (static_cast<int>(Stop.load(std::memory_order_relaxed)) |
            static_cast<int>(Tracing.load(std::memory_order_relaxed))) != 0;
  }
  Pointer Obj = nullptr;
  Integer ObjLoc = 0;
  Integer ObjOfs = 0;
  bool OffsetSI = false;
  bool OffsetDI = false;

 protected:
  friend class TProcessorItf;
  // The session of the run (for the error log); none in the base.
  virtual IClientSession* GetSession() { return nullptr; }
  // A new processor of this one's class: a derived processor answers with
  // its own class.
  virtual TProcessor* NewProcessor(TComponent* owner) { return new TProcessor(owner, true); }
  // A debug loop reached another line; the base fires OnCodeLineTrace.
  // callAddress is the innermost call's target (0 outside calls), afterCall
  // marks the first report after a call, skip is that call's mark.
  virtual void CodeLineHook(Integer lineNumber, Integer callAddress, bool afterCall, bool& skip);
  // Before each instruction while Tracing; in the plain loops a set skip
  // passes the instruction over, in the debug loops it is the call's mark.
  virtual void TraceHook(Integer callAddress, bool afterCall, bool& skip) {}
  // An instruction of a debug loop failed (before the script unwinds).
  virtual void ExceptionHook(Integer lineNumber, Integer callAddress) {}
  // External procedures and members; the base has none to offer.
  virtual void DoGetExternalResult(Integer index, Integer objType, Integer paramCount);
  virtual void DoSetExternalResult(Integer index, Integer objType, Integer paramCount);
  // One reference more on an automation object the script holds.
  virtual void AddObjectRef(TObject* obj);
  // The session's setting of the text bound, when it gives one; a host that
  // keeps the setting itself answers it without asking at every run.
  virtual void ReadTextSizeSetting();

 private:

  // A plain offset in the open frame is resolved here; the rest (index
  // registers, outer frames, a slot outside the stack) by the full rule.
  [[gnu::always_inline]] Integer ResolveStackOperand(Integer ofs, bool indexed, Integer indexReg) {
    if (!indexed && !(ofs & StackOfsOuterFrame)) {
      const Int64 offset = ofs & StackOfsNegative ? -static_cast<Int64>(ofs & StackOfsMagnitude) : ofs & StackOfsMagnitude;
      const Int64 index = FStackBase + offset;
      if (index >= 0 && index < FSlotCount) return static_cast<Integer>(index);
    }
    return ResolveStackOperandFully(ofs, indexed, indexReg);
  }
  Integer ResolveStackOperandFully(Integer ofs, bool indexed, Integer indexReg);
  // The growth of the open frame by count slots from first on, which exist.
  [[gnu::always_inline]] void OpenLocalVars(Int64 first, Integer count, Integer flags) {
    const Int64 cleared = LocalVarsCleared(count, flags);
    for (Int64 i = first; i < first + cleared; ++i) ClearSlot(FStack[static_cast<size_t>(i)]);
    FStackTop += count;
  }
  // Follows an operand's outer-frame bits from base to the frame it names;
  // false when a link on the way lies outside the stack (base: that link).
  bool OperandFrameBase(Int64& base, Integer ofs) const;
  TStackVal& SlotAt(Int64 index);
  // Grows the stack so that `slots` slots exist (zero-filled), within the limit.
  void EnsureStack(Int64 slots);
  [[gnu::always_inline]] void CheckCodePos(TSegmentStream* code, Int64 pos) {
    if (!code->Contains(pos, 0)) RaiseBadCodeRef(pos);
  }
  // Appends the characters within the bound.
  void AppendText(TText& text, std::string_view value);
  // Raises unless a text of length bytes may grow by added bytes.
  [[gnu::always_inline]] void CheckTextGrowth(Int64 length, size_t added) {
    if (length + static_cast<Int64>(added) > FMaxTextSize) RaiseTextTooLong(length + static_cast<Int64>(added), FMaxTextSize);
  }
  [[gnu::always_inline]] const std::uint8_t* TakeCode(Integer count) {
    if (!FCode->Contains(FCodePos, count)) RaiseImageCutShort(FCodePos);
    const auto* p = static_cast<const std::uint8_t*>(FCode->Memory()) + FCodePos;
    FCodePos += count;
    return p;
  }
  void RunInstructions(const bool* finished);
  // Ends a top-level run that starts with too little native stack, through
  // the error capture every other script error takes.
  void FailTopLevelRun();
  // Runs instructions without reports until the loop must end (true) or
  // Tracing has been switched on (false).
  bool RunPlain(const bool* finished);
  // The plain loop's catch: the position the failed handler reached goes to
  // the members unless they held it already, then the error is captured.
  void AfterHandlerError(const std::exception* e, const AnsiString& className, TSegmentStream* code, Int64 at,
                         Int64 reached, bool inMembers);
  void Dispatch();
  void CaptureError(const std::exception* e, const AnsiString& className, Integer codeID, Integer codePos);
  void RaiseLastException();
  void ResumeAt(const TExceptPoint& point);
  void FinalizeBlocks();
  // Whether ending the run runs script or host code: finally blocks left
  // open, an end handler, objects of a run to free.
  bool EndRunsCode() const;
  // ExecuteInstruction of the debug loops: the failure goes to ExceptionHook
  // and is neither logged nor taken as the run's origin.
  void DebugExecuteInstruction(const std::vector<TDebugLevel>& levels);
  // Reports a line change when the line or segment differs from the last.
  void ReportLine(std::vector<TDebugLevel>& levels, Integer& lastLine, TSegmentStream*& lastCode, bool& afterCall,
                  bool& skip);
  // Runs the finally blocks a debugged procedure left open, as at the end
  // of a run.
  void FinalizeProcBlocks();
  // Frees the objects of this processor's run; nothing to do while it has
  // never had a registry, or while no run holds objects in it.
  void FreeRunObjects() {
    if (TABLObjectRegistry* objects = MadeObjects(); objects && objects->HoldsRuns()) objects->FreeRun(this);
  }
  // The registry if made or installed, else nil.
  TABLObjectRegistry* MadeObjects() const { return FObjectsMade.load(std::memory_order_acquire); }
  TABLObjectRegistry& MakeObjects() const;
  // Appends a level when the decoded instruction is a call.
  void EnterCall(std::vector<TDebugLevel>& levels, bool skip);
  void LoadImageTables(const TCodeHeader& h);
  // Shows the image's tables for the run being set up, read again unless
  // those held were read from the same bytes (a kept image reloaded).
  void ShowImageTables(const TCodeHeader& h);
  void CastSlot(const TStackVal& from, TStackVal& to, Integer cast);
  void ResetRun();
  bool IsKnownCode(const TSegmentStream* code) const;
  bool IsFinishFlag(const void* flag) const;
  // The procedures and objects the machine answers itself (MachineProcs.cpp).
  void MachineGetResult(Integer index, Integer paramCount);
  void OleMemberCall(Integer index, Integer paramCount, Integer mode);
  // The copies a late-bound call's arguments point at.
  struct TDispValue {
    double Flt = 0;
    Integer Int = 0;
    AnsiString Str;
    plat::IInterface* Intf = nullptr;
  };
  void DispatchCall(TABLOleObject& wrapper, const AnsiString& name, Integer paramCount, Integer mode);
  plat::TDispArg PackDispArg(TStackVal* slot, TDispValue& value);
  void StoreDispResult(const plat::TVariant& result, bool onClient);
  void ClassMemberCall(Integer index, bool get);
  void NewOleObject(Integer paramCount);
  void NewClassInstance();
  void FreeParamObjects(Integer paramCount);
  void ShowMessage(Integer paramCount);
  TStackVal* ParamSlot(Integer index);
  // The main descriptor at index whose type code fits `kind` (1 integer,
  // 2 float, 3 text, 4 object), or nil.
  const TParamRec* MainRec(Integer index, Integer kind) const;

  // Nil until asked for or installed (ObjectRegistry).
  mutable std::shared_ptr<TABLObjectRegistry> FObjects{};
  // FObjects.get(), stored after FObjects is set; FObjectsLock orders
  // making and installing.
  mutable std::atomic<TABLObjectRegistry*> FObjectsMade{nullptr};
  mutable std::mutex FObjectsLock;
  std::unique_ptr<TSegmentStream> FSelfCode = std::make_unique<TSegmentStream>();
  TSegmentStream* const FSelf = FSelfCode.get();
  TSegmentStream* FCode = FSelfCode.get();
  Integer FCodePos = 0;
  Integer FStartPos = 0;
  bool FInProcess = false;
  bool FFinalizing = false;
  bool FCallingProc = false;
  bool FExceptionRaised = false;
  bool FRunFailed = false;
  bool FHalted = false;
  bool FInstructionReady = false;
  TInstruction FInstruction;
  // A value return whose move NextInstruction handed out: the return comes
  // next if the position is still its cell (FReturnHalfAt) in this code.
  TSegmentStream* FReturnHalfCode = nullptr;
  Integer FReturnHalfAt = 0;
  Integer FReturnHalfLine = 0;
  TParamRec FMainResParamRec;
  bool FHasMainResult = false;
  std::vector<TParamRec> FMainParams;
  std::vector<TClassLayout> FClassProps;
  // The tables above belong to the run set up; outside a run they are
  // held, hidden, for the next run on the same bytes.
  bool FTablesShown = false;
  // The own segment's ImageLoads when the tables were read from its bytes
  // as kept; 0 when they were read from any other bytes.
  std::uint64_t FTablesLoad = 0;
  std::vector<TExceptPoint> FExceptList;
  AnsiString FLastException;
  AnsiString FOriginExcept;
  Word FCheckParamCount = 0;
  Integer FOptions = 0;
  // Each byte's first-level weight in the collation (CompareTexts).
  const char* FWeights = NameFoldTable().data();
  // Made on first use (most runs never hand their processor out); FItfMade
  // publishes it to other threads, FObjectsLock orders its making.
  mutable std::unique_ptr<TProcessorItf> FItf;
  mutable std::atomic<TProcessorItf*> FItfMade{nullptr};
  bool FInterfaced = false;
  Integer FRefCount = 0;
  Pointer FInfo = nullptr;
  TText FStubStrVal;
  Pointer FContextObject = nullptr;
  plat::TFormatContext* FFormatContext = nullptr;
  TStackVal FRegs[RegisterCount];
  std::vector<TStackVal> FStack;
  // FStack.size(), kept apart: the size of a vector of 88-byte records is a
  // division, and the hot checks ask for it on every stack access.
  Int64 FSlotCount = 0;
  Integer FStackBase = 0;
  Integer FStackTop = -1;
  Integer FMaxStackSlots = DefaultMaxStackSlots;
  Integer FMaxTextSize = DefaultMaxTextSize;
  // Segments a return slot may name besides the own image, and the finish
  // flags of the host calls in progress: a return slot is script-writable
  // memory.
  std::vector<TSegmentStream*> FKnownCodes;
  std::vector<bool*> FFinishFlags;
};

}  // namespace qrv::abl
