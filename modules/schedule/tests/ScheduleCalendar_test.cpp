// The holiday calendar: year blocks from the default week and the dated
// entries, the seeding of a year from the template, dated entries and
// template rows as the client stores them, and the cache of blocks.
#include "ScheduleFixture.h"

namespace {

using namespace scheduletest;
using schedule::TYearMap;

// Runs the calendar against a started module. Dated entries live in CurFeast and are read with
// DataScalar, the yearly template lives in Feast and is read with ConfScalar, so a test can check
// the two stores apart.
class ScheduleCalendarTest : public TScheduleFixture {
 protected:
  void SetUp() override {
    TScheduleFixture::SetUp();
    Start();
    // A fatal failure in SetUp makes Google Test skip the test body, so no test runs with a null
    // Module.
    ASSERT_TRUE(Module);
    Admin = NewSession("admin");
    Admin->Admin = true;
  }
  // Counts dated entries from 1 January to 31 December, both ends included. Seeded rows and rows
  // stored by hand count alike.
  Integer CurFeastRows(Integer year) {
    return std::stoi(DataScalar("select count(*) from CurFeast where UsedDate between " +
                                std::to_string(Day(year, 1, 1)) + " and " + std::to_string(Day(year, 12, 31))));
  }
  // Goes through the administrator's session because the template changes only for a session with
  // the right to do so. The year in the date does not matter: a row made from 1 January 2024 also
  // answers for 1 January 2031.
  void AddTemplate(Integer date, Integer mask, const AnsiString& name) {
    Module->UpdateAnnualFeast(Admin.Get(), date, mask, name, true);
  }
  TComPtr<TSession> Admin;
};

TEST(ScheduleYearMap, TheDefaultWeekAndTheMonthTables) {
  TYearMap leap{}, plain{};
  schedule::BuildYearMap(leap, 2024, {});
  schedule::BuildYearMap(plain, 2025, {});
  // The block is one array: day masks from index 0, then slots for the first date and the month
  // tables. Index 0 is 1 January, so 4 January is index 3 and 31 December 2025 is index 364.
  EXPECT_EQ(Day(2025, 1, 1), plain[schedule::ycFirstDate]);
  EXPECT_EQ(Wednesday | Working, plain[0]) << "1 January 2025";
  EXPECT_EQ(Saturday | DayOff, plain[3]);
  EXPECT_EQ(Wednesday | Working, plain[364]) << "31 December 2025";
  EXPECT_EQ(0, plain[365]) << "a day 366 only in leap years";
  EXPECT_EQ(Tuesday | Working, leap[365]) << "31 December 2024";
  const Integer firstDays2025[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  // The month slots are addressed by the month number from 1, but hold day offsets from 0. March
  // 2025 starts at 31 + 28 = 59, and in the leap year 2024 at 60.
  for (Integer month = 1; month <= 12; ++month)
    EXPECT_EQ(firstDays2025[month - 1], plain[schedule::ycMonthFirst + month]) << month;
  EXPECT_EQ(28, plain[schedule::ycMonthDays + 2]);
  EXPECT_EQ(29, leap[schedule::ycMonthDays + 2]);
  EXPECT_EQ(60, leap[schedule::ycMonthFirst + 3]);
}

TEST(ScheduleYearMap, EntriesChangeTheKindOrBringTheirWeekday) {
  // An entry without weekday bits replaces the kind of day and keeps the real weekday; one with
  // weekday bits replaces the whole mask. So 8 January becomes Wednesday | Holiday, while Saturday
  // the 11th becomes Working | Monday, which is 0x1010000.
  const schedule::TDatedEntry entries[] = {
      {Day(2025, 1, 8), Holiday},               // a Wednesday keeps its weekday
      {Day(2025, 1, 11), Working | Monday},     // a Saturday counted as a Monday
      {Day(2025, 1, 13), DayOff},               // a Monday off
      {Day(2024, 12, 31), Holiday},             // outside the year: skipped
      {Day(2026, 1, 1), Holiday},               // outside the year: skipped
      {Day(2025, 1, 14), ShortDay | Tuesday},   // weekday bits bring the whole mask
  };
  TYearMap map{}, plain{};
  schedule::BuildYearMap(map, 2025, entries);
  schedule::BuildYearMap(plain, 2025, {});
  EXPECT_EQ(Wednesday | Holiday, map[7]);
  EXPECT_EQ(0x1010000, map[10]);
  EXPECT_EQ(Monday | DayOff, map[12]);
  EXPECT_EQ(ShortDay | Tuesday, map[13]);
  EXPECT_EQ(plain[0], map[0]);
  EXPECT_EQ(plain[364], map[364]);
  EXPECT_EQ(Wednesday | Holiday, schedule::YearMapDayMask(map, Day(2025, 1, 8)));
  // A date outside the block's year reads as 0 and does not index past the days.
  EXPECT_EQ(0, schedule::YearMapDayMask(map, Day(2026, 1, 1)));
}

TEST_F(ScheduleCalendarTest, DatedEntriesShowInTheCalendarAndItsDayTypes) {
  SetDay(Day(2025, 1, 1), Holiday, "Новый год");
  SetDay(Day(2025, 1, 2), DayOff);
  SetDay(Day(2025, 1, 4), 0x1010000);
  SetDay(Day(2025, 1, 7), ShortDay);
  EXPECT_EQ(Wednesday | Holiday, Module->GetCalendarDayMask(Day(2025, 1, 1)));
  EXPECT_EQ(0x1010000, Module->GetCalendarDayMask(Day(2025, 1, 4))) << "a Saturday counting as a Monday";
  EXPECT_EQ(0, Module->GetCalendarDayMask(0));
  struct TCase {
    Integer Date;
    Integer Type;
  };
  // Types 8 to 12 tell special days apart. Sunday the 5th is a rest day of the default week and
  // gives 10, while Thursday the 2nd is off by its entry and gives 11. An ordinary Monday gives 0.
  const TCase cases[] = {{Day(2025, 1, 6), 0},  {Day(2025, 1, 1), 8},  {Day(2025, 1, 7), 9},
                         {Day(2025, 1, 5), 10}, {Day(2025, 1, 2), 11}, {Day(2025, 1, 4), 12}};
  for (const TCase& c : cases) EXPECT_EQ(c.Type, Module->GetDayType(c.Date)) << qrv::IntDateToText(c.Date);

  // The starting values differ from the expected results, so the checks prove that all three
  // outputs are written.
  Integer mask = -1;
  AnsiString name = "?";
  bool annual = true;
  Module->GetDayParams(Day(2025, 1, 1), mask, name, annual);
  EXPECT_EQ(Holiday, mask) << "the entry's own mask";
  EXPECT_EQ("Новый год", name);
  EXPECT_FALSE(annual);
  Module->GetDayParams(Day(2025, 1, 3), mask, name, annual);
  EXPECT_EQ(Friday | Working, mask) << "without an entry: the calendar's";
  EXPECT_EQ("", name);
  EXPECT_FALSE(annual);

  // Mask 0 removes the date's entry and inserts nothing.
  SetDay(Day(2025, 1, 1), Holiday | Wednesday, "дважды");
  SetDay(Day(2025, 1, 1), 0, "ничего");
  EXPECT_EQ("0", DataScalar("select count(*) from CurFeast where UsedDate = " + std::to_string(Day(2025, 1, 1))));
  EXPECT_EQ(Wednesday | Working, Module->GetCalendarDayMask(Day(2025, 1, 1)));
}

TEST_F(ScheduleCalendarTest, AYearIsSeededFromTheTemplateOnce) {
  AddTemplate(Day(2024, 2, 29), Holiday, "Високосный");
  AddTemplate(Day(2024, 1, 1), Holiday, "Новый год");
  EXPECT_EQ("2", ConfScalar("select count(*) from Feast"));
  EXPECT_TRUE(Module->IsAnnualFeast(Day(2031, 1, 1)));

  // Asking for a day of 2025 builds its year block and copies the template into CurFeast on the
  // way, which gives the two rows counted below.
  EXPECT_EQ(Friday | Holiday, Module->GetCalendarDayMask(Day(2025, 2, 28))) << "29 February falls on the 28th";
  EXPECT_EQ(Thursday | Holiday, Module->GetCalendarDayMask(Day(2024, 2, 29)));
  EXPECT_EQ(2, CurFeastRows(2025));
  Integer mask = 0;
  AnsiString name;
  bool annual = false;
  Module->GetDayParams(Day(2025, 1, 1), mask, name, annual);
  EXPECT_EQ("Новый год", name) << "the name in the data database's store";
  EXPECT_TRUE(annual);
  Module->GetDayParams(Day(2025, 2, 28), mask, name, annual);
  EXPECT_EQ("Високосный", name);
  EXPECT_FALSE(annual) << "the template has 29 February, not the 28th";

  // Built again, the year keeps its rows: they are no longer the template's.
  Module->ClearYearMaps();
  AddTemplate(Day(2024, 3, 8), Holiday, "Восьмое марта");
  // 2025 already has rows, so the new template row is not copied into it and 8 March stays a plain
  // Saturday. 2030 has none yet and takes all three.
  EXPECT_EQ(Saturday | DayOff, Module->GetCalendarDayMask(Day(2025, 3, 8)));
  EXPECT_EQ(2, CurFeastRows(2025));
  EXPECT_EQ(Friday | Holiday, Module->GetCalendarDayMask(Day(2030, 3, 8)));
  EXPECT_EQ(3, CurFeastRows(2030));

  // Before the layout's first year there is no calendar at all.
  EXPECT_FALSE(Module->GetYearMap(1949));
  EXPECT_EQ(0, Module->GetCalendarDayMask(Day(1949, 1, 1)));
  EXPECT_EQ(0, CurFeastRows(1949));
  // The years accepted run from 1950 to 2205, both included; outside them the block is null.
  EXPECT_FALSE(Module->GetYearMap(2206));
  EXPECT_TRUE(Module->GetYearMap(2205));
}

TEST_F(ScheduleCalendarTest, AChangeInAYearNeverSeenKeepsTheTemplatesHolidays) {
  AddTemplate(Day(2024, 1, 1), Holiday, "Новый год");
  // The year must be seeded before this entry is stored. Were the entry inserted first, 2026 would
  // look seeded already and 1 January would lose its holiday.
  SetDay(Day(2026, 5, 5), Holiday);
  EXPECT_EQ(Thursday | Holiday, Module->GetCalendarDayMask(Day(2026, 1, 1)));
  EXPECT_EQ(Tuesday | Holiday, Module->GetCalendarDayMask(Day(2026, 5, 5)));
  EXPECT_EQ(2, CurFeastRows(2026));
}

TEST_F(ScheduleCalendarTest, OnlyTheConfigurationRightChangesTheTemplate) {
  TComPtr<TSession> plain = NewSession("clerk");
  TComPtr<TSession> editor = NewSession("editor");
  editor->ConfigRight = true;
  const Integer date = Day(2025, 6, 12);
  // The module call itself guards the template alone: the clerk's dated entry is stored, the
  // annual row is not. Refusing the clerk altogether is left to the web command.
  Module->StoreDayParams(plain.Get(), date, Holiday, "День России", true, true);
  EXPECT_EQ("0", ConfScalar("select count(*) from Feast"));
  EXPECT_EQ(Thursday | Holiday, Module->GetCalendarDayMask(date)) << "the dated entry is stored all the same";
  Module->StoreDayParams(editor.Get(), date, Holiday, "День России", true, true);
  EXPECT_EQ("1", ConfScalar("select count(*) from Feast"));
  EXPECT_TRUE(Module->IsAnnualFeast(Day(2031, 6, 12)));
  // Not annual any more: the template row goes.
  Module->StoreDayParams(editor.Get(), date, Holiday, "День России", false, true);
  EXPECT_EQ("0", ConfScalar("select count(*) from Feast"));
  EXPECT_EQ(Thursday | Holiday, Module->GetCalendarDayMask(date));
}

TEST_F(ScheduleCalendarTest, AHeldBlockOutlivesTheCache) {
  SetDay(Day(2025, 3, 3), Holiday);
  schedule::TYearMapPtr held = Module->GetYearMap(2025);
  ASSERT_TRUE(held);
  EXPECT_EQ(held.get(), Module->GetYearMap(2025).get()) << "one block while nothing changes";
  Module->ClearYearMaps();
  SetDay(Day(2025, 3, 4), Holiday);
  EXPECT_EQ(Monday | Holiday, schedule::YearMapDayMask(*held, Day(2025, 3, 3)));
  EXPECT_EQ(Tuesday | Working, schedule::YearMapDayMask(*held, Day(2025, 3, 4))) << "a block never changes";
  schedule::TYearMapPtr fresh = Module->GetYearMap(2025);
  // Comparing addresses is sound because held still keeps the old block alive, so a new block
  // cannot take its place in memory.
  EXPECT_NE(held.get(), fresh.get());
  EXPECT_EQ(Tuesday | Holiday, schedule::YearMapDayMask(*fresh, Day(2025, 3, 4)));
}

TEST_F(ScheduleCalendarTest, TheCacheKeepsALimitedNumberOfYears) {
  schedule::TYearMapPtr first = Module->GetYearMap(1950);
  // With 1950 already loaded, the loop adds MaxCachedYears more years, one over the limit, so one
  // block has to go.
  for (Integer year = 1951; year < 1951 + static_cast<Integer>(schedule::MaxCachedYears); ++year)
    Module->GetYearMap(year);
  const schedule::TYearMapPtr last = Module->GetYearMap(1950 + static_cast<Integer>(schedule::MaxCachedYears));
  EXPECT_NE(first.get(), Module->GetYearMap(1950).get()) << "the oldest block was let go";
  EXPECT_EQ(last.get(), Module->GetYearMap(1950 + static_cast<Integer>(schedule::MaxCachedYears)).get());
  EXPECT_EQ(Sunday | DayOff, schedule::YearMapDayMask(*first, Day(1950, 1, 1)));
}

}  // namespace
