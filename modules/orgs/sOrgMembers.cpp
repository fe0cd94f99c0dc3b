// The members scripts read and assign on an organisation, a bank, a bank
// account and an organisation group, and the text a user types for an
// organisation or an account turned into the object it names.
//
// A read holds the table's read lock for its look-up only; an assignment
// finds the record again under the write lock and writes it through the
// modify path. Other modules (addresses, strings, classifiers) are asked
// with no table lock held.
#include "mOrgs.h"
#include "sOrgScript.h"
#include "uOrgParams.h"

#include "AddressX.h"
#include "CodeBookX.h"
#include "DataMan.h"
#include "DataReadHolds.h"
#include "FieldKinds.h"
#include "PrjObjects.h"
#include "StringsX.h"
#include "UText.h"
#include "XMLTree.h"

#include <array>

namespace orgs {

using namespace script;
using qrv::TDataField;

// GroupSet throws this when the new parent is the group itself or lies anywhere below it, and the
// stored parent then stays as it was.
const char* const SGroupUnderItself = "Группа не может быть подчинена самой себе";

namespace {

// The address members and the address properties they stand for.
struct TAddressMember {
  // The defaults matter if the array is ever declared longer than its list: a spare row has a null
  // Property, which AddressProperty returns just as it does for an index that isn't an address
  // member.
  Integer Index = 0;
  const char* Property = nullptr;
};
// OrganizationGet and OrganizationSet both look here before their own switches, so a row added
// here makes an address member readable and assignable at once. The declared size has to grow with
// the list.
constexpr std::array<TAddressMember, 10> AddressMembers{{{omCountry, "Country"},
                                                         {omRegion, "Region"},
                                                         {omDistrict, "District"},
                                                         {omCity, "City"},
                                                         {omStreet, "Street"},
                                                         {omHouse, "House"},
                                                         {omPostIndex, "PostIndex"},
                                                         {omBulk, "BulkNo"},
                                                         {omFlat, "FlatNo"},
                                                         {omPhone, "Phone"}}};

// A null result is the normal answer for members that aren't part of the address; the callers take
// it as the sign to go on to their other cases.
const char* AddressProperty(Integer index) {
  for (const TAddressMember& m : AddressMembers)
    if (m.Index == index) return m.Property;
  return nullptr;
}

// The attributes kept as keys of the 16-character strings.
const char* CodeAttribute(Integer index) {
  // These texts are the names OrgAttributeOnDate looks the attributes up by, not labels for
  // display, so changing one changes which attribute is read.
  switch (index) {
    case omOKPO: return "ОКПО";
    case omOKONH: return "ОКОНХ";
    case omKOPF: return "КОПФ";
    case omKFS: return "КФС";
    default: return nullptr;
  }
}

// On an assignment the processor's result slot carries the value being assigned, so the setters
// read it with these three helpers. A missing string becomes an empty one, and the text field is
// then written as empty.
AnsiString ResultText(qrv::IProcessor* p) {
  qrv::TText* text = p->GetStrResult();
  return text ? text->AsAnsiString() : AnsiString();
}
Integer IntResult(qrv::IProcessor* p) { return static_cast<Integer>(p->GetIntResult()); }
// Object references and dates travel through the script as pointers and are kept in the records as
// integer keys; AsKey turns one into the other.
Integer KeyResult(qrv::IProcessor* p) { return qrv::AsKey(p->GetPtrResult()); }

// The script's list of objects; nil when none was passed.
qrv::TItems* ListArg(qrv::IProcessor* p) { return qrv::ObjectParamAs<qrv::TItems>(p, 0); }

}  // namespace

// ---- organisations

void TpmOrganizations::OrganizationGet(qrv::IProcessor* p, Integer index) {
  // The record is known only by its key from here on. Each case looks it up afresh, so no record
  // pointer outlives the lock it was read under.
  const Integer id = ObjKey(p);
  if (const char* property = AddressProperty(index)) return qrv::SetTextResult(p, GetOrgAddressValue(id, property));
  // The codes are read as they stand on the session's work date; see CodeAttributeText.
  if (const char* attribute = CodeAttribute(index)) return qrv::SetTextResult(p, CodeAttributeText(p, id, attribute));
  TComPtr<qrv::IClientSession> session = p->GetSession();
  switch (index) {
    case omName: return qrv::SetTextResult(p, FieldStringByID(id, OrgField(ofName)));
    case omINN: return qrv::SetTextResult(p, FieldStringByID(id, OrgField(ofINN)));
    case omKPP: return qrv::SetTextResult(p, FieldStringByID(id, OrgField(ofKPP)));
    case omSerial: return qrv::SetTextResult(p, FieldStringByID(id, OrgField(ofSerialNumber)));
    case omIsBank: return p->SetIntResult(FlagByID(id, OrgField(ofIsBank)));
    case omAccountCount: return p->SetIntResult(static_cast<Integer>(AccountsOf(session.Get(), id).size()));
    case omAccount: {
      const std::vector<Integer> list = AccountsOf(session.Get(), id);
      const Integer at = IntArg(p, 0);
      // Positions count from 0, and one outside the list gives key 0 instead of an error. With
      // three accounts, 0 to 2 return an account, while 3 or -1 return 0.
      return SetKeyResult(p, at >= 0 && at < static_cast<Integer>(list.size()) ? list[static_cast<size_t>(at)] : 0);
    }
    // The full name is asked of ObjectName and not read straight from ofFullName, the field that
    // OrganizationSet writes.
    case omFullName: return qrv::SetTextResult(p, ObjectName(session.Get(), {otOrganization, id, 0, 0}));
    case omChildren: return ListChildren(ListArg(p), id);
    case omParent: return SetKeyResult(p, FieldIntegerByID(id, OrgField(ofParentID)));
    case omType: return SetKeyResult(p, FieldIntegerByID(id, OrgField(ofClassType)));
    case omAddress: return SetKeyResult(p, FieldIntegerByID(id, OrgField(ofAddress)));
    case omCloseDate: return SetKeyResult(p, FieldIntegerByID(id, OrgField(ofCloseDate)));
    case omExternalKey: return p->SetIntResult(FieldIntegerByID(id, OrgField(ofExternalKey)));
    case omLogo: return p->SetIntResult(FieldIntegerByID(id, OrgField(ofLogoType)));
    case omAccountByFunds: {
      // The first argument is the kind of funds and the second the date. A date of 0 means the
      // session's work date, which is resolved here because AccountByFunds has no session to ask.
      const Integer date = KeyArg(p, 1);
      return SetKeyResult(p, AccountByFunds(id, KeyArg(p, 0), date != 0 ? date : WorkDate(session.Get())));
    }
    case omParam:
      // The date goes through unchanged: unlike omAccountByFunds, a 0 isn't replaced by the work
      // date here.
      return SetKeyResult(p, OrgAttributeOnDate(session.Get(), id, qrv::StrParamText(p, 0), KeyArg(p, 1)));
    // Reading goes through GetOrganizationGroup, while an assignment writes ofGroupID directly.
    case omGroup: return SetKeyResult(p, GetOrganizationGroup(id));
    default: return;
  }
}

// The four codes are assignable in name only: a value assigned is dropped.
void TpmOrganizations::OrganizationSet(qrv::IProcessor* p, Integer index) {
  const Integer id = ObjKey(p);
  // Address parts are handed to SetOrgAddressValue by property name. omAddress, further down, is a
  // different member: it replaces the key of the address as a whole.
  if (const char* property = AddressProperty(index)) return SetOrgAddressValue(id, property, ResultText(p));
  switch (index) {
    case omName: return SetFieldTextByID(id, OrgField(ofName), ResultText(p));
    case omINN: return SetFieldTextByID(id, OrgField(ofINN), ResultText(p));
    case omKPP: return SetFieldTextByID(id, OrgField(ofKPP), ResultText(p));
    case omSerial: return SetFieldTextByID(id, OrgField(ofSerialNumber), ResultText(p));
    case omFullName: return SetFieldTextByID(id, OrgField(ofFullName), ResultText(p));
    case omIsBank: return SetFieldIntegerByID(id, OrgField(ofIsBank), IntResult(p));
    case omExternalKey: return SetFieldIntegerByID(id, OrgField(ofExternalKey), IntResult(p));
    case omLogo: return SetFieldIntegerByID(id, OrgField(ofLogoType), IntResult(p));
    case omParent: return SetFieldPointerByID(id, OrgField(ofParentID), KeyResult(p));
    case omType: return SetFieldPointerByID(id, OrgField(ofClassType), KeyResult(p));
    case omAddress: return SetFieldPointerByID(id, OrgField(ofAddress), KeyResult(p));
    case omGroup: return SetFieldPointerByID(id, OrgField(ofGroupID), KeyResult(p));
    case omCloseDate: return SetFieldPointerByID(id, OrgField(ofCloseDate), KeyResult(p));
    // The only case that needs the session. The arguments name the attribute and the date, as in
    // the read, and the value to store comes from the result slot as a key.
    case omParam: {
      TComPtr<qrv::IClientSession> session = p->GetSession();
      return SetOrgAttribute(session.Get(), id, qrv::StrParamText(p, 0), KeyArg(p, 1), KeyResult(p));
    }
    default: return;
  }
}

// Works in two steps: the attribute's value on the work date is a key, and the string manager
// turns that key into text. Without a string manager, or with key 0, the text is empty.
AnsiString TpmOrganizations::CodeAttributeText(qrv::IProcessor* p, Integer id, const char* attribute) {
  TComPtr<qrv::IStringManager> strings;
  if (!CheckInterface(strings) || !strings) return AnsiString();
  TComPtr<qrv::IClientSession> session = p->GetSession();
  const Integer key = OrgAttributeOnDate(session.Get(), id, attribute, WorkDate(session.Get()));
  return key != 0 ? strings->GetStr016(key) : AnsiString();
}

// The session keeps the list of the organisation it asked for last; a
// call without a session reads the table.
std::vector<Integer> TpmOrganizations::AccountsOf(qrv::IClientSession* session, Integer orgID) {
  // Goes through the session's context, so repeated reads of omAccountCount and omAccount in a
  // script's loop needn't each collect the accounts again.
  if (session) return AccountList(GetContext(session), orgID);
  std::vector<Integer> list;
  qrv::TDataReadHold hold(FssAccounts);
  // The scope is a range of record positions with both ends included, so 0 and -1 stand for an
  // empty one.
  Integer first = 0, last = -1;
  if (FssAccounts->GetInt32Scope(orgID, first, last))
    for (Integer i = first; i <= last; ++i) list.push_back(AccField(acID)->GetAsInteger(FssAccounts->GetRecord(i)));
  return list;
}

// Scans the whole organisation table and lists direct children only, not grandchildren. The
// caller's list is emptied first, so an organisation without children leaves it empty. An orgID of
// 0 collects the records whose parent is 0.
void TpmOrganizations::ListChildren(qrv::TItems* list, Integer orgID) {
  if (!list) return;
  list->Clear();
  // Held for the whole scan, because rec points into the table's own storage.
  qrv::TDataReadHold hold(FssOrganizations);
  for (Integer i = 0; i < FssOrganizations->RecordCount(); ++i) {
    const void* rec = FssOrganizations->GetRecord(i);
    if (OrgField(ofParentID)->GetAsInteger(rec) == orgID) list->Add(qrv::AsPointer(OrgField(ofID)->GetAsInteger(rec)));
  }
}

// The kind of funds covers its whole subtree of the classifier; the range's
// end is asked before the table is locked.
Integer TpmOrganizations::AccountByFunds(Integer orgID, Integer funds, Integer date) {
  // The range starts as the single key asked for, and stays so when funds is 0 or there are no
  // classifiers. It then matches only accounts with exactly that media type.
  Integer last = funds;
  TComPtr<qrv::IClassification> classifiers;
  if (funds != 0 && CheckInterface(classifiers) && classifiers)
    last = static_cast<Integer>(classifiers->GetLastObjectValue(funds, otFundKind));
  // Keeps the range from turning out empty if the classifier answers with less than funds itself.
  if (last < funds) last = funds;
  qrv::TDataReadHold hold(FssAccounts);
  Integer first = 0, end = -1;
  if (!FssAccounts->GetInt32Scope(orgID, first, end)) return 0;
  // The first match in scope order wins. If funds is 100 and last is 109, an account with media
  // type 105 fits and one with 110 doesn't. An account is closed from its closing date on: for
  // date 500, a closing date of 500 is passed over and 501 is accepted, as is 0, which means not
  // closed.
  for (Integer i = first; i <= end; ++i) {
    const void* rec = FssAccounts->GetRecord(i);
    const Integer media = AccField(acMediaType)->GetAsInteger(rec);
    const Integer closed = AccField(acCloseDate)->GetAsInteger(rec);
    if (media >= funds && media <= last && (closed == 0 || closed > date)) return AccField(acID)->GetAsInteger(rec);
  }
  // Key 0 tells the script that no open account of that kind was found.
  return 0;
}

// ---- banks

bool TpmOrganizations::BankGet(qrv::IProcessor* p, Integer index) {
  // True means the member was answered here. For any other index the result is left untouched and
  // false is returned, so the caller can tell the two apart.
  const Integer id = ObjKey(p);
  switch (index) {
    case bmBIK: qrv::SetTextResult(p, FieldStringByID(id, OrgField(ofBIK))); return true;
    case bmCOR: qrv::SetTextResult(p, FieldStringByID(id, OrgField(ofCOR))); return true;
    case bmAccountCount: {
      TComPtr<qrv::IClientSession> session = p->GetSession();
      p->SetIntResult(static_cast<Integer>(AccountsOf(session.Get(), id).size()));
      return true;
    }
    default: return false;
  }
}

bool TpmOrganizations::BankSet(qrv::IProcessor* p, Integer index) {
  // Turns away all but the two text members before anything is written; bmAccountCount is derived
  // from the accounts table and so can't be assigned.
  if (index != bmBIK && index != bmCOR) return false;
  SetFieldTextByID(ObjKey(p), OrgField(index == bmBIK ? ofBIK : ofCOR), ResultText(p));
  return true;
}

// ---- bank accounts

void TpmOrganizations::AccountGet(qrv::IProcessor* p, Integer index) {
  const Integer id = ObjKey(p);
  TComPtr<qrv::IClientSession> session = p->GetSession();
  switch (index) {
    // The argument is inverted on its way into the object description: 0 passes 1, and any other
    // number passes 0.
    case amName: return qrv::SetTextResult(p, ObjectName(session.Get(), {otAccount, id, IntArg(p, 0) == 0 ? 1 : 0, 0}));
    case amOrg: return SetKeyResult(p, FieldIntegerByID(id, AccField(acOrgID)));
    case amBank: return SetKeyResult(p, FieldIntegerByID(id, AccField(acBankID)));
    case amSettlement: return SetKeyResult(p, FieldIntegerByID(id, AccField(acAccountID)));
    case amFunds: return SetKeyResult(p, FieldIntegerByID(id, AccField(acMediaType)));
    case amCloseDate: return SetKeyResult(p, FieldIntegerByID(id, AccField(acCloseDate)));
    case amFacialAcc: return SetKeyResult(p, FieldIntegerByID(id, AccField(acFacialAcc)));
    case amFacial: return p->SetIntResult(FlagByID(id, AccField(acIsFacial)));
    case amExternalKey: return p->SetIntResult(FieldIntegerByID(id, AccField(acExternalKey)));
    case amNotes: {
      // The field holds the key of a string, not the text, so the text is fetched in a second step
      // once the key has been read. The cast relies on acNotes being declared as a TIntValueField;
      // another field type there would make the call undefined. Key 0 means no notes and skips the
      // fetch.
      const Integer notes = FieldIntegerByID(id, AccField(acNotes));
      auto* field = static_cast<qrv::TIntValueField*>(AccField(acNotes));
      return qrv::SetTextResult(p, notes == 0 ? AnsiString()
                                   : field->StringFromID(notes, session ? GetContext(session.Get()) : nullptr, -1, 0));
    }
    // Only whether there is one matters, so the scan may stop at the first dependent found.
    case amHasDependent: return SetBool(p, !DependentAccounts(id, true).empty());
    case amDependent: {
      qrv::TItems* list = ListArg(p);
      if (!list) return;
      // DependentAccounts has released the table by the time the script's list is filled. The ids
      // are added to whatever the list already holds.
      for (const Integer dependent : DependentAccounts(id, false)) list->Add(qrv::AsPointer(dependent));
      return;
    }
    case amParam: return SetKeyResult(p, GetParamValue(otAccount, id, qrv::StrParamText(p, 0)));
    default: return;
  }
}

void TpmOrganizations::AccountSet(qrv::IProcessor* p, Integer index) {
  const Integer id = ObjKey(p);
  switch (index) {
    case amName: return SetFieldTextByID(id, AccField(acName), ResultText(p));
    case amOrg: return SetFieldPointerByID(id, AccField(acOrgID), KeyResult(p));
    case amBank: return SetFieldPointerByID(id, AccField(acBankID), KeyResult(p));
    case amFunds: return SetFieldPointerByID(id, AccField(acMediaType), KeyResult(p));
    case amCloseDate: return SetFieldPointerByID(id, AccField(acCloseDate), KeyResult(p));
    case amFacialAcc: return SetFieldPointerByID(id, AccField(acFacialAcc), KeyResult(p));
    case amSettlement: return SetFieldIntegerByID(id, AccField(acAccountID), KeyResult(p));
    case amFacial: return SetFieldIntegerByID(id, AccField(acIsFacial), IntResult(p));
    case amExternalKey: return SetFieldIntegerByID(id, AccField(acExternalKey), IntResult(p));
    // Takes plain text, although the field keeps a key: SetFieldRefStringByID is used in place of
    // the plain text setter for that reason, matching the two-step read in AccountGet.
    case amNotes: return SetFieldRefStringByID(id, AccField(acNotes), ResultText(p));
    case amParam: return SetParamValue(otAccount, id, qrv::StrParamText(p, 0), KeyResult(p));
    default: return;
  }
}

// The accounts that name this one their settlement account, in table order.
std::vector<Integer> TpmOrganizations::DependentAccounts(Integer accountID, bool firstOnly) {
  std::vector<Integer> found;
  // An account without a settlement account holds 0 in that field, so a search for 0 would return
  // all of those as dependents.
  if (accountID == 0) return found;
  qrv::TDataReadHold hold(FssAccounts);
  for (Integer i = 0; i < FssAccounts->RecordCount(); ++i) {
    const void* rec = FssAccounts->GetRecord(i);
    if (AccField(acAccountID)->GetAsInteger(rec) != accountID) continue;
    found.push_back(AccField(acID)->GetAsInteger(rec));
    // With firstOnly the result has at most one entry and serves as a yes or no answer.
    if (firstOnly) break;
  }
  return found;
}

// ---- groups: only the rows of OrganizationGroups, never a fixed category

void TpmOrganizations::GroupGet(qrv::IProcessor* p, Integer index) {
  // Leaves before the table is locked when the member isn't one of the two handled here.
  if (index != grName && index != grParent) return;
  AnsiString name;
  Integer parent = 0;
  {
    // Both values are copied out inside this block, since rec may be used only while the hold
    // lasts. The result is set after the lock is released. An unknown group gives an empty name
    // and parent 0.
    qrv::TDataReadHold hold(FssOrganizationGroups);
    void* rec = nullptr;
    if (FssOrganizationGroups->FindInt32KeyBuffer(ObjKey(p), rec)) {
      name = FGroupName->GetAsString(rec);
      parent = FGroupParentID->GetAsInteger(rec);
    }
  }
  if (index == grName) return qrv::SetTextResult(p, name);
  SetKeyResult(p, parent);
}

void TpmOrganizations::GroupSet(qrv::IProcessor* p, Integer index) {
  const Integer id = ObjKey(p);
  // Stays false when the member isn't known or the record wasn't changed, and the category tree is
  // then not rebuilt.
  bool changed = false;
  if (index == grName) {
    changed = RenameGroup(id, ResultText(p));
  } else if (index == grParent) {
    const Integer parent = KeyResult(p);
    changed = ChangeRecordByID(FssOrganizationGroups, id, [&](void* rec) {
      // The check runs inside the change callback, so the chain of parents is tested under the
      // same lock as the write and can't shift in between. If group 2 lies under group 1,
      // assigning 2 as the parent of 1 climbs from 2 to 1, finds the group and throws before
      // anything is set. A parent of 0 passes, as there is nothing to climb.
      if (GroupBelow(parent, id)) throw plat::Exception(SGroupUnderItself);
      FGroupParentID->SetAsInteger(rec, parent);
      return true;
    });
  }
  // Runs after the change is finished and outside the callback, so the rebuild reads the groups
  // with their new name or parent.
  if (changed) BuildCategoryTree();
}

// Under the groups' lock: whether group lies on the way up from start
// (start itself included). The climb ends after as many steps as there are
// rows, so a cycle already stored cannot hold it.
bool TpmOrganizations::GroupBelow(Integer start, Integer group) {
  Integer current = start;
  // A climb ends at parent 0, at a parent that has no row, or at the step limit. With three rows
  // and a stored loop 2, 3, 2 that doesn't contain the group, four keys are compared and the
  // answer is false.
  for (Integer step = 0; current != 0 && step <= FssOrganizationGroups->RecordCount(); ++step) {
    if (current == group) return true;
    void* rec = nullptr;
    if (!FssOrganizationGroups->FindInt32KeyBuffer(current, rec)) return false;
    current = FGroupParentID->GetAsInteger(rec);
  }
  return false;
}

// ---- text to object

plat::NativeInt TpmOrganizations::ObjectByText(Integer objType, const AnsiString& text, qrv::IXMLNodes* values) {
  // A result of -1 means the text wasn't settled to one object, either because nothing matched or
  // because several entries were left in the pick list. This holds for both types handled here,
  // and other types get -1 at once.
  if (objType == otOrganization) return OrganizationByText(text, values);
  if (objType == otAccount) return AccountByText(text, values);
  return -1;
}

namespace {

// A single entry of the pick list answers the text and is taken out;
// several stay for the user to choose from.
plat::NativeInt SingleEntry(qrv::IAnsiStrings* list) {
  if (list->Get_Count() != 1) return -1;
  // The reference has to be taken before Clear, which removes the entry that holds it.
  const plat::NativeInt ref = static_cast<plat::NativeInt>(list->Get_ObjRef(0));
  list->Clear();
  return ref;
}

}  // namespace

plat::NativeInt TpmOrganizations::OrganizationByText(const AnsiString& text, qrv::IXMLNodes* values) {
  // An exact name wins outright: the pick list isn't touched, even if other organisations contain
  // the same text.
  if (const Integer exact = FoundKey(FssOrganizations, [&] { return FssOrganizations->FindByName(text); }))
    return exact;
  TComPtr<qrv::IAnsiStrings> list;
  // Without a list to fill, or with a non-zero tag on values, only the exact look-up above counts.
  if (!values || values->Get_Tag() != 0 || !values->GetParamList(list) || !list) return -1;
  // Folded once, before the scan and outside the lock. The names are folded to match, so the
  // search by name ignores case.
  const AnsiString upper = plat::AnsiUpperCase(text);
  {
    qrv::TDataReadHold hold(FssOrganizations);
    // Each name read is upper-cased in place: most records are passed over,
    // and a second, upper-cased copy of each would cost most of the scan.
    AnsiString folded;
    for (Integer i = 0; i < FssOrganizations->RecordCount(); ++i) {
      const void* rec = FssOrganizations->GetRecord(i);
      // The INN is tried first and compared as stored. When it contains the text, the name needn't
      // be folded at all.
      const AnsiString inn = OrgField(ofINN)->GetAsString(rec);
      if (inn.find(upper) == AnsiString::npos) {
        folded = OrgField(ofName)->GetAsString(rec);
        plat::AnsiUpperInPlace(folded.data(), folded.size());
        if (folded.find(upper) == AnsiString::npos) continue;
      }
      // The name is read again because folded holds it in upper case, or an earlier record's name
      // if the INN matched. The user is to see it as stored, followed by the INN in brackets when
      // there is one.
      const AnsiString name = OrgField(ofName)->GetAsString(rec);
      list->AddObjRef(inn.empty() ? name : name + " (" + inn + ")", OrgField(ofID)->GetAsInteger(rec));
    }
  }
  return SingleEntry(list.Get());
}

plat::NativeInt TpmOrganizations::AccountByText(const AnsiString& text, qrv::IXMLNodes* values) {
  TComPtr<qrv::IAnsiStrings> list;
  // There is no exact look-up for accounts, so without a list no answer can be given.
  if (!values || !values->GetParamList(list) || !list) return -1;
  {
    // Both tables are taken in one hold because each matching account also needs its owner's name.
    // Taking the organisations' lock separately inside the loop would mean acquiring it while the
    // accounts are already held.
    qrv::TDataReadHolds hold({FssOrganizations, FssAccounts});
    for (Integer i = 0; i < FssAccounts->RecordCount(); ++i) {
      const void* rec = FssAccounts->GetRecord(i);
      const AnsiString name = AccField(acName)->GetAsString(rec);
      // Unlike the search for organisations, this one is case-sensitive: neither the text nor the
      // account name is folded.
      if (name.find(text) == AnsiString::npos) continue;
      const void* org = FssOrganizations->FindByID(AccField(acOrgID)->GetAsInteger(rec));
      // An account whose organisation isn't found is still offered, with nothing between the
      // square brackets.
      const AnsiString owner = org ? OrgField(ofName)->GetAsString(org) : AnsiString();
      list->AddObjRef(name + " [" + owner + "]", AccField(acID)->GetAsInteger(rec));
    }
  }
  return SingleEntry(list.Get());
}

}  // namespace orgs
