// One hierarchical book in memory: the rows of one object type of the
// table Hierarchy (and, for a book with parameter fields, of its own
// parameter table), kept in the order GroupID, Code so that the children of
// a record form one contiguous range of the book.
//
// Rules:
//  1. Readers hold the book's read lock, writers its write lock; the
//     operations below take the lock they need themselves.
//  2. Every write that changes GroupID or Code goes through the data
//     layer's modify operation, which takes the record out of the order and
//     puts it back where the new values belong.
//  3. A new parent must be a record of the same book and neither the record
//     itself nor one of its descendants, or the subtree would leave the tree.
#pragma once
#include "PrjDataMan.h"

#include <memory>
#include <unordered_map>

namespace qrv {
struct IAnsiStrings;
struct IProcessor;
}  // namespace qrv

namespace books {

using plat::AnsiString;
using plat::Integer;

// Object types of the hierarchical books.
constexpr Integer otHierBookClass = 2069;  // a book as a whole
constexpr Integer otHierRecord = 6500;     // a record of any book
constexpr Integer otHierFirst = 6501;
constexpr Integer otHierLast = 6699;
constexpr bool IsHierBookType(Integer objType) { return objType >= otHierFirst && objType <= otHierLast; }

// Field positions of every book; parameter fields follow from hfParams on.
constexpr Integer hfID = 0;
constexpr Integer hfCode = 1;
constexpr Integer hfGroupID = 2;
constexpr Integer hfName = 3;
constexpr Integer hfFromDate = 4;
constexpr Integer hfTillDate = 5;
constexpr Integer hfVersion = 6;
constexpr Integer hfParams = 7;

extern const char* const BadParentMessage;

class THierBook : public qrv::TPrjDataManager {
 public:
  explicit THierBook(plat::TComponent* owner = nullptr) : TPrjDataManager(owner) {}

  const AnsiString& Title() const { return FTitle; }
  void SetTitle(const AnsiString& value) { FTitle = value; }
  const AnsiString& Mask() const { return FMask; }
  // Stores the mask with every "0" made "a", as the client reads it.
  void SetMask(const AnsiString& value);
  Integer ObjType() const { return static_cast<Integer>(Tag()); }

  // ---- reads (each under the read lock)
  // The text of record id by flags; false when the book has no such record.
  bool GetBookName(Integer id, Integer flags, AnsiString& text);
  // 1, 3 or 4: the code; 2: "code (name)"; any other: the name.
  AnsiString BookName(const void* rec, Integer flags);
  // The parent of record id; 0 at the top level and for a missing record.
  Integer GetGroupID(Integer id);
  // A new record below groupID starts with the parent's code.
  void InitNewRecord(void* buffer, Integer groupID);
  // Adds to list every record whose code and name joined contain text
  // (already upper-cased); true when the list holds any entry afterwards.
  bool MatchList(qrv::IAnsiStrings* list, const AnsiString& text);

  // ---- with the lock held by the caller
  void* FindRecord(Integer id);
  Integer IntOf(const void* rec, Integer field) { return GetField(field)->GetAsInteger(rec); }
  AnsiString TextOf(const void* rec, Integer field) { return GetField(field)->GetAsString(rec); }
  // The book's indices [first, last] of groupID's children; false when none.
  bool ChildRange(Integer groupID, Integer& first, Integer& last);
  bool HasChildren(Integer id) {
    Integer first = 0, last = 0;
    return ChildRange(id, first, last);
  }
  // Whether record id may be placed below groupID (0 is the top level).
  bool ValidParent(Integer id, Integer groupID);

  // ---- writes (each under the write lock)
  // Moves record id below groupID and writes it; false when the record is
  // missing, raises BadParentMessage for a parent ValidParent refuses.
  bool MoveRecord(Integer id, Integer groupID);
  // A new record below groupID (0: the top level); its identifier.
  Integer CreateChild(Integer groupID, const AnsiString& code, const AnsiString& name);

  // ---- script members of a record
  void GetResult(qrv::IProcessor* p, Integer index, Integer id);
  void SetResult(qrv::IProcessor* p, Integer index, Integer id);

  // Called by the relation (under the write lock) as records enter and
  // leave it: the records by key follow.
  void RecordListed(void* rec, bool added);
  void RelationReset() { FByKey.clear(); }

 protected:
  qrv::TRelation* CreateRelation() override;
  void DoAfterOperation(qrv::TDataOperation operation) override;

 private:
  // Runs change on a private copy of record id and writes it with the data
  // layer's modify; false when the record is missing.
  template <class F>
  bool ChangeRecord(Integer id, F change);
  void ReadMember(qrv::IProcessor* p, Integer index, const void* rec);

  AnsiString FTitle;
  AnsiString FMask;
  // Records by key: a record's key never changes while it is listed.
  std::unordered_map<Integer, void*> FByKey;
};

// Books are shared: a caller that holds one keeps it alive after the module
// has dropped it.
using THierBookRef = std::shared_ptr<THierBook>;

}  // namespace books
