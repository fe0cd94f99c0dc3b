// The instruction handlers. One template per family, instantiated once per
// entry of the opcode table, so every opcode gets a handler of its own that
// knows its value type and locations at compile time and decodes nothing at
// run time; the table of 455 handlers is built from the same description.
#include "Processor.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

namespace qrv::abl {

namespace {

using TAblHandler = void (*)(TProcessor&, Integer, Integer);

// Optimised builds inline every handler into the loop and the loop takes in
// everything it reaches; under the address sanitizer that one function
// would take many minutes to compile, so there the handlers stay functions
// of their own. Each helper inlined into the loop would also keep stack
// room of its own in that unoptimised build, once per label (well over a
// thousand): there the cursor's reloads are calls and every label goes on
// to one shared fetch, so the loop's frame stays small and a script's
// nested runs reach their own limit long before the thread's stack ends.
// The handlers behind the labels are the same in both builds.
#if defined(__SANITIZE_ADDRESS__)
#define ABL_HANDLER_INLINE inline
#define ABL_CURSOR_INLINE [[gnu::noinline]]
#define ABL_LOOP_ATTRIBUTES
#define ABL_SHARED_FETCH 1
#else
#define ABL_HANDLER_INLINE [[gnu::always_inline]] inline
#define ABL_CURSOR_INLINE [[gnu::always_inline]]
#define ABL_LOOP_ATTRIBUTES [[gnu::flatten]]
#define ABL_SHARED_FETCH 0
#endif

// The code position and the bytes of the executing segment as the plain
// loop keeps them in locals. While a handler runs that may move the machine
// to other code (calls, returns, protected blocks, the host), the members
// FCode and FCodePos hold the position instead and the cursor is loaded
// again afterwards.
struct TAblCursor {
  TSegmentStream* Code = nullptr;
  std::uint8_t* Mem = nullptr;
  Int64 Size = 0;
  Int64 Pos = 0;
  // The positions an instruction and a cell may start at are below these
  // (0 when the image is too short for any), so one unsigned compare
  // checks a position of either sign.
  Int64 FetchEnd = 0;
  Int64 CellEnd = 0;
  // CellEnd for the own image, whose cells are read and written in place,
  // and 0 for another segment's: one compare both checks a cell and picks
  // the in-place access.
  Int64 OwnCellEnd = 0;
  bool InMembers = false;  // a handler has handed the position to the members
  bool Plain = false;      // the plain loop runs (a raise goes to its handler without a throw)
  // The open frame as the loop sees it, made ready for the commonest
  // operands: a plain offset (no flag set) below Up names Frame[offset], and
  // one with only the below-base flag and a magnitude from 1 to Down names
  // Frame[-magnitude]. One unsigned compare then both reads the operand's
  // form and checks its bounds. Both counts are 0 while SI or DI index stack
  // operands, and every other operand takes the full rule. Loaded again
  // behind every handler that may move a frame, grow the stack or change
  // the index flags (AblMovesStack); behind one that moves only the top of
  // the frame, only when the stack grew (AblMovesTopOnly).
  TStackVal* Frame = nullptr;
  std::uint32_t Up = 0;
  std::uint32_t Down = 0;
  // The stack's slot count the view was made for: only a growth changes
  // it, and only a growth moves the slots.
  Int64 SlotCount = 0;

