// The object types the utility module adds to scripts: their numbers, the
// members of the value types (dates, months, sets of months and days,
// periods, time values and bit sets) and the two entry points through which
// the script machine reads a member and assigns one.
//
// A value of these types is one 32-bit number kept in the script's object
// slot; a member never changes it in place, an assignment stores the new
// number back into the variable.
#pragma once
#include "ScriptNames.h"
#include "sLibCall.h"
#include "sLibDecls.h"

namespace abllib {

// Object type numbers of the module.
enum TObjType : Integer {
  otTypeClass = 2063,
  otVarType = 2072,
  otAcadTime = 2125,
  otDuration = 2126,
  otText = 2220,
  otNotepad = 2221,
  otConfigNotepad = 2222,
  otDayRange = 2410,
  otDateOfYear = 2591,
  otRangeOfYear = 2592,
  otAttribute = 2620,
  otMonth = 2650,
  otWeek = 2651,
  otQuarter = 2652,
  otDateRange = 2705,
  otHexNumber = 2787,
  otFolderDialog = 2797,
  otProjectSection = 24045,
  otObjectNumber = 24054,
};

struct TMemberParam {
  const char* Name = nullptr;
  Integer Type = 0;
};

struct TMemberDecl {
  Integer Number = 0;
  const char* Name = nullptr;
  Integer Result = 0;
  bool Writable = false;
  TMemberParam Params[3] = {};
};

// One type as declared: the option word goes into the high half of the
// number the compiler receives.
struct TTypeDecl {
  Integer Number = 0;
  const char* Name = nullptr;
  Integer Parent = -1;
  Integer Option = 0;
  const TMemberDecl* Members = nullptr;
  size_t MemberCount = 0;
};

// Every type in the order of declaration.
const TTypeDecl* ObjectTypes(size_t& count);
// Declares the types and their members after the globals.
void MapObjectTypes(const qrv::TMapTypeProc& mapType, const qrv::TMapIdentProc& mapIdent,
                    const qrv::TParamsProc& params, const qrv::TMapPRMProc& prm);

// A member of an object: the call as the globals see it and the instance.
struct TObjCall : TCall {
  Integer Value = 0;  // the instance (the low 32 bits of the object slot)

  TObjCall(TpmABLLib& lib, qrv::IProcessor* p, Integer count);
  void SetObjResult(Integer value) const { P->SetPtrResult(qrv::AsPointer(value)); }
  Integer AssignedObj() const { return qrv::AsKey(P->GetPtrResult()); }
  AnsiString AssignedText() const;
  // Writes the new value back into the variable that holds the instance.
  void Store(Integer value) const;
  // The session's working date (today without one) as a day number.
  Integer WorkingDate() const;
};

// Reading or calling a member; false for a type without members here
// (the caller then clears the result). A member number a type does not
// know leaves the result as it was.
bool GetObjectMember(const TObjCall& c, Integer objType, Integer member);
// Assigning a member; types without setters are ignored.
void SetObjectMember(const TObjCall& c, Integer objType, Integer member);

// The families, one unit each.
void DateMember(const TObjCall& c, Integer member);
void SetDateMember(const TObjCall& c, Integer member);
void MonthRangeMember(const TObjCall& c, Integer member);
void SetMonthRangeMember(const TObjCall& c, Integer member);
void MonthMember(const TObjCall& c, Integer member);
void SetMonthMember(const TObjCall& c, Integer member);
void YearDateMember(const TObjCall& c, Integer objType, Integer member);
void SetYearDateMember(const TObjCall& c, Integer objType, Integer member);
void MonthDaysMember(const TObjCall& c, Integer member);
void SetMonthDaysMember(const TObjCall& c, Integer member);
void DateRangeMember(const TObjCall& c, Integer member);
void SetDateRangeMember(const TObjCall& c, Integer member);
void CalcRangeMember(const TObjCall& c, Integer member);
void SetCalcRangeMember(const TObjCall& c, Integer member);
void DayRangeMember(const TObjCall& c, Integer member);
void SetDayRangeMember(const TObjCall& c, Integer member);
void AcadTimeMember(const TObjCall& c, Integer member);
void SetAcadTimeMember(const TObjCall& c, Integer member);
void DurationMember(const TObjCall& c, Integer member);
void SetDurationMember(const TObjCall& c, Integer member);
void AttributeMember(const TObjCall& c, Integer member);
void SetAttributeMember(const TObjCall& c, Integer member);
// The handles on services (sObjServices.cpp): false for a type that is none of them.
bool ServiceMember(const TObjCall& c, Integer objType, Integer member);
// Assignments to their members: only the folder dialog's folder keeps one;
// the others (the indicator's texts, the timer, any other type) are taken
// and dropped.
void SetServiceMember(const TObjCall& c, Integer objType, Integer member);

// Year, month and day of a day number.
void SplitDate(Integer date, Integer& year, Integer& month, Integer& day);
// A calculation period stepped by whole months (backward when steps < 0).
qrv::TCalcRange StepMonths(const qrv::TCalcRangeConfig& layout, qrv::TCalcRange range, plat::Int64 steps);

}  // namespace abllib
