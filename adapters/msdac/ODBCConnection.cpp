/*
 * Runs statements over one ODBC connection and copies their results into array datasets. Run takes
 * a statement handle of its own for each call, binds the values, executes, and has ReadResult
 * describe the columns and store the rows cell by cell. Text crosses the driver boundary as UTF-16
 * and is converted to and from the program's strings here. Driver failures are mostly turned into
 * EDatabaseError carrying the driver's own messages. Transactions use the connection's auto-commit
 * switch: the bracket counter decides when one begins and ends, and FInTransaction records whether
 * one is open.
 */
#include "ODBCConnection.h"

#include "CodePage.h"
#include "Collation.h"
#include "DateTime.h"
#include "FormatText.h"
#include "ISODates.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstring>
#include <iterator>

namespace dbgate {

using namespace plat;

namespace {

// WidePtr and the readers below cast between the two character types without converting, so a
// driver manager with wider characters must stop the build.
static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "unixODBC's wide characters are UTF-16 units");

std::u16string Wide(std::string_view ansi) { return AnsiToUnicode(ansi); }

SQLWCHAR* WidePtr(std::u16string& text) { return reinterpret_cast<SQLWCHAR*>(text.data()); }

bool Ok(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

// The driver's messages of a handle, joined.
AnsiString Diagnostics(SQLSMALLINT type, SQLHANDLE handle) {
  AnsiString text;
  // Records are numbered from 1, and the first number without a record ends the loop. The driver
  // reports the full message length even when it had to cut the text, so the length is limited to
  // the 1023 units that fit before the terminating zero.
  for (SQLSMALLINT record = 1;; ++record) {
    SQLWCHAR state[6] = {};
    SQLWCHAR message[1024] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    if (!Ok(SQLGetDiagRecW(type, handle, record, state, &native, message, 1024, &length))) break;
    if (!text.empty()) text += "; ";
    text += UnicodeToAnsi(std::u16string_view(reinterpret_cast<const char16_t*>(message),
                                              static_cast<size_t>(std::min<SQLSMALLINT>(length, 1023))));
  }
  return text.empty() ? AnsiString("ODBC call failed") : text;
}

void Check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle) {
  // SQL_NO_DATA is let through because it is not an error: ODBC returns it, for example, for an
  // update or delete that touched no row. The messages belong to the handle, so this must run
  // before the handle is freed or used for another call.
  if (!Ok(rc) && rc != SQL_NO_DATA) throw EDatabaseError(Diagnostics(type, handle));
}

// A statement handle freed with this object.
class TStatement {
 public:
  explicit TStatement(SQLHDBC dbc) {
    // When allocation fails there is no statement handle yet, so the messages are read from the
    // connection. The constructor then raises and the destructor does not run.
    dbgate::Check(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &FHandle), SQL_HANDLE_DBC, dbc);
  }
  ~TStatement() { SQLFreeHandle(SQL_HANDLE_STMT, FHandle); }
  TStatement(const TStatement&) = delete;
  TStatement& operator=(const TStatement&) = delete;
  SQLHSTMT Handle() const { return FHandle; }
  void Check(SQLRETURN rc) const { dbgate::Check(rc, SQL_HANDLE_STMT, FHandle); }

 private:
  SQLHSTMT FHandle = nullptr;
};

// ---------------------------------------------------------------- binding

// The buffers of one bound value; they live until the statement ran.
struct TBoundValue {
  std::string Data;
  SQLLEN Indicator = 0;
};

