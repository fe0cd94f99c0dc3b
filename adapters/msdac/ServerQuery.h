// A query of the SQL Server adapter: SQL text with ":Name" and "?" markers
// and its parameters, run through the pooled ODBC connection of the thread
// that created it, which it holds until it is freed. The markers become
// ODBC's "?" outside literals and comments, each bound to its parameter
// (a name used twice is bound twice). Whether the query writes its
// statements to the SQL log is fixed when it is created.
#pragma once
#include "ArrayDataSet.h"
#include "ODBCConnection.h"
#include "Params.h"

namespace dbgate {

class TDACAdapter;

class TServerQuery : public plat::TArrayDataSet {
 public:
  TServerQuery(TDACAdapter* adapter, TODBCConnection* connection, bool logged);
  ~TServerQuery() override;

  const AnsiString& SQL() const { return FSQL; }
  void SetSQL(const AnsiString& value);
  plat::TParams& Params() { return FParams; }
  void ExecSQL();
  plat::Integer RowsAffected() const override { return FRowsAffected; }

  TDACAdapter* Adapter() const { return FAdapter; }
  TODBCConnection* Connection() const { return FConnection; }
  bool Logged() const { return FLogged; }

 protected:
  void DoBeforeOpen() override;
  void InternalClose() override;

 private:
  // The statement with ODBC markers and the parameter of each marker.
  AnsiString Statement(std::vector<const plat::TParam*>& values) const;
  template <class F>
  void Logging(plat::Integer flag, F&& action);

  TDACAdapter* FAdapter = nullptr;
  TODBCConnection* FConnection = nullptr;
  bool FLogged = false;
  plat::Integer FRowsAffected = -1;
  AnsiString FSQL;
  plat::TParams FParams;
};

// sql with every marker turned into "?", and the parameter of each.
AnsiString ODBCMarkers(const AnsiString& sql, const plat::TParams& params, std::vector<const plat::TParam*>& values);

}  // namespace dbgate
