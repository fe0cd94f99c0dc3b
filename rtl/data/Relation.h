// TRelation: the data layer's table in memory, kept as an ordered list of
// record buffers that main and calculated sectors describe. It allocates,
// copies, compares, streams and frees those buffers, counts their extra
// owners, keeps them sorted by its sort sectors and may keep a key index (a
// second relation whose records point at the main ones).
//
// A relation is created with Construct<T>() and freed with Free(): the
// sector collections come from virtual creators and closing releases the
// records through virtual hooks.
#pragma once
#include "PrjObjects.h"
#include "RecordList.h"
#include "Sectors.h"

#include <functional>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace qrv {

// The top bit of the pad byte in front of a record: the record sits in a
// list that keeps key words, so a write into it must renew its word.
constexpr Byte RecordListedMark = 0x80;
inline bool IsMarkedListed(const void* rec) { return (static_cast<const Byte*>(rec)[-1] & RecordListedMark) != 0; }

enum TListOperation : Byte { loInsert = 0, loRemove = 1, loChange = 2 };

// The list of a relation's records that reports insertions and removals.
// Its items live in a TRecordList, so a record put in the middle of a large
// sorted table moves a block of pointers, not half the table.
class TCheckList : public plat::TObject {
 public:
  Integer Count() const { return FRecords.Count(); }
  // EListError "List index out of bounds (i)" for a bad index.
  void* Items(Integer index) const {
    CheckIndex(index);
    return FRecords.Get(index);
  }
  void SetItems(Integer index, void* item);
  void* First() const { return Items(0); }
  void* Last() const { return Items(Count() - 1); }
  Integer Add(void* item);
  void Insert(Integer index, void* item);
  void Delete(Integer index);
  // Delete(from) and Insert(to) with their notifications, the item keeping
  // its key word: to counts without the item (0 to Count - 1).
  void Move(Integer from, Integer to);
  Integer IndexOf(const void* item) const;
  void Exchange(Integer index1, Integer index2);
  // Reorders the items by compare (negative: first before second), keeping
  // the order of those it calls equal; no notifications.
  void StableSort(const std::function<Integer(void*, void*)>& compare);
  // Drops every item without notifications.
  virtual void Clear();
  // Grows with every change of the items or their order.
  plat::UInt64 ChangeCount() const { return FChangeCount; }
  void LockListOperation() { ++FListOperationLockCount; }
  void UnlockListOperation() { --FListOperationLockCount; }
  bool Locked() const { return FListOperationLockCount > 0; }

  // A bare check list has no handler: the first notification raises.
  virtual void CheckListOperation(void* item, Integer index, TListOperation operation);

 protected:
  // The key word an item gets whenever it is placed (none by default).
  virtual plat::UInt64 KeyPrefixOf(const void* item) { return 0; }
  // Insert at an index known to lie in 0..Count(), with the item's key
  // word made by the caller (KeyPrefixOf), who needed it before the item
  // was listed.
  void InsertKeyed(Integer index, void* item, plat::UInt64 key) {
    ++FChangeCount;
    FRecords.Insert(index, item, key);
    if (!Locked()) CheckListOperation(item, index, loInsert);
  }
  // Insert at Count for a list whose operations no handler hears of (the
  // caller knows it): nothing is told, so the item goes straight in.
  void AppendUntold(void* item, plat::UInt64 key) {
    ++FChangeCount;
    FRecords.Append(item, key);
  }
  // InsertKeyed that tells no one, for such a list too.
  void InsertUntold(Integer index, void* item, plat::UInt64 key) {
    ++FChangeCount;
    FRecords.Insert(index, item, key);
  }
  plat::UInt64 KeyPrefix(Integer index) const { return FRecords.Key(index); }
  // Calls f with every item in list order.
  template <class F>
  void ForEachItem(F&& f) const {
    FRecords.ForEach(f);
  }
  // Every item's key word made anew from the item.
  void RefreshKeyPrefixes();
  // The key word of the item at index made anew (its values changed).
  void RenewKeyPrefix(Integer index) { FRecords.Put(index, FRecords.Get(index), KeyPrefixOf(FRecords.Get(index))); }
  // An item taken out of the list (not called for Clear).
  virtual void ItemUnlisted(void* item) {}
  // An item moved to another place with the word it had.
  virtual void ItemMoved(const void* item) {}

