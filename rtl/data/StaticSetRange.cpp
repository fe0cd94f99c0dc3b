// The static set's ranges over its leading index fields (entered directly
// or kept in step with a master dataset), its order changes, and the value
// filters per field with the lists of distinct values that feed them.
#include "StaticSet.h"

#include "FileStorage.h"

#include <algorithm>

namespace qrv {

namespace {

// Nulls match only each other, so a null and an empty string stay different. Other values are
// compared as text, so the integer 5 in one field matches the text "5" in the other.
bool SameRangeValue(const TVariant& a, const TVariant& b) {
  if (a.IsNull() || b.IsNull()) return a.IsNull() == b.IsNull();
  return plat::VarToStr(a) == plat::VarToStr(b);
}

}  // namespace

// ---- ranges ---------------------------------------------------------------------------------

void TStaticSet::AfterRangeChange() {
  // The count goes stale with the bounds, and the cursor takes over the list's own record index
  // before Resync reads the buffers around it.
  FRecordCounted = false;
  SetListIndex(FDataList->RecordIndex());
  Resync();
}

void TStaticSet::SetRange(TConstValues startValues, TConstValues endValues) {
  // Without index fields there is nothing to range over. This test stands before CheckActive, so
  // even on a closed set the call simply returns.
  if (IndexFieldNames().empty()) return;
  CheckActive();
  CheckBrowseMode();
  DoBeforeOperation(roRange);
  FDataList->SetRange(startValues, endValues);
  AfterRangeChange();
  DoAfterOperation(roRange);
}

// The same values serve as both bounds, which leaves the records whose leading index fields equal
// them. AfterRangeChange has marked the count stale, so RecordCount answers for the new range;
// without index fields no range is set and the answer covers the set as it stands.
Integer TStaticSet::SetScope(TConstValues values) {
  SetRange(values, values);
  return RecordCount();
}

// Values written into the fields now go into the bound.
void TStaticSet::EnterRangeKey(void*& bound) {
  if (!Active() || !FDataList) return;
  // Only the first bound entered saves the state. When the second follows, the set is already in
  // dsSetKey, and saving that would leave ApplyRange no state to return to.
  if (State() != plat::dsSetKey) {
    CheckBrowseMode();
    FKeySaveState = State();
    SetState(plat::dsSetKey);
  }
  // Each entry starts from a new record, so values typed earlier for this bound do not carry over.
  // FKeyRecord is only a second pointer to the bound and owns nothing.
  FDataList->DoneRecord(bound);
  bound = FDataList->InitRecord(false);
  FKeyRecord = bound;
}

void TStaticSet::SetRangeStart() {
  EnterRangeKey(FStartRecord);
  // Every index field counts at first; CheckMasterRange lowers the number afterwards when the
  // master supplies fewer.
  FStartRangeCount = static_cast<Integer>(FIndexFields.size());
}

void TStaticSet::SetRangeEnd() {
  EnterRangeKey(FEndRecord);
  FEndRangeCount = static_cast<Integer>(FIndexFields.size());
}

void TStaticSet::ApplyRange() {
  // Both bounds must have been entered. With only one, nothing is applied and the set stays in
  // dsSetKey.
  if (!Active() || !FDataList || !FStartRecord || !FEndRecord) return;
  DoBeforeOperation(roRange);
  FDataList->DoneRange();
  // The list keeps both bound records from here on.
  FDataList->ApplyRange(FStartRecord, FEndRecord, FStartRangeCount, FEndRangeCount);
  // Dropped without DoneRecord, since the list owns them now; a pointer left here would make the
  // next EnterRangeKey release a record the list still uses.
  FStartRecord = nullptr;
  FEndRecord = nullptr;
  FKeyRecord = nullptr;
  if (State() == plat::dsSetKey) SetState(FKeySaveState);
  // CheckFieldFilters marks only records inside the range, so those the new bounds let in have yet
  // to be judged.
  if (HasFieldFilters()) CheckFieldFilters();
  AfterRangeChange();
  DoAfterOperation(roRange);
}

void TStaticSet::CancelRange() {
  CheckActive();
  CheckBrowseMode();
  DoBeforeOperation(roRange);
  FDataList->ResetRange();
  FStartRangeCount = 0;
  FEndRangeCount = 0;
  AfterRangeChange();
  DoAfterOperation(roRange);
}

// ---- the master link ----------------------------------------------------------------------

void TStaticSet::SetMasterSource(plat::TDataSource* value) {
  if (value && value->DataSet() == this) plat::DatabaseError("Circular datalinks are not allowed");
  if (plat::TDataSource* former = FMasterLink->DataSource()) RemoveFreeNotification(former);
  // The first activation always applies the range.
  bool checkMaster = HasOption(sdoCheckMaster);
  // Setting the link can lead to CheckMasterRange, which under this option returns early when the
  // current record already matches the master. With both standing at key 7, the detail set would
  // then keep showing all its records.
  FOptions.Exclude(sdoCheckMaster);
  try {
    FMasterLink->SetDataSource(value);
  } catch (...) {
    if (checkMaster) FOptions.Include(sdoCheckMaster);
    throw;
  }
  if (checkMaster) FOptions.Include(sdoCheckMaster);
  if (value) FreeNotification(value);
}

void TStaticSet::Notification(plat::TComponent* component, plat::TOperation operation) {
  TDataSet::Notification(component, operation);
  if (operation != plat::opRemove) return;
  // The data manager watches its query manager itself.
  if (component == FMasterLink->DataSource()) FMasterLink->SetDataSource(nullptr);
  if (FFileStorage && component == FFileStorage) FFileStorage = nullptr;
}

void TStaticSet::MasterChanged() { CheckMasterRange(); }

void TStaticSet::MasterDisabled() {
  if (Active() && FDataList && State() != plat::dsOpening) CancelRange();
}

void TStaticSet::CheckMasterRange() {
  if (!Active() || !FDataList || State() == plat::dsOpening) return;
  if (!FMasterLink->Active() || FMasterLink->Fields().empty()) return;
  const std::vector<plat::TField*>& master = FMasterLink->Fields();
  // Fields are paired by position, not by name. Two master fields against three index fields give
  // n = 2, and the third index field stays out of the bounds.
  size_t n = std::min(master.size(), FIndexFields.size());
  // A current record that already agrees with the master in all n fields is taken as proof that
  // the range fits. An empty set has no record to compare, so it always goes on to a new range.
  if (HasOption(sdoCheckMaster) && !IsEmpty()) {
    bool same = true;
    for (size_t i = 0; i < n && same; ++i) same = SameRangeValue(master[i]->AsVariant(), FIndexFields[i]->AsVariant());
    if (same) return;
  }
  CheckBrowseMode();
  FDataList->DoneRange();
  SetRangeStart();
  // In dsSetKey these writes go to the record FKeyRecord points to, the start bound here.
  // SetRangeEnd then turns it to the end bound, which is why the same loop runs twice.
  for (size_t i = 0; i < n; ++i) FIndexFields[i]->SetAsVariant(master[i]->AsVariant());
  SetRangeEnd();
  for (size_t i = 0; i < n; ++i) FIndexFields[i]->SetAsVariant(master[i]->AsVariant());
  // Must follow SetRangeStart and SetRangeEnd, which set both counts to the number of all index
  // fields. Otherwise index fields the master did not fill would take part in the comparison.
  FStartRangeCount = static_cast<Integer>(n);
  FEndRangeCount = static_cast<Integer>(n);
  FRecordCounted = false;
  ApplyRange();
}

// ---- order ------------------------------------------------------------------------------------

void TStaticSet::CheckDataOrder() {
  if (!Active() || !FDataList || State() == plat::dsOpening) return;
  DoBeforeOperation(roOrder);
  CheckBrowseMode();
  // Taken before sorting, because record indexes change with the order; the bookmark finds the
  // same record again afterwards. If it is no longer found, the cursor goes before the first
  // record.
  plat::TBookmark mark = GetBookmark();
  FDataManager->CheckIndexFields();
  // Has to come before CheckMasterRange, which pairs the master's fields with FIndexFields by
  // position.
  RebuildIndexFields();
  FDataList->CheckRange();
  CheckMasterRange();
  FRecordCounted = false;
  TBookMarkInfo info = DecodeBookmark(mark);
  Integer index = BookmarkValid(mark) ? IndexOfRecord(info.Index, info.Buffer) : -1;
  if (index >= 0)
    SetListIndex(index);
  else
    FCrack = ccBefore;
  Resync();
  DoAfterOperation(roOrder);
}

// ---- value filters per field ------------------------------------------------------------------

Integer TStaticSet::GetFieldFilterIndex(const plat::TField* field) const {
  for (size_t i = 0; i < FFieldFilters.size(); ++i)
    if (FFieldFilters[i].Field == field) return static_cast<Integer>(i);
  return -1;
}

// Kind tells what Value holds: an owned list of record copies, one owned record copy, or a plain
// marker that needs no freeing. Kind itself stays, so the caller must refill or erase the entry.
void TStaticSet::ReleaseFilterValue(TFieldFilter& filter) {
  if (filter.Kind == TFieldFilter::fkList) {
    auto* list = reinterpret_cast<TAnsiStrings*>(filter.Value);
    for (Integer i = 0; list && i < list->Count(); ++i)
      FDataList->DoneRecord(reinterpret_cast<void*>(list->GetObjectValue(i)));
    plat::Free(list);
  } else if (filter.Kind == TFieldFilter::fkRecord) {
    FDataList->DoneRecord(reinterpret_cast<void*>(filter.Value));
  }
  filter.Value = 0;
}

void TStaticSet::FreeFieldFilters() {
  if (FDataList)
    for (TFieldFilter& f : FFieldFilters) ReleaseFilterValue(f);
  FFieldFilters.clear();
}

// Changes the stored filter without marking any record; ApplyFieldFilters does that. A value of 0
// removes the field's filter, and a field has at most one. FDataList must exist, which
// SetFieldFilter checks beforehand.
void TStaticSet::AddFieldFilter(plat::TField* field, NativeInt value, bool isList) {
  Integer at = GetFieldFilterIndex(field);
  if (value == 0) {
    if (at < 0) return;
    ReleaseFilterValue(FFieldFilters[static_cast<size_t>(at)]);
    FFieldFilters.erase(FFieldFilters.begin() + at);
    return;
  }
  if (at < 0) {
    FFieldFilters.emplace_back();
    at = static_cast<Integer>(FFieldFilters.size()) - 1;
  } else {
    ReleaseFilterValue(FFieldFilters[static_cast<size_t>(at)]);
  }
  TFieldFilter& filter = FFieldFilters[static_cast<size_t>(at)];
  filter.Field = field;
  filter.IsList = isList;
  if (isList) {
    const auto* source = reinterpret_cast<const TAnsiStrings*>(value);
    auto* copy = plat::Construct<TAnsiStrings>();
    filter.Kind = TFieldFilter::fkList;
    filter.Value = reinterpret_cast<NativeInt>(copy);
    for (Integer i = 0; i < source->Count(); ++i) {
      auto* rec = reinterpret_cast<const void*>(source->GetObjectValue(i));
      if (rec) copy->AddObjectValue(source->Strings(i), reinterpret_cast<NativeInt>(FDataList->CopyRecord(rec, false)));
    }
  } else if (value == FieldFilterEmpty || value == FieldFilterFilled) {
    // For integer fields of a class other than TInt32Field, zero counts as empty, so the filter
    // tests the number instead of the null flag.
    bool zeros = field->DataType() == plat::ftInteger && !dynamic_cast<TInt32Field*>(field);
    filter.Kind = zeros ? TFieldFilter::fkZeros : TFieldFilter::fkNulls;
    filter.Value = value;
  } else {
    filter.Kind = TFieldFilter::fkRecord;
    filter.Value = reinterpret_cast<NativeInt>(FDataList->CopyRecord(reinterpret_cast<const void*>(value), false));
  }
}

void TStaticSet::SetFieldFilter(plat::TField* field, NativeInt value, bool isList) {
  if (!FDataList || !field) return;
  AddFieldFilter(field, value, isList);
  ApplyFieldFilters();
}

void TStaticSet::ApplyFieldFilters() {
  if (!FDataList) return;
  CheckFieldFilters();
  Integer exclude = FDataList->ExcludeState();
  // Only the rsFilteredOut bit changes, so other reasons for hiding records stay in force. Records
  // are marked before this, since the bit makes the list leave out the marked ones.
  FDataList->SetExcludeState(HasFieldFilters() ? exclude | rsFilteredOut : exclude & ~rsFilteredOut);
  FRecordCounted = false;
  if (State() == plat::dsBrowse) Refresh();
}

bool TStaticSet::FilterAccepts(const TFieldFilter& filter, const void* recBuf) const {
  TSector* sector = FieldSector(filter.Field);
  if (!sector) return true;
  switch (filter.Kind) {
    // With FieldFilterFilled a null gives true != true, so it is refused; with FieldFilterEmpty it
    // gives false != true and is accepted.
    case TFieldFilter::fkNulls: return (filter.Value == FieldFilterFilled) != static_cast<bool>(sector->BufIsNull(recBuf));
    case TFieldFilter::fkZeros: return (filter.Value == FieldFilterFilled) == (sector->GetBufInteger(recBuf) != 0);
    case TFieldFilter::fkRecord:
      return FDataList->CompareSectors(sector, recBuf, reinterpret_cast<const void*>(filter.Value), false) == 0;
    case TFieldFilter::fkList: {
      const auto* list = reinterpret_cast<const TAnsiStrings*>(filter.Value);
      for (Integer i = 0; i < list->Count(); ++i)
        if (FDataList->CompareSectors(sector, recBuf, reinterpret_cast<const void*>(list->GetObjectValue(i)), false) ==
            0)
          return true;
      return false;
    }
  }
  return true;
}

bool TStaticSet::PassesBySectors(const void* recBuf) {
  // All filters must accept the record, while within one list filter a single matching value is
  // enough.
  for (const TFieldFilter& f : FFieldFilters)
    if (!FilterAccepts(f, recBuf)) return false;
  return true;
}

// Fields without sectors (calculated, lookup) are compared by their texts.
bool TStaticSet::PassesByText(void* recBuf) {
  for (const TFieldFilter& f : FFieldFilters) {
    // The record is loaded anew for each filter, because the fkRecord case puts the filter's own
    // record into the temp buffer. That is also why text, isNull and isZero are read before the
    // switch.
    InitTempBuffer(recBuf, true);
    AnsiString text = f.Field->AsString();
    bool isNull = f.Field->IsNull();
    bool isZero = !isNull && f.Field->AsInteger() == 0;
    bool accept = true;
    switch (f.Kind) {
      case TFieldFilter::fkNulls: accept = (f.Value == FieldFilterFilled) != isNull; break;
      case TFieldFilter::fkZeros: accept = (f.Value == FieldFilterFilled) != (isNull || isZero); break;
      case TFieldFilter::fkList: accept = reinterpret_cast<const TAnsiStrings*>(f.Value)->IndexOf(text) >= 0; break;
      case TFieldFilter::fkRecord:
        InitTempBuffer(reinterpret_cast<void*>(f.Value), true);
        accept = f.Field->AsString() == text;
        break;
    }
    DoneTempBuffer();
    if (!accept) return false;
  }
  return true;
}

void TStaticSet::CheckFieldFilters() {
  if (!FDataList) return;
  // One field that is not fkData sends every filter through the text comparison, since
  // FilterAccepts lets a field without a sector pass unchecked.
  bool byText = std::any_of(FFieldFilters.begin(), FFieldFilters.end(),
                            [](const TFieldFilter& f) { return f.Field->FieldKind() != plat::fkData; });
  for (Integer i = std::max(FDataList->FirstIndex(), 0); i <= FDataList->LastIndex(); ++i) {
    void* rec = FDataList->Items(i);
    Word status = FDataList->GetRecordStatus(rec);
    if (status & rsGroupHeader) continue;
    bool pass = FFieldFilters.empty() || (byText ? PassesByText(rec) : PassesBySectors(rec));
    auto now = static_cast<Word>(pass ? status & ~rsFilteredOut : status | rsFilteredOut);
    // Groups hear only of real changes; running the same filters a second time reports nothing.
    if (now == status) continue;
    FDataList->SetRecordStatus(rec, now);
    if (FDataManager->Groups()) FDataManager->CheckGroupFilter(rec, !pass);
  }
}

// Bit 1 of options asks for the values chosen in the field's current list filter, otherwise the
// distinct texts in the range are gathered. Bit 2 adds an entry for filled values.
void TStaticSet::GetFieldValues(plat::TField* field, TAnsiStrings* list, Integer options) {
  if (!field || !list) return;
  if (options & 1) {
    list->Clear();
    Integer at = GetFieldFilterIndex(field);
    if (at < 0 || FFieldFilters[static_cast<size_t>(at)].Kind != TFieldFilter::fkList) return;
    const auto* source = reinterpret_cast<const TAnsiStrings*>(FFieldFilters[static_cast<size_t>(at)].Value);
    for (Integer i = 0; i < source->Count(); ++i) list->AddObjectValue(source->Strings(i), source->GetObjectValue(i));
    return;
  }
  if (!FDataList) return;
  list->Clear();
  list->SetSorted(true);
  bool calculated = field->FieldKind() != plat::fkData;
  bool empties = false;
  try {
    for (Integer i = std::max(FDataList->FirstIndex(), 0); i <= FDataList->LastIndex(); ++i) {
      void* rec = FDataList->Items(i);
      if (!FDataList->CheckFilter(rec)) continue;
      InitTempBuffer(rec, calculated);
      AnsiString text = field->DisplayText();
      DoneTempBuffer();
      // Empty texts are only noted. Each other text is listed once with the first record that
      // shows it: "b", "a", "b" become "a", "b".
      if (text.empty())
        empties = true;
      else if (list->IndexOf(text) < 0)
        list->AddObjectValue(text, reinterpret_cast<NativeInt>(rec));
    }
  } catch (...) {
    DoneTempBuffer();
    list->SetSorted(false);
    throw;
  }
  // Sorting ends before the special entries go in, so that they keep their place on top: filled
  // first, then empty, then the values. They appear only if an empty text was met and the field is
  // not calculated.
  list->SetSorted(false);
  if (!empties || calculated) return;
  list->InsertObjectValue(0, "(пустые значения)", FieldFilterEmpty);
  if (options & 2) list->InsertObjectValue(0, "(заполненные)", FieldFilterFilled);
}

}  // namespace qrv
