// Scripts' in-memory tables: key searches and ranges over a two-field sort
// order, records added by key, sums, field marks, attributes, record
// points, the packed and dBase forms through buffers, files and the
// registry, pumps with a script callback and updates written through SQL
// on the real SQLite adapter. The table a script works on is handed to
// the program as its first parameter and looked at afterwards.
#include "BuiltinStatic.h"

#include "BuiltinDispatch.h"
#include "BuiltinPaths.h"
#include "FakeConfigurator.h"
#include "FakeRegistry.h"
#include "FileStorage.h"
#include "ParamFixture.h"
#include "ParamSetFake.h"
#include "PrintAnsi.h"
#include "QueryMan.h"
#include "ScriptFilesKit.h"
#include "TableFieldsKit.h"
#include "PrjObjects.h"
#include "uCPUStaticSet.h"
#include "uScriptFields.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace qrv::abl::test {
namespace {

using ablrunner::TCPUStaticSet;

class StaticDataTest : public ScriptFilesTest {
 protected:
  StaticDataTest() {
    AddTableField<ablrunner::TABLInt32Field>(Table.get(), "Код");
    AddTableField<ablrunner::TABLStringField>(Table.get(), "Имя", 20);
    AddTableField<ablrunner::TABLFloatField>(Table.get(), "Сумма");
    Table->Open();
    for (auto [code, name, sum] : {std::tuple{1, "а", 10.0}, {2, "б", 20.0}, {2, "в", 5.0}, {3, "г", 1.5}}) {
      Table->Append();
      Table->FieldByName("Код")->SetAsInteger(code);
      Table->FieldByName("Имя")->SetAsString(name);
      Table->FieldByName("Сумма")->SetAsFloat(sum);
      Table->Post();
    }
    Table->SetIndexFieldNames("Код;Имя");
    Registry().Lend(Table.get());
    Registry().Lend(Buffer.get());
  }
  TABLObjectRegistry& Registry() { return *Session.Host.Context().ObjectRegistry(); }

  // For a while the session owns the table, as one a script made and kept:
  // it is no longer another owner's. Lent again at the end.
  struct TSessionOwned {
    TABLObjectRegistry& Objects;
    plat::TObject* Obj = nullptr;
    TSessionOwned(TABLObjectRegistry& objects, plat::TObject* obj) : Objects(objects), Obj(obj) {
      Objects.Remove(Obj);
      Objects.Add(Obj, Objects.SessionRun());
      Objects.Disown(Obj);
    }
    ~TSessionOwned() {
      Objects.Remove(Obj);
      Objects.Lend(Obj);
    }
    TSessionOwned(const TSessionOwned&) = delete;
    TSessionOwned& operator=(const TSessionOwned&) = delete;
  };

  // Runs body with the table as "т" and the buffer as "б"; the text result.
  AnsiString RunOn(const AnsiString& body, const AnsiString& routines = AnsiString()) {
    return Session.RunText("Итог(т: СтатическиеДанные; б: Буфер): строка;\r\nпеременные д: СтатическиеДанные; и, н: целое;"
                           " ч, п: дробное;\r\n" + routines + "\r\nначало\r\n" + body + "\r\nконец",
                           [this](TProcessor& p) {
                             p.SetMainPtrParam(0, Table.get());
                             p.SetMainPtrParam(1, Buffer.get());
                           });
  }
  AnsiString ErrorOn(const AnsiString& body, const AnsiString& routines = AnsiString()) {
    try {
      RunOn(body, routines);
    } catch (const plat::Exception& e) {
      return e.Message().empty() ? AnsiString("(error)") : e.Message();
    }
    return AnsiString();
  }
  // Every record as code:name:sum, in the table's order.
  static AnsiString Rows(TStaticSet& set) {
    AnsiString rows;
    set.First();
    while (!set.Eof()) {
      if (!rows.empty()) rows += "|";
      rows += set.Fields()->Fields(0)->AsString() + ":" + set.Fields()->Fields(1)->AsString() + ":" +
              set.Fields()->Fields(2)->AsString();
      set.Next();
    }
    return rows;
  }

