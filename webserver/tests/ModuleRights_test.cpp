// Who may change what in the configuration modules, tried over the real web
// server as browsers do: a configuration made by qrvconfig with an
// administrator and a plain user (no administrator flag, no configuration
// right). Changing commands answer the plain user an error and leave the
// tables as they were; reading commands answer both.
#include "CodePage.h"
#include "WebTestSupport.h"

namespace webtest {
namespace {

const AnsiString ViewerPassword = "viewer-Pass-31";

// One browser: its connection and its session's cookie header.
struct TBrowser {
  std::unique_ptr<TRawConn> Conn;
  std::string CookieHeader;
};

class ModuleRightsTest : public testing::Test {
 protected:
  void SetUp() override {
    const std::string ini = Folder.File("CorvWeb.ini");
    ASSERT_EQ(0, srvtest::RunConfigTool(ini, "create demo"));
    const std::string adminPassword = plat::AnsiToUtf8(srvtest::AdminPassword) + "\n";
    ASSERT_EQ(0, srvtest::RunConfigTool(ini, "passwd demo admin --admin", adminPassword));
    ASSERT_EQ(0, srvtest::RunConfigTool(ini, "passwd demo viewer", ViewerPassword + "\n"));
    Server = std::make_unique<TWebProcess>();
    ASSERT_NE(0, Server->Port()) << Server->Output();
    Admin = Login("admin", srvtest::AdminPassword);
    Viewer = Login("viewer", ViewerPassword);
    ASSERT_FALSE(Admin.CookieHeader.empty());
    ASSERT_FALSE(Viewer.CookieHeader.empty());
  }

  // Logs in with a JSON body on a new connection; the reply sets the
  // session's cookie.
  TBrowser Login(const AnsiString& user, const AnsiString& password) {
    TBrowser browser{std::make_unique<TRawConn>(Server->Port()), {}};
    const std::string body = plat::AnsiToUtf8("{\"ConfigName\":\"demo\",\"UserName\":\"" + user + "\",\"Password\":\"" +
                                              password + "\"}");
    browser.Conn->Send(Request("POST", "/project~enter", "Content-Type: application/json\r\n", body));
    const TRawReply reply = browser.Conn->Read();
    EXPECT_NE(std::string::npos, reply.Body.find("\"ConfigName\":\"demo\"")) << reply.Body;
    const std::string cookie = reply.Header("Set-Cookie");
    browser.CookieHeader = "Cookie: " + cookie.substr(0, cookie.find(';')) + "\r\n";
    return browser;
  }
  // A command's reply body (UTF-8 JSON); a posted tree goes in the raw form
  // the desktop client uses.
  std::string Call(TBrowser& browser, const std::string& target, const qrv::TXMLNodes* posted = nullptr) {
    if (!posted) {
      browser.Conn->Send(Request("GET", target, browser.CookieHeader));
    } else {
      plat::TStringStream raw;
      posted->SaveRawStream(&raw);
      browser.Conn->Send(Request("POST", target, browser.CookieHeader + "Content-Type: rawxml\r\n", raw.DataString()));
    }
    return browser.Conn->Read().Body;
  }
  static bool Refused(const std::string& body) { return body.find("\"error\"") != std::string::npos; }
  // A value of the configuration's own database or of its data database.
  AnsiString Scalar(const char* database, const AnsiString& sql) {
    return qrvtest::CreateSQLiteQueryManager(Folder.File(std::string("configs/demo-") + database + ".sqlite"), 0)
        ->Scalar(sql);
  }
  AnsiString ConfigScalar(const AnsiString& sql) { return Scalar("config", sql); }
  AnsiString DataScalar(const AnsiString& sql) { return Scalar("data", sql); }
  // A new record of the parameters' grid, as the grid posts it.
  static void NewRecordTree(qrv::TXMLNodes& tree, std::initializer_list<std::pair<const char*, const char*>> fields) {
    tree.SetValue("Command", "PostRecord");
    tree.SetBoolVal("NewRecord", true);
    qrv::TXMLNodes* attributes = tree.NodeByName("RecordSet\\Attributes", true);
    qrv::TXMLNodes* data = tree.NodeByName("RecordSet\\Records", true)->CreateNode("Record")->CreateNode("Data");
    for (const auto& [name, value] : fields) {
      attributes->Add(name);
      data->Add(value);
    }
  }

