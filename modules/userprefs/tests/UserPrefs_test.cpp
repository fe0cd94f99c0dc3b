// User accounts and rights as a configuration uses them: the UserPrefs
// library loaded through Registry.inf, its texts in the Strings library's
// stores, its tables on SQLite through the configuration query manager.
#include "ScriptNameTables.h"
#include "StoreFixture.h"
#include "StringsX.h"
#include "UserPrefsX.h"

#include "CfgRegistry.h"
#include "ClientContext.h"
#include "ConfigX.h"
#include "ParamProcessor.h"
#include "ScriptArgs.h"
#include "UText.h"
#include "XMLRequest.h"

#include <set>

namespace {

using namespace storetest;
using qrv::IAdminConfig;
using qrv::IStringManager;
using qrv::IUserConfig;

// Base of the account and rights tests. Prefs, Module and Store are bound anew for each test, and
// Prefs and Module are two interfaces of one module object. Rights are written and read through
// text commands as a client sends them, while SysScalar looks at the stored rows directly, so a
// test can compare what is stored with what is answered.
class UserPrefsTest : public TStoreFixture {
 protected:
  void SetUp() override {
    TStoreFixture::SetUp();
    Prefs = Bind<IUserConfig>();
    ASSERT_TRUE(Prefs);
    // The commands go to the IProjectModule interface of the same object, so they work on the
    // accounts that Prefs creates.
    ASSERT_TRUE(plat::SUCCEEDED(Prefs->QueryInterface(qrv::IProjectModule::IID, Module.PPV())));
    Store = Bind<IStringManager>();
    Admin = NewSession("admin");
    // Administrator rights let this session set and read the rights of other users, which the
    // command refuses to a plain one.
    Admin->Admin = true;
  }
  void TearDown() override {
    // The interfaces are released before the base fixture takes down what they were bound from.
    // Keep that order when adding members.
    Prefs.Reset();
    Module.Reset();
    Store.Reset();
    TStoreFixture::TearDown();
  }
  TRequestPtr Command(TSession* session, const AnsiString& token, const AnsiString& params) {
    return Run(Module.Get(), session, token, params);
  }
  // Stores a right through the administrator's session. A value of -1 deletes the row, and with
  // ObjType 0 it deletes all rows of the user. The parameters are one comma-separated text, so a
  // name with a comma would break it up.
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
    // The node is looked up without being created, so a reply that has no result gives "none" and
    // can't be mistaken for a right of 0.
    qrv::TXMLNodes* result = r->NodeByName("Result", false);
    return result ? std::to_string(qrv::NodeInterface(result)->Get_IntVal("Result")) : AnsiString("none");
  }
  // Rights of the session's own user.
  AnsiString OwnRights(TSession* session, Integer objType, Integer objRef = 0) {
    // Carries no user name: the command takes the user from the session, so group, administrator
    // flag and default rights of that session count too.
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

// Writing flips the bit of value 8: 1 is stored as 9, 24 as 16. In these cases reading flips it
// back when the three lowest bits are clear, so 24 reads as 16 and 0 as 8, and otherwise returns
// the value with the bit set, so a stored 1 reads as 9.
TEST_F(UserPrefsTest, RightsAreStoredWithTheBitOfValue8Inverted) {
  struct Case {
    Integer Written;
    const char* Stored;
    const char* Read;
  };
  const Case cases[] = {{0, "8", "0"}, {8, "0", "8"}, {1, "9", "9"}, {2, "10", "10"},
                        {4, "12", "12"}, {16, "24", "16"}, {24, "16", "24"}, {9, "1", "9"}};
  // All cases write the same user and type, so each one replaces the row of the one before. The
  // count after the loop relies on that.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Written);
    SetRights("petrov", 77, 0, c.Written);
    EXPECT_EQ(c.Stored, SysScalar("select Rights from UserValues where ObjType = 77"));
    EXPECT_EQ(c.Read, UserRights("petrov", 77));
  }
  EXPECT_EQ("1", SysScalar("select count(*) from UserValues")) << "one row, rewritten";
  // Deleting the row and storing "no rights" differ: afterwards there is no row, and a question
  // about another user's name is answered with -1, while a written 0 reads as 0.
  SetRights("petrov", 77, 0, -1);
  EXPECT_EQ("0", SysScalar("select count(*) from UserValues"));
  EXPECT_EQ("-1", UserRights("petrov", 77)) << "no row for another user's name: everything";
}

// Walks the order in which a session's rights are found, first match wins: restrictions,
// administrator, own row, group, all users, session default. Each case sets up a session so that
// one step decides.
TEST_F(UserPrefsTest, RightsResolveRestrictionAdministratorUserGroupAllUsersDefault) {
  // A restriction also binds an administrator: type 100 gives "boss" 9 and not -1. The super user
  // is exempt and gets -1.
  SetRights("System_Restrictions", 100, 0, 1);
  SetRights("petrov", 200, 0, 2);
  // A row for one object stands beside the type's row. Object 3 reads 9 from here, but object 4
  // has no row and falls through to the default of 7, not to the 10 of object 0.
  SetRights("petrov", 200, 3, 1);
  SetRights("Бухгалтеры", 200, 0, 4);
  SetRights("Бухгалтеры", 300, 0, 4);
  // Stored as 24 and read as 16. It applies to a user without a group; a member of the group with
  // its own row for type 300 gets that group's 12 instead.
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
    // Comes back as it is, without the treatment of the bit of value 8: 7 stays 7. The value also
    // differs from all rights stored above, so a fall-through is easy to tell.
    session->DefaultRights = 7;
    EXPECT_EQ(c.Rights, OwnRights(session.Get(), c.ObjType, c.ObjRef));
  }
}

