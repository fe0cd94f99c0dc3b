#include "Relation.h"

#include "CarvedBlocks.h"
#include "Collation.h"
#include "DataSector.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string_view>
#include <typeinfo>

namespace qrv {

namespace {

// Record blocks keep one pad byte (1 to 4) before the record so that the
// reference count at InfoOffset + 8 is 4-aligned and can be changed with
// true atomic operations; the pad is stored right before the record.
constexpr Byte PadMask = 0x07;
// The next bit tells a record carved from a shared block; the 4 bytes in
// front of its pad give the block's place.
constexpr Byte CarvedRecordMark = 0x40;
constexpr size_t CarvedRecordHead = 4;

// A cleared record of size bytes, counted by the given bytes: carved while
// the thread fills a table (a list marked as carved included), from the
// heap otherwise.
Byte* AllocBlock(size_t size, size_t alignedOffset, Int64 counted, bool markedList) {
  const size_t pad = 4 - alignedOffset % 4;
  if (TBlockCarver* carver = ThreadCarver(markedList)) {
    Cardinal place = 0;
    if (Byte* piece = carver->Take(CarvedRecordHead + pad + size, place)) {
      carver->Count(counted);
      std::memcpy(piece, &place, sizeof place);
      std::memset(piece + CarvedRecordHead, 0, pad + size);
      Byte* rec = piece + CarvedRecordHead + pad;
      rec[-1] = static_cast<Byte>(pad | CarvedRecordMark);
      return rec;
    }
  }
  // malloc and a clear rather than calloc: the allocator's per-thread cache
  // serves malloc only, and records come and go at every keyed add. Only
  // the record is cleared and its pad byte set (the bytes in front are
  // never read): a clear of the whole block would be turned back into
  // calloc by the compiler.
  auto* block = static_cast<Byte*>(std::malloc(size + pad));
  if (!block) throw plat::EOutOfMemory("Out of memory");
  StaticMemoryUsage.fetch_add(counted);
  Byte* rec = block + pad;
  std::memset(rec, 0, size);
  rec[-1] = static_cast<Byte>(pad);
  return rec;
}

void MarkListed(void* rec, bool listed) {
  Byte& pad = static_cast<Byte*>(rec)[-1];
  pad = listed ? static_cast<Byte>(pad | RecordListedMark) : static_cast<Byte>(pad & ~RecordListedMark);
}

// Frees a record of size bytes made by AllocBlock (the count is the
// caller's); a carved one goes to freeCarved as FreeCarved takes it.
template <class F>
void FreeBlockBy(void* rec, size_t size, F&& freeCarved) {
  auto* r = static_cast<Byte*>(rec);
  const Byte pad = r[-1];
  Byte* start = r - (pad & PadMask);
  if ((pad & CarvedRecordMark) == 0) {
    std::free(start);
    return;
  }
  Cardinal place = 0;
  std::memcpy(&place, start - CarvedRecordHead, sizeof place);
  freeCarved(start - CarvedRecordHead, place, CarvedRecordHead + (pad & PadMask) + size);
}

void FreeBlock(void* rec, size_t size) { FreeBlockBy(rec, size, FreeCarved); }

// FreeBlock of records of one size one after another, counted as they go:
// the memory count changes once for all of them when they are done, and a
// carved block once per run of its records (TCarvedFrees).
class TRecordFrees {
 public:
  explicit TRecordFrees(size_t size) : FSize(size) {}
  ~TRecordFrees() {
    if (FCount != 0) StaticMemoryUsage.fetch_sub(FCount * static_cast<Int64>(FSize + 8));
  }
  TRecordFrees(const TRecordFrees&) = delete;
  TRecordFrees& operator=(const TRecordFrees&) = delete;

  void Free(void* rec) {
    ++FCount;
    FreeBlockBy(rec, FSize, [this](Byte* piece, Cardinal place, size_t bytes) { FCarved.Free(piece, place, bytes); });
  }