  TWebFolder Folder;
  std::unique_ptr<TWebProcess> Server;
  TBrowser Admin;
  TBrowser Viewer;
};

TEST_F(ModuleRightsTest, ParameterSetsChangeOnlyWithTheConfigurationRight) {
  const std::string made = Call(Admin, "/params~CheckPath?Path=Reports");
  ASSERT_FALSE(Refused(made)) << made;
  const AnsiString reports = ConfigScalar("select ID from ParamMaps where Name = 'Reports'");
  ASSERT_FALSE(reports.empty());
  const AnsiString sets = ConfigScalar("select count(*) from ParamMaps");

  // Reads answer the plain user.
  EXPECT_NE(std::string::npos, Call(Viewer, "/params~CheckPath?Path=Reports").find(reports)) << "an existing path";
  EXPECT_FALSE(Refused(Call(Viewer, "/params~GetGroupTree?GroupID=0")));
  EXPECT_FALSE(Refused(Call(Viewer, "/params~ResetParams?ID=" + reports)));
  EXPECT_FALSE(Refused(Call(Viewer, "/params~GetParamValues?ID=" + reports)));

  // Changes do not.
  const std::string writes[] = {
      "/params~CheckPath?Path=Reports%5CNew",
      "/params~ChangeTreeNodes?Command=Insert&ParentID=0&Text=Mine",
      "/params~ChangeTreeNodes?Command=Modify&ID=" + reports + "&Text=Renamed",
      "/params~ChangeTreeNodes?Command=Delete&ID=" + reports,
  };
  for (const std::string& target : writes) EXPECT_TRUE(Refused(Call(Viewer, target))) << target;
  qrv::TXMLNodes values;
  values.NodeByName("Margin", true)->SetIntVal("ObjRef", 7);
  EXPECT_TRUE(Refused(Call(Viewer, "/params~SetParamValues?ID=" + reports, &values)));
  qrv::TXMLNodes posted;
  NewRecordTree(posted, {{"Name", "Margin"}, {"ShortName", "Margin"}});
  EXPECT_TRUE(Refused(Call(Viewer, "/params~HandleRecords", &posted)));
  EXPECT_EQ(sets, ConfigScalar("select count(*) from ParamMaps"));
  EXPECT_EQ("Reports", ConfigScalar("select Name from ParamMaps where ID = " + reports));
  EXPECT_EQ("0", ConfigScalar("select count(*) from ParamSet"));
  EXPECT_EQ("0", ConfigScalar("select count(*) from ParamSetup"));

  // The administrator's changes go through; the plain user cannot undo them.
  EXPECT_FALSE(Refused(Call(Admin, "/params~HandleRecords", &posted)));
  const AnsiString param = ConfigScalar("select ID from ParamSet where ShortName = 'Margin'");
  ASSERT_FALSE(param.empty());
  qrv::TXMLNodes remove;
  remove.SetValue("Command", "DeleteRecord");
  remove.SetValue("Key", param);
  EXPECT_TRUE(Refused(Call(Viewer, "/params~HandleRecords", &remove)));
  EXPECT_EQ("1", ConfigScalar("select count(*) from ParamSet"));
  EXPECT_FALSE(Refused(Call(Admin, "/params~ChangeTreeNodes?Command=Insert&ParentID=0&Text=Mine")));
  EXPECT_EQ("1", ConfigScalar("select count(*) from ParamMaps where Name = 'Mine'"));
}

TEST_F(ModuleRightsTest, OnlyTheConfigurationRightStartsOrStopsAMerge) {
  for (const char* command : {"StartMerging", "StopMerging"})
    EXPECT_TRUE(Refused(Call(Viewer, std::string("/merging~") + command))) << command;
  EXPECT_FALSE(Refused(Call(Viewer, "/merging~GetMergeInfo")));
  EXPECT_EQ(std::string::npos, Call(Viewer, "/merging~GetMergeLog?Count=0").find("viewer"))
      << "the refused stop left no line in the log";
  EXPECT_FALSE(Refused(Call(Admin, "/merging~StopMerging")));
  EXPECT_NE(std::string::npos, Call(Admin, "/merging~GetMergeLog?Count=0").find(plat::AnsiToUtf8("прервал")));
}

TEST_F(ModuleRightsTest, APlainUserReadsOnlyTheirOwnRights) {
  ASSERT_FALSE(Refused(Call(Admin, "/userprefs~SetUserRights?UserName=viewer&ObjType=5&ObjRef=0&Value=3")));
  ASSERT_FALSE(Refused(Call(Admin, "/userprefs~SetUserRights?UserName=admin&ObjType=6&ObjRef=0&Value=1")));
  const std::string own = Call(Viewer, "/userprefs~GetUserRights?UserName=viewer&ObjType=0");
  EXPECT_FALSE(Refused(own)) << own;
  EXPECT_NE(std::string::npos, own.find("\"ObjType\":\"5\"")) << own;
  EXPECT_NE(std::string::npos, Call(Viewer, "/userprefs~GetUserRights?UserName=VIEWER&ObjType=5").find("\"Result\""))
      << "the same name in capitals";

  const AnsiString names = DataScalar("select count(*) from Str064");
  for (const char* name : {"admin", "Stranger"})
    EXPECT_TRUE(Refused(Call(Viewer, std::string("/userprefs~GetUserRights?ObjType=0&UserName=") + name))) << name;
  EXPECT_EQ(names, DataScalar("select count(*) from Str064")) << "a refused name is not stored";
  EXPECT_TRUE(Refused(Call(Viewer, "/userprefs~SetUserRights?UserName=viewer&ObjType=5&ObjRef=0&Value=-1")));
  EXPECT_EQ("1", DataScalar("select count(*) from UserValues where ObjType = 5"));

  const std::string all = Call(Admin, "/userprefs~GetUserRights?UserName=viewer&ObjType=0");
  EXPECT_NE(std::string::npos, all.find("\"ObjType\":\"5\"")) << all;
}

}  // namespace
}  // namespace webtest
