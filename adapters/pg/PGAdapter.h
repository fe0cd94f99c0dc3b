// The PostgreSQL adapter, for installations that outgrow one machine.
// Parameters: "Server" (host), "Port", "DataBase", "UserName", "Password",
// "SSLMode" (passed to libpq as it is) and "UseTransactions" ("NO" turns the
// transaction brackets off). Key generators are sequences named seq_<name>
// in lower case; they start at 101 and, having minvalue 0, can be reset to
// any key from 0 up. Catalogue tests look in the connection's current
// schema and ignore letter case, as unquoted names fold to lower case.
#pragma once
#include "DataBaseAdapter.h"
#include "PGConnection.h"

namespace dbgate {

class TPGQuery;

// The longest generator name: the server cuts names beyond 63 bytes, and
// "seq_" takes four, so longer names could meet in one sequence.
constexpr size_t MaxPGGeneratorName = 59;

class TPGAdapter : public TDataBaseAdapter {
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
  TPGQuery* CheckQuery(TDataSet* Query) const;
  // Runs action on the calling thread's pooled connection.
  template <class F>
  auto OnConnection(F&& action);
  bool SequenceExists(TPGConnection* connection, const AnsiString& sequence);

  TPGSettings FSettings;
  bool FUseTransactions = true;
};

// The sequence of a generator: "seq_" and the name in lower case; raises
// EDatabaseError for a name that is no plain identifier or too long.
AnsiString PGSequenceName(const AnsiString& generator);

}  // namespace dbgate
