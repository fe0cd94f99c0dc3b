/*
 * Turns numbers and text into formatted text by way of Pascal-style formats, C-style formats and
 * number pictures, and reads numbers back from text. Outside the C-style path, a double first
 * becomes a TDecimal in MakeDecimal, is rounded in decimal by RoundDecimal, and is then written
 * out digit by digit with the separators of the given settings. The C-style path hands each number
 * to snprintf and sends its output piecewise to a sink. The formatter and writer classes keep
 * their reading position and partial results in fields, so one object serves one run. A per-thread
 * format context, where one is set, takes precedence over the global settings in the Active
 * functions.
 */
#include "FormatText.h"

#include "CodePage.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace plat {

namespace {

// Widths and precisions come from format strings; keep them within reason.
constexpr int kMaxWidth = 1 << 16;

// Turns a negative value into 0, so a caller that uses -1 for "not given" has to test for it
// before clamping.
int ClampWidth(Int64 v) { return v < 0 ? 0 : (v > kMaxWidth ? kMaxWidth : static_cast<int>(v)); }

// Holds a reference to the target text, which must outlive the sink. Output is added behind
// whatever the text already contains.
class TStringSink final : public TFormatSink {
 public:
  explicit TStringSink(AnsiString& s) : FText(s) {}
  void Append(const char* p, size_t n) override { FText.append(p, n); }

 private:
  AnsiString& FText;
};

// Replaces the first "%s" by plain text substitution, so a "%" inside the offending input is not
// read as another placeholder.
[[noreturn]] void RaiseConvert(std::string_view msg, std::string_view arg) {
  AnsiString text(msg);
  auto at = text.find("%s");
  if (at != AnsiString::npos) text.replace(at, 2, arg);
  throw EConvertError(text);
}

// ---- Decimal digits of a double -------------------------------------------

// value = 0.Digits * 10^Exp; no leading or trailing zeros in Digits; zero
// has empty Digits.
struct TDecimal {
  // Callers ask for at most 18 significant digits and MakeDecimal takes no fewer than 15, so 24
  // places are enough. Raise the 18 limits only together with this size. Places from Count on may
  // hold leftovers of rounding; read through DigitAt, which ignores them.
  char Digits[24] = {};
  int Count = 0;
  // Position of the decimal point relative to the first digit: 123.45 is "12345" with Exp 3, and
  // 0.05 is "5" with Exp -1.
  int Exp = 0;
  bool Negative = false;
};

// Declared ahead because MakeDecimal finishes with it.
void RoundDecimal(TDecimal& d, int decimals);

// The exponent behind the 'e' of a scientific rendering: a sign and digits.
int ExponentOf(const char* p) {
  // Reads up to the first character that is not a digit, so the text needs a terminator.
  const bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  int e = 0;
  for (; *p >= '0' && *p <= '9'; ++p) e = e * 10 + (*p - '0');
  return negative ? -e : e;
}

// Digits are taken at 15 significant places (what a double holds reliably)
// and then rounded half up, so 2.675 shows as 2.68 as a user expects.
TDecimal MakeDecimal(double v, int significant) {
  // Expects a finite value; callers sort out NaN and the infinities with SpecialText first.
  // Negative zero comes back as plain zero without a sign.
  TDecimal d;
  d.Negative = std::signbit(v) && v != 0;
  if (v == 0) return d;
  // The digits printf's "%.*e" gives (correctly rounded from the binary
  // value, ties to even), without printf's general machinery, which costs
  // several times more: every number a program shows goes through here.
  char buf[48];
  // The precision of to_chars counts the digits after the first one, hence the -1. No fewer than
  // 15 digits are taken even when fewer are wanted, so that the final cut is made by RoundDecimal
  // on decimal digits and not by the library on the binary value. One byte stays free for the
  // terminator.
  const auto written =
      std::to_chars(buf, buf + sizeof buf - 1, std::fabs(v), std::chars_format::scientific,
                    (significant > 15 ? significant : 15) - 1);
  *written.ptr = 0;
  // Collects the mantissa digits and steps over the point, stopping at the "e".
  const char* p = buf;
  for (; *p && *p != 'e'; ++p)
    if (*p >= '0' && *p <= '9') d.Digits[d.Count++] = *p;
  // Scientific notation has one digit before the point while TDecimal has none, so the exponent
  // grows by one: 2.5e+03 becomes "25" with Exp 4.
  d.Exp = (*p == 'e' ? ExponentOf(p + 1) : 0) + 1;
  while (d.Count > 0 && d.Digits[d.Count - 1] == '0') --d.Count;
  // With this argument RoundDecimal keeps exactly `significant` digits, because it adds Exp back
  // again.
  RoundDecimal(d, significant - d.Exp);
  return d;
}

// Rounds half up to `decimals` digits after the point.
void RoundDecimal(TDecimal& d, int decimals) {
  // The number of stored digits that survive. For 2.675 at two decimals, Exp 1 gives keep 3;
  // Digits[3] is '5', so "267" goes up to "268". A negative `decimals` rounds before the point.
  int keep = d.Exp + decimals;
  if (keep >= d.Count) return;
  // The value lies below a tenth of the last place and cannot round up: 0.004 at one decimal has
  // Exp -2 and keep -1. With keep 0 it still can: 0.06 at one decimal becomes 0.1 through the
  // carry below.
  if (keep < 0) {
    d.Count = 0;
    return;
  }
  bool up = d.Digits[keep] >= '5';
  d.Count = keep;
  if (up) {
    // Nines that the carry passes over would turn into trailing zeros, so they are cut off
    // instead. If all kept digits are nines, the number becomes a single 1 one place higher: 9.996
    // at two decimals turns from "9996" with Exp 1 into "1" with Exp 2, that is 10.
    int i = keep - 1;
    while (i >= 0 && d.Digits[i] == '9') --i;
    if (i < 0) {
      d.Digits[0] = '1';
      d.Count = 1;
      ++d.Exp;
    } else {
      ++d.Digits[i];
      d.Count = i + 1;
    }
  }
  while (d.Count > 0 && d.Digits[d.Count - 1] == '0') --d.Count;
}

// Places outside the stored digits read as zero on both sides. That supplies the zeros after the
// point in 0.05 as well as those at the end of 1200.
char DigitAt(const TDecimal& d, int i) { return i >= 0 && i < d.Count ? d.Digits[i] : '0'; }

// Whole-part digits without leading zeros ("" for zero).
void AppendWholeDigits(AnsiString& out, const TDecimal& d) {
  // Stored digits may end before the point does: 1200 is "12" with Exp 4 and comes out as "1200".
  // The Count test keeps zero empty.
  for (int i = 0; i < d.Exp && d.Count > 0; ++i) out += DigitAt(d, i);
}

// Counts the digits still to come, so groups are formed from the right: 1234567 gets a separator
// after the 1 (six left) and after the 4 (three left).
void AppendGrouped(AnsiString& out, std::string_view digits, char sep) {
  for (size_t i = 0; i < digits.size(); ++i) {
    out += digits[i];
    size_t rest = digits.size() - 1 - i;
    if (rest > 0 && rest % 3 == 0) out += sep;
  }
}

// Fixed notation with `decimals` digits after the separator.
AnsiString FixedText(double v, int decimals, bool thousands, const TFormatSettings& fs) {
  // Since the digits stop at 15 significant places, requested places beyond them show as zeros.
  TDecimal d = MakeDecimal(v, 15);
  RoundDecimal(d, decimals);
  AnsiString whole;
  AppendWholeDigits(whole, d);
  if (whole.empty()) whole = "0";
  AnsiString r;
  // The sign is decided after rounding, so -0.001 at two decimals shows as "0.00" and not as
  // "-0.00".
  if (d.Negative && d.Count > 0) r += '-';
  if (thousands) AppendGrouped(r, whole, fs.ThousandSeparator);
  else r += whole;
  if (decimals > 0) {
    r += fs.DecimalSeparator;
    for (int i = 0; i < decimals; ++i) r += DigitAt(d, d.Exp + i);
  }
  return r;
}

// `minDigits` pads with zeros and does not count the sign: 5 with plusSign and three digits gives
// "+005".
void AppendExponent(AnsiString& r, int exp, bool plusSign, int minDigits) {
  if (exp < 0) r += '-';
  else if (plusSign) r += '+';
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*d", minDigits, exp < 0 ? -exp : exp);
  r += buf;
}

// Mantissa digits of `d` as "d,ddd" (exactly `digits` when pad is set).
void AppendMantissa(AnsiString& r, const TDecimal& d, int digits, bool pad, char sep) {
  // An empty TDecimal still yields a "0". The separator appears only when a second digit follows,
  // so an unpadded "5" stays without one.
  r += d.Count > 0 ? d.Digits[0] : '0';
  int last = pad ? digits : d.Count;
  if (last > 1) r += sep;
  for (int i = 1; i < last; ++i) r += DigitAt(d, i);
}

// Null means an ordinary number, so callers use the result both as the test and as the text. These
// words take no notice of precision, separators or pictures.
const char* SpecialText(double v) {
  if (std::isnan(v)) return "NAN";
  if (std::isinf(v)) return v < 0 ? "-INF" : "INF";
  return nullptr;
}

AnsiString ExpText(double v, int precision, const TFormatSettings& fs) {
  if (const char* s = SpecialText(v)) return s;
  // Precision is the total number of significant digits, not the places after the point: 1234.5
  // with precision 3 gives "1.23E+003".
  TDecimal d = MakeDecimal(v, precision);
  AnsiString r = d.Negative ? "-" : "";
  AppendMantissa(r, d, precision, true, fs.DecimalSeparator);
  r += 'E';
  // Zero has Exp 0, which would come out as exponent -1, so it is set to 0 here.
  AppendExponent(r, d.Count > 0 ? d.Exp - 1 : 0, true, 3);
  return r;
}

// ---- Pascal-style Format --------------------------------------------------

class TPascalFormatter {
 public:
  // The settings are kept by reference and have to live until Run has finished.
  TPascalFormatter(std::string_view fmt, TVarRecs args, const TFormatSettings& fs)
      : FFmt(fmt), FArgs(args), FFs(fs) {}

