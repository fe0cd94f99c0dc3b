// Connections and their transactions for scripts ("Подключение",
// "Транзакция"). Both objects are a connection number, never an address:
// every member asks the session for the query manager of that number and
// works through it, on the running thread's own connection of the adapter.
//
// Every name a member formats into SQL (tables, columns, indexes,
// generators, procedures) must be a plain identifier before any statement
// is built; values always travel as parameters.
//
// Transaction levels a run opens with "Начать" belong to that run: "Подтвердить"
// and "Отменить" end only those, and what is still open when the run ends
// is committed after a clean end (the run log names the program) and rolled
// back after an error or a stop.
#pragma once
#include "BuiltinDeclarations.h"

namespace qrv::abl {

// Global procedures: "ОсновноеПодключение", "КонфигурационноеПодключение",
// "ВыполнитьЗапрос", "НомерПодключения", "УникальноеЗначение",
// "СоздатьПодключение", "ЧислоПодключений", and the procedures of a
// configuration's SQL object provider (none: no object, no effect).
bool ConnectionsGlobalGet(TBuiltinCall& call);
// Members of "Подключение" (1300) and "Транзакция" (1430).
bool ConnectionGet(TBuiltinCall& call);
bool ConnectionSet(TBuiltinCall& call);

}  // namespace qrv::abl
