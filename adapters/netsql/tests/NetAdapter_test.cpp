// The network SQL adapter loaded by driver name through the configuration
// query manager: its requests as a fake peer sees them, its failures
// against peers that answer garbage, an HTTP error or nothing, its fixed
// answers, and a real table read through a second running server.
#include "LoopbackListener.h"
#include "CfgQueryManager.h"
#include "SQLiteQueryManager.h"
#include "WebTestSupport.h"

#include <condition_variable>

namespace {

using plat::AnsiString;
using plat::Integer;

// A loopback HTTP peer that reads one whole request per connection (head
// and Content-Length body), records it and answers with canned bytes; an
// empty answer closes the connection without a reply.
class TFakePeer {
 public:
  // The listener is opened before the thread starts, so Run finds a valid FListen and Port() is
  // known as soon as the object exists. Starting the thread in the constructor body also matters:
  // FLock and FRequests are declared after FThread and would not be built yet if it started in the
  // initializer list.
  explicit TFakePeer(std::string answer) : FAnswer(std::move(answer)) {
    FListen = testnet::OpenLoopbackListener(8, FPort);
    FThread = std::thread([this] { Run(); });
  }
  // The order is stop, join, close. Run may be polling FListen until the join returns, so the
  // descriptor must stay open until then.
  ~TFakePeer() {
    FStop = true;
    FThread.join();
    ::close(FListen);
  }
  int Port() const { return FPort; }
  // Returns a copy made under the lock, because the peer's thread may be appending at the same
  // time.
  std::vector<std::string> Requests() {
    std::lock_guard<std::mutex> guard(FLock);
    return FRequests;
  }

 private:
  // Connections are served one after another: each is read, recorded, answered and closed before
  // the next is accepted.
  void Run() {
    while (!FStop) {
      pollfd p{FListen, POLLIN, 0};
      // The 50 ms limit lets the loop notice FStop, so the destructor does not wait for a
      // connection that never comes.
      if (::poll(&p, 1, 50) <= 0) continue;
      const int fd = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      const std::string request = ReadRequest(fd);
      {
        // The request is recorded before the answer is sent or the connection closed. A test whose
        // open has returned or failed on that reply can therefore count the requests without
        // waiting.
        std::lock_guard<std::mutex> guard(FLock);
        FRequests.push_back(request);
      }
      // MSG_NOSIGNAL turns a client that has already gone into a failed send instead of a SIGPIPE
      // that would end the test process.
      if (!FAnswer.empty()) [[maybe_unused]] ssize_t sent = ::send(fd, FAnswer.data(), FAnswer.size(), MSG_NOSIGNAL);
      ::close(fd);
    }
  }
  // Returns as soon as the head and the announced body are complete. When the client closes, the
  // peer is stopped or 30 seconds pass, it returns whatever has arrived so far, which may be a
  // partial request or an empty string.
  std::string ReadRequest(int fd) {
    std::string data;
    char buffer[4096];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!FStop && std::chrono::steady_clock::now() < deadline) {
      const size_t end = data.find("\r\n\r\n");
      if (end != std::string::npos) {
        // The header name is searched in a lowercased copy because the adapter writes
        // "Content-length". The name with its colon and space is 16 characters long, so the number
        // starts at at + 16, and stoul stops at the line break after it.
        const size_t at = plat::AnsiLowerCase(data).find("content-length: ");
        const size_t length = at == std::string::npos ? 0 : std::stoul(data.substr(at + 16));
        // With the blank line found at offset 100 and a length of 40, the request is complete at
        // 144 bytes: 100, the 4 bytes of the separator, and 40.
        if (data.size() >= end + 4 + length) return data;
      }
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
      if (got <= 0) break;
      data.append(buffer, static_cast<size_t>(got));
    }
    return data;
  }

  std::string FAnswer;
  int FListen = -1;
  int FPort = 0;
  // Atomic because the destructor sets it on the test's thread while Run and ReadRequest poll it
  // on the peer's.
  std::atomic<bool> FStop{false};
  std::thread FThread;
  std::mutex FLock;
  std::vector<std::string> FRequests;
};

