#include "DateUtils.h"

#include "CodePage.h"
#include "DateTime.h"
#include "PrjUtils.h"

#include <cmath>
#include <cstdio>
#include <string_view>

namespace qrv {

bool AcceptAnyDate = true;
bool ZeroDate = false;

const char ShortMonthNames[13][5] = {"",     "янв.", "фев.", "март", "апр.", "май ", "июнь",
                                     "июль", "авг.", "сен.", "окт.", "ноя.", "дек."};
const char ShortWeekDays[8][4] = {"", "пн.", "вт.", "ср.", "чт.", "пт.", "сб.", "вс."};

namespace {

const char* const MonthNames[13] = {"",     "январь", "февраль", "март",     "апрель",  "май",    "июнь",
                                    "июль", "август", "сентябрь", "октябрь", "ноябрь", "декабрь"};
const char* const RomanMonths[13] = {"", "I", "II", "III", "IV", "V", "VI", "VII", "VIII", "IX", "X", "XI", "XII"};

TTodayFunc TodayFunc = nullptr;

bool ValidMonth(Integer month) { return month >= 1 && month <= 12; }

Integer Clamp(Integer value, Integer low, Integer high) { return value < low ? low : value > high ? high : value; }

// A run of decimal digits as a 32-bit number; false when it does not fit.
bool DigitRunValue(std::string_view run, Integer& value) {
  int64_t v = 0;
  for (char c : run) {
    v = v * 10 + (c - '0');
    if (v > INT32_MAX) return false;
  }
  value = static_cast<Integer>(v);
  return !run.empty();
}

using plat::IsDigit;

// The runs of digits of a text, at most max of them.
template <size_t N>
size_t DigitRuns(std::string_view text, std::string_view (&runs)[N]) {
  size_t count = 0, i = 0;
  while (i < text.size() && count < N) {
    while (i < text.size() && !IsDigit(text[i])) ++i;
    size_t start = i;
    while (i < text.size() && IsDigit(text[i])) ++i;
    if (i > start) runs[count++] = text.substr(start, i - start);
  }
  return count;
}

// The integer value of characters first..last (1-based) of text, 0 when
// they are no number.
Integer FieldValue(const AnsiString& text, size_t first, size_t last) {
  if (text.size() < first) return 0;
  return AnsiStrToIntDef(text.substr(first - 1, last - first + 1), 0);
}

AnsiString Digits(Integer value, int width) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*d", width, value);
  return buf;
}

}  // namespace

TTodayFunc SetTodayFunc(TTodayFunc func) {
  TTodayFunc previous = TodayFunc;
  TodayFunc = func;
  return previous;
}

TDateTime Today() { return TodayFunc ? std::floor(TodayFunc()) : plat::Date(); }

Integer GetDaysPerMonth(Integer year, Integer month) {
  static const Integer days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  month = Clamp(month, 1, 12);
  bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  return days[month - 1] + (month == 2 && leap ? 1 : 0);
}

Integer IntDate() { return DateToIntDate(Today()); }

Integer DateToIntDate(TDateTime date) { return static_cast<Integer>(std::trunc(date)); }

TDateTime IntDateToDate(Integer date) { return static_cast<TDateTime>(date); }

Word YearOfDate(TDateTime date) {
  Word y, m, d;
  plat::DecodeDate(date, y, m, d);
  return y;
}

Word MonthOfDate(TDateTime date) {
  Word y, m, d;
  plat::DecodeDate(date, y, m, d);
  return m;
}

Word DayOfDate(TDateTime date) {
  Word y, m, d;
  plat::DecodeDate(date, y, m, d);
  return d;
}

TDateTime FirstMonthDate(TDateTime date) {
  Word y, m, d;
  plat::DecodeDate(date, y, m, d);
  return plat::EncodeDate(y, m, 1);
}

TDateTime LastMonthDate(TDateTime date) {
  Word y, m, d;
  plat::DecodeDate(date, y, m, d);
  return plat::EncodeDate(y, m, static_cast<Word>(GetDaysPerMonth(y, m)));
}

