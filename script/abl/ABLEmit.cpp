// Code emission: rows of the code map, temporaries, conversions, moves,
// pushes and pops. The link step turns the rows into the image.
#include "ABLCompiler.h"

#include "DataList.h"

#include <bit>
#include <cstdint>
#include <cstdlib>

namespace qrv::abl {

namespace {

// The register bit of a temporary in FFreeRegs.
constexpr Integer AblRegBit(Integer reg) { return 1 << reg; }

// What the link step does with the immediate of a one-operand instruction.
Integer AblImmediateKind(Integer opcode) {
  switch (OpcodeTable[static_cast<size_t>(opcode)].Family) {
    case TOpFamily::Cast: return okCast;
    case TOpFamily::CodeTo:
    case TOpFamily::PushCode: return okNone;  // the constant is the row's text
    case TOpFamily::Cond: return okCondition;
    default: return okImmediate;
  }
}

// A row by identifier: from the link's index while it runs, else by a
// search of the table.
void* AblRowByID(TDataList* table, const TLinkTargets& index, Integer id) {
  if (void* row = index.Row(id)) return row;
  void* rec = nullptr;
  return table->FindIDBuffer(id, rec) >= 0 ? rec : nullptr;
}

}  // namespace

TCastCode CastCode(TValueType from, TValueType to) {
  // Rows: from float, chars, int, obj; columns: to float, chars, int, obj.
  static constexpr TCastCode codes[4][4] = {{ccError, ccFltToStr, ccFltToInt, ccFltToPtr},
                                            {ccStrToFlt, ccError, ccStrToInt, ccStrToPtr},
                                            {ccIntToFlt, ccIntToStr, ccError, ccIntToPtr},
                                            {ccPtrToFlt, ccPtrToStr, ccPtrToInt, ccError}};
  if (from < vtFloat || from > vtObj || to < vtFloat || to > vtObj) return ccError;
  return codes[from - vtFloat][to - vtFloat];
}

TCompareCode CompareCodeOf(TOperation op) {
  switch (op) {
    case opDiffer: return cmDiffer;
    case opLess: return cmLess;
    case opGreat: return cmGreat;
    case opBelow: return cmBelow;
    case opAbove: return cmAbove;
    default: return cmEqual;
  }
}

Integer EncodeStackOffset(Integer offset, Integer depth) {
  Integer code = std::abs(offset) & StackOfsMagnitude;
  if (offset < 0) code |= StackOfsNegative;
  if (depth > 0) code |= StackOfsOuterFrame | ((depth & StackOfsDepthMask) << StackOfsDepthShift);
  return code;
}

Integer OperandKind(Integer locale) {
  switch (locale) {
    case lcStack: return okStack;
    case lcReg: return okRegister;
    case lcData: return okGlobal;
    default: return okImmediate;
  }
}

// ---- rows

void TCompiler::WritePendingFrame() {
  if (FLocalVarsCount == 0) return;
  const Integer count = FLocalVarsCount;
  FLocalVarsCount = 0;
  if (count > 0 && GrowClearedFrame(count)) return;
  // The row carries the line that asked for it, as in the plain code, not
  // the line of the row that happens to come next: a drop behind a call of
  // a program's last statement is not reported on its end line.
  FCodeMap.push_back({crInstruction, count > 0 ? OpInitLocalVars : OpDoneLocalVars, std::abs(count), 0,
                      okImmediate, okImmediate, -1, FLocalVarsLine});
}

// Nearly every row has no text, finds no frame change pending, leaves no
// row waiting for its line and fits the map's room: it is written here
// with no call, so that this path saves no registers. Every other row
// takes the general way, which gives the same rows.
[[gnu::always_inline]] inline Integer TCompiler::AddNonFrameCode(Integer code, Integer cmnd, Integer val1, Integer val2,
                                                                 Integer loc1, Integer loc2, const AnsiString* info,
                                                                 TAnsiStrings* strings) {
  if (info || FLocalVarsCount != 0 || !FLineFromNext.empty() || FCodeMap.size() == FCodeMap.capacity())
    return AddCodeSlow(code, cmnd, val1, val2, loc1, loc2, info, strings);
  FCodeMap.push_back({code, cmnd, val1, val2, loc1, loc2, -1, FParser ? FParser->LineNumber() : 0});
  return static_cast<Integer>(FCodeMap.size()) - 1;
}

[[gnu::flatten]] Integer TCompiler::AddCode(Integer code, Integer cmnd, Integer val1, Integer val2, Integer loc1,
                                            Integer loc2, const AnsiString* info, TAnsiStrings* strings) {
  // A frame change is summed with the others on the general way.
  if ((cmnd == OpInitLocalVars || cmnd == OpDoneLocalVars) && val2 == 0)
    return AddCodeSlow(code, cmnd, val1, val2, loc1, loc2, info, strings);
  return AddNonFrameCode(code, cmnd, val1, val2, loc1, loc2, info, strings);
}

Integer TCompiler::AddCodeSlow(Integer code, Integer cmnd, Integer val1, Integer val2, Integer loc1, Integer loc2,
                               const AnsiString* info, TAnsiStrings* strings) {
  if ((FOptions & CompileOptimization) && code == crInstruction &&
      (cmnd == OpInitLocalVars || cmnd == OpDoneLocalVars) && val2 == 0) {
    // Frame growth and shrinkage are summed and written once, before the
    // next row that is not one of them.
    FLocalVarsCount += cmnd == OpInitLocalVars ? val1 : -val1;
    FLocalVarsLine = FParser ? FParser->LineNumber() : 0;
    return -1;
  }
  if (FLocalVarsCount != 0) WritePendingFrame();
  const Integer infoIndex = info ? (strings ? strings : FInfoList.get())->Add(*info) : -1;
  FCodeMap.push_back({code, cmnd, val1, val2, loc1, loc2, infoIndex, FParser ? FParser->LineNumber() : 0});
  if (code == crInstruction && !FLineFromNext.empty()) {
    for (const size_t i : FLineFromNext) FCodeMap[i].Line = FCodeMap.back().Line;
    FLineFromNext.clear();
  }
  return static_cast<Integer>(FCodeMap.size()) - 1;
}

// The emitters below are flattened: AddCode's short path (and the operator
// look-up) is written into each, so that the commonest rows cost one call.
[[gnu::flatten]] Integer TCompiler::AddInstruction(Integer opcode, Integer val1, Integer val2, const AnsiString* info) {
  return AddCode(crInstruction, opcode, val1, val2, okImmediate, okImmediate, info);
}

Integer TCompiler::AddData(Integer varID, Integer typeCode, const AnsiString& initialText) {
  // The link tells only a text, an integer and a float from any other type
  // (a pointer): a host's type code too wide for the row stands as an
  // object's.
  const bool fits = typeCode >= std::numeric_limits<SmallInt>::min() && typeCode <= std::numeric_limits<SmallInt>::max();
  return AddCode(crData, fits ? typeCode : tcObject, varID, 0, okGlobal, okNone, &initialText,
                 typeCode == tcString ? FStringRes.get() : FInfoList.get());
}

[[gnu::flatten]] Integer TCompiler::AddJump(Integer opcode, Integer label) {
  return AddCode(crInstruction, opcode, label, 0, okLabel, okNone);
}

[[gnu::flatten]] Integer TCompiler::PlaceLabel(Integer label, Integer kind) {
  return AddCode(crLabel, kind, label, 0, okLabel, okNone);
}

[[gnu::flatten]] Integer TCompiler::AddCall(Integer target, Integer paramCount, Integer codeID, TIdentDefine define) {
  const bool nested = define == idLocalProc;
  if (codeID == 0)
    return AddCode(crInstruction, nested ? OpLocalCall : OpCall, target, paramCount, okLabel, okImmediate);
  const Integer val2 = (codeID << 16) | paramCount;
  if (nested) return AddCode(crInstruction, OpLocalCall, target, val2, okLabel, okImmediate);
  return AddCode(crInstruction, OpFarCall, target, val2, define == idCustomProc ? okImmediate : okLabel,
                 okImmediate);
}

[[gnu::flatten]] Integer TCompiler::AddOperation2(Integer operation, const TLocalVariable& a, const TLocalVariable& b) {
  if (operation >= 0) return AddCode(crInstruction, operation, a.Offset, b.Offset, okImmediate, okImmediate);
  const Integer opcode = FindOperatorOpcode(operation, a.Locale, b.Locale);
  if (opcode < 0) InternalError(InternalNoOperatorRow);
  return AddNonFrameCode(crInstruction, opcode, a.Offset, b.Offset, OperandKind(a.Locale), OperandKind(b.Locale));
}

[[gnu::flatten]] Integer TCompiler::AddOperation1(Integer operation, const TLocalVariable& a, Integer immediate,
                                                  const AnsiString* info) {
  if (operation >= 0)
    return AddCode(crInstruction, operation, a.Offset, immediate, okImmediate, okImmediate, info);
  const Integer opcode = FindOperatorOpcode(operation, a.Locale, -1);
  if (opcode < 0) InternalError(InternalNoOperatorRow);
  return AddNonFrameCode(crInstruction, opcode, a.Offset, immediate, OperandKind(a.Locale),
                         AblImmediateKind(opcode), info);
}

// ---- temporaries

TLocalVariable TCompiler::AllocTempVar(TValueType valType) {
  // The lowest register not taken, found in one step: the first clear bit
  // from rnAX on.
  const Integer reg = rnAX + std::countr_one(static_cast<std::uint32_t>(FFreeRegs) >> rnAX);
  if (reg <= rnDX) {
    FFreeRegs |= AblRegBit(reg);
    return MakeLocVar(lcReg, reg, valType);
  }
  TLocalVariable slot = MakeLocVar(lcStack, FLocalStackTop, valType);
  GrowLocalStack(1);
  return slot;
}

void TCompiler::FreeTempVar(TLocalVariable& operand) {
  FreeTempPlace(operand);
  operand.Values = nullptr;
}

void TCompiler::FreeTempPlace(const TLocalVariable& operand) {
  if (operand.Locale == lcStack)
    ShrinkLocalStack(1);
  else if (operand.Locale == lcReg)
    FFreeRegs &= ~AblRegBit(operand.Offset);
}

void TCompiler::GrowLocalStack(Integer n) {
  FLocalStackTop += n;
  FMaxStackSize = std::max(FLocalStackTop, FMaxStackSize + 1);
  if (FFlatFrame) {
    FBodyMaxTop = std::max(FBodyMaxTop, FLocalStackTop);
    return;
  }
  AddInstruction(OpInitLocalVars, n, 0);
}

void TCompiler::ShrinkLocalStack(Integer n) {
  FLocalStackTop -= n;
  if (!FFlatFrame) AddInstruction(OpDoneLocalVars, n, 0);
}

// ---- conversions and moves

Integer TCompiler::CastCodeFor(const TLocalVariable& operand, TValueType toType) {
  Integer code = CastCode(operand.ValType, toType);
  if (code < ccPtrToInt || code > ccPtrToFlt) return code;
  const Integer t = operand.ObjType;
  const bool scriptType = t >= tcFirstScriptType && t <= tcLastScriptType;
  const bool hostType = !scriptType && t > tcWithObject;
  if (scriptType || (hostType && (GetTypeOptions(t) & TypeOptionObjCasts))) code += ccObjToInt - ccPtrToInt;
  return code;
}

void TCompiler::ConvertVar(TLocalVariable& operand, TValueType toType, bool retype) {
  const Integer code = CastCodeFor(operand, toType);
  if (code != ccError && !FuseWiden(operand, code)) AddOperation1(poCast, operand, code);
  if (retype && toType != vtVoid) {
    operand.ValType = toType;
    operand.ObjType = 0;
  }
}

void TCompiler::MoveVar(const TLocalVariable& source, const TLocalVariable& destination) {
  switch (destination.ValType) {
    case vtFloat:
      if (source.Locale == lcData && source.ValType != vtFloat)
        MoveGlobalIntoFloat(source, destination);
      else
        AddOperation2(poMoveFlt, source, destination);
      break;
    case vtChars:
      if (source.IsArray && !destination.IsArray)
        AddOperation2(poGetChar, source, destination);
      else if (destination.IsArray && !source.IsArray)
        AddOperation2(poPutChar, source, destination);
      else
        AddOperation2(poMoveStr, source, destination);
      break;
    case vtInt: AddOperation2(poMoveInt, source, destination); break;
    case vtObj: AddOperation2(poMoveObj, source, destination); break;
    default: AddOperation2(poMoveAny, source, destination); break;
  }
}

// A global converted in place would change its type in its cell, so the
// conversion works on a copy.
void TCompiler::MoveGlobalIntoFloat(const TLocalVariable& source, const TLocalVariable& destination) {
  TLocalVariable temp = AllocTempVar(source.ValType);
  const Integer move = source.ValType == vtInt     ? poMoveInt
                       : source.ValType == vtChars ? poMoveStr
                       : source.ValType == vtObj   ? poMoveObj
                                                   : poMoveAny;
  AddOperation2(move, source, temp);
  CastVar(temp, vtFloat, true);
  AddOperation2(poMoveFlt, temp, destination);
  FreeTempVar(temp);
}

void TCompiler::PushVar(const TLocalVariable& operand) {
  static constexpr TPseudoOp ops[] = {poPushAny, poPushFlt, poPushStr, poPushInt, poPushObj};
  AddOperation1(ops[operand.ValType >= vtVoid && operand.ValType <= vtObj ? operand.ValType : vtVoid], operand, 0);
}

void TCompiler::PopVar(const TLocalVariable& operand) {
  static constexpr TPseudoOp ops[] = {poPopAny, poPopFlt, poPopStr, poPopInt, poPopObj};
  AddOperation1(ops[operand.ValType >= vtVoid && operand.ValType <= vtObj ? operand.ValType : vtVoid], operand, 0);
}

// ---- listing texts

AnsiString TCompiler::GlobalVarText(Integer varID) {
  void* rec = AblRowByID(FGlobalVars, FLinkVars, varID);
  if (!rec) InternalError(0);
  return "@" + FGlobalVars->GetSector(0)->GetBufString(rec);
}

AnsiString TCompiler::LabelText(Integer label) {
  void* rec = AblRowByID(FGlobalLabels, FLinkLabels, label);
  if (!rec) InternalError(1);
  const AnsiString name = FLabelCols.Name->GetBufString(rec);
  return name.empty() ? "@L" + plat::IntToHex(label, 4) : "@" + name;
}

}  // namespace qrv::abl
