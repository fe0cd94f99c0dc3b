// User accounts and rights of a configuration. A session is booked to the
// account of its login name, system login, database login and machine taken
// together, each held as the identifier of its text in a value store. A
// rights row gives a name (a user's, a group's or one of three system
// groups) a value on an object key: the object type in the low 16 bits and,
// for a single object, its code in the high 16 bits.
//
// Two modules of one base: "userprefs" keeps its tables and texts in the
// system database and store, "admcfg" in the configuration's.
//
// Rules the module keeps:
//  1. Rights values are stored with the bit of value 8 inverted (see
//     StoredRights/ReadRights), so that bit reads on whenever any of the
//     bits 1, 2 and 4 is on; -1 grants everything and is never stored.
//  2. Texts are interned in the value store before a table lock is taken:
//     no call into another module happens under a data manager's lock.
//  3. Changing rights or names, and reading another user's rights, needs the
//     administrator's or the configuration right; a user reads their own.
//  4. A merge of another database brings its accounts with their texts put
//     into this store anew (uUserPrefsMerge.cpp): identifiers of texts are
//     never copied from the other database.
//
// Scripts see the session's account ("Пользователь"), user names with
// their rights ("УчетнаяЗаписьПользователя") and the user's own settings
// ("ПользовательскиеНастройки") (sLocalSetScript.cpp).
#pragma once
#include "CfgRegistry.h"
#include "ProjectModule.h"
#include "StringsX.h"
#include "UserPrefsX.h"

#include <array>
#include <utility>
#include <vector>

namespace qrv {
class TDataManager;
class TDataField;
class TQueryManager;
}  // namespace qrv

namespace userprefs {

using plat::AnsiString;
using plat::Integer;
using plat::TComPtr;
using plat::WordBool;

// Object types of the accounts and user names as scripts and clients name
// them.
constexpr Integer otUserAccount = 2420;
constexpr Integer otUserName = 2425;
constexpr Integer otDeveloperAccount = 2430;
constexpr Integer otDeveloperName = 2429;
inline bool IsAccountType(Integer objType) { return objType == otUserAccount || objType == otDeveloperAccount; }
inline bool IsNameType(Integer objType) { return objType == otUserName || objType == otDeveloperName; }

// The stored form of a rights value and the value a stored form reads as.
Integer StoredRights(Integer value);
Integer ReadRights(Integer stored);
// The object key of a type, narrowed to one object when objRef is not 0.
Integer RightsKey(Integer objType, Integer objRef);

// The state of one session in one of the modules.
class TLocalSetContext : public qrv::TClientContext {
 public:
  TLocalSetContext(plat::TComponent* owner, qrv::IClientSession* session);
  // The settings path a script opened ("ОткрытьРаздел") and reads and
  // writes through.
  qrv::TRegistryHelper FHelper;
  Integer FAccountRec = 0;  // the session's account, 0 until known
  Integer FUserNameID = 0;
  Integer FUserGroup = 0;
};

// An account's four text identifiers in the order of the accounts table:
// UserName, SysUser, DBUser, Computer.
using TAccountKey = std::array<Integer, 4>;

class TpmLocalSet : public qrv::TProjectModule {
 public:
  TpmLocalSet(plat::TComponent* owner, Integer serverID);
  Integer Version() override { return 268770220; }
  qrv::TClientContextClass GetContextClass() override;
  // TUserPrefsMerge (uUserPrefsMerge.cpp).
  qrv::TMergingHelperClass GetMergingClass() override;

  // ---- the local settings operations
  AnsiString GetAccountInfo(Integer accountID);
  Integer GetUserAccount(qrv::IClientSession* session);
  AnsiString GetAccountName(Integer accountID);
  AnsiString GetAccountText(Integer accountID, Integer fieldIndex);
  Integer GetAccountValue(Integer accountID, Integer fieldIndex);
  Integer GetObjectRights(qrv::IClientSession* session, Integer userNameID, Integer objType, Integer objRef);
  WordBool EnumAccounts(qrv::IAccountCallback* callback);

  // Writes (or with -1 deletes) the rights of a name on a key; key 0 with
  // -1 deletes every right of the name.
  void SetObjectRights(Integer userNameID, Integer key, Integer value);
  // The value store of the module's texts; false when the configuration
  // has none.
  virtual bool GetStringManager(TComPtr<qrv::IStringManager>& manager);
  // True for the configuration's own accounts ("admcfg"): texts in the
  // configuration store, settings in the configuration registry.
  virtual bool ConfigScope() const { return false; }

  // ---- for the merging helper
  // The account of the four identifiers, inserted when there is none
  // (created tells which).
  Integer AccountOf(const TAccountKey& key, bool& created);
  // Adds rights rows of a name, each an object key and a stored rights
  // value; a key the name has a row for already keeps that row.
  void AddStoredRights(Integer userNameID, const std::vector<std::pair<Integer, Integer>>& rows);

