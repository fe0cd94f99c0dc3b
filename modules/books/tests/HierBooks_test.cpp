// The hierarchical books: which registry nodes make books, their titles,
// masks and parameter tables, the object events other modules use, a book
// whose building fails, sessions that ask for one book at once, and hostile
// names and chains.
#include "HierFixture.h"

#include "AnsiStrings.h"
#include "XMLTree.h"

#include <atomic>
#include <thread>

namespace hierbookstest {

using namespace bookstest;

// Supplies the records most tests here share; each test starts the hierarchy itself, because the
// registry nodes it needs differ.
class HierBooksTest : public THierFixture {
 protected:
  // Two departments with a child each, a grandchild, and one record of
  // another book.
  void AddDepartments() {
    // A row gives the key, the book, the code, the parent's key and the name. Record 5 belongs to
    // another book, so 6503 has five records. Record 6 repeats the code 01 of record 1 under
    // another parent, which shows that a code alone does not identify a record.
    AddRows({{1, 6503, "01", 0, "Отдел"},
             {2, 6503, "02", 0, "Склад"},
             {3, 6503, "0101", 1, "Сектор"},
             {4, 6503, "0201", 2, "Бюро"},
             {5, 6501, "1", 0, "Первая запись"},
             {6, 6503, "01", 4, "Астра"}});
  }
};

TEST_F(HierBooksTest, RegistryNodesMakeBooks) {
  // A book's number is 6500 plus the number of its node: 3 gives 6503 and 199 gives 6699. The
  // numbers 0 and 200 lie outside the range and make no book.
  StartHierarchy({{"А-отделы", 3, "Справочники\\Отделы", "00.00"},
                  {"Б-дубль", 3, "Дубль"},
                  {"Первая", 1},
                  {"Последняя", 199, "Последняя книга"},
                  {"Лишняя", 200, "Вне"},
                  {"Нулевая", 0, "Без номера"}});
  struct TCase {
    Integer ObjType;
    bool Built;
    const char* Title;
    const char* Mask;
  };
  const TCase cases[] = {
      {6503, true, "Справочники\\Отделы", "aa.aa"},  // the first node of a number wins
      {6501, true, "Первая", ""},                    // no title: the node's name
      {6699, true, "Последняя книга", ""},
      {6700, false, "", ""},                          // number 200 is no book
      {6500, false, "", ""},
      {6502, true, "", ""},                           // no node: an empty book
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.ObjType);
    books::THierBookRef book;
    // The book comes back through the reference, so a fresh one is declared for each case and is
    // used only where a book was built. 6502 is in range without a node and still gets a book,
    // with an empty title and mask.
    ASSERT_EQ(c.Built, Hier->CheckHierBook(c.ObjType, book));
    if (!c.Built) continue;
    EXPECT_EQ(c.Title, book->Title());
    EXPECT_EQ(c.Mask, book->Mask());
  }
  AnsiString node;
  EXPECT_FALSE(Hier->FindBookNode(6500, node)) << "number 0 makes no book";
  // Under type 2069 the books themselves are the objects: the key is a book's number and the text
  // is its title.
  EXPECT_EQ("<none>", Text(2069, 6700));
  EXPECT_EQ("Последняя книга", Text(2069, 6699));
}

