// The dataset framework: TDataSet with its hook protocol and state machine,
// data sources and data links, and the connection base class.
//
// A descendant implements the cursor through the hooks (AllocRecordBuffer,
// GetRecord, InternalOpen, InternalFirst, InternalPost, ...). TDataSet keeps
// a window of one record: the active buffer, a spare one that each move
// fetches into, and one that keeps the record that was current while a new
// record is inserted. Calculated and lookup fields live in an area of every
// record buffer at CalcFieldsOffset(), one presence byte and DataSize bytes
// per field; TDataSet reads and writes them itself.
#pragma once
#include "Fields.h"

#include <vector>

namespace plat {

class TDataSource;
class TDataLink;
class TCustomConnection;

[[noreturn]] void DatabaseError(const AnsiString& message);
// "%s" in fmt is replaced by arg.
[[noreturn]] void DatabaseErrorFmt(const AnsiString& fmt, const AnsiString& arg);

enum TDataSetState : Byte {
  dsInactive, dsBrowse, dsEdit, dsInsert, dsSetKey, dsCalcFields, dsFilter, dsNewValue,
  dsOldValue, dsCurValue, dsBlockRead, dsInternalCalc, dsOpening
};

enum TDataEvent : Byte {
  deFieldChange, deRecordChange, deDataSetChange, deDataSetScroll, deLayoutChange, deUpdateRecord,
  deUpdateState, deCheckBrowseMode, dePropertyChange, deFieldListChange, deFocusControl
};

enum TGetMode : Byte { gmCurrent, gmNext, gmPrior };
enum TGetResult : Byte { grOK, grBOF, grEOF, grError };
enum TBookmarkFlag : Byte { bfCurrent, bfBOF, bfEOF, bfInserted };
enum TDataAction : Byte { daFail, daAbort, daRetry };
enum TLocateOption : Byte { loCaseInsensitive, loPartialKey };
using TLocateOptions = TSet<TLocateOption, 8>;

using TRecordBuffer = Byte*;
// A bookmark: the bytes a dataset gives for a record; empty means none.
using TBookmark = std::string;

using TDataSetNotifyEvent = std::function<void(TDataSet* DataSet)>;
using TDataSetErrorEvent = std::function<void(TDataSet* DataSet, EDatabaseError& E, TDataAction& Action)>;
using TFilterRecordEvent = std::function<void(TDataSet* DataSet, bool& Accept)>;

// What a caller may ask of a statement it runs for somebody it does not
// trust: that the statement only reads, and that it ends within a time
// (0: no bound). The database engine judges both, not the statement's text.
struct TStatementGuard {
  bool ReadOnly = false;
  Integer TimeLimitMs = 0;
};

class TDataSet : public TComponent {
 public:
  explicit TDataSet(TComponent* owner = nullptr);
  ~TDataSet() override;
  void BeforeDestruction() override;

  // ------------------------------------------------------------ state
  bool Active() const { return FState != dsInactive; }
  void SetActive(bool value);
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  TDataSetState State() const { return FState; }
  bool Bof() const { return FBOF; }
  bool Eof() const { return FEOF; }
  bool IsEmpty() const { return FBOF && FEOF; }
  bool Modified() const { return FModified; }
  bool CanModify() const { return GetCanModify(); }
  virtual Integer RecordCount() const { return GetRecordCount(); }
  // Rows the last statement run through this dataset changed; -1 when the
  // dataset ran none or cannot tell.
  virtual Integer RowsAffected() const { return -1; }
  // Applies guard to the statements the dataset runs from now on; false
  // when it cannot enforce it (the caller must then not run the statement).
  virtual bool SetStatementGuard(const TStatementGuard& guard) { return false; }
  virtual Integer RecNo() const { return GetRecNo(); }
  void SetRecNo(Integer value) { DoSetRecNo(value); }

