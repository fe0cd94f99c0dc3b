// The data manager's calculated-record cache and its single-record reads:
// fetch, refresh, load by key and the change notices of other servers.
#include "DataMan.h"

#include "DataSet.h"
#include "SysUtils.h"

namespace qrv {

namespace {

// The calculated record a thread is filling before it publishes it: the
// relation's hook answers it to the filling thread (its OnCalcFields writes
// through calculated sectors), while other threads do not see it yet.
struct TPendingCalc {
  const TDataManager* Owner = nullptr;
  const void* Key = nullptr;
  void* Calc = nullptr;
};
thread_local TPendingCalc PendingCalc;

class TPendingCalcScope {
 public:
  TPendingCalcScope(const TDataManager* owner, const void* key, void* calc) : FSaved(PendingCalc) {
    PendingCalc = {owner, key, calc};
  }
  ~TPendingCalcScope() { PendingCalc = FSaved; }

 private:
  TPendingCalc FSaved;
};

}  // namespace

void TDataSetFree::operator()(plat::TDataSet* dataSet) const { plat::Free(dataSet); }

// ---- calculated records --------------------------------------------------------

void TDataManager::InitCalcRecords() {
  DoneCalcRecords();
  FCalcRecs = plat::Construct<TRelation>("CalcRecs");
  FCalcRecs->AddSectors({NewSector("Buf", sdtPointer), NewSector("Rec", sdtPointer)});
  FCalcRecs->Open();
  FCalcRecs->SetOrder("Buf");
}

void TDataManager::DoneCalcRecords() {
  if (!FCalcRecs) return;
  ResetCalcRecords();
  plat::FreeAndNil(FCalcRecs);
}

Integer TDataManager::CalcRecordCount() const { return FCalcRecs ? FCalcRecs->Count() : 0; }

void* TDataManager::FindCalcEntry(const void* key) const {
  void* entry = nullptr;
  TConstValue value(key);
  FCalcRecs->FindOrderedData(TConstValues(&value, 1), entry);
  return entry;
}

void TDataManager::ResetCalcRecords() {
  if (!FCalcRecs) return;
  TSector* rec = FCalcRecs->GetSector(1);
  for (Integer i = 0; i < FCalcRecs->Count(); ++i) FRelation->DoneCalcRecord(rec->GetBufPointer(FCalcRecs->Records(i)));
  FCalcRecs->Clear();
}

void* TDataManager::CheckCalcRecord(TSessionContext* context, const void* recBuf, bool execEvent) {
  if (!FCalcRecs || !recBuf) return nullptr;
  const void* key = GetCalcBufValue(recBuf);
  if (PendingCalc.Owner == this && PendingCalc.Key == key) return PendingCalc.Calc;
  {
    TDataReadHold hold(this);
    if (void* entry = FindCalcEntry(key)) return FCalcRecs->GetSector(1)->GetBufPointer(entry);
  }
  if (!CanCalcFields() || !context) return nullptr;
  void* calc = FillCalcRecord(context, recBuf, execEvent);
  if (!calc) return nullptr;
  // Published filled; another reader may have published one meanwhile.
  TDataWriteHold hold(this, "CalcRec");
  if (void* entry = FindCalcEntry(key)) {
    FRelation->DoneCalcRecord(calc);
    return FCalcRecs->GetSector(1)->GetBufPointer(entry);
  }
  if (!hold.Unchanged()) {
    // A writer got in while this thread waited: the record may be gone or
    // changed since it was calculated.
    FRelation->DoneCalcRecord(calc);
    if (FRelation->IndexOf(const_cast<void*>(recBuf)) < 0) return nullptr;
    calc = FillCalcRecord(context, recBuf, execEvent);
  }
  void* entry = FCalcRecs->InitRecord(true);
  FCalcRecs->GetSector(0)->SetBufPointer(entry, const_cast<void*>(key));
  FCalcRecs->GetSector(1)->SetBufPointer(entry, calc);
  FCalcRecs->CheckIn(entry, -1);
  return calc;
}

void* TDataManager::FillCalcRecord(TSessionContext* context, const void* recBuf, bool execEvent) {
  void* calc = FRelation->InitCalcRecord();
  if (!calc) return nullptr;
  try {
    if (execEvent) {
      TPendingCalcScope pending(this, GetCalcBufValue(recBuf), calc);
      CalculateRecord(const_cast<void*>(recBuf), context);
    }
  } catch (...) {
    FRelation->DoneCalcRecord(calc);
    throw;
  }
  for (Integer i = 0; i < FRelation->CalcSectorCount(); ++i) {
    TSector* s = FRelation->GetCalcSector(i);
    static_cast<Byte*>(calc)[s->Offset() + s->Size()] &= static_cast<Byte>(~sbModified);
  }
  return calc;
}

// Under the caller's write lock.
void TDataManager::DropCalcEntry(const void* recBuf) {
  if (!FCalcRecs || !recBuf) return;
  void* entry = FindCalcEntry(GetCalcBufValue(recBuf));
  if (!entry) return;
  FRelation->DoneCalcRecord(FCalcRecs->GetSector(1)->GetBufPointer(entry));
  FCalcRecs->CheckOut(entry, -1, true);
}

void TDataManager::ResetCalcRecord(const void* recBuf, TSessionContext* context) {
  if (!FCalcRecs || !recBuf) return;
  {
    TDataReadHold hold(this);
    if (!FindCalcEntry(GetCalcBufValue(recBuf))) return;
  }
  TDataWriteHold hold(this, "ResetCalc");
  DropCalcEntry(recBuf);
}

// ---- fetch ---------------------------------------------------------------------

namespace {

// What a fetch of a record with this status has to do; false for nothing.
bool FetchPlan(Word status, bool autoFetch, bool hasFetchSection, TSwapDataStatus& section, Word& newStatus) {
  if (status & rsGroupHeader) return false;
  section = swRefreshData;
  if (status & rsStale) {
    newStatus = static_cast<Word>(status & ~rsStale);
    if (autoFetch) newStatus |= rsComplete;
    return true;
  }
  if (status & rsComplete) return false;
  if (hasFetchSection) section = swFetchData;
  newStatus = static_cast<Word>(status | rsComplete);
  return true;
}

}  // namespace

void TDataManager::FetchRecord(void* recBuf) {
  if (!FRelation || !recBuf || !FQueryManager) return;
  TDataReadHold hold(this);
  FetchLocked(recBuf);
}

void TDataManager::FetchLocked(void* recBuf) {
  TSwapDataStatus section = swRefreshData;
  Word newStatus = 0;
  bool hasFetch = FSQLScript->FindSection(SwapDataName(swFetchData)) != nullptr;
  if (!FetchPlan(FRelation->GetRecordStatus(recBuf), HasOption(dmoAutoFetch), hasFetch, section, newStatus)) return;
  TDataWriteHold hold(this, "FetchRec");
  // Another thread may have fetched, or removed, it while this one waited.
  if (!hold.Unchanged() && FRelation->IndexOf(recBuf) < 0) return;
  if (!FetchPlan(FRelation->GetRecordStatus(recBuf), HasOption(dmoAutoFetch), hasFetch, section, newStatus)) return;
  ProcessSQLIdent(section, recBuf, [this](plat::TDataSet* query, PSQLLookupInfo info) { FetchQueryData(query, info); });
  FRelation->SetRecordStatus(recBuf, newStatus);
}

void TDataManager::FetchQueryData(plat::TDataSet* query, PSQLLookupInfo info) {
  if (!query || query->IsEmpty() || !info || !info->RecBuf) return;
  PPumpList list = InitPumpList(query, nullptr, nullptr);
  if (!list->Items.empty()) PumpRecord(*list, const_cast<void*>(info->RecBuf));
}

void TDataManager::SynchBuffer(void* recBuf) {
  if (recBuf && FRelation && (FRelation->GetRecordStatus(recBuf) & rsStale)) FetchRecord(recBuf);
}

// ---- refresh and load by key ---------------------------------------------------

Integer TDataManager::RefreshRecord(void* recBuf) {
  if (!GetActive() || !recBuf || !FQueryManager) return 0;
  AnsiString sql = GetInfo(SwapDataName(swRefreshData), 0);
  if (!GetInfoList(SwapDataName(swRefreshData), 0) || !CanProcessSection(swRefreshData, 0, recBuf)) return 0;
  TQueryObject query(FQueryManager);
  TSQLLookupInfo info{&query, swRefreshData, 0, recBuf};
  AnsiString text = FSQLScript->ExpandStatement(sql, &info);
  plat::TDataSet* select = text.empty() ? nullptr : query.OpenQuery(text, false);
  if (!select) return 0;
  DropCacheEntry(recBuf);
  if (select->IsEmpty()) {
    if (FRelation->Count() == 0) return 0;
    DropCalcEntry(recBuf);
    if (FRelation->CheckOut(recBuf, -1, false) >= 0) ++FRemovals;
    return 2;
  }
  // The refresh statement selects what loading selects: its columns reach
  // the sectors through the same mapping.
  PPumpList list = InitPumpList(select, GetInfoList("MapFields", 0), nullptr);
  PumpRecord(*list, recBuf);
  DropCalcEntry(recBuf);
  if (!FIndexFieldNames.empty() && FRelation->CheckOut(recBuf, -1, false) >= 0) FRelation->CheckIn(recBuf, -1);
  return 1;
}

bool TDataManager::CheckDataBaseKey(Int64 key, void* recBuf, TQueryManager* source) {
  if (!recBuf) return false;
  const TDataSetPtr select = SelectDataBaseKey(key, source);
  return select && PumpSelectedRow(select.get(), recBuf);
}

TDataSetPtr TDataManager::SelectDataBaseKey(Int64 key, TQueryManager* source) {
  TQueryManager* through = source ? source : FQueryManager.load();
  if (!through) return nullptr;
  TText4k room;
  TText name(room);
  name.Assign(FTableName);
  if (OnCheckTableName) OnCheckTableName(this, name);
  AnsiString table = name.AsAnsiString();
  // Both names are formatted into the text: only plain identifiers pass.
  if (!IsPlainIdentifier(table) || !IsPlainIdentifier(FKeyFieldNames))
    throw plat::Exception("Недопустимое имя таблицы или ключа: \"" + table + "\", \"" + FKeyFieldNames + "\"");
  TDataSetPtr select(through->OpenQuery("select * from " + table + " where " + FKeyFieldNames + " = " +
                                        std::to_string(key)));
  if (!select || select->IsEmpty()) return nullptr;
  return select;
}

bool TDataManager::PumpSelectedRow(plat::TDataSet* select, void* recBuf) {
  PPumpList list = InitPumpList(select, nullptr, nullptr);
  if (list->Items.empty()) return false;
  PumpRecord(*list, recBuf);
  return true;
}

// ---- change notices ------------------------------------------------------------

bool TDataManager::SynchRecord(Integer key, Integer status, bool reorder, bool checkEvents, TQueryManager* source,
                               const TSynchAppliedProc& applied) {
  {
    // A close frees the relation under the write lock: the first look is
    // made under the read lock, and the hold that applies the row looks
    // again.
    TDataReadHold hold(this);
    if (!GetActive() || !FQueryManager || FTableName.empty() || FKeyFieldNames.empty()) return false;
  }
  if (checkEvents && OnReceiveRecord && OnReceiveRecord(this, key, status, reorder)) return true;
  if (status == rsInserted || status == rsModified)
    SynchChange(key, reorder, source, applied);
  else if (status == rsDeleted)
    SynchDelete(key, applied);
  if (OnSynchRecord) OnSynchRecord(this, nullptr, status, nullptr);
  return true;
}

// The row is read before the lock is taken, into no record of the
// relation: the table may close (its relation freed) or open again
// meanwhile, so the record it goes into is made under the write hold, from
// the relation open then, and a table closed by then takes in nothing. The
// lookup and the change run in that one hold. When a record left the
// relation between the read and the hold (a close, hence also a close and
// reopen, counts as every record leaving), the read may predate a delete:
// it is made again, in the end under the write lock, rather than letting
// the old row come back.
bool TDataManager::SynchChange(Integer key, bool reorder, TQueryManager* source, const TSynchAppliedProc& applied) {
  for (Integer attempt = 0; attempt < 3; ++attempt) {
    bool locked = attempt == 2;
    Integer removals = FRemovals.load();
    std::unique_ptr<TDataWriteHold> hold;
    if (locked) hold = std::make_unique<TDataWriteHold>(this, "SynchModify");
    const TDataSetPtr select = SelectDataBaseKey(key, source);
    if (!select) return false;
    if (!hold) hold = std::make_unique<TDataWriteHold>(this, "SynchModify");
    if (!GetActive()) return false;
    void* fresh = FRelation->InitRecord(true);
    try {
      if (!PumpSelectedRow(select.get(), fresh)) {
        FRelation->DoneRecord(fresh);
        return false;
      }
      if (ApplySynchRow(key, fresh, reorder, locked || FRemovals.load() == removals, applied)) return true;
    } catch (...) {
      // The change may have taken fresh in.
      if (FRelation->IndexOf(fresh) < 0) FRelation->DoneRecord(fresh);
      throw;
    }
    FRelation->DoneRecord(fresh);
  }
  return false;
}

// Under the write lock: the loaded record takes the row's values, or the
// row joins the relation when that is allowed; true when fresh was used up.
bool TDataManager::ApplySynchRow(Integer key, void* fresh, bool reorder, bool mayInsert,
                                 const TSynchAppliedProc& applied) {
  void* rec = nullptr;
  if (FindInt32KeyBuffer(key, rec)) {
    DropCalcEntry(rec);
    bool moved = reorder && FRelation->CheckOut(rec, -1, false) >= 0;
    FRelation->MoveRecord(fresh, rec, false);
    if (moved) FRelation->CheckIn(rec, -1);
    // Before fresh goes: should a hook throw, the caller frees it.
    SynchRowApplied(rec);
    if (applied) applied(rec);
    FRelation->DoneRecord(fresh);
    return true;
  }
  if (!mayInsert) return false;
  FRelation->CheckIn(fresh, -1);
  if (applied) applied(fresh);
  return true;
}

void TDataManager::SynchDelete(Integer key, const TSynchAppliedProc& applied) {
  TDataWriteHold hold(this, "SynchDelete");
  void* rec = nullptr;
  if (!FindInt32KeyBuffer(key, rec)) return;
  DropCalcEntry(rec);
  DropCacheEntry(rec);
  if (FRelation->CheckOut(rec, -1, true) >= 0) ++FRemovals;
  if (applied) applied(nullptr);
}

}  // namespace qrv
