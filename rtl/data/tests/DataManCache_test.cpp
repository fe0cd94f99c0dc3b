// Cached updates of a data manager: what each change leaves in the cache,
// apply in one transaction with its counts and its all-or-nothing failure,
// cancel and revert, and names the apply cannot bind.
#include "DataManFixture.h"

#include <cstdint>
#include <functional>

using namespace qrv;
using qrvtest::DataManFixture;

namespace {

class DataManCacheTest : public qrvtest::DataManPaths {
 protected:
  void SetUp() override {
    DataManFixture::SetUp();
    Dm->SetCachedUpdates(true);
    Dm->Open();
    Dm->OnRestoreRecord = [this](TDataManager*, void*, Integer status, TSessionContext*) {
      Restored.push_back(status);
    };
    Dm->OnRecordApplied = [this](TDataManager*, Integer status, void* old, void* newData, TSessionContext*) {
      Applied.push_back({status, old, newData});
    };
  }
  // Changes a record's name the way the in-memory data set does: the
  // change is noted with the new data beside the record, which then takes
  // it over. Answers the record.
  void* RenameCached(Integer id, const char* name) {
    void* rec = Find(id);
    void* changed = Dm->Relation()->CopyRecord(rec, true);
    Sector("Name")->SetBufString(changed, name);
    Dm->CacheUpdatedData(rec, rsModified, false, nullptr, changed);
    Dm->Relation()->MoveRecord(changed, rec, false);
    Dm->Relation()->DoneRecord(changed);
    return rec;
  }
  AnsiString Table() {
    return Scalar("select group_concat(ID || ':' || Name, ',') from (select * from Staff order by ID)");
  }

