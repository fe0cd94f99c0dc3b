// User accounts and rights as a configuration uses them: the UserPrefs
// library loaded through Registry.inf, its texts in the Strings library's
// stores, its tables on SQLite through the configuration query manager.
#include "StoreFixture.h"
#include "StringsX.h"
#include "UserPrefsX.h"

#include "ClientContext.h"
#include "UText.h"

#include <set>

namespace {

using namespace storetest;
using qrv::IAdminConfig;
using qrv::IStringManager;
using qrv::IUserConfig;

class UserPrefsTest : public TStoreFixture {
 protected:
  void SetUp() override {
    TStoreFixture::SetUp();
    Prefs = Bind<IUserConfig>();
    ASSERT_TRUE(Prefs);
    ASSERT_TRUE(plat::SUCCEEDED(Prefs->QueryInterface(qrv::IProjectModule::IID, Module.PPV())));
    Store = Bind<IStringManager>();
    Admin = NewSession("admin");
    Admin->Admin = true;
  }
  void TearDown() override {
    Prefs.Reset();
    Module.Reset();
    Store.Reset();
    TStoreFixture::TearDown();
  }
  TRequestPtr Command(TSession* session, const AnsiString& token, const AnsiString& params) {
    return Run(Module.Get(), session, token, params);
  }
  void SetRights(const AnsiString& user, Integer objType, Integer objRef, Integer value) {
    Command(Admin.Get(), "SetUserRights",
            "UserName=" + user + ",ObjType=" + std::to_string(objType) + ",ObjRef=" + std::to_string(objRef) +
                ",Value=" + std::to_string(value));
  }
  // Rights of a name as another user (the administrator) asks for them.
  AnsiString UserRights(const AnsiString& user, Integer objType, Integer objRef = 0) {
    TRequestPtr r = Command(Admin.Get(), "GetUserRights",
                            "UserName=" + user + ",ObjType=" + std::to_string(objType) +
                                ",ObjRef=" + std::to_string(objRef));
    return ResultOf(r);
  }
  // "Result" of the reply as a number.
  static AnsiString ResultOf(const TRequestPtr& r) {
    qrv::TXMLNodes* result = r->NodeByName("Result", false);
    return result ? std::to_string(qrv::NodeInterface(result)->Get_IntVal("Result")) : AnsiString("none");
  }
  // Rights of the session's own user.
  AnsiString OwnRights(TSession* session, Integer objType, Integer objRef = 0) {
    TRequestPtr r = Command(session, "GetObjectRights",
                            "ObjType=" + std::to_string(objType) + ",ObjRef=" + std::to_string(objRef));
    return ResultOf(r);
  }
  AnsiString SysScalar(const AnsiString& sql) { return Scalar(System.get(), sql); }

