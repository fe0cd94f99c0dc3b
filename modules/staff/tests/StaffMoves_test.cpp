// Movements of renderings: positions made by title, a movement applied to
// the stored history and the rendering, its change program calls, its
// failure, many at once, and hostile dates.
#include "StaffMovesFixture.h"

namespace stafftest {
namespace {

// Overrides nothing, so OtherDatabases stays false: the inherited SetUp calls Prepare itself, and
// refused writes come from the fixture's SQLite trigger.
class StaffMovesTest : public StaffMovesFixture {};

// Each row gets a person of its own, from 101 up, so no row sees another's history. For example,
// "100A 300C" moved to B for 200 to 249 must become "100A 200B 250C": C's start follows the new
// end, 249 + 1.
TEST_F(StaffMovesTest, MovementsChangeHistoryRenderingAndTellTheChangeProgram) { CheckMoveCases(); }

TEST_F(StaffMovesTest, AMovementKeepsTheContextAndThePersonInStep) {
  const Integer first = Staff->ChangeRendHistory(Context, App('A'), 7, 0, 100, 0, 0, 33, 1);
  ASSERT_GT(first, 0);
  // The context carries the key of the movement just written, and the lookup below resolves that
  // key back into what was stored.
  const Integer inserted = Context->RendHistoryID;
  EXPECT_NE(0, inserted);
  Integer app = 0, rnd = 0, from = 0, till = 0, next = 0, dep = 0;
  ASSERT_TRUE(Staff->CheckRendHistoryParams(inserted, app, rnd, from, till, next, dep));
  // The end and the next position are 0 because the call gave neither; the closing 2 is the
  // subdivision in which Prepare placed A.
  EXPECT_EQ((std::vector<Integer>{App('A'), first, 100, 0, 0, 2}), (std::vector<Integer>{app, rnd, from, till, next, dep}));
  EXPECT_EQ((std::vector<std::string>{"department 7 2", "accession 7 100"}), Personal->Calls);
  // A second rendering of the person: the person is left alone.
  Personal->Calls.clear();
  ASSERT_GT(Staff->ChangeRendering(Context, App('C'), 7, 0, 300, 0, 0, 0, 0, 100, true), 0);
  EXPECT_TRUE(Personal->Calls.empty());
  // A refused call resets the context and changes nothing.
  EXPECT_EQ(0, Staff->ChangeRendHistory(Context, App('A'), 0, first, 100, 0, 0, 0, 0));
  // It held the first movement's key before, so 0 proves that the refused call cleared it and no
  // caller can take an old key for the new result.
  EXPECT_EQ(0, Context->RendHistoryID);
  // Without a named rendering a date of 0 is refused. The move case "undated movement of a named
  // rendering" shows the same date accepted once the call names one.
  EXPECT_EQ(0, Staff->ChangeRendHistory(Context, App('A'), 7, 0, 0, 0, 0, 0, 0));
  Integer unused = 0;
  // One variable can serve all six outputs here, since only the answer for an unknown key matters.
  EXPECT_FALSE(Staff->CheckRendHistoryParams(9999, unused, unused, unused, unused, unused, unused));
}

TEST_F(StaffMovesTest, ANewRenderingTakesThePositionsSalaryBase) {
  const Integer base = Staff->GetAppointmentSalaryBase(App('A'));
  Amounts->Sets[base] = 9;
  const Integer noCopy = Appointment(2);
  // This position's base has an amount set too, so an empty copy list below can only come from the
  // parameter, not from a lack of amounts.
  Amounts->Sets[Staff->GetAppointmentSalaryBase(noCopy)] = 9;
  Staff->WriteStaffParam(staff::otAppointment, noCopy, Staff->ParamNameID(staff::NoSalaryBaseParam), 0, 1);
  struct Case {
    const char* Name;
    Integer App;
    bool New;
    Integer Optional;
    bool Copied;
  } cases[] = {{"new rendering", App('A'), true, 0, true},
               {"the position refuses", noCopy, true, 0, false},
               {"a movement of an existing rendering", App('A'), false, 0, false},
               {"a removal makes no rendering", App('A'), true, -1, false}};
  Integer person = 40;
  for (const auto& c : cases) {
    Amounts->Copies.clear();
    // The person is advanced on every pass, 41 to 44, so no case finds a rendering left by the one
    // before.
    const Integer rnd = Staff->ChangeRendering(Context, c.App, ++person, 0, 100, 0, c.Optional, 0, 0,
                                               staff::PackRenderingRates(0.5), c.New);
    // A copy reads "rendering, source base, date": the amounts go from the position's base to the
    // new rendering from day 100, its first day.
    EXPECT_EQ(c.Copied ? std::vector<std::string>{std::to_string(rnd) + " " + std::to_string(base) + " 100"}
                       : std::vector<std::string>{},
              Amounts->Copies)
        << c.Name;
    if (c.New && c.Optional == 0) EXPECT_DOUBLE_EQ(0.5, Service()->GetRenderingRateCount(rnd)) << c.Name;
    // These persons have no rendering to remove, which is answered by -1 and not by 0.
    if (c.Optional == -1) EXPECT_EQ(-1, rnd) << c.Name;
  }
  // A missing position or a missing date is refused with 0 even when a new rendering is asked for.
  EXPECT_EQ(0, Staff->ChangeRendering(Context, 0, 50, 0, 100, 0, 0, 0, 0, 0, true));
  EXPECT_EQ(0, Staff->ChangeRendering(Context, App('A'), 50, 0, 0, 0, 0, 0, 0, 0, true));
}

TEST_F(StaffMovesTest, RatesOfAPositionOverAPeriod) {
  const Integer single = Rendering(60, App('B'), 100, 0, staff::PackRenderingRates(0.5));
  Store(single, "100B");
  const Integer twice = Rendering(61, App('C'), 100, 0, staff::PackRenderingRates(0.75));
  Store(twice, "100C 200A 300C");
  const Integer outside = Rendering(62, App('C'), 100, 0, staff::PackRenderingRates(1));
  const Integer excluded = Movement(outside, 100, App('C'));
  // Takes this movement out of the staff count. Its rate of 1 would otherwise raise C's total over
  // the whole time from 1.5 to 2.5.
  Staff->WriteStaffParam(staff::otRendHistory, excluded, Staff->ParamNameID(staff::OutOfStaffParam), 0, 1);
  struct Case {
    char App;
    Integer First, Last;
    Integer Want;  // -2 stands for the rendering "twice"
    double Rates;
  } cases[] = {{'B', staff::OpenFirst, staff::OpenLast, single, 0.5},
               {'C', staff::OpenFirst, staff::OpenLast, 0, 1.5},
               {'C', 100, 150, -2, 0.75},
               {'C', 200, 250, -1, 0.0},
               {'A', 500, 600, -1, 0.0}};
  for (const auto& c : cases) {
    // Starts at -1 so that a total of 0.0 has to be written by the call: C is free from 200 to
    // 250, while "twice" stands on A.
    double rates = -1;
    const Integer want = c.Want == -2 ? twice : c.Want;
    // Rates add up per movement, not per rendering: "twice" holds C from 100 to 199 and again from
    // 300, so the open period gives 0.75 + 0.75 = 1.5 and the answer 0. Within 100 to 150 only one
    // movement counts, and the rendering itself is answered.
    EXPECT_EQ(want, Staff->GetAppointmentRates(App(c.App), c.First, c.Last, &rates)) << c.App << c.First;
    // The total is left unchecked for the last row, A from 500 to 600, where only the answer -1 is
    // required.
    if (want != -1 || c.App != 'A') EXPECT_DOUBLE_EQ(c.Rates, rates) << c.App << c.First;
  }
  // With no place for the total, the same open period answers the rendering instead of 0.
  EXPECT_EQ(twice, Staff->GetAppointmentRates(App('C'), staff::OpenFirst, staff::OpenLast, nullptr));
}

TEST_F(StaffMovesTest, RenderingsOfAPersonOnADateAndOverARange) {
  const Integer ended = Rendering(70, App('A'), 100, 200, 0, 250);
  const Integer open = Rendering(70, App('B'), 300);
  struct Case {
    Integer Date, Options;
    std::vector<Integer> Want;
  } onDate[] = {{220, 0, {}},          {220, 2, {ended}},       {220, 1, {ended}},
                {350, 0, {open}},      {350, 1, {ended, open}}, {50, 1, {}}};
  // Day 220 lies between the first rendering's 200 and 250: option 0 misses it, options 1 and 2
  // find it. Option 1 still lists it on day 350, long after its end, but not on day 50, before its
  // start.
  for (const auto& c : onDate)
    EXPECT_EQ(c.Want, Staff->GetPersonRenderingsOnDate(70, c.Date, c.Options)) << c.Date << "/" << c.Options;
  struct Range {
    Integer First, Last;
    std::vector<Integer> Want;
  } ranges[] = {{250, 0, {open}}, {0, 0, {ended, open}}, {150, 160, {ended}}, {0, 99, {}}};
  // A last day of 0 leaves the range open. The range from 250 misses the first rendering, so its
  // end of 200 decides here, not the 250.
  for (const auto& r : ranges)
    EXPECT_EQ(r.Want, Staff->GetPersonRenderingsForRange(nullptr, 70, r.First, r.Last)) << r.First << "-" << r.Last;
}

TEST_F(StaffMovesTest, PositionsAreFoundOrMadeByTitle) {
  struct Case {
    const char* Name;
    const char* Title;
    Integer Department;
    bool Check;
    const char* Want;  // "old" the position A, "new", "-1"
  } cases[] = {
      {"same title is found", "Бухгалтер", 1, true, "old"},
      {"a leading = is passed over", "=бухгалтер", 1, true, "old"},
      {"without the check a new one is made", "Бухгалтер", 2, false, "new"},
      {"an unknown title is a new classifier entry", "Экономист", 2, true, "new"},
      {"a title the classifier refuses", "нет", 2, true, "-1"},
      {"no subdivision", "Экономист", 0, false, "-1"},
  };
  // The order of the rows matters: the third adds another "Бухгалтер", after which a checked
  // search for that title would no longer have a single match.
  for (const auto& c : cases) {
    const Integer id = Staff->CreateAppointment(c.Title, Context, c.Department, c.Check);
    const std::string want = c.Want;
    if (want == "old") EXPECT_EQ(App('A'), id) << c.Name;
    if (want == "-1") EXPECT_EQ(-1, id) << c.Name;
    if (want == "new") {
      // C is the last position Prepare made, so a greater key means one created by this call; it
      // also rules out -1.
      EXPECT_GT(id, App('C')) << c.Name;
      EXPECT_EQ(c.Department, Service()->GetAppointmentDepartment(id)) << c.Name;
    }
  }
  // Two positions of one title: ambiguous.
  Appointment(3, 1);
  EXPECT_EQ(-1, Staff->CreateAppointment("Бухгалтер", Context, 1, true));
  // A path makes the subdivisions on the way.
  const Integer pathed = Staff->CreateAppointment("Отдел кадров\\\\Группа учета\\Кассир", Context, 1, false);
  // The doubled separator leaves an empty step in the path, which must not prevent the position
  // from being made.
  ASSERT_GT(pathed, 0);
  AnsiString text;
  Service()->GetAppointmentName(text, pathed, Admin.Get());
  EXPECT_EQ("Кассир", text);
  const Integer unit = Service()->GetAppointmentDepartment(pathed);
  // The position belongs to the subdivision made at the path's end, not to 1, where the path
  // started.
  EXPECT_NE(1, unit);
  EXPECT_NE("", Open()->GetDepartmentText(unit, 0, 0));
  // A path deeper than the subdivision levels stops at the last level.
  std::string deep;
  for (int i = 0; i < 20; ++i) deep += "Уровень " + std::to_string(i) + "\\";
  const Integer bounded = Staff->CreateAppointment(deep + "Директор", Context, 1, false);
  // Either outcome is accepted for 20 levels, a refusal or a position, but a position made must
  // have a subdivision.
  if (bounded > 0) EXPECT_NE(0, Service()->GetAppointmentDepartment(bounded));
}

// A database error at each write of a movement leaves everything as it was.
TEST_F(StaffMovesTest, AFailedMovementChangesNothing) { CheckFailedMovements(); }

// Eight sessions make 40 movements each, 320 in all, over just ten dates, 100 to 190. Person 90
// starts without a rendering, so the sessions also compete to create the first one.
TEST_F(StaffMovesTest, ConcurrentMovementsOfOnePersonStayWhole) { CheckConcurrentMovements(); }

TEST_F(StaffMovesTest, HostileDatesAndLongHistories) {
  // Each value serves as both start and end, with B as the next position, to try the day
  // arithmetic at its limits.
  const Integer dates[] = {0, -5, staff::OpenFirst, staff::OpenLast, std::numeric_limits<Integer>::min()};
  Integer person = 200;
  for (const Integer date : dates) {
    SCOPED_TRACE(date);
    const Integer rnd = Staff->ChangeRendHistory(Context, App('A'), ++person, 0, date, date, App('B'), 0, 0);
    if (date == 0) {
      // No rendering exists for the undated call, so the checks below have nothing to read.
      EXPECT_EQ(0, rnd);
      continue;
    }
    ASSERT_GT(rnd, 0);
    EXPECT_EQ(HistoryText(rnd), StoredHistory(rnd));
    Integer first = 0, last = 0;
    EXPECT_EQ(-1, Service()->GetRenderingDates(rnd, first, last));
    // The answers of these reads are not compared; they only have to return without an exception
    // on such dates.
    Service()->GetRenderingAppointment(rnd, date);
    Service()->GetPersonAppointmentOnDate(person, date);
    Staff->GetAppointmentRates(App('A'), staff::OpenFirst, staff::OpenLast, nullptr);
  }
  // 10^5 movements of one rendering, then one more in their middle.
  const Integer rnd = Rendering(300, App('A'), 1);
  // Written past the module, straight into the table: odd days get B, even days A, so no two
  // neighbouring movements share a position.
  System->ExecQuickQuery(
      "with recursive n(i) as (select 1 union all select i + 1 from n where i < 100000) "
      "insert into RendHistory (ID, UsedDate, AppointmentID, RenderingID, JobMode) "
      "select 1000000 + i, i, case i % 2 when 0 then " + std::to_string(App('A')) + " else " +
      std::to_string(App('B')) + " end, " + std::to_string(rnd) + ", 0 from n");
  // The module holds its data in memory and sees the rows above only after reopening.
  Staff->ReopenData();
  EXPECT_EQ(App('A'), Service()->GetRenderingAppointment(rnd, 50000));
  EXPECT_EQ(rnd, Staff->ChangeRendHistory(Context, App('C'), 300, rnd, 50000, 0, 0, 0, 0));
  // Day 50000 already had a movement, which is rewritten from A to C. Both neighbours are on B, so
  // none is absorbed and the count stays the same.
  EXPECT_EQ("100000", Scalar(System.get(), "select count(*) from RendHistory where RenderingID = " +
                                               std::to_string(rnd)));
  EXPECT_EQ(App('C'), Service()->GetRenderingAppointment(rnd, 50000));
}

}  // namespace
}  // namespace stafftest
