#include "uReviseHolds.h"

#include "ABLErrors.h"
#include "uReviseColumns.h"

#include <unordered_set>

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
    held.Seen = held.List->ChangeCount();
    held.Fixed = rowsFixed;
    if (rowsFixed)
      for (plat::Integer i = 0; i < held.List->Count(); ++i) held.Rows.push_back(held.List->Records(i));
  }
  FHeld.reserve(FHeld.size() + 1);
  FObjects.MarkBusy(set);
  FHeld.push_back(std::move(held));
}

void TReviseHolds::Check() {
  for (THeld& held : FHeld) {
    if (!held.Set->Active()) throw qrv::abl::EABLError(ClosedSetError);
    if (!held.List) continue;
    if (static_cast<qrv::TStaticSet*>(held.Set)->DataList() != held.List) throw qrv::abl::EABLError(ClosedSetError);
    if (held.Fixed && held.List->ChangeCount() != held.Seen) CheckRows(held);
  }
}

void TReviseHolds::CheckRows(THeld& held) {
  std::unordered_set<void*> rows;
  rows.reserve(static_cast<size_t>(held.List->Count()));
  for (plat::Integer i = 0; i < held.List->Count(); ++i) rows.insert(held.List->Records(i));
  for (void* row : held.Rows)
    if (!rows.count(row)) throw qrv::abl::EABLError(revise::InfoTableError);
  held.Seen = held.List->ChangeCount();
}

}  // namespace ablrunner
