// Processors a script drives, procedures called by number and the lexer of
// scripts, on the test host's session: texts compiled and stored programs
// loaded into a second processor, its parameters and result both ways, the
// members a running processor refuses, procedure numbers with in-out
// arguments and errors the caller takes, and the lexer's window.
#include "BuiltinProcessors.h"

#include "BuiltinDispatch.h"
#include "BuiltinTestKit.h"
#include "MemberCallsKit.h"
#include "PrintAnsi.h"
#include "SmallStack.h"

#include <gtest/gtest.h>

#include <string>

namespace qrv::abl::test {
namespace {

class ProcessorsTest : public ::testing::Test {
 protected:
  // Runs a program whose main result is text.
  AnsiString Run(const AnsiString& text) { return Session.RunText(text, std::function<void(TProcessor&)>()); }
  AnsiString ErrorOf(const AnsiString& text) {
    return test::ErrorOf([&] { Run(text); });
  }
  // A program with the processor "пр" made before body.
  static AnsiString WithProcessor(const AnsiString& body) {
    return "Итог: строка; переменные пр: Процессор; п: ПараметрПроцессора; ош: строка; к: целое;\r\nначало\r\n"
           "пр := СоздатьПроцессор;\r\n" +
           body + "\r\nконец";
  }

  TLibSession Session;
};

constexpr char Doubler[] = "Р(А: целое; Б: строка): строка; начало Р := Б + ЦелоеВСтроку(А * 2); конец";

TEST_F(ProcessorsTest, CompiledTextRunsWithParametersAndResult) {
  const AnsiString result = Run(WithProcessor(
      AnsiString("ош := пр.Компилировать('") + Doubler +
      "');\r\n"
      "к := пр.ЗагрузитьКод; пр.Параметр(0).КакЦелое := 21; пр.Параметр(1).КакСтрока := 'x';\r\n"
      "пр.ВыполнитьКод;\r\n"
      "Итог := '[' + ош + ']' + ЦелоеВСтроку(к) + ЦелоеВСтроку(пр.Готов) + ':' + пр.Результат.КакСтрока +"
      " ЦелоеВСтроку(пр.Результат.Тип) + ЦелоеВСтроку(пр.Параметр(0).Тип) + ЦелоеВСтроку(пр.Параметр(1).Тип);\r\n"
      "к := пр.ВыгрузитьКод; Итог := Итог + ЦелоеВСтроку(к) + ЦелоеВСтроку(пр.Готов); пр.УдалитьОбъект;"));
  EXPECT_ANSI_EQ(result, "[]11:x42313" "10");
}

TEST_F(ProcessorsTest, CompileErrorComesBackAsTextAndTheOldCodeStays) {
  const AnsiString result = Run(WithProcessor(
      AnsiString("ош := пр.Компилировать('") + Doubler +
      "'); к := пр.Код.Размер;\r\n"
      "ош := пр.Компилировать('Р: целое; начало Р := 1 +; конец');\r\n"
      "если пр.Код.Размер = к тогда Итог := 'same:' + ош иначе Итог := 'changed';\r\n"
      "пр.ЗагрузитьКод; пр.Параметр(0).КакЦелое := 5; пр.Параметр(1).КакСтрока := 'y'; пр.ВыполнитьКод;\r\n"
      "Итог := Итог + '|' + пр.Результат.КакСтрока;"));
  EXPECT_EQ(result.find("same:"), 0u) << result;
  EXPECT_NE(result.find("Значение отсутствует"), AnsiString::npos) << result;
  EXPECT_NE(result.find("|y10"), AnsiString::npos) << result;
}

TEST_F(ProcessorsTest, StoredProgramsLoadByIdentifierAndOthersChangeNothing) {
  Session.Host.Context().Programs[501] = Doubler;
  const AnsiString result = Run(WithProcessor(
      "пр.Программа := 777; Итог := ЦелоеВСтроку(пр.Программа) + ',';\r\n"
      "пр.Программа := 501; Итог := Итог + ЦелоеВСтроку(пр.Программа) + ',' + ЦелоеВСтроку(пр.Программа(1)) + ',';\r\n"
      "пр.ЗагрузитьКод; пр.Параметр(0).КакЦелое := 4; пр.Параметр(1).КакСтрока := 's'; пр.ВыполнитьКод;\r\n"
      "Итог := Итог + пр.Результат.КакСтрока;"));
  EXPECT_ANSI_EQ(result, "0,501,501,s8");
}

TEST_F(ProcessorsTest, ParameterPositionsOutsideTheBoundGiveNoObject) {
  const AnsiString result = Run(WithProcessor(
      "п := пр.Параметр(100000); если п = нет тогда Итог := 'none'; п := пр.Параметр(-1);"
      " если п = нет тогда Итог := Итог + ',none'; п := пр.Параметр(255); если п <> нет тогда Итог := Итог + ',made';"
      " если пр.Параметр(3) = пр.Параметр(3) тогда Итог := Итог + ',kept';"));
  EXPECT_ANSI_EQ(result, "none,none,made,kept");
}

TEST_F(ProcessorsTest, ARunningProcessorRefusesChangesToItself) {
  const char* members[] = {"пр.УдалитьОбъект", "пр.ЗагрузитьКод", "пр.ВыгрузитьКод", "пр.ВыполнитьКод",
                           "ош := пр.Компилировать('начало конец')", "пр.Программа := 5",
                           "пр.Код := СоздатьБуфер"};
  for (const char* member : members) {
    const AnsiString error = ErrorOf(WithProcessor(AnsiString("пр := ТекущийПроцессор; ") + member + ";"));
    EXPECT_NE(error.find("Процессор выполняет программу"), AnsiString::npos) << member << ": " << error;
  }
  // One further up: the outer program runs the inner, which is handed the
  // outer processor as its parameter and tries to unload it.
  const AnsiString nested = ErrorOf(WithProcessor(
      "ош := пр.Компилировать('Р(В: Процессор): целое; начало Р := В.ВыгрузитьКод; конец'); пр.ЗагрузитьКод;"
      " пр.Параметр(0).КакОбъект := ТекущийПроцессор; пр.ВыполнитьКод;"));
  EXPECT_NE(nested.find("Процессор выполняет программу"), AnsiString::npos) << nested;
  // The inner processor is itself running while its code runs: it cannot
  // free itself, nor can the global procedure free it.
  const AnsiString self = ErrorOf(WithProcessor(
      "ош := пр.Компилировать('Р(В: Процессор): целое; начало УдалитьОбъект(В); конец'); пр.ЗагрузитьКод;"
      " пр.Параметр(0).КакОбъект := пр; пр.ВыполнитьКод;"));
  EXPECT_NE(self, "(no error)");
}

TEST_F(ProcessorsTest, CodeCopiesBetweenProcessorsAndAnEmptyAssignmentEmptiesIt) {
  const AnsiString result = Run(
      AnsiString("Итог: строка; переменные а, б: Процессор; ош: строка;\r\nначало\r\n"
                 "а := СоздатьПроцессор; б := СоздатьПроцессор; ош := а.Компилировать('") +
      Doubler +
      "');\r\n"
      "б.Код := а.Код; б.ЗагрузитьКод; б.Параметр(0).КакЦелое := 3; б.Параметр(1).КакСтрока := 'к'; б.ВыполнитьКод;\r\n"
      "Итог := б.Результат.КакСтрока; б.ВыгрузитьКод; б.Код := нет; Итог := Итог + ЦелоеВСтроку(б.Код.Размер);"
      "\r\nконец");
  EXPECT_ANSI_EQ(result, "к60");
}

// The buffer "Код" hands out is the script's own copy: writing into it
// leaves the processor's image, which still runs.
TEST_F(ProcessorsTest, TheCodeBufferIsACopy) {
  const AnsiString result = Run(
      AnsiString("Итог: строка; переменные пр: Процессор; б: Буфер; ош: строка; к: целое;\r\nначало\r\n"
                 "пр := СоздатьПроцессор; ош := пр.Компилировать('") +
      Doubler +
      "'); к := пр.Код.Размер;\r\n"
      "б := пр.Код; б.Позиция := 0; б.Записать('zzzzzzzzzzzzzzzz'); б.Позиция := б.Размер; б.Записать('tail');\r\n"
      "если пр.Код.Размер = к тогда Итог := 'kept:';\r\n"
      "пр.ЗагрузитьКод; пр.Параметр(0).КакЦелое := 1; пр.Параметр(1).КакСтрока := 'r'; пр.ВыполнитьКод;\r\n"
      "Итог := Итог + пр.Результат.КакСтрока;\r\nконец");
  EXPECT_ANSI_EQ(result, "kept:r2");
}

// New code for a processor whose process is open ends that process first:
// the old image's start and tables do not carry over to the new one.
TEST_F(ProcessorsTest, NewCodeEndsAnOpenProcess) {
  Session.Host.Context().Programs[501] = Doubler;
  const char* replacements[] = {"пр.Код := а.Код", "ош := пр.Компилировать('Р: целое; начало Р := 7; конец')",
                                "пр.Программа := 501"};
  for (const char* replace : replacements) {
    const AnsiString result = Run(
        AnsiString("Итог: строка; переменные пр, а: Процессор; ош: строка;\r\nначало\r\n"
                   "пр := СоздатьПроцессор; ош := пр.Компилировать('Р: строка; начало Р := ''old''; конец');\r\n"
                   "пр.ЗагрузитьКод; а := СоздатьПроцессор; ош := а.Компилировать('Р: целое; начало Р := 7; конец');\r\n") +
        replace + "; Итог := ЦелоеВСтроку(пр.Готов);\r\nконец");
    EXPECT_ANSI_EQ(result, "0") << replace;
  }
}

// A run that fails ends its process (the caller takes the error); code that
// was never loaded does not run at all.
TEST_F(ProcessorsTest, AFailedRunEndsItsProcessAndUnloadedCodeDoesNotRun) {
  const AnsiString failed = Run(WithProcessor(
      "ош := пр.Компилировать('Р: целое; начало Р := 0; Р := 5 ЦЕЛ Р; конец'); пр.ЗагрузитьКод;\r\n"
      "попытка пр.ВыполнитьКод; Итог := 'ran'; неудача Итог := 'caught'; конец;\r\n"
      "Итог := Итог + ЦелоеВСтроку(пр.Готов);"));
  EXPECT_ANSI_EQ(failed, "caught0");
  const AnsiString unloaded = Run(WithProcessor(
      "ош := пр.Компилировать('Р: строка; начало Р := ''ran''; конец'); пр.ВыполнитьКод;\r\n"
      "Итог := '<' + пр.Результат.КакСтрока + '>' + ЦелоеВСтроку(пр.Готов);"));
  EXPECT_ANSI_EQ(unloaded, "<>0");
}

// A debugger's watch changes no processor and runs no code.
TEST_F(ProcessorsTest, WatchesRefuseTheMembersThatAct) {
  constexpr Word ProcessorType = 1450;
  constexpr Word ProgramProcType = 1480;
  TProcessor p;
  Session.Host.Context().Bind(p);
  auto* target = plat::Construct<TProcessor>(nullptr);
  p.Objects().Add(target, &p);
  ASSERT_TRUE(target->InitProcess());
  struct TCase {
    Integer Member;
    Word Type;
    Pointer Obj;
  };
  const auto procNumber = reinterpret_cast<Pointer>(NativeInt{100});
  const TCase cases[] = {{1451, ProcessorType, target}, {1452, ProcessorType, target},
                         {1453, ProcessorType, target}, {1454, ProcessorType, target},
                         {1457, ProcessorType, target}, {1481, ProgramProcType, procNumber}};
  p.Watching = true;
  for (const TCase& one : cases) {
    p.WatchDisabled = false;
    p.Obj = one.Obj;
    p.GetResult(one.Member, one.Type, 0);
    EXPECT_TRUE(p.WatchDisabled) << one.Member;
  }
  EXPECT_TRUE(target->InProcess());
  EXPECT_TRUE(p.Objects().Contains(target));
  p.Objects().FreeRun(&p);
}

TEST_F(ProcessorsTest, ProcedureNumberHalvesTakeSixteenBits) {
  for (const char* assign : {"ф.Программа := 70000", "ф.Адрес := 70000", "ф.Адрес := -1"}) {
    const AnsiString error =
        ErrorOf(AnsiString("Итог: строка; переменные ф: ФункцияПрограммы;\r\nначало ") + assign + "; конец");
    EXPECT_NE(error.find("вне допустимого диапазона"), AnsiString::npos) << assign << ": " << error;
  }
}

// A processor with no host behind it compiles nothing, and says so.
TEST(ProcessorsWithoutHostTest, CompilingAnswersTheRefusal) {
  constexpr Word ProcessorType = 1450;
  constexpr Integer Compile = 1451;
  TMemberCalls calls;
  calls.P.OnGetExternalResult = &BuiltinGetExternalResult;
  auto* target = plat::Construct<TProcessor>(nullptr);
  calls.P.Objects().Add(target, &calls.P);
  EXPECT_ANSI_EQ(calls.GetText(target, Compile, {StrArg("Р: целое; начало Р := 1; конец")}, ProcessorType),
                 TBuiltinContext::NoCompilerText);
  EXPECT_EQ(target->SelfCode()->Size(), 0);
  calls.P.Objects().FreeRun(&calls.P);
}

// A procedure number: the code in the high half (0: the caller's own), the
// address in the low one.
TEST_F(ProcessorsTest, ProcedureNumbersCallWithInOutArguments) {
  const AnsiString program =
      "Итог: строка; переменные ф: ФункцияПрограммы; н: целое; с: строка;\r\n"
      "функция Удвоить(а: целое; б: строка); начало а := а * 2; б := б + '!'; конец;\r\n"
      "функция Сбой; начало н := 0; н := 5 ЦЕЛ н; конец;\r\n"
      "начало\r\n"
      "н := 21; с := 'ок'; ф.Программа := 0; ф.Адрес := @Удвоить; ф.Выполнить(н, с);\r\n"
      "Итог := ЦелоеВСтроку(н) + с + ',' + ЦелоеВСтроку(ф.Программа) + ',';\r\n"
      "ф.Адрес := 20; ф.Выполнить(н); Итог := Итог + ЦелоеВСтроку(н) + ',';\r\n"
      "ф := 0; ф.Выполнить(н); Итог := Итог + ЦелоеВСтроку(ф.Адрес) + ',';\r\n"
      "ф.Адрес := @Сбой; попытка ф.Выполнить; неудача Итог := Итог + 'caught,'; конец;\r\n"
      "Итог := Итог + 'after';\r\n"
      "конец";
  EXPECT_ANSI_EQ(Run(program), "42ок!,0,42,0,caught,after");
}

TEST_F(ProcessorsTest, ProcedureNumbersReachFarCodeOfAllowedProgramsOnly) {
  Session.Host.Context().Programs[3] = "Р: целое; начало конец";
  const AnsiString error = ErrorOf(
      "Итог: строка; переменные ф: ФункцияПрограммы;\r\nначало ф.Программа := 9; ф.Адрес := 100; ф.Выполнить;"
      " конец");
  EXPECT_NE(error.find("Адрес перехода 100 вне кода программы"), AnsiString::npos) << error;
}

TEST_F(ProcessorsTest, ARecursiveProcedureNumberEndsInAScriptError) {
  const AnsiString error = ErrorOf(
      "Итог: строка; переменные ф: ФункцияПрограммы;\r\n"
      "функция Снова; начало ф.Выполнить; конец;\r\n"
      "начало ф.Адрес := @Снова; ф.Выполнить; конец");
  EXPECT_NE(error.find("64"), AnsiString::npos) << error;
}

// On a thread with little native stack the same recursion stops at a
// nested run that would leave too little of it, whatever bound on nesting
// the host sets, and the script can still catch the error at the top.
TEST_F(ProcessorsTest, ARecursiveProcedureNumberOnASmallStackEndsInAScriptError) {
  const AnsiString recursion =
      "Итог: строка; переменные ф: ФункцияПрограммы; г: целое;\r\n"
      "функция Снова; начало г := г + 1; ф.Выполнить; конец;\r\n"
      "начало ф.Адрес := @Снова; ";
  struct TCase {
    const char* Name;
    Integer Bound;  // the host's bound on nesting
    size_t Room;    // the thread's stack above the machine's reserve
  };
  // A nested run takes about 1.7 KB of stack in an optimised build and
  // about 8 KB with the sanitizers: 64 KB hold a few runs in either, but
  // fewer than the host's bound.
  const TCase cases[] = {
      {"before the host's bound", TBuiltinContext::DefaultMaxNesting, 64 * 1024},
      {"a bound the stack cannot hold", 1000000, 1024 * 1024},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Session.Host.Context().NestingBound = c.Bound;
    AnsiString error, caught;
    OnSmallStack(
        [&] {
          error = ErrorOf(recursion + "ф.Выполнить; конец");
          caught = Run(recursion + "попытка ф.Выполнить; неудача Итог := 'caught ' + ЦелоеВСтроку(г); конец; конец");
        },
        TProcessor::NativeStackReserve + c.Room);
    EXPECT_ANSI_EQ(error, "Недостаточно системного стека для вложенного выполнения программы");
    ASSERT_EQ(caught.rfind("caught ", 0), 0u) << caught;
    const Integer depth = std::stoi(caught.substr(7));
    EXPECT_GT(depth, 0);
    EXPECT_LT(depth, c.Bound);
  }
}

TEST_F(ProcessorsTest, LexerWindowReadsAndRewritesLexemes) {
  const AnsiString result = Run(
      "Итог: строка; переменные а: СинтаксическийАнализатор;\r\nначало\r\n"
      "а := СоздатьСинтаксическийАнализатор('х := 12 + \"т\";');\r\n"
      "Итог := ЦелоеВСтроку(а.Тип(0)) + а.Значение(0) + ',' + ЦелоеВСтроку(а.Тип(5)) + ',' + ЦелоеВСтроку(а.Тип(1)) + ',';\r\n"
      "а.Следующий; а.Следующий; Итог := Итог + а.Значение(0) + ',' + ЦелоеВСтроку(а.Тип(-3)) + ',';\r\n"
      "а.Тип(0) := 261; а.Значение(0) := 'z'; Итог := Итог + ЦелоеВСтроку(а.Тип(0)) + а.Значение(0) + ',';\r\n"
      "пока а.КонецТекста = 0 делать а.Следующий; Итог := Итог + 'end';\r\n"
      "конец");
  EXPECT_ANSI_EQ(result, "3х,20,20,12,20,5z,end");
}

}  // namespace
}  // namespace qrv::abl::test
