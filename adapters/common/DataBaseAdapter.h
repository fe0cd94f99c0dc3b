// The base of every database adapter: its parameters, the pool of database
// connections bound to threads with the timer that closes idle ones, the SQL
// log (a day file or a table kept through another adapter) and the DDL
// helpers every dialect shares. A dialect fills the abstract operations.
#pragma once
#include "AuditLog.h"
#include "DBGateApi.h"
#include "SecretNames.h"
#include "SQLMarkers.h"
#include "Threads.h"

#include <atomic>
#include <memory>
#include <vector>

namespace dbgate {

using plat::Cardinal;
using plat::TCustomConnection;
using plat::TDataSet;
using plat::TFieldType;
using plat::TParam;

class TTimerThread;

// One pooled connection and the thread that holds it.
struct TPoolEntry {
  TCustomConnection* Connection = nullptr;
  Cardinal ThreadID = 0;   // 0 when free
  Integer Locks = 0;       // holds by that thread, one per live query
  Integer Pings = 0;       // timer ticks spent free
};

// SQL log modes.
enum TSQLLogType : Integer { sltNone = 0, sltFull = 1, sltExecuted = 2, sltTable = 3 };

// What a logged statement did.
constexpr Integer lfExecuted = 1;
constexpr Integer lfOpened = 2;
constexpr Integer lfKey = 3;
constexpr Integer lfFailed = -1;

// Ticks of the idle timer, in milliseconds.
constexpr Cardinal TimerInterval = 60000;
// The alias part kept when the log identifier is appended.
constexpr size_t IdentifierCut = 38;

class TDataBaseAdapter : public plat::TObject {
 public:
  TDataBaseAdapter();
  ~TDataBaseAdapter() override;
  // The first pool entry needs the dialect's NewConnection.
  void AfterConstruction() override;
  // Stops the timer and frees the pool while the dialect is still whole.
  void BeforeDestruction() override;

  // ---------------------------------------------------------- operations
  virtual AnsiString GetParam(const AnsiString& Name);
  virtual void SetParam(const AnsiString& Name, const AnsiString& Value);
  virtual TCustomConnection* NewConnection() = 0;
  virtual void SetupConnection(TCustomConnection* Connection) = 0;
  virtual bool KeepConnection(TCustomConnection* Connection) { return false; }
  virtual void PrepareActivation();
  virtual TDataSet* CreateQuery() = 0;
  virtual AnsiString GetQuerySQL(TDataSet* Query) = 0;
  virtual void SetQuerySQL(TDataSet* Query, const AnsiString& SQL) = 0;
  virtual void ExecuteQuery(TDataSet* Query) = 0;
  virtual WordBool ObjectExists(const AnsiString& Ident, Integer ObjType) = 0;
  virtual WordBool GetObjectList(const AnsiString& Ident, Integer ObjType, qrv::IAnsiStrings* ObjList) {
    return plat::WordFalse;
  }
  virtual WordBool ExecStorProc(const AnsiString& Ident, plat::TVariant& Params) { return plat::WordFalse; }
  virtual AnsiString GetDropColumn(const AnsiString& FieldName) { return "drop " + FieldName; }
  virtual Integer GetUserCount() { return 0; }
  virtual WordBool ResetSequence(const AnsiString& Ident, Integer Value) = 0;
  virtual Integer GetOptions() { return 0; }
  virtual WordBool PrepareGenerator(const AnsiString& Ident, WordBool& JustCreated) = 0;
  virtual NativeInt GenerateKey(const AnsiString& Ident, Integer Delta) = 0;
  virtual AnsiString GetFieldType(TFieldType FieldType, Integer FieldSize);
  virtual WordBool BeginTransaction(TDataSet* Query) { return plat::WordFalse; }
  virtual WordBool EndTransaction(TDataSet* Query, WordBool Commit) { return plat::WordFalse; }
  virtual TParam* CreateQueryParam(TDataSet* Query) = 0;
  virtual Integer GetQueryParamCount(TDataSet* Query) = 0;
  virtual TParam* GetQueryParameter(TDataSet* Query, Integer Index) = 0;
  virtual void ResetQueryParams(TDataSet* Query) = 0;
  virtual void SetQueryParamBlobData(TParam* Param, const void* Data, Integer Size);
  virtual AnsiString GetStateInfo();
  // The database server's name and version as connection reports it (empty
  // when the dialect cannot tell).
  virtual AnsiString ConnectionVersion(TCustomConnection* Connection) { return {}; }

  // A connection released with its transaction still open is rolled back;
  // dialects with real transactions answer these two.
  virtual bool InTransaction(TCustomConnection* Connection) { return false; }
  virtual void RollbackConnection(TCustomConnection* Connection) {}

