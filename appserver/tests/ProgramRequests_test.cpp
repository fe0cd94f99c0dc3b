// The script module behind the real server: programs an update installs
// run from the stored code, compile again once another program changes
// their text, get a posted tree to work on, and a running program's session
// still answers the commands that stop or inspect it.
#include "AppServerSupport.h"
#include "StubEditor.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <initializer_list>

namespace {

using namespace srvtest;

// Doubles its integer parameter.
constexpr const char* Doubler = "П(Ч: целое): целое; начало П := Ч * 2; конец";
// Gives the program it is handed a text that triples instead; it names the
// script module by its class, as the test configuration has no alias for it.
constexpr const char* Rewriter =
    "включить \"{402D8060-D46B-11D4-B979-AEFA9C465309}\";\r\nП(Пр: Программа): целое; начало Пр.Текст := 'П(Ч: целое): целое; начало П := Ч * 3; "
    "конец'; П := 1; конец";
// Marks the tree it was posted and answers 1.
constexpr const char* Marker =
    "П(Т: строка; У: объект): целое; начало П := 1; конец";
// Counts for about two seconds of wall time.
constexpr const char* Spinner =
    "П: целое; переменные к: дробное; начало к := ТекущаяДата + 2 / 86400; пока ТекущаяДата < к делать П := П + 1; "
    "конец";

class ProgramRequestsTest : public AppServerTest {
 protected:
  void SetUp() override {
    Session = NewCorvaneSession();
    ASSERT_EQ("Result", Enter(Session.Get(), "admin", AdminPassword).Root());
  }
  // Installs the programs (title, text) as an update tree's "programs".
  TReply Install(std::initializer_list<std::pair<const char*, const char*>> programs) {
    qrv::TXMLNodes tree("update");
    for (const auto& [title, text] : programs) tree.NodeByName("programs", true)->NodeByName(title, true)->SetContent(text);
    plat::TStringStream raw;
    tree.SaveRawStream(&raw);
    return Send(Session.Get(), {"programs", "ProcessUpdates", {}, raw.DataString(), "rawxml"});
  }
  AnsiString Exec(const AnsiString& name, const AnsiString& params) {
    TReply reply = Call(Session.Get(), "programs", "ExecABLProgram", {{"Name", name}, {"Params", params}});
    return reply.Root() == "Result" ? reply.Value("Result") : "<" + reply.Root() + ": " + reply.Content() + ">";
  }
  // The key of the stored program of that title.
  AnsiString KeyOf(const AnsiString& title) {
    TReply list = Call(Session.Get(), "programs", "GetProgramList");
    for (Integer i = 0; i < list.Tree().NodeCount(); ++i)
      if (list.Tree().GetNode(i)->GetValue("Title") == title) return list.Tree().GetNode(i)->GetValue("ID");
    return AnsiString();
  }
  size_t Compilations() { return RunLogWith("ABLRunner|StartCompile").size(); }
  TComPtr<qrv::ICorvaneSession> Session;
};

TEST_F(ProgramRequestsTest, StoredCodeServesUntilAnotherProgramChangesTheText) {
  ASSERT_EQ("1", Install({{"Удвоить", Doubler}, {"Переписать", Rewriter}}).Value("Result"));
  const size_t before = Compilations();
  EXPECT_EQ("42", Exec("Удвоить", "21"));
  EXPECT_EQ("8", Exec("Удвоить", "4"));
  EXPECT_EQ(before + 1, Compilations()) << "the second run comes from the stored code";

  const AnsiString doubler = KeyOf("Удвоить");
  ASSERT_FALSE(doubler.empty());
  EXPECT_EQ("1", Exec("Переписать", doubler));
  const size_t rewritten = Compilations();
  EXPECT_EQ("63", Exec("Удвоить", "21")) << "the new text runs";
  EXPECT_EQ(rewritten + 1, Compilations()) << "compiled once more";
}

TEST_F(ProgramRequestsTest, ABinaryRunAnswersThePostedTree) {
  ASSERT_EQ("1", Install({{"Метка", Marker}}).Value("Result"));
  qrv::TXMLNodes body("Тело");
  body.SetValue("Было", "да");
  plat::TStringStream raw;
  body.SaveRawStream(&raw);
  TReply binary = Send(Session.Get(), {"programs", "ExecABLProgram", {{"Name", "Метка"}, {"Binary", "1"}},
                                       raw.DataString(), "rawxml"});
  ASSERT_EQ("Result", binary.Root()) << binary.Content();
  EXPECT_EQ("да", binary.Value("Было"));
  EXPECT_EQ("1", Exec("Метка", "")) << "without a body: the result";
}

// Before, the stop request waited for the end of the run it was to stop.
TEST_F(ProgramRequestsTest, StopProcessIsAnsweredWhileTheSessionsRequestRuns) {
  ASSERT_EQ("1", Install({{"Счет", Spinner}}).Value("Result"));
  ASSERT_NE("", KeyOf("Счет"));
  const size_t compiled = RunLogWith("ABLRunner|EndCompile").size();
  std::atomic<bool> ended{false};
  auto run = std::async(std::launch::async, [&] {
    const AnsiString result = Exec("Счет", "");
    ended = true;
    return result;
  });
  // The run starts once its program is compiled. The log is read while the
  // run may write to it: a read that meets the writer tells nothing new.
  const auto compiledNow = [&]() -> size_t {
    try {
      return RunLogWith("ABLRunner|EndCompile").size();
    } catch (const std::exception&) {
      return compiled;
    }
  };
  for (int i = 0; i < 500 && compiledNow() == compiled; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  TReply stop = Call(Session.Get(), "programs", "StopProcess", {{"Path", "Отчет"}});
  const bool answeredDuringRun = !ended.load();
  const AnsiString counted = run.get();
  EXPECT_NE("Error", stop.Root()) << stop.Content();
  EXPECT_TRUE(answeredDuringRun) << "the stop request did not wait for the run";
  ASSERT_FALSE(counted.empty());
  EXPECT_NE('<', counted[0]) << counted;
}

// Three statements on lines of their own.
constexpr const char* Stepper = "П: целое;\r\nначало\r\n  П := 1;\r\n  П := П + 1;\r\n  П := П + 2;\r\nконец";

// The program's request holds the session while it stands at a line; the
// editor's commands of the same session still get through.
TEST_F(ProgramRequestsTest, TheEditorsStepIsAnsweredWhileTheProgramStandsAtABreakpoint) {
  testnet::TStubEditor editor;
  ASSERT_EQ("1", Install({{"Шаги", Stepper}}).Value("Result"));
  const AnsiString key = KeyOf("Шаги");
  ASSERT_NE("", key);
  Call(Session.Get(), "programs", "ConnectDebugger", {{"wParam", std::to_string(editor.Port())}});
  Call(Session.Get(), "programs", "CompileProgram", {{"wParam", key}});
  for (int line = 0; line < 6; ++line)
    Call(Session.Get(), "programs", "ToggleBreakPoint", {{"wParam", key}, {"lParam", std::to_string(line)}});
  auto run = std::async(std::launch::async, [&] {
    return Call(Session.Get(), "programs", "RunProgram", {{"wParam", key}, {"lParam", "1"}});
  });
  ASSERT_TRUE(editor.WaitFor("wait", 1));
  TReply step = Call(Session.Get(), "programs", "RunProgram", {{"wParam", key}, {"lParam", "2"}});
  EXPECT_NE("Error", step.Root()) << step.Content();
  EXPECT_EQ(std::future_status::timeout, run.wait_for(std::chrono::milliseconds(0))) << "it still stands";
  editor.ReleaseWait("2");
  ASSERT_TRUE(editor.WaitFor("wait", 2)) << "the program went on to the next line";
  for (int i = 0; i < 4; ++i) editor.ReleaseWait("0");
  ASSERT_EQ(std::future_status::ready, run.wait_for(std::chrono::seconds(30)));
  EXPECT_NE("Error", run.get().Root());
}

// Writes twice to the client's output window, then answers 7.
constexpr const char* Writer = "П: целое; начало ВывестиТекст('раз'); ВывестиТекст('два'); П := 7; конец";

// A client that never answers holds a run only until the run is stopped or
// the server's bound passes; the thread then goes on without an answer, and
// a late answer finds nothing waiting.
class SilentClientTest : public ProgramRequestsTest {
 protected:
  void SetUp() override {
    ProgramRequestsTest::SetUp();
    ASSERT_EQ("1", Install({{"Вывод", Writer}}).Value("Result"));
  }
  TReply StartWriter(const AnsiString& path) {
    return Call(Session.Get(), "programs", "ExecABLProgram", {{"Name", "Вывод"}, {"Path", path}, {"RequestThread", "1"}});
  }
  // Waits until the log shows count threads resumed; false when it did not
  // within limit.
  bool Resumed(size_t count, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      try {
        if (RunLogWith("ClientThreadResumed").size() >= count) return true;
      } catch (const std::exception&) {
        // read while the run writes: try again
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  void ExpectNothingWaits(const AnsiString& requestID) {
    qrv::TXMLNodes answer("Result");
    answer.SetValue("Result", "1");
    plat::TStringStream raw;
    answer.SaveRawStream(&raw);
    TReply late = Send(Session.Get(), {"project", "resume", {{"RequestID", requestID}}, raw.DataString(), "rawxml"});
    EXPECT_EQ("Error", late.Root());
    EXPECT_EQ("Запрос не ожидает ответа клиента", late.Content());
  }
};

TEST_F(SilentClientTest, StoppingTheRunEndsItsWaitForTheClient) {
  TReply asked = StartWriter("Вывод-1");
  ASSERT_EQ("ClientRequest", asked.Root()) << asked.Content();
  EXPECT_EQ("OutPutText", asked.Value("Token"));
  const auto started = std::chrono::steady_clock::now();
  TReply stop = Call(Session.Get(), "programs", "StopProcess", {{"Path", "Вывод-1"}});
  EXPECT_NE("Error", stop.Root()) << stop.Content();
  ASSERT_TRUE(Resumed(1, std::chrono::seconds(20)));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10)) << "not the hour's bound";
  ExpectNothingWaits(asked.Value("RequestID"));
  EXPECT_EQ(1u, RunLogWith("SuspendRequestThread").size()) << "the stopped run asks the client nothing more";
}

TEST_F(SilentClientTest, TheServersBoundEndsEveryWait) {
  {
    std::ofstream ini(qrv::AppServConf, std::ios::app);
    ini << "[Corvane]\r\nClientRequestTimeout=1\r\n";
  }
  TReply asked = StartWriter("Вывод-2");
  ASSERT_EQ("ClientRequest", asked.Root()) << asked.Content();
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(Resumed(2, std::chrono::seconds(20))) << "both outputs gave up in turn";
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1900));
  ExpectNothingWaits(asked.Value("RequestID"));
  EXPECT_EQ(2u, RunLogWith("SuspendRequestThread").size());
}

