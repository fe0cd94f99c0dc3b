// The warnings of the history dialogs, whether a position may go, and the
// names the module gives renderings, movements and positions.
#include "DateTime.h"
#include "StaffFixture.h"

namespace stafftest {
namespace {

class StaffChecksTest : public StaffFixture {
 protected:
  void SetDates(Integer app, Integer first, Integer last) {
    qrv::TDataManager* dm = OpenStaff()->ssAppointments();
    qrv::TDataWriteHold hold(dm);
    void* rec = nullptr;
    ASSERT_TRUE(dm->FindInt32KeyBuffer(app, rec));
    dm->FindField("FirstDate")->SetAsInteger(rec, first);
    dm->FindField("LastDate")->SetAsInteger(rec, last);
    ASSERT_TRUE(dm->ModifyRecord(rec));
  }
  static std::string Date(Integer date) { return plat::DateToStr(static_cast<plat::TDateTime>(date)); }
};

// A position from 1 March to 31 May; renderings held in February and from July.
TEST_F(StaffChecksTest, RangeWarningsNameThePositionHeldOutsideItsDates) {
  const Integer app = Appointment(2, 1);
  const Integer early = Rendering(5, app, Feb15, Feb15 + 5);
  Movement(early, Feb15, app);
  const Integer late = Rendering(6, app, Jul15);
  Movement(late, Jul15, app);
  struct Case {
    Integer First, Last;
    bool ForRenderings;
    const char* Want;
  } cases[] = {
      {Mar1, Jun1 - 1, true, "Внимание! Установлены назначения раньше и позже периода для \"Бухгалтер\"."},
      {Mar1, Jun1 - 1, false, "Внимание! Начальная и конечная дата для \"Бухгалтер\" установлены не верно, за "
                              "пределами периода уже есть назначения."},
      {Mar1, 0, true, "Внимание! Установлены назначения раньше начальной даты для \"Бухгалтер\"."},
      {Mar1, 0, false, "Внимание! Начальная дата для \"Бухгалтер\" установлена не верно, раньше этой даты уже есть "
                       "назначения."},
      {Jan1, Jun1 - 1, true, "Внимание! Установлены назначения позже конечной даты для \"Бухгалтер\"."},
      {Jan1, Jun1 - 1, false, "Внимание! Конечная дата для \"Бухгалтер\" установлена не верно, позже этой даты уже "
                              "есть назначения."},
      {Jan1, 0, true, ""},
      {0, 0, false, ""},
      {Feb15 + 1, 0, true, "Внимание! Установлены назначения раньше начальной даты для \"Бухгалтер\"."},
  };
  Context->AppointmentID = app;
  for (const auto& c : cases) {
    SetDates(app, c.First, c.Last);
    EXPECT_EQ(c.Want, Staff->AppointmentRangeWarning(Context, c.ForRenderings)) << c.First << "-" << c.Last;
  }
  Context->AppointmentID = 9999;
  EXPECT_EQ("", Staff->AppointmentRangeWarning(Context, true)) << "an unknown position";
}

TEST_F(StaffChecksTest, RateWarningWhenRenderingsHoldMoreThanThePosition) {
  const Integer one = Appointment(2, 1, 100.0);
  const Integer unset = Appointment(2, 2);
  const Integer two = Appointment(2, 3, 200.0);
  Integer person = 10;
  for (const Integer app : {one, unset, two})
    for (int i = 0; i < 2; ++i) {
      const Integer rnd = Rendering(++person, app, Mar1, 0, staff::PackRenderingRates(0.75));
      Movement(rnd, Mar1, app);
    }
  Context->ObjFD = Apr1;
  Context->ObjLD = Apr15;
  EXPECT_EQ("Число установленных назначений для Бухгалтер больше максимально установленного значения.",
            Staff->AppointmentRateWarning(Context, one));
  EXPECT_EQ("", Staff->AppointmentRateWarning(Context, unset)) << "no count set: no limit";
  EXPECT_EQ("", Staff->AppointmentRateWarning(Context, two)) << "1.5 of 2 rates";
  EXPECT_EQ("", Staff->AppointmentRateWarning(Context, 0));
  Context->ObjFD = Jan1;
  Context->ObjLD = Feb15;
  EXPECT_EQ("", Staff->AppointmentRateWarning(Context, one)) << "nobody on the period";
}

TEST_F(StaffChecksTest, ObjectTypesNamesAndModuleInfo) {
  const Integer app = Appointment(2, 1);
  const Integer rnd = Rendering(5, app, Mar1);
  const Integer move = Movement(rnd, Mar1, app);
  const Integer ended = Rendering(6, app, Mar1, Jun1);
  Movement(ended, Mar1, app);
  const Integer unused = Appointment(3, 2);
  const std::string held = "Бухгалтерия, Бухгалтер с " + Date(Mar1);
  struct Case {
    Integer ObjType, ObjID, Flags, UsedDate;
    std::string Want;
  } cases[] = {
      {2010, rnd, 1, 0, "Сотрудник 5"},
      {2012, rnd, 5, 0, "Сотрудник 5"},
      {2010, rnd, 3, 0, "Сотрудник 5"},
      {2010, rnd, 4, 0, "50"},
      {2010, rnd, 0, Apr1, "Сотрудник 5 (" + held + ")"},
      {2029, ended, 0, Apr1, "Сотрудник 6 (" + held + " по " + Date(Jun1) + ")"},
      {2010, 9999, 0, Apr1, "Сотрудник 0"},
      {2035, move, 0, 0, "Бухгалтер (Сотрудник 5 от " + Date(Mar1) + ")"},
      {2035, 9999, 0, 0, ""},
      {2710, app, 0, 0, "Бухгалтер"},
      {2710, unused, 0, 0, "Кассир"},
      {2030, rnd, 1, 0, ""},
  };
  for (const auto& c : cases) {
    qrv::TObjectValueInfo info{c.ObjType, c.ObjID, c.Flags, c.UsedDate};
    EXPECT_EQ(c.Want, Staff->OnGetObjectName(Staff, Admin.Get(), info)) << c.ObjType << "/" << c.Flags;
  }
  for (const auto& [type, base] : {std::pair{2015, 2010}, std::pair{2010, 2010}, std::pair{2029, 2010},
                                   std::pair{2030, 2030}, std::pair{2035, 2035}, std::pair{2009, 2009}})
    EXPECT_EQ(base, Staff->OnGetBaseObjType(Staff, static_cast<plat::Word>(type))) << type;
  EXPECT_EQ(Staff->OnGetModuleInfo(Staff, 1), Staff->OnGetModuleInfo(Staff, 1));
  EXPECT_EQ(0, Staff->OnGetModuleInfo(Staff, 2));
  EXPECT_FALSE(Staff->AppointmentUnused(app));
  EXPECT_TRUE(Staff->AppointmentUnused(unused));
}

}  // namespace
}  // namespace stafftest
