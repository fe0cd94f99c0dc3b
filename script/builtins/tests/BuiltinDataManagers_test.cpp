// A module's table as scripts reach it, over the real SQLite adapter: every
// member of the table, the records it refuses, its relation and sectors on
// its records, two sessions on two threads sharing it, the locks a failed
// run leaves (none), and the record adapters a module lends a program.
#include "BuiltinDataManagers.h"

#include "DataFields.h"
#include "DataList.h"
#include "DataMan.h"
#include "PrintAnsi.h"
#include "PrjDataMan.h"
#include "QueryMan.h"
#include "RelationsKit.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>

namespace qrv::abl::test {
namespace {

// A table whose records are a data list, the relation shape scripts can
// walk; the list's own lock is not the table's.
class TListedTable : public TDataManager {
 public:
  using TDataManager::TDataManager;
  TRelation* CreateRelation() override { return plat::Construct<TDataList>(Identifier()); }
};

class DataContainerTest : public ::testing::Test {
 protected:
  DataContainerTest() {
    EXPECT_TRUE(Session.Host.Context().CheckQueryManager(0, Data));
    EXPECT_TRUE(Data->ExecQuery("create table Staff (ID integer primary key, Name varchar(20), Salary double)"));
    EXPECT_TRUE(Data->ExecQuery("insert into Staff values (1, 'a', 10.5), (2, 'b', 20), (3, 'c', 30)"));
    Table = NewTable<TListedTable>("Staff");
    Plain = NewTable<TDataManager>("Plain");
  }
  template <class T>
  plat::TOwned<TDataManager> NewTable(const char* identifier) {
    plat::TOwned<TDataManager> table(plat::Construct<T>());
    table->SetIdentifier(identifier);
    table->SetTableName("Staff");
    table->SetKeyFieldNames("ID");
    table->SetIndexFieldNames("ID");
    table->SetQueryManager(Data);
    for (auto [name, type, size] : {std::tuple{"ID", plat::ftInteger, 0}, {"Name", plat::ftString, 20},
                                    {"Salary", plat::ftFloat, 0}}) {
      auto* field = static_cast<TDataField*>(table->DataFields()->Add());
      field->SetFieldName(name);
      field->SetFieldType(static_cast<plat::Byte>(type));
      field->SetFieldSize(size);
      field->SetDisplayLabel(name);
    }
    table->Script()->SetScriptText(KeyedTableScript("Staff", {"Name", "Salary"}));
    table->Open();
    Session.Host.Context().ObjectRegistry()->Lend(table.get());
    return table;
  }
  // Runs body with "т" (the listed table), "п" (the plain one) and
  // variables of each kind; the text result.
  static AnsiString Program(const AnsiString& body) {
    return "Итог(т: КонтейнерДанных; п: КонтейнерДанных): строка;\r\nпеременные з, з2: объект; о: Отношение;"
           " с: Сектор; к, н: целое;\r\nначало\r\n" + body + "\r\nконец";
  }
  AnsiString RunOn(const AnsiString& body, TLibSession* session = nullptr) {
    TLibSession& s = session ? *session : Session;
    return s.RunText(Program(body), [this](TProcessor& p) {
      p.SetMainPtrParam(0, Table.get());
      p.SetMainPtrParam(1, Plain.get());
    });
  }
  AnsiString ErrorOn(const AnsiString& body, TLibSession* session = nullptr) {
    return test::ErrorOf([&] { RunOn(body, session); });
  }
  // Gives the listed table to a module, which owns it from then on, and
  // lends the table's parameter list to the script; answers the list.
  TAnsiStrings* LendParamsOfModulesTable(TpmFake& module) {
    TDataManager* table = Table.release();
    module.InsertComponent(table);
    TAnsiStrings* params = table->SQLParams();
    Session.Host.Context().ObjectRegistry()->Lend(params);
    return params;
  }
  // The rows of Staff as id:name:salary, by id.
  AnsiString Rows() {
    const plat::TOwned<plat::TDataSet> rows(Data->OpenQuery("select ID, Name, Salary from Staff order by ID"));
    AnsiString text;
    for (rows->First(); !rows->Eof(); rows->Next())
      text += (text.empty() ? "" : "|") + rows->FieldByName("ID")->AsString() + ":" +
              rows->FieldByName("Name")->AsString() + ":" + rows->FieldByName("Salary")->AsString();
    return text;
  }