  TComPtr<IUserConfig> Prefs;
  TComPtr<qrv::IProjectModule> Module;
  TComPtr<IStringManager> Store;
  TComPtr<TSession> Admin;
};

TEST_F(UserPrefsTest, RightsAreStoredWithTheBitOfValue8Inverted) {
  struct Case {
    Integer Written;
    const char* Stored;
    const char* Read;
  };
  const Case cases[] = {{0, "8", "0"}, {8, "0", "8"}, {1, "9", "9"}, {2, "10", "10"},
                        {4, "12", "12"}, {16, "24", "16"}, {24, "16", "24"}, {9, "1", "9"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Written);
    SetRights("petrov", 77, 0, c.Written);
    EXPECT_EQ(c.Stored, SysScalar("select Rights from UserValues where ObjType = 77"));
    EXPECT_EQ(c.Read, UserRights("petrov", 77));
  }
  EXPECT_EQ("1", SysScalar("select count(*) from UserValues")) << "one row, rewritten";
  SetRights("petrov", 77, 0, -1);
  EXPECT_EQ("0", SysScalar("select count(*) from UserValues"));
  EXPECT_EQ("-1", UserRights("petrov", 77)) << "no row for another user's name: everything";
}

TEST_F(UserPrefsTest, RightsResolveRestrictionAdministratorUserGroupAllUsersDefault) {
  SetRights("System_Restrictions", 100, 0, 1);
  SetRights("petrov", 200, 0, 2);
  SetRights("petrov", 200, 3, 1);
  SetRights("Бухгалтеры", 200, 0, 4);
  SetRights("Бухгалтеры", 300, 0, 4);
  SetRights("System_DefaultGroup", 300, 0, 16);
  SetRights("System_AllUsers", 400, 0, 2);
  struct Case {
    const char* Name;
    const char* User;
    const char* Group;
    bool Admin;
    bool Super;
    Integer ObjType;
    Integer ObjRef;
    const char* Rights;
  };
  const Case cases[] = {
      {"restriction on a plain user", "petrov", "", false, false, 100, 0, "9"},
      {"restriction on an administrator", "boss", "", true, false, 100, 0, "9"},
      {"no restriction on a super user", "root", "", true, true, 100, 0, "-1"},
      {"administrator", "boss", "", true, false, 200, 0, "-1"},
      {"own row", "petrov", "Бухгалтеры", false, false, 200, 0, "10"},
      {"own row of one object", "petrov", "", false, false, 200, 3, "9"},
      {"another object: not its type's row", "petrov", "", false, false, 200, 4, "7"},
      {"group row", "sidorov", "Бухгалтеры", false, false, 200, 0, "12"},
      {"default group without a group", "sidorov", "", false, false, 300, 0, "16"},
      {"the user's group before the default", "sidorov", "Бухгалтеры", false, false, 300, 0, "12"},
      {"all users", "sidorov", "", false, false, 400, 0, "10"},
      {"session default", "sidorov", "", false, false, 500, 0, "7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TComPtr<TSession> session = NewSession(c.User);
    session->Group = c.Group;
    session->Admin = c.Admin;
    session->Super = c.Super;
    session->DefaultRights = 7;
    EXPECT_EQ(c.Rights, OwnRights(session.Get(), c.ObjType, c.ObjRef));
  }
}

TEST_F(UserPrefsTest, TheRunTimeContextAsksTheModuleForTheSessionsRights) {
  SetRights("petrov", 250, 0, 4);
  TComPtr<TSession> session = NewSession("petrov");
  session->DefaultRights = 3;
  qrv::TClientContext context(nullptr, session.Get());
  EXPECT_GT(context.GetUserAccount(), 0);
  EXPECT_EQ(Store->AddStr064("petrov"), context.GetUserNameID());
  EXPECT_EQ(12, context.GetObjectRights(250));
  EXPECT_EQ(3, context.GetObjectRights(251));
}

TEST_F(UserPrefsTest, AccountsAreSharedByUserSystemUserDatabaseUserAndComputer) {
  TComPtr<TSession> first = NewSession("Petrov");
  TComPtr<TSession> second = NewSession("PETROV");
  TComPtr<TSession> elsewhere = NewSession("Petrov");
  elsewhere->Address = "10.0.0.9:4000";
  const Integer account = Prefs->GetUserAccount(first.Get());
  EXPECT_GT(account, 0);
  EXPECT_EQ(account, Prefs->GetUserAccount(second.Get())) << "the name differs in letter case only";
  const Integer other = Prefs->GetUserAccount(elsewhere.Get());
  EXPECT_NE(account, other);
  EXPECT_EQ("2", SysScalar("select count(*) from UserAccounts"));
  EXPECT_EQ(0, Prefs->GetUserAccount(nullptr));

  EXPECT_EQ("Petrov [10.0.0.5]", Prefs->GetAccountName(account)) << "the last spelling of the name";
  EXPECT_EQ("Имя пользователя: Petrov\r\nСистемное имя: IVANOV\r\nПользователь БД: SA\r\nКомпьютер: 10.0.0.5",
            Prefs->GetAccountInfo(account));
  EXPECT_EQ("(Информация отсутствует)", Prefs->GetAccountInfo(9999));
  struct Column {
    Integer Index;
    const char* Text;
  };
  for (const Column& c : {Column{0, ""}, {1, "10.0.0.5"}, {2, "IVANOV"}, {3, "SA"}, {4, "Petrov"}, {5, ""}})
    EXPECT_EQ(c.Text, Prefs->GetAccountText(account, c.Index)) << c.Index;
  EXPECT_EQ(account, Prefs->GetAccountValue(account, 0));
  EXPECT_EQ(Store->AddStr064("petrov"), Prefs->GetAccountValue(account, 4));
  EXPECT_EQ(0, Prefs->GetAccountValue(account, 5));
  EXPECT_EQ(0, Prefs->GetAccountValue(9999, 4));

  TComPtr<TSession> service = NewSession("");
  service->SysUser = "svc";
  EXPECT_EQ("SVC", Prefs->GetAccountName(Prefs->GetUserAccount(service.Get())))
      << "no user name: the system user";
}

class TAccountList : public plat::TInterfaced<plat::TInterfacedObject, qrv::IAccountCallback> {
 public:
  std::vector<Integer> Accounts;
  void Account(Integer accountID) override { Accounts.push_back(accountID); }
};

TEST_F(UserPrefsTest, EnumeratesAccountsAndNamesThem) {
  TComPtr<TSession> a = NewSession("a");
  TComPtr<TSession> b = NewSession("b");
  const Integer first = Prefs->GetUserAccount(a.Get());
  const Integer second = Prefs->GetUserAccount(b.Get());
  TComPtr<TAccountList> list(plat::Construct<TAccountList>());
  EXPECT_TRUE(Prefs->EnumAccounts(list.Get()));
  EXPECT_EQ((std::vector<Integer>{first, second}), list->Accounts);
  EXPECT_FALSE(Prefs->EnumAccounts(nullptr));

  EXPECT_EQ("a [10.0.0.5]", Module->GetObjectName(a.Get(), 2420, first, 0, 0));
  EXPECT_EQ("b", Module->GetObjectName(a.Get(), 2425, Store->AddStr064("b"), 0, 0));
  EXPECT_EQ(3, Module->GetObjectOptions(2425));
  EXPECT_EQ(0, Module->GetObjectOptions(2421));
  EXPECT_EQ(Store->AddStr064("Новый"), Module->SetObjectName(a.Get(), 2425, 0, "Новый", nullptr));
}

class TAudit : public plat::TInterfaced<plat::TInterfacedObject, qrv::IProjectAudit> {
 public:
  plat::WordBool AllowRegister(Integer, Integer) override { return 0; }
  Integer RegisterUser(const AnsiString&, const AnsiString&, const AnsiString&, const AnsiString&, const AnsiString&,
                       const AnsiString&, const AnsiString&, const AnsiString&) override {
    return 0;
  }
  void RegisterEvent(Integer, Integer, Integer, Integer, Integer, const char*, const char*) override {}
  Integer GetObjectOptions(const AnsiString&) override { return 0; }
  plat::WordBool CheckNotification(qrv::IClientSession*, qrv::IXMLNodes*, Integer&, Integer&) override { return 0; }
  plat::WordBool CopyDSigns(Integer, Integer, Integer, Integer) override { return 0; }
  Integer GetDataBaseID(const char*) override { return 0; }
  void GetUserText(Integer id, qrv::TText& res, Integer) override { res.Assign("audit user " + std::to_string(id)); }
};

TEST_F(UserPrefsTest, UsersTheAuditKnowsAreNamedByTheAudit) {
  EXPECT_EQ("", Module->GetObjectName(Admin.Get(), 2420, -5, 0, 0)) << "no audit module";
  TComPtr<TAudit> audit(plat::Construct<TAudit>());
  Project->Interfaces[qrv::IProjectAudit::IID] = audit.Get();
  EXPECT_EQ("audit user 5", Module->GetObjectName(Admin.Get(), 2420, -5, 0, 0));
  EXPECT_EQ("audit user 5", Module->GetObjectName(Admin.Get(), 2430, -5, 0, 0));
  Project->Interfaces.erase(qrv::IProjectAudit::IID);
}

TEST_F(UserPrefsTest, ListsAndClearsTheRightsOfAUser) {
  SetRights("petrov", 200, 0, 1);
  SetRights("petrov", 200, 3, 0);
  SetRights("petrov", 310, 0, 16);
  SetRights("ivanov", 200, 0, 2);
  TRequestPtr r = Command(Admin.Get(), "GetUserRights", "UserName=PETROV,ObjType=0,ObjRef=0");
  qrv::TXMLNodes* items = r->NodeByName("Result\\Items", false);
  ASSERT_TRUE(items);
  std::set<AnsiString> rows;
  for (Integer i = 0; i < items->GetNodeCount(); ++i) {
    TComPtr<qrv::IXMLNodes> item = qrv::NodeInterface(items->GetNode(i));
    rows.insert(std::to_string(item->Get_IntVal("ObjType")) + "/" + std::to_string(item->Get_IntVal("ObjRef")) + "=" +
                std::to_string(item->Get_IntVal("Rights")));
  }
  EXPECT_EQ((std::set<AnsiString>{"200/0=9", "200/3=0", "310/0=16"}), rows);
  SetRights("petrov", 0, 0, -1);
  EXPECT_EQ("1", SysScalar("select count(*) from UserValues")) << "only ivanov's row is left";
}

TEST_F(UserPrefsTest, APlainUserMayNotChangeUsers) {
  SetRights("petrov", 200, 0, 1);
  TComPtr<TSession> plain = NewSession("petrov");
  EXPECT_THROW(Command(plain.Get(), "SetUserRights", "UserName=petrov,ObjType=200,Value=-1"), plat::Exception);
  EXPECT_THROW(Command(plain.Get(), "ChangeUserName", "UserName=petrov,Value=admin"), plat::Exception);
  EXPECT_THROW(Command(nullptr, "SetUserRights", "UserName=petrov,ObjType=200,Value=7"), plat::Exception);
  EXPECT_EQ("9", UserRights("petrov", 200));
  EXPECT_EQ("9", OwnRights(plain.Get(), 200)) << "asking for one's own rights needs no right";
  plain->ConfigRight = true;
  Command(plain.Get(), "SetUserRights", "UserName=ivanov,ObjType=200,Value=2");
  EXPECT_EQ("10", UserRights("ivanov", 200)) << "the configuration right suffices";
}

TEST_F(UserPrefsTest, RenamingAUserMovesItsAccountsAndRightsToTheNewName) {
  TComPtr<TSession> petrov = NewSession("petrov");
  const Integer account = Prefs->GetUserAccount(petrov.Get());
  const Integer oldID = Store->AddStr064("petrov");
  SetRights("petrov", 200, 0, 1);
  SetRights("petrov", 300, 0, 2);
  SetRights("Петров-Водкин", 300, 0, 4);
  Command(Admin.Get(), "ChangeUserName", "UserName=petrov,Value=Петров-Водкин");
  const Integer newID = Store->AddStr064("Петров-Водкин");
  EXPECT_EQ(newID, Prefs->GetAccountValue(account, 4));
  EXPECT_EQ("petrov", Store->GetStr064(oldID)) << "the shared text of the old name stays";
  EXPECT_EQ("9", UserRights("Петров-Водкин", 200));
  EXPECT_EQ("10", UserRights("Петров-Водкин", 300)) << "the moved right wins";
  EXPECT_EQ("-1", UserRights("petrov", 200));
  EXPECT_EQ("2", SysScalar("select count(*) from UserValues"));
  EXPECT_EQ("0", SysScalar("select count(*) from UserAccounts where UserName = " + std::to_string(oldID)));
}

TEST_F(UserPrefsTest, TheConfigurationModuleKeepsItsTextsInTheConfigurationStore) {
  TComPtr<IAdminConfig> admin = Bind<IAdminConfig>();
  ASSERT_TRUE(admin);
  TComPtr<TSession> dev = NewSession("developer");
  const Integer account = admin->GetUserAccount(dev.Get());
  EXPECT_GT(account, 0);
  EXPECT_LT(admin->GetAccountValue(account, 4), 0) << "a configuration-store identifier";
  EXPECT_EQ("developer [10.0.0.5]", admin->GetAccountName(account));
  EXPECT_EQ("1", Scalar(Config.get(), "select count(*) from UserAccounts"));
  EXPECT_EQ("0", SysScalar("select count(*) from UserAccounts"));
}

}  // namespace