 private:
  size_t FSize = 0;
  Int64 FCount = 0;
  TCarvedFrees FCarved;
};

// A record's id and status, written in place in its info area (the id at
// its start, the status 6 bytes on).
void StoreRecordID(void* rec, Integer infoOffset, Integer id) {
  std::memcpy(static_cast<Byte*>(rec) + infoOffset, &id, sizeof id);
}
void StoreRecordStatus(void* rec, Integer infoOffset, Word status) {
  std::memcpy(static_cast<Byte*>(rec) + infoOffset + 6, &status, sizeof status);
}

std::atomic_ref<Integer> RefOf(void* rec, Integer infoOffset) {
  return std::atomic_ref<Integer>(*reinterpret_cast<Integer*>(static_cast<Byte*>(rec) + infoOffset + 8));
}

// Takes one count off a record another holder keeps: true when one kept it
// (it stays, with a count less), false when none did and it is the
// caller's to free.
bool TakeHeldCount(std::atomic_ref<Integer> ref) {
  Integer c = ref.load();
  while (c > 0)
    if (ref.compare_exchange_weak(c, c - 1)) return true;
  return false;
}

// Stream helpers of the record form: reads past the end give 0 or empty.
Integer ReadInt(TStream* s) {
  if (s->Size() - s->Position() < 4) return 0;
  return s->ReadInt32();
}

AnsiString ReadStr(TStream* s) {
  Integer n = ReadInt(s);
  if (n < 1 || s->Size() - s->Position() < n) return AnsiString();
  AnsiString r(static_cast<size_t>(n), '\0');
  s->ReadBuffer(r.data(), n);
  return r;
}

void WriteStr(TStream* s, const AnsiString& v) {
  s->WriteInt32(static_cast<Integer>(v.size()));
  if (!v.empty()) s->WriteBuffer(v.data(), static_cast<Integer>(v.size()));
}

// Whether writing buffer (none: null) into the slot leaves its value as
// it is.
bool SameSlotValue(const Byte* rec, const void* buffer, Word offset, Word size) {
  const bool has = (rec[offset + size] & sbHasValue) != 0;
  if (!buffer) return !has;
  return has && std::memcmp(rec + offset, buffer, size) == 0;
}

bool HasValue(const Byte* rec, const TSector* s) { return (rec[s->Offset() + s->Size()] & sbHasValue) != 0; }

// Frees the long value of a record's sector and empties its slot.
void ReleaseLongValue(Byte* rec, TSector* s) {
  if (!HasValue(rec, s)) return;
  Pointer lb = s->LongBuf(rec);
  if (!lb) return;
  DoneLongBuf(lb);
  std::memset(rec + s->Offset(), 0, s->Size());
}

// The slot of dest gets a copy of its own of sour's long value (nil when
// there is none).
void CopyLongValue(const Byte* sour, Byte* dest, TSector* s) {
  Pointer copy = nullptr;
  Pointer lb = HasValue(sour, s) ? s->LongBuf(sour) : nullptr;
  if (lb) copy = CopyLongBuf(lb, LongBufLength(lb));
  std::memcpy(dest + s->Offset(), &copy, sizeof copy);
}

// Hands records on to done in the order they come, each some records
// later, having asked for the two places of it that are read (its head,
// before it, and its reference count) as it came: a large table freed whole
// lies mostly outside the cache, and waiting for each record in turn costs
// more than freeing it.
template <class F>
class TLookahead {
 public:
  TLookahead(Integer refOffset, F& done) : FRefOffset(refOffset), FDone(done) {}
  void Put(void* rec) {
    const auto* r = static_cast<const Byte*>(rec);
    __builtin_prefetch(r - sizeof(Cardinal) - 4);
    __builtin_prefetch(r + FRefOffset);
    void*& slot = FRing[FCount++ % Depth];
    if (FCount > Depth) FDone(slot);
    slot = rec;
  }
  // The records still held, in order.
  void Drain() {
    const size_t held = FCount < Depth ? FCount : Depth;
    for (size_t i = FCount - held; i < FCount; ++i) FDone(FRing[i % Depth]);
    FCount = 0;
  }