  void CheckIndex(Integer index) const {
    if (index < 0 || index >= Count()) IndexError(index);
  }
  [[noreturn]] static void IndexError(Integer index);

  Integer FListOperationLockCount = 0;

 private:
  TRecordList FRecords;
  plat::UInt64 FChangeCount = 0;
};

using TCompareSectorsProc = std::function<Integer(TSector* sector, const void* rec1, const void* rec2, bool down)>;
using TCompareRecordsProc = std::function<Integer(const void* rec1, const void* rec2, Integer sectorCount)>;
using TFetchRecordProc = std::function<void(void* recBuf)>;
using TGetCalcRecordProc = std::function<void*(const void* recBuf)>;
using TAnsiCompareProc = Integer (*)(const char* a, const char* b);
using TSectorList = std::vector<TSector*>;

class TDataManager;

class TRelation : public TCheckList, public plat::TLendable {
 public:
  explicit TRelation(const AnsiString& relIdent = AnsiString());
  // The table this relation is the own relation of: its lock guards the
  // relation's records; nil for none.
  TDataManager* LockOwner() const { return FLockOwner; }
  void SetLockOwner(TDataManager* owner) { FLockOwner = owner; }
  ~TRelation() override;
  void AfterConstruction() override;
  void BeforeDestruction() override;

  // ---- State
  void Open();
  void Close();
  void Reset();
  void Clear() override;
  bool Active() const { return FActive; }
  void SetActive(bool value);
  bool IsEmpty() const { return Count() == 0; }
  const AnsiString& RelIdent() const { return FRelIdent; }
  void SetRelIdent(const AnsiString& v) { FRelIdent = v; }
  NativeInt Tag() const { return FTag; }
  void SetTag(NativeInt v) { FTag = v; }
  bool Interfaced() const { return FInterfaced; }
  void SetInterfaced(bool value);
  Integer RecordSize() const { return FRecordSize; }
  Integer InfoOffset() const { return FInfoOffset; }
  Integer CalcBufSize() const { return FCalcBufSize; }
  Integer NextID() const { return FNextID.load(); }
  void SetNextID(Integer v) { FNextID.store(v); }
  void* Records(Integer index) const { return Items(index); }

  // ---- Virtual operations
  void CheckListOperation(void* item, Integer index, TListOperation operation) override {}
  virtual void* GetRecord() { return nullptr; }
  virtual void InitRelation();
  virtual void DoneRelation();
  virtual plat::TCollection* CreateCalcSectors();
  virtual plat::TCollection* CreateMainSectors();
  virtual Byte ReadCalcSectorStatus(const void* recBuf, Word offset, Word size);
  virtual void WriteCalcSectorStatus(void* recBuf, Word offset, Word size, Byte status);
  virtual Integer LoadPage(Integer pageID, TStream* stream) { return 0; }
  virtual Integer SavePage(Integer pageID, TStream* stream) { return 0; }
  virtual void ListOrderChanged() {}
  virtual void CheckDeletedRecord(void* recBuf) {}
  void First(bool dontCallMe) {}

  // ---- Sectors
  TSector* AddSector(const AnsiString& name, Word offset, Word size, TSectorDataType dataType, Pointer info = nullptr);
  TSector* AddCalcSector(const AnsiString& name, Word offset, Word size, TSectorDataType dataType,
                         Pointer info = nullptr);
  // Lays the descriptions out contiguously from offset 0 and frees each one;
  // an active relation takes nothing and frees nothing.
  void AddSectors(std::initializer_list<PSectorInfo> sectors);
  TSector* FindSector(const AnsiString& name) const;
  TSector* FindSector(const char* name) const;
  // FindSector raising "Сектор по имени \"%s\" не найден".
  TSector* SectorByName(const AnsiString& name) const;
  TSector* SectorByName(const char* name) const;
  TSector* GetSector(Integer index) const;
  TSector* GetCalcSector(Integer index) const;
  Integer SectorCount() const;
  Integer CalcSectorCount() const;
  // Appends the sectors named in a ";"-separated text (signs dropped).
  void SetSectorList(TSectorList& list, const AnsiString& names) const;
  plat::TCollection* MainSectors() const { return FMainSectors; }
  plat::TCollection* CalcSectors() const { return FCalcSectors; }

