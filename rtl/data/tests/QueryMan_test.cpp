// The query manager facade over a connection: neutral answers without one,
// placeholders by the adapter's option bits, selects owned by the caller,
// row counts and the trace of writes that matched nothing, nested real
// transactions, synchronisation notices and dataset field lookups.
#include "QueryMan.h"

#include "ArrayDataSet.h"
#include "Library.h"
#include "PrintAnsi.h"
#include "QueryPaths.h"
#include "SQLiteQueryManager.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <thread>

using namespace qrv;
using plat::TComPtr;
using qrvtest::TSQLiteQueryManager;

namespace {

using plat::TOwned;

// The log lines written while a test runs.
std::vector<AnsiString> LogLines;
void CaptureLog(const AnsiString& sender, const AnsiString& text, Integer level, Integer value) {
  LogLines.push_back(text);
}

class QueryManagerTest : public testing::Test {
 protected:
  // Opens the same file on every call and creates T in it, so a test that connects twice must drop
  // T in between. A failed ASSERT leaves only this function, not the calling test.
  void Connect(Integer options) {
    Sqlite = qrvtest::CreateSQLiteQueryManager(Folder.File("db.sqlite"), options);
    Manager->SetQueryManager(Sqlite.Get());
    ASSERT_TRUE(Manager->ExecQuery("create table T (ID integer, Name varchar(40))"));
  }
  // Asks Sqlite directly and not through Manager, so it still answers once Manager has been given
  // another connection or none.
  AnsiString Count() { return Sqlite->Scalar("select count(*) from T"); }

  // Members are destroyed in reverse order: the manager lets go first, then the connection, and
  // the folder with the database file goes last.
  qrvtest::TTempFolder Folder;
  TComPtr<TSQLiteQueryManager> Sqlite;
  TOwned<TQueryManager> Manager{plat::Construct<TQueryManager>()};
};

TEST_F(QueryManagerTest, WithoutConnectionEveryOperationAnswersNeutrally) {
  TAnsiStrings list;
  EXPECT_EQ(Manager->OpenQuery("select 1"), nullptr);
  EXPECT_FALSE(Manager->ExecQuery("delete from T"));
  EXPECT_EQ(Manager->GenerateKey("T", 1), 0);
  EXPECT_ANSI_EQ("?", Manager->ParamInQuery("ID"));
  EXPECT_FALSE(Manager->ObjectExists("T", 0));
  EXPECT_FALSE(Manager->GetObjectList("", 0, &list));
  EXPECT_FALSE(Manager->GetConnected());
  EXPECT_FALSE(Manager->NamedParams());
  EXPECT_ANSI_EQ("", Manager->GetDBParams("Server"));
  Manager->StartTransaction();
  EXPECT_FALSE(Manager->InTransaction());
  TQueryObject query(Manager.get());
  EXPECT_EQ(query.OpenQuery("select 1", true), nullptr);
  EXPECT_FALSE(query.ExecQuery("select 1"));
}

TEST_F(QueryManagerTest, PlaceholderFollowsTheNamedParameterBit) {
  // Bit 0 of the options chooses the named placeholder and bit 1 the answer of CanGetCurrGen,
  // independently: 2 gives a bare question mark with true, 3 gives :ID with true.
  struct {
    Integer Options;
    const char* Placeholder;
    bool CurrGen;
  } cases[] = {{0, "?", false}, {1, ":ID", false}, {2, "?", true}, {3, ":ID", true}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.Options);
    Connect(c.Options);
    EXPECT_ANSI_EQ(c.Placeholder, Manager->ParamInQuery("ID"));
    EXPECT_EQ(Manager->CanGetCurrGen(), c.CurrGen);
    Manager->ExecQuery("drop table T");
  }
}

TEST_F(QueryManagerTest, OpenQueryHandsTheCallerADatasetThatOutlivesTheQuery) {
  Connect(0);
  ASSERT_TRUE(Manager->ExecQuery("insert into T values (1, 'Иванов')"));
  TOwned<plat::TDataSet> ds(Manager->OpenQuery("select ID, Name from T"));
  ASSERT_NE(ds, nullptr);
  ASSERT_TRUE(ds->Active());
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 1);
  EXPECT_ANSI_EQ("Иванов", ds->FieldByName("Name")->AsString());
  // The lookup ignores case and gives the dataset's own field object, not a copy.
  EXPECT_EQ(FindDataSetField(ds.get(), "id"), ds->FieldByName("ID"));
  EXPECT_EQ(FindDataSetField(ds.get(), "Missing"), nullptr);
  EXPECT_EQ(FindDataSetField(nullptr, "ID"), nullptr);
  try {
    // Unlike FindDataSetField, which answers null for an unknown name, this one raises; FAIL is
    // reached only when it does not.
    DataSetFieldByName(ds.get(), "Missing");
    FAIL() << "no exception";
  } catch (const plat::Exception& e) {
    EXPECT_ANSI_EQ("Поле с именем \"Missing\" не найдено", e.Message());
  }
}

