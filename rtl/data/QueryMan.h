// The query manager: a module's single path to one SQL database connection.
// Every database operation of the data layer (selects, statements, keys
// drawn from generators, structure checks, object lists, synchronisation
// notices, transactions) becomes a call of the connection's IQueryManager;
// with no connection attached it gives neutral answers.
// TQueryObject wraps one query of the connection for a single operation.
#pragma once
#include "DataSet.h"
#include "PrjObjects.h"
#include "ServerX.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <string_view>
#include <thread>

namespace qrv {

using plat::Byte;
using plat::Cardinal;
using plat::TComPtr;
using plat::WordBool;

// The kinds of statement sections of a data manager's SQL script; the value
// indexes SwapDataNames.
enum TSwapDataStatus : Byte {
  swPumpData = 0,
  swInsertData = 1,
  swModifyData = 2,
  swDeleteData = 3,
  swRefreshData = 4,
  swGroupData = 5,
  swSelectData = 6,
  swFetchData = 7,
};

inline constexpr std::string_view SwapDataNames[8] = {"PumpData",    "InsertData", "ModifyData", "DeleteData",
                                                      "RefreshData", "GroupData",  "SelectData", "FetchData"};

inline AnsiString SwapDataName(TSwapDataStatus section) { return AnsiString(SwapDataNames[section & 7]); }

// Bits of IQueryManager::GetOptions.
constexpr Integer qoNamedParams = 1;     // the database takes ":Name" placeholders
constexpr Integer qoCurrentGenerator = 2;  // the current value of a generator can be read

// Offered besides IQueryObject or ISQLUpdater by adapters that know how many
// rows their last statement changed.
struct IQueryRowCount : plat::IInterface {
  static constexpr plat::TGUID IID = "{5B0E2C4A-7D1F-4E83-9A26-C3F81D4B6E09}"_guid;
  using Parent = plat::IInterface;
  // -1 when unknown (no statement yet, or a select).
  virtual Integer RowsAffected() = 0;
};

// The rows the last statement of an adapter object changed, -1 when the
// object does not tell.
Integer RowsAffectedOf(plat::IInterface* object);
// Writes a log line when an update or delete statement matched no row.
void CheckRowsAffected(const AnsiString& sql, Integer rows);

// A plain identifier (letters, digits, "_", "$", "." between parts, at
// most 128 characters): the only table, key and column names the data
// layer formats into SQL text.
bool IsPlainIdentifier(const AnsiString& name);
// name when it is a plain identifier, else raises EDatabaseError.
const AnsiString& CheckPlainIdentifier(const AnsiString& name);

// The first field of the dataset named so (letter case ignored), or nil.
plat::TField* FindDataSetField(plat::TDataSet* dataSet, const AnsiString& name);
// As FindDataSetField, raising "Поле с именем \"%s\" не найдено".
plat::TField* DataSetFieldByName(plat::TDataSet* dataSet, const AnsiString& name);

class TQueryManager;

// One query of a connection; the adapter's query goes with this object.
class TQueryObject : public plat::TObject {
 public:
  // A nil server, or a query manager without connection, leaves the object
  // empty: every operation then answers neutrally.
  explicit TQueryObject(IQueryManager* server);
  explicit TQueryObject(TQueryManager* server);

  IQueryObject* QueryObject() const { return FQueryObject.Get(); }
  void ResetParams();
  void CheckParamData(const AnsiString& paramName, Integer dataType, Integer dataSize, const void* data);
  // Typed values for the statement's named parameters. They always travel
  // as parameters, never as SQL text; each returns the object, so that a
  // statement's values read as one chain before it runs.
  TQueryObject& BindInteger(const AnsiString& paramName, Integer value);
  TQueryObject& BindString(const AnsiString& paramName, const AnsiString& value);
  // bytes as they are, zero bytes included.
  TQueryObject& BindBlob(const AnsiString& paramName, const AnsiString& bytes);
  TQueryObject& BindDateTime(const AnsiString& paramName, plat::TDateTime value);
  // With getForUse the caller owns (and frees) the dataset; nil when empty.
  plat::TDataSet* OpenQuery(const AnsiString& sql, bool getForUse);
  // False when empty; an update or delete that matched no row is logged.
  bool ExecQuery(const AnsiString& sql);
  // Rows changed by the last ExecQuery; -1 when unknown or empty.
  Integer RowsAffected() const { return FRowsAffected; }

