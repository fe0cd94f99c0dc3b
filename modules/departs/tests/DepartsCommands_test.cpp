// The web commands of "departments" as the client sends them: the lazy
// tree, the table layout, name histories, users and their links, the small
// level-image helpers and probe, the selection dialog, the rights of the
// writing commands and hostile input.
#include "DepartsFixture.h"
#include "mDepartments.h"

#include "CompPrj.h"
#include "DateUtils.h"
#include "FakeConfigurator.h"
#include "ParamServicesX.h"
#include "ParamsX.h"
#include "StrUtils.h"
#include "XMLRequest.h"

namespace {

using namespace departstest;

// Both days lie inside the period of subdivision 7. The date test finds it or its child on Day1
// and on Day2 themselves, while Day1 - 1 and Day2 + 1 fall just outside.
constexpr Integer Day1 = 45000;
constexpr Integer Day2 = 45100;

// 1 Главная (organisation 40)                       order 0
//   2 Бухгалтерия 1.01 (types 2)                     order 2
//     3 Касса 1.01.01 (hidden)
//       4 Группа 1.01.01.01
//         5 Звено 1.01.01.01.01
//   6 Цех 1.02                                       order 1
//   7 Склад 1.03 (types 4, Day1..Day2)               order 1
//     8 Участок 1.03.01
// 9 Филиал 2
const std::initializer_list<TRow> CommandTree = {
    {.ID = 1, .Code = Code(1), .NameRef = 40},
    {.ID = 2, .Code = Code(1, 1), .Name = "Бухгалтерия", .DepTypes = 2, .KeyNo = 2},
    {.ID = 3, .Code = Code(1, 1, 1), .Name = "Касса", .Options = 1},
    {.ID = 4, .Code = Code(1, 1, 1, 1), .Name = "Группа"},
    {.ID = 5, .Code = Code(1, 1, 1, 1, 1), .Name = "Звено"},
    {.ID = 6, .Code = Code(1, 2), .Name = "Цех", .KeyNo = 1},
    {.ID = 7, .Code = Code(1, 3), .Name = "Склад", .DepTypes = 4, .KeyNo = 1, .FromDate = Day1, .TillDate = Day2},
    {.ID = 8, .Code = Code(1, 3, 1), .Name = "Участок"},
    {.ID = 9, .Code = Code(2), .Name = "Филиал"},
};

// Shared ground for the command tests: two sessions, Root as the administrator and Clerk without
// that right, plus organisation 40, whose name subdivision 1 shows. No tree is loaded here, so a
// test that needs one calls Load first.
class DepartsCommandsTest : public DepartsFixture {
 protected:
  void SetUp() override {
    DepartsFixture::SetUp();
    Organizations = UseOrganizations({{40, "Главная"}});
    Root = NewDepSession("root", true);
    Clerk = NewDepSession("clerk");
  }
  // Reads one value straight from the database, so a test can compare what a command left in the
  // table with what the module itself answers.
  AnsiString Stored(const AnsiString& sql) { return Scalar(System.get(), sql); }
  TComPtr<TOrganizations> Organizations;
  TComPtr<TDepSession> Root;
  TComPtr<TDepSession> Clerk;
};

// ---- the tree

// One tree item as the client reads it: texts, the flags as booleans, an
// order number of 0 left out; an expanded item lists its children.
struct TItem {
  Integer ID = 0;
  const char* Text = "";
  bool Leaf = true;
  Integer Order = 0;
  Integer Code = 0;
  bool Expanded = false;
  AnsiString Children;