  qrv::TQueryManager* qmMain() const { return FqmMain; }

 private:
  void InternGroups();
  bool HandleCommand(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void ListUserRights(qrv::IXMLRequest* request, Integer userNameID);
  void ChangeUserName(Integer oldID, Integer newID);
  // Row of (principal, key) read under the caller's lock; false when none.
  bool FindRights(Integer principal, Integer key, Integer& rights) const;
  bool ReadAccount(Integer accountID, Integer (&values)[5]);
  AnsiString TextOf(Integer fieldIndex, Integer id);
  AnsiString ObjectName(qrv::IClientSession* session, Integer objType, Integer objID);
  // The session may read the rights of the name (its own, or any with the
  // right to manage users).
  void CheckReadRights(qrv::IClientSession* session, qrv::IStringManager* store, const AnsiString& userName);
  // Object values and script names (sLocalSetScript.cpp).
  bool ObjectValues(Integer objType, qrv::IAnsiStrings* values);
  void AccountValues(qrv::IAnsiStrings* values);
  void NameValues(qrv::IAnsiStrings* values);
  void AssignScriptEvents();
  void MapScriptNames(const qrv::TMapTypeProc& mapType, const qrv::TMapIdentProc& mapIdent,
                      const qrv::TParamsProc& params, const qrv::TMapPRMProc& prm);
  void AccountResult(qrv::IProcessor* p, Integer index);
  void NameResult(qrv::IProcessor* p, Integer index, bool assign);
  void SettingsResult(qrv::IProcessor* p, Integer index, bool assign);
  void ReloadRights();

  qrv::TQueryManager* FqmMain = nullptr;
  qrv::TDataManager* FssUserAccounts = nullptr;
  qrv::TDataField* FssUserAccountsID = nullptr;
  qrv::TDataField* FssUserAccountsComputer = nullptr;
  qrv::TDataField* FssUserAccountsSysUser = nullptr;
  qrv::TDataField* FssUserAccountsDBUser = nullptr;
  qrv::TDataField* FssUserAccountsUserName = nullptr;
  qrv::TDataManager* FssUserValues = nullptr;
  qrv::TDataField* FssUserValuesID = nullptr;
  qrv::TDataField* FssUserValuesUserID = nullptr;
  qrv::TDataField* FssUserValuesObjType = nullptr;
  qrv::TDataField* FssUserValuesRights = nullptr;
  Integer FDisabledGroupID = 0;
  Integer FDefaultUserGroupID = 0;
  Integer FAllUsersGroupID = 0;
};

// The interface layer shared by the two modules.
template <class Derived, class I>
class TLocalSetImpl : public qrv::TElementImpl<Derived, TpmLocalSet, I> {
  using Inherited = qrv::TElementImpl<Derived, TpmLocalSet, I>;

 public:
  using Inherited::Inherited;
  Integer Version() override { return TpmLocalSet::Version(); }
  AnsiString GetAccountInfo(Integer accountID) override { return TpmLocalSet::GetAccountInfo(accountID); }
  Integer GetUserAccount(qrv::IClientSession* session) override { return TpmLocalSet::GetUserAccount(session); }
  AnsiString GetAccountName(Integer accountID) override { return TpmLocalSet::GetAccountName(accountID); }
  AnsiString GetAccountText(Integer accountID, Integer fieldIndex) override {
    return TpmLocalSet::GetAccountText(accountID, fieldIndex);
  }
  Integer GetAccountValue(Integer accountID, Integer fieldIndex) override {
    return TpmLocalSet::GetAccountValue(accountID, fieldIndex);
  }
  Integer GetObjectRights(qrv::IClientSession* session, Integer userNameID, Integer objType,
                          Integer objRef) override {
    return TpmLocalSet::GetObjectRights(session, userNameID, objType, objRef);
  }
  WordBool EnumAccounts(qrv::IAccountCallback* callback) override { return TpmLocalSet::EnumAccounts(callback); }
};

class TpmUserPrefs : public TLocalSetImpl<TpmUserPrefs, qrv::IUserConfig> {
 public:
  explicit TpmUserPrefs(plat::TComponent* owner = nullptr);
  static AnsiString StrGUID() { return "{E1628ED2-BFA2-11D4-A58B-0000E8D9CBDB}"; }
  static AnsiString WebIdent() { return "userprefs"; }
};

class TpmAdmCfg : public TLocalSetImpl<TpmAdmCfg, qrv::IAdminConfig> {
 public:
  explicit TpmAdmCfg(plat::TComponent* owner = nullptr);
  static AnsiString StrGUID() { return "{BD34415C-610B-4AEF-A9E0-5CA302E83233}"; }
  static AnsiString WebIdent() { return "admcfg"; }
  bool GetStringManager(TComPtr<qrv::IStringManager>& manager) override;
  bool ConfigScope() const override { return true; }
};

}  // namespace userprefs
