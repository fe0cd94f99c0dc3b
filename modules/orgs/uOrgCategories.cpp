/*
 * Holds the category tree behind one shared mutex: Replace swaps in a whole new content, and the
 * query methods read it under a shared lock. The categories sit in one sorted vector, and FByID
 * maps an ID to a position in it, so the two have to change together. Questions about a category
 * climb from it through ParentID, looking up one parent at a time. Negative IDs mark user groups,
 * which Value and Root climb past until they reach a real category.
 */
#include "uOrgCategories.h"

#include "Collation.h"

#include <algorithm>
#include <mutex>

namespace orgs {

namespace {

// The object type of a category whose way up breaks off.
constexpr Integer MissingCategoryType = 2310;

bool CategoryBefore(const TCategory& a, const TCategory& b) {
  if (a.ParentID != b.ParentID) return a.ParentID < b.ParentID;
  if (a.OfUser != b.OfUser) return a.OfUser < b.OfUser;
  if (a.OrderNo != b.OrderNo) return a.OrderNo < b.OrderNo;
  return plat::AnsiCompareText(a.Name, b.Name) < 0;
}

}  // namespace

void TCategoryTree::Replace(std::vector<TCategory> categories, std::vector<TClassRange> classes,
                            std::vector<TOrgInfo> infos) {
  // Sorting comes before indexing because FByID stores positions in the sorted vector; equal
  // categories keep their incoming order, which settles which doubled ID comes first.
  std::stable_sort(categories.begin(), categories.end(), CategoryBefore);
  std::unordered_map<Integer, size_t> byID;
  TFixedGroups groups;
  for (size_t i = 0; i < categories.size(); ++i) {
    const TCategory& category = categories[i];
    byID.emplace(category.ID, i);  // the first of a doubled ID wins
    switch (category.Filter) {
      case 1: groups.Organizations = category.ID; break;
      case 2: groups.ChildOrgs = category.ID; break;
      case 3: groups.Banks = category.ID; break;
      default: break;
    }
  }
  std::stable_sort(infos.begin(), infos.end(),
                   [](const TOrgInfo& a, const TOrgInfo& b) { return a.ObjType < b.ObjType; });
  // The sorting and indexing above run without the lock, so readers wait only while the finished
  // parts are moved in, and never see an index that belongs to another vector.
  std::unique_lock lock(FLock);
  FCategories = std::move(categories);
  FByID = std::move(byID);
  FClasses = std::move(classes);
  FInfos = std::move(infos);
  FGroups = groups;
}

std::vector<TCategory> TCategoryTree::Categories() const {
  std::shared_lock lock(FLock);
  return FCategories;
}

std::vector<TClassRange> TCategoryTree::Classes() const {
  std::shared_lock lock(FLock);
  return FClasses;
}

std::vector<TOrgInfo> TCategoryTree::Infos() const {
  std::shared_lock lock(FLock);
  return FInfos;
}

TFixedGroups TCategoryTree::FixedGroups() const {
  std::shared_lock lock(FLock);
  return FGroups;
}

// The caller must hold FLock and use the pointer only while holding it, since Replace discards the
// vector it points into.
const TCategory* TCategoryTree::FindLocked(Integer id) const {
  auto it = FByID.find(id);
  return it == FByID.end() ? nullptr : &FCategories[it->second];
}

bool TCategoryTree::Find(Integer id, TCategory& category) const {
  std::shared_lock lock(FLock);
  const TCategory* found = FindLocked(id);
  if (found) category = *found;
  return found != nullptr;
}

Integer TCategoryTree::FieldOf(const TCategory& category, TCategoryField field) {
  switch (field) {
    case TCategoryField::cfCode: return category.Code;
    case TCategoryField::cfFilter: return category.Filter;
    case TCategoryField::cfObjType: return category.ObjType;
    case TCategoryField::cfOrderNo: return category.OrderNo;
  }
  return 0;
}

Integer TCategoryTree::ObjTypeOf(Integer id) const {
  std::shared_lock lock(FLock);
  // The bound allows one lookup per category plus one that fails, enough for the longest chain
  // without a repeat; a cycle runs out of steps and gets the default type.
  for (size_t step = 0; step <= FCategories.size(); ++step) {
    const TCategory* category = FindLocked(id);
    if (!category) break;
    if (category->ObjType != 0) return category->ObjType;
    id = category->ParentID;
  }
  return MissingCategoryType;
}

Integer TCategoryTree::Value(Integer id, TCategoryField field) const {
  std::shared_lock lock(FLock);
  Integer value = 0;
  for (size_t step = 0; step <= FCategories.size(); ++step) {
    const TCategory* category = FindLocked(id);
    if (!category) break;
    // Each step overwrites the value, so a climb that breaks off at an unknown parent returns the
    // field of the last group found, not 0.
    value = FieldOf(*category, field);
    if (category->ID >= 0) break;
    id = category->ParentID;
  }
  return value;
}

Integer TCategoryTree::OfObjType(Integer objType) const {
  std::shared_lock lock(FLock);
  for (const TCategory& category : FCategories)
    if (category.ObjType == objType) return category.ID;
  return 0;
}

Integer TCategoryTree::Root(Integer id, bool& missing) const {
  std::shared_lock lock(FLock);
  missing = false;
  for (size_t step = 0; step <= FCategories.size() && id < 0; ++step) {
    const TCategory* category = FindLocked(id);
    if (!category) break;
    id = category->ParentID;
  }
  // An ID still negative here met an unknown parent or a cycle. With -7 under -5 under 3 the loop
  // ends at 3, while a non-negative ID is returned unchanged without being looked up.
  missing = id < 0;
  return missing ? 0 : id;
}

Integer TCategoryTree::ClassGroup(Integer classType) const {
  std::shared_lock lock(FLock);
  for (const TClassRange& range : FClasses)
    if (classType >= range.First && classType <= range.Last) return range.GroupID;
  return 0;
}

}  // namespace orgs
