// One column of a relation's records ("Сектор") as scripts reach it: read
// and written in a record the script names, in the record the sector is
// bound to, or else in the relation's current record. Every record address
// is checked against the sector's relation first (BuiltinRecords.h).
#pragma once
#include "BuiltinDeclarations.h"

namespace qrv {
class TSector;
}

namespace qrv::abl {

// Global procedures: "СекторОт".
bool SectorGlobalGet(TBuiltinCall& call);
// Members of "Сектор" (1340).
bool SectorGet(TBuiltinCall& call);
bool SectorSet(TBuiltinCall& call);
bool IsSectorObject(const TLiveObject& object);
// A script's write into a sector's value that would plant an address in a
// record (any value into a pointer sector, an object into a blob sector)
// is a script error.
void RefuseAddressWrite(const TSector& sector, bool object);

}  // namespace qrv::abl
