// TStaticSet: the in-memory dataset of the data layer. It drives the
// platform's dataset hook protocol over a data list (TStaticList) whose
// record buffers a private data manager lays out from the set's fields; the
// data manager also keeps the order, the key index and the cache of pending
// updates, and reaches a database when a query manager is set.
//
// What stays true (one thread uses a set at a time; the set takes no lock):
//  1. Field number N (from 1) reads and writes sector N-1 of the list; the
//     field definitions are rebuilt from the fields when the set opens.
//  2. A framework record buffer starts with TRecInfo; its BufPtr names the
//     relation record it shows, a list record or the one new record of a
//     pending insert (FInsertRec), which belongs to the set until it is
//     posted into the list or dropped.
//  3. While a record is edited, field writes go into a private copy
//     (FEditCopy); a post moves the copy's data back into the list record.
//  4. The cursor of the framework lies on a list index, or before the first
//     (FCrack = before) or after the last visible record (FCrack = after).
//  5. A vetoed post (OnCheckOperation refusing roPost) stores nothing, puts
//     the set back into browse mode and then raises the silent EAbort.
//
// Operations: open, close, navigation, keys and bookmarks in StaticSet.cpp;
// editing, events, temporary records and streams in StaticSetEdit.cpp.
#pragma once
#include "DataList.h"
#include "DataMan.h"
#include "DataSet.h"
#include "StaticFields.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <unordered_set>
#include <vector>

namespace qrv {

class TStaticSet;
class TBlobManager;
class TFileStorage;

enum TStaticDataOption : Byte {
  sdoUseTransaction,
  sdoKeepDataInFile,
  sdoBackupUpdates,
  sdoCheckMaster,
  sdoForceEditMode,
  sdoValidateFields,
  sdoLeaveDeletedRecords,
  sdoUseCalcFields,
  sdoForceUpdates,
  sdoCheckStructure,
  sdoAutoFetch,
  sdoCalcRecNoOnFilter,
  sdoSynchronization,
  sdoUseVarCharFields,
  sdoAllowGroups,
  sdoUseBlobManager,
  sdoManualRange,
};
using TStaticDataOptions = plat::TSet<TStaticDataOption, 32>;
inline const TStaticDataOptions DefaultStaticDataOptions{sdoForceEditMode, sdoCalcRecNoOnFilter};

enum TRecordOperation : Byte {
  roCancel, roOpen, roClose, roInsert, roEdit, roDelete, roRange, roPost, roScroll, roPump,
  roApplyUpdates, roCancelUpdates, roUpdate, roFilter, roOrder, roSynchronize, roRefresh, roGroups
};

enum TEventVacancy : Byte {
  evCalcFields, evDataChanged, evDataScrolled, evNewRecord, evBeforeOperation, evAfterOperation, evInternalUse
};
constexpr Integer EventVacancyCount = evInternalUse + 1;

enum TUpdateStatus : Byte { usUnmodified, usModified, usInserted, usDeleted };

// Update statuses a set shows (bits of the record status word).
constexpr Integer DefaultUpdateRecordTypes = rsUnchanged | rsInserted | rsModified;

struct TRecInfo {
  Integer RecordNumber = 0;
  plat::TBookmarkFlag BookMarkFlag = plat::bfCurrent;
  void* BufPtr = nullptr;
  Integer RecordIndex = -1;
  TUpdateStatus UpdateStatus = usUnmodified;
};

struct TBookMarkInfo {
  Integer Index = -1;
  void* Buffer = nullptr;
};
using PBookMarkInfo = TBookMarkInfo*;

using TCompareRecordsEvent =
    std::function<bool(TStaticSet* Sender, const void* Rec1, const void* Rec2, Integer& Result)>;
using TStaticCompareSectorsEvent =
    std::function<bool(TStaticSet* Sender, TSector* Sector, const void* Rec1, const void* Rec2, Integer& Result)>;
using TRecordOperationEvent = std::function<void(plat::TDataSet* DataSet, TRecordOperation Operation)>;
using TCheckOperationEvent = std::function<bool(TStaticSet* Sender, TRecordOperation Operation)>;
using TDataListEvent = std::function<void(TDataList* DataList)>;
using TModifyQueryEvent = std::function<void(plat::TObject* Sender, bool& CanModify)>;
using TStaticGenerateKeyEvent = std::function<Integer(TStaticSet* Sender)>;
using TPumpRecordEvent =
    std::function<void(TStaticSet* Sender, plat::TDataSet* Source, void* RecBuf, Integer Index, Integer Count)>;
using TCheckSourceEvent = std::function<bool(TStaticSet* Sender, plat::TDataSet* Source)>;

// A value filter on one field, as a grid offers them in its column headers.
struct TFieldFilter {
  enum TKind : Byte { fkList, fkRecord, fkNulls, fkZeros };
  plat::TField* Field = nullptr;
  TKind Kind = fkRecord;
  bool IsList = false;
  // A TAnsiStrings whose objects are record copies (list), one record copy,
  // or FieldFilterEmpty / FieldFilterFilled.
  NativeInt Value = 0;
};
// The special values of a field filter and the objects of their items in
// the lists of distinct values.
constexpr NativeInt FieldFilterEmpty = -1;
constexpr NativeInt FieldFilterFilled = 1;

// The data list of a static set: it tells its set about records that leave
// it and leaves calculated sectors to the data manager's hook. It keeps key
// prefixes. The relation's writes renew the prefix of a listed record; the
// data manager's fills from the database write record bytes directly and
// renew it themselves. Any other code that writes order values into a
// listed record's bytes must do the same (TRelation::TPrefixRenewal) or
// take the record out and place it again: a post moves the record with
// the word it has.
class TStaticList : public TDataList {
 public:
  explicit TStaticList(const AnsiString& relIdent = AnsiString()) : TDataList(relIdent) { SetKeyPrefixes(true); }
  TStaticSet* StaticSet() const { return FStaticSet; }
  void SetStaticSet(TStaticSet* value) { FStaticSet = value; }

