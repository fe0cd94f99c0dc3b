#include "uPerCatalogue.h"

#include <algorithm>

namespace persons {

void TPersonCatalogue::Clear() {
  FMembers.clear();
  FTypes.clear();
  FProps.clear();
  FBooks.clear();
  FFlags.clear();
}

const TPersonMember* TPersonCatalogue::FindMember(const AnsiString& shortName) const {
  const auto it = std::find_if(FMembers.begin(), FMembers.end(),
                               [&](const TPersonMember& m) { return m.ShortName == shortName; });
  return it == FMembers.end() ? nullptr : &*it;
}

const TPersonMember* TPersonCatalogue::FindMember(Integer nameID, Integer groupKey) const {
  const auto it = std::find_if(FMembers.begin(), FMembers.end(), [&](const TPersonMember& m) {
    return !m.IsField && m.NameID == nameID && m.GroupKey == groupKey;
  });
  return it == FMembers.end() ? nullptr : &*it;
}

TPersonMember* TPersonCatalogue::FindMember(Integer nameID, Integer groupKey) {
  return const_cast<TPersonMember*>(std::as_const(*this).FindMember(nameID, groupKey));
}

bool TPersonCatalogue::ValueType(Integer nameID, Integer& objType, AnsiString& clsid) const {
  const auto prop =
      std::find_if(FProps.begin(), FProps.end(), [&](const TObjectProp& p) { return p.NameID == nameID; });
  if (prop != FProps.end()) {
    objType = prop->DataType;
    clsid = prop->StrGUID;
    return true;
  }
  const auto member = std::find_if(FMembers.begin(), FMembers.end(),
                                   [&](const TPersonMember& m) { return !m.IsField && m.NameID == nameID; });
  if (member == FMembers.end()) return false;
  objType = member->DataType;
  clsid = member->StrGUID;
  return true;
}

const TPersonMember* TPersonCatalogue::FindIndex(Integer index) const {
  const auto it =
      std::find_if(FMembers.begin(), FMembers.end(), [&](const TPersonMember& m) { return m.Index == index; });
  return it == FMembers.end() ? nullptr : &*it;
}

const TObjectProp* TPersonCatalogue::FindProp(Integer objType, Integer index) const {
  const auto it = std::find_if(FProps.begin(), FProps.end(),
                               [&](const TObjectProp& p) { return p.ObjType == objType && p.Index == index; });
  return it == FProps.end() ? nullptr : &*it;
}

const TObjectType* TPersonCatalogue::TypeOfSet(Integer paramSetID) const {
  const auto it = std::find_if(FTypes.begin(), FTypes.end(),
                               [&](const TObjectType& t) { return t.ParamSetID == paramSetID; });
  return it == FTypes.end() ? nullptr : &*it;
}

AnsiString TPersonCatalogue::BookName(Integer objType, Integer index) const {
  const auto it = FBooks.find({objType, index});
  return it == FBooks.end() ? AnsiString() : it->second;
}

Integer TPersonCatalogue::Flags(Integer groupKey, Integer nameID) const {
  const auto it = FFlags.find({groupKey, nameID});
  return it == FFlags.end() ? 0 : it->second;
}

void TPersonCatalogue::AddFlags(Integer groupKey, Integer nameID, Integer flags) {
  if (flags != 0) FFlags[{groupKey, nameID}] = flags;
}

}  // namespace persons
