#include "Calctext.h"

#include <gtest/gtest.h>

#include "AnsiStrings.h"
#include "FormatText.h"
#include "PrintAnsi.h"
#include "SysUtils.h"

using namespace qrv;

namespace {

struct TCalcCase {
  const char* Expression;
  bool Valid;
  double Value;
};

void ExpectCases(const std::vector<TCalcCase>& cases, TVarManager* vars) {
  for (const auto& c : cases) {
    bool error = false;
    double value = ExpressionToFloat(c.Expression, error, vars);
    EXPECT_EQ(!c.Valid, error) << c.Expression;
    EXPECT_DOUBLE_EQ(c.Value, value) << c.Expression;
  }
}

// A manager whose values come from a table, as the print forms supply
// cells.
class TTableVars : public TVarManager {
 public:
  AnsiString GetVariable(const AnsiString& name) override {
    ++Lookups;
    return name == "cell" ? AnsiString("4") : TVarManager::GetVariable(name);
  }
  Integer Lookups = 0;
};

}  // namespace

TEST(CalctextTest, ArithmeticPrecedenceAndOperators) {
  ExpectCases(
      {
          {"2+3*4", true, 14},     {"(1+2)*3", true, 9},  {"-2*-3", true, 6},    {"10-2-3", true, 5},
          {"1+2<3", true, 2},      {"7:2", true, 3},      {"7^2", true, 1},      {"-7^2", true, -1},
          {"200%15", true, 30},    {"6&3", true, 2},      {"6|3", true, 7},      {"3?3", true, 1},
          {"3?4", true, 0},        {"2>1", true, 1},      {"-5#0", true, 5},     {"5#0", true, 0},
          {"5#1", true, 5},        {"-5#1", true, 0},     {"2,5#3", true, 2},    {"3,5#3", true, 4},
          {"7#2", true, 0},        {"8#2", true, 8},      {"1,5*2", true, 3},    {"2 3", true, 5},
          {"(1)(2)", true, 3},     {"1+2=7", true, 3},    {"--3", true, 3},      {"-(2+3)*2", true, -10},
          {"2*(3+4)-1", true, 13}, {"1,5*2,5", true, 3.75},
          // Division by zero and by divisors that truncate to 0 give 0.
          {"5/0", true, 0},        {"5:0", true, 0},      {"5^0", true, 0},      {"5:0,5", true, 0},
          {"5^0,9", true, 0},      {"5#0,4", true, 0},
      },
      nullptr);
}

TEST(CalctextTest, InvalidExpressions) {
  ExpectCases({{"1.5*2", false, 0},
               {"2(3)", false, 0},
               {"(2)3", false, 0},
               {"(1+2", false, 0},
               {"1+2)", false, 0},
               {"", false, 0},
               {"*2", false, 0},
               {"2**3", false, 0},
               {"2+*3", false, 0},
               {"2+", false, 0},
               {"()", false, 0},
               {"a1", false, 0},
               {"2\t+3", false, 0},
               {"'2'", false, 0},
               {"ё", false, 0}},
              nullptr);
  EXPECT_EQ(nullptr, GetValueList("abc("));
}

// Numbers are written with the decimal separator in force on the thread,
// as a session that changed its separator writes them.
TEST(CalctextTest, NumbersFollowTheSessionsDecimalSeparator) {
  plat::TFormatContext session;
  session.DecimalSeparator = '.';
  const plat::TFormatContextScope scope(&session);
  ExpectCases({{"1.5*2", true, 3},
               {"0.25+0.5", true, 0.75},
               {"5#0.4", true, 0},
               {"1,5*2", false, 0},
               {"1.2.3", false, 0}},
              nullptr);
  EXPECT_ANSI_EQ("2.5", ExpressionToStr("5/2", nullptr));
}

TEST(CalctextTest, TokenListKeepsKindsAndLeavesTheOpenTokenOut) {
  auto list = GetValueList("-a1 + 2,5*(b)");
  EXPECT_EQ(nullptr, list);  // "a1" is no name: digits are no name characters
  list = GetValueList("-abc + 2,5*(b)");
  ASSERT_NE(nullptr, list);
  ASSERT_EQ(8, list->Count());  // the final ")" is flushed, nothing stays open
  const TCalcConst kinds[] = {ivSum, ivVar, ivSum, ivVal, ivMul, ivLBr, ivVar, ivRBr};
  for (Integer i = 0; i < list->Count(); ++i) EXPECT_EQ(kinds[i], list->GetObjectValue(i)) << i;
  auto open = GetValueList("1+22");
  ASSERT_NE(nullptr, open);
  EXPECT_EQ(2, open->Count());
  EXPECT_DOUBLE_EQ(0, ListToFloat(nullptr, nullptr));
  auto closed = GetValueList("1+22=");
  EXPECT_DOUBLE_EQ(23, ListToFloat(closed.get(), nullptr));
  EXPECT_DOUBLE_EQ(23, ListToFloat(closed.get(), nullptr));  // the list stays as it was
}

TEST(CalctextTest, VariablesFromTheManager) {
  TVarManager vars;
  vars.VarList()->Add("a=2");
  vars.VarList()->Add("b=a*3");
  vars.VarList()->Add("bad=1.5");
  vars.VarList()->Add("empty=");
  ExpectCases({{"b+1", true, 7}, {"B+A", true, 8}, {"unknown+1", true, 1}, {"bad+1", true, 1}, {"empty", true, 0}},
              &vars);

  TAnsiStrings other;
  other.Add("x=5");
  vars.SetVarList(&other);
  vars.SetVarList(nullptr);  // changes nothing
  ExpectCases({{"x*2", true, 10}, {"a", true, 0}}, &vars);
}

TEST(CalctextTest, SelfReferencingVariablesStop) {
  TTableVars vars;
  vars.VarList()->Add("loop=loop+1");
  vars.VarList()->Add("p=q");
  vars.VarList()->Add("q=p*2");
  bool error = true;
  EXPECT_DOUBLE_EQ(32, ExpressionToFloat("loop", error, &vars));
  EXPECT_FALSE(error);
  EXPECT_EQ(32, vars.Lookups);
  EXPECT_DOUBLE_EQ(0, ExpressionToFloat("p+1", error, &vars) - 1);
  EXPECT_DOUBLE_EQ(8, ExpressionToFloat("cell*2", error, &vars));
}

TEST(CalctextTest, NamesWithoutManagerAndBadNumbersRaise) {
  bool error = false;
  EXPECT_THROW(ExpressionToFloat("abc+1", error, nullptr), plat::EConvertError);
  EXPECT_THROW(ExpressionToFloat(",", error, nullptr), plat::EConvertError);
  EXPECT_DOUBLE_EQ(0, ExpressionToFloat("1,2,3", error, nullptr));  // neither number nor name: invalid
  EXPECT_TRUE(error);
}

TEST(CalctextTest, ExpressionToStrFormsTheValue) {
  struct Case {
    const char* Expression;
    const char* Expected;
  } cases[] = {
      {"1/4", "0,25"},   {"5/2", "2,5"},     {"3", "3"},      {"abc(", "abc("},  {"1/3", "0,333333333"},
      {"-1/4", "-0,25"}, {"0-0", "0"},       {"100", "100"},  {"2/3*3", "2"},    {"", ""},
      {"1000000*1000000*1000", "1E15"},
  };
  for (const auto& c : cases) EXPECT_ANSI_EQ(c.Expected, ExpressionToStr(c.Expression, nullptr)) << c.Expression;
}
