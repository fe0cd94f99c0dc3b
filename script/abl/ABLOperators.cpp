/*
 * Expands a compact list of pseudo-operations into operator rows at compile time and answers which
 * opcode fits an operation and its operand locations. Each descriptor's shape decides which
 * location pairs are passed to FindOpcode, and static assertions check the resulting rows before
 * anything else relies on them. The rows are then indexed into one span per operation, and
 * scanning those spans fills a dense table of answers. At run time FindOperatorOpcode reads that
 * table and scans the rows only for a location outside its range. Everything here is constant
 * data, so no set-up call is needed and no state changes.
 */
#include "ABLOperators.h"

#include <array>
#include <cstdint>

namespace qrv::abl {

namespace {

// How the rows of one pseudo-operation are laid out over locations.
enum class TRowShape : std::uint8_t {
  OneLoc,   // one located operand (stack, register, data); second column "any"
  CodeTo,   // an inline constant into a place: the place is the first column
  Pairs,    // two located operands, all nine combinations
  AnyPairs, // value-of-any-type move: no data segment as target or source of registers
  AnyOne,   // value-of-any-type push or pop: stack or register
};

struct TPseudoDesc {
  TPseudoOp Code;
  TOpFamily Family;
  // Its meaning depends on Family: a TArithOp for arithmetic and comparisons, otherwise a small
  // selector. PushPop takes 0 for push and 1 for pop, AnyMove 0 for move, 1 for push and 2 for
  // pop, Unary 0 for poNot and 1 for poLogNot.
  std::uint8_t Op;
  TOpType Type;
  TRowShape Shape;
};

constexpr std::uint8_t AblOp(TArithOp op) { return static_cast<std::uint8_t>(op); }

using A = TArithOp;
using F = TOpFamily;
using S = TRowShape;

// Each code may appear only once. A second entry further down would stretch that operation's span
// over the rows between, and the scan does not compare Operation again.
constexpr TPseudoDesc AblPseudoOps[] = {
    {poCast, F::Cast, 0, otNone, S::OneLoc},
    {poSetIntImm, F::Imm, AblOp(A::Set), otInt, S::OneLoc},
    {poCmpIntImm, F::Imm, AblOp(A::Cmp), otInt, S::OneLoc},
    {poAddIntImm, F::Imm, AblOp(A::Add), otInt, S::OneLoc},
    {poSubIntImm, F::Imm, AblOp(A::Sub), otInt, S::OneLoc},
    {poMulIntImm, F::Imm, AblOp(A::Mul), otInt, S::OneLoc},
    {poAddInt, F::Binary, AblOp(A::Add), otInt, S::Pairs},
    {poSubInt, F::Binary, AblOp(A::Sub), otInt, S::Pairs},
    {poMulInt, F::Binary, AblOp(A::Mul), otInt, S::Pairs},
    {poModInt, F::Binary, AblOp(A::Mod), otInt, S::Pairs},
    {poIDivInt, F::Binary, AblOp(A::IDiv), otInt, S::Pairs},
    {poDivInt, F::Binary, AblOp(A::Div), otInt, S::Pairs},
    {poAndInt, F::Binary, AblOp(A::And), otInt, S::Pairs},
    {poOrInt, F::Binary, AblOp(A::Or), otInt, S::Pairs},
    {poXorInt, F::Binary, AblOp(A::Xor), otInt, S::Pairs},
    {poCmpInt, F::Compare, AblOp(A::Cmp), otInt, S::Pairs},
    {poNotInt, F::Unary, 0, otInt, S::OneLoc},
    {poLogNotInt, F::Unary, 1, otInt, S::OneLoc},
    {poCondInt, F::Cond, 0, otInt, S::OneLoc},
    {poSetFltImm, F::Imm, AblOp(A::Set), otFlt, S::OneLoc},
    {poCmpFltImm, F::Imm, AblOp(A::Cmp), otFlt, S::OneLoc},
    {poAddFltImm, F::Imm, AblOp(A::Add), otFlt, S::OneLoc},
    {poSubFltImm, F::Imm, AblOp(A::Sub), otFlt, S::OneLoc},
    {poMulFltImm, F::Imm, AblOp(A::Mul), otFlt, S::OneLoc},
    {poAddFlt, F::Binary, AblOp(A::Add), otFlt, S::Pairs},
    {poSubFlt, F::Binary, AblOp(A::Sub), otFlt, S::Pairs},
    {poMulFlt, F::Binary, AblOp(A::Mul), otFlt, S::Pairs},
    {poDivFlt, F::Binary, AblOp(A::Div), otFlt, S::Pairs},
    {poModFlt, F::Binary, AblOp(A::Mod), otFlt, S::Pairs},
    {poIDivFlt, F::Binary, AblOp(A::IDiv), otFlt, S::Pairs},
    {poAndFlt, F::Binary, AblOp(A::And), otFlt, S::Pairs},
    {poOrFlt, F::Binary, AblOp(A::Or), otFlt, S::Pairs},
    {poXorFlt, F::Binary, AblOp(A::Xor), otFlt, S::Pairs},
    {poCmpFlt, F::Compare, AblOp(A::Cmp), otFlt, S::Pairs},
    {poAddStr, F::AddStr, AblOp(A::Add), otStr, S::Pairs},
    {poCmpStr, F::Compare, AblOp(A::Cmp), otStr, S::Pairs},
    {poCmpObj, F::Compare, AblOp(A::Cmp), otPtr, S::Pairs},
    {poNotFlt, F::Unary, 0, otFlt, S::OneLoc},
    {poLogNotFlt, F::Unary, 1, otFlt, S::OneLoc},
    {poCondFlt, F::Cond, 0, otFlt, S::OneLoc},
    {poMoveInt, F::Move, 0, otInt, S::Pairs},
    {poMoveFlt, F::Move, 0, otFlt, S::Pairs},
    {poMoveStr, F::Move, 0, otStr, S::Pairs},
    {poMoveObj, F::Move, 0, otPtr, S::Pairs},
    {poConstInt, F::CodeTo, 0, otInt, S::CodeTo},
    {poConstFlt, F::CodeTo, 0, otFlt, S::CodeTo},
    {poConstStr, F::CodeTo, 0, otStr, S::CodeTo},
    {poConstObj, F::CodeTo, 0, otPtr, S::CodeTo},
    {poGetChar, F::GetChar, 0, otStr, S::Pairs},
    {poPutChar, F::PutChar, 0, otStr, S::Pairs},
    {poPushInt, F::PushPop, 0, otInt, S::OneLoc},
    {poPushFlt, F::PushPop, 0, otFlt, S::OneLoc},
    {poPushStr, F::PushPop, 0, otStr, S::OneLoc},
    {poPushObj, F::PushPop, 0, otPtr, S::OneLoc},
    {poPopInt, F::PushPop, 1, otInt, S::OneLoc},
    {poPopFlt, F::PushPop, 1, otFlt, S::OneLoc},
    {poPopStr, F::PushPop, 1, otStr, S::OneLoc},
    {poPopObj, F::PushPop, 1, otPtr, S::OneLoc},
    {poObjFrom, F::ObjFrom, 0, otObj, S::OneLoc},
    {poMoveAny, F::AnyMove, 0, otAny, S::AnyPairs},
    {poPushAny, F::AnyMove, 1, otAny, S::AnyOne},
    {poPopAny, F::AnyMove, 2, otAny, S::AnyOne},
    {poCmpObjImm, F::CmpPtrImm, AblOp(A::Cmp), otPtr, S::OneLoc},
    {poTestStr, F::Test, 0, otStr, S::OneLoc},
};

constexpr TOpLoc AblLocs[3] = {olStack, olReg, olData};

// Gives the array in AblBuildRows its size, so each count must equal the rows that shape adds
// there. The present list gives 32 * 3 + 29 * 9 + 6 + 2 * 2 = 367 rows.
constexpr Integer AblRowCount() {
  Integer n = 0;
  for (const auto& d : AblPseudoOps) {
    switch (d.Shape) {
      case S::OneLoc:
      case S::CodeTo: n += 3; break;
      case S::Pairs: n += 9; break;
      case S::AnyPairs: n += 6; break;
      case S::AnyOne: n += 2; break;
    }
  }
  return n;
}

constexpr auto AblBuildRows() {
  std::array<TOperatorRow, AblRowCount()> rows{};
  size_t n = 0;
  auto add = [&](TPseudoOp code, Integer l1, Integer l2, Integer opcode) { rows[n++] = {code, l1, l2, opcode}; };
  for (const auto& d : AblPseudoOps) {
    switch (d.Shape) {
      case S::OneLoc:
        for (TOpLoc l : AblLocs) add(d.Code, l, -1, FindOpcode(d.Family, d.Op, d.Type, l));
        break;
      case S::CodeTo:
        // The opcode is looked up with the constant as first operand and the place as second, but
        // the row holds the place in column one. Callers therefore ask by place alone.
        for (TOpLoc l : AblLocs) add(d.Code, l, -1, FindOpcode(d.Family, d.Op, d.Type, olCode, l));
        break;
      case S::Pairs:
        for (TOpLoc a : AblLocs)
          for (TOpLoc b : AblLocs) add(d.Code, a, b, FindOpcode(d.Family, d.Op, d.Type, a, b));
        break;
      // The data segment appears only in the second column, so poMoveAny asked with location 2
      // first and 0 second finds no row.
      case S::AnyPairs:
        for (TOpLoc a : {olStack, olReg})
          for (TOpLoc b : AblLocs) add(d.Code, a, b, FindOpcode(d.Family, d.Op, d.Type, a, b));
        break;
      case S::AnyOne:
        for (TOpLoc l : {olStack, olReg}) add(d.Code, l, -1, FindOpcode(d.Family, d.Op, d.Type, l));
        break;
    }
  }
  return rows;
}

constexpr auto AblRows = AblBuildRows();

// A -1 stored in a row would look the same as "no such combination" to a caller, so a descriptor
// without a matching opcode has to stop the build.
constexpr bool AblAllRowsResolve() {
  for (const auto& r : AblRows)
    if (r.Opcode < 0) return false;
  return true;
}
static_assert(AblAllRowsResolve(), "every operator row must name an opcode of its family");

// The emitters write an operator row by a short path that takes no row for
// a frame change.
constexpr bool AblNoFrameRows() {
  for (const auto& r : AblRows)
    if (r.Opcode == OpInitLocalVars || r.Opcode == OpDoneLocalVars) return false;
  return true;
}
static_assert(AblNoFrameRows(), "no operator row may change the frame");

// The first row of each pseudo-operation (indexed by -code) and one past its
// last, so a scan (what the table of answers below leaves to one) reads at
// most nine rows.
constexpr Integer AblMaxPseudo = 68;
// A half-open range of row indices. Codes without rows, such as -58, keep 0 and 0, so a scan of
// them reads nothing and answers -1.
struct TAblSpan {
  Integer First = 0;
  Integer Last = 0;
};
constexpr auto AblSpans = [] {
  std::array<TAblSpan, AblMaxPseudo> spans{};
  for (Integer i = 0; i < static_cast<Integer>(AblRows.size()); ++i) {
    TAblSpan& s = spans[static_cast<size_t>(-AblRows[static_cast<size_t>(i)].Operation)];
    // Last is at least 1 once a row has been seen, so 0 marks the first row of an operation. The
    // three poCast rows give First 0 and Last 3; poAddInt, after six three-row operations, gets 18
    // and 27.
    if (s.Last == 0) s.First = i;
    s.Last = i + 1;
  }
  return spans;
}();

// The first row that fits: the answer the table below keeps.
constexpr Integer AblScanRows(Integer operation, Integer location1, Integer location2) {
  if (operation >= 0 || operation <= -AblMaxPseudo) return -1;
  const TAblSpan& s = AblSpans[static_cast<size_t>(-operation)];
  for (Integer i = s.First; i < s.Last; ++i) {
    const TOperatorRow& r = AblRows[static_cast<size_t>(i)];
    // A -1 on either side matches. For poAddInt, register and data (1, 2) fit row 18 + 3 + 2 = 23.
    // Asking -1 for both fits all nine rows and the first wins, which is stack with stack because
    // AblLocs starts there.
    if ((r.Location1 == location1 || r.Location1 == -1 || location1 == -1) &&
        (r.Location2 == location2 || r.Location2 == -1 || location2 == -1))
      return r.Opcode;
  }
  return -1;
}

// Every operation is emitted through a look-up, so the answers for the
// locations a compile asks (-1 "any" up to the immediate) are worked out
// once: a look-up is one read instead of a scan of up to nine rows.
constexpr Integer AblFirstLoc = -1;
// No row holds 3 in a column, so as a second location it fits only rows whose second column is -1:
// poAddIntImm with (0, 3) resolves, poAddInt with (0, 3) gives -1.
constexpr Integer AblLastLoc = 3;
constexpr size_t AblLocCount = AblLastLoc - AblFirstLoc + 1;
using TAblAnswers = std::array<std::array<std::array<std::int16_t, AblLocCount>, AblLocCount>, AblMaxPseudo>;
// Locations are shifted by one so that -1 lands on index 0. Index 0 of the operations stands for
// no code and is filled with -1, because AblScanRows turns down 0. The whole table takes 68 * 5 *
// 5 entries of two bytes, 3400 bytes.
constexpr TAblAnswers AblAnswers = [] {
  TAblAnswers answers{};
  for (Integer op = 0; op < AblMaxPseudo; ++op)
    for (Integer l1 = AblFirstLoc; l1 <= AblLastLoc; ++l1)
      for (Integer l2 = AblFirstLoc; l2 <= AblLastLoc; ++l2)
        answers[static_cast<size_t>(op)][static_cast<size_t>(l1 - AblFirstLoc)][static_cast<size_t>(l2 - AblFirstLoc)] =
            static_cast<std::int16_t>(AblScanRows(-op, l1, l2));
  return answers;
}();
// Without this bound the narrowing cast above could turn a large opcode into a negative number,
// which callers would read as no match.
static_assert(OpcodeCount <= 0x7FFF, "an answer holds an opcode in 16 bits");

constexpr bool AblKeptLoc(Integer location) { return location >= AblFirstLoc && location <= AblLastLoc; }

}  // namespace

// The span views constant static storage, so it stays valid for the whole run. Groups follow the
// order of AblPseudoOps, not the numeric order of the codes.
std::span<const TOperatorRow> OperatorRows() { return AblRows; }

Integer FindOperatorOpcode(Integer operation, Integer location1, Integer location2) {
  // Must come before the table read, which uses the negated operation as an index: -67 is the last
  // code let through, while 0 and -68 answer -1.
  if (operation >= 0 || operation <= -AblMaxPseudo) return -1;
  // A location outside -1 to 3 is not always a miss: as the second location it still fits rows
  // with -1 there, so the scan has to decide.
  if (!AblKeptLoc(location1) || !AblKeptLoc(location2)) return AblScanRows(operation, location1, location2);
  return AblAnswers[static_cast<size_t>(-operation)][static_cast<size_t>(location1 - AblFirstLoc)]
                   [static_cast<size_t>(location2 - AblFirstLoc)];
}

}  // namespace qrv::abl
