/*
 * Checks the text comparison functions against fixed expectations, for single-byte and wide
 * strings. The tests share no state: each compares literals and expects exactly -1, 0 or 1.
 * Together they pin one order: punctuation, digits, Latin letters, then Cyrillic letters, with a
 * lower-case letter just before its capital when case counts.
 */
#include "Collation.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <vector>

using namespace plat;

TEST(CollationTest, OrderOfAMixedList) {
  std::vector<std::string> expected = {"!", "-x", "10", "2", "a", "A", "ab", "b", "B", "z",
                                       "а", "е", "Е", "ё", "Ё", "ж", "Ж", "я", "Я"};
  std::vector<std::string> list = expected;
  std::reverse(list.begin(), list.end());
  // The reversed list starts with its largest element, so 7 steps of rotation put "е" first and
  // leave neither an ascending nor a descending list to sort.
  std::rotate(list.begin(), list.begin() + 7, list.end());
  std::stable_sort(list.begin(), list.end(),
                   [](const std::string& a, const std::string& b) { return AnsiCompareStr(a, b) < 0; });
  EXPECT_EQ(expected, list);
}

TEST(CollationTest, CompareTable) {
  struct Case {
    const char* A;
    const char* B;
    // Case decides only between texts that otherwise match: "aB" against "Ab" gives -1 here and 0
    // in Text, while "Ab" against "aC" is settled by b before c.
    int Str;   // AnsiCompareStr
    int Text;  // AnsiCompareText
  } cases[] = {
      {"", "", 0, 0},          {"", "a", -1, -1},      {"a", "A", -1, 0},     {"Ab", "aC", -1, -1},
      {"ab", "abc", -1, -1},   {"ёж", "ЁЖ", -1, 0},    {"ё", "ж", -1, -1},     {"е", "ё", -1, -1},
      {"я", "a", 1, 1},        {"9", "a", -1, -1},     {"z", "а", -1, -1},     {".", "0", -1, -1},
      {"abc", "abc", 0, 0},    {"aB", "Ab", -1, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.Str, AnsiCompareStr(c.A, c.B)) << c.A << " " << c.B;
    EXPECT_EQ(-c.Str, AnsiCompareStr(c.B, c.A)) << c.A << " " << c.B;
    EXPECT_EQ(c.Text, AnsiCompareText(c.A, c.B)) << c.A << " " << c.B;
    EXPECT_EQ(c.Text == 0, AnsiSameText(c.A, c.B));
  }
}

TEST(CollationTest, ZeroTerminatedForms) {
  EXPECT_EQ(0, AnsiStrIComp(nullptr, ""));
  EXPECT_EQ(-1, AnsiStrIComp(nullptr, "a"));
  EXPECT_EQ(0, AnsiStrIComp("ЁЖ", "ёж"));
  EXPECT_EQ(0, AnsiStrLIComp("Name=1", "NAME", 4));
  // The limit cuts "Name=1" to "Name", but "NAM" ends after three characters, so the longer text
  // is greater.
  EXPECT_EQ(1, AnsiStrLIComp("Name=1", "NAM", 4));
  EXPECT_EQ(0, AnsiStrLIComp("ab", "AB", 100));  // stops at the terminators
  EXPECT_EQ(-1, AnsiStrComp("a", "A"));
  EXPECT_EQ(0, AnsiStrLComp("abc", "abd", 2));
}

TEST(CollationTest, WideTwinsAgreeWithTheSingleByteOrder) {
  EXPECT_EQ(0, WideCompareText(u"\x0401\x0416", u"\x0451\x0436"));
  EXPECT_EQ(-1, WideCompareStr(u"\x0451", u"\x0401"));
  EXPECT_EQ(-1, WideCompareText(u"\x0435", u"\x0451"));
  EXPECT_EQ(-1, WideCompareText(u"\x044F", u"\x4E2D"));  // outside the code page: last
  EXPECT_TRUE(WideSameText(u"Abc", u"aBC"));
}

TEST(CollationTest, NaturalCompare) {
  struct Case {
    const char* A;
    const char* B;
    // Runs of digits compare by value, so 2 comes before 10. Texts that tie that way still get an
    // order: "file007" before "file7", "0" before "00".
    int Expected;
  } cases[] = {
      {"a2", "a10", -1}, {"a10", "a2", 1}, {"file007", "file7", -1}, {"x1y2", "X1Y2", -1},
      {"abc", "abd", -1}, {"10", "9", 1}, {"a", "a1", -1}, {"0", "00", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(c.Expected, NaturalCompareText(c.A, c.B)) << c.A << " " << c.B;
}
