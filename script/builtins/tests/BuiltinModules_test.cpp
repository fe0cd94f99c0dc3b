// Modules of the configuration as scripts see them, over a module built on
// the framework's own module class and a configuration service in memory:
// the entry's name and class, the version halves, web requests with and
// without an answer, configuration objects carried raw both ways, the
// description of one module and of the whole library, data managers, and
// the markers of the common programs and of the program store.
#include "BuiltinDispatch.h"

#include "BuiltinTestKit.h"
#include "ConfigUpdaterX.h"
#include "DataMan.h"
#include "FakeConfigurator.h"
#include "FakeProjectManager.h"
#include "XMLRequest.h"

#include <gtest/gtest.h>

namespace qrv::abl::test {
namespace {

// The fixture stores this identifier as class reference 3 and lists the module under it in the
// project, and StrGUID returns it as text. A row is found through the reference and its module
// through the list, so all of these must use the same value.
constexpr TGUID ModuleClassID = "{5B0E6A51-7C1D-4E0B-9A3F-1D2C3B4A5F60}"_guid;
constexpr Integer ModuleEntry = 12;    // the module's row of the configuration
constexpr Integer ClasslessEntry = 13;  // a row that names no class
// Scripts see this number as the module's code. The description also puts it in the upper 16 bits
// of member numbers: member 2301 becomes 41 << 16 | 2301 = 2689277.
constexpr Word ModuleNumber = 41;

// A module of the configuration whose answers the tests set.
class TpmScripted : public TElementImpl<TpmScripted, TProjectModule, IConfigUpdater> {
 public:
  using TElementImpl::TElementImpl;
  static AnsiString WebIdent() { return "scripted"; }
  static AnsiString StrGUID() { return plat::GUIDToString(ModuleClassID); }
  // Two halves of 16 bits: the script reads the low half, 3, without an argument and the high
  // half, 7, with the argument 1. Different halves make a swap visible.
  Integer Version() override { return 0x00070003; }
  WordBool ExportConfigObject(IClientSession*, IXMLNodes*, Integer, TText*) override { return 0; }
  // Leaves a trace of the call in the tree itself: the path it was given goes into the attribute
  // "Name" of a child "loaded". The script can then check both that name and the returned 5, a
  // number no default would give.
  Integer ImportConfigObject(IClientSession*, IXMLNodes* nodes, const AnsiString& path) override {
    NodeOf(nodes)->NodeByName("loaded", true)->SetValue("Name", path);
    return 5;
  }
  WordBool ImportConfigNodes(IClientSession*, IXMLNodes*) override { return 0; }
};

// The entries of the configuration's module table.
class TEntryConfigurator : public qrvtest::TFakeConfigurator {
 public:
  std::map<Integer, std::pair<AnsiString, Integer>> Entries;  // id: description, class reference
  // Goes from a class reference back to its row. Reference 0 means "no class" and must not match,
  // or the classless row, which also stores 0, would be found by it.
  Integer GetInterfaceOfRef(Integer ref) override {
    for (const auto& [id, entry] : Entries)
      if (ref != 0 && entry.second == ref) return id;
    return 0;
  }
  // An unknown row and a row without a class both give 0, so callers cannot tell the two apart by
  // this answer.
  Integer GetRefOfInterface(Integer id) override {
    auto it = Entries.find(id);
    return it == Entries.end() ? 0 : it->second.second;
  }
  AnsiString GetInterfaceDescription(Integer id) override {
    auto it = Entries.find(id);
    return it == Entries.end() ? AnsiString() : it->second.first;
  }
};

// Wires one module into a fake session along the path a script takes: class text, class reference,
// configuration row, then the module listed in the project. Tests change the answers through the
// module's handlers and through the Configurator before calling Run.
class ModulesTest : public ::testing::Test {
 protected:
  // Reference 3 links the two tables: Refs turns it into the class identifier and Entries gives it
  // to row 12. Row 13 keeps reference 0 and so stays without a module.
  ModulesTest() {
    Module->SetModuleID(ModuleNumber);
    Configurator->Refs[3] = ModuleClassID;
    Configurator->Entries[ModuleEntry] = {"Тестовый модуль", 3};
    Configurator->Entries[ClasslessEntry] = {"Без класса", 0};
    Project().Interfaces[IConfigurator::IID] = TComPtr<IConfigurator>(Configurator.Get());
    Project().Modules.push_back(
        {ModuleClassID, TComPtr<plat::IInterface>(static_cast<IProjectModule*>(Module.get()))});
  }
  // The body runs before the members are destroyed, so the project's list lets go of the module
  // while it is still alive. Without this the session, which is destroyed last, would hold a
  // pointer to a freed module.
  ~ModulesTest() override { Project().Modules.clear(); }
  // The cast is unchecked: it relies on the test session having been built with the fake project
  // manager.
  qrvtest::TFakeProjectManager& Project() {
    return *static_cast<qrvtest::TFakeProjectManager*>(Session.Host.Session().Project.Get());
  }
  // Runs a program whose text result is П, with м the module of entry.
  AnsiString Run(Integer entry, const AnsiString& body, const AnsiString& vars = AnsiString()) {
    // The entry decides how м is set. For ModuleEntry the look-up gets the class text; for 0 it
    // gets an empty text and м stays 0; for another number the look-up is followed by an
    // assignment, so 13 gives "м := 13;". The last way is needed because a row without a class
    // cannot be found by class.
    return Session.RunText("П: строка; переменные м: Модуль; " + vars + "\r\nначало м := МодульПоКлассу('" +
                               (entry == ModuleEntry ? plat::GUIDToString(ModuleClassID) : AnsiString()) + "');" +
                               (entry == ModuleEntry || entry == 0 ? AnsiString()
                                                                   : " м := " + std::to_string(entry) + ";") +
                               "\r\n" + body + "\r\nконец",
                           nullptr);
  }

