// What scripts and dialogs know of a person, built when the persons module
// is bound from the configuration's tree of built-in objects: the members
// of a person (its parameters, the table columns they name and references
// to built-in objects), the built-in object types with their members, the
// reference book of every member that takes its values from one, and the
// value flags of parameters by group key.
//
// The catalogue is filled only while the module is being bound, before it
// serves requests, and read without a lock afterwards.
#pragma once
#include "SysTypes.h"

#include <map>
#include <utility>
#include <vector>

namespace persons {

using plat::AnsiString;
using plat::Integer;

// Member numbers: person members count up from here (the first is one
// above), built-in object types from TypeIndexBase.
constexpr Integer MemberIndexBase = 2080;
constexpr Integer TypeIndexBase = 24000;
// The highest built-in object type; the number above it is the module's.
constexpr Integer MaxTypeIndex = 24041;
// The two members every person has, unless the configuration names them.
constexpr Integer AccessionMemberIndex = 2066;
constexpr Integer FireDateMemberIndex = 2067;
// Parameter types of a reference-book entry and of the pick lists.
constexpr Integer pdtBookEntry = 14;
constexpr Integer pdtPickList = 15;
constexpr Integer pdtPickText = 16;

struct TPersonMember {
  Integer Index = 0;
  AnsiString ShortName;
  Integer DataType = 0;
  Integer ABLType = 0;
  Integer NameID = 0;    // a table column's index when IsField
  bool IsField = false;
  Integer GroupKey = 0;  // 0: the person's own value; else a built-in object
  bool History = false;
  Integer ParamSetID = 0;  // the parameter's ID, for its value list
  AnsiString StrGUID;
};

struct TObjectType {
  Integer Index = 0;
  AnsiString ShortName;
  Integer ParamSetID = 0;
};

struct TObjectProp {
  Integer ObjType = 0;
  Integer Index = 0;
  Integer NameID = 0;
  AnsiString ShortName;
  Integer DataType = 0;
  Integer ABLType = 0;
  bool History = false;
  AnsiString StrGUID;
};

class TPersonCatalogue {
 public:
  void Clear();

  // The first member of that short name; nil when none.
  const TPersonMember* FindMember(const AnsiString& shortName) const;
  const TPersonMember* FindMember(Integer nameID, Integer groupKey) const;
  TPersonMember* FindMember(Integer nameID, Integer groupKey);
  // The member or the built-in object's member of that script number.
  const TPersonMember* FindIndex(Integer index) const;
  const TObjectProp* FindProp(Integer objType, Integer index) const;
  const TObjectType* TypeOfSet(Integer paramSetID) const;
  // The reference book of a member; empty when it has none.
  AnsiString BookName(Integer objType, Integer index) const;
  Integer Flags(Integer groupKey, Integer nameID) const;
  // The object type and class of the values of the parameter nameID: a
  // built-in object's property first, then a person's member; false when
  // neither names it.
  bool ValueType(Integer nameID, Integer& objType, AnsiString& clsid) const;

  void AddMember(const TPersonMember& member) { FMembers.push_back(member); }
  void AddType(const TObjectType& type) { FTypes.push_back(type); }
  void AddProp(const TObjectProp& prop) { FProps.push_back(prop); }
  void AddBook(Integer objType, Integer index, const AnsiString& name) { FBooks[{objType, index}] = name; }
  // Zero flags are not kept.
  void AddFlags(Integer groupKey, Integer nameID, Integer flags);

  const std::vector<TPersonMember>& Members() const { return FMembers; }
  const std::vector<TObjectType>& Types() const { return FTypes; }
  const std::vector<TObjectProp>& Props() const { return FProps; }

 private:
  std::vector<TPersonMember> FMembers;
  std::vector<TObjectType> FTypes;
  std::vector<TObjectProp> FProps;
  std::map<std::pair<Integer, Integer>, AnsiString> FBooks;
  std::map<std::pair<Integer, Integer>, Integer> FFlags;
};

}  // namespace persons
