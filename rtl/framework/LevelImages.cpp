/*
 * Keeps the flat row list of a tree grid in step with a hierarchical source, listing only the rows
 * of open branches. The shared base class opens and closes rows, reveals a hidden record by
 * opening its ancestors, and searches the source; it reaches the hierarchy through virtual hooks
 * for the parent key and for inserting children. One descendant answers them from a level view and
 * can filter, the other from the digits of a code field. Both fill the top rows by asking for the
 * children of 0, and later expansions run the same insertion with the row's own value.
 */
#include "LevelImages.h"

#include "DataMan.h"
#include "Relation.h"
#include "Sectors.h"

#include <array>

namespace qrv {

// ---- TTreeImage ------------------------------------------------------------------

TTreeImage::TTreeImage(plat::TComponent* owner) : TBookImage(owner) { SetHandleLevels(true); }

// The returned position lets callers chain inserts: three rows put in from 5 land at 5, 6 and 7,
// and the caller goes on at 8. A negative level becomes 0 before the cast to Word, where it would
// wrap to a large number.
Integer TTreeImage::InsertRow(Integer position, void* buffer, Integer level, Word state) {
  void* rec = NewImageRecord(GetKeyOfBuffer(buffer), buffer);
  Records()->SetRecordLevel(rec, static_cast<Word>(std::max<Integer>(level, 0)));
  Records()->SetRecordStatus(rec, state);
  Records()->Insert(position, rec);
  return position + 1;
}

void TTreeImage::SwitchRecordState(Integer recordIndex) {
  if (!TreeReady() || !Listed(recordIndex) || !DataMan()) return;
  TDataReadHold read(DataMan());
  const Integer level = RowLevel(recordIndex);
  // Each deletion moves the next row up, so the same index is looked at again. With levels 0, 1,
  // 2, 1, 0 and the first row switched, three rows go and the last 0 stops the loop.
  while (Listed(recordIndex + 1) && RowLevel(recordIndex + 1) > level) {
    void* rec = Records()->Records(recordIndex + 1);
    Records()->Delete(recordIndex + 1);
    FreeImageRecord(rec);
  }
  void* row = Records()->Records(recordIndex);
  if (!(Records()->GetRecordStatus(row) & ImageGroupCollapsed)) {
    Records()->SetRecordStatus(row, TreeCollapsed);
    return;
  }
  void* buffer = nullptr;
  // Without a source record the row simply stays collapsed.
  if (!CheckSourceBuffer(row, buffer)) return;
  ExpandRow(buffer, recordIndex + 1);
  // Children were inserted after recordIndex, so the index still names the same row.
  Records()->SetRecordStatus(Records()->Records(recordIndex), TreeExpanded);
}

// False means the key was refused; true does not promise a row, so AjustRecord and SearchRecord
// look the index up afterwards. SwitchRecordState takes the read hold again inside this one, so
// holds must nest.
bool TTreeImage::CheckRecordLocation(Integer key) {
  if (!Records() || !TreeReady() || !DataMan() || IndexOfKey(key) >= 0) return true;
  TDataReadHold read(DataMan());
  if (!AcceptsKey(key)) return false;
  std::vector<Integer> chain;
  // Climbs to the first listed ancestor. For key 9 under 5 under 2, with 2 listed, chain becomes
  // 5, 2.
  for (Integer ancestor = ParentKey(key); ancestor != 0; ancestor = ParentKey(ancestor)) {
    chain.push_back(ancestor);
    if (IndexOfKey(ancestor) >= 0) break;
  }
  // Outermost first, because 5 can get a row only once 2 is open. An ancestor still without a row,
  // such as one a filter rejects, is passed over.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const Integer index = IndexOfKey(*it);
    if (index < 0) continue;
    // An expanded row that lacks the child is collapsed and opened afresh.
    if (!(RowState(index) & ImageGroupCollapsed)) SwitchRecordState(index);
    SwitchRecordState(index);
  }
  return true;
}

