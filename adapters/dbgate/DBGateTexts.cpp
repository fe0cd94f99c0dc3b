/*
 * Holds the error texts that the service, the gate and the viewer raise to the user.
 */
#include "DBGateTexts.h"

namespace dbgate {

const char* const SSuperUserOnly = "Команда доступна только суперпользователю";
const char* const SConfigRightOnly = "Запрос данных доступен только пользователю с правом настройки конфигурации";
const char* const SSelectOnly = "Разрешён только один запрос на выборку (select)";
const char* const SSelectUnguarded = "Подключение не может гарантировать запрос только на чтение";
const char* const SNoQueryNode = "Запрос не содержит узла query";
// Ends in a space, as do the row and field texts below, because the caller appends the number or
// name directly: with connection 1 the message closes with "номером 1".
const char* const SNoConnection = "Нет подключения к базе данных с номером ";
const char* const SNoGridContext = "Таблица доступна только в сеансе пользователя";
const char* const SGridNotOpen = "Таблица записи не открыта";
const char* const SNoGridRow = "В таблице нет строки с номером ";
const char* const SNoGridField = "В таблице нет поля ";
const char* const SNotPackedData = "Переданные данные не являются упакованным набором строк";

}  // namespace dbgate
