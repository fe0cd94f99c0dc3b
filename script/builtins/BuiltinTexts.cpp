#include "BuiltinTexts.h"

#include <string>

namespace qrv::abl {

AnsiString NestingTooDeepText(Integer limit) {
  return "Превышена допустимая глубина вложенных вызовов программ: " + std::to_string(limit);
}

AnsiString BadClientFileNameText(const AnsiString& name) {
  return "Недопустимое имя файла, полученного от клиента: \"" + name + "\"";
}

}  // namespace qrv::abl
