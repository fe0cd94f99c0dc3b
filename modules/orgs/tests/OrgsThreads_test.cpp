// Many sessions at once on the organisations module: one address for an
// organisation whose city several sessions set together, one record for a
// package imported twice at once, and category questions and pick lists
// answered while the tree is built anew.
#include "OrgsFixture.h"

#include <algorithm>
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

// Every session's image waits, after the quick check of its post, until all
// eight passed it, so none of them saw the pair stored; the second question,
// under the table's write lock, lets one through. The sessions write the
// letters in two cases, which count as one pair.
TEST_F(OrgsThreadsTest, EightSessionsStoringOneINNAndKPPStoreOne) {
  Load({});
  const AnsiString params = "ObjType=2310,SectionID=1,GroupID=2";
  std::vector<TComPtr<TSession>> sessions;
  for (int i = 0; i < Threads8; ++i) {
    sessions.push_back(NewSession("s" + std::to_string(i)));
    sessions.back()->Admin = true;
    BookRequest(Orgs, sessions.back().Get(), params, *TStoreFixture::Command("GetRecords", {{"Count", "10"}}));
  }
  std::barrier checked(Threads8);
  for (TComPtr<TSession>& session : sessions) {
    qrv::TBookImage* image = nullptr;
    ASSERT_TRUE(Orgs->BookManager()->CheckImage(Orgs->GetContext(session.Get()), 2310, 1, image));
    image->OnValidateRecord = [&checked, check = image->OnValidateRecord](qrv::TDataImage* sender, void* work,
                                                                          void* shared) {
      try {
        check(sender, work, shared);
      } catch (...) {
        checked.arrive_and_drop();
        throw;
      }
      checked.arrive_and_wait();
    };
  }
  std::vector<AnsiString> refusals(Threads8);
  Together(Threads8, [&](int i) {
    TSession* who = sessions[static_cast<size_t>(i)].Get();
    refusals[static_cast<size_t>(i)] = Refusal([&] {
      std::unique_ptr<qrv::TXMLNodes> made = BookRequest(Orgs, who, params, *TStoreFixture::Command("CreateRecord"));
      ASSERT_TRUE(made);
      std::unique_ptr<qrv::TXMLNodes> post =
          NewRecordPost(*made, {{"Name", "Орг " + std::to_string(i)}, {"INN", i % 2 ? "77ab000009" : "77AB000009"},
                                {"KPP", i % 2 ? "77ab01009" : "77AB01009"}},
                        AnsiString(), true);
      ASSERT_TRUE(post);
      BookRequest(Orgs, who, params, *post);
    });
  });
  EXPECT_EQ(Scalar(System.get(), "select count(*) from Organizations where upper(INN) = '77AB000009'"), "1");
  const AnsiString taken =
      plat::Format(orgs::SSameINNKPP, {Scalar(System.get(), "select Name from Organizations where upper(INN) = '77AB000009'")});
  EXPECT_EQ(std::count(refusals.begin(), refusals.end(), taken), Threads8 - 1);
  EXPECT_EQ(std::count(refusals.begin(), refusals.end(), AnsiString()), 1);
  EXPECT_EQ(Orgs->Organizations()->RecordCount(), 1) << "no refused row stays in the table";
}

// Sessions add accounts to one organisation through the grid while others
// read their account lists: a list never shows more accounts than were
// stored, never shrinks, and ends with all of them.
TEST_F(OrgsThreadsTest, AccountListsFollowAccountsAddedMeanwhile) {
  Load({{.ID = 1, .Name = "Владелец"}});
  const AnsiString params = "ObjType=2320,SectionID=1,GroupID=1";
  constexpr int Writers = 4, PerWriter = 5;
  std::vector<TComPtr<TSession>> sessions;
  for (int i = 0; i < Threads8; ++i) {
    sessions.push_back(NewSession("s" + std::to_string(i)));
    sessions.back()->Admin = true;
    BookRequest(Orgs, sessions.back().Get(), params, *TStoreFixture::Command("GetRecords", {{"Count", "10"}}));
  }
  std::atomic<int> stored{0};
  std::atomic<bool> wrong{false};
  Together(Threads8, [&](int i) {
    TSession* who = sessions[static_cast<size_t>(i)].Get();
    if (i < Writers) {
      for (int n = 0; n < PerWriter; ++n) {
        std::unique_ptr<qrv::TXMLNodes> made = BookRequest(Orgs, who, params, *TStoreFixture::Command("CreateRecord"));
        std::unique_ptr<qrv::TXMLNodes> post =
            made ? NewRecordPost(*made, {{"Name", "4070281000000000" + std::to_string(1000 + i * 100 + n)}}, AnsiString(), true)
                 : nullptr;
        if (post) BookRequest(Orgs, who, params, *post);
        stored.fetch_add(1);
      }
      return;
    }
    orgs::TOrgContext* context = Orgs->GetContext(who);
    size_t seen = 0;
    for (int n = 0; n < 200 && !wrong; ++n) {
      const size_t size = Orgs->AccountList(context, 1).size();
      if (size < seen || size > static_cast<size_t>(stored.load()) + Writers) wrong = true;
      seen = size;
    }
  });
  EXPECT_FALSE(wrong);
  EXPECT_EQ(Scalar(System.get(), "select count(*) from Accounts where OrgID = 1"), std::to_string(Writers * PerWriter));
  for (int i = Writers; i < Threads8; ++i)
    EXPECT_EQ(Orgs->AccountList(Orgs->GetContext(sessions[static_cast<size_t>(i)].Get()), 1).size(),
              static_cast<size_t>(Writers * PerWriter));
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