// Splits the milliseconds since midnight into clock fields. For 13:45:30.250 the time is 49530250:
// divided by 3600000 it gives 13; by 60000 it gives 825, modulo 60 is 45; by 1000 it gives 49530,
// modulo 60 is 30. The remaining 250 times 1000000 is 250000000, as ODBC counts fractions in
// billionths of a second.
SQL_TIMESTAMP_STRUCT TimestampOf(TDateTime value) {
  TTimeStamp ts = DateTimeToTimeStamp(value);
  Word year = 0, month = 0, day = 0;
  // TTimeStamp counts its days from year 1, and DateDelta moves them to the day count DecodeDate
  // expects.
  DecodeDate(ts.Date - DateDelta, year, month, day);
  SQL_TIMESTAMP_STRUCT s = {};
  s.year = static_cast<SQLSMALLINT>(year);
  s.month = month;
  s.day = day;
  s.hour = static_cast<SQLUSMALLINT>(ts.Time / 3600000);
  s.minute = static_cast<SQLUSMALLINT>(ts.Time / 60000 % 60);
  s.second = static_cast<SQLUSMALLINT>(ts.Time / 1000 % 60);
  s.fraction = static_cast<SQLUINTEGER>(ts.Time % 1000) * 1000000u;
  return s;
}

TDateTime DateTimeOf(const SQL_TIMESTAMP_STRUCT& s) {
  TDateTime date = 0, time = 0;
  // A date that cannot be encoded becomes day 0 instead of failing the whole row. Fractions are
  // cut to milliseconds, so 123456700 becomes 123.
  if (!TryEncodeDate(static_cast<Word>(s.year), s.month, s.day, date)) date = 0;
  TryEncodeTime(s.hour, s.minute, s.second, static_cast<Word>(s.fraction / 1000000u), time);
  return ComposeDateTime(date, time);
}

template <class T>
void Store(TBoundValue& bound, const T& value) {
  // The bytes are copied into the bound buffer because ODBC reads them only when the statement
  // runs, after the caller's local value is gone.
  bound.Data.assign(reinterpret_cast<const char*>(&value), sizeof value);
  bound.Indicator = sizeof value;
}

// Longest values bound as ordinary (not long) strings and binaries.
constexpr size_t kShortWide = 4000, kShortBinary = 8000;

// Fills the buffer for one parameter and hands its address to the driver. The driver keeps
// pointers to Data and Indicator, so bound must neither move nor change until the statement has
// been executed.
void Bind(const TStatement& st, SQLUSMALLINT number, const TParam& param, TBoundValue& bound) {
  TFieldType type = param.DataType();
  // A parameter without a declared type takes it from its value. Null ends up as a string, and
  // whatever is left, such as integers, goes as a 64-bit number.
  if (type == ftUnknown) {
    const TVarType vt = param.Value().VarType();
    type = vt == varDate                                             ? ftDateTime
           : vt == varDouble || vt == varSingle || vt == varCurrency ? ftFloat
           : vt == varString || vt == varUString || vt == varOleStr  ? ftString
           : param.IsNull()                                          ? ftString
                                                                     : ftLargeint;
  }
  SQLSMALLINT cType = SQL_C_WCHAR, sqlType = SQL_WVARCHAR;
  SQLULEN size = 1;
  SQLSMALLINT digits = 0;
  const bool null = param.IsNull();
  switch (type) {
    case ftSmallint: case ftWord: case ftBoolean: case ftInteger: case ftAutoInc: {
      cType = SQL_C_SLONG;
      sqlType = SQL_INTEGER;
      // A null value is never read, as conversion may not be possible; the zero only fills the
      // buffer, and the indicator set at the end marks the null.
      const SQLINTEGER value = null ? 0 : type == ftBoolean ? (param.AsBoolean() ? 1 : 0) : param.AsInteger();
      Store(bound, value);
      break;
    }
    case ftLargeint: {
      cType = SQL_C_SBIGINT;
      sqlType = SQL_BIGINT;
      Store(bound, static_cast<SQLBIGINT>(null ? 0 : param.AsLargeInt()));
      break;
    }
    case ftFloat: case ftCurrency: case ftBCD: case ftFMTBcd:
      cType = SQL_C_DOUBLE;
      sqlType = SQL_DOUBLE;
      size = 15;
      Store(bound, null ? 0.0 : param.AsFloat());
      break;
    case ftDate: case ftTime: case ftDateTime: case ftTimeStamp:
      cType = SQL_C_TYPE_TIMESTAMP;
      sqlType = SQL_TYPE_TIMESTAMP;
      // A timestamp written as yyyy-mm-dd hh:mm:ss.fff has 23 characters, 3 of them decimals.
      size = 23;
      digits = 3;
      Store(bound, TimestampOf(null ? 0 : param.AsDateTime()));
      break;
    default:
      // Memo types are blobs by class but hold text, so they take the other branch and are sent as
      // characters.
      if (IsBlobFieldType(type) && type != ftMemo && type != ftFmtMemo && type != ftWideMemo) {
        cType = SQL_C_BINARY;
        bound.Data = null ? std::string() : param.AsBlob();
        sqlType = bound.Data.size() > kShortBinary ? SQL_LONGVARBINARY : SQL_VARBINARY;
        size = std::max<SQLULEN>(bound.Data.size(), 1);
        bound.Indicator = static_cast<SQLLEN>(bound.Data.size());
      } else {
        const std::u16string text = null ? std::u16string() : Wide(param.AsString());
        bound.Data.assign(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(char16_t));
        sqlType = text.size() > kShortWide ? SQL_WLONGVARCHAR : SQL_WVARCHAR;
        // The column size counts characters while the indicator counts bytes: "abc" gives size 3
        // and indicator 6. Empty text still declares a size of 1.
        size = std::max<SQLULEN>(text.size(), 1);
        bound.Indicator = static_cast<SQLLEN>(bound.Data.size());
      }
      break;
  }
  // This has to follow the switch, which stored a length in the indicator for null values as well.
  if (null) bound.Indicator = SQL_NULL_DATA;
  // The padding is not sent as a value: the indicator still says 0 bytes, or null.
  if (bound.Data.empty()) bound.Data.assign(8, '\0');  // a valid pointer even for empty values
  st.Check(SQLBindParameter(st.Handle(), number, SQL_PARAM_INPUT, cType, sqlType, size, digits, bound.Data.data(),
                            static_cast<SQLLEN>(bound.Data.size()), &bound.Indicator));
}

