// TDataManager: the cached, SQL-backed table through which every module
// reads and writes its data. While open it holds all rows of its table as
// record buffers of a relation, sorted by its order fields (optionally
// grouped under synthetic header records); every change is written at once
// through the statements of its SQL script, or noted in a cache of pending
// changes and applied later in one transaction.
//
// Locking rule of the code base. Many request threads use one data manager
// at once; its lock is a re-entrant multi-read/exclusive-write lock.
//  - Reading code runs between BeginRead and EndRead, writing code between
//    BeginWrite and EndWrite. Record operations (insert, modify, update,
//    delete, searches, grouping) lock nothing themselves; the exceptions are
//    the ...WithLock forms, the key-index build, the calculated-record cache,
//    FetchRecord and SynchRecord.
//  - A read-to-write upgrade is not atomic: whoever upgrades looks again at
//    what it read before, because another writer may have got in first.
//  - Several data managers are locked in the order of their Identifier
//    (BeginReadData/BeginWriteData sort them so), never in any other order.
//  - While a data manager's lock is held, no call goes into another module
//    (their interfaces may lock their own managers in another order); a
//    database call under the lock is allowed only where this unit makes it.
//  - The whole order, outermost first: data managers (by Identifier), their
//    relations and data lists, the query manager, the generator lock of the
//    configuration query manager, and last the database's own write
//    transaction. The write transaction is the innermost lock: nothing is
//    locked and nothing calls out while it is open. So every callback of a
//    write (OnProcessSection, OnGetSQLParameter, OnPrepareRecord, progress)
//    and every key draw runs before the transaction opens; inside it only
//    the prepared statements run. Otherwise a thread in the transaction
//    waits for a lock whose holder waits for the database, until the busy
//    time-out fails one of them with "database is locked".
#pragma once
#include "DataFields.h"
#include "DataManScript.h"
#include "MREWSync.h"
#include "QueryMan.h"
#include "SQLTemplates.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace plat {
class TArrayDataSet;
class TDataSet;
class TField;
}  // namespace plat

