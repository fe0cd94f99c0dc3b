// The module's frame: its registration, its tables and their statements,
// the extra-parameters table built from the parameter group, the texts and
// the calculated norms of day rows.
#include "ScheduleFixture.h"

#include "IdentNames.h"
#include "LevelImages.h"
#include "ModuleLoader.h"
#include "ParamServicesX.h"
#include "RegistryInf.h"

namespace {

using namespace scheduletest;

// Each test starts the module on the fixture's databases and then looks at what the start has
// built: tables, statements, fields and images. Data that shapes a table, such as the parameters,
// has to be in place before a start, so tests that add it restart the module.
class ScheduleTablesTest : public TScheduleFixture {
 protected:
  void SetUp() override {
    TScheduleFixture::SetUp();
    Start();
    ASSERT_TRUE(Module);
  }
  qrv::TDataManager* Params() { return Module->WorkModeParams(); }
  // Joins the names in field order, so a comparison checks the order of the columns as well as
  // their presence.
  static AnsiString FieldNames(qrv::TDataManager* dm) {
    AnsiString names;
    for (Integer i = 0; i < dm->FieldCount(); ++i) names += (i ? "," : "") + dm->GetField(i)->FieldName();
    return names;
  }
};

TEST_F(ScheduleTablesTest, TheLibraryIsFoundThroughTheRegistrationFile) {
  // The class is looked up in two ways, by the interface and by the web identifier, and both must
  // lead to the same library.
  EXPECT_EQ(plat::GUIDToString(ScheduleClassID), plat::GUIDToString(qrv::ClassIDOfInterface(qrv::IWorkModes::IID)));
  EXPECT_EQ(plat::GUIDToString(ScheduleClassID), plat::GUIDToString(qrv::ClassIDOfWebIdent("schedule")));
  TComPtr<qrv::IProjectModule> loaded;
  ASSERT_TRUE(plat::SUCCEEDED(qrv::CoCreateCorvaneObject(ScheduleClassID, loaded)) && loaded);
  EXPECT_EQ("schedule", loaded->GetModuleIdent());
  EXPECT_EQ(268770220, loaded->Version());
  TComPtr<qrv::IImplementator> names;
  // One loaded object has to answer for both interfaces asked of it here, the module's names and
  // the work modes.
  ASSERT_TRUE(plat::SUCCEEDED(loaded->QueryInterface(qrv::IImplementator::IID, names.PPV())));
  EXPECT_EQ(8, names->Get_ModuleID());
  TComPtr<qrv::IWorkModes> modes;
  EXPECT_TRUE(plat::SUCCEEDED(loaded->QueryInterface(qrv::IWorkModes::IID, modes.PPV())));
}

TEST_F(ScheduleTablesTest, EachTableHasItsStatementsOneColumnALine) {
  const qrv::TDataManager* modes = Module->ssWorkModes();
  EXPECT_EQ("delete from WorkModes where ID = ~ID", modes->GetSQL(qrv::swDeleteData, 0));
  // The statements are compared letter for letter, line breaks included, and a tilde marks a bound
  // value. The key stands in the where clause of an update and is not among the columns it sets.
  EXPECT_EQ("insert into WorkModes\r\n  (ID, Code, Name, Options, ShortName, UnitName, OrgTypeCls)\r\n  values\r\n"
            "  (~ID, ~Code, ~Name, ~Options, ~ShortName, ~UnitName, ~OrgTypeCls)",
            modes->GetSQL(qrv::swInsertData, 0));
  EXPECT_EQ("update WorkModes set\r\n  Code = ~Code,\r\n  Name = ~Name,\r\n  Options = ~Options,\r\n"
            "  ShortName = ~ShortName,\r\n  UnitName = ~UnitName,\r\n  OrgTypeCls = ~OrgTypeCls\r\nwhere\r\n  ID = ~ID",
            modes->GetSQL(qrv::swModifyData, 0));
  EXPECT_EQ("select * from WorkModes", modes->GetSQL(qrv::swPumpData, 0));
  EXPECT_EQ("update Feast set\r\n  Range = ~Range,\r\n  Name = ~Name,\r\n  DayMask = ~DayMask\r\nwhere\r\n  ID = ~ID",
            Module->ssFeast()->GetSQL(qrv::swModifyData, 0));
  EXPECT_EQ("insert into WorkModeExtDates\r\n  (ID, ModeID, UsedDate, WorkRange, BreakRange, UnitNorm, HourNorm)\r\n"
            "  values\r\n  (~ID, ~ModeID, ~UsedDate, ~WorkRange, ~BreakRange, ~UnitNorm, ~HourNorm)",
            Module->ssWorkModeExtDates()->GetSQL(qrv::swInsertData, 0));
  // Tables, orders and the database each is kept in.
  struct TTable {
    qrv::TDataManager* Manager;
    const char* Index;
    dbgate::TCfgQueryManager* Database;
  };
  // The Range-ordered Feast table is the one kept in the configuration database; the other four
  // belong to the system database. The order fields matter to callers, because searches by order
  // pass their keys in this sequence.
  const TTable tables[] = {{Module->ssWorkModes(), "Code", System.get()},
                           {Module->ssCurFeast(), "UsedDate", System.get()},
                           {Module->ssFeast(), "Range", Config.get()},
                           {Module->ssWorkModeMap(), "ModeID;Code", System.get()},
                           {Module->ssWorkModeExtDates(), "ModeID;UsedDate", System.get()}};
  for (const TTable& table : tables) {
    EXPECT_EQ(table.Index, table.Manager->IndexFieldNames()) << table.Manager->TableName();
    EXPECT_TRUE(table.Manager->Active()) << table.Manager->TableName();
    // A count of 0 shows two things: the table exists in the database named here, and the start
    // puts no rows into it.
    EXPECT_EQ("0", Scalar(table.Database, "select count(*) from " + table.Manager->TableName()));
  }
  EXPECT_EQ("Опции", Module->ssWorkModes()->FieldByName("Options")->DisplayLabel());
}

TEST_F(ScheduleTablesTest, AGroupWithoutParametersGivesTheKeyColumnAlone) {
  ASSERT_TRUE(Params());
  EXPECT_EQ("ID", FieldNames(Params()));
  EXPECT_EQ("insert into WorkModeParams (ID) values (~ID)", Params()->GetSQL(qrv::swInsertData, 0));
  EXPECT_EQ("select * from WorkModeParams", Params()->GetSQL(qrv::swPumpData, 0));
  EXPECT_EQ("delete from WorkModeParams where ID = ~ID", Params()->GetSQL(qrv::swDeleteData, 0));
  // With the key as its sole column the table has nothing to set, so the update statement is empty
  // rather than malformed.
  EXPECT_EQ("", Params()->GetSQL(qrv::swModifyData, 0)) << "nothing to update";
  // Nothing but "Опции" can be read or written then.
  Modes->SetWorkModeValue(5, "Коэффициент", 7);
  EXPECT_EQ(0, Modes->GetWorkModeValue(5, "Коэффициент"));
  // Writing a name that is no parameter must not leave a row for the mode behind either.
  EXPECT_EQ("0", DataScalar("select count(*) from WorkModeParams"));
}

TEST_F(ScheduleTablesTest, ParametersBecomeBoundColumnsAndUnusableNamesAreLeftOut) {
  AddParameter(101, "Коэффициент");
  AddParameter(102, "Надбавка");
  // The name differs from 101 just in the case of its first letter and turns into the same Latin
  // column name, so the first one keeps the column.
  AddParameter(103, "коэффициент");  // the same column once more
  AddParameter(104, "  ");           // no name
  AddParameter(105, "!!!");          // no column name at all
  // The capture is set up before Restart because the columns are built, and the unusable names
  // logged, during the start.
  modtest::TLogCapture log;
  Restart();
  ASSERT_TRUE(Params());
  EXPECT_EQ("ID,Koeffitsient,Nadbavka", FieldNames(Params()));
  EXPECT_EQ("Коэффициент", Params()->FieldByName("Koeffitsient")->DisplayLabel());
  // The prefix fits all five parameters, yet two lines are expected: 103 and 105 are reported,
  // while the blank name 104 is passed over silently.
  EXPECT_EQ(2u, log.LinesStartingWith("Parameter 10").size()) << "the repeated and the empty column name";
  EXPECT_EQ("insert into WorkModeParams (ID, Koeffitsient, Nadbavka) values (~ID, ~Koeffitsient, ~Nadbavka)",
            Params()->GetSQL(qrv::swInsertData, 0));
  EXPECT_EQ("update WorkModeParams  set Koeffitsient = ~Koeffitsient, Nadbavka = ~Nadbavka where ID = ~ID",
            Params()->GetSQL(qrv::swModifyData, 0));

  // A mode without a row gets one; the values are read by either name.
  Modes->SetWorkModeValue(7, "Коэффициент", 15);
  // The first write has created the row for mode 7, and this one fills another column of it. A
  // value can be addressed by the parameter's name or by its column name.
  Modes->SetWorkModeValue(7, "Nadbavka", 3);
  EXPECT_EQ(15, Modes->GetWorkModeValue(7, "Koeffitsient"));
  EXPECT_EQ(3, Modes->GetWorkModeValue(7, "Надбавка"));
  EXPECT_EQ(0, Modes->GetWorkModeValue(8, "Надбавка"));
  EXPECT_EQ(0, Modes->GetWorkModeValue(7, "Нет такого"));
  Modes->SetWorkModeValue(7, "Нет такого", 9);
  // One row holds both values, and the write to an unknown name just above has changed nothing in
  // it.
  EXPECT_EQ("7|15|3", DataScalar("select ID || '|' || Koeffitsient || '|' || Nadbavka from WorkModeParams"));
  // "Опции" is no parameter when written.
  Modes->SetWorkModeValue(7, "Опции", 1);
  // The options come from the modes table, where mode 7 was not added, so the answer is 0 whatever
  // was written.
  EXPECT_EQ(0, Modes->GetWorkModeValue(7, "Опции"));
  // The rows are read back by the next start.
  Modes->SetWorkModeValue(8, "Надбавка", 1);
  Restart();
  EXPECT_EQ(15, Modes->GetWorkModeValue(7, "Коэффициент"));
  EXPECT_EQ(1, Modes->GetWorkModeValue(8, "Надбавка"));
}

TEST_F(ScheduleTablesTest, CodesAndRangesAreShownAndTyped) {
  qrv::TDataManager* map = Module->ssWorkModeMap();
  qrv::TDataField* code = map->FieldByName("Code");
  void* rec = map->CreateRecord();
  struct TCase {
    const char* Text;
    Integer Code;
  };
  // The dot is dropped and the digits are read as one number, so 1.5 is 15 and not 105, while
  // 01.05 is 105. Letters, empty text and a number too large for Integer all give 0.
  for (const TCase& c : {TCase{"1.5", 15}, TCase{"01.05", 105}, TCase{"1a", 0}, TCase{"99.01", 9901}, TCase{"", 0},
                         TCase{"99999999999", 0}}) {
    code->SetText(rec, nullptr, c.Text);
    EXPECT_EQ(c.Code, code->GetAsInteger(rec)) << c.Text;
  }
  code->SetAsInteger(rec, 105);
  // The text form pads both halves to two digits, which lets the shown code be typed back as the
  // same number.
  EXPECT_EQ("01.05", code->GetText(rec, nullptr));

  qrv::TDataField* work = map->FieldByName("WorkRange");
  qrv::TDataField* pause = map->FieldByName("BreakRange");
  work->SetAsInteger(rec, TR(8, 0, 17, 0));
  EXPECT_EQ("с 08-00 до 17-00", work->GetText(rec, nullptr));
  pause->SetAsInteger(rec, 0);
  EXPECT_EQ("(нет)", pause->GetText(rec, nullptr));
  code->SetAsInteger(rec, 9900);
  // The break's text depends on the code in the same record: the value is 0 both times, but row
  // 9900 shows nothing instead of the word for no break.
  EXPECT_EQ("", pause->GetText(rec, nullptr)) << "the head of the common variants";
  // The record was never inserted into the table, so the test has to dispose of it itself.
  map->DisposeRecord(rec);
}

TEST_F(ScheduleTablesTest, EditedTimesBecomeRangesAndNormsComeFromTheStoredRow) {
  qrv::TDataManager* map = Module->ssWorkModeMap();
  auto field = [map](const char* name) { return map->FieldByName(name); };
  qrv::TSessionContext context(nullptr);
  void* rec = map->CreateRecord();
  field("Code")->SetAsInteger(rec, 100);
  field("WorkRange")->SetAsInteger(rec, TR(8, 0, 17, 0));
  field("BreakRange")->SetAsInteger(rec, TR(12, 0, 13, 0));
  // The calculation fills the time fields from the ranges, in minutes from midnight: 8-00 becomes
  // 480.
  ASSERT_TRUE(map->CheckCalcRecord(&context, rec, true));
  EXPECT_EQ(480, field("WorkStart")->GetAsInteger(rec));
  EXPECT_EQ(0, field("HourNorm")->GetAsInteger(rec)) << "a row not stored yet has no norms";
  EXPECT_EQ(0, field("DayNorm")->GetAsInteger(rec));
  // A night shift typed as 22:00 to 06:00 stops at midnight.
  field("WorkStart")->SetAsInteger(rec, 22 * 60);
  // The end, 360, lies before the start, 1320. A row's range does not run into the next day, so
  // the end becomes 24-00.
  field("WorkEnd")->SetAsInteger(rec, 6 * 60);
  // The insert turns the edited start and end into WorkRange before the row is written, as the
  // database check below confirms.
  ASSERT_TRUE(map->InsertRecordWithLock(rec, &context));
  EXPECT_EQ(TR(22, 0, 24, 0), field("WorkRange")->GetAsInteger(rec));
  EXPECT_EQ(TR(12, 0, 13, 0), field("BreakRange")->GetAsInteger(rec)) << "the break was not edited";
  EXPECT_EQ(std::to_string(TR(22, 0, 24, 0)), DataScalar("select WorkRange from WorkModeMap"));
  // Stored, the row has its norms: 120 minutes, all in the day range when
  // no evening or night is set.
  ASSERT_TRUE(map->CheckCalcRecord(&context, rec, true));
  // 22-00 to 24-00 is 120 minutes, and the break at noon takes nothing off because it lies outside
  // the range.
  EXPECT_EQ(120, field("HourNorm")->GetAsInteger(rec));
  EXPECT_EQ(120, field("DayNorm")->GetAsInteger(rec));
  EXPECT_EQ(0, field("NightNorm")->GetAsInteger(rec));
  EXPECT_EQ(1320, field("WorkStart")->GetAsInteger(rec));
  // The calculation replaces the typed end of 360 with the end of the stored range, 24 * 60.
  EXPECT_EQ(1440, field("WorkEnd")->GetAsInteger(rec));
}

TEST_F(ScheduleTablesTest, TheDayRowsGridIsACodeTreeOfItsMode) {
  TComPtr<TSession> session = NewSession("clerk");
  schedule::TScheduleContext* context = Module->GetContext(session.Get());
  ASSERT_TRUE(context);
  qrv::TBookImage* image = nullptr;
  ASSERT_TRUE(Module->bmMain()->CheckImage(context, schedule::otWorkMode, 0, image));
  // The cast checks the kind of image: a null result means that the grid was not built as a tree
  // of codes.
  auto* codes = dynamic_cast<qrv::TCodeImage*>(image);
  ASSERT_TRUE(codes);
  // The fields are compared as objects, so the image must use the table's own fields: Code for the
  // tree and ModeID to keep the rows of different modes apart.
  EXPECT_EQ(Module->ssWorkModeMap()->FieldByName("Code"), codes->GetCodeField());
  EXPECT_EQ(Module->ssWorkModeMap()->FieldByName("ModeID"), codes->GroupField());
  EXPECT_EQ(Module->ModeMapsLevels(), codes->Levels());
}

}  // namespace
