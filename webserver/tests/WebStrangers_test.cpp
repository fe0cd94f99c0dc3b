// The web server of the program run here over the real CorvSrv.so, as
// clients that never log in, send large bodies or flood one session see
// it: what the server keeps and holds is counted, never timed.
#include "CodePage.h"
#include "WebService.h"
#include "WebTestSupport.h"

namespace webtest {
namespace {

using plat::TComPtr;
using srvtest::AdminPassword;

std::string KeyHeader(const std::string& cookie) { return "Cookie: QrvSessID=" + cookie + "\r\n"; }

std::string PaddedLogin(const std::string& pad = std::string()) {
  return plat::AnsiToUtf8("{\"ConfigName\":\"main\",\"UserName\":\"admin\",\"Password\":\"" + AdminPassword +
                          "\",\"Pad\":\"" + pad + "\"}");
}

class WebStrangersTest : public testing::Test {
 protected:
  void Start(const std::string& ini) {
    Stop();
    Folder = std::make_unique<TWebFolder>(ini);
    Service = std::make_unique<corvweb::TCorvWebSrvc>(Folder->File("CorvWeb.ini"));
    Service->StartWebServer();
    Server = Service->Server();
    Port = Server->Port();
  }
  void Stop() {
    if (!Service) return;
    Service->StopWebServer();
    Service->CallFinalizeProjects();
    Service.reset();
    Folder.reset();
  }
  void TearDown() override { Stop(); }

  std::string Login(TRawConn& conn) {
    EXPECT_TRUE(conn.Send(Request("POST", "/project~enter", "Content-Type: application/json\r\n", PaddedLogin())));
    const TRawReply entered = conn.Read();
    EXPECT_NE(std::string::npos, entered.Body.find("\"ConfigName\":\"main\"")) << entered.Body;
    return entered.SessionKey();
  }
  // A meeting partner that needs no worker of the server: a session object
  // of the test's own on the same application server.
  void MeetOutsideTheServer() {
    TComPtr<qrv::ICorvaneSession> partner = srvtest::NewCorvaneSession();
    srvtest::Send(partner.Get(), {"project", "enter", {}, srvtest::LoginBody("main", "admin", AdminPassword), "rawxml"});
    EXPECT_EQ("met", srvtest::Send(partner.Get(), {"srvprobe", "Meet", {{"Count", "2"}, {"Wait", std::to_string(WaitMs)}}})
                         .Content());
  }
  std::string MeetTarget() const { return "/srvprobe~Meet?Count=2&Wait=" + std::to_string(WaitMs); }

