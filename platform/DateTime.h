// Date and time over TDateTime: days since 1899-12-30 with the time of day as
// the fraction. Before 1899-12-30 the whole part counts back and the fraction
// is still the time of day, in absolute value: -1.25 is 1899-12-29 06:00.
// Texts follow the fixed Russian settings: "dd.mm.yyyy" and "hh:nn:ss".
#pragma once
#include "SysUtils.h"

#include <string_view>

namespace plat {

constexpr Integer HoursPerDay = 24;
constexpr Integer MinsPerDay = 24 * 60;
constexpr Integer SecsPerDay = 24 * 60 * 60;
constexpr Integer MSecsPerDay = SecsPerDay * 1000;
constexpr Integer MSecsPerSec = 1000;
// Days from 0001-01-01 (day 1 of the time-stamp scale) to 1899-12-30.
constexpr Integer DateDelta = 693594;
// Days between 1970-01-01 and 1899-12-30.
constexpr Integer UnixDateDelta = 25569;

// A moment as whole milliseconds of the day and days since 0001-01-01 plus one.
struct TTimeStamp {
  Integer Time = 0;  // milliseconds since midnight
  Integer Date = 0;  // 1 is 0001-01-01
};

bool IsLeapYear(Word Year);
// Days of the month; 0 for a month outside 1..12.
Word DaysInMonth(Word Year, Word Month);
Word DaysInAMonth(Word Year, Word Month);

bool TryEncodeDate(Word Year, Word Month, Word Day, TDateTime& Date);
bool TryEncodeTime(Word Hour, Word Min, Word Sec, Word MSec, TDateTime& Time);
// Raise EConvertError on a date outside 0001-01-01..9999-12-31 or a bad time.
TDateTime EncodeDate(Word Year, Word Month, Word Day);
TDateTime EncodeTime(Word Hour, Word Min, Word Sec, Word MSec);
TDateTime EncodeDateTime(Word Year, Word Month, Word Day, Word Hour, Word Min, Word Sec,
                         Word MSec);
// Joins a date and a time of day, keeping the rule for negative dates.
TDateTime ComposeDateTime(TDateTime Date, TDateTime Time);

// Split a value; a value outside the calendar raises EConvertError.
void DecodeDate(TDateTime Date, Word& Year, Word& Month, Word& Day);
bool DecodeDateFully(TDateTime Date, Word& Year, Word& Month, Word& Day, Word& DOW);
void DecodeTime(TDateTime Time, Word& Hour, Word& Min, Word& Sec, Word& MSec);
void DecodeDateTime(TDateTime Value, Word& Year, Word& Month, Word& Day, Word& Hour, Word& Min,
                    Word& Sec, Word& MSec);

// 1 for Sunday through 7 for Saturday.
Word DayOfWeek(TDateTime Date);
// Moves by months; the day is clamped to the length of the target month.
TDateTime IncMonth(TDateTime Date, Integer NumberOfMonths = 1);
void IncAMonth(Word& Year, Word& Month, Word& Day, Integer NumberOfMonths = 1);

// The local clock.
TDateTime Now();
TDateTime Date();
TDateTime Time();
TDateTime GetTime();
Word CurrentYear();

// Whole days and the time of day of a value, with the rule for negatives.
TDateTime DateOf(TDateTime Value);
TDateTime TimeOf(TDateTime Value);

TTimeStamp DateTimeToTimeStamp(TDateTime DateTime);
// Raises EConvertError for a stamp with Date < 1 or Time outside a day.
TDateTime TimeStampToDateTime(const TTimeStamp& TimeStamp);
TTimeStamp MSecsToTimeStamp(Double MSecs);
Double TimeStampToMSecs(const TTimeStamp& TimeStamp);

TDateTime UnixToDateTime(Int64 UnixTime);
Int64 DateTimeToUnix(TDateTime Value);

// Names of the format settings (cp1251), index 1..12 and 1..7 (1 is Sunday);
// empty outside.
std::string_view ShortMonthName(Integer Month);
std::string_view LongMonthName(Integer Month);
std::string_view ShortDayName(Integer Day);
std::string_view LongDayName(Integer Day);

// The formats and names come from the fixed format settings (FormatText.h);
// the short date and time formats from the thread's format context when one
// is installed.
// Pictures: c d dd ddd dddd ddddd dddddd m mm mmm mmmm (minutes right after
// an hour) yy yyyy h hh n nn s ss z zzz t tt am/pm a/p ampm / : and literals
// in single or double quotes; any other character is copied.
AnsiString FormatDateTime(std::string_view Format, TDateTime DateTime);
// Date, then the time when it is not midnight.
AnsiString DateTimeToStr(TDateTime DateTime);
AnsiString DateToStr(TDateTime Date);
AnsiString TimeToStr(TDateTime Time);

// Parse "dd.mm.yyyy", the parts in the order of the short date format in
// force (any of ". / -" between the parts; a missing year is
// this year, a two-digit year falls within 50 years of now), "hh:nn[:ss[.zzz]]"
// with an optional am/pm, or both. The Str forms raise EConvertError.
bool TryStrToDate(const AnsiString& S, TDateTime& Value);
bool TryStrToTime(const AnsiString& S, TDateTime& Value);
bool TryStrToDateTime(const AnsiString& S, TDateTime& Value);
TDateTime StrToDate(const AnsiString& S);
TDateTime StrToTime(const AnsiString& S);
TDateTime StrToDateTime(const AnsiString& S);
TDateTime StrToDateDef(const AnsiString& S, TDateTime Default);
TDateTime StrToDateTimeDef(const AnsiString& S, TDateTime Default);

}  // namespace plat
