// A hierarchical book in the web grid: the tree rows as they expand and
// collapse, the date filter of a clerk, new child and sibling rows, rows
// brought into view, moving records, deleting, the layout, the menu of
// books and reopening a book while sessions page it.
#include "HierFixture.h"

#include "XMLTree.h"

#include <atomic>
#include <thread>

namespace hiertreetest {

using namespace bookstest;

// Exercises one book as web clients see it: a session sends grid commands, the book's image for
// that session keeps which rows are open, and the answer is flattened to text for comparison. Row
// numbers in commands are positions in the rows that session currently shows, so the steps of a
// test build on each other. Sessions differ in rights and in whether records outside their dates
// are visible. Changes are checked in the grid and, where they are stored, in the table. The
// closing test rebuilds the book on one thread while another session pages it.
std::vector<AnsiString> LogLines;
// Plain function writing to a global because the log hook is a function pointer and cannot carry
// captured state. Other senders are dropped, so unrelated log lines do not upset the comparison.
void KeepLogLine(const AnsiString& sender, const AnsiString& text, Integer level, Integer value) {
  if (sender == "assetobj") LogLines.push_back(sender + " " + text + " " + std::to_string(level) + " " + std::to_string(value));
}

// Far in the past: the archive's records are not valid today.
constexpr Integer LongAgo = 100;

class HierTreeTest : public THierFixture {
 protected:
  // The four nodes cover the menu's cases: a plain title, a title with a path, a hidden book and
  // one without a title. Records 5 and 6 expired at LongAgo; 6 is the sole child of 2, which gives
  // a group whose children a clerk cannot see.
  void SetUp() override {
    THierFixture::SetUp();
    StartHierarchy({{"Отделы", 3, "Отделы", "00.00"}, {"Склады", 4, "Склады\\Сырьё"}, {"Скрытые", 5, "Тайные", "", true},
                    {"Безымянные", 6}});
    AddRows({{1, 6503, "01", 0, "Отдел"},
             {2, 6503, "02", 0, "Склад"},
             {3, 6503, "0101", 1, "Сектор"},
             {4, 6503, "010101", 3, "Группа"},
             {5, 6503, "03", 0, "Архив", 1, LongAgo},
             {6, 6503, "0201", 2, "Бюро", 1, LongAgo}});
  }
  std::unique_ptr<qrv::TXMLNodes> Table(qrv::IClientSession* session, const qrv::TXMLNodes& tree) {
    return Grid(Hier, session, "HandleTable", "ObjType=6503", tree);
  }
  // The rows of the session's tree: "name/level/state" each.
  AnsiString Tree(qrv::IClientSession* session) {
    // Asks without First and Count, so the answer covers the open tree rather than one page.
    auto answer = Table(session, *Command("GetRecords"));
    qrv::TXMLNodes* names = answer ? answer->NodeByName("RecordSet\\Attributes", false) : nullptr;
    qrv::TXMLNodes* records = answer ? answer->NodeByName("RecordSet\\Records", false) : nullptr;
    // Values in Data are positional, so the name's place is looked up in the attributes. A missing
    // column or row data shows as "?" instead of failing here.
    const Integer name = names ? names->IndexOf("Name") : -1;
    AnsiString out;
    for (Integer r = 0; records && r < records->NodeCount(); ++r) {
      qrv::TXMLNodes* rec = records->GetNode(r);
      qrv::TXMLNodes* data = rec->NodeByName("Data", false);
      // In these tests state 160 marks a closed row with children, 32 an opened one and 0 a row
      // without children that was never toggled.
      out += (r ? " " : "") + (data && name >= 0 ? data->Strings(name) : AnsiString("?")) + "/" +
             std::to_string(rec->GetIntVal("RecordLevel")) + "/" + std::to_string(rec->GetIntVal("RecordState"));
    }
    return out;
  }
  // The row is a position in the session's current tree, not a key: the same number can mean
  // another record after an expand, a collapse or a sort.
  void Toggle(qrv::IClientSession* session, Integer row) {
    Run(Hier, session, "RecordCollapsed", "ObjType=6503,RecordIndex=" + std::to_string(row));
  }
  // Fetches the session's image of the book, the object that keeps its open rows, so a test can
  // call it directly. The result can be null, which callers check before use.
  books::THierImage* Image(qrv::IClientSession* session) {
    qrv::TBookImage* image = nullptr;
    auto* books = dynamic_cast<qrv::TBookManager*>(Hier->FindComponent("bmMain"));
    books->CheckImage(Hier->GetBookContext(session), 6503, 0, image);
    return dynamic_cast<books::THierImage*>(image);
  }
};

TEST_F(HierTreeTest, RowsExpandAndCollapse) {
  auto first = Table(Admin.Get(), *Command("GetRecords", {{"First", "0"}, {"Count", "1"}}));
  ASSERT_TRUE(first);
  qrv::TXMLNodes* records = first->NodeByName("RecordSet\\Records", false);
  ASSERT_TRUE(records);
  // Zero dates arrive as empty strings, and a top-level row carries no RecordLevel.
  EXPECT_EQ(R"([{"Title":"Отдел","RecordState":"160","Data":["1","01","0","Отдел","","","0"]}])",
            records->GetJSONString(0));
  struct TStep {
    const char* Who;
    Integer Toggle;  // -1: none
    const char* Rows;
  };
  // Steps accumulate within a session, while the clerk's tree starts closed whatever the
  // administrator opened. Row 3 in the sixth step is Склад, because Отдел, Сектор and Группа stand
  // above it. Row 99 does not exist and changes nothing.
  const TStep steps[] = {
      {"admin", -1, "Отдел/0/160 Склад/0/160 Архив/0/0"},
      {"admin", 0, "Отдел/0/32 Сектор/1/160 Склад/0/160 Архив/0/0"},
      {"admin", 1, "Отдел/0/32 Сектор/1/32 Группа/2/0 Склад/0/160 Архив/0/0"},
      {"admin", 0, "Отдел/0/160 Склад/0/160 Архив/0/0"},
      // The child expanded before stays expanded.
      {"admin", 0, "Отдел/0/32 Сектор/1/32 Группа/2/0 Склад/0/160 Архив/0/0"},
      {"admin", 3, "Отдел/0/32 Сектор/1/32 Группа/2/0 Склад/0/32 Бюро/1/0 Архив/0/0"},
      // A record without children is marked open and shows nothing more.
      {"admin", 2, "Отдел/0/32 Сектор/1/32 Группа/2/32 Склад/0/32 Бюро/1/0 Архив/0/0"},
      {"admin", 99, "Отдел/0/32 Сектор/1/32 Группа/2/32 Склад/0/32 Бюро/1/0 Архив/0/0"},
      // A clerk sees only what is valid on his date; a group whose children
      // are all hidden stays a group.
      {"clerk", -1, "Отдел/0/160 Склад/0/160"},
      {"clerk", 1, "Отдел/0/160 Склад/0/32"},
  };
  for (const TStep& s : steps) {
    TSession* session = AnsiString(s.Who) == "admin" ? Admin.Get() : Clerk.Get();
    if (s.Toggle >= 0) Toggle(session, s.Toggle);
    EXPECT_EQ(s.Rows, Tree(session)) << s.Who << " after " << s.Toggle;
  }
}

TEST_F(HierTreeTest, SiblingsFollowTheClientsSortWithTheirSubtrees) {
  Toggle(Admin.Get(), 0);
  Toggle(Admin.Get(), 1);
  // Descending by name among siblings: Склад, Отдел, Архив. Opened rows stay open and move with
  // their parents.
  Table(Admin.Get(), *Command("SortRecords", {{"Fields", "-Name"}}));
  EXPECT_EQ("Склад/0/160 Отдел/0/32 Сектор/1/32 Группа/2/0 Архив/0/0", Tree(Admin.Get()));
  // Row 0 is now Склад, so this opens Бюро; before the sort the same number meant Отдел.
  Toggle(Admin.Get(), 0);
  EXPECT_EQ("Склад/0/32 Бюро/1/0 Отдел/0/32 Сектор/1/32 Группа/2/0 Архив/0/0", Tree(Admin.Get()));
}

TEST_F(HierTreeTest, NewRowsStartBelowOrBesideTheCurrentRow) {
  Toggle(Clerk.Get(), 0);  // Отдел, Сектор, Склад
  // The new record as the grid gets it, its generated key shown as "#".
  struct TCase {
    Integer Row;
    bool Child;
    const char* Record;
  };
  // Child puts the new record under the current row; otherwise it shares that row's parent. Either
  // way the parent's code is the starting code: below Сектор it is 0101, beside Сектор it is 01
  // from Отдел.
  const TCase cases[] = {
      // below Отдел: its code, one level deeper
      {0, true, R"([{"RecordLevel":"1","Data":["#","01",{"id":"1","text":"1"}]}])"},
      // beside Сектор: its parent's code and its level
      {1, false, R"([{"RecordLevel":"1","Data":["#","01",{"id":"1","text":"1"}]}])"},
      // beside Склад: the top level, no code
      {2, false, R"([{"Data":["#","0"]}])"},
      {1, true, R"([{"RecordLevel":"2","Data":["#","0101",{"id":"3","text":"3"}]}])"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Row);
    auto answer = Table(Clerk.Get(), *Command("CreateRecord", {{"RecordIndex", std::to_string(c.Row)},
                                                              {"Child", c.Child ? "1" : "0"}}));
    qrv::TXMLNodes* records = answer ? answer->NodeByName("RecordSet\\Records", false) : nullptr;
    qrv::TXMLNodes* data = records ? records->NodeByName("Record\\Data", false) : nullptr;
    ASSERT_TRUE(data && data->Count() > 0);
    AnsiString json = records->GetJSONString(0);
    // The key comes from the answer itself and is masked so that the expected text stays fixed.
    json.replace(json.find(data->Strings(0)), data->Strings(0).size(), "#");
    EXPECT_EQ(c.Record, json);
  }
  // Posting needs the key handed out by CreateRecord. The records created in the loop above were
  // never posted, and the tree below shows none of them. Касса, code 0102, lands after Сектор,
  // code 0101.
  auto made = Table(Clerk.Get(), *Command("CreateRecord", {{"RecordIndex", "0"}, {"Child", "1"}}));
  const AnsiString key = made->NodeByName("RecordSet\\Records\\Record\\Data", false)->Strings(0);
  Table(Clerk.Get(), *Post({{"ID", key}, {"Code", "0102"}, {"GroupID", "1"}, {"Name", "Касса"}}, true, 0));
  EXPECT_EQ("Отдел/0/32 Сектор/1/160 Касса/1/0 Склад/0/160", Tree(Clerk.Get()));
  EXPECT_EQ("1", Data("select GroupID from Hierarchy where ID = " + key));
}

TEST_F(HierTreeTest, RecordsBroughtIntoViewAndDeleted) {
  books::THierImage* image = Image(Admin.Get());
  ASSERT_TRUE(image && image->CheckActive());
  // Record 4 lies under 3, which lies under 1; both ancestors are opened, and Склад stays closed.
  EXPECT_TRUE(image->CheckRecordLocation(4));
  EXPECT_EQ("Отдел/0/32 Сектор/1/32 Группа/2/0 Склад/0/160 Архив/0/0", Tree(Admin.Get()));
  // A grid delete of a record with children is refused; of a leaf it
  // leaves its parent without children.
  const AnsiString withChildren = "Запись содержит подчиненные записи, необходимо сначала удалить их";
  EXPECT_EQ(withChildren, Refusal([&] { Table(Clerk.Get(), *Command("DeleteRecord", {{"RecordKey", "3"}})); }));
  EXPECT_EQ("Недостаточно прав для выполнения операции!",
            Refusal([&] { Table(Plain.Get(), *Command("DeleteRecord", {{"RecordKey", "4"}})); }));
  // Row 2 is Группа only because the call above opened its ancestors. With its last child gone,
  // Сектор drops from state 32 to 0.
  EXPECT_EQ("", Refusal([&] { Table(Admin.Get(), *Command("DeleteRecord", {{"RecordIndex", "2"}})); }));
  EXPECT_EQ("Отдел/0/32 Сектор/1/0 Склад/0/160 Архив/0/0", Tree(Admin.Get()));
  EXPECT_EQ("0", Data("select count(*) from Hierarchy where ID = 4"));
}

TEST_F(HierTreeTest, BringingIntoViewStopsAfterSeventeenHiddenAncestors) {
  // A chain of 20 below record 1: 101 .. 120.
  for (Integer i = 101; i <= 120; ++i)
    AddRows({{i, 6503, "x", i == 101 ? 1 : i - 1, "звено"}});
  // Taken after the chain is inserted, so the book behind the image already contains it.
  books::THierImage* image = Image(Admin.Get());
  ASSERT_TRUE(image && image->CheckActive());
  // The lines are global and may hold output from earlier work.
  LogLines.clear();
  // Installs the hook and keeps the previous one in a single step. It is put back right after the
  // call, and the check between them is an EXPECT, so a failure cannot leave the test's hook in
  // place.
  const plat::TWriteLogInfoProc former = plat::WriteLogInfoProc.exchange(&KeepLogLine);
  EXPECT_TRUE(image->CheckRecordLocation(120));
  plat::WriteLogInfoProc.store(former);
  // 103 is the record where the climb ended: 120 - 17 = 103.
  EXPECT_EQ(std::vector<AnsiString>{"assetobj Recursion:CheckRecordLocation 13 103"}, LogLines);
  // The call returns true even when it gives up, so the row's index has to be checked to learn
  // whether the record is visible.
  EXPECT_LT(image->IndexOfKey(120), 0) << "too deep: not brought into view";
  EXPECT_TRUE(image->CheckRecordLocation(105));
  EXPECT_GE(image->IndexOfKey(105), 0) << "four ancestors below the top are expanded";
}

TEST_F(HierTreeTest, ChangeGroupMovesRecordsItMay) {
  struct TCase {
    TSession* Who;
    const char* Params;
    const char* Refusal;
    const char* Parents;  // GroupID of 1, 2, 3, 4
  };
  // Cases run in order on the same data, each starting from the parents the previous one left.
  // Record 1 may not go under 3, its own child, nor under itself, nor under 77, which does not
  // exist. Moving the missing record 99 is no refusal and changes nothing.
  const TCase cases[] = {
      {Clerk.Get(), "ID=4,GroupID=2", "", "0 0 1 2"},
      {Clerk.Get(), "ID=4,GroupID=0", "", "0 0 1 0"},
      {Clerk.Get(), "ID=1,GroupID=3", "Недопустимая родительская запись", "0 0 1 0"},
      {Clerk.Get(), "ID=1,GroupID=1", "Недопустимая родительская запись", "0 0 1 0"},
      {Clerk.Get(), "ID=1,GroupID=77", "Недопустимая родительская запись", "0 0 1 0"},
      {Clerk.Get(), "ID=3,GroupID=2", "", "0 0 2 0"},
      {Plain.Get(), "ID=3,GroupID=1", "Недостаточно прав для выполнения операции!", "0 0 2 0"},
      {Clerk.Get(), "ID=99,GroupID=1", "", "0 0 2 0"},
  };
  // One reference serves the whole loop, so the moves must show in the live book and not just in
  // the table.
  books::THierBookRef book = Book(6503);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Params);
    EXPECT_EQ(c.Refusal,
              Refusal([&] { Run(Hier, c.Who, "ChangeGroup", AnsiString("ObjType=6503,") + c.Params); }));
    AnsiString parents;
    for (Integer id = 1; id <= 4; ++id) parents += (id > 1 ? " " : "") + std::to_string(book->GetGroupID(id));
    EXPECT_EQ(c.Parents, parents);
  }
  EXPECT_EQ("2", Data("select GroupID from Hierarchy where ID = 3"));
  // The moved record sits in the order GroupID, Code: 2's children are one
  // range.
  Integer first = 0, last = 0;
  {
    // ChildRange returns positions, which mean something only while the data is held against
    // changes.
    qrv::TDataReadHold hold(book.get());
    ASSERT_TRUE(book->ChildRange(2, first, last));
  }
  // Бюро has expired but counts, since the range covers stored children whatever their dates.
  EXPECT_EQ(2, last - first + 1) << "Сектор and Бюро";
}

TEST_F(HierTreeTest, LayoutToolsAndReopening) {
  // Replaces the fixture's -1, so the layout has a definite value to report as Rights.
  Clerk->DefaultRights = 3;
  const AnsiString base =
      R"({"ID":"1","FieldName":"Code","Name":"Код","Options":"1024","Width":"100"},)"
      R"({"ID":"2","FieldName":"Name","Name":"Наименование","Options":"1024","Width":"300"})";
  // The node's mask 00.00 reaches the client as aa.aa.
  EXPECT_EQ(R"({"Rights":"3","Mask":"aa.aa","Columns":[{"JSONType":"ParamColumns"},)" + base + "]}",
            Json(Clerk.Get(), "GetTableLayout", "ObjType=6503"));
  const AnsiString admin = Json(Admin.Get(), "GetTableLayout", "ObjType=6503");
  // The administrator's layout has further columns that the clerk's exact text above rules out.
  for (const char* caption : {"Заголовок", "Начало", "Конец"}) EXPECT_NE(AnsiString::npos, admin.find(caption));
  EXPECT_EQ(AnsiString::npos, Json(Clerk.Get(), "GetTableLayout", "ObjType=6400").find("Mask"));

  // A backslash in a title opens a submenu, so Склады\Сырьё becomes two levels. The hidden and the
  // untitled book are left out, and a user without rights still gets the menu.
  EXPECT_EQ(R"({"MenuBar":{"Справочники":{"Классификаторы":{"Отделы":{"Module":"ABLLib","Token":"SelectObject",)"
            R"("Params":"CLSID={793EEA43-64C4-411F-BE1F-5C10AACB0EA0},ObjType=6503,OnlyView=1"},)"
            R"("Склады":{"Сырьё":{"Module":"ABLLib","Token":"SelectObject",)"
            R"("Params":"CLSID={793EEA43-64C4-411F-BE1F-5C10AACB0EA0},ObjType=6504,OnlyView=1"}}}}}})",
            Json(Plain.Get(), "GetTools", ""));

  struct TReopen {
    const char* ObjType;
    const char* Json;
  };
  // Reopening answers 1 for a real book; 6500 and 0 name none and give an empty result, which
  // differs from having no result at all.
  for (const TReopen& r : {TReopen{"6503", R"({"Result":"1"})"}, TReopen{"6500", "{}"}, TReopen{"0", "{}"}})
    EXPECT_EQ(r.Json, Json(Plain.Get(), "ReopenClassifier", AnsiString("ObjType=") + r.ObjType)) << r.ObjType;
}

// Derives from the common fixture directly, because HierTreeTest would already have started the
// module with visible books.
class HierToolsTest : public THierFixture {};

TEST_F(HierToolsTest, ToolsWithoutVisibleBooksAnswerNothing) {
  // One node for each reason to be left out: hidden, no title, no number.
  StartHierarchy({{"Скрытые", 5, "Тайные", "", true}, {"Безымянные", 6}, {"Без номера", 0, "Заголовок"}});
  EXPECT_EQ("<none>", Json(Plain.Get(), "GetTools", ""));
}

TEST_F(HierTreeTest, ReopeningWhileAnotherSessionPagesTheBook) {
  Toggle(Admin.Get(), 0);
  // Kept to the end so that the old book's address cannot be reused, which makes the pointer
  // comparison below valid.
  books::THierBookRef before = Book(6503);
  std::atomic<bool> done{false};
  std::thread reopener([&] {
    // Runs in the plain user's session while the loop below pages in the administrator's, so the
    // threads share the book but not a session.
    for (Integer i = 0; i < 100; ++i) Run(Hier, Plain.Get(), "ReopenClassifier", "ObjType=6503");
    done = true;
  });
  const AnsiString expanded = "Отдел/0/32 Сектор/1/160 Склад/0/160 Архив/0/0";
  const AnsiString reset = "Отдел/0/160 Склад/0/160 Архив/0/0";
  Integer pages = 0;
  // A page may come from before or after a reset but never mix the two, hence exactly two accepted
  // texts. The loop pages at least once even if the reopener is already done.
  while (!done || pages == 0) {
    const AnsiString rows = Tree(Admin.Get());
    EXPECT_TRUE(rows == expanded || rows == reset) << rows;
    ++pages;
  }
  // After the join no reopening is under way, so the checks below see a settled book.
  reopener.join();
  EXPECT_NE(before.get(), Book(6503).get()) << "the book was built anew";
  EXPECT_EQ("Отдел/0/160 Склад/0/160 Архив/0/0", Tree(Admin.Get())) << "the image was reset on the new book";
}

}  // namespace hiertreetest