// ---------------------------------------------------------------- results

struct TResultColumn {
  AnsiString Name;
  TFieldType Type = ftUnknown;
  Integer Size = 0;
};

// Strings longer than this are memos.
constexpr SQLULEN kLongString = 8000;

// Picks the dataset type for a column. Whole decimals take the smallest integer that holds all
// their digits: 9 digits fit 32 bits and 18 fit 64 bits, so numeric(10,0) becomes a large integer.
// Decimals with a fraction, or with more than 18 digits, become floating point and may lose
// exactness. Text of size 0, which stands for no stated limit, is a memo.
TFieldType FieldTypeOfSQL(SQLSMALLINT sqlType, SQLULEN size, SQLSMALLINT digits) {
  switch (sqlType) {
    case SQL_BIT: return ftBoolean;
    case SQL_TINYINT: case SQL_SMALLINT: return ftSmallint;
    case SQL_INTEGER: return ftInteger;
    case SQL_BIGINT: return ftLargeint;
    case SQL_REAL: case SQL_FLOAT: case SQL_DOUBLE: return ftFloat;
    case SQL_NUMERIC: case SQL_DECIMAL:
      return digits != 0 ? ftFloat : size <= 9 ? ftInteger : size <= 18 ? ftLargeint : ftFloat;
    case SQL_TYPE_DATE: return ftDate;
    case SQL_TYPE_TIME: return ftTime;
    case SQL_TYPE_TIMESTAMP: case SQL_DATETIME: return ftDateTime;
    case SQL_BINARY: case SQL_VARBINARY: case SQL_LONGVARBINARY: return ftBlob;
    case SQL_LONGVARCHAR: case SQL_WLONGVARCHAR: return ftMemo;
    default: return size == 0 || size > kLongString ? ftMemo : ftString;
  }
}

