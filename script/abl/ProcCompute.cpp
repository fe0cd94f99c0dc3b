/*
 * Holds the out-of-line half of the arithmetic, text comparison and value-to-text conversion that
 * script instructions use. Float-to-integer conversions, including the one inside the bitwise
 * float complement, pass through a single range check that raises instead of returning a wrong
 * number. Text comparison tries the cheap weight table first and falls back to a pattern,
 * zero-terminated or length-bounded compare, reducing each answer to -1, 0 or 1.
 */
#include "ProcCompute.h"

#include "ABLNameIndex.h"
#include "CodePage.h"
#include "Collation.h"
#include "FormatText.h"
#include "PrjUtils.h"
#include "UText.h"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace qrv::abl {

void AblRaiseZeroDivide() { throw plat::EZeroDivide("Деление на ноль"); }
void AblRaiseOverflow() { throw plat::EIntOverflow("Переполнение целого числа"); }

namespace {

// 2^63 as a double: the first value past the signed 64-bit range.
constexpr double AblInt64Limit = 9223372036854775808.0;

Int64 AblCheckedInt(double whole) {
  // Written as a negated range test so that NaN, which fails both comparisons, raises too. The
  // upper bound is exclusive because 2^63 does not fit, while -2^63 does.
  if (!(whole >= -AblInt64Limit && whole < AblInt64Limit)) AblRaiseOverflow();
  return static_cast<Int64>(whole);
}

Integer AblSign(Integer v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

unsigned char AblUpperChar(unsigned char c) {
  char s = static_cast<char>(c);
  plat::AnsiUpperInPlace(&s, 1);
  return static_cast<unsigned char>(s);
}

// A '?' on either side matches one character but not the end of a text: "a?" against "a" gives 1.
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

Int64 AblIntUnary(bool logical, Int64 a) { return logical ? (a == 0 ? 1 : 0) : ~a; }

// The logical form tests for exact zero, without the 1e-8 tolerance of the float compare. The
// bitwise form rounds first: 2.5 becomes 2, then -3.
double AblFltUnary(bool logical, double a) {
  if (logical) return a == 0.0 ? 1.0 : 0.0;
  return static_cast<double>(~AblRoundToInt64(a));
}

// Only the exact text "0" counts as zero, so "00" and "0.0" are true.
bool AblTextIsTrue(const char* text) { return text && *text && !(text[0] == '0' && text[1] == 0); }

Integer AblCompareText(const char* a, const char* b, Integer options) {
  if (options & OptPatternCompare) return AblPatternCompare(a, b, options & OptCaseSensitive);
  if (options & OptCaseSensitive) return AblSign(plat::AnsiStrComp(a, b));
  return AblSign(plat::AnsiStrIComp(a, b));
}

Integer AblCompareTextViews(std::string_view a, std::string_view b, Integer options) {
  Integer decided = 0;
  // Pattern compares must skip this shortcut, since '?' matches characters of other weights.
  if (!(options & OptPatternCompare) && AblWeightsDecide(a, b, NameFoldTable().data(), decided)) return decided;
  const size_t common = std::min(a.size(), b.size());
  const std::string_view longer = a.size() > b.size() ? a : b;
  // A zero byte inside would end the text for the zero-terminated compare:
  // such a text, and a pattern compare, take that way.
  const bool zero = common > 0 && (std::memchr(a.data(), 0, common) || std::memchr(b.data(), 0, common));
  if (zero || (a.size() != b.size() && longer[common] == 0) || (options & OptPatternCompare))
    return AblCompareText(a.empty() ? nullptr : a.data(), b.empty() ? nullptr : b.data(), options);
  // Past the shorter text only the fact that the other goes on counts.
  a = a.substr(0, common + 1);
  // The shorter text stays whole: "ab" against "abcdef" is compared as "ab" against "abc".
  b = b.substr(0, common + 1);
  if (options & OptCaseSensitive) return AblSign(plat::AnsiCompareStr(a, b));
  return AblSign(plat::AnsiCompareText(a, b));
}

AnsiString AblFloatText(double value) {
  TText text;
  text.AssignFloat(value, qrv::CurrentDecimalSeparator());
  return text.AsAnsiString();
}

AnsiString AblPointerText(Pointer value) {
  char buf[24];
  // The sign, 16 digits and closing zero take 18 of the 24 bytes.
  std::snprintf(buf, sizeof buf, "$%016" PRIX64, static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(value)));
  return buf;
}

}  // namespace qrv::abl
