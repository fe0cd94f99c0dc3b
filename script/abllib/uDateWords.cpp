/*
 * Spells a date in Russian words by joining a day ordinal, a month name and a year in the
 * genitive. Day and year share the tables below and TwoDigitOrdinal, which index by the number
 * itself without checking it, so DateInWords needs a real day of the month.
 */
#include "uDateWords.h"

#include "DateUtils.h"

#include <string>

namespace abllib {

namespace {

using plat::AnsiString;
using plat::Integer;

// Index 1..19: ordinals with a neuter nominative and a genitive ending; the
// stem is shared.
struct TOrdinal {
  // The soft sign of "третье" and "третьего" sits in the endings, so that one stem serves both
  // forms.
  const char* Stem;
  const char* Neuter;
  const char* Genitive;
};
constexpr TOrdinal Units[20] = {
    {"", "", ""},           {"перв", "ое", "ого"},        {"втор", "ое", "ого"},        {"трет", "ье", "ьего"},
    {"четверт", "ое", "ого"}, {"пят", "ое", "ого"},         {"шест", "ое", "ого"},        {"седьм", "ое", "ого"},
    {"восьм", "ое", "ого"},  {"девят", "ое", "ого"},        {"десят", "ое", "ого"},       {"одиннадцат", "ое", "ого"},
    {"двенадцат", "ое", "ого"}, {"тринадцат", "ое", "ого"}, {"четырнадцат", "ое", "ого"}, {"пятнадцат", "ое", "ого"},
    {"шестнадцат", "ое", "ого"}, {"семнадцат", "ое", "ого"}, {"восемнадцат", "ое", "ого"}, {"девятнадцат", "ое", "ого"},
};
// Index 2..9 of round tens.
constexpr const char* TensCardinal[10] = {"", "", "двадцать", "тридцать", "сорок", "пятьдесят",
                                          "шестьдесят", "семьдесят", "восемьдесят", "девяносто"};
// Unlike the cardinal tens, this table also fills index 1.
constexpr const char* TensGenitive[10] = {"", "десятого", "двадцатого", "тридцатого", "сорокового", "пятидесятого",
                                          "шестидесятого", "семидесятого", "восьмидесятого", "девяностого"};
// Ends at thirty, enough for the days of a month.
constexpr const char* TensNeuter[4] = {"", "десятое", "двадцатое", "тридцатое"};
constexpr const char* HundredsCardinal[10] = {"", "сто", "двести", "триста", "четыреста", "пятьсот",
                                              "шестьсот", "семьсот", "восемьсот", "девятьсот"};
// Used when a year ends in a round hundred, whose word then carries the ordinal ending.
constexpr const char* HundredsGenitive[10] = {"", "сотого", "двухсотого", "трехсотого", "четырехсотого", "пятисотого",
                                              "шестисотого", "семисотого", "восьмисотого", "девятисотого"};

AnsiString Ordinal(Integer n, bool genitive) {
  const TOrdinal& unit = Units[n];
  return AnsiString(unit.Stem) + (genitive ? unit.Genitive : unit.Neuter);
}

// 1..99 as an ordinal: units and teens whole, round tens by their own word,
// otherwise the cardinal tens and the ordinal unit.
AnsiString TwoDigitOrdinal(Integer n, bool genitive) {
  if (n < 20) return Ordinal(n, genitive);
  const Integer tens = n / 10, units = n % 10;
  // The test on tens keeps the index inside TensNeuter: 30 gives "тридцатое" or, in the genitive,
  // "тридцатого".
  if (units == 0) return genitive || tens > 3 ? TensGenitive[tens] : TensNeuter[tens];
  return AnsiString(TensCardinal[tens]) + " " + Ordinal(units, genitive);
}

AnsiString YearInWords(Integer year) {
  // Only one and two thousand have words here, so other years stay in digits.
  if (year < 1000 || year > 2999) return std::to_string(year) + " года";
  const Integer thousands = year / 1000, hundreds = year / 100 % 10, rest = year % 100;
  // Only the last numeral of a year is an ordinal. Round thousands are a single word and must
  // leave here, since a rest of 0 has no ordinal in Units.
  if (hundreds == 0 && rest == 0) return AnsiString(thousands == 1 ? "тысячного" : "двухтысячного") + " года";
  AnsiString text = thousands == 1 ? "тысяча" : "две тысячи";
  if (hundreds > 0) {
    // 1900 ends here as "тысяча девятисотого года"; 1985 goes on to "тысяча девятьсот восемьдесят
    // пятого года".
    if (rest == 0) return text + " " + HundredsGenitive[hundreds] + " года";
    text += AnsiString(" ") + HundredsCardinal[hundreds];
  }
  return text + " " + TwoDigitOrdinal(rest, true) + " года";
}

}  // namespace

AnsiString DateInWords(Integer year, Integer month, Integer day, bool genitiveDay) {
  // genitiveDay affects the day alone: for day 21 it chooses between "двадцать первое" and
  // "двадцать первого", while the year keeps its genitive.
  return TwoDigitOrdinal(day, genitiveDay) + " " + qrv::GetMonthName(month, true) + " " + YearInWords(year);
}

}  // namespace abllib
