// Scripts' in-memory tables: their own sorting hook, column settings, the
// grid's state and columns, the JSON export, a table shown in a client's
// grid dialog, and the query a script runs through its session.
#include "ABLErrors.h"
#include "ClientContext.h"
#include "GlobalCalls.h"
#include "PrjDataMan.h"
#include "RunnerFixture.h"
#include "ScriptedClient.h"
#include "uCPUStaticSet.h"
#include "uScriptFields.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using namespace runnertest;
using ablrunner::TCPUStaticSet;
using ablrunner::TContextQueryManager;
using ablrunner::PCPUFieldInfo;
using qrvtest::TScriptedClient;

// The global procedure that shows a table to the user.
constexpr Integer ShowDataSetProc = 1019;

// The concrete field type is returned so that a caller can chain calls the base class may lack,
// such as SetDisplayLabel. A size of 0 means SetSize is not called and the class keeps its own
// default. SetDataSet comes last, so the field joins the table with its name and size already in
// place.
template <class F>
F* AddField(qrv::TStaticSet* set, const char* name, Integer size = 0) {
  auto* field = plat::Construct<F>(set);
  field->SetFieldName(name);
  if (size > 0) field->SetSize(size);
  field->SetDataSet(set);
  return field;
}

// The "item" nodes the columns were packed into.
std::vector<TXMLNodes*> PackedColumns(TCPUStaticSet& set, TXMLNodes& tree) {
  // PackColumnsNode takes the interface, not the class, hence the query. The returned node
  // pointers belong to the caller's tree, which therefore has to outlive the vector.
  plat::TComPtr<qrv::IXMLNodes> itf;
  tree.QueryInterface(qrv::IXMLNodes::IID, itf.PPV());
  set.PackColumnsNode(itf.Get());
  std::vector<TXMLNodes*> items;
  for (Integer i = 0; i < tree.NodeCount(); ++i) items.push_back(tree.GetNode(i));
  return items;
}

class CPUStaticSetTest : public TSessionFixture {
 protected:
  // Each test gets a new table, closed and without fields. A test adds its fields before calling
  // Open.
  plat::TOwned<TCPUStaticSet> Set{plat::Construct<TCPUStaticSet>()};
};

TEST_F(CPUStaticSetTest, SortsThroughItsHookOnlyWhenItMust) {
  AddField<ablrunner::TABLStringField>(Set.get(), "Name", 20);
  Set->Open();
  EXPECT_FALSE(Set->HasCompareHook()) << "the data layer orders alone";
  // The need for a hook is judged at open, so the table is closed before the second field is added
  // and then opened again.
  Set->Close();
  AddField<ablrunner::TStringNumberField>(Set.get(), "Number", 20);
  Set->Open();
  EXPECT_TRUE(Set->HasCompareHook()) << "a natural-order field installs it at the next open";
  // The values separate natural order from byte order. Runs of digits compare as numbers and
  // letter case does not count, so 9 < 10 < 100 gives a9, a9b, a10, A100; plain bytes would put
  // A100 first and a10 before a9.
  for (const char* text : {"a10", "a9", "A100", "a9b"}) {
    Set->Append();
    Set->FieldByName("Number")->SetAsString(text);
    Set->FieldByName("Name")->SetAsString(text);
    Set->Post();
  }
  Set->SetIndexFieldNames("Number");
  std::vector<AnsiString> order;
  for (Set->First(); !Set->Eof(); Set->Next()) order.push_back(Set->FieldByName("Number")->AsString());
  EXPECT_EQ((std::vector<AnsiString>{"a9", "a9b", "a10", "A100"}), order);

  Set->SetCompareStrings(true);
  // The index is set again after the switch, this time on the plain string field. Digits now
  // compare as characters, so "a9b" goes after "a10" because '9' follows '1'. Only the last place
  // is checked.
  Set->SetIndexFieldNames("Name");
  order.clear();
  for (Set->First(); !Set->Eof(); Set->Next()) order.push_back(Set->FieldByName("Name")->AsString());
  ASSERT_EQ(4u, order.size());
  EXPECT_EQ("a9b", order.back()) << "strings compared with letter case by the locale";
}

