// One ODBC connection (unixODBC; FreeTDS reaches SQL Server, and any other
// driver can stand in): its environment and connection handles, statements
// run with every value bound, results read whole into a dataset, and
// transaction brackets over the autocommit switch. Text crosses as UTF-16
// through the wide entry points, so the driver's own character set settings
// do not matter.
#pragma once
#include "TxBrackets.h"
#include "ArrayDataSet.h"
#include "Params.h"

#include <string>
#include <vector>

namespace dbgate {

using plat::AnsiString;
using plat::Int64;
using plat::Integer;

// What the driver is reached with.
struct TODBCSettings {
  AnsiString Driver = "FreeTDS";
  AnsiString Server;
  AnsiString Port;
  AnsiString DataBase;
  AnsiString UserName;
  AnsiString Password;
  bool TrustedConnection = false;  // the operating system's login instead of a password
};

// One value of a connection string: wrapped in braces, with "}" doubled,
// whenever it holds anything that could end it or start another pair.
AnsiString ODBCConnValue(const AnsiString& value);
// The connection string of settings.
AnsiString ODBCConnectionString(const TODBCSettings& settings);

class TODBCConnection : public plat::TCustomConnection {
 public:
  TODBCConnection() = default;
  ~TODBCConnection() override;

  TODBCSettings& Settings() { return FSettings; }
  void* Handle() const { return FDbc; }

  // Runs sql (Windows-1251, "?" markers) with values bound to the markers
  // in order. With result, the first result set is stored there whole.
  // Answers the rows the statement changed (-1 when the driver cannot tell).
  Integer Run(const AnsiString& sql, const std::vector<const plat::TParam*>& values,
              plat::TArrayDataSet* result);

  // ---------------------------------------------------------- transactions
  bool InTransaction() const { return FInTransaction; }
  // Brackets nest: the outermost turns autocommit off, the end of the
  // outermost commits or rolls back and turns it on again; a rollback
  // inside makes the whole transaction roll back.
  void BeginBracket();
  bool EndBracket(bool commit);
  void Rollback();

  // The server's product name and version as the driver reports them.
  AnsiString ServerVersion();

 protected:
  void DoConnect() override;
  void DoDisconnect() override;
  bool GetConnected() const override { return FDbc != nullptr; }

 private:
  void Finish(bool commit);
  void SetAutoCommit(bool on);

  TODBCSettings FSettings;
  void* FEnv = nullptr;
  void* FDbc = nullptr;
  bool FInTransaction = false;
  TTxBrackets FBrackets;
};

}  // namespace dbgate
