// IWorkModes as the timesheets bind it, and the module's operations on the
// dated overrides of a mode.
#include "ScheduleFixture.h"

#include <future>

namespace {

using namespace scheduletest;

// These tests call the service by mode and session and check what the dated overrides leave in the
// database as well as what the mappers answer afterwards.
class ScheduleServiceTest : public TClerkScheduleFixture {
 protected:
  // Counts the rows of all modes in the database itself, so an override held in memory alone would
  // not pass.
  Integer ExtRows() { return std::stoi(DataScalar("select count(*) from WorkModeExtDates")); }
};

TEST_F(ScheduleServiceTest, OptionsOfTheStandardModeNeedNoTable) {
  const Integer weekly = AddMode(10, 1);
  const Integer rotating = AddMode(11, 0);
  // The option is the second argument of AddMode. Its name is matched without regard to case, and
  // an unknown mode gives 0.
  EXPECT_EQ(1, Modes->GetWorkModeValue(weekly, "Опции"));
  EXPECT_EQ(0, Modes->GetWorkModeValue(rotating, "опции"));
  EXPECT_EQ(0, Modes->GetWorkModeValue(999, "Опции")) << "no such mode";
  // While another thread writes the modes table, mode 0 still answers.
  std::promise<void> locked, release;
  // The writer keeps the table held until release is set. The test waits for locked first, so the
  // question is sure to be asked while the hold is in place.
  std::thread writer([&] {
    qrv::TDataWriteHold hold(Module->ssWorkModes());
    locked.set_value();
    release.get_future().wait();
  });
  locked.get_future().wait();
  std::future<Integer> options = std::async(std::launch::async, [this] { return Modes->GetWorkModeValue(0, "Опции"); });
  // The time limit turns a blocked answer into a failed check instead of a test that hangs.
  const bool answered = options.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  // Release and join come before the assertion, which leaves the function when it fails. A thread
  // still joinable would then end the process, and the future of std::async would wait in its
  // destructor for an answer that cannot come.
  release.set_value();
  writer.join();
  ASSERT_TRUE(answered);
  EXPECT_EQ(3, options.get());
}

TEST_F(ScheduleServiceTest, MappersBelongToTheSessionAndItsMode) {
  TComPtr<qrv::IWorkModeMapper> none;
  // Without a session the call reports failure and leaves the output pointer empty.
  EXPECT_EQ(plat::WordFalse, Modes->GetWorkModeMapper(nullptr, 0, none));
  EXPECT_FALSE(none);
  TComPtr<TSession> other = NewSession("other");
  TComPtr<qrv::IWorkModeMapper> a = Mapper(Clerk.Get(), 0), b = Mapper(Clerk.Get(), 0), c = Mapper(other.Get(), 0),
                                d = Mapper(Clerk.Get(), 4);
  EXPECT_EQ(a.Get(), b.Get());
  EXPECT_NE(a.Get(), c.Get());
  EXPECT_NE(a.Get(), d.Get());
  // The context's standard mapper is the very object handed out for mode 0, so both ways share one
  // state.
  EXPECT_EQ(Module->GetContext(Clerk.Get())->GetStdMapper().Get(), static_cast<TWorkModeMapper*>(a.Get()));
  EXPECT_EQ(3, static_cast<TWorkModeMapper*>(a.Get())->Options());
}

TEST_F(ScheduleServiceTest, TheNameOfADayRow) {
  const Integer row = AddRow(0, 100, Monday | Working, TR(8, 0, 17, 0));
  {
    qrv::TDataWriteHold hold(Module->ssWorkModeMap());
    void* rec = nullptr;
    ASSERT_TRUE(Module->ssWorkModeMap()->FindInt32KeyBuffer(row, rec));
    Module->ssWorkModeMap()->FieldByName("Name")->SetAsString(rec, "Понедельник");
    ASSERT_TRUE(Module->ssWorkModeMap()->ModifyRecord(rec));
  }
  AnsiString name = "?";
  Modes->GetModeMapName(name, row);
  EXPECT_EQ("Понедельник", name);
  // The name still holds the previous answer here, so an unknown row must clear it and not just
  // leave it alone.
  Modes->GetModeMapName(name, row + 100);
  EXPECT_EQ("", name);
}

TEST_F(ScheduleServiceTest, OverridesOfADate) {
  AddStandardMode();
  schedule::TScheduleContext* context = Module->GetContext(Clerk.Get());
  const Integer monday = Day(2025, 5, 5), saturday = Day(2025, 5, 3);
  Integer work = -1, pause = -1;
  ASSERT_TRUE(Module->GetDayRange(context, 0, monday, work, pause));
  EXPECT_EQ(TR(8, 0, 17, 0), work) << "from the base row";
  EXPECT_EQ(TR(12, 0, 13, 0), pause);
  ASSERT_TRUE(Module->GetDayRange(context, 0, saturday, work, pause));
  EXPECT_EQ(0, work) << "the common variant of days off";
  EXPECT_FALSE(Module->GetDayRange(context, 0, Day(1949, 5, 5), work, pause));
  EXPECT_FALSE(Module->GetDayRange(nullptr, 0, monday, work, pause));

  // An override replaces the ranges and keeps its output norm.
  Module->SetExtDate(0, monday, TR(9, 0, 15, 0), 0, 0);
  EXPECT_EQ(1, ExtRows());
  ASSERT_TRUE(Module->GetDayRange(context, 0, monday, work, pause));
  EXPECT_EQ(TR(9, 0, 15, 0), work);
  EXPECT_EQ(0, pause);
  // 9-00 to 15-00 without a break is 360 minutes; the break of the base row no longer applies.
  EXPECT_EQ(360, Mapper(Clerk.Get(), 0)->GetDayValue(monday, qrv::wmkMinutes, 7));

  // A norm on a date with an override keeps its ranges; on one without, it
  // takes the ranges the mode gives the date.
  Module->SetDayNorm(context, 0, monday, 300);
  const Integer tuesday = Day(2025, 5, 6);
  Module->SetDayNorm(context, 0, tuesday, 420);
  // Monday's row is changed in place and Tuesday's is added, which makes two rows.
  EXPECT_EQ(2, ExtRows());
  EXPECT_EQ(std::to_string(TR(9, 0, 15, 0)) + "|300",
            DataScalar("select WorkRange || '|' || HourNorm from WorkModeExtDates where UsedDate = " +
                       std::to_string(monday)));
  EXPECT_EQ(std::to_string(TR(8, 0, 17, 0)) + "|" + std::to_string(TR(12, 0, 13, 0)) + "|420",
            DataScalar("select WorkRange || '|' || BreakRange || '|' || HourNorm from WorkModeExtDates where UsedDate = " +
                       std::to_string(tuesday)));
  // Part 1 gives the whole 420, since a fixed norm counts as day hours even when the row also has
  // ranges.
  EXPECT_EQ(420, Mapper(Clerk.Get(), 0)->GetDayValue(tuesday, qrv::wmkMinutes, 1));

  // Norm 0 removes the override, and changes nothing where there is none.
  Module->SetDayNorm(context, 0, Day(2025, 5, 7), 0);
  EXPECT_EQ(2, ExtRows());
  Module->SetDayNorm(context, 0, tuesday, 0);
  EXPECT_EQ(1, ExtRows());
  // With the override gone, Tuesday falls back to the base row: nine hours less the break.
  EXPECT_EQ(480, Mapper(Clerk.Get(), 0)->GetDayValue(tuesday, qrv::wmkMinutes, 7));
  // Overrides of one mode leave the others alone.
  const Integer other = AddMode(2, 1);
  AddWeeklyRows(other, TR(8, 0, 16, 0), 0, true);
  // Monday still has an override of 300 minutes in mode 0, so 480 shows that the lookup goes by
  // mode as well as by date.
  EXPECT_EQ(480, Mapper(Clerk.Get(), other)->GetDayValue(monday, qrv::wmkMinutes, 7));
}

}  // namespace
