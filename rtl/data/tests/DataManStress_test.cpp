// Many threads on one data manager: readers that walk the records, search
// by key and build calculated records (a read-to-write upgrade), writers
// that modify, insert and delete, and a thread applying change notices of
// another server. Every thread runs a fixed number of rounds; afterwards
// the relation, its key index, the caches and the lock counters must agree,
// and the pending changes apply. Meant to run under the sanitizers.
#include "DataManFixture.h"

#include "SrvUtils.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <random>
#include <thread>

using namespace qrv;
using qrvtest::AddField;
using qrvtest::DataManFixture;
using qrvtest::TOwned;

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

// Change notices whose database read fails, while writers change the
// relation: the failure path must not look at the relation unlocked (the
// ThreadSanitizer run sees it when it does).
TEST_F(DataManStressTest, FailingNoticesLeaveTheRelationToItsWriters) {
  Dm->OnCheckTableName = [](TDataManager*, TText& name) { name.Assign("no such table"); };
  std::thread notices([this] {
    for (Integer round = 0; round < 150; ++round)
      EXPECT_THROW(Dm->SynchRecord(round % 60 + 1, rsModified, true, true), plat::Exception);
  });
  std::thread writer([this] { Writer(1); });
  notices.join();
  writer.join();
  EXPECT_EQ(0, Dm->GetReadLocks());
  EXPECT_EQ(0, Dm->GetWriteLocks());
  EXPECT_EQ(60 + 80, Dm->RecordCount());
}

}  // namespace

namespace {

// Two data managers of two modules over one SQLite file, on the production
// path (the configuration query manager and the adapter library): writer
// threads of both draw keys and insert and modify rows, the section
// callbacks of one manager read the other (in lock order), a notice thread
// hands every written row to the other manager, and a reader walks both.
// No statement may fail with "database is locked" and no row may be lost.
class DataManAdapterStressTest : public testing::Test {
 protected:
  static constexpr Integer WritersPerManager = 3;
  static constexpr Integer Rounds = 20;

  struct TNotice {
    AnsiString Module;
    Integer Key = 0;
    Integer Status = 0;
  };

  void SetUp() override {
    Check = qrvtest::CreateSQLiteQueryManager(Folder.File("db.sqlite"), 0);
    Check->Connection()->Exec(
        "create table Staff (ID integer primary key, Dept varchar(20), Name varchar(40), Salary double)");
    Cfg.reset(dbgate::LoadQueryManager("SQLite"));
    Cfg->SetDBParams("DataBase", Folder.File("db.sqlite"));
    Cfg->SetConnected(plat::WordTrue);
    Cfg->SetOnSynchBook([this](const char* module, const char*, Integer key, Integer status, Integer,
                               plat::WordBool) {
      std::lock_guard<std::mutex> lock(NoticeLock);
      Queue.push_back({module, key, status});
    });
    for (Integer m = 0; m < 2; ++m) {
      Queries[m]->SetQueryManager(Cfg.get());
      Queries[m]->SetModule(m == 0 ? "ModA" : "ModB");
      TDataManager* dm = Dms[m].get();
      dm->SetIdentifier(m == 0 ? "A" : "B");
      dm->SetTableName("Staff");
      dm->SetKeyFieldNames("ID");
      dm->SetQueryManager(Queries[m].get());
      AddField(dm, "ID", plat::ftAutoInc);
      AddField(dm, "Dept", plat::ftString, 20);
      AddField(dm, "Name", plat::ftString, 40);
      AddField(dm, "Salary", plat::ftFloat);
      dm->Script()->SetScriptText(qrvtest::StaffScript);
      dm->SetOptions(DefaultDataManagerOptions | DmoBit(dmoSynchronization));
      dm->Open();
    }
    // A callback of A that reads B: A comes first in the lock order.
    Dms[0]->OnProcessSection = [this](TDataManager*, TSwapDataStatus, Integer, const void*) {
      TDataReadHold hold(Dms[1].get());
      return Dms[1]->RecordCount() >= 0;
    };
    // A callback of B that draws a key of another generator.
    Dms[1]->OnPrepareRecord = [this](TDataManager*, void*, Integer, TSessionContext*) {
      EXPECT_GT(Queries[1]->GenerateKey("Audit", 1), 0);
    };
  }

  TSector* Sector(Integer m, const char* name) { return Dms[m]->Relation()->SectorByName(name); }

  void Failed(const char* what, const std::exception& e) {
    std::lock_guard<std::mutex> lock(NoticeLock);
    Errors.push_back(AnsiString(what) + ": " + e.what());
  }

