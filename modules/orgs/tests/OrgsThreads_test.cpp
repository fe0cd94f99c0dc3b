// Many sessions at once on the organisations module: one address for an
// organisation whose city several sessions set together, one record for a
// package imported twice at once, and category questions and pick lists
// answered while the tree is built anew.
#include "OrgsFixture.h"

#include <atomic>
#include <barrier>
#include <thread>

namespace orgstest {
namespace {

constexpr int Threads8 = 8;

class OrgsThreadsTest : public OrgsFixture {
 protected:
  // Runs work(i) on one thread each, all released at once.
  template <class F>
  static void Together(int count, F work) {
    std::barrier start(count);
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i)
      threads.emplace_back([&, i] {
        start.arrive_and_wait();
        work(i);
      });
    for (std::thread& thread : threads) thread.join();
  }
};

TEST_F(OrgsThreadsTest, SessionsSettingTheCityOfOneOrganisationMakeOneAddress) {
  Load({{.ID = 1, .Name = "Без адреса"}});
  // The test's project manager binds a module once it is asked; the
  // sessions find it bound, as in a running configuration.
  ASSERT_TRUE(Bind<qrv::IAddress>());
  Together(Threads8, [&](int i) { Orgs->SetOrgAddressValue(1, "City", i % 2 ? "Тула" : "Орел"); });
  EXPECT_EQ(Scalar(System.get(), "select count(*) from Address"), "1");
  const AnsiString city = Orgs->GetOrgAddressValue(1, "City");
  EXPECT_TRUE(city == "Тула" || city == "Орел") << city;
  EXPECT_EQ(Column("Organizations", "Address", 1), Scalar(System.get(), "select ID from Address"));
}

TEST_F(OrgsThreadsTest, OnePackageImportedTwiceAtOnceIsStoredOnce) {
  Load({});
  ASSERT_TRUE(Bind<qrv::IAddress>());
  qrv::TXMLNodes packages[2] = {qrv::TXMLNodes("Package"), qrv::TXMLNodes("Package")};
  for (qrv::TXMLNodes& package : packages) {
    qrv::TXMLNodes* row = package.NodeByName("organizations", true)->CreateNode("Item");
    row->SetValue("ExternalKey", "800");
    row->SetValue("Name", "Пакетная");
    row->SetValue("Город", "Псков");
  }
  Together(2, [&](int i) { Itf()->PackageUpdate(Admin.Get(), qrv::NodeInterface(&packages[i]).Get()); });
  EXPECT_EQ(Scalar(System.get(), "select count(*) from Organizations where ExternalKey = 800"), "1");
  EXPECT_EQ(Scalar(System.get(), "select count(*) from Address"), "1");
}

TEST_F(OrgsThreadsTest, TheTreeIsBuiltAnewWhileOthersAskAndList) {
  Load({{.ID = 1, .Name = "Альфа", .GroupID = -5}, {.ID = 2, .Name = "Банк", .Bank = true}}, {},
       {{-5, 2, "Группа"}, {-6, -5, "Подгруппа"}});
  std::atomic<bool> wrong{false};
  Together(4, [&](int i) {
    for (int n = 0; n < 200; ++n) {
      if (i == 0) {
        Orgs->BuildCategoryTree();
      } else if (i == 1) {
        if (Orgs->CategoryValue(-6, orgs::TCategoryField::cfFilter) != 1) wrong = true;
      } else if (i == 2) {
        if (Orgs->GetOrganizationGroup(2) != 4 || Orgs->GetOrganizationGroup(1) != -5) wrong = true;
      } else if (Values(Admin.Get(), 2330).size() != 1) {
        wrong = true;
      }
    }
  });
  EXPECT_FALSE(wrong);
}

}  // namespace
}  // namespace orgstest