  // Replies are compared as whole strings, so the members must be written in exactly this order.
  // Code is printed even when it is 0, unlike the order number. Text goes in unescaped, so a name
  // with a quote would need escaping first.
  operator AnsiString() const {
    AnsiString item = "{\"id\":\"" + std::to_string(ID) + "\",\"text\":\"" + Text + "\",\"leaf\":" +
                      (Leaf ? "true" : "false");
    if (Order != 0) item += ",\"OrderNo\":\"" + std::to_string(Order) + "\"";
    item += ",\"Code\":\"" + std::to_string(Code) + "\"";
    // Independent of the children: the current subdivision may be a leaf and is still marked
    // expanded, as 5 is when it is asked for with Current=5.
    if (Expanded) item += ",\"expanded\":true";
    if (!Children.empty()) item += ",\"items\":[" + Children + "]";
    return item + "}";
  }
};

// Current stands before the tree and is left out when it is 0. In a code tree it carries the code,
// not the identifier.
AnsiString TreeReply(const AnsiString& items, Integer current = 0) {
  return "{" + (current != 0 ? "\"Current\":\"" + std::to_string(current) + "\"," : AnsiString()) +
         "\"Tree\":{\"items\":[" + items + "]}}";
}

// The items of the fixture's tree, by identifier (a code tree keys them by
// code), closed.
AnsiString Item(Integer id, bool byCode = false, bool expanded = false, const AnsiString& children = "") {
  // The empty first row makes the index equal to the identifier, so id must be 1 to 9; row 0 has a
  // null Text. The rows repeat CommandTree as seen without limits: 2 is no leaf, because 4 shows
  // through the hidden 3. A change to CommandTree has to be made here as well.
  struct Row {
    const char* Text;
    bool Leaf;
    Integer Order;
    Integer Code;
  } rows[] = {{},
              {"Главная", false, 0, Code(1)},
              {"Бухгалтерия", false, 2, Code(1, 1)},
              {"Касса", false, 0, Code(1, 1, 1)},
              {"Группа", false, 0, Code(1, 1, 1, 1)},
              {"Звено", true, 0, Code(1, 1, 1, 1, 1)},
              {"Цех", true, 1, Code(1, 2)},
              {"Склад", false, 1, Code(1, 3)},
              {"Участок", true, 0, Code(1, 3, 1)},
              {"Филиал", true, 0, Code(2)}};
  const Row& row = rows[id];
  // byCode replaces only the "id"; "Code" holds the code in both kinds of tree.
  return TItem{byCode ? row.Code : id, row.Text, row.Leaf, row.Order, row.Code, expanded, children};
}

AnsiString Join(std::initializer_list<AnsiString> items) {
  AnsiString joined;
  for (const AnsiString& item : items) joined += (joined.empty() ? "" : ",") + item;
  return joined;
}

TEST_F(DepartsCommandsTest, TheTreeLevelByLevelAndDownToACurrentSubdivision) {
  Load(CommandTree);
  // Below 1 by order number, then by code: 6 and 7 (order 1) before 2.
  const AnsiString path = Item(4, false, true, Item(5, false, true));
  // The hidden 3 gets no item of its own, and its child 4 moves up directly under 2. The path to
  // the current 5 is open at each step, while the siblings 6 and 7 stay closed.
  const AnsiString below1 = Join({Item(6), Item(7), Item(2, false, true, path)});
  // The same level in a code tree, where 3 does appear between 2 and 4. The current one is 3 here,
  // so the opening stops there and 4 is listed closed.
  const AnsiString byCode =
      Join({Item(6, true), Item(7, true), Item(2, true, true, Item(3, true, true, Item(4, true)))});
  // Name labels a failing case. Opening reaches the current item itself: with ObjRef=4, item 4 is
  // open and 5 below it closed. The mask Info=4 keeps 7 (types 4) and drops 2 (types 2), but 6,
  // which has no types, stays. A current subdivision outside the group opens nothing, yet its
  // number is still returned as Current. A hidden subdivision can itself be the group, and its
  // children are then listed as usual.
  struct Case {
    const char* Name;
    AnsiString Params;
    AnsiString Reply;
  } cases[] = {
      {"the top", "GroupID=0,ObjType=2790", TreeReply(Join({Item(1), Item(9)}))},
      {"three levels down, the hidden one passed through", "GroupID=0,ObjType=2790,Current=5",
       TreeReply(Join({Item(1, false, true, below1), Item(9)}), 5)},
      {"the object reference names the current one", "GroupID=1,ObjType=2790,ObjRef=4",
       TreeReply(Join({Item(6), Item(7), Item(2, false, true, Item(4, false, true, Item(5)))}), 4)},
      {"a code tree shows the hidden one",
       "GroupID=" + std::to_string(Code(1)) + ",ObjType=2773,Current=" + std::to_string(Code(1, 1, 1)),
       TreeReply(byCode, Code(1, 1, 1))},
      {"a type mask", "GroupID=1,ObjType=2790,Info=4", TreeReply(Join({Item(6), Item(7)}))},
      {"a current one outside the group", "GroupID=7,ObjType=2790,Current=5", TreeReply(Item(8), 5)},
      {"below a hidden group", "GroupID=3,ObjType=2790,Current=5",
       TreeReply(Item(4, false, true, Item(5, false, true)), 5)},
  };
  for (const Case& c : cases) EXPECT_EQ(Reply(Root.Get(), "GetGroupTree", c.Params), c.Reply) << c.Name;
}

TEST_F(DepartsCommandsTest, TheTreeOnADateForTheUsersAndRangeOfTheSession) {
  Load(CommandTree);
  // The two possible answers for group 1: subdivision 7 is the only one with a period, so it alone
  // comes and goes with the date. 2 is listed closed, since no current subdivision is given.
  const AnsiString all = TreeReply(Join({Item(6), Item(7), Item(2)}));
  const AnsiString noStore = TreeReply(Join({Item(6), Item(2)}));
  const AnsiString day1 = std::to_string(Day1), day2 = std::to_string(Day2), after = std::to_string(Day2 + 1);
  Departs->SetUseHistory(plat::WordTrue);
  EXPECT_EQ(Reply(Root.Get(), "GetGroupTree", "GroupID=1,ObjType=2790,UsedDate=" + day1), all);
  EXPECT_EQ(Reply(Root.Get(), "GetGroupTree", "GroupID=7,ObjType=2790,UsedDate=" + day2), TreeReply(Item(8)))
      << "the dates of the parent hold for the child";
  EXPECT_EQ(Reply(Root.Get(), "GetGroupTree", "GroupID=1,ObjType=2790,UsedDate=" + after), noStore);
  // Without UsedDate in the request the session's own date decides. Day1 - 1 lies before the
  // period of 7, so the store is missing just as it is after Day2.
  Root->SetUsedDate(Day1 - 1);
  EXPECT_EQ(Reply(Root.Get(), "GetGroupTree", "GroupID=1,ObjType=2790"), noStore) << "the session's date";
  Departs->SetUseHistory(plat::WordFalse);
  EXPECT_EQ(Reply(Root.Get(), "GetGroupTree", "GroupID=1,ObjType=2790,UsedDate=" + after), all)
      << "periods count only with the history on";

  // A clerk linked to the accounts department where only explicit links count.
  Settings([](qrv::TRegistryHelper& h) { h.WriteBoolean("Только явные права", true); });
  // The link and the setting are both written before Restart and Open, so the module that answers
  // the clerk has started with them.
  AddLink(2, UserID(Clerk.Get()));
  Restart();
  Open();
  EXPECT_EQ(Reply(Clerk.Get(), "GetGroupTree", "GroupID=0,ObjType=2790"),
            TreeReply(AnsiString(TItem{2, "Бухгалтерия", true, 2, Code(1, 1)})))
      << "the top passed through, only the linked one shown, with nothing the clerk reaches below";
  // AllUsers=1 lifts the limit to linked subdivisions, so the clerk sees the same level as the
  // administrator.
  EXPECT_EQ(Reply(Clerk.Get(), "GetGroupTree", "GroupID=1,ObjType=2790,AllUsers=1"), all);
  // With the range set to 1.03, even AllUsers=1 shows only 7 from the top: 1 is passed through,
  // and 2, 6 and 9 have codes outside the range. 7 is still no leaf, because 8 (1.03.01) lies
  // within it.
  Clerk->OrgTypeCls = Code(1, 3);
  EXPECT_EQ(Reply(Clerk.Get(), "GetGroupTree", "GroupID=0,ObjType=2790,AllUsers=1"), TreeReply(Item(7)))
      << "the session's code range";
}

// ---- layout, history, probes

// The parameter set of subdivisions with two columns naming reference books.
class TParamColumns : public plat::TInterfaced<plat::TInterfacedObject, qrv::IParamSettings> {
 public:
  // Only this path has a parameter set. Its number 5 comes back as the first part of the entry in
  // Asked.
  Integer FindParamSet(const AnsiString& path, WordBool) override { return path == "Структурные подразделения" ? 5 : 0; }
  WordBool GetParamList(qrv::IClientSession*, Integer, TComPtr<qrv::IRelation>& list, Integer, Integer) override {
    list.Reset();
    return 0;
  }
  Integer GetSetupValue(Integer, const AnsiString&) override { return 0; }
  void SetSetupValue(Integer, const AnsiString&, Integer) override {}
  AnsiString GetParamValuesText(Integer) override { return {}; }
  TComPtr<qrv::IAnsiStrings> GetParamValueList(Integer) override { return nullptr; }
  // Logs its arguments, then offers two columns of type 14 that name their book in CLSID. The
  // module has to turn that 14 into a book number: the first name has a book of its own, the
  // second has none.
  void GetParamColumns(qrv::IClientSession*, Integer setID, qrv::IXMLNodes* items, Integer options,
                       Integer filter) override {
    Asked.push_back(std::to_string(setID) + "/" + std::to_string(options) + "/" + std::to_string(filter));
    for (const char* book : {"Фамилии", "Нет такой"}) {
      TComPtr<qrv::IXMLNodes> item = items->CreateItem("Item");
      item->Set_Value("FieldName", book);
      item->Set_IntVal("DataType", 14);
      item->Set_Value("CLSID", book);
    }
  }
  void GetChildSets(Integer, qrv::IAnsiStrings*) override {}
  void GetParamProperty(plat::TVariant& value, Integer, Integer) override { value = plat::TVariant(); }
  AnsiString GetParamSetName(Integer, WordBool) override { return {}; }
  // One "set/options/filter" entry for each GetParamColumns call, in call order, so a test sees
  // both how often and with what the module asked.
  std::vector<std::string> Asked;
};

TEST_F(DepartsCommandsTest, TheTableLayout) {
  TComPtr<TParamColumns> params(plat::Construct<TParamColumns>());
  Project->Interfaces[qrv::IParamSettings::IID] = TComPtr<qrv::IParamSettings>(params.Get());
  {
    qrv::TRegistryHelper helper(Project.Get());
    // Registers the embedded object whose name the reply must list under Pages. The inner block
    // ends the helper before the restart, after which the module works with the new entry.
    ASSERT_TRUE(helper.OpenPath("Конфигурация\\Структурные подразделения\\Встроенные объекты\\Параметры",
                                qrv::IConfigRegistry::IID));
    helper.WriteInteger("Обработка", 0);
  }
  Restart();
  Open();
  Departs->SetUseHistory(plat::WordTrue);
  // Saved for the same session, section 3 and type 2790 that the request below concerns; the text
  // must come back unchanged as State.
  qrv::SaveClientGridState(Root.Get(), 3, 2790, "widths=70;70");
  TRequestPtr request = Command(Root.Get(), "GetTableLayout", "SectionID=3");
  qrv::TXMLNodes* result = request->NodeByName("Result");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->GetValue("Mask"), "#.##.##.##.##");
  EXPECT_EQ(result->GetIntVal("Rights"), 15) << "the administrator";
  EXPECT_EQ(qrv::TrimAnsiStr(result->GetValue("Pages")), "Параметры");
  qrv::TXMLNodes* columns = result->NodeByName("Columns");
  ASSERT_TRUE(columns);
  EXPECT_EQ(columns->GetValue("State"), "widths=70;70") << "the client's saved grid";
  // Two date columns from the history and two from the parameter set. This is an ASSERT because
  // the checks below index nodes 0 to 3.
  ASSERT_EQ(columns->NodeCount(), 4);
  EXPECT_EQ(columns->GetNode(0)->GetValue("Name"), "Дата от");
  EXPECT_EQ(columns->GetNode(1)->GetValue("FieldName"), "TillDate");
  EXPECT_EQ(columns->GetNode(2)->GetIntVal("DataType"), 5004) << "the book's own number";
  EXPECT_EQ(columns->GetNode(2)->GetValue("Module"), "books");
  EXPECT_EQ(columns->GetNode(3)->GetIntVal("DataType"), 2210) << "a name the books module keeps in its common book";
  EXPECT_EQ(columns->GetNode(3)->GetValue("Module"), "books");
  // Checked before the second layout request, which asks for the columns again and would add
  // another entry.
  EXPECT_EQ(params->Asked, std::vector<std::string>{"5/1/0"});

