/*
 * Maps field types to SQLite declarations and back, binds parameters, and turns statement rows
 * into dataset rows. TResultReader learns the columns in its constructor, then ReadInto picks one
 * of two paths. When every column has a known declaration, rows are stored as they arrive, and a
 * column that proves too narrow is widened and its earlier rows rewritten. Otherwise all cells are
 * gathered in FCells, the column types are settled from them, and the rows are stored afterwards.
 * Both paths capture, widen and encode by the same methods.
 */
#include "SQLiteValues.h"

#include "CodePage.h"
#include "Collation.h"
#include "DateTime.h"
#include "FormatText.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

namespace dbgate {

using namespace plat;

namespace {

// Groups of field types that are bound and read in the same way.
enum TValueClass { vcText, vcInteger, vcFloat, vcDate, vcBlob };

TValueClass ClassOf(TFieldType type) {
  switch (type) {
    case ftSmallint: case ftWord: case ftBoolean: case ftInteger: case ftAutoInc: case ftLargeint:
      return vcInteger;
    case ftFloat: case ftCurrency: case ftBCD:
      return vcFloat;
    case ftDate: case ftTime: case ftDateTime: case ftTimeStamp:
      return vcDate;
    case ftString: case ftFixedChar: case ftWideString: case ftMemo: case ftFmtMemo: case ftGuid: case ftWideMemo:
    case ftFixedWideChar:
      return vcText;
    default:
      // Types that are neither listed above nor binary are handled as text.
      return IsBlobFieldType(type) || type == ftBytes || type == ftVarBytes ? vcBlob : vcText;
  }
}

struct TDeclName {
  const char* Name;
  TFieldType Type;
};

// Matched against the whole lower-cased declaration, so a name with a length or precision, such as
// "decimal(10,2)", finds no entry and falls to the affinity rules, which make it ftFloat.
constexpr TDeclName kDeclNames[] = {
    {"smallint", ftSmallint},   {"unsigned smallint", ftWord}, {"boolean", ftBoolean},  {"bool", ftBoolean},
    {"bit", ftBoolean},         {"integer", ftInteger},        {"int", ftInteger},      {"bigint", ftLargeint},
    {"double precision", ftFloat}, {"double", ftFloat},        {"float", ftFloat},      {"real", ftFloat},
    {"currency", ftCurrency},   {"money", ftCurrency},         {"date", ftDate},        {"time", ftTime},
    {"datetime", ftDateTime},   {"timestamp", ftDateTime},     {"text", ftMemo},        {"clob", ftMemo},
    {"memo", ftMemo},           {"blob", ftBlob},              {"image", ftBlob}};

// These count as strings only with a positive length in parentheses; a bare "varchar" goes on to
// the affinity rules and becomes ftMemo.
constexpr const char* kStringDecls[] = {"varchar", "char", "nvarchar", "nchar", "character varying", "varchar2"};

std::string LowerTrim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool Contains(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }

}  // namespace

AnsiString SQLiteFieldType(TFieldType type, Integer size) {
  switch (type) {
    case ftSmallint: return "smallint";
    case ftWord: return "unsigned smallint";
    case ftBoolean: return "boolean";
    case ftInteger: return "integer";
    // The "not null" is a constraint and no part of the type SQLite reports back, so such a column
    // reads as ftInteger.
    case ftAutoInc: return "integer not null";
    case ftLargeint: return "bigint";
    case ftFloat: return "double precision";
    case ftCurrency: return "currency";
    case ftDate: return "date";
    case ftTime: return "time";
    case ftDateTime: return "datetime";
    case ftMemo: case ftFmtMemo: return "text";
    case ftBlob: case ftGraphic: case ftOleObject: case ftOleObject2: case ftTypedBinary: case ftServerBlob:
      return "blob";
    default:
      // An unlisted type with a size becomes text, so ftString of 40 gives "varchar(40)"; without
      // a size it becomes "integer".
      return size != 0 ? CFormat("varchar(%d)", {size}) : AnsiString("integer");
  }
}

// Answers false just for an empty declaration and leaves type untouched then. Lengths are tried
// first, then exact names, then affinity.
bool FieldTypeOfDecl(std::string_view decl, TFieldType& type, Integer& size) {
  std::string d = LowerTrim(decl);
  size = 0;
  if (d.empty()) return false;
  for (const char* name : kStringDecls) {
    std::string_view n = name;
    // For "varchar(20)" the name takes 7 characters and the two between the brackets give 20.
    // Requiring the bracket right after the name keeps "char" from matching "character
    // varying(5)".
    if (d.size() > n.size() + 2 && d.compare(0, n.size(), n) == 0 && d[n.size()] == '(' && d.back() == ')') {
      Integer length = 0;
      if (TryStrToInt(std::string_view(d).substr(n.size() + 1, d.size() - n.size() - 2), length) && length > 0) {
        type = ftString;
        size = length;
        return true;
      }
    }
  }
  for (const TDeclName& entry : kDeclNames)
    if (d == entry.Name) {
      type = entry.Type;
      return true;
    }
  // Other declarations go by SQLite's own affinity rules.
  if (Contains(d, "int"))
    type = ftLargeint;
  else if (Contains(d, "char") || Contains(d, "clob") || Contains(d, "text"))
    type = ftMemo;
  else if (Contains(d, "blob"))
    type = ftBlob;
  else
    type = ftFloat;
  return true;
}

// ---------------------------------------------------------------- binding

void BindParam(TSQLiteStatement& statement, int index, const TParam& param) {
  sqlite3_stmt* st = statement.Handle();
  int rc = SQLITE_OK;
  // A null parameter needs no type, so this comes before the type is worked out.
  if (param.IsNull()) {
    rc = sqlite3_bind_null(st, index);
  } else {
    TFieldType type = param.DataType();
    // A parameter without a type takes one from the kind of its value; kinds not named here are
    // bound as integers.
    if (type == ftUnknown) {
      TVarType vt = param.Value().VarType();
      type = vt == varDate ? ftDateTime
             : vt == varDouble || vt == varSingle || vt == varCurrency ? ftFloat
             : vt == varBoolean ? ftBoolean
             : vt == varString || vt == varUString || vt == varOleStr ? ftString
                                                                    : ftLargeint;
    }
    switch (ClassOf(type)) {
      case vcInteger:
        rc = sqlite3_bind_int64(st, index, type == ftBoolean ? (param.AsBoolean() ? 1 : 0) : param.AsLargeInt());
        break;
      case vcFloat:
        rc = sqlite3_bind_double(st, index, param.AsFloat());
        break;
      case vcDate:
        // Dates are stored as ISO text. BindText raises its own errors, so rc stays SQLITE_OK in
        // this case and in the text case.
        statement.BindText(index, DateTimeToISO(type, param.AsDateTime()));
        break;
      case vcBlob: {
        AnsiString bytes = param.AsBlob();
        // SQLite copies the bytes, as the local string ends with this case.
        rc = sqlite3_bind_blob64(st, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
        break;
      }
      case vcText:
        statement.BindText(index, param.AsString());
        break;
    }
  }
  if (rc != SQLITE_OK) statement.Connection()->RaiseError(rc);
}

// ---------------------------------------------------------------- results

namespace {

// The storage class the cells of a declared column are read as; dates keep
// their storage (a number or an ISO text), decided cell by cell.
int ReadClassOf(TFieldType type) {
  switch (ClassOf(type)) {
    case vcInteger: return SQLITE_INTEGER;
    case vcFloat: return SQLITE_FLOAT;
    case vcBlob: return SQLITE_BLOB;
    case vcText: return SQLITE_TEXT;
    // No SQLite storage class is 0, so it can mark "decide by the cell" for Capture.
    case vcDate: return 0;
  }
  return 0;
}

}  // namespace

TResultReader::TResultReader(TSQLiteStatement& statement) : FStatement(statement) {
  sqlite3_stmt* st = statement.Handle();
  int count = sqlite3_column_count(st);
  FColumns.resize(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    TResultColumn& column = FColumns[static_cast<size_t>(i)];
    const char* name = sqlite3_column_name(st, i);
    column.Name = Utf8ToAnsi(name ? name : "");
    const char* decl = sqlite3_column_decltype(st, i);
    // SQLite reports no declaration for an expression such as count(*); the column then stays
    // undeclared and ReadInto settles its type from the values.
    column.Declared = decl && FieldTypeOfDecl(decl, column.Type, column.Size);
    if (column.Declared) column.ReadAs = ReadClassOf(column.Type);
    // Two columns of one name: the later ones get a number, as fields must
    // be told apart by name.
    const AnsiString base = column.Name;
    // After a rename the search starts over, since the new name may be taken as well. Three
    // columns named ID become ID, ID_1 and ID_2, the number being added to the base name each
    // time.
    for (int j = 0, n = 1; j < i; ++j)
      if (AnsiSameText(FColumns[static_cast<size_t>(j)].Name, column.Name)) {
        column.Name = base + "_" + IntToStr(n++);
        j = -1;
      }
  }
}

// The cell is read through its value object: every call on the statement
// takes the connection's lock, the value's own readers do not (the caller
// holds that lock over the whole read).
void TResultReader::Capture(int column, TCell& cell) const {
  sqlite3_value* value = sqlite3_column_value(FStatement.Handle(), column);
  cell.Kind = TCell::ckNull;
  const int storage = sqlite3_value_type(value);
  // Only Kind is reset for a null: a reused cell may still hold the previous row's value, so Kind
  // has to be checked first.
  if (storage == SQLITE_NULL) return;
  const TResultColumn& col = FColumns[static_cast<size_t>(column)];
  int kind = col.ReadAs != 0 ? col.ReadAs : storage;
  // In a date column a number of either kind is read as a real and anything else as text, which
  // Encode then parses as ISO.
  if (col.Declared && col.ReadAs == 0)
    kind = storage == SQLITE_INTEGER || storage == SQLITE_FLOAT ? SQLITE_FLOAT : SQLITE_TEXT;
  switch (kind) {
    case SQLITE_INTEGER:
      cell.Kind = TCell::ckInt;
      cell.Int = sqlite3_value_int64(value);
      break;
    case SQLITE_FLOAT:
      cell.Kind = TCell::ckReal;
      cell.Real = sqlite3_value_double(value);
      break;
    case SQLITE_BLOB: {
      cell.Kind = TCell::ckBlob;
      const void* data = sqlite3_value_blob(value);
      const int size = sqlite3_value_bytes(value);
      // A null pointer is normal for an empty blob; with a size above zero it means that memory
      // ran out.
      if (!data && size > 0) throw plat::EOutOfMemory("Out of memory");
      cell.Bytes.assign(static_cast<const char*>(data), static_cast<size_t>(size));
      break;
    }
    default: {
      cell.Kind = TCell::ckText;
      const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
      // A value that has a text always gives one; none means the engine
      // could not make it.
      if (!text) throw plat::EOutOfMemory("Out of memory");
      // Into the cell's own buffer: a reader reuses its cells row after row.
      cell.Bytes.clear();
      plat::AppendUtf8ToAnsi(cell.Bytes, std::string_view(text, static_cast<size_t>(sqlite3_value_bytes(value))));
      break;
    }
  }
}

void TResultReader::ReadAll() {
  const int count = static_cast<int>(FColumns.size());
  // Cells lie row after row in one flat list: with 3 columns, column 1 of row 2 is at index 7,
  // counting from 0.
  while (FStatement.Step())
    for (int i = 0; i < count; ++i) Capture(i, FCells.emplace_back());
  for (size_t i = 0; i < FColumns.size(); ++i) SettleColumn(i);
}

// Text was converted by Capture before it gets here, so Longest counts ANSI bytes, not UTF-8 ones.
// Reals and blobs leave the range alone.
void TResultReader::Track(TRange& range, const TCell& cell) {
  if (cell.Kind == TCell::ckText) range.Longest = std::max(range.Longest, cell.Bytes.size());
  if (cell.Kind == TCell::ckInt) {
    range.Low = std::min(range.Low, cell.Int);
    range.High = std::max(range.High, cell.Int);
  }
}

void TResultReader::Widen(TResultColumn& col, const TRange& range) {
  // Values the declared column cannot hold widen it rather than being cut.
  if (col.Type == ftString && range.Longest > static_cast<size_t>(col.Size))
    col.Size = static_cast<Integer>(range.Longest);
  auto fits = [&](Int64 lo, Int64 hi) { return range.Low >= lo && range.High <= hi; };
  // The two checks run in this order so that one call can widen twice: 5000000000 in a smallint
  // column turns it to ftInteger here and to ftLargeint just below.
  if ((col.Type == ftSmallint && !fits(-32768, 32767)) || (col.Type == ftWord && !fits(0, 65535))) col.Type = ftInteger;
  if (col.Type == ftInteger && !fits(std::numeric_limits<Integer>::min(), std::numeric_limits<Integer>::max()))
    col.Type = ftLargeint;
}

void TResultReader::SettleColumn(size_t column) {
  TResultColumn& col = FColumns[column];
  const size_t width = FColumns.size();
  bool text = false, real = false, blob = false;
  TRange range;
  // Steps by a whole row to visit the cells of one column.
  for (size_t i = column; i < FCells.size(); i += width) {
    const TCell& cell = FCells[i];
    text |= cell.Kind == TCell::ckText;
    real |= cell.Kind == TCell::ckReal;
    blob |= cell.Kind == TCell::ckBlob;
    Track(range, cell);
  }
  if (!col.Declared) {
    constexpr size_t kLongString = 8192;
    // One text cell makes the whole column text; failing that a real wins, then a blob. A column
    // with only nulls or no rows becomes ftInteger. Text of 8192 bytes is still a string, 8193
    // makes a memo.
    col.Type = text ? (range.Longest > kLongString ? ftMemo : ftString) : real ? ftFloat : blob ? ftBlob : ftInteger;
    // A column of empty strings still gets size 1.
    col.Size = col.Type == ftString ? static_cast<Integer>(std::max<size_t>(range.Longest, 1)) : 0;
  }
  // Comes after the type is chosen, so an undeclared integer column holding 3000000000 ends as
  // ftLargeint.
  Widen(col, range);
}

namespace {

// Numbers in the database's own text form.
constexpr TFormatSettings kDotSettings = [] {
  TFormatSettings fs;
  fs.DecimalSeparator = '.';
  fs.ThousandSeparator = ',';
  return fs;
}();

// A real loses its fraction, so 2.9 gives 2, and bytes that are no number give 0.
Int64 IntOf(const TCell& cell) {
  return cell.Kind == TCell::ckInt ? cell.Int
         : cell.Kind == TCell::ckReal ? static_cast<Int64>(cell.Real)
                                      : StrToInt64Def(cell.Bytes, 0);
}

double RealOf(const TCell& cell) {
  if (cell.Kind == TCell::ckReal) return cell.Real;
  if (cell.Kind == TCell::ckInt) return static_cast<double>(cell.Int);
  double value = 0;
  return TryStrToFloat(cell.Bytes, value, kDotSettings) ? value : 0;
}

AnsiString TextOf(const TCell& cell) {
  if (cell.Kind == TCell::ckInt) return IntToStr(cell.Int);
  if (cell.Kind == TCell::ckReal) return FloatToStr(cell.Real, kDotSettings);
  return cell.Bytes;
}

template <class T>
TArrayDataSet::TRowValue Fixed(TCellScratch& scratch, T value) {
  // The value is copied into the scratch and the result points there, so the scratch must outlive
  // it.
  static_assert(sizeof value <= sizeof scratch.Fixed);
  std::memcpy(scratch.Fixed, &value, sizeof value);
  return {scratch.Fixed, static_cast<Integer>(sizeof value)};
}

TArrayDataSet::TRowValue Bytes(const std::string& bytes, Integer extra = 0) {
  // Points into the string without copying. An extra of 1 takes in the closing zero of c_str():
  // "abc" gives size 4.
  return {bytes.c_str(), static_cast<Integer>(bytes.size()) + extra};
}

}  // namespace

// The result points into the cell or the scratch, so neither may change until the dataset has
// taken the value. A null cell gives an empty result.
TArrayDataSet::TRowValue TResultReader::Encode(size_t column, const TCell& cell, TCellScratch& scratch) const {
  const TResultColumn& col = FColumns[column];
  if (cell.Kind == TCell::ckNull) return {};
  const bool bytes = cell.Kind == TCell::ckText || cell.Kind == TCell::ckBlob;
  switch (col.Type) {
    case ftString:  // the text with its closing zero
      if (cell.Kind == TCell::ckText) return Bytes(cell.Bytes, 1);
      // Numbers get here from undeclared columns that mix them with text: 7 is stored as "7" with
      // its zero, size 2.
      scratch.Text = TextOf(cell);
      return Bytes(scratch.Text, 1);
    case ftSmallint: return Fixed(scratch, static_cast<SmallInt>(IntOf(cell)));
    case ftWord: return Fixed(scratch, static_cast<Word>(IntOf(cell)));
    // True is stored as -1 whatever the non-zero number was, although BindParam writes 1 to the
    // database.
    case ftBoolean: return Fixed(scratch, static_cast<SmallInt>(IntOf(cell) != 0 ? -1 : 0));
    case ftInteger: return Fixed(scratch, static_cast<Integer>(IntOf(cell)));
    case ftLargeint: return Fixed(scratch, IntOf(cell));
    case ftFloat: case ftCurrency: return Fixed(scratch, RealOf(cell));
    case ftDate: case ftTime: case ftDateTime: {
      // An ISO text is read as such, never tried as a number first.
      TDateTime value = 0;
      if (cell.Kind != TCell::ckText)
        value = RealOf(cell);
      else if (!TryISOToDateTime(cell.Bytes, value))
        DatabaseError("Invalid date value '" + cell.Bytes + "' in column " + col.Name);
      static_assert(sizeof(TDateTime) <= sizeof scratch.Fixed);
      DateTimeToNative(col.Type, value, scratch.Fixed);
      // A date with time takes 8 bytes, a date or a time alone 4.
      return {scratch.Fixed, static_cast<Integer>(col.Type == ftDateTime ? 8 : 4)};
    }
    default:
      // Memos and blobs are stored without a closing zero.
      if (bytes) return Bytes(cell.Bytes);
      scratch.Text = TextOf(cell);
      return Bytes(scratch.Text);
  }
}

void TResultReader::StoreCell(TArrayDataSet& dataset, Integer row, size_t column, const TCell& cell) const {
  TCellScratch scratch;
  TArrayDataSet::TRowValue value = Encode(column, cell, scratch);
  dataset.SetRowData(row, static_cast<Integer>(column), value.Data, value.Size);
}

void TResultReader::DefineFields(TArrayDataSet& dataset) const {
  TFieldDefs* defs = dataset.FieldDefs();
  defs->Clear();
  // The size is passed for strings alone; the other types get 0.
  for (const TResultColumn& col : FColumns) defs->Add(col.Name, col.Type, col.Type == ftString ? col.Size : 0);
}

void TResultReader::Store(TArrayDataSet& dataset) const {
  DefineFields(dataset);
  const size_t width = FColumns.size();
  // With no columns the loop below would have a step of zero.
  if (width == 0) return;
  for (size_t i = 0; i < FCells.size(); i += width) {
    Integer row = dataset.AppendRow();
    for (size_t c = 0; c < width; ++c) StoreCell(dataset, row, c, FCells[i + c]);
  }
}

// The values a column stored while it was narrower, in its new width.
void TResultReader::Rewrite(TArrayDataSet& dataset, size_t column, TFieldType from) const {
  const auto field = static_cast<Integer>(column);
  // Covers the rows already appended; the row being read is not among them and is encoded by
  // ReadInto in the new type.
  for (Integer row = 0; row < dataset.RowCount(); ++row) {
    const std::optional<std::string>& stored = dataset.RowData(row, field);
    if (!stored) continue;
    // The old value is copied into a cell of its own first, because StoreCell replaces the very
    // string that data points into.
    TCell cell;
    cell.Kind = TCell::ckInt;
    const char* data = stored->data();
    // The stored bytes must be read in the width of the old type, as they were written before the
    // column changed.
    if (from == ftSmallint) {
      SmallInt v = 0;
      std::memcpy(&v, data, sizeof v);
      cell.Int = v;
    } else if (from == ftWord) {
      Word v = 0;
      std::memcpy(&v, data, sizeof v);
      cell.Int = v;
    } else {
      Integer v = 0;
      std::memcpy(&v, data, sizeof v);
      cell.Int = v;
    }
    StoreCell(dataset, row, column, cell);
  }
}

void TResultReader::ReadInto(TArrayDataSet& dataset) {
  const size_t width = FColumns.size();
  // all_of is true for an empty list, so a statement without columns is tested for separately.
  const bool declared = std::all_of(FColumns.begin(), FColumns.end(), [](const TResultColumn& c) { return c.Declared; });
  if (width == 0 || !declared) {
    ReadAll();
    Store(dataset);
    return;
  }
  // One cell, one scratch and one range per column, reused row after row.
  std::vector<TCell> cells(width);
  std::vector<TCellScratch> scratch(width);
  std::vector<TRange> ranges(width);
  std::vector<TArrayDataSet::TRowValue> values(width);
  while (FStatement.Step()) {
    for (size_t c = 0; c < width; ++c) {
      TCell& cell = cells[c];
      Capture(static_cast<int>(c), cell);
      // The range is tracked and the column widened before the cell is encoded, so this value is
      // already written in a type that holds it.
      Track(ranges[c], cell);
      TResultColumn& col = FColumns[c];
      const TFieldType before = col.Type;
      Widen(col, ranges[c]);
      // A longer string changes only the size, not the type, and the stored rows can stay as they
      // are.
      if (col.Type != before) Rewrite(dataset, c, before);
      // The values point into this column's own cell and scratch, which stay unchanged until
      // AppendRow has the whole row.
      values[c] = Encode(c, cell, scratch[c]);
    }
    dataset.AppendRow(values);
  }
  // Fields are defined last, since even the final row may widen a column; a result without rows
  // still gets its fields.
  DefineFields(dataset);
}

}  // namespace dbgate
