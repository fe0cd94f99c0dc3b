// Organisations and accounts in the web grid through the module's book
// manager: the rows of categories, user groups and one organisation's
// accounts, new rows' defaults, the checks of a store or a delete with
// their messages, the lock status and the session's account list.
#include "OrgsFixture.h"

namespace orgstest {
namespace {

class OrgGridTest : public OrgsFixture {
 protected:
  // Main organisation 1 with subordinate 2; banks 3 and 7; user group -5
  // under "Организации" holds 6, group -6 under "Банки" holds 7.
  void LoadGrid() {
    Setup->Params["Организация"] = 1;
    Load({{.ID = 1, .Name = "1 Главная", .INN = "7700000001", .KPP = "770001001"},
          {.ID = 2, .Name = "2 Дочерняя", .ParentID = 1},
          {.ID = 3, .Name = "3 Банк", .Bank = true},
          {.ID = 4, .Name = "4 Сторонняя", .ExternalKey = 55},
          {.ID = 6, .Name = "6 В группе", .GroupID = -5},
          {.ID = 7, .Name = "7 Банк в группе", .Bank = true, .GroupID = -6}},
         {{.ID = 10, .Name = "40702810000000000010", .OrgID = 4, .ExternalKey = 9},
          {.ID = 11, .Name = "40702810000000000011", .OrgID = 1},
          {.ID = 12, .Name = "40702810000000000012", .OrgID = 4}},
         {{-5, 2, "Свои"}, {-6, 4, "Банки группы"}});
  }
  static AnsiString Params(Integer objType, Integer group) {
    return "ObjType=" + std::to_string(objType) + ",SectionID=1,GroupID=" + std::to_string(group);
  }
  std::unique_ptr<qrv::TXMLNodes> Grid(TSession* who, Integer objType, Integer group, const qrv::TXMLNodes& tree) {
    return BookRequest(Orgs, who, Params(objType, group), tree);
  }
  std::unique_ptr<qrv::TXMLNodes> List(Integer objType, Integer group) {
    return Grid(Admin.Get(), objType, group, *TStoreFixture::Command("GetRecords", {{"First", "0"}, {"Count", "100"}}));
  }
  // "key:LockStatus" of the rows an image lists.
  AnsiString Rows(Integer objType, Integer group) {
    std::unique_ptr<qrv::TXMLNodes> answer = List(objType, group);
    qrv::TBookImage* image = nullptr;
    EXPECT_TRUE(Orgs->BookManager()->CheckImage(Orgs->GetContext(Admin.Get()), objType, 1, image));
    qrv::TXMLNodes* records = answer ? answer->NodeByName("RecordSet\\Records", false) : nullptr;
    AnsiString rows;
    for (Integer i = 0; image && i < image->VisibleCount(); ++i) {
      rows += (rows.empty() ? "" : " ") + std::to_string(image->GetKeyOfIndex(i));
      if (records && i < records->NodeCount()) rows += ":" + std::to_string(records->GetNode(i)->GetIntVal("LockStatus"));
    }
    return rows;
  }
  AnsiString Store(TSession* who, Integer objType, Integer group, TValues fields, Integer key = 0) {
    List(objType, group);
    return Refusal([&] {
      if (key != 0) {
        Grid(who, objType, group, *Post(fields, false, key));
        return;
      }
      // As the client does: a new record with its defaults, then its post.
      std::unique_ptr<qrv::TXMLNodes> made = Grid(who, objType, group, *TStoreFixture::Command("CreateRecord"));
      ASSERT_TRUE(made);
      std::unique_ptr<qrv::TXMLNodes> post = NewRecordPost(*made, fields, AnsiString(), true);
      ASSERT_TRUE(post);
      Grid(who, objType, group, *post);
    });
  }
};

TEST_F(OrgGridTest, ImagesListTheirCategoryGroupOrOrganisation) {
  LoadGrid();
  struct TCase {
    Integer ObjType, Group;
    const char* Rows;
  } const cases[] = {
      {2310, 1, "1:0 2:0 3:0 4:6 6:0 7:0"},  // every organisation
      {2310, 2, "1:0 4:6"},                  // neither banks, subordinates nor group members
      {2778, 3, "2:0"},
      {2330, 4, "3:0 7:0"},
      {2310, -5, "6:0"},                     // the group's own, under the organisations' filter
      {2330, -6, "7:0"},
      {2320, 4, "10:6 12:0"},                // one organisation's accounts
      {2320, 5, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.ObjType) + "/" + std::to_string(c.Group));
    EXPECT_EQ(Rows(c.ObjType, c.Group), c.Rows);
  }
}

TEST_F(OrgGridTest, NewRowsTakeTheirImagesDefaults) {
  LoadGrid();
  struct TCase {
    Integer ObjType, Group;
    const char* Name;
    const char* Query;
    const char* Stored;
  } const cases[] = {
      {2320, 4, "40702810000000000099", "select OrgID from Accounts where Name = '40702810000000000099'", "4"},
      {2310, -5, "Новая в группе", "select GroupID from Organizations where Name = 'Новая в группе'", "-5"},
      {2330, 4, "Новый банк", "select (IsBank <> 0) || '/' || coalesce(GroupID, 0) from Organizations where Name = 'Новый банк'",
       "1/0"},
      // The subordinate takes the main organisation the load read.
      {2778, 3, "Новая дочерняя", "select coalesce(ParentID, 0) from Organizations where Name = 'Новая дочерняя'", "1"},
      {2310, 2, "Новая", "select coalesce(ClassType, 0) from Organizations where Name = 'Новая'", "0"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(Store(Admin.Get(), c.ObjType, c.Group, {{"Name", c.Name}}), "");
    EXPECT_EQ(Scalar(System.get(), c.Query), c.Stored);
  }
  // None stored: 0 right after a load.
  Setup->Params.erase("Организация");
  Orgs->ReopenData();
  EXPECT_EQ(Store(Admin.Get(), 2778, 3, {{"Name", "Ничья"}}), "");
  EXPECT_EQ(Scalar(System.get(), "select coalesce(ParentID, 0) from Organizations where Name = 'Ничья'"), "0");
}

TEST_F(OrgGridTest, StoresAreCheckedWithTheirMessages) {
  LoadGrid();
  TComPtr<TSession> clerk = NewSession("clerk");
  clerk->DefaultRights = 2 | 4;  // may change and delete, not add
  const AnsiString taken = plat::Format(orgs::SSameINNKPP, {AnsiString("1 Главная")});
  struct TCase {
    const char* Name;
    TSession* Who;
    Integer ObjType, Group, Key;
    TValues Fields;
    AnsiString Refusal;
  } const cases[] = {
      {"INN of 9", Admin.Get(), 2310, 2, 0, {{"Name", "А"}, {"INN", "123456789"}}, orgs::SBadINNLength},
      {"INN of 13", Admin.Get(), 2310, 2, 0, {{"Name", "Б"}, {"INN", "1234567890123"}}, orgs::SBadINNLength},
      {"empty INN", Admin.Get(), 2310, 2, 0, {{"Name", "В"}, {"INN", ""}}, ""},
      {"INN and KPP taken", Admin.Get(), 2310, 2, 0, {{"Name", "Г"}, {"INN", "7700000001"}, {"KPP", "770001001"}},
       taken},
      {"INN of 1 MiB", Admin.Get(), 2310, 2, 0, {{"Name", "Ё"}, {"INN", AnsiString(1 << 20, '7')}}, orgs::SBadINNLength},
      {"letters", Admin.Get(), 2310, 2, 0, {{"Name", "Ж"}, {"INN", "77AB000001"}, {"KPP", "77AB01001"}}, ""},
      {"letters in another case", Admin.Get(), 2310, 2, 0, {{"Name", "З"}, {"INN", "77ab000001"}, {"KPP", "77ab01001"}},
       plat::Format(orgs::SSameINNKPP, {AnsiString("Ж")})},
      {"another KPP", Admin.Get(), 2310, 2, 0, {{"Name", "Д"}, {"INN", "7700000001"}, {"KPP", "770001002"}}, ""},
      {"own INN kept", Admin.Get(), 2310, 2, 1, {{"Name", "1 Главная"}, {"INN", "7700000001"}}, ""},
      {"clerk adds", clerk.Get(), 2310, 2, 0, {{"Name", "Е"}}, orgs::SNoGridRights},
      {"synchronised organisation", clerk.Get(), 2310, 2, 4, {{"Name", "4 Другая"}}, orgs::SSyncedOrganization},
      {"synchronised account", clerk.Get(), 2320, 4, 10, {{"Name", "40702810000000000077"}}, orgs::SSyncedAccount},
      {"plain account", clerk.Get(), 2320, 4, 12, {{"Name", "40702810000000000078"}}, ""},
      {"synchronised in configuration", Admin.Get(), 2310, 2, 4, {{"Name", "4 Другая"}}, ""},
  };
  Admin->ConfigRight = true;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(Store(c.Who, c.ObjType, c.Group, c.Fields, c.Key), c.Refusal);
  }
  EXPECT_EQ(Scalar(System.get(), "select count(*) from Organizations where INN = '7700000001'"), "2");
  EXPECT_EQ(Scalar(System.get(), "select count(*) from Organizations where upper(INN) = '77AB000001'"), "1");
  EXPECT_EQ(Scalar(System.get(), "select count(*) from Organizations where Name in ('А', 'Б', 'Ё', 'Г', 'З', 'Е')"), "0");
  EXPECT_EQ(Column("Organizations", "Name", 4), "4 Другая");
  EXPECT_EQ(Column("Accounts", "Name", 10), "40702810000000000010");
  EXPECT_EQ(Column("Accounts", "Name", 12), "40702810000000000078");
}

TEST_F(OrgGridTest, DeletesAreCheckedAndRefusalsKeepTheRow) {
  LoadGrid();
  Linker->Refused = {2320};
  Linker->Reason = "платежи";
  auto remove = [&](Integer objType, Integer group, Integer key) {
    List(objType, group);
    return Refusal([&] {
      Grid(Admin.Get(), objType, group, *TStoreFixture::Command("DeleteRecord", {{"RecordKey", std::to_string(key)}}));
    });
  };
  EXPECT_EQ(remove(2310, 2, 4), orgs::SOrgHasAccounts);
  EXPECT_EQ(remove(2320, 4, 12), AnsiString(orgs::SAccountInUse) + ": платежи");
  EXPECT_EQ(Scalar(System.get(), "select count(*) from Accounts where OrgID = 4"), "2");
  Linker->Refused = {};
  EXPECT_EQ(remove(2320, 4, 12), "");
  EXPECT_EQ(Scalar(System.get(), "select count(*) from Accounts where ID = 12"), "0");
}

// The account list follows every change of an account; switching an
// account to a facial one clears its number.
TEST_F(OrgGridTest, AccountListsAndFacialSwitches) {
  LoadGrid();
  orgs::TOrgContext* context = Orgs->GetContext(Admin.Get());
  const std::vector<Integer>& list = Orgs->AccountList(context, 4);
  EXPECT_EQ(list, (std::vector<Integer>{10, 12}));
  EXPECT_EQ(&Orgs->AccountList(context, 1), &list) << "one list object";
  EXPECT_EQ(list, (std::vector<Integer>{11}));
  EXPECT_EQ(Store(Admin.Get(), 2320, 1, {{"Name", "40702810000000000013"}}), "");
  EXPECT_EQ(Orgs->AccountList(context, 1).size(), 2u) << "an added account shows";
  EXPECT_EQ(Store(Admin.Get(), 2320, 1, {{"IsFacial", "1"}}, 11), "");
  EXPECT_EQ(Column("Accounts", "Name", 11), "");
}

// The city is a property of the organisation's address: a post of it makes
// the address once, and the grid reads it back from there.
TEST_F(OrgGridTest, TheCityGoesToTheAddress) {
  LoadGrid();
  EXPECT_EQ(Store(Admin.Get(), 2310, 2, {{"City", "Тверь"}}, 1), "");
  const AnsiString address = Column("Organizations", "Address", 1);
  EXPECT_NE(address, "0");
  EXPECT_EQ(Orgs->GetOrgAddressValue(1, "City"), "Тверь");
  EXPECT_EQ(Store(Admin.Get(), 2310, 2, {{"City", "Клин"}}, 1), "");
  EXPECT_EQ(Column("Organizations", "Address", 1), address) << "one address";
  void* rec = nullptr;
  ASSERT_TRUE(Orgs->Organizations()->FindInt32KeyBuffer(1, rec));
  EXPECT_EQ(Orgs->OrgField(orgs::ofCity)->GetDisplayText(rec, nullptr), "Клин");
}

}  // namespace
}  // namespace orgstest