  Departs->SetUseHistory(plat::WordFalse);
  // The new request replaces the earlier reply, so the nodes are looked up afresh instead of going
  // through result and columns. With the history off, the two parameter columns are all that
  // remain.
  request = Command(Clerk.Get(), "GetTableLayout", "SectionID=3");
  EXPECT_EQ(request->NodeByName("Result\\Columns")->NodeCount(), 2) << "no history columns";
  EXPECT_EQ(request->NodeByName("Result")->GetIntVal("Rights"), 0) << "a clerk without rights";
}

TEST_F(DepartsCommandsTest, NameHistoryReadAndReplaced) {
  Load(CommandTree);
  // The later date is added first, so finding Day1 at node 0 shows that the reply is sorted and
  // not in order of insertion.
  AddHistory(2, Day2, "Бухгалтерия-2", "Главная бухгалтерия");
  AddHistory(2, Day1, "Бухгалтерия-1");
  Module->ReopenData();
  // Subdivision 1 has an organisation but neither a name of its own nor a history, so Name, Title
  // and Items are absent from the reply. An unknown identifier gives an empty reply, not an error.
  EXPECT_EQ(Reply(Clerk.Get(), "GetDepNameHistory", "ID=1"), "{\"ObjRef\":\"40\",\"Text\":\"Главная\"}");
  EXPECT_EQ(Reply(Clerk.Get(), "GetDepNameHistory", "ID=777"), "");
  TRequestPtr history = Command(Clerk.Get(), "GetDepNameHistory", "ID=2");
  qrv::TXMLNodes* items = history->NodeByName("Result\\Items");
  ASSERT_TRUE(items);
  ASSERT_EQ(items->NodeCount(), 2);
  EXPECT_EQ(items->GetNode(0)->GetAsDate("UsedDate"), Day1) << "in date order";
  EXPECT_EQ(items->GetNode(1)->GetValue("Title"), "Главная бухгалтерия");
  EXPECT_EQ(history->NodeByName("Result")->GetValue("Name"), "Бухгалтерия");

  // A new name, its organisation and a new history in the raw form.
  qrv::TXMLNodes posted;
  qrv::TXMLNodes* row = posted.CreateNode("item");
  row->SetAsDate("UsedDate", Day1);
  // Quotes, dashes and SQL text must be stored as plain data: they have to come back letter for
  // letter, and the later count from DepNames needs the table still to exist.
  row->SetValue("Name", "O'Brien -- \"учёт\"");
  row->SetValue("Title", "'; drop table DepNames; --");
  plat::TMemoryStream raw;
  posted.SaveRawStream(&raw);
  // The raw form is binary and may hold zero bytes, so the string is built with an explicit length
  // and not up to the first zero.
  const AnsiString content(static_cast<const char*>(raw.Memory()), static_cast<size_t>(raw.Size()));
  const TParams rename = {{"ID", "2"}, {"ObjRef", "40"}, {"Name", "Учёт"}, {"Title", "Отдел учёта, \"главный\""}};
  EXPECT_EQ(Reply(Root.Get(), "SetDepNameHistory", rename, content), "");
  EXPECT_EQ(Reply(Clerk.Get(), "GetDepNameHistory", "ID=2"),
            "{\"ObjRef\":\"40\",\"Text\":\"Главная\",\"Name\":\"Учёт\",\"Title\":\"Отдел учёта, \\\"главный\\\"\","
            "\"Items\":{\"items\":[{\"UsedDate\":\"" + std::to_string(Day1) +
                "\",\"Name\":\"O'Brien -- \\\"учёт\\\"\",\"Title\":\"'; drop table DepNames; --\"}]}}");
  // The posted history replaces the old one as a whole: two rows before, the single posted row
  // after.
  EXPECT_EQ(Stored("select count(*) from DepNames"), "1");
  Restart();
  Open();
  EXPECT_EQ(Departs->GetDepartmentText(2, 0, Day1), "O'Brien -- \"учёт\"") << "read back from the table";
  // On date 0 the organisation set through ObjRef=40 wins over the stored name "Учёт", while on
  // Day1 the history row wins over both.
  EXPECT_EQ(Departs->GetDepartmentText(2, 0, 0), "Главная") << "named after the organisation";

  // Damaged content changes nothing; an empty one clears the history.
  for (const AnsiString& damaged : {AnsiString("\x01\x02garbage"), AnsiString(content.substr(0, content.size() / 2))})
    EXPECT_EQ(Reply(Root.Get(), "SetDepNameHistory", "ID=2,Name=Другое", damaged),
              "error: Неверный формат истории наименований");
  // The row still belongs to posted, so changing its date and saving again yields a well-formed
  // tree that differs only in the missing date. The stream is cleared first, otherwise the earlier
  // bytes could remain in it.
  row->SetAsDate("UsedDate", 0);
  raw.Clear();
  posted.SaveRawStream(&raw);
  EXPECT_EQ(Reply(Root.Get(), "SetDepNameHistory", "ID=2,Name=Другое",
                  AnsiString(static_cast<const char*>(raw.Memory()), static_cast<size_t>(raw.Size()))),
            "error: Неверный формат истории наименований")
      << "a row without a date";
  // After three refused requests the module's answer, the number of history rows and the full name
  // are all as before, so the new name "Другое" was not written ahead of the history check.
  EXPECT_EQ(Departs->GetDepartmentText(2, 0, 0), "Главная");
  EXPECT_EQ(Stored("select count(*) from DepNames"), "1");
  EXPECT_EQ(Stored("select FullName from Departaments where ID = 2"), "Отдел учёта, \"главный\"");
  // Without ObjRef the subdivision loses its own organisation, so its text is the stored name
  // again and its organisation comes from parent 1, which has 40. Without content the history is
  // emptied, so Day1 also gives the current name.
  EXPECT_EQ(Reply(Root.Get(), "SetDepNameHistory", "ID=2,Name=Бухгалтерия"), "");
  EXPECT_EQ(Stored("select count(*) from DepNames"), "0");
  EXPECT_EQ(Departs->GetDepartmentText(2, 0, Day1), "Бухгалтерия");
  EXPECT_EQ(Departs->GetDepartmentName(2), 40) << "a stored name leaves the organisation to the parent";
  // Renaming an unknown subdivision is answered without an error and creates no row: the nine of
  // CommandTree remain.
  EXPECT_EQ(Reply(Root.Get(), "SetDepNameHistory", "ID=777,Name=Никто"), "");
  EXPECT_EQ(Stored("select count(*) from Departaments"), "9");
}

