// What belongs to the PostgreSQL dialect alone: markers in the server's
// numbered form, the sequences behind generators, types of expression
// columns, failed transactions, and settings that reach the server only as
// the values they are.
#include "DateTime.h"
#include "PGAdapter.h"
#include "PGQuery.h"
#include "PGTestCluster.h"
#include "PGValues.h"
#include "PrintAnsi.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

namespace dbgate {
namespace {

// Runs the PostgreSQL adapter against the test cluster, after first checking the marker, column
// type and sequence name helpers without a connection. NewAdapter and CreateQuery hand out raw
// pointers, so the two deleters let unique_ptr release them through plat::Free. The fixture
// connects one adapter per test, with parameters taken from that test's temporary folder.
// Statements with results go through Query, Open and Scalar, the others through Exec or
// ExecuteQuery.
struct TAdapterFree {
  void operator()(TDataBaseAdapter* a) const { plat::Free(a); }
};
struct TPGQueryFree {
  void operator()(plat::TDataSet* q) const { plat::Free(q); }
};
using TPGQueryPtr = std::unique_ptr<plat::TDataSet, TPGQueryFree>;
using TAdapterPtr = std::unique_ptr<TPGAdapter, TAdapterFree>;

// Order lists the index of the parameter behind $1, $2 and so on. For "select :B, :A" with A at 0
// and B at 1, B is met first and becomes $1, which gives {1, 0}. A repeated marker reuses its
// number, names match in any case, and markers inside quotes or comments, like the "::" of a cast,
// stay as they are.
TEST(PGMarkers, NumberedOncePerParameter) {
  struct TCase {
    const char* SQL;
    std::vector<const char*> Params;  // names; empty for positional ones
    const char* Expected;
    std::vector<int> Order;  // parameter indices in the order of the numbers
  } cases[] = {
      {"select :A, :B, :a", {"A", "B"}, "select $1, $2, $1", {0, 1}},
      {"select :B, :A", {"A", "B"}, "select $1, $2", {1, 0}},
      {"select ?, ?, ?", {"", "", ""}, "select $1, $2, $3", {0, 1, 2}},
      {"select ?2, ?1, ?2", {"", ""}, "select $1, $2, $1", {1, 0}},
      {"select ':A', \":A\", :A -- :A\n", {"A"}, "select ':A', \":A\", $1 -- :A\n", {0}},
      {"select 1::integer", {}, "select 1::integer", {}},
  };
  for (const auto& c : cases) {
    plat::TParams params;
    for (const char* name : c.Params) params.AddParameter()->SetName(name);
    std::vector<const plat::TParam*> ordered;
    EXPECT_EQ(c.Expected, NumberPGMarkers(c.SQL, params, ordered)) << c.SQL;
    std::vector<int> order;
    for (const plat::TParam* p : ordered) order.push_back(p->Index());
    EXPECT_EQ(c.Order, order) << c.SQL;
  }
  // A named marker with no parameter behind it must raise an error here, before the text could go
  // to a server.
  plat::TParams none;
  std::vector<const plat::TParam*> ordered;
  EXPECT_THROW(NumberPGMarkers("select :X", none, ordered), plat::EDatabaseError);
}

TEST(PGTypes, ColumnTypesOfEveryFieldType) {
  struct TCase {
    plat::TFieldType Type;
    Integer Size;
    const char* Text;
  } cases[] = {
      {plat::ftString, 40, "varchar(40)"},   {plat::ftString, 0, "integer"},
      {plat::ftSmallint, 0, "smallint"},     {plat::ftWord, 0, "numeric(5,0)"},
      {plat::ftBoolean, 0, "numeric(1,0)"},  {plat::ftInteger, 0, "integer"},
      {plat::ftAutoInc, 0, "integer not null"}, {plat::ftLargeint, 0, "bigint"},
      {plat::ftFloat, 0, "double precision"}, {plat::ftCurrency, 0, "numeric(19,4)"},
      {plat::ftDate, 0, "date"},             {plat::ftTime, 0, "time(3)"},
      {plat::ftDateTime, 0, "timestamp(3)"}, {plat::ftMemo, 0, "text"},
      {plat::ftBlob, 0, "bytea"},            {plat::ftTypedBinary, 0, "bytea"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.Text, PGFieldType(c.Type, c.Size)) << int(c.Type);
}

// A name of exactly MaxPGGeneratorName letters is accepted and one letter more is refused, so the
// limit itself is a legal length.
TEST(PGNames, SequenceNamesAreCheckedAndLowerCase) {
  EXPECT_EQ("seq_persons", PGSequenceName("Persons"));
  EXPECT_EQ("seq_" + AnsiString(MaxPGGeneratorName, 'a'), PGSequenceName(AnsiString(MaxPGGeneratorName, 'A')));
  for (const AnsiString& bad : {AnsiString(MaxPGGeneratorName + 1, 'a'), AnsiString("x; drop table t"),
                                AnsiString("a-b"), AnsiString("")})
    EXPECT_THROW(PGSequenceName(bad), plat::EDatabaseError) << bad;
}

class PGAdapter : public ::testing::Test {
 protected:
  void SetUp() override { Adapter = Connect(); }
  // The values in extra are set after those of the cluster so that they can replace them.
  // SetActive comes last because it opens the connection with whatever has been set by then.
  TAdapterPtr Connect(const pgtest::TParamList& extra = {}) {
    // The cast is not checked at run time: NewAdapter has to return a TPGAdapter here.
    TAdapterPtr adapter(static_cast<TPGAdapter*>(NewAdapter()));
    for (const auto& [name, value] : pgtest::Params(Folder.Path())) adapter->SetParam(name, value);
    for (const auto& [name, value] : extra) adapter->SetParam(name, value);
    adapter->SetActive(plat::WordTrue);
    return adapter;
  }
  TPGQueryPtr Query(const AnsiString& sql) {
    TPGQueryPtr q(Adapter->CreateQuery());
    Adapter->SetQuerySQL(q.get(), sql);
    return q;
  }
  TPGQueryPtr Open(const AnsiString& sql) {
    TPGQueryPtr q = Query(sql);
    q->Open();
    return q;
  }
  // The temporary query lives until the end of the full expression, so the returned string is
  // complete before the query is freed.
  AnsiString Scalar(const AnsiString& sql) { return Open(sql)->Fields()->Fields(0)->AsString(); }
  void Exec(const AnsiString& sql) { Adapter->ExecQuickQuery(sql); }

  // Declared before Adapter because members are destroyed in reverse order: the connection goes
  // first, the folder after it.
  qrvtest::TTempFolder Folder;
  TAdapterPtr Adapter;
};

TEST_F(PGAdapter, SessionSpeaksUTF8AndISODates) {
  EXPECT_EQ("UTF8", Scalar("show client_encoding"));
  EXPECT_EQ("ISO, YMD", Scalar("show DateStyle"));
  EXPECT_ANSI_EQ("Ёжик", Scalar("select 'Ёжик'::text"));
  EXPECT_EQ("4", Scalar("select length('Ёжик'::text)")) << "four characters, not eight bytes";
}

TEST_F(PGAdapter, SettingsReachTheServerAsTheyAre) {
  EXPECT_EQ(pgtest::Database(Folder.Path()), Scalar("select current_database()"));
  EXPECT_EQ("127.0.0.1." + pgtest::Database(Folder.Path()), Adapter->GetParam("Server name"));
  // A value that would add a keyword to a connection string is only a name.
  for (const char* database : {"x dbname=postgres", "x' dbname='postgres"}) {
    // Needs an adapter of its own, since the fixture's is already connected. If the value were
    // parsed as connection keywords, it would select the database postgres and could connect;
    // taken whole, it names a database that does not exist, and SetActive throws.
    TAdapterPtr adapter(static_cast<TPGAdapter*>(NewAdapter()));
    for (const auto& [name, value] : pgtest::Params(Folder.Path())) adapter->SetParam(name, value);
    adapter->SetParam("DataBase", database);
    EXPECT_THROW(adapter->SetActive(plat::WordTrue), plat::EDatabaseError) << database;
  }
  TAdapterPtr closed(static_cast<TPGAdapter*>(NewAdapter()));
  closed->SetParam("Server", "127.0.0.1");
  closed->SetParam("Port", "1");
  closed->SetParam("DataBase", "x");
  EXPECT_THROW(closed->SetActive(plat::WordTrue), plat::EDatabaseError);
}

// Three spellings of one name, "Persons", "PERSONS" and "persons", must all reach seq_persons. The
// minimum of 0 is what allows a reset to 0, after which the next key is 1.
TEST_F(PGAdapter, GeneratorsAreLowerCaseSequencesFromZeroUp) {
  WordBool created = plat::WordFalse;
  ASSERT_TRUE(Adapter->PrepareGenerator("Persons", created));
  EXPECT_TRUE(created);
  EXPECT_EQ("101", Scalar("select start_value from pg_sequences where sequencename = 'seq_persons'"));
  EXPECT_EQ("0", Scalar("select min_value from pg_sequences where sequencename = 'seq_persons'"));
  EXPECT_TRUE(Adapter->ResetSequence("PERSONS", 0));
  EXPECT_EQ(1, Adapter->GenerateKey("persons", 1));
  // A reset of a generator never prepared makes it.
  EXPECT_TRUE(Adapter->ResetSequence("Fresh", 41));
  EXPECT_EQ(42, Adapter->GenerateKey("Fresh", 1));
  EXPECT_THROW(Adapter->GenerateKey("x'; drop table t; --", 1), plat::EDatabaseError);
  // Unlike ResetSequence, GenerateKey does not make a missing sequence but fails.
  EXPECT_THROW(Adapter->GenerateKey("Unprepared", 1), plat::EDatabaseError);
}

TEST_F(PGAdapter, ExpressionColumnsTakeTheirTypeFromTheirValues) {
  Exec("create table E (ID integer, N numeric(19,4), V varchar(5))");
  Exec("insert into E values (1, 2.5, 'ab'), (2, 3, 'abcde')");
  // Size counts characters: V || V gives "abab" and "abcdeabcde", so the longest value makes it
  // 10. A plain table column keeps its declared size, 5, even when no row is returned. N is read
  // as currency by its numeric(19,4), while sum(N) has no precision of its own and becomes a
  // float; 9000 characters are too long for a string field and become a memo.
  struct TCase {
    const char* SQL;
    plat::TFieldType Type;
    Integer Size;
  } cases[] = {
      {"select 'Ёжик'::text", plat::ftString, 4},
      {"select count(*) from E", plat::ftLargeint, 0},
      {"select sum(N) from E", plat::ftFloat, 0},
      {"select N from E", plat::ftCurrency, 0},
      {"select V || V from E", plat::ftString, 10},
      {"select V from E where ID = 0", plat::ftString, 5},
      {"select repeat('x', 9000)", plat::ftMemo, 0},
      {"select 1.5::real", plat::ftFloat, 0},
      {"select true", plat::ftBoolean, 0},
  };
  for (const auto& c : cases) {
    TPGQueryPtr q = Open(c.SQL);
    plat::TFieldDef* def = q->FieldDefs()->Items(0);
    EXPECT_EQ(c.Type, def->DataType()) << c.SQL;
    EXPECT_EQ(c.Size, def->Size()) << c.SQL;
  }
  // 2.5 + 3 is 5.5, which the field writes with a decimal comma.
  EXPECT_EQ("5,5", Scalar("select sum(N) from E"));
}

// Follows one prepared insert through a transaction that breaks and then past its end, to show
// that the rows are undone and the connection stays usable.
TEST_F(PGAdapter, FailedTransactionRollsBackAndCannotCommit) {
  Exec("create table T (ID integer primary key)");
  TPGQueryPtr insert = Query("insert into T (ID) values (:ID)");
  plat::TParam* id = Adapter->CreateQueryParam(insert.get());
  id->SetName("ID");
  ASSERT_TRUE(Adapter->BeginTransaction(insert.get()));
  id->SetAsInteger(1);
  Adapter->ExecuteQuery(insert.get());
  EXPECT_THROW(Adapter->ExecuteQuery(insert.get()), plat::EDatabaseError);  // the key again
  // 2 would not clash with any row, so the error that follows can only come from the failed state
  // of the transaction.
  id->SetAsInteger(2);
  EXPECT_THROW(Adapter->ExecuteQuery(insert.get()), plat::EDatabaseError) << "the server refuses until rollback";
  // WordTrue asks for a commit. The result has to be false, because a caller told otherwise would
  // believe that row 1 was stored.
  EXPECT_FALSE(Adapter->EndTransaction(insert.get(), plat::WordTrue)) << "a failed transaction does not commit";
  EXPECT_EQ("0", Scalar("select count(*) from T"));
  // The parameter still holds 2. Run outside the transaction, the same query now succeeds and
  // leaves the only row.
  Adapter->ExecuteQuery(insert.get());
  EXPECT_EQ("1", Scalar("select count(*) from T"));
}

TEST_F(PGAdapter, TextParameterFitsAnyColumnAndTypedOnesKeepTheirType) {
  Exec("create table P (ID integer, D date, F numeric(1,0))");
  TPGQueryPtr insert = Query("insert into P (ID, D, F) values (:ID, :D, :F)");
  auto param = [&](const char* name) {
    plat::TParam* p = Adapter->CreateQueryParam(insert.get());
    p->SetName(name);
    return p;
  };
  // Text is bound so that the server converts it to the type of the column, here an integer and a
  // date. The boolean goes into numeric(1,0), whose precision of 1 makes it read back as a
  // boolean.
  param("ID")->SetAsString("7");
  param("D")->SetAsString("2024-02-29");
  param("F")->SetAsBoolean(true);
  Adapter->ExecuteQuery(insert.get());
  TPGQueryPtr q = Open("select ID, D, F from P");
  EXPECT_EQ(7, q->Fields()->Fields(0)->AsInteger());
  EXPECT_EQ(plat::EncodeDate(2024, 2, 29), q->Fields()->Fields(1)->AsDateTime());
  EXPECT_TRUE(q->Fields()->Fields(2)->AsBoolean());
  EXPECT_EQ("7", Scalar("select ID from P where F = 1")) << "booleans compare as integers";
}

// A statement run for somebody the caller does not trust: the server
// itself holds it to reading and stops it at its time limit, inside an
// open transaction as well, which then goes on as before.
TEST_F(PGAdapter, AGuardedStatementOnlyReadsAndEndsInTime) {
  Exec("create table G (ID integer)");
  Exec("insert into G values (1), (2)");
  // The guard is set after the text and before Open. It asks for reading only and for a limit that
  // the twenty seconds of pg_sleep(20) must overrun.
  const auto guarded = [&](const char* sql) {
    TPGQueryPtr q = Query(sql);
    EXPECT_TRUE(q->SetStatementGuard({true, 300}));
    return q;
  };
  struct Case {
    const char* Name;
    const char* SQL;
    const char* Error;
  } refused[] = {
      {"a with that deletes", "with d as (delete from G returning ID) select count(*) from d", "read-only"},
      {"a select into a table", "select * into G2 from G", "read-only"},
      {"a long one", "select pg_sleep(20)", "timeout"},
  };
  TPGQueryPtr writer = Query("insert into G values (3)");
  // The first pass runs with no transaction open. The second begins one that stays open through
  // all three refusals until EndTransaction below; normally a single error would make the server
  // reject everything after it, as in FailedTransactionRollsBackAndCannotCommit.
  for (bool inTransaction : {false, true}) {
    if (inTransaction) ASSERT_TRUE(Adapter->BeginTransaction(writer.get()));
    for (const Case& c : refused) {
      try {
        guarded(c.SQL)->Open();
        // Reached only when Open returned without an error. ADD_FAILURE records the failure
        // without throwing, so the remaining cases still run.
        ADD_FAILURE() << c.Name << ": ran";
      } catch (const plat::EDatabaseError& e) {
        EXPECT_NE(std::string::npos, std::string(e.what()).find(c.Error)) << c.Name << ": " << e.what();
      }
    }
    // Still 2 in both passes: the delete inside "with" took no effect, and the writer has not run
    // yet.
    TPGQueryPtr counted = guarded("select count(*) from G");
    counted->Open();
    EXPECT_EQ(2, counted->Fields()->Fields(0)->AsInteger());
  }
  // The insert shows that the read-only setting ended with the guarded statements: 2 rows and this
  // one make the 3 counted after the commit.
  Adapter->ExecuteQuery(writer.get());
  EXPECT_TRUE(Adapter->EndTransaction(writer.get(), plat::WordTrue)) << "the transaction could still write";
  EXPECT_EQ("3", Scalar("select count(*) from G"));
  EXPECT_FALSE(Adapter->ObjectExists("G2", otTable));
}

TEST_F(PGAdapter, OneStatementPerText) {
  Exec("create table S (ID integer)");
  // The whole text must be refused, not just its second half, so the table has to survive the
  // "drop table" at the end.
  TPGQueryPtr q = Query("insert into S values (:A); drop table S");
  Adapter->CreateQueryParam(q.get())->SetName("A");
  EXPECT_THROW(Adapter->ExecuteQuery(q.get()), plat::EDatabaseError);
  EXPECT_TRUE(Adapter->ObjectExists("S", otTable));
}

}  // namespace
}  // namespace dbgate
