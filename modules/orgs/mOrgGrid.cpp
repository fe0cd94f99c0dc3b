// Organisations and bank accounts in the web grid: which table serves an
// image, the rows of a category, a user group or one organisation's
// accounts, a new row's defaults, the checks before a row is deleted or
// stored, the lock status sent with a row, and each session's list of one
// organisation's accounts.
#include "mOrgs.h"

#include "AddressX.h"
#include "CodeBookX.h"
#include "DataMan.h"
#include "FormatText.h"
#include "GridRights.h"
#include "ObjLinksX.h"
#include "StrUtils.h"
#include "UserPrefsX.h"
#include "XMLTree.h"

#include <limits>

namespace orgs {

using qrv::TDataField;
using qrv::TDataManager;

const char* const SBadINNLength = "Длина значения поля \"ИНН\" должна быть от 10 до 12 символов";
const char* const SSameINNKPP =
    "Организация с такими реквизитами (ИНН, КПП) уже существует:\r\n%s\r\nНеобходимо задать другие.";
const char* const SSyncedAccount = "Невозможно изменить синхронизированный счет!";
const char* const SSyncedOrganization = "Невозможно изменить синхронизированную организацию!";

namespace {

qrv::IClientSession* SessionOf(qrv::TBookImage* image) {
  return image && image->Context() ? image->Context()->Session() : nullptr;
}

// A row that names an outside key is shown locked.
class TOrgImage : public qrv::TBookImage {
 public:
  explicit TOrgImage(plat::TComponent* owner = nullptr) : TBookImage(owner) {}
  void CheckRecordInfo(qrv::TXMLNodes* recNode, qrv::TXMLNodes* fields, void* buffer, bool isJSON) override {
    TBookImage::CheckRecordInfo(recNode, fields, buffer, isJSON);
    recNode->SetIntVal("LockStatus", 0);
    qrv::TXMLNodes* data = recNode->NodeByName("Data", false);
    const Integer at = fields ? fields->IndexOf("ExternalKey") : -1;
    if (!data || at < 0 || at >= data->Count()) return;
    if (plat::StrToIntDef(data->Strings(at), 0) != 0) recNode->SetIntVal("LockStatus", 6);
  }
};

bool BadINNLength(size_t length) { return length != 0 && (length < 10 || length > 12); }

// The INN a grid post carries, as typed: the column keeps 12 characters, so
// a longer text is refused before it is cut to fit.
void CheckPostedINN(qrv::TXMLNodes* tree) {
  if (!plat::AnsiSameText(tree->GetValue("Command"), "PostRecord")) return;
  qrv::TXMLNodes* names = tree->NodeByName("RecordSet\\Attributes", false);
  qrv::TXMLNodes* records = tree->NodeByName("RecordSet\\Records", false);
  if (!names || !records) return;
  const Integer at = names->IndexOf("INN");
  for (Integer r = 0; at >= 0 && r < records->NodeCount(); ++r) {
    qrv::TXMLNodes* data = records->GetNode(r)->NodeByName("Data", false);
    if (data && at < data->Count() && BadINNLength(data->Strings(at).size()))
      throw qrv::EWorkFlowError(SBadINNLength);
  }
}

}  // namespace

void TpmOrganizations::AssignFieldTexts() {
  // The city lives in the organisation's address; the address key is read
  // from the row itself, so no table lock is asked for.
  OrgField(ofCity)->OnGetText = [this](TDataField*, const void* buffer, qrv::TSessionContext*, AnsiString& text,
                                       bool) {
    const Integer address = OrgField(ofAddress)->GetAsInteger(buffer);
    TComPtr<qrv::IAddress> addresses;
    text = address != 0 && CheckInterface(addresses) && addresses ? addresses->GetAddressValue(address, "City")
                                                                   : AnsiString();
  };
  // A posted city goes to the stored organisation's address (made when it
  // has none); the row being posted takes the address key, so that storing
  // it keeps the address.
  OrgField(ofCity)->OnSetText = [this](TDataField*, void* buffer, qrv::TSessionContext*, const AnsiString& text) {
    const Integer id = OrgField(ofID)->GetAsInteger(buffer);
    SetOrgAddressValue(id, "City", text);
    const Integer address = FieldIntegerByID(id, OrgField(ofAddress));
    if (address != 0) OrgField(ofAddress)->SetAsInteger(buffer, address);
  };
  // A facial account shows its classifier item: the item's display text on
  // screen, its editable text where the plain text is asked (the text a
  // post names the item by); the stored name when the item gives none.
  AccField(acName)->OnGetText = [this](TDataField* field, const void* buffer, qrv::TSessionContext* context,
                                       AnsiString& text, bool displayText) {
    TDataField* facial = AccField(acFacialAcc);
    const bool named = FacialAccType() != 0 && context && AccField(acIsFacial)->GetAsInteger(buffer) != 0;
    if (named) text = displayText ? facial->GetDisplayText(buffer, context) : facial->GetText(buffer, context);
    if (text.empty()) text = field->GetAsString(buffer);
  };
  // A text typed for a facial account names its classifier item as well.
  AccField(acName)->OnSetText = [this](TDataField* field, void* buffer, qrv::TSessionContext* context,
                                       const AnsiString& text) {
    field->SetDataText(buffer, context, text);
    if (FacialAccType() != 0 && AccField(acIsFacial)->GetAsInteger(buffer) != 0)
      AccField(acFacialAcc)->SetText(buffer, context, text);
  };
}

void TpmOrganizations::AssignGridEvents() {
  AssignFieldTexts();
  FbmMain = plat::Construct<qrv::TBookManager>(this);
  FbmMain->SetName("bmMain");
  FbmMain->SetDefaultManager(FssOrganizations);
  FbmMain->SetBookImageClass(&qrv::NewBookImage<TOrgImage>);
  FbmMain->OnAssignImageManager = [this](qrv::TBookImage* image, Integer objType) {
    if (objType == otAccount) image->SetDataMan(FssAccounts);
    image->OnCheckRequest = [this, image](qrv::TDataImage*, qrv::TXMLNodes* tree, Integer phase) {
      if (phase != 1 || !tree) return;
      CheckGridRights(image, tree);
      if (image->ObjType() != otAccount) CheckPostedINN(tree);
    };
  };
  FbmMain->OnResetDataImage = [this](qrv::TBookImage* image, plat::TList* buffers, qrv::IClientSession* session) {
    ResetImage(image, buffers, session);
  };
  FbmMain->OnNewImageRecord = [this](qrv::TBookImage* image, void* buffer, qrv::TXMLNodes*, qrv::IClientSession*) {
    NewImageRecord(image, buffer);
  };
  FbmMain->OnDeleteImageRecord = [this](qrv::TBookImage* image, void* buffer) {
    const bool accounts = image->ObjType() == otAccount;
    TDataField* id = accounts ? AccField(acID) : OrgField(ofID);
    const AnsiString refusal =
        DeleteRefusal(SessionOf(image), accounts ? otAccount : otOrganization, id->GetAsInteger(buffer));
    if (!refusal.empty()) throw qrv::EWorkFlowError(refusal);
  };
  FbmMain->OnValidateImageRecord = [this](qrv::TBookImage* image, void* work, void*) {
    ValidateImageRecord(image, work);
  };
}

// Without a rights service every change passes, as in the other grids.
void TpmOrganizations::CheckGridRights(qrv::TBookImage* image, qrv::TXMLNodes* tree) {
  const Integer needed = qrv::NeededGridRight(tree);
  auto* context = dynamic_cast<qrv::TClientContext*>(image->Context());
  if (needed == 0 || !context) return;
  TComPtr<qrv::IUserConfig> rights;
  if (!CheckInterface(rights) || !rights) return;
  const Integer objType = image->ObjType() == otAccount ? otAccount : otOrganization;
  qrv::CheckGridRight(context->GetObjectRights(objType), needed);
}

void TpmOrganizations::ResetImage(qrv::TBookImage* image, plat::TList* buffers, qrv::IClientSession* session) {
  if (!buffers) return;
  if (image->ObjType() == otAccount) {
    qrv::TDataReadHold hold(FssAccounts);
    Integer first = 0, last = -1;
    if (FssAccounts->GetInt32Scope(image->GroupID(), first, last))
      for (Integer i = first; i <= last; ++i) buffers->Add(FssAccounts->GetRecord(i));
    return;
  }
  const Integer group = image->GroupID();
  SelectOrganizations(session, buffers, CategoryValue(group, TCategoryField::cfFilter), group, CategoryValue(group, TCategoryField::cfCode));
}

// The classifier is asked for the end of the class range before the table
// is locked.
void TpmOrganizations::SelectOrganizations(qrv::IClientSession* session, plat::TList* buffers, Integer filter,
                                           Integer groupID, Integer code) {
  if (!buffers) return;
  const Integer main = MainOrganization(session);
  Integer from = -std::numeric_limits<Integer>::max(), to = std::numeric_limits<Integer>::max();
  TComPtr<qrv::IClassification> classifiers;
  if (code > 0 && CheckInterface(classifiers) && classifiers) {
    from = code;
    to = static_cast<Integer>(classifiers->GetLastObjectValue(code, otOrgType));
  }
  const std::vector<TClassRange> classes = FCategories.Classes();
  auto classified = [&classes](Integer classType) {
    if (classType == 0) return false;
    for (const TClassRange& range : classes)
      if (classType >= range.First && classType <= range.Last) return true;
    return false;
  };
  qrv::TDataReadHold hold(FssOrganizations);
  for (Integer i = 0; i < FssOrganizations->RecordCount(); ++i) {
    void* rec = FssOrganizations->GetRecord(i);
    const Integer classType = OrgField(ofClassType)->GetAsInteger(rec);
    if (classType < from || classType > to) continue;
    const bool bank = OrgField(ofIsBank)->GetAsInteger(rec) != 0;
    const bool subordinate =
        OrgField(ofID)->GetAsInteger(rec) != main && OrgField(ofParentID)->GetAsInteger(rec) == main;
    const Integer ownGroup = OrgField(ofGroupID)->GetAsInteger(rec);
    bool take = true;
    switch (filter) {
      case 1: take = !bank && !subordinate && !classified(classType) && (groupID < 0 || ownGroup == 0); break;
      case 2: take = subordinate; break;
      case 3: take = bank; break;
      default: break;
    }
    if (take && groupID < 0) take = ownGroup == groupID;
    if (take) buffers->Add(rec);
  }
}

void TpmOrganizations::NewImageRecord(qrv::TBookImage* image, void* buffer) {
  const Integer group = image->GroupID();
  if (image->ObjType() == otAccount) {
    AccField(acOrgID)->SetAsInteger(buffer, group);
    return;
  }
  if (group <= 0) {
    OrgField(ofGroupID)->SetAsInteger(buffer, group);
    return;
  }
  switch (ObjTypeOfCategory(group)) {
    case otBank: OrgField(ofIsBank)->SetAsInteger(buffer, -1); break;
    case otChildOrg: OrgField(ofParentID)->SetAsInteger(buffer, FMainOrgID.load()); break;
    default: OrgField(ofClassType)->SetAsInteger(buffer, CategoryValue(group, TCategoryField::cfCode)); break;
  }
}

void TpmOrganizations::ValidateImageRecord(qrv::TBookImage* image, void* work) {
  qrv::IClientSession* session = SessionOf(image);
  if (!work || !image || !image->Context() || !session) return;
  const bool config = session->GetConfigEnabled() != plat::WordFalse;
  if (image->ObjType() == otAccount) {
    if (!config && AccField(acExternalKey)->GetAsInteger(work) > 0) throw qrv::EWorkFlowError(SSyncedAccount);
    return;
  }
  TDataField* inn = OrgField(ofINN);
  if (inn->GetModified(work) && BadINNLength(inn->GetAsString(work).size())) throw qrv::EWorkFlowError(SBadINNLength);
  RefuseTakenTaxPair(work);
  if (config || OrgField(ofExternalKey)->GetAsInteger(work) <= 0) return;
  for (const char* name : {"MNEMOKOD", "CONTRAGENTTYPES"})
    if (TDataField* field = FssOrganizations->FindField(name); field && field->GetModified(work)) return;
  throw qrv::EWorkFlowError(SSyncedOrganization);
}

// Asked once before the post takes any lock, for a quick answer, and again
// as the table stores the row under its write lock: two sessions that both
// passed the first question cannot both store one pair.
void TpmOrganizations::RefuseTakenTaxPair(const void* rec) {
  TDataField* inn = OrgField(ofINN);
  TDataField* kpp = OrgField(ofKPP);
  if (!inn->GetModified(rec) && !kpp->GetModified(rec)) return;
  const AnsiString same = SameINNKPP(OrgField(ofID)->GetAsInteger(rec), inn->GetAsString(rec), kpp->GetAsString(rec));
  if (!same.empty()) throw qrv::EWorkFlowError(plat::Format(SSameINNKPP, {same}));
}

// The name of the first other organisation with this INN and KPP, letter
// case ignored; empty when there is none or the check is off.
AnsiString TpmOrganizations::SameINNKPP(Integer id, const AnsiString& inn, const AnsiString& kpp) {
  if (!FNeedCheckINNKPP || inn.empty() || kpp.empty()) return AnsiString();
  qrv::TDataReadHold hold(FssOrganizations);
  const void* rec = FssOrganizations->FindByTaxPair(inn, kpp, id);
  return rec ? OrgField(ofName)->GetAsString(rec) : AnsiString();
}

// Rebuilt when another organisation is asked for or any account changed
// since the list was made.
const std::vector<Integer>& TpmOrganizations::AccountList(TOrgContext* context, Integer orgID) {
  std::lock_guard lock(context->AccLock);
  const Integer flag = FChangeAccountFlag.load();
  if (context->AccValid && context->AccOrgID == orgID && context->AccFlag == flag) return context->AccList;
  context->AccList.clear();
  {
    qrv::TDataReadHold hold(FssAccounts);
    Integer first = 0, last = -1;
    if (FssAccounts->GetInt32Scope(orgID, first, last))
      for (Integer i = first; i <= last; ++i) context->AccList.push_back(AccField(acID)->GetAsInteger(FssAccounts->GetRecord(i)));
  }
  context->AccOrgID = orgID;
  context->AccFlag = flag;
  context->AccValid = true;
  return context->AccList;
}

}  // namespace orgs
