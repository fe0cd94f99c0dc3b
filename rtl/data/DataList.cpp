#include "DataList.h"

#include "Parsers.h"
#include "PrjUtils.h"

#include <typeinfo>

namespace qrv {

TDataList::TDataList(const AnsiString& relIdent) : TRelation(relIdent) {
  AssignGetCalcRecord([this](const void* recBuf) { return GetTempCalcRecord(recBuf); });
}

TDataList::~TDataList() = default;

// ---- Relation hooks ------------------------------------------------------------

plat::TCollection* TDataList::CreateMainSectors() {
  return new plat::TCollection(plat::NewCollectionItem<TDataSector>);
}

void TDataList::InitRelation() {
  TRelation::InitRelation();
  FCalcBuf = InitCalcRecord();
  FCalculatedRecord = nullptr;
  FDisabledRecords = 0;
}

// A pending new or edited record is released with the records: nothing may
// post it into a list that no longer holds its layout.
void TDataList::ReleasePending() {
  if (FTempBuf == FEditBuf) FEditBuf = nullptr;
  if (FTempBuf) TRelation::DoneRecord(FTempBuf);
  if (FEditBuf) TRelation::DoneRecord(FEditBuf);
  FTempBuf = nullptr;
  FEditBuf = nullptr;
}

void TDataList::ReleaseStates() {
  for (TStateInfo& s : FStateList) {
    TRelation::DoneRecord(s.StartBuf);
    TRelation::DoneRecord(s.EndBuf);
  }
  FStateList.clear();
  FStateInfo = TStateInfo();
}

void TDataList::DoneRelation() {
  ReleasePending();
  DoneCalcRecord(FCalcBuf);
  FCalcBuf = nullptr;
  FCalculatedRecord = nullptr;
  DoneRange();
  ReleaseStates();
  FStartOffset = 0;
  FEndOffset = 0;
  TRelation::DoneRelation();
}

void* TDataList::GetRecord() {
  void* rec = FTempBuf ? FTempBuf : Items(FRecordIndex);
  CallFetchRecord(rec);
  return rec;
}

// The handler fills the calc buffer for the record the list shows
// (GetRecord): while it runs, that is the record asked for, which need not
// be the current one (a sort compares any two records).
void* TDataList::GetTempCalcRecord(const void* recBuf) {
  if (recBuf != FCalculatedRecord && !FInCalc) {
    FCalculatedRecord = recBuf;
    if (OnCalcSectors) {
      FInCalc = true;
      void* shown = FTempBuf;
      FTempBuf = const_cast<void*>(recBuf);
      try {
        OnCalcSectors(this, FCalcBuf);
      } catch (...) {
        FTempBuf = shown;
        FInCalc = false;
        throw;
      }
      FTempBuf = shown;
      FInCalc = false;
    }
  }
  return FCalcBuf;
}

void TDataList::CheckCalcSectors(void* recBuf) { GetTempCalcRecord(recBuf); }

void TDataList::CheckListOperation(void* item, Integer index, TListOperation operation) {
  if (OnListOperation) OnListOperation(this, item, index, operation);
}

// ---- Masks and filter -------------------------------------------------------------

bool TDataList::FilterPasses(const void* recBuf) {
  bool pass = true;
  if (FExpressionList) {
    void* saved = FTempBuf;
    FTempBuf = const_cast<void*>(recBuf);
    try {
      TValRec v = CalcExpressionList(FExpressionList.get(),
                                     [this](TValRec& value, const TValRec& source) { SetSectorValue(value, source); });
      pass = v.Value == 1.0;
    } catch (...) {
      FTempBuf = saved;
      throw;
    }
    FTempBuf = saved;
  }
  if (pass && OnFilter) pass = OnFilter(this, recBuf);
  return pass;
}

void TDataList::SetIdentSector(TValRec& value, const AnsiString& ident) {
  TSector* s = SectorByName(ident);
  value.Obj = s;
  if (IsTextType(s->DataType())) value.ValType = vtChars;
}

void TDataList::SetSectorValue(TValRec& value, const TValRec&) {
  auto* s = static_cast<TSector*>(value.Obj);
  if (!s) return;
  if (value.ValType == vtChars)
    value.Chars = s->GetBufString(GetRecord());
  else
    value.Value = s->GetBufFloat(GetRecord());
}

void TDataList::SetFilter(const AnsiString& text) {
  FFilter = text;
  FExpressionList.reset();
  if (!text.empty())
    FExpressionList = CreateExpressionList(
        text, [this](TValRec& value, const AnsiString& ident) { SetIdentSector(value, ident); });
  Resync();
}

bool TDataList::CheckIndex(Integer index) {
  return index >= FirstIndex() && index <= LastIndex() && index < Count() && CheckRecord(Items(index));
}

// ---- Positioning ---------------------------------------------------------------------

void TDataList::SetRecordIndex(Integer index) {
  if (Count() == 0 || LastIndex() < FirstIndex()) {
    FStatus = lsEmpty;
    FBof = true;
    FEof = true;
    return;
  }
  if (index == FRecordIndex) {
    FBof = false;
    FEof = false;
  } else {
    FBof = index < FirstIndex();
    FEof = index > LastIndex();
  }
  FRecordIndex = MidInt(FirstIndex(), index, LastIndex());
  void* rec = Items(FRecordIndex);
  if (FBof)
    FStatus = lsBof;
  else if (FEof)
    FStatus = lsEof;
  else
    FStatus = CheckRecord(rec) ? lsCurrent : lsDisabled;
  CheckCalcSectors(rec);
}

void TDataList::MoveBy(Integer distance) {
  Integer step = distance > 0 ? 1 : (distance < 0 ? -1 : 0);
  while (distance != 0) {
    SetRecordIndex(FRecordIndex + step);
    if (FStatus == lsDisabled)
      FDisabledRecords += step;
    else
      distance -= step;
  }
}

void TDataList::First() {
  CheckModified();
  SetRecordIndex(-1);
  while (!CheckIndex(FRecordIndex) && !Eof()) Next();
}

void TDataList::Last() {
  CheckModified();
  SetRecordIndex(Count());
  while (!CheckIndex(FRecordIndex) && !Bof()) Prior();
}

void TDataList::Next() {
  CheckModified();
  MoveBy(1);
}

void TDataList::Prior() {
  CheckModified();
  MoveBy(-1);
}

WordBool TDataList::Eof() {
  if (Count() == 0 || LastIndex() < FirstIndex()) return plat::WordTrue;
  return plat::ToWordBool(FRecordIndex == LastIndex() && FEof);
}

WordBool TDataList::Bof() {
  if (Count() == 0 || LastIndex() < FirstIndex()) return plat::WordTrue;
  return plat::ToWordBool(FRecordIndex == FirstIndex() && FBof);
}

void TDataList::GotoFirst() {
  SetRecordIndex(FStartOffset);
  while (!CheckIndex(FRecordIndex) && !Eof()) Next();
}

void TDataList::Resync() {
  CheckRange();
  SetRecordIndex(FRecordIndex);
  if (FStatus == lsDisabled) First();
}

void TDataList::CheckModified() {
  if (FTempBuf) Post();
}

// ---- Editing ---------------------------------------------------------------------------

void TDataList::Append() {
  CheckModified();
  StartAppend(TRelation::InitRecord(true));
}

void TDataList::StartAppend(void* rec) {
  FTempBuf = rec;
  FRecordIndex = LastIndex() + 1;
}

// What Post and Resync would do for a row added after the last one in a
// list that shows every row, in place: the row is listed (its handlers hear
// of its insert and its change), becomes current and gets its calculated
// sectors. A list without order takes it last; one whose rows all stand in
// their order puts it at its place in one step, where Post lists it last
// and then moves it there (its handlers are told the index it lands at,
// not the end Post puts it at first).
Integer TDataList::AppendRecord(void* rec) {
  if (!TakesAppendInPlace()) {
    CheckModified();
    StartAppend(rec);
    Post();
    return FRecordIndex;
  }
  const bool unwatched = TellsNoOne();
  if (FOrderSectors) {
    FCalculatedRecord = nullptr;
    FPlaceHint = -1;
    FRecordIndex = ListInOrder(rec, !unwatched);
    ListOrderChanged();
  } else if (unwatched) {
    FRecordIndex = Count();
    AppendUntold(rec, KeyPrefixIfKept(rec));
  } else {
    FRecordIndex = Count();
    TCheckList::Insert(FRecordIndex, rec);
  }
  if (!unwatched && !Locked()) CheckListOperation(rec, FRecordIndex, loChange);
  FBof = false;
  FEof = false;
  // Both ways here are taken only by a list without a filter: whether the
  // row shows is up to its state alone.
  FStatus = StateShows(rec) ? lsCurrent : lsDisabled;
  // With no handler the calc buffer only notes the record it stands for.
  if (!unwatched)
    CheckCalcSectors(rec);
  else if (!FInCalc)
    FCalculatedRecord = rec;
  if (FStatus == lsDisabled) First();
  return FRecordIndex;
}

void TDataList::Insert() {
  CheckModified();
  FTempBuf = TRelation::InitRecord(true);
}

void TDataList::Edit() {
  if (FTempBuf || FEditBuf) return;
  FTempBuf = TRelation::InitRecord(true);
  if (FRecordIndex >= 0 && FRecordIndex < Count()) {
    FEditBuf = FTempBuf;
    MoveRecord(Items(FRecordIndex), FEditBuf, true);
  }
}

void TDataList::ReplaceTempBuffer(void* rec) {
  void* old = FTempBuf;
  FTempBuf = rec;
  if (old == rec) return;
  if (FEditBuf == old) FEditBuf = nullptr;
  TRelation::DoneRecord(old);
}

void TDataList::Post() {
  if (FTempBuf) {
    void* buf = FTempBuf;
    FTempBuf = nullptr;
    if (FEditBuf) {
      FEditBuf = nullptr;
      // The record's own long values are released as the copy replaces them.
      if (FRecordIndex >= 0 && FRecordIndex < Count()) MoveRecord(buf, Items(FRecordIndex), true);
      TRelation::DoneRecord(buf);
      FCalculatedRecord = nullptr;
    } else if (FRecordIndex >= 0 && FRecordIndex < Count()) {
      TCheckList::Insert(FRecordIndex, buf);
    } else {
      FRecordIndex = TCheckList::Add(buf);
    }
    if (!Locked() && FRecordIndex >= 0 && FRecordIndex < Count())
      CheckListOperation(Items(FRecordIndex), FRecordIndex, loChange);
  }
  if (FOrderSectors) AjustCurrentRecord();
  Resync();
}

// The record stays listed while its place is sought: it is moved only when
// the place differs (a record posted at the end mostly belongs there), and
// its kept word goes with it. Among others known to stand in order the
// search starts where the record stands; otherwise it goes where a binary
// search by its key looks, even in a list a write has put out of order.
void TDataList::AjustCurrentRecord(const TCompareRecordsProc& compare) {
  if (FRecordIndex < 0 || FRecordIndex >= Count()) return;
  FCalculatedRecord = nullptr;
  LockListOperation();
  const bool kept = !compare && OrderKeptBut(Items(FRecordIndex));
  Integer place = FPlaceHint;
  FPlaceHint = -1;
  if (!IsPlaceOf(FRecordIndex, place, compare))
    place = kept ? PlaceFromOwn(FRecordIndex) : PlaceAmongOthers(FRecordIndex, compare);
  Move(FRecordIndex, place);
  FRecordIndex = place;
  if (kept) NoteOrderKept();
  UnlockListOperation();
  ListOrderChanged();
}

bool TDataList::IsPlaceOf(Integer from, Integer index, const TCompareRecordsProc& compare) {
  const Integer others = Count() - 1;
  if (index < 0 || index > others) return false;
  const void* rec = Items(from);
  if (index > 0 && CompareWith(compare, Items(OtherIndex(index - 1, from)), rec, 0) >= 0) return false;
  return index == others || CompareWith(compare, Items(OtherIndex(index, from)), rec, 0) >= 0;
}

void TDataList::Delete() {
  CheckModified();
  void* rec = GetRecord();
  TCheckList::Delete(FRecordIndex);
  CheckDeletedRecord(rec);
  ListOrderChanged();
  RemoveKeyBuf(rec);  // the key entry must not outlive its record
  if (rec == FCalculatedRecord) FCalculatedRecord = nullptr;
  TRelation::DoneRecord(rec);
  Resync();
}

void TDataList::DropRows() {
  if (!FActive) return;
  // The rows go without a look at any of them: a handler would not hear of
  // their deletes, and a filter or mask that hides some would not keep
  // them as Clear does.
  if (OnListOperation || !HidesNoRow())
    throw plat::EDatabaseError("Список " + RelIdent() +
                               ": строки нельзя сбросить разом, пока их скрывает фильтр или маска или за ними "
                               "следит обработчик");
  Reset();
  Resync();
}

void TDataList::Clear() {
  if (!FActive) return;
  Resync();
  while (RecordCount() > 0) {
    Integer before = Count();
    Delete();
    if (Count() == before) break;
  }
}

// ---- Searching ---------------------------------------------------------------------------

Integer TDataList::FindRecord(Pointer recBuf, Integer sectorCount, Integer flags) {
  if (flags & 1) CheckModified();
  if (sectorCount == 0) sectorCount = OrderSectorCount(FOrderSectors);
  Integer nearest = 0;
  Integer index = LocateSearch(recBuf, nearest, sectorCount);
  if (flags & 1) {
    // Only a moving search may leave a place for the next keyed add: a
    // read-only lookup can run beside other readers and must not write.
    FPlaceHint = index < 0 ? nearest : -1;
    if (index >= 0 && CheckIndex(index))
      SetRecordIndex(index);
    else if ((flags & 2) && CheckIndex(nearest))
      SetRecordIndex(nearest);
  }
  return index;
}

bool TDataList::FindKey(TConstValues values) {
  void* buf = nullptr;
  Integer index = FindOrderedData(values, buf);
  if (index < 0 || !CheckRecord(buf)) return false;
  CheckModified();
  SetRecordIndex(index);
  return true;
}

bool TDataList::Search(const AnsiString& names, TConstValues values) {
  void* buf = nullptr;
  Integer index = SearchBuffer(names, values, buf);
  if (index < 0 || !CheckRecord(buf)) return false;
  CheckModified();
  SetRecordIndex(index);
  return true;
}

Integer TDataList::Locate(const AnsiString& names, const TVariant& values, Integer flags) {
  if (flags & 1) CheckModified();
  void* temp = TRelation::InitRecord(false);
  Integer index = -1, fallback = -1;
  try {
    if (!names.empty()) {
      POrderSector sectors = CreateOrderSectors(this, names);
      SetSectorValues(sectors, temp, values);
      void* buf = nullptr;
      index = sectors ? SearchBuffer(temp, sectors, buf, FirstIndex(), LastIndex()) : -1;
      DisposeOrderSector(sectors);
      fallback = FRecordIndex;
    } else {
      Integer n = SetSectorValues(FOrderSectors, temp, values);
      index = LocateSearch(temp, fallback, n);
    }
  } catch (...) {
    TRelation::DoneRecord(temp);
    throw;
  }
  TRelation::DoneRecord(temp);
  if (!(flags & 1)) return index;
  if (index >= 0 && CheckRecord(Items(index))) {
    SetRecordIndex(index);
    return index;
  }
  if ((flags & 2) && CheckIndex(fallback)) {
    SetRecordIndex(fallback);
    return index;
  }
  return -1;
}

Integer TDataList::RecordCount() {
  if (!FCalcRecordCount && HidesNoRow())
    return MaxInt(LastIndex() - FirstIndex() + 1, 0);
  Integer n = 0;
  for (Integer i = MaxInt(FirstIndex(), 0); i <= LastIndex(); ++i)
    if (CheckRecord(Items(i))) ++n;
  return n;
}

// ---- Ranges ------------------------------------------------------------------------------

template <class Fill>
void TDataList::StartRange(Fill fill) {
  DoneRange();
  FStartBuf = TRelation::InitRecord(true);
  FEndBuf = TRelation::InitRecord(true);
  FStartRangeCount = fill(FStartBuf, true);
  FEndRangeCount = fill(FEndBuf, false);
  CheckRange();
  GotoFirst();
}

void TDataList::SetRange(TConstValues startValues, TConstValues endValues) {
  StartRange([&](void* record, bool start) {
    return SetOrderSectors(FOrderSectors, record, start ? startValues : endValues);
  });
}

Integer TDataList::SetScope(TConstValues values) {
  SetRange(values, values);
  return RecordCount();
}

Integer TDataList::SetRangeScope(const TVariant& value) {
  StartRange([&](void* record, bool) { return SetSectorValues(FOrderSectors, record, value); });
  return RecordCount();
}

void TDataList::ApplyRange(void* startRec, void* endRec, Integer startCount, Integer endCount) {
  if (!FOrderSectors) {
    TRelation::DoneRecord(startRec);
    TRelation::DoneRecord(endRec);
    return;
  }
  DoneRange();
  FStartBuf = startRec;
  FEndBuf = endRec;
  FStartRangeCount = startCount;
  FEndRangeCount = endCount;
  CheckRange();
  GotoFirst();
}

void TDataList::CheckRangeBounds() {
  Integer first = 0, last = -1;
  GetRangeBounds(FStartBuf, FEndBuf, first, last, FStartRangeCount, FEndRangeCount);
  FStartOffset = first;
  FEndOffset = Count() - last - 1;
}

void TDataList::ResetRange() {
  FStartOffset = 0;
  FEndOffset = 0;
  DoneRange();
  GotoFirst();
}

void TDataList::DoneRange() {
  FStartRangeCount = 0;
  FEndRangeCount = 0;
  TRelation::DoneRecord(FStartBuf);
  TRelation::DoneRecord(FEndBuf);
  FStartBuf = nullptr;
  FEndBuf = nullptr;
}

void TDataList::SaveRange() {
  FStateList.push_back(TStateInfo{FStartBuf, FEndBuf, FStartRangeCount, FEndRangeCount, FStartOffset, FEndOffset,
                                  FRecordIndex, FEof, FBof});
  FStartBuf = nullptr;
  FEndBuf = nullptr;
  FStartRangeCount = FEndRangeCount = 0;
  FStartOffset = FEndOffset = 0;
  FRecordIndex = 0;
}

void TDataList::RestoreRange() {
  ResetRange();
  if (FStateList.empty()) return;
  TStateInfo s = FStateList.back();
  FStateList.pop_back();
  FStartBuf = s.StartBuf;
  FEndBuf = s.EndBuf;
  FStartRangeCount = s.StartRangeCount;
  FEndRangeCount = s.EndRangeCount;
  FStartOffset = s.StartOffset;
  FEndOffset = s.EndOffset;
  FRecordIndex = s.RecordIndex;
  FEof = s.Eof;
  FBof = s.Bof;
  if (FStateList.empty()) FStateList.shrink_to_fit();
}

void TDataList::SaveState() {
  FStateInfo = TStateInfo{FStartBuf,   FEndBuf,   FStartRangeCount, FEndRangeCount, FStartOffset,
                          FEndOffset, FRecordIndex, FEof,           FBof};
}

void TDataList::RestoreState() {
  FStartBuf = FStateInfo.StartBuf;
  FEndBuf = FStateInfo.EndBuf;
  FStartRangeCount = FStateInfo.StartRangeCount;
  FEndRangeCount = FStateInfo.EndRangeCount;
  FStartOffset = FStateInfo.StartOffset;
  FEndOffset = FStateInfo.EndOffset;
  FRecordIndex = FStateInfo.RecordIndex;
  FEof = FStateInfo.Eof;
  FBof = FStateInfo.Bof;
}

void TDataList::CompareRange(const TCompareRecordsProc& compare) {
  if (compare && RecordCount() > 0) SortRange(FirstIndex(), LastIndex(), compare);
}

// ---- Interface ------------------------------------------------------------------------------

plat::HRESULT TDataList::QueryInterface(const TGUID& iid, void** obj) {
  if (!obj) return plat::E_POINTER;
  if (GetInterface(iid, obj)) return plat::S_OK;
  *obj = nullptr;
  return plat::E_NOINTERFACE;
}

bool TDataList::GetInterface(const TGUID& iid, void** obj) {
  if (iid == IRelation::IID || iid == IInterface::IID) {
    *obj = static_cast<IRelation*>(this);
    _AddRef();
    return true;
  }
  return TRelation::GetInterface(iid, obj);
}

Integer TDataList::_AddRef() {
  if (!FInterfaced) return 0;
  return FRefCount.fetch_add(1) + 1;
}

Integer TDataList::_Release() {
  if (!FInterfaced) return 0;
  Integer n = FRefCount.fetch_sub(1) - 1;
  if (n == 0) plat::Free(this);
  return n;
}

TComPtr<ISector> TDataList::Get_Sector(Integer index) {
  return TComPtr<ISector>(dynamic_cast<TDataSector*>(GetSector(index)));
}

TComPtr<ISector> TDataList::SearchSector(const AnsiString& name, WordBool mustExist) {
  TSector* s = mustExist ? SectorByName(name) : FindSector(name);
  return TComPtr<ISector>(dynamic_cast<TDataSector*>(s));
}

Integer TDataList::CompareRecords(Pointer rec1, Pointer rec2, Integer sectorCount) {
  if (sectorCount != 0) return SearchCompareRecords(rec1, rec2, sectorCount);
  return TRelation::CompareRecords(rec1, rec2, 0);
}

}  // namespace qrv