namespace qrv {

enum TDataManagerOption : Byte {
  dmoAutoFetch = 0,
  dmoSynchronization = 1,
  dmoAllowGroups = 2,
  dmoCheckStructure = 3,
  dmoUseVarCharFields = 4,
  dmoUseCalcFields = 5,
  dmoLogOperations = 6,
};
// The one-byte set of options; bit n is option n.
using TDataManagerOptions = Byte;
constexpr TDataManagerOptions DmoBit(TDataManagerOption option) { return static_cast<Byte>(1u << option); }
constexpr TDataManagerOptions DefaultDataManagerOptions = 24;  // dmoCheckStructure, dmoUseVarCharFields

// Record status word bits.
constexpr Word rsUnchanged = 0x01;
constexpr Word rsInserted = 0x02;
constexpr Word rsModified = 0x04;
constexpr Word rsDeleted = 0x08;
constexpr Word rsUpdateMask = 0x0F;
constexpr Word rsComplete = 0x10;
constexpr Word rsGroupHeader = 0x20;
constexpr Word rsHidden = 0x40;
constexpr Word rsCollapsed = 0x80;
constexpr Word rsStale = 0x100;
constexpr Word rsFilteredOut = 0x400;
constexpr Word rsUpdating = 0x800;
// The status OnRestoreRecord receives when a cached insert vanishes again.
constexpr Integer rsInsertVanished = 16;

// Lock trace operations (LockerLogger): positive when a lock is asked for,
// negative when it is released.
constexpr Integer lkRead = 10;
constexpr Integer lkWrite = 20;

// Sectors of a group record, in order; the group values follow. The data
// manager's groups and an image's groups keep their records alike.
enum TGroupSectorIndex : Integer { gsID = 0, gsParent = 1, gsCount = 2, gsLevel = 3, gsValues = 4 };

enum TDataOperation : Byte { doOpen = 0, doClose = 1, doApply = 2, doInit = 3 };

class TDataManager;

using TProcessSectionEvent =
    std::function<bool(TDataManager* Sender, TSwapDataStatus Section, Integer Index, const void* Buffer)>;
using TGetSQLParameterEvent =
    std::function<AnsiString(TDataManager* Sender, const AnsiString& Ident, PSQLLookupInfo Info)>;

using TGenerateKeyEvent = std::function<Integer(TDataManager* Sender)>;
using TCompareSectorsEvent =
    std::function<bool(TDataManager* Sender, TSector* Sector, const void* Rec1, const void* Rec2, Integer& Res)>;
using TUpdateRecordEvent = std::function<void(TDataManager* Sender, Integer Status, void* OldData, void* NewData,
                                              TSessionContext* Context)>;
using TCheckRecordEvent =
    std::function<void(TDataManager* Sender, void* RecBuf, Integer Status, TSessionContext* Context)>;
using TNewRecordEvent = std::function<void(TDataManager* Sender, void* RecBuf, TSessionContext* Context)>;
using TCalcFieldsEvent = TNewRecordEvent;
using TReceiveRecordEvent = std::function<bool(TDataManager* Sender, NativeInt Key, Integer Status, bool Reorder)>;
using TSynchAppliedProc = std::function<void(void* RecBuf)>;
using TDataOperationEvent = std::function<void(TDataManager* Sender, TDataOperation Operation)>;
using TCheckTableNameProc = std::function<void(TDataManager* Sender, TText& TableName)>;
using TChangeProgressProc =
    std::function<void(TDataManager* Sender, TSessionContext* Context, Integer Index, Integer Count)>;
using TCheckSourceRecordProc = std::function<bool(plat::TDataSet* Source)>;
using TCheckPumpRecordProc = std::function<void(plat::TDataSet* Source, void* RecBuf, Integer Index, Integer Count)>;
using TBlobPageHandler = std::function<void(const void* Buffer, Integer& PageID, Integer Count)>;

// How one sector is fed from a dataset field.
enum TPumpKind : Byte { pkSimple, pkConvert, pkMemo, pkWide, pkBlob, pkPage };

struct TPumpInfo {
  Integer Offset = 0;
  Integer Size = 0;
  plat::TField* Field = nullptr;
  TSector* Sector = nullptr;
  TPumpKind Proc = pkSimple;
  std::vector<char> Buffer;  // scratch block of memo texts
  Integer Count = 0;
  TBlobPageHandler PageHandler;
  // The field's value index in Rows when it is read from the stored row,
  // -1 when it is read through the field.
  Integer Stored = -1;
};

// The entries of one dataset and whether every one of them is a plain copy.
// An in-memory result that is browsed (Rows) is read from its stored rows
// where an entry's field would give the stored bytes unchanged.
struct TPumpList {
  std::vector<TPumpInfo> Items;
  bool Raw = true;
  plat::TArrayDataSet* Rows = nullptr;
  // Every entry reads the stored rows, so a whole load may walk them by
  // index rather than by the cursor.
  bool AllStored = false;
  // The stored row read while walking by index, -1 for the current one.
  Integer Row = -1;
};
using PPumpList = std::unique_ptr<TPumpList>;

// One name of a field list ("-Name.Param"): the name without its sign (with
// its parameter), the bare name, the parameter and whether it descends.
struct TFieldNameSpec {
  AnsiString Name;
  AnsiString Base;
  AnsiString Params;
  bool Down = false;
};
std::vector<TFieldNameSpec> ParseFieldNames(const AnsiString& text);

// A dataset the caller owns, freed through the platform's Free.
struct TDataSetFree {
  void operator()(plat::TDataSet* dataSet) const;
};
using TDataSetPtr = std::unique_ptr<plat::TDataSet, TDataSetFree>;

class TDataManager : public TProjectComponent, public TSQLScriptHost, public plat::TLendable {
 public:
  explicit TDataManager(plat::TComponent* owner = nullptr);
  ~TDataManager() override;
  void BeforeDestruction() override;

