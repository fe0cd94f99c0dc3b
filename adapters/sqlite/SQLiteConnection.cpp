/*
 * Opens and closes the SQLite handle, registers code-page-aware case functions on it, and runs
 * transactions and prepared statements through it. Brackets are counted by FBrackets, and closing
 * the outermost one leads to Finish, which commits or rolls back. FIssuedKeys gathers the keys
 * drawn in a transaction: a commit drops them, while a rollback writes them back once the
 * transaction is gone. Engine errors leave as EDatabaseError with the message converted to ANSI.
 */
#include "SQLiteConnection.h"

#include "CodePage.h"
#include "Files.h"
#include "FormatText.h"

#include <sqlite3.h>

namespace dbgate {

// ---------------------------------------------------------------- connection

namespace {

// upper() and lower() that know the Cyrillic letters of the system's code
// page, as the built-in ones change ASCII letters only. Characters outside
// the code page pass unchanged.
template <bool Upper>
void ChangeCase(sqlite3_context* context, int, sqlite3_value** args) {
  if (sqlite3_value_type(args[0]) == SQLITE_NULL) return sqlite3_result_null(context);
  // The text is fetched before its byte count, because fetching may convert a number to text and
  // the count must be of that form.
  const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(args[0]));
  const char* end = p + sqlite3_value_bytes(args[0]);
  std::string out;
  out.reserve(static_cast<size_t>(end - p));
  while (p < end) {
    char32_t cp = 0;
    int length = plat::DecodeUtf8(p, end, cp);
    plat::Byte b = 0;
    // A byte that does not decode is copied as it is and skipped alone, so malformed text passes
    // through and the loop still ends.
    if (length == 0) {
      out += *p++;
      continue;
    }
    // For upper(), U+0430 is byte 0xE0 in the code page, changes to 0xC0 and is written back as
    // U+0410.
    if (plat::TryUnicodeToCp1251(cp, b)) {
      plat::Byte changed = Upper ? plat::AnsiUpperChar(b) : plat::AnsiLowerChar(b);
      if (changed != b) cp = plat::Cp1251ToUnicode(changed);
    }
    char buf[4];
    out.append(buf, static_cast<size_t>(plat::EncodeUtf8(cp, buf)));
    p += length;
  }
  // SQLite must copy the result here, as the buffer dies on return.
  sqlite3_result_text64(context, out.data(), out.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

void RegisterFunctions(sqlite3* handle) {
  constexpr int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
  sqlite3_create_function_v2(handle, "upper", 1, flags, nullptr, &ChangeCase<true>, nullptr, nullptr, nullptr);
  sqlite3_create_function_v2(handle, "lower", 1, flags, nullptr, &ChangeCase<false>, nullptr, nullptr, nullptr);
}

}  // namespace

TSQLiteConnection::~TSQLiteConnection() { DoDisconnect(); }

void TSQLiteConnection::RaiseError(int code) const {
  AnsiString message = FHandle ? plat::Utf8ToAnsi(sqlite3_errmsg(FHandle)) : AnsiString(sqlite3_errstr(code));
  throw plat::EDatabaseError(message);
}

void TSQLiteConnection::DoConnect() {
  if (FDataBase.empty()) plat::DatabaseError("The DataBase parameter names no file");
  sqlite3* handle = nullptr;
  int rc = sqlite3_open_v2(plat::ToSysPath(FDataBase).c_str(), &handle,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
  FHandle = handle;
  // A failed open usually still yields a handle; its message is read first, then the handle must
  // be closed all the same.
  if (rc != SQLITE_OK) {
    AnsiString message = plat::Utf8ToAnsi(handle ? sqlite3_errmsg(handle) : sqlite3_errstr(rc));
    sqlite3_close_v2(handle);
    FHandle = nullptr;
    plat::DatabaseError(message + " (" + FDataBase + ")");
  }
  try {
    sqlite3_busy_timeout(FHandle, FBusyTimeout);
    RegisterFunctions(FHandle);
    Exec("pragma journal_mode=WAL");
    Exec(FFullSync ? "pragma synchronous=FULL" : "pragma synchronous=NORMAL");
  } catch (...) {
    DoDisconnect();
    throw;
  }
}

void TSQLiteConnection::DoDisconnect() {
  if (!FHandle) return;
  if (InTransaction()) {
    try {
      // Rollback also returns the issued keys to their generators, which a bare close would not
      // do. Its failure must not escape, since the destructor comes this way.
      Rollback();
    } catch (const std::exception&) {
      // closing rolls back anyway
    }
  }
  // Statements that are still alive do not block this close; SQLite frees the connection when the
  // last of them is finalised.
  sqlite3_close_v2(FHandle);
  FHandle = nullptr;
  FBrackets.Reset();
  FIssuedKeys.clear();
}

void TSQLiteConnection::Exec(const char* sql) {
  if (!FHandle) plat::DatabaseError("The database connection is closed");
  int rc = sqlite3_exec(FHandle, sql, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) RaiseError(rc);
}

// Without an open connection the mutex is null, and SQLite's enter and leave do nothing on null.
TSQLiteHold::TSQLiteHold(const TSQLiteConnection* connection)
    : FMutex(connection && connection->Handle() ? sqlite3_db_mutex(connection->Handle()) : nullptr) {
  sqlite3_mutex_enter(FMutex);
}

TSQLiteHold::~TSQLiteHold() { sqlite3_mutex_leave(FMutex); }

Integer TSQLiteConnection::Changes() const { return FHandle ? sqlite3_changes(FHandle) : 0; }

Int64 TSQLiteConnection::TotalChanges() const { return FHandle ? sqlite3_total_changes64(FHandle) : 0; }

// ---------------------------------------------------------------- transactions

bool TSQLiteConnection::InTransaction() const { return FHandle && !sqlite3_get_autocommit(FHandle); }

void TSQLiteConnection::BeginBracket() {
  const bool begin = FBrackets.MustBegin(InTransaction());
  // BEGIN runs before the bracket is counted, so a failed BEGIN leaves the count as it was.
  if (begin) Exec("BEGIN IMMEDIATE");
  FBrackets.Opened(begin);
}

bool TSQLiteConnection::EndBracket(bool commit) {
  // An inner bracket ends nothing real yet, so it just echoes the caller's wish; the outermost one
  // decides for the whole transaction.
  if (FBrackets.Closed(commit, InTransaction()) != TTxBrackets::beOutermost) return commit;
  const bool committed = FBrackets.MayCommit(commit);
  Finish(committed);
  return committed;
}

void TSQLiteConnection::Finish(bool commit) {
  FBrackets.ClearDoom();
  if (!commit) {
    Rollback();
    return;
  }
  try {
    Exec("COMMIT");
  } catch (...) {
    // A failed COMMIT can leave the transaction open, for instance when the file is busy, so it is
    // ended here before the error goes on.
    Rollback();
    throw;
  }
  FIssuedKeys.clear();
}

void TSQLiteConnection::Rollback() {
  FBrackets.Reset();
  // SQLite ends the transaction by itself on some errors, and a ROLLBACK would then fail. The keys
  // are written after it, or they would be undone with the rest.
  if (InTransaction()) Exec("ROLLBACK");
  KeepIssuedKeys();
}

void TSQLiteConnection::KeepIssuedKeys() {
  auto keys = std::move(FIssuedKeys);
  FIssuedKeys.clear();
  for (const auto& [name, key] : keys) {
    // With the row back at 100 and key 105 issued, VALUE becomes 105; a row already raised to 110
    // by another connection stays at 110.
    TSQLiteStatement st(this, "update DBGATE_GENERATORS set VALUE = max(VALUE, ?1) where NAME = ?2");
    st.BindInt(1, key);
    st.BindText(2, name);
    st.Run();
  }
}

// ---------------------------------------------------------------- statements

TSQLiteStatement::TSQLiteStatement(TSQLiteConnection* connection, std::string_view sql) : FConnection(connection) {
  if (!connection || !connection->Handle()) plat::DatabaseError("The database connection is closed");
  std::string text = plat::AnsiToUtf8(sql);
  const char* tail = nullptr;
  int rc = sqlite3_prepare_v2(connection->Handle(), text.c_str(), static_cast<int>(text.size()), &FHandle, &tail);
  if (rc != SQLITE_OK) connection->RaiseError(rc);
  // Blank or comment-only text prepares without an error but yields no statement.
  if (!FHandle) plat::DatabaseError("The statement is empty");
  CheckNothingFollows(tail, text.c_str() + text.size());
}

// A second statement in the text would be left unrun without a word.
void TSQLiteStatement::CheckNothingFollows(const char* tail, const char* end) {
  while (tail && tail < end) {
    sqlite3_stmt* next = nullptr;
    const char* rest = nullptr;
    int rc = sqlite3_prepare_v2(FConnection->Handle(), tail, static_cast<int>(end - tail), &next, &rest);
    sqlite3_finalize(next);
    // "select 1; select 2" is refused, while "select 1; -- note" passes because its tail compiles
    // to nothing. Text that does not compile counts as more, too.
    if (rc != SQLITE_OK || next) {
      // This runs inside the constructor, whose throw skips the destructor, so the statement is
      // finalised by hand.
      sqlite3_finalize(FHandle);
      FHandle = nullptr;
      plat::DatabaseError("A query runs one statement; the text holds more");
    }
    if (rest == tail) break;
    tail = rest;
  }
}

TSQLiteStatement::~TSQLiteStatement() { sqlite3_finalize(FHandle); }

void TSQLiteStatement::BindText(int index, std::string_view ansi) {
  std::string text = plat::AnsiToUtf8(ansi);
  int rc = sqlite3_bind_text64(FHandle, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  if (rc != SQLITE_OK) FConnection->RaiseError(rc);
}

void TSQLiteStatement::BindInt(int index, Int64 value) {
  int rc = sqlite3_bind_int64(FHandle, index, value);
  if (rc != SQLITE_OK) FConnection->RaiseError(rc);
}

bool TSQLiteStatement::Step() {
  int rc = sqlite3_step(FHandle);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  FConnection->RaiseError(rc);
}

void TSQLiteStatement::Run() {
  while (Step()) {
  }
}

}  // namespace dbgate

namespace dbgate {

Int64 TSQLiteStatement::ColumnInt(int column) const { return sqlite3_column_int64(FHandle, column); }

AnsiString TSQLiteStatement::ColumnText(int column) const {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(FHandle, column));
  return plat::Utf8ToAnsi(std::string_view(text ? text : "", static_cast<size_t>(sqlite3_column_bytes(FHandle, column))));
}

}  // namespace dbgate
