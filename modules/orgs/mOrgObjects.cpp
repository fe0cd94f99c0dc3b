// Organisations and accounts as objects of the framework: creation and
// deletion by object type (checked against the session's rights on the
// type and, for deletion, against the accounts of an organisation and the
// other modules' links), the base type of the organisation types and the
// events that name and list objects.
#include "mOrgs.h"

#include "DataMan.h"
#include "ObjLinksX.h"
#include "ParamValue.h"
#include "StrUtils.h"
#include "UserPrefsX.h"
#include "XMLTree.h"
#include "XMLRequest.h"
#include "XMLTreeItf.h"

#include <limits>

namespace orgs {

using plat::NativeInt;
using plat::Word;
using qrv::TDataManager;

namespace {

// The other types under which an organisation is referenced, for the
// linker.
constexpr const char* OtherOrgTypes = "2310,2778,2330";

}  // namespace

void TpmOrganizations::AssignObjectEvents() {
  OnCreateObject = [this](TProjectModule*, qrv::IClientSession* session, Integer objType, const AnsiString& name,
                          NativeInt groupID) -> NativeInt { return CreateObject(session, objType, name, KeyOf(groupID)); };
  OnDeleteObject = [this](TProjectModule*, qrv::IClientSession* session, Integer objType, NativeInt id) {
    return DeleteObject(session, objType, KeyOf(id));
  };
  OnGetBaseObjType = [](TProjectModule*, Word objType) -> Word {
    return IsOrganizationType(objType) ? static_cast<Word>(otOrganization) : objType;
  };
  OnGetObjectName = [this](TProjectModule*, qrv::IClientSession* session, qrv::TObjectValueInfo& info) {
    return ObjectName(session, info);
  };
  OnGetObjectValues = [this](TProjectModule*, qrv::IClientSession* session, qrv::TObjectValueInfo& info,
                             qrv::IAnsiStrings* values) { return ObjectValues(session, info, values); };
  OnGetObjParamInfo = [this](TProjectModule*, qrv::IClientSession*, qrv::TParamObjectInfo& info) {
    return ObjParamInfo(info);
  };
}

// Administrators and calls without a session pass; a user needs the bit of
// the type. A rights value of -1 allows everything, any other negative one
// nothing.
bool TpmOrganizations::MayDo(qrv::IClientSession* session, Integer objType, Integer right) {
  if (!session || session->IsAdmin()) return true;
  TComPtr<qrv::IUserConfig> users;
  if (!CheckInterface(users) || !users) return true;
  const Integer rights = GetContext(session)->GetObjectRights(objType);
  return rights == -1 || (rights >= 0 && (rights & right) != 0);
}

Integer TpmOrganizations::CreateObject(qrv::IClientSession* session, Integer objType, const AnsiString& name,
                                       Integer groupID) {
  const bool organization = IsOrganizationType(objType);
  if ((!organization && objType != otAccount) || !MayDo(session, objType, orCreate)) return 0;
  TDataManager* table = organization ? static_cast<TDataManager*>(FssOrganizations) : FssAccounts;
  qrv::TDataWriteHold hold(table);
  return InsertNew(table, organization ? OrgField(ofID) : AccField(acID), [&](void* rec, Integer) {
    if (organization) {
      OrgField(ofName)->SetAsString(rec, name);
      if (groupID != 0) OrgField(ofGroupID)->SetAsInteger(rec, groupID);
      OrgField(ofIsBank)->SetAsInteger(rec, objType == otBank ? -1 : 0);
    } else {
      AccField(acName)->SetAsString(rec, name);
      AccField(acOrgID)->SetAsInteger(rec, groupID);
    }
  });
}

Integer TpmOrganizations::InsertNew(TDataManager* table, qrv::TDataField* key,
                                    const std::function<void(void*, Integer)>& fill) {
  void* rec = table->CreateRecord();
  try {
    fill(rec, key->GetAsInteger(rec));
    const Integer id = key->GetAsInteger(rec);
    if (table->InsertRecord(rec)) return id;
  } catch (...) {
    table->DisposeRecord(rec);
    throw;
  }
  table->DisposeRecord(rec);
  return 0;
}

AnsiString TpmOrganizations::DeleteRefusal(qrv::IClientSession* session, Integer objType, Integer objID) {
  const bool organization = IsOrganizationType(objType);
  if (organization) {
    qrv::TDataReadHold hold(FssAccounts);
    void* rec = nullptr;
    if (FssAccounts->FindInt32OrderBuffer(objID, rec)) return SOrgHasAccounts;
  }
  TComPtr<qrv::IObjectLinker> linker;
  if (!CheckInterface(linker) || !linker) return AnsiString();
  qrv::TXMLNodes reply;
  if (organization) {
    reply.SetIntVal("First", otClassFirst);
    reply.SetIntVal("Last", otClassLast);
    reply.SetValue("List", OtherOrgTypes);
  }
  if (linker->CanDeleteObject(session, organization ? otOrganization : otAccount, objID,
                              qrv::NodeInterface(&reply).Get()))
    return AnsiString();
  AnsiString message = organization ? SOrgInUse : SAccountInUse;
  if (!reply.Content().empty()) message += ": " + reply.Content();
  return message;
}

// The accounts are looked at again under the lock: an account added since
// the check keeps its organisation.
AnsiString TpmOrganizations::DeleteObject(qrv::IClientSession* session, Integer objType, Integer objID) {
  const bool organization = IsOrganizationType(objType);
  if (!organization && objType != otAccount) return AnsiString();
  if (!MayDo(session, objType, orDelete)) return SNoDeleteRights;
  AnsiString refusal = DeleteRefusal(session, objType, objID);
  if (!refusal.empty()) return refusal;
  TDataManager* table = organization ? static_cast<TDataManager*>(FssOrganizations) : FssAccounts;
  std::vector<TDataManager*> locks{table};
  if (organization) locks.push_back(FssAccounts);
  TDataManager::BeginWriteData(locks);
  try {
    void* rec = nullptr;
    if (organization && FssAccounts->FindInt32OrderBuffer(objID, rec))
      refusal = SOrgHasAccounts;
    else if (table->FindInt32KeyBuffer(objID, rec))
      table->DeleteRecord(rec);
  } catch (...) {
    TDataManager::EndWriteData(locks);
    throw;
  }
  TDataManager::EndWriteData(locks);
  return refusal;
}

}  // namespace orgs
