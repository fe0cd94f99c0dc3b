/*
 * Builds a year's block of day masks and month tables, and keeps finished blocks in a
 * mutex-guarded cache. BuildYearMap fills the month tables first, because the day count comes from
 * them, then the default week, then the dated entries. The cache hands out shared pointers, so a
 * block that is dropped or evicted lives on while a reader holds it.
 */
#include "uYearCalendar.h"

#include "DateTime.h"
#include "DateUtils.h"

namespace schedule {

namespace {

// December's first index plus its length: 334 + 31 = 365, or 335 + 31 = 366 in a leap year.
Integer DaysInYear(const TYearMap& map) { return map[ycMonthFirst + 12] + map[ycMonthDays + 12]; }

}  // namespace

Integer DateOf(Integer year, Integer month, Integer day) {
  return static_cast<Integer>(
      plat::EncodeDate(static_cast<plat::Word>(year), static_cast<plat::Word>(month), static_cast<plat::Word>(day)));
}

void DecodeDay(Integer date, Integer& year, Integer& month, Integer& day) {
  plat::Word y = 0, m = 0, d = 0;
  plat::DecodeDate(static_cast<plat::TDateTime>(date), y, m, d);
  year = y;
  month = m;
  day = d;
}

void BuildYearMap(TYearMap& map, Integer year, std::span<const TDatedEntry> entries) {
  map.fill(0);
  const Integer january1 = DateOf(year, 1, 1);
  map[ycFirstDate] = january1;
  for (Integer month = 1; month <= 12; ++month) {
    map[ycMonthDays + month] = qrv::GetDaysPerMonth(year, month);
    // January keeps the 0 from the fill; March of a leap year gets 31 + 29 = 60.
    if (month > 1) map[ycMonthFirst + month] = map[ycMonthFirst + month - 1] + map[ycMonthDays + month - 1];
  }
  const Integer days = DaysInYear(map);
  const Integer firstWeekday = qrv::RussWeekDay(qrv::IntDateToDate(january1));
  for (Integer i = 0; i < days; ++i) {
    const Integer weekday = (firstWeekday - 1 + i) % 7 + 1;
    map[i] = WeekdayBit(weekday) | (weekday <= 5 ? dmWorkingDay : dmDayOff);
  }
  for (const TDatedEntry& entry : entries) {
    const Integer index = entry.UsedDate - january1;
    if (index < 0 || index >= days) continue;
    // A Saturday 0x4200000 with entry 0x1000000 becomes 0x1200000. For entries of the same date,
    // the later one is applied over the earlier.
    if (entry.DayMask & dmWeekBits)
      map[index] = entry.DayMask;
    else
      map[index] = (map[index] & ~dmKindBits) | (entry.DayMask & dmKindBits);
  }
}

Integer YearMapDayMask(const TYearMap& map, Integer date) {
  // Without the range check, a date past December 31 would read the month tables as masks.
  const Integer index = date - map[ycFirstDate];
  return index >= 0 && index < DaysInYear(map) ? map[index] : 0;
}

// ---- the cache

TYearMapPtr TYearCache::Find(Integer year) {
  std::lock_guard<std::mutex> guard(FLock);
  auto it = FYears.find(year);
  return it == FYears.end() ? TYearMapPtr() : it->second.Map;
}

TYearMapPtr TYearCache::Add(Integer year, TYearMapPtr map) {
  TYearMapPtr evicted;  // let go of after the lock
  std::lock_guard<std::mutex> guard(FLock);
  auto it = FYears.find(year);
  // When two sessions build the same year, the second gets the first one's block, so callers
  // should go on with the returned pointer.
  if (it != FYears.end()) return it->second.Map;
  if (FYears.size() >= MaxCachedYears) {
    auto oldest = FYears.begin();
    // Age is the order of adding; Find does not renew it.
    for (auto candidate = FYears.begin(); candidate != FYears.end(); ++candidate)
      if (candidate->second.Added < oldest->second.Added) oldest = candidate;
    evicted = std::move(oldest->second.Map);
    FYears.erase(oldest);
  }
  FYears.emplace(year, TEntry{map, ++FAdditions});
  return map;
}

void TYearCache::Drop(Integer year) {
  // Declared before the guard and so destroyed after it: a last reference frees its block with the
  // lock already released.
  TYearMapPtr dropped;
  std::lock_guard<std::mutex> guard(FLock);
  auto it = FYears.find(year);
  if (it == FYears.end()) return;
  dropped = std::move(it->second.Map);
  FYears.erase(it);
}

void TYearCache::Clear() {
  std::map<Integer, TEntry> dropped;
  std::lock_guard<std::mutex> guard(FLock);
  dropped.swap(FYears);
}

size_t TYearCache::Count() {
  std::lock_guard<std::mutex> guard(FLock);
  return FYears.size();
}

}  // namespace schedule
