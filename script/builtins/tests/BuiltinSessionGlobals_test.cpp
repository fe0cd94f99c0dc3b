// The session's global procedures on the test host: what each answers for a
// browser and a desktop session, the server's platform from its settings,
// the session's global values and switches both ways, errors a script
// raises and tests, and log lines through the process's logging hook.
#include "BuiltinSessionGlobals.h"

#include "BuiltinTestKit.h"
#include "CompPrj.h"
#include "FakeProjectManager.h"
#include "Files.h"
#include "Library.h"
#include "PrintAnsi.h"
#include "TempFolder.h"

#include <fstream>

#include <gtest/gtest.h>

namespace qrv::abl::test {
namespace {

// Each test gets a fresh fixture and so its own TLibSession, while the Run calls within one test
// share it. Whatever a later Run still sees was therefore kept by the session, not by the compiled
// program, and the tests on outliving a run rest on this.
class SessionGlobalsTest : public ::testing::Test {
 protected:
  // Wraps body into a whole program whose text result is whatever body assigns to Итог; н is there
  // for bodies that need an integer. An error the script does not catch leaves as an exception,
  // which ErrorOf turns into text.
  AnsiString Run(const AnsiString& body) {
    // The empty function stands for no setup: unlike the table tests, this program declares no
    // parameters to fill in before it runs.
    return Session.RunText("Итог: строка; переменные н: целое;\r\nначало\r\n" + body + "\r\nконец",
                           std::function<void(TProcessor&)>());
  }
  // The cast is unchecked, so it holds only while the test host's project manager is the fake one.
  // The reference is to the session's own object, so a setting written here is seen by the next
  // Run.
  qrvtest::TFakeProjectManager& Project() {
    return static_cast<qrvtest::TFakeProjectManager&>(*Session.Host.Session().GetSessionProject().Get());
  }