// A history the database refuses halfway leaves the name and the old rows,
// in the table and in the module.
TEST_F(DepartsCommandsTest, AFailedHistoryChangesNothing) {
  Load(CommandTree);
  AddHistory(2, Day1, "Бухгалтерия-1");
  Module->ReopenData();
  // The trigger aborts each insert into DepNames but lets deletes and updates through, so the
  // failure comes only when the new history row is written.
  System->ExecQuickQuery("create trigger refuse_names before insert on DepNames begin select raise(abort, "
                         "'refused'); end");
  qrv::TXMLNodes posted;
  posted.CreateNode("item")->SetIntVal("UsedDate", Day2);
  plat::TMemoryStream raw;
  posted.SaveRawStream(&raw);
  const AnsiString reply = Reply(Root.Get(), "SetDepNameHistory", TParams{{"ID", "2"}, {"Name", "Учёт"}},
                                 AnsiString(static_cast<const char*>(raw.Memory()), static_cast<size_t>(raw.Size())));
  // Only the prefix is compared, because the rest is the database's own wording. The checks below
  // look at the module and the tables separately: a rollback in one of them alone would leave the
  // two disagreeing.
  EXPECT_EQ(reply.substr(0, 7), "error: ") << reply;
  EXPECT_EQ(Departs->GetDepartmentText(2, 0, 0), "Бухгалтерия");
  EXPECT_EQ(Departs->GetDepartmentText(2, 0, Day1), "Бухгалтерия-1");
  // The Name column holds the identifier of the stored string, not the text, hence the comparison
  // with StoredName.
  EXPECT_EQ(Stored("select Name from Departaments where ID = 2"), std::to_string(StoredName("Бухгалтерия")));
  EXPECT_EQ(Stored("select group_concat(MainName) from DepNames"), "Бухгалтерия-1");
  System->ExecQuickQuery("drop trigger refuse_names");
  // The same rename succeeds once the trigger is gone. It carries no history, so the old row is
  // removed and Day1 falls back to the new name.
  EXPECT_EQ(Reply(Root.Get(), "SetDepNameHistory", TParams{{"ID", "2"}, {"Name", "Учёт"}}), "");
  EXPECT_EQ(Departs->GetDepartmentText(2, 0, Day1), "Учёт") << "the module still writes";
}

