// Data objects ("Данные"): a cursor over records with typed fields, as
// scripts drive any dataset of the platform: the in-memory tables scripts
// make, the query results of the session and the readers of packed data.
// The SQL objects ("Выборка", "Процедура", "Таблица") act as data objects
// unless a module of the configuration serves them (ISQLObjectProvider).
//
// Lifetimes: fields belong to their data object and the session's last
// query to the session, so both reach scripts lent (the registry forgets
// them when they die: a variable still holding one is a script error, not
// an address followed). A packed data object given a buffer to read
// without owning it never reads it after the buffer is freed.
#pragma once
#include "BuiltinDeclarations.h"

namespace qrv::abl {

// Global procedures: "ОткрытьЗапрос", "СоздатьУпакованныеДанные".
bool DataGlobalsGet(TBuiltinCall& call);
// Members of "Данные" (1010), served for every type derived from it.
bool DataGet(TBuiltinCall& call);
bool DataSet(TBuiltinCall& call);
// "Выборка", "Процедура" and "Таблица": offered to the configuration's
// provider first; false hands the call on to "Данные".
bool SQLObjectGet(TBuiltinCall& call);
bool SQLObjectSet(TBuiltinCall& call);

bool IsDataObject(const TLiveObject& object);
// Objects of the SQL types come from the provider: any live object; the
// members of "Данные" check for a dataset themselves.
bool IsSQLObject(const TLiveObject& object);

}  // namespace qrv::abl
