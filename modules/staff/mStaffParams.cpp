// Dated values of positions and movements (StaffParams) and the number of
// rates of a position. An undated read or write reaches the row dated 0,
// so that a parameter with both an undated base and dated rows always
// answers the same row; an undated read of a parameter without a base row
// takes its latest dated row.
#include "mStaff.h"

#include "CompactFloat.h"
#include "DataMan.h"
#include "ParamExchanger.h"
#include "QueryMan.h"
#include "SectorsX.h"
#include "StrUtils.h"
#include "StringsX.h"
#include "ValueTexts.h"

#include <array>
#include <vector>

namespace staff {

using qrv::TDataManager;
using qrv::TDataReadHold;
using qrv::TDataWriteHold;

// Maps a parameter name to its string ID through a cache. Spaces around the name are trimmed
// first, so both spellings share one ID. The result 0 means that no ID could be had.
Integer TpmStaff::ParamNameID(const AnsiString& name) {
  const AnsiString trimmed = qrv::TrimAnsiStr(name);
  {
    // The mutex covers only the search and is released before the strings module is called. Two
    // threads may thus ask for the same name at once; emplace then keeps the entry that came
    // first.
    std::lock_guard<std::mutex> guard(FNameIDsLock);
    const auto it = FNameIDs.find(trimmed);
    if (it != FNameIDs.end()) return it->second;
  }
  TComPtr<qrv::IStringManager> strings;
  if (!CheckInterface(strings) || !strings) return 0;
  const Integer id = strings->AddStr032(trimmed);
  // A failed lookup is not cached, so the next call tries again.
  if (id != 0) {
    std::lock_guard<std::mutex> guard(FNameIDsLock);
    FNameIDs.emplace(trimmed, id);
  }
  return id;
}

// Finds the value in force on a date. With rows dated 0, 100 and 200, date 150 gives the row of
// 100, date 50 and an undated read the row of 0. With only 100 and 200, date 50 finds nothing and
// an undated read gives 200. Both a stored 0 and a missing row return 0; isNull tells them apart.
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
    // Scanning back from the latest row makes the first date not after usedDate the right one;
    // this depends on the rows being sorted by date.
    for (Integer i = last; i >= first && found < 0; --i)
      if (FPrm.UsedDate->GetAsInteger(FssStaffParams->GetRecord(i)) <= usedDate) found = i;
  }
  if (found < 0) return 0;
  if (isNull) *isNull = false;
  return FPrm.IntVal->GetAsInteger(FssStaffParams->GetRecord(found));
}

// Stores, replaces or removes one value. Dates below 1 are written as 0, the undated row.
void TpmStaff::WriteStaffParam(Integer groupID, Integer objID, Integer nameID, Integer usedDate, Integer value,
                               const bool* isNull) {
  const Integer date = usedDate > 0 ? usedDate : 0;
  TDataWriteHold hold(FssStaffParams);
  if (!FssStaffParams->Active()) return;
  // A zero removes the value unless the caller passes isNull pointing to false, which asks for a
  // real stored zero.
  if (value == 0 && !(isNull && !*isNull)) {
    // The length of the key decides how much is deleted: with a date only that row goes, so reads
    // fall back to an earlier one; without a date all rows of the parameter go, dated ones
    // included.
    if (date > 0)
      FssStaffParams->DeleteScope({groupID, objID, nameID, date});
    else
      FssStaffParams->DeleteScope({groupID, objID, nameID});
    return;
  }
  void* rec = nullptr;
  // The search is for the exact date, not the value in force, so a new date gets its own row and
  // an existing one is changed in place.
  const bool found = FssStaffParams->FindOrderData({groupID, objID, nameID, date}, rec) && rec;
  if (found) {
    FPrm.IntVal->SetAsInteger(rec, value);
    Require(FssStaffParams->ModifyRecord(rec), FssStaffParams);
    return;
  }
  rec = FssStaffParams->CreateRecord();
  FPrm.GroupID->SetAsInteger(rec, groupID);
  FPrm.ObjID->SetAsInteger(rec, objID);
  FPrm.NameID->SetAsInteger(rec, nameID);
  FPrm.UsedDate->SetAsInteger(rec, date);
  FPrm.IntVal->SetAsInteger(rec, value);
  // A record that was not inserted still belongs to this method and is disposed of before the
  // failure is passed on.
  if (!FssStaffParams->InsertRecord(rec)) {
    FssStaffParams->DisposeRecord(rec);
    NotStored(FssStaffParams);
  }
}

