// The organisations module's tables on PostgreSQL through DBGate_PG in the
// throwaway cluster: objects created, changed through the shared
// operations and imported from a package, read back by a module started
// anew, hostile texts kept verbatim, and deletions refused and done.
#include "OrgsFixture.h"
#include "PGTestCluster.h"

namespace orgstest {
namespace {

class OrgsPGTest : public OrgsFixture {
 protected:
  void SetUp() override {
    OrgsFixture::SetUp();
    const std::string test = testing::UnitTest::GetInstance()->current_test_info()->name();
    // The data server lets go of the SQLite connections before they go.
    dbgate::TCfgQueryManagerPtr system(ConnectPG("orgs_sys_" + test)), config(ConnectPG("orgs_cfg_" + test));
    Server->Servers[0] = system.get();
    Server->Servers[1] = config.get();
    System = std::move(system);
    Config = std::move(config);
  }
  static dbgate::TCfgQueryManager* ConnectPG(const std::string& key) {
    dbgate::TCfgQueryManagerPtr manager(dbgate::LoadQueryManager("PG"));
    for (const auto& [name, value] : pgtest::Params(key)) manager->SetDBParams(name, value);
    manager->SetConnected(plat::WordTrue);
    return manager.release();
  }
};

TEST_F(OrgsPGTest, RecordsAreWrittenAndReadBack) {
  Start();
  AnsiString fullName;
  for (Integer i = 0; i < 300; ++i) fullName += static_cast<char>(0xC0 + i % 64);
  fullName += "\r\n'; drop table Accounts; --";
  const AnsiString bankName = "Банк \"Север\" 'и' --";
  const Integer bank = Orgs->CreateObject(Admin.Get(), orgs::otBank, bankName, -5);
  const Integer account = Orgs->CreateObject(Admin.Get(), orgs::otAccount, "40702810000000000001", bank);
  ASSERT_NE(bank * account, 0);
  Orgs->SetFieldTextByID(bank, Orgs->OrgField(orgs::ofFullName), fullName);
  Orgs->SetFieldRefStringByID(account, Orgs->AccField(orgs::acNotes), "Основной");
  Orgs->ToggleAccountLock(Admin.Get(), account);
  Orgs->SetOrgAddressValue(bank, "City", "Москва");
  qrv::TXMLNodes package("Package");
  qrv::TXMLNodes* row = package.NodeByName("organizations\\Item", true);
  row->SetValue("ExternalKey", "900");
  row->SetValue("Name", "Пришедшая");
  row->SetValue("ID", std::to_string(bank));
  ASSERT_TRUE(Itf()->PackageUpdate(Admin.Get(), qrv::NodeInterface(&package).Get()));

  Restart();
  Start();
  EXPECT_EQ(Name(Admin.Get(), orgs::otBank, bank, 0), bankName + ", Москва");
  EXPECT_EQ(Name(Admin.Get(), orgs::otOrganization, bank, 0), fullName) << "kept verbatim";
  EXPECT_EQ(Name(Admin.Get(), orgs::otAccount, account, 2), "40702810000000000001 (Основной) [" + bankName + "]");
  EXPECT_EQ(Orgs->FieldIntegerByID(account, Orgs->AccField(orgs::acExternalKey)), -1);
  EXPECT_EQ(Orgs->GetOrganizationGroup(bank), -5);
  EXPECT_EQ(Scalar(System.get(), "select count(*) from Organizations where ExternalKey = 900 and ID <> " +
                                     std::to_string(bank)),
            "1");
  EXPECT_EQ(Orgs->GetOrganizationName(bank), bankName) << "the package did not take the key";

  EXPECT_EQ(Orgs->DeleteObject(Admin.Get(), orgs::otBank, bank), orgs::SOrgHasAccounts);
  EXPECT_EQ(Orgs->DeleteObject(Admin.Get(), orgs::otAccount, account), "");
  EXPECT_EQ(Orgs->DeleteObject(Admin.Get(), orgs::otBank, bank), "");
  EXPECT_EQ(Scalar(System.get(), "select count(*) from Accounts"), "0");
  EXPECT_EQ(Scalar(System.get(), "select count(*) from Organizations"), "1");
}

}  // namespace
}  // namespace orgstest