  AnsiString Run() {
    AnsiString out;
    out.reserve(FFmt.size() + 16);
    while (FPos < FFmt.size()) {
      char c = FFmt[FPos++];
      if (c != '%') out += c;
      else if (FPos < FFmt.size() && FFmt[FPos] == '%') out += FFmt[FPos++];
      else Directive(out);
    }
    return out;
  }

 private:
  // The error message carries the whole format text, not just the directive at fault.
  [[noreturn]] void Fail() const { RaiseConvert(SInvalidFormat, FFmt); }

  bool AtDigit() const { return FPos < FFmt.size() && FFmt[FPos] >= '0' && FFmt[FPos] <= '9'; }

  // A number or "*" (taken from the arguments); -1 when there is neither.
  Int64 Number() {
    // Only a 32-bit integer is accepted for "*"; other argument types raise. A negative argument
    // is passed on as it is, and Directive then treats it as no width or as precision 0.
    if (FPos < FFmt.size() && FFmt[FPos] == '*') {
      ++FPos;
      const TVarRec& a = Next();
      if (a.VType != TVarRec::vtInteger) Fail();
      return a.VInt;
    }
    if (!AtDigit()) return -1;
    Int64 n = 0;
    while (AtDigit()) {
      n = n * 10 + (FFmt[FPos++] - '0');
      // Capping inside the loop keeps n from overflowing, however many digits the format holds.
      if (n > kMaxWidth) n = kMaxWidth;
    }
    return n;
  }

  const TVarRec& Next() {
    if (FArg >= FArgs.size()) Fail();
    return FArgs[FArg++];
  }

