// The utility module in a configuration over SQLite: the library registered
// and made once per configuration, memo texts in the data database, and the
// configuration's script types gathered from its modules.
#include "DBTypes.h"
#include "FakeClientSession.h"
#include "FakeConfigurator.h"
#include "ParamProcessor.h"
#include "Files.h"
#include "FormatText.h"
#include "ParamFixture.h"
#include "ParamSetFake.h"
#include "QueryMan.h"
#include "SQLiteQueryManager.h"
#include "ScriptNames.h"
#include "StoreFixture.h"
#include "XMLTree.h"
#include "StringsX.h"
#include "UText.h"
#include "mABLLib.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <set>
#include <tuple>

namespace {

using namespace storetest;

// The module supplies its own class identifier as text; parsed once here, it serves both to start
// the module under that class and to recognise its own types in a lookup further down.
const plat::TGUID ABLLibClass = plat::StringToGUID(abllib::TpmABLLib::StrGUID());

// Adds nothing to the store fixture. It names the suite and is the base on which the types and
// procedure fixtures below build, so their SetUp and TearDown calls chain through it.
class ABLLibStoreTest : public TStoreFixture {};

// Two project objects are compared. Binding the mapper twice in the fixture's project must give
// one pointer, while a project assembled by hand must create a module of its own.
TEST_F(ABLLibStoreTest, OneModulePerConfiguration) {
  TComPtr<qrv::IABLMapper> first = Bind<qrv::IABLMapper>();
  ASSERT_TRUE(first) << "the library is registered under its interface";
  EXPECT_EQ(first.Get(), Bind<qrv::IABLMapper>().Get());

  // The second project shares the fixture's data server, so what differs between the two is the
  // project object and the modules it creates. Its callbacks have to be in place before
  // CheckInterface asks for the mapper, because that request is what makes the module.
  TComPtr<TProject> other(plat::Construct<TProject>());
  other->Interfaces[qrv::IDataServer::IID] = Server.Get();
  other->OnClassOf = &pmtest::ClassOfInterface;
  // The callback is stored inside the project it needs, so it captures a plain pointer. Capturing
  // the counted one would let the project hold a reference to itself.
  qrvtest::TFakeProjectManager* raw = other.Get();
  other->OnCreateModule = [raw](const plat::TGUID& clsid, TComPtr<plat::IInterface>& module) {
    return pmtest::CreateStartedModule(raw, clsid, module);
  };
  TComPtr<qrv::IABLMapper> second;
  other->CheckInterface(qrv::IABLMapper::IID, second.PPV());
  ASSERT_TRUE(second);
  EXPECT_NE(first.Get(), second.Get()) << "another configuration has its own module";

  // The library's module answers its mapper: the layout and temporary objects.
  const qrv::TCalcRangeConfig layout = qrv::CalcRangeConfigFromBytes(second->GetCalcRangeConfig());
  EXPECT_EQ(1950, layout.BaseYear);
  EXPECT_EQ(64, layout.SourceDisp);
  TComPtr<TSession> session = NewSession("petrov");
  const Integer id = first->TemporaryObject(session.Get(), "Итоги");
  // The same session asks again with the name in another case and must get the same number, so
  // names of temporary objects are matched without regard to case.
  EXPECT_EQ(id, first->TemporaryObject(session.Get(), "итоги"));
  session->FreeContexts();

  // The hand-made project is shut down by hand. A module that answers IProjectModule gets DoneItf
  // while it and the project still exist, and one that does not is passed over. Clearing the list
  // first would drop modules that were never told to finish.
  for (auto& bound : other->Modules) {
    TComPtr<qrv::IProjectModule> started;
    if (plat::SUCCEEDED(bound.Module->QueryInterface(qrv::IProjectModule::IID, started.PPV()))) started->DoneItf();
  }
  other->Modules.clear();
  other->OnCreateModule = nullptr;
  second.Reset();
  first.Reset();
}

// WriteMemo returns the number under which the text now lives, and callers have to keep that
// result. An existing row is rewritten under its old number, a number without a row leads to a new
// row with another number, and an empty text deletes the row and returns 0.
TEST_F(ABLLibStoreTest, MemoTextsInTheDataDatabase) {
  auto* lib = StartLinked<abllib::TpmABLLib>(ABLLibClass);
  EXPECT_EQ(0, lib->WriteMemo(0, "")) << "an empty text for no row changes nothing";
  EXPECT_EQ(0, lib->WriteMemo(4711, ""));
  const Integer first = lib->WriteMemo(0, "Первая заметка\r\nвторая строка");
  EXPECT_GT(first, 0);
  const Integer second = lib->WriteMemo(9999, "Новая строка на месте пропавшей");
  EXPECT_GT(second, first) << "a missing row is made anew with a number of its own";
  EXPECT_ANSI_EQ("Первая заметка\r\nвторая строка", lib->ReadMemo(first));
  // The length is given because the text holds a zero byte: 7 characters, the zero and 6 more make
  // 14. Built from the literal alone, the string would end after the first 7 and the test would
  // not notice a store that cuts at the zero.
  EXPECT_EQ(first, lib->WriteMemo(first, AnsiString("с нулем\0внутри", 14)));
  EXPECT_EQ(AnsiString("с нулем\0внутри", 14), lib->ReadMemo(first));
  EXPECT_EQ(0, lib->WriteMemo(first, ""));
  EXPECT_ANSI_EQ("", lib->ReadMemo(first)) << "an empty text deletes the row";
  EXPECT_ANSI_EQ("Новая строка на месте пропавшей", lib->ReadMemo(second));
  EXPECT_ANSI_EQ("", lib->ReadMemo(123456));
}

// Connection 1 is the configuration database: asking the module for it
// finds its own query manager, which reaches that database and not the
// data database.
TEST_F(ABLLibStoreTest, TheConfigurationDatabaseHasAQueryManagerOfItsOwn) {
  auto* lib = StartLinked<abllib::TpmABLLib>(ABLLibClass);
  qrv::TQueryManager* conf = nullptr;
  ASSERT_TRUE(lib->CheckQueryMan(1, conf));
  EXPECT_EQ("qmConf", conf->Name());
  // The table is created through the manager under test but looked for through two separate
  // managers opened on the files themselves, so the result does not depend on what that manager
  // says about itself.
  qrv::TQueryObject(conf).ExecQuery("create table OnlyInConfig (ID integer)");
  const auto config = qrvtest::CreateSQLiteQueryManager(Folder.File("config.sqlite"), 0);
  const auto system = qrvtest::CreateSQLiteQueryManager(Folder.File("system.sqlite"), 0);
  // The count is 1 where the table exists and 0 where it does not. Asking sqlite_master keeps the
  // probe from failing in the database that lacks the table.
  const AnsiString probe = "select count(*) from sqlite_master where name = 'OnlyInConfig'";
  EXPECT_EQ("1", config->Scalar(probe));
  EXPECT_EQ("0", system->Scalar(probe));
  // A second request has to return the same manager, so the module keeps the one it made instead
  // of making one per call.
  qrv::TQueryManager* again = nullptr;
  ASSERT_TRUE(lib->CheckQueryMan(1, again));
  EXPECT_EQ(conf, again);
}

// The last argument of both calls chooses the form of line breaks. With true, a break travels as a
// backslash and the letter n; with false, as carriage return and line feed. A text written in the
// first form and read in the second shows that the store holds real breaks.
TEST_F(ABLLibStoreTest, StoredTextsAndValuesInTheStringStores) {
  auto* lib = StartLinked<abllib::TpmABLLib>(ABLLibClass);
  for (const plat::TGUID& storeIID : {qrv::IStringManager::IID, qrv::IConfigResource::IID}) {
    const Integer id = lib->WriteStoredText("строка 1\r\nстрока 2", storeIID, 0, false);
    ASSERT_NE(0, id);
    EXPECT_ANSI_EQ("строка 1\r\nстрока 2", lib->ReadStoredText(id, storeIID, false));
    EXPECT_ANSI_EQ("строка 1\\nстрока 2", lib->ReadStoredText(id, storeIID, true));
    // Unlike WriteMemo, rewriting here makes a new entry and drops the old one, so the number
    // passed in is dead afterwards and the returned one must replace it wherever it was kept.
    const Integer next = lib->WriteStoredText("новый\\nтекст", storeIID, id, true);
    ASSERT_NE(0, next);
    EXPECT_NE(id, next);
    EXPECT_ANSI_EQ("", lib->ReadStoredText(id, storeIID, false)) << "the old entry is gone";
    EXPECT_ANSI_EQ("новый\r\nтекст", lib->ReadStoredText(next, storeIID, false));
    EXPECT_EQ(0, lib->WriteStoredText("", storeIID, next, false));
    EXPECT_ANSI_EQ("", lib->ReadStoredText(next, storeIID, false));
  }
  // Entries that are not memo texts are never deleted through one.
  const Integer word = lib->StoreTextResource("Чужой текст", 64, false);
  ASSERT_NE(0, word);
  // The entry exists but was stored as a text of length 64, not as a memo. Replacing a memo
  // deletes the old entry, so the call must refuse before it touches this one; the read further
  // down shows the text unharmed. A number that names no entry is refused with the same exception.
  EXPECT_THROW(lib->WriteStoredText("замена", qrv::IStringManager::IID, word, false), qrv::EWorkFlowError);
  EXPECT_THROW(lib->WriteStoredText("замена", qrv::IStringManager::IID, 987654, false), qrv::EWorkFlowError);
  char buffer[128];
  qrv::TText text(buffer, sizeof buffer);
  lib->ReadTextResource(word, 64, &text, false);
  EXPECT_ANSI_EQ("Чужой текст", text.AsAnsiString());
  EXPECT_EQ(0, lib->StoreTextResource(nullptr, 64, false));
  // Nothing is checked after this call. With no text to fill, it only has to return without an
  // exception, as storing a null text just above yields reference 0.
  lib->ReadTextResource(word, 64, nullptr, false);

  const Integer number = lib->StoreNumberResource(2.5, true);
  EXPECT_DOUBLE_EQ(2.5, lib->ReadNumberResource(number, true));

  // A store the module does not know: nothing read, the number given back.
  const plat::TGUID unknown = plat::StringToGUID("{00000000-0000-0000-0000-000000000001}");
  EXPECT_ANSI_EQ("", lib->ReadStoredText(5, unknown, false));
  EXPECT_EQ(5, lib->WriteStoredText("текст", unknown, 5, false));
}

TEST_F(ABLLibStoreTest, ObjectNumbersKeepTextsThatAreNoPlainNumbers) {
  auto* lib = StartLinked<abllib::TpmABLLib>(ABLLibClass);
  // The sign of the value says how to read it. Plain digits without a leading zero are the value
  // itself, so 4711 stays 4711, while a text that would not come back unchanged from a number gets
  // a row and a negative value. The two kinds therefore cannot collide, which the set in the loop
  // confirms.
  struct {
    const char* Text;
    bool Stored;  // kept as a row: the value is a negated row number
  } const rows[] = {
      {"4711", false},
      {"999999999", false},
      {"0", true},           // a leading zero would be lost as a number
      {"007", true},
      {"-5", true},          // negative values name rows, so a sign is text
      {"А-17/2", true},
      {"", true},
      {"12 ", true},
      {"9999999999", true},  // more than a number holds
  };
  std::set<Integer> values;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Text);
    const Integer value = lib->AddObjectNumber(row.Text);
    EXPECT_EQ(row.Stored, value < 0);
    EXPECT_TRUE(values.insert(value).second) << "every stored text has a row of its own";
    EXPECT_ANSI_EQ(row.Text, lib->ObjectNumberText(value));
  }
  EXPECT_NE(lib->AddObjectNumber("007"), lib->AddObjectNumber("007")) << "each text is stored anew";
  EXPECT_ANSI_EQ("-123456", lib->ObjectNumberText(-123456)) << "no such row: the value itself";
  // The limit lies at 128 characters: that many come back whole, and one more is refused with an
  // exception.
  EXPECT_ANSI_EQ(AnsiString(128, 'x'), lib->ObjectNumberText(lib->AddObjectNumber(AnsiString(128, 'x'))));
  EXPECT_THROW(lib->AddObjectNumber(AnsiString(129, 'x')), qrv::EWorkFlowError) << "never cut short";

  // The rows live in the data database: a module started anew reads them.
  const Integer kept = lib->AddObjectNumber("Б-2");
  // Stopping the modules discards whatever the first instance held in memory, so the text read
  // next can only come from the database. The earlier pointer is not used past this point.
  StopModules();
  auto* again = StartLinked<abllib::TpmABLLib>(ABLLibClass);
  EXPECT_ANSI_EQ("Б-2", again->ObjectNumberText(kept));
}

