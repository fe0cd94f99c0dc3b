// Expressions and names: the precedence levels, constants, unary and
// two-operand operations, sets and "in", the selection "c ? a : b", actual
// parameters, and name chains bound to variables, built-in procedures, the
// host's names and type conversions.
#include "ABLCompiler.h"

#include "ABLFlow.h"
#include "DataList.h"

#include <algorithm>

namespace qrv::abl {

namespace {

TValueType ExprParamType(char letter) {
  switch (letter) {
    case 'f': return vtFloat;
    case 's': return vtChars;
    case 'i': return vtInt;
    case 'o': return vtObj;
    default: return vtVoid;
  }
}

bool ExprIsComparison(TOperation op) { return op >= opEqual && op <= opAbove; }

// The names of a selection's labels, made once rather than at each one.
const AnsiString ExprSelElseLabel = "SelElse";
const AnsiString ExprSelEndLabel = "SelEnd";

// The operations of two numbers of one type (integers or floats), a row
// each.
struct TExprRow {
  Integer And, Or, Xor, Cmp, Add, Sub, Mul, Mod, IDiv;
};
constexpr TExprRow ExprFloatRows{poAndFlt, poOrFlt, poXorFlt, poCmpFlt, poAddFlt, poSubFlt, poMulFlt, poModFlt, poIDivFlt};
constexpr TExprRow ExprIntRows{poAndInt, poOrInt, poXorInt, poCmpInt, poAddInt, poSubInt, poMulInt, poModInt, poIDivInt};

// The one row of an arithmetic or logical operation, 0 for any other (a
// comparison, a division, "in"): every row is a pseudo-operation, below 0.
constexpr Integer ExprArithOf(const TExprRow& r, TOperation op) {
  switch (op) {
    case opLogAnd:
    case opAnd: return r.And;
    case opLogOr:
    case opOr: return r.Or;
    case opLogXor: return r.Xor;
    case opAdd: return r.Add;
    case opSub: return r.Sub;
    case opMul: return r.Mul;
    case opMod: return r.Mod;
    case opIntDiv: return r.IDiv;
    default: return 0;
  }
}

// ExprArithOf of both rows, one read for an operation: the two-operand
// compile asks it for nearly every operator, and the switch made every
// candidate row at hand before it chose one.
struct TExprArithTable {
  std::array<Integer, OperationCount> Int{};
  std::array<Integer, OperationCount> Flt{};
};
constexpr TExprArithTable ExprArithRows = [] {
  TExprArithTable t;
  for (size_t op = 0; op < static_cast<size_t>(OperationCount); ++op) {
    t.Int[op] = ExprArithOf(ExprIntRows, static_cast<TOperation>(op));
    t.Flt[op] = ExprArithOf(ExprFloatRows, static_cast<TOperation>(op));
  }
  return t;
}();

}  // namespace

// ---- operands

void* TCompiler::FindGlobalVar(const AnsiString& name) { return GlobalVarHit(name).Row; }

void TCompiler::ReadVarUse(void* row, const TVarColumns& cols, TVarUse& use, Integer locale) {
  if (!use.Read) {
    use.Type = cols.Type->GetBufInteger(row);
    use.Place = locale == lcStack ? cols.Offset->GetBufInteger(row) : FGlobalVars->GetRecordID(row);
    use.Read = true;
  }
  // The mark is only ever set to 1 by a use, so it is written once.
  if (!use.Marked) {
    if (cols.Used->GetBufInteger(row) != 1) cols.Used->SetBufInteger(row, 1);
    use.Marked = true;
  }
}

TLocalVariable TCompiler::UsedVar(const TVarUse& use, Integer locale, Integer depth) {
  TLocalVariable var = MakeLocVar(locale, locale == lcStack ? EncodeStackOffset(use.Place, depth) : use.Place,
                                  CastTypeToValueTypeEx(use.Type));
  var.ObjType = use.Type <= tcObject ? 0 : use.Type;
  var.SimpleVar = true;
  return var;
}

bool TCompiler::PlainVariable(const AnsiString& name, TLocalVariable& var) {
  return LocalVariable(name, var) || GlobalVariable(name, var);
}

bool TCompiler::ProcLocalVariable(const AnsiString& name, TLocalVariable& var) {
  TLocalVarHit& hit = LocalVarHit(name);
  if (!hit.Row) return false;
  var = VarOfUse(hit.Row, FLocalCols, hit.Use, lcStack, hit.Depth);
  return true;
}

bool TCompiler::GlobalVariable(const AnsiString& name, TLocalVariable& var) {
  TGlobalVarHit& hit = GlobalVarHit(name);
  if (!hit.Row) return false;
  var = VarOfUse(hit.Row, FGlobalCols, hit.Use, lcData, 0);
  return true;
}

void TCompiler::LoadConstant(const TTokenInfo& token, TLocalVariable& operand) {
  switch (token.ValType) {
    case vtInt: {
      // The row keeps the number in its decimal text: digits written with
      // no leading zero are that text already, and need not be made anew.
      const TPseudoOp op = operand.ValType == vtFloat ? poConstFlt : poConstInt;
      const AnsiString* digits = token.Value.Text;
      if (digits && (digits->size() == 1 || (*digits)[0] != '0')) {
        AddOperation1(op, operand, 0, digits);
      } else {
        const AnsiString text = plat::IntToStr(token.Value.Int);
        AddOperation1(op, operand, 0, &text);
      }
      if (operand.ValType != vtFloat) operand.ValType = vtInt;
      break;
    }
    case vtObj: {
      const AnsiString text = "0";
      AddOperation1(poConstObj, operand, 0, &text);
      operand.ValType = vtObj;
      break;
    }
    case vtFloat: {
      const AnsiString text = FloatConstantText(token.Value.Flt);
      AddOperation1(poConstFlt, operand, 0, &text);
      operand.ValType = vtFloat;
      break;
    }
    default: {
      AddOperation1(poConstStr, operand, 0, token.Value.Text);
      operand.ValType = vtChars;
      break;
    }
  }
  operand.ObjType = 0;
}

// ---- expression levels

void TCompiler::CompileExpression(TLexemes endLexemes, TLocalVariable& locVar) {
  BeginBlock(bkExpression);
  CompileExprLevel(endLexemes, -1, 0, locVar);
  EndBlock(bkExpression);
}

void TCompiler::CompileExprLevel(TLexemes endLexemes, Integer minPriority, Integer state, TLocalVariable& result) {
  const TNestingLevel level(*this);
  TParser& p = *FParser;
  const TValueType entryType = result.ValType;
  bool haveTemp = false;
  TLocalVariable temp;
  Integer pending = -1;
  Integer pendingPriority = 0;
  std::vector<TOperation> unary;
  // The place of the operand being read: the result first, then the one
  // temporary every right operand of this level goes through.
  auto target = [&]() -> TLocalVariable& {
    if (state == 0) return result;
    if (!haveTemp) {
      temp = AllocTempVar(entryType);
      haveTemp = true;
    }
    temp.ValType = entryType;
    temp.ObjType = 0;
    temp.Values = nullptr;
    return temp;
  };
  auto nextOperation = [&]() -> Integer {
    const TLexeme& next = p.NextLex();
    if (endLexemes.Has(next.Kind) || (next.Kind != lkSymbol && next.Kind != lkOperator)) return -1;
    return OperatorOf(next);
  };
  while (p.CurrLex().Kind != lkEmpty && !endLexemes.Has(p.CurrLex().Kind)) {
    // The current lexeme's record: what it shows moves with a step, so
    // everything below reads it before stepping (CompileIdent too).
    const TLexeme& lex = p.CurrLex();
    if (lex.Kind == lkSelect) {
      if (state == 0) RaiseFmtError("Неверный идентификатор \"%s\"", {lex.Value});
      CompileSelect(endLexemes, result, entryType);
      state = -1;
      break;
    }
    bool isOperand = false;
    const bool opensLevel = lex.Kind == lkLBracket && pending != opIn;
    // Made once, in place: a bracket that opens a nested level needs none.
    const TTokenInfo token = opensLevel ? TTokenInfo() : GetTokenInfo(lex);
    if (state == 2 && unary.empty() && lex.Kind != lkLBracket) {
      // A right operand that needs no temporary of its own, unless an
      // operation of higher priority follows it. A name that goes on (a
      // call, most often, which no operation follows) is never one.
      const Integer after = nextOperation();
      const bool goesOn = after < 0 && token.Kind == tkIdentifier && NameGoesOn(p.NextLex().Kind);
      if (!goesOn && (after < 0 || FOperators[static_cast<size_t>(after)].Priority <= pendingPriority) &&
          CompileDirectOperand(result, static_cast<TOperation>(pending), token, entryType)) {
        state = 1;
        if (minPriority != -1 && (after < 0 || (FOperators[static_cast<size_t>(after)].Priority < pendingPriority &&
                                                FOperators[static_cast<size_t>(after)].Priority <= minPriority)))
          break;
        p.NextLexeme();
        continue;
      }
    }
    if (opensLevel) {
      p.NextLexeme();
      CompileExprLevel({lkRBracket}, -1, 0, target());
      isOperand = true;
    } else {
      switch (token.Kind) {
        case tkConstant:
          LoadConstant(token, target());
          isOperand = true;
          break;
        case tkIdentifier:
          CompileIdent(lex.Value, target());
          isOperand = true;
          break;
        case tkExpressionStart:
        case tkSet: {
          if (state != 2) RaiseError("Первый аргумент не может быть множеством");
          TLocalVariable& set = target();
          set.Values = NewSetList();
          CompileParameters(lex.Kind == lkLBracket ? lkRBracket : lkRArray, *set.Values);
          isOperand = true;
          break;
        }
        case tkOperation:
        case tkExpressionEnd: break;  // a ")" is judged below: no operand, no operation
        default: RaiseFmtError("Неверный идентификатор \"%s\"", {lex.Value});
      }
    }
    if (state == 1) {
      if (isOperand || token.Kind != tkOperation) RaiseError("Операция отсутствует");
      if (!FOperators[token.Code].Binary)
        RaiseFmtError("Операция \"%s\" не является двухместной", {FOperators[token.Code].Name()});
      pending = token.Code;
      pendingPriority = FOperators[token.Code].Priority;
      state = 2;
    } else if (!isOperand) {
      if (token.Kind != tkOperation) RaiseError("Значение или операция отсутствует");
      if (!FOperators[token.Code].Unary)
        RaiseFmtError("Операция \"%s\" не является одноместной", {FOperators[token.Code].Name()});
      unary.push_back(token.Code);
    } else if (state == 0) {
      // Checked here: most operands have no unary operation before them.
      if (!unary.empty()) CompileUnaryOps(result, unary);
      unary.clear();
      state = 1;
    } else {
      if (!unary.empty()) CompileUnaryOps(temp, unary);
      unary.clear();
      const Integer next = nextOperation();
      if (next >= 0 && FOperators[static_cast<size_t>(next)].Priority > pendingPriority) {
        p.NextLexeme();
        CompileExprLevel(endLexemes, pendingPriority, 1, temp);
      }
      CompileBinaryOp(result, temp, static_cast<TOperation>(pending));
      state = 1;
      if (minPriority != -1) {
        const Integer after = nextOperation();
        if (after < 0) break;
        const Integer priority = FOperators[static_cast<size_t>(after)].Priority;
        if (priority < pendingPriority && priority <= minPriority) break;
      }
    }
    p.NextLexeme();
  }
  if (haveTemp) FreeTempVar(temp);
  if (state == -1) return;
  if (minPriority == -1 && endLexemes.Bits != 0 && !endLexemes.Has(p.CurrLex().Kind))
    RaiseFmtError("Отсутствует идентификатор(ы): %s", {LexemeKindsText(endLexemes)});
  if (state == 2) RaiseError("Значение отсутствует");
}

void TCompiler::CompileSelect(TLexemes endLexemes, TLocalVariable& result, TValueType entryType) {
  const Integer elseLabel = NewLabel(ExprSelElseLabel);
  const Integer endLabel = NewLabel(ExprSelEndLabel);
  AddOperation1(result.ValType == vtFloat ? poCmpFltImm : poCmpIntImm, result, 0);
  AddJump(OpJumpEqual, elseLabel);
  result.ValType = entryType;
  auto branch = [&](TLexemes ends) {
    FParser->NextLexeme();
    TLocalVariable value = AllocTempVar(entryType);
    CompileExprLevel(ends, -1, 0, value);
    if (entryType != vtVoid)
      CastVar(value, entryType, false);
    else
      result.ValType = value.ValType;
    MoveVar(value, result);
    FreeTempVar(value);
  };
  branch({lkColon});
  AddJump(OpJump, endLabel);
  PlaceLabel(elseLabel);
  branch(endLexemes);
  PlaceLabel(endLabel);
}

// ---- operations

void TCompiler::CompileUnaryOps(TLocalVariable& operand, const std::vector<TOperation>& list) {
  if (list.empty()) return;
  if (operand.ValType != vtFloat && operand.ValType != vtInt)
    CastVar(operand, FOptions & CompileCastObjOnEval ? vtFloat : vtInt, true);
  const bool isInt = operand.ValType == vtInt;
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    switch (*it) {
      case opAdd: break;
      case opSub: AddOperation1(isInt ? poMulIntImm : poMulFltImm, operand, -1); break;
      case opLogNot: AddOperation1(isInt ? poLogNotInt : poLogNotFlt, operand, 0); break;
      case opNot: AddOperation1(isInt ? poNotInt : poNotFlt, operand, 0); break;
      default: RaiseFmtError("Неверная одноместная операция \"%s\"", {FOperators[*it].Name()});
    }
  }
}

