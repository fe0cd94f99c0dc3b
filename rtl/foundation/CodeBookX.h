// The classifiers module as other modules bind it. A classifier item is an
// object of the classifier's own object type whose value is the item's code
// (or its key in a key classifier); the classifiers as a whole are the
// object type below, their values the classifiers' object types.
//
// Operations stand in slot order; callers in other libraries rely on it.
#pragma once
#include "ProjectX.h"

namespace qrv {

// A classifier as a whole.
constexpr Integer otClassifier = 2068;

struct IClassification : IInterface {
  static constexpr TGUID IID = "{3F7D4100-CA98-11D4-91A4-000021670179}"_guid;
  using Parent = IInterface;
  // The highest code within the item's subtree; the value
  // itself for an unknown object type.
  virtual NativeInt GetLastObjectValue(Integer objID, Integer objType) = 0;  // 0
  // The object type of the classifier of that short name; 0 when none.
  virtual Integer GetObjTypeByName(const AnsiString& shortName) = 0;       // 1
};

}  // namespace qrv