  void Writer(Integer m, Integer seed) {
    TDataManager* dm = Dms[m].get();
    try {
      for (Integer round = 0; round < Rounds; ++round) {
        void* rec = dm->CreateRecord();  // draws the key, before any lock
        Sector(m, "Dept")->SetBufString(rec, m == 0 ? "A" : "B");
        Sector(m, "Name")->SetBufString(rec, "W" + std::to_string(seed) + "R" + std::to_string(round));
        Sector(m, "Salary")->SetBufFloat(rec, round);
        if (!dm->InsertRecordWithLock(rec)) {
          dm->DisposeRecord(rec);
          continue;
        }
        if (round % 4 == 0) {
          TDataWriteHold hold(dm);
          Sector(m, "Salary")->SetBufFloat(rec, round + 1000);
          dm->ModifyRecord(rec);
        }
      }
    } catch (const std::exception& e) {
      Failed("writer", e);
    }
  }

  // Hands the rows one module wrote to the other's manager until the
  // writers are done and nothing is left.
  void Notices() {
    for (;;) {
      std::vector<TNotice> batch;
      {
        std::lock_guard<std::mutex> lock(NoticeLock);
        batch.swap(Queue);
      }
      if (batch.empty()) {
        if (WritersDone.load()) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      for (const TNotice& notice : batch) {
        try {
          Dms[notice.Module == "ModA" ? 1 : 0]->SynchRecord(notice.Key, notice.Status, true, true);
        } catch (const std::exception& e) {
          Failed("notice", e);
        }
      }
    }
  }

  void Reader() {
    while (!WritersDone.load()) {
      TDataManager::BeginReadData({Dms[1].get(), Dms[0].get()});
      Integer total = Dms[0]->RecordCount() + Dms[1]->RecordCount();
      TDataManager::EndReadData({Dms[0].get(), Dms[1].get()});
      EXPECT_GE(total, 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  // "ID" of every record in key order, "," separated.
  AnsiString Keys(Integer m) {
    std::vector<Integer> keys;
    for (Integer i = 0; i < Dms[m]->RecordCount(); ++i)
      keys.push_back(Sector(m, "ID")->GetBufInteger(Dms[m]->GetRecord(i)));
    std::sort(keys.begin(), keys.end());
    AnsiString out;
    for (Integer key : keys) out += (out.empty() ? "" : ",") + std::to_string(key);
    return out;
  }

  qrvtest::TTempFolder Folder;
  plat::TComPtr<qrvtest::TSQLiteQueryManager> Check;
  dbgate::TCfgQueryManagerPtr Cfg;
  TOwned<TQueryManager> Queries[2] = {TOwned<TQueryManager>(plat::Construct<TQueryManager>()),
                                      TOwned<TQueryManager>(plat::Construct<TQueryManager>())};
  TOwned<TDataManager> Dms[2] = {TOwned<TDataManager>(plat::Construct<TDataManager>()),
                                 TOwned<TDataManager>(plat::Construct<TDataManager>())};
  std::mutex NoticeLock;
  std::vector<TNotice> Queue;
  std::vector<AnsiString> Errors;
  std::atomic<bool> WritersDone{false};
};

TEST_F(DataManAdapterStressTest, TwoManagersOfOneFileWriteWithoutLockWaitsOrLostRows) {
  std::vector<std::thread> writers;
  for (Integer m = 0; m < 2; ++m)
    for (Integer w = 0; w < WritersPerManager; ++w) writers.emplace_back([this, m, w] { Writer(m, m * 10 + w); });
  std::thread notices([this] { Notices(); });
  std::thread reader([this] { Reader(); });
  for (auto& t : writers) t.join();
  WritersDone = true;
  notices.join();
  reader.join();

  std::string errors;
  for (const AnsiString& e : Errors) errors += "\n  " + e;
  EXPECT_TRUE(Errors.empty()) << errors;
  const Integer rows = 2 * WritersPerManager * Rounds;
  EXPECT_ANSI_EQ(std::to_string(rows), Check->Scalar("select count(*) from Staff"));
  EXPECT_ANSI_EQ(std::to_string(2 * WritersPerManager * ((Rounds + 3) / 4)),
                 Check->Scalar("select count(*) from Staff where Salary >= 1000"));
  // Each manager holds every row once: its own and those of the notices.
  const AnsiString table = Check->Scalar("select group_concat(ID, ',') from (select ID from Staff order by ID)");
  for (Integer m = 0; m < 2; ++m) {
    SCOPED_TRACE(m);
    EXPECT_EQ(rows, Dms[m]->RecordCount());
    EXPECT_ANSI_EQ(table, Keys(m));
    EXPECT_EQ(0, Dms[m]->GetReadLocks());
    EXPECT_EQ(0, Dms[m]->GetWriteLocks());
  }
}

}  // namespace
