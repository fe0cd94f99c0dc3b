// The lifetime of script objects (the procedure that frees them): only what
// the script owns is freed; an object of the session or of another object
// is a script error to free, a counted reference loses only the script's
// hold. Which is which the session's registry of live objects knows.
#pragma once
#include "BuiltinDeclarations.h"

namespace qrv::abl {

// Global procedures: "УдалитьОбъект", "ОбъектЗарегистрирован",
// "ДобавитьСсылкуНаОбъект", "УдалитьСсылкуНаОбъект".
bool ObjectsGet(TBuiltinCall& call);
// "ОбъектЗарегистрирован" assigned: its objects change hands.
bool ObjectsSet(TBuiltinCall& call);

}  // namespace qrv::abl