  // ------------------------------------------------------------ fields
  TFields* Fields() const { return FFields; }
  TFieldDefs* FieldDefs() const { return FFieldDefs; }
  Integer FieldCount() const { return FFields->Count(); }
  TField* FindField(const AnsiString& name) const { return FFields->FindField(name); }
  TField* FieldByName(const AnsiString& name) const { return FFields->FieldByName(name); }
  // Fills FieldDefs from what the dataset knows of its columns, without
  // opening it; datasets whose definitions are given keep them.
  void InitFieldDefs();
  // Replaces the fields of a closed dataset by ones made from FieldDefs
  // (the dataset's own field classes): the fields it owns are freed, the
  // others leave it and stay alive, freed by their owner or, for a field
  // with none, by the caller. The new fields stay when it opens and closes.
  void RecreateFields();
  // Value of fieldName (";"-separated names give a variant array).
  TVariant FieldValues(const AnsiString& fieldNames) const;
  void SetFieldValues(const AnsiString& fieldNames, const TVariant& value);
  // Fields named in a ";"-separated list; raises for a missing one.
  void GetFieldList(std::vector<TField*>& list, const AnsiString& fieldNames) const;
  void GetFieldNames(std::vector<AnsiString>& list) const;

  // ------------------------------------------------------------ navigation
  void First();
  void Last();
  void Next() { MoveBy(1); }
  void Prior() { MoveBy(-1); }
  Integer MoveBy(Integer distance);
  void Refresh();
  void Resync();
  // Searches from the first record; on success the match is current,
  // otherwise the current record stays. keyValues holds one value, or an
  // array of values for several ";"-separated fields.
  bool Locate(const AnsiString& keyFields, const TVariant& keyValues, TLocateOptions options = {});
  // The values of resultFields in the first record matching, or Null; the
  // current record does not change.
  TVariant Lookup(const AnsiString& keyFields, const TVariant& keyValues, const AnsiString& resultFields);

  // ------------------------------------------------------------ bookmarks
  TBookmark GetBookmark();
  TBookmark Bookmark() { return GetBookmark(); }
  void GotoBookmark(const TBookmark& bookmark);
  void SetBookmark(const TBookmark& bookmark) { GotoBookmark(bookmark); }
  void FreeBookmark(TBookmark&) {}
  virtual bool BookmarkValid(const TBookmark& bookmark) { return false; }
  virtual Integer CompareBookmarks(const TBookmark& a, const TBookmark& b) { return 0; }

  // ------------------------------------------------------------ editing
  void Edit();
  void Insert();
  void Append();
  // Virtual so that a dataset can wrap the whole operation (a veto that
  // must surface after the state went back to browse, say).
  virtual void Post();
  virtual void Cancel();
  void Delete();
  void CheckBrowseMode();
  void UpdateRecord();
  void ClearFields();
  virtual TStream* CreateBlobStream(TField* field, TBlobStreamMode mode);

  // ------------------------------------------------------------ controls
  void DisableControls();
  void EnableControls();
  bool ControlsDisabled() const { return FDisableCount > 0; }

  // ------------------------------------------------------------ events
  TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
  TDataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
  TDataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
  TDataSetNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
  TDataSetNotifyEvent BeforeRefresh, AfterRefresh, OnNewRecord, OnCalcFields;
  TDataSetErrorEvent OnEditError, OnPostError, OnDeleteError;

  // ------------------------------------------------------------ for fields
  // Reads a field of the record the state points at; nil buffer only asks
  // whether it has a value.
  bool GetFieldValue(TField* field, void* buffer);
  // Writes a field (checks state and rights, validates, notifies).
  void SetFieldValue(TField* field, const void* buffer);
  // The record buffer that field values are read from in this state; a
  // dataset that shows other records through its fields overrides it.
  virtual TRecordBuffer ActiveBuffer() const;
  Integer CalcFieldsSize() const { return FCalcFieldsSize; }