// A changed code can move a record together with its branch, so the list is reset and the record
// revealed again instead of one row being shifted.
void TTreeImage::AjustRecord(void* buffer, Integer& nearest) {
  TDataField* code = TreeCodeField();
  void* source = nullptr;
  if (Records() && TreeReady() && code && CheckSourceBuffer(buffer, source) && code->GetModified(source)) {
    const Integer key = GetKeyOfBuffer(source);
    // A record already in the list is left to the reset; freeing it here would leave the list
    // pointing at freed memory.
    if (Records()->IndexOf(buffer) < 0) FreeImageRecord(buffer);
    ResetRecords(0);
    CheckRecordLocation(key);
    nearest = IndexOfKey(key);
    return;
  }
  TDataImage::AjustRecord(buffer, nearest);
}

// Walks source records, not rows, so a match inside a collapsed branch is found and its ancestors
// opened. The record of the starting row is itself tested first.
Integer TTreeImage::SearchRecord(Int64 searchHandle, Integer index, TDataField* field, const AnsiString& text) {
  if (!TreeReady() || !Listed(index) || !field || !DataMan()) return -1;
  TDataManager* dataMan = DataMan();
  TDataReadHold read(dataMan);
  TSector* id = dataMan->Relation()->FindSector("ID");
  if (!id) return -1;
  const Integer startKey = RecKey(Records()->Records(index));
  // If the starting key is not in the source, from ends at RecordCount and the search gives -1.
  Integer from = 0;
  while (from < dataMan->RecordCount() && id->GetBufInteger(dataMan->GetRecord(from)) != startKey) ++from;
  for (Integer i = from; i < dataMan->RecordCount() && SearchActive(searchHandle); ++i) {
    void* buffer = dataMan->GetRecord(i);
    if (field->Calculated()) dataMan->CheckCalcRecord(Context(), buffer, true);
    if (!CompareSearchText(field->GetDisplayText(buffer, Context()), text)) continue;
    const Integer key = GetKeyOfBuffer(buffer);
    CheckRecordLocation(key);
    return IndexOfKey(key);
  }
  return -1;
}

// ---- TLevelImage -----------------------------------------------------------------

bool TLevelImage::AddLevelBuffer(void* buffer, plat::TObject* obj) {
  if (auto* list = dynamic_cast<plat::TList*>(obj)) list->Add(buffer);
  return true;
}

// The result is a key or a code and must agree with the asCode flag passed along with it, which
// ResetLevelRecords and ExpandRow set to true exactly when the view does not use keys.
Integer TLevelImage::NodeValue(const void* buffer) const {
  if (FLevels->UsingKeys()) return FLevels->KeyOfBuffer(buffer);
  TDataField* code = FLevels->CodeField() ? FLevels->CodeField() : FLevels->GetGroup(0)->Field;
  return code ? code->GetAsInteger(buffer) : 0;
}

void TLevelImage::ResetLevelRecords() {
  if (!FLevels || !Records()) return;
  AddLevelRecords(0, 0, !FLevels->UsingKeys());
  if (Records()->Count() == 1 && (RowState(0) & TreeHasChildren)) SwitchRecordState(0);
}

// Ancestors that the filter accepts.
Integer TLevelImage::AcceptedDepth(void* buffer) {
  // Serves as the row level under a filter: a record with two ancestors, one of them rejected, is
  // shown at level 1, so the indentation has no gap.
  Integer depth = 0;
  for (void* parent = FLevels->ParentOfBuffer(buffer); parent; parent = FLevels->ParentOfBuffer(parent))
    if (CheckFilterBuffer(parent)) ++depth;
  return depth;
}

// Relies on a branch directly following its head in the source. From level 1, with 2, 3, 1
// following, the first two are tested and the 1 ends the scan.
bool TLevelImage::AcceptedBelow(Integer index, Integer level) {
  TDataManager* dataMan = DataMan();
  for (Integer next = index + 1; next < dataMan->RecordCount(); ++next) {
    void* below = dataMan->GetRecord(next);
    if (FLevels->LevelOfBuffer(below, false) <= level) return false;
    if (CheckFilterBuffer(below)) return true;
  }
  return false;
}