  // ---- Records
  // Inline, as the two readers below: every row made takes an id, and
  // every row listed has its id and status read.
  Integer GetNextID() { return FNextID.fetch_add(1) + 1; }
  void* InitRecord(WordBool forList);
  // Marks the records of this relation as living no longer than the work
  // that fills it (a compile's own tables): a carving scope for marked
  // lists carves them (CarvedBlocks.h).
  void SetCarvedRecords(bool on) { FCarvedRecords = on; }
  void DoneRecord(void* buffer);
  // A cleared record laid out in space the caller owns (a search key that
  // lives for one call), or nullptr when it does not fit; DoneScratchRecord
  // frees what its values hold, never the space.
  void* InitScratchRecord(Byte* space, size_t spaceSize);
  void DoneScratchRecord(void* buffer);
  Integer AddRecordRef(void* recBuf);
  Integer ReleaseRecord(void* recBuf);
  Integer* RecordRefValue(void* buffer) const;
  Integer RecordRef(const void* buffer) const;
  Integer GetRecordID(const void* recBuf) const {
    if (!recBuf) return -1;
    Integer id = 0;
    std::memcpy(&id, Rec(recBuf) + FInfoOffset, 4);
    return id;
  }
  void SetRecordID(void* recBuf, Integer value);
  Word GetRecordStatus(const void* recBuf) const {
    Word v = 0;
    if (recBuf) std::memcpy(&v, Rec(recBuf) + FInfoOffset + 6, 2);
    return v;
  }
  void SetRecordStatus(void* recBuf, Word value);
  Word GetRecordLevel(const void* recBuf) const;
  void SetRecordLevel(void* recBuf, Word value);
  void* CopyRecord(const void* source, bool full);
  // Copies the data area (and with Full the identifier, level and status
  // word) and gives Dest its own long buffers; what Dest held is released.
  void MoveRecord(const void* sour, void* dest, bool full);
  // Copies into dest only the main sectors sour marks modified, each with
  // its status and a long value of its own; dest's other sectors stay.
  void MoveModifiedSectors(const void* sour, void* dest);
  bool IsEqualRecords(const void* rec1, const void* rec2) const;
  Integer FindIDBuffer(Integer keyID, void*& buffer) const;
  // Records made for an outside holder (a script) that are in no list.
  // Each carries its holder's key; the relation frees those still loose
  // when its records go (closing, reopening, its end), so none outlives
  // the layout it was made with.
  void* InitLooseRecord(const void* holder);
  // A record the list gave up becomes holder's loose record.
  void AdoptLooseRecord(void* buffer, const void* holder);
  // Whether buffer is a loose record of holder (another holder's is not).
  bool IsLooseRecord(const void* buffer, const void* holder) const;
  // Holder's loose buffer stops being loose without being freed (the list
  // or another owner took it); false when it was no loose record of holder.
  bool ClaimLooseRecord(void* buffer, const void* holder);
  // Frees holder's loose record; false, and nothing freed, for any other
  // buffer.
  bool DoneLooseRecord(void* buffer, const void* holder);
  void DoneLooseRecords(const void* holder);
  Integer CheckIn(void* buffer, Integer index = -1);
  Integer CheckOut(void* buffer, Integer index, bool freeRecord);