  plat::TOwned<TCPUStaticSet> Table{plat::Construct<TCPUStaticSet>()};
  plat::TOwned<plat::TMemoryStream> Buffer{plat::Construct<plat::TMemoryStream>()};
};

TEST_F(StaticDataTest, SearchesAndRangesUseAsManyValuesAsTheIndexHasFields) {
  struct Row {
    const char* Body;
    const char* Expected;
  } rows[] = {
      {"Итог := ЦелоеВСтроку(т.Искать(2)) + ЦелоеВСтроку(т.Искать(9)) + ЦелоеВСтроку(т.Искать(2, 'в'))"
       " + ЦелоеВСтроку(т.Искать(2, 'х')) + ЦелоеВСтроку(т.Искать(3, 'г', 5, 'лишнее')) + ЦелоеВСтроку(т.Искать);",
       "101010"},
      {"Итог := ЦелоеВСтроку(т.УстановитьДиапазон(2)) + ЦелоеВСтроку(т.УстановитьДиапазон(2, 'б'))"
       " + ЦелоеВСтроку(т.УстановитьДиапазон(3, 'г', 1, 1)) + ЦелоеВСтроку(т.УстановитьДиапазон(7));",
       "2110"},
      {"т.НачальнаяГраница(1); т.КонечнаяГраница(2); Итог := ЦелоеВСтроку(т.ПрименитьОграничения);"
       "т.НачальнаяГраница(2, 'в'); т.КонечнаяГраница(3, 'а'); Итог := Итог + ЦелоеВСтроку(т.ПрименитьОграничения);"
       "т.НачальнаяГраница(2, 'в'); т.КонечнаяГраница(3, 'а'); Итог := Итог + ЦелоеВСтроку(т.ПрименитьОграничения(1, 1));"
       "т.СнятьДиапазон; Итог := Итог + ЦелоеВСтроку(т.Искать(1));",
       "3131"},
      {"т.Индекс := 'Имя'; Итог := т.Индекс + ЦелоеВСтроку(т.Искать('в')) + ЦелоеВСтроку(т.Искать(2));", "Имя10"},
      {"т.НачатьПоиск; Итог := ЦелоеВСтроку(т.Найти);", "0"},
  };
  for (const Row& r : rows) {
    Table->SetIndexFieldNames("Код;Имя");
    if (Table->DataList()->IsRanged()) Table->CancelRange();
    EXPECT_ANSI_EQ(RunOn(r.Body), r.Expected) << r.Body;
  }
}

TEST_F(StaticDataTest, AKeyValueTheFieldRefusesLeavesKeyMode) {
  for (const char* failing : {"т.Искать('x');", "т.НачальнаяГраница('x');",
                              "т.НачальнаяГраница(1); т.КонечнаяГраница('x');", "т.УстановитьДиапазон('x');"}) {
    EXPECT_NE(ErrorOn(failing), "") << failing;
    EXPECT_EQ(Table->State(), plat::dsBrowse) << failing;
    EXPECT_ANSI_EQ(RunOn("Итог := ЦелоеВСтроку(т.Искать(2, 'в'));"), "1") << failing;
    EXPECT_EQ(Table->State(), plat::dsBrowse) << failing;
    EXPECT_ANSI_EQ(Table->FieldByName("Имя")->AsString(), "в") << failing;
  }
}

TEST_F(StaticDataTest, AddRecordUpdatesByKeyAddsWithPlusAndAppendsWithoutKeys) {
  RunOn("т.ДобавитьЗапись('Код;Имя;Сумма', 2, 'б', 7.5);"        // found by key: edited
        "т.ДобавитьЗапись('Код;Имя;+Сумма', 3, 'г', 2);"          // found: added on top
        "т.ДобавитьЗапись('Код;Имя;+Сумма', 4, 'д', 1);"          // not found: appended with its key
        "т.ДобавитьЗапись('Имя;Код;Сумма', 'б', 2, 100);");       // no key at its own place: appended
  EXPECT_ANSI_EQ(Rows(*Table), "1:а:10|2:б:7,5|2:б:100|2:в:5|3:г:3,5|4:д:1");
  EXPECT_ANSI_EQ(RunOn("т.ДобавитьЗапись(''); Итог := 'ok';"), "ok");
  EXPECT_NE(ErrorOn("т.ДобавитьЗапись('Код;Нет', 1, 2);"), "");
  // A value a field refuses, in the key, in a new record or in a found
  // one, leaves the table as it was and browsing.
  const AnsiString before = Rows(*Table);
  for (const char* failing : {"т.ДобавитьЗапись('Код;Имя;Сумма', 'x', 'е', 1);",
                              "т.ДобавитьЗапись('Код;Имя;Сумма', 9, 'е', 'x');",
                              "т.ДобавитьЗапись('Код;Имя;Сумма;Код', 2, 'б', 8, 'x');"}) {
    EXPECT_NE(ErrorOn(failing), "") << failing;
    EXPECT_EQ(Table->State(), plat::dsBrowse) << failing;
    RunOn("т.Искать(1);");
    EXPECT_ANSI_EQ(Rows(*Table), before) << failing;
  }
  // Text added to a text field that holds no number, and to a memo, whose
  // value cannot be read as a number at all.
  EXPECT_ANSI_EQ(RunOn("т.ДобавитьЗапись('Код;Имя;+Имя', 1, 'а', 'я'); Итог := ЦелоеВСтроку(т.Искать(1, 'ая'));"),
                 "1");
  Table->Close();
  AddTableField<plat::TMemoField>(Table.get(), "Текст");
  Table->Open();
  RunOn("т.Индекс := 'Код'; т.ДобавитьЗапись('Код;+Текст', 7, 'я'); т.ДобавитьЗапись('Код;+Текст', 7, 'ю');");
  ASSERT_TRUE(Table->FindKey({7}));
  EXPECT_ANSI_EQ(Table->FieldByName("Текст")->AsString(), "яю");
}

TEST_F(StaticDataTest, SumPutsThePositionBackAlsoAfterAnError) {
  EXPECT_ANSI_EQ(RunOn("Итог := ДробноеВСтроку(т.СуммаПоПолю('Сумма'), 2);"), "36,5");
  Table->FindKey({2, "в"});
  const Integer at = Table->DataList()->RecordIndex();
  EXPECT_ANSI_EQ(ErrorOn("т.СуммаПоПолю('Нет');"), "Сектор по имени \"Нет\" не найден");
  EXPECT_EQ(Table->DataList()->RecordIndex(), at);
  EXPECT_ANSI_EQ(Table->FieldByName("Имя")->AsString(), "в");
  // Within a range the sum takes the range's records, and the current
  // record stays the one the script stood on.
  EXPECT_ANSI_EQ(RunOn("т.УстановитьДиапазон(2); т.Искать(2, 'в'); Итог := ДробноеВСтроку(т.СуммаПоПолю('Сумма'), 0);"),
                 "25");
  EXPECT_ANSI_EQ(Table->FieldByName("Имя")->AsString(), "в");
  EXPECT_EQ(Table->DataList()->RecordIndex(), at);
  Table->CancelRange();
  Table->Close();
  EXPECT_ANSI_EQ(RunOn("Итог := ДробноеВСтроку(т.СуммаПоПолю('Сумма'), 0);"), "0");
}

TEST_F(StaticDataTest, FieldMarks) {
  EXPECT_ANSI_EQ(RunOn("Итог := ЦелоеВСтроку(т.ПолеИзменено) + ЦелоеВСтроку(т.ПоляИзменено)"
                       " + ЦелоеВСтроку(т.ПолеИзменено('Имя', 'Нет'));"),
                 "010");
  EXPECT_ANSI_EQ(RunOn("т.ПолеИзменено('Нет', 'Имя') := 1; Итог := ЦелоеВСтроку(т.ПолеИзменено('Сумма', 'Имя'))"
                       " + ЦелоеВСтроку(т.ПоляИзменено('Имя')) + ЦелоеВСтроку(т.ПоляИзменено('Код'));"),
                 "011")
      << "marking in browse mode edits and posts, which ends the marks";
  EXPECT_EQ(Table->State(), plat::dsBrowse);
  Table->Edit();
  EXPECT_ANSI_EQ(RunOn("т.ПолеИзменено('Имя') := 1; Итог := ЦелоеВСтроку(т.ПолеИзменено('Сумма', 'Имя'))"
                       " + ЦелоеВСтроку(т.ПоляИзменено('Имя')); т.ПоляИзменено('Имя') := 0;"
                       "Итог := Итог + ЦелоеВСтроку(т.ПолеИзменено('Имя'));"),
                 "100")
      << "while editing the marks stay";
  EXPECT_EQ(Table->State(), plat::dsEdit);
  Table->Cancel();
}

TEST_F(StaticDataTest, AttributesFileNameAndName) {
  EXPECT_NE(ErrorOn("т.Атрибуты := 32;"), "") << "the record layout is fixed while the table is open";
  Table->Close();
  EXPECT_ANSI_EQ(RunOn("т.Атрибуты := 1 + 2 + 4 + 32 + 64 + 128; Итог := ЦелоеВСтроку(т.Атрибуты);"), "231");
  EXPECT_TRUE(Table->CachedUpdates());
  EXPECT_TRUE(Table->ReadOnly());
  Table->Open();
  EXPECT_ANSI_EQ(RunOn("т.Атрибуты := 16 + 32; Итог := ЦелоеВСтроку(т.Атрибуты);"), "48");
  EXPECT_TRUE(static_cast<bool>(Table->OnPumpRecord));
  EXPECT_FALSE(Table->ReadOnly());
  EXPECT_ANSI_EQ(RunOn("д := СоздатьСтатическиеДанные(т); т.Закачать(д, 'Код'); Итог := ЦелоеВСтроку(т.Атрибуты);"), "32")
      << "a pump with a mapping takes the progress handler away";
  EXPECT_FALSE(static_cast<bool>(Table->OnPumpRecord));
  Table->Close();

  EXPECT_ANSI_EQ(RunOn("т.ИмяФайла := 'x.trs'; Итог := т.ИмяФайла;"), "x.trs");
  EXPECT_TRUE(Table->HasOption(sdoKeepDataInFile) && Table->HasOption(sdoUseBlobManager));
  RunOn("т.ИмяФайла := '';");
  EXPECT_FALSE(Table->HasOption(sdoKeepDataInFile) || Table->HasOption(sdoUseBlobManager));

  plat::TComponent owner;
  owner.SetName("Owner");
  owner.InsertComponent(Table.get());
  EXPECT_ANSI_EQ(RunOn("Итог := т.Имя; т.Имя := 'Rates'; Итог := Итог + '|' + т.Имя;"), "Child of Owner|Rates");
  owner.RemoveComponent(Table.get());
  EXPECT_ANSI_EQ(RunOn("Итог := ЦелоеВСтроку(т.Подключение);"), "-1");
}

TEST_F(StaticDataTest, RecordPointComesBackAndAForgedOneDoesNothing) {
  EXPECT_ANSI_EQ(RunOn("т.Искать(2, 'в'); п := т.ТочкаЗаписи; т.Искать(1); ч := т.ТочкаЗаписи;"
                       "т.ТочкаЗаписи := п; Итог := ЦелоеВСтроку(п = т.ТочкаЗаписи) + ЦелоеВСтроку(п = ч);"),
                 "10");
  EXPECT_ANSI_EQ(Table->FieldByName("Имя")->AsString(), "в");
  // A made-up number, a point of another table and a point of a deleted
  // record all leave the position.
  EXPECT_ANSI_EQ(RunOn("д := СоздатьСтатическиеДанные(т); д.Искать(3, 'г'); т.Искать(1);"
                       "т.ТочкаЗаписи := 12345678.0; т.ТочкаЗаписи := -1.0; т.ТочкаЗаписи := 1000000000000000000000.0;"
                       "т.ТочкаЗаписи := д.ТочкаЗаписи; Итог := ЦелоеВСтроку(т.Искать(2, 'б'));"),
                 "1");
  const AnsiString point = RunOn("т.Искать(3, 'г'); Итог := ДробноеВСтроку(т.ТочкаЗаписи, 0);");
  Table->Delete();
  Table->FindKey({1, "а"});
  Table->SetTag(0);
  RunOn("т.ТочкаЗаписи := " + point + ".0;");
  EXPECT_ANSI_EQ(Table->FieldByName("Имя")->AsString(), "а");
  // Nor does it name a record added after the delete; the number tells
  // nothing of where the record lies in memory.
  RunOn("т.ДобавитьЗапись('Код;Имя;Сумма', 5, 'д', 1); т.Искать(1); т.ТочкаЗаписи := " + point + ".0;");
  EXPECT_ANSI_EQ(Table->FieldByName("Имя")->AsString(), "а");
  EXPECT_ANSI_EQ(RunOn("т.Искать(1); Итог := ДробноеВСтроку(т.ТочкаЗаписи, 0);"), "1");
  EXPECT_ANSI_EQ(RunOn("д := СоздатьСтатическиеДанные; Итог := ДробноеВСтроку(д.ТочкаЗаписи, 0);"), "0");
}

TEST_F(StaticDataTest, PackedAndDBaseFormsThroughBuffers) {
  for (const char* format : {"", "'TRS'", "'dbf'"}) {
    Buffer->SetSize(0);
    const AnsiString args = *format ? AnsiString(", ") + format : AnsiString();
    EXPECT_ANSI_EQ(RunOn("т.СохранитьВБуфер(б" + args + "); д := СоздатьСтатическиеДанные; д.ЗагрузитьИзБуфера(б" +
                         args + "); д.Индекс := 'Код;Имя';"
                         "Итог := ЦелоеВСтроку(д.Искать(2, 'в')) + ДробноеВСтроку(д.СуммаПоПолю('Сумма'), 1);"),
                   "136,5")
        << format;
    EXPECT_GT(Buffer->Size(), 0) << format;
  }
  Buffer->SetSize(0);
  RunOn("т.СохранитьВБуфер(б, 'xml');");
  EXPECT_EQ(Buffer->Size(), 0) << "an unknown format does nothing";
}

TEST_F(StaticDataTest, FilesOnTheServerAndTheClient) {
  EXPECT_ANSI_EQ(RunOn("т.СохранитьВФайл('sub/t.trs'); т.СохранитьВФайл('sub/T.DBF');"
                       "д := СоздатьСтатическиеДанные; д.ЗагрузитьИзФайла('sub/t.trs');"
                       "Итог := ДробноеВСтроку(д.СуммаПоПолю('Сумма'), 1);"
                       "д := СоздатьСтатическиеДанные; д.ЗагрузитьИзФайла('sub/T.DBF');"
                       "Итог := Итог + ДробноеВСтроку(д.СуммаПоПолю('Сумма'), 1);"),
                 "36,536,5");
  EXPECT_EQ(Read("cfg/sub/T.DBF").substr(0, 1), "\x03") << "dBase by the extension";
  Put("cfg/four.trs", "abcd");
  EXPECT_ANSI_EQ(RunOn("т.ЗагрузитьИзФайла('four.trs'); Итог := ДробноеВСтроку(т.СуммаПоПолю('Сумма'), 1);"), "36,5");
  Project().Settings[ScriptFileLimitSetting] = "1";
  Put("cfg/big.trs", std::string(1024 * 1024 + 1, 'x'));
  EXPECT_NE(ErrorOn("т.ЗагрузитьИзФайла('big.trs');"), "") << "a whole-file read stays under the bound";
  EXPECT_NE(ErrorOn("т.СохранитьВФайл('../outside/secret.txt');"), "");
  EXPECT_NE(ErrorOn("т.ЗагрузитьИзФайла('out/secret.txt');"), "");
  ExpectSentinel();

  Session.Host.Session().Smart = true;
  PlayClientFiles();
  EXPECT_ANSI_EQ(RunOn("т.СохранитьВФайл('c:\\t.trs', 0, 1); д := СоздатьСтатическиеДанные;"
                       "д.ЗагрузитьИзФайла('c:\\t.trs', 0, 1); Итог := ДробноеВСтроку(д.СуммаПоПолю('Сумма'), 1);"),
                 "36,5");
  EXPECT_GT(ClientFiles["c:\\t.trs"].size(), 4u);
}

TEST_F(StaticDataTest, HostilePackedDataIsAScriptError) {
  const std::filesystem::path corpus = std::filesystem::path(QRV_BUILTINS_CORPUS) / "../../../fuzz/packed/corpus";
  Integer seeds = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ++seeds;
    // Cut short, a length blown up, the header's counts garbled.
    std::vector<std::string> hostile = {bytes.substr(0, bytes.size() / 2), bytes.substr(0, 12)};
    for (size_t at : {size_t{8}, size_t{16}, bytes.size() / 3}) {
      std::string garbled = bytes;
      if (at + 4 <= garbled.size()) garbled.replace(at, 4, "\xff\xff\xff\x7f");
      hostile.push_back(garbled);
    }
    for (const std::string& data : hostile) {
      Buffer->SetSize(0);
      Buffer->Write(data.data(), static_cast<Integer>(data.size()));
      // Whatever it comes to, a script error or a table, never a crash.
      ErrorOn("д := СоздатьСтатическиеДанные; д.ЗагрузитьИзБуфера(б);");
    }
    Buffer->SetSize(0);
    Buffer->Write(bytes.data(), static_cast<Integer>(bytes.size() / 2));
    if (bytes.size() > 64) {
      EXPECT_NE(ErrorOn("д := СоздатьСтатическиеДанные; д.ЗагрузитьИзБуфера(б);"), "") << entry.path();
    }
  }
  EXPECT_GT(seeds, 0);
}

