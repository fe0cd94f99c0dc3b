// Organisations and accounts in the web grid through the module's book
// manager: the rows of categories, user groups and one organisation's
// accounts, new rows' defaults, the checks of a store or a delete with
// their messages, the lock status and the session's account list.
#include "OrgsFixture.h"

#include "GridRights.h"
#include "ImageStaticSet.h"

#include <array>

namespace orgstest {
namespace {

// Drives the organisation book through the same request path for reading, adding, changing and
// deleting, then compares the answers and the stored rows with exact texts. A test first fills the
// tables with LoadGrid or its own Load, since the helpers need that data. Grid sends one command
// tree with the parameters built by Params; List, Rows and Store are layered on it. Rows and Store
// list the image before they use it, and Store hands back the refusal text, empty when the store
// went through. What was really stored is then checked by SQL through Scalar and Column, apart
// from what the grid answered.
class OrgGridTest : public OrgsFixture {
 protected:
  // Main organisation 1 with subordinate 2; banks 3 and 7; user group -5
  // under "Организации" holds 6, group -6 under "Банки" holds 7.
  void LoadGrid() {
    // The main organisation has to be set before Load, because the module reads it while loading;
    // a later change needs a reload, as NewRowsTakeTheirImagesDefaults does.
    Setup->Params["Организация"] = 1;
    // The rows are chosen so that each filter has something to leave out. Organisation 4 and
    // account 10 carry external keys, which is what gives them a lock status, while account 12 of
    // the same organisation has none and serves as the plain counterpart. Account 11 belongs to
    // organisation 1, so lists of 4 must not show it.
    Load({{.ID = 1, .Name = "1 Главная", .INN = "7700000001", .KPP = "770001001"},
          {.ID = 2, .Name = "2 Дочерняя", .ParentID = 1},
          {.ID = 3, .Name = "3 Банк", .Bank = true},
          {.ID = 4, .Name = "4 Сторонняя", .ExternalKey = 55},
          {.ID = 6, .Name = "6 В группе", .GroupID = -5},
          {.ID = 7, .Name = "7 Банк в группе", .Bank = true, .GroupID = -6}},
         {{.ID = 10, .Name = "40702810000000000010", .OrgID = 4, .BankID = 3, .ExternalKey = 9},
          {.ID = 11, .Name = "40702810000000000011", .OrgID = 1},
          {.ID = 12, .Name = "40702810000000000012", .OrgID = 4}},
         {{-5, 2, "Свои"}, {-6, 4, "Банки группы"}});
  }
  // GroupID has three uses here: a positive category number, a negative key of a user group, or,
  // for accounts (2320), the key of the organisation that owns them. So 2310 with -5 asks for a
  // user group, and 2320 with 4 for the accounts of organisation 4.
  static AnsiString Params(Integer objType, Integer group) {
    return "ObjType=" + std::to_string(objType) + ",SectionID=1,GroupID=" + std::to_string(group);
  }
  std::unique_ptr<qrv::TXMLNodes> Grid(TSession* who, Integer objType, Integer group, const qrv::TXMLNodes& tree) {
    return BookRequest(Orgs, who, Params(objType, group), tree);
  }
  std::unique_ptr<qrv::TXMLNodes> List(Integer objType, Integer group) {
    // Asks for 100 rows from the first, more than any test loads, so one page holds the whole
    // image and row i of the answer is row i of the image. Rows relies on that.
    return Grid(Admin.Get(), objType, group, *TStoreFixture::Command("GetRecords", {{"First", "0"}, {"Count", "100"}}));
  }
  // "key:LockStatus" of the rows an image lists.
  AnsiString Rows(Integer objType, Integer group) {
    // The request comes first so that the image is filled for this group before CheckImage fetches
    // it.
    std::unique_ptr<qrv::TXMLNodes> answer = List(objType, group);
    qrv::TBookImage* image = nullptr;
    // EXPECT and not ASSERT, because ASSERT can only be used in a function returning void; the
    // loop therefore tests the image pointer itself.
    EXPECT_TRUE(Orgs->BookManager()->CheckImage(Orgs->GetContext(Admin.Get()), objType, 1, image));
    qrv::TXMLNodes* records = answer ? answer->NodeByName("RecordSet\\Records", false) : nullptr;
    AnsiString rows;
    for (Integer i = 0; image && i < image->VisibleCount(); ++i) {
      rows += (rows.empty() ? "" : " ") + std::to_string(image->GetKeyOfIndex(i));
      // Keys come from the image and statuses from the answer, paired by position. A row missing
      // from the answer is written as a bare key, so "4" in place of "4:6" fails the comparison
      // visibly. A record sent without LockStatus reads as 0.
      if (records && i < records->NodeCount()) rows += ":" + std::to_string(records->GetNode(i)->GetIntVal("LockStatus"));
    }
    return rows;
  }
  // A key of 0 adds a row, any other key changes that row. The preceding list always runs as the
  // administrator, whoever stores, so only the commands inside Refusal are subject to the rights
  // of the given session.
  AnsiString Store(TSession* who, Integer objType, Integer group, TValues fields, Integer key = 0) {
    List(objType, group);
    return Refusal([&] {
      if (key != 0) {
        // The dereferenced temporary tree lives until the end of the full statement, so it
        // outlasts the request made with it.
        Grid(who, objType, group, *Post(fields, false, key));
        return;
      }
      // As the client does: a new record with its defaults, then its post.
      std::unique_ptr<qrv::TXMLNodes> made = Grid(who, objType, group, *TStoreFixture::Command("CreateRecord"));
      // Inside the lambda a failed ASSERT leaves only the lambda: the failure is recorded, but
      // Store still returns and the calling test goes on.
      ASSERT_TRUE(made);
      std::unique_ptr<qrv::TXMLNodes> post = NewRecordPost(*made, fields, AnsiString(), true);
      ASSERT_TRUE(post);
      Grid(who, objType, group, *post);
    });
  }
};

// Comparing the whole row text pins the order of the rows as well as their membership.
// Organisation 4 reads "4:6" in both lists where it appears, and for accounts only 10, the one
// with an external key, has 6. Group 5 of 2320 names an organisation that was never loaded and
// gives an empty list, not an error.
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

// The pages the client reads, as JSON: the records' keys, their lock status
// and their columns.
TEST_F(OrgGridTest, PagesAsTheClientReadsThem) {
  LoadGrid();
  struct TCase {
    Integer ObjType, Group;
    const char* Json;
  } const cases[] = {
      {2310, 1,
       R"({"Command":"GetRecords","First":"0","Count":"100","RecordCount":"6","RecordSet":{"Attributes":["ID","INN","KPP","Name","BIK","COR","IsBank","SerialNumber","RefCount","FullName","ParentID","ExternalKey","Status","ClassType","ShortName","Address","LogoType","DelMarks","GroupID","CloseDate","City"],"Records":[)"
       R"({"Title":"1 Главная","Data":["1","7700000001","770001001","1 Главная","","","Нет","","","","","","","","","","","","0","",""]},)"
       R"({"Title":"2 Дочерняя","Data":["2","","","2 Дочерняя","","","Нет","","","",{"id":"1","text":"1 Главная"},"","","","","","","","0","",""]},)"
       R"({"Title":"3 Банк","Data":["3","","","3 Банк","","",{"id":"65535","text":"Да"},"","","","","","","","","","","","0","",""]},)"
       R"({"Title":"4 Сторонняя","LockStatus":"6","Data":["4","","","4 Сторонняя","","","Нет","","","","",{"id":"55","text":"55"},"","","","","","","0","",""]},)"
       R"({"Title":"6 В группе","Data":["6","","","6 В группе","","","Нет","","","","","","","","","","","",{"id":"-5","text":"-5"},"",""]},)"
       R"({"Title":"7 Банк в группе","Data":["7","","","7 Банк в группе","","",{"id":"65535","text":"Да"},"","","","","","","","","","","",{"id":"-6","text":"-6"},"",""]}]}})"},
      {2310, 2,
       R"({"Command":"GetRecords","First":"0","Count":"100","RecordCount":"2","RecordSet":{"Attributes":["ID","INN","KPP","Name","BIK","COR","IsBank","SerialNumber","RefCount","FullName","ParentID","ExternalKey","Status","ClassType","ShortName","Address","LogoType","DelMarks","GroupID","CloseDate","City"],"Records":[)"
       R"({"Title":"1 Главная","Data":["1","7700000001","770001001","1 Главная","","","Нет","","","","","","","","","","","","0","",""]},)"
       R"({"Title":"4 Сторонняя","LockStatus":"6","Data":["4","","","4 Сторонняя","","","Нет","","","","",{"id":"55","text":"55"},"","","","","","","0","",""]}]}})"},
      {2778, 3,
       R"({"Command":"GetRecords","First":"0","Count":"100","RecordCount":"1","RecordSet":{"Attributes":["ID","INN","KPP","Name","BIK","COR","IsBank","SerialNumber","RefCount","FullName","ParentID","ExternalKey","Status","ClassType","ShortName","Address","LogoType","DelMarks","GroupID","CloseDate","City"],"Records":[)"
       R"({"Title":"2 Дочерняя","Data":["2","","","2 Дочерняя","","","Нет","","","",{"id":"1","text":"1 Главная"},"","","","","","","","0","",""]}]}})"},
      {2330, 4,
       R"({"Command":"GetRecords","First":"0","Count":"100","RecordCount":"2","RecordSet":{"Attributes":["ID","INN","KPP","Name","BIK","COR","IsBank","SerialNumber","RefCount","FullName","ParentID","ExternalKey","Status","ClassType","ShortName","Address","LogoType","DelMarks","GroupID","CloseDate","City"],"Records":[)"
       R"({"Title":"3 Банк","Data":["3","","","3 Банк","","",{"id":"65535","text":"Да"},"","","","","","","","","","","","0","",""]},)"
       R"({"Title":"7 Банк в группе","Data":["7","","","7 Банк в группе","","",{"id":"65535","text":"Да"},"","","","","","","","","","","",{"id":"-6","text":"-6"},"",""]}]}})"},
      {2310, -5,
       R"({"Command":"GetRecords","First":"0","Count":"100","RecordCount":"1","RecordSet":{"Attributes":["ID","INN","KPP","Name","BIK","COR","IsBank","SerialNumber","RefCount","FullName","ParentID","ExternalKey","Status","ClassType","ShortName","Address","LogoType","DelMarks","GroupID","CloseDate","City"],"Records":[)"
       R"({"Title":"6 В группе","Data":["6","","","6 В группе","","","Нет","","","","","","","","","","","",{"id":"-5","text":"-5"},"",""]}]}})"},
      {2320, 4,
       R"({"Command":"GetRecords","First":"0","Count":"100","RecordCount":"2","RecordSet":{"Attributes":["ID","Name","OrgID","BankID","RefCount","IsFacial","Notes","AccountID","MediaType","CloseDate","ExternalKey","Priority","FacialAcc","DelMarks","OwnerID"],"Records":[)"
       R"({"Title":"40702810000000000010","LockStatus":"6","Data":["10","40702810000000000010",{"id":"4","text":"4 Сторонняя"},{"id":"3","text":"3 Банк"},"","Нет","","","","",{"id":"9","text":"9"},"","","",""]},)"
       R"({"Title":"40702810000000000012","Data":["12","40702810000000000012",{"id":"4","text":"4 Сторонняя"},"","","Нет","","","","","","","","",""]}]}})"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.ObjType) + "/" + std::to_string(c.Group));
    // The JSON value in the command asks for the compact page of attributes and data arrays; the
    // other rows of the test rely on nothing else differing from List.
    std::unique_ptr<qrv::TXMLNodes> page = Grid(Admin.Get(), c.ObjType, c.Group,
                                                *TStoreFixture::Command("GetRecords", {{"First", "0"}, {"Count", "100"}, {"JSON", "1"}}));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->GetJSONString(0), c.Json);
  }
}

