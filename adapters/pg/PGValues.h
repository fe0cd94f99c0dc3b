// Values between the dataset framework and PostgreSQL: the column type of
// each field type (chosen so that it reads back as the same field type and
// size), parameters bound by their field type, and results stored into a
// dataset in the native layouts of the fields. Booleans and words are kept
// in small numeric columns: they stay integers in SQL, and their precision
// tells them apart when a result is read.
#pragma once
#include "ArrayDataSet.h"
#include "PGConnection.h"
#include "Params.h"

namespace dbgate {

using plat::TFieldType;

// Type oids of the server's built-in types that matter here.
namespace pgoid {
constexpr unsigned int Bool = 16, Bytea = 17, Char = 18, Name = 19, Int8 = 20, Int2 = 21, Int4 = 23, Text = 25,
                       Oid = 26, Float4 = 700, Float8 = 701, BpChar = 1042, VarChar = 1043, Date = 1082,
                       Time = 1083, Timestamp = 1114, TimestampTz = 1184, Numeric = 1700;
}

// The column type of a field type in DDL.
AnsiString PGFieldType(TFieldType type, Integer size);

// The field type and size of a result column: its type oid and modifier,
// whether it comes straight from a table column, and the longest value it
// holds (which sizes strings of expressions).
void FieldTypeOfColumn(unsigned int oid, int modifier, bool tableColumn, Integer longest, TFieldType& type,
                       Integer& size);

// Adds the value of param to binding in the form its field type asks for.
void BindPGParam(TPGBinding& binding, const plat::TParam& param);

// Defines the columns of result in dataset and stores every row.
void StorePGResult(const pg_result* result, plat::TArrayDataSet& dataset);

}  // namespace dbgate
