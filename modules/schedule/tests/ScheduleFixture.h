// The work-schedules module over the SQLite databases of the store fixture:
// the module made from its objects linked into the test (so that its
// calendar and date operations can be called), the modules it binds
// (strings, configuration, registries) loaded through the registration
// file. Helpers write work modes and day rows through the module's own data
// managers, as the client's grid does, and build the synthetic modes the
// tests share.
#pragma once
#include "CalcRange.h"
#include "CfgRegistry.h"
#include "CompactFloat.h"
#include "DateUtils.h"
#include "DataMan.h"
#include "DateTime.h"
#include "ParamServicesX.h"
#include "PayTimes.h"
#include "StoreFixture.h"
#include "mSchedule.h"

namespace scheduletest {

using namespace storetest;
using schedule::TpmSchedule;
using schedule::TWorkModeMapper;
using plat::operator""_guid;

constexpr plat::TGUID ScheduleClassID = "{9F7D54A0-6161-11D4-91A4-000021670179}"_guid;

// Masks of the calendar and the mappers' filters.
constexpr Integer Worked = 0x10000000;
constexpr Integer WorkedHours = 0x10000007;
constexpr Integer Working = 0x1000000;
constexpr Integer Holiday = 0x2000000;
constexpr Integer DayOff = 0x4000000;
constexpr Integer ShortDay = 0x8000000;
constexpr Integer AllWeek = 0x7F0000;
constexpr Integer Monday = 0x10000, Tuesday = 0x20000, Wednesday = 0x40000, Thursday = 0x80000,
                  Friday = 0x100000, Saturday = 0x200000, Sunday = 0x400000;

inline Integer Day(Integer year, Integer month, Integer day) {
  return static_cast<Integer>(plat::EncodeDate(static_cast<plat::Word>(year), static_cast<plat::Word>(month),
                                               static_cast<plat::Word>(day)));
}

// A time range from hours and minutes; the end may be 24:00.
inline Integer TR(Integer h1, Integer m1, Integer h2, Integer m2) {
  return qrv::TTimeRange(static_cast<plat::Word>(h1 * 60 + m1), static_cast<plat::Word>(h2 * 60 + m2)).TimeRange;
}

// Day, evening and night minutes of a compact time as "d/e/n".
inline std::string Parts(Integer compact) {
  const qrv::TCompactTime time{compact};
  return std::to_string(time.Time(1)) + "/" + std::to_string(time.Time(2)) + "/" + std::to_string(time.Time(4));
}

class TScheduleFixture : public TStoreFixture {
 protected:
  void SetUp() override {
    TStoreFixture::SetUp();
    LeaveOutScriptMachine();
    qrvtest::TFakeProjectManager* project = Project.Get();
    Project->OnCreateModule = [this, project](const plat::TGUID& clsid, TComPtr<plat::IInterface>& module) {
      if (!(clsid == ScheduleClassID)) return pmtest::CreateStartedModule(project, clsid, module);
      auto* made = plat::Construct<TpmSchedule>(nullptr);
      Made.push_back(made);
      made->InitItf(project);
      module = TComPtr<plat::IInterface>(static_cast<qrv::IWorkModes*>(made));
      return true;
    };
  }
  void TearDown() override {
    Modes.Reset();
    TStoreFixture::TearDown();
    FreeMade();
  }

  // The module, bound as other modules bind it.
  TpmSchedule* Start() {
    Modes = Bind<qrv::IWorkModes>();
    EXPECT_TRUE(Modes);
    return Module = Made.empty() ? nullptr : Made.back();
  }
  // Every module stopped and started again over the same databases.
  TpmSchedule* Restart() {
    Modes.Reset();
    for (TComPtr<TSession>& session : Sessions) session->FreeContexts();
    StopModules();
    FreeMade();
    return Start();
  }
  void FreeMade() {
    for (TpmSchedule* module : Made) plat::Free(module);
    Made.clear();
    Module = nullptr;
  }

  void WriteConfigBoolean(const AnsiString& path, const AnsiString& name, bool value) {
    qrv::TRegistryHelper helper(Project.Get());
    ASSERT_TRUE(helper.OpenPath(path, qrv::IConfigRegistry::IID));
    helper.WriteBoolean(name, value);
  }
  void UseOneHourBefore(bool on) { WriteConfigBoolean("Конфигурация\\Табельный учет", "Предпраздничный час", on); }