  // ---- properties
  TRelation* Relation() const { return FRelation; }
  void SetRelation(TRelation* value);
  TSQLScript* Script() const { return FSQLScript.get(); }
  TDataFields* DataFields() const { return FFields; }
  void SetDataFields(TDataFields* value);
  TIndices* Indices() const { return FIndices; }
  TQueryManager* QueryManager() const { return FQueryManager; }
  void SetQueryManager(TQueryManager* value);
  TDataManagerOptions Options() const { return FOptions; }
  void SetOptions(TDataManagerOptions value);
  bool HasOption(TDataManagerOption option) const { return (FOptions & DmoBit(option)) != 0; }
  const AnsiString& KeyFieldNames() const { return FKeyFieldNames; }
  void SetKeyFieldNames(const AnsiString& value) { FKeyFieldNames = value; }
  const AnsiString& TableName() const { return FTableName; }
  void SetTableName(const AnsiString& value) { FTableName = value; }
  const AnsiString& Identifier() const { return FIdentifier; }
  void SetIdentifier(const AnsiString& value) { FIdentifier = value; }
  bool CachedUpdates() const { return FCachedUpdates; }
  void SetCachedUpdates(bool value) { FCachedUpdates = value; }
  const AnsiString& IndexFieldNames() const { return FIndexFieldNames; }
  void SetIndexFieldNames(const AnsiString& value);
  const AnsiString& GroupFieldNames() const { return FGroupFieldNames; }
  void SetGroupFieldNames(const AnsiString& value);
  TRelation* Groups() const { return FGroups; }
  TSector* GroupSector() const { return FGroupSector; }
  Integer NextID() const { return FNextID.load(); }
  // Sets that keep their records elsewhere hand the local numbering back.
  void SetNextID(Integer value) { FNextID.store(value); }
  bool Modified() const { return FModified; }
  // Callers that store the records elsewhere mark them saved.
  void SetModified(bool value) { FModified = value; }
  bool Active() const { return GetActive(); }
  void SetActive(bool value);
  bool GetActive() const;
  Integer FieldCount() const;
  TDataField* GetField(Integer index) const;
  Integer RecordCount() const;
  bool IsEmpty() const { return RecordCount() == 0; }
  void Loaded() override;
  void Notification(plat::TComponent* component, plat::TOperation operation) override;

  // ---- script
  AnsiString GetSQL(TSwapDataStatus section, Integer index) const;
  void SetSQL(TSwapDataStatus section, Integer index, const AnsiString& value);
  AnsiString GetInfo(const AnsiString& ident, Integer index) const;
  TAnsiStrings* GetInfoList(const AnsiString& ident, Integer index) const;
  void SetInfo(const AnsiString& ident, Integer index, const AnsiString& value);
  TAnsiStrings* SQLParams();

  // ---- statements
  AnsiString GetSQLValue(const AnsiString& ident, TSQLParamType paramType, PSQLLookupInfo info);
  bool CanProcessSection(TSwapDataStatus section, Integer index, const void* buffer) override;
  plat::TDataSet* CreateSQLQuery(TSwapDataStatus section, Integer index);
  virtual void ProcessSQLIdent(TSwapDataStatus section, void* recBuf, const TQueryOpenEvent& openHandler);
  void CheckStructure(TQueryManager* queryManager = nullptr);

  // ---- what the script asks of its host
  TQueryManager* ScriptQueryManager() override { return FQueryManager; }
  TDataFields* ScriptFields() override { return FFields; }
  TRelation* ScriptRelation() override { return FRelation; }
  AnsiString GetSQLParameter(const AnsiString& ident, PSQLLookupInfo info) override;
  const AnsiString& ScriptTableName() override { return FTableName; }
  TDataField* SynchKeyField() override { return HasOption(dmoSynchronization) ? FSynchKeyField : nullptr; }

