// The whole road of a desktop client to the utility module: the web server
// as its own process, the application server it loads, the script module
// and the utility module's library loaded by the configuration when a
// program names its class.
#include "WebTestSupport.h"
#include "mABLLib.h"

namespace webtest {
namespace {

TEST(ABLLibWebServer, AClientInstallsAndRunsAProgramThatCallsTheModule) {
  TWebFolder folder;
  TWebProcess server;
  ASSERT_NE(0, server.Port()) << server.Output();
  TRawConn conn(server.Port());
  const std::string key = "?LicGUID=%7B5A1B2C3D-0000-4000-8000-0000000000AB%7D";
  const auto post = [&](const std::string& target, const std::string& body) {
    EXPECT_TRUE(conn.Send(Request("POST", target + key, "Content-Type: rawxml\r\n", body)));
    return conn.Read().Body;
  };
  qrv::TXMLNodes entered;
  ASSERT_EQ("Result", ParseRaw(post("/project~enter", srvtest::LoginBody("main", "admin", srvtest::AdminPassword)),
                               entered)->Name());

  qrv::TXMLNodes update("update");
  update.NodeByName("programs", true)->NodeByName("Limits", true)->SetContent(
      "включить \"" + abllib::TpmABLLib::StrGUID() +
      "\";\r\nП(Ч: дробное): дробное; начало П := Максимум(Ч, 10) * 100 + Минимум(Ч, 3); конец");
  plat::TStringStream raw;
  update.SaveRawStream(&raw);
  qrv::TXMLNodes installed;
  ASSERT_EQ("1", ParseRaw(post("/programs~ProcessUpdates", raw.DataString()), installed)->GetValue("Result"))
      << installed.Content();

  for (const auto& [params, expected] : {std::pair{"21", "2103"}, std::pair{"2", "1002"}}) {
    ASSERT_TRUE(conn.Send(Request("GET", "/programs~ExecABLProgram" + key + "&Name=Limits&Params=" + params)));
    qrv::TXMLNodes result;
    EXPECT_EQ(expected, ParseRaw(conn.Read().Body, result)->GetValue("Result")) << result.Content();
  }
}

}  // namespace
}  // namespace webtest
