// The image model: building, sorting, filtering and searching the image's
// records. Grouping is in DataImageGroups.cpp, the grid's commands in
// DataImageRequests.cpp.
#include "DataImage.h"

#include "CodePage.h"
#include "DataFields.h"
#include "DataMan.h"
#include "DateUtils.h"
#include "Sectors.h"
#include "SrvUtils.h"
#include "StrUtils.h"
#include "UText.h"
#include "XMLTree.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace qrv {

namespace {

// The image record: key, the manager's buffer and the group identifier.
constexpr Word KeyOffset = 0, BufferOffset = 5, IndexOffset = 14;

// Holds the manager's read lock for a scope.
class TReadHold {
 public:
  explicit TReadHold(TDataManager* dataMan) : FDataMan(dataMan) { FDataMan->BeginRead(); }
  ~TReadHold() { FDataMan->EndRead(); }
  TReadHold(const TReadHold&) = delete;
  TReadHold& operator=(const TReadHold&) = delete;

 private:
  TDataManager* FDataMan = nullptr;
};

}  // namespace

// ---- The index of visible data records by key -----------------------------

// Requests name records by key ("RecordKey", "Keys", a refresh's "Key") far
// more often than the image changes, so the first visible data record of
// each key is kept in an open-addressed table of list positions.
//
// What stays true:
// 1. The table is good only for the list it was built from, at that list's
//    change count and with the levels switch it saw (which decides what is
//    a header); any other state makes it stale, and SetRecKey drops it.
// 2. A lookup in a stale state scans the list as a plain search would; only
//    a second lookup in the same state builds the table. Code that changes
//    the list between single lookups therefore pays no more than the scan,
//    and repeated lookups pay the build once.
// 3. Each slot holds a list position + 1 (0: empty) of a data record; of
//    records sharing a key only the first in list order is entered, which
//    is the one a scan finds.
struct TDataImage::TKeyIndex {
  std::mutex Lock;  // requests of one session may meet (a search and its stop)
  const TRelation* Of = nullptr;
  plat::UInt64 Stamp = 0;
  bool Levels = false;
  bool Built = false;
  bool Scanned = false;
  std::vector<Integer> Slots;
  plat::Cardinal Shift = 32;

  // Keeps the state it is asked about; answers whether it was already so.
  bool Holds(const TRelation* records, bool levels) {
    if (Of == records && Stamp == records->ChangeCount() && Levels == levels) return true;
    Of = records;
    Stamp = records->ChangeCount();
    Levels = levels;
    Drop();
    return false;
  }
  void Drop() { Built = Scanned = false; }
  void Build(const TDataImage& image);
  Integer Find(const TDataImage& image, Integer key) const;
  plat::Cardinal Home(Integer key) const {
    return Shift >= 32 ? 0 : (static_cast<plat::Cardinal>(key) * 0x9E3779B1u) >> Shift;
  }
  plat::Cardinal Mask() const { return static_cast<plat::Cardinal>(Slots.size()) - 1; }
};

void TDataImage::TKeyIndex::Build(const TDataImage& image) {
  // At most half full: twice the records, rounded up to a power of two.
  const TRelation* records = image.FRecords;
  const Integer count = records->Count();
  plat::Cardinal bits = 4;
  while (bits < 31 && (plat::Cardinal{1} << bits) < 2u * static_cast<plat::Cardinal>(count)) ++bits;
  Shift = 32 - bits;
  Slots.assign(size_t{1} << bits, 0);
  for (Integer i = 0; i < count; ++i) {
    const void* rec = records->Records(i);
    if (image.IsHeader(rec)) continue;
    const Integer key = image.RecKey(rec);
    for (plat::Cardinal slot = Home(key);; slot = (slot + 1) & Mask()) {
      Integer& entry = Slots[slot];
      if (entry == 0) {
        entry = i + 1;
        break;
      }
      if (image.RecKey(records->Records(entry - 1)) == key) break;  // the first one stays
    }
  }
  Built = true;
}