  // ---- fields
  TDataField* FindField(const AnsiString& name) const;
  TDataField* FindField(const UnicodeString& name) const;
  TDataField* FindField(const char* name) const;
  TDataField* FieldByName(const AnsiString& name) const;

  // ---- opening and loading
  void Open();
  void Close();
  void Reopen();
  virtual TRelation* CreateRelation();
  virtual void CreateSectors();
  virtual void AddHiddenSectors(Integer& offset);
  void AddFieldSectors(plat::TDataSet* dataSet, bool useBlobManager, bool useVarCharFields, bool useCalcFields);
  void CreateSectorFields();
  void BindFields(bool bind);
  void InitData(plat::TDataSet* source);
  void DoneData();
  void PumpData(plat::TDataSet* source, TAnsiStrings* mapping, const TCheckSourceRecordProc& onCheckSource,
                const TCheckPumpRecordProc& onPumpRecord, const TBlobPageHandler& pageHandler);
  void PumpQueryData(plat::TDataSet* query, PSQLLookupInfo info);
  PPumpList InitPumpList(plat::TDataSet* source, TAnsiStrings* mapping, const TBlobPageHandler& pageHandler);
  // Fills recBuf from the source's current row.
  void PumpRecord(TPumpList& list, void* recBuf);

  // ---- locking; every begin has its end, also when the work raises
  void BeginRead(const AnsiString& info = AnsiString());
  void EndRead(const AnsiString& info = AnsiString());
  bool BeginWrite(const AnsiString& info = AnsiString());
  void EndWrite(const AnsiString& info = AnsiString());
  Integer GetReadLocks() const { return FReadLocks.load(); }
  Integer GetWriteLocks() const { return FWriteLocks.load(); }
  // Threads waiting for the write lock now: one counted here has shut the
  // lock to new readers (a writer is counted in GetWriteLocks before it
  // starts to wait).
  Integer GetWaitingWriters() const { return FLock->WaitingWriters(); }
  // Whether the calling thread holds the write lock; read from the thread's
  // own note of its holds, so it touches nothing other threads write.
  bool WriteHeldHere() const { return FLock->WriteDepth() > 0; }
  // Grows with every end of a write, every open or close, and every apply,
  // cancel or revert of cached changes (callers may run those without the
  // write lock): a reader that kept something it read under the lock
  // together with this value may use it again without the lock for as long
  // as the value stays the same.
  std::uint64_t ChangeCount() const { return FChangeCount.load(std::memory_order_acquire); }
  // Several managers, locked in the order of their Identifier (ends in the
  // reverse order); nil elements are passed over.
  static void BeginReadData(std::vector<TDataManager*> managers);
  static void EndReadData(std::vector<TDataManager*> managers);
  static void BeginWriteData(std::vector<TDataManager*> managers);
  static void EndWriteData(std::vector<TDataManager*> managers);

  // ---- records; the update operations answer false when the record is
  // already being updated (0x800) or the manager is closed
  void* CreateRecord(TSessionContext* context = nullptr);
  bool InsertRecord(void* recBuf, TSessionContext* context = nullptr);
  bool ModifyRecord(void* recBuf, Integer index = -1, TSessionContext* context = nullptr);
  bool UpdateRecord(void* recBuf, Integer index = -1, TSessionContext* context = nullptr);
  bool DeleteRecord(void* recBuf, Integer index = -1, TSessionContext* context = nullptr);
  bool InsertRecordWithLock(void* recBuf, TSessionContext* context = nullptr);
  bool ModifyRecordWithLock(void* recBuf, Integer index = -1, TSessionContext* context = nullptr);
  bool DeleteRecordWithLock(void* recBuf, Integer index = -1, TSessionContext* context = nullptr);
  virtual bool BeginUpdateRecord(void* recBuf);
  virtual void EndUpdateRecord(void* recBuf);
  void SaveUpdatedData(void* recBuf, Integer updateStatus, TSessionContext* context);
  virtual void RecordChanged(void* recBuf, Integer status, TSessionContext* context);
  void DisposeRecord(void* recBuf);
  void* GetRecord(Integer index) const;
  Integer GetRecordID(const void* buffer) const;
  Word GetRecordStatus(const void* buffer) const;
  void SetRecordStatus(void* buffer, Word value);
  void ReceiveData(Integer status, void* buffer) {}

