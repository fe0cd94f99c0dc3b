// The data manager's record writes, key generation, searches and ranges.
#include "DataMan.h"

#include "SysUtils.h"

namespace qrv {

namespace {

// Marks a record whose memory no longer matches its row: the next access
// through the relation's fetch hook reads it again.
void MarkStale(TRelation* relation, void* recBuf) {
  Word status = relation->GetRecordStatus(recBuf);
  relation->SetRecordStatus(recBuf, static_cast<Word>((status | rsStale) & ~rsComplete));
}

}  // namespace

// ---- records -------------------------------------------------------------------

void* TDataManager::CreateRecord(TSessionContext* context) {
  if (!GetActive()) throw plat::Exception("Попытка создания новой записи на неактивной таблице");
  void* rec = FRelation->InitRecord(true);
  try {
    for (Integer i = 0; i < FieldCount(); ++i) {
      TDataField* field = GetField(i);
      if (field->FieldType() == plat::ftAutoInc && field->Sector()) field->Sector()->SetBufInteger(rec, GenerateKey());
    }
    if (HasOption(dmoAutoFetch)) FRelation->SetRecordStatus(rec, FRelation->GetRecordStatus(rec) | rsComplete);
    RecordCreated(rec, context);
  } catch (...) {
    FRelation->DoneRecord(rec);
    throw;
  }
  return rec;
}

bool TDataManager::BeginUpdateRecord(void* recBuf) {
  if (!GetActive() || !recBuf) return false;
  Word status = FRelation->GetRecordStatus(recBuf);
  if (status & rsUpdating) return false;
  FRelation->SetRecordStatus(recBuf, status | rsUpdating);
  return true;
}

void TDataManager::EndUpdateRecord(void* recBuf) {
  if (!GetActive() || !recBuf) return;
  FRelation->SetRecordStatus(recBuf, FRelation->GetRecordStatus(recBuf) & ~rsUpdating);
}

void TDataManager::WriteChange(void* recBuf, Integer status, TSessionContext* context) {
  if (FCachedUpdates)
    CacheUpdatedData(recBuf, status, false, context, nullptr);
  else
    SaveUpdatedData(recBuf, status, context);
}

bool TDataManager::InsertRecord(void* recBuf, TSessionContext* context) {
  if (!BeginUpdateRecord(recBuf)) return false;
  try {
    RecordChanged(recBuf, rsInserted, context);
    WriteChange(recBuf, rsInserted, context);
    FRelation->CheckIn(recBuf, -1);
  } catch (...) {
    EndUpdateRecord(recBuf);
    throw;
  }
  EndUpdateRecord(recBuf);
  return true;
}

// Modify and update: re-sort, announce, write. A failed write takes a new
// record out again; a record already in shared memory is marked stale so
// that no unwritten values pass for the row's.
bool TDataManager::ChangeRecord(void* recBuf, Integer index, TSessionContext* context, bool allowInsert) {
  if (!BeginUpdateRecord(recBuf)) return false;
  Integer status = rsModified;
  try {
    if (FRelation->CheckOut(recBuf, index, false) < 0 && allowInsert) status = rsInserted;
    FRelation->CheckIn(recBuf, -1);
    RecordChanged(recBuf, status, context);
    WriteChange(recBuf, status, context);
  } catch (...) {
    if (status == rsInserted)
      FRelation->CheckOut(recBuf, -1, false);
    else if (!FCachedUpdates)
      MarkStale(FRelation, recBuf);
    EndUpdateRecord(recBuf);
    throw;
  }
  EndUpdateRecord(recBuf);
  return true;
}

bool TDataManager::ModifyRecord(void* recBuf, Integer index, TSessionContext* context) {
  return ChangeRecord(recBuf, index, context, false);
}

bool TDataManager::UpdateRecord(void* recBuf, Integer index, TSessionContext* context) {
  return ChangeRecord(recBuf, index, context, true);
}

bool TDataManager::DeleteRecord(void* recBuf, Integer index, TSessionContext* context) {
  if (!BeginUpdateRecord(recBuf)) return false;
  try {
    RecordChanged(recBuf, rsDeleted, context);
    WriteChange(recBuf, rsDeleted, context);
  } catch (...) {
    EndUpdateRecord(recBuf);
    throw;
  }
  EndUpdateRecord(recBuf);
  DropCalcEntry(recBuf);
  if (FRelation->CheckOut(recBuf, index, false) >= 0) {
    ++FRemovals;
    FRelation->DoneRecord(recBuf);
  }
  return true;
}

bool TDataManager::InsertRecordWithLock(void* recBuf, TSessionContext* context) {
  TDataWriteHold hold(this);
  return InsertRecord(recBuf, context);
}

bool TDataManager::ModifyRecordWithLock(void* recBuf, Integer index, TSessionContext* context) {
  TDataWriteHold hold(this);
  return ModifyRecord(recBuf, index, context);
}

bool TDataManager::DeleteRecordWithLock(void* recBuf, Integer index, TSessionContext* context) {
  TDataWriteHold hold(this);
  return DeleteRecord(recBuf, index, context);
}

void TDataManager::SaveUpdatedData(void* recBuf, Integer updateStatus, TSessionContext* context) {
  if (!GetActive() || !recBuf || !FQueryManager) return;
  TSwapDataStatus section = GetUpdateStatusSection(updateStatus);
  if (section == swPumpData) return;
  PrepareRecord(recBuf, updateStatus, context);
  ProcessSQLIdent(section, recBuf, nullptr);
  SetUpdateStatus(recBuf, rsUnchanged);
  RecordApplied(recBuf, recBuf, updateStatus, context);
}

void TDataManager::RecordChanged(void* recBuf, Integer status, TSessionContext* context) {
  FModified = true;
  if (OnChangeRecord) OnChangeRecord(this, recBuf, status, context);
  ResetCalcRecord(recBuf, nullptr);
}

void TDataManager::DisposeRecord(void* recBuf) {
  if (!GetActive() || !recBuf) return;
  ResetCalcRecord(recBuf, nullptr);
  FRelation->DoneRecord(recBuf);
}

void* TDataManager::GetRecord(Integer index) const {
  if (!FRelation || index < 0 || index >= FRelation->Count()) return nullptr;
  return FRelation->Records(index);
}

Integer TDataManager::GetRecordID(const void* buffer) const { return FRelation ? FRelation->GetRecordID(buffer) : -1; }

Word TDataManager::GetRecordStatus(const void* buffer) const {
  return FRelation && buffer ? FRelation->GetRecordStatus(buffer) : 0;
}

void TDataManager::SetRecordStatus(void* buffer, Word value) {
  if (FRelation && buffer) FRelation->SetRecordStatus(buffer, value);
}

// ---- keys ----------------------------------------------------------------------

Integer TDataManager::GenerateKey() { return OnGenerateKey ? OnGenerateKey(this) : InternalGenerateKey(); }

Integer TDataManager::InternalGenerateKey() {
  if (FQueryManager) return FQueryManager.load()->GenerateKey(Name().empty() ? FTableName : Name(), 1);
  return FNextID.fetch_add(1) + 1;
}

// ---- searches and ranges -------------------------------------------------------

void TDataManager::EnsureKeyIndex() {
  if (FRelation->HasKeys() || FKeyFieldNames.empty()) return;
  TDataWriteHold hold(this, "CreateKeys");
  if (!FRelation->HasKeys()) FRelation->SetKeys(FKeyFieldNames);
}

bool TDataManager::FindKeyBuffer(TConstValues values, void*& recBuf) {
  recBuf = nullptr;
  if (!GetActive()) return false;
  EnsureKeyIndex();
  return FRelation->FindKeyBuffer(values, recBuf);
}

bool TDataManager::FindInt32KeyBuffer(Integer value, void*& recBuf) {
  recBuf = nullptr;
  if (!GetActive()) return false;
  EnsureKeyIndex();
  return FRelation->FindInt32KeyBuffer(value, recBuf);
}

bool TDataManager::FindInt32OrderBuffer(Integer value, void*& recBuf) {
  recBuf = nullptr;
  return GetActive() && FRelation->FindInt32OrderedBuffer(value, recBuf) >= 0;
}

bool TDataManager::FindInt32OrderBuffer(std::span<const Integer> values, void*& recBuf) {
  recBuf = nullptr;
  return GetActive() && FRelation->FindInt32OrderedBuffer(values, recBuf) >= 0;
}

bool TDataManager::FindAnsiOrderBuffer(const char* value, void*& recBuf) {
  recBuf = nullptr;
  return GetActive() && value && FRelation->FindAnsiCharsBuffer(value, recBuf, true) >= 0;
}

bool TDataManager::FindOrderData(TConstValues values, void*& recBuf) {
  recBuf = nullptr;
  return GetActive() && FRelation->FindOrderedData(values, recBuf) >= 0;
}

bool TDataManager::SearchBuffer(const AnsiString& fields, TConstValues values, void*& recBuf, Integer firstIndex,
                                Integer lastIndex) {
  recBuf = nullptr;
  return GetActive() && FRelation->SearchBuffer(fields, values, recBuf, firstIndex, lastIndex) >= 0;
}

namespace {

void FillRangeList(TRelation* relation, Integer first, Integer last, plat::TList* list) {
  list->Clear();
  for (Integer i = first; i <= last; ++i) list->Add(relation->Records(i));
}

}  // namespace

bool TDataManager::GetRange(TConstValues startValues, TConstValues endValues, Integer& firstIndex,
                            Integer& lastIndex) {
  return FRelation && FRelation->GetRangeBounds(startValues, endValues, firstIndex, lastIndex);
}

bool TDataManager::GetRange(TConstValues startValues, TConstValues endValues, plat::TList* list) {
  Integer first = 0;
  Integer last = -1;
  if (!list || !GetRange(startValues, endValues, first, last)) return false;
  FillRangeList(FRelation, first, last, list);
  return true;
}

bool TDataManager::GetScope(TConstValues values, Integer& firstIndex, Integer& lastIndex) {
  return GetRange(values, values, firstIndex, lastIndex);
}

bool TDataManager::GetScope(TConstValues values, plat::TList* list) { return GetRange(values, values, list); }

bool TDataManager::GetInt32Range(Integer firstVal, Integer lastVal, Integer& firstIndex, Integer& lastIndex) {
  return FRelation && FRelation->GetInt32Range(firstVal, lastVal, firstIndex, lastIndex);
}

bool TDataManager::GetInt32Scope(Integer value, Integer& firstIndex, Integer& lastIndex) {
  return GetInt32Range(value, value, firstIndex, lastIndex);
}

bool TDataManager::GetInt32Scope(Integer value, plat::TList* list) {
  Integer first = 0;
  Integer last = -1;
  if (!list || !GetInt32Scope(value, first, last)) return false;
  FillRangeList(FRelation, first, last, list);
  return true;
}

bool TDataManager::DeleteByOrder(TConstValues values) {
  if (!GetActive()) return false;
  void* rec = nullptr;
  Integer index = FRelation->FindOrderedData(values, rec);
  if (index < 0) return false;
  DeleteRecord(rec, index, nullptr);
  return true;
}

bool TDataManager::DeleteRange(TConstValues startValues, TConstValues endValues, TSessionContext* context) {
  Integer first = 0;
  Integer last = -1;
  if (!GetActive() || !GetRange(startValues, endValues, first, last)) return false;
  // Collected first: every delete shifts the positions behind it.
  std::vector<void*> records;
  for (Integer i = first; i <= last; ++i) records.push_back(FRelation->Records(i));
  for (void* rec : records) DeleteRecord(rec, -1, context);
  return true;
}

bool TDataManager::DeleteScope(TConstValues values, TSessionContext* context) {
  return DeleteRange(values, values, context);
}

}  // namespace qrv
