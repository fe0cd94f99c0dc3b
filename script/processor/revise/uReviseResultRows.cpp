/*
 * Finds and adds rows of an ordered list by key, either through a hash of the key columns or
 * through the list's own ordered search. Rebuild chooses the mode and, when hashing, fills the
 * hash from the list. In hashed mode Add parks new rows, Find sees them at once, and Place moves
 * them into the list; Resync starts over when the list or its order has changed.
 */
#include "uReviseResultRows.h"

#include "uReviseAccumulator.h"

#include <algorithm>

namespace ablrunner {

namespace {

// Waiting rows that number at most a sixteenth of the list go in one by one
// (a binary search and a shift each); more make one sort of the whole list
// cheaper.
constexpr size_t PlaceOneByOne = 16;

bool HashableType(qrv::TSectorDataType type) {
  return type == qrv::sdtInt || type == qrv::sdtInt64 || type == qrv::sdtPointer;
}

}  // namespace

TReviseResultRows::TReviseResultRows(qrv::TStaticList* list) : FList(list) { Rebuild(); }

void TReviseResultRows::Rebuild() {
  FOrder = FList->OrderSectors();
  FKeys.clear();
  FHashed = FOrder != nullptr && !FList->HasCompareHooks();
  for (const qrv::TOrderSector* p = FOrder; p; p = p->Next) {
    FKeys.push_back(p->Sector);
    FHashed = FHashed && HashableType(p->Sector->DataType());
  }
  FRows.clear();
  if (FHashed) {
    FRows.reserve(static_cast<size_t>(FList->Count()));
    for (plat::Integer i = 0; i < FList->Count(); ++i) FRows.emplace(HashOf(FList->Records(i)), FList->Records(i));
  }
  FSeen = FList->ChangeCount();
}

std::uint64_t TReviseResultRows::HashOf(const void* rec) const {
  std::uint64_t h = HashSeed;
  for (qrv::TSector* sector : FKeys) h = HashStep(h, SectorInt64(sector, rec));
  return h;
}

bool TReviseResultRows::SameKey(const void* rec, const void* row) const {
  return FList->SearchCompareRecords(rec, row, static_cast<plat::Integer>(FKeys.size())) == 0;
}

void* TReviseResultRows::Find(const void* rec) {
  if (!FHashed) {
    void* row = nullptr;
    return FList->FindOrderedData(rec, row, 0) >= 0 ? row : nullptr;
  }
  const auto [first, last] = FRows.equal_range(HashOf(rec));
  // Different keys can share a hash, so a candidate counts only when its key columns compare
  // equal.
  for (auto it = first; it != last; ++it)
    if (SameKey(rec, it->second)) return it->second;
  return nullptr;
}

void TReviseResultRows::Add(void* rec) {
  if (!FHashed) {
    FList->CheckIn(rec, -1);
    FSeen = FList->ChangeCount();
    return;
  }
  FRows.emplace(HashOf(rec), rec);
  FWaiting.push_back(rec);
}

void TReviseResultRows::Place() {
  if (FWaiting.empty()) return;
  // With 10 waiting rows, a list of 160 or more takes them one by one; at 159 they are appended
  // and the whole list is sorted.
  if (FWaiting.size() * PlaceOneByOne <= static_cast<size_t>(FList->Count())) {
    for (void* rec : FWaiting) FList->CheckIn(rec, -1);
  } else {
    for (void* rec : FWaiting) FList->PlaceRecord(FList->Count(), rec);
    FList->StableSort([this](void* a, void* b) { return FList->CompareRecords(a, b, 0); });
  }
  FWaiting.clear();
  FSeen = FList->ChangeCount();
}

bool TReviseResultRows::Resync(const void* row) {
  if (FList->ChangeCount() == FSeen && FList->OrderSectors() == FOrder) return true;
  // Waiting rows go in first: Rebuild empties the hash and refills it from the list alone, so rows
  // still outside would no longer be found.
  Place();
  Rebuild();
  if (!row) return true;
  for (plat::Integer i = 0; i < FList->Count(); ++i)
    if (FList->Records(i) == row) return true;
  return false;
}

}  // namespace ablrunner