void TCompiler::CompileBinaryOp(TLocalVariable& left, TLocalVariable& right, TOperation op) {
  // Two integers or two floats under an arithmetic or logical operation,
  // the commonest pair: nothing to convert and one row, as the general way
  // gives it, without that way's frame.
  if (left.ValType == right.ValType && (left.ValType == vtInt || left.ValType == vtFloat) && op < OperationCount)
    if (const Integer row = (left.ValType == vtFloat ? ExprArithRows.Flt : ExprArithRows.Int)[op])
      return (void)AddOperation2(row, left, right);
  CompileOtherBinaryOp(left, right, op);
}

void TCompiler::CompileOtherBinaryOp(TLocalVariable& left, TLocalVariable& right, TOperation op) {
  if (op == opIn) return CompileIn(left, right);
  if (op == opDiv) {
    CastVar(left, vtFloat, true);
    CastVar(right, vtFloat, true);
    AddOperation2(poDivFlt, left, right);
    return;
  }
  if (left.ValType == vtFloat && right.ValType == vtInt)
    CastVar(right, vtFloat, true);
  else if (right.ValType == vtObj && left.ValType != vtObj)
    CastVar(right, left.ValType, true);
  else if (left.ValType != right.ValType)
    CastVar(left, right.ValType, true);
  // Operands of one type stay as they are: an object keeps its object type,
  // so that it converts by its own conversions like the right one does.
  auto bad = [&]() { RaiseFmtError("Неверная двуместная операция \"%s\"", {FOperators[op].Name()}); };
  auto compare = [&](Integer cmp) {
    AddOperation2(cmp, left, right);
    AddOperation1(left.ValType == vtInt ? poCondInt : poCondFlt, left, CompareCodeOf(op));
    if (left.ValType != vtInt) left.ValType = vtFloat;
    left.ObjType = 0;
  };
  if (left.ValType == vtObj && (FOptions & CompileCastObjOnEval)) {
    if (op == opEqual || op == opDiffer) {
      CastVar(left, vtChars, false);
      CastVar(right, vtChars, false);
      return compare(poCmpStr);
    }
    if (ExprIsComparison(op)) {
      CastVar(left, vtFloat, false);
      CastVar(right, vtFloat, false);
      return compare(poCmpFlt);
    }
    if (op == opAdd || op == opSub || op == opMul) {
      CastVar(left, vtFloat, true);
      CastVar(right, vtFloat, true);
    }
  }
  switch (left.ValType) {
    case vtFloat:
    case vtInt: {
      const TExprRow& r = left.ValType == vtFloat ? ExprFloatRows : ExprIntRows;
      if (const Integer row = ExprArithOf(r, op)) {
        AddOperation2(row, left, right);
        break;
      }
      if (!ExprIsComparison(op)) bad();
      compare(r.Cmp);
      break;
    }
    case vtChars:
      if (op == opAdd)
        AddOperation2(poAddStr, left, right);
      else if (ExprIsComparison(op))
        compare(poCmpStr);
      else
        bad();
      break;
    case vtObj:
      if (!ExprIsComparison(op)) bad();
      compare(poCmpObj);
      break;
    default: bad();
  }
}

