#include "mLocalSet.h"

#include "Collation.h"
#include "DataMan.h"
#include "FreeSrv.h"
#include "PrjUtils.h"
#include "QueryMan.h"
#include "StrUtils.h"
#include "UText.h"

#include <array>

namespace userprefs {

using qrv::TDataManager;
using qrv::TDataReadHold;
using qrv::TDataWriteHold;

namespace {

constexpr const char* AccountsScript =
    "[DeleteData]\r\n{delete from UserAccounts where ID = ~ID}\r\n\r\n"
    "[InsertData]\r\n{insert into UserAccounts\r\n  (ID, Computer, SysUser, DBUser, UserName)\r\n  values\r\n"
    "  (~ID, ~Computer, ~SysUser, ~DBUser, ~UserName)}\r\n\r\n"
    "[ModifyData]\r\n{update UserAccounts set\r\n  Computer = ~Computer,\r\n  SysUser = ~SysUser,\r\n"
    "  DBUser = ~DBUser,\r\n  UserName = ~UserName\r\nwhere\r\n  ID = ~ID}\r\n\r\n"
    "[PumpData]\r\n{select * from UserAccounts}\r\n\r\n";

constexpr const char* ValuesScript =
    "[DeleteData]\r\n{delete from UserValues where ID = ~ID}\r\n\r\n"
    "[InsertData]\r\n{insert into UserValues\r\n  (ID, UserID, ObjType, Rights)\r\n  values\r\n"
    "  (~ID, ~UserID, ~ObjType, ~Rights)}\r\n\r\n"
    "[ModifyData]\r\n{update UserValues set\r\n  UserID = ~UserID,\r\n  ObjType = ~ObjType,\r\n"
    "  Rights = ~Rights\r\nwhere\r\n  ID = ~ID}\r\n\r\n"
    "[PumpData]\r\n{select * from UserValues}\r\n\r\n";

constexpr Integer RightsBit8 = 8;
constexpr Integer RightsLowBits = 7;

const char* const Commands[] = {"GetObjectRights", "GetUserRights", "SetUserRights", "ChangeUserName"};

qrv::TDataField* AddField(TDataManager* dm, const char* name, plat::Byte type) {
  auto* field = static_cast<qrv::TDataField*>(dm->DataFields()->Add());
  field->SetFieldName(name);
  field->SetFieldType(type);
  return field;
}

TDataManager* NewTable(plat::TComponent* owner, qrv::TQueryManager* query, const char* name, const char* table) {
  auto* dm = plat::Construct<TDataManager>(owner);
  dm->SetName(name);
  dm->SetTableName(table);
  dm->SetKeyFieldNames("ID");
  dm->SetQueryManager(query);
  return dm;
}

// Only the administrator or a user with the configuration right manages
// other users.
// Inserts a record made by the data manager; a failed insert frees it.
void InsertNew(TDataManager* dm, void* rec) {
  try {
    dm->InsertRecord(rec);
  } catch (...) {
    dm->DisposeRecord(rec);
    throw;
  }
}

bool MayManage(qrv::IClientSession* session) { return qrv::MayChangeConfiguration(session); }

void CheckManageRight(qrv::IClientSession* session) {
  if (!MayManage(session)) throw plat::Exception("Недостаточно прав для изменения пользователей и их прав");
}

constexpr Integer NameWidth = 64;


// The computer part of a client address, in capitals.
AnsiString ComputerOf(const AnsiString& address) {
  return qrv::UpperAnsiStr(address.substr(0, address.find(':')));
}

}  // namespace

Integer StoredRights(Integer value) { return value ^ RightsBit8; }

Integer ReadRights(Integer stored) {
  if ((stored & RightsLowBits) == 0 && (stored & RightsBit8) != 0) return stored & ~RightsBit8;
  return stored | RightsBit8;
}

Integer RightsKey(Integer objType, Integer objRef) {
  if (objRef == 0) return objType;
  return static_cast<Integer>((static_cast<uint32_t>(objType) & 0xFFFF) | (static_cast<uint32_t>(objRef) << 16));
}

TLocalSetContext::TLocalSetContext(plat::TComponent* owner, qrv::IClientSession* session)
    : TClientContext(owner, session), FHelper(session ? session->GetSessionProject().Get() : nullptr) {}

// ---- the module's tables

TpmLocalSet::TpmLocalSet(plat::TComponent* owner, Integer serverID) : TProjectModule(owner) {
  FqmMain = plat::Construct<qrv::TQueryManager>(this);
  FqmMain->SetName("qmMain");
  FqmMain->SetServerID(serverID);
  FssUserAccounts = NewTable(this, FqmMain, "ssUserAccounts", "UserAccounts");
  FssUserAccountsID = AddField(FssUserAccounts, "ID", plat::ftAutoInc);
  FssUserAccountsComputer = AddField(FssUserAccounts, "Computer", plat::ftInteger);
  FssUserAccountsSysUser = AddField(FssUserAccounts, "SysUser", plat::ftInteger);
  FssUserAccountsDBUser = AddField(FssUserAccounts, "DBUser", plat::ftInteger);
  FssUserAccountsUserName = AddField(FssUserAccounts, "UserName", plat::ftInteger);
  FssUserAccounts->SetIndexFieldNames("UserName;SysUser;DBUser;Computer");
  FssUserAccounts->Indices()->Add("ix_UserAccounts_UserName", "UserName");
  FssUserAccounts->Script()->SetScriptText(AccountsScript);

  FssUserValues = NewTable(this, FqmMain, "ssUserValues", "UserValues");
  FssUserValuesID = AddField(FssUserValues, "ID", plat::ftAutoInc);
  FssUserValuesUserID = AddField(FssUserValues, "UserID", plat::ftInteger);
  FssUserValuesObjType = AddField(FssUserValues, "ObjType", plat::ftInteger);
  FssUserValuesRights = AddField(FssUserValues, "Rights", plat::ftInteger);
  FssUserValues->SetIndexFieldNames("UserID;ObjType");
  FssUserValues->Script()->SetScriptText(ValuesScript);

  OnCheckAction = [this](TProjectModule*, Integer action, Integer) {
    if (action == qrv::maInitItf) InternGroups();
  };
  OnHandleRequest = [this](TProjectModule*, qrv::IClientSession* session, qrv::IXMLRequest* request) {
    return HandleCommand(session, request);
  };
  OnGetObjectName = [this](TProjectModule*, qrv::IClientSession* session, qrv::TObjectValueInfo& info) {
    return ObjectName(session, info.ObjType, static_cast<Integer>(info.ObjID));
  };
  OnSetObjectName = [this](TProjectModule*, qrv::IClientSession*, Integer objType, plat::NativeInt,
                           const AnsiString& text, qrv::IXMLNodes*) -> plat::NativeInt {
    TComPtr<qrv::IStringManager> store;
    if (!IsNameType(objType) || !GetStringManager(store)) return -1;
    return store->AddStr064(text);
  };
  OnObjectOptions = [](TProjectModule*, Integer objType) {
    return IsAccountType(objType) || IsNameType(objType) ? 3 : 0;
  };
  OnGetObjectValues = [this](TProjectModule*, qrv::IClientSession*, qrv::TObjectValueInfo& info,
                             qrv::IAnsiStrings* values) { return values && ObjectValues(info.ObjType, values); };
  AssignScriptEvents();
}

qrv::TClientContextClass TpmLocalSet::GetContextClass() { return qrv::ClientContextClassOf<TLocalSetContext>(); }

bool TpmLocalSet::GetStringManager(TComPtr<qrv::IStringManager>& manager) {
  return CheckInterface(manager) && manager;
}

void TpmLocalSet::InternGroups() {
  TComPtr<qrv::IStringManager> store;
  if (!GetStringManager(store)) return;
  FDisabledGroupID = store->AddStr064("System_Restrictions");
  FDefaultUserGroupID = store->AddStr064("System_DefaultGroup");
  FAllUsersGroupID = store->AddStr064("System_AllUsers");
}

// ---- accounts

Integer TpmLocalSet::GetUserAccount(qrv::IClientSession* session) {
  TComPtr<qrv::IStringManager> store;
  if (!session || !GetStringManager(store)) return 0;
  auto* context = static_cast<TLocalSetContext*>(GetContext(session));
  if (context->FAccountRec != 0) return context->FAccountRec;
  const Integer nameID = store->AddStr064(session->GetUserName());
  const Integer dbUser = store->AddStr032(qrv::UpperAnsiStr(session->GetDBUserName()));
  const Integer sysUser = store->AddStr032(qrv::UpperAnsiStr(session->GetSysUserName()));
  const AnsiString address = ComputerOf(session->GetClientAddress());
  WriteLog("Create Account (address): " + address, 0);
  const Integer computer = store->AddStr032(address);
  WriteLog("Create Account (computer): " + qrv::IntToAnsiStr(computer), 0);
  const Integer group = store->AddStr064(session->GetUserGroup());
  bool created = false;
  const Integer account = AccountOf({nameID, sysUser, dbUser, computer}, created);
  context->FAccountRec = account;
  context->FUserNameID = nameID;
  context->FUserGroup = group;
  return account;
}

Integer TpmLocalSet::AccountOf(const TAccountKey& key, bool& created) {
  created = false;
  {
    TDataReadHold hold(FssUserAccounts);
    void* rec = nullptr;
    if (FssUserAccounts->FindInt32OrderBuffer(key, rec)) return FssUserAccountsID->GetAsInteger(rec);
  }
  TDataWriteHold hold(FssUserAccounts);
  void* rec = nullptr;
  if (FssUserAccounts->FindInt32OrderBuffer(key, rec)) return FssUserAccountsID->GetAsInteger(rec);
  if (!FssUserAccounts->Active()) return 0;
  rec = FssUserAccounts->CreateRecord();
  FssUserAccountsUserName->SetAsInteger(rec, key[0]);
  FssUserAccountsSysUser->SetAsInteger(rec, key[1]);
  FssUserAccountsDBUser->SetAsInteger(rec, key[2]);
  FssUserAccountsComputer->SetAsInteger(rec, key[3]);
  const Integer account = FssUserAccountsID->GetAsInteger(rec);
  InsertNew(FssUserAccounts, rec);
  created = true;
  return account;
}

// The five columns of an account: ID, Computer, SysUser, DBUser, UserName.
bool TpmLocalSet::ReadAccount(Integer accountID, Integer (&values)[5]) {
  TDataReadHold hold(FssUserAccounts);
  void* rec = nullptr;
  if (!FssUserAccounts->FindInt32KeyBuffer(accountID, rec)) return false;
  qrv::TDataField* fields[5] = {FssUserAccountsID, FssUserAccountsComputer, FssUserAccountsSysUser,
                                FssUserAccountsDBUser, FssUserAccountsUserName};
  for (Integer i = 0; i < 5; ++i) values[i] = fields[i]->GetAsInteger(rec);
  return true;
}

// Columns 1 to 3 keep their texts in the 32-character class, the user
// name in the 64-character one.
AnsiString TpmLocalSet::TextOf(Integer fieldIndex, Integer id) {
  TComPtr<qrv::IStringManager> store;
  if (id == 0 || fieldIndex < 1 || fieldIndex > 4 || !GetStringManager(store)) return AnsiString();
  return fieldIndex == 4 ? store->GetStr064(id) : store->GetStr032(id);
}

AnsiString TpmLocalSet::GetAccountInfo(Integer accountID) {
  Integer values[5] = {};
  if (!ReadAccount(accountID, values)) return "(Информация отсутствует)";
  return "Имя пользователя: " + TextOf(4, values[4]) + "\r\nСистемное имя: " + TextOf(2, values[2]) +
         "\r\nПользователь БД: " + TextOf(3, values[3]) + "\r\nКомпьютер: " + TextOf(1, values[1]);
}

AnsiString TpmLocalSet::GetAccountName(Integer accountID) {
  Integer values[5] = {};
  if (!ReadAccount(accountID, values)) return AnsiString();
  const AnsiString user = TextOf(4, values[4]);
  const AnsiString computer = TextOf(1, values[1]);
  if (!user.empty()) return computer.empty() ? user : user + " [" + computer + "]";
  if (AnsiString sys = TextOf(2, values[2]); !sys.empty()) return sys;
  if (!computer.empty()) return computer;
  return TextOf(3, values[3]);
}

AnsiString TpmLocalSet::GetAccountText(Integer accountID, Integer fieldIndex) {
  Integer values[5] = {};
  if (fieldIndex < 1 || fieldIndex > 4 || !ReadAccount(accountID, values)) return AnsiString();
  return TextOf(fieldIndex, values[fieldIndex]);
}

Integer TpmLocalSet::GetAccountValue(Integer accountID, Integer fieldIndex) {
  Integer values[5] = {};
  if (fieldIndex < 0 || fieldIndex > 4 || !ReadAccount(accountID, values)) return 0;
  return values[fieldIndex];
}

WordBool TpmLocalSet::EnumAccounts(qrv::IAccountCallback* callback) {
  if (!callback) return plat::WordFalse;
  // The callback may call back into the module: it runs after the lock.
  std::vector<Integer> accounts;
  {
    TDataReadHold hold(FssUserAccounts);
    for (Integer i = 0; i < FssUserAccounts->RecordCount(); ++i)
      accounts.push_back(FssUserAccountsID->GetAsInteger(FssUserAccounts->GetRecord(i)));
  }
  for (Integer account : accounts) callback->Account(account);
  return plat::WordTrue;
}

// ---- rights

bool TpmLocalSet::FindRights(Integer principal, Integer key, Integer& rights) const {
  if (principal == 0) return false;
  const std::array<Integer, 2> values{principal, key};
  void* rec = nullptr;
  if (!FssUserValues->FindInt32OrderBuffer(values, rec)) return false;
  rights = ReadRights(FssUserValuesRights->GetAsInteger(rec));
  return true;
}

Integer TpmLocalSet::GetObjectRights(qrv::IClientSession* session, Integer userNameID, Integer objType,
                                     Integer objRef) {
  const Integer key = RightsKey(objType, objRef);
  auto* context = session ? static_cast<TLocalSetContext*>(GetContext(session)) : nullptr;
  Integer rights = -1;
  if (!context || context->FUserNameID != userNameID) {
    TDataReadHold hold(FssUserValues);
    FindRights(userNameID, key, rights);
    return rights;
  }
  // The session's own flags are read before the table is locked.
  const bool superUser = session->IsSuperUser() != 0;
  const bool admin = session->IsAdmin() != 0;
  const Integer defaultRights = session->GetDefaultRights();
  const Integer group = context->FUserGroup != 0 ? context->FUserGroup : FDefaultUserGroupID;
  TDataReadHold hold(FssUserValues);
  // A restriction binds administrators, not super users.
  if (!superUser && FindRights(FDisabledGroupID, key, rights)) return rights;
  if (admin) return -1;
  if (FindRights(userNameID, key, rights) || FindRights(group, key, rights) ||
      FindRights(FAllUsersGroupID, key, rights))
    return rights;
  return defaultRights;
}

void TpmLocalSet::AddStoredRights(Integer userNameID, const std::vector<std::pair<Integer, Integer>>& rows) {
  if (userNameID == 0) return;
  TDataWriteHold hold(FssUserValues);
  if (!FssUserValues->Active()) return;
  for (const auto& [key, stored] : rows) {
    const std::array<Integer, 2> values{userNameID, key};
    void* rec = nullptr;
    if (FssUserValues->FindInt32OrderBuffer(values, rec)) continue;
    rec = FssUserValues->CreateRecord();
    FssUserValuesUserID->SetAsInteger(rec, userNameID);
    FssUserValuesObjType->SetAsInteger(rec, key);
    FssUserValuesRights->SetAsInteger(rec, stored);
    InsertNew(FssUserValues, rec);
  }
}

void TpmLocalSet::SetObjectRights(Integer userNameID, Integer key, Integer value) {
  if (userNameID == 0) return;
  TDataWriteHold hold(FssUserValues);
  if (!FssUserValues->Active()) return;
  if (value == -1) {
    if (key == 0)
      FssUserValues->DeleteScope({userNameID});
    else
      FssUserValues->DeleteScope({userNameID, key});
    return;
  }
  const std::array<Integer, 2> values{userNameID, key};
  void* rec = nullptr;
  const bool found = FssUserValues->FindInt32OrderBuffer(values, rec);
  if (!found) {
    rec = FssUserValues->CreateRecord();
    FssUserValuesUserID->SetAsInteger(rec, userNameID);
    FssUserValuesObjType->SetAsInteger(rec, key);
  }
  FssUserValuesRights->SetAsInteger(rec, StoredRights(value));
  try {
    FssUserValues->UpdateRecord(rec);
  } catch (...) {
    if (!found) FssUserValues->DisposeRecord(rec);
    throw;
  }
}

// ---- commands

bool TpmLocalSet::HandleCommand(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  const Integer command = qrv::AnsiStringIndex(request->Get_Token(), Commands);
  if (command < 0) return false;
  const Integer objType = request->Get_IntPrm("ObjType") & 0xFFFF;
  const Integer objRef = request->Get_IntPrm("ObjRef") & 0xFFFF;
  if (command == 0) {
    GetUserAccount(session);
    auto* context = session ? static_cast<TLocalSetContext*>(GetContext(session)) : nullptr;
    request->CreateResult()->Set_IntVal(
        "Result", GetObjectRights(session, context ? context->FUserNameID : 0, objType, objRef));
    return true;
  }
  if (command >= 2) CheckManageRight(session);
  TComPtr<qrv::IStringManager> store;
  if (!GetStringManager(store)) return true;
  const AnsiString userName = request->Get_Param("UserName");
  if (command == 1) {
    // A read interns nothing: a name the store does not know has no rows.
    CheckReadRights(session, store.Get(), userName);
    const Integer nameID = store->FindStrChars(userName.c_str(), NameWidth, plat::WordFalse);
    if (objType != 0)
      request->CreateResult()->Set_IntVal(
          "Result", GetObjectRights(nameID != 0 ? session : nullptr, nameID, RightsKey(objType, objRef), 0));
    else
      ListUserRights(request, nameID);
    return true;
  }
  const Integer nameID = store->AddStr064(userName);
  if (command == 2)
    SetObjectRights(nameID, RightsKey(objType, objRef), request->Get_IntPrm("Value"));
  else
    ChangeUserName(nameID, store->AddStr064(request->Get_Param("Value")));
  return true;
}

// Compared as the store compares names: by their identifiers, the asked
// one found without adding (the session's own is its account's).
void TpmLocalSet::CheckReadRights(qrv::IClientSession* session, qrv::IStringManager* store,
                                  const AnsiString& userName) {
  if (MayManage(session)) return;
  Integer own = 0;
  if (session) {
    GetUserAccount(session);
    own = static_cast<TLocalSetContext*>(GetContext(session))->FUserNameID;
  }
  const Integer asked = store->FindStrChars(userName.c_str(), NameWidth, plat::WordFalse);
  if (own == 0 || asked != own)
    throw plat::Exception("Недостаточно прав для просмотра прав другого пользователя");
}

void TpmLocalSet::ListUserRights(qrv::IXMLRequest* request, Integer userNameID) {
  struct TRow {
    Integer Key = 0;
    Integer Rights = 0;
  };
  std::vector<TRow> rows;
  {
    TDataReadHold hold(FssUserValues);
    for (Integer i = 0; i < FssUserValues->RecordCount(); ++i) {
      void* rec = FssUserValues->GetRecord(i);
      if (FssUserValuesUserID->GetAsInteger(rec) != userNameID) continue;
      rows.push_back({FssUserValuesObjType->GetAsInteger(rec), ReadRights(FssUserValuesRights->GetAsInteger(rec))});
    }
  }
  TComPtr<qrv::IXMLNodes> items = request->CreateResult()->ItemByName("Items", plat::WordTrue);
  for (const TRow& row : rows) {
    TComPtr<qrv::IXMLNodes> item = items->CreateItem("item");
    item->Set_IntVal("ObjType", static_cast<uint32_t>(row.Key) & 0xFFFF);
    item->Set_IntVal("ObjRef", static_cast<uint32_t>(row.Key) >> 16);
    item->Set_IntVal("Rights", row.Rights);
  }
  items->Set_IsGroup(plat::WordTrue);
}

// The user's accounts and rights move to the identifier of the new name; the
// stored text of the old name may be shared by other records and stays as
// it is. A right the new name already had on a key gives way to the moved
// one.
void TpmLocalSet::ChangeUserName(Integer oldID, Integer newID) {
  if (oldID == 0 || newID == 0 || oldID == newID) return;
  {
    TDataWriteHold hold(FssUserAccounts);
    std::vector<void*> moved;
    for (Integer i = 0; i < FssUserAccounts->RecordCount(); ++i)
      if (FssUserAccountsUserName->GetAsInteger(FssUserAccounts->GetRecord(i)) == oldID)
        moved.push_back(FssUserAccounts->GetRecord(i));
    for (void* rec : moved) {
      FssUserAccountsUserName->SetAsInteger(rec, newID);
      FssUserAccounts->ModifyRecord(rec);
    }
  }
  TDataWriteHold hold(FssUserValues);
  std::vector<void*> moved;
  for (Integer i = 0; i < FssUserValues->RecordCount(); ++i)
    if (FssUserValuesUserID->GetAsInteger(FssUserValues->GetRecord(i)) == oldID)
      moved.push_back(FssUserValues->GetRecord(i));
  for (void* rec : moved) {
    FssUserValues->DeleteScope({newID, FssUserValuesObjType->GetAsInteger(rec)});
    FssUserValuesUserID->SetAsInteger(rec, newID);
    FssUserValues->ModifyRecord(rec);
  }
}

// ---- object names

AnsiString TpmLocalSet::ObjectName(qrv::IClientSession* session, Integer objType, Integer objID) {
  if (IsNameType(objType)) return TextOf(4, objID);
  if (!IsAccountType(objType)) return AnsiString();
  if (objID >= 0) return GetAccountName(objID);
  // Users the audit module registered are kept there.
  TComPtr<qrv::IProjectAudit> audit;
  if (!CheckInterface(audit) || !audit) return AnsiString();
  qrv::TText4k room;
  qrv::TText text(room);
  audit->GetUserText(-objID, text, 0);
  return text.AsAnsiString();
}

// ---- the two modules

TpmUserPrefs::TpmUserPrefs(plat::TComponent* owner) : TLocalSetImpl(owner, 0) {
  SetModuleID(48);
  OnGetModuleInfo = [this](TProjectModule*, Integer flag) -> plat::NativeInt {
    return flag == 1 ? qmMain()->ServerID() : 0;
  };
}

TpmAdmCfg::TpmAdmCfg(plat::TComponent* owner) : TLocalSetImpl(owner, 1) { SetModuleID(49); }

bool TpmAdmCfg::GetStringManager(TComPtr<qrv::IStringManager>& manager) {
  TComPtr<qrv::IConfigResource> config;
  manager.Reset();
  if (!CheckInterface(config) || !config) return false;
  manager = config.Get();
  return true;
}

}  // namespace userprefs

void skeleton::RegisterClasses(plat::TComServerObject* comServer) {
  qrv::TProjectElement::Register<userprefs::TpmUserPrefs>(comServer);
  qrv::TProjectElement::Register<userprefs::TpmAdmCfg>(comServer);
}