// A category of the categories' set with a class code lists the
// organisations whose class type lies in that item's range of the
// classifier of organisation types; the plain organisations leave them out.
TEST_F(OrgGridTest, AClassCategoryListsItsClassRange) {
  // The classifier table is made in both databases, with the same rows in each.
  for (dbgate::TCfgQueryManager* db : {System.get(), Config.get()}) {
    db->ExecQuickQuery("create table OrgClassTypes (ID integer, CODE integer, NAME varchar(255))");
    db->ExecQuickQuery("insert into OrgClassTypes (ID, CODE, NAME) values (1, 10000, 'Бюджетные'), "
                       "(2, 10100, 'Казенные'), (3, 10101, 'Казенные районные'), (4, 20000, 'Частные')");
  }
  // The two category sets exist before Load, so the organisations are loaded with both in place.
  // CategorySet returns the number used below as the group.
  const Integer budget = CategorySet("\\Бюджетные", {{"Номер", 1}, {"Категория", 10000}});
  const Integer plain = CategorySet("\\Организации", {{"Номер", 0}, {"Фильтр", 1}});
  Setup->Params["Организация"] = 1;
  Load({{.ID = 1, .Name = "1 Главная"},
        {.ID = 2, .Name = "2 Бюджетная", .ClassType = 10000},
        {.ID = 3, .Name = "3 Районная", .ClassType = 10101},
        {.ID = 4, .Name = "4 Частная", .ClassType = 20000},
        {.ID = 5, .Name = "5 Без класса"}});
  // The object type is looked up from the category and not written as a constant; 0 would mean
  // that the category has none, and the requests below would have nothing to address.
  const Integer objType = Orgs->ObjTypeOfCategory(budget);
  ASSERT_NE(objType, 0);
  std::unique_ptr<qrv::TXMLNodes> page = Grid(Admin.Get(), objType, budget,
                                              *TStoreFixture::Command("GetRecords", {{"First", "0"}, {"Count", "100"}, {"JSON", "1"}}));
  ASSERT_TRUE(page);
  // Item 10000 takes in 10000 itself and 10101 two levels below it, hence rows 2 and 3. The
  // ClassType column holds the code and not the ID of the classifier row: organisation 3 shows id
  // 10101, although that item's ID is 3.
  EXPECT_EQ(page->GetJSONString(0),
            R"({"Command":"GetRecords","First":"0","Count":"100","RecordCount":"2","RecordSet":{"Attributes":["ID","INN","KPP","Name","BIK","COR","IsBank","SerialNumber","RefCount","FullName","ParentID","ExternalKey","Status","ClassType","ShortName","Address","LogoType","DelMarks","GroupID","CloseDate","City"],"Records":[)"
            R"({"Title":"2 Бюджетная","Data":["2","","","2 Бюджетная","","","Нет","","","","","","",{"id":"10000","text":"Бюджетные"},"","","","","0","",""]},)"
            R"({"Title":"3 Районная","Data":["3","","","3 Районная","","","Нет","","","","","","",{"id":"10101","text":"Казенные районные"},"","","","","0","",""]}]}})")
      << "20000 lies past the range of item 10000";
  // Organisations 2 and 3 are gone because the class category claims them. Organisation 4 stays,
  // since no category covers its class, and comes after 5, which has no class; the order is part
  // of the expectation.
  EXPECT_EQ(Rows(Orgs->ObjTypeOfCategory(plain), plain), "1:0 5:0 4:0") << "the plain organisations: no class range holds 20000";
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
    // Only the name is posted by the test, so whatever else the query finds has come from the
    // defaults of CreateRecord. For 2320 with group 4 that is OrgID 4, for group -5 it is GroupID
    // -5. The coalesce in the queries makes a null and a 0 read alike.
    EXPECT_EQ(Store(Admin.Get(), c.ObjType, c.Group, {{"Name", c.Name}}), "");
    EXPECT_EQ(Scalar(System.get(), c.Query), c.Stored);
  }
  // None stored: 0 right after a load.
  Setup->Params.erase("Организация");
  // Erasing the parameter is not enough by itself: the main organisation is taken at load time, so
  // the data is reopened before the next subordinate is added.
  Orgs->ReopenData();
  EXPECT_EQ(Store(Admin.Get(), 2778, 3, {{"Name", "Ничья"}}), "");
  EXPECT_EQ(Scalar(System.get(), "select coalesce(ParentID, 0) from Organizations where Name = 'Ничья'"), "0");
}