  // ---- rows through the module's data managers
  using TValues = std::initializer_list<std::pair<const char*, Integer>>;
  static Integer Insert(qrv::TDataManager* dm, TValues values, const AnsiString& name = AnsiString()) {
    void* rec = dm->CreateRecord();
    for (const auto& [field, value] : values) dm->FieldByName(field)->SetAsInteger(rec, value);
    if (!name.empty()) dm->FieldByName("Name")->SetAsString(rec, name);
    EXPECT_TRUE(dm->InsertRecordWithLock(rec));
    return dm->FieldByName("ID")->GetAsInteger(rec);
  }
  Integer AddMode(Integer code, Integer options, const AnsiString& name = "Режим") {
    return Insert(Module->ssWorkModes(), {{"Code", code}, {"Options", options}}, name);
  }
  Integer AddRow(Integer modeID, Integer code, Integer dayMask, Integer work, Integer pause = 0, Integer unit = 0) {
    return Insert(Module->ssWorkModeMap(),
                  {{"ModeID", modeID}, {"Code", code}, {"DayMask", dayMask}, {"WorkRange", work},
                   {"BreakRange", pause}, {"UnitNorm", unit}});
  }
  // A weekly mode: base rows Monday to Friday with work and pause, and
  // (with weekend) Saturday and Sunday rows without hours; the common
  // variant 99.01 takes holidays and days off with no hours.
  void AddWeeklyRows(Integer modeID, Integer work, Integer pause, bool weekend) {
    const Integer days[] = {Monday, Tuesday, Wednesday, Thursday, Friday};
    for (Integer i = 0; i < 5; ++i) AddRow(modeID, (i + 1) * 100, days[i] | Working, work, pause);
    if (weekend) {
      AddRow(modeID, 600, Saturday | DayOff, 0);
      AddRow(modeID, 700, Sunday | DayOff, 0);
    }
    AddRow(modeID, 9901, AllWeek | Holiday | DayOff, 0);
  }
  // The standard mode (ID 0): 08:00-17:00 less 12:00-13:00 on weekdays.
  void AddStandardMode() { AddWeeklyRows(0, TR(8, 0, 17, 0), TR(12, 0, 13, 0), true); }
  // The 40-hour standard mode (ID 0), a 36-hour mode of five base rows
  // (08:00-16:12 with the same break: 432 minutes) and a 24-hour mode of
  // seven (08:00-12:48).
  void AddHourModes() {
    AddStandardMode();
    Mode36 = AddMode(36, 1, "36 часов");
    AddWeeklyRows(Mode36, TR(8, 0, 16, 12), TR(12, 0, 13, 0), false);
    Mode24 = AddMode(24, 1, "24 часа");
    AddWeeklyRows(Mode24, TR(8, 0, 12, 48), 0, true);
  }
  // May 2025: 1 and 9 May holidays, Friday 2 May a day off, 8 May a short
  // day, Saturday 31 May worked as a Friday.
  void UseMay2025() {
    SetDay(Day(2025, 5, 1), Holiday, "Праздник Весны и Труда");
    SetDay(Day(2025, 5, 2), DayOff);
    SetDay(Day(2025, 5, 8), ShortDay);
    SetDay(Day(2025, 5, 9), Holiday, "День Победы");
    SetDay(Day(2025, 5, 31), Working | Friday);
  }
  // A parameter of the work modes' group, made through the parameter
  // service as the configuration's editor makes it.
  void AddParameter(Integer id, const AnsiString& shortName, const AnsiString& dataType = "null") {
    TComPtr<qrv::IParamSettings> settings = Bind<qrv::IParamSettings>();
    ASSERT_TRUE(settings);
    const Integer set = settings->FindParamSet(schedule::WorkModeParamsPath, plat::WordTrue);
    ASSERT_NE(0, set);
    Config->ExecQuickQuery("insert into ParamSet (ID, ParamMapID, Name, ShortName, DataType, OrderNo) values (" +
                           std::to_string(id) + ", " + std::to_string(set) + ", 'П', '" + shortName + "', " + dataType + ", " +
                           std::to_string(id) + ")");
  }

  // Sessions' mappers through the interface.
  TComPtr<qrv::IWorkModeMapper> Mapper(TSession* session, Integer modeID) {
    TComPtr<qrv::IWorkModeMapper> mapper;
    EXPECT_TRUE(Modes->GetWorkModeMapper(session, modeID, mapper));
    return mapper;
  }
  Integer Month(Integer year, Integer month) const {
    return qrv::CreateRange(Module->CalcRangeCfg(), year, month, 0, 0, 0).Range;
  }
  // A dated change of the calendar, as the client stores it.
  void SetDay(Integer date, Integer mask, const AnsiString& name = AnsiString()) {
    Module->StoreDayParams(nullptr, date, mask, name, false, false);
  }
  AnsiString DataScalar(const AnsiString& sql) { return Scalar(System.get(), sql); }
  AnsiString ConfScalar(const AnsiString& sql) { return Scalar(Config.get(), sql); }

  std::vector<TpmSchedule*> Made;
  TpmSchedule* Module = nullptr;
  TComPtr<qrv::IWorkModes> Modes;
  Integer Mode36 = 0;
  Integer Mode24 = 0;
};

// The module started, with a plain user's session to ask it through.
class TClerkScheduleFixture : public TScheduleFixture {
 protected:
  void SetUp() override {
    TScheduleFixture::SetUp();
    Start();
    ASSERT_TRUE(Module);
    Clerk = NewSession("clerk");
  }
  TComPtr<TSession> Clerk;
};

}  // namespace scheduletest