// The length comes from the body passed in, so a canned reply is well formed as HTTP even where
// its content is garbage.
std::string HttpReply(const std::string& status, const std::string& body) {
  return "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
         body;
}

// The adapter library behind a configuration query manager, connected
// with params.
dbgate::TCfgQueryManagerPtr NetManager(const std::vector<std::pair<AnsiString, AnsiString>>& params) {
  dbgate::TCfgQueryManagerPtr manager(dbgate::LoadQueryManager("NetSQL"));
  // All parameters are set before the manager is connected. An empty list is allowed and connects
  // too, since the adapter's connection does no network work; a missing address shows up only when
  // a query opens.
  for (const auto& [name, value] : params) manager->SetDBParams(name, value);
  manager->SetConnected(plat::WordTrue);
  return manager;
}

AnsiString Local(int port) { return "127.0.0.1:" + std::to_string(port); }

// A packed dataset of one integer column "N" holding 7.
std::string PackedSeven() {
  // Declared first and therefore destroyed last, after the managers and the query that use the
  // file in it.
  modtest::TTestFolder folder;
  auto source = qrvtest::CreateSQLiteQueryManager(folder.File("seven.sqlite"), 0);
  source->Connection()->Exec("create table T (N integer)");
  source->Connection()->Exec("insert into T values (7)");
  // The table is read back through a query manager like the one under test, so the bytes come from
  // PackData on a real query rather than from a hand-made block.
  dbgate::TCfgQueryManagerPtr sqlite(dbgate::LoadQueryManager("SQLite"));
  sqlite->SetDBParams("DataBase", folder.File("seven.sqlite"));
  sqlite->SetConnected(plat::WordTrue);
  dbgate::TQueryPtr query = sqlite->OpenSelect("select N from T");
  plat::TMemoryStream packed;
  qrv::PackData(query.get(), &packed);
  // The size is passed explicitly because binary data may contain zero bytes, which would cut a
  // plain C string short.
  return std::string(static_cast<const char*>(packed.Memory()), static_cast<size_t>(packed.Size()));
}

TEST(NetSQLAdapter, PostsTheQueryWithItsParametersButNoSecrets) {
  TFakePeer peer(HttpReply("200 OK", PackedSeven()));
  dbgate::TCfgQueryManagerPtr manager = NetManager({{"Address", Local(peer.Port())},
                                                    {"UserName", "reader"},
                                                    {"Password", "s3cret"},
                                                    {"DBPassword2", "other"},
                                                    {"SessionID", "ABCDEF0123"},
                                                    {"ServerID", "1"}});
  // The Cyrillic letters, the ampersand and the angle brackets would damage the XML or the text if
  // escaping or encoding went wrong. The comparison with node->Content() below shows that they
  // survive the trip.
  dbgate::TQueryPtr query = manager->OpenSelect("select N from T where Name = 'Ив & <к>'");
  ASSERT_FALSE(query->Eof());
  EXPECT_EQ(7, query->FieldByName("N")->AsInteger());

  std::vector<std::string> requests = peer.Requests();
  ASSERT_EQ(1u, requests.size());
  const std::string& sent = requests[0];
  const size_t end = sent.find("\r\n\r\n");
  // Keeps the line break of the last header line, so the searches below, which expect a break on
  // both sides, can match that line as well.
  const std::string head = sent.substr(0, end + 2);
  const std::string body = sent.substr(end + 4);
  EXPECT_EQ(0u, head.find("POST /sql~select HTTP/1.0\r\n")) << head;
  EXPECT_NE(std::string::npos, head.find("\r\nHost: " + Local(peer.Port()) + "\r\n")) << "the whole Address";
  EXPECT_NE(std::string::npos, head.find("\r\nContent-type: text/xml\r\n"));
  EXPECT_NE(std::string::npos, head.find("\r\nContent-length: " + std::to_string(body.size()) + "\r\n"));
  EXPECT_NE(std::string::npos, head.find("\r\nCookie: QrvSessID=ABCDEF0123\r\n"));

  qrv::TXMLNodes posted;
  plat::TStringStream stream(body);
  posted.LoadXMLNodes(&stream);
  // Accepts the query node either as the root of the loaded tree or as a child of it.
  qrv::TXMLNodes* node = posted.Name() == "query" ? &posted : posted.NodeByName("query", false);
  ASSERT_NE(nullptr, node) << body;
  EXPECT_EQ("select N from T where Name = 'Ив & <к>'", node->Content());
  EXPECT_EQ(Local(peer.Port()), node->GetValue("Address"));
  EXPECT_EQ("reader", node->GetValue("UserName"));
  EXPECT_EQ("1", node->GetValue("ServerID"));
  EXPECT_EQ(std::string::npos, body.find("s3cret")) << body;
  // "other" is the value of DBPassword2, so this covers a name that merely contains "password".
  EXPECT_EQ(std::string::npos, body.find("other")) << body;
  EXPECT_EQ(std::string::npos, body.find("ABCDEF0123")) << "the session key goes as the cookie only";
}

