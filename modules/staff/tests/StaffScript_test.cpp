// The names the staff module gives scripts, asked through the stand-alone
// call frame as the script machine asks them: what is declared, what each
// member reads on a small staff, the lists, the members that create or
// remove rows, a debugger's watch, and what assignments store.
#include "ParamFixture.h"
#include "ScriptCalls.h"
#include "ScriptConstants.h"
#include "StaffFixture.h"
#include "sStaffScript.h"

#include "DateUtils.h"
#include "FieldKinds.h"
#include "ParamExchanger.h"
#include "PrjObjects.h"

#include <set>

namespace stafftest {
// A namespace of its own: the names of the staff module are brought in
// whole, and the tests of one program may share a translation unit.
namespace scriptmembers {

using TArg = scripttest::TScriptArg;
using namespace staff;

using scripttest::TWatchFrame;

// The book of position categories; no other book exists.
class TCategoryBooks : public plat::TInterfaced<plat::TInterfacedObject, qrv::IBookManager> {
 public:
  TCategoryBooks() { Categories->Entries = {{7, "Руководители"}, {9, "Специалисты и служащие"}}; }
  TComPtr<paramtest::THandBookFake> Categories{plat::Construct<paramtest::THandBookFake>()};
  WordBool GetHandBook(const AnsiString& name, TComPtr<qrv::IHandBook>& book) override {
    book.Reset();
    if (name != "Категории должностей") return 0;
    book = Categories.Get();
    return -1;
  }
  AnsiString GetBookName(Integer) override { return "Справочник"; }
  Integer GetBookID(const AnsiString&) override { return 0; }
};

std::string Key(Integer key) { return "#" + std::to_string(key); }

class StaffScriptTest : public StaffFixture {
 protected:
  void SetUp() override {
    StaffFixture::SetUp();
    Project->Interfaces[qrv::IBookManager::IID] = Books.Get();
    Settings([](qrv::TRegistryHelper& helper) { helper.WriteString("Типы подразделений", "Администрация\r\nБухгалтерия\r\nКасса"); },
             false);
    Open();
    AddParam(PositionParamsPath, 501, "Оклад", "Оклад", 1, qrv::ppoHistory);
    AddParam(PositionParamsPath, 502, "Категория", "Категория", 1, 0);
    OpenStaff();
    ASSERT_TRUE(plat::SUCCEEDED(Staff->QueryInterface(qrv::IImplementator::IID, Names.PPV())));
  }
  void TearDown() override {
    Names.Reset();
    StaffFixture::TearDown();
  }
  static Integer Member(Integer number) { return StaffModuleID * 65536 + number; }
  // The member read for the object, its result as text: an integer, a
  // float, a text or "#key" of an object.
  AnsiString Read(Integer objType, Integer object, Integer member, std::initializer_list<TArg> args = {}) {
    TComPtr<qrv::TParamProcessor> frame(plat::Construct<qrv::TParamProcessor>(Admin.Get()));
    scripttest::FillFrame(frame.Get(), object, args);
    Names->GetResult(frame.Get(), Member(member), static_cast<plat::Word>(objType),
                     static_cast<plat::Word>(args.size()));
    return scripttest::FrameResult(frame.Get());
  }
  // A list member's keys.
  std::vector<Integer> List(Integer objType, Integer object, Integer member, std::initializer_list<TArg> args = {}) {
    TComPtr<qrv::TParamProcessor> frame(plat::Construct<qrv::TParamProcessor>(Admin.Get()));
    scripttest::FillFrame(frame.Get(), object, args);
    Names->GetResult(frame.Get(), Member(member), static_cast<plat::Word>(objType),
                     static_cast<plat::Word>(args.size()));
    // The stand-alone frame keeps no objects: the list is the test's.
    plat::TOwned<qrv::TItems> items(static_cast<qrv::TItems*>(frame->GetPtrResult()));
    return items ? Keys(*items) : std::vector<Integer>{999999};
  }
  void Write(Integer objType, Integer object, Integer member, TArg value, std::initializer_list<TArg> args = {}) {
    TComPtr<qrv::TParamProcessor> frame(plat::Construct<qrv::TParamProcessor>(Admin.Get()));
    scripttest::FillFrame(frame.Get(), object, args);
    scripttest::SetFrameValue(frame.Get(), value);
    Names->SetResult(frame.Get(), Member(member), static_cast<plat::Word>(objType),
                     static_cast<plat::Word>(args.size()));
  }
  // The number of a data-set member of a column.
  static Integer ColumnMember(qrv::TDataManager* dm, Integer base, const char* column) {
    return base + 1000 + dm->FindField(column)->Index();
  }
  AnsiString Stored(const char* table, const char* column, Integer id) {
    return Scalar(System.get(),
                  AnsiString("select ") + column + " from " + table + " where ID = " + std::to_string(id));
  }