  // ---- Raw sector access
  bool ReadBufSector(const void* recBuf, void* buffer, Word offset, Word size) const;
  bool ReadSector(void* buffer, Word offset, Word size) { return ReadBufSector(GetRecord(), buffer, offset, size); }
  // A record that no list keeps a key word of takes the bytes as a store:
  // only a listed one may have to renew its word and its place.
  bool WriteBufSector(void* recBuf, const void* buffer, Word offset, Word size) {
    if (!recBuf) return false;
    if (WritesTracked(recBuf)) return WriteListedSector(recBuf, buffer, offset, size);
    StoreSlot(Rec(recBuf), buffer, offset, size);
    return buffer != nullptr;
  }
  // Whether a write into the record may have to renew a kept key word: it
  // sits in a list that keeps them.
  bool WritesTracked(const void* recBuf) const {
    return !FPrefixParts.empty() && IsMarkedListed(recBuf);
  }
  // A text of length bytes (less than size) into an untracked record's slot,
  // zeros behind it, as WriteBufSector of the zero-padded slot would leave it.
  void StoreText(void* recBuf, const char* text, size_t length, Word offset, Word size) {
    Byte* rec = Rec(recBuf);
    std::memmove(rec + offset, text, length);
    std::memset(rec + offset + length, 0, size - length);
    rec[offset + size] = sbHasValue | sbModified;
  }
  bool WriteSector(const void* buffer, Word offset, Word size) {
    return WriteBufSector(GetRecord(), buffer, offset, size);
  }
  Byte ReadSectorStatus(const void* recBuf, Word offset, Word size) const;
  void WriteSectorStatus(void* recBuf, Word offset, Word size, Byte status);
  void ResetSectorModified(void* recBuf);
  // The same for the main sectors alone: no calculated record is asked for.
  void ResetMainSectorModified(void* recBuf);

  // ---- Calculated records
  void* InitCalcRecord();
  void DoneCalcRecord(void* buffer);
  void MoveCalcRecord(const void* sour, void* dest);
  bool ReadCalcSector(const void* recBuf, void* buffer, Word offset, Word size);
  bool WriteCalcSector(void* recBuf, const void* buffer, Word offset, Word size);
  void AssignGetCalcRecord(TGetCalcRecordProc value) { FGetCalcRecord = std::move(value); }
  void AssignFetchRecord(TFetchRecordProc value) { FFetchRecord = std::move(value); }
  // The calc record of a record (none without a hook).
  void* CalcRecordOf(const void* recBuf) { return FGetCalcRecord ? FGetCalcRecord(recBuf) : nullptr; }
  void CallFetchRecord(void* recBuf) {
    if (FFetchRecord) FFetchRecord(recBuf);
  }

  // ---- Record streams
  void SaveRecord(const void* buffer, TStream* stream) const;
  void LoadRecord(void* buffer, TStream* stream);

  // ---- Order and comparison
  AnsiString Order() const;
  void SetOrder(const AnsiString& text);
  POrderSector OrderSectors() const { return FOrderSectors; }
  TOrderSector* GetOrderSector(Integer level) const;
  Integer CompareSectors(TSector* sector, const void* rec1, const void* rec2, bool down) {
    return FCompareSectors ? FCompareSectors(sector, rec1, rec2, down) : sector->CompareRecords(rec1, rec2, down);
  }
  // The full order with the identifier as the last tie-break.
  Integer CompareRecords(const void* rec1, const void* rec2, Integer sectorCount) {
    return FCompareRecords ? FCompareRecords(rec1, rec2, sectorCount) : DefaultCompareRecords(rec1, rec2);
  }
  Integer DefaultCompareRecords(const void* rec1, const void* rec2);
  // The first count order sectors only, no tie-break.
  Integer SearchCompareRecords(const void* rec1, const void* rec2, Integer count);
  void AssignCompareRecords(TCompareRecordsProc value) {
    FCompareRecords = std::move(value);
    FOrderKept = false;
  }
  void AssignCompareSectors(TCompareSectorsProc value) {
    FCompareSectors = std::move(value);
    FOrderKept = false;
  }
  // Whether a hook compares in place of the sectors themselves (then records
  // that compare equal need not hold equal values).
  bool HasCompareHooks() const { return FCompareSectors || FCompareRecords; }
  // Key prefixes: each record's leading order values, as far as they fit
  // in 64 bits, kept beside its pointer in the list, so a binary search
  // reads a record only when the prefixes tie. A prefix is made when its
  // record is placed in the list. Writes into a listed record through
  // the relation (sector writes, status changes, MoveRecord) renew its
  // prefix; code that changes order values past the relation's writers
  // must place the record again (or sort). A write that breaks the order
  // leaves the record where it is, as it did before prefixes.
  //  4. With prefixes on, every record's kept prefix is the one its values
  //     give (checked on the records a search reads, in builds with
  //     assertions).
  bool KeyPrefixes() const { return FKeyPrefixes; }
  void SetKeyPrefixes(bool value);
  // Sorts with compare (a strict weak order); the hook when unassigned.
  void SortRecords(const TCompareRecordsProc& compare = nullptr);
  // True when no record compares above its successor (one pass).
  bool InOrder(const TCompareRecordsProc& compare = nullptr);
  void SortRange(Integer l, Integer r, const TCompareRecordsProc& compare);

