// The fixture of the rights tests over the real web server: a configuration
// made by qrvconfig with an administrator and a plain user (no
// administrator flag, no configuration right), each logged in as a browser
// with its own connection and session cookie. Shared by the web server's
// own rights tests and those of the modules.
#pragma once
#include "CodePage.h"
#include "WebTestSupport.h"

namespace webtest {

inline const AnsiString ViewerPassword = "viewer-Pass-31";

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

}  // namespace webtest