// An update program that does not compile keeps nobody out: the opening
// logs it, leaves it unmarked and tries it again at the next opening.
TEST_F(ProgramRequestsTest, ALoginSucceedsWhileAPendingUpdateProgramFailsToCompile) {
  ASSERT_EQ("1", Install({{"Сломанная", "П: целое; начало П := НетТакой(1); конец"}}).Value("Result"));
  const AnsiString broken = KeyOf("Сломанная");
  ASSERT_FALSE(broken.empty());
  Session.Reset();
  Finalize();
  const auto config = qrvtest::CreateSQLiteQueryManager(Server.File("cfg.sqlite"), 0);
  config->Connection()->Exec("insert into ConfigUpdates (ID, ProgID, OrderNo, VersionNo) values (1, " + broken +
                             ", 1, -1)");
  const auto data = qrvtest::CreateSQLiteQueryManager(Server.File("data.sqlite"), 0);
  for (size_t opening = 1; opening <= 2; ++opening) {
    SCOPED_TRACE(opening);
    TComPtr<qrv::ICorvaneSession> session = NewCorvaneSession();
    TReply login = Enter(session.Get(), "admin", AdminPassword);
    EXPECT_EQ("Result", login.Root()) << login.Content();
    EXPECT_EQ(opening, RunLogWith("не выполнена").size()) << "one line per opening";
    EXPECT_EQ("0", data->Scalar("select count(*) from SystemUpdates"));
    session.Reset();
    Finalize();
  }
}

}  // namespace
