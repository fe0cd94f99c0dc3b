// The work-schedule norms that timesheets ask for on every rendering: a
// month prepared from a cached calendar, a year walked date range, and a
// year's calendar built (alone, and from its table rows); and the two web
// commands the client asks most: a mode's year table of norms and the month
// calendar with the norms of every mode. The module runs over SQLite
// through the configuration query manager, the modules it binds loaded
// through Registry.inf; inputs vary by mode (weekly with variants,
// rotating, weekly with dated overrides), month, year and kind of value.
#include "CalcRange.h"
#include "DataMan.h"
#include "DateTime.h"
#include "FakeClientSession.h"
#include "ModuleBench.h"
#include "PayTimes.h"
#include "XMLRequest.h"
#include "mSchedule.h"

#include <random>

namespace {

using plat::AnsiString;
using plat::Integer;
using plat::TComPtr;

constexpr Integer Worked = 0x10000000, WorkedHours = 0x10000007;
constexpr Integer Working = 0x1000000, Holiday = 0x2000000, DayOff = 0x4000000, ShortDay = 0x8000000;
constexpr Integer AllWeek = 0x7F0000;
constexpr Integer FirstYear = 2024, Years = 3;

Integer TR(Integer h1, Integer m1, Integer h2, Integer m2) {
  return qrv::TTimeRange(static_cast<plat::Word>(h1 * 60 + m1), static_cast<plat::Word>(h2 * 60 + m2)).TimeRange;
}

// One configuration with the module and three modes, built once.
class TScheduleBench : public benchsupport::TModuleBench {
 public:
  TScheduleBench() {
    Module = plat::Construct<schedule::TpmSchedule>(nullptr);
    Module->InitItf(Project.Get());
    Session = TComPtr<qrvtest::TFakeClientSession>(plat::Construct<qrvtest::TFakeClientSession>());
    Session->Project = Project.Get();
    AddModes();
    AddCalendar();
  }
  // Weekly modes beside the three, up to count in all, each with its own
  // working time.
  void AddWeeklyModes(Integer count) {
    while (static_cast<Integer>(Modes.size()) < count) {
      const Integer n = static_cast<Integer>(Modes.size());
      const Integer mode = Insert(Module->ssWorkModes(), {{"Code", 100 + n}, {"Options", 1}});
      for (Integer day = 1; day <= 5; ++day)
        AddRow(mode, day * 100, Working, TR(7 + n % 3, 0, 15 + n % 4, 30), TR(12, 0, 12, 30 + n % 30));
      AddRow(mode, 9901, AllWeek | Holiday | DayOff, 0, 0);
      Modes.push_back(mode);
    }
  }
  // A web command of the session; the reply is dropped with the request.
  void Command(const char* token, const AnsiString& params) {
    std::unique_ptr<qrv::TXMLRequest, void (*)(qrv::TXMLRequest*)> request(
        qrv::TXMLRequest::CreateWithParams("schedule", token, params), [](qrv::TXMLRequest* r) { plat::Free(r); });
    static_cast<qrv::IProjectModule*>(Module)->HandleRequest(Session.Get(), request.get());
    benchmark::DoNotOptimize(request->NodeByName("Result", false));
  }
  ~TScheduleBench() override {
    Session->FreeContexts();
    Module->DoneItf();
    plat::Free(Module);
    Stop();
  }

  qrv::IWorkModeMapper* Mapper(Integer mode) {
    TComPtr<qrv::IWorkModeMapper> mapper;
    Module->GetWorkModeMapper(Session.Get(), Modes[static_cast<size_t>(mode)], mapper);
    return mapper.Get();  // the session's context keeps it
  }
  Integer Month(Integer index) const {
    return qrv::CreateRange(Module->CalcRangeCfg(), FirstYear + index / 12 % Years, index % 12 + 1, 0, 0, 0).Range;
  }

  schedule::TpmSchedule* Module = nullptr;
  TComPtr<qrvtest::TFakeClientSession> Session;
  std::vector<Integer> Modes;

