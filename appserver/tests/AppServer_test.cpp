// The application server as the web server drives it: the real CorvSrv.so
// loaded by file, request streams in and replies out, configurations on
// SQLite opened through the database service and the configuration
// module, and the project-module test library reached by web identifier.
#include "AppServerSupport.h"
#include "CodePage.h"
#include "PMTestX.h"
#include "ProjectModule.h"

#include <sys/stat.h>

#include <chrono>
#include <future>

namespace {

using namespace srvtest;

// Reads the order of opening from the run log: each library must have left exactly one record
// naming its file, and that record must carry the class identifier expected of it.
TEST_F(AppServerTest, EnterOpensTheDatabaseServiceThenTheConfigurationModule) {
  TComPtr<qrv::ICorvaneSession> session = NewCorvaneSession();
  TReply reply = Enter(session.Get(), "admin", AdminPassword);
  ASSERT_EQ("Result", reply.Root()) << reply.Content();
  EXPECT_EQ("rawxml", reply.ContentType);
  EXPECT_EQ(session->GetSessionID(), reply.Value("SessionID"));
  EXPECT_EQ(32u, reply.Value("SessionID").size()) << "128 random bits in hexadecimal";
  EXPECT_EQ("main", reply.Value("ConfigName"));

  std::vector<std::string> created = RunLogWith("DBGate.so");
  ASSERT_EQ(1u, created.size());
  EXPECT_NE(std::string::npos, created[0].find(plat::GUIDToString(qrv::CLSID_DataServer)));
  created = RunLogWith("Config.so");
  ASSERT_EQ(1u, created.size());
  EXPECT_NE(std::string::npos, created[0].find(plat::GUIDToString(qrv::CLSID_Configurator)));
  // RunLog builds a new vector at every call, so one copy is kept here: the two iterators compared
  // below must point into the same vector.
  std::vector<std::string> opened = RunLog();
  // A part that is not found would give end(), but the size checks above have already shown that
  // both records exist.
  const auto at = [&](const char* part) {
    return std::find_if(opened.begin(), opened.end(), [&](const std::string& line) {
      return line.find(part) != std::string::npos;
    });
  };
  EXPECT_LT(at("DBGate.so"), at("Config.so")) << "the database service opens first";
  EXPECT_EQ(1u, RunLogWith("ExecuteUpdates").size()) << "the configuration module ran its updates once";
}

// A configuration whose opening raises (here the data database's version
// table cannot be read) is closed again: its modules are ended and freed,
// and the session is not left attached to it. Once repaired it opens.
TEST_F(AppServerTest, AnOpeningThatRaisesClosesWhatItOpened) {
  // data.sqlite is connection 0 of configuration "main". The table made here has the name the
  // server looks for but only an ID column, which is what makes the opening raise.
  auto data = qrvtest::CreateSQLiteQueryManager(Server.File("data.sqlite"), 0);
  data->Connection()->Exec("create table VersionInfo (ID integer primary key)");
  // The count covers the whole process, so the test compares it with this starting value and not
  // with zero.
  const Integer modulesBefore = qrv::TProjectModule::LiveCount();
  {
    // The inner scope releases session and client before the modules are counted, so no reference
    // held by the test can keep one alive.
    TComPtr<qrv::ICorvaneSession> session = NewCorvaneSession();
    EXPECT_EQ("Error", Enter(session.Get(), "admin", AdminPassword).Root());
    TComPtr<qrv::IClientSession> client = TComPtr<plat::IInterface>(session.Get()).As<qrv::IClientSession>();
    EXPECT_FALSE(client->GetSessionProject()) << "the session is not attached to the failed configuration";
  }
  EXPECT_EQ(modulesBefore, qrv::TProjectModule::LiveCount()) << "the modules of the failed opening are gone";

  // Removing the table is the whole repair. The second login uses a new session and the same
  // configuration name, so it would fail if the first attempt had left a broken configuration
  // registered.
  data->Connection()->Exec("drop table VersionInfo");
  TComPtr<qrv::ICorvaneSession> session = NewCorvaneSession();
  EXPECT_EQ("Result", Enter(session.Get(), "admin", AdminPassword).Root());
}

// Runs every case in a session of its own, then searches the log once for all of them, so that
// granted and refused logins are both covered.
TEST_F(AppServerTest, LoginsAreCheckedAndNoPasswordReachesTheLog) {
  struct Case {
    const char* Name;
    AnsiString User;
    AnsiString Password;
    bool Granted;
  } cases[] = {
      {"right password", "admin", AdminPassword, true},
      {"user name in other case", "ADMIN", AdminPassword, true},
      {"wrong password", "admin", ClerkPassword, false},
      {"empty password", "admin", "", false},
      {"unknown user", "nobody", AdminPassword, false},
      {"password of another user", "clerk", AdminPassword, false},
  };
  std::vector<AnsiString> sessionIDs;
  for (const Case& c : cases) {
    TComPtr<qrv::ICorvaneSession> session = NewCorvaneSession();
    TReply reply = Enter(session.Get(), c.User, c.Password);
    // Kept for the search below, since the sessions themselves are gone by then.
    sessionIDs.push_back(session->GetSessionID());
    EXPECT_EQ(c.Granted ? "Result" : "Error", reply.Root()) << c.Name;
    if (!c.Granted) {
      EXPECT_EQ(BadLoginText, reply.Content()) << c.Name;
      // A refused login must leave the session as it was, so a module call still gets the answer
      // for a session without login.
      EXPECT_EQ(NotLoggedInText, Call(session.Get(), "pmbooks", "Touch").Content()) << c.Name;
    }
  }
  // The file is read as raw bytes because RunLog returns only Sender and Text; a password in
  // another field would escape it.
  const std::string logBytes = [&] {
    std::ifstream file(Server.File("logs/" + plat::FormatDateTime("yyyymmdd", plat::Date()) + ".trs"),
                       std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
  }();
  // With an empty string every search below would find nothing and pass without proving anything.
  ASSERT_FALSE(logBytes.empty());
  EXPECT_EQ(std::string::npos, logBytes.find(AdminPassword));
  EXPECT_EQ(std::string::npos, logBytes.find(ClerkPassword));
  for (const AnsiString& id : sessionIDs) EXPECT_EQ(std::string::npos, logBytes.find(id)) << "a session key is a secret";
  // Four of the six cases are refused, and each must leave one record.
  EXPECT_EQ(4u, RunLogWith("Login refused").size());
  // The decoded texts are searched as well, in case a text is stored in a form that differs from
  // its plain bytes.
  for (const std::string& line : RunLog()) EXPECT_EQ(std::string::npos, line.find(AdminPassword)) << line;
}

// The run log holds request texts like the server log does, and is created
// as closed: its group may read it, nobody else, even when the process runs
// under a permissive umask.
TEST_F(AppServerTest, TheRunLogIsCreatedForItsUserAndGroupAlone) {
  // Under umask 022 a file created with 0666 ends up as 0644, readable by everyone. Only a log
  // created with 0640 or tighter passes, since 022 takes nothing away from 0640.
  const mode_t former = ::umask(022);
  TComPtr<qrv::ICorvaneSession> session = NewCorvaneSession();
  // The result is stored and asserted later: the umask belongs to the whole process, and a failing
  // ASSERT here would return before it is restored.
  const bool entered = Enter(session.Get(), "admin", AdminPassword).Root() == "Result";
  ::umask(former);
  ASSERT_TRUE(entered);
  ASSERT_FALSE(RunLog().empty());
  struct stat info{};
  ASSERT_EQ(0, ::stat(Server.File("logs/" + plat::FormatDateTime("yyyymmdd", plat::Date()) + ".trs").c_str(), &info));
  // The mask 0777 drops the file type bits that st_mode also carries.
  EXPECT_EQ(0640u, info.st_mode & 0777u);
}

// Someone reading the day file holds it for the read; a record written
// meanwhile waits for the reader instead of being dropped.
TEST_F(AppServerTest, ARecordWrittenWhileTheLogIsReadIsKept) {
  // No session is needed: SetUpTestSuite has loaded the library, which installed its run log as
  // the process's log writer, so this call lands in the day file of this test's folder.
  plat::WriteLogInfo("LogProbe", "before the read", 3, 0);
  const std::vector<std::string> first = RunLogWith("LogProbe");
  ASSERT_EQ(1u, first.size()) << "the day file exists";
  // Declared outside the block on purpose. The destructor of a future from std::async waits for
  // its task; inside the block it would run before the reader closes, while the task is waiting
  // for that same reader.
  std::future<void> writer;
  {
    plat::TFileStream reader(Server.File("logs/" + plat::FormatDateTime("yyyymmdd", plat::Date()) + ".trs"),
                             plat::fmOpenRead | plat::fmShareDenyWrite);
    writer = std::async(std::launch::async, [] { plat::WriteLogInfo("LogProbe", "during the read", 3, 0); });
    // A timeout is the wanted result: after 200 ms the record is still not written. EXPECT lets
    // the test go on to close the reader even when this fails.
    EXPECT_EQ(std::future_status::timeout, writer.wait_for(std::chrono::milliseconds(200)))
        << "the writer waits while the file is read";
  }
  // The reader is closed now, so the write can finish; get() waits for it and passes on any
  // exception before the log is read again.
  writer.get();
  const std::vector<std::string> records = RunLogWith("LogProbe");
  ASSERT_EQ(2u, records.size());
  EXPECT_EQ("LogProbe|during the read", records[1]);
}

TEST_F(AppServerTest, OneModuleInstanceServesEverySessionOfAConfiguration) {
  TComPtr<qrv::ICorvaneSession> first = NewCorvaneSession(), second = NewCorvaneSession();
  ASSERT_EQ("Result", Enter(first.Get(), "admin", AdminPassword).Root());
  ASSERT_EQ("Result", Enter(second.Get(), "clerk", ClerkPassword).Root());
  // Taken after both logins, so the modules that opening the configuration creates are already
  // counted and only the books module can add to it.
  const Integer modulesBefore = qrv::TProjectModule::LiveCount();
  for (qrv::ICorvaneSession* session : {first.Get(), second.Get()}) {
    // The first pass creates the module and the second must find it again, which the count after
    // the loop confirms.
    TReply reply = Call(session, pmtest::WebIdentPMBooks, "Touch");
    ASSERT_EQ("Result", reply.Root()) << reply.Content();
    EXPECT_EQ("touched", reply.Content());
  }
  EXPECT_EQ(modulesBefore + 1, qrv::TProjectModule::LiveCount()) << "made once for both sessions";

  TComPtr<qrv::IClientSession> one = TComPtr<plat::IInterface>(first.Get()).As<qrv::IClientSession>();
  TComPtr<qrv::IClientSession> two = TComPtr<plat::IInterface>(second.Get()).As<qrv::IClientSession>();
  ASSERT_TRUE(one && two);
  TComPtr<pmtest::IPMBooks> booksOne, booksTwo;
  ASSERT_TRUE(one->CheckInterface(pmtest::IPMBooks::IID, booksOne.PPV()));
  ASSERT_TRUE(two->CheckInterface(pmtest::IPMBooks::IID, booksTwo.PPV()));
  // Each session asked for the interface separately, so equal pointers mean that both reached the
  // same object.
  EXPECT_EQ(booksOne.Get(), booksTwo.Get());
  // The one person is the row that TServerFolder inserts into cfg.sqlite; connection 0 has no such
  // table.
  EXPECT_EQ(1, booksOne->PersonCount()) << "data opened through connection 1 of the description";
  EXPECT_EQ(2, booksOne->LiveContexts()) << "one context per session";

  EXPECT_EQ("Result", Call(first.Get(), "project", "leave").Root());
  // booksOne holds its own reference, so the module can still be asked after the first session has
  // left. Of the two contexts, the second session's remains.
  EXPECT_EQ(1, booksOne->LiveContexts()) << "leaving frees the session's contexts";
  EXPECT_EQ(NotLoggedInText, Call(first.Get(), pmtest::WebIdentPMBooks, "Touch").Content());
  EXPECT_EQ("touched", Call(second.Get(), pmtest::WebIdentPMBooks, "Touch").Content());
}

TEST_F(AppServerTest, ErrorsComeBackAsErrorTreesAndJSONErrorObjects) {
  TComPtr<qrv::ICorvaneSession> session = NewCorvaneSession();
  // Before login a known and an unknown module must get the same answer, so a caller cannot find
  // out which modules exist. Commands of "project" are open to it and get their own text.
  struct Case {
    const char* Name;
    AnsiString Module;
    AnsiString Token;
    const char* Message;
  } beforeLogin[] = {
      {"module before login", pmtest::WebIdentPMBooks, "Touch", NotLoggedInText},
      {"unknown module before login", "nomodule", "Any", NotLoggedInText},
      {"unknown session command", "project", "Nonsense", "Неизвестная команда"},
  };
  for (const Case& c : beforeLogin) {
    TReply raw = Call(session.Get(), c.Module, c.Token);
    EXPECT_EQ("Error", raw.Root()) << c.Name;
    EXPECT_EQ(c.Message, raw.Content()) << c.Name;
    EXPECT_EQ("EWorkFlowError", raw.Value("Exception")) << c.Name;

    // The same request goes out again as a browser's, so each error is seen in both reply forms.
    // The expected message is converted because JSON is UTF-8 while the texts are Windows-1251.
    TRequestSpec browser{c.Module, c.Token};
    browser.Smart = false;
    TReply json = Send(session.Get(), browser);
    EXPECT_EQ("text", json.ContentType);
    EXPECT_EQ("{\"error\":\"" + plat::AnsiToUtf8(c.Message) + "\",\"exception\":\"EWorkFlowError\"}", json.Body)
        << c.Name;
  }
  ASSERT_EQ("Result", Enter(session.Get(), "admin", AdminPassword).Root());
  // After login the real cause shows. Both cases send "Fail": the first never gets as far as a
  // module, and in the second the message comes from the module itself.
  struct LoggedIn {
    const char* Name;
    AnsiString Module;
    const char* Message;
  } afterLogin[] = {
      {"unknown module", "nomodule", "Модуль не найден"},
      {"module raises", "srvprobe", "Проба: отказ"},
  };
  for (const LoggedIn& c : afterLogin) {
    TReply reply = Call(session.Get(), c.Module, "Fail");
    EXPECT_EQ("Error", reply.Root()) << c.Name;
    EXPECT_EQ(c.Message, reply.Content()) << c.Name;
    EXPECT_EQ("EWorkFlowError", reply.Value("Exception")) << c.Name;
  }
}

TEST_F(AppServerTest, BrowsersPostJSONAndGetJSONUnlessTheyAskForXML) {
  TComPtr<qrv::ICorvaneSession> session = NewCorvaneSession();
  TRequestSpec enter{"project", "enter"};
  enter.Smart = false;
  // The charset part checks that a content type with parameters is still taken as JSON.
  enter.ContentType = "application/json; charset=utf-8";
  // The password has Cyrillic letters, so this login succeeds only if the server turns the UTF-8
  // body back into Windows-1251 before checking the hash.
  enter.Body = plat::AnsiToUtf8("{\"ConfigName\":\"main\",\"UserName\":\"admin\",\"Password\":\"" + AdminPassword + "\"}");
  TReply json = Send(session.Get(), enter);
  EXPECT_EQ("text", json.ContentType);
  EXPECT_NE(std::string::npos, json.Body.find("\"ConfigName\":\"main\"")) << json.Body;

  TRequestSpec touch{pmtest::WebIdentPMBooks, "Touch"};
  touch.Smart = false;
  EXPECT_EQ("{\"content\":\"touched\"}", Send(session.Get(), touch).Body);
  // Only the parameter differs from the request above, so the changed reply form is due to it
  // alone.
  touch.Params = {{"XML", "1"}};
  EXPECT_NE(std::string::npos, Send(session.Get(), touch).Body.find(">touched<"));
}

// A body is parsed only for a request the session may run: one nested past
// what the JSON reader takes shows whether it was.
TEST_F(AppServerTest, BodiesAreNotParsedForRequestsTheSessionMayNotRun) {
  // Builds 600 openings, the value 1 and 600 closings. The text is well formed, so only its depth
  // can make the reader refuse it.
  std::string deep;
  for (int i = 0; i < 600; ++i) deep += "{\"a\":";
  deep += "1" + std::string(600, '}');
  TComPtr<qrv::ICorvaneSession> session = NewCorvaneSession();
  TRequestSpec posted{pmtest::WebIdentPMBooks, "Touch"};
  posted.Smart = false;
  posted.ContentType = "application/json";
  posted.Body = deep;
  // Sends the identical request before and after login. The first answer names the missing login
  // and not a read error, which shows that the body was left alone.
  const auto error = [&] { return Send(session.Get(), posted).Body; };
  EXPECT_EQ("{\"error\":\"" + plat::AnsiToUtf8(NotLoggedInText) + "\",\"exception\":\"EWorkFlowError\"}", error());
  ASSERT_EQ("Result", Enter(session.Get(), "admin", AdminPassword).Root());
  EXPECT_NE(std::string::npos, error().find("EReadError")) << "once logged in it is read: " << error();
}

// A browser's parameters may be escaped UTF-8 or Windows-1251; the desktop
// client's are always Windows-1251.
TEST_F(AppServerTest, BrowserParametersAreTakenAsUTF8WhenTheyAreUTF8) {
  TComPtr<qrv::ICorvaneSession> session = NewCorvaneSession();
  ASSERT_EQ("Result", Enter(session.Get(), "admin", AdminPassword).Root());
  // Sent as Windows-1251 this word is not valid UTF-8: it starts with D2 E5, and D2 would need a
  // following byte from 80 to BF. That is how the two encodings can be told apart, while plain
  // ASCII is the same in both.
  const AnsiString word = "Тест «ё»";
  struct Case {
    const char* Name;
    AnsiString Sent;
    bool Smart;
    AnsiString Stored;
  } cases[] = {
      {"browser, UTF-8", plat::AnsiToUtf8(word), false, word},
      {"browser, Windows-1251", word, false, word},
      {"browser, plain ASCII", "Test", false, "Test"},
      {"desktop client, Windows-1251", word, true, word},
      {"desktop client, UTF-8 bytes stay bytes", plat::AnsiToUtf8(word), true, plat::AnsiToUtf8(word)},
  };
  for (const Case& c : cases) {
    TRequestSpec echo{"srvprobe", "Echo", {{"Text", c.Sent}}};
    echo.Smart = c.Smart;
    const TReply reply = Send(session.Get(), echo);
    // The desktop client's reply is compared as stored. A browser's reply is UTF-8 JSON whichever
    // encoding the parameter came in.
    if (c.Smart) EXPECT_EQ(c.Stored, reply.Content()) << c.Name;
    else EXPECT_EQ("{\"content\":\"" + plat::AnsiToUtf8(c.Stored) + "\"}", reply.Body) << c.Name;
  }
}

TEST_F(AppServerTest, PingCarriesAWaitingMessageOnce) {
  TComPtr<qrv::ICorvaneSession> session = NewCorvaneSession();
  EXPECT_EQ("Result", Call(session.Get(), "project", "ping").Root()) << "ping needs no login";
  ASSERT_EQ("Result", Enter(session.Get(), "admin", AdminPassword).Root());
  TComPtr<qrv::IClientSession> client = TComPtr<plat::IInterface>(session.Get()).As<qrv::IClientSession>();
  ASSERT_TRUE(client);
  TComPtr<qrv::IProjectManager> project = client->GetSessionProject();
  ASSERT_TRUE(project);
  // The message is left for this session's ID directly through the project manager. The first ping
  // takes it away, so the second finds an empty value.
  EXPECT_TRUE(project->SetPingMessage(session->GetSessionID(), "Сервер будет остановлен", 0, "test"));
  EXPECT_EQ("Сервер будет остановлен", Call(session.Get(), "project", "ping").Value("Message"));
  EXPECT_EQ("", Call(session.Get(), "project", "ping").Value("Message"));
}

TEST_F(AppServerTest, FinalizeProjectsFreesEverySessionAndModule) {
  const Integer modulesBefore = qrv::TProjectModule::LiveCount();
  // Declared outside the block so that it outlives the session and can show what became of the
  // module.
  TComPtr<pmtest::IPMBooks> books;
  {
    TComPtr<qrv::ICorvaneSession> session = NewCorvaneSession();
    ASSERT_EQ("Result", Enter(session.Get(), "admin", AdminPassword).Root());
    ASSERT_EQ("touched", Call(session.Get(), pmtest::WebIdentPMBooks, "Touch").Content());
    TComPtr<qrv::IClientSession> client = TComPtr<plat::IInterface>(session.Get()).As<qrv::IClientSession>();
    ASSERT_TRUE(client->CheckInterface(pmtest::IPMBooks::IID, books.PPV()));
    // The three are the database service, the configuration module and the books module.
    EXPECT_EQ(modulesBefore + 3, qrv::TProjectModule::LiveCount());
    // Called while the session and books still hold references, so contexts and data must be
    // closed by ending the module, not by its destruction. TearDown calls it once more, so a
    // repeated call must do no harm.
    Finalize();
    EXPECT_EQ(0, books->LiveContexts());
    EXPECT_EQ(-1, books->PersonCount()) << "the module was ended";
  }
  // The last reference has to go before the count, or the ended module would still be counted as
  // live.
  books.Reset();
  EXPECT_EQ(modulesBefore, qrv::TProjectModule::LiveCount());
}

}  // namespace
