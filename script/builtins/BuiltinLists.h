// Lists of texts with an integer value per item ("Список"): the script's
// string list, also the base of node objects, which read their attributes
// through these members.
#pragma once
#include "BuiltinDeclarations.h"

namespace qrv::abl {

// Global procedures: "СоздатьСписок".
bool ListsGet(TBuiltinCall& call);
// Members of "Список" (1190).
bool ListGet(TBuiltinCall& call);
bool ListSet(TBuiltinCall& call);
// A string list (nodes are ones).
bool IsListObject(const TLiveObject& object);

}  // namespace qrv::abl
