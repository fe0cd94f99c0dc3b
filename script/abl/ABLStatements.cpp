// Statements: blocks, assignments and procedure calls, if, while, for,
// break and Halt. Control flow is jumps to labels of the code map.
#include "ABLCompiler.h"

#include "DataList.h"

#include <optional>

namespace qrv::abl {

namespace {

// Operands of ExceptionAction.
constexpr Integer StmHandlerStart = 1;
constexpr Integer StmBlockEnd = 2;
constexpr Integer StmRaiseAgain = 3;
// The machine procedure that keeps the text of the last error.
constexpr Integer StmLastErrorProc = 24;

// The names of the labels statements make, made once: nearly every branch
// and loop makes two labels, and a name made from its letters at each was
// a string built and dropped per label.
const AnsiString StmExitLabel = "Exit";
const AnsiString StmReturnLabel = "Return";
const AnsiString StmCaseEndLabel = "CaseEnd";
const AnsiString StmCaseNextLabel = "CaseNext";
const AnsiString StmCaseBlockLabel = "CaseBlock";
const AnsiString StmIfElseLabel = "IfElse";
const AnsiString StmIfEndLabel = "IfEnd";
const AnsiString StmForStartLabel = "ForStart";
const AnsiString StmForEndLabel = "ForEnd";

// While it lives, the rows appended carry one line: that of the statement
// being compiled, not that of the lexeme the parser has reached in it.
class TStmLineFix {
 public:
  TStmLineFix(TParser& parser, Integer line) : FParser(parser) { FParser.FixLineNumber(line); }
  ~TStmLineFix() { FParser.UnfixLineNum(); }
  TStmLineFix(const TStmLineFix&) = delete;
  TStmLineFix& operator=(const TStmLineFix&) = delete;

