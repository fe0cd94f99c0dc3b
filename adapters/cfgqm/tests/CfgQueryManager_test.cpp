// The configuration query manager: loading adapter libraries by driver
// name, the functions a library may lack, keys and their seeding, the
// connection parameters, update brackets and placeholders, version
// information; against stand-in libraries and the SQLite adapter.
#include "CfgQueryManager.h"

#include "AnsiStrings.h"
#include "CfgManagerSuite.h"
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

// Gives one string for both outcomes, "loaded" or the exception's text, so that the cases below
// can compare either. The manager is freed on return, before the next case loads its own.
AnsiString LoadError(const AnsiString& driver) {
  try {
    dbgate::TCfgQueryManagerPtr manager(dbgate::LoadQueryManager(driver));
  } catch (const plat::Exception& e) {
    return e.what();
  }
  return "loaded";
}

TEST(CfgQueryManagerLoad, DriverNamesAndRequiredFunctions) {
  // If this library could be loaded, a driver name without a library of its own might load it
  // instead of giving the "не найден" text expected for "Nope".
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
  // Two different failures are told apart by text. A name that leads to no library, also an empty
  // one or one holding a path, is quoted back unchanged. For TestNoStateInfo the library is found,
  // but a function it must have is missing, and the message names that function.
  for (const Case& c : cases) EXPECT_EQ(LoadError(c.Driver), c.Error) << c.Driver;
}

// A manager on the stand-in library without the two optional functions.
class CfgFakeManager : public ::testing::Test {
 protected:
  // The state is asked of the library without naming a manager, so it belongs to the library and
  // can still hold what an earlier test left. Overwriting it with a default value gives each test
  // zero counters and empty lists to start from.
  void SetUp() override {
    Manager.reset(dbgate::LoadQueryManager("TestMinimal"));
    auto stateOf = reinterpret_cast<fakegate::TFakeGateStateProc>(
        plat::GetProcAddress(Manager->LibHandle(), "FakeGateState"));
    // A fatal check leaves SetUp at once, so a null pointer is not called below.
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
  // The length is passed along because the data holds a zero byte: read as a C string it would end
  // after "a" and lose two of its three bytes.
  updater->SetParamBlob(blob, "a\0c", 3);
  EXPECT_EQ(blob->AsBlob(), AnsiString("a\0c", 3));
  // A null pointer with length 0 makes the parameter null, even though it held a value a moment
  // before.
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
  // The generator's name is the identifier without a leading "ss". The prefix is matched by case,
  // so "ssPersons" gives Persons while "SSPersons" stays whole, and an empty identifier means
  // Global.
  for (const Case& c : cases) {
    State->Generators.clear();
    State->NextKey = 7;
    EXPECT_EQ(Manager->GenerateKey(c.Ident, 1), 7) << c.Ident;
    ASSERT_EQ(State->Generators.size(), 1u);
    EXPECT_EQ(State->Generators[0], c.Generator);
  }
  // Global was already prepared by the first case of the loop, so one more key for it must leave
  // the counter unchanged.
  const Integer prepares = State->Prepares;
  Manager->GenerateKey("", 1);
  EXPECT_EQ(State->Prepares, prepares) << "a prepared generator is not prepared again";

  // 2147483647 is the greatest 32-bit key and still passes. One more would wrap to -2147483648 if
  // cut, and -2147483649 would wrap to 2147483647, so both must raise an exception instead of
  // returning a key that looks valid.
  State->NextKey = plat::NativeInt(2147483647);
  EXPECT_EQ(Manager->GenerateKey("", 1), 2147483647);
  State->NextKey = plat::NativeInt(2147483648LL);
  EXPECT_THROW(Manager->GenerateKey("", 1), plat::EDatabaseError) << "keys are never cut to 32 bits";
  State->NextKey = -plat::NativeInt(2147483649LL);
  EXPECT_THROW(Manager->GenerateKey("", 1), plat::EDatabaseError);
}

// A refused prepare yields key 0, not the waiting 5, and the refusal is not remembered: two calls
// make two prepares, and the third call, now answered with true, prepares once more and returns 5.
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
  // Setting a name again replaces its value and keeps its place, which is why two parameters,
  // DataBase first, reach the adapter on connecting. The tag is already expanded when the value is
  // read back, before any connection exists.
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
  // The limit is accepted but not kept: 9 goes in and 0 comes back.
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
  // The callback holds references to this test's locals while the manager lives on in the fixture,
  // so Synchronize must not be called once the test body has ended.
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

// Placeholders are named by their position among the parameters: the first two become :A and :B,
// and the third, at index 2 with no parameter, becomes :param2. The quoted '?' is text and stays.
// Without optNamedParams the statement is left as it was set.
TEST_F(CfgFakeManager, UpdateBracketsNestAndNamePlaceholders) {
  struct Case {
    Integer Options;
    const char* Expected;
  } cases[] = {{dbgate::optNamedParams, "update T set A = :A, B = :B where ID = :param2 and S = '?'"},
               {0, "update T set A = ?, B = ? where ID = ? and S = '?'"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Options);
    State->Options = c.Options;
    // Both cases share the library's state, so the counts of the first must be cleared before the
    // second.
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
    // Two BeginUpdates calls reached the adapter as one, so the inner end must report nothing;
    // only the end that closes the outermost bracket does.
    updater->EndUpdates(plat::WordTrue);
    EXPECT_TRUE(State->Ends.empty());
    updater->EndUpdates(plat::WordTrue);
    EXPECT_EQ(State->Ends, std::vector<bool>{true});
  }
}

// The inner block releases the updater while its bracket is still open. The adapter must then see
// exactly one end, with false, as nobody confirmed the updates.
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
  // Values go in by address with size 0, so the field type tells how to read them: N points at an
  // integer, S at zero-terminated text, and Z is null. S and Z do not occur in the statement, and
  // it still runs.
  query->CheckParamData("N", plat::ftAutoInc, 0, &number);
  query->CheckParamData("S", plat::ftString, 0, "text");
  query->CheckParamData("Z", plat::ftInteger, 0, nullptr);
  EXPECT_TRUE(query->ExecQuery("update T set N = :N"));
  EXPECT_EQ(State->Executed, std::vector<AnsiString>{"update T set N = :N"});
}

// ---------------------------------------------------------------- on SQLite

cfgtest::TParamList SQLiteParams(const std::string& folder) { return {{"DataBase", folder + "cfg.sqlite"}}; }

// Runs the shared CfgManager suite on SQLite. The driver's name becomes part of the test names, so
// it may hold only letters, digits and underscores. SQLiteParams appends the file name directly,
// so the folder it gets must end with a separator.
INSTANTIATE_TEST_SUITE_P(Drivers, CfgManager, ::testing::Values(cfgtest::TManagerSetup{"SQLite", &SQLiteParams}),
                         [](const auto& info) { return std::string(info.param.Driver); });

}  // namespace
