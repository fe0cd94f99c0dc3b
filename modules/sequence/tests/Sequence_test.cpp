// The number generators loaded through Registry.inf and run over SQLite
// through the configuration query manager: first draws, the offset rule,
// the restart rules, give-back, the stored-procedure path, draws from many
// threads, the deny list by client version, the commands and script names.
#include "StoreFixture.h"

#include "CfgRegistry.h"
#include "DateTime.h"
#include "Library.h"
#include "ParamProcessor.h"
#include "RegistryX.h"
#include "RtlPackage.h"
#include "ScriptNames.h"
#include "SequenceX.h"
#include "SrvUtils.h"
#include "UText.h"

#include <algorithm>
#include <atomic>
#include <set>
#include <thread>

namespace {

using namespace storetest;

// Forms the upper half of the script indexes built below: 28 * 65536 + 10008 = 1845016, from which
// the module masks 10008 again.
constexpr Integer SequenceModuleID = 28;

// Draw dates are passed as whole day numbers, so the date value is cut to an integer.
Integer Day(plat::Word year, plat::Word month, plat::Word day) {
  return static_cast<Integer>(plat::EncodeDate(year, month, day));
}

// A session whose client version, ping message and audit entries a test
// sees.
class TVersionSession : public TSession {
 public:
  // Zero counts as an old client, so a deny list refusal ends up in PingMessage unless the test
  // sets a newer version.
  Integer ClientVersion = 0;
  AnsiString PingMessage;
  std::vector<AnsiString> Audit;  // "event|type|caption|text"
  Integer GetClientVersVal() override { return ClientVersion; }
  void SetPingMessage(const AnsiString& text) override { PingMessage = text; }
  // The third and fourth arguments are left out of the recorded text. A changed "Чеки" becomes
  // "7|2935|Чеки|Изменена последовательность номеров".
  void AuditEvent(Integer event, Integer objType, Integer, Integer, const char* sender, const char* text) override {
    Audit.push_back(std::to_string(event) + "|" + std::to_string(objType) + "|" + sender + "|" + text);
  }
};

// The SQLite query manager with stored procedures, which SQLite lacks: a
// procedure "SP_DGN_<ident>" exists for every identifier in Outputs and
// answers its value as element 1 of the array.
class TProcQueryManager : public dbgate::TCfgQueryManager {
 public:
  using TCfgQueryManager::TCfgQueryManager;
  // The key is the whole procedure name, such as "SP_DGN_ZAKAZY", and the value includes the
  // offset: 1010 means that 10 was the last number. A test may change it while the module is
  // running.
  std::map<AnsiString, Integer> Outputs;
  // Counts the existence questions about procedures, which lets a test prove that the module
  // remembers the answer.
  std::atomic<Integer> Lookups{0};
  WordBool ObjectExists(const AnsiString& name, Integer kind) override {
    // Kind 3 is the one this class answers from Outputs; tables and other objects are still looked
    // up in SQLite.
    if (kind != 3) return TCfgQueryManager::ObjectExists(name, kind);
    ++Lookups;
    return plat::ToWordBool(Outputs.count(name) > 0);
  }
  WordBool ExecStoredProc(const AnsiString& name, plat::TVariant& params) override {
    auto it = Outputs.find(name);
    if (it == Outputs.end()) return plat::WordFalse;
    // The second argument is the new upper bound, not a size: it makes index 1 exist for the put
    // that follows. The caller must pass in a variant that already holds an array.
    plat::VarArrayRedim(params, 1);
    plat::VarArrayPut(params, plat::TVariant(it->second), {1});
    return plat::WordTrue;
  }
};

class SequenceTest : public TStoreFixture {
 protected:
  void SetUp() override {
    TStoreFixture::SetUp();
    Start();
  }
  // Both references are dropped before the base fixture takes down what the module runs on.
  void TearDown() override {
    Sequencer.Reset();
    Module.Reset();
    TStoreFixture::TearDown();
  }
  // Binds the sequencer and asks the same object for its module interface, which Run needs to send
  // web commands. Used again after StopModules, it gives a test a module with empty name and
  // procedure lists over the same database.
  void Start() {
    Sequencer = Bind<qrv::ISequencer>();
    ASSERT_TRUE(Sequencer);
    ASSERT_TRUE(plat::SUCCEEDED(Sequencer->QueryInterface(qrv::IProjectModule::IID, Module.PPV())));
  }
  // The data database served by a query manager that has stored procedures;
  // the module is started again over it.
  TProcQueryManager* UseStoredProcs() {
    // Both pointers refer to the running module, so both are released before the modules are
    // stopped.
    Sequencer.Reset();
    Module.Reset();
    StopModules();
    plat::HMODULE lib = plat::LoadLibrary(qrv::AppPath() + "DBGate_SQLite");
    auto* manager = plat::Construct<TProcQueryManager>(lib);
    manager->SetDBParams("DataBase", Folder.File("system.sqlite"));
    manager->SetConnected(plat::WordTrue);
    Server->Servers[0] = manager;  // the old one goes after the server let it go
    System.reset(manager);
    Start();
    // System owns the manager; the pointer returned is for setting Outputs and reading Lookups,
    // and must not be deleted by the test.
    return manager;
  }
  std::vector<Integer> Draws(const AnsiString& name, std::initializer_list<Integer> dates) {
    std::vector<Integer> numbers;
    // The draws are made one after another in list order, which matters because the restart rules
    // compare each date with the one before it.
    for (Integer date : dates) numbers.push_back(Sequencer->GenerateNumber(name, date));
    return numbers;
  }
  // A user with the configuration right unless told otherwise.
  TComPtr<TVersionSession> VersionSession(Integer version, bool super = false, bool configRight = true) {
    TComPtr<TVersionSession> session(plat::Construct<TVersionSession>());
    session->UserName = "clerk";
    session->Super = super;
    session->ConfigRight = configRight;
    session->ClientVersion = version;
    session->Project = Project.Get();
    // The fixture's list takes a reference of its own, so the session lives on when the test's
    // local pointer goes out of scope.
    Sessions.push_back(TComPtr<TSession>(session.Get()));
    return session;
  }
  // Writes the very path and value that CheckSequenceAccess reads, one name per line.
  void DenySequences(const AnsiString& lines) {
    qrv::TRegistryHelper helper(Project.Get());
    ASSERT_TRUE(helper.OpenPath("Настройки\\Нумерация", qrv::ISystemRegistry::IID));
    helper.WriteString("Запрет", lines);
  }

