// Reading and writing records of a data manager: the lock and its trace,
// writes through the script with their change notices, keys without a
// query manager, the re-entry guard, failed writes, refresh, fetch, change
// notices of other servers and the calculated-record cache.
#include "DataManFixture.h"

#include "SrvUtils.h"

#include <functional>
#include <future>
#include <utility>
#include <thread>

using namespace qrv;
using qrvtest::AddField;
using qrvtest::DataManFixture;
using qrvtest::TOwned;

namespace {

// Adds nothing to its base; it gives the TEST_P cases below a suite name of their own, which the
// next line instantiates.
class DataManWrite : public qrvtest::DataManPaths {};
QRV_ON_BOTH_QUERY_PATHS(DataManWrite);

// One call of the lock logger. The test of the lock order reuses Operation for the first letter of
// a manager's identifier and leaves the counters at 0.
struct TTrace {
  Integer Operation = 0;
  Integer ReadLocks = 0;
  Integer WriteLocks = 0;
};
// The logger is a plain function without captures, so what it hears has to go to namespace scope.
// The contents outlive a test, so each user clears them first.
std::vector<TTrace> Traces;
void TraceLocks(plat::TObject*, const AnsiString&, Integer operation, Integer readLocks, Integer writeLocks) {
  Traces.push_back({operation, readLocks, writeLocks});
}

class LockTraceTest : public testing::Test {
 protected:
  void SetUp() override {
    Traces.clear();
    LockerLogger.store(&TraceLocks);
  }
  // The logger is global: left in place, it would go on tracing the locks of later tests. TearDown
  // also runs when an ASSERT ends the body early.
  void TearDown() override { LockerLogger.store(nullptr); }
};

TEST_F(LockTraceTest, WritesAreTracedAlwaysAndReadsOnlyWhenLogged) {
  TOwned<TDataManager> dm(plat::Construct<TDataManager>());
  dm->BeginRead();
  dm->EndRead();
  EXPECT_TRUE(Traces.empty());
  EXPECT_TRUE(dm->BeginWrite());
  EXPECT_EQ(1, dm->GetWriteLocks());
  dm->EndWrite();
  ASSERT_EQ(2u, Traces.size());
  EXPECT_EQ(lkWrite, Traces[0].Operation);
  EXPECT_EQ(0, Traces[0].ReadLocks);
  EXPECT_EQ(0, Traces[0].WriteLocks);  // the counters as they stood before the raise
  // A release is traced under the negated code of the operation it ends.
  EXPECT_EQ(-lkWrite, Traces[1].Operation);
  EXPECT_EQ(0, Traces[1].WriteLocks);  // and after the release
  Traces.clear();
  // With this option reads are traced as well. Two nested reads give four entries: the second
  // raise reports 1, the count before it, and the last release reports 0, the count after it.
  dm->SetOptions(DmoBit(dmoLogOperations));
  dm->BeginRead();
  dm->BeginRead();
  dm->EndRead();
  dm->EndRead();
  ASSERT_EQ(4u, Traces.size());
  EXPECT_EQ(lkRead, Traces[1].Operation);
  EXPECT_EQ(1, Traces[1].ReadLocks);
  EXPECT_EQ(-lkRead, Traces[3].Operation);
  EXPECT_EQ(0, Traces[3].ReadLocks);
}

TEST(DataManLockTest, SeveralManagersLockInIdentifierOrder) {
  TOwned<TDataManager> a(plat::Construct<TDataManager>());
  TOwned<TDataManager> b(plat::Construct<TDataManager>());
  // The identifiers run against the argument order: the manager named "B" is passed first. A trace
  // of A, then B can therefore only come from sorting by identifier.
  a->SetIdentifier("B");
  b->SetIdentifier("A");
  std::vector<AnsiString> order;
  LockerLogger.store([](plat::TObject* sender, const AnsiString&, Integer op, Integer, Integer) {
    // Only the taking of a write lock is kept; a release carries the negated code and falls
    // through. That is why two managers give exactly two entries.
    if (op == lkWrite) Traces.push_back({static_cast<TDataManager*>(sender)->Identifier()[0], 0, 0});
  });
  Traces.clear();
  // The null entry is skipped: it neither fails the call nor adds a trace.
  TDataManager::BeginWriteData({a.get(), nullptr, b.get()});
  TDataManager::EndWriteData({a.get(), b.get()});
  LockerLogger.store(nullptr);
  ASSERT_EQ(2u, Traces.size());
  EXPECT_EQ('A', Traces[0].Operation);
  EXPECT_EQ('B', Traces[1].Operation);
  EXPECT_EQ(0, a->GetWriteLocks());
  EXPECT_EQ(0, b->GetWriteLocks());
}

// Two threads lock the same two managers, each naming them in the other
// order, many times: the lock order makes that safe. A deadlock fails the
// test after a bound instead of hanging the run.
TEST(DataManLockTest, OppositeOrdersOnTwoThreadsDoNotDeadlock) {
  TOwned<TDataManager> a(plat::Construct<TDataManager>());
  TOwned<TDataManager> b(plat::Construct<TDataManager>());
  a->SetIdentifier("B");
  b->SetIdentifier("A");
  // The yield comes while both locks are held, which gives the other thread a chance to ask for
  // them in the middle of a round.
  const auto lockMany = [](TDataManager* first, TDataManager* second) {
    for (Integer round = 0; round < 2000; ++round) {
      TDataManager::BeginWriteData({first, second});
      std::this_thread::yield();
      TDataManager::EndWriteData({first, second});
    }
  };
  // A thread's join has no time limit, but a future's wait has. Both workers are therefore started
  // and joined inside a task whose future the test can watch.
  std::packaged_task<void()> task([&] {
    std::thread one(lockMany, a.get(), b.get());
    std::thread two(lockMany, b.get(), a.get());
    one.join();
    two.join();
  });
  std::future<void> done = task.get_future();
  std::thread runner(std::move(task));
  if (done.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
    ADD_FAILURE() << "the two threads deadlocked";
    std::abort();  // they cannot be joined; leaving them would hang the run
  }
  // The task is done by now, so this returns at once. It also ends the use of the managers and the
  // lambda, which the task holds by reference.
  runner.join();
  EXPECT_EQ(0, a->GetWriteLocks());
  EXPECT_EQ(0, b->GetWriteLocks());
}

// A lock logger that throws, also from the release in a hold's destructor:
// the failure is logged and the lock is taken and released all the same.
TEST(DataManLockTest, AThrowingLockLoggerIsLoggedAndTheLockGoesOn) {
  TOwned<TDataManager> dm(plat::Construct<TDataManager>());
  // Static, because the log procedure below captures nothing and can reach only variables of
  // static duration. It is cleared since it would keep its contents if the test were repeated.
  static std::vector<AnsiString> logged;
  logged.clear();
  plat::WriteLogInfoProc = [](const AnsiString&, const AnsiString& text, Integer, Integer) { logged.push_back(text); };
  LockerLogger.store([](plat::TObject*, const AnsiString&, Integer, Integer, Integer) {
    throw plat::Exception("logger broke");
  });
  {
    // The inner scope makes the release run in the destructor. An exception leaving a destructor
    // would end the process, so the logger's failure has to be caught before it gets that far.
    TDataWriteHold hold(dm.get());
    EXPECT_EQ(1, dm->GetWriteLocks());
  }
  LockerLogger.store(nullptr);
  plat::WriteLogInfoProc = nullptr;
  EXPECT_EQ(0, dm->GetWriteLocks());
  // One message from taking the lock and one from releasing it.
  ASSERT_EQ(2u, logged.size());
  EXPECT_ANSI_EQ("Lock trace failed: logger broke", logged[1]);
}

TEST(DataManKeyTest, KeysWithoutAQueryManagerCountFromOne) {
  TOwned<TDataManager> dm(plat::Construct<TDataManager>());
  TDataField* id = AddField(dm.get(), "ID", plat::ftAutoInc);
  // A closed manager makes no records, so the keys checked below are the first ones given out.
  EXPECT_ANY_THROW(dm->CreateRecord());  // closed
  dm->SetOptions(DmoBit(dmoAutoFetch));
  dm->Open();
  void* first = dm->CreateRecord();
  void* second = dm->CreateRecord();
  EXPECT_EQ(1, id->GetAsInteger(first));
  EXPECT_EQ(2, id->GetAsInteger(second));
  EXPECT_EQ(rsUnchanged | rsComplete, dm->GetRecordStatus(first));
  // These records were never inserted into the relation, so the test disposes of them itself.
  dm->DisposeRecord(first);
  dm->DisposeRecord(second);
}

TEST_P(DataManWrite, WritesRunTheScriptAndAnnounceTheRecord) {
  // The change notices counted at the end need this option on top of the defaults.
  Dm->SetOptions(DefaultDataManagerOptions | DmoBit(dmoSynchronization));
  Dm->Open();
  std::vector<std::pair<Integer, void*>> applied;
  Dm->OnRecordApplied = [&](TDataManager*, Integer status, void* old, void*, TSessionContext*) {
    applied.emplace_back(status, old);
  };
  void* rec = NewStaff(7, "IT", "Kuznetsov", 700);
  EXPECT_TRUE(Dm->InsertRecord(rec));
  EXPECT_ANSI_EQ("Kuznetsov", Scalar("select Name from Staff where ID = 7"));
  // Once the row is written, the buffer and the table agree, so the record no longer counts as
  // inserted.
  EXPECT_EQ(rsUnchanged, Dm->GetUpdateStatus(rec, false));
  EXPECT_TRUE(Dm->Modified());
  // This changes only the buffer; the table gets the value when ModifyRecord runs the script.
  Sector("Salary")->SetBufFloat(rec, 750);
  EXPECT_TRUE(Dm->ModifyRecord(rec));
  EXPECT_ANSI_EQ("750.0", Scalar("select Salary from Staff where ID = 7"));
  EXPECT_TRUE(Dm->DeleteRecord(rec));
  EXPECT_ANSI_EQ("0", Scalar("select count(*) from Staff where ID = 7"));
  EXPECT_EQ(4, Dm->RecordCount());
  ASSERT_EQ(3u, Notices().size());
  // Each write gives one notice and one call of OnRecordApplied, in the order of the writes, so a
  // single index serves both lists.
  const Integer statuses[] = {rsInserted, rsModified, rsDeleted};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_ANSI_EQ("Staff", Notices()[i].BookName);
    EXPECT_EQ(7, Notices()[i].Key);
    EXPECT_EQ(statuses[i], Notices()[i].Status);
    EXPECT_EQ(statuses[i], applied[i].first);
  }
}

