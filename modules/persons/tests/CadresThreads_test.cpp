// Person values under many sessions at once: replaces of one undated value
// leave one row, and edits of one person's work ranges lose none of each
// other, while readers keep finding what is there.
#include "CadresFixture.h"

#include <atomic>
#include <thread>

namespace {

using namespace cadrestest;

class CadresThreadsTest : public CadresFixture {};

// Both tests start this many writer threads, and the second also stores this many work ranges, so
// the expected numbers below follow from it.
constexpr Integer SessionCount = 8;

TEST_F(CadresThreadsTest, SessionsReplacingOneValueLeaveOneRow) {
  UseKey("abc");
  Scrambling(true);
  Open();
  const Integer rate = NameID("Разряд");
  std::vector<std::thread> threads;
  // Each write carries a value of its own: session 7 in round 2 stores 702. Which write comes last
  // is open, so the checks below compare memory with the table instead of naming a value.
  for (Integer s = 0; s < SessionCount; ++s)
    threads.emplace_back([&, s] {
      for (Integer round = 0; round < 3; ++round)
        Params->SetPersonParam(rate, 0, 77, 0, s * 100 + round, plat::WordFalse);
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(Scalar(System.get(), "select count(*) from PersonParamValues where NameID = " + std::to_string(rate)), "1");
  EXPECT_EQ(Table("ssPersonParamValues")->RecordCount(), 1);
  Integer value = -1;
  EXPECT_TRUE(Params->GetPersonParam(rate, 0, 77, 0, value));
  EXPECT_EQ(std::to_string(value),
            Scalar(System.get(), "select IntValue from PersonParamValues where NameID = " + std::to_string(rate)));
}

TEST_F(CadresThreadsTest, SessionsEditingOnePersonsRangesLoseNone) {
  Open();
  // Closed ranges 1000-1050, 1100-1150, ...: session s moves the end of its own.
  const AnsiString first = std::to_string(NameID(persons::AccessionName)),
                   final = std::to_string(NameID(persons::DismissalName));
  AnsiString rows;
  auto row = [&](Integer id, const AnsiString& name, Integer value, Integer used) {
    rows += (rows.empty() ? "(" : ", (") + std::to_string(id) + ", 0, 5, " + name + ", " + std::to_string(value) +
            ", " + std::to_string(used) + ")";
  };
  for (Integer s = 0; s < SessionCount; ++s) {
    // Rows are chained by UsedDate, which holds the boundary before them. For s = 1 the accession
    // 1100 carries 1050, the end of range 0; its dismissal 1150 carries 1100. The first accession
    // has no boundary before it and carries 0.
    row(2 * s + 1, first, 1000 + 100 * s, s ? 950 + 100 * s : 0);
    row(2 * s + 2, final, 1050 + 100 * s, 1000 + 100 * s);
  }
  System->ExecQuickQuery("insert into PersonParamValues (ID, GroupKey, PersonID, NameID, IntValue, UsedDate) values " +
                         rows);
  // The rows above took keys 1 to 16 by hand, so the sequence moves well past them before the
  // module adds rows.
  System->ResetSequence("PersonParamValues", 1000);
  // The rows went in by plain SQL, behind the module's back; it has to read the table again to
  // know them.
  Module->ReopenData();
  std::atomic<bool> done{false};
  std::atomic<Integer> faults{0};
  std::thread reader([&] {
    while (!done) {
      // The writers move only ends, so the start of the last range, 1700, must be found at each
      // moment of the edits.
      if (Params->GetWorkRangeDate(5, 1000 + 100 * (SessionCount - 1), qrv::wrAccession) != 1000 + 100 * (SessionCount - 1))
        ++faults;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  std::vector<std::thread> threads;
  for (Integer s = 0; s < SessionCount; ++s)
    threads.emplace_back([&, s] {
      // The last round leaves 1062 + 100 * s, still below the next start at 1100 + 100 * s, so the
      // ranges stay apart.
      for (Integer round = 0; round < 3; ++round)
        Params->SetWorkRangeDate(5, 0, qrv::wrDismissal, 1060 + 100 * s + round);
    });
  for (std::thread& thread : threads) thread.join();
  // Set only after the writers are joined, so the reader runs alongside all the edits.
  done = true;
  reader.join();
  EXPECT_EQ(faults, 0);
  for (Integer s = 0; s < SessionCount; ++s) {
    EXPECT_EQ(Params->GetWorkRangeDate(5, 1000 + 100 * s, qrv::wrAccession), 1000 + 100 * s) << s;
    EXPECT_EQ(Params->GetWorkRangeDate(5, 1000 + 100 * s, qrv::wrDismissal), 1062 + 100 * s) << s;
  }
  // Two rows for each range, as inserted: an edit replaces the dismissal row and leaves no second
  // one.
  EXPECT_EQ(Scalar(System.get(), "select count(*) from PersonParamValues"), std::to_string(2 * SessionCount));
}

}  // namespace