using qrvtest::TModuleListConfigurator;

// A module of the test that declares types under a class of its choice,
// counting how often it is asked.
class TDeclaringModule : public qrv::TProjectModule {
 public:
  // Static, because the tests never hold a pointer to the module and because the count is wanted
  // per test step: it is set to 0 just before the step being measured. Atomic, because lookups may
  // arrive from several threads.
  static inline std::atomic<Integer> Mappings{0};
  // The types are declared through a callback set in the constructor, so they are ready before the
  // module is started. The module number 40 is what the test of the gathered list expects in the
  // rows declared here.
  TDeclaringModule() {
    SetModuleID(40);
    OnMapIdentifiers = [](plat::TObject*, const qrv::TMapTypeProc& mapType, const qrv::TMapIdentProc&,
                          const qrv::TParamsProc&, const qrv::TMapPRMProc&) {
      ++Mappings;
      // Long enough for lookups of other threads to arrive meanwhile.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      // The plain row and its marked twin share one number: 2701 + 65536 = 68237, whose low word
      // is 2701 and whose high word is 1. That 1 comes back as Info in the gathered list.
      mapType("ОкноПросмотра", 2701, -1);
      // The same number again, marked: lookups by number keep the plain row.
      mapType("ОкноПросмотраОтмеченное", 2701 + 65536, -1);
      mapType("Лист", 2702, 2701);
    };
  }
};

