// The session's global procedures on the test host: what each answers for a
// browser and a desktop session, the server's platform from its settings,
// the session's global values both ways, errors a script raises and tests,
// and log lines through the process's logging hook.
#include "BuiltinSessionGlobals.h"

#include "BuiltinTestKit.h"
#include "FakeProjectManager.h"
#include "Library.h"
#include "PrintAnsi.h"

#include <gtest/gtest.h>

namespace qrv::abl::test {
namespace {

class SessionGlobalsTest : public ::testing::Test {
 protected:
  AnsiString Run(const AnsiString& body) {
    return Session.RunText("Итог: строка; переменные н: целое;\r\nначало\r\n" + body + "\r\nконец",
                           std::function<void(TProcessor&)>());
  }
  qrvtest::TFakeProjectManager& Project() {
    return static_cast<qrvtest::TFakeProjectManager&>(*Session.Host.Session().GetSessionProject().Get());
  }

  TLibSession Session;
};

TEST_F(SessionGlobalsTest, AnswersAboutTheSessionAndTheRun) {
  struct Row {
    const char* Body;
    const char* Browser;
    const char* Desktop;
  } rows[] = {
      {"Итог := '[' + ТекущийРаздел + ']';", "[]", "[]"},
      {"Итог := ЦелоеВСтроку(РежимТонкогоКлиента);", "0", "1"},
      {"Итог := ЦелоеВСтроку(РаботаВРежимеСервиса);", "0", "0"},
      {"Итог := ПлатформаСервера;", "windows", "windows"},
      {"Итог := ЦелоеВСтроку(ТекущаяПрограмма);", "0", "0"},
      {"Итог := ЦелоеВСтроку(ВозниклаОшибка);", "0", "0"},
  };
  for (const Row& r : rows) EXPECT_ANSI_EQ(Run(r.Body), r.Browser) << r.Body;
  Session.Host.Session().Smart = true;
  for (const Row& r : rows) EXPECT_ANSI_EQ(Run(r.Body), r.Desktop) << r.Body;
  Project().Settings["ServerPlatform"] = "linux";
  EXPECT_ANSI_EQ(Run("Итог := ПлатформаСервера;"), "linux") << "scripts branch on the server's own setting";
}

TEST_F(SessionGlobalsTest, GlobalValuesOutliveTheRun) {
  EXPECT_ANSI_EQ(Run("ГлобальныйПараметрСистемы('Счетчик') := 41; Итог := 'ok';"), "ok");
  EXPECT_ANSI_EQ(Run("Итог := ЦелоеВСтроку(ГлобальныйПараметрСистемы('Счетчик') + 1);"), "42");
  EXPECT_ANSI_EQ(Run("Итог := ЦелоеВСтроку(ГлобальныйПараметрСистемы('Нет'));"), "0");
}

TEST_F(SessionGlobalsTest, ScriptErrorsAreRaisedCaughtAndTested) {
  EXPECT_ANSI_EQ(ErrorOf([&] { Run("ВызватьОшибку('Нет прав на документ'); Итог := 'after';"); }),
                 "Нет прав на документ");
  EXPECT_ANSI_EQ(Run("ВызватьОшибку; Итог := 'after';"), "after") << "no argument: nothing happens";
  EXPECT_ANSI_EQ(Run("попытка ВызватьОшибку('x'); неудача Итог := 'caught'; конец;"), "caught");
}

std::vector<std::string> Logged;

TEST_F(SessionGlobalsTest, LogLinesGoThroughTheLoggingHookOnly) {
  Run("Протоколировать('без крючка', 3, 0); Итог := '';");  // no hook: nothing, no failure
  Logged.clear();
  plat::WriteLogInfoProc.store([](const AnsiString& sender, const AnsiString& text, Integer level, Integer value) {
    Logged.push_back(sender + "|" + text + "|" + std::to_string(level) + "|" + std::to_string(value));
  });
  Run("Протоколировать('строка', 7, 1.5); Итог := '';");
  plat::WriteLogInfoProc.store(nullptr);
  ASSERT_EQ(Logged.size(), 1u);
  EXPECT_ANSI_EQ(AnsiString(Logged[0]), "ABLScript|строка|5|7");
}

}  // namespace
}  // namespace qrv::abl::test
