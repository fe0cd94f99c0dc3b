/*
 * Looks classifier descriptions up by object type with a binary search, and by short or table name
 * with a scan. Put is the one place here that adds rows, and it inserts at the position the search
 * found, which keeps the order the search relies on.
 */
#include "uClsCfgInfo.h"

#include "Collation.h"

#include <algorithm>

namespace codebook {

namespace {

auto LowerBound(std::vector<TClsCfgRow>& rows, Integer objType) {
  return std::lower_bound(rows.begin(), rows.end(), objType,
                          [](const TClsCfgRow& row, Integer type) { return row.Info.ObjType < type; });
}

// The pointer returned goes stale once a row is inserted.
template <class F>
const TClsCfgRow* FirstWhere(const std::vector<TClsCfgRow>& rows, F take) {
  auto it = std::find_if(rows.begin(), rows.end(), take);
  return it == rows.end() ? nullptr : &*it;
}

}  // namespace

TClsCfgRow* TClsCfgInfo::Find(Integer objType) {
  auto it = LowerBound(FRows, objType);
  return it != FRows.end() && it->Info.ObjType == objType ? &*it : nullptr;
}

// The cast is harmless, as the other Find changes nothing.
const TClsCfgRow* TClsCfgInfo::Find(Integer objType) const { return const_cast<TClsCfgInfo*>(this)->Find(objType); }

const TClsCfgRow* TClsCfgInfo::FindShortName(std::string_view name) const {
  return FirstWhere(FRows, [&](const TClsCfgRow& row) { return plat::AnsiSameText(row.Info.ShortName, name); });
}

const TClsCfgRow* TClsCfgInfo::FindTable(std::string_view name) const {
  return FirstWhere(FRows, [&](const TClsCfgRow& row) { return plat::AnsiSameText(row.Info.TableName, name); });
}

// The reference holds only until the next Put of a new type, which may move the rows.
TClsCfgRow& TClsCfgInfo::Put(Integer objType) {
  auto it = LowerBound(FRows, objType);
  if (it != FRows.end() && it->Info.ObjType == objType) return *it;
  TClsCfgRow row;
  row.ID = ++FLastID;
  row.Info.ObjType = objType;
  return *FRows.insert(it, std::move(row));
}

// The ID counter travels with its rows, so later IDs don't repeat.
void TClsCfgInfo::Swap(TClsCfgInfo& other) noexcept {
  FRows.swap(other.FRows);
  std::swap(FLastID, other.FLastID);
}

}  // namespace codebook
