// The registry modules as the rest of the system uses them: through the
// framework's registry helper and table routines, from several sessions at
// once, and through the configuration tree exchange.
#include "AnsiStrings.h"
#include "CfgRegistry.h"
#include "ConfigUpdaterX.h"
#include "DataMan.h"
#include "FakeConfigurator.h"
#include "TwoColumnTable.h"
#include "PrintAnsi.h"
#include "RegistryFixture.h"
#include "Relation.h"
#include "UText.h"
#include "XMLTree.h"
#include "XMLTreeItf.h"

#include <memory>
#include <atomic>
#include <thread>

using namespace qrv;
using plat::TComPtr;
using regtest::RegistryModules;

namespace {

TEST_F(RegistryModules, HelperReadsDefaultsAndStoresOnTheFirstWrite) {
  TRegistryHelper helper(Project.Get());
  ASSERT_TRUE(helper.OpenPath("Конфигурация\\Программы\\Служебные", IConfigRegistry::IID));
  // Nothing is stored under the path yet. The helper still opens it and gives neutral values, and
  // the write that follows creates the nodes and the entry.
  EXPECT_EQ(0, helper.ReadInteger("Замена и удаление объектов"));
  EXPECT_EQ(0, helper.CountOfEntries());
  helper.WriteInteger("Замена и удаление объектов", 15);
  helper.WriteBoolean("Включено", true);
  helper.WriteFloat("Доля", 0.5);
  TAnsiStrings lines;
  lines.SetText("первая\r\nвторая");
  helper.WriteStrings("Запрет", &lines);
  plat::TMemoryStream bytes;
  bytes.WriteBuffer("\0\1\2", 3);
  // A stream is stored from its current position, so only the last two of the three bytes get into
  // the registry.
  bytes.SetPosition(1);
  helper.WriteStream("Поток", &bytes);

  // A second helper reads everything back, so the values must come from the registry and not from
  // the object that wrote them.
  TRegistryHelper again(Project.Get());
  ASSERT_TRUE(again.OpenPath("Конфигурация\\Программы\\Служебные", IConfigRegistry::IID));
  EXPECT_EQ(15, again.ReadInteger("Замена и удаление объектов"));
  EXPECT_TRUE(again.ReadBoolean("Включено"));
  EXPECT_EQ(0.5, again.ReadFloat("Доля"));
  TAnsiStrings read;
  ASSERT_TRUE(again.ReadStrings("Запрет", &read));
  EXPECT_EQ(2, read.Count());
  EXPECT_EQ("вторая", read.Strings(1));
  plat::TMemoryStream stream;
  ASSERT_TRUE(again.ReadStream("Поток", &stream));
  EXPECT_EQ(AnsiString("\1\2", 2), AnsiString(static_cast<const char*>(stream.Memory()), 2));
  // Each of the five writes above made one entry. They are numbered from 0 in the order written,
  // so index 1 is "Включено" and index 5 lies just past the end, where the name is empty instead
  // of an error.
  EXPECT_EQ(5, again.CountOfEntries());
  EXPECT_EQ("Включено", again.NameOfEntry(1));
  EXPECT_EQ("", again.NameOfEntry(5));
  EXPECT_EQ("Служебные", Key(IConfigRegistry::IID)->Get_Node("Конфигурация\\Программы")->NodeNames());
  // The helper keeps its path when it changes registry, so the same entry name is now looked up in
  // the other database.
  EXPECT_TRUE(again.SwitchToRegistry(ISystemRegistry::IID));
  EXPECT_EQ(0, again.ReadInteger("Замена и удаление объектов")) << "the system registry holds none";
  EXPECT_FALSE(again.NodeByName("Нет")->Exists());
}

// A data manager of two columns kept as packed data in a registry entry.
class RegistryTables : public RegistryModules {
 protected:
  // The base fixture comes first because it provides the project and its databases. Tearing down
  // goes the other way round, so the table is gone before the modules are released.
  void SetUp() override {
    RegistryModules::SetUp();
    Table = std::make_unique<qrvtest::TTwoColumnTable>("Курсы");
    Dm = Table->Dm;
  }
  void TearDown() override {
    Table.reset();
    RegistryModules::TearDown();
  }
  void Add(Integer id, const char* name) { Table->Add(id, name); }
  AnsiString Rows() { return Table->Rows(); }
  std::unique_ptr<qrvtest::TTwoColumnTable> Table;
  // Taken from Table and usable only as long as Table lives.
  TDataManager* Dm = nullptr;
};

TEST_F(RegistryTables, TablesSavedToEitherRegistryLoadBack) {
  Add(1, "Рубль");
  Add(2, "Евро");
  for (bool configRegistry : {true, false}) {
    SCOPED_TRACE(configRegistry);
    SaveDataToReg(Project.Get(), Dm, "ivanov", "Таблицы", "Курсы", configRegistry);
    TComPtr<IRegistryEntry> entry =
        Entry(configRegistry ? IConfigRegistry::IID : ISystemRegistry::IID, "Таблицы", "Курсы", "ivanov");
    // Tables are stored with the stream kind, as bytes that the registry itself does not
    // interpret.
    EXPECT_EQ(rdtStream, entry->Get_DataType());
    // Without clearing, the rows added at the start would satisfy the comparison even if loading
    // did nothing.
    Dm->Relation()->Clear();
    LoadDataFromReg(Project.Get(), Dm, "ivanov", "Таблицы", "Курсы", configRegistry);
    EXPECT_EQ("1:Рубль,2:Евро", Rows());
  }
  // A stored copy kept compressed reads the same.
  Entry(IConfigRegistry::IID, "Таблицы", "Курсы", "ivanov")->Set_Compressed(-1);
  Dm->Relation()->Clear();
  LoadDataFromReg(Project.Get(), Dm, "ivanov", "Таблицы", "Курсы", true);
  EXPECT_EQ("1:Рубль,2:Евро", Rows());
  // ivanov's rows are still in the table at this point. Loading for a user without a stored copy
  // therefore has to empty it, or one user would see another's rows.
  LoadDataFromReg(Project.Get(), Dm, "petrov", "Таблицы", "Курсы", true);
  EXPECT_EQ("", Rows()) << "another user has none";
}

// Where the per-user settings root sends a session's settings.
TEST_F(RegistryModules, UserPathPicksTheRegistryAndTheKey) {
  Session->UserName = "ivanov";
  TComPtr<qrvtest::TFakeConfigurator> configurator(plat::Construct<qrvtest::TFakeConfigurator>());
  // The local registry is keyed by the database's file name without its folder, "Зарплата.gdb",
  // and its path begins with the name of the configuration. The other two registries use the
  // session's user and a fixed first node.
  configurator->Params[{-1, "DBFileName"}] = "/data/Зарплата.gdb";
  configurator->Params[{-1, "Configuration"}] = "Зарплата";
  Project->Interfaces[IConfigurator::IID] = configurator.Get();
  struct Case {
    const char* What;
    Integer Root;
    TGUID Registry;
    const char* Key;
    const char* Path;
  };
  const Case cases[] = {
      {"system registry", 0, ISystemRegistry::IID, "ivanov", "Конфигурация\\Пользовательские настройки\\Сетка"},
      {"configuration registry", 1, IConfigRegistry::IID, "ivanov",
       "Конфигурация\\Пользовательские настройки\\Сетка"},
      {"local registry", 2, IRemoteRegistry::IID, "Зарплата.gdb", "Зарплата\\Пользовательские настройки\\Сетка"},
  };
  // Raised before each write, so the rows store 11, 12 and 13. A value left by an earlier row
  // can't pass for the current one.
  Integer width = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    // The setting that picks the root is itself kept in the system registry under the shared key.
    // It has to be written before the helper opens the user path, which is when it is consulted.
    Entry(ISystemRegistry::IID, UserSettingsPath, UserSettingsEntry)->Set_AsInteger(c.Root);
    TRegistryHelper helper(Project.Get());
    ASSERT_TRUE(helper.OpenUserPath(Session.Get(), "Сетка"));
    helper.WriteInteger("Ширина", ++width);
    EXPECT_EQ(width, Entry(c.Registry, c.Path, "Ширина", c.Key)->Get_AsInteger());
    EXPECT_EQ(c.Key, helper.CurrentNode()->Get_UserName());
  }
  // The session's user must not become the key here, or the settings would end up in a file named
  // after him.
  EXPECT_FALSE(Entry(IRemoteRegistry::IID, cases[2].Path, "Ширина", "ivanov")->Exists())
      << "the local registry keeps the database file's key";
}

