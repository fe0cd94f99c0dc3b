// Members of the calendar types: a date, a set of months, a month, a day of
// the year and a range of them, a set of days of a month and a date range.
#include "CompactFloat.h"
#include "DateTime.h"
#include "DateUtils.h"
#include "PayDays.h"
#include "PrjObjects.h"
#include "uDateTexts.h"
#include "uDateWords.h"
#include "sObjTypes.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <vector>

namespace abllib {

namespace {

using plat::Int64;

// The numbers run on from 2401 to 2421 and must equal those in DateMembers, which is what scripts
// are compiled against. Inserting a name in the middle would shift every later member.
enum TDateMember : Integer {
  dmYear = 2401, dmMonth, dmDay, dmText, dmName, dmShort, dmYearStart, dmYearEnd, dmMonthStart, dmMonthEnd,
  dmQuarter, dmQuarterStart, dmQuarterEnd, dmWeekDay, dmDateOfYear, dmWithin, dmPeriod, dmMonths,
  dmMonthInQuarter, dmWeek, dmInWords
};
// Runs from 2631 to 2638, in step with MonthRangeMembers.
enum TMonthRangeMember : Integer {
  rmHas = 2631, rmAdd, rmRemove, rmName, rmIncludes, rmYear, rmFirst, rmLast
};
// Runs from 2651 to 2664, in step with MonthMembers.
enum TMonthMember : Integer {
  mmName = 2651, mmYear, mmFirstDate, mmLastDate, mmDays, mmNumber, mmNext, mmPrior, mmQuarter, mmYearStart,
  mmYearEnd, mmWeeks, mmWeekStart, mmWeekEnd
};
// Written out one by one because 2593 and 2594 also occur in TYearRangeMember with another
// meaning; YearDateMember looks at the object type first to tell them apart.
enum TYearDateMember : Integer { ydMonth = 2592, ydDay = 2593, ydText = 2594 };
enum TYearRangeMember : Integer { yrFirst = 2593, yrLast = 2594, yrText = 2595 };
enum TMonthDaysMember : Integer {
  mdDay = 2701, mdCount, mdCountInRange, mdName, mdEdit, mdRange, mdPeriods
};
// 2706 and 2707 are also mdRange and mdPeriods. The two sets never meet, since each type has its
// own handler.
enum TDateRangeMember : Integer { drFirst = 2706, drLast, drName };

// A month set keeps January to December in bits 0 to 11 and its year in the 16 bits from bit 15
// up; year 0 means that none was given.
constexpr Integer MonthMask = 0xFFF;
constexpr Integer MonthRangeYearShift = 15;
constexpr plat::Cardinal MonthRangeYearBits = 0xFFFF;

// The day number of year, month and day with the month and the day pulled
// into range; a year outside 1..9999 is the script's error.
Integer ClampedDate(Integer year, Integer month, Integer day) {
  // MakeIntDate does the pulling into range; a year below 1 is sent to CheckedDate instead, so
  // that it ends in an error.
  return year < 1 ? CheckedDate(year, 1, 1) : MakeIntDate(year, month, day);
}

// Day 31 is deliberately too high for short months: for February 2023 it is pulled back to the
// 28th.
Integer LastDayOf(Integer year, Integer month) { return ClampedDate(year, month, 31); }

// Monday 0 .. Sunday 6.
Integer WeekDayFromMonday(Integer date) { return IsoWeekDay(date) - 1; }

// True when month and day lie within first..last of the year, both
// inclusive, as day-of-year pairs.
bool WithinDays(Integer m, Integer d, Integer m1, Integer d1, Integer m2, Integer d2) {
  // Days count only in the two edge months. For 10 March to 20 May, 30 April passes although 30 is
  // above 20, while 21 May fails.
  return m >= m1 && m <= m2 && (m != m1 || d >= d1) && (m != m2 || d <= d2);
}

// Dates are packed as month * 256 + day, so comparing the numbers compares calendar order. A first
// date after the last one means the range runs over New Year and is checked as two pieces. For 15
// November to 10 February, 5 January fails the piece up to 31 December and passes the one from 1
// January.
bool WithinRangeOfYear(Integer month, Integer day, qrv::TRangeOfYear range) {
  const qrv::TDateOfYear first{range.FirstDate()}, last{range.LastDate()};
  if (first.Date <= last.Date) return WithinDays(month, day, first.Month(), first.Day(), last.Month(), last.Day());
  return WithinDays(month, day, first.Month(), first.Day(), 12, 31) ||
         WithinDays(month, day, 1, 1, last.Month(), last.Day());
}

// A month parameter as a bit of the set; 0 for a number that is no month.
Integer MonthBit(Integer month) { return month >= 1 && month <= 12 ? 1 << (month - 1) : 0; }

// The shift is done unsigned so that a set top bit is not copied downwards; the mask then drops
// that bit, which is not part of the year.
Integer MonthRangeYear(Integer range) {
  return static_cast<Integer>(static_cast<plat::Cardinal>(range) >> MonthRangeYearShift & MonthRangeYearBits);
}

// A month value: the number in the low half, the year in the high half.
Integer MonthValue(Integer month, Integer year) {
  // March 2024 becomes 0x07E80003. Both parts are masked, so an oversized month cannot spill into
  // the year.
  return static_cast<Integer>((static_cast<plat::Cardinal>(year) & 0xFFFF) << 16 |
                              (static_cast<plat::Cardinal>(month) & 0xFFFF));
}
Integer MonthOf(Integer value) { return value & 0xFFFF; }
// Shifting as unsigned keeps a stored year with its top bit set from turning negative.
Integer StoredYearOf(Integer value) { return static_cast<Integer>(static_cast<plat::Cardinal>(value) >> 16); }

// Without a second argument the source is 0, and SourceDisp is not added. Otherwise the shifted
// number is clamped to 0..INT32_MAX before it is narrowed, so a negative sum gives 0.
Integer PeriodSource(const TObjCall& c, const qrv::TCalcRangeConfig& layout) {
  if (c.Count < 2) return 0;
  const Int64 source = c.Int(1) + layout.SourceDisp;
  return static_cast<Integer>(std::clamp<Int64>(source, 0, INT32_MAX));
}

}  // namespace

// ---- "Дата"

void DateMember(const TObjCall& c, Integer member) {
  qrv::IProcessor* p = c.P;
  const Integer date = c.Value;
  // Date 0 stands for no date, and its texts are empty. This has to come before SplitDate, which
  // would try to decode it.
  if ((member == dmText || member == dmName) && date == 0) return c.SetStr({});
  Integer y = 0, m = 0, d = 0;
  SplitDate(date, y, m, d);
  const Integer quarter = QuarterOfMonth(m);
  switch (member) {
    case dmYear: p->SetIntResult(y); return;
    case dmMonth: p->SetIntResult(m); return;
    case dmDay: p->SetIntResult(d); return;
    case dmText: c.SetStr(qrv::DateToAnsiStr(qrv::IntDateToDate(date))); return;
    case dmName: c.SetStr(qrv::GetDateText(qrv::IntDateToDate(date))); return;
    case dmShort: c.SetStr(qrv::IntDateToShortText(date)); return;
    case dmYearStart: c.SetObjResult(CheckedDate(y, 1, 1)); return;
    case dmYearEnd: c.SetObjResult(CheckedDate(y, 12, 31)); return;
    case dmMonthStart: c.SetObjResult(CheckedDate(y, m, 1)); return;
    case dmMonthEnd: c.SetObjResult(LastDayOf(y, m)); return;
    case dmQuarter: p->SetIntResult(quarter); return;
    // Quarter 2 starts in month 3 * 2 - 2 = 4 and ends in month 3 * 2 = 6.
    case dmQuarterStart: c.SetObjResult(CheckedDate(y, 3 * quarter - 2, 1)); return;
    case dmQuarterEnd: c.SetObjResult(LastDayOf(y, 3 * quarter)); return;
    case dmWeekDay: p->SetIntResult(WeekDayFromMonday(date) + 1); return;
    // Packed as TDateOfYear keeps it: 9 March is 0x0309.
    case dmDateOfYear: c.SetObjResult(m << 8 | d); return;
    case dmWithin: p->SetIntResult(WithinRangeOfYear(m, d, qrv::TRangeOfYear{c.ObjArg(0)}) ? 1 : 0); return;
    case dmPeriod: {
      const qrv::TCalcRangeConfig& layout = c.Lib.CalcRange();
      c.SetObjResult(qrv::CreateRange(layout, y, m, d, c.Int32(0), PeriodSource(c, layout)).Range);
      return;
    }
    // Sets the bits of January up to this month, so March gives binary 111. The year bits stay 0,
    // so asking the set for its year yields the working date's year, not this date's.
    case dmMonths: c.SetObjResult((1 << m) - 1); return;
    // August gives 7 % 3 + 1 = 2, the second month of its quarter.
    case dmMonthInQuarter: p->SetIntResult((m - 1) % 3 + 1); return;
    case dmWeek: c.SetObjResult(WeekOfYear(date)); return;
    case dmInWords: c.SetStr(DateInWords(y, m, d, c.Int(0) == 1)); return;
  }
}

// A member that is not handled here leaves the date as it was, and the same number is stored
// again.
void SetDateMember(const TObjCall& c, Integer member) {
  Integer date = c.Value;
  if (member == dmText) {
    date = qrv::TextToIntDate(c.AssignedText());
  } else if (member == dmYear || member == dmMonth || member == dmDay) {
    Integer y = 0, m = 0, d = 0;
    SplitDate(date, y, m, d);
    // Clamped before narrowing, since a plain cast could wrap a huge number into one that looks
    // like a valid year, month or day.
    const Integer assigned = static_cast<Integer>(std::clamp<Int64>(c.P->GetIntResult(), INT32_MIN, INT32_MAX));
    if (member == dmYear) y = assigned;
    if (member == dmMonth) m = assigned;
    if (member == dmDay) d = assigned;
    // A day that does not fit is pulled back, not carried over: 31 January with its month set to 2
    // becomes the last day of February. The old day is lost, so setting the month back to 1 does
    // not restore the 31st.
    date = ClampedDate(y, m, d);
  }
  c.Store(date);
}

// ---- "ДиапазонМесяцев"

void MonthRangeMember(const TObjCall& c, Integer member) {
  qrv::IProcessor* p = c.P;
  const Integer range = c.Value;
  // Worked out for every member, though only those with a month argument use it. For a number that
  // is no month the bit is 0, so the test answers 0 and adding or removing returns the set
  // unchanged.
  const Integer bit = MonthBit(c.Int32(0));
  // The year bits have to be cut off, or the search for the last month would find one of them.
  const Integer months = range & MonthMask;
  switch (member) {
    case rmHas:
    case rmIncludes: p->SetIntResult((range & bit) != 0 ? 1 : 0); return;
    // Adding and removing give a new set as the result and keep its year; the script's own value
    // changes only through SetMonthRangeMember.
    case rmAdd: c.SetObjResult(range | bit); return;
    case rmRemove: c.SetObjResult(range & ~bit); return;
    case rmName: c.SetStr(MonthSetText(range)); return;
    case rmYear: {
      const Integer year = MonthRangeYear(range);
      p->SetIntResult(year != 0 ? year : qrv::YearOfDate(qrv::IntDateToDate(c.WorkingDate())));
      return;
    }
    case rmFirst:
    case rmLast: {
      Integer month = 0;
      if (months != 0)
        month = member == rmFirst ? std::countr_zero(static_cast<plat::Cardinal>(months)) + 1
                                  : 32 - std::countl_zero(static_cast<plat::Cardinal>(months));
      // For March to May, binary 11100, two trailing zeros give month 3 and 32 - 27 leading zeros
      // give month 5. The year is passed on as stored, so a 0 is resolved only when the month
      // itself is asked. An empty set gives 0.
      c.SetObjResult(month == 0 ? 0 : MonthValue(month, MonthRangeYear(range)));
      return;
    }
  }
}

void SetMonthRangeMember(const TObjCall& c, Integer member) {
  Integer range = c.Value;
  if (member == rmIncludes) {
    const Integer bit = MonthBit(c.Int32(0));
    // Any non-zero number adds the month and 0 removes it.
    range = c.P->GetIntResult() != 0 ? range | bit : range & ~bit;
  } else if (member == rmYear) {
    const plat::Cardinal year = static_cast<plat::Cardinal>(c.P->GetIntResult()) & MonthRangeYearBits;
    // 0x7FFF keeps everything below the year, so the months survive. Assigning 0 clears the year,
    // and the working date's year applies again.
    range = static_cast<Integer>((static_cast<plat::Cardinal>(range) & 0x7FFF) | year << MonthRangeYearShift);
  }
  c.Store(range);
}

// ---- "Месяц"

namespace {

// A month without a stored year belongs to the year of the working date, so its dates can change
// from one session to another.
Integer YearOfMonthValue(const TObjCall& c) {
  const Integer stored = StoredYearOf(c.Value);
  return stored != 0 ? stored : qrv::YearOfDate(qrv::IntDateToDate(c.WorkingDate()));
}

// The week k (from 1) of the month clamped to its days; the Monday when
// monday is true, else the Sunday.
Integer WeekBound(Integer first, Integer last, Int64 week, bool monday) {
  // In a month starting on a Thursday, week 1 has its Monday three days earlier, so it is clamped
  // to the 1st, and its Sunday is the 4th; week 2 runs from the 5th to the 11th. A week below 1
  // gives the first day for both bounds, one past the end the last day.
  const Int64 start = first - WeekDayFromMonday(first) + 7 * (week - 1);
  return static_cast<Integer>(std::clamp<Int64>(monday ? start : start + 6, first, last));
}

// The month after or before, its year made explicit.
Integer NeighbourMonth(Integer month, Integer year, Integer step) {
  // The step is 1 or -1, so one correction is enough: December 2024 plus 1 gives month 13, which
  // becomes January 2025. The clamp makes month 0 count as January.
  Integer m = std::clamp(month, 1, 12) + step, y = year;
  if (m > 12) m = 1, ++y;
  if (m < 1) m = 12, --y;
  // Called only for the error it raises; the date is not used.
  if (y < 1 || y > MaxDateYear) CheckedDate(y, 1, 1);
  return MonthValue(m, y);
}

}  // namespace

void MonthMember(const TObjCall& c, Integer member) {
  qrv::IProcessor* p = c.P;
  const Integer month = MonthOf(c.Value);
  // Dates need a real month, so they use the clamped m, while the name and the quarter are given
  // the number as stored.
  const Integer m = std::clamp(month, 1, 12);
  // Kept as a function so that the session is asked for its working date only by members that need
  // a year.
  const auto year = [&c] { return YearOfMonthValue(c); };
  switch (member) {
    case mmName: c.SetStr(qrv::GetMonthName(month, c.Int(0) != 0)); return;
    case mmYear: p->SetIntResult(year()); return;
    // Only a value with neither month nor year gives no date; a month lacking just its year takes
    // the working one.
    case mmFirstDate: c.SetObjResult(c.Value == 0 ? 0 : CheckedDate(year(), m, 1)); return;
    case mmLastDate: c.SetObjResult(c.Value == 0 ? 0 : LastDayOf(year(), m)); return;
    case mmDays: p->SetIntResult(qrv::GetDaysPerMonth(year(), m)); return;
    case mmNumber: p->SetIntResult(m); return;
    case mmNext: c.SetObjResult(NeighbourMonth(month, year(), 1)); return;
    case mmPrior: c.SetObjResult(NeighbourMonth(month, year(), -1)); return;
    case mmQuarter: p->SetIntResult(QuarterOfMonth(month)); return;
    case mmYearStart: c.SetObjResult(CheckedDate(year(), 1, 1)); return;
    case mmYearEnd: c.SetObjResult(CheckedDate(year(), 12, 31)); return;
    case mmWeeks:
    case mmWeekStart:
    case mmWeekEnd: {
      const Integer first = CheckedDate(year(), m, 1), last = LastDayOf(year(), m);
      // Counts the Monday-to-Sunday weeks the month touches. A 30-day month starting on a Sunday
      // gives (29 + 6) / 7 + 1 = 6, a 28-day one starting on a Monday 27 / 7 + 1 = 4.
      if (member == mmWeeks) return p->SetIntResult((last - (first - WeekDayFromMonday(first))) / 7 + 1);
      c.SetObjResult(WeekBound(first, last, c.Int(0), member == mmWeekStart));
      return;
    }
  }
}

void SetMonthMember(const TObjCall& c, Integer member) {
  Integer value = c.Value;
  const Integer assigned = static_cast<Integer>(c.P->GetIntResult());
  if (member == mmYear) value = MonthValue(MonthOf(value), assigned);
  // The number is stored without a range check; readers clamp it, so 13 is read back as 12.
  if (member == mmNumber) value = MonthValue(assigned, StoredYearOf(value));
  c.Store(value);
}

// ---- "ДатаГода" and "ПериодГода"

void YearDateMember(const TObjCall& c, Integer objType, Integer member) {
  // The type is tested before the member because 2593 and 2594 belong to both types.
  if (objType == otDateOfYear) {
    const qrv::TDateOfYear date{static_cast<Word>(c.Value)};
    switch (member) {
      case ydDay: c.P->SetIntResult(date.Day()); return;
      case ydMonth: c.P->SetIntResult(date.Month()); return;
      case ydText: c.SetStr(date.Text()); return;
    }
    return;
  }
  const qrv::TRangeOfYear range{c.Value};
  switch (member) {
    case yrFirst: c.SetObjResult(range.FirstDate()); return;
    case yrLast: c.SetObjResult(range.LastDate()); return;
    case yrText: c.SetStr(range.Text()); return;
  }
}

void SetYearDateMember(const TObjCall& c, Integer objType, Integer member) {
  // Month and day have one byte each in the packed date.
  const auto assignedByte = [&c] { return static_cast<plat::Byte>(c.P->GetIntResult()); };
  if (objType == otDateOfYear) {
    qrv::TDateOfYear date{static_cast<Word>(c.Value)};
    if (member == ydDay) date.SetDay(assignedByte());
    if (member == ydMonth) date.SetMonth(assignedByte());
    if (member == ydText) date.SetText(c.AssignedText());
    return c.Store(date.Date);
  }
  qrv::TRangeOfYear range{c.Value};
  if (member == yrFirst) range.SetFirstDate(static_cast<Word>(c.AssignedObj()));
  if (member == yrLast) range.SetLastDate(static_cast<Word>(c.AssignedObj()));
  if (member == yrText) range.SetText(c.AssignedText());
  c.Store(range.Range);
}

// ---- "ДниМесяца"

namespace {


// One calendar period per run of consecutive days; nothing for a count.
std::vector<Integer> DayPeriods(const TObjCall& c) {
  std::vector<Integer> periods;
  const Integer days = c.Value;
  // No day is set in 0, and a negative value has bit 31 set, which stands for no day.
  if (days <= 0) return periods;
  const Integer year = c.Int32(0), month = c.Int32(1);
  for (Integer bit = 0; bit < 31;) {
    if ((days >> bit & 1) == 0) {
      ++bit;
      continue;
    }
    // Bits count from 0 and days from 1. With days 1, 2, 3 and 5 set, the first run starts at bit
    // 0 and stops at bit 3, which gives the 1st to the 3rd; the next gives the 5th alone.
    const Integer first = bit;
    while (bit < 31 && (days >> bit & 1) != 0) ++bit;
    qrv::TDateRange range;
    range.SetFirstDate(MakeIntDate(year, month, first + 1));
    // The bit now stands one past the run, which is exactly the number of its last day.
    range.SetLastDate(MakeIntDate(year, month, bit));
    periods.push_back(range.Range);
  }
  return periods;
}

}  // namespace

void MonthDaysMember(const TObjCall& c, Integer member) {
  qrv::IProcessor* p = c.P;
  const qrv::TDays days{c.Value};
  switch (member) {
    case mdDay: p->SetIntResult(days.Day(c.Int32(0)) ? 1 : 0); return;
    case mdCount: p->SetFltResult(days.DayCount()); return;
    case mdCountInRange: p->SetIntResult(days.DayCountInRange(c.Int32(0), c.Int32(1))); return;
    case mdName: c.SetStr(days.Text(true)); return;
    // Hands back the same set; the year and month arguments are not read.
    case mdEdit: c.SetObjResult(days.Days); return;
    case mdRange: c.SetObjResult(days.Range(c.Int32(0), c.Int32(1))); return;
    case mdPeriods: {
      // The list goes to the script, which frees it.
      const std::vector<Integer> periods = DayPeriods(c);
      // Created after the periods are worked out, so an error raised by their dates comes before
      // there is a list to free.
      auto* items = plat::Construct<qrv::TItems>();
      // Each item is the period's number itself in a pointer slot, not an object to be freed.
      for (const Integer period : periods) items->Add(qrv::AsPointer(period));
      p->RegisterObject(items);
      p->SetPtrResult(items);
      return;
    }
  }
}

void SetMonthDaysMember(const TObjCall& c, Integer member) {
  // Changes are made on a copy and stored whole; a member other than the day or the count stores
  // the value unchanged.
  qrv::TDays days{c.Value};
  if (member == mdDay) days.SetDay(c.Int32(0), c.P->GetIntResult() != 0);
  if (member == mdCount) days.SetDayCount(c.P->GetFltResult());
  c.Store(days.Days);
}

// ---- "КалендарныйПериод"

void DateRangeMember(const TObjCall& c, Integer member) {
  const qrv::TDateRange range{c.Value};
  switch (member) {
    case drFirst: c.SetObjResult(range.FirstDate()); return;
    case drLast: c.SetObjResult(range.LastDate()); return;
    case drName: c.SetStr(range.Text()); return;
  }
}

void SetDateRangeMember(const TObjCall& c, Integer member) {
  // One number holds both ends, so each is replaced through the range's own setter and the result
  // is stored as a whole.
  qrv::TDateRange range{c.Value};
  if (member == drFirst) range.SetFirstDate(c.AssignedObj());
  if (member == drLast) range.SetLastDate(c.AssignedObj());
  c.Store(range.Range);
}

}  // namespace abllib