  // Two interfaces of one module: Sequencer for direct calls, Module for web commands. A test that
  // restarts the module has to release both.
  TComPtr<qrv::ISequencer> Sequencer;
  TComPtr<qrv::IProjectModule> Module;
};

TEST_F(SequenceTest, NewSequenceStartsAtOneOrCarriesOnFromTheStoredNumber) {
  EXPECT_EQ(1, Sequencer->GenerateNumber("Счета", Day(2024, 3, 1)));
  EXPECT_EQ(2, Sequencer->GenerateNumber("счета", Day(2024, 3, 1))) << "names are not case-sensitive";
  // The two spellings share one row, whose name is stored in capitals.
  EXPECT_EQ("СЧЕТА", Scalar(System.get(), "select Name from Numerators"));

  // A row written before its generator existed (another database, an
  // older installation) is carried on.
  System->ExecQuickQuery(
      "insert into Numerators (ID, Name, CurrentNum, Period, LastDate, MaxNumber) values (900, 'АКТЫ', 41, 0, 0, 0)");
  // The row's 41 is carried into the missing generator as 1041; the draw moves it to 1042 and
  // hands out 42.
  EXPECT_EQ(42, Sequencer->GenerateNumber("Акты", Day(2024, 3, 1)));

  // A name without a letter or digit names no sequence.
  EXPECT_EQ(0, Sequencer->GenerateNumber("!!!", Day(2024, 3, 1)));
  EXPECT_EQ(0, Sequencer->GetCurrentNumber(""));
  // Just СЧЕТА and АКТЫ have rows: neither "!!!" nor the empty name left one behind.
  EXPECT_EQ("2", Scalar(System.get(), "select count(*) from Numerators"));
}

TEST_F(SequenceTest, CurrentNumberIsTheNextDrawAndCanBeSet) {
  // Date 0 will do here because a new sequence counts on without a date rule.
  for (Integer i = 1; i <= 7; ++i) ASSERT_EQ(i, Sequencer->GenerateNumber("Приказы", 0));
  // After seven draws the generator holds 1007, so the number reported is 1007 - 1000 + 1 = 8.
  EXPECT_EQ(8, Sequencer->GetCurrentNumber("Приказы"));
  EXPECT_EQ(8, Sequencer->GetCurrentNumber("Приказы")) << "reading does not draw";
  Sequencer->SetCurrentNumber("Приказы", 20);
  EXPECT_EQ(20, Sequencer->GetCurrentNumber("Приказы"));
  // Setting the current number to 20 means 20 is still to be drawn; the generator is put one below
  // it, at 1019.
  EXPECT_EQ(20, Sequencer->GenerateNumber("Приказы", 0));
  // The generator would have to hold 2147483647 - 1 + 1000, which is beyond Integer, so the call
  // must raise instead of wrapping to a negative value.
  EXPECT_THROW(Sequencer->SetCurrentNumber("Приказы", std::numeric_limits<Integer>::max()), plat::Exception);
}

// One sequence's life under one rule: the number expected at a position of Expected is the one
// drawn with the date at the same position of Dates.
struct TRuleCase {
  const char* Name;
  Integer Period;
  Integer MaxNumber;
  std::vector<Integer> Dates;
  std::vector<Integer> Expected;
};

TEST_F(SequenceTest, RestartRules) {
  // The quarter rule restarts on any change of quarter: May and June give 1 and 2, February then
  // restarts at 1 and March goes on with 2. The year rule restarts only forwards: June 2024 after
  // January 2025 continues with 2 but becomes the last date, so February 2025 restarts. With
  // maximum 5 the draw after 5 is 1; with maximum 0 each draw is already at the limit and gives 1.
  const TRuleCase cases[] = {
      {"plain counting over months", 0, 0,
       {Day(2024, 1, 5), Day(2024, 2, 5), Day(2025, 1, 5)}, {1, 2, 3}},
      {"month: a later month restarts", 1, 0,
       {Day(2024, 3, 15), Day(2024, 3, 20), Day(2024, 4, 2), Day(2024, 4, 3)}, {1, 2, 1, 2}},
      // An earlier month goes on counting but becomes the last date, so
      // March restarts after it.
      {"month: an earlier month goes on", 1, 0,
       {Day(2024, 3, 15), Day(2024, 2, 2), Day(2024, 2, 3), Day(2024, 3, 1)}, {1, 2, 3, 1}},
      {"month: a later year restarts", 1, 0, {Day(2024, 12, 31), Day(2025, 1, 1)}, {1, 1}},
      {"month: a negative period counts as its absolute value", -1, 0,
       {Day(2024, 3, 15), Day(2024, 3, 16), Day(2024, 4, 1)}, {1, 2, 1}},
      {"quarter: the same quarter goes on, an earlier one restarts", 2, 0,
       {Day(2024, 5, 10), Day(2024, 6, 10), Day(2024, 2, 10), Day(2024, 3, 10)}, {1, 2, 1, 2}},
      {"year: only a later year restarts", 3, 0,
       {Day(2024, 12, 1), Day(2024, 12, 2), Day(2025, 1, 5), Day(2024, 6, 1), Day(2025, 2, 1)}, {1, 2, 1, 2, 1}},
      {"max 5", 4, 5, {0, 0, 0, 0, 0, 0, 0}, {1, 2, 3, 4, 5, 1, 2}},
      {"max 0", 4, 0, {0, 0, 0}, {1, 1, 1}},
  };
  Integer n = 0;
  for (const TRuleCase& c : cases) {
    // Each case gets a name of its own, Rule1 to Rule9, so no number or date is carried over from
    // the case before.
    const AnsiString name = "Rule" + std::to_string(++n);
    Sequencer->GetCurrentNumber(name);  // makes the row
    // The period can be set just because the row exists by now; on a name without a row the call
    // would write nothing and the case would run as plain counting.
    Sequencer->SetFrequency(name, c.Period);
    Sequencer->SetMaxNumber(name, c.MaxNumber);
    std::vector<Integer> numbers;
    for (Integer date : c.Dates) numbers.push_back(Sequencer->GenerateNumber(name, date));
    EXPECT_EQ(c.Expected, numbers) << c.Name;
  }
}

TEST_F(SequenceTest, FrequencyAndMaximumOfRows) {
  Sequencer->GetCurrentNumber("Накладные");
  Sequencer->SetFrequency("Накладные", -1);
  Sequencer->SetMaxNumber("Накладные", 77);
  // The sign is kept in the row and dropped by the plain form, so one stored -1 reads as 1 here
  // and as -1 in the extended form.
  EXPECT_EQ(1, Sequencer->GetFrequency("Накладные", plat::WordFalse));
  EXPECT_EQ(-1, Sequencer->GetFrequency("Накладные", plat::WordTrue));
  EXPECT_EQ(77, Sequencer->GetMaxNumber("НАКЛАДНЫЕ"));
  // Without a row nothing is written and nothing is made.
  Sequencer->SetFrequency("Нет такой", 3);
  EXPECT_EQ(0, Sequencer->GetFrequency("Нет такой", plat::WordTrue));
  // The single row is that of "Накладные". Unlike GetCurrentNumber, neither setting nor reading a
  // period creates a sequence.
  EXPECT_EQ("1", Scalar(System.get(), "select count(*) from Numerators"));
}

TEST_F(SequenceTest, OnlyTheLastNumberIsGivenBack) {
  EXPECT_EQ((std::vector<Integer>{1, 2, 3}), Draws("Чеки", {0, 0, 0}));
  // The last number is 3, and taking back 2 would make the sequence hand out 3 a second time.
  EXPECT_FALSE(Sequencer->ReleaseNumber("Чеки", 2));
  EXPECT_EQ(4, Sequencer->GetCurrentNumber("Чеки")) << "a refused give-back changes nothing";
  EXPECT_TRUE(Sequencer->ReleaseNumber("Чеки", 3));
  // Giving back 3 sets the last number to 2, so the next draw is 3 again.
  EXPECT_EQ(3, Sequencer->GenerateNumber("Чеки", 0));
  // This number plus the offset does not fit an Integer; the call must answer false and not match
  // by wrapping round.
  EXPECT_FALSE(Sequencer->ReleaseNumber("Чеки", std::numeric_limits<Integer>::max()));
}

TEST_F(SequenceTest, NumbersAreWrittenBackAndSurviveALostGenerator) {
  // Seven draws bring the generator to 1007. The row is written back by the script call below.
  Draws("Ведомости", {0, 0, 0, 0, 0, 0, 0});
  TComPtr<qrv::IImplementator> names;
  ASSERT_TRUE(plat::SUCCEEDED(Sequencer->QueryInterface(qrv::IImplementator::IID, names.PPV())));
  TComPtr<qrv::IProcessor> frame(plat::Construct<qrv::TParamProcessor>(nullptr));
  // Member 10008 is snSynchronize, called on object type 0 with no parameters, the way a script
  // reaches it.
  names->GetResult(frame.Get(), SequenceModuleID * 65536 + 10008, 0, 0);
  // The row keeps the plain number: 1007 less the offset.
  EXPECT_EQ("7", Scalar(System.get(), "select CurrentNum from Numerators where Name = 'ВЕДОМОСТИ'"));

  // The generator reset below the offset (a restored database): a module
  // started anew carries on from the row.
  Sequencer.Reset();
  Module.Reset();
  // A running module has the name listed as prepared and would not consult the row again; a new
  // one starts with an empty list and prepares it from the row.
  StopModules();
  // The generator is addressed by the identifier, the name in Latin capitals. The value 3 lies
  // below the offset of 1000, which marks it as never carried on from the table.
  System->ResetSequence("VEDOMOSTI", 3);
  Start();
  // The row's 7 restores 1007, so the draw gives 8; going on from the bare 3 would have given a
  // number below zero.
  EXPECT_EQ(8, Sequencer->GenerateNumber("Ведомости", 0));
}

TEST_F(SequenceTest, DeletedSequenceStartsAgain) {
  Draws("Доверенности", {0, 0, 0});
  Sequencer->DeleteSequence("Доверенности");
  EXPECT_EQ("0", Scalar(System.get(), "select count(*) from Numerators"));
  // Removing the row alone would not be enough: a generator left at 1003 would go on with 4.
  EXPECT_EQ(1, Sequencer->GenerateNumber("Доверенности", 0));

  // Also when the name was not used since the module was started.
  Draws("Доверенности", {0, 0});
  Sequencer.Reset();
  Module.Reset();
  StopModules();
  Start();
  // The new module has not listed this name yet, so the deletion has to work out the identifier
  // from the name itself and still reset the generator.
  Sequencer->DeleteSequence("Доверенности");
  EXPECT_EQ(1, Sequencer->GenerateNumber("Доверенности", 0));
}

TEST_F(SequenceTest, StoredProcedureGivesTheCurrentValue) {
  // This comes first because it stops the module and replaces the query manager; anything bound
  // earlier would be gone.
  TProcQueryManager* manager = UseStoredProcs();
  Draws("Заказы", {0, 0});  // the generator holds 1002
  // Set after the first draws, when the module has already noted that the identifier has no
  // procedure. Hence the restart below before the value can take effect.
  manager->Outputs["SP_DGN_ZAKAZY"] = 1010;
  // A new module looks the procedure up afresh.
  Sequencer.Reset();
  Module.Reset();
  StopModules();
  Start();
  // The procedure's 1010 outranks the generator's 1002: 1010 - 1000 + 1 = 11.
  EXPECT_EQ(11, Sequencer->GetCurrentNumber("Заказы"));
  EXPECT_FALSE(Sequencer->ReleaseNumber("Заказы", 2)) << "the procedure's value is the current one";
  EXPECT_TRUE(Sequencer->ReleaseNumber("Заказы", 10));
  // Giving back 10 put the generator at 1009. The draw itself comes from the generator and not
  // from the procedure, which still answers 1010, and so yields 10.
  EXPECT_EQ(10, Sequencer->GenerateNumber("Заказы", 0)) << "the give-back set the generator itself";
  const Integer lookups = manager->Lookups.load();
  Sequencer->GetCurrentNumber("Заказы");
  EXPECT_EQ(lookups, manager->Lookups.load()) << "a procedure is looked for once per identifier";

  // A procedure that answers 0 leaves the generator's own value.
  manager->Outputs["SP_DGN_ZAKAZY"] = 0;
  // With 0 from the procedure the generator's 1010, left by the last draw, counts again and also
  // gives 11.
  EXPECT_EQ(11, Sequencer->GetCurrentNumber("Заказы"));
}

// Draws, reads of the current number and give-backs of one sequence from
// several threads: every number held at the end was handed out once.
TEST_F(SequenceTest, ConcurrentDrawsNeverRepeatANumber) {
  constexpr Integer Threads = 6;
  constexpr Integer Rounds = 40;
  // Prepares the sequence before the threads start, so that they compete over draws and not over
  // making the row.
  Sequencer->GetCurrentNumber("Общая");
  // One list per thread, sized beforehand: each worker writes to its own list, so no lock is
  // needed here.
  std::vector<std::vector<Integer>> held(Threads);
  std::vector<std::thread> workers;
  std::atomic<Integer> failures{0};
  for (Integer t = 0; t < Threads; ++t) {
    workers.emplace_back([&, t] {
      // An exception leaving a thread function ends the whole program, so it is counted and
      // reported after the join.
      try {
        for (Integer i = 0; i < Rounds; ++i) {
          const Integer number = Sequencer->GenerateNumber("Общая", 0);
          Sequencer->GetCurrentNumber("Общая");
          // Every third number is offered back; it stays held when another
          // draw came first.
          if (i % 3 == 2 && Sequencer->ReleaseNumber("Общая", number)) continue;
          held[t].push_back(number);
        }
      } catch (...) {
        ++failures;
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  ASSERT_EQ(0, failures.load());
  std::vector<Integer> all;
  for (const auto& numbers : held) all.insert(all.end(), numbers.begin(), numbers.end());
  std::sort(all.begin(), all.end());
  // After sorting, a number handed out twice stands next to its twin.
  EXPECT_EQ(all.end(), std::adjacent_find(all.begin(), all.end())) << "a number was handed out twice";
  // A number can be given back only while it is the last, so no hole can form: N held numbers must
  // be exactly 1 to N, with N + 1 next.
  EXPECT_EQ(static_cast<Integer>(all.size()) + 1, Sequencer->GetCurrentNumber("Общая"))
      << "the numbers held run without gaps";
}

// What a deletion by one kind of client should lead to. Deleted also decides the audit check: one
// entry when the row is gone, none when it was refused.
struct TAccessCase {
  const char* Name;
  bool Super;
  Integer ClientVersion;
  bool Raises;
  const char* Ping;
  bool Deleted;
};

TEST_F(SequenceTest, DenyListByClientVersion) {
  const TAccessCase cases[] = {
      {"new client gets the error", false, 70910801, true, "", false},
      {"old client gets the ping message", false, 70910800, false,
       "Доступ к последовательности \"Счета\" запрещен.", false},
      {"super user passes", true, 70910801, false, "", true},
  };
  // Blanks around the entry and its odd capitals check that lines are trimmed and compared without
  // regard to case.
  DenySequences("Акты\r\n  сЧЕТА  \r\n");
  for (const TAccessCase& c : cases) {
    // Makes sure there is a row to delete; for a sequence left over from a refused case it is just
    // one more draw.
    Sequencer->GenerateNumber("Счета", 0);
    TComPtr<TVersionSession> session = VersionSession(c.ClientVersion, c.Super);
    try {
      Run(Module.Get(), session.Get(), "DeleteSequence", "Name=Счета");
      // Reached when Run did not raise, so a case that expects the error fails here.
      EXPECT_FALSE(c.Raises) << c.Name;
    } catch (const qrv::EWorkFlowError& e) {
      EXPECT_TRUE(c.Raises) << c.Name;
      EXPECT_EQ("Доступ к последовательности \"Счета\" запрещен", AnsiString(e.Message())) << c.Name;
    }
    EXPECT_EQ(c.Ping, session->PingMessage) << c.Name;
    EXPECT_EQ(c.Deleted ? "0" : "1", Scalar(System.get(), "select count(*) from Numerators")) << c.Name;
    EXPECT_EQ(c.Deleted ? 1u : 0u, session->Audit.size()) << c.Name;
  }

  // Reading is not refused; a name not listed may be changed.
  Sequencer->GenerateNumber("Счета", 0);
  TComPtr<TVersionSession> clerk = VersionSession(70910801);
  TRequestPtr read = Run(Module.Get(), clerk.Get(), "SequenceGetParams", "Name=Счета");
  ASSERT_NE(nullptr, read->NodeByName("Result", false));
  EXPECT_EQ("2", read->NodeByName("Result", false)->GetValue("Current"));
  // "Чеки" has no row yet. The command sets the current number first, which makes the row, and so
  // the period and maximum find one to be written to.
  Run(Module.Get(), clerk.Get(), "SequenceSetParams", "Name=Чеки,Current=5,Range=-2,MaxNumber=9");
  TRequestPtr changed = Run(Module.Get(), clerk.Get(), "SequenceGetParams", "Name=Чеки");
  qrv::TXMLNodes* result = changed->NodeByName("Result", false);
  ASSERT_NE(nullptr, result);
  EXPECT_EQ("5", result->GetValue("Current"));
  EXPECT_EQ("-2", result->GetValue("Range"));
  EXPECT_EQ("9", result->GetValue("MaxNumber"));
  // A single entry: the change is audited, the two reads are not.
  EXPECT_EQ((std::vector<AnsiString>{"7|2935|Чеки|Изменена последовательность номеров"}), clerk->Audit);
}

// Changing or deleting a sequence from the web client needs the
// administrator's or the configuration right; reading does not.
TEST_F(SequenceTest, APlainUserChangesNoSequence) {
  Sequencer->GenerateNumber("Счета", 0);
  // Super user but without the configuration right: being exempt from the deny list does not
  // replace the right to change numbering.
  TComPtr<TVersionSession> plain = VersionSession(70910801, true, false);
  for (const char* command : {"DeleteSequence", "SequenceSetParams"}) {
    try {
      Run(Module.Get(), plain.Get(), command, "Name=Счета,Current=50,Range=3,MaxNumber=9");
      // Run must raise, so getting past it is the failure.
      ADD_FAILURE() << command << " passed";
    } catch (const qrv::EWorkFlowError& e) {
      EXPECT_EQ("Недостаточно прав для изменения последовательностей номеров", AnsiString(e.Message())) << command;
    }
  }
  EXPECT_TRUE(plain->Audit.empty());
  EXPECT_EQ("1", Scalar(System.get(), "select count(*) from Numerators"));
  TRequestPtr read = Run(Module.Get(), plain.Get(), "SequenceGetParams", "Name=Счета");
  ASSERT_NE(nullptr, read->NodeByName("Result", false));
  // Still the 2 that follows the one draw; with any part of the refused command carried out it
  // would be 50.
  EXPECT_EQ("2", read->NodeByName("Result", false)->GetValue("Current"));

  // Neither super user nor configuration right, so the administrator flag set next is the one
  // thing that lets both commands through.
  TComPtr<TVersionSession> admin = VersionSession(70910801, false, false);
  admin->Admin = true;
  Run(Module.Get(), admin.Get(), "SequenceSetParams", "Name=Счета,Current=50,Range=3,MaxNumber=9");
  EXPECT_EQ(50, Sequencer->GetCurrentNumber("Счета"));
  Run(Module.Get(), admin.Get(), "DeleteSequence", "Name=Счета");
  EXPECT_EQ("0", Scalar(System.get(), "select count(*) from Numerators"));
}

// Draws racing deletions of their sequence: a draw that comes after a
// deletion starts the sequence again, never below 1.
TEST_F(SequenceTest, DrawsRacingADeletionStayPositive) {
  constexpr Integer Drawers = 4;
  // Inside this test the constant hides the fixture's Draws helper, which is why the workers call
  // GenerateNumber directly.
  constexpr Integer Draws = 100;
  Sequencer->GenerateNumber("Акты", 0);
  std::atomic<bool> drawing{true};
  std::atomic<Integer> failures{0};
  std::vector<std::vector<Integer>> drawn(Drawers);
  std::vector<std::thread> workers;
  for (Integer t = 0; t < Drawers; ++t)
    workers.emplace_back([&, t] {
      try {
        for (Integer i = 0; i < Draws; ++i) drawn[t].push_back(Sequencer->GenerateNumber("Акты", 0));
      } catch (...) {
        ++failures;
      }
    });
  // The deletions use another spelling of the name. They meet the draws on the same generator, and
  // so on the same lock, because both spellings lead to one identifier.
  std::thread deleter([&] {
    try {
      while (drawing.load()) Sequencer->DeleteSequence("акты");
    } catch (...) {
      ++failures;
    }
  });
  // The drawers are waited for first, so deletions go on for as long as there are draws. Just then
  // is the flag cleared, without which the deleter would never end.
  for (std::thread& worker : workers) worker.join();
  drawing = false;
  deleter.join();
  ASSERT_EQ(0, failures.load());
  // Repeated numbers are expected here, since each deletion restarts the count; what must not
  // appear is a number below 1. A draw on a generator reset to 0 would give 1 - 1000 = -999.
  Integer low = 0;
  for (const auto& numbers : drawn)
    low += static_cast<Integer>(std::count_if(numbers.begin(), numbers.end(), [](Integer n) { return n < 1; }));
  EXPECT_EQ(0, low) << "draws below 1 of " << Drawers * Draws;
  EXPECT_GE(Sequencer->GenerateNumber("Акты", 0), 1);
}

// Identifiers of the full 24 characters that differ only in their last
// three keep a date each: a monthly restart of one is no reason to skip the
// other's.
TEST_F(SequenceTest, LongIdentifiersKeepTheirOwnDates) {
  // Both names are exactly 24 characters long, so the identifiers are not cut and differ in their
  // last character. With "CD_" in front the date generators have 27 characters; cut to 24 they
  // would lose the ending and become one.
  const AnsiString first = "Payment_orders_branch_01";
  const AnsiString second = "Payment_orders_branch_02";
  for (const AnsiString& name : {first, second}) {
    Sequencer->GetCurrentNumber(name);
    Sequencer->SetFrequency(name, 1);
  }
  EXPECT_EQ((std::vector<Integer>{1, 2}), Draws(first, {Day(2024, 3, 5), Day(2024, 3, 6)}));
  EXPECT_EQ((std::vector<Integer>{1, 2, 3}), Draws(second, {Day(2024, 3, 5), Day(2024, 3, 6), Day(2024, 3, 7)}));
  EXPECT_EQ(1, Sequencer->GenerateNumber(first, Day(2024, 4, 1)));
  // With a shared date the April draw of the first sequence would already have stored April, and
  // this one would go on with 4 instead of restarting.
  EXPECT_EQ(1, Sequencer->GenerateNumber(second, Day(2024, 4, 2))) << "April restarts this one as well";
  EXPECT_EQ(2, Sequencer->GenerateNumber(first, Day(2024, 4, 3)));
}

TEST_F(SequenceTest, ScriptNamesDrawAssignAndShowTheDialog) {
  TComPtr<qrv::IImplementator> names;
  ASSERT_TRUE(plat::SUCCEEDED(Sequencer->QueryInterface(qrv::IImplementator::IID, names.PPV())));
  TComPtr<TVersionSession> session = VersionSession(0);
  AnsiString items;
  // Stands in for the client: it keeps the names the dialog was asked to show and reports the
  // request as answered.
  session->OnClientRequest = [&](qrv::IXMLRequest* request) {
    items = request->Get_Param("Items");
    return true;
  };
  auto frame = [&](std::initializer_list<const char*> texts, std::initializer_list<Integer> ints = {}) {
    TComPtr<qrv::IProcessor> made(plat::Construct<qrv::TParamProcessor>(session.Get()));
    // The parameter slots are made before they are filled, texts first and integers after them, in
    // the order of the mapped names such as name and date.
    made->CheckParamCount(static_cast<Integer>(texts.size() + ints.size()));
    Integer i = 0;
    for (const char* text : texts) made->GetStrParam(i++)->Assign(text);
    for (Integer value : ints) made->SetIntParam(i++, value);
    return made;
  };
  auto call = [&](qrv::IProcessor* p, Integer index, Integer count) {
    // Object type 0 marks a call without an object, the one kind this module's handlers accept.
    names->GetResult(p, SequenceModuleID * 65536 + index, 0, static_cast<plat::Word>(count));
  };

  TComPtr<qrv::IProcessor> next = frame({"Табели"}, {Day(2024, 1, 10)});
  call(next.Get(), 10002, 2);
  EXPECT_EQ(1, next->GetIntResult());
  TComPtr<qrv::IProcessor> current = frame({"Табели"});
  // For an assignment the value travels in the integer result, where ScriptAssignment picks it up.
  current->SetIntResult(30);
  names->SetResult(current.Get(), SequenceModuleID * 65536 + 10001, 0, 1);
  call(current.Get(), 10001, 1);
  EXPECT_EQ(30, current->GetIntResult());
  TComPtr<qrv::IProcessor> period = frame({"Табели"});
  period->SetIntResult(-3);
  names->SetResult(period.Get(), SequenceModuleID * 65536 + 10003, 0, 1);
  call(period.Get(), 10003, 1);
  // The assigned -3 is stored with its sign, but the script name reads the plain form.
  EXPECT_EQ(3, period->GetIntResult());
  TComPtr<qrv::IProcessor> release = frame({"Табели"}, {29});
  // The current number was set to 30, which makes 29 the last one and so the one number that can
  // be given back.
  call(release.Get(), 10005, 2);
  EXPECT_EQ(29, Sequencer->GetCurrentNumber("Табели"));

  Sequencer->GetCurrentNumber("Акты");
  TComPtr<qrv::IProcessor> dialog = frame({});
  call(dialog.Get(), 10006, 0);
  EXPECT_EQ("Акты,Табели", items) << "with no names every stored one";
  TComPtr<qrv::IProcessor> some = frame({"Первая", "Вторая"});
  call(some.Get(), 10006, 2);
  // Names that are given are passed on as they are and need no row; the item list below shows that
  // none was made for them.
  EXPECT_EQ("Первая,Вторая", items);
  EXPECT_EQ((std::vector<AnsiString>{"SelectSequence", "SelectSequence"}), session->ClientTokens);

  TComPtr<qrv::IProcessor> drop = frame({"Табели"});
  call(drop.Get(), 10004, 1);
  TComPtr<qrv::IAnsiStrings> list;
  EXPECT_TRUE(Sequencer->GetItemList(list));
  EXPECT_EQ("Акты", list->Get_CommaText());
  // Calls on other object types are not this module's.
  TComPtr<qrv::IProcessor> other = frame({"Акты"}, {0});
  // The type is 2935 instead of 0, so the handler returns before drawing; a draw would have moved
  // the current number to 2.
  names->GetResult(other.Get(), SequenceModuleID * 65536 + 10002, 2935, 2);
  EXPECT_EQ(1, Sequencer->GetCurrentNumber("Акты"));
}

}  // namespace