  void Directive(AnsiString& out) {
    // The first number can be an argument index or a width, and only a following ":" decides. In
    // "%1:5d" the 1 moves FArg to the second argument and 5 becomes the width. Directives after it
    // carry on from there, so a plain "%d" next takes the third argument.
    Int64 n = Number();
    if (FPos < FFmt.size() && FFmt[FPos] == ':') {
      ++FPos;
      if (n < 0) n = 0;
      FArg = static_cast<size_t>(n);
      n = Number();
    }
    bool left = false;
    // The "-" is looked for only while no width has been read, so it has to stand before the
    // number.
    if (n < 0 && FPos < FFmt.size() && FFmt[FPos] == '-') {
      ++FPos;
      left = true;
      n = Number();
    }
    Int64 width = n;
    Int64 prec = -1;
    if (FPos < FFmt.size() && FFmt[FPos] == '.') {
      ++FPos;
      prec = Number();
      if (prec < 0) prec = 0;
    }
    if (FPos >= FFmt.size()) Fail();
    char type = AnsiLowerChar(FFmt[FPos++]);
    // Width and precision have been read by now, so their "*" arguments are consumed before the
    // value itself. A missing precision stays -1, which lets Convert choose the default of each
    // type.
    AnsiString body = Convert(type, Next(), prec < 0 ? -1 : ClampWidth(prec));
    // A missing width of -1 is clamped to 0 and thus pads nothing. Text longer than the width is
    // not cut.
    size_t w = static_cast<size_t>(ClampWidth(width));
    if (body.size() >= w) out += body;
    else if (left) out.append(body).append(w - body.size(), ' ');
    else out.append(w - body.size(), ' ').append(body);
  }

  static bool IsInt(const TVarRec& a) { return a.VType == TVarRec::vtInteger || a.VType == TVarRec::vtInt64; }

  double Float(const TVarRec& a) const {
    switch (a.VType) {
      case TVarRec::vtExtended: return a.VFloat;
      case TVarRec::vtCurrency: return static_cast<double>(a.VInt) / Currency::Scale;
      case TVarRec::vtInteger:
      case TVarRec::vtInt64: return static_cast<double>(a.VInt);
      default: Fail();
    }
  }

  AnsiString Convert(char type, const TVarRec& a, int prec) const {
    // The letter arrives in lower case. The default precision depends on the type, and the limit
    // of 18 for "e" keeps the digits within TDecimal.
    switch (type) {
      case 'd': return Decimal(a, prec, false);
      case 'u': return Decimal(a, prec, true);
      case 'x': return Hex(a, prec);
      case 'e': return ExpText(Float(a), prec < 0 ? 15 : (prec < 1 ? 1 : (prec > 18 ? 18 : prec)), FFs);
      case 'f': return FloatFixed(Float(a), prec < 0 ? 2 : prec, false);
      case 'n': return FloatFixed(Float(a), prec < 0 ? 2 : prec, true);
      case 'g': return FloatToStrG(Float(a), prec < 0 ? 15 : prec, FFs);
      case 'm': return Money(Float(a), prec < 0 ? FFs.CurrencyDecimals : prec);
      case 'p': return Pointer(a);
      case 's': return String(a, prec);
      default: Fail();
    }
  }

  // Precision is a minimum number of digits and leaves out the sign: "%.5d" with -42 gives
  // "-00042".
  AnsiString Decimal(const TVarRec& a, int prec, bool isUnsigned) const {
    if (!IsInt(a)) Fail();
    UInt64 mag = 0;
    bool negative = false;
    // A 32-bit argument is reinterpreted at its own width, so -1 shows as 4294967295 and not as
    // the 64-bit maximum.
    if (isUnsigned) mag = a.VType == TVarRec::vtInteger ? static_cast<UInt64>(static_cast<Cardinal>(a.VInt)) : static_cast<UInt64>(a.VInt);
    else {
      negative = a.VInt < 0;
      // Negating in unsigned arithmetic also works for the lowest Int64, whose positive
      // counterpart does not fit the signed type.
      mag = negative ? 0 - static_cast<UInt64>(a.VInt) : static_cast<UInt64>(a.VInt);
    }
    char buf[32];
    int len = std::snprintf(buf, sizeof buf, "%llu", static_cast<unsigned long long>(mag));
    AnsiString r = negative ? "-" : "";
    if (prec > len) r.append(static_cast<size_t>(prec - len), '0');
    return r.append(buf, static_cast<size_t>(len));
  }

  AnsiString Hex(const TVarRec& a, int prec) const {
    if (!IsInt(a)) Fail();
    // The same narrowing as for "u": a 32-bit -1 gives eight F digits and not sixteen.
    UInt64 v = a.VType == TVarRec::vtInteger ? static_cast<Cardinal>(a.VInt) : static_cast<UInt64>(a.VInt);
    char buf[32];
    int len = std::snprintf(buf, sizeof buf, "%llX", static_cast<unsigned long long>(v));
    AnsiString r;
    if (prec > len) r.append(static_cast<size_t>(prec - len), '0');
    return r.append(buf, static_cast<size_t>(len));
  }

  AnsiString FloatFixed(double v, int decimals, bool thousands) const {
    if (const char* s = SpecialText(v)) return s;
    return FixedText(v, decimals > 18 ? 18 : decimals, thousands, FFs);
  }

  AnsiString Money(double v, int decimals) const {
    if (const char* s = SpecialText(v)) return s;
    AnsiString r = FixedText(v, decimals > 18 ? 18 : decimals, true, FFs);
    return r.append(" ").append(FFs.CurrencyString);
  }

  AnsiString Pointer(const TVarRec& a) const {
    if (a.VType != TVarRec::vtPointer && a.VType != TVarRec::vtObject) Fail();
    char buf[32];
    std::snprintf(buf, sizeof buf, "%016llX", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(a.VPointer)));
    return buf;
  }

  // Takes texts and characters only; a number under "%s" raises. Wide text is converted first, so
  // precision counts the single-byte characters of the result.
  AnsiString String(const TVarRec& a, int prec) const {
    AnsiString r;
    switch (a.VType) {
      case TVarRec::vtString: r = a.VString; break;
      case TVarRec::vtWideString: r = UnicodeToAnsi(a.VWideString); break;
      case TVarRec::vtChar: r = AnsiString(1, static_cast<char>(a.VInt)); break;
      case TVarRec::vtWideChar: r = AnsiString(1, static_cast<char>(UnicodeToCp1251(static_cast<char32_t>(a.VInt)))); break;
      default: Fail();
    }
    if (prec >= 0 && r.size() > static_cast<size_t>(prec)) r.resize(static_cast<size_t>(prec));
    return r;
  }

  std::string_view FFmt;
  TVarRecs FArgs;
  const TFormatSettings& FFs;
  size_t FPos = 0;
  size_t FArg = 0;
};

