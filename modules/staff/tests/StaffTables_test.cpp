// The tables of the staff module, its dated parameters and its rate counts.
#include "CompactFloat.h"
#include "DataList.h"
#include "StaffFixture.h"
#include "XMLTree.h"

namespace stafftest {
namespace {

// Exercises the module's tables by writing through the fixture, the module's own writers or a
// record buffer, then comparing the module's answers with what plain SQL finds in the database.
// Dated parameters run through nearly all of it: WriteStaffParam files a value under type, object,
// name and date, and ReadStaffParam picks the row in force, while rates, values by short name,
// relations and dialogs are checked against that pair. Records are edited under a write hold, in
// the order of key lookup, field change and ModifyRecord. Objects and cases get separate keys, so
// rows left by one case do not reach the next.
class StaffTablesTest : public StaffFixture {};


TEST_F(StaffTablesTest, TablesAreMadeInTheDatabaseAndKeepTheirRows) {
  const Integer app = Appointment(2, 1, 150.0);
  const Integer rnd = Rendering(5, app, Mar1, 0, 100);
  Movement(rnd, Mar1, app);
  // A count gives a number even for an empty table, so an answer other than empty text shows that
  // the table exists and can be queried.
  for (const char* table : {"Appointments", "Renderings", "RendHistory", "StaffParams"})
    EXPECT_NE("", Scalar(System.get(), AnsiString("select count(*) from ") + table)) << table;
  EXPECT_EQ("150", Scalar(System.get(), "select cast(RateCount as integer) from Appointments where ID = " + std::to_string(app)));
  EXPECT_EQ(std::to_string(Mar1) + ":" + std::to_string(app), StoredHistory(rnd));
  // A new start of the module reads what the database holds.
  Restart();
  // Drops the pointer held from before the restart, so that the reads below cannot go through the
  // old module.
  Staff = nullptr;
  EXPECT_EQ(std::to_string(Mar1) + ":" + std::to_string(app), HistoryText(rnd));
  EXPECT_EQ(1.0, Service()->GetRenderingRateCount(rnd));
}

// Parameter rows by date: 0 is the undated base value.
struct TParamCase {
  const char* Name;
  std::vector<std::pair<Integer, Integer>> Rows;  // date, value
  // A date of 0 or below asks for the undated value.
  Integer ReadDate;
  Integer Value;
  // Tells a missing value from a stored 0, since both read as 0.
  bool Null;
};

// A dated read takes the latest row on or before the date, else the base row. An undated read
// takes the base row, else the latest dated one. With just Mar1=30 and Jun1=60, Feb15 therefore
// gives null while date 0 gives 60.
TEST_F(StaffTablesTest, ReadingAParameterTakesTheRowInForceOnTheDate) {
  const TParamCase cases[] = {
      {"dated rows, between them", {{0, 7}, {Mar1, 30}, {Jun1, 60}}, Apr15, 30, false},
      {"dated rows, before the first", {{0, 7}, {Mar1, 30}, {Jun1, 60}}, Feb15, 7, false},
      {"dated rows, undated read", {{0, 7}, {Mar1, 30}, {Jun1, 60}}, 0, 7, false},
      {"dated rows, negative date reads undated", {{0, 7}, {Mar1, 30}, {Jun1, 60}}, -5, 7, false},
      {"no base row, undated read takes the latest", {{Mar1, 30}, {Jun1, 60}}, 0, 60, false},
      {"no base row, before the first", {{Mar1, 30}, {Jun1, 60}}, Feb15, 0, true},
      {"undated only, any date", {{0, 9}}, Jun1, 9, false},
      {"undated only, date 0", {{0, 9}}, 0, 9, false},
      {"no rows", {}, Jun1, 0, true},
  };
  staff::TpmStaff* module = OpenStaff();
  const Integer name = module->ParamNameID("Разряд");
  ASSERT_NE(0, name);
  Integer object = 100;
  for (const TParamCase& c : cases) {
    // A new object key for each case, so the rows of the previous case are out of reach.
    ++object;
    for (const auto& [date, value] : c.Rows) module->WriteStaffParam(staff::otAppointment, object, name, date, value);
    // Starts as the opposite of the expected flag, so a call that leaves it alone fails the check
    // below.
    bool isNull = !c.Null;
    EXPECT_EQ(c.Value, module->ReadStaffParam(staff::otAppointment, object, name, c.ReadDate, &isNull)) << c.Name;
    EXPECT_EQ(c.Null, isNull) << c.Name;
  }
}

TEST_F(StaffTablesTest, WritingAParameterChangesOrRemovesItsRows) {
  staff::TpmStaff* module = OpenStaff();
  const Integer name = module->ParamNameID("Разряд");
  // Reads the rows from the database as date=value pairs. The inner select sorts them first,
  // because the order in which group_concat joins rows is otherwise not fixed.
  auto rows = [&](Integer object) {
    return Scalar(System.get(), "select group_concat(UsedDate || '=' || IntVal, ' ') from (select * from StaffParams"
                                " where ObjID = " + std::to_string(object) + " order by UsedDate)");
  };
  // Each case starts from the rows 0=7, Mar1=30 and Jun1=60. In the expected texts 45352 is Mar1,
  // 45383 is Apr1 and 45444 is Jun1.
  struct Case {
    const char* Name;
    Integer Date;
    Integer Value;
    bool NotNull;
    const char* After;
  } cases[] = {
      {"undated write changes the base row", 0, 8, false, "0=8 45352=30 45444=60"},
      {"dated write changes its row", Jun1, 61, false, "0=7 45352=30 45444=61"},
      {"a new date adds a row", Apr1, 40, false, "0=7 45352=30 45383=40 45444=60"},
      {"value 0 on a date removes that row", Jun1, 0, false, "0=7 45352=30"},
      {"value 0 undated removes every row", 0, 0, false, ""},
      {"a not-null 0 is a value", Jun1, 0, true, "0=7 45352=30 45444=0"},
  };
  Integer object = 200;
  for (const auto& c : cases) {
    ++object;
    for (const auto& [date, value] : {std::pair{0, 7}, std::pair{Mar1, 30}, std::pair{Jun1, 60}})
      module->WriteStaffParam(staff::otRendHistory, object, name, date, value);
    // The last argument of WriteStaffParam points to a null flag. Without it a value of 0 means
    // removal; with a flag of false the same 0 is stored, as the last case shows.
    const bool notNull = false;
    module->WriteStaffParam(staff::otRendHistory, object, name, c.Date, c.Value, c.NotNull ? &notNull : nullptr);
    EXPECT_EQ(c.After, rows(object)) << c.Name;
  }
}

TEST_F(StaffTablesTest, RatesOfAppointmentsAndRenderings) {
  staff::TpmStaff* module = OpenStaff();
  const Integer plain = Appointment(2, 1, 150.0);
  const Integer dated = Appointment(2, 1, 150.0);
  const Integer none = Appointment(2);
  // A dated count sits in the parameters' integer value, so the 200.0 hundredths are packed into a
  // compact float first. They read back as 2.0 from Mar1 on.
  module->WriteStaffParam(staff::otAppointment, dated, module->ParamNameID(staff::RateCountParam), Mar1,
                          qrv::DoubleToCompactFloat(200.0, 20, 32));
  struct Case {
    const char* Name;
    Integer App;
    Integer Date;
    double Rates;
    bool Null;
  } cases[] = {
      {"undated column", plain, Apr1, 1.5, false},
      {"dated value in force", dated, Apr1, 2.0, false},
      {"before the dated value: the column", dated, Feb15, 1.5, false},
      {"undated read ignores dated values", dated, 0, 1.5, false},
      {"no rates at all", none, Apr1, 0.0, true},
      {"unknown appointment", 9999, Apr1, 0.0, false},
  };
  for (const auto& c : cases) {
    // An unknown position leaves this false while a position without a count sets it, so a false
    // flag does not prove that a count exists.
    bool isNull = false;
    EXPECT_DOUBLE_EQ(c.Rates, module->GetAppointmentRateCount(c.App, c.Date, &isNull)) << c.Name;
    EXPECT_EQ(c.Null, isNull) << c.Name;
  }
  // In the packed form the low 16 bits hold whole hundredths and the upper part the rest of one:
  // 12 gives 0.12 and 5000 gives 0.005, together 0.125. A negative rate is the whole packed number
  // negated.
  struct Packed {
    Integer Stored;
    double Rates;
  } packed[] = {{100, 1.0}, {12 + 5000 * 65536, 0.125}, {-(12 + 5000 * 65536), -0.125}, {0, 0.0}};
  for (const auto& p : packed) {
    const Integer rnd = Rendering(5, plain, Mar1, 0, p.Stored);
    EXPECT_DOUBLE_EQ(p.Rates, Service()->GetRenderingRateCount(rnd)) << p.Stored;
    // Packing the rate again must give the stored number bit for bit, so reading and writing a
    // rendering does not change it.
    EXPECT_EQ(p.Stored, staff::PackRenderingRates(p.Rates)) << p.Stored;
  }
  EXPECT_EQ(0.0, Service()->GetRenderingRateCount(9999));
}

// The appointment index follows inserted and deleted movements and changed
// appointments and dates, but not a changed document.
TEST_F(StaffTablesTest, AppointmentIndexFollowsTheHistory) {
  staff::TpmStaff* module = OpenStaff();
  const Integer a = Appointment(2), b = Appointment(2);
  const Integer rnd = Rendering(5, a, Mar1, 0, 100);
  // The rendering's row already names a, but the index is made from movements alone, so nobody
  // holds the position until one is inserted.
  EXPECT_EQ(-1, module->GetAppointmentRates(a, staff::OpenFirst, staff::OpenLast, nullptr));
  const Integer move = Movement(rnd, Mar1, a);
  EXPECT_EQ(rnd, module->GetAppointmentRates(a, staff::OpenFirst, staff::OpenLast, nullptr)) << "insert";
  // The pointer serves two checks: meeting the same one again means the index was not rebuilt, and
  // its rows are counted at the end, after the movement is deleted.
  const staff::TAppointmentIndexPtr before = module->CheckRendHistoryCache();
  qrv::TDataManager* dm = module->ssRendHistory();
  // Changes one field of the movement. ASSERT_TRUE leaves the lambda alone, not the test, so after
  // a failed lookup the expectations below still run.
  auto modify = [&](const char* field, Integer value) {
    qrv::TDataWriteHold hold(dm);
    void* rec = nullptr;
    ASSERT_TRUE(dm->FindInt32KeyBuffer(move, rec));
    dm->FindField(field)->SetAsInteger(rec, value);
    ASSERT_TRUE(dm->ModifyRecord(rec));
  };
  modify("Document", 77);
  EXPECT_EQ(before, module->CheckRendHistoryCache()) << "a document change keeps the index";
  modify("UsedDate", Jun1);
  // The rendering itself still starts on Mar1, but its movement now begins on Jun1, so a has no
  // holder up to Apr15.
  EXPECT_EQ(-1, module->GetAppointmentRates(a, staff::OpenFirst, Apr15, nullptr)) << "moved to a later date";
  EXPECT_EQ(rnd, module->GetAppointmentRates(a, Jun1, Jun1, nullptr)) << "moved to a later date";
  modify("AppointmentID", b);
  EXPECT_EQ(-1, module->GetAppointmentRates(a, staff::OpenFirst, staff::OpenLast, nullptr)) << "moved away";
  EXPECT_EQ(rnd, module->GetAppointmentRates(b, staff::OpenFirst, staff::OpenLast, nullptr)) << "moved to";
  {
    // The hold ends with this block, before the rates are asked for again.
    qrv::TDataWriteHold hold(dm);
    void* rec = nullptr;
    ASSERT_TRUE(dm->FindInt32KeyBuffer(move, rec));
    ASSERT_TRUE(dm->DeleteRecord(rec));
  }
  EXPECT_EQ(-1, module->GetAppointmentRates(b, staff::OpenFirst, staff::OpenLast, nullptr)) << "delete";
  // A snapshot taken before stays whole.
  EXPECT_EQ(1u, before->Rows.size());
}

TEST_F(StaffTablesTest, ParameterHistoryGoesToAndFromARelation) {
  staff::TpmStaff* module = OpenStaff();
  const Integer name = module->ParamNameID("Разряд");
  for (const auto& [date, value] : {std::pair{0, 7}, std::pair{Mar1, 30}, std::pair{Jun1, 60}})
    module->WriteStaffParam(staff::otRendHistory, 301, name, date, value);
  auto relation = [] {
    // The sectors are addressed by position further down, 0 for the key, 1 for the date and 2 for
    // the value, so their order must stay as it is.
    auto* rows = plat::Construct<qrv::TDataList>("History");
    rows->AddSectors({qrv::NewSector("ID", qrv::sdtInt), qrv::NewSector("UsedDate", qrv::sdtInt),
                      qrv::NewSector("Value", qrv::sdtInt)});
    rows->Open();
    rows->SetInterfaced(true);
    return TComPtr<qrv::IRelation>(static_cast<qrv::IRelation*>(rows));
  };
  // Prints each row as date=value, with a dash for a null date, so that a null can be told from a
  // 0.
  auto text = [](qrv::IRelation* rows) {
    std::string out;
    for (Integer i = 0; i < rows->Get_Count(); ++i) {
      rows->Set_RecordIndex(i);
      out += (i ? " " : "") + (rows->Get_Sector(1)->IsNull() ? std::string("-") : std::to_string(
                                   rows->Get_Sector(1)->Get_AsInteger())) + "=" +
             std::to_string(rows->Get_Sector(2)->Get_AsInteger());
    }
    return out;
  };
  TComPtr<qrv::IRelation> read = relation();
  // The last argument gives the direction: true fills the relation from the store, false writes
  // the relation into it.
  ASSERT_TRUE(module->ExchangeParamHistory(staff::otRendHistory, 301, "Разряд", read.Get(), true));
  // The base row leaves the store with a null date rather than 0, ahead of the dated rows.
  EXPECT_EQ("-=7 45352=30 45444=60", text(read.Get()));
  EXPECT_FALSE(module->ExchangeParamHistory(staff::otRendHistory, 301, "Разряд", nullptr, true));

  TComPtr<qrv::IRelation> written = relation();
  // The rows are given out of date order, and the base row has date 0 here, which is accepted on
  // the way in.
  for (const auto& [date, value] : {std::pair{Apr1, 40}, std::pair{0, 5}}) {
    written->Append();
    written->Get_Sector(1)->Set_AsInteger(date);
    written->Get_Sector(2)->Set_AsInteger(value);
    written->Post();
  }
  // Writing replaces the whole history of the parameter: the rows with 7, 30 and 60 give way to
  // the two in the relation.
  ASSERT_TRUE(module->ExchangeParamHistory(staff::otRendHistory, 301, "Разряд", written.Get(), false));
  EXPECT_EQ("0=5 45383=40", Scalar(System.get(), "select group_concat(UsedDate || '=' || IntVal, ' ') from "
                                                 "(select * from StaffParams where ObjID = 301 order by UsedDate)"));
  // Record 0 is the Apr1 row, the first one appended. Its key sector was left unset above and must
  // now hold the key of the stored row.
  written->Set_RecordIndex(0);
  EXPECT_EQ(Scalar(System.get(), "select ID from StaffParams where ObjID = 301 and UsedDate = " + std::to_string(Apr1)),
            std::to_string(written->Get_Sector(0)->Get_AsInteger()))
      << "the new keys go back into the relation";
  // A history the database refuses leaves the old one.
  System->ExecQuickQuery("create trigger refuse before insert on StaffParams begin select raise(abort, 'x'); end");
  EXPECT_THROW(module->ExchangeParamHistory(staff::otRendHistory, 301, "Разряд", read.Get(), false), std::exception);
  System->ExecQuickQuery("drop trigger refuse");
  EXPECT_EQ(40, module->ReadStaffParam(staff::otRendHistory, 301, name, Apr15));
  EXPECT_EQ("2", Scalar(System.get(), "select count(*) from StaffParams where ObjID = 301"));
}

TEST_F(StaffTablesTest, ValuesByShortNameAndTheMainJobMark) {
  staff::TpmStaff* module = OpenStaff();
  const Integer app = Appointment(2);
  const Integer rnd = Rendering(5, app, Mar1);
  const Integer side = Movement(rnd, Mar1, app, 3);
  const Integer main = Movement(rnd, Jun1, app, 0);
  module->WriteStaffParam(staff::otAppointment, app, module->ParamNameID("Разряд"), Mar1, 30);
  // The label names the JobMode column, and this files a parameter under the same name. As the
  // column of this movement is 0, the read by label goes on to the 9; the other movement answers
  // with the 3 in its column.
  module->WriteStaffParam(staff::otRendHistory, main, module->ParamNameID("Режим"), 0, 9);
  struct Case {
    const char* Name;
    Integer Group, Object, Date;
    const char* Ident;
    Integer Want;
  } cases[] = {
      {"a stored column by its label", staff::otRendHistory, side, 0, "Режим", 3},
      {"a zero column falls back to the parameter", staff::otRendHistory, main, 0, "Режим", 9},
      {"a dated parameter of a position", staff::otAppointment, app, Apr15, "Разряд", 30},
      {"before its first date", staff::otAppointment, app, Feb15, "Разряд", 0},
      {"another group reads the parameter store", 2000, app, Apr15, "Разряд", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(c.Want, module->GetStaffParam(c.Group, c.Object, c.Date, c.Ident)) << c.Name;

  // The mark is derived from the mode: 3 is a side job and 0 the main one. An unknown movement
  // counts as main.
  EXPECT_FALSE(Context->GetIsMainRendHistory(side));
  EXPECT_TRUE(Context->GetIsMainRendHistory(main));
  EXPECT_TRUE(Context->GetIsMainRendHistory(9999));
  // Setting the mark rewrites the mode: true turns the 3 into 0, and false turns the 0 into 1. The
  // query lists the Mar1 movement first, hence "0 1".
  Context->SetIsMainRendHistory(side, true);
  Context->SetIsMainRendHistory(main, false);
  EXPECT_EQ("0 1", Scalar(System.get(), "select group_concat(JobMode, ' ') from (select JobMode from RendHistory "
                                        "where RenderingID = " + std::to_string(rnd) + " order by UsedDate)"));
}

// Writing by short name: a stored integer column of the label takes the
// value whatever the date; a label of another kind of column takes nothing;
// any other name is a dated parameter.
TEST_F(StaffTablesTest, ValuesAreWrittenByShortName) {
  staff::TpmStaff* module = OpenStaff();
  const Integer app = Appointment(2);
  const Integer rnd = Rendering(5, app, Mar1);
  const Integer move = Movement(rnd, Mar1, app, 3);
  const Integer rank = module->ParamNameID("Разряд");
  module->SetStaffParam(staff::otRendHistory, move, Jun1, "Режим", 7);
  EXPECT_EQ("7", Scalar(System.get(), "select JobMode from RendHistory where ID = " + std::to_string(move)));
  // The 7 went into the column, so no parameter row was filed for Jun1 under the same name.
  EXPECT_EQ(0, module->ReadStaffParam(staff::otRendHistory, move, module->ParamNameID("Режим"), Jun1));
  module->SetStaffParam(staff::otAppointment, app, Mar1, "Разряд", 30);
  module->SetStaffParam(staff::otAppointment, app, Jun1, "Разряд", 60);
  EXPECT_EQ(30, module->ReadStaffParam(staff::otAppointment, app, rank, Apr1));
  // A value of 0 removes rows here as it does in WriteStaffParam: on a date that one row, undated
  // all of them. With Jun1 gone, Jul15 falls back to the 30 of Mar1.
  module->SetStaffParam(staff::otAppointment, app, Jun1, "Разряд", 0);
  EXPECT_EQ(30, module->ReadStaffParam(staff::otAppointment, app, rank, Jul15)) << "only that date removed";
  module->SetStaffParam(staff::otAppointment, app, 0, "Разряд", 0);
  EXPECT_EQ(0, module->ReadStaffParam(staff::otAppointment, app, rank, Jul15)) << "every date removed";
  module->SetStaffParam(staff::otAppointment, app, 0, "Ставки", 5);
  EXPECT_EQ("0", Scalar(System.get(), "select count(*) from StaffParams where ObjID = " + std::to_string(app)))
      << "the float column's label takes nothing";
  // A write to a position that does not exist must not create its row.
  module->SetStaffParam(staff::otAppointment, 9999, 0, "Код", 5);
  EXPECT_EQ("0", Scalar(System.get(), "select count(*) from Appointments where ID = 9999"));
}

// The rates column as text: the dated count in force at the end of the
// period; typed text dated from the period's first day, or into the row.
TEST_F(StaffTablesTest, RatesOfAPositionAsText) {
  staff::TpmStaff* module = OpenStaff();
  const Integer app = Appointment(2, 1, 150.0);
  qrv::TDataManager* dm = module->ssAppointments();
  qrv::TDataField* rates = dm->FindField("RateCount");
  auto text = [&] {
    qrv::TDataReadHold hold(dm);
    void* rec = nullptr;
    EXPECT_TRUE(dm->FindInt32KeyBuffer(app, rec));
    return rates->GetText(rec, Context);
  };
  // Types into the column as a user would: SetText gets the context with the period, and
  // ModifyRecord then stores the changed record.
  auto type = [&](const AnsiString& typed) {
    qrv::TDataWriteHold hold(dm);
    void* rec = nullptr;
    EXPECT_TRUE(dm->FindInt32KeyBuffer(app, rec));
    rates->SetText(rec, Context, typed);
    EXPECT_TRUE(dm->ModifyRecord(rec));
  };
  // Without a first day typed text goes into the row's own column. The last day, Apr1, is the date
  // for which the text is read.
  Context->ObjFD = 0;
  Context->ObjLD = Apr1;
  EXPECT_EQ("1,5", text()) << "the server's decimal comma";
  // The column holds hundredths, so 2.25 is stored as 225.
  type("2.25");
  EXPECT_EQ("2,25", text()) << "a point typed is read as the comma";
  EXPECT_EQ("225", Scalar(System.get(), "select cast(RateCount as integer) from Appointments where ID = " +
                                            std::to_string(app)));
  Context->ObjFD = Mar1;
  // With a first day the count is written twice, as a parameter dated Mar1 and in the row. That is
  // why Feb15, ahead of the dated value, reads 3.0 as well.
  type("3,0");
  EXPECT_EQ("3", text()) << "dated from 1 March";
  EXPECT_DOUBLE_EQ(3.0, module->GetAppointmentRateCount(app, Feb15)) << "the row's own count follows";
  bool isNull = true;
  // Reads the parameter itself, because the row holds 3.0 too and GetAppointmentRateCount could
  // not show which of them answered.
  EXPECT_DOUBLE_EQ(3.0, staff::AppointmentRates(module->ReadStaffParam(
                            staff::otAppointment, app, module->ParamNameID(staff::RateCountParam), Mar1, &isNull)));
  EXPECT_FALSE(isNull);
  // Empty text in a dated period removes the parameter alone, after which the count of the row
  // shows again.
  type("");
  EXPECT_EQ(0, module->ReadStaffParam(staff::otAppointment, app, module->ParamNameID(staff::RateCountParam), Apr1,
                                      &isNull));
  EXPECT_TRUE(isNull) << "the dated count removed";
  EXPECT_EQ("3", text()) << "the row's count kept";
  Context->ObjFD = 0;
  // Without a first day the same empty text clears the row, and the count then reads as null and
  // not just as 0.
  type("");
  EXPECT_EQ("0", text());
  module->GetAppointmentRateCount(app, 0, &isNull);
  EXPECT_TRUE(isNull);
  // Date 0 writes to the row, and since no dated count is left Apr1 reads it.
  module->SetAppointmentRateCount(app, 0, 0.5);
  EXPECT_DOUBLE_EQ(0.5, module->GetAppointmentRateCount(app, Apr1));
}

// Parameter dialogs of a position or movement: the item's value by short
// name, dated on the working date where the item says so (written from
// the month's first day), and the parameter's history.
TEST_F(StaffTablesTest, DialogItemsReadAndWriteValues) {
  staff::TpmStaff* module = OpenStaff();
  const Integer app = Appointment(2);
  const Integer rank = module->ParamNameID("Разряд");
  module->WriteStaffParam(staff::otAppointment, app, rank, 0, 7);
  module->WriteStaffParam(staff::otAppointment, app, rank, Mar1, 30);
  TComPtr<qrv::IParamExchanger> exchanger;
  ASSERT_TRUE(module->GetParamExchanger(exchanger));
  // The exchanger is handed just the item. The object's key and type stand on the dialog at the
  // top, so the item has to hang below it through Items.
  qrv::TXMLNodes dialog("Dialog");
  dialog.SetIntVal("Info", app);
  dialog.SetIntVal("ObjType", staff::otAppointment);
  qrv::TXMLNodes* item = dialog.CreateNode("Items")->CreateNode("Item");
  item->SetValue("ShortName", "Разряд");
  TComPtr<qrv::IXMLNodes> node = qrv::NodeInterface(item);
  Admin->UsedDate = Apr15;

  EXPECT_EQ(4, exchanger->GetPropNodeValues(Admin.Get(), node.Get()));
  EXPECT_EQ(7, item->GetIntVal("ObjRef")) << "undated read: the base value";
  // This option makes the item dated: on the working date Apr15 it reads the 30 of Mar1 in place
  // of the base value 7.
  item->SetIntVal("Options", 0x4000);
  EXPECT_EQ(4, exchanger->GetPropNodeValues(Admin.Get(), node.Get()));
  EXPECT_EQ(30, item->GetIntVal("ObjRef"));
  EXPECT_TRUE(item->GetBoolVal("CheckState"));
  dialog.SetIntVal("Info", app + 1);
  // The result is 4 even for a position without a value, so a caller has to look at CheckState to
  // learn whether one was found.
  EXPECT_EQ(4, exchanger->GetPropNodeValues(Admin.Get(), node.Get()));
  EXPECT_EQ(0, item->GetIntVal("ObjRef")) << "another position has no value";
  EXPECT_FALSE(item->GetBoolVal("CheckState"));
  dialog.SetIntVal("Info", app);

  item->SetIntVal("ObjRef", 40);
  // The working date is Apr15, yet the 40 counts from Apr1, the first day of its month; Mar31
  // keeps the 30.
  EXPECT_TRUE(exchanger->SetPropNodeValues(Admin.Get(), node.Get(), 0));
  EXPECT_EQ(40, module->ReadStaffParam(staff::otAppointment, app, rank, Apr1)) << "from 1 April";
  EXPECT_EQ(30, module->ReadStaffParam(staff::otAppointment, app, rank, Apr1 - 1));
  // Without the option the write goes to the base row. For this edit style the value comes from
  // CheckState, so 1 is stored although ObjRef still holds 40.
  item->SetIntVal("Options", 0);
  item->SetIntVal("EditStyle", 4);
  item->SetBoolVal("CheckState", true);
  EXPECT_TRUE(exchanger->SetPropNodeValues(Admin.Get(), node.Get(), 0));
  EXPECT_EQ(1, module->ReadStaffParam(staff::otAppointment, app, rank, 0)) << "a check box stores its state";

  // Without a short name there is nothing to look up: reading gives 0 and writing gives false.
  item->SetValue("ShortName", "");
  EXPECT_EQ(0, exchanger->GetPropNodeValues(Admin.Get(), node.Get()));
  EXPECT_FALSE(exchanger->SetPropNodeValues(Admin.Get(), node.Get(), 0));
  EXPECT_EQ(0, exchanger->GetPropNodeValues(Admin.Get(), qrv::NodeInterface(&dialog).Get())) << "no dialog above";

  item->SetValue("ShortName", "Разряд");
  qrv::TXMLNodes history("Items");
  TComPtr<qrv::IXMLNodes> rows = qrv::NodeInterface(&history);
  ASSERT_TRUE(exchanger->CheckPropHistory(node.Get(), rows.Get(), -1));
  EXPECT_EQ(3, history.NodeCount()) << "undated, 1 March and 1 April";
}

// The subdivisions' name-history switch is the subdivisions module's.
TEST_F(StaffTablesTest, SubdivisionHistorySwitchIsTheSubdivisionsModules) {
  staff::TpmStaff* module = OpenStaff();
  TComPtr<qrv::IDepartments> departs = Bind<qrv::IDepartments>();
  // Both values are tried, so a switch that already stood in one of the two states cannot pass by
  // chance.
  for (const bool value : {true, false}) {
    module->SetUseDepartHistory(value);
    EXPECT_EQ(value, module->UseDepartHistory());
    EXPECT_EQ(value, departs->GetUseHistory() != 0);
  }
}

}  // namespace
}  // namespace stafftest
