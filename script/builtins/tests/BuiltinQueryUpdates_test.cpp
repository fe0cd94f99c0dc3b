// Batches of statements fed from a script's table, run on the real SQLite
// adapter: the statements built from the fields (insert, update and a
// delete whose section is written in lower case), statements and
// parameters added by hand, nested batches, names that must never reach
// SQL text, and sources freed or remade under a batch.
#include "BuiltinQueryUpdates.h"

#include "BuiltinTestKit.h"
#include "PrintAnsi.h"
#include "QueryMan.h"
#include "TableFieldsKit.h"
#include "TempFolder.h"
#include "uCPUStaticSet.h"
#include "uScriptFields.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <vector>

namespace qrv::abl::test {
namespace {

using ablrunner::TCPUStaticSet;

class QueryUpdatesTest : public ::testing::Test {
 protected:
  QueryUpdatesTest() {
    EXPECT_TRUE(Session.Host.Context().CheckQueryManager(0, Data));
    EXPECT_TRUE(Data->ExecQuery("create table T (KOD integer, NAME varchar(20))"));
    AddTableField<ablrunner::TABLInt32Field>(Table.get(), "KOD");
    AddTableField<ablrunner::TABLStringField>(Table.get(), "NAME", 20);
    Table->Open();
    for (auto [code, name] : {std::pair{1, "a"}, {2, "b"}}) {
      Table->Append();
      Table->FieldByName("KOD")->SetAsInteger(code);
      Table->FieldByName("NAME")->SetAsString(name);
      Table->Post();
    }
    Table->First();
    Session.Host.Context().ObjectRegistry()->Lend(Table.get());
  }
  static TLibOptions Options(const std::string& file) {
    TLibOptions options;
    options.DbFile = file;
    return options;
  }

  // Runs body with the table as "т", an updater variable "м" and a
  // connection "п" (the main one); the text result.
  AnsiString RunOn(const AnsiString& body) {
    return Session.RunText("Итог(т: СтатическиеДанные): строка;\r\nпеременные м: МенеджерЗапросов; п: Подключение;"
                           " д: СтатическиеДанные; к: целое;\r\nначало\r\nм := СоздатьМенеджерЗапросов(п);\r\n" +
                               body + "\r\nконец",
                           [this](TProcessor& p) { p.SetMainPtrParam(0, Table.get()); });
  }
  AnsiString ErrorOn(const AnsiString& body) {
    try {
      RunOn(body);
    } catch (const plat::Exception& e) {
      return e.Message().empty() ? AnsiString("(error)") : e.Message();
    }
    return AnsiString();
  }
  // The rows of T as kod:name, ordered by code.
  AnsiString Rows() {
    const plat::TOwned<plat::TDataSet> rows(Data->OpenQuery("select KOD, NAME from T order by KOD"));
    AnsiString text;
    for (rows->First(); !rows->Eof(); rows->Next())
      text += (text.empty() ? "" : "|") + rows->FieldByName("KOD")->AsString() + ":" + rows->FieldByName("NAME")->AsString();
    return text;
  }

