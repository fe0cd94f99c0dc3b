// The data manager as a component: properties, fields, script access, the
// lock with its counters and trace hook, and the events it raises.
#include "DataMan.h"

#include "CodePage.h"
#include "Collation.h"
#include "FormatText.h"
#include "Library.h"
#include "SysUtils.h"

#include <algorithm>

namespace qrv {

// The SQL script, the fields, the indices and the lock are created here and live as long as the
// manager. The script sits in a unique_ptr and frees itself; the other three are raw pointers that
// the destructor must free. The relation is not created here, so methods that use it must allow
// for null.
TDataManager::TDataManager(plat::TComponent* owner)
    : TProjectComponent(owner),
      FSQLScript(std::make_unique<TSQLScript>(this)),
      FFields(new TDataFields(this, this)),
      FIndices(new TIndices(this)),
      FLock(plat::Construct<plat::TMREWSync>()) {
  FFields->SetPropName("DataFields");
}

TDataManager::~TDataManager() {
  // Deleted without Free, the report comes here. For a subclass that is
  // too late: its own parts are gone by now, so only Free (through
  // BeforeDestruction) guards those.
  ReportLentEnd(static_cast<const plat::TObject*>(this));
  // A relation that belongs to someone else survives this call. FSQLScript is still alive
  // throughout this body, since members are destroyed only after it ends.
  FreeOwnRelation();
  plat::Free(FFields);
  plat::Free(FIndices);
  plat::Free(FLock);
}

void TDataManager::BeforeDestruction() {
  // A script's member working on a lent manager on another thread ends
  // before anything here changes.
  ReportLentEnd(static_cast<const plat::TObject*>(this));
  // The object is still whole at this point, so Close can use the relation, the fields and the
  // lock, all of which the destructor frees later.
  Close();
  TProjectComponent::BeforeDestruction();
}

// ---- properties ------------------------------------------------------------------

bool TDataManager::GetActive() const { return FRelation && FRelation->Active(); }

void TDataManager::SetActive(bool value) {
  // While the component is being streamed in, its other properties may not have been read yet, so
  // the wish is only stored and Loaded acts on it.
  if (ComponentState().Contains(plat::csLoading)) {
    FStreamedActive = value;
    return;
  }
  // Setting the current state again does nothing, so an open manager is not opened twice.
  if (value == GetActive()) return;
  if (value)
    Open();
  else
    Close();
}

void TDataManager::Loaded() {
  TProjectComponent::Loaded();
  // The inherited Loaded runs first, as it ends the loading state; while that lasts, SetActive
  // would only store its value.
  if (FStreamedActive) Open();
}

void TDataManager::Notification(plat::TComponent* component, plat::TOperation operation) {
  TProjectComponent::Notification(component, operation);
  // Drops the pointer when the query manager is destroyed before this object. A notice from any
  // other component, including a query manager set earlier, fails the comparison and changes
  // nothing.
  if (operation == plat::opRemove && component == FQueryManager) FQueryManager = nullptr;
}

void TDataManager::SetQueryManager(TQueryManager* value) {
  FQueryManager = value;
  // Asks for a notice of the query manager's destruction even when it has a different owner;
  // Notification relies on it to clear the pointer.
  if (value) value->FreeNotification(this);
}

void TDataManager::FreeOwnRelation() {
  if (!OwnRelation()) return;
  plat::FreeAndNil(FRelation);
  FSelfRelation = false;
}

// The manager does not own a relation given from outside: the flag is cleared, and whoever
// supplied the relation must keep it alive while it is set here. The change is counted even when
// value is null.
void TDataManager::SetRelation(TRelation* value) {
  FreeOwnRelation();
  FRelation = value;
  FSelfRelation = false;
  NoteChange();
}

void TDataManager::SetDataFields(TDataFields* value) {
  if (value)
    FFields->Assign(value);
  else
    FFields->Clear();
}

void TDataManager::SetOptions(TDataManagerOptions value) {
  FOptions = value;
  // With no relation yet, or without the synchronization option, the options are just stored.
  if (FRelation && HasOption(dmoSynchronization)) SetupRelationHooks();
}

Integer TDataManager::FieldCount() const { return FFields->Count(); }

TDataField* TDataManager::GetField(Integer index) const { return FFields->Fields(index); }

// A closed manager answers 0 even if its relation still holds rows; GetActive also covers the null
// relation.
Integer TDataManager::RecordCount() const { return GetActive() ? FRelation->Count() : 0; }

// ---- fields ----------------------------------------------------------------------

TDataField* TDataManager::FindField(const AnsiString& name) const {
  // A linear search that ignores case: "code" finds a field named "CODE". If two names differ only
  // in case, the one with the lower index wins.
  for (Integer i = 0; i < FieldCount(); ++i)
    if (plat::AnsiSameText(GetField(i)->FieldName(), name)) return GetField(i);
  return nullptr;
}

TDataField* TDataManager::FindField(const UnicodeString& name) const { return FindField(plat::UnicodeToAnsi(name)); }

TDataField* TDataManager::FindField(const char* name) const { return name ? FindField(AnsiString(name)) : nullptr; }

// For callers that need the field: a missing name raises an exception, where FindField answers
// null.
TDataField* TDataManager::FieldByName(const AnsiString& name) const {
  TDataField* field = FindField(name);
  if (!field) throw plat::Exception(plat::Format("Поле по имени \"%s\" не найдено", {name}));
  return field;
}

// ---- script ----------------------------------------------------------------------

AnsiString TDataManager::GetSQL(TSwapDataStatus section, Integer index) const { return FSQLScript->GetSQL(section, index); }

void TDataManager::SetSQL(TSwapDataStatus section, Integer index, const AnsiString& value) {
  FSQLScript->SetSQL(section, index, value);
}

AnsiString TDataManager::GetInfo(const AnsiString& ident, Integer index) const {
  return FSQLScript->GetInfo(ident, index);
}

TAnsiStrings* TDataManager::GetInfoList(const AnsiString& ident, Integer index) const {
  return FSQLScript->GetInfoList(ident, index);
}

void TDataManager::SetInfo(const AnsiString& ident, Integer index, const AnsiString& value) {
  FSQLScript->SetInfo(ident, index, value);
}

TAnsiStrings* TDataManager::SQLParams() { return FSQLScript->SQLParams(); }

AnsiString TDataManager::GetSQLValue(const AnsiString& ident, TSQLParamType paramType, PSQLLookupInfo info) {
  return FSQLScript->GetSQLValue(ident, paramType, info);
}

AnsiString TDataManager::GetSQLParameter(const AnsiString& ident, PSQLLookupInfo info) {
  // Without a handler the parameter's value is an empty string.
  return OnGetSQLParameter ? OnGetSQLParameter(this, ident, info) : AnsiString();
}

bool TDataManager::CanProcessSection(TSwapDataStatus section, Integer index, const void* buffer) {
  // With no handler every section is processed; a handler can veto one by answering false.
  return !OnProcessSection || OnProcessSection(this, section, index, buffer);
}

plat::TDataSet* TDataManager::CreateSQLQuery(TSwapDataStatus section, Integer index) {
  return FSQLScript->CreateSQLQuery(section, index);
}

void TDataManager::ProcessSQLIdent(TSwapDataStatus section, void* recBuf, const TQueryOpenEvent& openHandler) {
  FSQLScript->ProcessSQLIdent(section, recBuf, openHandler);
}

void TDataManager::CheckStructure(TQueryManager* queryManager) {
  // The argument takes precedence over the manager's own query manager, which is read once and may
  // be null.
  CheckTableStructure(queryManager ? queryManager : FQueryManager.load(), FTableName, FRelation, FFields, FIndices);
}

// ---- locking ---------------------------------------------------------------------

// The hook has no separate delta: a release is traced as the negated
// operation (-10, -20).
// A trace is never worth a lock: a logger that fails is logged and the
// lock goes on (a throw from a lock hold's destructor would end the process).
void TDataManager::TraceLock(const AnsiString& info, Integer operation) {
  // Loaded once into a local, so the pointer tested is the one called even if another thread
  // replaces the hook meanwhile.
  TLockerLogger logger = LockerLogger.load();
  if (!logger) return;
  try {
    logger(this, info, operation, FReadLocks.load(), FWriteLocks.load());
  } catch (const std::exception& e) {
    plat::WriteLogInfo("TDataManager", AnsiString("Lock trace failed: ") + e.what(), 1, operation);
  } catch (...) {
    plat::WriteLogInfo("TDataManager", "Lock trace failed", 1, operation);
  }
}

void TDataManager::BeginRead(const AnsiString& info) {
  if (HasOption(dmoLogOperations)) TraceLock(info, lkRead);
  // Counted before the wait, so FReadLocks includes threads still queued: two readers inside and
  // one waiting give 3. The trace comes before the increment here and after the decrement in
  // EndRead, so a lone reader is logged with 0 both times.
  ++FReadLocks;
  FLock->BeginRead();
}

void TDataManager::EndRead(const AnsiString& info) {
  FLock->EndRead();
  --FReadLocks;
  if (HasOption(dmoLogOperations)) TraceLock(info, -lkRead);
}

bool TDataManager::BeginWrite(const AnsiString& info) {
  // Write locks are traced whatever dmoLogOperations says; that option governs read locks only.
  TraceLock(info, lkWrite);
  ++FWriteLocks;
  // False means another writer got in while a read lock was being upgraded, so anything read
  // before must be read again. The write lock is held either way and EndWrite is still due.
  return FLock->BeginWrite();
}

void TDataManager::EndWrite(const AnsiString& info) {
  // Counted while the lock still excludes readers: one that then reads the
  // count under its own lock sees every change made before it.
  NoteChange();
  FLock->EndWrite();
  --FWriteLocks;
  TraceLock(info, -lkWrite);
}

namespace {

// The order every caller locks several managers in.
std::vector<TDataManager*> LockOrder(std::vector<TDataManager*> managers) {
  // Nulls are dropped, so callers may pass managers that are optional.
  std::erase(managers, nullptr);
  std::sort(managers.begin(), managers.end(), [](TDataManager* a, TDataManager* b) {
    // Ordering by identifier, then by address for equal ones, keeps two threads from each holding
    // a lock the other waits for: {7, 3} and {3, 7} both lock 3 first. A manager listed twice
    // stays twice, and is locked and released twice.
    if (a->Identifier() != b->Identifier()) return a->Identifier() < b->Identifier();
    return a < b;
  });
  return managers;
}

}  // namespace

void TDataManager::BeginReadData(std::vector<TDataManager*> managers) {
  for (TDataManager* m : LockOrder(std::move(managers))) m->BeginRead();
}

void TDataManager::EndReadData(std::vector<TDataManager*> managers) {
  auto order = LockOrder(std::move(managers));
  // The order is worked out anew and walked backwards, so the caller must pass the same managers
  // as to BeginReadData, with their identifiers unchanged in between.
  for (auto it = order.rbegin(); it != order.rend(); ++it) (*it)->EndRead();
}

void TDataManager::BeginWriteData(std::vector<TDataManager*> managers) {
  for (TDataManager* m : LockOrder(std::move(managers))) m->BeginWrite();
}

void TDataManager::EndWriteData(std::vector<TDataManager*> managers) {
  auto order = LockOrder(std::move(managers));
  for (auto it = order.rbegin(); it != order.rend(); ++it) (*it)->EndWrite();
}

// ---- events ----------------------------------------------------------------------

void TDataManager::RecordApplied(void* recBuf, void* newRec, Integer status, TSessionContext* context) {
  if (OnRecordApplied) OnRecordApplied(this, status, recBuf, newRec, context);
}

void TDataManager::RecordRestored(void* recBuf, Integer status, TSessionContext* context) {
  if (OnRestoreRecord) OnRestoreRecord(this, recBuf, status, context);
}

void TDataManager::RecordCreated(void* recBuf, TSessionContext* context) {
  if (OnNewRecord) OnNewRecord(this, recBuf, context);
}

void TDataManager::PrepareRecord(void* recBuf, Integer status, TSessionContext* context) {
  if (OnPrepareRecord) OnPrepareRecord(this, recBuf, status, context);
}

void TDataManager::DoBeforeOperation(TDataOperation operation) {
  if (BeforeOperation) BeforeOperation(this, operation);
}

void TDataManager::DoAfterOperation(TDataOperation operation) {
  if (AfterOperation) AfterOperation(this, operation);
}

void TDataManager::CalculateRecord(void* recBuf, TSessionContext* context) {
  if (OnCalcFields) OnCalcFields(this, recBuf, context);
}

}  // namespace qrv