 private:
  // Enough records in flight to cover a miss to memory.
  static constexpr size_t Depth = 16;
  Integer FRefOffset = 0;
  F& FDone;
  void* FRing[Depth] = {};
  size_t FCount = 0;
};

}  // namespace

// ---- TCheckList --------------------------------------------------------------

void TCheckList::IndexError(Integer index) { plat::ListError("List index out of bounds", index); }

void TCheckList::SetItems(Integer index, void* item) {
  CheckIndex(index);
  ++FChangeCount;
  FRecords.Put(index, item, KeyPrefixOf(item));
}

Integer TCheckList::Add(void* item) {
  Integer index = Count();
  Insert(index, item);
  return index;
}

void TCheckList::Insert(Integer index, void* item) {
  if (index < 0 || index > Count()) IndexError(index);
  InsertKeyed(index, item, KeyPrefixOf(item));
}

void TCheckList::Delete(Integer index) {
  void* item = Items(index);
  if (!Locked()) CheckListOperation(item, index, loRemove);
  ++FChangeCount;
  FRecords.Delete(index);
  ItemUnlisted(item);
}

void TCheckList::Move(Integer from, Integer to) {
  void* item = Items(from);
  if (to < 0 || to >= Count()) IndexError(to);
  if (!Locked()) CheckListOperation(item, from, loRemove);
  FChangeCount += 2;
  if (from != to) {
    FRecords.Move(from, to);
    ItemMoved(item);
  }
  if (!Locked()) CheckListOperation(item, to, loInsert);
}

Integer TCheckList::IndexOf(const void* item) const {
  for (Integer i = 0; i < Count(); ++i)
    if (FRecords.Get(i) == item) return i;
  return -1;
}

void TCheckList::Exchange(Integer index1, Integer index2) {
  void* first = Items(index1);
  void* second = Items(index2);
  ++FChangeCount;
  FRecords.Put(index1, second, KeyPrefixOf(second));
  FRecords.Put(index2, first, KeyPrefixOf(first));
}

void TCheckList::Clear() {
  ++FChangeCount;
  FRecords.Clear();
}

void TCheckList::StableSort(const std::function<Integer(void*, void*)>& compare) {
  std::vector<void*> items(static_cast<size_t>(Count()));
  for (Integer i = 0; i < Count(); ++i) items[static_cast<size_t>(i)] = FRecords.Get(i);
  std::stable_sort(items.begin(), items.end(), [&](void* a, void* b) { return compare(a, b) < 0; });
  ++FChangeCount;
  for (Integer i = 0; i < Count(); ++i) {
    void* item = items[static_cast<size_t>(i)];
    FRecords.Put(i, item, KeyPrefixOf(item));
  }
}

void TCheckList::RefreshKeyPrefixes() {
  for (Integer i = 0; i < Count(); ++i) RenewKeyPrefix(i);
}

void TCheckList::CheckListOperation(void*, Integer, TListOperation) { throw plat::Exception("Abstract Error"); }

// ---- TRelation: construction and state ---------------------------------------

TRelation::TRelation(const AnsiString& relIdent) : FRelIdent(relIdent) {}

TRelation::~TRelation() {
  ReportLentEnd(static_cast<const plat::TObject*>(this));
  if (FActive || Count() > 0) DoneRelation();  // freed without Free(): no virtual hooks left
  if (FKeys) plat::Free(FKeys);
  delete FMainSectors;
  delete FCalcSectors;
  DisposeOrderSector(FOrderSectors);
}

void TRelation::AfterConstruction() {
  TCheckList::AfterConstruction();
  FMainSectors = CreateMainSectors();
  FCalcSectors = CreateCalcSectors();
}

void TRelation::BeforeDestruction() {
  ReportLentEnd(static_cast<const plat::TObject*>(this));
  Close();
  TCheckList::BeforeDestruction();
}

void TRelation::Open() {
  DoneRelation();
  InitRelation();
  FActive = true;
}

void TRelation::Close() {
  FActive = false;
  DoneRelation();
  if (FKeys) plat::FreeAndNil(FKeys);
}

void TRelation::Reset() {
  DoneRelation();
  InitRelation();
}

void TRelation::Clear() {
  if (FActive) Reset();
}

void TRelation::SetActive(bool value) {
  if (value)
    Open();
  else
    Close();
}

void TRelation::SetInterfaced(bool value) {
  FInterfaced = value;
  FRefCount.store(0);
}

void TRelation::InitRelation() {
  Integer size = 0;
  for (Integer i = 0; i < SectorCount(); ++i) size += GetSector(i)->Size() + 1;
  FInfoOffset = size;
  FRecordSize = size + 12;
  Integer calc = 0;
  for (Integer i = 0; i < CalcSectorCount(); ++i) calc += GetCalcSector(i)->Size() + 1;
  FCalcBufSize = calc;
}

void TRelation::DoneRelation() {
  FreeLooseRecords();
  ResetKeys();
  DoneListedRecords();
  TCheckList::Clear();
  NoteOrderKept();
  FRecordSize = 0;
  FInfoOffset = 0;
  FCalcBufSize = 0;
}

plat::TCollection* TRelation::CreateCalcSectors() {
  return new plat::TCollection(plat::NewCollectionItem<TCalcSector>);
}

plat::TCollection* TRelation::CreateMainSectors() { return new plat::TCollection(plat::NewCollectionItem<TSector>); }

// ---- Sectors ------------------------------------------------------------------

void TRelation::InitSector(TSector* s, const AnsiString& name, Word offset, Word size, TSectorDataType dataType,
                           Pointer info) {
  s->SetRelation(this);
  s->SetName(name);
  s->SetOffset(offset);
  s->SetDataType(dataType);
  s->SetInfo(info);
  s->SetDataSize(size);
}

TSector* TRelation::AddSector(const AnsiString& name, Word offset, Word size, TSectorDataType dataType,
                              Pointer info) {
  auto* s = static_cast<TSector*>(FMainSectors->Add());
  InitSector(s, name, offset, size, dataType, info);
  s->SetSize(IsLongType(dataType) ? 8 : size);
  // Only the classes known here keep the plain write; any other may guard
  // its writes in an override.
  s->SetBaseWrite(typeid(*s) == typeid(TSector) || typeid(*s) == typeid(TDataSector));
  if (IsLongType(dataType)) FMemoSectors.push_back(s);
  return s;
}

TSector* TRelation::AddCalcSector(const AnsiString& name, Word offset, Word size, TSectorDataType dataType,
                                  Pointer info) {
  auto* s = static_cast<TSector*>(FCalcSectors->Add());
  InitSector(s, name, offset, size, dataType, info);
  s->SetSize(size);
  return s;
}

void TRelation::AddSectors(std::initializer_list<PSectorInfo> sectors) {
  if (FActive) return;
  Integer offset = 0;
  for (PSectorInfo info : sectors) {
    Word size = info->DataSize ? info->DataSize : DefaultSectorSize(info->DataType);
    if (info->DataType == sdtChar && info->DataSize) ++size;
    TSector* s = AddSector(info->Name, static_cast<Word>(offset), size, info->DataType);
    offset += s->Size() + 1;
    delete info;
  }
}

namespace {

// The first sector of the lists whose name is name in any letter case.
TSector* FindSectorIn(std::initializer_list<plat::TCollection*> lists, std::string_view name) {
  for (plat::TCollection* c : lists)
    for (Integer i = 0; i < c->Count(); ++i) {
      auto* s = static_cast<TSector*>(c->Items(i));
      if (plat::AnsiSameText(s->Name(), name)) return s;
    }
  return nullptr;
}

}  // namespace

TSector* TRelation::FindSector(const AnsiString& name) const { return FindSectorIn({FMainSectors, FCalcSectors}, name); }

TSector* TRelation::FindSector(const char* name) const {
  return FindSectorIn({FMainSectors, FCalcSectors}, name ? std::string_view(name) : std::string_view());
}

namespace {

[[noreturn]] void RaiseNoSector(const AnsiString& name) {
  throw plat::Exception("Сектор по имени \"" + name + "\" не найден");
}

}  // namespace

TSector* TRelation::SectorByName(const AnsiString& name) const {
  if (TSector* s = FindSector(name)) return s;
  RaiseNoSector(name);
}

TSector* TRelation::SectorByName(const char* name) const {
  if (TSector* s = FindSector(name)) return s;
  RaiseNoSector(name ? name : "");
}

TSector* TRelation::GetSector(Integer index) const { return static_cast<TSector*>(FMainSectors->Items(index)); }
TSector* TRelation::GetCalcSector(Integer index) const { return static_cast<TSector*>(FCalcSectors->Items(index)); }
Integer TRelation::SectorCount() const { return FMainSectors ? FMainSectors->Count() : 0; }
Integer TRelation::CalcSectorCount() const { return FCalcSectors ? FCalcSectors->Count() : 0; }

void TRelation::SetSectorList(TSectorList& list, const AnsiString& names) const {
  Integer pos = 1;
  while (pos <= static_cast<Integer>(names.size())) {
    AnsiString name = ExtractSectorName(names, pos);
    if (!name.empty() && (name[0] == '+' || name[0] == '-')) name.erase(0, 1);
    if (!name.empty()) list.push_back(SectorByName(name));
  }
}

// ---- Records --------------------------------------------------------------------

void* TRelation::InitRecord(WordBool forList) {
  Byte* rec = AllocBlock(static_cast<size_t>(FRecordSize), static_cast<size_t>(FInfoOffset) + 8, FRecordSize + 8,
                         FCarvedRecords);
  if (forList) {
    // A new record is in no list, so no order can note the write: its id
    // and status go straight into place.
    StoreRecordID(rec, FInfoOffset, GetNextID());
    StoreRecordStatus(rec, FInfoOffset, 1);
  }
  return rec;
}

void* TRelation::InitScratchRecord(Byte* space, size_t spaceSize) {
  const size_t pad = 4 - static_cast<size_t>(FInfoOffset + 8) % 4;
  const size_t need = static_cast<size_t>(FRecordSize) + pad;
  if (need > spaceSize) return nullptr;
  std::memset(space, 0, need);
  Byte* rec = space + pad;
  rec[-1] = static_cast<Byte>(pad);
  return rec;
}

void TRelation::DoneScratchRecord(void* buffer) {
  if (buffer) ReleaseLongValues(buffer);
}

void* TRelation::InitLooseRecord(const void* holder) {
  void* rec = InitRecord(plat::WordTrue);
  std::lock_guard<std::mutex> guard(FLooseLock);
  FLoose.emplace(rec, holder);
  return rec;
}

void TRelation::AdoptLooseRecord(void* buffer, const void* holder) {
  if (!buffer) return;
  std::lock_guard<std::mutex> guard(FLooseLock);
  FLoose[buffer] = holder;
}

bool TRelation::IsLooseRecord(const void* buffer, const void* holder) const {
  std::lock_guard<std::mutex> guard(FLooseLock);
  const auto it = FLoose.find(const_cast<void*>(buffer));
  return it != FLoose.end() && it->second == holder;
}

bool TRelation::ClaimLooseRecord(void* buffer, const void* holder) {
  std::lock_guard<std::mutex> guard(FLooseLock);
  const auto it = FLoose.find(buffer);
  if (it == FLoose.end() || it->second != holder) return false;
  FLoose.erase(it);
  return true;
}

bool TRelation::DoneLooseRecord(void* buffer, const void* holder) {
  if (!ClaimLooseRecord(buffer, holder)) return false;
  DoneRecord(buffer);
  return true;
}

// The records go while the lock is held: a Clear on another thread waits,
// so the layout they are freed by stays as it was.
void TRelation::DoneLooseRecords(const void* holder) {
  std::lock_guard<std::mutex> guard(FLooseLock);
  std::erase_if(FLoose, [&](const auto& entry) {
    if (entry.second != holder) return false;
    DoneRecord(entry.first);
    return true;
  });
}

void TRelation::FreeLooseRecords() {
  std::unordered_map<void*, const void*> gone;
  {
    std::lock_guard<std::mutex> guard(FLooseLock);
    gone.swap(FLoose);
  }
  for (const auto& entry : gone) DoneRecord(entry.first);
}

void TRelation::DoneRecord(void* buffer) {
  if (!buffer || TakeHeldCount(RefOf(buffer, FInfoOffset))) return;
  ReleaseLongValues(buffer);
  FreeRecordBlock(buffer);
}

// The records go in list order, as DoneRecord would free them one by one;
// only a record kept alive by another holder is unlisted (it must not carry
// this list's mark), since the list is cleared without notice after.
void TRelation::DoneListedRecords() {
  TRecordFrees frees(static_cast<size_t>(FRecordSize));
  const bool longValues = !FMemoSectors.empty();
  auto done = [&](void* item) {
    const auto ref = RefOf(item, FInfoOffset);
    if (ref.load() > 0) ItemUnlisted(item);
    if (TakeHeldCount(ref)) return;
    if (longValues) ReleaseLongValues(item);
    frees.Free(item);
  };
  TLookahead<decltype(done)> ahead(FInfoOffset + 8, done);
  ForEachItem([&](void* item) {
    if (item) ahead.Put(item);
  });
  ahead.Drain();
}

void TRelation::FreeRecordBlock(void* buffer) {
  FreeBlock(buffer, static_cast<size_t>(FRecordSize));
  StaticMemoryUsage.fetch_sub(FRecordSize + 8);
}

Integer TRelation::AddRecordRef(void* recBuf) { return recBuf ? RefOf(recBuf, FInfoOffset).fetch_add(1) + 1 : 0; }

Integer TRelation::ReleaseRecord(void* recBuf) {
  if (!recBuf) return 0;
  Integer n = RefOf(recBuf, FInfoOffset).fetch_sub(1) - 1;
  if (n < 0) DoneRecord(recBuf);
  return n;
}

Integer* TRelation::RecordRefValue(void* buffer) const {
  return buffer ? reinterpret_cast<Integer*>(Rec(buffer) + FInfoOffset + 8) : nullptr;
}

Integer TRelation::RecordRef(const void* buffer) const {
  if (!buffer) return 0;
  return RefOf(const_cast<void*>(buffer), FInfoOffset).load();
}

// The identifier is the order's last tie-break.
void TRelation::SetRecordID(void* recBuf, Integer value) {
  if (!recBuf) return;
  if (WritesTracked(recBuf)) NoteOrderWrite(recBuf);
  StoreRecordID(recBuf, FInfoOffset, value);
}

void TRelation::SetRecordStatus(void* recBuf, Word value) {
  if (recBuf) StoreRecordStatus(recBuf, FInfoOffset, value);
}

Word TRelation::GetRecordLevel(const void* recBuf) const {
  Word v = 0;
  if (recBuf) std::memcpy(&v, Rec(recBuf) + FInfoOffset + 4, 2);
  return v;
}

void TRelation::SetRecordLevel(void* recBuf, Word value) {
  if (!recBuf) throw plat::EInvalidPointer("Invalid pointer operation");
  std::memcpy(Rec(recBuf) + FInfoOffset + 4, &value, 2);
}

void* TRelation::CopyRecord(const void* source, bool full) {
  void* rec = InitRecord(true);
  MoveRecord(source, rec, full);
  return rec;
}

void TRelation::ReleaseLongValues(void* recBuf) {
  for (TSector* s : FMemoSectors) ReleaseLongValue(Rec(recBuf), s);
}

void TRelation::CopyLongValues(const void* sour, void* dest) {
  for (TSector* s : FMemoSectors) CopyLongValue(Rec(sour), Rec(dest), s);
}

void TRelation::MoveRecord(const void* sour, void* dest, bool full) {
  if (!sour || !dest || sour == dest) return;
  const TPrefixRenewal renewal(this, dest);
  ReleaseLongValues(dest);
  std::memcpy(dest, sour, static_cast<size_t>(full ? FRecordSize - 4 : FInfoOffset));
  CopyLongValues(sour, dest);
}

void TRelation::MoveModifiedSectors(const void* sour, void* dest) {
  if (!sour || !dest || sour == dest) return;
  const TPrefixRenewal renewal(this, dest);
  for (Integer i = 0; i < SectorCount(); ++i) {
    TSector* s = GetSector(i);
    if ((Rec(sour)[s->Offset() + s->Size()] & sbModified) == 0) continue;
    const bool isLong = IsLongType(s->DataType());
    if (isLong) ReleaseLongValue(Rec(dest), s);
    // The value with its status byte: the sector stays marked changed.
    std::memcpy(Rec(dest) + s->Offset(), Rec(sour) + s->Offset(), static_cast<size_t>(s->Size()) + 1);
    if (isLong) CopyLongValue(Rec(sour), Rec(dest), s);
  }
}

bool TRelation::IsEqualRecords(const void* rec1, const void* rec2) const {
  if (!rec1 || !rec2) return false;
  const Byte* a = Rec(rec1);
  const Byte* b = Rec(rec2);
  for (Integer i = 0; i < SectorCount(); ++i) {
    TSector* s = GetSector(i);
    bool ha = HasValue(a, s);
    if (ha != HasValue(b, s)) return false;
    if (!ha) continue;
    switch (s->DataType()) {
      case sdtMemo:
      case sdtChar:
        if (s->GetBufString(a) != s->GetBufString(b)) return false;
        break;
      case sdtWide:
        if (s->GetBufWideStr(a) != s->GetBufWideStr(b)) return false;
        break;
      default:
        if (std::memcmp(a + s->Offset(), b + s->Offset(), s->Size()) != 0) return false;
    }
  }
  return true;
}

Integer TRelation::FindIDBuffer(Integer keyID, void*& buffer) const {
  for (Integer i = 0; i < Count(); ++i)
    if (GetRecordID(Items(i)) == keyID) {
      buffer = Items(i);
      return i;
    }
  buffer = nullptr;
  return -1;
}

Integer TRelation::CheckIn(void* buffer, Integer index) {
  if (!buffer) return -1;
  if (index != -1) CheckOut(buffer, index, false);
  Integer nearest = 0;
  LocateRecord(buffer, nullptr, nearest, 0);
  Insert(nearest, buffer);
  AppendKeyBuf(buffer);
  ListOrderChanged();
  return nearest;
}

Integer TRelation::CheckOut(void* buffer, Integer index, bool freeRecord) {
  if (index < 0 || index >= Count() || Items(index) != buffer) index = IndexOf(buffer);
  if (index < 0) return -1;
  Delete(index);
  RemoveKeyBuf(buffer);
  ListOrderChanged();
  if (freeRecord) DoneRecord(buffer);
  return index;
}

// ---- Key prefixes of listed records -------------------------------------------------

plat::UInt64 TRelation::KeyPrefixOf(const void* item) {
  if (FPrefixParts.empty() || !item) return 0;
  NoteOrderWrite(item);
  MarkListed(const_cast<void*>(item), true);
  return PrefixOfValues(item);
}

// The others stay in order without it.
void TRelation::ItemUnlisted(void* item) {
  if (item == FUnplaced) FUnplaced = nullptr;
  if (!FPrefixParts.empty() && item) MarkListed(item, false);
}

void TRelation::UnmarkListedItems() {
  if (FPrefixParts.empty()) return;
  for (Integer i = 0; i < Count(); ++i) MarkListed(Items(i), false);
}

Integer TRelation::FindPrefixWriteIndex(const void* recBuf, Integer offset) {
  if (!IsMarkedListed(recBuf)) return -1;
  const bool touches =
      offset < 0 || std::any_of(FPrefixParts.begin(), FPrefixParts.end(),
                                [&](const TPrefixPart& part) { return part.Sector->Offset() == offset; });
  return touches ? ListedIndexOf(recBuf) : -1;
}

// ---- Raw sector access -------------------------------------------------------------

bool TRelation::ReadBufSector(const void* recBuf, void* buffer, Word offset, Word size) const {
  return recBuf && ReadSlotValue(Rec(recBuf), buffer, offset, size);
}

bool TRelation::WriteListedSector(void* recBuf, const void* buffer, Word offset, Word size) {
  Byte* rec = Rec(recBuf);
  // Bytes outside every order value (a flag a compiler sets on a listed
  // row) leave the record's place and its word as they are: the word is
  // made of order values alone.
  const bool moving = !SameSlotValue(rec, buffer, offset, size) && TouchesOrderSlot(offset, size);
  if (moving) NoteOrderWrite(rec);
  const Integer listed = moving ? FindPrefixWriteIndex(rec, offset) : -1;
  StoreSlot(rec, buffer, offset, size);
  AfterPrefixWrite(listed);
  return buffer != nullptr;
}

Byte TRelation::ReadSectorStatus(const void* recBuf, Word offset, Word size) const {
  return recBuf ? Rec(recBuf)[offset + size] : 0;
}

void TRelation::WriteSectorStatus(void* recBuf, Word offset, Word size, Byte status) {
  if (!recBuf) return;
  Byte& slot = Rec(recBuf)[offset + size];
  const bool moving = ((slot ^ status) & sbHasValue) != 0;
  if (moving && WritesTracked(recBuf)) NoteSlotWrite(recBuf, offset, size);
  const Integer listed = moving ? PrefixWriteIndex(recBuf, offset) : -1;
  slot = status;
  AfterPrefixWrite(listed);
}

void TRelation::ResetMainSectorModified(void* recBuf) {
  if (!recBuf) return;
  for (Integer i = 0; i < SectorCount(); ++i) {
    TSector* s = GetSector(i);
    Rec(recBuf)[s->Offset() + s->Size()] &= static_cast<Byte>(~sbModified);
  }
}

void TRelation::ResetSectorModified(void* recBuf) {
  if (!recBuf) return;
  ResetMainSectorModified(recBuf);
  if (CalcSectorCount() == 0) return;
  Byte* calc = static_cast<Byte*>(CalcRecordOf(recBuf));
  if (!calc) return;
  for (Integer i = 0; i < CalcSectorCount(); ++i) {
    TSector* s = GetCalcSector(i);
    calc[s->Offset() + s->Size()] &= static_cast<Byte>(~sbModified);
  }
}

// ---- Calculated records ------------------------------------------------------------

void* TRelation::InitCalcRecord() {
  if (FCalcBufSize == 0) return nullptr;
  Byte* rec = AllocBlock(static_cast<size_t>(FCalcBufSize), 0, FCalcBufSize + 8, false);
  return rec;
}

void TRelation::DoneCalcRecord(void* buffer) {
  if (!buffer) return;
  FreeBlock(buffer, static_cast<size_t>(FCalcBufSize));
  StaticMemoryUsage.fetch_sub(FCalcBufSize + 8);
}

void TRelation::MoveCalcRecord(const void* sour, void* dest) {
  if (sour && dest) std::memcpy(dest, sour, static_cast<size_t>(FCalcBufSize));
}

bool TRelation::ReadCalcSector(const void* recBuf, void* buffer, Word offset, Word size) {
  void* calc = CalcRecordOf(recBuf);
  return calc ? ReadBufSector(calc, buffer, offset, size) : false;
}

bool TRelation::WriteCalcSector(void* recBuf, const void* buffer, Word offset, Word size) {
  Byte* calc = static_cast<Byte*>(CalcRecordOf(recBuf));
  if (!calc) return false;
  if (!buffer) {
    calc[offset + size] = sbModified;
    return false;
  }
  std::memmove(calc + offset, buffer, size);
  calc[offset + size] = sbHasValue | sbModified;
  return true;
}

Byte TRelation::ReadCalcSectorStatus(const void* recBuf, Word offset, Word size) {
  const Byte* calc = static_cast<const Byte*>(CalcRecordOf(recBuf));
  return calc ? calc[offset + size] : 0;
}

void TRelation::WriteCalcSectorStatus(void* recBuf, Word offset, Word size, Byte status) {
  Byte* calc = static_cast<Byte*>(CalcRecordOf(recBuf));
  if (calc) calc[offset + size] = status;
}

// ---- Record streams -----------------------------------------------------------------

void TRelation::SaveRecord(const void* buffer, TStream* stream) const {
  if (!buffer || !stream) return;
  const Byte* rec = Rec(buffer);
  stream->WriteInt32(17);
  stream->WriteInt32(SectorCount());
  for (Integer i = 0; i < SectorCount(); ++i) {
    TSector* s = GetSector(i);
    WriteStr(stream, s->Name());
    stream->WriteInt32(s->DataType());
    stream->WriteInt32(s->Size());
    if (!IsLongType(s->DataType())) {
      stream->WriteInt32(s->Size() + 1);
      stream->WriteBuffer(rec + s->Offset(), s->Size() + 1);
      continue;
    }
    Pointer lb = HasValue(rec, s) ? s->LongBuf(rec) : nullptr;
    Cardinal l = LongBufLength(lb);
    stream->WriteInt32(static_cast<Integer>(l));
    if (l) stream->WriteBuffer(lb, static_cast<Integer>(l));
  }
  stream->WriteInt32(GetRecordStatus(buffer));
}

void TRelation::LoadRecord(void* buffer, TStream* stream) {
  if (!buffer || !stream || ReadInt(stream) != 17) return;
  const TPrefixRenewal renewal(this, buffer);
  Byte* rec = Rec(buffer);
  Integer count = ReadInt(stream);
  for (Integer i = 0; i < count; ++i) {
    AnsiString name = ReadStr(stream);
    Integer type = ReadInt(stream);
    Integer size = ReadInt(stream);
    Integer length = ReadInt(stream);
    if (length <= 0) continue;
    if (stream->Size() - stream->Position() < length) return;  // truncated: keep what was read
    TSector* s = FindSector(name);
    bool match = s && s->Collection() == FMainSectors && s->DataType() == type && s->Size() == size;
    if (match && !IsLongType(s->DataType()) && length == s->Size() + 1) {
      stream->ReadBuffer(rec + s->Offset(), length);
    } else if (match && IsLongType(s->DataType())) {
      Pointer lb = HasValue(rec, s) ? s->LongBuf(rec) : nullptr;
      DoneLongBuf(lb);
      InitLongBuf(lb, static_cast<Cardinal>(length));
      stream->ReadBuffer(lb, length);
      std::memcpy(rec + s->Offset(), &lb, sizeof lb);
      rec[s->Offset() + s->Size()] |= sbHasValue;
    } else {
      stream->Seek(length, plat::soFromCurrent);
    }
  }
  SetRecordStatus(buffer, static_cast<Word>(ReadInt(stream)));
}

}  // namespace qrv
