// One session's tree view of a hierarchical book in the web grid. Only the
// children of expanded rows are in the image; a row's level is its depth
// and its state 0 (no children), 0x20 (expanded) or 0xA0 (collapsed). The
// image remembers every record the user expanded, also below a collapsed
// ancestor, so expanding the ancestor again shows them expanded.
//
// The image keeps a hold of its book: a book the module drops (reopened or
// released) stays alive while its rows still point at its records, and the
// module binds the image to the rebuilt book on its next request (Rebind).
//
// Locking: an image belongs to one session; it reads its book under the
// book's read lock.
#pragma once
#include "BookImages.h"
#include "uHierBook.h"

#include <unordered_set>

namespace books {

class THierImage : public qrv::TBookImage {
 public:
  explicit THierImage(plat::TComponent* owner = nullptr);
  ~THierImage() override;

  THierBook* Book() const { return FBook.get(); }
  const THierBookRef& BookRef() const { return FBook; }
  // Binds the image to book: every row of a former book goes first.
  void Rebind(const THierBookRef& book);

  // Expands a collapsed row, collapses an expanded one.
  void SwitchRecordState(Integer index);
  void ResetRecords(Integer info) override;
  bool CheckRecordLocation(Integer key) override;
  void AjustRecord(void* buffer, Integer& nearest) override;
  void RecordDeleted() override;
  qrv::TRelation* CreateRecords() override;
  // A new grid row below (Child) or beside row RecordIndex of the request.
  void PrepareNewRecord(void* buffer, qrv::TXMLNodes* request);

  bool IsExpanded(Integer key) const { return FExpanded.count(key) != 0; }
  Integer RowLevel(Integer index) const;
  plat::Word RowState(Integer index) const;

 private:
  // Inserts the shown children of parent (nil: the top level) after row
  // position (-1: appended), all but skipKey; answers the row of the last
  // one inserted (position when none).
  Integer AddChildRecords(void* parent, Integer position, Integer skipKey);
  // The last row of row's subtree.
  Integer SubtreeEnd(Integer row) const;
  void RemoveRows(Integer first, Integer last);
  // Places the new rows [first, last] among their siblings in the client's
  // order; the hierarchical order keeps every other row where it was.
  void SortRows(Integer first, Integer last);
  // The date a record must be valid on; 0 shows every record.
  Integer ViewDate() const;
  void* ParentOf(const void* rec) const;
  void SetParentOf(void* rec, void* parent);
  Integer Depth(const void* rec) const;
  bool Visible(const void* buffer, Integer date);
  // A row with key; -1 when none.
  Integer RowOfKey(Integer key) const { return IndexOfKey(key); }

  THierBookRef FBook;
  std::unordered_set<Integer> FExpanded;
};

}  // namespace books
