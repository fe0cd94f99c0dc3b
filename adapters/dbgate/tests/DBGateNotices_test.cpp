// Book change notices: which servers of the users' list are told, the
// request each one gets, and the batches a busy sender collects.
#include "DBGateSupport.h"
#include "SrvUtils.h"

namespace gatetest {
namespace {

const char* const ThisServer = "127.0.0.1:7001";

// The value of a query parameter of a request line, percent-decoded.
std::string ParamOf(const std::string& request, const std::string& name) {
  const size_t at = request.find("&" + name + "=");
  if (at == std::string::npos) return "<none>";
  const size_t start = at + name.size() + 2;
  const std::string raw = request.substr(start, request.find_first_of("& ", start) - start);
  std::string decoded;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '%' && i + 2 < raw.size()) {
      decoded += static_cast<char>(std::stoi(raw.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      decoded += raw[i];
    }
  }
  return decoded;
}

class DBGateNoticesTest : public GateTest {
 protected:
  void SetUp() override {
    FOldHost = qrv::AppServHost;
    qrv::AppServHost = ThisServer;
    std::ofstream(qrv::AppServConf, std::ios::app | std::ios::binary)
        << "[Servers]\r\npeer-b=127.0.0.1:" << PeerB.Port() << "\r\n";
  }
  void TearDown() override {
    GateTest::TearDown();
    qrv::AppServHost = FOldHost;
  }
  // Users on peer A (twice), on this server and on peer B by its alias.
  void WriteSynchConfig(const std::string& name, const std::string& synch) {
    const std::string peerA = "127.0.0.1:" + std::to_string(PeerA.Port());
    WriteGateConfig(Server, name, "DriverName=\"SQLite\" SynchBooks=\"" + synch + "\"",
                    "<Conn0 DataBase=\"" + Db(name + "0.sqlite") + "\"/><Conn1 DataBase=\"" + Db(name + "1.sqlite") +
                        "\"/><Conn2 DataBase=\"" + Db(name + "2.sqlite") + "\"/>",
                    GateUsers("Server=\"" + peerA + "\"", "Server=\"" + std::string(ThisServer) + "\"",
                              "<User3 Name=\"b\" Server=\"peer-b\"/><User4 Name=\"a\" Server=\"" + peerA + "\"/>"));
  }
  TComPtr<qrv::IQueryManager> Manager(qrv::IDataServer* server, Integer number) {
    TComPtr<qrv::IQueryManager> manager;
    server->GetQueryManager(manager, number);
    return manager;
  }
  AnsiString SwapState(qrv::IDataServer* server) {
    qrv::TXMLNodes info;
    TComPtr<qrv::IProjectModule> module = TComPtr<plat::IInterface>(server).As<qrv::IProjectModule>();
    EXPECT_TRUE(module && module->GetStateInfo(qrv::NodeInterface(&info).Get()));
    qrv::TXMLNodes* swap = info.NodeByName("Swap", false);
    return swap ? swap->Content() : AnsiString();
  }

  TNoticePeer PeerA;
  TNoticePeer PeerB;

