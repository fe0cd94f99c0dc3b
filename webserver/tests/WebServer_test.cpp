// The real CorvWebSrv on loopback with the real CorvSrv.so, the probe
// module and SQLite: sessions by cookie and by LicGUID, the key a login
// moves to, the busy rule, caps, descriptors running out, keep-alive and
// pipelining, static files, the enter/exit count and the program's start,
// stop and service commands.
#include "CodePage.h"
#include "SrvTestModX.h"
#include "TCPPool.h"
#include "WebTestSupport.h"

namespace webtest {
namespace {

using srvtest::AdminPassword;

std::string JsonLogin() {
  return plat::AnsiToUtf8("{\"ConfigName\":\"main\",\"UserName\":\"admin\",\"Password\":\"" + AdminPassword + "\"}");
}

class WebServerTest : public testing::Test {
 protected:
  TWebFolder Folder;
  TWebProcess Server;

  void SetUp() override { ASSERT_NE(0, Server.Port()) << Server.Output(); }

  // A browser session logged in (the administrator by default, with the
  // cookie header given, if any): the cookie the login set.
  std::string BrowserLogin(TRawConn& conn, const std::string& headers = std::string(),
                           const std::string& login = JsonLogin()) {
    EXPECT_TRUE(conn.Send(Request("POST", "/project~enter", headers + "Content-Type: application/json\r\n", login)));
    const TRawReply entered = conn.Read();
    EXPECT_NE(std::string::npos, entered.Body.find("\"ConfigName\":\"main\"")) << entered.Body;
    const std::string cookie = entered.SessionKey();
    EXPECT_FALSE(cookie.empty()) << entered.Head;
    return cookie;
  }
  // The reply of a counting request of the cookie's session.
  TRawReply Count(TRawConn& conn, const std::string& cookie) {
    EXPECT_TRUE(conn.Send(Request("GET", "/srvprobe~Count", "Cookie: QrvSessID=" + cookie + "\r\n")));
    return conn.Read();
  }
};

TEST_F(WebServerTest, OnlyALoginSetsTheCookieAndTheCookieKeepsTheSession) {
  TRawConn conn(Server.Port());
  ASSERT_TRUE(conn.Send(Request("GET", "/project~ping")));
  const TRawReply first = conn.Read();
  EXPECT_EQ(200, first.Status);
  EXPECT_EQ("", first.Header("Set-Cookie")) << "nothing is kept for a client that did not log in";

  TRawConn other(Server.Port());
  ASSERT_TRUE(other.Send(Request("POST", "/project~enter", "Content-Type: application/json\r\n", JsonLogin())));
  const TRawReply entered = other.Read();
  const std::string set = entered.Header("Set-Cookie");
  EXPECT_NE(std::string::npos, set.find("; Path=/; HttpOnly; SameSite=Strict")) << set;
  const std::string cookie = entered.SessionKey();
  EXPECT_EQ(32u, cookie.size()) << set;
  for (const char* expected : {"1", "2"}) {
    ASSERT_TRUE(other.Send(Request("GET", "/srvprobe~Count", "Cookie: QrvSessID=" + cookie + "\r\n")));
    const TRawReply reply = other.Read();
    EXPECT_EQ(std::string("{\"content\":\"") + expected + "\"}", reply.Body);
    EXPECT_EQ("", reply.Header("Set-Cookie")) << "a known session gets no new cookie";
    EXPECT_EQ("nosniff", reply.Header("X-Content-Type-Options")) << "a module's reply keeps the type it names";
  }
  // With a made-up cookie it is nobody's session: not logged in, and no
  // key is handed out for it.
  const TRawReply stranger = Count(other, "FEEDFACE");
  EXPECT_NE(std::string::npos, stranger.Body.find("\"error\"")) << stranger.Body;
  EXPECT_EQ("", stranger.Header("Set-Cookie"));
}

TEST_F(WebServerTest, ALoginMovesTheSessionToAFreshKeyAndTheOldKeyDies) {
  // Somebody logs in as the clerk and plants the key on a victim's
  // browser, which then logs in as the administrator with it.
  TRawConn attacker(Server.Port());
  const std::string planted = BrowserLogin(
      attacker, "", plat::AnsiToUtf8("{\"ConfigName\":\"main\",\"UserName\":\"clerk\",\"Password\":\"" +
                                     srvtest::ClerkPassword + "\"}"));
  TRawConn victim(Server.Port());
  const std::string own = BrowserLogin(victim, "Cookie: QrvSessID=" + planted + "\r\n");
  EXPECT_NE(planted, own);
  EXPECT_EQ(32u, own.size());
  EXPECT_EQ("{\"content\":\"1\"}", Count(victim, own).Body);
  const TRawReply old = Count(attacker, planted);
  EXPECT_NE(std::string::npos, old.Body.find(plat::AnsiToUtf8(srvtest::NotLoggedInText))) << old.Body;
  EXPECT_EQ("", old.Header("Set-Cookie"));
  // The victim's session logs in again: again a new key, the last one dead.
  const std::string again = BrowserLogin(victim, "Cookie: QrvSessID=" + own + "\r\n");
  EXPECT_NE(own, again);
  EXPECT_NE(std::string::npos, Count(victim, own).Body.find("\"error\""));
  EXPECT_EQ("{\"content\":\"1\"}", Count(victim, again).Body);
}

TEST_F(WebServerTest, OneLicGUIDSharesASessionOnOneKeepAliveConnection) {
  TRawConn conn(Server.Port());
  const std::string key = "?LicGUID=%7B5A1B2C3D-0000-4000-8000-000000000001%7D";
  const std::string login = srvtest::LoginBody("main", "admin", AdminPassword);
  ASSERT_TRUE(conn.Send(Request("POST", "/project~enter" + key, "Content-Type: rawxml\r\n", login)));
  qrv::TXMLNodes entered;
  const TRawReply enter = conn.Read();
  EXPECT_EQ("rawxml", enter.Header("Content-Type"));
  EXPECT_EQ("", enter.Header("Set-Cookie")) << "a desktop client's key is its own";
  EXPECT_EQ("Result", ParseRaw(enter.Body, entered)->Name());

  ASSERT_TRUE(conn.Send(Request("GET", "/srvprobe~Count" + key)));
  qrv::TXMLNodes counted;
  EXPECT_EQ("1", ParseRaw(conn.Read().Body, counted)->Content());

  ASSERT_TRUE(conn.Send(Request("GET", "/srvprobe~Fail" + key)));
  const TRawReply failed = conn.Read();
  EXPECT_EQ(200, failed.Status) << "failures are answered in the tree";
  qrv::TXMLNodes error;
  EXPECT_EQ("Error", ParseRaw(failed.Body, error)->Name());
  EXPECT_EQ("Проба: отказ", error.Content());

  ASSERT_TRUE(conn.Send(Request("GET", "/project~leave" + key)));
  qrv::TXMLNodes left;
  EXPECT_EQ("Result", ParseRaw(conn.Read().Body, left)->Name());
  ASSERT_TRUE(conn.Send(Request("GET", "/srvprobe~Count" + key)));
  qrv::TXMLNodes after;
  EXPECT_EQ("Error", ParseRaw(conn.Read().Body, after)->Name()) << "left: no longer logged in";
}

TEST_F(WebServerTest, ASecondRequestOfABusySessionIsRefusedButStopAndSmartRequestsPass) {
  TRawConn login(Server.Port());
  const std::string cookie = BrowserLogin(login);
  const std::string withCookie = "Cookie: QrvSessID=" + cookie + "\r\n";
  TRawConn slow(Server.Port());
  TRawConn second(Server.Port());
  ASSERT_TRUE(StartWaitingRequest(slow, second, withCookie));
  // The refusal came at once, while the first request still waits.

  TRawConn stop(Server.Port());
  ASSERT_TRUE(stop.Send(Request("GET", "/programs~StopProcess", withCookie)));
  TRawConn smart(Server.Port());
  ASSERT_TRUE(smart.Send(Request("GET", "/srvprobe~Count?smart=1", withCookie)));

  // Another session meets the slow request; then the passed ones run.
  TRawConn partner(Server.Port());
  const std::string other = BrowserLogin(partner);
  ASSERT_TRUE(partner.Send(Request("GET", "/srvprobe~Meet?Count=2&Wait=" + std::to_string(WaitMs),
                                   "Cookie: QrvSessID=" + other + "\r\n")));
  EXPECT_EQ("{\"content\":\"met\"}", partner.Read().Body);
  EXPECT_EQ("{\"content\":\"met\"}", slow.Read().Body);
  const TRawReply stopped = stop.Read();
  EXPECT_EQ(std::string::npos, stopped.Body.find(BusyPart())) << stopped.Body;
  EXPECT_EQ(std::string::npos, stopped.Body.find("\"error\"")) << "the programs module takes it: " << stopped.Body;
  qrv::TXMLNodes counted;
  EXPECT_EQ("Result", ParseRaw(smart.Read().Body, counted)->Name());
}

TEST_F(WebServerTest, HeadsOverTheCapAreRefusedAndTheConnectionClosed) {
  struct Case {
    const char* Name;
    size_t HeadSize;
    int Status;
  } cases[] = {{"at the cap", corvweb::MaxHeadSize, 404}, {"over the cap", 9000, 431}};
  for (const Case& c : cases) {
    TRawConn conn(Server.Port());
    std::string head = "GET /none.txt HTTP/1.1\r\nX-Fill: ";
    head += std::string(c.HeadSize - head.size() - 4, 'x') + "\r\n\r\n";
    ASSERT_EQ(c.HeadSize, head.size());
    ASSERT_TRUE(conn.Send(head));
    EXPECT_EQ(c.Status, conn.Read().Status) << c.Name;
    if (c.Status == 431) EXPECT_TRUE(conn.ClosedByServer()) << c.Name;
  }
  TRawConn big(Server.Port());
  ASSERT_TRUE(big.Send("POST /project~ping HTTP/1.1\r\nContent-Length: 999999999999\r\n\r\n"));
  EXPECT_EQ(413, big.Read().Status) << "refused before any of the body is read";
  EXPECT_TRUE(big.ClosedByServer());
}

TEST_F(WebServerTest, SplitPipelinedAndStalledClientsDoNotDisturbOthers) {
  TRawConn stalled(Server.Port());
  ASSERT_TRUE(stalled.Send("GET /index.html HTTP/1.1\r\nHo"));

  TRawConn split(Server.Port());
  const std::string request = Request("GET", "/sub/data.json");
  for (char c : request) ASSERT_TRUE(split.Send(std::string(1, c)));
  const TRawReply reply = split.Read();
  EXPECT_EQ(200, reply.Status);
  EXPECT_EQ("{\"a\":1}", reply.Body);
  EXPECT_EQ("application/json", reply.Header("Content-Type"));

  TRawConn pipelined(Server.Port());
  ASSERT_TRUE(pipelined.Send(Request("GET", "/index.html") + Request("GET", "/project~ping?LicGUID=%7B5A1B2C3D-0000-4000-8000-000000000011%7D") +
                             Request("GET", "/sub/data.json") + Request("GET", "/missing")));
  EXPECT_EQ("<html>start</html>", pipelined.Read().Body);
  qrv::TXMLNodes ping;
  EXPECT_EQ("Result", ParseRaw(pipelined.Read().Body, ping)->Name());
  EXPECT_EQ("{\"a\":1}", pipelined.Read().Body);
  EXPECT_EQ(404, pipelined.Read().Status);

  // A client that asks before it sends its body is told to go on.
  TRawConn asking(Server.Port());
  ASSERT_TRUE(asking.Send("POST /project~ping HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\n"));
  EXPECT_EQ(100, asking.Read().Status);
  ASSERT_TRUE(asking.Send("{}"));
  EXPECT_EQ(200, asking.Read().Status);

  // The stalled client is still there and can finish its request.
  ASSERT_TRUE(stalled.Send("st: x\r\n\r\n"));
  EXPECT_EQ("<html>start</html>", stalled.Read().Body);
}

TEST_F(WebServerTest, StaticFilesStayInsideTheRoot) {
  std::filesystem::create_symlink(Folder.File("secret.txt"), Folder.File("root/link.txt"));
  std::filesystem::create_directory_symlink(Folder.File("configs"), Folder.File("root/cfg"));
  struct Case {
    const char* Target;
    int Status;
    const char* Body;
  } cases[] = {
      {"/", 200, "<html>start</html>"},
      {"/sub/data.json", 200, "{\"a\":1}"},
      {"/sub/../index.html", 404, nullptr},
      {"/../secret.txt", 404, nullptr},
      {"/%2e%2e/secret.txt", 404, nullptr},
      {"/sub/%2E%2E/%2E%2E/secret.txt", 404, nullptr},
      {"/link.txt", 404, nullptr},
      {"/cfg/main.xml", 404, nullptr},
      {"/sub", 404, nullptr},
  };
  TRawConn conn(Server.Port());
  for (const Case& c : cases) {
    ASSERT_TRUE(conn.Send(Request("GET", c.Target)));
    const TRawReply reply = conn.Read();
    EXPECT_EQ(c.Status, reply.Status) << c.Target;
    if (c.Body) EXPECT_EQ(c.Body, reply.Body) << c.Target;
    EXPECT_EQ(std::string::npos, reply.Body.find("outside")) << c.Target;
  }
}

// Started by another program (a thread id as the first argument), the
// server counts that program's enters and exits and ends with the last exit.
TEST(WebServerProgram, AStartersClientKeepsItsConnectionAndEndsTheServerWithItsLastExit) {
  TWebFolder folder;
  TWebProcess server({std::to_string(plat::GetCurrentThreadId())});
  ASSERT_NE(0, server.Port()) << server.Output();
  qrv::TNetAutoObject* client = plat::Construct<qrv::TNetAutoObject>();
  client->SetHost("127.0.0.1:" + std::to_string(server.Port()));
  client->SetKeepConnTime(60);
  EXPECT_EQ("1", client->ReceiveString("server~enter"));
  EXPECT_EQ("2", client->ReceiveString("server~enter"));
  EXPECT_EQ("1", client->ReceiveString("exit"));
  EXPECT_EQ(1, client->PoolCount()) << "HTTP/1.0 keep-alive: one socket for every request";
  EXPECT_EQ("<html>start</html>", client->ReceiveString("index.html"));
  EXPECT_EQ(1, client->PoolCount());
  // The last exit stops the program by itself.
  EXPECT_EQ("0", client->ReceiveString("server~exit"));
  plat::Free(client);
  EXPECT_EQ(0, server.Wait());
  EXPECT_NE(std::string::npos, server.Output().find("stopped")) << server.Output();
}

// The first IPv4 address of this machine that is not a loopback one, in
// host order; 0 when there is none.
uint32_t OwnOutsideAddress() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return 0;
  uint32_t found = 0;
  for (ifaddrs* a = list; a && !found; a = a->ifa_next) {
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
    const uint32_t address = ntohl(reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr);
    if ((address >> 24) != 127) found = address;
  }
  ::freeifaddrs(list);
  return found;
}

// Enter and exit belong to a program that started the server on this
// machine: from anyone else, or on a server nobody started, they are an
// unknown command, logged, and the server goes on.
TEST(WebServerProgram, EnterAndExitOfStrangersAreUnknownCommands) {
  const auto refused = [](TRawConn& conn, const char* target) {
    EXPECT_TRUE(conn.Send(Request("GET", target)));
    const TRawReply reply = conn.Read();
    EXPECT_EQ(404, reply.Status) << target;
    EXPECT_NE(std::string::npos, reply.Body.find("Unknown command")) << target << ": " << reply.Body;
  };
  {
    SCOPED_TRACE("a server nobody started");
    TWebFolder folder;
    TWebProcess server;
    ASSERT_NE(0, server.Port()) << server.Output();
    TRawConn conn(server.Port());
    for (const char* target : {"/server~enter", "/exit", "/server~enter", "/server~exit"}) refused(conn, target);
    ASSERT_TRUE(conn.Send(Request("GET", "/index.html")));
    EXPECT_EQ(200, conn.Read().Status) << "the server goes on";
    EXPECT_EQ(0, server.Stop());
    const std::string log = folder.LogText();
    EXPECT_NE(std::string::npos, log.find("Unknown command \"exit\" from 127.0.0.1:")) << log;
  }
  const uint32_t outside = OwnOutsideAddress();
  if (outside == 0) GTEST_SKIP() << "no IPv4 address but loopback to come from";
  SCOPED_TRACE("a started server, asked from another address");
  TWebFolder folder;
  folder.SetServerKey("IP", "");  // every address
  TWebProcess server({std::to_string(plat::GetCurrentThreadId())});
  ASSERT_NE(0, server.Port()) << server.Output();
  TRawConn stranger(server.Port(), outside);
  ASSERT_TRUE(stranger.Connected);
  for (const char* target : {"/server~enter", "/server~enter", "/exit"}) refused(stranger, target);
  TRawConn own(server.Port());
  ASSERT_TRUE(own.Send(Request("GET", "/server~enter")));
  EXPECT_EQ("1", own.Read().Body) << "the strangers' enters did not count";
  refused(stranger, "/server~exit");
  ASSERT_TRUE(own.Send(Request("GET", "/index.html")));
  EXPECT_EQ(200, own.Read().Status) << "the server goes on";
}

// Without the tests' registration file the server reads the one beside the
// libraries, as the run command's server does: the system's modules are
// there (the login opens the configuration through them), a test module is
// not, for the administrator either.
TEST(WebServerProgram, TheRunCommandsServerKnowsNoTestModule) {
  TWebFolder folder;
  qrvtest::TScopedEnv productionRegistry("QRV_REGISTRY_INF", nullptr);
  TWebProcess server;
  ASSERT_NE(0, server.Port()) << server.Output();
  TRawConn conn(server.Port());
  const std::string key = "?LicGUID=%7B5A1B2C3D-0000-4000-8000-000000000002%7D";
  ASSERT_TRUE(conn.Send(Request("POST", "/project~enter" + key, "Content-Type: rawxml\r\n",
                                srvtest::LoginBody("main", "admin", AdminPassword))));
  qrv::TXMLNodes entered;
  ASSERT_EQ("Result", ParseRaw(conn.Read().Body, entered)->Name()) << entered.Content();
  ASSERT_TRUE(conn.Send(Request("GET", "/srvprobe~Count" + key)));
  qrv::TXMLNodes answer;
  EXPECT_EQ("Error", ParseRaw(conn.Read().Body, answer)->Name()) << answer.Content();
}

TEST_F(WebServerTest, SigtermStopsTheProgramCleanly) {
  TRawConn conn(Server.Port());
  const std::string cookie = BrowserLogin(conn);
  EXPECT_FALSE(cookie.empty());
  EXPECT_EQ(0, Server.Stop());
  EXPECT_NE(std::string::npos, Server.Output().find("CorvWebSrv: stopped")) << Server.Output();
  EXPECT_TRUE(conn.ClosedByServer());
  EXPECT_FALSE(TRawConn(Server.Port()).Connected) << "no longer listening";
}

TEST(WebServerProgram, DeadConnectionsAreClosedByTheirTimeOuts) {
  TWebFolder folder("ReadTimeout=1\r\nIdleTimeout=1\r\n");
  TWebProcess server;
  ASSERT_NE(0, server.Port()) << server.Output();
  TRawConn stalled(server.Port());
  ASSERT_TRUE(stalled.Send("GET /index.html HTTP/1.1\r\nHo"));
  TRawConn idle(server.Port());
  ASSERT_TRUE(idle.Send(Request("GET", "/index.html")));
  EXPECT_EQ(200, idle.Read().Status);
  EXPECT_TRUE(stalled.ClosedByServer()) << "a head that never ends";
  EXPECT_TRUE(idle.ClosedByServer()) << "a keep-alive connection left idle";
  TRawConn fresh(server.Port());
  ASSERT_TRUE(fresh.Send(Request("GET", "/index.html")));
  EXPECT_EQ(200, fresh.Read().Status) << "the server itself goes on";
}

TEST(WebServerProgram, ConnectionsOfOnePeerAreCapped) {
  TWebFolder folder("MaxConnPerPeer=3\r\n");
  TWebProcess server;
  ASSERT_NE(0, server.Port()) << server.Output();
  std::vector<std::unique_ptr<TRawConn>> open;
  for (int i = 0; i < 3; ++i) {
    open.push_back(std::make_unique<TRawConn>(server.Port()));
    ASSERT_TRUE(open.back()->Send(Request("GET", "/index.html")));
    EXPECT_EQ(200, open.back()->Read().Status) << i;
  }
  TRawConn fourth(server.Port());
  EXPECT_TRUE(fourth.ClosedByServer()) << "one more than the cap";
  open.pop_back();
  ASSERT_TRUE(WaitUntil([&] {
    TRawConn next(server.Port());
    return next.Send(Request("GET", "/index.html")) && next.Read().Status == 200;
  })) << "a place became free";
}

// Not one descriptor left: idle keep-alive connections give way to new
// clients, and a client that cannot be taken is closed at once instead of
// waiting in the queue of a loop that spins over it.
TEST(WebServerProgram, OutOfDescriptorsIdleConnectionsGoFirstAndNoClientHangs) {
  TWebFolder folder;
  TWebProcess server;
  ASSERT_NE(0, server.Port()) << server.Output();
  const std::string ping = Request("GET", "/project~ping");
  {
    TRawConn first(server.Port());  // loads the application server while descriptors are plenty
    ASSERT_TRUE(first.Send(ping));
    ASSERT_EQ(200, first.Read().Status);
  }
  constexpr int Room = 24;
  ASSERT_TRUE(server.LimitDescriptors(static_cast<rlim_t>(server.OpenDescriptors() + Room)));

  std::vector<std::unique_ptr<TRawConn>> idle;
  for (int i = 0; i < 2 * Room; ++i) {
    idle.push_back(std::make_unique<TRawConn>(server.Port()));
    ASSERT_TRUE(idle.back()->Send(ping));
    ASSERT_EQ(200, idle.back()->Read().Status) << "connection " << i;
  }
  int closed = 0;
  for (auto& conn : idle) closed += conn->ClosedByServer(10) ? 1 : 0;
  EXPECT_GE(closed, Room) << "the oldest idle ones made room";
  EXPECT_FALSE(idle.back()->ClosedByServer(10)) << "the newest stays";
  idle.clear();

  // Connections in the middle of a request are not idle: once they hold
  // every descriptor, a new client is turned away at once.
  std::vector<std::unique_ptr<TRawConn>> busy;
  for (int i = 0; i < 2 * Room; ++i) {
    busy.push_back(std::make_unique<TRawConn>(server.Port()));
    busy.back()->Send("GET /project~ping HTTP/1.1\r\nHo");  // refused ones may fail to take it
  }
  TRawConn turnedAway(server.Port());
  EXPECT_TRUE(turnedAway.ClosedByServer());
  busy.clear();
  EXPECT_TRUE(WaitUntil([&] {
    TRawConn next(server.Port());
    return next.Send(ping) && next.Read().Status == 200;
  })) << "served again once the clients went";
}

TEST(WebServerProgram, StartFailuresExitWithAClearMessage) {
  TWebFolder folder;
  TWebProcess first;
  ASSERT_NE(0, first.Port());
  struct Case {
    const char* Name;
    std::string Ini;
    const char* Message;
    std::string Env;
  } cases[] = {
      {"port taken", "[Server]\r\nIP=127.0.0.1\r\nPort=" + std::to_string(first.Port()) + "\r\n", "недоступен", ""},
      {"no root", "[Server]\r\nIP=127.0.0.1\r\nPort=0\r\nRoot=" + folder.File("nothing") + "\r\n", "не найдена",
       ""},
      {"unreadable settings", "", "Файл настроек недоступен", "QRV_WEB_INI=" + folder.File("root") + " "},
  };
  for (const Case& c : cases) {
    std::ofstream(folder.File("CorvWeb.ini"), std::ios::trunc) << c.Ini;
    const std::string errors = folder.File("errors.txt");
    const std::string command = c.Env + ProgramFile() + " 2>" + errors;
    EXPECT_EQ(2, WEXITSTATUS(std::system(command.c_str()))) << c.Name;
    std::ifstream in(errors);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(std::string::npos, text.find("cannot start")) << c.Name << ": " << text;
    EXPECT_NE(std::string::npos, text.find(plat::AnsiToUtf8(c.Message))) << c.Name << ": " << text;
  }
}

TEST(WebServerProgram, InstallAndUninstallWriteAndRemoveTheUnit) {
  qrvtest::TTempFolder units;
  const std::string dir = "--unit-dir=" + units.Path();
  const std::string unit = units.File("corvwebsrv.service");
  auto run = [&](const std::string& args) {
    const std::string out = units.File("out.txt");
    const int rc = WEXITSTATUS(std::system((ProgramFile() + " " + args + " >" + out + " 2>&1").c_str()));
    std::ifstream in(out);
    return std::make_pair(rc, std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
  };
  auto [rc, said] = run("INSTALL " + dir + " --user=corvane");
  EXPECT_EQ(0, rc) << said;
  EXPECT_NE(std::string::npos, said.find("written")) << said;
  std::ifstream in(unit);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(std::string::npos, text.find("ExecStart=\"" + ProgramFile() + "\"\n")) << text;
  EXPECT_NE(std::string::npos, text.find("Restart=on-failure\n")) << text;
  EXPECT_NE(std::string::npos, text.find("User=corvane\n")) << text;
  EXPECT_EQ(std::filesystem::perms::none, std::filesystem::status(unit).permissions() & std::filesystem::perms::others_write);

  EXPECT_EQ(std::make_pair(0, std::string()), run("UNINSTALL SILENT " + dir));
  EXPECT_FALSE(std::filesystem::exists(unit));
  EXPECT_EQ(std::make_pair(0, std::string()), run("INSTALL SILENT " + dir + " --user=x"));
  EXPECT_TRUE(std::filesystem::exists(unit));
  // A user name that would add lines to the unit is refused.
  auto [bad, why] = run("INSTALL " + dir + " \"--user=a b\"");
  EXPECT_EQ(3, bad) << why;
}

TEST(WebServerProgram, AStartingProgramIsToldThePortThroughItsThreadQueue) {
  TWebFolder folder;
  const plat::UnicodeString program = plat::Utf8ToUnicode(ProgramFile());
  qrv::TNetAutoObject* client = plat::Construct<qrv::TNetAutoObject>(program);
  ASSERT_TRUE(client->IsLocal()) << "the port came back as a thread message";
  const plat::Integer port = client->Port();
  EXPECT_GT(port, 0);
  client->SetKeepConnTime(0);
  EXPECT_EQ("<html>start</html>", client->ReceiveString("index.html"));
  // Its own "server~enter" counted 1; the "exit" of its end stops it.
  plat::Free(client);
  bool closed = false;
  for (int i = 0; i < WaitMs / 50 && !closed; ++i) {
    closed = !TRawConn(static_cast<plat::Word>(port)).Connected;
    if (!closed) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(closed);
}

}  // namespace
}  // namespace webtest
