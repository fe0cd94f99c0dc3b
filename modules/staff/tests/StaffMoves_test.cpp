// Movements of renderings: positions made by title, a movement applied to
// the stored history and the rendering, its change program calls, its
// failure, many at once, and hostile dates.
#include "StaffFixture.h"

#include <thread>

namespace stafftest {
namespace {

constexpr Integer Program = 55;

class StaffMovesTest : public StaffFixture {
 protected:
  void SetUp() override {
    StaffFixture::SetUp();
    OpenStaff();
    // Titles: A "Бухгалтер" and B "Кассир" in subdivision 2, C "Директор" in 3.
    for (char letter : {'A', 'B', 'C'}) Letters[letter] = Appointment(2 + (letter == 'C'), letter - 'A' + 1);
    Staff->SetChangeProgramID(Program);
  }
  Integer App(char letter) const { return letter ? Letters.at(letter) : 0; }
  char Letter(Integer id) const {
    for (const auto& [letter, key] : Letters)
      if (key == id) return letter;
    return '?';
  }
  // Stored movements as "date letter" pairs, e.g. "100A 200B".
  void Store(Integer rendering, const std::string& moves) {
    std::istringstream in(moves);
    for (std::string token; in >> token;)
      Movement(rendering, std::stoi(token.substr(0, token.size() - 1)), App(token.back()));
  }
  std::string Lettered(const std::string& text) {
    std::istringstream in(text);
    std::string out;
    for (std::string token; in >> token;) {
      const size_t colon = token.find(':');
      out += (out.empty() ? "" : " ") + token.substr(0, colon) + Letter(std::stoi(token.substr(colon + 1)));
    }
    return out;
  }
  std::string RenderingLettered(Integer rendering) {
    const std::string text = RenderingText(rendering);
    if (text == "none") return text;
    const size_t space = text.find(' ');
    return std::string(1, Letter(std::stoi(text.substr(0, space)))) + text.substr(space);
  }
  std::map<char, Integer> Letters;
};

// One movement of a person with one stored rendering (or none).
struct TMoveCase {
  const char* Name;
  const char* Stored;  // movements of the rendering; nullptr: the person has none
  Integer StoredLast;  // the rendering's last date
  bool ByKey;          // the call names the rendering
  char App;
  Integer First, Last;
  char Optional;       // 0 none, '-' removal, or the next appointment
  const char* History;    // of the rendering the call answers
  const char* Rendering;  // "appointment first last" of it
  const char* Calls;      // "kind:first:last" of the change program
  char Result;            // 'S' the stored rendering, 'N' a new one, '0' or '-' (-1)
};

const TMoveCase MoveCases[] = {
    {"new person", nullptr, 0, false, 'A', 100, 0, 0, "100A", "A 100 0", "2:100:0", 'N'},
    {"new person with an end", nullptr, 0, false, 'A', 100, 500, 0, "100A", "A 100 500", "2:100:500", 'N'},
    {"continues a rendering ended the day before", "100A", 199, false, 'B', 200, 0, 0, "100A 200B", "B 100 0",
     "2:100:0", 'S'},
    {"a gap of a day opens a new rendering", "100A", 198, false, 'B', 200, 0, 0, "200B", "B 200 0", "2:200:0", 'N'},
    {"undated movement of a named rendering", "100A", 0, true, 'B', 0, 0, 0, "0B 100A", "A 100 0", "2:0:0", 'S'},
    {"an earlier movement to the same position absorbs the later", "100A", 0, false, 'A', 50, 0, 0, "50A",
     "A 50 0", "8:50:0 2:50:0", 'S'},
    {"a later movement to the same position absorbs the earlier", "100A", 0, false, 'A', 150, 0, 0, "150A",
     "A 150 0", "8:0:0 2:150:0", 'S'},
    {"an end moves the next movement", "100A 300C", 0, false, 'B', 200, 249, 0, "100A 200B 250C", "C 100 0",
     "2:100:249 4:100:249", 'S'},
    {"an end with a next position rewrites the next movement", "100A 300C", 0, false, 'B', 200, 249, 'A',
     "100A 200B 250A", "A 100 0", "2:100:249 4:100:249", 'S'},
    {"an end without a later movement closes the rendering", "100A", 0, false, 'B', 200, 400, 0, "100A 200B",
     "B 100 400", "2:100:400", 'S'},
    {"an end with a next position adds it and keeps the rendering open", "100A", 0, false, 'B', 200, 400, 'C',
     "100A 200B 401C", "C 100 0", "2:100:400 2:100:400", 'S'},
    {"a next position equal to the movement's adds nothing", "100A", 0, false, 'B', 200, 400, 'B', "100A 200B",
     "B 100 0", "2:100:400", 'S'},
    {"the same date is written back", "100A 200B", 0, false, 'C', 200, 0, 0, "100A 200C", "C 100 0", "4:100:0",
     'S'},
    {"removal of the only movement removes the rendering", "100A", 0, false, 'A', 100, 0, '-', "", "none",
     "8:0:0", 'S'},
    {"removal of one of several", "100A 200B", 500, false, 'A', 100, 0, '-', "200B", "B 200 0", "8:0:0", 'S'},
    {"removal on a date without a movement changes nothing", "100A", 0, false, 'A', 150, 300, '-', "100A",
     "A 100 0", "", '0'},
    {"removal for a person without renderings", nullptr, 0, false, 'A', 100, 0, '-', "", "none", "", '-'},
    {"the open sentinel as an end is no end", "100A", 0, false, 'B', 200, staff::OpenLast, 'C', "100A 200B",
     "B 100 0", "2:100:0", 'S'},
};

TEST_F(StaffMovesTest, MovementsChangeHistoryRenderingAndTellTheChangeProgram) {
  Integer person = 100;
  for (const TMoveCase& c : MoveCases) {
    SCOPED_TRACE(c.Name);
    ++person;
    Integer stored = 0;
    if (c.Stored) {
      std::istringstream in(c.Stored);
      std::string first;
      in >> first;
      stored = Rendering(person, App(first.back()), first.empty() ? 0 : std::stoi(first), c.StoredLast);
      Store(stored, c.Stored);
    }
    Machine->Calls.clear();
    Personal->Calls.clear();
    const Integer result = Staff->ChangeRendHistory(Context, App(c.App), person, c.ByKey ? stored : 0, c.First,
                                                    c.Last, c.Optional == '-' ? -1 : App(c.Optional), 0, 0);
    switch (c.Result) {
      case 'S': EXPECT_EQ(stored, result); break;
      case 'N': EXPECT_NE(stored, result); EXPECT_GT(result, 0); break;
      case '0': EXPECT_EQ(0, result); break;
      default: EXPECT_EQ(-1, result);
    }
    const Integer rendering = result > 0 ? result : stored;
    EXPECT_EQ(c.History, Lettered(HistoryText(rendering)));
    EXPECT_EQ(c.Rendering, RenderingLettered(rendering));
    EXPECT_EQ(HistoryText(rendering), StoredHistory(rendering)) << "memory and database agree";
    EXPECT_EQ(RenderingText(rendering), StoredRendering(rendering));
    EXPECT_EQ(c.Calls, ProgramCalls());
    for (const auto& call : Machine->Calls) EXPECT_EQ(Program, call.ProgID);
    if (c.Result == 'N' && c.Stored) EXPECT_EQ(c.Stored, Lettered(HistoryText(stored))) << "old one untouched";
  }
}

TEST_F(StaffMovesTest, AMovementKeepsTheContextAndThePersonInStep) {
  const Integer first = Staff->ChangeRendHistory(Context, App('A'), 7, 0, 100, 0, 0, 33, 1);
  ASSERT_GT(first, 0);
  const Integer inserted = Context->RendHistoryID;
  EXPECT_NE(0, inserted);
  Integer app = 0, rnd = 0, from = 0, till = 0, next = 0, dep = 0;
  ASSERT_TRUE(Staff->CheckRendHistoryParams(inserted, app, rnd, from, till, next, dep));
  EXPECT_EQ((std::vector<Integer>{App('A'), first, 100, 0, 0, 2}), (std::vector<Integer>{app, rnd, from, till, next, dep}));
  EXPECT_EQ((std::vector<std::string>{"department 7 2", "accession 7 100"}), Personal->Calls);
  // A second rendering of the person: the person is left alone.
  Personal->Calls.clear();
  ASSERT_GT(Staff->ChangeRendering(Context, App('C'), 7, 0, 300, 0, 0, 0, 0, 100, true), 0);
  EXPECT_TRUE(Personal->Calls.empty());
  // A refused call resets the context and changes nothing.
  EXPECT_EQ(0, Staff->ChangeRendHistory(Context, App('A'), 0, first, 100, 0, 0, 0, 0));
  EXPECT_EQ(0, Context->RendHistoryID);
  EXPECT_EQ(0, Staff->ChangeRendHistory(Context, App('A'), 7, 0, 0, 0, 0, 0, 0));
  Integer unused = 0;
  EXPECT_FALSE(Staff->CheckRendHistoryParams(9999, unused, unused, unused, unused, unused, unused));
}

TEST_F(StaffMovesTest, ANewRenderingTakesThePositionsSalaryBase) {
  const Integer base = Staff->GetAppointmentSalaryBase(App('A'));
  Amounts->Sets[base] = 9;
  const Integer noCopy = Appointment(2);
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
    const Integer rnd = Staff->ChangeRendering(Context, c.App, ++person, 0, 100, 0, c.Optional, 0, 0,
                                               staff::PackRenderingRates(0.5), c.New);
    EXPECT_EQ(c.Copied ? std::vector<std::string>{std::to_string(rnd) + " " + std::to_string(base) + " 100"}
                       : std::vector<std::string>{},
              Amounts->Copies)
        << c.Name;
    if (c.New && c.Optional == 0) EXPECT_DOUBLE_EQ(0.5, Service()->GetRenderingRateCount(rnd)) << c.Name;
    if (c.Optional == -1) EXPECT_EQ(-1, rnd) << c.Name;
  }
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
    double rates = -1;
    const Integer want = c.Want == -2 ? twice : c.Want;
    EXPECT_EQ(want, Staff->GetAppointmentRates(App(c.App), c.First, c.Last, &rates)) << c.App << c.First;
    if (want != -1 || c.App != 'A') EXPECT_DOUBLE_EQ(c.Rates, rates) << c.App << c.First;
  }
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
  for (const auto& c : onDate)
    EXPECT_EQ(c.Want, Staff->GetPersonRenderingsOnDate(70, c.Date, c.Options)) << c.Date << "/" << c.Options;
  struct Range {
    Integer First, Last;
    std::vector<Integer> Want;
  } ranges[] = {{250, 0, {open}}, {0, 0, {ended, open}}, {150, 160, {ended}}, {0, 99, {}}};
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
  for (const auto& c : cases) {
    const Integer id = Staff->CreateAppointment(c.Title, Context, c.Department, c.Check);
    const std::string want = c.Want;
    if (want == "old") EXPECT_EQ(App('A'), id) << c.Name;
    if (want == "-1") EXPECT_EQ(-1, id) << c.Name;
    if (want == "new") {
      EXPECT_GT(id, App('C')) << c.Name;
      EXPECT_EQ(c.Department, Service()->GetAppointmentDepartment(id)) << c.Name;
    }
  }
  // Two positions of one title: ambiguous.
  Appointment(3, 1);
  EXPECT_EQ(-1, Staff->CreateAppointment("Бухгалтер", Context, 1, true));
  // A path makes the subdivisions on the way.
  const Integer pathed = Staff->CreateAppointment("Отдел кадров\\\\Группа учета\\Кассир", Context, 1, false);
  ASSERT_GT(pathed, 0);
  AnsiString text;
  Service()->GetAppointmentName(text, pathed, Admin.Get());
  EXPECT_EQ("Кассир", text);
  const Integer unit = Service()->GetAppointmentDepartment(pathed);
  EXPECT_NE(1, unit);
  EXPECT_NE("", Open()->GetDepartmentText(unit, 0, 0));
  // A path deeper than the subdivision levels stops at the last level.
  std::string deep;
  for (int i = 0; i < 20; ++i) deep += "Уровень " + std::to_string(i) + "\\";
  const Integer bounded = Staff->CreateAppointment(deep + "Директор", Context, 1, false);
  if (bounded > 0) EXPECT_NE(0, Service()->GetAppointmentDepartment(bounded));
}

