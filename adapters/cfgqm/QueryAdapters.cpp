/*
 * Runs statements for callers on datasets that the manager creates, passing SQL text, parameters
 * and execution back to it. Both adapters keep a plain pointer to the manager, which must outlive
 * them. The query object can give its dataset away and makes another on the next use, while the
 * updater keeps one for life. For an updater, the text and parameters must be set before the
 * outermost BeginUpdates, because that is where markers receive their names.
 */
#include "QueryAdapters.h"

#include "CfgTexts.h"

namespace dbgate {

namespace {

// Auto-increment columns take their values as plain integers.
plat::TFieldType ParamType(Integer dataType) {
  return static_cast<plat::TFieldType>(dataType == plat::ftAutoInc ? plat::ftInteger : dataType);
}

// The type is set before any value arrives, because CheckParamData reads it back to choose between
// blob and plain data.
plat::TParam* NewParam(TCfgQueryManager* manager, plat::TDataSet* query, const AnsiString& name, Integer dataType) {
  plat::TParam* param = manager->CreateQueryParam(query);
  if (!param) plat::DatabaseErrorFmt("Параметр \"%s\" не создан", name);
  param->SetName(name);
  param->SetDataType(ParamType(dataType));
  return param;
}

}  // namespace

// ---------------------------------------------------------------- query object

TQueryObjectAdapter::TQueryObjectAdapter(TCfgQueryManager* manager) : FManager(manager) {
  // A null result is tolerated here: Query() tries again on first use and raises if that fails
  // too.
  FQuery = FManager->CreateQuery();
}

TQueryObjectAdapter::~TQueryObjectAdapter() {
  // After a handover the dataset belongs to the caller, and freeing it here would leave that
  // caller with a dangling pointer.
  if (FFreeQuery) plat::Free(FQuery);
}

plat::TDataSet* TQueryObjectAdapter::Query() {
  if (!FFreeQuery || !FQuery) {
    FQuery = FManager->CreateQuery();
    // Set only after CreateQuery has returned, so an exception there cannot make this object own
    // the dataset it already gave away.
    FFreeQuery = true;
  }
  if (!FQuery) plat::DatabaseError("Запрос адаптера СУБД не создан");
  return FQuery;
}

void TQueryObjectAdapter::ResetParams() { FManager->ResetQueryParams(Query()); }

void TQueryObjectAdapter::CheckParamData(const AnsiString& paramName, Integer dataType, Integer dataSize,
                                         const void* data) {
  plat::TParam* param = NewParam(FManager, Query(), paramName, dataType);
  // Null data leaves the parameter with its name and type but assigns no value.
  if (!data) return;
  // A blob has no fixed-size form: it goes by its size, which may be 0.
  if (dataSize != 0 || plat::IsBlobFieldType(param->DataType()))
    FManager->SetBlobData(param, data, dataSize);
  else
    param->SetData(data);
}

plat::TDataSet* TQueryObjectAdapter::OpenQuery(const AnsiString& sql, WordBool getForUse) {
  plat::TDataSet* query = Query();
  // A dataset returned earlier with getForUse false is this same query, so its rows end here.
  query->Close();
  FManager->SetQuerySQL(query, sql);
  query->Open();
  // Ownership passes only once Open has succeeded; if it throws, the query stays here and is freed
  // with this object.
  if (getForUse) FFreeQuery = false;
  return query;
}

WordBool TQueryObjectAdapter::ExecQuery(const AnsiString& sql) {
  plat::TDataSet* query = Query();
  query->Close();
  FManager->SetQuerySQL(query, sql);
  FManager->ExecuteQuery(query);
  return plat::WordTrue;
}

Integer TQueryObjectAdapter::RowsAffected() { return FFreeQuery && FQuery ? FQuery->RowsAffected() : -1; }

// ---------------------------------------------------------------- updater

TSQLUpdaterAdapter::TSQLUpdaterAdapter(TCfgQueryManager* manager) : FManager(manager) {
  FQuery = FManager->CreateQuery();
  // Raised at once because the other methods use FQuery without testing it for null.
  if (!FQuery) plat::DatabaseError("Запрос адаптера СУБД не создан");
}

TSQLUpdaterAdapter::~TSQLUpdaterAdapter() {
  // One call suffices for nested levels, since only the outermost BeginUpdates starts a
  // transaction. Exceptions are caught because one leaving a destructor would end the program.
  if (FTransLocks > 0) {
    try {
      FManager->EndTransaction(FQuery, plat::WordFalse);
    } catch (...) {
      // The query goes anyway; the adapter rolls back what its connection
      // still holds when the query is released.
    }
  }
  plat::Free(FQuery);
}

AnsiString TSQLUpdaterAdapter::GetSQL() { return FManager->GetQuerySQL(FQuery); }

void TSQLUpdaterAdapter::SetSQL(const AnsiString& sql) { FManager->SetQuerySQL(FQuery, sql); }

plat::TParam* TSQLUpdaterAdapter::AddParam(const AnsiString& name, Integer dataType) {
  return NewParam(FManager, FQuery, name, dataType);
}

void TSQLUpdaterAdapter::SetParamData(plat::TParam* param, const void* data) {
  if (!param) plat::DatabaseError("Параметр запроса не задан");
  if (data)
    param->SetData(data);
  else
    param->Clear();
}

void TSQLUpdaterAdapter::SetParamBlob(plat::TParam* param, const void* data, Integer size) {
  if (!param) plat::DatabaseError("Параметр запроса не задан");
  FManager->SetBlobData(param, data, size);
}

void TSQLUpdaterAdapter::Execute() { FManager->ExecuteQuery(FQuery); }

void TSQLUpdaterAdapter::BeginUpdates() {
  if (FTransLocks == 0) {
    if (FManager->NamedParams()) {
      const Integer count = FManager->QueryParamCount(FQuery);
      const AnsiString sql = FManager->GetQuerySQL(FQuery);
      FManager->SetQuerySQL(FQuery, NamePlaceholders(sql, [&](Integer i) {
        // A marker beyond the last parameter gets an empty name and so takes the ":param" form.
        return i < count ? FManager->GetQueryParam(FQuery, i)->Name() : AnsiString();
      }));
    }
    FBracketOpen = FManager->BeginTransaction(FQuery) != 0;
  }
  // Counted last, so if BeginTransaction throws, the level stays 0 and the destructor does not try
  // to end a transaction.
  ++FTransLocks;
}

void TSQLUpdaterAdapter::EndUpdates(WordBool commit) {
  if (FTransLocks <= 0) return;
  // Inner levels only count down; their commit flag is ignored and the outermost call decides. The
  // count is already 0 when EndTransaction runs, so if that throws the destructor does not end the
  // transaction a second time.
  if (--FTransLocks > 0) return;
  const bool ended = FManager->EndTransaction(FQuery, commit) != 0;
  // A database that cannot commit (a statement of the transaction failed)
  // rolls back instead; the caller that asked for a commit must learn it.
  if (commit && FBracketOpen && !ended) plat::DatabaseError("Транзакция не подтверждена: база данных отменила её");
}

}  // namespace dbgate
