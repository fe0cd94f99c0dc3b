// Many threads on one data manager: readers that walk the records, search
// by key and build calculated records (a read-to-write upgrade), writers
// that modify, insert and delete, and a thread applying change notices of
// another server. Every thread runs a fixed number of rounds; afterwards
// the relation, its key index, the caches and the lock counters must agree,
// and the pending changes apply. Meant to run under the sanitizers.
#include "DataManFixture.h"

#include "SrvUtils.h"

#include <atomic>
#include <random>
#include <thread>

using namespace qrv;
using qrvtest::AddField;
using qrvtest::DataManFixture;

namespace {

std::atomic<Integer> TraceCalls{0};
void CountTraces(plat::TObject*, const AnsiString&, Integer, Integer, Integer) { ++TraceCalls; }

class DataManStressTest : public DataManFixture {
 protected:
  void SetUp() override {
    DataManFixture::SetUp();
    for (Integer id = 5; id <= 60; ++id)
      Exec("insert into Staff values (" + std::to_string(id) + ", 'D" + std::to_string(id % 5) + "', 'N" +
           std::to_string(id) + "', " + std::to_string(id * 10) + ")");
    Bonus = AddField(Dm.get(), "Bonus", plat::ftFloat);
    Bonus->SetCalculated(true);
    Dm->SetOptions(DefaultDataManagerOptions | DmoBit(dmoUseCalcFields) | DmoBit(dmoLogOperations));
    Dm->SetCachedUpdates(true);  // writers stay in memory; the notice thread alone reads the database
    Dm->SetIndexFieldNames("Dept;Name");
    Dm->OnProcessSection = nullptr;
    Dm->OnCalcFields = [this](TDataManager*, void* rec, TSessionContext*) {
      Bonus->SetAsFloat(rec, Sector("Salary")->GetBufFloat(rec) / 10);
    };
    Dm->Open();
    LockerLogger.store(&CountTraces);
  }
  void TearDown() override { LockerLogger.store(nullptr); }

  void Reader(Integer seed) {
    std::mt19937 random(static_cast<unsigned>(seed));
    auto* context = reinterpret_cast<TSessionContext*>(this);
    for (Integer round = 0; round < 150; ++round) {
      TDataReadHold hold(Dm.get());
      double sum = 0;
      for (Integer i = 0; i < Dm->RecordCount(); ++i) sum += Sector("Salary")->GetBufFloat(Dm->GetRecord(i));
      EXPECT_GE(sum, 0);
      void* rec = nullptr;
      Integer id = static_cast<Integer>(random() % 60) + 1;
      if (!Dm->FindInt32KeyBuffer(id, rec)) continue;
      Dm->CheckCalcRecord(context, rec, true);
      // The calculation upgraded the lock: writers may have run meanwhile,
      // so the record is looked up again.
      if (!Dm->FindInt32KeyBuffer(id, rec)) continue;
      if (Dm->CheckCalcRecord(nullptr, rec, false))
        EXPECT_DOUBLE_EQ(Sector("Salary")->GetBufFloat(rec) / 10, Bonus->GetAsFloat(rec));
    }
  }

  void Writer(Integer seed) {
    std::mt19937 random(static_cast<unsigned>(seed));
    for (Integer round = 0; round < 120; ++round) {
      TDataWriteHold hold(Dm.get());
      void* rec = nullptr;
      if (Dm->FindInt32KeyBuffer(static_cast<Integer>(random() % 60) + 1, rec)) {
        Sector("Salary")->SetBufFloat(rec, Sector("Salary")->GetBufFloat(rec) + 1);
        EXPECT_TRUE(Dm->ModifyRecord(rec));
      }
      Integer id = 1000 + seed * 1000 + round;
      EXPECT_TRUE(Dm->InsertRecord(NewStaff(id, "New", "Temp", 1)));
      if (round % 3 == 0 && Dm->FindInt32KeyBuffer(id, rec)) EXPECT_TRUE(Dm->DeleteRecord(rec));
    }
  }

  void Notices() {
    for (Integer round = 0; round < 60; ++round) {
      Integer id = round % 60 + 1;
      Exec("update Staff set Salary = Salary + 1000 where ID = " + std::to_string(id));
      EXPECT_TRUE(Dm->SynchRecord(id, rsModified, true, true));
      if (round % 7 == 0) {
        EXPECT_TRUE(Dm->SynchRecord(id, rsDeleted, true, true));
        EXPECT_TRUE(Dm->SynchRecord(id, rsInserted, true, true));  // the row is still there: it comes back
      }
    }
  }

  TDataField* Bonus = nullptr;
};

TEST_F(DataManStressTest, ReadersWritersAndNoticesKeepTheManagerConsistent) {
  std::vector<std::thread> threads;
  for (Integer r = 0; r < 3; ++r) threads.emplace_back([this, r] { Reader(r + 1); });
  for (Integer w = 0; w < 2; ++w) threads.emplace_back([this, w] { Writer(w + 1); });
  threads.emplace_back([this] { Notices(); });
  for (auto& t : threads) t.join();

  EXPECT_EQ(0, Dm->GetReadLocks());
  EXPECT_EQ(0, Dm->GetWriteLocks());
  EXPECT_GT(TraceCalls.load(), 0);
  // Every loaded row once, every survivor of the writers once.
  EXPECT_EQ(60 + 2 * 80, Dm->RecordCount());
  for (Integer i = 0; i < Dm->RecordCount(); ++i) {
    void* rec = Dm->GetRecord(i);
    void* found = nullptr;
    ASSERT_TRUE(Dm->FindInt32KeyBuffer(Sector("ID")->GetBufInteger(rec), found));
    EXPECT_EQ(rec, found);
    EXPECT_EQ(0, Dm->GetRecordStatus(rec) & rsUpdating);
  }
  EXPECT_LE(Dm->CalcRecordCount(), Dm->RecordCount());
  Dm->ApplyUpdates(false);
  EXPECT_FALSE(Dm->UpdatesPending());
  EXPECT_ANSI_EQ(std::to_string(Dm->RecordCount()), Scalar("select count(*) from Staff"));
}

}  // namespace
