// IStaff and the module's queries over renderings, appointments and the
// history.
#include "DataList.h"
#include "SrvUtils.h"
#include "StaffFixture.h"
#include "StaffRows.h"

namespace stafftest {
namespace {


// Runs the staff service's queries against positions, renderings and movements that the tests
// insert themselves, and compares the answers with the keys those inserts returned. List and Spans
// flatten a query's output into a vector of keys or one string, so a single expectation covers the
// contents and the order of a result. In the calls tested here a date of 0 stands for an open
// bound or no date, and a result of -1 is the word form of true. Rows have to exist before the
// query that should find them, so a test builds its data first and then walks a table of cases.
class StaffServiceTest : public StaffFixture {
 protected:
  // Hands the lambda an IList adapter over a list and returns the keys found there afterwards.
  // Without items the target is a new local list, so the result is that of one call; with items
  // the contents stay between calls, which is how appending is told from replacing.
  std::vector<Integer> List(const std::function<void(qrv::IList*)>& fill, qrv::TItems* items = nullptr) {
    // Declared ahead of the adapter that points at it, so the adapter's reference is released
    // first when the function returns.
    qrv::TItems own;
    qrv::TItems* target = items ? items : &own;
    TComPtr<qrv::IList> list(plat::Construct<qrv::TListAdapter>(target));
    fill(list.Get());
    return Keys(*target);
  }
  // The rows GetRealDateRanges fills for the subdivisions over all time, as
  // "rendering realFirst-realLast" ("open" for no last day) joined by "; ".
  std::string Spans(std::initializer_list<Integer> subdivisions, bool merge) {
    TComPtr<qrv::IRelation> rows = NewRealDateRows();
    qrv::TItems deps;
    // The slots of the list carry the keys themselves, not addresses, and must not be
    // dereferenced. The step through intptr_t gives the number the width of a pointer before the
    // cast.
    for (const Integer id : subdivisions) deps.Add(reinterpret_cast<void*>(static_cast<intptr_t>(id)));
    TComPtr<qrv::IList> departments(plat::Construct<qrv::TListAdapter>(&deps));
    Service()->GetRealDateRanges(departments.Get(), rows.Get(), 0, 0, 0, plat::ToWordBool(merge), -1);
    std::ostringstream out;
    for (Integer i = 0; i < rows->Get_Count(); ++i) {
      // The sectors read the current record, so the index has to move before they are fetched.
      rows->Set_RecordIndex(i);
      TComPtr<qrv::ISector> last = rows->SearchSector("RealLastDate", plat::WordTrue);
      out << (i ? "; " : "") << rows->SearchSector("RenderingID", plat::WordTrue)->Get_AsInteger() << " "
          << rows->SearchSector("RealFirstDate", plat::WordTrue)->Get_AsInteger() << "-"
          << (last->IsNull() ? std::string("open") : std::to_string(last->Get_AsInteger()));
    }
    return out.str();
  }
};

// The last date wins unless the final date is earlier: Dec31 with final Dec15 gives Dec15, and
// Dec15 with final Dec31 stays Dec15. Without a last date the end is open whatever the final date
// says. Movement periods, tested at the end of this file, follow another rule and take the later
// of the two.
TEST_F(StaffServiceTest, RenderingDatesReadOpenBoundsAndTheFinalDate) {
  const Integer app = Appointment(2);
  struct Case {
    Integer First, Last, Final, WantFirst, WantLast;
  } cases[] = {
      {Jan1, Dec31, Dec15, Jan1, Dec15},
      {Jan1, 0, Dec15, Jan1, staff::OpenLast},
      {0, Dec31, 0, staff::OpenFirst, Dec31},
      {Jan1, Dec15, Dec31, Jan1, Dec15},
  };
  for (const auto& c : cases) {
    const Integer rnd = Rendering(5, app, c.First, c.Last, 0, c.Final);
    Integer first = 1, last = 1;
    EXPECT_EQ(-1, Service()->GetRenderingDates(rnd, first, last));
    EXPECT_EQ(c.WantFirst, first);
    EXPECT_EQ(c.WantLast, last);
  }
  Integer first = 1, last = 1;
  // For an unknown rendering the call returns 0 and clears both dates; they start at 1 to show
  // that the zeros were written by the call.
  EXPECT_EQ(0, Service()->GetRenderingDates(9999, first, last));
  EXPECT_EQ(0, first);
  EXPECT_EQ(0, last);
  EXPECT_EQ(2, Service()->GetAppointmentDepartment(app));
  EXPECT_EQ(0, Service()->GetAppointmentDepartment(9999));
}

// The latest movement begun by the date names the position. Feb15 lies ahead of the first movement
// and date 0 is no date, yet both give the first movement's position, a. A rendering without
// movements answers with the position in its own row, and an unknown one with 0.
TEST_F(StaffServiceTest, AppointmentOfARenderingOnADate) {
  // The position in column stands in the rendering rows alone, so an answer of a or b can only
  // have come from the movements.
  const Integer a = Appointment(2), b = Appointment(3), column = Appointment(3);
  const Integer moved = Rendering(5, column, Mar1);
  Movement(moved, Mar1, a);
  Movement(moved, Jun1, b);
  const Integer still = Rendering(6, column, Mar1);
  struct Case {
    Integer Rendering, Date, Want;
  } cases[] = {{moved, Feb15, a}, {moved, Apr15, a}, {moved, Jul15, b}, {moved, 0, a},
               {still, Jul15, column}, {9999, Jul15, 0}};
  for (const auto& c : cases) EXPECT_EQ(c.Want, Service()->GetRenderingAppointment(c.Rendering, c.Date)) << c.Date;
  EXPECT_EQ(5, Service()->GetRenderingPerson(moved));
  EXPECT_EQ(0, Service()->GetRenderingPerson(9999));
}

// The last argument of Movement is the job mode, and 0 is the main job. Among the movements begun
// by the date a main one wins: person 5 has b on Jul15 but a on Apr15, before the move. With side
// jobs alone the first one is kept, so person 6 still has a on Jul15, after the movement to b.
TEST_F(StaffServiceTest, PersonAppointmentPrefersTheMainJob) {
  const Integer a = Appointment(2), b = Appointment(3);
  const Integer mixed = Rendering(5, b, Mar1);
  Movement(mixed, Mar1, a, 1);
  Movement(mixed, Jun1, b, 0);
  const Integer side = Rendering(6, b, Mar1);
  Movement(side, Mar1, a, 1);
  Movement(side, Jun1, b, 1);
  Rendering(7, a, Mar1, Apr15);
  // Feb15 gives person 6 nothing, whereas GetRenderingAppointment reaches forward to the first
  // movement. Person 7 has no movements and a rendering that ended on Apr15, so Jul15 finds
  // nothing.
  struct Case {
    Integer Person, Date, Want;
  } cases[] = {{5, Jul15, b}, {5, Apr15, a}, {6, Jul15, a}, {6, Feb15, 0}, {0, Jul15, 0}, {7, Jul15, 0}};
  for (const auto& c : cases)
    EXPECT_EQ(c.Want, Service()->GetPersonAppointmentOnDate(c.Person, c.Date)) << c.Person << " " << c.Date;
}

TEST_F(StaffServiceTest, ListsOfAppointmentsAndSubdivisions) {
  const Integer a = Appointment(2), b = Appointment(3);
  // This rendering is on a until Apr14, on b until May31 and on a again from Jun1, so the period
  // from Mar1 to Jun1 meets two of its movements to a.
  const Integer twice = Rendering(5, a, Mar1);
  Movement(twice, Mar1, a);
  Movement(twice, Apr15, b);
  Movement(twice, Jun1, a);
  const Integer other = Rendering(6, b, Mar1, Apr15);
  Movement(other, Mar1, b);
  const Integer later = Rendering(7, a, Jul15);
  Movement(later, Jul15, a);

  EXPECT_EQ(std::vector<Integer>({twice}),
            List([&](qrv::IList* l) { Service()->GetAppointmentRenderingList(a, l, Mar1, Jun1); }))
      << "a rendering with two periods on the appointment is listed once";
  // Zero bounds open the period at both ends, which brings in the rendering that starts on Jul15.
  EXPECT_EQ(std::vector<Integer>({twice, later}),
            List([&](qrv::IList* l) { Service()->GetAppointmentRenderingList(a, l, 0, 0); }));
  EXPECT_EQ(std::vector<Integer>({other}),
            List([&](qrv::IList* l) { Service()->GetAppointmentRenderingList(b, l, Mar1, Mar10); }))
      << "the movement to b comes after the period";
  // The list goes position by position: the two renderings of a, then those of b, where the one
  // already listed under a is not repeated. Asked from subdivision 1 with a last argument of 3,
  // the query takes in the positions of 2 and 3.
  EXPECT_EQ(std::vector<Integer>({twice, later, other}),
            List([&](qrv::IList* l) { Service()->GetDepartmentRenderingList(Admin.Get(), 1, l, 0, 0, 3); }));
  EXPECT_EQ(std::vector<Integer>({a, b}),
            List([&](qrv::IList* l) { Service()->GetDepartmentAppointmentList(l, Admin.Get(), 1, 3); }));
  EXPECT_EQ(std::vector<Integer>({a}),
            List([&](qrv::IList* l) { Service()->GetDepartmentAppointmentList(l, Admin.Get(), 2, 0); }));

  // Persons are appended, renderings replace the list.
  qrv::TItems persons, renderings;
  for (int i = 0; i < 2; ++i) {
    List([&](qrv::IList* l) { Service()->GetDepartmentPersonList(Admin.Get(), 2, l, 0, 0, 0); }, &persons);
    List([&](qrv::IList* l) { Service()->GetDepartmentRenderingList(Admin.Get(), 2, l, 0, 0, 0); }, &renderings);
  }
  // The second pass puts 5 and 7 behind the first pair, so a caller that reuses a list for persons
  // has to clear it first.
  EXPECT_EQ(std::vector<Integer>({5, 7, 5, 7}), Keys(persons));
  EXPECT_EQ(std::vector<Integer>({twice, later}), Keys(renderings));
}

TEST_F(StaffServiceTest, PersonRenderingsAndSiblings) {
  const Integer a = Appointment(2), b = Appointment(3), far = Appointment(4);
  const Integer first = Rendering(5, a, Jan1, Feb15);
  const Integer second = Rendering(5, b, Mar1);
  const Integer branch = Rendering(5, far, Mar1);
  // Gives each rendering one movement on its own first day, to the position its row names.
  for (const auto& [rnd, app] : {std::pair{first, a}, std::pair{second, b}, std::pair{branch, far}})
    Movement(rnd, app == a ? Jan1 : Mar1, app);
  // The first rendering ended on Feb15, before the period opens on Mar1, and is left out; the 0
  // leaves the end open.
  EXPECT_EQ(std::vector<Integer>({second, branch}),
            List([&](qrv::IList* l) { EXPECT_EQ(-1, Service()->GetPersonRenderings(5, l, Mar1, 0)); }));
  EXPECT_EQ(std::vector<Integer>({first, second, branch}),
            List([&](qrv::IList* l) { Service()->GetPersonRenderings(5, l, 0, 0); }));
  EXPECT_EQ(0, Service()->GetPersonRenderings(5, nullptr, 0, 0));
  // Siblings: the person's renderings whose position on the date lies in
  // the same organisation, the asked one first, then the others in index
  // order. Subdivisions 2 and 3 take organisation 501 from 1; 4 is 502.
  Load({{.ID = 1, .Code = Code(1), .NameRef = 501}, {.ID = 2, .Code = Code(1, 1)}, {.ID = 3, .Code = Code(1, 2)},
        {.ID = 4, .Code = Code(2), .NameRef = 502}});
  // On Mar10 the first rendering is already over but still counts as a sibling, since its position
  // lies in organisation 501. The branch rendering is alone in 502. An unknown key is not refused:
  // it comes back as the single entry.
  struct Case {
    Integer Rendering;
    std::vector<Integer> Want;
  } cases[] = {{second, {second, first}}, {first, {first, second}}, {branch, {branch}}, {9999, {9999}}};
  for (const auto& c : cases)
    EXPECT_EQ(c.Want, List([&](qrv::IList* l) { EXPECT_EQ(-1, Service()->GetSiblingRenderings(c.Rendering, l, Mar10)); }))
        << c.Rendering;
  // A null list still gives -1 here, while GetPersonRenderings answers 0 to one.
  EXPECT_EQ(-1, Service()->GetSiblingRenderings(second, nullptr, Mar10));
}

// Both renderings are open and cover Mar10, so the later start, Mar1, decides. A position given as
// filter narrows the choice first, which is how the January rendering is found on the same day. A
// JobMode of -1 accepts any mode.
TEST_F(StaffServiceTest, RenderingOfPersonTakesTheLatestCoveringStart) {
  const Integer a = Appointment(2), b = Appointment(3);
  Rendering(5, a, Jan1);
  const Integer march = Rendering(5, b, Mar1);
  struct Case {
    Integer Filter, Date, JobMode;
    bool Found;
    Integer Rendering, Appointment;
  } cases[] = {{0, Mar10, -1, true, march, b}, {a, Mar10, -1, true, 0, a}, {0, Feb15, -1, true, 0, a},
               {0, Jan1 - 1, -1, false, 0, 0}, {0, Mar10, 0, true, march, b}};
  for (const auto& c : cases) {
    // The appointment goes in as the position asked for, 0 for any, and comes back as the position
    // found, so it has to be set again before each call.
    Integer rendering = 0, appointment = c.Filter, first = 0, last = 0;
    EXPECT_EQ(c.Found, OpenStaff()->RenderingOfPerson(Context, 5, c.Date, c.JobMode, rendering, appointment, first,
                                                      last));
    if (!c.Found) continue;
    // A 0 in the case skips this check, because the key of the January rendering was not kept.
    if (c.Rendering) EXPECT_EQ(c.Rendering, rendering);
    EXPECT_EQ(c.Appointment, appointment);
    EXPECT_EQ(staff::OpenLast, last);
  }
}

// The rendering's row keeps the latest position; on an earlier date the
// movement then in force gives the mode, judges the position asked for and
// is the position handed back.
TEST_F(StaffServiceTest, RenderingOfPersonReadsTheMovementOnTheDate) {
  const Integer a = Appointment(2), b = Appointment(3);
  const Integer rendering = Rendering(5, b, Jan1);
  Movement(rendering, Jan1, a, 0);
  Movement(rendering, Apr1, b, 1);
  // Position a is held in mode 0 until Mar31 and b in mode 1 from Apr1. Asking for b on Mar1 fails
  // although the row names b, and asking for a on Apr1 fails because a movement counts from its
  // own first day. Mode 0 on Jun1 fails since the mode is 1 by then.
  struct Case {
    Integer Filter, Date, JobMode;
    bool Found;
    Integer Appointment;
  } cases[] = {{0, Mar1, -1, true, a},    {a, Mar1, 0, true, a},     {b, Mar1, -1, false, 0},
               {0, Apr1 - 1, 0, true, a}, {0, Apr1, 1, true, b},    {a, Apr1, -1, false, 0},
               {b, Jun1, 1, true, b},     {0, Jun1, 0, false, 0}};
  for (const auto& c : cases) {
    Integer found = 0, appointment = c.Filter, first = 0, last = 0;
    EXPECT_EQ(c.Found, OpenStaff()->RenderingOfPerson(Context, 5, c.Date, c.JobMode, found, appointment, first, last))
        << c.Filter << " " << c.Date << " " << c.JobMode;
    if (c.Found) {
      EXPECT_EQ(c.Appointment, appointment) << c.Date;
    }
  }
}

// The person's latest movement before the date of the given one: the
// renderings from the last, each one's movements from the latest; the
// first rendering with such a movement ends the search.
TEST_F(StaffServiceTest, PriorMovementOfAPerson) {
  const Integer a = Appointment(2), b = Appointment(3);
  const Integer older = Rendering(5, a, Jan1);
  const Integer jan = Movement(older, Jan1, a), mar = Movement(older, Mar1, b);
  const Integer newer = Rendering(5, b, Jun1);
  const Integer jun = Movement(newer, Jun1, b);
  const Integer jul = Movement(Rendering(6, b, Jul15), Jul15, b);
  // The June movement is the first of its rendering, so the search goes on to the older rendering
  // and finds March. An unknown movement sets no limit and gives the latest one. The July movement
  // belongs to person 6 and serves person 5 as a date alone, while person 6 has nothing before
  // June.
  struct Case {
    Integer Movement, Person, Want;
  } cases[] = {{jun, 5, mar}, {mar, 5, jan}, {jan, 5, 0}, {9999, 5, jun}, {jul, 5, jun}, {jun, 6, 0}, {jun, 7, 0}};
  for (const auto& c : cases)
    EXPECT_EQ(c.Want, OpenStaff()->GetPriorHistoryID(Context, c.Movement, c.Person)) << c.Movement << " " << c.Person;
}

TEST_F(StaffServiceTest, SalaryBaseIsDrawnOnceFromTheRenderingKeys) {
  const Integer app = Appointment(2);
  const Integer base = Service()->GetAppointmentSalaryBase(app);
  EXPECT_NE(0, base);
  // The first call wrote its number into the position's row, so asking again must not draw
  // another.
  EXPECT_EQ(base, Service()->GetAppointmentSalaryBase(app));
  EXPECT_EQ(std::to_string(base),
            Scalar(System.get(), "select SalaryBase from Appointments where ID = " + std::to_string(app)));
  EXPECT_NE(base, Rendering(5, app)) << "the key comes from the renderings' generator";
  EXPECT_EQ(0, Service()->GetAppointmentSalaryBase(9999));
}

TEST_F(StaffServiceTest, NamesOfAppointmentsAndRenderingUse) {
  const Integer app = Appointment(2, 2);
  AnsiString text = "x";
  Service()->GetAppointmentName(text, app, Admin.Get());
  EXPECT_EQ("Кассир", text);
  // The text still holds the previous name here, so the empty result shows that an unknown
  // position clears it.
  Service()->GetAppointmentName(text, 9999, Admin.Get());
  EXPECT_EQ("", text);

  TComPtr<TLinker> linker(plat::Construct<TLinker>());
  UseLinker(linker.Get());
  EXPECT_NO_THROW(Service()->CheckRenderingUnused(Admin.Get(), 12));
  // From here on the linker objects to renderings, which turns the check that just passed into an
  // exception.
  linker->Refused = {staff::otRendering};
  linker->Reason = "табель за март";
  struct Case {
    const char* Reason;
    const char* Message;
  } cases[] = {{"табель за март", "Исполнение используется в других модулях: табель за март"},
               {"", "Исполнение используется в других модулях"}};
  for (const auto& c : cases) {
    linker->Reason = c.Reason;
    // Made anew for each case: if nothing is thrown it stays empty and the comparison fails. With
    // an empty reason the message also drops the colon.
    AnsiString message;
    try {
      Service()->CheckRenderingUnused(Admin.Get(), 12);
    } catch (const plat::Exception& e) {
      message = e.Message();
    }
    EXPECT_EQ(c.Message, message);
  }
  // The check asks the linked modules about deleting key 12; it does not delete anything itself.
  EXPECT_EQ("delete 2010 12", linker->Calls.back());
}

TEST_F(StaffServiceTest, RealDateRangesMergeTheMovementsOfARendering) {
  const Integer a = Appointment(2), b = Appointment(3);
  const Integer moved = Rendering(5, b, Mar1);
  Movement(moved, Mar1, a);
  Movement(moved, Jun1, b);
  const Integer again = Rendering(5, b, Jan1, Feb15);
  Movement(again, Jan1, b);
  const std::string moves = std::to_string(moved), again_ = std::to_string(again);
  // One row per rendering: the stretch on a until May31 and the one on b from Jun1 join into a
  // single span from Mar1, open at the end.
  EXPECT_EQ(moves + " " + std::to_string(Mar1) + "-open; " + again_ + " " + std::to_string(Jan1) + "-" +
                std::to_string(Feb15),
            Spans({2, 3}, false));
  // Merged by person into the row the first movement made: the earliest
  // start of the two renderings, and open as the later one is.
  EXPECT_EQ(moves + " " + std::to_string(Jan1) + "-open", Spans({2, 3}, true));
  // Only the movement to a lies in subdivision 2; it ends the day before
  // the move to b.
  EXPECT_EQ(moves + " " + std::to_string(Mar1) + "-" + std::to_string(Jun1 - 1), Spans({2}, false));
}

// A movement's period ends the day before its rendering's next movement,
// else on the later of the rendering's last and final dates (open without
// either). The lists, the real spans and the rates of a position agree on
// it; the rates once ignored the final date.
TEST_F(StaffServiceTest, MovementPeriodsEndAlikeForListsSpansAndRates) {
  const Integer elsewhere = Appointment(3);
  // With Apr15 as last and Jun1 as final date the period runs to Jun1, but a final date of Mar10
  // does not shorten it. A movement on Apr1 ends it on Mar31 although both dates say Dec31.
  struct Case {
    Integer Last, Final, Next, End;  // End 0: open
  } cases[] = {{0, 0, 0, 0},          {Apr15, 0, 0, Apr15},     {Apr15, Jun1, 0, Jun1},
               {Apr15, Mar10, 0, Apr15}, {0, Jun1, 0, Jun1},  {Dec31, Dec31, Apr1, Apr1 - 1}};
  for (const auto& c : cases) {
    // A new position for each case keeps the renderings of earlier cases, all of person 5, out of
    // the lists and rates.
    const Integer app = Appointment(2);
    const Integer rnd = Rendering(5, app, Mar1, c.Last, 100, c.Final);
    Movement(rnd, Mar1, app);
    if (c.Next) Movement(rnd, c.Next, elsewhere);
    const std::string label = std::to_string(c.Last) + "/" + std::to_string(c.Final) + "/" + std::to_string(c.Next);
    // An open period is probed on Mar10 and past the end of the year. A closed one is probed on
    // its last day and the day after, which catches an end that is off by one.
    std::vector<Integer> days = {Mar10, Dec31 + 1};
    if (c.End) days = {Mar10, c.End, c.End + 1};
    for (const Integer day : days) {
      const bool held = !c.End || day <= c.End;
      EXPECT_EQ(held ? std::vector<Integer>{rnd} : std::vector<Integer>{},
                OpenStaff()->GetAppointmentRenderings(app, day, day))
          << label << " on " << day;
      double rates = 0;
      // Gives the rendering that holds the position, or -1 for none. The 100 stored with the
      // rendering reads as a rate of 1.0.
      EXPECT_EQ(held ? rnd : -1, OpenStaff()->GetAppointmentRates(app, day, day, &rates)) << label << " on " << day;
      EXPECT_DOUBLE_EQ(held ? 1.0 : 0.0, rates) << label << " on " << day;
    }
    const std::string span =
        std::to_string(rnd) + " " + std::to_string(Mar1) + "-" + (c.End ? std::to_string(c.End) : "open");
    // The rows of earlier cases are still in subdivision 2, so the span is searched for in the
    // text, not compared with all of it.
    EXPECT_NE(std::string::npos, Spans({2}, false).find(span)) << label;
  }
}

}  // namespace
}  // namespace stafftest
