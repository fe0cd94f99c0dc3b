// A query of the PostgreSQL adapter: SQL text with ":Name" and "?" markers,
// its parameters, and its result read whole into memory when it opens. The
// markers become the server's "$n" outside literals and comments; a name
// used several times is one "$n". The query holds its thread's pooled
// connection from creation until it is freed.
#pragma once
#include "ArrayDataSet.h"
#include "PGConnection.h"
#include "Params.h"

namespace dbgate {

class TPGAdapter;

class TPGQuery : public plat::TArrayDataSet {
 public:
  TPGQuery(TPGAdapter* adapter, TPGConnection* connection);
  ~TPGQuery() override;

  const AnsiString& SQL() const { return FSQL; }
  void SetSQL(const AnsiString& value);
  plat::TParams& Params() { return FParams; }
  // Runs the statement without reading a result.
  void ExecSQL();
  plat::Integer RowsAffected() const override { return FRowsAffected; }
  // A read-only transaction and the server's statement_timeout.
  bool SetStatementGuard(const plat::TStatementGuard& guard) override;

  TPGAdapter* Adapter() const { return FAdapter; }
  TPGConnection* Connection() const { return FConnection; }

 protected:
  void DoBeforeOpen() override;
  void InternalClose() override;

 private:
  // The statement in the server's form with every marker's value bound.
  TPGResult Run();
  template <class F>
  void Logged(plat::Integer flag, F&& action);

  TPGAdapter* FAdapter = nullptr;
  TPGConnection* FConnection = nullptr;
  plat::Integer FRowsAffected = -1;
  AnsiString FSQL;
  plat::TParams FParams;
  plat::TStatementGuard FGuard;
};

// sql with its markers turned into "$n", one number per parameter, and the
// parameters in the order of their numbers; raises EDatabaseError for a
// marker without a parameter.
AnsiString NumberPGMarkers(const AnsiString& sql, const plat::TParams& params,
                           std::vector<const plat::TParam*>& ordered);

}  // namespace dbgate
