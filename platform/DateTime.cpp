/*
 * Converts between day-number date-times (whole days plus a fraction of a day), calendar parts,
 * time stamps, Unix seconds and text. Reading a value goes through DateTimeToTimeStamp, which
 * rounds to whole milliseconds, and then SplitDateTime; building one goes through TryEncodeDate,
 * TryEncodeTime and ComposeDateTime. Formatting splits the value once and lets TDateFormatter walk
 * the picture, while parsing runs TDateScanner over the text and encodes the numbers found. Both
 * take the short date format in force from ActiveShortDateFormat(), so the same text can give
 * another date when that format changes.
 */
#include "DateTime.h"
#include "FormatText.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <ctime>

namespace plat {

namespace {

// Used for output. Parsing does not look at it: ScanDate takes '.', '/' or '-' whatever this is.
constexpr char DateSeparator = FormatSettings.DateSeparator;
constexpr char TimeSeparator = FormatSettings.TimeSeparator;
// How many years before the current one the hundred-year window for short years starts; see
// ExpandYear.
constexpr Integer TwoDigitYearCenturyWindow = 50;
// Whole days of the scale that the calendar covers: 0001-01-01..9999-12-31.
constexpr Integer MinDateDays = 1 - DateDelta;
constexpr Integer MaxDateDays = 2958465;


// Days since 1970-01-01 of a proleptic Gregorian date (year >= 1).
Int64 DaysFromCivil(Int64 y, Int64 m, Int64 d) {
  // Years are counted from March, so that a leap day is the last day of its year; January and
  // February belong to the year before. Year 1 gives 0 at the lowest, so the plain division below
  // needs no care for negative years.
  y -= m <= 2;
  const Int64 era = y / 400;
  const Int64 yoe = y - era * 400;
  // Day of the March-based year: 1 March gives 0, 1 January gives (153 * 10 + 2) / 5 = 306.
  const Int64 doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const Int64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // A 400-year era has 146097 days, and 719468 moves the zero to 1970-01-01. That date has era 4
  // and doe 135080: 584388 + 135080 - 719468 = 0.
  return era * 146097 + doe - 719468;
}

// The inverse of DaysFromCivil.
void CivilFromDays(Int64 z, Integer& year, Integer& month, Integer& day) {
  z += 719468;
  // Rounds down for negative z too, which plain division would not; doe must end up in 0..146096.
  const Int64 era = (z >= 0 ? z : z - 146096) / 146097;
  const Int64 doe = z - era * 146097;
  // The divisions take out the leap days before dividing by 365. Day 1460 is the leap day that
  // ends year 3: (1460 - 1) / 365 = 3, where 1460 / 365 would already give 4.
  const Int64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const Int64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const Int64 mp = (5 * doy + 2) / 153;
  day = static_cast<Integer>(doy - (153 * mp + 2) / 5 + 1);
  // mp counts months from March = 0, so 10 and 11 are January and February, and the year is raised
  // by one for them below.
  month = static_cast<Integer>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<Integer>(yoe + era * 400 + (month <= 2));
}

[[noreturn]] void RaiseDateEncode() { throw EConvertError("Invalid argument to date encode"); }
[[noreturn]] void RaiseTimeEncode() { throw EConvertError("Invalid argument to time encode"); }

// Calendar parts of a value; false outside 0001-01-01..9999-12-31.
struct TParts {
  Integer Year = 0, Month = 0, Day = 0;
  Integer Hour = 0, Min = 0, Sec = 0, MSec = 0;
  Integer DayOfWeek = 0;  // 1 = Sunday
};

// Parts are left half filled when the result is false for a year past 9999, so callers must look
// at the result first.
bool SplitDateTime(TDateTime value, TParts& parts) {
  // Must come before DateTimeToTimeStamp, which raises for a value that is not finite or is far
  // too large; here such a value gives false.
  if (!std::isfinite(value) || std::fabs(value) > MaxDateDays + 1.0) return false;
  const TTimeStamp ts = DateTimeToTimeStamp(value);
  if (ts.Date < 1) return false;
  // The time stamp counts 0001-01-01 as day 1; taking off both deltas turns its day into days
  // since 1970-01-01.
  CivilFromDays(static_cast<Int64>(ts.Date) - DateDelta - UnixDateDelta, parts.Year, parts.Month,
                parts.Day);
  // Still needed after the range check above: a value within half a millisecond of the end of
  // 9999-12-31 rounds up into year 10000.
  if (parts.Year > 9999) return false;
  parts.Hour = ts.Time / 3600000;
  parts.Min = ts.Time / 60000 % 60;
  parts.Sec = ts.Time / 1000 % 60;
  parts.MSec = ts.Time % 1000;
  // Day 1 of the time stamp scale was a Monday: 1 % 7 + 1 = 2, with 1 for Sunday.
  parts.DayOfWeek = ts.Date % 7 + 1;
  return true;
}

// The raising form of SplitDateTime, for callers that have no way to report a bad value.
TParts SplitOrRaise(TDateTime value) {
  TParts parts;
  if (!SplitDateTime(value, parts)) throw EConvertError("Invalid date-time value");
  return parts;
}

}  // namespace

// ---- calendar ----

bool IsLeapYear(Word Year) { return Year % 4 == 0 && (Year % 100 != 0 || Year % 400 == 0); }

Word DaysInAMonth(Word Year, Word Month) {
  static constexpr Word kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Guards the table index. The 0 also makes a day of 1 or more too large for a month that does
  // not exist.
  if (Month < 1 || Month > 12) return 0;
  return Month == 2 && IsLeapYear(Year) ? 29 : kDays[Month - 1];
}

Word DaysInMonth(Word Year, Word Month) { return DaysInAMonth(Year, Month); }

// Date is written on success alone; a refused date leaves the caller's variable as it was.
bool TryEncodeDate(Word Year, Word Month, Word Day, TDateTime& Date) {
  if (Year < 1 || Year > 9999 || Month < 1 || Month > 12 || Day < 1 ||
      Day > DaysInAMonth(Year, Month))
    return false;
  Date = static_cast<TDateTime>(DaysFromCivil(Year, Month, Day) + UnixDateDelta);
  return true;
}

// 24:00 and a 60th second are refused, so the result is below 1 and cannot spill into the next
// day.
bool TryEncodeTime(Word Hour, Word Min, Word Sec, Word MSec, TDateTime& Time) {
  if (Hour >= 24 || Min >= 60 || Sec >= 60 || MSec >= 1000) return false;
  Time = (((Hour * 60 + Min) * 60 + Sec) * 1000 + MSec) / static_cast<double>(MSecsPerDay);
  return true;
}

TDateTime EncodeDate(Word Year, Word Month, Word Day) {
  TDateTime result = 0;
  if (!TryEncodeDate(Year, Month, Day, result)) RaiseDateEncode();
  return result;
}

TDateTime EncodeTime(Word Hour, Word Min, Word Sec, Word MSec) {
  TDateTime result = 0;
  if (!TryEncodeTime(Hour, Min, Sec, MSec, result)) RaiseTimeEncode();
  return result;
}

// Below day 0 the fraction still counts forward within its day, so it is subtracted: day -1 at
// 06:00 is -1.25, not -0.75. DateTimeToTimeStamp reads values by the same rule. The whole days of
// Time are dropped.
TDateTime ComposeDateTime(TDateTime Date, TDateTime Time) {
  const double day = std::trunc(Date);
  const double time = std::fabs(Time - std::trunc(Time));
  return Date < 0 ? day - time : day + time;
}

TDateTime EncodeDateTime(Word Year, Word Month, Word Day, Word Hour, Word Min, Word Sec,
                         Word MSec) {
  return ComposeDateTime(EncodeDate(Year, Month, Day), EncodeTime(Hour, Min, Sec, MSec));
}

// The outputs are written after the split has succeeded, so they keep their values when it raises.
void DecodeDate(TDateTime Date, Word& Year, Word& Month, Word& Day) {
  const TParts p = SplitOrRaise(Date);
  Year = static_cast<Word>(p.Year);
  Month = static_cast<Word>(p.Month);
  Day = static_cast<Word>(p.Day);
}

// The result tells whether the year is a leap year, not whether the call succeeded; a bad date
// raises.
bool DecodeDateFully(TDateTime Date, Word& Year, Word& Month, Word& Day, Word& DOW) {
  DecodeDate(Date, Year, Month, Day);
  DOW = DayOfWeek(Date);
  return IsLeapYear(Year);
}

// Uses the time stamp alone, so the day may lie outside the calendar range. -1.25 gives 06:00, as
// the fraction is taken by its size.
void DecodeTime(TDateTime Time, Word& Hour, Word& Min, Word& Sec, Word& MSec) {
  const Integer ms = DateTimeToTimeStamp(Time).Time;
  Hour = static_cast<Word>(ms / 3600000);
  Min = static_cast<Word>(ms / 60000 % 60);
  Sec = static_cast<Word>(ms / 1000 % 60);
  MSec = static_cast<Word>(ms % 1000);
}

void DecodeDateTime(TDateTime Value, Word& Year, Word& Month, Word& Day, Word& Hour, Word& Min,
                    Word& Sec, Word& MSec) {
  const TParts p = SplitOrRaise(Value);
  Year = static_cast<Word>(p.Year);
  Month = static_cast<Word>(p.Month);
  Day = static_cast<Word>(p.Day);
  Hour = static_cast<Word>(p.Hour);
  Min = static_cast<Word>(p.Min);
  Sec = static_cast<Word>(p.Sec);
  MSec = static_cast<Word>(p.MSec);
}

Word DayOfWeek(TDateTime Date) { return static_cast<Word>(SplitOrRaise(Date).DayOfWeek); }

void IncAMonth(Word& Year, Word& Month, Word& Day, Integer NumberOfMonths) {
  // Months since the start of year 0: 2023-01 plus 1 gives 2023 * 12 + 0 + 1 = 24277, which splits
  // back into year 2023 and month 2.
  Integer months = Year * 12 + (Month - 1) + NumberOfMonths;
  // Below 12 would be year 0, and 120000 is the first month of year 10000.
  if (months < 12 || months >= 10000 * 12) RaiseDateEncode();
  Year = static_cast<Word>(months / 12);
  Month = static_cast<Word>(months % 12 + 1);
  const Word last = DaysInAMonth(Year, Month);
  // Keeps the date in the target month: 31 January 2023 plus one month is 28 February. Adding and
  // then subtracting months may therefore not return to the first day.
  if (Day > last) Day = last;
}

TDateTime IncMonth(TDateTime Date, Integer NumberOfMonths) {
  const TParts p = SplitOrRaise(Date);
  Word y = static_cast<Word>(p.Year), m = static_cast<Word>(p.Month), d = static_cast<Word>(p.Day);
  IncAMonth(y, m, d, NumberOfMonths);
  // Day and time both come from the rounded time stamp, so a value that rounds up to midnight
  // gives the next day together with time 0.
  return ComposeDateTime(EncodeDate(y, m, d), TimeOf(Date));
}

TDateTime DateOf(TDateTime Value) { return std::trunc(Value); }

// Unlike a plain fraction, the result is rounded to whole milliseconds and is not negative for
// days below 0.
TDateTime TimeOf(TDateTime Value) {
  const TTimeStamp ts = DateTimeToTimeStamp(Value);
  return ts.Time / static_cast<double>(MSecsPerDay);
}

// ---- clock ----

TDateTime Now() {
  using namespace std::chrono;
  // One reading serves both the seconds and the milliseconds; two readings could fall on either
  // side of a second and not fit together.
  const auto now = system_clock::now();
  const std::time_t secs = system_clock::to_time_t(now);
  const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm local{};
  localtime_r(&secs, &local);
  // tm_sec may be 60 in a leap second, which EncodeTime refuses with an exception, hence the cap
  // at 59.
  return EncodeDateTime(static_cast<Word>(local.tm_year + 1900), static_cast<Word>(local.tm_mon + 1),
                        static_cast<Word>(local.tm_mday), static_cast<Word>(local.tm_hour),
                        static_cast<Word>(local.tm_min), static_cast<Word>(std::min(local.tm_sec, 59)),
                        static_cast<Word>(ms < 0 ? 0 : ms));
}

TDateTime Date() { return std::trunc(Now()); }
TDateTime Time() { return TimeOf(Now()); }
TDateTime GetTime() { return Time(); }

Word CurrentYear() { return static_cast<Word>(SplitOrRaise(Now()).Year); }

// ---- time stamps ----

TTimeStamp DateTimeToTimeStamp(TDateTime DateTime) {
  // The bound is wider than the calendar. It keeps the milliseconds within Int64 and the day
  // within Integer; the calendar range is checked in SplitDateTime.
  if (!std::isfinite(DateTime) || std::fabs(DateTime) > 1e8)
    throw EConvertError("Invalid date-time value");
  // Rounds instead of cutting: most times have no exact binary fraction, and cutting could lose a
  // millisecond between encoding and decoding.
  const Int64 ms = std::llround(DateTime * MSecsPerDay);
  TTimeStamp ts;
  // Division cuts toward zero and the time is taken by its size, which matches ComposeDateTime:
  // -1.25 is -108000000 ms, so day -1 and 21600000 ms, 06:00.
  ts.Date = static_cast<Integer>(DateDelta + ms / MSecsPerDay);
  ts.Time = static_cast<Integer>(std::llabs(ms) % MSecsPerDay);
  return ts;
}

TDateTime TimeStampToDateTime(const TTimeStamp& TimeStamp) {
  if (TimeStamp.Time < 0 || TimeStamp.Time >= MSecsPerDay || TimeStamp.Date < 1)
    throw EConvertError("'" + std::to_string(TimeStamp.Date) + "." +
                        std::to_string(TimeStamp.Time) + "' is not a valid timestamp");
  // ComposeDateTime rather than a sum, since the day is negative for stamps before day 0 of the
  // date-time scale.
  return ComposeDateTime(TimeStamp.Date - DateDelta,
                         TimeStamp.Time / static_cast<double>(MSecsPerDay));
}

// MSecs counts on the time stamp's own day scale, the one TimeStampToMSecs gives, not from day 0
// of TDateTime.
TTimeStamp MSecsToTimeStamp(Double MSecs) {
  const Int64 ms = std::llround(MSecs);
  TTimeStamp ts;
  ts.Date = static_cast<Integer>(ms / MSecsPerDay);
  ts.Time = static_cast<Integer>(ms % MSecsPerDay);
  return ts;
}

Double TimeStampToMSecs(const TTimeStamp& TimeStamp) {
  return static_cast<Double>(TimeStamp.Date) * MSecsPerDay + TimeStamp.Time;
}

// No time zone is applied, here or in DateTimeToUnix, while Now gives local time. 43200 gives
// UnixDateDelta + 0.5.
TDateTime UnixToDateTime(Int64 UnixTime) {
  return UnixTime / static_cast<double>(SecsPerDay) + UnixDateDelta;
}

Int64 DateTimeToUnix(TDateTime Value) {
  // Rounds to the nearest second, so milliseconds are lost.
  return std::llround((Value - UnixDateDelta) * SecsPerDay);
}

// ---- names ----

std::string_view ShortMonthName(Integer Month) {
  // Months count from 1 and the table from 0; a number out of range gives an empty name, as in the
  // three functions below.
  return Month >= 1 && Month <= 12 ? FormatSettings.ShortMonthNames[Month - 1] : std::string_view();
}
std::string_view LongMonthName(Integer Month) {
  return Month >= 1 && Month <= 12 ? FormatSettings.LongMonthNames[Month - 1] : std::string_view();
}
std::string_view ShortDayName(Integer Day) {
  return Day >= 1 && Day <= 7 ? FormatSettings.ShortDayNames[Day - 1] : std::string_view();
}
std::string_view LongDayName(Integer Day) {
  return Day >= 1 && Day <= 7 ? FormatSettings.LongDayNames[Day - 1] : std::string_view();
}

// ---- formatting ----

namespace {

// Changes ASCII letters alone, whatever the locale; other bytes, such as parts of UTF-8
// characters, stay as they are.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// word must be in lower case, because only the text side is lowered. Running past the end of s
// counts as no match.
bool StartsWithNoCase(std::string_view s, size_t pos, const char* word) {
  for (size_t i = 0; word[i]; ++i)
    if (pos + i >= s.size() || Lower(s[pos + i]) != word[i]) return false;
  return true;
}

// digits is a minimum: 5 with 2 digits gives "05", but 12 with 1 digit stays "12".
void AppendNumber(AnsiString& out, Integer value, Integer digits) {
  AnsiString text = std::to_string(value);
  if (static_cast<Integer>(text.size()) < digits) out.append(digits - text.size(), '0');
  out += text;
}

// Whether the picture asks for a 12-hour clock (an am/pm outside quotes).
bool UsesTwelveHours(std::string_view format) {
  // Holds the quote that is open, so that the other kind of quote inside it is plain text.
  char quote = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (StartsWithNoCase(format, i, "am/pm") || StartsWithNoCase(format, i, "a/p") ||
               StartsWithNoCase(format, i, "ampm")) {
      return true;
    }
  }
  return false;
}

// The length of a letter run that stands for a whole picture of its own
// (the date, the time, both), 0 for any other run.
size_t PictureRunLength(char token, size_t run) {
  // A 'c' is a picture by itself, so "cc" is two of them, whereas a run of d's is taken whole.
  if (token == 'c') return 1;
  if (token == 'd' && run >= 5) return run;
  if (token == 't') return std::min<size_t>(run, 2);
  return 0;
}

class TDateFormatter {
 public:
  TDateFormatter(const TParts& parts, TDateTime value) : FParts(parts), FValue(value) {}
  void Format(std::string_view format, AnsiString& out, int depth = 0);

