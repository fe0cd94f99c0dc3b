// The page of a subdivision's built-in object: a parameter dialog of the
// session filled once from its parameter set and exchanging values with the
// subdivision, or a section of another class started by its program. Only
// configured objects open, and only their own programs run.
#include "DepartsFixture.h"

#include "ParamsX.h"

namespace {

using namespace departstest;

// The section class of the test library, which reports what it refreshes.
constexpr const char* TestSectionCLSID = "{6E0F5A10-1C2B-4D3E-8F40-1A2B3C4D5E03}";
constexpr const char* ObjectsPath = "Конфигурация\\Структурные подразделения\\Встроенные объекты";

// Sets up two built-in objects for the tests below. "Параметры" has no CLSID and opens as a
// parameter dialog; "Страница" names the test library's section class. The script machine is a
// recorder: the tests read from it which dialogs were opened and which programs ran.
class DepartsSectionTest : public DepartsFixture {
 protected:
  void SetUp() override {
    DepartsFixture::SetUp();
    Configure("Параметры", "", 21, 20);
    Configure("Страница", TestSectionCLSID, 31, 30);
    Map = Bind<qrv::IParamSettings>()->FindParamSet("Структурные подразделения\\Параметры", plat::WordTrue);
    Machine = TComPtr<TMachine>(plat::Construct<TMachine>());
    Project->Interfaces[qrv::IABLMachine::IID] = TComPtr<qrv::IABLMachine>(Machine.Get());
    // Subdivision 2 has no image of its own, so the picture 7 read through its dialog later can
    // only come from subdivision 1, one level up the code.
    Load({{.ID = 1, .Code = Code(1), .Name = "Главная", .Image = 7}, {.ID = 2, .Code = Code(1, 1), .Name = "Отдел"}});
  }
  // Writes one object under ObjectsPath. An empty clsid leaves the CLSID value out altogether,
  // which is what makes the object a parameter dialog. The method returns void because the ASSERT
  // macros need that.
  void Configure(const AnsiString& name, const AnsiString& clsid, Integer handler, Integer start) {
    qrv::TRegistryHelper helper(Project.Get());
    ASSERT_TRUE(helper.OpenPath(AnsiString(ObjectsPath) + "\\" + name, qrv::IConfigRegistry::IID));
    if (!clsid.empty()) helper.WriteString("CLSID", clsid);
    helper.WriteInteger("Обработка", handler);
    helper.WriteInteger("Инициализация", start);
  }
  // Sends the command and keeps its reply in Replies, since the node returned is a bare pointer
  // into that reply and must stay valid for the rest of the test. The result is null when the
  // reply has no "Result" node, which is how a refusal shows.
  qrv::TXMLNodes* Section(const TParams& params) {
    Replies.push_back(Command(Admin.Get(), "GetParamSection", params));
    return Replies.back()->NodeByName("Result");
  }
  // The parameter set the dialog must be filled from; it is compared with both the dialog's Loaded
  // list and its Tag.
  Integer Map = 0;
  TComPtr<TMachine> Machine;
  std::vector<TRequestPtr> Replies;
};

TEST_F(DepartsSectionTest, AParameterDialogFilledOnceAndBoundToTheSubdivision) {
  qrv::TXMLNodes* result = Section({{"ID", "2"}, {"Name", "Параметры"}});
  ASSERT_TRUE(result);
  // The object's name becomes the path "DepSection-Параметры", and the session keeps the dialog
  // under it.
  ASSERT_EQ(Machine->Dialogs.count("DepSection-Параметры"), 1u);
  TDialog* dialog = Machine->Dialogs["DepSection-Параметры"].Get();
  // Loaded grows with each filling, so one entry equal to Map shows both the right set and a
  // single filling.
  EXPECT_EQ(dialog->Loaded, std::vector<Integer>{Map});
  EXPECT_EQ(dialog->Tag, Map);
  EXPECT_EQ(dialog->Title, "");
  EXPECT_EQ(dialog->Nodes.GetIntVal("ObjRef"), 2);
  EXPECT_EQ(result->GetIntVal("Department"), 2);
  EXPECT_EQ(result->GetValue("Dialog"), "{55682830-87CC-41E5-95AA-B4EC38177C48}") << "the whole dialog written";
  EXPECT_EQ(result->GetValue("CLSID"), "{D8402CE6-6582-4F0D-A82D-C2D9CA73F79E}");
  // The description is copied out because it is the only thing besides the ID that the second
  // request sends.
  const AnsiString info = result->GetValue("Info");
  EXPECT_NE(info.find("Path=DepSection-Параметры"), AnsiString::npos) << info;
  EXPECT_TRUE(Machine->Calls.empty()) << "a parameter dialog runs no program";

  // The dialog's items exchange their values with the subdivision.
  ASSERT_TRUE(dialog->Exchanger);
  // ObjRef has two meanings here. On the dialog it is the subdivision, 2; on an item it is the
  // value exchanged, which becomes 7.
  qrv::TXMLNodes* item = dialog->Nodes.NodeByName("Items", true)->CreateNode("Item");
  item->SetValue("ShortName", "Image");
  EXPECT_EQ(dialog->Exchanger->GetPropNodeValues(Admin.Get(), qrv::NodeInterface(item).Get()), 36);
  EXPECT_EQ(item->GetIntVal("ObjRef"), 7) << "the parent's picture";

  // Opened again, for another subdivision: not filled again; the
  // description sent back gives the values only.
  result = Section({{"ID", "1"}, {"Info", info}});
  ASSERT_TRUE(result);
  // The same dialog object is reused: its size is still 1 after the second opening, while ObjRef
  // has moved from 2 to 1.
  EXPECT_EQ(dialog->Loaded.size(), 1u);
  EXPECT_EQ(dialog->Nodes.GetIntVal("ObjRef"), 1);
  EXPECT_EQ(result->GetNodeValue("Props", "Exported"), "1");
  EXPECT_EQ(result->IndexOfName("Info"), -1) << "the description is not repeated";
  EXPECT_EQ(result->IndexOfName("Dialog"), -1);
}

TEST_F(DepartsSectionTest, AnotherSectionClassIsStartedByItsProgram) {
  // The object was configured as "Страница"; asking for it in lower case checks that names are
  // matched without regard to case.
  qrv::TXMLNodes* result = Section({{"ID", "2"}, {"Name", "страница"}});
  ASSERT_TRUE(result);
  EXPECT_EQ(result->GetValue("Section"), "Раздел");
  EXPECT_TRUE(result->GetBoolVal("HasSession")) << "the section got the session";
  EXPECT_EQ(result->GetValue("CLSID"), TestSectionCLSID);
  ASSERT_EQ(Machine->Calls.size(), 1u);
  // Opening by name runs the "Инициализация" program, 30. Opening by the returned description runs
  // the "Обработка" program, 31, so the two calls below differ only in how the section was asked
  // for.
  EXPECT_EQ(Machine->Calls[0].ProgID, 30) << "the start program";
  EXPECT_NE(plat::VarArrayGet(Machine->Calls[0].Params, {0}).AsInt64(), 0) << "the section's handle";
  EXPECT_EQ(plat::VarArrayGet(Machine->Calls[0].Params, {1}).AsInteger(), 2);
  const AnsiString info = result->GetValue("Info");
  result = Section({{"ID", "1"}, {"Info", info}});
  ASSERT_EQ(Machine->Calls.size(), 2u);
  EXPECT_EQ(Machine->Calls[1].ProgID, 31) << "the program that handles the page";
  EXPECT_EQ(result->GetValue("Section"), "Раздел");

  // Without a script machine the section still opens; nothing runs.
  Project->Interfaces.erase(qrv::IABLMachine::IID);
  // The fixture still holds the machine after the service is removed, so its call count can be
  // read and must stay at 2.
  result = Section({{"ID", "2"}, {"Name", "Страница"}});
  EXPECT_EQ(result->GetValue("Section"), "Раздел");
  EXPECT_EQ(Machine->Calls.size(), 2u);
}

TEST_F(DepartsSectionTest, OnlyConfiguredObjectsOpenAndOnlyTheirProgramsRun) {
  // The description that is accepted at the end of the test. The altered Info texts below each
  // differ from it in one part: the program, the class, the path of another object, or no path at
  // all. A refusal can therefore be put down to that part.
  const AnsiString page = "CLSID=" + AnsiString(TestSectionCLSID) + ",Path=DepSection-Страница,ProgID=31";
  const TParams forged[] = {
      {{"Name", "Параметры\\..\\Страница"}},
      {{"Name", "Нет такой"}},
      {{"Name", ""}},
      {{"Info", "CLSID=" + AnsiString(TestSectionCLSID) + ",Path=DepSection-Страница,ProgID=99"}},
      {{"Info", "CLSID={6E0F5A10-1C2B-4D3E-8F40-1A2B3C4D5E01},Path=DepSection-Страница,ProgID=31"}},
      {{"Info", "CLSID=" + AnsiString(TestSectionCLSID) + ",Path=DepSection-Параметры,ProgID=31"}},
      {{"Info", "CLSID=" + AnsiString(TestSectionCLSID) + ",ProgID=31"}},
  };
  for (const TParams& params : forged) {
    // The case is const, so it is copied. The ID goes last to keep the text under test at
    // params[0], which the failure messages print.
    TParams withID = params;
    withID.emplace_back("ID", "2");
    EXPECT_EQ(Section(withID), nullptr) << params[0].second;
    // A null result is not enough: the refusal must come before a program runs or a dialog is
    // made.
    EXPECT_TRUE(Machine->Calls.empty()) << params[0].second;
    EXPECT_TRUE(Machine->Dialogs.empty()) << params[0].second;
  }
  ASSERT_TRUE(Section({{"ID", "2"}, {"Info", page}}));
  EXPECT_EQ(Machine->Calls.size(), 1u) << "the genuine description opens";
}

}  // namespace
