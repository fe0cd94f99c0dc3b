// One PostgreSQL session over libpq: opened from keyword arrays (no
// connection string is ever assembled from the settings, so a value cannot
// smuggle in another keyword), with UTF-8 as the client encoding, ISO dates
// and floats printed so that they read back exactly. Statements run with
// the extended protocol, one statement per text and every value bound.
// Transaction brackets nest as the SQLite adapter's do; after an error the
// server keeps the transaction failed until it is rolled back.
#pragma once
#include "TxBrackets.h"
#include "DataSet.h"

#include <memory>
#include <string>
#include <vector>

struct pg_conn;
struct pg_result;

namespace dbgate {

using plat::AnsiString;
using plat::Int64;
using plat::Integer;

// A result of libpq, cleared with this object.
struct TPGResultFree {
  void operator()(pg_result* result) const;
};
using TPGResult = std::unique_ptr<pg_result, TPGResultFree>;

// The values of one statement's parameters in the form libpq takes them.
struct TPGBinding {
  std::vector<unsigned int> Types;    // type oids, 0 lets the server infer
  std::vector<std::string> Values;    // text forms (UTF-8) or raw bytes
  std::vector<char> Nulls;            // 1 for a null value
  std::vector<int> Formats;           // 0 text, 1 binary
  void Add(unsigned int type, std::string value, bool null, bool binary = false);
  void Clear();
};

// What the server is reached with.
struct TPGSettings {
  AnsiString Server;   // host name or address
  AnsiString Port;
  AnsiString DataBase;
  AnsiString UserName;
  AnsiString Password;
  AnsiString SSLMode;
  Integer ConnectTimeout = 15;  // seconds
};

class TPGConnection : public plat::TCustomConnection {
 public:
  TPGConnection() = default;
  ~TPGConnection() override;

  TPGSettings& Settings() { return FSettings; }
  pg_conn* Handle() const { return FHandle; }

  // Runs one statement (sql is Windows-1251) with its bound values and
  // answers its result; a server error raises EDatabaseError.
  TPGResult Run(std::string_view sql, const TPGBinding* binding = nullptr);
  // The same inside a read-only transaction of its own (a read-only
  // savepoint inside an open transaction) with the guard's statement time
  // bound, undone after it whatever it did.
  TPGResult RunGuarded(std::string_view sql, const TPGBinding* binding, const plat::TStatementGuard& guard);
  // A statement without parameters or rows (brackets, DDL).
  void Exec(const char* sql);

  // ---------------------------------------------------------- transactions
  bool InTransaction() const;
  // The server refuses every statement of a transaction after an error
  // until it is rolled back.
  bool TransactionFailed() const;
  // Brackets nest: the outermost begins and ends the real transaction; a
  // rollback inside makes the whole transaction roll back.
  void BeginBracket();
  // Answers whether the work was committed.
  bool EndBracket(bool commit);
  void Rollback();
  Integer Depth() const { return FBrackets.Depth(); }

 protected:
  void DoConnect() override;
  void DoDisconnect() override;
  bool GetConnected() const override { return FHandle != nullptr; }

 private:
  [[noreturn]] void RaiseError(const pg_result* result) const;
  void Finish(bool commit);

  TPGSettings FSettings;
  pg_conn* FHandle = nullptr;
  TTxBrackets FBrackets;
};

// Text between the system and the server: Windows-1251 to UTF-8 and back.
// The one byte PostgreSQL text cannot hold, NUL, travels as the private-use
// character U+E000, which no Windows-1251 text can contain otherwise.
std::string PGText(std::string_view ansi);
AnsiString AnsiOfPG(std::string_view utf8);

}  // namespace dbgate
