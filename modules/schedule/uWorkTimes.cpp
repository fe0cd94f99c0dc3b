/*
 * Splits a working time less its break into day, evening and night minutes. DayTimesOf derives the
 * day range from the two configured ranges, and RangeHours intersects the packed ranges part by
 * part; the functions share no state.
 */
#include "uWorkTimes.h"

#include "PayTimes.h"

#include <algorithm>
#include <cmath>

namespace schedule {

using qrv::TCompactTime;
using qrv::TTimeRange;

TTimeRange AsTimeRange(Integer value) {
  TTimeRange range;
  range.TimeRange = value;
  return range;
}

plat::Word DayTimeOf(double minutes) {
  if (!(minutes > 0)) return 0;  // NaN too
  // Capped before the cast, because converting a double beyond the Word range is undefined.
  return static_cast<plat::Word>(std::min<double>(std::round(minutes), MinutesPerDay));
}

namespace {

Integer Overlap(Integer a, Integer b) { return AsTimeRange(a).Intersection(AsTimeRange(b)); }

}  // namespace

Integer DayTimeRangeOf(Integer evening, Integer night) {
  const TTimeRange e = AsTimeRange(evening), n = AsTimeRange(night);
  // A range that is not set is replaced by the other. Evening 18:00-22:00 alone gives a day of
  // 22:00-18:00, passing midnight; with night 22:00-06:00 it gives 06:00-18:00.
  const plat::Word start = night != 0 ? n.Time2() : evening != 0 ? e.Time2() : 0;
  const plat::Word end = evening != 0 ? e.Time1() : night != 0 ? n.Time1() : MinutesPerDay;
  return TTimeRange(start, end).TimeRange;
}

TDayTimes DayTimesOf(Integer evening, Integer night) { return {DayTimeRangeOf(evening, night), evening, night}; }

Integer RangeHours(const TDayTimes& times, Integer workRange, Integer breakRange) {
  TCompactTime result;
  const Integer parts[3] = {times.Day, times.Evening, times.Night};
  const Integer workBreak = Overlap(workRange, breakRange);
  for (Integer slot = 0; slot < 3; ++slot) {
    const Integer part = parts[slot];
    if (part == 0) continue;
    // Work 08:00-17:00, break 12:00-13:00 and day 06:00-18:00 give 540 - min(60, 60) = 480.
    const Integer minutes = Overlap(workRange, part) - std::min(workBreak, Overlap(part, breakRange));
    result.SetTime(std::min(minutes, TCompactTime::SlotMinutes), 1 << slot);
  }
  return result.CompTime;
}

Integer RangeOfTimes(Integer start, Integer end) {
  const auto clampMinutes = [](Integer minutes) { return static_cast<plat::Word>(std::clamp(minutes, 0, MinutesPerDay)); };
  const plat::Word from = clampMinutes(start);
  plat::Word to = clampMinutes(end);
  // Compared after clamping: 1320 to 360 becomes 1320 to 1440.
  if (to < from) to = MinutesPerDay;
  return TTimeRange(from, to).TimeRange;
}

}  // namespace schedule
