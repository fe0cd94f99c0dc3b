// The script's in-memory tables ("СтатическиеДанные"): searched and ranged
// by their sort order, filled record by record or from other data objects,
// files, buffers and the settings registry, and written back through SQL.
// Every member number a table does not serve here is a member of "Данные",
// which the dispatcher reaches through the type chain.
//
// Payroll scripts add and look up records in tight loops, so the members
// that take values move them from the processor's argument slots into the
// fields directly: nothing is allocated per value beyond what the field's
// own text needs.
//
// A record point handed to a script is a number the table looks up among
// its own records before it moves; a number that names none of them (made
// up, of another table, of a record gone) leaves the table where it was.
#pragma once
#include "BuiltinDeclarations.h"

namespace qrv::abl {

// Global procedures: "СоздатьСтатическиеДанные".
bool StaticGlobalGet(TBuiltinCall& call);
// Members of "СтатическиеДанные" (1160).
bool StaticGet(TBuiltinCall& call);
bool StaticSet(TBuiltinCall& call);
bool IsStaticObject(const TLiveObject& object);
// Members of "СобытияДанных" (1165): the event values of a table.
bool StaticEventsGet(TBuiltinCall& call);
bool StaticEventsSet(TBuiltinCall& call);

}  // namespace qrv::abl
