// Every compile error of declarations, statements and expressions is
// reported with the message and the start position of the lexeme it was
// found at, enters Messages once with that position, and stops the
// compilation.
#include "ABLCompiler.h"

#include "ABLErrorTable.h"
#include "ABLErrors.h"
#include "PrintAnsi.h"

#include <gtest/gtest.h>

#include <string>

namespace qrv::abl {
namespace {

// The body only prepares data: a generated program for the limit on declared types, then a table
// of literal programs, all handed to the shared checker at the end. Positions count from 0 at the
// start of the program text. In "P: integer; begin P := ? 1 : 2; end" the word begin stands at 12,
// the second P at 18, the := at 20 and the stray ? at 23, which is the number in that row. Any
// edit before the reported lexeme, even one added space, shifts the expected number by as much.
TEST(AblCompileErrors, EachAtTheLexemeItWasFoundAt) {
  // Every code a program may give its own types taken, one type more.
  std::string manyTypes = "type";
  // Both ends of the range are included, so the loop uses up every code; stopping one short would
  // leave a code free for the extra type below, and the limit would not be reached. The code is
  // part of the name, which keeps the names distinct, so that a repeated name cannot be what stops
  // the compile. Each piece begins with a space and continues the single "type" section: a code of
  // 12 would add " T12 = object end;".
  for (Integer code = tcFirstScriptType; code <= tcLastScriptType; ++code)
    manyTypes += " T" + std::to_string(code) + " = object end;";
  // The expected position is taken before the extra declaration is appended, because the size at
  // this moment is the offset where the appended text will begin. That text opens with a space, so
  // the name Over starts one further on, hence the + 1. With nothing but "type" in the string the
  // size would be 4, the space would land at 4 and Over at 5. Taking the size after the append
  // would point past the end of the whole program.
  const Integer overflowAt = static_cast<Integer>(manyTypes.size()) + 1;
  // This is the one declaration too many, written in the same form as those before it so that only
  // their number can be at fault. The empty main block completes the program. The program and its
  // position follow the two type code constants, but the number in the message expected by the
  // last row is a literal; a change to the range of codes has to be checked against it by hand.
  manyTypes += " Over = object end; begin end";
  // A row gives the program, the message and the position. The position is where the compiler
  // reports, which need not be the character that looks wrong: 'a' * 'b' has its operator at 27
  // but is reported at 29, on the right operand; x.y on an integer is reported at 39, at the x and
  // not at the dot; a bad word inside a /$...$/ directive is reported at 0, where the directive
  // opens. The last row holds a pointer into manyTypes, so the table must come after the final
  // append: a string that grows later may move its characters and leave that pointer dangling.
  const qrv::abl::test::TErrorCase cases[] = {
      // expressions and names
      {"P: integer; begin P := ? 1 : 2; end", "Неверный идентификатор \"?\"", 23},
      {"P: integer; begin P := 1 + ); end", "Значение или операция отсутствует", 27},
      {"P: integer; begin P := ); end", "Значение или операция отсутствует", 23},
      {"P: integer; begin P := 1 ); end", "Операция отсутствует", 25},
      {"P: integer; begin P := - ); end", "Значение или операция отсутствует", 25},
      {"P: integer; begin P := $; end", "Строка \"$\" не является числом", 23},
      {"P: integer; begin P := $123456789ABCDEF01; end", "Строка \"$123456789ABCDEF01\" не является числом", 23},
      {"P: integer; begin P := 1 + $; end", "Строка \"$\" не является числом", 27},
      {"P: string; begin P := #xyz; end", "Строка \"#x\" не является числом", 22},
      {"P: string; begin P := 'a' + #; end", "Строка \"#;\" не является числом", 28},
      {"P: string; begin P := #$; end", "Строка \"#$\" не является числом", 22},
      {"P: string; begin P := #18446744073709551616; end", "Строка \"#18446744073709551616\" не является числом", 22},
      {"P: integer; begin P := * 2; end", "Операция \"*\" не является одноместной", 23},
      {"P: integer; begin P := 1 NOT 2; end", "Операция \"NOT\" не является двухместной", 25},
      {"P: integer; begin P := 1 + then; end", "Неверный идентификатор \"then\"", 27},
      {"P: integer; begin P := 1 2; end", "Операция отсутствует", 25},
      {"P: integer; begin P := 1 +; end", "Значение отсутствует", 26},
      {"P: integer; begin P := 1 + 2", "Отсутствует идентификатор(ы):  \";\" \"end\"", 27},
      // the end of the text: at the last lexeme read (the second of joined
      // strings, a dot opening an operand), or where an open string ends
      {"P: string; begin P := 'a' 'b'", "Отсутствует идентификатор(ы):  \";\" \"end\"", 26},
      {"P: string; begin P := 'a' + .", "Объект не найден", 28},
      {"P: string; begin P := 'a' + 'b", "Незаконченная строка", 30},
      {"P: integer; begin P := [1]; end", "Первый аргумент не может быть множеством", 23},
      {"P: integer; begin P := 'a' * 'b'; end", "Неверная двуместная операция \"*\"", 29},
      {"P: integer; var x: integer; begin P := x.y; end", "Неверный тип", 39},
      {"P: integer; var x: integer; begin P := x in [x.y]; end", "Неверный тип", 45},
      {"P: integer; begin P := integer(1, 2); end", "Неверное число параметров", 35},
      {"P: integer; begin P := integer; end", "Неверное число параметров", 23},
      {"P: integer; begin P := nothing; end", "Неизвестный идентификатор \"nothing\"", 23},
      {"P: integer; begin IntToStr := 1; end", "Невозможно присвоить значение левой части выражения", 18},
      {"P: integer; function F; begin end; begin F := 1; end", "Невозможно присвоить значение левой части выражения", 41},
      {"P: integer; var x: integer; begin P := x(1); end", "Переменная не должна иметь параметров", 42},
      {"P: integer; var x: integer; begin x(1) := 2; end", "Переменная не должна иметь параметров", 37},
      {"P: integer; begin P := @Nothing; end", "Невозможно получить адрес переменной \"Nothing\"", 23},
      {"P: integer; begin P := 'a' + 1 + (1 in 2); end", "Неверная двуместная операция \"in\"", 39},
      // the top level, compiler directives and forward bodies
      {"P: integer; 5; begin end", "Неверный идентификатор \"5\"", 12},
      {"/$Compiler Options$/ begin end", "Отсутствует символ: .", 0},
      {"/$Compiler.Bogus$/ begin end", "Неверный идентификатор \"Bogus\"", 0},
      {"/$Compiler.Options.Bogus = True$/ begin end", "Неверный идентификатор \"Bogus\"", 0},
      {"/$Compiler.Options.Optimization True$/ begin end", "Отсутствует символ: =", 0},
      {"/$Compiler.Options.Optimization = Maybe$/ begin end", "Неверный идентификатор \"Maybe\"", 0},
      {"/$Compiler.Operators.Add = 5$/ begin end", "Строка отсутствует", 0},
      {"function F; forward; begin end", "Отсутствует объявление функции \"F\"", 21},
      {"function F; begin end; forward F; begin end; begin end", "Отсутствует объявление функции \"F\"", 31},
      {"forward F; begin end; begin end", "Неизвестный идентификатор \"F\"", 8},
      // statements
      {"begin begin P end end", "Неизвестный идентификатор \"P\"", 12},
      {"begin x := 1 end", "Неизвестный идентификатор \"x\"", 6},
      {"var x: integer; begin x 1; end", "Отсутствует идентификатор(ы):  \";\" \"end\"", 24},
      {"var x: integer; begin if x then x := 1; else x := 2; end", "Неверный идентификатор \"else\"", 40},
      {"var x: integer; begin while x x := 1; end", "Операция отсутствует", 30},
      {"var x: integer; begin for x = 1 to 2 do ; end", "Отсутствует идентификатор(ы):  \":=\"", 28},
      {"var x: integer; begin for x := 1 to 2 x := 1; end", "Операция отсутствует", 38},
      {"begin for y := 1 to 2 do ; end", "Неверный идентификатор \"y\"", 10},
      {"var s: string; begin for s := 1 to 2 do ; end", "Неверный тип переменной для цикла", 25},
      {"begin 5 := 1; end", "Неверный идентификатор \"5\"", 6},
      {"var x: integer; begin case x of 1: x := 2 end; end", "Неверный идентификатор \";\"", 45},
      {"var x: integer; begin case x 1: x := 2; end; end", "Операция отсутствует", 29},
      {"begin try ; end; end", "Отсутствует идентификатор(ы):  \"finally\" \"except\"", 12},
      {"begin finally end", "Отсутствует идентификатор(ы):  \"try\"", 6},
      {"begin try finally finally end; end", "Отсутствует идентификатор(ы):  \"end\"", 18},
      {"begin break; end", "Цикл отсутствует", 6},
      {"var i: integer; begin while 1 do try break; finally end; end", "Нельзя прерывать цикл в при обработке исключительных ситуаций", 37},
      {"function F: integer; begin try exit 1; finally end; end; begin end", "Возврат из функции не возможен при обработке исключительных ситуаций", 31},
      // declarations
      {"var ; begin end", "Значение отсутствует", 4},
      {"var x: integer = -5; begin end", "Значение отсутствует", 17},
      {"var x: integer = y; begin end", "Значение отсутствует", 17},
      {"var x integer; begin end", "Отсутствует идентификатор(ы):  \":\"", 6},
      {"var x: integer begin end", "Отсутствует идентификатор(ы):  \";\"", 15},
      {"var x, x: integer; begin end", "Идентификатор \"x\" уже опеределен", 7},
      {"var x: bogus; begin end", "Неизвестный тип \"bogus\"", 7},
      {"const N 5; begin end", "Отсутствует идентификатор(ы):  \"=\"", 8},
      {"const N = +5; begin end", "Значение отсутствует", 10},
      {"const N = x; begin end", "Значение отсутствует", 10},
      {"const N = 5 begin end", "Отсутствует идентификатор(ы):  \";\"", 12},
      {"function F(a, a: integer); begin end; begin end", "Идентификатор \"a\" уже опеределен", 14},
      {"function F(a: integer; begin end; begin end", "Отсутствует идентификатор(ы):  \")\"", 23},
      {"function F; var a, a: integer; begin end; begin end", "Идентификатор \"a\" уже опеределен", 19},
      {"function F: integer; var result: integer; begin end; begin end", "Идентификатор \"result\" уже опеределен", 25},
      // The variables the compiler declares itself meet a parameter of their
      // name: the error stands on the result's type, or the method's name.
      {"function F(Result: integer): integer; begin end; begin end", "Идентификатор \"result\" уже опеределен", 29},
      {"type T = object end; function T.F(self: integer); begin end; begin end", "Идентификатор \"self\" уже опеределен", 32},
      {"function F; begin end; function F; begin end; begin end", "Идентификатор \"F\" уже опеределен", 32},
      {"function F; 5; begin end; begin end", "Неверный идентификатор \"5\"", 12},
      {"function F; var x: integer; x := 1; begin end", "Отсутствует идентификатор(ы):  \":\"", 30},
      {"function F; function G; begin end; function G; begin end; begin end; begin end", "Идентификатор \"G\" уже опеределен", 44},
      {"function F; begin end begin end", "Отсутствует идентификатор(ы):  \";\"", 22},
      {"function F: bogus; begin end; begin end", "Неизвестный тип \"bogus\"", 12},
      {"function F; forward; forward F; begin end; forward F; begin end; begin end", "Отсутствует объявление функции \"F\"", 51},
      // case branches, stack built-ins, include and uses lists
      {"var x: integer; begin case x of 1: x := 2 else x := 3; end; end", "Неверный идентификатор \":=\"", 49},
      {"P: integer; begin P := 1 + :; end", "Неверный идентификатор \":\"", 27},
      {"begin PushStackParam 1; end", "Отсутствует идентификатор(ы):  \"(\"", 21},
      {"function F; begin StackParameter(1) 5; end; begin end", "Отсутствует идентификатор(ы):  \":=\"", 36},
      {"function F; begin StackParamCount 5; end; begin end", "Отсутствует идентификатор(ы):  \":=\"", 34},
      {"P: integer; begin P := StackParameter 1; end", "Отсутствует идентификатор(ы):  \"(\"", 38},
      {"uses x; begin end", "Отсутствует идентификатор(ы):  \"string\"", 5},
      {"include 'a' begin end", "Отсутствует идентификатор(ы):  \";\" \",\"", 12},
      {"P: integer; begin P := (1 + 2; end", "Неверный идентификатор \";\"", 29},
      // declared object types
      {manyTypes.c_str(), "Слишком много типов: 1000", overflowAt},
  };
  // The array takes its length from its rows, so a new case needs only a new row and no count to
  // update. The call has to stay in this scope, while manyTypes is alive, since the last row
  // borrows that string's characters. The same helper also checks the smaller tables of the run
  // tests, so a change to how it compares messages or positions affects those tests as well.
  qrv::abl::test::ExpectCompileErrors(cases);
}

}  // namespace
}  // namespace qrv::abl
