// qrvconfig sets up a configuration that the server then opens: a
// description on SQLite, and users whose passwords are stored as hashes.
#include "AppServerSupport.h"
#include "CodePage.h"

namespace {

using namespace srvtest;

class ConfigToolTest : public AppServerTest {
 protected:
  // Returns the tool's exit code: 0 when the command was carried out, 1 when it was refused.
  int Tool(const std::string& args, const std::string& input = std::string()) {
    return RunConfigTool(qrv::AppServConf, args, input);
  }
};

TEST_F(ConfigToolTest, AFreshConfigurationOpensWithThePasswordSetByTheTool) {
  ASSERT_EQ(0, Tool("create shop"));
  EXPECT_EQ(1, Tool("create shop")) << "an existing description is kept";
  EXPECT_EQ(1, Tool("create ../escape")) << "names never leave the configurations folder";
  // The space and the Cyrillic letters matter: the tool is handed UTF-8, while the logins below
  // pass the plain literal, and both must lead to the same hash.
  const std::string password = plat::AnsiToUtf8("Склад-2024 пароль");
  ASSERT_EQ(0, Tool("passwd shop boss --admin", password + "\n"));
  EXPECT_EQ(1, Tool("passwd shop clerk", "\n")) << "no empty password";
  EXPECT_EQ(1, Tool("passwd nothere boss", password + "\n"));

  std::ifstream file(Server.File("configs/shop.xml"), std::ios::binary);
  const std::string description((std::istreambuf_iterator<char>(file)), {});
  EXPECT_EQ(std::string::npos, description.find("Склад")) << "only the hash is stored";
  EXPECT_NE(std::string::npos, description.find("PasswordHash=\"pbkdf2-sha256$"));

  TComPtr<qrv::ICorvaneSession> session = NewCorvaneSession();
  // The part before the space alone must fail, which shows that the tool did not cut the password
  // there.
  EXPECT_EQ("Error", Enter(session.Get(), "boss", "Склад-2024", "shop").Root());
  TReply reply = Enter(session.Get(), "boss", "Склад-2024 пароль", "shop");
  ASSERT_EQ("Result", reply.Root()) << reply.Content();
  EXPECT_EQ("shop", reply.Value("ConfigName"));
  // The same session object, asked for another interface, carries the rights that the login gave
  // it; --admin above is what makes IsAdmin true.
  TComPtr<qrv::IClientSession> client = TComPtr<plat::IInterface>(session.Get()).As<qrv::IClientSession>();
  EXPECT_TRUE(client->IsAdmin());
  EXPECT_TRUE(client->GetConfigEnabled());

  // Runs while the first session still has the configuration open, and replaces the hash of an
  // existing user.
  ASSERT_EQ(0, Tool("passwd shop boss", "новый\n"));
  EXPECT_EQ("Error", Enter(NewCorvaneSession().Get(), "boss", "Склад-2024 пароль", "shop").Root())
      << "a changed password counts at the next login";
  EXPECT_EQ("Result", Enter(NewCorvaneSession().Get(), "boss", "новый", "shop").Root());
}

}  // namespace
