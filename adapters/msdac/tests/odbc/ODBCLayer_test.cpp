// The ODBC layer of the SQL Server adapter against a real server: values of
// every kind and null bound and read back, transaction brackets, row counts
// and errors, through PostgreSQL's ODBC driver, as no SQL Server runs here.
// The tables are created in PostgreSQL's own types; the SQL Server dialect
// has its own tests.
#include "DateTime.h"
#include "Files.h"
#include "MSAdapter.h"
#include "PGTestCluster.h"
#include "PrintAnsi.h"
#include "ServerQuery.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>

namespace dbgate {
namespace {

// Adapters and queries are released with plat::Free, so the smart pointers below need deleters of
// their own.
struct TAdapterFree {
  void operator()(TDataBaseAdapter* a) const { plat::Free(a); }
};
struct TQueryFree {
  void operator()(plat::TDataSet* q) const { plat::Free(q); }
};
using TQueryPtr = std::unique_ptr<plat::TDataSet, TQueryFree>;
using TAdapterPtr = std::unique_ptr<TMSAdapter, TAdapterFree>;

// Must match the name under which unixODBC has the PostgreSQL driver registered, or no test here
// can connect.
constexpr const char* kDriver = "PostgreSQL Unicode";

class ODBCLayer : public ::testing::Test {
 protected:
  // Driver, server and transaction settings are in place before SetActive.
  void SetUp() override {
    Adapter.reset(static_cast<TMSAdapter*>(NewAdapter()));
    Adapter->SetParam("Driver", kDriver);
    for (const auto& [name, value] : pgtest::Params(Folder.Path())) Adapter->SetParam(name, value);
    Adapter->SetParam("UseTransactions", "YES");
    Adapter->SetActive(plat::WordTrue);
  }
  TQueryPtr Query(const AnsiString& sql) {
    TQueryPtr q(Adapter->CreateQuery());
    Adapter->SetQuerySQL(q.get(), sql);
    return q;
  }
  plat::TParam* Param(plat::TDataSet* q, const AnsiString& name) {
    plat::TParam* p = Adapter->CreateQueryParam(q);
    p->SetName(name);
    return p;
  }
  void Exec(const AnsiString& sql) { Adapter->ExecQuickQuery(sql); }
  // Reads the first field of the first row as text, which suits the count queries here. The query
  // is freed on return, so its connection is given back before the next step.
  AnsiString Scalar(const AnsiString& sql) {
    TQueryPtr q = Query(sql);
    q->Open();
    return q->Fields()->Fields(0)->AsString();
  }

