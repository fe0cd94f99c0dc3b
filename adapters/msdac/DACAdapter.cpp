/*
 * Carries out the adapter's query, parameter and transaction calls on server queries and their
 * ODBC connection. Methods that take a query pass it through CheckQuery first, so a foreign query
 * raises before anything is changed. Transactions are brackets kept by the query's connection, and
 * they do something only after the UseTransactions parameter has turned them on.
 */
#include "DACAdapter.h"

#include "Collation.h"
#include "FormatText.h"
#include "ServerQuery.h"

namespace dbgate {

TODBCConnection* AsODBC(TCustomConnection* connection) {
  // A null pointer fails the cast as well, so callers get a usable connection or an exception.
  auto* odbc = dynamic_cast<TODBCConnection*>(connection);
  if (!odbc) plat::DatabaseError("Not a connection of the SQL Server adapter");
  return odbc;
}

AnsiString TDACAdapter::GetParam(const AnsiString& Name) {
  if (plat::AnsiSameText(Name, "Server")) return FServer;
  if (plat::AnsiSameText(Name, "UserName")) return FUserName;
  if (plat::AnsiSameText(Name, "Password")) return FPassword;
  if (plat::AnsiSameText(Name, "UseTransactions")) return FUseTransactions ? "YES" : "NO";
  return TDataBaseAdapter::GetParam(Name);
}

void TDACAdapter::SetParam(const AnsiString& Name, const AnsiString& Value) {
  if (plat::AnsiSameText(Name, "Server"))
    FServer = Value;
  else if (plat::AnsiSameText(Name, "UserName"))
    FUserName = Value;
  else if (plat::AnsiSameText(Name, "Password"))
    FPassword = Value;
  else if (plat::AnsiSameText(Name, "UseTransactions"))
    FUseTransactions = !plat::AnsiSameText(Value, "NO");
  // The base class receives every pair, including those already stored above.
  TDataBaseAdapter::SetParam(Name, Value);
}

bool TDACAdapter::InTransaction(TCustomConnection* Connection) { return AsODBC(Connection)->InTransaction(); }

void TDACAdapter::RollbackConnection(TCustomConnection* Connection) { AsODBC(Connection)->Rollback(); }

AnsiString TDACAdapter::ConnectionVersion(TCustomConnection* Connection) { return AsODBC(Connection)->ServerVersion(); }

TServerQuery* TDACAdapter::CheckQuery(TDataSet* Query) const {
  // A null query raises too. Comparing the adapter also turns away queries that belong to another
  // instance of this same class.
  auto* query = dynamic_cast<TServerQuery*>(Query);
  if (!query || query->Adapter() != this) plat::DatabaseError("Not a query of this database adapter");
  return query;
}

TServerQuery* TDACAdapter::NewServerQuery() {
  TCustomConnection* connection = GetPoolConnection();
  try {
    // If the cast or the construction raises, there is no query to give the connection back later,
    // so the handler releases it before passing the error on.
    return plat::Construct<TServerQuery>(this, AsODBC(connection), SQLLogType() != sltNone);
  } catch (...) {
    ReleaseConnection(connection);
    throw;
  }
}

AnsiString TDACAdapter::GetQuerySQL(TDataSet* Query) { return CheckQuery(Query)->SQL(); }

void TDACAdapter::SetQuerySQL(TDataSet* Query, const AnsiString& SQL) { CheckQuery(Query)->SetSQL(SQL); }

void TDACAdapter::ExecuteQuery(TDataSet* Query) { CheckQuery(Query)->ExecSQL(); }

TParam* TDACAdapter::CreateQueryParam(TDataSet* Query) { return CheckQuery(Query)->Params().AddParameter(); }

Integer TDACAdapter::GetQueryParamCount(TDataSet* Query) { return CheckQuery(Query)->Params().Count(); }

TParam* TDACAdapter::GetQueryParameter(TDataSet* Query, Integer Index) {
  plat::TParams& params = CheckQuery(Query)->Params();
  if (Index < 0 || Index >= params.Count())
    throw plat::EListError(plat::CFormat("List index out of bounds (%d)", {Index}));
  return params.Items(Index);
}

void TDACAdapter::ResetQueryParams(TDataSet* Query) { CheckQuery(Query)->Params().Clear(); }

WordBool TDACAdapter::BeginTransaction(TDataSet* Query) {
  TServerQuery* query = CheckQuery(Query);
  // With transactions off the caller gets false and no bracket is opened; EndTransaction makes the
  // same test, so the pair stays balanced.
  if (!FUseTransactions) return plat::WordFalse;
  query->Connection()->BeginBracket();
  return plat::WordTrue;
}

WordBool TDACAdapter::EndTransaction(TDataSet* Query, WordBool Commit) {
  TServerQuery* query = CheckQuery(Query);
  if (!FUseTransactions) return plat::WordFalse;
  // The answer tells whether the outcome matched the request. A commit that the connection turned
  // into a rollback gives false == true, so false; a requested rollback gives false == false, so
  // true.
  return plat::ToWordBool(query->Connection()->EndBracket(Commit != 0) == (Commit != 0));
}

}  // namespace dbgate