// The whole of a long value, read in pieces.
template <class TUnit>
bool ReadPieces(const TStatement& st, SQLUSMALLINT column, SQLSMALLINT cType, std::basic_string<TUnit>& out) {
  // Returns false for null and true for a value, including an empty one. The pieces are joined
  // before the caller converts them, so a UTF-16 surrogate pair cut at a piece boundary comes out
  // whole.
  out.clear();
  TUnit buffer[2048];
  for (;;) {
    SQLLEN indicator = 0;
    const SQLRETURN rc = SQLGetData(st.Handle(), column, cType, buffer, sizeof buffer, &indicator);
    if (rc == SQL_NO_DATA) return true;
    st.Check(rc);
    if (indicator == SQL_NULL_DATA) return false;
    // Character pieces end with a zero that takes one unit of the buffer; binary pieces have none.
    // Wide text therefore brings up to 2047 units per call, binary data 2048 bytes.
    const size_t room = sizeof buffer / sizeof(TUnit) - (cType == SQL_C_BINARY ? 0 : 1);
    // The indicator tells the bytes left before this call, not the bytes delivered. For 5000
    // characters it says 10000, which is 5000 units and more than the room, so 2047 are taken; the
    // next call takes 2047 again and the last one the remaining 906.
    const size_t got = indicator == SQL_NO_TOTAL || static_cast<size_t>(indicator) / sizeof(TUnit) > room
                           ? room
                           : static_cast<size_t>(indicator) / sizeof(TUnit);
    out.append(buffer, got);
    if (rc == SQL_SUCCESS) return true;
  }
}

template <class T>
bool ReadFixed(const TStatement& st, SQLUSMALLINT column, SQLSMALLINT cType, T& value) {
  SQLLEN indicator = 0;
  st.Check(SQLGetData(st.Handle(), column, cType, &value, sizeof value, &indicator));
  // For null the driver leaves value alone, so callers must look at the result before they use it.
  return indicator != SQL_NULL_DATA;
}

template <class T>
void StoreNative(TArrayDataSet& dataset, Integer row, Integer field, T value) {
  // The width stored is that of T, so callers cast to exactly the type the field holds.
  dataset.SetRowData(row, field, &value, sizeof value);
}

// Reads one cell of the current row and stores it in the field's native form. Null is passed as a
// null pointer with length 0, whereas an empty text or blob has a valid pointer. Cells should be
// read from left to right, since ODBC drivers need not support SQLGetData in another order.
void StoreCell(const TStatement& st, TArrayDataSet& dataset, Integer row, Integer field, const TResultColumn& col) {
  const auto column = static_cast<SQLUSMALLINT>(field + 1);
  switch (col.Type) {
    case ftBoolean: case ftSmallint: case ftInteger: case ftLargeint: {
      // All whole numbers are fetched as 64 bits and then narrowed to the column's type. True is
      // stored as -1, the WordBool form.
      SQLBIGINT value = 0;
      if (!ReadFixed(st, column, SQL_C_SBIGINT, value)) return dataset.SetRowData(row, field, nullptr, 0);
      if (col.Type == ftBoolean) return StoreNative(dataset, row, field, static_cast<SmallInt>(value != 0 ? -1 : 0));
      if (col.Type == ftSmallint) return StoreNative(dataset, row, field, static_cast<SmallInt>(value));
      if (col.Type == ftInteger) return StoreNative(dataset, row, field, static_cast<Integer>(value));
      return StoreNative(dataset, row, field, static_cast<Int64>(value));
    }
    case ftFloat: {
      double value = 0;
      if (!ReadFixed(st, column, SQL_C_DOUBLE, value)) return dataset.SetRowData(row, field, nullptr, 0);
      return StoreNative(dataset, row, field, value);
    }
    case ftDate: case ftDateTime: case ftTime: {
      TDateTime value = 0;
      if (col.Type == ftTime) {
        // The time structure has no fractions: the time is read as text.
        std::u16string text;
        if (!ReadPieces(st, column, SQL_C_WCHAR, text)) return dataset.SetRowData(row, field, nullptr, 0);
        if (!TryISOToDateTime(UnicodeToAnsi(text), value)) DatabaseError("Invalid time value in column " + col.Name);
      } else {
        SQL_TIMESTAMP_STRUCT stamp = {};
        if (!ReadFixed(st, column, SQL_C_TYPE_TIMESTAMP, stamp)) return dataset.SetRowData(row, field, nullptr, 0);
        value = DateTimeOf(stamp);
      }
      Byte native[8] = {};
      DateTimeToNative(col.Type, value, native);
      // Only ftDateTime fills all 8 bytes; a date or a time alone takes 4.
      return dataset.SetRowData(row, field, native, col.Type == ftDateTime ? 8 : 4);
    }
    case ftBlob: {
      std::string bytes;
      if (!ReadPieces(st, column, SQL_C_BINARY, bytes)) return dataset.SetRowData(row, field, nullptr, 0);
      return dataset.SetRowData(row, field, bytes.data(), static_cast<Integer>(bytes.size()));
    }
    default: {
      std::u16string text;
      if (!ReadPieces(st, column, SQL_C_WCHAR, text)) return dataset.SetRowData(row, field, nullptr, 0);
      AnsiString value = UnicodeToAnsi(text);
      // Strings are stored with their terminating zero, memos without it: "abc" takes 4 bytes as a
      // string and 3 as a memo.
      if (col.Type == ftString)
        return dataset.SetRowData(row, field, value.c_str(), static_cast<Integer>(value.size() + 1));
      return dataset.SetRowData(row, field, value.data(), static_cast<Integer>(value.size()));
    }
  }
}

