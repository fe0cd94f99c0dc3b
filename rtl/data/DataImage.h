// One session's view of a shared data manager in the web grid. The image
// lists the manager's records its own way (its sort, its groups, its filter
// and searches) and copies no record data: an image record is a key, a
// pointer to the manager's buffer (holding one reference on it) and a group
// identifier. The grid's commands arrive as node trees through
// HandleRequest, and the answers go into the same tree.
//
// Locking: the manager's read lock is held while the image is rebuilt and
// while record values are read; stores take the write lock inside it. The
// record a client posts is edited in a private copy that is moved into the
// shared record only under the write lock, so readers of other sessions
// never see half a change and a failed store leaves the record as it was.
#pragma once
#include "PrjObjects.h"
#include "Relation.h"

#include <atomic>
#include <functional>
#include <memory>

namespace plat {
class TList;
}

namespace qrv {

class TDataManager;
class TDataField;
class TFieldCompareCache;
class TSessionContext;
class TXMLNodes;
class TItems;
struct TDataCompareInfo;
struct TText;
struct IXMLRequest;

enum TFetchRecordType { frtGetRecords, frtSorting, frtGrouping, frtFiltering };
enum TImageRequestToken { irtGetRecordCount, irtGetRecords, irtPostRecord, irtDeleteRecord, irtRefresh };

// Status bits of image records under grouping.
constexpr plat::Word ImageGroupHeader = 0x20;
constexpr plat::Word ImageGroupCollapsed = 0x80;

class TDataImage;
using TResetImageEvent = std::function<void(TDataImage* Sender, plat::TList* Buffers, TSessionContext* Context,
                                            bool& AsKey, Integer Info)>;
using TNewImageRecord =
    std::function<void(TDataImage* Sender, void* Buffer, TXMLNodes* Request, TSessionContext* Context)>;
using TGetRecordsEvent = std::function<void(TDataImage* Sender, TImageRequestToken Token)>;
using TDeleteRecordEvent = std::function<void(TDataImage* Sender, void* Buffer)>;
using TChangeRecordEvent = std::function<void(TDataImage* Sender, void* NewBuf, void* OldBuf)>;
using TValidateRecordEvent = std::function<void(TDataImage* Sender, void* NewBuf, void* OldBuf)>;
using TCheckRecNodeEvent =
    std::function<void(TDataImage* Sender, TXMLNodes* RecNode, TXMLNodes* Fields, void* Buffer, bool IsJSON)>;
using TCheckRequestEvent = std::function<void(TDataImage* Sender, TXMLNodes* Request, Integer Flag)>;
using TPrepareGroupsEvent = std::function<void(TDataImage* Sender)>;

class TDataImage : public TProjectComponent {
 public:
  explicit TDataImage(plat::TComponent* owner = nullptr);
  ~TDataImage() override;

  TDataManager* DataMan() const { return FDataMan; }
  void SetDataMan(TDataManager* value);
  TRelation* Records() const { return FRecords; }
  TDataField* KeyField() const { return FKeyField; }
  const AnsiString& KeyFieldName() const { return FKeyFieldName; }
  void SetKeyFieldName(const AnsiString& value) { FKeyFieldName = value; }
  const AnsiString& TitleFieldName() const { return FTitleFieldName; }
  void SetTitleFieldName(const AnsiString& value) { FTitleFieldName = value; }
  bool HasCalcFields() const { return FHasCalcFields; }
  bool HandleLevels() const { return FHandleLevels; }
  void SetHandleLevels(bool value) { FHandleLevels = value; }
  bool HandleAllFields() const { return FHandleAllFields; }
  void SetHandleAllFields(bool value) { FHandleAllFields = value; }
  bool ShowHiddenFields() const { return FShowHiddenFields; }
  void SetShowHiddenFields(bool value) { FShowHiddenFields = value; }
  bool AutoCalcFields() const { return FAutoCalcFields; }
  void SetAutoCalcFields(bool value) { FAutoCalcFields = value; }
  const AnsiString& SelKeys() const { return FSelKeys; }
  void SetSelKeys(const AnsiString& value) { FSelKeys = value; }
  const AnsiString& AggregateFields() const { return FAggregateFields; }
  void SetAggregateFields(const AnsiString& value) { FAggregateFields = value; }
  bool ExpandGroups() const { return FExpandGroups; }
  void SetExpandGroups(bool value) { FExpandGroups = value; }
  Integer ObjType() const { return FObjType; }
  void SetObjType(Integer value) { FObjType = value; }
  TSessionContext* Context() const { return FContext; }
  void SetContext(TSessionContext* value) { FContext = value; }
  const AnsiString& IndexFieldNames() const { return FIndexFieldNames; }
  void SetIndexFieldNames(const AnsiString& value);
  const AnsiString& GroupFieldNames() const { return FGroupFieldNames; }
  void SetGroupFieldNames(const AnsiString& value);
  TRelation* Groups() const { return FGroups; }
  Integer VisibleCount() const { return FRecords ? FRecords->Count() : 0; }