  qrvtest::TTempFolder Folder;
  TLibSession Session{Options()};
  TQueryManager* Data = nullptr;
  plat::TOwned<TDataManager> Table;
  plat::TOwned<TDataManager> Plain;

 private:
  TLibOptions Options() {
    TLibOptions options;
    options.DbFile = Folder.File("data.db");
    return options;
  }
};

TEST_F(DataContainerTest, MembersReadAndSearchTheTable) {
  struct Row {
    const char* Body;
    const char* Expected;
  } rows[] = {
      {"Итог := ЦелоеВСтроку(т.ЧислоЗаписей) + т.КакСтрока('Name', т.Запись(1)) + ЦелоеВСтроку(т.КакЦелое('ID', т.Запись(2)))"
       " + ДробноеВСтроку(т.КакДробное('Salary', т.Запись(0)), 1);",
       "3b310,5"},
      {"если т.Запись(3) = нуль тогда Итог := 'н'; если т.Запись(-1) = нуль тогда Итог := Итог + 'н';", "нн"},
      {"Итог := т.КакСтрока('Name', т.ЗаписьПоПолям('Name;Salary', 'b', 20.0))"
       " + т.КакСтрока('Name', т.ЗаписьПоИндексу(3)) + т.КакСтрока('Name', т.ЗаписьПоКлючу(1));",
       "bca"},
      {"если т.ЗаписьПоПолям('Name', 'я') = нуль тогда Итог := 'н'; если т.ЗаписьПоИндексу(7) = нуль тогда Итог := Итог + 'н';"
       " если т.ЗаписьПоКлючу(7) = нуль тогда Итог := Итог + 'н';",
       "ннн"},
      // Sectors of the table's relation on its records.
      {"о := т.Отношение; с := о.Сектор('Name'); Итог := с.КакСтрока(т.Запись(2)) + ЦелоеВСтроку(о.ЧислоЗаписей);"
       " с.КакСтрока(т.Запись(2)) := 'cc'; Итог := Итог + т.КакСтрока('Name', т.Запись(2));"
       " если п.Отношение = нуль тогда Итог := Итог + ' plain';",
       "c3cc plain"},
      // A table's text column is a memo: an empty memo is its null, so
      // writing the empty text back leaves it null.
      {"о := т.Отношение; з := т.Запись(0); с := о.Сектор('Salary'); с.КакДробное(з, -1) := 0.5;"
       " Итог := ДробноеВСтроку(с.КакДробное(з), 1) + ЦелоеВСтроку(о.Сектор('ID').КакЦелое(з)); с := о.Сектор('Name');"
       " с.Привязка := з; Итог := Итог + с.КакСтрока + ЦелоеВСтроку(с.Пустой); с.Пустой := 1;"
       " Итог := Итог + ЦелоеВСтроку(с.Пустой(з)); с.Пустой := 0; Итог := Итог + ЦелоеВСтроку(с.Пустой(з));",
       "101a011"},
  };
  for (const Row& r : rows) EXPECT_ANSI_EQ(RunOn(r.Body), r.Expected) << r.Body;
  EXPECT_NE(ErrorOn("Итог := т.КакСтрока('Нет', т.Запись(0));"), "");
  EXPECT_ANSI_EQ(ErrorOn("з := т.ЗаписьПоПолям('Нет', 1);"), "Сектор по имени \"Нет\" не найден");
}

TEST_F(DataContainerTest, RecordsMadeAddedChangedAndDeletedReachTheDatabase) {
  EXPECT_ANSI_EQ(RunOn("з := т.СоздатьЗапись; т.КакЦелое('ID', з) := 4; т.КакСтрока('Name', з) := 'd';"
                       " т.КакДробное('Salary', з) := 40; т.ДобавитьЗапись(з); Итог := ЦелоеВСтроку(т.ЧислоЗаписей);"),
                 "4");
  EXPECT_ANSI_EQ(Rows(), "1:a:10,5|2:b:20|3:c:30|4:d:40");
  RunOn("з := т.ЗаписьПоКлючу(2); т.КакСтрока('Name', з) := 'bb'; т.ИзменитьЗапись(з);"
        " т.УдалитьЗапись(т.ЗаписьПоКлючу(1));");
  EXPECT_ANSI_EQ(Rows(), "2:bb:20|3:c:30|4:d:40");
  EXPECT_EQ(Table->RecordCount(), 3);
  // Changed in memory only, then written as a change.
  RunOn("з := т.ЗаписьПоКлючу(3); т.КакДробное('Salary', з) := 33; т.СохранитьИзменения(з, 4);");
  EXPECT_ANSI_EQ(Rows(), "2:bb:20|3:c:33|4:d:40");
  // A record made and never added is the run's and goes with it.
  const Integer before = Table->RecordCount();
  RunOn("з := т.СоздатьЗапись; т.КакЦелое('ID', з) := 9;");
  EXPECT_EQ(Table->RecordCount(), before);
  EXPECT_ANSI_EQ(Rows(), "2:bb:20|3:c:33|4:d:40");
}

TEST_F(DataContainerTest, AddressesThatAreNoRecordOfTheTableAreRefused) {
  const char* refused[] = {
      "т.ИзменитьЗапись(т);",                                        // no record at all
      "з := т.СоздатьЗапись; т.ИзменитьЗапись(з);",                  // made, not added
      "з := т.СоздатьЗапись; т.УдалитьЗапись(з);",
      "т.ДобавитьЗапись(т.Запись(0));",                              // added already
      "з := п.СоздатьЗапись; т.ДобавитьЗапись(з);",                  // another table's
      "Итог := т.КакСтрока('Name', п.Запись(0));",
      "т.СохранитьИзменения(п.Запись(0), 4);",
      "з := т.Запись(0); т.УдалитьЗапись(з); т.ИзменитьЗапись(з);",  // deleted
      "о := т.Отношение; о.Сектор('Name').Привязка := п.Запись(0);",
      "о := т.Отношение; Итог := о.Сектор('Name').КакСтрока(п.Запись(1));",
  };
  for (const char* body : refused) {
    Plain->Close();
    Plain->Open();
    EXPECT_ANSI_EQ(ErrorOn(body), RefusedRecordText) << body;
  }
  EXPECT_EQ(Table->GetWriteLocks() + Table->GetReadLocks(), 0);
}

// A debugger's watch makes no record and changes nothing.
TEST_F(DataContainerTest, AWatchChangesNothing) {
  TProcessor p;
  Session.Host.Context().Bind(p);
  p.Watching = true;
  p.Obj = Table.get();
  p.GetResult(1486, 1478, 0);
  EXPECT_TRUE(p.WatchDisabled);
  EXPECT_EQ(p.PtrResult(), nullptr);
  p.WatchDisabled = false;
  p.PushPtr(Table->GetRecord(0));
  p.GetResult(1489, 1478, 1);
  p.Pop();
  EXPECT_TRUE(p.WatchDisabled);
  p.Watching = false;
  EXPECT_ANSI_EQ(Rows(), "1:a:10,5|2:b:20|3:c:30");
  // Nor does it write a field through a record adapter a module lent.
  TDataSetAdapter adapter(nullptr, Table.get(), Table->GetRecord(0));
  {
    TProcessor w;
    Session.Host.Context().Bind(w);
    TComPtr<IFieldHandler> id = adapter.FieldByName("ID", plat::ToWordBool(true));
    Session.Host.Context().ObjectRegistry()->Hold(id.Get(), &w);
    w.Watching = true;
    w.Obj = static_cast<plat::IInterface*>(id.Get());
    w.SetIntResult(9);
    w.SetResult(1413, 1410, 0);
    EXPECT_TRUE(w.WatchDisabled);
    w.Watching = false;
  }
  EXPECT_EQ(Table->FieldByName("ID")->GetAsInteger(Table->GetRecord(0)), 1);
}

// A record the table is in the middle of updating is not updated again:
// the script is told, not left to think it was done.
TEST_F(DataContainerTest, ARecordTheTableIsUpdatingIsRefused) {
  void* rec = Table->GetRecord(0);
  TRelation& relation = *Table->Relation();
  relation.SetRecordStatus(rec, relation.GetRecordStatus(rec) | rsUpdating);
  for (const char* body : {"т.ИзменитьЗапись(т.Запись(0));", "т.УдалитьЗапись(т.Запись(0));"})
    EXPECT_EQ(ErrorOn(body), "Запись таблицы уже обновляется и не изменена") << body;
  relation.SetRecordStatus(rec, relation.GetRecordStatus(rec) & ~rsUpdating);
  EXPECT_EQ(Table->RecordCount(), 3);
}

TEST_F(DataContainerTest, ARunEndedByAnErrorLeavesNoLockHeld) {
  for (const char* body : {"о := т.Отношение; о.НачатьЗапись; о.НачатьЧтение; к := 1 / (к - к);",
                           "о := т.Отношение; о.НачатьЧтение; т.УдалитьЗапись(т);"}) {
    EXPECT_NE(ErrorOn(body), "") << body;
    EXPECT_EQ(Table->GetWriteLocks(), 0) << body;
    EXPECT_EQ(Table->GetReadLocks(), 0) << body;
  }
  // Another thread gets the writer's side at once.
  std::async(std::launch::async, [this] { TDataWriteHold hold(Table.get()); }).get();
}

// What the script changes through the table's relation waits for the
// writer's side of the table's lock, as the table's own members do (the
// reader here lets the script reach the relation first).
TEST_F(DataContainerTest, ChangesThroughTheRelationWaitForTheTablesLock) {
  for (const char* body : {"о := т.Отношение; с := о.Сектор('Salary'); с.КакДробное(т.Запись(0), -1) := 1;"
                           " Итог := ЦелоеВСтроку(т.ЧислоЗаписей);",
                           "о := т.Отношение; о.НачатьЗапись; о.ЗакончитьЗапись; Итог := ЦелоеВСтроку(о.ЧислоЗаписей);"}) {
    std::future<AnsiString> run;
    {
      const TDataReadHold hold(Table.get());
      run = std::async(std::launch::async, [&] { return RunOn(body); });
      EXPECT_EQ(run.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout) << body;
    }
    EXPECT_ANSI_EQ(run.get(), "3") << body;
  }
}

TEST_F(DataContainerTest, TwoSessionsOnTwoThreadsShareTheTable) {
  TLibSession other;
  other.Host.Context().ObjectRegistry()->Lend(Table.get());
  other.Host.Context().ObjectRegistry()->Lend(Plain.get());
  auto writer = [this](TLibSession* session, Integer base) {
    return RunOn("от к := 1 до 50 делать начало з := т.СоздатьЗапись; т.КакЦелое('ID', з) := к + " +
                     std::to_string(base) + "; т.КакСтрока('Name', з) := 'w'; т.ДобавитьЗапись(з);"
                     " з := т.ЗаписьПоКлючу(к + " + std::to_string(base) + "); т.КакДробное('Salary', з) := к;"
                     " т.ИзменитьЗапись(з); конец; Итог := 'ok';",
                 session);
  };
  auto reader = [this](TLibSession* session) {
    return RunOn("о := т.Отношение; с := о.Сектор('Name'); от к := 1 до 50 делать начало о.НачатьЧтение;"
                 " н := н + о.ЧислоЗаписей; если о.Запись(1) <> нуль тогда Итог := с.КакСтрока(о.Запись(1));"
                 " о.ЗакончитьЧтение; н := н + т.ЧислоЗаписей; конец; Итог := 'ok';",
                 session);
  };
  std::future<AnsiString> first = std::async(std::launch::async, [&] { return writer(nullptr, 100); });
  std::future<AnsiString> second = std::async(std::launch::async, [&] { return writer(&other, 200); });
  EXPECT_ANSI_EQ(first.get(), "ok");
  EXPECT_ANSI_EQ(second.get(), "ok");
  first = std::async(std::launch::async, [&] { return writer(nullptr, 300); });
  second = std::async(std::launch::async, [&] { return reader(&other); });
  EXPECT_ANSI_EQ(first.get(), "ok");
  EXPECT_ANSI_EQ(second.get(), "ok");
  EXPECT_EQ(Table->RecordCount(), 153);
  const plat::TOwned<plat::TDataSet> rows(Data->OpenQuery("select count(*) as N, sum(Salary) as S from Staff"));
  EXPECT_EQ(rows->FieldByName("N")->AsInteger(), 153);
  EXPECT_EQ(rows->FieldByName("S")->AsFloat(), 60.5 + 3 * 1275);
}

// Ends a module on a thread of its own, from inside a call that works on
// one of its lent objects, and checks that the end waits for that call.
class TEndElsewhere {
 public:
  explicit TEndElsewhere(TModulePtr& module) : FModule(module) {}
  ~TEndElsewhere() {
    if (FOwner.joinable()) FOwner.join();
  }
  TEndElsewhere(const TEndElsewhere&) = delete;
  TEndElsewhere& operator=(const TEndElsewhere&) = delete;
  // Starts the end once (a later call finds it under way) and returns when
  // the end of watched has begun: only the call on it holds it off then.
  void Begin(const plat::TObject* watched) {
    if (FOwner.joinable()) return;
    FOwner = std::thread([this] {
      FModule.reset();
      FEnded = true;
    });
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!AblLentObjectEnding(watched) && !FEnded.load() && std::chrono::steady_clock::now() < limit)
      std::this_thread::yield();
    EXPECT_FALSE(FEnded.load()) << "the object ended under the call on it";
  }
  bool Ended() {
    if (FOwner.joinable()) FOwner.join();
    return FEnded.load();
  }