// Runs of digits give day, month and year in that order; whatever is missing
// or unreadable comes from today. A short year takes the leading digits of
// the current year ("19" -> 2019, "123" -> 2123); a day of 100 or more is a
// day number of the date-time scale itself.
TDateTime AnyStrToDate(const AnsiString& text) {
  Word year, month, day;
  plat::DecodeDate(Today(), year, month, day);
  AnsiString current = std::to_string(year);
  Integer d = day, m = month, y = year;
  std::string_view runs[3];
  size_t count = DigitRuns(text, runs);
  Integer value = 0;
  if (count > 0 && DigitRunValue(runs[0], value)) d = static_cast<Word>(value);
  if (count > 1 && DigitRunValue(runs[1], value)) m = Clamp(value, 1, 12);
  if (count > 2) {
    AnsiString run(runs[2]);
    if (run.size() < current.size()) run = current.substr(0, current.size() - run.size()) + run;
    if (run.size() > 4) run.resize(4);
    if (DigitRunValue(run, value)) y = Clamp(value, 1, 9999);
  }
  if (d >= 100) return static_cast<TDateTime>(d);
  d = Clamp(d, 1, GetDaysPerMonth(y, m));
  return plat::EncodeDate(static_cast<Word>(y), static_cast<Word>(m), static_cast<Word>(d));
}

TDateTime AnyStrToDate(const UnicodeString& text) { return AnyStrToDate(plat::UnicodeToAnsi(text)); }

Integer TextToIntDate(const AnsiString& text) {
  return DateToIntDate(AcceptAnyDate ? AnyStrToDate(text) : plat::StrToDate(text));
}

Integer StrToIntDate(const UnicodeString& text) { return TextToIntDate(plat::UnicodeToAnsi(text)); }

TDateTime AnsiStrToDate(const AnsiString& text) { return plat::StrToDate(text); }

AnsiString DateToAnsiStr(TDateTime date) { return plat::DateToStr(date); }

AnsiString IntDateToText(Integer date) { return date == 0 ? AnsiString() : plat::DateToStr(date); }

UnicodeString IntDateToWideText(Integer date) { return plat::AnsiToUnicode(IntDateToText(date)); }

TDateTime AnsiStrToDateTime(const AnsiString& text) { return plat::StrToDateTime(text); }

TDateTime AnsiStrToDateTimeDef(const AnsiString& text, TDateTime def) {
  TDateTime value = 0;
  return plat::TryStrToDateTime(text, value) ? value : def;
}

AnsiString DateTimeToAnsiStr(TDateTime value) { return plat::DateTimeToStr(value); }

namespace {

// Year, month and day of the fixed-position form; a year of 0 or no number
// is the current year, a negative one reaches EncodeDate and raises there.
TDateTime ISODatePart(const AnsiString& text) {
  Integer year = FieldValue(text, 1, 4);
  if (year == 0) year = YearOfDate(Today());
  Integer month = Clamp(FieldValue(text, 6, 7), 1, 12);
  Integer day = Clamp(FieldValue(text, 9, 10), 1, GetDaysPerMonth(year, month));
  if (year < 1 || year > 9999) throw plat::EConvertError("Invalid argument to date encode");
  return plat::EncodeDate(static_cast<Word>(year), static_cast<Word>(month), static_cast<Word>(day));
}

}  // namespace

Integer ISO8601ToDate(const AnsiString& text) {
  if (text.empty()) return 0;
  return DateToIntDate(ISODatePart(text));
}

AnsiString DateToISO8601(Integer date) {
  if (date < 1) return {};
  Word y, m, d;
  plat::DecodeDate(date, y, m, d);
  return Digits(y, 4) + "-" + Digits(m, 2) + "-" + Digits(d, 2);
}

