// A session's organisation restriction as the application server checks it
// once the subdivisions module is there: a code inside the code range of the
// session's subdivision passes, an identifier must be the subdivision
// itself, and a user who is not an administrator must be one of the
// subdivision's users.
#include "AppServerSupport.h"
#include "CfgRegistry.h"
#include "DepartsX.h"

namespace {

using namespace srvtest;

class OrgAccessTest : public AppServerTest {
 protected:
  // Logs in a new session and returns its client interface. A failed login is reported by EXPECT,
  // so the test goes on with the session it got.
  TComPtr<qrv::IClientSession> LoggedIn(const AnsiString& user, const AnsiString& password) {
    Sessions.push_back(NewCorvaneSession());
    EXPECT_EQ("Result", Enter(Sessions.back().Get(), user, password).Root());
    return TComPtr<plat::IInterface>(Sessions.back().Get()).As<qrv::IClientSession>();
  }
  // Holds a reference to each session made, so that they last as long as the test.
  std::vector<TComPtr<qrv::ICorvaneSession>> Sessions;
};

TEST_F(OrgAccessTest, ARestrictedSessionReachesTheCodeRangeOfItsSubdivision) {
  TComPtr<qrv::IClientSession> admin = LoggedIn("admin", AdminPassword);
  TComPtr<qrv::IClientSession> clerk = LoggedIn("clerk", ClerkPassword);
  clerk->SetOrgTypeCls(102000000);
  // Flags 1 marks Value as a code and 0 as an identifier. The restriction 102000000 covers codes
  // up to 102999999, so 103000000 is the first one past it and 100000000 lies before it. The
  // administrator has no restriction set, so even 555 passes.
  struct Case {
    const char* Name;
    qrv::IClientSession* Session;
    Integer Value, Flags;
    bool Allowed;
  } cases[] = {
      {"a code below", clerk.Get(), 102050000, 1, true},
      {"its own code", clerk.Get(), 102000000, 1, true},
      {"the last code of its range", clerk.Get(), 102999999, 1, true},
      {"the next subdivision", clerk.Get(), 103000000, 1, false},
      {"the parent", clerk.Get(), 100000000, 1, false},
      {"an identifier equal to it", clerk.Get(), 102000000, 0, true},
      {"another identifier", clerk.Get(), 7, 0, false},
      {"no restriction", admin.Get(), 555, 0, true},
  };
  // The answer is compared with zero first, because a true WordBool need not equal 1.
  for (const Case& c : cases) EXPECT_EQ(c.Session->CheckOrgAccess(c.Value, c.Flags) != 0, c.Allowed) << c.Name;
}

TEST_F(OrgAccessTest, AClerkWithoutALinkIsRefusedWhereOnlyExplicitRightsCount) {
  TComPtr<qrv::IClientSession> admin = LoggedIn("admin", AdminPassword);
  TComPtr<qrv::IClientSession> clerk = LoggedIn("clerk", ClerkPassword);
  clerk->SetOrgTypeCls(102000000);
  {
    // The block ends the helper's life before access is checked.
    qrv::TRegistryHelper helper(admin->GetSessionProject().Get());
    ASSERT_TRUE(helper.OpenPath("Конфигурация\\Подразделения", qrv::ISystemRegistry::IID));
    helper.WriteBoolean("Только явные права", true);
  }
  TComPtr<qrv::IDepartments> departs;
  ASSERT_TRUE(admin->CheckInterface(qrv::IDepartments::IID, departs.PPV()));
  // The option alone refuses nobody: while DepUsers is empty, the code range decides, and
  // 102050000 is inside it.
  EXPECT_TRUE(clerk->CheckOrgAccess(102050000, 1)) << "nobody is linked to any subdivision yet";

  auto data = qrvtest::CreateSQLiteQueryManager(Server.File("data.sqlite"), 0);
  // The row names neither the clerk nor the clerk's subdivision; it only makes the link table
  // non-empty, which brings the option into force. It is written past the module, through a
  // separate connection, so the module has to be reopened to see it.
  data->Connection()->Exec("insert into DepUsers (ID, UserID, DepartamentID) values (1, 999, 5)");
  TComPtr<qrv::IProjectModule> module;
  ASSERT_TRUE(plat::SUCCEEDED(departs->QueryInterface(qrv::IProjectModule::IID, module.PPV())));
  module->ReopenData();
  // The code and the restriction are the same as in the first check; only the link row has changed
  // the answer.
  EXPECT_FALSE(clerk->CheckOrgAccess(102050000, 1)) << "a subdivision without the clerk's link";
  EXPECT_TRUE(admin->CheckOrgAccess(102050000, 1)) << "the administrator is never refused";
}

}  // namespace
