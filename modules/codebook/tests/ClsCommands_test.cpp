// The module's web commands: the tree of groups, the layout, the tools
// menu and the list of definitions (golden JSON), the grid with its actual
// flag and hidden items, record groups, item status, filters, restoring a
// configuration row, reopening, editing the definitions in the registry,
// the history of dated parameters and built-in object pages.
#include "CodeBookFixture.h"

#include "ABLX.h"
#include "CompPrj.h"
#include "ConfigX.h"
#include "LevelImages.h"
#include "RegistryX.h"

namespace {

using namespace codebooktest;

// The script name mapper: counts how often it was told to forget its types.
class TClsMapper : public plat::TInterfaced<plat::TInterfacedObject, qrv::IABLMapper> {
 public:
  Integer Resets = 0;
  // The other methods of the interface give empty answers, as the tests only need the counter.
  WordBool GetObjTypeModule(Integer, plat::TGUID&) override { return 0; }
  AnsiString GetObjTypeName(Integer) override { return {}; }
  void GetModuleObjTypeName(AnsiString&, qrv::IClientSession*, Integer, const AnsiString&) override {}
  Integer GetModuleObjType(qrv::IClientSession*, const AnsiString&, const AnsiString&) override { return 0; }
  Integer TemporaryObject(qrv::IClientSession*, const char*) override { return 0; }
  void TempObjectName(qrv::IClientSession*, plat::Integer, qrv::TText*) override {}
  void TypeListChanged() override { ++Resets; }
  const plat::Byte* GetCalcRangeConfig() override { return nullptr; }
};

class ClsCommandsTest : public TCodeBookFixture {
 protected:
  void SetUp() override {
    TCodeBookFixture::SetUp();
    Admin = NewAdmin("admin");
    // An ordinary session with rights -1 on the classifiers, but without the configuration right
    // until a test sets ConfigRight. The pair lets a test show what depends on the session.
    Clerk = NewSession("clerk");
    Clerk->DefaultRights = -1;
  }
  // Tests write the registry settings they need before this call, and the items go in after the
  // module has started.
  void StartFilled() {
    Start();
    Fill(otKESR, Expenses);
    Fill(otPositions, {{1, 10000000, "Бухгалтер"}, {2, 10100000, "Главный бухгалтер"}, {3, 20000000, "Кассир"}});
  }
  // With type 2450 and "ID=1" this gives "ObjType=2450,ID=1"; with an empty second argument no
  // comma is added.
  static AnsiString Params(Integer objType, const AnsiString& more = AnsiString()) {
    return "ObjType=" + std::to_string(objType) + (more.empty() ? AnsiString() : "," + more);
  }
  // "key:code:name" of every record in the table's order.
  AnsiString Items(Integer objType) { return Records(Levels(objType).get()); }

