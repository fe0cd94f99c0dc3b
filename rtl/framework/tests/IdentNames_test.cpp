/*
 * Runs tables of source texts through the three name cleaners of qrv and compares each result
 * exactly, with the source text in the failure message. Empty input must give an empty name.
 */
#include "IdentNames.h"

#include "PrintAnsi.h"

#include <gtest/gtest.h>

namespace {

struct TNameCase {
  const char* Text;
  const char* Expected;
};

TEST(IdentNames, CheckABLNameKeepsIdentifierCharactersAndTurnsBlanksIntoUnderscores) {
  const TNameCase cases[] = {
      {"a-b c", "ab_c"}, {"", ""}, {"Сумма НДС", "Сумма_НДС"}, {"Ёлка ёж", "Ёлка_ёж"}, {"x1.y2!", "x1y2"},
  };
  for (const TNameCase& c : cases) EXPECT_EQ(qrv::CheckABLName(c.Text), c.Expected) << c.Text;
}

TEST(IdentNames, CheckABLNameExCapitalisesWordsAndDropsTheRest) {
  // A dropped dash starts no new word, so "x--y" gives "Xy"; in "a1 2b" the digit uses up the
  // capital and b stays small.
  const TNameCase cases[] = {
      {" x y", "XY"}, {"x--y", "Xy"}, {"мой расчет", "МойРасчет"}, {"ёлка", "Ёлка"}, {"", ""}, {"a1 2b", "A12b"},
  };
  for (const TNameCase& c : cases) EXPECT_EQ(qrv::CheckABLNameEx(c.Text), c.Expected) << c.Text;
}

TEST(IdentNames, CheckFieldNameTransliteratesCyrillicAndKeepsCase) {
  const TNameCase cases[] = {
      {"Объём", "Obem"}, {"Щука", "Schuka"}, {"Ёж", "Ezh"},  {"Сумма 1", "Summa1"},
      {"ЦЕХ", "TsEH"},   {"Юля_2", "Julja_2"}, {"a-b", "ab"}, {"", ""},
  };
  for (const TNameCase& c : cases) EXPECT_EQ(qrv::CheckFieldName(c.Text), c.Expected) << c.Text;
}

}  // namespace
