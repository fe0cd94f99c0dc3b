// Procedures compiled from text and run on the processor: nested
// procedures and their static links, Halt inside protected blocks,
// forward bodies, common procedures called from another program through
// their jump stubs, stack parameters and calls by address, include and
// uses lists, conversions into an "in" list, and the compile errors of
// declarations, statements and expressions at their positions.
#include "ABLCompiler.h"

#include "ABLErrors.h"
#include "ABLRunTable.h"
#include "CodePage.h"
#include "DataList.h"
#include "PrintAnsi.h"
#include "Processor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <random>
#include <vector>

namespace qrv::abl {
namespace {

using test::ExpectRuns;

// The main result of a program run on proc, as text ("" without one).
AnsiString RunOn(TProcessor& proc, TCompiler& c) {
  proc.SetCode(c.Code());
  if (!proc.InitProcess()) return "no start";
  proc.ExecCode();
  AnsiString result;
  switch (c.MainResultType()) {
    case tcInteger: result = plat::IntToStr(proc.MainIntResult()); break;
    case tcString: result = "'" + proc.MainStrResult() + "'"; break;
    default: break;
  }
  proc.DoneProcess();
  return result;
}

AnsiString RunText(const AnsiString& text) {
  TCompiler c;
  c.SetClearProcVars(1);
  c.CompileText(text, 0, false);
  TProcessor proc;
  return RunOn(proc, c);
}

// The compile error of a text: message and start position.
std::pair<AnsiString, Integer> CompileError(const AnsiString& text, TCompiler& c) {
  try {
    c.CompileText(text, 0, false);
  } catch (const EABLCompileError& e) {
    return {e.Message(), c.ErrorStartPos()};
  }
  return {"compiled", -1};
}

std::pair<AnsiString, Integer> CompileError(const AnsiString& text) {
  TCompiler c;
  return CompileError(text, c);
}

// The opcode names of the code map's instruction rows from the row of
// label `name` up to the next procedure entry or the end.
std::vector<std::string> CodeAfterLabel(TCompiler& c, const AnsiString& name) {
  std::vector<std::string> ops;
  bool in = false;
  for (const TCodeRow& row : c.CodeMap()) {
    if (row.Code == crLabel) {
      const bool match = c.LabelText(row.Val1) == "@" + name;
      if (in && row.Cmnd == 3 && !match) break;
      in = in || match;
      continue;
    }
    if (in && row.Code == crInstruction)
      ops.push_back(std::string(OpcodeName(row.Cmnd)) + " " + std::to_string(row.Val1) + "," + std::to_string(row.Val2));
  }
  return ops;
}

TEST(AblProcedures, NestedProceduresReadAndWriteOuterFrames) {
  ExpectRuns(RunText, {
      {"a nested procedure reads a local and a parameter of its parent",
       "P: integer; function F(n: integer): integer; var k: integer; "
       "function G: integer; begin result := k + n; end; "
       "begin k := 10; result := G; end; begin P := F(5); end",
       "15"},
      {"a nested procedure writes its parent's local",
       "P: integer; function F: integer; var k: integer; function Inc(by: integer); begin k := k + by; end; "
       "begin Inc(3); Inc(4); result := k; end; begin P := F; end",
       "7"},
      {"siblings call each other through the parent's frame",
       "P: integer; function F: integer; var k: integer; function A: integer; begin result := k * 2; end; "
       "function B: integer; begin result := A + 1; end; begin k := 20; result := B; end; begin P := F; end",
       "41"},
      // K is declared in F; H, two levels in, calls it: K must see F's
      // frame, not G's, whose slot at the same place holds 777.
      {"a call two levels out passes the callee's own outer frame",
       "P: integer; function F: integer; var a: integer; "
       "function K: integer; begin result := a; end; "
       "function G: integer; var x: integer; function H: integer; begin result := K; end; "
       "begin x := 777; result := H; end; "
       "begin a := 42; result := G; end; begin P := F; end",
       "42"},
      {"three levels deep reads the outermost local",
       "P: integer; function F: integer; var a: integer; function G: integer; function H: integer; "
       "begin result := a + 1; end; begin result := H * 10; end; begin a := 4; result := G; end; begin P := F; end",
       "50"},
      {"a nested procedure calls itself",
       "P: integer; function F(n: integer): integer; var calls: integer; "
       "function Fact(m: integer): integer; begin calls := calls + 1; if m <= 1 then exit 1; exit m * Fact(m - 1); end; "
       "begin result := Fact(n) + calls; end; begin P := F(5); end",
       "125"},
      {"exit with a value converts it to a nested procedure's result type",
       "P: string; function F: string; function S: string; begin exit 5; end; begin result := S + S; end; "
       "begin P := F; end",
       "'55'"},
      // The same name as F's local under two spellings, then as the
      // global in G and in the main block.
      {"a local hides a global of the same name only in its own procedure",
       "P: integer; var k: integer; function F: integer; var K: integer; begin k := 2; K := k + K; result := k; end; "
       "function G: integer; begin k := 7; result := k; end; begin P := F * 100 + G; P := P * 10 + k; end",
       "4077"},
      {"a nested local hides the parent's",
       "P: integer; function F: integer; var k: integer; function G: integer; var k: integer; "
       "begin k := 5; result := k; end; begin k := 1; result := G * 10 + k; end; begin P := F; end",
       "51"},
      // Inside F, K names the nested function, not the global; in the
      // main block the global again.
      {"a nested procedure hides a global of its name",
       "P: integer; var K: integer; function F: integer; function K: integer; begin result := 6; end; "
       "begin result := K + 1; end; begin K := 3; P := F * 10 + K; end",
       "73"},
      // H's local G hides the sibling procedure G both take from F.
      {"a local hides a nested procedure of an enclosing one",
       "P: integer; function F: integer; function G: integer; begin result := 8; end; "
       "function H: integer; var G: integer; begin G := 2; result := G + 1; end; "
       "begin result := G * 10 + H; end; begin P := F; end",
       "83"},
      // G's parameter takes the slot F's has in F's frame: x is F's, read
      // through the link, however recently G's own was declared.
      {"a nested procedure reads its parent's parameter that shares its own's slot",
       "P: integer; function F(x: integer): integer; function G(y: integer): integer; "
       "begin result := x * 100 + y; end; begin result := G(5); end; begin P := F(3); end",
       "305"},
      {"a parameter and a local declared after a nested procedure, read in other spellings",
       "P: integer; function F(X: integer): integer; function G(x: integer): integer; begin result := x; end; "
       "var Z: integer; begin z := x + 5; result := X * 100 + Z + G(1); end; begin P := F(3); end",
       "309"},
      {"a recursive parent keeps each call's own frame for its nested procedure",
       "P: integer; function F(n: integer): integer; function Own: integer; begin result := n; end; "
       "begin if n = 0 then exit 0; result := F(n - 1) * 10 + Own; end; begin P := F(3); end",
       "123"},
  });
}

TEST(AblProcedures, NestedProcedureFrames) {
  TCompiler c;
  c.SetClearProcVars(1);
  c.SetOptions(0);  // the frames as the plain code lays them out
  c.CompileText("function F; function G; begin end; begin G; end; begin F; end", 0, false);
  const std::vector<std::string> g = CodeAfterLabel(c, "G");
  ASSERT_EQ(3u, g.size());
  EXPECT_EQ("InitLocalVars 1,1", g[0]) << "a nested procedure always keeps a slot";
  EXPECT_EQ("DoneLocalVars 1,0", g[1]);
  EXPECT_EQ("Return 0,0", g[2]);
  const std::vector<std::string> f = CodeAfterLabel(c, "F");
  ASSERT_FALSE(f.empty());
  EXPECT_EQ("LocalCall", f[0].substr(0, 9)) << "a global procedure reserves nothing";
  struct Bad {
    const char* Text;
    const char* Message;
    Integer Pos;
  } bad[] = {
      {"function F; function G; begin end; function G; begin end; begin end; begin end",
       "Идентификатор \"G\" уже опеределен", 44},
      {"function F; function G; begin end; begin end; begin G; end", "Неизвестный идентификатор \"G\"", 52},
      {"function F; function G; begin end; begin end; function H; begin G; end; begin end",
       "Неизвестный идентификатор \"G\"", 64},
  };
  for (const auto& b : bad) {
    const auto [msg, pos] = CompileError(b.Text);
    EXPECT_ANSI_EQ(b.Message, msg) << b.Text;
    EXPECT_EQ(b.Pos, pos) << b.Text;
  }
}

TEST(AblProcedures, HaltInsideProtectedBlocksRunsTheFinallyPartsAndLeavesNoHandlerBehind) {
  // Halt leaves the procedure as an error would leave its blocks: every
  // finally part it stands in runs, innermost first, except parts do not.
  // After the procedure is gone, a raise in the main program must reach the
  // main program's own handler, not a block the procedure left open.
  ExpectRuns(RunText, {
      {"Halt in a try part",
       "P: string; function F; begin try P := 'in'; Halt; finally P := P + ' finally'; end; end; "
       "begin F; try raise 'x'; except P := P + ' caught ' + LastError; end; end",
       "'in finally caught x'"},
      {"Halt in two nested try parts",
       "P: string; function F; begin try try Halt; except P := 'inner'; end; finally P := P + 'outer'; end; end; "
       "begin F; try raise 'y'; except P := P + 'caught'; end; end",
       "'outercaught'"},
      {"three finally parts run innermost first, the rest of the procedure does not",
       "P: string; function F; begin try try try P := 'a'; Halt; finally P := P + 'b'; end; P := P + 'x'; "
       "finally P := P + 'c'; end; finally P := P + 'd'; end; P := P + 'y'; end; begin F; P := P + '.'; end",
       "'abcd.'"},
      {"a finally part run by Halt runs whole, also past a block of its own that could halt",
       "P: string; var z: integer; function F; begin try P := 'a'; Halt; finally "
       "try P := P + 'b'; if z then Halt; finally P := P + 'c'; end; P := P + 'd'; end; P := P + 'x'; end; "
       "begin F; end",
       "'abcd'"},
      {"Halt deep in loops and case selections inside the try part",
       "P: integer; function F: integer; var i: integer; begin try while 1 do begin i := i + 1; "
       "case i of 3: Halt; end; end; finally result := i * 10; end; end; begin P := F + F; end",
       "60"},
      {"a procedure that runs on after an error stopped a Halt",
       "P: string; function F; begin try try P := 'a'; Halt; finally raise 'e'; end; except P := P + LastError; end; "
       "try P := P + 'b'; finally P := P + 'c'; end; end; begin F; end",
       "'aebc'"},
      {"a method halts through its finally part",
       "P: integer; type T = object n: integer; end; var o: T; function T.Run: integer; begin "
       "try result := 1; Halt; finally result := result + 1; end; end; "
       "begin o := CreateObject(@T); P := o.Run; end",
       "2"},
      {"Halt in an except part",
       "P: string; function F; begin try raise 'a'; except P := LastError; Halt; end; end; "
       "begin F; try raise 'b'; except P := P + LastError; end; end",
       "'ab'"},
      {"Halt in a finally part reached normally",
       "P: string; function F; begin try P := '1'; finally P := P + '2'; Halt; end; P := 'no'; end; "
       "begin F; try raise '3'; except P := P + LastError; end; end",
       "'123'"},
      {"Halt in a try part inside an except part",
       "P: string; function F; begin try raise 'a'; except try Halt; finally P := 'done'; end; end; end; "
       "begin F; try raise 'b'; except P := P + LastError; end; end",
       "'doneb'"},
  });
}

// Whether a body keeps a halt mark is decided before it is compiled, from
// the text still to come; a program where the word Halt stands nowhere
// ahead skips the look. Each case halts inside a try part somewhere behind
// bodies that do not, with the word written where a careless look would
// miss it or take it for the real one: the finally parts must still run.
TEST(AblProcedures, HaltAfterBodiesThatDoNotHaltStillRunsTheFinallyParts) {
  ExpectRuns(RunText, {
      {"bodies without Halt, one with it, one more without",
       "P: string; function G; begin P := 'g'; end; function F; begin try Halt; finally P := P + 'f'; end; end; "
       "function H; begin try P := P + 'h'; finally P := P + '.'; end; end; begin G; F; H; end",
       "'gfh.'"},
      {"the word in another case",
       "P: string; function G; begin P := 'g'; end; function F; begin try hALT; finally P := P + 'f'; end; end; "
       "begin G; F; end",
       "'gf'"},
      {"the word first in a comment and a text of a body that does not halt",
       "P: string; function G; begin P := 'Halt'; /* Halt */ end; "
       "function F; begin try HALT; finally P := P + 'f'; end; end; begin G; F; end",
       "'Haltf'"},
      {"the word inside a longer name before it",
       "P: string; var Halting: integer; function G; begin Halting := 1; end; "
       "function F; begin try Halt; finally P := 'f'; end; end; begin G; F; end",
       "'f'"},
      {"two halting bodies apart",
       "P: string; function A; begin try Halt; finally P := P + 'a'; end; end; function G; begin P := P + 'g'; end; "
       "function B; begin try Halt; finally P := P + 'b'; end; end; begin A; G; B; end",
       "'agb'"},
  });
  // A body that halts, spliced in by an include after the look found no
  // Halt in the text as it was.
  TCompiler c;
  c.SetClearProcVars(1);
  c.OnIncludeText = [](TCompiler*, const AnsiString&) -> AnsiString {
    return "function F; begin try Halt; finally P := P + 'f'; end; end;";
  };
  c.CompileText("P: string; function G; begin P := 'g'; end; include 'f'; begin G; F; end", 0, false);
  TProcessor proc;
  EXPECT_ANSI_EQ("'gf'", RunOn(proc, c)) << "a Halt in an included body";
}

// Thousands of globals, procedures, nested procedures and locals: each
// name still binds to its own declaration, the first, the middle and the
// last alike (the benchmark shows the time such programs take).
TEST(AblProcedures, ManyDeclarationsEachBindToTheirOwn) {
  constexpr int count = 600;
  std::string text = "P: integer;\r\nvar\r\n";
  for (int i = 0; i < count; ++i) text += "  g" + std::to_string(i) + ": integer = " + std::to_string(i) + ";\r\n";
  for (int i = 0; i < count; ++i)
    text += "function F" + std::to_string(i) + "(x: integer): integer;\r\nvar l" + std::to_string(i) +
            ": integer;\r\nbegin\r\n  l" + std::to_string(i) + " := x;\r\n  result := l" + std::to_string(i) + " + g" +
            std::to_string(i) + ";\r\nend;\r\n";
  text += "function Outer(x: integer): integer;\r\n";
  for (int i = 0; i < count; ++i)
    text += "  function N" + std::to_string(i) + "(y: integer): integer;\r\n  begin\r\n    result := y * " +
            std::to_string(i) + ";\r\n  end;\r\n";
  text += "begin\r\n  result := N1(x) + N" + std::to_string(count / 2) + "(x) + N" + std::to_string(count - 1) +
          "(x);\r\nend;\r\n";
  text += "begin\r\n  P := F0(1) + F" + std::to_string(count / 2) + "(1) + F" + std::to_string(count - 1) +
          "(1) + Outer(1) * 100000 + g" + std::to_string(count - 1) + ";\r\nend";
  // F: 1 + (1 + 300) + (1 + 599); Outer: 1 + 300 + 599; then the last global.
  EXPECT_ANSI_EQ(std::to_string(902 + 900 * 100000 + 599), RunText(text));
}

TEST(AblProcedures, ForwardBodiesAndCommonProcedures) {
  ExpectRuns(RunText, {
      {"a forward procedure called before its body",
       "P: integer; function F(x: integer): integer; forward; function G: integer; begin result := F(20) + 1; end; "
       "forward F; var k: integer; begin k := x * 2; result := k; end; begin P := G; end",
       "41"},
      {"a common forward procedure runs through its stub",
       "P: integer; function F: integer; common; forward; forward F; begin result := 7; end; begin P := F; end", "7"},
      {"an unknown directive is skipped", "P: integer; function F: integer; inline; begin result := 3; end; begin P := F; end",
       "3"},
  });
  TCompiler c;
  c.SetOptions(0);  // the returns as the plain code makes them
  c.CompileText("function F: integer; common; forward; function G; begin end; forward F; begin result := 1; end; begin end", 0,
                false);
  const std::vector<std::string> stub = CodeAfterLabel(c, "Jump_F");
  ASSERT_FALSE(stub.empty());
  EXPECT_EQ("Jump", stub[0].substr(0, 4));
  const std::vector<std::string> body = CodeAfterLabel(c, "F");
  ASSERT_FALSE(body.empty());
  EXPECT_EQ("FarReturn 0,0", body.back()) << "a common procedure returns far";
  EXPECT_EQ("Return 0,0", CodeAfterLabel(c, "G").back());
  struct Bad {
    const char* Text;
    const char* Message;
    Integer Pos;
  } bad[] = {
      {"function F; forward; begin end", "Отсутствует объявление функции \"F\"", 21},
      {"function F; forward;", "Отсутствует объявление функции \"F\"", 19},
      {"function F; forward; forward F; begin end; forward F; begin end; begin end",
       "Отсутствует объявление функции \"F\"", 51},
      {"function F; begin end; forward F; begin end; begin end", "Отсутствует объявление функции \"F\"", 31},
      {"function F; forward; function G; forward; forward F; begin end; begin end",
       "Отсутствует объявление функции \"G\"", 64},
      {"forward F; begin end; begin end", "Неизвестный идентификатор \"F\"", 8},
      {"function F(); begin end; begin end", "Отсутствует идентификатор(ы):  \";\"", 11},
      {"function F; common begin end; begin end", "Отсутствует идентификатор(ы):  \";\"", 19},
      // The parameters belong to the declaration: the body cannot list them again.
      {"function F(x: integer); forward; forward F(x: integer); begin end; begin end",
       "Отсутствует идентификатор(ы):  \";\"", 42},
  };
  for (const auto& b : bad) {
    const auto [msg, pos] = CompileError(b.Text);
    EXPECT_ANSI_EQ(b.Message, msg) << b.Text;
    EXPECT_EQ(b.Pos, pos) << b.Text;
  }
}

// Each argument is converted to the type of the parameter in its place
// (a number to a text, a fraction rounded to an integer, an integer to a
// float that is then halved), whichever kind of procedure it calls and
// wherever its body stands: a list of the types in another order, or
// another procedure's, gives other texts.
TEST(AblProcedures, ArgumentsTakeTheTypesOfTheirParametersInOrder) {
  ExpectRuns(RunText, {
      {"a forward procedure called before its body and after it",
       "P: string; function F(s: string; n: integer; x: float; t: string): string; forward; "
       "function G: string; begin result := F(5, 2.75, 7, 42); end; "
       "forward F; var a, b: string; "
       "begin a := n; b := Round(x / 2 * 10); result := s + '|' + a + '|' + b + '|' + t; end; "
       "begin P := G + '/' + F('a', 3, 1, 'b'); end",
       "'5|3|35|42/a|3|5|b'"},
      {"a nested procedure",
       "P: string; function Outer: string; "
       "function N(x: float; s: string; n: integer): string; var a, b: string; "
       "begin a := n; b := Round(x / 2 * 10); result := b + '|' + s + '|' + a; end; "
       "begin result := N(3, 9, 2.75); end; begin P := Outer; end",
       "'15|9|3'"},
      {"a method declared forward",
       "P: string; type T = object k: integer; end; var o: T; "
       "function T.M(n: integer; x: float; s: string): string; forward; "
       "function Use(o: T): string; begin result := o.M(1.75, 3, 8); end; "
       "forward T.M; var a, b: string; "
       "begin a := n + self.k; b := Round(x / 2 * 10); result := a + '|' + b + '|' + s; end; "
       "begin o := CreateObject(@T); o.k := 10; P := Use(o); end",
       "'12|15|8'"},
  });
}

// A processor that knows one more program, under segment number 7.
class TFarProcessor : public TProcessor {
 public:
  TSegmentStream* Library = nullptr;
  Integer Asked = -1;