void TCompiler::CompileIn(TLocalVariable& left, TLocalVariable& right) {
  if (!right.Values) RaiseFmtError("Неверная двуместная операция \"%s\"", {FOperators[opIn].Name()});
  const Integer found = NewLabel();
  const Integer done = NewLabel();
  TParamList& items = *right.Values;
  for (Integer i = 0; i < items.Count(); ++i) {
    TLocalVariable item = items.GetParam(i);
    if (item.SimpleVar && item.ValType != left.ValType && !(FOptions & CompileOppositeIn)) {
      // A variable given as an element is converted on a copy: in place it
      // would change the variable itself (and a global cell reads texts
      // only as 32-bit numbers).
      TLocalVariable copy = AllocTempVar(item.ValType);
      MoveVar(item, copy);
      item = copy;
      items.SetParam(i, item);
    }
    if (FOptions & CompileOppositeIn)
      CastVar(left, item.ValType, true);
    else
      CastVar(item, left.ValType, true);
    Integer cmp = 0;
    switch (item.ValType) {
      case vtFloat: cmp = poCmpFlt; break;
      case vtChars: cmp = poCmpStr; break;
      case vtInt: cmp = poCmpInt; break;
      case vtObj: cmp = poCmpObj; break;
      default: RaiseError("Неверный тип");
    }
    AddOperation2(cmp, item, left);
    AddJump(OpJumpEqual, found);
  }
  AddOperation1(poSetIntImm, left, 0);
  AddJump(OpJump, done);
  PlaceLabel(found);
  AddOperation1(poSetIntImm, left, 1);
  PlaceLabel(done);
  left.ValType = vtInt;
  left.ObjType = 0;
  FreeArgumentTemps(items);
  right.Values = nullptr;
}

