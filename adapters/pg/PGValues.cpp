/*
 * Translates between dataset field types and PostgreSQL: type names for DDL, parameter bindings
 * and result cells. Going out, ClassOf sorts a parameter's type into a few classes and BindPGParam
 * gives each its oid and its text or binary form. Coming back, StorePGResult first settles the
 * type and name of each column, then parses the server's text cell by cell into native bytes.
 * PGFieldType and FieldTypeOfColumn must stay in step, since words, money and the booleans
 * declared here are recognised by the precision or scale of a numeric column.
 */
#include "PGValues.h"

#include "Collation.h"
#include "FormatText.h"
#include "ISODates.h"

#include <libpq-fe.h>

#include <charconv>
#include <cstdio>
#include <limits>

namespace dbgate {

using namespace plat;

namespace {

// Strings longer than this in an expression are memos rather than strings.
constexpr Integer kLongString = 8192;

// Precisions of the numeric columns that stand for booleans and words, and
// the scale of money.
constexpr int kBooleanPrecision = 1, kWordPrecision = 5, kMoneyScale = 4;

enum TValueClass { vcText, vcInteger, vcFloat, vcDate, vcBlob };

// Booleans go with the integers because their columns are numeric(1,0), and currency and BCD
// values travel as doubles. A type not named here is text unless it is a blob or byte type.
TValueClass ClassOf(TFieldType type) {
  switch (type) {
    case ftSmallint: case ftWord: case ftBoolean: case ftInteger: case ftAutoInc: case ftLargeint:
      return vcInteger;
    case ftFloat: case ftCurrency: case ftBCD: case ftFMTBcd:
      return vcFloat;
    case ftDate: case ftTime: case ftDateTime: case ftTimeStamp:
      return vcDate;
    case ftMemo: case ftFmtMemo: case ftWideMemo:
      return vcText;
    default:
      return IsBlobFieldType(type) || type == ftBytes || type == ftVarBytes ? vcBlob : vcText;
  }
}

// A word is sent as a four-byte integer, as 65535 does not fit the signed int2, which ends at
// 32767.
unsigned int IntegerOid(TFieldType type) {
  switch (type) {
    case ftSmallint: case ftBoolean: return pgoid::Int2;
    case ftLargeint: return pgoid::Int8;
    default: return pgoid::Int4;
  }
}

unsigned int DateOid(TFieldType type) {
  return type == ftDate ? pgoid::Date : type == ftTime ? pgoid::Time : pgoid::Timestamp;
}

// The field type of a parameter whose type was never set, from its value.
TFieldType TypeOfValue(const TParam& param) {
  // Only the value's variant type is left to go by. Whatever is neither date, real, boolean nor
  // string is taken as an integer and sent as int8.
  TVarType vt = param.Value().VarType();
  return vt == varDate                                                 ? ftDateTime
         : vt == varDouble || vt == varSingle || vt == varCurrency     ? ftFloat
         : vt == varBoolean                                            ? ftBoolean
         : vt == varString || vt == varUString || vt == varOleStr      ? ftString
                                                                       : ftLargeint;
}

// Gives the shortest text that reads back to the same double, so 0.1 stays 0.1 without a tail of
// digits. It needs at most 24 characters and ignores the locale, so the separator is a point.
std::string FloatText(double value) {
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, end);
}

}  // namespace

// The numerics are chosen to be told apart when a column is read back: smallint is taken, so a
// boolean is numeric(1,0), and a word, up to 65535, is numeric(5,0). An unlisted type becomes a
// varchar when a size is given and an integer otherwise.
AnsiString PGFieldType(TFieldType type, Integer size) {
  switch (type) {
    case ftSmallint: return "smallint";
    case ftWord: return "numeric(5,0)";
    case ftBoolean: return "numeric(1,0)";
    case ftInteger: return "integer";
    case ftAutoInc: return "integer not null";
    case ftLargeint: return "bigint";
    case ftFloat: return "double precision";
    case ftCurrency: return "numeric(19,4)";
    case ftDate: return "date";
    case ftTime: return "time(3)";
    case ftDateTime: return "timestamp(3)";
    case ftMemo: case ftFmtMemo: return "text";
    case ftBlob: case ftGraphic: case ftOleObject: case ftOleObject2: case ftTypedBinary: case ftServerBlob:
      return "bytea";
    default:
      return size > 0 ? CFormat("varchar(%d)", {size}) : AnsiString("integer");
  }
}

