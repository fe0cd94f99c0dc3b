/*
 * Checks reading and writing settings through TRegistryHelper, opening registry keys, and saving a
 * table to a registry and loading it back. A fake project hands out fake registries by interface
 * id, and the tests look straight into those fakes to see under which user, path and entry a value
 * landed. The user path tests store a root number that decides which registry holds a user's
 * settings. The table tests add an in-memory relation on top of the same fixture.
 */
#include "CfgRegistry.h"

#include <memory>
#include <gtest/gtest.h>

#include "DBTypes.h"
#include "DataMan.h"
#include "FakeClientSession.h"
#include "FakeConfigurator.h"
#include "FakeProjectManager.h"
#include "FakeRegistry.h"
#include "TwoColumnTable.h"
#include "PrintAnsi.h"

using namespace qrv;
using qrvtest::TFakeClientSession;
using qrvtest::TFakeProjectManager;
using qrvtest::TFakeRegistry;

namespace {

// The configuration and system registries are registered with the project, but the local one
// (IRemoteRegistry) is left out, so opening it fails unless a test adds it.
class CfgRegistryTest : public testing::Test {
 protected:
  void SetUp() override {
    Project = TComPtr<TFakeProjectManager>(plat::Construct<TFakeProjectManager>());
    Config = TComPtr<TFakeRegistry>(plat::Construct<TFakeRegistry>(IConfigRegistry::IID));
    System = TComPtr<TFakeRegistry>(plat::Construct<TFakeRegistry>(ISystemRegistry::IID));
    Project->Interfaces[IConfigRegistry::IID] = static_cast<ICommonRegistry*>(Config.Get());
    Project->Interfaces[ISystemRegistry::IID] = static_cast<ICommonRegistry*>(System.Get());
  }
  TComPtr<TFakeProjectManager> Project;
  TComPtr<TFakeRegistry> Config, System;
};

TEST_F(CfgRegistryTest, HelperReadsDefaultsUntilAValueIsWritten) {
  TRegistryHelper helper(Project.Get());
  EXPECT_FALSE(helper.OpenPath("Конфигурация\\Программы", IRemoteRegistry::IID)) << "no local registry";
  EXPECT_EQ(0, helper.ReadInteger("Счетчик"));
  helper.WriteInteger("Счетчик", 5);  // no node: nothing
  // An empty path is refused even though this registry exists.
  EXPECT_FALSE(helper.OpenPath("", IConfigRegistry::IID));

  ASSERT_TRUE(helper.OpenPath("Конфигурация\\Программы", IConfigRegistry::IID));
  EXPECT_EQ(0, helper.ReadInteger("Счетчик"));
  // Reading a missing entry returned the default without creating the entry.
  EXPECT_FALSE(helper.EntryExists("Счетчик"));
  helper.WriteInteger("Счетчик", 5);
  helper.WriteBoolean("Флаг", true);
  helper.WriteString("Имя", "значение");
  helper.WriteFloat("Доля", 0.25);
  EXPECT_EQ(5, helper.ReadInteger("Счетчик"));
  EXPECT_TRUE(helper.ReadBoolean("Флаг"));
  EXPECT_EQ("значение", helper.ReadString("Имя"));
  // 0.25 has an exact binary form, so it can be compared for equality after being stored.
  EXPECT_EQ(0.25, helper.ReadFloat("Доля"));
  EXPECT_TRUE(Config->Has("", "Конфигурация\\Программы", "Счетчик"));
  EXPECT_EQ("1", Config->Value("", "Конфигурация\\Программы", "Флаг").Data);

  EXPECT_FALSE(helper.OpenPath("Другой", IRemoteRegistry::IID));
  EXPECT_EQ(5, helper.ReadInteger("Счетчик")) << "a failed open keeps the earlier node";
  // Four entries were written, so valid indexes are 0 to 3; the indexes just outside give an empty
  // name, not an error.
  EXPECT_EQ(4, helper.CountOfEntries());
  for (Integer index : {-1, 4}) EXPECT_EQ("", helper.NameOfEntry(index)) << index;
  EXPECT_FALSE(helper.NameOfEntry(0).empty());

  // Switching keeps the path and looks it up in the other registry, so it needs an open path and
  // fails after ClosePath.
  ASSERT_TRUE(helper.SwitchToRegistry(ISystemRegistry::IID));
  EXPECT_EQ(0, helper.ReadInteger("Счетчик")) << "the same path in the system registry";
  helper.ClosePath();
  EXPECT_FALSE(helper.SwitchToRegistry(IConfigRegistry::IID));
}

TEST_F(CfgRegistryTest, ListsStreamsAndChildNodes) {
  TRegistryHelper helper(Project.Get());
  ASSERT_TRUE(helper.OpenPath("Корень", IConfigRegistry::IID));
  TAnsiStrings lines;
  lines.Add("первая");
  lines.Add("вторая");
  helper.WriteStrings("Список", &lines);
  TAnsiStrings read;
  EXPECT_TRUE(helper.ReadStrings("Список", &read));
  EXPECT_EQ(lines.Text(), read.Text());
  EXPECT_FALSE(helper.ReadStrings("Список", nullptr));

  plat::TMemoryStream data;
  // The length is given because the data begins with a zero byte, which would end a C string at
  // once.
  data.Write("\x00\x01\x02", 3);
  data.SetPosition(1);
  helper.WriteStream("Данные", &data);
  plat::TMemoryStream back;
  EXPECT_TRUE(helper.ReadStream("Данные", &back));
  EXPECT_EQ(2, back.Size()) << "stored from the stream's position";
  plat::TMemoryStream none;
  // A missing entry still returns true and leaves the stream empty, so the result does not tell
  // whether anything was stored.
  EXPECT_TRUE(helper.ReadStream("Нет", &none));
  EXPECT_EQ(0, none.Size());

  // The child is opened relative to the helper's own node, and its path is joined with a
  // backslash.
  TComPtr<IRegistryNode> child = helper.NodeByName("Ветка");
  ASSERT_TRUE(child);
  EXPECT_EQ("Корень\\Ветка", child->Get_Path());
  child->EntryByName("x")->Set_AsInteger(1);
  // Each child name ends with a line break, the last one too.
  EXPECT_EQ("Ветка\r\n", helper.NodeNames());
  EXPECT_FALSE(helper.NodeByName(""));
}

TEST_F(CfgRegistryTest, UserPathFollowsTheStoredRoot) {
  TComPtr<TFakeClientSession> session(plat::Construct<TFakeClientSession>());
  session->Project = Project.Get();
  session->UserName = "ivanov";
  const AnsiString userNode = "Конфигурация\\Пользовательские настройки\\Сетка";
  struct Case {
    const char* What;
    Integer ConfigRoot, SystemRoot;  // -1: not stored
    TFakeRegistry* Expected;
  };
  // The order matters: nothing removes a stored root between cases, so the case with nothing
  // stored has to come first. Root 0 means the system registry and 1 the configuration registry;
  // the system registry's entry is asked first, so its 0 beats the other's 1.
  const Case cases[] = {
      {"nothing stored: system registry", -1, -1, System.Get()},
      {"configuration registry says 1", 1, -1, Config.Get()},
      {"system registry wins", 1, 0, System.Get()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    for (auto [registry, root] : {std::pair{Config.Get(), c.ConfigRoot}, std::pair{System.Get(), c.SystemRoot}}) {
      if (root >= 0)
        registry->Value("", UserSettingsPath, UserSettingsEntry) = {rdtInteger, std::to_string(root)};
    }
    TRegistryHelper helper(Project.Get());
    ASSERT_TRUE(helper.OpenUserPath(session.Get(), "Сетка"));
    helper.WriteInteger("Ширина", 80);
    EXPECT_TRUE(c.Expected->Has("ivanov", userNode, "Ширина"));
    // The first and the last case expect the same registry, so what one case wrote is emptied
    // before the next one runs.
    c.Expected->Value("ivanov", userNode, "Ширина").Data.clear();
  }
  TRegistryHelper helper(Project.Get());
  // Root 2 chooses the local registry, which this project does not have, so the path is not opened
  // and no other registry is tried.
  Config->Value("", UserSettingsPath, UserSettingsEntry) = {rdtInteger, "2"};
  System->Value("", UserSettingsPath, UserSettingsEntry) = {rdtInteger, "2"};
  EXPECT_FALSE(helper.OpenUserPath(session.Get(), "Сетка")) << "no local registry in this configuration";
  EXPECT_FALSE(helper.OpenUserPath(nullptr, "Сетка"));
  EXPECT_FALSE(helper.OpenUserPath(session.Get(), ""));
}

// Settings in the local registry live under the database file's name and
// the configuration's name, when the configuration gives them.
TEST_F(CfgRegistryTest, LocalUserPathFollowsTheConfigurationParameters) {
  TComPtr<TFakeRegistry> remote(plat::Construct<TFakeRegistry>(IRemoteRegistry::IID));
  Project->Interfaces[IRemoteRegistry::IID] = static_cast<ICommonRegistry*>(remote.Get());
  // With root 2 stored and a local registry now present, user settings go there.
  System->Value("", UserSettingsPath, UserSettingsEntry) = {rdtInteger, "2"};
  TComPtr<TFakeClientSession> session(plat::Construct<TFakeClientSession>());
  session->Project = Project.Get();
  session->UserName = "ivanov";
  TComPtr<qrvtest::TFakeConfigurator> configurator(plat::Construct<qrvtest::TFakeConfigurator>());
  struct Case {
    const char* What;
    bool Configurator;
    const char* DBFileName;
    const char* Configuration;
    const char* Key;
    const char* Root;
  };
  // Missing or empty parameters fall back to the user name as key and the standard root. Otherwise
  // the key is the file name without its folder, so D:\Data\Зарплата.gdb gives Зарплата.gdb, and
  // the configuration's name replaces the root.
  const Case cases[] = {
      {"no configuration service", false, "", "", "ivanov", "Конфигурация"},
      {"parameters not set", true, "", "", "ivanov", "Конфигурация"},
      {"database file and configuration", true, "D:\\Data\\Зарплата.gdb", "Зарплата", "Зарплата.gdb", "Зарплата"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    // Removed first in each round, so the service is there only when the case asks for it.
    Project->Interfaces.erase(IConfigurator::IID);
    if (c.Configurator) Project->Interfaces[IConfigurator::IID] = configurator.Get();
    configurator->Params[{-1, "DBFileName"}] = c.DBFileName;
    configurator->Params[{-1, "Configuration"}] = c.Configuration;
    TRegistryHelper helper(Project.Get());
    ASSERT_TRUE(helper.OpenUserPath(session.Get(), "Сетка"));
    helper.WriteInteger("Ширина", 80);
    const AnsiString node = AnsiString(c.Root) + "\\Пользовательские настройки\\Сетка";
    EXPECT_EQ("80", remote->Value(c.Key, node, "Ширина").Data);
    // The first two cases share key and node, so a leftover 80 would let the second pass without a
    // write.
    remote->Value(c.Key, node, "Ширина").Data.clear();
  }
}

TEST_F(CfgRegistryTest, RegistryKeyRaisesWhenTheRegistryIsMissing) {
  // The last argument chooses the registry: true is the configuration one, false the system one,
  // which is why erasing the latter makes the final call raise.
  EXPECT_TRUE(OpenRegistryKey(Project.Get(), "", true));
  EXPECT_EQ("ivanov", OpenRegistryKey(Project.Get(), "ivanov", false)->Get_UserName());
  try {
    OpenRegistryKey(nullptr, "", true);
    FAIL() << "no project";
  } catch (const plat::Exception& e) {
    EXPECT_EQ("Реестр не доступен", e.Message());
  }
  Project->Interfaces.erase(ISystemRegistry::IID);
  EXPECT_THROW(OpenRegistryKey(Project.Get(), "", false), plat::Exception);
}

// A data manager over an in-memory relation of two columns.
class RegistryTableTest : public CfgRegistryTest {
 protected:
  void SetUp() override {
    CfgRegistryTest::SetUp();
    Table = std::make_unique<qrvtest::TTwoColumnTable>("Курсы");
    Dm = Table->Dm;
  }
  // The table is released here, before the fixture's registries and project are destroyed.
  void TearDown() override {
    Table.reset();
  }
  void Add(Integer id, const char* name) { Table->Add(id, name); }
  AnsiString Rows() { return Table->Rows(); }
  std::unique_ptr<qrvtest::TTwoColumnTable> Table;
  // Points into Table, which owns the data manager, and is not valid once Table is reset.
  TDataManager* Dm = nullptr;
};

TEST_F(RegistryTableTest, SavedTableLoadsBackAndADamagedCopyKeepsTheTable) {
  Add(1, "Рубль");
  Add(2, "Евро");
  // Marks the table as modified, so that the save has a flag to clear.
  Dm->RecordChanged(Dm->GetRecord(1), rsModified, nullptr);
  ASSERT_TRUE(Dm->Modified());
  SaveDataToReg(Project.Get(), Dm, "", "Таблицы", "Курсы", true);
  EXPECT_EQ(rdtStream, Config->Value("", "Таблицы", "Курсы").Type);
  EXPECT_FALSE(Dm->Modified()) << "the saved table is no longer modified";

  Dm->Relation()->Clear();
  // A stray row shows that loading replaces the contents instead of adding to them.
  Add(9, "Лишняя");
  LoadDataFromReg(Project.Get(), Dm, "", "Таблицы", "Курсы", true);
  EXPECT_EQ("1:Рубль,2:Евро", Rows());

  std::string& stored = Config->Value("", "Таблицы", "Курсы").Data;
  // Both damaged strings are built before the loop starts, so overwriting the stored data inside
  // it does not change them. The table must survive each failed load, so its rows may go only
  // after the data has been unpacked.
  for (const std::string& damaged : {stored.substr(0, stored.size() / 2), std::string("not packed data")}) {
    SCOPED_TRACE(damaged.size());
    Config->Value("", "Таблицы", "Курсы").Data = damaged;
    EXPECT_ANY_THROW(LoadDataFromReg(Project.Get(), Dm, "", "Таблицы", "Курсы", true));
    EXPECT_EQ("1:Рубль,2:Евро", Rows()) << "the table is kept";
  }
  LoadDataFromReg(Project.Get(), Dm, "", "Таблицы", "Нет такой", true);
  EXPECT_EQ("", Rows()) << "nothing stored is an empty table";
  Project->Interfaces.clear();
  // Set by hand, since the check is that a save that raises does not clear the flag.
  Dm->SetModified(true);
  EXPECT_THROW(SaveDataToReg(Project.Get(), Dm, "", "Таблицы", "Курсы", true), plat::Exception);
  EXPECT_EQ("", Rows());
  EXPECT_TRUE(Dm->Modified()) << "a failed save leaves the changes marked";
}

}  // namespace