// ---- parameters

void TCompiler::CompileParameters(TLexemeKind endLexeme, TParamList& params) {
  BeginBlock(bkParameters);
  TParser& p = *FParser;
  if (p.NextLex().Kind == endLexeme) {
    p.NextLexeme();
    return;
  }
  while (p.CurrLex().Kind != lkEmpty && p.CurrLex().Kind != endLexeme) {
    p.NextLexeme();
    const Integer index = params.Count();
    const TValueType expected = params.GetValType(index);
    TLocalVariable param;
    const TLexeme& next = p.NextLex();
    if (p.CurrLex().Kind == lkSymbol && (next.Kind == lkParamBreak || next.Kind == endLexeme) &&
        PlainVariable(p.CurrLex().Value, param) && (expected == vtVoid || param.ValType == expected)) {
      p.NextLexeme();
    } else {
      param = AllocTempVar(expected);
      CompileExpression({lkParamBreak, endLexeme}, param);
    }
    CastVar(param, params.GetValType(index), true);
    params.SetParam(index, param);
  }
}

void TCompiler::CallParams(const TParamList& params, bool push, bool once, const TCallee& callee) {
  if (push) {
    for (Integer i = params.Count() - 1; i >= 0; --i)
      if (!once || !FusePushParam(params.GetParam(i))) PushVar(params.GetParam(i));
    return;
  }
  // After the call: plain variables take back what the callee left in their
  // slots, other slots are dropped, temporaries are given back.
  const bool keeps = callee.KeepsArgs && Optimizing();
  for (Integer i = 0; i < params.Count(); ++i) {
    const TLocalVariable& param = params.GetParam(i);
    if (param.SimpleVar && !keeps) {
      const size_t before = FCodeMap.size();
      PopVar(param);
      if (callee.Label >= 0 && Optimizing() && FCodeMap.size() > before) {
        FCodeMap.back().SetWriteBack(callee.Label, i, callee.Link);
      }
    } else {
      AddInstruction(OpDoneLocalVars, 1, 0);
    }
  }
  FreeArgumentTemps(params);
}