  TResetImageEvent OnResetImage;
  TNewImageRecord OnNewRecord;
  TGetRecordsEvent OnGetRecords;
  TDeleteRecordEvent OnDeleteRecord;
  TChangeRecordEvent OnChangeRecord;
  TValidateRecordEvent OnValidateRecord;
  TCheckRecNodeEvent OnCheckRecNode;
  TCheckRequestEvent OnCheckRequest;
  TPrepareGroupsEvent OnPrepareGroups;

  // ---- Operations descendants may replace
  virtual TRelation* CreateRecords();
  virtual void AjustRecord(void* buffer, Integer& nearest);
  virtual bool GetSourceBuffer(Integer key, void*& recBuf);
  virtual bool GetRecordForChanges(void*& buffer, Integer index) { return false; }
  virtual Integer UpdateChangedRecord(void* buffer, Integer operation) { return -1; }
  virtual void* GetInsertedRecord() { return nullptr; }
  virtual void CheckRecordInfo(TXMLNodes* recNode, TXMLNodes* fields, void* buffer, bool isJSON);
  virtual void CommitUpdatedRecords();
  virtual void CancelUpdatedRecords();
  virtual bool UpdatesPending();
  virtual void FetchRecords(Integer first, Integer last, TFetchRecordType fetchType) {}
  virtual Integer SearchRecord(Int64 searchHandle, Integer index, TDataField* field, const AnsiString& text);
  virtual void GetAuditSender(Integer objID, TText& text);
  virtual void ResetFilter();
  virtual void RecordDeleted() {}
  virtual void GroupRecords();
  virtual void OrderRecords();
  virtual void ResetRecords(Integer info);
  virtual bool CheckRecordLocation(Integer key);

  // ---- Life cycle
  bool CheckActive();
  void InitRecords();
  void DoneRecords();
  void ClearRecords();
  void FetchAll(TFetchRecordType fetchType);

  // ---- Records
  bool CheckSourceBuffer(void* buffer, void*& recBuf);
  Integer GetKeyOfBuffer(const void* recBuf) const;
  Integer GetKeyOfIndex(Integer index) const;
  // The visible data record with this key, or -1.
  Integer IndexOfKey(Integer key) const;
  // The visible header of this group, or -1.
  Integer IndexOfGroup(Integer id) const;
  AnsiString GetSelectionFromKeys(const TItems* keys) const;
  void AssignCompareRecords(TCompareRecordsProc value);
  Integer SortCompareRecords(const void* rec1, const void* rec2, Integer sectorCount);
  Integer CompareRecordsByID(const void* rec1, const void* rec2, Integer sectorCount) const;
  bool SearchActive(Int64 searchHandle) const { return FSearchHandle.load() == searchHandle; }
  void AuditEvent(Integer event, Integer index, Integer count, const char* info);
  // Sets the image's search handle and answers the one it replaced.
  Int64 ExchangeSearchHandle(Int64 value) { return FSearchHandle.exchange(value); }