TEST_F(StaticDataTest, RegistryRoundTrip) {
  const TComPtr<qrvtest::TFakeRegistry> config(plat::Construct<qrvtest::TFakeRegistry>(IConfigRegistry::IID));
  Project().Interfaces[IConfigRegistry::IID] = static_cast<ICommonRegistry*>(config.Get());
  EXPECT_ANSI_EQ(RunOn("т.СохранитьВРеестр('Таблицы', 'Курсы'); Итог := ЦелоеВСтроку(т.ДанныеИзменены);"
                       "д := СоздатьСтатическиеДанные(т); д.Очистить; д.ЗагрузитьИзРеестра('Таблицы', 'Курсы');"
                       "Итог := Итог + ЦелоеВСтроку(д.ДанныеИзменены) + ДробноеВСтроку(д.СуммаПоПолю('Сумма'), 1);"),
                 "0136,5");
  EXPECT_NE(ErrorOn("т.ЗагрузитьИзРеестра('Таблицы', 'Курсы', 1);"), "") << "no data registry here";
}

TEST_F(StaticDataTest, PumpCallsTheScriptPerRecordAndClearsItsHandlerHoweverItEnds) {
  const AnsiString counting = "функция Счет(с: СтатическиеДанные); начало н := н + 1; конец;";
  EXPECT_ANSI_EQ(RunOn("н := 0; д := СоздатьСтатическиеДанные(т); д.Очистить; д.Закачать(т, '', @Счет);"
                       "Итог := ЦелоеВСтроку(н) + ДробноеВСтроку(д.СуммаПоПолю('Сумма'), 1);",
                       counting),
                 "436,5");
  const AnsiString failing = "функция Сбой(с: СтатическиеДанные); начало н := 0; н := 5 ЦЕЛ н; конец;";
  EXPECT_NE(ErrorOn("д := СоздатьСтатическиеДанные(т); т.Закачать(д, '', @Сбой);", failing), "");
  EXPECT_EQ(Table->Tag(), 0);
  EXPECT_FALSE(static_cast<bool>(Table->OnPumpRecord));
  EXPECT_ANSI_EQ(Rows(*Table), "1:а:10|1:а:10|2:б:20|2:в:5|3:г:1,5") << "the record pumped before the error stays, in order";
  EXPECT_EQ(Table->RecordCount(), 5);
  // Neither the table being filled nor its source can be freed by the
  // callback; the pump then ends with the script's error.
  const AnsiString freeing = "переменные е: СтатическиеДанные;\r\n"
                             "функция Удалить(с: СтатическиеДанные); начало УдалитьОбъект(с); конец;"
                             "функция УдалитьИсточник(с: СтатическиеДанные); начало УдалитьОбъект(е); конец;";
  for (const char* body : {"д := СоздатьСтатическиеДанные(т); д.Закачать(т, '', @Удалить);",
                           "е := СоздатьСтатическиеДанные(т); д := СоздатьСтатическиеДанные(т); д.Закачать(е, '', @УдалитьИсточник);"}) {
    EXPECT_ANSI_EQ(ErrorOn(body, freeing), "Объект занят: удалить его до конца операции нельзя") << body;
  }
  EXPECT_ANSI_EQ(RunOn("д := СоздатьСтатическиеДанные(т); д.Закачать(т, '', @Счет); УдалитьОбъект(д); Итог := 'ok';",
                       counting),
                 "ok")
      << "freed once the pump is over";
  // A second pump into a table being filled (or into its source) is
  // refused. A callback that drops the handler (also by writing back the
  // attributes it read) is not called again, but the pump goes on: every
  // record comes in, in order (also with a mapping).
  const AnsiString again = "переменные е: СтатическиеДанные;\r\n"
                           "функция ВТуЖе(с: СтатическиеДанные); начало с.Закачать(е, ''); конец;"
                           "функция ВИсточник(с: СтатическиеДанные); начало е.Закачать(с); конец;"
                           "функция Сброс(с: СтатическиеДанные); начало н := н + 1; с.Атрибуты := 0; конец;"
                           "функция Переписать(с: СтатическиеДанные); начало н := н + 1; с.Атрибуты := с.Атрибуты; конец;";
  for (const char* callback : {"@ВТуЖе", "@ВИсточник"}) {
    EXPECT_ANSI_EQ(ErrorOn(AnsiString("е := СоздатьСтатическиеДанные(т); д := СоздатьСтатическиеДанные(т);"
                                      "д.Закачать(е, '', ") + callback + ");", again),
                   "Набор данных занят: закачать в него до конца операции нельзя") << callback;
  }
  for (const char* callback : {"@Сброс", "@Переписать"}) {
    for (const char* mapping : {"''", "'Код' + СимволПоКоду(13) + СимволПоКоду(10) + 'Сумма'"}) {
      EXPECT_ANSI_EQ(RunOn(AnsiString("н := 0; д := СоздатьСтатическиеДанные(т); д.Очистить; д.Закачать(т, ") +
                               mapping + ", " + callback +
                               "); Итог := ЦелоеВСтроку(н) + ' ' + ЦелоеВСтроку(д.ЧислоЗаписей) + ' '"
                               " + ДробноеВСтроку(д.СуммаПоПолю('Сумма'), 1) + ' ';"
                               "д.ВНачало; пока д.ВКонце = 0 делать начало Итог := Итог + д.Поле('Код').КакСтрока;"
                               " д.Следующий; конец; д.Закачать(т);"
                               "Итог := Итог + ' ' + ЦелоеВСтроку(д.ЧислоЗаписей - т.ЧислоЗаписей);",
                           again),
                     "1 5 46,5 11223 5")
          << callback << " " << mapping;
    }
  }
  // A callback that pumps again nests until the bound, then fails cleanly.
  const AnsiString nesting = "функция Снова(с: СтатическиеДанные); начало с.Закачать(т, '', @Снова); конец;";
  EXPECT_NE(ErrorOn("д := СоздатьСтатическиеДанные(т); д.Закачать(т, '', @Снова);",
                    "переменные т: СтатическиеДанные;\r\n" + nesting),
            "");
}