std::vector<TResultColumn> DescribeColumns(const TStatement& st, SQLSMALLINT count) {
  std::vector<TResultColumn> columns(static_cast<size_t>(count));
  for (SQLSMALLINT i = 0; i < count; ++i) {
    SQLWCHAR name[256] = {};
    SQLSMALLINT nameLength = 0, sqlType = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    st.Check(SQLDescribeColW(st.Handle(), static_cast<SQLUSMALLINT>(i + 1), name, 256, &nameLength, &sqlType, &size,
                             &digits, &nullable));
    TResultColumn& col = columns[static_cast<size_t>(i)];
    col.Name = UnicodeToAnsi(std::u16string_view(reinterpret_cast<const char16_t*>(name),
                                                 static_cast<size_t>(std::min<SQLSMALLINT>(nameLength, 255))));
    col.Type = FieldTypeOfSQL(sqlType, size, digits);
    col.Size = col.Type == ftString ? static_cast<Integer>(size) : 0;
    const AnsiString base = col.Name;
    // Makes names unique without regard to case. After each renaming the search starts over,
    // because the new name may be taken as well, while n keeps counting. Three columns named ID
    // become ID, ID_1 and ID_2: the third first tries ID_1, meets the second column and moves on.
    for (SQLSMALLINT j = 0, n = 1; j < i; ++j)
      if (AnsiSameText(columns[static_cast<size_t>(j)].Name, col.Name)) {
        col.Name = base + "_" + IntToStr(n++);
        j = -1;
      }
  }
  return columns;
}

void ReadResult(const TStatement& st, TArrayDataSet& dataset) {
  SQLSMALLINT count = 0;
  // Statements before the first result set (a procedure's inserts) give
  // results without columns; the first one with columns is the result.
  for (;;) {
    st.Check(SQLNumResultCols(st.Handle(), &count));
    // When the results run out without any columns, count stays 0 and the dataset is left with no
    // fields and no rows.
    if (count > 0) break;
    const SQLRETURN rc = SQLMoreResults(st.Handle());
    if (rc == SQL_NO_DATA) break;
    st.Check(rc);
  }
  const std::vector<TResultColumn> columns = DescribeColumns(st, count);
  // The field definitions are replaced before the first row is appended, because the cells are
  // stored according to these columns.
  TFieldDefs* defs = dataset.FieldDefs();
  defs->Clear();
  for (const TResultColumn& col : columns) defs->Add(col.Name, col.Type, col.Type == ftString ? col.Size : 0);
  if (count == 0) return;
  for (;;) {
    const SQLRETURN rc = SQLFetch(st.Handle());
    if (rc == SQL_NO_DATA) break;
    st.Check(rc);
    const Integer row = dataset.AppendRow();
    for (Integer c = 0; c < count; ++c) StoreCell(st, dataset, row, c, columns[static_cast<size_t>(c)]);
  }
}

}  // namespace

// ---------------------------------------------------------------- settings

