// TDataList: a relation plus a cursor. It adds the current record's index,
// an optional range within the sorted records, a filter expression and masks
// of record states that hide rows, editing in a scratch buffer, a single
// calc buffer for the current record's calculated sectors, a stack of saved
// ranges, the file format of its records, and IRelation, the interface that
// modules, scripts and node trees use to reach a table.
#pragma once
#include "DataSector.h"
#include "Relation.h"
#include "SectorsX.h"

#include <array>
#include <memory>
#include <typeinfo>
#include <vector>

namespace qrv {

class TExpressionList;
struct TValRec;

// IRelation with the four lock operations of a multi-access list. Every
// data list carries the layout (so one object serves both interfaces); only
// the multi-access list answers this interface and has a lock behind it.
struct IMultiAccessRelation : IRelation {
  static constexpr TGUID IID = "{FD67A233-9269-4F9F-84CF-B3E6C71E54EE}"_guid;
  using Parent = IRelation;
  virtual void BeginRead() = 0;       // 49
  virtual void EndRead() = 0;         // 50
  virtual WordBool BeginWrite() = 0;  // 51: false when another writer got in first
  virtual void EndWrite() = 0;        // 52
};

enum TDataListStatus : Byte { lsEmpty = 0, lsCurrent = 1, lsBof = 2, lsEof = 3, lsDisabled = 4 };

struct TStateInfo {
  void* StartBuf = nullptr;
  void* EndBuf = nullptr;
  Integer StartRangeCount = 0;
  Integer EndRangeCount = 0;
  Integer StartOffset = 0;
  Integer EndOffset = 0;
  Integer RecordIndex = 0;
  bool Eof = false;
  bool Bof = false;
};

using TInformation = std::array<Integer, 29>;
using PInformation = TInformation*;
using TInformationProc = std::function<void(PInformation information)>;
using TCalcSectorsProc = std::function<void(TRelation* relation, void* recBuf)>;
using TFilterRecordProc = std::function<bool(TRelation* relation, const void* recBuf)>;
using TListOperationProc = std::function<void(TRelation* relation, void* item, Integer index, TListOperation op)>;

// Magic of the data list stream.
constexpr Integer DataListMagic = 0x00717E25;
// Set in the stored bytes-per-record field when long values follow each
// record (the slots themselves are stored as zero, never as addresses).
constexpr uint32_t DataListLongValues = 0x80000000u;

class TDataList : public TRelation, public IMultiAccessRelation {
 public:
  explicit TDataList(const AnsiString& relIdent = AnsiString());
  ~TDataList() override;

  // ---- Relation hooks
  void Clear() override;
  void CheckListOperation(void* item, Integer index, TListOperation operation) override;
  void* GetRecord() override;
  void InitRelation() override;
  void DoneRelation() override;
  plat::TCollection* CreateMainSectors() override;
  virtual void CheckCalcSectors(void* recBuf);
  void* GetTempCalcRecord(const void* recBuf);

  // ---- Properties
  Integer IncludeState() const { return FIncludeState; }
  void SetIncludeState(Integer v) { FIncludeState = v; }
  Integer ExcludeState() const { return FExcludeState; }
  void SetExcludeState(Integer v) { FExcludeState = v; }
  bool CalcRecordCount() const { return FCalcRecordCount; }
  void SetCalcRecordCount(bool v) { FCalcRecordCount = v; }
  TDataListStatus Status() const { return FStatus; }
  Integer RecordIndex() const { return FRecordIndex; }
  void SetRecordIndex(Integer index);
  Integer FirstIndex() const { return FStartOffset; }
  Integer LastIndex() const { return Count() - FEndOffset - 1; }
  void SetLastIndex(Integer value) { FEndOffset = Count() - value - 1; }
  Integer DisabledRecords() const { return FDisabledRecords; }
  const AnsiString& Filter() const { return FFilter; }
  void SetFilter(const AnsiString& text);
  void* DataBuffer() { return GetRecord(); }
  Integer RecordCount();
  Integer DataID() { return GetRecordID(GetRecord()); }
  void* TempBuffer() const { return FTempBuf; }
  // rec becomes the temporary record; a pending one it replaces is freed,
  // and an edit in progress ends with it.
  void ReplaceTempBuffer(void* rec);
  bool IsRanged() const { return FStartBuf && FEndBuf; }
  TInformationProc OnLoadData;
  TInformationProc OnSaveData;
  TCalcSectorsProc OnCalcSectors;
  TFilterRecordProc OnFilter;
  TListOperationProc OnListOperation;

  // ---- Masks and filter
  bool CheckRecord(const void* recBuf) { return StateShows(recBuf) && CheckFilter(recBuf); }
  // The row's state passes the include and exclude masks (the filter aside).
  bool StateShows(const void* recBuf) const {
    const Word status = GetRecordStatus(recBuf);
    return (status & FIncludeState) != 0 && (status & FExcludeState) == 0;
  }
  // Inline for the list without a filter, asked after every post.
  bool CheckFilter(const void* recBuf) { return (!FExpressionList && !OnFilter) || FilterPasses(recBuf); }
  bool CheckIndex(Integer index);

