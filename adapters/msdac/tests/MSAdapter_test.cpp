// The SQL Server dialect, statement by statement: what each operation sends
// and binds, with the server's answers given by the test (no SQL Server
// runs here), the column types, the parameters, the connection string and
// the logged form of a statement.
#include "MSAdapter.h"
#include "PrintAnsi.h"
#include "SQLMarkers.h"
#include "ServerQuery.h"
#include "DBGateLib.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>

namespace dbgate {
namespace {

// One RunDialect call as the tests compare it. The defaulted equality covers the exact text, the
// values in order and the Rows flag, so even a changed space in a statement fails a test.
struct TStatement {
  AnsiString SQL;
  std::vector<AnsiString> Values;
  bool Rows = false;
  bool operator==(const TStatement&) const = default;
};

// GoogleTest finds this by argument lookup, so a failed comparison prints the SQL and values
// instead of raw bytes.
void PrintTo(const TStatement& s, std::ostream* os) {
  *os << "{\"" << s.SQL << "\"";
  for (const auto& v : s.Values) *os << ", '" << v << "'";
  *os << (s.Rows ? ", rows}" : "}");
}

// The dialect with its statements recorded and answered from a queue of
// row sets (no rows once the queue is empty).
class TWatchedMS : public TMSAdapter {
 public:
  std::vector<TStatement> Sent;
  std::deque<std::vector<AnsiString>> Answers;

