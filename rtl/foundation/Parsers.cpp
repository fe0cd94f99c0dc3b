#include "Parsers.h"

#include <cmath>
#include <limits>
#include <string_view>

#include "AnsiStrings.h"
#include "CodePage.h"
#include "Collation.h"
#include "PrjUtils.h"

namespace qrv {

namespace {

const char* const BadExpressionText = "Не корректное выражение";

[[noreturn]] void BadExpression() { throw plat::Exception(BadExpressionText); }

// Character classes of the token reader.
enum TFilterClass : plat::Byte {
  fcNumber,      // "," and digits
  fcIdent,       // letters, "$", ".", "\", "_"
  fcSingle,      // one-character operators and the end marker
  fcCompare,     // "<", "=", ">"
  fcBracket,     // "(", ")"
  fcSeparator,   // LF, CR, space
  fcQuote,       // "'"
  fcList,        // "[", "]"
  fcSkip         // anything else: passed over, ends nothing
};

TFilterClass FilterClassOf(unsigned char c) {
  if (c == ',' || (c >= '0' && c <= '9')) return fcNumber;
  if (c == '$' || c == '.' || c == '\\' || c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
      c >= 0xC0)
    return fcIdent;
  switch (c) {
    case '#': case '%': case '&': case '*': case '+': case '-': case '/': case ':': case '^': case '|':
      return fcSingle;
    case '<': case '=': case '>': return fcCompare;
    case '(': case ')': return fcBracket;
    case '\n': case '\r': case ' ': return fcSeparator;
    case '\'': return fcQuote;
    case '[': case ']': return fcList;
    default: return fcSkip;
  }
}

bool IsIdentChar(unsigned char c) {
  TFilterClass cls = FilterClassOf(c);
  return cls == fcIdent || cls == fcNumber;
}

bool ContinuesRun(TFilterClass run, unsigned char c) {
  if (run == fcNumber) return FilterClassOf(c) == fcNumber;
  if (run == fcIdent) return IsIdentChar(c);
  return run == fcCompare && FilterClassOf(c) == fcCompare;
}

using plat::IsDigit;

bool PassesIdentTest(std::string_view token) {
  if (token.empty() || IsDigit(token[0])) return false;
  for (char c : token)
    if (!IsIdentChar(static_cast<unsigned char>(c))) return false;
  return true;
}

bool IsNumberToken(std::string_view token) {
  int commas = 0;
  for (char c : token) {
    if (c == ',') ++commas;
    else if (!IsDigit(c)) return false;
  }
  return commas <= 1;
}

bool Enclosed(std::string_view token, char open, char close) {
  return token.size() >= 2 && token.front() == open && token.back() == close;
}

struct TKeyword {
  const char* Text;
  TCalcType Kind;
  TMathOperation Operation;
};
const TKeyword Keywords[] = {
    {"AND", ivMul, opAnd},     {"OR", ivMul, opOr},      {"XOR", ivMul, opXOR}, {"DIV", ivMul, opDiv},
    {"MOD", ivMul, opMod},     {"IN", ivMul, opContain}, {"<=", ivMul, opBelow}, {">=", ivMul, opAbove},
    {"<>", ivMul, opDiff},     {"NOT", ivNot, opNot},
};

TMathOperation SingleOperation(char c) {
  switch (c) {
    case '*': return opMul;
    case '/': return opFrac;
    case ':': return opDiv;
    case '^': return opMod;
    case '%': return opPercent;
    case '&': return opAnd;
    case '|': return opOr;
    case '=': return opEquel;
    case '<': return opLess;
    case '>': return opGreate;
    default: return opNone;
  }
}

// The elements of a list literal: pieces split at spaces and commas.
TAnsiStrings* ReadListLiteral(std::string_view inner) {
  auto* list = new TAnsiStrings(true);
  size_t i = 0;
  while (i < inner.size()) {
    size_t end = inner.find_first_of(" ,", i);
    if (end == std::string_view::npos) end = inner.size();
    std::string_view piece = inner.substr(i, end - i);
    i = end + 1;
    if (piece.empty()) continue;
    if (Enclosed(piece, '\'', '\'')) list->Add(AnsiString(piece.substr(1, piece.size() - 2)));
    else list->AddObjectValue(AnsiString(piece), AnsiStrToIntDef(AnsiString(piece), 0));
  }
  if (list->Count() > 0) return list;
  delete list;
  return nullptr;
}

}  // namespace

// Reads the tokens, gives each its meaning and checks the order.
class TExpressionCompiler {
 public:
  TExpressionCompiler(TExpressionList& list, const TIdentProc& identProc) : FList(list), FIdentProc(identProc) {}

