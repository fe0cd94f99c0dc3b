// The format text of a kind of document keeps the series' format inside
// square brackets and the number's format around them: "[AA] 999999" gives
// the series format "AA" and the number format " 999999". Brackets are
// dropped wherever they stand, so a text of brackets alone gives two empty
// formats, which show values as they are.
#pragma once
#include "SysTypes.h"

namespace qrv {

struct TDocFormat {
  plat::AnsiString Series;
  plat::AnsiString Number;
};

TDocFormat SplitDocFormat(const plat::AnsiString& text);

}  // namespace qrv
