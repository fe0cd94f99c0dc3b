// Fields of data objects ("Поле"), the column settings a script's table
// keeps per field ("Колонка") and their event slot ("СобытияПолей").
//
// A field and a column record belong to their data object: scripts get them
// lent, and a variable still holding one after its owner freed it gets the
// script error. Reading a field's value allocates nothing beyond its text.
//
// A column's format puts the field's text into a fixed text at its first
// "%", as plain text: no format directive of any kind is interpreted.
#pragma once
#include "BuiltinDeclarations.h"

namespace qrv::abl {

// The member of "Поле" for the text's alignment, which has a second name.
constexpr Integer FieldAlignmentMember = 1191;

// Members of "Поле" (1170).
bool FieldGet(TBuiltinCall& call);
bool FieldSet(TBuiltinCall& call);
bool IsFieldObject(const TLiveObject& object);
// Members of "Колонка" (1171) and "СобытияПолей" (1166): one record.
bool ColumnGet(TBuiltinCall& call);
bool ColumnSet(TBuiltinCall& call);
bool FieldEventsGet(TBuiltinCall& call);
bool FieldEventsSet(TBuiltinCall& call);
bool IsColumnObject(const TLiveObject& object);

}  // namespace qrv::abl
