/*
 * Works out how many days, minutes and output units a work mode gives for a date, a month or a
 * longer period. LoadModes reads and sorts the mode's rows; PrepareMonth then lays them over the
 * calendar of the year into arrays that SumMonth adds up and the day questions read. One month is
 * held at a time, so a question about another month replaces it. CheckCurrent reloads the rows
 * when the module's change counter has moved. GetDayRanges prepares nothing itself and reads the
 * month left by an earlier question.
 */
#include "uWorkModeMapper.h"

#include "CalcRange.h"
#include "CompactFloat.h"
#include "DateTime.h"
#include "DateUtils.h"
#include "PayDays.h"
#include "PayTimes.h"
#include "mSchedule.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace schedule {

namespace {

// Fixed hour norms are compact numbers: 16 integer bits of 32.
constexpr plat::Byte NormIntBits = 16;
constexpr plat::Byte NormTotalBits = 32;
// The pre-holiday hour.
constexpr double PreHolidayMinutes = 60;
constexpr Integer HourKindBits = 7;

// Rounds halves away from zero, 2.5 to 3, and stops at the integer limits, since casting a double
// beyond them is undefined.
Integer ClampedInteger(double value) {
  const double rounded = std::round(value);
  if (rounded >= std::numeric_limits<Integer>::max()) return std::numeric_limits<Integer>::max();
  if (rounded <= std::numeric_limits<Integer>::min()) return std::numeric_limits<Integer>::min();
  return static_cast<Integer>(rounded);
}

bool IsKnownKind(Integer kind) {
  return kind == qrv::wmkDays || kind == qrv::wmkMinutes || kind == qrv::wmkOutput || kind == qrv::wmkDaySet;
}

}  // namespace

// Working flags are ignored on both sides: FillDay adds its result to the day mask, and
// GetDayRanges looks a variant up with that same mask later.
bool VariantCovers(Integer rowMask, Integer dayMask) {
  qrv::TDayMask day{dayMask & ~dmWorkingFlags};
  return day.Compare(rowMask & ~dmWorkingFlags);
}

TWorkModeMapper::TWorkModeMapper(TpmSchedule* workModes, Integer workModeID)
    : FWorkModes(workModes), FWorkModeID(workModeID) {
  LoadModes(false);
}

// ---- rows

void TWorkModeMapper::CheckCurrent() {
  // A pending reset also drops the shift, while a moved counter below keeps it. The exchange takes
  // the request before reloading, so one made during the reload waits for the next question.
  if (FResetPending.exchange(false)) {
    Reset();
    return;
  }
  if (FWorkModes->ChangeCount() != FChangeCount) LoadModes(true);
}

void TWorkModeMapper::Reset() { LoadModes(false); }

// The counter is read before the rows: a write that lands meanwhile moves
// it past the value kept, and the next question loads again.
void TWorkModeMapper::LoadModes(bool keepShift) {
  FChangeCount = FWorkModes->ChangeCount();
  ForgetMonth();
  FYearMap.reset();
  if (!keepShift) FShiftInfo = TShiftInfo();
  FOptions = FWorkModeID == 0 ? 3 : FWorkModes->ReadModeOptions(FWorkModeID);
  const TDayTimes times = FWorkModes->CurrentTimes();
  FWorkModes->ReadModeRows(FWorkModeID, times, FBaseModes, FExtModes);
  auto byCodeAndMask = [](const TModeRow& a, const TModeRow& b) {
    return a.Code != b.Code ? a.Code < b.Code : a.DayMask < b.DayMask;
  };
  // Code order gives each base row its place in the cycle and lets VariantsOf use binary search;
  // among variants of equal code the smaller mask is tried first.
  std::stable_sort(FBaseModes.begin(), FBaseModes.end(), byCodeAndMask);
  std::stable_sort(FExtModes.begin(), FExtModes.end(), byCodeAndMask);
  FBaseVariants.clear();
  for (const TModeRow& row : FBaseModes)
    FBaseVariants.push_back(VariantsOf(row.Code, FWorkModes->LastCodeOfGraphic(row.Code)));
  const Integer common = FWorkModes->CommonCode();
  FCommonVariants = VariantsOf(common, FWorkModes->LastCodeOfGraphic(common));
}

// Takes both codes as inclusive and returns a half-open span: with rows 101, 102 and 201, codes
// 100 to 199 give 0 to 2. No match gives an empty span.
TWorkModeMapper::TSpan TWorkModeMapper::VariantsOf(Integer firstCode, Integer lastCode) const {
  auto first = std::lower_bound(FExtModes.begin(), FExtModes.end(), firstCode,
                                [](const TModeRow& row, Integer code) { return row.Code < code; });
  auto last = std::upper_bound(first, FExtModes.end(), lastCode,
                               [](Integer code, const TModeRow& row) { return code < row.Code; });
  return {static_cast<size_t>(first - FExtModes.begin()), static_cast<size_t>(last - FExtModes.begin())};
}

