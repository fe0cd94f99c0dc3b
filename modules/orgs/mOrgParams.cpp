// The parameters of organisations and accounts beyond their columns, kept in
// OrganizationParams, undated or from a date on; an organisation's
// attributes by column label or parameter name; the main organisation and
// the main settlement account of the setup.
#include "mOrgs.h"

#include "AddressX.h"
#include "DataMan.h"
#include "ParamServicesX.h"
#include "ParamValue.h"
#include "ParamsX.h"
#include "StringsX.h"
#include "ValueTexts.h"
#include "uOrgParams.h"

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
  StoreUndatedParam(groupID, objID, nameID, value);
}

// Under the write lock: value 0 drops every date of the parameter, any
// other value goes to its first row (made undated when there is none).
void TpmOrganizations::StoreUndatedParam(Integer groupID, Integer objID, Integer nameID, Integer value) {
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
  void* rec = NewParamRow({groupID, objID, nameID, date, value});
  try {
    FssOrganizationParams->InsertRecord(rec);
  } catch (...) {
    FssOrganizationParams->DisposeRecord(rec);
    throw;
  }
}

// A new row, not yet in the table; its key is drawn here.
void* TpmOrganizations::NewParamRow(const TParamRow& row) {
  void* rec = FssOrganizationParams->CreateRecord();
  ParField(pfGroupID)->SetAsInteger(rec, row.GroupID);
  ParField(pfObjID)->SetAsInteger(rec, row.ObjID);
  ParField(pfNameID)->SetAsInteger(rec, row.NameID);
  if (row.Date > 0) ParField(pfUsedDate)->SetAsInteger(rec, row.Date);
  ParField(pfIntVal)->SetAsInteger(rec, row.Value);
  return rec;
}

