// Module objects of scripts over the configuration module and the script
// module itself, both real: the entry's name and class, the version halves,
// the web identifier and module number, the description of the module's own
// names, a request the module does not answer, a program carried in a
// configuration tree, and an entry without a class.
#include "RunnerFixture.h"

#include "ConfigUpdaterX.h"
#include "ParamsX.h"
#include "XMLTreeItf.h"

#include <gtest/gtest.h>

namespace runnertest {
namespace {

constexpr Integer RunnerEntry = 1;
constexpr Integer ClasslessEntry = 2;

class ScriptModulesTest : public TSessionFixture {
 protected:
  void SetUp() override {
    TSessionFixture::SetUp();
    // Loading configuration objects changes the configuration: the user
    // here may do that (a plain user's refusal is tested with the library).
    Session->ConfigRight = true;
    BindRunnerModule();
    ASSERT_TRUE(Project->CheckInterface(qrv::IConfigurator::IID, Configurator.PPV()));
    const Integer ref = Configurator->GetRefOfCLSID(plat::StringToGUID(ablrunner::ABLRunnerCLSID));
    Config->ExecQuickQuery("insert into Interfaces (ID, Description, CLSIDRef, Kind) values (1, 'Программы', " +
                           std::to_string(ref) + ", 1)");
    Config->ExecQuickQuery("insert into Interfaces (ID, Description, CLSIDRef, Kind) values (2, 'Пустой', 0, 1)");
    TComPtr<qrv::IProjectModule> config;
    ASSERT_TRUE(plat::SUCCEEDED(Configurator->QueryInterface(qrv::IProjectModule::IID, config.PPV())));
    config->ReopenData();
  }
  void TearDown() override {
    Configurator.Reset();
    UnbindRunnerModule();
    TSessionFixture::TearDown();
  }
  // Runs body with м the module of the script module's class (or the
  // entry given) and у a tree; the text result П.
  AnsiString Run(const AnsiString& body, Integer entry = RunnerEntry, qrv::TXMLNodes* tree = nullptr) {
    const AnsiString text = "П(Узлы: СтруктурныйСписок): строка; переменные м: Модуль;\r\nначало м := МодульПоКлассу('" +
                            AnsiString(ablrunner::ABLRunnerCLSID) + "');" +
                            (entry == RunnerEntry ? AnsiString() : " м := " + std::to_string(entry) + ";") + "\r\n" +
                            body + "\r\nконец";
    const Integer id = AddProgram("Модули " + std::to_string(++Runs), text);
    plat::TOwned<qrv::TXMLNodes> own(plat::Construct<qrv::TXMLNodes>("у"));
    qrv::TXMLNodes* nodes = tree ? tree : own.get();
    TVariant params = static_cast<Int64>(reinterpret_cast<NativeInt>(nodes));
    return Runner->ExecABLProgram(id, params, {nodes}).AsString();
  }