 private:
  Integer Insert(qrv::TDataManager* dm, std::initializer_list<std::pair<const char*, Integer>> values) {
    void* rec = dm->CreateRecord();
    for (const auto& [field, value] : values) dm->FieldByName(field)->SetAsInteger(rec, value);
    dm->InsertRecordWithLock(rec);
    return dm->FieldByName("ID")->GetAsInteger(rec);
  }
  void AddRow(Integer mode, Integer code, Integer mask, Integer work, Integer pause) {
    Insert(Module->ssWorkModeMap(),
           {{"ModeID", mode}, {"Code", code}, {"DayMask", mask}, {"WorkRange", work}, {"BreakRange", pause}});
  }
  void AddModes() {
    // The standard mode: seven weekdays, a short-day variant of Friday and
    // the common variants of holidays and short days.
    Modes.push_back(0);
    for (Integer day = 1; day <= 7; ++day)
      AddRow(0, day * 100, (0x10000 << (day - 1)) | (day <= 5 ? Working : DayOff),
             day <= 5 ? TR(8, 0, 17, 0) : 0, day <= 5 ? TR(12, 0, 13, 0) : 0);
    AddRow(0, 501, 0x100000 | ShortDay, TR(8, 0, 15, 45), TR(12, 0, 12, 30));
    AddRow(0, 9901, AllWeek | Holiday | DayOff, 0, 0);
    AddRow(0, 9902, AllWeek | ShortDay, TR(8, 0, 16, 0), TR(12, 0, 13, 0));
    // A rotating mode of four shifts.
    Modes.push_back(Insert(Module->ssWorkModes(), {{"Code", 4}, {"Options", 0}}));
    AddRow(Modes[1], 100, AllWeek, TR(8, 0, 20, 0), TR(13, 0, 14, 0));
    AddRow(Modes[1], 200, AllWeek, TR(20, 0, 8, 0), TR(1, 0, 2, 0));
    AddRow(Modes[1], 300, AllWeek, 0, 0);
    AddRow(Modes[1], 400, AllWeek, 0, 0);
    // A weekly mode of five rows with dated overrides.
    Modes.push_back(Insert(Module->ssWorkModes(), {{"Code", 5}, {"Options", 1}}));
    for (Integer day = 1; day <= 5; ++day) AddRow(Modes[2], day * 100, Working, TR(9, 0, 16, 12), 0);
    AddRow(Modes[2], 9901, AllWeek | Holiday | DayOff, 0, 0);
    std::mt19937 random(7);
    for (Integer year = FirstYear; year < FirstYear + Years; ++year)
      for (Integer i = 0; i < 24; ++i) {
        const Integer date = schedule::DateOf(year, 1, 1) + static_cast<Integer>(random() % 365);
        Module->SetExtDate(Modes[2], date, TR(10, 0, 14, 0), 0, static_cast<Integer>(random() % 2) * 300);
      }
  }
  void AddCalendar() {
    std::mt19937 random(11);
    const Integer kinds[] = {Holiday, DayOff, ShortDay, Working};
    for (Integer year = FirstYear; year < FirstYear + Years; ++year)
      for (Integer i = 0; i < 15; ++i)
        Module->StoreDayParams(nullptr, schedule::DateOf(year, 1, 1) + static_cast<Integer>(random() % 365),
                               kinds[random() % 4], "", false, false);
    // A year of 30 entries for the build from the table.
    for (Integer i = 0; i < 30; ++i)
      Module->StoreDayParams(nullptr, schedule::DateOf(2030, 1, 1) + i * 12, kinds[i % 4], "", false, false);
  }
};

TScheduleBench& Bench() {
  static TScheduleBench bench;
  return bench;
}

// Every call prepares another month (the calendar of its year cached).
void BM_PrepareMonth(benchmark::State& state) {
  TScheduleBench& bench = Bench();
  qrv::IWorkModeMapper* mapper = bench.Mapper(static_cast<Integer>(state.range(0)));
  Integer months[12 * Years];
  for (Integer i = 0; i < 12 * Years; ++i) months[i] = bench.Month(i);
  Integer i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(mapper->GetRangeValue(months[i++ % (12 * Years)], 2, WorkedHours));
}
BENCHMARK(BM_PrepareMonth)->Arg(0)->Arg(1)->Arg(2)->ArgName("mode");

// A year of minutes from a date range: twelve months walked.
void BM_PeriodYear(benchmark::State& state) {
  TScheduleBench& bench = Bench();
  qrv::IWorkModeMapper* mapper = bench.Mapper(static_cast<Integer>(state.range(0)));
  Integer i = 0;
  for (auto _ : state) {
    const Integer year = FirstYear + i++ % Years;
    benchmark::DoNotOptimize(
        mapper->GetPeriodValue(schedule::DateOf(year, 1, 1), schedule::DateOf(year, 12, 31), 2, WorkedHours));
  }
}
BENCHMARK(BM_PeriodYear)->Arg(0)->Arg(1)->Arg(2)->ArgName("mode");

// The block of a year with 30 entries, from entries at hand.
void BM_BuildYearMap(benchmark::State& state) {
  std::mt19937 random(3);
  std::vector<std::pair<Integer, std::vector<schedule::TDatedEntry>>> years;
  for (Integer n = 0; n < 64; ++n) {
    const Integer year = 1990 + static_cast<Integer>(random() % 120);
    std::vector<schedule::TDatedEntry> entries;
    for (Integer i = 0; i < 30; ++i)
      entries.push_back({schedule::DateOf(year, 1, 1) + static_cast<Integer>(random() % 365),
                         static_cast<Integer>(i % 3 ? Holiday : Working | 0x10000)});
    std::sort(entries.begin(), entries.end(), [](auto& a, auto& b) { return a.UsedDate < b.UsedDate; });
    years.emplace_back(year, std::move(entries));
  }
  schedule::TYearMap map{};
  size_t i = 0;
  for (auto _ : state) {
    const auto& [year, entries] = years[i++ % years.size()];
    schedule::BuildYearMap(map, year, entries);
    benchmark::DoNotOptimize(map.data());
  }
}
BENCHMARK(BM_BuildYearMap);

// The same from the table: its rows found under the calendar's lock, the
// block built and cached.
void BM_YearFromTable(benchmark::State& state) {
  TScheduleBench& bench = Bench();
  for (auto _ : state) {
    bench.Module->ClearYearMaps();
    benchmark::DoNotOptimize(bench.Module->GetYearMap(2030).get());
  }
}
BENCHMARK(BM_YearFromTable);

// The year table of a weekly mode: twelve months of 32 days with their
// texts and colours (days, hours or output), the overrides looked up.
void BM_NormValuesCommand(benchmark::State& state) {
  TScheduleBench& bench = Bench();
  const AnsiString mode = std::to_string(bench.Modes[static_cast<size_t>(state.range(0))]);
  const AnsiString type = std::to_string(state.range(1));
  const AnsiString mask = state.range(1) == 2 ? "7" : "0";
  Integer i = 0;
  for (auto _ : state)
    bench.Command("GetNormValues", "Mode=" + mode + ",Year=" + std::to_string(FirstYear + i++ % Years) + ",Type=" +
                                       type + ",Mask=" + mask);
}
BENCHMARK(BM_NormValuesCommand)->ArgsProduct({{0, 2}, {1, 2, 4}})->ArgNames({"mode", "type"})
    ->Unit(benchmark::kMicrosecond);

// The month calendar with the norms of every mode (50 in all), month after
// month: each mode's month is prepared anew.
void BM_MonthCalendarCommand(benchmark::State& state) {
  TScheduleBench& bench = Bench();
  bench.AddWeeklyModes(static_cast<Integer>(state.range(0)));
  Integer i = 0;
  for (auto _ : state) {
    const Integer month = i++ % (12 * Years);
    bench.Command("GetMonthCalendar", "Year=" + std::to_string(FirstYear + month / 12) + ",Month=" +
                                          std::to_string(month % 12 + 1));
  }
}
BENCHMARK(BM_MonthCalendarCommand)->Arg(50)->ArgName("modes")->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
