// Built-in names compiled in place: a procedure may read its parameters
// straight from its frame (StackParameter, StackParamCount,
// StackParamType), push values for a call whose parameters are counted at
// run time (PushStackParam, PopStackParam), and call a procedure by its
// address (CallProc with "@" and the procedure's name, GetProcResult).
#include "ABLCompiler.h"

#include "DataList.h"

namespace qrv::abl {

namespace {

// Numbers of the built-in procedures compiled here.
enum TStackBuiltin : Integer {
  sbParamCount = 26, sbParameter = 27, sbParamType = 28, sbPush = 29, sbPop = 30, sbCallProc = 31, sbProcResult = 32,
};

// The built-in number of an in-place name, or -1.
Integer StkBuiltinOf(const AnsiString& name) {
  if (!MayNameInlineBuiltin(name)) return -1;
  const TBuiltinProc* proc = FindBuiltinProc(name);
  return proc && proc->Inline ? proc->Number : -1;
}

}  // namespace

// Statements. Each stops right after its last lexeme; the block checks
// what follows.
bool TCompiler::CompileStackStatement() {
  TParser& p = *FParser;
  const Integer number = StkBuiltinOf(p.CurrLex().Value);
  if (number < 0 || number == sbParamType) return false;
  FPropType = 0;
  FPropIdent = idCustomVar;
  FPropIndex = number;
  // The expression in brackets after the name into a register; the parser
  // stays on the lexeme that ended it.
  auto bracketed = [&](Integer reg, TValueType t, TLexemes ends) {
    p.NextLexeme();
    CheckLexeme(lkLBracket);
    p.NextLexeme();
    TLocalVariable value = MakeLocVar(lcReg, reg, t);
    CompileExpression(ends, value);
    if (t != vtVoid) CastVar(value, t, true);
    return value;
  };
  // ":=" and a value into a new temporary.
  auto assigned = [&]() {
    CheckLexeme(lkAssignment);
    p.NextLexeme();
    TLocalVariable value = AllocTempVar(vtVoid);
    CompileExpression({lkTermination, lkRBlock}, value);
    return value;
  };
  switch (number) {
    case sbPush: {
      PushVar(bracketed(rnRes, vtVoid, {lkRBracket}));
      p.NextLexeme();
      return true;
    }
    case sbParameter: {
      const TLocalVariable index = bracketed(rnDI, vtInt, {lkRBracket});
      p.NextLexeme();
      TLocalVariable value = assigned();
      // Parameter n sits at -(n + 1) of the frame.
      AddOperation1(poAddIntImm, index, 1);
      AddOperation1(poMulIntImm, index, -1);
      AddCode(crInstruction, OpSetOffsetFlag, rnDI, 1, okRegister, okImmediate);
      MoveVar(value, MakeLocVar(lcStack, 0, value.ValType));
      AddCode(crInstruction, OpSetOffsetFlag, rnDI, 0, okRegister, okImmediate);
      FreeTempVar(value);
      return true;
    }
    case sbParamCount: {
      p.NextLexeme();
      TLocalVariable value = assigned();
      CastVar(value, vtInt, true);
      MoveVar(value, MakeLocVar(lcReg, rnCount, vtInt));
      FreeTempVar(value);
      return true;
    }
    case sbCallProc: {
      bracketed(rnRes, vtInt, {lkRBracket, lkParamBreak});
      TLocalVariable count = MakeLocVar(lcReg, rnCount, vtInt);
      if (p.CurrLex().Kind == lkParamBreak) {
        p.NextLexeme();
        CompileExpression({lkRBracket}, count);
        CastVar(count, vtInt, true);
      } else {
        AddOperation1(poSetIntImm, count, 0);
      }
      AddInstruction(OpCallRes, 0, 0);
      p.NextLexeme();
      return true;
    }
    case sbPop:
      PopVar(MakeLocVar(lcReg, rnRes, vtVoid));
      p.NextLexeme();
      return true;
    default:  // GetProcResult: the result is already in Res
      p.NextLexeme();
      return true;
  }
}

bool TCompiler::CompileStackOperand(const AnsiString& ident, TLocalVariable& locVar) {
  TParser& p = *FParser;
  const Integer number = StkBuiltinOf(ident);
  if (number != sbParameter && number != sbParamType && number != sbParamCount && number != sbPop &&
      number != sbProcResult)
    return false;
  FPropType = 0;
  FPropIndex = number;
  auto indexIntoSI = [&]() {
    p.NextLexeme();
    CheckLexeme(lkLBracket);
    p.NextLexeme();
    TLocalVariable index = MakeLocVar(lcReg, rnSI, vtInt);
    CompileExpression({lkRBracket}, index);
    CastVar(index, vtInt, true);
    AddOperation1(poAddIntImm, index, 1);
    AddOperation1(poMulIntImm, index, -1);
    AddCode(crInstruction, OpSetOffsetFlag, rnSI, 1, okRegister, okImmediate);
  };
  auto indexOff = [&]() { AddCode(crInstruction, OpSetOffsetFlag, rnSI, 0, okRegister, okImmediate); };
  switch (number) {
    case sbParameter:
      indexIntoSI();
      MoveVar(MakeLocVar(lcStack, 0, locVar.ValType), locVar);
      indexOff();
      break;
    case sbParamType:
      indexIntoSI();
      AddInstruction(OpValTypeToRes, 0, 0);
      indexOff();
      locVar.ValType = vtInt;
      MoveVar(MakeLocVar(lcReg, rnRes, vtInt), locVar);
      break;
    case sbPop: PopVar(locVar); break;
    default: {  // StackParamCount and GetProcResult read a register
      if (locVar.ValType == vtVoid) locVar.ValType = vtInt;
      TLocalVariable reg = MakeLocVar(lcReg, number == sbParamCount ? rnCount : rnRes, vtInt);
      CastVar(reg, locVar.ValType, true);
      MoveVar(reg, locVar);
    }
  }
  locVar.ObjType = 0;
  return true;
}

}  // namespace qrv::abl
