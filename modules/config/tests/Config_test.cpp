// The configuration module as a configuration opens and uses it: the Config
// library loaded through Registry.inf, its tables on SQLite through the
// configuration query manager (connection 0 the data database, 1 the
// configuration's).
#include "ConfigX.h"
#include "StoreFixture.h"

#include "ComStream.h"
#include "DateTime.h"
#include "Library.h"
#include "Streams.h"

namespace {

using namespace storetest;
using qrv::IConfigurator;
using qrv::ICorvaneSetup;
using plat::TGUID;
using plat::operator""_guid;

// Gets an Interfaces row named Книги in the tests that need a named module; elsewhere it is just
// an identifier.
const TGUID GuidBooks = "{11111111-2222-3333-4444-555555555555}"_guid;
// No test gives this class an Interfaces row, so it serves as an identifier without a module name.
const TGUID GuidOther = "{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}"_guid;

// The script processor: answers each program from a table and counts runs;
// a program listed in Failures raises its text, as one that does not
// compile does.
class TMachine : public plat::TInterfaced<plat::TInterfacedObject, qrv::IABLMachine> {
 public:
  // A program missing from this table answers an empty value, which the update tests treat
  // differently from an answer of 0.
  std::map<Integer, plat::TVariant> Answers;
  std::map<Integer, AnsiString> Failures;
  std::vector<Integer> Runs;
  void ExecProgram(plat::TVariant& result, qrv::IClientSession*, Integer progID, plat::TVariant&) override {
    // The run is noted before a failure is raised, so Runs also shows the programs that were
    // started and failed.
    Runs.push_back(progID);
    if (auto failure = Failures.find(progID); failure != Failures.end()) throw plat::Exception(failure->second);
    auto it = Answers.find(progID);
    result = it == Answers.end() ? plat::TVariant() : it->second;
  }
};

// Start opens the configuration on the fixture's databases, and Restart closes and reopens it on
// the same ones. Whatever a test still finds after Restart was therefore stored and not merely
// remembered.
class ConfigTest : public TStoreFixture {
 protected:
  void SetUp() override {
    TStoreFixture::SetUp();
    // Leaves the script processor unbound, so that a test decides when one appears by putting
    // TMachine into Project->Interfaces.
    LeaveOutScriptMachine();
    Start();
  }
  // The three references to the module are dropped before the base fixture clears up beneath them.
  void TearDown() override {
    Config_.Reset();
    Setup.Reset();
    Module.Reset();
    TStoreFixture::TearDown();
  }
  // Opens the configuration as the project manager does.
  void Start(const AnsiString& disableUpdates = "") {
    Config_ = Bind<IConfigurator>();
    ASSERT_TRUE(Config_);
    // Setup and Module are further interfaces of the object behind Config_, so the calls made
    // through any of the three work on the same open configuration.
    ASSERT_TRUE(plat::SUCCEEDED(Config_->QueryInterface(ICorvaneSetup::IID, Setup.PPV())));
    ASSERT_TRUE(plat::SUCCEEDED(Config_->QueryInterface(qrv::IProjectModule::IID, Module.PPV())));
    TRequestPtr login(qrv::TXMLRequest::CreateWithParams("project", "enter", ""));
    qrv::TXMLNodes* sys = login->NodeByName("Config\\SysParams", true);
    // GetParamValue later reads these values when asked for connection -1.
    sys->SetValue("Version", "demo");
    sys->SetValue("DriverName", "SQLite");
    // The switch is left out altogether unless a test passes a value, so an ordinary start runs
    // with updates allowed.
    if (!disableUpdates.empty()) sys->SetValue("DisableUpdates", disableUpdates);
    qrv::TXMLNodes* users = login->NodeByName("Config\\Users", true);
    users->NodeByName("User1", true)->SetValue("Name", "admin");
    users->NodeByName("User2", true)->SetValue("Name", "Бухгалтеры");
    // Asking for User2 again returns the node made by the line before, so the name and the options
    // end up on one user.
    users->NodeByName("User2", true)->SetValue("Options", "4");
    ASSERT_TRUE(Config_->StartConfig(login.get(), nullptr));
  }
  void Restart(const AnsiString& disableUpdates = "") {
    // The references must go before the modules are stopped, since Start binds the module anew and
    // it has to read its tables from the beginning.
    Config_.Reset();
    Setup.Reset();
    Module.Reset();
    StopModules();
    Start(disableUpdates);
  }
  TGUID GuidOf(Integer ref) {
    // Starts as the null GUID, which is then what a test sees for a reference that is unknown or
    // has been deleted.
    TGUID clsid{};
    Config_->GetCLSIDOfRef(clsid, ref);
    return clsid;
  }
  // CLSIDRes, MinWage, Interfaces and ConfigUpdates are looked up in this database; the settings
  // in IntParams and the finished updates in SystemUpdates are in the data database, reached
  // through DataScalar.
  AnsiString ConfScalar(const AnsiString& sql) { return Scalar(Config.get(), sql); }
  AnsiString DataScalar(const AnsiString& sql) { return Scalar(System.get(), sql); }