  // ---- Binary searches
  Integer LocateRecord(const void* recBuf, const TCompareRecordsProc& compare, Integer& nearest,
                       Integer sectorCount);
  // Where the listed record at index belongs among the others (the place
  // LocateRecord gives once it is taken out), found while it stays listed
  // so that its kept word serves the search.
  Integer PlaceAmongOthers(Integer index, const TCompareRecordsProc& compare);
  // The list index of the i-th of the records other than the one at left.
  static Integer OtherIndex(Integer i, Integer left) { return i < left ? i : i + 1; }
  // Whether every listed record but rec is known to stand in the list's
  // own order, so that rec's place can be sought from where it stands
  // (PlaceFromOwn). Known only while key prefixes are kept and no hook
  // compares: the writes that may move a record out of its place are then
  // the relation's own (see NoteOrderWrite).
  bool OrderKeptBut(const void* rec) const {
    return FOrderKept && FOrderTrackable && PrefixSearchable() && (!FUnplaced || FUnplaced == rec);
  }
  // Where the listed record at index belongs among the others when they
  // stand in order (OrderKeptBut): sought outward from its own place in
  // steps that double, so a record that stays where it was put, or moves
  // a few places, costs a few comparisons however long the list is.
  Integer PlaceFromOwn(Integer index);
  // Lists rec, a record in no list, where it belongs in the list's order
  // while every listed record stands in order (OrderKeptBut(nullptr)), and
  // answers its index. The place is sought back from the end as
  // PlaceFromOwn seeks it, with the word rec gets made once: a keyed add
  // mostly lands at or near the end. The list's hook hears of the insert
  // only when told is set (a caller that knows no handler listens skips
  // the call).
  Integer ListInOrder(void* rec, bool told = true);
  // The listed records all stand in order (a sort, an empty list, a record
  // placed among others in order).
  void NoteOrderKept() {
    FOrderKept = true;
    FUnplaced = nullptr;
  }
  // LocateRecord with SearchCompareRecords (compare unassigned).
  Integer LocateSearch(const void* recBuf, Integer& nearest, Integer sectorCount);
  Integer FindOrderedData(const void* recBuf, void*& buffer, Integer sectorCount = 0);
  Integer FindOrderedData(TConstValues values, void*& buffer);
  Integer FindOrderedData(std::initializer_list<TConstValue> values, void*& buffer) {
    return FindOrderedData(TConstValues(values.begin(), values.size()), buffer);
  }
  Integer SetOrderSectors(POrderSector sectors, void* recBuf, TConstValues values);
  Integer SetSectorValues(POrderSector sectors, void* recBuf, const TVariant& value);
  Integer FindInt32SectorBuffer(TSector* sector, Integer value, void*& buffer);
  Integer FindInt32OrderedBuffer(Integer value, void*& buffer);
  Integer FindInt32OrderedBuffer(std::span<const Integer> values, void*& buffer, Integer sectorCount = 0);
  Integer FindAnsiCharsSectorBuffer(TSector* sector, const char* value, void*& buffer, TAnsiCompareProc compare);
  Integer FindAnsiCharsBuffer(const char* value, void*& buffer, bool exact);