 private:
  TComPtr<IQueryObject> FQueryObject;
  Integer FRowsAffected = -1;
};

// How long a connection switch waits for the transactions of other
// threads: long enough for a statement group, short enough that a module
// being stopped does not hang on a stuck request.
constexpr Cardinal DefaultSwitchTimeout = 10000;

class TQueryManager : public TProjectComponent {
 public:
  explicit TQueryManager(plat::TComponent* owner = nullptr);
  ~TQueryManager() override;

  Integer ServerID() const { return FServerID; }
  void SetServerID(Integer value) { FServerID = value; }
  const AnsiString& Module() const { return FModule; }
  IQueryManager* QueryManager() const { return FQueryManager.Get(); }

  // ---- virtual operations
  // Replaces the connection. Open transactions of other threads are waited
  // for, at most SwitchTimeout milliseconds; past that the connection stays
  // as it is and EDatabaseError is raised. An open transaction of the
  // calling thread is rolled back, and its later Commit or RollBack raises.
  virtual void SetQueryManager(IQueryManager* value);
  Cardinal SwitchTimeout() const { return FSwitchTimeout; }
  void SetSwitchTimeout(Cardinal value) { FSwitchTimeout = value; }
  virtual void SetModule(const AnsiString& value) { FModule = value; }
  // Only with a connection and a module name.
  virtual void Synchronize(const char* bookName, Integer key, Integer status, bool order);
  virtual bool SynchActive() { return false; }

  // ---- keys
  Integer GenerateKey(const AnsiString& ident, Integer delta);
  void ReserveKeys(const AnsiString& ident, Integer delta);
  void ResetSequence(const AnsiString& ident, Integer value);

  // ---- statements
  // The caller owns the returned dataset; nil without connection.
  plat::TDataSet* OpenQuery(const AnsiString& sql);
  // False without connection; rowsAffected (when given) receives the rows
  // the statement changed, -1 when the adapter does not tell.
  bool ExecQuery(const AnsiString& sql, Integer* rowsAffected = nullptr);
  WordBool ExecStoredProc(const AnsiString& procName, plat::TVariant& params);

  // ---- database objects
  bool ObjectExists(const AnsiString& objectName, Integer objectType);
  bool DeleteObject(const AnsiString& objectName, Integer objectType);
  bool GetObjectList(const AnsiString& objectName, Integer objectType, TAnsiStrings* list);
  void CheckStructure(plat::TStream* info);
  bool RenameField(const AnsiString& tableName, const AnsiString& oldName, const AnsiString& newName);
  void CreateIndex(const AnsiString& indexName, const AnsiString& tableName, const AnsiString& fields);

  // ---- connection
  Integer GetUserCount();
  Integer MaxUserCount();
  void SetMaxUserCount(Integer value);
  bool GetConnected();
  void SetConntected(bool value);
  AnsiString GetDBParams(const AnsiString& ident);
  void SetDBParams(const AnsiString& ident, const AnsiString& value);
  void DisableMonitor();
  void EnableMonitor();
  Integer Options();
  bool NamedParams() { return (Options() & qoNamedParams) != 0; }
  bool CanGetCurrGen() { return (Options() & qoCurrentGenerator) != 0; }
  // ":" + paramName on a database with named parameters, else "?".
  AnsiString ParamInQuery(const AnsiString& paramName);

  // ---- transactions over the connection's own transaction calls. They
  // belong to the calling thread and nest; a rollback at any level makes
  // the outermost end roll back. Without a connection they do nothing and
  // InTransaction stays false. A Commit or RollBack with no transaction of
  // the thread to end raises EDatabaseError: the work it stood for was not
  // done.
  void StartTransaction();
  void Commit();
  void RollBack();
  bool InTransaction();
  // Whether the thread's transaction can only roll back now (a level of it
  // was rolled back); false without one.
  bool RollbackOnly();
  void BeginUpdates() {}
  void EndUpdates(bool commit) {}

 private:
  struct TTransaction {
    TComPtr<ISQLUpdater> Holder;  // the statement whose brackets hold the transaction
    Integer Depth = 0;
    bool RollbackOnly = false;
  };
  void EndTransaction(bool commit);
  void RollBackAll();
  void RollBackOwn();
  bool OthersInTransaction(std::thread::id self) const;

  Integer FServerID = 0;
  AnsiString FModule;
  TComPtr<IQueryManager> FQueryManager;
  Cardinal FSwitchTimeout = DefaultSwitchTimeout;
  std::mutex FTransLock;
  std::condition_variable FTransEnded;  // signalled when a thread's outermost transaction ends
  std::map<std::thread::id, TTransaction> FTransactions;
  // Levels of transactions a connection switch rolled back under the
  // thread that opened them; their ends raise.
  std::map<std::thread::id, Integer> FLost;
};

}  // namespace qrv