  // The trailing underscore keeps this interface apart from the fixture's Config, which is the
  // database connection.
  TComPtr<IConfigurator> Config_;
  TComPtr<ICorvaneSetup> Setup;
  TComPtr<qrv::IProjectModule> Module;
};

TEST_F(ConfigTest, ClassIdentifiersGetOneReferenceEach) {
  const Integer ref = Config_->GetRefOfCLSID(GuidBooks);
  EXPECT_GT(ref, 0);
  // Asking twice gives the same number and leaves one row, so a caller may ask for a reference
  // without checking whether one exists.
  EXPECT_EQ(ref, Config_->GetRefOfCLSID(GuidBooks));
  EXPECT_EQ("1", ConfScalar("select count(*) from CLSIDRes"));
  EXPECT_EQ(GuidBooks, GuidOf(ref));
  EXPECT_EQ(TGUID{}, GuidOf(0));
  // A reference never handed out gives the null GUID, as 0 does, and the null GUID in turn gets
  // the reference 0.
  EXPECT_EQ(TGUID{}, GuidOf(ref + 100));
  EXPECT_EQ(0, Config_->GetRefOfCLSID(TGUID{}));
  Restart();
  EXPECT_EQ(ref, Config_->GetRefOfCLSID(GuidBooks)) << "kept in the configuration database";
  EXPECT_EQ(GuidBooks, GuidOf(ref));
}

TEST_F(ConfigTest, ModulesAndSectionsAreNamedByTheirInterfacesRow) {
  const Integer ref = Config_->GetRefOfCLSID(GuidBooks);
  Config->ExecQuickQuery("insert into Interfaces (ID, Description, CLSIDRef, Kind) values (1, 'Книги', " +
                         std::to_string(ref) + ", 1)");
  // The row was written by SQL, so the module does not know the name until its tables are read
  // again.
  Module->ReopenData();
  EXPECT_EQ("Книги", Config_->GetModuleNameOfCLSID(GuidBooks));
  // Without an Interfaces row the GUID's own text is the name. The lookup still stores a reference
  // for the identifier, which makes two rows in CLSIDRes.
  EXPECT_EQ(plat::GUIDToString(GuidOther), Config_->GetModuleNameOfCLSID(GuidOther));
  EXPECT_EQ("2", ConfScalar("select count(*) from CLSIDRes")) << "an unknown identifier gets its row";
  // This class has a name although the test gives it no Interfaces row.
  EXPECT_EQ("Аудит", Config_->GetModuleNameOfCLSID("{65B86C15-C101-40CB-870F-0094F4835305}"_guid));
  EXPECT_EQ("", Config_->GetModuleNameOfCLSID(TGUID{}));
  struct Case {
    const char* Ident;
    Integer Kind;
    TGUID Expected;
  };
  // A name is matched without regard to case but only within the kind asked for, so Книги of kind
  // 0 finds nothing. The text of a GUID stands for itself even when no module has it, and an
  // unknown name leaves the null GUID.
  const Case cases[] = {{"Книги", 1, GuidBooks},
                        {"книги", 1, GuidBooks},
                        {"Книги", 0, TGUID{}},
                        {"{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}", 1, GuidOther},
                        {"Зарплата", 1, TGUID{}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Ident);
    TGUID clsid{};
    Config_->GetCLSIDOfIdent(clsid, c.Ident, c.Kind);
    EXPECT_EQ(c.Expected, clsid);
  }
}

TEST_F(ConfigTest, ParametersComeFromTheDescriptionOrTheConnection) {
  // The description holds this value as Version and it is asked for as version, so case does not
  // count. Connection -1 means the opening description; 0 and 1 ask the database connections.
  EXPECT_EQ("demo", Config_->GetParamValue("version", -1));
  EXPECT_EQ("", Config_->GetParamValue("Missing", -1));
  Server->Params[1]["Alias Name"] = "conf";
  EXPECT_EQ("conf", Config_->GetParamValue("Alias Name", 1));
  const Integer ref = Config_->GetRefOfCLSID(GuidBooks);
  Config->ExecQuickQuery("insert into Interfaces (ID, Description, CLSIDRef, Kind) values (1, 'Книги', " +
                         std::to_string(ref) + ", 1)");
  Module->ReopenData();
  // The connection keeps the parameter under the module's name, while the caller asks by GUID. The
  // module turns the GUID into МОДУЛЬ:Книги before looking it up, which needs the Interfaces row
  // inserted above.
  Server->Params[0]["МОДУЛЬ:Книги.Путь"] = "books";
  EXPECT_EQ("books", Config_->GetParamValue(plat::GUIDToString(GuidBooks) + ".Путь", 0))
      << "a class identifier names its module";
  EXPECT_EQ("", Config_->GetParamValue(plat::GUIDToString(GuidOther) + ".Путь", 0));
}

TEST_F(ConfigTest, TheMinimumWageInForceIsTheLatestMonthNotAfterTheOneAsked) {
  EXPECT_EQ(0.0, Setup->GetMinWage(2020, 1)) << "no rows";
  Setup->SetMinWage(2019, 1, 11280);
  Setup->SetMinWage(2020, 7, 12130);
  struct Case {
    Integer Year, Month;
    double Wage;
  };
  // March 2020 lies between the two rows and takes the one from January 2019, while 2021 takes the
  // July 2020 row. May 2018 comes before any row and gets the earliest wage, not 0; 0 is the
  // answer only for an empty table.
  for (const Case& c : {Case{2020, 3, 11280}, {2020, 7, 12130}, {2021, 1, 12130}, {2018, 5, 11280}, {2019, 1, 11280}})
    EXPECT_EQ(c.Wage, Setup->GetMinWage(c.Year, c.Month)) << c.Year << "-" << c.Month;
  // A second value for the same month replaces its row, as the count of 2 below confirms.
  Setup->SetMinWage(2020, 7, 12200);
  EXPECT_EQ(12200, Setup->GetMinWage(2020, 8));
  // June has no row of its own and is covered by the 2019 wage. Deleting it must not remove the
  // row that happens to be in force.
  Setup->SetMinWage(2020, 6, 0);
  EXPECT_EQ("2", ConfScalar("select count(*) from MinWage")) << "0 deletes only its own month";
  Setup->SetMinWage(2020, 7, 0);
  EXPECT_EQ(11280, Setup->GetMinWage(2021, 1));
  // Year and month are stored as one number, year * 65536 + month, so numeric order is also date
  // order. The row left is January 2019, 132317185.
  EXPECT_EQ(std::to_string(2019 * 65536 + 1), ConfScalar("select CalcRange from MinWage"));
}

// A session working for an organisation type.
class TOrgSession : public TSession {
 public:
  // With 0 a session has no type and works on the common rows.
  Integer OrgType = 0;
  Integer GetOrgTypeCls() override { return OrgType; }
};

TEST_F(ConfigTest, NamedSettingsFollowTheSessionsOrganisationType) {
  TComPtr<TOrgSession> typed(plat::Construct<TOrgSession>());
  typed->OrgType = 5;
  TComPtr<TOrgSession> plain(plat::Construct<TOrgSession>());
  Setup->SetSetupParam(plain.Get(), "Руководитель", 10);
  Setup->SetSetupParam(typed.Get(), "Руководитель", 55);
  // The two sessions wrote the same name but keep separate values: type 5 reads its own 55, the
  // common row holds 10. A call without a session reads the common row, and the case of the name
  // does not count.
  EXPECT_EQ(55, Setup->GetSetupParam(typed.Get(), "Руководитель"));
  EXPECT_EQ(10, Setup->GetSetupParam(plain.Get(), "руководитель"));
  EXPECT_EQ(10, Setup->GetSetupParam(nullptr, "Руководитель"));
  // Writing 0 deletes a setting, but only the row of the session's own type, here the common one.
  Setup->SetSetupParam(plain.Get(), "Руководитель", 0);
  EXPECT_EQ("1", DataScalar("select count(*) from IntParams")) << "(name, 5) stays";
  EXPECT_EQ(55, Setup->GetSetupParam(typed.Get(), "Руководитель"));

  Setup->SetSetupParam(plain.Get(), "Главный бухгалтер", 77);
  EXPECT_EQ(77, Setup->GetSetupParam(plain.Get(), "ГлавБух")) << "the long name stands in";
  Setup->SetSetupParam(plain.Get(), "Организация", 3);
  EXPECT_EQ(3, Setup->GetSetupParam(plain.Get(), "Организация")) << "the common row while no module names one";
  Setup->SetSetupParam(typed.Get(), "Организация", 3);
  EXPECT_EQ(3, Setup->GetSetupParam(typed.Get(), "Организация"));

  const Integer today = static_cast<Integer>(plat::Date());
  // With no working date set, the calendar date answers today.
  EXPECT_EQ(today, Setup->GetSetupParam(plain.Get(), "ДатаКалендаря"));
  Setup->SetSetupParam(plain.Get(), "ДатаКалендаря", today - 10);
  EXPECT_EQ(today - 10, Setup->GetSetupParam(plain.Get(), "ДатаКалендаря"));
  // Today is stored as 0, so the session goes on following the current day and is not fixed to
  // this one.
  Setup->SetSetupParam(plain.Get(), "ДатаКалендаря", today);
  EXPECT_EQ(0, plain->GetUsedDate()) << "today clears the working date";
  // The interface style is kept with the session, so without one the answer is 0.
  Setup->SetSetupParam(plain.Get(), "СтильИнтерфейса", 2);
  EXPECT_EQ(2, Setup->GetSetupParam(plain.Get(), "СтильИнтерфейса"));
  EXPECT_EQ(0, Setup->GetSetupParam(nullptr, "СтильИнтерфейса"));
  // This date goes to the project's settings as text and not to a session, which is why it can be
  // read back without one.
  Setup->SetSetupParam(plain.Get(), "ДатаНовостнойСтраницы", 45000);
  EXPECT_EQ("45000", Project->Settings["NewsPageDate"]);
  EXPECT_EQ(45000, Setup->GetSetupParam(nullptr, "ДатаНовостнойСтраницы"));
}

TEST_F(ConfigTest, TheSettingsValueIsReadWithTheNameBound) {
  TComPtr<TSession> plain = NewSession("u");
  Setup->SetSetupParam(plain.Get(), "Точность", 2);
  // A name with both kinds of quote would break a query that had it pasted into its text,
  // whichever quote enclosed it.
  Setup->SetSetupParam(plain.Get(), "Кавычка \" и ' апостроф", 9);
  EXPECT_EQ(2, Setup->GetSetupParamValue("Точность"));
  EXPECT_EQ(9, Setup->GetSetupParamValue("Кавычка \" и ' апостроф"));
  // Pasted into the query, this text would turn the condition into one that is true for any row
  // and return a stored value. Bound as a name it matches no row and gives 0.
  EXPECT_EQ(0, Setup->GetSetupParamValue("\" or 1=1 or Name = \""));
  EXPECT_EQ(0, Setup->GetSetupParamValue("Нет такого"));
}

// The value read straight from the database is the common one: rows kept
// for organisation types, stored before it or alone, never answer.
TEST_F(ConfigTest, TheSettingsValueIsTheCommonRow) {
  TComPtr<TOrgSession> typed(plat::Construct<TOrgSession>());
  typed->OrgType = 5;
  Setup->SetSetupParam(typed.Get(), "Руководитель", 55);
  EXPECT_EQ(0, Setup->GetSetupParamValue("Руководитель")) << "only a typed row";
  // The typed row with 55 now comes before the common row with 10, so a query that ignored the
  // type and took the first row would be caught.
  Setup->SetSetupParam(NewSession("u").Get(), "Руководитель", 10);
  EXPECT_EQ("2", DataScalar("select count(*) from IntParams"));
  EXPECT_EQ(10, Setup->GetSetupParamValue("Руководитель")) << "the typed row was stored first";
  System->ExecQuickQuery("update IntParams set OrgTypeCls = null where OrgTypeCls = 0");
  EXPECT_EQ(10, Setup->GetSetupParamValue("Руководитель")) << "a row without a type is common";
}

TEST_F(ConfigTest, PendingUpdateProgramsRunUntilTheyAnswerOne) {
  TComPtr<TMachine> machine(plat::Construct<TMachine>());
  // Program 101 answers 1, 102 answers 0 and 103 has no entry, so its answer is empty. The first
  // and the last count as done; 0 keeps an update pending.
  machine->Answers[101] = plat::TVariant(1);
  machine->Answers[102] = plat::TVariant(0);
  Config->ExecQuickQuery("insert into ConfigUpdates (ID, ProgID, OrderNo, VersionNo) values (1, 101, 1, -1)");
  Config->ExecQuickQuery("insert into ConfigUpdates (ID, ProgID, OrderNo, VersionNo) values (2, 102, 2, 0)");
  Config->ExecQuickQuery("insert into ConfigUpdates (ID, ProgID, OrderNo, VersionNo) values (3, 103, 3, 5)");
  // The module has to be opened again to see the update rows just inserted by SQL.
  Restart();
  TComPtr<TSession> session = NewSession("admin");
  Config_->ExecuteUpdates(session.Get());
  EXPECT_TRUE(machine->Runs.empty()) << "no script processor bound: nothing runs";
  Project->Interfaces[qrv::IABLMachine::IID] = machine.Get();
  Config_->ExecuteUpdates(session.Get());
  EXPECT_EQ((std::vector<Integer>{101, 102, 103}), machine->Runs) << "in order; an empty answer counts as done";
  // SystemUpdates records the update's ID and not its program number, so programs 101 and 103
  // appear as 1 and 3.
  EXPECT_EQ("1,3", DataScalar("select group_concat(ID) from (select ID from SystemUpdates order by ID)"));
  machine->Runs.clear();
  Restart();
  Config_->ExecuteUpdates(session.Get());
  EXPECT_EQ(std::vector<Integer>{102}, machine->Runs) << "the update that answered 0 runs again";
  machine->Runs.clear();
  // Update 2 is still pending at this point, so an empty run list can only come from the switch.
  Restart("YES");
  Config_->ExecuteUpdates(session.Get());
  EXPECT_TRUE(machine->Runs.empty()) << "updates switched off";
  Project->Interfaces.erase(qrv::IABLMachine::IID);
}

// The run log's texts while a test listens.
std::vector<AnsiString>& RunLogTexts() {
  // The log hook is a plain function pointer and cannot carry a test's own data, so the texts are
  // kept in one static list. A test clears it before listening.
  static std::vector<AnsiString> texts;
  return texts;
}
void KeepRunLogText(const AnsiString&, const AnsiString& text, Integer, Integer) { RunLogTexts().push_back(text); }

// A program that fails neither stops the other updates nor the opening: it
// is logged with its number and error, stays pending and runs again at the
// next opening.
TEST_F(ConfigTest, AFailingUpdateProgramIsLoggedAndTriedAgain) {
  TComPtr<TMachine> machine(plat::Construct<TMachine>());
  // Only the middle program fails, so the runs of 101 and 103 show that the work went on both
  // before and after the failure.
  machine->Failures[102] = "Ошибка компиляции: неизвестное имя \"Икс\"";
  for (const char* sql : {"insert into ConfigUpdates (ID, ProgID, OrderNo, VersionNo) values (1, 101, 1, -1)",
                          "insert into ConfigUpdates (ID, ProgID, OrderNo, VersionNo) values (2, 102, 2, -1)",
                          "insert into ConfigUpdates (ID, ProgID, OrderNo, VersionNo) values (3, 103, 3, -1)"})
    Config->ExecQuickQuery(sql);
  Restart();
  Project->Interfaces[qrv::IABLMachine::IID] = machine.Get();
  TComPtr<TSession> session = NewSession("admin");
  RunLogTexts().clear();
  // The hook is global to the process and is set back to null right after the call.
  // EXPECT_NO_THROW does not leave the test when it fails, so that line is reached either way.
  plat::WriteLogInfoProc = &KeepRunLogText;
  EXPECT_NO_THROW(Config_->ExecuteUpdates(session.Get()));
  plat::WriteLogInfoProc = nullptr;
  EXPECT_EQ((std::vector<Integer>{101, 102, 103}), machine->Runs);
  // Programs 101 and 103 give empty answers and are recorded as done, while update 2 gets no row,
  // which is what keeps it pending.
  EXPECT_EQ("1,3", DataScalar("select group_concat(ID) from (select ID from SystemUpdates order by ID)"));
  EXPECT_NE(RunLogTexts().end(),
            std::find(RunLogTexts().begin(), RunLogTexts().end(),
                      "Программа обновления (102) не выполнена: Ошибка компиляции: неизвестное имя \"Икс\""));

  machine->Runs.clear();
  // Without its failure, program 102 now gives an empty answer, so its update is finished and ID 2
  // joins the list.
  machine->Failures.clear();
  Restart();
  Config_->ExecuteUpdates(session.Get());
  EXPECT_EQ(std::vector<Integer>{102}, machine->Runs) << "tried again at the next opening";
  EXPECT_EQ("1,2,3", DataScalar("select group_concat(ID) from (select ID from SystemUpdates order by ID)"));
  Project->Interfaces.erase(qrv::IABLMachine::IID);
}

TEST_F(ConfigTest, CommandsAnswerReferencesAndRefuseChangesToPlainUsers) {
  TComPtr<TSession> plain = NewSession("user");
  TComPtr<TSession> admin = NewSession("admin");
  admin->Admin = true;
  auto content = [](const TRequestPtr& r) {
    // A reply without Result becomes an empty text. For the reference read below, std::stoi would
    // then raise and fail the test.
    qrv::TXMLNodes* result = r->NodeByName("Result", false);
    return result ? result->Content() : AnsiString();
  };
  const AnsiString guid = plat::GUIDToString(GuidBooks);
  // The command is sent in lower case here and in mixed case further down; both are understood.
  const Integer known = std::stoi(content(Run(Module.Get(), plain.Get(), "reffromclsid", "CLSID=" + guid)));
  EXPECT_GT(known, 0);
  EXPECT_EQ(known, Config_->GetRefOfCLSID(GuidBooks));
  EXPECT_EQ(guid, content(Run(Module.Get(), plain.Get(), "CLSIDFromRef", "Ref=" + std::to_string(known))));
  // A text that is not a GUID gives the reference 0, and a reference nobody holds gives the null
  // GUID's text. Neither is an error.
  EXPECT_EQ("0", content(Run(Module.Get(), plain.Get(), "RefFromCLSID", "CLSID=books")));
  EXPECT_EQ(plat::GUIDToString(TGUID{}), content(Run(Module.Get(), plain.Get(), "CLSIDFromRef", "Ref=999")));

  EXPECT_THROW(Run(Module.Get(), plain.Get(), "DeleteCLSID", "Ref=" + std::to_string(known)), plat::Exception);
  EXPECT_THROW(Run(Module.Get(), plain.Get(), "ResetConfig", ""), plat::Exception);
  // The refused deletion must have left the reference in place. The same command from the
  // administrator then removes it.
  EXPECT_EQ(GuidBooks, GuidOf(known));
  Run(Module.Get(), admin.Get(), "DeleteCLSID", "Ref=" + std::to_string(known));
  EXPECT_EQ(TGUID{}, GuidOf(known));

  qrv::TXMLNodes posted("Config");
  // ADMIN differs from the existing admin only in case and counts as the same user, so of the two
  // posted users only Кассир is new and the reply reports 1.
  posted.NodeByName("Users\\U1", true)->SetValue("Name", "ADMIN");
  posted.NodeByName("Users\\U2", true)->SetValue("Name", "Кассир");
  plat::TOwned<plat::TMemoryStream> raw(plat::Construct<plat::TMemoryStream>());
  posted.SaveRawStream(raw.get());
  // The stream's bytes are copied with their exact size, since a raw tree may contain zero bytes
  // that would cut short a terminated string.
  TRequestPtr reset =
      Run(Module.Get(), admin.Get(), "ResetConfig", "",
          AnsiString(static_cast<const char*>(raw->Memory()), static_cast<size_t>(raw->Size())));
  qrv::TXMLNodes* result = reset->NodeByName("Result", false);
  ASSERT_TRUE(result);
  EXPECT_EQ("1", result->GetValue("Result"));
  EXPECT_EQ("1", result->GetValue("Users"));

  // Reading the configuration's description is open to a plain user, unlike the two commands
  // refused above.
  TRequestPtr info = Run(Module.Get(), plain.Get(), "GetConfigInfo", "");
  EXPECT_EQ("demo", info->NodeByName("Result\\SysParams", false)->GetValue("Version"));
  // An unknown command raises nothing; the caller can tell only by the missing Result node.
  EXPECT_FALSE(Run(Module.Get(), plain.Get(), "NoSuchCommand", "")->NodeByName("Result", false));
}

}  // namespace