 private:
  AnsiString FOldHost;
};

TEST_F(DBGateNoticesTest, NoticesGoToTheOtherServersInBatchesEncoded) {
  WriteSynchConfig("synch", "YES");
  TComPtr<qrv::ICorvaneSession> session;
  TComPtr<qrv::IDataServer> server = DataServer(LoggedIn("synch", "admin", AdminPassword, session).Get());
  ASSERT_TRUE(server);
  EXPECT_TRUE(server->HasServers());
  EXPECT_EQ("", server->GetMainHost());
  EXPECT_TRUE(Manager(server.Get(), 0)->SynchActive());
  EXPECT_FALSE(Manager(server.Get(), 1)->SynchActive()) << "connection 1 never forwards changes";
  EXPECT_TRUE(Manager(server.Get(), 2)->SynchActive());
  const std::string listed = SwapState(server.Get());
  EXPECT_NE(std::string::npos, listed.find("127.0.0.1:" + std::to_string(PeerA.Port()) + "\r\n")) << listed;
  EXPECT_NE(std::string::npos, listed.find("127.0.0.1:" + std::to_string(PeerB.Port()) + "\r\n")) << listed;
  EXPECT_EQ(std::string::npos, listed.find(ThisServer)) << "this server is never told";

  PeerA.Hold();
  Manager(server.Get(), 0)->Synchronize("books", "Мои книги & co/+?", 5, 2, plat::WordTrue);
  ASSERT_EQ(1u, PeerA.WaitFor(1).size());
  for (int i = 0; i < 3; ++i)
    Manager(server.Get(), 2)->Synchronize("books", ("Book " + std::to_string(i)).c_str(), 10 + i, 1, plat::WordFalse);
  EXPECT_NE(std::string::npos, SwapState(server.Get()).find("List: 3")) << "queued while the first batch goes";
  PeerA.Release();

  for (TNoticePeer* peer : {&PeerA, &PeerB}) {
    std::vector<std::string> got = peer->WaitFor(4);
    ASSERT_EQ(4u, got.size());
    const std::string& first = got[0];
    EXPECT_EQ(0u, first.find("GET /project~ConfigRequest?LicGUID=Synch_127-0-0-1_7001&ConfigName=synch"
                             "&ConfigGUID=%7B6A1F0E2D-3C4B-4A59-8E7D-1F2E3D4C5B6A%7D&Module=books"
                             "&Command=SynchBook&Name="))
        << first;
    EXPECT_NE(std::string::npos, first.find("%20%26%20co%2F%2B%3F&Key=5&Status=2&order=1&ConnectNo=0 HTTP/1.1\r\n"))
        << first;
    EXPECT_EQ("Мои книги & co/+?", ParamOf(first, "Name"));
    EXPECT_NE(std::string::npos, first.find("\r\nHost: 127.0.0.1:" + std::to_string(peer->Port()) + "\r\n"));
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ("Book " + std::to_string(i), ParamOf(got[static_cast<size_t>(i) + 1], "Name")) << "in queue order";
      EXPECT_EQ("2", ParamOf(got[static_cast<size_t>(i) + 1], "ConnectNo"));
      EXPECT_EQ("0", ParamOf(got[static_cast<size_t>(i) + 1], "order"));
    }
  }
}

TEST_F(DBGateNoticesTest, ClosingTheConfigurationStopsTheSenderAndDropsTheRest) {
  WriteSynchConfig("closing", "YES");
  TComPtr<qrv::ICorvaneSession> session;
  TComPtr<qrv::IDataServer> server = DataServer(LoggedIn("closing", "admin", AdminPassword, session).Get());
  ASSERT_TRUE(server);
  PeerA.Hold();
  Manager(server.Get(), 0)->Synchronize("books", "First", 1, 1, plat::WordFalse);
  ASSERT_EQ(1u, PeerA.WaitFor(1).size());
  Manager(server.Get(), 0)->Synchronize("books", "Second", 2, 1, plat::WordFalse);
  server.Reset();
  session.Reset();
  Finalize();  // returns only once the sender thread has ended
  PeerA.Release();
  EXPECT_EQ(1u, PeerA.WaitFor(0).size()) << "the unsent notice was dropped";
  std::vector<std::string> atB = PeerB.WaitFor(0);
  ASSERT_EQ(1u, atB.size()) << "peer B comes first in the list and got the first notice only";
  EXPECT_EQ("First", ParamOf(atB[0], "Name"));
}

TEST_F(DBGateNoticesTest, OnlyAnExactYesSwitchesNoticesOn) {
  WriteSynchConfig("lower", "yes");
  TComPtr<qrv::ICorvaneSession> session;
  TComPtr<qrv::IDataServer> server = DataServer(LoggedIn("lower", "admin", AdminPassword, session).Get());
  ASSERT_TRUE(server);
  EXPECT_FALSE(server->HasServers());
  EXPECT_FALSE(Manager(server.Get(), 0)->SynchActive());
  Manager(server.Get(), 0)->Synchronize("books", "B", 1, 1, plat::WordFalse);
  EXPECT_EQ("", SwapState(server.Get()));
}

}  // namespace
}  // namespace gatetest