  // Blob pages go to the set's blob manager (made on first need).
  Integer LoadPage(Integer pageID, TStream* stream) override;
  Integer SavePage(Integer pageID, TStream* stream) override;
  void CheckDeletedRecord(void* recBuf) override;
  void CheckCalcSectors(void* recBuf) override {}

  // Places a record at index (clamped into the list) without reporting it;
  // the key index learns of it.
  Integer PlaceRecord(Integer index, void* recBuf);
  // Takes the record at index out of the list (and the key index) without
  // freeing it.
  void UnplaceRecord(Integer index);

 private:
  TStaticSet* FStaticSet = nullptr;
};

class TStaticSet : public plat::TDataSet {
 public:
  explicit TStaticSet(plat::TComponent* owner = nullptr);
  ~TStaticSet() override;
  void BeforeDestruction() override;

  // Whether the address names a static set that is still alive.
  static bool CheckPointerObject(const void* address);

  // ---- settings
  const TStaticDataOptions& Options() const { return FOptions; }
  void SetOptions(const TStaticDataOptions& value);
  bool HasOption(TStaticDataOption option) const { return FOptions.Contains(option); }
  Integer UpdateRecordTypes() const { return FUpdateRecordTypes; }
  void SetUpdateRecordTypes(Integer value);
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool value) { FReadOnly = value; }
  Integer BlobPageSize() const { return FBlobPageSize; }
  void SetBlobPageSize(Integer value) { FBlobPageSize = value < 32 ? 32 : value; }
  AnsiString IndexFieldNames() const { return FDataManager->IndexFieldNames(); }
  void SetIndexFieldNames(const AnsiString& value);
  AnsiString KeyFieldNames() const { return FDataManager->KeyFieldNames(); }
  void SetKeyFieldNames(const AnsiString& value) { FDataManager->SetKeyFieldNames(value); }
  AnsiString GroupFieldNames() const { return FDataManager->GroupFieldNames(); }
  // Builds the groups collapsed.
  void SetGroupFieldNames(const AnsiString& value) { ChangeGroupFieldNames(value, true); }
  AnsiString FileName() const { return FDataManager->TableName(); }
  void SetFileName(const AnsiString& value) { FDataManager->SetTableName(value); }
  // The name the set is kept under: FileName, else the component name.
  AnsiString GetIdentName() const { return FileName().empty() ? Name() : FileName(); }
  bool CachedUpdates() const { return FDataManager->CachedUpdates(); }
  void SetCachedUpdates(bool value) { FDataManager->SetCachedUpdates(value); }
  TQueryManager* QueryManager() const { return FDataManager->QueryManager(); }
  void SetQueryManager(TQueryManager* value);
  AnsiString GetInfo(const AnsiString& ident, Integer index) const { return FDataManager->GetInfo(ident, index); }
  void SetInfo(const AnsiString& ident, Integer index, const AnsiString& value) {
    FDataManager->SetInfo(ident, index, value);
  }
  TAnsiStrings* GetInfoList(const AnsiString& ident, Integer index) const {
    return FDataManager->GetInfoList(ident, index);
  }