const char* const UserPrefsClass = "{E1628ED2-BFA2-11D4-A58B-0000E8D9CBDB}";
// The declaring module is started under this class, and the rows of the list carry it.
// GetObjTypeModule nevertheless answers with PrintFormClass for the same types, so the class that
// declares a type and the class that serves it must be kept apart.
const char* const PreviewClass = "{C35052B1-E354-4DB9-AC12-1D8E0ACEB54F}";
const char* const PrintFormClass = "{92D717A1-78DC-11D4-A516-0000E8D9CBDB}";

// A configuration whose list of modules the test controls. The configurator's references decide
// which modules are asked for their types, so a test changes the outcome by changing that list and
// then having the types gathered again.
class ABLLibTypesTest : public ABLLibStoreTest {
 protected:
  void SetUp() override {
    ABLLibStoreTest::SetUp();
    Configurator = TComPtr<TModuleListConfigurator>(plat::Construct<TModuleListConfigurator>());
    Project->Interfaces[qrv::IConfigurator::IID] = TComPtr<plat::IInterface>(Configurator.Get());
    StartLinked<TDeclaringModule>(plat::StringToGUID(PreviewClass));
    Lib = StartLinked<abllib::TpmABLLib>(ABLLibClass);
    // The third class belongs to no module, so gathering in these tests also has to get past a
    // reference that leads nowhere without losing the types of the others.
    for (const char* clsid : {UserPrefsClass, PreviewClass, "{00000000-0000-0000-0000-0000000000AB}"})
      Configurator->GetRefOfCLSID(plat::StringToGUID(clsid));
  }
  void TearDown() override {
    // The reverse of SetUp: the modules stop while the configurator is still registered, then it
    // is withdrawn and released, and the base fixture is taken down last.
    StopModules();
    Project->Interfaces.erase(qrv::IConfigurator::IID);
    Configurator.Reset();
    ABLLibStoreTest::TearDown();
  }
  TComPtr<TModuleListConfigurator> Configurator;
  abllib::TpmABLLib* Lib = nullptr;
};

TEST_F(ABLLibTypesTest, TypesOfTheConfigurationsModules) {
  qrv::IABLMapper* mapper = Lib;
  // The rows cover the different outcomes. A number above 0 that nothing declares still gets a
  // printable name, as in \"Тип (31999)\", while 0 and negative numbers get an empty one. 2400
  // shows that a known name does not imply a module.
  struct {
    Integer Type;
    const char* Name;
    const char* Module;  // nullptr: no module answers for the type
  } const rows[] = {
      {2420, "Пользователь", UserPrefsClass},
      {2701, "ОкноПросмотра", PrintFormClass},  // the preview's types belong to the print forms
      {2702, "Лист", PrintFormClass},
      {2400, "Дата", nullptr},                  // known by name without any module
      {0, "", nullptr},
      {-5, "", nullptr},
      {31999, "Тип (31999)", nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Type);
    EXPECT_ANSI_EQ(row.Name, mapper->GetObjTypeName(row.Type));
    plat::TGUID clsid{};
    EXPECT_EQ(row.Module != nullptr, mapper->GetObjTypeModule(row.Type, clsid) != 0);
    if (row.Module) {
      EXPECT_EQ(plat::StringToGUID(row.Module), clsid);
    }
  }
  // This reads the gathered rows directly, because a lookup by number yields the plain row and
  // would never show the marked one.
  const std::vector<abllib::TScriptTypeRow> types = Lib->ScriptTypes();
  const auto marked = std::find_if(types.begin(), types.end(),
                                   [](const abllib::TScriptTypeRow& r) { return r.Ident == "ОкноПросмотраОтмеченное"; });
  ASSERT_NE(types.end(), marked);
  EXPECT_EQ(1, marked->Info);
  EXPECT_EQ(40, marked->ModuleID);
  // The script machine adds its own types, owned by no module.
  const auto machineRows = std::count_if(types.begin(), types.end(), [](const abllib::TScriptTypeRow& r) {
    return r.ModuleID == 0 && r.CLSID.empty() && !r.Ident.empty();
  });
  EXPECT_GT(machineRows, 0);
  // The rows are ordered by number, then by mark, then by module, so of two rows with the same
  // number the one with the lower Info comes first.
  EXPECT_TRUE(std::is_sorted(types.begin(), types.end(), [](const auto& a, const auto& b) {
    return std::tie(a.Index, a.Info, a.ModuleID) < std::tie(b.Index, b.Info, b.ModuleID);
  }));
}

TEST_F(ABLLibTypesTest, AChangedListLearnsTheModulesAgain) {
  qrv::IABLMapper* mapper = Lib;
  EXPECT_ANSI_EQ("Лист", mapper->GetObjTypeName(2702));
  // The configuration drops the preview module: the list gathered before
  // still answers until it is reset.
  Configurator->Refs.clear();
  // One class is put back so that the next gathering has something to find. Type 2420, looked up
  // at the end, then shows that only the dropped module's types have gone.
  Configurator->GetRefOfCLSID(plat::StringToGUID(UserPrefsClass));
  EXPECT_ANSI_EQ("Лист", mapper->GetObjTypeName(2702)) << "the list is kept once gathered";
  // The notice only discards the list; the modules are asked again at the next lookup. Changing
  // the configurator's references does not do this by itself, so whoever changes them has to give
  // the notice.
  mapper->TypeListChanged();
  EXPECT_ANSI_EQ("Тип (2702)", mapper->GetObjTypeName(2702));
  plat::TGUID clsid{};
  EXPECT_FALSE(mapper->GetObjTypeModule(2702, clsid));
  EXPECT_ANSI_EQ("Пользователь", mapper->GetObjTypeName(2420));
}