  struct TApplied {
    Integer Status = 0;
    void* Old = nullptr;
    void* New = nullptr;
  };
  std::vector<Integer> Restored;
  std::vector<TApplied> Applied;
};

QRV_ON_BOTH_QUERY_PATHS(DataManCacheTest);

TEST_P(DataManCacheTest, AnInsertDeletedAgainLeavesNothingToApply) {
  void* rec = NewStaff(10, "HR", "Temp", 1);
  ASSERT_TRUE(Dm->InsertRecord(rec));
  EXPECT_EQ(rsInserted, Dm->GetUpdateStatus(rec, true));
  EXPECT_EQ(rsInserted, Dm->GetUpdateStatus(rec, false));
  ASSERT_TRUE(Dm->DeleteRecord(rec));
  EXPECT_EQ(0, Dm->CacheCount());
  EXPECT_FALSE(Dm->UpdatesPending());
  EXPECT_EQ(std::vector<Integer>({rsInsertVanished}), Restored);
  Runs.clear();
  Dm->ApplyUpdates(false);
  EXPECT_TRUE(Runs.empty());
  EXPECT_ANSI_EQ("1:Ivanov,2:Petrov,3:Sidorov,4:Abramov", Table());
}

TEST_P(DataManCacheTest, ApplyRunsEachRecordsStatementsAndEmptiesTheCache) {
  ASSERT_TRUE(Dm->InsertRecord(NewStaff(10, "HR", "Orlov", 1)));
  ASSERT_TRUE(Dm->InsertRecord(NewStaff(11, "HR", "Popov", 2)));
  void* rec = Find(2);
  Sector("Name")->SetBufString(rec, "Petrova");
  ASSERT_TRUE(Dm->ModifyRecord(rec));
  EXPECT_ANSI_EQ("1:Ivanov,2:Petrov,3:Sidorov,4:Abramov", Table());  // nothing written yet
  EXPECT_EQ(3, Dm->CacheCount());
  std::vector<Integer> steps;
  Runs.clear();
  Dm->ApplyUpdates(false, nullptr, [&](TDataManager*, TSessionContext*, Integer index, Integer count) {
    steps.push_back(index * 10 + count);
  });
  EXPECT_EQ(2, Runs[swInsertData]);
  EXPECT_EQ(1, Runs[swModifyData]);
  EXPECT_EQ(std::vector<Integer>({3, 13, 23}), steps);
  EXPECT_EQ(0, Dm->CacheCount());
  EXPECT_EQ(rsUnchanged, Dm->GetUpdateStatus(rec, false));
  EXPECT_EQ(3u, Applied.size());
  EXPECT_ANSI_EQ("1:Ivanov,2:Petrova,3:Sidorov,4:Abramov,10:Orlov,11:Popov", Table());
}

TEST_P(DataManCacheTest, AFailedApplyKeepsEverythingPendingAndTheTableUnchanged) {
  ASSERT_TRUE(Dm->InsertRecord(NewStaff(10, "HR", "Orlov", 1)));
  void* rec = Find(2);
  Sector("Name")->SetBufString(rec, "Petrova");
  ASSERT_TRUE(Dm->ModifyRecord(rec));
  ASSERT_TRUE(Dm->DeleteRecord(Find(4)));
  ASSERT_TRUE(Dm->InsertRecord(NewStaff(1, "HR", "Clash", 3)));  // its key is taken: the insert fails
  Integer before = Dm->CacheCount();
  EXPECT_ANY_THROW(Dm->ApplyUpdates(false));
  EXPECT_ANSI_EQ("1:Ivanov,2:Petrov,3:Sidorov,4:Abramov", Table());
  EXPECT_TRUE(Dm->UpdatesPending());
  EXPECT_EQ(before, Dm->CacheCount());
  EXPECT_EQ(rsModified, Dm->GetUpdateStatus(rec, false));
  EXPECT_TRUE(Applied.empty());
  EXPECT_FALSE(Query->InTransaction());
  if (Sqlite) {
    EXPECT_EQ(0, Sqlite->Connection()->TransactionDepth());
  }
  // Once the clash is taken back, the same changes apply.
  void* clash = nullptr;
  for (Integer i = 0; i < Dm->RecordCount(); ++i)
    if (Name(Dm->GetRecord(i)) == "Clash") clash = Dm->GetRecord(i);
  ASSERT_TRUE(Dm->DeleteRecord(clash));
  Dm->ApplyUpdates(false);
  EXPECT_ANSI_EQ("1:Ivanov,2:Petrova,3:Sidorov,10:Orlov", Table());
}

TEST_P(DataManCacheTest, AModifiedRecordDeletedLaterIsAppliedAsADelete) {
  void* rec = Find(3);
  Sector("Name")->SetBufString(rec, "Sidorova");
  ASSERT_TRUE(Dm->ModifyRecord(rec));
  ASSERT_TRUE(Dm->DeleteRecord(rec));
  EXPECT_EQ(1, Dm->CacheCount());
  Runs.clear();
  Dm->ApplyUpdates(false);
  EXPECT_EQ(1, Runs[swDeleteData]);
  EXPECT_EQ(0, Runs[swModifyData]);
  EXPECT_ANSI_EQ("1:Ivanov,2:Petrov,4:Abramov", Table());
  ASSERT_EQ(1u, Applied.size());
  EXPECT_EQ(rsDeleted, Applied[0].Status);
  EXPECT_EQ(nullptr, Applied[0].Old);  // the record itself is gone
  EXPECT_NE(nullptr, Applied[0].New);
}

TEST_P(DataManCacheTest, CancelBringsADeletedRecordBack) {
  void* rec = Find(1);
  Integer id = Dm->GetRecordID(rec);
  ASSERT_TRUE(Dm->DeleteRecord(rec));
  EXPECT_EQ(nullptr, Find(1));
  Dm->CancelUpdates(false);
  void* back = Find(1);
  ASSERT_NE(nullptr, back);
  EXPECT_EQ(id, Dm->GetRecordID(back));
  EXPECT_EQ(rsUnchanged, Dm->GetRecordStatus(back));
  EXPECT_ANSI_EQ("Ivanov", Name(back));
  EXPECT_EQ(std::vector<Integer>({rsDeleted}), Restored);
  EXPECT_EQ(0, Dm->CacheCount());
  EXPECT_EQ(4, Dm->RecordCount());
}

TEST_P(DataManCacheTest, CancelAndRevertUndoInsertsAndModifies) {
  ASSERT_TRUE(Dm->InsertRecord(NewStaff(10, "HR", "Orlov", 1)));
  void* rec = RenameCached(2, "Petrova");
  EXPECT_ANSI_EQ("Petrova", Name(rec));
  Dm->RevertRecord(rec, false);
  EXPECT_ANSI_EQ("Petrov", Name(rec));
  EXPECT_EQ(rsUnchanged, Dm->GetUpdateStatus(rec, false));
  EXPECT_EQ(1, Dm->CacheCount());
  Dm->CancelUpdates(false);
  EXPECT_EQ(nullptr, Find(10));
  EXPECT_EQ(4, Dm->RecordCount());
  EXPECT_EQ(std::vector<Integer>({rsModified, rsInserted}), Restored);
}

// Apply, cancel and revert may run without the write lock, yet they
// change rows: a reader that kept what it read with the change count must
// see the count move, or it goes on using the row as it was.
TEST_P(DataManCacheTest, ApplyCancelAndRevertMoveTheChangeCount) {
  struct TCase {
    const char* What;
    std::function<void(void* rec)> Finish;
    const char* Name;  // of the modified row afterwards
  };
  const TCase cases[] = {
      {"apply", [&](void*) { Dm->ApplyUpdates(false); }, "Petrova"},
      {"cancel", [&](void*) { Dm->CancelUpdates(false); }, "Petrov"},
      {"revert", [&](void* rec) { Dm->RevertRecord(rec, false); }, "Petrov"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    void* rec = RenameCached(2, "Petrova");
    const std::uint64_t before = Dm->ChangeCount();
    c.Finish(rec);
    EXPECT_ANSI_EQ(c.Name, Name(rec));
    EXPECT_LT(before, Dm->ChangeCount());
    // The next case starts from the first row again.
    Sector("Name")->SetBufString(rec, "Petrov");
    Dm->CancelUpdates(false);
  }
}

TEST_P(DataManCacheTest, AModifyBackToTheSavedValuesLeavesNoEntry) {
  void* rec = Find(2);
  void* changed = Dm->Relation()->CopyRecord(rec, true);
  Sector("Name")->SetBufString(changed, "Petrova");
  Dm->CacheUpdatedData(rec, rsModified, false, nullptr, changed);
  EXPECT_EQ(1, Dm->CacheCount());
  void* back = Dm->Relation()->CopyRecord(rec, true);
  Dm->CacheUpdatedData(rec, rsModified, false, nullptr, back);
  EXPECT_EQ(0, Dm->CacheCount());
  EXPECT_EQ(rsUnchanged, Dm->GetUpdateStatus(rec, false));
  Dm->Relation()->DoneRecord(changed);
  Dm->Relation()->DoneRecord(back);
}

TEST_P(DataManCacheTest, ANameTheApplyCannotBindFailsClearlyUnlessASnippetResolvesIt) {
  Dm->SetSQL(swInsertData, 0, "insert into Staff (ID, Dept, Name) values (~ID, @DefaultDept, ~Name)");
  ASSERT_TRUE(Dm->InsertRecord(NewStaff(10, "HR", "Orlov", 1)));
  try {
    Dm->ApplyUpdates(false);
    ADD_FAILURE() << "no error";
  } catch (const plat::Exception& e) {
    EXPECT_NE(AnsiString::npos, e.Message().find("DefaultDept"));
  }
  EXPECT_TRUE(Dm->UpdatesPending());
  Dm->SQLParams()->SetValue("DefaultDept", "'Support'");
  Dm->ApplyUpdates(false);
  EXPECT_ANSI_EQ("Support", Scalar("select Dept from Staff where ID = 10"));
}

TEST_P(DataManCacheTest, CloseDiscardsPendingChanges) {
  ASSERT_TRUE(Dm->InsertRecord(NewStaff(10, "HR", "Orlov", 1)));
  ASSERT_TRUE(Dm->DeleteRecord(Find(1)));
  Dm->Close();  // the saved copies go with the cache (the leak check sees it)
  Dm->Open();
  EXPECT_EQ(0, Dm->CacheCount());
  EXPECT_EQ(4, Dm->RecordCount());
}

}  // namespace
