// The work place menus of the configuration module: section levels that
// never jump by more than one, hidden sections whose children move up, the
// flat and the tree form, and every work place at once. Rights come from
// the real UserPrefs library.
#include "ConfigX.h"
#include "StoreFixture.h"
#include "UserPrefsX.h"

namespace {

using namespace storetest;

// The fixture fills two work places with menu rows of its own, and the tests ask for those menus
// in two ways: as a GetSectionList request through Module, and by a direct call through
// Configurator. Flat and Tree turn the returned nodes into short texts, so one comparison checks
// order, level and nesting together. SetUp binds the module first and inserts rows afterwards, so
// it has to end with ReopenData.
class WorkPlacesTest : public TStoreFixture {
 protected:
  void SetUp() override {
    TStoreFixture::SetUp();
    Configurator = Bind<qrv::IConfigurator>();
    ASSERT_TRUE(Configurator);
    // Module is a second interface of the object just bound, so requests and direct calls work on
    // the same data.
    ASSERT_TRUE(plat::SUCCEEDED(Configurator->QueryInterface(qrv::IProjectModule::IID, Module.PPV())));
    // The interface row with ID 7 stores this reference, and Entry points each menu row at 7; that
    // is how the GUID comes back as a section's CLSID.
    const Integer ref = Configurator->GetRefOfCLSID("{11111111-2222-3333-4444-555555555555}"_guid);
    for (const AnsiString& sql : std::initializer_list<AnsiString>{
             "insert into Interfaces (ID, Description, CLSIDRef, Kind) values (7, 'Книги', " + std::to_string(ref) + ", 0)",
             "insert into WorkPlace (ID, WorkPlaceName) values (1, 'Бухгалтер')",
             "insert into WorkPlace (ID, WorkPlaceName) values (2, 'Кадровик')",
             // ID, work place, order, level, caption, kind
             Entry(11, 1, 1, 0, "Главная", 0), Entry(12, 1, 2, 2, "Счета", 0), Entry(13, 1, 3, 2, "Проводки", 0),
             Entry(14, 1, 4, 1, "Отчёты", 0), Entry(15, 1, 5, 0, "Модуль", 1), Entry(21, 2, 1, 0, "Кадры", 0),
             Entry(22, 2, 2, 1, "Скрытый", 0), Entry(23, 2, 3, 2, "Приказы", 0), Entry(24, 2, 4, 2, "Табель", 0)})
      Config->ExecQuickQuery(sql);
    // Three bytes, 42 4D 00, which is the size the picture is checked for later.
    Config->ExecQuickQuery("update WorkPlaceMap set Image = X'424D00' where ID = 11");
    // The rows went in by plain SQL and not through the module, so its data is opened again before
    // a test reads it.
    Module->ReopenData();
  }
  void TearDown() override {
    // Both interfaces are let go before the base fixture takes down what they were bound from.
    Configurator.Reset();
    Module.Reset();
    TStoreFixture::TearDown();
  }
  // The caption goes between the quotes as it stands, so it must not hold an apostrophe.
  static AnsiString Entry(Integer id, Integer place, Integer order, Integer deep, const char* caption, Integer type) {
    return "insert into WorkPlaceMap (ID, IntfID, WorkPlaceID, OrderNo, Deep, Caption, IntfType, Height) values (" +
           std::to_string(id) + ", 7, " + std::to_string(place) + ", " + std::to_string(order) + ", " +
           std::to_string(deep) + ", '" + caption + "', " + std::to_string(type) + ", 30)";
  }
  // "ID:level" of each flat section.
  static std::vector<AnsiString> Flat(qrv::TXMLNodes* sections) {
    std::vector<AnsiString> rows;
    // A null group gives an empty list, so the result of a node lookup can be passed in unchecked.
    for (Integer i = 0; sections && i < sections->GetNodeCount(); ++i)
      rows.push_back(sections->GetNode(i)->GetValue("ID") + ":" + sections->GetNode(i)->GetValue("Deep"));
    return rows;
  }
  // The tree as "ID(children)" texts.
  static AnsiString Tree(qrv::TXMLNodes* group) {
    AnsiString out;
    for (Integer i = 0; group && i < group->GetNodeCount(); ++i) {
      qrv::TXMLNodes* item = group->GetNode(i);
      // Only "Item" nodes count as sections; the nested "Sections" group is reached by name from
      // its item. Item 11 with three children thus gives "11(12 13 14)".
      if (item->Name() != "Item") continue;
      out += (out.empty() ? "" : " ") + item->GetValue("ID");
      if (qrv::TXMLNodes* sub = item->NodeByName("Sections", false)) out += "(" + Tree(sub) + ")";
    }
    return out;
  }
  // The parameters are joined by commas, so a work place name used here must not contain one.
  TRequestPtr SectionList(TSession* session, const AnsiString& place, bool simple) {
    return Run(Module.Get(), session, "GetSectionList", "WorkPlace=" + place + ",Simple=" + (simple ? "1" : "0"));
  }

