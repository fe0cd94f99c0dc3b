// What belongs to the SQLite dialect alone: the connection's settings, the
// declared types and ISO texts, result columns without a declaration, and
// values that do not fit their declared column.
#include "ArrayDataSet.h"
#include "DateTime.h"
#include "PrintAnsi.h"
#include "SQLiteAdapter.h"
#include "SQLiteQuery.h"
#include "SQLiteValues.h"
#include "TempFolder.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <thread>

namespace dbgate {
namespace {

using TQueryPtr = plat::TOwned<plat::TDataSet>;

// The fixture gives each test an active adapter on a database file in a folder of its own, so
// tables made by one test are not met by another.
class SQLiteAdapter : public ::testing::Test {
 protected:
  void SetUp() override {
    Adapter.reset(static_cast<TSQLiteAdapter*>(NewAdapter()));
    // The file name has to be set before SetActive: without it the connection fails, as
    // MissingDatabaseNameFailsToConnect shows.
    Adapter->SetParam("DataBase", Folder.Path() + "db.sqlite");
    Adapter->SetActive(plat::WordTrue);
  }
  // Hands out an open dataset that the caller owns. A temporary one, as in Open(...)->Fields(),
  // lives to the end of the full expression, long enough for the comparison to read its field.
  TQueryPtr Open(const AnsiString& sql) {
    TQueryPtr q(Adapter->CreateQuery());
    Adapter->SetQuerySQL(q.get(), sql);
    q->Open();
    return q;
  }
  void Exec(const AnsiString& sql) { Adapter->ExecQuickQuery(sql); }