TEST_F(CPUStaticSetTest, ColumnRecordsAreFoundInAnyCaseAndStartWithTheirDefaults) {
  // The last argument decides whether a missing record is created. With false the lookup fails and
  // the pointer stays null; with true the record is made with its defaults. The upper-case lookup
  // has to return the same pointer, which is why the count stays at 1.
  PCPUFieldInfo info = nullptr;
  EXPECT_FALSE(Set->CheckFieldInfo("Сумма", info, false));
  EXPECT_EQ(nullptr, info);
  ASSERT_TRUE(Set->CheckFieldInfo("Сумма", info, true));
  EXPECT_EQ(ablrunner::ColumnSortFilterBits, info->Options);
  EXPECT_EQ(0, info->EditStyle);
  PCPUFieldInfo again = nullptr;
  ASSERT_TRUE(Set->CheckFieldInfo("СУММА", again, false));
  EXPECT_EQ(info, again);
  EXPECT_EQ(1, Set->FieldInfoCount());
  // The group bit enters a record's defaults when the record is created, so the option is set
  // before the new column is looked up.
  Set->SetOptions(qrv::TStaticDataOptions{qrv::sdoAllowGroups});
  ASSERT_TRUE(Set->CheckFieldInfo("Группа", info, true));
  EXPECT_EQ(ablrunner::ColumnSortFilterBits | ablrunner::ColumnGroupBit, info->Options);

  // Index 1 keeps its value. Index 2 is out of range: the write is dropped without an error, and
  // reading it, or a negative index, gives 0.
  Set->SetEvent(1, 7);
  Set->SetEvent(2, 9);
  EXPECT_EQ(7, Set->GetEvent(1));
  EXPECT_EQ(0, Set->GetEvent(2));
  EXPECT_EQ(0, Set->GetEvent(-1));
}

TEST_F(CPUStaticSetTest, GridStateKeepsStoredValuesButCountsTheColumnsAnew) {
  AddField<ablrunner::TABLInt32Field>(Set.get(), "ID");
  AddField<ablrunner::TABLStringField>(Set.get(), "Name", 20);
  Set->Open();
  Set->SetIndexFieldNames("Name");
  // The state is text with one Name=Value per line. Stored Options come back as given, while the
  // stored ColumnCount of 99 gives way to the real count of 2 fields.
  Set->SetGridState("Options=1\r\nColumnCount=99");
  qrv::TAnsiStrings state;
  state.SetText(Set->GridState());
  EXPECT_EQ("1", state.Values("Options"));
  EXPECT_EQ("2", state.Values("ColumnCount"));
  EXPECT_EQ("50.8", state.Values("StateVersion"));
  EXPECT_EQ("Name", state.Values("IndexFields"));
  EXPECT_EQ("35", state.Values("IndicatorSize"));
  // The literal is cut after each \x95 because a hex escape takes in every hex digit that follows:
  // "\x951" would be read as one escape, not as the separator byte and a "1".
  EXPECT_EQ("_\x95" "1\x95_\x95" "0\x95" "0\x95" "0\x95" "1\x95" "0", state.Values("Name_0"));
  // Clearing the stored text also drops its Options, so the table's own default is reported again.
  Set->SetGridState(AnsiString());
  state.SetText(Set->GridState());
  EXPECT_EQ("16780127", state.Values("Options"));
}

