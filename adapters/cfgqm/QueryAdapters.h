// The query objects and statement updaters a configuration query manager
// hands out: each owns one adapter query of the manager's connection and is
// used by one thread at a time.
#pragma once
#include "CfgQueryManager.h"
#include "QueryMan.h"

namespace dbgate {

class TQueryObjectAdapter
    : public plat::TInterfaced<plat::TInterfacedObject, qrv::IQueryObject, qrv::IQueryRowCount> {
 public:
  explicit TQueryObjectAdapter(TCfgQueryManager* manager);
  ~TQueryObjectAdapter() override;

  void ResetParams() override;
  void CheckParamData(const AnsiString& paramName, Integer dataType, Integer dataSize, const void* data) override;
  plat::TDataSet* OpenQuery(const AnsiString& sql, WordBool getForUse) override;
  WordBool ExecQuery(const AnsiString& sql) override;
  // Rows of the last ExecQuery; -1 once the query was handed over.
  Integer RowsAffected() override;

 private:
  // The query, made anew after an earlier one was handed over.
  plat::TDataSet* Query();

  TCfgQueryManager* FManager = nullptr;
  plat::TDataSet* FQuery = nullptr;
  bool FFreeQuery = true;
};

class TSQLUpdaterAdapter
    : public plat::TInterfaced<plat::TInterfacedObject, qrv::ISQLUpdater, qrv::IQueryRowCount> {
 public:
  explicit TSQLUpdaterAdapter(TCfgQueryManager* manager);
  // An updater freed inside its brackets rolls its transaction back.
  ~TSQLUpdaterAdapter() override;

  AnsiString GetSQL() override;
  void SetSQL(const AnsiString& sql) override;
  plat::TParam* AddParam(const AnsiString& name, Integer dataType) override;
  void SetParamData(plat::TParam* param, const void* data) override;
  void SetParamBlob(plat::TParam* param, const void* data, Integer size) override;
  void Execute() override;
  void BeginUpdates() override;
  void EndUpdates(WordBool commit) override;
  Integer RowsAffected() override { return FQuery ? FQuery->RowsAffected() : -1; }

  Integer TransLocks() const { return FTransLocks; }

 private:
  TCfgQueryManager* FManager = nullptr;
  plat::TDataSet* FQuery = nullptr;
  Integer FTransLocks = 0;
  bool FBracketOpen = false;  // the database opened a transaction for the outer level
};

}  // namespace dbgate