void TCompiler::FreeArgumentTemps(const TParamList& params) {
  // The items are read in place: giving a temporary's place back needs no
  // copy of the item.
  for (Integer i = params.Count() - 1; i >= 0; --i) {
    const TLocalVariable& param = params.GetParam(i);
    if (!param.SimpleVar) FreeTempPlace(param);
  }
}

// ---- names

// ident may be the current lexeme's own text, which a step overwrites:
// it is read only before the first step.
void TCompiler::CompileIdent(const AnsiString& ident, TLocalVariable& locVar) {
  if (ident.size() > 1 && ident[0] == '@') return CompileAddress(ident, locVar);
  // Most names are too short or too long to be a built-in compiled in place.
  if (MayNameInlineBuiltin(ident) && CompileStackOperand(ident, locVar)) return;
  CompileIdentifier(locVar, rdResulting);
}

void TCompiler::CompileIdentifier(TLocalVariable& locVar, TResultDirection direction) {
  // The plain variable is tried first, at the name's level of nesting as
  // the chain would try it; a name past the limit, or no name, is left to
  // the chain, which reports it (the limit checked here also spares this
  // path the level's own check).
  if (FNestingDepth < MaxNestingDepth && FParser && FParser->CurrLex().Kind == lkSymbol) {
    const TNestingLevel level(*this);
    if (CompilePlainVariable(locVar, direction)) return;
  }
  CompileChain(locVar, direction);
}

