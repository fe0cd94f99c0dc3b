// Programs that include the utility module, behind the real server: an
// update installs them, the configuration loads the module's library by its
// class when a program names it, and one module object answers every
// session of the configuration. (The web server's own test runs such a
// program over HTTP.)
#include "AppServerSupport.h"
#include "RegistryInf.h"
#include "mABLLib.h"

#include <chrono>
#include <initializer_list>
#include <thread>

namespace {

using namespace srvtest;

const AnsiString LibInclude = "включить \"" + abllib::TpmABLLib::StrGUID() + "\";\r\n";

class ABLLibServerTest : public AppServerTest {
 protected:
  // The server finds the module only through the registration file the
  // test build writes; one left over from a build older than the module
  // would show up below as names the compiler does not know.
  void SetUp() override {
    ASSERT_FALSE(qrv::GetRegistrySectionAnsiValue(qrv::RegSectionClassID, abllib::TpmABLLib::StrGUID(), "").empty())
        << plat::AnsiToUtf8(qrv::RegistryInfFileName())
        << " does not register the utility module: build qrv_register_test_modules";
    AppServerTest::SetUp();
  }
  TComPtr<qrv::ICorvaneSession> LoggedIn() {
    TComPtr<qrv::ICorvaneSession> session = NewCorvaneSession();
    EXPECT_EQ("Result", Enter(session.Get(), "admin", AdminPassword).Root());
    return session;
  }
  // Installs the programs (title, text after the module's inclusion) as
  // one update; its "Result".
  AnsiString Install(qrv::ICorvaneSession* session,
                     std::initializer_list<std::pair<const char*, const char*>> programs) {
    qrv::TXMLNodes update("update");
    for (const auto& [title, text] : programs)
      update.NodeByName("programs", true)->NodeByName(title, true)->SetContent(LibInclude + text);
    plat::TStringStream raw;
    update.SaveRawStream(&raw);
    return Send(session, {"programs", "ProcessUpdates", {}, raw.DataString(), "rawxml"}).Value("Result");
  }
  // The run's result, or the reply's root and text when it is no result.
  AnsiString Run(qrv::ICorvaneSession* session, const AnsiString& name, const AnsiString& params = AnsiString()) {
    TReply reply = Call(session, "programs", "ExecABLProgram", {{"Name", name}, {"Params", params}});
    return reply.Root() == "Result" ? reply.Value("Result") : "<" + reply.Root() + ": " + reply.Content() + ">";
  }
};

// A layout one session's program sets is the one another session's program
// reads; a layout that makes no sense (three bits cannot hold twelve
// months) is an error of the program and leaves the layout in force.
TEST_F(ABLLibServerTest, EverySessionOfTheConfigurationSharesTheModule) {
  TComPtr<qrv::ICorvaneSession> first = LoggedIn();
  TComPtr<qrv::ICorvaneSession> second = LoggedIn();
  ASSERT_EQ("1", Install(first.Get(), {{"Граница", "П: целое; начало П := ГраницаСмещения; конец"},
                                       {"Разрядность",
                                        "П(М: целое): целое; начало "
                                        "УстановитьРазрядностьПериода(2000, М, 5, 9, 6); П := 1; конец"},
                                       {"Должность", "П(Т: строка): строка; начало П := Склонение(Т, 2, 0); конец"}}));
  EXPECT_ANSI_EQ("главному бухгалтеру", Run(second.Get(), "Должность", "главный бухгалтер"));
  EXPECT_EQ("64", Run(second.Get(), "Граница")) << "the default layout";
  EXPECT_EQ("1", Run(first.Get(), "Разрядность", "4"));
  EXPECT_EQ("32", Run(second.Get(), "Граница"));
  const AnsiString refused = Run(first.Get(), "Разрядность", "3");
  EXPECT_NE(AnsiString::npos, refused.find("Недопустимая разрядность периода")) << plat::AnsiToUtf8(refused);
  EXPECT_EQ("32", Run(second.Get(), "Граница")) << "the refused layout changed nothing";
}

// A dialog whose client never answers holds the run only until the run is
// stopped; nothing waits for the late answer afterwards. The month range
// goes through the framework's object dialog, the folder through the
// module's own request.
TEST_F(ABLLibServerTest, StoppingARunReleasesAWaitingDialog) {
  struct {
    const char* Name;
    const char* Text;
    const char* Module;
    const char* Token;
  } const dialogs[] = {
      {"Папка", "П: целое; переменные Ф: строка; начало Ф := 'C:/'; П := ВыбратьПапку(Ф); конец", "ABLLib",
       "SelectFolder"},
      {"Месяцы", "П: целое; переменные Д: ДиапазонМесяцев; начало П := ВыбратьДиапазонМесяцев(Д); конец", "Client",
       "SelectObject"},
  };
  TComPtr<qrv::ICorvaneSession> session = LoggedIn();
  for (const auto& dialog : dialogs) {
    SCOPED_TRACE(dialog.Token);
    ASSERT_EQ("1", Install(session.Get(), {{dialog.Name, dialog.Text}}));
    const AnsiString path = AnsiString(dialog.Name) + "-1";
    const size_t resumedBefore = RunLogWith("ClientThreadResumed").size();
    TReply asked =
        Call(session.Get(), "programs", "ExecABLProgram", {{"Name", dialog.Name}, {"Path", path}, {"RequestThread", "1"}});
    ASSERT_EQ("ClientRequest", asked.Root()) << asked.Content();
    EXPECT_EQ(dialog.Token, asked.Value("Token"));
    EXPECT_EQ(dialog.Module, asked.Value("Module"));
    TReply stop = Call(session.Get(), "programs", "StopProcess", {{"Path", path}});
    EXPECT_NE("Error", stop.Root()) << stop.Content();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (RunLogWith("ClientThreadResumed").size() == resumedBefore && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_GT(RunLogWith("ClientThreadResumed").size(), resumedBefore) << "the run went on without an answer";
    qrv::TXMLNodes answer("Result");
    answer.SetValue("Result", "1");
    plat::TStringStream raw;
    answer.SaveRawStream(&raw);
    TReply late =
        Send(session.Get(), {"project", "resume", {{"RequestID", asked.Value("RequestID")}}, raw.DataString(), "rawxml"});
    EXPECT_EQ("Error", late.Root()) << "nothing waits any more";
  }
}

}  // namespace