TEST_F(CPUStaticSetTest, ColumnsGetPixelWidthsAndTheirFilterAndGroupBits) {
  Set->SetOptions(qrv::TStaticDataOptions{qrv::sdoAllowGroups});
  // Pixel width does not simply grow with field size: 60 gives 480, 300 falls to 300, and 700 is
  // back at 480. The rows cover these separate cases, so a change to the width rule should be
  // checked against all four.
  const struct {
    const char* Name;
    Integer Width;
    Integer Pixels;
  } widths[] = {{"Ш20", 20, 180}, {"Ш60", 60, 480}, {"Ш300", 300, 300}, {"Ш700", 700, 480}};
  for (const auto& w : widths) AddField<ablrunner::TABLStringField>(Set.get(), w.Name, w.Width);
  AddField<ablrunner::TABLInt32Field>(Set.get(), "id");
  AddField<ablrunner::TMoneyField>(Set.get(), "Сумма");
  auto* hidden = AddField<qrv::TLogicalField>(Set.get(), "Флаг");
  hidden->SetVisible(false);
  PCPUFieldInfo info = nullptr;
  // The column record has to exist before packing, since the editor set here is read from it when
  // the item is written.
  Set->CheckFieldInfo("Ш20", info, true);
  info->EditStyle = 16;
  TXMLNodes tree;
  const std::vector<TXMLNodes*> items = PackedColumns(*Set, tree);
  // Four strings, the id, the money field and the flag make 7: an invisible field is still packed
  // and is only marked with the hidden option.
  ASSERT_EQ(7u, items.size());
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(std::to_string(widths[i].Pixels), items[i]->GetValue("Width")) << i;
  using Option = qrv::TTableColumnOption;
  // Node values are text, so the expected option set is turned into its bit number and then into a
  // decimal string.
  const auto bits = [](std::initializer_list<Option> options) {
    return std::to_string(qrv::TableColumnOptionBits(qrv::TTableColumnOptions(options)));
  };
  EXPECT_EQ(bits({Option::tcoSortable, Option::tcoFilterable, Option::tcoCanGroup}), items[0]->GetValue("Options"));
  EXPECT_EQ("16", items[0]->GetValue("EditStyle")) << "the column record's editor";
  EXPECT_EQ(bits({Option::tcoSortable}), items[4]->GetValue("Options")) << "an ID is never filtered";
  EXPECT_EQ(bits({Option::tcoSortable}), items[5]->GetValue("Options")) << "nor a float";
  EXPECT_EQ(bits({Option::tcoSortable, Option::tcoHidden, Option::tcoFilterable, Option::tcoCanGroup}),
            items[6]->GetValue("Options"));
  EXPECT_EQ(std::to_string(qrv::EditStylesToInt({qrv::TParamEditStyle::pesCheckBox})), items[6]->GetValue("EditStyle"));
}

TEST_F(CPUStaticSetTest, TheJSONExportMatchesItsGoldenFile) {
  AddField<ablrunner::TABLInt32Field>(Set.get(), "ID");
  AddField<ablrunner::TABLStringField>(Set.get(), "Name", 10)->SetDisplayLabel("Имя");
  AddField<ablrunner::TMoneyField>(Set.get(), "Sum");
  Set->Open();
  const struct {
    Integer ID;
    const char* Name;
    // The quotes inside the second name make the export escape them, and the zero sum shows how an
    // empty amount is written.
    double Sum;
  } rows[] = {{1, "Иванов", 1250}, {2, "Петров \"П\"", 0}};
  for (const auto& row : rows) {
    Set->Append();
    Set->FieldByName("ID")->SetAsInteger(row.ID);
    Set->FieldByName("Name")->SetAsString(row.Name);
    Set->FieldByName("Sum")->SetAsFloat(row.Sum);
    Set->Post();
  }
  const AnsiString json = Set->GetAsJSONString("Таблица");
  // The golden file is looked up next to this source through __FILE__, so the source tree has to
  // be present where the test runs.
  const std::string golden = (std::filesystem::path(__FILE__).parent_path() / "CPUStaticSet.json").string();
  // Binary mode keeps line endings as stored, because the comparison is byte for byte. When the
  // file cannot be opened, the failure message carries the JSON just produced.
  std::ifstream in(golden, std::ios::binary);
  ASSERT_TRUE(in) << golden << " holds:\n" << json;
  std::stringstream expected;
  expected << in.rdbuf();
  EXPECT_EQ(expected.str(), json);
}

