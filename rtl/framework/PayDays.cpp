/*
 * Packs days, day kinds, date ranges and personnel-style numbers with a letter prefix into single
 * integers, and converts them to and from text. The setters replace one bit field and keep the
 * others, while the text routines are built on those setters and getters. Zero stands for an empty
 * value and is written as an empty text. Dates pass through as day numbers, with 0 for no date,
 * and are split into year, month and day only for packing. In a date range the end is stored as a
 * length, so the first date has to be set before the last.
 */
#include "PayDays.h"

#include "CodePage.h"
#include "DateTime.h"
#include "DateUtils.h"
#include "FormatText.h"
#include "PrjUtils.h"
#include "StrUtils.h"
#include "SysUtils.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace qrv {

namespace {

// Writes value, cut to width bits, at shift and clears the sign bit; the
// other bits stay.
Integer PutBitsClearSign(Integer whole, Integer shift, Integer width, Integer value) {
  // Unsigned arithmetic keeps the shifts clear of the sign bit. Width 8 at shift 8 gives the mask
  // 0xFF00; a value of 0x105 is cut to 5 there and does not spill into the neighbouring field.
  const uint32_t mask = ((uint32_t{1} << width) - 1) << shift;
  const uint32_t w = static_cast<uint32_t>(whole) & ~mask & 0x7FFFFFFFu;
  return static_cast<Integer>(w | ((static_cast<uint32_t>(value) << shift) & mask));
}

Integer EncodeClampedDate(Integer year, Integer month, Integer day) {
  // The month is clamped first because the day limit depends on it: month 2 with day 31 in 2023
  // becomes 28 February, and zeros become 1 January. The year is not clamped.
  const Integer m = std::clamp(month, 1, 12);
  const Integer d = std::clamp(day, 1, GetDaysPerMonth(year, m));
  return DateToIntDate(plat::EncodeDate(static_cast<Word>(year), static_cast<Word>(m), static_cast<Word>(d)));
}

Integer EncodeIntDay(Integer year, Integer month, Integer day) {
  // Nothing is clamped here, unlike EncodeClampedDate; the caller supplies a valid month and day.
  return DateToIntDate(plat::EncodeDate(static_cast<Word>(year), static_cast<Word>(month), static_cast<Word>(day)));
}

void SplitIntDate(Integer date, Integer& year, Integer& month, Integer& day) {
  Word y = 0, m = 0, d = 0;
  plat::DecodeDate(IntDateToDate(date), y, m, d);
  year = y;
  month = m;
  day = d;
}

AnsiString TwoDigits(Integer value) { return plat::Format("%.2d", {value}); }

// Joins runs of consecutive set bits: a run of at least minRun items is
// written first + dash + last, shorter runs item by item.
template <class TName>
AnsiString JoinRuns(uint32_t bits, Integer count, Integer minRun, const TName& name) {
  // Bit 0 is item 0, and count must not exceed 32. With day names and minRun 3, bits 0, 1, 2 and 4
  // give "1-3,5"; a run of only two would be written "1,2".
  AnsiString text;
  for (Integer i = 0; i < count;) {
    if (!(bits >> i & 1)) {
      ++i;
      continue;
    }
    Integer end = i;
    while (end + 1 < count && (bits >> (end + 1) & 1)) ++end;
    if (!text.empty()) text += ",";
    if (end - i + 1 >= minRun)
      text += name(i) + "-" + name(end);
    else
      for (Integer k = i; k <= end; ++k) text += (k > i ? "," : "") + name(k);
    i = end + 1;
  }
  return text;
}

AnsiString RemoveWordAnyCase(const AnsiString& text, const AnsiString& word) {
  // Matches are found in the upper-case copy but characters are taken from text, so both must have
  // the same length. The word must not be empty, as an empty one would match without moving on.
  const AnsiString upper = plat::AnsiUpperCase(text), key = plat::AnsiUpperCase(word);
  AnsiString result;
  for (size_t i = 0; i < text.size();) {
    if (upper.compare(i, key.size(), key) == 0) {
      i += key.size();
    } else {
      result += text[i++];
    }
  }
  return result;
}

}  // namespace