// The cases share one database and build on each other, so their order matters. "З" is refused
// because "Ж" was stored just before it, and the message names "Ж". The pair of INN and KPP must
// be unique, with letter case ignored; the same INN with another KPP is accepted, and a row is not
// compared with itself when it keeps its own INN.
TEST_F(OrgGridTest, StoresAreCheckedWithTheirMessages) {
  LoadGrid();
  TComPtr<TSession> clerk = NewSession("clerk");
  clerk->DefaultRights = 2 | 4;  // may change and delete, not add
  // The message carries the name of the organisation that already holds the pair, here
  // organisation 1.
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
      {"quotes in the name", Admin.Get(), 2310, 2, 0, {{"Name", "ООО \"Ромашка\" и 'Лютик'; --"}}, ""},
      {"own INN kept", Admin.Get(), 2310, 2, 1, {{"Name", "1 Главная"}, {"INN", "7700000001"}}, ""},
      {"clerk adds", clerk.Get(), 2310, 2, 0, {{"Name", "Е"}}, qrv::SNoGridRights},
      {"synchronised organisation", clerk.Get(), 2310, 2, 4, {{"Name", "4 Другая"}}, orgs::SSyncedOrganization},
      {"synchronised account", clerk.Get(), 2320, 4, 10, {{"Name", "40702810000000000077"}}, orgs::SSyncedAccount},
      {"plain account", clerk.Get(), 2320, 4, 12, {{"Name", "40702810000000000078"}}, ""},
      {"synchronised in configuration", Admin.Get(), 2310, 2, 4, {{"Name", "4 Другая"}}, ""},
  };
  // Set for the whole loop, but only the last case depends on it: the clerk is refused the
  // renaming of organisation 4, and the administrator with this right then does the same
  // successfully.
  Admin->ConfigRight = true;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(Store(c.Who, c.ObjType, c.Group, c.Fields, c.Key), c.Refusal);
  }
  // Two rows: organisation 1 from the load and "Д", accepted with KPP 770001002. "Г" had both
  // values taken and must not add a third.
  EXPECT_EQ(Scalar(System.get(), "select count(*) from Organizations where INN = '7700000001'"), "2");
  EXPECT_EQ(Scalar(System.get(), "select count(*) from Organizations where upper(INN) = '77AB000001'"), "1");
  // Every name here belongs to a refused addition, so a refusal must leave no row behind, not just
  // return its message.
  EXPECT_EQ(Scalar(System.get(), "select count(*) from Organizations where Name in ('А', 'Б', 'Ё', 'Г', 'З', 'Е')"), "0");
  EXPECT_EQ(Column("Organizations", "Name", 4), "4 Другая");
  // The doubled apostrophes are SQL's way of writing the single ones that were posted.
  EXPECT_EQ(Scalar(System.get(), "select count(*) from Organizations where Name = 'ООО \"Ромашка\" и ''Лютик''; --'"),
            "1") << "stored as typed";
  // The clerk's refused change left account 10 as loaded, while the same kind of change to account
  // 12, without an external key, went through.
  EXPECT_EQ(Column("Accounts", "Name", 10), "40702810000000000010");
  EXPECT_EQ(Column("Accounts", "Name", 12), "40702810000000000078");
}