AnsiString ODBCConnValue(const AnsiString& value) {
  // Values with characters that have a meaning in connection strings are put in braces, with each
  // closing brace doubled: a;b}c becomes {a;b}}c}. Without this a semicolon in a password would
  // end the value and start another keyword.
  const bool plain = !value.empty() && value.find_first_of(";{}=[](),?*!@ \t") == AnsiString::npos;
  if (plain) return value;
  AnsiString out = "{";
  for (char c : value) {
    out += c;
    if (c == '}') out += '}';
  }
  return out + "}";
}

AnsiString ODBCConnectionString(const TODBCSettings& settings) {
  AnsiString text;
  auto add = [&](const char* key, const AnsiString& value) {
    // Empty settings are left out, so the driver's own defaults apply to them.
    if (!value.empty()) text += AnsiString(key) + "=" + ODBCConnValue(value) + ";";
  };
  add("Driver", settings.Driver);
  add("Server", settings.Server);
  add("Port", settings.Port);
  add("Database", settings.DataBase);
  if (settings.TrustedConnection) {
    text += "Trusted_Connection=Yes;";
  } else {
    add("UID", settings.UserName);
    add("PWD", settings.Password);
  }
  return text;
}

// ---------------------------------------------------------------- connection

TODBCConnection::~TODBCConnection() { DoDisconnect(); }

// Builds the handles in locals and hands them to the object only after the connection stands. A
// non-null FDbc therefore means connected, and a failed attempt frees what it had allocated.
void TODBCConnection::DoConnect() {
  SQLHENV env = nullptr;
  if (!Ok(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) DatabaseError("No ODBC environment");
  // The ODBC version must be set before a connection handle can be allocated from the environment.
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  SQLHDBC dbc = nullptr;
  if (!Ok(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc))) {
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    DatabaseError("No ODBC connection handle");
  }
  std::u16string text = Wide(ODBCConnectionString(FSettings));
  // The length is counted in characters, as for all text arguments of this wide call. With no
  // prompting, missing details make the call fail instead of opening a dialog.
  const SQLRETURN rc = SQLDriverConnectW(dbc, nullptr, WidePtr(text), static_cast<SQLSMALLINT>(text.size()), nullptr,
                                         0, nullptr, SQL_DRIVER_NOPROMPT);
  if (!Ok(rc)) {
    // The message names the server and the database, never the password.
    AnsiString message = Diagnostics(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    DatabaseError(message + " (" + FSettings.Server + "/" + FSettings.DataBase + ")");
  }
  FEnv = env;
  FDbc = dbc;
}

void TODBCConnection::DoDisconnect() {
  // Repeated calls do nothing, so the destructor can call this after an explicit disconnect.
  if (!FDbc) return;
  // ODBC refuses to disconnect while a transaction is open, so it is rolled back first. Results
  // are not checked here because the destructor must not raise.
  if (FInTransaction) SQLEndTran(SQL_HANDLE_DBC, FDbc, SQL_ROLLBACK);
  SQLDisconnect(FDbc);
  SQLFreeHandle(SQL_HANDLE_DBC, FDbc);
  SQLFreeHandle(SQL_HANDLE_ENV, FEnv);
  FDbc = nullptr;
  FEnv = nullptr;
  FInTransaction = false;
  FBrackets.Reset();
}

// Runs one statement with its values bound by position and returns the number of affected rows, or
// -1 when the driver gives none. Without a result dataset, any rows are discarded with the
// statement handle.
Integer TODBCConnection::Run(const AnsiString& sql, const std::vector<const TParam*>& values, TArrayDataSet* result) {
  if (!FDbc) DatabaseError("The database connection is closed");
  TStatement st(FDbc);
  // The vector gets its full size at once and is not resized afterwards; growing it would move the
  // buffers whose addresses Bind has given to the driver.
  std::vector<TBoundValue> bound(values.size());
  for (size_t i = 0; i < values.size(); ++i) Bind(st, static_cast<SQLUSMALLINT>(i + 1), *values[i], bound[i]);
  std::u16string text = Wide(sql);
  st.Check(SQLExecDirectW(st.Handle(), WidePtr(text), static_cast<SQLINTEGER>(text.size())));
  SQLLEN rows = -1;
  // The count is taken before ReadResult, which may move on to later results and so change what
  // SQLRowCount reports.
  if (!Ok(SQLRowCount(st.Handle(), &rows))) rows = -1;
  if (result) ReadResult(st, *result);
  return static_cast<Integer>(rows);
}

// ---------------------------------------------------------------- transactions

void TODBCConnection::SetAutoCommit(bool on) {
  // ODBC has no call to begin a transaction: with auto-commit off, the next statement starts one.
  // Switching it back on commits whatever is still open, so the transaction must be ended before
  // that.
  Check(SQLSetConnectAttr(FDbc, SQL_ATTR_AUTOCOMMIT,
                          reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF)),
                          SQL_IS_UINTEGER),
        SQL_HANDLE_DBC, FDbc);
}