const TModeRow* TWorkModeMapper::FindVariant(const TSpan& span, Integer dayMask) const {
  for (size_t i = span.First; i < span.Last; ++i)
    if (VariantCovers(FExtModes[i].DayMask, dayMask)) return &FExtModes[i];
  return nullptr;
}

const TModeRow* TWorkModeMapper::FindDayVariant(Integer position, Integer dayMask) const {
  if (const TModeRow* row = FindVariant(FBaseVariants[static_cast<size_t>(position)], dayMask)) return row;
  return FindVariant(FCommonVariants, dayMask);
}

// A weekly mode follows the day's own weekday when the cycle position
// disagrees with it (a day moved to another weekday, or fewer than seven
// base rows).
const TModeRow* TWorkModeMapper::BaseRowOf(Integer position, Integer dayMask) const {
  // With five base rows a Saturday has weekday 6, and 6 - 1 is past the last row, so null is
  // returned and the day stays without hours. A mask without a weekday keeps the cycle position.
  const Integer count = static_cast<Integer>(FBaseModes.size());
  if (Weekly()) {
    const Integer weekday = qrv::TDayMask{dayMask}.DayOfWeek();
    if (weekday >= 1 && weekday != position + 1) {
      if (weekday - 1 >= count) return nullptr;
      return &FBaseModes[static_cast<size_t>(weekday - 1)];
    }
  }
  return &FBaseModes[static_cast<size_t>(position)];
}

// ---- the cycle

Integer TWorkModeMapper::FirstPosition(Integer firstDate) const {
  const Integer count = static_cast<Integer>(FBaseModes.size());
  if (count == 0) return 0;
  if (Weekly()) return (qrv::RussWeekDay(qrv::IntDateToDate(firstDate)) - 1) % count;
  // Without a shift date a cycle that is not weekly starts from its first row in each month.
  if (FShiftInfo.Date == 0) return 0;
  const plat::Int64 days = static_cast<plat::Int64>(firstDate) - FShiftInfo.Date;
  // The remainder of a negative number is negative, hence the correction. With four rows and
  // position 1 set ten days after firstDate: -10 % 4 = -2, which becomes 2, and (1 + 2) % 4 = 3.
  plat::Int64 offset = days % count;
  if (offset < 0) offset += count;
  return static_cast<Integer>((FShiftInfo.Position + offset) % count);
}

Integer TWorkModeMapper::NextPosition(Integer position) const {
  return position + 1 >= static_cast<Integer>(FBaseModes.size()) ? 0 : position + 1;
}

void TWorkModeMapper::SetShift(Integer date, Integer code) {
  // Reloading comes first: a reset still pending would otherwise wipe the new shift at the next
  // question. A code found in no base row leaves the old shift in place.
  CheckCurrent();
  ForgetMonth();
  if (code == 0) {
    FShiftInfo = TShiftInfo{date, 0};
    return;
  }
  for (size_t i = 0; i < FBaseModes.size(); ++i)
    if (FBaseModes[i].Code == code) {
      FShiftInfo = TShiftInfo{date, static_cast<Integer>(i)};
      return;
    }
}

// ---- the month

bool TWorkModeMapper::PreHoliday(Integer dayMask) const {
  return (dayMask & dmShortDay) != 0 && Weekly() && FWorkModes->OneHourBefore();
}

// The index next only moves forward, so overrides must be in date order and the caller must pass
// the days in order too. An override replaces the mode's row completely.
void TWorkModeMapper::FillDay(Integer index, Integer position, const std::vector<TExtDate>& overrides, size_t& next,
                              const TDayTimes& times) {
  const size_t i = static_cast<size_t>(index);
  const Integer date = FFirstDate + index;
  while (next < overrides.size() && overrides[next].UsedDate < date) ++next;
  if (next < overrides.size() && overrides[next].UsedDate == date) {
    const TExtDate& ext = overrides[next];
    FHourArray[i] = RangeHours(times, ext.WorkRange, ext.BreakRange);
    FUnitArray[i] = ext.UnitNorm;
    FNormArray[i] = ext.HourNorm;
  } else {
    const Integer dayMask = FDayArray[i];
    // A shortened day skips the variants and takes its full base hours; SumMonth takes the hour
    // off later when asked to.
    const TModeRow* row = PreHoliday(dayMask) ? nullptr : FindDayVariant(position, dayMask);
    if (!row) row = BaseRowOf(position, dayMask);
    if (row) {
      FHourArray[i] = row->HourNorm;
      FUnitArray[i] = row->UnitNorm;
    }
  }
  // A fixed norm alone is enough to count as worked, even when the override has no working hours.
  FDayArray[i] |= FHourArray[i] == 0 && FNormArray[i] == 0 ? dmNotWorked : dmWorked;
}