void FieldTypeOfColumn(unsigned int oid, int modifier, bool tableColumn, Integer longest, TFieldType& type,
                       Integer& size) {
  size = 0;
  switch (oid) {
    case pgoid::Bool: type = ftBoolean; return;
    case pgoid::Int2: type = ftSmallint; return;
    case pgoid::Int4: type = ftInteger; return;
    case pgoid::Int8: case pgoid::Oid: type = ftLargeint; return;
    case pgoid::Float4: case pgoid::Float8: type = ftFloat; return;
    case pgoid::Date: type = ftDate; return;
    case pgoid::Time: type = ftTime; return;
    case pgoid::Timestamp: case pgoid::TimestampTz: type = ftDateTime; return;
    case pgoid::Bytea: type = ftBlob; return;
    case pgoid::Numeric: {
      type = ftFloat;
      // The server packs precision and scale into the modifier as (precision << 16 | scale) + 4,
      // and a numeric without them has -1. For numeric(19,4) that is 1245192: less 4 and shifted
      // it gives 19, masked it gives 4, so the column is currency.
      if (modifier < 4) return;
      const int precision = ((modifier - 4) >> 16) & 0xFFFF, scale = (modifier - 4) & 0xFFFF;
      // The order matters: precisions 1 and 5 also satisfy the last test, which takes whole
      // numbers of up to 18 digits, the most that fit an Int64 whatever the digits are. A
      // numeric(12,2) matches no case and stays ftFloat.
      if (scale == 0 && precision == kBooleanPrecision)
        type = ftBoolean;
      else if (scale == 0 && precision == kWordPrecision)
        type = ftWord;
      else if (scale == kMoneyScale)
        type = ftCurrency;
      else if (scale == 0 && precision <= 18)
        type = ftLargeint;
      return;
    }
    case pgoid::VarChar: case pgoid::BpChar:
      // The modifier is the declared length plus 4, so varchar(20) arrives as 24; without a length
      // it is -1 and the text falls through to the rules below.
      if (modifier > 4) {
        type = ftString;
        size = std::max<Integer>(modifier - 4, longest);
        return;
      }
      break;
    case pgoid::Text:
      // A text column of a table may hold long values in other rows, so it is a memo whatever this
      // result contains.
      if (tableColumn) {
        type = ftMemo;
        return;
      }
      break;
    default:
      break;
  }
  // Unsized text of an expression, and every other type in its text form.
  type = longest > kLongString ? ftMemo : ftString;
  // The minimum of 1 keeps a column of nothing but nulls or empty strings from getting size 0.
  size = type == ftString ? std::max<Integer>(longest, 1) : 0;
}

// ---------------------------------------------------------------- binding

void BindPGParam(TPGBinding& binding, const TParam& param) {
  TFieldType type = param.DataType();
  if (type == ftUnknown) type = param.IsNull() ? ftString : TypeOfValue(param);
  const TValueClass kind = ClassOf(type);
  const bool null = param.IsNull();
  switch (kind) {
    case vcInteger: {
      Int64 value = null ? 0 : type == ftBoolean ? (param.AsBoolean() ? 1 : 0) : param.AsLargeInt();
      binding.Add(IntegerOid(type), null ? std::string() : std::to_string(value), null);
      return;
    }
    case vcFloat:
      binding.Add(pgoid::Float8, null ? std::string() : FloatText(param.AsFloat()), null);
      return;
    case vcDate:
      binding.Add(DateOid(type), null ? std::string() : DateTimeToISO(type, param.AsDateTime()), null);
      return;
    case vcBlob:
      // Raw bytes in binary format, so zero bytes and backslashes need no escaping.
      binding.Add(pgoid::Bytea, null ? std::string() : param.AsBlob(), null, true);
      return;
    case vcText:
      // Left for the server to infer, so a text compares with and goes into
      // a column of any type as a literal would.
      binding.Add(0, null ? std::string() : PGText(param.AsString()), null);
      return;
  }
}

// ---------------------------------------------------------------- results