// The context gets its answers from the module through the session alone. Type 250 has a row,
// written as 4 and read as 12; type 251 has none and gives the session's default of 3.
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
  // The sessions ask for their accounts in the order Petrov, PETROV, Petrov. The text expected
  // below is spelled as in the last of these calls, so the order matters.
  const Integer account = Prefs->GetUserAccount(first.Get());
  EXPECT_GT(account, 0);
  EXPECT_EQ(account, Prefs->GetUserAccount(second.Get())) << "the name differs in letter case only";
  const Integer other = Prefs->GetUserAccount(elsewhere.Get());
  EXPECT_NE(account, other);
  EXPECT_EQ("2", SysScalar("select count(*) from UserAccounts"));
  // Without a session there is no account, and the answer is 0, which can't be taken for a real
  // key because those are positive.
  EXPECT_EQ(0, Prefs->GetUserAccount(nullptr));

  EXPECT_EQ("Petrov [10.0.0.5]", Prefs->GetAccountName(account)) << "the last spelling of the name";
  EXPECT_EQ("Имя пользователя: Petrov\r\nСистемное имя: IVANOV\r\nПользователь БД: SA\r\nКомпьютер: 10.0.0.5",
            Prefs->GetAccountInfo(account));
  EXPECT_EQ("(Информация отсутствует)", Prefs->GetAccountInfo(9999));
  struct Column {
    Integer Index;
    const char* Text;
  };
  // Columns 1 to 4 hold the computer, system user, database user and user name. Numbers outside
  // give an empty text, though GetAccountValue answers the account's own key for column 0.
  for (const Column& c : {Column{0, ""}, {1, "10.0.0.5"}, {2, "IVANOV"}, {3, "SA"}, {4, "Petrov"}, {5, ""}})
    EXPECT_EQ(c.Text, Prefs->GetAccountText(account, c.Index)) << c.Index;
  EXPECT_EQ(account, Prefs->GetAccountValue(account, 0));
  // The key is the same for any letter case, so the lower-case spelling finds the name stored as
  // "Petrov".
  EXPECT_EQ(Store->AddStr064("petrov"), Prefs->GetAccountValue(account, 4));
  EXPECT_EQ(0, Prefs->GetAccountValue(account, 5));
  EXPECT_EQ(0, Prefs->GetAccountValue(9999, 4));

  TComPtr<TSession> service = NewSession("");
  // With an empty user name the account is named by the system user in capitals, and without the
  // computer in brackets.
  service->SysUser = "svc";
  EXPECT_EQ("SVC", Prefs->GetAccountName(Prefs->GetUserAccount(service.Get())))
      << "no user name: the system user";
}