TEST_F(HierBooksTest, ObjectTextsValuesAndParents) {
  StartHierarchy({{"Отделы", 3}, {"Первая", 1}});
  AddDepartments();
  struct TCase {
    Integer ObjType;
    Integer ID;
    Integer Flags;
    const char* Text;
  };
  // Flags 1, 3 and 4 give the code, 2 gives the code with the name in parentheses, 0 and 5 give
  // the name. Type 6500 finds a record by its key in whichever book it is, while 6503 does not
  // answer for record 5, which belongs to 6501.
  const TCase cases[] = {
      {6503, 1, 1, "01"},        {6503, 1, 3, "01"},         {6503, 1, 4, "01"},
      {6503, 1, 2, "01 (Отдел)"}, {6503, 1, 0, "Отдел"},      {6503, 1, 5, "Отдел"},
      {6500, 4, 2, "0201 (Бюро)"}, {6500, 5, 0, "Первая запись"}, {6503, 5, 0, "<none>"},
      {6500, 99, 0, "<none>"},   {6504, 1, 0, "<none>"},     {2069, 6503, 0, "Отделы"},
      {2069, 6400, 0, "<none>"}, {1234, 1, 0, "<none>"},
  };
  for (const TCase& c : cases) EXPECT_EQ(c.Text, Text(c.ObjType, c.ID, c.Flags)) << c.ObjType << "/" << c.ID;

  auto* module = static_cast<qrv::IProjectModule*>(Hier);
  struct TParent {
    Integer ObjType;
    Integer ID;
    plat::NativeInt Parent;
  };
  // A record at the top and a missing one both give 0. So does record 3 when asked under 6500,
  // although its parent is 1: parents are answered for the number of a real book.
  for (const TParent& p : {TParent{6503, 3, 1}, TParent{6503, 1, 0}, TParent{6503, 77, 0}, TParent{6500, 3, 0}})
    EXPECT_EQ(p.Parent, module->GetObjectParent(p.ObjType, p.ID, 0)) << p.ObjType << "/" << p.ID;

  auto values = [&](Integer objType, plat::Int64 id) {
    qrv::TAnsiStrings list;
    TComPtr<qrv::IAnsiStrings> itf(plat::Construct<qrv::TAnsiStringsAdapter>(&list));
    // A refusal is given its own text, so that it cannot be taken for a book that merely has no
    // records.
    if (!module->GetObjectValues(Plain.Get(), objType, itf.Get(), id, 0)) return AnsiString("<none>");
    AnsiString out;
    for (Integer i = 0; i < list.Count(); ++i) out += list.Strings(i) + "=" + std::to_string(itf->Get_ObjRef(i)) + ";";
    return out;
  };
  // Sorted by parent first, then by code. Астра has the low code 01 but comes last, as its parent
  // 4 is the highest.
  const AnsiString all = "Отдел=1;Склад=2;Сектор=3;Бюро=4;Астра=6;";
  EXPECT_EQ(all, values(6503, 0)) << "book order: GroupID, Code";
  EXPECT_EQ(all, values(6500, 3)) << "the book of record 3";
  EXPECT_EQ("<none>", values(2069, 6503));
  EXPECT_EQ("<none>", values(6500, 0));
}