TEST_F(OrgGridTest, DeletesAreCheckedAndRefusalsKeepTheRow) {
  LoadGrid();
  // The stub linker objects to accounts only, so the refusal for organisation 4 below comes from
  // its accounts 10 and 12 and not from the linker.
  Linker->Refused = {2320};
  Linker->Reason = "платежи";
  auto remove = [&](Integer objType, Integer group, Integer key) {
    List(objType, group);
    return Refusal([&] {
      Grid(Admin.Get(), objType, group, *TStoreFixture::Command("DeleteRecord", {{"RecordKey", std::to_string(key)}}));
    });
  };
  EXPECT_EQ(remove(2310, 2, 4), orgs::SOrgHasAccounts);
  // The linker's reason is appended to the module's own message after a colon.
  EXPECT_EQ(remove(2320, 4, 12), AnsiString(orgs::SAccountInUse) + ": платежи");
  EXPECT_EQ(Scalar(System.get(), "select count(*) from Accounts where OrgID = 4"), "2");
  // With the objection withdrawn the same delete succeeds, which shows that the linker alone was
  // holding account 12.
  Linker->Refused = {};
  EXPECT_EQ(remove(2320, 4, 12), "");
  EXPECT_EQ(Scalar(System.get(), "select count(*) from Accounts where ID = 12"), "0");
}