TEST_F(CPUStaticSetTest, ASelfQueryReplacesThePreviousOne) {
  qrv::TQueryManager* manager = nullptr;
  ASSERT_TRUE(Runner->CheckQueryManager(1, manager));
  auto* context = dynamic_cast<TContextQueryManager*>(manager);
  ASSERT_NE(nullptr, context);
  AddProgram("Первая", "начало конец");
  AddProgram("Вторая", "начало конец");
  qrv::TStaticSet* first = context->OpenSelfQuery("select ID, Title from Programs order by Title");
  ASSERT_TRUE(first->Active());
  EXPECT_EQ(2, first->RecordCount());
  // After this call the manager's StaticSet is the second result. The first pointer should be
  // treated as gone and is not read again.
  qrv::TStaticSet* second = context->OpenSelfQuery("select Title from Programs where Title = 'Вторая'");
  EXPECT_EQ(second, context->StaticSet());
  EXPECT_EQ(1, second->RecordCount());
  EXPECT_EQ("Вторая", second->FieldByName("Title")->AsString());
}

// ---- a table in the client's grid dialog

class ShowDataSetTest : public CPUStaticSetTest {
 protected:
  // Four records, "Selected" of the class given, shown to a scripted client.
  template <class F>
  void Fill() {
    AddField<ablrunner::TABLInt32Field>(Set.get(), "ID");
    AddField<F>(Set.get(), "Selected");
    Set->Open();
    // IDs run 10 to 40, so an ID cannot be mistaken for a record position. Only the fourth record
    // starts marked, at zero-based position 3.
    for (Integer id = 1; id <= 4; ++id) {
      Set->Append();
      Set->FieldByName("ID")->SetAsInteger(id * 10);
      Set->FieldByName("Selected")->SetAsInteger(id == 4 ? 1 : 0);
      Set->Post();
    }
    Set->First();
    Client.AttachTo(*Session);
  }
  // The walk leaves the cursor at the end, so a test that checks RecNo has to do it before calling
  // this.
  std::vector<Integer> Selected() {
    std::vector<Integer> values;
    for (Set->First(); !Set->Eof(); Set->Next()) values.push_back(Set->FieldByName("Selected")->AsInteger());
    return values;
  }
  AnsiString Sent(const char* name) {
    for (const auto& [key, value] : Client.Requests().back().Params)
      if (key == name) return value;
    return "<none>";
  }
  TScriptedClient Client;
};

TEST_F(ShowDataSetTest, TheClientsChoiceMarksFlagsOrPlaces) {
  // The reply "2,0" names zero-based records in the order chosen. A flag field just gets 1 in
  // both, while an integer field gets the place: record 2 is first (1) and record 0 second (2),
  // giving {2, 0, 1, 0}. The old mark on the fourth record is cleared in both cases.
  const struct {
    bool Flag;
    std::vector<Integer> Marks;
  } cases[] = {{true, {1, 0, 1, 0}}, {false, {2, 0, 1, 0}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Flag ? "flag" : "integer");
    Set.reset(plat::Construct<TCPUStaticSet>());
    if (c.Flag) Fill<qrv::TLogicalField>();
    else Fill<ablrunner::TABLInt32Field>();
    // The reply is queued first because ShowDataSet waits for the client's answer within the call.
    Client.AddReply("programs", "ShowDataSet",
                    {{"Result", "1"}, {"Selection", "2,0"}, {"RecordIndex", "2"}, {"State", "Options=5"}});
    EXPECT_EQ(1, Runner->ShowDataSet(Set.get(), "Выбор", nullptr, 0));
    EXPECT_EQ("3", Sent("Selection")) << "the record marked before";
    EXPECT_EQ("Выбор", Sent("Title"));
    const AnsiString path = Sent("Path");
    EXPECT_EQ(38u, path.size());
    TCPUStaticSet* still = nullptr;
    EXPECT_FALSE(Runner->CheckObject(path, still)) << "the name is gone with the dialog";
    // RecordIndex counts from 0 and RecNo from 1, so 2 becomes 3.
    EXPECT_EQ(3, Set->RecNo());
    EXPECT_EQ(c.Marks, Selected());
    EXPECT_NE(AnsiString::npos, Set->GridState().find("Options=5"));
  }
}

