/*
 * Converts between small packed integers and the texts or parts that scripts see. Dates are whole
 * day numbers, month sets and bit lists are bit masks, academic time shares one integer between
 * minutes and the length of an hour, and durations are unsigned milliseconds. The functions keep
 * no state; the academic setters change the caller's value in place and leave the other field
 * alone, so the hour length has to be settled before hours are turned into minutes.
 */
#include "uDateTexts.h"

#include "AnsiStrings.h"
#include "DateTime.h"
#include "DateUtils.h"
#include "PrjUtils.h"
#include "SrvUtils.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace abllib {

namespace {

constexpr Integer MonthBits = 0xFFF;
constexpr Integer YearShift = 15;
// Covers exactly the bits below AcadHourShift; the two must change together.
constexpr Cardinal AcadMinuteMask = 0x00FFFFFF;
constexpr Integer AcadHourShift = 24;
constexpr Integer DefaultHour = 60;
// The hour length whose texts use a comma instead of a dash.
constexpr Integer DecimalHour = 100;

Integer Clamp(Integer value, Integer low, Integer high) { return value < low ? low : value > high ? high : value; }

// Round to nearest, a half to the even neighbour; what an integer cannot
// hold stops at its bounds (not a number gives 0).
Integer RoundEven(double value) {
  // Under the default rounding mode 2.5 becomes 2 and 3.5 becomes 4.
  const double rounded = std::nearbyint(value);
  // Only a NaN differs from itself. It and the bounds are handled first because casting a double
  // that does not fit an integer is undefined.
  if (!(rounded == rounded)) return 0;
  if (rounded <= -2147483648.0) return INT32_MIN;
  if (rounded >= 2147483647.0) return INT32_MAX;
  return static_cast<Integer>(rounded);
}

// Minutes of whole hours plus minutes, wrapping as the 24-bit field does.
Integer HoursAndMinutes(Integer hours, Integer hour, Integer minutes) {
  // Unsigned arithmetic makes an overflow wrap instead of being undefined; 2 hours of 60 and 30
  // minutes give 150.
  return static_cast<Integer>(static_cast<Cardinal>(hours) * static_cast<Cardinal>(hour) + static_cast<Cardinal>(minutes));
}

}  // namespace

// Day 0 was a Saturday; widened so the largest day numbers do not overflow.
Integer IsoWeekDay(Integer dayNumber) { return static_cast<Integer>(((Int64{dayNumber} + 5) % 7 + 7) % 7 + 1); }

namespace {

[[noreturn]] void RaiseBadDate(Integer year, Integer month, Integer day) {
  throw qrv::EWorkFlowError(plat::Format("Недопустимая дата: %d.%d.%d", {day, month, year}));
}

}  // namespace

Integer CheckedDate(Integer year, Integer month, Integer day) {
  plat::TDateTime date = 0;
  // Year and month are bounded before the cast to Word, where year 65537 would turn into 1.
  // TryEncodeDate then settles month lengths and leap years, so 29.2.2023 raises the error.
  if (year < 1 || year > MaxDateYear || month < 1 || month > 12 || day < 1 ||
      !plat::TryEncodeDate(static_cast<Word>(year), static_cast<Word>(month), static_cast<Word>(day), date))
    RaiseBadDate(year, month, day);
  return static_cast<Integer>(date);
}

Integer DayNumberOf(double value) {
  // 1 January of year 1 and 31 December 9999.
  constexpr double first = 1 - plat::DateDelta, last = 2958465;
  // Comes first because clamp would let a NaN through to the integer cast.
  if (std::isnan(value)) return 0;
  // Truncation goes toward zero, as date values before day 0 need: their fraction is still the
  // time of day, so -1.25 belongs to day -1.
  return static_cast<Integer>(std::trunc(std::clamp(value, first, last)));
}

Integer MakeIntDate(Integer year, Integer month, Integer day) {
  month = Clamp(month, 1, 12);
  if (year <= 0) year = 2000;
  // Cut to 16 bits a larger year would silently name another one.
  if (year > MaxDateYear) RaiseBadDate(year, month, day);
  // Month and year must be final here, as the day's limit depends on both: 31.2.2023 becomes
  // 28.2.2023.
  const Integer days = plat::DaysInAMonth(static_cast<Word>(year), static_cast<Word>(month));
  day = Clamp(day, 1, days);
  return static_cast<Integer>(plat::EncodeDate(static_cast<Word>(year), static_cast<Word>(month), static_cast<Word>(day)));
}

// Month 4 gives (4 + 2) / 3 = 2; a number that is no month gives 0.
Integer QuarterOfMonth(Integer month) { return month >= 1 && month <= 12 ? (month + 2) / 3 : 0; }

