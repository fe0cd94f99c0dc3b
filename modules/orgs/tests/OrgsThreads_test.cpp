// Many sessions at once on the organisations module: one address for an
// organisation whose city several sessions set together, one record for a
// package imported twice at once, and category questions and pick lists
// answered while the tree is built anew.
#include "OrgsFixture.h"
#include "uOrgTable.h"

#include <algorithm>
#include <atomic>
#include <barrier>
#include <future>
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

// Eight sessions at once, each through its own grid images: one changes its
// organisation five times, the other deletes an organisation after its
// account (the delete check asks the linker and the accounts). Every change
// is stored, every delete done, and the tables in memory match the database.
TEST_F(OrgsThreadsTest, SessionsChangingAndDeletingRowsAtOnceLoseNothing) {
  std::vector<TOrg> orgRows;
  std::vector<TAcc> accRows;
  std::vector<AnsiString> names;
  for (Integer id = 1; id <= 2 * Threads8; ++id) {
    names.push_back("Орг " + std::to_string(id));
    accRows.push_back({.ID = 100 + id, .Name = "4070281000000000", .OrgID = id});
  }
  for (Integer id = 1; id <= 2 * Threads8; ++id) orgRows.push_back({.ID = id, .Name = names[id - 1].c_str()});
  Load(orgRows, accRows);
  const auto params = [](Integer objType, Integer group) {
    return "ObjType=" + std::to_string(objType) + ",SectionID=1,GroupID=" + std::to_string(group);
  };
  std::vector<TComPtr<TSession>> sessions;
  for (int i = 0; i < Threads8; ++i) {
    sessions.push_back(NewSession("s" + std::to_string(i)));
    sessions.back()->Admin = true;
  }
  std::vector<AnsiString> refusals(Threads8);
  Together(Threads8, [&](int i) {
    TSession* who = sessions[static_cast<size_t>(i)].Get();
    const Integer changed = i + 1, deleted = i + 1 + Threads8;
    auto list = [&](Integer objType, Integer group) {
      BookRequest(Orgs, who, params(objType, group), *TStoreFixture::Command("GetRecords", {{"Count", "100"}}));
    };
    refusals[static_cast<size_t>(i)] = Refusal([&] {
      list(2310, 2);
      for (int n = 0; n < 5; ++n)
        BookRequest(Orgs, who, params(2310, 2),
                    *Post({{"Name", "Изм " + std::to_string(changed) + "-" + std::to_string(n)},
                           {"INN", "77000000" + std::to_string(10 + changed)}},
                          false, changed));
      list(2320, deleted);
      BookRequest(Orgs, who, params(2320, deleted),
                  *TStoreFixture::Command("DeleteRecord", {{"RecordKey", std::to_string(100 + deleted)}}));
      list(2310, 2);
      BookRequest(Orgs, who, params(2310, 2),
                  *TStoreFixture::Command("DeleteRecord", {{"RecordKey", std::to_string(deleted)}}));
    });
  });
  EXPECT_EQ(refusals, std::vector<AnsiString>(Threads8));
  for (Integer id = 1; id <= Threads8; ++id) {
    EXPECT_EQ(Column("Organizations", "Name", id), "Изм " + std::to_string(id) + "-4");
    EXPECT_EQ(Column("Organizations", "INN", id), "77000000" + std::to_string(10 + id));
  }
  EXPECT_EQ(Scalar(System.get(), "select count(*) from Organizations"), std::to_string(Threads8));
  EXPECT_EQ(Scalar(System.get(), "select count(*) from Accounts"), std::to_string(Threads8));
  EXPECT_EQ(Orgs->Organizations()->RecordCount(), Threads8);
  EXPECT_EQ(Orgs->Accounts()->RecordCount(), Threads8);
  EXPECT_EQ(Linker->Calls.size(), static_cast<size_t>(2 * Threads8)) << "each delete asked the linker";
}

