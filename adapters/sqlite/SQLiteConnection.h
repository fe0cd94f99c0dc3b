// One SQLite database connection: the file opened in WAL mode with full
// synchronisation and a busy timeout, its transaction brackets, and the
// prepared statements run on it. Text crosses as UTF-8: the Windows-1251
// text of the system is converted on the way in and out.
#pragma once
#include "TxBrackets.h"
#include "DataSet.h"
#include "Params.h"

#include <map>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_mutex;

namespace dbgate {

using plat::AnsiString;
using plat::Int64;
using plat::Integer;

constexpr Integer DefaultBusyTimeout = 10000;  // milliseconds

class TSQLiteConnection : public plat::TCustomConnection {
 public:
  TSQLiteConnection() = default;
  ~TSQLiteConnection() override;

  // The database file (created when missing).
  const AnsiString& DataBase() const { return FDataBase; }
  void SetDataBase(const AnsiString& value) { FDataBase = value; }
  Integer BusyTimeout() const { return FBusyTimeout; }
  // Full synchronisation (the default) makes every commit durable at once;
  // normal leaves the last commits to the next checkpoint.
  bool FullSync() const { return FFullSync; }
  void SetFullSync(bool value) { FFullSync = value; }
  void SetBusyTimeout(Integer value) { FBusyTimeout = value; }
  sqlite3* Handle() const { return FHandle; }

  // A statement without parameters or rows (pragmas, brackets, DDL).
  void Exec(const char* sql);
  // Rows the last statement changed.
  Integer Changes() const;
  // Rows changed by every statement since the connection opened.
  Int64 TotalChanges() const;
  [[noreturn]] void RaiseError(int code) const;

  // ---------------------------------------------------------- transactions
  bool InTransaction() const;
  // Brackets nest: the outermost begins (BEGIN IMMEDIATE, so a writer never
  // meets a lock it cannot wait for) and ends the real transaction; a
  // rollback inside makes the whole transaction roll back.
  void BeginBracket();
  // Answers whether the work was committed.
  bool EndBracket(bool commit);
  // Rolls back whatever is open and forgets the brackets. Keys the
  // transaction drew go back into their generators as used, so that no key
  // is ever given out twice.
  void Rollback();
  Integer Depth() const { return FBrackets.Depth(); }

  // Keys drawn inside the open transaction, per generator; a rollback must
  // not give them out again.
  std::map<AnsiString, Int64>& IssuedKeys() { return FIssuedKeys; }

 protected:
  void DoConnect() override;
  void DoDisconnect() override;
  bool GetConnected() const override { return FHandle != nullptr; }

 private:
  void Finish(bool commit);
  void KeepIssuedKeys();

  AnsiString FDataBase;
  Integer FBusyTimeout = DefaultBusyTimeout;
  bool FFullSync = true;
  sqlite3* FHandle = nullptr;
  TTxBrackets FBrackets;
  std::map<AnsiString, Int64> FIssuedKeys;
};

// Holds a connection's own lock for a scope. Every call on an open
// connection takes that lock; a result read cell by cell makes a dozen
// calls a row, so the read holds it once and the calls inside take it again
// without waiting. Nothing that takes another lock runs inside.
class TSQLiteHold {
 public:
  explicit TSQLiteHold(const TSQLiteConnection* connection);
  ~TSQLiteHold();
  TSQLiteHold(const TSQLiteHold&) = delete;
  TSQLiteHold& operator=(const TSQLiteHold&) = delete;

 private:
  sqlite3_mutex* FMutex = nullptr;
};

// A prepared statement of a connection, finalised with this object.
class TSQLiteStatement {
 public:
  // sql is Windows-1251 text.
  TSQLiteStatement(TSQLiteConnection* connection, std::string_view sql);
  ~TSQLiteStatement();
  TSQLiteStatement(const TSQLiteStatement&) = delete;
  TSQLiteStatement& operator=(const TSQLiteStatement&) = delete;

  sqlite3_stmt* Handle() const { return FHandle; }
  TSQLiteConnection* Connection() const { return FConnection; }
  void BindText(int index, std::string_view ansi);
  void BindInt(int index, Int64 value);
  // True while a row is there; raises on a database error.
  bool Step();
  // Runs to the end.
  void Run();
  // A column of the current row.
  Int64 ColumnInt(int column) const;
  AnsiString ColumnText(int column) const;

 private:
  void CheckNothingFollows(const char* tail, const char* end);

  TSQLiteConnection* FConnection = nullptr;
  sqlite3_stmt* FHandle = nullptr;
};

}  // namespace dbgate
