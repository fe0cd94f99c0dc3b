// The configuration query manager: loading adapter libraries by driver
// name, the functions a library may lack, keys and their seeding, the
// connection parameters, update brackets and placeholders, version
// information; against stand-in libraries and the SQLite adapter.
#include "CfgQueryManager.h"

#include "AnsiStrings.h"
#include "CfgTestSupport.h"
#include "QueryMan.h"
#include "Library.h"
#include "PrintAnsi.h"
#include "RtlPackage.h"
#include "fake/FakeGate.h"

#include <thread>

namespace {

using dbgate::AnsiString;
using dbgate::Integer;
using plat::TComPtr;

AnsiString LoadError(const AnsiString& driver) {
  try {
    dbgate::TCfgQueryManagerPtr manager(dbgate::LoadQueryManager(driver));
  } catch (const plat::Exception& e) {
    return e.what();
  }
  return "loaded";
}

TEST(CfgQueryManagerLoad, DriverNamesAndRequiredFunctions) {
  ASSERT_FALSE(plat::LoadLibrary(qrv::AppPath() + "DBGate_IBDAC")) << "the fallback library must be absent here";
  struct Case {
    const char* Driver;
    const char* Error;
  } cases[] = {
      {"SQLite", "loaded"},
      {"TestMinimal", "loaded"},
      {"Nope", "Адаптер для драйвера СУБД \"Nope\" не найден"},
      {"../bin/DBGate_SQLite", "Адаптер для драйвера СУБД \"../bin/DBGate_SQLite\" не найден"},
      {"", "Адаптер для драйвера СУБД \"\" не найден"},
      {"TestNoStateInfo", "Функция \"GetConnStateInfo\" модуля адаптера СУБД не найдена"},
  };
  for (const Case& c : cases) EXPECT_EQ(LoadError(c.Driver), c.Error) << c.Driver;
}

// A manager on the stand-in library without the two optional functions.
class CfgFakeManager : public ::testing::Test {
 protected:
  void SetUp() override {
    Manager.reset(dbgate::LoadQueryManager("TestMinimal"));
    auto stateOf = reinterpret_cast<fakegate::TFakeGateStateProc>(
        plat::GetProcAddress(Manager->LibHandle(), "FakeGateState"));
    ASSERT_NE(stateOf, nullptr);
    State = stateOf();
    *State = fakegate::TFakeGateState();
  }

