// Leaner instruction sequences for frequent forms, used while the
// optimisation option is on: operands straight from variables and
// constants instead of through temporaries, comparisons that jump without
// computing a truth value, an assignment computed in the variable itself
// and the step of a counting loop in one instruction. Every form here
// leaves the same values, errors and lines as the general sequence.
#include "ABLCompiler.h"

#include "ABLByLabel.h"
#include "ABLFlow.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <initializer_list>
#include <limits>
#include <utility>

namespace qrv::abl {

namespace {

TOpLoc OptLocOfKind(Integer kind) {
  switch (kind) {
    case okStack: return olStack;
    case okRegister: return olReg;
    case okGlobal: return olData;
    default: return olNone;
  }
}

TOpLoc OptLocOf(const TLocalVariable& v) {
  switch (v.Locale) {
    case lcStack: return olStack;
    case lcReg: return olReg;
    case lcData: return olData;
    default: return olNone;
  }
}

// The opcode of one arithmetic family for an integer or a float in a place
// (stack, register, data) by its operation: every right operand taken in
// place asks for one, so the answers are worked out when the compiler is
// built (a look-up is one read instead of a probe of the opcode index).
using TOptArithOpcodes = std::array<std::array<std::array<std::int16_t, 3>, 2>, 11>;
constexpr TOptArithOpcodes OptArithOpcodes(TOpFamily family, TOpLoc second) {
  TOptArithOpcodes codes{};
  for (size_t a = 0; a < codes.size(); ++a)
    for (size_t t = 0; t < 2; ++t)
      for (size_t l = 0; l < 3; ++l)
        codes[a][t][l] = static_cast<std::int16_t>(FindOpcode(family, static_cast<std::uint8_t>(a), t ? otFlt : otInt,
                                                              static_cast<TOpLoc>(l), second));
  return codes;
}
static_assert(static_cast<size_t>(TArithOp::Cmp) + 1 == std::tuple_size_v<TOptArithOpcodes>);
static_assert(olStack == 0 && olReg == 1 && olData == 2, "the places index the answers");
constexpr TOptArithOpcodes OptImmOpcodes = OptArithOpcodes(TOpFamily::Imm, olNone);
constexpr TOptArithOpcodes OptCodeOpOpcodes = OptArithOpcodes(TOpFamily::CodeOp, olCode);

// The opcode of family (Imm or CodeOp) for arith on a float or an integer
// in loc.
Integer OptArithOpcode(const TOptArithOpcodes& codes, TArithOp arith, bool isFloat, TOpLoc loc) {
  return codes[static_cast<size_t>(arith)][isFloat ? 1 : 0][loc];
}

bool OptIsComparison(TOperation op) { return op >= opEqual && op <= opAbove; }

bool OptFitsImmediate(Int64 v) {
  return v >= std::numeric_limits<Integer>::min() && v <= std::numeric_limits<Integer>::max();
}

// The arithmetic of an operator, or Set when it has none here.
TArithOp OptArithOf(TOperation op) {
  switch (op) {
    case opAdd: return TArithOp::Add;
    case opSub: return TArithOp::Sub;
    case opMul: return TArithOp::Mul;
    case opDiv: return TArithOp::Div;
    case opIntDiv: return TArithOp::IDiv;
    default: return OptIsComparison(op) ? TArithOp::Cmp : TArithOp::Set;
  }
}

const TOpDesc& OptDesc(const TCodeRow& row) { return InstructionTable[static_cast<size_t>(row.Cmnd)]; }

bool OptIsFrameRow(const TCodeRow& row) {
  return row.Code == crInstruction && (row.Cmnd == OpInitLocalVars || row.Cmnd == OpDoneLocalVars);
}

bool OptSameOperand(Integer kind1, Integer val1, Integer kind2, Integer val2) {
  return kind1 == kind2 && val1 == val2;
}

// The positions of the three instructions from first on, frame rows left
// out; false when there are more or fewer, or a label or data row stands
// among them, since no fusion may reach across a jump target. Past a
// fourth instruction the rest is not looked at.
bool OptThreeInstructions(const std::vector<TCodeRow>& code, size_t first, std::array<size_t, 3>& rows) {
  const TCodeRow* const r = code.data();
  const size_t count = code.size();
  size_t found = 0;
  for (size_t i = first; i < count; ++i) {
    const TCodeRow& row = r[i];
    if (row.Code != crInstruction) return false;
    if (OptIsFrameRow(row)) continue;
    if (found == rows.size()) return false;
    rows[found++] = i;
  }
  return found == rows.size();
}

// "temp := a; temp op= x; b := temp" on numbers of one type: what a
// computation through temp leaves behind, and where both fusions of it
// start. Positions are kept for the rows a fusion removes.
struct TOptThroughTemp {
  size_t LoadRow = 0;
  size_t StoreRow = 0;
  TCodeRow* Load = nullptr;
  TCodeRow* Op = nullptr;
  const TCodeRow* Store = nullptr;
  TOpType Type = otNone;  // of all three rows
  const TOpDesc* DescOp = nullptr;
};

bool OptThroughTemp(std::vector<TCodeRow>& code, size_t first, const TLocalVariable& temp, TOptThroughTemp& form) {
  std::array<size_t, 3> rows{};
  if (!OptThreeInstructions(code, first, rows)) return false;
  const TCodeRow& load = code[rows[0]];
  const TCodeRow& op = code[rows[1]];
  const TCodeRow& store = code[rows[2]];
  const TOpDesc& dl = OptDesc(load);
  const TOpDesc& dop = OptDesc(op);
  const TOpDesc& ds = OptDesc(store);
  const Integer tempKind = OperandKind(temp.Locale);
  if (dl.Family != TOpFamily::Move || ds.Family != TOpFamily::Move || dl.Type != ds.Type || dop.Type != dl.Type) return false;
  if (dl.Type != otInt && dl.Type != otFlt) return false;
  if (!OptSameOperand(load.Loc2, load.Val2, tempKind, temp.Offset) ||
      !OptSameOperand(op.Loc1, op.Val1, tempKind, temp.Offset) ||
      !OptSameOperand(store.Loc1, store.Val1, tempKind, temp.Offset))
    return false;
  form = {rows[0], rows[2], &code[rows[0]], &code[rows[1]], &store, dl.Type, &dop};
  return true;
}

}  // namespace

bool TCompiler::DirectVariable(const TLexeme& lex, const TLexeme& next, TLocalVariable& var) {
  if (lex.Kind != lkSymbol || lex.Value.empty() || lex.Value[0] == '@' || IsWithObjectName(lex.Value)) return false;
  if (NameGoesOn(next.Kind)) return false;
  if (MayNameInlineBuiltin(lex.Value))
    if (const TBuiltinProc* proc = FindBuiltinProc(lex.Value); proc && proc->Inline) return false;
  // Bound straight into var: every caller drops it when the answer is no.
  TLinkInfo link;
  TValueType valType = vtVoid;
  if (BindPlainName(lex.Value, var, link, [](TValueType) {}, valType) != TPlainName::Variable) return false;
  return var.ValType == vtInt || var.ValType == vtFloat;
}

// ---- right operands

bool TCompiler::CompileDirectOperand(TLocalVariable& left, TOperation op, const TTokenInfo& token,
                                     TValueType entryType) {
  if (!Optimizing() || op == opIn) return false;
  TParser& p = *FParser;
  if (token.Kind == tkIdentifier) {
    TLocalVariable var;
    if (!DirectVariable(p.CurrLex(), p.NextLex(), var)) return false;
    // Only where the general sequence would not convert its copy of the
    // variable: the variable itself must not change.
    if (op == opDiv ? var.ValType != vtFloat : left.ValType == vtFloat && var.ValType == vtInt) return false;
    CompileBinaryOp(left, var, op);
    return true;
  }
  if (token.Kind != tkConstant || (token.ValType != vtInt && token.ValType != vtFloat)) return false;
  const TArithOp arith = OptArithOf(op);
  if (arith == TArithOp::Set) return false;
  // The constant as the general sequence would load it: an integer into a
  // float place becomes a float.
  const bool isFloat = token.ValType == vtFloat || entryType == vtFloat || left.ValType == vtFloat || op == opDiv;
  if (isFloat && arith == TArithOp::IDiv) return false;
  const bool integral = token.ValType == vtInt && OptFitsImmediate(token.Value.Int);
  if (!integral && arith == TArithOp::IDiv) return false;
  const TValueType type = isFloat ? vtFloat : vtInt;
  CastVar(left, type, true);
  const TOpLoc loc = OptLocOf(left);
  if (loc == olNone) InternalError(InternalNoOperatorRow);
  if (integral) {
    const Integer opcode = OptArithOpcode(OptImmOpcodes, arith, isFloat, loc);
    AddCode(crInstruction, opcode, left.Offset, static_cast<Integer>(token.Value.Int), OperandKind(left.Locale),
            okImmediate);
  } else {
    // An integer keeps its decimal digits, which the link reads into the
    // nearest float as the general sequence's load does; the float's own
    // text has fewer digits than a large integer.
    const AnsiString text = token.ValType == vtFloat ? FloatConstantText(token.Value.Flt)
                                                     : plat::IntToStr(token.Value.Int);
    const Integer opcode = OptArithOpcode(OptCodeOpOpcodes, arith, isFloat, loc);
    AddCode(crInstruction, opcode, left.Offset, 0, OperandKind(left.Locale), okNone, &text);
  }
  if (arith == TArithOp::Cmp) {
    AddOperation1(isFloat ? poCondFlt : poCondInt, left, CompareCodeOf(op));
    left.ValType = isFloat ? vtFloat : vtInt;
  }
  left.ObjType = 0;
  return true;
}

// ---- conditions

bool TCompiler::CompileDirectCondition(TLexemeKind keyword, Integer falseLabel) {
  if (!Optimizing()) return false;
  TParser& p = *FParser;
  TLocalVariable left;
  if (!DirectVariable(p.CurrLex(), p.NextLex(), left)) return false;
  const TTokenInfo opToken = GetTokenInfo(p.NextLex());
  if (opToken.Kind != tkOperation || !OptIsComparison(opToken.Code)) return false;
  // The form steps from here on: most conditions it turns down (a text, a
  // call, no comparison) have been turned down before, with nothing to
  // take back. Every later way out gives up at most once, so the state
  // moves back.
  TParserState start = p.SaveState();
  auto giveUp = [&] {
    p.RestoreState(std::move(start));
    return false;
  };
  const TOperation op = opToken.Code;
  p.NextLexeme();
  p.NextLexeme();
  if (p.NextLex().Kind != keyword) return giveUp();
  const TTokenInfo token = GetTokenInfo(p.CurrLex());
  TLocalVariable right;
  if (token.Kind == tkIdentifier && DirectVariable(p.CurrLex(), p.NextLex(), right)) {
    if (right.ValType != left.ValType) return giveUp();
    AddOperation2(left.ValType == vtFloat ? poCmpFlt : poCmpInt, left, right);
  } else if (token.Kind == tkConstant && token.ValType == vtInt && OptFitsImmediate(token.Value.Int)) {
    AddOperation1(left.ValType == vtFloat ? poCmpFltImm : poCmpIntImm, left,
                  static_cast<Integer>(token.Value.Int));
  } else if (token.Kind == tkConstant && token.ValType == vtFloat && left.ValType == vtFloat) {
    const AnsiString text = FloatConstantText(token.Value.Flt);
    AddCode(crInstruction, FindOpcode(TOpFamily::CodeOp, static_cast<std::uint8_t>(TArithOp::Cmp), otFlt, OptLocOf(left), olCode),
            left.Offset, 0, OperandKind(left.Locale), okNone, &text);
  } else {
    return giveUp();
  }
  p.NextLexeme();
  EmitJumpUnless(falseLabel, CompareCodeOf(op));
  return true;
}

// ---- assignments

// "v := v op x" computed into the temporary t and stored back: the
// operation on v itself does the same, since v changes only at the end
// either way.
void TCompiler::FuseAssignment(size_t first, const TLocalVariable& temp) {
  if (!Optimizing()) return;
  TOptThroughTemp form;
  if (!OptThroughTemp(FCodeMap, first, temp, form)) return;
  TCodeRow& load = *form.Load;
  TCodeRow& op = *form.Op;
  const TOpDesc& dop = *form.DescOp;
  if (!OptSameOperand(load.Loc1, load.Val1, form.Store->Loc2, form.Store->Val2)) return;
  const Integer tempKind = OperandKind(temp.Locale);
  const TOpLoc target = OptLocOfKind(load.Loc1);
  Integer opcode = -1;
  if (dop.Family == TOpFamily::Binary) {
    if (OptSameOperand(op.Loc2, op.Val2, tempKind, temp.Offset) ||
        OptSameOperand(op.Loc2, op.Val2, load.Loc1, load.Val1))
      return;
    opcode = FindOpcode(TOpFamily::Binary, dop.Op, dop.Type, target, dop.Loc2);
  } else if ((dop.Family == TOpFamily::Imm && static_cast<TArithOp>(dop.Op) != TArithOp::Set &&
              static_cast<TArithOp>(dop.Op) != TArithOp::Cmp) ||
             (dop.Family == TOpFamily::CodeOp && static_cast<TArithOp>(dop.Op) != TArithOp::Cmp)) {
    opcode = FindOpcode(dop.Family, dop.Op, dop.Type, target, dop.Loc2);
  }
  if (opcode < 0 || target == olNone) return;
  op.Cmnd = opcode;
  op.Val1 = load.Val1;
  op.Loc1 = load.Loc1;
  FCodeMap.erase(FCodeMap.begin() + static_cast<std::ptrdiff_t>(form.StoreRow));
  FCodeMap.erase(FCodeMap.begin() + static_cast<std::ptrdiff_t>(form.LoadRow));
}

namespace {

// The instruction before row i, frame rows passed, from first on; code's
// size at first or where a label or data row stands before it.
size_t OptInstructionBefore(const std::vector<TCodeRow>& code, size_t first, size_t i) {
  while (i > first) {
    const TCodeRow& row = code[--i];
    if (row.Code != crInstruction) return code.size();
    if (!OptIsFrameRow(row)) return i;
  }
  return code.size();
}

}  // namespace

// A value moved into temp and, past nothing but pops into variables, on
// from temp to its place: moved there directly. The rows are read from the
// store back: most statements give up at the store or the row before it,
// with the rows before those never read.
void TCompiler::FuseMoveThrough(size_t first, const TLocalVariable& temp) {
  if (!Optimizing()) return;
  std::vector<TCodeRow>& code = FCodeMap;
  const size_t none = code.size();
  const Integer tempKind = OperandKind(temp.Locale);
  const size_t storeAt = OptInstructionBefore(code, first, none);
  if (storeAt == none) return;
  TCodeRow& store = code[storeAt];
  const TOpDesc& ds = OptDesc(store);
  if (ds.Family != TOpFamily::Move || !OptSameOperand(store.Loc1, store.Val1, tempKind, temp.Offset)) return;
  size_t loadAt = storeAt;
  for (;;) {
    loadAt = OptInstructionBefore(code, first, loadAt);
    if (loadAt == none) return;
    const TCodeRow& row = code[loadAt];
    const TOpDesc& d = OptDesc(row);
    if (d.Family != TOpFamily::PushPop || d.Op != 1 || d.Loc1 == olReg) break;
    if (OptSameOperand(row.Loc1, row.Val1, tempKind, temp.Offset)) return;
  }
  const TCodeRow& load = code[loadAt];
  const TOpDesc& dl = OptDesc(load);
  if (dl.Family != TOpFamily::Move || dl.Type != ds.Type || !OptSameOperand(load.Loc2, load.Val2, tempKind, temp.Offset))
    return;
  // No fusion reaches across a jump target, before the load either.
  for (size_t i = first; i < loadAt; ++i)
    if (code[i].Code != crInstruction) return;
  for (size_t i = loadAt + 1; i < storeAt; ++i) {
    const TCodeRow& row = code[i];
    // A slot the frame gives up on the way would be read after it is gone.
    if (OptIsFrameRow(row)) {
      if (load.Loc1 == okStack) return;
    } else if (OptSameOperand(row.Loc1, row.Val1, load.Loc1, load.Val1)) {
      return;
    }
  }
  const Integer opcode = FindOpcode(TOpFamily::Move, 0, ds.Type, OptLocOfKind(load.Loc1), OptLocOfKind(store.Loc2));
  if (opcode < 0) return;
  store.Cmnd = opcode;
  store.Val1 = load.Val1;
  store.Loc1 = load.Loc1;
  code.erase(code.begin() + static_cast<std::ptrdiff_t>(loadAt));
}

// "exit a op b" through temp into the result register: computed there,
// when the operation cannot fail (so the register changes only where the
// value is meant for it anyway).
void TCompiler::FuseIntoRegister(size_t first, const TLocalVariable& temp) {
  if (!Optimizing()) return;
  TOptThroughTemp form;
  if (!OptThroughTemp(FCodeMap, first, temp, form)) return;
  TCodeRow& load = *form.Load;
  TCodeRow& op = *form.Op;
  const TCodeRow& store = *form.Store;
  const TOpDesc& dop = *form.DescOp;
  if (store.Loc2 != okRegister) return;
  const auto arith = static_cast<TArithOp>(dop.Op);
  const bool safe = arith == TArithOp::Add || arith == TArithOp::Sub || arith == TArithOp::Mul ||
                    (form.Type == otInt && (arith == TArithOp::And || arith == TArithOp::Or || arith == TArithOp::Xor));
  const bool family = dop.Family == TOpFamily::Binary || dop.Family == TOpFamily::Imm || dop.Family == TOpFamily::CodeOp;
  if (!safe || !family) return;
  const Integer tempKind = OperandKind(temp.Locale);
  if (dop.Family == TOpFamily::Binary && (OptSameOperand(op.Loc2, op.Val2, tempKind, temp.Offset) ||
                                          OptSameOperand(op.Loc2, op.Val2, store.Loc2, store.Val2)))
    return;
  const Integer move = FindOpcode(TOpFamily::Move, 0, form.Type, OptLocOfKind(load.Loc1), olReg);
  const Integer opcode = FindOpcode(dop.Family, dop.Op, dop.Type, olReg, dop.Loc2);
  if (move < 0 || opcode < 0) return;
  load.Cmnd = move;
  load.Val2 = store.Val2;
  load.Loc2 = okRegister;
  op.Cmnd = opcode;
  op.Val1 = store.Val2;
  op.Loc1 = okRegister;
  FCodeMap.erase(FCodeMap.begin() + static_cast<std::ptrdiff_t>(form.StoreRow));
}

// An instruction row of the line being compiled: a row of another line
// folded into it would report its line under the debugger apart.
bool TCompiler::OnCurrentLine(const TCodeRow& row) const {
  return row.Code == crInstruction && (!FParser || row.Line == FParser->LineNumber());
}

bool TCompiler::FuseWiden(const TLocalVariable& operand, Integer castCode) {
  if (!Optimizing() || castCode != ccIntToFlt || FCodeMap.empty()) return false;
  // A procedure's temporary lives in a stack slot; it is converted there on
  // the way, unless a change of the frame waits between move and conversion.
  const bool slot = operand.Locale == lcStack && FLocalVarsCount == 0;
  if (operand.Locale != lcReg && !slot) return false;
  const TOpLoc place = slot ? olStack : olReg;
  TCodeRow& last = FCodeMap.back();
  if (!OnCurrentLine(last)) return false;
  const TOpDesc& d = OptDesc(last);
  if (d.Family != TOpFamily::Move || d.Type != otInt || d.Loc2 != place || last.Val2 != operand.Offset) return false;
  const Integer opcode = FindOpcode(TOpFamily::Widen, 0, otInt, d.Loc1, place);
  if (opcode < 0) return false;
  last.Cmnd = opcode;
  return true;
}

// "exit v;" with v a plain variable of the result's own type: moved to the
// result register without a temporary.
bool TCompiler::CompileDirectExit(TValueType resultType) {
  TParser& p = *FParser;
  if (!Optimizing() || resultType == vtVoid) return false;
  const TLexemeKind after = p.NextLex().Kind;
  if (after != lkTermination && after != lkRBlock) return false;
  TLocalVariable var;
  if (!DirectVariable(p.CurrLex(), p.NextLex(), var) || var.ValType != resultType) return false;
  MoveVar(var, MakeLocVar(lcReg, rnRes, resultType));
  p.NextLexeme();
  return true;
}

bool TCompiler::DropJumpToReturn() {
  if (!Optimizing() || FExitLabel || !FRtrnLabel || FLocalVarsCount != 0 || FCodeMap.empty()) return false;
  const TCodeRow& last = FCodeMap.back();
  if (last.Code != crInstruction || last.Cmnd != OpJump || last.Val1 != FRtrnLabel) return false;
  FCodeMap.pop_back();
  return true;
}

// ---- loops

void TCompiler::EmitForStep(const TLocalVariable& var, const TLocalVariable& limit, bool down, Integer body) {
  const Integer opcode = FindOpcode(TOpFamily::ForStep, down ? 1 : 0, otInt, OptLocOf(var), OptLocOf(limit));
  if (opcode < 0) InternalError(InternalNoOperatorRow);
  const Integer row = AddCode(crInstruction, opcode, var.Offset, limit.Offset, OperandKind(var.Locale),
                              OperandKind(limit.Locale));
  FCodeMap[static_cast<size_t>(row)].Val3 = body;
  FCodeMap[static_cast<size_t>(row)].Loc3 = okLabel;
}

// ---- calls and returns

namespace {

bool OptIsShrinkRow(const TCodeRow& row) {
  return row.Code == crInstruction && row.Cmnd == OpDoneLocalVars && row.Val2 == 0;
}

// A plain slot of the open frame (no outer frame, not below the base).
bool OptIsPlainSlot(Integer kind, Integer offset) { return kind == okStack && (offset & ~0xFFFF) == 0; }

// The operand of an expression that only ever holds a value on its way
// from the result register into the operation: a temporary taken after temp.
bool OptIsLaterTemp(Integer kind, Integer offset, Integer tempKind, Integer tempOffset) {
  if (tempKind == okRegister) return kind == okRegister && offset >= rnAX && offset <= rnDX && offset != tempOffset;
  return OptIsPlainSlot(kind, offset) && OptIsPlainSlot(tempKind, tempOffset) && offset > tempOffset;
}

// The previous instruction before row i with frame shrinks stepped over
// and summed into shrink; false at a label or the start.
bool OptPrevPastShrinks(const std::vector<TCodeRow>& code, size_t& i, Integer& shrink) {
  while (i > 0) {
    const TCodeRow& row = code[--i];
    if (row.Code != crInstruction) return false;
    if (!OptIsShrinkRow(row)) return true;
    shrink += row.Val1;
  }
  return false;
}

}  // namespace

void TCompiler::EmitJumpUnless(Integer falseLabel, Integer condition) {
  if (Optimizing() && FLocalVarsCount == 0 && !FCodeMap.empty()) {
    TCodeRow& last = FCodeMap.back();
    const TOpDesc& d = OptDesc(last);
    if (OnCurrentLine(last) && d.Family == TOpFamily::Imm && d.Type == otInt &&
        static_cast<TArithOp>(d.Op) == TArithOp::Cmp) {
      const Integer opcode = FindOpcode(TOpFamily::CmpJump, d.Op, otInt, d.Loc1, olCode);
      if (opcode >= 0) {
        last.Cmnd = opcode;
        last.Val3 = falseLabel;
        last.Loc3 = okLabel;
        last.Cond3 = condition;
        return;
      }
    }
  }
  AddCode(crInstruction, OpJumpUnless, falseLabel, condition, okLabel, okCondition);
}

bool TCompiler::FusePushParam(const TLocalVariable& param) {
  if (!Optimizing() || param.SimpleVar || param.ValType != vtInt || FLocalVarsCount != 0 || FCodeMap.size() < 2)
    return false;
  if (param.Locale != lcStack && param.Locale != lcReg) return false;
  TCodeRow& op = FCodeMap.back();
  const TCodeRow& load = FCodeMap[FCodeMap.size() - 2];
  if (!OnCurrentLine(op) || !OnCurrentLine(load)) return false;
  const Integer kind = OperandKind(param.Locale);
  const TOpDesc& dop = OptDesc(op);
  const TOpDesc& dl = OptDesc(load);
  const auto arith = static_cast<TArithOp>(dop.Op);
  if (dop.Family != TOpFamily::Imm || dop.Type != otInt || (arith != TArithOp::Add && arith != TArithOp::Sub))
    return false;
  if (dl.Family != TOpFamily::Move || dl.Type != otInt || !OptSameOperand(op.Loc1, op.Val1, kind, param.Offset) ||
      !OptSameOperand(load.Loc2, load.Val2, kind, param.Offset) || OptSameOperand(load.Loc1, load.Val1, kind, param.Offset))
    return false;
  const Integer opcode = FindOpcode(TOpFamily::PushOp, dop.Op, otInt, dl.Loc1);
  if (opcode < 0) return false;
  // The temporary is given back after the call unread, so it need not be
  // written at all.
  op.Cmnd = opcode;
  op.Val1 = load.Val1;
  op.Loc1 = load.Loc1;
  FCodeMap.erase(FCodeMap.end() - 2);
  return true;
}

void TCompiler::FuseResultOperand(const TLocalVariable& temp) {
  if (!Optimizing() || FCodeMap.empty()) return;
  const Integer tempKind = OperandKind(temp.Locale);
  const size_t storeRow = FCodeMap.size() - 1;
  const TCodeRow& store = FCodeMap[storeRow];
  const TOpDesc& ds = OptDesc(store);
  if (store.Code != crInstruction || ds.Family != TOpFamily::Move || ds.Type != otInt ||
      !OptSameOperand(store.Loc2, store.Val2, okRegister, rnRes) ||
      !OptSameOperand(store.Loc1, store.Val1, tempKind, temp.Offset))
    return;
  Integer shrink = 0;
  size_t opRow = storeRow;
  if (!OptPrevPastShrinks(FCodeMap, opRow, shrink)) return;
  TCodeRow& op = FCodeMap[opRow];
  const TOpDesc& dop = OptDesc(op);
  const auto arith = static_cast<TArithOp>(dop.Op);
  // Only operations whose operands may change places.
  const bool commutes = arith == TArithOp::Add || arith == TArithOp::Mul || arith == TArithOp::And ||
                        arith == TArithOp::Or || arith == TArithOp::Xor;
  if (dop.Family != TOpFamily::Binary || dop.Type != otInt || !commutes ||
      !OptSameOperand(op.Loc1, op.Val1, tempKind, temp.Offset) ||
      !OptIsLaterTemp(op.Loc2, op.Val2, tempKind, temp.Offset))
    return;
  size_t loadRow = opRow;
  if (!OptPrevPastShrinks(FCodeMap, loadRow, shrink)) return;
  const TCodeRow& load = FCodeMap[loadRow];
  const TOpDesc& dl = OptDesc(load);
  if (dl.Family != TOpFamily::Move || dl.Type != otInt || !OptSameOperand(load.Loc1, load.Val1, okRegister, rnRes) ||
      !OptSameOperand(load.Loc2, load.Val2, op.Loc2, op.Val2) || load.Line != op.Line || store.Line != op.Line)
    return;
  const Integer opcode = FindOpcode(TOpFamily::Binary, dop.Op, otInt, olReg, OptLocOfKind(tempKind));
  if (opcode < 0) return;
  // The shrinks between move back behind the operation: a slot is named by
  // its offset from the frame's base, whatever the top is.
  TCodeRow fused = op;
  fused.Cmnd = opcode;
  fused.Val1 = rnRes;
  fused.Loc1 = okRegister;
  fused.Val2 = temp.Offset;
  fused.Loc2 = tempKind;
  FCodeMap.erase(FCodeMap.begin() + static_cast<std::ptrdiff_t>(loadRow), FCodeMap.end());
  FCodeMap.push_back(fused);
  if (shrink > 0)
    FCodeMap.push_back({crInstruction, OpDoneLocalVars, shrink, 0, okImmediate, okImmediate, -1, fused.Line});
}

// Frame shrinks that only lead, past labels at most, to the closing of the
// frame change nothing: the closing sets the top whatever it was.
void TCompiler::DropShrinksBeforeFrameClose(size_t first, size_t end) {
  size_t i = end;
  while (i > first) {
    const TCodeRow& row = FCodeMap[i - 1];
    if (OptIsShrinkRow(row)) {
      FCodeMap.erase(FCodeMap.begin() + static_cast<std::ptrdiff_t>(i - 1));
    } else if (row.Code != crLabel) {
      return;
    }
    --i;
  }
}

bool TCompiler::GrowClearedFrame(Integer count) {
  if (!Optimizing() || FCodeMap.empty()) return false;
  TCodeRow& last = FCodeMap.back();
  if (last.Code != crInstruction || last.Cmnd != OpInitLocalVars || last.Val2 != 1 || last.Val1 < 0) return false;
  last.Val1 += count;
  return true;
}

bool TCompiler::EmitFrameReturn(size_t first) {
  if (!Optimizing() || (!FExitLabel && !FRtrnLabel && !FFlatFrame) || FLocalVarsCount > 0) return false;
  FLocalVarsCount = 0;
  DropShrinksBeforeFrameClose(first, FCodeMap.size());
  const Integer line = FParser ? FParser->LineNumber() : 0;
  const TCodeRow frameReturn{crInstruction, OpFrameReturn, 0, 0, okNone, okNone, -1, line};
  // A jump to the return point returns where it stands, under the line of
  // the return point, so the debugger reports the same lines.
  for (size_t i = first; i < FCodeMap.size(); ++i) {
    const TCodeRow& row = FCodeMap[i];
    if (!FRtrnLabel || row.Code != crInstruction || row.Cmnd != OpJump || row.Loc1 != okLabel || row.Val1 != FRtrnLabel)
      continue;
    FCodeMap[i] = frameReturn;
    const size_t before = FCodeMap.size();
    DropShrinksBeforeFrameClose(first, i);
    i -= before - FCodeMap.size();
  }
  FCodeMap.push_back(frameReturn);
  return true;
}

// ---- float pairs

namespace {

constexpr bool OptFloatArith(std::uint8_t op) {
  const auto arith = static_cast<TArithOp>(op);
  return arith == TArithOp::Add || arith == TArithOp::Sub || arith == TArithOp::Mul || arith == TArithOp::Div;
}

// Whether an instruction may begin the pair FuseLoadOp joins: a float, or
// an integer widened, loaded from a data cell into a register.
constexpr bool OptBeginsLoadOp(const TOpDesc& d) {
  const bool widen = d.Family == TOpFamily::Widen && d.Type == otInt;
  return (widen || (d.Family == TOpFamily::Move && d.Type == otFlt)) && d.Loc1 == olData && d.Loc2 == olReg;
}

// Whether an instruction may begin the pair FuseOpStore joins: float
// arithmetic into a register.
constexpr bool OptBeginsOpStore(const TOpDesc& d) {
  return d.Family == TOpFamily::Binary && d.Type == otFlt && d.Loc1 == olReg && OptFloatArith(d.Op);
}

// A mark by opcode: whether an instruction of it may begin a pair.
using TOptPairFirsts = std::array<bool, AllOpcodeCount>;

template <class TBegins>
constexpr TOptPairFirsts OptPairFirsts(TBegins begins) {
  TOptPairFirsts firsts{};
  for (size_t i = 0; i < firsts.size(); ++i) firsts[i] = begins(InstructionTable[i]);
  return firsts;
}

constexpr TOptPairFirsts OptOpStoreFirsts = OptPairFirsts(OptBeginsOpStore);
constexpr TOptPairFirsts OptFloatPairFirsts =
    OptPairFirsts([](const TOpDesc& d) { return OptBeginsLoadOp(d) || OptBeginsOpStore(d); });

// Two instructions of one line with no label between: under the debugger
// and in the error log one instruction in their place looks the same.
bool OptOneStep(const TCodeRow& a, const TCodeRow& b) {
  return a.Code == crInstruction && b.Code == crInstruction && a.Line == b.Line;
}

// Joins each row (from first) with the one behind it where join says so, at
// most once a row, and closes the gaps in one pass: erasing each joined
// row on its own would move the rest of the body every time. Only a row
// firsts marks may begin a pair, and join is asked of no other: most
// statements and bodies have none (no float in them), and are passed by
// in a few steps a row without a row moved.
template <class TJoin>
void OptJoinPairs(std::vector<TCodeRow>& rows, size_t first, const TOptPairFirsts& firsts, TJoin join) {
  // Joining changes rows, never their number, until the end.
  TCodeRow* const r = rows.data();
  const size_t count = rows.size();
  const auto begins = [&firsts](const TCodeRow& row) {
    return row.Code == crInstruction && firsts[static_cast<size_t>(row.Cmnd)];
  };
  // The library's search reads several rows a step.
  if (first + 1 >= count) return;
  first = static_cast<size_t>(std::find_if(r + first, r + count - 1, begins) - r);
  if (first + 1 >= count) return;
  size_t kept = first;
  bool joinable = false;
  for (size_t i = first; i < count; ++i) {
    if (joinable && begins(r[kept - 1]) && OptOneStep(r[kept - 1], r[i]) && join(r[kept - 1], r[i])) {
      joinable = false;
      continue;
    }
    if (kept != i) r[kept] = r[i];
    ++kept;
    joinable = true;
  }
  rows.resize(kept);
}

}  // namespace

// A float (or an integer widened) loaded into a register and then combined
// with a constant: one instruction with the constant behind it. An integer
// immediate becomes the same float the operation would have made of it.
bool TCompiler::FuseLoadOp(TCodeRow& load, const TCodeRow& op) {
  const TOpDesc& dl = OptDesc(load);
  const TOpDesc& dop = OptDesc(op);
  if (!OptBeginsLoadOp(dl)) return false;
  const bool widen = dl.Family == TOpFamily::Widen;
  if ((dop.Family != TOpFamily::Imm && dop.Family != TOpFamily::CodeOp) || dop.Type != otFlt || dop.Loc1 != olReg ||
      !OptFloatArith(dop.Op) || !OptSameOperand(op.Loc1, op.Val1, load.Loc2, load.Val2))
    return false;
  const Integer opcode = FindOpcode(TOpFamily::LoadOp, dop.Op, widen ? otInt : otFlt, olData, olReg);
  if (opcode < 0) return false;
  load.Cmnd = opcode;
  load.Info = dop.Family == TOpFamily::CodeOp ? op.Info : FInfoList->Add(plat::IntToStr(op.Val2));
  return true;
}

// A float operation on a register followed by the store of that register
// into a data cell: one instruction with the cell behind it.
bool TCompiler::FuseOpStore(TCodeRow& op, const TCodeRow& store) {
  const TOpDesc& dop = OptDesc(op);
  const TOpDesc& ds = OptDesc(store);
  if (!OptBeginsOpStore(dop)) return false;
  if (ds.Family != TOpFamily::Move || ds.Type != otFlt || ds.Loc1 != olReg || ds.Loc2 != olData ||
      !OptSameOperand(store.Loc1, store.Val1, op.Loc1, op.Val1))
    return false;
  const Integer opcode = FindOpcode(TOpFamily::OpStore, dop.Op, otFlt, olReg, dop.Loc2);
  if (opcode < 0) return false;
  op.Cmnd = opcode;
  op.Val3 = store.Val2;
  op.Loc3 = store.Loc2;
  return true;
}

// Inside a body the flow pass sees the operation and its store apart
// first: where the register held a copy of a variable and nobody reads it
// later, the operation goes straight into the cell, one instruction with
// no register; the pairs left are fused after it (FuseOpStores).
void TCompiler::FuseFloatPairs(size_t first) {
  if (!Optimizing()) return;
  OptJoinPairs(FCodeMap, first, OptFloatPairFirsts, [this](TCodeRow& row, const TCodeRow& next) {
    return FuseLoadOp(row, next) || (!FFlatFrame && FuseOpStore(row, next));
  });
}

void TCompiler::FuseOpStores(size_t first) {
  OptJoinPairs(FCodeMap, first, OptOpStoreFirsts, [this](TCodeRow& op, const TCodeRow& store) { return FuseOpStore(op, store); });
}

// ---- whole bodies

void TCompiler::BeginBody(Integer firstTemp) {
  FFlatFrame = Optimizing();
  FBodyFirstTemp = firstTemp;
  FBodyMaxTop = firstTemp;
}

Integer TCompiler::AddEntryReservation(Integer reserved) {
  if (!FFlatFrame) return reserved > 0 ? AddInstruction(OpInitLocalVars, reserved, FClearProcVars) : -1;
  // Written at once (not summed with what follows): EndBody widens it.
  WritePendingFrame();
  FCodeMap.push_back({crInstruction, OpInitLocalVars, reserved, FClearProcVars, okImmediate, okImmediate, -1,
                      FParser ? FParser->LineNumber() : 0});
  return static_cast<Integer>(FCodeMap.size()) - 1;
}

namespace {

// The line of the first instruction from row i on, or -1.
Integer OptNextLine(const std::vector<TCodeRow>& code, size_t i) {
  for (; i < code.size(); ++i)
    if (code[i].Code == crInstruction) return code[i].Line;
  return -1;
}

// By opcode: whether OptHighestOwnSlot reads a row of it other than by its
// operands.
using TOptOpcodeMarks = std::array<bool, AllOpcodeCount>;
constexpr TOptOpcodeMarks OptOpcodeMarks(std::initializer_list<Integer> opcodes) {
  TOptOpcodeMarks marks{};
  for (const Integer op : opcodes) marks[static_cast<size_t>(op)] = true;
  return marks;
}
constexpr TOptOpcodeMarks OptOwnSlotSpecial =
    OptOpcodeMarks({OpLocalCall, OpLocalCallDrop, OpSetOffsetFlag, OpCallRes, OpObjToStack});

// The highest of its own slots from 1 to limit a body names in an operand;
// -1 when the body may reach its slots by other ways: through an index
// register, a nested procedure it calls whose reads of this frame are not
// known (one whose reads are known names those slots), or a call through
// an address, whose callee is not known here and so may reach past its
// parameters into this frame. The labels it passes are noted in labels,
// for the walk behind it.
Integer OptHighestOwnSlot(const std::vector<TCodeRow>& code, size_t first, Integer limit, const TFlowBody& body,
                          TFlowLabelSpan& labels) {
  Integer highest = 0;
  // As unsigned, an offset with a flag set (outer frame, negative) lies
  // past every own slot: one test covers both.
  auto own = [&highest, limit](Integer loc, Integer value) {
    if (loc == okStack && static_cast<std::uint32_t>(value) <= static_cast<std::uint32_t>(limit))
      highest = std::max(highest, value);
  };
  // The bounds are read once: the store of the highest slot could
  // otherwise be taken as changing them.
  const TCodeRow* const rows = code.data();
  const size_t end = code.size();
  for (size_t i = first; i < end; ++i) {
    const TCodeRow& row = rows[i];
    if (row.Code != crInstruction) {
      if (row.Code == crLabel) labels.Add(row.Val1);
      continue;
    }
    // Most rows: one look at the opcode's mark instead of a test of each
    // opcode asked for below. Once the highest is the limit, their places
    // can raise it no further: the look goes on only for the rows asked
    // for below (a call may still leave the answer unknown) and the labels.
    if (!OptOwnSlotSpecial[static_cast<size_t>(row.Cmnd)]) {
      if (highest == limit) continue;
      own(row.Loc1, row.Val1);
      own(row.Loc2, row.Val2);
      own(row.Loc3, row.Val3);
      continue;
    }
    if (row.Cmnd == OpLocalCall || row.Cmnd == OpLocalCallDrop) {
      std::uint64_t slots = 0;
      if (!body.InnerCallReads || !body.InnerCallReads(row, slots)) return -1;
      for (Integer slot = 1; slot < 64; ++slot)
        if ((slots >> slot) & 1) own(okStack, slot);
      continue;
    }
    if (row.Cmnd == OpSetOffsetFlag || row.Cmnd == OpCallRes) return -1;
    // The slot of a method's object is named as a plain number.
    if (row.Cmnd == OpObjToStack) own(okStack, row.Val1);
    own(row.Loc1, row.Val1);
    own(row.Loc2, row.Val2);
    own(row.Loc3, row.Val3);
  }
  return highest;
}

// A procedure's entry clears its variables so that each starts empty; one
// its body never names (a result handed back without being stored, a
// variable left unused) cannot be read, nor can one every way through the
// body writes before it reads it (a result set on each branch, a sum
// started at zero), and the clearing stops below the highest other one.
// Clearing costs a handful of stores per slot on every call; the debug
// loops clear every slot all the same (what a watch shows of a variable
// not yet written stays as it was).
void OptClearOnlyNeededSlots(std::vector<TCodeRow>& code, size_t first, const TFlowBody& body, Integer label,
                              TFlowTablesHeld& tables) {
  size_t at = first;
  while (at < code.size() && code[at].Code != crInstruction) ++at;
  if (at == code.size()) return;
  TCodeRow& entry = code[at];
  if (entry.Cmnd != OpInitLocalVars) return;
  const Integer cleared = static_cast<Integer>(LocalVarsCleared(entry.Val1, entry.Val2));
  TFlowLabelSpan labels;
  Integer highest = OptHighestOwnSlot(code, at + 1, cleared, body, labels);
  if (highest < 0) return;
  highest = FlowHighestSlotReadUnwritten(code, at + 1, highest, body, label, tables, &labels);
  if (highest >= cleared) return;
  entry.Val2 = highest == 0 ? 0 : LocalVarsClearBelow(entry.Val1 - highest);
}

// The procedures' effects, in the order their bodies ended, with the
// table that finds one by its entry label.
struct TOptProcs {
  std::deque<TProcEffects>& Effects;
  const TProcsByLabel& ByLabel;
  // The effects of the procedure of the entry label, or nullptr.
  TProcEffects* Find(Integer label) const {
    const Integer k = ByLabel.EffectsOf(label);
    return k < 0 ? nullptr : &Effects[static_cast<size_t>(k)];
  }
};

}  // namespace

void TCompiler::EndBody(size_t first, Integer entryRow, Integer label) {
  // Rows still waiting for the line of what follows (a case that ends the
  // body) take that of the return written after them, before rows move.
  if (!FLineFromNext.empty()) {
    const size_t after = *std::max_element(FLineFromNext.begin(), FLineFromNext.end()) + 1;
    for (size_t i = FCodeMap.size(); i > after; --i)
      if (FCodeMap[i - 1].Code == crInstruction) {
        for (const size_t row : FLineFromNext) FCodeMap[row].Line = FCodeMap[i - 1].Line;
        break;
      }
    FLineFromNext.clear();
  }
  if (!FFlatFrame) return;
  FFlatFrame = false;
  WritePendingFrame();
  // Slots up to the highest top the temporaries reached: offsets below
  // FBodyMaxTop, so the top after the entry is one less.
  const Integer temps = FBodyMaxTop - FBodyFirstTemp;
  if (entryRow >= 0) {
    TCodeRow& entry = FCodeMap[static_cast<size_t>(entryRow)];
    // A procedure without slots of its own has no reservation of its own
    // (a clearing of no slots does nothing).
    const bool had = entry.Val1 > 0;
    entry.Val1 += temps;
    // Only the variables below the temporaries need to start empty.
    if (entry.Val2 == LocalVarsClear && temps > 0) entry.Val2 = had ? LocalVarsClearBelow(temps) : 0;
    if (entry.Val1 == 0) {
      FCodeMap.erase(FCodeMap.begin() + entryRow);
    } else if (!had) {
      // A reservation the body had no row for: it takes the line of what
      // follows it, so that the debugger reports no line of its own.
      entry.Line = OptNextLine(FCodeMap, static_cast<size_t>(entryRow) + 1);
    }
  } else if (temps > 0) {
    const Integer line = OptNextLine(FCodeMap, first + 1);
    FCodeMap.insert(FCodeMap.begin() + static_cast<std::ptrdiff_t>(first) + 1,
                    {crInstruction, OpInitLocalVars, FBodyMaxTop, 0, okImmediate, okImmediate, -1, line});
  }
  const TFlowBody& body = FlowBodyAt(first);
  OptimizeFlow(FCodeMap, body, *FInfoList, FFlowNewLabel, FFlowTables);
  FuseOpStores(first);
  if (label > 0) OptClearOnlyNeededSlots(FCodeMap, first, body, label, FFlowTables);
  if (label > 0) {
    TProcsByLabel::TSlot& slot = FProcsByLabel.At(label);
    if (slot.Effects < 0) {
      slot.Effects = static_cast<Integer>(FProcEffects.size());
      FProcEffects.emplace_back();
    } else {
      FProcEffects[static_cast<size_t>(slot.Effects)] = TProcEffects{};
    }
    TProcEffects& fx = FProcEffects[static_cast<size_t>(slot.Effects)];
    ProcEffects(FCodeMap, first, fx);
    RecordGlobalsWritten(slot, fx);
  }
}

void TFlowBodyDelete::operator()(TFlowBody* body) const { delete body; }

// The answers read the compiler's tables as they stand when asked: made
// once, they serve every body.
const TFlowBody& TCompiler::FlowBodyAt(size_t first) {
  if (!FFlowBody) {
    FFlowBody.reset(new TFlowBody);
    TFlowBody& body = *FFlowBody;
    body.CallKeepsGlobal = [this](Integer entry, Integer global) {
      const Integer* run = GlobalsWrittenRun(entry);
      return run && !std::binary_search(run + 1, run + 1 + *run, global);
    };
    // A procedure gets a list of written globals only when it and all it
    // calls are fully known, indexed reach past its parameters included.
    body.CalleeKnown = [this](Integer entry) { return GlobalsWrittenRun(entry) != nullptr; };
    // A procedure nested in this one is compiled before this body ends:
    // what it reads of this frame is known when it is called with this
    // frame as its outer one, reads no further out, and it and all it calls
    // are known as a callee of this body is (no indexed reach past their
    // parameters, which could land in this frame).
    body.InnerCallReads = [this](const TCodeRow& call, std::uint64_t& slots) {
      if (call.Loc1 != okLabel || !CallsWithThisFrameOuter(call)) return false;
      if (!GlobalsWrittenRun(call.Val1)) return false;
      const TProcEffects* fx = TOptProcs{FProcEffects, FProcsByLabel}.Find(call.Val1);
      if (!fx || fx->AnyOuterRead) return false;
      slots = fx->OuterReads;
      return true;
    };
    FFlowNewLabel = [this] { return NewLabel(); };
  }
  FFlowBody->First = first;
  FFlowBody->FirstTemp = FBodyFirstTemp;
  return *FFlowBody;
}

TProcsByLabel::TSlot& TProcsByLabel::At(Integer label) {
  if (FSlots.empty()) FLow = label;
  if (label < FLow) {
    // Only the outer procedures of the first body ended come before it.
    FSlots.insert(FSlots.begin(), static_cast<size_t>(static_cast<Int64>(FLow) - label), TSlot{});
    FLow = label;
  }
  const auto k = static_cast<size_t>(static_cast<Int64>(label) - FLow);
  // The labels come in rising: the slots grow to the room there is, so
  // that the next few labels find theirs without a resize.
  if (k >= FSlots.size()) FSlots.resize(std::max(k + 1, FSlots.capacity()));
  return FSlots[k];
}

// A procedure's callees are compiled before it (its own entry among them
// is not yet known), so what each may write is already recorded or counts
// as anything; the lists stay short by that bound. This runs before the
// link decides which copies back stay, so it counts every one: its list
// holds all that the link's count (OptEffectsWithWriteBacks) may find, and
// where it finds anything this one records nothing, so whatever the flow
// pass keeps across a call on its word the link's count keeps too.
void TCompiler::RecordGlobalsWritten(TProcsByLabel::TSlot& slot, const TProcEffects& fx) {
  constexpr size_t most = 256;
  if (fx.AnyGlobal) return;
  if (FGlobalsWritten.size() < 2) FGlobalsWritten.assign(2, 0);
  if (WritesNoGlobal(fx)) {
    slot.Globals = 1;
    return;
  }
  // Made in room kept from body to body.
  std::vector<Integer>& written = FGlobalsListed;
  written.assign(fx.Globals.begin(), fx.Globals.end());
  for (const TProcEffects::TWriteBack& wb : fx.WriteBacks) {
    if (wb.Kind == okGlobal) written.push_back(wb.Value);
    else if (wb.Kind != okStack) return;
  }
  for (Integer callee : fx.Callees) {
    const Integer* run = GlobalsWrittenRun(callee);
    if (!run) return;
    written.insert(written.end(), run + 1, run + 1 + *run);
  }
  std::sort(written.begin(), written.end());
  written.erase(std::unique(written.begin(), written.end()), written.end());
  if (written.size() > most) return;
  slot.Globals = static_cast<std::uint32_t>(SharedGlobalsRun(fx, written));
  if (slot.Globals != 0) return;
  slot.Globals = static_cast<std::uint32_t>(FGlobalsWritten.size());
  FGlobalsWritten.push_back(static_cast<Integer>(written.size()));
  FGlobalsWritten.insert(FGlobalsWritten.end(), written.begin(), written.end());
}

// A procedure that writes what one of its callees writes (a chain of
// procedures that each write the same global and call the one before) has
// its run already: the callee's place, or 0 where none is the same.
Integer TCompiler::SharedGlobalsRun(const TProcEffects& fx, const std::vector<Integer>& written) const {
  for (const Integer callee : fx.Callees) {
    const Integer* run = GlobalsWrittenRun(callee);
    if (static_cast<size_t>(*run) == written.size() && std::equal(written.begin(), written.end(), run + 1))
      return static_cast<Integer>(run - FGlobalsWritten.data());
  }
  return 0;
}

// Most procedures write no global, nor do the ones they call: they share
// the empty run, found without a list made and sorted.
bool TCompiler::WritesNoGlobal(const TProcEffects& fx) const {
  if (!fx.Globals.empty()) return false;
  for (const TProcEffects::TWriteBack& wb : fx.WriteBacks)
    if (wb.Kind != okStack) return false;
  for (const Integer callee : fx.Callees) {
    const Integer* run = GlobalsWrittenRun(callee);
    if (!run || *run != 0) return false;
  }
  return true;
}

namespace {

// The globals each procedure may write, itself or through the procedures
// it calls; any when it calls out of the program. By the index of the
// procedure's effects.
struct TOptGlobalWrites {
  std::vector<char> Any;
  std::vector<std::vector<Integer>> Globals;
  // Only a copy back into a global asks for them, and most programs have
  // none: they are made when one first asks (Of), not for every round.
  bool Made = false;
  const TOptGlobalWrites& Of(const TOptProcs& procs);
};

// The writes of the callees reach their callers round by round. The
// bodies end callees first, but for recursion and forward bodies: a round
// in which every callee came before its caller has reached the end, and
// another round would only find it unchanged.
TOptGlobalWrites OptGlobalWrites(const TOptProcs& procs) {
  const std::deque<TProcEffects>& effects = procs.Effects;
  TOptGlobalWrites w;
  w.Made = true;
  w.Any.reserve(effects.size());
  w.Globals.reserve(effects.size());
  for (const TProcEffects& fx : effects) {
    w.Any.push_back(fx.AnyGlobal);
    w.Globals.push_back(fx.Globals);
  }
  std::vector<Integer> merged;
  for (bool changed = true; changed;) {
    changed = false;
    bool inOrder = true;
    for (size_t i = 0; i < effects.size(); ++i) {
      bool any = w.Any[i];
      std::vector<Integer>& own = w.Globals[i];
      const size_t before = own.size();
      for (Integer callee : effects[i].Callees) {
        const Integer k = procs.ByLabel.EffectsOf(callee);
        if (k >= 0 && static_cast<size_t>(k) >= i) inOrder = false;
        if (k < 0 || w.Any[static_cast<size_t>(k)]) {
          any = true;
          continue;
        }
        const std::vector<Integer>& theirs = w.Globals[static_cast<size_t>(k)];
        merged.clear();
        std::set_union(own.begin(), own.end(), theirs.begin(), theirs.end(), std::back_inserter(merged));
        own.swap(merged);
      }
      if (any != static_cast<bool>(w.Any[i]) || own.size() != before) {
        w.Any[i] = any;
        changed = true;
      }
    }
    if (inOrder) break;
  }
  return w;
}

const TOptGlobalWrites& TOptGlobalWrites::Of(const TOptProcs& procs) {
  if (!Made) *this = OptGlobalWrites(procs);
  return *this;
}

// Whether a nested procedure may write the caller's variable a copy back
// goes to, other than through the argument: through its outer frame, which
// is the calling one when its static link is the calling frame (link
// choice 1). A variable of a frame further out is left to chance.
bool OptNestedWritesCallerSlot(const TProcEffects& fx, const TProcEffects::TWriteBack& wb) {
  if ((wb.Value & StackOfsOuterFrame) || fx.AnyOuter) return true;
  return wb.Link == 1 && std::binary_search(fx.OuterWrites.begin(), fx.OuterWrites.end(), wb.Value);
}

// Whether a copy back from an argument may change its variable: the
// callee may write that parameter, or, for a global, anything the call
// runs may write the global. A variable of the caller's frame is out of a
// procedure of the program's reach, not always out of a nested one's.
bool OptWriteBackNeeded(const TProcEffects::TWriteBack& wb, const TOptProcs& procs, TOptGlobalWrites& made) {
  const Integer k = procs.ByLabel.EffectsOf(wb.Callee);
  if (k < 0 || wb.Param < 0 || wb.Param >= 64) return true;
  const TProcEffects& fx = procs.Effects[static_cast<size_t>(k)];
  if ((fx.WrittenParams >> wb.Param) & 1) return true;
  if (wb.Kind == okStack) return wb.Link >= 0 && OptNestedWritesCallerSlot(fx, wb);
  if (wb.Kind != okGlobal) return true;
  const TOptGlobalWrites& writes = made.Of(procs);
  if (writes.Any[static_cast<size_t>(k)]) return true;
  const std::vector<Integer>& globals = writes.Globals[static_cast<size_t>(k)];
  return std::binary_search(globals.begin(), globals.end(), wb.Value);
}

// A procedure's writes through the procedures nested in it that it calls
// with its frame as their outer one: what they write one frame out is this
// frame, its parameters among it. One that may write further out, or that
// is not known, may write anything this procedure may. True when it adds
// anything.
bool OptAddInnerWrites(TProcEffects& fx, const TOptProcs& procs) {
  std::uint64_t params = fx.WrittenParams;
  bool anyOuter = fx.AnyOuter;
  for (const Integer callee : fx.InnerCallees) {
    const TProcEffects* inner = procs.Find(callee);
    if (!inner || inner->AnyOuter) {
      params = ~std::uint64_t{0};
      anyOuter = true;
      break;
    }
    for (const Integer slot : inner->OuterWrites)
      if (slot & StackOfsNegative) params |= TProcEffects::ParamBit(slot);
  }
  if (params == fx.WrittenParams && anyOuter == fx.AnyOuter) return false;
  fx.WrittenParams = params;
  fx.AnyOuter = anyOuter;
  return true;
}

// Counts the copies back that stay as writes in the effects: a kept copy
// into a parameter writes that parameter, one into a global that global.
// Copies back are kept while what they copy from may change, which is
// again a matter of kept copies (and of what nested procedures write of
// their outer frame, kept copies among it), so this runs to a fixpoint.
// writes: the global writes of the effects answered, those of the last
// round, which changed nothing (or not made yet, where no round asked).
// A round reads them as they stood when it began: they are made then when
// some body copies back into a global, and else no round asks for them.
void OptEffectsWithWriteBacks(const TOptProcs& procs, TOptGlobalWrites& writes) {
  bool globalCopies = false;
  for (const TProcEffects& fx : procs.Effects)
    for (const TProcEffects::TWriteBack& wb : fx.WriteBacks) globalCopies = globalCopies || wb.Kind == okGlobal;
  for (bool changed = true; changed;) {
    changed = false;
    writes.Made = false;
    if (globalCopies) writes.Of(procs);
    for (TProcEffects& fx : procs.Effects) {
      if (OptAddInnerWrites(fx, procs)) changed = true;
      for (const TProcEffects::TWriteBack& wb : fx.WriteBacks) {
        if (!OptWriteBackNeeded(wb, procs, writes)) continue;
        if (wb.Kind == okStack && (wb.Value & StackOfsNegative) && !(wb.Value & ~(StackOfsNegative | StackOfsMagnitude))) {
          const std::uint64_t bit = TProcEffects::ParamBit(wb.Value);
          if ((fx.WrittenParams & bit) != bit) {
            fx.WrittenParams |= bit;
            changed = true;
          }
        } else if (wb.Kind == okGlobal && !std::binary_search(fx.Globals.begin(), fx.Globals.end(), wb.Value)) {
          fx.Globals.insert(std::upper_bound(fx.Globals.begin(), fx.Globals.end(), wb.Value), wb.Value);
          changed = true;
        } else if (wb.Kind != okStack && wb.Kind != okGlobal && !fx.AnyGlobal) {
          fx.AnyGlobal = true;
          changed = true;
        }
      }
    }
  }
}

bool OptIsDrop(const TCodeRow& row) {
  return row.Code == crInstruction && row.Cmnd == OpDoneLocalVars && row.Val2 == 0 && row.Val1 >= 0;
}

// A move of a call's result out of Res on the given line.
bool OptIsResultMove(const TCodeRow& row, Integer line) {
  return row.Code == crInstruction && row.Line == line && OptDesc(row).Family == TOpFamily::Move &&
         row.Loc1 == okRegister && row.Val1 == rnRes;
}

// Calls f with each label a row names as an operand.
template <class F>
void OptForEachLabel(const TCodeRow& row, F f) {
  if (row.Loc1 == okLabel) f(row.Val1);
  if (row.Loc2 == okLabel) f(row.Val2);
  if (row.Loc3 == okLabel) f(row.Val3);
}

// What the walk that resolves the copies back notes of the rows it leaves,
// so that the value-return passes behind it go straight to the few rows
// they may change: a large program's code map is many times a core's
// cache, and every walk over it reads it all from memory again.
struct TOptMapNotes {
  std::vector<Integer> LabelOperands;  // those of every row but a label, one per operand
  std::vector<size_t> Jumps;           // the jumps to a label
  std::vector<size_t> FrameReturns;
};

// The link's layout of the rows the walk leaves, made as it seals them, in
// their order; where a label stands is read from it too. A row changed
// after it was laid out (by the walk or the passes behind it) has its
// change of size noted by its row, and the targets behind it move by that
// when the layout is done.
struct TOptLayout {
  const TAnsiStrings& Info;
  TCodeLayout Layout;
  std::vector<std::pair<size_t, Int64>> Resized;  // in row order up to Merged
  size_t Merged = 0;
  bool Known = true;  // no row of a kind the link does not write