// ---- C-style formatter ----------------------------------------------------

struct TCSpec {
  // Holds the flags other than "-", which is kept in Left. For Width and Precision, -1 means not
  // given.
  char Flags[8] = {};
  int FlagCount = 0;
  int Width = -1;
  int Precision = -1;
  bool Left = false;
  int Size = 0;  // 0 default (32-bit), 1 h, 2 hh, 3 64-bit
  char Conv = 0;
};

// Unlike TPascalFormatter it does not raise for a format that fails to match its arguments:
// missing values count as zero or empty text, and unknown directives are copied out.
class TCFormatter {
 public:
  TCFormatter(TFormatSink& out, std::string_view fmt, TVarRecs args) : FOut(out), FFmt(fmt), FArgs(args) {}

  void Run() {
    while (FPos < FFmt.size()) {
      size_t pct = FFmt.find('%', FPos);
      size_t stop = pct == std::string_view::npos ? FFmt.size() : pct;
      // Text between directives goes to the sink in one piece.
      if (stop > FPos) FOut.Append(FFmt.data() + FPos, stop - FPos);
      FPos = stop;
      if (FPos < FFmt.size()) Directive();
    }
  }

 private:
  // Null tells that the arguments have run out; IntArg, FloatArg and EmitString accept it.
  const TVarRec* Next() { return FArg < FArgs.size() ? &FArgs[FArg++] : nullptr; }

  bool Peek(char c) const { return FPos < FFmt.size() && FFmt[FPos] == c; }
  bool PeekStr(std::string_view s) const { return FFmt.substr(FPos, s.size()) == s; }

  // The sign of a "*" argument is reported separately because it means different things: a
  // negative width aligns left with its magnitude, while a negative precision counts as not given.
  int NumberOrStar(bool& negativeStar) {
    negativeStar = false;
    if (Peek('*')) {
      ++FPos;
      Int64 v = IntArg(Next());
      negativeStar = v < 0;
      return ClampWidth(v < 0 ? -v : v);
    }
    if (!(FPos < FFmt.size() && FFmt[FPos] >= '0' && FFmt[FPos] <= '9')) return -1;
    Int64 n = 0;
    while (FPos < FFmt.size() && FFmt[FPos] >= '0' && FFmt[FPos] <= '9') {
      n = n * 10 + (FFmt[FPos++] - '0');
      if (n > kMaxWidth) n = kMaxWidth;
    }
    return static_cast<int>(n);
  }

  void ParseSize(TCSpec& s) {
    // Longer prefixes must be tested before their first letters; otherwise "hh" would be read as
    // "h", and "I64" as "I" followed by a conversion "6".
    if (PeekStr("hh")) { s.Size = 2; FPos += 2; }
    else if (PeekStr("ll") || PeekStr("I64")) { s.Size = 3; FPos += Peek('l') ? 2 : 3; }
    else if (PeekStr("I32")) { FPos += 3; }
    else if (Peek('h')) { s.Size = 1; ++FPos; }
    else if (Peek('l') || Peek('w')) { ++FPos; }  // "l" is 32-bit here
    else if (Peek('I') || Peek('j') || Peek('z') || Peek('t') || Peek('L')) { s.Size = 3; ++FPos; }
  }

  void Directive() {
    // Remembers the "%" so that an unfinished or unknown directive can be copied out unchanged.
    size_t start = FPos++;
    if (Peek('%')) {
      ++FPos;
      FOut.Append("%", 1);
      return;
    }
    TCSpec s;
    // strchr also finds the terminator of its list, so a zero character in the format has to be
    // excluded separately.
    while (FPos < FFmt.size() && std::strchr("-+ 0#", FFmt[FPos]) && FFmt[FPos]) {
      char f = FFmt[FPos++];
      if (f == '-') s.Left = true;
      else if (s.FlagCount < 6) s.Flags[s.FlagCount++] = f;
    }
    bool neg = false;
    s.Width = NumberOrStar(neg);
    if (neg) s.Left = true;
    if (Peek('.')) {
      ++FPos;
      s.Precision = NumberOrStar(neg);
      // A point without a number means precision 0, as in C, so "%.s" prints no characters.
      if (s.Precision < 0 || neg) s.Precision = neg ? -1 : 0;
    }
    ParseSize(s);
    if (FPos >= FFmt.size()) {
      FOut.Append(FFmt.data() + start, FFmt.size() - start);
      return;
    }
    s.Conv = FFmt[FPos++];
    Emit(s, start);
  }

  // Converts according to the tag of the argument where C would trust the format. A Currency loses
  // its fraction, a wide character gives its single-byte code, and text gives 0.
  static Int64 IntArg(const TVarRec* a) {
    if (!a) return 0;
    switch (a->VType) {
      case TVarRec::vtExtended: {
        double v = a->VFloat;
        // Casting a double outside the Int64 range is undefined, so such values give 0. Written as
        // a negated range test, the condition catches NaN too, since its comparisons are false.
        if (!(v > -9.2e18 && v < 9.2e18)) return 0;
        return static_cast<Int64>(v);
      }
      case TVarRec::vtCurrency: return a->VInt / Currency::Scale;
      case TVarRec::vtPointer:
      case TVarRec::vtObject: return static_cast<Int64>(reinterpret_cast<intptr_t>(a->VPointer));
      case TVarRec::vtString:
      case TVarRec::vtWideString: return 0;
      case TVarRec::vtWideChar: return UnicodeToCp1251(static_cast<char32_t>(a->VInt));
      default: return a->VInt;
    }
  }

  static double FloatArg(const TVarRec* a) {
    if (!a) return 0;
    switch (a->VType) {
      case TVarRec::vtExtended: return a->VFloat;
      case TVarRec::vtCurrency: return static_cast<double>(a->VInt) / Currency::Scale;
      case TVarRec::vtString:
      case TVarRec::vtWideString:
      case TVarRec::vtPointer:
      case TVarRec::vtObject: return 0;
      default: return static_cast<double>(IntArg(a));
    }
  }