// The time fields sit at characters 12-13, 15-16, 18-19 and 21-24; a zone
// suffix after them is ignored.
TDateTime ISO8601ToDateTime(const AnsiString& text) {
  if (text.empty()) return 0;
  TDateTime result = ISODatePart(text);
  if (text.size() <= 10) return result;
  auto hour = static_cast<Word>(Clamp(FieldValue(text, 12, 13), 0, 23));
  auto min = static_cast<Word>(Clamp(FieldValue(text, 15, 16), 0, 59));
  auto sec = static_cast<Word>(Clamp(FieldValue(text, 18, 19), 0, 59));
  auto msec = static_cast<Word>(Clamp(FieldValue(text, 21, 24), 0, 999));
  return result + plat::EncodeTime(hour, min, sec, msec);
}

bool SplitDateTime(TDateTime value, TDateTimeParts& parts) {
  if (!std::isfinite(value) || std::fabs(value) > 3e6) return false;
  auto total = static_cast<int64_t>(std::llround(value * plat::MSecsPerDay));
  int64_t days = total / plat::MSecsPerDay, msOfDay = total % plat::MSecsPerDay;
  if (msOfDay < 0) {  // before 1899-12-30 the fraction still counts forward within the day
    days -= 1;
    msOfDay += plat::MSecsPerDay;
  }
  try {
    plat::DecodeDate(static_cast<TDateTime>(days), parts.Year, parts.Month, parts.Day);
  } catch (const plat::EConvertError&) {
    return false;
  }
  parts.Hour = static_cast<Word>(msOfDay / 3600000);
  parts.Min = static_cast<Word>(msOfDay / 60000 % 60);
  parts.Sec = static_cast<Word>(msOfDay / 1000 % 60);
  parts.MSec = static_cast<Word>(msOfDay % 1000);
  return true;
}

AnsiString DateTimeToISO8601(TDateTime value) {
  TDateTimeParts p;
  if (!(value > 0) || !SplitDateTime(value, p)) return {};
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%04d +0300", p.Year, p.Month, p.Day, p.Hour, p.Min,
                p.Sec, p.MSec);
  return buf;
}

double DateTimeToDBTime(TDateTime value) { return plat::TimeStampToMSecs(plat::DateTimeToTimeStamp(value)); }

TDateTime DBTimeToDateTime(double value) {
  if (value == 0) return 0;
  return plat::TimeStampToDateTime(plat::MSecsToTimeStamp(std::nearbyint(value)));
}

AnsiString GetMonthName(Integer month, bool genitive) {
  if (!ValidMonth(month)) return {};
  AnsiString name = MonthNames[month];
  if (!genitive) return name;
  char& last = name.back();
  if (last == "й"[0] || last == "ь"[0]) last = "я"[0];
  else name += "а";
  return name;
}

AnsiString GetShortMonth(Integer month) { return ValidMonth(month) ? ShortMonthNames[month] : ""; }

AnsiString GetRomMonth(Integer month) { return ValidMonth(month) ? RomanMonths[month] : ""; }

Integer GetMonthNo(const AnsiString& text) {
  if (text.empty()) return 0;
  Integer value = 0;
  if (AnsiStrToInt(text.c_str(), value)) return ValidMonth(value) ? value : 0;
  AnsiString part = plat::AnsiUpperCase(std::string_view(text).substr(0, 3));
  for (Integer month = 1; month <= 12; ++month)
    if (plat::AnsiUpperCase(MonthNames[month]).find(part) != AnsiString::npos) return month;
  return 0;
}

Integer RussWeekDay(TDateTime date) { return (plat::DayOfWeek(date) + 5) % 7 + 1; }

AnsiString GetDateText(TDateTime date) {
  Word y, m, d;
  plat::DecodeDate(date, y, m, d);
  return Digits(d, ZeroDate ? 2 : 1) + " " + GetMonthName(m, true) + " " + Digits(y, 4) + " г.";
}

UnicodeString GetDateDir(TDateTime date) {
  Word y, m, d;
  plat::DecodeDate(date, y, m, d);
  AnsiString year = Digits(y, 4), month = year + "-" + Digits(m, 2);
  return plat::AnsiToUnicode(year + "\\" + month + "\\" + month + "-" + Digits(d, 2));
}

}  // namespace qrv
