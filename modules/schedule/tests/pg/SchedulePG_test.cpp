// The work-schedules library loaded through the registration file over
// PostgreSQL (DBGate_PG in the throwaway cluster): its tables made and
// written there, the extra-parameters table, the calendar seeded and
// changed there, read back by a fresh start, and a mode deleted with all
// its rows in one transaction.
#include "PGTestCluster.h"
#include "StoreFixture.h"

#include "CalcRange.h"
#include "DataMan.h"
#include "DateTime.h"
#include "ParamServicesX.h"
#include "PayTimes.h"
#include "ScheduleX.h"

namespace {

using namespace storetest;

// The low three bits of WorkedHours choose which kinds of hours the mapper adds up; the lowest of
// them also lets a fixed hour norm count.
constexpr Integer Worked = 0x10000000, WorkedHours = 0x10000007;
constexpr Integer Working = 0x1000000, Holiday = 0x2000000, DayOff = 0x4000000, AllWeek = 0x7F0000;

Integer Day(Integer year, Integer month, Integer day) {
  return static_cast<Integer>(plat::EncodeDate(static_cast<plat::Word>(year), static_cast<plat::Word>(month),
                                               static_cast<plat::Word>(day)));
}

// Times are packed as minutes since midnight: 8:00 to 17:00 goes in as 480 and 1020.
Integer TR(Integer h1, Integer m1, Integer h2, Integer m2) {
  return qrv::TTimeRange(static_cast<plat::Word>(h1 * 60 + m1), static_cast<plat::Word>(h2 * 60 + m2)).TimeRange;
}

// Runs the module with both stores, data and configuration, on PostgreSQL. The stores are
// exchanged before Start, so the module is bound with the new managers already in place.
class SchedulePGTest : public TStoreFixture {
 protected:
  void SetUp() override {
    TStoreFixture::SetUp();
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    Replace(0, System, test + "-data");
    Replace(1, Config, test + "-config");
    Start();
  }
  void TearDown() override {
    Modes.Reset();
    Module.Reset();
    TStoreFixture::TearDown();
  }
  // Server keeps a bare pointer while holder owns the manager, so the slot is switched to the
  // connected new manager before the move lets the former one go.
  void Replace(Integer server, dbgate::TCfgQueryManagerPtr& holder, const std::string& key) {
    dbgate::TCfgQueryManagerPtr manager(dbgate::LoadQueryManager("PG"));
    for (const auto& [name, value] : pgtest::Params(key)) manager->SetDBParams(name, value);
    manager->SetConnected(plat::WordTrue);
    Server->Servers[server] = manager.get();
    holder = std::move(manager);
  }
  void Start() {
    Modes = Bind<qrv::IWorkModes>();
    ASSERT_TRUE(Modes);
    ASSERT_TRUE(plat::SUCCEEDED(Modes->QueryInterface(qrv::IProjectModule::IID, Module.PPV())));
  }
  // Answers after a restart have to come from the database. The fixture's references and the
  // sessions' contexts go first, so that they do not keep the old module's objects alive past
  // StopModules.
  void Restart() {
    Modes.Reset();
    Module.Reset();
    for (TComPtr<TSession>& session : Sessions) session->FreeContexts();
    StopModules();
    Start();
  }
  qrv::TDataManager* Table(const char* name) {
    plat::TObject* found = nullptr;
    EXPECT_TRUE(Module->GetDataManager(plat::AnsiToUnicode(name), found));
    return dynamic_cast<qrv::TDataManager*>(found);
  }
  // Returns the ID found in the record after the insert; none of the callers passes one in values.
  Integer Insert(const char* table, std::initializer_list<std::pair<const char*, Integer>> values) {
    qrv::TDataManager* dm = Table(table);
    void* rec = dm->CreateRecord();
    for (const auto& [field, value] : values) dm->FieldByName(field)->SetAsInteger(rec, value);
    EXPECT_TRUE(dm->InsertRecordWithLock(rec));
    return dm->FieldByName("ID")->GetAsInteger(rec);
  }
  // Makes mode 0 in eight rows: Monday to Friday from 8 to 17 less an hour's break, 480 minutes a
  // day, two rows of days off, and a row for special days.
  void AddStandardMode() {
    for (Integer day = 0; day < 5; ++day)
      Insert("ssWorkModeMap", {{"ModeID", 0}, {"Code", (day + 1) * 100}, {"DayMask", Working},
                               {"WorkRange", TR(8, 0, 17, 0)}, {"BreakRange", TR(12, 0, 13, 0)}});
    Insert("ssWorkModeMap", {{"ModeID", 0}, {"Code", 600}, {"DayMask", DayOff}});
    Insert("ssWorkModeMap", {{"ModeID", 0}, {"Code", 700}, {"DayMask", DayOff}});
    // This row has no work range, so a day it matches yields no hours; that is how holidays drop
    // out of the sums below.
    Insert("ssWorkModeMap", {{"ModeID", 0}, {"Code", 9901}, {"DayMask", AllWeek | Holiday | DayOff}});
  }
  // Zeros after the month ask for the month as a whole, which the mapper sums through
  // GetRangeValue.
  Integer MonthMinutes(TSession* session, Integer year, Integer month) {
    TComPtr<qrv::IWorkModeMapper> mapper;
    EXPECT_TRUE(Modes->GetWorkModeMapper(session, 0, mapper));
    qrv::TCalcRangeConfig config;
    qrv::ResetDefaultCalcRange(config);
    return mapper->GetRangeValue(qrv::CreateRange(config, year, month, 0, 0, 0).Range, qrv::wmkMinutes, WorkedHours);
  }
  AnsiString DataScalar(const AnsiString& sql) { return Scalar(System.get(), sql); }