TEST(NetSQLAdapter, FailuresOfThePeerAreDatabaseErrors) {
  struct Case {
    const char* Name;
    std::string Answer;
    const char* Message;  // a part of the error, or null when the open succeeds
  } cases[] = {
      {"garbage", HttpReply("200 OK", "this is not a packed dataset at all"), "не вернул данные"},
      {"server error", HttpReply("500 Internal Server Error", "boom"), "127.0.0.1"},
      {"closed without reply", "", "127.0.0.1"},
      {"error object", HttpReply("200 OK", "{\"error\":\"no rights\"}"), "no rights"},
      {"empty reply", HttpReply("200 OK", ""), nullptr},
  };
  for (const Case& c : cases) {
    TFakePeer peer(c.Answer);
    dbgate::TCfgQueryManagerPtr manager = NetManager({{"Address", Local(peer.Port())}});
    // The empty reply is the one case that must open: CheckPacked lets a body of size 0 through,
    // and the dataset is active without fields or rows.
    if (!c.Message) {
      dbgate::TQueryPtr query = manager->OpenSelect("select 1");
      EXPECT_TRUE(query->Active()) << c.Name;
      EXPECT_EQ(0, query->FieldCount()) << c.Name;
      EXPECT_TRUE(query->Eof()) << c.Name;
      continue;
    }
    try {
      manager->OpenSelect("select 1");
      ADD_FAILURE() << c.Name << ": opened";
    } catch (const plat::EDatabaseError& e) {
      EXPECT_NE(std::string::npos, std::string(e.what()).find(c.Message)) << c.Name << ": " << e.what();
    }
    // One request per failed open shows that the adapter does not try again by itself.
    EXPECT_EQ(1u, peer.Requests().size()) << c.Name;
  }
}

TEST(NetSQLAdapter, NoAddressAndAServerThatIsDownFail) {
  dbgate::TCfgQueryManagerPtr empty = NetManager({});
  EXPECT_THROW(empty->OpenSelect("select 1"), plat::EDatabaseError) << "no address";
  int closedPort = 0;
  {
    // The peer lives only for this block. It supplies a port that was free a moment ago, and its
    // destructor closes the listener before the adapter tries to connect.
    TFakePeer gone("");
    closedPort = gone.Port();
  }
  dbgate::TCfgQueryManagerPtr down = NetManager({{"Address", Local(closedPort)}});
  EXPECT_THROW(down->OpenSelect("select 1"), plat::EDatabaseError) << "nobody listens";
}

TEST(NetSQLAdapter, WritesAndStructureHaveFixedAnswersAndReachNobody) {
  TFakePeer peer(HttpReply("200 OK", ""));
  dbgate::TCfgQueryManagerPtr manager = NetManager({{"Address", Local(peer.Port())}});
  EXPECT_EQ(Local(peer.Port()), manager->GetDBParams("Address"));
  EXPECT_EQ("", manager->GetDBParams("NoSuchParameter"));
  // ExecuteQuery has an empty body in this adapter, so the delete raises no error and sends
  // nothing.
  manager->ExecQuickQuery("delete from T");
  EXPECT_TRUE(manager->ObjectExists("AnyTable", 1));
  EXPECT_TRUE(manager->ObjectExists("Other", 2));
  EXPECT_FALSE(manager->ResetSequence("G", 5));
  dbgate::TQueryPtr query = manager->NewQuery();
  EXPECT_EQ(nullptr, manager->CreateQueryParam(query.get()));
  EXPECT_EQ(0, manager->QueryParamCount(query.get()));
  EXPECT_FALSE(manager->BeginTransaction(query.get()));
  // Checked after all the calls above, including NewQuery, which makes a query without opening it.
  EXPECT_TRUE(peer.Requests().empty()) << "nothing but an open goes to the peer";
}

