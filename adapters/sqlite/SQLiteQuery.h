// A query of the SQLite adapter: SQL text with ":Name" and "?" markers, its
// parameters, and its result read whole into memory when it opens (so the
// record count is exact and the columns are known even when no row came).
// It holds its thread's pooled connection from creation until it is freed.
#pragma once
#include "ArrayDataSet.h"
#include "Params.h"
#include "SQLiteConnection.h"

namespace dbgate {

class TSQLiteAdapter;

class TSQLiteQuery : public plat::TArrayDataSet {
 public:
  TSQLiteQuery(TSQLiteAdapter* adapter, TSQLiteConnection* connection);
  ~TSQLiteQuery() override;

  const AnsiString& SQL() const { return FSQL; }
  void SetSQL(const AnsiString& value);
  plat::TParams& Params() { return FParams; }
  // Runs the statement without reading a result.
  void ExecSQL();
  plat::Integer RowsAffected() const override { return FRowsAffected; }
  // Read-only by the engine's own judgement of the prepared statement, and
  // the time bound through the connection's progress handler.
  bool SetStatementGuard(const plat::TStatementGuard& guard) override;

  TSQLiteAdapter* Adapter() const { return FAdapter; }
  TSQLiteConnection* Connection() const { return FConnection; }

 protected:
  void DoBeforeOpen() override;
  void InternalClose() override;

 private:
  // The statement prepared with every marker bound to its parameter.
  std::unique_ptr<TSQLiteStatement> Prepare();
  // Runs action, writing the statement (flag) or its failure to the SQL log.
  template <class F>
  void Logged(plat::Integer flag, F&& action);
  // Runs action (which steps statements of the query) within the guard's
  // time bound.
  template <class F>
  void Bounded(F&& action);

  TSQLiteAdapter* FAdapter = nullptr;
  plat::Integer FRowsAffected = -1;
  TSQLiteConnection* FConnection = nullptr;
  AnsiString FSQL;
  plat::TParams FParams;
  plat::TStatementGuard FGuard;
};

}  // namespace dbgate
