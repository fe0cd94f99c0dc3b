#include "BuiltinTexts.h"

#include <string>

namespace qrv::abl {

AnsiString NestingTooDeepText(Integer limit) {
  return "Превышена допустимая глубина вложенных вызовов программ: " + std::to_string(limit);
}

}  // namespace qrv::abl
