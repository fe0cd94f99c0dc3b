#include "Parsers.h"

#include <gtest/gtest.h>

#include <map>

#include "AnsiStrings.h"
#include "PrintAnsi.h"
#include "SysUtils.h"

using namespace qrv;

namespace {

// Identifiers bound to the fields of a record: numbers and strings.
struct TRecordBinding {
  std::map<AnsiString, TValRec> Fields;
  Integer Reads = 0;

  void Set(const AnsiString& name, double value) { Fields[name].Value = value; }
  void Set(const AnsiString& name, const AnsiString& text) {
    TValRec& f = Fields[name];
    f.ValType = vtChars;
    f.Chars = text;
  }
  TIdentProc IdentProc() {
    return [this](TValRec& value, const AnsiString& ident) {
      auto it = Fields.find(ident);
      value.Obj = it == Fields.end() ? nullptr : &it->second;
      value.ValType = it == Fields.end() ? vtNumber : it->second.ValType;
    };
  }
  TValueProc ValueProc() {
    return [this](TValRec& value, const TValRec& source) {
      ++Reads;
      if (const auto* field = static_cast<const TValRec*>(source.Obj)) {
        value.Value = field->Value;
        value.Chars = field->Chars;
      }
    };
  }
  TValRec Eval(const AnsiString& expression) {
    auto list = CreateExpressionList(expression, IdentProc());
    return CalcExpressionList(list.get(), ValueProc());
  }
};

struct TNumberCase {
  const char* Expression;
  double Expected;
};

}  // namespace

TEST(ParsersTest, NumberResults) {
  const TNumberCase cases[] = {
      {"1,5 * 2", 3},        {"7 DIV 2", 3},        {"-7 MOD 2", -1},       {"50 % 8", 4},
      {"3 <= 5", 1},         {"3 >= 5", 0},         {"- 2 * 3 - 4", -10},   {"NOT 0", 1},
      {"NOT 5", 0},          {"NOT 1 = 0", 1},      {"NOT NOT 5", 5},       {"2 IN [1, 2, 3]", 1},
      {"2,9 IN [1, 2]", 1},  {"4 IN [1, 2]", 0},
      {"0 IN []", 1},  // an empty list is no list: 0 = 0         {"1 2", 3},
      {"5 # 7", 5},          {"1\t+;2", 3},         {"7 : 2", 3},           {"7 ^ 2", 1},
      {"6 & 3", 2},          {"6 | 3", 7},          {"6 xor 3", 5},         {"6 and 3", 2},
      {"2 = 2", 1},          {"2 <> 2", 0},         {"2 < 3", 1},           {"2 > 3", 0},
      {"(1 + 2) * 3", 9},    {"1 + 2 * 3", 7},      {"2 * 3 + 1", 7},       {"(2 = 2) AND (3 = 3)", 1},
      // One precedence, left to right: ((2 = 2) AND 3) = 3 is (1 AND 3) = 3.
      {"2 = 2 AND 3 = 3", 0},
      {"1.5", 1},  // "1" and the identifier ".5" (unbound: 0)
      // Division by zero and by divisors that truncate to 0 give 0.
      {"5 / 0", 0},          {"5 DIV 0", 0},        {"5 MOD 0", 0},         {"5 : 0,5", 0},
      {"5 ^ 0,9", 0},        {"-5 / (2 - 2)", 0},
  };
  TRecordBinding binding;
  for (const auto& c : cases) {
    TValRec r = binding.Eval(c.Expression);
    EXPECT_EQ(vtNumber, r.ValType) << c.Expression;
    EXPECT_DOUBLE_EQ(c.Expected, r.Value) << c.Expression;
  }
}