// Collects the account keys in the order the module reports them. It is reference-counted and has
// to be made with plat::Construct and held in a TComPtr.
class TAccountList : public plat::TInterfaced<plat::TInterfacedObject, qrv::IAccountCallback> {
 public:
  std::vector<Integer> Accounts;
  void Account(Integer accountID) override { Accounts.push_back(accountID); }
};

// Accounts are reported in the order they were created. A null callback is refused with false.
TEST_F(UserPrefsTest, EnumeratesAccountsAndNamesThem) {
  TComPtr<TSession> a = NewSession("a");
  TComPtr<TSession> b = NewSession("b");
  const Integer first = Prefs->GetUserAccount(a.Get());
  const Integer second = Prefs->GetUserAccount(b.Get());
  TComPtr<TAccountList> list(plat::Construct<TAccountList>());
  EXPECT_TRUE(Prefs->EnumAccounts(list.Get()));
  EXPECT_EQ((std::vector<Integer>{first, second}), list->Accounts);
  EXPECT_FALSE(Prefs->EnumAccounts(nullptr));

  // Type 2420 takes an account key, type 2425 the key of a user name; the first is shown with its
  // computer, the second as plain text.
  EXPECT_EQ("a [10.0.0.5]", Module->GetObjectName(a.Get(), 2420, first, 0, 0));
  EXPECT_EQ("b", Module->GetObjectName(a.Get(), 2425, Store->AddStr064("b"), 0, 0));
  EXPECT_EQ(3, Module->GetObjectOptions(2425));
  EXPECT_EQ(0, Module->GetObjectOptions(2421));
  // With a key of 0 the name is new: it goes into the string store, and its key there is the
  // answer.
  EXPECT_EQ(Store->AddStr064("Новый"), Module->SetObjectName(a.Get(), 2425, 0, "Новый", nullptr));
}

// Stands in for the audit module. GetUserText alone gives a telling answer, which includes the key
// it was asked for; the other methods do nothing or answer 0.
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

// A negative account key belongs to the audit, which is asked with the sign dropped: -5 becomes 5.
// This holds for both account types, 2420 and 2430. With no audit module registered the name is
// empty.
TEST_F(UserPrefsTest, UsersTheAuditKnowsAreNamedByTheAudit) {
  EXPECT_EQ("", Module->GetObjectName(Admin.Get(), 2420, -5, 0, 0)) << "no audit module";
  TComPtr<TAudit> audit(plat::Construct<TAudit>());
  Project->Interfaces[qrv::IProjectAudit::IID] = audit.Get();
  EXPECT_EQ("audit user 5", Module->GetObjectName(Admin.Get(), 2420, -5, 0, 0));
  EXPECT_EQ("audit user 5", Module->GetObjectName(Admin.Get(), 2430, -5, 0, 0));
  // The project's entry is removed while the audit object is still held, so nothing finds it
  // during TearDown.
  Project->Interfaces.erase(qrv::IProjectAudit::IID);
}