  std::unique_ptr<TWebFolder> Folder;
  std::unique_ptr<corvweb::TCorvWebSrvc> Service;
  corvweb::TWebServer* Server = nullptr;
  plat::Word Port = 0;
};

TEST_F(WebStrangersTest, RequestsWithoutALoginKeepNothing) {
  Start("");
  TRawConn conn(Port);
  const auto ask = [&](const std::string& target, const std::string& headers) {
    EXPECT_TRUE(conn.Send(Request("GET", target, headers)));
    return conn.Read();
  };
  for (int i = 0; i < 10; ++i) ask("/project~ping", "");  // the libraries load once
  const long long before = LiveHeapBytes();
  struct Case {
    const char* Name;
    const char* Target;
    const char* Headers;
  } cases[] = {
      {"a ping without a cookie", "/project~ping", ""},
      {"a made-up cookie", "/project~ping", "Cookie: QrvSessID=0123456789ABCDEF0123456789ABCDEF\r\n"},
      {"a module before login", "/srvprobe~Count", ""},
      {"an unknown module", "/nosuch~Do", ""},
      {"a leave", "/project~leave", ""},
  };
  constexpr int Rounds = 40;
  int answered = 0, cookies = 0;
  for (int round = 0; round < Rounds; ++round) {
    for (const Case& c : cases) {
      const TRawReply reply = ask(c.Target, c.Headers);
      answered += reply.Status == 200 ? 1 : 0;
      cookies += reply.Header("Set-Cookie").empty() ? 0 : 1;
    }
    char guid[80];
    std::snprintf(guid, sizeof guid, "/project~ping?LicGUID=%%7B5A1B2C3D-0000-4000-8000-%012d%%7D", round);
    answered += ask(guid, "").Status == 200 ? 1 : 0;
  }
  EXPECT_EQ(Rounds * (std::size(cases) + 1), static_cast<size_t>(answered));
  EXPECT_EQ(0, cookies);
  EXPECT_EQ(0, Server->ClientCount());
  EXPECT_LT(LiveHeapBytes() - before, 64 * 1024) << "after " << answered << " requests";

  // A session that leaves is dropped with its key.
  const std::string cookie = Login(conn);
  EXPECT_EQ(1, Server->ClientCount());
  ask("/project~leave", KeyHeader(cookie));
  EXPECT_EQ(0, Server->ClientCount());
  EXPECT_NE(std::string::npos, ask("/srvprobe~Count", KeyHeader(cookie)).Body.find("\"error\""));
}

// With the one worker held, requests of strangers wait in the queue: past
// the cap the next one is refused at once.
TEST_F(WebStrangersTest, StrangersInFlightAreCappedPerPeerAndInTotal) {
  for (const char* limit : {"MaxStrangersPerPeer=2\r\n", "MaxStrangers=2\r\n"}) {
    Start(std::string("Workers=1\r\n") + limit);
    TRawConn slow(Port);
    const std::string cookie = Login(slow);
    ASSERT_TRUE(slow.Send(Request("GET", MeetTarget(), KeyHeader(cookie))));
    ASSERT_TRUE(WaitUntil([&] { return Server->RunningRequests() == 1; }));
    std::vector<std::unique_ptr<TRawConn>> strangers;
    for (int i = 0; i < 3; ++i) {
      strangers.push_back(std::make_unique<TRawConn>(Port));
      ASSERT_TRUE(strangers.back()->Send(Request("GET", "/project~ping")));
    }
    std::vector<int> status(strangers.size(), 0);
    ASSERT_TRUE(WaitUntil([&] {
      for (size_t i = 0; i < strangers.size(); ++i)
        if (status[i] == 0) status[i] = strangers[i]->Read(1).Status;
      return std::count(status.begin(), status.end(), 0) < 3;
    }));
    EXPECT_EQ(1, std::count(status.begin(), status.end(), 503)) << limit;
    EXPECT_EQ(2, std::count(status.begin(), status.end(), 0)) << limit << ": the others wait for the worker";
    MeetOutsideTheServer();
    EXPECT_EQ("{\"content\":\"met\"}", slow.Read().Body);
    for (size_t i = 0; i < strangers.size(); ++i)
      if (status[i] == 0) EXPECT_EQ(200, strangers[i]->Read().Status) << limit;
    EXPECT_EQ(1, Server->ClientCount());
  }
}

TEST_F(WebStrangersTest, BodiesAreBoundedBeforeLoginAndAllTogether) {
  Start("MaxLoginBodyKB=4\r\nMaxBufferedMB=2\r\n");
  // Before login the head alone is answered when it announces too much.
  TRawConn stranger(Port);
  ASSERT_TRUE(stranger.Send("POST /project~enter HTTP/1.1\r\nContent-Type: application/json\r\n"
                            "Content-Length: 4097\r\n\r\n"));
  EXPECT_EQ(413, stranger.Read().Status);
  EXPECT_TRUE(stranger.ClosedByServer());
  // A login of just the limit is read.
  TRawConn login(Port);
  const std::string body = PaddedLogin(std::string(4096 - PaddedLogin().size(), 'x'));
  ASSERT_EQ(4096u, body.size());
  ASSERT_TRUE(login.Send(Request("POST", "/project~enter", "Content-Type: application/json\r\n", body)));
  const std::string cookie = login.Read().SessionKey();
  ASSERT_FALSE(cookie.empty());

  // Logged in, bodies take from one budget for all connections; past it
  // the head is answered 503.
  constexpr long long MiB = 1024 * 1024;
  const std::string head = "POST /srvprobe~Count HTTP/1.1\r\n" + KeyHeader(cookie) + "Content-Length: 1048576\r\n\r\n";
  const std::string part(64 * 1024, 'x');
  auto first = std::make_unique<TRawConn>(Port), second = std::make_unique<TRawConn>(Port);
  ASSERT_TRUE(first->Send(head + part));
  ASSERT_TRUE(second->Send(head + part));
  ASSERT_TRUE(WaitUntil([&] { return Server->BufferedBytes() == 2 * MiB; }));
  TRawConn third(Port);
  ASSERT_TRUE(third.Send(head));
  EXPECT_EQ(503, third.Read().Status);
  EXPECT_EQ(2 * MiB, Server->BufferedBytes());
  ASSERT_TRUE(first->Send(std::string(MiB - part.size(), 'x')));
  EXPECT_EQ("{\"content\":\"1\"}", first->Read().Body);
  EXPECT_TRUE(WaitUntil([&] { return Server->BufferedBytes() == MiB; })) << "the finished one gave its bytes back";
  second.reset();
  EXPECT_TRUE(WaitUntil([&] { return Server->BufferedBytes() == 0; })) << "so did the one that went away";
}

// One session floods the server with requests that may wait: they wait
// without a worker, in order, and another session is served meanwhile.
TEST_F(WebStrangersTest, ASessionsWaitingRequestsHoldNoWorker) {
  Start("");
  TRawConn slow(Port);
  const std::string cookie = Login(slow);
  TRawConn other(Port);
  const std::string otherCookie = Login(other);
  // A login's reply reaches the client a moment before its worker counts
  // itself done: wait for that, or the count below sees the login too.
  ASSERT_TRUE(WaitUntil([&] { return Server->RunningRequests() == 0; }));
  ASSERT_TRUE(slow.Send(Request("GET", MeetTarget(), KeyHeader(cookie))));
  ASSERT_TRUE(WaitUntil([&] { return Server->RunningRequests() == 1; }));

  std::vector<std::unique_ptr<TRawConn>> waiting;
  for (int i = 0; i < corvweb::DefaultMaxParked; ++i) {
    waiting.push_back(std::make_unique<TRawConn>(Port));
    ASSERT_TRUE(waiting.back()->Send(Request("GET", "/srvprobe~Count?smart=1", KeyHeader(cookie))));
    ASSERT_TRUE(WaitUntil([&] { return Server->ParkedRequests() == i + 1; })) << i;
  }
  TRawConn over(Port);
  ASSERT_TRUE(over.Send(Request("GET", "/srvprobe~Count?smart=1", KeyHeader(cookie))));
  qrv::TXMLNodes busy;
  EXPECT_EQ("Error", ParseRaw(over.Read().Body, busy)->Name()) << "one more than may wait is answered busy";
  EXPECT_EQ(1, Server->RunningRequests());

  ASSERT_TRUE(other.Send(Request("GET", "/srvprobe~Count", KeyHeader(otherCookie))));
  EXPECT_EQ("{\"content\":\"1\"}", other.Read().Body) << "another session is served meanwhile";
  ASSERT_TRUE(other.Send(Request("GET", MeetTarget(), KeyHeader(otherCookie))));
  EXPECT_EQ("{\"content\":\"met\"}", other.Read().Body);
  EXPECT_EQ("{\"content\":\"met\"}", slow.Read().Body);
  for (size_t i = 0; i < waiting.size(); ++i) {
    qrv::TXMLNodes counted;
    EXPECT_EQ(std::to_string(i + 1), ParseRaw(waiting[i]->Read().Body, counted)->Content()) << "in the order they came";
  }
  EXPECT_EQ(0, Server->ParkedRequests());
}

}  // namespace
}  // namespace webtest