  void DataEvent(TDataEvent event, NativeInt info);
  void CheckActive() const;
  void CheckInactive() const;
  const std::vector<TDataSource*>& DataSources() const { return FDataSources; }

 protected:
  // ------------------------------------------------------------ hooks
  virtual TRecordBuffer AllocRecordBuffer() = 0;
  virtual void FreeRecordBuffer(TRecordBuffer& buffer) = 0;
  virtual TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) = 0;
  virtual Integer GetRecordSize() const = 0;
  virtual void InternalOpen() = 0;
  virtual void InternalClose() = 0;
  virtual bool IsCursorOpen() const = 0;
  virtual void InternalFirst() = 0;
  virtual void InternalLast() = 0;
  virtual void InternalHandleException();
  virtual void InternalInitFieldDefs() = 0;
  virtual void InternalInitRecord(TRecordBuffer buffer) {}
  virtual void InternalSetToRecord(TRecordBuffer buffer) = 0;
  virtual void InternalAddRecord(TRecordBuffer buffer, bool append) {}
  virtual void InternalDelete() { DatabaseError("Operation not supported"); }
  virtual void InternalPost();
  virtual void InternalEdit() {}
  virtual void InternalInsert() {}
  virtual void InternalCancel() {}
  virtual void InternalRefresh() {}
  virtual void InternalGotoBookmark(const TBookmark& bookmark) = 0;
  virtual Integer BookmarkSize() const { return 0; }
  virtual void GetBookmarkData(TRecordBuffer buffer, TBookmark& data) {}
  virtual void SetBookmarkData(TRecordBuffer buffer, const TBookmark& data) {}
  virtual TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) { return bfCurrent; }
  virtual void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag value) {}
  // Field data of a data field in ActiveBuffer(); false when null.
  virtual bool GetFieldData(TField* field, void* buffer) = 0;
  virtual void SetFieldData(TField* field, const void* buffer) {}
  virtual bool GetCanModify() const { return true; }
  virtual Integer GetRecordCount() const { return -1; }
  virtual Integer GetRecNo() const { return -1; }
  virtual void DoSetRecNo(Integer value) {}
  virtual bool IsSequenced() const { return false; }
  // Where the calculated-field area starts in a record buffer.
  virtual Integer CalcFieldsOffset() const { return GetRecordSize(); }
  virtual void ClearCalcFields(TRecordBuffer buffer);
  virtual void CreateFields();
  virtual void DestroyFields();
  virtual void SetFieldValuesArray(const std::vector<TField*>& fields, const TVariant& values);

  // ------------------------------------------------------------ helpers
  void GetCalcFields(TRecordBuffer buffer);
  void SetState(TDataSetState value);
  void SetModified(bool value) { FModified = value; }
  void BindFields(bool binding);
  // Puts the cursor back on the active record (before a change).
  void UpdateCursorPos();
  // Runs an operation; errors go to the error event, which may retry.
  void CheckOperation(void (TDataSet::*operation)(), const TDataSetErrorEvent& event);
  bool HasRecord() const { return FRecordCount > 0; }
  // Shows a buffer to the fields in a passing state (filtering a record,
  // say) and back again; the saved values restore what was before.
  void EnterPassingState(TDataSetState state, TRecordBuffer buffer, TDataSetState& savedState,
                         TRecordBuffer& savedBuffer);
  void LeavePassingState(TDataSetState savedState, TRecordBuffer savedBuffer);
  bool DefaultFields() const { return FDefaultFields; }

  // Each event goes through its hook, so that a dataset can add its own
  // work before or after the handler without the handler being replaced.
  virtual void DoBeforeOpen() { Fire(BeforeOpen); }
  virtual void DoAfterOpen() { Fire(AfterOpen); }
  virtual void DoBeforeClose() { Fire(BeforeClose); }
  virtual void DoAfterClose() { Fire(AfterClose); }
  virtual void DoBeforeInsert() { Fire(BeforeInsert); }
  virtual void DoAfterInsert() { Fire(AfterInsert); }
  virtual void DoBeforeEdit() { Fire(BeforeEdit); }
  virtual void DoAfterEdit() { Fire(AfterEdit); }
  virtual void DoBeforePost() { Fire(BeforePost); }
  virtual void DoAfterPost() { Fire(AfterPost); }
  virtual void DoBeforeCancel() { Fire(BeforeCancel); }
  virtual void DoAfterCancel() { Fire(AfterCancel); }
  virtual void DoBeforeDelete() { Fire(BeforeDelete); }
  virtual void DoAfterDelete() { Fire(AfterDelete); }
  virtual void DoBeforeRefresh() { Fire(BeforeRefresh); }
  virtual void DoAfterRefresh() { Fire(AfterRefresh); }
  // Locate moves without scroll events.
  virtual void DoBeforeScroll();
  virtual void DoAfterScroll();
  virtual void DoOnNewRecord() { Fire(OnNewRecord); }
  virtual void DoOnCalcFields() { Fire(OnCalcFields); }
  bool InternalScroll() const { return FInternalScroll; }

 private:
  friend class TDataSource;
  void Fire(const TDataSetNotifyEvent& event) {
    if (event) event(this);
  }
  void OpenCursor();
  void CloseCursor();
  void AllocateBuffers();
  void FreeBuffers();
  void BeginInsertAppend();
  void EndInsertAppend();
  void CheckRequiredFields();
  // Fetches into the spare buffer; on success it becomes the active one.
  bool FetchRecord(TGetMode mode);
  void SetCalcLookupFields();
  TRecordBuffer CalcArea(TRecordBuffer buffer, const TField* field) const;
  bool LocateRecord(const AnsiString& keyFields, const TVariant& keyValues, TLocateOptions options);
  void AddDataSource(TDataSource* source);
  void RemoveDataSource(TDataSource* source);

  TDataSetState FState = dsInactive;
  TDataSetState FSavedState = dsInactive;  // under a temporary calc state
  bool FBOF = true;
  bool FEOF = true;
  bool FModified = false;
  bool FDefaultFields = false;
  bool FInternalScroll = false;  // Locate moves without scroll events
  Integer FRecordCount = 0;      // 1 when the active buffer holds a record
  Integer FSavedRecordCount = 0; // of the buffer kept while inserting
  Integer FDisableCount = 0;
  bool FPendingChange = false;
  Integer FCalcFieldsSize = 0;
  bool FHasCalcFields = false;
  TFields* FFields = nullptr;
  TFieldDefs* FFieldDefs = nullptr;
  TRecordBuffer FActive = nullptr;
  TRecordBuffer FSpare = nullptr;
  TRecordBuffer FSaved = nullptr;
  TRecordBuffer FCalcBuffer = nullptr;
  std::vector<TDataSource*> FDataSources;
};

