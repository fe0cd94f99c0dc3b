#include "ABLErrors.h"

#include "ABLX.h"

#include <string>

namespace qrv::abl {

// The key functions of the script errors: their type information lives here once.
QRV_DEFINE_EXCEPTION(EABLError);
QRV_DEFINE_EXCEPTION(EABLImageError);
QRV_DEFINE_EXCEPTION(EABLCompileError);

namespace {

[[noreturn]] void AblRaiseImage(const AnsiString& text) { throw EABLImageError(text); }

}  // namespace

void RaiseBadOpcode(Int64 cmd) { AblRaiseImage("Недопустимый код команды " + std::to_string(cmd)); }
void RaiseBadRegister(Int64 reg) { AblRaiseImage("Недопустимый номер регистра " + std::to_string(reg)); }
void RaiseBadStackRef(Int64 index) { AblRaiseImage("Обращение к ячейке стека " + std::to_string(index) + " вне его границ"); }
void RaiseBadDataRef(Int64 pos) { AblRaiseImage("Адрес данных " + std::to_string(pos) + " вне образа программы"); }
void RaiseBadCodeRef(Int64 pos) { AblRaiseImage("Адрес перехода " + std::to_string(pos) + " вне кода программы"); }
void RaiseImageCutShort(Int64 pos) {
  AblRaiseImage("Значение по адресу " + std::to_string(pos) + " выходит за конец образа программы");
}
void RaiseStackOverflow(Int64 slots) {
  throw EABLError("Переполнение стека программы: нужно ячеек " + std::to_string(slots));
}
void RaiseNativeStackExhausted() {
  throw EABLError("Недостаточно системного стека для вложенного выполнения программы");
}
void RaiseTextTooLong(Int64 bytes, Int64 limit) {
  throw EABLError("Превышен допустимый размер строки программы: нужно байт " + std::to_string(bytes) +
                  ", допустимо " + std::to_string(limit));
}
void RaiseBadFrameLink() { AblRaiseImage("Нарушена связь кадров стека"); }
void RaiseBadReturnSlot() { AblRaiseImage("Нарушена ячейка возврата из процедуры"); }
void RaiseUnknownObject() { throw EABLError(BadObjectRefText); }
void RaiseForeignObject() { throw EABLError("Объект принадлежит не программе: удалить его нельзя"); }
void RaiseBusyObject() { throw EABLError("Объект занят: удалить его до конца операции нельзя"); }
void RaiseNotAvailable(const AnsiString& opName) { throw EABLError("Команда " + opName + " не поддерживается"); }

}  // namespace qrv::abl