Integer TLevelImage::AddLevelRecords(Integer key, Integer position, bool asCode) {
  if (!FLevels || !Records()) return position;
  TDataManager* dataMan = DataMan();
  plat::TList children;
  FLevels->LookupItems(key, &TLevelImage::AddLevelBuffer, &children, liIndexes, asCode);
  const bool filtered = IsFiltered();
  for (Integer c = 0; c < children.Count(); ++c) {
    // With liIndexes the list's pointer slots carry record indexes, not buffers, hence the cast
    // back.
    const Integer index = static_cast<Integer>(reinterpret_cast<NativeInt>(children.Items(c)));
    void* buffer = dataMan->GetRecord(index);
    const Integer level = FLevels->LevelOfBuffer(buffer, false);
    if (!filtered) {
      void* next = dataMan->GetRecord(index + 1);
      const bool parent = next && FLevels->LevelOfBuffer(next, false) > level;
      position = InsertRow(position, buffer, level, parent ? TreeCollapsed : 0);
    } else if (CheckFilterBuffer(buffer)) {
      position = InsertRow(position, buffer, AcceptedDepth(buffer), AcceptedBelow(index, level) ? TreeCollapsed : 0);
    } else if (FLevels->CodeField()) {
      // Accepted records below a rejected one move up into its place.
      position = AddLevelRecords(FLevels->CodeField()->GetAsInteger(buffer), position, true);
    }
  }
  return position;
}

void TLevelImage::ExpandRow(void* buffer, Integer position) {
  AddLevelRecords(NodeValue(buffer), position, !FLevels->UsingKeys());
}

// Ancestors are not asked, since AddLevelRecords can lift an accepted record out of a rejected
// parent.
bool TLevelImage::AcceptsKey(Integer key) {
  if (!IsFiltered()) return true;
  void* buffer = nullptr;
  return DataMan()->FindInt32KeyBuffer(key, buffer) && CheckFilterBuffer(buffer);
}

Integer TLevelImage::GetRecordGroup(Integer key) {
  if (!Records() || !FLevels || key == 0) return 0;
  TDataReadHold read(DataMan());
  return IndexOfKey(FLevels->ParentOfKey(key, false));
}

// With no listed row the view starts from key 0 and no RecordLevel is written. Otherwise a child
// of a row at level 2 gets 3 and a sibling gets 2.
void TLevelImage::InitNewRecord(void* buffer, TXMLNodes* request) {
  if (!FLevels) return;
  const Integer index = static_cast<Integer>(request->GetIntVal("RecordIndex"));
  if (!Listed(index)) {
    FLevels->InitNewRecord(buffer, 0, false, false);
    return;
  }
  const bool child = request->GetBoolVal("Child");
  FLevels->InitNewRecord(buffer, RecKey(Records()->Records(index)), child, false);
  request->NodeByName("RecordSet\\Records\\Record", true)->SetIntVal("RecordLevel", RowLevel(index) + (child ? 1 : 0));
}

// ---- TCodeImage ------------------------------------------------------------------

TDataField* TCodeImage::GetKeyField() {
  // Looked up once and kept; setting the field to null brings a new lookup. GetCodeField works the
  // same way.
  if (!FKeyField && DataMan()) FKeyField = DataMan()->FindField(DataMan()->KeyFieldNames());
  return FKeyField;
}

TDataField* TCodeImage::GetCodeField() {
  if (!FCodeField && DataMan()) FCodeField = DataMan()->FindField(DataMan()->IndexFieldNames());
  return FCodeField;
}

bool TCodeImage::FindCodeBuffer(Integer code, void*& recBuf) {
  recBuf = nullptr;
  if (!DataMan()) return false;
  // With a group field the search goes by group first and then code, so equal codes in different
  // groups stay apart.
  if (!FGroupField) return DataMan()->FindInt32OrderBuffer(code, recBuf);
  const std::array<Integer, 2> values{GroupID(), code};
  return DataMan()->FindInt32OrderBuffer(std::span<const Integer>(values), recBuf);
}

Integer TCodeImage::KeyOfCode(Integer code) {
  void* buffer = nullptr;
  return FindCodeBuffer(code, buffer) && GetKeyField() ? GetKeyField()->GetAsInteger(buffer) : 0;
}

Integer TCodeImage::CodeOfKey(Integer key) {
  void* buffer = nullptr;
  return DataMan() && DataMan()->FindInt32KeyBuffer(key, buffer) && GetCodeField()
             ? GetCodeField()->GetAsInteger(buffer)
             : 0;
}

