// The service module in this process over the real CorvSrv.so: the minute
// timer's drop of idle clients (driven here with a clock moved forward) and
// the day's server log with its redaction and file mode.
#include "CodePage.h"
#include "WebLogText.h"
#include "WebService.h"
#include "WebTestSupport.h"

#include <sys/stat.h>

namespace webtest {
namespace {

// Reads the file's bytes unchanged. A file that can't be opened gives an empty string and no
// error, so a search that expects to find nothing would pass on it.
std::string FileText(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Runs the service inside the test process, so a test can pass TimerTick a time of its own and
// read ClientCount directly. Folder is declared before Service: it exists when SetUp names the ini
// file and is destroyed after the service.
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
  // Sends no cookie, so each call opens a session of its own. The expectations don't stop the
  // test: after a failed login the caller still gets whatever key the reply held.
  std::string Login(TRawConn& conn) {
    const std::string body = plat::AnsiToUtf8("{\"ConfigName\":\"main\",\"UserName\":\"admin\",\"Password\":\"" +
                                              srvtest::AdminPassword + "\"}");
    EXPECT_TRUE(conn.Send(Request("POST", "/project~enter", "Content-Type: application/json\r\n", body)));
    const TRawReply entered = conn.Read();
    EXPECT_NE(std::string::npos, entered.Body.find("\"ConfigName\":\"main\""));
    return entered.SessionKey();
  }

  // Two idle minutes are allowed; the clock steps in the timer test are chosen around this value.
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
  // The tick below proves something only if the slow request is already running, hence the
  // assertion here.
  ASSERT_TRUE(StartWaitingRequest(slow, probe, withCookie));
  // Ten minutes is five times the limit, so only the running request can keep the client.
  Service->TimerTick(now + 10 * 60 * 1000);
  EXPECT_EQ(1, server->ClientCount());
  // A second session meets the waiting request and ends it.
  TRawConn partner(Port);
  // The partner needs its own session, since a second request under the first cookie would be
  // refused as busy.
  const std::string other = Login(partner);
  ASSERT_TRUE(partner.Send(Request("GET", "/srvprobe~Meet?Count=2&Wait=" + std::to_string(WaitMs),
                                   "Cookie: QrvSessID=" + other + "\r\n")));
  // Both replies are read before the next tick, so that neither session is still waiting in Meet.
  EXPECT_EQ("{\"content\":\"met\"}", partner.Read().Body);
  EXPECT_EQ("{\"content\":\"met\"}", slow.Read().Body);

  // The clock is read afresh because both sessions were used after "now" was taken. The tick lies
  // 121000 ms ahead, one second past the limit.
  Service->TimerTick(corvweb::TWebServer::NowMs() + 2 * 60 * 1000 + 1000);
  EXPECT_EQ(0, server->ClientCount()) << "both sessions were idle";
  // The old cookie is now nobody's: not logged in, and no key handed out.
  ASSERT_TRUE(conn.Send(Request("GET", "/srvprobe~Count", withCookie)));
  const TRawReply after = conn.Read();
  EXPECT_NE(std::string::npos, after.Body.find("\"error\"")) << after.Body;
  EXPECT_EQ("", after.SessionKey());
}

TEST_F(WebServiceTest, TheServerLogKeepsNoPasswordAndIsNotWorldReadable) {
  TRawConn conn(Port);
  Login(conn);
  ASSERT_TRUE(conn.Send(Request("GET", "/srvprobe~Count?Password=Visible-9&x=1")));
  conn.Read();
  const std::string log = Service->LogFileName();
  const std::string text = FileText(log);
  // These three finds also show that the log was really read; an empty text would pass the
  // searches for secrets below.
  EXPECT_NE(std::string::npos, text.find("\t10\t")) << text;
  EXPECT_NE(std::string::npos, text.find("\t20\t")) << text;
  EXPECT_NE(std::string::npos, text.find("Start as Service")) << text;
  EXPECT_EQ(std::string::npos, text.find("Visible-9")) << text;
  // The password is looked for in both encodings, as the login sends it in UTF-8 while the
  // constant is ANSI.
  EXPECT_EQ(std::string::npos, text.find(plat::AnsiToUtf8(srvtest::AdminPassword))) << text;
  EXPECT_EQ(std::string::npos, text.find(srvtest::AdminPassword)) << text;
  struct stat info{};
  ASSERT_EQ(0, ::stat(log.c_str(), &info));
  // The mask removes the file type bits; 0640 lets the owner write, the group read and others do
  // nothing.
  EXPECT_EQ(0640u, info.st_mode & 0777u);
}

// A login whose path or parameter names are escaped: logged decoded, with
// the names only, and no line carries a whole session key.
TEST_F(WebServiceTest, TheServerLogShowsEscapedLoginsDecodedWithoutSecretsOrKeys) {
  std::string escaped;
  // Every byte is escaped, even plain letters: "a" becomes %61. The unsigned type keeps bytes from
  // 0x80 up at two digits, which with the percent sign and the final zero fill hex exactly.
  for (unsigned char c : srvtest::AdminPassword) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%%%02X", c);
    escaped += hex;
  }
  TRawConn conn(Port);
  // %7E is "~" and %77 is "w", so neither the command nor the parameter name is readable until
  // decoded.
  ASSERT_TRUE(conn.Send(Request("GET", "/project%7Eenter?ConfigName=main&UserName=admin&Pass%77ord=" + escaped)));
  const TRawReply entered = conn.Read();
  ASSERT_NE(std::string::npos, entered.Body.find("\"ConfigName\":\"main\"")) << entered.Body;
  const std::string cookie = entered.SessionKey();
  ASSERT_TRUE(conn.Send(Request("GET", "/srvprobe~Count", "Cookie: QrvSessID=" + cookie + "\r\n")));
  conn.Read();