Integer TDataImage::TKeyIndex::Find(const TDataImage& image, Integer key) const {
  for (plat::Cardinal slot = Home(key);; slot = (slot + 1) & Mask()) {
    const Integer entry = Slots[slot];
    if (entry == 0) return -1;
    if (image.RecKey(image.FRecords->Records(entry - 1)) == key) return entry - 1;
  }
}

TDataImage::TDataImage(plat::TComponent* owner)
    : TProjectComponent(owner), FKeyIndex(std::make_unique<TKeyIndex>()) {
  FSortCompareRecords = [this](const void* a, const void* b, Integer n) { return SortCompareRecords(a, b, n); };
}

TDataImage::~TDataImage() {
  DoneRecords();
  FFilters.reset();
  if (FCollapsed) plat::Free(FCollapsed);
  FreeSortChain();
  DestroyGroups();
  delete FCompareCache;
  FLastFilterVals.reset();
}

void TDataImage::SetDataMan(TDataManager* value) {
  FDataMan = value;
  FHasCalcFields = false;
  if (!value || !value->DataFields()) return;
  for (Integer i = 0; i < value->DataFields()->Count(); ++i)
    if (value->DataFields()->Fields(i)->FieldKind() == 1) FHasCalcFields = true;
}

void TDataImage::SetIndexFieldNames(const AnsiString& value) {
  FIndexFieldNames = value;
  if (FDataMan && FRecords) OrderRecords();
}

void TDataImage::SetGroupFieldNames(const AnsiString& value) {
  FGroupFieldNames = value;
  if (FDataMan && FRecords) GroupRecords();
}

// ---- Image records ----------------------------------------------------------

TRelation* TDataImage::CreateRecords() {
  auto* relation = plat::Construct<TRelation>();
  relation->AddSector("Key", KeyOffset, 4, sdtInt);
  relation->AddSector("Buffer", BufferOffset, sizeof(void*), sdtPointer);
  relation->AddSector("Index", IndexOffset, 4, sdtInt);
  return relation;
}

Integer TDataImage::RecKey(const void* rec) const {
  Integer value = 0;
  FRecords->ReadBufSector(rec, &value, KeyOffset, 4);
  return value;
}

void* TDataImage::RecBuffer(const void* rec) const {
  void* value = nullptr;
  FRecords->ReadBufSector(rec, &value, BufferOffset, sizeof(void*));
  return value;
}

Integer TDataImage::RecIndex(const void* rec) const {
  Integer value = 0;
  FRecords->ReadBufSector(rec, &value, IndexOffset, 4);
  return value;
}

void TDataImage::SetRecKey(void* rec, Integer key) {
  FRecords->WriteBufSector(rec, &key, KeyOffset, 4);
  std::lock_guard<std::mutex> guard(FKeyIndex->Lock);
  FKeyIndex->Drop();
}

void TDataImage::SetRecBuffer(void* rec, void* buffer) {
  FRecords->WriteBufSector(rec, &buffer, BufferOffset, sizeof(void*));
}

void TDataImage::SetRecIndex(void* rec, Integer value) { FRecords->WriteBufSector(rec, &value, IndexOffset, 4); }

void* TDataImage::NewImageRecord(Integer key, void* buffer) {
  void* rec = FRecords->InitRecord(true);
  SetRecKey(rec, key);
  SetRecBuffer(rec, buffer);
  SetRecIndex(rec, 0);
  if (buffer) FDataMan->Relation()->AddRecordRef(buffer);
  return rec;
}

bool TDataImage::IsHeader(const void* rec) const {
  return !FHandleLevels && (FRecords->GetRecordStatus(rec) & ImageGroupHeader) != 0;
}

void TDataImage::ReleaseBuffer(void* buffer) {
  if (buffer) FDataMan->Relation()->ReleaseRecord(buffer);
}

// Frees an image record that is no longer listed, with what it holds: a
// header's private buffer, or a reference on the manager's buffer.
void TDataImage::FreeImageRecord(void* rec) {
  void* buffer = RecBuffer(rec);
  if (IsHeader(rec))
    FDataMan->Relation()->DoneRecord(buffer);
  else
    ReleaseBuffer(buffer);
  SetRecBuffer(rec, nullptr);
  FRecords->DoneRecord(rec);
}