 private:
  // Length of the run of one letter, in either case: "Mm" counts 2. pos must lie inside the
  // format.
  size_t Run(std::string_view format, size_t pos) const {
    size_t n = 1;
    while (pos + n < format.size() && Lower(format[pos + n]) == Lower(format[pos])) ++n;
    return n;
  }
  bool AmPm(std::string_view format, size_t& i, AnsiString& out) const;
  // Midnight and noon both show as 12; 13 shows as 1.
  Integer Hour12() const { return FParts.Hour % 12 == 0 ? 12 : FParts.Hour % 12; }

  // A reference: the parts must outlive the formatter.
  const TParts& FParts;
  TDateTime FValue = 0;
  bool FTwelve = false;
};

// Writes the half-day mark at i and moves i past it. When there is none, i stays and the caller
// treats the 'a' as an ordinary letter.
bool TDateFormatter::AmPm(std::string_view format, size_t& i, AnsiString& out) const {
  const bool pm = FParts.Hour >= 12;
  if (StartsWithNoCase(format, i, "am/pm")) {
    out += format.substr(i + (pm ? 3 : 0), 2);  // keeps the picture's letter case
    i += 5;
  } else if (StartsWithNoCase(format, i, "a/p")) {
    out += format[i + (pm ? 2 : 0)];
    i += 3;
  } else if (StartsWithNoCase(format, i, "ampm")) {
    out += pm ? FormatSettings.TimePMString : FormatSettings.TimeAMString;
    i += 4;
  } else {
    return false;
  }
  return true;
}

void TDateFormatter::Format(std::string_view format, AnsiString& out, int depth) {
  if (depth == 0) FTwelve = UsesTwelveHours(format);
  // The last letter seen, which decides what 'm' means. Separators and quoted text leave it alone,
  // so in "hh:mm" the 'm' still follows 'h'.
  char lastToken = 0;
  size_t i = 0;
  while (i < format.size()) {
    const char c = format[i];
    const char token = Lower(c);
    if (c == '"' || c == '\'') {
      size_t end = format.find(c, i + 1);
      // A quote left open runs to the end of the picture. Text in quotes is copied without the
      // quotes.
      if (end == std::string_view::npos) end = format.size();
      out.append(format, i + 1, end - i - 1);
      i = end + 1;
      continue;
    }
    if (token == 'a' && AmPm(format, i, out)) continue;
    const size_t n = Run(format, i);
    // Pictures expand one level only: a session's date format may itself
    // be "c" or "ddddd", which would otherwise expand without end.
    if (const size_t picture = depth > 0 ? PictureRunLength(token, n) : 0) {
      out.append(format, i, picture);
      i += picture;
      continue;
    }
    // How much of the run this pass consumes; cases with a shorter maximum lower it, and the rest
    // is read as a new token.
    size_t used = n;
    switch (token) {
      case 'c':
        used = 1;
        Format(ActiveShortDateFormat(), out, depth + 1);
        // At exactly midnight the time is left out, so DateTimeToStr gives a bare date, which
        // TryStrToDateTime reads back as midnight.
        if (FParts.Hour || FParts.Min || FParts.Sec || FParts.MSec) {
          out += ' ';
          Format(FormatSettings.LongTimeFormat, out, depth + 1);
        }
        break;
      case 'd':
        if (n <= 2) AppendNumber(out, FParts.Day, static_cast<Integer>(n));
        else if (n == 3) out += ShortDayName(FParts.DayOfWeek);
        else if (n == 4) out += LongDayName(FParts.DayOfWeek);
        else Format(n == 5 ? ActiveShortDateFormat() : FormatSettings.LongDateFormat, out, depth + 1);
        break;
      case 'm':
        // Right after an hour, 'm' means minutes: "hh:mm" at 09:05 gives "09:05". Elsewhere it is
        // the month.
        if (lastToken == 'h') {
          used = std::min<size_t>(n, 2);
          AppendNumber(out, FParts.Min, static_cast<Integer>(used));
        } else if (n <= 2) {
          AppendNumber(out, FParts.Month, static_cast<Integer>(n));
        } else {
          out += n == 3 ? ShortMonthName(FParts.Month) : LongMonthName(FParts.Month);
        }
        break;
      case 'y':
        // Up to two letters give two digits, 2005 as "05"; longer runs give at least four.
        if (n <= 2) AppendNumber(out, FParts.Year % 100, 2);
        else AppendNumber(out, FParts.Year, 4);
        break;
      case 'h':
        used = std::min<size_t>(n, 2);
        AppendNumber(out, FTwelve ? Hour12() : FParts.Hour, static_cast<Integer>(used));
        break;
      case 'n':
        used = std::min<size_t>(n, 2);
        AppendNumber(out, FParts.Min, static_cast<Integer>(used));
        break;
      case 's':
        used = std::min<size_t>(n, 2);
        AppendNumber(out, FParts.Sec, static_cast<Integer>(used));
        break;
      case 'z':
        used = std::min<size_t>(n, 3);
        // For 7 ms, "zzz" gives "007", while "z" and "zz" give "7".
        AppendNumber(out, FParts.MSec, used == 3 ? 3 : 1);
        break;
      case 't':
        used = std::min<size_t>(n, 2);
        Format(used == 1 ? ActiveShortTimeFormat() : FormatSettings.LongTimeFormat, out, depth + 1);
        break;
      case '/':
        used = 1;
        // A slash stands for the date separator, and a colon for the time separator; in quotes
        // they are copied as they are.
        out += DateSeparator;
        break;
      case ':':
        used = 1;
        out += TimeSeparator;
        break;
      default:
        used = 1;
        out += c;
        break;
    }
    if (token >= 'a' && token <= 'z') lastToken = token;
    i += used;
  }
}

}  // namespace