TEST_F(UserPrefsTest, ListsAndClearsTheRightsOfAUser) {
  SetRights("petrov", 200, 0, 1);
  SetRights("petrov", 200, 3, 0);
  SetRights("petrov", 310, 0, 16);
  SetRights("ivanov", 200, 0, 2);
  // An object type of 0 asks for the list of the user's rows instead of a single right. The name
  // is given in capitals to show that letter case doesn't matter here either.
  TRequestPtr r = Command(Admin.Get(), "GetUserRights", "UserName=PETROV,ObjType=0,ObjRef=0");
  qrv::TXMLNodes* items = r->NodeByName("Result\\Items", false);
  ASSERT_TRUE(items);
  // A set makes the comparison independent of the order in which the rows are returned.
  std::set<AnsiString> rows;
  for (Integer i = 0; i < items->GetNodeCount(); ++i) {
    TComPtr<qrv::IXMLNodes> item = qrv::NodeInterface(items->GetNode(i));
    rows.insert(std::to_string(item->Get_IntVal("ObjType")) + "/" + std::to_string(item->Get_IntVal("ObjRef")) + "=" +
                std::to_string(item->Get_IntVal("Rights")));
  }
  // The list shows rights as they are read, not as they are stored: the written 1 appears as 9,
  // while 0 and 16 appear unchanged.
  EXPECT_EQ((std::set<AnsiString>{"200/0=9", "200/3=0", "310/0=16"}), rows);
  SetRights("petrov", 0, 0, -1);
  EXPECT_EQ("1", SysScalar("select count(*) from UserValues")) << "only ivanov's row is left";
}

// Changing rights or names takes an administrator or the configuration right, and a call without a
// session is refused as well. The checks after the throws make sure that a refused command has
// changed nothing.
TEST_F(UserPrefsTest, APlainUserMayNotChangeUsers) {
  SetRights("petrov", 200, 0, 1);
  SetRights("ivanov", 200, 0, 2);
  TComPtr<TSession> plain = NewSession("petrov");
  // ObjRef is left out and counts as 0, so this aims at the row of type 200 written above. That
  // row still reads 9 below, which shows that the refusal came before the deletion.
  EXPECT_THROW(Command(plain.Get(), "SetUserRights", "UserName=petrov,ObjType=200,Value=-1"), plat::Exception);
  EXPECT_THROW(Command(plain.Get(), "ChangeUserName", "UserName=petrov,Value=admin"), plat::Exception);
  EXPECT_THROW(Command(nullptr, "SetUserRights", "UserName=petrov,ObjType=200,Value=7"), plat::Exception);
  EXPECT_EQ("9", UserRights("petrov", 200));
  EXPECT_EQ("9", OwnRights(plain.Get(), 200)) << "asking for one's own rights needs no right";
  EXPECT_EQ("9", ResultOf(Command(plain.Get(), "GetUserRights", "UserName=PETROV,ObjType=200"))) << "nor reading them";
  // The store's size is taken before the refused reads. If the module added the name first and
  // checked the right afterwards, the count would grow.
  const AnsiString names = SysScalar("select count(*) from Str064");
  // A known, an unknown and an empty name are refused alike, so the refusal doesn't tell whether a
  // user exists. The name stands last in the parameters, which lets the empty one end the text.
  for (const char* other : {"ivanov", "Незнакомец", ""})
    EXPECT_THROW(Command(plain.Get(), "GetUserRights", AnsiString("ObjType=0,UserName=") + other), plat::Exception)
        << other;
  EXPECT_EQ(names, SysScalar("select count(*) from Str064")) << "nothing is stored for a refused name";
  EXPECT_EQ("-1", UserRights("Незнакомец", 200)) << "an unknown name has no rows";
  EXPECT_EQ(names, SysScalar("select count(*) from Str064")) << "nor for a read of an unknown one";
  // Set on the session that was refused before, with Admin left unset, so this right alone makes
  // the difference.
  plain->ConfigRight = true;
  Command(plain.Get(), "SetUserRights", "UserName=ivanov,ObjType=200,Value=2");
  EXPECT_EQ("10", UserRights("ivanov", 200)) << "the configuration right suffices";
}

