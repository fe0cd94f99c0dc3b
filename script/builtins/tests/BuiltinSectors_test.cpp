// Sectors as scripts use them: every accessor on a named record, on the
// bound record and on the current one, over a relation of the data layer
// and over the records of a script's in-memory table, and the addresses a
// sector refuses.
#include "BuiltinSectors.h"

#include "PrintAnsi.h"
#include "RelationsKit.h"
#include "TableFieldsKit.h"
#include "uCPUStaticSet.h"
#include "uScriptFields.h"

namespace qrv::abl::test {
namespace {

TEST_F(RelationTest, EveryAccessorWithAndWithoutARecord) {
  struct Row {
    const char* Body;
    const char* Expected;
  } rows[] = {
      // The current record (the cursor on 20) and a named one (30).
      {"о.Найти(20); з := о.Запись(2); с := о('Код');"
       " Итог := ЦелоеВСтроку(с.КакЦелое) + ЦелоеВСтроку(с.КакЦелое(з)) + с.КакСтрока + о('Имя').КакСтрока(з);",
       "203020в"},
      {"о.Найти(20); з := о.Запись(2); с := о('Сумма'); с.КакДробное(з) := 10; с.КакДробное(з, -1) := 3;"
       " с.КакДробное(нуль, 2) := 0.5; Итог := ДробноеВСтроку(с.КакДробное(з), 1) + ' ' + ДробноеВСтроку(с.КакДробное, 1);",
       "7 3,5"},
      {"с := о('Имя'); Итог := с.Имя + ЦелоеВСтроку(с.Размер) + ЦелоеВСтроку(с.Тип) + ЦелоеВСтроку(о('Сумма').Тип)"
       " + ЦелоеВСтроку(о('Большое').Тип);",
       "Имя20028"},
      {"с := о('Большое'); с.КакЦелое(о.Запись(0)) := 1099511627776; Итог := ЦелоеВСтроку(с.КакЦелое(о.Запись(0)));",
       "1099511627776"},
      {"з := о.Запись(1); с := о('Имя'); Итог := ЦелоеВСтроку(с.Пустой(з)); с.Пустой(з) := 1;"
       " Итог := Итог + ЦелоеВСтроку(с.Пустой(з)) + '[' + с.КакСтрока(з) + ']'; с.Пустой(з) := 0;"
       " Итог := Итог + ЦелоеВСтроку(с.Пустой(з)) + '[' + с.КакСтрока(з) + ']';",
       "01[]0[]"},
      // Bound to a record, the plain accessors read and write that record.
      {"о.Найти(10); с := о('Код'); с.Привязка := о.Запись(2); с.КакЦелое := 33;"
       " Итог := ЦелоеВСтроку(с.КакЦелое) + ЦелоеВСтроку(о('Код').КакЦелое(о.Запись(2))); с.Привязка := нуль;"
       " Итог := Итог + ЦелоеВСтроку(с.КакЦелое);",
       "333310"},
      // A number that needs more than 32 bits fits a float and a text.
      {"з := о.Запись(0); о('Сумма').КакЦелое(з) := 4294967296; о('Имя').КакЦелое(з) := 4294967296;"
       " Итог := ДробноеВСтроку(о('Сумма').КакДробное(з), 0) + ' ' + о('Имя').КакСтрока(з);",
       "4294967296 4294967296"},
      {"с := о('Код'); Итог := ЦелоеВСтроку(с.Указатель - о.Сектор(0).Указатель);", "0"},
  };
  for (const Row& r : rows) EXPECT_ANSI_EQ(RunOn(r.Body), r.Expected) << r.Body;
}

TEST_F(RelationTest, SectorsRefuseAddressesThatAreNoRecordOfTheirRelation) {
  const char* refused[] = {
      "с := о('Код'); с.Привязка := ч.Запись(0);",
      "с := о('Код'); с.Привязка := о.Сектор(1);",
      "з := о.СоздатьЗапись; з2 := з; о.УдалитьЗапись(з); с := о('Код'); с.Привязка := з2;",
      "с := о('Код'); Итог := ЦелоеВСтроку(с.КакЦелое(ч.Запись(0)));",
      "с := о('Имя'); с.КакСтрока(о.Сектор(0)) := 'x';",
      // Bound to a record another member then deleted.
      "с := о('Код'); с.Привязка := о.Запись(0); о.ВНачало; о.Удалить; Итог := ЦелоеВСтроку(с.КакЦелое);",
  };
  Foreign->Append();
  Foreign->Post();
  for (const char* body : refused) EXPECT_ANSI_EQ(ErrorOn(body), RefusedRecordText) << body;
  // No script plants an address, whatever the member.
  for (const char* sector : {"Адрес", "Данные"}) {
    const AnsiString body = AnsiString("с := о('") + sector + "'); с.КакОбъект(о.Запись(0)) := о;";
    EXPECT_NE(ErrorOn(body), "") << body;
    EXPECT_EQ(S(sector)->GetBufPointer(Shared->Items(0)), nullptr) << sector;
  }
  for (const char* value : {"КакЦелое(о.Запись(0)) := 4096", "КакДробное(о.Запись(0)) := 4096", "КакСтрока(о.Запись(0)) := '4096'"})
    EXPECT_NE(ErrorOn(AnsiString("с := о('Адрес'); с.") + value + ";"), "") << value;
  EXPECT_EQ(S("Адрес")->GetBufPointer(Shared->Items(0)), nullptr);
  EXPECT_NE(ErrorOn("с := о('Код'); с.КакЦелое(о.Запись(0)) := 4294967296;"), "");
}

// A binding is the run's: the shared sector never holds it, and the next
// run starts unbound.
TEST_F(RelationTest, BindingsEndWithTheirRun) {
  EXPECT_ANSI_EQ(RunOn("с := о('Код'); с.Привязка := о.Запись(2); Итог := ЦелоеВСтроку(с.КакЦелое);"), "30");
  EXPECT_EQ(S("Код")->Get_Data(), nullptr);
  EXPECT_ANSI_EQ(RunOn("о.Найти(20); с := о('Код'); если с.Привязка = нуль тогда Итог := ЦелоеВСтроку(с.КакЦелое);"), "20");
}

TEST_F(RelationTest, WithoutASectorMembersDoNothing) {
  EXPECT_ANSI_EQ(RunOn("Итог := с.Имя + ЦелоеВСтроку(с.КакЦелое) + с.КакСтрока; с.КакЦелое := 5; Итог := Итог + '.';"),
                 "0.");
}

// Sectors of a script's in-memory table reached through its fields, its
// relation and its current record.
class StaticSectorsTest : public ::testing::Test {
 protected:
  StaticSectorsTest() {
    AddTableField<ablrunner::TABLInt32Field>(Table.get(), "Код");
    AddTableField<ablrunner::TABLStringField>(Table.get(), "Имя", 20);
    AddTableField<ablrunner::TABLFloatField>(Table.get(), "Сумма");
    Table->Open();
    for (auto [code, sum] : {std::pair{1, 10.0}, {2, 20.0}}) {
      Table->Append();
      Table->FieldByName("Код")->SetAsInteger(code);
      Table->FieldByName("Сумма")->SetAsFloat(sum);
      Table->Post();
    }
    Session.Host.Context().ObjectRegistry()->Lend(Table.get());
  }
  AnsiString RunOn(const AnsiString& body) {
    return Session.RunText(
        "Итог(т: СтатическиеДанные): строка;\r\nпеременные с: Сектор; о: Отношение; з: объект;\r\nначало\r\n" + body +
            "\r\nконец",
        [this](TProcessor& p) { p.SetMainPtrParam(0, Table.get()); });
  }