AnsiString FormatDateTime(std::string_view Format, TDateTime DateTime) {
  // Raises EConvertError for a value outside the calendar, even when the picture shows the time
  // alone.
  const TParts parts = SplitOrRaise(DateTime);
  AnsiString out;
  out.reserve(Format.size() + 16);
  // An empty picture means "c", the short date with the time if there is one.
  TDateFormatter(parts, DateTime).Format(Format.empty() ? std::string_view("c") : Format, out);
  return out;
}

AnsiString DateTimeToStr(TDateTime DateTime) { return FormatDateTime("c", DateTime); }
AnsiString DateToStr(TDateTime Date) { return FormatDateTime(ActiveShortDateFormat(), Date); }
AnsiString TimeToStr(TDateTime Time) { return FormatDateTime(FormatSettings.LongTimeFormat, Time); }

// ---- parsing ----

namespace {

// Reads numbers, separators and words from left to right. Reads skip blanks first, so "1 / 2 /
// 2024" passes, and a failed read moves past blanks at most. It keeps a reference to the text,
// which must outlive it.
class TDateScanner {
 public:
  explicit TDateScanner(const AnsiString& s) : FText(s) {}
  void SkipBlanks() {
    while (FPos < FText.size() && (FText[FPos] == ' ' || FText[FPos] == '\t')) ++FPos;
  }
  bool AtEnd() {
    SkipBlanks();
    return FPos >= FText.size();
  }
  // Stops after 9 digits, so the value fits Integer; further digits stay unread and make the next
  // step fail. digits lets callers tell "24" from "0024".
  bool Number(Integer& value, Integer& digits) {
    SkipBlanks();
    value = 0;
    digits = 0;
    while (FPos < FText.size() && FText[FPos] >= '0' && FText[FPos] <= '9' && digits < 9) {
      value = value * 10 + (FText[FPos++] - '0');
      ++digits;
    }
    return digits > 0;
  }
  bool Char(const char* allowed) {
    SkipBlanks();
    if (FPos < FText.size())
      for (const char* a = allowed; *a; ++a)
        if (FText[FPos] == *a) {
          ++FPos;
          return true;
        }
    return false;
  }
  bool Keyword(const char* word) {
    SkipBlanks();
    if (!StartsWithNoCase(FText, FPos, word)) return false;
    FPos += std::char_traits<char>::length(word);
    return true;
  }
  size_t Pos() const { return FPos; }
  void SetPos(size_t pos) { FPos = pos; }

