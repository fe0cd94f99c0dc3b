// The database service as the application server opens it: connections of
// a description on SQLite, their names, reserved connections, the version
// handed from connection 1 to connection 0, linked SQL logs, the commands
// for super-users and the services other modules call.
#include "AnsiStrings.h"
#include "DBGateSupport.h"
#include "SQLiteQueryManager.h"

namespace gatetest {
namespace {

class DBGateServiceTest : public GateTest {
 protected:
  // Connection 1 holds version 57, connection 2 is reserved, connection 0
  // logs its statements into connection 3. (Names with blanks cannot be
  // written as XML attributes, so the connections keep their numbered
  // names here.)
  void WriteFourConnections() {
    auto cfg = qrvtest::CreateSQLiteQueryManager(Db("cfg.sqlite"), 0);
    cfg->Connection()->Exec("create table VersionInfo (ID integer, VersionKey integer, VersionValue integer)");
    cfg->Connection()->Exec("insert into VersionInfo values (1, 1, 57)");
    WriteGateConfig(Server, "gate", "DriverName=\"SQLite\"",
                    "<Conn0 DataBase=\"" + Db("data.sqlite") + "\" SQLLogDB=\"connection no# 3\"/>"
                    "<Conn1 DataBase=\"" + Db("cfg.sqlite") + "\"/>"
                    "<Conn2 DataBase=\"" + Db("reserve.sqlite") + "\" RESERVED=\"yes\"/>"
                    "<Conn3 DRIVER NAME=\"SQLite\" DataBase=\"" + Db("log.sqlite") + "\"/>");
  }
  // The "info" reply: connection name -> its state text.
  std::map<std::string, std::string> Info(qrv::ICorvaneSession* session) {
    srvtest::TReply reply = Call(session, "database", "info");
    std::map<std::string, std::string> states;
    EXPECT_EQ("Result", reply.Root()) << reply.Content();
    for (Integer i = 0; reply.Root() == "Result" && i < reply.Tree().GetNodeCount(); ++i)
      states[reply.Tree().GetNode(i)->Name()] = reply.Tree().GetNode(i)->Content();
    return states;
  }
};

TEST_F(DBGateServiceTest, AMissingAdapterKeepsTheConfigurationClosed) {
  WriteGateConfig(Server, "nodriver", "DriverName=\"Nowhere\"", "<Conn0 DataBase=\"" + Db("x.sqlite") + "\"/>");
  TComPtr<qrv::ICorvaneSession> session = srvtest::NewCorvaneSession();
  srvtest::TReply reply = Enter(session.Get(), "admin", AdminPassword, "nodriver");
  EXPECT_EQ("Error", reply.Root());
  EXPECT_NE(std::string::npos, reply.Content().find("Nowhere")) << reply.Content();
}

TEST_F(DBGateServiceTest, OpensTheDescribedConnectionsWithNamesVersionAndLogs) {
  WriteFourConnections();
  TComPtr<qrv::ICorvaneSession> session;
  TComPtr<qrv::IDataServer> server = DataServer(LoggedIn("gate", "admin", AdminPassword, session).Get());
  ASSERT_TRUE(server);
  ASSERT_EQ(4, server->GetServerCount());
  const char* const names[] = {"Connection No# 0", "Connection No# 1", "Connection No# 2", "Connection No# 3"};
  for (Integer i = 0; i < 4; ++i) {
    EXPECT_EQ(names[i], server->GetServerName(i));
    EXPECT_EQ(i, server->IndexOfServer(plat::AnsiUpperCase(names[i]))) << "found in any case";
  }

  std::map<std::string, std::string> states = Info(session.Get());
  ASSERT_EQ(4u, states.size());
  EXPECT_NE(std::string::npos, states["Connection No# 0"].find("Active=YES")) << states["Connection No# 0"];
  EXPECT_NE(std::string::npos, states["Connection No# 2"].find("Active=NO")) << "a reserved one waits";

  auto data = qrvtest::CreateSQLiteQueryManager(Db("data.sqlite"), 0);
  EXPECT_EQ("57", data->Scalar("select VERSIONVALUE from VERSIONINFO where VERSIONKEY = 1"))
      << "connection 1's version written into connection 0";
  EXPECT_EQ(57, server->GetVersionValue(0, 1));
  auto log = qrvtest::CreateSQLiteQueryManager(Db("log.sqlite"), 0);
  EXPECT_EQ("Gate", log->Scalar("select CfgName from SQLLogCfg")) << "connection 0 logs into connection 3";
  EXPECT_EQ("", data->Scalar("select name from sqlite_master where name = 'SQLLogCfg'"));

  ASSERT_EQ("Result", Call(session.Get(), "database", "reopen").Root());
  EXPECT_NE(std::string::npos, Info(session.Get())["Connection No# 2"].find("Active=YES")) << "reopen connects all";
  ASSERT_EQ("Result", Call(session.Get(), "database", "close").Root());
  for (const auto& [name, state] : Info(session.Get()))
    EXPECT_EQ(std::string::npos, state.find("Active=YES")) << name << " closed";
}

TEST_F(DBGateServiceTest, ThePlainUserIsRefusedTheCommands) {
  WriteFourConnections();
  TComPtr<qrv::ICorvaneSession> session;
  LoggedIn("gate", "clerk", ClerkPassword, session);
  for (const char* command : {"reopen", "close", "info"}) {
    srvtest::TReply reply = Call(session.Get(), "database", command);
    EXPECT_EQ("Error", reply.Root()) << command;
    EXPECT_EQ(SuperUserOnly, reply.Content()) << command;
  }
  TComPtr<qrv::ICorvaneSession> admin;
  LoggedIn("gate", "admin", AdminPassword, admin);
  EXPECT_NE(std::string::npos, Info(admin.Get())["Connection No# 0"].find("Active=YES"))
      << "the refused close changed nothing";
}

TEST_F(DBGateServiceTest, ServicesForOtherModules) {
  WriteFourConnections();
  std::ofstream(qrv::AppServConf, std::ios::app | std::ios::binary)
      << "[Corvane]\r\nSQLLogPath=" << Db("sqllog") << "\r\n";
  TComPtr<qrv::ICorvaneSession> session;
  TComPtr<qrv::IDataServer> server = DataServer(LoggedIn("gate", "admin", AdminPassword, session).Get());
  ASSERT_TRUE(server);
  EXPECT_EQ("TCfgQueryManager", server->GetServerParam(0, "classname"));
  EXPECT_EQ("", server->GetServerParam(0, ""));
  EXPECT_EQ(Db("cfg.sqlite"), server->GetServerParam(1, "DataBase"));
  EXPECT_EQ("30", server->GetServerParam(0, "CHECK SESSION TIME"));
  EXPECT_EQ(Db("sqllog/gate"), server->GetServerParam(1, "SQLLogDir")) << "the server's log folder and the name";
  EXPECT_EQ("", server->GetServerParam(0, "SQLLogDir")) << "connection 0 logs into another connection";
  for (Integer bad : {-1, 4}) {
    TComPtr<qrv::IQueryManager> manager;
    server->GetQueryManager(manager, bad);
    EXPECT_FALSE(manager) << bad;
    EXPECT_EQ("", server->GetServerParam(bad, "DataBase")) << bad;
    EXPECT_EQ("", server->GetServerName(bad)) << bad;
    EXPECT_EQ(0, server->GetVersionValue(bad, 1)) << bad;
    server->SetServerParam(bad, "Connection Name", "x");
  }
  server->SetServerParam(2, "connection name", "Резерв");
  EXPECT_EQ(2, server->IndexOfServer("резерв"));
  EXPECT_EQ(-1, server->IndexOfServer("Connection No# 2"));
  EXPECT_FALSE(server->HasServers());
  EXPECT_EQ("", server->GetMainHost());

  TComPtr<qrv::IAnsiStrings> params(plat::Construct<qrv::TAnsiStringsAdapter>());
  params->Add("DataBase=" + Db("extra.sqlite"));
  params->Add("Connection Name=Extra");
  const Integer added = server->AddServer("Extra", params.Get());
  EXPECT_EQ(4, added);
  EXPECT_EQ("Extra", server->GetServerName(added));
  TComPtr<qrv::IQueryManager> extra;
  server->GetQueryManager(extra, added);
  ASSERT_TRUE(extra);
  EXPECT_FALSE(extra->GetConnected()) << "an added connection waits for its caller";
  extra->SetConnected(plat::WordTrue);
  params->Clear();
  params->Add("DataBase=" + Db("extra2.sqlite"));
  params->Add("DataBase=" + Db("extra3.sqlite"));
  EXPECT_EQ(added, server->AddServer("extra", params.Get())) << "the same database, in any case";
  EXPECT_FALSE(extra->GetConnected()) << "re-parameterised connections are disconnected";
  extra->SetConnected(plat::WordTrue);
  EXPECT_EQ(Db("extra3.sqlite"), server->GetServerParam(added, "DataBase")) << "the later line wins";
  EXPECT_EQ(5, server->GetServerCount());
}

}  // namespace
}  // namespace gatetest