// The account list follows every change of an account; switching an
// account to a facial one clears its number.
TEST_F(OrgGridTest, AccountListsAndFacialSwitches) {
  LoadGrid();
  orgs::TOrgContext* context = Orgs->GetContext(Admin.Get());
  // AccountList hands out a reference to one shared vector that each call refills. Once
  // organisation 1 is asked for, this reference no longer holds 10 and 12 but 11, so a caller
  // needing two lists at once has to copy the first.
  const std::vector<Integer>& list = Orgs->AccountList(context, 4);
  EXPECT_EQ(list, (std::vector<Integer>{10, 12}));
  EXPECT_EQ(&Orgs->AccountList(context, 1), &list) << "one list object";
  EXPECT_EQ(list, (std::vector<Integer>{11}));
  EXPECT_EQ(Store(Admin.Get(), 2320, 1, {{"Name", "40702810000000000013"}}), "");
  EXPECT_EQ(Orgs->AccountList(context, 1).size(), 2u) << "an added account shows";
  // Only the flag is posted, with no name, so the emptied number is the work of the switch itself.
  EXPECT_EQ(Store(Admin.Get(), 2320, 1, {{"IsFacial", "1"}}, 11), "");
  EXPECT_EQ(Column("Accounts", "Name", 11), "");
}