TEST_F(ABLLibTypesTest, TypesOfOneModuleByNameAndNumber) {
  qrv::IABLMapper* mapper = Lib;
  TComPtr<TSession> session = NewSession("petrov");
  // Here one named module is asked, not the whole configuration. A missing type and a missing
  // module look different: an undeclared number or an empty class gives the word integer, whereas
  // a class without a module, or a text that is no class at all, gives an empty name.
  struct {
    Integer Type;
    const char* Module;
    const char* Name;
  } const names[] = {
      {3, UserPrefsClass, "строка"},       // a plain value type by its script word
      {0, "", "безтипа"},
      {2420, UserPrefsClass, "Пользователь"},
      {2702, PreviewClass, "Лист"},
      {2999, PreviewClass, "integer"},     // a number the module does not declare
      {2420, "", "integer"},
      {2420, "{00000000-0000-0000-0000-0000000000AB}", ""},  // no such module
      {2420, "не класс", ""},
  };
  for (const auto& row : names) {
    SCOPED_TRACE(row.Type);
    // The old text lets the empty results count: if the call left its output alone, this text
    // would remain and the comparison would fail.
    AnsiString name = "прежнее";
    mapper->GetModuleObjTypeName(name, session.Get(), row.Type, row.Module);
    EXPECT_ANSI_EQ(row.Name, name);
  }
  // The opposite direction, with -1 for failure. A text of digits alone is taken as the number it
  // spells, so 12 gives 12 although the module declares no such type, while 12x is treated as a
  // name and not found.
  struct {
    const char* Name;
    const char* Module;
    Integer Type;
  } const numbers[] = {
      {"Пользователь", UserPrefsClass, 2420},
      {"Лист", PreviewClass, 2702},
      {"12", PreviewClass, 12},      // not a name: the number itself
      {"Лист", UserPrefsClass, -1},  // another module's name
      {"", PreviewClass, -1},
      {"12x", PreviewClass, -1},
      {"Лист", "{00000000-0000-0000-0000-0000000000AB}", -1},
  };
  for (const auto& row : numbers) {
    SCOPED_TRACE(row.Name);
    EXPECT_EQ(row.Type, mapper->GetModuleObjType(session.Get(), row.Name, row.Module));
  }
}

// The store procedures through the calling frame, over the real stores.
class ABLLibStoreProcsTest : public ABLLibStoreTest {
 protected:
  void SetUp() override {
    ABLLibStoreTest::SetUp();
    Lib = StartLinked<abllib::TpmABLLib>(ABLLibClass);
    Session = NewSession("petrov");
    Frame = TComPtr<qrv::TParamProcessor>(plat::Construct<qrv::TParamProcessor>(Session.Get()));
  }
  void TearDown() override {
    Session->FreeContexts();
    ABLLibStoreTest::TearDown();
  }
  // The low word carries the procedure number and the high word a fixed 12, so procedure 111 is
  // sent as 786432 + 111 = 786543. Type 0 addresses the module's own procedures; a member of a
  // handle passes the handle's type there instead.
  void Call(Integer number, Integer count) { Lib->GetResult(Frame.Get(), 12 * 65536 + number, 0, static_cast<plat::Word>(count)); }
  AnsiString Text() { return Frame->GetStrResult()->AsAnsiString(); }
  abllib::TpmABLLib* Lib = nullptr;
  TComPtr<TSession> Session;
  TComPtr<qrv::TParamProcessor> Frame;
};

TEST_F(ABLLibStoreProcsTest, InformationAndReferences) {
  // Information texts: a new entry for index 0, read back, rewritten, deleted.
  Frame->CheckParamCount(2);
  Frame->GetStrParam(0)->Assign("первый текст");
  Frame->SetIntParam(1, 0);
  Call(111, 2);
  const auto n = static_cast<Integer>(Frame->GetIntResult());
  ASSERT_GT(n, 0);
  Frame->SetIntParam(0, n);
  Call(110, 1);
  EXPECT_ANSI_EQ("первый текст", Text());
  Frame->GetStrParam(0)->Assign("второй");
  Frame->SetIntParam(1, n);
  Call(111, 2);
  EXPECT_EQ(n, Frame->GetIntResult()) << "rewritten in place";
  // Only the text is replaced. Arguments stay in the frame between calls, so argument 1 still
  // holds n and the empty text deletes that very entry.
  Frame->GetStrParam(0)->Assign("");
  Call(111, 2);
  EXPECT_EQ(0, Frame->GetIntResult());
  Frame->SetIntParam(0, n);
  Call(110, 1);
  EXPECT_ANSI_EQ("", Text());

  // Texts and floats in either store.
  for (Integer configuration : {0, 1}) {
    Frame->CheckParamCount(3);
    Frame->GetStrParam(0)->Assign("ссылка на текст");
    Frame->SetIntParam(1, 64);
    Frame->SetIntParam(2, configuration);
    Call(143, 3);
    const auto ref = static_cast<Integer>(Frame->GetIntResult());
    ASSERT_NE(0, ref);
    // The reference takes the place of the text, while the length 64 and the choice of store
    // remain from the call that stored it. Reading needs the same two values as writing.
    Frame->SetIntParam(0, ref);
    Call(144, 3);
    EXPECT_ANSI_EQ("ссылка на текст", Text()) << configuration;

    Frame->CheckParamCount(2);
    Frame->SetIntParam(1, configuration);
    // Zero is not stored: its reference is 0, and reference 0 reads back as 0. The value 2.75 gets
    // a real entry, and storing it a second time must find that entry instead of adding another.
    for (double value : {0.0, 2.75}) {
      Frame->SetFltParam(0, value);
      Call(160, 2);
      const auto number = static_cast<Integer>(Frame->GetIntResult());
      EXPECT_EQ(value == 0, number == 0);
      Call(160, 2);
      EXPECT_EQ(number, Frame->GetIntResult()) << "an equal value keeps its reference";
      Frame->SetIntParam(0, number);
      Call(161, 2);
      EXPECT_DOUBLE_EQ(value, Frame->GetFltResult());
    }
  }

  // A binary entry made from a buffer, and an empty one.
  plat::TMemoryStream buffer;
  buffer.WriteBuffer("данные", 6);
  Frame->CheckParamCount(1);
  Frame->SetPtrParam(0, static_cast<plat::TObject*>(&buffer));
  Call(168, 1);
  const Integer key = qrv::AsKey(Frame->GetPtrResult());
  ASSERT_NE(0, key);
  TComPtr<qrv::IStringManager> store = Bind<qrv::IStringManager>();
  plat::TMemoryStream back;
  // The store writes to a stream interface, so the adapter stands in front of the memory buffer.
  // The buffer is declared first and therefore outlives the adapter.
  TComPtr<plat::IStream> adapter(plat::Construct<plat::TStreamAdapter>(&back));
  store->LoadBinaryVal(key, adapter.Get());
  EXPECT_EQ(AnsiString("данные"), AnsiString(static_cast<const char*>(back.Memory()), static_cast<size_t>(back.Size())));
  // The frame still holds the buffer as argument 0, but the count of 0 says that none was passed.
  // The count decides, so an empty entry with a key of its own is made.
  Call(168, 0);
  EXPECT_NE(0, qrv::AsKey(Frame->GetPtrResult()));
  EXPECT_NE(key, qrv::AsKey(Frame->GetPtrResult()));
}