  // Members are destroyed in reverse order: the module first, then the configurator, then the
  // session. The fixture's destructor has to empty the project's module list before that starts.
  TLibSession Session;
  TComPtr<TEntryConfigurator> Configurator{plat::Construct<TEntryConfigurator>()};
  // The module comes from plat::Construct and has to go back through plat::Free, so the default
  // deleter of unique_ptr must not be used here.
  struct TFree {
    void operator()(TpmScripted* module) const { plat::Free(module); }
  };
  std::unique_ptr<TpmScripted, TFree> Module{plat::Construct<TpmScripted>()};
};

// Each part of the text comes from a different source: the name from the row, the class from the
// reference table, the version, ident and code from the bound module. A wrong link between them
// shows up as one wrong field.
TEST_F(ModulesTest, AnEntryTellsItsNameClassVersionAndCode) {
  EXPECT_EQ(Run(ModuleEntry, "П := м.Наименование + '|' + м.Класс + '|' + ЦелоеВСтроку(м.Версия) + '.' +"
                             " ЦелоеВСтроку(м.Версия(1)) + '|' + м.Идентификатор + '|' + ЦелоеВСтроку(м.Код);"),
            "Тестовый модуль|" + plat::GUIDToString(ModuleClassID) + "|3.7|scripted|41");
}

// A row without a class binds no module: the empty identifier, version 0,
// and a cleared ident and code.
TEST_F(ModulesTest, AnEntryWithoutAClassBindsNoModule) {
  EXPECT_EQ(Run(ClasslessEntry, "П := м.Наименование + '|' + м.Класс + '|' + ЦелоеВСтроку(м.Версия(1)) + '|' +"
                                " м.Идентификатор + '|' + ЦелоеВСтроку(м.Код);"),
            "Без класса|{00000000-0000-0000-0000-000000000000}|0||0");
}

// Text without braces, an unknown identifier, the row's own description and an empty text must all
// give 0. Only the exact form that the class identifier is printed in finds the row.
TEST_F(ModulesTest, OnlyAClassTextInBracesFindsAnEntry) {
  struct TCase {
    const char* Text;
    bool Found;
  } const cases[] = {{"{5B0E6A51-7C1D-4E0B-9A3F-1D2C3B4A5F60}", true},
                     {"5B0E6A51-7C1D-4E0B-9A3F-1D2C3B4A5F60", false},
                     {"{00000000-0000-0000-0000-00000000FFFF}", false},
                     {"Тестовый модуль", false},
                     {"", false}};
  // Counted before the look-ups because one case asks for an identifier that is not in the table;
  // a look-up that registered it would make the table grow.
  const size_t known = Configurator->Refs.size();
  for (const TCase& c : cases) {
    const AnsiString result = Session.RunText(
        AnsiString("П: строка; переменные м: Модуль; начало м := МодульПоКлассу('") + c.Text +
            "'); если м = 0 тогда П := 'нет' иначе П := м.Наименование; конец",
        nullptr);
    EXPECT_EQ(result, c.Found ? "Тестовый модуль" : "нет") << c.Text;
  }
  EXPECT_EQ(Configurator->Refs.size(), known) << "a look-up adds no class";
}

TEST_F(ModulesTest, WebRequestsAnswerTheirResultAsXmlOrNothing) {
  std::vector<AnsiString> seen;
  // The handler answers true for both tokens but creates a result only for "Ответ". That separates
  // "handled" from "has something to return": "Молчание" is handled and still gives the script an
  // empty text.
  Module->OnHandleRequest = [&seen](TProjectModule*, IClientSession*, IXMLRequest* request) {
    seen.push_back(request->Get_Token() + "(" + request->Get_ParamString() + ")");
    if (request->Get_Token() == "Ответ") request->CreateResult()->Set_Value("Сумма", "12");
    return true;
  };
  // The list becomes the parameter string, joined by commas; "Б=два, три" holds a comma itself and
  // is therefore quoted. The third call is made with м = 0 and must reach no handler, which is why
  // two requests are expected from three calls.
  const AnsiString result =
      Run(ModuleEntry,
          "с := СоздатьСписок; с.Добавить('А=1'); с.Добавить('Б=два, три');"
          " П := м.ОбработатьВЕБЗапрос('Ответ', с) + '|' + м.ОбработатьВЕБЗапрос('Молчание', с);"
          " м := 0; П := П + '|' + м.ОбработатьВЕБЗапрос('Ответ', с);",
          "с: Список;");
  ASSERT_EQ(2u, seen.size()) << "the session offers no commands of its own";
  EXPECT_EQ(seen[0], "Ответ(А=1,\"Б=два, три\")");
  EXPECT_EQ(seen[1], "Молчание(А=1,\"Б=два, три\")");
  EXPECT_NE(result.find("Сумма=\"12\""), AnsiString::npos) << result;
  // Cutting at the first bar drops the XML of the first answer. What is left is the two separators
  // with nothing after either of them: the silent request and the call without a module.
  EXPECT_EQ(result.substr(result.find('|')), "||") << "no \"Result\", no text";
}

// The tree travels raw as the request's data and comes back in the
// answer's; an answer equal to what was sent is no success; a key of 0 is
// not sent at all.
TEST_F(ModulesTest, ConfigurationObjectsTravelRawBothWays) {
  std::vector<AnsiString> params;
  // Plays a module that reads the sent tree, adds a child "сохранено" and returns the whole tree
  // in the data of "Result". The child repeats the attribute "Имя", which proves that the
  // attributes arrived.
  Module->OnHandleRequest = [&params](TProjectModule*, IClientSession*, IXMLRequest* request) {
    auto* req = static_cast<TXMLRequest*>(NodeOf(request));
    params.push_back(req->Get_ParamString());
    plat::TMemoryStream* data = req->Data();
    // The stream was filled by the sender, so it has to be rewound before the tree is read from
    // it.
    data->SetPosition(0);
    TXMLNodes tree;
    tree.LoadRawStream(data);
    tree.NodeByName("сохранено", true)->SetValue("Из", tree.GetValue("Имя"));
    TXMLNodes* result = req->NodeByName("Result", true);
    tree.SaveRawStream(result->Data());
    return true;
  };
  // The first save returns 1 because the answer has the new child "сохранено". The script's tree
  // now holds that child, so the handler's second answer equals what was sent and the save returns
  // 0. The text is thus "1", "0", "Узел", a bar, then 5 and the name that ImportConfigObject
  // wrote.
  const AnsiString result = Run(
      ModuleEntry,
      "у := СоздатьСтруктурныйСписок('у'); у.КакСтрока('Имя') := 'Узел';"
      " П := ЦелоеВСтроку(м.СохранитьОбъектКонфигурации(у, 0, 'путь')) +"
      " ЦелоеВСтроку(м.СохранитьОбъектКонфигурации(у, 17)) + у.Узел('сохранено').КакСтрока('Из') + '|' +"
      " ЦелоеВСтроку(м.ЗагрузитьОбъектКонфигурации(у, 'Имя1')) + у.Узел('loaded').КакСтрока('Name');",
      "у: СтруктурныйСписок;");
  EXPECT_EQ(result, "10Узел|5Имя1") << "the second answer is the tree as sent: nothing written";
  ASSERT_EQ(2u, params.size());
  EXPECT_EQ(params[0], "Path=путь");
  EXPECT_EQ(params[1], "NodeID=17") << "an empty name is not sent either";
  // Without a module both calls return 0 and the tree keeps its zero children, so a failed load
  // leaves no half-made "loaded" node behind.
  EXPECT_EQ(Run(ClasslessEntry,
                "у := СоздатьСтруктурныйСписок('у'); П := ЦелоеВСтроку(м.СохранитьОбъектКонфигурации(у, 1)) +"
                " ЦелоеВСтроку(м.ЗагрузитьОбъектКонфигурации(у, 'х')) + ЦелоеВСтроку(у.ЧислоУзлов);",
                "у: СтруктурныйСписок;"),
            "000");
}

// Loading changes the configuration: a session without that right is
// refused before the module is asked; saving goes to the module, which
// checks its own rights.
TEST_F(ModulesTest, LoadingAConfigurationObjectNeedsTheRightToChangeIt) {
  const AnsiString load =
      "у := СоздатьСтруктурныйСписок('у'); П := ЦелоеВСтроку(м.ЗагрузитьОбъектКонфигурации(у, 'Имя1'));";
  Session.Host.Session().ConfigEnabled = false;
  const AnsiString error = ErrorOf([&] { Run(ModuleEntry, load, "у: СтруктурныйСписок;"); });
  EXPECT_NE(error.find("Недостаточно прав для изменения конфигурации"), AnsiString::npos) << error;
  // The same program is run again with only the right changed, so the refusal above can have no
  // other cause.
  Session.Host.Session().ConfigEnabled = true;
  EXPECT_EQ(Run(ModuleEntry, load, "у: СтруктурныйСписок;"), "5");
}

// The module reads the key in 32 bits: a wider key is refused before
// anything is sent.
TEST_F(ModulesTest, AConfigurationKeyOutsideTheIntegerRangeIsRefused) {
  Integer requests = 0;
  Module->OnHandleRequest = [&requests](TProjectModule*, IClientSession*, IXMLRequest*) { return ++requests > 0; };
  // Both ends of the 32-bit range are accepted and one step past either end is refused. 4294967313
  // is 2^32 + 17: cut to 32 bits it would become key 17 and silently address another object.
  struct TCase {
    const char* Key;
    const char* Outcome;
  } const cases[] = {{"2147483647", "0"},
                     {"-2147483648", "0"},
                     {"2147483648", "Ключ объекта конфигурации вне допустимых пределов"},
                     {"-2147483649", "Ключ объекта конфигурации вне допустимых пределов"},
                     {"4294967313", "Ключ объекта конфигурации вне допустимых пределов"}};
  for (const TCase& c : cases) {
    AnsiString outcome;
    try {
      outcome = Run(ModuleEntry,
                    AnsiString("у := СоздатьСтруктурныйСписок('у'); П := ЦелоеВСтроку(м.СохранитьОбъектКонфигурации(у, ") +
                        c.Key + "));",
                    "у: СтруктурныйСписок;");
    } catch (const plat::Exception& e) {
      // The error text takes the place of the result, so accepted and refused keys are compared in
      // the same table.
      outcome = e.Message();
    }
    EXPECT_EQ(outcome, c.Outcome) << c.Key;
  }
  // Two of the five keys are in range; the count shows that the other three were refused before a
  // request was made.
  EXPECT_EQ(requests, 2);
}

TEST_F(ModulesTest, ADescriptionCoversOneModuleOrTheWholeLibrary) {
  // Stands in for a module's own table of script names: one type with a read-only member that
  // takes two parameters and a writable member that takes none.
  Module->OnMapIdentifiers = [](plat::TObject*, const TMapTypeProc& mapType, const TMapIdentProc& mapIdent,
                                const TParamsProc& params, const TMapPRMProc& prm) {
    mapType("Тестовый", 2300, -1);
    mapIdent("Сумма", 2301, 2, true, params({prm("Слагаемое", 1), prm("Ещё", 3)}), nullptr);
    mapIdent("Имя", 2302, 3, false, nullptr, nullptr);
  };
  // Traced: ident "scripted" and code 41; one child, "objects"; type number 2300 as it was given;
  // the member number with 41 in its upper half; result type 2; then read-only 1 for "Сумма" and 0
  // for "Имя". The last part is the names of the parameters, one to a line.
  const AnsiString one =
      Run(ModuleEntry,
          "у := СоздатьСтруктурныйСписок('у'); м.ОписаниеABL(у); т := у.Узел('objects\\Тестовый');"
          " П := у.КакСтрока('WEBIDENT') + ЦелоеВСтроку(у.Привязка) + ',' + ЦелоеВСтроку(у.ЧислоУзлов) + ',' +"
          " ЦелоеВСтроку(т.Привязка) + ЦелоеВСтроку(т.Узел('Сумма').Привязка) + т.Узел('Сумма').КакСтрока('ResType') +"
          " т.Узел('Сумма').КакСтрока('ReadOnly') + ЦелоеВСтроку(т.Узел('Имя').КакЦелое('ReadOnly')) + ',' +"
          " т.Узел('Сумма').Узел('params').Текст;",
          "у, т: СтруктурныйСписок;");
  EXPECT_EQ(one, "scripted41,1,2300" + std::to_string(ModuleNumber << 16 | 2301) + "210,Слагаемое\r\nЕщё");

  // With м = 0 the library itself is described: no ident, number 0, the built-in functions and
  // types with their own numbers. The last 1 confirms that the type of the scripted module is not
  // mixed in.
  const AnsiString whole =
      Run(0,
          "у := СоздатьСтруктурныйСписок('у'); м.ОписаниеABL(у); П := у.КакСтрока('WEBIDENT') + ЦелоеВСтроку(у.Привязка) +"
          " ',' + ЦелоеВСтроку(у.Узел('functions').Узел('МодульПоКлассу').Привязка) + ',' +"
          " у.Узел('objects\\Модуль').Узел('Версия').Узел('params').Текст +"
          " у.Узел('objects\\СтруктурныйСписок').КакСтрока('inherited') + ',' +"
          " ЦелоеВСтроку(у.Узел('objects\\Тестовый') = 0);",
          "у: СтруктурныйСписок;");
  EXPECT_EQ(whole, "0,1124,[Конфигурация]1190,1");

  EXPECT_EQ(Run(ClasslessEntry,
                "у := СоздатьСтруктурныйСписок('у'); м.ОписаниеABL(у); П := ЦелоеВСтроку(у.ЧислоУзлов) + у.КакСтрока('WEBIDENT');",
                "у: СтруктурныйСписок;"),
            "0")
      << "an entry without a module describes nothing, not the library";
}

TEST_F(ModulesTest, DataManagersOfAModuleAreLentByName) {
  // The module is passed as the owner, so the test does not free the manager; it goes when the
  // module goes.
  auto* people = plat::Construct<TDataManager>(Module.get());
  people->SetName("People");
  // The digits are one per look-up: 1 for the name that exists, 0 for an unknown name, 0 for a
  // known name asked of м = 0.
  const AnsiString result = Run(ModuleEntry,
                                "д := м.НайтиДанные('People'); П := ЦелоеВСтроку(д <> 0); д := м.НайтиДанные('Нет');"
                                " П := П + ЦелоеВСтроку(д <> 0); м := 0; П := П + ЦелоеВСтроку(м.НайтиДанные('People') <> 0);",
                                "д: КонтейнерДанных;");
  EXPECT_EQ(result, "100");
}

// A lent manager stays usable in later runs of the session while its
// module lives; once the module has freed it, a run given its address
// meets a bad object, not freed memory.
TEST_F(ModulesTest, ALentDataManagerDiesWithItsModule) {
  auto* people = plat::Construct<TDataManager>(Module.get());
  people->SetName("People");
  EXPECT_EQ(Run(ModuleEntry, "д := м.НайтиДанные('People'); П := ЦелоеВСтроку(д <> 0);", "д: КонтейнерДанных;"), "1");
  // Compiles a separate program and hands it the bare address as its first parameter. The test
  // itself does not read through the pointer after the module is gone; it only lets the run judge
  // the address.
  const auto useLater = [&] {
    return ErrorOf([&] {
      Session.RunText("П(д: КонтейнерДанных): строка;\r\nначало П := ЦелоеВСтроку(д.ЧислоЗаписей); конец",
                      [people](TProcessor& p) { p.SetMainPtrParam(0, people); });
    });
  };
  EXPECT_EQ(useLater(), "(no error)");
  // The project's list must be emptied before the module is freed, otherwise it would keep a
  // pointer to freed memory.
  Project().Modules.clear();
  Module.reset();
  EXPECT_EQ(useLater(), BadObjectRefText);
}

// The module here overrides neither member, so the script sees the base class: nothing is added to
// the list (0), and there is no connection (the comparison with 0 gives 1).
TEST_F(ModulesTest, ConnectionsAndDataListsOfModulesAreTheDefaults) {
  EXPECT_EQ(Run(ModuleEntry,
                "с := СоздатьСписок; м.СписокДанных(с); П := ЦелоеВСтроку(с.Количество) + ЦелоеВСтроку(м.Подключение = 0);",
                "с: Список;"),
            "01");
}

TEST_F(ModulesTest, TheProgramStoreFindsNothingWithoutStoredPrograms) {
  EXPECT_EQ(Session.RunText("П: строка; переменные м: МенеджерПрограмм;\r\nначало м := МенеджерПрограмм;"
                            " м.НачатьЗагрузкуПрограмм; м.ЗакончитьЗагрузкуПрограмм;"
                            " П := ЦелоеВСтроку(м <> 0) + ЦелоеВСтроку(м.НайтиПрограмму('Нет такой') = 0); конец",
                            nullptr),
            "11");
}

// Members that reach the module do nothing while a watch is evaluated.
TEST_F(ModulesTest, AWatchSendsNothingToTheModule) {
  Integer requests = 0;
  Module->OnHandleRequest = [&requests](TProjectModule*, IClientSession*, IXMLRequest*) { return ++requests > 0; };
  TProcessor p;
  Session.Host.Context().Bind(p);
  p.Watching = true;
  auto* tree = new TXMLNodes("у");
  p.RegisterObject(tree);
  for (const Integer member : {1396, 1397, 1401, 1402}) {
    // Reset in each round, so that every member has to raise the flag itself and none passes on
    // the flag left by the one before.
    p.WatchDisabled = false;
    // A module value in a script is the number of its row, not an address, so the number 12 is
    // stored where other types keep a pointer.
    p.Obj = reinterpret_cast<Pointer>(static_cast<NativeInt>(ModuleEntry));
    p.PushPtr(tree);
    p.GetResult(member, 1390, 1);
    // Takes back the tree pushed for this call, so that the next member starts with the stack as
    // it was.
    p.Pop();
    EXPECT_TRUE(p.WatchDisabled) << member;
  }
  EXPECT_EQ(0, requests);
}

}  // namespace
}  // namespace qrv::abl::test
