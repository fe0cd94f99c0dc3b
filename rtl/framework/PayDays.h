// Calendar values of payroll and timesheet data, each packed into one
// integer so that modules keep them in integer columns and show and parse
// them as text: sets of days of a month or day counts, day filters, date
// ranges, ranges of days, days of the year, dates as year/month/day and
// personnel numbers with a letter prefix.
//
// Dates are integer dates (whole days, 0 = none). The value 0 of every
// record means nothing is set and shows as an empty text.
#pragma once
#include "CalcRange.h"

namespace qrv {

using plat::Word;

// Days 1..31 as bits 0..30 (a positive value), or a day count kept as the
// negated count in hundredths. A count below zero has no form here (its
// negation would read as a set of days) and is kept as 0.
struct TDays {
  Integer Days = 0;

  bool Day(Integer day) const;
  void SetDay(Integer day, bool include);
  double DayCount() const;
  Integer DayCountInRange(Integer first, Integer last) const;
  Integer Range(Integer first, Integer last) const;
  void SetDayCount(double count);
  AnsiString Text(bool asList) const;
  void SetText(const AnsiString& text);

 private:
  void SetHundredths(Integer hundredths);
};

// The set of days first..last; 0 when last < first. Days outside 1..31 are
// left out.
Integer CreateDays(Integer first, Integer last);
// "день", "дня" or "дней" after a count.
AnsiString DaysWord(Integer count);

// A filter of days by weekday, kind and working type; the masks are read
// and written in place, unshifted.
struct TDayMask {
  static constexpr Integer WeekBits = 0x007F0000;
  static constexpr Integer KindBits = 0x0F000000;
  static constexpr Integer WorkingBits = 0x70000000;

  Integer DayMask = 0;

  Integer WeekMask() const { return DayMask & WeekBits; }
  void SetWeekMask(Integer w) { DayMask = (DayMask & ~WeekBits) | (w & WeekBits); }
  Integer KindMask() const { return DayMask & KindBits; }
  void SetKindMask(Integer k) { DayMask = (DayMask & ~KindBits) | (k & KindBits); }
  Integer WorkingMask() const { return DayMask & WorkingBits; }
  void SetWorkingMask(Integer w) { DayMask = (DayMask & ~WorkingBits) | (w & WorkingBits); }
  // 1 = Monday .. 7 = Sunday; 0 for an empty week mask.
  Integer DayOfWeek() const;
  void SetDayOfWeek(Integer day);
  Integer DayType(Integer date) const;
  bool Compare(Integer other) const;
  bool Compare(TDayMask other) const { return Compare(other.DayMask); }
  AnsiString WorkingText() const;
  AnsiString KindText(Integer = 0) const;
  AnsiString WeekText() const;
  AnsiString Text(Integer = 0) const;
};

// A first date (year from 1950, month, day in the upper bits) and a day
// count of at most 32767 in bits 0..14.
struct TDateRange {
  static constexpr Integer MaxDays = 0x7FFF;

  Integer Range = 0;

  Integer FirstDate() const;
  Integer LastDate() const;
  // Dates before 1950 or after 2205, and ranges longer than 32767 days,
  // cannot be kept and raise EInvalidArgument.
  void SetFirstDate(Integer date);
  void SetLastDate(Integer date);
  AnsiString Text() const;
  void SetText(const AnsiString& text);
};

// A first and a last day of a month; with a calculation period the days
// stand for dates of the period's month.
struct TDayRange {
  Integer Value = 0;

  Integer GetFirstDay() const { return (Value >> 8) & 0xFF; }
  Integer GetLastDay() const { return Value & 0xFF; }
  void SetFirstDay(Integer day);
  void SetLastDay(Integer day);
  Integer GetFirstDate(const TCalcRangeConfig& config, Integer range) const;
  Integer GetLastDate(const TCalcRangeConfig& config, Integer range) const;
  void SetFirstDate(const TCalcRangeConfig& config, Integer date, Integer range);
  void SetLastDate(const TCalcRangeConfig& config, Integer date, Integer range);
  AnsiString GetText() const;
  void SetText(const AnsiString& text);
};

// Day in the low byte, month in the high byte.
struct TDateOfYear {
  Word Date = 0;

  Integer Day() const { return Date & 0xFF; }
  Integer Month() const { return Date >> 8; }
  void SetDay(plat::Byte day) { Date = static_cast<Word>((Date & 0xFF00) | day); }
  void SetMonth(plat::Byte month) { Date = static_cast<Word>((Date & 0x00FF) | month << 8); }
  AnsiString Text() const;
  void SetText(const AnsiString& text);
};

struct TRangeOfYear {
  Integer Range = 0;

  Word FirstDate() const { return static_cast<Word>(Range & 0xFFFF); }
  Word LastDate() const { return static_cast<Word>((Range >> 16) & 0x7FFF); }
  void SetFirstDate(Word date);
  void SetLastDate(Word date);
  AnsiString Text() const;
  void SetText(const AnsiString& text);
};

// Calendar year, month and day in bits 16..31, 8..15 and 0..7.
struct TRecordDate {
  Integer Range = 0;

  Integer Year() const { return static_cast<Integer>(static_cast<uint32_t>(Range) >> 16); }
  Integer Month() const { return (Range >> 8) & 0xFF; }
  Integer Day() const { return Range & 0xFF; }
  void SetYear(Integer year);
  void SetMonth(Integer month);
  void SetDay(Integer day);
  Integer Date() const;
  void SetDate(Integer date);
  Integer FirstDate() const;
  Integer LastDate() const;
};

TRecordDate CreateRecordDate(const TCalcRangeConfig& config, Integer range);

// A personnel number: a 24-bit number and the 1-based position of its
// letter in a prefix alphabet that the caller passes.
struct TTabNumber {
  Integer Value = 0;

  Integer Number() const { return Value & 0xFFFFFF; }
  Integer Prefix() const { return (Value >> 24) & 0x7F; }
  Integer LastValue() const { return Value | 0xFFFFFF; }
  void SetNumber(Integer number);
  void SetPrefix(Integer prefix);
  void SetStrPrefix(const AnsiString& prefix, const AnsiString& prefixes);
  void SetStrValue(const AnsiString& text, const AnsiString& prefixes);
  AnsiString StrPrefix(const AnsiString& prefixes) const;
  AnsiString StrValue(const AnsiString& prefixes, Integer len) const;
};

}  // namespace qrv