  // ---------------------------------------------------------- pool
  // The calling thread's connection: its own entry first, else a free one,
  // else a new one. Each call needs its ReleaseConnection.
  TCustomConnection* GetPoolConnection();
  void ReleaseConnection(TCustomConnection* Connection);
  // One tick of the idle timer: free connections count it, and those idle
  // for more than the allowed ticks are closed and leave the pool.
  void FlushConnections();
  void SetActive(WordBool Value);
  WordBool Active() const { return FActive; }
  // A copy of the pool, for reports and tests.
  std::vector<TPoolEntry> PoolEntries();

  // ---------------------------------------------------------- helpers
  WordBool DropObject(const AnsiString& Ident, Integer ObjType);
  void ExecQuickQuery(const AnsiString& SQL);
  WordBool AssignLogDB(NativeInt Lib, NativeInt Conn, const AnsiString& CfgName);
  // Writes one statement to the SQL log of the current mode; errors of a
  // log file are swallowed, those of a log table reach the caller.
  void WriteSQLLogQuery(const AnsiString& Query, Integer UserID, Integer Flags);
  // Whether a statement of this kind reaches the log in the current mode,
  // so callers build its text only then.
  bool LogsFlag(Integer Flags) const;
  // Runs what a statement does, logging the statement first (when its kind
  // is logged) and the error text when the action raises.
  template <class F>
  void RunLoggedQuery(const AnsiString& sql, const plat::TParams& params, Integer user, Integer flag, bool doubleQuotes,
                      F&& action) {
    if (LogsFlag(flag)) WriteSQLLogQuery(StatementLogText(sql, params, doubleQuotes), user, flag);
    try {
      action();
    } catch (const std::exception& e) {
      WriteSQLLogQuery(e.what(), user, lfFailed);
      throw;
    }
  }

  const AnsiString& Identifier() const { return FIdentifier; }
  Integer SQLLogType() const { return FSQLLogType.load(); }
  const AnsiString& SQLLogFile() const { return FSQLLogFile; }
  Integer SQLLogDate() const { return FSQLLogDate; }
  Integer Pings() const { return FPings; }
  bool TimerRunning() const { return FTimerThread != nullptr; }

 protected:
  // The whole-day number the SQL log file is named after; a seam for tests.
  virtual Integer Today() const;
  std::atomic<Integer> FSQLLogType{sltExecuted};  // read by every query's thread
  bool FAllSysLog = false;

 private:
  void AddPoolEntry(TCustomConnection* Connection, Cardinal ThreadID, Integer Locks);
  void ConnectEntry(TCustomConnection* Connection);
  TPoolEntry* FindEntry(const TCustomConnection* Connection);
  void CloseReleased(TCustomConnection* Connection);
  void StartTimer();
  void StopTimer();
  bool OpenSQLLogFile();
  void WriteSQLLogFile(const AnsiString& Query, Integer UserID, Integer Flags);
  void Log(const AnsiString& Text, Integer Level, Integer Value);

  Cardinal FTimerThreadID = 0;
  AnsiString FIdentifier;
  AnsiString FLogIdent;
  plat::TCriticalSection FLocks;
  std::vector<TPoolEntry> FConnections;
  WordBool FActive = plat::WordFalse;
  Integer FPings = 0;
  AnsiString FSQLLogPath;
  AnsiString FSQLLogFile;
  Integer FSQLLogDate = 0;
  TAuditLog FAuditLog;
  plat::TCriticalSection FLogCR;
  TTimerThread* FTimerThread = nullptr;
};

// The calling thread's pooled connection for the length of a scope.
class TPoolHold {
 public:
  explicit TPoolHold(TDataBaseAdapter* adapter) : FAdapter(adapter), FConnection(adapter->GetPoolConnection()) {}
  ~TPoolHold() { FAdapter->ReleaseConnection(FConnection); }
  TPoolHold(const TPoolHold&) = delete;
  TPoolHold& operator=(const TPoolHold&) = delete;
  TCustomConnection* Connection() const { return FConnection; }

 private:
  TDataBaseAdapter* FAdapter = nullptr;
  TCustomConnection* FConnection = nullptr;
};

// The adapter a library's CreateConnection makes; each library defines it.
TDataBaseAdapter* NewAdapter();

// Identifiers formatted into SQL text: a letter or "_", then letters, digits,
// "_", "$" or "#", at most 128 characters. Anything else raises
// EDatabaseError before any text is built.
bool IsSafeIdentifier(std::string_view ident);
const AnsiString& CheckIdentifier(const AnsiString& ident);

// Names of parameters whose values never reach a log.
using qrv::IsSecretName;

}  // namespace dbgate