  // ---- keys
  virtual Integer GenerateKey();
  virtual Integer InternalGenerateKey();

  // ---- searches and ranges (false when closed)
  bool FindKeyBuffer(TConstValues values, void*& recBuf);
  bool FindInt32KeyBuffer(Integer value, void*& recBuf);
  bool FindInt32OrderBuffer(Integer value, void*& recBuf);
  bool FindInt32OrderBuffer(std::span<const Integer> values, void*& recBuf);
  bool FindAnsiOrderBuffer(const char* value, void*& recBuf);
  bool FindOrderData(TConstValues values, void*& recBuf);
  bool SearchBuffer(const AnsiString& fields, TConstValues values, void*& recBuf, Integer firstIndex = -1,
                    Integer lastIndex = -1);
  bool GetRange(TConstValues startValues, TConstValues endValues, Integer& firstIndex, Integer& lastIndex);
  bool GetRange(TConstValues startValues, TConstValues endValues, plat::TList* list);
  bool GetScope(TConstValues values, Integer& firstIndex, Integer& lastIndex);
  bool GetScope(TConstValues values, plat::TList* list);
  bool GetInt32Range(Integer firstVal, Integer lastVal, Integer& firstIndex, Integer& lastIndex);
  bool GetInt32Scope(Integer value, Integer& firstIndex, Integer& lastIndex);
  bool GetInt32Scope(Integer value, plat::TList* list);
  bool DeleteByOrder(TConstValues values);
  bool DeleteRange(TConstValues startValues, TConstValues endValues, TSessionContext* context = nullptr);
  bool DeleteScope(TConstValues values, TSessionContext* context = nullptr);
  // Literal lists: Dm->FindOrderData({"Sales", "Ivanov"}, rec).
  using TValueList = std::initializer_list<TConstValue>;
  static TConstValues Values(TValueList v) { return TConstValues(v.begin(), v.size()); }
  bool FindKeyBuffer(TValueList v, void*& recBuf) { return FindKeyBuffer(Values(v), recBuf); }
  bool FindOrderData(TValueList v, void*& recBuf) { return FindOrderData(Values(v), recBuf); }
  bool GetScope(TValueList v, plat::TList* list) { return GetScope(Values(v), list); }
  bool DeleteScope(TValueList v, TSessionContext* context = nullptr) { return DeleteScope(Values(v), context); }

  // ---- calculated records
  virtual void* CheckCalcRecord(TSessionContext* context, const void* recBuf, bool execEvent);
  virtual void ResetCalcRecord(const void* recBuf, TSessionContext* context);
  void ResetCalcRecords();
  void InitCalcRecords();
  void DoneCalcRecords();
  Integer CalcRecordCount() const;

  // ---- single-record reads and change notices
  void FetchRecord(void* recBuf);
  void FetchQueryData(plat::TDataSet* query, PSQLLookupInfo info);
  void SynchBuffer(void* recBuf);
  // 0 nothing done, 1 refreshed, 2 removed; the caller holds the write lock.
  Integer RefreshRecord(void* recBuf);
  // Reads row key through source (nil: the manager's own query manager).
  bool CheckDataBaseKey(Int64 key, void* recBuf, TQueryManager* source = nullptr);
  // Takes in another server's change of row key, read through source (nil:
  // the manager's own query manager) before the write lock is taken.
  // applied, when given, runs under the write hold that changes the
  // relation, with the changed record (nil for one taken out); it does not
  // run when nothing changed.
  bool SynchRecord(Integer key, Integer status, bool reorder, bool checkEvents, TQueryManager* source = nullptr,
                   const TSynchAppliedProc& applied = nullptr);

