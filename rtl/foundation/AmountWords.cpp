/*
 * Spells an amount by cutting its absolute value into groups of three digits, trillions first, and
 * wording each group with the gender and word form its scale needs. NumToWord checks the range,
 * settles the kopecks and gathers the words, each with a blank in front; Finish then drops the
 * first blank and sets the capital and the minus. SumInWords builds on NumToWord: in fraction mode
 * it words the whole part and the numerator by separate calls and adds the minus itself. Errors
 * come back as ordinary texts, so a caller tells them from a result by comparing.
 */
#include "AmountWords.h"

#include <cmath>

#include "CodePage.h"
#include "PrjUtils.h"

namespace qrv {

bool FullTextMoney = false;

namespace {

const char* const TooLargeText = "Слишком большое число";
const char* const BadOptionText = "неверный параметр преобразования";
const char* const MinusText = "Минус ";

// Entries 0 to 2 stay null because AddGroupWords never reads them: a zero digit is skipped, and 1
// and 2 depend on gender.
const char* const UnitWords[20] = {
    nullptr,        nullptr,        nullptr,        "три",          "четыре",       "пять",        "шесть",
    "семь",         "восемь",       "девять",       "десять",       "одиннадцать",  "двенадцать",  "тринадцать",
    "четырнадцать", "пятнадцать",   "шестнадцать",  "семнадцать",   "восемнадцать", "девятнадцать"};

enum TGender { gMasculine, gFeminine, gNeuter };
const char* const OneWords[3] = {"один", "одна", "одно"};
const char* const TwoWords[3] = {"два", "две", "два"};

const char* const TenWords[10] = {nullptr,     nullptr,      "двадцать",   "тридцать",  "сорок",
                                  "пятьдесят", "шестьдесят", "семьдесят",  "восемьдесят", "девяносто"};
const char* const HundredWords[10] = {nullptr,     "сто",      "двести",  "триста",    "четыреста",
                                      "пятьсот",   "шестьсот", "семьсот", "восемьсот", "девятьсот"};

// Scale and currency words in the forms many, one, few.
enum TScale { scTrillion, scBillion, scMillion, scThousand, scRouble, scKopeck };
// Rows follow TScale, whose first four values equal the group numbers in AddWholeWords; columns
// follow the result of FormOf.
const char* const ScaleWords[6][3] = {
    {"триллионов", "триллион", "триллиона"}, {"миллиардов", "миллиард", "миллиарда"},
    {"миллионов", "миллион", "миллиона"},    {"тысяч", "тысяча", "тысячи"},
    {"рублей", "рубль", "рубля"},            {"копеек", "копейка", "копейки"}};

enum TFraction { frWhole, frTenth, frHundredth, frThousandth };
const char* const FractionWords[4][2] = {
    {"целых", "целая"}, {"десятых", "десятая"}, {"сотых", "сотая"}, {"тысячных", "тысячная"}};

constexpr int GroupCount = 5;  // trillions, billions, millions, thousands, units

// True when the number ends in 1 but not in 11.
bool EndsInOne(Int64 n) { return n % 10 == 1 && n % 100 != 11; }

// 0 many, 1 one, 2 few, by the last two digits.
int FormOf(Int64 n) {
  Int64 lastTwo = n % 100;
  // The teens must be caught before the last digit is looked at: 112 takes form 0, while 22 takes
  // form 2.
  if (lastTwo >= 11 && lastTwo <= 19) return 0;
  Int64 last = n % 10;
  if (last == 1) return 1;
  if (last >= 2 && last <= 4) return 2;
  return 0;
}

void AddWord(AnsiString& out, const char* word) {
  out += ' ';
  out += word;
}

// The words of one group of three digits; false for "000".
bool AddGroupWords(AnsiString& out, int group, TGender gender) {
  if (group == 0) return false;
  int h = group / 100, t = group / 10 % 10, u = group % 10;
  if (h) AddWord(out, HundredWords[h]);
  if (t == 1) {
    AddWord(out, UnitWords[10 + u]);
    return true;
  }
  if (t) AddWord(out, TenWords[t]);
  if (u == 1) AddWord(out, OneWords[gender]);
  else if (u == 2) AddWord(out, TwoWords[gender]);
  else if (u) AddWord(out, UnitWords[u]);
  return true;
}

TGender UnitGender(Integer option) {
  if (option == 4) return gFeminine;
  if (option == 3) return gNeuter;
  return gMasculine;
}

// Halves to the even neighbour.
double RoundEven(double x) { return std::nearbyint(x); }

// The words of a whole amount below 10^15, each with a blank in front.
void AddWholeWords(AnsiString& out, Int64 whole, Integer option) {
  bool currency = option == 0 || option == 1;
  if (whole == 0) {
    AddWord(out, "ноль");
    if (currency) AddWord(out, ScaleWords[scRouble][0]);
    return;
  }
  Int64 divisor = 1000000000000;  // the first group's weight
  for (int g = 0; g < GroupCount; ++g, divisor /= 1000) {
    int group = static_cast<int>(whole / divisor % 1000);
    // Thousands are feminine whatever the option: 2000 reads "две тысячи", but 2000000 "два
    // миллиона".
    TGender gender = g == 3 ? gFeminine : g == 4 ? UnitGender(option) : gMasculine;
    bool hasWords = AddGroupWords(out, group, gender);
    if (g < 4 && hasWords) AddWord(out, ScaleWords[g][FormOf(group)]);
    // The currency word is due even when the units group is empty: 1000000 reads "один миллион
    // рублей".
    if (g == 4 && currency) AddWord(out, ScaleWords[scRouble][FormOf(group)]);
  }
}

// Drops the blank in front and sets the case of the first letter: a capital,
// or lower case behind "Минус ".
AnsiString Finish(AnsiString words, bool negative) {
  if (!words.empty() && words[0] == ' ') words.erase(0, 1);
  if (words.empty()) return words;
  if (negative) {
    words[0] = plat::AnsiLowerChar(words[0]);
    return MinusText + words;
  }
  words[0] = plat::AnsiUpperChar(words[0]);
  return words;
}

}  // namespace

AnsiString NumToWord(double amount, Integer option) {
  if (option < 0 || option > 4) return BadOptionText;
  double a = std::fabs(amount);
  // The negated test also catches NaN, which fails every ordering comparison, and keeps the cast
  // to Int64 in range.
  if (!(a < 1e15)) return TooLargeText;
  double fraction = a - std::trunc(a);
  auto whole = static_cast<Int64>(std::trunc(a));
  // Rounding to thousandths first removes binary noise, so half a kopeck is an exact tie: 0,125
  // gives 125, then 12,5, then 12; 0,135 gives 14.
  auto kopecks = static_cast<int>(RoundEven(RoundEven(fraction * 1000) / 10));
  if (kopecks >= 100) {  // 0,995 and above: a whole rouble more, not "100 копеек"
    ++whole;
    kopecks = 0;
    if (whole >= 1000000000000000) return TooLargeText;
  }
  AnsiString words;
  AddWholeWords(words, whole, option);
  // Looks at the original fraction, not at the rounded kopecks: 1,996 becomes two roubles and
  // still prints "00 копеек".
  if (option == 1 && (fraction > 0 || FullTextMoney)) {
    words += ' ';
    words += static_cast<char>('0' + kopecks / 10);
    words += static_cast<char>('0' + kopecks % 10);
    AddWord(words, ScaleWords[scKopeck][FormOf(kopecks)]);
  }
  return Finish(std::move(words), amount < 0);
}

namespace {

// The fraction in thousandths after the whole part's words.
void AddFraction(AnsiString& out, double whole, Int64 thousandths) {
  // The trailing zeros choose the denominator: 250 gives hundredths with numerator 25, 500 tenths
  // with 5, 125 stays in thousandths.
  TFraction denominator = thousandths % 10 != 0 ? frThousandth : thousandths % 100 != 0 ? frHundredth : frTenth;
  bool wholeEndsInOne = std::fmod(whole, 10) == 1 && std::fmod(whole, 100) != 11;
  Int64 numerator = thousandths;
  for (int i = 0; i < 2 && numerator % 10 == 0; ++i) numerator /= 10;  // 500 -> 5, 250 -> 25
  AddWord(out, FractionWords[frWhole][wholeEndsInOne ? 1 : 0]);
  out += ' ';
  // NumToWord returns a capital first letter and no blank in front, hence the lower case and the
  // blank added by hand.
  out += plat::AnsiLowerCase(NumToWord(static_cast<double>(numerator), 4));
  AddWord(out, FractionWords[denominator][EndsInOne(numerator) ? 1 : 0]);
}

AnsiString WordsOfOption(double amount, Integer option) {
  if (option != 5) return NumToWord(amount, option);
  // Parts of a kopeck are cut off here: 12,004 counts as having none and takes option 0, which
  // ignores FullTextMoney.
  bool hasKopecks = std::fmod(std::trunc(amount * 100), 100) != 0;
  return NumToWord(amount, hasKopecks ? 1 : 0);
}

}  // namespace

AnsiString SumInWords(double amount, Integer flags) {
  if (!(flags & 8)) return WordsOfOption(amount, flags);
  bool negative = amount < 0;
  double a = std::fabs(amount);
  double whole = std::trunc(a);
  auto thousandths = static_cast<Int64>(RoundFloat((a - whole) * 1000));
  if (thousandths >= 1000) {  // 2,9996 reads "три", not "две целых десять десятых"
    whole += 1;
    thousandths = 0;
  }
  // A remaining fraction overrides the caller's option with the feminine form, to agree with
  // "целая".
  Integer option = thousandths == 0 ? (flags & ~8) : 4;
  AnsiString text = WordsOfOption(whole, option);
  // Beyond this limit text holds the error message, which must not get fraction words behind it.
  if (thousandths != 0 && std::fabs(whole) < 1e15) AddFraction(text, whole, thousandths);
  if (!negative || text.empty() || text == TooLargeText || text == BadOptionText) return text;
  text[0] = plat::AnsiLowerChar(text[0]);
  return MinusText + text;
}

}  // namespace qrv