  void Run(std::string_view text) {
    AnsiString run;
    TFilterClass runClass = fcSkip;
    for (size_t i = 0; i < text.size(); ++i) {
      auto c = static_cast<unsigned char>(text[i]);
      TFilterClass cls = FilterClassOf(c);
      if (cls == fcSkip) continue;
      if (!run.empty() && ContinuesRun(runClass, c)) {
        run += static_cast<char>(c);
        continue;
      }
      if (!run.empty()) Token(run);
      run.clear();
      switch (cls) {
        case fcNumber:
        case fcIdent:
        case fcCompare:
          run = static_cast<char>(c);
          runClass = cls;
          break;
        case fcSingle:
        case fcBracket:
          Token(text.substr(i, 1));
          break;
        case fcQuote:
        case fcList:
          if (c == ']') BadExpression();
          i = Enclosure(text, i, c == '[' ? ']' : '\'');
          break;
        default:
          break;
      }
    }
    if (!run.empty()) Token(run);
    if (FDepth != 0) BadExpression();
  }

 private:
  // Takes the token from text[start] to the closing character; answers
  // its position. An unclosed quote or list is a syntax error.
  size_t Enclosure(std::string_view text, size_t start, char close) {
    size_t end = text.find(close, start + 1);
    if (end == std::string_view::npos) BadExpression();
    Token(text.substr(start, end - start + 1));
    return end;
  }

  void Token(std::string_view token) {
    TValRec& rec = FList.FItems.emplace_back();
    if (token.size() == 1) SingleMeaning(rec, token[0]);
    else LongMeaning(rec, token);
    Check(rec.CalcType);
  }

  void SingleMeaning(TValRec& rec, char c) {
    if (c == '+' || c == '-') {
      rec.CalcType = ivSum;
      rec.Operation = c == '+' ? opAdd : opSub;
      rec.Value = c == '+' ? 1 : -1;
    } else if (c == '(' || c == ')' || c == '#') {
      rec.CalcType = c == '(' ? ivLBr : c == ')' ? ivRBr : ivEqv;
      if (c == '(' && ++FDepth > MaxExpressionDepth) BadExpression();
      if (c == ')' && --FDepth < 0) BadExpression();  // a ")" before its "(" is unbalanced too
    } else if (IsDigit(c)) {
      rec.CalcType = ivVal;
      rec.Value = c - '0';
      rec.Chars = c;
    } else if (PassesIdentTest(std::string_view(&c, 1))) {
      Identifier(rec, AnsiString(1, c));
    } else {
      rec.CalcType = ivMul;
      rec.Operation = SingleOperation(c);
    }
  }

  void LongMeaning(TValRec& rec, std::string_view token) {
    if (Enclosed(token, '\'', '\'')) {
      rec.CalcType = ivVal;
      rec.ValType = vtChars;
      rec.Chars = token.substr(1, token.size() - 2);
      rec.Value = AnyStrToFloat(rec.Chars);
      return;
    }
    if (Enclosed(token, '[', ']')) {
      rec.CalcType = ivVal;
      rec.ValType = vtArray;
      rec.List = ReadListLiteral(token.substr(1, token.size() - 2));
      return;
    }
    for (const TKeyword& k : Keywords) {
      if (plat::AnsiSameText(token, k.Text)) {
        rec.CalcType = k.Kind;
        rec.Operation = k.Operation;
        return;
      }
    }
    if (IsNumberToken(token)) {
      rec.CalcType = ivVal;
      rec.Chars = token;
      rec.Value = AnyStrToFloat(rec.Chars);
    } else if (PassesIdentTest(token)) {
      Identifier(rec, AnsiString(token));
    } else {
      rec.CalcType = ivMul;  // an operator nobody knows: opNone
    }
  }

  void Identifier(TValRec& rec, const AnsiString& ident) {
    FIdentProc(rec, ident);
    rec.CalcType = ivVar;
  }

  // Checks the token against the kind of the one before it.
  void Check(TCalcType kind) {
    bool afterOperand = FPrevious == ivVal || FPrevious == ivVar;
    bool afterOperator = FPrevious == ivMul || FPrevious == ivSum;
    bool bad = false;
    switch (kind) {
      case ivMul: bad = afterOperator || FPrevious == ivEqv; break;
      case ivVal:
      case ivVar: bad = FPrevious == ivRBr; break;
      case ivLBr: bad = afterOperand; break;
      case ivRBr:
      case ivEqv: bad = afterOperator || FPrevious == ivLBr; break;
      default: break;
    }
    if (bad) BadExpression();
    FPrevious = kind;
  }

