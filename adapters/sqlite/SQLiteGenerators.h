// Key generators of the SQLite dialect: one row per generator in the table
// DBGATE_GENERATORS holding the last key given. Keys are drawn on the
// caller's own connection, so they take part in its transaction; the
// highest key given per database file and generator is also kept for the
// whole process, and a rolled-back transaction writes its keys back, so a
// key is never given out twice.
#pragma once
#include "SQLiteConnection.h"

namespace dbgate {

constexpr Int64 FirstGeneratorValue = 100;  // the first key is 101

// Creates the generator (and the table) when missing; justCreated tells.
void PrepareSQLiteGenerator(TSQLiteConnection* connection, const AnsiString& name, bool& justCreated);
// Advances the generator by delta (> 0) and answers the last key drawn.
Int64 NextSQLiteKey(TSQLiteConnection* connection, const AnsiString& name, Integer delta);
// Makes value + 1 the next key, creating the generator when missing.
void ResetSQLiteGenerator(TSQLiteConnection* connection, const AnsiString& name, Int64 value);

}  // namespace dbgate
