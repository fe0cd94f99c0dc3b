// What the script units of the organisations module share: the member
// numbers scripts reach organisations, banks, accounts, groups and the
// module object by, and small readers of a call frame. A script value of
// these types is the record's key (0: none); the module object is 19.
#pragma once
#include "ABLX.h"
#include "ScriptArgs.h"
#include "ScriptNames.h"
#include "SysTypes.h"

namespace orgs::script {

using plat::AnsiString;
using plat::Integer;

// The module object type; its declaration carries the info word 1.
constexpr Integer otOrgModule = 2660;
constexpr Integer ModuleTypeInfo = 1;
constexpr Integer otStaticData = 1160;
constexpr Integer otNodeList = 1440;
// The option bits every object type of the module reports (bits 0 and 8).
constexpr Integer ScriptObjectOptions = 257;

// Global procedures.
enum : Integer {
  gpSelectOrg = 101, gpSelectAccount, gpFindOrg, gpFindBank, gpFindAccount, gpCreateOrg, gpCreateBank,
  gpCreateAccount, gpModule, gpOrgByName, gpOrgByKey = 113, gpAccountByKey,
};
// Members of an organisation (and of a bank, a class type, "Учреждение").
enum : Integer {
  omName = 2311, omINN, omRegion, omCity, omStreet, omHouse, omIsBank, omPostIndex, omDistrict, omBulk, omFlat,
  omPhone, omCountry, omKPP, omOKPO, omOKONH, omKOPF, omKFS, omSerial, omAccountCount, omAccount, omFullName,
  omChildren, omParent, omAccountByFunds, omExternalKey, omType, omLogo, omParam = 2340, omAddress, omGroup,
  omCloseDate,
};
// Members of a bank of its own.
enum : Integer { bmBIK = 2344, bmCOR, bmAccountCount };
// Members of a bank account.
enum : Integer {
  amName = 2321, amOrg, amBank, amFacial, amNotes, amSettlement, amFunds, amCloseDate, amExternalKey, amHasDependent,
  amDependent, amParam, amFacialAcc,
};
// Members of an organisation group.
enum : Integer { grName = 2326, grParent };
// Members of the module object.
enum : Integer {
  mmBeginChanges = 2661, mmEndChanges, mmReopen, mmConnection, mmGroupByType, mmCreateGroup, mmFindGroup,
  mmLoadOutside, mmOutsideAccountKey, mmOutsideOrgKey, mmLoadPackage,
};

inline Integer IntArg(qrv::IProcessor* p, Integer index) { return static_cast<Integer>(p->GetIntParam(index)); }
inline Integer KeyArg(qrv::IProcessor* p, Integer index) { return qrv::AsKey(p->GetPtrParam(index)); }
inline Integer ObjKey(qrv::IProcessor* p) { return qrv::AsKey(p->GetObj()); }
inline void SetKeyResult(qrv::IProcessor* p, Integer key) { p->SetPtrResult(qrv::AsPointer(key)); }
inline void SetBool(qrv::IProcessor* p, bool value) { p->SetIntResult(value ? 1 : 0); }

// A character of a word: a Latin or Cyrillic (Windows-1251) letter, a
// digit or "_".
bool IsWordChar(char c);

// A name scripts can write: letters (Latin or Cyrillic), digits and "_",
// not starting with a digit.
bool IsScriptIdent(const AnsiString& name);

}  // namespace orgs::script
