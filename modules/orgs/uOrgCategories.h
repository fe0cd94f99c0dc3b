// The category tree of organisations: the built-in kinds (or the classes of
// the parameter set of categories) and the user groups beneath them, the
// ranges of organisation-type codes that fall into a category, and the
// identifier texts of the class categories. The module fills it whole from
// values it collected before (Replace) and answers questions from it; every
// answer is a copy, so nothing of the tree leaves its lock.
//
// Walks up the tree stop after as many steps as there are categories: a
// cycle of user groups reads as a missing category, never a hang.
#pragma once
#include "SysUtils.h"

#include <shared_mutex>
#include <unordered_map>
#include <vector>

namespace orgs {

using plat::AnsiString;
using plat::Integer;

// The last identifier of the category tree's OrderNo: groups come after
// every category of the same parent.
constexpr Integer GroupOrderNo = 2147483647;

enum class TCategoryField { cfCode, cfFilter, cfObjType, cfOrderNo };

struct TCategory {
  Integer ID = 0;
  Integer ParentID = 0;
  AnsiString Name;
  Integer Code = 0;
  Integer Filter = 0;
  Integer ObjType = 0;
  Integer OrderNo = 0;
  Integer OfUser = 0;
};

// The organisation types from First to Last (both inclusive) belong to
// the category GroupID.
struct TClassRange {
  Integer GroupID = 0;
  Integer First = 0;
  Integer Last = 0;
};

struct TOrgInfo {
  Integer ObjType = 0;
  AnsiString Ident;
};

// The categories that the filters 1, 2 and 3 name.
struct TFixedGroups {
  Integer Organizations = 0;
  Integer ChildOrgs = 0;
  Integer Banks = 0;
};

class TCategoryTree {
 public:
  // The new content; the categories are put into the order ParentID,
  // OfUser, OrderNo, Name. The fixed groups are those of the last category
  // of each filter in that order.
  void Replace(std::vector<TCategory> categories, std::vector<TClassRange> classes, std::vector<TOrgInfo> infos);

  std::vector<TCategory> Categories() const;
  std::vector<TClassRange> Classes() const;
  std::vector<TOrgInfo> Infos() const;
  TFixedGroups FixedGroups() const;
  bool Find(Integer id, TCategory& category) const;

  // The first non-zero object type met climbing from the category to the
  // root; plain organisations (2310) when the climb breaks off.
  Integer ObjTypeOf(Integer id) const;
  // User groups take the value of their nearest ancestor that is a real
  // category (non-negative ID); 0 for an unknown ID.
  Integer Value(Integer id, TCategoryField field) const;
  // The first category of that object type; 0 when none.
  Integer OfObjType(Integer objType) const;
  // The first non-negative ID on the way up; missing: 0 for the caller to
  // replace.
  Integer Root(Integer id, bool& missing) const;
  // The category of the first class range that holds the code; 0 when
  // none.
  Integer ClassGroup(Integer classType) const;

 private:
  const TCategory* FindLocked(Integer id) const;
  static Integer FieldOf(const TCategory& category, TCategoryField field);

  mutable std::shared_mutex FLock;
  std::vector<TCategory> FCategories;
  std::unordered_map<Integer, size_t> FByID;
  std::vector<TClassRange> FClasses;
  std::vector<TOrgInfo> FInfos;
  TFixedGroups FGroups;
};

}  // namespace orgs
