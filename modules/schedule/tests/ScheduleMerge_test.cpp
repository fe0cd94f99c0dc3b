// Work modes of another database carried over by the configuration's real
// merging manager: a second SQLite database is the source, connected as a
// script connects a merge; modes match by name (letter case aside) and, when
// asked, by subdivision, or come over whole with their rows, dates and
// parameters; older sources lack columns and tables; a failure while
// copying leaves no part of a mode behind.
#include "ScheduleFixture.h"

#include "DepartsX.h"
#include "MergeDataServer.h"
#include "ParamProcessor.h"
#include "XMLTreeItf.h"

namespace {

using namespace scheduletest;

// Members are called by one packed number, the module in the high 16 bits and the member in the
// low ones: 35 * 65536 + 2438 = 2296198.
constexpr Integer MergingModuleID = 35;
constexpr Integer otMergingManager = 2437;
constexpr Integer StartMember = 2438;
constexpr plat::TGUID DepartsClassID = "{55682830-87CC-41E5-95AA-B4EC38177C48}"_guid;

// Two databases are in play: Source is filled by the test through plain SQL, and the target is the
// fixture's own project. A test makes the source tables, fills them, calls ConnectMerge and only
// then asks Collate for target keys.
class ScheduleMergeTest : public TScheduleFixture {
 protected:
  // The substitute data server shares the real one's server list and has to sit in the project's
  // interfaces before Start(), so that whatever binds IDataServer from then on gets this one. The
  // administrator's session is made last and serves ConnectMerge.
  void SetUp() override {
    TScheduleFixture::SetUp();
    Source.reset(Connect("source.sqlite"));
    Sources = TComPtr<qrvtest::TMergeDataServer>(plat::Construct<qrvtest::TMergeDataServer>());
    Sources->Servers = Server->Servers;
    Project->Interfaces[qrv::IDataServer::IID] = TComPtr<qrv::IDataServer>(Sources.Get());
    Start();
    ASSERT_TRUE(Module);
    Admin = NewSession("admin");
    Admin->Admin = true;
  }
  // The manager is let go while its project still stands; the data server goes last, after the
  // base fixture has taken down what may still use it.
  void TearDown() override {
    Manager.Reset();
    TScheduleFixture::TearDown();
    Sources.Reset();
  }