  const std::string text = FileText(Service->LogFileName());
  EXPECT_NE(std::string::npos, text.find("GET project~enter?ConfigName=main&UserName=admin ***")) << text;
  // Hex digits may be written in either case, so an escaped password in lower case would be a leak
  // too.
  std::string lower = escaped;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const std::string& secret : {std::string(srvtest::AdminPassword), plat::AnsiToUtf8(srvtest::AdminPassword),
                                    escaped, lower, cookie})
    EXPECT_EQ(std::string::npos, text.find(secret)) << secret << " in\n" << text;
  // The key's first LogKeyTagLength characters stand alone between tabs, so log lines can still be
  // matched to a session.
  EXPECT_NE(std::string::npos, text.find("\t" + cookie.substr(0, corvweb::LogKeyTagLength) + "\t")) << text;
}

// An ordinary request keeps its parameters and loses only the password's value. A login keeps just
// ConfigName and UserName, and one "***" at the end replaces the rest, wherever it stood: Password
// between the two names vanishes from the middle.
TEST(WebLogRedaction, PasswordsAndLoginsAreCut) {
  struct Case {
    const char* In;
    const char* Out;
  } cases[] = {
      {"GET srvprobe~Count?Password=abc&x=1", "GET srvprobe~Count?Password=***&x=1"},
      {"POST project~enter?user=a", "POST project~enter ***"},
      {"GET project~enter?ConfigName=main&Password=x&UserName=admin", "GET project~enter?ConfigName=main&UserName=admin ***"},
      {"GET Project~Enter?Pass=x", "GET Project~Enter ***"},
      {"{\"password\": \"s3cret\", \"a\":1}", "{\"password\": \"***\", \"a\":1}"},
      {"GET index.html", "GET index.html"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.Out, corvweb::RedactLogText(c.In)) << c.In;
}

TEST(WebLogRedaction, RequestLinesAreDecodedFirst) {
  struct Case {
    const char* Target;
    const char* Out;
  } cases[] = {
      {"/project%7Eenter?ConfigName=main&UserName=admin&Pass%77ord=x", "GET project~enter?ConfigName=main&UserName=admin ***"},
      {"/PROJECT~ENTER?Password=x", "GET PROJECT~ENTER ***"},
      {"/srvprobe~Count?UserPass=x&n=%31", "GET srvprobe~Count?UserPass=***&n=1"},
      {"/srvprobe~Count?a=1%0D%0A10%09forged", "GET srvprobe~Count?a=1??10?forged"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.Out, corvweb::RequestLogText("GET", corvweb::SplitHttpTarget(c.Target))) << c.Target;
}

}  // namespace
}  // namespace webtest
