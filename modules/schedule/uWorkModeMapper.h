// A work mode laid over the days of a month. The mode's rows say how long
// a day of each kind lasts: base rows (codes NN.00) form the mode's cycle,
// one position a day; variant rows (NN.MM) of a base row, and the common
// variants (99.MM) of every base row, take a day whose mask they cover;
// a dated override of WorkModeExtDates wins over all rows. A weekly mode
// starts each month at the weekday of its first day; a rotating mode starts
// where its shift (a date and the cycle position on it) puts it.
//
// The mapper prepares one month at a time into four fixed arrays (day
// masks with the worked or not-worked flag, compact day/evening/night
// minutes, output norms and fixed hour norms) and answers every question of
// its callers from them.
//
// Rules it keeps:
//  1. Every public question first compares the module's change counter
//     with the one its rows were loaded under; when the module's tables or
//     calendar changed it loads its rows again (keeping its shift) and
//     prepares its month anew, so no session reads norms older than the
//     last write.
//  2. A prepared month holds its year calendar: clearing the module's cache
//     never frees a block the mapper still reads.
//  3. A mapper is used by the requests of one session, one at a time; its
//     arrays are unguarded. Only RequestReset may come from elsewhere.
//  4. Day walks stay inside the years the calculation-period layout can
//     hold; the days outside count nothing.
//  5. Sums of minutes and output are counted in 64 bits and answered as
//     32-bit counts (minutes, not a 16-bit compact number), never wrapped.
#pragma once
#include "ScheduleX.h"
#include "uWorkTimes.h"
#include "uYearCalendar.h"

#include <array>
#include <atomic>
#include <vector>

namespace schedule {

using plat::AnsiString;

class TpmSchedule;

// A row of WorkModeMap as the mapper keeps it.
struct TModeRow {
  Integer Key = 0;
  Integer Code = 0;
  AnsiString Name;
  Integer DayMask = 0;
  Integer HourNorm = 0;  // compact time of WorkRange less BreakRange
  Integer UnitNorm = 0;
  Integer WorkRange = 0;
  Integer BreakRange = 0;
};
using TModeRows = std::vector<TModeRow>;

// A row of WorkModeExtDates.
struct TExtDate {
  Integer UsedDate = 0;
  Integer WorkRange = 0;
  Integer BreakRange = 0;
  Integer UnitNorm = 0;
  Integer HourNorm = 0;  // compact number of minutes; 0 = none
};

// Whether a variant row's mask covers a day's mask (working flags aside).
bool VariantCovers(Integer rowMask, Integer dayMask);

class TWorkModeMapper : public plat::TInterfaced<plat::TInterfacedObject, qrv::IWorkModeMapper> {
 public:
  TWorkModeMapper(TpmSchedule* workModes, Integer workModeID);

  // ---- IWorkModeMapper
  Integer GetRangeValue(Integer range, Integer kind, Integer mask) override;
  Integer GetPeriodValue(Integer firstDate, Integer lastDate, Integer kind, Integer mask) override;
  Integer GetDayValue(Integer date, Integer kind, Integer mask) override;
  Integer GetCycleValue(Integer kind, Integer mask) override;
  void SetShift(Integer date, Integer code) override;

  // Loads the rows again and forgets the month and the shift.
  void Reset();
  // A reset on the next use; safe from any thread.
  void RequestReset() { FResetPending = true; }
  bool PrepareMonth(Integer year, Integer month);
  // Minutes of day index of the prepared month for the hour kinds of mask
  // (bits 0..2); mask -1 gives the stored compact time.
  Integer DayHours(Integer index, Integer mask) const;
  Integer MonthFirstDate() const { return FYear != 0 ? FFirstDate : 0; }
  Integer MonthLastDate() const { return FYear != 0 ? FFirstDate + FDays - 1 : 0; }
  // The working time, break and fixed norm of a date of the prepared month.
  bool GetDayRanges(Integer date, Integer& workRange, Integer& breakRange, Integer& hourNorm);
  // The month of date prepared; false for a date no calendar holds.
  bool PrepareDate(Integer date);

  Integer WorkModeID() const { return FWorkModeID; }
  Integer Options() const { return FOptions; }
  bool Weekly() const { return (FOptions & 1) != 0; }
  const TModeRows& BaseModes() const { return FBaseModes; }
  const TModeRows& ExtModes() const { return FExtModes; }

 private:
  struct TShiftInfo {
    Integer Date = 0;  // 0: no shift
    Integer Position = 0;
  };
  struct TSpan {
    size_t First = 0;
    size_t Last = 0;  // one past
  };
  // Rules 1 and 3: a pending reset, or a reload after the module changed.
  void CheckCurrent();
  void LoadModes(bool keepShift);
  void ForgetMonth() { FYear = FMonth = 0; }
  TSpan VariantsOf(Integer firstCode, Integer lastCode) const;
  // The first variant of the span covering the day; nil when none does.
  const TModeRow* FindVariant(const TSpan& span, Integer dayMask) const;
  const TModeRow* FindDayVariant(Integer position, Integer dayMask) const;
  // The base row of a day at cycle position; nil when a weekly mode has no
  // row for the day's weekday.
  const TModeRow* BaseRowOf(Integer position, Integer dayMask) const;
  Integer FirstPosition(Integer firstDate) const;
  Integer NextPosition(Integer position) const;
  void FillDay(Integer index, Integer position, const std::vector<TExtDate>& overrides, size_t& next,
               const TDayTimes& times);
  bool PreHoliday(Integer dayMask) const;
  double DayMinutes(Integer index, Integer mask) const;
  // What the days of a walk add up to, for every kind at once.
  struct TSum {
    plat::Int64 Days = 0;
    double Minutes = 0;
    plat::Int64 Output = 0;
    Integer DaySet = 0;
  };
  // Adds the matching days first..last (indexes) of the prepared month;
  // with preHolidayHour a pre-holiday day of a weekly mode takes an hour
  // off the running sum of minutes.
  void SumMonth(Integer first, Integer last, Integer mask, bool preHolidayHour, TSum& sum) const;
  static Integer SumValue(const TSum& sum, Integer kind, bool oneMonth);

  TpmSchedule* FWorkModes = nullptr;
  std::array<Integer, 32> FDayArray{};
  std::array<Integer, 32> FHourArray{};
  std::array<Integer, 32> FUnitArray{};
  std::array<Integer, 32> FNormArray{};
  Integer FWorkModeID = 0;
  Integer FYear = 0;
  Integer FMonth = 0;
  Integer FFirstDate = 0;
  Integer FDays = 0;
  TShiftInfo FShiftInfo;
  Integer FOptions = 0;
  TModeRows FBaseModes;
  TModeRows FExtModes;
  std::vector<TSpan> FBaseVariants;  // per base row
  TSpan FCommonVariants;
  TYearMapPtr FYearMap;
  std::vector<TExtDate> FOverrides;  // the prepared month's, reused
  Integer FChangeCount = 0;
  std::atomic<bool> FResetPending{false};
};

}  // namespace schedule