TEST(ParsersTest, StringResults) {
  TRecordBinding binding;
  binding.Set("Name", AnsiString("Иванов"));
  binding.Set("Sum", 150.0);
  const TNumberCase cases[] = {
      {"'abc' = 'ABC'", 1},      {"'abc' <> 'ABC'", 1},      {"'abc' <> 'abc'", 0},
      {"'b' IN 'ABC'", 1},       {"'d' IN 'ABC'", 0},        {"'b' IN ['a', 'B']", 1},
      {"'a' < 'b'", 1},          {"'B' < 'a'", 1},           {"'a' > 'b'", 0},
      {"'a' <= 'b'", 0},         {"'a' * 2", 0},             {"[1] = [1]", 0},
      {"Name = 'ИВАНОВ'", 1},    {"'нов' IN Name", 1},       {"(Sum > 100) AND (Name <> '')", 1},
      {"Sum * 2 = 300", 1},      {"Sum IN [150]", 1},        {"Missing = 0", 1},
  };
  for (const auto& c : cases) {
    TValRec r = binding.Eval(c.Expression);
    EXPECT_DOUBLE_EQ(c.Expected, r.Value) << c.Expression;
  }
  TValRec joined = binding.Eval("'ab' + 'cd'");
  EXPECT_EQ(vtChars, joined.ValType);
  EXPECT_ANSI_EQ("abcd", joined.Chars);
  TValRec name = binding.Eval("Name");
  EXPECT_EQ(vtChars, name.ValType);
  EXPECT_ANSI_EQ("Иванов", name.Chars);
  // A string literal carries its number reading; a string sum adds only texts.
  auto literal = CreateExpressionList("'12,5'", binding.IdentProc());
  EXPECT_DOUBLE_EQ(12.5, literal->Items(0).Value);
  EXPECT_DOUBLE_EQ(0, CalcExpressionList(literal.get(), binding.ValueProc()).Value);
}

TEST(ParsersTest, SyntaxErrors) {
  const char* cases[] = {"(1", "1)", "* 2", "2 +", "()", "x ]", "1)(2", "'open", "[1, 2", "(1 +)", "2 (3)",
                         "(2) 3"};
  TRecordBinding binding;
  for (const char* text : cases) {
    try {
      CreateExpressionList(text, binding.IdentProc());
      ADD_FAILURE() << "no error for " << text;
    } catch (const plat::Exception& e) {
      EXPECT_ANSI_EQ("Не корректное выражение", e.Message()) << text;
    }
  }
}

TEST(ParsersTest, NestingIsCapped) {
  TRecordBinding binding;
  auto nested = [](Integer depth) { return AnsiString(depth, '(') + "1" + AnsiString(depth, ')'); };
  EXPECT_DOUBLE_EQ(1, binding.Eval(nested(MaxExpressionDepth)).Value);
  for (Integer depth : {MaxExpressionDepth + 1, 100000}) {
    try {
      CreateExpressionList(nested(depth), binding.IdentProc());
      ADD_FAILURE() << "no error at depth " << depth;
    } catch (const plat::Exception& e) {
      EXPECT_ANSI_EQ("Не корректное выражение", e.Message()) << depth;
    }
  }
}

TEST(ParsersTest, CompiledListsAndEmptyInputs) {
  TRecordBinding binding;
  EXPECT_EQ(nullptr, CreateExpressionList("", binding.IdentProc()));
  EXPECT_EQ(nullptr, CreateExpressionList("1", nullptr));
  TValRec zero = CalcExpressionList(nullptr, binding.ValueProc());
  EXPECT_EQ(vtNumber, zero.ValType);
  EXPECT_EQ(0, zero.Value);

  binding.Set("a", 2.0);
  auto list = CreateExpressionList("a * 3 IN [6, 'x y']", binding.IdentProc());
  ASSERT_NE(nullptr, list);
  ASSERT_EQ(6, list->Count());
  EXPECT_EQ(ivVar, list->Items(0).CalcType);
  EXPECT_EQ(&binding.Fields["a"], list->Items(0).Obj);
  EXPECT_EQ(opContain, list->Items(3).Operation);
  const TValRec& lit = list->Items(4);
  ASSERT_NE(nullptr, lit.List);
  EXPECT_EQ(vtArray, lit.ValType);
  EXPECT_EQ(3, lit.List->Count());  // quotes do not protect spaces: "'x" and "y'"
  EXPECT_GE(lit.List->IndexOf("'x"), 0);
  EXPECT_EQ(6, lit.List->GetObjectValue(lit.List->IndexOf("6")));
  EXPECT_EQ(ivEqv, list->Items(5).CalcType);
  EXPECT_EQ(nullptr, CalcExpressionList(list.get(), nullptr).List);
  // Evaluated many times, the list gives the same answer and reads the field each time.
  for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(1, CalcExpressionList(list.get(), binding.ValueProc()).Value);
  EXPECT_EQ(3, binding.Reads);
  binding.Set("a", 3.0);
  EXPECT_DOUBLE_EQ(0, CalcExpressionList(list.get(), binding.ValueProc()).Value);
}
