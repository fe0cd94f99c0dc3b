// Interfaces of the user accounts and rights of a configuration. A session
// is booked to the account of its login name, system login, database login
// and machine taken together; a rights value is a bit set whose meaning each
// module gives for its own object types, -1 allowing all.
//
// Operations stand in slot order; callers in other libraries rely on it.
#pragma once
#include "ProjectX.h"

namespace qrv {

// Called once per account identifier by EnumAccounts.
struct IAccountCallback : IInterface {
  static constexpr TGUID IID = "{6F1D2C3B-8A4E-4D5F-9B71-2C3D4E5F6A70}"_guid;
  using Parent = IInterface;
  virtual void Account(Integer accountID) = 0;  // 0
};

struct ILocalSettings : IInterface {
  static constexpr TGUID IID = "{5E1E9F20-0D9D-11D6-823D-008048DB4B6C}"_guid;
  using Parent = IInterface;
  // Four lines describing the account.
  virtual AnsiString GetAccountInfo(Integer accountID) = 0;                               // 0
  // The account of the session's user, made on the session's first call;
  // 0 without a session or a value store.
  virtual Integer GetUserAccount(IClientSession* session) = 0;                            // 1
  virtual AnsiString GetAccountName(Integer accountID) = 0;                               // 2
  // The text of a reference column (1 computer, 2 system user, 3 database
  // user, 4 user name); empty for any other column.
  virtual AnsiString GetAccountText(Integer accountID, Integer fieldIndex) = 0;           // 3
  // Column fieldIndex (0 the account itself ... 4 the user-name
  // identifier); 0 when unknown.
  virtual Integer GetAccountValue(Integer accountID, Integer fieldIndex) = 0;             // 4
  // Rights bits of a user name on an object type (or one object of it).
  virtual Integer GetObjectRights(IClientSession* session, Integer userNameID, Integer objType,
                                  Integer objRef) = 0;                                    // 5
  virtual WordBool EnumAccounts(IAccountCallback* callback) = 0;                          // 6
};

// Accounts whose texts live in the system store.
struct IUserConfig : ILocalSettings {
  static constexpr TGUID IID = "{E1628ED1-BFA2-11D4-A58B-0000E8D9CBDB}"_guid;
  using Parent = ILocalSettings;
};

// Accounts whose texts live in the configuration store.
struct IAdminConfig : ILocalSettings {
  static constexpr TGUID IID = "{D9CA6542-273B-421F-A702-1CD8F0533180}"_guid;
  using Parent = ILocalSettings;
};

}  // namespace qrv