void TCompiler::CompileChain(TLocalVariable& locVar, TResultDirection direction) {
  const TNestingLevel level(*this);
  CheckLexeme(lkSymbol);
  TParser& p = *FParser;
  TChainElement chain;
  TakeSpareParams(chain.Params);
  // Binding reads no lexeme, so the current one holds the name until the
  // chain's parameters are read.
  const AnsiString& name = p.CurrLex().Value;
  TLinkInfo& link = chain.Link;
  TIdentDefine& define = chain.Define;
  TLocalVariable& element = chain.Operand;
  TValueType& valType = chain.ValType;
  TParamList& params = chain.Params;
  auto addParam = [&params](TValueType t) { params.AddType(t); };
  // "%" is looked at here first: nearly every chain names something else.
  if (IsWithObjectName(name) && BindWithObject(name, chain)) {
  } else if (const TPlainName plain =
                 FProcID != 0 && SurelyNoPlainName(name) ? TPlainName::None
                                                         : BindPlainName(name, element, link, addParam, valType);
             plain == TPlainName::LocalProc) {
    define = idLocalProc;
  } else if (plain == TPlainName::Variable) {
    define = element.Locale == lcData ? idGlobalVar : idLocalVar;
    valType = element.ValType;
    link.ObjType = element.ObjType;
  } else if (BindProgramProc(0, name, link, addParam, valType)) {
    define = idGlobalProc;
  } else if (const TBuiltinProc* proc = FindBuiltinProc(name); proc && !proc->Inline) {
    define = idCustomVar;
    link.Index = proc->Number;
    link.ObjType = proc->ResultType == tcOleObject ? tcOleObject : 0;
    link.ReadOnly = true;
    chain.GlobalProc = true;
    for (const char* c = proc->Params; *c; ++c) params.AddType(ExprParamType(*c));
    valType = proc->Result;
  } else if ((define = BindMember(name, link, 0, addParam, valType)) != idError) {
    // Names bound by their text at run time (code mapping) keep the late
    // binding of automation objects.
    chain.GlobalProc = link.ObjType != tcOleObject || !FCodeMapping;
  } else {
    const Integer code = TypeNameCode(name);
    if (code < 0) RaiseFmtError("Неизвестный идентификатор \"%s\"", {name});
    define = idTypeCasting;
    link.Index = -1;
    link.ObjType = code;
    valType = CastTypeToValueTypeEx(code);
    params.AddType(vtVoid);
  }
  chain.ResultType = link.ObjType;
  if (link.ObjType >= tcInteger && link.ObjType <= tcObject) link.ObjType = 0;
  FPropType = 0;
  FPropIndex = link.Index;
  FPropIdent = define;
  do {
    if (p.NextLex().Kind == lkLBracket) {
      p.NextLexeme();
      CompileParameters(lkRBracket, params);
    }
  } while (CompileChainStep(chain, direction));
  if (direction == rdAssignment)
    FAssignResType = locVar.ObjType != 0 ? locVar.ObjType : ValueTypeToCastType(locVar.ValType);
  else
    locVar.ObjType = link.ObjType;
  if (p.NextLex().Kind == lkLArray) {
    p.NextLexeme();
    p.NextLexeme();
    TLocalVariable index = MakeLocVar(lcReg, direction == rdAssignment ? rnDI : rnSI, vtInt);
    CompileExpression({lkRArray}, index);
    CastVar(index, vtInt, true);
    element.IsArray = true;
  }
  CompileChainEnd(chain, locVar, direction);
  if (chain.HasTemp) FreeTempVar(chain.Temp);
  GiveBackParams(chain.Params);
}