// Two sessions write entries of one node, which neither finds stored, at
// the same time: every entry arrives and the node is made once. Each round
// starts both on a fresh node together, so the race is run several times.
TEST_F(RegistryModules, ConcurrentWritersOfOneNodeLoseNothing) {
  constexpr int Rounds = 4;
  constexpr int PerSession = 10;
  TComPtr<ICommonRegistry> registry = Registry(ISystemRegistry::IID);
  // Serves as a meeting point and is never reset. Both threads add one per round and wait for 2 *
  // (round + 1), so round 0 starts at 2, round 1 at 4 and the last at 8.
  std::atomic<int> arrived{0};
  std::atomic<int> failures{0};
  auto nodePath = [](int round) { return "Гонка\\Круг " + std::to_string(round) + "\\Узел"; };
  auto writer = [&](const char* prefix) {
    // Each thread opens a key of its own, as separate sessions would, and they share only the
    // registry module.
    TComPtr<IRegistryKey> key = registry->OpenKey("");
    for (int round = 0; round < Rounds; ++round) {
      // The node is fetched before the threads meet, so both hold it while it is not yet stored
      // and both try to create it.
      TComPtr<IRegistryNode> node = key->Get_Node(nodePath(round));
      ++arrived;
      while (arrived.load() < 2 * (round + 1)) std::this_thread::yield();
      for (int i = 0; i < PerSession; ++i) {
        // An exception leaving a thread function would end the whole process, so failures are
        // counted here and checked after the threads have finished.
        try {
          node->EntryByName(prefix + std::to_string(i))->Set_AsInteger(i);
        } catch (const std::exception&) {
          ++failures;
        }
      }
    }
  };
  std::thread first(writer, "A"), second(writer, "B");
  first.join();
  second.join();
  EXPECT_EQ(0, failures.load());
  for (int round = 0; round < Rounds; ++round) {
    SCOPED_TRACE(round);
    TAnsiStrings names;
    names.SetText(Key(ISystemRegistry::IID)->Get_Node(nodePath(round))->EntryNames());
    // Ten entries from each thread make twenty names. The prefixes keep them apart, so a smaller
    // count means that a write was lost.
    EXPECT_EQ(2 * PerSession, names.Count());
    for (const char* prefix : {"A", "B"})
      for (int i = 0; i < PerSession; ++i)
        EXPECT_EQ(i, Entry(ISystemRegistry::IID, nodePath(round), prefix + std::to_string(i))->Get_AsInteger());
  }
  // "Гонка" is shared by all rounds and each round adds two nodes, which makes 1 + 2 * 4 = 9. A
  // node created by both threads would raise the count.
  EXPECT_EQ(AnsiString(plat::IntToStr(1 + 2 * Rounds)), Scalar(0, "select count(*) from RegNodes"));
}

