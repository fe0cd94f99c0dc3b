#include "SQLiteValues.h"

#include "CodePage.h"
#include "Collation.h"
#include "DateTime.h"
#include "FormatText.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <limits>

namespace dbgate {

using namespace plat;

namespace {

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
      return IsBlobFieldType(type) || type == ftBytes || type == ftVarBytes ? vcBlob : vcText;
  }
}

struct TDeclName {
  const char* Name;
  TFieldType Type;
};

constexpr TDeclName kDeclNames[] = {
    {"smallint", ftSmallint},   {"unsigned smallint", ftWord}, {"boolean", ftBoolean},  {"bool", ftBoolean},
    {"bit", ftBoolean},         {"integer", ftInteger},        {"int", ftInteger},      {"bigint", ftLargeint},
    {"double precision", ftFloat}, {"double", ftFloat},        {"float", ftFloat},      {"real", ftFloat},
    {"currency", ftCurrency},   {"money", ftCurrency},         {"date", ftDate},        {"time", ftTime},
    {"datetime", ftDateTime},   {"timestamp", ftDateTime},     {"text", ftMemo},        {"clob", ftMemo},
    {"memo", ftMemo},           {"blob", ftBlob},              {"image", ftBlob}};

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
      return size != 0 ? CFormat("varchar(%d)", {size}) : AnsiString("integer");
  }
}