  // ---- Linear searches
  Integer SearchBuffer(const void* recBuf, POrderSector sectors, void*& buffer, Integer firstIndex = -1,
                       Integer lastIndex = -1);
  Integer SearchBuffer(const AnsiString& names, TConstValues values, void*& buffer, Integer firstIndex = -1,
                       Integer lastIndex = -1);
  Integer SearchBuffers(const void* recBuf, POrderSector sectors, plat::TList* list, Integer firstIndex = -1,
                        Integer lastIndex = -1);
  Integer SearchBuffers(const AnsiString& names, TConstValues values, plat::TList* list, Integer firstIndex = -1,
                        Integer lastIndex = -1);

  // ---- Ranges (inclusive; empty when lastIndex < firstIndex)
  bool GetRangeBounds(const void* firstRec, const void* lastRec, Integer& firstIndex, Integer& lastIndex,
                      Integer firstCount, Integer lastCount);
  bool GetRangeBounds(TConstValues firstValues, TConstValues lastValues, Integer& firstIndex, Integer& lastIndex);
  bool GetScope(TConstValues values, Integer& firstIndex, Integer& lastIndex) {
    return GetRangeBounds(values, values, firstIndex, lastIndex);
  }
  bool GetInt32Range(Integer firstVal, Integer lastVal, Integer& firstIndex, Integer& lastIndex);
  bool GetInt32Range(std::span<const Integer> firstVals, std::span<const Integer> lastVals, Integer& firstIndex,
                     Integer& lastIndex, Integer sectorCount);
  bool GetInt32Scope(Integer value, Integer& firstIndex, Integer& lastIndex) {
    return GetInt32Range(value, value, firstIndex, lastIndex);
  }
  bool GetInt32Scope(std::span<const Integer> values, Integer& firstIndex, Integer& lastIndex) {
    return GetInt32Range(values, values, firstIndex, lastIndex, 0);
  }

  // ---- Key index
  // The key index (FKeys), a relation of key values and record pointers,
  // keeps:
  //  1. It exists only while this relation is open.
  //  2. Each entry points at a record of this relation; no two entries
  //     point at the same record.
  //  3. Its entries are in the order of their key values.
  // CheckInvariants asserts them over the whole index once it is built;
  // after each insertion, builds with assertions check rule 3 around the
  // new entry (a whole check there would make filling a relation quadratic).
  void CheckInvariants() const;
  AnsiString Keys() const;
  void SetKeys(const AnsiString& names);
  bool HasKeys() const { return FKeys != nullptr; }
  TRelation* KeyRelation() const { return FKeys; }
  void SetKeyRecordBuffer(void* keyRec, const void* recBuf);
  void AppendKeyBuf(void* buffer);
  // Takes out the key entry that points at this very record.
  void RemoveKeyBuf(void* buffer);
  bool FindKeyBuffer(TConstValues values, void*& buffer);
  bool FindKeyBuffer(std::initializer_list<TConstValue> values, void*& buffer) {
    return FindKeyBuffer(TConstValues(values.begin(), values.size()), buffer);
  }
  bool FindInt32KeyBuffer(Integer value, void*& buffer);

  // Renews the prefix of a listed record when the scope of a write into
  // any of its values ends, also by an exception. Code that fills record
  // bytes past the sector writes (a fetch from the database) holds one
  // around the fill.
  class TPrefixRenewal {
   public:
    TPrefixRenewal(TRelation* relation, const void* recBuf)
        : FRelation(relation), FIndex(relation && recBuf ? relation->PrefixWriteIndex(recBuf, -1) : -1) {}
    ~TPrefixRenewal() {
      if (FRelation) FRelation->AfterPrefixWrite(FIndex);
    }
    TPrefixRenewal(const TPrefixRenewal&) = delete;
    TPrefixRenewal& operator=(const TPrefixRenewal&) = delete;

   private:
    TRelation* FRelation = nullptr;
    Integer FIndex = -1;
  };