TEST_F(RegistryModules, EntriesTravelInConfigurationTrees) {
  TComPtr<plat::IInterface> module;
  TComPtr<IConfigUpdater> updater;
  // The module is requested by its class identifier here, and the exchange interface is then asked
  // from that object.
  ASSERT_TRUE(Project->CheckInterface(regtest::CLSID_ConfigRegistry, module.PPV()));
  ASSERT_TRUE(plat::SUCCEEDED(module->QueryInterface(IConfigUpdater::IID, updater.PPV())));
  Entry(IConfigRegistry::IID, "Документы\\Реестры", "Основной")->Set_AsString("значение");
  TComPtr<IRegistryEntry> packed = Entry(IConfigRegistry::IID, "Документы\\Реестры", "Сжатый");
  // A packed entry of another kind travels along to show that both kind and compression survive
  // the exchange.
  packed->Set_AsInteger(99);
  packed->Set_Compressed(-1);

  TXMLNodes tree("config");
  TComPtr<IXMLNodes> root = NodeIntf<IXMLNodes>(&tree);
  char buffer[256];
  TText path(buffer, sizeof buffer);
  path.Assign("Документы\\Реестры\\Основной");
  // With an identifier of 0 the entry is named by the path. Given an identifier, as in the next
  // export, the path may be empty and comes back filled with the entry's full path.
  ASSERT_TRUE(updater->ExportConfigObject(Session.Get(), root.Get(), 0, &path));
  EXPECT_EQ("Документы\\Реестры\\Основной", path.AsAnsiString());
  path.Clear();
  ASSERT_TRUE(updater->ExportConfigObject(Session.Get(), root.Get(), packed->Get_ID(), &path))
      << "an entry named by its identifier";
  EXPECT_EQ("Документы\\Реестры\\Сжатый", path.AsAnsiString());
  path.Assign("Документы\\Нет");
  EXPECT_FALSE(updater->ExportConfigObject(Session.Get(), root.Get(), 0, &path));
  // Exported entries stand under the module's identifier, followed by the same path as in the
  // registry, and their attributes are kept as text.
  TXMLNodes* exported = tree.NodeByName("cfgregistry\\Документы\\Реестры\\Основной");
  ASSERT_TRUE(exported);
  EXPECT_EQ(AnsiString(plat::IntToStr(rdtString)), exported->GetValue("DataType"));

  // Everything is deleted for all users first, so whatever is found after the import can only have
  // come from the tree.
  Key(IConfigRegistry::IID)->Get_Node("Документы")->Delete(-1);
  EXPECT_FALSE(Entry(IConfigRegistry::IID, "Документы\\Реестры", "Основной")->Exists());
  const Integer id = updater->ImportConfigObject(Session.Get(), root.Get(), "Документы\\Реестры\\Основной");
  // The import returns the identifier of the entry it stored, or 0 when the tree has no entry
  // under the given path.
  EXPECT_NE(0, id);
  EXPECT_EQ(id, Entry(IConfigRegistry::IID, "Документы\\Реестры", "Основной")->Get_ID());
  EXPECT_EQ("значение", Entry(IConfigRegistry::IID, "Документы\\Реестры", "Основной")->Get_AsString());
  EXPECT_EQ(0, updater->ImportConfigObject(Session.Get(), root.Get(), "Документы\\Реестры\\Нет"));

  Key(IConfigRegistry::IID)->Get_Node("Документы")->Delete(-1);
  // Unlike the import by path, this takes in every exported entry, so the packed one returns as
  // well, with its value 99 and its compressed bit.
  ASSERT_TRUE(updater->ImportConfigNodes(Session.Get(), root.Get()));
  EXPECT_EQ("значение", Entry(IConfigRegistry::IID, "Документы\\Реестры", "Основной")->Get_AsString());
  TComPtr<IRegistryEntry> restored = Entry(IConfigRegistry::IID, "Документы\\Реестры", "Сжатый");
  EXPECT_EQ(99, restored->Get_AsInteger());
  EXPECT_TRUE(restored->Get_Compressed());
  // Without a tree the import reports failure by its result instead of an exception.
  EXPECT_FALSE(updater->ImportConfigNodes(Session.Get(), nullptr));
}

}  // namespace
