// Shared dated values: named integers attached to any object of any module,
// each valid from a date on. Values of configuration objects (keys below 0)
// live in the configuration database, the others in the data database; each
// copy of the table has its own lock, so the two never contend.
#include "mParams.h"

#include "uConfigTables.h"

#include "DataMan.h"
#include "QueryMan.h"
#include "Relation.h"

#include <span>

namespace config {

using qrv::TDataManager;
using qrv::TDataReadHold;
using qrv::TDataWriteHold;

namespace shared_params {

// Positions of the columns in the store's tables (SharedColumns).
constexpr Integer fpUsedDate = 4;
constexpr Integer fpOrdinalValue = 5;

// The value a missing parameter reads as, and the value that clears it.
Integer EmptyValue(Integer date) { return date == -1 ? -1 : 0; }

struct TSharedRow {
  void* Rec = nullptr;
  Integer ID = 0;
  Integer UsedDate = 0;
  Integer Value = 0;
};

// The rows of one parameter of one object, in ascending date order (the
// row without a date first). Called under a lock of dm.
std::vector<TSharedRow> RowsOf(TDataManager* dm, Integer groupKey, Integer objID, Integer nameID) {
  std::vector<TSharedRow> rows;
  Integer first = 0;
  Integer last = -1;
  if (!dm->GetScope(TDataManager::Values({groupKey, objID, nameID}), first, last)) return rows;
  for (Integer i = first; i <= last; ++i) {
    void* rec = dm->GetRecord(i);
    rows.push_back({rec, Field(dm, "ID")->GetAsInteger(rec),
                    Field(dm, "UsedDate")->IsNull(rec) ? 0 : Field(dm, "UsedDate")->GetAsInteger(rec),
                    Field(dm, "OrdinalValue")->GetAsInteger(rec)});
  }
  return rows;
}

void InsertRow(TDataManager* dm, Integer groupKey, Integer objID, Integer nameID, Integer date, Integer value,
               Integer* key = nullptr) {
  void* rec = dm->CreateRecord();
  Field(dm, "GroupKey")->SetAsInteger(rec, groupKey);
  Field(dm, "ObjID")->SetAsInteger(rec, objID);
  Field(dm, "NameID")->SetAsInteger(rec, nameID);
  if (date > 0) Field(dm, "UsedDate")->SetAsInteger(rec, date);
  Field(dm, "OrdinalValue")->SetAsInteger(rec, value);
  if (key) *key = Field(dm, "ID")->GetAsInteger(rec);
  try {
    dm->InsertRecord(rec);
  } catch (...) {
    dm->DisposeRecord(rec);
    throw;
  }
}

}  // namespace shared_params

TDataManager* TpmParams::SharedTable(Integer objID) {
  TDataManager* dm = objID < 0 ? FssConfigParams : FssSharedParams;
  if (!dm->Active()) {
    TDataWriteHold hold(dm);
    if (!dm->Active()) dm->SetActive(true);
  }
  return dm;
}

Integer TpmParams::SharedNameID(Integer objID, const AnsiString& name) {
  if (objID < 0) {
    TComPtr<qrv::IConfigResource> strings = ConfigStrings();
    return strings ? strings->FindStrChars(name.c_str(), 32, plat::WordTrue) : 0;
  }
  TComPtr<qrv::IStringManager> strings = DataStrings();
  return strings ? strings->FindStrChars(name.c_str(), 32, plat::WordTrue) : 0;
}

// The one read of every dated lookup: the parameter's rows are found by a
// search on the leading integer order columns and read in place, newest
// date first, with nothing copied out.
Integer TpmParams::ReadSharedValue(Integer groupKey, Integer objID, Integer nameID, Integer date, Integer& usedDate) {
  TDataManager* dm = SharedTable(objID);
  TDataReadHold hold(dm);
  const Integer key[] = {groupKey, objID, nameID};
  Integer first = 0;
  Integer last = -1;
  if (!dm->Active() || !dm->Relation()->GetInt32Scope(std::span<const Integer>(key), first, last))
    return shared_params::EmptyValue(date);
  qrv::TDataField* used = dm->GetField(shared_params::fpUsedDate);
  qrv::TDataField* value = dm->GetField(shared_params::fpOrdinalValue);
  for (Integer i = last; i >= first; --i) {
    const void* rec = dm->GetRecord(i);
    const Integer rowDate = used->IsNull(rec) ? 0 : used->GetAsInteger(rec);
    if (date > 0 && rowDate > date) continue;
    usedDate = rowDate;
    return value->GetAsInteger(rec);
  }
  return shared_params::EmptyValue(date);
}

Integer TpmParams::GetSharedValue(Integer groupKey, Integer objID, Integer nameID, Integer date) {
  Integer usedDate = 0;
  return ReadSharedValue(groupKey, objID, nameID, date, usedDate);
}

Integer TpmParams::GetSharedValueByName(Integer groupKey, Integer objID, const AnsiString& name, Integer date) {
  return GetSharedValue(groupKey, objID, SharedNameID(objID, name), date);
}

void TpmParams::SetSharedValue(Integer groupKey, Integer objID, Integer nameID, Integer value, Integer date) {
  TDataManager* dm = SharedTable(objID);
  TDataWriteHold hold(dm);
  for (const shared_params::TSharedRow& row : shared_params::RowsOf(dm, groupKey, objID, nameID))
    if (date <= 0 || row.UsedDate == date) dm->DeleteRecord(row.Rec);
  if (date > 0) {
    // 0 and -1 for a date only take that date's value away.
    if (value != 0 && value != -1) shared_params::InsertRow(dm, groupKey, objID, nameID, date, value);
  } else if (value != shared_params::EmptyValue(date)) {
    shared_params::InsertRow(dm, groupKey, objID, nameID, 0, value);
  }
}

void TpmParams::SetSharedValueByName(Integer groupKey, Integer objID, const AnsiString& name, Integer value,
                                     Integer date) {
  SetSharedValue(groupKey, objID, SharedNameID(objID, name), value, date);
}

void TpmParams::DeleteSharedValues(Integer groupKey, Integer objID) {
  TDataManager* dm = SharedTable(objID);
  TDataWriteHold hold(dm);
  Integer first = 0;
  Integer last = -1;
  if (!dm->GetScope(TDataManager::Values({groupKey, objID}), first, last)) return;
  // Collected first: every delete shifts the positions behind it.
  std::vector<void*> rows;
  for (Integer i = first; i <= last; ++i) rows.push_back(dm->GetRecord(i));
  for (void* rec : rows) dm->DeleteRecord(rec);
}

void TpmParams::ExchangeHistory(Integer groupKey, Integer objID, Integer nameID, qrv::IRelation* history,
                                WordBool get) {
  if (!history) return;
  TDataManager* dm = SharedTable(objID);
  if (get) {
    std::vector<shared_params::TSharedRow> rows;
    {
      TDataReadHold hold(dm);
      rows = shared_params::RowsOf(dm, groupKey, objID, nameID);
    }
    history->First();
    while (history->Get_Count() > 0) history->Delete();
    for (const shared_params::TSharedRow& row : rows) {
      history->Append();
      history->Get_Sector(0)->Set_AsInteger(row.ID);
      if (row.UsedDate > 0) history->Get_Sector(1)->Set_AsInteger(row.UsedDate);
      history->Get_Sector(2)->Set_AsInteger(row.Value);
      history->Post();
    }
    return;
  }
  TDataWriteHold hold(dm);
  for (const shared_params::TSharedRow& row : shared_params::RowsOf(dm, groupKey, objID, nameID))
    dm->DeleteRecord(row.Rec);
  history->First();
  while (!history->Eof()) {
    const Integer date = history->Get_Sector(1)->Get_AsInteger();
    const Integer value = history->Get_Sector(2)->Get_AsInteger();
    Integer key = 0;
    shared_params::InsertRow(dm, groupKey, objID, nameID, date, value, &key);
    history->Edit();
    history->Get_Sector(0)->Set_AsInteger(key);
    history->Post();
    history->Next();
  }
}

void TpmParams::ExchangeHistoryByName(Integer groupKey, Integer objID, const AnsiString& name,
                                      qrv::IRelation* history, WordBool get) {
  ExchangeHistory(groupKey, objID, SharedNameID(objID, name), history, get);
}

}  // namespace config