// An error of the database is not folded into the null or false that stand for a missing
// connection, so callers can tell the two apart.
TEST_F(QueryManagerTest, DatabaseErrorsPassThrough) {
  Connect(0);
  EXPECT_THROW(Manager->OpenQuery("select * from Nowhere"), plat::EDatabaseError);
  EXPECT_THROW(Manager->ExecQuery("insert into Nowhere values (1)"), plat::EDatabaseError);
}

TEST_F(QueryManagerTest, ExecQueryCountsRowsAndTracesWritesThatMatchedNothing) {
  Connect(0);
  Manager->ExecQuery("insert into T values (1, 'a')");
  Manager->ExecQuery("insert into T values (2, 'b')");
  LogLines.clear();
  plat::WriteLogInfoProc = &CaptureLog;
  // The cases share one table and run in this order: the first must still see both rows, the last
  // takes one away. The second begins with spaces and capitals, so the kind of statement is
  // recognised in spite of both; an insert that adds nothing leaves no trace line.
  struct {
    const char* Sql;
    Integer Rows;
    bool Logged;
  } cases[] = {
      {"update T set Name = 'c'", 2, false},
      {"  UPDATE T set Name = 'c' where ID = 9", 0, true},
      {"delete from T where ID = 9", 0, true},
      {"insert into T select * from T where ID = 9", 0, false},
      {"delete from T where ID = 1", 1, false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.Sql);
    LogLines.clear();
    // A value no case expects, so a call that leaves the count unset fails the check.
    Integer rows = -2;
    EXPECT_TRUE(Manager->ExecQuery(c.Sql, &rows));
    EXPECT_EQ(rows, c.Rows);
    EXPECT_EQ(LogLines.size(), c.Logged ? 1u : 0u);
  }
  // The hook is global; left set, it would go on collecting lines from later tests.
  plat::WriteLogInfoProc = nullptr;
}

TEST_F(QueryManagerTest, TransactionsCommitOrRollBackTogether) {
  Connect(0);
  Manager->StartTransaction();
  EXPECT_TRUE(Manager->InTransaction());
  Manager->ExecQuery("insert into T values (1, 'a')");
  Manager->ExecQuery("insert into T values (2, 'b')");
  Manager->RollBack();
  EXPECT_FALSE(Manager->InTransaction());
  EXPECT_ANSI_EQ("0", Count());

  Manager->StartTransaction();
  Manager->ExecQuery("insert into T values (1, 'a')");
  Manager->Commit();
  EXPECT_ANSI_EQ("1", Count());
}

// The inner RollBack takes the depth from 2 to 1 and leaves the manager in a transaction. The
// outer Commit ends it without an exception, yet both rows are gone, the one inserted before the
// inner level too.
TEST_F(QueryManagerTest, AnInnerRollbackIsNotLostByTheOuterCommit) {
  Connect(0);
  Manager->StartTransaction();
  Manager->ExecQuery("insert into T values (1, 'a')");
  Manager->StartTransaction();
  Manager->ExecQuery("insert into T values (2, 'b')");
  Manager->RollBack();
  EXPECT_TRUE(Manager->InTransaction());
  Manager->Commit();
  EXPECT_FALSE(Manager->InTransaction());
  EXPECT_ANSI_EQ("0", Count());
}

TEST_F(QueryManagerTest, ATransactionBelongsToTheThreadThatStartedIt) {
  Connect(0);
  Manager->StartTransaction();
  Manager->ExecQuery("insert into T values (1, 'a')");
  // Starts as true so that the check after the join fails if the other thread never stored its
  // answer.
  bool seen = true;
  std::thread other([&] {
    seen = Manager->InTransaction();
    // Not its transaction: there is nothing to end, which is not a success.
    EXPECT_THROW(Manager->Commit(), plat::EDatabaseError);
    EXPECT_THROW(Manager->RollBack(), plat::EDatabaseError);
  });
  other.join();
  EXPECT_FALSE(seen);
  EXPECT_TRUE(Manager->InTransaction());
  Manager->RollBack();
  EXPECT_ANSI_EQ("0", Count());
}