// ---- TDays ------------------------------------------------------------------

Integer CreateDays(Integer first, Integer last) {
  if (last < first) return 0;
  uint32_t bits = 0;
  // Day d is bit d - 1, so CreateDays(1, 3) is 7. Clamping to 1..31 leaves the sign bit clear,
  // which matters because a negative Days means a count rather than a set.
  for (Integer d = std::max(first, 1); d <= std::min(last, 31); ++d) bits |= uint32_t{1} << (d - 1);
  return static_cast<Integer>(bits);
}

AnsiString DaysWord(Integer count) {
  // Kept as the system has always written it: only 10..19 take the plural
  // form, so 111 reads "день" (Russian grammar would say "дней").
  if (count / 10 == 1) return "дней";
  // From here the last digit decides: 21 gives "день", 22 "дня", 25 and 30 "дней".
  switch (count % 10) {
    case 1: return "день";
    case 2:
    case 3:
    case 4: return "дня";
    default: return "дней";
  }
}

// A negative value is a bare count without known days, so no single day is reported as set.
bool TDays::Day(Integer day) const { return Days > 0 && day >= 1 && day <= 31 && (Days >> (day - 1) & 1); }

void TDays::SetDay(Integer day, bool include) {
  uint32_t bits = static_cast<uint32_t>(Days < 0 ? -static_cast<int64_t>(Days) : Days);
  if (day >= 1 && day <= 31) {
    const uint32_t bit = uint32_t{1} << (day - 1);
    bits = include ? bits | bit : bits & ~bit;
  }
  Days = static_cast<Integer>(bits);
}

double TDays::DayCount() const {
  // Negative values hold the count in hundredths: -250 is 2.5 days. Positive ones are a set with
  // one bit per day.
  if (Days < 0) return -static_cast<double>(Days) / 100;
  return std::popcount(static_cast<uint32_t>(Days));
}

Integer TDays::DayCountInRange(Integer first, Integer last) const { return std::popcount(static_cast<uint32_t>(Range(first, last))); }

// A bare count has no days to cut out and gives 0, so DayCountInRange is 0 for it too. For days 1
// to 3 (7) and the range 2 to 5 (30) the result is 6, two days.
Integer TDays::Range(Integer first, Integer last) const { return Days <= 0 ? 0 : Days & CreateDays(first, last); }

// Digits past the hundredths are cut off, not rounded: 1.259 is stored as -125.
void TDays::SetDayCount(double count) { SetHundredths(static_cast<Integer>(std::trunc(count * 100))); }

// The minus sign marks the value as a count; zero and negative input both empty it.
void TDays::SetHundredths(Integer hundredths) { Days = hundredths > 0 ? -hundredths : 0; }

AnsiString TDays::Text(bool asList) const {
  if (Days == 0) return {};
  if (Days < 0) {
    const Integer hundredths = -Days;
    // Only whole days choose the word: 250 hundredths take the form for 2, "дня".
    return DecimalToText(hundredths, plat::FormatSettings.DecimalSeparator, true) + " " +
           DaysWord(hundredths / 100);
  }
  const Integer count = static_cast<Integer>(std::lround(DayCount()));
  AnsiString text = plat::IntToStr(count) + " " + DaysWord(count);
  // The list names the days behind the count: days 1, 2, 3 and 5 give "4 дня (1-3,5)".
  if (asList) text += " (" + JoinRuns(static_cast<uint32_t>(Days), 31, 3, [](Integer i) { return plat::IntToStr(i + 1); }) + ")";
  return text;
}

void TDays::SetText(const AnsiString& text) {
  // Text is stored as a count in every case; a day list written by Text is not turned back into
  // single days.
  SetHundredths(TextToDecimal(text, plat::FormatSettings.DecimalSeparator));
}

// ---- TDayMask ---------------------------------------------------------------

Integer TDayMask::DayOfWeek() const {
  const uint32_t week = static_cast<uint32_t>(WeekMask()) >> 16;
  // Day 1 is bit 16. The highest bit wins when several days are set: days 1 and 5 shift down to
  // 0x11, and 32 - 27 = 5.
  return week == 0 ? 0 : 32 - std::countl_zero(week);
}

