/*
 * Runs the query manager interfaces on a SQLite file. The manager opens one connection and shares
 * it with the query objects and updaters it creates; each of them compiles its SQL into a
 * short-lived statement, binds its parameters and steps it. Selects are copied whole into an
 * in-memory dataset, so no SQLite cursor stays open behind it. Transactions are counted on the
 * connection and thus nest across updaters. Keys come from a counter table, and binary structure
 * records create the tables, columns and indices that are missing. Text is Windows-side ANSI
 * outside and UTF-8 inside SQLite.
 */
#include "SQLiteQueryManager.h"

#include "CodePage.h"
#include "Collation.h"
#include "Params.h"
#include "QueryMan.h"
#include "SQLPlaceholders.h"

#include <sqlite3.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <set>

namespace qrvtest {

using plat::EDatabaseError;
using plat::TComPtr;
using plat::TField;
using plat::TFieldType;
using plat::TParam;
using plat::TParams;
using plat::WordBool;
using plat::WordFalse;
using plat::WordTrue;
using qrv::IQueryRowCount;

namespace {

// Takes the message from the connection, so it has to be called before another SQLite call on it
// replaces the error.
[[noreturn]] void RaiseDb(sqlite3* db, const char* what) {
  throw EDatabaseError(AnsiString(what) + ": " + plat::Utf8ToAnsi(sqlite3_errmsg(db)));
}

// One prepared statement, finalized with the object.
class TStatement {
 public:
  // Compiles the first statement of sql. What follows it may only be blanks and semicolons:
  // "SELECT 1; " passes, "SELECT 1; SELECT 2" raises.
  TStatement(sqlite3* db, const AnsiString& sql) : FDb(db) {
    std::string utf8 = plat::AnsiToUtf8(sql);
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(db, utf8.c_str(), static_cast<int>(utf8.size()), &FStmt, &tail) != SQLITE_OK)
      RaiseDb(db, "Prepare failed");
    // One statement per call: stacked statements would run unbound text.
    for (; tail && *tail; ++tail)
      if (static_cast<unsigned char>(*tail) > ' ' && *tail != ';') {
        // The destructor does not run when a constructor throws, so the compiled statement is
        // released by hand.
        sqlite3_finalize(FStmt);
        throw EDatabaseError("Only one statement may be run at a time");
      }
    // SQLite compiles blank text or a lone comment without an error but gives no statement for it.
    if (!FStmt) throw EDatabaseError("Empty statement");
  }
  ~TStatement() { sqlite3_finalize(FStmt); }
  TStatement(const TStatement&) = delete;
  TStatement& operator=(const TStatement&) = delete;

