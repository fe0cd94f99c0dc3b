// The small operations the rest of the module (grid, commands, scripts,
// names) shares: the main organisation, questions to the category tree,
// fields of one record by key, the kind and lock of an organisation or
// account, the group an organisation belongs to, its address values, the
// joined keys of the outside database and the synchronisation and export
// programs.
#include "mOrgs.h"

#include "AddressX.h"
#include "CompPrj.h"
#include "DataMan.h"
#include "FieldKinds.h"
#include "ParamsX.h"
#include "PrjQueryMan.h"
#include "QueryMan.h"
#include "UText.h"
#include "Variant.h"

namespace orgs {

using qrv::TDataField;
using qrv::TDataManager;

namespace {

// The answer of the client's message box that means yes.
constexpr Integer mrYes = 6;

}  // namespace

// ---- the main organisation and the setup

Integer TpmOrganizations::SetupParam(qrv::IClientSession* session, const AnsiString& name) {
  TComPtr<qrv::ICorvaneSetup> setup;
  return CheckInterface(setup) && setup ? setup->GetSetupParam(session, name) : 0;
}

Integer TpmOrganizations::MainOrganization(qrv::IClientSession* session) {
  Integer result = session ? 0 : FMainOrgID.load();
  if (result == 0) result = SetupParam(session, SetupMainOrg);
  return result == 0 ? -1 : result;
}

// ---- the category tree

Integer TpmOrganizations::CategoryObjType(Integer number, Integer filter) {
  if (number > 0) return otFundKind + number;
  if (filter == 2) return otChildOrg;
  if (filter == 3) return otBank;
  return otOrganization;
}

Integer TpmOrganizations::CategoryOfObjType(Integer objType) const {
  const Integer found = FCategories.OfObjType(objType);
  if (found != 0) return found;
  const TFixedGroups groups = FCategories.FixedGroups();
  if (objType == otBank) return groups.Banks;
  if (objType == otChildOrg) return groups.ChildOrgs;
  return groups.Organizations;
}

Integer TpmOrganizations::CategoryRoot(Integer categoryID) const {
  if (categoryID == 12) return FCategorySetID;
  bool missing = false;
  const Integer root = FCategories.Root(categoryID, missing);
  return missing ? FCategorySetID : root;
}

bool TpmOrganizations::GroupHasOrganizations(Integer groupID) {
  // The table counts the members of user groups as their rows change.
  qrv::TDataReadHold hold(FssOrganizations);
  if (groupID < 0) return FssOrganizations->GroupFilled(groupID);
  TDataField* group = OrgField(ofGroupID);
  for (Integer i = 0; i < FssOrganizations->RecordCount(); ++i)
    if (group->GetAsInteger(FssOrganizations->GetRecord(i)) == groupID) return true;
  return false;
}

// ---- records by key

template <class F>
bool TpmOrganizations::ChangeByID(TDataManager* table, Integer id, F change) {
  qrv::TDataWriteHold hold(table);
  void* rec = nullptr;
  if (!table->FindInt32KeyBuffer(id, rec) || !change(rec)) return false;
  table->ModifyRecord(rec);
  return true;
}

bool TpmOrganizations::ChangeRecordByID(TDataManager* table, Integer id, const std::function<bool(void*)>& change) {
  return ChangeByID(table, id, change);
}

TDataManager* TpmOrganizations::TableOf(TDataField* field) const {
  return field ? field->GetDataMan() : nullptr;
}

AnsiString TpmOrganizations::FieldStringByID(Integer id, TDataField* field) {
  TDataManager* table = TableOf(field);
  if (!table) return AnsiString();
  qrv::TDataReadHold hold(table);
  void* rec = nullptr;
  return table->FindInt32KeyBuffer(id, rec) ? field->GetAsString(rec) : AnsiString();
}

void TpmOrganizations::FieldTextByID(Integer id, TDataField* field, qrv::TText& text) {
  text.Clear();
  const AnsiString value = FieldStringByID(id, field);
  if (!value.empty()) text.Assign(value);
}

Integer TpmOrganizations::FieldIntegerByID(Integer id, TDataField* field) {
  TDataManager* table = TableOf(field);
  if (!table) return 0;
  qrv::TDataReadHold hold(table);
  void* rec = nullptr;
  return table->FindInt32KeyBuffer(id, rec) ? field->GetAsInteger(rec) : 0;
}

// A mark is kept in 16 bits: its true value -1 would read back as 65535.
Integer TpmOrganizations::FlagByID(Integer id, TDataField* field) {
  return static_cast<int16_t>(FieldIntegerByID(id, field));
}

void TpmOrganizations::SetFieldIntegerByID(Integer id, TDataField* field, Integer value) {
  if (TDataManager* table = TableOf(field)) ChangeByID(table, id, [&](void* rec) {
      field->SetAsInteger(rec, value);
      return true;
    });
}

void TpmOrganizations::SetFieldTextByID(Integer id, TDataField* field, const AnsiString& text) {
  if (TDataManager* table = TableOf(field)) ChangeByID(table, id, [&](void* rec) {
      field->SetAsString(rec, text);
      return true;
    });
}

// The stored string's key is found (or made) in the string store before the
// table is locked.
void TpmOrganizations::SetFieldRefStringByID(Integer id, TDataField* field, const AnsiString& text) {
  auto* ref = dynamic_cast<qrv::TRefStringField*>(field);
  TDataManager* table = TableOf(field);
  if (!ref || !table) return;
  const Integer key = ref->IDFromString(text, nullptr);
  ChangeByID(table, id, [&](void* rec) {
    field->SetAsInteger(rec, key);
    return true;
  });
}

// ---- kinds and locks

void TpmOrganizations::SetOrganizationKind(qrv::IClientSession* session, Integer orgID, Integer kind, Integer groupID,
                                           Integer classType) {
  const Integer main = kind == 2 ? MainOrganization(session) : 0;
  ChangeByID(FssOrganizations, orgID, [&](void* rec) {
    TDataField* isBank = OrgField(ofIsBank);
    TDataField* parent = OrgField(ofParentID);
    switch (kind) {
      case 1:
        isBank->SetAsInteger(rec, 0);
        parent->Clear(rec);
        break;
      case 2: parent->SetAsInteger(rec, main); break;
      case 3:
        isBank->SetAsInteger(rec, -1);
        parent->Clear(rec);
        break;
      default: break;
    }
    if (groupID < 0)
      OrgField(ofGroupID)->SetAsInteger(rec, groupID);
    else
      OrgField(ofGroupID)->Clear(rec);
    OrgField(ofClassType)->SetAsInteger(rec, classType);
    return true;
  });
}

// The user is asked before the lock is taken; the key is looked at again
// under it, since it may have changed meanwhile.
void TpmOrganizations::ToggleOrganizationLock(qrv::IClientSession* session, Integer orgID) {
  TDataField* key = OrgField(ofExternalKey);
  bool isNull = false;
  Integer value = 0;
  {
    qrv::TDataReadHold hold(FssOrganizations);
    void* rec = nullptr;
    if (!FssOrganizations->FindInt32KeyBuffer(orgID, rec)) return;
    isNull = key->IsNull(rec);
    value = key->GetAsInteger(rec);
  }
  if (!isNull && value == 0) return;
  const bool confirmed = isNull || value < 0 ||
                         qrv::ClientMessageDlg(session ? GetContext(session) : nullptr, SClearExternalKey, 3, 12) ==
                             mrYes;
  if (!confirmed) return;
  ChangeByID(FssOrganizations, orgID, [&](void* rec) {
    if (key->IsNull(rec) != isNull || key->GetAsInteger(rec) != value) return false;
    if (isNull)
      key->SetAsInteger(rec, -1);
    else
      key->Clear(rec);
    return true;
  });
}

void TpmOrganizations::ToggleAccountLock(qrv::IClientSession*, Integer accID) {
  TDataField* key = AccField(acExternalKey);
  ChangeByID(FssAccounts, accID, [&](void* rec) {
    if (key->IsNull(rec))
      key->SetAsInteger(rec, -1);
    else
      key->Clear(rec);
    return true;
  });
}

// ---- the outside organisation database

// One bound select in a transaction that is rolled back: nothing of the
// outside database is ever written. Anything but exactly one row, and a
// database that refuses the select, leave the key as it is.
Integer TpmOrganizations::JoinedID(const char* table, Integer id) {
  if (!FUseTrescaTables || !FqmAudit->QueryManager()) return id;
  Integer result = id;
  FqmAudit->StartTransaction();
  try {
    qrv::TQueryObject query(FqmAudit);
    query.BindInteger("ID", id);
    qrv::TDataSetPtr rows(query.OpenQuery(
        AnsiString("select JoinedID from ") + table + " where ID = " + FqmAudit->ParamInQuery("ID"), true));
    if (rows && !rows->Eof()) {
      const Integer first = rows->Fields()->Fields(0)->AsInteger();
      rows->Next();
      if (rows->Eof()) result = first;
    }
  } catch (const plat::Exception& e) {
    WriteLog(AnsiString("Joined keys: ") + e.Message(), 0);
    result = id;
  }
  FqmAudit->RollBack();
  return result;
}

// ---- programs

void TpmOrganizations::RunOrgProgram(qrv::IClientSession* session, Integer progID, Integer id, bool isAccount) {
  TComPtr<qrv::IABLMachine> machine;
  if (progID == 0 || !CheckInterface(machine) || !machine) return;
  Integer orgID = id;
  Integer accID = 0;
  if (isAccount) {
    qrv::TDataReadHold hold(FssAccounts);
    void* rec = nullptr;
    if (FssAccounts->FindInt32KeyBuffer(id, rec)) {
      accID = id;
      orgID = AccField(acOrgID)->GetAsInteger(rec);
    }
  }
  plat::TVariant params = plat::VarArrayOf({plat::TVariant(orgID), plat::TVariant(accID)});
  plat::TVariant result;
  machine->ExecProgram(result, session, progID, params);
}

bool TpmOrganizations::GetSearchParams(qrv::IClientSession* session, TComPtr<qrv::IParamDialog>& dialog) {
  dialog.Reset();
  TComPtr<qrv::IABLMachine> machine;
  if (!CheckInterface(machine) || !machine) return false;
  if (!machine->GetParamDialog(session, "Organizations\\SearchParams", dialog) || !dialog) {
    dialog.Reset();
    return false;
  }
  TComPtr<qrv::IParamSettings> settings;
  if (dialog->GetTag() == 0 && CheckInterface(settings) && settings) {
    const Integer set = settings->FindParamSet(SearchSet, plat::WordFalse);
    dialog->LoadParamMap(set, 1, 0);
    const Integer handler = settings->GetSetupValue(set, "Обработчик");
    dialog->SetTag(handler == 0 ? -1 : handler);
    dialog->SetTitle("Поиск");
  }
  return true;
}

// ---- groups and addresses

Integer TpmOrganizations::GetOrganizationGroup(Integer orgID) {
  Integer group = 0;
  Integer classType = 0;
  bool isBank = false;
  Integer parentID = 0;
  {
    qrv::TDataReadHold hold(FssOrganizations);
    const void* rec = FssOrganizations->FindByID(orgID);
    if (!rec) return 0;
    group = OrgField(ofGroupID)->GetAsInteger(rec);
    if (group != 0) return group;
    classType = OrgField(ofClassType)->GetAsInteger(rec);
    isBank = OrgField(ofIsBank)->GetAsInteger(rec) != 0;
    parentID = OrgField(ofParentID)->GetAsInteger(rec);
    if (!isBank && parentID != 0 && !FssOrganizations->FindByID(parentID)) parentID = 0;
  }
  group = FCategories.ClassGroup(classType);
  if (group != 0) return group;
  const TFixedGroups groups = FCategories.FixedGroups();
  if (isBank) return groups.Banks;
  return parentID != 0 ? groups.ChildOrgs : groups.Organizations;
}

AnsiString TpmOrganizations::GetOrgAddressValue(Integer orgID, const AnsiString& ident) {
  const Integer address = FieldIntegerByID(orgID, OrgField(ofAddress));
  TComPtr<qrv::IAddress> addresses;
  if (address == 0 || !CheckInterface(addresses) || !addresses) return AnsiString();
  return addresses->GetAddressValue(address, ident);
}

// The module mutex, not the table lock, is held across the address module:
// sessions that set values of one organisation at once make one address,
// and each value is written into the address the organisation keeps.
void TpmOrganizations::SetOrgAddressValue(Integer orgID, const AnsiString& ident, const AnsiString& value) {
  TComPtr<qrv::IAddress> addresses;
  if (!CheckInterface(addresses) || !addresses) return;
  std::lock_guard<std::mutex> guard(FAddressLock);
  Integer address = 0;
  {
    qrv::TDataReadHold hold(FssOrganizations);
    void* rec = nullptr;
    if (!FssOrganizations->FindInt32KeyBuffer(orgID, rec)) return;
    address = OrgField(ofAddress)->GetAsInteger(rec);
  }
  const bool created = address == 0;
  if (created) address = addresses->CreateAddress();
  if (address == 0) return;
  // The address module answers the key to keep: another one when the
  // stored address was gone.
  const Integer kept = addresses->SetAddressValue(address, ident, value);
  if (kept == 0) return;
  bool found = false;
  ChangeByID(FssOrganizations, orgID, [&](void* rec) {
    found = true;
    if (OrgField(ofAddress)->GetAsInteger(rec) == kept) return false;
    OrgField(ofAddress)->SetAsInteger(rec, kept);
    return true;
  });
  // The organisation went meanwhile: an address made for it goes too.
  if (!found && (created || kept != address)) addresses->DeleteAddress(kept);
}

}  // namespace orgs
