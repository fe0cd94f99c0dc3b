/*
 * Keeps a pool of database connections, one per working thread, and carries the behavior adapters
 * share: parameters, object dropping, field types and the SQL log. A thread takes a connection
 * with GetPoolConnection and gives it back with ReleaseConnection once per take; the entry becomes
 * free when its count reaches zero, and FlushConnections later drops entries that stay idle.
 * FLocks guards the pool and FLogCR the log file, so a slow log write does not hold up the pool.
 * SetActive opens or closes the pool, and after closing, busy connections are shut as they are
 * released.
 */
#include "DataBaseAdapter.h"

#include "CodePage.h"
#include "Collation.h"
#include "DateTime.h"
#include "Files.h"
#include "FormatText.h"
#include "Library.h"
#include "SQLLogFile.h"
#include "TimerThread.h"

#include <memory>

namespace dbgate {

using plat::TCriticalSectionGuard;

// ---------------------------------------------------------------- names

bool IsSafeIdentifier(std::string_view ident) {
  // Compares plain ASCII ranges, so the result does not change with the locale.
  auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  // Between 1 and 128 characters, starting with a letter or underscore: "Staff_1" passes, "1Staff"
  // and "Staff.Name" do not.
  if (ident.empty() || ident.size() > 128 || !letter(ident[0])) return false;
  for (char c : ident)
    if (!letter(c) && !digit(c) && c != '$' && c != '#') return false;
  return true;
}

// Returns its own argument, so it can stand inside a concatenation; the result lives only as long
// as that argument.
const AnsiString& CheckIdentifier(const AnsiString& ident) {
  if (!IsSafeIdentifier(ident)) plat::DatabaseErrorFmt("Invalid identifier '%s'", ident);
  return ident;
}

namespace {

// A log file name part made of the identifier: nothing in it may lead out
// of the log folder.
AnsiString FileNamePart(const AnsiString& ident) {
  AnsiString part = ident;
  // The cast matters where char is signed: bytes from 0x80 up would count as negative and be
  // replaced too. For example "..\log" becomes ".._log" here and "_._log" after the next step.
  for (char& c : part)
    if (c == '/' || c == '\\' || c == ':' || static_cast<plat::Byte>(c) < 0x20) c = '_';
  if (!part.empty() && part[0] == '.') part[0] = '_';
  return part;
}

}  // namespace

// ---------------------------------------------------------------- life

TDataBaseAdapter::TDataBaseAdapter() = default;

// Inside a destructor the call reaches this class's version, not an override. After an earlier run
// it finds no timer and an empty pool and does nothing.
TDataBaseAdapter::~TDataBaseAdapter() { BeforeDestruction(); }

// The pool starts with one entry whose ThreadID and Locks are 0, which marks it free. It is not
// connected here; SetActive or the first thread to take it does that.
void TDataBaseAdapter::AfterConstruction() {
  TCriticalSectionGuard guard(FLocks);
  TCustomConnection* connection = NewConnection();
  connection->SetLoginPrompt(false);
  AddPoolEntry(connection, 0, 0);
}

void TDataBaseAdapter::BeforeDestruction() {
  // Must come before the lock: StopTimer waits for the thread to end, and a thread waiting for
  // FLocks would never end while this one held it.
  StopTimer();
  TCriticalSectionGuard guard(FLocks);
  for (TPoolEntry& entry : FConnections) {
    try {
      entry.Connection->SetConnected(false);
    } catch (const std::exception&) {
      // the connection goes anyway
    }
    plat::Free(entry.Connection);
  }
  FConnections.clear();
}

void TDataBaseAdapter::Log(const AnsiString& Text, Integer Level, Integer Value) {
  // Until an alias or identifier is set, lines appear under the class name.
  plat::WriteLogInfo(FIdentifier.empty() ? ClassName() : FIdentifier, Text, Level, Value);
}

Integer TDataBaseAdapter::Today() const { return static_cast<Integer>(plat::Date()); }

// ---------------------------------------------------------------- parameters

// "Server version" connects the calling thread (raising when the database
// cannot be reached), so reading it also proves the parameters work.
AnsiString TDataBaseAdapter::GetParam(const AnsiString& Name) {
  if (!plat::AnsiSameText(Name, ServerVersionParam)) return {};
  TPoolHold hold(this);
  return ConnectionVersion(hold.Connection());
}

void TDataBaseAdapter::SetParam(const AnsiString& Name, const AnsiString& Value) {
  // The value of a secret name is replaced by "***" before the text is built, so it does not reach
  // the log.
  Log("SetParam " + Name + "=" + (IsSecretName(Name) ? AnsiString("***") : Value), 3, 0);
  if (plat::AnsiSameText(Name, "CHECK SESSION TIME")) {
    // Text that is not a number counts as 0 and stops the timer. The number is also the limit
    // FlushConnections uses; changing it while the timer runs needs no restart.
    FPings = plat::StrToIntDef(Value, 0);
    if (FPings != 0)
      StartTimer();
    else
      StopTimer();
  } else if (plat::AnsiSameText(Name, "ALIAS NAME")) {
    FIdentifier = Value;
    // The order of parameters counts: an SQLLog set after this alias turns logging on again.
    if (plat::AnsiSameText(Value, "Audit")) FSQLLogType = sltNone;
  } else if (plat::AnsiSameText(Name, "SQLLog")) {
    // Anything but NO and FULL, an empty value included, selects sltExecuted.
    FSQLLogType = plat::AnsiSameText(Value, "NO") ? sltNone : plat::AnsiSameText(Value, "FULL") ? sltFull : sltExecuted;
  } else if (plat::AnsiSameText(Name, "SQLLogDir")) {
    // Does not move a log file already in use; the folder is read when the next file is opened, at
    // the latest on the next day's first write.
    FSQLLogPath = Value;
  } else if (plat::AnsiSameText(Name, "Identifier")) {
    FLogIdent = Value;
  }
}

// The search keeps repeated activation from adding the suffix twice: "Staff" with "_A" becomes
// "Staff_A" and stays so. The name is cut to IdentifierCut characters before the suffix is added.
void TDataBaseAdapter::PrepareActivation() {
  if (!FLogIdent.empty() && FIdentifier.find(FLogIdent) == AnsiString::npos)
    FIdentifier = FIdentifier.substr(0, IdentifierCut) + FLogIdent;
}

// ---------------------------------------------------------------- timer

void TDataBaseAdapter::StartTimer() {
  if (FTimerThread) return;
  FTimerThread = plat::Construct<TTimerThread>(this, TimerInterval);
  FTimerThreadID = FTimerThread->ThreadID();
}

void TDataBaseAdapter::StopTimer() {
  if (!FTimerThread) return;
  // Terminate only asks, so the wait must come before the object is freed. Calling this from the
  // timer thread itself would make it wait for its own end.
  FTimerThread->Terminate();
  FTimerThread->WaitFor();
  plat::FreeAndNil(FTimerThread);
  FTimerThreadID = 0;
}

// ---------------------------------------------------------------- pool

void TDataBaseAdapter::AddPoolEntry(TCustomConnection* Connection, Cardinal ThreadID, Integer Locks) {
  // Call with FLocks held. The vector may move its entries when it grows, so pointers from
  // FindEntry do not outlast this call.
  FConnections.push_back(TPoolEntry{Connection, ThreadID, Locks, 0});
}

// The pointer holds only while FLocks stays held, since other threads may add or remove entries.
TPoolEntry* TDataBaseAdapter::FindEntry(const TCustomConnection* Connection) {
  for (TPoolEntry& entry : FConnections)
    if (entry.Connection == Connection) return &entry;
  return nullptr;
}

void TDataBaseAdapter::ConnectEntry(TCustomConnection* Connection) {
  // A connection already open passes even when the adapter is inactive, so a thread that holds one
  // can take it again after SetActive has closed the pool.
  if (Connection->Connected()) return;
  if (!FActive) plat::DatabaseError("Database adapter is not active");
  SetupConnection(Connection);
  Connection->SetConnected(true);
}

// Looks for the thread's own entry, then a free one, and only then opens a new connection. FLocks
// is held throughout, connecting included, so other threads wait meanwhile.
TCustomConnection* TDataBaseAdapter::GetPoolConnection() {
  const Cardinal thread = plat::GetCurrentThreadId();
  TCriticalSectionGuard guard(FLocks);
  // A thread keeps to its own entry: holding two connections at once it
  // could lock itself out of its own database.
  TPoolEntry* found = nullptr;
  for (TPoolEntry& entry : FConnections)
    if (entry.ThreadID == thread) {
      found = &entry;
      break;
    }
  if (!found)
    for (TPoolEntry& entry : FConnections)
      if (entry.ThreadID == 0) {
        found = &entry;
        break;
      }
  if (found) {
    // Comes before the entry is marked: if connecting raises, a free entry stays free and the
    // count is unchanged.
    ConnectEntry(found->Connection);
    found->ThreadID = thread;
    // Nested takes raise the count from 1 to 2, and two releases are then needed to free the
    // entry.
    ++found->Locks;
    if (FAllSysLog) Log("Get pool connection", 2, static_cast<Integer>(thread));
    return found->Connection;
  }
  if (!FActive) plat::DatabaseError("Database adapter is not active");
  Log("Create pool connection", 2, static_cast<Integer>(thread));
  // Until release, an exception in setup, connecting or adding to the pool frees the new
  // connection.
  std::unique_ptr<TCustomConnection, void (*)(TCustomConnection*)> connection(
      NewConnection(), [](TCustomConnection* c) { plat::Free(c); });
  connection->SetLoginPrompt(false);
  SetupConnection(connection.get());
  connection->SetConnected(true);
  connection->SetTag(thread);
  AddPoolEntry(connection.get(), thread, 1);
  return connection.release();
}

// Works in two locked steps with the rollback between them, outside the lock. The count is lowered
// only in the second step, so meanwhile the entry still belongs to this thread and neither another
// thread nor FlushConnections can take it.
void TDataBaseAdapter::ReleaseConnection(TCustomConnection* Connection) {
  bool lastHold = false;
  {
    TCriticalSectionGuard guard(FLocks);
    TPoolEntry* entry = FindEntry(Connection);
    if (!entry) return;
    lastHold = entry->Locks <= 1;
  }
  // Work left open by the last query must not stay pending on a connection
  // the next thread takes over.
  if (lastHold && InTransaction(Connection)) {
    Log("Rollback of an open transaction on release", 1, static_cast<Integer>(plat::GetCurrentThreadId()));
    try {
      RollbackConnection(Connection);
    } catch (const std::exception& e) {
      Log(AnsiString("Rollback on release failed: ") + e.what(), 1, 0);
    }
  }
  TCriticalSectionGuard guard(FLocks);
  // Looked up again because the vector may have changed while the lock was released.
  TPoolEntry* entry = FindEntry(Connection);
  if (!entry || --entry->Locks > 0) return;
  if (FAllSysLog) Log("Release pool connection", 2, static_cast<Integer>(entry->ThreadID));
  entry->Locks = 0;
  entry->ThreadID = 0;
  // Idle time is counted anew from each release.
  entry->Pings = 0;
  if (!FActive) CloseReleased(Connection);
}

void TDataBaseAdapter::CloseReleased(TCustomConnection* Connection) {
  try {
    Connection->SetConnected(false);
  } catch (const std::exception& e) {
    Log(AnsiString("Disconnect failed: ") + e.what(), 1, 0);
  }
}

void TDataBaseAdapter::FlushConnections() {
  std::vector<TCustomConnection*> idle;
  {
    TCriticalSectionGuard guard(FLocks);
    if (FConnections.empty()) return;
    if (FAllSysLog) Log("FlushConnections", 1, static_cast<Integer>(FConnections.size()));
    // With FPings at 2, an idle entry is kept at the first and second flush (1 and 2) and taken
    // out at the third (3). Entries in use or wanted by KeepConnection are not counted.
    std::erase_if(FConnections, [&](TPoolEntry& entry) {
      if (entry.Locks != 0 || KeepConnection(entry.Connection)) return false;
      if (++entry.Pings <= FPings) return false;
      idle.push_back(entry.Connection);
      return true;
    });
  }
  // Closing happens after the lock is dropped; the connections are out of the pool by then, so no
  // thread can be handed one.
  for (TCustomConnection* connection : idle) {
    CloseReleased(connection);
    plat::Free(connection);
  }
  if (!idle.empty()) Log("FreeConnections", 1, static_cast<Integer>(idle.size()));
}

void TDataBaseAdapter::SetActive(WordBool Value) {
  if (Value) PrepareActivation();
  {
    TCriticalSectionGuard guard(FLocks);
    // Busy connections close when their last query lets them go.
    for (TPoolEntry& entry : FConnections) {
      // When the pool has been flushed empty there is nothing to connect here; the flag alone is
      // set, and GetPoolConnection connects on demand.
      if (Value) {
        SetupConnection(entry.Connection);
        entry.Connection->SetConnected(true);
      } else if (entry.Locks == 0) {
        entry.Connection->SetConnected(false);
      }
    }
    // Set last, so if a connection raises above, FActive keeps its former value.
    FActive = plat::ToWordBool(Value != 0);
  }
  Log("ActivateConnection", 1, FActive);
}

// The copy is a snapshot: its connection pointers are not owned, and a later flush may free them.
std::vector<TPoolEntry> TDataBaseAdapter::PoolEntries() {
  TCriticalSectionGuard guard(FLocks);
  return FConnections;
}

AnsiString TDataBaseAdapter::GetStateInfo() {
  AnsiString info = "Adapter:" + ClassName();
  TCriticalSectionGuard guard(FLocks);
  // An idle open connection after one flush reads "Active=YES,Thread=0,Pings=1,Locks=0".
  for (const TPoolEntry& entry : FConnections)
    info += plat::CFormat("\r\nActive=%s,Thread=%u,Pings=%d,Locks=%d",
                          {entry.Connection->Connected() ? "YES" : "NO", entry.ThreadID, entry.Pings, entry.Locks});
  return info;
}

// ---------------------------------------------------------------- DDL

void TDataBaseAdapter::ExecQuickQuery(const AnsiString& SQL) {
  // Owned here, so the query is freed even when the statement raises.
  plat::TOwned<TDataSet> query(CreateQuery());
  SetQuerySQL(query.get(), SQL);
  ExecuteQuery(query.get());
}

WordBool TDataBaseAdapter::DropObject(const AnsiString& Ident, Integer ObjType) {
  switch (ObjType) {
    case otTable:
      // Names cannot be bound as parameters, so they are checked before they join the SQL. A bad
      // name raises; only an unknown object type or a column without its table answers false.
      ExecQuickQuery("drop table " + CheckIdentifier(Ident));
      return plat::WordTrue;
    case otIndex:
      ExecQuickQuery("drop index " + CheckIdentifier(Ident));
      return plat::WordTrue;
    case otColumn: {
      // Splits at the first dot: "Staff.Salary" gives STAFF and SALARY, while "a.b.c" leaves B.C
      // as the field, which the check refuses.
      size_t dot = Ident.find('.');
      if (dot == AnsiString::npos) return plat::WordFalse;
      AnsiString table = plat::AnsiUpperCase(std::string_view(Ident).substr(0, dot));
      AnsiString field = plat::AnsiUpperCase(std::string_view(Ident).substr(dot + 1));
      ExecQuickQuery("alter table " + CheckIdentifier(table) + " " + GetDropColumn(CheckIdentifier(field)));
      return plat::WordTrue;
    }
    default:
      return plat::WordFalse;
  }
}

AnsiString TDataBaseAdapter::GetFieldType(TFieldType FieldType, Integer FieldSize) {
  switch (FieldType) {
    case plat::ftSmallint: case plat::ftWord: case plat::ftBoolean: return "smallint";
    case plat::ftInteger: return "integer";
    case plat::ftFloat: case plat::ftCurrency: return "double precision";
    case plat::ftDate: case plat::ftTime: case plat::ftDateTime: return "date";
    case plat::ftAutoInc: return "integer not null";
    case plat::ftBlob: case plat::ftMemo: case plat::ftGraphic: case plat::ftFmtMemo: case plat::ftOleObject:
    case plat::ftOleObject2: case plat::ftTypedBinary: case plat::ftServerBlob:
      return "blob segment size 4096";
    default:
      // A size makes it text, so ftString with 40 gives VarChar(40); any type not listed above
      // with size 0 becomes integer.
      return FieldSize != 0 ? plat::CFormat("VarChar(%d)", {FieldSize}) : AnsiString("integer");
  }
}

void TDataBaseAdapter::SetQueryParamBlobData(TParam* Param, const void* Data, Integer Size) {
  SetParamBlob(Param, Data, Size);
}

// ---------------------------------------------------------------- SQL log

WordBool TDataBaseAdapter::AssignLogDB(NativeInt Lib, NativeInt Conn, const AnsiString& CfgName) {
  if (!FAuditLog.Assign(Lib, Conn, CfgName)) return plat::WordFalse;
  // Switched only after the log is bound, so a failed call leaves the former kind of logging in
  // place.
  FSQLLogType = sltTable;
  return plat::WordTrue;
}

bool TDataBaseAdapter::LogsFlag(Integer Flags) const {
  // Read once, so both tests below see the same value if another thread changes it. Statements
  // flagged lfOpened are logged only under sltFull.
  const Integer type = FSQLLogType.load();
  return type != sltNone && (Flags != lfOpened || type == sltFull);
}

// The two targets differ on failure: an exception from the table log reaches the caller, while
// WriteSQLLogFile swallows its own.
void TDataBaseAdapter::WriteSQLLogQuery(const AnsiString& Query, Integer UserID, Integer Flags) {
  if (!LogsFlag(Flags)) return;
  if (FSQLLogType.load() == sltTable)
    FAuditLog.Write(Query, UserID, Flags);
  else
    WriteSQLLogFile(Query, UserID, Flags);
}

bool TDataBaseAdapter::OpenSQLLogFile() {
  if (FSQLLogPath.empty() || FIdentifier.empty()) {
    // Turns logging off instead of failing again at each statement; it stays off until a parameter
    // or AssignLogDB sets it again.
    FSQLLogType = sltNone;
    return false;
  }
  // Taken once, so the file's name and its remembered date agree even across midnight.
  const Integer today = Today();
  // One file, one name: adapters that spell the folder differently still
  // share the file's lock.
  AnsiString name = plat::ExpandFileName(SQLLogFileName(FSQLLogPath, FileNamePart(FIdentifier), today));
  if (!CreateSQLLogFile(name)) {
    FSQLLogType = sltNone;
    return false;
  }
  FSQLLogFile = name;
  FSQLLogDate = today;
  return true;
}

void TDataBaseAdapter::WriteSQLLogFile(const AnsiString& Query, Integer UserID, Integer Flags) {
  TCriticalSectionGuard guard(FLogCR);
  try {
    // Opens a file on the first write and again on the first write of a new day.
    if ((FSQLLogFile.empty() || Today() != FSQLLogDate) && !OpenSQLLogFile()) return;
    TSQLLogRecord record;
    record.Time = plat::TimeStampToMSecs(plat::DateTimeToTimeStamp(plat::Now()));
    record.Thread = plat::GetCurrentThreadId();
    record.UserID = UserID;
    record.Flags = Flags;
    record.Query = Query;
    AppendSQLLogRecord(FSQLLogFile, record);
  } catch (const std::exception&) {
    // logging never fails the statement
  }
}

}  // namespace dbgate