// ---- Life cycle -------------------------------------------------------------

bool TDataImage::CheckActive() {
  if (!FRecords) InitRecords();
  return FRecords != nullptr;
}

void TDataImage::InitRecords() {
  if (!FDataMan || FRecords) return;
  if (FKeyFieldName.empty()) FKeyFieldName = FDataMan->KeyFieldNames();
  FKeyField = FDataMan->FindField(FKeyFieldName);
  FTitleField = FTitleFieldName.empty() ? nullptr : FDataMan->FindField(FTitleFieldName);
  FRecords = CreateRecords();
  FRecords->Open();
  ResetRecords(0);
}

void TDataImage::DoneRecords() {
  if (!FRecords) return;
  ClearRecords();
  plat::Free(FRecords);
  FRecords = nullptr;
  {
    // A later list may come to the same address with the same count.
    std::lock_guard<std::mutex> guard(FKeyIndex->Lock);
    FKeyIndex->Of = nullptr;
    FKeyIndex->Drop();
  }
  FKeyField = FTitleField = nullptr;
}

void TDataImage::ClearRecords() {
  if (!FRecords) return;
  for (void* rec : FHiddens) FreeImageRecord(rec);
  FHiddens.clear();
  if (FCollapsed) {
    for (Integer i = 0; i < FCollapsed->Count(); ++i) {
      void* entry = FCollapsed->Records(i);
      void* rec = nullptr;
      FCollapsed->ReadBufSector(entry, &rec, 5, sizeof(void*));
      FreeImageRecord(rec);
    }
    FCollapsed->Reset();
  }
  for (Integer i = 0; i < FRecords->Count(); ++i) {
    void* rec = FRecords->Records(i);
    if (IsHeader(rec)) {
      FDataMan->Relation()->DoneRecord(RecBuffer(rec));
    } else {
      ReleaseBuffer(RecBuffer(rec));
    }
    SetRecBuffer(rec, nullptr);
  }
  FRecords->Reset();
  FLastFilterVals.reset();
  FLastFilterField = nullptr;
}

void TDataImage::ResetRecords(Integer info) {
  if (!FRecords) return;
  ClearRecords();
  {
    TReadHold hold(FDataMan);
    plat::TList buffers;
    bool asKey = false;
    if (OnResetImage) {
      OnResetImage(this, &buffers, FContext, asKey, info);
      for (Integer i = 0; i < buffers.Count(); ++i) {
        void* item = buffers.Items(i);
        const Integer key = asKey ? static_cast<Integer>(reinterpret_cast<NativeInt>(item)) : GetKeyOfBuffer(item);
        FRecords->Add(NewImageRecord(key, asKey ? nullptr : item));
      }
    } else {
      for (Integer i = 0; i < FDataMan->RecordCount(); ++i) {
        void* buffer = FDataMan->GetRecord(i);
        FRecords->Add(NewImageRecord(GetKeyOfBuffer(buffer), buffer));
      }
    }
    if (!FGroupFieldNames.empty()) {
      GroupRecords();
    } else if (!FIndexFieldNames.empty()) {
      FetchAll(frtSorting);
      OrderRecords();
    }
  }
  ResetFilter();
}

void TDataImage::FetchAll(TFetchRecordType fetchType) {
  if (FRecords && FRecords->Count() > 0) FetchRecords(0, FRecords->Count() - 1, fetchType);
}

// ---- Records ----------------------------------------------------------------

bool TDataImage::GetSourceBuffer(Integer key, void*& recBuf) { return FDataMan->FindInt32KeyBuffer(key, recBuf); }

bool TDataImage::CheckSourceBuffer(void* buffer, void*& recBuf) {
  recBuf = RecBuffer(buffer);
  if (recBuf) return true;
  if (!GetSourceBuffer(RecKey(buffer), recBuf) || !recBuf) return false;
  FDataMan->Relation()->AddRecordRef(recBuf);
  SetRecBuffer(buffer, recBuf);
  return true;
}