  // ---- Positioning
  void MoveBy(Integer distance);
  void First() override;
  void Last() override;
  void Next() override;
  void Prior() override;
  WordBool Eof() override;
  WordBool Bof() override;
  void GotoFirst();
  void Resync();
  void CheckModified();

  // ---- Editing
  void Append() override;
  void Insert() override;
  void Edit() override;
  void Post() override;
  // Lists rec, a record of this list's own (InitRecord(true)) the caller
  // has filled, after the last row and makes it the current one: the rows,
  // ids and cursor that Append, filling the buffer and Post leave. A list
  // that hides no row and keeps no order, or one whose rows all stand in
  // order, takes it at once, without the resync that Post does (and the
  // move from the end to its place); answers its index.
  Integer AppendRecord(void* rec);
  // Puts the current record where its values belong, trusting its kept
  // key word (writes into a listed record renew it).
  void AjustCurrentRecord(const TCompareRecordsProc& compare = nullptr);
  void Delete() override;
  // Drops every row at once, as Reset does, and leaves the cursor on the
  // empty list; a range goes with the rows, those it hid too. Clear deletes
  // the rows the list shows one at a time, each through the list's hooks:
  // a list that a filter or state mask narrows, or whose operations a
  // handler watches, raises EDatabaseError here and keeps its rows.
  void DropRows();

  // ---- Searching
  Integer FindRecord(Pointer recBuf, Integer sectorCount, Integer flags) override;
  bool FindKey(TConstValues values);
  bool Search(const AnsiString& names, TConstValues values);
  Integer Locate(const AnsiString& names, const TVariant& values, Integer flags) override;

  // ---- Ranges
  void SetRange(TConstValues startValues, TConstValues endValues);
  Integer SetScope(TConstValues values);
  Integer SetRangeScope(const TVariant& value) override;
  // Takes ownership of both records (also when there is no order).
  void ApplyRange(void* startRec, void* endRec, Integer startCount, Integer endCount);
  // Inline for the list without a range, synchronised after every post.
  void CheckRange() {
    if (FStartBuf || FEndBuf) return CheckRangeBounds();
    FStartOffset = 0;
    FEndOffset = 0;
  }
  void ResetRange() override;
  void DoneRange();
  void SaveRange() override;
  void RestoreRange() override;
  void SaveState();
  void RestoreState();
  void CompareRange(const TCompareRecordsProc& compare);

  // ---- File form
  void SaveData(TStream* stream, bool full);
  void LoadData(TStream* stream, bool full);
  void SaveToFile(const AnsiString& fileName);
  void LoadFromFile(const AnsiString& fileName);

  // ---- Interface
  plat::HRESULT QueryInterface(const TGUID& iid, void** obj) override;
  Integer _AddRef() override;
  Integer _Release() override;
  bool GetInterface(const TGUID& iid, void** obj) override;

  using TCheckList::Delete;
  using TCheckList::Insert;
  using TRelation::CheckIn;
  using TRelation::CheckOut;
  using TRelation::CompareRecords;
  using TRelation::First;

