#include "BuiltinTexts.h"

#include <string>

namespace qrv::abl {

AnsiString NestingTooDeepText(Integer limit) {
  return "Превышена допустимая глубина вложенных вызовов программ: " + std::to_string(limit);
}

AnsiString BadClientFileNameText(const AnsiString& name) {
  return "Недопустимое имя файла, полученного от клиента: \"" + name + "\"";
}

AnsiString NativeProgramsUnavailableText() { return "Запуск программ на сервере недоступен"; }

}  // namespace qrv::abl
