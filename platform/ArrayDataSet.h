// An editable dataset over rows held in memory: the form in which query
// results are handed out, and the fake of choice in tests. Rows keep their
// values in the native layouts of the field types (blobs as their bytes),
// indexed by field definition; they survive closing and reopening.
#pragma once
#include "DataSet.h"

#include <memory>
#include <optional>
#include <span>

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
  // One value of a whole row given at once: nil data is null.
  struct TRowValue {
    const void* Data = nullptr;
    Integer Size = 0;
  };
  // Appends a row with all its values, kept in one block (the form a
  // result set is read into; SetRowData on the row later still works).
  Integer AppendRow(std::span<const TRowValue> values);
  void SetRowData(Integer row, Integer fieldIndex, const void* data, Integer size);
  // The stored bytes of a value, or none when it is null; the reference
  // holds until the next call.
  const std::optional<std::string>& RowData(Integer row, Integer fieldIndex) const;
  // A value as stored: its bytes, or null.
  struct TCellView {
    const char* Data = nullptr;
    size_t Size = 0;
    bool Null = true;
  };
  // The current record's value of the field defined at fieldIndex, for a
  // reader that walks a whole result once: the bytes a data field's GetData
  // copies out (before it cuts or pads them to the field's size), without
  // the calls in between. Null without a current record. The bytes stay
  // until the cursor moves or the row changes.
  TCellView CurrentValue(Integer fieldIndex) const;
  // The stored value of a row by its 0-based index, without moving the
  // cursor: what CurrentValue gives in browsing with that row current. Null
  // outside the rows.
  TCellView RowValue(Integer row, Integer fieldIndex) const;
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
  // Final: CurrentValue reads what this reads.
  bool GetFieldData(TField* field, void* buffer) final;
  void SetFieldData(TField* field, const void* buffer) override;
  bool GetCanModify() const override { return !FReadOnly; }
  Integer GetRecordCount() const override { return RowCount(); }
  Integer GetRecNo() const override;
  void DoSetRecNo(Integer value) override;

 private:
  // A row keeps its values either one by one (Values) or, when appended
  // whole, in one block of the dataset's arena (Packed, with Values empty):
  // the count of values, then the end of each value's bytes (the top bit
  // marks a null), then the bytes. Edit copies are always kept one by one.
  struct TRow {
    Integer ID = 0;
    std::vector<std::optional<std::string>> Values;
    const char* Packed = nullptr;
  };
  struct THeader;

  THeader& Header(TRecordBuffer buffer) const;
  Integer IndexOfID(Integer id) const;
  TRow& CheckRow(Integer row);
  static TCellView Cell(const TRow& row, size_t index);
  // The values of a packed row one by one again.
  static void Unpack(TRow& row);
  // The value a field reads in the active record: the edit copy while
  // editing, else the stored row; null without a record.
  TCellView ReadSlot(TField* field) const;
  // The value a field writes in the edit copy.
  std::optional<std::string>& WriteSlot(TField* field);

  // Room for packed rows taken from blocks of this size (a larger row gets
  // a block of its own); the blocks go with the rows.
  char* ArenaSpace(size_t size);
  static constexpr size_t kArenaBlock = 65536;

  std::vector<std::unique_ptr<TRow>> FRows;
  std::vector<std::unique_ptr<char[]>> FArena;
  size_t FArenaFree = 0;  // bytes left in the last block
  mutable std::optional<std::string> FRowData;  // RowData's answer
  Integer FCursor = -1;  // -1 before the first row, RowCount() past the last
  Integer FNextID = 1;
  bool FOpen = false;
  bool FReadOnly = false;
};

}  // namespace plat