// The nearest ancestor code that has a record: codes of missing levels
// are passed over.
Integer TCodeImage::ParentOfKey(Integer key) {
  if (!DataMan() || !GetCodeField()) return 0;
  TDataReadHold read(DataMan());
  Integer code = CodeOfKey(key);
  if (code == 0) return 0;
  // Ends only because GetCodeParent comes down to 0 at the outermost level.
  for (code = GetCodeParent(code, FLevels); code != 0; code = GetCodeParent(code, FLevels)) {
    void* buffer = nullptr;
    if (FindCodeBuffer(code, buffer)) return GetKeyField() ? GetKeyField()->GetAsInteger(buffer) : 0;
  }
  return 0;
}

// Takes the whole code range below code, then keeps records whose nearest existing ancestor is
// code's own record. With one digit per level and records 100, 110, 111 and 121, the children of
// 100 are 110 and 121, as 120 is missing. The indexes hold only while the source is unchanged.
void TCodeImage::GetCodeList(Integer code, std::vector<Integer>& list) {
  TDataManager* dataMan = DataMan();
  if (!dataMan || !GetKeyField()) return;
  const Integer parentKey = code != 0 ? KeyOfCode(code) : 0;
  const Integer from = code != 0 ? code + 1 : 0;
  const Integer to = GetLastCode(code, FLevels);
  Integer first = 0, last = -1;
  bool found = false;
  if (FGroupField) {
    const TConstValue start[] = {TConstValue(GroupID()), TConstValue(from)};
    const TConstValue end[] = {TConstValue(GroupID()), TConstValue(to)};
    found = dataMan->GetRange(TConstValues(start), TConstValues(end), first, last);
  } else {
    found = dataMan->GetInt32Range(from, to, first, last);
  }
  if (!found) return;
  for (Integer i = first; i <= last; ++i)
    if (ParentOfKey(GetKeyField()->GetAsInteger(dataMan->GetRecord(i))) == parentKey) list.push_back(i);
}

void TCodeImage::ResetLevelRecords() {
  if (Records()) AddLevelRecords(0, 0);
}

Integer TCodeImage::AddLevelRecords(Integer code, Integer position) {
  if (!Records() || !GetCodeField()) return position;
  TDataManager* dataMan = DataMan();
  std::vector<Integer> children;
  GetCodeList(code, children);
  for (Integer index : children) {
    void* buffer = dataMan->GetRecord(index);
    // The level comes from the code's digits, so a row whose direct parent is missing keeps its
    // deeper level.
    const Integer level = CodeLevel(GetCodeField()->GetAsInteger(buffer));
    void* next = dataMan->GetRecord(index + 1);
    const bool parent = next && CodeLevel(GetCodeField()->GetAsInteger(next)) > level;
    position = InsertRow(position, buffer, level, parent ? TreeCollapsed : 0);
  }
  return position;
}

void TCodeImage::ExpandRow(void* buffer, Integer position) {
  if (GetCodeField()) AddLevelRecords(GetCodeField()->GetAsInteger(buffer), position);
}

void TCodeImage::InitNewRecord(void* buffer, TXMLNodes* request) {
  if (!GetCodeField()) return;
  const Integer index = static_cast<Integer>(request->GetIntVal("RecordIndex"));
  const bool listed = Listed(index);
  const Integer baseCode = listed ? CodeOfKey(RecKey(Records()->Records(index))) : 0;
  const Integer baseLevel = listed ? RowLevel(index) : 0;
  const bool child = request->GetBoolVal("Child");
  // A full level has no next code: the new sibling is refused, never given
  // the parent's own code.
  GetCodeField()->SetAsInteger(
      buffer, child ? GetFirstChildCode(baseCode, FLevels) : GetNextCodeChecked(baseCode, FLevels));
  // Lookups by code include the group, so the new record must carry the current one to be found.
  if (FGroupField) FGroupField->SetAsInteger(buffer, GroupID());
  request->NodeByName("RecordSet\\Records\\Record", true)->SetIntVal("RecordLevel", baseLevel + (child ? 1 : 0));
}

}  // namespace qrv