// A lent table asked for progress outlives the session of the script that
// asked: a pump of its owner afterwards must not reach that session.
TEST_F(StaticDataTest, ProgressOfPumpsEndsWithTheScriptsPump) {
  plat::TOwned<TCPUStaticSet> lent(plat::Construct<TCPUStaticSet>());
  AddTableField<ablrunner::TABLInt32Field>(lent.get(), "Код");
  lent->Open();
  {
    TLibSession other;
    other.Host.Context().ObjectRegistry()->Lend(lent.get());
    other.Compile("Итог(т: СтатическиеДанные): строка;\r\nначало\r\nт.Атрибуты := 16;"
                  "т.Закачать(СоздатьСтатическиеДанные(т)); Итог := ЦелоеВСтроку(т.Атрибуты);\r\nконец");
    TProcessor processor;
    other.Host.Context().Bind(processor);
    processor.SetCode(other.Compiler.Code());
    processor.InitProcess();
    processor.SetMainPtrParam(0, lent.get());
    processor.ExecCode();
    EXPECT_ANSI_EQ(processor.MainStrResult(), "16");
    processor.DoneProcess();
  }
  lent->PumpData(Table.get());
  EXPECT_EQ(lent->RecordCount(), 4);
  EXPECT_TRUE(static_cast<bool>(lent->OnPumpRecord)) << "still wanted for the next script's pumps";
}

