// The service module in this process over the real CorvSrv.so: the minute
// timer's drop of idle clients (driven here with a clock moved forward) and
// the day's server log with its redaction and file mode.
#include "CodePage.h"
#include "WebService.h"
#include "WebTestSupport.h"

#include <sys/stat.h>

namespace webtest {
namespace {

std::string CookieFrom(const TRawReply& reply) {
  const std::string set = reply.Header("Set-Cookie");
  const size_t start = set.find("QrvSessID=");
  return start == std::string::npos ? std::string() : set.substr(start + 10, set.find(';') - start - 10);
}

std::string FileText(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class WebServiceTest : public testing::Test {
 protected:
  void SetUp() override {
    Service = std::make_unique<corvweb::TCorvWebSrvc>(Folder.File("CorvWeb.ini"));
    Service->StartWebServer();
    Port = Service->Server()->Port();
  }
  void TearDown() override {
    Service->StopWebServer();
    Service->CallFinalizeProjects();
  }
  std::string Login(TRawConn& conn) {
    EXPECT_TRUE(conn.Send(Request("GET", "/project~ping")));
    const std::string cookie = CookieFrom(conn.Read());
    const std::string body = plat::AnsiToUtf8("{\"ConfigName\":\"main\",\"UserName\":\"admin\",\"Password\":\"" +
                                              srvtest::AdminPassword + "\"}");
    EXPECT_TRUE(conn.Send(Request("POST", "/project~enter",
                                  "Cookie: QrvSessID=" + cookie + "\r\nContent-Type: application/json\r\n", body)));
    EXPECT_NE(std::string::npos, conn.Read().Body.find("\"ConfigName\":\"main\""));
    return cookie;
  }

  TWebFolder Folder{"Pings=2\r\n"};
  std::unique_ptr<corvweb::TCorvWebSrvc> Service;
  plat::Word Port = 0;
};

TEST_F(WebServiceTest, TheTimerDropsIdleClientsButNotOnesWithARunningRequest) {
  TRawConn conn(Port);
  const std::string cookie = Login(conn);
  const std::string withCookie = "Cookie: QrvSessID=" + cookie + "\r\n";
  corvweb::TWebServer* server = Service->Server();
  ASSERT_EQ(1, server->ClientCount());
  const plat::Int64 now = corvweb::TWebServer::NowMs();
  Service->TimerTick(now + 60 * 1000);
  EXPECT_EQ(1, server->ClientCount()) << "one minute idle is within the two of Pings";

  // A request that runs (it waits for a partner) keeps
  // its client however old the clock says it is.
  TRawConn slow(Port);
  TRawConn probe(Port);
  ASSERT_TRUE(StartWaitingRequest(slow, probe, withCookie));
  Service->TimerTick(now + 10 * 60 * 1000);
  EXPECT_EQ(1, server->ClientCount());
  // A second session meets the waiting request and ends it.
  TRawConn partner(Port);
  const std::string other = Login(partner);
  ASSERT_TRUE(partner.Send(Request("GET", "/srvprobe~Meet?Count=2&Wait=" + std::to_string(WaitMs),
                                   "Cookie: QrvSessID=" + other + "\r\n")));
  EXPECT_EQ("{\"content\":\"met\"}", partner.Read().Body);
  EXPECT_EQ("{\"content\":\"met\"}", slow.Read().Body);

  Service->TimerTick(corvweb::TWebServer::NowMs() + 2 * 60 * 1000 + 1000);
  EXPECT_EQ(0, server->ClientCount()) << "both sessions were idle";
  // The old cookie now starts a new session that is not logged in.
  ASSERT_TRUE(conn.Send(Request("GET", "/srvprobe~Count", withCookie)));
  const TRawReply after = conn.Read();
  EXPECT_NE(std::string::npos, after.Body.find("\"error\"")) << after.Body;
  EXPECT_FALSE(CookieFrom(after).empty());
  EXPECT_NE(cookie, CookieFrom(after));
}

TEST_F(WebServiceTest, TheServerLogKeepsNoPasswordAndIsNotWorldReadable) {
  TRawConn conn(Port);
  Login(conn);
  ASSERT_TRUE(conn.Send(Request("GET", "/srvprobe~Count?Password=Visible-9&x=1")));
  conn.Read();
  const std::string log = Service->LogFileName();
  const std::string text = FileText(log);
  EXPECT_NE(std::string::npos, text.find("\t10\t")) << text;
  EXPECT_NE(std::string::npos, text.find("\t20\t")) << text;
  EXPECT_NE(std::string::npos, text.find("Start as Service")) << text;
  EXPECT_EQ(std::string::npos, text.find("Visible-9")) << text;
  EXPECT_EQ(std::string::npos, text.find(plat::AnsiToUtf8(srvtest::AdminPassword))) << text;
  EXPECT_EQ(std::string::npos, text.find(srvtest::AdminPassword)) << text;
  struct stat info{};
  ASSERT_EQ(0, ::stat(log.c_str(), &info));
  EXPECT_EQ(0640u, info.st_mode & 0777u);
}

TEST(WebLogRedaction, PasswordsAndLoginsAreCut) {
  struct Case {
    const char* In;
    const char* Out;
  } cases[] = {
      {"GET srvprobe~Count?Password=abc&x=1", "GET srvprobe~Count?Password=***&x=1"},
      {"POST project~enter?user=a", "POST project~enter ***"},
      {"{\"password\": \"s3cret\", \"a\":1}", "{\"password\": \"***\", \"a\":1}"},
      {"GET index.html", "GET index.html"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.Out, corvweb::RedactLogText(c.In)) << c.In;
}

}  // namespace
}  // namespace webtest
