// The organisations module's tables on PostgreSQL through DBGate_PG in the
// throwaway cluster: objects created, changed through the shared
// operations and imported from a package, read back by a module started
// anew, hostile texts kept verbatim, and deletions refused and done.
#include "OrgsFixture.h"
#include "OrgsMergeFixture.h"
#include "PGTestCluster.h"

namespace orgstest {
namespace {

dbgate::TCfgQueryManager* ConnectPG(const std::string& key) {
  dbgate::TCfgQueryManagerPtr manager(dbgate::LoadQueryManager("PG"));
  for (const auto& [name, value] : pgtest::Params(key)) manager->SetDBParams(name, value);
  manager->SetConnected(plat::WordTrue);
  return manager.release();
}

// A fixture whose configuration keeps both its databases on PostgreSQL,
// each named after the test.
template <class Base>
class TOnPG : public Base {
 protected:
  void UsePG() {
    const std::string test = testing::UnitTest::GetInstance()->current_test_info()->name();
    // The data server lets go of the SQLite connections before they go.
    dbgate::TCfgQueryManagerPtr system(ConnectPG("orgs_sys_" + test)), config(ConnectPG("orgs_cfg_" + test));
    this->Server->Servers[0] = system.get();
    this->Server->Servers[1] = config.get();
    this->System = std::move(system);
    this->Config = std::move(config);
  }
};

class OrgsPGTest : public TOnPG<OrgsFixture> {
 protected:
  void SetUp() override {
    OrgsFixture::SetUp();
    UsePG();
  }
};

// The merge of a second database (SQLite) into the tables on PostgreSQL.
class OrgsMergePGTest : public TOnPG<OrgsMergeFixture> {
 protected:
  void UseDatabases() override { UsePG(); }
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

// A bank paired by its keys in another letter case, an organisation made
// with its full name and a parameter's whole history, accounts carried to
// both.
TEST_F(OrgsMergePGTest, AnotherDatabaseIsMergedIntoTheTables) {
  WithParameterSet();
  Load({{.ID = 1, .Name = "Банк \"Север\"", .INN = "7707", .KPP = "7701", .Bank = true}});
  SourceOrg(10, "БАНК \"СЕВЕР\"", "7707", "7701", "1");
  SourceOrg(11, "Клиент 'и' --", "2", "", "0");
  Source->ExecQuickQuery("update Organizations set FullName = " + BlobLiteral("Полное\r\n'; drop table Accounts; --") +
                         " where ID = 11");
  SourceAccount(100, "40702", 11, 10, 100);
  SourceAccount(101, "30101", 10);
  SourceParam(2310, 11, 40, 100, FirstOfMarch);
  SourceParam(2310, 11, 40, 200, FirstOfJune);
  StartMerge();
  Execute();
  EXPECT_EQ(Collate(orgs::otBank, 10), 1);
  const Integer client = Collate(orgs::otOrganization, 11);
  EXPECT_EQ(Column("Organizations", "Name", client), "Клиент 'и' --");
  EXPECT_EQ(Orgs->FieldStringByID(client, Orgs->OrgField(orgs::ofFullName)), "Полное\r\n'; drop table Accounts; --");
  std::vector<orgs::TParamHistoryRow> history;
  Orgs->CheckHistory("Оклад", client, orgs::otOrganization, history, true);
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(std::to_string(history[0].Date) + ":" + std::to_string(history[0].Value) + " " +
                std::to_string(history[1].Date) + ":" + std::to_string(history[1].Value),
            "45352:100 45444:200");
  const Integer account = Collate(orgs::otAccount, 100);
  EXPECT_EQ(Column("Accounts", "OrgID", account) + "/" + Column("Accounts", "BankID", account) + "/" +
                Column("Accounts", "AccountID", account),
            std::to_string(client) + "/1/" + std::to_string(account));
  EXPECT_EQ(Column("Accounts", "OrgID", Collate(orgs::otAccount, 101)), "1");
  EXPECT_EQ(Count("Organizations"), 2);
  EXPECT_EQ(Count("Accounts"), 2);
}

}  // namespace
}  // namespace orgstest
