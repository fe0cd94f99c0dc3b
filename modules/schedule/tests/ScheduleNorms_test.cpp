// Work modes laid over the calendar: month norms worked out by hand for a
// synthetic May 2025, weekly and rotating cycles, dated overrides, walks
// across months and beyond the calendar, and the changes every session's
// mapper must see.
#include "ScheduleFixture.h"

namespace {

using namespace scheduletest;

// These tests work out by hand what a mode's mapper should answer for single days, whole months
// and free periods, and compare it with what the mapper gives. A test first lays down day rows and
// calendar days, then takes a mapper for a session and a mode and asks it by kind: days, minutes,
// output or day sets. For minutes the last argument picks parts of the day by bits: 1 for day, 2
// for evening, 4 for night, 7 for all three.
class ScheduleNormsTest : public TClerkScheduleFixture {
 protected:
  // The division drops a remainder. The norms checked here are whole hours, such as 20 days of 432
  // minutes, which make 8640 minutes or 144 hours.
  Integer MonthHours(Integer modeID, Integer year, Integer month) {
    return Mapper(Clerk.Get(), modeID)->GetRangeValue(Month(year, month), qrv::wmkMinutes, WorkedHours) / 60;
  }
  // Goes through the session's context to get the mapper's class, because SetShift, MonthFirstDate
  // and Reset are called on it directly.
  TComPtr<TWorkModeMapper> OwnMapper(TSession* session, Integer modeID) {
    return Module->GetContext(session)->GetWorkModeMapper(modeID, true);
  }
};

// The month has 20 worked days, so the standard mode has 160 hours and loses one for the short
// day. The shorter modes lose the same full hour: 144 becomes 143 and 96 becomes 95.
TEST_F(ScheduleNormsTest, May2025WithThePreHolidayHour) {
  UseOneHourBefore(true);
  Restart();
  AddHourModes();
  UseMay2025();
  TComPtr<qrv::IWorkModeMapper> standard = Mapper(Clerk.Get(), 0);
  EXPECT_EQ(20, standard->GetRangeValue(Month(2025, 5), qrv::wmkDays, Worked));
  EXPECT_EQ(159, MonthHours(0, 2025, 5));
  EXPECT_EQ(143, MonthHours(Mode36, 2025, 5)) << "7.2 hours a day";
  EXPECT_EQ(95, MonthHours(Mode24, 2025, 5));
  // A walk over the same dates takes no hour off.
  EXPECT_EQ(160 * 60, standard->GetPeriodValue(Day(2025, 5, 1), Day(2025, 5, 31), qrv::wmkMinutes, WorkedHours));
  EXPECT_EQ(20, standard->GetPeriodValue(Day(2025, 5, 1), Day(2025, 5, 31), qrv::wmkDays, Worked));
  // The days themselves.
  EXPECT_EQ(Thursday | Holiday | 0x20000000, standard->GetDayValue(Day(2025, 5, 1), qrv::wmkDays, 0));
  // 31 May 2025 is a Saturday by date. The calendar makes it a working Friday, so the mask carries
  // the Friday bit and the day counts as worked.
  EXPECT_EQ(Working | Friday | Worked, standard->GetDayValue(Day(2025, 5, 31), qrv::wmkDays, 0));
  EXPECT_EQ(480, standard->GetDayValue(Day(2025, 5, 31), qrv::wmkMinutes, 7));
  EXPECT_EQ(480, standard->GetDayValue(Day(2025, 5, 8), qrv::wmkMinutes, 7)) << "the hour goes off the month's sum";
}

// The same month with the setting off gives the full sums. Restart follows the setting and comes
// before the rows and the calendar are laid down.
TEST_F(ScheduleNormsTest, May2025WithoutThePreHolidayHour) {
  UseOneHourBefore(false);
  Restart();
  AddHourModes();
  UseMay2025();
  EXPECT_EQ(160, MonthHours(0, 2025, 5));
  EXPECT_EQ(144, MonthHours(Mode36, 2025, 5));
  EXPECT_EQ(96, MonthHours(Mode24, 2025, 5));
  // A short day with a variant row of its own takes the variant.
  AddRow(0, 9902, AllWeek | ShortDay, TR(8, 0, 16, 0), TR(12, 0, 13, 0));
  // The setting is still off, so the lost hour comes from the row: 8-00 to 16-00 less the break is
  // 7 hours, and 19 * 8 + 7 = 159.
  EXPECT_EQ(159, MonthHours(0, 2025, 5));
}

TEST_F(ScheduleNormsTest, WeeklyModesFollowTheWeekdayOfTheDay) {
  const Integer seven = AddMode(7, 1);
  // Monday alone gets ten hours, so an answer of 600 shows that the Monday row was chosen and not
  // another weekday's 480.
  AddRow(seven, 100, Monday | Working, TR(8, 0, 18, 0));
  for (Integer code = 200; code <= 500; code += 100) AddRow(seven, code, Working, TR(8, 0, 16, 0));
  AddRow(seven, 600, DayOff, 0);
  AddRow(seven, 700, DayOff, 0);
  // This mode has no rows for Saturday and Sunday. The loop below expects such days to have no
  // minutes and to be marked as not worked.
  const Integer five = AddMode(5, 1);
  for (Integer code = 100; code <= 500; code += 100) AddRow(five, code, Working, TR(8, 0, 16, 0));
  SetDay(Day(2025, 5, 10), 0x1010000);  // a Saturday counted as a Monday
  TComPtr<qrv::IWorkModeMapper> weekly = Mapper(Clerk.Get(), seven);
  EXPECT_EQ(600, weekly->GetDayValue(Day(2025, 5, 10), qrv::wmkMinutes, 7)) << "the Monday row 01.00";
  EXPECT_EQ(600, weekly->GetDayValue(Day(2025, 5, 12), qrv::wmkMinutes, 7));
  EXPECT_EQ(480, weekly->GetDayValue(Day(2025, 5, 13), qrv::wmkMinutes, 7));
  EXPECT_EQ(0, weekly->GetDayValue(Day(2025, 5, 11), qrv::wmkMinutes, 7));
  TComPtr<qrv::IWorkModeMapper> workdays = Mapper(Clerk.Get(), five);
  for (Integer date = Day(2025, 5, 1); date <= Day(2025, 5, 31); ++date) {
    const Integer mask = workdays->GetDayValue(date, qrv::wmkDays, 0);
    // The weekday is read from the mask and not from the date. 10 May therefore carries Monday
    // here, is no weekend, and must give 480 minutes.
    const bool weekend = (mask & (Saturday | Sunday)) != 0;
    EXPECT_EQ(weekend ? 0 : 480, workdays->GetDayValue(date, qrv::wmkMinutes, 7)) << qrv::IntDateToText(date);
    EXPECT_EQ(weekend ? 0x20000000 : Worked, mask & 0x30000000) << qrv::IntDateToText(date);
  }
  EXPECT_EQ(23, workdays->GetRangeValue(Month(2025, 5), qrv::wmkDays, Worked)) << "22 weekdays and 10 May";
}

// The cycle has three days of 720, 480 and 0 minutes. Since the three differ, the minutes of a
// date tell which row it fell on.
TEST_F(ScheduleNormsTest, ARotatingModeStandsOnItsShift) {
  const Integer rotating = AddMode(3, 0, "Сутки");
  AddRow(rotating, 100, AllWeek, TR(8, 0, 20, 0), 0, 10);  // A
  AddRow(rotating, 200, AllWeek, TR(8, 0, 16, 0), 0, 8);   // B
  AddRow(rotating, 300, AllWeek, 0);                       // C
  TComPtr<TWorkModeMapper> mapper = OwnMapper(Clerk.Get(), rotating);
  EXPECT_EQ(720, mapper->GetDayValue(Day(2025, 3, 1), qrv::wmkMinutes, 7)) << "no shift: each month starts at A";
  mapper->SetShift(Day(2025, 3, 1), 200);
  struct TCase {
    Integer Date;
    Integer Minutes;
  };
  // With B on 1 March the cycle runs on to C and A, and backwards to A on 28 February and C on the
  // 27th. 1 March 2024 is 365 days earlier; 365 leaves 2 when divided by 3, and two steps back
  // from B is C. The cycle must thus run through month and year borders in both directions.
  for (const TCase& c : {TCase{Day(2025, 3, 1), 480}, TCase{Day(2025, 3, 2), 0}, TCase{Day(2025, 3, 3), 720},
                         TCase{Day(2025, 2, 28), 720}, TCase{Day(2025, 2, 27), 0}, TCase{Day(2024, 3, 1), 0}})
    EXPECT_EQ(c.Minutes, mapper->GetDayValue(c.Date, qrv::wmkMinutes, 7)) << qrv::IntDateToText(c.Date);
  // The answers above have left a month loaded in the mapper. This makes the zero after the next
  // SetShift a real change.
  EXPECT_NE(0, mapper->MonthFirstDate());
  // A code without a row drops the loaded month but does not replace the shift, so 1 March is
  // worked out again and is still B.
  mapper->SetShift(Day(2025, 3, 2), 250);  // no base row has that code
  EXPECT_EQ(0, mapper->MonthFirstDate()) << "the month is forgotten";
  EXPECT_EQ(480, mapper->GetDayValue(Day(2025, 3, 1), qrv::wmkMinutes, 7)) << "the shift is kept";
  // The cycle, whatever the month.
  EXPECT_EQ(2, mapper->GetCycleValue(qrv::wmkDays, 0));
  // The sum is 720 + 480, all of it day hours because no evening or night range is set. Output
  // adds up in the same way, 10 + 8, while a day set has no meaning for a cycle and gives 0.
  EXPECT_EQ(1200, mapper->GetCycleValue(qrv::wmkMinutes, 1));
  EXPECT_EQ(0, mapper->GetCycleValue(qrv::wmkMinutes, 2));
  EXPECT_EQ(18, mapper->GetCycleValue(qrv::wmkOutput, 0));
  EXPECT_EQ(0, mapper->GetCycleValue(qrv::wmkDaySet, 0));
  // A reset starts over without the shift.
  mapper->Reset();
  EXPECT_EQ(720, mapper->GetDayValue(Day(2025, 3, 1), qrv::wmkMinutes, 7));
}

TEST_F(ScheduleNormsTest, AFixedNormOfADateCountsAsDayHoursOnly) {
  AddStandardMode();
  const Integer holiday = Day(2025, 5, 12);
  SetDay(holiday, Holiday);
  // The override has neither a work range nor a break, just a norm of 450 minutes. With no range
  // to split, the whole norm goes to the day part, and the holiday still counts as worked.
  Module->SetExtDate(0, holiday, 0, 0, 450);
  TComPtr<qrv::IWorkModeMapper> standard = Mapper(Clerk.Get(), 0);
  EXPECT_EQ(450, standard->GetDayValue(holiday, qrv::wmkMinutes, 1));
  EXPECT_EQ(0, standard->GetDayValue(holiday, qrv::wmkMinutes, 2));
  EXPECT_EQ(0, standard->GetDayValue(holiday, qrv::wmkMinutes, 4));
  EXPECT_EQ(Worked, standard->GetDayValue(holiday, qrv::wmkDays, 0) & 0x30000000) << "empty ranges, worked all the same";
  // A fixed norm with half a minute: sums count whole minutes.
  Module->SetExtDate(0, holiday, 0, 0, qrv::DoubleToCompactFloat(450.5, 16, 32));
  // 450.5 comes out as 451, so the half minute is rounded up and not cut off. The mapper taken
  // before the second SetExtDate gives the new value.
  EXPECT_EQ(451, standard->GetPeriodValue(holiday, holiday, qrv::wmkMinutes, WorkedHours));
}

TEST_F(ScheduleNormsTest, DaySetsCountsAndMasks) {
  AddStandardMode();
  TComPtr<qrv::IWorkModeMapper> standard = Mapper(Clerk.Get(), 0);
  // A day set that crosses a month border cannot be given as bits of one month, so it comes back
  // as the count of days times -100. The four dates give -400; Thursday and Friday are the worked
  // ones and give -200.
  EXPECT_EQ(-400, standard->GetPeriodValue(Day(2025, 1, 30), Day(2025, 2, 2), qrv::wmkDaySet, AllWeek));
  EXPECT_EQ(-200, standard->GetPeriodValue(Day(2025, 1, 30), Day(2025, 2, 2), qrv::wmkDaySet, Worked));
  // Within one month the set has bit day - 1 for each matching day: the 5th, 6th and 7th are bits
  // 4, 5 and 6, or 0x70.
  EXPECT_EQ(0x70, standard->GetPeriodValue(Day(2025, 5, 5), Day(2025, 5, 7), qrv::wmkDaySet, Worked));
  EXPECT_EQ(0, standard->GetPeriodValue(Day(2025, 1, 30), Day(2025, 2, 2), qrv::wmkDays, 0)) << "mask 0";
  EXPECT_EQ(0, standard->GetRangeValue(Month(2025, 5), qrv::wmkDays, 0));
  EXPECT_EQ(0, standard->GetPeriodValue(Day(2025, 2, 2), Day(2025, 1, 30), qrv::wmkDays, -1)) << "reversed dates";
  EXPECT_EQ(0, standard->GetRangeValue(Month(2025, 5), 3, -1)) << "an unknown kind";
  // A period without a month is its whole year.
  const Integer year = qrv::CreateRange(Module->CalcRangeCfg(), 2025, 0, 0, 0, 0).Range;
  EXPECT_EQ(standard->GetPeriodValue(Day(2025, 1, 1), Day(2025, 12, 31), qrv::wmkDays, Worked),
            standard->GetRangeValue(year, qrv::wmkDays, Worked));
  // No holidays are set in this test, so the count is simply the weekdays of 2025.
  EXPECT_EQ(261, standard->GetRangeValue(year, qrv::wmkDays, Worked));
  // A year's norm passes the 16 integer bits of a compact number.
  EXPECT_EQ(261 * 480, standard->GetRangeValue(year, qrv::wmkMinutes, WorkedHours));
}

TEST_F(ScheduleNormsTest, HoursOfARangeFallIntoDayEveningAndNight) {
  // Without evening and night ranges the day range covers all 24 hours, and the nine hours less
  // the break fall into the first part.
  EXPECT_EQ("480/0/0", Parts(Modes->GetRangeHours(TR(8, 0, 17, 0), TR(12, 0, 13, 0))));
  EXPECT_EQ(TR(0, 0, 24, 0), Module->DayTimeRange());
  AddRow(0, 100, AllWeek, TR(16, 0, 24, 0));
  TComPtr<qrv::IWorkModeMapper> standard = Mapper(Clerk.Get(), 0);
  EXPECT_EQ(480, standard->GetDayValue(Day(2025, 5, 5), qrv::wmkMinutes, 1));
  Module->SetEveningTimeRange(TR(18, 0, 22, 0));
  Module->SetNightTimeRange(TR(22, 0, 6, 0));
  EXPECT_EQ(TR(6, 0, 18, 0), Module->DayTimeRange());
  // 16-00 to 18-00 is day, 18-00 to 22-00 evening and 22-00 to 24-00 night.
  EXPECT_EQ("120/240/120", Parts(Modes->GetRangeHours(TR(16, 0, 24, 0), 0)));
  EXPECT_EQ("480/0/0", Parts(Modes->GetRangeHours(TR(8, 0, 17, 0), TR(12, 0, 13, 0))));
  // The range passes midnight: 19-00 to 22-00 is evening, 22-00 to 6-00 is night less the break
  // hour after midnight, and 6-00 to 7-00 is day.
  EXPECT_EQ("60/180/420", Parts(Modes->GetRangeHours(TR(19, 0, 7, 0), TR(0, 0, 1, 0))));
  // The mappers take the new ranges at their next answer.
  EXPECT_EQ(240, standard->GetDayValue(Day(2025, 5, 5), qrv::wmkMinutes, 2));
  EXPECT_EQ(480, standard->GetDayValue(Day(2025, 5, 5), qrv::wmkMinutes, 7));
  // The ranges are settings of the configuration.
  Restart();
  EXPECT_EQ(TR(18, 0, 22, 0), Module->EveningTimeRange());
  EXPECT_EQ("120/240/120", Parts(Modes->GetRangeHours(TR(16, 0, 24, 0), 0)));
}

TEST_F(ScheduleNormsTest, ChangesShowInTheNextNormOfEverySession) {
  AddStandardMode();
  UseMay2025();
  TComPtr<TSession> other = NewSession("other");
  TComPtr<qrv::IWorkModeMapper> mine = Mapper(Clerk.Get(), 0), theirs = Mapper(other.Get(), 0);
  // Both mappers answer once before the change, so a norm remembered from here would show up as a
  // stale answer below.
  EXPECT_EQ(160 * 60, mine->GetRangeValue(Month(2025, 5), qrv::wmkMinutes, WorkedHours));
  EXPECT_EQ(160 * 60, theirs->GetRangeValue(Month(2025, 5), qrv::wmkMinutes, WorkedHours));
  // A script assigns the mask of 9 May through the table.
  qrv::TDataManager* feasts = Module->ssCurFeast();
  {
    // The hold lasts for the block alone and has ended before the mappers are asked again.
    qrv::TDataWriteHold hold(feasts);
    void* rec = nullptr;
    ASSERT_TRUE(feasts->FindInt32OrderBuffer(Day(2025, 5, 9), rec));
    feasts->FieldByName("DayMask")->SetAsInteger(rec, Working);
    ASSERT_TRUE(feasts->ModifyRecord(rec));
  }
  // 9 May turns from a day off into a worked day and adds 8 hours to the 160.
  EXPECT_EQ(168 * 60, mine->GetRangeValue(Month(2025, 5), qrv::wmkMinutes, WorkedHours));
  EXPECT_EQ(168 * 60, theirs->GetRangeValue(Month(2025, 5), qrv::wmkMinutes, WorkedHours));
  // A day row changed in one session changes the others' norms as well.
  qrv::TDataManager* rows = Module->ssWorkModeMap();
  {
    qrv::TDataWriteHold hold(rows);
    // The keys follow the table's order, mode and then code; 100 is the Monday row of the standard
    // mode.
    const Integer keys[] = {0, 100};
    void* rec = nullptr;
    ASSERT_TRUE(rows->FindInt32OrderBuffer(keys, rec));
    rows->FieldByName("WorkRange")->SetAsInteger(rec, TR(8, 0, 18, 0));
    ASSERT_TRUE(rows->ModifyRecord(rec));
  }
  // The Monday row now runs to 18-00 and has 9 hours after its break, one more than before, on
  // each of the four Mondays.
  EXPECT_EQ(168 * 60 + 4 * 60, theirs->GetRangeValue(Month(2025, 5), qrv::wmkMinutes, WorkedHours))
      << "four Mondays in May 2025";
  // The cycle is one Monday of 540 minutes and four days of 480, so taking the four away leaves
  // the Monday.
  EXPECT_EQ(540, mine->GetCycleValue(qrv::wmkMinutes, 7) - 4 * 480);
}

TEST_F(ScheduleNormsTest, AMapperOutlivesItsSessionsClearing) {
  AddStandardMode();
  TComPtr<qrv::IWorkModeMapper> kept = Mapper(Clerk.Get(), 0);
  EXPECT_EQ(22, kept->GetRangeValue(Month(2025, 5), qrv::wmkDays, Worked));
  // The context and the module drop what they keep, but the reference in kept holds the mapper
  // alive, and it must be able to build its months again.
  Module->GetContext(Clerk.Get())->ClearMappers();
  Module->ClearYearMaps();
  EXPECT_EQ(22, kept->GetRangeValue(Month(2025, 5), qrv::wmkDays, Worked));
  EXPECT_EQ(480, kept->GetDayValue(Day(2025, 5, 5), qrv::wmkMinutes, 7));
  TComPtr<qrv::IWorkModeMapper> fresh = Mapper(Clerk.Get(), 0);
  // Comparing addresses is sound here because kept is still held, so a new mapper cannot take over
  // its address.
  EXPECT_NE(kept.Get(), fresh.Get());
  EXPECT_EQ(fresh.Get(), Mapper(Clerk.Get(), 0).Get()) << "one mapper a mode and session";
}

TEST_F(ScheduleNormsTest, DatesNoCalendarHoldsAnswerNothing) {
  AddStandardMode();
  TComPtr<qrv::IWorkModeMapper> standard = Mapper(Clerk.Get(), 0);
  const Integer outside[] = {-694000, Day(1, 1, 1), Day(1949, 6, 1), Day(2206, 1, 1), 36500000, 0};
  for (Integer date : outside) {
    // A mask of -1 has every bit set and would match any day, so a zero must come from the date
    // and not from the mask.
    EXPECT_EQ(0, standard->GetDayValue(date, qrv::wmkDays, -1)) << date;
    EXPECT_EQ(0, standard->GetPeriodValue(date, date + 40, qrv::wmkDays, -1)) << date;
  }
  EXPECT_EQ(0, standard->GetRangeValue(0, qrv::wmkDays, -1));
  EXPECT_EQ(0, standard->GetRangeValue(-1, qrv::wmkDays, -1));
  EXPECT_EQ(0, standard->GetPeriodValue(Day(1949, 12, 30), Day(1949, 12, 31), qrv::wmkDays, -1));
  EXPECT_EQ(0, standard->GetPeriodValue(-2147483647, 2147483647, qrv::wmkDays, 0));
  // A walk over every date counts the years the calendar holds.
  const Integer all = standard->GetPeriodValue(-2147483647, 2147483647, qrv::wmkDays, Worked);
  EXPECT_EQ(standard->GetPeriodValue(Module->CalendarFirstDate(), Module->CalendarLastDate(), qrv::wmkDays, Worked),
            all);
  // A rough floor that shows the walk covered the whole calendar: 256 years with at least 250
  // worked days in each.
  EXPECT_GT(all, 256 * 250);
  EXPECT_EQ(0, Mapper(Clerk.Get(), 12345)->GetPeriodValue(-2147483647, 2147483647, qrv::wmkDays, -1))
      << "a mode without rows";
}

}  // namespace