 private:
  const AnsiString& FText;
  size_t FPos = 0;
};

// Years of one or two digits go into the hundred years from the pivot. With 2025 as current year
// the pivot is 1975: 80 gives 1980, while 30 first gives 1930, is below the pivot and becomes
// 2030. Three digits or more are taken literally.
Integer ExpandYear(Integer year, Integer digits) {
  if (digits > 2) return year;
  const Integer pivot = CurrentYear() - TwoDigitYearCenturyWindow;
  year += pivot - pivot % 100;
  if (year < pivot) year += 100;
  return year;
}

// The order of day, month and year in the short date format in force
// ("dmy" for the fixed one); a part the format lacks keeps its usual place.
std::array<char, 3> DateOrder() {
  // Repeated letters count once, so "yyyy-mm-dd" gives y, m, d. The loop after it adds what is
  // absent, so the result holds each part exactly once.
  std::array<char, 3> order{};
  size_t n = 0;
  for (const char c : ActiveShortDateFormat()) {
    const char part = Lower(c);
    if ((part == 'd' || part == 'm' || part == 'y') && n < order.size() &&
        std::find(order.begin(), order.begin() + n, part) == order.begin() + n)
      order[n++] = part;
  }
  for (const char part : {'d', 'm', 'y'})
    if (n < order.size() && std::find(order.begin(), order.begin() + n, part) == order.begin() + n) order[n++] = part;
  return order;
}

bool ScanDate(TDateScanner& scan, TDateTime& value) {
  Integer numbers[3] = {}, digits[3] = {};
  if (!scan.Number(numbers[0], digits[0]) || !scan.Char("./-") || !scan.Number(numbers[1], digits[1])) return false;
  const size_t afterSecond = scan.Pos();
  Integer count = 3;
  if (!scan.Char("./-") || !scan.Number(numbers[2], digits[2])) {
    // Gives back a separator that no number follows. In "1/2/" the last slash then stays unread
    // and the caller's AtEnd refuses the text.
    scan.SetPos(afterSecond);
    count = 2;
  }
  // Two numbers are the day and the month, in the format's order.
  Integer day = 0, month = 0, year = CurrentYear();
  Integer taken = 0;
  for (const char part : DateOrder()) {
    // Without a year the other two parts keep their order: "3/4" is 4 March under y, m, d. taken
    // advances for used parts alone, so numbers and digits stay in step.
    if (part == 'y' && count == 2) continue;
    const Integer number = numbers[taken];
    if (part == 'd') day = number;
    else if (part == 'm') month = number;
    else year = ExpandYear(number, digits[taken]);
    ++taken;
  }
  // Checked before the casts: a number above 65535 would wrap in a Word and could pass as a valid
  // day. Zeros are refused by TryEncodeDate.
  if (year > 9999 || month > 12 || day > 31) return false;
  return TryEncodeDate(static_cast<Word>(year), static_cast<Word>(month), static_cast<Word>(day),
                       value);
}

// Hour and minute are required, seconds and a fraction of up to three digits may follow, then an
// optional am or pm mark.
bool ScanTime(TDateScanner& scan, TDateTime& value) {
  Integer hour = 0, min = 0, sec = 0, msec = 0, digits = 0;
  if (!scan.Number(hour, digits) || !scan.Char(":") || !scan.Number(min, digits)) return false;
  if (scan.Char(":")) {
    if (!scan.Number(sec, digits)) return false;
    if (scan.Char(".,")) {
      if (!scan.Number(msec, digits) || digits > 3) return false;
      // The digits are a decimal fraction: ".5" becomes 500 ms and ".05" becomes 50 ms.
      for (; digits < 3; ++digits) msec *= 10;
    }
  }
  // The long word is tried first; matching "p" in "pm" would leave the "m" unread and fail the
  // whole text.
  const bool pm = scan.Keyword("pm") || scan.Keyword("p");
  const bool am = !pm && (scan.Keyword("am") || scan.Keyword("a"));
  if (am || pm) {
    if (hour < 1 || hour > 12) return false;
    // 12 counts as 0 before the half day is added: 12 am is 0, 12 pm is 12 and 1 pm is 13.
    hour = hour % 12 + (pm ? 12 : 0);
  }
  // As in ScanDate, the range is checked before the casts can wrap.
  if (hour > 23 || min > 59 || sec > 59) return false;
  return TryEncodeTime(static_cast<Word>(hour), static_cast<Word>(min), static_cast<Word>(sec),
                       static_cast<Word>(msec), value);
}

[[noreturn]] void RaiseNotValid(const AnsiString& s, const char* what) {
  throw EConvertError("'" + s + "' is not a valid " + what);
}

}  // namespace