// A database error at each write of a movement leaves everything as it was.
TEST_F(StaffMovesTest, AFailedMovementChangesNothing) {
  const Integer rnd = Rendering(80, App('A'), 100);
  Store(rnd, "100A 200B 300C");
  struct Case {
    const char* Trigger;
    char App;
    Integer First, Last;
    Integer Optional;
  } cases[] = {
      {"before insert on RendHistory", 'C', 150, 0, 0},
      {"before update on RendHistory", 'A', 250, 260, 0},
      {"before delete on RendHistory", 'B', 100, 0, 0},
      {"before update on Renderings", 'C', 150, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Trigger);
    const std::string history = HistoryText(rnd), rendering = RenderingText(rnd);
    const Integer rates = Staff->GetAppointmentRates(App('A'), staff::OpenFirst, staff::OpenLast, nullptr);
    System->ExecQuickQuery(AnsiString("create trigger refuse ") + c.Trigger +
                           " begin select raise(abort, 'refused'); end");
    Machine->Calls.clear();
    EXPECT_THROW(Staff->ChangeRendHistory(Context, App(c.App), 80, 0, c.First, c.Last, c.Optional, 0, 0),
                 std::exception);
    System->ExecQuickQuery("drop trigger refuse");
    EXPECT_EQ(history, HistoryText(rnd));
    EXPECT_EQ(history, StoredHistory(rnd));
    EXPECT_EQ(rendering, RenderingText(rnd));
    EXPECT_EQ(rendering, StoredRendering(rnd));
    EXPECT_EQ(rates, Staff->GetAppointmentRates(App('A'), staff::OpenFirst, staff::OpenLast, nullptr));
    for (const auto& call : Machine->Calls) EXPECT_EQ("8", plat::VarToStr(plat::VarArrayGet(call.Params, {1})));
  }
  // A new rendering refused by the database is not left behind.
  System->ExecQuickQuery("create trigger refuse before insert on RendHistory begin select raise(abort, 'x'); end");
  EXPECT_THROW(Staff->ChangeRendHistory(Context, App('A'), 81, 0, 100, 0, 0, 0, 0), std::exception);
  System->ExecQuickQuery("drop trigger refuse");
  EXPECT_TRUE(Staff->GetPersonRenderingsOnDate(81, 200, 1).empty());
  EXPECT_EQ("0", Scalar(System.get(), "select count(*) from Renderings where PersonID = 81"));
  // And the module works on afterwards.
  EXPECT_EQ(rnd, Staff->ChangeRendHistory(Context, App('C'), 80, 0, 150, 0, 0, 0, 0));
  EXPECT_EQ("100A 150C 200B 300C", Lettered(HistoryText(rnd)));
}