// A script's call: the table and the selection list as the script holds
// them (the list as the number of its address), the list dialog's choice
// written into that list.
TEST_F(ShowDataSetTest, AScriptsListDialogFillsItsSelectionList) {
  Fill<qrv::TLogicalField>();
  qrv::abl::TProcessor p;
  Runner->Bind(p);
  p.Objects().Lend(Set.get());
  // The script made the list: its run owns it.
  auto* selection = plat::Construct<plat::TList>();
  p.RegisterObject(selection);
  // Declared after the processor, so it is destroyed first, and the run's objects are freed even
  // when a failed ASSERT leaves the test early.
  struct TRunEnd {
    qrv::abl::TProcessor& P;
    ~TRunEnd() { P.Objects().FreeRun(&P); }
  } runEnd{p};
  // The list's pointer slots hold plain numbers, which are never dereferenced.
  selection->Add(reinterpret_cast<Pointer>(NativeInt{2}));
  Client.AddReply("programs", "ShowDataSet", {{"Result", "1"}, {"Selection", "1,3"}, {"RecordIndex", "1"}});
  auto show = [&](Int64 list) {
    return qrv::abl::test::CallGlobal(p, ShowDataSetProc, {static_cast<Pointer>(Set.get()), "Выбор", list, 2}).Int;
  };
  EXPECT_EQ(1, show(static_cast<Int64>(reinterpret_cast<NativeInt>(selection))));
  EXPECT_EQ("2", Sent("Selection"));
  EXPECT_EQ("2", Sent("DlgType"));
  ASSERT_EQ(2, selection->Count());
  EXPECT_EQ(3, reinterpret_cast<NativeInt>(selection->Items(1)));
  EXPECT_EQ(2, Set->RecNo());
  // Both bad arguments, a number that is no object and the address of a live object that is not a
  // list, have to raise the error before a request goes out, so the count stays the same.
  const size_t asked = Client.Requests().size();
  EXPECT_THROW(show(12345), qrv::abl::EABLError) << "a number that is no live list";
  EXPECT_THROW(show(static_cast<Int64>(reinterpret_cast<NativeInt>(Set.get()))), qrv::abl::EABLError);
  EXPECT_EQ(asked, Client.Requests().size());
}

TEST_F(ShowDataSetTest, ACancelledDialogLeavesTheChoiceAndOnlyScriptTablesAreShown) {
  Fill<qrv::TLogicalField>();
  // The cancelled reply still carries a selection and a record index; with Result 0 the selection
  // must not reach the table's marks.
  Client.AddReply("programs", "ShowDataSet", {{"Result", "0"}, {"Selection", "0"}, {"RecordIndex", "0"}});
  EXPECT_EQ(0, Runner->ShowDataSet(Set.get(), "Отмена", nullptr, 0));
  EXPECT_EQ((std::vector<Integer>{0, 0, 0, 1}), Selected());

  plat::TOwned<qrv::TStaticSet> plain(plat::Construct<qrv::TStaticSet>());
  plain->FieldDefs()->Add("ID", plat::ftInteger);
  plain->Open();
  const size_t asked = Client.Requests().size();
  EXPECT_EQ(0, Runner->ShowDataSet(plain.get(), "Чужая", nullptr, 0));
  EXPECT_EQ(0, Runner->ShowDataSet(nullptr, "Нет", nullptr, 0));
  EXPECT_EQ(asked, Client.Requests().size()) << "nothing was sent";
}