  qrvtest::TTempFolder Folder;
  TLibSession Session{Options(Folder.File("data.db"))};
  TQueryManager* Data = nullptr;
  plat::TOwned<TCPUStaticSet> Table{plat::Construct<TCPUStaticSet>()};
};

TEST_F(QueryUpdatesTest, StatementsFromFieldsForTheThreeSections) {
  EXPECT_ANSI_EQ(RunOn("Итог := ЦелоеВСтроку(м.ДобавитьЗапросПоПолям(т, 'T'))"
                       " + ЦелоеВСтроку(м.ДобавитьЗапросПоПолям(т, 'T', 'ModifyData', 'KOD'))"
                       " + ЦелоеВСтроку(м.ДобавитьЗапросПоПолям(т, 'T', 'deletedata', 'KOD')) + ЦелоеВСтроку(м.ЧислоЗапросов);"
                       "т.ВНачало; м.Выполнить(0); т.Следующая; м.Выполнить(0);"),
                 "0123");
  EXPECT_ANSI_EQ(Rows(), "1:a|2:b");
  EXPECT_ANSI_EQ(RunOn("м.ДобавитьЗапросПоПолям(т, 'T', 'ModifyData', 'KOD'); т.ВНачало; т.Редактировать;"
                       " т.Поле('NAME').КакСтрока := 'z'; т.Сохранить; м.Выполнить; Итог := 'ok';"),
                 "ok");
  EXPECT_ANSI_EQ(Rows(), "1:z|2:b");
  RunOn("м.ДобавитьЗапросПоПолям(т, 'T', 'deletedata', 'KOD'); т.ВНачало; м.Выполнить;");
  EXPECT_ANSI_EQ(Rows(), "2:b");
}

TEST_F(QueryUpdatesTest, StatementsAndParametersByHandRunInOrder) {
  RunOn("к := м.ДобавитьЗапрос('insert into T (KOD, NAME) values (?, ?)'); м.ДобавитьПараметры(т, 'KOD;NAME', к);"
        " м.ДобавитьПараметры(т, 'KOD', 7);"
        " к := м.ДобавитьЗапрос('update T set NAME = NAME || NAME where KOD = ?'); м.ДобавитьПараметры(т, 'KOD', к);"
        " т.ВНачало; м.Выполнить; т.Следующая; м.Выполнить(0);");
  EXPECT_ANSI_EQ(Rows(), "1:aa|2:b") << "without an argument every statement runs, in order";
  EXPECT_ANSI_EQ(RunOn("м.ДобавитьЗапрос('delete from T'); м.Очистить; Итог := ЦелоеВСтроку(м.ЧислоЗапросов);"), "0");
  EXPECT_ANSI_EQ(RunOn("Итог := ЦелоеВСтроку(м.ДобавитьЗапрос(''));"), "-1");
}

TEST_F(QueryUpdatesTest, NestedBatchesCommitOrRollBackAsAWhole) {
  const char* insertBoth = "м.ДобавитьЗапросПоПолям(т, 'T'); м.НачатьИзменения; м.НачатьИзменения; т.ВНачало; м.Выполнить;"
                           " м.ЗакончитьИзменения; т.Следующая; м.Выполнить;";
  RunOn(AnsiString(insertBoth) + " м.ЗакончитьИзменения(0);");
  EXPECT_ANSI_EQ(Rows(), "") << "the outer level rolls back the inner one's rows";
  RunOn(AnsiString(insertBoth) + " м.ЗакончитьИзменения; м.ЗакончитьИзменения; м.ЗакончитьИзменения(0);");
  EXPECT_ANSI_EQ(Rows(), "1:a|2:b") << "ends without a begin are ignored";
}

TEST_F(QueryUpdatesTest, ABatchIsOneWholeUntilItEnds) {
  // Statements added after the batch began are part of it.
  RunOn("м.НачатьИзменения; м.ДобавитьЗапросПоПолям(т, 'T'); т.ВНачало; м.Выполнить; м.ЗакончитьИзменения(0);");
  EXPECT_ANSI_EQ(Rows(), "");
  // Clearing would silently drop the batch's work.
  EXPECT_ANSI_EQ(ErrorOn("м.ДобавитьЗапросПоПолям(т, 'T'); м.НачатьИзменения; т.ВНачало; м.Выполнить; м.Очистить;"
                         " м.ЗакончитьИзменения;"),
                 "Запросы нельзя очистить, пока не закончены изменения");
  EXPECT_ANSI_EQ(Rows(), "");
  RunOn("м.ДобавитьЗапросПоПолям(т, 'T'); м.НачатьИзменения; т.ВНачало; м.Выполнить; м.ЗакончитьИзменения; м.Очистить;");
  EXPECT_ANSI_EQ(Rows(), "1:a");
}

// A batch still open when the run ends is kept after a clean end and
// undone after an error or a stop; one the script frees itself is undone.
TEST_F(QueryUpdatesTest, ABatchLeftOpenEndsAsTheRunDid) {
  struct TCase {
    const char* Name;
    const char* Tail;  // after one row went into the open batch
    const char* Rows;
  };
  const TCase cases[] = {
      {"a clean end keeps it", "Итог := 'ok';", "1:a"},
      {"the script's own halt keeps it", "выход;", "1:a"},
      {"nested and left open at a clean end", "м.НачатьИзменения; т.Следующая; м.Выполнить;", "1:a|2:b"},
      {"an error undoes it", "к := 1 / (к - к);", ""},
      {"an error the script handles is no failure", "попытка к := 1 / (к - к); неудача Итог := 'h'; конец;", "1:a"},
      {"freed by the script: undone", "УдалитьОбъект(м);", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    ASSERT_TRUE(Data->ExecQuery("delete from T"));
    ErrorOn(AnsiString("м.ДобавитьЗапросПоПолям(т, 'T'); м.НачатьИзменения; т.ВНачало; м.Выполнить; ") + c.Tail);
    EXPECT_ANSI_EQ(Rows(), c.Rows);
  }
}

// A batch whose commit the database refuses (a deferred key check fails at
// COMMIT) is undone whole, whether the script ends it or the run's end
// does, and neither passes for a success.
TEST_F(QueryUpdatesTest, ABatchWhoseCommitIsRefusedIsUndoneWhole) {
  ASSERT_TRUE(Data->ExecQuery("PRAGMA foreign_keys = ON"));
  ASSERT_TRUE(Data->ExecQuery("create table P (ID integer primary key)"));
  ASSERT_TRUE(Data->ExecQuery("insert into P values (1)"));
  ASSERT_TRUE(Data->ExecQuery("drop table T"));
  ASSERT_TRUE(Data->ExecQuery("create table T (KOD integer references P (ID) deferrable initially deferred,"
                              " NAME varchar(20))"));
  // Row 1 has its key, row 2 has none.
  const AnsiString work = "м.ДобавитьЗапросПоПолям(т, 'T'); м.НачатьИзменения; т.ВНачало; м.Выполнить;"
                          " м.НачатьИзменения; т.Следующая; м.Выполнить; м.ЗакончитьИзменения;";
  const TLogLines log;
  EXPECT_ANSI_EQ(RunOn(work + " попытка м.ЗакончитьИзменения; Итог := 'committed'; неудача Итог := 'refused'; конец;"),
                 "refused");
  EXPECT_FALSE(log.Has("ended with")) << "the run left nothing open";
  EXPECT_ANSI_EQ(RunOn(work + " Итог := 'left open';"), "left open");
  EXPECT_TRUE(log.Has("Update batch commit failed, rolled back"));
  EXPECT_TRUE(log.Has("ended with an update batch open: rolled back"));
  EXPECT_FALSE(log.Has("open: committed"));
  EXPECT_ANSI_EQ(Rows(), "");
  EXPECT_FALSE(Data->InTransaction());
  ASSERT_TRUE(Data->ExecQuery("insert into P values (2)"));
  RunOn(work + " м.ЗакончитьИзменения;");
  EXPECT_ANSI_EQ(Rows(), "1:a|2:b");
}

// A stop that comes from outside as the run ends, and a run that never
// reaches its end (its processor goes first).
TEST_F(QueryUpdatesTest, ABatchLeftOpenByAStoppedOrUnendedRunIsUndone) {
  Session.Compile("Итог(т: СтатическиеДанные): строка;\r\nпеременные м: МенеджерЗапросов; п: Подключение;\r\nначало\r\n"
                  "м := СоздатьМенеджерЗапросов(п); м.ДобавитьЗапросПоПолям(т, 'T'); м.НачатьИзменения;"
                  " т.ВНачало; м.Выполнить;\r\nконец");
  {
    TProcessor processor;
    Session.Run(
        processor, [](TProcessor& p) { p.Stop.store(true); },
        [this](TProcessor& p) { p.SetMainPtrParam(0, Table.get()); });
  }
  EXPECT_ANSI_EQ(Rows(), "") << "stopped";
  {
    TProcessor processor;
    Session.Host.Context().Bind(processor);
    processor.SetCode(Session.Compiler.Code());
    processor.InitProcess();
    processor.SetMainPtrParam(0, Table.get());
    processor.ExecCode();
  }
  EXPECT_ANSI_EQ(Rows(), "") << "never ended";
}

// A run left unended on one thread and freed on another: the batch belongs
// to the thread that opened it, so the other thread leaves it and says so.
TEST_F(QueryUpdatesTest, ABatchIsNotEndedOnAnotherThread) {
  const TLogLines log;
  Session.Compile("Итог(т: СтатическиеДанные): строка;\r\nпеременные м: МенеджерЗапросов; п: Подключение;\r\nначало\r\n"
                  "м := СоздатьМенеджерЗапросов(п); м.ДобавитьЗапросПоПолям(т, 'T'); м.НачатьИзменения;"
                  " т.ВНачало; м.Выполнить;\r\nконец");
  {
    TProcessor processor;
    std::async(std::launch::async, [&] {
      Session.Host.Context().Bind(processor);
      processor.SetCode(Session.Compiler.Code());
      processor.InitProcess();
      processor.SetMainPtrParam(0, Table.get());
      processor.ExecCode();
    }).get();
  }
  EXPECT_TRUE(log.Has("another thread"));
}

TEST_F(QueryUpdatesTest, NamesThatAreNoPlainIdentifierNeverReachSQL) {
  // Script expressions for the names: a statement, a quote, a blank, a
  // Cyrillic name.
  const char* hostile[] = {"'x; drop table T'", "'T' + СимволПоКоду(39)", "'T U'", "'Таблица'"};
  for (const char* name : hostile) {
    for (const char* call : {"м.ДобавитьЗапросПоПолям(т, %s);", "м.ДобавитьЗапросПоПолям(т, 'T', 'ModifyData', %s);",
                             "м.ДобавитьЗапросПоПолям(т, 'T', 'DeleteData', %s);"}) {
      const AnsiString body = plat::Format(call, {AnsiString(name)}) + " Итог := ЦелоеВСтроку(м.ЧислоЗапросов);";
      EXPECT_NE(ErrorOn(body).find("Недопустимое имя объекта базы данных"), AnsiString::npos) << body;
    }
  }
  // A field whose name is no plain identifier.
  Table->Close();
  AddTableField<ablrunner::TABLInt32Field>(Table.get(), "Код");
  Table->Open();
  for (const char* body : {"м.ДобавитьЗапросПоПолям(т, 'T');",
                           "к := м.ДобавитьЗапрос('delete from T where KOD = :KOD'); м.ДобавитьПараметры(т, '', к);",
                           "к := м.ДобавитьЗапрос('delete from T where KOD = :KOD'); м.ДобавитьПараметры(т, 'KOD;код', к);"})
    EXPECT_NE(ErrorOn(body).find("Недопустимое имя объекта базы данных"), AnsiString::npos) << body;
  EXPECT_ANSI_EQ(Rows(), "");
  const plat::TOwned<plat::TDataSet> tables(Data->OpenQuery("select count(*) as N from sqlite_master where name = 'T'"));
  EXPECT_EQ(tables->FieldByName("N")->AsInteger(), 1);
}

// A debugger's watch opens no updater on a connection.
TEST_F(QueryUpdatesTest, AWatchMakesNoUpdater) {
  TProcessor p;
  Session.Host.Context().Bind(p);
  const Integer before = Session.Host.Context().ObjectRegistry()->Count();
  p.Watching = true;
  p.PushPtr(nullptr);
  p.GetResult(1150, 0, 1);
  p.Pop();
  EXPECT_TRUE(p.WatchDisabled);
  EXPECT_EQ(p.PtrResult(), nullptr);
  EXPECT_EQ(Session.Host.Context().ObjectRegistry()->Count(), before);
  p.Watching = false;
}

TEST_F(QueryUpdatesTest, ABatchWhoseSourceWentIsAScriptError) {
  const char* gone[] = {
      "д := СоздатьСтатическиеДанные(т); м.ДобавитьЗапросПоПолям(д, 'T'); УдалитьОбъект(д); м.Выполнить;",
      "д := СоздатьСтатическиеДанные(т); м.ДобавитьЗапросПоПолям(д, 'T'); д.ПрисвоитьПоля(т); м.Выполнить;",
      // Noted again after the change, the source still has statements on
      // its old fields.
      "д := СоздатьСтатическиеДанные(т); м.ДобавитьЗапросПоПолям(д, 'T'); д.ПрисвоитьПоля(т);"
      " м.ДобавитьЗапросПоПолям(д, 'T'); м.Выполнить;",
  };
  for (const char* body : gone)
    EXPECT_ANSI_EQ(ErrorOn(body), "Данные параметров запроса удалены или их поля изменены") << body;
  EXPECT_ANSI_EQ(Rows(), "");
}

}  // namespace
}  // namespace qrv::abl::test
