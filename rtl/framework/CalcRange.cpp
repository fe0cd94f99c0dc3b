/*
 * Packs a period (year, month, day, number and source month) into one 32-bit integer and takes it
 * apart again. TCalcRangeConfig says where each field lies; it comes from the defaults, from given
 * widths or from the project's stored bytes, and the same one must be used to write and to read a
 * value. With the year in the highest bits and the source in the lowest, plain integer comparison
 * sorts periods by time, which CheckBounds depends on. Zero in a field means it is not given, and
 * the methods for dates, texts and levels branch on that.
 */
#include "CalcRange.h"

#include "ABLX.h"
#include "DateTime.h"
#include "DateUtils.h"
#include "FormatText.h"
#include "SysUtils.h"

#include <algorithm>
#include <cstdint>

namespace qrv {

namespace {

using plat::Exception;

// The lowest size bits set: 5 gives 31. Size 32 is handled apart because shifting a 32-bit value
// by 32 is undefined.
uint32_t PartMask(Integer size) { return size >= 32 ? 0xFFFFFFFFu : (uint32_t{1} << size) - 1; }

// Writes value into bits [offset, offset + size) of range, the value first
// limited as an unsigned number to what the field can hold.
Integer WriteField(Integer range, Integer offset, Integer size, Integer value) {
  // Because the limit is unsigned, a negative value becomes the field's maximum, not zero: -1 in a
  // 5-bit field is stored as 31. The offset must be below 32.
  const uint32_t mask = PartMask(size);
  const uint32_t v = std::min(static_cast<uint32_t>(value), mask);
  const uint32_t r = static_cast<uint32_t>(range);
  return static_cast<Integer>((r & ~(mask << offset)) | (v << offset));
}

void CheckIndex(Integer index) {
  if (index < 0 || index >= crItemCount)
    throw plat::EInvalidArgument(plat::Format("Неверный номер элемента периода: %d", {index}));
}

AnsiString ZeroPadded(Integer value) { return plat::Format("%.2d", {value}); }

// A month count since year 0 written as a year and a month of 1..12.
void SplitMonths(Integer months, Integer& year, Integer& month) {
  // A remainder of 0 is December of the year before: 24288 / 12 is 2024 with nothing left, which
  // gives December 2023.
  year = months / 12;
  month = months % 12;
  if (month == 0) {
    month = 12;
    --year;
  }
}

// A year the calendar does not hold is an error, never a date of another year.
Integer EncodeIntDate(Integer year, Integer month, Integer day) {
  // Tested before the cast to Word, which would turn 67536 into 2000. Month and day are not
  // checked here.
  if (year < 1 || year > 9999) throw plat::EConvertError(plat::Format("Недопустимый год %d", {year}));
  return DateToIntDate(plat::EncodeDate(static_cast<plat::Word>(year), static_cast<plat::Word>(month),
                                        static_cast<plat::Word>(day)));
}

}  // namespace

// Reads 14 bytes: an offset and a size for each of the five items, then two words with the low
// byte first. Bytes 0x9E 0x07 at 12 and 13 give the base year 1950. The caller must supply a
// non-null buffer of that length.
TCalcRangeConfig CalcRangeConfigFromBytes(const Byte* bytes) {
  TCalcRangeConfig config;
  for (Integer i = 0; i < crItemCount; ++i) config.Map[i] = {bytes[2 * i], bytes[2 * i + 1]};
  config.SourceDisp = static_cast<Word>(bytes[10] | bytes[11] << 8);
  config.BaseYear = static_cast<Word>(bytes[12] | bytes[13] << 8);
  return config;
}

// The exact reverse of CalcRangeConfigFromBytes; the buffer must have room for 14 bytes.
void CalcRangeConfigToBytes(const TCalcRangeConfig& config, Byte* bytes) {
  for (Integer i = 0; i < crItemCount; ++i) {
    bytes[2 * i] = config.Map[i].Offset;
    bytes[2 * i + 1] = config.Map[i].Size;
  }
  bytes[10] = static_cast<Byte>(config.SourceDisp);
  bytes[11] = static_cast<Byte>(config.SourceDisp >> 8);
  bytes[12] = static_cast<Byte>(config.BaseYear);
  bytes[13] = static_cast<Byte>(config.BaseYear >> 8);
}

// Accepts a layout whose fields are 1 to 31 bits wide, end within 32 bits and share no bit. Gaps
// and the order of fields are not checked, nor are BaseYear and SourceDisp.
bool CalcRangeConfigValid(const TCalcRangeConfig& config) {
  uint32_t used = 0;
  for (const TCalcRangeItem& item : config.Map) {
    if (item.Size == 0 || item.Size > 31 || item.Offset + item.Size > 32) return false;
    // The test above has already kept the offset below 32, so this shift is defined.
    const uint32_t bits = PartMask(item.Size) << item.Offset;
    if (used & bits) return false;
    used |= bits;
  }
  return true;
}

void ResetCalcRangeParams(TCalcRangeConfig& config, Integer baseYear, Integer monthBits, Integer dayBits,
                          Integer numberBits, Integer sourceBits) {
  // Works on a copy, so a layout that does not fit throws and leaves config as it was. A width or
  // base year of zero or less keeps the current setting.
  TCalcRangeConfig next = config;
  if (baseYear > 0) next.BaseYear = static_cast<Word>(baseYear);
  // Listed in the order of the map, from the lowest bits up.
  const Integer widths[] = {sourceBits, numberBits, dayBits, monthBits};
  for (Integer i = 0; i < 4; ++i)
    if (widths[i] > 0) next.Map[i].Size = static_cast<Byte>(std::min(widths[i], 32));
  Integer offset = 0;
  for (Integer i = 0; i < crItemCount; ++i) {
    next.Map[i].Offset = static_cast<Byte>(offset);
    if (i < crYear) offset += next.Map[i].Size;
  }
  // The year takes the bits that remain, so at least one must be left. Passing this test also
  // keeps the source width below 32 for the shift that follows.
  if (offset >= 32)
    throw plat::EInvalidArgument(plat::Format("Разрядность периода расчета превышает 31 бит: %d", {offset}));
  next.Map[crYear].Size = static_cast<Byte>(32 - offset);
  // Half the source field's capacity stands for a distance of zero months, leaving room for
  // sources both before and after the period: 7 bits give 128 / 2 = 64.
  next.SourceDisp = static_cast<Word>((uint32_t{1} << next.Map[crSource].Size) / 2);
  config = next;
}

// Gives source bits 0-6, number 7-14, day 15-19, month 20-23, year 24-31, and SourceDisp 64. 5
// March 2024 has year 2024 - 1950 = 74 and packs to 0x4A328000.
void ResetDefaultCalcRange(TCalcRangeConfig& config) { ResetCalcRangeParams(config, 1950, 4, 5, 8, 7); }

// Leaves config untouched when there is no manager, mapper or stored bytes, or when the stored
// layout is not valid, so the caller should fill in defaults beforehand.
void ResetProjectCalcRange(IProjectManager* projectManager, TCalcRangeConfig& config) {
  if (!projectManager) return;
  plat::TComPtr<IABLMapper> mapper;
  if (!projectManager->CheckInterface(IABLMapper::IID, mapper.PPV()) || !mapper) return;
  const Byte* bytes = mapper->GetCalcRangeConfig();
  if (!bytes) return;
  const TCalcRangeConfig stored = CalcRangeConfigFromBytes(bytes);
  if (CalcRangeConfigValid(stored)) config = stored;
}

// An index out of range gives 0 here and in the two functions below, whereas GetRangeItemValue and
// SetRangeItemValue throw.
Integer CalcRangeMaxValue(const TCalcRangeConfig& config, Integer index) {
  if (index < 0 || index >= crItemCount) return 0;
  const Integer max = static_cast<Integer>(PartMask(config.Map[index].Size));
  return index == crYear ? max + config.BaseYear : max;
}

Integer CalcRangeValLentgh(const TCalcRangeConfig& config, Integer index) {
  return index < 0 || index >= crItemCount ? 0 : config.Map[index].Size;
}

Integer CalcRangeValOffset(const TCalcRangeConfig& config, Integer index) {
  return index < 0 || index >= crItemCount ? 0 : config.Map[index].Offset;
}

Integer GetRangeItemValue(const TCalcRangeConfig& config, Integer range, Integer index) {
  CheckIndex(index);
  const TCalcRangeItem& item = config.Map[index];
  // Shifted as unsigned so that zeros come in from the top. A field that reaches bit 31 then needs
  // no mask.
  const uint32_t shifted = item.Offset >= 32 ? 0 : static_cast<uint32_t>(range) >> item.Offset;
  return static_cast<Integer>(item.Offset + item.Size >= 32 ? shifted : shifted & PartMask(item.Size));
}

Integer SetRangeItemValue(const TCalcRangeConfig& config, Integer range, Integer index, Integer value) {
  CheckIndex(index);
  const TCalcRangeItem& item = config.Map[index];
  return WriteField(range, item.Offset, item.Size, value);
}

// ---- TCalcRange -----------------------------------------------------------

Integer TCalcRange::Year(const TCalcRangeConfig& c) const {
  const Integer stored = Item(c, crYear);
  return stored == 0 ? 0 : c.BaseYear + stored;
}

void TCalcRange::SetYear(const TCalcRangeConfig& c, Integer year) {
  // Clears the whole period, not just the year, so the year has to be set before the other fields.
  if (year <= 0) {
    Range = 0;
    return;
  }
  Integer offset = year - c.BaseYear;
  // A year before the base is stored as 1, which with base 1950 reads back as 1951.
  if (offset < 0) offset = 1;
  // Half the capacity keeps the field's top bit clear, so a year field ending at bit 31 cannot
  // make Range negative and upset comparisons. Eight bits allow 127, or 2077 with base 1950.
  offset = std::min(offset, static_cast<Integer>(PartMask(c.Map[crYear].Size) / 2));
  SetItem(c, crYear, offset);
}

Integer TCalcRange::NumberSource(const TCalcRangeConfig& c) const {
  // Treats the two fields as one number, which needs the source at bit 0 and the number right
  // above it, as ResetCalcRangeParams lays them out.
  const Integer width = c.Map[crSource].Size + c.Map[crNumber].Size;
  return static_cast<Integer>(static_cast<uint32_t>(Range) & PartMask(width));
}

void TCalcRange::SetNumberSource(const TCalcRangeConfig& c, Integer v) {
  Range = WriteField(Range, 0, c.Map[crSource].Size + c.Map[crNumber].Size, v);
}

Integer TCalcRange::DaysPerMonth(const TCalcRangeConfig& c) const { return GetDaysPerMonth(Year(c), Month(c)); }

bool TCalcRange::CheckSource(const TCalcRangeConfig& c, Integer& year, Integer& month) const {
  const Integer source = Source(c);
  year = month = 0;
  if (source == 0) return false;
  // The source is a distance in months from the period's own month, shifted by SourceDisp. For
  // March 2024 with source 61 and SourceDisp 64 it is 3 months back: 12 * 2024 + 3 - 3 = 24288,
  // December 2023.
  SplitMonths(12 * Year(c) + Month(c) + source - c.SourceDisp, year, month);
  return true;
}

Integer TCalcRange::SourceYear(const TCalcRangeConfig& c) const {
  Integer y = 0, m = 0;
  return CheckSource(c, y, m) ? y : 0;
}

Integer TCalcRange::SourceMonth(const TCalcRangeConfig& c) const {
  Integer y = 0, m = 0;
  return CheckSource(c, y, m) ? m : 0;
}

Integer TCalcRange::Date(const TCalcRangeConfig& c) const {
  const Integer year = Year(c), month = Month(c), day = Day(c);
  if (year == 0 || month == 0 || day == 0) return 0;
  // The fields can hold more than the calendar does, so both are limited: day 31 in February 2023
  // gives the 28th.
  const Integer m = std::clamp(month, 1, 12);
  return EncodeIntDate(year, m, std::clamp(day, 1, GetDaysPerMonth(year, m)));
}

void TCalcRange::SetDate(const TCalcRangeConfig& c, Integer date) {
  // Number and source are dropped too. Date 0 leaves the period empty.
  Range = 0;
  if (date == 0) return;
  plat::Word y = 0, m = 0, d = 0;
  plat::DecodeDate(IntDateToDate(date), y, m, d);
  SetYear(c, y);
  SetMonth(c, m);
  SetDay(c, d);
}

Integer TCalcRange::FirstDate(const TCalcRangeConfig& c) const {
  const Integer year = Year(c), month = Month(c), day = Day(c);
  if (year == 0) return 0;
  if (month == 0) return EncodeIntDate(year, 1, 1);
  // A day missing or beyond the month's end falls back to the 1st here and to the last day in
  // LastDate, so day 31 in April spans the whole month.
  const bool ownDay = day >= 1 && day <= GetDaysPerMonth(year, month);
  return EncodeIntDate(year, month, ownDay ? day : 1);
}

Integer TCalcRange::LastDate(const TCalcRangeConfig& c) const {
  const Integer year = Year(c), month = Month(c), day = Day(c);
  if (year == 0) return 0;
  if (month == 0) return EncodeIntDate(year, 12, 31);
  const Integer days = GetDaysPerMonth(year, month);
  return EncodeIntDate(year, month, day >= 1 && day <= days ? day : days);
}

Integer TCalcRange::MonthFirstDate(const TCalcRangeConfig& c) const {
  // Throws where FirstDate would return 0 or the start of the year, for callers that need a real
  // month. The day is ignored.
  if (Year(c) == 0 || Month(c) == 0)
    throw Exception(plat::Format("Период %s не имеет даты начала месяца", {FullText(c)}));
  return EncodeIntDate(Year(c), Month(c), 1);
}

Integer TCalcRange::MonthLastDate(const TCalcRangeConfig& c) const {
  if (Year(c) == 0 || Month(c) == 0)
    throw Exception(plat::Format("Период %s не имеет даты окончания месяца", {FullText(c)}));
  return EncodeIntDate(Year(c), Month(c), GetDaysPerMonth(Year(c), Month(c)));
}

TCalcRange TCalcRange::FirstRange(const TCalcRangeConfig& c) const { return CreateRange(c, Year(c), 1, 0, 0, 0); }

TCalcRange TCalcRange::LastRange(const TCalcRangeConfig& c) const { return CreateRange(c, Year(c), 12, 0, 0, 0); }

TCalcRange TCalcRange::PriorRange(const TCalcRangeConfig& c) const {
  const Integer month = Month(c);
  // Month 0 also goes to December of the year before. Day, number and source are dropped.
  return month > 1 ? CreateRange(c, Year(c), month - 1, 0, 0, 0) : CreateRange(c, Year(c) - 1, 12, 0, 0, 0);
}

TCalcRange TCalcRange::NextRange(const TCalcRangeConfig& c) const {
  const Integer month = Month(c);
  return month < 12 ? CreateRange(c, Year(c), month + 1, 0, 0, 0) : CreateRange(c, Year(c) + 1, 1, 0, 0, 0);
}

TCalcRange TCalcRange::PriorDay(const TCalcRangeConfig& c, bool calendar) const {
  TCalcRange result = *this;
  const Integer day = Day(c);
  // By calendar, days run from 1 to the month's length; otherwise from 0 to 31 in any month, so
  // that the day 0 period has its own place in the sequence. A step within the month keeps number
  // and source, a step across it drops them.
  if (day > (calendar ? 1 : 0)) {
    result.SetDay(c, day - 1);
    return result;
  }
  result = PriorRange(c);
  result.SetDay(c, calendar ? result.DaysPerMonth(c) : 31);
  return result;
}

TCalcRange TCalcRange::NextDay(const TCalcRangeConfig& c, bool calendar) const {
  TCalcRange result = *this;
  const Integer day = Day(c);
  if (day < (calendar ? DaysPerMonth(c) : 31)) {
    result.SetDay(c, day + 1);
    return result;
  }
  result = NextRange(c);
  // Mirrors PriorDay: without the calendar, day 31 is followed by day 0 of the next month.
  result.SetDay(c, calendar ? 1 : 0);
  return result;
}

TCalcRange TCalcRange::RangeBySource(const TCalcRangeConfig& c) const {
  const Integer source = Source(c), month = Month(c);
  // Without a source or a month the period counts as its own source month.
  if (source <= 0 || month <= 0) return FullMonth(c);
  Integer y = 0, m = 0;
  SplitMonths(12 * Year(c) + month + source - c.SourceDisp, y, m);
  return CreateRange(c, y, m, 0, 0, 0);
}

void TCalcRange::SetRangeBySource(const TCalcRangeConfig& c, TCalcRange source) {
  const Integer target = 12 * source.Year(c) + source.Month(c);
  // The reverse of RangeBySource. Year and month must already be set, as the distance is measured
  // from them: March 2024 with source December 2023 stores -3 + 64 = 61. With a 7-bit source,
  // distances from -63 to 63 fit.
  SetSource(c, target - (12 * Year(c) + Month(c)) + c.SourceDisp);
}

TCalcRange TCalcRange::FullYear(const TCalcRangeConfig& c) const { return CreateRange(c, Year(c), 0, 0, 0, 0); }

TCalcRange TCalcRange::FullMonth(const TCalcRangeConfig& c) const {
  return CreateRange(c, Year(c), Month(c), 0, 0, 0);
}

TCalcRange TCalcRange::FullDay(const TCalcRangeConfig& c) const {
  return CreateRange(c, Year(c), Month(c), Day(c), 0, 0);
}

TCalcRange TCalcRange::FullNumber(const TCalcRangeConfig& c) const {
  return CreateRange(c, Year(c), Month(c), Day(c), Number(c), 0);
}

Integer TCalcRange::Level(const TCalcRangeConfig& c) const {
  // Depth is set by the first empty field from the month down; what lies below it is not looked
  // at. -1 is an empty period, 0 a year, 4 a period with a source.
  if (Range == 0) return -1;
  if (Month(c) == 0) return 0;
  if (Day(c) == 0) return 1;
  if (Number(c) == 0) return 2;
  return Source(c) == 0 ? 3 : 4;
}

TCalcRange TCalcRange::Parent(const TCalcRangeConfig& c) const {
  // Clears the deepest field given, so a day leads to its month. A year and an empty period both
  // lead to the empty one.
  switch (Level(c)) {
    case 1: return FullYear(c);
    case 2: return FullMonth(c);
    case 3: return FullDay(c);
    case 4: return FullNumber(c);
    default: return {};
  }
}

void TCalcRange::CheckBounds(const TCalcRangeConfig& c, TCalcRange& lo, TCalcRange& hi) const {
  // Starts from the widest bounds and fixes the same fields in both, from the year down to the
  // first empty one. Bits below stay zeros in lo and ones in hi, so for a month the two enclose
  // its days, numbers and sources.
  lo.Range = 0;
  hi.Range = 0x7FFFFFFF;
  const Integer year = Year(c);
  if (year <= 0) return;
  lo.SetYear(c, year);
  hi.SetYear(c, year);
  for (const Integer index : {crMonth, crDay, crNumber}) {
    const Integer value = Item(c, index);
    if (value <= 0) return;
    lo.SetItem(c, index, value);
    hi.SetItem(c, index, value);
  }
  const Integer source = Source(c);
  if (source > 0) {
    lo.SetSource(c, source);
    hi.SetSource(c, source);
  }
}

AnsiString TCalcRange::Text(const TCalcRangeConfig& c, bool withDay) const {
  const Integer year = Year(c);
  if (year <= 0) return {};
  AnsiString text = plat::IntToStr(year);
  const Integer month = Month(c);
  if (month == 0) return text;
  text += ", " + GetShortMonth(month);
  if (IsFinal()) return text + " (конечный период)";
  if (withDay && Day(c) != 0) text += ", " + plat::IntToStr(Day(c));
  if (Number(c) == 0) return text;
  text += ", №" + plat::IntToStr(Number(c));
  Integer sourceYear = 0, sourceMonth = 0;
  // Reached only when there is a number, so a source without one is not shown. Its year is added
  // just when it differs from the period's.
  if (CheckSource(c, sourceYear, sourceMonth)) {
    text += " (" + GetRomMonth(sourceMonth);
    if (sourceYear != year) text += ", " + plat::IntToStr(sourceYear);
    text += ")";
  }
  return text;
}

AnsiString TCalcRange::TextAsDate(const TCalcRangeConfig& c) const {
  const Integer year = Year(c), month = Month(c), day = Day(c);
  // Day and month are printed as stored, not limited as in Date, so a day 31 in April appears as
  // 31.04.
  if (year == 0 || month == 0 || day == 0) return {};
  return plat::Format("%s.%s.%d", {ZeroPadded(day), ZeroPadded(month), year});
}

AnsiString TCalcRange::EditText(const TCalcRangeConfig& c) const {
  // Longer numbers keep their first two digits, shorter ones get a zero.
  auto twoDigits = [](Integer value) {
    AnsiString digits = plat::IntToStr(value).substr(0, 2);
    return digits.size() < 2 ? "0" + digits : digits;
  };
  return TextAsDate(c) + " № " + twoDigits(Number(c)) + " (" + twoDigits(Source(c)) + ")";
}

AnsiString TCalcRange::FullText(const TCalcRangeConfig& c) const {
  // The day is left out of the first part because the date that follows already has it.
  const AnsiString text = Text(c, false), date = TextAsDate(c);
  return !text.empty() && !date.empty() ? text + " от " + date : text + date;
}

// ---- Plain routines -------------------------------------------------------

TCalcRange CreateRange(const TCalcRangeConfig& config, Integer year, Integer month, Integer day, Integer number,
                       Integer source) {
  TCalcRange range;
  // The year goes first, since SetYear with zero or less would wipe the fields set before it.
  range.SetYear(config, year);
  range.SetMonth(config, month);
  range.SetDay(config, day);
  range.SetNumber(config, number);
  range.SetSource(config, source);
  return range;
}

AnsiString GetSourceRangeText(const TCalcRangeConfig& config, Integer year, Integer month, Integer source) {
  if (source < 1 || month < 1) return "(Без учета периода)";
  Integer y = 0, m = 0;
  // Same reckoning as in CheckSource, from loose values. SplitMonths yields months 1 to 12, which
  // is what the index into ShortMonthNames needs.
  SplitMonths(12 * year + month + source - config.SourceDisp, y, m);
  return plat::IntToStr(y) + ", " + ShortMonthNames[m];
}

bool CompareYearAndMonth(Integer date1, Integer date2) {
  plat::Word y1 = 0, m1 = 0, d1 = 0, y2 = 0, m2 = 0, d2 = 0;
  plat::DecodeDate(IntDateToDate(date1), y1, m1, d1);
  plat::DecodeDate(IntDateToDate(date2), y2, m2, d2);
  // Days are ignored, but the same month of different years does not match.
  return y1 == y2 && m1 == m2;
}

}  // namespace qrv