  TComPtr<TSession> Admin;
  TComPtr<TSession> Clerk;
};

// Premiums three levels down, with the path to them expanded.
const char* const Expanded =
    R"({"Current":"111010","Tree":{"items":[{"id":"100000","text":"(100000) Расходы","leaf":false,"expanded":true,)"
    R"("items":[{"id":"110000","text":"(110000) Оплата труда","leaf":false,"expanded":true,"items":[{"id":"111000",)"
    R"("text":"(111000) Заработная плата","leaf":false,"expanded":true,"items":[{"id":"111010",)"
    R"("text":"(111010) Премии","leaf":true,"expanded":true},{"id":"111020","text":"(111020) Надбавки",)"
    R"("leaf":true}]}]},{"id":"120000","text":"(120000) Приобретение","leaf":true}]},{"id":"200000",)"
    R"("text":"(200000) Поступления","leaf":true}]}})";

// Without a current item only the top level comes back. Current or ObjRef opens the path to the
// item: 111010 needs 100000, 110000 and 111000 expanded. GroupID=110000 returns only what lies
// below that group, so Current=200000, which is outside it, is echoed but expands nothing. For the
// positions the ids are keys, 2 and not 10100000. The unknown type 4242 gets no answer.
TEST_F(ClsCommandsTest, GroupTrees) {
  StartFilled();
  struct TCase {
    Integer ObjType;
    const char* Params;
    const char* Json;
  } const cases[] = {
      {otKESR, "", R"({"Tree":{"items":[{"id":"100000","text":"(100000) Расходы","leaf":false},)"
                   R"({"id":"200000","text":"(200000) Поступления","leaf":true}]}})"},
      {otKESR, "Current=111010", Expanded},
      {otKESR, "ObjRef=111010", Expanded},
      {otKESR, "ObjRef=111010,Current=111010", Expanded},
      {otKESR, "GroupID=110000,Current=200000",
       R"({"Current":"200000","Tree":{"items":[{"id":"111000","text":"(111000) Заработная плата","leaf":false}]}})"},
      {otKESR, "GroupID=110000,Current=111010",
       R"({"Current":"111010","Tree":{"items":[{"id":"111000","text":"(111000) Заработная плата","leaf":false,)"
       R"("expanded":true,"items":[{"id":"111010","text":"(111010) Премии","leaf":true,"expanded":true},)"
       R"({"id":"111020","text":"(111020) Надбавки","leaf":true}]}]}})"},
      {otPositions, "Current=2",
       R"({"Current":"2","Tree":{"items":[{"id":"1","text":"(010000000) Бухгалтер","leaf":false,"expanded":true,)"
       R"("items":[{"id":"2","text":"(010100000) Главный бухгалтер","leaf":true,"expanded":true}]},)"
       R"({"id":"3","text":"(020000000) Кассир","leaf":true}]}})"},
      {4242, "Current=2", "<none>"},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(Json(Admin.Get(), "GetGroupTree", Params(c.ObjType, c.Params)), c.Json) << c.ObjType << " " << c.Params;
}

// Separates what belongs to the session from what belongs to the classifier: the filter and the
// saved column state are set for Admin alone, so the clerk's КЭСР layout has neither, while the
// pages from the registry reach both.
TEST_F(ClsCommandsTest, TableLayouts) {
  // Each setting leaves its own trace in the layout: the letters turn the mask into aa.aa,
  // read-only takes the clerk's rights down to 0, and the full name adds the column Описание over
  // FULLNAME.
  Classifier("КФСР", [](qrv::TRegistryHelper& h) {
    h.WriteString("Используемые буквы", "АБ");
    h.WriteBoolean("Только чтение", true);
    h.WriteBoolean("Полное наименование", true);
  });
  // Each folder under Встроенные объекты becomes a line of Pages, expected in the order they are
  // made here and not by alphabet.
  Classifier("КЭСР\\Встроенные объекты\\Страница", [](qrv::TRegistryHelper& h) { h.WriteInteger("Обработка", 1); });
  Classifier("КЭСР\\Встроенные объекты\\Параметры", [](qrv::TRegistryHelper& h) { h.WriteInteger("Обработка", 2); });
  StartFilled();
  Module->GetContext(Admin.Get())->AppendFilter(Levels(otKESR).get(), 110000);
  // Saved under section 3, the same number the requests below pass as SectionID; otherwise the
  // state would not come back in Columns.
  qrv::SaveClientGridState(Admin.Get(), 3, otKESR, "ширины");
  struct TCase {
    TSession* Who;
    Integer ObjType;
    const char* Json;
  } const cases[] = {
      {Admin.Get(), otKESR,
       R"({"Rights":"-1","Mask":"#.#.##.#.#","Filter":"1","Pages":"Страница\r\nПараметры",)"
       R"("Columns":{"State":"ширины"}})"},
      // Read-only: the superuser keeps the rights, the clerk has none.
      {Admin.Get(), otKFSR, R"({"Rights":"-1","Mask":"aa.aa","Columns":{"Item":{"Name":"Описание",)"
                            R"("FieldName":"FULLNAME","EditStyle":"16","Width":"200"}}})"},
      {Clerk.Get(), otKFSR, R"({"Rights":"0","Mask":"aa.aa","Columns":{"Item":{"Name":"Описание",)"
                            R"("FieldName":"FULLNAME","EditStyle":"16","Width":"200"}}})"},
      // A configuration classifier for one who may not edit the configuration.
      {Clerk.Get(), otKESR, R"({"Rights":"0","Mask":"#.#.##.#.#","Pages":"Страница\r\nПараметры","Columns":{}})"},
      {Clerk.Get(), otPositions, R"({"Rights":"-1","Mask":"##.##.##.###","Columns":{}})"},
      {Clerk.Get(), 4242, "<none>"},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(Json(c.Who, "GetTableLayout", Params(c.ObjType, "SectionID=3")), c.Json) << c.ObjType;
}

TEST_F(ClsCommandsTest, ToolsMenuAndDefinitions) {
  // Номер 8 shows up below as object type 23008, and the backslash in Наименование splits the
  // title into sub-menu and entry. Скрытый has to keep the classifier out of the menu, yet not out
  // of the list of definitions.
  Classifier("Сметы", [](qrv::TRegistryHelper& h) {
    h.WriteInteger("Номер", 8);
    h.WriteString("Наименование", "Бюджетная классификация\\Сметы");
    h.WriteBoolean("Ключ", true);
    h.WriteBoolean("Данные", true);
    h.WriteBoolean("Скрытый", true);
    h.WriteBoolean("Форматированный", true);
  });
  StartFilled();
  // Opens КЭСР, so that it carries "Active":"1" in the list below, while КФСР and Сметы, which
  // nobody opened, do not.
  Levels(otKESR);
  const AnsiString tools = Json(Admin.Get(), "GetTools", "");
  // The second search joins this text to the opening of the sub-menu, so the entry has to be the
  // first one in it.
  const AnsiString kesrEntry =
      R"("Экономическая классификация расходов":{"Module":"ABLLib","Token":"SelectObject",)"
      R"("Params":"CLSID={CE060203-147F-11D5-98B1-000021E6A31F},ObjType=2450,OnlyView=1"})";
  EXPECT_NE(tools.find(R"({"MenuBar":{"Справочники":{"Классификаторы":{)"), AnsiString::npos) << tools;
  EXPECT_NE(tools.find(R"("Бюджетная классификация":{)" + kesrEntry), AnsiString::npos) << "one shared sub-menu";
  EXPECT_EQ(tools.find("Сметы"), AnsiString::npos) << "hidden";

  const AnsiString items = Json(Admin.Get(), "GetConfigItems", "");
  // Each text runs from brace to brace, so one attribute too many or too few fails the search,
  // while the rest of the list is not compared.
  for (const char* item :
       {R"({"ID":"1","Identifier":"КЭСР","Mask":"0.0.00.0.0","ObjType":"2450",)"
        R"("Title":"Бюджетная классификация\\Экономическая классификация расходов","Table":"KESR","Active":"1"})",
        R"({"ID":"2","Identifier":"КФСР","Mask":"00.00","ObjType":"2460",)"
        R"("Title":"Бюджетная классификация\\Функциональная классификация расходов","Table":"KFSR"})",
        R"({"ID":"13","Identifier":"Сметы","ObjType":"23008","Title":"Бюджетная классификация\\Сметы",)"
        R"("Table":"Smety","Options":"11","Flags":"10"})"})
    EXPECT_NE(items.find(item), AnsiString::npos) << item << "\n" << items;
}

// The page of the grid: "key|code|name" per row, "*" after a hidden one.
AnsiString ClsPage(qrv::TXMLNodes* answer) {
  // A missing answer or record set gives an empty text, which then shows up as a difference in the
  // test's own comparison.
  qrv::TXMLNodes* records = answer ? answer->NodeByName("RecordSet\\Records", false) : nullptr;
  AnsiString out;
  for (Integer r = 0; records && r < records->NodeCount(); ++r) {
    qrv::TXMLNodes* data = records->GetNode(r)->NodeByName("Data", false);
    AnsiString line;
    // Takes the first three values of a row at most and ignores later columns.
    for (Integer i = 0; data && i < data->Count() && i < 3; ++i) line += (i ? "|" : "") + data->Strings(i);
    // The hidden mark is read from the record's node, not from its Data.
    out += (r ? "/" : "") + line + (records->GetNode(r)->GetBoolVal("Hidden") ? "*" : "");
  }
  return out;
}

TEST_F(ClsCommandsTest, GridActualFlagHiddenItemsAndFilters) {
  StartFilled();
  // Two grids of one classifier are told apart by SectionID: section 1 is opened before the switch
  // is turned on, section 2 after it.
  const AnsiString grid = Params(otKESR, "SectionID=1");
  // 200000 is the second top item, key 7. Hiding it only sets a flag, so the page below still
  // lists it, with the star.
  Run(Itf(), Admin.Get(), "ChangeStatus", Params(otKESR, "ID=200000,Hidden=1"));
  EXPECT_EQ(Module->GetClsUserInfo(otKESR, 200000), codebook::cuiNotActual);
  auto answer = Table(Admin.Get(), "HandleTable", grid, *Records(0, 20));
  EXPECT_EQ(ClsPage(answer.get()), "1|1.0.00.0.0|Расходы/7|2.0.00.0.0|Поступления*");
  EXPECT_EQ(Json(Admin.Get(), "HandleTable", grid).find(R"("Actual")"), AnsiString::npos)
      << "a client without the switch sees every item";

  Run(Itf(), Admin.Get(), "ShowOnlyActual", Params(otKESR, "Value=1"));
  TRequestPtr request = Run(Itf(), Admin.Get(), "HandleTable", grid + ",CanChangeActual=1");
  EXPECT_TRUE(request->NodeByName("Result")->GetBoolVal("Actual"));
  // A grid opened while the switch is on shows the actual items alone.
  answer = Table(Admin.Get(), "HandleTable", Params(otKESR, "SectionID=2,CanChangeActual=1"), *Records(0, 20));
  EXPECT_EQ(ClsPage(answer.get()), "1|1.0.00.0.0|Расходы/2|1.1.00.0.0|Оплата труда/6|1.2.00.0.0|Приобретение")
      << "the hidden top item left out, the single top row expanded";
  // A grid opened before follows the switch when it is rebuilt, as it
  // follows its filters: both ways.
  qrv::TXMLNodes refresh("Request");
  refresh.SetValue("Command", "Refresh");
  // Switches on and then off again on the grid of section 1. The Refresh request rebuilds the
  // rows, and the request after it reads the page that is compared.
  for (const char* value : {"1", "0"}) {
    Run(Itf(), Admin.Get(), "ShowOnlyActual", Params(otKESR, AnsiString("Value=") + value));
    Table(Admin.Get(), "HandleTable", grid + ",CanChangeActual=1", refresh);
    answer = Table(Admin.Get(), "HandleTable", grid + ",CanChangeActual=1", *Records(0, 20));
    EXPECT_EQ(ClsPage(answer.get()), *value == '1'
                                         ? "1|1.0.00.0.0|Расходы/2|1.1.00.0.0|Оплата труда/6|1.2.00.0.0|Приобретение"
                                         : "1|1.0.00.0.0|Расходы/7|2.0.00.0.0|Поступления*")
        << "ShowOnlyActual " << value;
  }
  Run(Itf(), Admin.Get(), "ChangeStatus", Params(otKESR, "ID=200000,Hidden=0"));
  EXPECT_EQ(Module->GetClsUserInfo(otKESR, 200000), 0) << "the flag cleared";

  // Groups of the image: the row of an item's parent, and a group collapsed.
  answer = Table(Admin.Get(), "HandleTable", grid, *Records(0, 20));
  // Key 6 is 120000, whose parent 100000 stands in row 0.
  EXPECT_EQ(Json(Admin.Get(), "GetRecordGroup", grid + ",Key=6"), R"({"RecordIndex":"0"})");
  // In the last page compared, the children of row 0 were folded away; after this call keys 2 and
  // 6 stand between 1 and 7. Key 7 has no star any more, because its flag was cleared above.
  Run(Itf(), Admin.Get(), "RecordCollapsed", grid + ",RecordIndex=0");
  answer = Table(Admin.Get(), "HandleTable", grid, *Records(0, 20));
  EXPECT_EQ(ClsPage(answer.get()),
            "1|1.0.00.0.0|Расходы/2|1.1.00.0.0|Оплата труда/6|1.2.00.0.0|Приобретение/7|2.0.00.0.0|Поступления");

  codebook::TClassifiersContext* context = Module->GetContext(Admin.Get());
  // The filter is put straight into the session's context and taken away by the web command, which
  // shows that both work on the same context.
  context->AppendFilter(Levels(otKESR).get(), 110000);
  EXPECT_TRUE(context->IsFiltered(otKESR));
  Run(Itf(), Admin.Get(), "ResetFilter", Params(otKESR));
  EXPECT_FALSE(context->IsFiltered(otKESR));
}

// A posted definition list: one "Items" node per item, attributes as given.
AnsiString DefinitionPost(std::initializer_list<std::initializer_list<std::pair<const char*, AnsiString>>> items) {
  // Builds the request content that ChangeConfigItem receives: a node Items with a child for each
  // definition and a value for each pair.
  qrv::TXMLNodes tree;
  qrv::TXMLNodes* list = tree.NodeByName("Items", true);
  for (const auto& item : items) {
    qrv::TXMLNodes* node = list->CreateNode("Item");
    for (const auto& [name, value] : item) node->SetValue(name, value);
  }
  plat::TMemoryStream raw;
  tree.SaveRawStream(&raw);
  // Built from pointer and size, since raw stream data need not end in a zero and may contain one.
  return AnsiString(static_cast<const char*>(raw.Memory()), static_cast<size_t>(raw.Size()));
}

class ClsDefinitionsTest : public ClsCommandsTest {
 protected:
  void SetUp() override {
    ClsCommandsTest::SetUp();
    // The mapper is in place before StartFilled starts the module. The refusal test ends with
    // Resets at 0, so starting and filling must not count as a change of types.
    Project->Interfaces[qrv::IABLMapper::IID] = TComPtr<plat::IInterface>(Mapper.Get());
    StartFilled();
  }
  // "entry=value" of the folder's entries, its order number last.
  AnsiString Folder(const AnsiString& name) {
    qrv::TRegistryHelper helper(Project.Get());
    if (!helper.OpenPath(AnsiString(codebook::ClassifiersPath) + "\\" + name, qrv::IConfigRegistry::IID) ||
        !helper.CurrentNode()->Exists())
      return "<none>";
    qrv::TAnsiStrings entries;
    entries.SetText(helper.CurrentNode()->EntryNames());
    // Sorted, so that the expected text does not depend on the order in which the entries were
    // written.
    entries.Sort();
    AnsiString text;
    for (Integer i = 0; i < entries.Count(); ++i)
      text += entries.Strings(i) + "=" + helper.ReadString(entries.Strings(i)) + ";";
    return text + "#" + std::to_string(helper.CurrentNode()->Get_OrderNo());
  }
  void Post(TSession* who, const AnsiString& content) { Run(Itf(), who, "ChangeConfigItem", "", content); }
  TComPtr<TClsMapper> Mapper{plat::Construct<TClsMapper>()};
};

TEST_F(ClsDefinitionsTest, ItemsAreWrittenDeletedAndTheClassifiersRebuiltOnce) {
  // Held across the post: the old object stays alive, so a rebuilt one cannot turn up at the same
  // address and the comparison below means something.
  const TClsLevelsRef before = Levels(otKESR);
  // A new definition and a built-in one in a single post. Type 23007 is stored as Номер=7, which
  // is also the folder's order number. Options 3 (1 + 2) and Flags 5 (1 + 4) have two bits each
  // and show up as four entries set to 1: Данные, Ключ, Полное наименование and Только чтение.
  Post(Admin.Get(), DefinitionPost({{{"Identifier", "Сметы"}, {"ObjType", "23007"}, {"Mask", "000"},
                                     {"Title", "Прочие\\Сметы"}, {"Table", "Estimates"}, {"Options", "3"},
                                     {"Flags", "5"}},
                                    {{"Identifier", "КЭСР"}, {"ObjType", "2450"}, {"Letters", "АБ"}}}));
  EXPECT_EQ(Folder("Сметы"), "Данные=1;Ключ=1;Маска=000;Наименование=Прочие\\Сметы;Номер=7;"
                             "Полное наименование=1;Таблица=Estimates;Только чтение=1;#7");
  EXPECT_EQ(Folder("КЭСР"), "Используемые буквы=АБ;#0") << "no number for a built-in type";
  EXPECT_EQ(Mapper->Resets, 1) << "one rebuild for the whole post";
  EXPECT_NE(Levels(otKESR), before) << "the descriptions were rebuilt";
  codebook::TClsDescription estimates;
  // An ASSERT, because the checks after it read estimates, which mean nothing if the description
  // was not found.
  ASSERT_TRUE(Module->GetDescription(23007, estimates));
  EXPECT_EQ(estimates.TableName, "Estimates");
  EXPECT_TRUE(estimates.Has(codebook::coKey) && estimates.Has(codebook::coReadOnly));

  // Cleared bits and texts take their entries away; a deletion the folder.
  Post(Admin.Get(), DefinitionPost({{{"Identifier", "Сметы"}, {"ObjType", "23007"}, {"Options", "1"}}}));
  EXPECT_EQ(Folder("Сметы"), "Ключ=1;Маска=000;Номер=7;#7");
  Post(Admin.Get(), DefinitionPost({{{"Identifier", "Сметы"}, {"Command", "Delete"}}}));
  EXPECT_EQ(Folder("Сметы"), "<none>");
  EXPECT_FALSE(Module->GetDescription(23007, estimates));
  // Three posts in all, one rebuild for each, the deletion included.
  EXPECT_EQ(Mapper->Resets, 3);
}

TEST_F(ClsDefinitionsTest, RefusedItemsAndSessionsChangeNothing) {
  // A plain new definition, so its refusal comes from the session's missing right.
  Post(Clerk.Get(), DefinitionPost({{{"Identifier", "Сметы"}, {"ObjType", "23007"}}}));
  EXPECT_EQ(Folder("Сметы"), "<none>") << "no configuration right";
  // From here on the session has the right, so what is refused below is refused for its content.
  Clerk->ConfigRight = true;
  const AnsiString longName(300, 'x');
  // Each definition has its own defect: a path that leaves the folder, an overlong name, a table
  // name with SQL in it, an object type that is not accepted, an overlong mask and a missing
  // identifier. They share one post, so a single accepted item would show in the count of resets.
  Post(Clerk.Get(), DefinitionPost({{{"Identifier", "..\\X"}, {"ObjType", "23007"}},
                                    {{"Identifier", longName}, {"ObjType", "23007"}},
                                    {{"Identifier", "Сметы"}, {"Table", "x; drop table y"}},
                                    {{"Identifier", "Сметы"}, {"ObjType", "99999"}},
                                    {{"Identifier", "Сметы"}, {"Mask", "0000000000000"}},
                                    {{"Title", "без папки"}}}));
  EXPECT_EQ(Folder("Сметы"), "<none>");
  EXPECT_EQ(Folder("X"), "<none>");
  EXPECT_EQ(Folder(".."), "<none>");
  EXPECT_EQ(Folder(longName), "<none>");
  EXPECT_EQ(Mapper->Resets, 0) << "nothing processed, nothing rebuilt";
  // sqlite_master lists the tables of an SQLite database, so 0 means that the configuration
  // database has no table y.
  EXPECT_EQ(Scalar(Config.get(), "select count(*) from sqlite_master where name = 'y'"), "0");
}

TEST_F(ClsCommandsTest, ARestoredRowTakesTheConfigurationsValuesBack) {
  DataClassifier("Сметы", 8, "Estimates", "000", [](qrv::TRegistryHelper& h) { h.WriteBoolean("Конфигурация", true); });
  // Configuration rows appear in the classifier with their IDs negated: 1 and 2 become -1 and -2,
  // apart from the positive IDs of data rows.
  CreateTable(Config.get(), "Estimates", "(1, 100, 'Первая'), (2, 200, 'Вторая')");
  // Data row 10 has the same code, 200, as configuration row 2 and takes its place, so the
  // classifier shows two items and not three.
  CreateTable(System.get(), "Estimates", "(10, 200, 'Вторая своя')");
  Start();
  TClsLevelsRef levels = Levels(23008);
  EXPECT_EQ(Records(levels.get()), "-1:100:Первая 10:200:Вторая своя");
  // Restoring deletes data row 10, and the configuration's row with code 200 shows again. The
  // answer gives its ID, -2, because the item's key has changed from 10.
  EXPECT_EQ(Json(Clerk.Get(), "RestoreClsCode", Params(23008, "ID=10")), R"({"ID":"-2"})");
  EXPECT_EQ(Records(levels.get()), "-1:100:Первая -2:200:Вторая");
  EXPECT_EQ(Scalar(System.get(), "select count(*) from Estimates"), "0");
  EXPECT_EQ(Json(Clerk.Get(), "RestoreClsCode", Params(23008, "ID=-1")), "<none>") << "no data row behind it";
  EXPECT_EQ(Json(Clerk.Get(), "RestoreClsCode", Params(otKESR, "ID=1")), "<none>");
}

TEST_F(ClsCommandsTest, ReopeningReadsTheWholeTableAgain) {
  StartFilled();
  // Loads the table before the insert below, which goes straight to the database, so the loaded
  // copy knows nothing of 300000.
  Levels(otKESR);
  Config->ExecQuickQuery("insert into KESR (ID, CODE, NAME) values (8, 300000, 'Остатки')");
  const AnsiString params = Params(otKESR);
  // The refused call must also leave the loaded table alone: the name of 300000 is still empty
  // afterwards and appears only once the administrator has reopened the classifier.
  EXPECT_EQ(Json(Clerk.Get(), "ReopenClassifier", params), "<none>") << "neither administrator nor configurator";
  EXPECT_EQ(Name(otKESR, 300000, codebook::tkName), "");
  EXPECT_EQ(Json(Admin.Get(), "ReopenClassifier", params), R"({"Result":"1"})");
  EXPECT_EQ(Name(otKESR, 300000, codebook::tkName), "Остатки");
  EXPECT_EQ(Json(Admin.Get(), "ReopenClassifier", Params(4242)), "<none>");
}

}  // namespace
