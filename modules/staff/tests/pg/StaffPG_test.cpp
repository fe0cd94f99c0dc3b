// The staff module on PostgreSQL through DBGate_PG in the throwaway cluster:
// its four tables made there and read back by a new start, dated parameters
// and their history written in one transaction, and the movements: the
// whole table of single movements, a database error at each write, and
// sessions moving one person at once.
#include "CompactFloat.h"
#include "DataList.h"
#include "StaffMovesFixture.h"
#include "StorePG.h"

namespace stafftest {
namespace {

// Runs the movement checks of StaffMovesFixture on PostgreSQL and supplies what depends on the
// database, namely how a write is made to fail and how it is let through again. StoredParams reads
// the table through System, so a test can compare the rows themselves with what the module
// answers.
class StaffPGTest : public TOnPostgres<StaffMovesFixture> {
 protected:
  bool OtherDatabases() const override { return true; }
  void SetUp() override {
    TOnPostgres::SetUp();
    Prepare();
  }
  // PostgreSQL refuses through a row trigger calling a function.
  void Refuse(const std::string& write, const std::string& table) override {
    // "Create or replace" lets Refuse be called repeatedly: Allow drops only the trigger and
    // leaves this function behind.
    System->ExecQuickQuery("create or replace function staff_refuse() returns trigger as $$ begin "
                           "raise exception 'refused'; end $$ language plpgsql");
    // The trigger fires once per affected row, so an update or delete that matches no row is not
    // refused. Its name is fixed, so a second Refuse on the same table needs an Allow in between.
    System->ExecQuickQuery("create trigger refuse before " + write + " on " + table +
                           " for each row execute procedure staff_refuse()");
  }
  // There is no "if exists" here, so this fails unless a Refuse on the same table came before.
  void Allow(const std::string& table) override { System->ExecQuickQuery("drop trigger refuse on " + table); }
  // "date=value" of the object's parameter rows by date.
  std::string StoredParams(Integer object) {
    // The rows are not filtered by parameter, so values of different parameters of one object
    // appear in one list, ordered by date alone.
    dbgate::TQueryPtr query = System->OpenSelect("select UsedDate, IntVal from StaffParams where ObjID = " +
                                                 std::to_string(object) + " order by UsedDate");
    std::string out;
    // Rows (0, 7) and (5, 30) give "0=7 5=30"; an object without rows gives an empty string.
    for (; !query->Eof(); query->Next())
      out += (out.empty() ? "" : " ") + std::to_string(query->Fields()->Fields(0)->AsInteger()) + "=" +
             std::to_string(query->Fields()->Fields(1)->AsInteger());
    return out;
  }
};

TEST_F(StaffPGTest, TablesAndParametersAreStoredAndReadBack) {
  const Integer app = Appointment(2, 1, 150.0);
  const Integer rnd = Rendering(5, app, Mar1, 0, 12 + 5000 * 65536);
  Movement(rnd, Mar1, app, 3);
  const Integer rank = Staff->ParamNameID("Разряд");
  ASSERT_NE(0, rank);
  for (const auto& [date, value] : {std::pair{0, 7}, std::pair{Mar1, 30}, std::pair{Jun1, 60}})
    Staff->WriteStaffParam(staff::otAppointment, app, rank, date, value);
  // Writing 0 removes the value of that date: the 60 just stored for Jun1 is missing from the rows
  // expected below.
  Staff->WriteStaffParam(staff::otAppointment, app, rank, Jun1, 0);
  // IntVal is an integer column, so the rate goes in as a packed compact float, and the expected
  // text below packs it with the same arguments.
  Staff->WriteStaffParam(staff::otAppointment, app, Staff->ParamNameID(staff::RateCountParam), Apr1,
                         qrv::DoubleToCompactFloat(200.0, 20, 32));
  // The dated rate of 200 leaves the appointment's own column at 150.
  EXPECT_EQ("150", Scalar(System.get(), "select cast(RateCount as integer) from Appointments where ID = " +
                                            std::to_string(app)));
  EXPECT_EQ("0=7 " + std::to_string(Mar1) + "=30 " + std::to_string(Apr1) + "=" +
                std::to_string(qrv::DoubleToCompactFloat(200.0, 20, 32)),
            StoredParams(app));

  Restart();
  Staff = nullptr;
  OpenStaff();
  EXPECT_EQ(std::to_string(Mar1) + ":" + std::to_string(app), HistoryText(rnd));
  EXPECT_DOUBLE_EQ(0.125, Service()->GetRenderingRateCount(rnd));
  EXPECT_EQ(app, Service()->GetRenderingAppointment(rnd, Apr1));
  EXPECT_EQ(2, Service()->GetAppointmentDepartment(app));
  EXPECT_EQ(3, Staff->RenderingJobMode(rnd));
  // A read takes the latest value dated on or before the day asked: Apr15 finds the 30 of Mar1,
  // while Feb15 falls back to the 7 stored under date 0.
  EXPECT_EQ(30, Staff->ReadStaffParam(staff::otAppointment, app, rank, Apr15));
  EXPECT_EQ(7, Staff->ReadStaffParam(staff::otAppointment, app, rank, Feb15));
  // Rates are stored in hundredths: before Apr1 the column's 150 gives 1.5, and from Apr1 the
  // dated 200 gives 2.0.
  EXPECT_DOUBLE_EQ(1.5, Staff->GetAppointmentRateCount(app, Mar10));
  EXPECT_DOUBLE_EQ(2.0, Staff->GetAppointmentRateCount(app, Jun1));
  EXPECT_EQ(rnd, Staff->GetAppointmentRates(app, staff::OpenFirst, staff::OpenLast, nullptr));
}

// A put of a parameter history replaces the rows in one transaction: a
// refused row leaves the old history in place.
TEST_F(StaffPGTest, AParameterHistoryIsPutWhole) {
  const Integer app = Appointment(2);
  const Integer rank = Staff->ParamNameID("Разряд");
  Staff->WriteStaffParam(staff::otAppointment, app, rank, Mar1, 30);
  auto* rows = plat::Construct<qrv::TDataList>("History");
  rows->AddSectors({qrv::NewSector("ID", qrv::sdtInt), qrv::NewSector("UsedDate", qrv::sdtInt),
                    qrv::NewSector("Value", qrv::sdtInt)});
  rows->Open();
  rows->SetInterfaced(true);
  TComPtr<qrv::IRelation> history(static_cast<qrv::IRelation*>(rows));
  for (const auto& [date, value] : {std::pair{Jan1, 10}, std::pair{Jul15, 70}}) {
    // Sectors go by their order in AddSectors, 1 being UsedDate and 2 Value; ID is left unset.
    history->Append();
    history->Get_Sector(1)->Set_AsInteger(date);
    history->Get_Sector(2)->Set_AsInteger(value);
    history->Post();
  }
  // The final false means put, not get. The Mar1 row written earlier must vanish, because the put
  // replaces the history and does not merge into it.
  ASSERT_TRUE(Staff->ExchangeParamHistory(staff::otAppointment, app, "Разряд", history.Get(), false));
  EXPECT_EQ(std::to_string(Jan1) + "=10 " + std::to_string(Jul15) + "=70", StoredParams(app));

  Refuse("insert", "StaffParams");
  history->Set_RecordIndex(0);
  history->Edit();
  // The changed value makes a partial put visible: 11 would show up where 10 is expected.
  history->Get_Sector(2)->Set_AsInteger(11);
  history->Post();
  EXPECT_ANY_THROW(Staff->ExchangeParamHistory(staff::otAppointment, app, "Разряд", history.Get(), false));
  Allow("StaffParams");
  EXPECT_EQ(std::to_string(Jan1) + "=10 " + std::to_string(Jul15) + "=70", StoredParams(app));
  // The module's own answer must also stay at the old 10, not only the table rows.
  EXPECT_EQ(10, Staff->ReadStaffParam(staff::otAppointment, app, rank, Feb15));
}

TEST_F(StaffPGTest, MovementsChangeHistoryRenderingAndTellTheChangeProgram) { CheckMoveCases(); }

TEST_F(StaffPGTest, AFailedMovementChangesNothing) { CheckFailedMovements(); }

TEST_F(StaffPGTest, ConcurrentMovementsOfOnePersonStayWhole) { CheckConcurrentMovements(); }

}  // namespace
}  // namespace stafftest