void TDayMask::SetDayOfWeek(Integer day) {
  // Above 7 clears the days of the week, while anything below 1 counts as day 1. Day 3 sets bit
  // 18.
  if (day > 7) {
    SetWeekMask(0);
    return;
  }
  SetWeekMask(1 << (16 + std::max(day, 1) - 1));
}

Integer TDayMask::DayType(Integer date) const {
  const Integer weekday = date == 0 ? 0 : RussWeekDay(IntDateToDate(date));
  // The cases compare the whole kind mask, so a combination of kinds falls through to 0. Without a
  // date the weekday is 0, which the 0x01000000 case treats as a working weekday and the
  // 0x04000000 case as a day off.
  switch (KindMask()) {
    case 0x02000000: return 8;
    case 0x08000000: return 9;
    case 0x01000000: return weekday <= 5 ? 0 : 12;
    case 0x04000000: return weekday == 0 || weekday >= 6 ? 10 : 11;
    default: return 0;
  }
}

// One-way test: the bits set here must also be set in other, which may have more. An empty mask
// therefore fits any other, but not the reverse.
bool TDayMask::Compare(Integer other) const {
  for (const Integer bits : {WeekBits, KindBits, WorkingBits}) {
    const Integer mine = DayMask & bits;
    if ((mine & other) != mine) return false;
  }
  return true;
}

AnsiString TDayMask::WorkingText() const {
  AnsiString text;
  if (DayMask & 0x10000000) ConjunctStrings(text, "Р", ", ");
  if (DayMask & 0x20000000) ConjunctStrings(text, "НР", ", ");
  return text;
}

AnsiString TDayMask::KindText(Integer) const {
  AnsiString text;
  // The 0x10000000 bit changes the letters of the same kinds: 0x02000000 reads "П" on its own and
  // "Ф" together with it. That is why this branch returns before the plain letters are tried.
  if (DayMask & 0x10000000) {
    if (DayMask & 0x07000000) ConjunctStrings(text, "Ф", ", ");
    if (DayMask & 0x08000000) ConjunctStrings(text, "Фк", ", ");
    return text;
  }
  if (DayMask & 0x09000000) ConjunctStrings(text, "В", ", ");
  if (DayMask & 0x02000000) ConjunctStrings(text, "П", ", ");
  if (DayMask & 0x04000000) ConjunctStrings(text, "В", ", ");
  return text;
}

AnsiString TDayMask::WeekText() const {
  // Two neighbouring days are already joined by a dash here, whereas TDays needs three.
  // ShortWeekDays is read from index 1, so bit 0 maps to its entry 1.
  return JoinRuns(static_cast<uint32_t>(WeekMask()) >> 16, 7, 2,
                  [](Integer i) { return AnsiString(ShortWeekDays[i + 1]); });
}

AnsiString TDayMask::Text(Integer) const {
  AnsiString text;
  const AnsiString working = WorkingText(), kind = KindText(), week = WeekText();
  if (!working.empty()) ConjunctStrings(text, "Типы: (" + working + ")", "; ");
  if (!kind.empty()) ConjunctStrings(text, "Виды: (" + kind + ")", "; ");
  if (!week.empty()) ConjunctStrings(text, "Неделя: (" + week + ")", "; ");
  return text;
}

// ---- TDateRange -------------------------------------------------------------

Integer TDateRange::FirstDate() const {
  // Layout from the top: 8 bits of year since 1950, 4 of month, 5 of day, then 15 for the length
  // in days. The unsigned copy is needed because years from 2078 on (offset 128) set the sign bit.
  const uint32_t r = static_cast<uint32_t>(Range);
  if ((r >> 15) == 0) return 0;
  return EncodeClampedDate(1950 + static_cast<Integer>(r >> 24), (r >> 20) & 0xF, (r >> 15) & 0x1F);
}

Integer TDateRange::LastDate() const {
  const Integer count = Range & MaxDays;
  // The length includes both ends, so 1 means that the last date equals the first; 0 means no last
  // date.
  return count == 0 ? 0 : FirstDate() + count - 1;
}

