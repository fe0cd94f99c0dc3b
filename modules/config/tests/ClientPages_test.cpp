// What the web client stores and reads through the configuration module:
// the grid state per user, section and object type, and help pages kept in
// the configuration registry, a section's own page before the general one.
#include "ConfigFixture.h"

namespace {

using namespace configtest;

class ClientPagesTest : public TConfigFixture {
 protected:
  void SetUp() override {
    TConfigFixture::SetUp();
    Config->ExecQuickQuery("insert into WorkPlaceMap (ID, WorkPlaceID, OrderNo, Deep, Caption, IntfType) "
                           "values (31, 1, 1, 0, 'Касса', 0)");
    Config->ExecQuickQuery("insert into WorkPlaceMap (ID, WorkPlaceID, OrderNo, Deep, Caption, IntfType) "
                           "values (32, 1, 2, 0, 'Банк', 0)");
    Module->ReopenData();
  }
  void HelpPage(const AnsiString& path, const AnsiString& page, const AnsiString& extension) {
    qrv::TRegistryHelper helper(Project.Get());
    ASSERT_TRUE(helper.OpenPath("HTML Help\\" + path, qrv::IConfigRegistry::IID));
    plat::TMemoryStream bytes;
    bytes.WriteBuffer(page.data(), static_cast<Integer>(page.size()));
    bytes.SetPosition(0);
    helper.WriteStream("index", &bytes);
    helper.WriteString("extension", extension);
  }
  static AnsiString State(qrv::TXMLNodes& tree, const AnsiString& state) {
    tree.SetValue("State", state);
    return Posted(tree);
  }
};

TEST_F(ClientPagesTest, GridStateIsKeptPerUserSectionAndObjectType) {
  TComPtr<TPlaceSession> anna = PlaceSession("anna");
  TComPtr<TPlaceSession> boris = PlaceSession("boris");
  qrv::TXMLNodes posted("Grid");
  Run(Module.Get(), anna.Get(), "SaveGridState", "SectionID=31,ObjType=2210", State(posted, "ширины=10;20"));
  Run(Module.Get(), anna.Get(), "SaveGridState", "SectionID=31,ObjType=2211", State(posted, "другая"));
  Run(Module.Get(), boris.Get(), "SaveGridState", "SectionID=31,ObjType=2210", State(posted, "своя"));
  Run(Module.Get(), boris.Get(), "SaveGridState", "SectionID=32,ObjType=2210", "");  // nothing posted
  auto load = [&](TPlaceSession* session, const AnsiString& params) {
    return Run(Module.Get(), session, "LoadGridState", params)->NodeByName("Result", false)->GetValue("State");
  };
  EXPECT_EQ("ширины=10;20", load(anna.Get(), "SectionID=31,ObjType=2210"));
  EXPECT_EQ("другая", load(anna.Get(), "SectionID=31,ObjType=2211"));
  EXPECT_EQ("своя", load(boris.Get(), "SectionID=31,ObjType=2210"));
  EXPECT_EQ("", load(boris.Get(), "SectionID=32,ObjType=2210"));
  EXPECT_EQ("", load(anna.Get(), "SectionID=32,ObjType=2210"));
}

TEST_F(ClientPagesTest, HelpPagesPreferTheSectionsOwnNode) {
  HelpPage("Касса", "<h1>Касса</h1>", "htm");
  HelpPage("Касса\\Касса", "<h1>Касса: раздел</h1>", "html");
  HelpPage("Пустая", "", "htm");
  TComPtr<TPlaceSession> clerk = PlaceSession("clerk");
  struct Case {
    const char* Params;
    const char* Page;  // "" when no page is found
    const char* Type;
  };
  const Case cases[] = {
      {"Path=Касса,SectionID=31", "<h1>Касса: раздел</h1>", "html"},
      {"Path=Касса,SectionID=32", "<h1>Касса</h1>", "htm"},  // no node for the caption "Банк"
      {"Path=Касса,SectionID=0", "<h1>Касса</h1>", "htm"},
      {"Path=Нет,SectionID=31", "", ""},
      {"Path=Пустая", "", ""},  // an index without data
      {"Path=,SectionID=31", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Params);
    TRequestPtr reply = Run(Module.Get(), clerk.Get(), "GetHTMLHelpPage", c.Params);
    qrv::TXMLNodes* result = reply->NodeByName("Result", false);
    if (*c.Page == 0) {
      EXPECT_FALSE(result);
      continue;
    }
    ASSERT_TRUE(result);
    EXPECT_EQ(c.Page, StreamText(result));
    EXPECT_EQ(c.Type, result->GetValue("Type"));
    EXPECT_EQ(0u, result->GetValue("ViewIdent").rfind("RegHelp", 0));
    EXPECT_GT(std::stoi(result->GetValue("ViewIdent").substr(7)), 0) << "the entry's row number";
  }
}

}  // namespace
