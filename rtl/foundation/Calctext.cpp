#include "Calctext.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "AnsiStrings.h"
#include "FormatText.h"
#include "PrjUtils.h"

namespace qrv {

namespace {

constexpr Integer MaxVariableDepth = 32;

enum TCharClass : plat::Byte { ccInvalid, ccSeparator, ccName, ccNumber, ccOperator };

constexpr bool IsMulOperator(char c) {
  switch (c) {
    case '#': case '%': case '&': case '*': case '/': case ':': case '<': case '>': case '?': case '^': case '|':
      return true;
    default:
      return false;
  }
}

constexpr TCharClass ClassOf(unsigned char c) {
  if (c == ' ' || c == '\r' || c == '\n') return ccSeparator;
  if (c == ',' || (c >= '0' && c <= '9')) return ccNumber;
  if (c == '!' || c == '.' || c == '[' || c == '\\' || c == ']' || c == '_' || (c >= 'A' && c <= 'Z') ||
      (c >= 'a' && c <= 'z') || c >= 0xC0)
    return ccName;
  if (IsMulOperator(static_cast<char>(c)) || c == '(' || c == ')' || c == '+' || c == '-' || c == '=')
    return ccOperator;
  return ccInvalid;
}

// Digits with at most one decimal separator, the one of the formats in
// force, since the number is read with it.
bool IsNumberText(std::string_view token) {
  const char separator = CurrentDecimalSeparator();
  int separators = 0;
  for (char c : token) {
    if (c == separator) ++separators;
    else if (c < '0' || c > '9') return false;
  }
  return separators <= 1;
}

bool IsNameText(std::string_view token) {
  if (token.empty() || (token[0] >= '0' && token[0] <= '9')) return false;
  for (char c : token)
    if (ClassOf(static_cast<unsigned char>(c)) != ccName) return false;
  return true;
}

TCalcConst KindOf(std::string_view token) {
  char c = token[0];
  if (c == '+' || c == '-') return ivSum;
  if (IsMulOperator(c)) return ivMul;
  if (c == '(') return ivLBr;
  if (c == ')') return ivRBr;
  if (c == '=') return ivEqv;
  if (IsNumberText(token)) return ivVal;
  if (IsNameText(token)) return ivVar;
  return ivErr;
}

// Kinds that may not come before a token of the given kind.
TCalcConsts ForbiddenBefore(TCalcConst kind) {
  switch (kind) {
    case ivMul: return {ivMul, ivSum, ivEqv};
    case ivVal:
    case ivVar: return {ivRBr};
    case ivEqv:
    case ivRBr: return {ivMul, ivSum, ivLBr};
    case ivLBr: return {ivVal, ivVar};
    default: return {};
  }
}

// Cuts the expression into the list; false when it is invalid.
class TTokenizer {
 public:
  explicit TTokenizer(TAnsiStrings& list) : FList(list) {}

  bool Run(std::string_view text) {
    const char separator = CurrentDecimalSeparator();
    for (size_t i = 0; i < text.size(); ++i) {
      // The decimal separator belongs to the number whatever else it is.
      switch (text[i] == separator ? ccNumber : ClassOf(static_cast<unsigned char>(text[i]))) {
        case ccName:
        case ccNumber:
          if (FStart == std::string_view::npos) FStart = i;
          break;
        case ccSeparator:
          if (!Flush(text, i)) return false;
          break;
        case ccOperator:
          if (!Flush(text, i) || !Add(text.substr(i, 1))) return false;
          if (text[i] == '(') ++FDepth;
          if (text[i] == ')') --FDepth;
          break;
        default:
          return false;
      }
    }
    return FDepth == 0;
  }

 private:
  bool Flush(std::string_view text, size_t end) {
    if (FStart == std::string_view::npos) return true;
    std::string_view token = text.substr(FStart, end - FStart);
    FStart = std::string_view::npos;
    return Add(token);
  }

  bool Add(std::string_view token) {
    TCalcConst kind = KindOf(token);
    if (kind == ivErr || ForbiddenBefore(kind).Contains(FPrevious)) return false;
    FList.AddObjectValue(AnsiString(token), kind);
    FPrevious = kind;
    return true;
  }

  TAnsiStrings& FList;
  size_t FStart = std::string_view::npos;
  TCalcConst FPrevious = ivEqv;
  Integer FDepth = 0;
};

// "#": sign tests and rounding by the rounded right value.
double SignTest(double a, double b) {
  switch (RoundToInt64(b)) {
    case 0: return a < 0 ? -a : 0;
    case 1: return a > 0 ? a : 0;
    case 3: return std::nearbyint(a);
    default: {
      double q = a / b;
      return std::isfinite(q) && q == std::trunc(q) ? a : 0;
    }
  }
}

double Operate(char op, double a, double b) {
  switch (op) {
    case '*': return a * b;
    case '/': return b == 0 ? 0 : a / b;
    case '%': return a * b / 100;
    case ':': return FloatDiv(a, b);
    case '^': return FloatMod(a, b);
    case '&': return static_cast<double>(RoundToInt64(a) & RoundToInt64(b));
    case '|': return static_cast<double>(RoundToInt64(a) | RoundToInt64(b));
    case '<': return a < b ? 1 : 0;
    case '>': return a > b ? 1 : 0;
    case '?': return a == b ? 1 : 0;
    case '#': return SignTest(a, b);
    default: return 0;
  }
}

double EvaluateText(const AnsiString& expression, bool& error, TVarManager* vars, Integer depth);

// One evaluation of a token list: a cursor and the depth of variable
// lookups that led here.
class TEvaluator {
 public:
  TEvaluator(const TAnsiStrings& list, TVarManager* vars, Integer depth)
      : FList(list), FVars(vars), FDepth(depth) {}

