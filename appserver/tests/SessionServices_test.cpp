// What modules ask of a session and of its configuration's project manager:
// audit through the configuration's audit service, working date, values,
// organisation restriction and parameters of the session, settings of the
// server, resource files, and notices from peer servers.
#include "AnsiStrings.h"
#include "AppServerSupport.h"
#include "ProjectModule.h"
#include "SrvTestModX.h"
#include "TestBitmaps.h"

namespace {

using namespace srvtest;
using srvtestmod::ISrvAuditProbe;
using srvtestmod::WebIdentSrvProbe;

const char* const PeerConfigGUID = "{0D5E4C3B-2A19-4F08-9E7D-6C5B4A392817}";

class SessionServicesTest : public AppServerTest {
 protected:
  TComPtr<qrv::IClientSession> LoggedIn(const AnsiString& user, const AnsiString& password,
                                        TComPtr<qrv::ICorvaneSession>& session) {
    session = NewCorvaneSession();
    EXPECT_EQ("Result", Enter(session.Get(), user, password).Root());
    return TComPtr<plat::IInterface>(session.Get()).As<qrv::IClientSession>();
  }
};

TEST_F(SessionServicesTest, AuditRegistersTheUserOnceAndNeverFailsTheCaller) {
  TComPtr<qrv::ICorvaneSession> session;
  TComPtr<qrv::IClientSession> client = LoggedIn("admin", AdminPassword, session);
  EXPECT_FALSE(client->AuditEnabled(1)) << "no audit service bound yet";
  client->AuditEvent(1, 10, 20, 1, "Книги", "до привязки");

  Call(session.Get(), "srvaudit", "Start");  // the configuration makes its audit module
  TComPtr<ISrvAuditProbe> audit;
  ASSERT_TRUE(client->CheckInterface(ISrvAuditProbe::IID, audit.PPV()));
  EXPECT_TRUE(client->AuditEnabled(1));
  EXPECT_FALSE(client->AuditEnabled(2));
  client->AuditEvent(1, 10, 20, 1, "Книги", "первое");
  client->AuditEvent(1, 10, 21, 1, "Книги", "второе");
  EXPECT_EQ("admin|WS-01|127.0.0.1\n101:1:Книги:первое\n101:1:Книги:второе\n", audit->Journal());
  EXPECT_EQ(101, client->GetAuditID());
  EXPECT_EQ("101", Call(session.Get(), WebIdentSrvProbe, "AuditID").Content())
      << "the request's thread carries the session's audit user";

  TComPtr<qrv::ICorvaneSession> other;
  TComPtr<qrv::IClientSession> failing = LoggedIn("clerk", ClerkPassword, other);
  audit->SetFailing(true);
  failing->AuditEvent(1, 10, 22, 1, "Книги", "третье");
  EXPECT_EQ(1u, RunLogWith("Audit Error").size());
  EXPECT_EQ(0, failing->GetAuditID());
}

TEST_F(SessionServicesTest, PingAsksTheAuditServiceForNotificationsWhenSwitchedOn) {
  TComPtr<qrv::ICorvaneSession> session;
  TComPtr<qrv::IClientSession> client = LoggedIn("admin", AdminPassword, session);
  Call(session.Get(), "srvaudit", "Start");
  TComPtr<ISrvAuditProbe> audit;
  ASSERT_TRUE(client->CheckInterface(ISrvAuditProbe::IID, audit.PPV()));
  Call(session.Get(), "project", "ping");
  EXPECT_EQ("", audit->Journal()) << "notifications are off by default";
  std::ofstream(qrv::AppServConf, std::ios::app | std::ios::binary) << "[Corvane]\r\nNotifications=1\r\n";
  Call(session.Get(), "project", "ping");
  Call(session.Get(), "project", "ping");
  EXPECT_EQ("notify:0\nnotify:1\n", audit->Journal()) << "the session keeps its number between pings";
  client->SetPingMessage("Внимание");
  EXPECT_EQ("Внимание", Call(session.Get(), "project", "ping").Value("Message"));
  EXPECT_EQ("notify:0\nnotify:1\n", audit->Journal()) << "a waiting message goes first";
}

TEST_F(SessionServicesTest, WorkingDateValuesOrganisationAndParameters) {
  TComPtr<qrv::ICorvaneSession> adminSession, clerkSession;
  TComPtr<qrv::IClientSession> admin = LoggedIn("admin", AdminPassword, adminSession);
  TComPtr<qrv::IClientSession> clerk = LoggedIn("clerk", ClerkPassword, clerkSession);
  const Integer today = static_cast<Integer>(plat::Date());
  EXPECT_EQ(today, clerk->GetUsedDate());
  clerk->SetUsedDate(today - 5);
  EXPECT_EQ(today - 5, clerk->GetUsedDate());
  clerk->SetUsedDate(today);
  EXPECT_EQ(today, clerk->GetUsedDate());

  clerk->SetSessionValue("Период", "2024-01");
  EXPECT_EQ("2024-01", clerk->GetSessionValue("Период"));
  EXPECT_EQ("", admin->GetSessionValue("Период")) << "values belong to one session";

  struct Case {
    const char* Name;
    qrv::IClientSession* Session;
    Integer Value;
    bool Allowed;
  } cases[] = {
      {"no restriction", admin.Get(), 99, true},
      {"own subdivision", clerk.Get(), 12, true},
      {"other subdivision", clerk.Get(), 13, false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.Allowed, c.Session->CheckOrgAccess(c.Value, 0) != 0) << c.Name;

  qrv::TXMLNodes params;
  ASSERT_TRUE(clerk->GetSessionParams(qrv::NodeInterface(&params).Get()));
  EXPECT_EQ("main", params.GetValue("ConfigName"));
  EXPECT_EQ("clerk", params.GetValue("UserName"));
  EXPECT_EQ("0", params.GetValue("IsAdmin"));
  EXPECT_EQ("12", params.GetValue("OrgTypeCls"));
  EXPECT_EQ("WS-01", params.GetValue("ComputerName"));
  EXPECT_EQ("127.0.0.1:50000", params.GetValue("ClientAddress"));
  EXPECT_EQ("1", params.GetValue("Active"));
  EXPECT_FALSE(clerk->GetSessionParams(nullptr));
  EXPECT_TRUE(admin->IsAdmin());
  EXPECT_FALSE(clerk->GetConfigEnabled());
  EXPECT_GT(clerk->GetUserConnectTime("ADMIN"), 0.0);
  EXPECT_EQ(0.0, clerk->GetUserConnectTime("nobody"));
}

TEST_F(SessionServicesTest, TheProjectManagerKnowsItsSessions) {
  Server.WriteConfig("second", "SQLite");
  TComPtr<qrv::ICorvaneSession> mainSession, secondSession = NewCorvaneSession();
  TComPtr<qrv::IProjectManager> project = LoggedIn("admin", AdminPassword, mainSession)->GetSessionProject();
  ASSERT_EQ("Result", Enter(secondSession.Get(), "admin", AdminPassword, "second").Root());

  qrv::TXMLNodes params;
  params.SetValue("UserName", "robot");
  TComPtr<qrv::IClientSession> internal;
  ASSERT_TRUE(project->CreateSession(internal, qrv::NodeInterface(&params).Get()));
  EXPECT_EQ("robot", internal->GetUserName());
  EXPECT_EQ("main", internal->GetConfigName());

  const auto listed = [&](bool all) {
    TComPtr<qrv::IAnsiStrings> ids(plat::Construct<qrv::TAnsiStringsAdapter>());
    project->ListSessionIDs(ids.Get(), all ? -1 : 0);
    return ids->Get_Count();
  };
  EXPECT_EQ(2, listed(false));
  EXPECT_EQ(3, listed(true));

  TComPtr<qrv::IClientSession> found;
  AnsiString lower = mainSession->GetSessionID();
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_TRUE(project->FindSession(lower, found, 0)) << "identifiers compare without case";
  EXPECT_EQ(mainSession->GetSessionID(), found->GetSessionID());
  EXPECT_FALSE(project->FindSession(secondSession->GetSessionID(), found, 0)) << "of another configuration";
  EXPECT_TRUE(project->FindSession(secondSession->GetSessionID(), found, -1));
  EXPECT_FALSE(project->FindSession("", found, -1));
  EXPECT_FALSE(found);
}

TEST_F(SessionServicesTest, ServerSettingsPreferTheNamedSettingsFile) {
  const std::string other = Server.File("other.ini");
  std::ofstream(other) << "[Corvane]\r\nBoth=other\r\nEmptyThere=\r\n[Debug]\r\nKey=from other\r\n";
  // [Server] Settings names the other file.
  std::string ini;
  {
    std::ifstream in(qrv::AppServConf, std::ios::binary);
    ini.assign(std::istreambuf_iterator<char>(in), {});
  }
  ini.replace(ini.find("[Server]\r\n"), 10, "[Server]\r\nSettings=" + other + "\r\n");
  ini += "[Corvane]\r\nBoth=web\r\nEmptyThere=web only\r\n";
  std::ofstream(qrv::AppServConf, std::ios::binary) << ini;

  TComPtr<qrv::ICorvaneSession> session;
  TComPtr<qrv::IProjectManager> project = LoggedIn("admin", AdminPassword, session)->GetSessionProject();
  struct Case {
    const char* Name;
    bool FromSettingsFile;
    const char* Expected;
  } cases[] = {
      {"Both", true, "other"}, {"Both", false, "web"}, {"EmptyThere", true, "web only"}, {"Missing", true, ""}};
  for (const Case& c : cases)
    EXPECT_EQ(c.Expected, project->GetServerSetting(c.Name, c.FromSettingsFile ? -1 : 0)) << c.Name;
  EXPECT_EQ("web", project->GetSetting("Both", -1));
  EXPECT_EQ("from other", project->GetSettingsValue("Debug", "Key", "def"));
  project->SetSetting("Own", "7", 0);
  EXPECT_EQ(7, project->GetIntSetting("Own", 0));
}

TEST_F(SessionServicesTest, ResourceFilesLiveUnderTheConfigurationsFolder) {
  TComPtr<qrv::ICorvaneSession> session;
  TComPtr<qrv::IProjectManager> project = LoggedIn("admin", AdminPassword, session)->GetSessionProject();
  plat::TStringStream content("картинка");
  EXPECT_EQ("main/cfgres/logo.txt", project->GetResourceFile("logo.txt", &content));
  EXPECT_TRUE(plat::FileExists(Server.File("root/main/cfgres/logo.txt")));
  EXPECT_EQ("main/cfgres/logo.txt", project->GetResourceFile("logo.txt", nullptr)) << "an existing file is kept";
  plat::TStringStream empty;
  EXPECT_EQ("", project->GetResourceFile("none.txt", &empty));
  EXPECT_EQ("", project->GetResourceFile("../escape.txt", &content));
  EXPECT_FALSE(plat::FileExists(Server.File("root/main/escape.txt")));
}

TEST_F(SessionServicesTest, ResourceNamesMayHoldSubfoldersButNeverLeaveTheResourceFolder) {
  TComPtr<qrv::ICorvaneSession> session;
  TComPtr<qrv::IProjectManager> project = LoggedIn("admin", AdminPassword, session)->GetSessionProject();
  plat::TStringStream content("data");
  EXPECT_EQ("main/cfgres/161601/deep/a.txt", project->GetResourceFile("161601\\deep\\a.txt", &content));
  EXPECT_TRUE(plat::FileExists(Server.File("root/main/cfgres/161601/deep/a.txt")));
  const char* const refused[] = {"..\\x.png", "a\\..\\b.png", "\\x.png", "a\\\\b.png", "a\\", "c:\\x",
                                 "a/b.txt", ".\\x.txt", "a\\.hidden"};
  for (const char* name : refused) EXPECT_EQ("", project->GetResourceFile(name, &content)) << name;
  EXPECT_EQ("", project->GetResourceFile(AnsiString(129, 'n'), &content)) << "the whole name is capped";
  EXPECT_FALSE(plat::FileExists(Server.File("root/main/x.png")));
  EXPECT_FALSE(plat::FileExists(Server.File("root/main/cfgres/b.png")));
}

TEST_F(SessionServicesTest, PngResourcesAreMadeFromBitmapsWithTheBackgroundTransparent) {
  TComPtr<qrv::ICorvaneSession> session;
  TComPtr<qrv::IProjectManager> project = LoggedIn("admin", AdminPassword, session)->GetSessionProject();
  const TTestBitmap bmp{3, 2, 24, false, {}, {0x00FF00, 0x102030, 0x00FF00, 0xFFFFFF, 0x00FF01, 0x00FF00}};
  plat::TStringStream bitmap(BitmapFile(bmp));
  ASSERT_EQ("main/cfgres/161601/5.png", project->GetResourceFile("161601\\5.png", &bitmap));
  std::ifstream in(Server.File("root/main/cfgres/161601/5.png"), std::ios::binary);
  const AnsiString png{std::istreambuf_iterator<char>(in), {}};
  const TDecodedPng decoded = DecodePng(png);
  EXPECT_EQ(3u, decoded.Width);
  EXPECT_EQ(2u, decoded.Height);
  EXPECT_EQ(ExpectedRgba(bmp.Pixels), decoded.Rgba);
  EXPECT_EQ("main/cfgres/161601/5.png", project->GetResourceFile("161601\\5.png", nullptr)) << "made once";

  plat::TStringStream broken(BitmapFile(bmp).substr(0, 60));
  EXPECT_EQ("", project->GetResourceFile("161601\\6.png", &broken));
  EXPECT_FALSE(plat::FileExists(Server.File("root/main/cfgres/161601/6.png")));
  EXPECT_EQ("", project->GetResourceFile("161601\\7.png", nullptr));
}

TEST_F(SessionServicesTest, ConfigNoticesComeOnlyFromListedPeers) {
  Server.WriteConfig("peers", "SQLite", "<S1 Address=\"10.0.0.5:8080\"/>");
  TComPtr<qrv::ICorvaneSession> local = NewCorvaneSession();
  ASSERT_EQ("Result", Enter(local.Get(), "admin", AdminPassword, "peers").Root());

  const auto notice = [](const AnsiString& address, const AnsiString& config, const AnsiString& guid) {
    TRequestSpec spec{"project", "ConfigRequest",
                      {{"LicGUID", "{5C0B5E1A-0000-4000-8000-00000000000" + address.substr(7, 1) + "}"},
                       {"ConfigName", config}, {"ConfigGUID", guid}, {"Module", WebIdentSrvProbe},
                       {"Command", "Count"}}};
    spec.ClientAddress = address;
    return Send(NewCorvaneSession().Get(), spec);
  };
  TReply listed = notice("10.0.0.5:4000", "peers", PeerConfigGUID);
  EXPECT_EQ("1", listed.Content()) << "the module ran the command for the peer";
  TReply unlisted = notice("10.0.0.6:4000", "peers", PeerConfigGUID);
  EXPECT_EQ("Error", unlisted.Root());
  EXPECT_EQ("Сервер не входит в список серверов конфигурации", unlisted.Content());
  EXPECT_EQ("", notice("10.0.0.5:4000", "peers", "{00000000-0000-0000-0000-000000000000}").Content());
  EXPECT_EQ("", notice("10.0.0.5:4000", "main", PeerConfigGUID).Content()) << "not open here";
}

TEST_F(SessionServicesTest, ADesktopKeySharesOneSessionBetweenSessionObjects) {
  const AnsiString key = "{8E1F6A52-3B7C-4D90-A1E2-F3B4C5D6E7F8}";
  TComPtr<qrv::ICorvaneSession> first = NewCorvaneSession(), second = NewCorvaneSession();
  EXPECT_EQ(NotLoggedInText, Call(first.Get(), WebIdentSrvProbe, "Count", {{"LicGUID", key}}).Content())
      << "only project commands before login";
  ASSERT_EQ("Result", Send(first.Get(), {"project", "enter", {{"LicGUID", key}},
                                         LoginBody("main", "admin", AdminPassword), "rawxml"})
                          .Root());
  EXPECT_EQ("1", Call(second.Get(), WebIdentSrvProbe, "Count", {{"LicGUID", key}}).Content());
  EXPECT_EQ(key, second->GetSessionID());
  EXPECT_EQ("2", Call(first.Get(), WebIdentSrvProbe, "Count", {{"LicGUID", key}}).Content());

  TComPtr<qrv::ICorvaneSession> hostile = NewCorvaneSession();
  Call(hostile.Get(), "project", "ping", {{"LicGUID", "../../tmp/x"}});
  EXPECT_EQ(32u, hostile->GetSessionID().size()) << "a key that is no GUID gets a random identifier";
}

}  // namespace
