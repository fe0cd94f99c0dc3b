// The part of the SQL Server adapter that any ODBC server shares: the
// server, user and password parameters, queries and their parameters, and
// transaction brackets on the query's pooled connection. Queries take
// named markers (":Name").
#pragma once
#include "DataBaseAdapter.h"
#include "ODBCConnection.h"

namespace dbgate {

class TServerQuery;

class TDACAdapter : public TDataBaseAdapter {
 public:
  AnsiString GetParam(const AnsiString& Name) override;
  void SetParam(const AnsiString& Name, const AnsiString& Value) override;
  AnsiString GetQuerySQL(TDataSet* Query) override;
  void SetQuerySQL(TDataSet* Query, const AnsiString& SQL) override;
  void ExecuteQuery(TDataSet* Query) override;
  Integer GetOptions() override { return optNamedParams; }
  WordBool BeginTransaction(TDataSet* Query) override;
  WordBool EndTransaction(TDataSet* Query, WordBool Commit) override;
  TParam* CreateQueryParam(TDataSet* Query) override;
  Integer GetQueryParamCount(TDataSet* Query) override;
  TParam* GetQueryParameter(TDataSet* Query, Integer Index) override;
  void ResetQueryParams(TDataSet* Query) override;
  bool InTransaction(TCustomConnection* Connection) override;
  void RollbackConnection(TCustomConnection* Connection) override;
  AnsiString ConnectionVersion(TCustomConnection* Connection) override;

 protected:
  // The query as one of this adapter's; anything else raises.
  TServerQuery* CheckQuery(TDataSet* Query) const;
  // A query on the calling thread's pooled connection.
  TServerQuery* NewServerQuery();

  AnsiString FServer;
  AnsiString FUserName;
  AnsiString FPassword;
  bool FUseTransactions = false;
};

TODBCConnection* AsODBC(TCustomConnection* connection);

}  // namespace dbgate