 private:
  TParser& FParser;
};

TLexemes StmWith(TLexemes set, std::initializer_list<TLexemeKind> more) {
  for (TLexemeKind k : more) set.Bits |= std::uint64_t{1} << k;
  return set;
}

}  // namespace

void TCompiler::ExpectEnd(TLexemes endLexemes) {
  const TLexemes allowed = StmWith(endLexemes, {lkTermination});
  if (!allowed.Has(FParser->CurrLex().Kind))
    RaiseFmtError("Отсутствует идентификатор(ы): %s", {LexemeKindsText(allowed)});
}

void TCompiler::CompileBlock(TLexemes endLexemes, bool gotoNext) {
  const TNestingLevel level(*this);
  BeginBlock(bkBlock);
  TParser& p = *FParser;
  // A block right after "try" is protected: its finally or except part is
  // the handler the machine jumps to.
  const bool isTry = p.PrevLex().Kind == lkTry;
  enum { tpNone, tpFinally, tpExcept } part = tpNone;
  const bool savedCantBreak = FCantUseBreak;
  Integer handler = 0, blockEnd = 0, safePoint = -1;
  if (isTry) {
    ++FTryBlocks;
    handler = NewLabel();
    blockEnd = NewLabel();
    p.FixLineNumber(p.PrevLex().LineNum);
    safePoint = AddCode(crInstruction, OpSafeExceptPoint, handler, 0, okLabel, okImmediate);
    p.UnfixLineNum();
    if (FBreakLabel != -1) FCantUseBreak = true;
    FTryBlockStack.push_back({TTryBlock::tpTry, handler, 0});
  }
  const size_t block = isTry ? FTryBlockStack.size() - 1 : 0;  // this block's entry, when it is protected
  while (p.CurrLex().Kind != lkEmpty && !endLexemes.Has(p.CurrLex().Kind)) {
    // The statement's first lexeme, read before a step moves the window:
    // what it is and the line it stands on (its text only where no step
    // has been made).
    const TLexemeKind kind = p.CurrLex().Kind;
    const Integer line = p.CurrLex().LineNum;
    switch (kind) {
      case lkFinally:
      case lkExcept:
        if (!isTry) RaiseFmtError("Отсутствует идентификатор(ы): %s", {LexemeKindsText({lkTry})});
        if (part != tpNone) RaiseFmtError("Отсутствует идентификатор(ы): %s", {LexemeKindsText(endLexemes)});
        if (kind == lkExcept) {
          AddInstruction(OpExceptionAction, StmBlockEnd, 0);
          AddJump(OpJump, blockEnd);
          EmitHaltEntry(block, false, handler);
        }
        PlaceLabel(handler, 4);
        if (kind == lkExcept) {
          AddInstruction(OpExceptionAction, StmHandlerStart, 0);
          // An error that stopped a Halt's way out ends it here: the
          // procedure goes on after this block.
          if (FHaltMark) AddOperation1(poSetIntImm, HaltMarkVar(), 0);
        }
        // In an except part the machine has already taken the block off.
        FTryBlockStack[block].Part = kind == lkExcept ? TTryBlock::tpExcept : TTryBlock::tpFinally;
        part = kind == lkExcept ? tpExcept : tpFinally;
        p.NextLexeme();
        break;
      case lkTry:
      case lkCase:
        p.NextLexeme();
        if (kind == lkCase) {
          CompileCase(endLexemes);
        } else {
          CompileBlock({lkRBlock}, true);
          CheckLexeme(lkRBlock);
          p.NextLexeme();
          ExpectEnd(endLexemes);
        }
        break;
      case lkRaise: {
        const TStmLineFix fix(p, line);
        CompileRaise(endLexemes);
        break;
      }
      case lkSymbol: {
        const TStmLineFix fix(p, line);
        CompileAssignment(endLexemes);
        break;
      }
      case lkTermination:
        if (gotoNext) p.NextLexeme();
        break;
      case lkLBlock:
        p.NextLexeme();
        CompileBlock({lkRBlock}, true);
        CheckLexeme(lkRBlock);
        p.NextLexeme();
        ExpectEnd(endLexemes);
        break;
      case lkIF:
        p.NextLexeme();
        CompileIfElse(endLexemes);
        break;
      case lkWhile:
        p.NextLexeme();
        CompileWhile(endLexemes);
        break;
      case lkFor:
        p.NextLexeme();
        CompileFor(endLexemes);
        break;
      case lkWith:
        p.NextLexeme();
        CompileWith(endLexemes);
        break;
      case lkBreak: {
        const TStmLineFix fix(p, line);
        if (FBreakLabel == -1) RaiseError("Цикл отсутствует");
        if (FCantUseBreak) RaiseError("Нельзя прерывать цикл в при обработке исключительных ситуаций");
        p.NextLexeme();
        ReleaseWithObjectsOnBreak();
        // Temporaries reserved at the body's entry stay where they are.
        for (const TLocalVariable& v : FBreakVars)
          if (v.Locale == lcStack && !FFlatFrame) AddInstruction(OpDoneLocalVars, 1, 0);
        AddJump(OpJump, FBreakLabel);
        break;
      }
      case lkHalt: {
        const TStmLineFix fix(p, line);
        p.NextLexeme();
        if (FProcID == 0)
          AddInstruction(OpHalt, 0, 0);
        else
          EmitHaltUnwind(FTryBlockStack.size());
        break;
      }
      case lkExit: {
        if (FTryBlocks > 0) RaiseError("Возврат из функции не возможен при обработке исключительных ситуаций");
        const TStmLineFix fix(p, line);
        p.NextLexeme();
        CompileExit();
        break;
      }
      default: RaiseFmtError("Неверный идентификатор \"%s\"", {p.CurrLex().Value});
    }
  }
  if (isTry) {
    --FTryBlocks;
    if (part == tpExcept) {
      FCodeMap[static_cast<size_t>(safePoint)].Val2 = 1;
      PlaceLabel(blockEnd, 4);
    } else if (part == tpFinally) {
      AddInstruction(OpExceptionAction, StmBlockEnd, ExceptEndsFinally);
      EmitHaltResume(block);
    } else {
      RaiseFmtError("Отсутствует идентификатор(ы): %s", {LexemeKindsText({lkFinally, lkExcept})});
    }
    FTryBlockStack.pop_back();
    FCantUseBreak = savedCantBreak;
  }
  EndBlock(bkBlock);
}

// Halt in a procedure leaves the protected blocks it stands in, so that no
// handler is left pointing into the frame the procedure gives up; a block
// left from its try part runs its finally part first, as an error would.
// The halt mark says which finally part a Halt ran (the block's place in
// the stack plus one), so that the code behind that part, and only that
// part, goes on with the way out.
void TCompiler::EmitHaltUnwind(size_t from) {
  for (size_t i = from; i-- > 0;) {
    TTryBlock& b = FTryBlockStack[i];
    if (b.Part == TTryBlock::tpTry) {
      // Whether the block is a finally or an except block shows only
      // later: its entry for a Halt is placed then.
      if (!FHaltMark) InternalError(InternalNoHaltMark);
      if (!b.HaltEntry) b.HaltEntry = NewLabel();
      AddJump(OpJump, b.HaltEntry);
      return;
    }
    if (b.Part == TTryBlock::tpFinally) AddInstruction(OpExceptionAction, StmBlockEnd, 0);
  }
  if (!FExitLabel) FExitLabel = NewLabel(StmExitLabel);
  AddJump(OpJump, FExitLabel);
}

void TCompiler::EmitHaltEntry(size_t block, bool finallyPart, Integer handler) {
  const Integer entry = FTryBlockStack[block].HaltEntry;
  if (!entry) return;
  PlaceLabel(entry);
  if (finallyPart) {
    AddOperation1(poSetIntImm, HaltMarkVar(), static_cast<Integer>(block) + 1);
    AddJump(OpJump, handler);
  } else {
    AddInstruction(OpExceptionAction, StmBlockEnd, 0);
    EmitHaltUnwind(block);
  }
}

void TCompiler::EmitHaltResume(size_t block) {
  const TTryBlock& b = FTryBlockStack[block];
  if (!b.HaltEntry) return;
  const Integer normal = NewLabel();
  AddOperation1(poCmpIntImm, HaltMarkVar(), static_cast<Integer>(block) + 1);
  AddJump(OpJumpDiffer, normal);
  EmitHaltUnwind(block);
  EmitHaltEntry(block, true, b.Handler);
  PlaceLabel(normal);
}

TLocalVariable TCompiler::HaltMarkVar() const { return MakeLocVar(lcStack, EncodeStackOffset(FHaltMark), vtInt); }

bool TCompiler::BodyHaltsInTry() {
  TParser& p = *FParser;
  // Most programs hold no Halt at all, and the scan below reads every body
  // a second time. Without the word ahead its only other answer, a lexical
  // error, is one the compile meets as well (no directive ahead can hide
  // it from either), and the compile fails on it.
  if (!p.MayStillRead(lkHalt)) return false;
  // Only a look ahead: directives are not run twice, and a lexical error
  // is left for the compile itself to report where it belongs. Either
  // leaves the answer open, and the mark is kept then.
  struct TScanStop {};
  struct TScanScope {
    TParser& P;
    TParserState Start;
    TGetAnsiStrProc DefineStr;
    TParseErrorProc ParseError;
    ~TScanScope() {
      P.RestoreState(std::move(Start));
      P.OnDefineStr = std::move(DefineStr);
      P.OnParseError = std::move(ParseError);
    }
  } scope{p, p.SaveState(), std::move(p.OnDefineStr), std::move(p.OnParseError)};
  p.OnDefineStr = nullptr;
  p.OnParseError = [](const AnsiString&, const TLexeme&) { throw TScanStop(); };
  bool sawTry = false, sawHalt = false;
  try {
    Integer depth = 0;
    do {
      const TLexemeKind kind = p.CurrLex().Kind;
      if (kind == lkLBlock || kind == lkTry || kind == lkCase) ++depth;
      if (kind == lkRBlock) --depth;
      sawTry |= kind == lkTry;
      sawHalt |= kind == lkHalt;
      p.NextLexeme();
    } while (depth > 0 && !(sawTry && sawHalt) && p.CurrLex().Kind != lkEmpty);
  } catch (const TScanStop&) {
    return true;
  }
  return sawTry && sawHalt;
}

void TCompiler::CompileRaise(TLexemes endLexemes) {
  TParser& p = *FParser;
  const TLexemes stops = StmWith(endLexemes, {lkTermination});
  if (stops.Has(p.NextLex().Kind)) {
    p.NextLexeme();
    AddInstruction(OpExceptionAction, StmRaiseAgain, 0);
    return;
  }
  TLocalVariable text = AllocTempVar(vtChars);
  p.NextLexeme();
  CompileExpression(stops, text);
  CastVar(text, vtChars, true);
  MoveVar(text, MakeLocVar(lcReg, rnRes, vtChars));
  FreeTempVar(text);
  AddInstruction(OpSetResult, StmLastErrorProc, 0);
  AddInstruction(OpExceptionAction, StmRaiseAgain, 0);
}

void TCompiler::CompileCase(TLexemes endLexemes) {
  BeginBlock(bkCase);
  TParser& p = *FParser;
  TLocalVariable selector = AllocTempVar(vtVoid);
  TLocalVariable value = AllocTempVar(vtVoid);
  const bool inLoop = FBreakLabel != -1;
  if (inLoop) {
    FBreakVars.push_back(selector);
    FBreakVars.push_back(value);
  }
  const Integer end = NewLabel(StmCaseEndLabel);
  std::vector<size_t> ends;  // the rows that take the line of the statement after
  CompileExpression({lkOf}, selector);
  p.NextLexeme();
  while (p.CurrLex().Kind != lkEmpty && p.CurrLex().Kind != lkRBlock && p.CurrLex().Kind != lkElse) {
    const Integer next = NewLabel(StmCaseNextLabel);
    const Integer block = NewLabel(StmCaseBlockLabel);
    for (;;) {
      value.ValType = vtVoid;
      CompileExpression({lkParamBreak, lkColon}, value);
      CastVar(value, selector.ValType, true);
      Integer cmp = 0;
      switch (value.ValType) {
        case vtFloat: cmp = poCmpFlt; break;
        case vtChars: cmp = poCmpStr; break;
        case vtInt: cmp = poCmpInt; break;
        case vtObj: cmp = poCmpObj; break;
        default:
          if (!FCodeMapping) RaiseError("Неверный тип");
      }
      if (cmp) AddOperation2(cmp, value, selector);
      if (p.CurrLex().Kind != lkParamBreak) break;
      AddJump(OpJumpEqual, block);
      p.NextLexeme();
    }
    AddJump(OpJumpDiffer, next);
    CheckLexeme(lkColon);
    p.NextLexeme();
    PlaceLabel(block);
    CompileBlock({lkTermination, lkRBlock, lkElse}, true);
    // The jump out (and what a case ending the branch left waiting) takes
    // the line of the statement after this case.
    std::vector<size_t> waiting = std::move(FLineFromNext);
    FLineFromNext.clear();
    const Integer jump = AddJump(OpJump, end);
    if (jump >= 0) waiting.push_back(static_cast<size_t>(jump));
    ends.insert(ends.end(), waiting.begin(), waiting.end());
    PlaceLabel(next);
    // The lexeme that ended the branch is always stepped over, so a branch
    // before "end" or "else" must end with ";" too.
    p.NextLexeme();
  }
  if (p.CurrLex().Kind == lkElse) {
    p.NextLexeme();
    CompileBlock({lkRBlock}, true);
  }
  PlaceLabel(end);
  ends.insert(ends.end(), FLineFromNext.begin(), FLineFromNext.end());
  FLineFromNext.clear();
  const size_t released = FCodeMap.size();
  FreeTempVar(value);
  FreeTempVar(selector);
  for (size_t i = released; i < FCodeMap.size(); ++i) ends.push_back(i);
  FLineFromNext = std::move(ends);
  if (inLoop) FBreakVars.resize(FBreakVars.size() - 2);
  CheckLexeme(lkRBlock);
  p.NextLexeme();
}

template <class TStore>
void TCompiler::CompileAssignedValue(TLexemes stops, TStore&& store) {
  TLocalVariable value = AllocTempVar(vtVoid);
  const size_t first = FCodeMap.size();
  CompileExpression(stops, value);
  store(value);
  EndAssignment(first, value);
}

void TCompiler::CompileAssignment(TLexemes endLexemes) {
  BeginBlock(bkAssignment);
  TParser& p = *FParser;
  if (p.CurrLex().Kind == lkEmpty || endLexemes.Has(p.CurrLex().Kind)) return;
  if (MayNameInlineBuiltin(p.CurrLex().Value) && CompileStackStatement()) return;
  const TLexemes stops = StmWith(endLexemes, {lkTermination});
  TAssignTarget target;
  if (CompileShortAssignment(stops, target)) return;
  if (!target.AtValue) {
    if (!CompileVariableAssignment(stops)) CompileOtherAssignment(endLexemes, stops);
    return;
  }
  // The short form leaves the parser on the value only for a local of this
  // procedure: the value is computed first, then stored into it.
  CompileAssignedValue(stops, [&](TLocalVariable& value) { StoreToLocal(target, value); });
}

// The target is bound first, as the general form would bind it after the
// value (nothing the value compiles declares a name or changes what one
// stands for), so that the statement needs no scan for its ":=", no saved
// states and no second binding. The store and the fusing that follow are
// the general form's; its rows carry the statement's line either way.
bool TCompiler::CompileVariableAssignment(TLexemes stops) {
  TParser& p = *FParser;
  if (p.NextLex().Kind != lkAssignment || IsWithObjectName(p.CurrLex().Value)) return false;
  TLocalVariable var;
  TLinkInfo link;
  TValueType valType = vtVoid;
  if (BindPlainName(p.CurrLex().Value, var, link, [](TValueType) {}, valType) != TPlainName::Variable) return false;
  p.NextLexeme();
  p.NextLexeme();
  CompileAssignedValue(stops, [&](TLocalVariable& value) { StoreToVariable(var, value); });
  return true;
}

// A statement the short form left where it starts: a call, or an
// assignment to any target but a plain variable, which is compiled from the
// statement's start with the value to store once the value is computed.
// The short form stepped past nothing, so the start is kept only here.
void TCompiler::CompileOtherAssignment(TLexemes endLexemes, TLexemes stops) {
  TParser& p = *FParser;
  TParserState start = p.SaveState();
  while (p.CurrLex().Kind != lkEmpty && !stops.Has(p.CurrLex().Kind) && p.CurrLex().Kind != lkAssignment)
    p.NextLexeme();
  if (p.CurrLex().Kind == lkAssignment) {
    p.NextLexeme();
    // The target is compiled from the statement's start once the value is,
    // and the assignment ended with the parser still on it: a row the end
    // adds (a frame's slot given back) carries the target's line, as before.
    std::optional<TParserState> after;
    CompileAssignedValue(stops, [&](TLocalVariable& value) {
      after.emplace(p.SaveState());
      p.RestoreState(std::move(start));
      CompileIdentifier(value, rdAssignment);
    });
    p.RestoreState(std::move(*after));
    return;
  }
  p.RestoreState(std::move(start));
  TLocalVariable result = MakeLocVar(lcReg, rnRes, vtVoid);
  CompileIdentifier(result, rdNone);
  p.NextLexeme();
  ExpectEnd(endLexemes);
}

// "v := x;" with v a local of this procedure and x a single lexeme: x goes
// straight into v's slot, with no temporary and no separate store. When
// the value is longer, the parser is left on its first lexeme (AtValue),
// where the general form goes on from, and v's row is handed on.
bool TCompiler::CompileShortAssignment(TLexemes stops, TAssignTarget& target) {
  TParser& p = *FParser;
  if (FProcID == 0 || p.NextLex().Kind != lkAssignment) return false;
  const TLocalVarHit& hit = LocalVarHit(p.CurrLex().Value);
  if (!hit.Row || hit.Depth != 0) return false;
  void* const rec = hit.Row;
  p.NextLexeme();
  p.NextLexeme();
  if (!stops.Has(p.NextLex().Kind)) {
    target = {true, rec, hit.Use};
    return false;
  }
  FLocalCols.Used->SetBufInteger(rec, 1);
  const Integer type = FLocalCols.Type->GetBufInteger(rec);
  TLocalVariable slot = MakeLocVar(lcStack, EncodeStackOffset(FLocalCols.Offset->GetBufInteger(rec)),
                                   vtVoid);
  slot.SimpleVar = true;
  CompileExpression(stops, slot);
  FAssignResType = type;
  CastVar(slot, CastTypeToValueTypeEx(type), true);
  if (!stops.Has(p.CurrLex().Kind) && !stops.Has(p.NextLex().Kind))
    RaiseFmtError("Отсутствует идентификатор(ы): %s", {LexemeKindsText(stops)});
  return true;
}

// The rows of an assignment through its value's temporary, from first on,
// fused where they may be; the temporary is given back.
void TCompiler::EndAssignment(size_t first, TLocalVariable& value) {
  FuseAssignment(first, value);
  FuseMoveThrough(first, value);
  FuseFloatPairs(first);
  FreeTempVar(value);
}

// Stores value into the local the short form found, as the target's
// compile stores into a plain local, with the row in hand: a name followed
// by ":=" has no parameters, member or index. The row is marked used here,
// after the value, as that compile marks it. The use is the name cache's
// as the short form read it, taken by value: looking other names up for
// the value may have moved the cache's entries.
void TCompiler::StoreToLocal(TAssignTarget& target, TLocalVariable& value) {
  StoreToVariable(VarOfUse(target.Local, FLocalCols, target.Use, lcStack, 0), value);
}

void TCompiler::CompileExit() {
  TParser& p = *FParser;
  if (FProcID == 0) return (void)AddInstruction(OpHalt, 0, 0);
  if (p.CurrLex().Kind == lkTermination || p.CurrLex().Kind == lkRBlock) {
    if (!FExitLabel) FExitLabel = NewLabel(StmExitLabel);
    return (void)AddJump(OpJump, FExitLabel);
  }
  Integer resultType = 0;
  TDataList* table = FGlobalProcs;
  void* row = ProcRowByBind(table, FProcID);
  if (!row) row = ProcRowByBind(table = FLocalProcs, FProcID);
  if (row) resultType = table->SectorByName("Type")->GetBufInteger(row);
  const TValueType t = CastTypeToValueTypeEx(resultType);
  if (CompileDirectExit(t)) {
    if (!FRtrnLabel) FRtrnLabel = NewLabel(StmReturnLabel);
    return (void)AddJump(OpJump, FRtrnLabel);
  }
  TLocalVariable value = AllocTempVar(vtVoid);
  const size_t first = FCodeMap.size();
  CompileExpression({lkTermination, lkRBlock}, value);
  if (t != vtVoid && value.ValType != t) CastVar(value, t, true);
  TLocalVariable typed = value;
  typed.ValType = t;
  MoveVar(typed, MakeLocVar(lcReg, rnRes, t));
  FuseIntoRegister(first, value);
  FuseMoveThrough(first, value);
  FuseResultOperand(value);
  FuseFloatPairs(first);
  FreeTempVar(value);
  if (!FRtrnLabel) FRtrnLabel = NewLabel(StmReturnLabel);
  AddJump(OpJump, FRtrnLabel);
}

bool TCompiler::PlainCondition(TLexemeKind keyword, TLocalVariable& cond, bool& negated) {
  TParser& p = *FParser;
  const TLexeme& lex = p.CurrLex();
  negated = (lex.Kind == lkSymbol && OperatorOf(lex) == opLogNot) ||
            (lex.Kind == lkOperator && OperatorOf(lex) == opNot);
  if (!negated) {
    if (lex.Kind != lkSymbol || p.NextLex().Kind != keyword || !PlainVariable(lex.Value, cond)) return false;
    p.NextLexeme();
    return true;
  }
  TParserState start = p.SaveState();
  p.NextLexeme();
  if (p.CurrLex().Kind == lkSymbol && p.NextLex().Kind == keyword && PlainVariable(p.CurrLex().Value, cond)) {
    p.NextLexeme();
    return true;
  }
  p.RestoreState(std::move(start));
  negated = false;
  return false;
}

void TCompiler::CompileConditionJump(TLexemeKind keyword, Integer falseLabel) {
  TLocalVariable cond;
  bool temporary = false;
  bool negated = false;
  if (PlainCondition(keyword, cond, negated)) {
  } else if (CompileDirectCondition(keyword, falseLabel)) {
    return;
  } else {
    cond = AllocTempVar(vtInt);
    temporary = true;
    CompileExpression({keyword}, cond);
  }
  switch (cond.ValType) {
    case vtFloat: AddOperation1(poCmpFltImm, cond, 0); break;
    case vtChars: AddOperation1(poTestStr, cond, 0); break;
    case vtObj: AddOperation1(poCmpObjImm, cond, 0); break;
    default:
      if (temporary) CastVar(cond, vtInt, true);
      AddOperation1(poCmpIntImm, cond, 0);
  }
  if (temporary) FreeTempVar(cond);
  // The test leaves Flag 0 for a false value: a negated variable leaves
  // the branch when it is true.
  AddJump(negated ? OpJumpDiffer : OpJumpEqual, falseLabel);
}

void TCompiler::CompileIfElse(TLexemes endLexemes) {
  TParser& p = *FParser;
  // An "else if" chain is compiled in a loop, not by one nested statement
  // per link: a chain of any length costs no nesting. The end labels of
  // the links passed are placed at the chain's end, innermost first, as the
  // nested statements would place them.
  std::vector<Integer> chainEnds;
  for (;;) {
    BeginBlock(bkIfElse);
    const Integer elseLabel = NewLabel(StmIfElseLabel);
    const Integer endLabel = NewLabel(StmIfEndLabel);
    {
      const TStmLineFix fix(p, p.PrevLex().LineNum);
      CompileConditionJump(lkThen, elseLabel);
    }
    CheckLexeme(lkThen);
    p.NextLexeme();
    CompileBlock(StmWith(endLexemes, {lkTermination, lkElse}), false);
    if (p.CurrLex().Kind != lkElse) {
      PlaceLabel(elseLabel);
      break;
    }
    {
      const TStmLineFix fix(p, p.PrevLex().LineNum);
      AddJump(OpJump, endLabel);
    }
    PlaceLabel(elseLabel);
    p.NextLexeme();
    endLexemes = StmWith(endLexemes, {lkTermination});
    if (p.CurrLex().Kind == lkIF) {
      p.NextLexeme();
      chainEnds.push_back(endLabel);
      continue;
    }
    CompileBlock(endLexemes, true);
    PlaceLabel(endLabel);
    break;
  }
  for (auto it = chainEnds.rbegin(); it != chainEnds.rend(); ++it) PlaceLabel(*it);
}

void TCompiler::CompileWhile(TLexemes endLexemes) {
  BeginBlock(bkWhile);
  TParser& p = *FParser;
  const Integer outerBreak = FBreakLabel;
  std::vector<TLocalVariable> outerVars = std::move(FBreakVars);
  FBreakVars.clear();
  const Integer start = NewLabel();
  const Integer end = NewLabel();
  FBreakLabel = end;
  const Integer line = p.PrevLex().LineNum;
  PlaceLabel(start);
  {
    const TStmLineFix fix(p, line);
    CompileConditionJump(lkDo, end);
  }
  CheckLexeme(lkDo);
  p.NextLexeme();
  CompileBlock(StmWith(endLexemes, {lkTermination}), true);
  {
    const TStmLineFix fix(p, line);
    AddJump(OpJump, start);
  }
  PlaceLabel(end);
  FBreakVars = std::move(outerVars);
  FBreakLabel = outerBreak;
}

void TCompiler::CompileFor(TLexemes endLexemes) {
  BeginBlock(bkFor);
  TParser& p = *FParser;
  const Integer outerBreak = FBreakLabel;
  std::vector<TLocalVariable> outerVars = std::move(FBreakVars);
  FBreakVars.clear();
  const Integer start = NewLabel(StmForStartLabel);
  const Integer end = NewLabel(StmForEndLabel);
  FBreakLabel = end;
  const Integer line = p.CurrLex().LineNum;
  std::optional<TStmLineFix> fix(std::in_place, p, line);
  CheckLexeme(lkSymbol);
  TLocalVariable var;
  if (!PlainVariable(p.CurrLex().Value, var)) RaiseFmtError("Неверный идентификатор \"%s\"", {p.CurrLex().Value});
  if (var.ValType != vtFloat && var.ValType != vtInt && var.ValType != vtObj)
    RaiseError("Неверный тип переменной для цикла");
  TLocalVariable limit = AllocTempVar(var.ValType);
  // The release of the limit's own slot at the loop's end carries the for
  // line: a break releases the slot itself and jumps past it, so that the
  // debugger goes from the break straight on to what follows the loop.
  const bool limitSlot = limit.Locale == lcStack && !FFlatFrame;
  if (limitSlot) {
    FBreakVars.push_back(limit);
    FBreakLabel = NewLabel();
  }
  p.NextLexeme();
  CheckLexeme(lkAssignment);
  p.NextLexeme();
  // The start value is converted on a temporary: a conversion in place
  // would change the type of a global variable's cell.
  TLocalVariable first = AllocTempVar(vtVoid);
  CompileExpression({lkTo, lkDownto}, first);
  CastVar(first, var.ValType, true);
  MoveVar(first, var);
  FreeTempVar(first);
  const bool down = p.CurrLex().Kind == lkDownto;
  p.NextLexeme();
  CompileExpression({lkDo}, limit);
  const Integer exitJump = down ? OpJumpLess : OpJumpGreat;
  // An integer loop whose limit needs no conversion tests at its head once
  // and then steps, tests and jumps back in one instruction at its end.
  const bool fused = Optimizing() && var.ValType == vtInt && limit.ValType == vtInt;
  if (fused) {
    AddOperation2(poCmpInt, var, limit);
    AddJump(exitJump, end);
    PlaceLabel(start);
  } else {
    PlaceLabel(start);
    CastVar(limit, var.ValType, true);
    AddOperation2(var.ValType == vtFloat ? poCmpFlt : var.ValType == vtInt ? poCmpInt : poCmpObj, var, limit);
    AddJump(exitJump, end);
  }
  fix.reset();
  p.NextLexeme();
  CompileBlock(StmWith(endLexemes, {lkTermination}), true);
  fix.emplace(p, line);
  if (fused) {
    EmitForStep(var, limit, down, start);
  } else {
    const Integer step = down ? (var.ValType == vtFloat ? poSubFltImm : poSubIntImm)
                              : (var.ValType == vtFloat ? poAddFltImm : poAddIntImm);
    if (var.ValType == vtObj) AddOperation1(poCast, var, ccPtrToInt);
    AddOperation1(step, var, 1);
    if (var.ValType == vtObj) AddOperation1(poCast, var, ccIntToPtr);
    AddJump(OpJump, start);
  }
  PlaceLabel(end);
  FreeTempVar(limit);
  if (limitSlot) PlaceLabel(FBreakLabel);
  fix.reset();
  FBreakVars = std::move(outerVars);
  FBreakLabel = outerBreak;
}

}  // namespace qrv::abl
