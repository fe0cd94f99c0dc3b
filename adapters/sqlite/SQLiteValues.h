// Values between the dataset framework and SQLite: parameters bound by
// their field type, column types read back from the declared types that
// GetFieldType writes, and the cells of a result turned into the native
// layouts of the fields. Text is UTF-8 in the database; dates and times are
// ISO texts with milliseconds.
#pragma once
#include "ArrayDataSet.h"
#include "ISODates.h"
#include "SQLiteConnection.h"

#include <vector>

namespace dbgate {

using plat::TFieldType;

// The column type of a field type: a declared type that reads back as the
// same field type and size.
AnsiString SQLiteFieldType(TFieldType type, Integer size);
// The field type and size of a declared column type; false for types of
// no known form.
bool FieldTypeOfDecl(std::string_view decl, TFieldType& type, Integer& size);

void BindParam(TSQLiteStatement& statement, int index, const plat::TParam& param);

// One value of a result as the database gave it.
struct TCell {
  enum TKind : plat::Byte { ckNull, ckInt, ckReal, ckText, ckBlob };
  TKind Kind = ckNull;
  Int64 Int = 0;
  double Real = 0;
  std::string Bytes;  // Windows-1251 text or blob bytes
};

// A result read whole, column definitions first, then the cells row by row.
struct TResultColumn {
  AnsiString Name;
  TFieldType Type = plat::ftUnknown;
  Integer Size = 0;
  bool Declared = false;  // the type came from the column's declaration
  // The storage class a declared column's cells are read as (widening
  // keeps the class), 0 when each cell keeps its own.
  int ReadAs = 0;
};

// Where a cell's stored form is made when it is not the cell's own bytes:
// a number in its native layout, or a value written as text.
struct TCellScratch {
  alignas(8) char Fixed[8] = {};
  std::string Text;
};

class TResultReader {
 public:
  explicit TResultReader(TSQLiteStatement& statement);
  // Reads every row; then fixes the types of undeclared columns, widens
  // strings to their longest value and integers that do not fit 32 bits.
  void ReadAll();
  // Defines the columns and stores the rows into dataset.
  void Store(plat::TArrayDataSet& dataset) const;
  // ReadAll and Store in one pass: when every column has a declared type,
  // each row goes straight from the statement into the dataset (a column
  // widened on the way has its earlier values rewritten); otherwise the
  // whole result is read first.
  void ReadInto(plat::TArrayDataSet& dataset);
  const std::vector<TResultColumn>& Columns() const { return FColumns; }

 private:
  struct TRange {
    size_t Longest = 0;
    Int64 Low = 0;
    Int64 High = 0;
  };
  void Capture(int column, TCell& cell) const;
  void SettleColumn(size_t column);
  // The declared type a column's values need: integers past its range widen it.
  static void Widen(TResultColumn& col, const TRange& range);
  static void Track(TRange& range, const TCell& cell);
  void DefineFields(plat::TArrayDataSet& dataset) const;
  void Rewrite(plat::TArrayDataSet& dataset, size_t column, TFieldType from) const;
  // The stored form of a cell: its bytes point into the cell or into scratch.
  plat::TArrayDataSet::TRowValue Encode(size_t column, const TCell& cell, TCellScratch& scratch) const;
  void StoreCell(plat::TArrayDataSet& dataset, Integer row, size_t column, const TCell& cell) const;

  TSQLiteStatement& FStatement;
  std::vector<TResultColumn> FColumns;
  std::vector<TCell> FCells;
};

}  // namespace dbgate