// ---------------------------------------------------------------- data source

using TDataChangeEvent = std::function<void(TObject* Sender, TField* Field)>;
using TNotifyEvent = std::function<void(TObject* Sender)>;

class TDataSource : public TComponent {
 public:
  explicit TDataSource(TComponent* owner = nullptr) : TComponent(owner) {}
  ~TDataSource() override;

  TDataSet* DataSet() const { return FDataSet; }
  void SetDataSet(TDataSet* value);
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool value);
  bool AutoEdit() const { return FAutoEdit; }
  void SetAutoEdit(bool value) { FAutoEdit = value; }
  TDataSetState State() const { return FState; }
  void Edit();

  TNotifyEvent OnStateChange;
  TDataChangeEvent OnDataChange;
  TNotifyEvent OnUpdateData;

  const std::vector<TDataLink*>& DataLinks() const { return FDataLinks; }

 protected:
  void Notification(TComponent* component, TOperation operation) override;

 private:
  friend class TDataSet;
  friend class TDataLink;
  void DataEvent(TDataEvent event, NativeInt info);
  void SetState(TDataSetState value);
  void UpdateState();

  TDataSet* FDataSet = nullptr;
  bool FEnabled = true;
  bool FAutoEdit = true;
  TDataSetState FState = dsInactive;
  std::vector<TDataLink*> FDataLinks;
};