// Prefers the dated value from StaffParams and falls back to the position's own column, which is
// in hundredths: 150 gives 1.5. If the position does not exist the result is 0 and isNull keeps
// the value the caller gave it.
double TpmStaff::GetAppointmentRateCount(Integer appointmentID, Integer usedDate, bool* isNull) {
  // The name is looked up before any lock (rule 1).
  const Integer nameID = usedDate >= 1 ? ParamNameID(RateCountParam) : 0;
  double undated = 0;
  bool undatedNull = true;
  {
    // The column is copied and this lock released before ReadStaffParam takes the lock of the
    // other table.
    TDataReadHold hold(FssAppointments);
    void* rec = nullptr;
    if (!FssAppointments->FindInt32KeyBuffer(appointmentID, rec) || !rec) return 0;
    undated = FApp.RateCount->GetAsFloat(rec);
    undatedNull = FApp.RateCount->IsNull(rec);
  }
  bool datedNull = true;
  const Integer packed = usedDate >= 1 ? ReadStaffParam(otAppointment, appointmentID, nameID, usedDate, &datedNull) : 0;
  // A caller that passes isNull receives a dated zero as the answer; one that does not gets the
  // undated count in that case.
  if (packed != 0 || (isNull && !datedNull)) {
    if (isNull) *isNull = false;
    return AppointmentRates(packed);
  }
  if (isNull) *isNull = undatedNull;
  return undated / 100.0;
}

// Null for other groups means that their parameters have no table columns and are kept in
// StaffParams alone.
TDataManager* TpmStaff::GroupTable(Integer groupID) const {
  return groupID == otRendHistory ? FssRendHistory : groupID == otAppointment ? FssAppointments : nullptr;
}

// Finds a column by its display label and accepts it only if it is stored and of integer type; a
// null table is allowed and gives null.
qrv::TDataField* TpmStaff::IntegerColumn(TDataManager* dm, const AnsiString& label) {
  qrv::TDataField* field = dm ? qrv::FindDisplayLabelField(dm, label) : nullptr;
  return field && field->FieldKind() == plat::fkData && field->FieldType() == plat::ftInteger ? field : nullptr;
}

// Tries the sources in turn until one is not zero: the dated rows if the column keeps a history,
// the column itself, then StaffParams. A result of 0 therefore does not tell a stored zero from a
// missing value.
Integer TpmStaff::GetStaffParam(Integer groupID, Integer objID, Integer usedDate, const AnsiString& ident) {
  TDataManager* dm = GroupTable(groupID);
  const Integer nameID = ParamNameID(ident);
  Integer value = 0;
  if (qrv::TDataField* field = IntegerColumn(dm, ident)) {
    if (qrv::IsHistoryField(field)) value = ReadStaffParam(groupID, objID, nameID, usedDate);
    if (value == 0) {
      // The table is locked only after ReadStaffParam has returned, so the two read locks are not
      // held together.
      TDataReadHold hold(dm);
      void* rec = nullptr;
      if (dm->FindInt32KeyBuffer(objID, rec) && rec) value = field->GetAsInteger(rec);
    }
  }
  return value != 0 ? value : ReadStaffParam(groupID, objID, nameID, usedDate);
}

void TpmStaff::SetStaffParam(Integer groupID, Integer objID, Integer usedDate, const AnsiString& ident,
                             Integer value) {
  TDataManager* dm = GroupTable(groupID);
  // A name with no column in the group's table is kept as a StaffParams row, where a zero value
  // removes it. If there is such a column, the value goes into the record itself and usedDate is
  // not used.
  if (!dm || !qrv::FindDisplayLabelField(dm, ident)) {
    WriteStaffParam(groupID, objID, ParamNameID(ident), usedDate, value);
    return;
  }
  // A column of that label that is not a stored integer takes nothing.
  qrv::TDataField* field = IntegerColumn(dm, ident);
  if (!field) return;
  TDataWriteHold hold(dm);
  void* rec = nullptr;
  if (!dm->FindInt32KeyBuffer(objID, rec) || !rec) return;
  field->SetAsInteger(rec, value);
  Require(dm->ModifyRecord(rec), dm);
}

// The counterpart of GetAppointmentRateCount. Both ways store hundredths, so 1.5 becomes 150: a
// dated count is packed into an integer for StaffParams, an undated one goes into the position's
// column as a plain float.
void TpmStaff::SetAppointmentRateCount(Integer appointmentID, Integer usedDate, double value, const bool* isNull) {
  if (usedDate > 0) {
    WriteStaffParam(otAppointment, appointmentID, ParamNameID(RateCountParam), usedDate,
                    qrv::DoubleToCompactFloat(value * 100.0, 20, 32), isNull);
    return;
  }
  TDataWriteHold hold(FssAppointments);
  void* rec = nullptr;
  if (!FssAppointments->FindInt32KeyBuffer(appointmentID, rec) || !rec) return;
  // A null count clears the column, which later reads report as null, unlike a stored zero.
  if (isNull && *isNull)
    FApp.RateCount->Clear(rec);
  else
    FApp.RateCount->SetAsFloat(rec, value * 100.0);
  Require(FssAppointments->ModifyRecord(rec), FssAppointments);
}