TEST_F(DepartsCommandsTest, JSONHistoryAndTheSmallCommands) {
  Load(CommandTree);
  // A JSON client's history reaches the module as the server turns it
  // into a tree, or as JSON text; its dates are ISO 8601 text either way.
  qrv::TXMLNodes posted;
  qrv::TXMLNodes* row = posted.CreateNode("item");
  // The date is put in as ISO text and not with SetAsDate, which is what distinguishes a tree made
  // from JSON from the one a raw client posts.
  row->SetValue("UsedDate", qrv::DateToISO8601(Day2));
  row->SetValue("Name", "Цех №1");
  plat::TMemoryStream raw;
  posted.SaveRawStream(&raw);
  const AnsiString tree(static_cast<const char*>(raw.Memory()), static_cast<size_t>(raw.Size()));
  const AnsiString json = "{\"item\":{\"UsedDate\":\"" + qrv::DateToISO8601(Day2) + "\",\"Name\":\"Цех №1\"}}";
  const TParams params = {{"ID", "6"}, {"Name", "Цех 1"}, {"JSON", "1"}};
  // The second round replaces what the first one wrote, so the count stays at 1. On Day2 the
  // history name applies; one day earlier the current name does.
  for (const AnsiString& content : {tree, json}) {
    EXPECT_EQ(Reply(Root.Get(), "SetDepNameHistory", params, content), "") << content;
    EXPECT_EQ(Departs->GetDepartmentText(6, 0, Day2), "Цех №1");
    EXPECT_EQ(Departs->GetDepartmentText(6, 0, Day2 - 1), "Цех 1");
    EXPECT_EQ(Stored("select count(*) from DepNames"), "1");
  }
  EXPECT_EQ(Reply(Root.Get(), "GetDepNameHistory", TParams{{"ID", "6"}, {"JSON", "1"}}),
            "{\"Name\":\"Цех 1\",\"Items\":{\"items\":[{\"UsedDate\":\"" + qrv::DateToISO8601(Day2) +
                "\",\"Name\":\"Цех №1\"}]}}")
      << "dates in the JSON form";
  // Twenty characters cut the text right after the colon of "UsedDate", where a value has to
  // follow. The request fails as a whole, so the name stays "Цех 1" and does not become "Цех 2".
  EXPECT_EQ(Reply(Root.Get(), "SetDepNameHistory", TParams{{"ID", "6"}, {"Name", "Цех 2"}, {"JSON", "1"}},
                  json.substr(0, 20)),
            "error: Неверный формат истории наименований");
  EXPECT_EQ(Departs->GetDepartmentText(6, 0, 0), "Цех 1");

  // The reply is the highest code that can lie under 1.01: the two given levels are kept and each
  // of the three lower ones is filled with 99.
  EXPECT_EQ(Reply(Clerk.Get(), "test", "ID=2,Index=0"), "{\"Text\":\"" + std::to_string(Code(1, 1, 99, 99, 99)) + "\"}");
  // The level-image helpers work on the session's image once the grid made it.
  EXPECT_EQ(Reply(Clerk.Get(), "RecordCollapsed", "ObjType=2790,SectionID=1,RecordIndex=0"), "") << "no image yet";
  // Opens the path down to 5, which creates the image the helpers need. Record indexes count from
  // 0, so the rows of 1 to 5 have indexes 0 to 4, and the group of 5, which is 4, is at index 3.
  ShowInGrid(Clerk.Get(), 5);
  // Rows 1, 2, 3, 4, 5 down the path: the group row of 5 is the row of 4.
  EXPECT_EQ(Reply(Clerk.Get(), "GetRecordGroup", "ObjType=2790,SectionID=1,Key=5"), "{\"RecordIndex\":\"3\"}");
  EXPECT_EQ(Reply(Clerk.Get(), "GetRecordGroup", "ObjType=2790,SectionID=1,Key=4"), "{\"RecordIndex\":\"2\"}");
  // Index 2 is the row of 3, so collapsing it removes the rows of 4 and 5, and a key without a row
  // has no group to report.
  EXPECT_EQ(Reply(Clerk.Get(), "RecordCollapsed", "ObjType=2790,SectionID=1,RecordIndex=2"), "");
  EXPECT_EQ(Reply(Clerk.Get(), "GetRecordGroup", "ObjType=2790,SectionID=1,Key=5"), "{\"RecordIndex\":\"-1\"}")
      << "collapsed: the rows below 3 are gone";
  // An unknown command is reported by a false result, so the caller can tell that the module did
  // not handle it.
  TRequestPtr unknown(qrv::TXMLRequest::CreateWithParams("departments", "nosuch", ""));
  EXPECT_FALSE(Module->HandleRequest(Clerk.Get(), unknown.get()));
}