  TExpressionList& FList;
  const TIdentProc& FIdentProc;
  TCalcType FPrevious = ivEqv;
  Integer FDepth = 0;
};

TExpressionList::~TExpressionList() {
  for (TValRec& rec : FItems) delete rec.List;
}

std::unique_ptr<TExpressionList> CreateExpressionList(const AnsiString& expression, const TIdentProc& identProc) {
  if (expression.empty() || !identProc) return nullptr;
  auto list = std::make_unique<TExpressionList>();
  TExpressionCompiler(*list, identProc).Run(expression + "#");
  return list;
}

namespace {

bool ListHasNumber(const TAnsiStrings& list, double value) {
  double whole = TruncFloat(value);
  for (Integer i = 0; i < list.Count(); ++i)
    if (static_cast<double>(list.GetObjectValue(i)) == whole) return true;
  return false;
}

double NumberOperation(TMathOperation op, double l, const TValRec& right) {
  double r = right.Value;
  switch (op) {
    case opMul: return l * r;
    case opFrac: return r == 0 ? 0 : l / r;
    case opDiv: return FloatDiv(l, r);
    case opMod: return FloatMod(l, r);
    case opPercent: return r * l / 100;
    case opEquel: return l == r;
    case opDiff: return l != r;
    case opLess: return l < r;
    case opGreate: return l > r;
    case opBelow: return l <= r;
    case opAbove: return l >= r;
    case opAnd: return static_cast<double>(RoundToInt64(l) & RoundToInt64(r));
    case opOr: return static_cast<double>(RoundToInt64(l) | RoundToInt64(r));
    case opXOR: return static_cast<double>(RoundToInt64(l) ^ RoundToInt64(r));
    case opContain:
      if (right.ValType == vtArray && right.List) return ListHasNumber(*right.List, l);
      return l == r;
    default: return 0;
  }
}

double StringOperation(TMathOperation op, const AnsiString& l, const TValRec& right) {
  const AnsiString& r = right.Chars;
  switch (op) {
    case opEquel: return plat::AnsiSameText(l, r);
    case opDiff: return l != r;
    case opLess: return l.compare(r) < 0;
    case opGreate: return l.compare(r) > 0;
    case opContain: {
      if (right.ValType == vtArray && right.List) {
        Integer index = 0;
        return right.List->Find(l, index);
      }
      return plat::AnsiUpperCase(r).find(plat::AnsiUpperCase(l)) != AnsiString::npos;
    }
    default: return 0;
  }
}

// One evaluation: a cursor over the compiled list.
class TExpressionEvaluator {
 public:
  TExpressionEvaluator(const TExpressionList& list, const TValueProc& valueProc)
      : FList(list), FValueProc(valueProc) {}

  TValRec Sum(TCalcType stop) {
    TValRec result;
    for (;;) {
      double factor = Signs();
      bool negate = Negations();
      if (Peek() == ivErr) return result;
      TValRec operand;
      if (Operand(operand)) {
        Term(Adjust(operand, factor, negate));
        Add(result, operand);
      }
      TCalcType kind = Peek();
      if (kind == stop || kind == ivEqv) {
        ++FPos;
        return result;
      }
    }
  }

 private:
  TCalcType Peek() const { return FPos < FList.Count() ? FList.Items(FPos).CalcType : ivErr; }

  double Signs() {
    double factor = 1;
    while (Peek() == ivSum) factor *= FList.Items(FPos++).Value;
    return factor;
  }
  bool Negations() {
    bool negate = false;
    while (Peek() == ivNot) {
      negate = !negate;
      ++FPos;
    }
    return negate;
  }

  // Reads a literal, an identifier's value or a parenthesised sum into
  // operand; false (and the token passed over) for anything else.
  bool Operand(TValRec& operand) {
    TCalcType kind = Peek();
    if (kind == ivErr) return false;
    const TValRec& token = FList.Items(FPos++);
    switch (kind) {
      case ivVal:
        operand = token;
        return true;
      case ivVar:
        operand = token;
        FValueProc(operand, token);
        return true;
      case ivLBr:
        operand = Sum(ivRBr);
        return true;
      default:
        return false;
    }
  }

  static TValRec& Adjust(TValRec& operand, double factor, bool negate) {
    operand.Value *= factor;
    if (negate) operand.Value = operand.Value == 0 ? 1 : 0;
    return operand;
  }

  void Term(TValRec& left) {
    while (Peek() == ivMul) {
      TMathOperation op = FList.Items(FPos++).Operation;
      double factor = Signs();
      bool negate = Negations();
      TValRec right;
      if (!Operand(right)) right = TValRec();
      if (negate) right.Value = right.Value == 0 ? 1 : 0;
      right.Value *= factor;
      Apply(op, left, right);
    }
  }

  static void Apply(TMathOperation op, TValRec& left, const TValRec& right) {
    double value = 0;
    if (left.ValType == vtNumber) value = NumberOperation(op, left.Value, right);
    else if (left.ValType == vtChars) value = StringOperation(op, left.Chars, right);
    left.ValType = vtNumber;
    left.Value = value;
    left.Chars.clear();
    left.List = nullptr;
  }

  // A list term sets the type and adds nothing.
  static void Add(TValRec& result, const TValRec& term) {
    result.ValType = term.ValType;
    if (term.ValType == vtNumber) result.Value += term.Value;
    else result.Chars += term.Chars;
  }

  const TExpressionList& FList;
  const TValueProc& FValueProc;
  Integer FPos = 0;
};

}  // namespace

TValRec CalcExpressionList(const TExpressionList* list, const TValueProc& valueProc) {
  if (!list || !valueProc) return TValRec();
  return TExpressionEvaluator(*list, valueProc).Sum(ivEqv);
}

}  // namespace qrv
