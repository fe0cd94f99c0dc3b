// The day, evening and night parts of a working time. The evening and the
// night are ranges of the day that the configuration sets; the day range is
// what lies between them (the whole day when neither is set). A working
// time less its break falls into the three parts as minutes, which a
// compact time (three 10-bit slots of at most 960 minutes) carries.
#pragma once
#include "PayTimes.h"
#include "SysTypes.h"

namespace schedule {

using plat::Integer;

constexpr Integer MinutesPerDay = 1440;

// A packed range as the record that reads it.
qrv::TTimeRange AsTimeRange(Integer value);
// A time of day from a number of minutes: kept within 00:00 .. 24:00.
plat::Word DayTimeOf(double minutes);

// Packed time ranges (start in the low word, end in the high word, minutes
// from midnight; an end before the start passes midnight; 0 = not set).
struct TDayTimes {
  Integer Day = 0;
  Integer Evening = 0;
  Integer Night = 0;
};

// The day range the evening and night ranges leave.
Integer DayTimeRangeOf(Integer evening, Integer night);
TDayTimes DayTimesOf(Integer evening, Integer night);

// The compact time of workRange less breakRange: in each part the minutes
// the working time shares with the part, less the break's share (the
// smaller of its overlaps with the working time and with the part).
Integer RangeHours(const TDayTimes& times, Integer workRange, Integer breakRange);

// The range of a start and an end typed apart: an end before the start
// stops at midnight (24:00), since a day row cannot run into the next day.
Integer RangeOfTimes(Integer start, Integer end);

}  // namespace schedule