TEST_F(StaticDataTest, AFieldsAlignmentHasASecondName) {
  EXPECT_ANSI_EQ(RunOn("ф := т.Поле('Код'); ф.ВыравниваниеТекста := 2; Итог := ЦелоеВСтроку(ф.Выравнивание)"
                       " + ЦелоеВСтроку(ф.выравниваниетекста);",
                       "переменные ф: Поле;"),
                 "22");
}

TEST_F(StaticDataTest, EventSlotsKeepTheirHalves) {
  EXPECT_ANSI_EQ(RunOn("и := 1; т.События.РасчетПолей(и) := 65541; н := 0; Итог := ЦелоеВСтроку(т.События.РасчетПолей(н))"
                       " + ЦелоеВСтроку(н) + ЦелоеВСтроку(т.События.ИзменениеЗаписи(и)) + ЦелоеВСтроку(и);"),
                 "5100");
  EXPECT_EQ(Table->GetEvent(1), (1 << 16) | 5);
}

TEST_F(StaticDataTest, FreeingTheStorageFirstDetachesIt) {
  auto* storage = plat::Construct<TFileStorage>();
  Registry().Add(storage, Registry().SessionRun());
  Session.Compile("Итог(т: СтатическиеДанные; х: Хранилище): строка;\r\nначало\r\nт.Хранилище := х; УдалитьОбъект(х);"
                  "т.Переоткрыть; Итог := 'ok';\r\nконец");
  TProcessor processor;
  Session.Host.Context().Bind(processor);
  processor.SetCode(Session.Compiler.Code());
  processor.InitProcess();
  processor.SetMainPtrParam(0, Table.get());
  processor.SetMainPtrParam(1, storage);
  processor.ExecCode();
  EXPECT_ANSI_EQ(processor.MainStrResult(), "ok");
  processor.DoneProcess();
  EXPECT_EQ(Table->FileStorage(), nullptr);
  EXPECT_TRUE(Table->HasOption(sdoUseBlobManager));
}

TEST_F(StaticDataTest, WithoutATableMembersDoNothingAndTheHintCountsRecords) {
  EXPECT_ANSI_EQ(RunOn("Итог := ЦелоеВСтроку(д.Искать(1)) + д.Индекс + ЦелоеВСтроку(д.УстановитьДиапазон(1));"
                       "д.ДобавитьЗапись('Код', 1); д.Индекс := 'Код'; д.ТочкаЗаписи := 1.0; д.СохранитьВБуфер(б);"
                       "Итог := Итог + '|' + ЦелоеВСтроку(т.Искать(1));"),
                 "00|1");
  EXPECT_EQ(Buffer->Size(), 0);
  TProcessor processor;
  Session.Host.Context().Bind(processor);
  processor.Obj = Table.get();
  BuiltinGetExternalResult(&processor, 1160, 1160, 0);
  EXPECT_STREQ(processor.GetStrReg(rgRes), "Record Count: 4");
}