// ---- against a second running server of this system

class NetSQLTwoServers : public testing::Test {
 protected:
  // Declared before Server, so the folder is made first and removed only after the server process
  // object is gone.
  webtest::TWebFolder Folder;
  webtest::TWebProcess Server;

  // A browser session of user on the running server: its cookie.
  std::string Login(const AnsiString& user, const AnsiString& password) {
    // The connection ends with this function, while the returned key is used later from other
    // connections: the session is tied to the key.
    webtest::TRawConn conn(Server.Port());
    // The values are joined into the JSON without escaping, so user and password must not contain
    // quotes or backslashes.
    const std::string login = plat::AnsiToUtf8("{\"ConfigName\":\"main\",\"UserName\":\"" + user +
                                               "\",\"Password\":\"" + password + "\"}");
    // EXPECT is used because ASSERT returns without a value and would not compile in a function
    // that returns a string.
    EXPECT_TRUE(conn.Send(webtest::Request("POST", "/project~enter", "Content-Type: application/json\r\n", login)));
    const webtest::TRawReply entered = conn.Read();
    EXPECT_NE(std::string::npos, entered.Body.find("\"ConfigName\":\"main\""));
    return entered.SessionKey();
  }
};

TEST_F(NetSQLTwoServers, ReadsARealTableThroughTheOtherServer) {
  // Port 0 means there is no server to talk to; the test stops here and prints the server's output
  // as the reason.
  ASSERT_NE(0, Server.Port()) << Server.Output();
  const std::string cookie = Login("admin", srvtest::AdminPassword);
  const AnsiString address = Local(Server.Port());
  dbgate::TCfgQueryManagerPtr manager = NetManager({{"Address", address}, {"SessionID", cookie}, {"ServerID", "1"}});
  dbgate::TQueryPtr query = manager->OpenSelect("select ID, Name from Persons order by ID");
  ASSERT_FALSE(query->Eof());
  EXPECT_EQ(1, query->FieldByName("ID")->AsInteger());
  EXPECT_EQ("Иванов", query->FieldByName("Name")->AsString());
  // Persons holds a single row, and the count at the end of the test relies on that.
  query->Next();
  EXPECT_TRUE(query->Eof());

  // Each case names a fragment of the expected message, so a refusal for a different reason fails
  // the test. The empty cookie of "no session" makes the adapter leave out the Cookie line
  // altogether.
  struct Refused {
    const char* Name;
    std::string Cookie;
    const char* SQL;
    const char* Message;
  } refused[] = {
      {"a write", cookie, "delete from Persons", "select"},
      {"two statements", cookie, "select 1; delete from Persons", "select"},
      {"no session", "", "select ID from Persons", "вход"},
      {"a user without the configuration right", Login("clerk", srvtest::ClerkPassword), "select ID from Persons",
       "правом настройки"},
  };
  for (const Refused& r : refused) {
    // A fresh manager for each case, because the session key is a parameter of the adapter and
    // differs between cases.
    dbgate::TCfgQueryManagerPtr other = NetManager({{"Address", address}, {"SessionID", r.Cookie}, {"ServerID", "1"}});
    try {
      other->OpenSelect(r.SQL);
      ADD_FAILURE() << r.Name << ": opened";
    } catch (const plat::EDatabaseError& e) {
      EXPECT_NE(std::string::npos, std::string(e.what()).find(r.Message)) << r.Name << ": " << e.what();
    }
  }
  // Looks into the database file directly, not through the adapter, so the result does not depend
  // on the code under test. One remaining row means that neither delete took effect.
  auto check = qrvtest::CreateSQLiteQueryManager(Folder.File("cfg.sqlite"), 0);
  EXPECT_EQ("1", check->Scalar("select count(*) from Persons")) << "nothing was deleted";
}

}  // namespace
