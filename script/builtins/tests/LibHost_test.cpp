// The test host's session in memory: the SQLite database as connections 0
// and 1 through the real adapter library, the session's parameter tree,
// the client's script of replies, and the command line that asks for them.
#include "AblLibHost.h"

#include "AblJson.h"
#include "AblRun.h"
#include "BuiltinTestKit.h"
#include "BuiltinSpray.h"
#include "ABLErrors.h"
#include "DataSet.h"
#include "PrintAnsi.h"
#include "QueryMan.h"
#include "TempFolder.h"
#include "XMLTree.h"

#include <gtest/gtest.h>

#include <fstream>

namespace qrv::abl {
namespace {

// The row is written through connection 0 and read back through connection 1, which proves that
// both numbers lead to the same database file: with two separate databases the select would not
// find T.
TEST(LibHost, DatabaseFileIsConnectionsZeroAndOne) {
  qrvtest::TTempFolder folder;
  TLibOptions options;
  options.DbFile = folder.File("data.db");
  TAblLibHost host(options);
  TQueryManager* data = nullptr;
  TQueryManager* config = nullptr;
  ASSERT_TRUE(host.Context().CheckQueryManager(0, data));
  ASSERT_TRUE(host.Context().CheckQueryManager(1, config));
  EXPECT_TRUE(data->ExecQuery("create table T (ID integer, NAME varchar(20))"));
  EXPECT_TRUE(data->ExecQuery("insert into T values (1, 'один')"));
  const plat::TOwned<plat::TDataSet> rows(config->OpenQuery("select NAME from T"));
  ASSERT_NE(rows.get(), nullptr);
  EXPECT_ANSI_EQ(rows->FieldByName("NAME")->AsString(), "один");
  // Starts as a valid pointer on purpose: the null check after the refused number 2 then shows
  // that CheckQueryManager clears its output, not merely that nobody had set it.
  TQueryManager* none = data;
  EXPECT_FALSE(host.Context().CheckQueryManager(2, none));
  EXPECT_EQ(none, nullptr);
  EXPECT_FALSE(host.Context().CheckQueryManager(-1, none));

  // Without a database file even number 0 is refused, so callers must test the result before they
  // use the pointer.
  TAblLibHost withoutDatabase{TLibOptions()};
  EXPECT_FALSE(withoutDatabase.Context().CheckQueryManager(0, none));
}

TEST(LibHost, SessionParametersAndGlobalValues) {
  TAblLibHost host{TLibOptions()};
  TMemoryContext& context = host.Context();
  // The empty name is another spelling of "Default": both calls must return the same node,
  // compared by address, so values written under one name are seen under the other.
  TXMLNodes* defaults = context.GetParamNodes("");
  EXPECT_EQ(defaults, context.GetParamNodes("Default"));
  EXPECT_ANSI_EQ(defaults->GetValue("Path"), "Default");
  context.SetGlobalParam("Счетчик", 5);
  EXPECT_EQ(context.GetGlobalParam("Счетчик"), 5);
  // Setting 0 takes away the entry that 5 made, and a name without an entry reads as 0. A script
  // therefore cannot tell a value set to 0 from one never set.
  context.SetGlobalParam("Счетчик", 0);
  EXPECT_EQ(context.GetGlobalParam("Счетчик"), 0);
  EXPECT_EQ(context.SessionParams()->NodeByName("Global", false)->Count(), 0) << "0 is never stored";
  plat::TStream* shared = context.GetSharedStream();
  EXPECT_EQ(shared, context.SessionParams()->NodeByName("Shared", false)->Data());
}

TEST(LibHost, CommandLineAndClientScript) {
  // The words begin with the script's path; no program name comes before it. The refused rows give
  // --files, --client or --sealed without --lib, put --host-test beside --lib, or end in --db with
  // no value.
  struct Row {
    std::vector<std::string> Words;
    bool Parsed;
  } rows[] = {
      {{"p.abl", "--lib", "--files", "d", "--db", "x.db", "--client", "c.txt"}, true},
      {{"p.abl", "--files", "d"}, false},
      {{"p.abl", "--client", "c.txt"}, false},
      {{"p.abl", "--lib", "--host-test"}, false},
      {{"p.abl", "--lib", "--db"}, false},
      {{"p.abl", "--lib", "--sealed", "--files", "d", "--client", "c.txt"}, true},
      {{"p.abl", "--sealed"}, false},
  };
  // args and why are made anew for each row, so an option accepted in one row cannot help the next
  // one to parse.
  for (const Row& r : rows) {
    TRunArgs args;
    std::string why;
    EXPECT_EQ(ParseRunArgs(r.Words, args, &why), r.Parsed) << r.Words.size();
    // why stays empty for the refused rows too. A caller must go by the returned bool and treat
    // the text as an extra that may be missing.
    EXPECT_EQ(why, "");
  }
  // A database would let a sealed script attach any file of the machine.
  for (const auto& words : {std::vector<std::string>{"p.abl", "--lib", "--sealed", "--db", "x.db"},
                            std::vector<std::string>{"p.abl", "--db", "x.db", "--lib", "--sealed"}}) {
    // The same options come in both orders, because a check made while reading --db would miss a
    // --sealed that follows it.
    TRunArgs args;
    std::string why;
    EXPECT_FALSE(ParseRunArgs(words, args, &why));
    EXPECT_EQ(why, SealedWithDatabaseText);
  }
  qrvtest::TScriptedClient client;
  AnsiString error;
  // The accepted text has a # line, an empty line, CRLF line ends, a last line with no line end
  // and a quoted value with a comma inside, which must not split the value in two.
  EXPECT_TRUE(client.Load("# replies\r\n\r\nClient/MessageBox: Result=6\r\nInputText: Result=1, Text=\"a, b\"", error));
  // Only the colon after the request's name is missing here; the error text handed back is the
  // offending line itself.
  EXPECT_FALSE(client.Load("Client/MessageBox Result=6", error));
  EXPECT_ANSI_EQ(error, "Client/MessageBox Result=6");

  qrvtest::TTempFolder folder;
  std::ofstream(folder.File("p.abl"), std::ios::binary) << "Итог: целое; начало Итог := 1; конец";
  std::ofstream(folder.File("bad.txt"), std::ios::binary) << "no colon here";
  TRunArgs args;
  // A reply file that cannot be used does not stop the parse; it shows only when the run starts.
  // The program itself is sound, so the failure expected below comes from the reply file, and it
  // must arrive as an outcome with a code and a stage, not as an exception.
  ASSERT_TRUE(ParseRunArgs({folder.File("p.abl"), "--lib", "--client", folder.File("bad.txt")}, args));
  const TRunOutcome run = RunAbl(args);
  EXPECT_EQ(run.Code, rcRunError);
  EXPECT_NE(run.Json.find("\"stage\": \"internal\""), std::string::npos) << run.Json;
}

// The message as the run's JSON spells it.
std::string JsonMessage(const char* message) {
  // JsonText returns the text with its quotes. Cutting the first and last character leaves the
  // escaped inside, which can also be found in the middle of a longer message: a quoted text of 10
  // characters gives the 8 from index 1.
  const std::string quoted = JsonText(AnsiString(message));
  return quoted.substr(1, quoted.size() - 2);
}

// A sealed session reaches nothing past its folder and its client: a
// program of the machine, a file elsewhere, a web host, another module or
// a stored program end with a script error, where the open session starts
// the program or makes the request object (refused before any host name is
// looked up).
TEST(LibHost, ASealedSessionRefusesWhatWouldReachTheServer) {
  qrvtest::TTempFolder folder;
  // Sealed and open runs differ in one flag only and share the folder. The program comes from
  // text: p.abl is never written in this test, Source just gives the run a path.
  const auto run = [&](const char* text, bool sealed) {
    TRunArgs args;
    args.Source = folder.File("p.abl");
    args.Lib = true;
    args.Sealed = sealed;
    args.FilesDir = folder.Path();
    return RunAblBytes(args, text);
  };
  struct Row {
    const char* Name;
    const char* Text;
    const char* Refusal;
    const char* OpenValue;  // the open session's result; nil: refused there too
  } rows[] = {
      {"a program of the machine", "Итог: целое; начало Итог := Выполнить('/bin/true', '', 9); конец",
       "Запуск программ на сервере запрещён", "\"value\": 0"},
      {"a file outside the folder", "Итог: целое; начало Итог := ФайлСуществует('/etc/hostname'); конец",
       "Файл вне разрешённых сервером папок", nullptr},
      {"a file beside the folder", "Итог: целое; начало Итог := ФайлСуществует('../x'); конец",
       "Файл вне разрешённых сервером папок", nullptr},
      {"a web host",
       "Итог: целое; переменные з: ПараллельныйЗапрос; начало з := СоздатьПараллельныйЗапрос;"
       " если з <> нет тогда Итог := 7; конец",
       WebRequestsRefusedText, "\"value\": 7"},
  };
  // The sealed run must fail with the row's own message, since the code alone would also fit a
  // mistake in the script. The open run of the same text then shows that the seal, and nothing
  // else, stopped it.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Name);
    const TRunOutcome outcome = run(r.Text, true);
    EXPECT_EQ(outcome.Code, rcRunError);
    EXPECT_NE(outcome.Json.find(JsonMessage(r.Refusal)), std::string::npos) << outcome.Json;
    if (!r.OpenValue) continue;
    const TRunOutcome open = run(r.Text, false);
    EXPECT_EQ(open.Code, rcRan) << open.Json;
    EXPECT_NE(open.Json.find(r.OpenValue), std::string::npos) << open.Json;
  }
  // x.txt does not exist, and it need not: the test looks at the code alone, so the call only has
  // to answer instead of raising an error.
  const std::string own = "Итог: целое; начало Итог := ФайлСуществует('" + folder.File("x.txt") + "'); конец";
  EXPECT_EQ(run(own.c_str(), true).Code, rcRan) << "the session's own files stay reachable";