// Aggregates of another table by key, and group headers that collapse,
// expand and title their group.
TEST_F(StaticDataTest, GroupingAndGroupHeaders) {
  EXPECT_ANSI_EQ(RunOn("д := СоздатьСтатическиеДанные(т); д.Очистить; д.Группировать(т, 'KEYS=Код; Сумма=SUM(Сумма)');"
                       "д.Группировать(т, 'KEYS=Код; Сумма=SUM(Сумма)'); д.Индекс := 'Код';"
                       "Итог := ЦелоеВСтроку(д.ЧислоЗаписей) + ЦелоеВСтроку(д.Искать(2)) + ' '"
                       " + ДробноеВСтроку(д.Поле('Сумма').КакДробное, 0) + ' ' + ДробноеВСтроку(д.СуммаПоПолю('Сумма'), 0);"),
                 "31 50 73");
  EXPECT_NE(ErrorOn("д := СоздатьСтатическиеДанные(т); д.Группировать(т, 'KEYS=Нет; Сумма=SUM(Сумма)');"), "");

  // Grouped collapsed, only the headers show.
  const AnsiString grouped = "д := СоздатьСтатическиеДанные; д.Атрибуты := 64; д.ПрисвоитьПоля(т); д.Открыть;"
                             " д.Закачать(т); д.ПерейтиНа('Имя', 'в'); д.Группы(1) := 'Код'; д.ВНачало; ";
  EXPECT_ANSI_EQ(RunOn(grouped + "Итог := д.Группы + ' ' + ЦелоеВСтроку(д.ЧислоЗаписей) + ' '"
                                 " + ЦелоеВСтроку(д.АтрибутыЗаписи) + ЦелоеВСтроку(д.УровеньЗаписи) + ' ' + д.ЗаголовокГруппы;"),
                 "Код 3 50 Код: 1 (элементов: 1)");
  // Expanding the group of code 2 shows its two records below its header;
  // collapsing it hides them again; without groups every record is back
  // and no header is.
  EXPECT_ANSI_EQ(RunOn(grouped + "д.Следующий; д.АтрибутыЗаписи := 0; Итог := ЦелоеВСтроку(д.ЧислоЗаписей)"
                                 " + ЦелоеВСтроку(д.АтрибутыЗаписи) + ' ' + д.ЗаголовокГруппы; д.Следующий;"
                                 " Итог := Итог + ' ' + ЦелоеВСтроку(д.АтрибутыЗаписи) + ЦелоеВСтроку(д.УровеньЗаписи)"
                                 " + д.Поле('Имя').КакСтрока; д.Предыдущий; д.АтрибутыЗаписи := 4;"
                                 " Итог := Итог + ' ' + ЦелоеВСтроку(д.ЧислоЗаписей) + ЦелоеВСтроку(д.АтрибутыЗаписи);"
                                 " д.Группы := ''; Итог := Итог + ' ' + ЦелоеВСтроку(д.ЧислоЗаписей) + д.Группы;"),
                 "51 Код: 2 (элементов: 2) 01б 35 4");

  // Grouping collapsed hides every group wherever the cursor was: it stays
  // on the header of its record's group, and only the headers show.
  struct Row {
    const char* Move;
    const char* Expected;
  } rows[] = {
      {"д.ВНачало;", "Код: 1 (элементов: 1) 3 3"},
      {"д.ПерейтиНа('Имя', 'б');", "Код: 2 (элементов: 2) 3 3"},
      {"д.ПерейтиНа('Имя', 'в');", "Код: 2 (элементов: 2) 3 3"},
      {"д.ВКонец;", "Код: 3 (элементов: 1) 3 3"},
  };
  for (const Row& row : rows) {
    EXPECT_ANSI_EQ(RunOn("д := СоздатьСтатическиеДанные; д.Атрибуты := 64; д.ПрисвоитьПоля(т); д.Открыть; д.Закачать(т);" +
                         AnsiString(row.Move) + " д.Группы(1) := 'Код'; Итог := д.ЗаголовокГруппы + ' '"
                         " + ЦелоеВСтроку(д.ЧислоЗаписей); д.ВНачало; н := 0; пока д.ВКонце = 0 делать начало"
                         " н := н + 1; д.Следующий; конец; Итог := Итог + ' ' + ЦелоеВСтроку(н);"),
                   row.Expected)
        << row.Move;
  }
  // Going back to a hidden record opens its own group, and only that one.
  EXPECT_ANSI_EQ(RunOn("д := СоздатьСтатическиеДанные; д.Атрибуты := 64; д.ПрисвоитьПоля(т); д.Открыть; д.Закачать(т);"
                       " д.ПерейтиНа('Имя', 'г'); ч := д.ТочкаЗаписи; д.Группы(1) := 'Код'; д.ТочкаЗаписи := ч;"
                       " Итог := д.Поле('Имя').КакСтрока + ЦелоеВСтроку(д.ЧислоЗаписей);"),
                 "г4");
}

// With groups in two levels a header belongs to the group above it, not
// to the one it heads: collapsing leaves the cursor on the top header of
// its record, and going back to a hidden record or header opens the groups
// above it only (a header's own group stays shut).
TEST_F(StaticDataTest, TwoLevelGroupsCollapseAndOpenToTheirOwner) {
  const AnsiString open = "д := СоздатьСтатическиеДанные; д.Атрибуты := 64; д.ПрисвоитьПоля(т); д.Открыть; д.Закачать(т);";
  const AnsiString shown = " Итог := Итог + ' ' + ЦелоеВСтроку(д.ЧислоЗаписей);";
  struct Row {
    const char* Body;
    const char* Expected;
  } rows[] = {
      // collapsing while on a record
      {"д.ПерейтиНа('Имя', 'в'); д.Группы(1) := 'Код;Имя'; Итог := д.ЗаголовокГруппы;", "Код: 2 (элементов: 2) 3"},
      {"д.ВКонец; д.Группы(1) := 'Код;Имя'; Итог := д.ЗаголовокГруппы;", "Код: 3 (элементов: 1) 3"},
      // back to a hidden record: both of its groups open
      {"д.ПерейтиНа('Имя', 'г'); ч := д.ТочкаЗаписи; д.Группы(1) := 'Код;Имя'; д.ТочкаЗаписи := ч;"
       " Итог := д.Поле('Имя').КакСтрока;",
       "г 5"},
      // back to a hidden inner header: its parent opens, it stays shut
      {"д.Группы(1) := 'Код;Имя'; д.ВКонец; д.Предыдущий; д.АтрибутыЗаписи := 0; д.Следующий;"
       " ч := д.ТочкаЗаписи; д.Предыдущий; д.АтрибутыЗаписи := 4; д.ВНачало; д.ТочкаЗаписи := ч;"
       " Итог := д.ЗаголовокГруппы;",
       "Имя: б (элементов: 1) 5"},
  };
  for (const Row& row : rows) EXPECT_ANSI_EQ(RunOn(open + row.Body + shown), row.Expected) << row.Body;
}

// The dBase options of the buffer and file forms: texts written in the
// OEM code page come back only when read as such.
TEST_F(StaticDataTest, DBaseOptionsOfBuffersAndFiles) {
  RunOn("т.СохранитьВБуфер(б, 'dbf', 4);");
  const std::string oem(static_cast<const char*>(Buffer->Memory()), static_cast<size_t>(Buffer->Size()));
  EXPECT_NE(oem.find('\xA0'), std::string::npos) << "\"а\" in CP866";
  EXPECT_EQ(oem.find('\xE0'), std::string::npos) << "no \"а\" in CP1251";
  const AnsiString names = "д.Индекс := 'Код;Имя'; д.ВНачало; Итог := д.Поле('Имя').КакСтрока;"
                           " д.Следующий; Итог := Итог + д.Поле('Имя').КакСтрока;";
  EXPECT_ANSI_EQ(RunOn("д := СоздатьСтатическиеДанные; д.ЗагрузитьИзБуфера(б, 'DBF');" + names), "аб");
  // Windows texts read as OEM ones on the reader's word turn into others.
  Buffer->SetSize(0);
  RunOn("т.СохранитьВБуфер(б, 'dbf');");
  const std::string ansi(static_cast<const char*>(Buffer->Memory()), static_cast<size_t>(Buffer->Size()));
  EXPECT_NE(ansi.find('\xE0'), std::string::npos);
  EXPECT_ANSI_EQ(RunOn("д := СоздатьСтатическиеДанные; д.ЗагрузитьИзБуфера(б, 'DBF');" + names), "аб");
  EXPECT_NE(RunOn("д := СоздатьСтатическиеДанные; д.ЗагрузитьИзБуфера(б, 'DBF', 2);" + names), "аб");
  EXPECT_ANSI_EQ(RunOn("т.СохранитьВФайл('o.dbf', 4); д := СоздатьСтатическиеДанные; д.ЗагрузитьИзФайла('o.dbf');" +
                       names),
                 "аб");
  EXPECT_NE(Read("cfg/o.dbf").find('\xA0'), std::string::npos);
}