 private:
  TModulePtr& FModule;
  std::thread FOwner;
  std::atomic<bool> FEnded{false};
};

// The module owning a lent table ends it on another thread while a member
// works on it: the end waits for the member, which finds the table whole,
// and the script's next member meets a bad object, never the freed table.
TEST_F(DataContainerTest, ATableItsModuleEndsOnAnotherThreadOutlivesTheMemberOnIt) {
  TModulePtr module = NewModule(77);
  TDataManager* table = Table.release();
  module->InsertComponent(table);
  TEndElsewhere end(module);
  table->OnNewRecord = [&](TDataManager*, void*, TSessionContext*) { end.Begin(table); };
  const AnsiString error = test::ErrorOf([&] {
    Session.RunText(Program("з := т.СоздатьЗапись; Итог := 'made'; к := т.ЧислоЗаписей;"),
                    [table](TProcessor& p) { p.SetMainPtrParam(0, table); });
  });
  EXPECT_TRUE(end.Ended());
  EXPECT_ANSI_EQ(error, BadObjectRefText);
}

// The same for a lent object handed to a global procedure as an argument:
// the table's SQL parameters, which the list chooser writes back once the
// client has answered, while the module's end on another thread waits.
TEST_F(DataContainerTest, ATablesListItsModuleEndsOutlivesTheProcedureGivenIt) {
  TModulePtr module = NewModule(77);
  TAnsiStrings* params = LendParamsOfModulesTable(*module);
  params->SetText("a\r\nb");
  TEndElsewhere end(module);
  AnsiString sent;
  Session.Host.Session().OnClientRequest = [&](IXMLRequest* request) {
    end.Begin(params);
    sent = request->Get_Param("SourList");
    request->Set_Param("SourList", "b");
    request->Set_Param("DestList", "a");
    request->ItemByName("Result", -1)->Set_Value("Result", "1");
    return true;
  };
  const AnsiString error = test::ErrorOf([&] {
    Session.RunText("Итог(с: Список): строка;\r\nпеременные в: Список;\r\nначало\r\nв := СоздатьСписок;"
                    " Итог := ЦелоеВСтроку(ВыбратьИзСписка(с, в)); Итог := Итог + ЦелоеВСтроку(с.Количество);\r\nконец",
                    [params](TProcessor& p) { p.SetMainPtrParam(0, params); });
  });
  EXPECT_ANSI_EQ(sent, "a,b");
  EXPECT_TRUE(end.Ended());
  EXPECT_ANSI_EQ(error, BadObjectRefText) << "the list went with its table once the call was over";
}

// And for a member of another module given such an object: the module
// reads its arguments through the processor, so the dispatcher holds every
// lent one for the member's call.
TEST_F(DataContainerTest, ATablesListItsModuleEndsOutlivesAnotherModulesMemberGivenIt) {
  TModulePtr module = NewModule(77);
  TAnsiStrings* params = LendParamsOfModulesTable(*module);
  TEndElsewhere end(module);
  TModulePtr reader = NewModule(24);
  reader->OnGetResult = [&](plat::TObject*, IProcessor* p, Integer, Word, Word) {
    end.Begin(params);
    static_cast<TAnsiStrings*>(p->GetPtrParam(0))->Add("read");
    p->SetIntResult(1);
  };
  Session.Host.Context().Modules[24] = TComPtr<IImplementator>(static_cast<IImplementator*>(reader.get()));
  TProcessor processor;
  Session.Host.Context().Bind(processor);
  processor.PushPtr(params);
  processor.GetResult(24 << 16 | 5, 2400, 1);
  processor.Pop();
  Session.Host.Context().Modules.clear();
  EXPECT_EQ(processor.IntResult(), 1);
  EXPECT_TRUE(end.Ended());
  EXPECT_FALSE(Session.Host.Context().ObjectRegistry()->Contains(params)) << "the list's end went on after the call";
}

// A member that fails lets go of the arguments it was given: the owner's
// end on another thread goes on once the error has left the call, instead
// of waiting for a use nobody will end.
TEST_F(DataContainerTest, AFailingMemberLetsGoOfTheListItWasGiven) {
  TModulePtr module = NewModule(77);
  TAnsiStrings* params = LendParamsOfModulesTable(*module);
  TModulePtr reader = NewModule(24);
  reader->OnGetResult = [](plat::TObject*, IProcessor*, Integer, Word, Word) {
    throw std::runtime_error("the member failed");
  };
  Session.Host.Context().Modules[24] = TComPtr<IImplementator>(static_cast<IImplementator*>(reader.get()));
  TProcessor processor;
  Session.Host.Context().Bind(processor);
  processor.PushPtr(params);
  EXPECT_THROW(processor.GetResult(24 << 16 | 5, 2400, 1), std::runtime_error);
  Session.Host.Context().Modules.clear();
  // Detached: a hold left behind would keep it waiting for good.
  auto ended = std::make_shared<std::promise<void>>();
  std::future<void> done = ended->get_future();
  std::thread([owner = std::move(module), ended]() mutable {
    owner.reset();
    ended->set_value();
  }).detach();
  ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "the failed call still holds the list";
  EXPECT_FALSE(Session.Host.Context().ObjectRegistry()->Contains(params));
}

// The record adapters a module lends a program for one run, as the machine
// hands them over: held by the run, given back when it ends.
TEST_F(DataContainerTest, AdaptersShowOneRecordOfTheTable) {
  TDataSetAdapter adapter(nullptr, Table.get(), Table->GetRecord(1));
  auto* intf = static_cast<plat::IInterface*>(static_cast<IDataSetHandler*>(&adapter));
  TABLObjectRegistry& registry = *Session.Host.Context().ObjectRegistry();
  const auto run = [&](const AnsiString& body) {
    return Session.RunText("Итог(а: АдаптерДанных): строка;\r\nпеременные п: АдаптерПоля; о: Отношение;\r\nначало\r\n" +
                               body + "\r\nконец",
                           [&](TProcessor& p) {
                             registry.Hold(intf, &p);
                             p.SetMainPtrParam(0, intf);
                           });
  };
  EXPECT_ANSI_EQ(run("п := а.Поле('name'); Итог := ЦелоеВСтроку(а.ЧислоПолей) + а.Поля(2).Имя + п.Имя + п.КакСтрока"
                     " + ЦелоеВСтроку(а.Поле('ID').КакЦелое);"
                     " если а.Поле('Нет') = нуль тогда Итог := Итог + 'н'; если а.Поля(3) = нуль тогда Итог := Итог + 'н';"
                     " о := а.Отношение; Итог := Итог + ЦелоеВСтроку(о.ЧислоЗаписей);"),
                 "3SalaryNameb2нн3");
  EXPECT_ANSI_EQ(run("Итог := ЦелоеВСтроку(а.Поле('Name').Изменено);"),
                 Table->FieldByName("Name")->GetModified(Table->GetRecord(1)) ? "1" : "0");
  run("а.Поле('Salary').КакДробное := 2.5; а.Поле('Name').КакСтрока := 'x'; а.Поле('ID').КакЦелое := 7;");
  EXPECT_ANSI_EQ(Table->FieldByName("Name")->GetAsString(Table->GetRecord(1)), "x");
  EXPECT_EQ(Table->FieldByName("Salary")->GetAsFloat(Table->GetRecord(1)), 2.5);
  EXPECT_EQ(Table->FieldByName("ID")->GetAsInteger(Table->GetRecord(1)), 7);
  EXPECT_EQ(test::ErrorOf([&] { run("а.Поле('Нет', 1);"); }), "Поле с именем Нет не найдено");
  EXPECT_NE(test::ErrorOf([&] { run("а.Поле('ID').КакЦелое := 4294967296;"); }), "(no error)");
  EXPECT_EQ(registry.CountOf(otHeld), 0) << "the runs gave the adapters back";
  EXPECT_EQ(adapter._AddRef(), 1);
  adapter._Release();
  // Once the run is over, the address names nothing a script may use.
  EXPECT_EQ(test::ErrorOf([&] {
              Session.RunText("Итог(а: АдаптерДанных): строка;\r\nначало\r\nИтог := ЦелоеВСтроку(а.ЧислоПолей);\r\nконец",
                              [&](TProcessor& p) { p.SetMainPtrParam(0, intf); });
            }),
            RefusedRecordText);
}

// A record adapter and its fields serve only the run they were lent to:
// another run of the session, while that run is on or after it, is refused
// and reads or writes nothing.
TEST_F(DataContainerTest, AdaptersAreRefusedToAnotherRun) {
  TDataSetAdapter adapter(nullptr, Table.get(), Table->GetRecord(1));
  auto* intf = static_cast<plat::IInterface*>(static_cast<IDataSetHandler*>(&adapter));
  TComPtr<IFieldHandler> name = adapter.FieldByName("Name", plat::ToWordBool(true));
  TABLObjectRegistry& registry = *Session.Host.Context().ObjectRegistry();
  TProcessor holder;
  Session.Host.Context().Bind(holder);
  registry.Hold(intf, &holder);
  registry.Hold(name.Get(), &holder);
  const auto other = [&](const char* body) {
    return test::ErrorOf([&] {
      Session.RunText(AnsiString("Итог(а: АдаптерДанных; п: АдаптерПоля): строка;\r\nначало\r\n") + body + "\r\nконец",
                      [&](TProcessor& p) {
                        p.SetMainPtrParam(0, intf);
                        p.SetMainPtrParam(1, static_cast<plat::IInterface*>(name.Get()));
                      });
    });
  };
  const char* uses[] = {"Итог := п.КакСтрока;", "п.КакСтрока := 'x';", "п.КакЦелое := 5;",
                        "Итог := ЦелоеВСтроку(а.ЧислоПолей);", "Итог := а.Поле('ID').Имя;"};
  for (bool holderEnded : {false, true}) {
    if (holderEnded) registry.FreeRun(&holder);
    for (const char* body : uses) EXPECT_ANSI_EQ(other(body), RefusedRecordText) << body << holderEnded;
  }
  EXPECT_ANSI_EQ(Table->FieldByName("Name")->GetAsString(Table->GetRecord(1)), "b");
  EXPECT_EQ(registry.CountOf(otHeld), 0);
}

// A processor the holding run starts runs nested in that run and may use
// its adapter; one a run that does not hold it starts may not.
TEST_F(DataContainerTest, AChildProcessorOfTheHoldingRunUsesItsAdapter) {
  TDataSetAdapter adapter(nullptr, Table.get(), Table->GetRecord(1));
  auto* intf = static_cast<plat::IInterface*>(static_cast<IDataSetHandler*>(&adapter));
  TABLObjectRegistry& registry = *Session.Host.Context().ObjectRegistry();
  TProcessor stranger;
  Session.Host.Context().Bind(stranger);
  AnsiString result;
  const auto viaChild = [&](bool heldByTheRun) {
    return test::ErrorOf([&] {
      result = Session.RunText(
          "Итог(а: АдаптерДанных): строка;\r\nпеременные пр: Процессор; ош: строка;\r\nначало\r\n"
          "пр := СоздатьПроцессор;\r\n"
          "ош := пр.Компилировать('Р(А: АдаптерДанных): строка; начало Р := А.Поля(1).КакСтрока; конец');\r\n"
          "пр.ЗагрузитьКод; пр.Параметр(0).КакОбъект := а; пр.ВыполнитьКод; Итог := пр.Результат.КакСтрока;"
          " пр.УдалитьОбъект;\r\nконец",
          [&](TProcessor& p) {
            registry.Hold(intf, heldByTheRun ? static_cast<const void*>(&p) : &stranger);
            p.SetMainPtrParam(0, intf);
          });
    });
  };
  EXPECT_ANSI_EQ(viaChild(true), "(no error)");
  EXPECT_ANSI_EQ(result, "b") << "the child read the holder's record";
  EXPECT_ANSI_EQ(viaChild(false), RefusedRecordText);
  registry.FreeRun(&stranger);
  EXPECT_EQ(registry.CountOf(otHeld), 0);
}

// A record check keeps the table's relation within the script's reach for
// that run only: later runs of the session cannot use its address unless a
// script asked the table for it.
TEST_F(DataContainerTest, ARelationARecordCheckNotedIsTheRunsOnly) {
  auto* relation = static_cast<plat::TObject*>(Table->Relation());
  const auto count = [&] {
    return test::ErrorOf([&] {
      Session.RunText("Итог(о: Отношение): строка;\r\nначало\r\nИтог := ЦелоеВСтроку(о.ЧислоЗаписей);\r\nконец",
                      [&](TProcessor& p) { p.SetMainPtrParam(0, relation); });
    });
  };
  EXPECT_ANSI_EQ(count(), RefusedRecordText) << "never lent";
  for (const char* body : {"з := т.СоздатьЗапись; т.КакЦелое('ID', з) := 9;",
                           "з := т.СоздатьЗапись; Итог := т.КакСтрока('Name', з);"}) {
    ErrorOn(body);
    EXPECT_ANSI_EQ(count(), RefusedRecordText) << body;
  }
  RunOn("з := т.СоздатьЗапись; о := т.Отношение;");
  EXPECT_ANSI_EQ(count(), "(no error)") << "asked for: lent for good";
}

}  // namespace
}  // namespace qrv::abl::test
