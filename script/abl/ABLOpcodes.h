// The instruction set of the script machine as one table. Every opcode is
// described by its family, its operation, its value type and the locations
// of its operands; the numbering, the names the listings print and the
// handler table of the processor are all derived from that description, so
// no list of 455 entries is written out by hand anywhere.
//
// Invariants:
// 1. Opcode numbers are a stored format: compiled images live in databases
//    and caches, so the families are laid out in a fixed order and the table
//    is dense from 0 to OpcodeCount - 1 (checked at compile time).
// 2. Within a family, the member order is one of the four location orders
//    below; changing an order renumbers stored programs.
#pragma once
#include "SysTypes.h"

#include <array>
#include <cstdint>
#include <type_traits>

namespace qrv::abl {

using plat::AnsiString;
using plat::Integer;
using plat::Word;

// Opcodes 0..454 exist; everything above comes only from a damaged image.
constexpr Integer OpcodeCount = 455;

// Where an operand lives. The numbering of the first three is the one the
// compiler's operator table uses (0 stack, 1 register, 2 data). olCode is a
// constant in the cell behind the instruction, olImm one in the operand
// itself.
enum TOpLoc : std::uint8_t { olStack = 0, olReg = 1, olData = 2, olCode = 3, olNone = 4, olImm = 5 };

// The value type named in an opcode.
enum TOpType : std::uint8_t { otInt, otFlt, otPtr, otStr, otAny, otObj, otNone };

enum class TOpFamily : std::uint8_t {
  Single,     // one named processor operation (TSingleOp)
  ObjFrom,    // object location from a place
  Cast,       // conversion in place by a cast code
  Imm,        // operation with an immediate second operand (TArithOp)
  GetChar,    // character read
  PutChar,    // character write
  Move,       // typed move
  Swap,       // register exchange
  CodeTo,     // inline constant into a place
  PushCode,   // push an inline constant
  PushPop,    // push (Op 0) or pop (Op 1) of a typed value
  Compare,    // comparison setting Flag
  Cond,       // condition to value
  Binary,     // integer or float operation on two places (TArithOp)
  Unary,      // Not (Op 0) or LogNot (Op 1)
  AddStr,     // text append
  AnyMove,    // value with its own type: move (Op 0), push (1), pop (2)
  CmpPtrImm,  // pointer compared with an immediate
  Test,       // object or text test
  // The fused instructions (numbered from FusedOpcodeBase):
  ForStep,    // loop step: count up (Op 0) or down (1), compare, jump back (target inline)
  CodeOp,     // operation with an inline constant as its second operand (TArithOp)
  JumpUnless, // jump when the condition in the second operand does not hold
  Widen,      // integer from a place into a float register or stack slot (both fields set)
  // The fused instructions of calls and returns (numbered from CallFusedBase):
  FrameReturn,  // the frame's slots given up and the return made in one step (with Type: a value into Res first)
  CmpJump,      // place against an immediate (a text: one character's byte; with Op Or up to four, tried in turn until one is equal), jump when the condition fails (inline: target, condition)
  PushOp,       // push of an integer place combined with an immediate (TArithOp Add or Sub)
  LoadOp,     // float (or widened integer) from a place into a register, then an operation with an inline float
  OpStore,    // float operation on a register, the register then stored to a data cell named inline
  // The call run also holds (numbered after PushOp):
  CallDrop,   // Call (Op 0) or LocalCall (Op 1) whose return also gives up slots of the caller (count inline)
  // The three-place run (numbered from ThreePlaceBase):
  Arith3,     // Loc1 := Loc2 op Loc3: the third place (or a constant) in the cell behind (TArithOp)
  CmpJump2,   // two places (or a place and an immediate) compared, jump unless the condition holds (inline)
  // The widening run (numbered from WidenThreeBase):
  Arith3Int,  // float Loc1 := Loc2 op Loc3, the third place (in the cell behind) an integer read as a float
  // The run that widens the other side (numbered from WidenFirstBase):
  Arith3IntFirst,  // float Loc1 := Loc2 op Loc3, the second place an integer read as a float, the third a float place or constant
  // The run of mixed pairs (numbered from MixedPairBase):
  Arith3IntBoth,  // float Loc1 := Loc2 / Loc3, both places integers read as floats (the third in the cell behind)
  CmpJumpMixed,   // an integer and a float place compared as floats, jump unless the condition holds (inline);
                  // Op 0: the first place holds the integer, Op 1: the second
  Invalid,    // a number between the tables
};

enum class TSingleOp : std::uint8_t {
  Halt, Nop, InitLocalStack, DoneLocalStack, InitLocalVars, DoneLocalVars,
  Push, Pop, PushRegisters, PopRegisters,
  JumpLess, JumpGreat, JumpEqual, JumpDiffer, Jump, Call, Return, Reserved,
  GetResult, SetResult, SafeExceptPoint, ExceptionAction, ObjAddRef, ObjRelease,
  SetOffsetFlag, ValTypeToRes, CallRes, ObjToStack, FarCall, FarReturn, LocalCall,
};

// Operations of the arithmetic families, in the order of their opcode runs.
enum class TArithOp : std::uint8_t { Add, Sub, Mul, Div, Mod, IDiv, And, Or, Xor, Set, Cmp };

struct TOpDesc {
  TOpFamily Family = TOpFamily::Single;
  std::uint8_t Op = 0;  // TSingleOp, TArithOp or a family's own selector
  TOpType Type = otNone;
  TOpLoc Loc1 = olNone;
  TOpLoc Loc2 = olNone;
  TOpLoc Loc3 = olNone;  // the third place of the three-place run
};

namespace opdetail {

struct TLocPair {
  TOpLoc First, Second;
};

// The four member orders of the two-location families.
constexpr TLocPair PairOrder[9] = {{olStack, olStack}, {olStack, olReg}, {olStack, olData},
                                   {olReg, olStack},   {olReg, olReg},   {olReg, olData},
                                   {olData, olStack},  {olData, olReg},  {olData, olData}};
constexpr TLocPair CompareOrder[9] = {{olReg, olReg},   {olReg, olStack},   {olStack, olReg},
                                      {olStack, olStack}, {olReg, olData},  {olData, olReg},
                                      {olData, olData}, {olData, olStack},  {olStack, olData}};
constexpr TLocPair CharOrder[9] = {{olStack, olStack}, {olStack, olReg}, {olStack, olData},
                                   {olReg, olReg},     {olReg, olStack}, {olReg, olData},
                                   {olData, olData},   {olData, olStack}, {olData, olReg}};
constexpr TLocPair MoveOrder[9] = {{olData, olReg},  {olData, olStack}, {olReg, olData},
                                   {olReg, olReg},   {olData, olData},  {olReg, olStack},
                                   {olStack, olReg}, {olStack, olData}, {olStack, olStack}};

struct TTableBuilder {
  std::array<TOpDesc, OpcodeCount> Items{};
  Integer Count = 0;
  constexpr void Add(TOpDesc d) {
    if (Count < OpcodeCount) Items[static_cast<size_t>(Count)] = d;
    ++Count;  // a count past the end fails the static_assert below
  }
  constexpr void Single(TSingleOp op) { Add({TOpFamily::Single, static_cast<std::uint8_t>(op)}); }
  constexpr void Pairs(TOpFamily f, std::uint8_t op, TOpType t, const TLocPair (&order)[9]) {
    for (const auto& p : order) Add({f, op, t, p.First, p.Second});
  }
};

constexpr std::array<TOpDesc, OpcodeCount> BuildTable(Integer* count) {
  using S = TSingleOp;
  using A = TArithOp;
  using F = TOpFamily;
  constexpr TOpLoc RSD[3] = {olReg, olStack, olData};
  TTableBuilder b;
  for (S op : {S::Halt, S::Nop, S::InitLocalStack, S::DoneLocalStack, S::InitLocalVars, S::DoneLocalVars}) b.Single(op);
  for (TOpLoc l : {olStack, olReg, olData}) b.Add({F::ObjFrom, 0, otObj, l});
  for (TOpLoc l : RSD) b.Add({F::Cast, 0, otNone, l});
  for (TOpType t : {otInt, otFlt})
    for (TOpLoc l : RSD)
      for (A op : {A::Set, A::Cmp, A::Add, A::Sub, A::Mul, t == otInt ? A::IDiv : A::Div})
        b.Add({F::Imm, static_cast<std::uint8_t>(op), t, l});
  b.Pairs(F::GetChar, 0, otStr, CharOrder);
  b.Pairs(F::PutChar, 0, otStr, CharOrder);
  for (const auto& p : MoveOrder)
    for (TOpType t : {otInt, otFlt, otPtr, otStr}) b.Add({F::Move, 0, t, p.First, p.Second});
  for (TOpType t : {otInt, otFlt, otPtr, otStr}) b.Add({F::Swap, 0, t, olReg, olReg});
  for (TOpLoc l : {olReg, olStack})
    for (TOpType t : {otInt, otFlt, otPtr, otStr}) b.Add({F::CodeTo, 0, t, olCode, l});
  for (TOpType t : {otInt, otFlt, otStr, otPtr}) b.Add({F::CodeTo, 0, t, olCode, olData});
  for (TOpType t : {otInt, otFlt, otPtr, otStr}) b.Add({F::PushCode, 0, t, olCode});
  for (std::uint8_t pop : {0, 1})
    for (TOpType t : {otInt, otFlt, otPtr, otStr}) b.Add({F::PushPop, pop, t, olReg});
  for (TOpLoc l : {olStack, olData})
    for (std::uint8_t pop : {0, 1})
      for (TOpType t : {otInt, otFlt, otStr, otPtr}) b.Add({F::PushPop, pop, t, l});
  for (S op : {S::Push, S::Pop, S::PushRegisters, S::PopRegisters}) b.Single(op);
  for (TOpType t : {otInt, otFlt, otPtr, otStr}) b.Pairs(F::Compare, static_cast<std::uint8_t>(A::Cmp), t, CompareOrder);
  for (S op : {S::JumpLess, S::JumpGreat, S::JumpEqual, S::JumpDiffer, S::Jump, S::Call, S::Return, S::Reserved,
               S::GetResult, S::SetResult})
    b.Single(op);
  for (TOpType t : {otInt, otFlt})
    for (TOpLoc l : RSD) b.Add({F::Cond, 0, t, l});
  for (TOpType t : {otInt, otFlt}) {
    for (A op : {A::Add, A::Sub, A::Mul, A::Div, A::Mod, A::IDiv, A::And, A::Or, A::Xor})
      b.Pairs(F::Binary, static_cast<std::uint8_t>(op), t, PairOrder);
    for (std::uint8_t logical : {0, 1})
      for (TOpLoc l : RSD) b.Add({F::Unary, logical, t, l});
  }
  b.Pairs(F::AddStr, static_cast<std::uint8_t>(A::Add), otStr, PairOrder);
  b.Single(S::SafeExceptPoint);
  b.Single(S::ExceptionAction);
  for (const auto& p : {TLocPair{olStack, olStack}, TLocPair{olStack, olReg}, TLocPair{olStack, olData},
                        TLocPair{olReg, olReg}, TLocPair{olReg, olStack}, TLocPair{olReg, olData}})
    b.Add({F::AnyMove, 0, otAny, p.First, p.Second});
  for (TOpLoc l : {olStack, olReg})
    for (std::uint8_t op : {1, 2}) b.Add({F::AnyMove, op, otAny, l});
  b.Single(S::ObjAddRef);
  b.Single(S::ObjRelease);
  for (Integer i = 399; i <= 438; ++i) b.Single(S::Reserved);
  for (S op : {S::SetOffsetFlag, S::ValTypeToRes, S::CallRes, S::ObjToStack, S::FarCall, S::FarReturn}) b.Single(op);
  for (TOpLoc l : RSD) b.Add({F::CmpPtrImm, static_cast<std::uint8_t>(A::Cmp), otPtr, l});
  b.Single(S::LocalCall);
  for (TOpType t : {otObj, otStr})
    for (TOpLoc l : RSD) b.Add({F::Test, 0, t, l});
  *count = b.Count;
  return b.Items;
}

constexpr Integer BuiltCount() {
  Integer n = 0;
  BuildTable(&n);
  return n;
}

}  // namespace opdetail

static_assert(opdetail::BuiltCount() == OpcodeCount, "the opcode families must cover 0..454 exactly");

inline constexpr std::array<TOpDesc, OpcodeCount> OpcodeTable = [] {
  Integer n = 0;
  return opdetail::BuildTable(&n);
}();

// The fused instructions: each does the work of a frequent sequence of the
// classic ones with the same result, so optimised code runs in fewer
// dispatches. They sit apart from the classic numbers, so the numbers in
// between stay invalid and old images keep their meaning.
constexpr Integer FusedOpcodeBase = 500;

namespace opdetail {

// Room of the fused table: the classic fused run, then the run of calls and
// returns, then the runs that follow it.
constexpr size_t FusedRoom = 96;

// How many instructions a run's builder writes: the run is built once in a
// room of its own and counted.
template <size_t Room>
constexpr Integer RunCount(Integer (*build)(std::array<TOpDesc, Room>&)) {
  std::array<TOpDesc, Room> items{};
  return build(items);
}

// The call and return run: numbers from 543 to 559 are its own, those it
// does not use stay invalid, so the run can grow without moving what
// follows it.
constexpr Integer CallFusedFirst = 43;
constexpr Integer CallFusedEnd = 60;

constexpr Integer BuildCallFused(std::array<TOpDesc, FusedRoom>& items, Integer n) {
  using F = TOpFamily;
  using A = TArithOp;
  if (n != CallFusedFirst) return -1;  // fails the static_assert below
  constexpr auto cmp = static_cast<std::uint8_t>(A::Cmp);
  items[static_cast<size_t>(n++)] = {F::FrameReturn, 0, otNone, olNone, olNone};
  for (TOpLoc l : {olStack, olData}) items[static_cast<size_t>(n++)] = {F::CmpJump, cmp, otInt, l, olCode};
  for (TOpLoc l : {olStack, olData})
    for (A op : {A::Add, A::Sub}) items[static_cast<size_t>(n++)] = {F::PushOp, static_cast<std::uint8_t>(op), otInt, l, olNone};
  // 550..555: the compare with an immediate for the places the first two
  // lack, and the calls that drop their arguments on return.
  items[static_cast<size_t>(n++)] = {F::CmpJump, cmp, otInt, olReg, olCode};
  for (TOpLoc l : {olStack, olReg, olData}) items[static_cast<size_t>(n++)] = {F::CmpJump, cmp, otFlt, l, olCode};
  for (std::uint8_t local : {0, 1}) items[static_cast<size_t>(n++)] = {F::CallDrop, local, otNone, olCode, olNone};
  // 556..558: a function's value moved into the result register, then the
  // return from its frame. The cell behind holds the line of the return, so
  // that the debugger can still report it as the line of a step of its own.
  for (TOpType t : {otInt, otFlt}) items[static_cast<size_t>(n++)] = {F::FrameReturn, 0, t, olStack, olCode};
  items[static_cast<size_t>(n++)] = {F::FrameReturn, 0, otInt, olImm, olCode};
  while (n < CallFusedEnd) items[static_cast<size_t>(n++)] = {F::Invalid};
  return n;
}

// The float forms of 560..578: a load followed by an operation with a
// constant, an operation followed by the store of its register, and an
// integer widened into a stack slot (where procedures keep their
// temporaries). Numbers below 560 that no fused instruction has yet stay
// invalid.
constexpr Integer FloatFusedBase = 560;

constexpr Integer BuildFloatFused(std::array<TOpDesc, FusedRoom>& items, Integer n) {
  using F = TOpFamily;
  using A = TArithOp;
  while (n < FloatFusedBase - FusedOpcodeBase) items[static_cast<size_t>(n++)] = {F::Invalid};
  for (TOpType t : {otFlt, otInt})
    for (A op : {A::Add, A::Sub, A::Mul, A::Div})
      items[static_cast<size_t>(n++)] = {F::LoadOp, static_cast<std::uint8_t>(op), t, olData, olReg};
  for (TOpLoc second : {olReg, olData})
    for (A op : {A::Add, A::Sub, A::Mul, A::Div})
      items[static_cast<size_t>(n++)] = {F::OpStore, static_cast<std::uint8_t>(op), otFlt, olReg, second};
  for (TOpLoc l : {olStack, olData, olReg}) items[static_cast<size_t>(n++)] = {F::Widen, 0, otInt, l, olStack};
  return n;
}

// 579..581: a text place compared with a text of at most one character
// held in the operand as its byte (0 for the empty text), jumping as the
// integer form does. A character tested in a loop and a case label of one
// character compare without loading the constant first.
// 582..584: the same place compared with up to four characters, one to a
// byte of the operand from the lowest, tried in turn until one is equal (a
// case branch's list of character labels, an OR of such tests). Numbers of
// their own, because older machines read only the low byte of 579..581 and
// would run such an operand wrong rather than refuse it.
constexpr Integer TextFusedBase = 579;

constexpr Integer BuildTextFused(std::array<TOpDesc, FusedRoom>& items, Integer n) {
  if (n != TextFusedBase - FusedOpcodeBase) return -1;  // fails the static_assert of the loop's labels
  for (TArithOp op : {TArithOp::Cmp, TArithOp::Or})
    for (TOpLoc l : {olStack, olReg, olData})
      items[static_cast<size_t>(n++)] = {TOpFamily::CmpJump, static_cast<std::uint8_t>(op), otStr, l, olCode};
  return n;
}

constexpr Integer BuildFused(std::array<TOpDesc, FusedRoom>& items) {
  using F = TOpFamily;
  using A = TArithOp;
  Integer n = 0;
  for (std::uint8_t down : {0, 1})
    for (TOpLoc var : {olStack, olData})
      for (TOpLoc limit : {olReg, olStack, olData}) items[static_cast<size_t>(n++)] = {F::ForStep, down, otInt, var, limit};
  for (TOpType t : {otInt, otFlt})
    for (TOpLoc l : {olReg, olStack, olData})
      for (A op : {A::Add, A::Sub, A::Mul, A::Div, A::Cmp}) {
        if (t == otInt && op == A::Div) continue;
        items[static_cast<size_t>(n++)] = {F::CodeOp, static_cast<std::uint8_t>(op), t, l, olCode};
      }
  items[static_cast<size_t>(n++)] = {F::JumpUnless, 0, otNone, olCode, olNone};
  for (TOpLoc l : {olStack, olData, olReg}) items[static_cast<size_t>(n++)] = {F::Widen, 0, otInt, l, olReg};
  n = BuildCallFused(items, n);
  n = BuildFloatFused(items, n);
  n = BuildTextFused(items, n);
  return n;
}

}  // namespace opdetail

constexpr Integer FusedOpcodeCount = opdetail::RunCount(opdetail::BuildFused);
static_assert(FusedOpcodeCount >= opdetail::CallFusedEnd, "the call and return run must start at 543");
// The first number of the call and return run.
constexpr Integer CallFusedBase = FusedOpcodeBase + opdetail::CallFusedFirst;

// The three-place run: an operation of two places (or a place and a
// constant) into a third, and a compare of two places that jumps. Where a
// classic sequence moves an operand into a temporary, works on it there and
// moves it on, one of these does it at once. Numbers between the fused
// table and this run stay invalid.
constexpr Integer ThreePlaceBase = 600;

namespace opdetail {

constexpr size_t ThreePlaceRoom = 480;

constexpr Integer BuildThreePlace(std::array<TOpDesc, ThreePlaceRoom>& items) {
  using F = TOpFamily;
  using A = TArithOp;
  constexpr TOpLoc places[3] = {olStack, olReg, olData};
  Integer n = 0;
  for (TOpType t : {otInt, otFlt}) {
    const std::initializer_list<A> ops = t == otInt ? std::initializer_list<A>{A::Add, A::Sub, A::Mul, A::Mod, A::IDiv,
                                                                               A::And, A::Or, A::Xor}
                                                    : std::initializer_list<A>{A::Add, A::Sub, A::Mul, A::Div};
    for (A op : ops)
      for (TOpLoc dst : places)
        for (TOpLoc a : places)
          for (TOpLoc b : {olStack, olReg, olData, olCode})
            items[static_cast<size_t>(n++)] = {F::Arith3, static_cast<std::uint8_t>(op), t, dst, a, b};
  }
  for (TOpType t : {otInt, otFlt, otStr})
    for (TOpLoc a : places)
      for (TOpLoc b : places)
        items[static_cast<size_t>(n++)] = {F::CmpJump2, static_cast<std::uint8_t>(A::Cmp), t, a, b, olCode};
  return n;
}

}  // namespace opdetail

constexpr Integer ThreePlaceOpcodeCount = opdetail::RunCount(opdetail::BuildThreePlace);

// The widening run, right behind the three-place run: a float operation
// whose third place holds an integer, converted as it is read. Where a
// classic sequence converts the integer into a temporary first, one of
// these saves that step and the temporary.
constexpr Integer WidenThreeBase = ThreePlaceBase + ThreePlaceOpcodeCount;

namespace opdetail {

// A run of float operations (+ - * /) with one integer operand converted as
// it is read: every target and second place, the third a place or, where
// asked, also a constant of the code. The widening runs differ only in
// their family and in that.
template <size_t N>
constexpr Integer BuildFloatRun(std::array<TOpDesc, N>& items, TOpFamily family, bool constantThird) {
  using A = TArithOp;
  constexpr TOpLoc places[4] = {olStack, olReg, olData, olCode};
  const size_t thirds = constantThird ? 4 : 3;
  Integer n = 0;
  for (A op : {A::Add, A::Sub, A::Mul, A::Div})
    for (size_t dst = 0; dst < 3; ++dst)
      for (size_t a = 0; a < 3; ++a)
        for (size_t b = 0; b < thirds; ++b)
          items[static_cast<size_t>(n++)] = {family, static_cast<std::uint8_t>(op), otFlt, places[dst], places[a],
                                             places[b]};
  return n;
}

constexpr size_t WidenThreeRoom = 108;

constexpr Integer BuildWidenThree(std::array<TOpDesc, WidenThreeRoom>& items) {
  return BuildFloatRun(items, TOpFamily::Arith3Int, false);
}

}  // namespace opdetail

constexpr Integer WidenThreeOpcodeCount = opdetail::RunCount(opdetail::BuildWidenThree);
static_assert(WidenThreeBase == 1059 && WidenThreeOpcodeCount == 108, "the widening run is 1059..1166");

// The run that widens the first operand, right behind the widening run: a
// float operation whose second place holds an integer, converted as it is
// read, and whose third is a float place or a constant. An integer on the
// left of a subtraction or a division (or of any operation with a
// constant) cannot trade places with the float, so the widening run does
// not serve it.
constexpr Integer WidenFirstBase = WidenThreeBase + WidenThreeOpcodeCount;

namespace opdetail {

constexpr size_t WidenFirstRoom = 144;

constexpr Integer BuildWidenFirst(std::array<TOpDesc, WidenFirstRoom>& items) {
  return BuildFloatRun(items, TOpFamily::Arith3IntFirst, true);
}

}  // namespace opdetail

constexpr Integer WidenFirstOpcodeCount = opdetail::RunCount(opdetail::BuildWidenFirst);
static_assert(WidenFirstBase == 1167 && WidenFirstOpcodeCount == 144, "the run that widens the first operand is 1167..1310");

// The run of mixed pairs, right behind the run that widens the first
// operand: the float division of two integer places, and the compare of an
// integer place with a float place that jumps. Either would otherwise
// convert its integer into a temporary first. The compare has a member for
// each side the integer stands on: a float compare turned round does not
// answer the same for a NaN, so the compiler cannot swap the places.
constexpr Integer MixedPairBase = WidenFirstBase + WidenFirstOpcodeCount;

namespace opdetail {

constexpr size_t MixedPairRoom = 45;

constexpr Integer BuildMixedPairs(std::array<TOpDesc, MixedPairRoom>& items) {
  constexpr TOpLoc places[3] = {olStack, olReg, olData};
  Integer n = 0;
  for (TOpLoc dst : places)
    for (TOpLoc a : places)
      for (TOpLoc b : places)
        items[static_cast<size_t>(n++)] = {TOpFamily::Arith3IntBoth, static_cast<std::uint8_t>(TArithOp::Div), otFlt,
                                           dst, a, b};
  for (std::uint8_t intSecond : {0, 1})
    for (TOpLoc a : places)
      for (TOpLoc b : places) items[static_cast<size_t>(n++)] = {TOpFamily::CmpJumpMixed, intSecond, otFlt, a, b, olCode};
  return n;
}

}  // namespace opdetail

constexpr Integer MixedPairOpcodeCount = opdetail::RunCount(opdetail::BuildMixedPairs);
static_assert(MixedPairBase == 1311 && MixedPairOpcodeCount == 45, "the run of mixed pairs is 1311..1355");
// Opcodes below this bound have a table entry (those between the tables an
// invalid one).
constexpr Integer AllOpcodeCount = MixedPairBase + MixedPairOpcodeCount;

inline constexpr std::array<TOpDesc, AllOpcodeCount> InstructionTable = [] {
  std::array<TOpDesc, AllOpcodeCount> all{};
  for (Integer i = 0; i < AllOpcodeCount; ++i) all[static_cast<size_t>(i)] = {TOpFamily::Invalid};
  for (Integer i = 0; i < OpcodeCount; ++i) all[static_cast<size_t>(i)] = OpcodeTable[static_cast<size_t>(i)];
  // Each run built in its own room and placed from its base.
  auto place = [&all]<size_t Room>(Integer base, Integer (*build)(std::array<TOpDesc, Room>&)) {
    std::array<TOpDesc, Room> run{};
    const Integer count = build(run);
    for (Integer i = 0; i < count; ++i) all[static_cast<size_t>(base + i)] = run[static_cast<size_t>(i)];
  };
  place(FusedOpcodeBase, opdetail::BuildFused);
  place(ThreePlaceBase, opdetail::BuildThreePlace);
  place(WidenThreeBase, opdetail::BuildWidenThree);
  place(WidenFirstBase, opdetail::BuildWidenFirst);
  place(MixedPairBase, opdetail::BuildMixedPairs);
  return all;
}();

// The listing name of an opcode ("IntDataToReg"); "Reserved" for the spare
// numbers, "" for numbers no instruction has.
const AnsiString& OpcodeName(Integer cmd);

// The same answer as FindOpcode by one probe of a table made on first use:
// the compiler asks for opcodes for nearly every row it writes.
Integer IndexedOpcode(TOpFamily family, std::uint8_t op, TOpType type, TOpLoc loc1, TOpLoc loc2, TOpLoc loc3);

// The number of the member of a family, or -1: the compiler chooses opcodes
// through this lookup instead of numbers of its own.
constexpr Integer FindOpcode(TOpFamily family, std::uint8_t op, TOpType type, TOpLoc loc1, TOpLoc loc2 = olNone,
                             TOpLoc loc3 = olNone) {
  if (!std::is_constant_evaluated()) return IndexedOpcode(family, op, type, loc1, loc2, loc3);
  for (Integer i = 0; i < AllOpcodeCount; ++i) {
    if (i == OpcodeCount) i = FusedOpcodeBase;
    const TOpDesc& d = InstructionTable[static_cast<size_t>(i)];
    if (d.Family == family && d.Op == op && d.Type == type && d.Loc1 == loc1 && d.Loc2 == loc2 && d.Loc3 == loc3)
      return i;
  }
  return -1;
}
constexpr Integer FindOpcode(TSingleOp op) {
  return FindOpcode(TOpFamily::Single, static_cast<std::uint8_t>(op), otNone, olNone);
}

// A stack operand, as the compiler writes it and the machine reads it: the
// slot's distance from a frame base in the low 16 bits, a flag for a slot
// below the base (a parameter), and a flag for a slot of an enclosing frame
// with the number of frame links to follow in the bits between.
inline constexpr Integer StackOfsMagnitude = 0xFFFF;
inline constexpr Integer StackOfsDepthShift = 16;
inline constexpr Integer StackOfsDepthMask = 0xFF;
inline constexpr Integer StackOfsNegative = 1 << 24;
inline constexpr Integer StackOfsOuterFrame = 1 << 25;

// The numbers of the single operations and of the fused conditional jump,
// for the units that emit instructions or look for them in emitted code:
// every unit names an opcode the same way. The spare numbers have no name
// here; nothing emits them.
inline constexpr Integer OpHalt = FindOpcode(TSingleOp::Halt);
inline constexpr Integer OpNop = FindOpcode(TSingleOp::Nop);
inline constexpr Integer OpInitLocalStack = FindOpcode(TSingleOp::InitLocalStack);
inline constexpr Integer OpDoneLocalStack = FindOpcode(TSingleOp::DoneLocalStack);
inline constexpr Integer OpInitLocalVars = FindOpcode(TSingleOp::InitLocalVars);
inline constexpr Integer OpDoneLocalVars = FindOpcode(TSingleOp::DoneLocalVars);
inline constexpr Integer OpPush = FindOpcode(TSingleOp::Push);
inline constexpr Integer OpPop = FindOpcode(TSingleOp::Pop);
inline constexpr Integer OpPushRegisters = FindOpcode(TSingleOp::PushRegisters);
inline constexpr Integer OpPopRegisters = FindOpcode(TSingleOp::PopRegisters);
inline constexpr Integer OpJumpLess = FindOpcode(TSingleOp::JumpLess);
inline constexpr Integer OpJumpGreat = FindOpcode(TSingleOp::JumpGreat);
inline constexpr Integer OpJumpEqual = FindOpcode(TSingleOp::JumpEqual);
inline constexpr Integer OpJumpDiffer = FindOpcode(TSingleOp::JumpDiffer);
inline constexpr Integer OpJump = FindOpcode(TSingleOp::Jump);
inline constexpr Integer OpCall = FindOpcode(TSingleOp::Call);
inline constexpr Integer OpReturn = FindOpcode(TSingleOp::Return);
inline constexpr Integer OpGetResult = FindOpcode(TSingleOp::GetResult);
inline constexpr Integer OpSetResult = FindOpcode(TSingleOp::SetResult);
inline constexpr Integer OpSafeExceptPoint = FindOpcode(TSingleOp::SafeExceptPoint);
inline constexpr Integer OpExceptionAction = FindOpcode(TSingleOp::ExceptionAction);
// Second operand of the ExceptionAction that ends a finally part. The machine
// ignores it; the flow pass learns from it how far the block's handler
// stays registered when the try part ran to its end.
inline constexpr Integer ExceptEndsFinally = 1;
// Second operand of InitLocalVars: bit 0 asks for the new slots to start
// empty, the bits above it count slots at the top of the growth that keep
// what they hold. A procedure's temporaries lie at the top of its frame and
// are written before they are read, so its entry clears only its variables.
// An image without the count clears every new slot, and a machine that
// does not know the count does the same: correct either way.
inline constexpr Integer LocalVarsClear = 1;
inline constexpr Integer LocalVarsKeptShift = 1;
constexpr Integer LocalVarsClearBelow(Integer kept) { return LocalVarsClear | (kept << LocalVarsKeptShift); }
// How many of count new slots the second operand asks to clear; a kept
// count beyond the growth (a damaged image) keeps them all.
constexpr plat::Int64 LocalVarsCleared(plat::Int64 count, Integer flags) {
  if (!(flags & LocalVarsClear)) return 0;
  const plat::Int64 kept = static_cast<std::uint32_t>(flags) >> LocalVarsKeptShift;
  return kept < count ? count - kept : 0;
}
inline constexpr Integer OpObjAddRef = FindOpcode(TSingleOp::ObjAddRef);
inline constexpr Integer OpObjRelease = FindOpcode(TSingleOp::ObjRelease);
inline constexpr Integer OpSetOffsetFlag = FindOpcode(TSingleOp::SetOffsetFlag);
inline constexpr Integer OpValTypeToRes = FindOpcode(TSingleOp::ValTypeToRes);
inline constexpr Integer OpCallRes = FindOpcode(TSingleOp::CallRes);
inline constexpr Integer OpObjToStack = FindOpcode(TSingleOp::ObjToStack);
inline constexpr Integer OpFarCall = FindOpcode(TSingleOp::FarCall);
inline constexpr Integer OpFarReturn = FindOpcode(TSingleOp::FarReturn);
inline constexpr Integer OpLocalCall = FindOpcode(TSingleOp::LocalCall);
inline constexpr Integer OpJumpUnless = FindOpcode(TOpFamily::JumpUnless, 0, otNone, olCode);
inline constexpr Integer OpFrameReturn = FindOpcode(TOpFamily::FrameReturn, 0, otNone, olNone);
inline constexpr Integer OpReturnIntStack = FindOpcode(TOpFamily::FrameReturn, 0, otInt, olStack, olCode);
inline constexpr Integer OpReturnFltStack = FindOpcode(TOpFamily::FrameReturn, 0, otFlt, olStack, olCode);
inline constexpr Integer OpReturnIntImm = FindOpcode(TOpFamily::FrameReturn, 0, otInt, olImm, olCode);
inline constexpr Integer OpCallDrop = FindOpcode(TOpFamily::CallDrop, 0, otNone, olCode);
inline constexpr Integer OpLocalCallDrop = FindOpcode(TOpFamily::CallDrop, 1, otNone, olCode);

}  // namespace qrv::abl