  // Builds "%<flags><width>.<prec><length><conv>" and runs snprintf on one
  // value of exactly the type it names.
  template <class T>
  void Printf(const TCSpec& s, const char* length, char conv, T value) {
    // At the most "%", seven flags, two five-digit numbers, the point, "ll", the letter and the
    // terminator have to fit.
    char spec[48];
    int n = 0;
    spec[n++] = '%';
    if (s.Left) spec[n++] = '-';
    for (int i = 0; i < s.FlagCount; ++i) spec[n++] = s.Flags[i];
    n += std::snprintf(spec + n, sizeof spec - n, s.Width >= 0 ? "%d" : "", s.Width);
    if (s.Precision >= 0) n += std::snprintf(spec + n, sizeof spec - n, ".%d", s.Precision);
    n += std::snprintf(spec + n, sizeof spec - n, "%s%c", length, conv);
    char buf[128];
    int len = std::snprintf(buf, sizeof buf, spec, value);
    if (len < 0) return;
    if (static_cast<size_t>(len) < sizeof buf) {
      FOut.Append(buf, static_cast<size_t>(len));
      return;
    }
    // snprintf has reported the full length, so a long result is made again in a buffer of that
    // size plus its terminator. A large width or "%f" with 1e300 gets here.
    std::string big(static_cast<size_t>(len) + 1, '\0');
    std::snprintf(big.data(), big.size(), spec, value);
    FOut.Append(big.data(), static_cast<size_t>(len));
  }

  // Precision cuts the text before the width pads it: "%-5.2s" with "abc" gives "ab" and three
  // spaces. Of the flags only "-" has an effect.
  void EmitText(const TCSpec& s, const char* p, size_t n) {
    if (s.Precision >= 0 && n > static_cast<size_t>(s.Precision)) n = static_cast<size_t>(s.Precision);
    size_t w = s.Width > 0 ? static_cast<size_t>(s.Width) : 0;
    size_t pad = w > n ? w - n : 0;
    if (!s.Left) FOut.Fill(' ', pad);
    FOut.Append(p, n);
    if (s.Left) FOut.Fill(' ', pad);
  }

  void EmitString(const TCSpec& s, const TVarRec* a) {
    if (a && a->VType == TVarRec::vtString) return EmitText(s, a->VString.data(), a->VString.size());
    if (a && a->VType == TVarRec::vtWideString) {
      AnsiString t = UnicodeToAnsi(a->VWideString);
      return EmitText(s, t.data(), t.size());
    }
    // A null pointer prints as "(null)", still subject to width and precision. Other arguments
    // that are not text count as empty text, so a width still produces its spaces.
    if (a && a->VType == TVarRec::vtPointer && !a->VPointer) return EmitText(s, "(null)", 6);
    EmitText(s, "", 0);
  }

  // The value is first narrowed to the size the directive names and then widened to the type
  // snprintf expects: "%hd" with 70000 shows 4464.
  void EmitInteger(const TCSpec& s, const TVarRec* a) {
    Int64 v = IntArg(a);
    bool isSigned = s.Conv == 'd' || s.Conv == 'i';
    char conv = s.Conv == 'i' ? 'd' : s.Conv;
    switch (s.Size) {
      case 1: isSigned ? Printf(s, "", conv, static_cast<int>(static_cast<int16_t>(v)))
                       : Printf(s, "", conv, static_cast<unsigned>(static_cast<uint16_t>(v))); break;
      case 2: isSigned ? Printf(s, "", conv, static_cast<int>(static_cast<int8_t>(v)))
                       : Printf(s, "", conv, static_cast<unsigned>(static_cast<uint8_t>(v))); break;
      case 3: isSigned ? Printf(s, "ll", conv, static_cast<long long>(v))
                       : Printf(s, "ll", conv, static_cast<unsigned long long>(v)); break;
      // Without a size prefix the low 32 bits are shown even for an Int64 argument: 4294967297
      // prints as 1.
      default: isSigned ? Printf(s, "", conv, static_cast<int>(static_cast<int32_t>(v)))
                        : Printf(s, "", conv, static_cast<unsigned>(static_cast<uint32_t>(v))); break;
    }
  }

  void Emit(const TCSpec& s, size_t start) {
    switch (s.Conv) {
      case 'd': case 'i': case 'u': case 'x': case 'X': case 'o':
        return EmitInteger(s, Next());
      case 'f': case 'F': case 'e': case 'E': case 'g': case 'G': case 'a': case 'A':
        return Printf(s, "", s.Conv, FloatArg(Next()));
      case 'c': case 'C': {
        const TVarRec* a = Next();
        char c = static_cast<char>(IntArg(a));
        TCSpec one = s;
        // Precision is removed because EmitText would otherwise drop the character under "%.0c".
        one.Precision = -1;
        return EmitText(one, &c, a ? 1 : 0);  // a missing character is no character
      }
      case 's': case 'S':
        return EmitString(s, Next());
      case 'p': {
        // The given flags give way to a single "0", so by default a pointer shows as 16 upper-case
        // hexadecimal digits.
        TCSpec p = s;
        p.Width = s.Width < 0 ? 16 : s.Width;
        p.FlagCount = 0;
        p.Flags[p.FlagCount++] = '0';
        return Printf(p, "ll", 'X', static_cast<unsigned long long>(IntArg(Next())));
      }
      case 'n':
        // The argument is still consumed, so that later directives keep their own.
        Next();  // never writes through an argument
        return;
      default:
        FOut.Append(FFmt.data() + start, FPos - start);
    }
  }

  TFormatSink& FOut;
  std::string_view FFmt;
  TVarRecs FArgs;
  size_t FPos = 0;
  size_t FArg = 0;
};

// ---- Float pictures -------------------------------------------------------

struct TPicture {
  // A view into the caller's picture, which must outlive this structure.
  std::string_view Text;
  int IntPlaces = 0;    // "0" and "#" before the point
  // Once a "0" has been seen, each later "#" counts as well: "#,##0" has four places and MinInt 1,
  // "#0#" has MinInt 2.
  int MinInt = 0;       // places from the first "0" before the point
  int MinDec = 0;       // "0" after the point
  int MaxDec = 0;       // "0" and "#" after the point
  bool Thousands = false;
  bool Scientific = false;
};