  TLibSession Session;
  plat::TOwned<ablrunner::TCPUStaticSet> Table{plat::Construct<ablrunner::TCPUStaticSet>()};
};

TEST_F(StaticSectorsTest, FieldsRecordsAndTheRelationOfATable) {
  EXPECT_ANSI_EQ(RunOn("т.ВНачало; с := СекторОт(т.Поле('Сумма')); з := т.ТекущаяЗапись;"
                       " с.КакДробное(з, -1) := 3; о := т.Отношение;"
                       " Итог := с.Имя + ДробноеВСтроку(с.КакДробное(з), 0) + ЦелоеВСтроку(о.ЧислоЗаписей)"
                       " + ЦелоеВСтроку(о('Код').КакЦелое(о.Запись(1)));"),
                 "Сумма722");
  Table->First();
  EXPECT_DOUBLE_EQ(Table->FieldByName("Сумма")->AsFloat(), 7.0);
  EXPECT_ANSI_EQ(RunOn("т.ВНачало; с := СекторОт(т.Поле('Имя')); з := т.ТекущаяЗапись; Итог := ЦелоеВСтроку(с.Пустой(з));"
                       " с.Пустой(з) := 0; Итог := Итог + ЦелоеВСтроку(с.Пустой(з));"),
                 "10");
  // The record being edited is the table's too.
  EXPECT_ANSI_EQ(RunOn("т.ВНачало; т.Редактировать; з := т.ТекущаяЗапись; с := СекторОт(т.Поле('Сумма'));"
                       " с.КакДробное(з) := 15; т.Сохранить; Итог := ДробноеВСтроку(с.КакДробное(т.ТекущаяЗапись), 0);"),
                 "15");
  Table->Close();
  EXPECT_ANSI_EQ(RunOn("если СекторОт(т.Поле('Имя')) = нуль тогда Итог := 'н'; если т.ТекущаяЗапись = нуль тогда"
                       " Итог := Итог + 'н';"),
                 "нн");
}

// A key value a script writes through a sector into a record already in
// the table: searches find the record by the new value and no longer by the
// old one, and the other records stay found. Clearing the first record's
// key keeps its place, so only its renewed prefix tells the change (builds
// with assertions check the prefixes a search reads).
TEST_F(StaticSectorsTest, KeyValuesWrittenThroughASectorAreSearchedByTheirNewValue) {
  struct TCase {
    const char* Seek;
    const char* Write;
    const char* Found;  // searches for 2, 3 and 1
    const char* Restore;
  } const cases[] = {
      {"2", "с.КакЦелое(з) := 3;", "011", ""},
      {"2", "с.КакСтрока(з) := '3';", "011", ""},
      {"1", "с.Пустой(з) := 1;", "100", " с.КакЦелое(з) := 1;"},
      {"2", "с.Пустой(з) := 1;", "001", ""},  // last: the record is not put back
  };
  for (const TCase& c : cases) {
    EXPECT_ANSI_EQ(RunOn(AnsiString("т.Индекс := 'Код'; т.Искать(") + c.Seek +
                         "); з := т.ТекущаяЗапись; с := СекторОт(т.Поле('Код')); " + c.Write +
                         " Итог := ЦелоеВСтроку(т.Искать(2)) + ЦелоеВСтроку(т.Искать(3)) + ЦелоеВСтроку(т.Искать(1));" +
                         c.Restore),
                   c.Found)
        << c.Seek << ": " << c.Write;
    RunOn("если т.Искать(3) тогда СекторОт(т.Поле('Код')).КакЦелое(т.ТекущаяЗапись) := 2;");
  }
}

}  // namespace
}  // namespace qrv::abl::test