TEST_F(QueryManagerTest, ReplacingTheConnectionRollsBackItsOpenTransaction) {
  Connect(0);
  Manager->StartTransaction();
  Manager->ExecQuery("insert into T values (1, 'a')");
  // The switch comes from the thread that holds the transaction, so waiting for its end would
  // never finish; the open work is rolled back instead.
  Manager->SetQueryManager(nullptr);
  EXPECT_FALSE(Manager->InTransaction());
  EXPECT_ANSI_EQ("0", Count());
  // Its end finds the transaction gone and says so, once per level.
  EXPECT_THROW(Manager->Commit(), plat::EDatabaseError);
  Manager->Commit();  // no connection, nothing open: nothing to do
}

// Another thread's open transaction: a switch waits for its end, so that
// its commit writes what it says; a switch that would wait too long
// refuses and changes nothing.
TEST_F(QueryManagerTest, ReplacingTheConnectionWaitsForTransactionsOfOtherThreads) {
  Connect(0);
  TComPtr<TSQLiteQueryManager> second = qrvtest::CreateSQLiteQueryManager(Folder.File("second.sqlite"), 0);
  struct Case {
    const char* Name;
    Cardinal Timeout;
    bool Replaced;
  } cases[] = {{"waits", 60000, true}, {"refuses", 20, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Manager->SetQueryManager(Sqlite.Get());
    Manager->SetSwitchTimeout(c.Timeout);
    // opened holds the main thread back until the writer's transaction is open; release holds the
    // refused case's writer until the switch has given up. In the waiting case the writer must not
    // wait for release, since it is set only after the switch returns.
    std::promise<void> opened, release;
    std::shared_future<void> released = release.get_future().share();
    std::thread writer([&] {
      Manager->StartTransaction();
      Manager->ExecQuery("insert into T values (1, 'a')");
      opened.set_value();
      // The refusing case lets the writer go only after the switch gave up.
      if (!c.Replaced) released.wait();
      // Keeps the transaction open a little longer, so the waiting switch is likely to meet it
      // unfinished.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      EXPECT_NO_THROW(Manager->Commit());
    });
    opened.get_future().wait();
    if (c.Replaced) {
      EXPECT_NO_THROW(Manager->SetQueryManager(second.Get()));
    } else {
      EXPECT_THROW(Manager->SetQueryManager(second.Get()), plat::EDatabaseError);
    }
    release.set_value();
    writer.join();
    EXPECT_EQ(Manager->QueryManager(), c.Replaced ? static_cast<IQueryManager*>(second.Get()) : Sqlite.Get());
    EXPECT_ANSI_EQ("1", Count()) << "the commit wrote its row";
    // Empties the table so that the next case again expects exactly one row.
    Sqlite->Connection()->Exec("delete from T");
  }
}

TEST_F(QueryManagerTest, SynchronizeNeedsAModuleName) {
  Connect(0);
  Manager->Synchronize("Books", 5, 2, true);
  EXPECT_TRUE(Sqlite->Notices().empty());
  Manager->SetModule("Catalog");
  Manager->Synchronize("Books", 5, 4, true);
  ASSERT_EQ(Sqlite->Notices().size(), 1u);
  const auto& n = Sqlite->Notices()[0];
  EXPECT_ANSI_EQ("Catalog", n.Module);
  EXPECT_ANSI_EQ("Books", n.BookName);
  EXPECT_EQ(n.Key, 5);
  EXPECT_EQ(n.Status, 4);
  EXPECT_TRUE(n.Order);
}

// Counts the calls of the list function, to see that a nil list never
// reaches the adapter.
class TCountingManager : public TSQLiteQueryManager {
 public:
  using TSQLiteQueryManager::TSQLiteQueryManager;
  plat::WordBool GetObjectList(const AnsiString& name, Integer type, IAnsiStrings* list) override {
    ++Calls;
    return TSQLiteQueryManager::GetObjectList(name, type, list);
  }
  Integer Calls = 0;
};

TEST_F(QueryManagerTest, ObjectListsAndStructureCalls) {
  TComPtr<TCountingManager> counting(new TCountingManager(Folder.File("c.sqlite"), 0));
  Manager->SetQueryManager(counting.Get());
  // The null list is refused while a connection is present, so the false comes from the manager
  // itself and the counter stays at 0.
  EXPECT_FALSE(Manager->GetObjectList("", 0, nullptr));
  EXPECT_EQ(counting->Calls, 0);
  Manager->ExecQuery("create table Books (ID integer)");
  TAnsiStrings list;
  EXPECT_TRUE(Manager->GetObjectList("", 0, &list));
  EXPECT_EQ(counting->Calls, 1);
  EXPECT_GE(list.IndexOf("Books"), 0);
  EXPECT_TRUE(Manager->ObjectExists("books", 0));
  Manager->CreateIndex("BooksID", "Books", "ID");
  EXPECT_TRUE(Manager->ObjectExists("BooksID", 1));
  EXPECT_TRUE(Manager->DeleteObject("BooksID", 1));
  EXPECT_FALSE(Manager->ObjectExists("BooksID", 1));
}

// A generator adds the step and returns the result: after 1 and 2, a step of 10 gives 12.
// ResetSequence stores the last used value, so a reset to 100 makes the next key 101.
TEST_F(QueryManagerTest, KeysComeFromNamedGenerators) {
  Connect(0);
  EXPECT_EQ(Manager->GenerateKey("Cards", 1), 1);
  EXPECT_EQ(Manager->GenerateKey("ssCards", 1), 2);  // "ss" names the same generator
  EXPECT_EQ(Manager->GenerateKey("Cards", 10), 12);
  EXPECT_EQ(Manager->GenerateKey("", 1), 1);
  Manager->ResetSequence("Cards", 100);
  EXPECT_EQ(Manager->GenerateKey("Cards", 1), 101);
}

// The query object's typed values on the stand-in and on the adapter: each
// value comes back from its column in its own form, and a text written like
// SQL stays a value, in a write as in a select.
class QueryObjectValuesTest : public testing::TestWithParam<qrvtest::TQueryPath> {
 protected:
  // V is made over the check connection, so the path under test only has to write and read it.
  void SetUp() override {
    Db = std::make_unique<qrvtest::TTestDatabase>(GetParam(), Folder.File("values.sqlite"));
    Db->Exec("create table V (ID integer, Name varchar(60), Info blob, Stamp datetime)");
    Manager->SetQueryManager(Db->Manager());
  }
  AnsiString P(const char* name) { return Manager->ParamInQuery(name); }

  qrvtest::TTempFolder Folder;
  std::unique_ptr<qrvtest::TTestDatabase> Db;
  TOwned<TQueryManager> Manager{plat::Construct<TQueryManager>()};
};

TEST_P(QueryObjectValuesTest, TypedValuesReachTheirColumnsAsValues) {
  // Pasted into the statement, this text would close the literal and delete from V; bound as a
  // value it must come back unchanged.
  const AnsiString hostile = "Иванов'); delete from V; --";
  // The length is given because a zero byte would end a plain C string after one character; hex
  // shows all three bytes as 610062.
  const AnsiString bytes("a\0b", 3);
  // The fraction .75 of a day is 18:00 and is exact in binary, so the round trip can be compared
  // as a double.
  const plat::TDateTime stamp = 45000.75;
  for (Integer id : {7, 8})
    ASSERT_TRUE(TQueryObject(Manager.get())
                    .BindInteger("ID", id)
                    .BindString("Name", hostile)
                    .BindBlob("Info", bytes)
                    .BindDateTime("Stamp", stamp)
                    .ExecQuery("insert into V (ID, Name, Info, Stamp) values (" + P("ID") + ", " + P("Name") + ", " +
                               P("Info") + ", " + P("Stamp") + ")"));
  EXPECT_ANSI_EQ(Db->Scalar("select group_concat(ID || '|' || hex(Info), ',') from V"), "7|610062,8|610062");

  TQueryObject select(Manager.get());
  // The values are bound in the order in which their placeholders stand in the text, Name before
  // ID, since a bare question mark carries no name to match them by.
  select.BindString("Name", hostile).BindInteger("ID", 8);
  TOwned<plat::TDataSet> rows(
      select.OpenQuery("select ID, Name, Stamp from V where Name = " + P("Name") + " and ID = " + P("ID"), true));
  ASSERT_TRUE(rows);
  ASSERT_FALSE(rows->Eof());
  EXPECT_EQ(rows->Fields()->Fields(0)->AsInteger(), 8);
  EXPECT_ANSI_EQ(rows->Fields()->Fields(1)->AsString(), hostile);
  EXPECT_DOUBLE_EQ(rows->Fields()->Fields(2)->AsDateTime(), stamp);
  rows->Next();
  EXPECT_TRUE(rows->Eof());
}

QRV_ON_BOTH_QUERY_PATHS(QueryObjectValuesTest);

}  // namespace
