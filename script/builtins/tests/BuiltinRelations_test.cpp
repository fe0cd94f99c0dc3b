// Relations as scripts use them: the cursor, searches with one and several
// values, sectors by index and name, records the script makes, places and
// frees (and the addresses it must not use), the brackets around work on a
// shared relation, two sessions sharing one relation on two threads, and
// compound storage files.
#include "BuiltinRelations.h"

#include "DBTypes.h"
#include "FileStorage.h"
#include "IMDTools.h"
#include "PrintAnsi.h"
#include "RelationsKit.h"
#include "ScriptFilesKit.h"

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace qrv::abl::test {
namespace {

TEST_F(RelationTest, CursorSearchesAndLayout) {
  struct Row {
    const char* Body;
    const char* Expected;
  } rows[] = {
      {"Итог := ЦелоеВСтроку(о.Найти(20)) + ЦелоеВСтроку(о.ИндексЗаписи) + ЦелоеВСтроку(о.Найти(25))"
       " + ЦелоеВСтроку(о.ИндексЗаписи);",
       "1101"},
      {"о.ВНачало; о.Ближайшая(25); Итог := ЦелоеВСтроку(о.ИндексЗаписи);", "2"},
      {"о.ВНачало; Итог := ЦелоеВСтроку(о.НайтиЗапись('Имя', 'в')) + ЦелоеВСтроку(о.ИндексЗаписи)"
       " + ЦелоеВСтроку(о.ПерейтиНа('Имя', 'в')) + ЦелоеВСтроку(о.ИндексЗаписи);",
       "2012"},
      {"Итог := ЦелоеВСтроку(о.ПерейтиНа('Код;Имя', 20, 'б')) + ЦелоеВСтроку(о.ПерейтиНа('Код;Имя', 20, 'в'));",
       "10"},
      {"если о.Сектор(99) = нуль тогда Итог := 'н'; если о.Сектор('Нет') = нуль тогда Итог := Итог + 'н';"
       " Итог := Итог + о.Сектор(1).Имя + о.Сектор('Сумма').Имя + о('Код').Имя;",
       "ннИмяСуммаКод"},
      {"Итог := ЦелоеВСтроку(о.ЧислоЗаписей) + ЦелоеВСтроку(о.Количество) + ЦелоеВСтроку(о.ЧислоСекторов)"
       " + ЦелоеВСтроку(о.ПерваяЗапись) + ЦелоеВСтроку(о.ПоследняяЗапись) + о.Сортировка;",
       "33602Код"},
      {"Итог := ЦелоеВСтроку(о.УстановитьДиапазон(20)) + ЦелоеВСтроку(о.ЧислоЗаписей); о.СнятьДиапазон;"
       " Итог := Итог + ЦелоеВСтроку(о.ЧислоЗаписей);",
       "113"},
      {"о.ВКонец; Итог := ЦелоеВСтроку(о.ВКонце) + ЦелоеВСтроку(о.ИндексЗаписи); о.ВНачало; о.Следующая;"
       " Итог := Итог + ЦелоеВСтроку(о.ИндексЗаписи) + о('Имя').КакСтрока;",
       "121б"},
      {"Итог := ЦелоеВСтроку(п.ВНачале) + ЦелоеВСтроку(п.ВКонце) + ЦелоеВСтроку(п.ЧислоЗаписей) + п.Сортировка;",
       "110"},
  };
  for (const Row& r : rows) EXPECT_ANSI_EQ(RunOn(r.Body), r.Expected) << r.Body;
  EXPECT_NE(ErrorOn("о.Сектор(99, 1);"), "");
  EXPECT_NE(ErrorOn("о.Сектор('Нет', 1);"), "");
}

// The relation's records go into the script's buffer in the packed form,
// which the packed-data reader gives back row by row; a watch writes
// nothing and an object that is no buffer is refused.
TEST_F(RelationTest, RecordsSavedToABufferReadBackAsPackedRows) {
  auto* buffer = new plat::TStringStream(AnsiString());
  plat::TOwned<TTransporter> reader(plat::Construct<TTransporter>());
  Registry().Lend(buffer);
  const auto run = [&](const char* body) {
    return Session.RunText(AnsiString("Итог(о: Отношение; б: Буфер): строка;\r\nначало\r\n") + body + "\r\nконец",
                           [&](TProcessor& p) {
                             p.SetMainPtrParam(0, Shared.get());
                             p.SetMainPtrParam(1, buffer);
                           });
  };
  run("о.СохранитьВБуфер(б);");
  buffer->SetPosition(0);
  reader->OpenStream(buffer);
  AnsiString rows;
  for (reader->First(); !reader->Eof(); reader->Next())
    rows += reader->FieldByName("Код")->AsString() + ":" + reader->FieldByName("Имя")->AsString() + ":" +
            reader->FieldByName("Сумма")->AsString() + ";";
  EXPECT_ANSI_EQ(rows, "10:а:1,5;20:б:2,5;30:в:3,5;");
  reader->Close();

  EXPECT_EQ(ErrorOf([&] { run("о.СохранитьВБуфер(о);"); }), RefusedRecordText);
  buffer = new plat::TStringStream(AnsiString());
  Registry().Lend(buffer);
  TProcessor p;
  Session.Host.Context().Bind(p);
  p.Watching = true;
  p.Obj = Shared.get();
  p.PushPtr(buffer);
  p.GetResult(1399, 1350, 1);
  p.Pop();
  p.Watching = false;
  EXPECT_TRUE(p.WatchDisabled);
  EXPECT_EQ(buffer->Size(), 0);
  delete buffer;
}

TEST_F(RelationTest, SearchValuesPassAsOneValueOrAsAnArray) {
  // One value for a two-sector order compares the first sector only; two
  // values compare both.
  Shared->SetOrder("Код;Имя");
  EXPECT_ANSI_EQ(RunOn("Итог := ЦелоеВСтроку(о.Найти(30)) + ЦелоеВСтроку(о.Найти(30, 'в'))"
                       " + ЦелоеВСтроку(о.Найти(30, 'а'));"),
                 "110");
}

TEST_F(RelationTest, MadeRecordsEnterTheListAndLeaveIt) {
  EXPECT_ANSI_EQ(RunOn("з := о.СоздатьЗапись; о('Код').КакЦелое(з) := 15; о('Имя').КакСтрока(з) := 'г';"
                       "Итог := ЦелоеВСтроку(о.ВставитьЗапись(з));"),
                 "1");
  EXPECT_ANSI_EQ(Codes(), "10|15|20|30");
  EXPECT_ANSI_EQ(RunOn("з := о.Запись(0); Итог := ЦелоеВСтроку(о.ИзвлечьЗапись(з)); о.УдалитьЗапись(з);"
                       "если з = нуль тогда Итог := Итог + '-';"),
                 "0-");
  EXPECT_ANSI_EQ(Codes(), "15|20|30");
  // A record of the list placed again after its key changed.
  EXPECT_ANSI_EQ(RunOn("з := о.Запись(0); о('Код').КакЦелое(з) := 40; Итог := ЦелоеВСтроку(о.ВставитьЗапись(з));"),
                 "2");
  EXPECT_ANSI_EQ(Codes(), "20|30|40");
  EXPECT_ANSI_EQ(RunOn("Итог := ЦелоеВСтроку(о.ВставитьЗапись(нуль)) + ЦелоеВСтроку(о.ИзвлечьЗапись(нуль));"), "-1-1");
}

TEST_F(RelationTest, AddressesThatAreNoRecordOfTheRelationAreRefused) {
  const char* refused[] = {
      "о.УдалитьЗапись(о.Запись(0));",                                      // the list's own record
      "з := о.СоздатьЗапись; з2 := з; о.УдалитьЗапись(з); о('Код').КакЦелое(з2) := 1;",  // freed
      "о('Код').КакЦелое(ч.СоздатьЗапись) := 1;",                           // another relation's
      "о.ВставитьЗапись(ч.СоздатьЗапись);",
      "з := о.Сектор(0); Итог := ЦелоеВСтроку(о('Код').КакЦелое(з));",      // a live object, no record
      "з := о.Запись(0); о.ВНачало; о.Удалить; Итог := ЦелоеВСтроку(о('Код').КакЦелое(з));",  // deleted
      "о.ВременнаяЗапись := о.Запись(1);",
      "Итог := ЦелоеВСтроку(о.СтатусЗаписи(ч.Запись(0)));",
  };
  Foreign->Append();
  Foreign->Post();
  for (const char* body : refused) {
    const AnsiString before = Codes();
    EXPECT_ANSI_EQ(ErrorOn(body), RefusedRecordText) << body;
    if (std::string_view(body).find("Удалить;") == std::string_view::npos) EXPECT_ANSI_EQ(Codes(), before) << body;
  }
  EXPECT_ANSI_EQ(Codes(), "20|30");
  EXPECT_ANSI_EQ(RunOn("если о.Запись(2) = нуль тогда Итог := 'н'; если о.Запись(-1) = нуль тогда Итог := Итог + 'н';"),
                 "нн");
}

TEST_F(RelationTest, MadeRecordsTheRunKeepsAreFreedWhenItEnds) {
  RunOn("Итог := '';");
  const Int64 before = StaticMemoryUsage.load();
  RunOn("з := о.СоздатьЗапись; з2 := о.СоздатьЗапись; з := ч.СоздатьЗапись;");
  EXPECT_EQ(StaticMemoryUsage.load(), before);
  EXPECT_NE(ErrorOn("з := о.СоздатьЗапись; о.Сектор(99, 1);"), "");
  EXPECT_EQ(StaticMemoryUsage.load(), before);
  // A temporary record replaced by nil or by another is freed (the first
  // run makes the list's scratch buffers once).
  const char* replaced = "от к := 1 до 50 делать начало о.Добавить; о.ВременнаяЗапись := нуль; конец;"
                         " от к := 1 до 50 делать начало о.Добавить; о.ВременнаяЗапись := о.СоздатьЗапись;"
                         " о.ВременнаяЗапись := нуль; конец;";
  RunOn(replaced);
  const Int64 warm = StaticMemoryUsage.load();
  RunOn(replaced);
  EXPECT_EQ(StaticMemoryUsage.load(), warm);
  // The temporary record is the list's once assigned.
  RunOn("з := о.СоздатьЗапись; о('Код').КакЦелое(з) := 77; о.ВременнаяЗапись := з;");
  EXPECT_EQ(S("Код")->GetBufInteger(Shared->TempBuffer()), 77);
  EXPECT_ANSI_EQ(Codes(), "10|20|30");
  // An edit dropped with its record leaves the list editable.
  EXPECT_ANSI_EQ(RunOn("о.ВНачало; о.Редактировать; о.ВременнаяЗапись := нуль; о.Редактировать; о('Имя').КакСтрока := 'я';"
                       " о.Сохранить; Итог := о('Имя').КакСтрока(о.Запись(0));"),
                 "я");
  // A closed relation has no layout to make a record from.
  Foreign->Close();
  EXPECT_NE(ErrorOn("з := ч.СоздатьЗапись; ч('Код').КакЦелое(з) := 1;"), "");
}

// A record made by one run is no record for another run, which can neither
// free, place, fill nor take it as its temporary record.
TEST_F(RelationTest, ARunsMadeRecordsAreItsOwn) {
  const int otherRun = 0;
  void* rec = Shared->InitLooseRecord(&otherRun);
  S("Адрес")->SetBufPointer(Shared->Items(0), rec);
  for (const char* use : {"о.УдалитьЗапись(з);", "о.ВставитьЗапись(з);", "о('Код').КакЦелое(з) := 1;",
                          "о.ВременнаяЗапись := з;", "с := о('Код'); с.Привязка := з;"}) {
    EXPECT_ANSI_EQ(ErrorOn(AnsiString("з := о('Адрес').КакОбъект(о.Запись(0)); ") + use), RefusedRecordText) << use;
    EXPECT_TRUE(Shared->IsLooseRecord(rec, &otherRun)) << use;
  }
  EXPECT_ANSI_EQ(Codes(), "10|20|30");
  S("Адрес")->SetBufPointer(Shared->Items(0), nullptr);
  EXPECT_TRUE(Shared->DoneLooseRecord(rec, &otherRun));
}

// The list takes the record and then its observer fails: the record stays
// the list's, the run's end must not free it as well.
TEST_F(RelationTest, ARecordTheListTookBeforeAFailureIsTheListsOnly) {
  Shared->OnListOperation = [](TRelation*, void*, Integer, TListOperation op) {
    if (op == loInsert) throw EWorkFlowError("отказ наблюдателя");
  };
  EXPECT_ANSI_EQ(ErrorOn("з := о.СоздатьЗапись; о('Код').КакЦелое(з) := 15; о.ВставитьЗапись(з);"), "отказ наблюдателя");
  Shared->OnListOperation = nullptr;
  EXPECT_ANSI_EQ(Codes(), "10|15|20|30");
}

// Whether another thread can take the relation's write lock now.
bool WritableElsewhere(TMultiAccessDataList& list) {
  auto other = std::async(std::launch::async, [&list] {
    list.BeginWrite();
    list.EndWrite();
  });
  if (other.wait_for(std::chrono::seconds(10)) == std::future_status::ready) return true;
  // Give back what this thread still holds so that the test can end.
  list.Lock()->EndRead();
  list.Lock()->EndWrite();
  other.wait();
  return false;
}

TEST_F(RelationTest, BracketsAreCountedPerRunAndGivenBackAtItsEnd) {
  EXPECT_ANSI_EQ(RunOn("о.НачатьЗапись; о.НачатьЧтение; о.ЗакончитьЧтение; о.ЗакончитьЧтение; о.ЗакончитьЗапись;"
                       " о.ЗакончитьЗапись; Итог := 'ok';"),
                 "ok")
      << "unmatched ends are ignored";
  EXPECT_TRUE(WritableElsewhere(*Shared));
  RunOn("о.НачатьЗапись; о.НачатьЧтение; о.НачатьЗапись;");
  EXPECT_TRUE(WritableElsewhere(*Shared)) << "a run that ends with brackets open";
  EXPECT_NE(ErrorOn("о.НачатьЗапись; о.НачатьЧтение; о.Сектор(99, 1);"), "");
  EXPECT_TRUE(WritableElsewhere(*Shared)) << "a run that ends in an error";
  EXPECT_ANSI_EQ(RunOn("ч.НачатьЗапись; ч.ЗакончитьЧтение; Итог := 'ok';"), "ok") << "a relation without a lock";
}

class RelationThreadsTest : public RelationTest {};

// A lock may only be given back on the thread that took it: a run whose
// objects go on another thread leaves its brackets (and says so in the
// log) instead of ending the process.
TEST_F(RelationThreadsTest, BracketsOfARunEndedOnAnotherThreadAreLeftOpen) {
  Session.Compile(Program("о.НачатьЗапись; Итог := 'ok';"));
  TProcessor processor;
  Session.Host.Context().Bind(processor);
  processor.SetCode(Session.Compiler.Code());
  processor.InitProcess();
  SetRelations(processor);
  processor.ExecCode();
  EXPECT_ANSI_EQ(processor.MainStrResult(), "ok");
  std::async(std::launch::async, [&processor] { processor.DoneProcess(); }).get();
  Shared->EndWrite();
  EXPECT_TRUE(WritableElsewhere(*Shared));
}

// A shared relation its owner frees on another thread just as a run that
// held its lock and made a record in it ends: the owner's end waits until
// the run has given both back, never the other way round.
TEST_F(RelationThreadsTest, ARelationFreedAsTheRunEndsOutlivesTheRunsEnd) {
  struct TWatch {
    std::atomic<bool> AtRunEnd{false};
    std::atomic<bool> Destroyed{false};
    std::atomic<bool> DestroyedWhileGivenBack{false};
    std::promise<void> Reached;
  } watch;
  class TWatchedList : public TMultiAccessDataList {
   public:
    TWatchedList(TWatch& watch) : TMultiAccessDataList("Уходящее"), FWatch(watch) {}
    ~TWatchedList() override { FWatch.Destroyed.store(true); }
    void EndRead() override {
      if (FWatch.AtRunEnd.exchange(false)) {
        FWatch.Reached.set_value();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        FWatch.DestroyedWhileGivenBack.store(FWatch.Destroyed.load());
      }
      TMultiAccessDataList::EndRead();
    }

   private:
    TWatch& FWatch;
  };
  auto* list = plat::Construct<TWatchedList>(watch);
  list->AddSectors({NewSector("Код", sdtInt)});
  list->Open();
  Registry().Lend(list);
  std::thread owner([&] {
    watch.Reached.get_future().wait();
    plat::Free(list);
  });
  Session.Compile("Итог(о: Отношение): строка;\r\nпеременные з: объект;\r\nначало\r\nо.НачатьЧтение;"
                  " з := о.СоздатьЗапись;\r\nконец");
  TProcessor processor;
  Session.Run(
      processor, [&](TProcessor&) { watch.AtRunEnd.store(true); },
      [&](TProcessor& p) { p.SetMainPtrParam(0, list); });
  owner.join();
  EXPECT_TRUE(watch.Destroyed.load());
  EXPECT_FALSE(watch.DestroyedWhileGivenBack.load());
}

TEST_F(RelationThreadsTest, TwoSessionsShareOneRelation) {
  TLibSession other;
  other.Host.Context().ObjectRegistry()->Lend(Shared.get());
  other.Host.Context().ObjectRegistry()->Lend(Foreign.get());
  auto writer = [this](TLibSession* session, Integer base) {
    return RunOn("от к := 1 до 100 делать начало о.НачатьЗапись; з := о.СоздатьЗапись;"
                 " о('Код').КакЦелое(з) := к + " + std::to_string(base) + "; о.ВставитьЗапись(з);"
                 " о.ЗакончитьЗапись; д := д + о('Сумма').КакДробное(о.Запись(0)); конец; Итог := 'ok';",
                 session);
  };
  auto reader = [this](TLibSession* session) {
    return RunOn("от к := 1 до 100 делать начало н := н + о.ЧислоЗаписей; с := о('Код');"
                 " о.НачатьЧтение; если о.Запись(1) <> нуль тогда н := н + с.КакЦелое(о.Запись(1)); о.ЗакончитьЧтение;"
                 " конец; Итог := 'ok';",
                 session);
  };
  EXPECT_ANSI_EQ(ErrorOn("от к := 1 до 2 делать начало н := н + о.ЧислоЗаписей; конец;", &other), "");
  std::future<AnsiString> first = std::async(std::launch::async, [&] { return writer(nullptr, 1000); });
  std::future<AnsiString> second = std::async(std::launch::async, [&] { return writer(&other, 2000); });
  EXPECT_ANSI_EQ(first.get(), "ok");
  EXPECT_ANSI_EQ(second.get(), "ok");
  first = std::async(std::launch::async, [&] { return writer(nullptr, 3000); });
  second = std::async(std::launch::async, [&] { return reader(&other); });
  EXPECT_ANSI_EQ(first.get(), "ok");
  EXPECT_ANSI_EQ(second.get(), "ok");
  EXPECT_EQ(Shared->Count(), 303);
  EXPECT_TRUE(Shared->InOrder());
}

// ---- storages

class StorageTest : public ScriptFilesTest {
 protected:
  StorageTest() {
    TStorage root(Folder / "cfg/store.cfs", false);
    std::unique_ptr<TStorage> nested(root.OpenStorage("Папка", true));
    WriteStream(root, "Корень", "root bytes");
    WriteStream(*nested, "Поток", "nested bytes");
  }
  static void WriteStream(TStorage& storage, const AnsiString& name, const std::string& bytes) {
    std::unique_ptr<TAxStream> stream(storage.OpenStream(name, true));
    stream->Write(bytes.data(), static_cast<Integer>(bytes.size()));
  }
  static constexpr const char* Variables = "переменные х: Хранилище; б: Буфер;";
  AnsiString Storage(const AnsiString& body) { return Run("х := СоздатьХранилище('store.cfs', 1);" + body, Variables); }
};

TEST_F(StorageTest, BuffersAndSectionsByPath) {
  struct Row {
    const char* Body;
    const char* Expected;
  } rows[] = {
      {"б := х.СоздатьБуфер('Корень'); Итог := б.Читать(б.Размер);", "root bytes"},
      {"б := х.СоздатьБуфер('Папка\\Поток'); Итог := б.Читать(б.Размер);", "nested bytes"},
      {"если х.СоздатьБуфер('Нет\\Поток') = нуль тогда Итог := 'нет';", "нет"},
      {"если х.СоздатьБуфер('Папка\\Нет') = нуль тогда Итог := 'нет';", "нет"},
      {"с := СоздатьСписок; х.СписокСекций(с, ''); Итог := с.ТекстЧерезЗапятую;", "Папка,Корень"},
      {"с := СоздатьСписок; х.СписокСекций(с, 'Папка'); х.СписокСекций(с, 'Нет'); Итог := с.ТекстЧерезЗапятую;",
       "Поток"},
  };
  for (const Row& r : rows) EXPECT_ANSI_EQ(Storage(r.Body), r.Expected) << r.Body;
  // Opened read-only, a missing stream is not made.
  Storage("х.СоздатьБуфер('Новый');");
  TStorage check(Folder / "cfg/store.cfs", true);
  std::unique_ptr<TAxStream> made(check.OpenStream("Новый", false));
  EXPECT_EQ(made, nullptr);
}

TEST_F(StorageTest, NamesOutsideTheFilesRootAreRefusedAndMissingFilesRaise) {
  for (const char* name : {"../outside/s.cfs", "out/s.cfs"})
    EXPECT_NE(ErrorOf(AnsiString("х := СоздатьХранилище('") + name + "', 0); б := х.СоздатьБуфер('a');", Variables), "")
        << name;
  EXPECT_FALSE(std::filesystem::exists(Folder / "outside/s.cfs"));
  EXPECT_NE(ErrorOf("х := СоздатьХранилище('missing.cfs', 1); б := х.СоздатьБуфер('a');", Variables), "");
  EXPECT_FALSE(std::filesystem::exists(Folder / "cfg/missing.cfs"));
}

}  // namespace
}  // namespace qrv::abl::test
