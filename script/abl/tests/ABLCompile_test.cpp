// Programs compiled from text and run on the processor: expressions,
// conversions, sets and selections, loops and their boundaries, break,
// built-in procedures, main parameters, and compile errors with the
// position of the lexeme they were found at.
#include "ABLCompiler.h"

#include "ABLErrorTable.h"
#include "ABLErrors.h"
#include "ABLRunTable.h"
#include "CarvedBlocks.h"
#include "ListingTable.h"
#include "PrintAnsi.h"
#include "Processor.h"
#include "Relation.h"
#include "SrvUtils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

namespace qrv::abl {
namespace {

using test::ExpectRuns;

// The main result of a program as text ("" without one); message boxes go
// to boxes, param to the first main parameter.
AnsiString RunProgramWith(const AnsiString& text, std::vector<AnsiString>* boxes, Int64 param) {
  TCompiler c;
  c.SetClearProcVars(1);
  c.CompileText(text, 0, false);
  TProcessor p;
  p.OnMessageBox = [boxes](TProcessor*, const AnsiString& text, const AnsiString& caption, Integer style) {
    if (boxes) boxes->push_back(text + "|" + caption + "|" + std::to_string(style));
  };
  p.SetCode(c.Code());
  if (!p.InitProcess()) return "no start";
  if (c.MainParamCount() > 0) p.SetMainIntParam(0, param);
  p.ExecCode();
  AnsiString result;
  switch (c.MainResultType()) {
    case tcInteger: result = plat::IntToStr(p.MainIntResult()); break;
    case tcFloat: result = plat::FloatToStr(p.MainFltResult()); break;
    case tcString: result = "'" + p.MainStrResult() + "'"; break;
    default: break;
  }
  p.DoneProcess();
  return result;
}

AnsiString RunProgram(const AnsiString& text) { return RunProgramWith(text, nullptr, 0); }

// The script error a program ends with ("" when it ends without one); texts
// may grow to maxText bytes.
AnsiString RunError(const AnsiString& text, Integer maxText = 0) {
  TCompiler c;
  c.SetClearProcVars(1);
  c.CompileText(text, 0, false);
  TProcessor p;
  p.SetMaxTextSize(maxText);
  p.SetCode(c.Code());
  try {
    p.Execute();
  } catch (const ELastABLException& e) {
    return e.Message();
  }
  return AnsiString();
}

TEST(AblCompileRun, ExpressionsAndStatements) {
  ExpectRuns(RunProgram, {
      {"text plus integer reads the text as a number", "P: integer; begin P := '5' + 1; end", "6"},
      {"integer plus text appends", "P: string; begin P := 1 + '5'; end", "'15'"},
      {"division is always float", "P: float; begin P := 1 / 2; end", "0,5"},
      {"whole division", "P: integer; begin P := 7 DIV 2; end", "3"},
      {"remainder", "P: integer; begin P := 7 mod 2; end", "1"},
      {"precedence", "P: integer; begin P := 1 + 2 * 3; end", "7"},
      {"left association", "P: integer; begin P := 8 - 3 - 2; end", "3"},
      {"deeper levels return", "P: integer; begin P := 1 + 2 * 3 * 4 + 5; end", "30"},
      {"comparisons before AND", "P: integer; begin P := (1 < 2) AND (3 > 4) + 10 * (2 = 2); end", "0"},
      {"two minus signs", "P: integer; begin P := - - 2; end", "2"},
      {"groups", "P: integer; begin P := (1 + 2) * (3 + 4); end", "21"},
      {"in a set", "P: integer; var x: integer = 2; begin P := x in [1, 2, 3]; end", "1"},
      {"not in a set", "P: integer; var x: integer = 5; begin P := x in [1, 2, 3]; end", "0"},
      {"in an empty list", "P: integer; var x: integer = 5; begin P := x in (); end", "0"},
      {"numbers loaded as written, with leading zeros too",
       "P: integer; begin P := (12) + (034) * 100 + (0) + (5) * 10000; end", "53412"},
      {"two sets of one expression", "P: integer; var x: integer = 4; begin P := (x in [1, 2]) * 10 + (x in [3, 4]); end",
       "1"},
      {"a set among the elements of another",
       "P: integer; var x: integer = 1; begin P := (x in [x in [5, 6], 7]) * 10 + (x in [x in [1], 9]); end", "1"},
      {"sets in the arguments of a call",
       "P: integer; function F(a, b: integer): integer; begin exit a * 10 + b; end; var x: integer = 3; "
       "begin P := F(x in [1, 3], x in [2, 4]); end",
       "10"},
      {"selection false takes the rest", "P: integer; var c: integer; begin P := c ? 1 : 2 + 3; end", "5"},
      {"selection true", "P: integer; var c: integer = 1; begin P := c ? 1 : 2 + 3; end", "1"},
      {"float initial value with a point", "P: float; var k: float = 2.25; begin P := k * 2; end", "4,5"},
      {"constants", "P: integer; const Ten = 10; Minus = -3; begin P := Ten + Minus; end", "7"},
      {"for to ends past the limit", "P: integer; var i, s: integer; begin for i := 1 to 10 do s := s + i; P := s * 100 + i; end",
       "5511"},
      {"for downto ends below the limit", "P: integer; var i: integer; begin for i := 3 downto 1 do P := P + i; P := P * 10 + i; end",
       "60"},
      {"for over a float variable", "P: float; var f: float; begin for f := 0.5 to 2 do P := P + f; end", "2"},
      {"while with break", "P: integer; var i: integer; begin while 1 do begin i := i + 1; if i = 5 then break; end; P := i; end",
       "5"},
      {"if and else", "P: string; var x: integer = 3; begin if x > 2 then P := 'big' else P := 'small'; end", "'big'"},
      {"conditions the plain compare does not take",
       "P: integer; var x: integer = 5; s: string = 'ab'; begin if x < 2 + 2 then P := 1; if s = 'ab' then P := P + 10; "
       "if x * 2 > 5 then P := P + 100; if (x > 6) then P := P + 1000; end",
       "110"},
      {"else branch", "P: string; var x: integer = 1; begin if x > 2 then P := 'big' else P := 'small'; end", "'small'"},
      {"built-in conversions", "P: string; begin P := IntToStr(42, 10) + UpperCase('ab'); end", "'42AB'"},
      {"type conversion by name", "P: integer; begin P := integer('12') + 1; end", "13"},
      {"character of a text", "P: string; var s: string = 'abc'; begin P := s[2]; end", "'b'"},
      {"Halt stops the program", "P: integer; begin P := 1; Halt; P := 2; end", "1"},
      {"no begin still links", "P: integer; var x: integer;", "0"},
  });
}

TEST(AblCompileRun, NegatedPlainVariablesAsConditions) {
  // "NOT v then" and "! v do" test the variable's truth by its own type
  // and take the branch when it is false, as "v then" does when it is true.
  ExpectRuns(RunProgram, {
      {"! before a true integer", "P: integer; var n: integer = 2; begin if ! n then P := 1 else P := 2; end", "2"},
      {"! before -1", "P: integer; var n: integer; begin n := -1; if ! n then P := 1 else P := 2; end", "2"},
      {"! before zero", "P: integer; var n: integer; begin if ! n then P := 1 else P := 2; end", "1"},
      {"NOT before an integer", "P: integer; var n: integer = 5; begin if NOT n then P := 1 else P := 2; end", "2"},
      {"while ! of a true integer never runs",
       "P: integer; var n: integer = 2; begin while ! n do begin P := P + 1; n := 1; end; end", "0"},
      {"while ! runs until the variable holds",
       "P: integer; var n, k: integer; begin while ! n do begin k := k + 1; if k = 3 then n := 1; end; P := k; end", "3"},
      {"NOT before a text", "P: integer; var s: string = 'abc'; begin if NOT s then P := 1 else P := 2; end", "2"},
      {"NOT before the text 00", "P: integer; var s: string = '00'; begin if NOT s then P := 1 else P := 2; end", "2"},
      {"NOT before the text 0", "P: integer; var s: string = '0'; begin if NOT s then P := 1 else P := 2; end", "1"},
      {"NOT before an empty text", "P: integer; var s: string; begin if NOT s then P := 1 else P := 2; end", "1"},
      {"NOT before a float next to zero", "P: integer; var f: float = 0.000000001; begin if NOT f then P := 1 else P := 2; end",
       "1"},
      {"NOT before a float", "P: integer; var f: float = 0.5; begin if NOT f then P := 1 else P := 2; end", "2"},
      {"NOT before a nil object", "P: integer; var o: object; begin if NOT o then P := 1 else P := 2; end", "1"},
      {"a local variable in a procedure",
       "P: integer; function F(n: integer): integer; begin if NOT n then exit 1; exit 2; end; begin P := F(0) * 10 + F(3); end",
       "12"},
      {"NOT of a variable compared is an expression: it negates the variable alone",
       "P: integer; var n: integer = 2; begin if NOT n = 0 then P := 1 else P := 2; end", "1"},
  });
}

TEST(AblCompileRun, ScriptObjectsConvertByTheirOwnValues) {
  const char* head =
      "/$Compiler.Options.CastObjOnEval = True$ P: string; type T = object end; var o, q: T; "
      "begin o := CreateObject(@T); q := CreateObject(@T); o._String := 'x'; o._Integer := 42; o._Float := 2.5; "
      "q._String := 'x'; ";
  ExpectRuns(RunProgram, {
      {"an object equals itself", (std::string(head) + "P := IntToStr(o = o) + IntToStr(o <> o); end").c_str(), "'10'"},
      {"objects compare by their texts", (std::string(head) + "P := IntToStr(o = q); end").c_str(), "'1'"},
      {"and by their numbers", (std::string(head) + "P := IntToStr(o < o) + IntToStr(o >= o); end").c_str(), "'01'"},
      {"integer of an object", (std::string(head) + "P := IntToStr(integer(o)); end").c_str(), "'42'"},
      {"string of an object", (std::string(head) + "P := string(o); end").c_str(), "'x'"},
      {"float of an object", (std::string(head) + "P := FloatToStr(float(o) * 2); end").c_str(), "'5'"},
      {"as in an expression", (std::string(head) + "P := IntToStr(integer(o) - (0 + o)); end").c_str(), "'0'"},
  });
}

TEST(AblCompileRun, OperatorWordsChangedWhileReadingApplyToWordsAlreadyRead) {
  // The directive stands behind the word: the word was read, and looked at
  // as the next lexeme, under the old operator words, and is taken as an
  // operand or operation under the new ones.
  const char* vars = "P: integer; var a: integer = 6; b: integer = 3; ";
  ExpectRuns(RunProgram, {
      {"a word that becomes an operator",
       (std::string(vars) + "begin P := 0 + a и /$Compiler.Operators.LogAnd = 'и'$ b; end").c_str(), "2"},
      {"an operator that becomes another one",
       (std::string(vars) + "/$Compiler.Operators.LogOr = 'и'$ begin P := 0 + a и /$Compiler.Operators.LogOr = 'или'$ "
                            "/$Compiler.Operators.LogAnd = 'и'$ b; end").c_str(),
       "2"},
  });
}

TEST(AblCompileRun, ArithmeticOfTwoNumbersOfOneType) {
  // Two integers or two floats take a row of their type at once; the
  // operands in brackets go through temporaries, the others are read in
  // place.
  const char* ints = "P: integer; var a: integer = 12; b: integer = 5; begin P := ";
  const char* floats = "P: string; var x: float = 7.5; y: float = 2; begin P := FloatToStr(";
  ExpectRuns(RunProgram, {
      {"AND", (std::string(ints) + "a AND b; end").c_str(), "4"},
      {"OR", (std::string(ints) + "a OR b; end").c_str(), "13"},
      {"XOR", (std::string(ints) + "a XOR b; end").c_str(), "9"},
      {"&", (std::string(ints) + "a & b; end").c_str(), "4"},
      {"|", (std::string(ints) + "a | b; end").c_str(), "13"},
      {"+ of temporaries", (std::string(ints) + "(a + 1) + (b + 1); end").c_str(), "19"},
      {"- of temporaries", (std::string(ints) + "(a + 1) - (b + 1); end").c_str(), "7"},
      {"*", (std::string(ints) + "a * b; end").c_str(), "60"},
      {"MOD", (std::string(ints) + "a MOD b; end").c_str(), "2"},
      {"DIV", (std::string(ints) + "a DIV b; end").c_str(), "2"},
      {"float +", (std::string(floats) + "x + y); end").c_str(), "'9,5'"},
      {"float - of temporaries", (std::string(floats) + "(x + 1) - (y + 1)); end").c_str(), "'5,5'"},
      {"float *", (std::string(floats) + "x * y); end").c_str(), "'15'"},
      {"float / is no row of one type", (std::string(floats) + "x / y); end").c_str(), "'3,75'"},
      {"a comparison is none either", (std::string(ints) + "(a > b) + (a = b); end").c_str(), "1"},
  });
}

TEST(AblCompileRun, NumbersReadAsTheirDigitsSay) {
  // Short decimal integers are read on a way of their own; every other
  // number (longer, signed, hexadecimal, with a decimal point) on the
  // general one. Both are read as left and as right operands.
  ExpectRuns(RunProgram, {
      {"zero", "P: string; begin P := IntToStr(0); end", "'0'"},
      {"leading zeros", "P: string; begin P := IntToStr(007 + 010); end", "'17'"},
      {"the longest short reading", "P: string; begin P := IntToStr(999999999999999999 - 1); end",
       "'999999999999999998'"},
      {"one digit past it", "P: string; begin P := IntToStr(1000000000000000000 - 1); end", "'999999999999999999'"},
      {"the largest integer", "P: string; begin P := IntToStr(9223372036854775807); end", "'9223372036854775807'"},
      {"hexadecimal", "P: string; begin P := IntToStr($FF + 1); end", "'256'"},
      {"a decimal point", "P: string; begin P := FloatToStr(2.5 * 2 + 0.25); end", "'5,25'"},
      {"a right operand of a float", "P: string; var f: float = 0.5; begin P := FloatToStr(f + 12); end", "'12,5'"},
  });
}

TEST(AblCompileRun, RadixConversionsKeepAll64Bits) {
  ExpectRuns(RunProgram, {
      {"a value past 32 bits", "P: string; begin P := IntToStr(5000000000, 10); end", "'5000000000'"},
      {"a negative one in hexadecimal", "P: string; begin P := IntToStr(-5000000000, 16); end", "'-12A05F200'"},
      {"the largest in binary",
       "P: string; begin P := IntToStr(9223372036854775807, 2); end",
       "'111111111111111111111111111111111111111111111111111111111111111'"},
      {"read back", "P: integer; begin P := StrToInt('5000000000', 10) - 4000000000; end", "1000000000"},
      {"the smallest", "P: string; begin P := IntToStr(StrToInt('-9223372036854775808', 10), 10); end",
       "'-9223372036854775808'"},
      {"hexadecimal", "P: integer; begin P := StrToInt('7FFFFFFFFFFFFFFF', 16) - 9223372036854775806; end", "1"},
  });
  for (const char* text : {"99999999999999999999", "9223372036854775808", "-9223372036854775809"}) {
    const AnsiString error = RunError(AnsiString("P: integer; begin P := StrToInt('") + text + "', 10); end");
    EXPECT_NE(error.find("64"), AnsiString::npos) << text << ": " << error;
  }
}

// The code rows of a compiled program as its listing shows them, one a
// line, from the entry label on.
AnsiString ListingFrom(const AnsiString& text, const AnsiString& label) {
  test::TListingTable listing;
  TCompiler c;
  c.SetASMCode(listing.List());
  c.CompileText(text, 0, false);
  return listing.Text(label);
}

// A loaded integer is written into the code as its value's decimal digits,
// however the program wrote it: leading zeros, hexadecimal, a named
// negative constant, digits beyond the short reading, and the words for
// true and false.
TEST(AblCompileRun, IntegerConstantsAreWrittenAsTheirValues) {
  const AnsiString text =
      "P: integer;\r\n"
      "const K = -12;\r\nconst Z = 007;\r\nconst M = -0;\r\n"
      "var a, b, c, d, e, g, h, i, j: integer;\r\n  f: float;\r\n"
      "begin\r\n"
      "  a := 007; b := $1F; c := K; d := Z; e := M; g := 1234567890123456789;\r\n"
      "  f := 0012; h := 0; i := true; j := false;\r\n"
      "  P := a + b + c + d + e + g + f + h + i + j;\r\n"
      "end\r\n";
  const AnsiString listing = ListingFrom(text, "@Start");
  for (const char* row : {"IntCodeToData @a, 7", "IntCodeToData @b, 31", "IntCodeToData @c, -12",
                          "IntCodeToData @d, 7", "IntCodeToData @e, 0", "IntCodeToData @g, 1234567890123456789",
                          "FltCodeToData @f, 12", "IntCodeToData @h, 0", "IntCodeToData @i, 1",
                          "IntCodeToData @j, 0"})
    EXPECT_NE(AnsiString::npos, listing.find(AnsiString(row) + "\n")) << row << " in\n" << listing;
}

TEST(AblCompileRun, TextsStopGrowingAtTheBound) {
  // A text that doubles on every pass: in a global variable, in a local of
  // a procedure and in a temporary of an expression.
  const char* programs[] = {
      "var s: string = 'x'; begin while 1 do s := s + s; end",
      "function F; var s: string; begin s := 'x'; while 1 do s := s + s; end; begin F; end",
      "var s: string = 'x'; begin while 1 do s := s + s + ''; end",
      "function F; var s: string; begin s := 'x'; while 1 do s := '' + s + s; end; begin F; end",
  };
  for (const char* text : programs)
    EXPECT_ANSI_EQ("Превышен допустимый размер строки программы: нужно байт 8192, допустимо 4096", RunError(text, 4096))
        << text;
  EXPECT_ANSI_EQ("", RunError("var s: string = 'x'; i: integer; begin for i := 1 to 12 do s := s + s; end", 4096))
      << "a text of just the bound is allowed";
}

TEST(AblCompileRun, TextConstantsAndComparesOfShortTexts) {
  // A constant stored over a longer text shrinks it in place, over a
  // shorter one it grows; characters compared with one-character texts
  // follow the collation (letters of either case are equal, order by
  // letter), in the main block, in a procedure's locals and through
  // parameters.
  ExpectRuns(RunProgram, {
      {"constants of changing length in a global",
       "P: string; var i: integer; s: string; begin for i := 1 to 4 do begin "
       "if i mod 2 = 0 then s := 'longer text' else s := 'ab'; P := P + s + '|'; end; end",
       "'ab|longer text|ab|longer text|'"},
      {"constants of changing length in a local",
       "P: string; function F: string; var i: integer; s: string; begin for i := 1 to 3 do begin "
       "s := 'three'; result := result + s; s := ''; result := result + s + '.'; s := 'a'; result := result + s; end; end; "
       "begin P := F; end",
       "'three.athree.athree.a'"},
      {"a constant with a zero byte ends there", "P: string; var s: string = 'long'; begin s := 'ab'#0'cd'; P := s + '!'; end",
       "'ab!'"},
      {"characters against a constant", "P: integer; var i: integer; t: string = 'AbaCa'; begin for i := 1 to 5 do "
       "if t[i] = 'a' then P := P + 1; end",
       "3"},
      {"characters of a parameter in a procedure",
       "P: integer; function Count(x: string; c: string): integer; var k: integer; ch: string; begin "
       "for k := 1 to StrLen(x) do begin ch := x[k]; if ch = c then result := result + 1; "
       "if ch < 'b' then result := result + 10; if ch <> c then result := result + 100; end; end; "
       "begin P := Count('AbaCa', 'A'); end",
       "233"},
      {"texts equal apart from case", "P: string; var s: string = 'longer text'; begin "
       "if s = 'LONGER TEXT' then P := 'eq' else P := 'ne'; if s = s then P := P + '+'; if s < 'longer texts' then P := P + '<'; end",
       "'eq+<'"},
  });
}

TEST(AblCompileRun, Procedures) {
  ExpectRuns(RunProgram, {
      {"recursion with exit value",
       "P: integer; function Fact(n: integer): integer; begin if n <= 1 then exit 1; exit n * Fact(n - 1); end; "
       "begin P := Fact(10); end",
       "3628800"},
      {"result variable", "P: integer; function Twice(x: integer): integer; begin result := x * 2; end; begin P := Twice(21); end",
       "42"},
      {"locals and loops", "P: integer; function Sum(n: integer): integer; var i, s: integer; begin for i := 1 to n do s := s + i; "
       "result := s; end; begin P := Sum(100); end",
       "5050"},
      {"missing parameters are cleared", "P: integer; function F(a, b: integer): integer; begin result := a * 10 + b; end; "
       "begin P := F(4); end",
       "40"},
      {"plain variables are in-out", "P: integer; var v: integer = 5; function Inc(x: integer); begin x := x + 1; end; "
       "begin Inc(v); Inc(v + 0); P := v; end",
       "6"},
      {"Halt leaves the procedure", "P: integer; function F: integer; begin result := 1; Halt; result := 2; end; begin P := F + 1; end",
       "2"},
      {"exit without value keeps the result", "P: integer; function F(n: integer): integer; begin result := n; if n > 0 then exit; "
       "result := -1; end; begin P := F(3) * 10 + F(0); end",
       "29"},
      {"text parameters and results", "P: string; function Greet(who: string): string; begin result := 'Hello, ' + who; end; "
       "begin P := Greet('World'); end",
       "'Hello, World'"},
      {"a procedure per iteration", "P: integer; var i: integer; function Add(a, b: integer): integer; begin exit a + b; end; "
       "begin for i := 1 to 1000 do P := Add(P, i); end",
       "500500"},
  });
}

// A use of a name takes what the name stands for at that place of the text,
// however often and in whichever case it was named before.
TEST(AblCompileRun, NamesStandForWhatIsDeclaredWhereTheyAreRead) {
  ExpectRuns(RunProgram, {
      {"a global declared after a procedure of its name was called",
       "P: integer; function h: integer; begin result := 5; end; function F: integer; begin result := h + 1; end; "
       "var h: integer; begin h := 40; P := h + F; end",
       "46"},
      {"a local hides the global of its name in its procedure only",
       "P: integer; var v: integer = 3; function F: integer; var v: integer; begin v := 10; result := v + V; end; "
       "begin P := F + v + V; end",
       "26"},
      {"outer locals and globals read again and again from a nested procedure",
       "P: integer; var v: integer = 7; function F: integer; var w: integer; "
       "function G: integer; begin result := w + v + W * V; end; begin w := 2; result := G + v + w; end; "
       "begin P := F; end",
       "32"},
      {"a float global keeps its type in every use",
       "P: integer; var f: float = 1.5; begin P := Round(f * 2 + F + f); end",
       "6"},
  });
}

// A name in a procedure is looked up as a variable (of the procedure and of
// those around it), a nested procedure and a global before the program's
// procedures, however quickly most names turn out to be none of the first
// three. A variable called with arguments is an error, where the procedure
// of its name would have compiled.
TEST(AblCompileRun, ANameCalledInAProcedureTakesTheNearestDeclaration) {
  ExpectRuns(RunProgram, {
      {"the program's procedure when nothing nearer has its name",
       "P: integer; function N(x: integer): integer; begin result := x + 1; end; "
       "function H(x: integer): integer; begin result := N(x) + n(x); end; begin P := H(2); end",
       "6"},
      {"a nested procedure hides the program's procedure of its name",
       "P: integer; function N(x: integer): integer; begin result := x + 1; end; "
       "function H(x: integer): integer; function N(y: integer): integer; begin result := y * 10; end; "
       "begin result := N(x); end; begin P := H(2); end",
       "20"},
      {"a nested procedure of an outer procedure, called from one nested deeper",
       "P: integer; function N(x: integer): integer; begin result := x + 1; end; "
       "function H(x: integer): integer; function N(y: integer): integer; begin result := y * 10; end; "
       "function G(z: integer): integer; begin result := N(z); end; begin result := G(x); end; begin P := H(3); end",
       "30"},
      {"a nested procedure hides a global of its name read without arguments",
       "P: integer; var g: integer = 5; function H(x: integer): integer; "
       "function g: integer; begin result := 7; end; begin result := g + x; end; begin P := H(1) * 10 + g; end",
       "85"},
  });
  const qrv::abl::test::TErrorCase cases[] = {
      {"P: integer; function N(x: integer): integer; begin result := x; end; "
       "function H(N: integer): integer; begin result := N(N); end; begin P := H(2); end",
       "Переменная не должна иметь параметров", 121},
      {"P: integer; function N(x: integer): integer; begin result := x; end; "
       "function H(x: integer): integer; var n: integer; begin n := x; result := N(x); end; begin P := H(2); end",
       "Переменная не должна иметь параметров", 145},
      {"P: integer; function N(x: integer): integer; begin result := x; end; "
       "function H(x: integer): integer; var N: integer; function G: integer; begin result := N(1); end; "
       "begin result := G; end; begin P := H(2); end",
       "Переменная не должна иметь параметров", 158},
      {"P: integer; var N: integer; function N(x: integer): integer; begin result := x; end; "
       "function H(x: integer): integer; begin result := N(x); end; begin P := H(2); end",
       "Переменная не должна иметь параметров", 137},
  };
  qrv::abl::test::ExpectCompileErrors(cases);
}

TEST(AblCompileRun, CaseAndProtectedBlocks) {
  ExpectRuns(RunProgram, {
      {"case lists", "P: string; var x: integer = 3; begin case x of 1, 2: P := 'low'; 3, 4: P := 'mid'; else P := 'high'; end; end",
       "'mid'"},
      {"case else", "P: string; var x: integer = 9; begin case x of 1: P := 'one'; else P := 'other'; end; end", "'other'"},
      {"case on texts", "P: integer; var s: string = 'b'; begin case s of 'a': P := 1; 'b': P := 2; end; end", "2"},
      {"while and break with case temporaries in a procedure",
       "P: integer; function F: integer; var i: integer; begin while 1 do begin i := i + 1; "
       "case i of 3: break; end; end; result := i; end; begin P := F; end",
       "3"},
      {"finally runs", "P: integer; begin try P := 1; finally P := P + 10; end; end", "11"},
      {"except takes a raised text", "P: string; begin try raise 'bad'; P := 'not here'; except P := 'caught ' + LastError; end; end",
       "'caught bad'"},
      {"except after a machine error", "P: integer; var z: integer; begin try P := 1 DIV z; except P := -1; end; end", "-1"},
      {"nested protected blocks", "P: integer; begin try try raise 'x'; finally P := 5; end; except P := P * 2; end; end", "10"},
  });
  struct Bad {
    const char* Text;
    const char* Message;
  } bad[] = {
      {"function F: integer; begin try exit 1; finally end; end; begin end",
       "Возврат из функции не возможен при обработке исключительных ситуаций"},
      {"begin try ; end; end", "Отсутствует идентификатор(ы):  \"finally\" \"except\""},
      {"begin finally end", "Отсутствует идентификатор(ы):  \"try\""},
      {"var i: integer; begin while 1 do try break; finally end; end", "Нельзя прерывать цикл в при обработке исключительных ситуаций"},
  };
  for (const auto& b : bad) {
    TCompiler c;
    try {
      c.CompileText(b.Text, 0, false);
      ADD_FAILURE() << b.Text;
    } catch (const EABLCompileError& e) {
      EXPECT_ANSI_EQ(b.Message, e.Message()) << b.Text;
    }
  }
}

TEST(AblCompileRun, MainParameterAndMessageBoxes) {
  std::vector<AnsiString> boxes;
  EXPECT_ANSI_EQ("42", RunProgramWith("P(N: integer): integer; begin MsgBox('Hi', 'Cap', 1); P := N * 2; end", &boxes, 21));
  ASSERT_EQ(1u, boxes.size());
  EXPECT_ANSI_EQ("Hi|Cap|4097", boxes[0]) << "the machine adds the system-modal flag";
}

TEST(AblCompileRun, ErrorsCarryTheirPosition) {
  const qrv::abl::test::TErrorCase cases[] = {
      {"P: integer; begin P := 1 +; end", "Значение отсутствует", 26},
      {"begin x := 1; end", "Неизвестный идентификатор \"x\"", 6},
      {"P: integer; begin P := 1 2; end", "Операция отсутствует", 25},
      {"P: bogus; begin end", "Неизвестный тип \"bogus\"", 3},
      {"var a: integer; a: integer; begin end", "Идентификатор \"a\" уже опеределен", 16},
      {"var a: integer; var a: string; begin end", "Идентификатор \"a\" уже опеределен", 20},
      {"begin break; end", "Цикл отсутствует", 6},
      {"var i: string; begin for i := 1 to 2 do ; end", "Неверный тип переменной для цикла", 25},
      {"P: integer; begin P := 1 / ; end", "Значение отсутствует", 27},
      {"P: integer; begin P := [1]; end", "Первый аргумент не может быть множеством", 23},
      {"P: integer; begin IntToStr := 1; end", "Невозможно присвоить значение левой части выражения", 18},
      {"P: integer; begin P := 'a' - 'b'; end", "Неверная двуместная операция \"-\"", 29},
  };
  qrv::abl::test::ExpectCompileErrors(cases);
}

TEST(AblCompileRun, EmptyTextChangesNothingAndWarningsNameUnusedVariables) {
  TCompiler c;
  Integer compiled = 0;
  c.OnTextCompiled = [&](TCompiler*) { ++compiled; };
  c.CompileText("var used, spare: integer; begin used := 1; end", 0, true);
  EXPECT_EQ(1, compiled);
  ASSERT_EQ(1, c.Messages()->Count());
  EXPECT_ANSI_EQ("Переменная \"spare\" не используется", c.Messages()->Strings(0));
  const auto size = c.Code()->Size();
  c.CompileText("", 0, true);
  EXPECT_EQ(1, compiled);
  EXPECT_EQ(size, c.Code()->Size());
}

// Room for the code map and for the constant texts is set aside by a
// text's length; a text of few rows and constants (here mostly a comment)
// must not leave its compiler holding room by that length, whether it
// compiled or stopped on an error, and the next text through the same
// compiler, with more rows than the room left, compiles as through a
// fresh one.
TEST(AblCompileRun, CodeMapRoomFollowsRowsNotTextLength) {
  const AnsiString small = "var a, b: integer; begin a := 1; b := a + 2; a := b * a; end";
  const AnsiString comment = "/*" + AnsiString(size_t{4} << 20, 'x') + "*/";
  for (const bool raises : {false, true}) {
    const char* body = raises ? "a := 1 / ;" : "a := 1;";
    TCompiler c;
    const AnsiString commented = AnsiString("var a: integer; begin ") + body + " end " + comment;
    bool raised = false;
    try {
      c.CompileText(commented, 0, false);
    } catch (const EABLCompileError&) {
      raised = true;
    }
    ASSERT_EQ(raises, raised) << body;
    EXPECT_LT(c.CodeMap().capacity(), commented.size() / 64) << body;
    EXPECT_LT(static_cast<size_t>(c.InfoList()->Capacity()), commented.size() / 64) << body;
    c.CompileText(small, 0, false);
    TCompiler fresh;
    fresh.CompileText(small, 0, false);
    ASSERT_EQ(fresh.Code()->Size(), c.Code()->Size()) << body;
    EXPECT_EQ(0, std::memcmp(fresh.Code()->Memory(), c.Code()->Memory(), static_cast<size_t>(c.Code()->Size())))
        << body;
  }
}

// A compile starts with the code map room the last compiler to end left
// behind. What that compile wrote there (a whole program, or as far as it
// got before an error) must not reach the next image: whatever the room
// held, the same text gives the same image.
TEST(AblCompileRun, RoomLeftByTheCompileBeforeChangesNoImage) {
  const auto program = [](int lines, const char* op, const char* last) {
    AnsiString text = "P: integer; var a, b: integer; begin\r\n";
    for (int i = 0; i < lines; ++i) text += "  a := (a " + AnsiString(op) + " " + std::to_string(i) + ") MOD 1000 + b;\r\n";
    return text + last + "\r\nend";
  };
  const auto image = [](const AnsiString& text) {
    TCompiler c;
    c.CompileText(text, 0, false);
    return std::string(static_cast<const char*>(c.Code()->Memory()), static_cast<size_t>(c.Code()->Size()));
  };
  const AnsiString next = program(1500, "-", "  P := a;");
  std::string alone;
  std::thread([&] { alone = image(next); }).join();
  ASSERT_FALSE(alone.empty());
  struct Case {
    const char* Name;
    AnsiString Before;
  } cases[] = {
      {"a longer program", program(2000, "+", "  P := a + b;")},
      {"one that stopped on an error", program(2000, "*", "  P := 1 / ;")},
      {"the same program", next},
  };
  for (const Case& c : cases) {
    {
      TCompiler before;
      try {
        before.CompileText(c.Before, 0, false);
      } catch (const EABLCompileError&) {
      }
    }
    EXPECT_EQ(alone, image(next)) << c.Name;
  }
}

// The image is written into a block the last compiler to end in the
// process left. A compiler that starts and ends while another one links
// (here from the host's hook on every linked instruction) trades that
// block in the middle of the other's link: each image must still come out
// as its text compiled alone gives it.
TEST(AblCompileRun, CompileInsideAnotherLinkKeepsBothImages) {
  const auto program = [](int lines, const char* op) {
    AnsiString text = "P: integer; var a, s: integer; t: string; begin\r\n  t := 'start';\r\n";
    for (int i = 0; i < lines; ++i)
      text += "  if a > " + std::to_string(i) + " then a := (a " + op + " " + std::to_string(i) +
              ") MOD 977 else s := s + 1; t := t + 'x';\r\n";
    return text + "  P := a + s + StrLen(t);\r\nend";
  };
  const auto bytes = [](TCompiler& c) {
    return std::string(static_cast<const char*>(c.Code()->Memory()), static_cast<size_t>(c.Code()->Size()));
  };
  const auto alone = [&](const AnsiString& text) {
    TCompiler c;
    c.CompileText(text, 0, false);
    return bytes(c);
  };
  const AnsiString outerText = program(400, "+"), innerText = program(1200, "*");
  const std::string outerAlone = alone(outerText), innerAlone = alone(innerText);
  for (const bool innerFirst : {false, true}) {
    TCompiler outer;
    std::string inner;
    outer.OnLinkInstruction = [&](TCompiler*, const TInstruction&, Integer) {
      if (!inner.empty()) return;
      TCompiler c;
      c.CompileText(innerText, 0, false);
      inner = bytes(c);
    };
    if (innerFirst) {
      // The longer image's block left behind for the outer compile to take.
      (void)alone(innerText);
    }
    outer.CompileText(outerText, 0, false);
    EXPECT_EQ(innerAlone, inner) << innerFirst;
    EXPECT_EQ(outerAlone, bytes(outer)) << innerFirst;
  }
}

// The host hears of each run of instructions linked on one line once, with
// the whole line and the place of the run's first instruction: exactly the
// runs the hook on every instruction shows. A line the code comes back to
// (the test of a loop placed after its body) starts a run of its own each
// time, and a compiler used again starts its first run afresh even where
// the text before ended on the same line.
TEST(AblCompileRun, TheHostHearsEachRunOfALinesInstructionsOnce) {
  struct TRun {
    Integer Line = 0;
    Integer Pos = 0;
    bool operator==(const TRun&) const = default;
  };
  AnsiString far = "P: integer; var a: integer; begin\r\n  a := 1;";
  for (int line = 1; line < 70000; ++line) far += "\r\n";
  far += "  a := a * 3 + 1; P := a;\r\nend";
  const struct {
    const char* Name;
    AnsiString Text;
  } cases[] = {
      {"one line", "P: integer; var a: integer; begin a := (a + 2) * 3 - a MOD 5; P := a; end"},
      {"a loop",
       "P: integer; var i, s: integer; begin\r\n  while i < 10 do\r\n  begin\r\n    i := i + 1;\r\n"
       "    if i MOD 2 = 0 then s := s + i;\r\n  end;\r\n  for i := 1 to 3 do s := s * 2;\r\n  P := s;\r\nend"},
      {"a line past 65,535", far},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.Name);
    TCompiler c;
    std::vector<TRun> perInstruction, perLine;
    size_t instructions = 0;
    c.OnLinkInstruction = [&](TCompiler*, const TInstruction& instruction, Integer pos) {
      ++instructions;
      if (perInstruction.empty() || perInstruction.back().Line != instruction.LineNum)
        perInstruction.push_back({instruction.LineNum, pos});
    };
    c.OnLinkLine = [&](TCompiler*, Integer line, Integer pos) { perLine.push_back({line, pos}); };
    for (int pass = 0; pass < 2; ++pass) {
      perInstruction.clear();
      perLine.clear();
      instructions = 0;
      c.CompileText(k.Text, 0, false);
      ASSERT_FALSE(perLine.empty()) << pass;
      EXPECT_EQ(perInstruction, perLine) << pass;
      EXPECT_LT(perLine.size(), instructions) << pass;
    }
  }
}

// A compile takes the rows of its own tables from shared blocks, and only
// those: a row a callback writes into another table in the middle of it
// (here when the text is done, whether it compiled or stopped on an error)
// is the heap's at once, as a row of a list marked like the compiler's is
// carved. Nothing is carved once the compile is over, and the compiler's
// carved rows are counted and freed as heap ones when it ends on another
// thread.
TEST(AblCompileRun, ACompileCarvesTheRowsOfItsOwnTablesOnly) {
  const auto program = [](const char* last) {
    AnsiString text = "P: integer; var a, b: integer; begin\r\n";
    for (int i = 0; i < 400; ++i) text += "  a := (a + " + std::to_string(i) + ") MOD 1000 + b;\r\n";
    return text + last + "\r\nend";
  };
  const auto relation = [](bool marked) {
    auto* rel = plat::Construct<TRelation>(marked ? "Own" : "Other");
    rel->SetCarvedRecords(marked);
    rel->AddSectors({NewSector("Code", sdtInt)});
    rel->Open();
    return rel;
  };
  // Whether a new record of rel came from the heap: a heap one is counted
  // at once, a carved one when its carver ends.
  const auto fromHeap = [](TRelation* rel) {
    const Int64 before = StaticMemoryUsage.load();
    void* rec = rel->InitRecord(true);
    const bool heap = StaticMemoryUsage.load() != before;
    rel->DoneRecord(rec);
    return heap;
  };
  TRelation* own = relation(true);
  TRelation* other = relation(false);
  {
    TCompiler warm;  // the process's lasting lists made before the count is read
    warm.CompileText(program("  P := a;"), 0, false);
  }
  for (const bool raises : {false, true}) {
    const Int64 base = StaticMemoryUsage.load();
    auto c = std::make_unique<TCompiler>();
    Integer done = 0;
    bool ownFromHeap = true, otherFromHeap = false;
    c->OnTextCompiled = [&](TCompiler*) {
      ++done;
      ownFromHeap = fromHeap(own);
      otherFromHeap = fromHeap(other);
    };
    bool raised = false;
    try {
      c->CompileText(program(raises ? "  P := 1 / ;" : "  P := a;"), 0, false);
    } catch (const EABLCompileError&) {
      raised = true;
    }
    ASSERT_EQ(raises, raised);
    EXPECT_EQ(1, done) << raises;
    EXPECT_FALSE(ownFromHeap) << raises;
    EXPECT_TRUE(otherFromHeap) << raises;
    EXPECT_TRUE(fromHeap(own)) << raises;
    EXPECT_LT(base, StaticMemoryUsage.load()) << raises;
    std::thread([&] { c.reset(); }).join();
    EXPECT_EQ(base, StaticMemoryUsage.load()) << raises;
  }
  plat::Free(own);
  plat::Free(other);
}

// A compiler held by a thread's lasting object ends after the thread's
// other objects are gone, and one held by a static object after the
// library's statics: its room must still be kept or freed once, never
// handed to a room that no longer is.
TEST(AblCompileRunDeathTest, CompilerEndingWithItsThread) {
  EXPECT_EXIT(
      {
        std::thread([] {
          const auto program = [](int lines) {
            AnsiString text = "P: integer; var a: integer; begin\r\n";
            for (int i = 0; i < lines; ++i) text += "  a := a + " + std::to_string(i) + ";\r\n";
            return text + "  P := a;\r\nend";
          };
          // Made before the thread's other compilers, so destroyed after them.
          thread_local std::unique_ptr<TCompiler> lasting;
          lasting = std::make_unique<TCompiler>();
          lasting->CompileText(program(3000), 0, false);
          TCompiler brief;
          brief.CompileText(program(10), 0, false);
        }).join();
        std::_Exit(0);
      },
      testing::ExitedWithCode(0), "");
}

// One compiler, one text after another: what the first text declared and
// looked up (globals, procedures and their locals; also when it stopped on
// an error half-way) is gone for the second, which declares the same names
// again or names them undeclared.
TEST(AblCompileRun, AReusedCompilerForgetsTheDeclarationsOfTheTextBefore) {
  const AnsiString total = "P: integer; var Total: integer; begin Total := 4; P := Total * 10; end";
  struct Case {
    const char* First;
    const char* Second;
    const char* Expected;  // the second's main result, "!" for a compile error
  } cases[] = {
      {"P: integer; var Total, Rate: integer; begin Total := 1; Rate := Total; P := Rate; end", total.c_str(), "40"},
      {"P: integer; var Total: integer; begin Total := 1; P := ; end", total.c_str(), "40"},
      {"P: integer; var Rate: integer; begin Rate := 2; P := Rate; end", "P: integer; begin P := Rate; end", "!"},
      {"P: integer; var Rate: integer; begin Rate := 2; P := Rate +; end", "P: integer; begin P := Rate; end", "!"},
      {"P: integer; function F: integer; begin result := 1; end; begin P := F; end",
       "P: integer; function f: integer; begin result := 7; end; begin P := F * 10 + 2; end", "72"},
      {"P: integer; function F: integer; begin result := 1; end; begin P := F; end", "P: integer; begin P := F; end",
       "!"},
      {"P: integer; function F: integer; begin result := 1; end; begin P := F +; end", "P: integer; begin P := F; end",
       "!"},
      {"P: integer; function F: integer; var k: integer; begin k := 5; result := k; end; begin P := F; end",
       "P: integer; function F: integer; begin result := K; end; begin P := F; end", "!"},
      {"P: integer; function F: integer; var k: integer; begin k := 5; result := k; end; begin P := F; end",
       "P: integer; function F: integer; var K: integer; begin K := 3; result := k * 2; end; begin P := F; end",
       "6"},
      // A call binds the parameters the second text gave the procedure,
      // also where the first stopped inside the same procedure's header.
      {"P: integer; function F(a, b: string): integer; begin result := 1; end; begin P := F('x', 'y'); end",
       "P: integer; function F(a: float): integer; begin result := Round(a * 4); end; begin P := F(2.25) + 2; end",
       "11"},
      {"P: integer; function F(a: integer; b: ): integer; begin result := 1; end; begin P := F(1, 2); end",
       "P: integer; function F(a: float): integer; begin result := Round(a * 4); end; begin P := F(2.25) + 2; end",
       "11"},
  };
  for (const Case& k : cases) {
    TCompiler c;
    try {
      c.CompileText(k.First, 0, false);
    } catch (const EABLCompileError&) {
    }
    if (AnsiString(k.Expected) == "!") {
      EXPECT_THROW(c.CompileText(k.Second, 0, false), EABLCompileError) << k.First;
      continue;
    }
    c.CompileText(k.Second, 0, false);
    TProcessor p;
    p.SetCode(c.Code());
    ASSERT_TRUE(p.InitProcess()) << k.First;
    p.ExecCode();
    EXPECT_ANSI_EQ(k.Expected, plat::IntToStr(p.MainIntResult())) << k.First;
    p.DoneProcess();
  }
}

// The marks a name bound to a variable leaves for the editor: what it was
// bound to, no member index and no object type.
void ExpectBoundToVariable(const TCompiler& c, TIdentDefine bound, const std::string& trace) {
  EXPECT_EQ(bound, c.PropIdent()) << trace;
  EXPECT_EQ(0, c.PropIndex()) << trace;
  EXPECT_EQ(0, c.PropType()) << trace;
}

// "v := <value longer than one lexeme>" stores into v without the chain of
// a name: the marks the editor reads after the compile are those a bound
// name leaves (the value's type, the kind of variable, no member index and
// no object type), for a local of the procedure (found by the short form),
// one of the enclosing procedure and a global, of each type. The values
// hold constants only, so that the target is the last name compiled.
TEST(AblCompileRun, AVariableAssignedALongValueLeavesTheMarksOfItsBinding) {
  const struct {
    const char* Text;
    Integer Type;
  } values[] = {{"1 + 2", tcInteger}, {"1.5 * 2", tcFloat}, {"'a' + 'b'", tcString}, {"(3)", tcInteger}};
  const struct {
    const char* Name;
    const char* Before;  // up to the target's name
    const char* After;   // from the statement's end on
    TIdentDefine Bound;
  } targets[] = {
      {"own local", "begin\r\n  v", "\r\nend;", idLocalVar},
      {"the enclosing procedure's local", "  function Inner: integer;\r\n  begin\r\n    v",
       "\r\n  end;\r\nbegin\r\nend;", idLocalVar},
      {"global", "begin\r\n  g", "\r\nend;", idGlobalVar},
  };
  for (const char* type : {"integer", "float", "string"})
    for (const auto& t : targets)
      for (const auto& v : values) {
        const AnsiString text = AnsiString("P: integer;\r\nvar g: ") + type + ";\r\nfunction F: integer;\r\nvar v: " +
                                type + ";\r\n" + t.Before + " := " + v.Text + ";" + t.After;
        TCompiler c;
        c.CompileText(text, 0, false);
        const std::string trace = std::string(t.Name) + ", " + type + " := " + v.Text;
        EXPECT_EQ(v.Type, c.AssignResType()) << trace;
        ExpectBoundToVariable(c, t.Bound, trace);
      }
}

// A name read for its value that is a plain variable leaves the marks the
// editor reads after the compile as any bound name does: what it was bound
// to, no member index and no object type. The read is the last name the
// compile meets (a value returned, no main block).
TEST(AblCompileRun, AVariableReadLeavesTheMarksOfItsBinding) {
  const AnsiString head = "P: integer;\r\nvar g: integer;\r\nfunction F: integer;\r\nvar v: integer;\r\n";
  const struct {
    const char* Name;
    AnsiString Text;
    TIdentDefine Bound;
  } cases[] = {
      {"own local", head + "begin\r\n  exit v + 1;\r\nend;", idLocalVar},
      {"global", head + "begin\r\n  exit g + 1;\r\nend;", idGlobalVar},
      {"the enclosing procedure's local",
       head + "  function Inner: integer;\r\n  begin\r\n    exit v + 1;\r\n  end;\r\nbegin\r\nend;", idLocalVar},
  };
  for (const auto& k : cases) {
    TCompiler c;
    c.CompileText(k.Text, 0, false);
    ExpectBoundToVariable(c, k.Bound, k.Name);
  }
}

TEST(AblCompileRun, WarningsNameUnusedLocalsWithTheirProcedureAndLine) {
  struct Case {
    const char* Name;
    const char* Text;
    std::vector<std::pair<const char*, Integer>> Messages;  // text and declaration line (from 0)
  } cases[] = {
      {"parameter, local and result of a procedure after the globals",
       "P: integer;\r\nvar g: integer;\r\nfunction F(a: integer): integer;\r\nvar k: integer;\r\nbegin\r\n  exit 1;\r\n"
       "end;\r\nbegin\r\n  P := F(1);\r\nend",
       {{"Переменная \"g\" не используется", 1},
        {"Переменная \"a\" в функции \"F\" не используется", 2},
        {"Переменная \"k\" в функции \"F\" не используется", 3},
        {"Переменная \"result\" в функции \"F\" не используется", 2}}},
      {"locals read, written or assigned in short are used",
       "P: integer;\r\nfunction F(a: integer): integer;\r\nvar k, m: integer;\r\nbegin\r\n  k := a;\r\n  m := k + 1;\r\n"
       "  result := m;\r\nend;\r\nbegin\r\n  P := F(1);\r\nend",
       {}},
      {"a local only assigned a longer value is used",
       "P: integer;\r\nfunction F: integer;\r\nvar k: integer;\r\nbegin\r\n  k := 1 + 2;\r\n  result := 1;\r\nend;\r\n"
       "begin\r\n  P := F;\r\nend",
       {}},
      {"a nested procedure is named as well",
       "P: integer;\r\nfunction F: integer;\r\n  function Inner: integer;\r\n  var spare: integer;\r\n  begin\r\n"
       "    result := 2;\r\n  end;\r\nbegin\r\n  result := Inner;\r\nend;\r\nbegin\r\n  P := F;\r\nend",
       {{"Переменная \"spare\" в функции \"Inner\" не используется", 3}}},
  };
  for (const auto& k : cases) {
    TCompiler c;
    c.CompileText(k.Text, 0, true);
    ASSERT_EQ(k.Messages.size(), static_cast<size_t>(c.Messages()->Count())) << k.Name;
    for (size_t i = 0; i < k.Messages.size(); ++i) {
      EXPECT_ANSI_EQ(k.Messages[i].first, c.Messages()->Strings(static_cast<Integer>(i))) << k.Name;
      EXPECT_EQ(k.Messages[i].second, c.Messages()->GetObjectValue(static_cast<Integer>(i))) << k.Name;
    }
  }
}

TEST(AblCompileRun, StatementsSpanningLinesReportTheLineTheyStartOn) {
  // Lines count from 0. The multi-line assignments report only their first
  // line; a loop's head (and its jump back) reports the loop's line.
  const char* text =
      "P: integer;\r\nvar k: integer;\r\nbegin\r\n  P := 1;\r\n  if P > 0 then\r\n    P := 2;\r\n"
      "  while P < 5 do\r\n  begin\r\n    P := P +\r\n      1;\r\n  end;\r\n  for k := 1 to 2 do\r\n"
      "    P := P + k;\r\n  P :=\r\n    P * 2;\r\nend";
  for (Integer options : {0, CompileOptimization}) {
    TCompiler c;
    c.SetOptions(options);
    c.CompileText(text, 0, false);
    TProcessor p;
    std::vector<Integer> lines;
    p.OnCodeLineTrace = [&lines](TProcessor*, Integer line) { lines.push_back(line); };
    p.SetCode(c.Code());
    ASSERT_TRUE(p.InitProcess());
    p.DebugCode();
    EXPECT_EQ(16, p.MainIntResult());
    p.DoneProcess();
    EXPECT_EQ((std::vector<Integer>{3, 4, 5, 6, 8, 6, 8, 6, 8, 6, 11, 12, 11, 12, 11, 13}), lines) << options;
  }
}

TEST(AblCompileRun, ShortAssignmentToALocalConvertsToItsType) {
  struct Case {
    const char* Name;
    const char* Body;  // statements of F, which has parameter n = 7 and locals k (integer), f (float), s (string)
    const char* Result;
  } cases[] = {
      {"text into an integer", "k := '12'; exit k + 1;", "13"},
      {"integer into a float", "f := 3; exit f / 2;", "1,5"},
      {"integer into a text", "s := 42; exit s + 'x';", "42x"},
      {"float into an integer as the long form would", "k := 2.7; f := k; exit f;", "3"},
      {"parameter into a local", "k := n; exit k * 2;", "14"},
      {"call without parameters", "k := G; exit k;", "5"},
      {"before end without a semicolon", "begin k := n end; exit k;", "7"},
  };
  for (const auto& k : cases) {
    const AnsiString text = AnsiString("P: string;\r\nfunction G: integer;\r\nbegin\r\n  exit 5;\r\nend;\r\n") +
                            "function F(n: integer): string;\r\nvar k: integer; f: float; s: string;\r\nbegin\r\n  " +
                            k.Body + "\r\nend;\r\nbegin\r\n  P := F(7);\r\nend";
    EXPECT_ANSI_EQ(AnsiString("'") + k.Result + "'", RunProgram(text)) << k.Name;
  }
}

// A plain variable the short form leaves (a global, a local of the
// enclosing procedure) is bound before its value is compiled: the value may
// read the variable itself, the store converts to the variable's type, and
// a nested procedure that hides a global of its name is no target.
TEST(AblCompileRun, AssignmentToAGlobalOrAnOuterLocalConvertsToItsType) {
  struct Case {
    const char* Name;
    const char* Body;  // after the globals g (integer), f (float) and s (string) of a program with a text result
    const char* Result;
  } cases[] = {
      {"a global reads its old value", "begin\r\n  g := 4;\r\n  g := g * 3 + g;\r\n  P := g;\r\nend", "16"},
      {"integer into a global float", "begin\r\n  f := 7 DIV 2;\r\n  P := f / 2;\r\nend", "1,5"},
      {"integer into a global text", "begin\r\n  s := 40 + 2;\r\n  P := s + 'x';\r\nend", "42x"},
      {"text into a global integer", "begin\r\n  g := '1' + '2';\r\n  P := g + 1;\r\nend", "13"},
      {"a global from a procedure",
       "function Add(n: integer): integer;\r\nbegin\r\n  g := n + g;\r\n  exit g;\r\nend;\r\n"
       "begin\r\n  g := 1;\r\n  Add(5);\r\n  P := Add(10) + g;\r\nend",
       "32"},
      {"the enclosing procedure's local from a nested one",
       "function Add(n: integer): integer;\r\nvar v: float;\r\n  function Inner: integer;\r\n  begin\r\n"
       "    v := v * 2 + n;\r\n  end;\r\nbegin\r\n  v := 1;\r\n  Inner;\r\n  Inner;\r\n  exit v;\r\nend;\r\n"
       "begin\r\n  P := Add(3);\r\nend",
       "13"},
  };
  for (const auto& k : cases) {
    const AnsiString text = AnsiString("P: string;\r\nvar g: integer; f: float; s: string;\r\n") + k.Body;
    EXPECT_ANSI_EQ(AnsiString("'") + k.Result + "'", RunProgram(text)) << k.Name;
  }
  const qrv::abl::test::TErrorCase hidden[] = {
      {"P: integer;\r\nvar g: integer;\r\nfunction F: integer;\r\n  function g: integer;\r\n  begin\r\n  end;\r\n"
       "begin\r\n  g := 1 + 2;\r\nend;\r\nbegin\r\nend",
       "Невозможно присвоить значение левой части выражения", 102},
  };
  qrv::abl::test::ExpectCompileErrors(hidden);
}

}  // namespace
}  // namespace qrv::abl