void TODBCConnection::BeginBracket() {
  if (!FDbc) DatabaseError("The database connection is closed");
  const bool begin = FBrackets.MustBegin(FInTransaction);
  // The flag and the bracket are recorded only after the switch succeeded; if it raises, the
  // connection does not count a transaction that never began. An inner bracket finds one running
  // and is merely counted.
  if (begin) {
    SetAutoCommit(false);
    FInTransaction = true;
  }
  FBrackets.Opened(begin);
}

bool TODBCConnection::EndBracket(bool commit) {
  // Closing an inner bracket ends nothing and just repeats the request, so true there does not
  // mean that data has been committed.
  if (FBrackets.Closed(commit, FInTransaction) != TTxBrackets::beOutermost) return commit;
  // Even when the outermost bracket asks for a commit, the counter can forbid it; the work is then
  // rolled back and the caller gets false.
  const bool committed = FBrackets.MayCommit(commit);
  Finish(committed);
  return committed;
}

void TODBCConnection::Finish(bool commit) {
  FBrackets.ClearDoom();
  if (!commit) {
    Rollback();
    return;
  }
  const SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, FDbc, SQL_COMMIT);
  if (!Ok(rc)) {
    // The message is collected before the rollback, because the next call on the same handle
    // replaces its diagnostics. The rollback then leaves the connection ready for new work before
    // the commit error is raised.
    AnsiString message = Diagnostics(SQL_HANDLE_DBC, FDbc);
    Rollback();
    throw EDatabaseError(message);
  }
  // Cleared before auto-commit is switched on, since the transaction is already over even if the
  // switch raises.
  FInTransaction = false;
  SetAutoCommit(true);
}

AnsiString TODBCConnection::ServerVersion() {
  auto info = [this](SQLUSMALLINT kind) {
    SQLWCHAR text[256] = {};
    SQLSMALLINT bytes = 0;
    Check(SQLGetInfoW(FDbc, kind, text, sizeof text, &bytes), SQL_HANDLE_DBC, FDbc);
    // The driver reports bytes, not characters, and the full length even if the text was cut. A
    // 20-character name gives 40 bytes and so 20 units; the upper limit is 255, one less than the
    // buffer.
    const size_t units = std::min<size_t>(static_cast<size_t>(std::max<SQLSMALLINT>(bytes, 0)) / sizeof(SQLWCHAR),
                                          std::size(text) - 1);
    return UnicodeToAnsi(std::u16string_view(reinterpret_cast<const char16_t*>(text), units));
  };
  if (!FDbc) return {};
  return info(SQL_DBMS_NAME) + " " + info(SQL_DBMS_VER);
}

void TODBCConnection::Rollback() {
  // The brackets are forgotten even when no transaction is open, so the next BeginBracket starts
  // from a clean count.
  FBrackets.Reset();
  if (!FInTransaction || !FDbc) return;
  // The flag is cleared before the driver is called, so the object no longer claims an open
  // transaction if one of the following calls raises.
  FInTransaction = false;
  const SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, FDbc, SQL_ROLLBACK);
  SetAutoCommit(true);
  Check(rc, SQL_HANDLE_DBC, FDbc);
}

}  // namespace dbgate