TEST_P(DataManWrite, UpdateRecordInsertsOrModifies) {
  Dm->Open();
  struct {
    bool InRelation;
    Integer ID;
    TSwapDataStatus Section;
  } cases[] = {{false, 8, swInsertData}, {true, 2, swModifyData}};
  // Key 8 is not in the relation, so UpdateRecord has to insert it; key 2 is loaded and has to be
  // modified. Clearing Runs in each pass lets the size check prove that no other section ran.
  for (auto& c : cases) {
    SCOPED_TRACE(c.ID);
    Runs.clear();
    void* rec = c.InRelation ? Find(c.ID) : NewStaff(c.ID, "HR", "New", 1);
    ASSERT_NE(nullptr, rec);
    Sector("Name")->SetBufString(rec, "Updated");
    EXPECT_TRUE(Dm->UpdateRecord(rec));
    EXPECT_EQ(1, Runs[c.Section]);
    EXPECT_EQ(1u, Runs.size());
    EXPECT_ANSI_EQ("Updated", Scalar("select Name from Staff where ID = " + std::to_string(c.ID)));
    // The relation keeps the very buffer it was given, so the caller's pointer stays good after an
    // insert as well.
    EXPECT_EQ(rec, Find(c.ID));
  }
}

TEST_P(DataManWrite, AnUpdateFromInsideItsOwnChangeEventAnswersFalse) {
  Dm->Open();
  void* rec = Find(1);
  std::vector<bool> nested;
  // The handler runs while the outer ModifyRecord is still busy with this record. Both nested
  // calls must answer false without running a statement or raising the event again; otherwise the
  // handler would call itself without end.
  Dm->OnChangeRecord = [&](TDataManager* dm, void* r, Integer, TSessionContext*) {
    nested.push_back(dm->ModifyRecord(r));
    nested.push_back(dm->DeleteRecord(r));
  };
  Sector("Name")->SetBufString(rec, "Changed");
  EXPECT_TRUE(Dm->ModifyRecord(rec));
  // Exactly two answers also show that the event was raised only once.
  EXPECT_EQ(std::vector<bool>({false, false}), nested);
  EXPECT_EQ(1, Runs[swModifyData]);
  EXPECT_EQ(0, Runs[swDeleteData]);
  EXPECT_EQ(0, Dm->GetRecordStatus(rec) & rsUpdating);
}