// A link of a control or another dataset to a data source.
class TDataLink : public TPersistent {
 public:
  TDataLink() = default;
  ~TDataLink() override;

  TDataSource* DataSource() const { return FDataSource; }
  void SetDataSource(TDataSource* value);
  TDataSet* DataSet() const { return FDataSource ? FDataSource->DataSet() : nullptr; }
  bool Active() const { return FActive; }
  bool Editing() const { return FEditing; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool value) { FReadOnly = value; }
  Integer BufferCount() const { return 1; }
  Integer RecordCount() const;
  Integer ActiveRecord() const { return 0; }
  bool Edit();
  void UpdateRecord();

 protected:
  virtual void ActiveChanged() {}
  virtual void CheckBrowseMode() {}
  virtual void DataSetChanged() { RecordChanged(nullptr); }
  virtual void DataSetScrolled(Integer distance) { DataSetChanged(); }
  virtual void EditingChanged() {}
  virtual void FocusControl(TField* field) {}
  virtual void LayoutChanged() { DataSetChanged(); }
  virtual void RecordChanged(TField* field) {}
  virtual void UpdateData() {}

 private:
  friend class TDataSource;
  void DataEvent(TDataEvent event, NativeInt info);
  void UpdateState();
  void SetActive(bool value);
  void SetEditing(bool value);

  TDataSource* FDataSource = nullptr;
  bool FActive = false;
  bool FEditing = false;
  bool FReadOnly = false;
  bool FUpdating = false;
};

// The link of a detail dataset to its master: the master fields named in
// FieldNames, and events when the master moves or closes.
class TMasterDataLink : public TDataLink {
 public:
  explicit TMasterDataLink(TDataSet* detail) : FDetail(detail) {}
  const AnsiString& FieldNames() const { return FFieldNames; }
  void SetFieldNames(const AnsiString& value);
  const std::vector<TField*>& Fields() const { return FFields; }
  TDataSet* Detail() const { return FDetail; }

  TNotifyEvent OnMasterChange;
  TNotifyEvent OnMasterDisable;

 protected:
  void ActiveChanged() override;
  void CheckBrowseMode() override;
  void LayoutChanged() override { ActiveChanged(); }
  void RecordChanged(TField* field) override;

 private:
  TDataSet* FDetail = nullptr;
  AnsiString FFieldNames;
  std::vector<TField*> FFields;
};

// ---------------------------------------------------------------- connection

class TCustomConnection : public TComponent {
 public:
  explicit TCustomConnection(TComponent* owner = nullptr) : TComponent(owner) {}
  ~TCustomConnection() override;

  bool Connected() const { return GetConnected(); }
  void SetConnected(bool value);
  void Open() { SetConnected(true); }
  void Close() { SetConnected(false); }
  bool LoginPrompt() const { return FLoginPrompt; }
  void SetLoginPrompt(bool value) { FLoginPrompt = value; }
  // Datasets that work through this connection; they are closed when it
  // disconnects.
  Integer DataSetCount() const { return static_cast<Integer>(FDataSets.size()); }
  TDataSet* DataSets(Integer index) const;
  void RegisterClient(TDataSet* dataset);
  void UnRegisterClient(TDataSet* dataset);

  TNotifyEvent BeforeConnect, AfterConnect, BeforeDisconnect, AfterDisconnect;

 protected:
  virtual void DoConnect() {}
  virtual void DoDisconnect() {}
  virtual bool GetConnected() const { return false; }

 private:
  bool FLoginPrompt = false;
  std::vector<TDataSet*> FDataSets;
};

}  // namespace plat
