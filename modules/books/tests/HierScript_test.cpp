// The hierarchical books through the script call path: the declarations
// (one type per configured book), the book class, the three searches, every
// member of a record read and assigned, creating records, and a record a
// script holds while its book is dropped.
#include "HierFixture.h"

#include "AnsiStrings.h"
#include "ScriptFrame.h"
#include "ScriptNameTables.h"
#include "ScriptArgs.h"
#include "ScriptNames.h"
#include "SrvUtils.h"

#include <atomic>
#include <thread>

namespace hierscripttest {

using namespace bookstest;
using qrv::AsKey;
using qrv::AsPointer;

// Drives the hierarchical books through the name tables and call entry points that scripts use.
// SetUp configures the books and fills their tables; the tests then build a frame, pass a member
// number with the module's number in the high word and an index in the low one, and read the
// answer back from the frame. Records and book classes travel as integers cast to pointers, so a
// null pointer means no record. Assignments are checked in the tables and in the book's own record
// order. The last tests drop books while a held reference or another thread still reads them.
constexpr Integer Member(Integer index) { return books::HierarchyModuleID * 65536 + index; }

class HierScriptTest : public THierFixture {
 protected:
  // Parameters go in after the module starts but before a call builds the book. A node's number
  // becomes its type as 6500 + number, so 3 gives 6503 and 250 gives 6750; number 0 leaves a book
  // without a type of its own.
  void SetUp() override {
    THierFixture::SetUp();
    StartHierarchy({{"Отделы", 3}, {"Без номера", 0, "Книга без номера"}, {"Далёкие", 250}});
    AddParameter("Отделы", 901, "Phone", "Phone", 3);
    AddParameter("Отделы", 902, "Floor", "Floor", 1);
    AddRows({{1, 6503, "01", 0, "Отдел"}, {2, 6503, "02", 0, "Склад"}, {3, 6503, "0101", 1, "Сектор"},
             {4, 6503, "02", 1, "Отдел"}});
    // Parameter values live in a table of their own, joined to Hierarchy by ID. Its columns carry
    // the short names given to AddParameter; record 3 gets Phone '103' and Floor 3, which the
    // later reads expect.
    System->ExecQuickQuery("create table Book6503 (ID integer, Phone varchar(64), Floor integer)");
    for (Integer id = 1; id <= 4; ++id)
      System->ExecQuickQuery("insert into Book6503 (ID, Phone, Floor) values (" + std::to_string(id) + ", '10" +
                             std::to_string(id) + "', " + std::to_string(id) + ")");
  }
  TComPtr<qrv::IImplementator> Names() { return ScriptNamesOf(Hier); }
  template <class Frame = TTypedFrame>
  TComPtr<qrv::IProcessor> MakeFrame(plat::Pointer obj, std::initializer_list<TArg> args) {
    // Qualified because this member template hides the namespace's function of the same name
    // inside the class.
    return bookstest::MakeFrame<Frame>(Clerk.Get(), obj, args);
  }
  // The result stays in the frame, so the frame itself is returned for the caller to read. F picks
  // the kind of frame, which lets the same call run as a watch. The argument count is passed apart
  // from the arguments and has to agree with them.
  template <class F = TTypedFrame>
  TComPtr<qrv::IProcessor> Get(Integer objType, plat::Pointer obj, Integer index, std::initializer_list<TArg> args = {}) {
    TComPtr<qrv::IProcessor> frame = MakeFrame<F>(obj, args);
    Names()->GetResult(frame.Get(), Member(index), static_cast<plat::Word>(objType), static_cast<plat::Word>(args.size()));
    return frame;
  }
  // Assigns value (already in the frame's result) to a member.
  void Set(Integer objType, Integer id, Integer index, const std::function<void(qrv::IProcessor*)>& value,
           std::initializer_list<TArg> args = {}) {
    TComPtr<qrv::IProcessor> frame = MakeFrame(AsPointer(id), args);
    // SetResult takes the value from the frame's result, so it has to be there before the call. It
    // is not counted among the arguments: assigning Phone by label passes a count of 1, assigning
    // the name passes 0.
    value(frame.Get());
    Names()->SetResult(frame.Get(), Member(index), static_cast<plat::Word>(objType), static_cast<plat::Word>(args.size()));
  }
  static AnsiString Str(qrv::IProcessor* p) { return p->GetStrResult()->AsAnsiString(); }
  // Turns a pointer result back into a record ID or book type; 0 is the answer for nothing found.
  static Integer Ptr(qrv::IProcessor* p) { return AsKey(p->GetPtrResult()); }
};

TEST_F(HierScriptTest, Declarations) {
  // The parameters go to the mapper in order, each member's after it.
  TComPtr<configtest::TParamNames> params(plat::Construct<configtest::TParamNames>());
  configtest::TScriptNameTables tables;
  Names()->MapIdentifiers(nullptr, tables.Types.get(), tables.Members.get(), params.Get());
  EXPECT_EQ("Идентификатор:3 Текст:3 ПоКоду:1 Поля:3 Значения...:0 Список:1270 Поля:3 Значения...:0 Параметр:3 "
            "Параметр:3 Параметр:3 Параметр:3 Код:3 Наименование:3 ",
            params->Text);
  std::map<AnsiString, AnsiString> types;
  // Sector 0 is the type's name, 1 its number and 2 its parent type, with -1 for none, so Отделы
  // reads as 6503/6500.
  for (Integer i = 0; i < tables.Types->Count(); ++i) {
    tables.Types->SetRecordIndex(i);
    types[tables.Types->Get_Sector(0)->Get_AsString()] = std::to_string(tables.Types->Get_Sector(1)->Get_AsInteger()) +
                                                         "/" + std::to_string(tables.Types->Get_Sector(2)->Get_AsInteger());
  }
  // The whole map is compared, so an unexpected type fails too. Без номера is absent: having no
  // number, it is reached through the common type 6500.
  EXPECT_EQ((std::map<AnsiString, AnsiString>{{"", "0/-1"},
                                              {"ИерархическиеСправочники", "2791/-1"},
                                              {"КлассСправочника", "2069/-1"},
                                              {"ИерархическийСправочник", "6500/-1"},
                                              {"Отделы", "6503/6500"},
                                              {"Далёкие", "6750/6500"}}),
            types);
  const std::map<AnsiString, AnsiString> members = tables.MemberRows();
  // A row reads owner type|member number|access|result type. The record members are declared once
  // on 6500, the parent of both numbered books.
  const std::pair<const char*, const char*> expected[] = {
      {"Иерархия", "0|101|ro|2791"},          {"КлассСправочника", "2791|2792|ro|2069"},
      {"СправочникПоТексту", "2069|2070|ro|6500"}, {"СправочникПоПараметрам", "2069|2071|ro|6500"},
      {"СписокПоПараметрам", "2069|2072|ro|1"},   {"Код", "6500|6501|rw|3"},
      {"Родитель", "6500|6503|rw|6500"},       {"ДатаДо", "6500|6505|rw|2400"},
      {"КакОбъект", "6500|6510|rw|4"},         {"Класс", "6500|6511|ro|2069"},
      {"Создать", "6500|6512|ro|2069"},
  };
  // The total catches a member gained or lost outside the eleven rows compared by name.
  EXPECT_EQ(17u, members.size());
  for (const auto& [name, row] : expected) EXPECT_EQ(row, members.at(name)) << name;
}

TEST_F(HierScriptTest, GlobalsBookClassesAndSearches) {
  EXPECT_EQ(static_cast<qrv::IProjectModule*>(Hier), Get(0, nullptr, 101)->GetPtrResult());
  struct TClass {
    const char* Name;
    Integer Result;
  };
  // An unknown name, a path that leads back to a real book and an empty name give 0 rather than an
  // error. The configured book without a number answers 6500.
  for (const TClass& c : {TClass{"Отделы", 6503}, TClass{"Без номера", 6500}, TClass{"Нет такого", 0},
                          TClass{"Отделы\\..\\Отделы", 0}, TClass{"", 0}})
    EXPECT_EQ(c.Result, Ptr(Get(2791, nullptr, 2792, {{c.Name}}).Get())) << c.Name;

  const plat::Pointer book = AsPointer(6503);
  struct TSearch {
    Integer Index;
    std::initializer_list<TArg> Args;
    Integer Result;
  };
  // Searches run in the order GroupID, Code, here 1, 2, 3, 4. Code 02 is carried by 2 and 4, so
  // the search by code stops at 2, while code 02 together with the name Отдел fits 4 alone.
  const TSearch searches[] = {
      {2070, {{"02"}, {.Int = 1}}, 2},        // by code
      {2070, {{"02"}, {.Int = 2}}, 0},        // 2 is by name, as 0
      {2070, {{"Отдел"}, {.Int = 2}}, 1},     // the first in book order
      {2070, {{"Отдел"}, {.Int = 0}}, 1},
      {2071, {{"Код;Наименование"}, {"02"}, {"Отдел"}}, 4},
      {2071, {{"Код;Наименование"}, {"02"}}, 0},  // an empty name: none
      {2071, {{"Родитель"}, {.Int = 1}}, 3},
      {2071, {{"Floor"}, {.Int = 2}}, 2},
  };
  for (const TSearch& s : searches) EXPECT_EQ(s.Result, Ptr(Get(2069, book, s.Index, s.Args).Get())) << s.Index;
  EXPECT_EQ(0, Ptr(Get(2069, AsPointer(6400), 2070, {{"02"}, {.Int = 1}}).Get())) << "no book";
  EXPECT_ANY_THROW(Get(2069, book, 2071, {{"Нет поля"}, {"x"}})) << "a label no field carries";

  // Declared before the list that wraps it, so it is destroyed after the list.
  plat::TOwned<qrv::TItems> items(plat::Construct<qrv::TItems>());
  TComPtr<qrv::IList> list(plat::Construct<qrv::TListAdapter>(items.get()));
  EXPECT_TRUE(Get(2069, book, 2072, {{.Ptr = list.Get()}, {"Родитель"}, {.Int = 1}})->GetBoolRes());
  EXPECT_TRUE(Get(2069, book, 2072, {{.Ptr = list.Get()}, {"Родитель"}, {.Int = 1}})->GetBoolRes());
  ASSERT_EQ(4, list->Get_Count()) << "each call appends its matches";
  EXPECT_EQ(3, list->Get_Item(0));
  EXPECT_EQ(4, list->Get_Item(1));
  // No record has parent 77, yet the answer is true: it tells whether the list holds entries, not
  // whether this call added some.
  EXPECT_TRUE(Get(2069, book, 2072, {{.Ptr = list.Get()}, {"Родитель"}, {.Int = 77}})->GetBoolRes())
      << "entries held before count";

  // In a watch frame the call is marked disabled and has no side effects: the list keeps its four
  // entries, and below no record with code 09 is created.
  TComPtr<qrv::IProcessor> watched = Get<TWatchFrame>(2069, book, 2072, {{.Ptr = list.Get()}, {"Родитель"}, {.Int = 1}});
  EXPECT_EQ(1, static_cast<TWatchFrame*>(watched.Get())->Disabled);
  EXPECT_EQ(4, list->Get_Count()) << "a watch changes nothing";
  watched = Get<TWatchFrame>(6503, nullptr, 6512, {{"09"}, {"Нельзя"}});
  EXPECT_EQ(1, static_cast<TWatchFrame*>(watched.Get())->Disabled);
  EXPECT_EQ("0", Data("select count(*) from Hierarchy where Code = '09'"));
}

TEST_F(HierScriptTest, MembersReadAndAssigned) {
  // Goes straight to the table, so it has to come before the first call that loads the book.
  System->ExecQuickQuery("update Hierarchy set FromDate = 45000, TillDate = 45100, Version = 7 where ID = 3");
  const plat::Pointer rec = AsPointer(3);
  struct TRead {
    Integer ObjType;
    Integer Index;
    const char* Label;
    const char* Expected;
  };
  // Keys and dates come back as pointer results, shown with a leading #. Record 3 is found through
  // 6500 as well as 6503, and its class is 6503 either way. An unknown label or a type without a
  // book reads as empty.
  const TRead reads[] = {
      {6503, 6501, nullptr, "0101"},   {6500, 6502, nullptr, "Сектор"}, {6503, 6503, nullptr, "#1"},
      {6503, 6504, nullptr, "#45000"}, {6503, 6505, nullptr, "#45100"}, {6503, 6506, nullptr, "7"},
      {6503, 6507, "Phone", "103"},  {6503, 6507, "Код", "0101"},     {6503, 6508, "Floor", "3"},
      {6503, 6509, "Floor", "3.000000"},     {6503, 6510, "Родитель", "#1"},  {6503, 6507, "Нет", ""},
      {6503, 6511, nullptr, "#6503"},  {6500, 6511, nullptr, "#6503"},  {6504, 6501, nullptr, ""},
  };
  for (const TRead& r : reads) {
    // Both lists are named because braces cannot be operands of ?: and because copying an
    // initializer_list does not copy its elements, which live as long as these variables.
    std::initializer_list<TArg> none = {};
    std::initializer_list<TArg> label = {{r.Label}};
    TComPtr<qrv::IProcessor> p = Get(r.ObjType, rec, r.Index, r.Label ? label : none);
    const AnsiString got = ResultText(p.Get());
    EXPECT_EQ(r.Expected, got) << r.ObjType << ":" << r.Index << " " << (r.Label ? r.Label : "");
  }

  auto str = [](const char* v) { return [v](qrv::IProcessor* p) { p->GetStrResult()->Assign(AnsiString(v)); }; };
  auto num = [](Integer v) { return [v](qrv::IProcessor* p) { p->SetIntResult(v); }; };
  auto ptr = [](Integer v) { return [v](qrv::IProcessor* p) { p->SetPtrResult(AsPointer(v)); }; };
  Set(6503, 3, 6502, str("Сектор-2"));
  Set(6500, 3, 6504, ptr(45001));
  Set(6503, 3, 6505, ptr(0));
  Set(6503, 3, 6506, num(8));
  Set(6503, 3, 6507, str("999"), {{"Phone"}});
  Set(6503, 3, 6508, num(5), {{"Floor"}});
  // The class is declared read-only; the order checked below still finds record 3 in this book
  // after the assignment.
  Set(6503, 3, 6511, ptr(6504));
  // Key 0 names no record, and assigning to it must pass without an exception.
  Set(6503, 0, 6502, str("никому"));
  EXPECT_EQ("Сектор-2|45001|0|8", Data("select Name || '|' || FromDate || '|' || TillDate || '|' || Version "
                                        "from Hierarchy where ID = 3"));
  EXPECT_EQ("999|5", Data("select Phone || '|' || Floor from Book6503 where ID = 3"));

  // The code and the parent re-place the record in the order GroupID, Code.
  books::THierBookRef book = Book(6503);
  // Joins the IDs in book order, holding the data for reading so that positions stay valid during
  // the loop. Readable because the IDs are single digits.
  auto order = [&] {
    qrv::TDataReadHold hold(book.get());
    AnsiString out;
    for (Integer i = 0; i < book->RecordCount(); ++i) out += std::to_string(book->IntOf(book->GetRecord(i), books::hfID));
    return out;
  };
  EXPECT_EQ("1234", order());
  Set(6503, 3, 6501, str("0300"));
  EXPECT_EQ("1243", order()) << "0300 after 02 among 1's children";
  Set(6503, 4, 6507, str("0000"), {{"Код"}});
  EXPECT_EQ("1243", order()) << "0000 sorts first; 4 stays before 3";
  // With parent 0 and code 0300 record 3 sorts after 0|02 and before 1|0000, which is record 4.
  Set(6503, 3, 6503, ptr(0));
  EXPECT_EQ("1234", order()) << "3 moves to the top level, after 02";
  EXPECT_ANY_THROW(Set(6503, 1, 6503, ptr(4))) << "under its own child";
  Set(6503, 4, 6510, ptr(2), {{"Родитель"}});
  EXPECT_EQ(2, book->GetGroupID(4));
}

TEST_F(HierScriptTest, CreatingRecordsAndHoldingThemAcrossADrop) {
  // A null object creates at the top level; passing a record, as for the child below, makes that
  // record the parent.
  const Integer top = Ptr(Get(6503, nullptr, 6512, {{"05"}, {"Новый"}}).Get());
  ASSERT_GT(top, 0);
  EXPECT_EQ("0|6503", Data("select GroupID || '|' || ObjType from Hierarchy where ID = " + std::to_string(top)));
  // Creating a record also adds its row to the parameter table, under the same ID.
  EXPECT_EQ("1", Data("select count(*) from Book6503 where ID = " + std::to_string(top)));
  const Integer child = Ptr(Get(6503, AsPointer(top), 6512, {{"0501"}, {"Дочерний"}}).Get());
  EXPECT_EQ(std::to_string(top), Data("select GroupID from Hierarchy where ID = " + std::to_string(child)));
  EXPECT_EQ(0, Ptr(Get(6500, nullptr, 6512, {{"06"}, {"Никуда"}}).Get())) << "6500 without a record: no book";
  EXPECT_EQ("0", Data("select count(*) from Hierarchy where Code = '06'"));

  // A script call keeps its book while the module drops it.
  books::THierBookRef held = Book(6503);
  Hier->ReleaseBooks();
  EXPECT_EQ("Дочерний", held->TextOf(held->FindRecord(child), books::hfName));
  EXPECT_EQ("Дочерний", Str(Get(6503, AsPointer(child), 6502).Get())) << "a new book answers";
  // Comparing addresses proves a new book because held keeps the old one alive, so its memory
  // cannot be reused.
  EXPECT_NE(held.get(), Book(6503).get());
}

// Each call holds its book: the module dropping it meanwhile frees it on
// whichever thread lets go of it last, beside another building its
// successor.
TEST_F(HierScriptTest, ScriptsReadWhileTheBookIsDroppedAgainAndAgain) {
  std::atomic<bool> done{false};
  std::thread dropper([&] {
    for (Integer i = 0; i < 100; ++i) Hier->ReleaseBooks(6503);
    done = true;
  });
  Integer reads = 0;
  // The second condition forces at least one read even if the dropper finishes before the loop
  // starts.
  while (!done || reads == 0) {
    EXPECT_EQ("Сектор", Str(Get(6503, AsPointer(3), 6502).Get()));
    ++reads;
  }
  // Joined before done goes out of scope, and because destroying a joinable thread ends the
  // process. The loop uses EXPECT, so a failed read does not return past this line.
  dropper.join();
  EXPECT_EQ("Сектор", Str(Get(6503, AsPointer(3), 6502).Get()));
}

}  // namespace hierscripttest