  // ---- links and state
  TStaticList* DataList() const { return FDataList; }
  // How many times the set has been opened: a list kept from an earlier
  // opening is gone even when the new one got the same address.
  plat::UInt64 OpenCount() const { return FOpenCount; }
  TDataManager* DataManager() const { return FDataManager; }
  TBlobManager* BlobManager() const { return FBlobManager; }
  // The blob manager, made on first need with the set's page size; it
  // caches its page data when the set caches its updates.
  TBlobManager* CreateBlobManager();
  const std::vector<plat::TField*>& IndexFields() const { return FIndexFields; }
  bool IsModified() const { return FIsModified || UpdatesPending(); }
  bool UpdatesPending() const { return FDataManager->UpdatesPending(); }
  // The relation record the fields show now (none when there is none).
  void* DataBuffer() const { return ActiveRecord(); }
  TSector* FieldSector(const plat::TField* field) const;
  // 0 for an empty set; bit 0 a group record, bit 2 a collapsed one.
  Integer CurrentRecordState() const;
  TUpdateStatus UpdateStatus() const;

  // ---- records
  void Clear();
  bool FindKey(TConstValues values);
  bool FindKey(std::initializer_list<TConstValue> values) { return FindKey(TConstValues(values.begin(), values.size())); }
  bool Search(const AnsiString& keyFields, TConstValues values);
  bool FindKeyBuffer(TConstValues values, void*& recBuf) { return FDataManager->FindKeyBuffer(values, recBuf); }
  void SetKey();
  // Back from key or range-bound mode without a search (a bound begun stays
  // for ApplyRange).
  void CancelKey();
  bool GotoKey(Integer fieldCount = 0);
  void GotoNearest(Integer fieldCount = 0);
  bool GetRecordPoint(TBookMarkInfo& info) const;
  bool GotoRecordPoint(const TBookMarkInfo& info);
  bool IsBookmarkValid(const TBookMarkInfo* info) const;
  bool BookmarkValid(const plat::TBookmark& bookmark) override;
  Integer CompareBookmarks(const plat::TBookmark& a, const plat::TBookmark& b) override;
  Integer GenerateKey();