  // Members are destroyed in reverse order, so Adapter goes before Folder and does not outlive the
  // folder that holds its database.
  qrvtest::TTempFolder Folder;
  plat::TOwned<TSQLiteAdapter> Adapter;
};

TEST_F(SQLiteAdapter, ConnectionSettings) {
  EXPECT_EQ("wal", Open("pragma journal_mode")->Fields()->Fields(0)->AsString());
  EXPECT_EQ(2, Open("pragma synchronous")->Fields()->Fields(0)->AsInteger());  // FULL
  EXPECT_EQ(10000, Open("pragma busy_timeout")->Fields()->Fields(0)->AsInteger());
  EXPECT_EQ(Folder.Path() + "db.sqlite", Adapter->GetParam("DataBase"));
  // The same file name answers under a second parameter name, "server name".
  EXPECT_EQ(Folder.Path() + "db.sqlite", Adapter->GetParam("server name"));
  EXPECT_EQ("YES", Adapter->GetParam("UseTransactions"));
  EXPECT_EQ("", Adapter->GetParam("Password"));
}

TEST_F(SQLiteAdapter, CaseOfCyrillicLetters) {
  // SQLite's built-in upper and lower change ASCII letters alone, so Cyrillic results show that
  // the connection uses functions of its own. These must also keep null as null and let a blob
  // through: x'ff41' is the byte FF followed by "A".
  TQueryPtr q = Open("select upper('Ёжик Abc'), lower('ЁЖИК ABC'), upper(null), upper(x'ff41')");
  EXPECT_ANSI_EQ("ЁЖИК ABC", q->Fields()->Fields(0)->AsString());
  EXPECT_ANSI_EQ("ёжик abc", q->Fields()->Fields(1)->AsString());
  EXPECT_TRUE(q->Fields()->Fields(2)->IsNull());
  EXPECT_EQ(AnsiString("\xFF" "A"), q->Fields()->Fields(3)->AsString());  // bytes that are no UTF-8 pass
}

// A result is read under the connection's own lock; a read that fails
// half way must give it back, or the next thread to use the connection
// would wait for ever.
TEST_F(SQLiteAdapter, AFailedReadGivesTheConnectionLockBack) {
  Exec("create table T (D date)");
  // The first row is a good date and the second is not, so the opening fails after a row has
  // already been read.
  Exec("insert into T values ('2020-01-01'), ('no date')");
  TQueryPtr q(Adapter->CreateQuery());
  Adapter->SetQuerySQL(q.get(), "select D from T");
  EXPECT_THROW(q->Open(), plat::EDatabaseError);
  sqlite3_mutex* lock = sqlite3_db_mutex(static_cast<TSQLiteQuery*>(q.get())->Connection()->Handle());
  // SQLite answers a null mutex for a connection that runs without one; the try below would then
  // prove nothing.
  ASSERT_NE(nullptr, lock);
  // Starts as busy, so the test passes only if the thread really took the lock.
  int tried = SQLITE_BUSY;
  // The try has to come from another thread: the connection's mutex is recursive, so the thread
  // that still held it would get it again and the fault would stay hidden.
  std::thread([&] {
    tried = sqlite3_mutex_try(lock);
    // A mutex is left by the thread that entered it, hence here and not after the join.
    if (tried == SQLITE_OK) sqlite3_mutex_leave(lock);
  }).join();
  EXPECT_EQ(SQLITE_OK, tried);
  // The query object itself must also survive the failure: the same one takes a new text and
  // opens.
  Adapter->SetQuerySQL(q.get(), "select count(*) from T");
  q->Open();
  EXPECT_EQ(2, q->Fields()->Fields(0)->AsInteger());
}

TEST_F(SQLiteAdapter, TransactionsCanBeTurnedOff) {
  Adapter->SetParam("UseTransactions", "no");
  TQueryPtr q(Adapter->CreateQuery());
  // With transactions off both calls answer false and do not throw, so callers need no separate
  // path.
  EXPECT_FALSE(Adapter->BeginTransaction(q.get()));
  EXPECT_FALSE(Adapter->EndTransaction(q.get(), plat::WordTrue));
}

TEST_F(SQLiteAdapter, MissingDatabaseNameFailsToConnect) {
  plat::TOwned<TSQLiteAdapter> adapter(static_cast<TSQLiteAdapter*>(NewAdapter()));
  EXPECT_THROW(adapter->SetActive(plat::WordTrue), plat::EDatabaseError);
  // SQLite creates a missing file but not missing folders, so this path cannot be opened.
  adapter->SetParam("DataBase", Folder.Path() + "no/such/folder/x.db");
  EXPECT_THROW(adapter->SetActive(plat::WordTrue), plat::EDatabaseError);
}

TEST_F(SQLiteAdapter, QueryOfAnotherAdapterIsRefused) {
  plat::TOwned<TSQLiteAdapter> other(static_cast<TSQLiteAdapter*>(NewAdapter()));
  // Both adapters use the same file, which shows that the refusal depends on the adapter that made
  // the query and not on the database.
  other->SetParam("DataBase", Folder.Path() + "db.sqlite");
  other->SetActive(plat::WordTrue);
  TQueryPtr q(other->CreateQuery());
  EXPECT_THROW(Adapter->SetQuerySQL(q.get(), "select 1"), plat::EDatabaseError);
  // A dataset that is no query at all must be refused by the same kind of exception.
  plat::TArrayDataSet plain;
  EXPECT_THROW(Adapter->ExecuteQuery(&plain), plat::EDatabaseError);
}

TEST_F(SQLiteAdapter, RolledBackKeysStayUsedInTheTable) {
  WordBool created = plat::WordFalse;
  // Without this call GenerateKey throws for the name; see GeneratorMustBePrepared.
  Adapter->PrepareGenerator("Docs", created);
  TQueryPtr q(Adapter->CreateQuery());
  Adapter->BeginTransaction(q.get());
  // The key is drawn while the transaction of q is open, and that transaction is then rolled back.
  // The stored value must still equal the key, or the same number could be given out twice.
  NativeInt key = Adapter->GenerateKey("Docs", 5);
  Adapter->EndTransaction(q.get(), plat::WordFalse);
  q.reset();
  // The generator was prepared as "Docs" but its row is found under the upper-cased name.
  EXPECT_EQ(key, Open("select VALUE from DBGATE_GENERATORS where NAME = 'DOCS'")->Fields()->Fields(0)->AsInteger());
}

TEST_F(SQLiteAdapter, IdleConnectionIsClosedAndMadeAgain) {
  Adapter->SetParam("CHECK SESSION TIME", "1");
  Exec("create table I (ID integer)");
  // The first flush leaves the connection that was just used in the pool; the second finds it idle
  // and drops it.
  Adapter->FlushConnections();
  EXPECT_EQ(1u, Adapter->PoolEntries().size());
  Adapter->FlushConnections();
  EXPECT_TRUE(Adapter->PoolEntries().empty());
  // The table outlives the closed connection because it lies in the file. The insert makes a new
  // connection, and the select after it adds no second one to the pool.
  Exec("insert into I values (1)");
  EXPECT_EQ(1, Open("select count(*) from I")->Fields()->Fields(0)->AsInteger());
  EXPECT_EQ(1u, Adapter->PoolEntries().size());
}

TEST_F(SQLiteAdapter, GeneratorMustBePrepared) {
  EXPECT_THROW(Adapter->GenerateKey("Never", 1), plat::EDatabaseError);
}

TEST(SQLiteValues, DeclaredTypes) {
  struct TCase {
    const char* Decl;
    plat::TFieldType Type;
    Integer Size;
  } cases[] = {
      {"varchar(40)", plat::ftString, 40},   {"VARCHAR(7)", plat::ftString, 7},   {"char(3)", plat::ftString, 3},
      {"nvarchar(9)", plat::ftString, 9},    {"integer", plat::ftInteger, 0},     {"INT", plat::ftInteger, 0},
      {"smallint", plat::ftSmallint, 0},     {"unsigned smallint", plat::ftWord, 0}, {"bigint", plat::ftLargeint, 0},
      {"boolean", plat::ftBoolean, 0},       {"double precision", plat::ftFloat, 0}, {"real", plat::ftFloat, 0},
      {"currency", plat::ftCurrency, 0},     {"date", plat::ftDate, 0},           {"time", plat::ftTime, 0},
      {"datetime", plat::ftDateTime, 0},     {"text", plat::ftMemo, 0},           {"blob", plat::ftBlob, 0},
      {"mediumint", plat::ftLargeint, 0},    {"varchar", plat::ftMemo, 0},        {"numeric(10,2)", plat::ftFloat, 0},
  };
  // The table covers upper and lower case, a length in brackets, and types with no length. A
  // varchar without a length has no width to give its field and becomes a memo, while the digits
  // of numeric(10,2) are not taken as a size.
  for (const auto& c : cases) {
    // No case expects ftUnknown or -1, so an output that the function leaves untouched is noticed.
    plat::TFieldType type = plat::ftUnknown;
    Integer size = -1;
    ASSERT_TRUE(FieldTypeOfDecl(c.Decl, type, size)) << c.Decl;
    EXPECT_EQ(c.Type, type) << c.Decl;
    EXPECT_EQ(c.Size, size) << c.Decl;
  }
  plat::TFieldType type;
  Integer size;
  // An empty declaration is how a computed column looks; false tells the caller to find the type
  // in another way, as ColumnsWithoutDeclarationTakeTheirValuesType checks.
  EXPECT_FALSE(FieldTypeOfDecl("", type, size));
}

TEST(SQLiteValues, ISOTexts) {
  // A leap day with a one-digit month, minute and second and 7 milliseconds, so missing zero
  // padding would show in the texts.
  const plat::TDateTime moment = plat::EncodeDateTime(2024, 2, 29, 13, 5, 9, 7);
  EXPECT_EQ("2024-02-29 13:05:09.007", DateTimeToISO(plat::ftDateTime, moment));
  EXPECT_EQ("2024-02-29", DateTimeToISO(plat::ftDate, moment));
  EXPECT_EQ("13:05:09.007", DateTimeToISO(plat::ftTime, moment));
  // In a negative TDateTime the whole part counts days back from 1899-12-30 and the fraction still
  // counts forward within the day: -1.25 is one day back, then a quarter of a day, 06:00.
  EXPECT_EQ("1899-12-29 06:00:00.000", DateTimeToISO(plat::ftDateTime, -1.25));
  struct TCase {
    const char* Text;
    bool Ok;
    plat::TDateTime Value;
  } cases[] = {
      {"2024-02-29 13:05:09.007", true, moment},
      {"2024-02-29T13:05:09.0071", true, moment},
      {"2024-02-29 13:05:09.007Z", true, moment},
      {"2024-02-29", true, plat::EncodeDate(2024, 2, 29)},
      {"13:05", true, plat::EncodeTime(13, 5, 0, 0)},
      {"2023-02-29", false, 0},
      {"2024-02-29 25:00", false, 0},
      {"29.02.2024", false, 0},
      {"2024-02-29 13:05:09.", false, 0},
      {"", false, 0},
  };
  // The accepted texts include the T separator, a trailing Z that shifts nothing, and a fourth
  // decimal that is cut off: .0071 reads as 7 milliseconds. Among the refused are a 29 February in
  // a common year, hour 25 and a point without digits.
  for (const auto& c : cases) {
    plat::TDateTime value = 0;
    EXPECT_EQ(c.Ok, TryISOToDateTime(c.Text, value)) << c.Text;
    if (c.Ok) {
      // Compared as texts to the millisecond, since two doubles for the same moment may differ in
      // their last bits.
      EXPECT_EQ(DateTimeToISO(plat::ftDateTime, c.Value), DateTimeToISO(plat::ftDateTime, value)) << c.Text;
    }
  }
}

TEST_F(SQLiteAdapter, ColumnsWithoutDeclarationTakeTheirValuesType) {
  Exec("create table N (A integer)");
  // An aggregate without a group by yields one row even from an empty table, so the count is 0 and
  // the literals still arrive.
  TQueryPtr q = Open("select 5 as I, 2.5 as R, 'ёлка' as S, x'00ff' as B, null as Z, 3000000000 as W, count(*) as C "
                     "from N");
  struct TCase {
    const char* Name;
    plat::TFieldType Type;
    Integer Size;
  } cases[] = {{"I", plat::ftInteger, 0}, {"R", plat::ftFloat, 0},    {"S", plat::ftString, 4},
               {"B", plat::ftBlob, 0},    {"Z", plat::ftInteger, 0},  {"W", plat::ftLargeint, 0},
               {"C", plat::ftInteger, 0}};
  // The size of S is 4, its letters, although UTF-8 stores them in 8 bytes. W is above 2147483647
  // and so becomes a large integer, and a column that holds nothing but null falls back to
  // integer.
  for (const auto& c : cases) {
    plat::TField* f = q->FieldByName(c.Name);
    EXPECT_EQ(c.Type, f->DataType()) << c.Name;
    EXPECT_EQ(c.Size, f->Size()) << c.Name;
  }
  EXPECT_ANSI_EQ("ёлка", q->FieldByName("S")->AsString());
  EXPECT_EQ(3000000000, q->FieldByName("W")->AsLargeInt());
}

TEST_F(SQLiteAdapter, ValuesWiderThanTheirColumnAreKeptWhole) {
  Exec("create table W (S varchar(3), I integer, M smallint, D datetime)");
  // SQLite does not enforce declared widths: it stores six letters in a varchar(3) and 70000 in a
  // smallint, whose range ends at 32767.
  Exec("insert into W values ('abcdef', 5000000000, 70000, '2024-01-02 03:04:05.006')");
  TQueryPtr q = Open("select * from W");
  // The field grows to the longest value read, 6, and does not cut the text to the declared 3.
  EXPECT_EQ(6, q->FieldByName("S")->Size());
  EXPECT_EQ("abcdef", q->FieldByName("S")->AsString());
  EXPECT_EQ(5000000000, q->FieldByName("I")->AsLargeInt());
  EXPECT_EQ(70000, q->FieldByName("M")->AsInteger());
  Exec("insert into W (D) values ('yesterday')");
  TQueryPtr bad(Adapter->CreateQuery());
  Adapter->SetQuerySQL(bad.get(), "select D from W");
  // A number or text can be widened, but a word in a datetime column has no value to fall back on,
  // so the opening fails and the dataset stays closed.
  EXPECT_THROW(bad->Open(), plat::EDatabaseError);
  EXPECT_FALSE(bad->Active());
}

TEST_F(SQLiteAdapter, OneStatementPerQuery) {
  // Comments, blanks and a lone semicolon after the statement do not count as a second statement.
  Exec("create table S (ID integer);  -- trailing words of a comment\n ; ");
  EXPECT_THROW(Exec("insert into S values (1); insert into S values (2)"), plat::EDatabaseError);
  // Zero rows show that the refusal comes before the first statement runs, not between the two.
  EXPECT_EQ(0, Open("select count(*) from S")->Fields()->Fields(0)->AsInteger());
  EXPECT_THROW(Exec("insert into S values (1); garbage"), plat::EDatabaseError);
}

TEST_F(SQLiteAdapter, SameColumnNamesAreToldApart) {
  TQueryPtr q = Open("select 1 as ID, 2 as ID, 3 as id");
  EXPECT_EQ(3, q->FieldCount());
  // Names are compared without regard to case, so "id" also clashes with "ID"; the third column is
  // reached as ID_2 and keeps its value 3.
  EXPECT_EQ(3, q->FieldByName("ID_2")->AsInteger());
}

TEST_F(SQLiteAdapter, ReopenReadsAgain) {
  Exec("create table R (ID integer)");
  Exec("insert into R values (1)");
  TQueryPtr q = Open("select * from R");
  EXPECT_EQ(1, q->RecordCount());
  // The open dataset holds the rows it read before; Close and Open must run the statement again to
  // see the second one.
  Exec("insert into R values (2)");
  q->Close();
  q->Open();
  EXPECT_EQ(2, q->RecordCount());
}

// Rows go from the statement straight into the dataset: a column whose
// declared width a later row exceeds is widened and the values stored
// before keep their numbers; nulls stay null and Cyrillic texts arrive in
// the code page of the dataset.
TEST_F(SQLiteAdapter, LaterRowsWideningAColumnKeepTheEarlierValues) {
  Exec("create table G (ID integer, M smallint, U unsigned smallint, I integer, S varchar(3))");
  // The first row fits its declared types, so the columns start narrow and have to be widened with
  // values already stored in them.
  Exec("insert into G values (1, 5, 7, -3, 'ёж')");
  Exec("insert into G values (2, -7, null, 2147483647, null)");
  Exec("insert into G values (3, 70000, 65535, 3000000000, 'ёжик')");
  Exec("insert into G values (4, null, 70000, -5000000000, '')");
  TQueryPtr q = Open("select * from G order by ID");
  EXPECT_EQ(plat::ftInteger, q->FieldByName("M")->DataType());
  EXPECT_EQ(plat::ftInteger, q->FieldByName("U")->DataType());
  EXPECT_EQ(plat::ftLargeint, q->FieldByName("I")->DataType());
  EXPECT_EQ(4, q->FieldByName("S")->Size());
  struct TRowCase {
    const char* M;
    const char* U;
    const char* I;
    const char* S;
  } rows[] = {{"5", "7", "-3", "ёж"},
              {"-7", "<null>", "2147483647", "<null>"},
              {"70000", "65535", "3000000000", "ёжик"},
              {"<null>", "70000", "-5000000000", ""}};
  // Null gets a text of its own, so it cannot pass for the empty string that row 4 holds in S.
  auto text = [&](const char* name) {
    plat::TField* f = q->FieldByName(name);
    return f->IsNull() ? AnsiString("<null>") : f->AsString();
  };
  for (const TRowCase& row : rows) {
    // Names the row in a failure message, since the same four checks run for all rows.
    SCOPED_TRACE(q->FieldByName("ID")->AsString());
    EXPECT_EQ(row.M, text("M"));
    EXPECT_EQ(row.U, text("U"));
    EXPECT_EQ(row.I, text("I"));
    EXPECT_ANSI_EQ(row.S, text("S"));
    q->Next();
  }
  EXPECT_TRUE(q->Eof());
}

}  // namespace
}  // namespace dbgate
