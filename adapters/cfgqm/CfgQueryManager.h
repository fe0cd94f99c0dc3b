// Configuration query manager. One instance talks to one database of a
// configuration: it picks the adapter library that matches the driver name,
// takes the adapter's C entry points and offers IQueryManager on top of a
// single adapter handle; its query objects and updaters run on the adapter's
// own queries. The database service owns it (creates, sets up, connects and
// frees it); releasing interface references never destroys it.
#pragma once
#include "CfgStructure.h"
#include "DBGateApi.h"
#include "Library.h"
#include "MREWSync.h"
#include "ServerX.h"
#include "SrvUtils.h"

#include <functional>
#include <memory>

namespace qrv {
class TAnsiStrings;
}

namespace dbgate {

using plat::Int64;
using plat::TComPtr;

// A book change handed on to other servers: module, book, key, update
// status, the connection's number and the order flag.
using TSynchBookProc = std::function<void(const char* module, const char* bookName, Integer key, Integer status,
                                          Integer connectNo, WordBool order)>;

struct TQueryFree {
  void operator()(plat::TDataSet* query) const { plat::Free(query); }
};
using TQueryPtr = std::unique_ptr<plat::TDataSet, TQueryFree>;

class TCfgQueryManager : public plat::TInterfaced<qrv::TSimpleObject, qrv::IQueryManager> {
 public:
  // Binds the C interface of the loaded library lib and opens an adapter
  // handle; raises when a required function is missing.
  explicit TCfgQueryManager(plat::HMODULE lib);
  ~TCfgQueryManager() override;

  bool CheckGenVals() const { return FCheckGenVals; }
  void SetCheckGenVals(bool value) { FCheckGenVals = value; }
  Integer ConnectNo() const { return FConnectNo; }
  const AnsiString& DataBaseName() const { return FDataBaseName; }
  void SetDataBaseName(const AnsiString& value) { FDataBaseName = value; }
  plat::HMODULE LibHandle() const { return FLibHandle; }
  NativeInt Connection() const { return FConnection; }
  const TSynchBookProc& OnSynchBook() const { return FOnSynchBook; }
  void SetOnSynchBook(TSynchBookProc value) { FOnSynchBook = std::move(value); }
  WordBool Connected() { return GetConnected(); }

  // ---- adapter queries
  // A new query on the connection carrying the calling thread's audit user
  // in its Tag; the caller frees it.
  plat::TDataSet* CreateQuery();
  TQueryPtr NewQuery() { return TQueryPtr(CreateQuery()); }
  AnsiString GetQuerySQL(plat::TDataSet* query);
  void SetQuerySQL(plat::TDataSet* query, const AnsiString& sql);
  void ExecuteQuery(plat::TDataSet* query);
  plat::TParam* CreateQueryParam(plat::TDataSet* query);
  Integer QueryParamCount(plat::TDataSet* query);
  plat::TParam* GetQueryParam(plat::TDataSet* query, Integer index);
  void ResetQueryParams(plat::TDataSet* query);
  void SetBlobData(plat::TParam* param, const void* data, Integer size);
  WordBool BeginTransaction(plat::TDataSet* query);
  WordBool EndTransaction(plat::TDataSet* query, WordBool commit);
  // Runs a statement on a query of its own, freed also when it fails.
  void ExecQuickQuery(const AnsiString& sql);
  // An open query of sql, owned by the caller.
  TQueryPtr OpenSelect(const AnsiString& sql);
  bool NamedParams() { return (GetOptions() & optNamedParams) != 0; }
  AnsiString GetConnDropField(const AnsiString& fieldName);
  AnsiString GetConnFieldType(plat::TFieldType type, Integer size);

  // ---- version information, connection number, parameters, state, log
  Integer VersionKeyValue(Integer key);
  void ResetVersionInfo();
  void ResetConnection(Integer connectNo);
  void AssignDBParams(const qrv::TAnsiStrings& source);
  void GetStateInfo(qrv::IXMLNodes* info);
  void CheckDBVersion(Integer version);
  void AssignLogQMan(TCfgQueryManager* queryMan);
  const qrv::TAnsiStrings& Params() const { return *FParams; }