  // Declared before Adapter on purpose: members are destroyed in reverse order, so the adapter
  // goes before the folder its server settings were derived from.
  qrvtest::TTempFolder Folder;
  TAdapterPtr Adapter;
};

// One column of the round trip: Column is its type in the table, Type what the parameter is
// declared as, and Back the field type expected on reading. Type and Back differ for VBOOL, which
// is bound as a boolean but stored in and read from a smallint.
struct TValueCase {
  const char* Name;
  const char* Column;
  plat::TFieldType Type;
  plat::TFieldType Back;
  std::function<void(plat::TParam*)> Set;
  std::function<void(plat::TField*)> Check;
};

// Row 1 carries a value in every column and row 2 a null in every column, both through the same
// insert statement.
TEST_F(ODBCLayer, ValuesOfEveryKindAndNullRoundTrip) {
  const plat::TDateTime moment = plat::EncodeDateTime(2024, 2, 29, 23, 59, 58, 987);
  // The length is given because the data holds zero bytes, at which a plain literal would be cut
  // off.
  const AnsiString blob("\x00\x01\xFF\x00zz", 6);
  AnsiString bytes;
  // Every byte but 0, which PostgreSQL text cannot hold. That makes 255 characters, just what
  // varchar(255) takes. The counter is an int, since a char could not reach 256 and end the loop.
  for (int c = 1; c < 256; ++c) bytes += static_cast<char>(c);
  const AnsiString longText(5000, 'Ж');
  // The numbers sit at the edges: the lowest smallint and integer, and 2^40, which 32 bits cannot
  // hold. -1234.0625 is exact in binary, so it can be compared for equality.
  const TValueCase cases[] = {
      {"VSTR", "varchar(255)", plat::ftString, plat::ftString, [&](plat::TParam* p) { p->SetAsString(bytes); },
       [&](plat::TField* f) { EXPECT_ANSI_EQ(bytes, f->AsString()); }},
      {"VQUOTE", "varchar(20)", plat::ftString, plat::ftString, [](plat::TParam* p) { p->SetAsString("O'Neil"); },
       [](plat::TField* f) { EXPECT_ANSI_EQ("O'Neil", f->AsString()); }},
      {"VMEMO", "text", plat::ftMemo, plat::ftMemo, [&](plat::TParam* p) { p->SetAsMemo(longText); },
       [&](plat::TField* f) { EXPECT_ANSI_EQ(longText, f->AsString()); }},
      {"VBLOB", "bytea", plat::ftBlob, plat::ftBlob, [&](plat::TParam* p) { p->SetBlobData(blob.data(), 6); },
       [&](plat::TField* f) { EXPECT_EQ(blob, f->AsString()); }},
      {"VSMALL", "smallint", plat::ftSmallint, plat::ftSmallint, [](plat::TParam* p) { p->SetAsSmallInt(-32768); },
       [](plat::TField* f) { EXPECT_EQ(-32768, f->AsInteger()); }},
      {"VINT", "integer", plat::ftInteger, plat::ftInteger, [](plat::TParam* p) { p->SetAsInteger(-2147483647 - 1); },
       [](plat::TField* f) { EXPECT_EQ(-2147483647 - 1, f->AsInteger()); }},
      {"VBIG", "bigint", plat::ftLargeint, plat::ftLargeint,
       [](plat::TParam* p) { p->SetAsLargeInt(int64_t{1} << 40); },
       [](plat::TField* f) { EXPECT_EQ(int64_t{1} << 40, f->AsLargeInt()); }},
      {"VBOOL", "smallint", plat::ftBoolean, plat::ftSmallint, [](plat::TParam* p) { p->SetAsBoolean(true); },
       [](plat::TField* f) { EXPECT_EQ(1, f->AsInteger()); }},
      {"VFLOAT", "double precision", plat::ftFloat, plat::ftFloat, [](plat::TParam* p) { p->SetAsFloat(-1234.0625); },
       [](plat::TField* f) { EXPECT_EQ(-1234.0625, f->AsFloat()); }},
      {"VDATE", "date", plat::ftDate, plat::ftDate, [](plat::TParam* p) { p->SetAsDate(plat::EncodeDate(1899, 12, 29)); },
       [](plat::TField* f) { EXPECT_EQ(plat::EncodeDate(1899, 12, 29), f->AsDateTime()); }},
      {"VSTAMP", "timestamp(3)", plat::ftDateTime, plat::ftDateTime, [&](plat::TParam* p) { p->SetAsDateTime(moment); },
       [&](plat::TField* f) {
         // Compared part by part, since the stored moment may differ from the original in the last
         // bits of a floating-point value while its milliseconds agree.
         plat::Word y, mo, d, h, mi, s, ms;
         plat::DecodeDateTime(f->AsDateTime(), y, mo, d, h, mi, s, ms);
         EXPECT_EQ((std::vector<int>{2024, 2, 29, 23, 59, 58, 987}), (std::vector<int>{y, mo, d, h, mi, s, ms}));
       }},
  };
  // The three lists grow in one loop so that their order agrees. After the first case they read
  // "create table VALS (ID integer, VSTR varchar(255)", "ID, VSTR" and ":ID, :VSTR"; the closing
  // parenthesis comes with Exec.
  AnsiString ddl = "create table VALS (ID integer", names = "ID", markers = ":ID";
  for (const auto& c : cases) {
    ddl += AnsiString(", ") + c.Name + " " + c.Column;
    names += AnsiString(", ") + c.Name;
    markers += AnsiString(", :") + c.Name;
  }
  Exec(ddl + ")");
  for (int id : {1, 2}) {
    TQueryPtr q = Query("insert into VALS (" + names + ") values (" + markers + ")");
    Param(q.get(), "ID")->SetAsInteger(id);
    for (const auto& c : cases) {
      plat::TParam* p = Param(q.get(), c.Name);
      // The type is set for both rows, but row 2 gets no value, so what is bound there is a typed
      // null.
      p->SetDataType(c.Type);
      if (id == 1) c.Set(p);
    }
    Adapter->ExecuteQuery(q.get());
    EXPECT_EQ(1, q->RowsAffected());
  }
  TQueryPtr q = Query("select * from VALS order by ID");
  q->Open();
  // An ASSERT, because the checks below read both rows.
  ASSERT_EQ(2, q->RecordCount());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    plat::TField* f = q->FieldByName(c.Name);
    EXPECT_EQ(c.Back, f->DataType());
    ASSERT_FALSE(f->IsNull());
    c.Check(f);
  }
  // Moves to the row with ID 2; the "order by" in the query is what makes it the null row.
  q->Next();
  for (const auto& c : cases) EXPECT_TRUE(q->FieldByName(c.Name)->IsNull()) << c.Name;
}

// If the second name were pasted into the text, it would end the statement and drop the table. The
// closing count of 2 shows that the table is still there and both names were stored as they are.
TEST_F(ODBCLayer, QuoteInAParameterIsData) {
  Exec("create table NAMES (NAME varchar(30))");
  for (const char* name : {"O'Neil", "x'); drop table NAMES; --"}) {
    TQueryPtr q = Query("insert into NAMES (NAME) values (:NAME)");
    Param(q.get(), "NAME")->SetAsString(name);
    Adapter->ExecuteQuery(q.get());
  }
  // One parameter serves both :NAME and :name, so a marker is matched without regard to case and
  // bound twice.
  TQueryPtr q = Query("select NAME from NAMES where NAME = :NAME or NAME = :name");
  Param(q.get(), "NAME")->SetAsString("O'Neil");
  q->Open();
  EXPECT_EQ(1, q->RecordCount());
  EXPECT_EQ("2", Scalar("select count(*) from NAMES"));
}

// The insert runs once per case, just before the first commit or rollback, and so inside all the
// brackets opened by then. For {1, 1, 3, 2} that is begin, begin, insert, inner rollback, outer
// commit: the rollback answers true, the commit false, and no row is left. Without any begin the
// insert commits by itself, and the end still answers true.
TEST_F(ODBCLayer, TransactionBrackets) {
  Exec("create table T (ID integer)");
  struct TCase {
    const char* What;
    std::vector<int> Steps;  // 1 begin, 2 commit, 3 rollback
    std::vector<bool> Results;
    const char* Rows;
  } cases[] = {
      {"commit keeps", {1, 2}, {true, true}, "1"},
      {"rollback drops", {1, 3}, {true, true}, "0"},
      {"nested commits keep", {1, 1, 2, 2}, {true, true, true, true}, "1"},
      {"inner rollback drops all", {1, 1, 3, 2}, {true, true, true, false}, "0"},
      {"end without begin", {2}, {true}, "1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    // Runs outside any bracket, so it is committed at once and each case starts from an empty
    // table.
    Exec("delete from T");
    TQueryPtr q = Query("insert into T (ID) values (1)");
    std::vector<bool> results;
    bool inserted = false;
    for (int step : c.Steps) {
      if (step == 1) {
        results.push_back(Adapter->BeginTransaction(q.get()) != 0);
      } else {
        // The flag keeps a nested case from inserting again at its second end, which would spoil
        // the expected count.
        if (!inserted) Adapter->ExecuteQuery(q.get());
        inserted = true;
        results.push_back(Adapter->EndTransaction(q.get(), step == 2 ? plat::WordTrue : plat::WordFalse) != 0);
      }
    }
    EXPECT_EQ(c.Results, results);
    EXPECT_EQ(c.Rows, Scalar("select count(*) from T"));
  }
}

// The inner scope frees the query with its bracket still open. The insert must then be undone, not
// left pending or committed with later work on the connection.
TEST_F(ODBCLayer, QueryFreedInsideATransactionRollsItBack) {
  Exec("create table T (ID integer)");
  {
    TQueryPtr q = Query("insert into T (ID) values (1)");
    ASSERT_TRUE(Adapter->BeginTransaction(q.get()));
    Adapter->ExecuteQuery(q.get());
  }
  EXPECT_EQ("0", Scalar("select count(*) from T"));
}

TEST_F(ODBCLayer, TransactionsOffByDefault) {
  // A fresh adapter, as the fixture's own has transactions switched on. It is never activated, so
  // the default is read without a connection.
  TAdapterPtr plain(static_cast<TMSAdapter*>(NewAdapter()));
  EXPECT_EQ("NO", plain->GetParam("UseTransactions"));
}

TEST_F(ODBCLayer, ServerVersionAsTheDriverReportsIt) {
  const AnsiString version = Adapter->GetParam(ServerVersionParam);
  // Position 0: the product name comes first, and a digit of the version has to follow somewhere
  // in the text.
  EXPECT_EQ(0u, version.find("PostgreSQL ")) << version;
  EXPECT_NE(AnsiString::npos, version.find_first_of("0123456789")) << version;
}

// An update that matches no row must report 0, which differs from a count the driver cannot tell.
TEST_F(ODBCLayer, RowCountsAndErrors) {
  Exec("create table R (ID integer primary key, N integer)");
  Exec("insert into R values (1, 0)");
  Exec("insert into R values (2, 0)");
  struct TCase {
    const char* SQL;
    Integer Rows;
  } cases[] = {{"update R set N = 1", 2}, {"update R set N = 2 where ID = 7", 0}, {"delete from R where ID = 1", 1}};
  for (const auto& c : cases) {
    TQueryPtr q = Query(c.SQL);
    Adapter->ExecuteQuery(q.get());
    EXPECT_EQ(c.Rows, q->RowsAffected()) << c.SQL;
  }
  // The delete above removed only ID 1, so ID 2 still exists and the primary key refuses this row.
  TQueryPtr clash = Query("insert into R values (2, 0)");
  try {
    Adapter->ExecuteQuery(clash.get());
    ADD_FAILURE() << "a key clash went through";
  } catch (const plat::EDatabaseError& e) {
    // Matches the server's own message text, so the server has to report in English.
    EXPECT_NE(AnsiString::npos, AnsiString(e.what()).find("duplicate key")) << e.what();
  }
  // No parameter called Nothing is created for the marker, so opening has to fail.
  TQueryPtr missing = Query("select :Nothing");
  EXPECT_THROW(missing->Open(), plat::EDatabaseError);
}

TEST_F(ODBCLayer, LoggedStatementsShowTheirValuesWithQuotesDoubled) {
  const AnsiString dir = Folder.Path() + "log";
  TAdapterPtr logged(static_cast<TMSAdapter*>(NewAdapter()));
  logged->SetParam("Driver", kDriver);
  // The same settings as the fixture's adapter, but with a log folder, so this one writes its
  // statements to a file.
  for (const auto& [name, value] : pgtest::Params(Folder.Path())) logged->SetParam(name, value);
  logged->SetParam("ALIAS NAME", "Cfg");
  logged->SetParam("SQLLogDir", dir);
  logged->SetActive(plat::WordTrue);
  logged->ExecQuickQuery("create table L (NAME varchar(20))");
  TQueryPtr q(logged->CreateQuery());
  logged->SetQuerySQL(q.get(), "insert into L (NAME) values (:NAME)");
  plat::TParam* name = logged->CreateQueryParam(q.get());
  name->SetName("NAME");
  name->SetAsString("O'Neil");
  logged->ExecuteQuery(q.get());
  // A query made while the log is off stays silent after it is turned on.
  logged->SetParam("SQLLog", "NO");
  // Created while the log is off. The choice is fixed at that moment, so running it after the log
  // is back on must write nothing.
  TQueryPtr quiet(logged->CreateQuery());
  logged->SetQuerySQL(quiet.get(), "insert into L (NAME) values ('quiet')");
  logged->SetParam("SQLLog", "yes");
  logged->ExecuteQuery(quiet.get());
  // The log is named after the alias and the day, as in Cfg-2024-02-29.trs.
  const AnsiString file = dir + "/Cfg" + plat::FormatDateTime("-yyyy-mm-dd", plat::Now()) + ".trs";
  ASSERT_TRUE(plat::FileExists(file)) << file;
  std::ifstream in(file, std::ios::binary);
  const AnsiString text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The value was bound, so the server saw only a marker; the log shows it in place with its quote
  // doubled.
  EXPECT_NE(AnsiString::npos, text.find("insert into L (NAME) values ('O''Neil')"));
  EXPECT_EQ(AnsiString::npos, text.find("quiet"));
}

TEST_F(ODBCLayer, ConnectionFailureNamesTheServerButNotThePassword) {
  TAdapterPtr bad(static_cast<TMSAdapter*>(NewAdapter()));
  bad->SetParam("Driver", kDriver);
  bad->SetParam("Server", "127.0.0.1");
  // Nothing is expected to listen on port 1 of the local machine, so connecting fails without a
  // server being involved.
  bad->SetParam("Port", "1");
  bad->SetParam("DataBase", "nowhere");
  // The semicolon forces the password into braces in the connection string. Looking for "s3cret"
  // alone would find it in the message in either form.
  bad->SetParam("Password", "s3cret;x");
  try {
    bad->SetActive(plat::WordTrue);
    ADD_FAILURE() << "connected to a closed port";
  } catch (const plat::EDatabaseError& e) {
    const AnsiString message = e.what();
    // The message gives server and database as "server/database", enough to tell which connection
    // failed.
    EXPECT_NE(AnsiString::npos, message.find("127.0.0.1/nowhere")) << message;
    EXPECT_EQ(AnsiString::npos, message.find("s3cret")) << message;
  }
}

}  // namespace
}  // namespace dbgate