  // The source tables as the module has them; old ones lack the
  // subdivision, the fixed norms and the parameters.
  void MakeSource(bool old) {
    // The column list is left open here and closed by the flag: an old source ends after UnitName,
    // a new one adds OrgTypeCls. The inserts give values by position, so their number must fit the
    // variant made.
    Source->ExecQuickQuery(AnsiString("create table WorkModes (ID integer primary key, Code integer, Name varchar(64), "
                                      "Options integer, ShortName varchar(16), UnitName varchar(8)") +
                           (old ? ")" : ", OrgTypeCls integer)"));
    Source->ExecQuickQuery("create table WorkModeMap (ID integer primary key, Code integer, Name varchar(32), "
                           "DayMask integer, ModeID integer, WorkRange integer, BreakRange integer, UnitNorm integer)");
    Source->ExecQuickQuery(AnsiString("create table WorkModeExtDates (ID integer primary key, ModeID integer, "
                                      "UsedDate integer, WorkRange integer, BreakRange integer, UnitNorm integer") +
                           (old ? ")" : ", HourNorm integer)"));
    // An old source lacks this whole table, not just a column. The ID here is that of the mode
    // itself, one row of extra parameters to a mode.
    if (!old) Source->ExecQuickQuery("create table WorkModeParams (ID integer primary key, Koeffitsient integer)");
  }
  // Connects the merge to the source, with the merge's default
  // subdivision and the module's own switch.
  void ConnectMerge(Integer defaultOrg, bool useOrgTypeCls) {
    // Fills the merge's parameter tree first, then starts the merge through a script call. The
    // asserts inside only leave this method, so a test goes on after a failed connection and fails
    // again at its first Collate.
    Manager = Bind<qrv::IMergingManager>();
    ASSERT_TRUE(Manager);
    TComPtr<qrv::IXMLNodes> params;
    ASSERT_TRUE(Manager->GetParams(params) && params);
    qrv::TXMLNodes* merging = params->Get_Handle()->NodeByName("Merging", true);
    // This code is given to source modes that have no subdivision of their own: with 500000000
    // here, a mode stored with 0 arrives with 500000000.
    merging->SetIntVal("OrgTypeCls", defaultOrg);
    // The merge opens the same file that Source already has open, by its path and not through the
    // Source object.
    merging->NodeByName("Connections\\Src", true)->SetValue("DataBase", Folder.File("source.sqlite"));
    merging->NodeByName("modules\\schedule", true)->SetBoolVal("UseOrgTypeCls", useOrgTypeCls);
    TComPtr<qrv::IImplementator> names;
    ASSERT_TRUE(plat::SUCCEEDED(Manager->QueryInterface(qrv::IImplementator::IID, names.PPV())));
    TComPtr<qrv::IProcessor> frame(plat::Construct<qrv::TParamProcessor>(Admin.Get()));
    // The start member takes no arguments and answers in the frame's integer result, where 1 means
    // connected. The frame belongs to the administrator's session.
    names->GetResult(frame.Get(), MergingModuleID * 65536 + StartMember, otMergingManager, 0);
    ASSERT_EQ(1, frame->GetIntResult()) << "the merge connected";
  }
  // Turns the ID of a source mode into the ID of a target mode, copying the mode if no match is
  // found. It returns 0 when the source has no such mode. 2004 is the work mode's object type.
  Integer Collate(Integer sourceMode) { return Manager->CollatePrjTypeKey(sourceMode, 2004, ScheduleClassID); }
  AnsiString Target(const AnsiString& sql) { return DataScalar(sql); }
  // Puts a mode's rows and dates into one text, "rows / dates". The inner selects fix the order,
  // so the text doesn't depend on the order of insertion. A null in any joined column would make
  // the whole row drop out of group_concat, so a column left null shows up as a missing row.
  AnsiString Rows(Integer modeID) {
    const AnsiString id = std::to_string(modeID);
    return Target("select group_concat(Code || ':' || Name || ':' || DayMask || ':' || WorkRange || ':' || BreakRange "
                  "|| ':' || UnitNorm, '|') from (select * from WorkModeMap where ModeID = " + id + " order by Code)") +
           " / " +
           Target("select group_concat(UsedDate || ':' || WorkRange || ':' || BreakRange || ':' || UnitNorm || ':' || "
                  "HourNorm, '|') from (select * from WorkModeExtDates where ModeID = " + id + " order by UsedDate)");
  }
  // The two short texts go through coalesce because joining a null in SQL makes the whole result
  // null; an empty and a null short name therefore read the same here.
  AnsiString Mode(Integer modeID) {
    return Target("select Code || ':' || Name || ':' || Options || ':' || coalesce(ShortName, '') || ':' || "
                  "coalesce(UnitName, '') || ':' || OrgTypeCls from WorkModes where ID = " + std::to_string(modeID));
  }