// An object field takes its class, order and module from the module's
// options for the type, or from the parameter kind without a module.
TEST_F(StaticDataTest, ObjectFieldsFollowTheirModuleOrTheirKind) {
  const std::unique_ptr<paramtest::TpmPeople, paramtest::TFreeElement> people(plat::Construct<paramtest::TpmPeople>());
  Project().Modules.push_back(
      {paramtest::CLSID_People, TComPtr<IInterface>(static_cast<IProjectModule*>(people.get()))});
  // The project lets go of the module before the module goes.
  struct TUnbind {
    qrvtest::TFakeProjectManager& Project;
    ~TUnbind() { Project.Modules.clear(); }
  } unbind{Project()};
  // The configuration knows the module by an identifier too.
  const TComPtr<qrvtest::TFakeConfigurator> configurator(plat::Construct<qrvtest::TFakeConfigurator>());
  configurator->Idents[{"Люди", 1}] = paramtest::CLSID_People;
  Project().Interfaces[IConfigurator::IID] = TComPtr<IInterface>(static_cast<IConfigurator*>(configurator.Get()));
  const AnsiString module = paramtest::TpmPeople::StrGUID();
  const AnsiString stranger = "{00000000-1111-2222-3333-444444444444}";
  struct Row {
    AnsiString Class;
    Integer Type;
    Integer Options;  // the module's answer
    bool Wide;
    TSortParamType Sort;
    const char* Identifier = nullptr;  // when not the class given
  } rows[] = {
      {"", 0, 0, false, sptFloat},         {"", 17, 0, false, sptFloat},       {"", 13, 0, false, sptInteger},
      {"", 4, 0, false, sptInteger},       {"", 2400, 0, false, sptString},    {"", 1500, 0, true, sptString},
      {module, 300, 5, false, sptInteger}, {module, 300, 0x400, true, sptString},
      {module, 300, 0x404, true, sptInteger}, {stranger, 300, 0x404, false, sptString},
      {"Люди", 300, 0x404, true, sptInteger, module.c_str()}, {"Никто", 300, 0x404, false, sptString, ""},
  };
  Table->Close();
  EXPECT_ANSI_EQ(ErrorOn("т.ДобавитьОбъектноеПоле('Об', '', 5);"),
                 "Набор данных принадлежит другому владельцу: поля объектов в нём создавать нельзя")
      << "the field would keep the session past its end";
  const TSessionOwned owned(Registry(), Table.get());
  Integer n = 0;
  for (const Row& r : rows) {
    const AnsiString name = "Об" + std::to_string(++n);
    SCOPED_TRACE(name);
    people->Options = r.Options;
    EXPECT_ANSI_EQ(RunOn("с := СоздатьСписок; с.Добавить('Первый', 1); с.Добавить('Второй', 2);"
                         "Итог := т.ДобавитьОбъектноеПоле('" + name + "', '" + r.Class + "', " + std::to_string(r.Type) +
                             ", 3, с).Имя;",
                         "переменные с: Список;"),
                   name);
    plat::TField* field = Table->FindField(name);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(dynamic_cast<ablrunner::TABLObj64Field*>(field) != nullptr, r.Wide);
    auto* ref = dynamic_cast<ablrunner::TABLObjectRef*>(field);
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(ref->SortParamType(), r.Sort);
    EXPECT_EQ(ref->ParamObjType(), r.Type);
    EXPECT_EQ(ref->ObjNameFlag(), 3);
    EXPECT_ANSI_EQ(ref->Identifier(), r.Identifier ? AnsiString(r.Identifier) : r.Class);
    EXPECT_EQ(ref->Context(), &Session.Host.Context());
    ASSERT_EQ(ref->PickList()->Count(), 2) << "a copy of the list, which the run freed";
    EXPECT_EQ(ref->PickList()->GetObjectValue(1), 2);
  }
  EXPECT_ANSI_EQ(RunOn("т.ДобавитьОбъектноеПоле('Об0', '', 5); Итог := т.Поле('Об0').Имя;"), "Об0")
      << "without a list or a name mode";
  Table->Open();
}

// A table's fields and statements from a layout of the configuration, its
// whole statement text, its current record and its index fields.
TEST_F(StaticDataTest, LayoutsStatementsRecordsAndIndexFields) {
  const TComPtr<fakes::TParamSettingsFake> settings(plat::Construct<fakes::TParamSettingsFake>());
  Project().Interfaces[IParamSettings::IID] = TComPtr<IInterface>(static_cast<IParamSettings*>(settings.Get()));
  settings->Sets[10] = {{1, "Summa", 2, pdtMoney}, {2, "Name", 3, pdtString8}};
  plat::TOwned<TCPUStaticSet> built(plat::Construct<TCPUStaticSet>());
  built->SetFileName("Docs");
  Registry().Lend(built.get());
  const AnsiString text =
      "Итог(т: СтатическиеДанные; р: объект): строка;\r\nначало\r\nт.СформироватьПоляИзРаскладки(р);"
      " т.СформироватьПоляИзРаскладки(р); Итог := ЦелоеВСтроку(т.ЧислоПолей);\r\nконец";
  const auto build = [&](NativeInt layout) {
    try {
      return Session.RunText(text, [&](TProcessor& p) {
        p.SetMainPtrParam(0, built.get());
        p.SetMainPtrParam(1, reinterpret_cast<void*>(layout));
      });
    } catch (const plat::Exception& e) {
      return e.Message();
    }
  };
  EXPECT_ANSI_EQ(build(10), "Набор данных принадлежит другому владельцу: поля объектов в нём создавать нельзя");
  EXPECT_EQ(built->Fields()->Count(), 0);
  const TSessionOwned owned(Registry(), built.get());
  EXPECT_ANSI_EQ(build(NativeInt{10} << 32), "Ключ раскладки вне допустимых пределов") << "not cut to another key";
  EXPECT_ANSI_EQ(build(-(NativeInt{10} << 32)), "Ключ раскладки вне допустимых пределов");
  EXPECT_ANSI_EQ(build(10), "2");
  EXPECT_NE(dynamic_cast<ablrunner::TMoneyField*>(built->FindField("Summa")), nullptr);
  EXPECT_ANSI_EQ(built->GetSQL(swPumpData, 0), "select * from Docs");

  EXPECT_ANSI_EQ(RunOn("т.Запросы := '[PumpData]' + СимволПоКоду(13) + СимволПоКоду(10) + '{select * from A}';"
                       "Итог := т.Запрос(Запрос_Выборка, 0) + '|' + т.Запросы;"),
                 "select * from A|[PumpData]\r\n{select * from A}\r\n");
  // A pump walks the statements of its table and of its source: neither
  // may have them replaced meanwhile.
  for (const char* table : {"с", "т"}) {
    EXPECT_ANSI_EQ(ErrorOn("д := СоздатьСтатическиеДанные(т); д.Закачать(т, '', @Заменить);",
                           AnsiString("функция Заменить(с: СтатическиеДанные); начало ") + table + ".Запросы := ''; конец;"),
                   "Набор данных занят: менять его запросы до конца операции нельзя")
        << table;
  }
  EXPECT_ANSI_EQ(RunOn("т.Запросы := ''; Итог := т.Запросы;"), "") << "free again once the pump is over";

  TProcessor direct;
  Session.Host.Context().Bind(direct);
  direct.Obj = Table.get();
  Table->FindKey({2, "в"});
  BuiltinGetExternalResult(&direct, 1204, 1160, 0);
  EXPECT_EQ(direct.PtrResult(), Table->DataBuffer());
  BuiltinGetExternalResult(&direct, 1220, 1160, 0);
  auto* index = static_cast<TItems*>(direct.PtrResult());
  ASSERT_NE(index, nullptr);
  ASSERT_EQ(index->Count(), 2);
  EXPECT_EQ(index->Items(0), Table->FieldByName("Код"));
  EXPECT_EQ(index->Items(1), Table->FieldByName("Имя"));
  EXPECT_TRUE(Registry().Contains(index->Items(1))) << "the fields are the script's to use";
  Table->Close();
  BuiltinGetExternalResult(&direct, 1204, 1160, 0);
  EXPECT_EQ(direct.PtrResult(), nullptr) << "a closed table has no record";
}