Integer TDataImage::GetKeyOfBuffer(const void* recBuf) const {
  return FKeyField && recBuf ? FKeyField->GetAsInteger(recBuf) : 0;
}

Integer TDataImage::GetKeyOfIndex(Integer index) const {
  if (!FRecords || index < 0 || index >= FRecords->Count()) return -1;
  return RecKey(FRecords->Records(index));
}

// Header records carry group identifiers in the same sector as the keys of
// data records, so each lookup says which kind it wants.
Integer TDataImage::ScanForKey(Integer key, bool header) const {
  if (!FRecords) return -1;
  for (Integer i = 0; i < FRecords->Count(); ++i) {
    void* rec = FRecords->Records(i);
    if (RecKey(rec) == key && IsHeader(rec) == header) return i;
  }
  return -1;
}

Integer TDataImage::IndexOfKey(Integer key) const {
  if (!FRecords) return -1;
  TKeyIndex& index = *FKeyIndex;
  std::lock_guard<std::mutex> guard(index.Lock);
  if (!index.Holds(FRecords, FHandleLevels) || !index.Built) {
    if (!index.Scanned) {
      index.Scanned = true;
      return ScanForKey(key, false);
    }
    index.Build(*this);
  }
  return index.Find(*this, key);
}

Integer TDataImage::IndexOfGroup(Integer id) const { return ScanForKey(id, true); }

AnsiString TDataImage::GetSelectionFromKeys(const TItems* keys) const {
  AnsiString result;
  for (Integer i = 0; keys && i < keys->Count(); ++i) {
    const Integer index = IndexOfKey(static_cast<Integer>(keys->GetRef(i)));
    if (index >= 0) ConjunctStrings(result, std::to_string(index), ",");
  }
  return result;
}

void TDataImage::AssignCompareRecords(TCompareRecordsProc value) {
  if (value)
    FSortCompareRecords = std::move(value);
  else
    FSortCompareRecords = [this](const void* a, const void* b, Integer n) { return SortCompareRecords(a, b, n); };
}

Integer TDataImage::CompareRecordsByID(const void* rec1, const void* rec2, Integer) const {
  const Integer a = FRecords->GetRecordID(rec1), b = FRecords->GetRecordID(rec2);
  return a < b ? -1 : (a > b ? 1 : 0);
}

// ---- Sorting ----------------------------------------------------------------

void TDataImage::ResetCompareCache() {
  if (!FCompareCache)
    FCompareCache = new TFieldCompareCache(FContext);
  else
    FCompareCache->Reset();
}

void TDataImage::FreeSortChain() { FSortFields.clear(); }

void TDataImage::BuildSortChain(const AnsiString& names) {
  FreeSortChain();
  for (const TFieldNameSpec& spec : ParseFieldNames(names)) {
    TDataField* field = FDataMan->FindField(spec.Base);
    if (!field) continue;
    auto info = std::make_unique<TDataCompareInfo>();
    info->Field = field;
    info->Sector = field->Sector();
    info->Params = spec.Params;
    info->Down = spec.Down;
    info->Cache = FCompareCache;
    if (!FSortFields.empty()) FSortFields.back()->Next = info.get();
    FSortFields.push_back(std::move(info));
  }
}

void TDataImage::RefreshCalcValues(TDataCompareInfo* chain) {
  bool calculated = false;
  for (TDataCompareInfo* info = chain; info; info = info->Next) calculated |= info->Field->FieldKind() == 1;
  if (!calculated) return;
  TReadHold hold(FDataMan);
  for (Integer i = 0; i < FRecords->Count(); ++i) {
    void* buffer = nullptr;
    if (CheckSourceBuffer(FRecords->Records(i), buffer)) FDataMan->CheckCalcRecord(FContext, buffer, true);
  }
}

void TDataImage::OrderRecords() {
  if (!FRecords || !FDataMan) return;
  if (FGroups) {
    OrderGroupedRecords();
    return;
  }
  ResetCompareCache();
  BuildSortChain(FIndexFieldNames);
  if (FSortFields.empty()) return;
  RefreshCalcValues(FSortFields.front().get());
  FRecords->SortRecords(FSortCompareRecords);
}