TEST_F(ShowDataSetTest, AListDialogTakesTheChoiceIntoTheList) {
  Fill<qrv::TLogicalField>();
  plat::TList chosen;
  // With a list supplied, its contents are sent as the selection instead of the marked record's
  // position: "20", not "3". The reply then replaces the contents, so 20 is gone and 10 and 30
  // remain.
  chosen.Add(reinterpret_cast<Pointer>(NativeInt{20}));
  Client.AddReply("programs", "ShowDataSet", {{"Result", "1"}, {"Selection", "10,30"}, {"RecordIndex", "0"}});
  EXPECT_EQ(1, Runner->ShowDataSet(Set.get(), "Список", &chosen, 2));
  EXPECT_EQ("20", Sent("Selection"));
  EXPECT_EQ("1", Sent("CanMultiSel"));
  EXPECT_EQ("2", Sent("DlgType"));
  ASSERT_EQ(2, chosen.Count());
  EXPECT_EQ(10, reinterpret_cast<NativeInt>(chosen.Items(0)));
  EXPECT_EQ(30, reinterpret_cast<NativeInt>(chosen.Items(1)));
  EXPECT_EQ((std::vector<Integer>{0, 0, 0, 1}), Selected()) << "the table's marks stay";
}

// ---- a script's table reached by clients under the name its run gave it

class RegisteredTableTest : public CPUStaticSetTest {
 protected:
  static constexpr const char* Path = "Дерево-1";
  // Records (ID, ParentID, Name): 1 at the root, 2 and 3 under it, 4 under
  // 2, and 5 under 9, a parent the table does not hold.
  void SetUp() override {
    CPUStaticSetTest::SetUp();
    AddField<ablrunner::TABLInt32Field>(Set.get(), "ID");
    AddField<ablrunner::TABLInt32Field>(Set.get(), "ParentID");
    AddField<ablrunner::TABLStringField>(Set.get(), "Name", 20);
    Set->Open();
    const struct {
      Integer ID, ParentID;
      const char* Name;
    } rows[] = {{1, 0, "Корень"}, {2, 1, "Ветвь"}, {3, 1, "Лист"}, {4, 2, "Глубже"}, {5, 9, "Сирота"}};
    for (const auto& row : rows) {
      Set->Append();
      Set->FieldByName("ID")->SetAsInteger(row.ID);
      Set->FieldByName("ParentID")->SetAsInteger(row.ParentID);
      Set->FieldByName("Name")->SetAsString(row.Name);
      Set->Post();
    }
    Runner->AppendObject(Set.get(), Path);
  }
  void TearDown() override {
    // The name is removed while Runner still exists and before the fixture destroys the table, so
    // the registration does not outlive the object it points to.
    Runner->RemoveObject(Path);
    CPUStaticSetTest::TearDown();
  }
  TRequestPtr Ask(const char* token, const AnsiString& params, const TXMLNodes* body = nullptr) {
    AnsiString content;
    if (body) {
      plat::TStringStream raw;
      body->SaveRawStream(&raw);
      content = raw.DataString();
    }
    return Run(Module.get(), Session.Get(), token, params, content);
  }
  // The false argument keeps the lookup from creating the node, so a null result means the request
  // produced no answer.
  static TXMLNodes* Result(const TRequestPtr& request) { return request->NodeByName("Result", false); }
};

