// Russian words for amounts, as payment orders and print forms need them:
// roubles spelt out with the currency word declined to match the number and
// kopecks as two digits, or a decimal number spelt as whole parts plus
// tenths, hundredths or thousandths. Texts are single-byte Windows-1251.
#pragma once
#include "SysTypes.h"

namespace qrv {

using plat::AnsiString;
using plat::Integer;

// Option 1 prints the kopecks also when they are zero ("00"). Set at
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