 protected:
  std::vector<AnsiString> RunDialect(const AnsiString& SQL, const std::vector<AnsiString>& Values,
                                     bool Rows) override {
    Sent.push_back({SQL, Values, Rows});
    // A statement that asks for no rows takes nothing from the queue. Answers therefore needs one
    // entry per row-returning statement only: a "create sequence" between two lookups uses none.
    if (!Rows || Answers.empty()) return {};
    auto answer = Answers.front();
    Answers.pop_front();
    return answer;
  }
};

// The adapter comes from plat::Construct and has to go back through plat::Free, so the default
// deleter of unique_ptr must not be used.
struct TAdapterFree {
  void operator()(TDataBaseAdapter* a) const { plat::Free(a); }
};

class MSDialect : public ::testing::Test {
 protected:
  std::unique_ptr<TWatchedMS, TAdapterFree> Adapter{plat::Construct<TWatchedMS>()};
  TWatchedMS& MS() { return *Adapter; }
};

const AnsiString kTableExists = "select NAME from sysobjects where NAME = ? AND xtype = 'U'";

// Names are bound in upper case: "persons.name" splits at the dot into NAME and PERSONS. A column
// name without a dot and the unknown type 7 send nothing and answer false. The name with a quote
// and a semicolon travels as a bound value, so the statement text stays the same as for any table.
TEST_F(MSDialect, ObjectExistenceStatements) {
  struct TCase {
    const char* Ident;
    Integer Type;
    std::vector<TStatement> Sent;
  } cases[] = {
      {"Persons", otTable, {{kTableExists, {"PERSONS"}, true}}},
      {"ix_Persons", otIndex, {{"select NAME from SYSINDEXES where NAME = ?", {"IX_PERSONS"}, true}}},
      {"persons.name",
       otColumn,
       {{"select name from syscolumns where (name = ?) and (id in (Select ID From sysobjects Where (name = ?) and "
         "(xtype = 'U')))",
         {"NAME", "PERSONS"},
         true}}},
      {"t'; drop table x; --", otTable, {{kTableExists, {"T'; DROP TABLE X; --"}, true}}},
      {"personsname", otColumn, {}},
      {"Persons", 7, {}},
  };
  for (const auto& c : cases) {
    MS().Sent.clear();
    // Set afresh for each case, because a case that sends nothing leaves its answer in the queue.
    MS().Answers = {{"X"}};
    const bool exists = MS().ObjectExists(c.Ident, c.Type) != 0;
    EXPECT_EQ(c.Sent, MS().Sent) << c.Ident;
    EXPECT_EQ(!c.Sent.empty(), exists) << c.Ident;
  }
  // With the queue empty the lookup gets no rows, which must read as "does not exist".
  MS().Answers.clear();
  EXPECT_FALSE(MS().ObjectExists("Nobody", otTable));
}

// The filter on the GEN_ prefix is case sensitive: GEN_PERSONS is dropped from the list, while
// Gen_Lower stays.
TEST_F(MSDialect, TableListLeavesOutGeneratorTables) {
  plat::TComPtr<testing::TFakeStrings> list(plat::Construct<testing::TFakeStrings>());
  MS().Answers = {{"PERSONS", "GEN_PERSONS", "Gen_Lower", "ORGS"}};
  EXPECT_TRUE(MS().GetObjectList("", otTable, list.Get()));
  EXPECT_EQ((std::vector<TStatement>{{"select NAME from SYSOBJECTS where xtype ='U'", {}, true}}), MS().Sent);
  std::vector<AnsiString> names;
  for (const auto& [name, ref] : list->Items) names.push_back(name);
  EXPECT_EQ((std::vector<AnsiString>{"PERSONS", "Gen_Lower", "ORGS"}), names);
  // Asking for indexes succeeds without a statement, and a null list is refused before one is
  // sent, so Sent stays empty through both calls.
  MS().Sent.clear();
  EXPECT_TRUE(MS().GetObjectList("", otIndex, list.Get()));
  EXPECT_FALSE(MS().GetObjectList("", otTable, nullptr));
  EXPECT_TRUE(MS().Sent.empty());
}

// The lookup finds no sequence the first time, so one is created and the flag set; the second time
// it finds one, and the flag must be cleared again. All statements of the test are compared at the
// end as one sequence, which also proves that a request for zero keys sends nothing.
TEST_F(MSDialect, SequenceGenerators) {
  WordBool created = plat::WordFalse;
  MS().Answers = {{}};
  EXPECT_TRUE(MS().PrepareGenerator("Persons", created));
  EXPECT_TRUE(created);
  MS().Answers = {{"seq_Persons"}};
  EXPECT_TRUE(MS().PrepareGenerator("Persons", created));
  EXPECT_FALSE(created);
  MS().Answers = {{"101"}, {"102"}, {"103"}};
  // Three keys mean three NEXT VALUE statements, answered 101, 102 and 103, and the last one is
  // returned.
  EXPECT_EQ(103, MS().GenerateKey("Persons", 3));
  EXPECT_EQ(0, MS().GenerateKey("Persons", 0));
  // The argument is the last key already used, so 500 restarts the sequence at 501.
  EXPECT_TRUE(MS().ResetSequence("Persons", 500));
  const TStatement exists{"select sys.sequences.name from sys.sequences where name = ?", {"seq_Persons"}, true};
  const TStatement next{"SELECT NEXT VALUE FOR seq_PERSONS", {}, true};
  EXPECT_EQ((std::vector<TStatement>{exists,
                                     {"create sequence seq_Persons start with 101", {}, false},
                                     exists,
                                     next,
                                     next,
                                     next,
                                     {"alter sequence seq_Persons restart with 501", {}, false}}),
            MS().Sent);
}

// With sequences turned off, keys come from an identity table per name and one shared procedure.
// Preparing looks up the procedure, then the table, and creates whichever is missing right after
// its own lookup.
TEST_F(MSDialect, GeneratorTables) {
  MS().SetParam("UseSequence", "no");
  WordBool created = plat::WordFalse;
  // Two empty answers, one for the procedure lookup and one for the table lookup; the two create
  // statements in between take none.
  MS().Answers = {{}, {}};
  EXPECT_TRUE(MS().PrepareGenerator("Persons", created));
  EXPECT_TRUE(created);
  MS().Answers = {{"GENIDFORTABLE"}, {"GEN_PERSONS"}};
  EXPECT_TRUE(MS().PrepareGenerator("Persons", created));
  EXPECT_FALSE(created);
  // Two keys run the procedure twice, and the second answer, 103, is the result.
  MS().Answers = {{"102"}, {"103"}};
  EXPECT_EQ(103, MS().GenerateKey("Persons", 2));
  // Resetting looks the table up first; as it is found, it is dropped and made again with its
  // identity starting at 500 + 1.
  MS().Answers = {{"GEN_PERSONS"}};
  EXPECT_TRUE(MS().ResetSequence("Persons", 500));
  const TStatement procedure{"select NAME from sysobjects where NAME = 'GENIDFORTABLE' AND xtype = 'P'", {}, true};
  const TStatement table{kTableExists, {"GEN_PERSONS"}, true};
  const TStatement key{"EXEC GENIDFORTABLE ?", {"GEN_PERSONS"}, true};
  EXPECT_EQ((std::vector<TStatement>{
                procedure,
                {GenIdProcedure, {}, false},
                table,
                {"CREATE TABLE GEN_PERSONS(ID int not null Identity(102, 1), SPID varchar(100) NOT NULL)", {}, false},
                procedure,
                table,
                key,
                key,
                table,
                {"DROP TABLE GEN_PERSONS", {}, false},
                {"CREATE TABLE GEN_PERSONS (ID int not null Identity(501, 1),  SPID varchar(100) NOT NULL)", {}, false},
            }),
            MS().Sent);
  // Ten line feeds plus one make eleven lines, so the text has no line feed after its last line.
  EXPECT_EQ(11u, std::count(GenIdProcedure, GenIdProcedure + std::strlen(GenIdProcedure), '\n') + 1u);
  // Searching backwards from position 0 can match only at the very start, so a result of 0 means
  // the text begins with this header, CRLF included.
  EXPECT_EQ(0, std::string(GenIdProcedure).rfind("CREATE PROCEDURE GENIDFORTABLE(@TABNAME varchar(50))\r\n", 0));
}

// Generator names become part of the statement text, where no parameter can stand, so they are
// checked instead. A name of exactly MaxMSIdentifier characters passes and one more is refused, as
// are a leading digit, a "$", a space or semicolon, and the empty name.
TEST_F(MSDialect, NamesFormattedIntoStatementsAreChecked) {
  const AnsiString longest(MaxMSIdentifier, 'a');
  EXPECT_EQ(longest, MSIdentifier(longest));
  WordBool created = plat::WordFalse;
  for (const AnsiString& bad : {AnsiString("x; drop table t"), AnsiString(MaxMSIdentifier + 1, 'a'),
                                AnsiString("1abc"), AnsiString("a$b"), AnsiString("")}) {
    EXPECT_THROW(MS().PrepareGenerator(bad, created), plat::EDatabaseError) << bad;
    EXPECT_THROW(MS().GenerateKey(bad, 1), plat::EDatabaseError) << bad;
    EXPECT_THROW(MS().ResetSequence(bad, 1), plat::EDatabaseError) << bad;
  }
  // The check has to come before the first statement: a refused name leaves no trace on the
  // server.
  EXPECT_TRUE(MS().Sent.empty());
}

// Size matters for strings and GUIDs: ftString keeps 40, but 0 and 9000 both turn into
// varchar(max), and ftGuid without a size becomes int. ftAutoInc is the one type here that is NOT
// NULL. Letter case is compared too.
TEST(MSTypes, ColumnTypes) {
  struct TCase {
    plat::TFieldType Type;
    Integer Size;
    const char* Text;
  } cases[] = {
      {plat::ftSmallint, 0, "smallint NULL"},  {plat::ftWord, 0, "smallint NULL"},
      {plat::ftBoolean, 0, "smallint NULL"},   {plat::ftInteger, 0, "int NULL"},
      {plat::ftFloat, 0, "float(53) NULL"},    {plat::ftCurrency, 0, "float(53) NULL"},
      {plat::ftDate, 0, "datetime NULL"},      {plat::ftTime, 0, "datetime NULL"},
      {plat::ftDateTime, 0, "datetime NULL"},  {plat::ftAutoInc, 0, "int NOT NULL"},
      {plat::ftBlob, 0, "image NULL"},         {plat::ftGraphic, 0, "image NULL"},
      {plat::ftTypedBinary, 0, "image NULL"},  {plat::ftServerBlob, 0, "image NULL"},
      {plat::ftMemo, 0, "varchar(max) NULL"},  {plat::ftFmtMemo, 0, "varchar(max) NULL"},
      {plat::ftLargeint, 0, "bigint NULL"},    {plat::ftString, 40, "VarChar(40) NULL"},
      {plat::ftString, 0, "varchar(max) NULL"}, {plat::ftString, 9000, "varchar(max) NULL"},
      {plat::ftGuid, 38, "VarChar(38) NULL"},  {plat::ftGuid, 0, "int NULL"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.Text, MSFieldType(c.Type, c.Size)) << int(c.Type) << " " << c.Size;
}

// The cases share one adapter and depend on their order: "Server name" reads db1.Cfg from the
// server and database set by earlier rows. An empty Value means the parameter is only read. An
// unrecognised authentication falls back to SERVER.
TEST_F(MSDialect, Parameters) {
  struct TCase {
    const char* Name;
    const char* Value;
    const char* Read;  // what GetParam answers afterwards
  } cases[] = {
      {"Server", "db1", "db1"},
      {"database", "Cfg", "Cfg"},
      {"UserName", "sa", "sa"},
      {"Authentication", "windows", "WINDOWS"},
      {"Authentication", "anything", "SERVER"},
      {"UseTransactions", "yes", "YES"},
      {"UseTransactions", "No", "NO"},
      {"Server name", "", "db1.Cfg"},
      {"Provider", "native", ""},
  };
  for (const auto& c : cases) {
    if (*c.Value) MS().SetParam(c.Name, c.Value);
    EXPECT_EQ(c.Read, MS().GetParam(c.Name)) << c.Name << "=" << c.Value;
  }
  // GetParam answers an empty text for Provider, so the accepted value is checked through the
  // accessor.
  EXPECT_EQ(prNativeClient, MS().Provider());
  MS().SetParam("Provider", "bogus");
  EXPECT_EQ(prNativeClient, MS().Provider()) << "an unknown provider changes nothing";
  EXPECT_TRUE(MS().UseSequence());
  MS().SetParam("UseSequence", "NO");
  EXPECT_FALSE(MS().UseSequence());
  EXPECT_EQ(optNamedParams, MS().GetOptions());
  EXPECT_EQ("drop column F", MS().GetDropColumn("F"));
  EXPECT_EQ(0, MS().GetUserCount());
}

// Only the closing brace is doubled inside braces, so "p}w{d" is written as "{p}}w{d}". A
// semicolon or a space is enough to wrap a value, and an empty value is written as "{}".
TEST(MSConnection, ConnectionStringValuesCannotAddPairs) {
  struct TCase {
    const char* Value;
    const char* Written;
  } cases[] = {
      {"db1", "db1"},
      {"a;Server=evil", "{a;Server=evil}"},
      {"p}w{d", "{p}}w{d}"},
      {"two words", "{two words}"},
      {"", "{}"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.Written, ODBCConnValue(c.Value)) << c.Value;
  TODBCSettings settings;
  settings.Server = "db1";
  settings.Port = "1433";
  settings.DataBase = "Cfg";
  settings.UserName = "sa";
  settings.Password = "x;y";
  EXPECT_EQ("Driver=FreeTDS;Server=db1;Port=1433;Database=Cfg;UID=sa;PWD={x;y};", ODBCConnectionString(settings));
  // The user name and password are still set, but a trusted connection must leave both out of the
  // string.
  settings.TrustedConnection = true;
  EXPECT_EQ("Driver=FreeTDS;Server=db1;Port=1433;Database=Cfg;Trusted_Connection=Yes;",
            ODBCConnectionString(settings));
}

TEST(MSStatements, MarkersAndLoggedValues) {
  plat::TParams params;
  auto add = [&](const char* name) {
    plat::TParam* p = params.AddParameter();
    p->SetName(name);
    return p;
  };
  add("ID")->SetAsInteger(5);
  add("Name")->SetAsString("O'Neil");
  add("Rate")->SetAsFloat(1.5);
  add("Gone")->Clear();
  // The quoted ':ID' is a literal and has to survive untouched, while :id matches the parameter ID
  // regardless of case.
  const AnsiString sql = "insert into T values (:ID, :Name, :Rate, :Gone, ':ID', :id)";
  EXPECT_EQ("insert into T values (5, 'O''Neil', 1.5, NULL, ':ID', 5)", StatementLogText(sql, params, true));
  std::vector<const plat::TParam*> values;
  EXPECT_EQ("insert into T values (?, ?, ?, ?, ':ID', ?)", ODBCMarkers(sql, params, values));
  // Four parameters but five markers: the list follows the markers, not the parameters.
  ASSERT_EQ(5u, values.size());
  EXPECT_EQ(values[0], values[4]) << "a name used twice binds its parameter twice";
}

}  // namespace
}  // namespace dbgate
