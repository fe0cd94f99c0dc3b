// A date written out in Russian words, as contracts and orders print it:
// "пятое марта две тысячи двадцать первого года".
#pragma once
#include "SysTypes.h"

namespace abllib {

// The day as an ordinal (genitive when asked), the month's name in the
// genitive and the year as a genitive ordinal followed by " года". Years
// outside 1000..2999 are written in digits.
plat::AnsiString DateInWords(plat::Integer year, plat::Integer month, plat::Integer day, bool genitiveDay);

}  // namespace abllib
