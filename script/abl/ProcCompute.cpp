#include "ProcCompute.h"

#include "CodePage.h"
#include "Collation.h"
#include "FormatText.h"
#include "UText.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <limits>

namespace qrv::abl {

namespace {

[[noreturn]] void AblRaiseZeroDivide() { throw plat::EZeroDivide("Деление на ноль"); }
[[noreturn]] void AblRaiseOverflow() { throw plat::EIntOverflow("Переполнение целого числа"); }

// 2^63 as a double: the first value past the signed 64-bit range.
constexpr double AblInt64Limit = 9223372036854775808.0;

Int64 AblCheckedInt(double whole) {
  if (!(whole >= -AblInt64Limit && whole < AblInt64Limit)) AblRaiseOverflow();
  return static_cast<Int64>(whole);
}

Integer AblSign(Integer v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

unsigned char AblUpperChar(unsigned char c) {
  char s = static_cast<char>(c);
  plat::AnsiUpperInPlace(&s, 1);
  return static_cast<unsigned char>(s);
}

Integer AblPatternCompare(const char* a, const char* b, bool caseSensitive) {
  const auto* p = reinterpret_cast<const unsigned char*>(a ? a : "");
  const auto* q = reinterpret_cast<const unsigned char*>(b ? b : "");
  for (; *p && *q; ++p, ++q) {
    if (*p == '?' || *q == '?') continue;
    const unsigned char cp = caseSensitive ? *p : AblUpperChar(*p);
    const unsigned char cq = caseSensitive ? *q : AblUpperChar(*q);
    if (cp != cq) return cp < cq ? -1 : 1;
  }
  return *p < *q ? -1 : (*p > *q ? 1 : 0);
}

}  // namespace

Int64 AblRoundToInt64(double value) { return AblCheckedInt(std::nearbyint(value)); }

Int64 AblTruncToInt64(double value) { return AblCheckedInt(std::trunc(value)); }

Int64 AblIntOp(TArithOp op, Int64 a, Int64 b) {
  using U = std::uint64_t;
  switch (op) {
    case TArithOp::Add: return static_cast<Int64>(static_cast<U>(a) + static_cast<U>(b));
    case TArithOp::Sub: return static_cast<Int64>(static_cast<U>(a) - static_cast<U>(b));
    case TArithOp::Mul: return static_cast<Int64>(static_cast<U>(a) * static_cast<U>(b));
    case TArithOp::Div:
      if (b == 0) AblRaiseZeroDivide();
      return AblRoundToInt64(static_cast<double>(a) / static_cast<double>(b));
    case TArithOp::IDiv:
    case TArithOp::Mod:
      if (b == 0) AblRaiseZeroDivide();
      if (b == -1 && a == std::numeric_limits<Int64>::min()) AblRaiseOverflow();
      return op == TArithOp::IDiv ? a / b : a % b;
    case TArithOp::And: return a & b;
    case TArithOp::Or: return a | b;
    case TArithOp::Xor: return a ^ b;
    case TArithOp::Set: return b;
    case TArithOp::Cmp: return AblCompareInt(a, b);
  }
  return 0;
}

double AblFltOp(TArithOp op, double a, double b) {
  switch (op) {
    case TArithOp::Add: return a + b;
    case TArithOp::Sub: return a - b;
    case TArithOp::Mul: return a * b;
    case TArithOp::Div:
      if (b == 0) AblRaiseZeroDivide();
      return a / b;
    case TArithOp::IDiv:
    case TArithOp::Mod: {
      const Int64 whole = AblTruncToInt64(b);
      if (whole == 0) AblRaiseZeroDivide();
      const double quotient = std::trunc(std::trunc(a) / static_cast<double>(whole));
      return op == TArithOp::IDiv ? quotient : a - b * quotient;
    }
    case TArithOp::And: return static_cast<double>(AblRoundToInt64(a) & AblRoundToInt64(b));
    case TArithOp::Or: return static_cast<double>(AblRoundToInt64(a) | AblRoundToInt64(b));
    case TArithOp::Xor: return static_cast<double>(AblRoundToInt64(a) ^ AblRoundToInt64(b));
    case TArithOp::Set: return b;
    case TArithOp::Cmp: return AblCompareFlt(a, b);
  }
  return 0;
}

Int64 AblIntUnary(bool logical, Int64 a) { return logical ? (a == 0 ? 1 : 0) : ~a; }

double AblFltUnary(bool logical, double a) {
  if (logical) return a == 0.0 ? 1.0 : 0.0;
  return static_cast<double>(~AblRoundToInt64(a));
}

Integer AblCompareInt(Int64 a, Int64 b) { return a < b ? -1 : (a > b ? 1 : 0); }

Integer AblCompareFlt(double a, double b) {
  const double diff = a - b;
  if (std::fabs(diff) < 1e-8) return 0;
  return diff < 0 ? -1 : 1;  // a NaN difference lands here as 1
}

bool AblConditionHolds(Integer code, Integer flag) {
  switch (code) {
    case 0: return flag == 0;
    case 1: return flag != 0;
    case 2: return flag > 0;
    case 3: return flag < 0;
    case 4: return flag >= 0;
    case 5: return flag <= 0;
    default: return false;
  }
}

bool AblTextIsTrue(const char* text) { return text && *text && !(text[0] == '0' && text[1] == 0); }

Integer AblCompareText(const char* a, const char* b, Integer options) {
  if (options & OptPatternCompare) return AblPatternCompare(a, b, options & OptCaseSensitive);
  if (options & OptCaseSensitive) return AblSign(plat::AnsiStrComp(a, b));
  return AblSign(plat::AnsiStrIComp(a, b));
}

AnsiString AblFloatText(double value) {
  TText text;
  text.AssignFloat(value, plat::FormatSettings.DecimalSeparator);
  return text.AsAnsiString();
}

AnsiString AblPointerText(Pointer value) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "$%016" PRIX64, static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(value)));
  return buf;
}

}  // namespace qrv::abl