  // ---- ranges over the leading index fields, and the master link
  void SetRange(TConstValues startValues, TConstValues endValues);
  Integer SetScope(TConstValues values);
  Integer SetScope(std::initializer_list<TConstValue> values) {
    return SetScope(TConstValues(values.begin(), values.size()));
  }
  void SetRangeStart();
  void SetRangeEnd();
  void ApplyRange();
  void CancelRange();
  Integer StartRangeCount() const { return FStartRangeCount; }
  Integer EndRangeCount() const { return FEndRangeCount; }
  // How many leading index fields the bounds compare, until the next bound.
  void SetStartRangeCount(Integer value) { FStartRangeCount = value; }
  void SetEndRangeCount(Integer value) { FEndRangeCount = value; }
  void CheckMasterRange();
  plat::TDataSource* MasterSource() const { return FMasterLink->DataSource(); }
  // Raises for a source that shows this very set.
  void SetMasterSource(plat::TDataSource* value);
  const AnsiString& MasterFields() const { return FMasterLink->FieldNames(); }
  void SetMasterFields(const AnsiString& value) { FMasterLink->SetFieldNames(value); }
  void ChangeIndexFieldNames(const AnsiString& value) { SetIndexFieldNames(value); }
  void CheckDataOrder();

  // ---- groups (kept by the data manager as header records in the list)
  void ChangeGroupFieldNames(const AnsiString& value, bool collapsed);
  void CheckDataGroup(bool collapsed);
  Integer CurrentRecordLevel() const;
  // Collapses or expands the group whose header is at index (-1: the
  // current record); expanding shows only the direct members.
  void ChangeRecordState(bool collapsed, Integer index = -1);
  void GotoGroupRecord();
  // "Caption: value (элементов: count)" of the current record's group.
  AnsiString CurrentGroupString() const;

  // ---- grouped aggregates of another dataset
  // mapping: ";"-separated "Target=expression" lines, where the expression
  // may be SUM(...), MIN, MAX, AVG (the mean of the values) or COUNT (the
  // non-null values), and the keywords KEYS, ORDER, FILTER, CLEAR, INSERT,
  // UPDATE and DEFAULT.
  void GroupData(plat::TDataSet* source, const AnsiString& mapping);

  // ---- value filters per field
  // value: 0 removes the field's filter; with isList a TAnsiStrings* whose
  // objects are records (as GetFieldValues gives them); FieldFilterEmpty or
  // FieldFilterFilled; else a record whose field value passes.
  void SetFieldFilter(plat::TField* field, NativeInt value, bool isList);
  void ApplyFieldFilters();
  void CheckFieldFilters();
  bool HasFieldFilters() const { return !FFieldFilters.empty(); }
  // The distinct display texts of the field over the visible records, each
  // with the first record that holds it, sorted; options bit 0: the list of
  // the field's list filter instead; bit 1: also the item of filled values.
  void GetFieldValues(plat::TField* field, TAnsiStrings* list, Integer options);

  // ---- filter (the platform's datasets have none of their own)
  bool Filtered() const { return FFiltered; }
  void SetFiltered(bool value);
  // The first line of the filter text; FilterText has all of it.
  AnsiString Filter() const;
  const AnsiString& FilterText() const { return FFilterText; }
  void SetFilterText(const AnsiString& value);
  void SetOnFilterRecord(plat::TFilterRecordEvent value);
  const plat::TFilterRecordEvent& OnFilterRecord() const { return FOnFilterRecord; }

  // ---- editing and events
  void Post() override;
  void Cancel() override;
  plat::TStream* CreateBlobStream(plat::TField* field, plat::TBlobStreamMode mode) override;
  void DisableEvents(std::initializer_list<TEventVacancy> kinds);
  void EnableEvents(std::initializer_list<TEventVacancy> kinds);
  bool EventsDisabled(TEventVacancy kind) const { return FEventVector[kind] != 0; }
  void BeginUpdate();
  void EndUpdate();
  void SetOnCompareSectors(TStaticCompareSectorsEvent value);

  // ---- temporary records: any relation record shown through the fields
  void InitTempBuffer(void* recBuf, bool calcFields);
  void DoneTempBuffer();

  // ---- cached updates (without a query manager applying only ends them)
  void ApplyUpdates();
  void CommitUpdates() {}
  void CancelUpdates();
  void RevertRecord();

  // Re-reads the current record: from the database through the refresh
  // statement with fullUpdate, else only into the framework's buffer.
  void RefreshRecord(bool fullUpdate);