TEST_F(DepartsCommandsTest, TheSelectionDialog) {
  Load(CommandTree);
  const AnsiString staff = "{\"CLSID\":\"{C79B4449-B9CE-41C2-A28F-FB40EBA7E9DA}\",\"ID\":\"6\",\"Title\":\"Структурные "
                           "подразделения\",\"DlgType\":\"tree\"}";
  const AnsiString standard = "{\"CLSID\":\"{5D1A1010-A394-43EC-A84B-AB401C1C2640}\",\"Title\":\"Структурные "
                              "подразделения\",\"DlgType\":\"tree\"}";
  const AnsiString code = "ObjType=2773,ObjRef=" + std::to_string(Code(1, 2));
  // The staff picker needs three things at once: the code type 2773, a single selection and, by
  // default, the administrator. The next three calls each drop one of them and get the standard
  // dialog. The ID of 6 in the reply is found from the code 1.02.
  EXPECT_EQ(Reply(Root.Get(), "GetDialogParams", code), staff);
  EXPECT_EQ(Reply(Root.Get(), "GetDialogParams", code + ",MultiSel=1"), standard);
  EXPECT_EQ(Reply(Clerk.Get(), "GetDialogParams", code), standard);
  EXPECT_EQ(Reply(Root.Get(), "GetDialogParams", "ObjType=2790,ObjRef=6"), standard);
  Settings([](qrv::TRegistryHelper& h) { h.WriteBoolean("Выбор из диалога КСП", true); });
  Restart();
  Open();
  EXPECT_EQ(Reply(Clerk.Get(), "GetDialogParams", code), staff) << "the staff editor's picker for everyone";
}

// ---- users

class TUsers : public qrvtest::TFakeConfigurator {
 public:
  // Names with their organisation codes, in the order in which GetUserList hands them out.
  std::vector<std::pair<AnsiString, Integer>> Users;
  WordBool GetUserList(TComPtr<qrv::IAnsiStrings>& list) override {
    TComPtr<qrv::TAnsiStringsAdapter> names(plat::Construct<qrv::TAnsiStringsAdapter>());
    // The code travels in the object reference of the string; AddConfigurationUsers reads it back
    // from there to compare it with the session's range.
    for (const auto& [name, code] : Users) names->AddObjRef(name, code);
    list = TComPtr<qrv::IAnsiStrings>(names.Get());
    return -1;
  }
};

