// The data manager's cache of pending changes: noting changes, applying them
// in one transaction, and undoing them in memory.
#include "DataMan.h"

#include "FormatText.h"
#include "Invariants.h"
#include "SQLUpdater.h"
#include "SysUtils.h"

namespace qrv {

namespace {

// Sectors of a cache entry, in order.
enum TCacheSector : Integer { csKeyID = 0, csBuffer = 1, csStatus = 2, csPocket = 3, csCached = 4 };

// The enum value is used directly as the sector index, so the list in InitCache must stay in the
// order of TCacheSector. A sector added to one and not the other makes these accessors read the
// wrong column.
TSector* CacheSector(TRelation* cache, TCacheSector sector) { return cache->GetSector(sector); }
void* EntryBuffer(TRelation* cache, const void* entry) { return CacheSector(cache, csBuffer)->GetBufPointer(entry); }
void* EntryPocket(TRelation* cache, const void* entry) { return CacheSector(cache, csPocket)->GetBufPointer(entry); }
Integer EntryStatus(TRelation* cache, const void* entry) { return CacheSector(cache, csStatus)->GetBufInteger(entry); }

void SetEntryStatus(TRelation* cache, void* entry, Integer status) {
  CacheSector(cache, csStatus)->SetBufInteger(entry, status);
}

void SetEntryPocket(TRelation* cache, void* entry, void* pocket) {
  CacheSector(cache, csPocket)->SetBufPointer(entry, pocket);
}

}  // namespace

// Starts with an empty cache: whatever was still pending is dropped with its saved copies, not
// applied.
void TDataManager::InitCache() {
  DoneCache();
  FCache = plat::Construct<TRelation>("Cache");
  FCache->AddSectors({NewSector("KeyID", sdtInt), NewSector("Buffer", sdtPointer), NewSector("Status", sdtInt),
                      NewSector("Pocket", sdtPointer), NewSector("Cached", sdtBool)});
  FCache->Open();
  // FindCacheEntry searches by this order and CheckInvariants asserts it, so entries are filed by
  // KeyID and not in the order the changes were made.
  FCache->SetOrder("KeyID");
}

// Runs before the relation closes, so the saved copies are released too.
void TDataManager::DoneCache() {
  if (!FCache) return;
  // The cache owns the saved copies but not the records under Buffer, so only the pockets are
  // released. They were made by the relation and need it to be released.
  if (FRelation)
    for (Integer i = 0; i < FCache->Count(); ++i) FRelation->DoneRecord(EntryPocket(FCache, FCache->Records(i)));
  plat::FreeAndNil(FCache);
}

void TDataManager::CheckInvariants() const {
  if (!FCache || !FRelation) return;
  for (Integer i = 0; i < FCache->Count(); ++i) {
    void* entry = FCache->Records(i);
    const Integer key = CacheSector(FCache, csKeyID)->GetBufInteger(entry);
    // The strict comparison covers both halves of rule 1: keys 3, 7 pass, while 7, 3 and 3, 3 both
    // fail.
    if (i > 0) QRV_INVARIANT(CacheSector(FCache, csKeyID)->GetBufInteger(FCache->Records(i - 1)) < key, "TDataManager 1");
    const Integer status = EntryStatus(FCache, entry);
    QRV_INVARIANT(status == rsInserted || status == rsModified || status == rsDeleted, "TDataManager 2");
    void* pocket = EntryPocket(FCache, entry);
    QRV_INVARIANT(pocket != nullptr, "TDataManager 3");
    // Only the update bits are compared, since the copy may carry others: 0x14 (complete and
    // modified) masked with 0x0F gives 0x04, which matches rsModified.
    QRV_INVARIANT((FRelation->GetRecordStatus(pocket) & rsUpdateMask) == status, "TDataManager 3");
  }
}

bool TDataManager::UpdatesPending() const { return FCache && FCache->Count() > 0; }

Integer TDataManager::CacheCount() const { return FCache ? FCache->Count() : 0; }

Integer TDataManager::GetUpdateStatus(const void* recBuf, bool fromCache) const {
  if (!recBuf || !FRelation) return rsUnchanged;
  // With fromCache the entry decides, and a record without one counts as unchanged. If no cache
  // exists, the answer falls back to the record's own status bits.
  if (fromCache && FCache) {
    void* entry = FindCacheEntry(recBuf);
    return entry ? EntryStatus(FCache, entry) : rsUnchanged;
  }
  return FRelation->GetRecordStatus(recBuf) & rsUpdateMask;
}

void TDataManager::SetUpdateStatus(void* recBuf, Integer value) {
  if (!recBuf || !FRelation) return;
  Word status = FRelation->GetRecordStatus(recBuf);
  // Replaces the update bits and keeps the rest: status 0x12 (complete, inserted) set to
  // rsUnchanged becomes 0x10 | 0x01 = 0x11.
  FRelation->SetRecordStatus(recBuf, static_cast<Word>((status & ~rsUpdateMask) | (value & rsUpdateMask)));
}

void* TDataManager::FindCacheEntry(const void* recBuf) const {
  if (!FCache || !recBuf) return nullptr;
  void* entry = nullptr;
  // The search goes by record ID and not by buffer address; a negative position means nothing is
  // pending for the record.
  return FCache->FindInt32OrderedBuffer(FRelation->GetRecordID(recBuf), entry) >= 0 ? entry : nullptr;
}

const void* TDataManager::SavedCopy(const void* recBuf) const {
  const void* entry = FindCacheEntry(recBuf);
  return entry ? EntryPocket(FCache, entry) : nullptr;
}

void TDataManager::ForEachPending(Integer status, const std::function<void(void*, const void*)>& proc) const {
  // proc must not add or remove cache entries: a removal shifts the later entries down and the
  // loop would pass over one.
  for (Integer i = 0; FCache && i < FCache->Count(); ++i) {
    const void* entry = FCache->Records(i);
    if (EntryStatus(FCache, entry) == status) proc(EntryBuffer(FCache, entry), EntryPocket(FCache, entry));
  }
}

void TDataManager::RemoveCacheEntry(void* entry) {
  // The pocket is reached through the entry, so it goes before the entry is checked out.
  // RevertRecord comes here with a nil pocket, which DoneRecord has to accept.
  FRelation->DoneRecord(EntryPocket(FCache, entry));
  FCache->CheckOut(entry, -1, true);
  QRV_CHECK_INVARIANTS();
}

void TDataManager::DropCacheEntry(const void* recBuf) {
  if (void* entry = FindCacheEntry(recBuf)) RemoveCacheEntry(entry);
}

void TDataManager::CacheUpdatedData(void* recBuf, Integer updateStatus, bool leaveDeletedRecords,
                                    TSessionContext* context, void* newRec) {
  // Folds a new change into the one entry a record may have. A modify of a pending insert matches
  // no branch below: the entry stays an insert, and the apply picks up the later values because it
  // reads the live buffer.
  if (!GetActive() || !FCache || !FCachedUpdates || !recBuf) return;
  void* entry = FindCacheEntry(recBuf);
  if (!entry) {
    // An edit that changes nothing leaves no entry. When newRec is recBuf itself the comparison
    // would always find them equal, so it is skipped and the change is noted.
    if (newRec != recBuf && FRelation->IsEqualRecords(newRec, recBuf)) return;
    // The status is set before CopyRecord runs, so that the copy carries it too, as rule 3
    // demands.
    SetUpdateStatus(recBuf, updateStatus);
    entry = FCache->InitRecord(true);
    CacheSector(FCache, csKeyID)->SetBufInteger(entry, FRelation->GetRecordID(recBuf));
    CacheSector(FCache, csBuffer)->SetBufPointer(entry, recBuf);
    SetEntryStatus(FCache, entry, updateStatus);
    SetEntryPocket(FCache, entry, FRelation->CopyRecord(recBuf, true));
    // True when the new values came in a separate buffer, so that the copy just taken from recBuf
    // holds the values before the change. Only then can a later modify be compared with them.
    CacheSector(FCache, csCached)->SetBufBoolean(entry, plat::ToWordBool(newRec != recBuf));
    FCache->CheckIn(entry, -1);
    QRV_CHECK_INVARIANTS();
    return;
  }
  Integer pending = EntryStatus(FCache, entry);
  void* pocket = EntryPocket(FCache, entry);
  // A modify after a pending delete turns the entry back into a modify. Entry and saved copy
  // change together to keep rule 3; the row itself is marked only when deleted rows stay in the
  // relation.
  if (updateStatus == rsModified && pending == rsDeleted) {
    SetEntryStatus(FCache, entry, rsModified);
    SetUpdateStatus(pocket, rsModified);
    if (leaveDeletedRecords) SetUpdateStatus(recBuf, rsModified);
  } else if (updateStatus == rsModified && pending == rsModified) {
    // Editing a value back cancels the change: a field saved as 5, changed to 7 and then to 5
    // again equals the saved copy, so the row is unmarked and no statement will run for it.
    if (CacheSector(FCache, csCached)->GetBufBoolean(entry) && FRelation->IsEqualRecords(newRec, pocket)) {
      SetUpdateStatus(recBuf, rsUnchanged);
      RemoveCacheEntry(entry);
    }
  } else if (updateStatus == rsDeleted && pending == rsModified) {
    // The saved copy carries the delete too, so an apply deletes the row
    // instead of writing the values of the earlier modify.
    SetEntryStatus(FCache, entry, rsDeleted);
    SetUpdateStatus(pocket, rsDeleted);
    if (leaveDeletedRecords) SetUpdateStatus(recBuf, rsDeleted);
  } else if (updateStatus == rsDeleted && pending == rsInserted) {
    // The database never saw this row, so insert and delete cancel out and nothing is left to
    // apply. The event comes first because removing the entry releases the saved copy it is given.
    RecordRestored(pocket, rsInsertVanished, context);
    RemoveCacheEntry(entry);
  }
  QRV_CHECK_INVARIANTS();
}

// ---- apply ---------------------------------------------------------------------

void TDataManager::ApplyUpdates(bool leaveDeletedRecords, TSessionContext* context,
                                const TChangeProgressProc& stepProc) {
  // Works in two phases: ApplyList writes everything to the database, and only then are entries,
  // marks and deleted rows cleared in memory. If the writing raises, the cache still holds every
  // pending change.
  if (!UpdatesPending()) return;
  // Rows leave the relation and lose their marks below.
  const TCountedChange counted{this};
  DoBeforeOperation(doApply);
  std::vector<void*> records;
  for (Integer i = 0; i < FCache->Count(); ++i) {
    void* entry = FCache->Records(i);
    // A deleted record may already be gone from memory, so its saved copy supplies the values.
    // Other records are written from the live buffer, which holds their latest edits.
    records.push_back(EntryStatus(FCache, entry) == rsDeleted ? EntryPocket(FCache, entry) : EntryBuffer(FCache, entry));
  }
  ApplyList(records, context, stepProc);
  struct TApplied {
    Integer Status = 0;
    void* Buffer = nullptr;
    void* Pocket = nullptr;
  };
  std::vector<TApplied> applied;
  for (Integer i = 0; i < FCache->Count(); ++i) {
    void* entry = FCache->Records(i);
    applied.push_back({EntryStatus(FCache, entry), EntryBuffer(FCache, entry), EntryPocket(FCache, entry)});
  }
  // From here the list owns the saved copies. The cache is emptied before the events run, so a
  // handler that changes a record notes it in an empty cache and not among entries already
  // written.
  FCache->Clear();
  QRV_CHECK_INVARIANTS();
  // The events may raise: every saved copy is released all the same.
  size_t next = 0;
  try {
    for (; next < applied.size(); ++next) {
      TApplied& a = applied[next];
      if (a.Status == rsDeleted) {
        // Only with leaveDeletedRecords is the row still in the relation; otherwise Buffer may
        // point to a freed record and must not be touched. FRemovals grows only if the row was
        // really found.
        if (leaveDeletedRecords && FRelation->CheckOut(a.Buffer, -1, true) >= 0) ++FRemovals;
        RecordApplied(nullptr, a.Pocket, rsDeleted, context);
      } else {
        SetUpdateStatus(a.Buffer, rsUnchanged);
        RecordApplied(a.Buffer, a.Pocket, a.Status, context);
      }
      FRelation->DoneRecord(a.Pocket);
    }
  } catch (...) {
    // Begins with the entry whose event raised, as its copy was not yet released. If the third of
    // five raises, next is 2 and copies 2, 3 and 4 are released here.
    for (; next < applied.size(); ++next) FRelation->DoneRecord(applied[next].Pocket);
    throw;
  }
  DoAfterOperation(doApply);
}

void TDataManager::ApplyRecords(plat::TList* records, TSessionContext* context, const TChangeProgressProc& stepProc) {
  // Writes the given records by their own status bits. It clears no marks and removes no cache
  // entries; that is left to the caller.
  if (!records) return;
  std::vector<void*> list;
  for (Integer i = 0; i < records->Count(); ++i) list.push_back(records->Items(i));
  ApplyList(list, context, stepProc);
}

// A name of an apply statement: a sector becomes a bound parameter; any
// other name is resolved as a statement run at once would resolve it
// without a record (events, SQL snippets), or the apply fails.
AnsiString TDataManager::ApplyParamValue(const AnsiString& ident, std::vector<AnsiString>& names,
                                         TSwapDataStatus section) {
  if (FRelation->FindSector(ident)) {
    // Names are collected in the order they occur in the statement, repeats included, so that
    // ApplyList can bind one sector to each parameter.
    names.push_back(ident);
    return FQueryManager.load()->ParamInQuery(ident);
  }
  // The statement text is built once for all records, so the lookup carries no record. An empty
  // result counts as unresolved.
  TSQLLookupInfo info{nullptr, section, 0, nullptr};
  AnsiString value = GetSQLValue(ident, sptSimple, &info);
  if (value.empty())
    throw plat::Exception(plat::Format("Имя \"%s\" раздела \"%s\" не связано ни с полем, ни с параметром",
                                       {ident, SwapDataName(section)}));
  return value;
}

namespace {

AnsiString JoinNames(const std::vector<AnsiString>& names) {
  AnsiString text;
  // Joins with semicolons and none in front: ID and Name give "ID;Name".
  for (const AnsiString& n : names) text += (text.empty() ? "" : ";") + n;
  return text;
}

}  // namespace

void TDataManager::ApplyList(const std::vector<void*>& records, TSessionContext* context,
                             const TChangeProgressProc& stepProc) {
  if (records.empty() || !FQueryManager) return;
  // The index k means the same everywhere below: 0 insert, 1 modify, 2 delete, for sections,
  // updaters and kept alike.
  const TSwapDataStatus sections[3] = {swInsertData, swModifyData, swDeleteData};
  const TSectorFieldType fieldType = [this](TSector* sector) -> Integer {
    TDataField* field = FindField(sector->Name());
    return field ? field->FieldType() : 0;
  };
  std::vector<std::unique_ptr<TSQLUpdater>> updaters;
  std::vector<std::vector<Integer>> kept(3);  // script positions of the statements each updater took
  for (Integer k = 0; k < 3; ++k) {
    updaters.push_back(std::make_unique<TSQLUpdater>(FQueryManager, FTableName, FKeyFieldNames, nullptr));
    AnsiString name = SwapDataName(sections[k]);
    for (Integer i = 0; GetInfoList(name, i); ++i) {
      std::vector<AnsiString> names;
      AnsiString sql = LookupSQLText(GetInfo(name, i), '@', [&](const AnsiString& ident, TSQLParamType, void*) {
        return ApplyParamValue(ident, names, sections[k]);
      });
      Integer q = updaters[k]->AppendQuery(sql);
      if (q < 0) continue;
      if (!names.empty()) updaters[k]->AppendParamSectors(FRelation, JoinNames(names), q, nullptr, fieldType);
      // Keeps the script position of each accepted statement. If position 1 of 0, 1, 2 is refused,
      // kept holds 0 and 2, and the updater's statement 1 is script position 2. This relies on
      // AppendQuery numbering the accepted statements from 0 without gaps.
      kept[k].push_back(i);
    }
  }
  // The module's callbacks run before the transaction opens: they may take
  // locks of their own, and the database's write lock is the innermost one.
  struct TStep {
    void* Record = nullptr;
    Integer Updater = 0;
    Integer Statement = 0;
  };
  std::vector<TStep> steps;
  Integer count = static_cast<Integer>(records.size());
  for (Integer r = 0; r < count; ++r) {
    void* rec = records[static_cast<size_t>(r)];
    // The status is read from the buffer itself, which is why a saved copy has to carry rsDeleted.
    // A record with none of the three statuses gets k = -1 and no steps, though its progress is
    // still reported.
    Integer status = GetUpdateStatus(rec, false);
    Integer k = status == rsInserted ? 0 : status == rsModified ? 1 : status == rsDeleted ? 2 : -1;
    for (Integer j = 0; k >= 0 && j < static_cast<Integer>(kept[k].size()); ++j) {
      if (!CanProcessSection(sections[k], kept[k][j], rec)) continue;
      // Runs once for each accepted statement, so a record with two insert statements is prepared
      // twice. The steps keep bare pointers, so the records must stay alive until the transaction
      // has ended.
      PrepareRecord(rec, status, context);
      steps.push_back({rec, k, j});
    }
    if (stepProc) stepProc(this, context, r, count);
  }
  // One transaction on the one connection holds every statement; each
  // bracket opened is closed again, whatever fails.
  Integer opened = 0;
  bool started = false;
  try {
    FQueryManager.load()->StartTransaction();
    // Set only after StartTransaction has returned, so a failed start is not rolled back. In the
    // same way opened counts only finished BeginUpdates calls: if the third raises, it is 2 and
    // just the first two are closed.
    started = true;
    for (; opened < 3; ++opened) updaters[static_cast<size_t>(opened)]->BeginUpdates();
    // Steps run in the order of the records, so inserts, modifies and deletes may alternate; they
    // are not grouped by kind.
    for (const TStep& step : steps) updaters[static_cast<size_t>(step.Updater)]->ProcessSectors(step.Record, step.Statement);
  } catch (...) {
    try {
      for (Integer u = 0; u < opened; ++u) updaters[static_cast<size_t>(u)]->EndUpdates(false);
      if (started) FQueryManager.load()->RollBack();
    } catch (...) {
      // The first failure is the one to report.
    }
    throw;
  }
  for (auto& u : updaters) u->EndUpdates(true);
  FQueryManager.load()->Commit();
}

// ---- cancel and revert ---------------------------------------------------------

void TDataManager::RestoreCachedRecord(void* entry, bool leaveDeletedRecords, TSessionContext* context) {
  // Undoes one pending change in memory and leaves the entry in place with a nil pocket. The
  // caller must then remove the entry, since rule 3 does not hold until it does.
  Integer status = EntryStatus(FCache, entry);
  void* buffer = EntryBuffer(FCache, entry);
  void* pocket = EntryPocket(FCache, entry);
  // Read now because the buffer is about to be freed or overwritten. For a delete it is not read
  // at all, as the record may no longer exist.
  Integer groupKey = FGroupSector && status != rsDeleted ? FGroupSector->GetBufInteger(buffer) : 0;
  if (status == rsInserted) {
    RecordRestored(buffer, rsInserted, context);
    DropCalcEntry(buffer);
    if (FRelation->CheckOut(buffer, -1, true) >= 0) ++FRemovals;
    if (FGroups) RemoveGroupRecord(groupKey);
  } else if (status == rsModified || (status == rsDeleted && leaveDeletedRecords)) {
    if (status == rsModified) RecordRestored(pocket, rsModified, context);
    // Out and in again: the saved values may sort elsewhere, and the key
    // index holds the values it was built from.
    bool moved = FRelation->CheckOut(buffer, -1, false) >= 0;
    FRelation->MoveRecord(pocket, buffer, false);
    SetUpdateStatus(buffer, rsUnchanged);
    DropCalcEntry(buffer);
    // Only a row that was in the relation goes back in.
    if (moved) FRelation->CheckIn(buffer, -1);
    if (FGroups && status == rsModified) {
      // The saved copy may name the group the row had when it was taken. The group read before the
      // overwrite is put back, so that CheckRecordGroups starts from where the row is now.
      FGroupSector->SetBufInteger(buffer, groupKey);
      CheckRecordGroups(buffer);
    }
  } else if (status == rsDeleted) {
    RecordRestored(pocket, rsDeleted, context);
    FRelation->SetRecordStatus(pocket, rsUnchanged);
    // The saved copy itself becomes the live record and now belongs to the relation. Entry and
    // local pointer are set to nil so that the release below does not free it.
    FRelation->CheckIn(pocket, -1);
    SetEntryPocket(FCache, entry, nullptr);
    if (FGroups) CheckRecordGroups(pocket);
    pocket = nullptr;
  }
  FRelation->DoneRecord(pocket);
  SetEntryPocket(FCache, entry, nullptr);
}

void TDataManager::CancelUpdates(bool leaveDeletedRecords, TSessionContext* context) {
  if (!UpdatesPending()) return;
  // The saved copies go back into the rows.
  const TCountedChange counted{this};
  // Restoring removes no entries, so the index stays valid. The rules are checked only after
  // Clear, because the pockets are nil until then.
  for (Integer i = 0; i < FCache->Count(); ++i) RestoreCachedRecord(FCache->Records(i), leaveDeletedRecords, context);
  FCache->Clear();
  QRV_CHECK_INVARIANTS();
}

void TDataManager::RevertRecord(void* recBuf, bool leaveDeletedRecords, TSessionContext* context) {
  if (!UpdatesPending()) return;
  // Looked up before anything is undone: reverting an insert disposes of recBuf, so afterwards the
  // entry is removed through its own pointer and not by searching for the record again.
  void* entry = FindCacheEntry(recBuf);
  if (!entry) return;
  const TCountedChange counted{this};
  RestoreCachedRecord(entry, leaveDeletedRecords, context);
  RemoveCacheEntry(entry);
}

}  // namespace qrv
