// Amounts in Russian words for payment orders and print forms: whole roubles
// in words with the currency word in the right grammatical form and the
// kopecks as two digits, or a decimal fraction in whole parts and tenths,
// hundredths or thousandths. Texts are single-byte Windows-1251.
#pragma once
#include "SysTypes.h"

namespace qrv {

using plat::AnsiString;
using plat::Integer;

// With option 1 the kopecks are written even when they are 00. Set at
// start-up; read at every call.
extern bool FullTextMoney;

// Options: 0 roubles; 1 roubles and kopecks (when there is a fraction or
// FullTextMoney is set); 2 masculine, 3 neuter, 4 feminine number without a
// currency word. Other options give "неверный параметр преобразования";
// amounts of 10^15 and more "Слишком большое число". Kopecks that round to
// 100 are carried into the roubles.
AnsiString NumToWord(double amount, Integer option);

// Flags: 8 selects fraction mode («Одна целая двадцать пять сотых»), the rest
// is an option of NumToWord or 5, which means 1 when the amount has kopecks
// and 0 when it has none. A fraction that rounds to 1000 thousandths is
// carried into the whole part; a negative amount in fraction mode reads
// "Минус ..." like NumToWord.
AnsiString SumInWords(double amount, Integer flags);

}  // namespace qrv