TEST_F(RegisteredTableTest, GridRequestsReachTheTableUnderItsName) {
  TXMLNodes body;
  body.SetValue("Command", "GetRecords");
  const TRequestPtr records = Ask("HandleTable", AnsiString("ObjType=7,JSON=1,Path=") + Path, &body);
  ASSERT_NE(nullptr, Result(records));
  EXPECT_EQ(5, Result(records)->GetIntVal("RecordCount"));
  TXMLNodes* rows = Result(records)->NodeByName("RecordSet\\Records", false);
  ASSERT_NE(nullptr, rows);
  EXPECT_EQ(5, rows->NodeCount());
  EXPECT_EQ("1", Result(records)->GetValue("JSON")) << "the client's kind reaches the table";

  EXPECT_EQ(nullptr, Result(Ask("HandleTable", AnsiString("Path=") + Path))) << "no body";
  EXPECT_EQ(nullptr, Result(Ask("HandleTable", "Path=Другое", &body))) << "no table of that name";
  // The table stays registered under its name, so this shows that being closed is enough to get no
  // result.
  Set->Close();
  EXPECT_EQ(nullptr, Result(Ask("HandleTable", AnsiString("Path=") + Path, &body))) << "a closed table";
}

TEST_F(RegisteredTableTest, TheLayoutCarriesTheGridStateOnlyForDesktopClients) {
  Set->SetGridState("Options=5");
  for (const bool json : {false, true}) {
    SCOPED_TRACE(json ? "web" : "desktop");
    const TRequestPtr layout = Ask("GetTableLayout", AnsiString("Path=") + Path + (json ? ",JSON=1" : ""));
    TXMLNodes* columns = layout->NodeByName("Result\\Columns", false);
    ASSERT_NE(nullptr, columns);
    EXPECT_EQ(3, columns->NodeCount());
    EXPECT_EQ("ParentID", columns->GetNode(1)->GetValue("FieldName"));
    const AnsiString state = columns->GetValue("State");
    EXPECT_EQ(!json, state.find("Options=5") != AnsiString::npos) << state;
    EXPECT_EQ(!json, state.find("ColumnCount=3") != AnsiString::npos) << state;
  }
  // Unlike HandleTable, an unknown name here still yields a Result node, with a false Result value
  // inside it.
  const TRequestPtr unknown = Ask("GetTableLayout", "Path=Другое");
  ASSERT_NE(nullptr, Result(unknown));
  EXPECT_FALSE(Result(unknown)->GetBoolVal("Result"));
}

TEST_F(RegisteredTableTest, GroupTreesListOneLevelWithLeafFlagsAndCheckedKeys) {
  // Each item as its ID, "+" when it has records under it, "*" when checked.
  const auto items = [&](const AnsiString& params) {
    const TRequestPtr request = Ask("GetGroupTree", AnsiString("Path=") + Path + "," + params);
    TXMLNodes* tree = request->NodeByName("Result\\Tree", false);
    if (!tree) return AnsiString("<no tree>");
    AnsiString text;
    for (Integer i = 0; i < tree->NodeCount(); ++i) {
      TXMLNodes* item = tree->GetNode(i);
      if (!text.empty()) text += ",";
      text += item->GetValue("ID") + (item->GetBoolVal("leaf") ? "" : "+") +
              (item->GetIntVal("CheckState") == 2 ? "*" : "") + ":" + item->GetValue("Text");
    }
    return text;
  };
  // Under group 1, record 2 gets "+" because 4 lies below it, and 3 is checked; key 7 matches
  // nothing and is ignored. The quotes keep the comma in "3,7" from splitting the parameters.
  // Group 9 lists its child although no record 9 exists, and group 5 gives an empty tree, not a
  // missing one.
  const struct {
    const char* Params;
    const char* Items;
  } cases[] = {
      {"GroupID=0", "1+:Корень"},
      {"GroupID=1,Selection=\"3,7\"", "2+:Ветвь,3*:Лист"},
      {"GroupID=2,Selection=4", "4*:Глубже"},
      {"GroupID=9", "5:Сирота"},
      {"GroupID=5", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.Items, items(c.Params)) << c.Params;
  EXPECT_TRUE(Set->Eof()) << "the walk leaves the cursor at the end";
  EXPECT_EQ(nullptr, Ask("GetGroupTree", "Path=Другое,GroupID=0")->NodeByName("Result", false));
}

}  // namespace