  // Person 5 holds Бухгалтер (1.5 rates) in subdivision 2 from Jan 1 as
  // the main job and moves to Кассир in subdivision 3 on Apr 1 as a
  // second job; person 6 holds Кассир as a second job from Feb 15 to Jun 1.
  // A rendering's row keeps the position of its latest movement, as
  // recording a movement leaves it.
  void Staffed() {
    AppA = Appointment(2, 1, 150);
    AppB = Appointment(3, 2);
    R1 = Rendering(5, AppB, Jan1, 0, PackRenderingRates(0.5));
    M1 = Movement(R1, Jan1, AppA, 0);
    M2 = Movement(R1, Apr1, AppB, 1);
    R2 = Rendering(6, AppB, Feb15, Jun1);
    M3 = Movement(R2, Feb15, AppB, 1);
  }

  TComPtr<TCategoryBooks> Books{plat::Construct<TCategoryBooks>()};
  TComPtr<qrv::IImplementator> Names;
  Integer AppA = 0, AppB = 0, R1 = 0, R2 = 0, M1 = 0, M2 = 0, M3 = 0;
};

TEST_F(StaffScriptTest, DeclaredNamesFollowTheTables) {
  std::vector<AnsiString> constants;
  for (const qrvtest::TScriptConstant& constant : qrvtest::MappedConstants(Names.Get()))
    constants.push_back(constant.Name + "=" + constant.Value + "/" + std::to_string(constant.Type));
  EXPECT_EQ(constants, (std::vector<AnsiString>{"Кат_Руководители=7/1", "Кат_Специалисты_и_служащие=9/1",
                                                "Исполнения_Снятые=1/1", "Исполнения_НеЗакрытые=2/1",
                                                "Подразделения_Все=3/1"}));

  // The framework keeps a type's option word apart: the plain type numbers
  // are listed, and members are filed under them.
  const scripttest::TDeclared declared = scripttest::Declared(Names.Get());
  EXPECT_EQ(declared.Types,
            (std::vector<AnsiString>{"=0/-1", "Подразделение=2790/-1", "Назначение=2035/-1", "Должность=2710/-1",
                                     "МодульШтата=24041/-1", "Исполнение=2010/-1", "Исполнение_Бухгалтерия=2011/2010",
                                     "Исполнение_Касса=2012/2010", "Сотрудник=2040/-1"}));
  EXPECT_EQ(declared.TypeWords, (std::vector<Integer>{0, 68326, 2035, 2710, 89577, 2010, 2011, 2012, 67576}))
      << "subdivisions, the module and persons carry their option word";
  EXPECT_EQ(declared.Globals, (std::vector<Integer>{101, 102, 103, 104, 105, 106}));
  const Integer salary = ColumnMember(Staff->ssAppointments(), otAppointment, "Oklad");
  const std::pair<const char*, AnsiString> expected[] = {
      {"0:СоздатьДолжность", "101|ro|2710"},         {"0:УдалитьНазначение", "106|ro|0"},
      {"2790:СписокНазначений", "2794|ro|1270"},    {"2790:СоздатьДолжность", "2795|ro|2710"},
      {"2035:Дата", "3036|rw|1"},                 {"2035:Документ", "3040|ro|2200"},
      {"2035:Параметр", "2137|rw|2772"},             {"2035:Окончание", "2139|ro|2400"},
      {"2710:Код", "3711|rw|1"},                     {"2710:КонечнаяДата", "3717|rw|1"},
      {"2710:Оклад", std::to_string(salary) + "|rw|1"}, {"2710:ЧислоСтавок", "2733|rw|2"},
      {"24041:ИспользоватьКЭШ", "24046|rw|1"},       {"24041:Подключение", "24044|ro|1300"},
      {"2010:ЧислоСтавок", "2035|rw|2"},             {"2010:СоздатьНазначение", "2044|ro|2035"},
      {"2010:Окончание", "2041|rw|2400"},            {"2040:ИсполненияНаДату", "2041|ro|1270"},
      {"2040:СоздатьИсполнение", "2047|ro|2010"},   {"2040:НазначениеНаДату", "2045|ro|2035"},
      {"2010:Основное", "2042|rw|1"},                {"2040:ИсполненияЗаПериод", "2042|ro|1270"},
      {"2010:Параметр", "2043|rw|2772"},             {"2040:ИсполнениеНаДату", "2043|ro|2010"},
      {"2040:НазначенияЗаПериод", "2044|ro|1270"},
  };
  for (const auto& [name, row] : expected) EXPECT_EQ(declared.Members.count(name) ? declared.Members.at(name) : "-", row) << name;
  // A number names one member of its type; the same number may serve
  // another type.
  std::set<std::pair<AnsiString, AnsiString>> numbers;
  for (const auto& [name, row] : declared.Members) {
    const AnsiString type = name.substr(0, name.find(':')), number = row.substr(0, row.find('|'));
    EXPECT_TRUE(numbers.insert({type, number}).second) << name << " repeats " << number;
  }
  EXPECT_GE(salary, 3720) << "parameter columns follow the fixed columns of positions";
}

TEST_F(StaffScriptTest, MembersReadTheStaff) {
  Staffed();
  Staff->SetAppointmentRateCount(AppB, Mar1, 2.25);
  const Integer salaryID = Staff->ParamNameID("Оклад");
  Staff->WriteStaffParam(otAppointment, AppA, salaryID, Mar1, 500);
  const Integer salary = ColumnMember(Staff->ssAppointments(), otAppointment, "Oklad");
  const Integer date = ColumnMember(Staff->ssRendHistory(), otRendHistory, "UsedDate");
  const Integer code = Open()->GetDepartmentInfo(2, nullptr);
  const Integer farAway = qrv::IntDate() + 18250;
  Admin->SetUsedDate(Mar1);
  struct Case {
    Integer Type, Object, Member;
    std::initializer_list<TArg> Args;
    std::string Want;
  } cases[] = {
      // movements
      {otRendHistory, M1, hmNext, {}, Key(M2)},
      {otRendHistory, M2, hmNext, {}, "0"},
      {otRendHistory, M1, hmEnd, {}, Key(Apr1 - 1)},
      {otRendHistory, M2, hmEnd, {}, Key(farAway)},
      {otRendHistory, M3, hmEnd, {}, Key(Jun1)},
      {otRendHistory, M1, hmMain, {}, "1"},
      {otRendHistory, M2, hmMain, {Jun1}, "0"},
      {otRendHistory, M2, date, {}, std::to_string(Apr1)},
      {otRendHistory, 9999, hmNext, {}, "0"},
      // renderings, a subtype too
      {otRendering, R1, rmPerson, {}, Key(5)},
      {otRendering + 1, R1, rmPerson, {}, Key(5)},
      {otRendering, R1, rmAppointment, {Feb15}, Key(AppA)},
      {otRendering, R1, rmAppointment, {Jun1}, Key(AppB)},
      {otRendering, R2, rmFirstDate, {}, Key(Feb15)},
      {otRendering, R2, rmLastDate, {}, Key(Jun1)},
      {otRendering, R1, rmLastDate, {}, Key(OpenLast)},
      {otRendering, 9999, rmFirstDate, {}, "0"},
      {otRendering, R1, rmRateCount, {}, "0.500000"},
      {otRendering, R1, rmMovementOnDate, {Mar1}, Key(M1)},
      {otRendering, R1, rmMovementOnDate, {}, Key(M1)},
      {otRendering, R2, rmMovementOnDate, {Jan1}, "0"},
      {otRendering, R1, rmMovementOnDate, {Jun1}, Key(M2)},
      {otRendering, R1, rmCode, {}, Key(code)},
      {otRendering, R1, rmMain, {Feb15}, "1"},
      {otRendering, R1, rmMain, {Jun1}, "0"},
      {otRendering, R1, rmMain, {}, "1"},
      {otRendering, R2, rmMain, {}, "0"},
      {otRendering, R1, rmParamList, {}, "0"},
      // persons: the date picks the rendering, its last movement answers
      {staff::otPerson, 5, pmAppointment, {Feb15}, Key(AppA)},
      {staff::otPerson, 5, pmMovementOnDate, {Mar1}, Key(M2)},
      {staff::otPerson, 6, pmMovementOnDate, {Mar1}, Key(M3)},
      {staff::otPerson, 6, pmMovementOnDate, {Jan1}, "0"},
      {staff::otPerson, 5, pmRenderingOnDate, {Mar1}, Key(R1)},
      {staff::otPerson, 6, pmRenderingOnDate, {Mar1}, Key(R2)},
      {staff::otPerson, 6, pmRenderingOnDate, {Mar1, 0}, "0"},
      {staff::otPerson, 6, pmRenderingOnDate, {Mar1, 1}, Key(R2)},
      {staff::otPerson, 6, pmRenderingOnDate, {Mar1, 1, AppA}, "0"},
      {staff::otPerson, 6, pmRenderingOnDate, {Mar1, 1, AppB}, Key(R2)},
      // the mode of the movement in force on the date, not the latest one
      {staff::otPerson, 5, pmRenderingOnDate, {Mar1, 0}, Key(R1)},
      {staff::otPerson, 5, pmRenderingOnDate, {Mar1, 1}, "0"},
      {staff::otPerson, 5, pmRenderingOnDate, {Jun1, 0}, "0"},
      {staff::otPerson, 5, pmRenderingOnDate, {Jun1, 1}, Key(R1)},
      // the change day takes the new movement, the day before the old one
      {staff::otPerson, 5, pmRenderingOnDate, {Apr1, 1}, Key(R1)},
      {staff::otPerson, 5, pmRenderingOnDate, {Apr1, 0}, "0"},
      {staff::otPerson, 5, pmRenderingOnDate, {Apr1 - 1, 0}, Key(R1)},
      {staff::otPerson, 5, pmRenderingOnDate, {Apr1 - 1, 1}, "0"},
      // a position filter is judged by the same movement as the mode
      {staff::otPerson, 5, pmRenderingOnDate, {Mar1, 0, AppA}, Key(R1)},
      {staff::otPerson, 5, pmRenderingOnDate, {Mar1, 0, AppB}, "0"},
      {staff::otPerson, 5, pmRenderingOnDate, {Jun1, 1, AppB}, Key(R1)},
      {staff::otPerson, 5, pmRenderingOnDate, {Jun1, 1, AppA}, "0"},
      // positions: a dated value first, else the position's own
      {otAppointment, AppA, amName, {}, "Бухгалтер"},
      {otAppointment, 9999, amName, {}, "0"},
      {otAppointment, AppA, amRateCount, {}, "1.500000"},
      {otAppointment, AppB, amRateCount, {Apr1}, "2.250000"},
      {otAppointment, AppB, amRateCount, {Feb15}, "0"},
      {otAppointment, AppA, salary, {Apr1}, Key(500)},
      {otAppointment, AppA, salary, {}, "0"},
      // the module
      {otStaffModule, 0, smUseCache, {}, "0"},
      {otStaffModule, 0, smSimpleHistory, {}, "0"},
      {4000, 1, 1, {}, "0"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.Want, Read(c.Type, c.Object, c.Member, c.Args)) << c.Type << " " << c.Object << " " << c.Member;
}

TEST_F(StaffScriptTest, ListsOfMovementsRenderingsAndPositions) {
  Staffed();
  struct Case {
    Integer Type, Object, Member;
    std::initializer_list<TArg> Args;
    std::vector<Integer> Want;
  } cases[] = {
      {otRendering, R1, rmMovements, {Feb15, Mar1}, {M1}},
      {otRendering, R1, rmMovements, {Mar1, Jun1}, {M1, M2}},
      {otRendering, R1, rmMovements, {Jun1, Jul15}, {M2}},
      {otRendering, R1, rmMovements, {}, {M1, M2}},
      // a reversed range keeps the movements that meet either bound
      {otRendering, R1, rmMovements, {Jun1, Mar1}, {M1, M2}},
      {staff::otPerson, 5, pmMovementsInRange, {Feb15, Mar10}, {M1}},
      {staff::otPerson, 5, pmMovementsInRange, {}, {M2, M1}},
      {staff::otPerson, 6, pmMovementsInRange, {Jul15, Dec31}, {}},
      {staff::otPerson, 5, pmRenderingsOnDate, {Mar1}, {R1}},
      {staff::otPerson, 6, pmRenderingsOnDate, {Jul15}, {}},
      {staff::otDepartment, 2, dmAppointments, {}, {AppA}},
      {staff::otDepartment, 3, dmAppointments, {}, {AppB}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.Want, List(c.Type, c.Object, c.Member, c.Args)) << c.Type << " " << c.Object << " " << c.Member;
  std::vector<Integer> holders = List(otAppointment, AppB, amRenderings, {Mar1, Dec31});
  std::sort(holders.begin(), holders.end());
  EXPECT_EQ((std::vector<Integer>{R1, R2}), holders);
}

TEST_F(StaffScriptTest, FunctionsCreateAndRemove) {
  // A title with two subdivisions before it: both are made under the
  // given one; a second call finds the position unless told not to look.
  const AnsiString title = "Отдел А\\Группа Б\\Кассир";
  const AnsiString first = Read(0, 0, fnCreateAppointment, {title.c_str(), 2});
  ASSERT_EQ('#', first[0]);
  const Integer created = std::stoi(first.substr(1));
  const Integer unit = Staff->GetAppointmentDepartment(created);
  EXPECT_NE(2, unit);
  EXPECT_NE(0, unit);
  EXPECT_EQ(first, Read(0, 0, fnCreateAppointment, {title.c_str(), 2, 0}));
  const AnsiString second = Read(0, 0, fnCreateAppointment, {title.c_str(), 2, 1});
  EXPECT_NE(first, second);
  EXPECT_EQ(unit, Staff->GetAppointmentDepartment(std::stoi(second.substr(1))));

  // A rendering that ended the day before goes on; one that ended two
  // days before is followed by a new one.
  const Integer app = Appointment(2);
  const Integer near = Rendering(7, app, Jan1, Mar1 - 1);
  Movement(near, Jan1, app);
  const Integer far = Rendering(8, app, Jan1, Mar1 - 2);
  Movement(far, Jan1, app);
  EXPECT_EQ(Key(near), Read(0, 0, fnCreateRendering, {app, 7, Mar1}));
  const AnsiString fresh = Read(0, 0, fnCreateRendering, {app, 8, Mar1});
  EXPECT_NE(Key(far), fresh);
  ASSERT_EQ('#', fresh[0]);
  EXPECT_EQ(std::to_string(app) + " " + std::to_string(Jan1) + " " + std::to_string(Mar1 - 2), StoredRendering(far));
  EXPECT_EQ(std::to_string(Mar1) + ":" + std::to_string(app), StoredHistory(std::stoi(fresh.substr(1))));

  // A movement of a rendering another module uses stays.
  Staffed();
  TComPtr<TLinker> linker(plat::Construct<TLinker>());
  UseLinker(linker.Get());
  linker->Refused = {otRendering};
  linker->Reason = "табель";
  AnsiString message;
  try {
    Read(0, 0, fnRemoveMovement, {M2, 0});
  } catch (const plat::Exception& e) {
    message = e.Message();
  }
  EXPECT_EQ("Исполнение используется в других модулях: табель", message);
  EXPECT_EQ(std::to_string(Jan1) + ":" + std::to_string(AppA) + " " + std::to_string(Apr1) + ":" + std::to_string(AppB),
            HistoryText(R1));
  linker->Refused.clear();
  Read(0, 0, fnRemoveMovement, {M2, 0});
  EXPECT_EQ(std::to_string(Jan1) + ":" + std::to_string(AppA), HistoryText(R1));

  // Keys and rows made for scripts.
  const AnsiString base = Read(0, 0, fnNewSalaryBase);
  EXPECT_EQ('#', base[0]);
  EXPECT_NE(base, Read(0, 0, fnNewSalaryBase));
  const AnsiString position = Read(staff::otDepartment, 3, dmCreateAppointment, {3});
  AnsiString name;
  Staff->GetAppointmentName(name, std::stoi(position.substr(1)), Admin.Get());
  EXPECT_EQ("Директор", name);
  EXPECT_EQ(3, Staff->GetAppointmentDepartment(std::stoi(position.substr(1))));
}

TEST_F(StaffScriptTest, RowsMadeByMembersOfRenderingsAndPersons) {
  Staffed();
  // A movement goes in as given and the appointment index sees it at once.
  const AnsiString movement = Read(otRendering, R2, rmCreateMovement, {AppA, Jun1, 0, 1});
  ASSERT_EQ('#', movement[0]);
  EXPECT_EQ(std::to_string(Feb15) + ":" + std::to_string(AppB) + " " + std::to_string(Jun1) + ":" + std::to_string(AppA),
            StoredHistory(R2));
  const std::vector<Integer> onA = Staff->GetAppointmentRendHistories(AppA, Jun1, Jun1);
  EXPECT_NE(onA.end(), std::find(onA.begin(), onA.end(), std::stoi(movement.substr(1))));

  // Without a position and a date a bare rendering of the person is made;
  // with them the person is moved.
  const AnsiString bare = Read(staff::otPerson, 9, pmCreateRendering);
  ASSERT_EQ('#', bare[0]);
  EXPECT_EQ("0 0 0", StoredRendering(std::stoi(bare.substr(1))));
  EXPECT_EQ(Key(9), Read(otRendering, std::stoi(bare.substr(1)), rmPerson));
  const AnsiString moved = Read(staff::otPerson, 10, pmCreateRendering, {AppA, Mar1});
  ASSERT_EQ('#', moved[0]);
  EXPECT_EQ(std::to_string(Mar1) + ":" + std::to_string(AppA), StoredHistory(std::stoi(moved.substr(1))));
}

TEST_F(StaffScriptTest, AWatchRunsNoMemberThatChangesOrLists) {
  Staffed();
  const auto watched = [&](Integer objType, Integer object, Integer member, std::initializer_list<TArg> args) {
    TComPtr<TWatchFrame> frame(plat::Construct<TWatchFrame>(Admin.Get()));
    scripttest::FillFrame(frame.Get(), object, args);
    Names->GetResult(frame.Get(), Member(member), static_cast<plat::Word>(objType),
                     static_cast<plat::Word>(args.size()));
    const AnsiString result = scripttest::FrameResult(frame.Get());
    // A list a safe member made belongs to the test.
    if (member == pmMovementsInRange) plat::TOwned<qrv::TItems> list(static_cast<qrv::TItems*>(frame->GetPtrResult()));
    return std::make_pair(frame->Disabled, result);
  };
  const std::string before = StoredHistory(R1);
  struct Case {
    Integer Type, Object, Member;
    std::initializer_list<TArg> Args;
    bool Disabled;
    std::string Want;
  } cases[] = {
      {0, 0, fnCreateAppointment, {"Кассир", 2}, true, "0"},
      {0, 0, fnRemoveMovement, {M2}, true, "0"},
      {staff::otPerson, 11, pmCreateRendering, {}, true, "0"},
      {otRendering, R1, rmCreateMovement, {AppB, Jun1}, true, "0"},
      {otRendering, R1, rmMovements, {}, true, "0"},
      {staff::otDepartment, 2, dmAppointments, {}, true, "0"},
      {otAppointment, AppA, amRenderings, {}, true, "0"},
      {otAppointment, AppA, amName, {}, false, "Бухгалтер"},
      {otRendering, R1, rmPerson, {}, false, Key(5)},
      {staff::otPerson, 5, pmMovementsInRange, {}, false, ""},
  };
  for (const Case& c : cases) {
    const auto [disabled, result] = watched(c.Type, c.Object, c.Member, c.Args);
    EXPECT_EQ(c.Disabled, disabled) << c.Type << " " << c.Member;
    if (!c.Want.empty()) {
      EXPECT_EQ(c.Want, result) << c.Type << " " << c.Member;
    }
  }
  EXPECT_EQ(before, StoredHistory(R1));
  EXPECT_EQ("0", Scalar(System.get(), "select count(*) from Renderings where PersonID = 11"));
}

TEST_F(StaffScriptTest, AssignmentsStoreTheirColumns) {
  Staffed();
  // Renderings: the columns as assigned, rates packed.
  Write(otRendering, R2, rmRateCount, 2);
  EXPECT_EQ("2.000000", Read(otRendering, R2, rmRateCount));
  Write(otRendering, R2, rmFinalDate, Jun1 - 1);
  EXPECT_EQ(std::to_string(Jun1 - 1), Stored("Renderings", "FinalDate", R2));
  Write(otRendering, R2, rmLastDoc, 77);
  EXPECT_EQ("77", Stored("Renderings", "LastDoc", R2));
  EXPECT_NO_THROW(Write(otRendering, 9999, rmFinalDate, 5));
  Write(otRendering, R1, rmMain, 0, {Feb15});
  EXPECT_EQ("1", Stored("RendHistory", "JobMode", M1));
  Write(otRendering, R1, rmParam, 7, {"Разряд", Feb15});
  EXPECT_EQ(Key(7), Read(otRendHistory, M1, hmParam, {"Разряд"}));

  // Movements: a parameter by date, the main flag, a stored column.
  Write(otRendHistory, M3, hmParam, 9, {"Разряд", Apr15});
  EXPECT_EQ(Key(9), Read(otRendHistory, M3, hmParam, {"Разряд", Jun1}));
  Write(otRendHistory, M3, hmMain, 1);
  EXPECT_EQ("0", Stored("RendHistory", "JobMode", M3));
  Write(otRendHistory, M3, ColumnMember(Staff->ssRendHistory(), otRendHistory, "Document"), 55);
  EXPECT_EQ("55", Stored("RendHistory", "Document", M3));

  // Positions: the title, rates dated and undated (times 100 in the row),
  // a dated column in the row and in the store, an integer column by
  // name whatever the date.
  Write(otAppointment, AppA, amName, "Директор");
  EXPECT_EQ("Директор", Read(otAppointment, AppA, amName));
  Write(otAppointment, AppB, amRateCount, 3);
  Write(otAppointment, AppB, amRateCount, 4, {Jun1});
  EXPECT_EQ("300", Stored("Appointments", "RateCount", AppB));
  EXPECT_EQ("4.000000", Read(otAppointment, AppB, amRateCount, {Jun1}));
  EXPECT_EQ("3.000000", Read(otAppointment, AppB, amRateCount));
  const Integer salary = ColumnMember(Staff->ssAppointments(), otAppointment, "Oklad");
  Write(otAppointment, AppA, salary, 800, {Jun1});
  EXPECT_EQ(800, Staff->ReadStaffParam(otAppointment, AppA, Staff->ParamNameID("Оклад"), Jun1));
  Write(otAppointment, AppB, amParam, 5, {"Категория", Jun1});
  EXPECT_EQ("5", Stored("Appointments", "Kategorija", AppB));
  EXPECT_EQ(0, Staff->ReadStaffParam(otAppointment, AppB, Staff->ParamNameID("Категория"), Jun1));

  // The module: the session's switches; the cache stays off.
  Write(otStaffModule, 0, smSimpleHistory, 1);
  EXPECT_TRUE(Context->SimpleHistory());
  EXPECT_EQ("1", Read(otStaffModule, 0, smSimpleHistory));
  Write(otStaffModule, 0, smOrgTypeCls, 12);
  EXPECT_EQ(Key(12), Read(otStaffModule, 0, smOrgTypeCls));
  Write(otStaffModule, 0, smUseCache, 1);
  EXPECT_EQ("0", Read(otStaffModule, 0, smUseCache));
}

}  // namespace scriptmembers
}  // namespace stafftest
