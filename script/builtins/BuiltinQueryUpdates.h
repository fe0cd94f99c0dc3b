// Batches of parameterised statements fed from the fields of data objects
// ("МенеджерЗапросов"). Statement texts a script builds from fields name
// tables, keys and columns that must be plain identifiers, checked before
// any text is made. A batch keeps the fields it binds, so before it runs it
// makes sure every data object it reads from is still alive and still has
// those fields: a freed table or one whose fields were made anew is a
// script error, never a read of freed memory. A batch still open when its
// run ends ends with the run (BuiltinRunEnd.h).
#pragma once
#include "BuiltinDeclarations.h"

namespace qrv::abl {

// Global procedures: "СоздатьМенеджерЗапросов".
bool QueryUpdatesGlobalGet(TBuiltinCall& call);
// Members of "МенеджерЗапросов" (1490).
bool QueryUpdatesGet(TBuiltinCall& call);
bool IsQueryUpdatesObject(const TLiveObject& object);

}  // namespace qrv::abl
