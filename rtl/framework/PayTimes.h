// Working times, time-of-day ranges and rates of payroll packed into single
// integer fields: minutes in a word, minutes with fractions, three shift
// times in one integer, a range of the day that may pass midnight, and a
// rate whose kind (per cent, roubles, ...) is an index into a table the
// caller owns.
//
// Nothing here raises: values too large for their field are cut, and text
// that cannot be read gives what the lenient number readers give.
#pragma once
#include "SysTypes.h"

#include <array>
#include <string_view>

namespace qrv {

using plat::AnsiString;
using plat::Integer;
using plat::Word;

// Whole minutes, hours * 60 + minutes.
struct TShortTime {
  Word Value = 0;

  // A time past the word's range stops at MaxValue, as a text does: a
  // wrapped sum would show a few minutes for a long time.
  static constexpr Integer MaxValue = 65535;

  void SetTime(Word hours, Word minutes) { Value = Saturated(Integer{hours} * 60 + minutes); }
  // "8-30" is hours and minutes; anything else is a number of hours.
  void SetStrTime(const AnsiString& text);
  Word Hours() const { return Value / 60; }
  Word Mins() const { return Value % 60; }
  void Add(const TShortTime* other) { Value = Saturated(Integer{Value} + other->Value); }
  // Stops at 0 rather than wrapping round.
  void Sub(const TShortTime* other) { Value = other->Value > Value ? 0 : static_cast<Word>(Value - other->Value); }
  double ConvertToDecimal() const { return Hours() + Mins() / 60.0; }
  // "8-05", "8", or with decimal the hours as a number.
  AnsiString Text(bool decimal) const;
  // "08-05".
  AnsiString FullText() const;

 private:
  static Word Saturated(Integer minutes) { return static_cast<Word>(minutes > MaxValue ? MaxValue : minutes); }
};
using PShortTime = TShortTime*;

// Whole minutes in the low word while FltMin is 0; otherwise the 32 bits
// are a compact float of minutes (16 whole bits, four decimals).
struct TLongTime {
  TShortTime ST;
  Word FltMin = 0;

  Integer AsInteger() const { return static_cast<Integer>(ST.Value | static_cast<plat::Cardinal>(FltMin) << 16); }
  void SetInteger(Integer value);
  void SetTime(Word hours, Word minutes) {
    ST.SetTime(hours, minutes);
    FltMin = 0;
  }
  void SetStrTime(const AnsiString& text);
  // Hours.
  double ConvertToDecimal() const;
  AnsiString Text(bool decimal) const;
  AnsiString FullText() const;
};

double CompactDaysToDouble(Integer value);
Integer DoubleToCompactDays(double days);
double CompactHoursToDouble(Integer value);
Integer DoubleToCompactHours(double hours);

// Three 10-bit slots of up to 960 minutes each, chosen by the flags 1, 2
// and 4. A slot keeps whole hours above six bits of minutes.
struct TCompactTime {
  static constexpr Integer SlotMinutes = 960;

  Integer CompTime = 0;

  Integer GetTimeBits(Integer mask, Integer shift) const;
  void SetTimeBits(Integer mask, Integer shift, Integer bits);
  Integer Time(Integer flags) const;
  TShortTime ShortTime(Integer flags) const { return {static_cast<Word>(Time(flags))}; }
  // Fills the chosen slots in order, each up to 960 minutes; what is left
  // after the last chosen slot is dropped.
  void SetTime(Integer minutes, Integer flags);
  void SetShortTime(TShortTime time, Integer flags) { SetTime(time.Value, flags); }
};

// Start in the low word, end in the high word, minutes since midnight; an
// end before the start passes midnight.
struct TTimeRange {
  Integer TimeRange = 0;

  TTimeRange() = default;
  TTimeRange(Word time1, Word time2) { Set(time1, time2); }
  TTimeRange(TShortTime time1, TShortTime time2) { Set(time1.Value, time2.Value); }

  Word Time1() const { return static_cast<Word>(TimeRange & 0xFFFF); }
  Word Time2() const { return static_cast<Word>(static_cast<plat::Cardinal>(TimeRange) >> 16); }
  void SetTime1(Word time) { Set(time, Time2()); }
  void SetTime2(Word time) { Set(Time1(), time); }
  bool Overflowed() const { return Time2() < Time1(); }
  Word Time() const;
  TTimeRange TimeRange1() const;
  TTimeRange TimeRange2() const;
  Word Intersection(TTimeRange other) const;
  Word Subtraction(TTimeRange other) const { return static_cast<Word>(Time() - Intersection(other)); }
  AnsiString Text() const;
  void SetText(const AnsiString& text);

 private:
  void Set(Word time1, Word time2) { TimeRange = static_cast<Integer>(time1 | static_cast<plat::Cardinal>(time2) << 16); }
};

// One kind of rate: its abbreviation (a short string of at most seven
// characters, length first) and its decimal places.
struct TCompPercentRec {
  plat::Byte ShortCut[8] = {};
  Integer CalcMode = 0;
  Word FracSize = 0;
  Word ProgID = 0;

  AnsiString ShortCutText() const;
  void SetShortCut(std::string_view text);
};
static_assert(sizeof(TCompPercentRec) == 16);
using TCompPercents = std::array<TCompPercentRec, 128>;
using PCompPercents = TCompPercents*;

// The sign is a state of its own; the magnitude holds the value (bits
// 0..23, a compact float with one decimal) and the kind (bits 24..30).
struct TCompoundPercent {
  Integer CompPercent = 0;

  Integer Value() const { return Magnitude() & 0xFFFFFF; }
  Integer Prefix() const { return (Magnitude() >> 24) & 0x7F; }
  bool State() const { return CompPercent < 0; }
  void SetValue(Integer value);
  void SetPrefix(Integer prefix);
  void SetState(bool state) { CompPercent = state ? -Magnitude() : Magnitude(); }
  Integer Int10Power(const TCompPercents& percents) const;
  double FltValue(const TCompPercents& percents) const;
  // The sign belongs to SetState: x must not be negative.
  void SetFltValue(const TCompPercents& percents, double x);
  AnsiString Text(const TCompPercents& percents, bool spaced) const;
  void SetText(const TCompPercents& percents, const AnsiString& text);

 private:
  Integer Magnitude() const { return CompPercent < 0 ? -CompPercent : CompPercent; }
  void SetMagnitude(Integer magnitude) { CompPercent = CompPercent < 0 ? -magnitude : magnitude; }
};

// The kind whose abbreviation best matches the letters of text (-2 when
// none matches even the first letter); the digits and separators of text
// are handed back in digits.
Integer CompPercentFromText(const TCompPercents& percents, const AnsiString& text, AnsiString& digits);

}  // namespace qrv
