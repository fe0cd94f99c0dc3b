// The names the subdivisions module gives scripts, asked through the
// stand-alone call frame as the script machine asks them: the constants,
// the functions, every member of "Подразделение" and "КСП" read and
// assigned, the parameter columns as members, and "РедакторКСП".
#include "DepartsFixture.h"

#include "DataList.h"
#include "Mapper.h"
#include "ParamProcessor.h"
#include "ScriptConstants.h"
#include "PrjObjects.h"
#include "ScriptCalls.h"
#include "ScriptArgs.h"
#include "ScriptNames.h"
#include "StrUtils.h"
#include "UText.h"

namespace {

using namespace departstest;

// Base day for the validity dates and for the parameter history; the other dates are counted from
// it.
constexpr Integer ScriptDay = 45000;
// The module's number forms the high word of each member identifier. Member 2791 is thus called as
// 37 * 65536 + 2791 = 2427623.
constexpr Integer DepartsID = 37;

// 1 Главная (organisation 40)
//   2 Бухгалтерия 1.02 (short БУХ, order 5, types 6, picture 3)
//     3 Расчётный 1.02.03 (full name, the parent's name in brackets, dismissed)
//       4 Касса 1.02.03.01 (hidden)
//       5 Звено 1.02.03.02
// 9 Филиал 2 (organisation 41)
const std::initializer_list<TRow> ScriptTree = {
    {.ID = 1, .Code = Code(1), .NameRef = 40},
    {.ID = 2, .Code = Code(1, 2), .Name = "Бухгалтерия", .DepTypes = 6, .Image = 3, .KeyNo = 5, .ShortName = "БУХ"},
    {.ID = 3, .Code = Code(1, 2, 3), .Name = "Расчётный", .Options = 6, .FullName = "Отдел расчётов"},
    {.ID = 4, .Code = Code(1, 2, 3, 1), .Name = "Касса", .Options = 1},
    {.ID = 5, .Code = Code(1, 2, 3, 2), .Name = "Звено"},
    {.ID = 9, .Code = Code(2), .NameRef = 41},
};

using TArg = scripttest::TScriptArg;

using scripttest::TWatchFrame;

// Each call gets a frame of its own, filled with the object and the arguments, and passes through
// Names, the module's interface for scripts. Results are compared as text, where "#" marks the key
// of an object: "#3" is an object and "3" a plain number.
class DepartsScriptTest : public DepartsFixture {
 protected:
  void SetUp() override {
    DepartsFixture::SetUp();
    Organizations = UseOrganizations({{40, "Главная"}, {41, "Филиал"}});
    // The types 1, 2 and 3 come back in the tests as an integer, a fraction and a text. Scripts
    // know the columns by these captions, while queries use the Latin field names such as
    // Nadbavka.
    AddParamColumn(501, "Надбавка", 1, 1, 4);
    AddParamColumn(502, "Ставка", 2, 2, 8);
    AddParamColumn(503, "Шифр", 3, 3, 20);
    Load(ScriptTree);
    System->ExecQuickQuery("update Departaments set Nadbavka = 12, Stavka = 1.5, Shifr = 'Ш-1' where ID = 2");
    // The values were set by a query behind the module's back, so it has to read the table again.
    Module->ReopenData();
    ASSERT_TRUE(plat::SUCCEEDED(Module->QueryInterface(qrv::IImplementator::IID, Names.PPV())));
    Clerk = NewDepSession("clerk");
  }
  void TearDown() override {
    // The interface belongs to the module, so it is released before the base teardown.
    Names.Reset();
    DepartsFixture::TearDown();
  }
  static TComPtr<qrv::TParamProcessor> Frame(qrv::IClientSession* session, Integer object,
                                             std::initializer_list<TArg> args = {}) {
    TComPtr<qrv::TParamProcessor> frame(plat::Construct<qrv::TParamProcessor>(session));
    scripttest::FillFrame(frame.Get(), object, args);
    return frame;
  }
  // The member read for the object, its result as text: an integer, a text
  // or the key of an object.
  AnsiString Read(Integer objType, Integer object, Integer member, std::initializer_list<TArg> args = {}) {
    TComPtr<qrv::TParamProcessor> frame = Frame(Clerk.Get(), object, args);
    // The number of arguments is passed separately from the frame. The module uses it to tell an
    // omitted argument from one given as 0, as with member 2776, which gives different results
    // without an argument and with 1.
    Names->GetResult(frame.Get(), DepartsID * 65536 + member, static_cast<plat::Word>(objType),
                     static_cast<plat::Word>(args.size()));
    return scripttest::FrameResult(frame.Get());
  }
  // An assignment: integers go as integers and objects, texts as texts.
  void Write(Integer objType, Integer object, Integer member, TArg value, std::initializer_list<TArg> args = {}) {
    TComPtr<qrv::TParamProcessor> frame = Frame(Clerk.Get(), object, args);
    // An assigned value travels in the result slot of the frame, so it must be in place before
    // SetResult is called.
    scripttest::SetFrameValue(frame.Get(), value);
    Names->SetResult(frame.Get(), DepartsID * 65536 + member, static_cast<plat::Word>(objType),
                     static_cast<plat::Word>(args.size()));
  }
  // Reads past the module, straight from the database, to show that an assignment was really
  // saved.
  AnsiString Stored(Integer id, const char* column) {
    return Scalar(System.get(), AnsiString("select ") + column + " from Departaments where ID = " + std::to_string(id));
  }
  // A parameter column has no fixed member number: its index in the open table serves as one. It
  // is therefore looked up at run time.
  Integer Field(const char* name) { return Table("ssDepartments")->FindField(name)->Index(); }