  // ---- cached updates
  // The cache of pending changes (FCache) keeps, after every change to it:
  //  1. One entry per record: entries in ascending KeyID order, no KeyID
  //     twice.
  //  2. Each entry's status is rsInserted, rsModified or rsDeleted.
  //  3. Each entry holds the saved copy of its record (Pocket), and the
  //     copy carries the entry's status: an apply and a cancel read it.
  // CheckInvariants asserts them; builds with assertions call it after each
  // change to the cache.
  void CheckInvariants() const;
  bool UpdatesPending() const;
  Integer CacheCount() const;
  TRelation* Cache() const { return FCache; }
  Integer GetUpdateStatus(const void* recBuf, bool fromCache) const;
  void SetUpdateStatus(void* recBuf, Integer value);
  // The saved copy of a record with a pending change, or nil.
  const void* SavedCopy(const void* recBuf) const;
  // Each pending change of this status: its record and its saved copy (a
  // deleted record taken out of the relation is gone: only the copy holds
  // its values then).
  void ForEachPending(Integer status, const std::function<void(void* recBuf, const void* copy)>& proc) const;
  void CacheUpdatedData(void* recBuf, Integer updateStatus, bool leaveDeletedRecords, TSessionContext* context,
                        void* newRec);
  void ApplyUpdates(bool leaveDeletedRecords, TSessionContext* context = nullptr,
                    const TChangeProgressProc& stepProc = nullptr);
  void ApplyRecords(plat::TList* records, TSessionContext* context = nullptr,
                    const TChangeProgressProc& stepProc = nullptr);
  void CancelUpdates(bool leaveDeletedRecords, TSessionContext* context = nullptr);
  void RevertRecord(void* recBuf, bool leaveDeletedRecords, TSessionContext* context = nullptr);
  void InitCache();
  void DoneCache();

  // ---- order and groups (callers hold the write lock)
  void CheckIndexFields();
  void CheckGroupFields(bool collapsed);
  Integer FindGroupRecord(Integer key, void*& buffer) const;
  void ExposeGroupRecord(Integer key);
  // The id of the group that holds buffer: a record's own group, a
  // header's parent (its key field names the group it heads).
  Integer OwnerGroupOf(const void* buffer) const;
  // The row that stands for recBuf while its groups are collapsed: the
  // record itself when shown, else the innermost header that is shown.
  Integer ShownRowOf(void* recBuf, void*& row) const;
  void RemoveGroupRecord(Integer key);
  void CheckRecordGroups(void* buffer);
  void CheckGroupFilter(void* buffer, bool off);
  void CheckGroupRecord(void* group, Integer level, bool withHeader);
  void AssignGroupBuffer(void* groupRec, const void* recBuf);
  void AssignGroupRecord(void* recBuf, const void* groupRec);
  Integer CompareGroups(const void* rec1, const void* rec2);
  Integer CompareSectors(TSector* sector, const void* rec1, const void* rec2, bool down);
  Integer GroupKeyCount() const { return static_cast<Integer>(FGroupList.size()); }
  const TDataCompareInfo& GroupKey(Integer index) const { return *FGroupList[static_cast<size_t>(index)]; }
  void DestroyGroupList();

  // ---- events
  TProcessSectionEvent OnProcessSection;
  TGetSQLParameterEvent OnGetSQLParameter;
  TCompareSectorsEvent OnCompareSectors;
  TCheckRecordEvent OnRestoreRecord;
  TCheckRecordEvent OnPrepareRecord;
  TUpdateRecordEvent OnRecordApplied;
  TGenerateKeyEvent OnGenerateKey;
  TCheckRecordEvent OnChangeRecord;
  TNewRecordEvent OnNewRecord;
  TDataOperationEvent AfterOperation;
  TDataOperationEvent BeforeOperation;
  TCalcFieldsEvent OnCalcFields;
  TCheckTableNameProc OnCheckTableName;
  TCheckRecordEvent OnSynchRecord;
  TReceiveRecordEvent OnReceiveRecord;

