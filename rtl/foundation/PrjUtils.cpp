/*
 * Converts numbers to and from text and supplies small helpers for bits, comparison and rounding.
 * Integer parsing comes in two kinds: the strict conversions accept a text only as a whole, while
 * the Any functions first collect the usable characters and then pass them to the strict ones.
 * Floating-point text goes through NumberSettings, so it follows the separator in force at the
 * call. Money is held as a 32-bit count of hundredths, and the NS functions handle number systems
 * of a chosen radix.
 */
#include "PrjUtils.h"

#include "CodePage.h"
#include "FormatText.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>

namespace qrv {

// Conversions do not read this directly but through CurrentDecimalSeparator, which lets the
// platform layer determine the character in force.
char DecimalSeparator = ',';

char CurrentDecimalSeparator() { return plat::ActiveDecimalSeparator(DecimalSeparator); }
char MoneySeparator = '-';
bool FullMoney = false;

namespace {

// The position of a character is its digit value, so capitals are 10 to 35 and small letters 36 to
// 61. The order must not change, or texts already written would read as other numbers.
constexpr std::string_view kRadixDigits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// The engine of the strict conversions: the C library's conversions, which
// must consume the whole text; a range error of this call fails.
bool StrictToInt64(const char* text, Int64 low, Int64 high, plat::UInt64 hexMax, Int64& value) {
  if (!text || !*text) return false;
  // Hexadecimal is marked by "$", with an optional minus before it, as in "-$1F".
  bool hexForm = text[0] == '$' || (text[0] == '-' && text[1] == '$');
  char* end = nullptr;
  // The C functions set errno on failure but do not clear it on success, so a range error left
  // from earlier would reject a good text.
  errno = 0;
  if (hexForm) {
    const char* digits = text + (text[0] == '-' ? 2 : 1);
    if (!*digits) return false;
    unsigned long long u = std::strtoull(digits, &end, 16);
    if (errno == ERANGE || u > hexMax || end == digits || *end) return false;
    // With the 32-bit limit the pattern is taken as a signed 32-bit number: "$FFFFFFFF" gives -1
    // and not 4294967295.
    if (hexMax <= 0xFFFFFFFFull) u = static_cast<plat::UInt64>(static_cast<Int64>(static_cast<Integer>(u)));
    value = static_cast<Int64>(text[0] == '-' ? 0 - u : u);
    return true;
  }
  long long v = std::strtoll(text, &end, 10);
  if (errno == ERANGE || v < low || v > high || end == text || *end) return false;
  value = v;
  return true;
}

bool StrictToInt32(const char* text, Integer& value) {
  Int64 v = 0;
  if (!StrictToInt64(text, std::numeric_limits<Integer>::min(), std::numeric_limits<Integer>::max(),
                     0xFFFFFFFFull, v))
    return false;
  value = static_cast<Integer>(v);
  return true;
}

bool IsHexLetter(char c) { return (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }
using plat::IsDigit;

// Collects the characters a lenient parser keeps into a fixed buffer of
// `limit` characters, stopping when one more would be kept.
template <class Keep>
size_t Collect(const char* text, char* out, size_t limit, Keep keep) {
  // The out buffer needs limit + 1 characters, the last for the closing zero. A null text yields
  // an empty result.
  size_t n = 0;
  for (const char* p = text; p && *p; ++p) {
    if (!keep(*p)) continue;
    if (n == limit) break;
    out[n++] = *p;
  }
  out[n] = 0;
  return n;
}

// Negating through unsigned arithmetic leaves the lowest value as it is, where plain negation
// would be undefined overflow.
Integer Negate32(Integer v) { return static_cast<Integer>(0u - static_cast<plat::Cardinal>(v)); }
Int64 Negate64(Int64 v) { return static_cast<Int64>(0ull - static_cast<plat::UInt64>(v)); }

bool KeepAnyHex(char c) { return c == '$' || IsDigit(c) || IsHexLetter(c); }

// "$" and hexadecimal letters only after the first "$".
struct TKeepChars {
  bool Dollar = false;
  bool operator()(char c) {
    if (IsDigit(c)) return true;
    // The assignment is intended: it notes the first "$" and keeps that character. Later ones are
    // dropped.
    if (c == '$' && !Dollar) return Dollar = true;
    return Dollar && IsHexLetter(c);
  }
};

// A minus counts only as the very first character. "-5 000" collects "5000" and gives -5000.
Integer AnyToInt32(const char* text, bool chars) {
  if (!text || !*text) return 0;
  char buf[11];
  size_t n = chars ? Collect(text, buf, 10, TKeepChars{}) : Collect(text, buf, 10, KeepAnyHex);
  // If characters were collected but do not form a valid number, the result is the largest
  // integer. So "99999999999", cut to ten nines, gives 2147483647, and "abc" does too unless chars
  // is set, when nothing is collected and the result is 0.
  Integer v = AnsiStrToIntDef(buf, n > 0 ? std::numeric_limits<Integer>::max() : 0);
  return text[0] == '-' ? Negate32(v) : v;
}

// The same steps as AnyToInt32, with room for 20 characters and the 64-bit maximum as the
// fallback.
Int64 AnyToInt64(const char* text, bool chars) {
  if (!text || !*text) return 0;
  char buf[21];
  size_t n = chars ? Collect(text, buf, 20, TKeepChars{}) : Collect(text, buf, 20, KeepAnyHex);
  Int64 v = AnsiStrToInt64Def(buf, n > 0 ? std::numeric_limits<Int64>::max() : 0);
  return text[0] == '-' ? Negate64(v) : v;
}

plat::TFormatSettings NumberSettings() {
  plat::TFormatSettings fs;
  fs.DecimalSeparator = CurrentDecimalSeparator();
  return fs;
}

// Radix 256 takes the raw byte as the digit. Otherwise a character that is no digit of the radix
// counts as 0, which includes small letters for radixes up to 36.
Integer DigitValue(char c, Integer radix) {
  if (radix == 256) return static_cast<plat::Byte>(c);
  size_t pos = kRadixDigits.substr(0, static_cast<size_t>(radix < 62 ? radix : 62)).find(c);
  return pos == std::string_view::npos ? 0 : static_cast<Integer>(pos);
}

// Digits from 62 up have no character and come out as a blank, except in radix 256.
char DigitChar(Integer digit, Integer radix) {
  if (radix == 256) return static_cast<char>(digit);
  return digit < (radix < 62 ? radix : 62) ? kRadixDigits[static_cast<size_t>(digit)] : ' ';
}

// The cast matters where char is signed: letters above 127 would be negative and pass for blanks.
bool IsBlank(char c) { return static_cast<plat::Byte>(c) <= 32; }

}  // namespace

AnsiString IntToAnsiStr(Int64 value) { return std::to_string(value); }

bool AnsiStrToInt(const char* text, Integer& value) { return StrictToInt32(text, value); }

// Raises on a null, empty or malformed text; use AnsiStrToIntDef where such input is expected.
Integer AnsiStrToInt(const char* text) {
  Integer v = 0;
  if (!StrictToInt32(text, v))
    throw plat::EConvertError(plat::Format(plat::SInvalidInteger, {text ? text : ""}));
  return v;
}

Integer AnsiStrToInt(const AnsiString& text) { return AnsiStrToInt(text.c_str()); }

Integer AnsiStrToIntDef(const char* text, Integer def) {
  Integer v = 0;
  return StrictToInt32(text, v) ? v : def;
}

Integer AnsiStrToIntDef(const AnsiString& text, Integer def) { return AnsiStrToIntDef(text.c_str(), def); }

Int64 AnsiStrToInt64Def(const char* text, Int64 def) {
  Int64 v = 0;
  return StrictToInt64(text, std::numeric_limits<Int64>::min(), std::numeric_limits<Int64>::max(),
                       std::numeric_limits<plat::UInt64>::max(), v)
             ? v
             : def;
}

Int64 AnsiStrToInt64Def(const AnsiString& text, Int64 def) { return AnsiStrToInt64Def(text.c_str(), def); }

NativeInt AnsiStrToNativeInt(const AnsiString& text) { return AnsiStrToInt64Def(text, 0); }

NativeInt StrToNativeInt(const UnicodeString& text) { return plat::StrToInt64Def(plat::UnicodeToAnsi(text), 0); }

AnsiString FloatToAnsiStr(double value) { return plat::FloatToStr(value, NumberSettings()); }

// Null gives 0, but an empty or malformed text is left to TryStrToFloat and raises when that
// refuses it.
double AnsiStrToFloat(const char* text) {
  if (!text) return 0;
  double v = 0;
  if (!plat::TryStrToFloat(text, v, NumberSettings()))
    throw plat::EConvertError(plat::Format(plat::SInvalidFloat, {text}));
  return v;
}

double AnsiStrToFloat(const AnsiString& text) { return AnsiStrToFloat(text.c_str()); }

double AnsiStrToFloatDef(const char* text, double def) {
  double v = 0;
  return text && plat::TryStrToFloat(text, v, NumberSettings()) ? v : def;
}

double AnsiStrToFloatDef(const AnsiString& text, double def) { return AnsiStrToFloatDef(text.c_str(), def); }

AnsiString AnsiFormatFloat(const AnsiString& picture, double value) {
  if (picture.size() > 224) throw plat::EConvertError(AnsiString(plat::SFormatTooLong));
  AnsiString r = plat::FormatFloat(picture, value, NumberSettings());
  // The result is cut to 255 characters without an error.
  if (r.size() > 255) r.resize(255);
  return r;
}

UnicodeString IntToHexText(Integer value, Integer digits) {
  // The cast keeps a negative value to 32 bits, so -1 becomes "$FFFFFFFF".
  return u"$" + plat::AnsiToUnicode(plat::IntToHex(static_cast<plat::Cardinal>(value), digits));
}

// Zeros are added on the left, so 7 with length 3 gives "007". A longer number is not shortened.
AnsiString IntToLenStr(Integer value, Integer length) {
  AnsiString s = std::to_string(value);
  if (static_cast<Integer>(s.size()) < length) s.insert(0, static_cast<size_t>(length) - s.size(), '0');
  return s;
}

Integer AnyStrToInt(const char* text) { return AnyToInt32(text, false); }
Integer AnyStrToInt(const AnsiString& text) { return AnyToInt32(text.c_str(), false); }
Integer AnyStrToInt(const UnicodeString& text) { return AnyStrToInt(plat::UnicodeToAnsi(text)); }
Int64 AnyStrToInt64(const AnsiString& text) { return AnyToInt64(text.c_str(), false); }
NativeInt AnyStrToNativeInt(const AnsiString& text) { return AnyToInt64(text.c_str(), false); }
Integer AnyCharsToInt32(const char* text) { return AnyToInt32(text, true); }
Int64 AnyCharsToInt64(const char* text) { return AnyToInt64(text, true); }
NativeInt AnyCharsToNativeInt(const char* text) { return AnyToInt64(text, true); }

// Keeps digits, the first separator, the first exponent letter after some other kept character,
// and a minus at the start or after the exponent. With a comma as separator "1 234,5 kg" is read
// as "1234,5".
double AnyStrToFloat(const char* text) {
  if (!text) return 0;
  AnsiString built;
  bool exponent = false, separator = false;
  for (const char* p = text; *p; ++p) {
    char c = *p;
    if (IsDigit(c)) built += c;
    else if (c == '-' && (built.empty() || exponent)) built += c;
    else if ((c == 'E' || c == 'e') && !exponent && !built.empty()) built += c, exponent = true;
    else if (c == CurrentDecimalSeparator() && !separator) built += c, separator = true;
  }
  if (built.empty() || built == "-") return 0;
  // What was kept may still be no number, and then the result is 0.
  return AnsiStrToFloatDef(built, 0);
}

double AnyStrToFloat(const AnsiString& text) { return AnyStrToFloat(text.c_str()); }
double AnyStrToFloat(const UnicodeString& text) { return AnyStrToFloat(plat::UnicodeToAnsi(text)); }

// Reads from the right and skips other characters, so "$1F" gives 15 + 1 * 16 = 31. Only the last
// eight hexadecimal digits count.
Integer AnyHexToInt(const AnsiString& text) {
  plat::Cardinal v = 0;
  int taken = 0;
  for (auto it = text.rbegin(); it != text.rend(); ++it) {
    char c = plat::AnsiUpperChar(*it);
    size_t d = kRadixDigits.substr(0, 16).find(c);
    if (d == std::string_view::npos) continue;
    if (taken < 8) v |= static_cast<plat::Cardinal>(d) << (4 * taken);  // beyond 32 bits nothing is kept
    ++taken;
  }
  return static_cast<Integer>(v);
}

bool IntInRange(Integer value, Integer low, Integer high) { return low <= value && value <= high; }

bool FloatInRange(double value, double low, double high) { return low <= value && value <= high; }

Integer AbsInt(Integer v) { return v < 0 ? Negate32(v) : v; }

bool GetBitFlag(Integer value, Integer bit) {
  // Shifting a 32-bit value by 32 or more is undefined, hence the bounds of 0 and 31 given to
  // MidInt.
  return (static_cast<plat::Cardinal>(value) >> MidInt(0, bit, 31)) & 1u;
}

void SetBitFlag(Integer& value, Integer bit, bool on) {
  plat::Cardinal mask = 1u << MidInt(0, bit, 31);
  plat::Cardinal v = static_cast<plat::Cardinal>(value);
  value = static_cast<Integer>(on ? v | mask : v & ~mask);
}

Integer MaxBits(Integer count) {
  if (count <= 0) return 0;
  // A shift by 32 would be undefined, so the full mask is given directly; -1 has all 32 bits set.
  if (count >= 32) return -1;
  return static_cast<Integer>((1u << count) - 1);
}

// Takes count bits from bit start up: 0xF0 with start 4 and count 2 gives 15 & 3 = 3. Fields
// reaching past bit 31 end there.
Integer GetBits(Integer value, plat::Byte start, plat::Byte count) {
  if (start >= 32) return 0;
  plat::Cardinal v = static_cast<plat::Cardinal>(value) >> start;
  if (start + count >= 32) return static_cast<Integer>(v);
  return static_cast<Integer>(v & static_cast<plat::Cardinal>(MaxBits(count)));
}

Integer SetBits(Integer value, plat::Byte start, plat::Byte count, Integer field) {
  if (start >= 32 || count == 0) return value;
  plat::Cardinal max = static_cast<plat::Cardinal>(MaxBits(count));
  plat::Cardinal f = static_cast<plat::Cardinal>(field);
  // A field of 9 written into 2 bits is stored as 3, and a negative one as 0. Masking instead
  // would have turned 9 into 1.
  if (field < 0 || f > max) f = field < 0 ? 0 : max;  // clamped, not masked
  plat::Cardinal mask = max << start;
  plat::Cardinal v = (static_cast<plat::Cardinal>(value) & ~mask) | ((f << start) & mask);
  return static_cast<Integer>(v);
}

Integer CompareInteger(Integer a, Integer b) { return a < b ? -1 : (a > b ? 1 : 0); }
Integer CompareInt64(Int64 a, Int64 b) { return a < b ? -1 : (a > b ? 1 : 0); }
Integer CompareBoolean(bool a, bool b) { return CompareInteger(a, b); }

// Compares addresses as signed numbers, because the language does not define an order between
// unrelated pointers.
Integer ComparePointer(const void* a, const void* b) {
  return CompareInt64(reinterpret_cast<intptr_t>(a), reinterpret_cast<intptr_t>(b));
}

// Differences below 1e-8 count as equal, whatever the size of the operands. If either operand is
// NaN both tests fail and the answer is 1.
Integer CompareFloat(double a, double b) {
  if (std::fabs(a - b) < 1e-8) return 0;
  return a - b < 0 ? -1 : 1;
}

// highIndex is the index of the last item and not the count, so an empty array is passed as -1.
Integer ObjectIndex(const void* pointer, const void* const* items, Integer highIndex) {
  for (Integer i = 0; items && i <= highIndex; ++i)
    if (items[i] == pointer) return i;
  return -1;
}

// Within the 32-bit range a small amount is added before rounding to the nearest whole number. In
// the default rounding mode 2.5 alone would go to the even 2; as 2.50001 it becomes 3.
double RoundFloat(double x) {
  if (x >= -2147483647.0 && x <= 2147483647.0) {
    double whole = std::trunc(x);
    double y = x + 0.00001;
    // Values between -2 and 2 get the addition twice, 0.00002 in all.
    if (whole >= -1 && whole <= 1) y += 0.00001;
    return std::nearbyint(y);
  }
  // Larger values are split into whole and fraction, and halves go away from zero: 3000000000.5
  // gives 3000000001. NaN also comes here and stays NaN.
  double whole = std::trunc(x);
  double frac = x - whole;
  return whole + (frac >= 0.5 ? 1 : (frac <= -0.5 ? -1 : 0));
}

// Halves follow the current rounding mode, by default to the even neighbour, so 2.5 gives 2,
// unlike in RoundFloat.
Int64 RoundToInt64(double x) {
  double r = std::nearbyint(x);
  if (std::isnan(r)) return 0;
  constexpr double kLimit = 9223372036854775807.0;  // rounds to 2^63
  // Converting a double outside the 64-bit range is undefined, so the ends are caught first. The
  // limit is 2^63 itself, which already does not fit, hence >= and not >.
  if (r >= kLimit) return std::numeric_limits<Int64>::max();
  if (r <= -kLimit) return std::numeric_limits<Int64>::min();
  return static_cast<Int64>(r);
}

double TruncFloat(double x) {
  if (std::isnan(x)) return 0;
  constexpr double kLimit = 9223372036854775807.0;  // rounds to 2^63
  if (x >= kLimit) return static_cast<double>(std::numeric_limits<Int64>::max());
  if (x <= -kLimit) return static_cast<double>(std::numeric_limits<Int64>::min());
  return static_cast<double>(static_cast<Int64>(x));
}

// Both operands lose their fractions before the division: 7.9 by 2.5 is computed as 7 / 2 and
// gives 3. A divisor that truncates to 0 gives 0 instead of an error.
double FloatDiv(double a, double b) {
  double divisor = TruncFloat(b);
  if (divisor == 0) return 0;
  return TruncFloat(TruncFloat(a) / divisor);
}

// The fraction of a is kept: 7.5 by 2 gives 7.5 - 2 * 3 = 1.5.
double FloatMod(double a, double b) {
  if (TruncFloat(b) == 0) return 0;
  return a - b * FloatDiv(a, b);
}

double RoundAmount(double value, Integer decimals, bool truncate) {
  Integer m = 1;
  // The cap of nine decimals keeps the factor within 32 bits, since 10^10 would overflow. A
  // negative count works as 0.
  for (Integer i = 0; i < decimals && i < 9; ++i) m *= 10;
  double y = value * m;
  y = truncate ? TruncFloat(y) : RoundFloat(y);
  return y / m;
}

// Gives hundredths: "12-5" with "-" as separator has the fraction "5", padded to "50", and gives
// 1250. Without a separator "12" gives 1200. Blank text gives 0, and a part that is no number
// counts as 0.
Integer TextToDecimal(const AnsiString& text, char separator) {
  size_t b = 0, e = text.size();
  while (b < e && IsBlank(text[b])) ++b;
  while (e > b && IsBlank(text[e - 1])) --e;
  if (b == e) return 0;
  std::string_view t(text.data() + b, e - b);
  // The sign is removed before the search, because the separator may itself be "-": "-3-07" gives
  // -307.
  bool negative = t[0] == '-';
  if (negative) t = t.substr(1, 255);
  size_t at = t.find(separator);
  if (at == std::string_view::npos) at = t.find(CurrentDecimalSeparator());
  plat::Cardinal result;
  if (at == std::string_view::npos) {
    result = static_cast<plat::Cardinal>(AnsiStrToIntDef(AnsiString(t), 0)) * 100u;
  } else {
    plat::Cardinal whole = static_cast<plat::Cardinal>(AnsiStrToIntDef(AnsiString(t.substr(0, at)), 0));
    AnsiString fracText(t.substr(at + 1, 255));
    if (fracText.size() < 2) fracText.append(2 - fracText.size(), '0');
    Integer f = AnsiStrToIntDef(fracText, 0);
    // Each further digit is rounded off from the right, so "345" becomes 35.
    for (size_t i = 2; i < fracText.size(); ++i) f = f / 10 + (f % 10 >= 5 ? 1 : 0);
    // Rounding can reach a full unit: "0,995" goes from 995 to 100 hundredths, which are carried
    // into the whole part.
    if (f == 100) {
      f = 0;
      ++whole;
    }
    result = whole * 100u + static_cast<plat::Cardinal>(f);
  }
  return static_cast<Integer>(negative ? 0u - result : result);
}

// Zero gives an empty text even when always is set. With "-" as separator 1250 gives "12-50", and
// 1200 gives "12", or "12-00" with always.
AnsiString DecimalToText(Integer value, char separator, bool always) {
  if (value == 0) return AnsiString();
  // Widened to 64 bits so that the lowest 32-bit value can be negated.
  Int64 v = value;
  AnsiString r = v < 0 ? "-" : "";
  if (v < 0) v = -v;
  r += std::to_string(v / 100);
  if (v % 100 != 0 || always) {
    r += separator;
    r += static_cast<char>('0' + v % 100 / 10);
    r += static_cast<char>('0' + v % 10);
  }
  return r;
}

AnsiString MoneyToText(Integer value) { return DecimalToText(value, MoneySeparator, FullMoney); }

Integer TextToMoney(const AnsiString& text) { return TextToDecimal(text, MoneySeparator); }

namespace {

// The value of the digits of text in radix, read from the right; a leading
// "-" negates. The sum wraps around 64 bits; fits tells whether the value
// was a 64-bit integer without wrapping.
Int64 RadixValue(const AnsiString& text, Integer radix, bool& fits) {
  if (radix < 1) radix = 10;
  using U = plat::UInt64;
  U sum = 0, power = 1;
  bool powerWrapped = false, wrapped = false;
  const bool negative = !text.empty() && text[0] == '-';
  for (size_t i = text.size(); i-- > (negative ? 1u : 0u);) {
    const U digit = static_cast<U>(DigitValue(text[i], radix));
    U term = 0;
    // A zero digit never marks overflow, so a long run of leading zeros does not make a small
    // number fail.
    if (digit != 0 && (powerWrapped || __builtin_mul_overflow(digit, power, &term))) wrapped = true;
    term = digit * power;
    if (__builtin_add_overflow(sum, term, &sum)) wrapped = true;
    U next = 0;
    if (__builtin_mul_overflow(power, static_cast<U>(radix), &next)) powerWrapped = true;
    power = next;
  }
  // The negative side reaches one further, so the lowest 64-bit value still fits.
  const U limit = negative ? U{1} << 63 : (U{1} << 63) - 1;
  fits = !wrapped && sum <= limit;
  return negative ? Negate64(static_cast<Int64>(sum)) : static_cast<Int64>(sum);
}

}  // namespace

Integer NSStrToInt(const AnsiString& text, Integer radix) {
  bool fits = false;
  // The classic 32-bit reader wraps: its value is the low half of the sum.
  return static_cast<Integer>(RadixValue(text, radix, fits));
}

// Raises where NSStrToInt would silently wrap.
Int64 NSStrToInt64(const AnsiString& text, Integer radix) {
  bool fits = false;
  const Int64 value = RadixValue(text, radix, fits);
  if (!fits) throw plat::EConvertError("Число \"" + text + "\" не умещается в 64 бита");
  return value;
}

double NSStrToFlt(const AnsiString& text, Integer radix) {
  double sum = 0, power = 1;
  for (size_t i = text.size(); i-- > 0;) {
    // A leading minus is met last, when the sum is complete.
    if (i == 0 && text[0] == '-') return -sum;
    sum += DigitValue(text[i], radix) * power;
    power *= radix;
  }
  return sum;
}

AnsiString IntToNSStr(Integer value, Integer radix) { return Int64ToNSStr(value, radix); }

// Zero gives an empty text, which the NS readers turn back into 0. 255 in radix 16 gives "FF".
AnsiString Int64ToNSStr(Int64 value, Integer radix) {
  if (radix < 2) radix = 10;  // radix 1 would never end
  if (value == 0) return AnsiString();
  using U = plat::UInt64;
  // Negating as unsigned also covers the lowest value, whose positive counterpart has no signed
  // form.
  U v = value < 0 ? U{0} - static_cast<U>(value) : static_cast<U>(value);
  char buf[72];  // 64 binary digits and the sign
  size_t n = sizeof buf;
  // Digits appear lowest first, so the buffer is filled from its end.
  for (; v > 0; v /= static_cast<U>(radix)) buf[--n] = DigitChar(static_cast<Integer>(v % static_cast<U>(radix)), radix);
  if (value < 0) buf[--n] = '-';
  return AnsiString(buf + n, sizeof buf - n);
}

// Only finite whole numbers other than zero are written; anything else, like a radix below 2,
// gives an empty text.
AnsiString FltToNSStr(double value, Integer radix) {
  if (radix < 2 || !std::isfinite(value) || value != std::trunc(value) || value == 0) return AnsiString();
  AnsiString r;
  for (double v = std::fabs(value); v >= 1; v = std::floor(v / radix))
    r.insert(r.begin(), DigitChar(static_cast<Integer>(std::fmod(v, radix)), radix));
  if (value < 0) r.insert(r.begin(), '-');
  return r;
}

}  // namespace qrv