Integer TDataImage::CompareByChain(const void* buf1, const void* buf2, Integer key1, Integer key2) {
  for (const auto& info : FSortFields) {
    TDataField* field = info->Field;
    Integer result = 0;
    if (field->TextSorting()) {
      const AnsiString t1 = field->GetDisplayText(buf1, FContext), t2 = field->GetDisplayText(buf2, FContext);
      if (field->IsDate()) {
        const double d1 = AnyStrToDate(t1), d2 = AnyStrToDate(t2);
        result = d1 < d2 ? -1 : (d1 > d2 ? 1 : 0);
      } else {
        result = AnsiNaturalCompareText(t1, t2);
      }
      if (info->Down) result = -result;
    } else {
      result = field->CompareRecords(buf1, buf2, info.get(), FCompareCache);
    }
    if (result != 0) return result;
  }
  return key1 < key2 ? -1 : (key1 > key2 ? 1 : 0);
}

// A record that does not resolve sorts after every one that does, and such
// records keep their order by key among themselves.
Integer TDataImage::SortCompareRecords(const void* rec1, const void* rec2, Integer) {
  void *buf1 = nullptr, *buf2 = nullptr;
  const bool ok1 = CheckSourceBuffer(const_cast<void*>(rec1), buf1);
  const bool ok2 = CheckSourceBuffer(const_cast<void*>(rec2), buf2);
  const Integer key1 = RecKey(rec1), key2 = RecKey(rec2);
  if (!ok1 || !ok2) {
    if (ok1 != ok2) return ok1 ? -1 : 1;
    return key1 < key2 ? -1 : (key1 > key2 ? 1 : 0);
  }
  return CompareByChain(buf1, buf2, key1, key2);
}

TCompareRecordsProc TDataImage::CurrentCompare() {
  if (FGroups) return [this](const void* a, const void* b, Integer n) { return CompareLevelGroups(a, b, n); };
  if (!FSortFields.empty()) return FSortCompareRecords;
  return [this](const void* a, const void* b, Integer n) { return CompareRecordsByID(a, b, n); };
}

void TDataImage::AjustRecord(void* buffer, Integer& nearest) {
  const Integer at = FRecords->IndexOf(buffer);
  if (at >= 0) FRecords->Delete(at);
  if (FGroups) FRecords->SetRecordLevel(buffer, static_cast<Word>(FGroups->Tag()));
  if (FGroups || !FSortFields.empty()) FRecords->LocateRecord(buffer, CurrentCompare(), nearest, 0);
  if (nearest >= 0 && nearest <= FRecords->Count()) {
    FRecords->Insert(nearest, buffer);
  } else {
    nearest = FRecords->CheckIn(buffer);
  }
}

// ---- Filtering --------------------------------------------------------------

bool TDataImage::PassesFilter(const void* recBuf) {
  for (Integer n = 0; FFilters && n < FFilters->NodeCount(); ++n) {
    TXMLNodes* node = FFilters->GetNode(n);
    auto* field = reinterpret_cast<TDataField*>(node->Tag());
    if (!field) continue;
    const NativeInt value = field->FieldType() == plat::ftInteger ? field->GetAsInteger(recBuf) : 0;
    bool found = false;
    if (value != 0) {
      for (Integer i = 0; i < node->Count() && !found; ++i) found = node->GetObjectValue(i) == value;
    } else {
      found = node->IndexOf(field->GetDisplayText(recBuf, FContext)) >= 0;
    }
    if (!found) return false;
  }
  return true;
}

void TDataImage::RestoreHiddens() {
  if (FHiddens.empty()) return;
  const TCompareRecordsProc compare = CurrentCompare();
  for (void* rec : FHiddens) {
    Integer nearest = 0;
    const Integer found = FRecords->LocateRecord(rec, compare, nearest, 0);
    FRecords->Insert(found >= 0 ? found : nearest, rec);
  }
  FHiddens.clear();
}

