// The compiler recurses once per level of nesting of a program text, and
// it runs on the server's request threads: however deep a text nests, the
// compilation must end in an image or a compile error, never in a stack
// overflow. Every case runs on a thread with a 1 MB stack.
#include "ABLCompiler.h"

#include "ABLErrors.h"
#include "MainResultText.h"
#include "PrintAnsi.h"
#include "Processor.h"
#include "SmallStack.h"

#include <gtest/gtest.h>

#include <string>

namespace qrv::abl {
namespace {

using test::OnSmallStack;

std::string Repeated(const std::string& piece, int count) {
  std::string text;
  text.reserve(piece.size() * static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) text += piece;
  return text;
}

// One way a program nests: the text for a nesting of `levels` levels.
struct TNesting {
  const char* Name;
  std::string (*Text)(int levels);
};

const TNesting Nestings[] = {
    {"parentheses", [](int n) { return "P: integer; begin P := " + Repeated("(", n) + "1" + Repeated(")", n) + "; end"; }},
    {"calls", [](int n) {
       return "P: integer; function F(x: integer): integer; begin result := x + 1; end; begin P := " + Repeated("F(", n) +
              "0" + Repeated(")", n) + "; end";
     }},
    {"calls of the machine's procedures",
     [](int n) { return "P: integer; begin P := " + Repeated("StrLen(IntToStr(", n) + "7" + Repeated("))", n) + "; end"; }},
    {"selections", [](int n) { return "P: integer; begin P := " + Repeated("0 ? 1 : ", n) + "2; end"; }},
    {"unary operations on groups", [](int n) { return "P: integer; begin P := " + Repeated("- (", n) + "1" + Repeated(")", n) + "; end"; }},
    {"indexes", [](int n) { return "P: string; var s: string = 'abc'; begin P := " + Repeated("s[StrLen(", n) + "'a'" + Repeated(")]", n) + "; end"; }},
    {"sets", [](int n) { return "P: integer; begin P := 1 in " + Repeated("[1 in ", n) + "[1]" + Repeated("]", n) + "; end"; }},
    {"if", [](int n) { return "P: integer; var c: integer = 1; begin " + Repeated("if c then ", n) + "P := 1; end"; }},
    {"while", [](int n) { return "P: integer; begin " + Repeated("while P < 1 do ", n) + "P := 1; end"; }},
    {"for", [](int n) { return "P: integer; var i: integer; begin " + Repeated("for i := 1 to 1 do ", n) + "P := i; end"; }},
    {"case", [](int n) { return "P: integer; begin " + Repeated("case 1 of 1: ", n) + "P := 1;" + Repeated(" end;", n) + " end"; }},
    {"begin", [](int n) { return "P: integer; begin " + Repeated("begin ", n) + "P := 1" + Repeated(" end", n) + "; end"; }},
    {"try", [](int n) { return "P: integer; begin " + Repeated("try ", n) + "P := 1; " + Repeated("finally end; ", n) + "end"; }},
    {"with", [](int n) {
       return "P: integer; type T = object a: integer; end; var o: T; begin o := CreateObject(@T); " + Repeated("with o do ", n) +
              "P := 1; end";
     }},
    {"nested procedures", [](int n) {
       return "P: integer; " + Repeated("function F: integer; ", n) + Repeated("begin result := 1; end; ", n) +
              "begin P := F; end";
     }},
};

AnsiString CompileMessage(const std::string& text) {
  TCompiler c;
  try {
    c.CompileText(text, 0, false);
  } catch (const EABLCompileError& e) {
    return e.Message();
  }
  return AnsiString();
}

// The main result of a program compiled and run on a small stack.
AnsiString ResultOnSmallStack(const std::string& text) {
  AnsiString result;
  OnSmallStack([&] {
    TCompiler c;
    c.CompileText(text, 0, false);
    TProcessor p;
    p.SetCode(c.Code());
    ASSERT_TRUE(p.InitProcess());
    p.ExecCode();
    result = test::MainResultText(p);
    p.DoneProcess();
  });
  return result;
}

TEST(AblNesting, FarPastTheLimitIsACompileError) {
  for (const TNesting& k : Nestings) {
    for (int levels : {MaxNestingDepth + 1, 5000}) {
      AnsiString message;
      OnSmallStack([&] { message = CompileMessage(k.Text(levels)); });
      EXPECT_ANSI_EQ("Превышена допустимая глубина вложенности", message) << k.Name << " " << levels;
    }
  }
}

TEST(AblNesting, ProgramsWellInsideTheLimitCompileAndRun) {
  // Some constructs take several levels each (a call in an index is four).
  for (const TNesting& k : Nestings) EXPECT_FALSE(ResultOnSmallStack(k.Text(MaxNestingDepth / 8)).empty()) << k.Name;
}

TEST(AblNesting, TheLimitCountsLevelsExactly) {
  // The main block and the assignment's expression are two levels; each
  // parenthesis one more. A constant inside takes no level of its own, a
  // plain variable one (its name's), a call more (its arguments' too).
  struct TCase {
    const char* Name;
    std::string (*Text)(int parentheses);
    int Levels;  // besides the parentheses
  };
  const TCase cases[] = {
      {"constant", Nestings[0].Text, 2},
      {"plain variable",
       [](int n) { return "P: integer; var v: integer = 1; begin P := " + Repeated("(", n) + "v" + Repeated(")", n) + "; end"; },
       3},
      {"call", [](int n) { return "P: integer; begin P := " + Repeated("(", n) + "StrLen('a')" + Repeated(")", n) + "; end"; },
       4},
  };
  OnSmallStack([&] {
    for (const TCase& c : cases) {
      const int parentheses = MaxNestingDepth - c.Levels;
      EXPECT_ANSI_EQ("", CompileMessage(c.Text(parentheses))) << c.Name;
      EXPECT_ANSI_EQ("Превышена допустимая глубина вложенности", CompileMessage(c.Text(parentheses + 1)))
          << c.Name;
    }
  });
}

TEST(AblNesting, ElseIfChainsOfAnyLengthNestNothing) {
  constexpr int links = 5000;
  std::string text = "P: integer; var x: integer = " + std::to_string(links - 1) + "; begin if x = 0 then P := 0";
  for (int i = 1; i < links; ++i) text += " else if x = " + std::to_string(i) + " then P := " + std::to_string(i * 2);
  text += " else P := -1; end";
  EXPECT_ANSI_EQ(std::to_string((links - 1) * 2), ResultOnSmallStack(text));
}

}  // namespace
}  // namespace qrv::abl
