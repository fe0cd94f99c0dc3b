// Who may change work schedules, tried over the real web server as browsers
// do: the plain user reads calendars, trees and norms (marked read-only)
// and is refused every change, which leaves the tables as they were; the
// administrator's changes go through.
#include "ModuleRightsFixture.h"

namespace webtest {
namespace {

TEST_F(ModuleRightsTest, WorkSchedulesChangeOnlyWithTheRight) {
  const std::string made = Call(Admin, "/schedule~ChangeTreeNodes?Command=Insert&Text=Night");
  ASSERT_FALSE(Refused(made)) << made;
  const AnsiString mode = DataScalar("select ID from WorkModes where Name = 'Night'");
  ASSERT_FALSE(mode.empty());
  const std::string id = mode;

  const std::string calendar = Call(Viewer, "/schedule~GetMonthCalendar?Year=2025&Month=5");
  EXPECT_NE(std::string::npos, calendar.find("\"Rights\":\"8\"")) << calendar;
  // The administrator's answer carries no mark at all, so the test looks for its absence and not
  // for another value.
  EXPECT_EQ(std::string::npos, Call(Admin, "/schedule~GetMonthCalendar?Year=2025&Month=5").find("\"Rights\""));
  for (const char* read : {"/schedule~GetGroupTree", "/schedule~GetNormValues?Mode=0&Year=2025&Type=1",
                           "/schedule~GetDayRange?Year=2025&Month=5&Day=5&Mode=0"})
    EXPECT_FALSE(Refused(Call(Viewer, read))) << read;

  // Three figures in one string: each mode's ID and name, the number of holidays (33554432 is
  // 0x2000000, the holiday bit), and the number of dated overrides. Comparing it before and after
  // shows a write that was refused but still carried out.
  const AnsiString state = "select (select group_concat(ID || Name) from WorkModes) || '|' || "
                           "(select count(*) from CurFeast where DayMask = 33554432) || '|' || "
                           "(select count(*) from WorkModeExtDates)";
  const AnsiString before = DataScalar(state);
  // The first two entries are sent again by the administrator at the end, so their places in the
  // list matter.
  const std::string writes[] = {
      "/schedule~SetDayParams?Year=2025&Month=5&Day=5&Mask=33554432",
      "/schedule~SetDayRange?Year=2025&Month=5&Day=5&Mode=0&Fixed=1&WholeFrom=9&WholeTill=15",
      "/schedule~ChangeTreeNodes?Command=Insert&Text=Mine",
      "/schedule~ChangeTreeNodes?Command=Modify&ID=" + id + "&Text=Mine",
      "/schedule~ChangeTreeNodes?Command=Delete&ID=" + id,
      "/schedule~ChangeWorkModeNorm?Year=2025&Month=5&Mode=0&Days=5&Day5=4",
      "/schedule~SetupWorkMode?Mode=" + id,
  };
  for (const std::string& target : writes) EXPECT_TRUE(Refused(Call(Viewer, target))) << target;
  qrv::TXMLNodes sheet;
  sheet.NodeByName("Name", true)->SetValue("Value", "Mine");
  EXPECT_TRUE(Refused(Call(Viewer, "/schedule~SetWorkModeValues?Mode=" + id, &sheet)));
  qrv::TXMLNodes row;
  NewRecordTree(row, {{"Code", "100"}, {"ModeID", "0"}});
  // This request writes a table row directly, past the mode commands; the count of WorkModeMap
  // below covers it, since state does not include that table.
  EXPECT_TRUE(Refused(Call(Viewer, "/schedule~HandleTable?ObjType=2004&SectionID=1", &row)));
  EXPECT_EQ(before, DataScalar(state));
  EXPECT_EQ("0", DataScalar("select count(*) from WorkModeMap"));

  // The administrator's changes go through.
  EXPECT_FALSE(Refused(Call(Admin, writes[0])));
  EXPECT_FALSE(Refused(Call(Admin, writes[1])));
  EXPECT_FALSE(Refused(Call(Admin, "/schedule~SetWorkModeValues?Mode=" + id, &sheet)));
  // The sheet renamed Night to Mine, writes[0] made one holiday and writes[1] one override, hence
  // Mine|1|1 after the ID.
  EXPECT_EQ(id + "Mine|1|1", DataScalar(state));
}

}  // namespace
}  // namespace webtest