// The table's own lists of statements and parameters, handed out without
// a copy: a change through them shows in the table, and a list that dies
// with its section or its table leaves a variable holding it refused. The
// whole script is a text made from the sections, so it comes as the
// caller's own copy: it follows an edited section, outlives the table and
// changes nothing in it.
TEST_F(StaticDataTest, SectionsAreTheTablesOwnListsAndDieWithThem) {
  auto run = [this](const AnsiString& body) {
    return Session.RunText("Итог(т: СтатическиеДанные): строка;\r\nпеременные д: СтатическиеДанные; с, п, в: Список;\r\n"
                           "начало\r\nд := СоздатьСтатическиеДанные(т); д.Запросы := '[PumpData]' + СимволПоКоду(13)"
                           " + СимволПоКоду(10) + '{select 1}'; с := д.Секция('PumpData', 0); п := д.Секция('', 1);"
                           " в := д.Секция('', 0);\r\n" + body + "\r\nконец",
                           [this](TProcessor& p) { p.SetMainPtrParam(0, Table.get()); });
  };
  EXPECT_ANSI_EQ(run("п.Добавить('Имя=Пётр', 0); с.Стр(0) := 'select 2';"
                     " Итог := д.Параметр('Имя') + '|' + д.Запрос('PumpData', 0) + '|' + в.Стр(0);"),
                 "Пётр|select 2|[PumpData]");
  EXPECT_ANSI_EQ(run("с.Стр(0) := 'select 2'; Итог := д.Запросы;"), "[PumpData]\r\n{select 2}\r\n");
  EXPECT_ANSI_EQ(run("с.Стр(0) := 'select 2'; Итог := д.Секция('', 0).Стр(1);"), "{select 2}");
  EXPECT_ANSI_EQ(run("в.Стр(1) := '{select 3}'; в.Добавить('[Other]', 0);"
                     " Итог := д.Запрос('PumpData', 0) + '|' + д.Запросы;"),
                 "select 1|[PumpData]\r\n{select 1}\r\n");
  EXPECT_ANSI_EQ(run("УдалитьОбъект(д); Итог := в.Стр(1);"), "{select 1}");
  struct Row {
    const char* Body;
    const char* What;
  } rows[] = {
      {"д.Запросы := ''; Итог := с.Стр(0);", "a section replaced with the statements"},
      {"УдалитьОбъект(д); Итог := с.Стр(0);", "a section freed with its table"},
      {"УдалитьОбъект(д); Итог := п.Стр(0);", "the parameters freed with their table"},
  };
  for (const Row& row : rows) {
    try {
      run(row.Body);
      ADD_FAILURE() << row.What << ": no error";
    } catch (const plat::Exception& e) {
      EXPECT_ANSI_EQ(e.Message(), "Недопустимая ссылка на объект") << row.What;
    }
  }
}

// Updates kept back by the table go to the database through its SQL.
TEST(StaticDataSql, SavedChangesAreWrittenThroughTheTablesStatements) {
  qrvtest::TTempFolder folder;
  TLibOptions options;
  options.DbFile = folder.File("data.db");
  TLibSession session(options);
  TQueryManager* data = nullptr;
  ASSERT_TRUE(session.Host.Context().CheckQueryManager(0, data));
  ASSERT_TRUE(data->ExecQuery("create table RATES (CODE integer, NAME varchar(20))"));
  plat::TOwned<TCPUStaticSet> table(plat::Construct<TCPUStaticSet>());
  AddTableField<ablrunner::TABLInt32Field>(table.get(), "CODE");
  AddTableField<ablrunner::TABLStringField>(table.get(), "NAME", 20);
  session.Host.Context().ObjectRegistry()->Lend(table.get());
  session.Compile(
      "Итог(т: СтатическиеДанные): строка;\r\nначало\r\n"
      "т.Подключение := 0; т.Атрибуты := 1; т.Переоткрыть; т.Индекс := 'CODE';"
      "т.Запрос(Запрос_Вставка, 0) := 'insert into RATES (CODE, NAME) values (~CODE, ~NAME)';"
      "т.ДобавитьЗапись('CODE;NAME', 1, 'рубль'); т.ДобавитьЗапись('CODE;NAME', 2, 'евро');"
      "Итог := ЦелоеВСтроку(т.Подключение) + ЦелоеВСтроку(т.ДанныеИзменены); т.СохранитьИзменения;"
      "Итог := Итог + ЦелоеВСтроку(т.ДанныеИзменены);\r\nконец");
  TProcessor processor;
  session.Host.Context().Bind(processor);
  processor.SetCode(session.Compiler.Code());
  processor.InitProcess();
  processor.SetMainPtrParam(0, table.get());
  processor.ExecCode();
  EXPECT_ANSI_EQ(processor.MainStrResult(), "010");
  processor.DoneProcess();
  EXPECT_TRUE(table->CachedUpdates());
  EXPECT_FALSE(table->UpdatesPending()) << "the cache is empty once written";
  EXPECT_EQ(table->RecordCount(), 2);
  const plat::TOwned<plat::TDataSet> rows(data->OpenQuery("select count(*) as N, min(NAME) as M from RATES"));
  ASSERT_NE(rows.get(), nullptr);
  EXPECT_EQ(rows->FieldByName("N")->AsInteger(), 2);
  EXPECT_ANSI_EQ(rows->FieldByName("M")->AsString(), "евро");
}

}  // namespace
}  // namespace qrv::abl::test