  TComPtr<qrv::IConfigurator> Configurator;
  TComPtr<qrv::IProjectModule> Module;
};

TEST_F(WorkPlacesTest, LevelsNeverJumpByMoreThanOne) {
  TRequestPtr flat = SectionList(nullptr, "Бухгалтер", true);
  qrv::TXMLNodes* sections = flat->NodeByName("Result\\Sections", false);
  // The stored levels 0, 2, 2, 1 come out as 0, 1, 1, 1: 12 and 13 may lie only one below 11, and
  // 14 keeps its 1. Row 15 has IntfType 1 and is left out.
  EXPECT_EQ((std::vector<AnsiString>{"11:0", "12:1", "13:1", "14:1"}), Flat(sections)) << "modules are no sections";
  qrv::TXMLNodes* first = sections->GetNode(0);
  EXPECT_EQ("Главная", first->GetValue("Name"));
  EXPECT_EQ("{11111111-2222-3333-4444-555555555555}", first->GetValue("CLSID"));
  EXPECT_EQ("30", first->GetValue("Height"));
  ASSERT_TRUE(first->DataOrNull());
  EXPECT_EQ(3, first->DataOrNull()->Size()) << "the picture, read on demand";

  TRequestPtr tree = SectionList(nullptr, "Бухгалтер", false);
  qrv::TXMLNodes* root = tree->NodeByName("Result\\Sections", false);
  EXPECT_EQ("11(12 13 14)", Tree(root));
  EXPECT_EQ(-1, root->Tag());
  EXPECT_TRUE(root->IsGroup());
  // The tag holds the corrected level: 12 is stored with 2 but reports 1. The root's -1 is one
  // above the top level 0.
  EXPECT_EQ(1, root->GetNode(0)->NodeByName("Sections", false)->GetNode(0)->Tag());
  EXPECT_TRUE(Flat(SectionList(nullptr, "Нет такого", true)->NodeByName("Result\\Sections", false)).empty())
      << "an unknown work place adds nothing";
}

TEST_F(WorkPlacesTest, AHiddenSectionsChildrenMoveUpToItsLevel) {
  TComPtr<TSession> admin = NewSession("admin");
  admin->Admin = true;
  TComPtr<TSession> clerk = NewSession("clerk");
  clerk->DefaultRights = 8;
  TComPtr<qrv::IUserConfig> rights = Bind<qrv::IUserConfig>();
  TComPtr<qrv::IProjectModule> prefs;
  ASSERT_TRUE(plat::SUCCEEDED(rights->QueryInterface(qrv::IProjectModule::IID, prefs.PPV())));
  // Only entry 22 gets the value 0; the clerk's default of 8 still shows 21, 23 and 24.
  Run(prefs.Get(), admin.Get(), "SetUserRights", "UserName=clerk,ObjType=24045,ObjRef=22,Value=0");

  // With 22 gone from level 1, its children 23 and 24 rise from 2 to 1 and hang directly under 21.
  EXPECT_EQ((std::vector<AnsiString>{"21:0", "23:1", "24:1"}),
            Flat(SectionList(clerk.Get(), "Кадровик", true)->NodeByName("Result\\Sections", false)));
  EXPECT_EQ("21(23 24)", Tree(SectionList(clerk.Get(), "Кадровик", false)->NodeByName("Result\\Sections", false)));
  EXPECT_EQ("21(22(23 24))", Tree(SectionList(admin.Get(), "Кадровик", false)->NodeByName("Result\\Sections", false)))
      << "the administrator sees everything";
  // A default of 0 hides the entries that have no right of their own, so nothing is left to move
  // up.
  clerk->DefaultRights = 0;
  EXPECT_EQ("", Tree(SectionList(clerk.Get(), "Кадровик", false)->NodeByName("Result\\Sections", false)));
}

TEST_F(WorkPlacesTest, TheSessionsMenuAndEveryWorkPlaceAtOnce) {
  qrv::TXMLNodes own("Sections");
  EXPECT_TRUE(Configurator->GetWorkPlaceSections("Бухгалтер", qrv::NodeInterface(&own).Get(), nullptr));
  EXPECT_EQ("11(12 13 14)", Tree(&own));
  qrv::TXMLNodes none("Sections");
  EXPECT_FALSE(Configurator->GetWorkPlaceSections("Нет такого", qrv::NodeInterface(&none).Get(), nullptr));
  qrv::TXMLNodes all("Places");
  // An empty name asks for every work place: each becomes one child of the group, with its
  // sections directly beneath it, so Tree is called on that child without a "Sections" lookup.
  EXPECT_TRUE(Configurator->GetWorkPlaceSections("", qrv::NodeInterface(&all).Get(), nullptr));
  ASSERT_EQ(2, all.GetNodeCount());
  EXPECT_EQ("-1", all.GetNode(0)->GetValue("ID"));
  EXPECT_EQ("Бухгалтер", all.GetNode(0)->GetValue("Name"));
  EXPECT_EQ("11(12 13 14)", Tree(all.GetNode(0)));
  // No session is given, so the right set for one user plays no part and 22 is shown with its
  // children.
  EXPECT_EQ("21(22(23 24))", Tree(all.GetNode(1)));
}

}  // namespace
