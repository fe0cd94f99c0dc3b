// Programs that include the utility module, installed by a configuration
// update and run by the script module: the names reach the compiler, the
// calls and assignments reach the module loaded from its library.
#include "RunnerFixture.h"
#include "mABLLib.h"

namespace {

using namespace runnertest;

class ABLLibScriptTest : public TProgramsFixture {};

const AnsiString Include = "включить \"" + abllib::TpmABLLib::StrGUID() + "\"; ";

TEST_F(ABLLibScriptTest, InstalledProgramsCallTheModule) {
  ASSERT_EQ("1", Install({{"Пределы", Include + "П(Ч: дробное): дробное; начало П := Максимум(Ч, 10) * 100 + "
                                                 "Минимум(Ч, 3); конец"},
                          {"Бит", Include + "П(Ч: целое): целое; начало ЗначениеБита(Ч, 3) := 1; П := Ч; конец"},
                          {"Склонить", Include + "П(Т: строка): строка; начало П := Склонение(Т + \" бухгалтер\", 2, "
                                                 "0); конец"}}));

  EXPECT_EQ("2103", Exec("Пределы", "21"));
  EXPECT_EQ("1002", Exec("Пределы", "2"));
  EXPECT_EQ("9", Exec("Бит", "1"));
  EXPECT_ANSI_EQ("главному бухгалтеру", Exec("Склонить", "главный"));
}

TEST_F(ABLLibScriptTest, ProgramsComputeWithTheModulesObjects) {
  plat::TOwned<TXMLNodes> update(plat::Construct<TXMLNodes>("update"));
  TXMLNodes* programs = update->NodeByName("programs", true);
  programs->NodeByName("Дата", true)->SetContent(
      Include + "П(Г: целое): строка; переменные Д: Дата; начало Д := ДатаОт(2021, 1, 31); Д.Год := Г; "
                "Д.Месяц := 2; П := Д.Текст + ' ' + Д.Прописью(1); конец");
  programs->NodeByName("Период", true)->SetContent(
      Include + "П(Ч: целое): строка; переменные Р: ПериодРасчета; начало Р := ПР(2020, 12, 0, 0, 0); "
                "П := Р.Следующий(Ч).НачальнаяДата.Прописью(0); конец");
  programs->NodeByName("Флаги", true)->SetContent(
      Include + "П(Ч: целое): целое; переменные А: Атрибут; начало А.Флаг(Ч) := 1; А.Флаг(0) := 1; "
                "П := А.Значение(0, 4); конец");
  programs->NodeByName("Часы", true)->SetContent(
      Include + "П(Т: строка): строка; переменные В: АкадемическоеВремя; начало В.Текст := Т; В.Минуты := 10; "
                "П := В.Текст; конец");
  ASSERT_EQ("1", Command("ProcessUpdates", "", update.get()));

  EXPECT_ANSI_EQ("28.02.2021 двадцать восьмого февраля две тысячи двадцать первого года",
                 Command("ExecABLProgram", "Name=Дата,Params=2021"));
  EXPECT_ANSI_EQ("29.02.2000 двадцать девятого февраля двухтысячного года",
                 Command("ExecABLProgram", "Name=Дата,Params=2000"));
  EXPECT_ANSI_EQ("первое марта две тысячи двадцать первого года", Command("ExecABLProgram", "Name=Период,Params=2"));
  EXPECT_EQ("9", Command("ExecABLProgram", "Name=Флаги,Params=3"));
  EXPECT_EQ("1-10", Command("ExecABLProgram", "Name=Часы,Params=1-30"));
  // A year the calendar does not hold is the running program's error.
  EXPECT_THROW(Command("ExecABLProgram", "Name=Дата,Params=10000"), std::exception);
}

// A list handed to the module must be one of the program's live objects:
// a copy of one the program has freed is a dangling address the module
// must never follow, so the call is the program's error.
TEST_F(ABLLibScriptTest, AFreedListIsTheProgramsError) {
  ASSERT_EQ("1", Install({
      {"Живой", Include + "П: целое; переменные С: Список; начало С := СоздатьСписок('а'); "
                          "СписокПараметровОбъектов('', 0, С); П := С.Количество; конец"},
      {"Список", Include + "П: целое; переменные С, Д: Список; начало С := СоздатьСписок('а'); Д := С; "
                           "УдалитьОбъект(С); СписокПараметровОбъектов('', 0, Д); П := 1; конец"},
      {"Значения", Include + "П: целое; переменные С, Д: Список; начало С := СоздатьСписок('а'); Д := С; "
                             "УдалитьОбъект(С); П := Длина(СписокЗначенийОбъекта('', 0, Д, 0)); конец"},
      {"Месяцы", Include + "П: целое; переменные С: Список; начало С := СоздатьСписок('а'); "
                           "ЗаполнитьСписокМесяцев(С); П := С.Количество; конец"},
      {"МесяцыВУдалённый", Include + "П: целое; переменные С, Д: Список; начало С := СоздатьСписок('а'); Д := С; "
                                     "УдалитьОбъект(С); ЗаполнитьСписокМесяцев(Д); П := 1; конец"},
  }));
  EXPECT_EQ("1", Exec("Живой"));
  EXPECT_EQ("12", Exec("Месяцы"));
  for (const char* name : {"Список", "Значения", "МесяцыВУдалённый"}) {
    SCOPED_TRACE(name);
    std::string error;
    try {
      Exec(name);
    } catch (const std::exception& e) {
      error = e.what();
    }
    EXPECT_NE(std::string::npos, error.find("Недопустимая ссылка на объект")) << error;
  }
}

}  // namespace