  TLibSession Session;
};

TEST_F(SessionGlobalsTest, AnswersAboutTheSessionAndTheRun) {
  // One table serves both kinds of session, with an expected column for each; only the thin client
  // row differs, 0 against 1.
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
  // Switched on the live session and never put back, so the browser pass has to come first.
  Session.Host.Session().Smart = true;
  for (const Row& r : rows) EXPECT_ANSI_EQ(Run(r.Body), r.Desktop) << r.Body;
  // Set after both passes, because their rows expect "windows" from a project without this
  // setting.
  Project().Settings["ServerPlatform"] = "linux";
  EXPECT_ANSI_EQ(Run("Итог := ПлатформаСервера;"), "linux") << "scripts branch on the server's own setting";
}

// Where the host has no settings modules, no program storage and nothing
// to handle an event, the answers are the empty ones; the active section
// and the words of the command line come from the session and the process.
TEST_F(SessionGlobalsTest, AnswersWithoutTheModulesBehindThem) {
  // The expected words come from the running process, since the test binary may be started with
  // any number of arguments. The ASSERT guards words[0] and words.back(), which an empty list
  // would make undefined.
  const std::vector<AnsiString> words = plat::ProcessArguments();
  ASSERT_FALSE(words.empty());
  EXPECT_ANSI_EQ(words[0], plat::GetProgramFileName()) << "word 0 is the program's own file";
  struct Row {
    // Owned strings, not const char*: some bodies are joined at run time from the word count, and
    // a pointer into such a temporary would dangle.
    AnsiString Body;
    AnsiString Result;
  } rows[] = {
      {"Итог := ЦелоеВСтроку(АктивнаяСекция);", "0"},
      {"Итог := ЦелоеВСтроку(ТекущийПользователь) + ЦелоеВСтроку(ТекущийРазработчик);", "00"},
      {"Итог := ЦелоеВСтроку(НомерПроекта) + ЦелоеВСтроку(ВерсияКонфигурации);", "00"},
      {"ОбработатьСобытие(1, 2, 3, 1); Итог := 'ok';", "ok"},
      {"Итог := ЦелоеВСтроку(ИспользуемаяПамять = 0);", "1"},
      {"Итог := ПараметрКоманднойСтроки(0);", words[0]},
      {"Итог := ПараметрКоманднойСтроки(" + plat::IntToStr(static_cast<Integer>(words.size()) - 1) + ", 1);",
       words.back()},
      {"Итог := '[' + ПараметрКоманднойСтроки(" + plat::IntToStr(static_cast<Integer>(words.size())) + ") + ']';",
       "[]"},
      {"Итог := '[' + ПараметрКоманднойСтроки(-1) + ']';", "[]"},
  };
  // The rows cover both ends of the index: with three words, 2 gives the last one, while 3 and -1
  // give empty text and no error.
  for (const Row& r : rows) EXPECT_ANSI_EQ(Run(r.Body), r.Result) << r.Body;
  Session.Host.Session().ActiveSectionID = 24;
  EXPECT_ANSI_EQ(Run("Итог := ЦелоеВСтроку(АктивнаяСекция);"), "24");
}

// The command line may hold secrets: a plain user reads none of it, while
// one who may change the configuration reads it as before.
TEST_F(SessionGlobalsTest, OnlyConfigurationRightsReadTheCommandLine) {
  // The same script runs under both settings, so only ConfigEnabled can account for the different
  // outcome.
  const AnsiString read = "Итог := ПараметрКоманднойСтроки(0);";
  Session.Host.Session().ConfigEnabled = false;
  const AnsiString error = ErrorOf([&] { Run(read); });
  EXPECT_NE(error.find("Недостаточно прав для изменения конфигурации"), AnsiString::npos) << error;
  Session.Host.Session().ConfigEnabled = true;
  EXPECT_ANSI_EQ(Run(read), plat::ProcessArguments()[0]);
}

// The monitors are the session's: set in one run, read in the next. A host
// without a debugger stays out of debug mode and tells the client so.
TEST_F(SessionGlobalsTest, SwitchesAreTheSessionsAndOutliveTheRun) {
  // The monitors are switches, not numbers: the 7 stored here reads back as 1, so the next run
  // gives "11" and not "17".
  EXPECT_ANSI_EQ(Run("МониторИсполнения := 1; МониторЗапросов := 7; Итог := 'ok';"), "ok");
  EXPECT_TRUE(Session.Host.Context().Monitoring());
  EXPECT_TRUE(Session.Host.Context().SQLMonitor());
  EXPECT_ANSI_EQ(Run("Итог := ЦелоеВСтроку(МониторИсполнения) + ЦелоеВСтроку(МониторЗапросов);"), "11");
  EXPECT_ANSI_EQ(Run("МониторЗапросов := 0; Итог := ЦелоеВСтроку(МониторИсполнения) + ЦелоеВСтроку(МониторЗапросов);"),
                 "10");
  EXPECT_FALSE(Session.Host.Context().SQLMonitor());

  // The assignment itself succeeds, yet the mode reads back as 0, and the one request to the
  // client carries that 0 rather than the 1 asked for.
  EXPECT_ANSI_EQ(Run("РежимОтладки := 1; Итог := ЦелоеВСтроку(РежимОтладки);"), "0");
  const auto& requests = Session.Host.Client().Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_ANSI_EQ(requests[0].Module + "/" + requests[0].Token, "programs/DebugMode");
  ASSERT_EQ(requests[0].Params.size(), 1u);
  EXPECT_ANSI_EQ(requests[0].Params[0].first + "=" + requests[0].Params[0].second, "Result=0");
}

// Evaluating a watch changes no switch and reaches no client.
TEST_F(SessionGlobalsTest, WatchesChangeNoSwitch) {
  // A bare processor is driven directly because watching is a flag on it, which Run gives no way
  // to set.
  TProcessor p;
  Session.Host.Context().Bind(p);
  p.Watching = true;
  for (const Integer global : {1111, 1112, 1113}) {
    // Cleared before every call, so that each setter has to raise it anew. The 1 placed as the
    // value would turn a switch on if it were stored, and the checks at the end of the test would
    // show it.
    p.WatchDisabled = false;
    p.SetIntResult(1);
    p.SetResult(global, 0, 0);
    EXPECT_TRUE(p.WatchDisabled) << global;
  }
  p.WatchDisabled = false;
  p.GetResult(1154, 0, 0);
  EXPECT_TRUE(p.WatchDisabled) << "no automation object is bound from a watch";
  p.WatchDisabled = false;
  p.GetResult(1117, 0, 0);
  EXPECT_FALSE(p.WatchDisabled) << "the memory in use is only read";
  EXPECT_FALSE(Session.Host.Context().Monitoring());
  EXPECT_FALSE(Session.Host.Context().SQLMonitor());
  EXPECT_TRUE(Session.Host.Client().Requests().empty());
}

TEST_F(SessionGlobalsTest, GlobalValuesOutliveTheRun) {
  EXPECT_ANSI_EQ(Run("ГлобальныйПараметрСистемы('Счетчик') := 41; Итог := 'ok';"), "ok");
  EXPECT_ANSI_EQ(Run("Итог := ЦелоеВСтроку(ГлобальныйПараметрСистемы('Счетчик') + 1);"), "42");
  // A name that was never set reads as zero, not as an error.
  EXPECT_ANSI_EQ(Run("Итог := ЦелоеВСтроку(ГлобальныйПараметрСистемы('Нет'));"), "0");
}

TEST_F(SessionGlobalsTest, ScriptErrorsAreRaisedCaughtAndTested) {
  // The exception carries exactly the script's text, with nothing added around it.
  EXPECT_ANSI_EQ(ErrorOf([&] { Run("ВызватьОшибку('Нет прав на документ'); Итог := 'after';"); }),
                 "Нет прав на документ");
  EXPECT_ANSI_EQ(Run("ВызватьОшибку; Итог := 'after';"), "after") << "no argument: nothing happens";
  EXPECT_ANSI_EQ(Run("попытка ВызватьОшибку('x'); неудача Итог := 'caught'; конец;"), "caught");
}

TEST_F(SessionGlobalsTest, VersionsTemporaryNumbersAndLibraryFiles) {
  // The version packs two 16-bit halves: 0x00050002 would give low "2" and high "5". Scripts get
  // the low half with no second argument or with 0, and the high half with 1.
  constexpr auto code = static_cast<std::uint32_t>(QrvRTLVersion());
  const std::string low = std::to_string(code & 0xFFFF), high = std::to_string(code >> 16);
  const std::string registered = "{6E0F5A10-1C2B-4D3E-8F40-1A2B3C4D5E99}";
  qrvtest::TTempFolder folder;
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before any script looks it up.
  std::ofstream(folder / "Registry.inf") << "[CLASSID]\r\n" << registered << "=/opt/qrv/Test.so\r\n";
  // Declared after folder and so destroyed before it: the variable stops naming the file while the
  // file still exists.
  const qrvtest::TScopedEnv registry("QRV_REGISTRY_INF", folder / "Registry.inf");
  struct Row {
    std::string Body;
    std::string Result;
  } rows[] = {
      {"Итог := ЦелоеВСтроку(ВерсияМодуля('QrvRTL'));", low},
      {"Итог := ЦелоеВСтроку(ВерсияМодуля('qrvrtl', 1));", high},
      {"Итог := ЦелоеВСтроку(ВерсияМодуля('AppVCL', 0));", low},
      {"Итог := ЦелоеВСтроку(ВерсияМодуля('{00000000-0000-0000-0000-00000000ABCD}'));", "1"},
      {"Итог := ЦелоеВСтроку(ВерсияМодуля('{00000000-0000-0000-0000-00000000ABCD}', 1));", "1"},
      {"Итог := ЦелоеВСтроку(ВерсияМодуля('Нет такого модуля', 1));", "1"},
      {"Итог := ЦелоеВСтроку(СоздатьВременнуюПрограмму(5));", "5"},
      {"Итог := ЦелоеВСтроку(СоздатьВременнуюПрограмму(1));", "1"},
      {"Итог := ЦелоеВСтроку(СоздатьВременнуюПрограмму(0));", "17"},
      {"Итог := ЦелоеВСтроку(СоздатьВременнуюПрограмму(18));", "17"},
      {"Итог := ЦелоеВСтроку(СоздатьВременнуюПрограмму(-3));", "17"},
      {"Итог := ФайлМодуляПоИдентификатору('" + registered + "');", "/opt/qrv/Test.so"},
      {"Итог := ФайлМодуляПоИдентификатору('{6e0f5a10-1c2b-4d3e-8f40-1a2b3c4d5e99}');", "/opt/qrv/Test.so"},
      {"Итог := '[' + ФайлМодуляПоИдентификатору('{6E0F5A10-1C2B-4D3E-8F40-1A2B3C4D5E98}') + ']';", "[]"},
      {"Итог := '[' + ФайлМодуляПоИдентификатору('Test.so') + ']';", "[]"},
  };
  // For temporary programs, 1 and 5 come back as given, while 0, 18 and -3 all answer 17. Module
  // identifiers match in either letter case, and one differing in its last digit finds nothing.
  for (const Row& r : rows) EXPECT_ANSI_EQ(Run(r.Body), AnsiString(r.Result)) << r.Body;
}

// At namespace scope because the hook is a lambda without captures, which cannot reach a local of
// the test.
std::vector<std::string> Logged;

TEST_F(SessionGlobalsTest, LogLinesGoThroughTheLoggingHookOnly) {
  Run("Протоколировать('без крючка', 3, 0); Итог := '';");  // no hook: nothing, no failure
  // Keeps the count below right when the test is repeated within one process.
  Logged.clear();
  plat::WriteLogInfoProc.store([](const AnsiString& sender, const AnsiString& text, Integer level, Integer value) {
    Logged.push_back(sender + "|" + text + "|" + std::to_string(level) + "|" + std::to_string(value));
  });
  Run("Протоколировать('строка', 7, 1.5); Итог := '';");
  // The hook belongs to the whole process, so it is taken away before the ASSERT, which could
  // return early and leave it installed for later tests.
  plat::WriteLogInfoProc.store(nullptr);
  ASSERT_EQ(Logged.size(), 1u);
  // From the script's 7 and 1.5 the hook receives level 5 and value 7; the sender is a fixed name
  // that the script does not pass.
  EXPECT_ANSI_EQ(AnsiString(Logged[0]), "ABLScript|строка|5|7");
}

}  // namespace
}  // namespace qrv::abl::test