  // ---- structure (CfgStructure.cpp)
  void CreateTable(const AnsiString& table, const std::vector<TTableField>& fields);
  // Brings an existing table to fields; indices (of the structure record)
  // covering a rebuilt column are dropped first, for the index pass to
  // create again.
  void AlterTable(const AnsiString& table, const std::vector<TTableField>& fields,
                  const std::vector<TTableIndex>& indices = {});

  // ---- IQueryManager
  Integer GenerateKey(const AnsiString& ident, Integer delta) override;
  WordBool ObjectExists(const AnsiString& objectName, Integer objectType) override;
  WordBool GetObjectList(const AnsiString& objectName, Integer objectType, qrv::IAnsiStrings* list) override;
  WordBool DeleteObject(const AnsiString& objectName, Integer objectType) override;
  WordBool CreateUpdater(TComPtr<qrv::ISQLUpdater>& updater) override;
  WordBool CreateQueryObject(TComPtr<qrv::IQueryObject>& query) override;
  void CheckStructure(plat::IStream* info) override;
  WordBool ExecStoredProc(const AnsiString& procName, plat::TVariant& params) override;
  WordBool GetConnected() override;
  void SetConnected(WordBool value) override;
  AnsiString GetDBParams(const AnsiString& ident) override { return Get_Param(ident); }
  void SetDBParams(const AnsiString& ident, const AnsiString& value) override { Set_Param(ident, value); }
  void DisableMonitor() override {}
  void EnableMonitor() override {}
  Integer GetMaxUserCount() override { return 0; }
  void SetMaxUserCount(Integer value) override {}
  void ReserveKeys(const AnsiString& ident, Integer delta) override {}
  Integer GetUserCount() override;
  WordBool RenameField(const AnsiString& tableName, const AnsiString& oldName, const AnsiString& newName) override;
  WordBool ResetSequence(const AnsiString& ident, Integer value) override;
  void CreateIndex(const AnsiString& indexName, const AnsiString& tableName, const AnsiString& fields) override;
  void Synchronize(const char* module, const char* bookName, Integer key, Integer status, WordBool order) override;
  WordBool SynchActive() override { return plat::ToWordBool(static_cast<bool>(FOnSynchBook)); }
  Integer GetOptions() override;

 protected:
  AnsiString Get_Param(const AnsiString& name);
  void Set_Param(const AnsiString& name, const AnsiString& value);

 private:
  void BindInterface(plat::HMODULE lib);
  Integer DrawKey(const AnsiString& name, Integer delta);
  Integer PrepareGenerator(const AnsiString& name, Integer delta);
  Integer SeedGenerator(const AnsiString& name, Integer delta, Integer key);
  Int64 FirstInteger(const AnsiString& sql);
  void RebuildColumns(const AnsiString& table, const std::vector<AnsiString>& clauses,
                      const std::vector<TTableField>& changed, const std::vector<TTableField>& current,
                      const std::vector<AnsiString>& dropIndices);

  std::unique_ptr<qrv::TAnsiStrings> FParams;
  std::unique_ptr<plat::TMREWSync> FLocker;
  std::unique_ptr<qrv::TAnsiStrings> FCheckGens;
  bool FCheckGenVals = false;
  Integer FConnectNo = 0;
  AnsiString FDataBaseName;
  plat::HMODULE FLibHandle = nullptr;

  // The adapter's functions, FCreateConnection and so on.
#define DBGATE_FUNCTION_FIELD(name, optional, result, params) T##name F##name = nullptr;
  DBGATE_FUNCTIONS(DBGATE_FUNCTION_FIELD)
#undef DBGATE_FUNCTION_FIELD

  TSynchBookProc FOnSynchBook;
  NativeInt FConnection = 0;
};

// Loads <AppPath>/DBGate_<driverName> (DBGate_IBDAC when that is missing)
// and returns a new, unconnected manager on it, which the caller frees.
// Raises "Адаптер для драйвера СУБД ..." when no library loads, or for a
// driver name of anything but letters, digits and "_".
TCfgQueryManager* LoadQueryManager(const AnsiString& driverName);

struct TCfgQueryManagerFree {
  void operator()(TCfgQueryManager* manager) const { plat::Free(manager); }
};
using TCfgQueryManagerPtr = std::unique_ptr<TCfgQueryManager, TCfgQueryManagerFree>;

// The field-type class: 1 integer, 2 float, 3 string, 4 blob, 0 other.
Integer FieldTypeClass(Integer fieldType);

}  // namespace dbgate