TEST_P(DataManWrite, AFailedDeleteKeepsTheRecord) {
  // The statement names a table that does not exist, so the database refuses it and DeleteRecord
  // fails midway.
  Dm->SetSQL(swDeleteData, 0, "delete from NoSuchTable where ID = ~ID");
  Dm->Open();
  void* rec = Find(2);
  EXPECT_ANY_THROW(Dm->DeleteRecord(rec));
  EXPECT_EQ(4, Dm->RecordCount());
  EXPECT_EQ(rec, Find(2));
  EXPECT_EQ(0, Dm->GetRecordStatus(rec) & rsUpdating);
  // A later write must still go through, which shows that the failed delete left no mark behind
  // that blocks the record.
  Sector("Name")->SetBufString(rec, "Still");
  EXPECT_TRUE(Dm->ModifyRecord(rec));
  EXPECT_ANSI_EQ("Still", Scalar("select Name from Staff where ID = 2"));
}

TEST_P(DataManWrite, AFailedInsertLeavesTheRelationAndAFailedModifyMarksTheRecordStale) {
  Dm->Open();
  void* dup = NewStaff(1, "X", "Duplicate", 0);  // the key exists in the table
  EXPECT_ANY_THROW(Dm->InsertRecord(dup));
  EXPECT_EQ(4, Dm->RecordCount());
  // After a failed insert the record is not in the relation and still belongs to the caller, who
  // has to dispose of it.
  Dm->DisposeRecord(dup);
  void* rec = Find(3);
  Dm->SetSQL(swModifyData, 0, "update NoSuchTable set Name = ~Name");
  Sector("Name")->SetBufString(rec, "Unwritten");
  EXPECT_ANY_THROW(Dm->ModifyRecord(rec));
  // Of the three bits only rsStale may be left. The buffer still holds "Unwritten", which the
  // table never received, so the record cannot count as complete.
  EXPECT_EQ(rsStale, Dm->GetRecordStatus(rec) & (rsStale | rsComplete | rsUpdating));
  // A fetch brings the row's values back.
  Dm->FetchRecord(rec);
  EXPECT_ANSI_EQ("Sidorov", Name(rec));
  EXPECT_EQ(0, Dm->GetRecordStatus(rec) & rsStale);
}