TEST_F(HierBooksTest, TypedTextsFindOneOrOfferCandidates) {
  StartHierarchy({{"Отделы", 3}});
  AddDepartments();
  auto* module = static_cast<qrv::IProjectModule*>(Hier);
  struct TCase {
    const char* Text;
    plat::NativeInt Result;
    const char* Left;
  };
  // The answer is the key when one record matches, 0 when several do, with the candidates put into
  // the node list, and -1 when none does. The text is sought in code and name joined: "1А" occurs
  // in "01Астра" and in no other record. "Т" occurs in Отдел, Сектор and Астра.
  const TCase cases[] = {
      {"1А", 6, ""},  // across the joint of code and name: "01" + "Астра"
      {"2с", 2, ""},  // letter case ignored
      {"бюро", 4, ""},
      {"Т", 0, "01 (Отдел);0101 (Сектор);01 (Астра);"},  // three candidates for the client
      {"нет такого", -1, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    qrv::TXMLNodes values;
    qrv::TText text;
    text.Assign(c.Text);
    EXPECT_EQ(c.Result, module->SetObjectText(Plain.Get(), 6503, 0, &text, qrv::NodeInterface(&values).Get()));
    AnsiString left;
    for (Integer i = 0; i < values.Count(); ++i) left += values.Strings(i) + ";";
    EXPECT_EQ(c.Left, left);
  }
  qrv::TXMLNodes values;
  qrv::TText text;
  text.Assign("01");
  EXPECT_EQ(-1, module->SetObjectText(Plain.Get(), 6500, 0, &text, qrv::NodeInterface(&values).Get()))
      << "6500 is not resolved for typed texts";
}

TEST_F(HierBooksTest, DialogParameters) {
  StartHierarchy({{"Отделы", 3, "Справочники\\Отделы"}, {"Сорта", 4, "Сорта: яблоки"}});
  AddDepartments();
  // The session's rights are set to a known value so that they can be recognized in the answer as
  // "Rights":"7".
  Clerk->DefaultRights = 7;
  auto dialog = [&](Integer objType, plat::Int64 ref) {
    TRequestPtr request(qrv::TXMLRequest::CreateWithParams("hierarchy", "GetDialogParams", "ObjRef=" + std::to_string(ref)));
    auto* module = static_cast<qrv::TProjectModule*>(Hier);
    if (!module->OnGetDialogParams(module, Clerk.Get(), objType, request.get())) return AnsiString("<none>");
    return request->NodeByName("Result", false)->GetJSONString(0);
  };
  // The request names 6500 and record 3, and the answer names that record's own book, 6503. Of the
  // title path "Справочники\\Отделы" the part after the backslash is shown.
  EXPECT_EQ(R"({"CLSID":"{37912C20-59B2-415F-8F59-DE7F85AABB00}","Title":"Отделы","DlgType":"tree",)"
            R"("Module":"hierarchy","FieldName":"ID","ID":"3","Rights":"7","ObjType":"6503"})",
            dialog(6500, 3));
  // The title shown is what follows the colon, with its leading space kept. No record is needed
  // here because the type already names the book; with 6500 and reference 0 there is nothing to
  // find a book by.
  EXPECT_NE(AnsiString::npos, dialog(6504, 0).find(R"("Title":" яблоки")"));
  EXPECT_EQ("<none>", dialog(6500, 0));
  EXPECT_EQ("<none>", dialog(6700, 0));
}

TEST_F(HierBooksTest, ParameterTableKeepsTheValuesOfTheRecords) {
  StartHierarchy({{"Отделы", 3}});
  AddParameter("Отделы", 901, "Phone", "Телефон", 3);
  AddParameter("Отделы", 902, "Floor", "Этаж", 1);
  AddDepartments();
  // The table exists once the book is built; rows without a parameter row
  // stay out of the book.
  System->ExecQuickQuery("create table Book6503 (ID integer, Phone varchar(64), Floor integer)");
  // One row for one of the five departments: the book takes in just the records that have a row
  // here, so the count below is 1.
  System->ExecQuickQuery("insert into Book6503 (ID, Phone, Floor) values (1, '123', 2)");
  books::THierBookRef book = Book(6503);
  ASSERT_TRUE(book);
  // Parameter columns follow the fixed ones, starting at hfParams, and add one field for each
  // parameter.
  ASSERT_EQ(books::hfParams + 2, book->FieldCount());
  EXPECT_EQ(1, book->RecordCount()) << "only record 1 has a parameter row";
  EXPECT_EQ("123", Data("select Phone from Book6503 where ID = 1"));
  // The grid's layout of the book shows the parameter columns.
  const AnsiString layout = Json(Admin.Get(), "GetTableLayout", "ObjType=6503");
  for (const char* column : {"\"FieldName\":\"Phone\"", "\"FieldName\":\"Floor\"", "\"FieldName\":\"FromDate\""})
    EXPECT_NE(AnsiString::npos, layout.find(column)) << column << " in " << layout;

  const Integer made = book->CreateChild(1, "0102", "Склад");
  EXPECT_EQ(std::to_string(made), Data("select ID from Book6503 where ID = " + std::to_string(made)))
      << "a new record gets its parameter row at once";
  {
    // The braces end the hold before the queries below. The record is looked up again by its key
    // and changed under the hold, and ModifyRecord then carries the change to the parameter table.
    qrv::TDataWriteHold hold(book.get());
    void* rec = book->FindRecord(made);
    ASSERT_TRUE(rec);
    book->FieldByName("Phone")->SetAsString(rec, "555");
    book->ModifyRecord(rec);
  }
  EXPECT_EQ("555", Data("select Phone from Book6503 where ID = " + std::to_string(made))) << "a change reaches it";
  // The change must update the row made by CreateChild, not add a second one beside it.
  EXPECT_EQ("1", Data("select count(*) from Book6503 where ID = " + std::to_string(made)));
  // The module lets go of the book so that the next request builds it from the database. The old
  // reference could only show what was already in memory.
  Hier->ReleaseBooks(6503);
  book = Book(6503);
  EXPECT_EQ(2, book->RecordCount()) << "both records come back with their values";
  {
    // Deleting a record must take its row out of both tables; a parameter row left behind would
    // belong to no record.
    qrv::TDataWriteHold hold(book.get());
    book->DeleteRecord(book->FindRecord(made));
  }
  EXPECT_EQ("0", Data("select count(*) from Book6503 where ID = " + std::to_string(made)));
  EXPECT_EQ("0", Data("select count(*) from Hierarchy where ID = " + std::to_string(made)));
}

TEST_F(HierBooksTest, HostileParameterNamesStayOutOfTheStatements) {
  StartHierarchy({{"Отделы", 3}});
  AddParameter("Отделы", 901, "x; drop", "Опасный", 3);
  AddParameter("Отделы", 902, "Phone", "Телефон", 3);
  AddDepartments();
  books::THierBookRef book = Book(6503);
  ASSERT_TRUE(book);
  // A parameter whose name cannot be a column is left out, and the others still work: Phone keeps
  // the parameter table in use.
  EXPECT_EQ(nullptr, book->FindField("x; drop"));
  EXPECT_EQ(0, book->RecordCount()) << "no record has a parameter row yet";
  const Integer made = book->CreateChild(0, "09", "Новый");
  EXPECT_EQ("1", Data("select count(*) from Book6503 where ID = " + std::to_string(made)));
  // Six rows from AddDepartments and the new one. Records without a parameter row are missing from
  // the book but remain in the table.
  EXPECT_EQ("7", Data("select count(*) from Hierarchy"));
}

TEST_F(HierBooksTest, QuotesAndCommentsInNamesAreKeptVerbatim) {
  StartHierarchy({{"Отделы", 3}});
  books::THierBookRef book = Book(6503);
  const char* names[] = {"O'Brien", "a -- b", "x'); delete from Hierarchy; --", "\"двойные\""};
  std::vector<Integer> ids;
  // The same text serves as code and as name. The query below then checks the stored name, and
  // Text with flag 1 checks the code.
  for (const char* name : names) ids.push_back(book->CreateChild(0, name, name));
  for (size_t i = 0; i < ids.size(); ++i) {
    EXPECT_EQ(names[i], Data("select Name from Hierarchy where ID = " + std::to_string(ids[i])));
    EXPECT_EQ(names[i], Text(6503, ids[i], 1));
  }
  EXPECT_EQ("4", Data("select count(*) from Hierarchy"));
}

TEST_F(HierBooksTest, AFailedBuildLeavesTheSlotForTheNextUse) {
  StartHierarchy({{"Отделы", 3}});
  AddDepartments();
  // With its table renamed the book cannot be read, so building it throws. The next call must
  // build it anew instead of answering with a half-made book or failing again.
  System->ExecQuickQuery("alter table Hierarchy rename to HierarchyAway");
  books::THierBookRef book;
  EXPECT_ANY_THROW(Hier->CheckHierBook(6503, book));
  System->ExecQuickQuery("alter table HierarchyAway rename to Hierarchy");
  ASSERT_TRUE(Hier->CheckHierBook(6503, book));
  EXPECT_EQ(5, book->RecordCount());
}

TEST_F(HierBooksTest, SessionsAskingAtOnceShareOneBook) {
  StartHierarchy({{"Отделы", 3}});
  AddDepartments();
  // The vector has its full size before the threads start, and each thread fills its own element,
  // so no lock is needed around the results.
  std::vector<books::THierBookRef> seen(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&, i] { Hier->CheckHierBook(6503, seen[i]); });
  for (std::thread& t : threads) t.join();
  // Comparing the pointers shows that the eight requests got one object. The count of 5 after it
  // shows that the records were not loaded more than once into it.
  for (const books::THierBookRef& book : seen) EXPECT_EQ(seen[0].get(), book.get());
  EXPECT_EQ(5, seen[0]->RecordCount());
}