  dbgate::TCfgQueryManagerPtr Manager;
  fakegate::TFakeGateState* State = nullptr;
};

TEST_F(CfgFakeManager, OptionalFunctionsHaveStandIns) {
  TComPtr<qrv::ISQLUpdater> updater;
  ASSERT_TRUE(Manager->CreateUpdater(updater));
  plat::TParam* blob = updater->AddParam("B", plat::ftBlob);
  updater->SetParamBlob(blob, "a\0c", 3);
  EXPECT_EQ(blob->AsBlob(), AnsiString("a\0c", 3));
  updater->SetParamBlob(blob, nullptr, 0);
  EXPECT_TRUE(blob->IsNull());

  TComPtr<qrv::IQueryObject> query;
  ASSERT_TRUE(Manager->CreateQueryObject(query));
  query->CheckParamData("P", plat::ftBlob, 2, "xy");

  dbgate::TCfgQueryManagerPtr other(dbgate::LoadQueryManager("TestMinimal"));
  EXPECT_NO_THROW(Manager->AssignLogQMan(other.get()));
  EXPECT_NO_THROW(Manager->AssignLogQMan(nullptr));
}

TEST_F(CfgFakeManager, GeneratorNamesAndKeyRange) {
  struct Case {
    const char* Ident;
    const char* Generator;
  } cases[] = {{"", "Global"}, {"ssPersons", "Persons"}, {"SSPersons", "SSPersons"}, {"Books", "Books"}};
  for (const Case& c : cases) {
    State->Generators.clear();
    State->NextKey = 7;
    EXPECT_EQ(Manager->GenerateKey(c.Ident, 1), 7) << c.Ident;
    ASSERT_EQ(State->Generators.size(), 1u);
    EXPECT_EQ(State->Generators[0], c.Generator);
  }
  const Integer prepares = State->Prepares;
  Manager->GenerateKey("", 1);
  EXPECT_EQ(State->Prepares, prepares) << "a prepared generator is not prepared again";

  State->NextKey = plat::NativeInt(2147483647);
  EXPECT_EQ(Manager->GenerateKey("", 1), 2147483647);
  State->NextKey = plat::NativeInt(2147483648LL);
  EXPECT_THROW(Manager->GenerateKey("", 1), plat::EDatabaseError) << "keys are never cut to 32 bits";
  State->NextKey = -plat::NativeInt(2147483649LL);
  EXPECT_THROW(Manager->GenerateKey("", 1), plat::EDatabaseError);
}

TEST_F(CfgFakeManager, UnpreparedGeneratorGivesZeroAndIsTriedAgain) {
  State->PrepareAnswer = false;
  State->NextKey = 5;
  EXPECT_EQ(Manager->GenerateKey("G", 1), 0);
  EXPECT_EQ(Manager->GenerateKey("G", 1), 0);
  EXPECT_EQ(State->Prepares, 2);
  State->PrepareAnswer = true;
  EXPECT_EQ(Manager->GenerateKey("G", 1), 5);
  EXPECT_EQ(State->Prepares, 3);
}

TEST_F(CfgFakeManager, ParametersExpandAndReachTheAdapterOnConnect) {
  const AnsiString app = qrv::AppPath();
  Manager->SetDBParams("DataBase", "<TARGETDIR>/db.sqlite");
  Manager->SetDBParams("Password", "secret");
  Manager->SetDBParams("DataBase", "<TARGETDIR>/other.sqlite");
  EXPECT_EQ(Manager->GetDBParams("DataBase"), app + "other.sqlite");

  Manager->SetConnected(plat::WordTrue);
  ASSERT_EQ(State->ParamsSet.size(), 2u);
  EXPECT_EQ(State->ParamsSet[0].first, "DataBase");
  EXPECT_EQ(State->ParamsSet[0].second, app + "other.sqlite");
  EXPECT_EQ(State->ParamsSet[1].second, "secret");
  Manager->SetConnected(plat::WordTrue);
  EXPECT_EQ(State->ParamsSet.size(), 2u) << "a connected manager hands nothing over again";
  Manager->SetConnected(plat::WordFalse);
  EXPECT_FALSE(State->Active);
  EXPECT_EQ(State->ParamsSet.size(), 2u);
}

TEST_F(CfgFakeManager, NeutralOperations) {
  Manager->ReserveKeys("G", 5);
  Manager->DisableMonitor();
  Manager->EnableMonitor();
  Manager->SetMaxUserCount(9);
  EXPECT_EQ(Manager->GetMaxUserCount(), 0);
  EXPECT_EQ(Manager->GetUserCount(), 3);
  EXPECT_TRUE(State->Executed.empty());
  EXPECT_TRUE(State->Generators.empty());
}

TEST_F(CfgFakeManager, SynchronizeForwardsWithConnectionNumber) {
  EXPECT_FALSE(Manager->SynchActive());
  Manager->Synchronize("Books", "Persons", 5, 2, plat::WordTrue);  // nothing installed: no effect
  Integer connectNo = -1, key = 0;
  AnsiString book;
  Manager->SetOnSynchBook([&](const char*, const char* bookName, Integer k, Integer, Integer no, plat::WordBool) {
    book = bookName;
    key = k;
    connectNo = no;
  });
  Manager->ResetConnection(2);
  EXPECT_TRUE(Manager->SynchActive());
  Manager->Synchronize("Books", "Persons", 5, 2, plat::WordTrue);
  EXPECT_EQ(book, "Persons");
  EXPECT_EQ(key, 5);
  EXPECT_EQ(connectNo, 2);
}

TEST_F(CfgFakeManager, UpdateBracketsNestAndNamePlaceholders) {
  struct Case {
    Integer Options;
    const char* Expected;
  } cases[] = {{dbgate::optNamedParams, "update T set A = :A, B = :B where ID = :param2 and S = '?'"},
               {0, "update T set A = ?, B = ? where ID = ? and S = '?'"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Options);
    State->Options = c.Options;
    State->Begins = 0;
    State->Ends.clear();
    TComPtr<qrv::ISQLUpdater> updater;
    Manager->CreateUpdater(updater);
    updater->SetSQL("update T set A = ?, B = ? where ID = ? and S = '?'");
    updater->AddParam("A", plat::ftInteger);
    updater->AddParam("B", plat::ftAutoInc);
    updater->BeginUpdates();
    updater->BeginUpdates();
    EXPECT_EQ(updater->GetSQL(), c.Expected);
    EXPECT_EQ(State->Begins, 1);
    updater->EndUpdates(plat::WordTrue);
    EXPECT_TRUE(State->Ends.empty());
    updater->EndUpdates(plat::WordTrue);
    EXPECT_EQ(State->Ends, std::vector<bool>{true});
  }
}

TEST_F(CfgFakeManager, UpdaterFreedInsideBracketsRollsBack) {
  {
    TComPtr<qrv::ISQLUpdater> updater;
    Manager->CreateUpdater(updater);
    updater->BeginUpdates();
  }
  EXPECT_EQ(State->Ends, std::vector<bool>{false});
}

TEST_F(CfgFakeManager, QueryParametersTakeNativeDataBlobsOrNull) {
  TComPtr<qrv::IQueryObject> query;
  Manager->CreateQueryObject(query);
  const Integer number = 42;
  query->CheckParamData("N", plat::ftAutoInc, 0, &number);
  query->CheckParamData("S", plat::ftString, 0, "text");
  query->CheckParamData("Z", plat::ftInteger, 0, nullptr);
  EXPECT_TRUE(query->ExecQuery("update T set N = :N"));
  EXPECT_EQ(State->Executed, std::vector<AnsiString>{"update T set N = :N"});
}

// ---------------------------------------------------------------- on SQLite

using CfgSQLiteManager = cfgtest::TSQLiteFixture;

TEST_F(CfgSQLiteManager, NewGeneratorIsSeededFromItsTable) {
  struct Case {
    const char* Rows;
    Integer Delta;
    Integer First;
  } cases[] = {{"(500)", 1, 501}, {"(500)", 10, 510}, {"(-900), (12)", 1, 901}, {"(3)", 1, 101}};
  Integer n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Rows);
    const AnsiString table = "GEN" + plat::IntToStr(++n);
    Exec("create table " + table + " (ID integer not null primary key)");
    Exec("insert into " + table + " (ID) values " + c.Rows);
    const Integer first = Manager->GenerateKey(table, c.Delta);
    EXPECT_EQ(first, c.First);
    EXPECT_GT(Manager->GenerateKey(table, 1), first) << "the generator continues after the seeded key";
  }
}

