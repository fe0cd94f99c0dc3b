// The tree of subdivisions as it lies in the level codes of their table:
// the record of an identifier or a code, the nearest existing ancestor,
// the index range of a subtree and the walks that list the subdivisions
// below one.
//
// Invariants the tree keeps on any table content (the database has no
// unique constraint on codes, and rows may come from elsewhere):
//  1. A parent is always a strictly shorter code: a twin of a code is
//     neither its parent nor its child, and every walk up ends at the top.
//  2. A record whose code is 0 or below has neither parent nor children.
//  3. Every walk moves forward through its index range, so it visits each
//     record at most once and ends.
// Lookups by code take the first record of that code in index order.
//
// The tree keeps no lock: its caller holds the table's read lock for as
// long as it uses what the tree answers (buffers and indexes).
#pragma once
#include "SysTypes.h"

#include <algorithm>
#include <functional>
#include <span>
#include <vector>

namespace qrv {
class TDataManager;
class TDataField;
class TLevelView;
}  // namespace qrv

namespace departs {

using plat::Integer;

// Whether an identifier is among ids, kept in ascending order.
inline bool ListedID(const std::vector<Integer>& ids, Integer id) {
  return std::binary_search(ids.begin(), ids.end(), id);
}

// Whether a record is taken into a list.
using TDepCheck = std::function<bool(const void* buffer)>;

class TDepTree {
 public:
  TDepTree(qrv::TDataManager* table, qrv::TLevelView* levels, qrv::TDataField* id, qrv::TDataField* code)
      : FTable(table), FLevels(levels), FID(id), FCode(code) {}

  void* ByID(Integer id) const;
  // The record whose code parts are parts (the first part the code itself);
  // parts beyond the table's code parts are not read, missing ones are 0.
  void* ByCode(std::span<const Integer> parts) const;
  void* ByKey(Integer key, bool byCode) const;
  Integer IDOf(const void* buffer) const;
  Integer CodeOf(const void* buffer) const;

  // The nearest existing ancestor; nil at the top.
  void* Parent(const void* buffer) const;
  // The number of existing ancestors.
  Integer Level(const void* buffer) const;
  // The index range of the records below buffer (of the whole table for
  // nil); false when there are none.
  bool Descendants(const void* buffer, Integer& first, Integer& last) const;
  // The field's value, taken from the closest ancestor with a value when
  // the record lacks one, else 0. missing decides what else counts as
  // lacking (a null value always does).
  Integer Inherited(const void* buffer, qrv::TDataField* field,
                    const std::function<bool(Integer)>& missing = nullptr) const;
  // The last code of the subtree of code (0: of the whole code space).
  Integer LastCode(Integer code) const;

  // The identifiers of the records below root (nil: the top) chosen by the
  // list flags of the subdivisions service, in code order. Without the
  // descendants flag, a child check refuses stands aside for its own
  // children (to any depth), except when only leaves are asked for.
  void Walk(const void* root, Integer flags, const TDepCheck& check, std::vector<Integer>& ids) const;

 private:
  qrv::TDataManager* FTable = nullptr;
  qrv::TLevelView* FLevels = nullptr;
  qrv::TDataField* FID = nullptr;
  qrv::TDataField* FCode = nullptr;
};

}  // namespace departs
