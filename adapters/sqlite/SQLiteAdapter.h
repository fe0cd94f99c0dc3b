// The embedded SQLite adapter: the default database of a fresh installation,
// a file opened in-process. Parameters: "DataBase" (the file, created when
// missing), "BusyTimeout" (milliseconds a writer waits for another one),
// "Synchronous" ("NORMAL" trades the durability of the last commits for
// speed; anything else is FULL) and "UseTransactions" ("NO" turns the
// transaction brackets off).
#pragma once
#include "DataBaseAdapter.h"
#include "SQLiteConnection.h"

namespace dbgate {

class TSQLiteQuery;

class TSQLiteAdapter : public TDataBaseAdapter {
 public:
  AnsiString GetParam(const AnsiString& Name) override;
  void SetParam(const AnsiString& Name, const AnsiString& Value) override;
  TCustomConnection* NewConnection() override;
  void SetupConnection(TCustomConnection* Connection) override;
  TDataSet* CreateQuery() override;
  AnsiString GetQuerySQL(TDataSet* Query) override;
  void SetQuerySQL(TDataSet* Query, const AnsiString& SQL) override;
  void ExecuteQuery(TDataSet* Query) override;
  WordBool ObjectExists(const AnsiString& Ident, Integer ObjType) override;
  WordBool GetObjectList(const AnsiString& Ident, Integer ObjType, qrv::IAnsiStrings* ObjList) override;
  AnsiString GetDropColumn(const AnsiString& FieldName) override { return "drop column " + FieldName; }
  WordBool ResetSequence(const AnsiString& Ident, Integer Value) override;
  Integer GetOptions() override { return optNamedParams; }
  WordBool PrepareGenerator(const AnsiString& Ident, WordBool& JustCreated) override;
  NativeInt GenerateKey(const AnsiString& Ident, Integer Delta) override;
  AnsiString GetFieldType(TFieldType FieldType, Integer FieldSize) override;
  WordBool BeginTransaction(TDataSet* Query) override;
  WordBool EndTransaction(TDataSet* Query, WordBool Commit) override;
  TParam* CreateQueryParam(TDataSet* Query) override;
  Integer GetQueryParamCount(TDataSet* Query) override;
  TParam* GetQueryParameter(TDataSet* Query, Integer Index) override;
  void ResetQueryParams(TDataSet* Query) override;
  bool InTransaction(TCustomConnection* Connection) override;
  void RollbackConnection(TCustomConnection* Connection) override;
  AnsiString ConnectionVersion(TCustomConnection* Connection) override;

 private:
  // The query as one of this adapter's; anything else raises.
  TSQLiteQuery* CheckQuery(TDataSet* Query) const;
  // Runs action on the calling thread's pooled connection.
  template <class F>
  auto OnConnection(F&& action);

  AnsiString FDataBase;
  Integer FBusyTimeout = DefaultBusyTimeout;
  bool FUseTransactions = true;
  bool FFullSync = true;
};

}  // namespace dbgate
