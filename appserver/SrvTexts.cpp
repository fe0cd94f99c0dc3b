/*
 * Holds the wording of the server's own refusals as string literals that last for the whole
 * program; the tests compare several of them word for word, so a changed text must change there
 * too.
 */
#include "SrvTexts.h"

namespace corvsrv {

const char* const MsgBadLogin = "Неверное имя пользователя или пароль";
const char* const MsgNotLoggedIn = "Сеанс не подключён к конфигурации: выполните вход";
const char* const MsgUnknownModule = "Модуль не найден";
const char* const MsgUnknownConfig = "Конфигурация не найдена";
const char* const MsgUnknownCommand = "Неизвестная команда";
const char* const MsgConfigNotOpened = "Конфигурация не открыта";
const char* const MsgPeerNotListed = "Сервер не входит в список серверов конфигурации";
const char* const MsgUnknownRequestThread = "Запрос не ожидает ответа клиента";
const char* const MsgStopping = "Сервер приложений останавливается";

}  // namespace corvsrv