 protected:
  virtual void RecordApplied(void* recBuf, void* newRec, Integer status, TSessionContext* context);
  virtual void RecordRestored(void* recBuf, Integer status, TSessionContext* context);
  virtual void RecordCreated(void* recBuf, TSessionContext* context);
  virtual void PrepareRecord(void* recBuf, Integer status, TSessionContext* context);
  virtual void DoBeforeOperation(TDataOperation operation);
  virtual void DoAfterOperation(TDataOperation operation);
  virtual bool CanCalcFields() const { return static_cast<bool>(OnCalcFields); }
  virtual void CalculateRecord(void* recBuf, TSessionContext* context);
  virtual const void* GetCalcBufValue(const void* recBuf) const { return recBuf; }
  // Under the write lock that changed it: a loaded record has just taken the
  // values of a row read from the database, without a change report, so
  // that indexes kept beside the relation can file it again before any
  // reader sees the new values.
  virtual void SynchRowApplied(void* recBuf) {}

 private:
  void TraceLock(const AnsiString& info, Integer operation);
  bool OwnRelation() const { return FSelfRelation && FRelation; }
  void FreeOwnRelation();
  void ReleaseRelation();
  void SetupRelationHooks();
  void ClearFieldSectors();
  Word FieldSectorSize(TDataField* field) const;
  TSectorDataType FieldSectorType(TDataField* field) const;
  void AppendPumpedRecord(TPumpList& list);
  // Appends a record for every stored row of list.Rows, in their order.
  void PumpStoredRows(TPumpList& list);
  void PumpMemo(TPumpInfo& entry, void* recBuf);
  void PumpWide(TPumpInfo& entry, void* recBuf);
  void PumpBlob(TPumpInfo& entry, void* recBuf);
  void PumpPage(TPumpInfo& entry, void* recBuf);
  void PumpConverted(TPumpInfo& entry, void* recBuf);
  bool ChangeRecord(void* recBuf, Integer index, TSessionContext* context, bool allowInsert);
  void WriteChange(void* recBuf, Integer status, TSessionContext* context);
  void EnsureKeyIndex();
  void* FindCalcEntry(const void* recBuf) const;
  void* FillCalcRecord(TSessionContext* context, const void* recBuf, bool execEvent);
  void DropCalcEntry(const void* recBuf);
  void FetchLocked(void* recBuf);
  bool SynchChange(Integer key, bool reorder, TQueryManager* source, const TSynchAppliedProc& applied);
  // Row key of the table through source (nil: the manager's own query
  // manager); nil when there is no such row. Touches no record.
  TDataSetPtr SelectDataBaseKey(Int64 key, TQueryManager* source);
  // The first row of select into recBuf; false when no column maps.
  bool PumpSelectedRow(plat::TDataSet* select, void* recBuf);
  bool ApplySynchRow(Integer key, void* fresh, bool reorder, bool mayInsert, const TSynchAppliedProc& applied);
  void SynchDelete(Integer key, const TSynchAppliedProc& applied);
  void DropCacheEntry(const void* recBuf);
  void* FindCacheEntry(const void* recBuf) const;
  void RemoveCacheEntry(void* entry);
  void RestoreCachedRecord(void* entry, bool leaveDeletedRecords, TSessionContext* context);
  void ApplyList(const std::vector<void*>& records, TSessionContext* context, const TChangeProgressProc& stepProc);
  AnsiString ApplyParamValue(const AnsiString& ident, std::vector<AnsiString>& names, TSwapDataStatus section);
  void TakeOutHeaders(bool ungroup);
  void BuildGroups(const std::vector<TFieldNameSpec>& specs, const std::vector<TSector*>& sectors, bool collapsed);
  void FreeGroups();
  void* GroupOf(const void* buffer) const;
  void* FindOrAddGroup(void* groupRec, bool& added);
  void InsertHeader(void* group, Integer level);
  void* NewHeader(void* group, Integer level);
  Integer GroupLevel(const void* group) const;
  Integer GroupID(const void* group) const;
  Integer GroupParent(const void* group) const;
  Integer GroupCount(const void* group) const;
  void AddGroupCount(void* group, Integer delta);
  void* FindGroupByID(Integer id) const;