TEST_P(DataManWrite, RefreshReadsTheRowOrRemovesAVanishedRecord) {
  Dm->Open();
  void* rec = Find(2);
  // Written straight to the table, past the manager, so the loaded record keeps its old values
  // until it is refreshed.
  Exec("update Staff set Name = null, Salary = 250 where ID = 2");
  {
    TDataWriteHold hold(Dm.get());
    // The answer is 1 when the row was read into the record, and 2, as below, when the row is gone
    // and the record was taken out of the relation.
    EXPECT_EQ(1, Dm->RefreshRecord(rec));
  }
  EXPECT_TRUE(Sector("Name")->BufIsNull(rec));  // a null text clears the former one
  EXPECT_DOUBLE_EQ(250, Sector("Salary")->GetBufFloat(rec));
  Exec("delete from Staff where ID = 2");
  {
    TDataWriteHold hold(Dm.get());
    EXPECT_EQ(2, Dm->RefreshRecord(rec));
  }
  EXPECT_EQ(3, Dm->RecordCount());
  EXPECT_EQ(nullptr, Find(2));
  // The refresh only took the record out of the relation; its buffer is still the caller's to
  // dispose of.
  Dm->DisposeRecord(rec);
}

// A refresh reads the row as loading does: a sector fed from a column of
// another name ("MapFields") gets that column's new value too.
TEST_P(DataManWrite, RefreshFeedsMappedSectorsFromTheirColumns) {
  Exec("alter table Staff add ProgTitle varchar(30)");
  Exec("update Staff set ProgTitle = 'T' || ID");
  AddField(Dm.get(), "Title", plat::ftString, 30);
  // The pair reads sector=column: Title takes its values from ProgTitle. Row 2 therefore loads as
  // "T2".
  Dm->SetInfo("MapFields", 0, "Title=ProgTitle");
  Dm->Open();
  void* rec = Find(2);
  ASSERT_NE(nullptr, rec);
  ASSERT_ANSI_EQ("T2", Sector("Title")->GetBufString(rec));
  Exec("update Staff set ProgTitle = 'Renamed', Salary = 260 where ID = 2");
  {
    TDataWriteHold hold(Dm.get());
    EXPECT_EQ(1, Dm->RefreshRecord(rec));
  }
  EXPECT_ANSI_EQ("Renamed", Sector("Title")->GetBufString(rec));
  EXPECT_DOUBLE_EQ(260, Sector("Salary")->GetBufFloat(rec));
}