void TDateRange::SetFirstDate(Integer date) {
  // MaxDays doubles as the mask of the length field. The length is kept, not the last date, so
  // moving the first date moves the end along with it.
  uint32_t r = static_cast<uint32_t>(Range) & MaxDays;
  if (date != 0) {
    Integer year = 0, month = 0, day = 0;
    SplitIntDate(date, year, month, day);
    // Eight bits hold offsets 0 to 255. The check comes before Range is assigned, so a refused
    // date leaves the old range in place.
    if (year < 1950 || year > 1950 + 255)
      throw plat::EInvalidArgument(plat::Format("Дата %s вне допустимых пределов (1950-2205)", {IntDateToText(date)}));
    r |= static_cast<uint32_t>(year - 1950) << 24 | static_cast<uint32_t>(month) << 20 |
         static_cast<uint32_t>(day) << 15;
  }
  Range = static_cast<Integer>(r);
}

void TDateRange::SetLastDate(Integer date) {
  int64_t count = 0;
  // A last date before the first gives length 0, the same as none. Without a first date the count
  // starts at day number 0: date 100 is stored as 101 and LastDate returns 100 again. The 64-bit
  // difference cannot overflow.
  if (date != 0) count = std::max<int64_t>(int64_t{date} - FirstDate() + 1, 0);
  if (count > MaxDays)
    throw plat::EInvalidArgument(plat::Format("Период длиннее %d дней", {MaxDays}));
  Range = (Range & ~MaxDays) | static_cast<Integer>(count);
}

AnsiString TDateRange::Text() const {
  AnsiString text;
  if (const Integer first = FirstDate()) text = "с " + DateToAnsiStr(IntDateToDate(first));
  // "по" gets its leading space only after a first date, so a range with just an end starts with
  // the word itself.
  if (const Integer last = LastDate()) text += (text.empty() ? "по " : " по ") + DateToAnsiStr(IntDateToDate(last));
  return text;
}

void TDateRange::SetText(const AnsiString& text) {
  AnsiString plain = RemoveWordAnyCase(text, "от");
  plain.erase(std::remove(plain.begin(), plain.end(), ' '), plain.end());
  // "до" is looked for first and "по" only when it is missing; text with neither is one first
  // date, and the end is cleared.
  size_t at = plain.find("до");
  if (at == AnsiString::npos) at = plain.find("по");
  if (at == AnsiString::npos) {
    SetFirstDate(plain.empty() ? 0 : DateToIntDate(AnyStrToDate(plain)));
    SetLastDate(0);
    return;
  }
  const AnsiString before = plain.substr(0, at), after = plain.substr(at + 2, 255);
  // The first date goes in before the last because SetLastDate measures from it. An empty side
  // keeps what was stored: "до" with a date leaves the first date alone.
  if (!before.empty()) SetFirstDate(DateToIntDate(AnyStrToDate(before)));
  if (!after.empty()) SetLastDate(DateToIntDate(AnyStrToDate(after)));
}

// ---- TDayRange --------------------------------------------------------------

void TDayRange::SetFirstDay(Integer day) { Value = PutBitsClearSign(Value, 8, 8, day); }

void TDayRange::SetLastDay(Integer day) { Value = PutBitsClearSign(Value, 0, 8, day); }

Integer TDayRange::GetFirstDate(const TCalcRangeConfig& config, Integer range) const {
  // Day 1 is the first of the period's month, hence the - 1. Without a period the day is returned
  // as it is.
  return range == 0 ? GetFirstDay() : GetFirstDay() + TCalcRange{range}.MonthFirstDate(config) - 1;
}

Integer TDayRange::GetLastDate(const TCalcRangeConfig& config, Integer range) const {
  return range == 0 ? GetLastDay() : GetLastDay() + TCalcRange{range}.MonthFirstDate(config) - 1;
}

namespace {
// The day of a date counted from the first of the period's month; only its
// low byte is kept, so the difference is taken without overflow.
Integer DayFromMonthStart(const TCalcRangeConfig& config, Integer date, Integer range) {
  if (range == 0) return date;
  // The reverse of GetFirstDate and GetLastDate: with a month starting at day number 1000, date
  // 1014 gives 15.
  return static_cast<Integer>(static_cast<uint32_t>(int64_t{date} - TCalcRange{range}.MonthFirstDate(config) + 1));
}
}  // namespace

