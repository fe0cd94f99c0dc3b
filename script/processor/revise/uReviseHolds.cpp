/*
 * Guards the data sets a grouping works on against changes made by scripts. Hold marks a set busy
 * and notes its state at that moment; Check compares the live set with those notes and raises on a
 * mismatch. The destructor lifts the marks, so they last as long as the object.
 */
#include "uReviseHolds.h"

#include "ABLErrors.h"
#include "uReviseColumns.h"

#include <unordered_map>

namespace ablrunner {

namespace {

const char* const ClosedSetError = "Набор данных закрыт сценарием во время группировки";

}  // namespace

TReviseHolds::~TReviseHolds() {
  for (const THeld& held : FHeld) FObjects.UnmarkBusy(held.Set);
}

void TReviseHolds::Hold(plat::TDataSet* set, bool rowsFixed) {
  if (!set) return;
  THeld held;
  held.Set = set;
  if (auto* statics = dynamic_cast<qrv::TStaticSet*>(set); statics && statics->DataList()) {
    held.List = statics->DataList();
    held.Opened = statics->OpenCount();
    held.Seen = held.List->ChangeCount();
    held.Fixed = rowsFixed;
    if (rowsFixed)
      for (plat::Integer i = 0; i < held.List->Count(); ++i) {
        void* row = held.List->Records(i);
        held.Rows.emplace_back(row, held.List->GetRecordID(row));
      }
  }
  // Room is made before the set is marked, so push_back cannot fail afterwards and leave a busy
  // mark that the destructor, which walks FHeld, would not lift.
  FHeld.reserve(FHeld.size() + 1);
  FObjects.MarkBusy(set);
  FHeld.push_back(std::move(held));
}

void TReviseHolds::Check() {
  for (THeld& held : FHeld) {
    if (!held.Set->Active()) throw qrv::abl::EABLError(ClosedSetError);
    if (!held.List) continue;
    // A list closed and opened again may lie where the old one lay.
    const auto* statics = static_cast<qrv::TStaticSet*>(held.Set);
    if (statics->OpenCount() != held.Opened || statics->DataList() != held.List)
      throw qrv::abl::EABLError(ClosedSetError);
    if (held.Fixed && held.List->ChangeCount() != held.Seen) CheckRows(held);
  }
}

void TReviseHolds::CheckRows(THeld& held) {
  std::unordered_map<void*, plat::Integer> rows;
  rows.reserve(static_cast<size_t>(held.List->Count()));
  for (plat::Integer i = 0; i < held.List->Count(); ++i) {
    void* row = held.List->Records(i);
    rows.emplace(row, held.List->GetRecordID(row));
  }
  // Added or reordered rows pass; a noted row that is missing or has another record ID raises.
  for (const auto& [row, id] : held.Rows) {
    const auto found = rows.find(row);
    if (found == rows.end() || found->second != id) throw qrv::abl::EABLError(revise::InfoTableError);
  }
  held.Seen = held.List->ChangeCount();
}

}  // namespace ablrunner
