#include "iOrgs.h"

#include "DataMan.h"
#include "ParamValue.h"
#include "PrjUtils.h"
#include "QueryMan.h"
#include "Relation.h"
#include "StringsX.h"
#include "SysUtils.h"
#include "UText.h"

#include <algorithm>

namespace orgs {

namespace {

using plat::Word;
using qrv::TDataField;

constexpr const char* OrgsCLSID = "{9AD86284-480E-11D4-A4C7-0000E8D9CBDB}";
constexpr const char* AddressCLSID = "{507C5DA0-EBEA-11D5-900D-000021E6A31F}";
constexpr const char* CodeBookCLSID = "{CE060203-147F-11D5-98B1-000021E6A31F}";
constexpr const char* StringsCLSID = "{9AD86286-480E-11D4-A4C7-0000E8D9CBDB}";
// The manager asks the modules its parameters list under this type to carry
// their records of a newly paired organisation.
constexpr Integer otOrgDetails = 11000;
constexpr const char* SMergeLog = "Перенос справочника организаций";

// A column asked of a source table: its name and whether it holds text.
struct TSourceColumn {
  const char* Name;
  bool Text;
};

enum TSrcOrg : size_t {
  soID, soName, soINN, soKPP, soBIK, soCOR, soIsBank, soClassType, soFullName, soDelMarks, soCloseDate,
  soShortName, soAddress, soSerialNumber, soExternalKey, soLogoType
};
const std::vector<TSourceColumn> SourceOrgColumns = {
    {"ID", false},         {"Name", true},          {"INN", true},           {"KPP", true},
    {"BIK", true},         {"COR", true},           {"IsBank", false},       {"ClassType", false},
    {"FullName", true},    {"DelMarks", false},     {"CloseDate", false},    {"ShortName", true},
    {"Address", false},    {"SerialNumber", true},  {"ExternalKey", false},  {"LogoType", false}};

enum TSrcAcc : size_t {
  saID, saOrgID, saBankID, saNotes, saFacialAcc, saIsFacial, saCloseDate, saMediaType, saAccountID, saExternalKey,
  saName, saPriority
};
const std::vector<TSourceColumn> SourceAccColumns = {
    {"ID", false},        {"OrgID", false},     {"BankID", false},    {"Notes", false},
    {"FacialAcc", false}, {"IsFacial", false},  {"CloseDate", false}, {"MediaType", false},
    {"AccountID", false}, {"ExternalKey", false}, {"Name", true},     {"Priority", false}};

enum TSrcParam : size_t { spGroupID, spObjID, spNameID, spIntVal, spUsedDate };
const std::vector<TSourceColumn> SourceParamColumns = {
    {"GroupID", false}, {"ObjID", false}, {"NameID", false}, {"IntVal", false}, {"UsedDate", false}};

// An integer column holding something that is no number reads as null.
TSourceValue ReadSourceValue(plat::TField* field, bool text) {
  TSourceValue value;
  if (!field || field->IsNull()) return value;
  try {
    if (text)
      value.Text = field->AsString();
    else
      value.Int = field->AsInteger();
    value.Null = false;
  } catch (const plat::EConvertError&) {
    value = TSourceValue();
  }
  return value;
}

// Every row of a source table, its columns in the order asked for; a table
// the source lacks has no rows.
template <class F>
void ReadSource(qrv::TQueryManager* source, const char* table, const std::vector<TSourceColumn>& columns, F onRow) {
  if (!source || !source->QueryManager() || !source->ObjectExists(table, 0)) return;
  qrv::TDataSetPtr set(source->OpenQuery(AnsiString("select * from ") + table));
  if (!set) return;
  std::vector<plat::TField*> fields(columns.size(), nullptr);
  for (Integer c = 0; c < set->Fields()->Count(); ++c) {
    plat::TField* field = set->Fields()->Fields(c);
    for (size_t i = 0; i < columns.size(); ++i)
      if (!fields[i] && plat::AnsiSameText(field->FieldName(), columns[i].Name)) fields[i] = field;
  }
  TSourceRow row;
  row.Values.resize(columns.size());
  for (; !set->Eof(); set->Next()) {
    for (size_t i = 0; i < columns.size(); ++i) row.Values[i] = ReadSourceValue(fields[i], columns[i].Text);
    onRow(row);
  }
}

void SortSourceByID(std::vector<TSourceRow>& rows) {
  std::stable_sort(rows.begin(), rows.end(), [](const TSourceRow& a, const TSourceRow& b) { return a.Int(0) < b.Int(0); });
}

const TSourceRow* FindSourceRow(const std::vector<TSourceRow>& rows, Integer id) {
  auto it = std::lower_bound(rows.begin(), rows.end(), id, [](const TSourceRow& row, Integer key) { return row.Int(0) < key; });
  return it != rows.end() && it->Int(0) == id ? &*it : nullptr;
}

AnsiString MergeMatchKey(std::initializer_list<AnsiString> parts) {
  AnsiString key;
  for (const AnsiString& part : parts) key += plat::AnsiUpperCase(part) + '\x01';
  return key;
}

AnsiString MergeAccountKey(Integer orgID, const AnsiString& name) {
  return MergeMatchKey({qrv::IntToAnsiStr(orgID), name});
}

// How an organisation field takes the source value when it is empty here.
enum class TFillKind { Text, Int, Flag };
struct TMergeFill {
  TOrgField Field;
  TSrcOrg Source;
  TFillKind Kind;
};
// In the order the fields are completed; the address is set apart (it is
// collated first).
constexpr TMergeFill MergeOrgFills[] = {
    {ofName, soName, TFillKind::Text},           {ofINN, soINN, TFillKind::Text},
    {ofKPP, soKPP, TFillKind::Text},             {ofBIK, soBIK, TFillKind::Text},
    {ofCOR, soCOR, TFillKind::Text},             {ofIsBank, soIsBank, TFillKind::Flag},
    {ofClassType, soClassType, TFillKind::Int},  {ofFullName, soFullName, TFillKind::Text},
    {ofDelMarks, soDelMarks, TFillKind::Int},    {ofShortName, soShortName, TFillKind::Text},
    {ofSerialNumber, soSerialNumber, TFillKind::Text}, {ofExternalKey, soExternalKey, TFillKind::Int},
    {ofLogoType, soLogoType, TFillKind::Int},    {ofCloseDate, soCloseDate, TFillKind::Int}};

}  // namespace

// ---- the module's side

qrv::TMergingHelperClass TpmOrganizations::GetMergingClass() { return &qrv::NewMergingHelper<TOrgsMerge>; }

bool TpmOrganizations::HasParam(Integer groupID, Integer objID, Integer nameID) {
  Integer value = 0;
  return TargetParam(groupID, objID, nameID, value);
}

// The presence of each parameter is looked at again under the write lock:
// a session may have given the organisation one since the caller asked.
Integer TpmOrganizations::InsertMergedParams(Integer groupID, Integer objID, const std::vector<TParamRow>& rows) {
  if (rows.empty()) return 0;
  qrv::TDataWriteHold hold(FssOrganizationParams);
  std::map<Integer, bool> held;
  std::vector<void*> made;
  try {
    for (const TParamRow& row : rows) {
      auto [it, fresh] = held.emplace(row.NameID, false);
      if (fresh) it->second = HasParam(groupID, objID, row.NameID);
      if (!it->second) made.push_back(NewParamRow(row));
    }
  } catch (...) {
    for (void* rec : made) FssOrganizationParams->DisposeRecord(rec);
    throw;
  }
  StoreParamRows(0, -1, made);
  return static_cast<Integer>(made.size());
}

// ---- the helper

TOrgsMerge::TOrgsMerge(qrv::IMergingManager* manager, qrv::TProjectModule* module)
    : TMergingHelper(manager, module), FModule(static_cast<TpmOrganizations*>(module)) {}

TOrgsMerge::~TOrgsMerge() = default;

// A read that fails leaves nothing behind: the next call reads again
// rather than answer from half a source.
void TOrgsMerge::OpenSource() {
  if (FOpened) return;
  try {
    ReadSources();
  } catch (...) {
    FOrgs.clear();
    FAccounts.clear();
    FAccountsOfOrg.clear();
    FOrgParams.clear();
    throw;
  }
  FOpened = true;
}

void TOrgsMerge::ReadSources() {
  ReadSource(QueryMan(), "Organizations", SourceOrgColumns, [this](const TSourceRow& row) {
    if (!row.Null(soID)) FOrgs.push_back(row);
  });
  SortSourceByID(FOrgs);
  ReadSource(QueryMan(), "Accounts", SourceAccColumns, [this](const TSourceRow& row) {
    if (!row.Null(saID)) FAccounts.push_back(row);
  });
  SortSourceByID(FAccounts);
  for (size_t i = 0; i < FAccounts.size(); ++i) FAccountsOfOrg.emplace(FAccounts[i].Int(saOrgID), i);
  // Rows of other object types share the table; they are not the
  // organisation's.
  ReadSource(QueryMan(), "OrganizationParams", SourceParamColumns, [this](const TSourceRow& row) {
    if (row.Int(spGroupID) != otOrganization || row.Null(spNameID)) return;
    FOrgParams.emplace(row.Int(spObjID), TSourceParam{row.Int(spNameID), row.Int(spIntVal),
                                                      std::max<Integer>(row.Int(spUsedDate), 0)});
  });
  FHasParams = FModule->ParamSetOfObjType(otOrganization) != 0;
}

const TSourceRow* TOrgsMerge::SourceOrganization(Integer id) const { return FindSourceRow(FOrgs, id); }

const TSourceRow* TOrgsMerge::SourceAccount(Integer id) const { return FindSourceRow(FAccounts, id); }

Integer TOrgsMerge::CollateKey(Integer value, Integer objType, const char* clsid) {
  return value == 0 ? 0 : Manager()->CollateParamObjectKey(value, objType, clsid);
}

// ---- this database's records

void TOrgsMerge::FileOrganization(Integer id, const AnsiString& inn, const AnsiString& kpp, const AnsiString& bik,
                                  const AnsiString& cor, const AnsiString& name) {
  FByTaxKeys.emplace(MergeMatchKey({inn, kpp, name}), id);
  FByBankKeys.emplace(MergeMatchKey({bik, cor, name}), id);
}

void TOrgsMerge::BuildTargets() {
  if (FTargetsBuilt) return;
  FTargetsBuilt = true;
  auto field = [this](TOrgField f) { return FModule->OrgField(f); };
  {
    qrv::TDataManager* table = FModule->Organizations();
    qrv::TDataReadHold hold(table);
    for (Integer i = 0; table->Active() && i < table->RecordCount(); ++i) {
      const void* rec = table->GetRecord(i);
      FileOrganization(field(ofID)->GetAsInteger(rec), field(ofINN)->GetAsString(rec), field(ofKPP)->GetAsString(rec),
                       field(ofBIK)->GetAsString(rec), field(ofCOR)->GetAsString(rec), field(ofName)->GetAsString(rec));
    }
  }
  qrv::TDataManager* table = FModule->Accounts();
  qrv::TDataReadHold hold(table);
  for (Integer i = 0; table->Active() && i < table->RecordCount(); ++i) {
    const void* rec = table->GetRecord(i);
    FAccountsHere.emplace(
        MergeAccountKey(FModule->AccField(acOrgID)->GetAsInteger(rec), FModule->AccField(acName)->GetAsString(rec)),
        FModule->AccField(acID)->GetAsInteger(rec));
  }
}

// A bank is known by its tax numbers, any other organisation by its bank
// details; both with the name.
Integer TOrgsMerge::FindOrganization(const TSourceRow& row) const {
  const bool bank = !row.Null(soIsBank) && row.Int(soIsBank) != 0;
  const auto& map = bank ? FByTaxKeys : FByBankKeys;
  const auto found = map.find(bank ? MergeMatchKey({row[soINN].Text, row[soKPP].Text, row[soName].Text})
                                   : MergeMatchKey({row[soBIK].Text, row[soCOR].Text, row[soName].Text}));
  return found == map.end() ? 0 : found->second;
}

bool TOrgsMerge::FillOrganization(void* rec, const TSourceRow& row, Integer address) {
  bool changed = false;
  TDataField* addressField = FModule->OrgField(ofAddress);
  if (address != 0 && addressField->GetAsInteger(rec) == 0) {
    addressField->SetAsInteger(rec, address);
    changed = true;
  }
  for (const TMergeFill& fill : MergeOrgFills) {
    TDataField* field = FModule->OrgField(fill.Field);
    const TSourceValue& value = row[fill.Source];
    if (value.Null) continue;
    switch (fill.Kind) {
      case TFillKind::Text:
        if (value.Text.empty() || !field->GetAsString(rec).empty()) continue;
        field->SetAsString(rec, value.Text);
        break;
      case TFillKind::Flag:
        if (!field->IsNull(rec)) continue;
        field->SetAsInteger(rec, value.Int);
        break;
      case TFillKind::Int:
        if (value.Int == 0 || field->GetAsInteger(rec) != 0) continue;
        field->SetAsInteger(rec, value.Int);
        break;
    }
    changed = true;
  }
  return changed;
}

// The address is copied only when the record here has none.
bool TOrgsMerge::CompleteOrganization(Integer id, const TSourceRow& row) {
  bool present = false;
  const bool noAddress = FModule->FieldIntegerByID(id, FModule->OrgField(ofAddress)) == 0;
  const Integer address = noAddress ? CollateKey(row.Int(soAddress), otAddress, AddressCLSID) : 0;
  // The completed names and numbers match as well as the old ones.
  std::array<AnsiString, 5> keys;
  FModule->ChangeRecordByID(FModule->Organizations(), id, [&](void* rec) {
    present = true;
    const bool changed = FillOrganization(rec, row, address);
    const TOrgField fields[] = {ofINN, ofKPP, ofBIK, ofCOR, ofName};
    for (size_t i = 0; i < keys.size(); ++i) keys[i] = FModule->OrgField(fields[i])->GetAsString(rec);
    return changed;
  });
  if (present) FileOrganization(id, keys[0], keys[1], keys[2], keys[3], keys[4]);
  return present;
}

Integer TOrgsMerge::InsertOrganization(const TSourceRow& row) {
  const Integer address = CollateKey(row.Int(soAddress), otAddress, AddressCLSID);
  qrv::TDataManager* table = FModule->Organizations();
  void* rec = table->CreateRecord();
  Integer id = 0;
  try {
    FillOrganization(rec, row, address);
    id = FModule->OrgField(ofID)->GetAsInteger(rec);
    if (!table->InsertRecordWithLock(rec)) throw plat::Exception("Organizations: the record was not stored");
  } catch (...) {
    table->DisposeRecord(rec);
    throw;
  }
  FileOrganization(id, row[soINN].Text, row[soKPP].Text, row[soBIK].Text, row[soCOR].Text, row[soName].Text);
  return id;
}

Integer TOrgsMerge::MergeOrganization(const TSourceRow& row, WordBool& linkAdded) {
  BuildTargets();
  Integer id = FindOrganization(row);
  // A record deleted here since the maps were built is made anew.
  if (id != 0 && !CompleteOrganization(id, row)) id = 0;
  if (id == 0) id = InsertOrganization(row);
  linkAdded = Manager()->SetKeyPairByName(otOrganization, row.Int(soID), id, OrgsCLSID);
  FPending.push_back({TPendingKind::Details, row.Int(soID), id});
  return id;
}

// ---- accounts

// Everything the record refers to is collated first; the account it is
// served through comes after the record is stored and paired.
Integer TOrgsMerge::InsertAccount(const TSourceRow& row, Integer orgID) {
  const Integer bankID = CollateKey(row.Int(saBankID), otBank, OrgsCLSID);
  const Integer facialType = FModule->FacialAccType();
  const Integer facial = facialType != 0 ? CollateKey(row.Int(saFacialAcc), facialType, CodeBookCLSID)
                                         : row.Int(saFacialAcc);
  const Integer media = CollateKey(row.Int(saMediaType), otFundKind, CodeBookCLSID);
  const Integer notes = CollateKey(row.Int(saNotes), qrv::vkStr128, StringsCLSID);
  qrv::TDataManager* table = FModule->Accounts();
  auto field = [this](TAccField f) { return FModule->AccField(f); };
  void* rec = table->CreateRecord();
  Integer id = 0;
  try {
    id = field(acID)->GetAsInteger(rec);
    field(acName)->SetAsString(rec, row[saName].Text);
    if (!row.Null(saIsFacial)) field(acIsFacial)->SetAsInteger(rec, row.Int(saIsFacial));
    if (!row.Null(saCloseDate)) field(acCloseDate)->SetAsInteger(rec, row.Int(saCloseDate));
    if (!row.Null(saExternalKey)) field(acExternalKey)->SetAsInteger(rec, row.Int(saExternalKey));
    if (!row.Null(saPriority)) field(acPriority)->SetAsInteger(rec, row.Int(saPriority));
    if (!row.Null(saAccountID) && row.Int(saAccountID) == row.Int(saID)) field(acAccountID)->SetAsInteger(rec, id);
    field(acOrgID)->SetAsInteger(rec, orgID);
    if (bankID != 0) field(acBankID)->SetAsInteger(rec, bankID);
    if (facial != 0) field(acFacialAcc)->SetAsInteger(rec, facial);
    if (media != 0) field(acMediaType)->SetAsInteger(rec, media);
    if (notes != 0) field(acNotes)->SetAsInteger(rec, notes);
    if (!table->InsertRecordWithLock(rec)) throw plat::Exception("Accounts: the record was not stored");
  } catch (...) {
    table->DisposeRecord(rec);
    throw;
  }
  FAccountsHere.emplace(MergeAccountKey(orgID, row[saName].Text), id);
  return id;
}

Integer TOrgsMerge::MergeAccount(const TSourceRow& row, WordBool& linkAdded) {
  const Integer orgID = CollateKey(row.Int(saOrgID), otOrganization, OrgsCLSID);
  BuildTargets();
  const auto found = FAccountsHere.find(MergeAccountKey(orgID, row[saName].Text));
  const bool made = found == FAccountsHere.end();
  const Integer id = made ? InsertAccount(row, orgID) : found->second;
  linkAdded = Manager()->SetKeyPairByName(otAccount, row.Int(saID), id, OrgsCLSID);
  const Integer served = row.Int(saAccountID);
  if (made && !row.Null(saAccountID) && served != row.Int(saID))
    FPending.push_back({TPendingKind::ServedThrough, served, id});
  return id;
}

void TOrgsMerge::CompleteServedThrough(Integer served, Integer id) {
  const Integer servedHere = CollateKey(served, otAccount, OrgsCLSID);
  if (servedHere == 0) return;
  qrv::TDataManager* table = FModule->Accounts();
  FModule->ChangeRecordByID(table, id, [&](void* rec) {
    // The fields the insert set are no edit of this change: the table
    // drops the number of an account whose facial flag reads as edited.
    table->Relation()->ResetSectorModified(rec);
    FModule->AccField(acAccountID)->SetAsInteger(rec, servedHere);
    return true;
  });
}

// ---- details

Integer TOrgsMerge::ParamNameHere(Integer sourceNameID) {
  auto it = FParamNames.find(sourceNameID);
  if (it == FParamNames.end())
    it = FParamNames.emplace(sourceNameID, CollateKey(sourceNameID, qrv::vkStr032, StringsCLSID)).first;
  return it->second;
}

// From the parameter's data type in the organisations' set; nil when the
// parameter is not there or the manager keeps its values.
plat::Pointer TOrgsMerge::ParamCollateRelation(Integer nameID) {
  auto cached = FCollateHandles.find(nameID);
  if (cached != FCollateHandles.end()) return cached->second;
  plat::Pointer relation = nullptr;
  TComPtr<qrv::IStringManager> strings;
  qrv::TParamObjectInfo info;
  info.DataType = otOrganization;
  if (FModule->CheckInterface(strings) && strings) {
    info.Ident = strings->GetStr032(nameID);
    if (!info.Ident.empty() && FModule->ObjParamInfo(info))
      relation = Manager()->GetCollateRelationByName(info.DataType, info.Ident.c_str());
  }
  FCollateHandles.emplace(nameID, relation);
  return relation;
}

// Values are collated only for the parameters the organisation here lacks,
// so no address or other record is copied for a row that is not carried.
Integer TOrgsMerge::MergeParams(Integer oldID, Integer newID) {
  auto [first, last] = FOrgParams.equal_range(oldID);
  if (!FHasParams || first == last) return 0;
  Integer count = 0;
  std::map<Integer, bool> held;
  std::vector<TParamRow> rows;
  for (auto it = first; it != last; ++it, ++count) {
    const TSourceParam& param = it->second;
    const Integer nameID = ParamNameHere(param.NameID);
    if (nameID == 0) continue;
    auto [known, fresh] = held.emplace(nameID, false);
    if (fresh) known->second = FModule->HasParam(otOrganization, newID, nameID);
    if (known->second) continue;
    plat::Pointer relation = ParamCollateRelation(nameID);
    const Integer value =
        relation && param.Value != 0 ? Manager()->CollateRelationKey(param.Value, relation) : param.Value;
    rows.push_back({otOrganization, newID, nameID, param.Date, value});
  }
  FModule->InsertMergedParams(otOrganization, newID, rows);
  return count;
}

Integer TOrgsMerge::MergeDetails(Integer oldID, Integer newID) {
  OpenSource();
  Integer count = MergeParams(oldID, newID);
  std::vector<Integer> accounts;
  auto [first, last] = FAccountsOfOrg.equal_range(oldID);
  for (auto it = first; it != last; ++it) accounts.push_back(FAccounts[it->second].Int(saID));
  for (Integer account : accounts) CollateKey(account, otAccount, OrgsCLSID);
  return count + static_cast<Integer>(accounts.size());
}

// ---- work left to the outermost call

// The manager asks the modules listed for the details first, then the
// organisation's own rows and accounts follow.
void TOrgsMerge::CarryDetails(Integer oldID, Integer newID) {
  Manager()->CollateDetailsByName(otOrgDetails, oldID, newID, OrgsCLSID);
  MergeDetails(oldID, newID);
}

void TOrgsMerge::DrainPending() {
  while (!FPending.empty()) {
    const TPendingWork work = FPending.front();
    FPending.pop_front();
    if (work.Kind == TPendingKind::Details)
      CarryDetails(work.Source, work.Here);
    else
      CompleteServedThrough(work.Source, work.Here);
  }
}

// A call into the helper from inside another one only queues what follows
// from the record it carries; the outermost call works the queue off, so
// the stack stays shallow however long the source's chains of references.
Integer TOrgsMerge::Outermost(const std::function<Integer()>& work) {
  ++FDepth;
  try {
    const Integer result = work();
    if (FDepth == 1) DrainPending();
    --FDepth;
    return result;
  } catch (...) {
    if (--FDepth == 0) FPending.clear();
    throw;
  }
}

// ---- the operations of the manager

void TOrgsMerge::Execute(qrv::IXMLNodes* info) {
  TMergingHelper::Execute(info);
  AddInLog(SMergeLog);
  std::vector<Integer> ids;
  {
    std::lock_guard<std::recursive_mutex> guard(FLock);
    OpenSource();
    for (const TSourceRow& row : FOrgs) ids.push_back(row.Int(soID));
  }
  Progress(static_cast<Integer>(ids.size()), 0);
  // Each organisation goes through the manager, as a reference of another
  // module would: the manager holds its pairs' lock across the call into
  // the helper, so the helper's lock is always taken second.
  for (Integer id : ids) {
    if (Stop()) break;
    if (!Manager()->HasKeyPair(otOrganization, id)) CollateKey(id, otOrganization, OrgsCLSID);
    Step();
  }
}

Integer TOrgsMerge::Collate(Word objType, Integer objRef, WordBool& linkAdded) {
  const bool organisation = IsOrganizationType(objType);
  if (!organisation && objType != otAccount) return objRef;
  std::lock_guard<std::recursive_mutex> guard(FLock);
  OpenSource();
  const TSourceRow* row = organisation ? SourceOrganization(objRef) : SourceAccount(objRef);
  if (!row) return 0;
  return Outermost([&] { return organisation ? MergeOrganization(*row, linkAdded) : MergeAccount(*row, linkAdded); });
}

Integer TOrgsMerge::Details(Word objType, Integer oldPar, Integer newPar) {
  if (!IsOrganizationType(objType)) return 0;
  std::lock_guard<std::recursive_mutex> guard(FLock);
  return Outermost([&] { return MergeDetails(oldPar, newPar); });
}

bool TOrgsMerge::GetText(Word objType, Integer objRef, qrv::TText& text) {
  const bool organisation = IsOrganizationType(objType);
  if (!organisation && objType != otAccount) return false;
  std::lock_guard<std::recursive_mutex> guard(FLock);
  OpenSource();
  const TSourceRow* row = organisation ? SourceOrganization(objRef) : SourceAccount(objRef);
  if (!row) return false;
  text.Assign((*row)[organisation ? size_t{soName} : size_t{saName}].Text);
  return true;
}

}  // namespace orgs