  double Expression(bool nested) {
    double sum = 0;
    for (;;) {
      double sign = Sign();
      TCalcConst kind = Take();
      bool ended = kind == ivErr;
      if (kind == ivVal || kind == ivVar) sum += Tail(sign * Value(FPos - 1));
      else if (kind == ivLBr) sum += Tail(sign * Expression(true));
      TCalcConst next = Peek();
      if (next == ivEqv || (nested && next == ivRBr)) {
        ++FPos;
        return sum;
      }
      if (ended) return sum;
    }
  }

 private:
  TCalcConst Peek() const {
    return FPos < FList.Count() ? static_cast<TCalcConst>(FList.GetObjectValue(FPos)) : ivErr;
  }
  TCalcConst Take() {
    TCalcConst kind = Peek();
    if (FPos < FList.Count()) ++FPos;
    return kind;
  }
  double Sign() {
    double sign = 1;
    while (Peek() == ivSum) {
      if (FList.Get(FPos)[0] == '-') sign = -sign;
      ++FPos;
    }
    return sign;
  }

  // The multiplicative operators that follow a term.
  double Tail(double term) {
    while (Peek() == ivMul) {
      char op = FList.Get(FPos++)[0];
      double sign = Sign();
      TCalcConst kind = Take();
      double operand = 0;
      if (kind == ivVal || kind == ivVar) operand = Value(FPos - 1);
      else if (kind == ivLBr) operand = Expression(true);
      term = Operate(op, term, sign * operand);
    }
    return term;
  }

  double Value(Integer index) {
    AnsiString token = FList.Get(index);
    if (FList.GetObjectValue(index) == ivVal || !FVars) return AnsiStrToFloat(token);
    if (FDepth >= MaxVariableDepth) return 0;  // a name that refers to itself
    bool error = false;
    return EvaluateText(FVars->GetVariable(token), error, FVars, FDepth + 1);
  }

  const TAnsiStrings& FList;
  TVarManager* FVars = nullptr;
  Integer FDepth = 0;
  Integer FPos = 0;
};

double EvaluateText(const AnsiString& expression, bool& error, TVarManager* vars, Integer depth) {
  error = true;
  if (expression.empty()) return 0;
  std::unique_ptr<TAnsiStrings> list = GetValueList(expression + "=");
  if (!list) return 0;
  double value = TEvaluator(*list, vars, depth).Expression(false);
  error = false;
  return value;
}

// The value with 15 significant digits in fixed notation, 9 decimals at
// most, without trailing zeros; "." as the decimal point.
AnsiString FixedText(double value) {
  if (value == 0) return "0";
  if (!std::isfinite(value) || std::fabs(value) >= 1e15) {
    plat::TFormatSettings fs;
    fs.DecimalSeparator = '.';
    return plat::FloatToStr(value, fs);
  }
  char buffer[64];
  auto rounded = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
  double r = value;
  std::from_chars(buffer, rounded.ptr, r);
  auto fixed = std::to_chars(buffer, buffer + sizeof buffer, r, std::chars_format::fixed, 9);
  AnsiString text(buffer, fixed.ptr);
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  if (text == "-0") text = "0";
  return text;
}

}  // namespace

TVarManager::TVarManager() : FVarList(std::make_unique<TAnsiStrings>()) {}

TVarManager::~TVarManager() = default;

void TVarManager::SetVarList(TAnsiStrings* value) {
  if (value) FVarList->Assign(value);
}

AnsiString TVarManager::GetVariable(const AnsiString& name) {
  AnsiString value = FVarList->Values(name);
  return value.empty() ? AnsiString("0") : value;
}

std::unique_ptr<TAnsiStrings> GetValueList(const AnsiString& expression) {
  auto list = std::make_unique<TAnsiStrings>();
  if (!TTokenizer(*list).Run(expression)) return nullptr;
  return list;
}

double ListToFloat(const TAnsiStrings* list, TVarManager* vars) {
  return list ? TEvaluator(*list, vars, 0).Expression(false) : 0;
}

double ExpressionToFloat(const AnsiString& expression, bool& error, TVarManager* vars) {
  return EvaluateText(expression, error, vars, 0);
}

AnsiString ExpressionToStr(const AnsiString& expression, TVarManager* vars) {
  bool error = false;
  double value = ExpressionToFloat(expression, error, vars);
  if (error) return expression;
  AnsiString text = FixedText(value);
  if (const char separator = CurrentDecimalSeparator(); separator != '.') {
    size_t dot = text.find('.');
    if (dot != AnsiString::npos) text[dot] = separator;
  }
  return text;
}

}  // namespace qrv
