// What scripts and clients see of the accounts: the values of the account
// and user-name types, the session's account with its session facts, user
// names with their rights, and the user's own settings in the registry.
#include "mLocalSet.h"

#include "Collation.h"
#include "ConfigX.h"
#include "DataMan.h"
#include "RegistryX.h"
#include "ScriptArgs.h"
#include "ScriptNames.h"
#include "UText.h"
#include "XMLTree.h"
#include "XMLTreeItf.h"

#include <algorithm>

namespace userprefs {

using qrv::AsKey;
using qrv::AsPointer;
using qrv::StrParamText;

namespace {

// Member numbers of the account type, in the order they are mapped.
enum TAccountMember : Integer {
  // The first four numbers run in the order of GetAccountText's columns 1 to 4, and AccountResult
  // turns one into the other by subtraction. A member put in between moves the numbers after it.
  amComputer = 2421, amSysUser, amDBUser, amName, amAdmin, amNameKey, amConfigurator, amSettings, amOrgTypeCls,
  amWorkPlace, amSession, amAddress, amClientVersion, amSuperUser, amGroup, amSignKey, amGroupList, amLocalClient,
  amConfiguration
};
// Members of the user-name type and of the settings type.
enum TNameMember : Integer { nmName = 2426, nmRights = 2427, nmRefresh = 2428 };
// Member numbers are distinct within one type, not across types: 2426 is amNameKey, nmName and
// smFlag. The result handlers therefore look at the type before the number.
enum TSettingsMember : Integer { smOpenPath = 2423, smValue = 2424, smText = 2425, smFlag = 2426 };

constexpr Integer otSettings = 2422;
constexpr Integer otOrgTypeCls = 2773;  // the subdivisions module's classifier type
constexpr Integer otObjectClass = 2063;
constexpr Integer MemberNumberMask = 0xFFFF;
// The configuration's user entries that are groups.
constexpr Integer UserOptionGroup = 4;

using qrv::otStringList;
using qrv::stInteger;
using qrv::stString;

}  // namespace

// ---- object values

bool TpmLocalSet::ObjectValues(Integer objType, qrv::IAnsiStrings* values) {
  if (objType == otUserAccount || objType == otDeveloperAccount) {
    AccountValues(values);
    return true;
  }
  // Other types answer false and leave the list untouched. So do the user-name types when there is
  // no string manager.
  if (objType != otUserName && objType != otDeveloperName) return false;
  TComPtr<qrv::IStringManager> store;
  if (!GetStringManager(store)) return false;
  NameValues(values);
  return true;
}

// Names are asked for after the lock: they come from the value store.
void TpmLocalSet::AccountValues(qrv::IAnsiStrings* values) {
  // The hold covers the collecting of keys alone. Values stand in record order, unlike the sorted
  // names of NameValues.
  std::vector<Integer> accounts;
  {
    qrv::TDataReadHold hold(FssUserAccounts);
    for (Integer i = 0; i < FssUserAccounts->RecordCount(); ++i)
      accounts.push_back(FssUserAccountsID->GetAsInteger(FssUserAccounts->GetRecord(i)));
  }
  for (Integer account : accounts) values->AddObjRef(GetAccountName(account), account);
}

// The accounts' user names, each once, and the configuration's users that
// have no account yet, sorted by name.
void TpmLocalSet::NameValues(qrv::IAnsiStrings* values) {
  std::vector<Integer> ids;
  {
    qrv::TDataReadHold hold(FssUserAccounts);
    for (Integer i = 0; i < FssUserAccounts->RecordCount(); ++i) {
      const Integer id = FssUserAccountsUserName->GetAsInteger(FssUserAccounts->GetRecord(i));
      // Accounts can share a user name, for example one user at two computers, so a key is taken
      // once. A key of 0 is skipped.
      if (id != 0 && std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
    }
  }
  std::vector<std::pair<AnsiString, Integer>> names;
  for (Integer id : ids) names.emplace_back(TextOf(4, id), id);
  TComPtr<qrv::IConfigurator> configurator;
  TComPtr<qrv::IAnsiStrings> users;
  TComPtr<qrv::IStringManager> store;
  // The configuration's users are an addition: if the configurator, its list or the store can't be
  // had, the account names alone are sorted and listed.
  if (CheckInterface(configurator) && configurator && configurator->GetUserList(users) && users &&
      GetStringManager(store))
    for (Integer i = 0; i < users->Get_Count(); ++i) {
      const AnsiString user = users->Get_Item(i);
      // The comparison ignores letter case and covers names added by earlier turns of this loop,
      // so "Petrov" and "PETROV" from the configuration give one value.
      const bool known = std::any_of(names.begin(), names.end(), [&user](const auto& name) {
        return plat::AnsiSameText(name.first, user);
      });
      if (!known && !user.empty()) names.emplace_back(user, store->AddStr064(user));
    }
  std::stable_sort(names.begin(), names.end(),
                   [](const auto& a, const auto& b) { return plat::AnsiCompareText(a.first, b.first) < 0; });
  for (const auto& [name, id] : names) values->AddObjRef(name, id);
}

// ---- script names

void TpmLocalSet::AssignScriptEvents() {
  // The handlers capture this, so they must not be called once the module object is gone. Reading
  // and assigning share NameResult and SettingsResult, told apart by the last argument.
  OnMapIdentifiers = [this](plat::TObject*, const qrv::TMapTypeProc& mapType, const qrv::TMapIdentProc& mapIdent,
                            const qrv::TParamsProc& params, const qrv::TMapPRMProc& prm) {
    MapScriptNames(mapType, mapIdent, params, prm);
  };
  OnGetResult = [this](plat::TObject*, qrv::IProcessor* p, Integer index, plat::Word objType, plat::Word) {
    if (!p) return;
    index &= MemberNumberMask;
    if (IsAccountType(objType)) AccountResult(p, index);
    if (IsNameType(objType)) NameResult(p, index, false);
    if (objType == otSettings) SettingsResult(p, index, false);
  };
  OnSetResult = [this](plat::TObject*, qrv::IProcessor* p, Integer index, plat::Word objType, plat::Word) {
    if (!p) return;
    index &= MemberNumberMask;
    // The classifier is the one account member that takes a value, and the value goes to the
    // session, not to the account. Assignments to other account members are ignored.
    if (IsAccountType(objType) && index == amOrgTypeCls) {
      if (TComPtr<qrv::IClientSession> session = p->GetSession()) session->SetOrgTypeCls(AsKey(p->GetPtrResult()));
    }
    if (IsNameType(objType)) NameResult(p, index, true);
    if (objType == otSettings) SettingsResult(p, index, true);
  };
}

// The configuration's accounts are types of their own that take the
// members of the users' types.
void TpmLocalSet::MapScriptNames(const qrv::TMapTypeProc& mapType, const qrv::TMapIdentProc& mapIdent,
                                 const qrv::TParamsProc& params, const qrv::TMapPRMProc& prm) {
  if (ConfigScope()) {
    mapType("Разработчик", otDeveloperAccount, otUserAccount);
    mapType("УчетнаяЗаписьРазработчика", otDeveloperName, otUserName);
    return;
  }
  // mapIdent takes no type, so members belong to the type mapped last before them. Moving a
  // mapType call would move members to another type.
  mapType("Пользователь", otUserAccount, -1);
  struct TMember {
    const char* Name;
    Integer Index;
    Integer Result;
  };
  static const TMember accountMembers[] = {
      {"Компьютер", amComputer, stString},        {"СистемноеИмя", amSysUser, stString},
      {"ИмяВБазеДанных", amDBUser, stString},     {"Имя", amName, stString},
      {"Администратор", amAdmin, stInteger},      {"КодИмени", amNameKey, otUserName},
      {"Конфигуратор", amConfigurator, stInteger}, {"Настройки", amSettings, otSettings},
      {"КСП", amOrgTypeCls, otOrgTypeCls},        {"РабочееМесто", amWorkPlace, stString},
      {"Сессия", amSession, stString},            {"СетевойАдрес", amAddress, stString},
      {"ВерсияКлиента", amClientVersion, stInteger}, {"СуперПользователь", amSuperUser, stInteger},
      {"Группа", amGroup, stString},              {"КлючЭЦП", amSignKey, stString},
  };
  // The fourth argument marks a member read-only. It is false for amOrgTypeCls alone in this
  // table, in step with OnSetResult, which accepts no other account member.
  for (const TMember& member : accountMembers)
    mapIdent(member.Name, member.Index, member.Result, member.Index != amOrgTypeCls, nullptr, nullptr);
  mapIdent("СписокГрупп", amGroupList, 0, true, params({prm("Список", otStringList)}), nullptr);
  mapIdent("ЛокальныйКлиент", amLocalClient, stInteger, true, nullptr, nullptr);
  mapIdent("Конфигурация", amConfiguration, stString, true, nullptr, nullptr);

  mapType("УчетнаяЗаписьПользователя", otUserName, -1);
  mapIdent("Имя", nmName, stString, true, nullptr, nullptr);
  mapIdent("Права", nmRights, stInteger, false,
           params({prm("КлассОбъекта", otObjectClass), prm("КодОбъекта", stInteger),
                   prm("[Непосредственные]", stInteger)}),
           nullptr);
  mapIdent("Обновить", nmRefresh, 0, true, nullptr, nullptr);

  mapType("ПользовательскиеНастройки", otSettings, -1);
  mapIdent("ОткрытьРаздел", smOpenPath, stInteger, true, params({prm("Путь", stString)}), nullptr);
  mapIdent("Значение", smValue, stInteger, false, params({prm("Имя", stString)}), nullptr);
  mapIdent("Текст", smText, stString, false, params({prm("Имя", stString)}), nullptr);
  mapIdent("Флаг", smFlag, stInteger, false, params({prm("Имя", stString)}), nullptr);
}

// The account members that describe the running session answer neutral
// values without one.
void TpmLocalSet::AccountResult(qrv::IProcessor* p, Integer index) {
  const Integer account = AsKey(p->GetObj());
  // Numbers 2421 to 2424 become columns 1 to 4: amDBUser gives 2423 - 2421 + 1 = 3, the database
  // user. These texts, the name key and the settings come before the session check because they
  // need no session.
  if (index >= amComputer && index <= amName) return qrv::SetTextResult(p, GetAccountText(account, index - amComputer + 1));
  if (index == amNameKey) return p->SetPtrResult(AsPointer(GetAccountValue(account, 4)));
  // The settings object carries the account's own pointer. SettingsResult doesn't read it and goes
  // by the session.
  if (index == amSettings) return p->SetPtrResult(p->GetObj());
  TComPtr<qrv::IClientSession> session = p->GetSession();
  if (!session) return;
  switch (index) {
    case amAdmin: p->SetBoolRes(session->IsAdmin()); break;
    case amConfigurator: p->SetBoolRes(session->GetConfigEnabled()); break;
    case amOrgTypeCls: p->SetPtrResult(AsPointer(session->GetOrgTypeCls())); break;
    case amWorkPlace: qrv::SetTextResult(p, session->GetWorkPlace()); break;
    case amSession: qrv::SetTextResult(p, session->GetSessionID()); break;
    case amAddress: qrv::SetTextResult(p, session->GetClientAddress()); break;
    case amClientVersion: p->SetIntResult(session->GetClientVersVal()); break;
    case amSuperUser: p->SetBoolRes(session->IsSuperUser()); break;
    case amGroup: qrv::SetTextResult(p, session->GetUserGroup()); break;
    case amSignKey: qrv::SetTextResult(p, session->GetSectionValue("Serial")); break;
    case amLocalClient: p->SetBoolRes(session->IsLocalClient()); break;
    case amConfiguration: qrv::SetTextResult(p, session->GetConfigName()); break;
    case amGroupList: {
      // The parameter is an untyped pointer, so the caller must have converted it to IAnsiStrings*
      // first; a pointer to the implementing class could have another address.
      auto* list = static_cast<qrv::IAnsiStrings*>(p->GetPtrParam(0));
      TComPtr<qrv::IConfigurator> configurator;
      TComPtr<qrv::IXMLNodes> users;
      if (!list) break;
      // Cleared before the configuration is asked, so a failure further down leaves an empty list
      // and not the entries of an earlier call.
      list->Clear();
      if (!CheckInterface(configurator) || !configurator || !configurator->GetUsers(users) || !users) break;
      qrv::TXMLNodes* tree = qrv::NodeOf(users.Get());
      for (Integer i = 0; tree && i < tree->GetNodeCount(); ++i)
        if (tree->GetNode(i)->GetIntVal("Options") & UserOptionGroup) list->Add(tree->GetNode(i)->GetValue("Name"));
      break;
    }
    default: break;
  }
}

// The rights of a name: with "[Непосредственные]" its own row only, else as
// the running session's rules give them.
void TpmLocalSet::NameResult(qrv::IProcessor* p, Integer index, bool assign) {
  const Integer nameID = AsKey(p->GetObj());
  if (index == nmRights) {
    const Integer objType = AsKey(p->GetPtrParam(0));
    const auto objRef = static_cast<Integer>(p->GetIntParam(1));
    // The value to store arrives in the frame's result field. RightsKey puts the object above the
    // type's 16 bits: type 300 and object 7 give 300 | 7 << 16 = 459052.
    if (assign) return SetObjectRights(nameID, RightsKey(objType, objRef), static_cast<Integer>(p->GetIntResult()));
    TComPtr<qrv::IClientSession> session;
    // With a null session GetObjectRights looks at the name's own row alone and answers -1 when
    // there is none. With a session, its default rights and the other rules come into play.
    if (p->GetIntParam(2) == 0) session = p->GetSession();
    return p->SetIntResult(GetObjectRights(session.Get(), nameID, objType, objRef));
  }
  // Without this return an assignment to nmRefresh would run the reload.
  if (assign) return;
  if (index == nmName) qrv::SetTextResult(p, TextOf(4, nameID));
  if (index == nmRefresh) ReloadRights();
}

// Reads the rights table again so that rows changed directly in the database are seen. The write
// hold keeps readers off during the reopening, and a table that isn't active stays closed.
void TpmLocalSet::ReloadRights() {
  qrv::TDataWriteHold hold(FssUserValues);
  if (FssUserValues->Active()) FssUserValues->Reopen();
}

// The settings are the session's own: its path in the configuration
// registry for the configuration's accounts, the user's own settings
// otherwise.
void TpmLocalSet::SettingsResult(qrv::IProcessor* p, Integer index, bool assign) {
  TComPtr<qrv::IClientSession> session = p->GetSession();
  if (!session) return;
  // The helper lives in the session's context and is taken by reference, so the path opened by one
  // call is still open for the next. Scripts open a path with smOpenPath first and then read or
  // write values under it. The cast requires that this module's contexts are TLocalSetContext
  // objects.
  qrv::TRegistryHelper& helper = static_cast<TLocalSetContext*>(GetContext(session.Get()))->FHelper;
  const AnsiString name = StrParamText(p, 0);
  if (index == smOpenPath) {
    if (assign) return;
    // Opening a path changes what later calls read and write, so under watching the call returns
    // before the path is touched.
    if (p->GetWatching()) return p->DisableWatch();
    const bool opened = ConfigScope() ? helper.OpenPath(name, qrv::IConfigRegistry::IID)
                                      : helper.OpenUserPath(session.Get(), name);
    return p->SetBoolRes(opened ? plat::WordTrue : plat::WordFalse);
  }
  switch (index) {
    case smValue:
      if (assign)
        helper.WriteInteger(name, static_cast<Integer>(p->GetIntResult()));
      else
        p->SetIntResult(helper.ReadInteger(name));
      break;
    case smText:
      if (assign) {
        // A null text is written as an empty string.
        qrv::TText* text = p->GetStrResult();
        helper.WriteString(name, text ? text->AsAnsiString() : AnsiString());
      } else {
        qrv::SetTextResult(p, helper.ReadString(name));
      }
      break;
    case smFlag:
      if (assign)
        helper.WriteBoolean(name, p->GetIntResult() != 0);
      else
        p->SetBoolRes(helper.ReadBoolean(name) ? plat::WordTrue : plat::WordFalse);
      break;
    default: break;
  }
}

}  // namespace userprefs