  TComPtr<qrv::IConfigurator> Configurator;
  Integer Runs = 0;
};

TEST_F(ScriptModulesTest, AnEntryOfTheConfigurationIsTheModuleItsClassNames) {
  const auto version = static_cast<std::uint32_t>(Module->Version());
  EXPECT_EQ(Run("П := м.Наименование + '|' + м.Класс + '|' + ЦелоеВСтроку(м.Версия) + '.' + ЦелоеВСтроку(м.Версия(1)) +"
                " '|' + м.Идентификатор + '|' + ЦелоеВСтроку(м.Код) + '|' + м.ОбработатьВЕБЗапрос('НетТакойКоманды', '');"),
            "Программы|" + AnsiString(ablrunner::ABLRunnerCLSID) + "|" + std::to_string(version & 0xFFFF) + "." +
                std::to_string(version >> 16) + "|programs|24|");
  EXPECT_EQ(Run("П := м.Наименование + '|' + м.Класс + '|' + ЦелоеВСтроку(м.Версия(1)) + '|' + м.Идентификатор;",
                ClasslessEntry),
            "Пустой|{00000000-0000-0000-0000-000000000000}|0|");
}

// The script module describes its own names: the common programs among the
// global procedures and its program type with its members.
TEST_F(ScriptModulesTest, TheModuleDescribesItsOwnNames) {
  const Integer common = AddProgram("Прибавить", "Прибавить(А: целое): целое;\r\nОБЩАЯ;\r\nначало Прибавить := А + 1; конец");
  Storage()->SetProgramTextField(Runner.Get(), common, "ProgText",
                                 "Прибавить(А: целое): целое;\r\nОБЩАЯ;\r\nначало Прибавить := А + 1; конец");
  ASSERT_TRUE(Storage()->CanRunProgram(Runner.Get(), common));
  qrv::TXMLNodes tree("у");
  Run("м.ОписаниеABL(Узлы);", RunnerEntry, &tree);
  EXPECT_EQ(tree.GetValue("WEBIDENT"), "programs");
  EXPECT_EQ(tree.Tag(), 24);
  qrv::TXMLNodes* added = tree.NodeByName("functions\\Прибавить");
  ASSERT_NE(nullptr, added);
  EXPECT_EQ(added->Tag(), 24 << 16 | common);
  qrv::TXMLNodes* params = added->NodeByName("params");
  ASSERT_NE(nullptr, params);
  EXPECT_EQ(params->Count(), 1);
  EXPECT_NE(nullptr, tree.NodeByName("objects\\Программа\\Выполнить"));
  EXPECT_EQ(nullptr, tree.NodeByName("objects\\Модуль")) << "only what the module maps";
}

// A program exported by the script module into a configuration tree comes
// back through the module object under the name it was exported with.
TEST_F(ScriptModulesTest, AProgramComesInFromAConfigurationTree) {
  const Integer program = AddProgram("Удвоить", "Удвоить(А: целое): целое;\r\nначало Удвоить := А * 2; конец");
  plat::TOwned<qrv::TXMLNodes> root(plat::Construct<qrv::TXMLNodes>("config"));
  TComPtr<qrv::IConfigUpdater> updater(static_cast<qrv::IConfigUpdater*>(Module.get()));
  char buffer[256];
  qrv::TText path(buffer, sizeof buffer);
  ASSERT_TRUE(updater->ExportConfigObject(Session.Get(), qrv::NodeInterface(root.get()).Get(), program, &path));
  root->NodeByName("programs\\" + path.AsAnsiString())->SetName("Удвоить копия");
  root->NodeByName("programs")->SetSortedNodes(false);
  const AnsiString keys = Run("П := ЦелоеВСтроку(м.ЗагрузитьОбъектКонфигурации(Узлы, 'Удвоить копия')) + ',' +"
                              " ЦелоеВСтроку(м.ЗагрузитьОбъектКонфигурации(Узлы, 'Удвоить копия'));",
                              RunnerEntry, root.get());
  const AnsiString first = keys.substr(0, keys.find(','));
  EXPECT_NE(first, "0");
  EXPECT_NE(first, std::to_string(program)) << "a program of its own";
  EXPECT_EQ(keys, first + "," + first) << "taken once";
  EXPECT_EQ(Storage()->ProgramTextField(std::stoi(first), "ProgText"), Storage()->ProgramTextField(program, "ProgText"));
  EXPECT_EQ(Run("П := ЦелоеВСтроку(м.ЗагрузитьОбъектКонфигурации(Узлы, 'х'));", ClasslessEntry, root.get()), "0");
}

// Looking a class up only reads the configuration: an unknown class finds
// no entry and leaves the table of classes as it was, however often asked.
TEST_F(ScriptModulesTest, LookingUpAnUnknownClassAddsNoRow) {
  const AnsiString before = Scalar(Config.get(), "select count(*) from CLSIDRes");
  EXPECT_EQ(Run("м := МодульПоКлассу('{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}'); П := ЦелоеВСтроку(м);"
                " м := МодульПоКлассу('{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F1}'); П := П + ЦелоеВСтроку(м);"),
            "00");
  EXPECT_EQ(Scalar(Config.get(), "select count(*) from CLSIDRes"), before);
}

// The parameters module reads the tree posted with its request as the tree
// itself: what the script's tree held stays beside the set written into
// it; a path naming no set writes nothing; the tree comes back in.
TEST_F(ScriptModulesTest, AConfigurationObjectOfTheParametersModuleIsTheScriptsTree) {
  const AnsiString paramsClass = "{963BA008-3F40-4223-BCC6-B01A3A9A4A38}";
  TComPtr<qrv::IParamSettings> params;
  ASSERT_TRUE(Project->CheckInterface(qrv::IParamSettings::IID, params.PPV()));
  const Integer set = params->FindParamSet("Справочники", plat::WordTrue);
  Config->ExecQuickQuery("insert into ParamSet (ID, ParamMapID, Name, ShortName, OrderNo, DataType) values (60, " +
                         std::to_string(set) + ", 'Код', 'Code', 1, 5)");
  TComPtr<qrv::IProjectModule> paramsModule;
  ASSERT_TRUE(plat::SUCCEEDED(params->QueryInterface(qrv::IProjectModule::IID, paramsModule.PPV())));
  paramsModule->ReopenData();
  Config->ExecQuickQuery("insert into Interfaces (ID, Description, CLSIDRef, Kind) values (3, 'Параметры', " +
                         std::to_string(Configurator->GetRefOfCLSID(plat::StringToGUID(paramsClass))) + ", 1)");
  TComPtr<qrv::IProjectModule> config;
  ASSERT_TRUE(plat::SUCCEEDED(Configurator->QueryInterface(qrv::IProjectModule::IID, config.PPV())));
  config->ReopenData();

  qrv::TXMLNodes tree("у");
  tree.NodeByName("свой", true)->SetValue("Метка", "есть");
  const AnsiString result =
      Run("м := МодульПоКлассу('" + paramsClass + "');"
          " П := ЦелоеВСтроку(м.СохранитьОбъектКонфигурации(Узлы, 0, 'Справочники')) +"
          " ЦелоеВСтроку(м.СохранитьОбъектКонфигурации(Узлы, 0, 'Нет\\Такого')) + ',' +"
          " ЦелоеВСтроку(м.ЗагрузитьОбъектКонфигурации(Узлы, 'Справочники'));",
          RunnerEntry, &tree);
  EXPECT_EQ(result, "10," + std::to_string(set));
  qrv::TXMLNodes* own = tree.NodeByName("свой", false);
  ASSERT_NE(nullptr, own) << "the script's own nodes came back";
  EXPECT_EQ(own->GetValue("Метка"), "есть");
  EXPECT_NE(nullptr, tree.NodeByName("params\\Справочники", false));
}

}  // namespace
}  // namespace runnertest
