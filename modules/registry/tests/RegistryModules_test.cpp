// The registry modules as a configuration reaches them: Registry.so loaded
// through Registry.inf, bound by interface identifier through the project
// manager, storing into SQLite files through the configuration query
// manager and the SQLite adapter library.
#include <gtest/gtest.h>

#include "AnsiStrings.h"
#include "CfgRegistry.h"
#include "ConfigUpdaterX.h"
#include "DBTypes.h"
#include "DataMan.h"
#include "FakeConfigurator.h"
#include "PrintAnsi.h"
#include "RegValues.h"
#include "RegistryFixture.h"
#include "UText.h"
#include "XMLTree.h"
#include "XMLTreeItf.h"

#include <filesystem>
#include <thread>

using namespace qrv;
using plat::TComPtr;

namespace {

using regtest::RegistryModules;

TEST_F(RegistryModules, EachKindIsItsOwnModuleOnItsOwnDatabase) {
  TComPtr<ICommonRegistry> config = Registry(IConfigRegistry::IID), system = Registry(ISystemRegistry::IID);
  ASSERT_TRUE(config && system);
  EXPECT_NE(config.Get(), system.Get());
  // The project manager keeps the module it created for the first request, so asking again gives
  // the same object and not a second one with its own state.
  EXPECT_EQ(config.Get(), Registry(IConfigRegistry::IID).Get()) << "one module per configuration";
  TComPtr<IProjectModule> module;
  ASSERT_TRUE(plat::SUCCEEDED(config->QueryInterface(IProjectModule::IID, module.PPV())));
  EXPECT_EQ("cfgregistry", module->GetModuleIdent());

  // Path and entry name are the same in both registries, so only the choice of database keeps the
  // two values apart.
  Entry(IConfigRegistry::IID, "Конфигурация", "Где")->Set_AsString("конфигурация");
  Entry(ISystemRegistry::IID, "Конфигурация", "Где")->Set_AsString("данные");
  // Scalar reads through a connection of its own, so it sees what was really stored in the file
  // and not what a module may hold in memory. Server 1 is the configuration database and server 0
  // the data database. Each table has a single row here, so no condition is needed.
  EXPECT_EQ("конфигурация", Scalar(1, "select Info from RegEntries"));
  EXPECT_EQ("данные", Scalar(0, "select Info from RegEntries"));
  EXPECT_EQ(config.Get(), Key(IConfigRegistry::IID)->Get_Owner().Get());
}

// A configuration without a configuration database: the registry stores
// nothing, so reads give the neutral values and writes are refused.
TEST_F(RegistryModules, WithoutItsDatabaseARegistryReadsEmptyAndRefusesWrites) {
  // The server is removed before any registry is asked for, so the configuration registry never
  // sees its database in this test.
  Server->Servers.erase(1);
  TComPtr<IRegistryEntry> entry = Entry(IConfigRegistry::IID, "Конфигурация\\Установки\\Параметры", "Значение");
  EXPECT_FALSE(entry->Exists());
  EXPECT_EQ(0, entry->Get_AsInteger());
  EXPECT_EQ("", Key(IConfigRegistry::IID)->NodeNames());
  TRegistryHelper helper(Project.Get());
  // Opening a path succeeds even with nothing behind it. A caller of the helper can't tell a
  // missing database from missing settings by this result and simply reads defaults.
  ASSERT_TRUE(helper.OpenPath("Метаданные\\Таблицы", IConfigRegistry::IID));
  EXPECT_EQ(0, helper.ReadInteger("Размер"));
  // The message is checked along with the exception, which EXPECT_THROW alone can't do. FAIL
  // covers the case where the write returns normally.
  try {
    entry->Set_AsInteger(1);
    FAIL() << "a write without a database";
  } catch (const plat::Exception& e) {
    EXPECT_EQ("Реестр не доступен", e.Message());
  }
  // Only server 1 was taken away, so the refusal must stay limited to the configuration registry.
  entry = Entry(ISystemRegistry::IID, "Конфигурация", "Значение");
  entry->Set_AsInteger(2);
  EXPECT_EQ(2, entry->Get_AsInteger()) << "the data database is there";
}

// Each row writes one value through one setter into a fresh entry and reads
// it back through every getter.
TEST_F(RegistryModules, TypedValuesRoundTripAndConvert) {
  TComPtr<IRegistryNode> node = Key(IConfigRegistry::IID)->Get_Node("Типы");
  struct Case {
    const char* Name;
    // The setter is kept as a function so that one loop can drive them all. The getters are then
    // the same for each row.
    std::function<void(IRegistryEntry*)> Write;
    Integer Type;
    Integer AsInteger;
    double AsFloat;
    const char* AsString;
    bool AsBoolean;
  };
  // The conversions follow the stored kind, not the getter: 3.5 reads as the integer 4 and as the
  // text "3,5", and a word reads as 0 but still as true. A boolean true gives -1 as a number but
  // "1" as text.
  const Case cases[] = {
      {"Целое", [](IRegistryEntry* e) { e->Set_AsInteger(-42); }, rdtInteger, -42, -42.0, "-42", true},
      {"Дробное", [](IRegistryEntry* e) { e->Set_AsFloat(3.5); }, rdtFloat, 4, 3.5, "3,5", true},
      {"Строка", [](IRegistryEntry* e) { e->Set_AsString("17"); }, rdtString, 17, 17.0, "17", true},
      {"Текст", [](IRegistryEntry* e) { e->Set_AsString("слово"); }, rdtString, 0, 0.0, "слово", true},
      {"Ноль", [](IRegistryEntry* e) { e->Set_AsString("0"); }, rdtString, 0, 0.0, "0", false},
      {"Да", [](IRegistryEntry* e) { e->Set_AsBoolean(-1); }, rdtBoolean, -1, -1.0, "1", true},
      {"Нет", [](IRegistryEntry* e) { e->Set_AsBoolean(0); }, rdtBoolean, 0, 0.0, "0", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    c.Write(node->EntryByName(c.Name).Get());
    // Reading goes through a newly opened key and node, so a value remembered only by the object
    // that wrote it would not pass.
    TComPtr<IRegistryEntry> entry = Key(IConfigRegistry::IID)->Get_Node("Типы")->EntryByName(c.Name);
    EXPECT_TRUE(entry->Exists());
    EXPECT_EQ(c.Type, entry->Get_DataType());
    EXPECT_EQ(c.AsInteger, entry->Get_AsInteger());
    EXPECT_DOUBLE_EQ(c.AsFloat, entry->Get_AsFloat());
    EXPECT_EQ(c.AsString, entry->Get_AsString());
    // The getter returns a numeric flag in which true need not be 1, so it is compared with zero
    // before it meets a bool.
    EXPECT_EQ(c.AsBoolean, entry->Get_AsBoolean() != 0);
  }
  // Names come in the order the entries were first written, joined by CR LF with no line break
  // after the last one.
  EXPECT_EQ("Целое\r\nДробное\r\nСтрока\r\nТекст\r\nНоль\r\nДа\r\nНет", node->EntryNames());

  // A stored entry keeps its kind: a later write is stored in that kind.
  TComPtr<IRegistryEntry> number = node->EntryByName("Целое");
  // The text is converted on the way in: "25" becomes the integer 25 because the entry already has
  // the integer kind. Replacing the kind takes an explicit Set_DataType.
  number->Set_AsString("25");
  EXPECT_EQ(rdtInteger, number->Get_DataType());
  EXPECT_EQ(25, number->Get_AsInteger());
  // A kind the caller sets is kept, and values keep their own bytes in it.
  TComPtr<IRegistryEntry> program = node->EntryByName("Программа");
  // The kind is set before there is a value. Set_AsInteger would otherwise give a new entry the
  // integer kind, as the first row of the table shows.
  program->Set_DataType(7);
  program->Set_AsInteger(1234);
  EXPECT_EQ(7, program->Get_DataType());
  EXPECT_EQ(1234, program->Get_AsInteger());
  program->Set_DataType(rdtString);
  EXPECT_EQ(rdtString, program->Get_DataType()) << "the low byte is replaced";
}

TEST_F(RegistryModules, MissingNodeReadsDefaultsUntilTheFirstWriteStoresPathAndEntry) {
  // A path that is not stored still gives a usable node object, and the node a usable entry, so
  // callers can read without testing for null. Whether something is stored is told by Exists, or
  // by an identifier of 0.
  TComPtr<IRegistryNode> node = Key(ISystemRegistry::IID)->Get_Node("Настройки\\Нумерация\\Счета");
  TComPtr<IRegistryEntry> entry = node->EntryByName("Запрет");
  EXPECT_FALSE(node->Exists());
  EXPECT_FALSE(entry->Exists());
  EXPECT_EQ(0, entry->Get_ID());
  EXPECT_EQ(0, entry->Get_AsInteger());
  EXPECT_EQ(0.0, entry->Get_AsFloat());
  EXPECT_EQ("", entry->Get_AsString());
  EXPECT_FALSE(entry->Get_AsBoolean());
  EXPECT_EQ("", node->NodeNames());
  EXPECT_EQ("", node->EntryNames());
  // None of the reads above may leave rows behind. A getter that created its path would show up
  // here.
  EXPECT_EQ("0", Scalar(0, "select count(*) from RegNodes"));

  // This one write has to create the three nodes of the path from the top down and then the entry,
  // four rows in all.
  entry->Set_AsString("Касса");
  // The same objects obtained before the write now report that they exist, so holders need not
  // open the path again after storing something.
  EXPECT_TRUE(node->Exists());
  EXPECT_TRUE(entry->Exists());
  EXPECT_EQ("3", Scalar(0, "select count(*) from RegNodes"));
  EXPECT_EQ("Нумерация", Key(ISystemRegistry::IID)->Get_Node("настройки")->NodeNames()) << "names ignore case";
  // Leading, doubled and trailing separators are ignored when a path is split, so this spelling
  // leads to the same three nodes.
  EXPECT_EQ("Касса", Key(ISystemRegistry::IID)->Get_Node("\\Настройки\\\\нумерация\\СЧЕТА\\")->EntryByName("запрет")
                         ->Get_AsString());
  // One generator numbers nodes and entries.
  EXPECT_EQ("4", Scalar(0, "select count(distinct ID) from (select ID from RegNodes union all "
                           "select ID from RegEntries)"));
  EXPECT_EQ(node->Get_ID(), entry->Get_Parent()->Get_ID());
  EXPECT_EQ("Счета", node->Get_Name());
  EXPECT_EQ("Настройки\\Нумерация", node->Get_Parent()->Get_Path());
  // The root is the only node here without a parent, and it reports this with a null pointer,
  // which code walking upward must test for.
  EXPECT_FALSE(Key(ISystemRegistry::IID)->Get_Node("")->Get_Parent());
}

// Nodes form one tree for all users, while an entry is identified by its node, its name and its
// user together.
TEST_F(RegistryModules, UserKeysKeepTheirEntriesApartAndShareTheNodes) {
  Entry(IConfigRegistry::IID, "Сетка", "Ширина", "ivanov")->Set_AsInteger(80);
  Entry(IConfigRegistry::IID, "Сетка", "Ширина", "petrov")->Set_AsInteger(120);
  // petrov's write creates the node "Колонки" below "Сетка". The shared key sees that node a few
  // lines down, though not the entry in it.
  Entry(IConfigRegistry::IID, "Сетка\\Колонки", "Порядок", "petrov")->Set_AsString("1,2");
  EXPECT_EQ(80, Entry(IConfigRegistry::IID, "Сетка", "Ширина", "ivanov")->Get_AsInteger());
  EXPECT_EQ(120, Entry(IConfigRegistry::IID, "Сетка", "Ширина", "petrov")->Get_AsInteger());
  EXPECT_FALSE(Entry(IConfigRegistry::IID, "Сетка", "Ширина")->Exists()) << "the shared key has none";
  TComPtr<IRegistryNode> shared = Key(IConfigRegistry::IID)->Get_Node("Сетка");
  EXPECT_TRUE(shared->Exists());
  EXPECT_EQ("Колонки", shared->NodeNames());
  EXPECT_EQ("", shared->EntryNames());
  EXPECT_EQ("Ширина", Key(IConfigRegistry::IID, "ivanov")->Get_Node("Сетка")->EntryNames());

  TComPtr<IRegistryKey> key = Key(IConfigRegistry::IID, "ivanov");
  // Nodes taken from the key after this call belong to the new user, so the same key object now
  // finds petrov's 120 where ivanov's value was 80.
  key->Set_UserName("petrov");
  EXPECT_EQ(120, key->Get_Node("Сетка")->EntryByName("Ширина")->Get_AsInteger());
  EXPECT_EQ("petrov", key->Get_Node("Сетка")->Get_UserName());
}

TEST_F(RegistryModules, RenameOrderAndDeleteForOneUserOrAll) {
  TComPtr<IRegistryKey> key = Key(IConfigRegistry::IID);
  // Setting an order number is a write, so it stores the node and its missing parents even though
  // no entry is involved.
  for (const char* name : {"Первый", "Второй", "Третий"}) key->Get_Node(AnsiString("Папка\\") + name)->Set_OrderNo(0);
  EXPECT_EQ("Первый\r\nВторой\r\nТретий", key->Get_Node("Папка")->NodeNames()) << "equal numbers: oldest first";
  // Siblings are sorted by ascending number first. With 5 against two zeros, the oldest node moves
  // from the first place to the last.
  key->Get_Node("Папка\\Первый")->Set_OrderNo(5);
  EXPECT_EQ(5, key->Get_Node("Папка\\Первый")->Get_OrderNo());
  EXPECT_EQ("Второй\r\nТретий\r\nПервый", key->Get_Node("Папка")->NodeNames());

  // Renaming a node moves what is under it; a taken name is refused.
  key->Get_Node("Папка\\Второй\\Ниже")->EntryByName("Значение")->Set_AsInteger(2);
  TComPtr<IRegistryNode> second = key->Get_Node("Папка\\Второй");
  // The object follows its node: after the rename it reports the new path and can be used further,
  // while the old path leads to nothing stored.
  second->Set_Name("Четвертый");
  EXPECT_EQ("Папка\\Четвертый", second->Get_Path());
  EXPECT_EQ(2, key->Get_Node("Папка\\Четвертый\\Ниже")->EntryByName("Значение")->Get_AsInteger());
  EXPECT_FALSE(key->Get_Node("Папка\\Второй")->Exists());
  // "Третий" is a sibling under the same parent. Two siblings with one name would make a path
  // ambiguous, so the rename must fail.
  EXPECT_THROW(second->Set_Name("Третий"), plat::Exception);
  // Setting a path can change parent and name at once. "Другая папка" was not stored before this
  // call, so the move also has to create the missing parent, and the nodes below come along.
  second->Set_Path("Другая папка\\Перенесенный");
  EXPECT_EQ(2, key->Get_Node("Другая папка\\Перенесенный\\Ниже")->EntryByName("Значение")->Get_AsInteger());
  // The target lies below the node being moved. Accepting it would close a ring of parents, and a
  // walk up from any node in it would never reach the top.
  EXPECT_THROW(key->Get_Node("Другая папка")->Set_Path("Другая папка\\Перенесенный\\Ниже\\Внутрь"), plat::Exception)
      << "a node never moves into itself";

  // Entries are renamed within their user's names.
  TComPtr<IRegistryEntry> entry = key->Get_Node("Папка")->EntryByName("Старое");
  entry->Set_AsString("x");
  key->Get_Node("Папка")->EntryByName("Занято")->Set_AsString("y");
  EXPECT_THROW(entry->Set_Name("Занято"), plat::Exception);
  entry->Set_Name("Новое");
  EXPECT_EQ("x", key->Get_Node("Папка")->EntryByName("Новое")->Get_AsString());
  EXPECT_FALSE(key->Get_Node("Папка")->EntryExists("Старое"));
  key->Get_Node("Папка")->DeleteEntry("Занято");
  EXPECT_EQ("Новое", key->Get_Node("Папка")->EntryNames());
  // The object outlives its row: it can still be asked and then says that nothing is stored.
  entry->Delete();
  EXPECT_FALSE(entry->Exists());

  // One user's delete leaves the others' entries and the nodes that hold them.
  Entry(IConfigRegistry::IID, "Общее\\Ветка", "A", "ivanov")->Set_AsInteger(1);
  // "Ветка" now holds entries of two users, while "Только Иванов" will hold one of ivanov's alone.
  // The two branches therefore end differently when only his entries are deleted.
  Entry(IConfigRegistry::IID, "Общее\\Ветка", "B", "petrov")->Set_AsInteger(2);
  Entry(IConfigRegistry::IID, "Общее\\Только Иванов", "C", "ivanov")->Set_AsInteger(3);
  // With 0 the delete covers only the entries of the key's user, below the node as well. A node
  // goes only if nothing of other users is left in it.
  Key(IConfigRegistry::IID, "ivanov")->Get_Node("Общее")->Delete(0);
  EXPECT_FALSE(Entry(IConfigRegistry::IID, "Общее\\Ветка", "A", "ivanov")->Exists());
  EXPECT_TRUE(Entry(IConfigRegistry::IID, "Общее\\Ветка", "B", "petrov")->Exists());
  EXPECT_EQ("Ветка", key->Get_Node("Общее")->NodeNames()) << "the emptied branch went";
  // With -1 the user of the key no longer matters: petrov's entry and the whole branch go,
  // although the key is ivanov's.
  Key(IConfigRegistry::IID, "ivanov")->Get_Node("Общее")->Delete(-1);
  EXPECT_FALSE(key->Get_Node("Общее")->Exists());
  EXPECT_FALSE(Entry(IConfigRegistry::IID, "Общее\\Ветка", "B", "petrov")->Exists());
  // Only entries of named users are counted, since a shared entry moved earlier in this test is
  // still stored under "Другая папка".
  EXPECT_EQ("0", Scalar(1, "select count(*) from RegEntries where UserName <> ''"));
}

TEST_F(RegistryModules, ObjectInfoByIdentifier) {
  TComPtr<IRegistryEntry> entry = Entry(IConfigRegistry::IID, "Отчеты\\Настройка", "Форма", "ivanov");
  entry->Set_AsString("содержимое");
  // The node is looked up through the shared key although ivanov's entry caused it to be stored.
  // It works because nodes belong to no user.
  TComPtr<IRegistryNode> node = Key(IConfigRegistry::IID)->Get_Node("Отчеты\\Настройка");
  TComPtr<ICommonRegistry> registry = Registry(IConfigRegistry::IID);

  // The texts write into these caller-owned arrays and are bounded by the sizes given, so the
  // arrays must stay alive as long as the texts are used.
  char name[64], path[128], user[32];
  qrv::TText nameText(name, sizeof name), pathText(path, sizeof path), userText(user, sizeof user);
  plat::TMemoryStream data;
  TComPtr<plat::IStream> stream(plat::Construct<plat::TStreamAdapter>(&data));
  TRegistryObjectInfo info;
  // The info record holds pointers to where the caller wants each part written. The second lookup
  // below fills in only the path and still succeeds, so parts that are not wanted can be left
  // unset.
  info.Name = &nameText;
  info.Path = &pathText;
  info.User = &userText;
  info.Data = stream.Get();
  // One call serves nodes and entries alike. This works because both draw their identifiers from
  // the same sequence, so a number names at most one of them, and IsNode tells which.
  ASSERT_TRUE(registry->GetRegObjInfo(entry->Get_ID(), info));
  EXPECT_FALSE(info.IsNode);
  EXPECT_EQ("Форма", nameText.AsAnsiString());
  EXPECT_EQ("Отчеты\\Настройка", pathText.AsAnsiString());
  EXPECT_EQ("ivanov", userText.AsAnsiString());
  EXPECT_EQ(node->Get_ID(), info.Parent);
  EXPECT_EQ(rdtString, info.DataType);
  EXPECT_GT(info.Time, 0.0);
  // The data is raw bytes without a terminating zero, so the text is built from the stream's size.
  EXPECT_EQ("содержимое", AnsiString(static_cast<const char*>(data.Memory()), static_cast<size_t>(data.Size())));

  TRegistryObjectInfo nodeInfo;
  nodeInfo.Path = &pathText;
  ASSERT_TRUE(registry->GetRegObjInfo(node->Get_ID(), nodeInfo));
  EXPECT_TRUE(nodeInfo.IsNode);
  EXPECT_EQ("Отчеты\\Настройка", pathText.AsAnsiString());
  EXPECT_EQ(Key(IConfigRegistry::IID)->Get_Node("Отчеты")->Get_ID(), nodeInfo.Parent);
  // Neither a number that was not given out nor 0, the identifier of an object not yet stored,
  // finds anything.
  EXPECT_FALSE(registry->GetRegObjInfo(987654, nodeInfo));
  EXPECT_FALSE(registry->GetRegObjInfo(0, nodeInfo));

  AnsiString creator, updater;
  plat::TDateTime created = 0, updated = 0;
  EXPECT_TRUE(entry->Properties(creator, updater, created, updated));
  // The user recorded for the update is the one whose key the entry was written through.
  EXPECT_EQ("ivanov", updater);
  EXPECT_GE(updated, created);
  EXPECT_EQ("Отчеты\\Настройка", Key(IConfigRegistry::IID)->NodeByID(node->Get_ID())->Get_Path());
  EXPECT_FALSE(Key(IConfigRegistry::IID)->NodeByID(entry->Get_ID())) << "an entry's identifier names no node";
  // Lookup by identifier does not go around the separation of users: the entry is found through
  // its owner's key, and the same number gives null through the shared one.
  EXPECT_TRUE(Key(IConfigRegistry::IID, "ivanov")->Get_Node("Отчеты\\Настройка")->EntryByID(entry->Get_ID()));
  EXPECT_FALSE(node->EntryByID(entry->Get_ID())) << "another user's entry";
}

TEST_F(RegistryModules, ChoosingAnEntryIsCancelledAndCheckingFindsStoredOnes) {
  TComPtr<ICommonRegistry> registry = Registry(IConfigRegistry::IID);
  AnsiString chosen = "Конфигурация\\Параметр";
  // In this session the selection ends as cancelled, and then the caller's text must keep the
  // value it came with.
  EXPECT_FALSE(registry->SelectEntry(Session.Get(), "Раздел реестра", chosen, 0));
  EXPECT_EQ("Конфигурация\\Параметр", chosen);
  Entry(IConfigRegistry::IID, "Конфигурация", "Параметр")->Set_AsInteger(1);
  // A type of 0 accepts an entry of any kind. Another value must match the stored kind, so the
  // integer entry passes for rdtInteger and fails for rdtString.
  EXPECT_TRUE(registry->CheckEntry(Session.Get(), "Конфигурация\\Параметр", 0));
  EXPECT_TRUE(registry->CheckEntry(Session.Get(), "Конфигурация\\Параметр", rdtInteger));
  EXPECT_FALSE(registry->CheckEntry(Session.Get(), "Конфигурация\\Параметр", rdtString));
  EXPECT_FALSE(registry->CheckEntry(Session.Get(), "Конфигурация\\Другой", 0));
}

TEST_F(RegistryModules, StreamValuesStoredPlainOrCompressed) {
  // A long run of one letter makes the compression measurable, and the zero byte in the tail shows
  // that the value is not treated as a C string. Together they are 5003 bytes.
  const AnsiString bytes = AnsiString(5000, 'z') + AnsiString("\0\1\2", 3);
  for (Integer flags : {0, 1}) {
    SCOPED_TRACE(flags);
    TComPtr<IRegistryEntry> entry = Entry(IConfigRegistry::IID, "Потоки", "Данные" + std::to_string(flags));
    plat::TMemoryStream source;
    source.WriteBuffer(bytes.data(), static_cast<Integer>(bytes.size()));
    // Writing left the position at the end. From position 3 on there are 5000 bytes left to store,
    // which is the size expected below.
    source.SetPosition(3);  // stored from the position on
    TComPtr<plat::IStream> in(plat::Construct<plat::TStreamAdapter>(&source));
    entry->LoadFromStream(in.Get(), flags);
    // Loading from a stream gives the binary kind, and the flag only adds the compressed bit to
    // it.
    EXPECT_EQ(rdtBinary | (flags ? rdtCompressed : 0), entry->Get_DataType());
    EXPECT_EQ(flags != 0, entry->Get_Compressed() != 0);
    // GetInfoSize(-1) gives the size of the value itself and GetInfoSize(0) the size as stored.
    // They are equal for plain storage and far apart for the packed run of letters.
    EXPECT_EQ(static_cast<Integer>(bytes.size() - 3), entry->GetInfoSize(-1));
    if (flags)
      EXPECT_LT(entry->GetInfoSize(0), 200);
    else
      EXPECT_EQ(entry->GetInfoSize(-1), entry->GetInfoSize(0));
    plat::TMemoryStream target;
    TComPtr<plat::IStream> out(plat::Construct<plat::TStreamAdapter>(&target));
    entry->SaveToStream(out.Get());
    EXPECT_EQ(bytes.substr(3), AnsiString(static_cast<const char*>(target.Memory()), static_cast<size_t>(target.Size())));
  }
  // Switching compression keeps the value.
  TComPtr<IRegistryEntry> text = Entry(IConfigRegistry::IID, "Потоки", "Текст");
  text->Set_AsString(AnsiString(3000, 'q'));
  // Switching compression on rewrites the stored bytes and sets the bit, while the kind stays text
  // and readers get the same value.
  text->Set_Compressed(-1);
  EXPECT_EQ(rdtString | rdtCompressed, text->Get_DataType());
  EXPECT_LT(text->GetInfoSize(0), 100);
  EXPECT_EQ(AnsiString(3000, 'q'), text->Get_AsString());
  text->Set_AsString("короче");
  EXPECT_EQ("короче", text->Get_AsString());
  text->Set_Compressed(0);
  EXPECT_EQ(rdtString, text->Get_DataType());
  // The column is read without the registry, so it matches only if switching off rewrote the bytes
  // unpacked and did not merely clear the bit.
  EXPECT_EQ("короче", Scalar(1, "select Info from RegEntries where Name = 'Текст'"));
}

// The stored tables read as another database's registry is read when it is
// merged in: node names from the top down and each blob decoded by its type.
TEST_F(RegistryModules, StoredBlobsDecodeForTableReaders) {
  Entry(ISystemRegistry::IID, "Конфигурация\\Аудит", "Идентификатор")->Set_AsString("{ABC}");
  Entry(ISystemRegistry::IID, "Конфигурация\\Аудит", "Счетчик")->Set_AsInteger(77);
  Entry(ISystemRegistry::IID, "Конфигурация\\Аудит", "Доля")->Set_AsFloat(0.75);
  Entry(ISystemRegistry::IID, "Конфигурация\\Аудит", "Включен")->Set_AsBoolean(-1);
  TComPtr<IRegistryEntry> packed = Entry(ISystemRegistry::IID, "Конфигурация\\Аудит", "Сжатый");
  packed->Set_AsString("длинный текст");
  // Compression is switched on after the value is written, so the table holds a packed blob with
  // the compressed bit in its type, which the decoder below has to undo.
  packed->Set_Compressed(-1);

  TComPtr<qrvtest::TSQLiteQueryManager> reader = qrvtest::CreateSQLiteQueryManager(Files[0], 0);
  std::map<Integer, std::pair<Integer, AnsiString>> nodes;  // ID -> parent, name
  TComPtr<IQueryObject> query;
  ASSERT_TRUE(reader->CreateQueryObject(query));
  // The data set is released through plat::Free, hence the custom deleter. The same holder takes
  // over the second data set later and frees the first.
  std::unique_ptr<plat::TDataSet, void (*)(plat::TDataSet*)> rows(query->OpenQuery("select * from RegNodes", -1),
                                                                  [](plat::TDataSet* d) { plat::Free(d); });
  for (rows->First(); !rows->Eof(); rows->Next())
    nodes[rows->FieldByName("ID")->AsInteger()] = {rows->FieldByName("ParentID")->AsInteger(),
                                                   rows->FieldByName("Name")->AsString()};
  TComPtr<IQueryObject> entries;
  ASSERT_TRUE(reader->CreateQueryObject(entries));
  rows.reset(entries->OpenQuery("select * from RegEntries", -1));
  std::map<AnsiString, AnsiString> decoded;
  for (rows->First(); !rows->Eof(); rows->Next()) {
    // The path is built from the bottom up: "Счетчик" becomes "Аудит\Счетчик" and then
    // "Конфигурация\Аудит\Счетчик". The climb ends when the parent's identifier is not among the
    // nodes read. Testing with count matters, because indexing the map with an unknown number
    // would insert an empty node.
    AnsiString path = rows->FieldByName("Name")->AsString();
    for (Integer id = rows->FieldByName("NodeID")->AsInteger(); nodes.count(id); id = nodes[id].first)
      path = nodes[id].second + "\\" + path;
    qrvreg::TRegDecodedValue value;
    ASSERT_TRUE(qrvreg::DecodeRegistryInfo(rows->FieldByName("DataType")->AsInteger(),
                                           rows->FieldByName("Info")->AsString(), value))
        << path;
    // Kind comes without the compressed bit, so the packed text takes the same branch as the plain
    // one. The boolean falls through to the integer branch and shows as "1".
    decoded[path] = value.Kind == rdtString ? value.Text
                    : value.Kind == rdtFloat ? plat::FloatToStr(value.FloatValue)
                                             : AnsiString(plat::IntToStr(value.IntValue));
  }
  const std::map<AnsiString, AnsiString> expected = {
      {"Конфигурация\\Аудит\\Идентификатор", "{ABC}"}, {"Конфигурация\\Аудит\\Счетчик", "77"},
      {"Конфигурация\\Аудит\\Доля", "0,75"},           {"Конфигурация\\Аудит\\Включен", "1"},
      {"Конфигурация\\Аудит\\Сжатый", "длинный текст"}};
  EXPECT_EQ(expected, decoded);
}

// Names and paths come from users: they reach the database only as bound
// values, and the local registry's file names cannot leave its folder.
TEST_F(RegistryModules, HostileNamesAreValuesAndNeverPaths) {
  // Were this text pasted into a statement, the quote would end the literal and the rest would run
  // as SQL. Below it serves as node name, entry name, user and value at once, and must come back
  // unchanged.
  const AnsiString hostile = "x'); drop table RegNodes; --";
  Entry(IConfigRegistry::IID, hostile + "\\" + hostile, hostile, hostile)->Set_AsString(hostile);
  EXPECT_EQ(hostile, Entry(IConfigRegistry::IID, hostile + "\\" + hostile, hostile, hostile)->Get_AsString());
  // Two rows for the two levels of the path also show that the table still exists.
  EXPECT_EQ("2", Scalar(1, "select count(*) from RegNodes"));
  // Overlong names are refused for entries and for nodes instead of being cut, since a cut name
  // could coincide with another. A backslash separates path parts, so an entry name may not
  // contain one.
  EXPECT_THROW(Entry(IConfigRegistry::IID, "Папка", AnsiString(300, 'a'))->Set_AsInteger(1), plat::Exception);
  EXPECT_THROW(Entry(IConfigRegistry::IID, AnsiString(300, 'b'), "Имя")->Set_AsInteger(1), plat::Exception);
  EXPECT_THROW(Entry(IConfigRegistry::IID, "Папка", "a\\b")->Set_AsInteger(1), plat::Exception);

  // The local registry derives a file name from the key's name, so these names try to climb out of
  // the folder with both kinds of separator.
  for (const char* keyName : {"..\\..\\evil", "../../evil", ""}) {
    SCOPED_TRACE(keyName);
    Entry(IRemoteRegistry::IID, "Папка", "Имя", keyName)->Set_AsInteger(1);
  }
  std::vector<std::string> files;
  for (const auto& item : std::filesystem::directory_iterator(Folder.Path() / "Local"))
    if (item.path().extension() == ".sqlite") files.push_back(item.path().filename().string());
  // A directory is listed in no particular order, so the names are sorted before they are
  // compared.
  std::sort(files.begin(), files.end());
  // Letters are put in upper case and the special characters written as a percent sign with their
  // hex code: a dot as %2E, a slash as %2F, a backslash as %5C. No separator survives, so each
  // name stays a single file in the folder.
  EXPECT_EQ((std::vector<std::string>{"%.sqlite", "%2E%2E%2F%2E%2E%2FEVIL.sqlite", "%2E%2E%5C%2E%2E%5CEVIL.sqlite"}),
            files);
}

TEST_F(RegistryModules, LocalRegistryKeepsAFilePerKey) {
  Entry(IRemoteRegistry::IID, "Сетка", "Ширина", "Зарплата.gdb")->Set_AsInteger(80);
  Entry(IRemoteRegistry::IID, "Сетка", "Ширина", "Кадры.gdb")->Set_AsInteger(60);
  // Key names ignore case, Cyrillic letters included, so this spelling opens the file written as
  // "Зарплата.gdb" and does not start a new one.
  EXPECT_EQ(80, Entry(IRemoteRegistry::IID, "Сетка", "Ширина", "ЗАРПЛАТА.GDB")->Get_AsInteger());
  EXPECT_EQ(60, Entry(IRemoteRegistry::IID, "Сетка", "Ширина", "Кадры.gdb")->Get_AsInteger());
  // Nothing was written through the shared key, yet its file is counted below: opening a key for
  // reading is enough to create it.
  EXPECT_FALSE(Entry(IRemoteRegistry::IID, "Сетка", "Ширина")->Exists());
  Integer files = 0;
  for (const auto& item : std::filesystem::directory_iterator(Folder.Path() / "Local"))
    files += item.path().extension() == ".sqlite" ? 1 : 0;
  EXPECT_EQ(3, files) << "the two keys and the shared one";
}

}  // namespace