TEST_F(ABLLibStoreProcsTest, TypeNamesThroughTheFrame) {
  Frame->CheckParamCount(2);
  Frame->GetStrParam(0)->Assign("");
  Frame->SetIntParam(1, 3);
  Call(171, 2);
  EXPECT_ANSI_EQ("строка", Text());
  Frame->GetStrParam(0)->Assign("12");
  Frame->GetStrParam(1)->Assign(abllib::TpmABLLib::StrGUID());
  Call(176, 2);
  EXPECT_EQ(12, Frame->GetIntResult());
  // The digits that gave 12 a moment ago now give -1: the module has to be found before the text
  // is looked at, even when the text is a plain number.
  Frame->GetStrParam(1)->Assign("{00000000-0000-0000-0000-0000000000AB}");
  Call(176, 2);
  EXPECT_EQ(-1, Frame->GetIntResult());
}

// Members of the handles on the string stores, over the real stores.
class ABLLibStoreMembersTest : public ABLLibStoreProcsTest {
 protected:
  // A handle is passed as the frame's object, with its stored value in place of a pointer. The
  // type tells the module which kind of handle it is, and the member number says what to do with
  // it.
  void Member(Integer type, Integer number, Integer value, Integer count) {
    Frame->SetObj(qrv::AsPointer(value));
    Lib->GetResult(Frame.Get(), 12 * 65536 + number, static_cast<plat::Word>(type), static_cast<plat::Word>(count));
  }
  static AnsiString Bytes(plat::TMemoryStream& stream) {
    return AnsiString(static_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.Size()));
  }
};

TEST_F(ABLLibStoreMembersTest, BinaryEntriesThroughBuffers) {
  TComPtr<qrv::IStringManager> store = Bind<qrv::IStringManager>();
  const Integer key = store->NewBinaryID();
  plat::TMemoryStream buffer, back;
  buffer.WriteBuffer("данные", 6);
  Frame->CheckParamCount(1);
  Frame->SetPtrParam(0, static_cast<plat::TObject*>(&buffer));
  Member(2064, 2065, key, 1);
  Frame->SetPtrParam(0, static_cast<plat::TObject*>(&back));
  // The buffer starts with 17 bytes and the entry has 6. Writing over the beginning alone would
  // leave 11 old bytes behind it, so the comparison holds only if the buffer is also cut to the
  // new length.
  back.WriteBuffer("старое содержимое", 17);
  Member(2064, 2066, key, 1);
  EXPECT_EQ(AnsiString("данные"), Bytes(back)) << "the entry replaces what the buffer held";
  Frame->CheckParamCount(0);
  Member(2064, 2067, key, 0);
  Frame->CheckParamCount(1);
  Frame->SetPtrParam(0, static_cast<plat::TObject*>(&back));
  Member(2064, 2066, key, 1);
  EXPECT_EQ(AnsiString("данные"), Bytes(back)) << "a deleted entry leaves the buffer as it was";
  Frame->SetPtrParam(0, nullptr);
  Member(2064, 2065, key, 1);
  Member(2064, 2066, key, 1);  // no buffer: nothing to do either way
}

// Both handle types use the same member number, so the type alone decides which store the entry
// number is looked up in.
TEST_F(ABLLibStoreMembersTest, NotepadsReadTheirOwnStore) {
  const Integer systemText = Lib->WriteStoredText("системный\r\nблокнот", qrv::IStringManager::IID, 0, false);
  const Integer configText = Lib->WriteStoredText("блокнот\r\nконфигурации", qrv::IConfigResource::IID, 0, false);
  ASSERT_NE(0, systemText);
  ASSERT_NE(0, configText);
  Member(2221, 2230, systemText, 0);
  EXPECT_ANSI_EQ("системный\r\nблокнот", Text());
  Member(2222, 2230, configText, 0);
  EXPECT_ANSI_EQ("блокнот\r\nконфигурации", Text());
  // The two stores number their entries independently. If the numbers happen to coincide, this
  // read would merely repeat the first one and prove nothing about the separation.
  if (configText != systemText) {
    Member(2221, 2230, configText, 0);
    EXPECT_NE(AnsiString("блокнот\r\nконфигурации"), Text()) << "the same number in the other store";
  }
  Frame->GetStrResult()->Assign("прежний");
  // The project counts the requests for interfaces. An unchanged count after the call shows that
  // the empty answer was given before any store was asked for, and the old text in the result
  // shows that it was really cleared.
  const Integer binds = Project->CheckInterfaceCalls;
  Member(2221, 2230, 0, 0);
  EXPECT_ANSI_EQ("", Text());
  EXPECT_EQ(binds, Project->CheckInterfaceCalls) << "entry 0 never reaches the store";
}

// A stored value carries its store in its sign: above 0 it belongs to the string manager, below 0
// to the configuration resource. The members therefore need no extra argument to find the right
// one.
TEST_F(ABLLibStoreMembersTest, StoredParameterValuesBySign) {
  TComPtr<qrv::IStringManager> system = Bind<qrv::IStringManager>();
  TComPtr<qrv::IConfigResource> config = Bind<qrv::IConfigResource>();
  const Integer systemValue = system->AddFloatVal(12.75);
  const Integer configValue = config->AddFloatVal(-3.5);
  ASSERT_GT(systemValue, 0);
  ASSERT_LT(configValue, 0) << "the configuration's store numbers its values below 0";
  const Integer text = system->AddStr064("строка 42");
  Frame->CheckParamCount(1);
  Frame->SetIntParam(0, qrv::pdtFloat);
  Member(2772, 2774, systemValue, 1);
  EXPECT_DOUBLE_EQ(12.75, Frame->GetFltResult());
  Member(2772, 2774, configValue, 1);
  EXPECT_DOUBLE_EQ(-3.5, Frame->GetFltResult());
  Member(2772, 2773, systemValue, 1);
  // A float read as an integer is rounded, not cut: 12.75 gives 13.
  EXPECT_EQ(13, Frame->GetIntResult());
  Member(2772, 2773, systemValue, 0);
  EXPECT_EQ(systemValue, Frame->GetIntResult()) << "no kind: the value itself";
  Frame->SetIntParam(0, 10);
  Member(2772, 2778, text, 1);
  EXPECT_ANSI_EQ("строка 42", Text());

  // Value 0 clears whatever the result held.
  Frame->SetIntResult(77);
  Member(2772, 2773, 0, 1);
  EXPECT_EQ(0, Frame->GetIntResult());
  Frame->GetStrResult()->Assign("прежний");
  Member(2772, 2778, 0, 1);
  EXPECT_ANSI_EQ("", Text());

  // Names of reference-book codes.
  Frame->GetStrParam(0)->Assign("Должности");
  Member(2772, 2779, 2, 1);
  // Without a book manager the name is simply empty and the call does not fail. The same answer is
  // given later for a book the manager does not know, so a caller cannot tell the two apart.
  EXPECT_ANSI_EQ("", Text()) << "no book manager";
  TComPtr<paramtest::TBookManagerFake> books(plat::Construct<paramtest::TBookManagerFake>());
  Project->Interfaces[qrv::IBookManager::IID] = TComPtr<plat::IInterface>(static_cast<qrv::IBookManager*>(books.Get()));
  Member(2772, 2779, 2, 1);
  EXPECT_ANSI_EQ("Кассир", Text());
  Frame->GetStrParam(0)->Assign("Склады");
  Member(2772, 2779, 2, 1);
  EXPECT_ANSI_EQ("", Text()) << "no such book";
  Project->Interfaces.erase(qrv::IBookManager::IID);
}

