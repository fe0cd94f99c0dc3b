// The static set's editing cycle (insert, edit, post, cancel, delete with the
// set's own required-field check and the OnCheckOperation veto), its
// operation events and their suppression, temporary records, saving of
// updates, and the stream and file forms.
#include "StaticSet.h"

#include "BlobMan.h"
#include "FileStorage.h"
#include "Files.h"

#include <algorithm>

namespace qrv {

// ---- operation events ------------------------------------------------------------------

void TStaticSet::DoBeforeOperation(TRecordOperation operation) {
  // The suppression counter is looked at for each call, so a handler set while evBeforeOperation
  // is disabled stays silent until EnableEvents has brought the counter back to zero.
  if (BeforeOperation && !EventsDisabled(evBeforeOperation)) BeforeOperation(this, operation);
}

void TStaticSet::DoAfterOperation(TRecordOperation operation) {
  // These four operations can leave another record current without a post or delete. The scroll
  // report goes out before AfterOperation, and DoOnDataScrolled drops it when the record ID has
  // not changed.
  if (operation == roOpen || operation == roRange || operation == roScroll || operation == roFilter)
    DoOnDataScrolled();
  if (AfterOperation && !EventsDisabled(evAfterOperation)) AfterOperation(this, operation);
}

// With no handler the operation is allowed. A handler refuses by returning false; InternalPost and
// InternalDelete ask here before they touch the list.
bool TStaticSet::CheckOperation(TRecordOperation operation) {
  return !OnCheckOperation || OnCheckOperation(this, operation);
}

// Reported once per change of the current record.
void TStaticSet::DoOnDataScrolled() {
  // Leaving early keeps the last noted ID. If ID 5 was noted, events are disabled and the set
  // moves to 8, the first call after enabling still sees 5 against 8 and reports one scroll.
  if (EventsDisabled(evDataScrolled) || !OnDataScrolled) return;
  void* rec = ActiveRecord();
  Integer id = rec && FDataList ? FDataList->GetRecordID(rec) : -1;
  // An ID of -1 means no current record. It is noted but not reported, so going from record 5 to
  // none and back to 5 reports the return.
  if (id != FCurrentRecordID && id != -1) OnDataScrolled(this);
  FCurrentRecordID = id;
}

void TStaticSet::DoOnDataChanged() {
  if (EventsDisabled(evDataChanged) || !OnDataChanged) return;
  // A handler may walk through the list and leave its index elsewhere. The index is put back
  // afterwards, unless the handler shortened the list so far that it no longer fits.
  Integer index = FDataList ? FDataList->RecordIndex() : -1;
  OnDataChanged(this);
  if (FDataList && index >= 0 && index < FDataList->Count()) FDataList->SetRecordIndex(index);
}

// Each kind has its own counter, so calls nest: after two disables one enable still leaves the
// kind silent.
void TStaticSet::DisableEvents(std::initializer_list<TEventVacancy> kinds) {
  for (TEventVacancy k : kinds) ++FEventVector[k];
}

// An enable without a matching disable stops at zero, since the Byte counter would otherwise wrap
// round to 255 and silence the kind.
void TStaticSet::EnableEvents(std::initializer_list<TEventVacancy> kinds) {
  for (TEventVacancy k : kinds)
    if (FEventVector[k] > 0) --FEventVector[k];
}

// Calls nest through the framework's control counter. Only the outermost one takes the bookmark
// and disables the events, so the test has to come before DisableControls, which would make it
// false for the first call as well.
void TStaticSet::BeginUpdate() {
  if (!ControlsDisabled()) {
    FBookmark = Active() ? GetBookmark() : plat::TBookmark();
    DisableEvents({evDataChanged, evDataScrolled});
  }
  DisableControls();
}

// Inner calls only lower the control counter. The outermost one moves the bookmark out of
// FBookmark, enables the events and then returns to the marked record, so that a scroll caused by
// the return can be reported. A record deleted in the meantime fails BookmarkValid and the cursor
// stays where it is.
void TStaticSet::EndUpdate() {
  EnableControls();
  if (ControlsDisabled()) return;
  plat::TBookmark mark;
  mark.swap(FBookmark);
  EnableEvents({evDataChanged, evDataScrolled});
  if (Active() && BookmarkValid(mark)) GotoBookmark(mark);
}

// The framework's handler first, then the set's own operation event.
void TStaticSet::DoBeforeOpen() {
  TDataSet::DoBeforeOpen();
  DoBeforeOperation(roOpen);
}

void TStaticSet::DoAfterOpen() {
  CheckMasterRange();  // a master that was open before the detail
  TDataSet::DoAfterOpen();
  DoAfterOperation(roOpen);
}

void TStaticSet::DoBeforeClose() {
  TDataSet::DoBeforeClose();
  DoBeforeOperation(roClose);
}

void TStaticSet::DoAfterClose() {
  TDataSet::DoAfterClose();
  DoAfterOperation(roClose);
}

void TStaticSet::DoBeforeInsert() {
  TDataSet::DoBeforeInsert();
  DoBeforeOperation(roInsert);
}

void TStaticSet::DoAfterInsert() {
  TDataSet::DoAfterInsert();
  DoAfterOperation(roInsert);
}

void TStaticSet::DoBeforeEdit() {
  TDataSet::DoBeforeEdit();
  DoBeforeOperation(roEdit);
}

void TStaticSet::DoAfterEdit() {
  TDataSet::DoAfterEdit();
  DoAfterOperation(roEdit);
}

void TStaticSet::DoBeforePost() {
  TDataSet::DoBeforePost();
  DoBeforeOperation(roPost);
}

void TStaticSet::DoAfterPost() {
  // A vetoed post stored nothing: nothing to announce.
  if (FPostVetoed) return;
  TDataSet::DoAfterPost();
  // The modified-field marks are cleared only after both events, so that handlers of OnDataChanged
  // and AfterOperation can still ask IsFieldModified which fields the post changed.
  DoOnDataChanged();
  DoAfterOperation(roPost);
  ClearModifiedFields();
  if (HasOption(sdoForceUpdates)) SaveIntoStorage();
}

void TStaticSet::DoBeforeCancel() {
  TDataSet::DoBeforeCancel();
  DoBeforeOperation(roCancel);
  // The roCancel handlers above still find the pending record. Here the set gives it up:
  // CheckBuffers runs while the address is still good, then the record is freed and the pointer
  // cleared, so that no later step frees it again.
  if (State() == plat::dsInsert && FDataList) {
    CheckBuffers(FInsertRec);
    FDataList->DoneRecord(FInsertRec);
    FInsertRec = nullptr;
  }
}

void TStaticSet::DoAfterCancel() {
  TDataSet::DoAfterCancel();
  DoAfterOperation(roCancel);
  ClearModifiedFields();
}

void TStaticSet::DoBeforeDelete() {
  // An open edit is dropped first, along with its private copy and the blob pages it wrote, so the
  // delete works on the list record as it was stored.
  if (State() == plat::dsEdit) Cancel();
  TDataSet::DoBeforeDelete();
  DoBeforeOperation(roDelete);
}

void TStaticSet::DoAfterDelete() {
  TDataSet::DoAfterDelete();
  // A delete changes every field the user sees, so all are marked while OnDataChanged runs. The
  // marks are gone again by the time the roDelete event is raised.
  for (plat::TField* f : *Fields()) MarkFieldModified(f, true);
  DoOnDataChanged();
  ClearModifiedFields();
  DoAfterOperation(roDelete);
  if (HasOption(sdoForceUpdates)) SaveIntoStorage();
}

void TStaticSet::DoBeforeRefresh() {
  TDataSet::DoBeforeRefresh();
  DoBeforeOperation(roRefresh);
}

void TStaticSet::DoAfterRefresh() {
  TDataSet::DoAfterRefresh();
  DoAfterOperation(roRefresh);
}

void TStaticSet::DoBeforeScroll() {
  TDataSet::DoBeforeScroll();
  // The framework's own scroll handler runs in either case; the set's roScroll event is left out
  // for moves that InternalScroll() reports as internal.
  if (!InternalScroll()) DoBeforeOperation(roScroll);
}

void TStaticSet::DoAfterScroll() {
  TDataSet::DoAfterScroll();
  if (!InternalScroll()) DoAfterOperation(roScroll);
}

void TStaticSet::DoOnCalcFields() {
  if (EventsDisabled(evCalcFields)) return;
  // DoOnCalcFields keeps this flag up exactly as long as the handler runs. The catch block lowers
  // it on an exception too, otherwise the set would go on believing it is calculating.
  FFieldCalculating = true;
  try {
    TDataSet::DoOnCalcFields();
  } catch (...) {
    FFieldCalculating = false;
    throw;
  }
  FFieldCalculating = false;
}

// ---- new records and keys ------------------------------------------------------------------

void TStaticSet::InternalInitRecord(plat::TRecordBuffer buffer) {
  TRecInfo& info = Info(buffer);
  // One pending new record at a time: a former one was never posted.
  if (FInsertRec) {
    CheckBuffers(FInsertRec);
    FDataList->DoneRecord(FInsertRec);
  }
  // The set owns this record until PostInsert or InternalAddRecord places it in the list, or a
  // cancel, a veto or the next insert frees it.
  FInsertRec = FDataList->InitRecord(true);
  // In a grouped set a new record starts at the level below all group keys: with two keys it gets
  // level 2.
  if (FDataManager->Groups()) FDataList->SetRecordLevel(FInsertRec, static_cast<Word>(FDataManager->GroupKeyCount()));
  info.BufPtr = FInsertRec;
  info.BookMarkFlag = plat::bfInserted;
  info.RecordNumber = 0;
  // The record has no place in the list yet. PostInsert therefore chooses the position from the
  // list's index and the buffer's flag, not from this field.
  info.RecordIndex = -1;
  info.UpdateStatus = usUnmodified;
}

void TStaticSet::DoOnNewRecord() {
  // A detail's new record belongs to the master's current record.
  if (FMasterLink->Active() && !FMasterLink->Fields().empty()) {
    // Master and index fields are paired by position, and surplus ones on either side are ignored:
    // three master fields against two index fields fill two values.
    size_t n = std::min(FMasterLink->Fields().size(), FIndexFields.size());
    for (size_t i = 0; i < n; ++i) FIndexFields[i]->SetAsVariant(FMasterLink->Fields()[i]->AsVariant());
  }
  for (plat::TField* f : *Fields()) {
    if (f->DataType() != plat::ftAutoInc || f->FieldKind() != plat::fkData) continue;
    // A generated key of 0 counts as no key and leaves the field alone. Keys, like the master and
    // group values, are set before the OnNewRecord handler runs, so the handler sees them and may
    // replace them.
    if (Integer key = GenerateKey()) f->SetAsInteger(key);
  }
  if (FDataManager->Groups()) TakeGroupValues();
  if (!EventsDisabled(evNewRecord)) TDataSet::DoOnNewRecord();
}

// A handler takes over completely: if it returns 0, the data manager is not asked instead.
Integer TStaticSet::GenerateKey() { return OnGenerateKey ? OnGenerateKey(this) : FDataManager->GenerateKey(); }

// ---- editing ---------------------------------------------------------------------------------

void TStaticSet::InternalEdit() {
  plat::TRecordBuffer buffer = ActiveBuffer();
  void* rec = Info(buffer).BufPtr;
  if (!rec) plat::DatabaseError("Record not found");
  // A copy left from an earlier edit is released before a new one is made. BufPtr goes on naming
  // the list record, because PostEdit needs that address to find the record again.
  FDataList->DoneRecord(FEditCopy);
  FEditCopy = FDataList->InitRecord(false);
  FDataList->MoveRecord(rec, FEditCopy, true);
  FEditBuffer = buffer;
}

// Dropping the copy is enough to undo an edit, since the list record has not been written.
// PostEdit calls this as well, once the copy's data has been moved over.
void TStaticSet::InternalCancel() {
  if (FDataList) FDataList->DoneRecord(FEditCopy);
  FEditCopy = nullptr;
  FEditBuffer = nullptr;
}

void TStaticSet::Cancel() {
  // The state is read before the inherited Cancel, which takes the set back to browse mode and
  // would hide that an insert was under way.
  bool inserting = State() == plat::dsInsert;
  bool editing = inserting || State() == plat::dsEdit;
  // Pages written during the edit go with it.
  if (editing && FBlobManager) FBlobManager->CancelUpdates();
  TDataSet::Cancel();
  // The current record changes back; the framework reports no scroll here,
  // the set's own listeners learn of it.
  if (inserting) DoAfterOperation(roScroll);
}

// Raises for the first empty required field, after moving the focus to its control. InternalPost
// calls this before anything else, so on an exception the edit copy or the pending record is still
// there and the user can go on typing.
void TStaticSet::CheckRequiredFields() {
  for (plat::TField* f : *Fields()) {
    if (!f->Required() || f->ReadOnly() || f->FieldKind() != plat::fkData || !f->IsNull()) continue;
    f->FocusControl();
    plat::DatabaseErrorFmt("Поле '%s' должно иметь значение", f->DisplayName());
  }
}

void TStaticSet::Post() {
  // InternalPost reports a veto through this flag and returns normally, which lets the framework
  // finish the post and leave edit mode. DoAfterPost sees the flag and stays quiet; only then is
  // the abort raised here, with the flag already lowered for the next post.
  FPostVetoed = false;
  TDataSet::Post();
  if (FPostVetoed) {
    FPostVetoed = false;
    plat::Abort();
  }
}

void TStaticSet::InternalPost() {
  CheckRequiredFields();
  TRecInfo& info = Info(ActiveBuffer());
  if (!CheckOperation(roPost)) {
    // Nothing is stored; Post raises the silent abort once the set is back
    // in browse mode.
    FPostVetoed = true;
    if (State() == plat::dsInsert) {
      CheckBuffers(FInsertRec);
      FDataList->DoneRecord(FInsertRec);
      FInsertRec = nullptr;
    } else {
      InternalCancel();
    }
    return;
  }
  if (State() == plat::dsInsert)
    PostInsert(info);
  else
    PostEdit(info);
  // The index is read anew because ordering and grouping may have moved the record;
  // AdjustOrderAndGroups leaves the list on it. Its new values may also put it outside the range,
  // so the range check follows.
  Integer index = FDataList->RecordIndex();
  if (index >= 0 && index < FDataList->Count())
    FDataList->CheckListOperation(FDataList->Items(index), index, loChange);
  FRecordCounted = false;
  FDataList->CheckRange();
  // Blob pages written during the edit are made final only now that the record naming them is
  // stored. Cancel is the counterpart that drops them.
  if (FBlobManager) FBlobManager->ApplyUpdates();
}

void TStaticSet::PostInsert(TRecInfo& info) {
  void* rec = FInsertRec;
  if (!rec) plat::DatabaseError("Record not found");
  // An append goes behind the last visible record, an insert takes the place of the current one.
  // With the index at 3 the new record becomes number 3 and the former one moves to 4; with no
  // current record (-1) it goes to 0. A cursor after the last record also means the end.
  Integer at = info.BookMarkFlag == plat::bfEOF ? FDataList->LastIndex() + 1 : std::max(FDataList->RecordIndex(), 0);
  if (FCrack == ccAfter && info.BookMarkFlag != plat::bfEOF) at = FDataList->LastIndex() + 1;
  at = FDataList->PlaceRecord(at, rec);
  // The list owns the record from here on. Clearing the pointer before the steps that may raise
  // keeps a later cancel or insert from freeing a listed record.
  FInsertRec = nullptr;
  SetListIndex(at);
  info.UpdateStatus = usInserted;
  // Ordering and grouping come before the save, so that the index handed to SaveUpdatedData is the
  // record's final one.
  AdjustOrderAndGroups(rec);
  SaveUpdatedData(rec, rsInserted, FDataList->RecordIndex());
  if (HasOption(sdoAutoFetch)) FDataList->SetRecordStatus(rec, FDataList->GetRecordStatus(rec) | rsComplete);
}

void TStaticSet::PostEdit(TRecInfo& info) {
  // The list may have changed since the buffer was filled, so the record is looked up by index and
  // address together rather than by the stored index alone.
  Integer index = IndexOfRecord(info.RecordIndex, info.BufPtr);
  if (index < 0 || !FEditCopy) plat::DatabaseError("Record not found");
  SetListIndex(index);
  void* rec = FDataList->Items(index);
  // The update is saved while the list record still holds the old data: CacheUpdatedData passes
  // the data manager both that record and the edited copy. If saving raises, the list record is
  // unchanged and the copy still exists.
  SaveUpdatedData(FEditCopy, rsModified, index);
  FDataList->MoveRecord(FEditCopy, rec, false);
  InternalCancel();
  // Only an unmodified record changes its status, so one that was inserted and then edited stays
  // marked as inserted.
  if (info.UpdateStatus == usUnmodified) info.UpdateStatus = usModified;
  AdjustOrderAndGroups(rec);
}

void TStaticSet::AdjustOrderAndGroups(void* recBuf) {
  // AjustCurrentRecord works on the record at the list's index, so callers have to set the index
  // to recBuf first, as PostInsert and PostEdit do.
  if (FDataList->OrderSectors()) FDataList->AjustCurrentRecord();
  if (FDataManager->Groups()) FDataManager->CheckRecordGroups(recBuf);
  // The record may have moved: keep the list on it.
  Integer index = IndexOfRecord(FDataList->RecordIndex(), recBuf);
  if (index >= 0) SetListIndex(index);
}

void TStaticSet::InternalDelete() {
  if (!CheckOperation(roDelete)) return;
  FRecordCounted = false;
  Integer index = FDataList->RecordIndex();
  if (index < 0 || index >= FDataList->Count()) plat::DatabaseError("Record not found");
  void* rec = FDataList->Items(index);
  if (FBlobManager) {
    // A cached delete may still be cancelled, which brings the record back
    // with the page numbers of its saved copy: those chains go only when the
    // delete is applied (ApplyUpdates). A record inserted since the last
    // apply never comes back, and one left in the list keeps showing its
    // own pages until then.
    const bool pendingInsert = FDataManager->GetUpdateStatus(rec, false) == rsInserted;
    // Without a cached delete to undo, every chain goes. Otherwise only chains missing from the
    // saved copy go: if the copy names page 7 and the record now page 12, 12 is cleared and 7
    // kept. With no saved copy the record is compared with itself, which keeps all its chains.
    if (!CachedUpdates() || pendingInsert)
      FreeBlobChains(rec, nullptr);
    else if (!HasOption(sdoLeaveDeletedRecords))
      FreeBlobChains(rec, FDataManager->SavedCopy(rec) ? FDataManager->SavedCopy(rec) : rec);
  }
  // The record stays in the list here and only its update is saved. One whose status is exactly
  // rsInserted does not stop here and is removed below.
  if (HasOption(sdoLeaveDeletedRecords) && FDataList->GetRecordStatus(rec) != rsInserted) {
    SaveUpdatedData(rec, rsDeleted, index);
    return;
  }
  // The level has to be read now, because the record is already freed when RemoveGroupRecord needs
  // it.
  Integer groupKey = FDataManager->Groups() ? static_cast<Integer>(FDataList->GetRecordLevel(rec)) : -1;
  if (!FDataList->Locked()) FDataList->CheckListOperation(rec, index, loRemove);
  // Saving must come before UnplaceRecord: CacheUpdatedData fetches the record from the list by
  // its index, which would name the following record afterwards.
  SaveUpdatedData(rec, rsDeleted, index);
  FDataList->UnplaceRecord(index);
  CheckBuffers(rec);
  FDataList->DoneRecord(rec);
  if (groupKey >= 0) FDataManager->RemoveGroupRecord(groupKey);
  FDataList->SetRecordIndex(index);
  FCrack = ccNone;
}

void TStaticSet::FreeBlobChains(const void* recBuf, const void* keep) {
  for (plat::TField* f : *Fields()) {
    if (!f->IsBlob() || f->FieldKind() != plat::fkData) continue;
    TSector* s = FieldSector(f);
    if (!s) continue;
    const Integer first = s->GetBufInteger(recBuf);
    if (!keep || s->GetBufInteger(keep) != first) FBlobManager->ClearPage(first);
  }
}

// The first pages of the chains that the pending deletes still hold: those
// of the saved copies and, for records left in the list, their own.
void TStaticSet::CollectDeletedBlobChains(std::vector<Integer>& pages) {
  const bool left = HasOption(sdoLeaveDeletedRecords);
  FDataManager->ForEachPending(rsDeleted, [&](void* rec, const void* copy) {
    for (plat::TField* f : *Fields()) {
      if (!f->IsBlob() || f->FieldKind() != plat::fkData) continue;
      if (TSector* s = FieldSector(f)) {
        pages.push_back(s->GetBufInteger(copy));
        if (left) pages.push_back(s->GetBufInteger(rec));
      }
    }
  });
}

void TStaticSet::InternalAddRecord(plat::TRecordBuffer buffer, bool append) {
  void* rec = Info(buffer).BufPtr;
  if (!rec) return;
  Integer at = append ? FDataList->Count() : std::max(FDataList->RecordIndex(), 0);
  // Once placed, the record belongs to the list, so the set gives up its claim to it as a pending
  // insert.
  if (rec == FInsertRec) FInsertRec = nullptr;
  SetListIndex(FDataList->PlaceRecord(at, rec));
}

void TStaticSet::InternalRefresh() {
  // The framework's buffers let go of their records before the range is checked again; with
  // sdoManualRange the user decides when that happens.
  for (plat::TRecordBuffer b : FBuffers) Info(b).BufPtr = nullptr;
  FRecordCounted = false;
  if (!HasOption(sdoManualRange) && FDataList) FDataList->CheckRange();
}

plat::TStream* TStaticSet::CreateBlobStream(plat::TField* field, plat::TBlobStreamMode mode) {
  bool writing = mode == plat::bmWrite;
  // The two kinds of stream have different conditions for writing: through the blob manager it is
  // enough that the set can be modified, while a plain blob stream needs the set in edit or insert
  // mode.
  if (HasOption(sdoUseBlobManager)) {
    if (writing && !CanModify()) plat::DatabaseError("Cannot modify a read-only dataset");
    return new TDataStream(field, CreateBlobManager(), mode);
  }
  if (writing && State() != plat::dsEdit && State() != plat::dsInsert)
    plat::DatabaseError("Dataset not in edit or insert mode");
  return new TBlobStream(field, writing);
}

void TStaticSet::BlobWritten(plat::TField* field) {
  SetModified(true);
  // The mark is set before the field event goes out, so that whoever receives the event already
  // finds the field modified.
  MarkFieldModified(field, true);
  DataEvent(plat::deFieldChange, reinterpret_cast<NativeInt>(field));
}

// ---- cached updates ------------------------------------------------------------------------

void TStaticSet::LeaveEditing() {
  if (State() == plat::dsEdit || State() == plat::dsInsert) Cancel();
  CancelKey();
}

void TStaticSet::ApplyUpdates() {
  if (!Active() || !CachedUpdates() || !UpdatesPending()) return;
  DoBeforeOperation(roApplyUpdates);
  if (HasOption(sdoForceEditMode)) {
    // Key mode is left without a search before CheckBrowseMode ends any open edit, so the updates
    // are applied from browse mode.
    if (State() == plat::dsSetKey) LeaveEditing();
    CheckBrowseMode();
  }
  std::vector<Integer> pages;
  // The page numbers are gathered before the updates are applied, while the pending deletes can
  // still be walked; the chains are cleared only after ApplyUpdates has returned without an
  // exception.
  if (FBlobManager) CollectDeletedBlobChains(pages);
  FDataManager->ApplyUpdates(HasOption(sdoLeaveDeletedRecords));
  if (FBlobManager && !pages.empty()) {
    // The deletes are done: their pages can no longer be asked back.
    for (Integer first : pages) FBlobManager->ClearPage(first);
    FBlobManager->ApplyUpdates();
  }
  FRecordCounted = false;
  // Without sdoForceEditMode the set may still be in an edit here, and the framework's buffers are
  // then left alone.
  if (State() == plat::dsBrowse) Resync();
  if (HasStorageFile())
    SaveIntoStorage();
  else if (KeepDataInFile())
    FDataList->SaveToFile(FileName());  // the records only: pages go at closing
  DoOnDataScrolled();
  DoAfterOperation(roApplyUpdates);
  FIsModified = false;
}

// Records restored from the cache may have replaced those the framework
// showed: every buffer lets go of its record before the cursor returns.
void TStaticSet::ResyncAfterRestore(const plat::TBookmark& mark) {
  for (plat::TRecordBuffer b : FBuffers) Info(b).BufPtr = nullptr;
  FRecordCounted = false;
  TBookMarkInfo info = DecodeBookmark(mark);
  // If the marked record did not survive the restore, the cursor goes before the first record
  // instead.
  Integer index = BookmarkValid(mark) ? IndexOfRecord(info.Index, info.Buffer) : -1;
  if (index >= 0)
    SetListIndex(index);
  else
    FCrack = ccBefore;
  Resync();
}

void TStaticSet::CancelUpdates() {
  if (!CachedUpdates() || !Active() || !UpdatesPending()) return;
  DoBeforeOperation(roCancelUpdates);
  try {
    LeaveEditing();
    // The bookmark is taken after LeaveEditing, because cancelling an insert changes the current
    // record. On an exception the after event is still raised, so each roCancelUpdates announced
    // before gets its counterpart, but the set stays modified.
    plat::TBookmark mark = GetBookmark();
    FDataManager->CancelUpdates(HasOption(sdoLeaveDeletedRecords));
    ResyncAfterRestore(mark);
    DoOnDataChanged();
    DoOnDataScrolled();
    FIsModified = false;
  } catch (...) {
    DoAfterOperation(roCancelUpdates);
    throw;
  }
  DoAfterOperation(roCancelUpdates);
}

void TStaticSet::RevertRecord() {
  if (!CachedUpdates() || !UpdatesPending()) return;
  DoBeforeOperation(roCancelUpdates);
  try {
    LeaveEditing();
    // Only the current record is reverted. FIsModified is left as it is, since other records may
    // still have changes; an empty set reverts nothing but raises the same events.
    if (!IsEmpty()) {
      plat::TBookmark mark = GetBookmark();
      FDataManager->RevertRecord(ActiveRecord(), HasOption(sdoLeaveDeletedRecords));
      ResyncAfterRestore(mark);
    }
    DoOnDataChanged();
    DoOnDataScrolled();
  } catch (...) {
    DoAfterOperation(roCancelUpdates);
    throw;
  }
  DoAfterOperation(roCancelUpdates);
}

// ---- saving updates ------------------------------------------------------------------------

void TStaticSet::SaveUpdatedData(void* recBuf, Integer updateStatus, Integer index) {
  if (!recBuf) return;
  FIsModified = true;
  DoBeforeOperation(roUpdate);
  // A caching set keeps the update for ApplyUpdates; otherwise sdoForceUpdates hands it to the
  // data manager at once. With neither, only the modified flag records the change. An index of -1
  // stands for the list's current record.
  if (CachedUpdates()) {
    if (index == -1 && FDataList) index = FDataList->RecordIndex();
    CacheUpdatedData(recBuf, updateStatus, index);
  } else if (HasOption(sdoForceUpdates)) {
    FDataManager->SaveUpdatedData(recBuf, updateStatus, nullptr);
  }
  DoAfterOperation(roUpdate);
}

void TStaticSet::CacheUpdatedData(void* recBuf, Integer updateStatus, Integer index) {
  if (!FDataList || index < 0 || index >= FDataList->Count()) return;
  // The list record and recBuf differ when an edit is posted, where recBuf is the edited copy; for
  // inserts and deletes they are the same record.
  FDataManager->CacheUpdatedData(FDataList->Items(index), updateStatus, HasOption(sdoLeaveDeletedRecords), nullptr,
                                 recBuf);
  FIsModified = true;
}

// ---- temporary records -----------------------------------------------------------------------

void TStaticSet::InitTempBuffer(void* recBuf, bool calcFields) {
  if (!FDataList) return;
  // One buffer is made on first need and reused. It only points to recBuf, which remains the
  // caller's and has to live until DoneTempBuffer.
  if (!FTempBuffer) FTempBuffer = AllocRecordBuffer();
  Info(FTempBuffer).BufPtr = recBuf;
  FTempRecord = recBuf;
  // Raised before the fields are calculated: while it is up, DataListCalcSectors returns at once
  // and cannot take over the temporary buffer.
  FTempBufPtrActive = true;
  if (calcFields)
    GetCalcFields(FTempBuffer);
  else
    ClearCalcFields(FTempBuffer);
}

void TStaticSet::DoneTempBuffer() {
  FTempBufPtrActive = false;
  FTempRecord = nullptr;
  if (FDataList) FDataList->Set_TempBuffer(nullptr);
}

// Fills the calculated sectors of a record from the calculated fields. The
// fields are read in the calculating state, which shows the temporary
// buffer whatever the view holds: a filter that is testing its first
// records has let none through yet.
void TStaticSet::DataListCalcSectors(TRelation*, void* recBuf) {
  if (!FDataList || FTempBufPtrActive) return;
  void* rec = FDataList->GetRecord();
  InitTempBuffer(rec, true);
  plat::TDataSetState savedState = plat::dsInactive;
  plat::TRecordBuffer savedBuffer = nullptr;
  EnterPassingState(plat::dsCalcFields, FTempBuffer, savedState, savedBuffer);
  try {
    for (plat::TField* f : *Fields()) {
      if (f->FieldKind() != plat::fkCalculated && f->FieldKind() != plat::fkLookup) continue;
      // Calculated and lookup fields without a sector in the list are skipped. The values are read
      // through the temporary buffer and written into recBuf.
      if (TSector* s = FDataList->FindSector(f->FieldName())) s->SetBufVariant(recBuf, f->AsVariant());
    }
  } catch (...) {
    LeavePassingState(savedState, savedBuffer);
    DoneTempBuffer();
    throw;
  }
  LeavePassingState(savedState, savedBuffer);
  DoneTempBuffer();
}

void TStaticSet::SetOnCompareSectors(TStaticCompareSectorsEvent value) {
  FOnCompareSectors = std::move(value);
  if (!FDataList) return;
  if (FOnCompareSectors)
    FDataList->AssignCompareSectors([this](TSector* s, const void* a, const void* b, bool down) {
      return CompareListSectors(s, a, b, down);
    });
  else
    FDataList->AssignCompareSectors(nullptr);
  // The existing order was made with the former comparison, so an ordered, open set is sorted
  // again, also when the handler is taken away.
  if (Active() && FDataList->OrderSectors()) {
    FDataList->SortRecords();
    Resync();
  }
}

Integer TStaticSet::CompareListSectors(TSector* sector, const void* rec1, const void* rec2, bool down) {
  Integer result = 0;
  // A handler gives its result for ascending order, and it is negated here for a descending
  // sector: 1 becomes -1. If it returns false, its result is ignored and the sector compares the
  // records itself.
  if (FOnCompareSectors && FOnCompareSectors(this, sector, rec1, rec2, result)) return down ? -result : result;
  return sector->CompareRecords(rec1, rec2, down);
}

// ---- streams and files -------------------------------------------------------------------------

void TStaticSet::SaveInformation(PInformation information) {
  (*information)[0] = FDataManager->NextID();
  (*information)[1] = (UpdatesPending() ? 1 : 0) | (FBlobManager ? 2 : 0);
  (*information)[2] = FCurrentRecordID;
}

void TStaticSet::LoadInformation(PInformation information) {
  FDataManager->SetNextID((*information)[0]);
  // Bit 0 tells that updates were pending when the data was saved, bit 1 that blob pages follow
  // the records; a value of 3 means both.
  FInternalState = (*information)[1];
  FCurrentRecordID = (*information)[2];
}

void TStaticSet::SaveToStream(plat::TStream* stream) {
  if (!FDataList || !IsCursorOpen() || !stream) return;
  void* rec = ActiveRecord();
  // Noted before the records are written, because SaveInformation stores this ID. The blob pages
  // follow the records, and LoadDataOf reads them in the same order.
  FCurrentRecordID = rec ? FDataList->GetRecordID(rec) : -1;
  FDataList->SaveData(stream, false);
  if (FBlobManager) FBlobManager->SaveToStream(stream);
  FIsModified = false;
}

// Records from a stream into the open list, in the set's order, without
// moving the framework.
void TStaticSet::LoadDataOf(plat::TStream* stream) {
  // Pending updates belong to the records about to be replaced, so they are dropped first, and the
  // framework's buffers let go of those records too.
  if (UpdatesPending()) FDataManager->CancelUpdates(HasOption(sdoLeaveDeletedRecords));
  for (plat::TRecordBuffer b : FBuffers) Info(b).BufPtr = nullptr;
  // Cleared before loading, so that a bit left from an earlier load cannot make the set look for
  // blob pages in this stream.
  FInternalState = 0;
  FDataList->LoadData(stream, false);
  if (FInternalState & 2) CreateBlobManager()->LoadFromStream(stream);
  if (FDataList->HasKeys()) FDataList->SetKeys(FDataList->Keys());
  FDataManager->CheckIndexFields();
  FRecordCounted = false;
  FCrack = ccBefore;
}

void TStaticSet::LoadFromStream(plat::TStream* stream) {
  if (!FDataList || !IsCursorOpen() || !stream) return;
  // While the set is opening there is no edit to end, and the repositioning below is likewise left
  // out.
  if (State() != plat::dsOpening) CheckBrowseMode();
  LoadDataOf(stream);
  if (FFiltered) InitFilter();
  if (State() == plat::dsBrowse) {
    Resync();
    DoOnDataChanged();
  }
}

void TStaticSet::SaveToFile(const AnsiString& fileName) {
  if (fileName.empty()) return;
  plat::TFileStream stream(fileName, plat::fmCreate);
  SaveToStream(&stream);
}

void TStaticSet::LoadFromFile(const AnsiString& fileName) {
  // A missing file is no error: the set keeps the records it has.
  if (!plat::FileExists(fileName)) return;
  plat::TFileStream stream(fileName, plat::fmOpenRead | plat::fmShareDenyWrite);
  LoadFromStream(&stream);
}

void TStaticSet::Reopen() {
  // Controls stay disabled over both steps, so they do not show the closed set in between; they
  // are enabled again even if closing or opening raises.
  DisableControls();
  try {
    Close();
    Open();
  } catch (...) {
    EnableControls();
    throw;
  }
  EnableControls();
}

}  // namespace qrv
