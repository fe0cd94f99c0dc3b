// Registry keys of a session as scripts see them: one node object per path
// and one entry object per name in any letter case, renames that file the
// objects again, the server's own file-backed registry, and the settings
// registries of the configuration with a view per user.
#include "Registry.h"
#include "RunnerFixture.h"
#include "uRegistryKeys.h"

namespace {

using namespace runnertest;
using ablrunner::TRegistryEntry;
using ablrunner::TRegistryKey;
using ablrunner::TRegistryNode;
using ablrunner::TWindowsRegistryKey;

class RegistryKeysTest : public TSessionFixture {
 protected:
  // The result is null both for an unknown number and for an object of another type. The context
  // keeps the key, so the tests use the pointer without deleting it.
  TRegistryKey* Key(Integer regNo, bool forCurrentUser) {
    return dynamic_cast<TRegistryKey*>(Runner->GetRegistryKey(regNo, forCurrentUser));
  }
};

TEST_F(RegistryKeysTest, OneNodePerPathAndRenamesFileItAgain) {
  // Runs against a settings registry and the server's own one, since both must follow the same
  // rules for names and renames.
  for (Integer regNo : {1, 3}) {
    SCOPED_TRACE(regNo);
    TRegistryKey* key = Key(regNo, false);
    ASSERT_NE(nullptr, key);
    TRegistryNode* node = key->OpenNode("Отчеты\\Настройки");
    ASSERT_NE(nullptr, node);
    EXPECT_EQ(node, key->OpenNode("ОТЧЕТЫ\\настройки"));
    // A path opened relative to a node and the full path opened from the key must lead to the same
    // object.
    EXPECT_EQ(node->OpenNode("Вид"), key->OpenNode("Отчеты\\Настройки\\Вид"));
    TRegistryEntry* entry = node->OpenEntry("Ширина");
    EXPECT_EQ(entry, node->OpenEntry("ШИРИНА"));
    // A value has to be stored before the rename: an entry with nothing stored keeps its old name,
    // as the next test shows.
    entry->SetAsInteger(640);
    entry->SetName("Высота");
    EXPECT_EQ("Высота", entry->GetName());
    EXPECT_EQ(entry, node->OpenEntry("высота")) << "filed under its new name";
    EXPECT_EQ(640, node->OpenEntry("Высота")->GetAsInteger());
    EXPECT_NE(entry, node->OpenEntry("Ширина")) << "the old name: a fresh entry";
    EXPECT_FALSE(node->OpenEntry("Ширина")->Exists());

    // SetName replaces only the last part of the path. The node object stays the same and is filed
    // under the new path, so pointers held by scripts remain usable.
    node->SetName("Параметры");
    EXPECT_EQ("Отчеты\\Параметры", node->GetPath());
    EXPECT_EQ(node, key->OpenNode("отчеты\\параметры"));
    TRegistryNode* old = key->OpenNode("Отчеты\\Настройки");
    EXPECT_NE(node, old) << "the old path gets a fresh node";
    EXPECT_EQ("Отчеты\\Настройки", old->GetPath());
  }
}

TEST_F(RegistryKeysTest, TheServersRegistryReadsWithoutCreatingAndWritesThePath) {
  TRegistryKey* key = Key(3, true);
  ASSERT_NE(nullptr, key);
  EXPECT_EQ("HKEY_CURRENT_USER", key->GetUserName());
  EXPECT_EQ("HKEY_LOCAL_MACHINE", Key(3, false)->GetUserName()) << "the common view";
  TRegistryNode* node = key->OpenNode("Software\\Тест\\Окно");
  TRegistryEntry* entry = node->OpenEntry("Левый");
  // An entry that is not stored reads as the zero value of the type asked for and has data type 0.
  // Since such reads do not fail, Exists is the way to tell a missing entry from a stored zero.
  EXPECT_EQ(0, entry->GetAsInteger());
  EXPECT_EQ(0.0, entry->GetAsFloat());
  EXPECT_EQ("", entry->GetAsString());
  EXPECT_FALSE(entry->GetAsBoolean());
  EXPECT_EQ(0, entry->GetDataType());
  EXPECT_FALSE(node->Exists()) << "reading created nothing";
  entry->SetName("Правый");
  EXPECT_EQ("Левый", entry->GetName()) << "nothing stored: the name stays";

  // The setter decides the stored type: 5 after a float, 3 after a string and 1 after a boolean.
  entry->SetAsFloat(2.5);
  EXPECT_TRUE(node->Exists()) << "a write makes the path";
  EXPECT_EQ(2.5, entry->GetAsFloat());
  EXPECT_EQ(5, entry->GetDataType());
  TRegistryEntry* text = node->OpenEntry("Заголовок");
  text->SetAsString("Окно");
  EXPECT_EQ(3, text->GetDataType());
  text->SetName("Название");
  EXPECT_EQ("Окно", node->OpenEntry("Название")->GetAsString());
  EXPECT_FALSE(node->OpenEntry("Заголовок")->Exists());
  TRegistryEntry* flag = node->OpenEntry("Виден");
  flag->SetAsBoolean(true);
  EXPECT_TRUE(flag->GetAsBoolean());
  EXPECT_EQ(1, flag->GetDataType());
  flag->Delete();
  EXPECT_FALSE(flag->Exists());
  // Two values are still stored here, "Левый" and "Название", yet this registry gives no names. A
  // settings registry does list its entries, so an empty result does not mean an empty node.
  EXPECT_EQ("", node->EntryNames());
  AnsiString creater, updater;
  plat::TDateTime created = 0, updated = 0;
  EXPECT_FALSE(node->Statistics(creater, updater, created, updated));
}

TEST_F(RegistryKeysTest, TheServersRegistryMovesBetweenRootsByName) {
  // Built directly and not taken from the context, so moving it to another root leaves the
  // session's kept key alone.
  TWindowsRegistryKey key(true);
  // Root names are matched in any letter case, and GetUserName returns the usual spelling.
  key.SetUserName("hkey_users");
  EXPECT_EQ("HKEY_USERS", key.GetUserName());
  EXPECT_EQ(plat::HKEY_USERS, key.Registry().RootKey());
  key.SetUserName("HKEY_NOWHERE");
  EXPECT_EQ("HKEY_USERS", key.GetUserName()) << "no such root: unchanged";
  AnsiString why;
  EXPECT_FALSE(key.SelectEntry(Session.Get(), "Выбор", why, 0));
}

TEST_F(RegistryKeysTest, SettingsRegistriesGiveOneKeyPerViewWithTheUsersName) {
  // 0 to 2 are the settings registries and 3 the server's own; 4 and -1 give null below.
  for (Integer regNo : {0, 1, 2}) {
    SCOPED_TRACE(regNo);
    TRegistryKey* common = Key(regNo, false);
    TRegistryKey* own = Key(regNo, true);
    ASSERT_NE(nullptr, common);
    ASSERT_NE(nullptr, own);
    EXPECT_NE(common, own);
    EXPECT_EQ(common, Key(regNo, false)) << "kept in the context";
    EXPECT_EQ("", common->GetUserName());
    EXPECT_EQ("ivanov", own->GetUserName());
  }
  EXPECT_EQ(nullptr, Key(4, false));
  EXPECT_EQ(nullptr, Key(-1, true));

  TRegistryNode* node = Key(1, false)->OpenNode("Конфигурация\\Тест");
  node->OpenEntry("Число")->SetAsInteger(5);
  EXPECT_EQ(5, Key(1, false)->OpenNode("конфигурация\\тест")->OpenEntry("число")->GetAsInteger());
  EXPECT_TRUE(node->Exists());
  EXPECT_NE(AnsiString::npos, node->EntryNames().find("Число"));
  // The module's lookup leads to the node the context already holds, so the pointers are equal and
  // not just the paths.
  EXPECT_EQ(node, Module->GetRegistryObject(Session.Get(), 1, "Конфигурация\\Тест", 0));
  EXPECT_EQ(nullptr, Module->GetRegistryObject(Session.Get(), 7, "Конфигурация", 0));
}

}  // namespace