  TRelation* FRelation = nullptr;
  std::unique_ptr<TSQLScript> FSQLScript;
  bool FSelfRelation = false;
  TDataFields* FFields = nullptr;
  // Atomic: a table shared by threads may be pointed at another database
  // under its write hold while a reader checks it before taking any hold.
  std::atomic<TQueryManager*> FQueryManager{nullptr};
  TDataManagerOptions FOptions = DefaultDataManagerOptions;
  AnsiString FKeyFieldNames;
  TRelation* FGroups = nullptr;
  TSector* FGroupSector = nullptr;
  std::vector<std::unique_ptr<TDataCompareInfo>> FGroupList;
  TRelation* FCache = nullptr;
  bool FCachedUpdates = false;
  bool FStreamedActive = false;
  std::atomic<Integer> FNextID{0};
  AnsiString FTableName;
  TIndices* FIndices = nullptr;
  bool FModified = false;
  TRelation* FCalcRecs = nullptr;
  // Every read hold writes the first count. The two after it are read
  // without any hold, by every thread that asks whether what it read
  // before is still current (a stored program's cache hit asks twice):
  // on a line of their own, a read hold on one thread does not make all
  // the others fetch them again.
  std::atomic<Integer> FReadLocks{0};
  alignas(64) std::atomic<Integer> FWriteLocks{0};
  std::atomic<std::uint64_t> FChangeCount{0};
  // Readers that kept what they read under ChangeCount read again.
  void NoteChange() { FChangeCount.fetch_add(1, std::memory_order_release); }
  // Grows the change count when it leaves its scope, thrown out or not:
  // for the changes of rows that need not run under the write lock.
  struct TCountedChange {
    TDataManager* Owner;
    ~TCountedChange() { Owner->NoteChange(); }
  };
  plat::TMREWSync* FLock = nullptr;
  TDataField* FSynchKeyField = nullptr;
  AnsiString FIdentifier;
  AnsiString FIndexFieldNames;
  AnsiString FGroupFieldNames;
  // Counts records that left the relation; a change notice that read the
  // database before a removal does not put the record back.
  std::atomic<Integer> FRemovals{0};
};

// Scope holds of a data manager's lock; the write hold keeps BeginWrite's
// answer (false: another writer got in first, look again).
class TDataReadHold {
 public:
  TDataReadHold(TDataManager* dataMan, const AnsiString& info = AnsiString()) : FDataMan(dataMan), FInfo(info) {
    FDataMan->BeginRead(FInfo);
  }
  ~TDataReadHold() { FDataMan->EndRead(FInfo); }
  TDataReadHold(const TDataReadHold&) = delete;
  TDataReadHold& operator=(const TDataReadHold&) = delete;

 private:
  TDataManager* FDataMan = nullptr;
  AnsiString FInfo;
};

class TDataWriteHold {
 public:
  TDataWriteHold(TDataManager* dataMan, const AnsiString& info = AnsiString())
      : FDataMan(dataMan), FInfo(info), FUnchanged(dataMan->BeginWrite(FInfo)) {}
  ~TDataWriteHold() { FDataMan->EndWrite(FInfo); }
  TDataWriteHold(const TDataWriteHold&) = delete;
  TDataWriteHold& operator=(const TDataWriteHold&) = delete;
  bool Unchanged() const { return FUnchanged; }

 private:
  TDataManager* FDataMan = nullptr;
  AnsiString FInfo;
  bool FUnchanged = false;
};

}  // namespace qrv
