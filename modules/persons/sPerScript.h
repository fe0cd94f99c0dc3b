// Numbers of the names the persons directory gives scripts, shared by the
// units that declare, read and assign them.
#pragma once
#include "ScriptNames.h"

namespace persons {

using plat::Integer;

// Object types of the script values the directory declares or extends.
constexpr Integer otPersonsModule = 24042;
constexpr Integer otPersonCursor = 2130;
constexpr Integer otCallDialog = 2739;
constexpr Integer otDepartmentCode = 2773;
constexpr Integer otDepartment = 2790;

// Functions.
enum : Integer {
  snSelect = 101,
  snByTabNumber = 102,
  snCreate = 103,
  snSplitName = 104,
  snByName = 105,
  snModule = 106,
  snTabNumber = 107,
  snCallDialog = 108,
  snCursor = 109,
  snSelected = 110,
};

// Members of the module object.
enum : Integer {
  mmReopen = 24043,
  mmUniqueNumbers = 24044,
  mmDuplicates = 24045,
  mmConnection = 24046,
  mmDeptRights = 24047,
  mmBeginChanges = 24048,
  mmEndChanges = 24049,
  mmConvertKey = 24050,
  mmCursor = 24051,
  mmScrambling = 24052,
};

// Members of a person; configured ones follow from MemberIndexBase + 1.
enum : Integer {
  pmCode = 2060,
  pmSurName = 2061,
  pmFirstName = 2062,
  pmPatronymic = 2063,
  pmSex = 2064,
  pmBirthDate = 2065,
  pmPhoto = 2068,
  pmTabText = 2069,
  pmFullName = 2070,
  pmShortName = 2071,
  pmDismissed = 2072,
  pmDepartmentText = 2073,
  pmTabNumber = 2074,
  pmParam = 2075,
  pmParamHistory = 2076,
  pmReversedName = 2077,
  pmDepartment = 2078,
  pmOptions = 2079,
  pmNewTabNumber = 2080,
};

// Members of a tab number, of a subdivision code and of a subdivision.
enum : Integer {
  tmPrefix = 2032,
  tmNumber = 2033,
  tmText = 2034,
  cmPersonList = 2774,
  cmPersonCount = 2775,
  dmCreatePerson = 2791,
};

// The four procedures a module declares its names with.
struct TScriptMapping {
  const qrv::TMapTypeProc& MapType;
  const qrv::TMapIdentProc& MapIdent;
  const qrv::TParamsProc& Params;
  const qrv::TMapPRMProc& PRM;
};

// A dated parameter as a member reads and writes it; ObjType and Index
// name the member, for its reference book.
struct TScriptParam {
  Integer NameID = 0;
  Integer GroupKey = 0;
  Integer DataType = 0;
  Integer ABLType = 0;
  Integer ObjType = 0;
  Integer Index = 0;
};

}  // namespace persons