// Splits the picture into its sections, honouring quotes.
int SplitSections(std::string_view pic, std::string_view (&sections)[3]) {
  // Splits at no more than two semicolons; further ones stay in the third section as plain
  // characters. Returns 1 to 3, and sections beyond that count are left as the caller set them.
  int n = 0;
  size_t begin = 0;
  char quote = 0;
  for (size_t i = 0; i < pic.size(); ++i) {
    char c = pic[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == ';' && n < 2) {
      sections[n++] = pic.substr(begin, i - begin);
      begin = i + 1;
    }
  }
  sections[n++] = pic.substr(begin);
  return n;
}

// An "E" without a sign behind it is ordinary text in a picture.
bool IsExponentAt(std::string_view t, size_t i) {
  return (t[i] == 'E' || t[i] == 'e') && i + 1 < t.size() && (t[i + 1] == '+' || t[i + 1] == '-');
}

TPicture AnalysePicture(std::string_view text) {
  TPicture p;
  p.Text = text;
  bool afterPoint = false;
  bool sawZero = false;
  char quote = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (quote) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '"' || c == '\'') quote = c;
    else if (IsExponentAt(text, i)) {
      p.Scientific = true;
      // The zeros behind the exponent sign set the exponent's width and must not be counted as
      // decimal places.
      break;
    } else if (c == '.') afterPoint = true;
    else if (c == ',' && !afterPoint) p.Thousands = true;
    else if (c == '0' || c == '#') {
      if (afterPoint) {
        ++p.MaxDec;
        // A "0" also makes the "#" places to its left compulsory: "0.0#0" has MinDec 3.
        if (c == '0') p.MinDec = p.MaxDec;
      } else {
        ++p.IntPlaces;
        if (c == '0') sawZero = true;
        if (sawZero) ++p.MinInt;
      }
    }
  }
  return p;
}

// Works in two steps: the digits are first cut into whole part, fraction and exponent, then Render
// walks the picture and fills them in. Write appends to FWhole and FFrac and advances the place
// counters, so it is called once per object; RoundsToZero may come before it.
class TPictureWriter {
 public:
  TPictureWriter(const TPicture& p, const TFormatSettings& fs) : FPic(p), FFs(fs) {}

  AnsiString Write(double value, bool withSign) {
    if (FPic.Scientific) PrepareScientific(value);
    else PrepareFixed(value);
    FSign = withSign && FNegative;
    return Render();
  }

  // Whether `value` shows as zero under this picture.
  bool RoundsToZero(double value) {
    // Rounds a copy, because the stored digits are used again by PrepareFixed. A scientific
    // picture adapts its exponent, so only a true zero counts as zero there.
    TDecimal d = DecimalOf(value);
    if (!FPic.Scientific) RoundDecimal(d, FPic.MaxDec);
    return d.Count == 0;
  }

 private:
  // The digits of a value at 15 places, made once for the zero test and the
  // writing of the same value, which both need them.
  const TDecimal& DecimalOf(double value) {
    // FHasDecimal is needed because FDecimalOf starts at 0, which is itself a possible value.
    if (!FHasDecimal || value != FDecimalOf) {
      FDecimal = MakeDecimal(value, 15);
      FDecimalOf = value;
      FHasDecimal = true;
    }
    return FDecimal;
  }

  void PrepareFixed(double value) {
    TDecimal d = DecimalOf(value);
    // Rounding comes before anything is split off, since a carry can lengthen the whole part. The
    // sign is taken afterwards, so a value that rounds to zero has none.
    RoundDecimal(d, FPic.MaxDec);
    FNegative = d.Negative && d.Count > 0;
    AppendWholeDigits(FWhole, d);
    PadWhole();
    for (int i = 0; i < FPic.MaxDec; ++i) FFrac += DigitAt(d, d.Exp + i);
    TrimFraction();
  }

  // The mantissa keeps as many whole digits as the picture has places.
  void PrepareScientific(double value) {
    // For 12345 under "00.0E+0" there are two whole digits and one decimal, so three significant
    // digits: "123" with Exp 5. The whole part is "12", the fraction "3" and the exponent 5 - 2,
    // giving "12.3E+3".
    int intDigits = FPic.IntPlaces > 0 ? FPic.IntPlaces : 1;
    int significant = intDigits + FPic.MaxDec;
    TDecimal d = MakeDecimal(value, significant > 18 ? 18 : significant);
    FNegative = d.Negative && d.Count > 0;
    FExp = d.Count > 0 ? d.Exp - intDigits : 0;
    for (int i = 0; i < intDigits && d.Count > 0; ++i) FWhole += DigitAt(d, i);
    PadWhole();
    for (int i = 0; i < FPic.MaxDec; ++i) FFrac += DigitAt(d, intDigits + i);
    TrimFraction();
  }

  void PadWhole() {
    if (static_cast<int>(FWhole.size()) < FPic.MinInt) FWhole.insert(0, FPic.MinInt - FWhole.size(), '0');
  }

  // Drops zeros that only "#" places asked for: 1.5 under "0.0##" keeps "5" from "500".
  void TrimFraction() {
    while (static_cast<int>(FFrac.size()) > FPic.MinDec && FFrac.back() == '0') FFrac.pop_back();
  }

  // Clears the flag, so the sign is written once however many places ask for it.
  void PutSign(AnsiString& out) {
    if (FSign) out += '-';
    FSign = false;
  }

  void PutWholeDigit(AnsiString& out, size_t j) {
    out += FWhole[j];
    size_t rest = FWhole.size() - 1 - j;
    if (FPic.Thousands && rest > 0 && rest % 3 == 0) out += FFs.ThousandSeparator;
  }

  // Aligns the whole digits with the places from the right. Surplus digits all go out at the first
  // place: 12345 under "#,##0" has one extra, so the first place writes "1" and then "2,", and the
  // rest completes "12,345". With fewer digits than places, the leading places write nothing.
  void PutIntPlace(AnsiString& out) {
    PutSign(out);
    int extra = static_cast<int>(FWhole.size()) - FPic.IntPlaces;
    if (FIntPlace == 0)
      for (int j = 0; j < extra; ++j) PutWholeDigit(out, static_cast<size_t>(j));
    int pos = extra + FIntPlace++;
    if (pos >= 0) PutWholeDigit(out, static_cast<size_t>(pos));
  }