bool FieldTypeOfDecl(std::string_view decl, TFieldType& type, Integer& size) {
  std::string d = LowerTrim(decl);
  size = 0;
  if (d.empty()) return false;
  for (const char* name : kStringDecls) {
    std::string_view n = name;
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
  if (param.IsNull()) {
    rc = sqlite3_bind_null(st, index);
  } else {
    TFieldType type = param.DataType();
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
        statement.BindText(index, DateTimeToISO(type, param.AsDateTime()));
        break;
      case vcBlob: {
        AnsiString bytes = param.AsBlob();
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

TResultReader::TResultReader(TSQLiteStatement& statement) : FStatement(statement) {
  sqlite3_stmt* st = statement.Handle();
  int count = sqlite3_column_count(st);
  FColumns.resize(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    TResultColumn& column = FColumns[static_cast<size_t>(i)];
    const char* name = sqlite3_column_name(st, i);
    column.Name = Utf8ToAnsi(name ? name : "");
    const char* decl = sqlite3_column_decltype(st, i);
    column.Declared = decl && FieldTypeOfDecl(decl, column.Type, column.Size);
    // Two columns of one name: the later ones get a number, as fields must
    // be told apart by name.
    const AnsiString base = column.Name;
    for (int j = 0, n = 1; j < i; ++j)
      if (AnsiSameText(FColumns[static_cast<size_t>(j)].Name, column.Name)) {
        column.Name = base + "_" + IntToStr(n++);
        j = -1;
      }
  }
}

TCell TResultReader::Capture(int column) const {
  sqlite3_stmt* st = FStatement.Handle();
  TCell cell;
  int storage = sqlite3_column_type(st, column);
  if (storage == SQLITE_NULL) return cell;
  const TResultColumn& col = FColumns[static_cast<size_t>(column)];
  int kind = storage;
  if (col.Declared) {
    switch (ClassOf(col.Type)) {
      case vcInteger: kind = SQLITE_INTEGER; break;
      case vcFloat: kind = SQLITE_FLOAT; break;
      case vcBlob: kind = SQLITE_BLOB; break;
      case vcDate: kind = storage == SQLITE_INTEGER || storage == SQLITE_FLOAT ? SQLITE_FLOAT : SQLITE_TEXT; break;
      case vcText: kind = SQLITE_TEXT; break;
    }
  }
  switch (kind) {
    case SQLITE_INTEGER:
      cell.Kind = TCell::ckInt;
      cell.Int = sqlite3_column_int64(st, column);
      break;
    case SQLITE_FLOAT:
      cell.Kind = TCell::ckReal;
      cell.Real = sqlite3_column_double(st, column);
      break;
    case SQLITE_BLOB: {
      cell.Kind = TCell::ckBlob;
      const void* data = sqlite3_column_blob(st, column);
      cell.Bytes.assign(static_cast<const char*>(data), static_cast<size_t>(sqlite3_column_bytes(st, column)));
      break;
    }
    default: {
      cell.Kind = TCell::ckText;
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, column));
      cell.Bytes = Utf8ToAnsi(std::string_view(text, static_cast<size_t>(sqlite3_column_bytes(st, column))));
      break;
    }
  }
  return cell;
}

void TResultReader::ReadAll() {
  const int count = static_cast<int>(FColumns.size());
  while (FStatement.Step())
    for (int i = 0; i < count; ++i) FCells.push_back(Capture(i));
  for (size_t i = 0; i < FColumns.size(); ++i) SettleColumn(i);
}

void TResultReader::SettleColumn(size_t column) {
  TResultColumn& col = FColumns[column];
  const size_t width = FColumns.size();
  bool text = false, real = false, blob = false;
  size_t longest = 0;
  Int64 low = 0, high = 0;
  for (size_t i = column; i < FCells.size(); i += width) {
    const TCell& cell = FCells[i];
    text |= cell.Kind == TCell::ckText;
    real |= cell.Kind == TCell::ckReal;
    blob |= cell.Kind == TCell::ckBlob;
    if (cell.Kind == TCell::ckText) longest = std::max(longest, cell.Bytes.size());
    if (cell.Kind == TCell::ckInt) {
      low = std::min(low, cell.Int);
      high = std::max(high, cell.Int);
    }
  }
  if (!col.Declared) {
    constexpr size_t kLongString = 8192;
    col.Type = text ? (longest > kLongString ? ftMemo : ftString) : real ? ftFloat : blob ? ftBlob : ftInteger;
    col.Size = col.Type == ftString ? static_cast<Integer>(std::max<size_t>(longest, 1)) : 0;
  }
  // Values the declared column cannot hold widen it rather than being cut.
  if (col.Type == ftString && longest > static_cast<size_t>(col.Size)) col.Size = static_cast<Integer>(longest);
  auto fits = [&](Int64 lo, Int64 hi) { return low >= lo && high <= hi; };
  if ((col.Type == ftSmallint && !fits(-32768, 32767)) || (col.Type == ftWord && !fits(0, 65535))) col.Type = ftInteger;
  if (col.Type == ftInteger && !fits(std::numeric_limits<Integer>::min(), std::numeric_limits<Integer>::max()))
    col.Type = ftLargeint;
}

namespace {

// Numbers in the database's own text form.
constexpr TFormatSettings kDotSettings = [] {
  TFormatSettings fs;
  fs.DecimalSeparator = '.';
  fs.ThousandSeparator = ',';
  return fs;
}();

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
void StoreFixed(TArrayDataSet& dataset, Integer row, Integer field, T value) {
  dataset.SetRowData(row, field, &value, sizeof value);
}

}  // namespace

void TResultReader::StoreCell(TArrayDataSet& dataset, Integer row, size_t column, const TCell& cell) const {
  const TResultColumn& col = FColumns[column];
  const auto field = static_cast<Integer>(column);
  if (cell.Kind == TCell::ckNull) return dataset.SetRowData(row, field, nullptr, 0);
  switch (col.Type) {
    case ftString: {
      AnsiString text = TextOf(cell);
      return dataset.SetRowData(row, field, text.c_str(), static_cast<Integer>(text.size() + 1));
    }
    case ftSmallint: return StoreFixed(dataset, row, field, static_cast<SmallInt>(IntOf(cell)));
    case ftWord: return StoreFixed(dataset, row, field, static_cast<Word>(IntOf(cell)));
    case ftBoolean: return StoreFixed(dataset, row, field, static_cast<SmallInt>(IntOf(cell) != 0 ? -1 : 0));
    case ftInteger: return StoreFixed(dataset, row, field, static_cast<Integer>(IntOf(cell)));
    case ftLargeint: return StoreFixed(dataset, row, field, IntOf(cell));
    case ftFloat: case ftCurrency: return StoreFixed(dataset, row, field, RealOf(cell));
    case ftDate: case ftTime: case ftDateTime: {
      TDateTime value = RealOf(cell);
      if (cell.Kind == TCell::ckText && !TryISOToDateTime(cell.Bytes, value))
        DatabaseError("Invalid date value '" + cell.Bytes + "' in column " + col.Name);
      Byte native[8] = {};
      DateTimeToNative(col.Type, value, native);
      return dataset.SetRowData(row, field, native, col.Type == ftDateTime ? 8 : 4);
    }
    default: {
      AnsiString bytes = cell.Kind == TCell::ckText || cell.Kind == TCell::ckBlob ? cell.Bytes : TextOf(cell);
      return dataset.SetRowData(row, field, bytes.data(), static_cast<Integer>(bytes.size()));
    }
  }
}

void TResultReader::Store(TArrayDataSet& dataset) const {
  TFieldDefs* defs = dataset.FieldDefs();
  defs->Clear();
  for (const TResultColumn& col : FColumns) defs->Add(col.Name, col.Type, col.Type == ftString ? col.Size : 0);
  const size_t width = FColumns.size();
  if (width == 0) return;
  for (size_t i = 0; i < FCells.size(); i += width) {
    Integer row = dataset.AppendRow();
    for (size_t c = 0; c < width; ++c) StoreCell(dataset, row, c, FCells[i + c]);
  }
}

}  // namespace dbgate
