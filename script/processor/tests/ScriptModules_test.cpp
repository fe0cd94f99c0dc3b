// Module objects of scripts over the configuration module and the script
// module itself, both real: the entry's name and class, the version halves,
// the web identifier and module number, the description of the module's own
// names, a request the module does not answer, a program carried in a
// configuration tree, and an entry without a class.
#include "RunnerFixture.h"

#include "ConfigUpdaterX.h"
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

}  // namespace
}  // namespace runnertest