  // Expects the letter at i and a sign after it, as IsExponentAt has checked. The zeros that
  // follow set the minimum number of digits, and the index behind them is returned.
  size_t PutExponent(AnsiString& out, size_t i) {
    const std::string_view t = FPic.Text;
    out += t[i];
    bool plus = t[i + 1] == '+';
    size_t j = i + 2;
    int digits = 0;
    while (j < t.size() && t[j] == '0') ++j, ++digits;
    AppendExponent(out, FExp, plus, digits > 0 ? digits : 1);
    return j;
  }

  AnsiString Render() {
    AnsiString out;
    const std::string_view t = FPic.Text;
    bool afterPoint = false;
    for (size_t i = 0; i < t.size();) {
      char c = t[i];
      if (c == '"' || c == '\'') {
        size_t end = t.find(c, i + 1);
        // A quote that is not closed runs to the end of the picture.
        if (end == std::string_view::npos) end = t.size();
        out.append(t.substr(i + 1, end - i - 1));
        i = end + 1;
        continue;
      }
      if (FPic.Scientific && IsExponentAt(t, i)) {
        i = PutExponent(out, i);
        continue;
      }
      if ((c == '0' || c == '#') && !afterPoint) PutIntPlace(out);
      else if (c == '0' || c == '#') {
        if (FDecPlace < FFrac.size()) out += FFrac[FDecPlace];
        ++FDecPlace;
      } else if (c == '.') {
        afterPoint = true;
        // When no whole place came before the point, the sign has not been written yet and belongs
        // in front of the separator.
        if (FIntPlace == 0) PutSign(out);
        // No separator is left behind when the fraction was trimmed away: 5 under "0.##" gives
        // "5".
        if (!FFrac.empty()) out += FFs.DecimalSeparator;
      } else if (c != ',') {
        out += c;
      }
      ++i;
    }
    // Covers pictures with neither a digit place nor a point, where nothing has written the sign
    // so far.
    if (FSign) out.insert(0, 1, '-');
    return out;
  }

  // A reference: a picture created in the constructor call lives only to the end of that
  // expression, so Write has to be called within it, as FormatFloat does.
  const TPicture& FPic;
  const TFormatSettings& FFs;
  AnsiString FWhole;
  AnsiString FFrac;
  int FExp = 0;
  int FIntPlace = 0;
  size_t FDecPlace = 0;
  bool FSign = false;
  bool FNegative = false;
  TDecimal FDecimal;
  double FDecimalOf = 0;
  bool FHasDecimal = false;
};

// ---- Integer parsing ------------------------------------------------------

// Parses the Pascal integer forms; false on any fault or overflow beyond
// `maxMagnitude` (decimal) or `maxHex` (hexadecimal, taken as a bit pattern).
bool ParseInteger(std::string_view s, UInt64 maxPositive, UInt64 maxHex, bool& negative, UInt64& mag, bool& hex) {
  // Blanks are skipped in front only; one at the end makes the text invalid. A sign or hexadecimal
  // prefix without digits behind it is refused as well.
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  negative = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
  hex = false;
  if (i < s.size() && s[i] == '$') hex = true, ++i;
  else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) hex = true, i += 2;
  else if (i < s.size() && (s[i] == 'x' || s[i] == 'X')) hex = true, ++i;
  if (i >= s.size()) return false;
  mag = 0;
  // A negative decimal may be one larger in magnitude, which admits -2147483648. A hexadecimal
  // number may fill all bits, so $FFFFFFFF is valid for 32 bits and becomes -1.
  UInt64 limit = hex ? maxHex : maxPositive + (negative ? 1 : 0);
  for (; i < s.size(); ++i) {
    char c = s[i];
    unsigned digit;
    if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
    else if (hex && c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
    else if (hex && c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
    else return false;
    unsigned base = hex ? 16 : 10;
    // Tests before multiplying, so mag cannot pass the limit or wrap. With limit 2147483647 and
    // mag 214748364, a 7 still passes, but an 8 lowers the quotient to 214748363 and is refused.
    if (mag > (limit - digit) / base) return false;
    mag = mag * base + digit;
  }
  return true;
}

template <class T>
bool TryParseInt(std::string_view s, T& value) {
  using U = std::make_unsigned_t<T>;
  bool negative = false, hex = false;
  UInt64 mag = 0;
  if (!ParseInteger(s, static_cast<UInt64>(std::numeric_limits<T>::max()), std::numeric_limits<U>::max(),
                    negative, mag, hex))
    return false;
  // Sign and bit pattern are combined in the unsigned type, where negation wraps by definition;
  // this also yields the lowest value of T. `value` is written on success only.
  U bits = static_cast<U>(mag);
  if (negative) bits = static_cast<U>(0 - bits);
  value = static_cast<T>(bits);
  return true;
}

}  // namespace

void TFormatSink::Fill(char c, size_t n) {
  char buf[64];
  std::memset(buf, c, sizeof buf);
  while (n > 0) {
    size_t k = n < sizeof buf ? n : sizeof buf;
    Append(buf, k);
    n -= k;
  }
}

// Null means that the thread has no formats of its own and the Active functions use their
// fallbacks.
thread_local constinit TFormatContext* format_detail::GThreadFormats = nullptr;

TFormatContext* ThreadFormatContext() { return format_detail::GThreadFormats; }

// The view refers to the text of the context or of FormatSettings, so it should not be kept across
// a change of either.
std::string_view ActiveShortDateFormat() {
  const TFormatContext* formats = format_detail::GThreadFormats;
  return formats ? std::string_view(formats->ShortDateFormat) : FormatSettings.ShortDateFormat;
}

std::string_view ActiveShortTimeFormat() {
  const TFormatContext* formats = format_detail::GThreadFormats;
  return formats ? std::string_view(formats->ShortTimeFormat) : FormatSettings.ShortTimeFormat;
}

// The fallback comes from the caller and not from FormatSettings, so settings passed in explicitly
// can be honoured.
char ActiveDecimalSeparator(char otherwise) {
  const TFormatContext* formats = format_detail::GThreadFormats;
  return formats ? formats->DecimalSeparator : otherwise;
}

AnsiString Format(std::string_view fmt, TVarRecs args, const TFormatSettings& fs) {
  return TPascalFormatter(fmt, args, fs).Run();
}