TEST_P(DataManWrite, FetchFollowsTheRecordStatus) {
  Dm->SetInfo("FetchData", 0, "select Name from Staff where ID = ~ID");
  struct {
    const char* Name;
    Word Status;
    TDataManagerOptions Extra;
    // The section expected to run. Here swPumpData stands for none at all, and the check in the
    // loop branches on it.
    TSwapDataStatus Runs;
    Word After;
  } cases[] = {
      {"complete", rsUnchanged | rsComplete, 0, swPumpData, rsUnchanged | rsComplete},
      {"stale autofetch", rsUnchanged | rsStale, DmoBit(dmoAutoFetch), swRefreshData, rsUnchanged | rsComplete},
      {"stale", rsUnchanged | rsStale, 0, swRefreshData, rsUnchanged},
      {"partial", rsUnchanged, 0, swFetchData, rsUnchanged | rsComplete},
      {"header", rsUnchanged | rsGroupHeader, 0, swPumpData, rsUnchanged | rsGroupHeader},
  };
  // A stale record is refreshed in both cases but becomes complete only with dmoAutoFetch. A
  // partial one runs the FetchData statement and becomes complete. Complete records and group
  // headers are left as they are.
  for (auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Dm->Close();
    Dm->SetOptions(DefaultDataManagerOptions | c.Extra);
    Dm->Open();
    void* rec = Find(4);
    // A marker that the table does not hold: it survives only if the fetch reads nothing, and
    // gives way to "Abramov" otherwise.
    Sector("Name")->SetBufString(rec, "Stale");
    Dm->SetRecordStatus(rec, c.Status);
    // Cleared after Open, so that only statements run by the fetch are counted.
    Runs.clear();
    Dm->FetchRecord(rec);
    if (c.Runs == swPumpData) {
      EXPECT_TRUE(Runs.empty());
      EXPECT_ANSI_EQ("Stale", Name(rec));
    } else {
      EXPECT_EQ(1, Runs[c.Runs]);
      EXPECT_ANSI_EQ("Abramov", Name(rec));
    }
    EXPECT_EQ(c.After, Dm->GetRecordStatus(rec));
  }
}

TEST_P(DataManWrite, SynchronisationNoticesChangeTheLoadedRecords) {
  Dm->Open();
  std::vector<Integer> seen;
  Dm->OnSynchRecord = [&](TDataManager*, void* rec, Integer status, TSessionContext*) {
    EXPECT_EQ(nullptr, rec);
    seen.push_back(status);
  };
  Exec("update Staff set Name = 'Remote' where ID = 3");
  Exec("insert into Staff values (9, 'HR', 'Newcomer', 900)");
  Exec("delete from Staff where ID = 1");
  void* three = Find(3);
  // The notice brings only a key and a status; the new values are read from the table.
  EXPECT_TRUE(Dm->SynchRecord(3, rsModified, true, true));
  EXPECT_EQ(three, Find(3));  // the same buffer, new values
  EXPECT_ANSI_EQ("Remote", Name(three));
  EXPECT_TRUE(Dm->SynchRecord(9, rsInserted, true, true));
  ASSERT_NE(nullptr, Find(9));
  EXPECT_ANSI_EQ("Newcomer", Name(Find(9)));
  EXPECT_TRUE(Dm->SynchRecord(1, rsDeleted, true, true));
  EXPECT_EQ(nullptr, Find(1));
  EXPECT_TRUE(Dm->SynchRecord(42, rsDeleted, true, true));  // not loaded: nothing changes
  EXPECT_TRUE(Dm->SynchRecord(42, rsModified, true, true));  // no row: nothing changes
  EXPECT_EQ(4, Dm->RecordCount());
  // The handler hears all five notices in order, also the two for key 42 that changed nothing.
  EXPECT_EQ(std::vector<Integer>({rsModified, rsInserted, rsDeleted, rsDeleted, rsModified}), seen);
  // A handler that answers true takes the notice over: the call succeeds, yet record 2 stays
  // loaded although its deletion was announced.
  Dm->OnReceiveRecord = [](TDataManager*, NativeInt, Integer, bool) { return true; };
  EXPECT_TRUE(Dm->SynchRecord(2, rsDeleted, true, true));
  EXPECT_NE(nullptr, Find(2));
  Dm->SetTableName("");
  EXPECT_FALSE(Dm->SynchRecord(2, rsDeleted, true, false));
}