namespace {

struct TColumn {
  TFieldType Type = ftUnknown;
  Integer Size = 0;
};

template <class T>
bool ParseNumber(const char* text, int length, T& value) {
  // Succeeds only if the whole text is consumed, so "5.00" is no integer even though its 5 would
  // parse.
  auto [end, ec] = std::from_chars(text, text + length, value);
  return ec == std::errc() && end == text + length;
}

// Tries the integer reading first, so 18-digit numerics keep every digit where a double would
// round them. Then come t and f, the server's boolean output, and last a real whose fraction is
// cut off, 5.7 giving 5. Text that fits none of these yields 0.
Int64 IntOf(const char* text, int length) {
  Int64 value = 0;
  if (ParseNumber(text, length, value)) return value;
  if (length == 1 && (*text == 't' || *text == 'f')) return *text == 't' ? 1 : 0;
  double real = 0;
  return ParseNumber(text, length, real) ? static_cast<Int64>(real) : 0;
}

double RealOf(const char* text, int length) {
  double value = 0;
  if (ParseNumber(text, length, value)) return value;
  // from_chars knows "inf" and "nan" but not the server's capitalised forms.
  std::string_view s(text, static_cast<size_t>(length));
  if (s == "Infinity") return std::numeric_limits<double>::infinity();
  if (s == "-Infinity") return -std::numeric_limits<double>::infinity();
  if (s == "NaN") return std::numeric_limits<double>::quiet_NaN();
  return 0;
}

int HexDigit(char c) {
  return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

// The bytes of a bytea in the server's hex output form ("\x" and two hex
// digits per byte).
std::string BytesOf(const char* text, int length) {
  std::string bytes;
  if (length < 2 || text[0] != '\\' || text[1] != 'x') return std::string(text, static_cast<size_t>(length));
  // For \x4142 the length 6 gives 2 bytes: digits 4 and 1 make 0x41, and 4 and 2 make 0x42.
  bytes.resize(static_cast<size_t>(length - 2) / 2);
  for (size_t i = 0; i < bytes.size(); ++i) {
    const int hi = HexDigit(text[2 + 2 * i]), lo = HexDigit(text[3 + 2 * i]);
    if (hi < 0 || lo < 0) DatabaseError("Malformed binary value from the server");
    bytes[i] = static_cast<char>(hi << 4 | lo);
  }
  return bytes;
}

template <class T>
void StoreFixed(TArrayDataSet& dataset, Integer row, Integer field, T value) {
  dataset.SetRowData(row, field, &value, sizeof value);
}

void StoreCell(TArrayDataSet& dataset, Integer row, Integer field, const TColumn& column, const char* text,
               int length, const AnsiString& name) {
  switch (column.Type) {
    case ftString: {
      AnsiString value = AnsiOfPG(std::string_view(text, static_cast<size_t>(length)));
      // The size counts the closing NUL here; memos in the default case are stored without it.
      return dataset.SetRowData(row, field, value.c_str(), static_cast<Integer>(value.size() + 1));
    }
    case ftSmallint: return StoreFixed(dataset, row, field, static_cast<SmallInt>(IntOf(text, length)));
    case ftWord: return StoreFixed(dataset, row, field, static_cast<Word>(IntOf(text, length)));
    // True is stored as -1, all bits set, whatever nonzero number the server sent.
    case ftBoolean: return StoreFixed(dataset, row, field, static_cast<SmallInt>(IntOf(text, length) != 0 ? -1 : 0));
    case ftInteger: return StoreFixed(dataset, row, field, static_cast<Integer>(IntOf(text, length)));
    case ftLargeint: return StoreFixed(dataset, row, field, IntOf(text, length));
    case ftFloat: case ftCurrency: return StoreFixed(dataset, row, field, RealOf(text, length));
    case ftDate: case ftTime: case ftDateTime: {
      TDateTime value = 0;
      if (!TryISOToDateTime(std::string_view(text, static_cast<size_t>(length)), value))
        DatabaseError("Invalid date value '" + AnsiString(text, static_cast<size_t>(length)) + "' in column " + name);
      Byte native[8] = {};
      DateTimeToNative(column.Type, value, native);
      // A date or time fills four native bytes, a timestamp all eight.
      return dataset.SetRowData(row, field, native, column.Type == ftDateTime ? 8 : 4);
    }
    case ftBlob: {
      std::string bytes = BytesOf(text, length);
      return dataset.SetRowData(row, field, bytes.data(), static_cast<Integer>(bytes.size()));
    }
    default: {
      AnsiString value = AnsiOfPG(std::string_view(text, static_cast<size_t>(length)));
      return dataset.SetRowData(row, field, value.data(), static_cast<Integer>(value.size()));
    }
  }
}

// The longest value of a column in characters of the system's code page:
// every UTF-8 sequence is one character there.
Integer LongestValue(const pg_result* result, int column) {
  Integer longest = 0;
  const int rows = PQntuples(result);
  for (int row = 0; row < rows; ++row) {
    const int bytes = PQgetlength(result, row, column);
    if (bytes <= longest) continue;  // UTF-8 is never shorter than its characters
    const char* text = PQgetvalue(result, row, column);
    Integer characters = 0;
    // Counts the bytes that start a character: continuation bytes have the form 10xxxxxx. D0 B4 D0
    // B0 is two characters in four bytes.
    for (int i = 0; i < bytes; ++i) characters += (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
    longest = std::max(longest, characters);
  }
  return longest;
}

}  // namespace

void StorePGResult(const pg_result* result, TArrayDataSet& dataset) {
  const int count = PQnfields(result);
  std::vector<TColumn> columns(static_cast<size_t>(count));
  std::vector<AnsiString> names(static_cast<size_t>(count));
  TFieldDefs* defs = dataset.FieldDefs();
  defs->Clear();
  for (int i = 0; i < count; ++i) {
    TColumn& column = columns[static_cast<size_t>(i)];
    const unsigned int oid = PQftype(result, i);
    const bool textual = oid == pgoid::Text || oid == pgoid::VarChar || oid == pgoid::BpChar ||
                         oid == pgoid::Name || oid == pgoid::Char;
    const bool known = oid == pgoid::Bool || oid == pgoid::Int2 || oid == pgoid::Int4 || oid == pgoid::Int8 ||
                       oid == pgoid::Oid || oid == pgoid::Float4 || oid == pgoid::Float8 || oid == pgoid::Date ||
                       oid == pgoid::Time || oid == pgoid::Timestamp || oid == pgoid::TimestampTz ||
                       oid == pgoid::Bytea || oid == pgoid::Numeric;
    const int modifier = PQfmod(result, i);
    const bool tableColumn = PQftable(result, i) != InvalidOid;
    // Only strings without a declared length take it from their values.
    const bool sized = (oid == pgoid::VarChar || oid == pgoid::BpChar) && modifier > 4;
    const bool memo = oid == pgoid::Text && tableColumn;
    // Measuring walks through all rows, so it is done only where the type gives no length: unsized
    // strings, text expressions and types FieldTypeOfColumn does not know.
    const Integer longest = (textual && !sized && !memo) || !known ? LongestValue(result, i) : 0;
    FieldTypeOfColumn(oid, modifier, tableColumn, longest, column.Type, column.Size);
    // Fields are told apart by name: later columns of a name get a number.
    AnsiString& name = names[static_cast<size_t>(i)];
    name = AnsiOfPG(PQfname(result, i));
    const AnsiString base = name;
    for (int j = 0, n = 1; j < i; ++j)
      if (AnsiSameText(names[static_cast<size_t>(j)], name)) {
        name = base + "_" + IntToStr(n++);
        // Starts the comparison over, as the new name may itself be taken: a third id turns into
        // id_1, meets the second column and ends as id_2.
        j = -1;
      }
    defs->Add(name, column.Type, column.Type == ftString ? column.Size : 0);
  }
  const int rows = PQntuples(result);
  for (int r = 0; r < rows; ++r) {
    const Integer row = dataset.AppendRow();
    for (int c = 0; c < count; ++c) {
      // The null test comes first because libpq returns an empty string for a null, which
      // StoreCell would take for a value.
      if (PQgetisnull(result, r, c)) {
        dataset.SetRowData(row, c, nullptr, 0);
        continue;
      }
      StoreCell(dataset, row, c, columns[static_cast<size_t>(c)], PQgetvalue(result, r, c), PQgetlength(result, r, c),
                names[static_cast<size_t>(c)]);
    }
  }
}

}  // namespace dbgate
