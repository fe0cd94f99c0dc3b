// What the three script units of the classifiers share: the object types
// and member numbers scripts reach them by, and small readers of a call
// frame.
#pragma once
#include "ABLX.h"
#include "LevelView.h"
#include "ScriptArgs.h"
#include "ScriptNames.h"
#include "SysTypes.h"

namespace codebook::script {

using plat::AnsiString;
using plat::Integer;
using qrv::stFloat;
using qrv::stInteger;
using qrv::stObject;
using qrv::stString;

// Object types.
constexpr Integer otItem = 2280;     // an item of a coded classifier
constexpr Integer otKeyItem = 2281;  // an item of a key classifier
constexpr Integer otWindow = 2037;   // the classifiers' section
constexpr Integer otClass = 2068;    // a classifier as a whole
// Info words of the types, above their numbers.
constexpr Integer ItemTypeInfo = 2;
constexpr Integer WindowTypeInfo = 1;

// Module procedures.
enum : Integer {
  spSelect = 101, spRefresh, spCheck, spFindByParams, spConfirmNew, spListByParams, spKeyByText,
};
// Members of an item.
enum : Integer {
  imCode = 1, imName, imListByLevel, imLast, imBelongs, imParent, imExtreme, imExists, imLevel, imSetFilter,
  imTableName, imAddFilter, imMask, imHidden, imChildCount,
};
constexpr Integer FirstFieldMember = 100;
constexpr Integer FirstLevelMember = 200;
constexpr Integer MaxLevelMember = 8;
// Members of the window.
enum : Integer { wmType = 2038, wmCurrent, wmRefresh };
// Members of a classifier as a whole.
enum : Integer {
  cmFiltering = 2069, cmNameByCode, cmCodeHidden, cmListByCode, cmTitle, cmRelation, cmTable, cmParentCode,
  cmDeleteCode, cmRefresh, cmCodeText, cmParentCodeText, cmMask, cmAdd, cmKeyByCode, cmExists, cmParamByCode,
  cmOptions, cmNextCode,
};

// The session value that says whether scripts ask before adding an item.
inline constexpr const char* ConfirmNewValue = "ConfirmNewClassifier";

inline Integer IntArg(qrv::IProcessor* p, Integer index) { return static_cast<Integer>(p->GetIntParam(index)); }
inline Integer KeyArg(qrv::IProcessor* p, Integer index) { return qrv::AsKey(p->GetPtrParam(index)); }
inline Integer ObjKey(qrv::IProcessor* p) { return qrv::AsKey(p->GetObj()); }
inline void SetKeyResult(qrv::IProcessor* p, Integer key) { p->SetPtrResult(qrv::AsPointer(key)); }
inline void SetBool(qrv::IProcessor* p, bool value) {
  p->SetIntResult(value ? 1 : 0);
  p->SetBoolRes(value ? plat::WordTrue : plat::WordFalse);
}

// The walk options a script may choose: its own record, every descendant,
// leaves only. The other bits change what the walk hands to its visitor.
constexpr Integer ScriptWalkOptions(Integer value) {
  return value & (qrv::liSelf | qrv::liDescendants | qrv::liLeaves);
}

// Decimal digits only and at most 2147483647; an empty text counts as 0.
bool NumericCode(const AnsiString& text, Integer& value);

}  // namespace codebook::script