  dbgate::TCfgQueryManagerPtr Source;
  TComPtr<qrvtest::TMergeDataServer> Sources;
  // Bound by ConnectMerge and empty before it, so Collate can't be called earlier.
  TComPtr<qrv::IMergingManager> Manager;
  TComPtr<TSession> Admin;
};

// Modes 10 to 12 cover the three outcomes: a match with a mode already there, a full copy, and a
// match with a copy made a moment ago. Mode 13 is not asked for, and the counts of modes show that
// it stays behind.
TEST_F(ScheduleMergeTest, ModesMatchByNameOrComeOverWhole) {
  AddParameter(301, "Koeffitsient", "1");
  Restart();
  const Integer existing = AddMode(1, 1, "Пятидневка");
  MakeSource(false);
  // Mode 10 differs from the existing one in letter case, code and short name, so only the name
  // can make it match. Mode 12 repeats the name of 11 in lower case.
  Source->ExecQuickQuery("insert into WorkModes values (10, 5, 'ПЯТИДНЕВКА', 1, 'П', '', 0), "
                         "(11, 6, 'Сменный', 0, 'См', 'шт', 0), (12, 7, 'сменный', 1, '', '', 0), "
                         "(13, 8, 'Ночной', 0, 'Н', 'ч', 300000000)");
  // Rows 1 to 3 belong to mode 11; row 4 hangs on mode 10, which matches, and so must not arrive.
  // The mask 8323072 is the seven weekday bits, 127 * 65536, and 41877504 adds the holiday bit
  // 33554432 to them.
  Source->ExecQuickQuery("insert into WorkModeMap values (1, 100, 'Смена', 8323072, 11, " + std::to_string(TR(8, 0, 20, 0)) +
                         ", " + std::to_string(TR(12, 0, 13, 0)) + ", 15), (2, 200, 'Отсыпной', 8323072, 11, 0, 0, 0), "
                         "(3, 9901, 'Праздник', 41877504, 11, 0, 0, 0), (4, 100, 'Чужая', 0, 10, 0, 0, 0)");
  // The second date is all zeros: a date without hours is still a change to the schedule and has
  // to be copied like the first.
  Source->ExecQuickQuery("insert into WorkModeExtDates values (1, 11, " + std::to_string(Day(2025, 5, 5)) + ", " +
                         std::to_string(TR(9, 0, 15, 0)) + ", 0, 3, 300), (2, 11, " + std::to_string(Day(2025, 6, 1)) +
                         ", 0, 0, 0, 0)");
  Source->ExecQuickQuery("insert into WorkModeParams values (11, 42), (10, 7)");
  ConnectMerge(0, false);

  EXPECT_EQ(existing, Collate(10)) << "a name that differs only in letter case matches";
  EXPECT_EQ("1", Target("select count(*) from WorkModes"));
  // The source holds 7 for mode 10, so a 0 here proves that a match leaves the target mode's
  // parameters alone.
  EXPECT_EQ(0, Modes->GetWorkModeValue(existing, "Koeffitsient")) << "nothing copied to a mode that matched";
  const Integer shift = Collate(11);
  EXPECT_GT(shift, existing);
  EXPECT_EQ("6:Сменный:0:См:шт:0", Mode(shift));
  EXPECT_EQ("100:Смена:8323072:" + std::to_string(TR(8, 0, 20, 0)) + ":" + std::to_string(TR(12, 0, 13, 0)) +
                ":15|200:Отсыпной:8323072:0:0:0|9901:Праздник:41877504:0:0:0 / " + std::to_string(Day(2025, 5, 5)) +
                ":" + std::to_string(TR(9, 0, 15, 0)) + ":0:3:300|" + std::to_string(Day(2025, 6, 1)) + ":0:0:0:0",
            Rows(shift))
      << "codes, masks, ranges, norms and dates kept";
  EXPECT_EQ(42, Modes->GetWorkModeValue(shift, "Koeffitsient"));
  // Its own code 7 and option 1 are dropped: by now the target has "Сменный" from mode 11, and the
  // search by name finds that copy.
  EXPECT_EQ(shift, Collate(12)) << "a second source mode of the name maps to the first one's copy";
  EXPECT_EQ(shift, Collate(11)) << "the manager keeps the pair";
  EXPECT_EQ("2", Target("select count(*) from WorkModes"));
  EXPECT_EQ(0, Collate(99)) << "no such source mode";
  WordBool added = 0;
  // The helper hands a key of a foreign type back unchanged, 77 for 77, where an unknown work mode
  // gives 0.
  EXPECT_EQ(77, Module->GetMergingHelper(Manager.Get())->Collate(2005, 77, added)) << "another type is not the module's";
  EXPECT_EQ(1, Module->GetMergingHelper(Manager.Get())->Options(2004));
  EXPECT_EQ(0, Module->GetMergingHelper(Manager.Get())->Options(2005));
  // The copy is what every session's mappers read.
  TComPtr<TSession> clerk = NewSession("clerk");
  // The date's range 9:00 to 15:00 alone would make 360 minutes; the copied norm of 300 wins. A
  // new session reads it, so the copy isn't visible to the merging session only.
  EXPECT_EQ(300, Mapper(clerk.Get(), shift)->GetDayValue(Day(2025, 5, 5), qrv::wmkMinutes, 1));
}

// The subdivisions of the source come over through the subdivisions
// module's own merge (by name, into this tree); a mode then matches only a
// mode of the subdivision its own one became.
TEST_F(ScheduleMergeTest, WithUseOrgTypeClsTheSubdivisionMustMatchToo) {
  MakeSource(false);
  // The subdivision names live in a string table: Name holds -1 and -2, the IDs of the two strings
  // negated.
  Source->ExecQuickQuery("create table Str064 (ID integer primary key, StrVal varchar(64))");
  Source->ExecQuickQuery("insert into Str064 (ID, StrVal) values (1, 'Цех'), (2, 'Склад')");
  Source->ExecQuickQuery("create table Departaments (ID integer primary key, Code integer, Name integer, Image "
                         "integer, KeyNo integer, Options integer, DepTypes integer, ShortName varchar(16), "
                         "FullName varchar(255), RefTitle integer, FromDate integer, TillDate integer)");
  Source->ExecQuickQuery("insert into Departaments (ID, Code, Name) values (1, 100000000, -1), (2, 200000000, -2)");
  // Modes 10 and 11 have one name but different subdivisions, so a search by name alone would
  // confuse them. Mode 12 has no subdivision and tests the default.
  Source->ExecQuickQuery("insert into WorkModes values (10, 1, 'Дневной', 1, '', '', 100000000), "
                         "(11, 2, 'дневной', 1, '', '', 200000000), (12, 3, 'Общий', 1, '', '', 0)");
  ConnectMerge(500000000, true);
  // The store is collated first because its code in the target is needed below, to place an
  // existing mode in that subdivision.
  const Integer store = Manager->CollatePrjTypeKey(200000000, qrv::otDepartmentCode, DepartsClassID);
  ASSERT_NE(0, store);
  const Integer theirs = AddMode(1, 1, "Дневной");
  {
    // The hold covers the search, the change and the saving, since rec points to a record of the
    // shared set. The block ends before Collate, so the merge doesn't meet a lock still held by
    // the test.
    qrv::TDataWriteHold hold(Module->ssWorkModes());
    void* rec = nullptr;
    ASSERT_TRUE(Module->ssWorkModes()->FindInt32KeyBuffer(theirs, rec));
    Module->ssWorkModes()->FieldByName("OrgTypeCls")->SetAsInteger(rec, store);
    ASSERT_TRUE(Module->ssWorkModes()->ModifyRecord(rec));
  }
  // Mode 10 belongs to the workshop and the existing "Дневной" to the store: equal names, unequal
  // subdivisions, so a copy is made.
  const Integer copied = Collate(10);
  EXPECT_NE(theirs, copied) << "the same name in another subdivision is not taken";
  const Integer workshop = Manager->CollatePrjTypeKey(100000000, qrv::otDepartmentCode, DepartsClassID);
  EXPECT_NE(0, workshop);
  EXPECT_NE(store, workshop);
  EXPECT_EQ("1:Дневной:1:::" + std::to_string(workshop), Mode(copied)) << "the subdivision as it came over";
  // Mode 11 is of the store in the source, which became the store's code here, and its name
  // differs only in case: both conditions hold.
  EXPECT_EQ(theirs, Collate(11));
  EXPECT_EQ("3:Общий:1:::500000000", Mode(Collate(12))) << "a mode for everybody goes to the merge's subdivision";
}

TEST_F(ScheduleMergeTest, OldSourcesMergeWithoutTheColumnsTheyLack) {
  AddParameter(301, "Koeffitsient", "1");
  Restart();
  MakeSource(true);
  // Six values, as the old table has no OrgTypeCls; the copy must get 0 for it, the default passed
  // to ConnectMerge.
  Source->ExecQuickQuery("insert into WorkModes values (10, 4, 'Старый', 1, 'С', 'м')");
  // 5, 6 and 7 are simply distinct numbers, so a swap of the two ranges or the norm would show in
  // the text compared below.
  Source->ExecQuickQuery("insert into WorkModeMap values (1, 100, 'Смена', 65536, 10, 5, 6, 7)");
  Source->ExecQuickQuery("insert into WorkModeExtDates values (1, 10, " + std::to_string(Day(2024, 1, 9)) + ", 1, 2, 3)");
  ConnectMerge(0, false);
  const Integer copied = Collate(10);
  EXPECT_EQ("4:Старый:1:С:м:0", Mode(copied));
  EXPECT_EQ("100:Смена:65536:5:6:7 / " + std::to_string(Day(2024, 1, 9)) + ":1:2:3:0", Rows(copied));
  // The parameter exists in the target and the source has no table of parameters: the merge goes
  // through without it and adds no row.
  EXPECT_EQ("0", Target("select count(*) from WorkModeParams"));
}

TEST_F(ScheduleMergeTest, AFailureWhileCopyingLeavesNoPartialMode) {
  AddParameter(301, "Koeffitsient", "1");
  Restart();
  MakeSource(false);
  Source->ExecQuickQuery("insert into WorkModes values (10, 4, 'Сменный', 0, '', '', 0)");
  Source->ExecQuickQuery("insert into WorkModeMap values (1, 100, 'Смена', 65536, 10, 5, 6, 7), "
                         "(2, 200, 'Отдых', 65536, 10, 0, 0, 0)");
  // Two dates, so that the failure comes after one date has already been written, with the mode
  // there before it.
  Source->ExecQuickQuery("insert into WorkModeExtDates values (1, 10, 45000, 1, 2, 3, 4), (2, 10, 45001, 1, 2, 3, 4)");
  Source->ExecQuickQuery("insert into WorkModeParams values (10, 42)");
  // The second date is refused: everything before it goes back.
  System->ExecQuickQuery("create trigger NoDate before insert on WorkModeExtDates when new.UsedDate = 45001 "
                         "begin select raise(abort, 'дата запрещена'); end");
  ConnectMerge(0, false);
  // The order is modes, rows, dates, parameters; the same query is used for the empty state and
  // for the full copy.
  const AnsiString empty = "0|0|0|0";
  const AnsiString counts = "select (select count(*) from WorkModes) || '|' || (select count(*) from WorkModeMap) || "
                            "'|' || (select count(*) from WorkModeExtDates) || '|' || "
                            "(select count(*) from WorkModeParams)";
  // In SQLite raise(abort) undoes only the statement that failed. The earlier inserts go away only
  // if the copying itself rolls them back, which is what the counts check.
  EXPECT_THROW(Collate(10), plat::Exception);
  EXPECT_EQ(empty, Target(counts));
  EXPECT_EQ(0, Module->FindModeByName("Сменный", 0, false)) << "nor in the module's memory";
  {
    // The module keeps the rows in memory as well as in the database, so this set is checked apart
    // from the SQL counts, under a read hold released before the next attempt.
    qrv::TDataReadHold hold(Module->ssWorkModeMap());
    EXPECT_EQ(0, Module->ssWorkModeMap()->RecordCount());
  }
  System->ExecQuickQuery("drop trigger NoDate");
  // The same manager tries again without a new connection. It must not have remembered a pair for
  // mode 10 from the failed attempt, or no copy would be made now.
  const Integer copied = Collate(10);
  EXPECT_GT(copied, 0);
  EXPECT_EQ("1|2|2|1", Target(counts));
  EXPECT_EQ(42, Modes->GetWorkModeValue(copied, "Koeffitsient"));
}

}  // namespace