 protected:
  Byte* Rec(void* p) const { return static_cast<Byte*>(p); }
  const Byte* Rec(const void* p) const { return static_cast<const Byte*>(p); }
  void ReleaseLongValues(void* recBuf);
  void CopyLongValues(const void* sour, void* dest);
  void FreeRecordBlock(void* buffer);
  // DoneRecord of every listed record, the list left as it is: a record
  // another holder keeps loses this list's mark and one count; the others
  // are freed together (see DoneRelation).
  void DoneListedRecords();
  // The fields every sector of this relation gets, main or calculated.
  void InitSector(TSector* s, const AnsiString& name, Word offset, Word size, TSectorDataType dataType, Pointer info);
  // Binary search where compareAt(index) compares the record at index with
  // the sought key.
  template <class F>
  Integer BinarySearch(F&& compareAt, Integer& nearest) const;
  void PartitionSort(Integer l, Integer r, const TCompareRecordsProc& compare);
  Integer CompareWith(const TCompareRecordsProc& compare, const void* a, const void* b, Integer count);
  // The word of an item being placed; it marks the item as listed.
  plat::UInt64 KeyPrefixOf(const void* item) override;
  // The same without the call for a list that keeps no words, one with no
  // order (a compile's label table takes a row for every label it makes).
  plat::UInt64 KeyPrefixIfKept(const void* item) { return FPrefixParts.empty() ? 0 : TRelation::KeyPrefixOf(item); }
  // Final: closing skips it for the records it frees (DoneListedRecords).
  void ItemUnlisted(void* item) final;
  void ItemMoved(const void* item) override { NoteOrderWrite(item); }
  // A listed record may no longer stand in its place: while only one
  // record is out of place the others are still known to be in order.
  void NoteOrderWrite(const void* rec) {
    if (FUnplaced && FUnplaced != rec) FOrderKept = false;
    FUnplaced = rec;
  }
  // A write of size bytes at offset into a listed record that changes
  // them (the status byte after them included).
  void NoteSlotWrite(const void* rec, Integer offset, Integer size) {
    if (TouchesOrderSlot(offset, size)) NoteOrderWrite(rec);
  }
  // Whether those bytes reach the slot of an order value.
  bool TouchesOrderSlot(Integer offset, Integer size) const {
    for (const TOrderSlot& slot : FOrderSlots)
      if (offset <= slot.Offset + slot.Size - 1 && slot.Offset <= offset + size) return true;
    return false;
  }
  // Takes the marks off every listed record before the plan of prefixes
  // changes (a new plan marks them again as it places them).
  void UnmarkListedItems();
  // The word the item's values give (no mark).
  plat::UInt64 PrefixOfValues(const void* item) const;
  // Called before a write into recBuf that may change the values at
  // offset (any value when offset is negative): the list index of recBuf
  // when it is listed and its kept word depends on those values, else -1.
  // The search runs while the word still matches the values.
  Integer PrefixWriteIndex(const void* recBuf, Integer offset) {
    return FPrefixParts.empty() ? -1 : FindPrefixWriteIndex(recBuf, offset);
  }
  Integer FindPrefixWriteIndex(const void* recBuf, Integer offset);
  Integer ListedIndexOf(const void* recBuf);
  // Called after the write with what PrefixWriteIndex gave.
  void AfterPrefixWrite(Integer index) {
    if (index >= 0) RenewKeyPrefix(index);
  }
  // Binary search that settles a probe on the prefixes under mask and
  // calls compareAt(index) only on a tie.
  template <class F>
  Integer PrefixSearch(const void* recBuf, plat::UInt64 mask, F&& compareAt, Integer& nearest);
  // The search under both: over count records, the i-th at list index
  // at(i), for the word sought (already under mask).
  template <class A, class F>
  bool FindByWords(Integer count, plat::UInt64 sought, plat::UInt64 mask, A&& at, F&& compareAt,
                   Integer& nearest) const;
  // The prefix bits of the first count order values.
  plat::UInt64 PrefixMask(Integer count) const;
  // SearchCompareRecords of two records whose kept words tie under the
  // mask of their first count order values: the values the word holds
  // whole are equal and are skipped, a text it holds in part is compared
  // from the first letter it does not hold.
  Integer CompareFromWord(const void* rec1, const void* rec2, Integer count);
  // The text the word holds in part, of the order sector p, compared from
  // the first letter the word does not hold.
  Integer CompareWordText(POrderSector p, const void* rec1, const void* rec2) const;
  // The same for a text the word reads in place, of two records.
  Integer CompareWordTextInPlace(const void* rec1, const void* rec2) const;
  // DefaultCompareRecords of two records whose whole kept words tie.
  Integer CompareTiedRecords(const void* rec1, const void* rec2);
  // Whether searches in the relation's own order may use the prefixes.
  bool PrefixSearchable() const { return !FPrefixParts.empty() && !HasCompareHooks(); }
  void BuildPrefixPlan();
  void ResetKeys();
  static void FillKeyRecord(TRelation* keys, void* keyRec, const void* recBuf);

