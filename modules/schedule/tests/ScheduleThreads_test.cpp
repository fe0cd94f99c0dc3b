// Sessions on many threads: a year nobody has seen asked for at once, norms
// read while another session changes the calendar, and whole modes copied in
// and deleted while sessions read the month calendar (also run under
// ThreadSanitizer by scripts/tsan-schedule.sh).
#include "ScheduleFixture.h"

#include "XMLRequest.h"

#include <atomic>
#include <thread>

namespace {

using namespace scheduletest;

// Eight clerk sessions share one module that is prepared on a single thread: the standard mode,
// two annual feasts and one dated day. The tests join their threads before they return, because
// the threads capture locals by reference.
class ScheduleThreadsTest : public TScheduleFixture {
 protected:
  static constexpr Integer SessionCount = 8;

  void SetUp() override {
    TScheduleFixture::SetUp();
    Start();
    ASSERT_TRUE(Module);
    AddStandardMode();
    TComPtr<TSession> admin = NewSession("admin");
    admin->Admin = true;
    // Every service the threads reach is bound before they start.
    Module->UpdateAnnualFeast(admin.Get(), Day(2024, 1, 1), Holiday, "Новый год", true);
    Module->UpdateAnnualFeast(admin.Get(), Day(2024, 1, 2), Holiday, "Каникулы", true);
    SetDay(Day(2024, 5, 5), Holiday, "Проба");
    for (Integer i = 0; i < SessionCount; ++i) Clerks.push_back(NewSession("clerk" + std::to_string(i)));
  }
  std::vector<TComPtr<TSession>> Clerks;
};

TEST_F(ScheduleThreadsTest, SessionsAskingForANewYearAtOnceSeedItOnce) {
  std::vector<TComPtr<qrv::IWorkModeMapper>> mappers;
  for (TComPtr<TSession>& clerk : Clerks) mappers.push_back(Mapper(clerk.Get(), 0));
  // Both vectors have their full size before a thread starts, and each thread writes only its own
  // element, so these writes need no lock.
  std::vector<schedule::TYearMapPtr> blocks(SessionCount);
  std::vector<Integer> days(SessionCount);
  std::atomic<Integer> ready{0};
  std::vector<std::thread> threads;
  for (Integer i = 0; i < SessionCount; ++i)
    threads.emplace_back([&, i] {
      // A start gate: each thread counts itself in and spins until all eight have arrived, so the
      // first questions about 2027 overlap as closely as possible.
      for (++ready; ready < SessionCount;) std::this_thread::yield();
      days[static_cast<size_t>(i)] = mappers[static_cast<size_t>(i)]->GetRangeValue(Month(2027, 1), qrv::wmkDays, Worked);
      blocks[static_cast<size_t>(i)] = Module->GetYearMap(2027);
    });
  for (std::thread& thread : threads) thread.join();
  // The annual feasts of 1 and 2 January give one dated row each, so the count is two however many
  // sessions asked.
  EXPECT_EQ("2", DataScalar("select count(*) from CurFeast where UsedDate between " + std::to_string(Day(2027, 1, 1)) +
                            " and " + std::to_string(Day(2027, 12, 31))));
  for (Integer i = 0; i < SessionCount; ++i) {
    EXPECT_EQ(blocks[0].get(), blocks[static_cast<size_t>(i)].get()) << "one block of the year";
    // 2 January 2027 is a Saturday, so only Friday the 1st takes a weekday away: 21 - 1 = 20.
    EXPECT_EQ(20, days[static_cast<size_t>(i)]) << "21 weekdays of January 2027 less the first";
  }
}

TEST_F(ScheduleThreadsTest, NormsReadWhileAnotherSessionChangesDates) {
  std::atomic<bool> stop{false};
  std::atomic<Integer> answers{0};
  std::vector<std::thread> readers;
  for (Integer i = 0; i < 4; ++i)
    readers.emplace_back([&, i] {
      // A mapper keeps its prepared month in plain members, so each reader asks through the mapper
      // of its own session.
      TComPtr<qrv::IWorkModeMapper> mapper = Mapper(Clerks[static_cast<size_t>(i)].Get(), 0);
      while (!stop) {
        const Integer days = mapper->GetRangeValue(Month(2025, 5), qrv::wmkDays, Worked);
        // 22 weekdays; the writer takes one or two of them off at a time.
        EXPECT_TRUE(days >= 20 && days <= 22) << days;
        mapper->GetPeriodValue(Day(2025, 4, 20), Day(2025, 6, 10), qrv::wmkMinutes, WorkedHours);
        ++answers;
      }
    });
  std::thread writer([&] {
    TComPtr<TSession> editor = Clerks.back();
    for (Integer round = 0; round < 40; ++round) {
      Module->StoreDayParams(editor.Get(), Day(2025, 5, 5), round % 2 ? 0 : Holiday, "Смена", false, false);
      // Round 0 takes both 5 and 6 May off, leaving 20 days; round 1 gives both back, 22; round 3
      // takes only the 6th, 21.
      Module->StoreDayParams(editor.Get(), Day(2025, 5, 6), round % 3 ? 0 : DayOff, "", false, false);
      // The shortened 7 May keeps its hours from 8 to 12 with or without the norm of 240, so it
      // stays a worked day and the readers' bounds hold.
      Module->SetExtDate(0, Day(2025, 5, 7), TR(8, 0, 12, 0), 0, round % 2 ? 240 : 0);
      if (round % 10 == 0) Module->ClearYearMaps();
    }
    // Leaves a known end state, 5 May a holiday and 6 May ordinary, which gives the 22 - 1 = 21
    // days expected after the join.
    Module->StoreDayParams(editor.Get(), Day(2025, 5, 5), Holiday, "Смена", false, false);
    Module->StoreDayParams(editor.Get(), Day(2025, 5, 6), 0, "", false, false);
  });
  // The readers must still be running while the writer works, so stop is set only after the writer
  // has ended and eight answers have been given.
  writer.join();
  while (answers < 8) std::this_thread::yield();
  stop = true;
  for (std::thread& reader : readers) reader.join();
  // Once the writer is done every session reads its last state.
  for (Integer i = 0; i < 4; ++i)
    EXPECT_EQ(21, Mapper(Clerks[static_cast<size_t>(i)].Get(), 0)->GetRangeValue(Month(2025, 5), qrv::wmkDays, Worked));
}

TEST_F(ScheduleThreadsTest, WholeModesComeAndGoWhileSessionsReadTheCalendar) {
  schedule::TModeCopy copy;
  copy.Name = "Временный";
  copy.Options = 1;
  for (Integer day = 1; day <= 5; ++day) copy.Rows.push_back({0, day * 100, "", Working, 0, 0, TR(9, 0, 18, 0), 0});
  copy.Dates = {{Day(2025, 5, 5), TR(9, 0, 12, 0), 0, 0, 180}, {Day(2025, 5, 6), 0, 0, 0, 0}};
  std::atomic<bool> stop{false};
  std::atomic<Integer> answers{0};
  std::vector<std::thread> readers;
  for (Integer i = 0; i < 4; ++i)
    readers.emplace_back([&, i] {
      TSession* session = Clerks[static_cast<size_t>(i)].Get();
      while (!stop) {
        std::unique_ptr<qrv::TXMLRequest, void (*)(qrv::TXMLRequest*)> request(
            qrv::TXMLRequest::CreateWithParams("schedule", "GetMonthCalendar", "Year=2025,Month=5"),
            [](qrv::TXMLRequest* r) { plat::Free(r); });
        static_cast<qrv::IProjectModule*>(Module)->HandleRequest(session, request.get());
        const qrv::TXMLNodes* items = request->NodeByName("Result\\Modes\\Items");
        // The standard mode has 22 weekdays of 8 hours in May 2025, 176 hours, and the temporary
        // mode must not show in that figure.
        EXPECT_TRUE(items && items->GetNode(6)->GetValue("Value") == "22 дн. / 176 ч.");
        // A mode met while it comes or goes answers whatever it has then.
        const Integer id = Module->FindModeByName("Временный", 0, false);
        Mapper(session, id)->GetRangeValue(Month(2025, 5), qrv::wmkMinutes, WorkedHours);
        ++answers;
      }
    });
  std::thread writer([&] {
    for (Integer round = 0; round < 8; ++round) {
      bool created = false;
      const Integer id = Module->InsertWorkMode(copy, false, created);
      EXPECT_TRUE(created);
      EXPECT_TRUE(Module->DeleteWorkMode(id));
    }
  });
  writer.join();
  while (answers < 8) std::this_thread::yield();
  stop = true;
  for (std::thread& reader : readers) reader.join();
  // Only the eight rows of the standard mode may remain; one undeleted copy would add a mode, five
  // rows and two dates.
  EXPECT_EQ("0|8|0", DataScalar("select (select count(*) from WorkModes) || '|' || (select count(*) from WorkModeMap) "
                                "|| '|' || (select count(*) from WorkModeExtDates)"));
}

}  // namespace