  // ---- SQL script and parameters (kept by the data manager)
  AnsiString GetSQL(TSwapDataStatus section, Integer index) const { return FDataManager->GetSQL(section, index); }
  void SetSQL(TSwapDataStatus section, Integer index, const AnsiString& value) {
    FDataManager->SetSQL(section, index, value);
  }
  AnsiString GetParam(const AnsiString& name) const { return FDataManager->SQLParams()->Values(name); }
  void SetParam(const AnsiString& name, const AnsiString& value);

  // ---- filling from another dataset
  void PumpData(plat::TDataSet* source) { PumpMappedData(source, nullptr); }
  // mapping: "SetField=SourceColumn" lines; none takes the script's
  // "MapFields" section. OnPumpRecord runs after each record; one that
  // clears OnPumpRecord is not called again, the pump goes on.
  void PumpMappedData(plat::TDataSet* source, TAnsiStrings* mapping);
  // A dataset source: its fields, then its records; anything else as the
  // framework assigns it.
  void Assign(plat::TPersistent* source) override;
  void AssignFields(plat::TDataSet* source);

  // ---- saving the update of a record (by post and delete)
  void SaveUpdatedData(void* recBuf, Integer updateStatus, Integer index);
  void CacheUpdatedData(void* recBuf, Integer updateStatus, Integer index);

  // ---- streams and files
  void SaveToStream(plat::TStream* stream);
  void LoadFromStream(plat::TStream* stream);
  void SaveToFile(const AnsiString& fileName);
  void LoadFromFile(const AnsiString& fileName);
  bool KeepDataInFile() const { return HasOption(sdoKeepDataInFile) && !FileName().empty(); }
  void Reopen();

  // ---- the file storage that keeps the set (none by default)
  TFileStorage* FileStorage() const { return FFileStorage; }
  // Detaches from the former storage, then attaches to the new one.
  void SetFileStorage(TFileStorage* value);
  // Whether the storage, not the set's user, opened the set.
  bool StorageOpened() const { return FEventVector[evInternalUse] != 0; }
  void SetStorageOpened(bool value) { FEventVector[evInternalUse] = value ? 1 : 0; }
  // For the storage: the link only, without loading or saving.
  void AssignFileStorage(TFileStorage* value) { FFileStorage = value; }
  // The set's records are stored: not modified any more.
  void MarkSaved() { FIsModified = false; }
  void MarkModified() { FIsModified = true; }

  // ---- for the field classes and the list
  bool IsFieldModified(const plat::TField* field) const { return FModifiedFields.count(field) != 0; }
  void MarkFieldModified(const plat::TField* field, bool value);
  void BlobWritten(plat::TField* field);
  void CheckBuffers(void* recBuf);

  // ---- events
  TCompareRecordsEvent OnCompareRecords;  // kept for the set's users
  TRecordOperationEvent BeforeOperation;
  TRecordOperationEvent AfterOperation;
  TCheckOperationEvent OnCheckOperation;
  plat::TDataSetNotifyEvent OnDataScrolled;
  plat::TDataSetNotifyEvent OnDataChanged;
  TDataListEvent OnInternalCalc;
  TModifyQueryEvent OnModifyQuery;
  TStaticGenerateKeyEvent OnGenerateKey;
  TPumpRecordEvent OnPumpRecord;
  TCheckSourceEvent OnInsertRawRecord;

 protected:
  virtual TStaticList* CreateDataList();
  virtual void DoBeforeOperation(TRecordOperation operation);
  virtual void DoAfterOperation(TRecordOperation operation);
  virtual void DoOnDataScrolled();
  virtual void DoOnDataChanged();
  bool CheckOperation(TRecordOperation operation);

