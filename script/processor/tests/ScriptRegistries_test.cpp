// Registries and settings files as programs of a session use them: the
// configuration's settings registry of the settings module and the
// server's own file-backed registry, with the refusals a plain user and
// the server's settings key meet; settings files in the configuration's
// folder; a data set read from a registry value.
#include "DBTypes.h"
#include "Registry.h"
#include "RunnerFixture.h"
#include "StaticSet.h"
#include "uCPUStaticSet.h"
#include "uRegistryKeys.h"
#include "uScriptFields.h"

#include <filesystem>
#include <fstream>

namespace {

using namespace runnertest;
using ablrunner::TRegistryKey;

class ScriptRegistriesTest : public TSessionFixture {
 protected:
  // Runs the text as a stored program; its text result.
  AnsiString Run(const AnsiString& text) {
    const Integer id = AddProgram("Реестр", text);
    TVariant params;
    return Runner->ExecABLProgram(id, params).AsString();
  }
  AnsiString ErrorOf(const AnsiString& text) {
    try {
      Run(text);
    } catch (const plat::Exception& e) {
      return e.Message();
    }
    return "(no error)";
  }
  TRegistryKey* Key(Integer regNo, bool forCurrentUser) {
    return dynamic_cast<TRegistryKey*>(Runner->GetRegistryKey(regNo, forCurrentUser));
  }
};

constexpr const char* Declarations =
    "П: строка;\r\nпеременные р: Реестр; у: УзелРеестра; з: ЗначениеРеестра; б: Буфер; д: СтатическиеДанные;"
    " ф: ФайлИнициализации; л: Список; с1, с2: строка; к: целое;\r\nначало\r\n";

TEST_F(ScriptRegistriesTest, SettingsRegistryNodesAndValues) {
  EXPECT_EQ(Run(AnsiString(Declarations) +
                "р := КонфигурационныйРеестр; у := р.Узел('Конфигурация\\Скрипт');\r\n"
                "з := у.Значение('Число'); з.КакЦелое := 42; у.Значение('Текст').КакСтрока := 'абв';\r\n"
                "у.Значение('Флаг').КакФлаг := 5; у.Значение('Доля').КакДробное := 2.5;\r\n"
                "П := ЦелоеВСтроку(р.Узел('конфигурация\\скрипт').Значение('ЧИСЛО').КакЦелое)"
                " + ЦелоеВСтроку(у.Значение('Флаг').КакФлаг) + у.Значение('Текст').КакСтрока"
                " + ЦелоеВСтроку(у.Существует);\r\n"
                "если у.Значение('Доля').КакДробное = 2.5 тогда П := П + 'f';\r\n"
                "если р.Узел('КОНФИГУРАЦИЯ\\Скрипт') = у тогда П := П + ' same';\r\n"
                "з.Имя := 'Число2'; П := П + ' ' + ЦелоеВСтроку(у.Значение('Число').Существует)"
                " + ЦелоеВСтроку(у.Значение('Число2').КакЦелое) + ' ' + у.Путь + ' ' + р.Пользователь;\r\n"
                "у.Значение('Число2').Удалить; П := П + ЦелоеВСтроку(у.Значение('Число2').Существует);\r\n"
                "конец"),
            "421абв1f same 042 Конфигурация\\Скрипт 0");
  EXPECT_EQ(2.5, Key(1, false)->OpenNode("Конфигурация\\Скрипт")->OpenEntry("Доля")->GetAsFloat())
      << "stored in the settings module";
  EXPECT_EQ("ivanov", Run(AnsiString(Declarations) + "П := Реестры(1, 1).Пользователь; конец"));
  EXPECT_EQ("", Run(AnsiString(Declarations) + "если Реестры(4) = 0 тогда П := ''; конец"));
}

TEST_F(ScriptRegistriesTest, ChoosingAValueLeavesTheArgumentsWithoutAChoice) {
  EXPECT_EQ(Run(AnsiString(Declarations) +
                "с1 := 'Конфигурация'; с2 := 'Параметр';"
                " П := ЦелоеВСтроку(КонфигурационныйРеестр.ВыбратьУзелИЗначение(с1, с2, 1)) + с1 + с2; конец"),
            "0КонфигурацияПараметр");
}

TEST_F(ScriptRegistriesTest, AnotherUsersViewNeedsTheRightToChangeTheConfiguration) {
  const AnsiString program = AnsiString(Declarations) +
                             "р := КонфигурационныйРеестр(1); р.Пользователь := 'petrov'; П := р.Пользователь; конец";
  Session->ConfigRight = false;
  EXPECT_NE(ErrorOf(program).find("Недостаточно прав"), AnsiString::npos);
  EXPECT_EQ("ivanov", Key(1, true)->GetUserName());
  EXPECT_EQ("ivanov", Run(AnsiString(Declarations) +
                          "р := КонфигурационныйРеестр(1); р.Пользователь := 'IVANOV'; П := р.Пользователь; конец"))
      << "naming the own user again is no change";
  Session->ConfigRight = true;
  EXPECT_EQ("petrov", Run(program));
}

TEST_F(ScriptRegistriesTest, DeletingANodeOfEveryUserNeedsTheRightToChangeTheConfiguration) {
  const AnsiString make = AnsiString(Declarations) +
                          "у := КонфигурационныйРеестр.Узел('Общий\\Узел'); у.Значение('x').КакЦелое := 1; конец";
  const AnsiString exists = AnsiString(Declarations) +
                            "П := ЦелоеВСтроку(КонфигурационныйРеестр.Узел('Общий\\Узел').Значение('x').Существует); конец";
  const AnsiString removeAll = AnsiString(Declarations) + "КонфигурационныйРеестр.Узел('Общий\\Узел').Удалить(1); конец";
  Run(make);
  Session->ConfigRight = false;
  EXPECT_NE(ErrorOf(removeAll).find("Недостаточно прав"), AnsiString::npos);
  EXPECT_EQ("1", Run(exists));
  Run(AnsiString(Declarations) + "КонфигурационныйРеестр.Узел('Общий\\Узел').Удалить(0); конец");
  EXPECT_EQ("0", Run(exists)) << "the own branch goes without the right";
  Run(make);
  Session->ConfigRight = true;
  EXPECT_EQ("(no error)", ErrorOf(removeAll));
  EXPECT_EQ("0", Run(exists));
}

TEST_F(ScriptRegistriesTest, TheServersSettingsKeyIsReadOnly) {
  Key(3, true)->OpenNode("Software\\Corvane\\Settings\\ABLRunner")->OpenEntry("ASMDebug")->SetAsString("0");
  const char* writes[] = {
      "у.Значение('ASMDebug').КакСтрока := '1';",
      "у.Значение('Новое').КакЦелое := 1;",
      "у.Значение('ASMDebug').Удалить;",
      "у.Значение('ASMDebug').Имя := 'Other';",
      "у.Удалить(0);",
      "у.Имя := 'Other';",
  };
  // The registry drops empty parts of a path: every spelling of the key is
  // the key.
  const char* spellings[] = {"Software\\Corvane\\Settings\\ABLRunner", "Software\\\\Corvane\\Settings\\ABLRunner",
                             "\\Software\\Corvane\\\\Settings\\ABLRunner\\", "SOFTWARE\\corvane\\settings\\\\ABLRunner"};
  for (const char* path : spellings) {
    for (const char* write : writes) {
      SCOPED_TRACE(std::string(path) + " " + write);
      EXPECT_NE(ErrorOf(AnsiString(Declarations) + "у := СистемныйРеестр(1).Узел('" + path + "'); " + write + " конец")
                    .find("недоступны для изменения"),
                AnsiString::npos);
    }
  }
  EXPECT_EQ("0", Key(3, true)->OpenNode("Software\\Corvane\\Settings\\ABLRunner")->OpenEntry("ASMDebug")->GetAsString());
  EXPECT_EQ("0", Run(AnsiString(Declarations) +
                     "П := СистемныйРеестр(1).Узел('\\SOFTWARE\\corvane\\settings\\ABLRunner').Значение('ASMDebug')"
                     ".КакСтрока; конец"));
  EXPECT_NE(ErrorOf(AnsiString(Declarations) +
                    "у := СистемныйРеестр(1).Узел('Software\\Corvane\\Other'); у.Значение('x').КакЦелое := 1;"
                    " у.Имя := 'Settings'; конец")
                .find("недоступны для изменения"),
            AnsiString::npos)
      << "no node moves onto the settings";
  EXPECT_EQ("7", Run(AnsiString(Declarations) +
                     "у := СистемныйРеестр.Узел('Software\\Corvane\\Settings\\ABLRunner'); у.Значение('x').КакЦелое := 7;"
                     " П := ЦелоеВСтроку(у.Значение('x').КакЦелое); конец"))
      << "the common view is not the server's settings";
}

TEST_F(ScriptRegistriesTest, SettingsFilesRoundTripInTheFilesRoot) {
  std::filesystem::create_directories(Folder.File("cfg"));
  Project->ProjectDir = plat::AnsiToUnicode(Folder.File("cfg"));
  EXPECT_EQ(Run(AnsiString(Declarations) +
                "ф := СоздатьФайлИнициализации('script.ini');\r\n"
                "ф.ЦелыйПараметр('Окно', 'Ширина') := 640; ф.СтроковыйПараметр('Окно', 'Заголовок') := '';\r\n"
                "ф.ДробныйПараметр('Окно', 'Масштаб') := 1.5; ф.СтроковыйПараметр('Шрифт', 'Имя') := 'Arial';\r\n"
                "П := ЦелоеВСтроку(ф.ЦелыйПараметр('Окно', 'Ширина', 1)) + ЦелоеВСтроку(ф.ЦелыйПараметр('Окно', 'Нет'))"
                " + ЦелоеВСтроку(ф.ЦелыйПараметр('Шрифт', 'Имя', 9)) + '[' + ф.СтроковыйПараметр('Окно', 'Нет') + ']'"
                " + ЦелоеВСтроку(ф.ПараметрСуществует('Окно', 'Заголовок')) + ЦелоеВСтроку(ф.СекцияСуществует('Шрифт'));\r\n"
                "если ф.ДробныйПараметр('Окно', 'Масштаб') = 1.5 тогда П := П + 'f';"
                " если ф.ДробныйПараметр('Окно', 'Нет', 0.25) = 0.25 тогда П := П + 'd';\r\n"
                "л := СоздатьСписок(); ф.СписокСекций(л); П := П + ' ' + л.Текст; ф.СписокПараметров('Окно', л);"
                " П := П + ' ' + л.Текст;\r\n"
                "ф.УдалитьПараметр('Окно', 'Масштаб'); ф.УдалитьСекцию('Шрифт');"
                " П := П + ' ' + ЦелоеВСтроку(ф.ПараметрСуществует('Окно', 'Масштаб')) + ЦелоеВСтроку(ф.СекцияСуществует('Шрифт'));\r\n"
                "конец"),
            "64009[]11fd Окно\r\nШрифт Ширина\r\nЗаголовок\r\nМасштаб 00");
  std::ifstream in(Folder.File("cfg/script.ini"), std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("Ширина=640"), std::string::npos) << "written to the file at once";
  EXPECT_NE(ErrorOf(AnsiString(Declarations) + "ф := СоздатьФайлИнициализации('../../escape.ini'); конец"),
            "(no error)");
}

TEST_F(ScriptRegistriesTest, ASettingsFileOverTheFileLimitIsNotLoaded) {
  std::filesystem::create_directories(Folder.File("cfg"));
  Project->ProjectDir = plat::AnsiToUnicode(Folder.File("cfg"));
  Project->Settings["ScriptFileLimitMb"] = "1";
  {
    std::ofstream out(Folder.File("cfg/big.ini"), std::ios::binary);
    out << "[A]\n";
    const std::string line = "K=" + std::string(1000, 'v') + "\n";
    for (int i = 0; i < 1100; ++i) out << line;
  }
  EXPECT_NE(ErrorOf(AnsiString(Declarations) + "ф := СоздатьФайлИнициализации('big.ini'); конец").find("больше допустимых"),
            AnsiString::npos);
  std::filesystem::resize_file(Folder.File("cfg/big.ini"), 1000);
  EXPECT_EQ("1", Run(AnsiString(Declarations) +
                     "ф := СоздатьФайлИнициализации('big.ini'); П := ЦелоеВСтроку(ф.СекцияСуществует('A')); конец"))
      << "within the limit";
}

TEST_F(ScriptRegistriesTest, DataFromARegistryValue) {
  plat::TOwned<ablrunner::TCPUStaticSet> table(plat::Construct<ablrunner::TCPUStaticSet>());
  auto* field = plat::Construct<ablrunner::TABLInt32Field>(table.get());
  field->SetFieldName("KOD");
  field->SetDataSet(table.get());
  table->Open();
  for (Integer code : {3, 5}) {
    table->Append();
    table->FieldByName("KOD")->SetAsInteger(code);
    table->Post();
  }
  plat::TMemoryStream packed;
  qrv::PackData(table.get(), &packed);
  Key(1, false)->OpenNode("Данные")->OpenEntry("Коды")->LoadFromStream(&packed, false);
  EXPECT_EQ("2 3", Run(AnsiString(Declarations) +
                       "д := СоздатьДанныеИзРеестра('Данные', 'Коды'); д.ВНачало;"
                       " П := ЦелоеВСтроку(д.ЧислоЗаписей) + ' ' + ЦелоеВСтроку(д.Поле('KOD').КакЦелое); конец"));
  EXPECT_NE(ErrorOf(AnsiString(Declarations) + "д := СоздатьДанныеИзРеестра('Данные', 'Нет', 1); конец"),
            "(no error)");
}

}  // namespace