  TComPtr<qrv::IWorkModes> Modes;
  TComPtr<qrv::IProjectModule> Module;
};

TEST_F(SchedulePGTest, ModeTablesAndParametersAreKeptInTheDatabase) {
  TComPtr<qrv::IParamSettings> settings = Bind<qrv::IParamSettings>();
  ASSERT_TRUE(settings);
  const Integer set = settings->FindParamSet("Графики работ\\Дополнительные параметры", plat::WordTrue);
  Config->ExecQuickQuery("insert into ParamSet (ID, ParamMapID, Name, ShortName, OrderNo) values (301, " +
                         std::to_string(set) + ", 'П', 'Коэффициент', 1)");
  const Integer weekly = Insert("ssWorkModes", {{"Code", 5}, {"Options", 1}});
  AddStandardMode();
  Insert("ssWorkModeExtDates", {{"ModeID", 0}, {"UsedDate", Day(2025, 5, 5)}, {"HourNorm", 300}});
  Restart();
  Modes->SetWorkModeValue(weekly, "Коэффициент", 12);
  EXPECT_EQ(1, Modes->GetWorkModeValue(weekly, "Опции"));
  EXPECT_EQ(12, Modes->GetWorkModeValue(weekly, "Коэффициент"));
  // The column carries the parameter's Russian name in Latin letters: Коэффициент is kept as
  // Koeffitsient.
  EXPECT_EQ("12", DataScalar("select Koeffitsient from WorkModeParams where ID = " + std::to_string(weekly)));
  TComPtr<TSession> clerk = NewSession("clerk");
  // 5 May 2025 is a Monday whose norm of 300 replaces 480 minutes: 22 * 480 - 180 = 10380.
  EXPECT_EQ(22 * 480 - 180, MonthMinutes(clerk.Get(), 2025, 5)) << "the override of 5 May read back";
  Restart();
  EXPECT_EQ(12, Modes->GetWorkModeValue(weekly, "Коэффициент"));
  EXPECT_EQ("8", DataScalar("select count(*) from WorkModeMap"));
}

TEST_F(SchedulePGTest, TheCalendarIsSeededAndChangedInTheDatabase) {
  AddStandardMode();
  qrv::TCalcRangeConfig config;
  qrv::ResetDefaultCalcRange(config);
  // Year 0 makes the feast annual; the first question about a year turns the three of them into
  // dated rows of that year.
  for (Integer day : {1, 2, 7}) Insert("ssFeast", {{"Range", qrv::CreateRange(config, 0, 1, day, 0, 0).Range}, {"DayMask", Holiday}});
  TComPtr<TSession> clerk = NewSession("clerk");
  // January 2027: 21 weekdays, the 1st and the 7th of them holidays.
  EXPECT_EQ(19 * 480, MonthMinutes(clerk.Get(), 2027, 1));
  // 2 January 2027 is a Saturday: it costs no working day but still gets its row.
  EXPECT_EQ("3", DataScalar("select count(*) from CurFeast"));
  // A script's change of a dated row shows at the next answer.
  qrv::TDataManager* feasts = Table("ssCurFeast");
  {
    // The hold covers both the search and the write, and the inner block ends it before the next
    // question is asked.
    qrv::TDataWriteHold hold(feasts);
    void* rec = nullptr;
    ASSERT_TRUE(feasts->FindInt32OrderBuffer(Day(2027, 1, 7), rec));
    feasts->FieldByName("DayMask")->SetAsInteger(rec, Working);
    ASSERT_TRUE(feasts->ModifyRecord(rec));
  }
  EXPECT_EQ(20 * 480, MonthMinutes(clerk.Get(), 2027, 1));
  Restart();
  // Seeding again from the annual feasts would make 7 January a holiday once more and bring the
  // answer back to 19 * 480 = 9120 instead of 9600.
  EXPECT_EQ(20 * 480, MonthMinutes(clerk.Get(), 2027, 1)) << "no second seeding";
  EXPECT_EQ("3", DataScalar("select count(*) from CurFeast"));
}

TEST_F(SchedulePGTest, AModeIsDeletedWholeOrNotAtAll) {
  TComPtr<qrv::IParamSettings> settings = Bind<qrv::IParamSettings>();
  ASSERT_TRUE(settings);
  const Integer set = settings->FindParamSet("Графики работ\\Дополнительные параметры", plat::WordTrue);
  Config->ExecQuickQuery("insert into ParamSet (ID, ParamMapID, Name, ShortName, OrderNo) values (301, " +
                         std::to_string(set) + ", 'П', 'Koeffitsient', 1)");
  Restart();
  const Integer mode = Insert("ssWorkModes", {{"Code", 5}, {"Options", 1}});
  for (Integer day = 1; day <= 5; ++day)
    Insert("ssWorkModeMap", {{"ModeID", mode}, {"Code", day * 100}, {"DayMask", Working}, {"WorkRange", TR(8, 0, 16, 0)}});
  Insert("ssWorkModeExtDates", {{"ModeID", mode}, {"UsedDate", Day(2025, 5, 5)}, {"HourNorm", 300}});
  Modes->SetWorkModeValue(mode, "Koeffitsient", 3);
  TComPtr<TSession> admin = NewSession("admin");
  admin->Admin = true;
  const AnsiString counts = "select (select count(*) from WorkModes) || '|' || (select count(*) from WorkModeMap) || "
                            "'|' || (select count(*) from WorkModeExtDates) || '|' || "
                            "(select count(*) from WorkModeParams)";
  ASSERT_EQ("1|5|1|1", DataScalar(counts));
  // The trigger guards only WorkModes, so rows removed from the other tables earlier in the same
  // command have to come back with the rollback.
  System->ExecQuickQuery("create function schedule_no_delete() returns trigger as $$ begin "
                         "raise exception 'no delete'; end $$ language plpgsql");
  System->ExecQuickQuery("create trigger NoModeDelete before delete on WorkModes for each row "
                         "execute function schedule_no_delete()");
  const AnsiString remove = "Command=Delete,ID=" + std::to_string(mode);
  EXPECT_THROW(Run(Module.Get(), admin.Get(), "ChangeTreeNodes", remove), plat::Exception);
  EXPECT_EQ("1|5|1|1", DataScalar(counts)) << "the rows deleted before the failure came back";
  // The module's own answer must agree with the restored tables, not only the tables themselves.
  EXPECT_EQ(3, Modes->GetWorkModeValue(mode, "Koeffitsient"));
  System->ExecQuickQuery("drop trigger NoModeDelete on WorkModes");
  // The same command now succeeds, so the failed attempt left nothing that blocks a later delete.
  Run(Module.Get(), admin.Get(), "ChangeTreeNodes", remove);
  EXPECT_EQ("0|0|0|0", DataScalar(counts));
  EXPECT_EQ(0, Modes->GetWorkModeValue(mode, "Koeffitsient"));
}

}  // namespace