  // ---- the platform's hooks
  plat::TRecordBuffer ActiveBuffer() const override;
  plat::TRecordBuffer AllocRecordBuffer() override;
  void FreeRecordBuffer(plat::TRecordBuffer& buffer) override;
  plat::TGetResult GetRecord(plat::TRecordBuffer buffer, plat::TGetMode mode, bool doCheck) override;
  Integer GetRecordSize() const override;
  void InternalOpen() override;
  void InternalClose() override;
  bool IsCursorOpen() const override;
  void InternalFirst() override;
  void InternalLast() override;
  void InternalHandleException() override {}
  void InternalInitFieldDefs() override;
  void InternalInitRecord(plat::TRecordBuffer buffer) override;
  void InternalSetToRecord(plat::TRecordBuffer buffer) override;
  void InternalAddRecord(plat::TRecordBuffer buffer, bool append) override;
  void InternalDelete() override;
  void InternalPost() override;
  void InternalEdit() override;
  void InternalCancel() override;
  void InternalRefresh() override;
  void InternalGotoBookmark(const plat::TBookmark& bookmark) override;
  Integer BookmarkSize() const override { return StaticBookmarkSize; }
  void GetBookmarkData(plat::TRecordBuffer buffer, plat::TBookmark& data) override;
  void SetBookmarkData(plat::TRecordBuffer buffer, const plat::TBookmark& data) override;
  plat::TBookmarkFlag GetBookmarkFlag(plat::TRecordBuffer buffer) override;
  void SetBookmarkFlag(plat::TRecordBuffer buffer, plat::TBookmarkFlag value) override;
  bool GetFieldData(plat::TField* field, void* buffer) override;
  void SetFieldData(plat::TField* field, const void* buffer) override;
  bool GetCanModify() const override;
  Integer GetRecordCount() const override;
  Integer GetRecNo() const override;
  void DoSetRecNo(Integer value) override;
  void CreateFields() override;
  void ClearCalcFields(plat::TRecordBuffer buffer) override;

  void DoBeforeOpen() override;
  void DoAfterOpen() override;
  void DoBeforeClose() override;
  void DoAfterClose() override;
  void DoBeforeInsert() override;
  void DoAfterInsert() override;
  void DoBeforeEdit() override;
  void DoAfterEdit() override;
  void DoBeforePost() override;
  void DoAfterPost() override;
  void DoBeforeCancel() override;
  void DoAfterCancel() override;
  void DoBeforeDelete() override;
  void DoAfterDelete() override;
  void DoBeforeRefresh() override;
  void DoAfterRefresh() override;
  void DoBeforeScroll() override;
  void DoAfterScroll() override;
  void DoOnNewRecord() override;
  void Notification(plat::TComponent* component, plat::TOperation operation) override;
  void DoOnCalcFields() override;

 private:
  // Index (4 bytes) and record address (8 bytes), little-endian.
  static constexpr Integer StaticBookmarkSize = 12;
  enum TCursorCrack : Byte { ccNone, ccBefore, ccAfter };

