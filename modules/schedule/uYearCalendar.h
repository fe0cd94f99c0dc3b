// The holiday calendar of one year as a block of integers, and the cache of
// such blocks that all sessions of a configuration share.
//
// A block holds, for every day of the year, its day mask (one weekday bit
// and one kind bit unless a dated entry brought other weekday bits), then
// the index of each month's first day, each month's day count and the date
// of January 1 (the layout below). It starts as the default week (Monday to
// Friday working days, Saturday and Sunday days off) and takes the dated
// entries of the year over it.
//
// Rules the cache keeps:
//  1. A block is never changed once it is in the cache: a change of the
//     calendar drops the cache's reference and the next reader gets a block
//     built anew. Whoever holds a block (a mapper, a request) keeps it
//     valid for as long as it holds it.
//  2. The cache keeps at most MaxCachedYears blocks; adding one more lets go
//     of the one added longest ago.
//  3. Its lock is the innermost of the module: nothing else is locked or
//     called while it is held.
#pragma once
#include "SysTypes.h"

#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <span>

namespace schedule {

using plat::Integer;

// Day mask bits of the calendar (the week bits are 0x10000 Monday to
// 0x400000 Sunday).
constexpr Integer dmMonday = 0x10000;
constexpr Integer dmWeekBits = 0x7F0000;
constexpr Integer dmWorkingDay = 0x1000000;
constexpr Integer dmHoliday = 0x2000000;
constexpr Integer dmDayOff = 0x4000000;
constexpr Integer dmShortDay = 0x8000000;
constexpr Integer dmKindBits = 0xF000000;
constexpr Integer dmWorked = 0x10000000;
constexpr Integer dmNotWorked = 0x20000000;
constexpr Integer dmWorkingFlags = 0x70000000;

// The layout of a block.
constexpr Integer ycDayCount = 366;        // masks of days 0..365 (365 in leap years only)
constexpr Integer ycMonthFirst = 365;      // + month (1..12): index of the month's first day
constexpr Integer ycMonthDays = 377;       // + month (1..12): days of the month
constexpr Integer ycFirstDate = 390;       // the date of January 1
constexpr Integer YearMapSize = 391;

using TYearMap = std::array<Integer, YearMapSize>;
using TYearMapPtr = std::shared_ptr<const TYearMap>;

// A dated change of the calendar: a CurFeast row.
struct TDatedEntry {
  Integer UsedDate = 0;
  Integer DayMask = 0;
};

// Integer dates from and to year, month and day.
Integer DateOf(Integer year, Integer month, Integer day);
void DecodeDay(Integer date, Integer& year, Integer& month, Integer& day);

// The weekday bit of a weekday from 1 (Monday) to 7 (Sunday).
constexpr Integer WeekdayBit(Integer weekday) { return dmMonday << (weekday - 1); }

// Builds the block of year: the default week, then each entry in the given
// order. An entry with weekday bits replaces the day's mask; one without
// them replaces only its kind. Entries whose date falls outside the year
// are skipped.
void BuildYearMap(TYearMap& map, Integer year, std::span<const TDatedEntry> entries);

// The day mask of date in a block of its year (0 outside it).
Integer YearMapDayMask(const TYearMap& map, Integer date);

// How many years the cache keeps: more than a timesheet or a report spans,
// few enough that a walk over centuries cannot grow it without bound.
constexpr size_t MaxCachedYears = 64;

class TYearCache {
 public:
  // The block of year, or nil.
  TYearMapPtr Find(Integer year);
  // Enters the block unless the year has one already; answers the block
  // the cache keeps for the year.
  TYearMapPtr Add(Integer year, TYearMapPtr map);
  void Drop(Integer year);
  void Clear();
  size_t Count();

 private:
  struct TEntry {
    TYearMapPtr Map;
    uint64_t Added = 0;
  };
  std::mutex FLock;
  std::map<Integer, TEntry> FYears;
  uint64_t FAdditions = 0;
};

}  // namespace schedule
