// Date conversions of the run-time package: the lenient parser of dates typed
// by users (partial dates are completed from today), the fixed-position ISO
// form used in XML and JSON, the millisecond form of the run logs, Russian
// month names, Roman month numbers, the long date text of print forms and the
// plain integer date (whole days since 1899-12-30, 0 = no date).
#pragma once
#include "SysTypes.h"

namespace qrv {

using plat::AnsiString;
using plat::Integer;
using plat::TDateTime;
using plat::UnicodeString;
using plat::Word;

// Date texts typed by users go through AnyStrToDate rather than the locale
// parser (initially true).
extern bool AcceptAnyDate;
// GetDateText pads the day to two digits (initially false).
extern bool ZeroDate;

// Index 1..12 (index 0 is empty): four characters each, "май " with a blank.
extern const char ShortMonthNames[13][5];
// Index 1..7, Monday first (index 0 is empty).
extern const char ShortWeekDays[8][4];

// Where "today" comes from: the local clock unless a test installs its own.
using TTodayFunc = TDateTime (*)();
// Installs func (nil restores the clock) and answers the previous one.
TTodayFunc SetTodayFunc(TTodayFunc func);
TDateTime Today();

Integer GetDaysPerMonth(Integer year, Integer month);
Integer IntDate();
Integer DateToIntDate(TDateTime date);
TDateTime IntDateToDate(Integer date);
Word YearOfDate(TDateTime date);
Word MonthOfDate(TDateTime date);
Word DayOfDate(TDateTime date);
TDateTime FirstMonthDate(TDateTime date);
TDateTime LastMonthDate(TDateTime date);

// Lenient: never raises; see the comment in the source for the rules.
TDateTime AnyStrToDate(const AnsiString& text);
TDateTime AnyStrToDate(const UnicodeString& text);
// AnyStrToDate when AcceptAnyDate, else the locale parser (raises EConvertError).
Integer StrToIntDate(const UnicodeString& text);
Integer TextToIntDate(const AnsiString& text);

// The locale forms ("dd.mm.yyyy", "hh:nn:ss") on single-byte text.
TDateTime AnsiStrToDate(const AnsiString& text);
AnsiString DateToAnsiStr(TDateTime date);
// Empty for 0, else the short date text.
AnsiString IntDateToText(Integer date);
UnicodeString IntDateToWideText(Integer date);
TDateTime AnsiStrToDateTime(const AnsiString& text);
TDateTime AnsiStrToDateTimeDef(const AnsiString& text, TDateTime def);
AnsiString DateTimeToAnsiStr(TDateTime value);

// Fixed-position ISO form: "yyyy-mm-dd[Thh:nn:ss.zzzz ...]".
Integer ISO8601ToDate(const AnsiString& text);
AnsiString DateToISO8601(Integer date);
TDateTime ISO8601ToDateTime(const AnsiString& text);
// "yyyy-mm-ddThh:nn:ss.zzzz +0300"; empty for a value not above 0.
AnsiString DateTimeToISO8601(TDateTime value);

// Milliseconds on the time-stamp scale (day 1 is 0001-01-01) and back.
double DateTimeToDBTime(TDateTime value);
TDateTime DBTimeToDateTime(double value);

// Empty outside 1..12.
AnsiString GetMonthName(Integer month, bool genitive);
AnsiString GetShortMonth(Integer month);
AnsiString GetRomMonth(Integer month);
// The month (1..12) that a number or a month name gives; 0 if neither.
Integer GetMonthNo(const AnsiString& text);
// 1 for Monday through 7 for Sunday.
Integer RussWeekDay(TDateTime date);
// "5 марта 2019 г."
AnsiString GetDateText(TDateTime date);
// "2019\2019-11\2019-11-09"
UnicodeString GetDateDir(TDateTime date);

// Calendar parts of a value, the time rounded to the nearest millisecond.
struct TDateTimeParts {
  Word Year = 0, Month = 0, Day = 0, Hour = 0, Min = 0, Sec = 0, MSec = 0;
};
// False for a value outside the calendar.
bool SplitDateTime(TDateTime value, TDateTimeParts& parts);

}  // namespace qrv
