// Texts and pick lists of organisations, banks and bank accounts for the
// reference fields of every module. Rows are copied under the table locks;
// the texts that other modules give (classifier items of facial accounts,
// stored notes, addresses, the setup's values) are asked after the locks
// are released.
#include "mOrgs.h"

#include "DataReadHolds.h"
#include "DateTime.h"
#include "FieldKinds.h"
#include "StrUtils.h"

#include <algorithm>
#include <limits>
#include <unordered_set>

namespace orgs {

using qrv::TDataField;
using qrv::TDataManager;

namespace {

// The session's working date; today when it has none of its own.
Integer WorkingDate(qrv::IClientSession* session) {
  // A null session and a session whose date is 0 are treated alike: both fall through to the
  // system date.
  const Integer date = session ? session->GetUsedDate() : 0;
  return date != 0 ? date : static_cast<Integer>(plat::Date());
}

// Copies of an organisation's texts that outlive the table lock. Only the columns a form needs are
// filled; the others stay empty, and OrganizationText takes an empty text as missing.
struct TOrgTexts {
  AnsiString Name;
  AnsiString FullName;
  AnsiString ShortName;
  AnsiString INN;
};

// The columns the text of the form flags needs (-1: the name alone).
TOrgTexts ReadOrgTexts(const TpmOrganizations& module, const void* rec, Integer flags) {
  TOrgTexts org;
  org.Name = module.OrgField(ofName)->GetAsString(rec);
  // These cases must match those in OrganizationText: a column not read here reaches it empty, so
  // the form would show the plain name, or nothing for form 4.
  switch (flags) {
    case 0: org.FullName = module.OrgField(ofFullName)->GetAsString(rec); break;
    case 1:
    case 3: org.ShortName = module.OrgField(ofShortName)->GetAsString(rec); break;
    case 2:
    case 4: org.INN = module.OrgField(ofINN)->GetAsString(rec); break;
    default: break;
  }
  return org;
}

// Form 2 with INN 7701234567 and name Alfa gives "7701234567 (Alfa)"; without an INN it gives
// "Alfa". Form 4 alone has no fallback to the name and may return an empty text.
AnsiString OrganizationText(const TOrgTexts& org, Integer flags) {
  switch (flags) {
    case 0: return org.FullName.empty() ? org.Name : org.FullName;
    case 1:
    case 3: return org.ShortName.empty() ? org.Name : org.ShortName;
    case 2: return org.INN.empty() ? org.Name : org.INN + " (" + org.Name + ")";
    case 4: return org.INN;
    default: return org.Name;
  }
}

}  // namespace

// Called while the accounts table is held for reading, since rec points into it. The result is a
// copy, so AccountText and NotesText can work on it after the hold ends.
TAccountRow TpmOrganizations::AccountRow(const void* rec) const {
  TAccountRow row;
  row.ID = AccField(acID)->GetAsInteger(rec);
  row.OrgID = AccField(acOrgID)->GetAsInteger(rec);
  row.Name = AccField(acName)->GetAsString(rec);
  row.IsFacial = AccField(acIsFacial)->GetAsInteger(rec) != 0;
  row.FacialAcc = AccField(acFacialAcc)->GetAsInteger(rec);
  row.Notes = AccField(acNotes)->GetAsInteger(rec);
  row.CloseDate = AccField(acCloseDate)->GetAsInteger(rec);
  return row;
}

// The classifier's text is asked through the session's context, which
// reaches the classifiers module; without a session the stored name stands.
AnsiString TpmOrganizations::AccountText(const TAccountRow& row, qrv::TSessionContext* context) {
  if (FacialAccType() == 0 || !row.IsFacial || !context) return row.Name;
  auto* facial = static_cast<qrv::TIntValueField*>(AccField(acFacialAcc));
  const AnsiString text = facial->StringFromID(row.FacialAcc, context, -1, 0);
  return text.empty() ? row.Name : text;
}

namespace {

AnsiString NotesText(TDataField* notes, Integer id) {
  // Key 0 means the account has no note, so nothing is looked up. The lookup goes to another
  // module, so callers must have released the table locks first.
  return id == 0 ? AnsiString() : static_cast<qrv::TIntValueField*>(notes)->StringFromID(id, nullptr, -1, 0);
}

}  // namespace

// ---- names

AnsiString TpmOrganizations::ObjectName(qrv::IClientSession* session, const qrv::TObjectValueInfo& info) {
  const Integer id = KeyOf(info.ObjID);
  if (IsOrganizationType(info.ObjType)) {
    TOrgTexts org;
    {
      qrv::TDataReadHold hold(FssOrganizations);
      const void* rec = FssOrganizations->FindByID(id);
      if (!rec) return AnsiString();
      // Banks pass -1 and get the name alone, whatever info.Flags says; their text is finished
      // below with the city.
      org = ReadOrgTexts(*this, rec, info.ObjType == otBank ? -1 : info.Flags);
    }
    if (info.ObjType != otBank) return OrganizationText(org, info.Flags);
    // The hold ended with the block above, so the address is asked for without a table lock. The
    // result reads "Name, City", or just the name when no city is stored.
    const AnsiString city = GetOrgAddressValue(id, "City");
    return city.empty() ? org.Name : org.Name + ", " + city;
  }
  if (info.ObjType != otAccount) return AnsiString();
  TAccountRow row;
  AnsiString orgName;
  {
    // In the tables' lock order: the owner's name is read with the account.
    qrv::TDataReadHolds hold({FssOrganizations, FssAccounts});
    const void* rec = FssAccounts->FindByID(id);
    if (!rec) return AnsiString();
    row = AccountRow(rec);
    // Only forms 0 and 2 print the owner, so the others skip this search. An owner that is not
    // found leaves orgName empty.
    const void* org = info.Flags == 0 || info.Flags == 2 ? FssOrganizations->FindByID(row.OrgID) : nullptr;
    if (org) orgName = OrgField(ofName)->GetAsString(org);
  }
  AnsiString text = AccountText(row, session ? GetContext(session) : nullptr);
  auto append = [&text](const char* open, const AnsiString& value, const char* close) {
    text.append(open).append(value).append(close);
  };
  switch (info.Flags) {
    // For account 40702 of Alfa: without a note "40702 (Alfa)"; with the note "rent" it is "40702
    // (rent)" if Alfa is the session's main organisation, and "40702 (rent) [Alfa]" otherwise.
    case 0: {
      const AnsiString notes = NotesText(AccField(acNotes), row.Notes);
      if (notes.empty()) {
        append(" (", orgName, ")");
        return text;
      }
      append(" (", notes, ")");
      if (row.OrgID != MainOrganization(session)) append(" [", orgName, "]");
      return text;
    }
    // Here the owner is shown even when it is the main organisation: "40702 (rent) [Alfa]", or
    // "40702 [Alfa]" without a note.
    case 2: {
      const AnsiString notes = NotesText(AccField(acNotes), row.Notes);
      if (!notes.empty()) append(" (", notes, ")");
      append(" [", orgName, "]");
      return text;
    }
    // The last four characters: "40702810" gives "2810", while a text of four or fewer is returned
    // whole.
    case 4: return text.size() > 4 ? text.substr(text.size() - 4) : text;
    default: return text;
  }
}

// ---- value lists

bool TpmOrganizations::ObjectValues(qrv::IClientSession* session, const qrv::TObjectValueInfo& info,
                                    qrv::IAnsiStrings* values) {
  // False means no list was given or the type is not served here; an empty selection still returns
  // true. Banks are tested before the organisation types because AddOrganizations leaves banks
  // out.
  if (!values) return false;
  if (info.ObjType == otBank)
    AddBanks(values);
  else if (IsOrganizationType(info.ObjType))
    AddOrganizations(session, info, values);
  else if (info.ObjType == otAccount)
    AddAccounts(session, info, values);
  else
    return false;
  return true;
}

void TpmOrganizations::AddOrganizations(qrv::IClientSession* session, const qrv::TObjectValueInfo& info,
                                        qrv::IAnsiStrings* values) {
  const Integer date = WorkingDate(session);
  const bool subordinates = info.ObjType == otChildOrg;
  // Asked before the table is held, and only when the list is limited to subordinates.
  const Integer main = subordinates ? MainOrganization(session) : 0;
  std::vector<std::pair<AnsiString, Integer>> items;
  {
    qrv::TDataReadHold hold(FssOrganizations);
    for (Integer i = 0; i < FssOrganizations->RecordCount(); ++i) {
      const void* rec = FssOrganizations->GetRecord(i);
      if (OrgField(ofIsBank)->GetAsInteger(rec) != 0) continue;
      const Integer closed = OrgField(ofCloseDate)->GetAsInteger(rec);
      // A close date of 0 means open. An organisation closed on day 45000 is still offered on
      // working date 45000 and dropped from 45001 on.
      if (closed != 0 && closed < date) continue;
      if (subordinates && OrgField(ofParentID)->GetAsInteger(rec) != main) continue;
      AnsiString text = OrgField(ofName)->GetAsString(rec);
      const AnsiString inn = OrgField(ofINN)->GetAsString(rec);
      if (!inn.empty()) text += " [" + inn + "]";
      items.emplace_back(std::move(text), OrgField(ofID)->GetAsInteger(rec));
    }
  }
  // The caller's list is filled only after the hold is released, so its code never runs under the
  // table lock.
  for (const auto& [text, id] : items) values->AddObjRef(text, id);
}

// Neither the session nor a close date plays a part here, unlike in AddOrganizations.
void TpmOrganizations::AddBanks(qrv::IAnsiStrings* values) {
  std::vector<std::pair<AnsiString, Integer>> items;
  {
    qrv::TDataReadHold hold(FssOrganizations);
    for (Integer i = 0; i < FssOrganizations->RecordCount(); ++i) {
      const void* rec = FssOrganizations->GetRecord(i);
      if (OrgField(ofIsBank)->GetAsInteger(rec) == 0) continue;
      AnsiString text = OrgField(ofName)->GetAsString(rec);
      const AnsiString bik = OrgField(ofBIK)->GetAsString(rec);
      if (!bik.empty()) text += " (" + bik + ")";
      items.emplace_back(std::move(text), OrgField(ofID)->GetAsInteger(rec));
    }
  }
  for (const auto& [text, id] : items) values->AddObjRef(text, id);
}

// The accounts a user may choose for the account info.ObjID: those of its
// organisation; when that is the main organisation or one of its
// subordinates, the accounts of every subordinate and the extra accounts
// the setup names.
std::vector<TAccountRow> TpmOrganizations::AccountChoice(qrv::IClientSession* session,
                                                         const qrv::TObjectValueInfo& info) {
  const Integer settlement = SetupParam(session, "Рассчетный счет");
  // An unset settlement account (0) becomes -1.
  const Integer mainAccount = settlement == 0 ? -1 : settlement;
  const Integer main = MainOrganization(session);
  std::vector<Integer> extras;
  const AnsiString& names = FExtraAccountIdentifiers;
  // Splits the names at semicolons, trims them and drops empty ones. For "A; B;" the passes start
  // at 0, 2 and 5 and yield "A", "B" and an empty piece; start then becomes 6, past the size of 5,
  // and the loop ends.
  for (size_t start = 0; start <= names.size();) {
    const size_t end = std::min(names.find(';', start), names.size());
    const AnsiString name = qrv::TrimAnsiStr(names.substr(start, end - start));
    if (!name.empty()) extras.push_back(SetupParam(session, name));
    start = end + 1;
  }
  const Integer accountID = KeyOf(info.ObjID);
  std::vector<TAccountRow> rows;
  // Both tables stay held until the return, so the organisations and their accounts are read in
  // one state; the setup values were therefore fetched above.
  qrv::TDataReadHolds locks({FssOrganizations, FssAccounts});
  auto addAccountsOf = [&](Integer orgID) {
    Integer first = 0, last = -1;
    if (!FssAccounts->GetInt32Scope(orgID, first, last)) return;
    for (Integer i = first; i <= last; ++i) rows.push_back(AccountRow(FssAccounts->GetRecord(i)));
  };
  // With no account, with the settlement account, or with a key not in the table, the choice
  // starts from the main organisation.
  const void* rec = accountID != 0 && accountID != mainAccount ? FssAccounts->FindByID(accountID) : nullptr;
  const Integer base = rec ? AccField(acOrgID)->GetAsInteger(rec) : main;
  addAccountsOf(base);
  Integer baseParent = 0;
  if ((rec = FssOrganizations->FindByID(base))) baseParent = OrgField(ofParentID)->GetAsInteger(rec);
  // With main organisation 5, an account of organisation 9 whose parent is 2 gets only the
  // accounts of 9. If the parent is 5, the accounts of all subordinates follow, those of 9 a
  // second time; AddAccounts drops the repeats.
  if (base != main && baseParent != main) return rows;
  TDataField* parent = OrgField(ofParentID);
  for (Integer i = 0; i < FssOrganizations->RecordCount(); ++i) {
    const void* org = FssOrganizations->GetRecord(i);
    if (parent->GetAsInteger(org) == main) addAccountsOf(OrgField(ofID)->GetAsInteger(org));
  }
  // A setup value that matches no account adds nothing.
  for (const Integer extra : extras)
    if ((rec = FssAccounts->FindByID(extra))) rows.push_back(AccountRow(rec));
  return rows;
}

void TpmOrganizations::AddAccounts(qrv::IClientSession* session, const qrv::TObjectValueInfo& info,
                                   qrv::IAnsiStrings* values) {
  // Seeded with the keys already in the caller's list, so neither those nor the repeats from
  // AccountChoice are added twice.
  std::unordered_set<Integer> listed;
  for (Integer i = 0; i < values->Get_Count(); ++i) listed.insert(KeyOf(values->Get_ObjRef(i)));
  for (const TAccountRow& row : AccountChoice(session, info)) {
    if (listed.count(row.ID)) continue;
    // Closed on day 45000, an account is listed for used date 45000 but not for 45001. With no
    // used date (0), every closed account is left out.
    if (row.CloseDate != 0 && (info.UsedDate == 0 || row.CloseDate < info.UsedDate)) continue;
    listed.insert(row.ID);
    AnsiString text = AccountText(row, session ? GetContext(session) : nullptr);
    const AnsiString notes = NotesText(AccField(acNotes), row.Notes);
    if (!notes.empty()) text += " [" + notes + "]";
    values->AddObjRef(text, row.ID);
  }
}

}  // namespace orgs
