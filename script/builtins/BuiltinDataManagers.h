// A module's cached tables ("КонтейнерДанных") and the view of one record
// of such a table that a module hands its check programs ("АдаптерДанных",
// "АдаптерПоля") as scripts reach them.
//
// A table is shared by every session of a configuration: each member takes
// the table's lock itself, the reader's side to read and the writer's to
// change, nested inside whatever the script's own brackets hold. Record
// addresses are checked against the table's relation first
// (BuiltinRecords.h): records the script makes are the run's until the
// table takes them, and only records of the table are changed or deleted.
//
// The adapters are counted interfaces a module lends for one program run:
// the run holds them (TABLObjectRegistry::Hold) and gives them back when
// it ends; another run of the session is refused them. They show the record the module's own operation is working on
// while it runs the program, under whatever lock that operation holds, so
// they take none themselves.
#pragma once
#include "BuiltinDeclarations.h"

namespace qrv::abl {

// Members of "КонтейнерДанных" (1478).
bool DataContainerGet(TBuiltinCall& call);
bool DataContainerSet(TBuiltinCall& call);
bool IsDataContainerObject(const TLiveObject& object);
// Members of "АдаптерДанных" (1400) and "АдаптерПоля" (1410).
bool DataAdapterGet(TBuiltinCall& call);
bool IsDataAdapterObject(const TLiveObject& object);
bool FieldAdapterGet(TBuiltinCall& call);
bool FieldAdapterSet(TBuiltinCall& call);
bool IsFieldAdapterObject(const TLiveObject& object);

}  // namespace qrv::abl
