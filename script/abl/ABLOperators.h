// The compiler's operator table: pseudo-operations (negative codes) that
// name an instruction family, resolved to the member whose operand
// locations fit. The rows are derived from the opcode table itself, so the
// compiler never spells an opcode number of a typed instruction.
//
// Invariants:
// 1. Every row names an existing opcode of the family its pseudo-operation
//    stands for (checked at compile time: no row resolves to -1).
// 2. Location columns: 0 stack, 1 register, 2 data segment; -1 in a row
//    matches any location asked, and -1 asked matches any row.
// 3. For one pseudo-operation and one pair of locations there is at most
//    one row, so the order of the rows never changes an answer.
#pragma once
#include "ABLOpcodes.h"

#include <span>

namespace qrv::abl {

enum TPseudoOp : Integer {
  poCast = -1, poAddFlt = -2, poSubFlt = -3, poMulFlt = -4, poDivFlt = -5, poModFlt = -6, poIDivFlt = -7,
  poAndFlt = -8, poOrFlt = -9, poXorFlt = -10, poCmpFlt = -11, poAddStr = -12, poCmpStr = -13,
  poMulFltImm = -14, poNotFlt = -15, poLogNotFlt = -16, poCondFlt = -17, poSetFltImm = -18, poMoveInt = -19,
  poMoveFlt = -20, poMoveStr = -21, poMoveObj = -22, poConstInt = -23, poConstFlt = -24, poConstStr = -25,
  poCmpFltImm = -26, poMulIntImm = -27, poNotInt = -28, poLogNotInt = -29, poAddInt = -30, poSubInt = -31,
  poMulInt = -32, poModInt = -33, poIDivInt = -34, poAndInt = -35, poOrInt = -36, poXorInt = -37,
  poCmpInt = -38, poDivInt = -39, poCondInt = -40, poGetChar = -41, poPutChar = -42, poSetIntImm = -43,
  poPushInt = -44, poPushFlt = -45, poPushStr = -46, poPushObj = -47, poPopInt = -48, poPopFlt = -49,
  poPopStr = -50, poPopObj = -51, poAddIntImm = -52, poSubIntImm = -53, poAddFltImm = -54, poSubFltImm = -55,
  poConstObj = -56, poCmpIntImm = -57, poObjFrom = -60, poMoveAny = -61, poPushAny = -62, poPopAny = -63,
  poCmpObj = -64, poCmpObjImm = -65, poTestStr = -67,
};

struct TOperatorRow {
  Integer Operation = 0;
  Integer Location1 = -1;
  Integer Location2 = -1;
  Integer Opcode = 0;
};

// All rows, grouped by pseudo-operation.
std::span<const TOperatorRow> OperatorRows();

// The opcode for a pseudo-operation and the operands' locations, or -1 when
// the table has no such combination (the compiler reports that as its own
// internal error rather than emitting nothing).
Integer FindOperatorOpcode(Integer operation, Integer location1, Integer location2);

}  // namespace qrv::abl
