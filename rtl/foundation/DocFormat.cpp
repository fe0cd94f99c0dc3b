#include "DocFormat.h"

namespace qrv {

TDocFormat SplitDocFormat(const plat::AnsiString& text) {
  TDocFormat format;
  bool series = false;
  for (const char c : text) {
    if (c == '[')
      series = true;
    else if (c == ']')
      series = false;
    else
      (series ? format.Series : format.Number) += c;
  }
  return format;
}

}  // namespace qrv
