// The configuration query manager over a real adapter library: keys and
// their seeding from existing tables, version information, query objects
// and row counts. Each test program that includes this suite instantiates
// it with the drivers it runs on (TManagerSetup).
#pragma once
#include "CfgQueryManager.h"
#include "CfgTestSupport.h"
#include "PrintAnsi.h"
#include "QueryMan.h"

#include <algorithm>
#include <thread>

namespace {

using dbgate::AnsiString;
using dbgate::Integer;
using plat::TComPtr;

// Gives these tests their own suite name; Manager, Exec and Connect come from the base fixture.
class CfgManager : public cfgtest::TManagerFixture {};

// Each case lists the IDs already stored, the step and the first key expected. With 500 stored,
// step 1 gives 501 and step 10 gives 510. The pair -900 and 12 gives 901, so the largest absolute
// value counts, and a lone 3 gives 101, as if 100 were the least starting value.
TEST_P(CfgManager, NewGeneratorIsSeededFromItsTable) {
  struct Case {
    const char* Rows;
    Integer Delta;
    Integer First;
  } cases[] = {{"(500)", 1, 501}, {"(500)", 10, 510}, {"(-900), (12)", 1, 901}, {"(3)", 1, 101}};
  Integer n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Rows);
    // A new table name for each case (GEN1, GEN2 and so on) keeps one case from continuing the
    // generator of another.
    const AnsiString table = "GEN" + plat::IntToStr(++n);
    Exec("create table " + table + " (ID integer not null primary key)");
    Exec("insert into " + table + " (ID) values " + c.Rows);
    const Integer first = Manager->GenerateKey(table, c.Delta);
    EXPECT_EQ(first, c.First);
    EXPECT_GT(Manager->GenerateKey(table, 1), first) << "the generator continues after the seeded key";
  }
}

TEST_P(CfgManager, ExistingGeneratorIsComparedOnlyWhenAsked) {
  Exec("create table PERSONS (ID integer not null primary key)");
  // Draws a key while the table is still empty, so the generator exists before the row with ID
  // 1000 is inserted.
  EXPECT_LT(Manager->GenerateKey("ssPersons", 1), 1000);
  Exec("insert into PERSONS (ID) values (1000)");
  // The unchecked pass must come first: the checked one lifts the generator to 1001, after which
  // no key below 1000 could be expected.
  for (bool check : {false, true}) {
    dbgate::TCfgQueryManagerPtr again(Connect());
    again->SetCheckGenVals(check);
    // A key below 1000 in the unchecked pass also shows that "Persons" and "ssPersons" share one
    // generator; a separate new one would have been seeded from the row and given 1001.
    const Integer key = again->GenerateKey("Persons", 1);
    if (check)
      EXPECT_EQ(key, 1001);
    else
      EXPECT_LT(key, 1000);
  }
}

TEST_P(CfgManager, ConcurrentFirstUsePreparesOnce) {
  Exec("create table ORDERS (ID integer not null primary key)");
  Exec("insert into ORDERS (ID) values (100)");
  constexpr int Threads = 4, Keys = 20;
  std::vector<std::vector<Integer>> keys(Threads);
  std::vector<std::thread> threads;
  for (int t = 0; t < Threads; ++t)
    threads.emplace_back([&, t] {
      // Each thread appends only to its own list, and the outer vector has its full size before
      // the threads start, so the lists need no lock.
      for (int i = 0; i < Keys; ++i) keys[static_cast<size_t>(t)].push_back(Manager->GenerateKey("Orders", 1));
    });
  for (std::thread& thread : threads) thread.join();
  std::vector<Integer> all;
  for (const auto& list : keys) all.insert(all.end(), list.begin(), list.end());
  // Sorting puts equal keys side by side, which is what adjacent_find needs, and puts the smallest
  // first for the check against the stored ID 100.
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end()) << "no key is drawn twice";
  EXPECT_GT(all.front(), 100);
}

