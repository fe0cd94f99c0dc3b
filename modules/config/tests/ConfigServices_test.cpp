// The configuration module's services for other modules and for the work
// place editor: the lists of modules, sections and users, section pictures,
// pick lists, tool buttons of the module and of a work place's modules,
// the change counter of the work places, and the main organisation from
// the organisations module.
#include "ConfigFixture.h"

#include "AnsiStrings.h"
#include "ComStream.h"
#include "UText.h"
#include "XMLTreeItf.h"

namespace {

using namespace configtest;

// Interfaces row 7 carries this class with kind 0, and the work place entries 11, 12 and 21 point
// to that row.
const TGUID GuidCash = "{11111111-2222-3333-4444-555555555555}"_guid;
// The class the configuration module is registered under.
const TGUID GuidConfig = qrv::CLSID_Configurator;
// Nothing is registered under this class, so entry 14, which leads to it, names a module that
// cannot be bound.
const TGUID GuidMissing = "{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}"_guid;

// The tests share one set of rows. Work place 1 has the sections 11 and 12 and the modules 13 and
// 14; work place 2 has only section 21. These IDs and captions are repeated in the expectations,
// so a changed row touches several tests.
class ConfigServicesTest : public TConfigFixture {
 protected:
  void SetUp() override {
    TConfigFixture::SetUp();
    // Interfaces does not hold the GUID but the number the module gives it, so the inserts have to
    // ask for that number and cannot assume one.
    const auto ref = [this](const TGUID& guid) { return std::to_string(Configurator->GetRefOfCLSID(guid)); };
    for (const AnsiString& sql : std::initializer_list<AnsiString>{
             "insert into Interfaces (ID, Description, CLSIDRef, Kind) values (7, 'Касса', " + ref(GuidCash) + ", 0)",
             "insert into Interfaces (ID, Description, CLSIDRef, Kind) values (8, 'Настройка', " + ref(GuidConfig) + ", 1)",
             "insert into Interfaces (ID, Description, CLSIDRef, Kind) values (9, 'Пропавший', " + ref(GuidMissing) + ", 1)",
             "insert into WorkPlace (ID, WorkPlaceName) values (1, 'Бухгалтер')",
             "insert into WorkPlace (ID, WorkPlaceName) values (2, 'Кассир')",
             "insert into WorkPlaceMap (ID, IntfID, WorkPlaceID, OrderNo, Deep, Caption, IntfType) values "
             "(11, 7, 1, 1, 0, 'Касса', 0)",
             "insert into WorkPlaceMap (ID, IntfID, WorkPlaceID, OrderNo, Deep, Caption, IntfType) values "
             "(12, 7, 1, 2, 1, 'Касса валютная', 0)",
             "insert into WorkPlaceMap (ID, IntfID, WorkPlaceID, OrderNo, Deep, Caption, IntfType) values "
             "(13, 8, 1, 3, 0, 'Настройка', 1)",
             "insert into WorkPlaceMap (ID, IntfID, WorkPlaceID, OrderNo, Deep, Caption, IntfType) values "
             "(14, 9, 1, 4, 0, 'Пропавший', 1)",
             "insert into WorkPlaceMap (ID, IntfID, WorkPlaceID, OrderNo, Deep, Caption, IntfType) values "
             "(21, 7, 2, 1, 0, 'Только касса', 0)"})
      Config->ExecQuickQuery(sql);
    // The rows were inserted by SQL past the module, which must read its tables again before its
    // lists can show them.
    Module->ReopenData();
  }
  // "text=number" of each item of the reply's parameter list.
  static std::vector<AnsiString> Pairs(const TRequestPtr& reply) {
    // A reply without a Result node gives an empty list, which compares equal to a case that
    // expects no items.
    std::vector<AnsiString> pairs;
    qrv::TXMLNodes* result = reply->NodeByName("Result", false);
    for (Integer i = 0; result && i < result->Count(); ++i)
      pairs.push_back(result->Strings(i) + "=" + std::to_string(result->GetObjectValue(i)));
    return pairs;
  }
};

TEST_F(ConfigServicesTest, ModulesAndSectionsAreListedByReferenceAndID) {
  qrv::TXMLNodes modules("Modules");
  // The last argument picks the kind: 1 leaves out the cash row 7 and lists 8 and 9, while -1
  // below lists all three rows.
  EXPECT_TRUE(Configurator->GetInterfaceList(qrv::NodeInterface(&modules).Get(), 1));
  ASSERT_EQ(2, modules.GetNodeCount());
  // A node is named Intf followed by the row's ID, so a caller can find a module without walking
  // the list.
  qrv::TXMLNodes* first = modules.NodeByName("Intf8", false);
  ASSERT_TRUE(first);
  EXPECT_EQ("Настройка", first->GetValue("Name"));
  EXPECT_EQ(8, first->GetIntVal("ID"));
  EXPECT_EQ(std::to_string(Configurator->GetRefOfCLSID(GuidConfig)), first->GetValue("CLSIDRef"));
  qrv::TXMLNodes all("All");
  Configurator->GetInterfaceList(qrv::NodeInterface(&all).Get(), -1);
  EXPECT_EQ(3, all.GetNodeCount());

  // A reference that no Interfaces row holds, and an ID that is not in the table, answer 0. The
  // description and caption of an unknown ID are an empty text, not an error.
  const Integer cashRef = Configurator->GetRefOfCLSID(GuidCash);
  EXPECT_EQ(7, Configurator->GetInterfaceOfRef(cashRef));
  EXPECT_EQ(0, Configurator->GetInterfaceOfRef(cashRef + 100));
  EXPECT_EQ(cashRef, Configurator->GetRefOfInterface(7));
  EXPECT_EQ(0, Configurator->GetRefOfInterface(70));
  EXPECT_EQ("Касса", Configurator->GetInterfaceDescription(7));
  EXPECT_EQ("", Configurator->GetInterfaceDescription(70));
  EXPECT_EQ("Касса валютная", Configurator->GetSectionCaption(12));
  EXPECT_EQ("", Configurator->GetSectionCaption(99));

  // The text object writes into this buffer, which must stay alive as long as the text is used; a
  // GUID with its braces takes 38 characters and fits.
  char buffer[64] = {};
  qrv::TText text(buffer, sizeof buffer);
  EXPECT_TRUE(Configurator->GetInterfaceText(GuidCash, &text));
  EXPECT_EQ("Касса", text.AsAnsiString());
  const TGUID unknown = "{01234567-89AB-CDEF-0123-456789ABCDEF}"_guid;
  EXPECT_FALSE(Configurator->GetInterfaceText(unknown, &text));
  EXPECT_EQ(plat::GUIDToString(unknown), text.AsAnsiString()) << "an unlisted class gives its GUID text";
  // A known text goes in first, because an unlisted class and the null GUID both return false and
  // differ only in what they do to the text.
  text.Assign("прежний");
  EXPECT_FALSE(Configurator->GetInterfaceText(TGUID{}, &text));
  EXPECT_EQ("прежний", text.AsAnsiString()) << "the null GUID leaves the text";
  // A missing target answers false even though the class is listed.
  EXPECT_FALSE(Configurator->GetInterfaceText(GuidCash, nullptr));
}

TEST_F(ConfigServicesTest, UsersAreHandedOutAsSnapshots) {
  TComPtr<qrv::IAnsiStrings> names;
  ASSERT_TRUE(Configurator->GetUserList(names));
  ASSERT_EQ(2, names->Get_Count());
  // Index 1 is the second user. The reference 12 given here is the tag of the same user's node in
  // the tree that GetUsers returns below.
  EXPECT_EQ("Бухгалтеры", names->Get_Item(1));
  EXPECT_EQ(12, names->Get_ObjRef(1)) << "the node's tag";
  TComPtr<qrv::IXMLNodes> before;
  ASSERT_TRUE(Configurator->GetUsers(before));
  // A plain pointer into the tree that before holds, so before has to be kept until the last use
  // of tree at the end of the test.
  qrv::TXMLNodes* tree = qrv::NodeOf(before.Get());
  ASSERT_EQ(2, tree->GetNodeCount());
  EXPECT_EQ("4", tree->GetNode(1)->GetValue("Options"));
  EXPECT_EQ(12, tree->GetNode(1)->Tag());

  TComPtr<TPlaceSession> admin = PlaceSession("admin");
  // ResetConfig refuses sessions that are not administrators.
  admin->Admin = true;
  qrv::TXMLNodes posted("Config");
  // This name is not among the two existing users, so posting it adds a third user and does not
  // replace the list.
  posted.NodeByName("Users\\U1", true)->SetValue("Name", "Кассир");
  Run(Module.Get(), admin.Get(), "ResetConfig", "", Posted(posted));
  TComPtr<qrv::IXMLNodes> after;
  Configurator->GetUsers(after);
  EXPECT_EQ(3, qrv::NodeOf(after.Get())->GetNodeCount());
  EXPECT_EQ(2, tree->GetNodeCount()) << "an interface handed out earlier stays valid and unchanged";
}

TEST_F(ConfigServicesTest, SectionPicturesAreStoredAndReadOneAtATime) {
  TComPtr<TPlaceSession> admin = PlaceSession("admin");
  admin->Admin = true;
  // The adapter writes into this stream, which is declared first and so outlives it. Both failed
  // reads must leave the stream empty, because its size is checked after the successful read at
  // the end.
  plat::TMemoryStream none;
  TComPtr<plat::IStream> empty(plat::Construct<plat::TStreamAdapter>(&none));
  EXPECT_FALSE(Configurator->GetSectionBitmap(11, empty.Get())) << "no picture yet";
  EXPECT_FALSE(Configurator->GetSectionBitmap(99, empty.Get()));

  qrv::TXMLNodes posted("Picture");
  // The length of 4 leaves out the zero that ends the literal.
  posted.Data()->WriteBuffer("BM\x01\x02", 4);
  const Integer changes = Configurator->GetWorkPlaceChanges();
  Run(Module.Get(), admin.Get(), "SetSectionBitmap", "PageID=11", Posted(posted));
  // Storing for an unknown entry raises nothing, but it must not be counted, so the two calls move
  // the counter by 1.
  Run(Module.Get(), admin.Get(), "SetSectionBitmap", "PageID=99", Posted(posted));  // no such entry
  EXPECT_EQ(changes + 1, Configurator->GetWorkPlaceChanges()) << "a stored picture changes the work place";
  // Asks the database itself: exactly one row has received a picture of four bytes.
  EXPECT_EQ("1", Scalar(Config.get(), "select count(*) from WorkPlaceMap where length(Image) = 4"));

  Module->ReopenData();  // pictures are not loaded with the table
  // After the reload the bytes have to be fetched from the stored row. The expected text is built
  // with its length, since a picture is binary data and not a terminated string.
  TRequestPtr reply = Run(Module.Get(), admin.Get(), "GetSectionBitmap", "PageID=11");
  EXPECT_EQ(AnsiString("BM\x01\x02", 4), StreamText(reply->NodeByName("Result", false)));
  // Entry 12 exists but was never given a picture, so its reply holds no bytes.
  EXPECT_EQ("", StreamText(Run(Module.Get(), admin.Get(), "GetSectionBitmap", "PageID=12")->NodeByName("Result", false)));
  EXPECT_TRUE(Configurator->GetSectionBitmap(11, empty.Get()));
  EXPECT_EQ(4, none.Size());
}

TEST_F(ConfigServicesTest, TheWorkPlaceEditorsPickLists) {
  TComPtr<TPlaceSession> admin = PlaceSession("admin");
  struct Case {
    const char* Params;
    std::vector<AnsiString> Pairs;
  };
  // The object type selects the list: the Interfaces rows of kind 0, those of kind 1, or the
  // sections of the work place given by ID. Work place 1 has four entries, but its modules 13 and
  // 14 are not offered as sections. A type without a list of its own gives an empty reply.
  const Case cases[] = {
      {"ObjType=24045", {"Касса=7"}},
      {"ObjType=24053", {"Настройка=8", "Пропавший=9"}},
      {"ObjType=24047,ID=1", {"Касса=11", "Касса валютная=12"}},
      {"ObjType=24047,ID=2", {"Только касса=21"}},
      {"ObjType=1390", {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.Pairs, Pairs(Run(Module.Get(), admin.Get(), "GetWPFieldValues", c.Params))) << c.Params;
}

TEST_F(ConfigServicesTest, TheModulesOwnToolsAndTheUpdateItemForAdministrators) {
  struct Case {
    const char* What;
    bool Admin, ConfigRight, Super;
    const char* CommonAudit;
    bool UpdateItem;
  };
  // The update item needs both the administrator flag and the configuration right. Common audit
  // then hides it again, except from a super user. The rows differ in few flags, so a failing row
  // points to the condition that broke.
  const Case cases[] = {
      {"plain user", false, true, false, "0", false},
      {"administrator without the configuration right", true, false, false, "0", false},
      {"administrator", true, true, false, "0", true},
      {"administrator under common audit", true, true, false, "1", false},
      {"super user under common audit", true, true, true, "1", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    TComPtr<TPlaceSession> session = PlaceSession("u");
    session->Admin = c.Admin;
    session->ConfigRight = c.ConfigRight;
    session->Super = c.Super;
    // This setting belongs to the project and not to the session, so it is written anew for each
    // case and does not carry over.
    Project->Settings["CommonAudit"] = c.CommonAudit;
    TRequestPtr reply = Run(Module.Get(), session.Get(), "GetTools", "");
    qrv::TXMLNodes* button = reply->NodeByName("Result\\Buttons\\Button", false);
    // The button is expected in each case, whatever the rights; the assertion stops before a
    // missing node would be used.
    ASSERT_TRUE(button);
    EXPECT_EQ("Установки системы", button->GetValue("Hint"));
    EXPECT_EQ("79", button->GetValue("Image"));
    EXPECT_EQ("config", button->GetValue("Module"));
    EXPECT_EQ("SetupProjectParams", button->GetValue("Token"));
    EXPECT_EQ(101, button->Tag());
    // The path leads through the menu's captions, and with false a missing node gives null, which
    // is how the item's absence is seen.
    qrv::TXMLNodes* item = reply->NodeByName("Result\\MenuBar\\Сервис\\Установить обновление", false);
    EXPECT_EQ(c.UpdateItem, item != nullptr);
    if (item) {
      EXPECT_EQ("ProcessUpdates", item->GetValue("Token"));
    }
  }
  // With JSON=1 the same button carries a different Image value from the number 79 that the plain
  // call gives.
  TRequestPtr json = Run(Module.Get(), PlaceSession("u").Get(), "GetTools", "JSON=1");
  const AnsiString picture = json->NodeByName("Result\\Buttons\\Button", false)->GetValue("Image");
  EXPECT_NE("79", picture) << "browsers get the picture from the image resources";
  EXPECT_FALSE(picture.empty());
}

TEST_F(ConfigServicesTest, AWorkPlaceCollectsTheToolsOfItsModules) {
  // The second argument is the work place's name; this one has the module entries 13 and 14.
  TComPtr<TPlaceSession> clerk = PlaceSession("clerk", "Бухгалтер");
  TRequestPtr reply = Run(Module.Get(), clerk.Get(), "GetWorkPlaceTools", "");
  // The request was sent as GetWorkPlaceTools but comes back under the command that a single
  // module answers.
  EXPECT_EQ("GetTools", reply->Get_Token());
  qrv::TXMLNodes* buttons = reply->NodeByName("Result\\Buttons", false);
  ASSERT_TRUE(buttons) << "the configuration module is one of the work place's modules";
  // The one button comes from entry 13, the configuration module itself; entry 14 leads to the
  // unregistered class and must not stop the collection.
  EXPECT_EQ(1, buttons->GetNodeCount()) << "a module that cannot be bound is skipped";
  // One work place has a section but no modules, the other does not exist. Both replies lack the
  // Result node altogether, where an empty button list might be expected.
  for (const char* place : {"Кассир", "Нет такого"}) {
    TRequestPtr none = Run(Module.Get(), PlaceSession("u", place).Get(), "GetWorkPlaceTools", "");
    EXPECT_FALSE(none->NodeByName("Result", false)) << place;
  }
}

TEST_F(ConfigServicesTest, EveryChangeOfAWorkPlaceIsCounted) {
  TComPtr<qrv::ICorvaneSetup> setup = Bind<qrv::ICorvaneSetup>();
  // Taken as a starting point, so the test does not depend on what the counter held before.
  const Integer start = Configurator->GetWorkPlaceChanges();
  setup->SetMinWage(2024, 1, 19242);
  EXPECT_EQ(start, Configurator->GetWorkPlaceChanges()) << "other tables do not count";
  TComPtr<TPlaceSession> admin = PlaceSession("admin");
  admin->Admin = true;
  qrv::TXMLNodes posted("Picture");
  posted.Data()->WriteBuffer("BM", 2);
  Run(Module.Get(), admin.Get(), "SetSectionBitmap", "PageID=11", Posted(posted));
  // Entries 11 and 21 belong to different work places, yet both add to the same counter.
  Run(Module.Get(), admin.Get(), "SetSectionBitmap", "PageID=21", Posted(posted));
  EXPECT_EQ(start + 2, Configurator->GetWorkPlaceChanges());
}

// The organisations module names the main organisation.
class TOrganizations : public plat::TInterfaced<plat::TInterfacedObject, qrv::IOrganizations> {
 public:
  // With 0 the module names no main organisation, and the configuration then relies on its own
  // stored row.
  Integer Main = 0;
  std::vector<Integer> Stored;  // what the configuration reported storing
  AnsiString GetOrganizationName(Integer) override { return AnsiString(); }
  Integer GetMainOrganization() override { return Main; }
  // Keeps the reports in order, so that the test can compare the whole sequence at its end.
  void MainOrganizationStored(Integer orgID) override { Stored.push_back(orgID); }
};

TEST_F(ConfigServicesTest, TheMainOrganisationComesFromTheOrganisationsModule) {
  TComPtr<qrv::ICorvaneSetup> setup = Bind<qrv::ICorvaneSetup>();
  TComPtr<TPlaceSession> plain = PlaceSession("u");
  TComPtr<TPlaceSession> typed = PlaceSession("t");
  // A session with an organisation type has its own row for a setting, separate from the common
  // row with type 0.
  typed->OrgType = 5;
  TComPtr<TOrganizations> organizations(plat::Construct<TOrganizations>());
  Project->Interfaces[qrv::IOrganizations::IID] = organizations.Get();

  setup->SetSetupParam(plain.Get(), "Организация", 3);
  EXPECT_EQ("3", Scalar(System.get(), "select IntVal from IntParams where Name = 'Организация' and OrgTypeCls = 0"))
      << "stored while the organisations module names none";
  EXPECT_EQ(3, setup->GetSetupParam(plain.Get(), "Организация")) << "the stored row while the module names none";
  // From here the module names 40 while the stored value is 3. Reading gives 40, and writing 4 is
  // refused because the two differ, so the row keeps 3.
  organizations->Main = 40;
  EXPECT_EQ(40, setup->GetSetupParam(plain.Get(), "Организация"));
  setup->SetSetupParam(plain.Get(), "Организация", 4);
  EXPECT_EQ("3", Scalar(System.get(), "select IntVal from IntParams where Name = 'Организация' and OrgTypeCls = 0"))
      << "not stored once the organisations module names another";
  // Now the module names 3, the same value as the stored row, so writing 4 goes through and is
  // reported.
  organizations->Main = 3;
  setup->SetSetupParam(plain.Get(), "Организация", 4);
  EXPECT_EQ("4", Scalar(System.get(), "select IntVal from IntParams where Name = 'Организация' and OrgTypeCls = 0"))
      << "stored when the module names the stored one";
  // The typed session first falls back to the module's 40. Its own value 55 is then stored and
  // wins, although the module names another organisation: the comparison applies only to the
  // common value.
  organizations->Main = 40;
  EXPECT_EQ(40, setup->GetSetupParam(typed.Get(), "Организация")) << "no row for the type yet";
  setup->SetSetupParam(typed.Get(), "Организация", 55);
  EXPECT_EQ(55, setup->GetSetupParam(typed.Get(), "Организация"));
  EXPECT_EQ(organizations->Stored, (std::vector<Integer>{3, 4}))
      << "told of each common value stored, not of a refused one nor of a type's own";
  // The entry is removed while the object still exists, so nothing can reach it through the
  // project afterwards.
  Project->Interfaces.erase(qrv::IOrganizations::IID);
}

}  // namespace