TEST_F(DepartsCommandsTest, UsersOfSubdivisionsAndTheirLinks) {
  Load(CommandTree);
  TComPtr<qrv::IStringManager> strings = Bind<qrv::IStringManager>();
  const Integer ivanov = strings->AddStr064("Иванов");
  AddLink(2, ivanov);
  Module->ReopenData();
  TComPtr<TUsers> users(plat::Construct<TUsers>());
  users->Users = {{"Петров", Code(1, 1)}, {"Иванов", Code(1)}, {"Сидоров", Code(2)}};
  Project->Interfaces[qrv::IConfigurator::IID] = TComPtr<qrv::IConfigurator>(users.Get());
  const Integer petrov = strings->AddStr064("Петров");
  const Integer sidorov = strings->AddStr064("Сидоров");
  // A State of 0 is missing from the reply, so the expected text leaves it out too.
  auto user = [](const char* name, Integer id, Integer state) {
    return "{\"Name\":\"" + AnsiString(name) + "\",\"ID\":\"" + std::to_string(id) + "\"" +
           (state != 0 ? ",\"State\":\"" + std::to_string(state) + "\"" : AnsiString()) + "}";
  };
  // Linked users come first, then the configuration's in list order, and Иванов is not repeated
  // although both sources have him. He is linked to 2 but not to 6, one of two, which gives lsSome
  // (12). TParams is used because a comma in the string form separates parameters.
  EXPECT_EQ(Reply(Clerk.Get(), "GetDepUsers", TParams{{"ID", "2,6"}}),
            "{\"Users\":{\"items\":[" + user("Иванов", ivanov, 12) + "," + user("Петров", petrov, 0) + "," +
                user("Сидоров", sidorov, 0) + "]}}");
  // ParseIDList reduces "2, 2" to one identifier, so one link out of one gives lsAll (1). Counted
  // twice, the total would be 2 and the state only partial.
  EXPECT_EQ(Reply(Clerk.Get(), "GetDepUsers", TParams{{"ID", "2, 2"}}),
            "{\"Users\":{\"items\":[" + user("Иванов", ivanov, 1) + "," + user("Петров", petrov, 0) + "," +
                user("Сидоров", sidorov, 0) + "]}}")
      << "an identifier listed twice counts once";
  // The range starts at 1.01: Петров sits exactly on its lower end and is kept, Иванов (1) lies
  // below it and Сидоров (2) above. With no identifiers both the links found and the list size are
  // 0, so DepUsersCommand must test for zero links first, or everyone would count as linked to
  // all.
  Clerk->OrgTypeCls = Code(1, 1);
  EXPECT_EQ(Reply(Clerk.Get(), "GetDepUsers", "ID="),
            "{\"Users\":{\"items\":[" + user("Петров", petrov, 0) + "]}}")
      << "the users of the session's range, none linked without identifiers";

  // Linking a whole subtree, the hidden one included, with one audit record.
  EXPECT_EQ(Reply(Root.Get(), "LinkUserToDep",
                  TParams{{"User", std::to_string(petrov)}, {"Checked", "1"}, {"All", "1"}, {"ID", "2,777"}}),
            "{\"Result\":\"1\"}");
  // 777 is not in the tree and is skipped. The inner select sorts the rows, so that the joined
  // text does not depend on the order of storage.
  EXPECT_EQ(Stored("select group_concat(DepartamentID) from (select DepartamentID from DepUsers where UserID = " +
                   std::to_string(petrov) + " order by DepartamentID)"),
            "2,3,4,5");
  // Kind, object type, user, then the number of identifiers requested and their text as sent. The
  // count is 2 although four links were made and 777 matched nothing: the record shows the
  // request, not its effect.
  EXPECT_EQ(Root->Audits,
            std::vector<std::string>{"7/2425/" + std::to_string(petrov) + "/2 2,777|Установка прав на подразделение"});
  // Without All only the named subdivision is unlinked, so 2, 3 and 5 remain.
  EXPECT_EQ(Reply(Root.Get(), "LinkUserToDep", "User=" + std::to_string(petrov) + ",Checked=0,ID=4"),
            "{\"Result\":\"1\"}");
  EXPECT_EQ(Stored("select count(*) from DepUsers where UserID = " + std::to_string(petrov)), "3");
  Clerk->OrgTypeCls = 0;
  // Петров is still linked to 3 but no longer to 4, hence partly linked and listed first. Иванов's
  // link to 2 does not count for its descendants. A range of 0 lets through all users of the
  // configuration.
  EXPECT_EQ(Reply(Clerk.Get(), "GetDepUsers", TParams{{"ID", "3,4"}}),
            "{\"Users\":{\"items\":[" + user("Петров", petrov, 12) + "," + user("Иванов", ivanov, 0) + "," +
                user("Сидоров", sidorov, 0) + "]}}");
  Project->Interfaces.erase(qrv::IConfigurator::IID);
}

// ---- rights and hostile input

