// The entry points of the module's object types: a member read or called,
// or a value assigned to one, goes to the handler of its type.
#include "DateTime.h"
#include "DateUtils.h"
#include "SrvUtils.h"
#include "UText.h"
#include "sObjTypes.h"

#include <cstdint>

namespace abllib {

// The object's slot is read once, here. Value therefore keeps the number the call started with,
// even after Store has handed the processor a new one.
TObjCall::TObjCall(TpmABLLib& lib, qrv::IProcessor* p, Integer count)
    : TCall{lib, p, count}, Value(qrv::AsKey(p->GetObj())) {}

// A missing string result reads as empty text, so the text setters need no null check of their
// own.
AnsiString TObjCall::AssignedText() const {
  qrv::TText* text = P->GetStrResult();
  return text ? text->AsAnsiString() : AnsiString();
}

// Setters work on a copy of Value, so an assignment takes effect only when the whole new number is
// put back through this method.
void TObjCall::Store(Integer value) const {
  const plat::Pointer slot = qrv::AsPointer(value);
  P->SetObj(slot);
  P->CheckObj(slot);
}

// Both a missing session and a used date of 0 fall back to qrv::IntDate(), so callers never
// receive the session's 0 as a date.
Integer SessionWorkingDate(qrv::IProcessor* p) {
  TComPtr<qrv::IClientSession> session = p->GetSession();
  const Integer used = session ? session->GetUsedDate() : 0;
  return used != 0 ? used : qrv::IntDate();
}

Integer TObjCall::WorkingDate() const { return SessionWorkingDate(P); }

// The type must be chosen before the member, because member numbers repeat between types: 2593 is
// a day in otDateOfYear and a first date in otRangeOfYear. For the types in the switch the answer
// is true whatever the member number; only ServiceMember can report otherwise.
bool GetObjectMember(const TObjCall& c, Integer objType, Integer member) {
  switch (objType) {
    case otDate: DateMember(c, member); return true;
    case otMonthRange: MonthRangeMember(c, member); return true;
    case otMonth: MonthMember(c, member); return true;
    case otDateOfYear:
    case otRangeOfYear: YearDateMember(c, objType, member); return true;
    case otMonthDays: MonthDaysMember(c, member); return true;
    case otDateRange: DateRangeMember(c, member); return true;
    case otCalcRange: CalcRangeMember(c, member); return true;
    case otDayRange: DayRangeMember(c, member); return true;
    case otAcadTime: AcadTimeMember(c, member); return true;
    case otDuration: DurationMember(c, member); return true;
    case otAttribute: AttributeMember(c, member); return true;
  }
  return ServiceMember(c, objType, member);
}

// Mirrors GetObjectMember, so a value type added to one switch needs its case in the other.
// Nothing is returned here.
void SetObjectMember(const TObjCall& c, Integer objType, Integer member) {
  switch (objType) {
    case otDate: SetDateMember(c, member); return;
    case otMonthRange: SetMonthRangeMember(c, member); return;
    case otMonth: SetMonthMember(c, member); return;
    case otDateOfYear:
    case otRangeOfYear: SetYearDateMember(c, objType, member); return;
    case otMonthDays: SetMonthDaysMember(c, member); return;
    case otDateRange: SetDateRangeMember(c, member); return;
    case otCalcRange: SetCalcRangeMember(c, member); return;
    case otDayRange: SetDayRangeMember(c, member); return;
    case otAcadTime: SetAcadTimeMember(c, member); return;
    case otDuration: SetDurationMember(c, member); return;
    case otAttribute: SetAttributeMember(c, member); return;
  }
  SetServiceMember(c, objType, member);
}

// ---- dates shared by the families

void SplitDate(Integer date, Integer& year, Integer& month, Integer& day) {
  // DecodeDate fills Word variables, hence the locals. The caller's year, month and day are
  // written only after it succeeds, so they stay untouched when it raises.
  Word y = 0, m = 0, d = 0;
  plat::DecodeDate(static_cast<plat::TDateTime>(date), y, m, d);  // a day outside the calendar raises
  year = y, month = m, day = d;
}

}  // namespace abllib