  // ---- Grouping
  void DestroyGroups();
  void CheckCollapsed();
  void SwitchGroup(Integer index);
  Integer CompareGroupSectors(TSector* sector, const void* rec1, const void* rec2, bool down);
  Integer CompareLevelGroups(const void* rec1, const void* rec2, Integer sectorCount);
  AnsiString GroupTitle(void* header);
  Integer GroupHeaderOf(Integer index) const;

  // ---- Requests (the grid's twenty commands)
  // A descendant may wrap a command in what it must hold while it runs.
  virtual bool HandleRequest(TXMLNodes* request);

  // A group header row; rows of images that show levels use the same
  // status bits for their own tree state and are never headers.
  bool IsHeader(const void* rec) const;

  // Sectors of an image record.
  Integer RecKey(const void* rec) const;
  void* RecBuffer(const void* rec) const;
  Integer RecIndex(const void* rec) const;

 protected:
  // A new image record holding one reference on buffer (when given).
  void* NewImageRecord(Integer key, void* buffer);
  // Frees a record that left the list, with the reference it holds.
  void FreeImageRecord(void* rec);

 private:
  friend class TDataImageRequest;

  void SetRecKey(void* rec, Integer key);
  void SetRecBuffer(void* rec, void* buffer);
  void SetRecIndex(void* rec, Integer value);
  void ReleaseBuffer(void* buffer);
  void ResetCompareCache();
  void BuildSortChain(const AnsiString& names);
  void FreeSortChain();
  void RefreshCalcValues(TDataCompareInfo* chain);
  Integer CompareByChain(const void* buf1, const void* buf2, Integer key1, Integer key2);
  bool PassesFilter(const void* recBuf);
  void RestoreHiddens();
  TCompareRecordsProc CurrentCompare();
  void RemoveGroupHeaders();
  void BringBackCollapsed();
  void BuildGroupRelation();
  void CollectGroups();
  void AddParentGroups();
  void AddGroupHeaders();
  void ParkGroupMembers();
  void OrderGroupedRecords();
  Integer ScanForKey(Integer key, bool header) const;

  // The visible data records by key (DataImage.cpp): derived from FRecords
  // and dropped whenever a record's key changes.
  struct TKeyIndex;
  std::unique_ptr<TKeyIndex> FKeyIndex;
  TDataManager* FDataMan = nullptr;
  TRelation* FRecords = nullptr;
  TDataField* FKeyField = nullptr;
  AnsiString FKeyFieldName;
  TDataField* FTitleField = nullptr;
  AnsiString FTitleFieldName;
  bool FHasCalcFields = false;
  bool FHandleLevels = false;
  std::vector<void*> FHiddens;
  TFieldCompareCache* FCompareCache = nullptr;
  TCompareRecordsProc FSortCompareRecords;
  bool FHandleAllFields = false;
  bool FAutoCalcFields = true;
  AnsiString FSelKeys;
  AnsiString FAggregateFields;
  bool FExpandGroups = false;
  Integer FObjType = 0;
  bool FShowHiddenFields = true;
  std::atomic<Integer> FSearchLocks{0};
  std::unique_ptr<TXMLNodes> FLastFilterVals;
  TDataField* FLastFilterField = nullptr;
  TSessionContext* FContext = nullptr;
  std::atomic<Int64> FSearchHandle{0};
  TRelation* FCollapsed = nullptr;
  TRelation* FGroups = nullptr;
  std::vector<std::unique_ptr<TDataCompareInfo>> FGroupList;
  std::unique_ptr<TXMLNodes> FFilters;
  AnsiString FIndexFieldNames;
  AnsiString FGroupFieldNames;
  std::vector<std::unique_ptr<TDataCompareInfo>> FSortFields;
};

// The CompareSearchText scan: pattern found in text ignoring case, where
// blanks inside text do not break a match in progress.
bool CompareSearchText(const AnsiString& text, const AnsiString& pattern);
// The "Fields" description of a manager's fields for the grid.
void GetDataManImageFields(TDataManager* dataMan, TXMLNodes* request, bool allFields);
// Answers a request whose posted content is a raw node tree.
bool HandleImageClientRequest(TDataImage* image, IXMLRequest* request);

}  // namespace qrv
