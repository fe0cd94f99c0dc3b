/*
 * Supplies the Russian vocabulary of the script language and the few words used in its generated
 * names and messages. BuiltinWords builds the table once from the defaults, and
 * InstallBuiltinWords passes it to ReplaceABLWords a single time. The remaining functions hand out
 * fixed words that live as long as the process.
 */
#include "BuiltinWords.h"

#include <mutex>
#include <string>

namespace qrv::abl {

namespace {

TABLWords BuiltinMakeWords() {
  // Starting from the defaults matters for whatever is not overwritten below, such as the operator
  // slots that have no Russian word.
  TABLWords words = DefaultABLWords();
  // In the order of the compiler's tables (ABLWords.h); ":=" and ":" stay.
  words.Keywords = {":=",         "если",      "иначе",      "пока",     "от",       "делать",
                    "тогда",      "переменные", "функция",    "начало",   "конец",    ":",
                    "до",         "назад",     "константы",  "включить", "попытка",  "обязательно",
                    "неудача",    "ошибка",    "выбрать",    "из",       "для",      "прервать",
                    "использовать", "объявление", "структуры", "выход",   "возврат"};
  words.TypeNames = {"БезТипа", "целое", "дробное", "строка", "объект", "ВнешнийОбъект"};
  words.BuiltinNames = {"Позиция",          "Длина",
                        "Прописные",        "MsgBox",
                        "ЦелоеВСтроку",     "СтрокаВЦелое",
                        "Подстрока",        "ДробноеВСтроку",
                        "СтрокаВДробное",   "ФормироватьДату",
                        "ПолучитьДату",     "ФормироватьВремя",
                        "ПолучитьВремя",    "ТекущаяДата",
                        "ДатаВСтроку",      "СтрокаВДату",
                        "ВремяВСтроку",     "СтрокаВоВремя",
                        "Округлить",        "выход",
                        "СоздатьВнешнийОбъект", "УдалитьВнешнийОбъект",
                        "ФорматироватьДробное", "ФорматироватьВремя",
                        "ПоследняяОшибка",  "Строчные",
                        "ЧислоПараметровФункции", "ПараметрФункции",
                        "ТипПараметраФункции", "ДобавитьПараметрФункции",
                        "ОсвободитьПараметрФункции", "ВызватьФункцию",
                        "РезультатФункции", "СоздатьОбъект"};
  // Unlike the lists above, which are replaced whole, operators are set slot by slot; the index
  // ties a word to its operator, so a wrong one would rename another operator.
  words.OperatorWords[0] = "И";
  words.OperatorWords[1] = "ИЛИ";
  words.OperatorWords[15] = "ОСТ";
  words.OperatorWords[16] = "ЦЕЛ";
  words.OperatorWords[17] = "НЕ";
  words.OperatorWords[19] = "ВХОДИТ";
  words.ReservedWords = {"результат", "сам", "общая", "нуль", "ДА", "НЕТ"};
  words.OptionWords = {"Компилятор", "Параметры", "Операторы", "ОбъектыВВыражениях", "Оптимизация",
                       "ОбратноеВхождение"};
  return words;
}

std::once_flag GBuiltinWordsOnce;

}  // namespace

// The first call builds the table, and the language makes concurrent first callers wait for it.
// Later calls get the same object, so the reference stays valid.
const TABLWords& BuiltinWords() {
  static const TABLWords words = BuiltinMakeWords();
  return words;
}

// Can be called repeatedly and from several threads: late callers wait until the replacement is
// done, then do nothing. If it throws, the next call tries again.
void InstallBuiltinWords() {
  std::call_once(GBuiltinWordsOnce, [] { ReplaceABLWords(BuiltinWords()); });
}

const AnsiString& ArgWord() {
  static const AnsiString word = "Арг";
  return word;
}

const AnsiString& TypeErrorWord() {
  static const AnsiString word = "НеизвестныйТип";
  return word;
}

const AnsiString& ReadOnlyWord() {
  static const AnsiString word = "Присваивание";
  return word;
}

// The index counts from 0 but the name from 1, so index 0 gives "Арг1".
AnsiString UnnamedParam(Integer index) { return ArgWord() + std::to_string(index + 1); }

}  // namespace qrv::abl
