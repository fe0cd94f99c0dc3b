// Texts and small packed values of the script utilities: day numbers from
// year, month and day, sets of months and bit lists as text, ISO weeks,
// academic time (minutes counted in hours of a chosen length) and durations
// in milliseconds.
#pragma once
#include "SysTypes.h"

namespace qrv {
class TAnsiStrings;
}

namespace abllib {

using plat::AnsiString;
using plat::Cardinal;
using plat::Integer;
using plat::Word;

// The last year a date of the scripts may name.
constexpr Integer MaxDateYear = 9999;

// The day number of a script's date value, its time of day dropped; a
// value past the calendar's first or last day is pulled to that day, and
// one that is no number at all gives 0.
Integer DayNumberOf(double value);

// The day number of the date; a year of 0 or less means 2000, month and day
// are pulled into range; a year past 9999 is the script's error.
Integer MakeIntDate(Integer year, Integer month, Integer day);
// The day number of a valid date; any part out of the calendar is the
// script's error.
Integer CheckedDate(Integer year, Integer month, Integer day);
// Day of the week of a day number, Monday 1 to Sunday 7.
Integer IsoWeekDay(Integer dayNumber);
Integer QuarterOfMonth(Integer month);
// ISO 8601 week of the date (weeks start on Monday, week 1 holds the
// year's first Thursday).
Word WeekOfYear(Integer dayNumber);
// Months 1..12 by name, each with its number as the object value; nothing
// for no list.
void FillMonthList(qrv::TAnsiStrings* list);
// Bits 0..11 are the months; bits 15..30 a year shown in brackets.
AnsiString MonthSetText(Integer months);
// Bit i listed as i + 1, joined by commas.
AnsiString BitListText(Integer bits);
Integer BitListFromText(const AnsiString& text);

// Academic time: minutes in bits 0..23, the length of an hour in bits
// 24..31 (0 meaning 60).
Integer AcadTotal(Integer value);
Integer AcadHourLength(Integer value);
Integer AcadMinutes(Integer value);
double AcadHours(Integer value, bool fractional);
bool AcadDefaultHour(Integer value);
AnsiString AcadTimeText(Integer value, bool asNumber);
void SetAcadTotal(Integer& value, Integer minutes);
void SetAcadHourLength(Integer& value, Integer length);
void SetAcadHours(Integer& value, double hours, bool fractional);
void SetAcadMinutes(Integer& value, Integer minutes);
void AcadTimeFromText(Integer& value, const AnsiString& text, bool asNumber);

// Durations in milliseconds.
struct TDurationParts {
  Word Hours = 0;
  Word Minutes = 0;
  Word Seconds = 0;
  Word Milliseconds = 0;
};
TDurationParts SplitDuration(Cardinal value);
Cardinal MakeDuration(Word hours, Word minutes, Word seconds, Word milliseconds);
// "hh:mm:ss:mmm", hours widened beyond two digits when needed.
AnsiString DurationText(Cardinal value);
// Reads the fixed positions of that form; a part missing or not a number
// counts as 0.
Cardinal DurationFromText(const AnsiString& text);

}  // namespace abllib
