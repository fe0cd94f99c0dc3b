/*
 * Composes the Russian wording of script errors. The functions only return the text and raise
 * nothing, so throwing is left to the caller, as SessionFormats does in BuiltinStrings.cpp. Bounds
 * come in as arguments, which keeps the wording in step with the limit the caller enforces.
 */
#include "BuiltinTexts.h"

#include <string>

namespace qrv::abl {

AnsiString NestingTooDeepText(Integer limit) {
  return "Превышена допустимая глубина вложенных вызовов программ: " + std::to_string(limit);
}

AnsiString BadClientFileNameText(const AnsiString& name) {
  return "Недопустимое имя файла, полученного от клиента: \"" + name + "\"";
}

AnsiString NoClientFileFolderText(const AnsiString& name) {
  return "Нет временного каталога сеанса для файла, полученного от клиента: \"" + name + "\"";
}

AnsiString NoSessionFormatsText() { return "Форматы нельзя изменить: программа выполняется вне сеанса"; }

// The limit is the longest length still accepted, not the first one refused.
AnsiString FormatTooLongText(size_t limit) {
  return "Формат длиннее допустимого: не более " + std::to_string(limit) + " символов";
}

AnsiString TooManyButtonsText(Integer limit) {
  return "Слишком большой номер кнопки диалога: не более " + std::to_string(limit);
}

AnsiString TooManyHintLinesText(Integer limit) {
  return "Слишком большой номер строки подсказки: не более " + std::to_string(limit);
}

AnsiString DialogEventStillRunningText() {
  return "Обработчик события диалога не завершился за отведённое время; программа остановлена";
}

}  // namespace qrv::abl