TEST_F(HierBooksTest, ALongChainWrittenStraightIntoTheTable) {
  StartHierarchy({{"Отделы", 3}});
  // 1000 records, each the parent of the next, and a loop of two.
  for (Integer i = 1; i <= 1000; ++i)
    System->ExecQuickQuery("insert into Hierarchy (ID, ObjType, Code, GroupID, Name) values (" + std::to_string(i) +
                           ", 6503, 'c" + std::to_string(i) + "', " + std::to_string(i - 1) + ", 'n')");
  // Neither record of the loop can be reached from the top, yet both must be loaded: 1000 and 2
  // make the 1002 below. The rows are written before the book is first asked for, past the checks
  // that MoveRecord makes.
  AddRows({{2001, 6503, "l1", 2002, "петля"}, {2002, 6503, "l2", 2001, "петля"}});
  books::THierBookRef book = Book(6503);
  ASSERT_EQ(1002, book->RecordCount());
  // Going up from record 1000 meets record 1 after 999 steps, so a check that stopped early would
  // let the move through and close a ring.
  EXPECT_EQ(books::BadParentMessage, Refusal([&] { book->MoveRecord(1, 1000); })) << "under its own descendant";
  // Going up from 2001 leads to 2002 and back without reaching the top or record 1, so the check
  // must notice the loop to end at all.
  EXPECT_EQ(books::BadParentMessage, Refusal([&] { book->MoveRecord(1, 2001); })) << "into a loop";
  // An empty text means that nothing was refused. Record 1000 has no children, and moving it to
  // parent 0 puts it at the top.
  EXPECT_EQ("", Refusal([&] { book->MoveRecord(1000, 0); }));
  EXPECT_EQ(0, book->GetGroupID(1000));
}

}  // namespace hierbookstest