TEST_F(DepartsCommandsTest, WritingCommandsNeedTheirRights) {
  Load(CommandTree);
  Clerk->ConfigRight = false;
  const AnsiString refused = "error: Недостаточно прав для изменения подразделений";
  EXPECT_EQ(Reply(Clerk.Get(), "SetDepNameHistory", "ID=2,Name=Взлом"), refused);
  // With All=1 on the root this would link the whole subtree, but LinkUserCommand checks the right
  // before it reads any parameter, so DepUsers stays empty.
  EXPECT_EQ(Reply(Clerk.Get(), "LinkUserToDep", "User=5,Checked=1,All=1,ID=1"), refused);
  EXPECT_EQ(Departs->GetDepartmentText(2, 0, 0), "Бухгалтерия");
  EXPECT_EQ(Stored("select count(*) from DepUsers"), "0");
  ShowInGrid(Clerk.Get(), 2);
  // GridError returns the bare message, so the seven characters of "error: " are cut from the
  // expected text. Changing, adding and deleting are each tried through the grid.
  EXPECT_EQ(GridError(Clerk.Get(), *PostTree(false, 2, {{"ShortName", "Б"}})), refused.substr(7));
  EXPECT_EQ(GridError(Clerk.Get(), *PostTree(true, 600, {{"ID", "600"}, {"Code", "3"}})), refused.substr(7));
  qrv::TXMLNodes remove;
  remove.SetValue("Command", "DeleteRecord");
  remove.SetValue("RecordKey", "2");
  EXPECT_EQ(GridError(Clerk.Get(), remove), refused.substr(7));
  EXPECT_EQ(Stored("select count(*) from Departaments"), "9");
  EXPECT_EQ(Stored("select ShortName from Departaments where ID = 2"), "");
  qrv::TXMLNodes read;
  read.SetValue("Command", "GetRecordCount");
  EXPECT_EQ(GridError(Clerk.Get(), read), "") << "reading needs no right";

  // The right to change, but not to add or delete; the configuration right links.
  TComPtr<qrv::IProjectModule> users;
  ASSERT_TRUE(plat::SUCCEEDED(Bind<qrv::IUserConfig>()->QueryInterface(qrv::IProjectModule::IID, users.PPV())));
  Run(users.Get(), Root.Get(), "SetUserRights", "UserName=clerk,ObjType=2773,Value=2");
  // The mask keeps the three low bits, of which only the granted one, 2, may be set. It is enough
  // for the rename and the edit below, while the same delete request is still refused.
  EXPECT_EQ(Command(Clerk.Get(), "GetTableLayout", "SectionID=1")->NodeByName("Result")->GetIntVal("Rights") & 7, 2);
  EXPECT_EQ(Reply(Clerk.Get(), "SetDepNameHistory", "ID=2,Name=Учёт"), "");
  EXPECT_EQ(GridError(Clerk.Get(), *PostTree(false, 2, {{"ShortName", "Б"}})), "");
  EXPECT_EQ(GridError(Clerk.Get(), remove), refused.substr(7));
  // Linking depends on the session's configuration right alone: the right to change subdivisions,
  // granted above, plays no part in LinkUserCommand.
  Clerk->ConfigRight = true;
  EXPECT_EQ(Reply(Clerk.Get(), "LinkUserToDep", "User=5,Checked=1,ID=1"), "{\"Result\":\"1\"}");
}

TEST_F(DepartsCommandsTest, LongIdentifierListsAreRefused) {
  Load(CommandTree);
  AnsiString ids;
  // The entries only cycle through 1 to 9, so the refusal is for the length of the list as sent,
  // not for the number of different identifiers.
  for (Integer i = 0; i < 100000; ++i) ids += (i ? "," : "") + std::to_string(i % 9 + 1);
  const AnsiString refused = "error: Слишком длинный список подразделений";
  EXPECT_EQ(Reply(Root.Get(), "GetDepUsers", TParams{{"ID", ids}}), refused);
  EXPECT_EQ(Reply(Root.Get(), "LinkUserToDep", TParams{{"User", "5"}, {"Checked", "1"}, {"ID", ids}}), refused);
  // The list is parsed before the first link is written and before the audit call, so a refused
  // request leaves neither links nor a record.
  EXPECT_EQ(Stored("select count(*) from DepUsers"), "0");
  EXPECT_TRUE(Root->Audits.empty());
  // Each identifier once, entries that are no number left out, up to the cap.
  TComPtr<qrv::IStringManager> strings = Bind<qrv::IStringManager>();
  const Integer petrov = strings->AddStr064("Петров");
  // Spaces around a number are ignored, "x" and the empty entry are dropped, and the second 6 adds
  // nothing, which leaves 6 and 9.
  EXPECT_EQ(Reply(Root.Get(), "LinkUserToDep",
                  TParams{{"User", std::to_string(petrov)}, {"Checked", "1"}, {"ID", " 6 , x,9,,6"}}),
            "{\"Result\":\"1\"}");
  EXPECT_EQ(Stored("select group_concat(DepartamentID) from DepUsers"), "6,9");
  AnsiString limit;
  for (Integer i = 0; i < 10000; ++i) limit += (i ? "," : "") + std::to_string(i + 1);
  // Exactly 10000 entries, the numbers 1 to 10000. Most are no subdivision and merely find no
  // links; Петров is listed because his links to 6 and 9 are among them.
  EXPECT_NE(Reply(Root.Get(), "GetDepUsers", TParams{{"ID", limit}}).find("\"ID\":\"" + std::to_string(petrov)),
            AnsiString::npos)
      << "the cap itself passes";
  // One more entry is refused even though it repeats 1 and adds no new identifier, so duplicates
  // count towards the cap.
  EXPECT_EQ(Reply(Root.Get(), "GetDepUsers", TParams{{"ID", limit + ",1"}}), refused);
}

}  // namespace