// A second module of the same configuration, as a server started anew
// would make it: it knows only what the cache file holds.
class TFreshLib {
 public:
  // The module is started here and finished in the destructor, so DoneItf runs before the owned
  // object is deleted, also when a failed assertion leaves the block early. It is made directly
  // and lives beside the project's own module.
  explicit TFreshLib(qrv::IProjectManager* project) : Lib(plat::Construct<abllib::TpmABLLib>()) { Lib->InitItf(project); }
  ~TFreshLib() { Lib->DoneItf(); }
  plat::TOwned<abllib::TpmABLLib> Lib;
};

// Gives the project a real folder, so that the gathered list is also kept as a file. The folder is
// set after the module has started but before any lookup, which is when the list is read or built.
class ABLLibTypesCacheTest : public ABLLibTypesTest {
 protected:
  void SetUp() override {
    ABLLibTypesTest::SetUp();
    std::filesystem::create_directories(Folder.Path() / "config");
    Project->ProjectDir = plat::AnsiToUnicode(Folder.File("config"));
    Cache = std::filesystem::path(Folder.File("config")) / "ABLTypes.trs";
  }
  // The rows of the cache file by the field names it declares.
  std::vector<std::pair<AnsiString, AnsiString>> CachedRows() {
    qrv::TTransporter data;
    data.OpenFile(Cache.string());
    std::vector<std::pair<AnsiString, AnsiString>> rows;
    for (data.First(); !data.Eof(); data.Next())
      rows.emplace_back(data.FindField("Ident")->AsString(), data.FindField("CLSID")->AsString());
    for (const char* name : {"Ident", "Index", "InhObj", "ModuleID", "Info", "CLSID"})
      EXPECT_NE(nullptr, data.FindField(name)) << name;
    // Closed before the rows are returned, because the tests go on to age, replace or delete the
    // file.
    data.Close();
    return rows;
  }
  std::filesystem::path Cache;
};

TEST_F(ABLLibTypesCacheTest, TheListIsKeptInTheConfigurationsFolder) {
  qrv::IABLMapper* mapper = Lib;
  EXPECT_ANSI_EQ("Лист", mapper->GetObjTypeName(2702));
  ASSERT_TRUE(std::filesystem::exists(Cache));
  const auto rows = CachedRows();
  EXPECT_EQ(Lib->ScriptTypes().size(), rows.size());
  // The file keeps the class that declared the type. The module started from it further down still
  // answers with PrintFormClass, so that substitution is made when a lookup is answered and is not
  // written into the rows.
  EXPECT_NE(rows.end(), std::find(rows.begin(), rows.end(), std::make_pair(AnsiString("Лист"), AnsiString(PreviewClass))));

  // Read back by a module that could no longer gather the preview's types.
  Configurator->Refs.clear();
  Configurator->GetRefOfCLSID(plat::StringToGUID(UserPrefsClass));
  {
    TFreshLib fresh(Project.Get());
    EXPECT_ANSI_EQ("Лист", fresh.Lib->GetObjTypeName(2702)) << "answered from the file";
    plat::TGUID clsid{};
    EXPECT_TRUE(fresh.Lib->GetObjTypeModule(2702, clsid));
    EXPECT_EQ(plat::StringToGUID(PrintFormClass), clsid);
  }

  // A registered library newer than the file: the file no longer counts.
  std::filesystem::last_write_time(Cache, std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 365 * 20));
  {
    // The file's time was set back by 24 * 365 * 20 = 175200 hours, about twenty years, so the
    // library counts as newer. The module gathers from the shortened list of classes, loses type
    // 2702 and replaces the file.
    TFreshLib fresh(Project.Get());
    EXPECT_ANSI_EQ("Тип (2702)", fresh.Lib->GetObjTypeName(2702)) << "gathered anew";
  }
  const auto rebuilt = CachedRows();
  EXPECT_TRUE(std::none_of(rebuilt.begin(), rebuilt.end(), [](const auto& r) { return r.first == "Лист"; }))
      << "and written anew";

  // Told of a change, through the mapper or by a script, the file goes.
  mapper->TypeListChanged();
  EXPECT_FALSE(std::filesystem::exists(Cache));
  EXPECT_ANSI_EQ("Пользователь", mapper->GetObjTypeName(2420));
  EXPECT_TRUE(std::filesystem::exists(Cache));
  TComPtr<qrvtest::TFakeClientSession> session(plat::Construct<qrvtest::TFakeClientSession>());
  TComPtr<qrv::TParamProcessor> frame(plat::Construct<qrv::TParamProcessor>(session.Get()));
  // Procedure 198 takes no arguments and is the script's way to the same notice: the file must be
  // gone afterwards, just as after TypeListChanged.
  Lib->GetResult(frame.Get(), 12 * 65536 + 198, 0, 0);
  EXPECT_FALSE(std::filesystem::exists(Cache));
  session->FreeContexts();
}

TEST_F(ABLLibTypesCacheTest, ADamagedFileIsBuiltAgain) {
  // The name itself does not matter. The first lookup of any type gathers the list and writes the
  // file that is then damaged.
  Lib->GetObjTypeName(1);
  ASSERT_TRUE(std::filesystem::exists(Cache));
  for (const char* damage : {"не список типов", ""}) {
    // The stream is a temporary, so it is flushed and closed at the end of the statement and the
    // module started next sees the damaged content. The second round leaves an empty file.
    std::ofstream(Cache, std::ios::binary | std::ios::trunc) << damage;
    // A new module is needed in each round, because the first one already holds the list in memory
    // and would not look at the file.
    TFreshLib fresh(Project.Get());
    EXPECT_ANSI_EQ("Лист", fresh.Lib->GetObjTypeName(2702)) << damage;
    EXPECT_EQ(Lib->ScriptTypes().size(), CachedRows().size()) << "replaced by a good one";
  }
}