// Rows move with the user. The old name has rights for types 200 and 300, the new one has its own
// for 300; after the move 200 reads 9 and 300 reads 10, the old name's value, so three rows become
// two.
TEST_F(UserPrefsTest, RenamingAUserMovesItsAccountsAndRightsToTheNewName) {
  TComPtr<TSession> petrov = NewSession("petrov");
  const Integer account = Prefs->GetUserAccount(petrov.Get());
  // Kept from before the renaming: the key still leads to the old text afterwards, because the
  // accounts are pointed at another key and the text itself isn't rewritten.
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

// The same module code serves the configuration under IAdminConfig. Its name keys are negative and
// its accounts go to the configuration database, so the system database stays empty. The sign
// tells which store a key belongs to.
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

// Scripts: the three types and their members as the compiler maps them
// (the configuration's accounts take the users' members), then the members
// answered for an account, a user name and the user's own settings.
class UserPrefsScriptTest : public UserPrefsTest {
 protected:
  // The account is created here through the user's session, so tests can pass its key as the
  // object of a call. The configuration right is what the member 2427 answers later.
  void SetUp() override {
    UserPrefsTest::SetUp();
    ASSERT_TRUE(plat::SUCCEEDED(Prefs->QueryInterface(qrv::IImplementator::IID, Names.PPV())));
    Petrov = NewSession("petrov");
    Petrov->Group = "Бухгалтеры";
    Petrov->ConfigRight = true;
    Account = Prefs->GetUserAccount(Petrov.Get());
  }
  void TearDown() override {
    // Released before the base class lets go of the module these interfaces belong to.
    Names.Reset();
    Petrov.Reset();
    UserPrefsTest::TearDown();
  }
  // "type|name" -> "index|ro or rw|result type|parameter count".
  static std::map<AnsiString, AnsiString> Members(const configtest::TScriptNameTables& tables) {
    std::map<AnsiString, AnsiString> rows;
    qrv::TDataList* members = tables.Members.get();
    for (Integer i = 0; i < members->Count(); ++i) {
      // The list has a current record, and the sectors read below belong to it, so this has to
      // come first in each turn.
      members->SetRecordIndex(i);
      rows[members->Get_Sector(0)->Get_AsString() + "|" + members->Get_Sector(1)->Get_AsString()] =
          std::to_string(members->Get_Sector(2)->Get_AsInteger() & 0xFFFF) + "|" +
          (members->Get_Sector(3)->Get_AsBoolean() ? "ro" : "rw") + "|" + members->Get_Sector(4)->Get_AsString();
    }
    return rows;
  }
  // A call of a member on an object, its text arguments first.
  TComPtr<qrv::IProcessor> Call(Integer objType, Integer obj, Integer index,
                                std::initializer_list<const char*> texts = {},
                                std::initializer_list<plat::Pointer> objects = {},
                                std::initializer_list<Integer> ints = {}, bool assign = false,
                                std::function<void(qrv::IProcessor*)> result = nullptr) {
    // Builds the frame a script call would pass and hands it back, so that the caller can read the
    // result from it. Parameters are placed in the order texts, objects, numbers; a member has to
    // take them in that order to be called this way.
    TComPtr<qrv::IProcessor> frame(plat::Construct<qrv::TParamProcessor>(Petrov.Get()));
    frame->CheckParamCount(static_cast<Integer>(texts.size() + objects.size() + ints.size()));
    Integer i = 0;
    for (const char* text : texts) frame->GetStrParam(i++)->Assign(text);
    for (plat::Pointer object : objects) frame->SetPtrParam(i++, object);
    for (Integer value : ints) frame->SetIntParam(i++, value);
    frame->SetObj(qrv::AsPointer(obj));
    // Runs before the call: for an assignment it puts the new value into the result field, where
    // SetResult's handler looks for it.
    if (result) result(frame.Get());
    // The number carries a high part as in compiled scripts: 48 * 65536 + 2424 = 3148152. The
    // handlers have to cut it down to 2424 before comparing.
    const Integer qualified = 48 * 65536 + index;
    if (assign)
      Names->SetResult(frame.Get(), qualified, static_cast<plat::Word>(objType), static_cast<plat::Word>(i));
    else
      Names->GetResult(frame.Get(), qualified, static_cast<plat::Word>(objType), static_cast<plat::Word>(i));
    return frame;
  }
  static AnsiString Text(const TComPtr<qrv::IProcessor>& frame) { return frame->GetStrResult()->AsAnsiString(); }

  TComPtr<qrv::IImplementator> Names;
  TComPtr<TSession> Petrov;
  Integer Account = 0;
};

TEST_F(UserPrefsScriptTest, TypesAndMembersAsTheCompilerMapsThem) {
  configtest::TScriptNameTables tables;
  tables.Map(Names.Get());
  std::vector<AnsiString> types;
  for (Integer i = 0; i < tables.Types->Count(); ++i) {
    tables.Types->SetRecordIndex(i);
    types.push_back(tables.Types->Get_Sector(0)->Get_AsString() + "=" +
                    std::to_string(tables.Types->Get_Sector(1)->Get_AsInteger()));
  }
  EXPECT_EQ((std::vector<AnsiString>{"Пользователь=2420", "УчетнаяЗаписьПользователя=2425",
                                     "ПользовательскиеНастройки=2422"}),
            types);
  const std::map<AnsiString, AnsiString> members = Members(tables);
  // 19 members of accounts, 3 of user names and 4 of settings. A new member changes this number,
  // even if the selected rows below still fit.
  EXPECT_EQ(26u, members.size());
  // A sample of the rows with the number, access and result type. Texts show as 3, numbers as 1,
  // and object results as the number of their type, such as 2425 for the name key.
  const std::map<AnsiString, AnsiString> expected = {
      {"2420|Компьютер", "2421|ro|3"},        {"2420|КодИмени", "2426|ro|2425"},
      {"2420|Настройки", "2428|ro|2422"},     {"2420|КСП", "2429|rw|2773"},
      {"2420|Конфигурация", "2439|ro|3"},     {"2420|СписокГрупп", "2437|ro|0"},
      {"2425|Имя", "2426|ro|3"},              {"2425|Права", "2427|rw|1"},
      {"2425|Обновить", "2428|ro|0"},         {"2422|ОткрытьРаздел", "2423|ro|1"},
      {"2422|Значение", "2424|rw|1"},         {"2422|Текст", "2425|rw|3"},
      {"2422|Флаг", "2426|rw|1"},
  };
  for (const auto& [name, row] : expected) {
    auto it = members.find(name);
    ASSERT_NE(members.end(), it) << name;
    EXPECT_EQ(row, it->second) << name;
  }

  TComPtr<qrv::IImplementator> developer;
  ASSERT_TRUE(plat::SUCCEEDED(Bind<IAdminConfig>()->QueryInterface(qrv::IImplementator::IID, developer.PPV())));
  configtest::TScriptNameTables own;
  own.Map(developer.Get());
  // The configuration's module maps two types and no members, since each type names the users'
  // type it takes them from.
  ASSERT_EQ(2, own.Types->Count());
  own.Types->SetRecordIndex(0);
  EXPECT_EQ("Разработчик", own.Types->Get_Sector(0)->Get_AsString());
  EXPECT_EQ(2430, own.Types->Get_Sector(1)->Get_AsInteger());
  EXPECT_EQ(0, own.Members->Count()) << "the members are the users' types'";
}

TEST_F(UserPrefsScriptTest, AnAccountAnswersItsTextsAndTheRunningSession) {
  EXPECT_EQ("petrov", Text(Call(2420, Account, 2424)));
  EXPECT_EQ("10.0.0.5", Text(Call(2420, Account, 2421)));
  EXPECT_EQ("IVANOV", Text(Call(2420, Account, 2422)));
  EXPECT_EQ("SA", Text(Call(2420, Account, 2423)));
  EXPECT_EQ("petrov", Text(Call(2430, Account, 2424))) << "the configuration's account type takes the members";
  EXPECT_EQ(Store->AddStr064("petrov"), qrv::AsKey(Call(2420, Account, 2426)->GetPtrResult()));
  // The settings are reached through the account's own key, so the two pointers are equal.
  EXPECT_EQ(qrv::AsPointer(Account), Call(2420, Account, 2428)->GetPtrResult());
  EXPECT_EQ("Бухгалтеры", Text(Call(2420, Account, 2435)));
  EXPECT_FALSE(Call(2420, Account, 2425)->GetBoolRes()) << "not an administrator";
  EXPECT_TRUE(Call(2420, Account, 2427)->GetBoolRes()) << "the configuration right";
  EXPECT_TRUE(Call(2420, Account, 2438)->GetBoolRes()) << "a local client";

  // The groups of the configuration's users.
  TComPtr<qrv::IConfigurator> configurator = Bind<qrv::IConfigurator>();
  ASSERT_TRUE(configurator);
  // Starts a configuration from a hand-made login reply. The first user has no options and is a
  // plain user; the other two have Options 4, which makes them groups.
  TRequestPtr login(qrv::TXMLRequest::CreateWithParams("project", "enter", ""));
  qrv::TXMLNodes* users = login->NodeByName("Config\\Users", true);
  users->NodeByName("User1", true)->SetValue("Name", "petrov");
  for (const char* group : {"User2", "User3"}) {
    qrv::TXMLNodes* node = users->NodeByName(group, true);
    node->SetValue("Name", group == std::string("User2") ? "Бухгалтеры" : "Кассиры");
    node->SetValue("Options", "4");
  }
  ASSERT_TRUE(configurator->StartConfig(login.get(), nullptr));
  TComPtr<qrv::TAnsiStringsAdapter> list(plat::Construct<qrv::TAnsiStringsAdapter>());
  // An old entry that must be gone after the call, which shows that the member clears the list
  // before filling it.
  list->Add("старое");
  // The member casts the raw pointer straight back to IAnsiStrings*, so it has to be converted to
  // that type here before it becomes untyped.
  Call(2420, Account, 2437, {}, {static_cast<qrv::IAnsiStrings*>(list.Get())});
  EXPECT_EQ("Бухгалтеры,Кассиры", list->Get_CommaText());

  // The values of the two types: accounts by their names, and user names
  // with the configuration's users that have no account yet, sorted.
  TComPtr<TSession> ivanov = NewSession("ivanov");
  // Created after the first account, so it stands second in the list of accounts, which keeps the
  // order of creation. The sorted list of user names puts it first.
  const Integer second = Prefs->GetUserAccount(ivanov.Get());
  TComPtr<qrv::TAnsiStringsAdapter> accounts(plat::Construct<qrv::TAnsiStringsAdapter>());
  EXPECT_TRUE(Module->GetObjectValues(Petrov.Get(), 2420, accounts.Get(), 0, 0));
  EXPECT_EQ("\"petrov [10.0.0.5]\",\"ivanov [10.0.0.5]\"", accounts->Get_CommaText());
  EXPECT_EQ(second, accounts->Get_ObjRef(1));
  TComPtr<qrv::TAnsiStringsAdapter> userNames(plat::Construct<qrv::TAnsiStringsAdapter>());
  // One of the names is both an account's and a configuration user's, yet it appears once. The two
  // groups come from the configuration alone and still get store keys.
  EXPECT_TRUE(Module->GetObjectValues(Petrov.Get(), 2425, userNames.Get(), 0, 0));
  EXPECT_EQ("ivanov,petrov,Бухгалтеры,Кассиры", userNames->Get_CommaText()) << "Latin letters sort first";
  EXPECT_EQ(Store->AddStr064("Кассиры"), userNames->Get_ObjRef(3));
  // 2421 is the number of a member and of no type with values, so the module answers false.
  EXPECT_FALSE(Module->GetObjectValues(Petrov.Get(), 2421, userNames.Get(), 0, 0));
}

TEST_F(UserPrefsScriptTest, AUserNameReadsAndAssignsItsRights) {
  const Integer name = Store->AddStr064("petrov");
  EXPECT_EQ("petrov", Text(Call(2425, name, 2426)));
  const plat::Pointer objectClass = qrv::AsPointer(300);
  // The assignment passes the type and the object but no third parameter, which is read on the way
  // out only. The written 1 is stored as 9.
  Call(2425, name, 2427, {}, {objectClass}, {7}, true, [](qrv::IProcessor* p) { p->SetIntResult(1); });
  // The key in the row joins type and object: 300 | 7 << 16 is 459052, because the shift binds
  // tighter than the bitwise or.
  EXPECT_EQ("9", SysScalar("select Rights from UserValues where ObjType = " + std::to_string(300 | 7 << 16)));
  EXPECT_EQ(9, Call(2425, name, 2427, {}, {objectClass}, {7, 1})->GetIntResult()) << "the name's own row";
  // With 1 as the last parameter the session's rules stay out of it. Object 8 has no row and gives
  // -1, and the same question with 0 gives the session's default of 3.
  EXPECT_EQ(-1, Call(2425, name, 2427, {}, {objectClass}, {8, 1})->GetIntResult()) << "no row of its own";
  Petrov->DefaultRights = 3;
  EXPECT_EQ(3, Call(2425, name, 2427, {}, {objectClass}, {8, 0})->GetIntResult()) << "the session's rules";

  // Rows written elsewhere are read again on "Обновить".
  System->ExecQuickQuery("update UserValues set Rights = 0");
  EXPECT_EQ(9, Call(2425, name, 2427, {}, {objectClass}, {7, 1})->GetIntResult());
  Call(2425, name, 2428);
  EXPECT_EQ(8, Call(2425, name, 2427, {}, {objectClass}, {7, 1})->GetIntResult());
}

TEST_F(UserPrefsScriptTest, SettingsAreTheUsersOwn) {
  // The path has to be opened first. It stays open in the session's context, which is why the
  // later calls, each with a frame of its own, write and read under it.
  EXPECT_TRUE(Call(2422, Account, 2423, {"Отчеты"})->GetBoolRes());
  Call(2422, Account, 2424, {"Копий"}, {}, {}, true, [](qrv::IProcessor* p) { p->SetIntResult(3); });
  Call(2422, Account, 2425, {"Принтер"}, {}, {}, true,
       [](qrv::IProcessor* p) { p->GetStrResult()->Assign("Лазерный"); });
  Call(2422, Account, 2426, {"Двусторонняя"}, {}, {}, true, [](qrv::IProcessor* p) { p->SetIntResult(1); });
  EXPECT_EQ(3, Call(2422, Account, 2424, {"Копий"})->GetIntResult());
  EXPECT_EQ("Лазерный", Text(Call(2422, Account, 2425, {"Принтер"})));
  EXPECT_TRUE(Call(2422, Account, 2426, {"Двусторонняя"})->GetBoolRes());

  // A helper of its own, opened on the same path, reads what the script wrote. This shows that the
  // value reached the user's settings and wasn't just kept in the session's context.
  qrv::TRegistryHelper helper(Project.Get());
  ASSERT_TRUE(helper.OpenUserPath(Petrov.Get(), "Отчеты"));
  EXPECT_EQ("Лазерный", helper.ReadString("Принтер")) << "kept in the user's own settings";
  TComPtr<TSession> other = NewSession("ivanov");
  // Opening the path for another user succeeds although nothing was written there, and the missing
  // value reads as an empty text.
  ASSERT_TRUE(helper.OpenUserPath(other.Get(), "Отчеты"));
  EXPECT_EQ("", helper.ReadString("Принтер")) << "another user's are apart";
}

}  // namespace