bool TryStrToDate(const AnsiString& S, TDateTime& Value) {
  TDateScanner scan(S);
  TDateTime date = 0;
  // Text after the date other than blanks makes the call fail. Value is written on success alone,
  // here and in the two functions below.
  if (!ScanDate(scan, date) || !scan.AtEnd()) return false;
  Value = date;
  return true;
}

bool TryStrToTime(const AnsiString& S, TDateTime& Value) {
  TDateScanner scan(S);
  TDateTime time = 0;
  if (!ScanTime(scan, time) || !scan.AtEnd()) return false;
  Value = time;
  return true;
}

bool TryStrToDateTime(const AnsiString& S, TDateTime& Value) {
  TDateScanner scan(S);
  TDateTime date = 0, time = 0;
  // Text that does not start with a date is read from its beginning as a time, giving a value on
  // day 0.
  if (!ScanDate(scan, date)) return TryStrToTime(S, Value);
  // The time may be missing, which means midnight, but whatever follows the date must be one whole
  // time.
  if (!scan.AtEnd() && (!ScanTime(scan, time) || !scan.AtEnd())) return false;
  Value = ComposeDateTime(date, time);
  return true;
}

TDateTime StrToDate(const AnsiString& S) {
  TDateTime v = 0;
  if (!TryStrToDate(S, v)) RaiseNotValid(S, "date");
  return v;
}

TDateTime StrToTime(const AnsiString& S) {
  TDateTime v = 0;
  if (!TryStrToTime(S, v)) RaiseNotValid(S, "time");
  return v;
}

TDateTime StrToDateTime(const AnsiString& S) {
  TDateTime v = 0;
  if (!TryStrToDateTime(S, v)) RaiseNotValid(S, "date and time");
  return v;
}

// Default is returned for text that cannot be read, the empty text included.
TDateTime StrToDateDef(const AnsiString& S, TDateTime Default) {
  TDateTime v = 0;
  return TryStrToDate(S, v) ? v : Default;
}

TDateTime StrToDateTimeDef(const AnsiString& S, TDateTime Default) {
  TDateTime v = 0;
  return TryStrToDateTime(S, v) ? v : Default;
}

}  // namespace plat