TEST_P(DataManWrite, ATableNameThatIsNoIdentifierIsRefused) {
  Dm->Open();
  // The handler may replace the table name, so the check has to apply to what it returns, before
  // the name becomes part of a statement.
  Dm->OnCheckTableName = [](TDataManager*, TText& name) { name.Assign("Staff; drop table Staff"); };
  EXPECT_ANY_THROW(Dm->SynchRecord(2, rsModified, true, true));
  EXPECT_ANSI_EQ("4", Scalar("select count(*) from Staff"));
}

// Another server's change is read with no lock of the table held, so the
// table may close meanwhile (here: while the statement is made), or close
// and open again: a closed table takes nothing in, an opened one takes the
// row into its new records, once.
TEST_P(DataManWrite, ANoticeReadWhileTheTableClosesGoesOnlyIntoAnOpenTable) {
  Exec("update Staff set Name = 'Remote' where ID = 3");
  Exec("insert into Staff values (9, 'HR', 'Newcomer', 900)");
  struct TCase {
    const char* What;
    bool Reopen;
    Integer Key;
    Integer Status;
  };
  const TCase cases[] = {
      {"closed, a change", false, 3, rsModified},
      {"closed, a new row", false, 9, rsInserted},
      {"opened again, a change", true, 3, rsModified},
      {"opened again, a new row", true, 9, rsInserted},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    Dm->Open();
    bool closed = false;
    Dm->OnCheckTableName = [&](TDataManager*, TText&) {
      // std::exchange gives back the former value, so only the first call closes the table; a
      // further call returns at once.
      if (std::exchange(closed, true)) return;
      TDataWriteHold hold(Dm.get());
      Dm->Close();
      if (c.Reopen) Dm->Open();
    };
    Dm->SynchRecord(c.Key, c.Status, true, true);
    // The handler refers to this pass's local variable and must be gone before the next pass.
    Dm->OnCheckTableName = nullptr;
    ASSERT_TRUE(closed);
    EXPECT_EQ(c.Reopen, Dm->Active());
    if (c.Reopen) {
      // Four rows from the fixture and the new row 9 make five. The reopened table has already
      // loaded the announced row, so taking it in again must not double it.
      EXPECT_EQ(5, Dm->RecordCount()) << "each row once";
      ASSERT_NE(nullptr, Find(c.Key));
      EXPECT_ANSI_EQ(c.Key == 3 ? "Remote" : "Newcomer", Name(Find(c.Key)));
    }
    Dm->Close();
  }
}

// The close and reopen may also fall after the row was read and before the
// write lock is taken (here: heard from the lock trace as that lock is asked
// for), with the row deleted in the database meanwhile. The reopened table
// does not load it, and the old read must not put it back.
TDataManager* ReopenTarget = nullptr;
// At namespace scope because the logger below cannot capture. It holds the step to run inside the
// window, and is empty when there is none.
std::function<void()> ReopenInjection;
void ReopenOnSynchLock(plat::TObject* sender, const AnsiString& info, Integer operation, Integer, Integer) {
  // Lets through only the write lock that the target manager asks for under the name
  // "SynchModify"; locks of other managers or for other purposes pass unheeded.
  if (sender != ReopenTarget || operation != lkWrite || info != "SynchModify" || !ReopenInjection) return;
  // The function is taken out before it is called, so it runs once and the locks it takes itself
  // cannot start it again.
  std::exchange(ReopenInjection, nullptr)();
}

