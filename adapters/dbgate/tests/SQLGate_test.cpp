// "sql~select" through the application server on a SQLite connection that
// works without transactions: a statement that only looks like a select
// changes nothing, and a statement that runs too long is stopped.
#include "DBGateSupport.h"
#include "IniFiles.h"
#include "SQLiteQueryManager.h"

namespace gatetest {
namespace {

class SQLGateTest : public GateTest {
 protected:
  void SetUp() override {
    auto data = qrvtest::CreateSQLiteQueryManager(Db("data.sqlite"), 0);
    data->Connection()->Exec("create table Persons (ID integer primary key, Name varchar(20))");
    for (const char* row : {"1, 'a'", "2, 'b'", "3, 'c'", "4, 'd'"})
      data->Connection()->Exec(("insert into Persons values (" + std::string(row) + ")").c_str());
    WriteGateConfig(Server, "gate", "DriverName=\"SQLite\"",
                    "<Conn0 DataBase=\"" + Db("data.sqlite") + "\" UseTransactions=\"NO\"/>");
    Admin = srvtest::NewCorvaneSession();
    ASSERT_EQ("Result", Enter(Admin.Get(), "admin", AdminPassword, "gate").Root());
  }
  // The reply to one statement: the packed rows' content type, or the error.
  std::string Select(const AnsiString& sql) {
    qrv::TXMLNodes query("query");
    query.SetContent(sql);
    plat::TStringStream raw;
    query.SaveRawStream(&raw);
    srvtest::TRequestSpec spec{"sql", "select", {}, raw.DataString(), "rawxml"};
    spec.Smart = false;
    const srvtest::TReply reply = srvtest::Send(Admin.Get(), spec);
    return reply.ContentType == "text" ? reply.Body : reply.ContentType;
  }
  std::string Persons() {
    return qrvtest::CreateSQLiteQueryManager(Db("data.sqlite"), 0)->Scalar("select count(*) from Persons");
  }

  TComPtr<qrv::ICorvaneSession> Admin;
};

TEST_F(SQLGateTest, OnlyWhatTheEngineHoldsToReadingRuns) {
  struct Case {
    const char* Name;
    const char* SQL;
    const char* Answer;  // a part of it
  } cases[] = {
      {"a select", "select Name from Persons order by ID", "application/octet-stream"},
      {"a with that selects", "with p as (select ID from Persons) select count(*) from p", "application/octet-stream"},
      {"a with that deletes", "with p as (select 1) delete from Persons", "reads"},
      {"a with that inserts", "with p(x) as (select 9) insert into Persons select x, 'z' from p", "reads"},
      {"a with that updates", "with p as (select 1) update Persons set Name = 'x'", "reads"},
  };
  for (const Case& c : cases) EXPECT_NE(std::string::npos, Select(c.SQL).find(c.Answer)) << c.Name << ": " << Select(c.SQL);
  EXPECT_EQ("4", Persons()) << "nothing was changed";
  EXPECT_EQ("a", qrvtest::CreateSQLiteQueryManager(Db("data.sqlite"), 0)->Scalar("select Name from Persons where ID = 1"));
}

TEST_F(SQLGateTest, AStatementRunsWithinItsTimeLimit) {
  plat::TIniFile(qrv::AppServConf).WriteString("Server", "SelectTimeoutMs", "200");
  // Fifty million rows: seconds of work on any machine.
  const std::string answer = Select("with recursive c(x) as (select 1 union all select x + 1 from c where x < 50000000) "
                                    "select count(*) from c");
  EXPECT_NE(std::string::npos, answer.find("200 ms")) << answer;
  EXPECT_NE(std::string::npos, Select("select count(*) from Persons").find("application/octet-stream"))
      << "the connection goes on";
}

}  // namespace
}  // namespace gatetest
