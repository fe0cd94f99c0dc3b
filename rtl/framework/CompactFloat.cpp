/*
 * Packs fractional numbers into 32-bit integers and unpacks them with bit widths that the caller
 * passes to each call. A packed value does not record its widths, so reading it needs the same
 * pair that wrote it. CompactFloatScale gives the fraction's unit to both directions, and the text
 * functions wrap the two conversions with a divider or multiplier. The date text and the alignment
 * codes stand apart from the packing.
 */
#include "CompactFloat.h"

#include "DateTime.h"
#include "DateUtils.h"
#include "PrjUtils.h"
#include "SysUtils.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace qrv {

namespace {

// The bit left out keeps a 32-bit magnitude below 2^31, so its negation still fits an Integer;
// widths 16 and 32 leave 15 fraction bits.
Integer FracBitsOf(Byte intBits, Byte totalBits) { return std::max(0, totalBits - intBits - 1); }

int64_t FieldMax(Integer bits) { return bits <= 0 ? 0 : (int64_t{1} << std::min(bits, 32)) - 1; }

// The largest power of ten not above limit (1 for limits below 10).
int64_t PowerOfTenBelow(int64_t limit) {
  int64_t p = 1;
  while (p * 10 <= limit) p *= 10;
  return p;
}

int64_t ClampField(int64_t value, Integer bits) { return std::clamp<int64_t>(value, 0, FieldMax(bits)); }

// 0.99995 for a scale of 10000, 0.95 for 10, 0.5 for 1: a fraction at or
// above it rounds to a whole one.
double CarryThreshold(Integer scale) {
  double h = scale - 1;
  double l = 0.5;
  // For a scale of 10000, h starts at 9999 and takes four divisions, ending at 0.9999 with l at
  // 0.00005.
  while (h > 1) {
    h /= 10;
    l /= 10;
  }
  return h + l;
}

}  // namespace

Integer CompactFloatScale(Byte intBits, Byte totalBits) {
  const Integer fracBits = FracBitsOf(intBits, totalBits);
  return fracBits <= 1 ? 1 : static_cast<Integer>(PowerOfTenBelow(FieldMax(fracBits)));
}

Integer DoubleToCompactFloat(double x, Byte intBits, Byte totalBits, bool decimalLimit) {
  const bool negative = x < 0;
  const double a = std::fabs(x);
  const int64_t maxInt = FieldMax(intBits);
  const int64_t limit = decimalLimit ? PowerOfTenBelow(maxInt) : maxInt;
  int64_t intPart = static_cast<int64_t>(std::min(a, 2147483647.0));
  // Stopping one short of the limit leaves room for the carry below: 16 bits with decimalLimit
  // stop at 9999, which a carry turns into 10000.
  intPart = std::min(intPart, limit - 1);
  const double fraction = a - std::floor(a);
  const Integer scale = CompactFloatScale(intBits, totalBits);
  int64_t fracPart = 0;
  if (fraction >= CarryThreshold(scale))
    ++intPart;
  else if (fraction > 0)
    fracPart = static_cast<int64_t>(std::nearbyint(fraction * scale));  // halves to even
  const Integer fracBits = FracBitsOf(intBits, totalBits);
  // Each part is clamped to its own width, so neither can spill into the other's bits.
  const int64_t packed = ClampField(intPart, intBits) | (ClampField(fracPart, fracBits) << intBits);
  const auto value = static_cast<uint32_t>(packed);
  return static_cast<Integer>(negative ? 0u - value : value);
}

double CompactFloatToDouble(Integer value, Byte intBits, Byte totalBits) {
  const bool negative = value < 0;
  const uint32_t bits = negative ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  const Integer fracBits = FracBitsOf(intBits, totalBits);
  const auto intPart = static_cast<int64_t>(bits & FieldMax(intBits));
  // Shifting a 32-bit value by 32 or more is undefined, hence the test on intBits.
  const auto fracPart = intBits >= 32 ? 0 : static_cast<int64_t>((bits >> intBits) & FieldMax(fracBits));
  double result = static_cast<double>(intPart);
  if (fracPart != 0) result += static_cast<double>(fracPart) / CompactFloatScale(intBits, totalBits);
  return negative ? -result : result;
}

AnsiString CompactFloatToStr(Integer value, Integer divider, Byte intBits, Byte totalBits) {
  // Zero is answered before the divider is looked at, so it gives an empty text even with a
  // divider of 0.
  if (value == 0) return AnsiString();
  if (divider == 0) throw plat::EZeroDivide("Floating point division by zero");
  return FloatToAnsiStr(CompactFloatToDouble(value, intBits, totalBits) / divider);
}

Integer StrToCompactFloat(const AnsiString& text, Integer multiplier, Byte intBits, Byte totalBits,
                          bool decimalLimit) {
  if (text.empty()) return 0;
  return DoubleToCompactFloat(AnsiStrToFloat(text) * multiplier, intBits, totalBits, decimalLimit);
}

AnsiString IntDateToShortText(Integer date) {
  plat::Word year = 0, month = 0, day = 0;
  plat::DecodeDate(IntDateToDate(date), year, month, day);
  // The remainders hold both numbers to two digits, so five characters and the terminator fit the
  // buffer.
  char text[8];
  std::snprintf(text, sizeof text, "%02u.%02u", static_cast<unsigned>(day % 100), static_cast<unsigned>(month % 100));
  return text;
}

Integer IntFromAlignment(TAlignment alignment) {
  switch (alignment) {
    case taCenter:
      return 1;
    case taRightJustify:
      return 2;
    default:
      return 0;
  }
}

TAlignment AlignmentFromInt(Integer code) {
  switch (code) {
    case 1:
      return taCenter;
    case 2:
      return taRightJustify;
    default:
      return taLeftJustify;
  }
}

}  // namespace qrv