void TDayRange::SetFirstDate(const TCalcRangeConfig& config, Integer date, Integer range) {
  SetFirstDay(DayFromMonthStart(config, date, range));
}

void TDayRange::SetLastDate(const TCalcRangeConfig& config, Integer date, Integer range) {
  SetLastDay(DayFromMonthStart(config, date, range));
}

AnsiString TDayRange::GetText() const {
  if (Value == 0) return {};
  // The first day sits in bits 8 to 15 and the last in bits 0 to 7, so days 5 and 10 are stored as
  // 0x050A and written "5 - 10".
  return plat::IntToStr(GetFirstDay()) + " - " + plat::IntToStr(GetLastDay());
}

void TDayRange::SetText(const AnsiString& text) {
  const size_t dash = text.find('-');
  // Text without a dash leaves the value unchanged, unlike the two types below, which are emptied
  // first.
  if (dash == AnsiString::npos) return;
  SetFirstDay(AnyStrToInt(text.substr(0, dash)));
  SetLastDay(AnyStrToInt(text.substr(dash + 1, 255)));
}

// ---- TDateOfYear and TRangeOfYear -------------------------------------------

AnsiString TDateOfYear::Text() const {
  if (Date == 0) return {};
  return TwoDigits(Day()) + "." + TwoDigits(Month());
}

void TDateOfYear::SetText(const AnsiString& text) {
  Date = 0;
  const size_t dot = text.find('.');
  if (dot == AnsiString::npos) return;
  // The default of 0 stands in for a part that is no number. "1.5" is day 1 of month 5 and is
  // written back as "01.05".
  SetDay(static_cast<plat::Byte>(AnsiStrToIntDef(text.substr(0, dot), 0)));
  SetMonth(static_cast<plat::Byte>(AnsiStrToIntDef(text.substr(dot + 1), 0)));
}

void TRangeOfYear::SetFirstDate(Word date) {
  // The first date is the low word and the last date the high word; each setter keeps the other's
  // half.
  Range = static_cast<Integer>((static_cast<uint32_t>(Range) & 0x7FFF0000u) | date);
}

void TRangeOfYear::SetLastDate(Word date) {
  Range = static_cast<Integer>((static_cast<uint32_t>(Range) & 0xFFFFu) | static_cast<uint32_t>(date) << 16);
}

AnsiString TRangeOfYear::Text() const {
  if (Range == 0) return {};
  return TDateOfYear{FirstDate()}.Text() + "-" + TDateOfYear{LastDate()}.Text();
}

void TRangeOfYear::SetText(const AnsiString& text) {
  Range = 0;
  const size_t dash = text.find('-');
  if (dash == AnsiString::npos) return;
  TDateOfYear first, last;
  // The halves are parsed separately, and one without a dot becomes an empty date: "01.05-" has a
  // first date only.
  first.SetText(TrimAnsiStr(text.substr(0, dash)));
  last.SetText(TrimAnsiStr(text.substr(dash + 1)));
  SetFirstDate(first.Date);
  SetLastDate(last.Date);
}

// ---- TRecordDate ------------------------------------------------------------

void TRecordDate::SetYear(Integer year) {
  // Oversized values stop at the field's limit instead of being cut to their low bits. The
  // unsigned comparison sends negative years to 0xFFFF as well; month and day do the same at 0xFF.
  const uint32_t y = std::min(static_cast<uint32_t>(year), 0xFFFFu);
  Range = static_cast<Integer>((static_cast<uint32_t>(Range) & 0xFFFFu) | y << 16);
}

void TRecordDate::SetMonth(Integer month) {
  const uint32_t m = std::min(static_cast<uint32_t>(month), 0xFFu);
  Range = static_cast<Integer>((static_cast<uint32_t>(Range) & ~0xFF00u) | m << 8);
}

void TRecordDate::SetDay(Integer day) {
  const uint32_t d = std::min(static_cast<uint32_t>(day), 0xFFu);
  Range = static_cast<Integer>((static_cast<uint32_t>(Range) & ~0xFFu) | d);
}