  plat::TCollection* FMainSectors = nullptr;
  plat::TCollection* FCalcSectors = nullptr;
  std::vector<TSector*> FMemoSectors;
  bool FActive = false;
  Integer FRecordSize = 0;
  Integer FInfoOffset = 0;
  std::atomic<Integer> FNextID{0};
  TCompareSectorsProc FCompareSectors;
  TCompareRecordsProc FCompareRecords;
  TFetchRecordProc FFetchRecord;
  Integer FCalcBufSize = 0;
  NativeInt FTag = 0;
  bool FInterfaced = false;
  AnsiString FRelIdent;
  POrderSector FOrderSectors = nullptr;
  Integer FRecordIndex = 0;
  TRelation* FKeys = nullptr;
  std::atomic<Integer> FRefCount{0};
  TGetCalcRecordProc FGetCalcRecord;

 private:
  // How a part's bits are made: the forms most orders use are read from
  // the slot itself; any other asks its sector.
  enum class TPrefixForm : Byte { BySector, Int32, Text };
  struct TPrefixPart {
    TSector* Sector = nullptr;
    bool Down = false;
    Integer EndBits = 0;  // the bits used up to and with this value
    TPrefixForm Form = TPrefixForm::BySector;
    Word Offset = 0;
    Word Size = 0;
  };
  static TPrefixForm PrefixFormOf(const TSector& s);
  [[gnu::noinline]] static std::pair<plat::UInt64, Integer> PutBySector(const TPrefixPart& part, const void* item,
                                                                         plat::UInt64 key, Integer free);
  bool FKeyPrefixes = false;
  bool FCarvedRecords = false;
  std::vector<TPrefixPart> FPrefixParts;  // empty: no prefixes kept
  // The leading order values the word holds whole, and the letters it
  // holds of the text that follows them (0 when none does).
  Integer FWordWholeValues = 0;
  Integer FWordLetters = 0;
  // That text is read in place and is the order's last value.
  bool FWordTextEndsOrder = false;
  struct TOrderSlot {
    Integer Offset = 0;
    Integer Size = 0;  // the status byte after the value included
  };
  // The slots of the order's values; FOrderTrackable when every value of
  // the order lives in a main sector's own slot (no long value, no
  // calculated one, no float: see BuildPrefixPlan), so that a write that
  // moves a record reaches them.
  std::vector<TOrderSlot> FOrderSlots;
  bool FOrderTrackable = false;
  // Whether every listed record but FUnplaced (any, when nil) stands in
  // the list's order; false when that is not known.
  bool FOrderKept = false;
  const void* FUnplaced = nullptr;
  // Where the last listed record looked up for a write was.
  Integer FListedHint = -1;
  TDataManager* FLockOwner = nullptr;
  static void StoreSlot(Byte* rec, const void* buffer, Word offset, Word size) {
    if (buffer)
      std::memmove(rec + offset, buffer, size);
    else
      std::memset(rec + offset, 0, size);
    rec[offset + size] = buffer ? (sbHasValue | sbModified) : sbModified;
  }
  bool WriteListedSector(void* recBuf, const void* buffer, Word offset, Word size);
  void FreeLooseRecords();
  mutable std::mutex FLooseLock;
  std::unordered_map<void*, const void*> FLoose;
};

}  // namespace qrv
