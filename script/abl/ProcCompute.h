// What the computing instructions compute: integer and float arithmetic,
// comparisons into Flag, conditions, truth tests of texts, the pattern
// compare of texts and the conversions between value types.
//
// Where the arithmetic has no sound answer the machine raises a script
// error instead of producing one: integer division or remainder by zero,
// the smallest integer divided by -1, a float division by zero, and a float
// turned into an integer when it is not a number, infinite or outside the
// 64-bit range. Integer add, subtract and multiply wrap around silently.
#pragma once
#include "ABLOpcodes.h"
#include "SegStream.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>

namespace qrv::abl {

// Cast codes of the in-place conversions.
enum TCastCode : Integer {
  ccError = 0, ccIntToStr, ccIntToFlt, ccIntToPtr, ccStrToInt, ccStrToFlt, ccStrToPtr, ccFltToInt, ccFltToStr,
  ccFltToPtr, ccPtrToInt, ccPtrToStr, ccPtrToFlt, ccObjToInt, ccObjToStr, ccObjToFlt,
};

// Bits of the processor's Options that choose the text compare.
constexpr Integer OptCaseSensitive = 1;
constexpr Integer OptPatternCompare = 2;

[[noreturn]] void AblRaiseZeroDivide();
[[noreturn]] void AblRaiseOverflow();

Int64 AblIntUnary(bool logical, Int64 a);
double AblFltUnary(bool logical, double a);
// Nearest integer, ties to even; raises for NaN, infinities and values
// outside the 64-bit range.
Int64 AblRoundToInt64(double value);
// Toward zero, with the same refusals.
Int64 AblTruncToInt64(double value);

// The operations below are inline: each handler calls them with a constant
// operation, and the switch folds into the one operation it names.
inline Integer AblCompareInt(Int64 a, Int64 b) { return a < b ? -1 : (a > b ? 1 : 0); }

// Equal within 1e-8; a NaN on either side compares greater.
inline Integer AblCompareFlt(double a, double b) {
  const double diff = a - b;
  if (std::fabs(diff) < 1e-8) return 0;
  return diff < 0 ? -1 : 1;  // a NaN difference lands here as 1
}

// Whether condition code `code` holds for `flag`. Every conditional jump
// asks this with a code known only from the image, so it picks a bit out of
// one constant rather than switch: a jump through a table of cases per
// compare costs more than the compare, and a constant in the instruction
// needs no memory at all. Codes 0..5 are =, <>, >, <, >=, <=; each has
// three bits, for a flag below, at and above zero. The flag's sign is
// taken by clamping it: where the compare that set it sits in the same
// handler, the compiler knows it is -1, 0 or 1 already and the clamp
// costs nothing, where a sign computed from both sides would be computed.
inline bool AblConditionHolds(Integer code, Integer flag) {
  constexpr std::uint32_t masks = 0b010 | 0b101 << 3 | 0b100 << 6 | 0b001 << 9 | 0b110 << 12 | 0b011 << 15;
  if (static_cast<std::uint32_t>(code) >= 6) return false;
  const Integer sign = std::clamp<Integer>(flag, -1, 1);
  return (masks >> (3 * code + sign + 1)) & 1;
}

inline Int64 AblIntOp(TArithOp op, Int64 a, Int64 b) {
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
      // A 64-bit division takes several times as long as a 32-bit one on
      // common processors, and the operands of most divisions fit in 32
      // bits; the quotient and remainder are the same either way (-1 as the
      // divisor, the one that can overflow, takes the 64-bit way).
      if (static_cast<std::int32_t>(a) == a && static_cast<std::int32_t>(b) == b && b != -1) {
        const auto x = static_cast<std::int32_t>(a);
        const auto y = static_cast<std::int32_t>(b);
        return op == TArithOp::IDiv ? x / y : x % y;
      }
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

inline double AblFltOp(TArithOp op, double a, double b) {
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

// A text is true unless it is empty or exactly "0".
bool AblTextIsTrue(const char* text);
// The three text compares the Options select; nil counts as empty.
Integer AblCompareText(const char* a, const char* b, Integer options);
// The same comparison of texts of known length, each followed by a zero
// byte: the collation reads no further than the shorter text and one
// character beyond it.
Integer AblCompareTextViews(std::string_view a, std::string_view b, Integer options);

// The collation orders texts by their first-level weights before case or
// bytes count, under both the case-blind and the case-exact rule, so the
// first character pair whose weights differ decides when no zero byte
// comes before it. Answers false for texts without such a pair: the full
// compare then decides (lengths, case, zero bytes). Texts that differ only
// in the character a loop tests (one against another) end here without the
// collation's calls. weights: each character's first-level weight (the
// names' fold table).
inline bool AblWeightsDecide(std::string_view a, std::string_view b, const char* weights, Integer& result) {
  const size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    if (x == 0 || y == 0) return false;
    const auto wx = static_cast<unsigned char>(weights[x]);
    const auto wy = static_cast<unsigned char>(weights[y]);
    if (wx == wy) continue;
    result = wx < wy ? -1 : 1;
    return true;
  }
  return false;
}

// The decimal text of a float with the decimal separator in force on the
// thread, trailing zeros and a bare separator dropped ("2,5", "3").
AnsiString AblFloatText(double value);
// "$" and 16 upper-case hexadecimal digits.
AnsiString AblPointerText(Pointer value);

}  // namespace qrv::abl
