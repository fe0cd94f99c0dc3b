// The movement fixture shared by the movement tests over SQLite and over
// PostgreSQL: three positions, the stored history written by letters, the
// table of single movements and the checks both databases must pass.
#pragma once
#include "StaffFixture.h"

#include <atomic>
#include <set>
#include <thread>

namespace stafftest {

constexpr Integer Program = 55;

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

inline const TMoveCase MoveCases[] = {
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

class StaffMovesFixture : public StaffFixture {
 protected:
  void SetUp() override {
    StaffFixture::SetUp();
    if (!OtherDatabases()) Prepare();
  }
  // True where a derived fixture swaps the databases after this SetUp; it
  // then calls Prepare itself.
  virtual bool OtherDatabases() const { return false; }
  void Prepare() {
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

  // A database error on the next write of that kind to the table (SQLite;
  // the PostgreSQL tests give their own).
  virtual void Refuse(const std::string& write, const std::string& table) {
    System->ExecQuickQuery("create trigger refuse before " + write + " on " + table +
                           " begin select raise(abort, 'refused'); end");
  }
  virtual void Allow(const std::string&) { System->ExecQuickQuery("drop trigger refuse"); }

  // Each case of MoveCases on a person of its own.
  void CheckMoveCases() {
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

  // A database error at each write of a movement leaves everything as it was.
  void CheckFailedMovements() {
    const Integer rnd = Rendering(80, App('A'), 100);
    Store(rnd, "100A 200B 300C");
    struct Case {
      const char* Write;  // "insert", "update" or "delete"
      const char* Table;
      char App;
      Integer First, Last;
      Integer Optional;
    } cases[] = {
        {"insert", "RendHistory", 'C', 150, 0, 0},
        {"update", "RendHistory", 'A', 250, 260, 0},
        {"delete", "RendHistory", 'B', 100, 0, 0},
        {"update", "Renderings", 'C', 150, 0, 0},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.Write) + " " + c.Table);
      const std::string history = HistoryText(rnd), rendering = RenderingText(rnd);
      const Integer rates = Staff->GetAppointmentRates(App('A'), staff::OpenFirst, staff::OpenLast, nullptr);
      Refuse(c.Write, c.Table);
      Machine->Calls.clear();
      EXPECT_THROW(Staff->ChangeRendHistory(Context, App(c.App), 80, 0, c.First, c.Last, c.Optional, 0, 0),
                   std::exception);
      Allow(c.Table);
      EXPECT_EQ(history, HistoryText(rnd));
      EXPECT_EQ(history, StoredHistory(rnd));
      EXPECT_EQ(rendering, RenderingText(rnd));
      EXPECT_EQ(rendering, StoredRendering(rnd));
      EXPECT_EQ(rates, Staff->GetAppointmentRates(App('A'), staff::OpenFirst, staff::OpenLast, nullptr));
      for (const auto& call : Machine->Calls) EXPECT_EQ("8", plat::VarToStr(plat::VarArrayGet(call.Params, {1})));
    }
    // A new rendering refused by the database is not left behind.
    Refuse("insert", "RendHistory");
    EXPECT_THROW(Staff->ChangeRendHistory(Context, App('A'), 81, 0, 100, 0, 0, 0, 0), std::exception);
    Allow("RendHistory");
    EXPECT_TRUE(Staff->GetPersonRenderingsOnDate(81, 200, 1).empty());
    EXPECT_EQ("0", Scalar(System.get(), "select count(*) from Renderings where PersonID = 81"));
    // And the module works on afterwards.
    EXPECT_EQ(rnd, Staff->ChangeRendHistory(Context, App('C'), 80, 0, 150, 0, 0, 0, 0));
    EXPECT_EQ("100A 150C 200B 300C", Lettered(HistoryText(rnd)));
  }

  // Sessions moving one person at once: one row per date, the rendering on
  // the position of its last movement, never a second rendering.
  void CheckConcurrentMovements() {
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

  std::map<char, Integer> Letters;
};

}  // namespace stafftest
