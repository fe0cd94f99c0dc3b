// Dated values of positions and movements (StaffParams) and the number of
// rates of a position. An undated read or write reaches the row dated 0,
// so that a parameter with both an undated base and dated rows always
// answers the same row; an undated read of a parameter without a base row
// takes its latest dated row.
#include "mStaff.h"

#include "DataMan.h"
#include "StrUtils.h"
#include "StringsX.h"

namespace staff {

using qrv::TDataManager;
using qrv::TDataReadHold;
using qrv::TDataWriteHold;

Integer TpmStaff::ParamNameID(const AnsiString& name) {
  TComPtr<qrv::IStringManager> strings;
  if (!CheckInterface(strings) || !strings) return 0;
  return strings->AddStr032(qrv::TrimAnsiStr(name));
}

Integer TpmStaff::ReadStaffParam(Integer groupID, Integer objID, Integer nameID, Integer usedDate, bool* isNull) {
  if (isNull) *isNull = true;
  TDataReadHold hold(FssStaffParams);
  Integer first = 0, last = -1;
  const qrv::TConstValue key[] = {groupID, objID, nameID};
  if (!FssStaffParams->GetScope(qrv::TConstValues(key, 3), first, last) || last < first) return 0;
  // Rows stand by date; the undated one (0) first.
  Integer found = -1;
  if (usedDate < 1) {
    found = FPrm.UsedDate->GetAsInteger(FssStaffParams->GetRecord(first)) == 0 ? first : last;
  } else {
    for (Integer i = last; i >= first && found < 0; --i)
      if (FPrm.UsedDate->GetAsInteger(FssStaffParams->GetRecord(i)) <= usedDate) found = i;
  }
  if (found < 0) return 0;
  if (isNull) *isNull = false;
  return FPrm.IntVal->GetAsInteger(FssStaffParams->GetRecord(found));
}

void TpmStaff::WriteStaffParam(Integer groupID, Integer objID, Integer nameID, Integer usedDate, Integer value,
                               const bool* isNull) {
  const Integer date = usedDate > 0 ? usedDate : 0;
  TDataWriteHold hold(FssStaffParams);
  if (!FssStaffParams->Active()) return;
  if (value == 0 && !(isNull && !*isNull)) {
    if (date > 0)
      FssStaffParams->DeleteScope({groupID, objID, nameID, date});
    else
      FssStaffParams->DeleteScope({groupID, objID, nameID});
    return;
  }
  void* rec = nullptr;
  const bool found = FssStaffParams->FindOrderData({groupID, objID, nameID, date}, rec) && rec;
  if (found) {
    FPrm.IntVal->SetAsInteger(rec, value);
    if (!FssStaffParams->ModifyRecord(rec))
      throw plat::EDatabaseError("Запись таблицы StaffParams не сохранена");
    return;
  }
  rec = FssStaffParams->CreateRecord();
  FPrm.GroupID->SetAsInteger(rec, groupID);
  FPrm.ObjID->SetAsInteger(rec, objID);
  FPrm.NameID->SetAsInteger(rec, nameID);
  FPrm.UsedDate->SetAsInteger(rec, date);
  FPrm.IntVal->SetAsInteger(rec, value);
  if (!FssStaffParams->InsertRecord(rec)) {
    FssStaffParams->DisposeRecord(rec);
    throw plat::EDatabaseError("Запись таблицы StaffParams не сохранена");
  }
}

double TpmStaff::GetAppointmentRateCount(Integer appointmentID, Integer usedDate, bool* isNull) {
  // The name is looked up before any lock (rule 1).
  const Integer nameID = usedDate >= 1 ? ParamNameID(RateCountParam) : 0;
  double undated = 0;
  bool undatedNull = true;
  {
    TDataReadHold hold(FssAppointments);
    void* rec = nullptr;
    if (!FssAppointments->FindInt32KeyBuffer(appointmentID, rec) || !rec) return 0;
    undated = FApp.RateCount->GetAsFloat(rec);
    undatedNull = FApp.RateCount->IsNull(rec);
  }
  bool datedNull = true;
  const Integer packed = usedDate >= 1 ? ReadStaffParam(otAppointment, appointmentID, nameID, usedDate, &datedNull) : 0;
  if (packed != 0 || (isNull && !datedNull)) {
    if (isNull) *isNull = false;
    return AppointmentRates(packed);
  }
  if (isNull) *isNull = undatedNull;
  return undated / 100.0;
}

}  // namespace staff