  TLibOptions options;
  options.FilesDir = folder.Path();
  options.Sealed = true;
  TAblLibHost host(options);
  // Program 5 is stored before the call, so the error from ExecCommonProgram cannot be blamed on a
  // missing program.
  host.Context().Programs[5] = "Итог: целое; начало Итог := 1; конец";
  TProcessor caller;
  host.Context().Bind(caller);
  EXPECT_THROW(host.Context().FindImplementator(&caller, 3), EABLError);
  EXPECT_THROW(host.Context().ExecCommonProgram(caller, 5, 0), EABLError);
  EXPECT_FALSE(host.Context().NativeRunOptions().Allowed);
}

// What a script reaches through the session's stored programs and other
// modules: the open session runs them, the sealed one refuses.
TEST(LibHost, StoredProgramsAndModulesRunOnlyInAnOpenSession) {
  // A script can name the stored program in two ways, as the constructor's argument or by a later
  // assignment. Both must meet the same refusal, so each is run in both kinds of session.
  const char* const loads[] = {"пр := СоздатьПроцессор(5);", "пр := СоздатьПроцессор; пр.Программа := 5;"};
  for (const bool sealed : {false, true}) {
    SCOPED_TRACE(sealed ? "sealed" : "open");
    TLibOptions options;
    options.Sealed = sealed;
    test::TLibSession session(options);
    TMemoryContext& context = session.Host.Context();
    context.Programs[5] = "Р: строка; начало Р := 'хранимая'; конец";
    for (const char* load : loads) {
      SCOPED_TRACE(load);
      const AnsiString text = AnsiString("Итог: строка; переменные пр: Процессор; начало ") + load +
                              " пр.ЗагрузитьКод; пр.ВыполнитьКод; Итог := пр.Результат.КакСтрока; конец";
      AnsiString result;
      // When the script fails, RunText throws before result is assigned. That is why the sealed
      // session is expected to leave an empty text.
      const AnsiString error = test::ErrorOf([&] { result = session.RunText(text, std::function<void(TProcessor&)>()); });
      EXPECT_ANSI_EQ(error, sealed ? "Программы сервера недоступны в изолированном сеансе" : "(no error)");
      EXPECT_ANSI_EQ(result, sealed ? "" : "хранимая");
    }
    // Another module's member, read as a compiled program reads it.
    test::TModulePtr module = test::NewModule(3);
    // Counts the calls that reach the module. With it the test can tell a refusal made before the
    // module was asked from an error raised afterwards, which the message alone would not show.
    Integer served = 0;
    module->OnGetResult = [&served](plat::TObject*, IProcessor* p, Integer, Word, Word) { p->SetIntResult(++served); };
    context.Modules[3] = TComPtr<IImplementator>(static_cast<IImplementator*>(module.get()));
    TProcessor caller;
    context.Bind(caller);
    // The module's number sits above the lower 16 bits of the member number: 3 << 16 | 1 is
    // 196609, with 3 in the upper half, the key used in Modules, and 1 in the lower.
    const AnsiString error = test::ErrorOf([&] { caller.GetResult(3 << 16 | 1, 3000, 0); });
    EXPECT_ANSI_EQ(error, sealed ? "Модули сервера недоступны в изолированном сеансе" : "(no error)");
    EXPECT_EQ(served, sealed ? 0 : 1);
    // module is declared after session and so is destroyed before it; clearing the map drops the
    // context's reference while the module still exists.
    context.Modules.clear();
  }
}

}  // namespace
}  // namespace qrv::abl