// With a classifier of facial accounts, a facial account shows its item's
// text, and a text typed for it names the item as well as the account.
TEST_F(OrgGridTest, FacialAccountsNameTheirClassifierItems) {
  // The classifier is described in the settings before Load, and FacialAccType confirms that it
  // was picked up. The mask "000" pads the code to three digits: code 1 appears as "001".
  Settings("Конфигурация\\Классификаторы\\ЛицевойСчет", [](qrv::TRegistryHelper& h) {
    h.WriteInteger("Номер", 5);
    h.WriteString("Маска", "000");
    h.WriteString("Таблица", "FacialAccs");
  });
  for (dbgate::TCfgQueryManager* db : {System.get(), Config.get()}) {
    db->ExecQuickQuery("create table FacialAccs (ID integer, CODE integer, NAME varchar(255))");
    db->ExecQuickQuery("insert into FacialAccs (ID, CODE, NAME) values (1, 1, 'Лицевой один'), (2, 2, 'Лицевой два')");
  }
  // Account 15 stores the name "123", which matches no text of its item, so each check below can
  // tell whether a text came from the classifier or from the row.
  Load({{.ID = 1, .Name = "Владелец"}},
       {{.ID = 15, .Name = "123", .OrgID = 1, .Facial = true, .FacialAcc = 1},
        {.ID = 16, .Name = "40702810000000000016", .OrgID = 1}});
  ASSERT_EQ(Orgs->FacialAccType(), 23005);
  EXPECT_EQ(Name(Admin.Get(), 2320, 15, 1), "(001) Лицевой один");
  void* rec = nullptr;
  ASSERT_TRUE(Orgs->Accounts()->FindInt32KeyBuffer(15, rec));
  orgs::TOrgContext* context = Orgs->GetContext(Admin.Get());
  // One field gives three texts: the code in brackets with the item's name for display, the bare
  // code for editing, and the stored name when there is no session to reach the classifier with.
  // The reads through rec all come before the stores that change the row.
  qrv::TDataField* name = Orgs->AccField(orgs::acName);
  EXPECT_EQ(name->GetDisplayText(rec, context), "(001) Лицевой один") << "the grid's text";
  const AnsiString plain = name->GetText(rec, context);
  EXPECT_EQ(plain, "001") << "the text to edit: the item's code";
  EXPECT_EQ(name->GetText(rec, nullptr), "123") << "without a session the stored name";
  // Posting back the unchanged edit text must not lose the item: "001" is resolved to item 1
  // again.
  EXPECT_EQ(Store(Admin.Get(), 2320, 1, {{"Name", plain}}, 15), "");
  EXPECT_EQ(Column("Accounts", "FacialAcc", 15), "1") << "the edited text names the same item";
  EXPECT_EQ(Store(Admin.Get(), 2320, 1, {{"Name", "Лицевой два"}}, 15), "");
  EXPECT_EQ(Column("Accounts", "Name", 15), "Лицевой два");
  EXPECT_EQ(Column("Accounts", "FacialAcc", 15), Scalar(Config.get(), "select ID from FacialAccs where CODE = 2"));
  EXPECT_EQ(Store(Admin.Get(), 2320, 1, {{"Name", "40702810000000000099"}}, 16), "");
  EXPECT_EQ(Column("Accounts", "FacialAcc", 16), "0") << "not a facial account";
}

// The city is a property of the organisation's address: a post of it makes
// the address once, and the grid reads it back from there.
TEST_F(OrgGridTest, TheCityGoesToTheAddress) {
  LoadGrid();
  EXPECT_EQ(Store(Admin.Get(), 2310, 2, {{"City", "Тверь"}}, 1), "");
  // The address key is remembered after the first post; finding the same key after the second
  // shows that the existing address was changed and no new one made.
  const AnsiString address = Column("Organizations", "Address", 1);
  EXPECT_NE(address, "0");
  EXPECT_EQ(Orgs->GetOrgAddressValue(1, "City"), "Тверь");
  EXPECT_EQ(Store(Admin.Get(), 2310, 2, {{"City", "Клин"}}, 1), "");
  EXPECT_EQ(Column("Organizations", "Address", 1), address) << "one address";
  void* rec = nullptr;
  // The record is looked up after both stores, so the field is read from the current row. The city
  // needs no session, hence the null context.
  ASSERT_TRUE(Orgs->Organizations()->FindInt32KeyBuffer(1, rec));
  EXPECT_EQ(Orgs->OrgField(orgs::ofCity)->GetDisplayText(rec, nullptr), "Клин");
}