  TComPtr<TOrganizations> Organizations;
  TComPtr<qrv::IImplementator> Names;
  TComPtr<TDepSession> Clerk;
};

TEST_F(DepartsScriptTest, ConstantsTypesAndMembersAreMapped) {
  std::map<AnsiString, AnsiString> values;
  for (const qrvtest::TScriptConstant& constant : qrvtest::MappedConstants(Names.Get()))
    values[constant.Name] = constant.Value + "/" + std::to_string(constant.Type) + "/" + std::to_string(constant.ModuleID);
  EXPECT_EQ(values, (std::map<AnsiString, AnsiString>{{"Подразделения_ВключаяБазовое", "1/1/37"},
                                                      {"Подразделения_Рекурсивно", "2/1/37"},
                                                      {"Подразделения_ТолькоКонечные", "4/1/37"},
                                                      {"Подразделения_ТолькоВидимые", "16/1/37"}}));

  plat::TOwned<qrv::TDataList> types(plat::Construct<qrv::TDataList>("Types"));
  plat::TOwned<qrv::TDataList> members(plat::Construct<qrv::TDataList>("Members"));
  // This lays out the sectors of both lists; MapIdentifiers then adds its rows to them.
  qrv::TABLParamHandler::InitImplRelations(types.get(), members.get());
  Names->MapIdentifiers(nullptr, types.get(), members.get(), nullptr);
  std::map<AnsiString, Integer> typeRows;
  for (Integer i = 0; i < types->Count(); ++i) {
    // The sectors show the current record, so the index has to be moved before they are read.
    types->SetRecordIndex(i);
    typeRows[types->Get_Sector(0)->Get_AsString()] = types->Get_Sector(1)->Get_AsInteger();
  }
  EXPECT_EQ(typeRows, (std::map<AnsiString, Integer>{{"", 0}, {"Подразделение", 2790}, {"КСП", 2773},
                                                     {"РедакторКСП", 2038}}));
  // Each member as "type|number|ro/rw|result type", by type and name.
  std::map<AnsiString, AnsiString> rows;
  for (Integer i = 0; i < members->Count(); ++i) {
    members->SetRecordIndex(i);
    // The type is part of the key because each parameter column appears under both 2790 and 2773
    // and would otherwise overwrite itself. The mask removes the module's number from the
    // identifier and leaves the member's own.
    rows[members->Get_Sector(0)->Get_AsString() + ":" + members->Get_Sector(1)->Get_AsString()] =
        std::to_string(members->Get_Sector(2)->Get_AsInteger() & 0xFFFF) + "|" +
        (members->Get_Sector(3)->Get_AsBoolean() ? "ro" : "rw") + "|" + members->Get_Sector(4)->Get_AsString();
  }
  // Functions 100 to 105 make 6, members 2791 to 2808 make 18, 2774 to 2787 make 14, and 2039 is
  // the single one of the editor. The three parameter columns count twice, once for each type.
  EXPECT_EQ(rows.size(), 6u + 18u + 14u + 1u + 2u * 3u);
  const std::pair<const char*, AnsiString> expected[] = {
      {"0:СоздатьПодразделение", "100|ro|2790"},  {"0:ВыбратьПодразделение", "101|ro|1"},
      {"0:КСППоПараметру", "105|ro|2773"},        {"2790:ПолноеНаименование", "2792|rw|3"},
      {"2790:СписокВложенныхЭлементов", "2794|ro|1270"}, {"2790:Код", "2808|ro|3"},
      {"2790:ДатаОт", "2806|rw|2400"},            {"2773:Принадлежит", "2779|ro|1"},
      {"2773:Организация", "2776|rw|2310"},       {"2773:Родитель", "2784|ro|2773"},
      {"2038:ПараметрыВидимы", "2039|rw|1"},
      {"2790:Надбавка", std::to_string(Field("Nadbavka")) + "|rw|1"},
      {"2790:Ставка", std::to_string(Field("Stavka")) + "|rw|2"},
      {"2773:Шифр", std::to_string(Field("Shifr")) + "|rw|3"},
  };
  // A missing name would be added here with an empty text and fail the comparison, so the size is
  // checked before this loop.
  for (const auto& [name, row] : expected) EXPECT_EQ(rows[name], row) << name;
}

TEST_F(DepartsScriptTest, MembersOfASubdivisionRead) {
  const Integer d = 2790;
  // Values that a record lacks are taken from its ancestors: 4 has no picture and no "Надбавка",
  // and gets 3 and 12 from record 2. Record 9 has nobody above it and gives 0. Member 2796 gives
  // the code of the top subdivision without an argument and the record's own code with 1. An
  // unknown record, 777, and an unknown member, 2500, both give 0 instead of raising an error.
  struct Case {
    Integer ID, Member;
    std::initializer_list<TArg> Args;
    AnsiString Expected;
  } cases[] = {
      {3, 2791, {}, "Расчётный"},
      {3, 2791, {1, 1}, "Главная\\Бухгалтерия\\Расчётный [Бухгалтерия]"},
      {3, 2792, {}, "Главная\\Бухгалтерия\\Отдел расчётов [Бухгалтерия]"},
      {3, 2792, {1, 1}, "Отдел расчётов"},
      {3, 2793, {}, "#2"},
      {1, 2793, {}, "0"},
      {3, 2795, {}, "2"},
      {3, 2796, {}, "#" + std::to_string(Code(1))},
      {3, 2796, {1}, "#" + std::to_string(Code(1, 2, 3))},
      {9, 2796, {}, "#" + std::to_string(Code(2))},
      {3, 2797, {}, "1"},
      {5, 2797, {}, "1"},
      {4, 2797, {}, "0"},
      {2, 2797, {}, "0"},
      {4, 2798, {"Image"}, "#3"},
      {2, 2799, {}, "3"},
      {3, 2800, {}, "6"},
      {2, 2803, {}, "1"},
      {3, 2804, {0}, std::to_string(Code(1, 2, 3))},
      {3, 2804, {1}, "0"},
      {2, 2805, {}, "БУХ"},
      {3, 2808, {}, "1.02.03.00.00"},
      {777, 2791, {}, "0"},
      {4, Field("Nadbavka"), {}, "12"},
      {4, Field("Stavka"), {}, "1.500000"},
      {4, Field("Shifr"), {}, "Ш-1"},
      {9, Field("Nadbavka"), {}, "0"},
      {3, 2500, {}, "0"},
  };
  for (const Case& c : cases) EXPECT_EQ(Read(d, c.ID, c.Member, c.Args), c.Expected) << c.ID << "." << c.Member;

  // The list of the subdivisions below one belongs to the script.
  TComPtr<qrv::TParamProcessor> frame = Frame(Clerk.Get(), 1, {qrv::dlfDescendants});
  Names->GetResult(frame.Get(), DepartsID * 65536 + 2794, 2790, 1);
  // The result is a bare pointer and the caller has to free the list, hence the owning wrapper.
  plat::TOwned<qrv::TItems> list(static_cast<qrv::TItems*>(frame->GetPtrResult()));
  ASSERT_TRUE(list);
  EXPECT_EQ(qrv::AnsiCommaTextFromList(list.get(), 0), "2,3,4,5");
  // The second flag narrows the first: record 4 has option 1, which hides it, while its sibling 5
  // stays.
  frame = Frame(Clerk.Get(), 1, {qrv::dlfDescendants | qrv::dlfReachable});
  Names->GetResult(frame.Get(), DepartsID * 65536 + 2794, 2790, 1);
  plat::TOwned<qrv::TItems> visible(static_cast<qrv::TItems*>(frame->GetPtrResult()));
  EXPECT_EQ(qrv::AnsiCommaTextFromList(visible.get(), 0), "2,3,5") << "the hidden one left out";

  // The access of a user, and the dates.
  TComPtr<qrv::IStringManager> strings = Bind<qrv::IStringManager>();
  const Integer petrov = strings->AddStr064("Петров");
  EXPECT_EQ(Read(d, 2, 2801, {petrov}), "1") << "no links, implicit rights";
  // The first link changes the rule for record 3. From now on only linked users reach it, so the
  // next key, petrov + 1, is refused.
  Write(d, 3, 2801, 1, {petrov});
  EXPECT_EQ(Read(d, 3, 2801, {petrov}), "1");
  EXPECT_EQ(Read(d, 3, 2801, {petrov + 1}), "0") << "linked to somebody else";
  // A shared parameter's history handed over in a relation and read back.
  auto history = [] {
    auto* rows = plat::Construct<qrv::TDataList>("History");
    rows->AddSectors({qrv::NewSector("ID", qrv::sdtInt), qrv::NewSector("UsedDate", qrv::sdtInt),
                      qrv::NewSector("Value", qrv::sdtInt)});
    rows->Open();
    // The list is handed out only through an interface pointer, so it is switched to that use
    // before the pointer is made.
    rows->SetInterfaced(true);
    return TComPtr<qrv::IRelation>(static_cast<qrv::IRelation*>(rows));
  };
  TComPtr<qrv::IRelation> written = history();
  // Two entries ten days apart: 5 from the first day on, 6 from the eleventh.
  for (const auto& [date, value] : {std::pair{ScriptDay, 5}, std::pair{ScriptDay + 10, 6}}) {
    written->Append();
    written->Get_Sector(1)->Set_AsInteger(date);
    written->Get_Sector(2)->Set_AsInteger(value);
    written->Post();
  }
  // The 0 only reserves the place of the relation, which is put there as a pointer on the next
  // line. The last argument gives the direction: 1 stores the relation's rows as the history, 0
  // fills the relation from it.
  TComPtr<qrv::TParamProcessor> exchange = Frame(Clerk.Get(), 2, {"Коэффициент", 0, 1});
  exchange->SetPtrParam(1, written.Get());
  Names->GetResult(exchange.Get(), DepartsID * 65536 + 2802, 2790, 3);
  // Halfway between the two entries the earlier one still holds. On its own first day, checked
  // next through child 3, the later one already counts.
  EXPECT_EQ(Departs->GetDepartmentParam(2, "Коэффициент", ScriptDay + 5), 5);
  EXPECT_EQ(Departs->GetDepartmentParam(3, "Коэффициент", ScriptDay + 10), 6) << "the child finds it above";
  // Reading needs an empty relation with the same sectors, since the module adds its rows to it.
  TComPtr<qrv::IRelation> read = history();
  exchange = Frame(Clerk.Get(), 2, {"Коэффициент", 0, 0});
  exchange->SetPtrParam(1, read.Get());
  Names->GetResult(exchange.Get(), DepartsID * 65536 + 2802, 2790, 3);
  // Stops the test here if rows are missing, because the next line moves to the second one.
  ASSERT_EQ(read->Get_Count(), 2);
  read->Set_RecordIndex(1);
  EXPECT_EQ(read->Get_Sector(2)->Get_AsInteger(), 6);

  Write(d, 3, 2806, ScriptDay);
  EXPECT_EQ(Read(d, 3, 2806), "#" + std::to_string(ScriptDay));
  // The end date is still unset, which reads as a plain 0 and not as an object key. Setting the
  // start must not touch it.
  EXPECT_EQ(Read(d, 3, 2807), "0");
  Write(d, 3, 2807, ScriptDay + 30);
  EXPECT_EQ(Read(d, 3, 2807), "#" + std::to_string(ScriptDay + 30));
  EXPECT_EQ(Stored(3, "FromDate") + "/" + Stored(3, "TillDate"),
            std::to_string(ScriptDay) + "/" + std::to_string(ScriptDay + 30));
}

TEST_F(DepartsScriptTest, MembersOfASubdivisionAssigned) {
  const Integer d = 2790;
  Write(d, 3, 2791, "Расчётная группа");
  EXPECT_EQ(Read(d, 3, 2791), "Расчётная группа");
  // The text itself isn't in the column: RefTitle holds the key of the stored name with its sign
  // reversed.
  EXPECT_EQ(Stored(3, "RefTitle"), std::to_string(-StoredName("Расчётная группа")));
  Write(d, 1, 2792, "Главное учреждение");
  EXPECT_EQ(Stored(1, "FullName"), "Главное учреждение");
  EXPECT_EQ(Stored(1, "Name"), "40") << "a named one keeps its name";
  // Record 9 loses its link to the organisation so that it has no name at all. The query bypasses
  // the module, so the table is read again before the assignment.
  System->ExecQuickQuery("update Departaments set Name = 0 where ID = 9");
  Module->ReopenData();
  Write(d, 9, 2792, "Филиал №2");
  EXPECT_EQ(Read(d, 9, 2791), "Филиал №2") << "one without a name takes the full name as its name";
  Write(d, 2, 2799, 8);
  Write(d, 2, 2800, 8);
  Write(d, 2, 2805, "Б-1");
  // Member 2798 takes the name of a parameter. This name belongs to no column, so the value is
  // kept as a shared parameter; further down "Надбавка" is the caption of a column and the value
  // goes there.
  Write(d, 2, 2798, 77, {"Коэффициент", 0});
  Write(d, 2, Field("Nadbavka"), 15);
  Write(d, 2, Field("Shifr"), "Ш-2");
  // A whole number assigned to the fractional column must be accepted and stored as 3.
  Write(d, 3, Field("Stavka"), 3);
  EXPECT_EQ(Stored(2, "Image") + "/" + Stored(2, "Options") + "/" + Stored(2, "ShortName"), "8/8/Б-1");
  EXPECT_EQ(Stored(2, "Nadbavka") + "/" + Stored(2, "Shifr") + "/" + Stored(3, "Stavka"), "15/Ш-2/3");
  EXPECT_EQ(Read(d, 2, 2798, {"Коэффициент"}), "#77") << "a shared parameter";
  // Neither 4 nor its parent 3 has the parameter, so the search goes up to record 2.
  EXPECT_EQ(Read(d, 4, 2798, {"Коэффициент"}), "#77") << "found on an ancestor";
  Write(d, 2, 2798, 3, {"Надбавка", 0});
  EXPECT_EQ(Stored(2, "Nadbavka"), "3") << "a parameter column by its caption";
  // Zero is stored as an empty field and not as the number 0, which is why the query gives an
  // empty text.
  Write(d, 2, Field("Nadbavka"), 0);
  EXPECT_EQ(Stored(2, "Nadbavka"), "") << "0 clears the column";
  // Part 0 stands for the whole code. Part 3, tried below, is ignored and leaves 1.09 in place.
  Write(d, 2, 2804, Code(1, 9), {0});
  EXPECT_EQ(Stored(2, "Code"), std::to_string(Code(1, 9)));
  EXPECT_EQ(Read(d, 4, 2793), "#3") << "the children follow the code";
  EXPECT_EQ(Read(d, 3, 2808), "1.02.03.00.00") << "a child keeps its own code";
  Write(d, 2, 2804, 5, {3});
  EXPECT_EQ(Stored(2, "Code"), std::to_string(Code(1, 9))) << "no such code part";

  // A code is checked as the grid checks it, and the linker follows it.
  TComPtr<TLinker> linker(plat::Construct<TLinker>());
  UseLinker(linker.Get());
  // Gives the message of the exception that refused the code, or an empty text when the code was
  // taken.
  auto refusal = [&](TArg code) {
    try {
      Write(d, 3, 2796, code);
    } catch (const plat::Exception& e) {
      return e.Message();
    }
    return AnsiString();
  };
  EXPECT_EQ(refusal(0), "Значение кода структурного подразделения не может быть нулевым");
  EXPECT_EQ(refusal(Code(2)), "Код структурного подразделения уже задействован");
  EXPECT_EQ(refusal(Code(3)), "");
  // Exactly one call after three attempts: the zero and the occupied code were refused before the
  // linker was asked. The call names the old code, 1.02.03, and then the new one, 3.
  EXPECT_EQ(linker->Calls, std::vector<std::string>{"replace 2773 102030000 300000000"});
  EXPECT_EQ(Departs->FindDepartment(Code(3), nullptr), 3) << "sorted to its new place";
  // The code itself is free this time, so the refusal comes from the linker and must reach the
  // script as an exception.
  linker->RefuseReplace = true;
  EXPECT_EQ(refusal(Code(4)), "Ошибка корректировки связанных значений классификатора");
}

TEST_F(DepartsScriptTest, MembersOfACodeReadAndAssigned) {
  const Integer k = 2773;
  const Integer code = Code(1, 2, 3);
  struct Case {
    Integer Code, Member;
    std::initializer_list<TArg> Args;
    AnsiString Expected;
  } cases[] = {
      {code, 2774, {0, 0}, "Расчётный [Бухгалтерия]"},
      {code, 2774, {1, 1}, "Отдел расчётов"},
      {code, 2775, {}, std::to_string(code)},
      {code, 2776, {}, "#40"},
      {code, 2776, {1}, "0"},
      {Code(2), 2776, {1}, "#41"},
      {code, 2777, {}, "#3"},
      {code, 2777, {0}, "#3"},
      {Code(7), 2777, {}, "0"},
      {code, 2778, {}, std::to_string(Code(1, 2, 3, 99, 99))},
      {code, 2779, {Code(1)}, "1"},
      {Code(1), 2779, {Code(1)}, "1"},
      {code, 2779, {Code(2), Code(1, 3)}, "0"},
      {Code(2), 2779, {Code(1), Code(2)}, "1"},
      {Code(1, 2), 2780, {}, "5"},
      {code, 2781, {}, "102030000"},
      {code, 2781, {1}, "1.02.03.00.00"},
      {code, 2782, {}, "6"},
      {Code(1, 2), 2783, {}, "БУХ"},
      {code, 2784, {}, "#" + std::to_string(Code(1, 2))},
      {Code(2, 5, 3), 2784, {}, "#" + std::to_string(Code(2, 5))},
      {code, 2785, {"Image"}, "#3"},
      {Code(1, 2), 2786, {}, "3"},
      {code, 2787, {}, "6"},
      {Code(1, 2, 3, 7), 2787, {}, "6"},
      {Code(1, 2, 3, 7), 2775, {}, std::to_string(Code(1, 2, 3, 7))},
      {code, Field("Nadbavka"), {}, "12"},
  };
  for (const Case& c : cases) EXPECT_EQ(Read(k, c.Code, c.Member, c.Args), c.Expected) << c.Code << "." << c.Member;

  // The second argument chooses what is written, 1 for the full name and 0 for the name, so these
  // two lines change different columns of record 3.
  Write(k, code, 2774, "Отдел выплат", {0, 1});
  Write(k, code, 2774, "Выплаты", {0, 0});
  // Assigning an organisation puts its key into the Name column in place of the stored name, so
  // the query below finds 41 there.
  Write(k, Code(1, 2), 2776, 41);
  Write(k, Code(1, 2), 2780, 9);
  Write(k, Code(1, 2), 2782, 1);
  Write(k, Code(1, 2), 2783, "Б");
  Write(k, Code(1, 2), 2786, 4);
  Write(k, Code(1, 2), 2787, 0);
  // Sets the picture again, this time by the field's name. The order matters: the 4 written just
  // above is replaced, and 2 is what the query finds.
  Write(k, Code(1, 2), 2785, 2, {"Image", 0});
  Write(k, Code(1, 2), Field("Shifr"), "Ш-3");
  Write(k, Code(1, 2, 3, 7), 2780, 99);
  EXPECT_EQ(Stored(3, "FullName") + "/" + Read(k, code, 2774, {1, 0}), "Отдел выплат/Выплаты");
  EXPECT_EQ(Stored(2, "Name") + "/" + Stored(2, "KeyNo") + "/" + Stored(2, "DepTypes") + "/" + Stored(2, "ShortName"),
            "41/9/1/Б");
  EXPECT_EQ(Stored(2, "Image") + "/" + Stored(2, "Options") + "/" + Stored(2, "Shifr"), "2/0/Ш-3");
  EXPECT_EQ(Scalar(System.get(), "select count(*) from Departaments where KeyNo = 99"), "0")
      << "an assignment names the subdivision of exactly that code";
}

TEST_F(DepartsScriptTest, FunctionsOfTheModule) {
  // Functions belong to no object, so both the type and the object are 0.
  auto call = [&](Integer member, std::initializer_list<TArg> args) { return Read(0, 0, member, args); };
  EXPECT_EQ(call(102, {5}), "#" + std::to_string(Code(1, 2)));
  // No record has the order number 6, and the answer is 0 rather than an error.
  EXPECT_EQ(call(102, {6}), "0");
  EXPECT_EQ(call(103, {41}), "#" + std::to_string(Code(2)));
  EXPECT_EQ(call(103, {0}), "0");
  EXPECT_EQ(call(104, {"БУХ"}), "#" + std::to_string(Code(1, 2)));
  EXPECT_EQ(call(105, {"Надбавка", 12}), "#" + std::to_string(Code(1, 2)));
  EXPECT_EQ(call(105, {"Nadbavka", 12}), "#" + std::to_string(Code(1, 2))) << "by the column's name";
  EXPECT_EQ(call(105, {"Image", 3}), "0") << "only parameter columns";
  // Creates the subdivision below record 2 on the first call. Later calls with the same name and
  // parent must return the same key and add no second record.
  const AnsiString made = call(100, {"Архив", 2});
  EXPECT_EQ(call(100, {"Архив", 2}), made) << "found again";
  EXPECT_EQ(call(100, {"Касса", 2}), "#4") << "anywhere below the parent";
  // The new record took the first free code under 1.02. That is 1.02.01, since only 1.02.03 was
  // occupied there. The leading "#" is cut off to get the number.
  EXPECT_EQ(Departs->GetDepartmentInfo(std::stoi(made.substr(1)), nullptr), Code(1, 2, 1));
  // The parent may be omitted, and the text without the path is then just the given name.
  EXPECT_EQ(Departs->GetDepartmentText(std::stoi(call(100, {"Новый"}).substr(1)), 0, 0), "Новый");

  // A debugger's watch runs neither of the two functions with effects.
  for (const Integer member : {100, 101}) {
    // This frame records that the function refused to run. The call itself must still return
    // normally and leave the result empty.
    TComPtr<TWatchFrame> watch(plat::Construct<TWatchFrame>(Clerk.Get()));
    scripttest::FillFrame(watch.Get(), 0, {"Под часами", 0});
    Names->GetResult(watch.Get(), DepartsID * 65536 + member, 0, 2);
    EXPECT_TRUE(watch->Disabled) << member;
    EXPECT_EQ(watch->GetPtrResult(), nullptr) << member;
  }
  EXPECT_EQ(Scalar(System.get(), "select count(*) from Departaments where Name = " +
                                     std::to_string(StoredName("Под часами"))),
            "0")
      << "nothing was made under the watch";
  // Function 101 would have sent the client a request, so an empty token list shows that the watch
  // opened no picker.
  EXPECT_TRUE(Clerk->ClientTokens.empty());

  // The client's picker: confirmed, into the argument and an empty list.
  Clerk->OnClientRequest = [](qrv::IXMLRequest* request) {
    EXPECT_EQ(request->Get_Param("ObjType"), "2790");
    EXPECT_EQ(request->Get_Param("Module"), "departments");
    // The answer is created from the request and filled in as the client would do it: confirmed,
    // with record 3 chosen.
    TComPtr<qrv::IXMLNodes> result = request->CreateResult();
    result->Set_BoolVal("Result", plat::WordTrue);
    result->Set_IntVal("ObjRef", 3);
    return true;
  };
  qrv::TItems list;
  // Record 2 is the selection the picker starts from. The second argument is replaced by a pointer
  // to the list on the next line.
  TComPtr<qrv::TParamProcessor> frame = Frame(Clerk.Get(), 0, {2, 0});
  frame->SetPtrParam(1, &list);
  Names->GetResult(frame.Get(), DepartsID * 65536 + 101, 0, 2);
  EXPECT_EQ(frame->GetIntResult(), 1);
  // The choice is written back over the argument that held 2, and added to the list as well.
  EXPECT_EQ(qrv::AsKey(frame->GetPtrParam(0)), 3);
  EXPECT_EQ(qrv::AnsiCommaTextFromList(&list, 0), "3");
  // Without a handler the session gives no confirmation, which counts as a cancelled picker. The
  // argument must then keep its 2. The list is left out this time, so it is optional.
  Clerk->OnClientRequest = nullptr;
  frame = Frame(Clerk.Get(), 0, {2});
  Names->GetResult(frame.Get(), DepartsID * 65536 + 101, 0, 1);
  EXPECT_EQ(frame->GetIntResult(), 0) << "cancelled";
  EXPECT_EQ(qrv::AsKey(frame->GetPtrParam(0)), 2);
  EXPECT_EQ(Clerk->ClientTokens, (std::vector<AnsiString>{"SelectObject", "SelectObject"}));

  // "РедакторКСП" reads as nothing and takes nothing.
  frame = Frame(Clerk.Get(), 0);
  // A result of 5 is put in first, so that the 0 read afterwards shows that the module cleared it.
  frame->SetIntResult(5);
  // 0x07F6 is 2038, the type number of "РедакторКСП" in the mapping test.
  Names->GetResult(frame.Get(), DepartsID * 65536 + 2039, 0x07F6, 0);
  EXPECT_EQ(frame->GetIntResult(), 0);
  // Nothing can be compared after this assignment; it only has to return without an exception.
  Names->SetResult(frame.Get(), DepartsID * 65536 + 2039, 0x07F6, 0);
}

}  // namespace