  ABL_CURSOR_INLINE void Load(TProcessor& p) {
    Code = p.Code();
    Mem = static_cast<std::uint8_t*>(Code->Memory());
    Size = Code->ByteSize();
    FetchEnd = std::max<Int64>(Size - InstructionSize + 1, 0);
    CellEnd = std::max<Int64>(Size - DataCellSize + 1, 0);
    Pos = p.CodePos();
    OwnCellEnd = Code == p.SelfCode() ? CellEnd : 0;
    LoadStack(p);
  }
  ABL_CURSOR_INLINE void LoadStack(TProcessor& p) {
    const Int64 base = p.StackBase();
    Frame = p.StackSlots() + base;
    SlotCount = p.StackSlotCount();
    if (p.OffsetSI || p.OffsetDI) {
      Up = Down = 0;
      return;
    }
    Up = static_cast<std::uint32_t>(std::clamp<Int64>(p.StackSlotCount() - base, 0, Int64{OfsMagnitude} + 1));
    Down = static_cast<std::uint32_t>(std::min<Int64>(base, OfsMagnitude));
  }
  // A push keeps the frame and the index flags: the view stays valid
  // unless the push had to grow the stack. Arguments are pushed one
  // instruction each, so this is on the way of every call.
  [[gnu::always_inline]] void LoadStackIfGrown(TProcessor& p) {
    if (p.StackSlotCount() != SlotCount) [[unlikely]]
      LoadStack(p);
  }
  // Whether the view is the one LoadStack would make now. A handler that
  // moves the stack without being listed for a reload would leave the loop
  // reading freed or foreign slots only when the stack happens to move.
  bool StackViewCurrent(TProcessor& p) const {
    TAblCursor now;
    now.LoadStack(p);
    return now.Frame == Frame && now.Up == Up && now.Down == Down && now.SlotCount == SlotCount;
  }
  // Size is never negative, so one unsigned compare refuses both sides.
  [[gnu::always_inline]] void CheckTarget(Int64 pos) {
    if (static_cast<std::uint64_t>(pos) > static_cast<std::uint64_t>(Size)) RaiseBadCodeRef(pos);
  }
  [[gnu::always_inline]] void Jump(Int64 pos) {
    CheckTarget(pos);
    Pos = pos;
  }
  // The 8 bytes of inline data behind the instruction.
  [[gnu::always_inline]] const std::uint8_t* TakeCell() {
    if (static_cast<std::uint64_t>(Pos) >= static_cast<std::uint64_t>(CellEnd)) RaiseImageCutShort(Pos);
    const std::uint8_t* at = Mem + Pos;
    Pos += DataCellSize;
    return at;
  }
  // Whether pos names a whole data cell of the own image (else the
  // processor's accessors answer for another segment or raise).
  [[gnu::always_inline]] bool InOwnCell(Integer pos) const {
    return static_cast<std::uint64_t>(static_cast<Int64>(pos)) < static_cast<std::uint64_t>(OwnCellEnd);
  }
  // A stack operand of the open frame, named without an outer frame or an
  // index register, by the read (or the write) rule; anything else, and a
  // slot outside the stack, by the processor's full rule.
  // The parts of a stack operand as unsigned masks.
  static constexpr auto OfsMagnitude = static_cast<std::uint32_t>(StackOfsMagnitude);
  static constexpr auto OfsNegative = static_cast<std::uint32_t>(StackOfsNegative);
  static constexpr auto OfsOuterFrame = static_cast<std::uint32_t>(StackOfsOuterFrame);
  // The outer-frame flag and every bit above it.
  static constexpr std::uint32_t OfsFrameAndAbove = ~(OfsOuterFrame - 1);
  template <bool Write>
  [[gnu::always_inline]] TStackVal& Slot(TProcessor& p, Integer v) {
    TStackVal* slot = nullptr;
    if (FrameSlot(v, slot)) [[likely]]
      return *slot;
    return OtherSlot<Write>(p, v);
  }
  // Whether the operand names a slot of the open frame by the counts, and
  // which; false for any other operand (the full rule decides those).
  [[gnu::always_inline]] bool FrameSlot(Integer v, TStackVal*& slot) const {
    return FrameSlotOf(static_cast<std::uint32_t>(v), slot);
  }
  // The same for a place named by the cell behind an instruction: its 64
  // bits compare whole, so a cell beyond 32 bits misses both counts and
  // needs no test of its own before the full rule refuses it.
  [[gnu::always_inline]] bool CellFrameSlot(Int64 cell, TStackVal*& slot) const {
    return FrameSlotOf(static_cast<std::uint64_t>(cell), slot);
  }
  // Either, by an unsigned operand of its own width. A parameter (below
  // the base) goes on from the failed first compare straight to its own.
  template <class U>
  [[gnu::always_inline]] bool FrameSlotOf(U u, TStackVal*& slot) const {
    if (u < Up) [[likely]] {
      slot = Frame + u;
      return true;
    }
    // Only the below-base flag with a magnitude of 1 or more lands below
    // 0xFFFF here: any other flag, a missing below-base flag, a zero
    // magnitude or a bit above the low 32 leaves at least 0xFFFF, which no
    // count reaches.
    const U below = u - OfsNegative - 1;
    if (below < Down) [[likely]] {
      slot = Frame - 1 - below;
      return true;
    }
    return false;
  }
  // Out of the loop's way: a slot of an outer frame without an index
  // register, found through the links the frames keep (a nested
  // procedure's use of its parent's locals); index registers and slots
  // outside the stack (which raise) by the processor's full rule.
  template <bool Write>
  [[gnu::noinline]] static TStackVal& OtherSlot(TProcessor& p, Integer v) {
    TStackVal* const slots = p.StackSlots();
    const Int64 base = p.StackBase();
    const Int64 end = (Write ? p.OffsetDI : p.OffsetSI) ? 0 : p.StackSlotCount();
    const auto u = static_cast<std::uint32_t>(v);
    if ((u & OfsFrameAndAbove) == OfsOuterFrame) {
      const std::uint32_t depth = (u >> StackOfsDepthShift) & StackOfsDepthMask;
      Int64 at = depth == 0 ? 0 : base;
      std::uint32_t level = 0;
      for (; level < depth && static_cast<std::uint64_t>(at) < static_cast<std::uint64_t>(end); ++level)
        at = slots[at].IntInfo;
      const Int64 magnitude = u & OfsMagnitude;
      const Int64 index = at + (u & OfsNegative ? -magnitude : magnitude);
      if (level == depth && static_cast<std::uint64_t>(index) < static_cast<std::uint64_t>(end)) return slots[index];
    }
    return Write ? p.WriteSlot(v) : p.ReadSlot(v);
  }
};

// The characters of a text with its known length.
[[gnu::always_inline]] inline std::string_view AblTextView(const TText& text) {
  return text.IsEmpty() ? std::string_view() : std::string_view(text.Local.Ptr, static_cast<size_t>(text.Length()));
}

// Typed access to one kind of place.
template <TOpLoc L>
struct AblPlace;

template <>
struct AblPlace<olReg> {
  [[gnu::always_inline]] static Int64 GetInt(TProcessor& p, TAblCursor& c, Integer v) { return p.GetIntReg(v); }
  [[gnu::always_inline]] static double GetFlt(TProcessor& p, TAblCursor& c, Integer v) { return p.GetFltReg(v); }
  [[gnu::always_inline]] static Pointer GetPtr(TProcessor& p, TAblCursor& c, Integer v) { return p.GetPtrReg(v); }
  [[gnu::always_inline]] static const char* GetStr(TProcessor& p, TAblCursor& c, Integer v) { return p.GetStrReg(v); }
  [[gnu::always_inline]] static std::string_view View(TProcessor& p, TAblCursor& c, Integer v) { return AblTextView(p.Reg(v).StrVal); }
  [[gnu::always_inline]] static void PutInt(TProcessor& p, TAblCursor& c, Integer v, Int64 x) { p.SetIntReg(v, x); }
  [[gnu::always_inline]] static void PutFlt(TProcessor& p, TAblCursor& c, Integer v, double x) { p.SetFltReg(v, x); }
  [[gnu::always_inline]] static void PutPtr(TProcessor& p, TAblCursor& c, Integer v, Pointer x) { p.SetPtrReg(v, x); }
  [[gnu::always_inline]] static void PutStr(TProcessor& p, TAblCursor& c, Integer v, const char* x) { p.SetStrReg(v, x); }
};

template <>
struct AblPlace<olStack> {
  [[gnu::always_inline]] static Int64 GetInt(TProcessor& p, TAblCursor& c, Integer v) { return c.Slot<false>(p, v).IntVal; }
  [[gnu::always_inline]] static double GetFlt(TProcessor& p, TAblCursor& c, Integer v) { return c.Slot<false>(p, v).FltVal; }
  [[gnu::always_inline]] static Pointer GetPtr(TProcessor& p, TAblCursor& c, Integer v) { return c.Slot<false>(p, v).PtrVal; }
  [[gnu::always_inline]] static const char* GetStr(TProcessor& p, TAblCursor& c, Integer v) {
    return c.Slot<false>(p, v).StrVal.AsAnsiChar();
  }
  [[gnu::always_inline]] static std::string_view View(TProcessor& p, TAblCursor& c, Integer v) {
    return AblTextView(c.Slot<false>(p, v).StrVal);
  }
  [[gnu::always_inline]] static void PutInt(TProcessor& p, TAblCursor& c, Integer v, Int64 x) { StoreInt(c.Slot<true>(p, v), x); }
  [[gnu::always_inline]] static void PutFlt(TProcessor& p, TAblCursor& c, Integer v, double x) { StoreFlt(c.Slot<true>(p, v), x); }
  [[gnu::always_inline]] static void PutPtr(TProcessor& p, TAblCursor& c, Integer v, Pointer x) { StorePtr(c.Slot<true>(p, v), x); }
  [[gnu::always_inline]] static void PutStr(TProcessor& p, TAblCursor& c, Integer v, const char* x) { StoreStr(c.Slot<true>(p, v), x); }
};

template <>
struct AblPlace<olData> {
  [[gnu::always_inline]] static Int64 GetInt(TProcessor& p, TAblCursor& c, Integer v) {
    return c.InOwnCell(v) ? ReadLEInt64(c.Mem + v) : p.GetIntData(v);
  }
  [[gnu::always_inline]] static double GetFlt(TProcessor& p, TAblCursor& c, Integer v) {
    return c.InOwnCell(v) ? std::bit_cast<double>(ReadLEInt64(c.Mem + v)) : p.GetFltData(v);
  }
  [[gnu::always_inline]] static Pointer GetPtr(TProcessor& p, TAblCursor& c, Integer v) {
    return c.InOwnCell(v) ? reinterpret_cast<Pointer>(static_cast<NativeInt>(ReadLEInt64(c.Mem + v))) : p.GetPtrData(v);
  }
  [[gnu::always_inline]] static const char* GetStr(TProcessor& p, TAblCursor& c, Integer v) { return p.GetStrData(v); }
  // A global text is scanned where it is edited, so its length is known.
  // Another segment's cell is read through its store, which answers the
  // running session's own value of shared code's global.
  [[gnu::always_inline]] static std::string_view View(TProcessor& p, TAblCursor& c, Integer v) {
    if (!c.InOwnCell(v)) return p.StrDataView(v);
    const TText* text = p.EditStrData(v);
    return text ? AblTextView(*text) : std::string_view();
  }
  [[gnu::always_inline]] static void PutInt(TProcessor& p, TAblCursor& c, Integer v, Int64 x) {
    if (c.InOwnCell(v)) WriteLEInt64(c.Mem + v, x);
    else p.PutIntData(v, x);
  }
  [[gnu::always_inline]] static void PutFlt(TProcessor& p, TAblCursor& c, Integer v, double x) {
    if (c.InOwnCell(v)) WriteLEInt64(c.Mem + v, std::bit_cast<Int64>(x));
    else p.PutFltData(v, x);
  }
  [[gnu::always_inline]] static void PutPtr(TProcessor& p, TAblCursor& c, Integer v, Pointer x) {
    if (c.InOwnCell(v)) WriteLEInt64(c.Mem + v, reinterpret_cast<NativeInt>(x));
    else p.PutPtrData(v, x);
  }
  [[gnu::always_inline]] static void PutStr(TProcessor& p, TAblCursor& c, Integer v, const char* x) { p.PutStrData(v, x); }
};

template <TOpType T, TOpLoc L>
[[gnu::always_inline]] inline auto AblGet(TProcessor& p, TAblCursor& c, Integer v) {
  if constexpr (T == otInt) return AblPlace<L>::GetInt(p, c, v);
  else if constexpr (T == otFlt) return AblPlace<L>::GetFlt(p, c, v);
  else if constexpr (T == otPtr) return AblPlace<L>::GetPtr(p, c, v);
  else return AblPlace<L>::GetStr(p, c, v);
}

// A text operand with its length; a global text is read where it stands,
// without moving it to an edited buffer.
template <TOpLoc L>
[[gnu::always_inline]] inline std::string_view AblText(TProcessor& p, TAblCursor& c, Integer v) {
  if constexpr (L == olData) {
    return p.StrDataView(v);
  } else {
    return AblPlace<L>::View(p, c, v);
  }
}

// How many of the n characters at s come before the first zero byte. A
// short text (a character, a word: what loops compare and copy) is
// scanned here, cheaper than the call a long one is worth.
[[gnu::always_inline]] inline size_t AblLengthToZero(const char* s, size_t n) {
  if (n > 16) return strnlen(s, n);
  size_t k = 0;
  while (k < n && s[k] != 0) ++k;
  return k;
}

// A text operand up to its first zero byte, as a copy through a
// zero-terminated pointer takes it: moves, pushes and appends keep that
// rule. The search for that byte is bounded by the known length, and the
// store behind it is inline, without the calls of a zero-terminated copy.
template <TOpLoc L>
[[gnu::always_inline]] inline std::string_view AblTextToZero(TProcessor& p, TAblCursor& c, Integer v) {
  const std::string_view s = AblText<L>(p, c, v);
  return s.empty() ? s : s.substr(0, AblLengthToZero(s.data(), s.size()));
}

template <TOpType T, TOpLoc L, class V>
[[gnu::always_inline]] inline void AblPut(TProcessor& p, TAblCursor& c, Integer v, V x) {
  if constexpr (T == otInt) AblPlace<L>::PutInt(p, c, v, x);
  else if constexpr (T == otFlt) AblPlace<L>::PutFlt(p, c, v, x);
  else if constexpr (T == otPtr) AblPlace<L>::PutPtr(p, c, v, x);
  else AblPlace<L>::PutStr(p, c, v, x);
}

// x := f(x) for a place read, then written, by one instruction: f reads
// the other operands and computes (it may raise, leaving x as it was).
// Answers the slot both rules name when the place is one, else nil.
// A global of the own image is checked once and changed where it stands.
template <TOpType T, TOpLoc L, class F>
[[gnu::always_inline]] inline TStackVal* AblUpdate(TProcessor& p, TAblCursor& c, Integer v, F&& f) {
  static_assert(T == otInt || T == otFlt, "numbers only");
  if constexpr (L == olStack) {
    TStackVal* own = nullptr;
    if (c.FrameSlot(v, own)) [[likely]] {
      TStackVal& slot = *own;
      if constexpr (T == otInt) StoreInt(slot, f(slot.IntVal));
      else StoreFlt(slot, f(slot.FltVal));
      return &slot;
    }
  } else if constexpr (L == olData) {
    if (c.InOwnCell(v)) [[likely]] {
      std::uint8_t* const cell = c.Mem + v;
      if constexpr (T == otInt) WriteLEInt64(cell, f(ReadLEInt64(cell)));
      else WriteLEInt64(cell, std::bit_cast<Int64>(f(std::bit_cast<double>(ReadLEInt64(cell)))));
      return nullptr;
    }
  }
  AblPut<T, L>(p, c, v, f(AblGet<T, L>(p, c, v)));
  return nullptr;
}

// The value of the top slot in the field of type T (whatever the slot's type).
template <TOpType T>
[[gnu::always_inline]] inline auto AblTopValue(TProcessor& p) {
  const TStackVal& top = p.TopSlot();
  if constexpr (T == otInt) return top.IntVal;
  else if constexpr (T == otFlt) return top.FltVal;
  else if constexpr (T == otPtr) return top.PtrVal;
  else return top.StrVal.AsAnsiChar();
}

template <TOpType T, class V>
[[gnu::always_inline]] inline void AblPushValue(TProcessor& p, V x) {
  if constexpr (T == otInt) p.PushInt(x);
  else if constexpr (T == otFlt) p.PushFlt(x);
  else if constexpr (T == otPtr) p.PushPtr(x);
  else p.PushStr(x);
}

template <TOpType T>
[[gnu::always_inline]] inline auto AblCodeValue(TAblCursor& c) {
  const Int64 bits = ReadLEInt64(c.TakeCell());
  if constexpr (T == otInt) return bits;
  else if constexpr (T == otFlt) return std::bit_cast<double>(bits);
  else return reinterpret_cast<Pointer>(static_cast<NativeInt>(bits));
}

// A global text given characters that end at a zero byte (or at the end
// of their text): written in place when the cell is the own image's and
// already holds an edited text with room, as a register's text is;
// otherwise the cell's general store takes them. Another segment's cell
// always goes through its store: shared code keeps each session's globals
// apart there, and its edited text is the one every session starts from.
// The characters may be the global's own (a move onto itself), so the copy
// is a move.
ABL_HANDLER_INLINE void AblStoreTextData(TProcessor& p, TAblCursor& c, Integer pos, std::string_view s) {
  TText* text = c.InOwnCell(pos) ? p.EditStrData(pos) : nullptr;
  if (!text || !StoreTextInPlace(text->Local, s)) p.PutStrData(pos, s.empty() ? "" : s.data());
}

// A text constant: its length in the cell behind the instruction, then its
// characters, which end at the first zero byte. The target is named before
// the code is read, so a bad target fails first.
ABL_HANDLER_INLINE void AblTextFromCode(TStackVal& target, TAblCursor& c) {
  const Int64 length = AblCodeValue<otInt>(c);
  if (length <= 0) return StoreText(target, {});
  if (length > c.Size - c.Pos) RaiseImageCutShort(c.Pos);
  const auto* text = reinterpret_cast<const char*>(c.Mem + c.Pos);
  c.Pos += length;
  StoreText(target, std::string_view(text, AblLengthToZero(text, static_cast<size_t>(length))));
}

void AblSwapRegs(TProcessor& p, TOpType type, Integer r1, Integer r2) {
  TStackVal& a = p.Reg(r1);
  TStackVal& b = p.Reg(r2);
  switch (type) {
    case otInt: std::swap(a.IntVal, b.IntVal); a.SetValType(vtInt); b.SetValType(vtInt); break;
    case otFlt: std::swap(a.FltVal, b.FltVal); a.SetValType(vtFloat); b.SetValType(vtFloat); break;
    case otPtr: std::swap(a.PtrVal, b.PtrVal); a.SetValType(vtObj); b.SetValType(vtObj); break;
    default: std::swap(a.StrVal, b.StrVal); a.SetValType(vtChars); b.SetValType(vtChars); break;
  }
}

// A called procedure mostly begins with the growth of its frame. The plain
// loop makes that growth part of the call when the stack has room for it
// already: one dispatch less per call, and the stack view the call reloads
// covers it. A growth that must enlarge the stack, and the debug loops,
// take the entry as an instruction of its own, so that a stack overflow
// and the lines a debugger reports stay where they were.
[[gnu::always_inline]] inline void AblEnterCallee(TProcessor& p, TAblCursor& c) {
  if (!c.Plain || static_cast<std::uint64_t>(c.Pos) >= static_cast<std::uint64_t>(c.FetchEnd)) return;
  const std::uint8_t* at = c.Mem + c.Pos;
  if (ReadLEWord(at) != OpInitLocalVars) return;
  if (p.InitLocalVarsInRoom(ReadLEInt32(at + 2), ReadLEInt32(at + 6))) c.Pos += InstructionSize;
}

// Every call within the executing segment enters its callee alike: the
// target checked before anything changes, the frame opened (with the static
// link a nested procedure reads its outer frames by, found from the
// caller's frame before it is left), then the callee's entry run with the
// call. One place, so that no call form misses a step.
[[gnu::always_inline]] inline void AblEnter(TProcessor& p, TAblCursor& c, Int64 target, Integer paramCount,
                                            Int64 drop, bool nested, Integer linkSteps) {
  c.CheckTarget(target);
  if (nested) {
    const Integer link = p.CallLink(linkSteps);
    p.OpenCallFrame(static_cast<Integer>(c.Pos), paramCount, drop).IntInfo = link;
  } else {
    p.OpenCallFrame(static_cast<Integer>(c.Pos), paramCount, drop);
  }
  c.Pos = target;
  AblEnterCallee(p, c);
}

// Calls and returns within the executing segment keep the position in the
// cursor; a return to other code or to a host's nested run goes the whole
// way through the members.
[[gnu::always_inline]] inline void AblCall(TProcessor& p, TAblCursor& c, Int64 pos, Integer paramCount) {
  AblEnter(p, c, pos, paramCount, 0, false, 0);
}

[[gnu::always_inline]] inline void AblReturn(TProcessor& p, TAblCursor& c) {
  Int64 pos = 0;
  if (p.ReturnHere(pos)) {
    c.Pos = pos;
    return;
  }
  c.InMembers = true;
  p.SetCodePos(static_cast<Integer>(c.Pos));
  p.Return();
  c.Load(p);
  c.InMembers = false;
}

// Inlined into each handler, where op is a constant and the switch folds away.
[[gnu::always_inline]] inline void AblSingle(TSingleOp op, TProcessor& p, TAblCursor& c, Integer v1, Integer v2) {
  using S = TSingleOp;
  const auto high = static_cast<Integer>(static_cast<std::uint32_t>(v2) >> 16);
  switch (op) {
    case S::Halt: p.Halt(); break;
    case S::Nop:
    case S::Reserved: break;
    case S::InitLocalStack: p.InitLocalStack(v1); break;
    case S::DoneLocalStack: p.DoneLocalStack(v1); break;
    // The compiler leaves slots every way writes before reading them
    // uncleared; the debugging loops clear them all the same, so that a
    // watch on a variable not yet written shows it empty, as it always did.
    case S::InitLocalVars: p.InitLocalVars(v1, c.Plain ? v2 : LocalVarsClear); break;
    case S::DoneLocalVars: p.DoneLocalVars(v1, v2); break;
    case S::Push: p.Push(); break;
    case S::Pop: p.Pop(); break;
    case S::PushRegisters: p.PushRegisters(); break;
    case S::PopRegisters: p.PopRegisters(); break;
    case S::JumpLess: if (p.Flag < 0) c.Jump(v1); break;
    case S::JumpGreat: if (p.Flag > 0) c.Jump(v1); break;
    case S::JumpEqual: if (p.Flag == 0) c.Jump(v1); break;
    case S::JumpDiffer: if (p.Flag != 0) c.Jump(v1); break;
    case S::Jump: c.Jump(v1); break;
    case S::Call: AblCall(p, c, v1, v2); break;
    case S::Return:
    case S::FarReturn: AblReturn(p, c); break;
    case S::GetResult: p.GetResult(v1, v2 & 0xFFFF, high); break;
    case S::SetResult: p.SetResult(v1, v2 & 0xFFFF, high); break;
    case S::SafeExceptPoint: p.SafeExceptPoint(v1, v2 == 1); break;
    case S::ExceptionAction:
      if (v1 == 3 && c.Plain) p.RaiseToHandler();
      else p.ExceptionAction(v1);
      break;
    case S::ObjAddRef: p.AddRefObj(); break;
    case S::ObjRelease: p.ReleaseObj(); break;
    case S::SetOffsetFlag:
      if (v1 == rgSI) p.OffsetSI = v2 != 0;
      else if (v1 == rgDI) p.OffsetDI = v2 != 0;
      break;
    case S::ValTypeToRes:
      if (v1 == 0) p.SetIntReg(rgRes, p.StackValType(v2));
      else if (v1 == 1) p.SetIntReg(rgRes, ValueTypeToCastType(p.Reg(v2).ValType()));
      break;
    case S::CallRes: {
      const Int64 count = p.GetIntReg(rgCount);
      AblCall(p, c, p.GetIntReg(rgRes), static_cast<Integer>(count));
      break;
    }
    case S::ObjToStack:
      p.PutPtrStack(v1, p.Obj);
      p.ObjLoc = olStack;
      p.ObjOfs = p.PutStackOffset(v1);
      break;
    case S::FarCall: p.FarCall(v1, v2); break;
    case S::LocalCall: AblEnter(p, c, v1, v2 & 0xFFFF, 0, true, high); break;
  }
}

// Replaces the character at position DI (from 1) of a text in place.
[[gnu::always_inline]] inline void AblPutCharInto(TText& text, Integer pos, const char* source) {
  if (source && *source && pos >= 1 && pos <= text.Length()) text.Local.Ptr[pos - 1] = *source;
}

// Another segment's global (shared code keeps one per session): its value
// read, changed and written back through that segment's store. Out of the
// loop's way: the own image's texts are changed where they stand.
[[gnu::noinline]] void AblPutCharOther(TProcessor& p, Integer dst, Integer pos, const char* source) {
  std::string text(p.StrDataView(dst));
  if (!source || !*source || pos < 1 || static_cast<size_t>(pos) > text.size()) return;
  text[static_cast<size_t>(pos - 1)] = *source;
  p.PutStrData(dst, text.c_str());
}

template <TOpLoc L>
ABL_HANDLER_INLINE void AblPutChar(TProcessor& p, TAblCursor& c, Integer dst, const char* source) {
  const auto pos = static_cast<Integer>(p.GetIntReg(rgDI));
  if constexpr (L == olReg) {
    AblPutCharInto(p.Reg(dst).StrVal, pos, source);
  } else if constexpr (L == olStack) {
    AblPutCharInto(c.Slot<false>(p, dst).StrVal, pos, source);  // both operands by the read rule
  } else if (!c.InOwnCell(dst)) {
    AblPutCharOther(p, dst, pos, source);
  } else if (TText* text = p.EditStrData(dst)) {
    AblPutCharInto(*text, pos, source);
  }
}

// The computing families: arithmetic, comparisons, conditions, appends,
// characters, conversions and tests.
template <TOpDesc D>
ABL_HANDLER_INLINE void AblCompute(TProcessor& p, TAblCursor& c, Integer v1, Integer v2) {
  using F = TOpFamily;
  constexpr auto op = static_cast<TArithOp>(D.Op);
  if constexpr (D.Family == F::Imm) {
    if constexpr (D.Type == otInt) {
      if constexpr (op == TArithOp::Cmp) p.Flag = AblCompareInt(AblGet<otInt, D.Loc1>(p, c, v1), v2);
      else if constexpr (op == TArithOp::Set) AblPut<otInt, D.Loc1>(p, c, v1, static_cast<Int64>(v2));
      else AblUpdate<otInt, D.Loc1>(p, c, v1, [&](Int64 x) { return AblIntOp(op, x, v2); });
    } else {
      if constexpr (op == TArithOp::Cmp) p.Flag = AblCompareFlt(AblGet<otFlt, D.Loc1>(p, c, v1), v2);
      else if constexpr (op == TArithOp::Set) AblPut<otFlt, D.Loc1>(p, c, v1, static_cast<double>(v2));
      else AblUpdate<otFlt, D.Loc1>(p, c, v1, [&](double x) { return AblFltOp(op, x, v2); });
    }
  } else if constexpr (D.Family == F::Binary) {
    if constexpr (D.Type == otInt)
      AblUpdate<otInt, D.Loc1>(p, c, v1, [&](Int64 x) { return AblIntOp(op, x, AblGet<otInt, D.Loc2>(p, c, v2)); });
    else
      AblUpdate<otFlt, D.Loc1>(p, c, v1, [&](double x) { return AblFltOp(op, x, AblGet<otFlt, D.Loc2>(p, c, v2)); });
  } else if constexpr (D.Family == F::Unary) {
    if constexpr (D.Type == otInt) AblUpdate<otInt, D.Loc1>(p, c, v1, [](Int64 x) { return AblIntUnary(D.Op != 0, x); });
    else AblUpdate<otFlt, D.Loc1>(p, c, v1, [](double x) { return AblFltUnary(D.Op != 0, x); });
  } else if constexpr (D.Family == F::Compare) {
    if constexpr (D.Type == otInt)
      p.Flag = AblCompareInt(AblGet<otInt, D.Loc1>(p, c, v1), AblGet<otInt, D.Loc2>(p, c, v2));
    else if constexpr (D.Type == otFlt)
      p.Flag = AblCompareFlt(AblGet<otFlt, D.Loc1>(p, c, v1), AblGet<otFlt, D.Loc2>(p, c, v2));
    else if constexpr (D.Type == otPtr)
      p.Flag = AblCompareInt(reinterpret_cast<NativeInt>(AblGet<otPtr, D.Loc1>(p, c, v1)),
                             reinterpret_cast<NativeInt>(AblGet<otPtr, D.Loc2>(p, c, v2)));
    else
      p.Flag = p.CompareTexts(AblText<D.Loc1>(p, c, v1), AblText<D.Loc2>(p, c, v2));
  } else if constexpr (D.Family == F::CmpPtrImm) {
    p.Flag = AblCompareInt(reinterpret_cast<NativeInt>(AblGet<otPtr, D.Loc1>(p, c, v1)), v2);
  } else if constexpr (D.Family == F::Cond) {
    const bool holds = AblConditionHolds(v2, p.Flag);
    if constexpr (D.Type == otInt) AblPut<otInt, D.Loc1>(p, c, v1, static_cast<Int64>(holds ? 1 : 0));
    else AblPut<otFlt, D.Loc1>(p, c, v1, holds ? 1.0 : 0.0);
  } else if constexpr (D.Family == F::AddStr) {
    const std::string_view source = AblTextToZero<D.Loc2>(p, c, v2);
    if constexpr (D.Loc1 == olStack) p.AddStrStack(v1, source);
    else if constexpr (D.Loc1 == olReg) p.AddStrReg(v1, source);
    else p.AddStrData(v1, source);
  } else if constexpr (D.Family == F::GetChar) {
    char one[2];
    const char* ch = p.CharAt(AblPlace<D.Loc1>::View(p, c, v1), one);
    if constexpr (D.Loc2 == olReg) StoreText(p.Reg(v2), std::string_view(ch, *ch ? 1 : 0));
    else if constexpr (D.Loc2 == olStack) StoreText(c.Slot<true>(p, v2), std::string_view(ch, *ch ? 1 : 0));
    else AblStoreTextData(p, c, v2, std::string_view(ch, *ch ? 1 : 0));
  } else if constexpr (D.Family == F::PutChar) {
    AblPutChar<D.Loc2>(p, c, v2, AblGet<otStr, D.Loc1>(p, c, v1));
  } else if constexpr (D.Family == F::Cast) {
    // An integer widened in a register or a slot, the conversion of every
    // mixed expression, is done here; the others go to the general conversion.
    if constexpr (D.Loc1 == olReg) {
      if (v2 == ccIntToFlt) {
        TStackVal& r = p.Reg(v1);
        StoreFlt(r, static_cast<double>(r.IntVal));
      } else {
        p.CastReg(v1, v2);
      }
    } else if constexpr (D.Loc1 == olStack) {
      // Read by the read rule, written by the write rule, as every cast in
      // place of a slot is.
      TStackVal* own = nullptr;
      if (v2 == ccIntToFlt && c.FrameSlot(v1, own)) {
        TStackVal& slot = *own;
        StoreFlt(slot, static_cast<double>(slot.IntVal));
      } else if (v2 == ccIntToFlt) {
        const Int64 value = c.Slot<false>(p, v1).IntVal;
        StoreFlt(c.Slot<true>(p, v1), static_cast<double>(value));
      } else {
        p.CastStack(v1, v2);
      }
    } else {
      p.CastData(v1, v2);
    }
  } else if constexpr (D.Family == F::Test) {
    if constexpr (D.Type == otStr) {
      p.Flag = AblTextIsTrue(AblGet<otStr, D.Loc1>(p, c, v1)) != (v2 == 1) ? 1 : 0;
    } else {
      auto view = p.CastTypeOf(AblGet<otPtr, D.Loc1>(p, c, v1));
      p.Flag = view && view->_IsText() ? 1 : 0;
    }
  } else {
    RaiseNotAvailable(OpcodeName(p.Instruction().CMDID));
  }
}

// The fused float forms. A load with an operation leaves its register as
// the move (or widening) and the operation on a constant would, both fields
// of a widened integer included; an operation with a store leaves the
// register holding the result and the cell its copy. Each step runs in the
// order of the pair it replaces, so a failure leaves the same state.
// An integer widened into a register: the integer field as a move leaves
// it, then the float as the conversion makes it.
ABL_HANDLER_INLINE void AblWidenInto(TStackVal& r, Int64 value) {
  r.IntVal = value;
  StoreFlt(r, static_cast<double>(value));
}

template <TOpDesc D>
ABL_HANDLER_INLINE void AblFloatFused(TProcessor& p, TAblCursor& c, Integer v1, Integer v2) {
  constexpr auto op = static_cast<TArithOp>(D.Op);
  if constexpr (D.Family == TOpFamily::Widen && D.Loc2 == olReg) {
    AblWidenInto(p.Reg(v2), AblGet<otInt, D.Loc1>(p, c, v1));
  } else if constexpr (D.Family == TOpFamily::Widen) {
    // The move and the conversion in place, each slot by its own rule: the
    // conversion reads by the read rule and writes by the write rule. A
    // slot both rules name is decoded once.
    const Int64 moved = AblGet<otInt, D.Loc1>(p, c, v1);
    TStackVal* own = nullptr;
    if (c.FrameSlot(v2, own)) [[likely]] {
      AblWidenInto(*own, moved);
    } else {
      AblPut<otInt, olStack>(p, c, v2, moved);
      const Int64 value = p.ReadSlot(v2).IntVal;
      StoreFlt(p.WriteSlot(v2), static_cast<double>(value));
    }
  } else if constexpr (D.Family == TOpFamily::LoadOp) {
    if constexpr (D.Type == otInt) {
      const Int64 value = AblGet<otInt, D.Loc1>(p, c, v1);
      AblWidenInto(p.Reg(v2), value);
    } else {
      AblPut<otFlt, olReg>(p, c, v2, AblGet<otFlt, D.Loc1>(p, c, v1));
    }
    const double constant = AblCodeValue<otFlt>(c);
    TStackVal& r = p.Reg(v2);
    r.FltVal = AblFltOp(op, r.FltVal, constant);
  } else {
    const double result = AblFltOp(op, AblGet<otFlt, olReg>(p, c, v1), AblGet<otFlt, D.Loc2>(p, c, v2));
    AblPut<otFlt, olReg>(p, c, v1, result);
    const Int64 cell = AblCodeValue<otInt>(c);
    if (cell < 0 || cell > std::numeric_limits<Integer>::max()) RaiseBadDataRef(cell);
    AblPut<otFlt, olData>(p, c, static_cast<Integer>(cell), result);
  }
}

// The jump of a compare-and-jump: the cell behind holds the target in its
// low half and the condition in its high half.
ABL_HANDLER_INLINE void AblJumpUnless(TAblCursor& c, std::uint64_t cell, Integer flag) {
  if (!AblConditionHolds(static_cast<Integer>(cell >> 32), flag))
    c.Jump(static_cast<std::int32_t>(static_cast<std::uint32_t>(cell)));
}

// A place named by the cell behind an instruction: its low half, which
// must be the whole value (a cell beyond 32 bits names no place).
template <TOpLoc L>
ABL_HANDLER_INLINE Integer AblCellPlace(Int64 cell) {
  if (cell < std::numeric_limits<Integer>::min() || cell > std::numeric_limits<Integer>::max()) {
    if constexpr (L == olReg) RaiseBadRegister(cell);
    else if constexpr (L == olStack) RaiseBadStackRef(cell);
    else RaiseBadDataRef(cell);
  }
  return static_cast<Integer>(cell);
}

// A place of a kind known only at run time (the three-place run's shared
// handlers read it from the instruction table).
template <TOpType T>
ABL_HANDLER_INLINE auto AblGetAt(TOpLoc l, TProcessor& p, TAblCursor& c, Integer v) {
  if (l == olStack) return AblGet<T, olStack>(p, c, v);
  if (l == olReg) return AblGet<T, olReg>(p, c, v);
  return AblGet<T, olData>(p, c, v);
}

ABL_HANDLER_INLINE std::string_view AblTextAt(TOpLoc l, TProcessor& p, TAblCursor& c, Integer v) {
  if (l == olStack) return AblText<olStack>(p, c, v);
  if (l == olReg) return AblText<olReg>(p, c, v);
  return AblText<olData>(p, c, v);
}

// The third operand of the three-place run, of value type T: the place the
// cell names, or the constant it holds. Only the decoding loops' shared
// group handlers learn the kind at run time (the plain loop has a handler
// for each kind); they ask for a register and a global first.
template <TOpType T>
ABL_HANDLER_INLINE auto AblThirdAt(TOpLoc l, TProcessor& p, TAblCursor& c, Int64 cell) {
  if (l == olReg) return AblGet<T, olReg>(p, c, AblCellPlace<olReg>(cell));
  if (l == olData) return AblGet<T, olData>(p, c, AblCellPlace<olData>(cell));
  if (l == olCode) {
    if constexpr (T == otFlt) return std::bit_cast<double>(cell);
    else return cell;
  }
  if (l == olStack) {
    TStackVal* own = nullptr;
    if (c.CellFrameSlot(cell, own)) [[likely]] {
      if constexpr (T == otInt) return own->IntVal;
      else if constexpr (T == otFlt) return own->FltVal;
      else return own->PtrVal;
    }
    return AblGet<T, olStack>(p, c, AblCellPlace<olStack>(cell));
  }
  return AblGet<T, olData>(p, c, AblCellPlace<olData>(cell));
}

// The third operand of a float operation: a float place or constant, or
// the integer place of the widening run converted as it is read.
template <TOpDesc D>
ABL_HANDLER_INLINE double AblFltThird(TOpLoc l, TProcessor& p, TAblCursor& c, Int64 cell) {
  if constexpr (D.Family == TOpFamily::Arith3Int || D.Family == TOpFamily::Arith3IntBoth)
    return static_cast<double>(AblThirdAt<otInt>(l, p, c, cell));
  else return AblThirdAt<otFlt>(l, p, c, cell);
}

// A float operand: a float place, or an integer place converted as it is
// read.
template <bool Int>
ABL_HANDLER_INLINE double AblFltOrIntAt(TOpLoc l, TProcessor& p, TAblCursor& c, Integer v) {
  if constexpr (Int) return static_cast<double>(AblGetAt<otInt>(l, p, c, v));
  else return AblGetAt<otFlt>(l, p, c, v);
}

// The second operand of a float operation: a float place, or the integer
// place of the runs that widen the first operand converted as it is read.
template <TOpDesc D>
ABL_HANDLER_INLINE double AblFltSecond(TOpLoc l, TProcessor& p, TAblCursor& c, Integer v) {
  return AblFltOrIntAt<D.Family == TOpFamily::Arith3IntFirst || D.Family == TOpFamily::Arith3IntBoth>(l, p, c, v);
}

// The three-place run. An operation reads both operands, then computes,
// then stores: a failing operation leaves its target as it was, and a
// target that is also an operand is read before it is written. A handler
// given a descriptor without the operands' kinds serves every member of
// its family, type, operation (and target) and reads the kinds of the
// instruction it runs from the table.
template <TOpDesc D>
ABL_HANDLER_INLINE void AblThreePlace(TProcessor& p, TAblCursor& c, Integer v1, Integer v2) {
  const TOpDesc& d = InstructionTable[ReadLEWord(c.Mem + c.Pos - InstructionSize)];
  const TOpLoc second = D.Loc2 != olNone ? D.Loc2 : d.Loc2;
  const TOpLoc third = D.Loc3 != olNone ? D.Loc3 : d.Loc3;
  const Int64 cell = AblCodeValue<otInt>(c);
  if constexpr (D.Family == TOpFamily::Arith3 || D.Family == TOpFamily::Arith3Int ||
                D.Family == TOpFamily::Arith3IntFirst || D.Family == TOpFamily::Arith3IntBoth) {
    constexpr auto op = static_cast<TArithOp>(D.Op);
    // x := x op y on a slot (a sum kept in a local) names the slot once;
    // not where x is read as an integer and written as a float.
    if constexpr (D.Loc1 == olStack && D.Loc2 == olStack &&
                  (D.Family == TOpFamily::Arith3 || D.Family == TOpFamily::Arith3Int)) {
      if (v1 == v2) {
        if constexpr (D.Type == otInt)
          AblUpdate<otInt, olStack>(p, c, v1, [&](Int64 a) { return AblIntOp(op, a, AblThirdAt<otInt>(third, p, c, cell)); });
        else
          AblUpdate<otFlt, olStack>(p, c, v1, [&](double a) { return AblFltOp(op, a, AblFltThird<D>(third, p, c, cell)); });
        return;
      }
    }
    if constexpr (D.Type == otInt) {
      const Int64 a = AblGetAt<otInt>(second, p, c, v2);
      const Int64 b = AblThirdAt<otInt>(third, p, c, cell);
      AblPut<otInt, D.Loc1>(p, c, v1, AblIntOp(op, a, b));
    } else {
      const double a = AblFltSecond<D>(second, p, c, v2);
      const double b = AblFltThird<D>(third, p, c, cell);
      AblPut<otFlt, D.Loc1>(p, c, v1, AblFltOp(op, a, b));
    }
  } else {
    static_assert(D.Family == TOpFamily::CmpJump2 || D.Family == TOpFamily::CmpJumpMixed,
                  "only the three-place run comes here");
    const TOpLoc first = D.Loc1 != olNone ? D.Loc1 : d.Loc1;
    if constexpr (D.Family == TOpFamily::CmpJumpMixed)
      p.Flag = AblCompareFlt(AblFltOrIntAt<D.Op == 0>(first, p, c, v1), AblFltOrIntAt<D.Op == 1>(second, p, c, v2));
    else if constexpr (D.Type == otInt)
      p.Flag = AblCompareInt(AblGetAt<otInt>(first, p, c, v1), AblGetAt<otInt>(second, p, c, v2));
    else if constexpr (D.Type == otFlt)
      p.Flag = AblCompareFlt(AblGetAt<otFlt>(first, p, c, v1), AblGetAt<otFlt>(second, p, c, v2));
    else
      p.Flag = p.CompareTexts(AblTextAt(first, p, c, v1), AblTextAt(second, p, c, v2));
    AblJumpUnless(c, static_cast<std::uint64_t>(cell), p.Flag);
  }
}

// The handlers of the three-place run: one per family, value type,
// operation and the kinds of the places in the instruction itself. The
// loop compiles in a time that grows much faster than its number of
// handlers, so for the decoding loops the run's 459 instructions share 117
// group handlers that read the kind of the last operand (the one in the
// cell behind) at run time. The plain loop, where the time goes, gives
// each member a handler of its own kind instead (AblGroupMember).
constexpr TOpDesc AblThreeGroup(TOpDesc d) {
  if (d.Family == TOpFamily::CmpJump2) d.Loc2 = olNone;
  d.Loc3 = olNone;
  return d;
}

constexpr bool AblSameDesc(const TOpDesc& a, const TOpDesc& b) {
  return a.Family == b.Family && a.Op == b.Op && a.Type == b.Type && a.Loc1 == b.Loc1 && a.Loc2 == b.Loc2 &&
         a.Loc3 == b.Loc3;
}

constexpr Integer AblThreeGroupCount = 117;

struct TAblThreeGroups {
  std::array<TOpDesc, AblThreeGroupCount> Groups{};
  std::array<std::uint8_t, ThreePlaceOpcodeCount> Of{};
  Integer Count = 0;
};

constexpr TAblThreeGroups AblThreeGroups = [] {
  TAblThreeGroups t;
  for (Integer i = 0; i < ThreePlaceOpcodeCount; ++i) {
    const TOpDesc g = AblThreeGroup(InstructionTable[static_cast<size_t>(ThreePlaceBase + i)]);
    Integer k = 0;
    while (k < t.Count && !AblSameDesc(t.Groups[static_cast<size_t>(k)], g)) ++k;
    if (k == t.Count && t.Count < AblThreeGroupCount) t.Groups[static_cast<size_t>(t.Count++)] = g;
    t.Of[static_cast<size_t>(i)] = static_cast<std::uint8_t>(k);
  }
  return t;
}();
static_assert(AblThreeGroups.Count == AblThreeGroupCount, "the three-place run has 117 handlers");

// A group's handler narrowed to one kind of its run-time place. The plain
// loop gives every member such a handler of its own, so that none of them
// reads the kind at run time nor decodes what its label already knows.
constexpr TOpDesc AblGroupMember(TOpDesc g, TOpLoc kind) {
  if (g.Family == TOpFamily::CmpJump2) g.Loc2 = kind;
  else g.Loc3 = kind;
  return g;
}

// The kind of the run-time place of the member at rank k of its group:
// every group lists its members stack, register, data, then constant.
constexpr TOpLoc AblMemberKind(Integer k) {
  constexpr TOpLoc kinds[4] = {olStack, olReg, olData, olCode};
  return kinds[k];
}

// Whether the count instructions from first make groups of size members,
// each member of the kind its rank names and of its group's operation and
// first places: the plain loop's labels name every member by its rank.
constexpr bool AblMembersInOrder(Integer first, Integer count, Integer size) {
  for (Integer i = 0; i < count; ++i) {
    const TOpDesc& d = InstructionTable[static_cast<size_t>(first + i)];
    const TOpDesc& lead = InstructionTable[static_cast<size_t>(first + i - i % size)];
    const TOpLoc kind = d.Family == TOpFamily::CmpJump2 ? d.Loc2 : d.Loc3;
    if (kind != AblMemberKind(i % size) || !AblSameDesc(AblThreeGroup(d), AblThreeGroup(lead))) return false;
  }
  return true;
}
static_assert(AblMembersInOrder(ThreePlaceBase, 4 * 108, 4) && AblMembersInOrder(ThreePlaceBase + 4 * 108, 3 * 9, 3),
              "each three-place group lists its stack, register, data (and constant) member in this order");
static_assert(AblMembersInOrder(WidenThreeBase, WidenThreeOpcodeCount, 3) &&
                  AblMembersInOrder(WidenFirstBase, WidenFirstOpcodeCount, 4),
              "each widening group lists its stack, register, data (and constant) member in this order");

// The descriptor an opcode's handler is made from. The members of the two
// widening runs share a handler per operation and first two places, as
// the three-place groups do; the run of mixed pairs is small enough for a
// handler to each member.
constexpr TOpDesc AblHandlerDesc(Integer cmd) {
  if (cmd < ThreePlaceBase || cmd >= MixedPairBase) return InstructionTable[static_cast<size_t>(cmd)];
  if (cmd >= WidenThreeBase) return AblThreeGroup(InstructionTable[static_cast<size_t>(cmd)]);
  return AblThreeGroups.Groups[AblThreeGroups.Of[static_cast<size_t>(cmd - ThreePlaceBase)]];
}

// A function's value into Res on its way out, read before its frame goes.
// The cell behind holds the return's line for the debugger: here it is
// only checked to be there, after the read, so that a failing read stops
// where the move it stands for stops in the loops that take the two apart.
template <TOpDesc D>
ABL_HANDLER_INLINE void AblReturnValue(TProcessor& p, TAblCursor& c, Integer v1) {
  if constexpr (D.Loc1 == olImm) {
    c.TakeCell();
    p.SetIntReg(rgRes, v1);
  } else {
    const auto value = AblGet<D.Type, olStack>(p, c, v1);
    c.TakeCell();
    if constexpr (D.Type == otInt) p.SetIntReg(rgRes, value);
    else p.SetFltReg(rgRes, value);
  }
}

// A text compared with the character in the low byte of chars; 0 stands
// for the empty text. The compare is the full one: the rule in force may
// fold case or read '?' as any character, and it reads the zero byte
// behind a text.
[[gnu::always_inline]] inline Integer AblCompareChar(const TProcessor& p, std::string_view text, std::uint32_t chars) {
  const char one[2] = {static_cast<char>(chars & 0xFF), 0};
  return p.CompareTexts(text, std::string_view(one, one[0] ? 1 : 0));
}

// A text compared with the further characters of a compare-and-jump's
// operand (one to a byte from the lowest, up to a zero byte) until one is
// equal: the answer of the last compare made, flag where none is. Kept out
// of the handler, which mostly compares with one character.
[[gnu::noinline]] Integer AblCompareFurtherChars(const TProcessor& p, std::string_view text, std::uint32_t chars,
                                                 Integer flag) {
  for (; (chars & 0xFF) != 0 && flag != 0; chars >>= 8) flag = AblCompareChar(p, text, chars);
  return flag;
}

// The fused instructions of calls and returns, each leaving what its
// sequence would.
template <TOpDesc D>
ABL_HANDLER_INLINE void AblCallFused(TProcessor& p, TAblCursor& c, Integer v1, Integer v2) {
  using F = TOpFamily;
  if constexpr (D.Family == F::FrameReturn) {
    if constexpr (D.Type != otNone) AblReturnValue<D>(p, c, v1);
    // The frame's slots given up whatever temporaries are open, then the
    // return through its slot: in one step where the return stays in this
    // code, else one after the other.
    Int64 pos = 0;
    if (p.ReturnFromFrame(pos)) [[likely]] {
      c.Pos = pos;
      return;
    }
    p.DoneLocalVars(0, 1);
    AblReturn(p, c);
  } else if constexpr (D.Family == F::CmpJump) {
    // The cell behind holds the target in its low half and the condition
    // in its high half; Flag is left as the comparison set it.
    const auto cell = static_cast<std::uint64_t>(AblCodeValue<otInt>(c));
    if constexpr (D.Type == otInt) {
      p.Flag = AblCompareInt(AblGet<otInt, D.Loc1>(p, c, v1), v2);
    } else if constexpr (D.Type == otStr && D.Op == static_cast<std::uint8_t>(TArithOp::Or)) {
      // Up to four characters, one to a byte from the lowest, tried in
      // turn until one compares equal: what a row of single compares
      // jumping to one place leaves, Flag from the last compare made.
      const std::string_view text = AblText<D.Loc1>(p, c, v1);
      const auto chars = static_cast<std::uint32_t>(v2);
      p.Flag = AblCompareChar(p, text, chars);
      if (chars > 0xFF && p.Flag != 0) p.Flag = AblCompareFurtherChars(p, text, chars >> 8, p.Flag);
    } else if constexpr (D.Type == otStr) {
      // The operand's low byte is the character.
      p.Flag = AblCompareChar(p, AblText<D.Loc1>(p, c, v1), static_cast<std::uint32_t>(v2));
    } else {
      p.Flag = AblCompareFlt(AblGet<otFlt, D.Loc1>(p, c, v1), v2);
    }
    AblJumpUnless(c, cell, p.Flag);
  } else if constexpr (D.Family == F::CallDrop) {
    // The count of slots the return gives up is in the cell behind.
    const Int64 drop = AblCodeValue<otInt>(c);
    if constexpr (D.Op == 0) AblEnter(p, c, v1, v2, drop, false, 0);
    else AblEnter(p, c, v1, v2 & 0xFFFF, drop, true, static_cast<Integer>(static_cast<std::uint32_t>(v2) >> 16));
  } else {
    static_assert(D.Family == F::PushOp, "only the call and return run comes here");
    AblPushValue<otInt>(p, AblIntOp(static_cast<TArithOp>(D.Op), AblGet<otInt, D.Loc1>(p, c, v1), v2));
  }
}

// The fused instructions. Each leaves every place, Flag and the code
// position as the sequence it stands for would.
template <TOpDesc D>
ABL_HANDLER_INLINE void AblFused(TProcessor& p, TAblCursor& c, Integer v1, Integer v2) {
  using F = TOpFamily;
  constexpr auto op = static_cast<TArithOp>(D.Op);
  if constexpr (D.Family == F::ForStep) {
    // step of the loop variable, then the test at the loop's head: back to
    // the body while the limit is not passed.
    const Int64 body = AblCodeValue<otInt>(c);
    constexpr TArithOp step = D.Op ? TArithOp::Sub : TArithOp::Add;
    Int64 stepped = 0;
    const TStackVal* own =
        AblUpdate<otInt, D.Loc1>(p, c, v1, [&](Int64 x) { return stepped = AblIntOp(step, x, 1); });
    // An index register may make the read of a slot name another slot than
    // the write; a register or a global is the place just written.
    const Int64 now = D.Loc1 != olStack || own ? stepped : AblGet<otInt, D.Loc1>(p, c, v1);
    p.Flag = AblCompareInt(now, AblGet<otInt, D.Loc2>(p, c, v2));
    if (D.Op ? p.Flag >= 0 : p.Flag <= 0) c.Jump(body);
  } else if constexpr (D.Family == F::CodeOp) {
    const auto value = AblCodeValue<D.Type>(c);
    if constexpr (D.Type == otInt) {
      if constexpr (op == TArithOp::Cmp) p.Flag = AblCompareInt(AblGet<otInt, D.Loc1>(p, c, v1), value);
      else AblUpdate<otInt, D.Loc1>(p, c, v1, [&](Int64 x) { return AblIntOp(op, x, value); });
    } else {
      if constexpr (op == TArithOp::Cmp) p.Flag = AblCompareFlt(AblGet<otFlt, D.Loc1>(p, c, v1), value);
      else AblUpdate<otFlt, D.Loc1>(p, c, v1, [&](double x) { return AblFltOp(op, x, value); });
    }
  } else if constexpr (D.Family == F::JumpUnless) {
    if (!AblConditionHolds(v2, p.Flag)) c.Jump(v1);
  } else if constexpr (D.Family == F::Widen || D.Family == F::LoadOp || D.Family == F::OpStore) {
    AblFloatFused<D>(p, c, v1, v2);
  } else if constexpr (D.Family == F::FrameReturn || D.Family == F::CmpJump || D.Family == F::PushOp ||
                       D.Family == F::CallDrop) {
    AblCallFused<D>(p, c, v1, v2);
  } else if constexpr (D.Family == F::Arith3 || D.Family == F::CmpJump2 || D.Family == F::Arith3Int ||
                       D.Family == F::Arith3IntFirst || D.Family == F::Arith3IntBoth || D.Family == F::CmpJumpMixed) {
    AblThreePlace<D>(p, c, v1, v2);
  } else {
    RaiseBadOpcode(p.Instruction().CMDID);
  }
}

template <TOpDesc D>
ABL_HANDLER_INLINE void AblExecute(TProcessor& p, TAblCursor& c, Integer v1, Integer v2) {
  using F = TOpFamily;
  if constexpr (D.Family >= F::ForStep) {
    AblFused<D>(p, c, v1, v2);
  } else if constexpr (D.Family == F::Single) {
    AblSingle(static_cast<TSingleOp>(D.Op), p, c, v1, v2);
  } else if constexpr (D.Family == F::ObjFrom) {
    p.Obj = AblGet<otPtr, D.Loc1>(p, c, v1);
    p.ObjLoc = D.Loc1;
    p.ObjOfs = D.Loc1 == olStack ? p.GetStackOffset(v1) : v1;
  } else if constexpr (D.Family == F::Move && D.Type == otStr && D.Loc2 == olReg) {
    const std::string_view s = AblTextToZero<D.Loc1>(p, c, v1);
    StoreText(p.Reg(v2), s);
  } else if constexpr (D.Family == F::Move && D.Type == otStr && D.Loc2 == olStack) {
    const std::string_view s = AblTextToZero<D.Loc1>(p, c, v1);
    StoreText(c.Slot<true>(p, v2), s);
  } else if constexpr (D.Family == F::Move && D.Type == otStr && D.Loc2 == olData) {
    AblStoreTextData(p, c, v2, AblTextToZero<D.Loc1>(p, c, v1));
  } else if constexpr (D.Family == F::Move) {
    AblPut<D.Type, D.Loc2>(p, c, v2, AblGet<D.Type, D.Loc1>(p, c, v1));
  } else if constexpr (D.Family == F::Swap) {
    AblSwapRegs(p, D.Type, v1, v2);
  } else if constexpr (D.Family == F::CodeTo) {
    if constexpr (D.Type != otStr) AblPut<D.Type, D.Loc2>(p, c, v1, AblCodeValue<D.Type>(c));
    else if constexpr (D.Loc2 == olReg) AblTextFromCode(p.Reg(v1), c);
    else if constexpr (D.Loc2 == olStack) AblTextFromCode(c.Slot<true>(p, v1), c);
    else p.PutStrData(v1, p.GetStrCode().c_str());
  } else if constexpr (D.Family == F::PushCode) {
    if constexpr (D.Type != otStr) AblPushValue<D.Type>(p, AblCodeValue<D.Type>(c));
    else AblTextFromCode(p.Push(), c);
  } else if constexpr (D.Family == F::PushPop) {
    if constexpr (D.Op == 0 && D.Type == otStr) {
      // The characters stay where they are while the stack may grow: a
      // slot's text moves with its block.
      const std::string_view s = AblTextToZero<D.Loc1>(p, c, v1);
      StoreText(p.Push(), s);
    } else if constexpr (D.Op == 0) {
      AblPushValue<D.Type>(p, AblGet<D.Type, D.Loc1>(p, c, v1));
    } else {
      auto value = AblTopValue<D.Type>(p);
      p.Pop();
      AblPut<D.Type, D.Loc1>(p, c, v1, value);
    }
  } else if constexpr (D.Family == F::AnyMove) {
    if constexpr (D.Op == 1) {
      if constexpr (D.Loc1 == olStack) p.PushAnyStack(v1);
      else p.PushAnyReg(v1);
    } else if constexpr (D.Op == 2) {
      if constexpr (D.Loc1 == olStack) p.PopAnyStack(v1);
      else p.PopAnyReg(v1);
    } else if constexpr (D.Loc1 == olStack && D.Loc2 == olStack) p.AnyStackToStack(v1, v2);
    else if constexpr (D.Loc1 == olStack && D.Loc2 == olReg) p.AnyStackToReg(v1, v2);
    else if constexpr (D.Loc1 == olStack) p.AnyStackToData(v1, v2);
    else if constexpr (D.Loc2 == olReg) p.AnyRegToReg(v1, v2);
    else if constexpr (D.Loc2 == olStack) p.AnyRegToStack(v1, v2);
    else p.AnyRegToData(v1, v2);
  } else {
    AblCompute<D>(p, c, v1, v2);
  }
}

// Handlers that may leave the executing code, call the host or read the
// code position out of line: they run with the position in the members.
// Conversions and tests stay with the cursor: an object's cast view answers
// a value and never moves the code.
constexpr bool AblLeavesCode(TOpDesc d) {
  using F = TOpFamily;
  using S = TSingleOp;
  switch (d.Family) {
    case F::Single:
      switch (static_cast<S>(d.Op)) {
        case S::GetResult:
        case S::SetResult:
        case S::SafeExceptPoint:
        case S::ExceptionAction:
        case S::ObjAddRef:
        case S::ObjRelease:
        case S::FarCall: return true;
        default: return false;
      }
    case F::CodeTo: return d.Type == otStr && d.Loc2 == olData;
    default: return false;
  }
}

// Handlers after which the loop's view of the stack is loaded again: those
// that may open or close a frame, grow the stack (every push may) or switch
// an index register on or off. Handlers that leave the code load the whole
// cursor anyway.
constexpr bool AblMovesStack(TOpDesc d) {
  using F = TOpFamily;
  using S = TSingleOp;
  switch (d.Family) {
    case F::Single:
      switch (static_cast<S>(d.Op)) {
        case S::Halt:
        case S::Nop:
        case S::Reserved:
        case S::JumpLess:
        case S::JumpGreat:
        case S::JumpEqual:
        case S::JumpDiffer:
        case S::Jump:
        case S::Pop:
        case S::ValTypeToRes:
        case S::ObjToStack: return false;
        default: return true;
      }
    case F::PushPop: return d.Op == 0;
    case F::AnyMove: return d.Op == 1;
    case F::PushCode:
    case F::PushOp:
    case F::CallDrop:
    case F::FrameReturn: return true;
    default: return false;
  }
}

// The handlers among those that move only the top of the open frame
// (pushes, a procedure's growth at its entry and shrinks): its base and the
// index flags stay, so the loop's view needs loading only after a growth.
constexpr bool AblMovesTopOnly(TOpDesc d) {
  using F = TOpFamily;
  using S = TSingleOp;
  switch (d.Family) {
    case F::Single: {
      const auto op = static_cast<S>(d.Op);
      return op == S::Push || op == S::InitLocalVars || op == S::DoneLocalVars;
    }
    case F::PushPop: return d.Op == 0;
    case F::AnyMove: return d.Op == 1;
    case F::PushCode:
    case F::PushOp: return true;
    default: return false;
  }
}

// Handlers after which the plain loop looks at Stop and Tracing: jumps,
// returns and everything that leaves the code. A loop cannot run without a
// jump, nor a recursion long without a return (calls alone soon fill the
// stack), so a stop asked from another thread or a debugger switched on by
// a hook is still seen within a few instructions.
constexpr bool AblEndsBlock(TOpDesc d) {
  using S = TSingleOp;
  if (AblLeavesCode(d)) return true;
  if (d.Family == TOpFamily::ForStep || d.Family == TOpFamily::JumpUnless) return true;
  if (d.Family == TOpFamily::FrameReturn || d.Family == TOpFamily::CmpJump || d.Family == TOpFamily::CmpJump2 ||
      d.Family == TOpFamily::CmpJumpMixed)
    return true;
  if (d.Family != TOpFamily::Single) return false;
  switch (static_cast<S>(d.Op)) {
    case S::Halt:
    case S::JumpLess:
    case S::JumpGreat:
    case S::JumpEqual:
    case S::JumpDiffer:
    case S::Jump:
    case S::Return:
    case S::FarReturn: return true;
    default: return false;
  }
}

// The returns: they take the way back through a return slot.
constexpr bool AblReturns(TOpDesc d) {
  using S = TSingleOp;
  return d.Family == TOpFamily::FrameReturn ||
         (d.Family == TOpFamily::Single && (static_cast<S>(d.Op) == S::Return || static_cast<S>(d.Op) == S::FarReturn));
}

// Handlers after which the plain loop also looks at its finish flag: only a
// return can reach the slot of the host's call that sets it, and a handler
// that leaves the code may run anything. Checked builds make sure after
// every other handler that the flag is still clear. Only these two kinds
// may also load the cursor with other code.
constexpr bool AblMayFinish(TOpDesc d) { return AblLeavesCode(d) || AblReturns(d); }

// Calls within the executing segment (they move the code position).
constexpr bool AblCallsHere(TOpDesc d) {
  using S = TSingleOp;
  if (d.Family == TOpFamily::CallDrop) return true;
  if (d.Family != TOpFamily::Single) return false;
  const auto op = static_cast<S>(d.Op);
  return op == S::Call || op == S::CallRes || op == S::LocalCall;
}

// Handlers that read or move the code position: inline constants behind
// the instruction, jumps, calls, returns, and all that leave the code. The
// plain loop keeps the position in a local of its own and hands it to the
// cursor only around these; every other handler runs without touching it,
// so the position stays in a register from one fetch to the next.
constexpr bool AblUsesCodePos(TOpDesc d) {
  using F = TOpFamily;
  if (AblLeavesCode(d) || AblEndsBlock(d) || AblCallsHere(d)) return true;
  switch (d.Family) {
    case F::CodeTo:
    case F::PushCode:
    case F::CodeOp:
    case F::LoadOp:
    case F::OpStore:
    case F::Arith3:
    case F::Arith3Int:
    case F::Arith3IntFirst:
    case F::Arith3IntBoth: return true;
    default: return false;
  }
}

// One instruction for the loops that decode into the instruction record
// (debugging, the finally blocks at the end of a run).
template <TOpDesc D>
void AblDispatchOne(TProcessor& p, Integer v1, Integer v2) {
  TAblCursor c;
  c.Load(p);
  if constexpr (AblLeavesCode(D)) {
    AblExecute<D>(p, c, v1, v2);
  } else {
    // A failing handler leaves the position where it got to, as it always did.
    struct TWriteBack {
      TProcessor& P;
      TAblCursor& C;
      ~TWriteBack() {
        if (!C.InMembers) P.SetCodePos(static_cast<Integer>(C.Pos));
      }
    } writeBack{p, c};
    AblExecute<D>(p, c, v1, v2);
  }
}

template <size_t... I>
constexpr std::array<TAblHandler, AllOpcodeCount> AblMakeHandlers(std::index_sequence<I...>) {
  return {&AblDispatchOne<AblHandlerDesc(I)>...};
}

constexpr std::array<TAblHandler, AllOpcodeCount> AblHandlers =
    AblMakeHandlers(std::make_index_sequence<AllOpcodeCount>{});

// Per opcode, whether its handler takes the position through the cursor.
template <size_t... I>
constexpr std::array<bool, AllOpcodeCount> AblMakePosUsers(std::index_sequence<I...>) {
  return {AblUsesCodePos(AblHandlerDesc(I))...};
}

constexpr std::array<bool, AllOpcodeCount> AblCodePosUsers =
    AblMakePosUsers(std::make_index_sequence<AllOpcodeCount>{});

}  // namespace

void TProcessor::Dispatch() {
  const Word cmd = FInstruction.CMDID;
  if (cmd >= AllOpcodeCount) RaiseBadOpcode(cmd);
  AblHandlers[cmd](*this, FInstruction.Val1, FInstruction.Val2);
}

// The hot loop: threaded dispatch. Every handler is inlined behind a label
// of its own and ends with its own fetch and jump to the next handler, so
// no call is made per instruction and the processor predicts each jump from
// the handler it leaves. The code position, the segment's bytes and the
// decoded instruction live in locals of the loop's function, which has no
// exception handler of its own: the position goes to the cursor only around
// the handlers that read or move it (AblUsesCodePos).
// Stop and Tracing are looked at, with one question for both, after the
// instructions that end a straight run of code (AblEndsBlock); the finish
// flag after those that may set it (AblMayFinish). The handler's exceptions
// are caught outside the loop, so an instruction costs no set-up of its own;
// an error is captured as ExecuteInstruction does and the loop goes on where
// the unwinding left it.
static_assert(OpcodeCount == 455, "the labels of RunPlain name the opcodes 0..454");
static_assert(FusedOpcodeCount == 85, "the labels of RunPlain name the fused opcodes 500..584");
// Label and opcode from three decimal digits (the leading 1 keeps "008"
// from reading as an octal number).
#define ABL_LABEL(a, b, c) &&Op##a##b##c,
#define ABL_HANDLER(a, b, c) \
  Op##a##b##c : ABL_RUN(OpcodeTable[1##a##b##c - 1000])
#define ABL_TEN(m, a, b) m(a, b, 0) m(a, b, 1) m(a, b, 2) m(a, b, 3) m(a, b, 4) m(a, b, 5) m(a, b, 6) m(a, b, 7) m(a, b, 8) m(a, b, 9)
#define ABL_HUNDRED(m, a)                                                                                  \
  ABL_TEN(m, a, 0) ABL_TEN(m, a, 1) ABL_TEN(m, a, 2) ABL_TEN(m, a, 3) ABL_TEN(m, a, 4) ABL_TEN(m, a, 5) \
  ABL_TEN(m, a, 6) ABL_TEN(m, a, 7) ABL_TEN(m, a, 8) ABL_TEN(m, a, 9)
#define ABL_ALL(m)                                                                                   \
  ABL_HUNDRED(m, 0) ABL_HUNDRED(m, 1) ABL_HUNDRED(m, 2) ABL_HUNDRED(m, 3) ABL_TEN(m, 4, 0) ABL_TEN(m, 4, 1) \
  ABL_TEN(m, 4, 2) ABL_TEN(m, 4, 3) ABL_TEN(m, 4, 4) m(4, 5, 0) m(4, 5, 1) m(4, 5, 2) m(4, 5, 3) m(4, 5, 4)
// The fused instructions by two digits of their number above the base.
// Numbers inside the fused range that no instruction has go to OpInvalid.
#define ABL_FUSED_LABEL(a, b) \
  (InstructionTable[FusedOpcodeBase + 1##a##b - 100].Family == TOpFamily::Invalid ? &&OpInvalid : &&OpF##a##b),
#define ABL_FUSED_HANDLER(a, b) \
  OpF##a##b : ABL_RUN(InstructionTable[FusedOpcodeBase + 1##a##b - 100])
#define ABL_FUSED_TEN(m, a) m(a, 0) m(a, 1) m(a, 2) m(a, 3) m(a, 4) m(a, 5) m(a, 6) m(a, 7) m(a, 8) m(a, 9)
#define ABL_FUSED_ALL(m) \
  ABL_FUSED_TEN(m, 0) ABL_FUSED_TEN(m, 1) ABL_FUSED_TEN(m, 2) ABL_FUSED_TEN(m, 3) m(4, 0) m(4, 1) m(4, 2)
// The call and return run: its instructions, then its spare numbers.
#define ABL_CALL_FUSED_ALL(m)                                                                             \
  m(4, 3) m(4, 4) m(4, 5) m(4, 6) m(4, 7) m(4, 8) m(4, 9) m(5, 0) m(5, 1) m(5, 2) m(5, 3) m(5, 4) m(5, 5) m(5, 6) \
  m(5, 7) m(5, 8)
#define ABL_CALL_FUSED_SPARE ABL_INVALID_LABEL(5, 5, 9)
static_assert(InstructionTable[CallFusedBase + 15].Family == TOpFamily::FrameReturn &&
                  InstructionTable[CallFusedBase + 16].Family == TOpFamily::Invalid,
              "ABL_CALL_FUSED_ALL names the call and return run's instructions 543..558");
// The float run, 560..578.
#define ABL_FLOAT_FUSED_ALL(m) \
  ABL_FUSED_TEN(m, 6) m(7, 0) m(7, 1) m(7, 2) m(7, 3) m(7, 4) m(7, 5) m(7, 6) m(7, 7) m(7, 8)
static_assert(InstructionTable[560].Family == TOpFamily::LoadOp && InstructionTable[578].Family == TOpFamily::Widen,
              "ABL_FLOAT_FUSED_ALL names the float run's instructions 560..578");
// The text compares with a character, 579..581, and with several, 582..584.
#define ABL_TEXT_FUSED_ALL(m) m(7, 9) m(8, 0) m(8, 1) m(8, 2) m(8, 3) m(8, 4)
static_assert(InstructionTable[579].Family == TOpFamily::CmpJump && InstructionTable[579].Type == otStr &&
                  InstructionTable[584].Family == TOpFamily::CmpJump && InstructionTable[584].Type == otStr,
              "ABL_TEXT_FUSED_ALL names the text compares 579..584");
#define ABL_INVALID_LABEL(a, b, c) &&OpInvalid,
#define ABL_INVALID_GAP                                                                                  \
  ABL_INVALID_LABEL(4, 5, 5) ABL_INVALID_LABEL(4, 5, 6) ABL_INVALID_LABEL(4, 5, 7) ABL_INVALID_LABEL(4, 5, 8) \
  ABL_INVALID_LABEL(4, 5, 9) ABL_TEN(ABL_INVALID_LABEL, 4, 6) ABL_TEN(ABL_INVALID_LABEL, 4, 7)              \
  ABL_TEN(ABL_INVALID_LABEL, 4, 8) ABL_TEN(ABL_INVALID_LABEL, 4, 9)
static_assert(FusedOpcodeBase == 500, "ABL_INVALID_GAP names the numbers 455..499");
// The numbers between the text compares and the three-place run.
#define ABL_THREE_GAP                                                                                    \
  ABL_INVALID_LABEL(5, 8, 5) ABL_INVALID_LABEL(5, 8, 6) ABL_INVALID_LABEL(5, 8, 7) ABL_INVALID_LABEL(5, 8, 8) \
  ABL_INVALID_LABEL(5, 8, 9) ABL_TEN(ABL_INVALID_LABEL, 5, 9)
static_assert(FusedOpcodeBase + FusedOpcodeCount == 585 && ThreePlaceBase == 600,
              "ABL_THREE_GAP names the numbers 585..599");
// The three-place run, 600..1058: the members of one handler's group have
// consecutive numbers (the last operand's kind varies fastest), four to an
// operation's group and three to a compare's, each member (stack,
// register, data, constant) on a label of its own.
#define ABL_GROUP_LABELS4(a, b, c) &&OpS##a##b##c, &&OpR##a##b##c, &&OpD##a##b##c, &&OpC##a##b##c,
#define ABL_GROUP_LABELS3(a, b, c) &&OpS##a##b##c, &&OpR##a##b##c, &&OpD##a##b##c,
#define ABL_GROUP_MEMBER(a, b, c, kind) AblGroupMember(AblThreeGroups.Groups[1##a##b##c - 1000], kind)
#define ABL_GROUP_HANDLER(a, b, c)                    \
  OpS##a##b##c : ABL_RUN(ABL_GROUP_MEMBER(a, b, c, olStack)) \
  OpR##a##b##c : ABL_RUN(ABL_GROUP_MEMBER(a, b, c, olReg))   \
  OpD##a##b##c : ABL_RUN(ABL_GROUP_MEMBER(a, b, c, olData))
#define ABL_GROUP_HANDLER4(a, b, c) \
  ABL_GROUP_HANDLER(a, b, c)        \
  OpC##a##b##c : ABL_RUN(ABL_GROUP_MEMBER(a, b, c, olCode))
#define ABL_THREE_LABELS \
  ABL_GROUP_LABELS4(0, 0, 0) ABL_GROUP_LABELS4(0, 0, 1) ABL_GROUP_LABELS4(0, 0, 2) ABL_GROUP_LABELS4(0, 0, 3) \
  ABL_GROUP_LABELS4(0, 0, 4) ABL_GROUP_LABELS4(0, 0, 5) ABL_GROUP_LABELS4(0, 0, 6) ABL_GROUP_LABELS4(0, 0, 7) \
  ABL_GROUP_LABELS4(0, 0, 8) ABL_GROUP_LABELS4(0, 0, 9) ABL_GROUP_LABELS4(0, 1, 0) ABL_GROUP_LABELS4(0, 1, 1) \
  ABL_GROUP_LABELS4(0, 1, 2) ABL_GROUP_LABELS4(0, 1, 3) ABL_GROUP_LABELS4(0, 1, 4) ABL_GROUP_LABELS4(0, 1, 5) \
  ABL_GROUP_LABELS4(0, 1, 6) ABL_GROUP_LABELS4(0, 1, 7) ABL_GROUP_LABELS4(0, 1, 8) ABL_GROUP_LABELS4(0, 1, 9) \
  ABL_GROUP_LABELS4(0, 2, 0) ABL_GROUP_LABELS4(0, 2, 1) ABL_GROUP_LABELS4(0, 2, 2) ABL_GROUP_LABELS4(0, 2, 3) \
  ABL_GROUP_LABELS4(0, 2, 4) ABL_GROUP_LABELS4(0, 2, 5) ABL_GROUP_LABELS4(0, 2, 6) ABL_GROUP_LABELS4(0, 2, 7) \
  ABL_GROUP_LABELS4(0, 2, 8) ABL_GROUP_LABELS4(0, 2, 9) ABL_GROUP_LABELS4(0, 3, 0) ABL_GROUP_LABELS4(0, 3, 1) \
  ABL_GROUP_LABELS4(0, 3, 2) ABL_GROUP_LABELS4(0, 3, 3) ABL_GROUP_LABELS4(0, 3, 4) ABL_GROUP_LABELS4(0, 3, 5) \
  ABL_GROUP_LABELS4(0, 3, 6) ABL_GROUP_LABELS4(0, 3, 7) ABL_GROUP_LABELS4(0, 3, 8) ABL_GROUP_LABELS4(0, 3, 9) \
  ABL_GROUP_LABELS4(0, 4, 0) ABL_GROUP_LABELS4(0, 4, 1) ABL_GROUP_LABELS4(0, 4, 2) ABL_GROUP_LABELS4(0, 4, 3) \
  ABL_GROUP_LABELS4(0, 4, 4) ABL_GROUP_LABELS4(0, 4, 5) ABL_GROUP_LABELS4(0, 4, 6) ABL_GROUP_LABELS4(0, 4, 7) \
  ABL_GROUP_LABELS4(0, 4, 8) ABL_GROUP_LABELS4(0, 4, 9) ABL_GROUP_LABELS4(0, 5, 0) ABL_GROUP_LABELS4(0, 5, 1) \
  ABL_GROUP_LABELS4(0, 5, 2) ABL_GROUP_LABELS4(0, 5, 3) ABL_GROUP_LABELS4(0, 5, 4) ABL_GROUP_LABELS4(0, 5, 5) \
  ABL_GROUP_LABELS4(0, 5, 6) ABL_GROUP_LABELS4(0, 5, 7) ABL_GROUP_LABELS4(0, 5, 8) ABL_GROUP_LABELS4(0, 5, 9) \
  ABL_GROUP_LABELS4(0, 6, 0) ABL_GROUP_LABELS4(0, 6, 1) ABL_GROUP_LABELS4(0, 6, 2) ABL_GROUP_LABELS4(0, 6, 3) \
  ABL_GROUP_LABELS4(0, 6, 4) ABL_GROUP_LABELS4(0, 6, 5) ABL_GROUP_LABELS4(0, 6, 6) ABL_GROUP_LABELS4(0, 6, 7) \
  ABL_GROUP_LABELS4(0, 6, 8) ABL_GROUP_LABELS4(0, 6, 9) ABL_GROUP_LABELS4(0, 7, 0) ABL_GROUP_LABELS4(0, 7, 1) \
  ABL_GROUP_LABELS4(0, 7, 2) ABL_GROUP_LABELS4(0, 7, 3) ABL_GROUP_LABELS4(0, 7, 4) ABL_GROUP_LABELS4(0, 7, 5) \
  ABL_GROUP_LABELS4(0, 7, 6) ABL_GROUP_LABELS4(0, 7, 7) ABL_GROUP_LABELS4(0, 7, 8) ABL_GROUP_LABELS4(0, 7, 9) \
  ABL_GROUP_LABELS4(0, 8, 0) ABL_GROUP_LABELS4(0, 8, 1) ABL_GROUP_LABELS4(0, 8, 2) ABL_GROUP_LABELS4(0, 8, 3) \
  ABL_GROUP_LABELS4(0, 8, 4) ABL_GROUP_LABELS4(0, 8, 5) ABL_GROUP_LABELS4(0, 8, 6) ABL_GROUP_LABELS4(0, 8, 7) \
  ABL_GROUP_LABELS4(0, 8, 8) ABL_GROUP_LABELS4(0, 8, 9) ABL_GROUP_LABELS4(0, 9, 0) ABL_GROUP_LABELS4(0, 9, 1) \
  ABL_GROUP_LABELS4(0, 9, 2) ABL_GROUP_LABELS4(0, 9, 3) ABL_GROUP_LABELS4(0, 9, 4) ABL_GROUP_LABELS4(0, 9, 5) \
  ABL_GROUP_LABELS4(0, 9, 6) ABL_GROUP_LABELS4(0, 9, 7) ABL_GROUP_LABELS4(0, 9, 8) ABL_GROUP_LABELS4(0, 9, 9) \
  ABL_GROUP_LABELS4(1, 0, 0) ABL_GROUP_LABELS4(1, 0, 1) ABL_GROUP_LABELS4(1, 0, 2) ABL_GROUP_LABELS4(1, 0, 3) \
  ABL_GROUP_LABELS4(1, 0, 4) ABL_GROUP_LABELS4(1, 0, 5) ABL_GROUP_LABELS4(1, 0, 6) ABL_GROUP_LABELS4(1, 0, 7) \
  ABL_GROUP_LABELS3(1, 0, 8) ABL_GROUP_LABELS3(1, 0, 9) ABL_GROUP_LABELS3(1, 1, 0) ABL_GROUP_LABELS3(1, 1, 1) \
  ABL_GROUP_LABELS3(1, 1, 2) ABL_GROUP_LABELS3(1, 1, 3) ABL_GROUP_LABELS3(1, 1, 4) ABL_GROUP_LABELS3(1, 1, 5) \
  ABL_GROUP_LABELS3(1, 1, 6)
#define ABL_GROUP_ALL \
  ABL_GROUP_HANDLER4(0, 0, 0) ABL_GROUP_HANDLER4(0, 0, 1) ABL_GROUP_HANDLER4(0, 0, 2) ABL_GROUP_HANDLER4(0, 0, 3) \
  ABL_GROUP_HANDLER4(0, 0, 4) ABL_GROUP_HANDLER4(0, 0, 5) ABL_GROUP_HANDLER4(0, 0, 6) ABL_GROUP_HANDLER4(0, 0, 7) \
  ABL_GROUP_HANDLER4(0, 0, 8) ABL_GROUP_HANDLER4(0, 0, 9) ABL_GROUP_HANDLER4(0, 1, 0) ABL_GROUP_HANDLER4(0, 1, 1) \
  ABL_GROUP_HANDLER4(0, 1, 2) ABL_GROUP_HANDLER4(0, 1, 3) ABL_GROUP_HANDLER4(0, 1, 4) ABL_GROUP_HANDLER4(0, 1, 5) \
  ABL_GROUP_HANDLER4(0, 1, 6) ABL_GROUP_HANDLER4(0, 1, 7) ABL_GROUP_HANDLER4(0, 1, 8) ABL_GROUP_HANDLER4(0, 1, 9) \
  ABL_GROUP_HANDLER4(0, 2, 0) ABL_GROUP_HANDLER4(0, 2, 1) ABL_GROUP_HANDLER4(0, 2, 2) ABL_GROUP_HANDLER4(0, 2, 3) \
  ABL_GROUP_HANDLER4(0, 2, 4) ABL_GROUP_HANDLER4(0, 2, 5) ABL_GROUP_HANDLER4(0, 2, 6) ABL_GROUP_HANDLER4(0, 2, 7) \
  ABL_GROUP_HANDLER4(0, 2, 8) ABL_GROUP_HANDLER4(0, 2, 9) ABL_GROUP_HANDLER4(0, 3, 0) ABL_GROUP_HANDLER4(0, 3, 1) \
  ABL_GROUP_HANDLER4(0, 3, 2) ABL_GROUP_HANDLER4(0, 3, 3) ABL_GROUP_HANDLER4(0, 3, 4) ABL_GROUP_HANDLER4(0, 3, 5) \
  ABL_GROUP_HANDLER4(0, 3, 6) ABL_GROUP_HANDLER4(0, 3, 7) ABL_GROUP_HANDLER4(0, 3, 8) ABL_GROUP_HANDLER4(0, 3, 9) \
  ABL_GROUP_HANDLER4(0, 4, 0) ABL_GROUP_HANDLER4(0, 4, 1) ABL_GROUP_HANDLER4(0, 4, 2) ABL_GROUP_HANDLER4(0, 4, 3) \
  ABL_GROUP_HANDLER4(0, 4, 4) ABL_GROUP_HANDLER4(0, 4, 5) ABL_GROUP_HANDLER4(0, 4, 6) ABL_GROUP_HANDLER4(0, 4, 7) \
  ABL_GROUP_HANDLER4(0, 4, 8) ABL_GROUP_HANDLER4(0, 4, 9) ABL_GROUP_HANDLER4(0, 5, 0) ABL_GROUP_HANDLER4(0, 5, 1) \
  ABL_GROUP_HANDLER4(0, 5, 2) ABL_GROUP_HANDLER4(0, 5, 3) ABL_GROUP_HANDLER4(0, 5, 4) ABL_GROUP_HANDLER4(0, 5, 5) \
  ABL_GROUP_HANDLER4(0, 5, 6) ABL_GROUP_HANDLER4(0, 5, 7) ABL_GROUP_HANDLER4(0, 5, 8) ABL_GROUP_HANDLER4(0, 5, 9) \
  ABL_GROUP_HANDLER4(0, 6, 0) ABL_GROUP_HANDLER4(0, 6, 1) ABL_GROUP_HANDLER4(0, 6, 2) ABL_GROUP_HANDLER4(0, 6, 3) \
  ABL_GROUP_HANDLER4(0, 6, 4) ABL_GROUP_HANDLER4(0, 6, 5) ABL_GROUP_HANDLER4(0, 6, 6) ABL_GROUP_HANDLER4(0, 6, 7) \
  ABL_GROUP_HANDLER4(0, 6, 8) ABL_GROUP_HANDLER4(0, 6, 9) ABL_GROUP_HANDLER4(0, 7, 0) ABL_GROUP_HANDLER4(0, 7, 1) \
  ABL_GROUP_HANDLER4(0, 7, 2) ABL_GROUP_HANDLER4(0, 7, 3) ABL_GROUP_HANDLER4(0, 7, 4) ABL_GROUP_HANDLER4(0, 7, 5) \
  ABL_GROUP_HANDLER4(0, 7, 6) ABL_GROUP_HANDLER4(0, 7, 7) ABL_GROUP_HANDLER4(0, 7, 8) ABL_GROUP_HANDLER4(0, 7, 9) \
  ABL_GROUP_HANDLER4(0, 8, 0) ABL_GROUP_HANDLER4(0, 8, 1) ABL_GROUP_HANDLER4(0, 8, 2) ABL_GROUP_HANDLER4(0, 8, 3) \
  ABL_GROUP_HANDLER4(0, 8, 4) ABL_GROUP_HANDLER4(0, 8, 5) ABL_GROUP_HANDLER4(0, 8, 6) ABL_GROUP_HANDLER4(0, 8, 7) \
  ABL_GROUP_HANDLER4(0, 8, 8) ABL_GROUP_HANDLER4(0, 8, 9) ABL_GROUP_HANDLER4(0, 9, 0) ABL_GROUP_HANDLER4(0, 9, 1) \
  ABL_GROUP_HANDLER4(0, 9, 2) ABL_GROUP_HANDLER4(0, 9, 3) ABL_GROUP_HANDLER4(0, 9, 4) ABL_GROUP_HANDLER4(0, 9, 5) \
  ABL_GROUP_HANDLER4(0, 9, 6) ABL_GROUP_HANDLER4(0, 9, 7) ABL_GROUP_HANDLER4(0, 9, 8) ABL_GROUP_HANDLER4(0, 9, 9) \
  ABL_GROUP_HANDLER4(1, 0, 0) ABL_GROUP_HANDLER4(1, 0, 1) ABL_GROUP_HANDLER4(1, 0, 2) ABL_GROUP_HANDLER4(1, 0, 3) \
  ABL_GROUP_HANDLER4(1, 0, 4) ABL_GROUP_HANDLER4(1, 0, 5) ABL_GROUP_HANDLER4(1, 0, 6) ABL_GROUP_HANDLER4(1, 0, 7) \
  ABL_GROUP_HANDLER(1, 0, 8) ABL_GROUP_HANDLER(1, 0, 9) ABL_GROUP_HANDLER(1, 1, 0) ABL_GROUP_HANDLER(1, 1, 1) \
  ABL_GROUP_HANDLER(1, 1, 2) ABL_GROUP_HANDLER(1, 1, 3) ABL_GROUP_HANDLER(1, 1, 4) ABL_GROUP_HANDLER(1, 1, 5) \
  ABL_GROUP_HANDLER(1, 1, 6)
static_assert(AblThreeGroupCount == 117 && AblThreeGroups.Of[4 * 108 - 1] == 107 && AblThreeGroups.Of[4 * 108] == 108 &&
                  AblThreeGroups.Of[ThreePlaceOpcodeCount - 1] == 116,
              "ABL_THREE_LABELS names the groups of four, then of three, in order");
static_assert(WidenThreeBase == 1059 && ThreePlaceOpcodeCount == 4 * 108 + 3 * 9,
              "ABL_THREE_LABELS names the three-place run 600..1058");
// The widening run, 1059..1166: three members to a group (the third place
// varies fastest: stack, register, data), each on a label of its own.
#define ABL_WIDEN_GROUP(a, b) AblThreeGroup(InstructionTable[WidenThreeBase + 3 * (1##a##b - 100)])
#define ABL_WIDEN_LABELS3(a, b) &&OpWS##a##b, &&OpWR##a##b, &&OpWD##a##b,
#define ABL_WIDEN_HANDLER(a, b)                                         \
  OpWS##a##b : ABL_RUN(AblGroupMember(ABL_WIDEN_GROUP(a, b), olStack)) \
  OpWR##a##b : ABL_RUN(AblGroupMember(ABL_WIDEN_GROUP(a, b), olReg))   \
  OpWD##a##b : ABL_RUN(AblGroupMember(ABL_WIDEN_GROUP(a, b), olData))
#define ABL_WIDEN_ALL(m) \
  ABL_FUSED_TEN(m, 0) ABL_FUSED_TEN(m, 1) ABL_FUSED_TEN(m, 2) m(3, 0) m(3, 1) m(3, 2) m(3, 3) m(3, 4) m(3, 5)
static_assert(WidenFirstBase == 1167 && WidenThreeOpcodeCount == 3 * 36 &&
                  InstructionTable[WidenThreeBase + 3 * 35].Family == TOpFamily::Arith3Int,
              "ABL_WIDEN_ALL names the widening run's 36 groups");
// The run that widens the first operand, 1167..1310: four members to a
// group in the order of the three-place run's operations (stack, register,
// data, constant last), each on a label of its own.
#define ABL_FIRST_GROUP(a, b) AblThreeGroup(InstructionTable[WidenFirstBase + 4 * (1##a##b - 100)])
#define ABL_FIRST_LABELS4(a, b) &&OpYS##a##b, &&OpYR##a##b, &&OpYD##a##b, &&OpYC##a##b,
#define ABL_FIRST_HANDLER(a, b)                                         \
  OpYS##a##b : ABL_RUN(AblGroupMember(ABL_FIRST_GROUP(a, b), olStack)) \
  OpYR##a##b : ABL_RUN(AblGroupMember(ABL_FIRST_GROUP(a, b), olReg))   \
  OpYD##a##b : ABL_RUN(AblGroupMember(ABL_FIRST_GROUP(a, b), olData))  \
  OpYC##a##b : ABL_RUN(AblGroupMember(ABL_FIRST_GROUP(a, b), olCode))
static_assert(MixedPairBase == 1311 && WidenFirstOpcodeCount == 4 * 36 &&
                  InstructionTable[WidenFirstBase + 4 * 35].Family == TOpFamily::Arith3IntFirst &&
                  InstructionTable[WidenFirstBase + 4 * 35].Loc3 == olStack &&
                  InstructionTable[WidenFirstBase + 4 * 35 + 3].Loc3 == olCode,
              "ABL_WIDEN_ALL names the groups of the run that widens the first operand");
// The run of mixed pairs, 1311..1355: a handler to each member.
#define ABL_MIXED_LABEL(a, b) &&OpX##a##b,
#define ABL_MIXED_HANDLER(a, b) OpX##a##b : ABL_RUN(InstructionTable[MixedPairBase + 1##a##b - 100])
#define ABL_MIXED_ALL(m) \
  ABL_FUSED_TEN(m, 0) ABL_FUSED_TEN(m, 1) ABL_FUSED_TEN(m, 2) ABL_FUSED_TEN(m, 3) m(4, 0) m(4, 1) m(4, 2) m(4, 3) m(4, 4)
static_assert(AllOpcodeCount == 1356 && MixedPairOpcodeCount == 45, "ABL_MIXED_ALL names the run of mixed pairs");
// A handler that leaves the code runs with the position in the members and
// the cursor is loaded again behind it.
#define ABL_RUN(desc)                                         \
  if constexpr (AblLeavesCode(desc)) {                        \
    p.SetCodePos(static_cast<Integer>(pos));                  \
    cur.InMembers = true;                                     \
    AblExecute<desc>(p, cur, v1, v2);                         \
    cur.Load(p);                                              \
    cur.InMembers = false;                                    \
    ABL_TAKE_POS                                              \
  } else if constexpr (AblUsesCodePos(desc)) {                \
    cur.Pos = pos;                                            \
    AblExecute<desc>(p, cur, v1, v2);                         \
    ABL_RELOAD_STACK(desc)                                    \
    if constexpr (AblReturns(desc)) {                         \
      ABL_TAKE_POS                                            \
    } else {                                                  \
      pos = cur.Pos;                                          \
      ABL_CHECK_SAME_CODE                                     \
    }                                                         \
  } else {                                                    \
    ABL_POISON_POS                                            \
    AblExecute<desc>(p, cur, v1, v2);                         \
    ABL_RELOAD_STACK(desc)                                    \
  }                                                           \
  if constexpr (AblEndsBlock(desc)) {                         \
    if (p.AttentionAsked()) [[unlikely]] {                    \
      if (p.Stop.load(std::memory_order_relaxed)) ABL_LEAVE(true) \
      if (p.Tracing) ABL_LEAVE(false)                         \
    }                                                         \
  }                                                           \
  if constexpr (AblMayFinish(desc)) {                         \
    if (finished && *finished) ABL_LEAVE(true)                \
  } else {                                                    \
    ABL_CHECK_UNFINISHED                                      \
  }                                                           \
  ABL_FETCH
#define ABL_RELOAD_STACK(desc)                     \
  if constexpr (AblMovesTopOnly(desc))               \
    cur.LoadStackIfGrown(p);                       \
  else if constexpr (AblMovesStack(desc))          \
    cur.LoadStack(p);                              \
  ABL_CHECK_STACK_VIEW(desc)
// Checked builds make sure after every handler that the loop's view of the
// stack is current, so that a handler missing from the reload lists fails
// every test that runs it, not only one where the stack moves.
#ifdef NDEBUG
#define ABL_CHECK_STACK_VIEW(desc)
#else
#define ABL_CHECK_STACK_VIEW(desc)                                                        \
  if (!cur.StackViewCurrent(p)) {                                                         \
    std::fprintf(stderr, "stale stack view after opcode %u\n", static_cast<unsigned>(cmd)); \
    std::abort();                                                                         \
  }
#endif
// Checked builds make sure that a handler taken for one that keeps the
// code did keep it, so that the loop's copy of its bytes is still good.
#ifdef NDEBUG
#define ABL_CHECK_SAME_CODE
#else
#define ABL_CHECK_SAME_CODE                                                                 \
  if (cur.Mem != mem) {                                                                     \
    std::fprintf(stderr, "code changed by opcode %u\n", static_cast<unsigned>(cmd));        \
    std::abort();                                                                           \
  }
#endif
// Checked builds make sure that no handler outside AblMayFinish set the
// finish flag, which the loop would then not see until the next return.
#ifdef NDEBUG
#define ABL_CHECK_UNFINISHED
#else
#define ABL_CHECK_UNFINISHED                                                             \
  if (finished && *finished) {                                                           \
    std::fprintf(stderr, "finish flag set by opcode %u\n", static_cast<unsigned>(cmd)); \
    std::abort();                                                                        \
  }
#endif
#define ABL_LEAVE(result)                  \
  {                                        \
    p.SetCodePos(static_cast<Integer>(pos)); \
    return result;                         \
  }
// Checked builds give the handlers that must not read the cursor's position
// one that lies outside every image, so that a handler wrongly left out of
// AblUsesCodePos fails the tests instead of reading a stale position.
#ifdef NDEBUG
#define ABL_POISON_POS
#else
#define ABL_POISON_POS cur.Pos = std::numeric_limits<Int64>::min();
#endif
// The position and the code's bytes back from the cursor, behind a handler
// that may have loaded other code (a return, one that leaves the code);
// behind any other, the position alone.
#define ABL_TAKE_POS \
  pos = cur.Pos;     \
  mem = cur.Mem;
#if ABL_SHARED_FETCH
#define ABL_FETCH goto AblFetch;
#else
#define ABL_FETCH ABL_FETCH_HERE
#endif
#define ABL_FETCH_HERE                                              \
  if (static_cast<std::uint64_t>(pos) >= static_cast<std::uint64_t>(cur.FetchEnd)) ABL_LEAVE(true) \
  at = pos;                                                         \
  cmd = ReadLEWord(mem + at);                                       \
  v1 = ReadLEInt32(mem + at + 2);                                   \
  v2 = ReadLEInt32(mem + at + 6);                                   \
  pos = at + InstructionSize;                                       \
  run.At = at;                                                      \
  run.Cmd = cmd;                                                    \
  if (cmd >= AllOpcodeCount) goto OpInvalid;                        \
  goto* AblLabels[cmd];

namespace {

// What the plain loop's catch needs of a failed instruction: the cursor, and
// where the instruction stands and which it is.
struct TAblPlainRun {
  TAblCursor Cursor;
  Int64 At = 0;
  Word Cmd = 0;
};

// How far a failed handler got: the cursor's position for a handler that
// takes it; any other never moves the position, which then lies right
// behind the instruction.
Int64 AblReached(const TAblPlainRun& run) {
  return run.Cmd < AllOpcodeCount && AblCodePosUsers[run.Cmd] ? run.Cursor.Pos : run.At + InstructionSize;
}

// The plain loop without its catch (RunPlain). No value of this function is
// needed by an exception handler, so the position, the instruction's
// operands and the code's bytes can stay in registers from one handler to
// the next; what the catch needs goes to run, one store per instruction.
[[gnu::noinline]] ABL_LOOP_ATTRIBUTES bool AblRunPlainBlock(TProcessor& p, const bool* finished, TAblPlainRun& run) {
  static const void* const AblLabels[AllOpcodeCount] = {
      ABL_ALL(ABL_LABEL) ABL_INVALID_GAP ABL_FUSED_ALL(ABL_FUSED_LABEL) ABL_CALL_FUSED_ALL(ABL_FUSED_LABEL)
          ABL_CALL_FUSED_SPARE ABL_FLOAT_FUSED_ALL(ABL_FUSED_LABEL) ABL_TEXT_FUSED_ALL(ABL_FUSED_LABEL) ABL_THREE_GAP
              ABL_THREE_LABELS ABL_WIDEN_ALL(ABL_WIDEN_LABELS3) ABL_WIDEN_ALL(ABL_FIRST_LABELS4)
                  ABL_MIXED_ALL(ABL_MIXED_LABEL)};
  TAblCursor& cur = run.Cursor;
  Int64 at = 0;
  // The cursor's position and bytes as the fetch reads them. Its bound
  // stays in the cursor: the loop has registers enough for the values
  // every handler reads (the position, the bytes, both operands) only
  // when it keeps no fourth one, and the bound is read once a fetch.
  Int64 pos = 0;
  const std::uint8_t* mem = nullptr;
  Integer v1 = 0, v2 = 0;
  Word cmd = 0;
  cur.Load(p);
  cur.InMembers = false;
  ABL_TAKE_POS
  if (p.Tracing) return false;
  if (finished && *finished) return true;
#if ABL_SHARED_FETCH
AblFetch:
#endif
  ABL_FETCH_HERE
  ABL_ALL(ABL_HANDLER)
  ABL_FUSED_ALL(ABL_FUSED_HANDLER)
  ABL_CALL_FUSED_ALL(ABL_FUSED_HANDLER)
  ABL_FLOAT_FUSED_ALL(ABL_FUSED_HANDLER)
  ABL_TEXT_FUSED_ALL(ABL_FUSED_HANDLER)
  ABL_GROUP_ALL
  ABL_WIDEN_ALL(ABL_WIDEN_HANDLER)
  ABL_WIDEN_ALL(ABL_FIRST_HANDLER)
  ABL_MIXED_ALL(ABL_MIXED_HANDLER)
OpInvalid:
  RaiseBadOpcode(cmd);
}

}  // namespace

bool TProcessor::RunPlain(const bool* finished) {
  TAblPlainRun run;
  run.Cursor.Plain = true;
  for (;;) {
    try {
      return AblRunPlainBlock(*this, finished, run);
    } catch (const plat::Exception& e) {
      AfterHandlerError(&e, e.ClassName(), run.Cursor.Code, run.At, AblReached(run), run.Cursor.InMembers);
    } catch (const std::bad_alloc& e) {
      AfterHandlerError(&e, "EOutOfMemory", run.Cursor.Code, run.At, AblReached(run), run.Cursor.InMembers);
    } catch (const std::exception& e) {
      AfterHandlerError(&e, "Exception", run.Cursor.Code, run.At, AblReached(run), run.Cursor.InMembers);
    }
    if (Stop.load(std::memory_order_relaxed)) return true;
  }
}

void TProcessor::AfterHandlerError(const std::exception* e, const AnsiString& className, TSegmentStream* code,
                                   Int64 at, Int64 reached, bool inMembers) {
  // A handler that kept the position in the cursor failed: the members learn
  // how far it got before the error unwinds from there.
  if (!inMembers) FCodePos = static_cast<Integer>(reached);
  // The log names the position behind the failed instruction, as the
  // decoding loops do.
  CaptureError(e, className, code->ID(), static_cast<Integer>(at + InstructionSize));
}

#undef ABL_LOOP_ATTRIBUTES
#undef ABL_HANDLER_INLINE
#undef ABL_CURSOR_INLINE
#undef ABL_SHARED_FETCH
#undef ABL_FETCH
#undef ABL_FETCH_HERE
#undef ABL_RUN
#undef ABL_LEAVE
#undef ABL_RELOAD_STACK
#undef ABL_CHECK_STACK_VIEW
#undef ABL_CHECK_UNFINISHED
#undef ABL_CHECK_SAME_CODE
#undef ABL_TAKE_POS
#undef ABL_POISON_POS
#undef ABL_ALL
#undef ABL_HUNDRED
#undef ABL_TEN
#undef ABL_HANDLER
#undef ABL_LABEL
#undef ABL_FUSED_LABEL
#undef ABL_FUSED_HANDLER
#undef ABL_FUSED_TEN
#undef ABL_FUSED_ALL
#undef ABL_INVALID_LABEL
#undef ABL_INVALID_GAP
#undef ABL_CALL_FUSED_ALL
#undef ABL_CALL_FUSED_SPARE
#undef ABL_FLOAT_FUSED_ALL
#undef ABL_TEXT_FUSED_ALL
#undef ABL_THREE_GAP
#undef ABL_GROUP_LABELS4
#undef ABL_GROUP_LABELS3
#undef ABL_GROUP_HANDLER
#undef ABL_GROUP_MEMBER
#undef ABL_GROUP_HANDLER4
#undef ABL_THREE_LABELS
#undef ABL_GROUP_ALL
#undef ABL_WIDEN_LABELS3
#undef ABL_WIDEN_HANDLER
#undef ABL_WIDEN_GROUP
#undef ABL_WIDEN_ALL
#undef ABL_FIRST_GROUP
#undef ABL_FIRST_LABELS4
#undef ABL_FIRST_HANDLER
#undef ABL_MIXED_LABEL
#undef ABL_MIXED_HANDLER
#undef ABL_MIXED_ALL


}  // namespace qrv::abl