  static TRecInfo& Info(plat::TRecordBuffer buffer);
  void* ActiveRecord() const;
  TBookMarkInfo DecodeBookmark(const plat::TBookmark& bookmark) const;
  plat::TBookmark EncodeBookmark(const TBookMarkInfo& info) const;
  Integer IndexOfRecord(Integer index, const void* recBuf) const;
  void FillRecInfo(plat::TRecordBuffer buffer, Integer index);
  bool CountsRecNoOnFilter() const;
  Integer VisibleBefore(Integer index) const;
  void SetListIndex(Integer index);
  void Synchronize();
  void FreeKeyRecord();
  void FreeRangeRecords();
  void FreeFieldFilters();
  void ReleaseFilterValue(TFieldFilter& filter);
  Integer GetFieldFilterIndex(const plat::TField* field) const;
  void AddFieldFilter(plat::TField* field, NativeInt value, bool isList);
  bool PassesBySectors(const void* recBuf);
  bool PassesByText(void* recBuf);
  bool FilterAccepts(const TFieldFilter& filter, const void* recBuf) const;
  void EnterRangeKey(void*& bound);
  void MasterChanged();
  void MasterDisabled();
  void AfterRangeChange();
  void* FindGroupOfKey(Integer key) const;
  void TakeGroupValues();
  void FreePendingRecords();
  void CheckRequiredFields();
  void AdjustOrderAndGroups(void* recBuf);
  void PostInsert(TRecInfo& info);
  void PostEdit(TRecInfo& info);
  void ClearModifiedFields() { FModifiedFields.clear(); }
  void SaveInformation(PInformation information);
  void LoadInformation(PInformation information);
  void DataListCalcSectors(TRelation* relation, void* recBuf);
  Integer CompareListSectors(TSector* sector, const void* rec1, const void* rec2, bool down);
  void LoadDataOf(plat::TStream* stream);
  void RebuildIndexFields();
  void CheckDataFilter();
  void InitFilter();
  void DoneFilter();
  bool FilterRecord(const void* recBuf);
  void SaveOnClose();
  bool HasStorageFile() const;
  void SaveIntoStorage();
  void LoadPageBlobData(const void* buffer, Integer& pageID, Integer count);
  void TakeInPumpedRecords(plat::TDataSet* source);
  AnsiString MappedFieldName(TAnsiStrings* mapping, const AnsiString& sourceName) const;
  // Frees the page chains of the record's blob fields, except those that
  // keep (a saved copy of it, or nil) names too.
  void FreeBlobChains(const void* recBuf, const void* keep);
  void CollectDeletedBlobChains(std::vector<Integer>& pages);
  void ResyncAfterRestore(const plat::TBookmark& mark);
  void LeaveEditing();
  void CheckEventVector(TEventVacancy kind) const;

  TStaticList* FDataList = nullptr;
  TDataManager* FDataManager = nullptr;
  TBlobManager* FBlobManager = nullptr;
  TFileStorage* FFileStorage = nullptr;
  std::vector<plat::TField*> FIndexFields;
  plat::TDataSet* FQuerySource = nullptr;
  TStaticDataOptions FOptions = DefaultStaticDataOptions;
  Integer FUpdateRecordTypes = DefaultUpdateRecordTypes;
  Integer FBlobPageSize = 0;
  bool FReadOnly = false;
  // Framework buffers this set handed out (so that a record that leaves the
  // list is taken out of every one of them).
  std::vector<plat::TRecordBuffer> FBuffers;
  plat::TRecordBuffer FTempBuffer = nullptr;
  plat::TRecordBuffer FFilterBuffer = nullptr;
  plat::TRecordBuffer FEditBuffer = nullptr;
  void* FEditCopy = nullptr;
  void* FInsertRec = nullptr;
  void* FTempRecord = nullptr;
  bool FTempBufPtrActive = false;
  void* FKeyRecord = nullptr;  // where key values go now: one of the three below
  void* FFindRecord = nullptr;
  void* FStartRecord = nullptr;
  void* FEndRecord = nullptr;
  Integer FStartRangeCount = 0;
  Integer FEndRangeCount = 0;
  std::unique_ptr<plat::TMasterDataLink> FMasterLink;
  std::vector<TFieldFilter> FFieldFilters;
  plat::TDataSetState FKeySaveState = plat::dsBrowse;
  TCursorCrack FCrack = ccBefore;
  mutable Integer FRecordCount = 0;
  mutable bool FRecordCounted = false;
  Integer FCurrentRecordID = -1;
  Integer FInternalState = 0;
  bool FFieldCalculating = false;
  bool FPostVetoed = false;
  bool FFiltered = false;
  AnsiString FFilterText;
  plat::TFilterRecordEvent FOnFilterRecord;
  TStaticCompareSectorsEvent FOnCompareSectors;
  std::array<Byte, EventVacancyCount> FEventVector{};
  bool FIsModified = false;
  plat::UInt64 FOpenCount = 0;
  plat::TBookmark FBookmark;
  std::unordered_set<const plat::TField*> FModifiedFields;
};

}  // namespace qrv