TEST_F(ABLLibTypesCacheTest, AFileThatCannotBeWrittenIsTheCallersError) {
  // A folder in the file's place: the list is built but cannot be kept.
  std::filesystem::create_directories(Cache / "в пути");
  qrv::IABLMapper* mapper = Lib;
  TDeclaringModule::Mappings = 0;
  // The exception comes from writing, after the modules have been asked. The count of 1 over this
  // lookup and the next shows that the finished list was kept although the first caller got an
  // error.
  EXPECT_THROW(mapper->GetObjTypeName(2702), plat::EInOutError);
  EXPECT_ANSI_EQ("Лист", mapper->GetObjTypeName(2702)) << "the list built stays in use";
  EXPECT_EQ(1, TDeclaringModule::Mappings.load()) << "and is not built again";
  for (const auto& entry : std::filesystem::directory_iterator(Cache.parent_path()))
    EXPECT_NE(".tmp", entry.path().extension().string()) << "no half-written file is left";
}

TEST_F(ABLLibTypesCacheTest, LookupsAtOnceBuildTheListOnce) {
  qrv::IABLMapper* mapper = Lib;
  for (Integer round = 0; round < 3; ++round) {
    // Dropping the list and its file puts each round back to the start; otherwise memory or the
    // file would answer and no module would be asked. The counter is cleared before the threads
    // start.
    mapper->TypeListChanged();
    TDeclaringModule::Mappings = 0;
    std::vector<std::thread> threads;
    std::atomic<Integer> right{0};
    for (Integer t = 0; t < 8; ++t)
      threads.emplace_back([&] { right += mapper->GetObjTypeName(2702) == "Лист" ? 1 : 0; });
    // The threads use locals by reference, so they must all be joined before the counts are read
    // and before those locals go out of scope. The pause in the declaring module keeps the first
    // gathering open long enough for the other lookups to overlap it.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(8, right.load());
    EXPECT_EQ(1, TDeclaringModule::Mappings.load()) << "round " << round;
  }
  TComPtr<qrv::IRelation> list;
  ASSERT_TRUE(mapper->GetTypeList(list));
  ASSERT_TRUE(list);
  EXPECT_EQ(static_cast<Integer>(Lib->ScriptTypes().size()), list->Get_RecordCount());
  EXPECT_EQ(6, list->Get_SectorCount());
  EXPECT_ANSI_EQ("CLSID", list->Get_Sector(5)->Get_Name());
}

// The constants a script sees: the fixed ones, then those of the
// configuration's group, read through the real string stores.
struct TConst {
  AnsiString Name, Value;
  Integer Kind;
  bool operator==(const TConst& o) const { return Name == o.Name && Value == o.Value && Kind == o.Kind; }
};

// Collects what the module reports, in the order reported. The test relies on that order, since it
// separates the fixed constants from the configured ones by position.
std::vector<TConst> MappedConstants(abllib::TpmABLLib* lib) {
  std::vector<TConst> consts;
  lib->OnMapConstant(nullptr, [&](const AnsiString& name, const AnsiString& value, Integer kind) {
    consts.push_back({name, value, kind});
  });
  return consts;
}

TEST_F(ABLLibStoreTest, ScriptConstants) {
  auto* lib = StartLinked<abllib::TpmABLLib>(ABLLibClass);
  const std::vector<TConst> fixed = MappedConstants(lib);
  ASSERT_EQ(17u, fixed.size()) << "without the settings service only the fixed ones";
  EXPECT_EQ((TConst{"Пропись_ДеньгиБезКопеек", "0", 1}), fixed.front());
  EXPECT_EQ((TConst{"Размер_1Гб", "1073741824", 1}), fixed.back());
  EXPECT_TRUE(std::all_of(fixed.begin(), fixed.end(), [](const TConst& c) { return c.Kind == 1; }));

  TComPtr<qrv::fakes::TParamSettingsFake> settings(plat::Construct<qrv::fakes::TParamSettingsFake>());
  Project->Interfaces[qrv::IParamSettings::IID] = TComPtr<qrv::IParamSettings>(settings.Get());
  EXPECT_EQ(17u, MappedConstants(lib).size()) << "no constants group";

  const Integer number = lib->StoreNumberResource(2.5, false);
  const Integer text = lib->StoreTextResource("Значение", 64, false);
  const Integer confText = lib->StoreTextResource("Из конфигурации", 64, true);
  using qrv::fakes::TParam;
  // The field type says how the initial value is to be read: with 1 it is the value itself, with 2
  // a reference to a stored number, with 3 a reference to a stored text. The attribute 2 goes with
  // the text that was put into the configuration's store.
  const auto param = [](Integer id, const char* name, Integer dataType, Integer fieldType, Integer initial,
                        Integer attributes = 0) {
    TParam p;
    p.ID = id, p.ShortName = name, p.DataType = dataType, p.FieldType = fieldType, p.InitialValue = initial;
    p.Options = attributes;
    return p;
  };
  settings->Paths["Константы конфигурации"] = 7;
  // One parameter can yield several constants, named after it and its list entry. Data type 16
  // gives powers of two by position, so the third entry is 4; type 15 gives the position, so the
  // third is 2. Type 5 takes the number from pairs such as x=10, or its initial value 42 when it
  // has no list. Types -1 and 4 yield nothing.
  settings->Sets[7] = {param(1, "Вид", 16, 1, 0),          param(2, "Порядок", 15, 1, 0),
                       param(3, "Пары", 5, 1, 0),          param(4, "Целое", 5, 1, 42),
                       param(5, "ПоСтилю", -1, 1, 0),      param(6, "Дробное", 6, 2, number),
                       param(7, "Строка", 10, 3, text),    param(8, "Конф", 10, 3, confText, 2),
                       param(9, "Другой", 4, 1, 0)};
  // The two parameters that must yield no constants get lists as well, so their absence from the
  // result is due to their data type and not to missing entries.
  for (Integer id : {1, 2, 5, 9}) settings->ValueLists[id] = {{"А", 0}, {"Б", 0}, {"В", 0}};
  settings->ValueLists[3] = {{"x=10", 0}, {"y=20", 0}};
  const std::vector<TConst> all = MappedConstants(lib);
  ASSERT_GE(all.size(), 17u);
  // The size check just before makes this offset valid; the first 17 entries are the fixed
  // constants already checked.
  const std::vector<TConst> configured(all.begin() + 17, all.end());
  const std::vector<TConst> expected = {
      {"Вид_А", "1", 1},       {"Вид_Б", "2", 1},       {"Вид_В", "4", 1},
      {"Порядок_А", "0", 1},   {"Порядок_Б", "1", 1},   {"Порядок_В", "2", 1},
      {"Пары_x", "10", 1},     {"Пары_y", "20", 1},     {"Целое", "42", 1},
      {"Дробное", plat::FloatToStr(2.5), 1}, {"Строка", "Значение", 0}, {"Конф", "Из конфигурации", 0}};
  ASSERT_EQ(expected.size(), configured.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_ANSI_EQ(expected[i].Name, configured[i].Name);
    EXPECT_ANSI_EQ(expected[i].Value, configured[i].Value) << AnsiToUtf8Print(expected[i].Name);
    EXPECT_EQ(expected[i].Kind, configured[i].Kind) << AnsiToUtf8Print(expected[i].Name);
  }
  Project->Interfaces.erase(qrv::IParamSettings::IID);
}

}  // namespace