Word WeekOfYear(Integer dayNumber) {
  // The Thursday of the same week decides which year the week belongs to. Sunday 31.12.1899 is day
  // 1, its Thursday is day -2 and 1.1.1899 is day -363, so the week is 361 / 7 + 1 = 52.
  const Integer thursday = dayNumber - IsoWeekDay(dayNumber) + 4;
  Word year = 0, month = 0, day = 0;
  plat::DecodeDate(static_cast<plat::TDateTime>(thursday), year, month, day);
  const Integer firstDay = static_cast<Integer>(plat::EncodeDate(year, 1, 1));
  return static_cast<Word>((thursday - firstDay) / 7 + 1);
}

void FillMonthList(qrv::TAnsiStrings* list) {
  if (!list) return;
  list->Clear();
  for (Integer month = 1; month <= 12; ++month) list->AddObjectValue(qrv::GetMonthName(month, false), month);
}

AnsiString MonthSetText(Integer months) {
  struct TNamedSet {
    Integer Months;
    const char* Text;
  };
  static constexpr TNamedSet Named[] = {{4095, "полный год"},   {63, "1-е полугодие"}, {4032, "2-е полугодие"},
                                        {7, "1-й квартал"},     {56, "2-й квартал"},   {448, "3-й квартал"},
                                        {3584, "4-й квартал"},  {511, "9 месяцев"}};
  // A set listed in Named gets its fixed text; other sets are written as runs of neighbouring
  // months. Set 11 (bits 0, 1 and 3) gives the first month, a dash and the second, then a comma
  // and the fourth.
  const Integer set = months & MonthBits;
  AnsiString text;
  for (const TNamedSet& named : Named)
    if (named.Months == set) text = named.Text;
  if (text.empty()) {
    Integer runStart = -1;
    // Bit 12 is never on; this extra step closes a run that reaches December.
    for (Integer bit = 0; bit <= 12; ++bit) {
      const bool on = bit < 12 && (set & (1 << bit)) != 0;
      if (on && runStart < 0) runStart = bit;
      if (on || runStart < 0) continue;
      if (!text.empty()) text += ", ";
      text += qrv::GetMonthName(runStart + 1, false);
      if (bit - 1 > runStart) text += " - " + qrv::GetMonthName(bit, false);
      runStart = -1;
    }
  }
  // The cast keeps the shift from dragging the sign bit in. A year without months is not shown: 7
  // with year 2024 gives "1-й квартал (2024)", year 2024 alone gives an empty text.
  const Integer year = static_cast<Integer>((static_cast<Cardinal>(months) >> YearShift) & 0xFFFF);
  if (!text.empty() && year != 0) text += " (" + std::to_string(year) + ")";
  return text;
}

AnsiString BitListText(Integer bits) {
  AnsiString text;
  for (Integer bit = 0; bit < 32; ++bit) {
    if ((static_cast<Cardinal>(bits) & (1u << bit)) == 0) continue;
    if (!text.empty()) text += ",";
    text += std::to_string(bit + 1);
  }
  return text;
}

Integer BitListFromText(const AnsiString& text) {
  qrv::TAnsiStrings items;
  items.SetCommaText(text);
  Cardinal bits = 0;
  // Numbers outside 1..32 land on the nearest end, which also keeps the shift valid, and repeats
  // merge: "1,3,3" gives 5, and "40" sets bit 31.
  for (Integer i = 0; i < items.Count(); ++i) bits |= 1u << Clamp(qrv::AnyStrToInt(items[i]) - 1, 0, 31);
  return static_cast<Integer>(bits);
}

// ---- academic time

Integer AcadTotal(Integer value) { return static_cast<Integer>(static_cast<Cardinal>(value) & AcadMinuteMask); }

// Never returns 0, so the other functions divide by it unchecked.
Integer AcadHourLength(Integer value) {
  const Integer stored = static_cast<Integer>(static_cast<Cardinal>(value) >> AcadHourShift);
  return stored == 0 ? DefaultHour : stored;
}

Integer AcadMinutes(Integer value) { return AcadTotal(value) % AcadHourLength(value); }

double AcadHours(Integer value, bool fractional) {
  const Integer total = AcadTotal(value), hour = AcadHourLength(value);
  // For 150 minutes of a 60-minute hour this is 2.5 with fractional and 2 without.
  return fractional ? static_cast<double>(total) / hour : static_cast<double>(total / hour);
}

// Looks at the stored byte, not the length: a byte holding 60 itself is not the default.
bool AcadDefaultHour(Integer value) { return static_cast<Cardinal>(value) < (1u << AcadHourShift); }

AnsiString AcadTimeText(Integer value, bool asNumber) {
  const Integer total = AcadTotal(value), hour = AcadHourLength(value);
  // Zero is shown as an empty text, which AcadTimeFromText reads back as zero.
  if (total == 0) return {};
  if (asNumber) return qrv::FloatToAnsiStr(static_cast<double>(total) / hour);
  char minutes[16];
  std::snprintf(minutes, sizeof minutes, "%02d", total % hour);
  // 150 minutes at length 60 give "2-30"; 230 at length 100 give "2,30".
  return std::to_string(total / hour) + (hour == DecimalHour ? "," : "-") + minutes;
}