bool TWorkModeMapper::PrepareMonth(Integer year, Integer month) {
  if (year == 0 || month < 1 || month > 12 || !FWorkModes->YearInRange(year)) return false;
  CheckCurrent();
  if (year == FYear && month == FMonth) return true;
  FDayArray.fill(0);
  FHourArray.fill(0);
  FUnitArray.fill(0);
  FNormArray.fill(0);
  FFirstDate = DateOf(year, month, 1);
  FDays = qrv::GetDaysPerMonth(year, month);
  FYear = year;
  FMonth = month;
  FWorkModes->ReadExtDates(FWorkModeID, FFirstDate, FFirstDate + FDays - 1, FOverrides);
  // Without base rows the arrays stay zero and no day is counted, but the overrides are already
  // read for GetDayRanges.
  if (FBaseModes.empty()) return true;
  FYearMap = FWorkModes->GetYearMap(year);
  if (!FYearMap) {
    // The month was marked as held above; unless that is undone, the next call would take the
    // empty arrays for an answer.
    ForgetMonth();
    return false;
  }
  const Integer firstIndex = (*FYearMap)[ycMonthFirst + month];
  std::copy_n(FYearMap->begin() + firstIndex, FDays, FDayArray.begin());
  const TDayTimes times = FOverrides.empty() ? TDayTimes() : FWorkModes->CurrentTimes();
  Integer position = FirstPosition(FFirstDate);
  size_t next = 0;
  for (Integer i = 0; i < FDays; ++i) {
    FillDay(i, position, FOverrides, next, times);
    position = NextPosition(position);
  }
  return true;
}

bool TWorkModeMapper::PrepareDate(Integer date) {
  if (!FWorkModes->DateInCalendar(date)) return false;
  Integer year = 0, month = 0, day = 0;
  DecodeDay(date, year, month, day);
  return PrepareMonth(year, month);
}

Integer TWorkModeMapper::DayHours(Integer index, Integer mask) const {
  const size_t i = static_cast<size_t>(index);
  // A fixed norm is returned in its packed form, unlike in DayMinutes, and only to a mask with the
  // lowest bit. A mask of -1 asks for the packed hours whole.
  if (FNormArray[i] != 0) return (mask & 1) ? FNormArray[i] : 0;
  if (mask == -1) return FHourArray[i];
  return qrv::TCompactTime{FHourArray[i]}.Time(mask & HourKindBits);
}

double TWorkModeMapper::DayMinutes(Integer index, Integer mask) const {
  const size_t i = static_cast<size_t>(index);
  if (FNormArray[i] != 0)
    return (mask & 1) ? qrv::CompactFloatToDouble(FNormArray[i], NormIntBits, NormTotalBits) : 0.0;
  return qrv::TCompactTime{FHourArray[i]}.Time(mask & HourKindBits);
}

// ---- sums

void TWorkModeMapper::SumMonth(Integer first, Integer last, Integer mask, bool preHolidayHour, TSum& sum) const {
  for (Integer i = first; i <= last; ++i) {
    const Integer dayMask = FDayArray[static_cast<size_t>(i)];
    if ((dayMask & mask) == 0) continue;
    ++sum.Days;
    // Bit 0 stands for the first of the month, so the 5th sets 16; 31 days fit without touching
    // the sign bit.
    sum.DaySet |= 1 << i;
    sum.Output += FUnitArray[static_cast<size_t>(i)];
    sum.Minutes += DayMinutes(i, mask);
    // Applied after the day's minutes are in: 480 becomes 420.
    if (preHolidayHour && PreHoliday(dayMask))
      sum.Minutes = sum.Minutes < PreHolidayMinutes ? 0 : sum.Minutes - PreHolidayMinutes;
  }
}

Integer TWorkModeMapper::SumValue(const TSum& sum, Integer kind, bool oneMonth) {
  switch (kind) {
    case qrv::wmkDays: return ClampedInteger(static_cast<double>(sum.Days));
    case qrv::wmkMinutes: return ClampedInteger(sum.Minutes);
    case qrv::wmkOutput: return ClampedInteger(static_cast<double>(sum.Output));
    // Days of several months cannot share one set of bits, so their number comes back as a
    // negative: 22 days give -2200.
    case qrv::wmkDaySet: return oneMonth ? sum.DaySet : ClampedInteger(-100.0 * static_cast<double>(sum.Days));
  }
  return 0;
}

