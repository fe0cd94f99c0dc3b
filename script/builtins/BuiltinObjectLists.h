// Lists of object references ("СписокОбъектов"): a script collects objects
// (or any pointer-sized references) in order, looks them up and combines
// lists. References are compared by identity, never by what they point to,
// and the list never touches the objects: it neither keeps them alive nor
// frees them.
#pragma once
#include "BuiltinDeclarations.h"

namespace qrv::abl {

// Global procedures: "СоздатьСписокОбъектов".
bool ObjectListsGet(TBuiltinCall& call);
// Members of "СписокОбъектов" (1270).
bool ObjectListGet(TBuiltinCall& call);
bool ObjectListSet(TBuiltinCall& call);
bool IsObjectListObject(const TLiveObject& object);

}  // namespace qrv::abl