// The sets of duplicates of a session: built empty, a row shows the record
// it names as the record is now (nothing for one that is gone), and a member
// naming the record of its group's head is the group's main row.
TEST_F(OrgGridTest, SetsOfDuplicatesShowTheRecordsTheyName) {
  LoadGrid();
  orgs::TOrgContext* context = Orgs->GetContext(Admin.Get());
  // Before the Check calls the context has no image for 2310; afterwards the sets of duplicates
  // are found under 2330 for organisations and 2320 for accounts.
  EXPECT_EQ(context->GetImage(2310), nullptr);
  context->CheckOrgRecycle();
  context->CheckAccRecycle();
  ASSERT_TRUE(context->OrgRecycle() && context->AccRecycle());
  EXPECT_EQ(context->GetImage(2330), context->OrgRecycle());
  EXPECT_EQ(context->GetImage(2320), context->AccRecycle());
  // Each row is a group number, a flag that is 0 for the head and 1 for a member, and a record
  // key. In group 1 the head names 1, so member 1 is the main row and member 4 is not. In group 2
  // the head names 99, which does not exist: its columns are empty, and member 4 has no match. A
  // missing bank still shows as " (0)", unlike a missing record.
  struct TSet {
    qrv::TImageStaticSet* Set;
    const char* Key;
    std::vector<std::array<Integer, 3>> Rows;  // TempID, Flags, record
    std::vector<const char*> Columns;
    std::vector<AnsiString> Shown;
  } const sets[] = {
      {context->OrgRecycle(), "OrgID", {{1, 0, 1}, {1, 1, 1}, {1, 1, 4}, {2, 0, 99}, {2, 1, 4}},
       {"OrgName", "INN", "KPP", "BIK", "COR", "External", "ExternalKey", "Main"},
       {"1 Главная (1)|7700000001|770001001|||False|0|False", "1 Главная (1)|7700000001|770001001|||False|0|True",
        "4 Сторонняя (4)|||||True|55|False", "|||||||False", "4 Сторонняя (4)|||||True|55|False"}},
      {context->AccRecycle(), "AccID", {{1, 0, 10}, {1, 1, 10}, {1, 1, 12}, {2, 0, 999}},
       {"AccName", "BankName", "External", "ExternalKey", "Main"},
       {"40702810000000000010 (4 Сторонняя) (10)|3 Банк (3)|True|9|False",
        "40702810000000000010 (4 Сторонняя) (10)|3 Банк (3)|True|9|True",
        "40702810000000000012 (4 Сторонняя) (12)| (0)|False|0|False", "||||False"}},
  };
  for (const TSet& t : sets) {
    SCOPED_TRACE(t.Key);
    EXPECT_EQ(t.Set->RecordCount(), 0);
    for (const auto& [temp, flags, key] : t.Rows) {
      t.Set->Append();
      t.Set->FieldByName("TempID")->SetAsInteger(temp);
      t.Set->FieldByName("Flags")->SetAsInteger(flags);
      t.Set->FieldByName(t.Key)->SetAsInteger(key);
      t.Set->Post();
    }
    std::vector<AnsiString> shown;
    for (t.Set->First(); !t.Set->Eof(); t.Set->Next()) {
      AnsiString row;
      // Only the first column goes without a separator. Testing for an empty row alone would drop
      // the bars of leading empty columns, and the row of record 99 would lose its column
      // positions.
      for (const char* column : t.Columns) row += (row.empty() && column == t.Columns[0] ? "" : "|") + t.Set->FieldByName(column)->AsString();
      shown.push_back(row);
    }
    EXPECT_EQ(shown, t.Shown);
  }
  context->CheckOrgRecycle();
  // The set is taken from the context again, not through the pointer kept in the table above,
  // since the second check has rebuilt it.
  EXPECT_EQ(context->OrgRecycle()->RecordCount(), 0) << "built anew, empty";
}

}  // namespace
}  // namespace orgstest