 protected:
  TSegmentStream* GetFarCodeStream(Integer codeID) override {
    Asked = codeID;
    return codeID == 7 ? Library : nullptr;
  }
};

Integer LabelAddress(TCompiler& c, Integer label) {
  void* rec = nullptr;
  if (c.GlobalLabels()->FindIDBuffer(label, rec) < 0 || !rec) return -1;
  return c.GlobalLabels()->SectorByName("Addr")->GetBufInteger(rec);
}

TEST(AblProcedures, FarCallIntoAnotherProgramThroughTheJumpStub) {
  TCompiler library;
  library.SetClearProcVars(1);
  library.CompileText("function Twice(x: integer): integer; common; forward; "
                      "function Unused; begin end; "
                      "forward Twice; var k: integer; begin k := x * 2; result := k; end; begin end",
                      0, false);
  void* row = nullptr;
  library.GlobalProcs()->SetOrder("Object;Name");
  ASSERT_GE(library.GlobalProcs()->FindOrderedData({TConstValue(0), TConstValue(AnsiString("Twice"))}, row), 0);
  const Integer stub = LabelAddress(library, library.GlobalProcs()->SectorByName("Jump")->GetBufInteger(row));
  const Integer entry = LabelAddress(library, library.GlobalProcs()->SectorByName("Label")->GetBufInteger(row));
  ASSERT_GT(stub, 0);
  ASSERT_GT(entry, stub) << "the stub stands where the procedure was declared";

  TCompiler program;
  program.SetClearProcVars(1);
  program.OnBindIdentifier = [&](TCompiler*, const AnsiString& ident, TLinkInfo& link, Integer objType,
                                 const TAddParamProc& addParam, TValueType& valType) {
    if (objType != 0 || !plat::AnsiSameText(ident, "Twice")) return false;
    link.Index = stub;
    link.CodeID = 7;
    link.ReadOnly = true;
    addParam(vtInt);
    valType = vtInt;
    return true;
  };
  program.CompileText("P: integer; var v: integer = 4; begin P := Twice(21) + Twice(v) * 100; end", 0, false);
  TFarProcessor proc;
  proc.Library = library.Code();
  EXPECT_ANSI_EQ("842", RunOn(proc, program));
  EXPECT_EQ(7, proc.Asked);
}

TEST(AblProcedures, StackParametersAndCallsByAddress) {
  ExpectRuns(RunText, {
      {"parameters counted at run time",
       "P: integer; function Sum: integer; var i: integer; "
       "begin for i := 1 to StackParamCount do result := result * 10 + StackParameter(i); end; "
       "begin PushStackParam(3); PushStackParam(2); PushStackParam(1); CallProc(@Sum, 3); P := GetProcResult; "
       "PopStackParam; PopStackParam; PopStackParam; end",
       "123"},
      {"a parameter written through the stack comes back to the caller",
       "P: integer; function Bump; begin StackParameter(1) := StackParameter(1) + 100; end; "
       "begin PushStackParam(5); CallProc(@Bump, 1); P := PopStackParam; end",
       "105"},
      {"the type codes of stack parameters; the result is read as an integer",
       "P: integer; function Kinds: integer; begin result := StackParamType(1) * 10 + StackParamType(2); end; "
       "begin PushStackParam('t'); PushStackParam(1); CallProc(@Kinds, 2); P := GetProcResult; end",
       "13"},
      {"CallProc without a count passes none",
       "P: integer; function Count: integer; begin result := StackParamCount + 9; end; "
       "begin CallProc(@Count); P := GetProcResult; end",
       "9"},
      {"an address held in a variable", "P: integer; var a: integer; function F: integer; begin result := 6; end; "
       "begin a := @F; CallProc(a, 0); P := GetProcResult; end",
       "6"},
  });
  const auto [msg, pos] = CompileError("var a: integer; begin a := @Nothing; end");
  EXPECT_ANSI_EQ("Невозможно получить адрес переменной \"Nothing\"", msg);
  EXPECT_EQ(27, pos);
}

TEST(AblProcedures, IncludeAndUsesLists) {
  {
    TCompiler c;
    std::vector<AnsiString> asked;
    c.OnIncludeText = [&](TCompiler*, const AnsiString& name) -> AnsiString {
      asked.push_back(name);
      return name == "a" ? "function A: integer; begin result := 2; end;" : "function B: integer; begin result := 3; end;";
    };
    c.CompileText("P: integer; include 'a', 'b'; begin P := A * B; end", 0, false);
    TProcessor proc;
    EXPECT_ANSI_EQ("6", RunOn(proc, c)) << "the included text compiles where the list stood";
    EXPECT_EQ((std::vector<AnsiString>{"a", "b"}), asked);
  }
  {
    TCompiler c;
    c.OnIncludeText = [](TCompiler*, const AnsiString&) { return AnsiString(); };
    c.CompileText("P: integer; include 'ignored'; begin P := 1; end", 0, false);
    TProcessor proc;
    EXPECT_ANSI_EQ("1", RunOn(proc, c)) << "a host answering nothing splices nothing";
  }
  {
    TCompiler c;
    std::vector<AnsiString> used;
    c.OnIncludeUses = [&](TCompiler*, const AnsiString& name) { used.push_back(name); };
    c.CompileText("uses 'x', 'y'; P: integer; begin P := 1; end", 0, false);
    EXPECT_EQ((std::vector<AnsiString>{"x", "y"}), used);
  }
  const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "abl_include_test";
  std::filesystem::create_directories(dir / "sub");
  std::ofstream(dir / "sub" / "lib.inc", std::ios::binary) << "const Seven = 7;\r\n";
  std::ofstream(dir.parent_path() / "outside.inc", std::ios::binary) << "const Seven = 8;\r\n";
  std::error_code ec;
  std::filesystem::remove(dir / "link.inc", ec);
  std::filesystem::create_symlink(dir.parent_path() / "outside.inc", dir / "link.inc", ec);
  {
    TCompiler c;
    c.SetIncludeDir(dir.string());
    c.CompileText("P: integer; include 'sub/lib.inc'; begin P := Seven * 6; end", 0, false);
    TProcessor proc;
    EXPECT_ANSI_EQ("42", RunOn(proc, c)) << "a file below the program's folder is read";
  }
  struct Bad {
    const char* Text;
    bool WithDir;
    const char* Message;
    Integer Pos;
  } bad[] = {
      {"include '../outside.inc'; begin end", true, "Неверное имя файла \"../outside.inc\"", 8},
      {"include 'sub/../../outside.inc'; begin end", true, "Неверное имя файла \"sub/../../outside.inc\"", 8},
      {"include '/etc/passwd'; begin end", true, "Неверное имя файла \"/etc/passwd\"", 8},
      {"include 'c:\\x.inc'; begin end", true, "Неверное имя файла \"c:\\x.inc\"", 8},
      {"include 'sub/lib.inc'; begin end", false, "Неверное имя файла \"sub/lib.inc\"", 8},
      {"include 'link.inc'; begin end", true, "Неверное имя файла \"link.inc\"", 8},
      {"include 'missing.inc'; begin end", true, "Файл \"missing.inc\" не найден", 8},
      {"include x; begin end", true, "Отсутствует идентификатор(ы):  \"string\"", 8},
      {"include 'a' x; begin end", true, "Отсутствует идентификатор(ы):  \";\" \",\"", 12},
      {"uses 'a' begin end", true, "Отсутствует идентификатор(ы):  \";\" \",\"", 9},
  };
  for (const auto& b : bad) {
    TCompiler c;
    if (b.WithDir) c.SetIncludeDir(dir.string());
    const auto [msg, pos] = CompileError(b.Text, c);
    EXPECT_ANSI_EQ(b.Message, msg) << b.Text;
    EXPECT_EQ(b.Pos, pos) << b.Text;
  }
}

TEST(AblProcedures, ConversionsIntoAnInListWorkOnCopies) {
  ExpectRuns(RunText, {
      // A text element compared with a number is read as a 64-bit number and
      // stays a text.
      {"a global text element", "P: string; var s: string = '5000000000'; "
       "begin P := IntToStr(5000000000 in [s], 10) + ' ' + s + 'x'; end",
       "'1 5000000000x'"},
      {"a local text element", "P: string; function F: string; var s: string; begin s := '12'; "
       "result := IntToStr(12 in [1, s], 10) + s + 'x'; end; begin P := F; end",
       "'112x'"},
      {"a float variable against an integer", "P: string; var f: float = 2.0; begin P := IntToStr(2 in [f], 10); end", "'1'"},
  });
}

TEST(AblProcedures, DeclaredTypeCodesStayInTheScriptRange) {
  TCompiler c;
  EXPECT_EQ(tcFirstScriptType, c.NewScriptTypeCode(0));
  EXPECT_EQ(21, c.NewScriptTypeCode(20));
  c.GlobalTypes()->Append();
  c.GlobalTypes()->SectorByName("Name")->SetBufString(c.GlobalTypes()->GetRecord(), "Host");
  c.GlobalTypes()->SectorByName("Bind")->SetBufInteger(c.GlobalTypes()->GetRecord(), 998);
  c.GlobalTypes()->Post();
  EXPECT_EQ(999, c.NewScriptTypeCode(0)) << "past every known type";
  c.GlobalTypes()->Append();
  c.GlobalTypes()->SectorByName("Name")->SetBufString(c.GlobalTypes()->GetRecord(), "Last");
  c.GlobalTypes()->SectorByName("Bind")->SetBufInteger(c.GlobalTypes()->GetRecord(), 999);
  c.GlobalTypes()->Post();
  EXPECT_THROW(c.NewScriptTypeCode(0), EABLCompileError);
  EXPECT_ANSI_EQ("Слишком много типов: 1000", c.ErrorMsg());
}

// The compiler's declaration tables keep their rows' key prefixes, which
// hold only the first letters of a name: names sharing more than that,
// differing in letter case or past those letters, Cyrillic ones (ё sorts
// right after е, not where its code lies), an underscore against a digit
// (the underscore sorts first, though its code is higher), declared in no
// order, with parameters, locals and a nested procedure each. After the
// compile every table stands in its order, its ordered search finds every
// row again, and every call reaches the procedure it names.
TEST(AblProcedures, DeclarationTablesStayInOrderWhateverTheNames) {
  const std::vector<AnsiString> stems = {"Sum",   "Summa", "SUMMARY",   "summ_1", "Summ_2", "Sum10", "Sum9",
                                         "S",     "Item",  "ITEMS",     "item_",  "Iteration", "It",
                                         "Sum_1", "Сумма", "СУММАРНО",  "ёж",     "Еж",     "Ёлка",  "Жук", "я"};
  std::vector<size_t> order(stems.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::shuffle(order.begin(), order.end(), std::mt19937(11));
  AnsiString text = "P: integer;\r\nvar ";
  for (size_t i : order) text += "v" + stems[i] + (i == order.back() ? ": integer;\r\n" : ", ");
  // F<stem>(a, b) = (a + b) + a through its local and its nested procedure.
  for (size_t i : order) {
    const AnsiString& x = stems[i];
    text += "function F" + x + "(a" + x + ", b" + x + ": integer): integer;\r\nvar l" + x + ", m" + x +
            ": integer;\r\nfunction N" + x + ": integer; begin result := a" + x + "; end;\r\nbegin l" + x +
            " := a" + x + " + b" + x + "; result := l" + x + " + N" + x + "; end;\r\n";
  }
  AnsiString sum;
  text += "begin\r\n";
  for (size_t k = 0; k < stems.size(); ++k) {
    // Called in capitals: the name index folds the case.
    text += "  v" + stems[k] + " := F" + plat::AnsiUpperCase(stems[k]) + "(" + plat::IntToStr(static_cast<Integer>(k)) +
            ", 1);\r\n";
    sum += (k ? " + v" : "v") + stems[k];
  }
  text += "  P := " + sum + ";\r\nend";
  TCompiler c;
  c.CompileText(text, 0, false);
  TProcessor proc;
  // The sum of 2k + 1 for every k below the number of stems: its square.
  EXPECT_EQ(plat::IntToStr(static_cast<Integer>(stems.size() * stems.size())), RunOn(proc, c));
  for (TDataList* table : {c.GlobalVars(), c.LocalVars(), c.GlobalProcs(), c.LocalProcs(), c.ProcParams()}) {
    table->ResetRange();
    ASSERT_GE(table->Count(), static_cast<Integer>(stems.size())) << table->RelIdent();
    for (Integer i = 1; i < table->Count(); ++i)
      EXPECT_LT(table->CompareRecords(table->Items(i - 1), table->Items(i), 0), 0) << table->RelIdent() << " row " << i;
    for (Integer i = 0; i < table->Count(); ++i) {
      void* found = nullptr;
      ASSERT_GE(table->FindOrderedData(table->Items(i), found), 0) << table->RelIdent() << " row " << i;
      EXPECT_EQ(0, table->SearchCompareRecords(found, table->Items(i), 8)) << table->RelIdent() << " row " << i;
    }
  }
}

// The procedure tables tell a host (an editor, a debugger) where each
// procedure is declared and where its body begins: one with a nested
// procedure, one whose body follows its forward declaration further down,
// a method with locals, a nested one, and bodies right behind their
// headers, one behind a directive. Found by name, as a host finds them.
TEST(AblProcedures, TablesTellWhereEachProcedureIsDeclaredAndItsBodyBegins) {
  const AnsiString text =
      "P: integer;\r\n"                         // 0
      "type T = object end;\r\n"                // 1
      "function Later: integer; forward;\r\n"   // 2
      "function Outer(a: integer): integer;\r\n"  // 3
      "  function Inner: integer;\r\n"          // 4
      "  begin\r\n"                             // 5
      "    result := a;\r\n"                    // 6
      "  end;\r\n"                              // 7
      "begin\r\n"                               // 8
      "  result := Inner + Later;\r\n"          // 9
      "end;\r\n"                                // 10
      "function T.M: integer;\r\n"              // 11
      "var k: integer;\r\n"                     // 12
      "begin k := 3; result := k; end;\r\n"     // 13
      "forward Later;\r\n"                      // 14
      "begin\r\n"                               // 15
      "  result := 10;\r\n"                     // 16
      "end;\r\n"                                // 17
      "function Plain: integer;\r\n"            // 18
      "begin\r\n"                               // 19
      "  result := 1;\r\n"                      // 20
      "end;\r\n"                                // 21
      "function Shared: integer; common;\r\n"   // 22
      "begin result := Plain; end;\r\n"         // 23
      "begin\r\n"                               // 24
      "  P := Outer(2);\r\n"                    // 25
      "end";
  TCompiler c;
  c.CompileText(text, 0, false);
  TProcessor proc;
  EXPECT_EQ("12", RunOn(proc, c));
  const struct {
    bool Nested;
    const char* Name;
    Integer Line, Start;
  } cases[] = {{false, "Later", 2, 15}, {false, "Outer", 3, 8},   {false, "M", 11, 13},
               {true, "Inner", 4, 5},    {false, "Plain", 18, 19}, {false, "Shared", 22, 23}};
  for (const auto& k : cases) {
    TDataList* table = k.Nested ? c.LocalProcs() : c.GlobalProcs();
    table->ResetRange();
    void* row = nullptr;
    for (Integer i = 0; i < table->Count() && !row; ++i)
      if (table->SectorByName("Name")->GetBufString(table->Items(i)) == k.Name) row = table->Items(i);
    ASSERT_NE(nullptr, row) << k.Name;
    EXPECT_EQ(k.Line, table->SectorByName("Line")->GetBufInteger(row)) << k.Name;
    EXPECT_EQ(k.Start, table->SectorByName("Start")->GetBufInteger(row)) << k.Name;
  }
}

}  // namespace
}  // namespace qrv::abl
