/*
 * Turns the records of a hierarchical book into a flat list of rows, where each row holds its
 * depth, its expansion state and a pointer to its parent row. AddChildRecords fills the list from
 * the book's child ranges and goes deeper wherever a key is in FExpanded; resets, switched rows
 * and moved records rely on it. A parent stands before its descendants, and SubtreeEnd, RemoveRows
 * and the insert positions depend on that order. Inserting or deleting shifts the row indexes, so
 * the methods look a row up by key again after such a change.
 */
#include "uHierImage.h"

#include "DataFields.h"
#include "DataMan.h"
#include "DateUtils.h"
#include "Library.h"
#include "Relation.h"
#include "XMLTree.h"

#include <algorithm>
#include <vector>

namespace books {

namespace {

constexpr plat::Word RowExpanded = qrv::ImageGroupHeader;                                   // 0x20
constexpr plat::Word RowCollapsed = qrv::ImageGroupHeader | qrv::ImageGroupCollapsed;       // 0xA0
// The parent row's pointer follows the data image's own columns.
constexpr plat::Word ParentOffset = 19;
// Ancestors CheckRecordLocation climbs past before it gives up.
constexpr Integer MaxHiddenAncestors = 16;

}  // namespace

THierImage::THierImage(plat::TComponent* owner) : TBookImage(owner) {
  SetHandleLevels(true);
  AssignCompareRecords([this](const void* a, const void* b, Integer n) {
    // Both rows are lifted to the same depth, then to the two siblings
    // below their nearest common ancestor: subtrees stay together, siblings
    // follow the client's order and a row comes before its descendants.
    const Integer la = Depth(a), lb = Depth(b);
    // At most one of the next two loops runs, the one for the deeper row. For a row A1 below A
    // compared with a top-level row B, x climbs once to A, and A and B are then compared as
    // siblings because both parents are nil.
    const void* x = a;
    const void* y = b;
    for (Integer i = la; i > lb; --i) x = ParentOf(x);
    for (Integer i = lb; i > la; --i) y = ParentOf(y);
    while (x != y && ParentOf(x) != ParentOf(y)) {
      x = ParentOf(x);
      y = ParentOf(y);
    }
    // x and y meet when one row is an ancestor of the other, or both are the same row. No field
    // comparison applies then and the depth decides: A (0) against its child A1 (1) gives -1.
    const Integer r = x == y ? 0 : SortCompareRecords(x, y, n);
    return r != 0 ? r : (la < lb ? -1 : (la > lb ? 1 : 0));
  });
}

// The rows go while the book they point into is still held.
THierImage::~THierImage() { DoneRecords(); }

void THierImage::Rebind(const THierBookRef& book) {
  // The old rows go while FBook still holds the old book, and FBook is assigned last, so that book
  // is let go only after the image has been pointed at the new one. The expanded keys belonged to
  // the old book and go too.
  DoneRecords();
  FExpanded.clear();
  SetDataMan(book.get());
  FBook = book;
}

qrv::TRelation* THierImage::CreateRecords() {
  qrv::TRelation* relation = TBookImage::CreateRecords();
  // ParentOf and SetParentOf read and write this column by the same offset and size, so all three
  // places must change together.
  relation->AddSector("Parent", ParentOffset, sizeof(void*), qrv::sdtPointer);
  return relation;
}

void* THierImage::ParentOf(const void* rec) const {
  void* parent = nullptr;
  Records()->ReadBufSector(rec, &parent, ParentOffset, sizeof(void*));
  return parent;
}

void THierImage::SetParentOf(void* rec, void* parent) {
  Records()->WriteBufSector(rec, &parent, ParentOffset, sizeof(void*));
}

Integer THierImage::Depth(const void* rec) const {
  Integer depth = 0;
  // A top-level row has a nil parent and so depth 0. The cost grows with the depth, as the chain
  // is climbed on each call.
  for (const void* p = ParentOf(rec); p; p = ParentOf(p)) ++depth;
  return depth;
}

Integer THierImage::RowLevel(Integer index) const { return Records()->GetRecordLevel(Records()->Records(index)); }

plat::Word THierImage::RowState(Integer index) const { return Records()->GetRecordStatus(Records()->Records(index)); }

Integer THierImage::ViewDate() const {
  qrv::IClientSession* session = Context() ? Context()->Session() : nullptr;
  // Without a session, or for an administrator, the date is 0 and Visible lets every record
  // through. Otherwise the session's own date counts, and IntDate() when that is 0.
  if (!session || session->IsAdmin()) return 0;
  const Integer used = session->GetUsedDate();
  return used != 0 ? used : qrv::IntDate();
}

bool THierImage::Visible(const void* buffer, Integer date) {
  if (date == 0) return true;
  // Both ends are inclusive and 0 leaves an end open: with from 100 and till 0, date 100 is shown
  // and date 99 is not.
  const Integer from = FBook->IntOf(buffer, hfFromDate), till = FBook->IntOf(buffer, hfTillDate);
  return (from == 0 || from <= date) && (till == 0 || date <= till);
}

Integer THierImage::AddChildRecords(void* parent, Integer position, Integer skipKey) {
  THierBook* book = FBook.get();
  Integer first = 0, last = 0;
  // A negative position becomes the last row's index, so the increment at the insertion appends.
  if (position < 0) position = Records()->Count() - 1;
  if (!book || !book->ChildRange(parent ? RecKey(parent) : 0, first, last)) return position;
  const Integer date = ViewDate();
  // The depth is taken once, since all rows of this call share the parent; deeper rows get theirs
  // in the recursive call.
  const auto level = static_cast<plat::Word>(parent ? Depth(parent) + 1 : 0);
  for (Integer i = first; i <= last; ++i) {
    void* buffer = book->GetRecord(i);
    const Integer key = book->IntOf(buffer, hfID);
    // skipKey leaves out a record whose row the caller inserts itself, which would otherwise
    // appear twice.
    if (key == skipKey || !Visible(buffer, date)) continue;
    void* rec = NewImageRecord(key, buffer);
    // The parent is set before the recursion below, because the child call works out its level by
    // climbing these pointers.
    SetParentOf(rec, parent);
    Records()->SetRecordLevel(rec, level);
    Records()->Insert(++position, rec);
    if (!book->HasChildren(key)) {
      Records()->SetRecordStatus(rec, 0);
      continue;
    }
    if (IsExpanded(key)) {
      Records()->SetRecordStatus(rec, RowExpanded);
      // The recursion returns the last row of the child's subtree, so the next sibling lands
      // behind it. With the parent at row 4 and a first child that shows two rows of its own, that
      // child is row 5, its rows 6 and 7, and the next sibling row 8.
      position = AddChildRecords(rec, position, skipKey);
    } else {
      Records()->SetRecordStatus(rec, RowCollapsed);
    }
  }
  return position;
}

void THierImage::ResetRecords(Integer) {
  if (!Records() || !FBook) return;
  ClearRecords();
  // With no expanded keys left, the fill below yields only top-level rows, those with children
  // collapsed.
  FExpanded.clear();
  {
    qrv::TDataReadHold hold(FBook.get());
    AddChildRecords(nullptr, -1, 0);
    if (!IndexFieldNames().empty()) OrderRecords();
  }
  SetTag(GroupID());
}

void THierImage::SortRows(Integer first, Integer last) {
  // The hierarchical order keeps every other subtree where it is, so
  // ordering the whole list places the new rows among their siblings.
  if (!IndexFieldNames().empty() && first < last) OrderRecords();
}

void THierImage::SwitchRecordState(Integer index) {
  if (!Records() || index < 0 || index >= Records()->Count() || !FBook) return;
  void* rec = Records()->Records(index);
  const Integer key = RecKey(rec);
  qrv::TDataReadHold hold(FBook.get());
  // The state comes from FExpanded, not from the row's status, so the two must be changed together
  // as both branches do.
  if (!IsExpanded(key)) {
    Records()->SetRecordStatus(rec, RowExpanded);
    FExpanded.insert(key);
    const Integer last = AddChildRecords(rec, index, 0);
    SortRows(index + 1, last);
    return;
  }
  Records()->SetRecordStatus(rec, RowCollapsed);
  FExpanded.erase(key);
  // SubtreeEnd goes by the levels of the rows still in the list; for a row that shows nothing
  // below it the range is empty and nothing is removed.
  RemoveRows(index + 1, SubtreeEnd(index));
}

bool THierImage::CheckRecordLocation(Integer key) {
  if (!Records() || !FBook || RowOfKey(key) >= 0) return true;
  std::vector<Integer> ancestors;
  Integer hidden = 0;
  // Climbs from the record to its nearest ancestor that has a row, collecting the keys on the way.
  // The limit ends the climb at the 17th ancestor without a row, so a cycle among the parents
  // cannot loop forever.
  for (Integer parent = FBook->GetGroupID(key); parent != 0; parent = FBook->GetGroupID(parent)) {
    ancestors.push_back(parent);
    if (RowOfKey(parent) >= 0) break;
    if (++hidden > MaxHiddenAncestors) {
      plat::WriteLogInfo("assetobj", "Recursion:CheckRecordLocation", 13, parent);
      break;
    }
  }
  // Goes from the outermost ancestor inwards, because expanding one is what gives the next its
  // row. An ancestor that comes up already expanded is passed over, as switching it would collapse
  // it.
  for (auto it = ancestors.rbegin(); it != ancestors.rend(); ++it) {
    const Integer row = RowOfKey(*it);
    if (row >= 0 && (RowState(row) & qrv::ImageGroupCollapsed)) SwitchRecordState(row);
  }
  return true;
}

Integer THierImage::SubtreeEnd(Integer row) const {
  // Deeper rows directly after the row are its descendants. With levels 0, 1, 2, 1, 0 the subtree
  // of row 0 ends at row 3, and that of row 3 at row 3 itself.
  const Integer level = RowLevel(row);
  while (row + 1 < Records()->Count() && RowLevel(row + 1) > level) ++row;
  return row;
}

void THierImage::RemoveRows(Integer first, Integer last) {
  // Runs backwards so that a deletion does not shift the rows still to go. The pointer is fetched
  // first, since the row can't be reached by index after Delete.
  for (Integer i = last; i >= first; --i) {
    void* row = Records()->Records(i);
    Records()->Delete(i);
    FreeImageRecord(row);
  }
}

// A posted record goes below its parent's row: a collapsed parent is
// expanded first, and rows of the record's own former subtree go (the
// record shows collapsed where it lands).
void THierImage::AjustRecord(void* buffer, Integer& nearest) {
  void* source = nullptr;
  if (!FBook || !CheckSourceBuffer(buffer, source)) return TBookImage::AjustRecord(buffer, nearest);
  const Integer key = RecKey(buffer);
  const Integer groupID = FBook->IntOf(source, hfGroupID);
  const Integer at = Records()->IndexOf(buffer);
  // The parent pointer still shows where the row stood before the posting, while groupID comes
  // from the book's record. Comparing the two, with 0 for the top level, tells whether the record
  // has moved.
  const void* former = at >= 0 ? ParentOf(buffer) : nullptr;
  if (at >= 0 && (former ? RecKey(former) : 0) == groupID) {
    // Still below the same parent: the row keeps its place and subtree.
    if (!IndexFieldNames().empty()) OrderRecords();
    nearest = Records()->IndexOf(buffer);
    return;
  }
  if (at >= 0) {
    // The descendants are freed, but the row itself is only taken off the list, as the same buffer
    // is inserted again below.
    RemoveRows(at + 1, SubtreeEnd(at));
    Records()->Delete(at);
  }
  Records()->SetRecordStatus(buffer, FBook->HasChildren(key) ? RowCollapsed : 0);
  FExpanded.erase(key);
  // Looked up only after the removals, which may have shifted the parent's row. Without a parent
  // row the record goes to the end of the list at level 0.
  const Integer row = groupID != 0 ? RowOfKey(groupID) : -1;
  void* parent = row >= 0 ? Records()->Records(row) : nullptr;
  Integer position = Records()->Count();
  if (parent) {
    if (!IsExpanded(groupID)) {
      FExpanded.insert(groupID);
      // The parent's other children are filled in without this record, whose own buffer follows
      // them at the end of the parent's subtree.
      AddChildRecords(parent, row, key);
    }
    Records()->SetRecordStatus(parent, RowExpanded);
    position = SubtreeEnd(row) + 1;
  }
  SetParentOf(buffer, parent);
  Records()->SetRecordLevel(buffer, static_cast<plat::Word>(parent ? Depth(parent) + 1 : 0));
  Records()->Insert(position, buffer);
  if (!IndexFieldNames().empty()) OrderRecords();
  nearest = Records()->IndexOf(buffer);
}

void THierImage::RecordDeleted() {
  if (!Records() || !FBook) return;
  qrv::TDataReadHold hold(FBook.get());
  // A row whose last child is gone loses its header state; the rows themselves stay where they
  // are.
  for (Integer i = 0; i < Records()->Count(); ++i) {
    void* rec = Records()->Records(i);
    if ((Records()->GetRecordStatus(rec) & qrv::ImageGroupHeader) && !FBook->HasChildren(RecKey(rec)))
      Records()->SetRecordStatus(rec, 0);
  }
}

void THierImage::PrepareNewRecord(void* buffer, qrv::TXMLNodes* request) {
  const auto index = static_cast<Integer>(request->GetIntVal("RecordIndex"));
  if (!Records() || !FBook || index < 0 || index >= Records()->Count()) return;
  // Beside a row with ID 40 at level 1, the new record takes that row's parent and level 1; as its
  // child it takes group 40 and level 2.
  const Integer id = RecKey(Records()->Records(index));
  Integer level = RowLevel(index);
  Integer groupID = 0;
  if (request->GetBoolVal("Child")) {
    groupID = id;
    ++level;
  } else {
    groupID = FBook->GetGroupID(id);
  }
  FBook->GetField(hfGroupID)->SetAsInteger(buffer, groupID);
  FBook->InitNewRecord(buffer, groupID);
  request->NodeByName("RecordSet\\Records\\Record", true)->SetIntVal("RecordLevel", level);
}

}  // namespace books