void SetAcadTotal(Integer& value, Integer minutes) {
  // Only the low 24 bits of minutes are kept, so -1 would be stored as 16777215.
  value = static_cast<Integer>((static_cast<Cardinal>(value) & ~AcadMinuteMask) |
                               (static_cast<Cardinal>(minutes) & AcadMinuteMask));
}

void SetAcadHourLength(Integer& value, Integer length) {
  // The total is not rescaled: 150 minutes shown as "2-30" become "1,50" when the length changes
  // to 100.
  const Cardinal stored = length == DefaultHour ? 0 : static_cast<Cardinal>(length) & 0xFF;
  value = static_cast<Integer>((static_cast<Cardinal>(value) & AcadMinuteMask) | (stored << AcadHourShift));
}

void SetAcadHours(Integer& value, double hours, bool fractional) {
  const Integer hour = AcadHourLength(value);
  SetAcadTotal(value, fractional ? RoundEven(hours * DecimalHour) : HoursAndMinutes(RoundEven(hours * hour), 1, AcadMinutes(value)));
}

void SetAcadMinutes(Integer& value, Integer minutes) {
  const Integer hour = AcadHourLength(value);
  // Whole hours stay and the rest is replaced; minutes beyond an hour carry over, so 75 set on
  // "2-30" gives 195, or "3-15".
  SetAcadTotal(value, HoursAndMinutes(AcadTotal(value) / hour, hour, minutes));
}

void AcadTimeFromText(Integer& value, const AnsiString& text, bool asNumber) {
  if (text.empty()) return SetAcadTotal(value, 0);
  if (asNumber) return SetAcadTotal(value, RoundEven(qrv::AnyStrToFloat(text) * DecimalHour));
  size_t separator = text.find(',');
  if (separator != AnsiString::npos) {
    // The separator may change the hour length: a comma turns the default into 100, a dash turns
    // 100 back into 60, and other lengths stay.
    if (AcadDefaultHour(value)) SetAcadHourLength(value, DecimalHour);
  } else {
    separator = text.find('-');
    if (separator != AnsiString::npos && AcadHourLength(value) == DecimalHour) SetAcadHourLength(value, DefaultHour);
  }
  // Read only after that change: "2,30" on a default value is 2 * 100 + 30 = 230. Text without a
  // separator counts as whole hours.
  const Integer hour = AcadHourLength(value);
  if (separator == AnsiString::npos) return SetAcadTotal(value, HoursAndMinutes(qrv::AnyStrToInt(text), hour, 0));
  SetAcadTotal(value, HoursAndMinutes(qrv::AnyStrToInt(text.substr(0, separator)), hour,
                                      qrv::AnyStrToInt(text.substr(separator + 1))));
}

// ---- durations

namespace {
constexpr Cardinal MsPerHour = 3600000, MsPerMinute = 60000, MsPerSecond = 1000;

// Characters first..first+count-1 (from 1) of the text as an integer; what
// lies past the end is absent.
Word FixedPart(const AnsiString& text, size_t first, size_t count) {
  // substr throws when it starts past the end, so a short text has to be caught here.
  if (text.size() < first) return 0;
  return static_cast<Word>(qrv::AnyStrToInt(text.substr(first - 1, count)));
}
}  // namespace

TDurationParts SplitDuration(Cardinal value) {
  // 5025678 splits into 1, 23, 45 and 678. The largest Cardinal holds 1193 hours, which fits a
  // Word.
  return {static_cast<Word>(value / MsPerHour), static_cast<Word>(value % MsPerHour / MsPerMinute),
          static_cast<Word>(value % MsPerMinute / MsPerSecond), static_cast<Word>(value % MsPerSecond)};
}

Cardinal MakeDuration(Word hours, Word minutes, Word seconds, Word milliseconds) {
  // Parts are not limited to their usual ranges, so 90 minutes count as an hour and a half; the
  // sum wraps at 32 bits, from 1194 hours on.
  return hours * MsPerHour + minutes * MsPerMinute + seconds * MsPerSecond + milliseconds;
}

AnsiString DurationText(Cardinal value) {
  const TDurationParts parts = SplitDuration(value);
  char text[32];
  std::snprintf(text, sizeof text, "%02u:%02u:%02u:%03u", parts.Hours, parts.Minutes, parts.Seconds,
                parts.Milliseconds);
  return text;
}

Cardinal DurationFromText(const AnsiString& text) {
  // The separators are skipped without being checked, and hours must take exactly two digits for
  // the later positions to match. "01:23" gives 4980000.
  return MakeDuration(FixedPart(text, 1, 2), FixedPart(text, 4, 2), FixedPart(text, 7, 2), FixedPart(text, 10, 3));
}

}  // namespace abllib
