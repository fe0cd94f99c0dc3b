// The subdivisions module over SQLite: its first record and settings, the
// statements it builds at open, level codes, names on a date and every
// operation of IDepartments, users and dated parameters, hostile texts and
// tables whose codes are not unique.
#include "DepartsFixture.h"
#include "mDepartments.h"

#include "DateTime.h"
#include "ParamsX.h"
#include "SrvUtils.h"
#include "XMLRequest.h"

namespace {

using namespace departstest;

// 1 Главная (organisation 40)
//   2 Бухгалтерия 1.01 (types 6, image 7)
//     3 Расчётный отдел 1.01.01 (passed over for names)
//       4 Группа 1.01.01.01 (parent's name in brackets)
//   5 Цех 1.02 (hidden)
//     6 Участок 1.02.01
//     7 Склад 1.02.03
//   8 Гараж 1.03.05 (1.03 missing)
// 9 Филиал 2
const std::initializer_list<TRow> Tree = {
    {.ID = 1, .Code = Code(1), .NameRef = 40},
    {.ID = 2, .Code = Code(1, 1), .Name = "Бухгалтерия", .DepTypes = 6, .Image = 7},
    {.ID = 3, .Code = Code(1, 1, 1), .Name = "Расчётный отдел", .Options = 16, .FullName = "Отдел расчётов с персоналом"},
    {.ID = 4, .Code = Code(1, 1, 1, 1), .Name = "Группа", .Options = 2},
    {.ID = 5, .Code = Code(1, 2), .Name = "Цех", .Options = 1},
    {.ID = 6, .Code = Code(1, 2, 1), .Name = "Участок"},
    {.ID = 7, .Code = Code(1, 2, 3), .Name = "Склад"},
    {.ID = 8, .Code = Code(1, 3, 5), .Name = "Гараж"},
    {.ID = 9, .Code = Code(2), .Name = "Филиал"},
};

// The identifiers a list receives.
std::vector<Integer> Items(qrv::IList* list) {
  // The order of the list is kept, so comparing the result with a literal checks the order as well
  // as the content.
  std::vector<Integer> items;
  for (Integer i = 0; i < list->Get_Count(); ++i) items.push_back(static_cast<Integer>(list->Get_Item(i)));
  return items;
}

TComPtr<qrv::IList> NewList() { return TComPtr<qrv::IList>(plat::Construct<qrv::TListAdapter>()); }

class DepartsTest : public DepartsFixture {
 protected:
  // Organisation 40 supplies the name of subdivision 1, which has a NameRef and no text of its
  // own.
  void SetUp() override {
    DepartsFixture::SetUp();
    Organizations = UseOrganizations({{40, "Главная"}});
  }
  // Fills a new list through the service. The -1 put in beforehand would show up in the result if
  // the service only appended, and the comparison would fail.
  std::vector<Integer> List(qrv::IClientSession* session, Integer id, Integer flags) {
    TComPtr<qrv::IList> list = NewList();
    list->Add(-1);  // the list is emptied first
    Departs->GetDepartmentList(session, id, list.Get(), flags);
    return Items(list.Get());
  }
  TComPtr<TOrganizations> Organizations;
};

using Ids = std::vector<Integer>;

// ---- opening and settings

TEST_F(DepartsTest, AnEmptyTableStartsWithTheMainOrganisation) {
  // With a main organisation known, opening an empty table makes one record with the first top
  // code, whose name is the reference 40 and not a stored text.
  Organizations->Main = 40;
  Open();
  const Ids top = List(Admin.Get(), 0, qrv::dlfDescendants);
  ASSERT_EQ(top.size(), 1u);
  EXPECT_EQ(Departs->GetDepartmentInfo(top[0], nullptr), Code(1));
  EXPECT_EQ(Departs->GetDepartmentName(top[0]), 40);
  EXPECT_EQ(Departs->GetDepartmentText(top[0], 0, 0), "Главная");
  // The second opening finds the record in the database. The same identifier in the list shows
  // that it was neither replaced nor joined by another.
  Restart();
  Open();
  EXPECT_EQ(List(Admin.Get(), 0, qrv::dlfDescendants), top) << "made once";
}

TEST_F(DepartsTest, AnEmptyTableWithoutOrganisationsStaysEmpty) {
  WithoutOrganizations();
  Open();
  EXPECT_EQ(List(Admin.Get(), 0, qrv::dlfDescendants), Ids{});
  EXPECT_EQ(Scalar(System.get(), "select count(*) from Departaments"), "0");
}

TEST_F(DepartsTest, SettingsAreReadAtBindingAndCompletedInTheRegistry) {
  Settings([](qrv::TRegistryHelper& h) { h.WriteString("Типы подразделений", "Основной\r\nВспомогательный"); }, false);
  Settings([](qrv::TRegistryHelper& h) {
    h.WriteInteger("Длина наименования", 50);
    h.WriteBoolean("История подразделений", true);
    h.WriteBoolean("Выбор из диалога КСП", true);
    h.WriteBoolean("Всегда как текст", true);
    h.WriteBoolean("Только явные права", true);
  });
  Open();
  // The switches that only the module's own commands and script names use.
  const auto& frame = *static_cast<departs::TpmDepartments*>(ModuleObject());
  EXPECT_TRUE(frame.SelectFromStaffEditor());
  EXPECT_TRUE(frame.EditTextAsName());
  // The getter is the reverse of the setting: "Только явные права" is true, so rights that are
  // only implied are off.
  EXPECT_FALSE(frame.ImplicitRights());
  EXPECT_EQ(SavedSetting("Длина наименования"), "64") << "50 is kept in the 64-character class";
  EXPECT_EQ(SavedSetting("Маска"), "0.00.00.00.00") << "the mask in use is written down";
  EXPECT_TRUE(Departs->GetUseHistory());
  TComPtr<qrv::IAnsiStrings> types;
  EXPECT_TRUE(Departs->GetDepartmentTypes(types));
  // The setting is one text with a line for each type, so the two lines written above give two
  // entries.
  ASSERT_EQ(types->Get_Count(), 2);
  EXPECT_EQ(types->Get_Item(1), "Вспомогательный");
  // The mask in use has a single part, and the highest part number is 0. A mask with a semicolon
  // raises it to 1, as a later test shows.
  EXPECT_EQ(Departs->GetMaxLevel(), 0);

  // Lengths are raised to a size class: 100 becomes 128 and 255 becomes 256, while 8 is a class
  // already. A length of 0 gives 64. Saved is the text written back to the registry and Width the
  // size of the name column, and the two must agree.
  struct Case {
    Integer Length;
    const char* Saved;
    Integer Width;
  } cases[] = {{0, "64", 64}, {8, "8", 8}, {100, "128", 128}, {255, "256", 256}};
  for (const Case& c : cases) {
    // The value is written before Restart because settings are read when the module is bound; a
    // later change would not reach the column width.
    Settings([&](qrv::TRegistryHelper& h) { h.WriteInteger("Длина наименования", c.Length); });
    Restart();
    Open();
    EXPECT_EQ(SavedSetting("Длина наименования"), c.Saved) << c.Length;
    EXPECT_EQ(Table("ssDepNames")->FindField("MainName")->FieldSize(), c.Width) << c.Length;
  }
}

TEST_F(DepartsTest, TheHistorySwitchIsKeptInTheSystemRegistry) {
  Open();
  EXPECT_FALSE(Departs->GetUseHistory());
  // No setting is written by the test itself: the switch alone has to reach the registry, or the
  // restart below would bring back false.
  Departs->SetUseHistory(plat::WordTrue);
  EXPECT_TRUE(Departs->GetUseHistory());
  Restart();
  Open();
  EXPECT_TRUE(Departs->GetUseHistory()) << "read back at the next binding";
  Departs->SetUseHistory(plat::WordFalse);
  Restart();
  Open();
  EXPECT_FALSE(Departs->GetUseHistory());
}

TEST_F(DepartsTest, AFurtherCodePartGetsItsColumnAndTheStatementsNameIt) {
  // The semicolon starts a second code part with a column of its own, Code1. The first part has
  // three digits here, so 100 reads as 1.00 and 101 as 1.01.
  Settings([](qrv::TRegistryHelper& h) { h.WriteString("Маска", "0.00;00"); });
  Load({{.ID = 1, .Code = 100, .Name = "Главная"}, {.ID = 2, .Code = 101, .Name = "Отдел"}});
  // The column is changed by a direct statement, behind the module's back, so the data must be
  // reopened before the module sees the 5.
  System->ExecQuickQuery("update Departaments set Code1 = 5 where ID = 2");
  Module->ReopenData();
  qrv::TDataManager* table = Table("ssDepartments");
  EXPECT_EQ(table->IndexFieldNames(), "Code;Code1");
  // The added column comes after the fixed ones in both statements. In the update, ID appears only
  // in the where clause, so saving a record cannot change its identifier.
  EXPECT_EQ(table->GetSQL(qrv::swInsertData, 0),
            "insert into Departaments\r\n"
            "  (ID,Code,Name,Image,KeyNo,Options,DepTypes,ShortName,FullName,RefTitle,FromDate,TillDate,Code1)\r\n"
            "values\r\n"
            "  (~ID,~Code,~Name,~Image,~KeyNo,~Options,~DepTypes,~ShortName,~FullName,~RefTitle,~FromDate,~TillDate,"
            "~Code1)");
  EXPECT_EQ(table->GetSQL(qrv::swModifyData, 0),
            "update Departaments set\r\n  Code = ~Code,\r\n  Name = ~Name,\r\n  Image = ~Image,\r\n  KeyNo = ~KeyNo,\r\n"
            "  Options = ~Options,\r\n  DepTypes = ~DepTypes,\r\n  ShortName = ~ShortName,\r\n  FullName = ~FullName,\r\n"
            "  RefTitle = ~RefTitle,\r\n  FromDate = ~FromDate,\r\n  TillDate = ~TillDate,\r\n  Code1 = ~Code1\r\n"
            "where\r\n  ID = ~ID");
  EXPECT_EQ(Departs->GetMaxLevel(), 1);
  TComPtr<qrv::IList> parts = NewList();
  // The first code part is the result of the call; further parts go into the list, which receives
  // just the 5 here.
  EXPECT_EQ(Departs->GetDepartmentInfo(2, parts.Get()), 101);
  EXPECT_EQ(Items(parts.Get()), Ids{5});
  EXPECT_EQ(Departs->FindDepartment(101, parts.Get()), 2);
  // Without a list the second part is taken as 0, and no record holds 101 with Code1 = 0.
  EXPECT_EQ(Departs->FindDepartment(101, nullptr), 0) << "a missing part reads 0";
  EXPECT_EQ(Departs->LastDepartmentValue(100), 199);
  // Subdivision 2 has 5 in the second part, which has only one level, so the end of its range is 5
  // itself. Subdivision 1 has 0 there, and the empty level is filled up to 99.
  EXPECT_EQ(Departs->GetLastCodePart(2, 1), 5) << "no empty level left in the second part";
  EXPECT_EQ(Departs->GetLastCodePart(1, 1), 99);
  EXPECT_EQ(Departs->GetDepartmentString(2, qrv::dskCode), "1.01.05");
}

// The server parameter narrows the select to one branch. 1020000 leaves its last two levels empty
// and covers 1020000 to 1029999, so 1025000 is seen and 1030000 is not. With 1020001, which fills
// the last level, with a text that is no number, or with an empty one, the whole table is read.
TEST_F(DepartsTest, TheMainSubdivisionCodeLimitsTheTable) {
  const Integer codes[] = {1010000, 1020000, 1025000, 1029999, 1030000};
  struct Case {
    const char* Setting;
    const char* Pump;
    std::vector<bool> Seen;
  } cases[] = {
      {"1020000", "select * from Departaments where Code between ~MainFirst and ~MainLast",
       {false, true, true, true, false}},
      {"1020001", "select * from Departaments", {true, true, true, true, true}},
      {"10x0000", "select * from Departaments", {true, true, true, true, true}},
      {"", "select * from Departaments", {true, true, true, true, true}},
  };
  // The rows go in only once, during the first round; the later rounds restart over the same table
  // with another setting.
  bool loaded = false;
  for (const Case& c : cases) {
    // Set before Restart, so that the select statement built at opening already takes it into
    // account.
    Server->Params[0]["MAIN DEPARTMENT CODE"] = c.Setting;
    Restart();
    if (!loaded) {
      Load({{.ID = 1, .Code = codes[0], .Name = "А"},
            {.ID = 2, .Code = codes[1], .Name = "Б"},
            {.ID = 3, .Code = codes[2], .Name = "В"},
            {.ID = 4, .Code = codes[3], .Name = "Г"},
            {.ID = 5, .Code = codes[4], .Name = "Д"}});
      loaded = true;
    }
    Open();
    EXPECT_EQ(Table("ssDepartments")->GetSQL(qrv::swPumpData, 0), c.Pump) << c.Setting;
    // Seen runs parallel to codes: element i says whether codes[i] must be found under this
    // setting.
    for (size_t i = 0; i < std::size(codes); ++i)
      EXPECT_EQ(Departs->FindDepartment(codes[i], nullptr) != 0, c.Seen[i]) << c.Setting << " " << codes[i];
  }
}

// ---- level codes

TEST_F(DepartsTest, LevelCodesRangesParentsAndTypedCodes) {
  Load(Tree);
  // The last code of a branch has 99 in each empty level at the end: 1.02.03, stored as 102030000,
  // gives 102039999. Code 0 stands for the whole table and gives 999999999.
  struct LastCase {
    Integer Code, Last;
  } lasts[] = {{Code(1, 2, 3), Code(1, 2, 3, 99, 99)}, {Code(1), Code(1, 99, 99, 99, 99)}, {0, Code(9, 99, 99, 99, 99)}};
  for (const LastCase& c : lasts) EXPECT_EQ(Departs->LastDepartmentValue(c.Code), c.Last) << c.Code;

  // A parent is the nearest ancestor that exists. Subdivision 8 is 1.03.05 and 1.03 is missing, so
  // its parent is 1 and its level is 1: levels count existing ancestors, not filled code parts. An
  // unknown ID gives 0 for both.
  struct ParentCase {
    Integer ID, Parent, Level;
  } parents[] = {{1, 0, 0}, {3, 2, 2}, {4, 3, 3}, {8, 1, 1}, {9, 0, 0}, {777, 0, 0}};
  for (const ParentCase& c : parents) {
    EXPECT_EQ(Departs->GetDepartmentProperty(c.ID, qrv::dpkParent), c.Parent) << c.ID;
    EXPECT_EQ(Departs->GetDepartmentProperty(c.ID, qrv::dpkLevel), c.Level) << c.ID;
  }

  qrv::TDataManager* table = Table("ssDepartments");
  qrv::TDataField* code = table->FindField("Code");
  // A spare record to try the field's text conversion on; it is released with DoneRecord once the
  // checks are over.
  void* scratch = table->Relation()->InitRecord(false);
  // Typed digits fill the mask from the left. In "1.2" the 2 takes the tens place and the code is
  // 1.20, while the blank in "1. 2" holds that place and gives 1.02. Levels left untyped become 0.
  struct TypedCase {
    const char* Text;
    Integer Code;
  } typed[] = {{"1.02", Code(1, 2)}, {"1. 2", Code(1, 2)}, {"1.2", Code(1, 20)}, {"2.05.01", Code(2, 5, 1)}};
  for (const TypedCase& c : typed) {
    code->SetText(scratch, nullptr, c.Text);
    EXPECT_EQ(code->GetAsInteger(scratch), c.Code) << c.Text;
  }
  code->SetAsInteger(scratch, Code(1, 2, 3));
  EXPECT_EQ(code->GetText(scratch, nullptr), "1.02.03.00.00");
  table->Relation()->DoneRecord(scratch);
}

// ---- names

TEST_F(DepartsTest, NamesOnADateFullNamesBracketsAndPaths) {
  // Dates are whole day numbers, so january - 1 is the day before the entry takes effect.
  const Integer january = static_cast<Integer>(plat::EncodeDate(2024, 1, 1));
  const Integer july = static_cast<Integer>(plat::EncodeDate(2024, 7, 1));
  Load(Tree);
  AddHistory(3, january, "Отдел расчётов", "Отдел расчётов с работниками");
  // The July entry has no full name. That is why the full name asked for in July is the record's
  // own and not the one from January.
  AddHistory(3, july, "Отдел зарплаты");
  Module->ReopenData();
  // A history entry holds from its date until the next one, and date 0 asks for the record's own
  // name, not the latest entry. Brackets appear for subdivision 4, whose options ask for them, and
  // not for 3. They name 2, because 3 is passed over as a source of names, though it still stands
  // in the path. The date applies to each part of the path, so July puts "Отдел зарплаты" in the
  // middle.
  struct Case {
    Integer ID, Flags, Date;
    const char* Text;
  } cases[] = {
      {3, 0, january - 1, "Расчётный отдел"},
      {3, 0, january, "Отдел расчётов"},
      {3, 0, july - 1, "Отдел расчётов"},
      {3, 0, july, "Отдел зарплаты"},
      {3, 0, 0, "Расчётный отдел"},
      {3, qrv::dtfFull, january, "Отдел расчётов с работниками"},
      {3, qrv::dtfFull, july, "Отдел расчётов с персоналом"},
      {3, qrv::dtfFull, 0, "Отдел расчётов с персоналом"},
      {2, qrv::dtfFull, 0, "Бухгалтерия"},
      {1, 0, 0, "Главная"},
      {4, 0, 0, "Группа"},
      {4, qrv::dtfParent, 0, "Группа [Бухгалтерия]"},
      {3, qrv::dtfParent, 0, "Расчётный отдел"},
      {4, qrv::dtfPath, 0, "Главная\\Бухгалтерия\\Расчётный отдел\\Группа"},
      {4, qrv::dtfPath | qrv::dtfParent, july, "Главная\\Бухгалтерия\\Отдел зарплаты\\Группа [Бухгалтерия]"},
      {8, qrv::dtfPath, 0, "Главная\\Гараж"},
      {777, qrv::dtfPath, 0, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Departs->GetDepartmentText(c.ID, c.Flags, c.Date), c.Text) << c.ID << "/" << c.Flags;
  EXPECT_EQ(Departs->GetCodeText(Code(1, 1, 1, 1), qrv::dtfPath | qrv::dtfParent, 0, nullptr), "Группа [Бухгалтерия]")
      << "no path by code";
  EXPECT_EQ(Departs->GetCodeText(Code(7), 0, 0, nullptr), "");

  // An unknown kind, 3, and an unknown subdivision, 777, both give an empty text.
  struct StringCase {
    Integer ID, Kind;
    const char* Text;
  } strings[] = {{3, qrv::dskFullName, "Отдел расчётов с персоналом"}, {2, qrv::dskFullName, "Бухгалтерия"},
                 {3, qrv::dskName, "Расчётный отдел"}, {8, qrv::dskCode, "1.03.05.00.00"},
                 {1, qrv::dskName, "Главная"}, {3, 3, ""}, {777, qrv::dskName, ""}};
  for (const StringCase& c : strings) EXPECT_EQ(Departs->GetDepartmentString(c.ID, c.Kind), c.Text) << c.ID << "/" << c.Kind;
  WithoutOrganizations();
  EXPECT_EQ(Departs->GetDepartmentText(1, 0, 0), "") << "no organisations module, no organisation names";
}

// ---- the service

TEST_F(DepartsTest, CreatingSubdivisionsByName) {
  Load(Tree);
  const Integer made = Departs->CreateDepartment("Касса", 2);
  // The tree uses identifiers 1 to 9, so a new record must get a higher one.
  EXPECT_GT(made, 9);
  EXPECT_EQ(Departs->GetDepartmentInfo(made, nullptr), Code(1, 1, 2)) << "the first free code below 1.01";
  EXPECT_EQ(Departs->CreateDepartment("Касса", 2), made) << "found again";
  EXPECT_EQ(Departs->CreateDepartment("Касса", 0), made) << "the whole table is searched for 0";
  // The search covers only the branch of the given parent. "Касса" lies below 1.01 and is not
  // found below subdivision 9, so a second one is made with 9's first child code, 2.01.
  const Integer other = Departs->CreateDepartment("Касса", 9);
  EXPECT_NE(other, made);
  EXPECT_EQ(Departs->GetDepartmentInfo(other, nullptr), Code(2, 1));
  EXPECT_EQ(Departs->CreateDepartment("Бухгалтерия", 1), 2) << "any descendant of the parent";
  // The name exists already, yet -1 skips the search. Top codes 1 and 2 are taken, which leaves 3;
  // the unknown parent below then gets 4.
  const Integer top = Departs->CreateDepartment("Бухгалтерия", -1);
  EXPECT_EQ(Departs->GetDepartmentInfo(top, nullptr), Code(3)) << "-1 always makes a new top subdivision";
  const Integer unknown = Departs->CreateDepartment("Новый", 777);
  EXPECT_EQ(Departs->FindDepartment(Code(4), nullptr), unknown) << "an unknown parent: the top";
  // An empty name makes nothing, and 0 is returned as for other refusals.
  EXPECT_EQ(Departs->CreateDepartment("", 2), 0);
  EXPECT_EQ(Departs->GetDepartmentText(made, 0, 0), "Касса");
  // Read from the database as well, so that a record kept only in the module's memory would not
  // pass.
  EXPECT_EQ(Scalar(System.get(), "select Code from Departaments where ID = " + std::to_string(made)),
            std::to_string(Code(1, 1, 2)));
}

TEST_F(DepartsTest, NoSubdivisionIsMadeWhereNoCodeIsLeft) {
  // Subdivision 1 gets all 99 codes its two-digit child level can hold. Subdivision 2 already
  // fills the last of the five levels, so there is no place below it.
  std::vector<TRow> rows = {{.ID = 1, .Code = Code(5), .Name = "Полный"},
                            {.ID = 2, .Code = Code(6, 1, 1, 1, 1), .Name = "Последний"}};
  for (Integer n = 1; n <= 99; ++n) rows.push_back({.ID = 100 + n, .Code = Code(5, n), .Name = "Дочерний"});
  Load(rows);
  EXPECT_EQ(Departs->CreateDepartment("Сотый", 1), 0) << "99 children";
  EXPECT_EQ(Departs->CreateDepartment("Глубже", 2), 0) << "the last level";
  // 2 + 99 rows, the number loaded: the refused calls left nothing behind.
  EXPECT_EQ(Scalar(System.get(), "select count(*) from Departaments"), "101");
}

TEST_F(DepartsTest, ListsByFlags) {
  Load(Tree);
  // With no flags the list holds the direct children, and 8 is one of them because 1.03 is
  // missing. Leaves alone filters those children and leaves only 8. Reachable drops the hidden
  // subdivision 5 and puts 6 and 7 in its place, even when 5 itself is asked for with dlfSelf. IDs
  // 0 and 777 give the top level, and the unknown flag 32 changes nothing.
  struct Case {
    Integer ID, Flags;
    Ids Expected;
  } cases[] = {
      {1, 0, {2, 5, 8}},
      {1, qrv::dlfSelf, {1, 2, 5, 8}},
      {1, qrv::dlfDescendants, {2, 3, 4, 5, 6, 7, 8}},
      {1, qrv::dlfSelf | qrv::dlfDescendants, {1, 2, 3, 4, 5, 6, 7, 8}},
      {1, qrv::dlfLeaves, {8}},
      {1, qrv::dlfDescendants | qrv::dlfLeaves, {4, 6, 7, 8}},
      {1, qrv::dlfReachable, {2, 6, 7, 8}},
      {1, qrv::dlfReachable | qrv::dlfDescendants, {2, 3, 4, 6, 7, 8}},
      {5, qrv::dlfSelf | qrv::dlfReachable, {6, 7}},
      {0, 0, {1, 9}},
      {777, 0, {1, 9}},
      {4, 0, {}},
      {1, 32, {2, 5, 8}},
  };
  for (const Case& c : cases) EXPECT_EQ(List(Admin.Get(), c.ID, c.Flags), c.Expected) << c.ID << "/" << c.Flags;
  // A missing list must be tolerated; the call has no result to compare.
  Departs->GetDepartmentList(Admin.Get(), 1, nullptr, 0);
}

TEST_F(DepartsTest, PropertiesAndInheritedValues) {
  Load(Tree);
  // Own is the value on the record, Inherited what GetBufferProperty finds on it or further up.
  // Image of 3 is 0 on the record and 7 from subdivision 2; options of 3 are its own 16 in both.
  // Subdivision 9 has nobody above it, so its missing image stays 0. An unknown kind or ID gives
  // 0.
  struct Case {
    Integer ID, Kind, Own, Inherited;
  } cases[] = {
      {2, qrv::dpkCode, Code(1, 1), Code(1, 1)}, {3, qrv::dpkImage, 0, 7},  {2, qrv::dpkImage, 7, 7},
      {3, qrv::dpkTypes, 0, 6},                  {3, qrv::dpkOptions, 16, 16}, {1, qrv::dpkName, 40, 40},
      {3, qrv::dpkNameRef, StoredName("Расчётный отдел"), 40}, {9, qrv::dpkImage, 0, 0},
      {3, 99, 0, 0},                              {777, qrv::dpkCode, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Departs->GetDepartmentProperty(c.ID, c.Kind), c.Own) << c.ID << "/" << c.Kind;
    EXPECT_EQ(Departs->GetBufferProperty(c.ID, c.Kind), c.Inherited) << c.ID << "/" << c.Kind;
  }
  EXPECT_EQ(Departs->GetDepartmentName(4), 40) << "the nearest organisation up the tree";
  EXPECT_EQ(Departs->GetDepartmentName(9), 0);
  EXPECT_EQ(Departs->ParentOfType(2, false), 1) << "types 6: bits 1 and 2";
  // The answer is 1 and not 3 or 2: subdivision 2 has types 6 and, as the table above shows for 3,
  // the levels below take them over.
  EXPECT_EQ(Departs->ParentOfType(4, false), 1);
  // With true as the second argument the key is a code; this one belongs to subdivision 3.
  EXPECT_EQ(Departs->ParentOfType(Code(1, 1, 1), true), 1);
  EXPECT_EQ(Departs->ParentOfType(9, false), 0);
  TComPtr<qrv::IList> parts = NewList();
  EXPECT_EQ(Departs->GetDepartmentInfo(777, parts.Get()), 0);
  EXPECT_EQ(Departs->GetDepartmentInfo(3, parts.Get()), Code(1, 1, 1));
  // The default mask has one part only, so there are no further parts to put into the list.
  EXPECT_EQ(parts->Get_Count(), 0);
  EXPECT_EQ(Departs->FindDepartment(Code(1, 2, 3), nullptr), 7);
  EXPECT_EQ(Departs->FindDepartment(Code(1, 3), nullptr), 0);
  // Two levels are empty after 1.01.01 and both become 99. An unknown subdivision, below, gives
  // the end of the whole table.
  EXPECT_EQ(Departs->GetLastCodePart(3, 0), Code(1, 1, 1, 99, 99));
  EXPECT_EQ(Departs->GetLastCodePart(3, 4), Code(1, 1, 1, 99, 99)) << "the part is kept in range";
  EXPECT_EQ(Departs->GetLastCodePart(777, 0), Code(9, 99, 99, 99, 99));
}

// ---- users

TEST_F(DepartsTest, WhoMayReachASubdivision) {
  Load(Tree);
  TComPtr<TSession> clerk = NewSession("clerk");
  const Integer clerkID = UserID(clerk.Get());
  ASSERT_NE(clerkID, 0);
  EXPECT_TRUE(Departs->IsUserOfDepartment(clerk.Get(), 6, 0)) << "nobody is linked yet";
  // From here on links exist. The clerk is linked to 3, and 6 belongs to somebody else, so each of
  // them tests a different side of the rule.
  AddLink(3, clerkID);
  AddLink(6, clerkID + 1000);
  for (const bool explicitOnly : {false, true}) {
    // Both settings run over the same links, and Restart is needed because the setting is read at
    // binding.
    Settings([&](qrv::TRegistryHelper& h) { h.WriteBoolean("Только явные права", explicitOnly); });
    Restart();
    Open();
    // Subdivision 6 is closed to the clerk under either setting because another user is linked to
    // it. Subdivision 2 has no links at all and is open only while implicit rights count. The same
    // goes for code 7, which belongs to no subdivision.
    struct Case {
      qrv::IClientSession* Session;
      Integer Key;
      bool ByCode, Reaches;
    } cases[] = {
        {Admin.Get(), 6, false, true},      {clerk.Get(), 3, false, true},
        {clerk.Get(), Code(1, 1, 1), true, true}, {clerk.Get(), 6, false, false},
        {clerk.Get(), 2, false, !explicitOnly},   {clerk.Get(), Code(7), true, !explicitOnly},
    };
    // The last argument tells how to read the key: -1 for a code, 0 for an identifier.
    for (const Case& c : cases)
      EXPECT_EQ(Departs->IsUserOfDepartment(c.Session, c.Key, c.ByCode ? -1 : 0) != 0, c.Reaches)
          << c.Key << " explicit only: " << explicitOnly;
    // With implicit rights the list lacks 5, which is hidden, and 6, which is another user's. With
    // explicit rights only 3 is left; the link does not extend to 4 below it.
    const Ids reachable = explicitOnly ? Ids{3} : Ids{2, 3, 4, 7, 8};
    EXPECT_EQ(List(clerk.Get(), 1, qrv::dlfReachable | qrv::dlfDescendants), reachable) << explicitOnly;
  }
}

TEST_F(DepartsTest, TheSubdivisionsOfASessionsUser) {
  Load(Tree);
  TComPtr<TSession> clerk = NewSession("clerk");
  const Integer clerkID = UserID(clerk.Get());
  // Has the service fill a fresh three-column list and writes its rows as "ID,Code,Last;", so that
  // a single text comparison covers values, order and row count.
  auto rows = [&](qrv::IClientSession* session, AnsiString& text) {
    plat::TOwned<qrv::TDataList> list(plat::Construct<qrv::TDataList>("Deps"));
    list->AddSectors({qrv::NewSector("ID", qrv::sdtInt), qrv::NewSector("Code", qrv::sdtInt),
                      qrv::NewSector("Last", qrv::sdtInt)});
    list->Open();
    const bool result = Departs->GetUserDepartments(session, list.get()) != 0;
    text.clear();
    for (Integer i = 0; i < list->Count(); ++i)
      for (Integer s = 0; s < 3; ++s)
        text += std::to_string(list->GetSector(s)->GetBufInteger(list->Records(i))) + (s < 2 ? "," : ";");
    return result;
  };
  AnsiString text;
  EXPECT_FALSE(rows(clerk.Get(), text)) << "nobody linked";
  AddLink(3, clerkID);
  // A link to a subdivision that does not exist still gives a row: its code is 0, so its range
  // ends with the last code of the whole table, 999999999.
  AddLink(99, clerkID);
  AddLink(6, clerkID + 1000);
  Module->ReopenData();
  EXPECT_TRUE(rows(clerk.Get(), text));
  // Spelled out, the first row is 3,101010000,101019999: the subdivision with the first and last
  // code of its branch.
  EXPECT_EQ(text, "3," + std::to_string(Code(1, 1, 1)) + "," + std::to_string(Code(1, 1, 1, 99, 99)) + ";99,0," +
                      std::to_string(Code(9, 99, 99, 99, 99)) + ";");
  TComPtr<TSession> other = NewSession("other");
  // The result tells whether any links exist at all, not whether this user has one. A caller must
  // look at the rows to learn the latter.
  EXPECT_TRUE(rows(other.Get(), text)) << "true even when no row is the user's";
  EXPECT_EQ(text, "");
  EXPECT_FALSE(Departs->GetUserDepartments(nullptr, nullptr));
}

// ---- dated parameters

TEST_F(DepartsTest, ParametersOfFieldsAndSharedValuesWithTheirAncestors) {
  Load(Tree);
  EXPECT_EQ(Departs->GetDepartmentParam(3, "Image", 0), 7) << "a field, from the parent";
  // "Image" is a column of the subdivision, so the value goes into the record itself; names that
  // are no column go to the shared parameters service further down.
  Departs->SetDepartmentParam(3, "Image", 9, 0);
  EXPECT_EQ(Departs->GetDepartmentParam(3, "Image", 0), 9);
  EXPECT_EQ(Scalar(System.get(), "select Image from Departaments where ID = 3"), "9");
  // Writing 0 empties the column, and reading then falls back to the parent's 7.
  Departs->SetDepartmentParam(3, "Image", 0, 0);
  EXPECT_EQ(Scalar(System.get(), "select Image from Departaments where ID = 3"), "");
  EXPECT_EQ(Departs->GetDepartmentParam(3, "Image", 0), 7);

  TComPtr<qrv::ISharedParams> shared = Bind<qrv::ISharedParams>();
  ASSERT_TRUE(shared);
  // Stored on subdivision 2 only. Subdivision 4 reaches it by way of 3, which has no value; 9 lies
  // in another branch and gets 0.
  shared->SetSharedValueByName(qrv::otDepartmentCode, 2, "Надбавка", 15, 0);
  EXPECT_EQ(Departs->GetDepartmentParam(4, "Надбавка", 0), 15) << "found on the grandparent";
  EXPECT_EQ(Departs->GetDepartmentParam(9, "Надбавка", 0), 0);
  // Writes go to the subdivision named in the call, even though the value read before came from an
  // ancestor.
  Departs->SetDepartmentParam(4, "Надбавка", 3, 0);
  EXPECT_EQ(shared->GetSharedValueByName(qrv::otDepartmentCode, 4, "Надбавка", 0), 3);

  // The dialog of subdivision 3 with one item.
  TComPtr<qrv::IParamExchanger> exchanger;
  ASSERT_TRUE(Module->GetParamExchanger(exchanger));
  // The exchanger gets only the item and climbs to the dialog above it to learn the subdivision.
  // ObjRef is the subdivision on the dialog and the parameter's value on the item.
  qrv::TXMLNodes dialog("Dialog");
  dialog.SetIntVal("ObjRef", 3);
  qrv::TXMLNodes* item = dialog.CreateNode("Items")->CreateNode("Item");
  item->SetValue("ShortName", "Надбавка");
  TComPtr<qrv::IXMLNodes> node = qrv::NodeInterface(item);
  EXPECT_EQ(exchanger->GetPropNodeValues(Admin.Get(), node.Get()), 36);
  EXPECT_EQ(item->GetIntVal("ObjRef"), 15);
  EXPECT_EQ(item->GetIntVal("TextColor"), static_cast<Integer>(0xFF000011u)) << "the parent's value";
  EXPECT_TRUE(item->GetBoolVal("CheckState"));
  // The same item is read again for subdivision 2, where the 15 is stored, so only the colour has
  // to change.
  dialog.SetIntVal("ObjRef", 2);
  EXPECT_EQ(exchanger->GetPropNodeValues(Admin.Get(), node.Get()), 36);
  EXPECT_EQ(item->GetIntVal("TextColor"), static_cast<Integer>(0xFF000012u)) << "its own value";

  // Now the item's ObjRef is the value to be stored. Nothing is accepted until the dialog has a
  // path.
  item->SetIntVal("ObjRef", 21);
  EXPECT_FALSE(exchanger->SetPropNodeValues(Admin.Get(), node.Get(), 0)) << "a dialog without a path";
  dialog.SetValue("Path", "DepSection-Параметры");
  EXPECT_TRUE(exchanger->SetPropNodeValues(Admin.Get(), node.Get(), 0));
  EXPECT_EQ(Departs->GetDepartmentParam(2, "Надбавка", 0), 21);
  // The item still carries 21 in ObjRef, so reading back 1 shows that the check state was taken
  // instead.
  item->SetIntVal("EditStyle", 16);
  item->SetBoolVal("CheckState", true);
  EXPECT_TRUE(exchanger->SetPropNodeValues(Admin.Get(), node.Get(), 0));
  EXPECT_EQ(Departs->GetDepartmentParam(2, "Надбавка", 0), 1) << "a check box stores its state";
  EXPECT_EQ(exchanger->GetPropNodeValues(Admin.Get(), qrv::NodeInterface(&dialog).Get()), 0) << "no dialog above";

  // The dated values of the item's parameter travel to the parameters
  // service and back.
  qrv::TXMLNodes history("Items");
  for (const auto& [date, value] : {std::pair{45000, 5}, std::pair{45100, 6}}) {
    qrv::TXMLNodes* row = history.CreateNode("Item");
    row->SetIntVal("UsedDate", date);
    row->SetIntVal("ObjRef", value);
  }
  TComPtr<qrv::IXMLNodes> rows = qrv::NodeInterface(&history);
  // A last argument of 0 hands the rows to the parameters service; -1, used below, fills the node
  // from it.
  ASSERT_TRUE(exchanger->CheckPropHistory(node.Get(), rows.Get(), 0));
  // Day 45050 lies between the two dates, so the earlier value still holds; on day 45100 itself
  // the new one does.
  EXPECT_EQ(Departs->GetDepartmentParam(2, "Надбавка", 45050), 5);
  EXPECT_EQ(Departs->GetDepartmentParam(2, "Надбавка", 45100), 6);
  // Emptied first, so that the two rows counted afterwards must have come from the service.
  history.Clear();
  ASSERT_TRUE(exchanger->CheckPropHistory(node.Get(), rows.Get(), -1));
  ASSERT_EQ(history.NodeCount(), 2);
  EXPECT_EQ(history.GetNode(1)->GetIntVal("ObjRef"), 6);
}

// ---- hostile texts and odd tables

TEST_F(DepartsTest, NamesAreStoredAndReadAsTheyAre) {
  // The longest name below has 255 characters, more than the usual 64-character class would hold.
  Settings([](qrv::TRegistryHelper& h) { h.WriteInteger("Длина наименования", 256); });
  AnsiString long255;
  // Runs through the bytes 0xC0 to 0xFF, the Russian letters of Windows-1251. The two bytes set by
  // hand are Ё and ё, which lie outside that run.
  for (Integer i = 0; i < 255; ++i) long255 += static_cast<char>(0xC0 + i % 64);
  long255[10] = '\xA8';
  long255[20] = '\xB8';
  // Quotes, a piece of SQL, pattern characters and a name of great length must all be treated as
  // plain text.
  const AnsiString names[] = {"O'Brien \"и сыновья\"", "'; drop table Departaments; --", "100% отдел_\\", long255};
  Load(Tree);
  std::vector<Integer> ids;
  for (const AnsiString& name : names) {
    ids.push_back(Departs->CreateDepartment(name, 9));
    ASSERT_NE(ids.back(), 0) << name;
    EXPECT_EQ(Departs->GetDepartmentText(ids.back(), 0, 0), name);
  }
  Restart();
  Open();
  // The first check could be met from memory; after the restart the names have to come from the
  // database.
  for (size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(Departs->GetDepartmentText(ids[i], 0, 0), names[i]) << "read back";
  // 9 + 4 rows: the table is still there and each name made exactly one record.
  EXPECT_EQ(Scalar(System.get(), "select count(*) from Departaments"), std::to_string(9 + ids.size()));
}

// Codes of a table written elsewhere: twins, zero and below zero. Every
// operation answers and every walk ends.
TEST_F(DepartsTest, TablesWithTwinZeroAndNegativeCodes) {
  Load({{.ID = 1, .Code = Code(1), .Name = "Первый"},
        {.ID = 2, .Code = Code(1), .Name = "Двойник"},
        {.ID = 3, .Code = 0, .Name = "Нулевой"},
        {.ID = 4, .Code = -5, .Name = "Отрицательный"},
        {.ID = 5, .Code = Code(1, 1), .Name = "Дочерний"},
        {.ID = 6, .Code = Code(2), .Name = "Второй"}});
  // Which twin answers for the shared code is left open, but the parent of subdivision 5 must be
  // the same one.
  const Integer twin = Departs->FindDepartment(Code(1), nullptr);
  EXPECT_TRUE(twin == 1 || twin == 2);
  EXPECT_EQ(Departs->GetDepartmentProperty(5, qrv::dpkParent), twin) << "the first of the twins";
  for (const Integer id : {1, 2, 3, 4, 6}) EXPECT_EQ(Departs->GetDepartmentProperty(id, qrv::dpkParent), 0) << id;
  Ids all = List(Admin.Get(), 0, qrv::dlfDescendants);
  // Sorted because only the content matters here; the order of twins is not fixed.
  std::sort(all.begin(), all.end());
  EXPECT_EQ(all, (Ids{1, 2, 3, 4, 5, 6})) << "each once";
  Ids top = List(Admin.Get(), 0, 0);
  std::sort(top.begin(), top.end());
  EXPECT_EQ(top, (Ids{1, 2, 3, 4, 6})) << "both twins, the codes of 0 and below at the top";
  // From here to the end of the loops most calls have no expected value: what is checked is that
  // they return for existing, zero and unknown identifiers and for kinds outside the known ones.
  for (const Integer id : {0, 1, 2, 3, 4, 5, 6, 777}) {
    for (const Integer flags : {0, 1, 2, 3, 4, 6, 16, 18, 23}) {
      Ids items = List(Admin.Get(), id, flags);
      const size_t count = items.size();
      // std::unique drops only neighbouring repeats, so the items are sorted first; an unchanged
      // length then means that nothing was listed twice.
      std::sort(items.begin(), items.end());
      EXPECT_EQ(std::unique(items.begin(), items.end()) - items.begin(), static_cast<std::ptrdiff_t>(count))
          << id << "/" << flags;
    }
    for (Integer kind = 0; kind <= 10; ++kind) {
      Departs->GetDepartmentProperty(id, kind);
      Departs->GetBufferProperty(id, kind);
      Departs->GetDepartmentString(id, kind);
    }
    Departs->GetDepartmentText(id, qrv::dtfPath | qrv::dtfParent | qrv::dtfFull, 0);
    Departs->GetDepartmentName(id);
    Departs->ParentOfType(id, false);
    Departs->GetLastCodePart(id, 0);
    Departs->IsUserOfDepartment(Admin.Get(), id, 0);
    Departs->GetDepartmentParam(id, "Надбавка", 0);
  }
  // The same check for the operations that take a code, with zero and negative values.
  for (const Integer code : {0, -5, Code(1), Code(1, 1)}) {
    Departs->LastDepartmentValue(code);
    Departs->ParentOfType(code, true);
    Departs->GetCodeText(code, qrv::dtfParent, 0, nullptr);
  }
  EXPECT_EQ(Departs->CreateDepartment("Под нулевым", 3), 0) << "no code below a code of 0";
  EXPECT_NE(Departs->CreateDepartment("Под двойником", 2), 0);
  // Code 1 is already held by the twins. The setter reports nothing, so the refusal is seen only
  // by reading the code back: it is still 2.
  Departs->SetDepartmentParam(6, "Code", Code(1), 0);
  EXPECT_EQ(Departs->GetDepartmentInfo(6, nullptr), Code(2)) << "a taken code is refused";
  Departs->SetDepartmentParam(6, "Code", -1, 0);
  EXPECT_EQ(Departs->GetDepartmentInfo(6, nullptr), Code(2)) << "a code below 1 is refused";
  Departs->SetDepartmentParam(6, "Code", Code(3), 0);
  EXPECT_EQ(Departs->FindDepartment(Code(3), nullptr), 6) << "found at its new place";
  // The list follows the codes, so with 3 as the highest top code subdivision 6 comes last.
  EXPECT_EQ(List(Admin.Get(), 0, 0).back(), 6);
}

}  // namespace
