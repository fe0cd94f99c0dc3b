// Processors and procedure numbers of scripts over the session's real
// program storage: stored and temporary programs loaded into a processor
// a script made, a program the session cannot run left out, and procedures
// of another program's code called by number, with the caller's own code
// and the run status back after a normal end and after an error.
#include "RunnerFixture.h"

#include <gtest/gtest.h>

namespace runnertest {
namespace {

class ScriptProcessorsTest : public TSessionFixture {
 protected:
  // Runs a stored program of text with no parameters; its answer as text.
  AnsiString RunText(const AnsiString& text) { return RunStored("Проба", text); }
};

constexpr const char* Tripler = "Т(Ч: целое; С: строка): строка; начало Т := С + ЦелоеВСтроку(Ч * 3); конец";

TEST_F(ScriptProcessorsTest, StoredAndTemporaryProgramsLoadIntoAScriptsProcessor) {
  const Integer stored = AddProgram("Утроить", Tripler);
  constexpr Integer temporary = 5;
  Runner->CheckTemporaryProcessor(temporary)->SetProgText(Tripler);
  const AnsiString body =
      "П: строка; переменные пр: Процессор;\r\n"
      "функция Прогон(Ид: целое); начало пр.Программа := Ид; пр.ЗагрузитьКод; пр.Параметр(0).КакЦелое := 7;"
      " пр.Параметр(1).КакСтрока := '='; пр.ВыполнитьКод; П := П + ЦелоеВСтроку(пр.Программа) + пр.Результат.КакСтрока"
      " + ','; пр.ВыгрузитьКод; конец;\r\n"
      "начало П := ''; пр := СоздатьПроцессор;\r\n"
      "Прогон(" +
      std::to_string(stored) + "); Прогон(" + std::to_string(temporary) +
      ");\r\n"
      "пр.Программа := 987654; П := П + ЦелоеВСтроку(пр.Программа); пр.УдалитьОбъект; конец";
  EXPECT_EQ(RunText(body), std::to_string(stored) + "=21,5=21," + std::to_string(temporary));
}

TEST_F(ScriptProcessorsTest, CompiledTextKeepsTheProcessorsProgram) {
  const Integer stored = AddProgram("Утроить", Tripler);
  const AnsiString result = RunText(
      "П: строка; переменные пр: Процессор; о: строка;\r\nначало пр := СоздатьПроцессор(" + std::to_string(stored) +
      ");\r\n"
      "о := пр.Компилировать('Р: целое; начало Р := 1 +; конец');"
      " П := ЦелоеВСтроку(пр.Код.Размер > 0) + ЦелоеВСтроку(о <> '') + ',';\r\n"
      "о := пр.Компилировать('Р: целое; начало Р := 9; конец'); П := П + '[' + о + ']' + ЦелоеВСтроку(пр.Программа);\r\n"
      "пр.ЗагрузитьКод; пр.ВыполнитьКод; П := П + ',' + ЦелоеВСтроку(пр.Результат.КакЦелое); конец");
  EXPECT_EQ(result, "11,[]" + std::to_string(stored) + ",9");
}

// The far program hands out the address of its procedure as its result; the
// caller calls it by number in that program's code.
TEST_F(ScriptProcessorsTest, ProcedureNumbersRunInFarCodeAndComeBack) {
  const Integer library = AddProgram(
      "Библиотека",
      "Б: целое; функция Добавить(а: целое); начало а := а + 100; конец;\r\n"
      "функция Сбой; переменные н: целое; начало н := 0; н := 5 ЦЕЛ н; конец;\r\n"
      "начало если Б = 0 тогда Б := @Добавить иначе Б := @Сбой; конец");
  const AnsiString caller =
      "П: строка; переменные пр: Процессор; ф: ФункцияПрограммы; н: целое;\r\n"
      "функция АдресИз(Какой: целое): целое; начало пр.ЗагрузитьКод; пр.Результат.КакЦелое := Какой; пр.ВыполнитьКод;"
      " результат := пр.Результат.КакЦелое; пр.ВыгрузитьКод; конец;\r\n"
      "начало пр := СоздатьПроцессор(" +
      std::to_string(library) +
      ");\r\n"
      "н := 5; ф.Программа := " +
      std::to_string(library) +
      "; ф.Адрес := АдресИз(0); ф.Выполнить(н); П := ЦелоеВСтроку(н) + ',';\r\n"
      "ф.Адрес := АдресИз(1); попытка ф.Выполнить; неудача П := П + 'caught,'; конец;\r\n"
      "П := П + 'after'; конец";
  EXPECT_EQ(RunText(caller), "105,caught,after");
  // A status the debugger chose is not the call's to change or to undo.
  constexpr Integer StepOver = 3;
  Runner->SetRunStatus(StepOver);
  EXPECT_EQ(RunText(caller), "105,caught,after");
  EXPECT_EQ(Runner->RunStatus(), StepOver);
}

// A number the script names is its own; any other is the highest one whose
// program is not running now (the dialog runs temporary program 17).
TEST_F(ScriptProcessorsTest, TemporaryProgramNumbersAreTheScriptsOrTheHighestFree) {
  Runner->CheckTemporaryProcessor(17)->SetProgText(
      "Т: строка; начало ТекущийПроцесс.Метка := ЦелоеВСтроку(СоздатьВременнуюПрограмму(0)); конец");
  EXPECT_EQ(RunText("П: строка; переменные пр: Процесс;\r\n"
                    "начало пр := СоздатьПроцесс; пр.Программа := 17; пр.Выполнить;\r\n"
                    " П := ЦелоеВСтроку(СоздатьВременнуюПрограмму(5)) + ',' + ЦелоеВСтроку(СоздатьВременнуюПрограмму(0))"
                    " + ',' + ЦелоеВСтроку(СоздатьВременнуюПрограмму(18)) + ',' + пр.Метка; конец"),
            "5,17,17,16");
}

// A stored program that was never compiled has no code to enter.
TEST_F(ScriptProcessorsTest, FarCodeOfAProgramTheSessionCannotRunIsAScriptError) {
  const Integer broken = AddProgram("Без кода", "");
  try {
    RunText("П: строка; переменные ф: ФункцияПрограммы; начало ф.Программа := " + std::to_string(broken) +
            "; ф.Адрес := 100; ф.Выполнить; конец");
    ADD_FAILURE() << "the call ran";
  } catch (const plat::Exception& e) {
    EXPECT_NE(e.Message().find("Адрес перехода 100 вне кода программы"), AnsiString::npos) << e.Message();
  }
}

}  // namespace
}  // namespace runnertest
