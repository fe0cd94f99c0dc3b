// The warnings of the history dialogs, whether a position may go, and the
// names the module gives renderings, movements and positions.
#include "AnsiStrings.h"
#include "DateTime.h"
#include "PayDays.h"
#include "QueryMan.h"
#include "StaffFixture.h"

namespace stafftest {
namespace {

// The tests build positions, renderings and movements with the fixture's helpers, set a period or
// date on the shared context, a session or a request, and compare the module's answers, nearly
// always as whole strings. A change of wording, punctuation or date format in the module therefore
// fails them. SetDates writes straight into the positions table, so one position can be given
// several periods while the renderings under it stay as they are.
class StaffChecksTest : public StaffFixture {
 protected:
  void SetDates(Integer app, Integer first, Integer last) {
    qrv::TDataManager* dm = OpenStaff()->ssAppointments();
    // One write hold covers the lookup, both field changes and ModifyRecord, because rec points at
    // the record throughout.
    qrv::TDataWriteHold hold(dm);
    void* rec = nullptr;
    // A failed ASSERT returns from SetDates only; the calling test goes on to its own
    // expectations.
    ASSERT_TRUE(dm->FindInt32KeyBuffer(app, rec));
    dm->FindField("FirstDate")->SetAsInteger(rec, first);
    dm->FindField("LastDate")->SetAsInteger(rec, last);
    ASSERT_TRUE(dm->ModifyRecord(rec));
  }
  static std::string Date(Integer date) { return plat::DateToStr(static_cast<plat::TDateTime>(date)); }
};

// A position from 1 March to 31 May; renderings held in February and from July.
TEST_F(StaffChecksTest, RangeWarningsNameThePositionHeldOutsideItsDates) {
  const Integer app = Appointment(2, 1);
  // This rendering ends five days after 15 February, while the later one has no end. The row
  // starting at Feb15 + 1 still overlaps it, yet a warning is expected because the rendering began
  // a day before the position.
  const Integer early = Rendering(5, app, Feb15, Feb15 + 5);
  Movement(early, Feb15, app);
  const Integer late = Rendering(6, app, Jul15);
  Movement(late, Jul15, app);
  struct Case {
    // Zero means no bound on that side: with 1 March and 0 only the February rendering lies
    // outside, and with 0 and 0 nothing does.
    Integer First, Last;
    // Chooses between two wordings for the same finding: true reports renderings set outside the
    // period, false calls the position's dates themselves wrong.
    bool ForRenderings;
    const char* Want;
  } cases[] = {
      {Mar1, Jun1 - 1, true, "Внимание! Установлены назначения раньше и позже периода для \"Бухгалтер\"."},
      {Mar1, Jun1 - 1, false, "Внимание! Начальная и конечная дата для \"Бухгалтер\" установлены не верно, за "
                              "пределами периода уже есть назначения."},
      {Mar1, 0, true, "Внимание! Установлены назначения раньше начальной даты для \"Бухгалтер\"."},
      {Mar1, 0, false, "Внимание! Начальная дата для \"Бухгалтер\" установлена не верно, раньше этой даты уже есть "
                       "назначения."},
      {Jan1, Jun1 - 1, true, "Внимание! Установлены назначения позже конечной даты для \"Бухгалтер\"."},
      {Jan1, Jun1 - 1, false, "Внимание! Конечная дата для \"Бухгалтер\" установлена не верно, позже этой даты уже "
                              "есть назначения."},
      {Jan1, 0, true, ""},
      {0, 0, false, ""},
      {Feb15 + 1, 0, true, "Внимание! Установлены назначения раньше начальной даты для \"Бухгалтер\"."},
  };
  // The warning takes the position from the context, not from an argument, so this must be set
  // before the calls.
  Context->AppointmentID = app;
  for (const auto& c : cases) {
    SetDates(app, c.First, c.Last);
    EXPECT_EQ(c.Want, Staff->AppointmentRangeWarning(Context, c.ForRenderings)) << c.First << "-" << c.Last;
  }
  Context->AppointmentID = 9999;
  EXPECT_EQ("", Staff->AppointmentRangeWarning(Context, true)) << "an unknown position";
}

TEST_F(StaffChecksTest, RateWarningWhenRenderingsHoldMoreThanThePosition) {
  // Position counts are in percent, rendering rates in fractions: two renderings of 0.75 make 1.5
  // rates, more than the 1 that 100.0 allows but within the 2 of 200.0.
  const Integer one = Appointment(2, 1, 100.0);
  const Integer unset = Appointment(2, 2);
  const Integer two = Appointment(2, 3, 200.0);
  Integer person = 10;
  for (const Integer app : {one, unset, two})
    for (int i = 0; i < 2; ++i) {
      // The person number grows before each use, so the six renderings belong to persons 11 to 16
      // and no one holds two.
      const Integer rnd = Rendering(++person, app, Mar1, 0, staff::PackRenderingRates(0.75));
      Movement(rnd, Mar1, app);
    }
  // The rates are summed over the context's period. The movements start on 1 March without an end,
  // so all of them count in April, and none in the later check that ends on 15 February.
  Context->ObjFD = Apr1;
  Context->ObjLD = Apr15;
  EXPECT_EQ("Число установленных назначений для Бухгалтер больше максимально установленного значения.",
            Staff->AppointmentRateWarning(Context, one));
  EXPECT_EQ("", Staff->AppointmentRateWarning(Context, unset)) << "no count set: no limit";
  EXPECT_EQ("", Staff->AppointmentRateWarning(Context, two)) << "1.5 of 2 rates";
  EXPECT_EQ("", Staff->AppointmentRateWarning(Context, 0));
  Context->ObjFD = Jan1;
  Context->ObjLD = Feb15;
  EXPECT_EQ("", Staff->AppointmentRateWarning(Context, one)) << "nobody on the period";
}

TEST_F(StaffChecksTest, ObjectTypesNamesAndModuleInfo) {
  const Integer app = Appointment(2, 1);
  const Integer rnd = Rendering(5, app, Mar1);
  const Integer move = Movement(rnd, Mar1, app);
  const Integer ended = Rendering(6, app, Mar1, Jun1);
  Movement(ended, Mar1, app);
  const Integer unused = Appointment(3, 2);
  const std::string held = "Бухгалтерия, Бухгалтер с " + Date(Mar1);
  struct Case {
    // With flag 1 set the bare name is expected, even when 4 is set too (5); 4 alone gives the tab
    // number, and 0 adds the position and dates in brackets.
    Integer ObjType, ObjID, Flags, UsedDate;
    std::string Want;
  } cases[] = {
      {2010, rnd, 1, 0, "Сотрудник 5"},
      {2012, rnd, 5, 0, "Сотрудник 5"},
      {2010, rnd, 3, 0, "Сотрудник 5"},
      {2010, rnd, 4, 0, "50"},
      {2010, rnd, 0, Apr1, "Сотрудник 5 (" + held + ")"},
      {2029, ended, 0, Apr1, "Сотрудник 6 (" + held + " по " + Date(Jun1) + ")"},
      {2010, 9999, 0, Apr1, "Сотрудник 0"},
      {2035, move, 0, 0, "Бухгалтер (Сотрудник 5 от " + Date(Mar1) + ")"},
      {2035, 9999, 0, 0, ""},
      {2710, app, 0, 0, "Бухгалтер"},
      {2710, unused, 0, 0, "Кассир"},
      {2030, rnd, 1, 0, ""},
  };
  for (const auto& c : cases) {
    qrv::TObjectValueInfo info{c.ObjType, c.ObjID, c.Flags, c.UsedDate};
    EXPECT_EQ(c.Want, Staff->OnGetObjectName(Staff, Admin.Get(), info)) << c.ObjType << "/" << c.Flags;
  }
  // Types 2010, 2015 and 2029 share the base 2010, while the neighbours 2009 and 2030 keep their
  // own, which pins both ends of the range.
  for (const auto& [type, base] : {std::pair{2015, 2010}, std::pair{2010, 2010}, std::pair{2029, 2010},
                                   std::pair{2030, 2030}, std::pair{2035, 2035}, std::pair{2009, 2009}})
    EXPECT_EQ(base, Staff->OnGetBaseObjType(Staff, static_cast<plat::Word>(type))) << type;
  // Flag 1 asks for the server of the module's own query manager.
  auto* query = dynamic_cast<qrv::TQueryManager*>(Staff->FindComponent("qmMain"));
  ASSERT_TRUE(query);
  // The number is kept and put back after the check, since the query manager belongs to the module
  // and not to this test.
  const Integer server = query->ServerID();
  query->SetServerID(7);
  EXPECT_EQ(7, Staff->OnGetModuleInfo(Staff, 1));
  query->SetServerID(server);
  EXPECT_EQ(0, Staff->OnGetModuleInfo(Staff, 2));
  EXPECT_FALSE(Staff->AppointmentUnused(app));
  EXPECT_TRUE(Staff->AppointmentUnused(unused));
}

// A session that reaches only the subdivision codes it is given.
class TReachSession : public TSession {
 public:
  std::set<Integer> Codes;
  // Access needs flags of exactly 1, so a module asking with other flags would get empty lists
  // here.
  WordBool CheckOrgAccess(Integer value, Integer flags) override {
    return plat::ToWordBool(flags == 1 && Codes.count(value) != 0);
  }
};

// Renderings listed for a type: the tab-number prefix chooses the type, the
// session's subdivisions what it may see.
TEST_F(StaffChecksTest, RenderingValueListsByPrefixAndReach) {
  const Integer accounts = Appointment(2, 1), cash = Appointment(3, 2);
  qrv::TTabNumber prefixed;
  prefixed.SetPrefix(2);
  prefixed.SetNumber(17);
  // Person 7 gets a number with prefix 2, so he is expected under 2012 and missing from 2010.
  // Nobody has prefix 1, which leaves 2011 empty.
  Personal->TabNums[7] = prefixed.Value;
  // Person 9 also has a rendering in subdivision 2, but no expected list names him.
  Personal->Unknown.insert(9);
  const Integer plain = Rendering(5, accounts, Mar1);
  const Integer typed = Rendering(7, accounts, Mar1);
  const Integer other = Rendering(8, cash, Mar1);
  Rendering(9, accounts, Mar1);
  for (const Integer rnd : {plain, typed}) Movement(rnd, Mar1, accounts);
  Movement(other, Mar1, cash);
  TComPtr<TReachSession> clerk(plat::Construct<TReachSession>());
  clerk->Project = Project.Get();
  Sessions.push_back(TComPtr<TSession>(clerk.Get()));  // its contexts freed with the others
  // The requests below carry a zero UsedDate; the date is set on the session instead.
  clerk->UsedDate = Apr1;
  // The set holds subdivision codes, not IDs. Only subdivision 2 is reachable at first, so person
  // 8 in subdivision 3 stays hidden until its code is added.
  clerk->Codes = {Open()->GetDepartmentInfo(2, nullptr)};
  auto list = [&](Integer objType, qrv::IClientSession* session) {
    qrv::TAnsiStrings strings;
    TComPtr<qrv::IAnsiStrings> values(plat::Construct<qrv::TAnsiStringsAdapter>(&strings));
    qrv::TObjectValueInfo info{objType, 0, 0, 0};
    const bool served = Staff->OnGetObjectValues(Staff, session, info, values.Get());
    // A dash marks a type the handler declines, as 2035, and an empty string one it serves with
    // nothing to list, as 2011.
    std::string out = served ? "" : "-";
    for (Integer i = 0; i < strings.Count(); ++i)
      out += (i ? "|" : "") + strings.Strings(i) + "=" + std::to_string(strings.GetObjectValue(i));
    return out;
  };
  const std::string held = " (Бухгалтерия, Бухгалтер с " + Date(Mar1) + ")=";
  EXPECT_EQ("Сотрудник 5" + held + std::to_string(plain), list(2010, clerk.Get()));
  EXPECT_EQ("Сотрудник 7" + held + std::to_string(typed), list(2012, clerk.Get()));
  EXPECT_EQ("", list(2011, clerk.Get()));
  EXPECT_EQ("-", list(2035, clerk.Get()));
  clerk->Codes.insert(Open()->GetDepartmentInfo(3, nullptr));
  EXPECT_EQ("Сотрудник 5" + held + std::to_string(plain) + "|Сотрудник 8 (Касса, Кассир с " + Date(Mar1) +
                ")=" + std::to_string(other),
            list(2010, clerk.Get()));
}

TEST_F(StaffChecksTest, TitlesOfASubdivisionsPositions) {
  const Integer a = Appointment(2, 1), b = Appointment(2, 2), c = Appointment(3, 3);
  auto text = [&](Integer department, Integer options) {
    std::unique_ptr<qrv::TAnsiStrings> list = Staff->GetDepartmentAppointmentsStringList(Context, department, options);
    std::string out;
    for (Integer i = 0; i < list->Count(); ++i)
      out += (i ? "|" : "") + list->Strings(i) + "=" + std::to_string(list->GetObjectValue(i));
    return out;
  };
  const std::string two = "Бухгалтер=" + std::to_string(a) + "|Кассир=" + std::to_string(b);
  EXPECT_EQ(two, text(2, 0));
  EXPECT_EQ("Директор=" + std::to_string(c), text(3, 0));
  EXPECT_EQ("", text(4, 0));
  // Subdivision 1 was given no position here, yet options 3 must bring in those of 2 and 3. Only
  // fragments are sought, so other entries and the order of the subdivisions are left open, but
  // the two positions of subdivision 2 must stand side by side.
  const std::string tree = text(1, 3);
  EXPECT_NE(std::string::npos, tree.find(two)) << tree;
  EXPECT_NE(std::string::npos, tree.find("Директор=" + std::to_string(c))) << tree;
}

}  // namespace
}  // namespace stafftest
