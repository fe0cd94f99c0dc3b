// An editable dataset over rows held in memory: the form in which query
// results are handed out, and the fake of choice in tests. Rows keep their
// values in the native layouts of the field types (blobs as their bytes),
// indexed by field definition; they survive closing and reopening.
#pragma once
#include "DataSet.h"

#include <memory>
#include <optional>

namespace plat {

class TArrayDataSet : public TDataSet {
 public:
  explicit TArrayDataSet(TComponent* owner = nullptr) : TDataSet(owner) {}
  ~TArrayDataSet() override;

  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool value) { FReadOnly = value; }

  // Filling without the editing protocol (for result sets). The row index
  // is 0-based, fieldIndex the position of the field definition; nil data
  // makes the value null; fixed-size values are native data of at most the
  // field's data size, blobs any number of bytes. When the dataset is open,
  // call Resync afterwards.
  Integer RowCount() const { return static_cast<Integer>(FRows.size()); }
  Integer AppendRow();
  void SetRowData(Integer row, Integer fieldIndex, const void* data, Integer size);
  // The stored bytes of a value, or none when it is null.
  const std::optional<std::string>& RowData(Integer row, Integer fieldIndex) const;
  void EmptyDataSet();

  bool BookmarkValid(const TBookmark& bookmark) override;
  Integer CompareBookmarks(const TBookmark& a, const TBookmark& b) override;
  TStream* CreateBlobStream(TField* field, TBlobStreamMode mode) override;

  // A blob stream hands its bytes back here when it is freed.
  void StoreBlob(TField* field, std::string data);

 protected:
  TRecordBuffer AllocRecordBuffer() override;
  void FreeRecordBuffer(TRecordBuffer& buffer) override;
  TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) override;
  Integer GetRecordSize() const override;
  void InternalOpen() override;
  void InternalClose() override { FOpen = false; }
  bool IsCursorOpen() const override { return FOpen; }
  void InternalFirst() override { FCursor = -1; }
  void InternalLast() override { FCursor = RowCount(); }
  void InternalInitFieldDefs() override;
  void InternalInitRecord(TRecordBuffer buffer) override;
  void InternalSetToRecord(TRecordBuffer buffer) override;
  void InternalDelete() override;
  void InternalPost() override;
  void InternalEdit() override;
  void InternalCancel() override;
  void InternalGotoBookmark(const TBookmark& bookmark) override;
  Integer BookmarkSize() const override { return 4; }
  void GetBookmarkData(TRecordBuffer buffer, TBookmark& data) override;
  TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) override;
  void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag value) override;
  bool GetFieldData(TField* field, void* buffer) override;
  void SetFieldData(TField* field, const void* buffer) override;
  bool GetCanModify() const override { return !FReadOnly; }
  Integer GetRecordCount() const override { return RowCount(); }
  Integer GetRecNo() const override;
  void DoSetRecNo(Integer value) override;

 private:
  struct TRow {
    Integer ID = 0;
    std::vector<std::optional<std::string>> Values;
  };
  struct THeader;

  THeader& Header(TRecordBuffer buffer) const;
  Integer IndexOfID(Integer id) const;
  TRow& CheckRow(Integer row);
  // The values a field reads in the active record: the edit copy while
  // editing, else the stored row; nil without a record.
  std::optional<std::string>* ValueSlot(TField* field, bool forWrite);

  std::vector<std::unique_ptr<TRow>> FRows;
  Integer FCursor = -1;  // -1 before the first row, RowCount() past the last
  Integer FNextID = 1;
  bool FOpen = false;
  bool FReadOnly = false;
};

}  // namespace plat