// Month and day may be 0 in a partial date; clamping turns them into 1, so a year alone yields 1
// January.
Integer TRecordDate::Date() const { return Range == 0 ? 0 : EncodeClampedDate(Year(), Month(), Day()); }

void TRecordDate::SetDate(Integer date) {
  // Clearing first makes date 0 an empty value. 15 March 2024 becomes 0x07E8030F: year 0x7E8,
  // month 3, day 15.
  Range = 0;
  if (date == 0) return;
  Integer year = 0, month = 0, day = 0;
  SplitIntDate(date, year, month, day);
  SetYear(year);
  SetMonth(month);
  SetDay(day);
}

Integer TRecordDate::FirstDate() const {
  if (Year() == 0) return 0;
  // The stored day is ignored: the span is the whole month, or the whole year when the month is 0.
  return EncodeIntDay(Year(), Month() == 0 ? 1 : Month(), 1);
}

Integer TRecordDate::LastDate() const {
  if (Year() == 0) return 0;
  const Integer month = Month() == 0 ? 12 : Month();
  // GetDaysPerMonth is asked only about months up to 12; a larger one goes to the encoder
  // unchanged, with day 1. Month 2 of 2024 ends on 29 February, month 0 on 31 December.
  return EncodeIntDay(Year(), month, month > 12 ? 1 : GetDaysPerMonth(Year(), month));
}

TRecordDate CreateRecordDate(const TCalcRangeConfig& config, Integer range) {
  const TCalcRange period{range};
  TRecordDate result;
  result.SetYear(period.Year(config));
  result.SetMonth(period.Month(config));
  result.SetDay(period.Day(config));
  return result;
}

// ---- TTabNumber -------------------------------------------------------------

void TTabNumber::SetNumber(Integer number) { Value = PutBitsClearSign(Value, 0, 24, number); }

void TTabNumber::SetPrefix(Integer prefix) { Value = PutBitsClearSign(Value, 24, 7, prefix); }

void TTabNumber::SetStrPrefix(const AnsiString& prefix, const AnsiString& prefixes) {
  // The prefix is stored as its position in prefixes counted from 1, ignoring letter case: "б" in
  // "АБВ" is 2. An empty prefix is sorted out first, since find would report it at position 0 and
  // make it the first letter.
  const size_t at = prefix.empty() ? AnsiString::npos : plat::AnsiUpperCase(prefixes).find(plat::AnsiUpperCase(prefix));
  SetPrefix(at == AnsiString::npos ? 0 : static_cast<Integer>(at) + 1);
}

void TTabNumber::SetStrValue(const AnsiString& text, const AnsiString& prefixes) {
  AnsiString digits, letters;
  // Digits and letters are gathered wherever they stand and spaces are dropped, so "Б 12" and
  // "12Б" mean the same. Text without letters resets the prefix to 0.
  for (const char ch : text) {
    if (ch >= '0' && ch <= '9')
      digits += ch;
    else if (ch != ' ')
      letters += ch;
  }
  SetStrPrefix(letters, prefixes);
  SetNumber(AnyStrToInt(digits));
}

AnsiString TTabNumber::StrPrefix(const AnsiString& prefixes) const {
  const Integer prefix = Prefix();
  // Only the position is stored, so reading needs the same prefixes string as writing; a position
  // past its end gives no prefix.
  if (prefix == 0 || prefix > static_cast<Integer>(prefixes.size())) return {};
  return AnsiString(1, prefixes[prefix - 1]);
}

AnsiString TTabNumber::StrValue(const AnsiString& prefixes, Integer len) const {
  if (Value == 0) return {};
  AnsiString text = StrPrefix(prefixes);
  if (!text.empty()) text += " ";
  AnsiString number = plat::IntToStr(Number());
  // Zeros pad the number up to len, and longer numbers are not cut: prefix 2 of "АБВ" with number
  // 12 and len 4 gives "Б 0012".
  if (static_cast<Integer>(number.size()) < len) number.insert(0, len - number.size(), '0');
  return text + number;
}

}  // namespace qrv