// Under the write lock: the rows first..last go and the made rows come in,
// in one transaction (the made rows drew their keys before it opened). On
// a failure the table is read again, so it holds the stored rows, and every
// made row not yet in the table is freed.
void TpmOrganizations::StoreParamRows(Integer first, Integer last, const std::vector<void*>& made) {
  qrv::TQueryManager* query = FssOrganizationParams->QueryManager();
  size_t inserted = 0;
  if (query) query->StartTransaction();
  try {
    for (Integer i = last; i >= first; --i)
      FssOrganizationParams->DeleteRecord(FssOrganizationParams->GetRecord(i), i);
    for (; inserted < made.size(); ++inserted) FssOrganizationParams->InsertRecord(made[inserted]);
    if (query) query->Commit();
  } catch (...) {
    for (size_t i = inserted; i < made.size(); ++i) FssOrganizationParams->DisposeRecord(made[i]);
    if (query) query->RollBack();
    FssOrganizationParams->Reopen();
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
    StoreUndatedParam(otOrganization, objID, nameID, value);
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
  Integer first = 0, last = -1;
  if (get) {
    qrv::TDataReadHold hold(FssOrganizationParams);
    history.clear();
    if (!ParamRows(groupID, objID, nameID, first, last)) return;
    for (Integer i = first; i <= last; ++i) {
      const void* rec = FssOrganizationParams->GetRecord(i);
      const TParamRow row = ParamRowOf(rec);
      history.push_back({ParField(pfID)->GetAsInteger(rec), row.Date, row.Value});
    }
    return;
  }
  qrv::TDataWriteHold hold(FssOrganizationParams);
  if (!ParamRows(groupID, objID, nameID, first, last)) first = 0, last = -1;
  std::vector<void*> made;
  try {
    for (const TParamHistoryRow& row : history) made.push_back(NewParamRow({groupID, objID, nameID, row.Date, row.Value}));
  } catch (...) {
    for (void* rec : made) FssOrganizationParams->DisposeRecord(rec);
    throw;
  }
  StoreParamRows(first, last, made);
  for (size_t i = 0; i < made.size(); ++i) history[i].ID = ParField(pfID)->GetAsInteger(made[i]);
}

WordBool TpmOrganizations::GetParamExchanger(TComPtr<qrv::IParamExchanger>& exchanger) {
  exchanger = TComPtr<qrv::IParamExchanger>(plat::Construct<TOrgParamExchanger>(this));
  return plat::WordTrue;
}

// ---- copies of an organisation's parameters

// A parameter of the organisations' set by its short name: its data type
// and the class identifier of the module its values refer to.
bool TpmOrganizations::OrgParamType(const AnsiString& shortName, Integer& dataType, AnsiString& clsid) {
  const Integer set = ParamSetOfObjType(otOrganization);
  TComPtr<qrv::IParamSettings> settings;
  TComPtr<qrv::IRelation> list;
  if (set == 0 || !CheckInterface(settings) || !settings || !settings->GetParamList(nullptr, set, list, 2, 0) ||
      !list || list->Get_SectorCount() <= qrv::pscCLSID)
    return false;
  const TComPtr<qrv::ISector> name = list->Get_Sector(qrv::pscShortName), type = list->Get_Sector(qrv::pscDataType),
                              module = list->Get_Sector(qrv::pscCLSID);
  for (Integer i = 0; i < list->Get_RecordCount(); ++i) {
    plat::Pointer rec = list->Get_Record(i);
    if (!plat::AnsiSameText(name->Get_BufString(rec), shortName)) continue;
    dataType = type->Get_BufInteger(rec);
    clsid = module->Get_BufString(rec);
    return true;
  }
  return false;
}

bool TpmOrganizations::ObjParamInfo(qrv::TParamObjectInfo& info) {
  if (info.DataType != otOrganization) return false;
  Integer dataType = 0;
  AnsiString clsid;
  if (!OrgParamType(info.Ident, dataType, clsid)) return false;
  info.DataType = dataType;
  info.Ident = clsid;
  return true;
}

void TpmOrganizations::CreateAddressCopy(Integer oldID, Integer& newID) {
  TComPtr<qrv::IAddress> addresses;
  if (!CheckInterface(addresses) || !addresses) {
    newID = -1;
    return;
  }
  addresses->CopyAddress(oldID, newID);
}

// Every parameter of the object that the new one lacks is copied with its
// whole history; one the new object has keeps its rows, and an address it
// holds takes the values its own address lacks from the source's. Other
// modules (names, addresses) are asked between the table's locks; the new
// rows go in under the write lock, in one transaction.
void TpmOrganizations::CreateParamCopy(Integer groupID, Integer objID, Integer newID, qrv::IClientSession*) {
  std::vector<TParamRow> rows;
  {
    qrv::TDataReadHold hold(FssOrganizationParams);
    const std::array<Integer, 2> key{groupID, objID};
    Integer first = 0, last = -1;
    if (FssOrganizationParams->Active() && FssOrganizationParams->Relation()->GetInt32Scope(key, first, last))
      for (Integer i = first; i <= last; ++i) rows.push_back(ParamRowOf(FssOrganizationParams->GetRecord(i)));
  }
  TComPtr<qrv::IStringManager> strings;
  CheckInterface(strings);
  auto isAddress = [&](Integer nameID) {
    Integer dataType = 0;
    AnsiString clsid;
    return strings && OrgParamType(strings->GetStr032(nameID), dataType, clsid) && dataType == otAddress;
  };
  std::vector<TParamRow> copies;
  for (size_t i = 0; i < rows.size(); ++i) {
    const bool firstOfName = i == 0 || rows[i - 1].NameID != rows[i].NameID;
    Integer held = 0;
    if (TargetParam(groupID, newID, rows[i].NameID, held)) {
      // Only once per parameter: the target's first row stands for it.
      if (firstOfName && isAddress(rows[i].NameID)) CreateAddressCopy(rows[i].Value, held);
      continue;
    }
    TParamRow copy = rows[i];
    copy.ObjID = newID;
    if (isAddress(copy.NameID)) {
      Integer address = -1;
      CreateAddressCopy(rows[i].Value, address);
      copy.Value = address;
    }
    copies.push_back(copy);
  }
  InsertMergedParams(groupID, newID, copies);
}

// Under a lock of the table, or taking the read lock: whether the object
// has the parameter, and its first row's value.
bool TpmOrganizations::TargetParam(Integer groupID, Integer objID, Integer nameID, Integer& value) {
  qrv::TDataReadHold hold(FssOrganizationParams);
  Integer first = 0, last = -1;
  if (!ParamRows(groupID, objID, nameID, first, last)) return false;
  value = ParField(pfIntVal)->GetAsInteger(FssOrganizationParams->GetRecord(first));
  return true;
}

TParamRow TpmOrganizations::ParamRowOf(const void* rec) const {
  return {ParField(pfGroupID)->GetAsInteger(rec), ParField(pfObjID)->GetAsInteger(rec),
          ParField(pfNameID)->GetAsInteger(rec), std::max<Integer>(ParField(pfUsedDate)->GetAsInteger(rec), 0),
          ParField(pfIntVal)->GetAsInteger(rec)};
}

// ---- the main organisation and settlement account

// The common row of the setup is read straight from its table: asking the
// setup by session would ask this module back for FMainOrgID.
void TpmOrganizations::ReadMainOrganization() {
  TComPtr<qrv::ICorvaneSetup> setup;
  FMainOrgID.store(CheckInterface(setup) && setup ? setup->GetSetupParamValue(SetupMainOrg) : 0);
}

// A choice made without an organisation type changes the common row, which
// every session without one reads through FMainOrgID.
void TpmOrganizations::SetMainOrganization(qrv::IClientSession* session, Integer id) {
  TComPtr<qrv::ICorvaneSetup> setup;
  if ((FMainOrgID.load() == 0 || session) && CheckInterface(setup) && setup) {
    setup->SetSetupParam(session, SetupMainOrg, id);
    if (!session || session->GetOrgTypeCls() == 0) FMainOrgID.store(setup->GetSetupParamValue(SetupMainOrg));
  }
}

Integer TpmOrganizations::MainSettlementAccount() {
  const Integer account = SetupParam(nullptr, "Рассчетный счет");
  return account == 0 ? -1 : account;
}

}  // namespace orgs