// Copies a parameter's whole history to the relation when get is true, otherwise replaces the
// stored history with the relation's rows. Sector 0 is the row's ID, 1 the date and 2 the value.
// False is returned when there is no relation or no ID for the name.
bool TpmStaff::ExchangeParamHistory(Integer groupID, Integer objID, const AnsiString& ident,
                                    qrv::IRelation* history, bool get) {
  const Integer nameID = history ? ParamNameID(ident) : 0;
  if (!history || !nameID) return false;
  const qrv::TConstValue key[] = {groupID, objID, nameID};
  if (get) {
    // Rows are collected under the lock and handed to the relation after its release, so no
    // relation call runs while the table is held.
    std::vector<std::array<Integer, 3>> rows;
    {
      TDataReadHold hold(FssStaffParams);
      Integer first = 0, last = -1;
      if (FssStaffParams->GetScope(qrv::TConstValues(key, 3), first, last))
        for (Integer i = first; i <= last; ++i) {
          const void* rec = FssStaffParams->GetRecord(i);
          rows.push_back({FssStaffParams->FindField("ID")->GetAsInteger(rec), FPrm.UsedDate->GetAsInteger(rec),
                          FPrm.IntVal->GetAsInteger(rec)});
        }
    }
    while (history->Get_RecordCount() > 0) {
      history->First();
      history->Delete();
    }
    for (const auto& row : rows) {
      history->Append();
      history->Get_Sector(0)->Set_AsInteger(row[0]);
      // The undated row leaves its date sector unset; when a history is stored, a date that is not
      // positive is turned back into 0.
      if (row[1] > 0) history->Get_Sector(1)->Set_AsInteger(row[1]);
      history->Get_Sector(2)->Set_AsInteger(row[2]);
      history->Post();
    }
    return true;
  }
  // The new rows (and their keys) are made before the transaction opens.
  std::vector<void*> fresh;
  std::vector<Integer> keys;
  for (Integer i = 0; i < history->Get_Count(); ++i) {
    history->Set_RecordIndex(i);
    void* rec = FssStaffParams->CreateRecord();
    fresh.push_back(rec);
    // The ID exists as soon as the record is created. It is noted now because it is written back
    // to the relation at the end.
    keys.push_back(FssStaffParams->FindField("ID")->GetAsInteger(rec));
    const Integer date = history->Get_Sector(1)->Get_AsInteger();
    FillParamRecord(rec, groupID, objID, nameID, date > 0 ? date : 0, history->Get_Sector(2)->Get_AsInteger());
  }
  size_t inserted = 0;
  try {
    WriteInTransaction({FssStaffParams}, [&] {
      // Old rows are deleted in the same transaction as the inserts, so the replacement is a
      // single unit. A relation without rows simply empties the history.
      FssStaffParams->DeleteScope(qrv::TConstValues(key, 3));
      for (; inserted < fresh.size(); ++inserted)
        Require(FssStaffParams->InsertRecord(fresh[inserted]), FssStaffParams);
    });
  } catch (...) {
    // Only records that the table did not take are disposed of. If the second of three inserts
    // fails, inserted is 1, so records 1 and 2 are released here and record 0 is left alone.
    for (size_t i = inserted; i < fresh.size(); ++i) FssStaffParams->DisposeRecord(fresh[i]);
    throw;
  }
  // Runs only after the transaction has succeeded, so the relation does not receive IDs of rows
  // that were not stored. Keys match rows by position, so the relation's order must not change
  // during the call.
  for (Integer i = 0; i < static_cast<Integer>(keys.size()); ++i) {
    history->Set_RecordIndex(i);
    history->Edit();
    history->Get_Sector(0)->Set_AsInteger(keys[static_cast<size_t>(i)]);
    history->Post();
  }
  return true;
}

// Sets everything but the ID, which the record already has from CreateRecord.
void TpmStaff::FillParamRecord(void* rec, Integer groupID, Integer objID, Integer nameID, Integer usedDate,
                               Integer value) {
  FPrm.GroupID->SetAsInteger(rec, groupID);
  FPrm.ObjID->SetAsInteger(rec, objID);
  FPrm.NameID->SetAsInteger(rec, nameID);
  FPrm.UsedDate->SetAsInteger(rec, usedDate);
  FPrm.IntVal->SetAsInteger(rec, value);
}

}  // namespace staff
