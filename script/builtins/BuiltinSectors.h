// One column of a relation's records ("Сектор") as scripts reach it: read
// and written in a record the script names, in the record the sector is
// bound to, or else in the relation's current record. Every record address
// is checked against the sector's relation first (BuiltinRecords.h).
#pragma once
#include "BuiltinDeclarations.h"

namespace qrv::abl {

// Global procedures: "СекторОт".
bool SectorGlobalGet(TBuiltinCall& call);
// Members of "Сектор" (1340).
bool SectorGet(TBuiltinCall& call);
bool SectorSet(TBuiltinCall& call);
bool IsSectorObject(const TLiveObject& object);

}  // namespace qrv::abl