TEST_P(CfgManager, VersionInformation) {
  // Version 0 must not create the table; the call with 7 below does.
  Manager->CheckDBVersion(0);
  EXPECT_FALSE(Manager->ObjectExists("VERSIONINFO", dbgate::otTable));
  Manager->CheckDBVersion(7);
  Exec("insert into VERSIONINFO (ID, VERSIONKEY, VERSIONVALUE) values (102, 2, 45323), (103, 3, 123456789)");
  Manager->CheckDBVersion(8);  // an existing table stays as it is
  Manager->ResetConnection(1);
  EXPECT_EQ(Manager->ConnectNo(), 1);
  // Still 7 rather than 8, which proves that the second call left the stored version alone.
  EXPECT_EQ(Manager->GetDBParams("DATABASE VERSION"), "7");
  // The stored 45323 is a day count from 30.12.1899, shown as day, month and year.
  EXPECT_EQ(Manager->GetDBParams("VERSION DATE"), "01.02.2024");
  EXPECT_EQ(Manager->GetDBParams("VERSION CODE"), "[2345-N6789]");
}

TEST_P(CfgManager, QueryObjectHandsItsDatasetOver) {
  Exec("create table Q (ID integer not null primary key, NAME varchar(10))");
  TComPtr<qrv::IQueryObject> query;
  Manager->CreateQueryObject(query);
  // Size 0 with a type that is no blob sends the text through SetData instead of SetBlobData.
  query->CheckParamData("NAME", plat::ftString, 0, "Сидоров");
  query->ExecQuery("insert into Q (ID, NAME) values (1, :NAME)");
  query->ResetParams();
  plat::TDataSet* owned = query->OpenQuery("select NAME from Q", plat::WordTrue);
  // The first dataset was handed over, so this call has to create a second one, which the query
  // object keeps.
  plat::TDataSet* kept = query->OpenQuery("select count(*) from Q", plat::WordFalse);
  EXPECT_NE(owned, kept) << "a handed-over dataset is not reused";
  EXPECT_EQ(owned->Fields()->Fields(0)->AsString(), "Сидоров");
  EXPECT_EQ(kept->Fields()->Fields(0)->AsInteger(), 1);
  // Releasing the query object frees the dataset it kept, so kept must not be used from here on.
  // The owned one must still be readable, and the test frees it itself.
  query = nullptr;
  EXPECT_EQ(owned->Fields()->Fields(0)->AsString(), "Сидоров");
  plat::Free(owned);
}

TEST_P(CfgManager, QueryObjectsAndUpdatersTellTheRowsTheyChanged) {
  Exec("create table R (ID integer not null primary key, N integer)");
  Exec("insert into R (ID, N) values (1, 0)");
  Exec("insert into R (ID, N) values (2, 0)");
  TComPtr<qrv::IQueryObject> query;
  Manager->CreateQueryObject(query);
  EXPECT_EQ(qrv::RowsAffectedOf(query.Get()), -1) << "nothing run yet";
  struct {
    const char* Sql;
    Integer Rows;
  } cases[] = {
      {"update R set N = 1", 2},
      {"update R set N = 2 where ID = 7", 0},
      {"create table R2 (ID integer)", 0},  // not the previous statement's count
      {"delete from R where ID = 1", 1},
  };
  // The statements run in order on the same table, and the final delete leaves only the row with
  // ID 2, which the updater below then changes.
  for (const auto& c : cases) {
    query->ExecQuery(c.Sql);
    EXPECT_EQ(qrv::RowsAffectedOf(query.Get()), c.Rows) << c.Sql;
  }
  plat::TDataSet* owned = query->OpenQuery("select N from R", plat::WordTrue);
  EXPECT_EQ(qrv::RowsAffectedOf(query.Get()), -1) << "the dataset was handed over";
  plat::Free(owned);

  TComPtr<qrv::ISQLUpdater> updater;
  Manager->CreateUpdater(updater);
  updater->SetSQL("update R set N = 3 where ID = 2");
  // Executed without BeginUpdates, so the row count does not depend on a transaction bracket.
  updater->Execute();
  EXPECT_EQ(qrv::RowsAffectedOf(updater.Get()), 1);
}

}  // namespace