void CFormatTo(TFormatSink& out, std::string_view fmt, TVarRecs args) { TCFormatter(out, fmt, args).Run(); }

AnsiString CFormat(std::string_view fmt, TVarRecs args) {
  AnsiString r;
  TStringSink sink(r);
  CFormatTo(sink, fmt, args);
  return r;
}

AnsiString FormatFloat(std::string_view picture, double value, const TFormatSettings& fs) {
  if (picture.empty()) return FloatToStr(value, fs);
  if (const char* s = SpecialText(value)) return s;
  std::string_view sections[3];
  int count = SplitSections(picture, sections);
  TPicture pos = AnalysePicture(sections[0]);
  bool negative = value < 0;
  TPictureWriter writer(pos, fs);
  // Zero is judged by the decimals of the first section and tested before the sign: -0.001 under
  // "0.00;(0.00);nil" uses the third section. An empty section falls back to the first.
  bool zero = writer.RoundsToZero(value);
  if (zero && count == 3 && !sections[2].empty()) return TPictureWriter(AnalysePicture(sections[2]), fs).Write(0, false);
  // The negative section receives the magnitude and no automatic sign; it shows brackets or a
  // minus through its own characters.
  if (negative && count >= 2 && !sections[1].empty())
    return TPictureWriter(AnalysePicture(sections[1]), fs).Write(-value, false);
  return writer.Write(value, true);
}

AnsiString FloatToStrG(double value, int precision, const TFormatSettings& fs) {
  if (const char* s = SpecialText(value)) return s;
  if (precision < 1) precision = 1;
  if (precision > 18) precision = 18;
  TDecimal d = MakeDecimal(value, precision);
  if (d.Count == 0) return "0";
  AnsiString r = d.Negative ? "-" : "";
  // Plain notation is kept from 0.0001 (Exp -3) up to as many whole digits as the precision.
  // 0.00001 has Exp -4 and becomes "1E-5"; at precision 15, 1E14 is written out and 1E15 is not.
  if (d.Exp > precision || d.Exp < -3) {
    AppendMantissa(r, d, d.Count, false, fs.DecimalSeparator);
    r += 'E';
    AppendExponent(r, d.Exp - 1, false, 1);
    return r;
  }
  if (d.Exp <= 0) r += '0';
  else AppendWholeDigits(r, d);
  if (d.Count > d.Exp) {
    r += fs.DecimalSeparator;
    // Starting at a negative Exp produces the zeros after the point: 0.0012 is "12" with Exp -2,
    // so places -2 and -1 give "00" before the digits.
    for (int i = d.Exp; i < d.Count; ++i) r += DigitAt(d, i);
  }
  return r;
}

AnsiString FloatToStr(double value, const TFormatSettings& fs) { return FloatToStrG(value, 15, fs); }

AnsiString IntToStr(Int64 value) { return std::to_string(value); }

// `digits` is a minimum up to 16 and cuts nothing off; a negative value shows all 16 digits of its
// 64-bit pattern.
AnsiString IntToHex(Int64 value, int digits) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%0*llX", digits < 0 ? 0 : (digits > 16 ? 16 : digits),
                static_cast<unsigned long long>(value));
  return buf;
}

// Rebuilds the number in a buffer with "." as its point, letting through only the characters of a
// plain number, so words such as "inf" and thousand separators are refused. `value` stays
// untouched on failure.
bool TryStrToFloat(std::string_view s, double& value, const TFormatSettings& fs) {
  size_t b = s.find_first_not_of(" \t");
  size_t e = s.find_last_not_of(" \t");
  if (b == std::string_view::npos) return false;
  s = s.substr(b, e - b + 1);
  char buf[128];
  // Each input character adds at most one to the buffer, so this test also leaves room for the
  // terminator.
  if (s.size() >= sizeof buf) return false;
  size_t i = 0, n = 0;
  if (s[i] == '+' || s[i] == '-') buf[n++] = s[i++];
  size_t digits = 0;
  bool point = false;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c >= '0' && c <= '9') buf[n++] = c, ++digits;
    else if (c == fs.DecimalSeparator && !point) buf[n++] = '.', point = true;
    else break;
  }
  // One digit on either side of the point is enough, so both ".5" and "5." are valid.
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    buf[n++] = 'e';
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) buf[n++] = s[i++];
    size_t expDigits = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) buf[n++] = s[i], ++expDigits;
    if (expDigits == 0) return false;
  }
  if (i != s.size()) return false;
  buf[n] = 0;
  // The library's exact reading gives strtod's value at a fraction of its
  // cost; it takes no plus sign, and a number beyond the range of a double
  // is left to strtod, which answers it as infinity or zero as before.
  const char* first = buf[0] == '+' ? buf + 1 : buf;
  double parsed = 0;
  const auto read = std::from_chars(first, buf + n, parsed);
  value = read.ec == std::errc() && read.ptr == buf + n ? parsed : std::strtod(buf, nullptr);
  return true;
}

double StrToFloat(std::string_view s, const TFormatSettings& fs) {
  double v = 0;
  if (!TryStrToFloat(s, v, fs)) RaiseConvert(SInvalidFloat, s);
  return v;
}

double StrToFloatDef(std::string_view s, double def, const TFormatSettings& fs) {
  double v = 0;
  return TryStrToFloat(s, v, fs) ? v : def;
}

bool TryStrToInt(std::string_view s, Integer& value) { return TryParseInt(s, value); }
bool TryStrToInt64(std::string_view s, Int64& value) { return TryParseInt(s, value); }

Integer StrToInt(std::string_view s) {
  Integer v = 0;
  if (!TryStrToInt(s, v)) RaiseConvert(SInvalidInteger, s);
  return v;
}

// A number outside the range of Integer gives the default just as malformed text does.
Integer StrToIntDef(std::string_view s, Integer def) {
  Integer v = 0;
  return TryStrToInt(s, v) ? v : def;
}

Int64 StrToInt64(std::string_view s) {
  Int64 v = 0;
  if (!TryStrToInt64(s, v)) RaiseConvert(SInvalidInteger, s);
  return v;
}

Int64 StrToInt64Def(std::string_view s, Int64 def) {
  Int64 v = 0;
  return TryStrToInt64(s, v) ? v : def;
}

}  // namespace plat
