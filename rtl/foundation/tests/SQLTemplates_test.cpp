#include "SQLTemplates.h"

#include <gtest/gtest.h>

#include <vector>

#include "PrintAnsi.h"
#include "SysUtils.h"

using namespace qrv;

namespace {

// Answers 7 for A and the empty text for B; records every question.
struct TAnswers {
  std::vector<std::pair<AnsiString, TSQLParamType>> Asked;
  void* SeenInfo = nullptr;
  TGetSQLValueProc Proc() {
    return [this](const AnsiString& ident, TSQLParamType type, void* info) -> AnsiString {
      Asked.emplace_back(ident, type);
      SeenInfo = info;
      if (ident == "A") return "7";
      if (ident == "B") return "";
      return "<" + ident + ">";
    };
  }
};

}  // namespace

TEST(SQLTemplatesTest, WorkedExpansions) {
  struct Case {
    const char* Text;
    const char* Expected;
  } cases[] = {
      {"  SELECT :A", "SELECT 7"},
      {"X = :A[, Y = :B]", "X = 7, Y = "},
      {"X = :A[$B, Y = 1]", "X = 7"},
      {"X = :A,[<$B Y = 1]", "X = 7"},
      {"WHERE [>$B B = 1,] C = 2", "WHERE C = 2"},
      {"WHERE [$B B = 1,] C = 2", "WHERE  C = 2"},
      {"A\\[1\\]", "A[1]"},
      {"A ] B", "A "},
      // "*" trims on both sides of a dropped part.
      {"X = 1, [*$B Y = 2], Z = 3", "X = 1Z = 3"},
      // A kept condition inserts nothing; nested parts drop on their own.
      {"[$A a[, :B[$B b]]]", " a, "},
      // Text before a failing condition stays in the part.
      {"[x $B y] z", "x  z"},
      // An unclosed optional part ends at the end of the text.
      {"X [:A", "X 7"},
      {"", ""},
      {"tail\\", "tail"},
      {"~A @A :A\\:A", "7 @A 7:A"},
      {"::", "<><>"},
  };
  for (const auto& c : cases) {
    TAnswers answers;
    EXPECT_ANSI_EQ(c.Expected, LookupSQLText(c.Text, ':', answers.Proc())) << c.Text;
  }
}

TEST(SQLTemplatesTest, RolesNamesAndInfoReachTheCallback) {
  TAnswers answers;
  int info = 0;
  EXPECT_ANSI_EQ("<Имя.1_x>+<p>", LookupSQLText("@Имя.1_x+~p[$A]", '@', answers.Proc(), &info));
  ASSERT_EQ(3u, answers.Asked.size());
  EXPECT_ANSI_EQ("Имя.1_x", answers.Asked[0].first);
  EXPECT_EQ(sptSimple, answers.Asked[0].second);
  EXPECT_EQ(sptParam, answers.Asked[1].second);
  EXPECT_ANSI_EQ("A", answers.Asked[2].first);
  EXPECT_EQ(sptSection, answers.Asked[2].second);
  EXPECT_EQ(&info, answers.SeenInfo);
}

TEST(SQLTemplatesTest, WithoutCallbackEveryNameIsNull) {
  EXPECT_ANSI_EQ("null", LookupSQLText(":A", ':', nullptr));
  EXPECT_ANSI_EQ("x = null[y]", LookupSQLText("x = :A\\[y[$B]\\]", ':', nullptr));
}

TEST(SQLTemplatesTest, CallbackErrorsPropagate) {
  TGetSQLValueProc failing = [](const AnsiString&, TSQLParamType, void*) -> AnsiString {
    throw plat::Exception("no value");
  };
  EXPECT_THROW((void)LookupSQLText("a :X", ':', failing, nullptr), plat::Exception);
}