namespace {

// The module a class or variable-type handle names, and a type's identifier.
TEST_F(ABLLibTypesTest, ModulesOfScriptTypesThroughTheirHandles) {
  TComPtr<TSession> session = NewSession("petrov");
  TComPtr<qrv::TParamProcessor> frame(plat::Construct<qrv::TParamProcessor>(session.Get()));
  // The value travels as the frame's object and the result starts with an old text, so an expected
  // empty answer means that the member cleared it.
  const auto read = [&](Integer type, Integer member, Integer value) {
    frame->SetObj(qrv::AsPointer(value));
    frame->GetStrResult()->Assign("прежний");
    Lib->GetResult(frame.Get(), 12 * 65536 + member, static_cast<plat::Word>(type), 0);
    return frame->GetStrResult()->AsAnsiString();
  };
  struct {
    Integer Type;
    Integer Member;
    Integer Value;
    AnsiString Text;
  } const rows[] = {
      {2063, 2064, 2420, UserPrefsClass}, {2072, 2074, 2420, UserPrefsClass},
      {2063, 2064, 2702, PreviewClass},  // as declared, not the module serving it
      {2063, 2064, 2400, ""},  {2063, 2064, 0, ""}, {2072, 2074, 31999, ""},
      {2072, 2073, 3, "строка"},
  };
  for (const auto& row : rows) EXPECT_ANSI_EQ(row.Text, read(row.Type, row.Member, row.Value)) << row.Type << " " << row.Value;
  session->FreeContexts();
}

// The module's own types in the configuration's list: the class of a
// script object by name and number, and the list a client picks from.
TEST_F(ABLLibTypesTest, ObjectClassesFromTheTypesList) {
  // The module's own class joins the list before the first lookup, so its types are in the first
  // gathering and no notice of a change is needed.
  Configurator->GetRefOfCLSID(ABLLibClass);
  qrv::IABLMapper* mapper = Lib;
  TComPtr<TSession> session = NewSession("petrov");
  AnsiString name;
  mapper->GetModuleObjTypeName(name, session.Get(), 2063, abllib::TpmABLLib::StrGUID());
  EXPECT_ANSI_EQ("КлассОбъекта", name);
  mapper->GetModuleObjTypeName(name, session.Get(), 2150, abllib::TpmABLLib::StrGUID());
  EXPECT_ANSI_EQ("ПериодРасчета", name);
  EXPECT_EQ(2700, mapper->GetModuleObjType(session.Get(), "ДниМесяца", abllib::TpmABLLib::StrGUID()));
  plat::TGUID clsid{};
  ASSERT_TRUE(mapper->GetObjTypeModule(2410, clsid));
  EXPECT_EQ(ABLLibClass, clsid);

  EXPECT_ANSI_EQ("Целое", Lib->GetObjectName(session.Get(), 2063, 5, 0, 0));
  EXPECT_ANSI_EQ("Дата", Lib->GetObjectName(session.Get(), 2063, 2400, 0, 0));
  EXPECT_ANSI_EQ("Лист", Lib->GetObjectName(session.Get(), 2072, 2702, 0, 0));
  // The 7 is the value held before; the name alone decides the result, which is the number of the
  // type it names.
  EXPECT_EQ(2700, Lib->SetObjectName(session.Get(), 2063, 7, "ДниМесяца", nullptr));
  EXPECT_EQ(2702, Lib->SetObjectName(session.Get(), 2063, 7, "Лист", nullptr)) << "another module's type";

  TComPtr<qrv::TAnsiStringsAdapter> list(plat::Construct<qrv::TAnsiStringsAdapter>());
  ASSERT_TRUE(Lib->GetObjectValues(session.Get(), 2063, list.Get(), 0, 0));
  std::vector<AnsiString> names;
  for (Integer i = 0; i < list->Get_Count(); ++i) names.push_back(list->Get_Item(i));
  ASSERT_GT(names.size(), 19u);
  EXPECT_ANSI_EQ("Денежный", names[0]);
  EXPECT_ANSI_EQ("Цвет", names[18]);
  EXPECT_EQ(18, list->Get_ObjRef(18));
  // The list has two parts. Positions 0 to 18 are the plain value types, where the entry at 18
  // refers to 18; from 19 on come the object classes, sorted by name without regard to case and
  // referring to numbers from 2000 up.
  const std::vector<AnsiString> classes(names.begin() + 19, names.end());
  EXPECT_TRUE(std::is_sorted(classes.begin(), classes.end(),
                             [](const AnsiString& a, const AnsiString& b) { return plat::AnsiCompareText(a, b) < 0; }));
  for (const char* listed : {"ПериодРасчета", "Дата", "Лист", "ОкноПросмотра", "НомерОбъекта"})
    EXPECT_NE(classes.end(), std::find(classes.begin(), classes.end(), AnsiString(listed))) << listed;
  for (const char* left : {"ОкноПросмотраОтмеченное", "Индикатор", "Текст"})
    EXPECT_EQ(classes.end(), std::find(classes.begin(), classes.end(), AnsiString(left))) << left << ": marked types stay out";
  for (Integer i = 19; i < list->Get_Count(); ++i) EXPECT_GE(list->Get_ObjRef(i), 2000);
}

// The framework's text of an object number and its reading go through the
// module's store of number texts.
TEST_F(ABLLibStoreTest, ObjectNumbersThroughTheValueHandlers) {
  auto* lib = StartLinked<abllib::TpmABLLib>(ABLLibClass);
  TComPtr<TSession> session = NewSession("petrov");
  // The leading zero makes this text unfit to be a number, so it is stored as a row and the value
  // is negative. Plain 42 afterwards becomes the value 42 itself, even though the previous value
  // named a row.
  const plat::NativeInt stored = lib->SetObjectName(session.Get(), 24054, 0, "042", nullptr);
  EXPECT_LT(stored, 0);
  EXPECT_ANSI_EQ("042", lib->GetObjectName(session.Get(), 24054, stored, 0, 0));
  EXPECT_EQ(42, lib->SetObjectName(session.Get(), 24054, stored, "42", nullptr));
  StopModules();
}

}  // namespace