// The module's check before a grid deletes an organisation reads the
// accounts, while an accounts grid holds the accounts and reads organisation
// names: the check must run with the organisations table free, or a writer
// waiting between the two closes a circle. Here a writer of that table gets
// through while the check runs.
TEST_F(OrgsThreadsTest, TheDeleteCheckRunsWithTheTableFree) {
  Load({{.ID = 1, .Name = "Альфа"}, {.ID = 2, .Name = "Бета"}});
  auto check = Orgs->BookManager()->OnDeleteImageRecord;
  ASSERT_TRUE(check);
  std::atomic<int> writerThrough{-1};
  // Kept out here: a writer still waiting is let through once the delete ends.
  std::future<void> writer;
  Orgs->BookManager()->OnDeleteImageRecord = [&](qrv::TBookImage* image, void* buffer) {
    writer = std::async(std::launch::async, [&] {
      Orgs->Organizations()->BeginWrite();
      Orgs->Organizations()->EndWrite();
    });
    // The limit only keeps a writer that never gets through from hanging the
    // run; a loaded machine may take seconds to schedule it.
    writerThrough = writer.wait_for(std::chrono::seconds(60)) == std::future_status::ready ? 1 : 0;
    check(image, buffer);
  };
  const AnsiString params = "ObjType=2310,SectionID=1,GroupID=2";
  BookRequest(Orgs, Admin.Get(), params, *TStoreFixture::Command("GetRecords", {{"Count", "100"}}));
  BookRequest(Orgs, Admin.Get(), params, *TStoreFixture::Command("DeleteRecord", {{"RecordKey", "2"}}));
  Orgs->BookManager()->OnDeleteImageRecord = check;
  if (writer.valid()) writer.wait();
  EXPECT_EQ(writerThrough.load(), 1);
  EXPECT_EQ(Scalar(System.get(), "select count(*) from Organizations"), "1");
  EXPECT_EQ(Column("Organizations", "Name", 1), "Альфа");
}