  sqlite3_stmt* Get() const { return FStmt; }
  // True while a row is there; raises on errors.
  bool Step() {
    // Only ROW and DONE are normal results; everything else, a busy database or a broken
    // constraint included, ends in an exception.
    int rc = sqlite3_step(FStmt);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    RaiseDb(FDb, "Statement failed");
  }
  // Indexes count from 1, as SQLite's do. SQLITE_TRANSIENT makes SQLite copy the bytes, which is
  // needed because utf8 is gone when this returns.
  void BindText(int index, const AnsiString& value) {
    std::string utf8 = plat::AnsiToUtf8(value);
    sqlite3_bind_text(FStmt, index, utf8.data(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
  }
  // Columns count from 0. A NULL and an empty text both give an empty string.
  AnsiString Text(int column) const {
    const unsigned char* p = sqlite3_column_text(FStmt, column);
    return p ? plat::Utf8ToAnsi(reinterpret_cast<const char*>(p)) : AnsiString();
  }

 private:
  sqlite3* FDb = nullptr;
  sqlite3_stmt* FStmt = nullptr;
};

// Unsigned, so that letters above 0x7F are not taken for blanks.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

// ---- values between parameters, SQLite and datasets -------------------------

void BindParam(sqlite3_stmt* stmt, int index, const TParam* param) {
  // Null is settled first, whatever the type, so the conversions below only see real values.
  if (param->IsNull()) {
    sqlite3_bind_null(stmt, index);
    return;
  }
  switch (param->DataType()) {
    case plat::ftSmallint: case plat::ftInteger: case plat::ftWord: case plat::ftAutoInc: case plat::ftLargeint:
      sqlite3_bind_int64(stmt, index, param->AsLargeInt());
      return;
    case plat::ftBoolean:
      sqlite3_bind_int(stmt, index, param->AsBoolean() ? 1 : 0);
      return;
    case plat::ftFloat: case plat::ftCurrency: case plat::ftBCD:
      sqlite3_bind_double(stmt, index, param->AsFloat());
      return;
    case plat::ftDate: case plat::ftTime: case plat::ftDateTime:
      // Dates and times are stored as the platform's floating-point day number; StoreValue reads
      // them back as a double to match.
      sqlite3_bind_double(stmt, index, param->AsDateTime());
      return;
    // Goes straight from Unicode to UTF-8, so characters outside the ANSI code page are kept.
    case plat::ftWideString: {
      std::string utf8 = plat::UnicodeToUtf8(param->AsWideString());
      sqlite3_bind_text(stmt, index, utf8.data(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
      return;
    }
    case plat::ftString: case plat::ftFixedChar: case plat::ftMemo: case plat::ftFmtMemo: case plat::ftGuid: {
      std::string utf8 = plat::AnsiToUtf8(param->AsString());
      sqlite3_bind_text(stmt, index, utf8.data(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
      return;
    }
    // Types not listed above are bound as raw bytes.
    default: {
      AnsiString bytes = param->AsBlob();
      sqlite3_bind_blob(stmt, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
      return;
    }
  }
}

// Names are compared without case. With duplicates the first one wins; null means there is none.
TParam* FindParamByName(const TParams& params, std::string_view name) {
  for (Integer i = 0; i < params.Count(); ++i)
    if (plat::AnsiSameText(params[i]->Name(), name)) return params[i];
  return nullptr;
}

// Positional "?" take the parameters in order; named ones by name.
void BindParams(sqlite3_stmt* stmt, const TParams& params) {
  int count = sqlite3_bind_parameter_count(stmt);
  Integer position = 0;
  // SQLite numbers parameters from 1 and gives a repeated name a single number, so a named value
  // used twice in the text is bound once.
  for (int i = 1; i <= count; ++i) {
    const char* name = sqlite3_bind_parameter_name(stmt, i);
    const TParam* param = nullptr;
    if (!name || name[0] == '?') {
      // Position counts only the unnamed ones. A numbered "?2" also lands here and goes by order,
      // not by its number. Surplus parameters are ignored, missing ones raise.
      param = position < params.Count() ? params[position] : nullptr;
      ++position;
      if (!param) throw EDatabaseError("Too few parameters for the statement");
    } else {
      // Skips the prefix character (":", "@" or "$") that SQLite leaves in the name.
      AnsiString ansi = plat::Utf8ToAnsi(name + 1);
      param = FindParamByName(params, ansi);
      if (!param) throw EDatabaseError("Parameter '" + ansi + "' not found");
    }
    BindParam(stmt, i, param);
  }
}

// A column's field type from its declared type, else from its first value.
TFieldType ColumnType(sqlite3_stmt* stmt, int column, bool hasRow, Integer& size) {
  size = 0;
  const char* decl = sqlite3_column_decltype(stmt, column);
  if (decl && *decl) {
    AnsiString d = plat::AnsiUpperCase(decl);
    // Types are recognised by a part of their name, so the order of the tests matters: BIGINT and
    // SMALLINT contain INT, and DATETIME contains both DATE and TIME, so the longer names must be
    // tried first.
    auto has = [&](const char* part) { return d.find(part) != AnsiString::npos; };
    if (has("CHAR")) {
      size_t open = d.find('(');
      // VARCHAR(40) gives 40; without a usable length the size is 255.
      size = open == AnsiString::npos ? 255 : std::atoi(d.c_str() + open + 1);
      if (size <= 0) size = 255;
      return plat::ftString;
    }
    if (has("TEXT") || has("CLOB")) return plat::ftMemo;
    if (has("BLOB")) return plat::ftBlob;
    if (has("BIGINT")) return plat::ftLargeint;
    if (has("SMALLINT") || has("BOOL")) return plat::ftSmallint;
    if (has("INT")) return plat::ftInteger;
    if (has("DATETIME")) return plat::ftDateTime;
    if (has("DATE")) return plat::ftDate;
    if (has("TIME")) return plat::ftTime;
    // Other declarations, such as DOUBLE or NUMERIC, are read as floating point.
    return plat::ftFloat;
  }
  // Expressions such as count(*) have no declared type, so the first row decides for the whole
  // column. Text becomes a memo, which has no length limit to cut it; with no row or a NULL in the
  // first one, the column is a string of 255.
  switch (hasRow ? sqlite3_column_type(stmt, column) : SQLITE_NULL) {
    case SQLITE_INTEGER: return plat::ftLargeint;
    case SQLITE_FLOAT: return plat::ftFloat;
    case SQLITE_BLOB: return plat::ftBlob;
    case SQLITE_TEXT: return plat::ftMemo;
    default: size = 255; return plat::ftString;
  }
}

// Converts by the column's chosen type, not by the value's own: SQLite lets each row hold a
// different kind, and its column functions convert to what is asked for.
void StoreValue(plat::TArrayDataSet* ds, Integer row, int column, TFieldType type, Integer size,
                sqlite3_stmt* stmt) {
  // Nothing is written for NULL; the cell stays as AppendRow made it.
  if (sqlite3_column_type(stmt, column) == SQLITE_NULL) return;
  switch (type) {
    case plat::ftSmallint: {
      auto v = static_cast<int16_t>(sqlite3_column_int(stmt, column));
      ds->SetRowData(row, column, &v, sizeof v);
      return;
    }
    case plat::ftInteger: {
      Integer v = sqlite3_column_int(stmt, column);
      ds->SetRowData(row, column, &v, sizeof v);
      return;
    }
    case plat::ftLargeint: {
      plat::Int64 v = sqlite3_column_int64(stmt, column);
      ds->SetRowData(row, column, &v, sizeof v);
      return;
    }
    case plat::ftFloat: {
      double v = sqlite3_column_double(stmt, column);
      ds->SetRowData(row, column, &v, sizeof v);
      return;
    }
    case plat::ftDate: case plat::ftTime: case plat::ftDateTime: {
      char native[8] = {};
      plat::DateTimeToNative(type, sqlite3_column_double(stmt, column), native);
      // The native form takes 8 bytes for a date with time and 4 for a date or a time alone.
      ds->SetRowData(row, column, native, type == plat::ftDateTime ? 8 : 4);
      return;
    }
    case plat::ftBlob: {
      const void* p = sqlite3_column_blob(stmt, column);
      // SQLite gives a null pointer for a blob of zero length; the empty literal stands in for it,
      // so that the value is stored as empty and not as NULL.
      ds->SetRowData(row, column, p ? p : "", sqlite3_column_bytes(stmt, column));
      return;
    }
    default: {
      const unsigned char* p = sqlite3_column_text(stmt, column);
      AnsiString text = plat::Utf8ToAnsi(p ? reinterpret_cast<const char*>(p) : "");
      if (type == plat::ftString) {
        // A declared length does not bind SQLite, so longer text can turn up here and is cut to
        // the field size. Strings are stored with their terminating zero, memos below by length
        // alone.
        if (text.size() > static_cast<size_t>(size)) text.resize(static_cast<size_t>(size));
        ds->SetRowData(row, column, text.c_str(), static_cast<Integer>(text.size()) + 1);
      } else {
        ds->SetRowData(row, column, text.data(), static_cast<Integer>(text.size()));
      }
      return;
    }
  }
}

// Runs a select into a new in-memory dataset that holds every row.
plat::TArrayDataSet* SelectToDataSet(TStatement& statement) {
  sqlite3_stmt* stmt = statement.Get();
  std::unique_ptr<plat::TArrayDataSet> ds(plat::Construct<plat::TArrayDataSet>());
  // The first step comes before the fields are defined, because ColumnType may need that row's
  // values. The loop below then stores this row before it steps on, so it is not lost.
  bool hasRow = statement.Step();
  int columns = sqlite3_column_count(stmt);
  std::vector<std::pair<TFieldType, Integer>> types;
  for (int c = 0; c < columns; ++c) {
    Integer size = 0;
    TFieldType type = ColumnType(stmt, c, hasRow, size);
    types.emplace_back(type, size);
    ds->FieldDefs()->Add(plat::Utf8ToAnsi(sqlite3_column_name(stmt, c)), type, size);
  }
  for (; hasRow; hasRow = statement.Step()) {
    Integer row = ds->AppendRow();
    for (int c = 0; c < columns; ++c) StoreValue(ds.get(), row, c, types[c].first, types[c].second, stmt);
  }
  ds->SetReadOnly(true);
  ds->Open();
  // Until here the pointer owns the dataset, so an error in a later row frees it; from here on the
  // caller owns it.
  return ds.release();
}

// Lets a unique_ptr release datasets the platform's way, through plat::Free.
struct TFreeDataSet {
  void operator()(plat::TDataSet* ds) const { plat::Free(ds); }
};

// ---- query object ------------------------------------------------------------

class TSQLiteQueryObject : public plat::TInterfaced<plat::TInterfacedObject, qrv::IQueryObject, IQueryRowCount> {
 public:
  TSQLiteQueryObject(TSQLiteConnectionRef connection, bool named)
      : FConnection(std::move(connection)), FNamed(named) {}

  void ResetParams() override { FParams.Clear(); }

  // In named mode a second call for the same name updates the parameter. In positional mode each
  // call appends one, even under a repeated name, because the order of the calls is what matches
  // the "?" marks.
  void CheckParamData(const AnsiString& paramName, Integer dataType, Integer dataSize, const void* data) override {
    // An auto-increment value is an ordinary integer when it is passed in.
    auto type = static_cast<TFieldType>(dataType == plat::ftAutoInc ? plat::ftInteger : dataType);
    TParam* param = FNamed ? FindParamByName(FParams, paramName) : nullptr;
    if (!param) param = FParams.CreateParam(type, paramName, plat::ptInput);
    param->SetDataType(type);
    // A given size or a blob type means the length must travel with the data; other values are
    // passed by pointer alone and read by their type.
    if (data && (dataSize > 0 || plat::IsBlobFieldType(type)))
      param->SetBlobData(data, dataSize);
    else
      param->SetData(data);
  }

  plat::TDataSet* OpenQuery(const AnsiString& sql, WordBool getForUse) override {
    TStatement statement(FConnection->Handle(), sql);
    BindParams(statement.Get(), FParams);
    plat::TArrayDataSet* ds = SelectToDataSet(statement);
    // Without getForUse the dataset belongs to this object and lives until it is destroyed; with
    // it the caller must free it.
    if (!getForUse) FOwned.emplace_back(ds);
    return ds;
  }

  WordBool ExecQuery(const AnsiString& sql) override {
    // Reset first, so that a statement that fails leaves -1 and not the count of the one before.
    FRows = -1;
    TStatement statement(FConnection->Handle(), sql);
    BindParams(statement.Get(), FParams);
    // Steps to the end, since SQLite does its work while stepping; rows that come back are
    // dropped.
    while (statement.Step()) {
    }
    FRows = sqlite3_changes(FConnection->Handle());
    return WordTrue;
  }

  Integer RowsAffected() override { return FRows; }

 private:
  TSQLiteConnectionRef FConnection;
  bool FNamed = false;
  TParams FParams;
  std::vector<std::unique_ptr<plat::TDataSet, TFreeDataSet>> FOwned;
  Integer FRows = -1;
};

// ---- statement updater -------------------------------------------------------

class TSQLiteUpdater : public plat::TInterfaced<plat::TInterfacedObject, qrv::ISQLUpdater, IQueryRowCount> {
 public:
  TSQLiteUpdater(TSQLiteConnectionRef connection, bool named) : FConnection(std::move(connection)), FNamed(named) {}
  ~TSQLiteUpdater() override {
    // A statement dropped inside its brackets leaves nothing half done.
    try {
      while (FUpdates > 0) EndUpdates(WordFalse);
    } catch (...) {
    }
  }

  AnsiString GetSQL() override { return FSQL; }
  void SetSQL(const AnsiString& sql) override { FSQL = sql; }

  // The returned parameter stays owned by FParams; the caller passes it back to SetParamData or
  // SetParamBlob before each Execute.
  TParam* AddParam(const AnsiString& name, Integer dataType) override {
    auto type = static_cast<TFieldType>(dataType == plat::ftAutoInc ? plat::ftInteger : dataType);
    return FParams.CreateParam(type, name, plat::ptInput);
  }
  void SetParamData(TParam* param, const void* data) override {
    if (param) param->SetData(data);
  }
  void SetParamBlob(TParam* param, const void* data, Integer size) override {
    if (param) param->SetBlobData(data, size);
  }

  // Compiles and binds anew on each call, so it takes the SQL and the parameter values as they are
  // at this moment.
  void Execute() override {
    FRows = -1;
    TStatement statement(FConnection->Handle(), FSQL);
    BindParams(statement.Get(), FParams);
    while (statement.Step()) {
    }
    FRows = sqlite3_changes(FConnection->Handle());
  }

  void BeginUpdates() override {
    // In named mode the outermost bracket rewrites the "?" marks with the parameters' names, in
    // the order they were added. The SQL and all parameters must therefore be set before; nested
    // brackets find the text already rewritten.
    if (FUpdates == 0 && FNamed) {
      std::vector<AnsiString> names;
      for (Integer i = 0; i < FParams.Count(); ++i) names.push_back(FParams[i]->Name());
      FSQL = NamePlaceholders(FSQL, names);
    }
    FConnection->Begin();
    // Counted only after Begin succeeded, so a failed start is not ended later.
    ++FUpdates;
  }

  void EndUpdates(WordBool commit) override {
    // Ends only brackets this updater opened, so a surplus call cannot close a transaction another
    // updater holds on the shared connection.
    if (FUpdates <= 0) return;
    --FUpdates;
    FConnection->End(commit != 0);
  }

  Integer RowsAffected() override { return FRows; }

 private:
  TSQLiteConnectionRef FConnection;
  bool FNamed = false;
  AnsiString FSQL;
  TParams FParams;
  Integer FUpdates = 0;
  Integer FRows = -1;
};

// ---- structure records --------------------------------------------------------

// Bounded readers of a structure record: a record comes from a caller and
// its lengths are checked against what the stream holds.
Integer ReadInt(plat::IStream* s) {
  unsigned char b[4] = {};
  plat::Cardinal got = 0;
  if (s->Read(b, 4, &got) != plat::S_OK || got != 4) throw EDatabaseError("Structure record is truncated");
  return static_cast<Integer>(b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24));
}

// A length followed by that many bytes without a terminator. The length is checked before memory
// is taken for it; zero gives an empty string and reads nothing more.
AnsiString ReadStr(plat::IStream* s) {
  Integer length = ReadInt(s);
  if (length < 0 || length > 4096) throw EDatabaseError("Structure record holds a bad string length");
  AnsiString text(static_cast<size_t>(length), '\0');
  plat::Cardinal got = 0;
  if (length > 0 && (s->Read(text.data(), static_cast<plat::Cardinal>(length), &got) != plat::S_OK ||
                     got != static_cast<plat::Cardinal>(length)))
    throw EDatabaseError("Structure record is truncated");
  return text;
}

plat::Byte ReadByte(plat::IStream* s) {
  plat::Byte b = 0;
  plat::Cardinal got = 0;
  if (s->Read(&b, 1, &got) != plat::S_OK || got != 1) throw EDatabaseError("Structure record is truncated");
  return b;
}

// The counterpart of ColumnType: a string of 40 is declared VARCHAR(40) and read back as a string
// of 40. Some types come back as their base type, for example a boolean as a smallint.
AnsiString ColumnDecl(plat::Byte fieldType, Integer size) {
  switch (fieldType) {
    case plat::ftString: case plat::ftFixedChar: case plat::ftWideString: case plat::ftGuid:
      return "VARCHAR(" + std::to_string(size > 0 ? size : 255) + ")";
    case plat::ftSmallint: case plat::ftBoolean: return "SMALLINT";
    case plat::ftInteger: case plat::ftWord: case plat::ftAutoInc: return "INTEGER";
    case plat::ftLargeint: return "BIGINT";
    case plat::ftFloat: case plat::ftCurrency: case plat::ftBCD: return "DOUBLE";
    case plat::ftDate: return "DATE";
    case plat::ftTime: return "TIME";
    case plat::ftDateTime: return "DATETIME";
    case plat::ftMemo: case plat::ftFmtMemo: return "TEXT";
    default: return "BLOB";
  }
}

// SQL cannot take a table, column or index name as a bound parameter, so names are checked here
// before they are joined into the text.
void CheckIdentifier(const AnsiString& name) {
  if (!IsSafeIdentifier(name)) throw EDatabaseError("Bad identifier: " + name);
}

}  // namespace

// ---- helpers ------------------------------------------------------------------

bool IsSafeIdentifier(const AnsiString& name) {
  if (name.empty() || name.size() > 128) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    // Digits and "$" may follow but not begin a name: "T_1$" passes, while "1T", a name with a
    // blank or quote and one with letters beyond ASCII do not.
    if (!letter && !(i > 0 && ((c >= '0' && c <= '9') || c == '$'))) return false;
  }
  return true;
}

AnsiString NamePlaceholders(const AnsiString& sql, const std::vector<AnsiString>& names) {
  return qrv::NameSQLPlaceholders(sql, [&](Integer index) {
    // The index counts from 0; a placeholder beyond the list gets an empty name.
    return index < static_cast<Integer>(names.size()) ? names[static_cast<size_t>(index)] : AnsiString();
  });
}

// ---- connection ---------------------------------------------------------------

TSQLiteConnection::TSQLiteConnection(const std::string& fileName) {
  if (sqlite3_open(fileName.c_str(), &FDb) != SQLITE_OK) {
    // SQLite usually hands out a connection even when opening fails. It holds the message, which
    // must be copied before the close, and the destructor will not run to close it.
    std::string message = FDb ? sqlite3_errmsg(FDb) : "out of memory";
    sqlite3_close(FDb);
    throw EDatabaseError("Cannot open " + fileName + ": " + message);
  }
}

TSQLiteConnection::~TSQLiteConnection() { sqlite3_close(FDb); }

void TSQLiteConnection::Exec(const std::string& utf8Sql) {
  char* error = nullptr;
  if (sqlite3_exec(FDb, utf8Sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    std::string message = error ? error : "unknown error";
    // SQLite allocated the message, so it is copied first and then given back.
    sqlite3_free(error);
    throw EDatabaseError(plat::Utf8ToAnsi(message));
  }
}

// Only the outermost Begin opens a transaction, and IMMEDIATE takes the write lock right away
// instead of at the first write. The depth grows after that succeeded, so a failed start leaves it
// at 0.
void TSQLiteConnection::Begin() {
  if (FDepth == 0) {
    Exec("BEGIN IMMEDIATE");
    FDoomed = false;
  }
  ++FDepth;
}

// Only the last End finishes the transaction, and one refused level spoils the whole: Begin,
// Begin, End(false), End(true) ends in ROLLBACK.
void TSQLiteConnection::End(bool commit) {
  if (FDepth <= 0) return;
  if (!commit) FDoomed = true;
  if (--FDepth > 0) return;
  // SQLite may have rolled back by itself after some errors.
  if (sqlite3_get_autocommit(FDb)) return;
  // Reached only while a transaction is still open; COMMIT or ROLLBACK without one would raise.
  Exec(FDoomed ? "ROLLBACK" : "COMMIT");
}

// ---- query manager ------------------------------------------------------------

TSQLiteQueryManager::TSQLiteQueryManager(const std::string& fileName, Integer options)
    : FConnection(std::make_shared<TSQLiteConnection>(fileName)), FOptions(options) {
  // Tests need no durability: skip the syncs that make each write slow.
  FConnection->Exec("PRAGMA synchronous = OFF");
  // Holds one counter per name. The primary key is what lets INSERT OR IGNORE and INSERT OR
  // REPLACE find an existing counter.
  FConnection->Exec("CREATE TABLE IF NOT EXISTS QrvGenerators (Name VARCHAR(64) PRIMARY KEY, Value BIGINT)");
}

TComPtr<TSQLiteQueryManager> CreateSQLiteQueryManager(const std::string& fileName, Integer options) {
  return TComPtr<TSQLiteQueryManager>(new TSQLiteQueryManager(fileName, options));
}

// The first column of the first row as text; no row and a NULL both give an empty string.
AnsiString TSQLiteQueryManager::Scalar(const AnsiString& sql) {
  TStatement statement(FConnection->Handle(), sql);
  return statement.Step() ? statement.Text(0) : AnsiString();
}

// Makes sure the counter's row exists and leaves the value of an existing one alone. The caller
// reads sqlite3_changes to learn whether a row was added.
void TSQLiteQueryManager::PrepareGenerator(const AnsiString& name, Integer delta) {
  TStatement insert(FConnection->Handle(), "INSERT OR IGNORE INTO QrvGenerators (Name, Value) VALUES (?, 0)");
  insert.BindText(1, name);
  insert.Step();
}

Integer TSQLiteQueryManager::GenerateKey(const AnsiString& ident, Integer delta) {
  AnsiString name = ident.empty() ? AnsiString("Global") : ident;
  // A leading "ss" is dropped, so "ssOrders" and "Orders" share a counter, and what remains is
  // looked up as a table name below.
  if (name.starts_with("ss")) name.erase(0, 2);
  sqlite3* db = FConnection->Handle();
  PrepareGenerator(name, delta);
  // Has to be read before the UPDATE, which sets the change count anew.
  bool created = sqlite3_changes(db) > 0;
  TStatement update(db, "UPDATE QrvGenerators SET Value = Value + ? WHERE Name = ?");
  sqlite3_bind_int(update.Get(), 1, delta);
  update.BindText(2, name);
  update.Step();
  TStatement select(db, "SELECT Value FROM QrvGenerators WHERE Name = ?");
  select.BindText(1, name);
  Integer result = select.Step() ? static_cast<Integer>(sqlite3_column_int64(select.Get(), 0)) : 0;
  // A new generator over an existing table starts above the keys it holds.
  if (created && IsSafeIdentifier(name) && ObjectExists(name, 0)) {
    // The name cannot be bound here, hence the IsSafeIdentifier test in the condition above.
    TStatement bounds(db, "SELECT Max(ID), Min(ID) FROM " + name);
    if (bounds.Step()) {
      // Negative keys count by their distance from zero: with keys from -50 to 10, top is 50, and
      // for a delta of 1 the key returned is 51. An empty table gives NULLs, which read as 0.
      plat::Int64 top = std::max<plat::Int64>(sqlite3_column_int64(bounds.Get(), 0),
                                              -sqlite3_column_int64(bounds.Get(), 1));
      if (top >= result) {
        result = static_cast<Integer>(top + delta);
        ResetSequence(name, result + 1);
      }
    }
  }
  return result;
}

// Object type 1 means an index, any other value a table. Names are compared without case, and the
// name is bound, so it needs no identifier check.
WordBool TSQLiteQueryManager::ObjectExists(const AnsiString& objectName, Integer objectType) {
  TStatement statement(FConnection->Handle(),
                       "SELECT count(*) FROM sqlite_master WHERE type = ? AND lower(name) = lower(?)");
  statement.BindText(1, objectType == 1 ? "index" : "table");
  statement.BindText(2, objectName);
  return plat::ToWordBool(statement.Step() && sqlite3_column_int(statement.Get(), 0) > 0);
}

WordBool TSQLiteQueryManager::GetObjectList(const AnsiString& objectName, Integer objectType,
                                            qrv::IAnsiStrings* list) {
  if (!list) return WordFalse;
  // An empty name lists everything. For indices the name is that of their table, not of the index.
  // SQLite's internal objects are left out, and the test on the name needs it bound twice.
  AnsiString sql = objectType == 1 ? "SELECT name FROM sqlite_master WHERE type = 'index' AND "
                                     "(? = '' OR lower(tbl_name) = lower(?)) AND name NOT LIKE 'sqlite_%'"
                                   : "SELECT name FROM sqlite_master WHERE type = 'table' AND "
                                     "(? = '' OR lower(name) = lower(?)) AND name NOT LIKE 'sqlite_%'";
  TStatement statement(FConnection->Handle(), sql);
  statement.BindText(1, objectName);
  statement.BindText(2, objectName);
  while (statement.Step()) list->Add(statement.Text(0));
  return WordTrue;
}

WordBool TSQLiteQueryManager::DeleteObject(const AnsiString& objectName, Integer objectType) {
  // A name that is not an identifier raises even if no such object exists; a valid but unknown one
  // just returns WordFalse.
  CheckIdentifier(objectName);
  if (!ObjectExists(objectName, objectType)) return WordFalse;
  FConnection->Exec((objectType == 1 ? "DROP INDEX " : "DROP TABLE ") + objectName);
  return WordTrue;
}

WordBool TSQLiteQueryManager::CreateUpdater(TComPtr<qrv::ISQLUpdater>& updater) {
  // Bit 1 of the options chooses named parameters over positional ones, here and for query
  // objects.
  updater = new TSQLiteUpdater(FConnection, (FOptions & 1) != 0);
  return WordTrue;
}

WordBool TSQLiteQueryManager::CreateQueryObject(TComPtr<qrv::IQueryObject>& query) {
  query = new TSQLiteQueryObject(FConnection, (FOptions & 1) != 0);
  return WordTrue;
}

void TSQLiteQueryManager::CheckStructure(plat::IStream* info) {
  if (!info) return;
  // Reads from the start, wherever the caller left the stream after writing the record.
  info->Seek(0, plat::STREAM_SEEK_SET, nullptr);
  CheckStructureRecord(info, 0);
}

// A record is its kind as a string followed by a body of that kind. COMPOUND holds a count and
// that many further records, read by recursion; the depth limit keeps a malformed record from
// exhausting the stack.
void TSQLiteQueryManager::CheckStructureRecord(plat::IStream* info, Integer depth) {
  if (depth > 8) throw EDatabaseError("Structure records nest too deep");
  AnsiString kind = ReadStr(info);
  if (kind == "TABLE") {
    CheckTable(info);
  } else if (kind == "INDEX") {
    CheckIndices(info);
  } else if (kind == "COMPOUND") {
    Integer count = ReadInt(info);
    for (Integer i = 0; i < count; ++i) CheckStructureRecord(info, depth + 1);
  } else {
    throw EDatabaseError("Unknown structure record: " + kind);
  }
}

// Reads the whole record and checks its names before any SQL runs, so a truncated one changes
// nothing. It is read to its end even if the table exists, because inside a COMPOUND the next
// record begins right there.
void TSQLiteQueryManager::CheckTable(plat::IStream* info) {
  AnsiString table = ReadStr(info);
  CheckIdentifier(table);
  Integer count = ReadInt(info);
  std::vector<std::pair<AnsiString, AnsiString>> columns;
  for (Integer i = 0; i < count; ++i) {
    AnsiString name = ReadStr(info);
    plat::Byte type = ReadByte(info);
    Integer size = ReadInt(info);
    ReadInt(info);  // reserved
    CheckIdentifier(name);
    columns.emplace_back(name, ColumnDecl(type, size));
  }
  if (!ObjectExists(table, 0)) {
    AnsiString sql = "CREATE TABLE " + table + " (";
    for (size_t i = 0; i < columns.size(); ++i)
      sql += (i ? ", " : "") + columns[i].first + " " + columns[i].second;
    FConnection->Exec(sql + ")");
    return;
  }
  // Upper case on both sides, as SQLite ignores case in column names and would refuse to add
  // "name" beside "NAME".
  std::set<AnsiString> present;
  TStatement pragma(FConnection->Handle(), "PRAGMA table_info(" + table + ")");
  while (pragma.Step()) present.insert(plat::AnsiUpperCase(pragma.Text(1)));
  // Only missing columns are added; the type and size of a column already there are not compared.
  for (auto& [name, decl] : columns)
    if (!present.count(plat::AnsiUpperCase(name)))
      FConnection->Exec("ALTER TABLE " + table + " ADD COLUMN " + name + " " + decl);
}

void TSQLiteQueryManager::CheckIndices(plat::IStream* info) {
  AnsiString table = ReadStr(info);
  CheckIdentifier(table);
  Integer count = ReadInt(info);
  for (Integer i = 0; i < count; ++i) {
    AnsiString name = ReadStr(info);
    AnsiString fields = ReadStr(info);
    ReadInt(info);  // reserved
    // An index is known by its name alone: if it exists, its fields are not compared with the
    // record's.
    if (!ObjectExists(name, 1)) CreateIndex(name, table, fields);
  }
}

WordBool TSQLiteQueryManager::ExecStoredProc(const AnsiString& procName, plat::TVariant& params) {
  return WordFalse;  // SQLite has no stored procedures
}

WordBool TSQLiteQueryManager::GetConnected() { return plat::ToWordBool(FConnected); }

// Only the flag changes; the database stays open from construction until the last holder of the
// connection is gone.
void TSQLiteQueryManager::SetConnected(WordBool value) { FConnected = value != 0; }

AnsiString TSQLiteQueryManager::GetDBParams(const AnsiString& ident) {
  auto it = FParams.find(ident);
  return it == FParams.end() ? AnsiString() : it->second;
}

void TSQLiteQueryManager::SetDBParams(const AnsiString& ident, const AnsiString& value) { FParams[ident] = value; }

WordBool TSQLiteQueryManager::RenameField(const AnsiString& tableName, const AnsiString& oldName,
                                          const AnsiString& newName) {
  CheckIdentifier(tableName);
  CheckIdentifier(oldName);
  CheckIdentifier(newName);
  // SQLite raises for an unknown column, so the old name is looked up first. A second call with
  // the same names finds nothing to rename and still returns WordTrue.
  bool found = false;
  TStatement pragma(FConnection->Handle(), "PRAGMA table_info(" + tableName + ")");
  while (pragma.Step()) found = found || plat::AnsiSameText(pragma.Text(1), oldName);
  if (found) FConnection->Exec("ALTER TABLE " + tableName + " RENAME COLUMN " + oldName + " TO " + newName);
  return WordTrue;
}

// Stores the value as the last one used: after a reset to 100, GenerateKey with a delta of 1 gives
// 101. A counter that does not exist yet is created.
WordBool TSQLiteQueryManager::ResetSequence(const AnsiString& ident, Integer value) {
  AnsiString name = ident.empty() ? AnsiString("Global") : ident;
  TStatement statement(FConnection->Handle(), "INSERT OR REPLACE INTO QrvGenerators (Name, Value) VALUES (?, ?)");
  statement.BindText(1, name);
  sqlite3_bind_int(statement.Get(), 2, value);
  statement.Step();
  return WordTrue;
}

void TSQLiteQueryManager::CreateIndex(const AnsiString& indexName, const AnsiString& tableName,
                                      const AnsiString& fields) {
  CheckIdentifier(indexName);
  CheckIdentifier(tableName);
  AnsiString list;
  size_t start = 0;
  // Splits the field list at semicolons, trims each part and skips empty ones: "Code; Name;"
  // becomes "Code, Name". The last part ends at the text's end, which moves start past it and
  // stops the loop.
  while (start <= fields.size()) {
    size_t end = fields.find(';', start);
    if (end == AnsiString::npos) end = fields.size();
    AnsiString field = fields.substr(start, end - start);
    while (!field.empty() && IsBlank(field.back())) field.pop_back();
    while (!field.empty() && IsBlank(field.front())) field.erase(0, 1);
    if (!field.empty()) {
      // Each field must be a plain column name, so a part such as "Code DESC" raises.
      CheckIdentifier(field);
      list += (list.empty() ? "" : ", ") + field;
    }
    start = end + 1;
  }
  FConnection->Exec("CREATE INDEX IF NOT EXISTS " + indexName + " ON " + tableName + " (" + list + ")");
}

void TSQLiteQueryManager::Synchronize(const char* module, const char* bookName, Integer key, Integer status,
                                      WordBool order) {
  // Notices are only recorded, in the order they came; null names are kept as empty strings.
  FNotices.push_back({module ? module : "", bookName ? bookName : "", key, status, order != 0});
}

}  // namespace qrvtest
