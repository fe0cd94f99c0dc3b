// The session's global procedures that ask the script module and the
// configuration behind it: the user's accounts in both settings modules,
// the numbers the database version carries, debugging switched through the
// client, and the run records a script turns on for the session's runs.
#include "RunnerFixture.h"
#include "ScriptedClient.h"
#include "UserPrefsX.h"

#include <string>

namespace {

using namespace runnertest;

class ScriptSessionGlobalsTest : public TSessionFixture {
 protected:
  // Runs text as a stored program of the session; its text result.
  AnsiString RunText(const AnsiString& text) { return RunStored("Сессия", text); }
};

TEST_F(ScriptSessionGlobalsTest, TheUserIsTheSessionsAccountInEachSettingsModule) {
  TComPtr<qrv::IUserConfig> users;
  TComPtr<qrv::IAdminConfig> admins;
  ASSERT_TRUE(Runner->CheckInterface(users));
  ASSERT_TRUE(Runner->CheckInterface(admins));
  const Integer user = users->GetUserAccount(Session.Get());
  const Integer developer = admins->GetUserAccount(Session.Get());
  ASSERT_GT(developer, 0);
  EXPECT_EQ(AnsiString(std::to_string(user) + "/" + std::to_string(developer)),
            RunText("П: строка; начало П := ЦелоеВСтроку(ТекущийПользователь) + '/' +"
                    " ЦелоеВСтроку(ТекущийРазработчик); конец"));
}

TEST_F(ScriptSessionGlobalsTest, ProjectAndConfigurationNumbersComeFromTheDatabaseVersion) {
  const std::pair<Integer, const char*> cases[] = {{31234, "1/1234"}, {7, "0/7"}, {9999, "9/9999"}, {20000, "0/0"}};
  for (const auto& [version, expected] : cases) {
    Storage()->SetTag(version);
    EXPECT_EQ(AnsiString(expected),
              RunText("П: строка; начало П := ЦелоеВСтроку(НомерПроекта) + '/' + ЦелоеВСтроку(ВерсияКонфигурации); конец"))
        << version;
  }
}

// Switching debugging on asks the client where the editor is; either way
// the client hears what came of the switch.
TEST_F(ScriptSessionGlobalsTest, DebuggingIsSwitchedThroughTheClientAndReported) {
  qrvtest::TScriptedClient client;
  client.AttachTo(*Session);
  EXPECT_EQ("10", RunText("П: строка; начало РежимОтладки := 1; П := ЦелоеВСтроку(РежимОтладки);"
                          " РежимОтладки := 0; П := П + ЦелоеВСтроку(РежимОтладки); конец"));
  EXPECT_FALSE(Runner->DebugMode());
  std::vector<AnsiString> seen;
  for (const auto& request : client.Requests()) {
    AnsiString line = request.Module + "/" + request.Token;
    for (const auto& [name, value] : request.Params) line += " " + name + "=" + value;
    seen.push_back(line);
  }
  EXPECT_EQ((std::vector<AnsiString>{"Client/GetDebugger", "programs/DebugMode Result=1",
                                     "programs/DebugMode Result=0"}),
            seen);
}

// The run records are the session's switch: a run that turns them on ends
// with a record, the next one is recorded whole, and one that turns them
// off leaves its start only.
TEST_F(ScriptSessionGlobalsTest, AScriptTurnsTheSessionsRunRecordsOnAndOff) {
  ASSERT_FALSE(Runner->Monitoring());
  EXPECT_EQ("1", RunText("П: строка; начало МониторИсполнения := 1; П := ЦелоеВСтроку(МониторИсполнения); конец"));
  EXPECT_EQ("", RunText("П: строка; начало конец"));
  EXPECT_EQ("0", RunText("П: строка; начало МониторИсполнения := 0; П := ЦелоеВСтроку(МониторИсполнения); конец"));
  EXPECT_EQ((std::vector<AnsiString>{"ABL.End", "ABL.Begin", "ABL.End", "ABL.Begin"}), Session->Log);
}

}  // namespace