TEST_P(DataManWrite, ARowDeletedWhileTheTableReopensAfterTheReadStaysDeleted) {
  const Integer statuses[] = {rsModified, rsInserted};
  for (const Integer status : statuses) {
    SCOPED_TRACE(status);
    // The injected step deletes row 3, so each pass has to put it back before opening.
    Exec("insert or replace into Staff values (3, 'Sales', 'Sidorov', 300)");
    Dm->Open();
    bool injected = false;
    ReopenTarget = Dm.get();
    ReopenInjection = [&] {
      injected = true;
      Exec("delete from Staff where ID = 3");
      // The trace comes before the lock is raised, so this hold can take and release the lock
      // before SynchRecord gets it.
      TDataWriteHold hold(Dm.get());
      Dm->Close();
      Dm->Open();
    };
    LockerLogger.store(&ReopenOnSynchLock);
    Dm->SynchRecord(3, status, true, true);
    LockerLogger.store(nullptr);
    ReopenTarget = nullptr;
    // Without this, a lock asked for under another name would leave the window untested.
    ASSERT_TRUE(injected);
    EXPECT_EQ(nullptr, Find(3));
    EXPECT_EQ(3, Dm->RecordCount());
    Dm->Close();
  }
}

TEST_P(DataManWrite, CalculatedRecordsAreFilledBeforeTheyAreShared) {
  TDataField* bonus = AddField(Dm.get(), "Bonus", plat::ftFloat);
  bonus->SetCalculated(true);
  Dm->SetOptions(DefaultDataManagerOptions | DmoBit(dmoUseCalcFields));
  Integer calls = 0;
  // Counts its runs, which shows below when a record is calculated anew and when the kept one is
  // used.
  Dm->OnCalcFields = [&](TDataManager* dm, void* rec, TSessionContext*) {
    ++calls;
    // Written through the calculated sector, which asks the relation's hook.
    bonus->SetAsFloat(rec, Sector("Salary")->GetBufFloat(rec) / 10);
  };
  Dm->Open();
  void* rec = Find(2);
  TSessionContext* context = reinterpret_cast<TSessionContext*>(&calls);  // any non-nil context
  EXPECT_EQ(nullptr, Dm->CheckCalcRecord(nullptr, rec, true));  // none made yet, none made now
  void* calc = Dm->CheckCalcRecord(context, rec, true);
  ASSERT_NE(nullptr, calc);
  EXPECT_DOUBLE_EQ(20, bonus->GetAsFloat(rec));
  // Filling a calculated field is not an edit, so the field must not count as modified.
  EXPECT_FALSE(bonus->GetModified(rec));
  EXPECT_EQ(calc, Dm->CheckCalcRecord(context, rec, true));
  EXPECT_EQ(1, calls);
  EXPECT_EQ(1, Dm->CalcRecordCount());
  Sector("Salary")->SetBufFloat(rec, 500);
  Dm->ModifyRecord(rec);  // a change drops the calculated record
  EXPECT_EQ(0, Dm->CalcRecordCount());
  // The dropped record is made again from the new salary: 500 / 10 = 50, where the first one gave
  // 200 / 10 = 20.
  Dm->CheckCalcRecord(context, rec, true);
  EXPECT_DOUBLE_EQ(50, bonus->GetAsFloat(rec));
}

TEST_P(DataManWrite, SearchesAndRangesAnswerFalseWhenClosed) {
  void* rec = nullptr;
  plat::TList list;
  EXPECT_FALSE(Dm->FindInt32KeyBuffer(1, rec));
  EXPECT_FALSE(Dm->FindOrderData({1}, rec));
  EXPECT_FALSE(Dm->GetInt32Scope(1, &list));
  // Set before Open. Search values are matched to these fields in order, and a scope may give just
  // the leading one, as {"IT"} does.
  Dm->SetIndexFieldNames("Dept;Name");
  Dm->Open();
  EXPECT_TRUE(Dm->FindOrderData({"Sales", "Sidorov"}, rec));
  EXPECT_EQ(rec, Find(3));
  EXPECT_TRUE(Dm->GetScope({"IT"}, &list));
  EXPECT_EQ(2, list.Count());
  // Without a list to fill the answer is false, even though the scope has records.
  EXPECT_FALSE(Dm->GetScope({"IT"}, nullptr));
  // Deletes the records from the table as well as the relation: of four rows two are left, and
  // Keys gives them in index order.
  EXPECT_TRUE(Dm->DeleteScope({"Sales"}));
  EXPECT_ANSI_EQ("4,2", Keys());
  EXPECT_ANSI_EQ("2", Scalar("select count(*) from Staff"));
}

}  // namespace
