/*
 * Checks the Russian wording that NumToWord and SumInWords give for numbers and rouble amounts.
 * Tables pair an amount and an option with the expected text, and a loop passes each row to the
 * function under test. NumToWord also depends on the global FullTextMoney, so the fixture puts it
 * back to false after each test.
 */
#include "AmountWords.h"

#include <gtest/gtest.h>

#include "PrintAnsi.h"

using namespace qrv;

namespace {

// Option is read differently by the two functions: NumToWord refuses 5, while SumInWords takes it
// and writes roubles.
struct TWordCase {
  double Amount;
  Integer Option;
  const char* Expected;
};

// Resets the global switch even when an expectation fails.
class AmountWordsTest : public testing::Test {
 protected:
  void TearDown() override { FullTextMoney = false; }
};

}  // namespace

TEST_F(AmountWordsTest, NumToWordResults) {
  // Options 0 and 1 write roubles, and 1 adds nonzero kopecks; 2, 3 and 4 write the bare number,
  // with 3 giving neuter "Одно" and 4 feminine "Две". Rounding carries even where kopecks are not
  // shown: 0.995 is one rouble under option 0 too.
  const TWordCase cases[] = {
      {1234.56, 1, "Одна тысяча двести тридцать четыре рубля 56 копеек"},
      {21, 0, "Двадцать один рубль"},
      {11, 0, "Одиннадцать рублей"},
      {1000, 0, "Одна тысяча рублей"},
      {2, 4, "Две"},
      {2, 3, "Два"},
      {1, 3, "Одно"},
      {2000000, 2, "Два миллиона"},
      {0.05, 1, "Ноль рублей 05 копеек"},
      {-5, 2, "Минус пять"},
      {1000001, 2, "Один миллион один"},
      {14000, 2, "Четырнадцать тысяч"},
      {22, 0, "Двадцать два рубля"},
      {111, 0, "Сто одиннадцать рублей"},
      {0, 2, "Ноль"},
      {0, 0, "Ноль рублей"},
      {5, 1, "Пять рублей"},
      {0.01, 1, "Ноль рублей 01 копейка"},
      {3.02, 1, "Три рубля 02 копейки"},
      {999999999999999, 2,
       "Девятьсот девяносто девять триллионов девятьсот девяносто девять миллиардов девятьсот девяносто девять "
       "миллионов девятьсот девяносто девять тысяч девятьсот девяносто девять"},
      {1e15, 0, "Слишком большое число"},
      {-1e15, 0, "Слишком большое число"},
      {5, 5, "неверный параметр преобразования"},
      {5, -1, "неверный параметр преобразования"},
      // Kopecks that round to 100 are a rouble more.
      {0.995, 1, "Один рубль 00 копеек"},
      {0.995, 0, "Один рубль"},
      {1.999, 1, "Два рубля 00 копеек"},
  };
  for (const auto& c : cases)
    EXPECT_ANSI_EQ(c.Expected, NumToWord(c.Amount, c.Option)) << c.Amount << " option " << c.Option;
}

TEST_F(AmountWordsTest, FullTextMoneyWritesZeroKopecks) {
  EXPECT_ANSI_EQ("Пять рублей", NumToWord(5, 1));
  FullTextMoney = true;
  EXPECT_ANSI_EQ("Пять рублей 00 копеек", NumToWord(5, 1));
  // The switch adds zero kopecks under option 1 only; option 0 still leaves them out.
  EXPECT_ANSI_EQ("Пять рублей", NumToWord(5, 0));
}

TEST_F(AmountWordsTest, SumInWordsResults) {
  // With 8 set, a fraction is worded in its shortest decimal form: 1.25 is 250 thousandths,
  // written as 25 hundredths. A whole amount falls back to the other bits, so 5 gives roubles with
  // 8 but a bare number with 10 (8 + 2).
  const TWordCase cases[] = {
      {5, 5, "Пять рублей"},
      {5.5, 5, "Пять рублей 50 копеек"},
      {1.25, 8, "Одна целая двадцать пять сотых"},
      {0.5, 10, "Ноль целых пять десятых"},
      {3.001, 8, "Три целых одна тысячная"},
      {5, 8, "Пять рублей"},
      {5, 10, "Пять"},
      {5, 11, "Пять"},
      {2, 12, "Две"},
      {2.2, 8, "Две целых две десятых"},
      {21.011, 8, "Двадцать одна целая одиннадцать тысячных"},
      {11.1, 8, "Одиннадцать целых одна десятая"},
      {7, 2, "Семь"},
      {7, 6, "неверный параметр преобразования"},
      // The fraction that rounds to 1000 thousandths is a whole one more.
      {2.9996, 8, "Три рубля"},
      {2.9996, 10, "Три"},
      // Negative amounts in fraction mode.
      {-1.5, 8, "Минус одна целая пять десятых"},
      {-0.25, 10, "Минус ноль целых двадцать пять сотых"},
      {-3, 10, "Минус три"},
  };
  for (const auto& c : cases)
    EXPECT_ANSI_EQ(c.Expected, SumInWords(c.Amount, c.Option)) << c.Amount << " flags " << c.Option;
}
