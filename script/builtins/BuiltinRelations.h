// The data layer's relations ("Отношение") and compound storage files
// ("Хранилище") as scripts reach them. A relation is lent: its owner (a
// table, a data manager) keeps it, and a script holding it after it died
// gets the script error of a dead object. A storage file is opened and
// closed by each member, so nothing stays open between calls.
#pragma once
#include "BuiltinDeclarations.h"

namespace qrv::abl {

// Global procedures: "СоздатьХранилище".
bool StorageGlobalGet(TBuiltinCall& call);
// Members of "Отношение" (1350).
bool RelationGet(TBuiltinCall& call);
bool RelationSet(TBuiltinCall& call);
// Members of "Хранилище" (1330).
bool StorageGet(TBuiltinCall& call);
bool IsStorageObject(const TLiveObject& object);

}  // namespace qrv::abl