// Sessions moving one person at once: one row per date, the rendering on
// the position of its last movement, never a second rendering.
TEST_F(StaffMovesTest, ConcurrentMovementsOfOnePersonStayWhole) {
  // Each movement is a database transaction: the count is kept small for
  // the test run's time, the sessions many enough to collide.
  constexpr int Sessions = 8, Moves = 40;
  Staff->SetChangeProgramID(0);
  std::vector<TComPtr<TSession>> sessions;
  for (int i = 0; i < Sessions; ++i) sessions.push_back(NewSession("user" + std::to_string(i)));
  std::vector<staff::TStaffContext*> contexts;
  for (auto& session : sessions) contexts.push_back(Staff->GetContext(session.Get()));
  std::atomic<bool> done{false};
  std::vector<Integer> bases(Sessions);
  std::thread reader([&] {
    while (!done.load()) {
      Staff->GetAppointmentRenderings(App('A'), 0, 0);
      Staff->GetPersonAppointmentOnDate(90, 150);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  std::vector<std::thread> threads;
  for (int s = 0; s < Sessions; ++s)
    threads.emplace_back([&, s] {
      bases[static_cast<size_t>(s)] = Staff->GetAppointmentSalaryBase(App('B'));
      for (int m = 0; m < Moves; ++m) {
        const char app = "ABC"[(s + m) % 3];
        Staff->ChangeRendHistory(contexts[static_cast<size_t>(s)], App(app), 90, 0, 100 + (m % 10) * 10, 0, 0, 0, 0);
      }
    });
  for (auto& thread : threads) thread.join();
  done = true;
  reader.join();
  for (const Integer base : bases) EXPECT_EQ(bases.front(), base);
  const std::vector<Integer> renderings = Staff->GetPersonRenderingsOnDate(90, 1000, 1);
  ASSERT_EQ(1u, renderings.size());
  const std::string history = HistoryText(renderings.front());
  EXPECT_EQ(history, StoredHistory(renderings.front()));
  std::set<std::string> dates;
  std::istringstream in(history);
  std::string lastApp;
  for (std::string token; in >> token;) {
    EXPECT_TRUE(dates.insert(token.substr(0, token.find(':'))).second) << history;
    lastApp = token.substr(token.find(':') + 1);
  }
  EXPECT_EQ(lastApp + " ", RenderingText(renderings.front()).substr(0, lastApp.size() + 1));
  EXPECT_EQ("1", Scalar(System.get(), "select count(*) from Renderings where PersonID = 90"));
}

TEST_F(StaffMovesTest, HostileDatesAndLongHistories) {
  const Integer dates[] = {0, -5, staff::OpenFirst, staff::OpenLast, std::numeric_limits<Integer>::min()};
  Integer person = 200;
  for (const Integer date : dates) {
    SCOPED_TRACE(date);
    const Integer rnd = Staff->ChangeRendHistory(Context, App('A'), ++person, 0, date, date, App('B'), 0, 0);
    if (date == 0) {
      EXPECT_EQ(0, rnd);
      continue;
    }
    ASSERT_GT(rnd, 0);
    EXPECT_EQ(HistoryText(rnd), StoredHistory(rnd));
    Integer first = 0, last = 0;
    EXPECT_EQ(-1, Service()->GetRenderingDates(rnd, first, last));
    Service()->GetRenderingAppointment(rnd, date);
    Service()->GetPersonAppointmentOnDate(person, date);
    Staff->GetAppointmentRates(App('A'), staff::OpenFirst, staff::OpenLast, nullptr);
  }
  // 10^5 movements of one rendering, then one more in their middle.
  const Integer rnd = Rendering(300, App('A'), 1);
  System->ExecQuickQuery(
      "with recursive n(i) as (select 1 union all select i + 1 from n where i < 100000) "
      "insert into RendHistory (ID, UsedDate, AppointmentID, RenderingID, JobMode) "
      "select 1000000 + i, i, case i % 2 when 0 then " + std::to_string(App('A')) + " else " +
      std::to_string(App('B')) + " end, " + std::to_string(rnd) + ", 0 from n");
  Staff->ReopenData();
  EXPECT_EQ(App('A'), Service()->GetRenderingAppointment(rnd, 50000));
  EXPECT_EQ(rnd, Staff->ChangeRendHistory(Context, App('C'), 300, rnd, 50000, 0, 0, 0, 0));
  EXPECT_EQ("100000", Scalar(System.get(), "select count(*) from RendHistory where RenderingID = " +
                                               std::to_string(rnd)));
  EXPECT_EQ(App('C'), Service()->GetRenderingAppointment(rnd, 50000));
}

}  // namespace
}  // namespace stafftest
