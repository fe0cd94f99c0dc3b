// Each session's sets of duplicates: organisations and accounts gathered
// in groups (a head row with Flags 0, its members with Flags 1, all with
// the group's TempID) for a join. A row keeps only its record's key; what
// the grid shows of the record is calculated from the module's tables as
// the row is read, so a record changed or gone meanwhile shows as it is now
// (gone: empty).
#include "mOrgs.h"

#include "DataReadHolds.h"
#include "ImageStaticSet.h"

namespace orgs {

namespace {

// The order matters: AddRecycleField uses the value as an index into its Types array, so a new
// kind needs an entry at the same position there.
enum TRecycleKind : plat::Byte { rkKey, rkInteger, rkText, rkBool };

// One column of a set. A Size of 0 leaves the field's size unset, and Calculated marks a column
// filled by the calc handler instead of stored in the row.
struct TRecycleField {
  const char* Name;
  TRecycleKind Kind;
  Integer Size;
  bool Calculated;
};

// The names of the calculated columns must match those OrgRecycleCalcFields looks up.
constexpr TRecycleField OrgRecycleFields[] = {
    {"ID", rkKey, 0, false},          {"TempID", rkInteger, 0, false},  {"Flags", rkInteger, 0, false},
    {"OrgID", rkInteger, 0, false},   {"INN", rkText, 20, true},        {"KPP", rkText, 20, true},
    {"BIK", rkText, 20, true},        {"COR", rkText, 32, true},        {"OrgName", rkText, 255, true},
    {"None", rkBool, 0, false},       {"Main", rkBool, 0, true},        {"External", rkBool, 0, true},
    {"ExternalKey", rkInteger, 0, true},
};

// BankID is stored with the row, but BankName is worked out from the account's own bank column.
constexpr TRecycleField AccRecycleFields[] = {
    {"ID", rkKey, 0, false},          {"TempID", rkInteger, 0, false},  {"AccID", rkInteger, 0, false},
    {"BankID", rkInteger, 0, false},  {"Flags", rkInteger, 0, false},   {"AccName", rkText, 255, true},
    {"BankName", rkText, 255, true},  {"None", rkBool, 0, false},       {"Main", rkBool, 0, true},
    {"External", rkBool, 0, true},    {"ExternalKey", rkInteger, 0, true},
};

// The field joins the set last, when its name, size and kind are already in place.
void AddRecycleField(qrv::TImageStaticSet* set, const TRecycleField& field) {
  static constexpr plat::TFieldType Types[] = {plat::ftAutoInc, plat::ftInteger, plat::ftString, plat::ftBoolean};
  plat::TField* made = plat::CreateFieldOfType(Types[field.Kind], set);
  made->SetFieldName(field.Name);
  if (field.Size > 0) made->SetSize(field.Size);
  if (field.Calculated) made->SetFieldKind(plat::fkCalculated);
  made->SetDataSet(set);
}

// Fields, index, key and handler are set up before Open. The key "TempID;Flags" is what HeadHolds
// searches by, so its order must match the two values given there. If a step throws, the owned
// pointer frees the half-built set.
template <size_t N>
plat::TOwned<qrv::TImageStaticSet> NewRecycle(const TRecycleField (&fields)[N], std::function<void(plat::TDataSet*)> calc) {
  plat::TOwned<qrv::TImageStaticSet> set(plat::Construct<qrv::TImageStaticSet>());
  for (const TRecycleField& field : fields) AddRecycleField(set.get(), field);
  set->SetIndexFieldNames("ID");
  set->SetKeyFieldNames("TempID;Flags");
  set->SetOptions(set->Options() + qrv::sdoAllowGroups);
  set->OnCalcFields = std::move(calc);
  set->Open();
  return set;
}

// The head row of the current row's group names the same record.
bool HeadHolds(plat::TDataSet* dataSet, const char* keyField) {
  auto* set = static_cast<qrv::TImageStaticSet*>(dataSet);
  // A head row is not compared with itself, so its Main stays false.
  if (set->FieldByName("Flags")->AsInteger() == 0) return false;
  // A member with TempID 7 looks for the key (7, 0), the head of group 7.
  const qrv::TConstValue key[] = {set->FieldByName("TempID")->AsInteger(), Integer{0}};
  void* head = nullptr;
  if (!set->FindKeyBuffer(qrv::TConstValues(key, 2), head) || !head) return false;
  plat::TField* field = set->FieldByName(keyField);
  // The head's value is read from its buffer through the sector, because the field object gives
  // the value of the current row, which must stay current.
  return set->FieldSector(field)->GetBufInteger(head) == field->AsInteger();
}

}  // namespace

// With an owner of another class FModule is null, and the calc handlers then leave the calculated
// columns unset.
TOrgContext::TOrgContext(plat::TComponent* owner, qrv::IClientSession* session)
    : TBookContext(owner, session), FModule(dynamic_cast<TpmOrganizations*>(owner)) {}

TOrgContext::~TOrgContext() = default;

// Each call discards the gathered rows and starts an empty set, so pointers to the previous one
// become invalid. The old set goes first; if building the new one fails, none is left.
void TOrgContext::CheckOrgRecycle() {
  FOrgRecycle.reset();
  FOrgRecycle = NewRecycle(OrgRecycleFields, [this](plat::TDataSet* set) { OrgRecycleCalcFields(set); });
}

void TOrgContext::CheckAccRecycle() {
  FAccRecycle.reset();
  FAccRecycle = NewRecycle(AccRecycleFields, [this](plat::TDataSet* set) { AccRecycleCalcFields(set); });
}

// Every type but otAccount gets the organisations' set, banks included. No set is created here.
qrv::TImageStaticSet* TOrgContext::GetImage(Integer objType) const {
  return objType == otAccount ? AccRecycle() : OrgRecycle();
}

void TOrgContext::OrgRecycleCalcFields(plat::TDataSet* set) {
  if (!FModule) return;
  {
    qrv::TDataManager* orgs = FModule->Organizations();
    // The record pointer is used under this lock, which ends with the block; HeadHolds needs just
    // the set itself.
    qrv::TDataReadHold hold(orgs);
    if (const void* org = static_cast<TOrgTable*>(orgs)->FindByID(set->FieldByName("OrgID")->AsInteger())) {
      // The first pair is spelled out so that the type of the other three can be deduced.
      for (auto [name, column] : {std::pair{"INN", ofINN}, {"KPP", ofKPP}, {"BIK", ofBIK}, {"COR", ofCOR}})
        set->FieldByName(name)->SetAsString(FModule->OrgField(column)->GetAsString(org));
      // Name "Alpha" with ID 12 gives "Alpha (12)", which keeps duplicates of the same name apart.
      set->FieldByName("OrgName")->SetAsString(FModule->OrgField(ofName)->GetAsString(org) + " (" +
                                              std::to_string(FModule->OrgField(ofID)->GetAsInteger(org)) + ")");
      // An external key of 0 counts as having none.
      const Integer external = FModule->OrgField(ofExternalKey)->GetAsInteger(org);
      set->FieldByName("External")->SetAsBoolean(external != 0);
      set->FieldByName("ExternalKey")->SetAsInteger(external);
    }
  }
  set->FieldByName("Main")->SetAsBoolean(HeadHolds(set, "OrgID"));
}

void TOrgContext::AccRecycleCalcFields(plat::TDataSet* set) {
  if (!FModule) return;
  {
    qrv::TDataManager* accounts = FModule->Accounts();
    qrv::TDataManager* orgs = FModule->Organizations();
    // Both tables stay locked together, since an account's texts also take names from the
    // organisations.
    qrv::TDataReadHolds hold({orgs, accounts});
    if (const void* acc = static_cast<TKeyedTable*>(accounts)->FindByID(set->FieldByName("AccID")->AsInteger())) {
      // Gives an empty name for an organisation that isn't found; call it while the lock is held.
      auto orgName = [&](Integer id) {
        const void* org = static_cast<TOrgTable*>(orgs)->FindByID(id);
        return org ? FModule->OrgField(ofName)->GetAsString(org) : AnsiString();
      };
      const Integer bank = FModule->AccField(acBankID)->GetAsInteger(acc);
      // Account "Main" with ID 5 of organisation "Alpha" gives "Main (Alpha) (5)", or "Main ()
      // (5)" when the organisation is gone.
      set->FieldByName("AccName")->SetAsString(FModule->AccField(acName)->GetAsString(acc) + " (" +
                                              orgName(FModule->AccField(acOrgID)->GetAsInteger(acc)) + ") (" +
                                              std::to_string(FModule->AccField(acID)->GetAsInteger(acc)) + ")");
      set->FieldByName("BankName")->SetAsString(orgName(bank) + " (" + std::to_string(bank) + ")");
      const Integer external = FModule->AccField(acExternalKey)->GetAsInteger(acc);
      set->FieldByName("External")->SetAsBoolean(external != 0);
      set->FieldByName("ExternalKey")->SetAsInteger(external);
    }
  }
  // Set even when the account is gone, as it compares the keys stored in the rows.
  set->FieldByName("Main")->SetAsBoolean(HeadHolds(set, "AccID"));
}

}  // namespace orgs