  TComPtr<ISector> Get_Sector(Integer index) override;
  void Reset() override { TRelation::Reset(); }
  Integer Get_RecordCount() override { return RecordCount(); }
  Pointer Get_Record(Integer index) override { return Items(index); }
  Integer Get_Count() override { return Count(); }
  Integer Get_RecordIndex() override { return FRecordIndex; }
  void Set_RecordIndex(Integer value) override { SetRecordIndex(value); }
  Pointer Get_DataBuffer() override { return GetRecord(); }
  Pointer Get_TempBuffer() override { return FTempBuf; }
  void Set_TempBuffer(Pointer value) override { FTempBuf = value; }
  Integer Get_SectorCount() override { return SectorCount(); }
  // Final: a list's own callers (a compiler's tables make a row per name)
  // then call the relation's directly, not through the interface.
  Pointer InitRecord(WordBool forList) final { return TRelation::InitRecord(forList); }
  void DoneRecord(Pointer recBuf) override { TRelation::DoneRecord(recBuf); }
  Integer CheckIn(Pointer recBuf, Integer index) override { return TRelation::CheckIn(recBuf, index); }
  Integer CheckOut(Pointer recBuf, Integer index, WordBool freeRecord) override {
    return TRelation::CheckOut(recBuf, index, freeRecord != 0);
  }
  TComPtr<ISector> SearchSector(const AnsiString& name, WordBool mustExist) override;
  AnsiString Get_Order() override { return Order(); }
  void Set_Order(const AnsiString& value) override { SetOrder(value); }
  AnsiString Get_Filter() override { return FFilter; }
  void Set_Filter(const AnsiString& value) override { SetFilter(value); }
  Integer Get_RecordID(Pointer recBuf) override { return GetRecordID(recBuf ? recBuf : GetRecord()); }
  Integer GetFirstIndex() override { return FirstIndex(); }
  Integer GetLastIndex() override { return LastIndex(); }
  void ApplyRecord(Pointer, Integer, Integer) override {}
  Integer CompareRecords(Pointer rec1, Pointer rec2, Integer sectorCount) override;
  Integer Get_RecordStatus(Pointer recBuf) override { return GetRecordStatus(recBuf); }
  void Set_RecordStatus(Pointer recBuf, Integer value) override { SetRecordStatus(recBuf, static_cast<Word>(value)); }
  Integer Get_RecordLevel(Pointer recBuf) override { return GetRecordLevel(recBuf); }
  void Set_RecordLevel(Pointer recBuf, Integer value) override { SetRecordLevel(recBuf, static_cast<Word>(value)); }
  Integer Get_FilterState(WordBool exclude) override { return exclude ? FExcludeState : FIncludeState; }
  void Set_FilterState(WordBool exclude, Integer value) override {
    (exclude ? FExcludeState : FIncludeState) = value;
  }
  plat::TObject* GetClassHandle() override { return this; }
  // A plain data list has no lock; the multi-access list overrides these.
  void BeginRead() override {}
  void EndRead() override {}
  WordBool BeginWrite() override { return plat::WordTrue; }
  void EndWrite() override {}

 protected:
  void SetIdentSector(TValRec& value, const AnsiString& ident);
  void SetSectorValue(TValRec& value, const TValRec& source);
  void ReleaseStates();
  void ReleasePending();
  bool ReadLongValues(TStream* stream, void* rec, Integer stored);
  void WriteRecord(TStream* stream, const void* rec, Integer bytes, bool longValues);
  bool FilterPasses(const void* recBuf);
  void CheckRangeBounds();
  // Append with the new record given: it becomes the pending one.
  void StartAppend(void* rec);
  // Whether a row added after the last one shows and lands at its place
  // at once: no range, filter or mask, nothing pending, and either no
  // order (it lands last) or rows all known to stand in order
  // (ListInOrder finds its place).
  bool TakesAppendInPlace() const { return ShowsEveryNewRow() && (!FOrderSectors || OrderKeptBut(nullptr)); }
  // Nothing outside the list could see a row added: no handler hears of
  // its rows or fills their calculated sectors. Such a row is listed
  // without the calls that would tell no one of it.
  bool TellsNoOne() const { return !OnListOperation && !OnCalcSectors && HooksAreOwn(); }
  // The list is of this class itself: its hooks are the ones above. A
  // derived list's may do more, so it is told of every row as before.
  // Inline: every row a compile adds asks it.
  bool HooksAreOwn() const { return typeid(*this) == typeid(TDataList); }
  // No range, filter or mask, and nothing pending.
  bool ShowsEveryNewRow() const {
    return !FTempBuf && !FStartBuf && !FEndBuf && FStartOffset == 0 && FEndOffset == 0 && HidesNoRow();
  }
  // No filter and no state mask: every row between the range's ends shows.
  bool HidesNoRow() const { return !OnFilter && !FExpressionList && FIncludeState == 7 && FExcludeState == 0; }

  Integer FExcludeState = 0;
  Integer FIncludeState = 7;
  bool FCalcRecordCount = false;
  const void* FCalculatedRecord = nullptr;
  TDataListStatus FStatus = lsEmpty;
  Integer FStartOffset = 0;
  Integer FEndOffset = 0;
  void* FStartBuf = nullptr;
  void* FEndBuf = nullptr;
  Integer FDisabledRecords = 0;
  std::unique_ptr<TExpressionList> FExpressionList;
  AnsiString FFilter;
  TStateInfo FStateInfo;
  void* FCalcBuf = nullptr;
  void* FTempBuf = nullptr;
  void* FEditBuf = nullptr;
  bool FBof = true;
  bool FEof = true;
  Integer FStartRangeCount = 0;
  Integer FEndRangeCount = 0;
  std::vector<TStateInfo> FStateList;
  bool FInCalc = false;
  // Where the last search that missed would have put its key: a keyed add
  // places its new record there after checking the two neighbours, instead
  // of searching the list a second time.
  Integer FPlaceHint = -1;

  // Whether index is where the record at from belongs among the others in
  // the list's order (its lower bound): the other before it is smaller and
  // the one at it not smaller.
  bool IsPlaceOf(Integer from, Integer index, const TCompareRecordsProc& compare);

  // A fresh range whose start and end records fill(record) sets; fill
  // answers how many order sectors it set.
  template <class Fill>
  void StartRange(Fill fill);
};

}  // namespace qrv
