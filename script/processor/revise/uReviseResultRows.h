// TReviseResultRows: finds the result row of a grouping key. The result
// list is ordered by the key, but a binary search per source record and an
// insertion in the middle of the list per new row make a run with many
// groups cost the square of its rows. When the key columns are whole
// numbers compared by value, a hash of the key finds a row in constant
// time, and new rows wait outside the list until Place puts them all in at
// once. Other keys (texts, floats compared within a tolerance, a list
// whose order a hook decides) take the ordered search.
//
// What stays true:
//  1. Every row of the list and every waiting row is in the hash (hashed
//     mode) under its key as it was when it went in; a row found always
//     compares equal to the sought key. A value step that writes a key
//     column through the row it is handed changes no change count, so the
//     row stays filed (and ordered) under its old key.
//  2. Waiting rows are records of the list not yet in it; Place must run
//     before anyone else looks at the list (a script called back) and
//     before the engine ends.
//  3. FSeen is the list's change count after the last change made here; a
//     different count means someone else changed the list: Resync reads it
//     again.
#pragma once
#include "StaticSet.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace ablrunner {

class TReviseResultRows {
 public:
  explicit TReviseResultRows(qrv::TStaticList* list);

  // The row whose key columns compare equal to those of rec; nil when none.
  void* Find(const void* rec);
  // rec (a record made by the list, in none) becomes the row of its key.
  void Add(void* rec);
  // Puts the waiting rows into the list in their order.
  void Place();
  // Reads the list again when someone else changed it. False when row (not
  // nil) is no longer one of its rows.
  bool Resync(const void* row);
  bool Hashed() const { return FHashed; }

 private:
  void Rebuild();
  std::uint64_t HashOf(const void* rec) const;
  bool SameKey(const void* rec, const void* row) const;

  qrv::TStaticList* FList = nullptr;
  const qrv::TOrderSector* FOrder = nullptr;
  std::vector<qrv::TSector*> FKeys;
  bool FHashed = false;
  std::unordered_multimap<std::uint64_t, void*> FRows;
  std::vector<void*> FWaiting;
  plat::UInt64 FSeen = 0;
};

}  // namespace ablrunner