  Integer SizeOf(const TCodeRow& row) const { return LinkedRowSize(row, Info); }
  // Lays row at out at offset; answers its size.
  Integer Place(const TCodeRow& row, size_t at, Int64 offset) {
    if (row.Code == crLabel || row.Code == crData) {
      if (row.Code == crLabel && row.Cmnd == 1) Layout.Entry = static_cast<Integer>(Layout.Targets.size());
      Layout.Targets.push_back({at, offset, row.Val1, row.Code == crLabel});
    }
    return SizeOf(row);
  }
  // Row at, laid out at before bytes, now takes what it takes.
  void Resize(const TCodeRow& row, size_t at, Integer before) {
    if (const Integer after = SizeOf(row); after != before) Resized.push_back({at, after - before});
  }
  void Replace(TCodeRow& row, size_t at, const TCodeRow& with) {
    const Integer before = SizeOf(row);
    row = with;
    Resize(row, at, before);
  }
  void TakeOut(TCodeRow& row, size_t at) {
    const Integer before = SizeOf(row);
    row.Code = 0;
    Resize(row, at, before);
  }
  // A pass that resizes rows has ended. Each goes in row order, so its
  // changes are merged with those before, not sorted with them.
  void EndPass() {
    const auto from = Resized.begin() + static_cast<std::ptrdiff_t>(Merged);
    if (!std::is_sorted(from, Resized.end())) std::sort(from, Resized.end());
    std::inplace_merge(Resized.begin(), from, Resized.end());
    Merged = Resized.size();
  }
  TCodeLayout Done() {
    assert(Merged == Resized.size() && std::is_sorted(Resized.begin(), Resized.end()));
    Int64 shift = 0;
    size_t r = 0;
    for (TCodeLayout::TTarget& t : Layout.Targets) {
      for (; r < Resized.size() && Resized[r].first < t.Row; ++r) shift += Resized[r].second;
      t.Offset += shift;
    }
    for (; r < Resized.size(); ++r) shift += Resized[r].second;
    Layout.Size += shift;
    Layout.Made = Known;
    return std::move(Layout);
  }
};

// The drop at row at, right behind a call of a procedure of the program
// past only the moves of its result, all of one line: made by the call's
// return (true), for the caller to take the drop out. The rows between are
// never taken out: only drops are, and none stands among the moves.
// The call's growth in the layout is answered in grown.
bool OptDropMadeByCall(std::vector<TCodeRow>& code, size_t at, const TOptLayout& layout, Integer& grown) {
  const TCodeRow& drop = code[at];
  if (drop.Val1 == 0) return false;
  size_t k = at;
  while (k > 0 && OptIsResultMove(code[k - 1], drop.Line)) --k;
  if (k == 0) return false;
  TCodeRow& call = code[k - 1];
  if (call.Code != crInstruction || (call.Cmnd != OpCall && call.Cmnd != OpLocalCall) || call.Loc1 != okLabel ||
      call.Line != drop.Line)
    return false;
  // The call was noted before: the operand it gains here names no label,
  // and the one it loses named none either.
  assert(call.Loc3 != okLabel);
  const Integer before = layout.SizeOf(call);
  call.Cmnd = call.Cmnd == OpCall ? OpCallDrop : OpLocalCallDrop;
  call.Val3 = drop.Val1;
  call.Loc3 = okImmediate;
  // The rows laid out behind the call are the moves of its result: no
  // label or data row, so only the code's end moves.
  assert(layout.Layout.Targets.empty() || layout.Layout.Targets.back().Row < k - 1);
  grown = layout.SizeOf(call) - before;
  return true;
}

// The end of the rows laid out so far. The walk keeps it apart from the
// layout's lists, in a place of its own that no store to those may change.
struct TOptLayoutEnd {
  Int64 Offset = 0;
  bool Known = true;
};

// Row at is final, the next row not being merged into it: it is noted, or,
// a drop a call's return makes, taken out; then laid out at end. drop: the
// walk's word on whether the row is a drop (it asked once).
[[gnu::always_inline]] inline void OptSealRow(std::vector<TCodeRow>& code, TCodeRow& row, size_t at, bool drop,
                                              TOptMapNotes& notes, TOptLayout& layout, TOptLayoutEnd& end) {
  if (row.Code != crLabel) OptForEachLabel(row, [&notes](Integer label) { notes.LabelOperands.push_back(label); });
  if (row.Code == crInstruction) {
    Integer grown = 0;
    if (row.Cmnd == OpJump && row.Loc1 == okLabel) {
      notes.Jumps.push_back(at);
    } else if (row.Cmnd == OpFrameReturn) {
      notes.FrameReturns.push_back(at);
    } else if (drop && OptDropMadeByCall(code, at, layout, grown)) {
      row.Code = 0;
      end.Offset += grown;
    }
  }
  const Integer size = layout.Place(row, at, end.Offset);
  end.Known = end.Known && size >= 0;
  end.Offset += size;
}

// Copies back from arguments that cannot have changed become drops,
// neighbouring drops of one line become one, and the drop right behind a
// call (past the moves of its result) is made by the call's return: all in
// one walk that changes only those rows where they stand. The rows it takes
// out (Code 0) stay until the link lays the code out, so that the rows
// noted keep their places; every pass passes them by.
TOptMapNotes OptResolveWriteBacks(std::vector<TCodeRow>& code, const TOptProcs& procs, TOptGlobalWrites& writes,
                                  size_t labels, TOptLayout& layout) {
  // Room for about as many of each as the program has labels: a large
  // program's lists then never grow by copying.
  TOptMapNotes notes;
  notes.LabelOperands.reserve(2 * labels);
  notes.Jumps.reserve(labels);
  // The walk changes rows, never their number.
  const size_t count = code.size();
  // Read once: the stores into rows could otherwise be taken as changing
  // where the map's rows lie.
  TCodeRow* const rows = code.data();
  TOptLayoutEnd end;
  size_t last = count;  // the last row kept, none yet
  // Whether the last row kept is a drop: asked of each row once, as it
  // comes. A drop merged into it leaves it one.
  bool lastDrop = false;
  for (size_t i = 0; i < count; ++i) {
    TCodeRow& row = rows[i];
    // The bodies come out of the flow pass compacted: a row taken out here
    // is one this walk or the passes behind it took out.
    assert(row.Code != 0);
    // Few rows copy back: their mark is asked first.
    if (row.WriteBackLabel >= 0 && row.Code == crInstruction &&
        !OptWriteBackNeeded({row.WriteBackLabel, row.WriteBackParam, row.Loc1, row.Val1, row.WriteBackLink}, procs,
                            writes))
      row = {crInstruction, OpDoneLocalVars, 1, 0, okImmediate, okImmediate, -1, row.Line};
    const bool drop = OptIsDrop(row);
    if (drop && lastDrop && rows[last].Line == row.Line) {
      rows[last].Val1 += row.Val1;
      row.Code = 0;
      continue;
    }
    if (last < i) OptSealRow(code, rows[last], last, lastDrop, notes, layout, end);
    last = i;
    lastDrop = drop;
  }
  if (last < count) OptSealRow(code, rows[last], last, lastDrop, notes, layout, end);
  layout.Layout.Size = end.Offset;
  layout.Known = end.Known;
  return notes;
}

// The opcode of a value return doing what row does to the place (loc,
// place): Res, or a slot of the frame. Answers the operand it reads (a
// slot, or a constant that fits the instruction), or -1.
// The value-return passes ask this of every row they may fuse: inlined,
// most rows are turned away in a few steps.
[[gnu::always_inline]] inline Integer OptValueReturn(const TCodeRow& row, const TAnsiStrings* info, TOpLoc loc,
                                                     Integer place, Integer& operand) {
  if (row.Code != crInstruction) return -1;
  const TOpDesc& d = OptDesc(row);
  if (d.Family == TOpFamily::Move && d.Loc1 == olStack && d.Loc2 == loc && row.Val2 == place) {
    operand = row.Val1;
    return d.Type == otInt ? OpReturnIntStack : d.Type == otFlt ? OpReturnFltStack : -1;
  }
  if (d.Type != otInt || row.Val1 != place) return -1;
  if (d.Family == TOpFamily::Imm && static_cast<TArithOp>(d.Op) == TArithOp::Set && d.Loc1 == loc &&
      row.Loc2 == okImmediate) {
    operand = row.Val2;
    return OpReturnIntImm;
  }
  if (d.Family == TOpFamily::CodeTo && d.Loc2 == loc && row.Info >= 0 && info) {
    const Int64 value = InlineIntOf(info->Strings(row.Info));
    if (!OptFitsImmediate(value)) return -1;
    operand = static_cast<Integer>(value);
    return OpReturnIntImm;
  }
  return -1;
}

// A slot of the own frame above its base: the frame ends with the return,
// so nothing reads it afterwards (a parameter is copied back by the caller,
// a slot of an outer frame lives on).
bool OptDiesWithFrame(Integer slot) {
  return slot >= 0 && (slot & ~StackOfsMagnitude) == 0;
}

// Whether a row is a value return (a move into Res and the return, fused).
bool OptIsValueReturn(const TCodeRow& row) {
  return row.Code == crInstruction &&
         (row.Cmnd == OpReturnIntStack || row.Cmnd == OpReturnFltStack || row.Cmnd == OpReturnIntImm);
}

// How many operands name each label (none: a label outside the span).
// Kept as rows change, so that it is made once for all the passes.
using TOptLabelUses = TByLabel<Integer>;

TOptLabelUses OptLabelUses(const std::vector<Integer>& labels) {
  TOptLabelUses uses;
  if (!labels.empty()) {
    const auto [low, high] = std::minmax_element(labels.begin(), labels.end());
    uses.Span(*low, *high);
  }
  for (const Integer label : labels) ++uses[label];
  return uses;
}

// A row about to be replaced by a value return (which names no label)
// stops naming its labels. Every row the walk left was counted, so its
// labels lie in the span.
void OptForgetLabelUses(const TCodeRow& row, TOptLabelUses& uses) {
  OptForEachLabel(row, [&uses](Integer label) { --uses[label]; });
}

[[maybe_unused]] bool OptNamesNoLabel(const TCodeRow& row) {
  bool none = true;
  OptForEachLabel(row, [&none](Integer) { none = false; });
  return none;
}

// Whether a row is a label no row goes to.
bool OptIsUnnamedLabel(const TCodeRow& row, const TOptLabelUses& uses) {
  if (row.Code != crLabel) return false;
  const Integer* count = uses.Find(row.Val1);
  return !count || *count == 0;
}

// Where each label stands, by its row plus one (0: never placed); a label
// placed twice is found where it stands first. targets: the layout's, in
// row order.
TByLabel<size_t> OptLabelRows(const std::vector<TCodeLayout::TTarget>& targets) {
  Integer low = std::numeric_limits<Integer>::max(), high = std::numeric_limits<Integer>::min();
  for (const TCodeLayout::TTarget& t : targets)
    if (t.Label) {
      low = std::min(low, t.ID);
      high = std::max(high, t.ID);
    }
  TByLabel<size_t> at;
  at.Span(low, high);
  for (auto it = targets.rbegin(); it != targets.rend(); ++it)
    if (it->Label) at[it->ID] = it->Row + 1;
  return at;
}

// The first instruction from i on that is not taken out.
size_t OptNextInstruction(const std::vector<TCodeRow>& code, size_t i) {
  while (i < code.size() && (code[i].Code == 0 || code[i].Code == crLabel)) ++i;
  return i;
}

// The row every way into row i passes (none where a label some row goes to
// stands between), or code.size().
size_t OptRowBefore(const std::vector<TCodeRow>& code, size_t i, const TOptLabelUses& uses) {
  while (i > 0 && (code[i - 1].Code == 0 || OptIsUnnamedLabel(code[i - 1], uses))) --i;
  return i == 0 ? code.size() : i - 1;
}

// The value return made of a row, with the line of the return it takes in
// kept in the cell behind it.
TCodeRow OptValueReturnRow(Integer opcode, Integer operand, Integer line, Integer returnLine) {
  TCodeRow row{crInstruction, opcode, operand, 0, opcode == OpReturnIntImm ? okImmediate : okStack, okNone, -1, line};
  row.Val3 = returnLine;
  row.Loc3 = okImmediate;
  return row;
}

// The return keeps its own line in the cell behind the fused instruction:
// the loops that report lines take the two apart again. A value return
// stands for two rows with lines of their own: a change here may drop one
// of those lines only where a neighbour of the same line stays, so that
// the debugger still stops on each line it stopped on.

// A function's value moved into Res right before the return from its
// frame becomes one instruction that does both. A label some row goes to
// stands between a move and a return only where a way into the return
// skips the move: those pairs stay. Answers the value returns made.
std::vector<size_t> OptFuseValueReturns(std::vector<TCodeRow>& code, const TAnsiStrings* info,
                                        const std::vector<size_t>& frameReturns, const TOptLabelUses& uses,
                                        TOptLayout& layout) {
  std::vector<size_t> made;
  for (const size_t k : frameReturns) {
    const size_t i = OptRowBefore(code, k, uses);
    if (i == code.size()) continue;
    TCodeRow& move = code[i];
    Integer operand = 0;
    const Integer opcode = OptValueReturn(move, info, olReg, rnRes, operand);
    if (opcode < 0) continue;
    // A move or a set names no label: the labels' uses stand for the rows
    // still to come.
    assert(OptNamesNoLabel(move));
    layout.Replace(move, i, OptValueReturnRow(opcode, operand, move.Line, code[k].Line));
    layout.TakeOut(code[k], k);
    made.push_back(i);
  }
  return made;
}

// A jump to a value return (the join behind the branches of an if that
// each set the result) becomes the return itself. The jump's line takes
// the place of the move's; the move's own line is that or the return's.
// Answers the value returns made, in row order.
std::vector<size_t> OptThreadJumpsToValueReturns(std::vector<TCodeRow>& code, const TOptMapNotes& notes,
                                                 TOptLabelUses& uses, TOptLayout& layout) {
  std::vector<size_t> made;
  const TByLabel<size_t> labelRows = OptLabelRows(layout.Layout.Targets);
  for (const size_t j : notes.Jumps) {
    TCodeRow& jump = code[j];
    const size_t* row = labelRows.Find(jump.Val1);
    if (!row || *row == 0) continue;
    const size_t at = OptNextInstruction(code, *row - 1);
    if (at >= code.size() || !OptIsValueReturn(code[at])) continue;
    const TCodeRow& ret = code[at];
    if (ret.Line != ret.Val3 && ret.Line != jump.Line) continue;
    const Integer line = jump.Line;
    OptForgetLabelUses(jump, uses);
    layout.Replace(jump, j, ret);
    jump.Line = line;
    made.push_back(j);
  }
  return made;
}

// A value moved into a slot of the frame only to be returned from it
// (result := x at the end of a function) is returned from where it came.
// The move's line takes the place of the move into Res, whose line is that
// or the return's. returns: the value returns, in row order.
void OptFoldMovesIntoValueReturns(std::vector<TCodeRow>& code, const TAnsiStrings* info,
                                  const std::vector<size_t>& returns, const TOptLabelUses& uses, TOptLayout& layout) {
  for (const size_t i : returns) {
    TCodeRow& ret = code[i];
    if (!OptIsValueReturn(ret) || ret.Cmnd == OpReturnIntImm || !OptDiesWithFrame(ret.Val1)) continue;
    const size_t j = OptRowBefore(code, i, uses);
    if (j == code.size() || code[j].Code != crInstruction) continue;
    TCodeRow& move = code[j];
    if (ret.Line != move.Line && ret.Line != ret.Val3) continue;
    Integer source = 0;
    const Integer opcode = OptValueReturn(move, info, olStack, ret.Val1, source);
    if (opcode < 0 || (opcode == OpReturnFltStack) != (ret.Cmnd == OpReturnFltStack)) continue;
    layout.Replace(move, j, OptValueReturnRow(opcode, source, move.Line, ret.Val3));
    layout.TakeOut(ret, i);
  }
}

}  // namespace

// Past the walk over the whole map, the value-return passes go only to the
// rows it noted, and the labels rows go to are counted once: a row a pass
// replaces stops naming its labels there. The walk also lays the code out
// for the link, so that the link's one walk over the map is the one that
// writes it; the rows taken out stay where they stand, passed by there.
void TCompiler::ResolveWriteBacks() {
  FCodeLayout = {};
  if (!Optimizing()) return;
  // Nothing reads the bodies' effects after this: the copies back are
  // counted into them where they stand.
  TOptGlobalWrites writes;
  const TOptProcs procs{FProcEffects, FProcsByLabel};
  OptEffectsWithWriteBacks(procs, writes);
  std::vector<TCodeRow>& code = FCodeMap;
  // From here the map holds rows taken out until the link's layout passes
  // them by; the map the compiler shows drops them, also when the compile
  // ends in an error before the link.
  FCodeMapHoles = true;
  // The layout's targets: every label and global cell has a row at most.
  TOptLayout layout{*FInfoList};
  layout.Layout.Targets.reserve(static_cast<size_t>(FGlobalLabels->Count()) + static_cast<size_t>(FGlobalVars->Count()));
  const TOptMapNotes notes =
      OptResolveWriteBacks(code, procs, writes, static_cast<size_t>(FGlobalLabels->Count()), layout);
  TOptLabelUses uses = OptLabelUses(notes.LabelOperands);
  std::vector<size_t> returns = OptFuseValueReturns(code, FInfoList.get(), notes.FrameReturns, uses, layout);
  layout.EndPass();
  const size_t fused = returns.size();
  const std::vector<size_t> threaded = OptThreadJumpsToValueReturns(code, notes, uses, layout);
  layout.EndPass();
  returns.insert(returns.end(), threaded.begin(), threaded.end());
  std::inplace_merge(returns.begin(), returns.begin() + static_cast<std::ptrdiff_t>(fused), returns.end());
  OptFoldMovesIntoValueReturns(code, FInfoList.get(), returns, uses, layout);
  layout.EndPass();
  FCodeLayout = layout.Done();
}

}  // namespace qrv::abl