// Eight sessions replace the history of one parameter at once while eight
// others read it: a reader sees no history or one writer's whole history,
// never a mixture; at the end memory and database hold the same whole one.
// Dated attributes of distinct dates written together are all kept.
TEST_F(OrgsThreadsTest, HistoriesStoredAtOnceStayWhole) {
  Load({{.ID = 1, .Name = "Альфа"}, {.ID = 2, .Name = "Бета"}});
  const Integer nameID = Orgs->ParamNameID("Оклад");
  ASSERT_NE(nameID, 0);
  constexpr Integer Day = 45352;
  // The three rows of writer w: values w*10+1..3 on three dates.
  auto whole = [](const std::vector<orgs::TParamHistoryRow>& rows) {
    if (rows.empty()) return true;
    if (rows.size() != 3) return false;
    const Integer writer = rows[0].Value / 10;
    for (size_t k = 0; k < rows.size(); ++k)
      if (rows[k].Value != writer * 10 + static_cast<Integer>(k) + 1 || rows[k].Date != Day + static_cast<Integer>(k))
        return false;
    return true;
  };
  std::atomic<bool> mixed{false};
  Together(2 * Threads8, [&](int i) {
    for (int n = 0; n < 20; ++n) {
      std::vector<orgs::TParamHistoryRow> rows;
      if (i < Threads8) {
        for (Integer k = 0; k < 3; ++k) rows.push_back({0, Day + k, (i + 1) * 10 + k + 1});
        Orgs->CheckHistory("Оклад", 1, 2310, rows, false);
      } else {
        Orgs->CheckHistory("Оклад", 1, 2310, rows, true);
        if (!whole(rows)) mixed = true;
      }
    }
    if (i < Threads8) Orgs->SetOrgAttribute(Admin.Get(), 2, "Оклад", Day + i, i + 1);
  });
  EXPECT_FALSE(mixed);
  std::vector<orgs::TParamHistoryRow> rows;
  Orgs->CheckHistory("Оклад", 1, 2310, rows, true);
  EXPECT_TRUE(whole(rows) && !rows.empty());
  AnsiString memory;
  for (const orgs::TParamHistoryRow& row : rows)
    memory += (memory.empty() ? "" : " ") + std::to_string(row.Date) + ":" + std::to_string(row.Value);
  const auto stored = [&](Integer objID) {
    return Scalar(System.get(), "select group_concat(UsedDate || ':' || IntVal, ' ') from (select * from "
                                "OrganizationParams where ObjID = " + std::to_string(objID) +
                                    " and NameID = " + std::to_string(nameID) + " order by UsedDate)");
  };
  EXPECT_EQ(stored(1), memory);
  EXPECT_EQ(Scalar(System.get(), "select count(*) from OrganizationParams where ObjID = 2"), std::to_string(Threads8));
  for (int i = 0; i < Threads8; ++i) {
    Integer value = 0;
    EXPECT_TRUE(Orgs->ParamValueOnDate(nameID, 2310, 2, Day + i, value) && value == i + 1) << i;
  }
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

// Eight sessions move their organisations between user groups while eight
// others ask which groups hold organisations: a group nobody moves into
// never counts as filled, and at the end the answers match the stored rows.
TEST_F(OrgsThreadsTest, GroupMembersCountedWhileOrganisationsMove) {
  std::vector<TOrg> rows;
  std::vector<AnsiString> names;
  for (Integer id = 1; id <= Threads8; ++id) names.push_back("Орг " + std::to_string(id));
  for (Integer id = 1; id <= Threads8; ++id) rows.push_back({.ID = id, .Name = names[id - 1].c_str(), .GroupID = -5});
  Load(rows, {}, {{-5, 2, "Первая"}, {-6, 2, "Вторая"}, {-7, 2, "Третья"}, {-9, 2, "Пустая"}});
  std::atomic<int> moving{Threads8};
  std::atomic<int> wrong{0};
  Together(2 * Threads8, [&](int i) {
    if (i < Threads8) {
      const Integer id = i + 1;
      for (int n = 0; n < 20; ++n)
        Orgs->SetFieldIntegerByID(id, Orgs->OrgField(orgs::ofGroupID), n % 2 == 0 ? -6 : -5);
      if (id % 2 != 0) Orgs->SetFieldIntegerByID(id, Orgs->OrgField(orgs::ofGroupID), -7);
      --moving;
      return;
    }
    while (moving.load() > 0) {
      Orgs->GroupHasOrganizations(i % 2 == 0 ? -5 : -6);
      if (Orgs->GroupHasOrganizations(-9)) ++wrong;
    }
  });
  EXPECT_EQ(wrong.load(), 0) << "a group nobody moves into";
  const struct {
    Integer Group;
    bool Filled;
  } ends[] = {{-5, true}, {-6, false}, {-7, true}, {-9, false}};
  for (const auto& end : ends) {
    EXPECT_EQ(Orgs->GroupHasOrganizations(end.Group), end.Filled) << end.Group;
    EXPECT_EQ(Scalar(System.get(), "select count(*) > 0 from Organizations where GroupID = " +
                                       std::to_string(end.Group)),
              end.Filled ? "1" : "0");
  }
}

// Another server moves an organisation between two groups over and over;
// readers holding the table see its group and the group counts agree at
// every moment, not only once the notice has been handled.
TEST_F(OrgsThreadsTest, GroupCountsFollowAnotherServersMovesAtOnce) {
  Load({{.ID = 1, .Name = "Странница", .GroupID = -5}}, {}, {{-5, 2, "Первая"}, {-6, 2, "Вторая"}});
  auto* table = dynamic_cast<orgs::TOrgTable*>(Orgs->Organizations());
  ASSERT_TRUE(table);
  qrv::TDataField* group = Orgs->OrgField(orgs::ofGroupID);
  std::atomic<bool> moving{true};
  std::atomic<int> reads{0}, wrong{0};
  Together(4, [&](int i) {
    if (i == 0) {
      for (int n = 1; n <= 200; ++n) {
        System->ExecQuickQuery("update Organizations set GroupID = " + std::to_string(n % 2 ? -6 : -5) + " where ID = 1");
        table->SynchRecord(1, n % 3 ? qrv::rsModified : qrv::rsInserted, false, true);
      }
      moving = false;
      return;
    }
    // Each reader reads at least once: on a loaded machine the mover may be
    // through before a reader is first scheduled.
    do {
      qrv::TDataReadHold hold(table);
      void* rec = table->FindByID(1);
      const Integer held = rec ? group->GetAsInteger(rec) : 0;
      if (!rec || !table->GroupFilled(held) || table->GroupFilled(held == -5 ? -6 : -5)) ++wrong;
      ++reads;
    } while (moving.load());
  });
  EXPECT_GT(reads.load(), 0);
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_TRUE(Orgs->GroupHasOrganizations(-5)) << "the last move";
}

}  // namespace
}  // namespace orgstest