// Most chains in a body start with the name of a procedure of the program:
// the look-ups of a variable (in every enclosing scope), a nested procedure
// and a global would each miss in turn before the procedures' table finds
// it. The shapes answer all three at once. A name the columns may not keep
// whole (too long, or holding a zero byte) is left to the look-ups; the
// zero byte is sought by a plain loop, as a name is a few letters long and
// a call to search it would cost more than the loop.
bool TCompiler::SurelyNoPlainName(const AnsiString& name) const {
  return FLocalVarIndex->SurelyNoWord(name, FLocalVars->ChangeCount()) &&
         FLocalProcIndex->SurelyNoWord(name, FLocalProcs->ChangeCount()) &&
         FGlobalVarIndex->SurelyNoWord(name, FGlobalVars->ChangeCount()) &&
         std::none_of(name.begin(), name.end(), [](char c) { return c == '\0'; });
}

void* TCompiler::NestedProcNamed(const AnsiString& name, Integer& steps) {
  if (FLocalProcIndex->SurelyNoName(name, FLocalProcs->ChangeCount())) return nullptr;
  return FindLocalProc(name, steps);
}

TParamList* TCompiler::NewSetList() { return &FSetLists.emplace_back(); }

void TCompiler::TakeSpareParams(TParamList& params) {
  if (FSpareParams.empty()) return;
  params = std::move(FSpareParams.back());
  FSpareParams.pop_back();
}

void TCompiler::GiveBackParams(TParamList& params) {
  params.Reset();
  FSpareParams.push_back(std::move(params));
}

// The commonest name: a variable with nothing after it (no parameters,
// member or index), read for its value or assigned. It is bound, read or
// stored as the chain in CompileIdentifier binds, reads or stores it,
// leaving the same marks, without building the chain. Any other name is
// left to the chain (false).
bool TCompiler::CompilePlainVariable(TLocalVariable& locVar, TResultDirection direction) {
  TParser& p = *FParser;
  const AnsiString& name = p.CurrLex().Value;
  const TLexemeKind next = p.NextLex().Kind;
  // "%" is the with-object, bound before any variable.
  if (NameGoesOn(next) || IsWithObjectName(name)) return false;
  TLocalVariable var;
  TLinkInfo link;
  TValueType valType = vtVoid;
  if (BindPlainName(name, var, link, [](TValueType) {}, valType) != TPlainName::Variable) return false;
  if (direction == rdAssignment) {
    StoreToVariable(var, locVar);
    return true;
  }
  NoteVariableBound(var);
  // A variable's object type is 0 for the plain types already (VarOfUse).
  locVar.ObjType = var.ObjType;
  locVar.ValType = var.ValType;
  MoveVar(var, locVar);
  return true;
}

// The marks a name bound to a variable leaves for the editor: the kind, no
// member index (a variable's link has none) and no object type.
void TCompiler::NoteVariableBound(const TLocalVariable& var) {
  FPropType = 0;
  FPropIndex = TLinkInfo().Index;
  FPropIdent = var.Locale == lcData ? idGlobalVar : idLocalVar;
}

// What the chain's end does to store value into a variable the target's
// name was bound to: the value's type kept for the editor, the value
// converted to the variable's type and moved into it.
void TCompiler::StoreToVariable(const TLocalVariable& var, TLocalVariable& value) {
  NoteVariableBound(var);
  FAssignResType = value.ObjType != 0 ? value.ObjType : ValueTypeToCastType(value.ValType);
  CastVar(value, var.ValType, false);
  TLocalVariable stored = value;
  stored.ValType = var.ValType;
  MoveVar(stored, var);
}

// Round of one number read for its value is the machine's own conversion of
// a float to an integer (the same rounding, the same range error): an
// instruction in place of an external call with its frame.
bool TCompiler::IsInlineRound(const TChainElement& chain, TResultDirection direction) const {
  return chain.Define == idCustomVar && chain.GlobalProc && chain.CallType() == 0 && chain.Link.Index == RoundProc &&
         chain.Params.Count() == 1 && direction == rdResulting && !chain.Operand.IsArray;
}

void TCompiler::CompileRound(const TParamList& params, TLocalVariable& locVar) {
  // The argument is a float already, as the call would have taken it. A
  // temporary is converted where it is; a variable stays as it is.
  TLocalVariable param = params.GetParam(0);
  TLocalVariable converted = param;
  if (param.SimpleVar) {
    converted = AllocTempVar(vtFloat);
    MoveVar(param, converted);
  }
  CastVar(converted, vtInt, true);
  MoveVar(converted, locVar);
  FreeTempVar(converted);
}