void TDataImage::ResetFilter() {
  if (!FRecords) return;
  RestoreHiddens();
  if (!FFilters || FFilters->NodeCount() == 0) return;
  FetchAll(frtFiltering);
  TReadHold hold(FDataMan);
  for (Integer i = FRecords->Count() - 1; i >= 0; --i) {
    void* rec = FRecords->Records(i);
    void* buffer = nullptr;
    if (IsHeader(rec)) continue;
    if (!CheckSourceBuffer(rec, buffer) || PassesFilter(buffer)) continue;
    FHiddens.push_back(rec);
    FRecords->Delete(i);
  }
  std::reverse(FHiddens.begin(), FHiddens.end());
}

// ---- Searching --------------------------------------------------------------

bool CompareSearchText(const AnsiString& text, const AnsiString& pattern) {
  if (pattern.empty()) return false;
  const AnsiString t = plat::AnsiUpperCase(text), p = plat::AnsiUpperCase(pattern);
  // Every start in the text is tried, so a failed partial match does not
  // hide a match that begins inside it ("ab" in "aab").
  for (size_t start = 0; start < t.size(); ++start) {
    if (t[start] != p[0]) continue;
    size_t k = 0;
    for (size_t i = start; i < t.size(); ++i) {
      if (t[i] == p[k]) {
        if (++k == p.size()) return true;
      } else if (t[i] != ' ') {
        break;
      }
    }
  }
  return false;
}

Integer TDataImage::SearchRecord(Int64 searchHandle, Integer index, TDataField* field, const AnsiString& text) {
  if (!field) return -1;
  struct TSearchCount {
    std::atomic<Integer>& Count;
    Integer Before;
    explicit TSearchCount(std::atomic<Integer>& c) : Count(c), Before(c.fetch_add(1)) {}
    ~TSearchCount() { Count.fetch_sub(1); }
  } running(FSearchLocks);
  if (running.Before != 0 || !FRecords) return -1;
  for (Integer i = std::max(index, 0); SearchActive(searchHandle) && i < FRecords->Count(); ++i) {
    TReadHold hold(FDataMan);
    void* buffer = nullptr;
    if (!CheckSourceBuffer(FRecords->Records(i), buffer)) continue;
    if (field->FieldKind() == 1) FDataMan->CheckCalcRecord(FContext, buffer, true);
    if (CompareSearchText(field->GetDisplayText(buffer, FContext), text)) return i;
  }
  return -1;
}

// ---- Cached updates and audit -----------------------------------------------

void TDataImage::CommitUpdatedRecords() {
  if (!FDataMan->CachedUpdates()) return;
  FDataMan->ApplyUpdates(false, FContext);
  ResetRecords(0);
}

void TDataImage::CancelUpdatedRecords() {
  if (!FDataMan->CachedUpdates()) return;
  FDataMan->CancelUpdates(false, FContext);
  ResetRecords(0);
}

bool TDataImage::UpdatesPending() { return FDataMan && FDataMan->UpdatesPending(); }

void TDataImage::GetAuditSender(Integer, TText& text) { text.Clear(); }

void TDataImage::AuditEvent(Integer event, Integer index, Integer count, const char* info) {
  if (!FContext || FObjType == 0) return;
  TText4k storage;
  TText sender(storage);
  const Integer objID = GetKeyOfIndex(index);
  GetAuditSender(objID, sender);
  FContext->AuditEvent(event, FObjType, objID, count, sender.AsAnsiChar() ? sender.AsAnsiChar() : "", info);
}

void TDataImage::CheckRecordInfo(TXMLNodes* recNode, TXMLNodes* fields, void* buffer, bool isJSON) {
  switch (FDataMan->GetUpdateStatus(buffer, false)) {
    case 4: recNode->SetIntVal("UpdateStatus", 1); break;
    case 2: recNode->SetIntVal("UpdateStatus", 2); break;
    case 8: recNode->SetIntVal("UpdateStatus", 3); break;
    default: break;
  }
  if (OnCheckRecNode) OnCheckRecNode(this, recNode, fields, buffer, isJSON);
}

}  // namespace qrv
