// Book images that show a hierarchical book as a tree the client expands
// and collapses. Each row carries a level (0 for the outermost rows) and a
// state: 0 a leaf, 160 children not listed (collapsed), 32 children listed
// (expanded). Only rows of expanded branches are in the image's list:
// collapsing removes the whole subtree below a row, expanding inserts one
// level of children, each collapsed.
//
// TLevelImage takes the hierarchy from a level view over the same data
// manager; TCodeImage from one integer code field whose decimal digits are
// cut into levels by a level array. Their shared walk lives in TTreeImage.
//
// Locking: an image belongs to one session. Source records are read under
// the data manager's read lock where these images walk it on their own;
// every row that points at a source record holds one reference on it.
#pragma once
#include "BookImages.h"
#include "LevelView.h"
#include "Levels.h"

namespace qrv {

// Row states of tree images.
constexpr Word TreeHasChildren = ImageGroupHeader;                              // 0x20
constexpr Word TreeCollapsed = ImageGroupHeader | ImageGroupCollapsed;          // 160
constexpr Word TreeExpanded = ImageGroupHeader;                                 // 32

class TTreeImage : public TBookImage {
 public:
  explicit TTreeImage(plat::TComponent* owner = nullptr);

  // Collapses an expanded row, expands a collapsed one; a leaf becomes 160.
  void SwitchRecordState(Integer recordIndex);
  // Expands the ancestors of key so that its row is listed.
  bool CheckRecordLocation(Integer key) override;
  void AjustRecord(void* buffer, Integer& nearest) override;
  Integer SearchRecord(Int64 searchHandle, Integer index, TDataField* field, const AnsiString& text) override;

  Integer RowLevel(Integer index) const { return Records()->GetRecordLevel(Records()->Records(index)); }
  Word RowState(Integer index) const { return Records()->GetRecordStatus(Records()->Records(index)); }

 protected:
  // The image can walk its tree (it has what the walk needs).
  virtual bool TreeReady() const = 0;
  virtual Integer ParentKey(Integer key) = 0;
  // Inserts the rows of buffer's children from position on.
  virtual void ExpandRow(void* buffer, Integer position) = 0;
  // The field whose change moves a record in the tree.
  virtual TDataField* TreeCodeField() = 0;
  // Whether key's record may show at all.
  virtual bool AcceptsKey(Integer key) { return true; }

  bool Listed(Integer index) const { return Records() && index >= 0 && index < Records()->Count(); }
  // A new row for a source record at position; answers the next position.
  Integer InsertRow(Integer position, void* buffer, Integer level, Word state);
};

class TLevelImage : public TTreeImage {
 public:
  explicit TLevelImage(plat::TComponent* owner = nullptr) : TTreeImage(owner) {}

  TLevelView* Levels() const { return FLevels; }
  void SetLevels(TLevelView* value) { FLevels = value; }

  // The top rows; a single top row with children is expanded at once.
  void ResetLevelRecords();
  // Inserts the children of key as rows from position on; answers the
  // position after them.
  Integer AddLevelRecords(Integer key, Integer position, bool asCode);
  // The list index of the row of key's parent; -1 when it is not listed.
  Integer GetRecordGroup(Integer key);
  // Code of a record the client makes beside or below its current row.
  void InitNewRecord(void* buffer, TXMLNodes* request);
  static bool AddLevelBuffer(void* buffer, plat::TObject* obj);

  // A filtering descendant answers true and decides per record.
  virtual bool CheckFilterBuffer(void* buffer) { return true; }
  virtual bool IsFiltered() { return false; }

 protected:
  bool TreeReady() const override { return FLevels != nullptr; }
  Integer ParentKey(Integer key) override { return FLevels->ParentOfKey(key, false); }
  void ExpandRow(void* buffer, Integer position) override;
  TDataField* TreeCodeField() override { return FLevels ? FLevels->CodeField() : nullptr; }
  bool AcceptsKey(Integer key) override;

 private:
  Integer NodeValue(const void* buffer) const;
  Integer AcceptedDepth(void* buffer);
  bool AcceptedBelow(Integer index, Integer level);

  TLevelView* FLevels = nullptr;
};

class TCodeImage : public TTreeImage {
 public:
  explicit TCodeImage(plat::TComponent* owner = nullptr) : TTreeImage(owner) {}

  TLevelArray& Levels() { return FLevels; }
  void SetLevels(const TLevelArray& value) { FLevels = value; }
  TDataField* GetKeyField();
  void SetKeyField(TDataField* value) { FKeyField = value; }
  TDataField* GetCodeField();
  void SetCodeField(TDataField* value) { FCodeField = value; }
  TDataField* GroupField() const { return FGroupField; }
  void SetGroupField(TDataField* value) { FGroupField = value; }

  void ResetLevelRecords();
  Integer AddLevelRecords(Integer code, Integer position);
  void InitNewRecord(void* buffer, TXMLNodes* request);

  bool FindCodeBuffer(Integer code, void*& recBuf);
  Integer KeyOfCode(Integer code);
  Integer CodeOfKey(Integer key);
  Integer ParentOfKey(Integer key);
  // Data manager indexes of code's children, in order.
  void GetCodeList(Integer code, std::vector<Integer>& list);

 protected:
  bool TreeReady() const override { return true; }
  Integer ParentKey(Integer key) override { return ParentOfKey(key); }
  void ExpandRow(void* buffer, Integer position) override;
  TDataField* TreeCodeField() override { return GetCodeField(); }

 private:
  Integer CodeLevel(Integer code) const { return std::max<Integer>(GetCodeLevel(code, FLevels, 8), 0); }

  TLevelArray FLevels{};
  TDataField* FKeyField = nullptr;
  TDataField* FCodeField = nullptr;
  TDataField* FGroupField = nullptr;
};

}  // namespace qrv
