// The leaner instruction sequences: every program compiled with and without
// the optimisation option must compute the same result (or fail with the
// same error), report the same source lines under the debug loop, and the
// optimised image must not be longer.
#include "ABLCompiler.h"

#include "ABLErrors.h"
#include "ABLFlow.h"
#include "AblAssembler.h"
#include "MainResultText.h"
#include "PrintAnsi.h"
#include "Processor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <iterator>
#include <span>
#include <string>
#include <thread>
#include <tuple>
#include <utility>

namespace qrv::abl {
namespace {

struct TOptOutcome {
  AnsiString Result;
  AnsiString Error;
  std::vector<Integer> Lines;
  Integer Instructions = 0;
};

// One run on the plain loop (result or error) and one under the debug loop
// (the lines it reports).
TOptOutcome OptCompileAndRun(const AnsiString& text, Integer options) {
  TCompiler c;
  c.SetOptions(options);
  c.SetClearProcVars(1);
  c.CompileText(text, 0, false);
  TOptOutcome out;
  for (const TCodeRow& row : c.CodeMap()) out.Instructions += row.Code == crInstruction ? 1 : 0;
  for (bool debug : {false, true}) {
    TProcessor p;
    p.SetCode(c.Code());
    if (!p.InitProcess()) return out;
    p.OnCodeLineTrace = [&out](TProcessor*, Integer line) { out.Lines.push_back(line); };
    try {
      debug ? p.DebugCode() : p.ExecCode();
      if (!debug) out.Result = test::MainResultText(p);
    } catch (const plat::Exception& e) {
      if (!debug) out.Error = e.Message();
    }
    p.DoneProcess();
  }
  return out;
}

// One program of a table of them, with what its runs answer as
// ExpectOptimisedAsPlain takes it.
struct TPlainCase {
  const char* Name;
  const char* Text;
  const char* Result;
};

// Plain and optimised runs of text agree on result, error and lines, and
// the optimised one runs no more instructions when asked; an expected "!"
// wants an error, any other non-empty text that result (an empty one:
// only the agreement counts).
void ExpectOptimisedAsPlain(const AnsiString& text, const char* expected, const char* name, bool fewerOrEqual) {
  const TOptOutcome plain = OptCompileAndRun(text, 0);
  const TOptOutcome lean = OptCompileAndRun(text, CompileOptimization);
  EXPECT_ANSI_EQ(plain.Result, lean.Result) << name;
  EXPECT_ANSI_EQ(plain.Error, lean.Error) << name;
  EXPECT_EQ(plain.Lines, lean.Lines) << name;
  if (fewerOrEqual) EXPECT_LE(lean.Instructions, plain.Instructions) << name;
  if (AnsiString(expected) == "!")
    EXPECT_FALSE(lean.Error.empty()) << name;
  else if (*expected)
    EXPECT_ANSI_EQ(expected, lean.Result) << name;
}

TEST(AblOptimize, OptimisedProgramsComputeTheSameAsPlainOnes) {
  const TPlainCase cases[] = {
      {"counting loop", "P: integer;\r\nvar i, s: integer;\r\nbegin\r\n  for i := 1 to 100 do\r\n    s := s + i;\r\n  P := s * 1000 + i;\r\nend",
       "5050101"},
      {"loop that never runs", "P: integer; var i: integer; begin for i := 5 to 1 do P := P + 1; P := P * 10 + i; end", "5"},
      {"counting down", "P: integer; var i: integer; begin for i := 4 downto 2 do P := P * 10 + i; P := P * 10 + i; end",
       "4321"},
      {"body changes the loop variable",
       "P: integer; var i: integer; begin for i := 1 to 10 do begin i := i + 2; P := P + i; end; P := P * 100 + i; end",
       "3013"},
      {"break out of a counting loop",
       "P: integer; var i: integer; begin for i := 1 to 10 do begin if i = 4 then break; P := P + i; end; P := P * 10 + i; end",
       "64"},
      {"loop in a procedure over locals",
       "P: integer;\r\nfunction Sum(n: integer): integer;\r\nvar i, s: integer;\r\nbegin\r\n  for i := n downto 1 do\r\n    s := s + i * i;\r\n  exit s;\r\nend;\r\nbegin\r\n  P := Sum(4);\r\nend",
       "30"},
      {"variable added to itself", "P: integer; var s: integer = 3; begin s := s + s; P := s; end", "6"},
      {"variable on both sides twice", "P: integer; var s: integer = 3; begin s := s * s - s; P := s; end", "6"},
      {"failed operation leaves the variable",
       "P: integer; var s: integer = 7; z: integer; begin try s := s DIV z; except end; P := s; end", "7"},
      {"whole division by a zero constant", "P: integer; var s: integer = 7; begin s := s DIV 0; P := s; end", "!"},
      {"float arithmetic with constants",
       "P: float; var i: integer; x: float; begin for i := 1 to 10 do x := x * 0.5 + i / 3; P := x; end", ""},
      {"integer into float", "P: float; var i: integer = 3; x: float = 1.5; begin P := x + 2 - 1; P := P * i / 4; end",
       ""},
      {"float variable on the right", "P: float; var i: integer = 3; x: float = 1.5; begin P := i / x + i * x; end", ""},
      {"float division of two integer globals",
       "P: float; var i: integer = 9007199254740993; n: integer = 3; x: float; begin x := i / n; P := x + n / i; end", ""},
      {"integer globals compared with float globals, either side",
       "P: integer; var i, k: integer; x: float = 2.5; begin for i := 1 to 5 do begin if i > x then P := P + 1; "
       "if x <> i then P := P + 10; end; k := 0; while k <= x do k := k + 1; P := P * 10 + k; end",
       "533"},
      {"integer global divided by a zero global", "P: float; var i: integer = 4; n: integer; begin P := i / n; end", "!"},
      {"integer globals compared with a NaN, infinities and floats near them, either side, in a loop",
       "P: string; var big, x: float; i, j, k: integer; s: string; begin big := 10000000000.0; "
       "for i := 1 to 40 do big := big * big; for i := 1 to 5 do begin case i of "
       "1: begin j := 3; x := big - big; end; 2: begin j := 3; x := -big; end; "
       "3: begin j := -9223372036854775807 - 1; x := -big; end; 4: begin j := 9007199254740993; x := 9007199254740992.0; end; "
       "5: begin j := 2; x := 2.000000001; end; end; "
       "if j < x then s := s + 'a'; if x < j then s := s + 'b'; if j >= x then s := s + 'c'; "
       "if x >= j then s := s + 'd'; if j = x then s := s + 'e'; if x <> j then s := s + 'f'; "
       "k := j - 2; while k < x do begin k := k + 1; if k > j + 1 then break; end; s := s + IntToStr(k - j) + ' '; end; "
       "P := s; end",
       "'cdf-2 bcf-2 bcf-2 cde-1 cde0 '"},
      {"constant beyond 32 bits", "P: integer; var s: integer = 1; begin s := s + 3000000000; P := s * 2; end",
       "6000000002"},
      {"rounding of variables, parameters and expressions: ties to even, an integer through a float, the "
       "variable rounded stays",
       "P: string; var i, k: integer; f, g: float;\r\nfunction R(x: float): integer;\r\nbegin\r\n"
       "  result := Round(x) + Round(x * 2);\r\nend;\r\nbegin\r\n  f := 2.5; g := -3.5; i := 7; k := 9007199254740993;\r\n"
       "  P := IntToStr(Round(f)) + ' ' + IntToStr(Round(g)) + ' ' + IntToStr(Round(i)) + ' ' + IntToStr(Round(i / 2)) + ' ' "
       "+ IntToStr(Round(k)) + ' ' + IntToStr(R(0.5)) + ' ' + IntToStr(Round(-0.5)) + ' ' + IntToStr(Round(f) * 3 + Round(1.5));\r\n"
       "  Round(f);\r\n  P := P + ' ' + FloatToStr(f);\r\nend",
       "'2 -4 7 4 9007199254740992 1 0 8 2,5'"},
      // The expected text is what the external call computed for the same
      // program: constants, globals, locals, parameters rounded and then
      // changed (and taken back by the caller), integer and text arguments,
      // nested rounding, rounding as arguments, bounds and in a condition.
      {"rounding of every kind of operand and in every place a value is read",
       "P: string;\r\nvar i: integer; f, g: float; s: string;\r\nfunction Ref(x: float; y: integer);\r\n"
       "begin\r\n  P := P + IntToStr(Round(x)) + IntToStr(Round(y)) + IntToStr(Round(x + y)) + '|';\r\n"
       "  x := x + 1;\r\n  P := P + IntToStr(Round(x)) + '|';\r\nend;\r\n"
       "function Loc(d: float): integer;\r\nvar l: float; m: integer;\r\nbegin\r\n  l := d; m := 3;\r\n"
       "  result := Round(l) * 100 + Round(m) * 10 + Round(d);\r\n  d := Round(d) + 0.5;\r\n"
       "  result := result + Round(d);\r\nend;\r\nbegin\r\n  f := 2.5; g := -0.5; i := 5;\r\n"
       "  P := IntToStr(Round(2.5)) + IntToStr(Round(3.5)) + IntToStr(Round(-2.5)) + IntToStr(Round(7)) + '|';\r\n"
       "  P := P + IntToStr(Round(f)) + IntToStr(Round(g)) + IntToStr(Round(i)) + IntToStr(Round(i / 2)) + '|';\r\n"
       "  Ref(f, i); Ref(f + 1, i * 3);\r\n  P := P + IntToStr(Loc(4.5)) + '|';\r\n"
       "  P := P + StrCopy('abcdef', Round(1.5), Round(2.5)) + IntToStr(Round(Round(f) + 0.5)) + '|';\r\n"
       "  if Round(f) = 2 then P := P + 'y' else P := P + 'n';\r\n"
       "  for i := Round(0.5) to Round(2.5) do P := P + IntToStr(i);\r\n  s := '6,5';\r\n"
       "  P := P + '|' + IntToStr(Round(s)) + FloatToStr(f) + s + FloatToStr(Round(f)) + IntToStr(Round(1.5) + Round(f) * Round(g + 10));\r\n"
       "  f := Round(f); P := P + FloatToStr(f);\r\nend",
       "'24-27|2052|258|4|41520|6|438|bc4|n012|63,56,54424'"},
      {"rounding beyond the integer range fails",
       "P: integer; var f: float = 1.5; i: integer; begin for i := 1 to 700 do f := f * 10; P := Round(f); end", "!"},
      {"rounding failure caught, its text read",
       "P: string; var f: float = 1.5; i: integer; begin f := -f; for i := 1 to 30 do f := f * 10; "
       "try P := IntToStr(Round(f)); except P := LastError; end; P := P + IntToStr(Round(f / 1000000000000 / 1000000000000)); end",
       "'Переполнение целого числа-1500000'"},
      {"rounding whose result is overwritten still fails beyond the integer range",
       "P: integer; var f: float = 1.5; i, k: integer; begin for i := 1 to 30 do f := f * 10; k := Round(f); k := 5; P := k; end",
       "!"},
      {"rounding in a procedure whose result is never read still fails beyond the integer range",
       "P: integer; var f: float = 1.5; i: integer;\r\nfunction G(x: float): integer;\r\nvar t: integer;\r\nbegin\r\n"
       "  t := Round(x);\r\n  result := 1;\r\nend;\r\nbegin\r\n  for i := 1 to 30 do f := f * 10;\r\n  P := G(f);\r\nend",
       "!"},
      {"overflow wraps the same way",
       "P: integer; var s: integer = 9223372036854775807; begin s := s + 1; P := s; end", ""},
      {"priority keeps its temporary", "P: integer; var i: integer = 3; begin P := 10 - i * 2 + i; end", "7"},
      {"negative constants",
       "P: integer;\r\nfunction S(x: integer): integer;\r\nbegin\r\n  if x < 0 then exit -1;\r\n  exit -9223372036854775807 - 2;\r\nend;\r\n"
       "begin\r\n  P := S(-5) * 10 + S(2);\r\nend",
       "9223372036854775797"},
      {"constant products and sums that wrap",
       "P: integer; begin P := 4611686018427387904 * 4 + 3037000500 * 3037000500 - -9223372036854775807; end",
       "145474191"},
      {"negative float constant", "P: float; var x: float; begin x := -2.5; P := x * 2 - -0.0; end", "-5"},
      // A constant written out to seventeen digits keeps them all, loaded
      // and as an operand alike.
      {"float constant of seventeen digits",
       "P: float; var x: float = 2; y: float; begin y := 3.141592653589793; P := x * 3.141592653589793 - "
       "6.283185307179586 + (y * 2 - 6.283185307179586); end",
       "0"},
      {"comparison as a value", "P: integer; var i: integer = 2; begin P := (i < 3) * 10 + (i > 3); end", "10"},
      {"text operands are left alone",
       "P: string; var s: string; t: string = 'ab'; i: integer; begin for i := 1 to 3 do s := s + 'x'; if s = 'xxx' then P := s + t; end",
       "'xxxab'"},
      {"text compared with a number", "P: integer; var s: string = '5'; begin if s > 3 then P := 1 else P := 2; end", "1"},
      {"calls with variable parameters",
       "P: integer;\r\nvar i: integer;\r\nfunction Add(a, b: integer): integer;\r\nbegin\r\n  exit a + b;\r\nend;\r\nbegin\r\n  for i := 1 to 10 do\r\n    P := Add(P, i);\r\nend",
       "55"},
      {"recursion",
       "P: integer;\r\nfunction Fib(n: integer): integer;\r\nbegin\r\n  if n < 2 then exit n;\r\n  exit Fib(n - 1) + Fib(n - 2);\r\nend;\r\nbegin\r\n  P := Fib(12);\r\nend",
       "144"},
      {"outer local in a nested condition",
       "P: integer;\r\nfunction F(n: integer): integer;\r\nvar k: integer;\r\n  function G: integer;\r\n  begin\r\n    if k < n then exit 1;\r\n    exit 2;\r\n  end;\r\nbegin\r\n  k := 3;\r\n  exit G * 10 + G;\r\nend;\r\nbegin\r\n  P := F(4) * 100 + F(2);\r\nend",
       "1122"},
      {"integer into float inside a procedure",
       "P: float;\r\nfunction H(n: integer): float;\r\nbegin\r\n  exit n / 4 + n * 0.5;\r\nend;\r\nbegin\r\n  P := H(-7);\r\nend",
       "-5,25"},
      {"integer widened from a function result",
       "P: float;\r\nfunction N: integer;\r\nbegin\r\n  exit 9;\r\nend;\r\nbegin\r\n  P := N / 2 + N * 0.25;\r\nend",
       "6,75"},
      {"widening where the expression goes on on the next line",
       "P: float; var i: integer = 6; x: float = 1;\r\nbegin\r\n  P := x +\r\n    i / 3;\r\nend", "3"},
      {"integer beyond the float's precision widens the same way",
       "P: float; var i: integer = 9007199254740993; begin P := i / 1; P := P - i; end", ""},
      {"fused float steps over two lines stay apart",
       "P: float; var i: integer = 6; x: float = 1; y: float;\r\nbegin\r\n  y := x * 3 +\r\n    i / 4;\r\n  P := y;\r\nend",
       "4,5"},
      {"fused float store into the variable it reads",
       "P: float; var i: integer; x: float = 1; begin for i := 1 to 5 do x := x * 0.5 + i / 3 - x / 4; P := x; end", ""},
      {"widened integer kept for a later integer use",
       "P: integer; var i: integer = 5; x: float; begin x := i / 2; P := i * 10 + (x > 2); end", "51"},
      // Calls and returns.
      {"exit from a loop with temporaries open",
       "P: integer;\r\nfunction F(n: integer): integer;\r\nvar i: integer;\r\nbegin\r\n  for i := 1 to 10 do\r\n    if i * n > 20 then exit i * 100 + n;\r\n  exit -1;\r\nend;\r\nbegin\r\n  P := F(7) * 1000 + F(1);\r\nend",
       "306999"},
      {"two arguments computed and pushed",
       "P: integer;\r\nfunction A(m, n: integer): integer;\r\nbegin\r\n  if m = 0 then exit n + 1;\r\n  if n = 0 then exit A(m - 1, 1);\r\n  exit A(m - 1, A(m, n - 1));\r\nend;\r\nbegin\r\n  P := A(2, 3);\r\nend",
       "9"},
      {"argument from a global with a constant",
       "P: integer; var g: integer = 5;\r\nfunction F(n: integer): integer;\r\nbegin\r\n  exit n * 10;\r\nend;\r\nbegin\r\n  P := F(g + 2) + F(g - 3);\r\nend",
       "90"},
      {"argument that overflows wraps the same way",
       "P: integer; var g: integer = 9223372036854775807;\r\nfunction F(n: integer): integer;\r\nbegin\r\n  exit n;\r\nend;\r\nbegin\r\n  P := F(g + 1);\r\nend",
       "-9223372036854775808"},
      {"argument written over two lines",
       "P: integer;\r\nfunction F(n: integer): integer;\r\nbegin\r\n  exit n;\r\nend;\r\nbegin\r\n  P := F(3 +\r\n    4) + F(P\r\n    - 1);\r\nend",
       "6"},
      {"call results combined in each order",
       "P: integer;\r\nfunction G(n: integer): integer;\r\nbegin\r\n  exit n + 1;\r\nend;\r\nfunction F(n: integer): integer;\r\nbegin\r\n  if n = 1 then exit G(n) * G(n + 1);\r\n  if n = 2 then exit G(n) - G(n + 3);\r\n  if n = 3 then exit n * 100 + G(n);\r\n  exit (G(n) xor G(1)) + G(n) + n;\r\nend;\r\nbegin\r\n  P := F(1) * 1000000 + F(2) * 10000 + F(3) * 10 + F(4);\r\nend",
       "5973056"},
      {"call result combined with a float",
       "P: float;\r\nfunction G(n: integer): float;\r\nbegin\r\n  exit n / 4;\r\nend;\r\nfunction F(n: integer): float;\r\nbegin\r\n  exit G(n) + G(n + 1);\r\nend;\r\nbegin\r\n  P := F(1);\r\nend",
       "0,75"},
      {"failing call inside a combined result",
       "P: integer; var z: integer;\r\nfunction G(n: integer): integer;\r\nbegin\r\n  exit n DIV z;\r\nend;\r\nfunction F(n: integer): integer;\r\nbegin\r\n  exit G(n - 1) + G(n - 2);\r\nend;\r\nbegin\r\n  P := F(5);\r\nend",
       "!"},
      {"exit without a value and halt in procedures",
       "P: integer;\r\nfunction Q(n: integer);\r\nbegin\r\n  if n > 2 then exit;\r\n  P := P + n;\r\nend;\r\nfunction H(n: integer): integer;\r\nbegin\r\n  result := n;\r\n  if n > 5 then Halt;\r\n  exit n + 1;\r\nend;\r\nbegin\r\n  Q(1); Q(3); Q(2);\r\n  P := P * 10 + H(2);\r\n  P := P * 10 + H(9);\r\nend",
       "339"},
      {"nested function combining an outer local with a call",
       "P: integer;\r\nfunction F(n: integer): integer;\r\nvar k: integer;\r\n  function G(m: integer): integer;\r\n  begin\r\n    if m < 1 then exit k;\r\n    exit k + G(m - 1);\r\n  end;\r\nbegin\r\n  k := n;\r\n  exit G(3);\r\nend;\r\nbegin\r\n  P := F(5);\r\nend",
       "20"},
      {"locals cleared on every entry after a call left values in their slots",
       "P: string;\r\nfunction F(n: integer): string;\r\nvar s: string; k: integer; x: float;\r\nbegin\r\n  k := k + n;\r\n  x := x + k / 2;\r\n  s := s + 'x' + k + x;\r\n  exit s;\r\nend;\r\nbegin\r\n  P := F(1) + F(2) + F(3);\r\nend",
       "'1,534,5'"},
      {"raise in the middle of an expression, then a call that starts empty again",
       "P: string;\r\nfunction G(n: integer): string;\r\nvar s: string; k: integer;\r\nbegin\r\n  try\r\n"
       "    s := 'a' + (n * 2) + 'b' + (10 DIV n) + 'c';\r\n  except\r\n    s := s + '!' + k;\r\n  end;\r\n"
       "  exit s + n;\r\nend;\r\nbegin\r\n  P := G(2) + G(0) + G(5) + G(0);\r\nend",
       ""},
      {"condition on a global against a constant",
       "P: integer; var g: integer = 7; begin while g > 2 do begin g := g - 2; P := P + 1; end; if g <> 1 then P := 0; P := P * 10 + g; end",
       "31"},
      // Jumps, constant compares, arguments and copies back.
      {"inner loop left by break inside an outer loop",
       "P: integer; var i, j: integer;\r\nbegin\r\n  while i < 5 do\r\n  begin\r\n    i := i + 1;\r\n    j := 0;\r\n    while j < i do\r\n    begin\r\n      j := j + 1;\r\n      if j = 3 then break;\r\n      P := P + j;\r\n    end;\r\n  end;\r\n  P := P * 100 + i * 10 + j;\r\nend",
       "1353"},
      {"case labels compared with the selector",
       "P: integer; var i: integer;\r\nbegin\r\n  for i := 1 to 12 do\r\n    case i MOD 4 of\r\n      0: P := P + 1;\r\n      1: P := P + 10;\r\n      2: P := P + 100;\r\n    end;\r\nend",
       "333"},
      {"arguments a local plus or minus a constant",
       "P: integer;\r\nfunction F(a, b: integer): integer;\r\nbegin\r\n  exit a * 10 + b;\r\nend;\r\nfunction G(n: integer): integer;\r\nvar k, s: integer;\r\nbegin\r\n  for k := 1 to n do\r\n    s := s + F(k + 1, k - 2);\r\n  exit s;\r\nend;\r\nbegin\r\n  P := G(3);\r\nend",
       "90"},
      {"argument written back through a chain of calls",
       "P: integer; var g: integer = 1;\r\nfunction A(x: integer);\r\nbegin\r\n  x := x + 5;\r\nend;\r\nfunction B(y: integer);\r\nbegin\r\n  A(y);\r\nend;\r\nfunction C(z: integer);\r\nbegin\r\n  B(z);\r\nend;\r\nbegin\r\n  C(g);\r\n  P := g;\r\nend",
       "6"},
      // Copies back from the arguments of nested procedures: kept wherever the
      // callee may change the variable, by the parameter or by its own way.
      {"nested procedure writes the variable it was given through its outer frame",
       "P: integer;\r\nfunction F: integer;\r\nvar k: integer;\r\n  function S(x: integer): integer;\r\n  begin\r\n"
       "    k := 5;\r\n    exit x;\r\n  end;\r\nbegin\r\n  k := 1;\r\n  S(k);\r\n  exit k;\r\nend;\r\nbegin\r\n  P := F;\r\nend",
       "1"},
      {"nested procedure writes its parameter",
       "P: integer;\r\nfunction F: integer;\r\nvar k: integer;\r\n  function Inc(x: integer);\r\n  begin\r\n"
       "    x := x + 1;\r\n  end;\r\nbegin\r\n  k := 1;\r\n  Inc(k);\r\n  Inc(k);\r\n  exit k;\r\nend;\r\nbegin\r\n  P := F;\r\nend",
       "3"},
      {"nested procedure writes the variable through a sibling it calls",
       "P: integer;\r\nfunction F: integer;\r\nvar k: integer;\r\n  function W: integer;\r\n  begin\r\n    k := 7;\r\n"
       "    exit 0;\r\n  end;\r\n  function S(x: integer): integer;\r\n  begin\r\n    W;\r\n    exit x;\r\n  end;\r\n"
       "begin\r\n  k := 1;\r\n  S(k);\r\n  exit k;\r\nend;\r\nbegin\r\n  P := F;\r\nend",
       "1"},
      {"nested procedure writes the variable from a procedure nested in it",
       "P: integer;\r\nfunction F: integer;\r\nvar k: integer;\r\n  function S(x: integer): integer;\r\n"
       "    function T: integer;\r\n    begin\r\n      k := 9;\r\n      exit 0;\r\n    end;\r\n  begin\r\n    T;\r\n"
       "    exit x;\r\n  end;\r\nbegin\r\n  k := 1;\r\n  S(k);\r\n  exit k;\r\nend;\r\nbegin\r\n  P := F;\r\nend",
       "1"},
      {"nested procedure writes the caller's parameter it was given",
       "P: integer;\r\nfunction F(n: integer): integer;\r\n  function S(x: integer): integer;\r\n  begin\r\n"
       "    n := 8;\r\n    exit x;\r\n  end;\r\nbegin\r\n  S(n);\r\n  exit n;\r\nend;\r\nbegin\r\n  P := F(2);\r\nend",
       "2"},
      {"nested procedure writes another outer variable than the one it was given",
       "P: integer;\r\nfunction F(n: integer): integer;\r\nvar total, k: integer;\r\n  function Bump(x: integer): integer;\r\n"
       "  begin\r\n    total := total + x;\r\n    exit total MOD 7;\r\n  end;\r\nbegin\r\n  for k := 1 to n do\r\n"
       "    total := total + Bump(k);\r\n  exit total * 100 + k;\r\nend;\r\nbegin\r\n  P := F(5);\r\nend",
       ""},
      // A result or variable no path writes before it is read starts empty.
      {"a function that ends without a result on one path returns none, not an earlier call's",
       "P: integer;\r\nfunction H(n: integer): integer;\r\nbegin\r\n  result := n;\r\nend;\r\n"
       "function F(n: integer): integer;\r\nbegin\r\n  if n > 0 then exit n * 10;\r\nend;\r\n"
       "begin\r\n  P := H(7);\r\n  P := P * 10 + F(0);\r\n  P := P * 100 + F(5);\r\nend",
       "7050"},
      {"a variable read before it is written on one path starts empty",
       "P: integer;\r\nfunction F(n: integer): integer;\r\nvar a: integer;\r\nbegin\r\n"
       "  if n > 0 then a := n;\r\n  exit a;\r\nend;\r\nbegin\r\n  P := F(5);\r\n"
       "  P := P * 10 + F(0);\r\nend",
       "50"},
      {"nested procedure gives the variable it was given to a procedure that writes it",
       "P: integer;\r\nfunction G(x: integer);\r\nbegin\r\n  x := 4;\r\nend;\r\n"
       "function F: integer;\r\nvar k: integer;\r\n  function S(x: integer): integer;\r\n"
       "  begin\r\n    G(k);\r\n    exit x;\r\n  end;\r\nbegin\r\n  k := 1;\r\n  S(k);\r\n"
       "  exit k;\r\nend;\r\nbegin\r\n  P := F;\r\nend",
       "1"},
      {"recursive nested procedure writes the variable it was given",
       "P: integer;\r\nfunction F: integer;\r\nvar k: integer;\r\n"
       "  function S(x: integer; d: integer): integer;\r\n  begin\r\n"
       "    if d > 0 then S(x, d - 1) else k := 6;\r\n    exit x;\r\n  end;\r\nbegin\r\n"
       "  k := 1;\r\n  S(k, 2);\r\n  exit k;\r\nend;\r\nbegin\r\n  P := F;\r\nend",
       "1"},
      {"nested procedure gives its parameter to a procedure that writes it",
       "P: integer;\r\nfunction G(x: integer);\r\nbegin\r\n  x := 4;\r\nend;\r\n"
       "function F: integer;\r\nvar k: integer;\r\n  function S(x: integer);\r\n  begin\r\n"
       "    G(x);\r\n  end;\r\nbegin\r\n  k := 1;\r\n  S(k);\r\n  exit k;\r\nend;\r\nbegin\r\n"
       "  P := F;\r\nend",
       "4"},
      {"procedure nested in a nested one writes the parameter it was given",
       "P: integer;\r\nfunction F: integer;\r\n  function S(m: integer): integer;\r\n"
       "    function T(x: integer): integer;\r\n    begin\r\n      m := 9;\r\n      exit x;\r\n"
       "    end;\r\n  begin\r\n    T(m);\r\n    exit m;\r\n  end;\r\nbegin\r\n  exit S(3);\r\n"
       "end;\r\nbegin\r\n  P := F;\r\nend",
       "3"},
      {"nested procedure gives a sibling the outer variable the sibling writes",
       "P: integer;\r\nfunction F: integer;\r\nvar k: integer;\r\n"
       "  function T(x: integer): integer;\r\n  begin\r\n    k := 5;\r\n    exit x;\r\n  end;\r\n"
       "  function S: integer;\r\n  var j: integer;\r\n  begin\r\n    j := 2;\r\n    T(k);\r\n"
       "    exit j * 10 + k;\r\n  end;\r\nbegin\r\n  k := 1;\r\n  exit S;\r\nend;\r\nbegin\r\n"
       "  P := F;\r\nend",
       "21"},
      // Conditions joined by AND and OR.
      {"AND and OR of comparisons in conditions and loops",
       "P: integer; var i, j, k: integer;\r\nbegin\r\n  for i := 0 to 9 do\r\n  begin\r\n    j := (i * 7) MOD 10;\r\n"
       "    if (i > 3) AND (j < 5) then P := P + 1;\r\n    if (i < 2) OR (j > 7) then P := P + 10\r\n"
       "    else if (i = j) OR ((i + j) MOD 3 = 0) then P := P + 100;\r\n    if not ((i > 5) AND (j <> 2)) then P := P + 1000;\r\n"
       "  end;\r\n  k := 0;\r\n  while (k < 20) AND (k * k <> 49) do k := k + 1;\r\n  i := 0;\r\n"
       "  while (i < 3) OR (i * 2 = 6) do i := i + 1;\r\n  P := P * 100 + k * 10 + i;\r\nend",
       "734274"},
      // Loop tests that compute their condition are copied to the jump back.
      {"loop tests computing their condition: a product, a function's value, a test over two lines",
       "P: integer;\r\nfunction IsPrime(n: integer): integer;\r\nvar d: integer;\r\nbegin\r\n  d := 2;\r\n"
       "  while d * d <= n do\r\n  begin\r\n    if n MOD d = 0 then exit 0;\r\n    d := d + 1;\r\n  end;\r\n"
       "  exit 1;\r\nend;\r\nvar i, c: integer; s: string;\r\nbegin\r\n  for i := 2 to 60 do c := c + IsPrime(i);\r\n"
       "  while StrLen(s) < 5 do s := s + '0';\r\n  i := 0;\r\n  while (i * 3 <\r\n    20) AND (StrLen(s) > i) do\r\n"
       "    i := i + 1;\r\n  P := c * 100 + StrLen(s) * 10 + i;\r\nend",
       "1755"},
      {"loop test that fails on a later pass, caught",
       "P: integer; var i: integer;\r\nbegin\r\n  try\r\n    while 100 DIV (4 - i) > 0 do\r\n      i := i + 1;\r\n"
       "  except\r\n    P := i * 10;\r\n  end;\r\n  P := P + 1;\r\nend",
       "41"},
      {"loop test left by break, nested in a loop with a computed test",
       "P: integer; var i, j: integer;\r\nbegin\r\n  while i * i < 30 do\r\n  begin\r\n    i := i + 1;\r\n    j := 0;\r\n"
       "    while j + i < 8 do\r\n    begin\r\n      j := j + 2;\r\n      if j = 4 then break;\r\n      P := P + j;\r\n"
       "    end;\r\n  end;\r\n  P := P * 100 + i * 10 + j;\r\nend",
       "1262"},
      // The live sets of loops three deep and of a loop after them: each
      // loop's head is reached again only from its own end.
      {"loops nested three deep with computed tests, then another loop",
       "P: integer; var i, j, k, s: integer;\r\nbegin\r\n  while i * 2 < 6 do\r\n  begin\r\n    i := i + 1;\r\n    j := 0;\r\n"
       "    while j * j < i * 4 do\r\n    begin\r\n      j := j + 1;\r\n      k := 0;\r\n      while k + j < 4 do\r\n"
       "      begin\r\n        k := k + 1;\r\n        s := s + 1;\r\n      end;\r\n    end;\r\n  end;\r\n"
       "  while s MOD 7 > 0 do\r\n    s := s + 1;\r\n  P := s * 100 + i * 10 + j;\r\nend",
       "2134"},
      // What a temporary holds is kept past a label only where every way
      // into it agrees.
      {"case on a variable that a label's function changes",
       "P: integer; var k, n: integer;\r\nfunction Bump: integer;\r\nbegin\r\n  k := k + 10;\r\n  exit 7;\r\nend;\r\n"
       "begin\r\n  for n := 1 to 4 do\r\n  begin\r\n    k := n;\r\n    case k of\r\n      Bump: P := P + 1;\r\n"
       "      2, 3: P := P + 10 * k;\r\n    else\r\n      P := P + 1000 * k;\r\n    end;\r\n  end;\r\nend",
      "25250"},
      {"case on variables of each kind, each branch and the else, on one line and over several",
       "P: string; var n, k: integer; x: float; c: string;\r\nbegin\r\n  for n := 1 to 5 do\r\n  begin\r\n"
       "    k := n * 2; x := n / 2; c := StrCopy('abcde', n, 1);\r\n"
       "    case k of 2: P := P + 'a'; 4, 6: begin P := P + 'b'; k := 1; end; else P := P + 'c'; end;\r\n"
       "    case x of\r\n      0.5: P := P + 'd';\r\n      1.5, 2:\r\n        P := P + 'e';\r\n    else\r\n"
       "      P := P + 'f';\r\n    end;\r\n    case c of\r\n      'a': P := P + 'g';\r\n      'b', 'c': P := P + 'h';\r\n"
       "    else\r\n      P := P + 'i';\r\n    end;\r\n    P := P + IntToStr(k) + ' ';\r\n  end;\r\nend",
       "'adg2 bfh1 beh1 cei8 cfi10 '"},
      {"case in a loop left by break from a branch, the selector an expression",
       "P: integer;\r\nfunction F(n: integer): integer;\r\nvar i, k, s: integer;\r\nbegin\r\n"
       "  while i < n do\r\n  begin\r\n    i := i + 1;\r\n    k := i MOD 4;\r\n    case k + 1 of\r\n"
       "      1: break;\r\n      2: k := 5;\r\n    else\r\n      s := s + k;\r\n    end;\r\n    s := s + k;\r\n"
       "  end;\r\n  exit s * 100 + i * 10 + k;\r\nend;\r\nbegin\r\n  P := F(10);\r\nend",
       "1540"},
      {"case in a protected block, in its handler and after it",
       "P: integer;\r\nfunction F(k, z: integer): integer;\r\nvar s: integer;\r\nbegin\r\n  try\r\n"
       "    case k of\r\n      1: s := 10 DIV z;\r\n      2: s := 2;\r\n    end;\r\n  except\r\n"
       "    case k of\r\n      1: s := s + 100;\r\n    else\r\n      s := s + 1000;\r\n    end;\r\n  end;\r\n"
       "  case k of\r\n    1: s := s + 7;\r\n  end;\r\n  exit s;\r\nend;\r\nbegin\r\n"
       "  P := F(1, 0) + F(1, 2) * 10 + F(2, 0) * 100;\r\nend",
       "427"},
      {"halt through a finally part whose first statement computes its test",
       "P: integer; var c: integer;\r\nfunction F(k: integer): integer;\r\nvar j: integer;\r\nbegin\r\n  try\r\n"
       "    if k > 0 then halt;\r\n    j := 1;\r\n  finally\r\n    if k * 2 < 5 then c := c + 1;\r\n"
       "    c := c + 10;\r\n  end;\r\n  exit j;\r\nend;\r\nbegin\r\n  F(0);\r\n  F(1);\r\n  F(3);\r\n"
       "  P := c;\r\nend",
       "32"},
      {"case nested in a case branch that writes the outer selector's variable",
       "P: integer; var i, k, m: integer;\r\nbegin\r\n  for i := 0 to 8 do\r\n  begin\r\n"
       "    k := i MOD 3; m := i DIV 3;\r\n    case k of\r\n"
       "      0: case m of 0: P := P + 1; 1: begin P := P + 2; k := 2; end; else P := P + 3; end;\r\n"
       "      1: case k of 1: P := P + 10; end;\r\n    else\r\n      P := P + 100 * k;\r\n    end;\r\n"
       "    P := P + k * 1000;\r\n  end;\r\nend",
       "11636"},
      // A callee reaching past its own parameters writes the caller's top
      // slot, so the caller cannot keep a copy of that slot across the call.
      {"callee writes past its parameters into the caller's variable",
       "P: integer;\r\nfunction G(a: integer): integer;\r\nbegin\r\n  StackParameter(4) := 50;\r\n  exit a;\r\nend;\r\n"
       "function F: integer;\r\nvar i, acc: integer;\r\nbegin\r\n  acc := 0;\r\n"
       "  for i := 1 to 3 do acc := acc + G(1);\r\n  exit acc;\r\nend;\r\n"
       "begin\r\n  P := F;\r\nend",
       "51"},
      {"second comparison that may fail is still reached",
       "P: integer; var i, z: integer = 5;\r\nbegin\r\n  try\r\n    if (i > 3) OR (10 DIV z > 2) then P := 1;\r\n"
       "  except\r\n    P := 2;\r\n  end;\r\n  z := 0;\r\n  if (i < 3) AND (10 DIV z > 2) then P := 3;\r\nend",
       "!"},
      {"values returned from parameters, locals, the result and constants",
       "P: integer;\r\nfunction Pick(a, b: integer): integer;\r\nvar t: integer;\r\nbegin\r\n  t := a * 2;\r\n"
       "  if a > b then exit a;\r\n  if b > 100 then exit t;\r\n  if a = 0 then exit -7;\r\n"
       "  if a = 1 then exit 5000000000;\r\n  result := b;\r\nend;\r\n"
       "function Outer(n: integer): integer;\r\nvar k: integer;\r\n  function Inner: integer;\r\n  begin\r\n"
       "    exit k;\r\n  end;\r\nbegin\r\n  k := n + 1;\r\n  exit Inner;\r\nend;\r\nbegin\r\n"
       "  P := Pick(5, 3) + Pick(2, 200) * 10 + Pick(0, 1) * 100 + Pick(1, 2) + Pick(2, 9) * 1000 + Outer(4) * 100000;\r\n"
       "end",
       "5000508345"},
      {"float values returned from parameters, locals and the result",
       "P: float;\r\nfunction Half(x: float): float;\r\nvar y: float;\r\nbegin\r\n  y := x / 2;\r\n"
       "  if x > 10 then exit x;\r\n  exit y;\r\nend;\r\nfunction Avg(a, b: float): float;\r\nbegin\r\n"
       "  result := (a + b) / 2;\r\nend;\r\nbegin\r\n  P := (Half(3) + Half(12) * 10 + Avg(1, 2) * 100) * 2;\r\nend",
       "543"},
      {"value returned after a protected block",
       "P: integer;\r\nfunction F(a: integer): integer;\r\nvar r: integer;\r\nbegin\r\n  try\r\n    r := 10 DIV a;\r\n"
       "  except\r\n    r := -1;\r\n  end;\r\n  exit r;\r\nend;\r\nbegin\r\n  P := F(2) * 10 + F(0);\r\nend",
       "49"},
      {"values returned past a finally block, from loops, after a join and from a nested function",
       "P: integer;\r\n"
       "function A(n: integer): integer;\r\n"
       "var r, i: integer;\r\n"
       "begin\r\n"
       "  r := n;\r\n"
       "  try\r\n"
       "    if n > 5 then r := r * 2;\r\n"
       "    r := r + 1;\r\n"
       "  finally\r\n"
       "    r := r + 100;\r\n"
       "  end;\r\n"
       "  exit r;\r\n"
       "end;\r\n"
       "function B(n: integer): integer;\r\n"
       "var i: integer;\r\n"
       "begin\r\n"
       "  result := result + n;\r\n"
       "  for i := 1 to 10 do\r\n"
       "    if i = n then exit i;\r\n"
       "  while n > 0 do begin\r\n"
       "    if n = 2 then exit result;\r\n"
       "    n := n - 1;\r\n"
       "  end;\r\n"
       "end;\r\n"
       "function C(n: integer): integer;\r\n"
       "begin\r\n"
       "  if n > 1 then result := n else result := 1;\r\n"
       "end;\r\n"
       "function D(n: integer): integer;\r\n"
       "var k: integer;\r\n"
       "  function Inner(m: integer): integer;\r\n"
       "  begin\r\n"
       "    if m > 3 then exit k;\r\n"
       "    exit m;\r\n"
       "  end;\r\n"
       "begin\r\n"
       "  k := n * 3;\r\n"
       "  exit Inner(n) + Inner(1);\r\n"
       "end;\r\n"
       "begin\r\n"
       "  P := A(7) + A(1) * 10 + B(3) * 1000 + B(12) * 10000 + C(5) * 100000 + C(0) * 1000000 + D(5) * 10000000;\r\n"
       "end",
       "161624135"},
      // A value moved into the result at the end of a function is returned
      // from where it came; a parameter (copied back to the caller), an
      // outer function's variable, a move on a line of its own before the
      // exit, and a move a jump passes by keep theirs.
      {"values moved into the result only to be returned",
       "P: integer;\r\nvar x: integer = 1;\r\nfunction Gcd(a, b: integer): integer;\r\nvar t: integer;\r\nbegin\r\n"
       "  while b <> 0 do\r\n  begin\r\n    t := a MOD b;\r\n    a := b;\r\n    b := t;\r\n  end;\r\n  result := a;\r\nend;\r\n"
       "function Seven(a: integer): integer;\r\nbegin\r\n  a := a * 3;\r\n  result := 7;\r\nend;\r\n"
       "function Far(a: integer): integer;\r\nbegin\r\n  result := 5000000000;\r\nend;\r\n"
       "function Param(a, b: integer): integer; begin a := b; exit a; end;\r\n"
       "function Twice(a: integer): integer;\r\nvar r: integer;\r\nbegin\r\n  r := a * 2;\r\n  result := r;\r\n  exit result;\r\nend;\r\n"
       "function Max(a, b: integer): integer;\r\nbegin\r\n  if a > b then result := a else result := b;\r\nend;\r\n"
       "function Outer(n: integer): integer;\r\nvar k: integer;\r\n"
       "  function Inner(m: integer): integer; begin k := m; exit k; end;\r\n"
       "begin\r\n  k := 1;\r\n  result := Inner(n) * 10 + k;\r\nend;\r\n"
       "begin\r\n  P := Gcd(84, 36) + Seven(2) * 100 + Param(x, 6) * 1000 + x * 10000 + Twice(4) * 100000 +\r\n"
       "    Max(3, 9) * 10000000 + Outer(4) * 100000000 + Far(0);\r\nend",
       "9490866712"},
      {"float values moved into the result only to be returned",
       "P: float;\r\nfunction Pay(hours: integer; rate: float): float;\r\nvar amount: float;\r\nbegin\r\n  amount := 0;\r\n"
       "  if hours > 8 then amount := 8 * rate + (hours - 8) * rate * 1.5\r\n  else amount := hours * rate;\r\n"
       "  result := amount;\r\nend;\r\nfunction Same(x: float): float;\r\nbegin\r\n  result := x;\r\nend;\r\n"
       "begin\r\n  P := Pay(10, 2) + Pay(4, 0.5) * 100 + Same(0.25) * 1000;\r\nend",
       "472"},
      // A join both branches jump to is left by the return itself where no
      // line a debugger stops on is lost; an exit on a line of its own keeps
      // the join.
      {"results set on both branches, returned at the join or by an exit of their own",
       "P: float;\r\nfunction Max(a, b: integer): integer;\r\nbegin\r\n  if a > b then result := a else result := b;\r\nend;\r\n"
       "function Min(a, b: integer): integer;\r\nbegin\r\n  if a < b then\r\n    result := a\r\n  else\r\n    result := b;\r\n"
       "  exit result;\r\nend;\r\n"
       "function Mid(a: integer; x: float): float;\r\nbegin\r\n  if a > 0 then result := x else result := 0.5;\r\nend;\r\n"
       "begin\r\n  P := Max(3, 9) + Max(8, 2) * 10 + Min(3, 9) * 100 + Min(8, 2) * 1000 + Mid(1, 4.0) * 10000 +\r\n"
       "    Mid(0, 4.0) * 100000;\r\nend",
       "92389"},
      // The result returned from where its value came must be the value it
      // had when set: later writes to the source before an exit, a finally
      // part or a halt reading it, an exit inside a loop, a break, an except
      // part, the branches of a case, a nested function writing the source.
      {"results returned from their source past later writes, finally parts, halts, loops and cases",
       "P: integer;\r\nvar g: integer = 3;\r\nfunction Bump(n: integer): integer;\r\nvar a: integer;\r\n"
       "begin\r\n  a := n;\r\n  result := a; a := a + 1; exit;\r\nend;\r\n"
       "function Fin(n: integer): integer;\r\nvar a: integer;\r\nbegin\r\n  a := n;\r\n  try\r\n"
       "    result := a;\r\n    a := a + 1;\r\n  finally\r\n    result := result * 10 + a;\r\n  end;\r\n"
       "end;\r\nfunction HaltIn(n: integer): integer;\r\nvar a: integer;\r\nbegin\r\n  a := n;\r\n"
       "  result := a;\r\n  try\r\n    if n > 0 then Halt;\r\n  finally\r\n    result := result + 1;\r\n"
       "  end;\r\n  result := 99;\r\nend;\r\nfunction Br(n: integer): integer;\r\nvar i: integer;\r\n"
       "begin\r\n  i := 0;\r\n  while i < 10 do\r\n  begin\r\n    i := i + 1;\r\n    result := i;\r\n"
       "    if i = n then break;\r\n  end;\r\nend;\r\nfunction Pick(n: integer): integer;\r\n"
       "var i, r: integer;\r\nbegin\r\n  i := 0;\r\n  while i < 10 do\r\n  begin\r\n    i := i + 1;\r\n"
       "    if i = n then\r\n    begin\r\n      r := i * 2;\r\n      result := r;\r\n      exit;\r\n"
       "    end\r\n    else if i > 7 then\r\n    begin\r\n      result := 70;\r\n      exit;\r\n    end;\r\n"
       "  end;\r\nend;\r\nfunction Ex(a, b: integer): integer;\r\nbegin\r\n  try\r\n"
       "    if a > b then result := a DIV b else result := b DIV a;\r\n  except\r\n    result := -1;\r\n"
       "  end;\r\nend;\r\nfunction Cs(n: integer): integer;\r\nvar r: integer;\r\nbegin\r\n"
       "  case n of 1: result := 10; 2: begin r := 20; result := r; end; else result := g; end;\r\nend;\r\n"
       "function Outer(n: integer): integer;\r\nvar k: integer;\r\n"
       "  function Inner: integer; begin k := k + 100; exit 0; end;\r\nbegin\r\n  k := n;\r\n"
       "  result := k;\r\n  Inner;\r\n  result := k;\r\nend;\r\nbegin\r\n"
       "  P := Bump(5) + Fin(2) * 10 + HaltIn(1) * 1000 + Br(4) * 10000 + Pick(3) * 100000 + Ex(0, 5) * 1000000 + Ex(6, 3) +\r\n"
       "    Cs(1) + Cs(2) * 10 + Cs(3) * 100 + Outer(1);\r\nend",
       "-357152"},
      {"float results returned from their source past later writes, loops and branches on lines of their own",
       "P: float;\r\nfunction FBump(x: float): float;\r\nvar a: float;\r\nbegin\r\n  a := x;\r\n"
       "  result := a; a := a * 2; exit;\r\nend;\r\nfunction FPick(n: integer; x: float): float;\r\n"
       "var i: integer; r: float;\r\nbegin\r\n  for i := 1 to 10 do\r\n    if i = n then\r\n    begin\r\n"
       "      r := x * i;\r\n      result := r;\r\n      exit;\r\n    end;\r\n  result := x;\r\nend;\r\n"
       "function FMid(a: integer; x: float): float;\r\nbegin\r\n  if a > 0 then\r\n    result := x\r\n"
       "  else\r\n    result := 0.5;\r\nend;\r\nbegin\r\n"
       "  P := FBump(1.5) + FPick(3, 0.5) * 10 + FPick(20, 0.25) * 100 + FMid(1, 4.0) * 1000 + FMid(0, 4.0) * 10000;\r\n"
       "end",
       "9041,5"},
      // A return that a jump reaches past the move keeps reading the result.
      {"results set on one way to the return only",
       "P: float;\r\nfunction One(n: integer): integer;\r\nbegin\r\n  result := 1;\r\n  if n > 0 then result := n;\r\nend;\r\n"
       "function Half(x: float): float;\r\nbegin\r\n  result := 0.5;\r\n  if x > 0 then\r\n    result := x;\r\nend;\r\n"
       "begin\r\n  P := One(7) + One(-7) * 10 + Half(2.0) * 100 + Half(-2.0) * 1000;\r\nend",
       "717"},
      // Text results are left as they were: their moves count references.
      {"text results set before later writes and on both branches",
       "P: string;\r\nfunction TBump(s: string): string;\r\nvar a: string;\r\nbegin\r\n  a := s + 'b';\r\n"
       "  result := a; a := a + 'c'; exit;\r\nend;\r\nfunction TMax(s, t: string): string;\r\nbegin\r\n"
       "  if s > t then result := s else result := t;\r\nend;\r\nbegin\r\n"
       "  P := TBump('a') + TMax('x', 'y') + TMax('q', 'p');\r\nend",
       "'abyq'"},
      {"logical value kept in a variable",
       "P: integer; var i: integer = 4; b: integer;\r\nbegin\r\n  b := (i > 3) AND (i < 9);\r\n  if (b = 1) OR (i = 0) then P := b + 1;\r\nend",
       "2"},
  };
  for (const auto& c : cases) ExpectOptimisedAsPlain(c.Text, c.Result, c.Name, true);
}

// A procedure's temporaries are followed in sets of 64 bits, Flag one of
// them: a sum nested n deep keeps n of them live at once inside a loop, on
// either side of one word and of two. A temporary whose bit falls in a
// word the walk skips would count as dead and its write go.
TEST(AblOptimize, ProceduresWithManyLiveTemporariesComputeAsPlain) {
  for (const Integer deep : {62, 63, 64, 65, 127, 128, 129, 130}) {
    AnsiString sum = "i";
    for (Integer k = deep; k >= 1; --k) sum = "(i * " + std::to_string(k) + " + " + sum + ")";
    const AnsiString text = "P: integer;\r\nfunction F(n: integer): integer;\r\nvar i, s: integer;\r\nbegin\r\n"
                            "  for i := 1 to n do\r\n    s := s + " + sum + ";\r\n  exit s;\r\nend;\r\n"
                            "begin\r\n  P := F(3);\r\nend";
    // i * (1 + ... + deep) + i for i from 1 to 3.
    const std::string expected = std::to_string(6 * (deep * (deep + 1) / 2 + 1));
    ExpectOptimisedAsPlain(text, expected.c_str(), ("nested " + std::to_string(deep) + " deep").c_str(), true);
  }
}

// Loops whose tests threading copies leave jumps to the next row, dropped
// in the round that threaded: the rows are counted anew by then, so the
// rows between the loops that compute a variable from temporaries stay,
// in a plain body and in the finally part of a protected block (where the
// handler stays open up to the part's end).
TEST(AblOptimize, RowsLeftDeadByThreadingGoWithoutTheRowsAroundThem) {
  const TPlainCase cases[] = {
      // b stays 0: a is 5 * (133 + 813 + 521).
      {"loops between sums",
       "P: integer;\r\nvar g: integer;\r\nfunction F(x, y: integer): integer;\r\nvar a, b: integer;\r\nbegin\r\n"
       "  while b > 768 do b := b DIV 2;\r\n  while b > 329 do b := b DIV 2;\r\n  while b > 365 do b := b DIV 2;\r\n"
       "  a := a + x * 133 - b DIV 3;\r\n  while b > 54 do b := b DIV 2;\r\n  while b > 990 do b := b DIV 2;\r\n"
       "  g := g + (a + y) MOD 950;\r\n  a := a + x * 813 - b DIV 3;\r\n  a := a + x * 521 - b DIV 3;\r\n"
       "  result := a + b;\r\nend;\r\nbegin\r\n  P := F(5, 2000);\r\nend",
       "7335"},
      // a ends at 5 * (520 + 982 + 340 + 748) = 12950, g at
      // (7510 + 2000) MOD 23 + (9210 + 2000) MOD 723 = 11 + 365.
      {"loops between sums in a try part and its finally part",
       "P: integer;\r\nvar g: integer;\r\nfunction F(x, y: integer): integer;\r\nvar a, b: integer;\r\nbegin\r\n"
       "  try\r\n    a := a + x * 520 - b DIV 3;\r\n    a := a + x * 982 - b DIV 3;\r\n"
       "    while b > 628 do b := b DIV 2;\r\n    while b > 848 do b := b DIV 2;\r\n    g := g + (a + y) MOD 23;\r\n"
       "    while b > 92 do b := b DIV 2;\r\n    while b > 981 do b := b DIV 2;\r\n  finally\r\n"
       "    a := a + x * 340 - b DIV 3;\r\n    while b > 731 do b := b DIV 2;\r\n    while b > 687 do b := b DIV 2;\r\n"
       "    while b > 731 do b := b DIV 2;\r\n    g := g + (a + y) MOD 723;\r\n    a := a + x * 748 - b DIV 3;\r\n"
       "  end;\r\n  result := a + b + g;\r\nend;\r\nbegin\r\n  P := F(5, 2000);\r\nend",
       "13326"},
  };
  for (const auto& c : cases) ExpectOptimisedAsPlain(c.Text, c.Result, c.Name, true);
}

// A condition tested on a line that computes an operand first, after an
// assignment: the test of the truth value becomes a jump that the
// comparison before it may join. Integers, floats, mixed operands and
// texts, on both outcomes, in a loop, answer as the plain compile does.
TEST(AblOptimize, ComparisonsOfComputedOperandsAnswerAsPlain) {
  const TPlainCase cases[] = {
      {"integer and float operands computed first",
       "P: integer;\r\nvar i, k, n: integer; x: float;\r\nbegin\r\n  x := 2.5;\r\n  for i := 1 to 9 do\r\n  begin\r\n"
       "    k := k + i;\r\n    if i * 2 > 7 then n := n + 1;\r\n    k := k - 1;\r\n    if x * i <= 10.0 then n := n + 100;\r\n"
       "    k := k + 2;\r\n    if i + 0.5 < x then n := n + 10000;\r\n  end;\r\n  P := n + k;\r\nend",
       "10460"},
      {"texts joined first",
       "P: integer;\r\nvar i, n: integer; s: string;\r\nbegin\r\n  s := 'b';\r\n  for i := 1 to 3 do\r\n  begin\r\n"
       "    n := n + 2;\r\n    if s + 'a' > 'bb' then n := n + 1;\r\n    n := n * 2;\r\n    if 'a' + s = 'ab' then n := n + 10;\r\n"
       "    s := s + 'c';\r\n  end;\r\n  P := n;\r\nend",
       "74"},
  };
  for (const auto& c : cases) ExpectOptimisedAsPlain(c.Text, c.Result, c.Name, true);
}

// Blocks of a case that all go on to a chain of tests get copies of the
// tests threaded into them, one test a round until the rounds run out.
// Anything that joins a comparison at the head of a test a round early
// lets the chain grow one copy longer in every block (95 instructions in
// place of the 90 the rounds as they are give).
TEST(AblOptimize, TestsCopiedIntoCaseBlocksStayAsLongAsTheRoundsAllow) {
  const AnsiString text =
      "P: string; var big, x: float; i, j, k: integer; s: string;\r\nbegin\r\n  big := 10000000000.0;\r\n"
      "  for i := 1 to 40 do big := big * big;\r\n  for i := 1 to 5 do\r\n  begin\r\n    case i of\r\n"
      "      1: begin j := 3; x := big - big; end;\r\n      2: begin j := 3; x := -big; end;\r\n"
      "      3: begin j := -9223372036854775807 - 1; x := -big; end;\r\n"
      "      4: begin j := 9007199254740993; x := 9007199254740992.0; end;\r\n"
      "      5: begin j := 2; x := 2.000000001; end;\r\n    end;\r\n"
      "    if j < x then s := s + 'a';\r\n    if x < j then s := s + 'b';\r\n    if j >= x then s := s + 'c';\r\n"
      "    if x >= j then s := s + 'd';\r\n    if j = x then s := s + 'e';\r\n    if x <> j then s := s + 'f';\r\n"
      "    k := j - 2;\r\n    while k < x do\r\n    begin\r\n      k := k + 1;\r\n      if k > j + 1 then break;\r\n"
      "    end;\r\n    s := s + IntToStr(k - j) + ' ';\r\n  end;\r\n  P := s;\r\nend";
  ExpectOptimisedAsPlain(text, "'cdf-2 bcf-2 bcf-2 cde-1 cde0 '", "case blocks before a chain of tests", true);
  // Four tests copied into each of the four blocks that jump on, not five.
  EXPECT_LE(OptCompileAndRun(text, CompileOptimization).Instructions, 90);
}

// Constants at the ends of their ranges, each read by several rows and in
// every round of the pass (which reads a constant's number from its text
// once a body and keeps it), folded, compared, divided by and widened, in
// the main block and in procedures of their own.
TEST(AblOptimize, ConstantsAtTheirLimitsComputeAsPlain) {
  const TPlainCase cases[] = {
      {"largest and smallest integers folded and compared",
       "P: integer; var k: integer = 9223372036854775807; begin if k = 9223372036854775807 then "
       "k := k - 9223372036854775807 + (-9223372036854775807 - 1); if k < -9223372036854775807 then P := k; end",
       "-9223372036854775808"},
      {"largest integer loaded, widened and added in a loop",
       "P: float; var i, k: integer; f: float; begin for i := 1 to 3 do begin k := 9223372036854775807; "
       "f := f + k + 9223372036854775807 * 1.0; end; P := f; end",
       ""},
      {"integer limits as divisors cannot fail, -1 may",
       "P: integer;\r\nfunction D(n: integer): integer;\r\nbegin\r\n"
       "  exit n DIV 9223372036854775807 + n MOD (-9223372036854775807 - 1) * 10 + n DIV -1 * 100;\r\nend;\r\n"
       "begin\r\n  P := D(7) + D(-9223372036854775807 - 1);\r\nend",
       "!"},
      {"float constants of seventeen digits read as operands many times",
       "P: float; var i: integer; x: float; begin for i := 1 to 4 do x := x + 0.30000000000000004 * i - "
       "0.30000000000000004 + 0.1 * 0; P := x + 0.1 + 0.2 - 0.30000000000000004; end",
       ""},
      {"negative zero loaded, added and compared",
       "P: string; var x, y: float; begin x := -0.0; y := x + -0.0; if y = 0 then P := 'z'; "
       "P := P + FloatToStr(y * 3) + FloatToStr(-0.0 * 1 + 1); end",
       ""},
      {"an integer of a float's bits and that float, each made by a fold",
       "P: string; var k, j: integer; x, y: float; begin k := 4607182418800017406 + 2; x := 0.5 + 0.5; "
       "y := 0.25 + 0.25; j := 4602678819172646910 + 2; if (k = 4607182418800017408) and (x = 1) then P := 'a'; "
       "if (j = 4602678819172646912) and (y = 0.5) then P := P + 'b'; end",
       "'ab'"},
      {"whole floats and integers at the immediate's limits",
       "P: float; var i: integer = 2; x: float = 1; begin x := x * 2147483647.0 + i * 2147483648 - 2147483648.0 + "
       "i * -2147483648 + x * -2147483649.0; P := x; end",
       ""},
  };
  for (const auto& c : cases) ExpectOptimisedAsPlain(c.Text, c.Result, c.Name, true);
}

// Many constants, most of them the same few numbers, that the pass turns
// into operands of the operations reading them (it makes a text for such a
// number once a body, and rows of another number must never read it).
TEST(AblOptimize, ManyConstantsMadeOperandsComputeAsPlain) {
  AnsiString body;
  std::uint64_t expected = 0;  // wrapping as the machine's integers do
  for (Integer k = 1; k <= 150; ++k) {
    // Numbers far apart and close together, some of them repeated, as a
    // load of a variable, an operand and a product of two constants.
    const Int64 n = k % 3 == 0 ? k * 1000003 : k % 5;
    const std::string t = std::to_string(n);
    body += "  t := " + t + ";\r\n  s := s * 3 + t;\r\n  s := s - " + t + " * 2 + " + t + " + " + t + ";\r\n";
    expected = expected * 3 + static_cast<std::uint64_t>(n);
  }
  const AnsiString text = "P: integer;\r\nfunction F: integer;\r\nvar s, t: integer;\r\nbegin\r\n" + body +
                          "  exit s;\r\nend;\r\nvar s, t: integer;\r\nbegin\r\n" + body + "  P := F - s;\r\nend";
  ExpectOptimisedAsPlain(text, "0", "the same constants in a procedure and the main block", true);
  ExpectOptimisedAsPlain("P: integer;\r\nvar s, t: integer;\r\nbegin\r\n" + body + "  P := s;\r\nend",
                         std::to_string(static_cast<Int64>(expected)).c_str(), "constants in the main block", true);
}

// One constant text read by one row as an integer and by another as a
// float, in either order, each then folded with a second constant: the
// number the pass keeps for a text read one way is never the other's.
TEST(AblOptimize, ConstantTextReadAsEitherTypeFoldsAsThatType) {
  const auto op = [](const char* name) { return test::OpcodeByName(name); };
  // "r := stack slot + constant" of a type (a three-place form).
  const auto add = [](TOpType type) {
    return FindOpcode(TOpFamily::Arith3, static_cast<std::uint8_t>(TArithOp::Add), type, olReg, olStack, olCode);
  };
  for (const bool integerFirst : {true, false}) {
    TAnsiStrings info;
    const Integer three = info.Add(AnsiString("3")), one = info.Add(AnsiString("1")),
                  half = info.Add(AnsiString("0.5"));
    const std::vector<TCodeRow> integer = {
        {crInstruction, op("IntCodeToStack"), 5, 0, okStack, okNone, three},
        {crInstruction, add(otInt), rnCX, 5, okRegister, okStack, one},
        {crInstruction, op("IntRegToData"), rnCX, 1, okRegister, okGlobal}};
    const std::vector<TCodeRow> real = {
        {crInstruction, op("FltCodeToStack"), 6, 0, okStack, okNone, three},
        {crInstruction, add(otFlt), rnDX, 6, okRegister, okStack, half},
        {crInstruction, op("FltRegToData"), rnDX, 2, okRegister, okGlobal}};
    std::vector<TCodeRow> map = integerFirst ? integer : real;
    const std::vector<TCodeRow>& second = integerFirst ? real : integer;
    map.insert(map.end(), second.begin(), second.end());
    Integer labels = 0;
    OptimizeFlow(map, {0, 0}, info, [&labels] { return ++labels; });
    const auto names = [&](const char* text) {
      return std::any_of(map.begin(), map.end(), [&](const TCodeRow& row) {
        return row.Code == crInstruction && row.Info >= 0 && info.Strings(row.Info) == text;
      });
    };
    EXPECT_TRUE(names("4")) << integerFirst;
    EXPECT_TRUE(names("3.5")) << integerFirst;
  }
}

// Bodies optimised one after another, each with texts of its own that
// hold other texts before its constants: each folds "3 + 1" into a text
// "4" of its own texts, never one its pass did not make (the pass keeps its
// tables, and the texts it made, between bodies and compiles).
TEST(AblOptimize, FoldedConstantsNameTextsOfTheirOwnBody) {
  const auto op = [](const char* name) { return test::OpcodeByName(name); };
  const Integer add =
      FindOpcode(TOpFamily::Arith3, static_cast<std::uint8_t>(TArithOp::Add), otInt, olReg, olStack, olCode);
  for (int before : {0, 1, 2, 5}) {
    TAnsiStrings info;
    for (int k = 0; k < before; ++k) info.Add(AnsiString("text " + std::to_string(k)));
    const Integer three = info.Add(AnsiString("3")), one = info.Add(AnsiString("1"));
    std::vector<TCodeRow> map = {{crInstruction, op("IntCodeToStack"), 5, 0, okStack, okNone, three},
                                 {crInstruction, add, rnCX, 5, okRegister, okStack, one},
                                 {crInstruction, op("IntRegToData"), rnCX, 1, okRegister, okGlobal}};
    Integer labels = 0;
    OptimizeFlow(map, {0, 0}, info, [&labels] { return ++labels; });
    EXPECT_TRUE(std::any_of(map.begin(), map.end(), [&](const TCodeRow& row) {
      return row.Code == crInstruction && row.Info >= 0 && row.Info < info.Count() && info.Strings(row.Info) == "4";
    })) << before;
  }
}

// "t := a + 1; ...; push t" pushes "a + 1" straight from a, whatever the
// rows between read of t: only the push takes what t holds as an offset
// from a, and the walk that passes the others by must not pass it by too.
TEST(AblOptimize, PushOfAnOffsetIsPushedFromItsSourcePastOtherReaders) {
  const auto op = [](const char* name) { return test::OpcodeByName(name); };
  const Integer add =
      FindOpcode(TOpFamily::Arith3, static_cast<std::uint8_t>(TArithOp::Add), otInt, olReg, olStack, olCode);
  const Integer pushAdd = FindOpcode(TOpFamily::PushOp, static_cast<std::uint8_t>(TArithOp::Add), otInt, olStack);
  struct Case {
    const char* Name;
    std::vector<TCodeRow> Between;
  };
  const Case cases[] = {
      {"nothing between", {}},
      {"a move reads t", {{crInstruction, op("IntRegToData"), rnCX, 1, okRegister, okGlobal}}},
      {"an operation reads t", {{crInstruction, op("MulIntRegReg"), rnDX, rnCX, okRegister, okRegister},
                                {crInstruction, op("IntRegToData"), rnDX, 2, okRegister, okGlobal}}},
  };
  for (const Case& c : cases) {
    TAnsiStrings info;
    const Integer one = info.Add(AnsiString("1"));
    std::vector<TCodeRow> map = {{crInstruction, add, rnCX, 5, okRegister, okStack, one}};
    map.insert(map.end(), c.Between.begin(), c.Between.end());
    map.push_back({crInstruction, op("PushIntReg"), rnCX, 0, okRegister});
    Integer labels = 0;
    OptimizeFlow(map, {0, 0}, info, [&labels] { return ++labels; });
    EXPECT_TRUE(std::any_of(map.begin(), map.end(), [&](const TCodeRow& row) {
      return row.Code == crInstruction && row.Cmnd == pushAdd && row.Loc1 == okStack && row.Val1 == 5 && row.Val2 == 1;
    })) << c.Name;
  }
}

// A break leaves a counting loop of a procedure, whose limit has a slot of
// the frame, on the same lines in both builds; every statement on a line of
// its own, so the debug loop tells each step apart.
TEST(AblOptimize, BreakOutOfCountingLoopsReportsThePlainLines) {
  struct Case {
    const char* Name;
    const char* Body;  // of F(10), with locals i, j, s and x
    const char* Result;
  } cases[] = {
      {"break out of a counting loop, then a statement",
       "  for i := 1 to n do\r\n  begin\r\n    if i = 4 then\r\n      break;\r\n    s := s + i;\r\n  end;\r\n"
       "  exit s * 10 + i;\r\n",
       "64"},
      {"break out of a loop counting down, then a statement",
       "  for i := n downto 1 do\r\n  begin\r\n    if i = 6 then\r\n      break;\r\n    s := s + i;\r\n  end;\r\n"
       "  exit s * 10 + i;\r\n",
       "346"},
      {"break out of a float loop, then a statement",
       "  for x := 0.5 to n do\r\n  begin\r\n    if x > 3 then\r\n      break;\r\n    s := s + 1;\r\n  end;\r\n"
       "  exit s;\r\n",
       "3"},
      {"break as the last statement of the body, then a statement",
       "  for i := n downto 1 do\r\n  begin\r\n    s := s + i;\r\n    break;\r\n  end;\r\n  exit s * 10 + i;\r\n",
       "110"},
      {"break as the last statement of the body, nothing after the loop",
       "  for i := 1 to n do\r\n  begin\r\n    s := s + i;\r\n    if s > 5 then\r\n      break;\r\n  end;\r\n",
       "0"},
      {"body of one line that breaks, then a statement",
       "  for i := 1 to n do\r\n    if i = 3 then break;\r\n  exit i;\r\n", "3"},
      {"body of one line that breaks, nothing after the loop",
       "  for i := n downto 1 do\r\n    if i = 5 then break;\r\n", "0"},
      {"inner counting loop left by break",
       "  for i := 1 to 3 do\r\n  begin\r\n    for j := 4 downto 1 do\r\n    begin\r\n      if j = i then\r\n"
       "        break;\r\n      s := s + j;\r\n    end;\r\n    s := s * 10;\r\n  end;\r\n  exit s + i * 10 + j;\r\n",
       "9783"},
      {"both counting loops left by break, nothing after them",
       "  for i := 1 to n do\r\n  begin\r\n    for j := 1 to n do\r\n    begin\r\n      s := s + j;\r\n"
       "      if j = i then\r\n        break;\r\n    end;\r\n    if i = 2 then\r\n      break;\r\n  end;\r\n",
       "0"},
  };
  for (const auto& c : cases) {
    const AnsiString text =
        AnsiString("P: integer;\r\nfunction F(n: integer): integer;\r\nvar i, j, s: integer; x: float;\r\nbegin\r\n") +
        c.Body + "end;\r\nbegin\r\n  P := F(10);\r\nend";
    ExpectOptimisedAsPlain(text, c.Result, c.Name, true);
  }
}

// A call made as a statement, its result (if any) dropped, reports the same
// lines in both builds: last in the main program or in a procedure's body,
// and followed by another statement.
TEST(AblOptimize, CallStatementsReportThePlainLines) {
  struct Case {
    const char* Name = "";
    const char* Main = "";  // statements of the main program; F(n) a function, Q(n) a procedure, both set P
    const char* Body = "";  // statements of G(n), which the main program calls as P := G(10)
    const char* Result = "";
  } cases[] = {
      {"function call last in the main program", "  F(10);\r\n", "  exit n;\r\n", "10"},
      {"procedure call last in the main program", "  Q(10);\r\n", "  exit n;\r\n", "11"},
      {"two calls last in the main program", "  Q(10);\r\n  F(20);\r\n", "  exit n;\r\n", "20"},
      {"function call, then a statement", "  F(10);\r\n  P := P + 1;\r\n", "  exit n;\r\n", "11"},
      {"function call last in a function's body", "  P := G(10);\r\n", "  F(n);\r\n", "0"},
      {"procedure call last in a function's body", "  P := G(10);\r\n", "  Q(n);\r\n", "0"},
      {"function call in a function's body, then a statement", "  P := G(10);\r\n", "  F(n);\r\n  exit P * 2;\r\n",
       "20"},
  };
  for (const auto& c : cases) {
    const AnsiString text =
        AnsiString("P: integer;\r\nfunction F(n: integer): integer;\r\nbegin\r\n  P := n;\r\n  exit n * 3;\r\nend;\r\n"
                   "function Q(n: integer);\r\nbegin\r\n  P := n + 1;\r\nend;\r\n"
                   "function G(n: integer): integer;\r\nbegin\r\n") +
        c.Body + "end;\r\nbegin\r\n" + c.Main + "end";
    ExpectOptimisedAsPlain(text, c.Result, c.Name, true);
  }
}

TEST(AblOptimize, ConditionsJumpOnTheComparisonItself) {
  // Every comparison, both outcomes, integer and float operands, variables
  // and constants on the right, two of them joined by AND or OR; the same as
  // the plain sequence.
  const char* conditions[] = {"i < 2",   "i > 2",    "i = 2",   "i <> 2",    "i <= 2",   "i >= 2",
                              "i < j",   "i >= j",   "x < 0.5", "x > 1",     "x = y",    "x <> 2.5",
                              "i < 2.5", "x <= i",   "i = -1",  "j > 3000000000",
                              "(i < 3) AND (j = 3)", "(i > 2) OR (j <> 3)", "(i = 2) OR (x > 1)",
                              "(x < 0.5) AND (i >= j)", "not ((i < j) OR (i = 3))", "(i <= j) AND (j - i < 1)"};
  for (const char* cond : conditions) {
    for (const char* values : {"2; j: integer = 3; x: float = 0.25; y: float = 0.25",
                               "3; j: integer = 3; x: float = 2.5; y: float = 1"}) {
      const AnsiString text = AnsiString("P: integer; var i: integer = ") + values +
                              "; begin if " + cond + " then P := 1 else P := 2; while " + cond +
                              " do begin P := P + 10; break; end; end";
      const TOptOutcome plain = OptCompileAndRun(text, 0);
      const TOptOutcome lean = OptCompileAndRun(text, CompileOptimization);
      EXPECT_ANSI_EQ(plain.Result, lean.Result) << cond << " with " << values;
      EXPECT_ANSI_EQ(plain.Error, lean.Error) << cond;
      EXPECT_FALSE(lean.Result.empty()) << cond;
    }
  }
}

// The names of the instructions of a procedure, from its entry label to the
// next procedure or the program's start.
// The rows of the procedure whose entry label is entry, as the compile left
// them: its labels and instructions, up to the next entry.
std::vector<TCodeRow> OptProcRows(const char* text, const char* entry, bool clearProcVars = false) {
  TCompiler c;
  if (clearProcVars) c.SetClearProcVars(1);
  c.CompileText(text, 0, false);
  std::vector<TCodeRow> rows;
  bool inProc = false;
  for (const TCodeRow& row : c.CodeMap()) {
    if (row.Code == crLabel && row.Cmnd != 0)  // an entry or the start
      inProc = c.LabelText(row.Val1) == entry;
    else if (inProc)
      rows.push_back(row);
  }
  return rows;
}

std::vector<AnsiString> OptProcBody(const char* text, const char* entry) {
  std::vector<AnsiString> body;
  for (const TCodeRow& row : OptProcRows(text, entry))
    if (row.Code == crInstruction) body.push_back(OpcodeName(row.Cmnd));
  return body;
}

TEST(AblOptimize, RecursiveCallRunsNineInstructionsAndTheLastCallFour) {
  // The recursion of the speed benchmark: the frame, temporaries included,
  // is reserved at the entry, the test of the argument jumps by itself, the
  // arguments are pushed as they are computed, the first call drops its
  // argument as it returns, the second result is added in the result
  // register and both exits close the frame as they return, the first
  // taking its parameter into the result on the way.
  EXPECT_EQ((std::vector<AnsiString>{"InitLocalVars", "JumpUnlessCmpIntStackImm", "ReturnIntStack",
                                     "PushSubIntStackImm", "CallDrop", "IntRegToStack", "PushSubIntStackImm", "Call",
                                     "AddIntRegStack", "FrameReturn"}),
            OptProcBody("P: integer;\r\nfunction Fib(n: integer): integer;\r\nbegin\r\n  if n < 2 then exit n;\r\n  exit "
                        "Fib(n - 1) + Fib(n - 2);\r\nend;\r\nbegin\r\n  P := Fib(27);\r\nend",
                        "@Fib"));
}

TEST(AblOptimize, ResultsSetOnBothBranchesReturnWithoutAMoveOrAJoin) {
  // Each branch returns the parameter it picks; the loop's value leaves
  // from the parameter it was left in.
  EXPECT_EQ((std::vector<AnsiString>{"InitLocalVars", "JumpUnlessCmpIntStackStack", "ReturnIntStack", "ReturnIntStack"}),
            OptProcBody("P: integer;\r\nfunction Max(a, b: integer): integer;\r\nbegin\r\n"
                        "  if a > b then result := a else result := b;\r\nend;\r\nbegin\r\n  P := Max(2, 5);\r\nend",
                        "@Max"));
  EXPECT_EQ((std::vector<AnsiString>{"InitLocalVars", "JumpUnlessCmpIntStackImm", "ModIntStackStackStack",
                                     "IntStackToStack", "IntStackToStack", "JumpUnlessCmpIntStackImm", "ReturnIntStack"}),
            OptProcBody("P: integer;\r\nfunction Gcd(a, b: integer): integer;\r\nvar t: integer;\r\nbegin\r\n"
                        "  while b <> 0 do\r\n  begin\r\n    t := a MOD b;\r\n    a := b;\r\n    b := t;\r\n  end;\r\n"
                        "  result := a;\r\nend;\r\nbegin\r\n  P := Gcd(12, 18);\r\nend",
                        "@Gcd"));
}

TEST(AblOptimize, LoopTestsRunNoJumpAndCaseLabelsReadTheSelectorItself) {
  // The computed test of the loop is copied to its end, turned round: a
  // pass runs no jump of its own.
  EXPECT_EQ((std::vector<AnsiString>{"InitLocalVars", "IntCodeToStack", "MulIntStackStackStack",
                                     "JumpUnlessCmpIntStackStack", "ModIntStackStackStack", "JumpUnlessCmpIntStackImm",
                                     "ReturnIntImm", "AddIntStackImm", "MulIntStackStackStack",
                                     "JumpUnlessCmpIntStackStack", "ReturnIntImm"}),
            OptProcBody("P: integer;\r\nfunction IsPrime(n: integer): integer;\r\nvar d: integer;\r\nbegin\r\n"
                        "  d := 2;\r\n  while d * d <= n do\r\n  begin\r\n    if n MOD d = 0 then exit 0;\r\n"
                        "    d := d + 1;\r\n  end;\r\n  exit 1;\r\nend;\r\nbegin\r\n  P := IsPrime(7);\r\nend",
                        "@IsPrime"));
  // Every label group compares the parameter itself; the selector's copy
  // is gone, a Nop keeps the case's own line for the debugger.
  EXPECT_EQ((std::vector<AnsiString>{"InitLocalVars", "Nop", "JumpUnlessCmpIntStackImm", "ReturnIntImm",
                                     "JumpUnlessCmpIntStackImm", "ReturnIntImm", "ReturnIntImm"}),
            OptProcBody("P: integer;\r\nfunction Kind(k: integer): integer;\r\nbegin\r\n  case k of\r\n"
                        "    1: result := 5;\r\n    2: result := 7;\r\n  else\r\n    result := 9;\r\n  end;\r\nend;\r\n"
                        "begin\r\n  P := Kind(2);\r\nend",
                        "@Kind"));
}

// The calls, copies back and drops of the main block, with the count each
// gives up.
std::vector<std::pair<AnsiString, Integer>> OptCallSteps(const char* text) {
  std::vector<std::pair<AnsiString, Integer>> steps;
  for (const TCodeRow& row : OptProcRows(text, "@Start")) {
    if (row.Code != crInstruction) continue;
    const AnsiString name = OpcodeName(row.Cmnd);
    if (name == "CallDrop") steps.push_back({name, row.Val3});
    if (name == "DoneLocalVars") steps.push_back({name, row.Val1});
    if (name == "Call" || name == "PopIntData") steps.push_back({name, 0});
  }
  return steps;
}

// The copies back a callee leaves needless become drops, merged with the
// drop of the arguments, and the call's return makes the whole of it: Show
// writes neither parameter, Keep its first, whose copy stands between its
// call and the drop of the other. A run of drops merges whole, however
// long: a drop merged into the one before stays one the next may merge
// into (Show4 writes none of its four parameters, so each copy back
// becomes a drop of one).
TEST(AblOptimize, CallReturnGivesUpTheArgumentsWithTheCopiesBackLeftOut) {
  const struct {
    const char* Name;
    const char* Text;
    const char* Result;
    std::vector<std::pair<AnsiString, Integer>> Steps;
  } cases[] = {
      {"copies back left out",
       "P: integer; var g, h: integer;\r\nfunction Show(a, b: integer);\r\nbegin\r\n  P := a + b;\r\nend;\r\n"
       "function Keep(a, b: integer);\r\nbegin\r\n  a := a + b;\r\nend;\r\nbegin\r\n  g := 1;\r\n  h := 2;\r\n"
       "  Show(g, h);\r\n  Keep(g, h);\r\n  P := P + g;\r\nend",
       "6",
       {{"CallDrop", 2}, {"Call", 0}, {"PopIntData", 0}, {"DoneLocalVars", 1}}},
      {"four copies back left out",
       "P: integer; var g, h, i, j: integer;\r\nfunction Show4(a, b, c, d: integer);\r\nbegin\r\n"
       "  P := a + b + c + d;\r\nend;\r\nbegin\r\n  g := 1;\r\n  h := 2;\r\n  i := 3;\r\n  j := 4;\r\n"
       "  Show4(g, h, i, j);\r\n  P := P + g;\r\nend",
       "11",
       {{"CallDrop", 4}}},
  };
  for (const auto& c : cases) {
    ExpectOptimisedAsPlain(c.Text, c.Result, c.Name, true);
    EXPECT_EQ(c.Steps, OptCallSteps(c.Text)) << c.Name;
  }
}

// A nested procedure that leaves its parameter and the variable it was
// given alone: the argument is pushed and given up by the call's return,
// nothing is copied back.
TEST(AblOptimize, NestedCallCopiesBackOnlyWhatItsCalleeMayChange) {
  const char* text =
      "P: integer;\r\nfunction Outer(n: integer): integer;\r\nvar total, k: integer;\r\n"
      "  function Bump(x: integer): integer;\r\n  begin\r\n    total := total + x;\r\n    exit total MOD 97;\r\n"
      "  end;\r\nbegin\r\n  for k := 1 to n do\r\n    Bump(k);\r\n  exit total;\r\nend;\r\nbegin\r\n  P := Outer(4);\r\nend";
  ExpectOptimisedAsPlain(text, "10", "nested call in a loop", true);
  const std::vector<AnsiString> body = OptProcBody(text, "@Outer");
  EXPECT_NE(std::find(body.begin(), body.end(), "LocalCallDrop"), body.end());
  EXPECT_EQ(std::find(body.begin(), body.end(), "PopIntStack"), body.end());
}

// A procedure that holds nested procedures: what they write of its frame
// through their outer one is what it writes, so its callers copy back only
// the arguments that may change. F hands G its locals a and b; a wrong drop
// shows as the value F gave.
TEST(AblOptimize, CallOfAProcedureWithNestedOnesCopiesBackWhatTheyMayChange) {
  struct Case {
    const char* Name;
    const char* G;       // the procedure G(n, m: integer) with its nested ones
    const char* Result;  // F's a * 100 + b after G(a, b) from a = 1, b = 2
    Integer Pops;        // copies back left in F
  } cases[] = {
      {"nested procedure writes neither parameter",
       "function G(n, m: integer);\r\nvar t: integer;\r\n  function S: integer;\r\n  begin\r\n    t := n + m;\r\n"
       "    exit t;\r\n  end;\r\nbegin\r\n  S;\r\nend;\r\n",
       "102", 0},
      {"nested procedure writes the second parameter",
       "function G(n, m: integer);\r\n  function S;\r\n  begin\r\n    m := m + n * 5;\r\n  end;\r\n"
       "begin\r\n  S;\r\nend;\r\n",
       "107", 1},
      {"nested procedure writes a parameter through its own parameter",
       "function G(n, m: integer);\r\n  function S(x: integer);\r\n  begin\r\n    x := x + 8;\r\n  end;\r\n"
       "begin\r\n  S(n);\r\nend;\r\n",
       "902", 1},
      {"procedure nested two deep writes a parameter",
       "function G(n, m: integer);\r\n  function S;\r\n    function T;\r\n    begin\r\n      n := 4;\r\n"
       "    end;\r\n  begin\r\n    T;\r\n  end;\r\nbegin\r\n  S;\r\nend;\r\n",
       "402", 2},
      {"nested procedure writes a parameter through a sibling it calls",
       "function G(n, m: integer);\r\n  function W;\r\n  begin\r\n    m := 3;\r\n  end;\r\n"
       "  function S;\r\n  begin\r\n    W;\r\n  end;\r\nbegin\r\n  S;\r\nend;\r\n",
       "103", 2},
      {"nested procedure gives a parameter to a procedure that writes it",
       "function H(x: integer);\r\nbegin\r\n  x := 6;\r\nend;\r\n"
       "function G(n, m: integer);\r\n  function S;\r\n  begin\r\n    H(n);\r\n  end;\r\nbegin\r\n  S;\r\nend;\r\n",
       "602", 2},
      {"recursive procedure whose nested one writes a parameter on the deepest call only",
       "function G(n, m: integer);\r\n  function S;\r\n  begin\r\n    m := m * 10;\r\n  end;\r\n"
       "begin\r\n  if n < 3 then begin\r\n    n := n + 1;\r\n    G(n, m);\r\n  end else\r\n    S;\r\nend;\r\n",
       "320", 2},
      {"nested procedure calling itself writes a parameter on its deepest call",
       "function G(n, m: integer);\r\n  function S(d: integer);\r\n  begin\r\n    if d = 0 then m := m + 40\r\n"
       "    else S(d - 1);\r\n  end;\r\nbegin\r\n  S(2);\r\nend;\r\n",
       "142", 2},
      {"nested procedure writes a parameter inside a protected block",
       "function G(n, m: integer);\r\n  function S;\r\n  begin\r\n    m := m + 3;\r\n    m := 10 DIV (m - 5);\r\n"
       "  end;\r\nbegin\r\n  try\r\n    S;\r\n  except\r\n  end;\r\nend;\r\n",
       "105", 1},
      {"nested procedure writes a parameter in a loop",
       "function G(n, m: integer);\r\nvar i: integer;\r\n  function S;\r\n  begin\r\n    m := m * 2;\r\n  end;\r\n"
       "begin\r\n  for i := 1 to 3 do\r\n    S;\r\nend;\r\n",
       "116", 1},
  };
  for (const Case& c : cases) {
    const std::string text = std::string("P: integer;\r\n") + c.G +
                             "function F: integer;\r\nvar a, b: integer;\r\nbegin\r\n  a := 1;\r\n  b := 2;\r\n"
                             "  G(a, b);\r\n  exit a * 100 + b;\r\nend;\r\nbegin\r\n  P := F;\r\nend";
    ExpectOptimisedAsPlain(text.c_str(), c.Result, c.Name, true);
    const std::vector<AnsiString> body = OptProcBody(text.c_str(), "@F");
    EXPECT_EQ(c.Pops, std::count_if(body.begin(), body.end(), [](const AnsiString& op) { return op.rfind("Pop", 0) == 0; }))
        << c.Name;
  }
}

// A copy back into a global stays when anything the call runs may write
// the global, however far down the calls and in whatever order the bodies
// came: F's body ends before those of H and K, so what K writes reaches F
// only through H, a round after F was looked at. A dropped copy shows as
// K's value of g, where the copy back gives g the argument's.
TEST(AblOptimize, CopyBackIntoAGlobalStaysWhenACalleeDownTheChainWritesIt) {
  struct Case {
    const char* Name;
    const char* K;       // the body of K
    const char* Result;  // g after F(g) from g = 1
    Integer Pops;        // copies back left in the main block
  } cases[] = {
      {"global written two calls down, bodies after the caller", "g := g + 100", "1", 1},
      {"other global written two calls down, bodies after the caller", "w := g + 100", "1", 0},
  };
  for (const Case& c : cases) {
    const std::string text =
        std::string("P: integer; var g, w: integer;\r\nfunction H; forward;\r\nfunction K; forward;\r\n"
                    "function F(x: integer);\r\nbegin\r\n  H;\r\nend;\r\nforward H;\r\nbegin\r\n  K;\r\nend;\r\n"
                    "forward K;\r\nbegin\r\n  ") +
        c.K + ";\r\nend;\r\nbegin\r\n  g := 1;\r\n  F(g);\r\n  P := g;\r\nend";
    ExpectOptimisedAsPlain(text.c_str(), c.Result, c.Name, true);
    const std::vector<AnsiString> body = OptProcBody(text.c_str(), "@Start");
    EXPECT_EQ(c.Pops, std::count_if(body.begin(), body.end(), [](const AnsiString& op) { return op.rfind("Pop", 0) == 0; }))
        << c.Name;
  }
}

// A copy back into a global is itself a write of the global, found only
// as the link counts the copies back that stay, round by round: A's copy
// back from W keeps g written, and so B writes g through A, which the
// copy back after B(g) must see. Counted from the writes of the round
// before A's copy back was, it would go, and g would keep W's value.
TEST(AblOptimize, CopyBackIntoAGlobalStaysWhenACopyBackDownTheChainWritesIt) {
  struct Case {
    const char* Name;
    const char* W;       // the body of W(x)
    Integer Pops;        // copies back left in the main block
  } cases[] = {
      {"argument written two calls down, copied back into the global", "x := x + 4", 1},
      {"argument only read two calls down", "P := x", 0},
  };
  for (const Case& c : cases) {
    const std::string text = std::string("P: integer; var g: integer;\r\nfunction W(x: integer);\r\nbegin\r\n  ") +
                             c.W +
                             ";\r\nend;\r\nfunction A;\r\nbegin\r\n  W(g);\r\nend;\r\n"
                             "function B(y: integer);\r\nbegin\r\n  A;\r\nend;\r\n"
                             "begin\r\n  g := 1;\r\n  B(g);\r\n  P := g;\r\nend";
    ExpectOptimisedAsPlain(text.c_str(), "1", c.Name, true);
    const std::vector<AnsiString> body = OptProcBody(text.c_str(), "@Start");
    EXPECT_EQ(c.Pops, std::count_if(body.begin(), body.end(), [](const AnsiString& op) { return op.rfind("Pop", 0) == 0; }))
        << c.Name;
  }
}

// A code map row keeps a write-back's parameter number and static-link
// choice in narrow fields. Numbers past them must keep their meaning, not
// wrap into a small one: a parameter from the 64th on is not followed, so
// its copy back stays, and a call many frames out cannot write the
// caller's variables, so its copy back goes. A wrap shows as a count of
// copies back other than the plain reading gives.
TEST(AblOptimize, WriteBacksOfFarParametersAndFarLinksKeepTheirMeaning) {
  // G(p0..p257) writes p1 only: p1's copy back and those from p64 on stay.
  std::string params, args;
  for (Integer i = 0; i < 258; ++i) {
    params += (i ? ", p" : "p") + std::to_string(i);
    args += (i ? ", a" : "a") + std::to_string(i);
  }
  const std::string wide = "P: integer;\r\nfunction G(" + params + ": integer);\r\nbegin\r\n  p1 := p0 + 1;\r\nend;\r\n"
                           "function F: integer;\r\nvar " + args + ": integer;\r\nbegin\r\n  a0 := 4;\r\n  G(" + args +
                           ");\r\n  exit a1 * 10 + a257;\r\nend;\r\nbegin\r\n  P := F;\r\nend";
  // L18, nested 17 frames inside L1, hands its variable w to L1's S, which
  // writes L1's v in the same slot one frame out: S cannot reach w.
  std::string deep = "P: integer;\r\nfunction L1: integer;\r\nvar v: integer;\r\n"
                     "function S(x: integer);\r\nbegin\r\n  v := x + 1;\r\nend;\r\n";
  for (Integer level = 2; level <= 18; ++level)
    deep += "function L" + std::to_string(level) + ": integer;\r\nvar w: integer;\r\n";
  deep += "begin\r\n  w := 5;\r\n  S(w);\r\n  exit w * 10 + v;\r\nend;\r\n";
  for (Integer level = 17; level >= 1; --level)
    deep += "begin\r\n  exit L" + std::to_string(level + 1) + ";\r\nend;\r\n";
  deep += "begin\r\n  P := L1;\r\nend";
  struct Case {
    const char* Name;
    std::string Text;
    const char* Entry;   // the caller
    const char* Result;
    Integer Pops;        // copies back left in the caller
  } cases[] = {
      {"parameters past 255", wide, "@F", "50", 258 - 64 + 1},
      {"call seventeen frames out", deep, "@L18", "56", 0},
  };
  for (const Case& c : cases) {
    ExpectOptimisedAsPlain(c.Text.c_str(), c.Result, c.Name, true);
    const std::vector<AnsiString> body = OptProcBody(c.Text.c_str(), c.Entry);
    EXPECT_EQ(c.Pops, std::count_if(body.begin(), body.end(), [](const AnsiString& op) { return op.rfind("Pop", 0) == 0; }))
        << c.Name;
  }
}

// The names of the instructions in the body of the program's counting loop.
std::vector<AnsiString> OptLoopBody(const char* text) {
  TCompiler c;
  c.CompileText(text, 0, false);
  std::vector<AnsiString> body;
  bool inLoop = false;
  for (const TCodeRow& row : c.CodeMap()) {
    if (row.Code == crLabel)
      inLoop = c.LabelText(row.Val1) == "@ForStart";
    else if (inLoop && row.Code == crInstruction)
      body.push_back(OpcodeName(row.Cmnd));
  }
  return body;
}

TEST(AblOptimize, CountingLoopRunsTwoInstructionsPerPass) {
  // The loop of the speed benchmark: the addition in place and the step
  // with its test and jump; the plain form needs eight.
  EXPECT_EQ((std::vector<AnsiString>{"AddIntDataData", "ForUpIntDataReg"}),
            OptLoopBody("P: integer; var i, s: integer; begin for i := 1 to 10 do s := s + i; P := s; end"));
}

// The rows of the code map from the first row of a label named `label`
// to the last row that jumps back to it: the loop it heads.
std::vector<TCodeRow> OptLoopRows(TCompiler& c, const char* label) {
  const std::vector<TCodeRow>& map = c.CodeMap();
  for (size_t h = 0; h < map.size(); ++h) {
    if (map[h].Code != crLabel || c.LabelText(map[h].Val1) != label) continue;
    size_t end = h;
    for (size_t k = h; k < map.size(); ++k)
      for (const auto& [kind, value] : {std::pair{map[k].Loc1, map[k].Val1}, std::pair{map[k].Loc3, map[k].Val3}})
        if (kind == okLabel && value == map[h].Val1) end = k;
    return std::vector<TCodeRow>(map.begin() + static_cast<std::ptrdiff_t>(h), map.begin() + static_cast<std::ptrdiff_t>(end) + 1);
  }
  return {};
}

// How many rows of the loop headed by label set a place to a constant; -1
// when no such loop was compiled, so a case expecting none cannot pass on a
// label that is missing.
Integer OptConstantLoadsIn(const char* text, const char* label) {
  TCompiler c;
  c.SetClearProcVars(1);
  c.CompileText(text, 0, false);
  const std::vector<TCodeRow> rows = OptLoopRows(c, label);
  if (rows.empty()) return -1;
  Integer loads = 0;
  for (const TCodeRow& row : rows)
    if (row.Code == crInstruction && InstructionTable[static_cast<size_t>(row.Cmnd)].Family == TOpFamily::CodeTo) ++loads;
  return loads;
}

TEST(AblOptimize, ConstantsOfALoopAreLoadedOnceBeforeIt) {
  // Each program runs alike with and without the optimiser, lines under
  // the debugger included; the loop headed by Label keeps Loads constant
  // loads of its own.
  // More labels before the loop than the look for loops around a load
  // keeps: it counts the body as having one, and the loads still move.
  std::string manyLabels = "P: integer;\r\nvar i, n: integer; s: string;\r\nbegin\r\n";
  for (int k = 1; k <= 80; ++k) manyLabels += "  if n = " + std::to_string(k) + " then n := n + 1;\r\n";
  manyLabels += "  for i := 1 to 3 do\r\n    s := s + 'a';\r\n  P := n * 100 + StrLen(s);\r\nend";
  struct Case {
    const char* Name;
    const char* Text;
    const char* Result;
    const char* Label;
    Integer Loads;
  } cases[] = {
      {"float constant divided by the counter in a procedure",
       "P: float;\r\nfunction S(n: integer): float;\r\nvar k: integer; acc, t: float;\r\nbegin\r\n  for k := 1 to n do\r\n"
       "  begin\r\n    t := 1 / k;\r\n    acc := acc + t * t;\r\n  end;\r\n  result := acc;\r\nend;\r\nbegin\r\n"
       "  P := S(4) * 144;\r\nend",
       "205", "@ForStart", 0},
      {"text constants compared and appended",
       "P: integer;\r\nvar i, n: integer; s: string;\r\nbegin\r\n  for i := 1 to 6 do\r\n    s := s + '1';\r\n"
       "  for i := 1 to 6 do\r\n    if s[i] = '1' then\r\n      n := n + i;\r\n  P := n;\r\nend",
       "21", "@ForStart", 0},
      {"one temporary for two constants stays",
       "P: integer;\r\nvar i, n: integer; s: string;\r\nbegin\r\n  for i := 1 to 7 do\r\n  begin\r\n    s := s + 'x';\r\n"
       "    if s = 'xxxxx' then n := n + i;\r\n  end;\r\n  P := n * 100 + StrLen(s);\r\nend",
       "507", nullptr, 0},
      {"loop that never runs",
       "P: float;\r\nvar k: integer; acc: float = 2;\r\nbegin\r\n  for k := 3 to 1 do\r\n    acc := acc + 1 / k;\r\n"
       "  P := acc;\r\nend",
       "2", nullptr, 0},
      {"while loop with a text constant",
       "P: integer;\r\nvar j: integer; s: string = '------';\r\nbegin\r\n  j := 2;\r\n  while j <= 6 do\r\n  begin\r\n"
       "    s[j] := '+';\r\n    j := j + 2;\r\n  end;\r\n  if s = '-+-+-+' then P := j;\r\nend",
       "8", nullptr, 0},
      {"constant of an inner loop leaves both loops",
       "P: float;\r\nvar i, k: integer; acc: float;\r\nbegin\r\n  for i := 1 to 3 do\r\n    for k := 1 to 4 do\r\n"
       "      acc := acc + 2 / k;\r\n  P := acc * 6;\r\nend",
       "75", nullptr, 0},
      {"error in the loop before the constant is loaded",
       "P: float;\r\nvar k, z: integer; acc: float;\r\nbegin\r\n  try\r\n    for k := 2 downto -1 do\r\n    begin\r\n"
       "      z := 12 DIV k;\r\n      acc := acc + 1 / k;\r\n    end;\r\n  except\r\n    acc := acc * 4 + z;\r\n  end;\r\n"
       "  P := acc;\r\nend",
       "18", nullptr, 0},
      {"text constant compared with what a call answers",
       "P: integer;\r\nvar k, n: integer;\r\nfunction Name(i: integer): string;\r\nbegin\r\n"
       "  if i MOD 2 = 0 then result := 'b' else result := 'a';\r\nend;\r\nbegin\r\n  for k := 1 to 4 do\r\n"
       "    if Name(k) = 'b' then n := n + k;\r\n  P := n;\r\nend",
       "6", "@ForStart", 0},
      {"constant divided in the temporary it was loaded into stays",
       "P: float;\r\nvar k: integer; acc: float;\r\nfunction Half(x: float): float;\r\nbegin\r\n  result := x / 2;\r\nend;\r\n"
       "begin\r\n  for k := 1 to 4 do\r\n    acc := acc + Half(1 / k);\r\n  P := acc * 24;\r\nend",
       "25", nullptr, 0},
      {"error raised in a protected block inside the loop",
       "P: integer;\r\nvar k, n: integer; s: string;\r\nbegin\r\n  for k := 1 to 5 do\r\n  begin\r\n"
       "    try\r\n      if k = 3 then raise 'x';\r\n      s := s + '1';\r\n    except\r\n"
       "      n := n + 10;\r\n    end;\r\n  end;\r\n  P := n * 100 + StrLen(s);\r\nend",
       "1004", "@ForStart", 0},
      {"finally part inside the loop, error taken by an outer handler",
       "P: integer;\r\nvar k, n: integer; s: string;\r\nbegin\r\n  try\r\n    for k := 1 to 5 do\r\n"
       "    begin\r\n      try\r\n        if k = 4 then raise 'x';\r\n        s := s + '1';\r\n"
       "      finally\r\n        n := n + 1;\r\n      end;\r\n    end;\r\n  except\r\n"
       "    n := n + 100;\r\n  end;\r\n  P := n * 100 + StrLen(s);\r\nend",
       "10403", "@ForStart", 0},
      {"halt through a finally part inside a procedure's loop",
       "P: integer;\r\nvar n: integer; s: string;\r\nfunction Q: integer;\r\n"
       "var k: integer; t: string;\r\nbegin\r\n  for k := 1 to 5 do\r\n  begin\r\n    try\r\n"
       "      if k = 3 then halt;\r\n      t := t + '1';\r\n      s := s + t;\r\n    finally\r\n"
       "      n := n + 1;\r\n    end;\r\n  end;\r\nend;\r\nbegin\r\n  Q;\r\n"
       "  P := n * 100 + StrLen(s);\r\nend",
       "303", "@ForStart", 0},
      {"error in a procedure's loop taken by the caller",
       "P: integer;\r\nvar n: integer; s: string;\r\nfunction Q(m: integer): integer;\r\n"
       "var k: integer; t: string;\r\nbegin\r\n  for k := 1 to 5 do\r\n  begin\r\n"
       "    if k = m then raise 'x';\r\n    t := t + 'ab';\r\n    s := s + t;\r\n  end;\r\n"
       "  result := StrLen(t);\r\nend;\r\nbegin\r\n  try\r\n    n := Q(9) + Q(3);\r\n  except\r\n"
       "    n := n + 1000;\r\n  end;\r\n  P := n * 100 + StrLen(s);\r\nend",
       "100036", "@ForStart", 0},
      {"while loop nested in a procedure's loop (its counter's start stays)",
       "P: integer;\r\nfunction Q(n: integer): integer;\r\nvar i, j: integer; s: string;\r\nbegin\r\n"
       "  for i := 1 to n do\r\n  begin\r\n    j := 0;\r\n    while j < i do\r\n    begin\r\n"
       "      s := s + 'q';\r\n      j := j + 1;\r\n    end;\r\n  end;\r\n  result := StrLen(s);\r\n"
       "end;\r\nbegin\r\n  P := Q(4);\r\nend",
       "10", "@ForStart", 1},
      {"float constant of an outer loop past the end of its inner loop (the variable's start stays)",
       "P: float;\r\nvar i, k, n: integer; acc, t: float;\r\nbegin\r\n  for i := 1 to 4 do\r\n  begin\r\n"
       "    k := 0;\r\n    while k < i do\r\n      k := k + 1;\r\n    n := n + k;\r\n    t := 1 / i;\r\n"
       "    acc := acc + t;\r\n  end;\r\n  P := acc * 12 + n;\r\nend",
       "35", "@ForStart", 1},
      {"float constant between the copied step of a loop and its own",
       "P: float;\r\nvar i, n: integer; acc, t: float;\r\nbegin\r\n  for i := 1 to 4 do\r\n    if i > 2 then\r\n"
       "      n := n + i\r\n    else\r\n    begin\r\n      t := 1 / i;\r\n      acc := acc + t;\r\n    end;\r\n"
       "  P := acc * 12 + n;\r\nend",
       "25", "@ForStart", 0},
      {"temporary loaded again after the loop for another loop",
       "P: integer;\r\nvar i: integer; s, t: string;\r\nbegin\r\n  for i := 1 to 3 do\r\n"
       "    s := s + 'a';\r\n  t := 'zz' + s;\r\n  for i := 1 to 2 do\r\n    t := t + 'c';\r\n"
       "  if t = 'zzaaacc' then P := 1 else P := 2;\r\nend",
       "1", "@ForStart", 0},
      {"loop behind many labels", manyLabels.c_str(), "3", "@ForStart", 0},
  };
  for (const auto& c : cases) {
    ExpectOptimisedAsPlain(c.Text, c.Result, c.Name, true);
    if (c.Label) EXPECT_EQ(OptConstantLoadsIn(c.Text, c.Label), c.Loads) << c.Name;
  }
}

TEST(AblOptimize, IntegerIntoFloatIsWidenedOnTheWayIntoItsRegister) {
  // The float loop of the speed benchmark: the loop variable is loaded and
  // widened by one instruction instead of a move and a conversion.
  const std::vector<AnsiString> body =
      OptLoopBody("P: float; var i: integer; x: float; begin for i := 1 to 10 do x := x * 0.5 + i / 3; P := x; end");
  EXPECT_EQ((std::vector<AnsiString>{"MulFltDataCodeToReg", "DivWidenIntDataCodeToReg", "AddFltRegRegToData",
                                     "ForUpIntDataReg"}),
            body);
}

// Whether the optimised code of text has an instruction of that name.
bool OptEmits(const AnsiString& text, const char* name) {
  TCompiler compiler;
  compiler.SetOptions(CompileOptimization);
  compiler.CompileText(text, 0, false);
  for (const TCodeRow& row : compiler.CodeMap())
    if (row.Code == crInstruction && OpcodeName(row.Cmnd) == name) return true;
  return false;
}

// Inside a protected block the pass works as outside: the test of a loop
// body that raises now and then jumps on its comparison, with no truth
// value stored and tested. What a handler, a finally block or the rest of
// the loop reads after a raise (the loop's limit in a register, a local,
// a text built before the raise) must still be there: results, errors and
// lines as the plain code gives them.
TEST(AblOptimize, ProtectedBlocksAreOptimisedInside) {
  const TPlainCase cases[] = {
      {"raise every fifth pass, the handler reads the error",
       "P: integer; var i, n, e: integer;\r\nbegin\r\n  for i := 1 to 40 do\r\n    try\r\n      n := n + 1;\r\n"
       "      if i MOD 5 = 0 then raise 'bad ' + IntToStr(i);\r\n    except\r\n"
       "      if StrLen(LastError) > 4 then e := e + 1;\r\n    end;\r\n  P := n * 100 + e + i;\r\nend",
       "4049"},
      {"finally runs and the raise goes on to the outer handler",
       "P: integer; var i, f, e: integer;\r\nbegin\r\n  for i := 1 to 12 do\r\n    try\r\n      try\r\n"
       "        if i MOD 4 = 0 then raise 'x';\r\n        P := P + i;\r\n      finally\r\n        f := f + 1;\r\n"
       "      end;\r\n    except\r\n      e := e + i;\r\n    end;\r\n  P := P * 10000 + f * 100 + e;\r\nend",
       "541224"},
      {"raise from a called procedure with locals",
       "P: integer; var i, bad: integer;\r\nfunction Part(x, d: integer): integer;\r\nvar q: integer;\r\nbegin\r\n"
       "  q := x * 3;\r\n  if x MOD d = 0 then raise 'part ' + IntToStr(q);\r\n  result := q - 1;\r\nend;\r\n"
       "begin\r\n  for i := 1 to 20 do\r\n    try\r\n      P := P + Part(i, 6);\r\n    except\r\n"
       "      bad := bad * 10 + StrLen(LastError);\r\n    end;\r\n  P := P * 1000 + bad;\r\nend",
       "505777"},
      {"handler inside a procedure keeps its locals",
       "P: integer;\r\nfunction Share(t, n: integer): integer;\r\nvar q, k: integer;\r\nbegin\r\n  k := t + 1;\r\n"
       "  try\r\n    q := t DIV n;\r\n    k := k + q;\r\n  except\r\n    q := -k;\r\n  end;\r\n  result := q * 100 + k;\r\n"
       "end;\r\nbegin\r\n  P := Share(9, 3) * 100000 + Share(4, 0);\r\nend",
       "31299505"},
      {"raise again out of the handler", "P: integer; var i: integer;\r\nbegin\r\n  for i := 1 to 3 do\r\n"
       "    try\r\n      if i = 2 then raise 'two';\r\n    except\r\n      raise;\r\n    end;\r\nend",
       "!"},
      // A try part that ends normally leaves its block registered in the
      // finally part: a raise there starts the finally part again, once.
      {"raise in a finally part after a normal try part",
       "P: integer; var i, n, k, f, e: integer;\r\nbegin\r\n  try\r\n    for i := 1 to 3 do\r\n      try\r\n"
       "        n := n + i;\r\n      finally\r\n"
       "        if (i = 2) AND (k = 0) then begin k := 1; raise 'again'; end;\r\n"
       "        f := f * 10 + i;\r\n      end;\r\n  except\r\n    e := 1;\r\n  end;\r\n"
       "  P := n * 10000 + f * 10 + e;\r\nend",
       "30121"},
      {"failing division in a finally part",
       "P: integer; var i, n, f, e: integer;\r\nbegin\r\n  try\r\n    for i := 1 to 3 do\r\n      try\r\n"
       "        n := n + i;\r\n      finally\r\n        f := f * 10 + 100 DIV (2 - i) + n;\r\n      end;\r\n"
       "  except\r\n    e := 1;\r\n  end;\r\n  P := n * 10000 + f * 10 + e;\r\nend",
       "31011"},
      {"raise from a loop in a finally part of a procedure",
       "P: integer;\r\nfunction Run(m: integer): integer;\r\nvar i, j, k, f: integer;\r\nbegin\r\n"
       "  try\r\n    for i := 1 to m do\r\n      try\r\n        f := f + 1000;\r\n      finally\r\n"
       "        for j := 1 to i do\r\n        begin\r\n"
       "          if (j = 2) AND (k < 2) then begin k := k + 1; raise 'again'; end;\r\n"
       "          f := f + j * 10 + k;\r\n        end;\r\n      end;\r\n  except\r\n    f := -f;\r\n  end;\r\n"
       "  result := f;\r\nend;\r\nbegin\r\n  P := Run(3);\r\nend",
       ""},
      {"raise in a nested finally part goes through both",
       "P: integer; var i, k, f, e: integer;\r\nbegin\r\n  for i := 1 to 3 do\r\n    try\r\n      try\r\n"
       "        f := f + 1;\r\n      finally\r\n        try\r\n          f := f * 2;\r\n        finally\r\n"
       "          if (i = 2) AND (k < 2) then begin k := k + 1; raise 'inner'; end;\r\n"
       "          f := f + 100;\r\n        end;\r\n      end;\r\n    except\r\n      e := e * 10 + i;\r\n"
       "    end;\r\n  P := f * 100 + e + k * 1000000;\r\nend",
       ""},
  };
  for (const auto& c : cases) ExpectOptimisedAsPlain(c.Text, c.Result, c.Name, true);
  // The test in the protected loop body of the first case.
  EXPECT_LT(OptCompileAndRun(cases[0].Text, CompileOptimization).Instructions,
            OptCompileAndRun(cases[0].Text, 0).Instructions);
  EXPECT_FALSE(OptEmits(cases[0].Text, "CondIntReg"));
  EXPECT_TRUE(OptEmits(cases[0].Text, "JumpUnlessCmpIntRegImm"));
}

// Comparisons joined by AND and OR in any grouping, with a division or
// remainder by a constant before them, as calendar and payroll rules are
// written: a jump on each comparison to where the condition goes on,
// instead of truth values combined and tested. A divisor of 0 or -1 may
// fail, so a comparison behind one is still reached; everything agrees
// with the plain code for every value.
TEST(AblOptimize, ConditionsOfManyComparisonsJumpOnEachOne) {
  const char* conditions[] = {
      "(m = 4) OR (m = 6) OR (m = 9) OR (m = 11)",
      "(m > 2) AND (m < 11) AND (m <> 7)",
      "(y MOD 4 = 0) OR (y MOD 100 = 3) OR (y DIV 400 = 5)",
      "(y MOD 4 = 0) AND (y MOD 100 <> 0) AND (m MOD 3 = 1) AND (y > 2000)",
      "(m = 1) OR (y MOD z = 0) OR (m = 12)",
      "(m = 1) OR (m = 2) OR (y MOD 0 = 0)",
      "(m = 5) OR (y MOD -1 = 0) OR (m = 6)",
      "((y MOD 4 = 0) AND (y MOD 100 <> 0)) OR (y MOD 400 = 0)",
      "(m < 3) OR ((m > 5) AND (m < 9))",
      "((m = 1) OR (m = 3)) AND ((y MOD 2 = 0) OR (m = 3))",
      "((m > 2) AND (m < 6)) OR ((m > 8) AND (y MOD 3 = 1)) OR (m = 12)",
      "(m > 3) AND ((y MOD z = 1) OR (m < 7))",
      "not ((m > 2) AND (m < 6) OR (y = 2000))",
      "(s = 'a') OR (s = 'e') OR (s = 'i')",
      "(x > 1.5) AND (x < 2.6) OR (s = 'b')",
      "(s <> 'c') AND ((x = 0.5) OR (y MOD 2 = 1))",
      "(x < 1) OR (m > 10) AND (s <> 'l')",
      "(x > 0.5) AND (x < 2) OR (s = 'k')",
      "((x < 2) AND (x > 0.5)) OR (x = 3)",
      "(x > 0.25) AND (x < 2.5)",
  };
  for (const char* cond : conditions) {
    for (const char* zero : {"0", "7"}) {
      const AnsiString text =
          AnsiString("P: integer; var y, m, n: integer; x: float; s: string; z: integer = ") + zero + ";\r\n" +
          "function Test(y, m, z: integer): integer;\r\nvar x: float; s: string;\r\nbegin\r\n"
          "  x := m / 4;\r\n  s := StrCopy('abcdefghijkl', m, 1);\r\n  if " + cond +
          " then result := 1 else result := 0;\r\nend;\r\nbegin\r\n  for y := 1996 to 2004 do\r\n"
          "    for m := 1 to 12 do\r\n    begin\r\n      x := m / 4;\r\n"
          "      s := StrCopy('abcdefghijkl', m, 1);\r\n      if " + cond +
          " then n := n + 1;\r\n      n := n * 3 + Test(y, m, z);\r\n      n := n MOD 1000003;\r\n    end;\r\n"
          "  P := n;\r\nend";
      const TOptOutcome plain = OptCompileAndRun(text, 0);
      const TOptOutcome lean = OptCompileAndRun(text, CompileOptimization);
      EXPECT_ANSI_EQ(plain.Result, lean.Result) << cond << " z=" << zero;
      EXPECT_ANSI_EQ(plain.Error, lean.Error) << cond << " z=" << zero;
      EXPECT_EQ(plain.Lines, lean.Lines) << cond << " z=" << zero;
      EXPECT_LE(lean.Instructions, plain.Instructions) << cond;
    }
  }
  // The months of thirty days: four comparisons, no truth value combined.
  const char* months =
      "P: integer;\r\nfunction Days(m: integer): integer;\r\nbegin\r\n"
      "  if (m = 4) OR (m = 6) OR (m = 9) OR (m = 11) then result := 30 else result := 31;\r\nend;\r\n"
      "begin\r\n  P := Days(4) * 100 + Days(5);\r\nend";
  EXPECT_FALSE(OptEmits(months, "OrIntStackStack"));
  EXPECT_FALSE(OptEmits(months, "CondIntStack"));
  EXPECT_ANSI_EQ("3031", OptCompileAndRun(months, CompileOptimization).Result);
  // A float constant with a fraction cannot ride in a comparison that
  // jumps: that comparison jumps in the row behind it, the others as usual.
  const char* rate =
      "P: integer; var k: integer; x: float;\r\nbegin\r\n  for k := 1 to 12 do\r\n  begin\r\n"
      "    x := k / 4;\r\n    if (x > 0.5) AND (x < 2) then P := P + 1;\r\n  end;\r\nend";
  EXPECT_FALSE(OptEmits(rate, "AndFltRegReg"));
  EXPECT_ANSI_EQ("5", OptCompileAndRun(rate, CompileOptimization).Result);
  // A leap year: an AND inside an OR.
  const char* leap =
      "P: integer;\r\nfunction Leap(y: integer): integer;\r\nbegin\r\n"
      "  if ((y MOD 4 = 0) AND (y MOD 100 <> 0)) OR (y MOD 400 = 0) then result := 1 else result := 0;\r\nend;\r\n"
      "begin\r\n  P := Leap(1900) * 1000 + Leap(2000) * 100 + Leap(2004) * 10 + Leap(2003);\r\nend";
  EXPECT_FALSE(OptEmits(leap, "AndIntStackStack"));
  EXPECT_FALSE(OptEmits(leap, "OrIntStackStack"));
  EXPECT_ANSI_EQ("110", OptCompileAndRun(leap, CompileOptimization).Result);
  // Texts compared with constants: the truth values are floats there.
  const char* vowel =
      "P: integer; var k: integer; c: string;\r\nbegin\r\n  for k := 1 to 11 do\r\n  begin\r\n"
      "    c := StrCopy('programmers', k, 1);\r\n"
      "    if (c = 'a') OR (c = 'e') OR (c = 'i') OR (c = 'o') OR (c = 'u') then P := P + 1;\r\n  end;\r\nend";
  EXPECT_FALSE(OptEmits(vowel, "OrFltRegReg"));
  EXPECT_ANSI_EQ("3", OptCompileAndRun(vowel, CompileOptimization).Result);
}

// The result (or "error: " and the message) of text compiled with options
// and run under the text compare rule, by the plain loop or, traced, by
// the one that decodes each instruction for the debugger.
AnsiString OptRunUnderRule(const AnsiString& text, Integer options, Integer rule, bool traced = false) {
  TCompiler c;
  c.SetOptions(options);
  c.SetClearProcVars(1);
  c.CompileText(text, 0, false);
  TProcessor p;
  p.SetCode(c.Code());
  if (!p.InitProcess()) return "no process";
  p.SetOptions(rule);
  AnsiString out;
  try {
    traced ? p.DebugCode() : p.ExecCode();
    out = test::MainResultText(p);
  } catch (const plat::Exception& e) {
    out = "error: " + e.Message();
  }
  p.DoneProcess();
  return out;
}

// Under each of the four compare rules the optimised code answers what the
// plain code answers, without an error, in either loop (the two reach the
// handlers through different dispatch); each rule must answer differently
// from the one before, or the program tells the rules apart too little to
// show anything.
void ExpectEveryRuleRunsAsPlain(const AnsiString& text) {
  AnsiString seen;
  for (const Integer rule : {Integer{0}, OptCaseSensitive, OptPatternCompare, OptPatternCompare | OptCaseSensitive}) {
    const AnsiString plain = OptRunUnderRule(text, 0, rule);
    EXPECT_EQ(plain.find("error"), AnsiString::npos) << rule << ": " << plain;
    EXPECT_ANSI_EQ(plain, OptRunUnderRule(text, CompileOptimization, rule)) << "rule " << rule;
    EXPECT_ANSI_EQ(plain, OptRunUnderRule(text, CompileOptimization, rule, true)) << "traced, rule " << rule;
    EXPECT_NE(seen, plain) << rule;
    seen = plain;
  }
}

// A text compared with a constant of one character (or none) jumps on the
// character itself, in a case label and in a condition, with the text in a
// slot, a register or a global and the constant on either side. Every
// compare rule (case-blind, case-exact, the pattern compare where '?' is
// any character) answers as the plain sequence does, characters outside
// the text (the empty text) included; longer constants keep their load.
TEST(AblOptimize, TextsComparedWithACharacterJumpOnIt) {
  const char* text =
      "P: string; var k: integer; s, c: string;\r\n"
      "function Kind(c: string): integer;\r\nbegin\r\n"
      "  case c of\r\n    'a', 'E': result := 1;\r\n    '?': result := 2;\r\n    '': result := 3;\r\n"
      "    'ab': result := 4;\r\n    'z': result := 5;\r\n  else\r\n    result := 0;\r\n  end;\r\n"
      "  if c > 'b' then result := result + 10;\r\nend;\r\n"
      "begin\r\n  s := 'aAeE?zb';\r\n  for k := 0 to 10 do\r\n  begin\r\n"
      "    P := P + IntToStr(Kind(s[k]));\r\n"
      "    if s[k] < 'b' then P := P + 'l';\r\n    if 'E' <= s[k] then P := P + 'g';\r\n"
      "    c := s[k];\r\n    if (c = '?') OR (c = 'ab') OR ('' = c) then P := P + 'q';\r\n"
      "    if c <> 'A' then P := P + 'd';\r\n    P := P + ',';\r\n  end;\r\nend";
  ExpectEveryRuleRunsAsPlain(text);
  for (const char* name : {"JumpUnlessCmpStrStackImm", "JumpUnlessCmpStrRegImm", "JumpUnlessCmpStrDataImm"})
    EXPECT_TRUE(OptEmits(text, name)) << name;
  EXPECT_LT(OptCompileAndRun(text, CompileOptimization).Instructions, OptCompileAndRun(text, 0).Instructions);
  ExpectOptimisedAsPlain(text, "", "lines of the text case", false);
}

// The compares of one text with characters that jump to the same place
// (a case branch's list of labels, an OR of equality tests) share rows, up
// to four characters to a row, and leave what the single compares leave
// under every compare rule: a label list over two lines keeps a row to each
// line, the empty text and a longer text keep rows of their own, and texts
// of no character, of one and of two run through them.
TEST(AblOptimize, CharacterListsOfOneBranchShareCompares) {
  const char* text =
      "P: string; var k: integer; s, c: string;\r\n"
      "function Kind(c: string): integer;\r\nbegin\r\n  case c of\r\n"
      "    '0', '1', '2', '3', '4', '5', '6', '7', '8': result := 1;\r\n"
      "    'a', 'E', #184: result := 2;\r\n"
      "    '?', 'x',\r\n    'y': result := 3;\r\n"
      "    '', 'z': result := 4;\r\n"
      "    'ab', 'q': result := 5;\r\n"
      "  else\r\n    result := 0;\r\n  end;\r\nend;\r\n"
      "begin\r\n  s := '059aAeE?xyYzqQb' + #184 + #168;\r\n"
      "  for k := 0 to StrLen(s) + 1 do\r\n  begin\r\n    c := s[k];\r\n"
      "    P := P + IntToStr(Kind(c));\r\n"
      "    if (c = 'a') OR (c = 'x') OR (c = 'z') then P := P + 'o';\r\n"
      "    P := P + ',';\r\n  end;\r\n"
      "  P := P + IntToStr(Kind('ab')) + IntToStr(Kind('05'));\r\nend";
  ExpectEveryRuleRunsAsPlain(text);
  ExpectOptimisedAsPlain(text, "", "character lists", true);
  const std::vector<AnsiString> body = OptProcBody(text, "@Kind");
  const auto compares = std::count_if(body.begin(), body.end(), [](const AnsiString& name) {
    return name.rfind("JumpUnlessCmpStr", 0) == 0 && name.size() > 3 && name.substr(name.size() - 3) == "Imm";
  });
  // Nine digits in three rows, three letters in one, two lines in two,
  // the empty text and 'z' in two, 'q' in one.
  EXPECT_EQ(9, compares);
  // Rows holding several characters take the numbers of their own; the
  // one-character numbers, which older machines read by the low byte only,
  // never carry more than one.
  TCompiler c;
  c.CompileText(text, 0, false);
  int packed = 0;
  for (const TCodeRow& row : c.CodeMap()) {
    if (row.Code != crInstruction || row.Cmnd < 0 || row.Cmnd >= AllOpcodeCount) continue;
    const TOpDesc& d = InstructionTable[static_cast<size_t>(row.Cmnd)];
    if (d.Family != TOpFamily::CmpJump || d.Type != otStr) continue;
    if (d.Op == static_cast<std::uint8_t>(TArithOp::Or))
      ++packed;
    else
      EXPECT_LE(row.Val2, 0xFF) << OpcodeName(row.Cmnd);
  }
  // The digits' three rows, the letters, 'a' OR 'x' OR 'z'.
  EXPECT_EQ(5, packed);
  // Four characters to a row, the byte 0xFF in the highest place, a
  // character repeated, a zero character (which keeps a compare of its
  // own) and a negated chain of tests.
  ExpectEveryRuleRunsAsPlain(
      "P: string; var k: integer; s, c: string;\r\nbegin\r\n  s := 'ab?cA' + #255 + #0;\r\n"
      "  for k := 0 to StrLen(s) + 1 do\r\n  begin\r\n    c := s[k];\r\n"
      "    case c of\r\n      'a', 'a', '?', #255: P := P + '1';\r\n      #0, 'c': P := P + '2';\r\n"
      "    else\r\n      P := P + '0';\r\n    end;\r\n"
      "    if (c <> 'A') AND (c <> 'b') AND (c <> #255) then P := P + 'n';\r\n    P := P + ',';\r\n  end;\r\nend");
}

// Order compares with a character on either side, under each compare rule:
// letters of the code page's upper half (the two forms of the Cyrillic
// "yo" fold together only where case is ignored, and sort apart from the
// other letters by the collation, not by their bytes), the highest byte and
// the first one of the upper half, and the empty text before and after the
// text's end. Each row turned round must keep its meaning.
TEST(AblOptimize, CharacterComparesKeepTheirOrderUnderEveryRule) {
  const char* text =
      "P: string; var k: integer; s, t: string;\r\nbegin\r\n"
      "  s := 'aAeE?zb~' + #184 + #168 + #229 + #197 + #255 + #128;\r\n"
      "  for k := 0 to 15 do\r\n  begin\r\n    t := s[k];\r\n"
      "    if t < #184 then P := P + 'a';\r\n    if #184 < t then P := P + 'b';\r\n"
      "    if t > #168 then P := P + 'c';\r\n    if #168 >= t then P := P + 'd';\r\n"
      "    if t <= 'E' then P := P + 'e';\r\n    if 'e' > t then P := P + 'f';\r\n"
      "    if t >= #128 then P := P + 'g';\r\n    if #255 <= t then P := P + 'h';\r\n"
      "    if t = #168 then P := P + 'i';\r\n    if #184 <> t then P := P + 'j';\r\n"
      "    if '?' = t then P := P + 'k';\r\n    if t > '' then P := P + 'l';\r\n"
      "    P := P + ',';\r\n  end;\r\nend";
  ExpectEveryRuleRunsAsPlain(text);
  EXPECT_TRUE(OptEmits(text, "JumpUnlessCmpStrDataImm"));
  ExpectOptimisedAsPlain(text, "", "character compares", true);
}

// Stepping through a case goes from the branch that runs to the statement
// after the case, in plain and optimised code alike: the case's own clean-up
// and its jumps out of the branches report no line of their own, so the
// "end" of the case (line 8 in each program; lines count from 0) is never
// a stop.
TEST(AblOptimize, CaseStepsFromTheBranchToTheStatementAfter) {
  const char* head = "P: string; var k: integer; s: string = 'azq';\r\nfunction Kind(c: string; n: integer): integer;\r\n"
                     "begin\r\n";
  const char* tail = "  result := result + 1;\r\nend;\r\nbegin\r\n  for k := 1 to 3 do\r\n"
                     "    P := P + IntToStr(Kind(s[k], k));\r\nend";
  struct Case {
    const char* Name;
    const char* Body;  // lines 3..8, the case's "end" on line 8
    const char* Result;
  } cases[] = {
      {"text case with else",
       "  case c of\r\n    'a': result := 1;\r\n    'z': result := 5;\r\n  else\r\n    result := 0;\r\n  end;\r\n",
       "'261'"},
      {"text case without else",
       "  case c of\r\n    'a': result := 1;\r\n    'z':\r\n      result := 5;\r\n\r\n  end;\r\n", "'261'"},
      {"integer case with else",
       "  case n of\r\n    1: result := 1;\r\n    2, 4: result := 5;\r\n  else\r\n    result := 0;\r\n  end;\r\n",
       "'261'"},
      {"integer case without else",
       "  case n * 2 of\r\n    2: result := 1;\r\n    4:\r\n      result := 5;\r\n\r\n  end;\r\n", "'261'"},
      {"case ending in a case",
       "  case n of\r\n    1: result := 1;\r\n  else\r\n    case c of 'z': result := 5; 'q': result := 0; end;\r\n\r\n"
       "  end;\r\n",
       "'261'"},
  };
  for (const Case& c : cases) {
    const AnsiString text = AnsiString(head) + c.Body + tail;
    ExpectOptimisedAsPlain(text, c.Result, c.Name, true);
    const std::vector<Integer> lines = OptCompileAndRun(text, 0).Lines;
    EXPECT_EQ(std::count(lines.begin(), lines.end(), 8), 0) << c.Name;
    EXPECT_EQ(std::count(lines.begin(), lines.end(), 9), 3) << c.Name;  // the statement after, once a call
  }
  // A case that ends its function: the step goes to the function's end.
  ExpectOptimisedAsPlain(
      "P: integer; var k: integer;\r\nfunction F(n: integer): integer;\r\nbegin\r\n  case n of\r\n    1: result := 3;\r\n"
      "  else\r\n    result := 4;\r\n  end;\r\nend;\r\nbegin\r\n  for k := 1 to 2 do P := P * 10 + F(k);\r\nend",
      "34", "case ending its function", true);
}

// Whether the first division or remainder of a code map comes before its
// first jump: then no comparison decided earlier can skip it.
bool DividesBeforeAnyJump(const std::vector<TCodeRow>& map) {
  for (const TCodeRow& row : map) {
    if (row.Code != crInstruction) continue;
    const std::string name = OpcodeName(row.Cmnd);
    if (name.rfind("Div", 0) == 0 || name.rfind("Mod", 0) == 0) return true;
    if (name.find("Jump") != std::string::npos) return false;
  }
  return false;
}

// A divisor the source cannot write as a constant (a negative one compiles
// as a product): "if (m = 1) OR (y MOD k = 0) then P := 1" laid out as the
// compiler lays it out, with k a constant. Only a divisor that cannot fail
// lets the comparison of m skip the remainder; by -1 the smallest integer
// overflows, by 0 every value fails.
TEST(AblOptimize, RemainderByAConstantThatMayFailIsNeverSkipped) {
  const auto op = [](const char* name) { return test::OpcodeByName(name); };
  for (const char* divisor : {"7", "-1", "0"}) {
    TAnsiStrings info;
    const Integer one = info.Add(AnsiString("1")), zero = info.Add(AnsiString("0"));
    const Integer k = info.Add(AnsiString(divisor));
    std::vector<TCodeRow> map = {
        {crLabel, 0, 1, 0, okLabel, okNone},
        {crInstruction, op("IntDataToReg"), 3, 1, okGlobal, okRegister},
        {crInstruction, op("IntCodeToReg"), 2, 0, okRegister, okNone, one},
        {crInstruction, op("CmpIntRegReg"), 1, 2, okRegister, okRegister},
        {crInstruction, op("CondIntReg"), 1, 0, okRegister, okCondition},
        {crInstruction, op("IntDataToReg"), 2, 2, okGlobal, okRegister},
        {crInstruction, op("IntCodeToReg"), 3, 0, okRegister, okNone, k},
        {crInstruction, op("ModIntRegReg"), 2, 3, okRegister, okRegister},
        {crInstruction, op("IntCodeToReg"), 3, 0, okRegister, okNone, zero},
        {crInstruction, op("CmpIntRegReg"), 2, 3, okRegister, okRegister},
        {crInstruction, op("CondIntReg"), 2, 0, okRegister, okCondition},
        {crInstruction, op("OrIntRegReg"), 1, 2, okRegister, okRegister},
        {crInstruction, op("CmpIntRegImm"), 1, 0, okRegister, okImmediate},
        {crInstruction, op("JumpEqual"), 2, 0, okLabel, okNone},
        {crInstruction, op("IntCodeToReg"), 1, 0, okRegister, okNone, one},
        {crInstruction, op("IntRegToData"), 1, 1, okRegister, okGlobal},
        {crLabel, 0, 2, 0, okLabel, okNone},
    };
    Integer labels = 2;
    OptimizeFlow(map, {0, 0}, info, [&labels] { return ++labels; });
    EXPECT_EQ(AnsiString(divisor) != "7", DividesBeforeAnyJump(map)) << divisor;
  }
  // A float quotient: by a constant other than zero it cannot fail.
  for (const char* divisor : {"4", "0.0"}) {
    TCompiler c;
    c.SetOptions(CompileOptimization);
    c.CompileText(AnsiString("P: integer; var x: float = 8; begin if (x = 1) OR (x / ") + divisor +
                      " > 1) then P := 1; end",
                  0, false);
    EXPECT_EQ(AnsiString(divisor) == "0.0", DividesBeforeAnyJump(c.CodeMap())) << divisor;
  }
}

// A loop laid out by hand, as no source text lays it out: it appends the
// constant 'a' loaded into CX to one global text while a counter runs to
// 5. Whether that load leaves the loop for the row before its head:
// - as it stands, it does;
// - a jump from outside into the middle of the loop would skip the load,
//   so the load stays;
// - a read of CX at the head (what CX held before the loop, 'b', in the
//   first pass) wants the load where it is;
// - so does a row the pass does not follow (an exchange of CX and DX)
//   after the append, which leaves CX changed for the next pass;
// - and an object taken from CX anywhere in the body: a host call may
//   store an object back there.
TEST(AblOptimize, ConstantStaysInALoopThatMayChangeOrSkipIt) {
  const auto op = [](const char* name) { return test::OpcodeByName(name); };
  enum { Plain, JumpIn, ReadFirst, Exchange, ObjectTaken };
  for (const int shape : {Plain, JumpIn, ReadFirst, Exchange, ObjectTaken}) {
    TAnsiStrings info;
    const Integer a = info.Add(AnsiString("a")), b = info.Add(AnsiString("b"));
    const Integer head = 2, inside = 3;
    const Integer s = 1, t = 2, n = 3;  // data cells: two texts and the counter
    std::vector<TCodeRow> map = {{crLabel, 0, 1, 0, okLabel, okNone},
                                 {crInstruction, op("StrCodeToReg"), rnCX, 0, okRegister, okNone, b, 1},
                                 {crInstruction, op("AddStrDataReg"), t, rnCX, okGlobal, okRegister, -1, 1}};
    if (shape == JumpIn) {
      map.push_back({crInstruction, op("IntDataToReg"), n, rnAX, okGlobal, okRegister, -1, 1});
      map.push_back({crInstruction, op("CmpIntRegImm"), rnAX, 2, okRegister, okImmediate, -1, 1});
      map.push_back({crInstruction, op("JumpEqual"), inside, 0, okLabel, okNone, -1, 1});
    }
    if (shape == ObjectTaken) map.push_back({crInstruction, op("ObjFromReg"), rnCX, 0, okRegister, okNone, -1, 1});
    map.push_back({crLabel, 0, head, 0, okLabel, okNone});
    if (shape == ReadFirst) map.push_back({crInstruction, op("AddStrDataReg"), t, rnCX, okGlobal, okRegister, -1, 2});
    map.push_back({crInstruction, op("StrCodeToReg"), rnCX, 0, okRegister, okNone, a, 2});
    map.push_back({crInstruction, op("AddStrDataReg"), s, rnCX, okGlobal, okRegister, -1, 2});
    if (shape == Exchange) map.push_back({crInstruction, op("SwapStrReg"), rnCX, rnDX, okRegister, okRegister, -1, 2});
    map.push_back({crLabel, 0, inside, 0, okLabel, okNone});
    map.push_back({crInstruction, op("AddIntDataImm"), n, 1, okGlobal, okImmediate, -1, 3});
    map.push_back({crInstruction, op("IntDataToReg"), n, rnAX, okGlobal, okRegister, -1, 3});
    map.push_back({crInstruction, op("CmpIntRegImm"), rnAX, 5, okRegister, okImmediate, -1, 3});
    map.push_back({crInstruction, op("JumpLess"), head, 0, okLabel, okNone, -1, 3});
    Integer labels = inside;
    OptimizeFlow(map, {0, 0}, info, [&labels] { return ++labels; });
    const auto at = [&](auto&& is) { return std::find_if(map.begin(), map.end(), is) - map.begin(); };
    const auto load = at([&](const TCodeRow& r) { return r.Code == crInstruction && r.Info == a; });
    const auto label = at([&](const TCodeRow& r) { return r.Code == crLabel && r.Val1 == head; });
    ASSERT_LT(load, static_cast<std::ptrdiff_t>(map.size())) << shape;
    ASSERT_LT(label, static_cast<std::ptrdiff_t>(map.size())) << shape;
    EXPECT_EQ(shape == Plain, load < label) << shape;
  }
}

// Runs the pass over map, its new labels numbered on from labels, and
// tells whether a row still loads the constant at info's place constant.
bool KeepsConstantThroughFlow(std::vector<TCodeRow>& map, TAnsiStrings& info, Integer labels, Integer constant) {
  OptimizeFlow(map, {0, 0}, info, [&labels] { return ++labels; });
  return std::any_of(map.begin(), map.end(),
                     [&](const TCodeRow& row) { return row.Code == crInstruction && row.Info == constant; });
}

// Labels low to high, placed from the highest down, each reached only by
// going on from the row before: enough of them, close enough together,
// that the pass looks labels up in a table by number, not in a sorted list.
std::vector<TCodeRow> ManyLabels(Integer low, Integer high) {
  std::vector<TCodeRow> rows;
  for (Integer l = high; l >= low; --l) rows.push_back({crLabel, 0, l, 0, okLabel, okNone});
  return rows;
}

// Rows that compare slots 0 to count - 1 in pairs: that many temporaries
// the walk meets and nothing writes.
void AddSlotCompares(std::vector<TCodeRow>& map, Integer count) {
  for (Integer slot = 0; slot + 1 < count; slot += 2)
    map.push_back({crInstruction, test::OpcodeByName("CmpIntStackStack"), slot, slot + 1, okStack, okStack});
}

// A temporary whose value is read only after the flow comes back to an
// earlier row: AX := 1; L: G1 := AX; AX := 5; then back to L. The write of
// 5 is read by nobody later in the text, only on the next pass through L,
// so it must stay. The way back is an unconditional jump, a conditional
// one, or a raise inside a finally part (which starts that part again).
TEST(AblOptimize, TemporaryReadOnlyAfterGoingBackIsKept) {
  const auto op = [](const char* name) { return test::OpcodeByName(name); };
  const TCodeRow loopHead{crLabel, 0, 1, 0, okLabel, okNone};
  const TCodeRow end{crLabel, 0, 2, 0, okLabel, okNone};
  struct Case {
    const char* Name;
    std::vector<TCodeRow> Before, After;
  };
  const Case cases[] = {
      {"jump", {loopHead}, {{crInstruction, OpJump, 1, 0, okLabel, okNone}, end}},
      {"branch",
       {loopHead},
       {{crInstruction, op("CmpIntDataImm"), 2, 0, okGlobal, okImmediate},
        {crInstruction, OpJumpEqual, 1, 0, okLabel, okNone},
        end}},
      {"finally part",
       {{crInstruction, OpSafeExceptPoint, 1, 0, okLabel, okImmediate},
        {crInstruction, OpExceptionAction, 2, 0, okImmediate, okImmediate},
        loopHead},
       {{crInstruction, OpExceptionAction, 2, ExceptEndsFinally, okImmediate, okImmediate}, end}},
  };
  for (const Case& c : cases) {
    TAnsiStrings info;
    // The pass keeps its tables from body to body: a body of the same two
    // labels that reads nothing first leaves their live-in sets empty, so a
    // walk that missed the way back cannot find AX live at the loop's head
    // in what the case before left.
    std::vector<TCodeRow> empty = {loopHead, end};
    Integer none = 2;
    OptimizeFlow(empty, {0, 0}, info, [&none] { return ++none; });
    const Integer one = info.Add(AnsiString("1")), five = info.Add(AnsiString("5"));
    std::vector<TCodeRow> map = {{crInstruction, op("IntCodeToReg"), rnAX, 0, okRegister, okNone, one}};
    map.insert(map.end(), c.Before.begin(), c.Before.end());
    map.push_back({crInstruction, op("IntRegToData"), rnAX, 1, okRegister, okGlobal});
    map.push_back({crInstruction, op("IntCodeToReg"), rnAX, 0, okRegister, okNone, five});
    map.insert(map.end(), c.After.begin(), c.After.end());
    EXPECT_TRUE(KeepsConstantThroughFlow(map, info, 2, five)) << c.Name;
  }
}

// What a temporary holds past a label is what every way into it leaves:
// AX := G1; if G3 = 0 jump L; (the row falling in); L: G2 := AX. The store
// may read G1 itself only when the row falling in keeps AX a copy of G1
// and no way back reaches L after G1 changed. Each case runs alone and
// behind many labels, which the pass counts in a table by number.
TEST(AblOptimize, CopyPastALabelHoldsOnlyWhereEveryWayIntoItAgrees) {
  const auto op = [](const char* name) { return test::OpcodeByName(name); };
  constexpr Integer L = 1;
  struct Case {
    const char* Name;
    bool ReadsG1;  // whether the store may read G1 instead of AX
    std::vector<TCodeRow> FallingIn, After;
  };
  TAnsiStrings info;
  const Integer seven = info.Add(AnsiString("7"));
  const TCodeRow setG1{crInstruction, op("IntCodeToData"), 1, 0, okGlobal, okNone, seven};
  const Case cases[] = {
      {"every way agrees", true, {{crInstruction, op("IntCodeToData"), 4, 0, okGlobal, okNone, seven}}, {}},
      {"the row falling in writes the source", false, {setG1}, {}},
      {"the row falling in writes the temporary", false,
       {{crInstruction, op("IntCodeToReg"), rnAX, 0, okRegister, okNone, seven}}, {}},
      {"a jump from after the label comes back with the source changed", false, {},
       {setG1, {crInstruction, op("CmpIntDataImm"), 3, 1, okGlobal, okImmediate},
        {crInstruction, OpJumpLess, L, 0, okLabel, okNone}}},
  };
  for (const Case& c : cases)
    for (const std::vector<TCodeRow>& ahead : {std::vector<TCodeRow>{}, ManyLabels(L + 1, L + 40)}) {
      std::vector<TCodeRow> map = ahead;
      map.insert(map.end(), {{crInstruction, op("IntDataToReg"), 1, rnAX, okGlobal, okRegister},
                             {crInstruction, op("CmpIntDataImm"), 3, 0, okGlobal, okImmediate},
                             {crInstruction, OpJumpEqual, L, 0, okLabel, okNone}});
      map.insert(map.end(), c.FallingIn.begin(), c.FallingIn.end());
      map.push_back({crLabel, 0, L, 0, okLabel, okNone});
      map.push_back({crInstruction, op("IntRegToData"), rnAX, 2, okRegister, okGlobal});
      map.insert(map.end(), c.After.begin(), c.After.end());
      Integer labels = L + 40;
      OptimizeFlow(map, {0, 0}, info, [&labels] { return ++labels; });
      const auto store = std::find_if(map.begin(), map.end(), [](const TCodeRow& r) {
        return r.Code == crInstruction && r.Loc2 == okGlobal && r.Val2 == 2;
      });
      ASSERT_NE(store, map.end()) << c.Name;
      EXPECT_EQ(c.ReadsG1, store->Loc1 == okGlobal && store->Val1 == 1) << c.Name << ", labels ahead: " << ahead.size();
    }
}

// A label placed twice is where its last placing stands, as the link puts
// it: AX := 5; jump L; G2 := BX; L: AX := 1; L: G1 := AX. The jump reaches
// the read of AX, so the load of 5 stays; by the first placing AX would be
// written again before any read. The pass orders the body's labels by
// number: a label of a higher number placed first puts them out of order,
// and the two placings must still be told apart by their rows.
TEST(AblOptimize, LabelPlacedTwiceIsReachedAtItsLastPlacing) {
  const auto op = [](const char* name) { return test::OpcodeByName(name); };
  struct Case {
    const char* Name;
    std::vector<TCodeRow> Before;  // rows ahead of the program
  };
  const Case cases[] = {
      {"labels placed in order of their numbers", {}},
      {"a label of a higher number placed first", {{crLabel, 0, 2, 0, okLabel, okNone}}},
      {"among many labels", ManyLabels(3, 40)},
  };
  for (const Case& c : cases) {
    TAnsiStrings info;
    const Integer one = info.Add(AnsiString("1")), five = info.Add(AnsiString("5"));
    const TCodeRow label{crLabel, 0, 1, 0, okLabel, okNone};
    std::vector<TCodeRow> map = c.Before;
    map.insert(map.end(), {
                              {crInstruction, op("IntCodeToReg"), rnAX, 0, okRegister, okNone, five},
                              {crInstruction, OpJump, 1, 0, okLabel, okNone},
                              {crInstruction, op("IntRegToData"), rnBX, 2, okRegister, okGlobal},
                              label,
                              {crInstruction, op("IntCodeToReg"), rnAX, 0, okRegister, okNone, one},
                              label,
                              {crInstruction, op("IntRegToData"), rnAX, 1, okRegister, okGlobal},
                          });
    EXPECT_TRUE(KeepsConstantThroughFlow(map, info, 2, five)) << c.Name;
  }
}

// Nothing is known of a temporary where a body starts, whatever the pass
// knew at the end of its round before (or of an earlier body: the pass
// keeps its tables between bodies): L: G2 := AX; AX := 7; if G1 = 0 jump
// out of the body. The first round joins the compare and its jump, so a
// second one runs; the store must still read AX.
TEST(AblOptimize, NothingIsKnownOfATemporaryWhereTheBodyStarts) {
  const auto op = [](const char* name) { return test::OpcodeByName(name); };
  TAnsiStrings info;
  const Integer seven = info.Add(AnsiString("7"));
  std::vector<TCodeRow> map = {
      {crLabel, 0, 1, 0, okLabel, okNone},
      {crInstruction, op("IntRegToData"), rnAX, 2, okRegister, okGlobal},
      {crInstruction, op("IntCodeToReg"), rnAX, 0, okRegister, okNone, seven},
      {crInstruction, op("CmpIntDataImm"), 1, 0, okGlobal, okImmediate},
      {crInstruction, OpJumpEqual, 2, 0, okLabel, okNone},
  };
  Integer labels = 2;
  OptimizeFlow(map, {0, 0}, info, [&labels] { return ++labels; });
  const auto has = [&map](auto&& is) { return std::any_of(map.begin(), map.end(), is); };
  EXPECT_TRUE(has([](const TCodeRow& r) {
    return r.Code == crInstruction && r.Loc1 == okRegister && r.Val1 == rnAX && r.Loc2 == okGlobal && r.Val2 == 2;
  }));
  EXPECT_TRUE(has([](const TCodeRow& r) { return r.Code == crInstruction && r.Loc3 == okLabel; }));  // joined
}

// The walk follows at most as many temporaries as its rows can name; one
// met past that is counted as read everywhere. Here a body first meets that
// many (comparisons of slots nothing writes), then loads a constant into one
// more slot that only the way back of a loop reads: the load must stay.
TEST(AblOptimize, TemporaryPastTheMostTheWalkFollowsIsKept) {
  const auto op = [](const char* name) { return test::OpcodeByName(name); };
  constexpr Integer followed = 0xFFFF;
  TAnsiStrings info;
  const Integer one = info.Add(AnsiString("1")), five = info.Add(AnsiString("5"));
  std::vector<TCodeRow> map;
  map.reserve(followed / 2 + 8);
  AddSlotCompares(map, followed);
  map.push_back({crInstruction, op("IntStackToData"), followed - 1, 2, okStack, okGlobal});
  const Integer last = followed;
  map.push_back({crInstruction, op("IntCodeToStack"), last, 0, okStack, okNone, one});
  map.push_back({crLabel, 0, 1, 0, okLabel, okNone});
  map.push_back({crInstruction, op("IntStackToData"), last, 1, okStack, okGlobal});
  map.push_back({crInstruction, op("IntCodeToStack"), last, 0, okStack, okNone, five});
  map.push_back({crInstruction, OpJump, 1, 0, okLabel, okNone});
  map.push_back({crLabel, 0, 2, 0, okLabel, okNone});
  EXPECT_TRUE(KeepsConstantThroughFlow(map, info, 2, five));
}

// t := 1; L1: G1 := t; L2: if G2 = 0 goto L3; t := 5; goto L2;
// L3: if G3 = 0 goto L1. The way back to L1 makes t live at L3 on the
// second walk of the rows, which gives it to L2 in that walk only after
// the jump back to L2 was passed: only a third walk, from that jump, finds
// t := 5 read. Sets of one word and, past 64 temporaries that the rows in
// front compare, of several.
TEST(AblOptimize, TemporaryWrittenInAnInnerLoopForTheOuterOneIsKept) {
  const auto op = [](const char* name) { return test::OpcodeByName(name); };
  for (const Integer before : {0, 100, 200}) {
    TAnsiStrings info;
    const Integer one = info.Add(AnsiString("1")), five = info.Add(AnsiString("5"));
    std::vector<TCodeRow> map;
    AddSlotCompares(map, before);
    const Integer t = before;
    map.push_back({crInstruction, op("IntCodeToStack"), t, 0, okStack, okNone, one});
    map.push_back({crLabel, 0, 1, 0, okLabel, okNone});
    map.push_back({crInstruction, op("IntStackToData"), t, 1, okStack, okGlobal});
    map.push_back({crLabel, 0, 2, 0, okLabel, okNone});
    map.push_back({crInstruction, op("CmpIntDataImm"), 2, 0, okGlobal, okImmediate});
    map.push_back({crInstruction, OpJumpEqual, 3, 0, okLabel, okNone});
    map.push_back({crInstruction, op("IntCodeToStack"), t, 0, okStack, okNone, five});
    map.push_back({crInstruction, OpJump, 2, 0, okLabel, okNone});
    map.push_back({crLabel, 0, 3, 0, okLabel, okNone});
    map.push_back({crInstruction, op("CmpIntDataImm"), 3, 0, okGlobal, okImmediate});
    map.push_back({crInstruction, OpJumpEqual, 1, 0, okLabel, okNone});
    map.push_back({crLabel, 0, 4, 0, okLabel, okNone});
    EXPECT_TRUE(KeepsConstantThroughFlow(map, info, 4, five)) << before << " temporaries in front";
  }
}

// t := 5; if G3 = 0 goto L3; t := 9; L1: G1 := t; L3: if G2 = 0 goto L1.
// Only the second walk of the rows, from the jump back to L1, finds t live
// at L3; t := 9 in front of L1 leaves the row before it with the set it
// had after the first walk. The jump to L3 further up reads the new set
// all the same: the walk may not end at t := 9 once it changed L3, or
// t := 5 would go. Sets of one word and, past 64 temporaries that the
// rows in front compare, of several.
TEST(AblOptimize, TemporaryReadThroughALabelALaterWalkChangedIsKept) {
  const auto op = [](const char* name) { return test::OpcodeByName(name); };
  for (const Integer before : {0, 100}) {
    TAnsiStrings info;
    const Integer five = info.Add(AnsiString("5")), nine = info.Add(AnsiString("9"));
    std::vector<TCodeRow> map;
    AddSlotCompares(map, before);
    const Integer t = before;
    map.push_back({crInstruction, op("IntCodeToStack"), t, 0, okStack, okNone, five});
    map.push_back({crInstruction, op("CmpIntDataImm"), 3, 0, okGlobal, okImmediate});
    map.push_back({crInstruction, OpJumpEqual, 3, 0, okLabel, okNone});
    map.push_back({crInstruction, op("IntCodeToStack"), t, 0, okStack, okNone, nine});
    map.push_back({crLabel, 0, 1, 0, okLabel, okNone});
    map.push_back({crInstruction, op("IntStackToData"), t, 1, okStack, okGlobal});
    map.push_back({crLabel, 0, 3, 0, okLabel, okNone});
    map.push_back({crInstruction, op("CmpIntDataImm"), 2, 0, okGlobal, okImmediate});
    map.push_back({crInstruction, OpJumpEqual, 1, 0, okLabel, okNone});
    map.push_back({crLabel, 0, 4, 0, okLabel, okNone});
    EXPECT_TRUE(KeepsConstantThroughFlow(map, info, 4, five)) << before << " temporaries in front";
  }
}

// Nothing is read past a body's last row, a label here: AX := 5 before it,
// read by nobody, goes. The body before it, in the same tables, starts by
// reading AX, so the walk's buffers end holding AX live at that body's
// first row: the walk of the next body must not take that for what the
// row past its end reads. Sets of one word and, past 64 temporaries that
// the rows store, of several.
TEST(AblOptimize, WriteReadByNobodyBeforeTheBodysLastLabelGoes) {
  const auto op = [](const char* name) { return test::OpcodeByName(name); };
  const auto storeSlots = [&op](std::vector<TCodeRow>& rows, Integer slots) {
    for (Integer slot = 0; slot < slots; ++slot)
      rows.push_back({crInstruction, op("IntStackToData"), slot, 2, okStack, okGlobal});
  };
  for (const Integer slots : {0, 100}) {
    TAnsiStrings info;
    const Integer five = info.Add(AnsiString("5"));
    std::vector<TCodeRow> before = {{crInstruction, op("IntRegToData"), rnAX, 1, okRegister, okGlobal}};
    storeSlots(before, slots);
    before.push_back({crInstruction, OpReturn, 0, 0, okNone, okNone});
    Integer none = 0;
    OptimizeFlow(before, {0, 0}, info, [&none] { return ++none; });
    std::vector<TCodeRow> map = {{crInstruction, op("IntCodeToReg"), rnAX, 0, okRegister, okNone, five}};
    storeSlots(map, slots);
    map.push_back({crLabel, 0, 1, 0, okLabel, okNone});
    EXPECT_FALSE(KeepsConstantThroughFlow(map, info, 1, five)) << slots << " temporaries stored";
  }
}

// An integer global widened into a temporary slot t, then read by a float
// compare that jumps or by a float division by an integer global, laid out
// by hand. The reader takes the integer itself (and the widening goes)
// only where t is dead behind it on every way on; otherwise the widening
// stays:
// - t read right after, or only where the compare jumps to;
// - t read at the head of a loop that comes back around;
// - a jump landing between the widening and its reader (t then holds what
//   it held before);
// - the compare reading t on both sides.
// A division into t itself joins even though t is read later: t holds the
// quotient then.
TEST(AblOptimize, WideningJoinsItsReaderOnlyWhereTheTemporaryDies) {
  const auto op = [](const char* name) { return test::OpcodeByName(name); };
  const Integer t = 1;  // the temporary slot
  const Integer intGlobal = 1, fltGlobal = 2, divisor = 3, quotient = 4, kept = 5;
  const Integer head = 1, exit = 2, between = 3;
  enum TShape { Dead, ReadAfter, ReadWhereItJumps, ReadOnTheWayBack, JumpLandsBetween, BothSides, IntoItself };
  struct Case {
    const char* Name;
    bool Compare;
    TShape Shape;
    bool Joins;
  } cases[] = {
      {"compare, dead", true, Dead, true},
      {"compare, read after", true, ReadAfter, false},
      {"compare, read where it jumps", true, ReadWhereItJumps, false},
      {"compare, read on the way back", true, ReadOnTheWayBack, false},
      {"compare, jump lands between", true, JumpLandsBetween, false},
      {"compare, both sides", true, BothSides, false},
      {"division, dead", false, Dead, true},
      {"division, read after", false, ReadAfter, false},
      {"division, read on the way back", false, ReadOnTheWayBack, false},
      {"division, jump lands between", false, JumpLandsBetween, false},
      {"division into itself, read after", false, IntoItself, true},
  };
  const TCodeRow readT{crInstruction, op("FltStackToData"), t, kept, okStack, okGlobal};
  for (const Case& c : cases) {
    TAnsiStrings info;
    std::vector<TCodeRow> map;
    if (c.Shape == JumpLandsBetween) {
      map.push_back({crInstruction, op("CmpIntDataImm"), intGlobal, 0, okGlobal, okImmediate});
      map.push_back({crInstruction, OpJumpEqual, between, 0, okLabel, okNone});
    }
    map.push_back({crLabel, 0, head, 0, okLabel, okNone});
    if (c.Shape == ReadOnTheWayBack) map.push_back(readT);
    map.push_back({crInstruction, op("WidenIntDataToStack"), intGlobal, t, okGlobal, okStack});
    if (c.Shape == JumpLandsBetween) map.push_back({crLabel, 0, between, 0, okLabel, okNone});
    if (c.Compare) {
      TCodeRow cmp{crInstruction, op(c.Shape == BothSides ? "JumpUnlessCmpFltStackStack" : "JumpUnlessCmpFltStackData"),
                   t, c.Shape == BothSides ? t : fltGlobal, okStack, c.Shape == BothSides ? okStack : okGlobal};
      cmp.Val3 = exit;
      cmp.Loc3 = okLabel;
      cmp.Cond3 = cmGreat;
      map.push_back(cmp);
    } else {
      const bool self = c.Shape == IntoItself;
      TCodeRow div{crInstruction, op(self ? "DivFltStackStackIntData" : "DivFltDataStackIntData"),
                   self ? t : quotient, t, self ? okStack : okGlobal, okStack};
      div.Val3 = divisor;
      div.Loc3 = okGlobal;
      map.push_back(div);
    }
    if (c.Shape == ReadAfter || c.Shape == IntoItself) map.push_back(readT);
    map.push_back({crInstruction, op("AddIntDataImm"), intGlobal, 1, okGlobal, okImmediate});
    if (c.Shape == ReadOnTheWayBack) map.push_back({crInstruction, OpJump, head, 0, okLabel, okNone});
    map.push_back({crLabel, 0, exit, 0, okLabel, okNone});
    if (c.Shape == ReadWhereItJumps) map.push_back(readT);
    Integer labels = between;
    OptimizeFlow(map, {0, 0}, info, [&labels] { return ++labels; });
    const auto family = [](const TCodeRow& row) {
      return row.Code == crInstruction ? InstructionTable[static_cast<size_t>(row.Cmnd)].Family : TOpFamily::Invalid;
    };
    const TOpFamily joined = c.Compare ? TOpFamily::CmpJumpMixed : TOpFamily::Arith3IntBoth;
    EXPECT_EQ(c.Joins, std::any_of(map.begin(), map.end(), [&](const TCodeRow& r) { return family(r) == joined; }))
        << c.Name;
    EXPECT_EQ(!c.Joins, std::any_of(map.begin(), map.end(), [&](const TCodeRow& r) {
      return family(r) == TOpFamily::Widen;
    })) << c.Name;
  }
}

// A program whose float function H (with the parameters given) has body and
// answers P := H(args); a global g beyond 2^53 and an integer function Nine
// are there for the body to read.
AnsiString ProgramAroundH(const char* params, const char* body, const char* args) {
  return AnsiString("P: float; var g: integer = 9007199254740993;\r\nfunction Nine: integer;\r\n"
                    "begin\r\n  exit 9;\r\nend;\r\nfunction H(") +
         params + "): float;\r\n" + body + ";\r\nend;\r\nbegin\r\n  P := H(" + args + ");\r\nend";
}

// Inside procedures temporaries live in stack slots: an integer on the left
// of a division by a constant is read where it is and widened on the way,
// from a parameter or local, a global and a function result alike; a
// constant on the left of a sum or a product needs no slot.
TEST(AblOptimize, IntegersWidenInTheirSlotInsideProcedures) {
  struct Case {
    const char* Body;
    const char* Fused;
    const char* Result;
  } cases[] = {
      {"begin\r\n  exit n / 4 + n * 0.5", "DivFltStackIntStackCode", "-5,25"},
      {"begin\r\n  exit g / 3 - g", "DivFltStackIntDataCode", ""},
      {"begin\r\n  exit Nine / 2 + n", "DivFltStackIntRegCode", "-2,5"},
      {"var i: integer; x: float;\r\nbegin\r\n  for i := 1 to 20 do x := x * 0.5 + i / 3;\r\n  exit x",
       "DivFltStackIntStackCode", ""},
      {"begin\r\n  exit n / 0", "DivFltRegIntStackCode", "!"},
      // An integer expression given to a float variable is widened into it.
      {"var d: float;\r\nbegin\r\n  d := n * 3;\r\n  exit d + 1", "WidenIntStackToStack", "-20"},
      {"var k: integer; d, acc: float;\r\nbegin\r\n  for k := 1 to 4 do\r\n  begin\r\n    d := (k * n) MOD 5;\r\n"
       "    acc := acc + d / 2;\r\n  end;\r\n  exit acc",
       "WidenIntStackToStack", "-5"},
      // A constant first in a sum or product is read from the instruction.
      {"begin\r\n  exit 100 + (n - 1000) * 0.2", "AddFltRegStackCode", ""},
      {"begin\r\n  exit 3 * n - 1", "MulIntStackStackCode", "-22"},
      {"begin\r\n  exit 2.5 * (1 - n) / (10 - n)", "MulFltStackIntStackCode", ""},
  };
  for (const auto& c : cases) {
    const AnsiString text = ProgramAroundH("n: integer", c.Body, "-7");
    ExpectOptimisedAsPlain(text, c.Result, c.Body, false);
    EXPECT_TRUE(OptEmits(text, c.Fused)) << c.Body;
  }
}

// An integer given to a float global (a variable, an integer expression in
// a register) is widened into it in one step: results and lines as the
// plain code gives them, also for an integer no double holds exactly and
// for zero (the sum with zero leaves it positive; its text does not show
// the sign, so the row holds the agreement only).
TEST(AblOptimize, IntegersGivenToFloatGlobalsWidenInOneStep) {
  struct Case {
    const char* Body;
    const char* Emitted;
    const char* Result;
  } cases[] = {
      {"g := n; P := g", "AddFltDataIntDataCode", ""},
      {"g := n * 2 + 1; P := g", "AddFltDataIntRegCode", ""},
      // A large integer constant in a float sum keeps all its digits: the
      // divisor is exactly zero.
      {"g := 1 - n; P := g * 0 + 1 / (g + 9007199254740992)", "AddFltDataIntRegCode", "!"},
      {"n := 0; g := n; P := g", "AddFltDataIntDataCode", "0"},
  };
  for (const auto& c : cases) {
    const AnsiString text = AnsiString("P: float;\r\nvar n: integer = 9007199254740993; g: float;\r\nbegin\r\n  ") +
                            c.Body + ";\r\nend";
    ExpectOptimisedAsPlain(text, c.Result, c.Body, true);
    EXPECT_TRUE(OptEmits(text, c.Emitted)) << c.Body;
  }
}

// A float operation with an integer operand reads the integer where it is
// (a parameter, a local, a global, a register, an integer temporary) and
// converts it on the way, instead of converting it into a temporary first;
// a float variable given a whole number gets the float constant at once.
// Results, errors and lines as the plain code gives them; the body of H
// keeps no conversion of its own.
TEST(AblOptimize, FloatOperationsReadTheirIntegerOperandAsItIs) {
  struct Case {
    const char* Body;
    const char* Emitted;
    const char* Result;
  } cases[] = {
      {"begin\r\n  exit x / n", "DivFltRegStackIntStack", "-0,5"},
      {"begin\r\n  exit n * x + 1", "MulFltStackStackIntStack", ""},
      {"begin\r\n  exit x - g", "SubFltRegStackIntData", ""},
      {"begin\r\n  exit x + Nine", "AddFltRegStackIntReg", "12,5"},
      {"begin\r\n  exit x / (n + 7)", "DivFltRegStackIntStack", "!"},
      {"var k: integer; acc: float;\r\nbegin\r\n  acc := 0;\r\n  for k := 1 to 5 do acc := acc + (k * n) MOD 4;\r\n"
       "  exit acc",
       "AddFltStackStackIntStack", ""},
      {"var k: integer; acc, term: float;\r\nbegin\r\n  acc := 1;\r\n  for k := 1 to 5 do\r\n  begin\r\n"
       "    term := 1 / k;\r\n    acc := acc + term * term;\r\n  end;\r\n  exit acc",
       "DivFltStackStackIntStack", ""},
      // The integer on the left of an operation that cannot swap it.
      {"begin\r\n  exit n - x", "SubFltRegIntStackStack", "-10,5"},
      {"begin\r\n  exit n / x", "DivFltRegIntStackStack", "-2"},
      {"begin\r\n  exit (n MOD 3) / x - 1", "DivFltStackIntStackStack", ""},
      {"begin\r\n  exit g / x", "DivFltRegIntDataStack", ""},
      {"begin\r\n  exit Nine - x", "SubFltRegIntRegStack", "5,5"},
      {"begin\r\n  exit n / (x - 3.5)", "DivFltRegIntStackStack", "!"},
      // With a constant on the right, every operation.
      {"begin\r\n  exit n * 1.5 + x", "MulFltStackIntStackCode", "-7"},
      {"begin\r\n  exit (n + 7) / 0.0", "DivFltRegIntStackCode", "!"},
      {"var k: integer; d, acc: float;\r\nbegin\r\n  acc := 0;\r\n  for k := 1 to 5 do\r\n  begin\r\n"
       "    d := (k * n) MOD 97 - x;\r\n    acc := acc + d * d;\r\n  end;\r\n  exit acc",
       "SubFltStackIntStackStack", ""},
  };
  for (const auto& c : cases) {
    const AnsiString text = ProgramAroundH("n: integer; x: float", c.Body, "-7, 3.5");
    ExpectOptimisedAsPlain(text, c.Result, c.Body, true);
    EXPECT_TRUE(OptEmits(text, c.Emitted)) << c.Body;
    for (const AnsiString& name : OptProcBody(text.c_str(), "@H"))
      EXPECT_TRUE(name.rfind("Widen", 0) != 0 && name != "CastStack") << c.Body << ": " << name;
  }
}

// The float division of two integers reads both where they are, and an
// integer compared with a float is read where it is by the compare that
// jumps, on the side it stands (a parameter, a global, a register, an
// integer temporary; in a condition of an if and of a loop). Results,
// errors and lines as the plain code gives them; the body of H keeps no
// conversion of its own.
TEST(AblOptimize, MixedIntegerAndFloatPairsReadTheIntegerAsItIs) {
  struct Case {
    const char* Body;
    const char* Emitted;
    const char* Result;
  } cases[] = {
      {"begin\r\n  exit n / m", "DivFltRegIntStackIntStack", "-3,5"},
      {"begin\r\n  exit g / m + x", "DivFltStackIntDataIntStack", ""},
      {"begin\r\n  exit Nine / m", "DivFltRegIntRegIntStack", "4,5"},
      {"begin\r\n  exit n / (m - 2)", "DivFltRegIntStackIntStack", "!"},
      {"begin\r\n  exit (n * 3) / (m + 1) - x", "DivFltStackIntStackIntStack", ""},
      {"var k: integer; acc: float;\r\nbegin\r\n  for k := 1 to 5 do acc := acc + k / m;\r\n  exit acc",
       "DivFltStackIntStackIntStack", "7,5"},
      {"begin\r\n  if n < x then exit 1;\r\n  exit 2", "JumpUnlessCmpFltIntStackStack", "1"},
      {"begin\r\n  if x <= n then exit 1;\r\n  exit 2", "JumpUnlessCmpFltStackIntStack", "2"},
      {"begin\r\n  if g > x then exit 1;\r\n  exit 2", "JumpUnlessCmpFltIntDataStack", "1"},
      {"begin\r\n  if x = Nine then exit 1;\r\n  exit 2", "JumpUnlessCmpFltStackIntReg", "2"},
      {"begin\r\n  if n * 2 + 17 >= x then exit 1;\r\n  exit 2", "JumpUnlessCmpFltIntStackStack", "2"},
      // Within the compare's tolerance of the integer counts as equal.
      {"begin\r\n  if n = x - 10.499999999 then exit 1;\r\n  exit 2", "", "1"},
      {"var j: integer;\r\nbegin\r\n  j := n;\r\n  while j < x do j := j + 3;\r\n  exit j * 1.5",
       "JumpUnlessCmpFltIntStackStack", "7,5"},
      {"var j: integer;\r\nbegin\r\n  j := m;\r\n  while x < j * 2 do j := j - 1;\r\n  exit j * 1.5",
       "JumpUnlessCmpFltStackIntStack", "1,5"},
  };
  for (const auto& c : cases) {
    const AnsiString text = ProgramAroundH("n, m: integer; x: float", c.Body, "-7, 2, 3.5");
    ExpectOptimisedAsPlain(text, c.Result, c.Body, true);
    if (*c.Emitted) EXPECT_TRUE(OptEmits(text, c.Emitted)) << c.Body;
    for (const AnsiString& name : OptProcBody(text.c_str(), "@H"))
      EXPECT_TRUE(name.rfind("Widen", 0) != 0 && name != "CastStack" && name != "CastReg") << c.Body << ": " << name;
  }
}

// The first instruction of the procedure entered at label, compiled with
// the optimisation and the clearing of variables; Cmnd -1 when there is none.
TCodeRow OptEntryRow(const char* text, const char* label) {
  for (const TCodeRow& row : OptProcRows(text, label, true))
    if (row.Code == crInstruction) return row;
  TCodeRow none;
  none.Cmnd = -1;
  return none;
}

// How many slots the entry row clears (from the frame's first slot on).
Integer OptClearedAtEntry(const TCodeRow& entry) {
  if (entry.Cmnd != OpInitLocalVars) return 0;
  return static_cast<Integer>(LocalVarsCleared(entry.Val1, entry.Val2));
}

// A procedure's entry clears its variables on every call, but not the
// temporaries above them: those are always written before they are read,
// so what an earlier call left there changes nothing.
TEST(AblOptimize, ProcedureEntryClearsItsVariablesButNotItsTemporaries) {
  const char* text =
      "P: integer;\r\nfunction F(n: integer): integer;\r\nvar s: integer; t: string;\r\nbegin\r\n"
      "  s := s + n * (n + 1);\r\n  t := t + 'x';\r\n  exit s * 10 + StrLen(t);\r\nend;\r\nbegin\r\n"
      "  P := F(3) * 1000 + F(4) * 10 + F(1);\r\nend";
  ExpectOptimisedAsPlain(text, "123031", "variables start empty", false);
  const TCodeRow entry = OptEntryRow(text, "@F");
  ASSERT_EQ(entry.Cmnd, OpInitLocalVars);
  const Integer kept = entry.Val2 >> LocalVarsKeptShift;
  EXPECT_TRUE(entry.Val2 & LocalVarsClear);
  EXPECT_GT(kept, 0) << "the temporaries are reserved, not cleared";
  EXPECT_EQ(entry.Val1 - kept, 3) << "the result, s and t are cleared";
}

// Max, Min and a Clamp of the two, called twice with other arguments.
constexpr const char* OptClampText =
    "P: integer;\r\nfunction Max(a, b: integer): integer;\r\nbegin\r\n"
    "  if a > b then result := a else result := b;\r\nend;\r\n"
    "function Min(a, b: integer): integer;\r\nbegin\r\n  if a < b then result := a else result := b;\r\nend;\r\n"
    "function Clamp(x, lo, hi: integer): integer;\r\nbegin\r\n  result := Max(lo, Min(x, hi));\r\nend;\r\n"
    "begin\r\n  P := Clamp(48, 0, 100) * 1000 + Clamp(505, 0, 505);\r\nend";

// Variables the body never names are not cleared at the entry (above the
// highest one it names), nor those every way through the body writes
// before it reads them; those a nested procedure may read, that an index
// register may reach, or that some way reads first, are.
TEST(AblOptimize, ProcedureEntryClearsOnlyTheVariablesItsCodeCanRead) {
  // As many variables as the walk follows (62 and the result), each
  // written before it is read: the widest set of slots it answers for.
  std::string wide = "P: integer;\r\nfunction F(n: integer): integer;\r\nvar v0";
  for (int i = 1; i < 62; ++i) wide += ", v" + std::to_string(i);
  wide += ": integer;\r\nbegin\r\n";
  for (int i = 0; i < 62; ++i) wide += "  v" + std::to_string(i) + " := n + " + std::to_string(i) + ";\r\n";
  wide += "  result := v0";
  for (int i = 1; i < 62; ++i) wide += " + v" + std::to_string(i);
  wide += ";\r\nend;\r\nbegin\r\n  P := F(1) * 10000 + F(2);\r\nend";
  // A nested procedure that reads a variable past the 64th of the frame:
  // its reads there are no set of bits.
  std::string past = "P: integer;\r\nfunction F(n: integer): integer;\r\nvar v0";
  for (int i = 1; i < 70; ++i) past += ", v" + std::to_string(i);
  past += ": integer;\r\n  function G: integer;\r\n  begin\r\n    exit v69 + 1;\r\n  end;\r\nbegin\r\n"
          "  v0 := n;\r\n  exit G + v0;\r\nend;\r\nbegin\r\n  P := F(1) * 10 + F(2);\r\nend";
  struct Case {
    const char* Name;
    const char* Text;
    const char* Label;
    const char* Result;
    Integer Cleared;
  } cases[] = {
      {"result handed back by exit alone",
       "P: integer;\r\nfunction Fib(n: integer): integer;\r\nbegin\r\n  if n < 2 then exit n;\r\n"
       "  exit Fib(n - 1) + Fib(n - 2);\r\nend;\r\nbegin\r\n  P := Fib(10);\r\nend",
       "@Fib", "55", 0},
      {"unnamed result below a named variable",
       "P: integer;\r\nfunction F(n: integer): integer;\r\nvar a, b: integer;\r\nbegin\r\n  b := b + n;\r\n"
       "  exit b;\r\nend;\r\nbegin\r\n  P := F(2) * 10 + F(3);\r\nend",
       "@F", "23", 3},
      {"variable past the 64th read by a nested procedure", past.c_str(), "@F", "23", 71},
      {"variable named only by a nested procedure",
       "P: integer;\r\nfunction F(n: integer): integer;\r\nvar k: integer;\r\n  function G: integer;\r\n  begin\r\n"
       "    k := k + n;\r\n    exit k;\r\n  end;\r\nbegin\r\n  exit G + G;\r\nend;\r\nbegin\r\n  P := F(1) * 100 + F(2);\r\nend",
       "@F", "306", 2},
      // A nested procedure reads only what its code names of the frame.
      {"variable a nested procedure reads before the holder writes it",
       "P: integer;\r\nfunction F(n: integer): integer;\r\nvar a, k: integer;\r\n  function G: integer;\r\n"
       "  begin\r\n    exit k + 1;\r\n  end;\r\nbegin\r\n  a := n;\r\n  result := G * 10 + a;\r\n  k := n;\r\nend;\r\n"
       "begin\r\n  P := F(1) * 100 + F(2);\r\nend",
       "@F", "1112", 3},
      {"nested procedure reaching two frames out",
       "P: integer;\r\nfunction F(n: integer): integer;\r\nvar k: integer;\r\n  function S: integer;\r\n"
       "    function T: integer;\r\n    begin\r\n      exit k;\r\n    end;\r\n  begin\r\n    exit T;\r\n  end;\r\n"
       "begin\r\n  k := n;\r\n  exit S;\r\nend;\r\nbegin\r\n  P := F(1) * 10 + F(2);\r\nend",
       "@F", "12", 2},
      {"nested procedure calling a sibling",
       "P: integer;\r\nfunction F(n: integer): integer;\r\nvar k: integer;\r\n  function W: integer;\r\n"
       "  begin\r\n    exit 5;\r\n  end;\r\n  function G: integer;\r\n  begin\r\n    exit W + 1;\r\n  end;\r\n"
       "begin\r\n  k := n;\r\n  exit G * 10 + k;\r\nend;\r\nbegin\r\n  P := F(1) * 100 + F(2);\r\nend",
       "@F", "6162", 2},
      {"nested procedure calling itself",
       "P: integer;\r\nfunction F(n: integer): integer;\r\nvar k: integer;\r\n  function S(d: integer): integer;\r\n"
       "  begin\r\n    if d = 0 then exit k;\r\n    exit S(d - 1) + 1;\r\n  end;\r\nbegin\r\n  result := S(2);\r\n"
       "  k := n;\r\nend;\r\nbegin\r\n  P := F(1) * 100 + F(2);\r\nend",
       "@F", "202", 2},
      {"variable a nested procedure hands to a written parameter",
       "P: integer;\r\nfunction Bump(x: integer);\r\nbegin\r\n  x := x + 1;\r\nend;\r\n"
       "function F(n: integer): integer;\r\nvar k: integer;\r\n  function S;\r\n  begin\r\n    Bump(k);\r\n  end;\r\n"
       "begin\r\n  S;\r\n  result := k;\r\n  k := n * 10;\r\nend;\r\nbegin\r\n  P := F(1) * 100 + F(2);\r\nend",
       "@F", "101", 2},
      {"nested procedure reading a variable on a loop's first pass",
       "P: integer;\r\nfunction F(n: integer): integer;\r\nvar k, s: integer;\r\n  function G: integer;\r\n"
       "  begin\r\n    exit k;\r\n  end;\r\nbegin\r\n  s := 0;\r\n  while n > 0 do\r\n  begin\r\n"
       "    s := s * 10 + G;\r\n    k := n;\r\n    n := n - 1;\r\n  end;\r\n  exit s;\r\nend;\r\n"
       "begin\r\n  P := F(3) * 1000 + F(2);\r\nend",
       "@F", "32002", 2},
      {"nested procedure reading a variable inside a protected block",
       "P: integer;\r\nfunction F(n: integer): integer;\r\nvar k: integer;\r\n  function G: integer;\r\n"
       "  begin\r\n    exit k + 1;\r\n  end;\r\nbegin\r\n  try\r\n    result := G;\r\n    k := n;\r\n"
       "  except\r\n  end;\r\nend;\r\nbegin\r\n  P := F(1) * 100 + F(2);\r\nend",
       "@F", "101", 2},
      {"variable written by a nested procedure on one branch only",
       "P: integer;\r\nfunction F(n: integer): integer;\r\nvar k: integer;\r\n  function W;\r\n  begin\r\n"
       "    k := n * 3;\r\n  end;\r\nbegin\r\n  if n > 1 then W;\r\n  exit k;\r\nend;\r\n"
       "begin\r\n  P := F(2) * 100 + F(1);\r\nend",
       "@F", "600", 2},
      {"variable one nested procedure reads before another writes it",
       "P: integer;\r\nfunction F(n: integer): integer;\r\nvar k: integer;\r\n  function R: integer;\r\n"
       "  begin\r\n    exit k;\r\n  end;\r\n  function W;\r\n  begin\r\n    k := n;\r\n  end;\r\nbegin\r\n"
       "  result := R * 10;\r\n  W;\r\n  result := result + R;\r\nend;\r\n"
       "begin\r\n  P := F(1) * 100 + F(2);\r\nend",
       "@F", "102", 2},
      // An object's store leaves the rest of the slot as it was; what a
      // nested procedure compares of it must be the cleared slot.
      {"object variable a nested procedure compares before the holder stores it",
       "P: integer;\r\ntype T = object s: string; end;\r\nvar g: T;\r\n"
       "function F(n: integer): integer;\r\nvar o: T;\r\n  function Held: integer;\r\n  begin\r\n"
       "    if o = nil then exit 0;\r\n    exit 1;\r\n  end;\r\nbegin\r\n  if n > 2 then o := g;\r\n"
       "  exit Held;\r\nend;\r\nbegin\r\n  g := CreateObject(@T);\r\n  P := F(3) * 100 + F(1) * 10 + F(4);\r\nend",
       "@F", "101", 2},
      {"nested procedure calling one that indexes its parameters",
       "P: integer;\r\nfunction H(x: integer): integer;\r\nbegin\r\n  exit StackParameter(1) + 1;\r\nend;\r\n"
       "function F(n: integer): integer;\r\nvar k: integer;\r\n  function S: integer;\r\n  begin\r\n"
       "    exit H(n);\r\n  end;\r\nbegin\r\n  result := S;\r\n  k := n * 100;\r\n  result := result + k;\r\nend;\r\n"
       "begin\r\n  P := F(1) * 1000 + F(2);\r\nend",
       "@F", "102203", 2},
      // A method's entry stores the object it is called for into "self",
      // a slot its rows name by number alone.
      {"method handing its result back by exit alone",
       "P: integer;\r\ntype T = object a: integer; end;\r\nvar o: T;\r\nfunction T.M: integer;\r\nbegin\r\n"
       "  exit 7;\r\nend;\r\nbegin\r\n  o := CreateObject(@T);\r\n  P := o.M;\r\nend",
       "@T.M", "7", 1},
      {"variables reached through the parameters' index",
       "P: integer;\r\nfunction F(n: integer): integer;\r\nvar k: integer;\r\nbegin\r\n  StackParameter(1) := n + 1;\r\n"
       "  exit StackParameter(1);\r\nend;\r\nbegin\r\n  P := F(4);\r\nend",
       "@F", "", 2},
      // Written on every way before any read: nothing to clear. Each
      // program calls twice, so that a value the first call left in a slot
      // the entry should have cleared shows in the result.
      {"result set on both branches", OptClampText, "@Max", "48505", 0},
      {"result of calls, written after them", OptClampText, "@Clamp", "48505", 0},
      {"variable written and read on one branch only",
       "P: integer;\r\nfunction F(n: integer): integer;\r\nvar k: integer;\r\nbegin\r\n  result := 1;\r\n"
       "  if n > 2 then\r\n  begin\r\n    k := n * 2;\r\n    result := k + 1;\r\n  end;\r\nend;\r\n"
       "begin\r\n  P := F(5) * 10 + F(1);\r\nend",
       "@F", "111", 0},
      {"sum started at zero before its loop",
       "P: integer;\r\nfunction Sum(n: integer): integer;\r\nvar i, s: integer;\r\nbegin\r\n  s := 0;\r\n"
       "  for i := 1 to n do\r\n    s := s + i * i;\r\n  exit s;\r\nend;\r\nbegin\r\n  P := Sum(4) * 100 + Sum(3);\r\nend",
       "@Sum", "3014", 0},
      {"recursive call before the write",
       "P: integer;\r\nfunction Pow(b, e: integer): integer;\r\nvar h: integer;\r\nbegin\r\n"
       "  if e = 0 then exit 1;\r\n  h := Pow(b, e DIV 2);\r\n  result := h * h;\r\n"
       "  if e MOD 2 = 1 then result := result * b;\r\nend;\r\nbegin\r\n  P := Pow(2, 10) * 100 + Pow(3, 3);\r\nend",
       "@Pow", "102427", 0},
      // Read on some way before the write: cleared.
      {"variable read on a way that skips its write",
       "P: integer;\r\nfunction F(n: integer): integer;\r\nvar k: integer;\r\nbegin\r\n  if n > 0 then k := n;\r\n"
       "  exit k + 1;\r\nend;\r\nbegin\r\n  P := F(5) * 10 + F(-1);\r\nend",
       "@F", "61", 2},
      {"variable read on a loop's first pass, written later in it",
       "P: integer;\r\nfunction F(n: integer): integer;\r\nvar s, k: integer;\r\nbegin\r\n  s := 0;\r\n"
       "  while n > 0 do\r\n  begin\r\n    s := s + k;\r\n    k := n;\r\n    n := n - 1;\r\n  end;\r\n"
       "  exit s;\r\nend;\r\nbegin\r\n  P := F(3) * 100 + F(3);\r\nend",
       "@F", "505", 3},
      // The highest variable read first is the answer whether the walk
      // stops there or goes on (the protected block further on gives the
      // same); one below it read first must not end the walk, and is still
      // the last one cleared.
      {"highest variable read first, before a loop and a protected block",
       "P: integer;\r\nfunction F(n: integer): integer;\r\nvar s, k: integer;\r\nbegin\r\n  s := k + n;\r\n"
       "  while n > 0 do\r\n  begin\r\n    s := s + n;\r\n    n := n - 1;\r\n  end;\r\n"
       "  try\r\n    k := 10 DIV (n - 1);\r\n  except\r\n  end;\r\n  exit s + k;\r\nend;\r\n"
       "begin\r\n  P := F(3) * 100 + F(3);\r\nend",
       "@F", "-101", 3},
      {"lower variable read first, the highest written before a loop",
       "P: integer;\r\nfunction F(n: integer): integer;\r\nvar k, s: integer;\r\nbegin\r\n  k := k + n;\r\n"
       "  s := 0;\r\n  while n > 0 do\r\n  begin\r\n    s := s + k;\r\n    n := n - 1;\r\n  end;\r\n"
       "  exit s;\r\nend;\r\nbegin\r\n  P := F(2) * 100 + F(3);\r\nend",
       "@F", "409", 2},
      {"variable handed to a written parameter before it is written",
       "P: integer;\r\nfunction Bump(x: integer);\r\nbegin\r\n  x := x + 1;\r\nend;\r\n"
       "function F: integer;\r\nvar k: integer;\r\nbegin\r\n  Bump(k);\r\n  exit k;\r\nend;\r\n"
       "begin\r\n  P := F * 10 + F;\r\nend",
       "@F", "11", 2},
      {"variable written only inside a protected block",
       "P: integer;\r\nfunction F(n: integer): integer;\r\nvar k: integer;\r\nbegin\r\n  try\r\n"
       "    k := 10 DIV n;\r\n  except\r\n  end;\r\n  exit k;\r\nend;\r\nbegin\r\n  P := F(5) * 10 + F(0);\r\nend",
       "@F", "20", 2},
      {"sixty-two variables, each written first", wide.c_str(), "@F", "19532015", 0},
      // The block stops the walk, so the highest own slot named decides:
      // the parameters' offsets have small magnitudes too, but name none.
      {"parameters named inside a protected block, variables never",
       "P: integer;\r\nvar g: integer;\r\nfunction F(a, b: integer);\r\nvar u, v, w: integer;\r\n"
       "begin\r\n  try\r\n    g := g * 10 + a + b;\r\n  except\r\n  end;\r\nend;\r\n"
       "begin\r\n  F(1, 2);\r\n  F(2, 3);\r\n  P := g;\r\nend",
       "@F", "35", 0},
      {"variables written before a nested procedure reads them",
       "P: integer;\r\nfunction F(n: integer): integer;\r\nvar k, a: integer;\r\n  function G: integer;\r\n"
       "  begin\r\n    exit k * 10;\r\n  end;\r\nbegin\r\n  k := n;\r\n  a := n * 2;\r\n  exit G + a;\r\nend;\r\n"
       "begin\r\n  P := F(1) * 100 + F(2);\r\nend",
       "@F", "1224", 0},
      // The slots a text local is first written in held another call's
      // texts and float: the store takes over the block it finds there.
      {"text written first where an earlier call left texts",
       "P: string;\r\nfunction A(n: integer): string;\r\nvar s: string; f: float;\r\nbegin\r\n"
       "  s := 'a text too long for a small buffer ' + IntToStr(n);\r\n  f := n * 1.5;\r\n"
       "  result := s + s + FloatToStr(f);\r\nend;\r\n"
       "function B(n: integer): string;\r\nvar x: float; u, v: string;\r\nbegin\r\n  x := n * 2.0;\r\n"
       "  u := 'b' + IntToStr(n);\r\n  v := u + u;\r\n  result := v + FloatToStr(x);\r\nend;\r\n"
       "begin\r\n  P := A(1) + '|' + B(2) + '|' + A(3) + '|' + B(4);\r\nend",
       "@B", "", 0},
  };
  for (const auto& c : cases) {
    ExpectOptimisedAsPlain(c.Text, c.Result, c.Name, false);
    EXPECT_EQ(c.Cleared, OptClearedAtEntry(OptEntryRow(c.Text, c.Label))) << c.Name;
  }
}

// The walk that finds what an entry must clear keeps a table of the body's
// labels: bodies of a few labels and of more, with a variable read on the
// way that skips its write (cleared: the second call must not see what the
// first left) and one written on both ways (nothing cleared).
TEST(AblOptimize, ProcedureEntryClearsAlikeWithFewOrManyLabels) {
  auto labelsIn = [](const std::string& text) {
    const std::vector<TCodeRow> rows = OptProcRows(text.c_str(), "@F", true);
    return static_cast<int>(std::count_if(rows.begin(), rows.end(), [](const TCodeRow& r) { return r.Code == crLabel; }));
  };
  const struct {
    const char* Write;
    const char* Result;
    Integer Cleared;
  } ends[] = {
      {"  if n > 0 then k := n * 2;\r\n", "1499", 3},
      {"  if n > 0 then k := n * 2 else k := 1;\r\n", "1500", 0},
  };
  std::vector<int> counts;
  for (int padding = 4; padding <= 12; ++padding)
    for (const auto& e : ends) {
      std::string text =
          "P: integer;\r\nfunction F(n: integer): integer;\r\nvar a, k: integer;\r\nbegin\r\n  a := n;\r\n";
      for (int i = 0; i < padding; ++i)
        text += "  if n > " + std::to_string(100 + i) + " then a := a + " + std::to_string(i + 1) + ";\r\n";
      text += "  while a > 50 do\r\n    a := a - 7;\r\n";
      text += e.Write;
      text += "  exit k + a;\r\nend;\r\nbegin\r\n  P := F(5) * 100 + F(-1);\r\nend";
      const int labels = labelsIn(text);
      counts.push_back(labels);
      const std::string name = std::to_string(labels) + " labels, " + e.Write;
      ExpectOptimisedAsPlain(text, e.Result, name.c_str(), false);
      EXPECT_EQ(e.Cleared, OptClearedAtEntry(OptEntryRow(text.c_str(), "@F"))) << name;
    }
  for (const int boundary : {16, 17})
    EXPECT_NE(std::find(counts.begin(), counts.end(), boundary), counts.end()) << boundary << " labels not tried";
}

// The walk's labels stand in a table by number when they lie close
// together and in a sorted list when they lie far apart: either way a
// label is found where the body places it, a way back to one passed as
// unreached is walked again, and a jump to a label the body does not place
// (between its own or beyond them) leaves the body, so every slot it
// follows is cleared. Slot 1 is read on a way that skips its write, slot 2
// is written first; the walk follows slots 1 and 2.
TEST(AblOptimize, SlotWalkFindsTheBodysLabelsCloseOrFarApart) {
  const auto op = [](const char* name) { return test::OpcodeByName(name); };
  const auto label = [](Integer l) { return TCodeRow{crLabel, 0, l, 0, okLabel, okNone}; };
  const auto jump = [](Integer cmnd, Integer l) { return TCodeRow{crInstruction, cmnd, l, 0, okLabel, okNone}; };
  const TCodeRow writeSlot1{crInstruction, op("IntCodeToStack"), 1, 0, okStack, okNone, 0};
  const TCodeRow writeSlot2{crInstruction, op("IntCodeToStack"), 2, 0, okStack, okNone, 0};
  const TCodeRow readSlot1{crInstruction, op("IntStackToData"), 1, 1, okStack, okGlobal};
  const TCodeRow readSlot2{crInstruction, op("IntStackToData"), 2, 1, okStack, okGlobal};
  const TCodeRow test{crInstruction, op("CmpIntDataImm"), 2, 0, okGlobal, okImmediate};
  struct Case {
    const char* Name;
    Integer A, B, C, D;  // the labels the body places
    Integer Target;      // where the branch behind B goes
    Integer Expected;
  } cases[] = {
      {"close together", 10, 11, 12, 13, 12, 1},
      {"far apart", 10, 90000, 40000, 70000, 40000, 1},
      {"close together, a branch to a number between them", 10, 12, 14, 16, 11, 2},
      {"close together, a branch to a number beyond them", 10, 11, 12, 13, 50000, 2},
      {"far apart, a branch to a number between them", 10, 90000, 40000, 70000, 11, 2},
  };
  for (const Case& c : cases) {
    // Slot 1 written on the way straight on to A, not on the branch; then
    // a jump ahead to D skips B, and D jumps back to it: B is walked first
    // as unreached, again once the way back is known.
    const std::vector<TCodeRow> body = {
        writeSlot2, test, jump(OpJumpEqual, c.A), writeSlot1, label(c.A), readSlot1, jump(OpJump, c.D),
        label(c.B), readSlot2, test, jump(OpJumpEqual, c.Target), jump(OpJump, c.C),
        label(c.D), jump(OpJump, c.B), label(c.C)};
    TFlowTablesHeld tables;
    EXPECT_EQ(c.Expected, FlowHighestSlotReadUnwritten(body, 0, 2, TFlowBody{0, 0}, 0, tables)) << c.Name;
  }
}

// A slot the body stores a value in before reading it needs no clearing,
// unless the store is a pointer's: that store may look at what the slot
// held first.
TEST(AblOptimize, SlotWalkCountsOnlyPlainStoresAsWrites) {
  const TCodeRow read{crInstruction, test::OpcodeByName("IntStackToData"), 1, 1, okStack, okGlobal};
  for (const auto& [store, expected] : {std::pair{"IntRegToStack", 0}, std::pair{"FltRegToStack", 0},
                                        std::pair{"StrRegToStack", 0}, std::pair{"PtrRegToStack", 1}}) {
    const std::vector<TCodeRow> body = {{crInstruction, test::OpcodeByName(store), rnAX, 1, okRegister, okStack}, read};
    TFlowTablesHeld tables;
    EXPECT_EQ(expected, FlowHighestSlotReadUnwritten(body, 0, 1, TFlowBody{0, 0}, 0, tables)) << store;
  }
}

// A row that names none of the slots the walk follows may still decide
// the answer: a fused compare that jumps over a write, a return before a
// read, a call that may read every slot, a row of a protected block (which
// the walk does not follow). A slot named only as the third
// place of a row is read all the same. The walk follows slots 1 and 2, and
// only the frame's own: an offset that names a parameter or a slot of an
// outer frame, or one past the magnitude an offset holds, reads none of
// them, though its magnitude is that of slot 1.
TEST(AblOptimize, SlotWalkReadsEveryRowThatMayMatter) {
  const auto arith = static_cast<std::uint8_t>(TArithOp::Add);
  const auto cmp = static_cast<std::uint8_t>(TArithOp::Cmp);
  const Integer add3 = FindOpcode(TOpFamily::Arith3, arith, otInt, olReg, olReg, olStack);
  const Integer cmpJump = FindOpcode(TOpFamily::CmpJump, cmp, otInt, olData, olCode);
  ASSERT_GE(add3, 0);
  ASSERT_GE(cmpJump, 0);
  const TCodeRow writeSlot1{crInstruction, test::OpcodeByName("IntCodeToStack"), 1, 0, okStack, okNone, 0};
  const TCodeRow readSlot1{crInstruction, test::OpcodeByName("IntStackToData"), 1, 1, okStack, okGlobal};
  TCodeRow addSlot1{crInstruction, add3, rnAX, rnAX, okRegister, okRegister};
  addSlot1.Val3 = 1;
  addSlot1.Loc3 = okStack;
  TCodeRow jumpOver{crInstruction, cmpJump, 1, 0, okGlobal, okImmediate};
  jumpOver.Val3 = 10;
  const TCodeRow label{crLabel, 0, 10, 0, okLabel, okNone};
  const TCodeRow frameReturn{crInstruction, OpFrameReturn, 0, 0, okNone, okNone};
  const TCodeRow callDrop{crInstruction, OpCallDrop, 7, 1, okLabel, okImmediate};
  const auto readAt = [](Integer offset) {
    return TCodeRow{crInstruction, test::OpcodeByName("IntStackToData"), offset, 1, okStack, okGlobal};
  };
  const struct {
    const char* Name;
    std::vector<TCodeRow> Body;
    Integer Expected;
  } cases[] = {
      {"a slot as the third place", {addSlot1, writeSlot1, readSlot1}, 1},
      {"a fused compare jumps over the write", {jumpOver, writeSlot1, label, readSlot1}, 1},
      {"a return before the read", {frameReturn, readSlot1}, 0},
      {"a call of another procedure", {writeSlot1, callDrop, readSlot1}, 2},
      {"a protected block opens", {writeSlot1, {crInstruction, OpSafeExceptPoint, 10, 0, okLabel, okNone}, readSlot1}, 2},
      {"a handler's action", {writeSlot1, {crInstruction, OpExceptionAction, 0, 0, okNone, okNone}, readSlot1}, 2},
      {"own slot 1", {readAt(1)}, 1},
      {"a parameter", {readAt(1 | StackOfsNegative)}, 0},
      {"a slot of the outer frame", {readAt(1 | StackOfsOuterFrame)}, 0},
      {"past the magnitude", {readAt(1 + StackOfsMagnitude + 1)}, 0},
  };
  for (const auto& c : cases) {
    TFlowTablesHeld tables;
    EXPECT_EQ(c.Expected, FlowHighestSlotReadUnwritten(c.Body, 0, 2, TFlowBody{0, 0}, 0, tables)) << c.Name;
  }
}

// What a body may do to its callers' variables is read from every row that
// may touch them: a plain step by the places it names, a global, a
// parameter or a slot of the outer frame in any of its three places; a row
// that calls out or does what the flow pass does not model counts as
// writing anything, though it names none of those. A change of the frame
// touches none, also where it clears its slots. A row that writes none of
// the callers' places (a compare, a sum into an own slot) still reads a
// slot of the outer frame, and a host call's object taken from a
// parameter may be stored back into it. Each body is its one row between
// steps on an own slot and a register, which add nothing.
TEST(AblOptimize, ProcEffectsReadEveryRowThatMayTouchTheCallers) {
  const auto move = [](const char* name, Integer from, Integer to, Integer fromKind, Integer toKind) {
    return TCodeRow{crInstruction, test::OpcodeByName(name), from, to, fromKind, toKind};
  };
  const Integer outer3 = 3 | StackOfsOuterFrame | (1 << StackOfsDepthShift);
  const Integer param0 = 2 | StackOfsNegative;
  const Integer opStoreCode =
      FindOpcode(TOpFamily::OpStore, static_cast<std::uint8_t>(TArithOp::Add), otFlt, olReg, olReg);
  ASSERT_GE(opStoreCode, 0);
  TCodeRow opStore{crInstruction, opStoreCode, rnAX, rnBX, okRegister, okRegister};
  opStore.Val3 = 7;
  opStore.Loc3 = okGlobal;
  const std::uint64_t all = ~std::uint64_t{0};
  const auto compareJump = [](Integer place) {
    TCodeRow row{crInstruction, test::OpcodeByName("JumpUnlessCmpIntStackImm"), place, 0, okStack, okImmediate};
    row.Val3 = 9;
    row.Loc3 = okLabel;
    return row;
  };
  const struct {
    const char* Name;
    TCodeRow Row;
    std::uint64_t WrittenParams;
    bool AnyGlobal;
    std::vector<Integer> Globals;
    std::uint64_t OuterReads;
    std::vector<Integer> OuterWrites;
  } cases[] = {
      {"an own slot and a register", move("IntRegToStack", rnAX, 1, okRegister, okStack), 0, false, {}, 0, {}},
      {"a global written", move("IntStackToData", 1, 5, okStack, okGlobal), 0, false, {5}, 0, {}},
      {"a global read", move("IntDataToStack", 5, 1, okGlobal, okStack), 0, false, {}, 0, {}},
      {"a parameter written", move("IntRegToStack", rnAX, param0, okRegister, okStack), 1, false, {}, 0, {}},
      {"a slot of the outer frame read", move("IntStackToReg", outer3, rnAX, okStack, okRegister), 0, false, {}, 8, {}},
      {"a slot of the outer frame written", move("IntRegToStack", rnAX, outer3, okRegister, okStack), 0, false, {},
       0, {3}},
      {"a global written as the third place", opStore, 0, false, {7}, 0, {}},
      {"a call through a register", {crInstruction, OpCall, rnAX, 0, okRegister, okNone}, all, true, {}, 0, {}},
      {"an instruction the pass does not model", {crInstruction, OpSetOffsetFlag, 0, 0, okNone, okNone}, all, true,
       {}, 0, {}},
      {"a change of the frame that clears its slots",
       {crInstruction, OpInitLocalVars, 3, 1, okImmediate, okImmediate}, 0, false, {}, 0, {}},
      {"a parameter compared", compareJump(param0), 0, false, {}, 0, {}},
      {"a parameter summed into an own slot", move("AddIntStackStackCode", 1, param0, okStack, okStack), 0, false, {},
       0, {}},
      {"an own slot summed into a parameter", move("AddIntStackStackCode", param0, 1, okStack, okStack), 1, false, {},
       0, {}},
      {"a slot of the outer frame compared", compareJump(outer3), 0, false, {}, 8, {}},
      {"a slot of the outer frame pushed", move("PushIntStack", outer3, 0, okStack, okNone), 0, false, {}, 8, {}},
      {"a host call's object from a parameter", move("ObjFromStack", param0, 0, okStack, okNone), all, false, {}, 0,
       {}},
  };
  const TCodeRow ownStep = move("IntStackToReg", 1, rnAX, okStack, okRegister);
  for (const auto& c : cases) {
    const TProcEffects fx = ProcEffects({ownStep, c.Row, ownStep}, 0);
    EXPECT_EQ(fx.WrittenParams, c.WrittenParams) << c.Name;
    EXPECT_EQ(fx.AnyGlobal, c.AnyGlobal) << c.Name;
    EXPECT_EQ(fx.Globals, c.Globals) << c.Name;
    EXPECT_EQ(fx.OuterReads, c.OuterReads) << c.Name;
    EXPECT_EQ(fx.OuterWrites, c.OuterWrites) << c.Name;
  }
}

// A body's callees are kept in the order its calls come, however many:
// the first few stay in place, and the list moves to a block of its own
// with the one past them, which must take those few along.
TEST(AblOptimize, ProcEffectsKeepEveryCalleeInOrder) {
  for (const size_t calls : {0, 1, 3, 4, 7}) {
    std::vector<TCodeRow> body;
    std::vector<Integer> labels;
    for (size_t i = 0; i < calls; ++i) {
      labels.push_back(static_cast<Integer>(40 - 3 * i));
      body.push_back({crInstruction, OpCall, labels.back(), 0, okLabel, okNone});
    }
    const TProcEffects fx = ProcEffects(body, 0);
    EXPECT_EQ(std::vector<Integer>(fx.Callees.begin(), fx.Callees.end()), labels) << calls << " calls";
    EXPECT_EQ(fx.Callees.size(), calls);
  }
}

// A text variable that takes a piece on its end grows where it lives (a
// global, a local, an outer local): the same results and lines as the
// plain code, the append straight into the variable where nothing between
// the load and the store touches it, and left as it was where something
// may.
TEST(AblOptimize, TextsGrowWhereTheyLive) {
  struct Case {
    const char* Statement;  // run three times on the texts s and t
    const char* Global;     // the append the main block gets, "" where none is expected
    const char* Local;      // and a nested procedure (t its outer local)
  } cases[] = {
      {"s := s + 'x'", "AddStrDataReg", "AddStrStackStack"},
      {"s := s + t", "AddStrDataData", "AddStrStackStack"},
      {"s := s + s", "AddStrDataData", "AddStrStackStack"},
      {"t := t + s", "AddStrDataData", "AddStrStackStack"},
      {"s := s + IntToStr(StrLen(s))", "AddStrDataReg", "AddStrStackStack"},
      {"s := s + t + 'y'", "", ""},
      {"s := t + s", "", ""},
      {"s := s + Grow(s)", "", ""},
      {"t := s; s := s + 'x'; t := t + s", "AddStrDataReg", "AddStrStackStack"},
      {"s := s +\r\n      'x'", "", ""},
  };
  const AnsiString grow = "function Grow(a: string): string;\r\nbegin\r\n  g := g + '!';\r\n  exit a;\r\nend;\r\n";
  for (const auto& c : cases) {
    const AnsiString loop =
        AnsiString("    for i := 1 to 3 do\r\n    begin\r\n      ") + c.Statement + ";\r\n    end;\r\n";
    const AnsiString global = "P: string; var s: string = 'ab'; t: string = 'c'; g: string; i: integer;\r\n" + grow +
                              "begin\r\n" + loop + "  P := s + '|' + t + g;\r\nend";
    const AnsiString local = "P: string; var g: string;\r\n" + grow +
                             "function F: string;\r\nvar t: string;\r\n  function Inner: string;\r\n"
                             "  var s: string; i: integer;\r\n  begin\r\n    s := 'ab';\r\n    t := 'c';\r\n" +
                             loop + "    exit s + '|' + t;\r\n  end;\r\nbegin\r\n  exit Inner + t;\r\nend;\r\n"
                             "begin\r\n  P := F + g;\r\nend";
    for (const auto& [text, fused] : {std::pair{global, c.Global}, std::pair{local, c.Local}}) {
      const TOptOutcome plain = OptCompileAndRun(text, 0);
      const TOptOutcome lean = OptCompileAndRun(text, CompileOptimization);
      EXPECT_ANSI_EQ(plain.Result, lean.Result) << text;
      EXPECT_ANSI_EQ(plain.Error, lean.Error) << text;
      EXPECT_EQ(plain.Lines, lean.Lines) << text;
      EXPECT_FALSE(lean.Result.empty()) << text;
      if (*fused) EXPECT_TRUE(OptEmits(text, fused)) << text;
    }
  }
}

// Appends into the room behind a text and character writes, three passes
// in a global and in a procedure's local: a text added to itself, a copy
// taken before the text grows, a text cut short before it grows again, a
// character of the text itself, and character writes outside the text
// or into an empty one. The results are exact, and the same with and
// without the optimisation; the global is handed on as a zero-terminated
// text, so it must end exactly at its length.
TEST(AblOptimize, TextsAppendedIntoTheirOwnRoom) {
  struct Case {
    const char* Statement;  // run three times on s ('ab') and t ('c')
    const char* Result;     // s + '|' + t
  } cases[] = {
      {"s := s + s", "'abababababababab|c'"},
      {"t := s; s := s + 'x'; t := t + t", "'abxxx|abxxabxx'"},
      {"s := 'longer text'; s := 'ab'; s := s + 'x'", "'abx|c'"},
      {"s := s + s[1]", "'abaaa|c'"},
      {"s[1] := 'Q'; t := s; s[2] := 'W'; s := s + t", "'QWQbQWQbQWQbQWQb|QWQbQWQb'"},
      {"s[0] := 'z'; s[3] := 'z'; s[-1] := 'z'; t := ''; t[1] := 'z'; s := s + t + '.'", "'abz..|'"},
  };
  for (const auto& c : cases) {
    const AnsiString loop =
        AnsiString("    for i := 1 to 3 do\r\n    begin\r\n      ") + c.Statement + ";\r\n    end;\r\n";
    const AnsiString global = "P: string; var s: string = 'ab'; t: string = 'c'; i: integer;\r\nbegin\r\n" + loop +
                              "  P := s;\r\n  P := P + '|' + t;\r\nend";
    const AnsiString local = "P: string;\r\nfunction F: string;\r\nvar s, t: string; i: integer;\r\nbegin\r\n"
                             "    s := 'ab';\r\n    t := 'c';\r\n" + loop + "  exit s + '|' + t;\r\nend;\r\n"
                             "begin\r\n  P := F;\r\nend";
    for (const AnsiString& text : {global, local}) ExpectOptimisedAsPlain(text, c.Result, c.Statement, false);
  }
}

// Each float statement compiled with and without the optimisation option,
// bare and inside a protected block (where a failure must leave y as it
// was): the same results, errors and lines, and the fused instruction named
// is emitted.
TEST(AblOptimize, FloatLoadsAndStoresFuseWithTheirOperation) {
  struct Case {
    const char* Statement;
    const char* Fused;
  } cases[] = {
      {"y := x + 0.25", "AddFltDataCodeToReg"},
      {"y := x - 3", "SubFltDataCodeToReg"},
      {"y := x * 0.5", "MulFltDataCodeToReg"},
      {"y := x / 4", "DivFltDataCodeToReg"},
      {"y := x / 0", "DivFltDataCodeToReg"},
      {"y := x + 3000000000", "AddFltDataCodeToReg"},
      {"y := x - 2147483647", "SubFltDataCodeToReg"},
      {"y := x * -2147483648", "MulFltDataDataIntReg"},
      {"y := i + 1.5", "AddWidenIntDataCodeToReg"},
      {"y := i - 0.5", "SubWidenIntDataCodeToReg"},
      {"y := i * 0.5", "MulWidenIntDataCodeToReg"},
      {"y := i / 3", "DivWidenIntDataCodeToReg"},
      {"y := i / 0", "DivWidenIntDataCodeToReg"},
      {"y := j / 3 - j", "DivWidenIntDataCodeToReg"},
      {"y := j * 1.0 - j", "MulWidenIntDataCodeToReg"},
      {"y := x * 0.5 + i / 3", "AddFltRegRegToData"},
      {"y := z - x * 2", "SubFltDataDataReg"},
      {"y := (x + 1) * (i + 0.5)", "MulFltRegRegToData"},
      {"y := x / (i - 7)", "DivFltDataDataIntReg"},
      {"y := (x + 1) / (i - 5)", "DivFltDataRegIntReg"},
      {"y := x * 2 + z", "AddFltRegDataToData"},
      {"y := x * 2 - z", "SubFltRegDataToData"},
      {"y := (x + 1) * z", "MulFltRegDataToData"},
      {"y := (x + 1) / z", "DivFltRegDataToData"},
      {"y := (x + 1) / w", "DivFltRegDataToData"},
      {"y := (y - 1) * y", "MulFltRegDataToData"},
      // A global integer widened where registers run short, then combined
      // with a constant into a register: one step, whatever the operation.
      {"for i := 0 to 3 do y := y + x / (2 * i + 1)", "MulWidenIntDataCodeToReg"},
      {"for i := 0 to 3 do y := y - x / (i * 3 - 1)", "MulWidenIntDataCodeToReg"},
      {"for i := 0 to 3 do y := y + x / (2 * i - 2)", "MulWidenIntDataCodeToReg"},
  };
  for (const auto& c : cases) {
    for (const auto& [before, after] : {std::pair{"  ", ";\r\n"}, std::pair{"  try ", "; except end;\r\n"}}) {
      const AnsiString text =
          AnsiString("P: float; var i: integer = 7; j: integer = 9007199254740993; x: float = 1.5; z: float = 0.25;\r\n"
                     "w: float; y: float = 2;\r\nbegin\r\n") +
          before + c.Statement + after + "  P := y;\r\nend";
      const TOptOutcome plain = OptCompileAndRun(text, 0);
      const TOptOutcome lean = OptCompileAndRun(text, CompileOptimization);
      EXPECT_ANSI_EQ(plain.Result, lean.Result) << c.Statement;
      EXPECT_ANSI_EQ(plain.Error, lean.Error) << c.Statement;
      EXPECT_EQ(plain.Lines, lean.Lines) << c.Statement;
      EXPECT_LT(lean.Instructions, plain.Instructions) << c.Statement;
      EXPECT_FALSE(lean.Result.empty() && lean.Error.empty()) << c.Statement;
      EXPECT_TRUE(OptEmits(text, c.Fused)) << c.Statement;
    }
  }
}

// A float operation stored into a variable that is also one of its
// operands, into a global and into a local of a procedure's frame: the
// store may be fused with the operation only where the operand is read
// before the cell is written. Optimised and plain code compute the same,
// fail the same way and report the same lines.
TEST(AblOptimize, FloatStoresIntoOneOfTheirOperandsComputeAsPlain) {
  const char* statements[] = {
      "y := z - y * 2", "y := y - x * y", "y := x / (y - 2) + y", "y := (y + 1) * (y - 0.5)",
      "y := y * Half(y)", "y := Half(x) - y", "y := x * y; y := y + y * x",
  };
  for (const char* s : statements) {
    for (const bool local : {false, true}) {
      const AnsiString decl = local ? "var y: float;\r\n" : "";
      const AnsiString text =
          AnsiString("P: float; var i: integer; x: float = 1.5; z: float = 0.25;") + (local ? "" : " y: float;") +
          "\r\nfunction Half(a: float): float;\r\nbegin\r\n  exit a / 2;\r\nend;\r\n"
          "function Run(n: integer): float;\r\n" + decl + "begin\r\n  y := 2;\r\n  for i := 1 to 3 do\r\n  begin\r\n    " + s +
          ";\r\n  end;\r\n  exit y;\r\nend;\r\nbegin\r\n  P := Run(0);\r\nend";
      const TOptOutcome plain = OptCompileAndRun(text, 0);
      const TOptOutcome lean = OptCompileAndRun(text, CompileOptimization);
      EXPECT_ANSI_EQ(plain.Result, lean.Result) << s << (local ? " (local)" : "");
      EXPECT_ANSI_EQ(plain.Error, lean.Error) << s;
      EXPECT_EQ(plain.Lines, lean.Lines) << s;
      EXPECT_FALSE(lean.Result.empty() && lean.Error.empty()) << s;
    }
  }
}

// A float function's result combined with a global and stored back reads
// the result register itself: the copy into a temporary goes. A global the
// function cannot change (Half writes none) is read after the call, with
// no register at all; one it may change (Bump writes y, and so may Half
// when y is its argument, copied back) is read before it, as the plain
// code does. Each statement runs in a loop, with and without the
// optimisation option, and a failing one (a division by zero) fails the
// same way.
TEST(AblOptimize, FloatResultIsReadWhereItArrives) {
  struct Case {
    const char* Statement;
    const char* Fused;
    const char* Result;
  } cases[] = {
      {"y := y + Half(x)", "AddFltDataDataReg", "4,25"},
      {"y := y - Half(i)", "SubFltDataDataReg", "-8,5"},
      {"y := z * Half(y)", "MulFltDataDataReg", ""},
      {"y := x / Half(i - 7)", "DivFltDataDataReg", "!"},
      {"y := y + Half(y) * x", "AddFltRegRegToData", ""},
      {"y := y + Bump(x)", "AddFltRegRegToData", "4,25"},
      {"y := y - Bump(i) * x", "SubFltRegRegToData", ""},
  };
  for (const auto& c : cases) {
    const AnsiString text =
        AnsiString("P: float; var i: integer = 7; k: integer; x: float = 1.5; z: float = 0.25; y: float = 2;\r\n"
                   "function Half(a: float): float;\r\nbegin\r\n  exit a / 2;\r\nend;\r\n"
                   "function Bump(a: float): float;\r\nbegin\r\n  y := y + 1;\r\n  exit a / 2;\r\nend;\r\nbegin\r\n"
                   "  for k := 1 to 3 do\r\n    ") +
        c.Statement + ";\r\n  P := y;\r\nend";
    ExpectOptimisedAsPlain(text, c.Result, c.Statement, true);
    EXPECT_TRUE(OptEmits(text, c.Fused)) << c.Statement;
    for (const AnsiString& name : OptProcBody(text.c_str(), "@Start"))
      EXPECT_NE(name, "FltRegToReg") << c.Statement;
  }
}

// Whether the optimised body at entry copies a variable (a global or a
// slot) on the line of a call before that call: the copy a statement such
// as "v := v + F(i)" takes when the call may change v.
bool OptCopiesBeforeCall(const AnsiString& text, const char* entry) {
  TCompiler c;
  c.SetOptions(CompileOptimization);
  c.SetClearProcVars(1);
  c.CompileText(text, 0, false);
  bool inBody = false;
  std::vector<Integer> copied;  // the lines of such copies
  for (const TCodeRow& row : c.CodeMap()) {
    if (row.Code == crLabel && row.Cmnd != 0) inBody = c.LabelText(row.Val1) == entry;
    if (!inBody || row.Code != crInstruction) continue;
    const TOpDesc& d = InstructionTable[static_cast<size_t>(row.Cmnd)];
    const auto op = static_cast<TSingleOp>(d.Op);
    const bool call = (d.Family == TOpFamily::Single && (op == TSingleOp::Call || op == TSingleOp::LocalCall)) ||
                      d.Family == TOpFamily::CallDrop;
    if (d.Family == TOpFamily::Move && (row.Loc1 == okGlobal || row.Loc1 == okStack)) copied.push_back(row.Line);
    else if (call && std::find(copied.begin(), copied.end(), row.Line) != copied.end()) return true;
  }
  return false;
}

// "v := v + F(i)" in a loop: v is read after the call, instead of through
// a copy taken before it, only where the call cannot change v. A slot of
// the caller's own frame is out of reach of a procedure called in a frame
// of its own, but not of a nested procedure (at any depth); a global stays
// unless the callee writes it (a character, a loop counter, a fused float
// store), itself, through a procedure it calls or through a copy back from
// an argument. A procedure whose body comes later than the caller's, the
// caller's own entry among them, may write anything. Every program
// computes what the plain code does.
TEST(AblOptimize, VariablesAreReadAfterACallOnlyWhenItCannotChangeThem) {
  struct Case {
    const char* Name;
    const char* Text;
    const char* Entry;  // the body holding the statement
    const char* Result;
    bool CopyGoes;
  } cases[] = {
      {"local of the caller's frame",
       "P: integer;\r\nfunction F(n: integer): integer;\r\nbegin\r\n  exit n * 2;\r\nend;\r\n"
       "function Run(n: integer): integer;\r\nvar i, acc: integer;\r\nbegin\r\n  for i := 1 to n do\r\n"
       "    acc := acc + F(i);\r\n  exit acc;\r\nend;\r\nbegin\r\n  P := Run(4);\r\nend",
       "@Run", "20", true},
      {"local a nested procedure changes",
       "P: integer;\r\nfunction Run(n: integer): integer;\r\nvar i, acc: integer;\r\n"
       "  function F(m: integer): integer;\r\n  begin\r\n    acc := acc + 100;\r\n    exit m;\r\n  end;\r\n"
       "begin\r\n  for i := 1 to n do\r\n    acc := acc + F(i);\r\n  exit acc;\r\nend;\r\n"
       "begin\r\n  P := Run(3);\r\nend",
       "@Run", "6", false},
      {"global the callee leaves alone while it writes another",
       "P: integer; var g, h, i: integer;\r\nfunction F(n: integer): integer;\r\nbegin\r\n  h := h + 1;\r\n"
       "  exit n * 2;\r\nend;\r\nbegin\r\n  for i := 1 to 4 do\r\n    g := g + F(i);\r\n  P := g * 10 + h;\r\nend",
       "@Start", "204", true},
      {"global the callee writes",
       "P: integer; var g, i: integer;\r\nfunction F(n: integer): integer;\r\nbegin\r\n  g := g + 100;\r\n"
       "  exit n;\r\nend;\r\nbegin\r\n  for i := 1 to 3 do\r\n    g := g + F(i);\r\n  P := g;\r\nend",
       "@Start", "6", false},
      {"global a procedure the callee calls writes",
       "P: integer; var g, i: integer;\r\nfunction H(n: integer);\r\nbegin\r\n  g := g + n;\r\nend;\r\n"
       "function F(n: integer): integer;\r\nbegin\r\n  H(100);\r\n  exit n;\r\nend;\r\n"
       "begin\r\n  for i := 1 to 3 do\r\n    g := g + F(i);\r\n  P := g;\r\nend",
       "@Start", "6", false},
      {"global the callee writes while a procedure it calls writes another",
       "P: integer; var g, w, i: integer;\r\nfunction H(n: integer);\r\nbegin\r\n  w := w + n;\r\nend;\r\n"
       "function F(n: integer): integer;\r\nbegin\r\n  H(1);\r\n  g := g + 100;\r\n  exit n;\r\nend;\r\n"
       "begin\r\n  for i := 1 to 3 do\r\n    g := g + F(i);\r\n  P := g * 10 + w;\r\nend",
       "@Start", "63", false},
      {"global written back from the callee's argument",
       "P: integer; var g, i: integer;\r\nfunction H(x: integer);\r\nbegin\r\n  x := x + 100;\r\nend;\r\n"
       "function F(n: integer): integer;\r\nbegin\r\n  H(g);\r\n  exit n;\r\nend;\r\n"
       "begin\r\n  for i := 1 to 3 do\r\n    g := g + F(i);\r\n  P := g;\r\nend",
       "@Start", "6", false},
      {"global the callee writes only when it raises",
       "P: integer; var g, i: integer;\r\nfunction F(n: integer): integer;\r\nbegin\r\n  g := g + 100;\r\n"
       "  exit 10 DIV (n - 2);\r\nend;\r\nbegin\r\n  for i := 1 to 3 do\r\n    try\r\n      g := g + F(i);\r\n"
       "    except\r\n    end;\r\n  P := g;\r\nend",
       "@Start", "", false},
      {"character the callee writes into a global text",
       "P: string; var t: string = 'abc'; i: integer;\r\nfunction F(n: integer): string;\r\nbegin\r\n"
       "  t[1] := 'z';\r\n  exit 'x';\r\nend;\r\nbegin\r\n  for i := 1 to 2 do\r\n    t := t + F(i);\r\n"
       "  P := t;\r\nend",
       "@Start", "'abcxx'", false},
      {"local the callee changes through an argument",
       "P: integer;\r\nfunction F(a: integer): integer;\r\nbegin\r\n  a := a + 100;\r\n  exit 1;\r\nend;\r\n"
       "function Run(n: integer): integer;\r\nvar i, acc: integer;\r\nbegin\r\n  for i := 1 to n do\r\n"
       "    acc := acc + F(acc);\r\n  exit acc;\r\nend;\r\nbegin\r\n  P := Run(2);\r\nend",
       "@Run", "2", false},
      {"global written by a procedure compiled after the caller",
       "P: integer; var g, i: integer;\r\nfunction H(n: integer); forward;\r\n"
       "function F(n: integer): integer;\r\nbegin\r\n  H(100);\r\n  exit n;\r\nend;\r\n"
       "forward H;\r\nbegin\r\n  g := g + n;\r\nend;\r\n"
       "begin\r\n  for i := 1 to 3 do\r\n    g := g + F(i);\r\n  P := g;\r\nend",
       "@Start", "6", false},
      {"global written by the caller itself, called back",
       "P: integer; var g, i: integer;\r\nfunction F(n: integer): integer; forward;\r\n"
       "function Q(n: integer): integer;\r\nbegin\r\n  if n > 0 then\r\n    g := g + F(n - 1)\r\n  else\r\n    g := g + 100;\r\n  exit n;\r\nend;\r\n"
       "forward F;\r\nbegin\r\n  exit Q(n);\r\nend;\r\n"
       "begin\r\n  for i := 1 to 3 do\r\n    g := g + F(i);\r\n  P := g;\r\nend",
       "@Q", "6", false},
      {"local a procedure nested two deep changes",
       "P: integer;\r\nfunction Run(n: integer): integer;\r\nvar i, acc: integer;\r\n"
       "  function A(m: integer): integer;\r\n    function B(k: integer);\r\n    begin\r\n      acc := acc + k;\r\n"
       "    end;\r\n  begin\r\n    B(100);\r\n    exit m;\r\n  end;\r\n"
       "begin\r\n  for i := 1 to n do\r\n    acc := acc + A(i);\r\n  exit acc;\r\nend;\r\n"
       "begin\r\n  P := Run(3);\r\nend",
       "@Run", "6", false},
      {"global the callee counts a loop with",
       "P: integer; var g, i: integer;\r\nfunction F(n: integer): integer;\r\nbegin\r\n  for g := 1 to 5 do ;\r\n"
       "  exit n;\r\nend;\r\nbegin\r\n  for i := 1 to 3 do\r\n    g := g + F(i);\r\n  P := g;\r\nend",
       "@Start", "6", false},
      {"float global the callee works on and stores at once",
       "P: float; var y: float = 1; x: float = 0.5; i: integer;\r\nfunction F(n: integer): float;\r\nbegin\r\n"
       "  y := y * 2 + x;\r\n  exit n;\r\nend;\r\nbegin\r\n  for i := 1 to 3 do\r\n    y := y + F(i);\r\n  P := y;\r\nend",
       "@Start", "7", false},
  };
  for (const auto& c : cases) {
    ExpectOptimisedAsPlain(c.Text, c.Result, c.Name, true);
    EXPECT_EQ(!c.CopyGoes, OptCopiesBeforeCall(c.Text, c.Entry)) << c.Name;
  }
}

// Moves into a global text, each pass of a loop: a text one character too
// long for the room the global has, one that just fits, the global onto
// itself, one character of itself and an empty text. Each must read back
// whole, and the global must not keep characters of a longer text before.
TEST(AblOptimize, GlobalTextsTakeMovesOfEveryLength) {
  struct Case {
    const char* Body;
    const char* Result;
  } cases[] = {
      {"g := 'abc'; h := 'wxyz'; g := h; P := P + g + ';'", "'wxyz;wxyz;wxyz;'"},
      {"g := 'abcd'; h := 'xyz'; g := h; P := P + g + ';'", "'xyz;xyz;xyz;'"},
      {"g := 'abc'; g := g; P := P + g + ';'", "'abc;abc;abc;'"},
      {"g := 'abc'; g := g[k]; P := P + g + ';'", "'a;b;c;'"},
      {"g := 'abc'; h := g[k + 5]; g := h; P := P + g + '.' + h + ';'", "'.;.;.;'"},
      {"g := 'abc'; h := g[k]; g := h; h := 'long'; P := P + g + h + ';'", "'along;blong;clong;'"},
  };
  for (const auto& c : cases) {
    const AnsiString text = AnsiString("P: string; var g, h: string; k: integer;\r\nbegin\r\n  for k := 1 to 3 do begin\r\n    ") +
                            c.Body + ";\r\n  end;\r\nend";
    ExpectOptimisedAsPlain(text, c.Result, c.Body, false);
  }
}

std::string OptImage(const AnsiString& text) {
  TCompiler c;
  c.CompileText(text, 0, false);
  return std::string(static_cast<const char*>(c.Code()->Memory()), static_cast<size_t>(c.Code()->Size()));
}

// A program of procedures (each body goes through the optimiser) and a
// straight main block of the given lines.
AnsiString OptProceduresAndLines(int procedures, int lines) {
  AnsiString text = "P: integer;\r\n";
  for (int i = 0; i < procedures; ++i)
    text += "function G" + std::to_string(i) + "(n: integer): integer;\r\nvar k: integer;\r\nbegin\r\n"
            "  while k < n do k := k + 10 DIV n;\r\n  exit k;\r\nend;\r\n";
  text += "var a: integer;\r\nbegin\r\n";
  for (int i = 0; i < lines; ++i) text += "  a := (a + " + std::to_string(i) + ") * 3;\r\n";
  return text + "  P := a;\r\nend";
}

// The optimiser keeps its working tables between bodies and compiles (one
// set for the process, taken by a body they are not far too large for):
// what a body left there (a longer body, protected blocks, loops, many
// procedures) must not change the code of the next one. Its code on tables
// of its own is got in a child process, where a far longer body has made
// the kept tables too large for it.
TEST(AblOptimizeDeathTest, TablesLeftByEarlierBodiesChangeNoCode) {
  const AnsiString next =
      "P: integer;\r\nfunction F(a: integer): integer;\r\nvar r, i: integer;\r\nbegin\r\n  try\r\n"
      "    for i := 1 to a do\r\n      if (i > 3) OR (10 DIV a > 2) then r := r + i * 2;\r\n"
      "  except\r\n    r := -1;\r\n  end;\r\n  exit r;\r\nend;\r\nbegin\r\n  P := F(5) + F(0);\r\nend";
  const auto straight = [](int lines) {
    AnsiString text = "P: integer; var a, b: integer; begin\r\n";
    for (int i = 0; i < lines; ++i) text += "  a := (a + " + std::to_string(i) + ") * b - 7;\r\n";
    return text + "  P := a;\r\nend";
  };
  AnsiString procedures = "P: integer;\r\n";
  for (int i = 0; i < 200; ++i)
    procedures += "function G" + std::to_string(i) + "(n: integer): integer;\r\nvar k: integer;\r\nbegin\r\n"
                  "  try\r\n    while k < n do k := k + 10 DIV n;\r\n  finally\r\n    k := k + 1;\r\n  end;\r\n"
                  "  exit k;\r\nend;\r\n";
  procedures += "begin\r\n  P := G0(3);\r\nend";
  std::vector<std::string> images;
  for (const AnsiString& before : {straight(1500), procedures, next}) {
    ASSERT_FALSE(OptImage(before).empty());
    images.push_back(OptImage(next));
  }
  for (const std::string& image : images) EXPECT_EQ(images[0], image);
  const auto alone = [&] {
    OptImage(straight(8000));
    std::_Exit(OptImage(next) == images[0] ? 0 : 1);
  };
  EXPECT_EXIT(alone(), testing::ExitedWithCode(0), "");
}

// An instruction cmd whose operands are places v, v + 1 and v + third of
// the list, taken round: a table of places gives every kind of operand in
// every position as v runs over it. Its line is its opcode, so that a
// failing row tells which instruction it was.
TCodeRow PlacedInstruction(Integer cmd, std::span<const std::pair<Integer, Integer>> places, size_t v, size_t third) {
  TCodeRow row;
  row.Code = crInstruction;
  row.Cmnd = cmd;
  std::tie(row.Loc1, row.Val1) = places[v % places.size()];
  std::tie(row.Loc2, row.Val2) = places[(v + 1) % places.size()];
  std::tie(row.Loc3, row.Val3) = places[(v + third) % places.size()];
  row.Line = cmd;
  return row;
}

// The flow pass reads a row two ways: its full effect, which the rewriting
// works with, and the bits of the temporaries it reads and writes, read
// straight from the row for the walks. Every instruction, with operands of
// every kind of place (temporaries of the stack and registers, variables,
// constants, a label, a slot past the temporaries' range), reads the same
// both ways: alone, and all in one body with labels and protected blocks
// around them, where the temporaries are numbered across rows.
TEST(AblOptimize, FlowReadsEveryInstructionTheSameBothWays) {
  constexpr Integer firstTemp = 8;
  const std::pair<Integer, Integer> places[] = {
      {okStack, firstTemp}, {okRegister, rnAX},    {okStack, firstTemp + 3}, {okRegister, rnDX},
      {okStack, 2},         {okGlobal, 4},         {okImmediate, 7},         {okRegister, rnSI},
      {okLabel, 11},        {okStack, 0x10000 + firstTemp}};
  constexpr size_t count = std::size(places);
  const auto instruction = [&](Integer cmd, size_t v) { return PlacedInstruction(cmd, places, v, 3); };
  const auto label = [](Integer l) {
    TCodeRow row;
    row.Code = crLabel;
    row.Val1 = l;
    return row;
  };
  TFlowBody body;
  body.FirstTemp = firstTemp;
  std::vector<TCodeRow> all{label(11)};
  for (Integer cmd = 0; cmd < AllOpcodeCount; ++cmd) {
    std::vector<TCodeRow> alone;
    for (size_t v = 0; v < count; ++v) alone.push_back(instruction(cmd, v));
    EXPECT_TRUE(FlowReadingsAgree(alone, body)) << OpcodeName(cmd);
    all.insert(all.end(), alone.begin(), alone.end());
    if (cmd % 97 == 0) all.push_back(label(11 + cmd % 5));
  }
  EXPECT_TRUE(FlowReadingsAgree(all, body));
}

// A walk over rows that stand described passes by, by their descriptions,
// the rows that can teach it nothing while it knows nothing; it rewrites
// and marks the rows alike passing rows by and reading each one. Every
// instruction, behind a row that ends what is known, with operands of every
// kind of place (a temporary before a constant, a variable or another
// temporary, in turn) and a constant's text, is followed by pushes of the
// temporaries it may have told the walk of. And a row passed by behind a
// jump falls into the label after it as the row goes on: a branch does
// (the label then knows only what both ways into it agree on), a jump, a
// return or a row that ends what is known does not (the label knows what
// the jump to it left).
TEST(AblOptimize, WalkPassesByOnlyRowsThatTeachItNothing) {
  constexpr Integer firstTemp = 8;
  const std::pair<Integer, Integer> places[] = {
      {okStack, firstTemp}, {okImmediate, 7},  {okRegister, rnAX}, {okGlobal, 4},     {okStack, firstTemp + 3},
      {okStack, 2},         {okRegister, rnDX}, {okRegister, rnSI}, {okLabel, 11}};
  constexpr size_t count = std::size(places);
  TAnsiStrings info;
  const Integer five = info.Add(AnsiString("5"));
  const auto instruction = [&](Integer cmd, size_t v) {
    TCodeRow row = PlacedInstruction(cmd, places, v, 2);
    row.Info = five;
    return row;
  };
  const TCodeRow endsKnown{crInstruction, OpPushRegisters, 0, 0, okNone, okNone, -1, 0};
  const Integer pushStack = FindOpcode(TOpFamily::PushPop, 0, otInt, olStack);
  const Integer pushRegister = FindOpcode(TOpFamily::PushPop, 0, otInt, olReg);
  const TCodeRow pushes[] = {{crInstruction, pushStack, firstTemp, 0, okStack},
                             {crInstruction, pushStack, firstTemp + 3, 0, okStack},
                             {crInstruction, pushRegister, rnAX, 0, okRegister},
                             {crInstruction, pushRegister, rnDX, 0, okRegister}};
  std::vector<TCodeRow> rows{{crLabel, 0, 11}};
  for (Integer cmd = 0; cmd < AllOpcodeCount; ++cmd)
    for (size_t v = 0; v < count; ++v) {
      rows.push_back(endsKnown);
      rows.push_back(instruction(cmd, v));
      rows.insert(rows.end(), std::begin(pushes), std::end(pushes));
    }
  TFlowBody body;
  body.FirstTemp = firstTemp;
  EXPECT_TRUE(FlowPassingByAgrees(rows, body, info)) << "every instruction";
  const TCodeRow five8{crInstruction, FindOpcode(TOpFamily::CodeTo, 0, otInt, olCode, olStack), firstTemp, 0,
                       okStack, okNone, five};
  const auto jump = [](Integer label) { return TCodeRow{crInstruction, OpJump, label, 0, okLabel}; };
  const struct {
    const char* Name;
    TCodeRow Passed;
  } behindJumps[] = {{"a branch", {crInstruction, OpJumpEqual, 40, 0, okLabel}},
                     {"a jump", jump(40)},
                     {"a return", {crInstruction, OpReturn, 0, 0, okNone, okNone, -1, 0}},
                     {"a row that ends what is known", endsKnown}};
  for (const auto& c : behindJumps) {
    const std::vector<TCodeRow> jumped{
        endsKnown, five8, jump(30), c.Passed, {crLabel, 0, 30}, pushes[0], {crLabel, 0, 40}, pushes[1], five8, pushes[0]};
    EXPECT_TRUE(FlowPassingByAgrees(jumped, body, info)) << c.Name;
  }
}

// Joining a body's rows keeps the reading of the rows no join touched: the
// tables the pass carries, each join's step read afresh, must be those a
// fresh reading of the rows joined gives, but for the numbering. Each body
// joins rows of one line between rows of other lines: an operation into a
// temporary that the next row stores (into a slot, into a global), and the
// compare and jump of a loop's test.
TEST(AblOptimize, JoiningRowsKeepsTheReadingOfTheRest) {
  const auto op = [](const char* name) { return test::OpcodeByName(name); };
  const auto add = [](TOpLoc dst) {
    return FindOpcode(TOpFamily::Arith3, static_cast<std::uint8_t>(TArithOp::Add), otInt, dst, olStack, olCode);
  };
  TAnsiStrings info;
  const Integer one = info.Add(AnsiString("1"));
  const TCodeRow before[] = {
      {crLabel, 0, 10, 0, okLabel, okNone},
      {crInstruction, op("IntDataToReg"), 3, rnBX, okGlobal, okRegister, -1, 1},
  };
  const TCodeRow after[] = {
      {crInstruction, op("IntRegToData"), rnBX, 4, okRegister, okGlobal, -1, 3},
      {crInstruction, op("CmpIntRegImm"), rnBX, 0, okRegister, okImmediate, -1, 3},
      {crInstruction, op("JumpEqual"), 10, 0, okLabel, okNone, -1, 3},
  };
  const std::vector<std::vector<TCodeRow>> joins = {
      {{crInstruction, add(olReg), rnCX, 5, okRegister, okStack, one, 2},
       {crInstruction, op("IntRegToStack"), rnCX, 6, okRegister, okStack, -1, 2}},
      {{crInstruction, add(olReg), rnCX, 5, okRegister, okStack, one, 2},
       {crInstruction, op("IntRegToData"), rnCX, 1, okRegister, okGlobal, -1, 2}},
  };
  for (size_t b = 0; b < joins.size(); ++b) {
    std::vector<TCodeRow> code(std::begin(before), std::end(before));
    code.insert(code.end(), joins[b].begin(), joins[b].end());
    code.insert(code.end(), std::begin(after), std::end(after));
    const size_t rows = code.size();
    EXPECT_TRUE(FlowJoinCompactionAgrees(code, {0, 0})) << b;
    EXPECT_EQ(rows - 2, code.size()) << b;
  }
}

// A join may put labels in place of rows: comparisons joined by OR ("if
// (m = 1) OR (y = 0) then"), each made a jump to where the condition goes
// on, the second one's start labelled. The labels then have other cells,
// and the compaction after the joins names them again.
TEST(AblOptimize, JoiningComparisonsNamesTheLabelsAgain) {
  const auto op = [](const char* name) { return test::OpcodeByName(name); };
  TAnsiStrings info;
  const Integer one = info.Add(AnsiString("1")), zero = info.Add(AnsiString("0"));
  // The test a first round makes of the compare and the jump on it.
  TCodeRow test{crInstruction, op("JumpUnlessCmpIntRegImm"), 1, 0, okRegister, okImmediate};
  test.Val3 = 2;
  test.Loc3 = okLabel;
  test.Cond3 = cmDiffer;
  std::vector<TCodeRow> code = {
      {crLabel, 0, 1, 0, okLabel, okNone},
      {crInstruction, op("IntDataToReg"), 3, 1, okGlobal, okRegister},
      {crInstruction, op("IntCodeToReg"), 2, 0, okRegister, okNone, one},
      {crInstruction, op("CmpIntRegReg"), 1, 2, okRegister, okRegister},
      {crInstruction, op("CondIntReg"), 1, 0, okRegister, okCondition},
      {crInstruction, op("IntDataToReg"), 2, 2, okGlobal, okRegister},
      {crInstruction, op("IntCodeToReg"), 3, 0, okRegister, okNone, zero},
      {crInstruction, op("CmpIntRegReg"), 2, 3, okRegister, okRegister},
      {crInstruction, op("CondIntReg"), 2, 0, okRegister, okCondition},
      {crInstruction, op("OrIntRegReg"), 1, 2, okRegister, okRegister},
      test,
      {crInstruction, op("IntCodeToReg"), 1, 0, okRegister, okNone, one},
      {crInstruction, op("IntRegToData"), 1, 1, okRegister, okGlobal},
      {crLabel, 0, 2, 0, okLabel, okNone},
  };
  const auto labels = [&code] {
    return std::count_if(code.begin(), code.end(), [](const TCodeRow& r) { return r.Code == crLabel; });
  };
  const auto labelsBefore = labels();
  EXPECT_TRUE(FlowJoinCompactionAgrees(code, {0, 0}));
  EXPECT_LT(labelsBefore, labels());
}

// Dropping the dead rows keeps the account of each row kept, the
// temporaries' bits included, rather than reading the rows again: the
// tables must be those a fresh reading of the rows kept gives, but for the
// numbering. The body: a load into AX nobody reads (AX met nowhere else,
// so the kept numbering has a bit the fresh one has not), a load into CX
// alone on its line (left as a Nop for the line), a loop back, a jump to
// the label right after it and one out of the body; alone, inside a
// protected block (a finally one, and an except one whose handler label
// ends it: the rows past that label stand in no block), behind the block's
// handler label, after a branch (rows before the first one dropped keep
// their place and their accounts), and with the label after the loop
// placed again further on (its cell is that last placing).
TEST(AblOptimize, DroppingDeadRowsKeepsTheirReadingOfTheRest) {
  const auto op = [](const char* name) { return test::OpcodeByName(name); };
  TAnsiStrings info;
  const Integer five = info.Add(AnsiString("5"));
  const std::vector<TCodeRow> loop = {
      {crLabel, 0, 10, 0, okLabel, okNone},
      {crInstruction, op("IntCodeToReg"), rnAX, 0, okRegister, okNone, five, 1},
      {crInstruction, op("IntDataToReg"), 3, rnBX, okGlobal, okRegister, -1, 1},
      {crInstruction, op("IntRegToData"), rnBX, 4, okRegister, okGlobal, -1, 1},
      {crInstruction, op("IntCodeToReg"), rnCX, 0, okRegister, okNone, five, 2},
      {crInstruction, op("CmpIntRegImm"), rnBX, 0, okRegister, okImmediate, -1, 3},
      {crInstruction, op("JumpEqual"), 20, 0, okLabel, okNone, -1, 3},
      {crInstruction, op("Jump"), 10, 0, okLabel, okNone, -1, 3},
      {crInstruction, op("Jump"), 99, 0, okLabel, okNone, -1, 4},
      {crInstruction, op("Jump"), 20, 0, okLabel, okNone, -1, 4},
      {crLabel, 0, 20, 0, okLabel, okNone},
      {crInstruction, op("IntDataToReg"), 3, rnDX, okGlobal, okRegister, -1, 5},
      {crInstruction, op("IntRegToData"), rnDX, 4, okRegister, okGlobal, -1, 5},
  };
  const TCodeRow safePoint = {crInstruction, OpSafeExceptPoint, 7, 0, okLabel, okImmediate, -1, 6};
  const TCodeRow handler = {crLabel, 0, 7, 0, okLabel, okNone};
  const auto around = [&](std::vector<TCodeRow> before, std::vector<TCodeRow> after) {
    before.insert(before.end(), loop.begin(), loop.end());
    before.insert(before.end(), after.begin(), after.end());
    return before;
  };
  const std::vector<TCodeRow> placedAgain = {
      {crLabel, 0, 20, 0, okLabel, okNone},
      {crInstruction, op("IntRegToData"), rnDX, 5, okRegister, okGlobal, -1, 6},
  };
  const TCodeRow exceptPoint = {crInstruction, OpSafeExceptPoint, 7, 1, okLabel, okImmediate, -1, 6};
  const TCodeRow pastHandler = {crInstruction, op("IntRegToData"), rnDX, 5, okRegister, okGlobal, -1, 7};
  const std::vector<TCodeRow> branch = {
      {crInstruction, op("IntDataToReg"), 3, rnBX, okGlobal, okRegister, -1, 1},
      {crInstruction, op("CmpIntRegImm"), rnBX, 0, okRegister, okImmediate, -1, 1},
      {crInstruction, op("JumpEqual"), 20, 0, okLabel, okNone, -1, 1},
  };
  const std::vector<TCodeRow> bodies[] = {loop,
                                          around(branch, {}),
                                          around({safePoint}, {handler}),
                                          around({safePoint, handler}, {}),
                                          around({exceptPoint}, {handler, pastHandler}),
                                          around({}, placedAgain)};
  for (size_t b = 0; b < std::size(bodies); ++b) {
    std::vector<TCodeRow> code = bodies[b];
    EXPECT_TRUE(FlowCompactionAgrees(code, {0, 0})) << b;
    // The dead load into AX and the jump to the next row went, the one
    // into CX is a Nop.
    EXPECT_EQ(bodies[b].size() - 2, code.size()) << b;
    EXPECT_EQ(1, std::count_if(code.begin(), code.end(), [](const TCodeRow& r) {
                return r.Code == crInstruction && r.Cmnd == OpNop;
              })) << b;
  }
}

// Dropping dead rows that read no temporary (a load of a constant, one of
// a global) leaves every other row's live sets as they were: the sets are
// moved with the rows, not found again by a walk of the body, and must be
// those a fresh analysis finds, in a loop too. A dead row that reads a
// temporary (a move of BX into AX nobody reads) takes BX out of the sets
// of the rows before it, so that the load into BX may be dead in turn:
// those sets are found again.
TEST(AblOptimize, DroppingRowsThatReadNoTemporaryKeepsTheLiveSets) {
  const auto op = [](const char* name) { return test::OpcodeByName(name); };
  TAnsiStrings info;
  const Integer five = info.Add(AnsiString("5"));
  const TCodeRow deadConstant = {crInstruction, op("IntCodeToReg"), rnAX, 0, okRegister, okNone, five, 2};
  const TCodeRow deadGlobal = {crInstruction, op("IntDataToReg"), 3, rnAX, okGlobal, okRegister, -1, 2};
  const TCodeRow deadMove = {crInstruction, op("IntRegToReg"), rnBX, rnAX, okRegister, okRegister, -1, 2};
  const struct {
    const char* Name;
    TCodeRow Dead;
    bool Carried;
  } cases[] = {
      {"constant", deadConstant, true},
      {"global", deadGlobal, true},
      {"temporary", deadMove, false},
  };
  for (const auto& c : cases) {
    std::vector<TCodeRow> code = {
        {crInstruction, op("IntDataToReg"), 3, rnBX, okGlobal, okRegister, -1, 1},
        {crLabel, 0, 10, 0, okLabel, okNone},
        {crInstruction, op("IntDataToReg"), 4, rnCX, okGlobal, okRegister, -1, 2},
        c.Dead,
        {crInstruction, op("IntRegToData"), rnCX, 5, okRegister, okGlobal, -1, 2},
        {crInstruction, op("CmpIntRegImm"), rnCX, 0, okRegister, okImmediate, -1, 3},
        {crInstruction, op("JumpEqual"), 10, 0, okLabel, okNone, -1, 3},
        {crInstruction, op("IntDataToReg"), 6, rnDX, okGlobal, okRegister, -1, 4},
        {crInstruction, op("IntRegToData"), rnDX, 7, okRegister, okGlobal, -1, 4},
    };
    const TFlowCarried carried = FlowCompactionCarriesLiveSets(code, {0, 0});
    EXPECT_EQ(c.Carried, carried.LiveSets) << c.Name;
    EXPECT_TRUE(carried.Stand) << c.Name;
    EXPECT_EQ(8u, code.size()) << c.Name;
  }
}

// A row that does nothing goes where a neighbour keeps its line: a Nop, and
// a move of a place into itself (a global, a variable's slot, and a
// temporary read later, which its account shows as read and written). It
// stands at the head of a loop, where nothing is known of BX.
TEST(AblOptimize, RowsThatDoNothingGo) {
  const auto op = [](const char* name) { return test::OpcodeByName(name); };
  const struct {
    const char* Name;
    TCodeRow Row;
  } cases[] = {
      {"Nop", {crInstruction, OpNop, 0, 0, okImmediate, okImmediate, -1, 1}},
      {"global into itself", {crInstruction, op("IntDataToData"), 1, 1, okGlobal, okGlobal, -1, 1}},
      {"variable into itself", {crInstruction, op("IntStackToStack"), 0, 0, okStack, okStack, -1, 1}},
      {"temporary into itself", {crInstruction, op("IntRegToReg"), rnBX, rnBX, okRegister, okRegister, -1, 1}},
  };
  for (const auto& c : cases) {
    TAnsiStrings info;
    std::vector<TCodeRow> code = {
        {crInstruction, op("IntDataToReg"), 3, rnBX, okGlobal, okRegister, -1, 1},
        {crLabel, 0, 1, 0, okLabel, okNone},
        c.Row,
        {crInstruction, op("IntRegToData"), rnBX, 4, okRegister, okGlobal, -1, 1},
        {crInstruction, op("CmpIntDataImm"), 2, 0, okGlobal, okImmediate, -1, 1},
        {crInstruction, OpJumpEqual, 1, 0, okLabel, okNone, -1, 1},
        {crInstruction, OpReturn, 0, 0, okNone, okNone, -1, 1},
    };
    Integer labels = 1;
    OptimizeFlow(code, {0, 4}, info, [&labels] { return ++labels; });
    EXPECT_FALSE(std::any_of(code.begin(), code.end(), [&c](const TCodeRow& r) {
      return r.Code == crInstruction && r.Cmnd == c.Row.Cmnd && r.Loc1 == c.Row.Loc1 && r.Val1 == c.Row.Val1 &&
             r.Loc2 == c.Row.Loc2 && r.Val2 == c.Row.Val2;
    })) << c.Name;
  }
}

// Threading turns "jump L3" into a copy of the jump L3 leads to, "jump L2",
// which the labels right behind make a jump to the next row: it goes in the
// same round. "jump L1" before it then leads to the next row too, and must
// go in the round after, not be left as found live by sets that stood.
TEST(AblOptimize, AJumpBeforeAThreadedJumpThatWentGoesToo) {
  const auto op = [](const char* name) { return test::OpcodeByName(name); };
  TAnsiStrings info;
  std::vector<TCodeRow> code = {
      {crInstruction, op("CmpIntDataImm"), 1, 0, okGlobal, okImmediate, -1, 1},
      {crInstruction, OpJumpEqual, 9, 0, okLabel, okNone, -1, 1},
      {crInstruction, op("IntRegToData"), rnAX, 3, okRegister, okGlobal, -1, 2},
      {crInstruction, OpJump, 1, 0, okLabel, okNone, -1, 2},
      {crInstruction, OpJump, 3, 0, okLabel, okNone, -1, 2},
      {crLabel, 0, 1, 0, okLabel, okNone},
      {crLabel, 0, 2, 0, okLabel, okNone},
      {crInstruction, op("IntRegToData"), rnBX, 4, okRegister, okGlobal, -1, 3},
      {crInstruction, OpReturn, 0, 0, okNone, okNone, -1, 3},
      {crLabel, 0, 3, 0, okLabel, okNone},
      {crInstruction, OpJump, 2, 0, okLabel, okNone, -1, 2},
      {crLabel, 0, 9, 0, okLabel, okNone},
      {crInstruction, OpReturn, 0, 0, okNone, okNone, -1, 5},
  };
  Integer labels = 9;
  OptimizeFlow(code, {0, 0}, info, [&labels] { return ++labels; });
  EXPECT_FALSE(std::any_of(code.begin(), code.end(), [](const TCodeRow& r) {
    return r.Code == crInstruction && r.Cmnd == OpJump && r.Loc1 == okLabel && (r.Val1 == 1 || r.Val1 == 3);
  }));
}

// A round whose changes leave the next walk something to rewrite must be
// followed by a round that walks. In each body the first round drops or
// joins rows, and only after that change can CX be read through the copy
// it holds: a dead load into BX had made the walk forget that CX holds
// BX, or a join took away the write of AX that ended CX's copy of AX. The
// rounds after find g5 read from where CX's value came, and CX goes.
TEST(AblOptimize, RoundsWalkAgainWhereTheirChangesLeaveARewrite) {
  const auto op = [](const char* name) { return test::OpcodeByName(name); };
  const TCodeRow ret = {crInstruction, OpReturn, 0, 0, okNone, okNone, -1, 1};
  const struct {
    const char* Name;
    std::vector<TCodeRow> Rows;
  } cases[] = {
      {"dead write ended a copy",
       {{crInstruction, op("IntDataToReg"), 3, rnBX, okGlobal, okRegister, -1, 1},
        {crInstruction, op("AddIntRegImm"), rnBX, 5, okRegister, okImmediate, -1, 1},
        {crInstruction, op("IntRegToReg"), rnBX, rnCX, okRegister, okRegister, -1, 2},
        {crInstruction, op("IntDataToReg"), 4, rnBX, okGlobal, okRegister, -1, 2},
        {crInstruction, op("IntRegToData"), rnCX, 5, okRegister, okGlobal, -1, 2},
        ret}},
      {"joined write ended a copy",
       {{crInstruction, op("IntDataToReg"), 3, rnAX, okGlobal, okRegister, -1, 1},
        {crInstruction, op("AddIntRegImm"), rnAX, 5, okRegister, okImmediate, -1, 1},
        {crInstruction, op("IntRegToReg"), rnAX, rnCX, okRegister, okRegister, -1, 1},
        {crInstruction, op("MulIntRegReg"), rnAX, rnDX, okRegister, okRegister, -1, 2},
        {crInstruction, op("IntRegToData"), rnAX, 6, okRegister, okGlobal, -1, 2},
        {crInstruction, op("IntRegToData"), rnCX, 5, okRegister, okGlobal, -1, 3},
        ret}},
  };
  for (const auto& c : cases) {
    TAnsiStrings info;
    std::vector<TCodeRow> code = c.Rows;
    Integer labels = 1;
    OptimizeFlow(code, {0, 0}, info, [&labels] { return ++labels; });
    const auto readsCX = [](const TCodeRow& r) {
      return r.Code == crInstruction && ((r.Loc1 == okRegister && r.Val1 == rnCX) || (r.Loc2 == okRegister && r.Val2 == rnCX));
    };
    EXPECT_FALSE(std::any_of(code.begin(), code.end(), readsCX)) << c.Name;
  }
}

// A round that threads jumps leaves the next walk out only where what it
// changed gives that walk nothing to rewrite. In each body threading does
// give it a rewrite, and the round after must walk and read g3 where BX
// holds it: the copy of the test put in place of "jump L1" reads BX where
// BX holds g3 (at L1 itself it holds g3 or g4); or the back jump to L1
// goes, so that L1 is entered knowing that BX holds g3, and L2 through
// the jump at L1 with it.
TEST(AblOptimize, ThreadingThatLeavesARewriteIsWalkedAgain) {
  const auto op = [](const char* name) { return test::OpcodeByName(name); };
  TCodeRow testBX = {crInstruction, op("JumpUnlessCmpIntRegImm"), rnBX, 5, okRegister, okImmediate, -1, 2};
  testBX.Val3 = 2;
  testBX.Loc3 = okLabel;
  testBX.Cond3 = cmGreat;
  const TCodeRow label1 = {crLabel, 0, 1, 0, okLabel, okNone}, label2 = {crLabel, 0, 2, 0, okLabel, okNone};
  const TCodeRow loadG3 = {crInstruction, op("IntDataToReg"), 3, rnBX, okGlobal, okRegister, -1, 1};
  const TCodeRow g1IsZero = {crInstruction, op("CmpIntDataImm"), 1, 0, okGlobal, okImmediate, -1, 1};
  const TCodeRow bxToG5 = {crInstruction, op("IntRegToData"), rnBX, 5, okRegister, okGlobal, -1, 4};
  const TCodeRow ret = {crInstruction, OpReturn, 0, 0, okNone, okNone, -1, 5};
  const auto jump = [](Integer cmnd, Integer label, Integer line) {
    return TCodeRow{crInstruction, cmnd, label, 0, okLabel, okNone, -1, line};
  };
  const struct {
    const char* Name;
    std::vector<TCodeRow> Rows;
  } cases[] = {
      {"a copied test reads a temporary",
       {g1IsZero, jump(OpJumpEqual, 4, 1), loadG3, jump(OpJump, 1, 2), {crLabel, 0, 4, 0, okLabel, okNone},
        {crInstruction, op("IntDataToReg"), 4, rnBX, okGlobal, okRegister, -1, 3}, label1, testBX, bxToG5, label2,
        ret}},
      {"a label loses its way back",
       {loadG3, g1IsZero, jump(OpJumpEqual, 4, 1), label1, jump(OpJump, 2, 2), {crLabel, 0, 4, 0, okLabel, okNone},
        jump(OpJump, 1, 2), ret, label2, bxToG5, ret}},
  };
  for (const auto& c : cases) {
    TAnsiStrings info;
    std::vector<TCodeRow> code = c.Rows;
    Integer labels = 9;
    OptimizeFlow(code, {0, 0}, info, [&labels] { return ++labels; });
    EXPECT_TRUE(std::any_of(code.begin(), code.end(), [](const TCodeRow& r) {
      return r.Code == crInstruction && r.Loc1 == okGlobal && r.Val1 == 3 && r.Loc2 != okRegister;
    })) << c.Name;
  }
}

// A round that only dropped rows ends the pass when the next one would
// find nothing new, but a dead row dropped between a jump and its label
// leaves the jump going to the next row: the round after must find it dead
// and drop it. Where the label behind the dropped row is another one, the
// jump still goes past the row of line 2 and stays.
TEST(AblOptimize, JumpLeftGoingToTheNextRowByADropGoesInTheRoundAfter) {
  const auto op = [](const char* name) { return test::OpcodeByName(name); };
  const struct {
    const char* Name;
    Integer Target;
    bool JumpStays;
  } cases[] = {
      {"to the label behind the dropped row", 5, false},
      {"past the rows of another line", 6, true},
  };
  for (const auto& c : cases) {
    TAnsiStrings info;
    const Integer five = info.Add(AnsiString("5"));
    std::vector<TCodeRow> code = {
        {crInstruction, op("IntDataToData"), 1, 2, okGlobal, okGlobal, -1, 1},
        {crInstruction, OpJump, c.Target, 0, okLabel, okNone, -1, 1},
        {crInstruction, op("IntCodeToReg"), rnAX, 0, okRegister, okNone, five, 1},
        {crLabel, 0, 5, 0, okLabel, okNone},
        {crInstruction, op("IntDataToData"), 3, 4, okGlobal, okGlobal, -1, 2},
        {crLabel, 0, 6, 0, okLabel, okNone},
        {crInstruction, op("IntDataToData"), 5, 6, okGlobal, okGlobal, -1, 3},
        {crInstruction, OpReturn, 0, 0, okNone, okNone, -1, 3},
    };
    Integer labels = 9;
    OptimizeFlow(code, {0, 0}, info, [&labels] { return ++labels; });
    EXPECT_FALSE(std::any_of(code.begin(), code.end(), [](const TCodeRow& r) {
      return r.Code == crInstruction && r.Cmnd != OpJump && r.Loc1 == okRegister;
    })) << c.Name;
    EXPECT_EQ(c.JumpStays, std::any_of(code.begin(), code.end(), [](const TCodeRow& r) {
      return r.Code == crInstruction && r.Cmnd == OpJump;
    })) << c.Name;
  }
}

// A host may compile another program in the middle of a compile, on the
// same thread (here while the text to include is asked for, between the
// bodies of the first): neither compile's code changes by it.
TEST(AblOptimize, ACompileInsideACompileChangesNeitherCode) {
  const AnsiString inner = OptProceduresAndLines(4, 200);
  const AnsiString outer =
      "P: integer;\r\nfunction F(n: integer): integer;\r\nvar k: integer;\r\nbegin\r\n"
      "  try\r\n    while k < n do k := k + 10 DIV n;\r\n  finally\r\n    k := k + 1;\r\n  end;\r\n"
      "  exit k;\r\nend;\r\ninclude 'a';\r\nbegin\r\n  P := F(3) + A(4);\r\nend";
  const AnsiString included = "function A(n: integer): integer; var i: integer; begin for i := 1 to n do result := "
                              "result + i * 2; end;";
  const std::string innerAlone = OptImage(inner);
  const auto compileOuter = [&](bool nested) {
    TCompiler c;
    c.OnIncludeText = [&](TCompiler*, const AnsiString&) {
      if (nested) EXPECT_EQ(innerAlone, OptImage(inner));
      return included;
    };
    c.CompileText(outer, 0, false);
    return std::string(static_cast<const char*>(c.Code()->Memory()), static_cast<size_t>(c.Code()->Size()));
  };
  EXPECT_EQ(compileOuter(false), compileOuter(true));
}

// A compile may run on a thread that is ending (from an object of the
// thread's own that ends after the rest), while other threads compile: the
// optimiser's tables must still be there for it, and give the same code.
void OptCompileWhileItsThreadEnds() {
  const AnsiString last = OptProceduresAndLines(3, 20);
  const AnsiString busy = OptProceduresAndLines(5, 400);
  const std::string expected = OptImage(last);
  const std::string expectedBusy = OptImage(busy);
  std::atomic<bool> stop{false};
  std::thread other([&] {
    while (!stop)
      if (OptImage(busy) != expectedBusy) std::_Exit(3);
  });
  std::thread([&] {
    struct TAtEnd {
      const AnsiString& Text;
      const std::string& Expected;
      ~TAtEnd() {
        if (OptImage(Text) != Expected) std::_Exit(2);
      }
    };
    // Made before the thread's first compile, so ended after all it made.
    thread_local TAtEnd atEnd{last, expected};
    (void)&atEnd;
    if (OptImage(OptProceduresAndLines(2, 300)).empty()) std::_Exit(4);
  }).join();
  stop = true;
  other.join();
  std::_Exit(0);
}

TEST(AblOptimizeDeathTest, CompileWhileItsThreadEnds) {
  EXPECT_EXIT(OptCompileWhileItsThreadEnds(), testing::ExitedWithCode(0), "");
}

// An operation whose result only goes on into a variable computes into
// that variable, for each type a move of it may take: a character read
// (a text), a float and integer operations, in the main block (into a
// global) and in a procedure (into a local). The results are those of the
// plain compile.
TEST(AblOptimize, OperationsComputeStraightIntoTheVariableTheirResultGoesTo) {
  struct Case {
    const char* Statement;  // on s ('abc'), x (2.5), n (7); the result is c + '|' + y + '|' + m
    const char* Global;     // the instruction the main block gets
    const char* Local;      // and the procedure
  } cases[] = {
      {"c := s[2]", "GetCharDataToData", "GetCharStackToStack"},
      {"y := x * x", "MulFltDataDataData", "MulFltStackStackStack"},
      {"m := n * n", "MulIntDataDataData", "MulIntStackStackStack"},
      {"m := n - 3", "SubIntDataDataCode", "SubIntStackStackCode"},
  };
  for (const auto& c : cases) {
    const AnsiString body = AnsiString("  ") + c.Statement + ";\r\n";
    const AnsiString global = "P: string; var s: string = 'abc'; c: string; x: float = 2.5; y: float;\r\n"
                              "n: integer = 7; m: integer;\r\nbegin\r\n" + body +
                              "  P := c + '|' + FloatToStr(y) + '|' + IntToStr(m);\r\nend";
    const AnsiString local = "P: string;\r\nfunction F: string;\r\nvar s, c: string; x, y: float; n, m: integer;\r\n"
                             "begin\r\n  s := 'abc';\r\n  x := 2.5;\r\n  n := 7;\r\n" + body +
                             "  exit c + '|' + FloatToStr(y) + '|' + IntToStr(m);\r\nend;\r\nbegin\r\n  P := F;\r\nend";
    for (const auto& [text, fused] : {std::pair{global, c.Global}, std::pair{local, c.Local}}) {
      ExpectOptimisedAsPlain(text, "", c.Statement, true);
      EXPECT_TRUE(OptEmits(text, fused)) << text;
    }
  }
}

}  // namespace
}  // namespace qrv::abl