// The last element of a chain: a store, a read or a call.
void TCompiler::CompileChainEnd(TChainElement& chain, TLocalVariable& locVar, TResultDirection direction) {
  const TLinkInfo& link = chain.Link;
  const TIdentDefine define = chain.Define;
  TLocalVariable& element = chain.Operand;
  const TValueType valType = chain.ValType;
  TParamList& params = chain.Params;
  const Integer callWord = chain.CallType() | (params.Count() << 16);
  // A member of an automation object held in the chain's temporary lets
  // that object go after the call.
  auto releaseTemp = [&] {
    if (chain.HasTemp && chain.HasObject && chain.OwnerType == tcOleObject)
      AddInstruction(OpObjRelease, 0, 0);
  };
  const bool isVariable = define == idLocalVar || define == idGlobalVar;
  if (isVariable && params.Count() > 0) RaiseError("Переменная не должна иметь параметров");
  if (direction == rdAssignment) {
    if (link.ReadOnly || (!isVariable && define != idCustomVar))
      RaiseError("Невозможно присвоить значение левой части выражения");
    CastVar(locVar, valType, false);
    if (isVariable) {
      TLocalVariable value = locVar;
      value.ValType = valType;
      return MoveVar(value, element);
    }
    if (element.IsArray) {
      // One character of a property: the whole text is read first.
      CallParams(params, true);
      SelectChainObject(chain);
      AddInstruction(OpGetResult, link.Index, callWord);
      if (params.Count() > 0) AddInstruction(OpDoneLocalVars, params.Count(), 0);
    }
    TLocalVariable res = MakeLocVar(lcReg, rnRes, valType, element.IsArray);
    TLocalVariable value = locVar;
    value.ValType = valType;
    MoveVar(value, res);
    CallParams(params, true);
    SelectChainObject(chain);
    AddInstruction(OpSetResult, link.Index, callWord);
    releaseTemp();
    return CallParams(params, false);
  }
  locVar.ValType = valType;
  if (isVariable) return MoveVar(element, locVar);
  if (IsInlineRound(chain, direction)) return CompileRound(params, locVar);
  if (define == idCustomVar) {
    CallParams(params, true);
    SelectChainObject(chain);
    AddInstruction(OpGetResult, link.Index, callWord);
    releaseTemp();
    if (direction == rdResulting) MoveVar(MakeLocVar(lcReg, rnRes, valType, element.IsArray), locVar);
    TCallee callee;
    callee.KeepsArgs = chain.GlobalProc && chain.CallType() == 0 && MachineProcKeepsVariables(link.Index);
    return CallParams(params, false, false, callee);
  }
  if (define == idGlobalProc || define == idLocalProc || define == idCustomProc) {
    // Formals the call does not give get cleared slots below the given ones.
    const Integer missing = std::max<Integer>(0, params.TypeCount() - params.Count());
    if (missing > 0) AddInstruction(OpInitLocalVars, missing, 1);
    CallParams(params, true, true);
    SelectChainObject(chain);
    // CodeID: the static link choice of a nested procedure, the code of a
    // host procedure's program; 0 for the program's own procedures.
    AddCall(link.Index, params.Count(), link.CodeID, define);
    if (direction == rdResulting && chain.ResultType != 65535) MoveVar(MakeLocVar(lcReg, rnRes, valType), locVar);
    // A procedure of the program called in its own frame or a nested one
    // can be known (a nested one also by what it writes in its outer
    // frames); a host's procedure cannot.
    TCallee callee;
    if ((define == idGlobalProc && link.CodeID == 0) || define == idLocalProc) callee.Label = link.Index;
    if (define == idLocalProc) callee.Link = link.CodeID;
    CallParams(params, false, false, callee);
    if (missing > 0) AddInstruction(OpDoneLocalVars, missing, 0);
    return;
  }
  if (define != idTypeCasting) InternalError(10);
  if (params.Count() != 1) RaiseError("Неверное число параметров");
  TLocalVariable param = params.GetParam(0);
  TLocalVariable converted = AllocTempVar(param.ValType);
  // The object's own conversions, as in any other expression.
  converted.ObjType = param.ObjType;
  MoveVar(param, converted);
  CastVar(converted, valType, true);
  MoveVar(converted, locVar);
  FreeTempVar(converted);
  if (!param.SimpleVar) FreeTempVar(param);
}

}  // namespace qrv::abl