Integer TWorkModeMapper::GetRangeValue(Integer range, Integer kind, Integer mask) {
  if (!IsKnownKind(kind)) return 0;
  const qrv::TCalcRangeConfig& config = FWorkModes->CalcRangeCfg();
  const qrv::TCalcRange month = qrv::TCalcRange{range}.FullMonth(config);
  if (month.Year(config) == 0) return 0;
  // A full year goes through the period sum, which takes no pre-holiday hour off; the single month
  // below does.
  if (month.IsFullYear(config)) return GetPeriodValue(month.FirstDate(config), month.LastDate(config), kind, mask);
  if (!PrepareMonth(month.Year(config), month.Month(config))) return 0;
  TSum sum;
  SumMonth(0, FDays - 1, mask, true, sum);
  return SumValue(sum, kind, true);
}

// Rule 4: the walk runs over the months the calendar holds, whatever the
// bounds asked.
Integer TWorkModeMapper::GetPeriodValue(Integer firstDate, Integer lastDate, Integer kind, Integer mask) {
  if (!IsKnownKind(kind) || firstDate > lastDate) return 0;
  const Integer from = std::max(firstDate, FWorkModes->CalendarFirstDate());
  const Integer to = std::min(lastDate, FWorkModes->CalendarLastDate());
  if (from > to) return 0;
  Integer year = 0, month = 0, day = 0;
  DecodeDay(from, year, month, day);
  TSum sum;
  // A day set is given only when the whole period lies in one month and the calendar's bounds cut
  // nothing off.
  const bool oneMonth = from == firstDate && to == lastDate && to < DateOf(year, month, 1) +
                                                                       qrv::GetDaysPerMonth(year, month);
  for (Integer monthFirst = DateOf(year, month, 1); monthFirst <= to;) {
    const Integer days = qrv::GetDaysPerMonth(year, month);
    if (PrepareMonth(year, month))
      SumMonth(std::max(from, monthFirst) - monthFirst, std::min(to, monthFirst + days - 1) - monthFirst, mask,
               false, sum);
    monthFirst += days;
    if (++month > 12) {
      month = 1;
      ++year;
    }
  }
  return SumValue(sum, kind, oneMonth);
}

Integer TWorkModeMapper::GetDayValue(Integer date, Integer kind, Integer mask) {
  if (!PrepareDate(date)) return 0;
  const Integer index = date - FFirstDate;
  switch (kind) {
    // Here the days kind returns the day's mask, not a count.
    case qrv::wmkDays: return FDayArray[static_cast<size_t>(index)];
    case qrv::wmkMinutes: return DayHours(index, mask);
    case qrv::wmkOutput: return FUnitArray[static_cast<size_t>(index)];
  }
  return 0;
}

Integer TWorkModeMapper::GetCycleValue(Integer kind, Integer mask) {
  CheckCurrent();
  TSum sum;
  for (const TModeRow& row : FBaseModes) {
    if (row.HourNorm != 0) ++sum.Days;
    sum.Minutes += qrv::TCompactTime{row.HourNorm}.Time(mask & HourKindBits);
    sum.Output += row.UnitNorm;
  }
  return kind == qrv::wmkDaySet ? 0 : SumValue(sum, kind, false);
}

bool TWorkModeMapper::GetDayRanges(Integer date, Integer& workRange, Integer& breakRange, Integer& hourNorm) {
  workRange = breakRange = hourNorm = 0;
  // Overrides win, as in FillDay. They belong to the month last prepared, so a date outside it
  // ends with zeros and still returns true.
  for (const TExtDate& ext : FOverrides)
    if (ext.UsedDate == date) {
      workRange = ext.WorkRange;
      breakRange = ext.BreakRange;
      hourNorm = ext.HourNorm;
      return true;
    }
  const Integer count = static_cast<Integer>(FBaseModes.size());
  const Integer index = date - FFirstDate;
  if (count == 0 || FYear == 0 || index < 0 || index >= FDays) return true;
  const Integer position = static_cast<Integer>((FirstPosition(FFirstDate) + index) % count);
  const Integer dayMask = FDayArray[static_cast<size_t>(index)];
  const TModeRow* row = FindDayVariant(position, dayMask);
  if (!row) row = BaseRowOf(position, dayMask);
  if (row) {
    workRange = row->WorkRange;
    breakRange = row->BreakRange;
  }
  return true;
}

}  // namespace schedule