TEST_F(CfgSQLiteManager, ExistingGeneratorIsComparedOnlyWhenAsked) {
  Exec("create table PERSONS (ID integer not null primary key)");
  EXPECT_LT(Manager->GenerateKey("ssPersons", 1), 1000);
  Exec("insert into PERSONS (ID) values (1000)");
  for (bool check : {false, true}) {
    dbgate::TCfgQueryManagerPtr again(dbgate::LoadQueryManager("SQLite"));
    again->SetDBParams("DataBase", Folder.File("cfg.sqlite"));
    again->SetConnected(plat::WordTrue);
    again->SetCheckGenVals(check);
    const Integer key = again->GenerateKey("Persons", 1);
    if (check)
      EXPECT_EQ(key, 1001);
    else
      EXPECT_LT(key, 1000);
  }
}

TEST_F(CfgSQLiteManager, ConcurrentFirstUsePreparesOnce) {
  Exec("create table ORDERS (ID integer not null primary key)");
  Exec("insert into ORDERS (ID) values (100)");
  constexpr int Threads = 4, Keys = 20;
  std::vector<std::vector<Integer>> keys(Threads);
  std::vector<std::thread> threads;
  for (int t = 0; t < Threads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < Keys; ++i) keys[static_cast<size_t>(t)].push_back(Manager->GenerateKey("Orders", 1));
    });
  for (std::thread& thread : threads) thread.join();
  std::vector<Integer> all;
  for (const auto& list : keys) all.insert(all.end(), list.begin(), list.end());
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end()) << "no key is drawn twice";
  EXPECT_GT(all.front(), 100);
}

TEST_F(CfgSQLiteManager, VersionInformation) {
  Manager->CheckDBVersion(0);
  EXPECT_FALSE(Manager->ObjectExists("VERSIONINFO", dbgate::otTable));
  Manager->CheckDBVersion(7);
  Exec("insert into VERSIONINFO (ID, VERSIONKEY, VERSIONVALUE) values (102, 2, 45323), (103, 3, 123456789)");
  Manager->CheckDBVersion(8);  // an existing table stays as it is
  Manager->ResetConnection(1);
  EXPECT_EQ(Manager->ConnectNo(), 1);
  EXPECT_EQ(Manager->GetDBParams("DATABASE VERSION"), "7");
  EXPECT_EQ(Manager->GetDBParams("VERSION DATE"), "01.02.2024");
  EXPECT_EQ(Manager->GetDBParams("VERSION CODE"), "[2345-N6789]");
}

TEST_F(CfgSQLiteManager, QueryObjectHandsItsDatasetOver) {
  Exec("create table Q (ID integer not null primary key, NAME varchar(10))");
  TComPtr<qrv::IQueryObject> query;
  Manager->CreateQueryObject(query);
  query->CheckParamData("NAME", plat::ftString, 0, "Сидоров");
  query->ExecQuery("insert into Q (ID, NAME) values (1, :NAME)");
  query->ResetParams();
  plat::TDataSet* owned = query->OpenQuery("select NAME from Q", plat::WordTrue);
  plat::TDataSet* kept = query->OpenQuery("select count(*) from Q", plat::WordFalse);
  EXPECT_NE(owned, kept) << "a handed-over dataset is not reused";
  EXPECT_EQ(owned->Fields()->Fields(0)->AsString(), "Сидоров");
  EXPECT_EQ(kept->Fields()->Fields(0)->AsInteger(), 1);
  query = nullptr;
  EXPECT_EQ(owned->Fields()->Fields(0)->AsString(), "Сидоров");
  plat::Free(owned);
}

TEST_F(CfgSQLiteManager, QueryObjectsAndUpdatersTellTheRowsTheyChanged) {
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
  updater->Execute();
  EXPECT_EQ(qrv::RowsAffectedOf(updater.Get()), 1);
}

}  // namespace
