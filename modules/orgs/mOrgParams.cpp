// The parameters of organisations and accounts beyond their columns, kept in
// OrganizationParams, undated or from a date on; an organisation's
// attributes by column label or parameter name; the main organisation and
// the main settlement account of the setup.
#include "mOrgs.h"

#include "DataMan.h"
#include "ParamsX.h"
#include "StringsX.h"
#include "ValueTexts.h"

#include <array>
#include <limits>

namespace orgs {

using qrv::TDataField;

namespace {

constexpr Integer AnyDate = std::numeric_limits<Integer>::max();
constexpr Integer NoLowDate = -std::numeric_limits<Integer>::max();
inline constexpr const char* AccountParamsSet = "Организации\\Параметры счета";

}  // namespace

Integer TpmOrganizations::ParamNameID(const AnsiString& name) {
  TComPtr<qrv::IStringManager> strings;
  return CheckInterface(strings) && strings ? strings->AddStr032(name) : 0;
}

Integer TpmOrganizations::ParamSetOfObjType(Integer objType) {
  const char* set = IsOrganizationType(objType) ? OrgParamsSet : objType == otAccount ? AccountParamsSet : nullptr;
  TComPtr<qrv::IParamSettings> settings;
  if (!set || !CheckInterface(settings) || !settings) return 0;
  return settings->FindParamSet(set, plat::WordFalse);
}

TDataField* TpmOrganizations::ParField(TParamField field) const {
  return FParFields[static_cast<size_t>(field)];
}

// Under a lock of the table: the rows of one parameter of one object, the
// undated or earliest first; false when there are none.
bool TpmOrganizations::ParamRows(Integer groupID, Integer objID, Integer nameID, Integer& first, Integer& last) {
  const std::array<Integer, 3> key{groupID, objID, nameID};
  first = 0;
  last = -1;
  return FssOrganizationParams->Active() && FssOrganizationParams->Relation()->GetInt32Scope(key, first, last) &&
         first <= last;
}

Integer TpmOrganizations::GetParamValue(Integer groupID, Integer objID, const AnsiString& ident) {
  const Integer nameID = ParamNameID(ident);
  if (nameID == 0) return 0;
  Integer value = 0;
  ParamValueOnDate(nameID, groupID, objID, 0, value);
  return value;
}

void TpmOrganizations::SetParamValue(Integer groupID, Integer objID, const AnsiString& ident, Integer value) {
  const Integer nameID = ParamNameID(ident);
  if (nameID == 0) return;
  qrv::TDataWriteHold hold(FssOrganizationParams);
  Integer first = 0, last = -1;
  const bool found = ParamRows(groupID, objID, nameID, first, last);
  if (value == 0) {
    for (Integer i = last; found && i >= first; --i)
      FssOrganizationParams->DeleteRecord(FssOrganizationParams->GetRecord(i), i);
    return;
  }
  if (found) {
    void* rec = FssOrganizationParams->GetRecord(first);
    ParField(pfIntVal)->SetAsInteger(rec, value);
    FssOrganizationParams->ModifyRecord(rec, first);
    return;
  }
  InsertParam(groupID, objID, nameID, 0, value);
}

// Under the write lock.
void TpmOrganizations::InsertParam(Integer groupID, Integer objID, Integer nameID, Integer date, Integer value) {
  void* rec = FssOrganizationParams->CreateRecord();
  try {
    ParField(pfGroupID)->SetAsInteger(rec, groupID);
    ParField(pfObjID)->SetAsInteger(rec, objID);
    ParField(pfNameID)->SetAsInteger(rec, nameID);
    if (date > 0) ParField(pfUsedDate)->SetAsInteger(rec, date);
    ParField(pfIntVal)->SetAsInteger(rec, value);
    FssOrganizationParams->InsertRecord(rec);
  } catch (...) {
    FssOrganizationParams->DisposeRecord(rec);
    throw;
  }
}

// A date, a range packed as first (high half) and last (low half), or any
// date; 0 and -1 ask for the first row.
bool TpmOrganizations::ParamValueOnDate(Integer nameID, Integer groupID, Integer objID, Integer date, Integer& value) {
  Integer low = NoLowDate, high = AnyDate;
  const bool first = date == 0 || date == -1;
  if (!first && date != AnyDate) {
    const auto packed = static_cast<uint32_t>(date);
    high = static_cast<Integer>(packed & 0xFFFFu);
    const auto from = static_cast<Integer>(packed >> 16);
    if (from != 0) low = from;
  }
  qrv::TDataReadHold hold(FssOrganizationParams);
  const std::vector<void*>* rows = FssOrganizationParams->RowsOf(groupID, objID, nameID);
  if (!rows) return false;
  qrv::TRelation* relation = FssOrganizationParams->Relation();
  TDataField* usedDate = ParField(pfUsedDate);
  // The first row in table order, or the last one whose date is in range.
  const void* best = nullptr;
  for (const void* rec : *rows) {
    if (!FssOrganizationParams->Holds(rec, groupID, objID, nameID)) continue;
    if (!first) {
      const Integer used = usedDate->GetAsInteger(rec);
      if (used < low || used > high) continue;
    }
    if (!best) {
      best = rec;
      continue;
    }
    const Integer order = relation->CompareRecords(rec, best, 0);
    if (first ? order < 0 : order > 0) best = rec;
  }
  if (!best) return false;
  value = ParField(pfIntVal)->GetAsInteger(best);
  return true;
}

Integer TpmOrganizations::OrgAttributeOnDate(qrv::IClientSession*, Integer orgID, const AnsiString& name,
                                             Integer date) {
  if (TDataField* field = qrv::FindDisplayLabelField(FssOrganizations, name)) return FieldIntegerByID(orgID, field);
  Integer value = 0;
  const Integer nameID = ParamNameID(name);
  return nameID != 0 && ParamValueOnDate(nameID, otOrganization, orgID, date, value) ? value : 0;
}

void TpmOrganizations::SetOrgAttribute(qrv::IClientSession*, Integer objID, const AnsiString& ident, Integer date,
                                       Integer value) {
  TDataField* field = qrv::FindDisplayLabelField(FssOrganizations, ident);
  if (!field) field = FssOrganizations->FindField(ident);
  if (field) {
    SetFieldIntegerByID(objID, field, value);
    return;
  }
  const Integer nameID = ParamNameID(ident);
  if (nameID == 0) return;
  qrv::TDataWriteHold hold(FssOrganizationParams);
  if (date < 1) {
    SetParamValue(otOrganization, objID, ident, value);
    return;
  }
  const std::array<Integer, 4> key{otOrganization, objID, nameID, date};
  Integer first = 0, last = -1;
  if (FssOrganizationParams->Relation()->GetInt32Scope(key, first, last))
    for (Integer i = last; i >= first; --i) FssOrganizationParams->DeleteRecord(FssOrganizationParams->GetRecord(i), i);
  if (value != 0) InsertParam(otOrganization, objID, nameID, date, value);
}

// The history rows are replaced whole, in one transaction: a failure
// leaves the stored rows as they were.
void TpmOrganizations::CheckHistory(const AnsiString& paramName, Integer objID, Integer groupID,
                                    std::vector<TParamHistoryRow>& history, bool get) {
  const Integer nameID = ParamNameID(paramName);
  if (nameID == 0) return;
  qrv::TDataWriteHold hold(FssOrganizationParams);
  Integer first = 0, last = -1;
  const bool found = ParamRows(groupID, objID, nameID, first, last);
  if (get) {
    history.clear();
    for (Integer i = first; found && i <= last; ++i) {
      const void* rec = FssOrganizationParams->GetRecord(i);
      history.push_back({ParField(pfID)->GetAsInteger(rec), std::max<Integer>(ParField(pfUsedDate)->GetAsInteger(rec), 0),
                         ParField(pfIntVal)->GetAsInteger(rec)});
    }
    return;
  }
  qrv::TQueryManager* query = FssOrganizationParams->QueryManager();
  if (query) query->StartTransaction();
  try {
    for (Integer i = last; found && i >= first; --i)
      FssOrganizationParams->DeleteRecord(FssOrganizationParams->GetRecord(i), i);
    for (TParamHistoryRow& row : history) {
      InsertParam(groupID, objID, nameID, row.Date, row.Value);
      const std::array<Integer, 4> key{groupID, objID, nameID, row.Date};
      void* rec = nullptr;
      if (FssOrganizationParams->FindInt32OrderBuffer(key, rec)) row.ID = ParField(pfID)->GetAsInteger(rec);
    }
    if (query) query->Commit();
  } catch (...) {
    if (query) query->RollBack();
    FssOrganizationParams->Reopen();
    throw;
  }
}

// ---- the main organisation and settlement account

void TpmOrganizations::SetMainOrganization(qrv::IClientSession* session, Integer id) {
  TComPtr<qrv::ICorvaneSetup> setup;
  if ((FMainOrgID.load() == 0 || session) && CheckInterface(setup) && setup)
    setup->SetSetupParam(session, "Организация", id);
}

Integer TpmOrganizations::MainSettlementAccount() {
  const Integer account = SetupParam(nullptr, "Рассчетный счет");
  return account == 0 ? -1 : account;
}

}  // namespace orgs
