// The web commands of the work schedules as the browser sends them: the
// month calendar and the year table of norms (golden JSON), calendar
// dates, the tree and property sheet of modes, the grid of day rows, the
// times and fixed norms of dates, the setup program, and who may change
// what. Subdivisions come from the real module; the object linker and the
// script machine are stand-ins that refuse or record.
#include "ScheduleFixture.h"

#include "ConfigX.h"
#include "DepartsX.h"
#include "LevelImages.h"
#include "ObjLinksX.h"
#include "StringsX.h"
#include "UserPrefsX.h"
#include "Variant.h"
#include "XMLTreeItf.h"

namespace {

using namespace scheduletest;

// Refuses to let the listed work modes go, with a reason.
class TLinker : public plat::TInterfaced<plat::TInterfacedObject, qrv::IObjectLinker> {
 public:
  std::vector<Integer> Refused;
  std::vector<AnsiString> Calls;
  // The call is recorded before the decision, so a refused request shows in Calls too. The reason
  // is written only when the caller passed a node for it.
  WordBool CanDeleteObject(qrv::IClientSession*, Integer objType, plat::NativeInt key, qrv::IXMLNodes* info) override {
    Calls.push_back(std::to_string(objType) + "/" + std::to_string(key));
    if (std::find(Refused.begin(), Refused.end(), key) == Refused.end()) return plat::WordTrue;
    if (info) info->Set_Content("График используется в табелях");
    return plat::WordFalse;
  }
  WordBool CanReplaceObject(qrv::IClientSession*, Integer, plat::NativeInt, plat::NativeInt) override {
    return plat::WordTrue;
  }
};

// Runs the setup program: records the call and answers what it is told.
class TMachine : public plat::TInterfaced<plat::TInterfacedObject, qrv::IABLMachine> {
 public:
  std::vector<AnsiString> Calls;  // "program: arguments"
  plat::TVariant Answer;
  // Joins the arguments of a one-dimensional variant array with commas, whatever its lower bound.
  // A missing session is added to the text, so an expected "41: 5" also proves that the session
  // was handed over.
  void ExecProgram(plat::TVariant& result, qrv::IClientSession* session, Integer progID,
                   plat::TVariant& params) override {
    AnsiString args;
    for (Integer i = plat::VarArrayLowBound(params, 1); i <= plat::VarArrayHighBound(params, 1); ++i)
      args += (args.empty() ? "" : ",") + plat::VarArrayGet(params, {i}).AsString();
    Calls.push_back(std::to_string(progID) + ": " + args + (session ? "" : " (no session)"));
    result = Answer;
  }
};

// Sends commands as two users: Clerk, who starts without rights, and Admin, who has both the
// administrator flag and the configuration right. Tests replace the linker or the script machine
// by putting their own object into Project->Interfaces.
class ScheduleCommandsTest : public TClerkScheduleFixture {
 protected:
  void SetUp() override {
    TClerkScheduleFixture::SetUp();
    // An ASSERT that fails inside the base SetUp returns from that function only. Without this
    // check the set-up would go on with a half-built fixture.
    ASSERT_FALSE(HasFatalFailure());
    Admin = NewSession("admin");
    Admin->Admin = true;
    Admin->ConfigRight = true;
  }
  void TearDown() override {
    Project->Interfaces.erase(qrv::IObjectLinker::IID);
    Project->Interfaces.erase(qrv::IABLMachine::IID);
    TScheduleFixture::TearDown();
  }

  using TParams = std::initializer_list<std::pair<const char*, AnsiString>>;
  // A command of the module for the session; a posted tree goes as the
  // request's content in the raw form.
  TRequestPtr Command(TSession* session, const char* token, TParams params, const qrv::TXMLNodes* posted = nullptr) {
    // The request object carries the reply as well: HandleRequest puts a Result node into it, and
    // the caller reads it from the returned pointer. The posted tree must be in the request's data
    // before the call.
    TRequestPtr request(qrv::TXMLRequest::CreateWithParams("schedule", token, ""));
    for (const auto& [name, value] : params) request->Set_Param(name, value);
    if (posted) posted->SaveRawStream(request->GetData());
    static_cast<qrv::IProjectModule*>(Module)->HandleRequest(session, request.get());
    return request;
  }
  AnsiString Json(TSession* session, const char* token, TParams params) {
    TRequestPtr request = Command(session, token, params);
    qrv::TXMLNodes* result = request->NodeByName("Result", false);
    return result ? result->GetJSONString(0) : AnsiString("<none>");
  }
  // The refusal a command ends with; empty when it went through.
  AnsiString Refusal(TSession* session, const char* token, TParams params, const qrv::TXMLNodes* posted = nullptr) {
    // Catches just the workflow error that a refusal raises. Any other exception passes through
    // and fails the test, so a crash cannot be taken for a missing right.
    try {
      Command(session, token, params, posted);
    } catch (const qrv::EWorkFlowError& e) {
      return e.Message();
    }
    return AnsiString();
  }
  // Every row of the tables a command may change, as one text.
  AnsiString Tables() {
    // The snapshot is compared before and after a command. Rows are sorted by ID so that the text
    // is stable, and coalesce is needed because text joined to NULL is NULL and group_concat
    // leaves NULLs out: a mode without a short name would vanish from the text.
    AnsiString rows;
    for (const char* sql :
         {"select group_concat(ID || ':' || coalesce(Code, '') || ':' || coalesce(Name, '') || ':' || "
          "coalesce(Options, '') || ':' || coalesce(ShortName, '') || ':' || coalesce(OrgTypeCls, ''), '|') "
          "from (select * from WorkModes order by ID)",
          "select group_concat(ModeID || ':' || Code || ':' || WorkRange || ':' || DayMask, '|') "
          "from (select * from WorkModeMap order by ID)",
          "select group_concat(ModeID || ':' || UsedDate || ':' || WorkRange || ':' || BreakRange || ':' || HourNorm, "
          "'|') from (select * from WorkModeExtDates order by ID)",
          "select group_concat(UsedDate || ':' || DayMask, '|') from (select * from CurFeast order by ID)"})
      rows += DataScalar(sql) + "\n";
    // The holiday template sits in the configuration database, so it is read with ConfScalar and
    // added after the rows of the data database.
    return rows + ConfScalar("select group_concat(Range || ':' || DayMask, '|') from Feast");
  }
  // Norms are stored in minutes, 450 for seven and a half hours. The result -1 means that the date
  // has no fixed row, which 0 could not say, as 0 is a possible norm.
  Integer ExtNorm(Integer modeID, Integer date) {
    const AnsiString norm = DataScalar("select HourNorm from WorkModeExtDates where ModeID = " +
                                       std::to_string(modeID) + " and UsedDate = " + std::to_string(date));
    return norm.empty() ? -1 : std::stoi(norm);
  }
  qrv::TXMLNodes* ResultOf(const TRequestPtr& request) { return request->NodeByName("Result", false); }

  TComPtr<TSession> Admin;
};

// ---- the month calendar and the year table

TEST_F(ScheduleCommandsTest, TheMonthCalendarOfMay2025) {
  UseOneHourBefore(true);
  Restart();
  // The night range runs past midnight. The golden text below shows it as from 22-00 to 06-00,
  // with the end smaller than the start.
  Module->SetEveningTimeRange(TR(18, 0, 22, 0));
  Module->SetNightTimeRange(TR(22, 0, 6, 0));
  AddHourModes();
  UseMay2025();
  // May has 20 days to work, one of them an hour short. The month's norm is therefore 20 * 8 - 1 =
  // 159 hours; the 24-hour mode gives 20 * 4.8 - 1 = 95 and the 36-hour mode 20 * 7.2 - 1 = 143.
  const AnsiString modes =
      R"("Modes":{"Items":{"items":[)"
      R"({"Name":"Вечерние часы","NameStyle":"1","Value":"с 18-00 до 22-00","EditStyle":"64","Options":"32"},)"
      R"({"Name":"Начало","Value":"18-00","Level":"1","Options":"8192"},)"
      R"({"Name":"Конец","Value":"22-00","Level":"1","Options":"8192"},)"
      R"({"Name":"Ночные часы","NameStyle":"1","Value":"с 22-00 до 06-00","EditStyle":"64","Options":"32"},)"
      R"({"Name":"Начало","Value":"22-00","Level":"1","Options":"8192"},)"
      R"({"Name":"Конец","Value":"06-00","Level":"1","Options":"8192"},)"
      R"({"Name":"Месячная норма","Value":"20 дн. / 159 ч.","EditStyle":"64","NameStyle":"1"},)"
      R"({"Name":"24 часа","Value":"20 дн. / 95 ч.","EditStyle":"64","Level":"1"},)"
      R"({"Name":"36 часов","Value":"20 дн. / 143 ч.","EditStyle":"64","Level":"1"}]}},)";
  // The four groups share out the month without overlap: 19 + 9 + 2 + 1 = 31 days. The short 8 May
  // is listed on its own and not among the working days, although the norm above counts it as one
  // of its 20 days. Runs of three or more days are folded, as in 5-7, while pairs stay apart, as
  // in 10,11.
  const AnsiString infos =
      R"~("Infos":{"items":[{"Name":"Рабочие дни месяца","Info":"19 дней (5-7,12-16,19-23,26-31)"},)~"
      R"~({"Name":"Выходные дни месяца","Info":"9 дней (2-4,10,11,17,18,24,25)"},)~"
      R"~({"Name":"Праздничные дни месяца","Info":"2 дня (1,9)"},)~"
      R"~({"Name":"Предпраздничные дни","Info":"1 день (8)"}]},)~";
  // Weeks from Monday 28 April (the 1st is a Thursday); a working day's and
  // a rest day's own weekday is left out of their masks.
  const auto work = [](Integer day, Integer number) {
    // Number is the weekday counted from Monday as 1. The mask 16777216 is 0x1000000, the working
    // kind with no weekday bit beside it.
    return R"("day":{"Day":")" + std::to_string(day) + R"(","Number":")" + std::to_string(number) +
           R"(","Mask":"16777216"})";
  };
  const auto rest = [](Integer day, Integer number) {
    return R"("day":{"Day":")" + std::to_string(day) + R"(","Number":")" + std::to_string(number) +
           R"(","Color":"255","Mask":"67108864"})";
  };
  const auto week = [](std::initializer_list<AnsiString> days) {
    // The days of a week are sibling nodes that share one name, so the JSON repeats the key "day".
    // The reply is compared as text for that reason: a parser that keeps one value per key would
    // lose days.
    AnsiString text;
    for (const AnsiString& day : days) text += (text.empty() ? "" : ",") + day;
    return R"("week":{)" + text + "}";
  };
  // The first week holds four days, as 1 May is weekday 4; no empty cells are sent before it. On
  // the 31st the mask is 16777216 + 1048576: a weekday bit stays in because this Saturday works as
  // another weekday. Colours here differ from the year table: the short day is 16711680 and the
  // moved day 32768.
  const AnsiString weeks =
      R"("Weeks":{)" +
      week({R"("day":{"Day":"1","Number":"4","Color":"255","Style":"1","Mask":"33554432",)"
            R"("Name":"Праздник Весны и Труда"})",
            rest(2, 5), rest(3, 6), rest(4, 7)}) +
      "," +
      week({work(5, 1), work(6, 2), work(7, 3),
            R"("day":{"Day":"8","Number":"4","Color":"16711680","Mask":"134217728"})",
            R"("day":{"Day":"9","Number":"5","Color":"255","Style":"1","Mask":"33554432","Name":"День Победы"})",
            rest(10, 6), rest(11, 7)}) +
      "," + week({work(12, 1), work(13, 2), work(14, 3), work(15, 4), work(16, 5), rest(17, 6), rest(18, 7)}) + "," +
      week({work(19, 1), work(20, 2), work(21, 3), work(22, 4), work(23, 5), rest(24, 6), rest(25, 7)}) + "," +
      week({work(26, 1), work(27, 2), work(28, 3), work(29, 4), work(30, 5),
            R"("day":{"Day":"31","Number":"6","Color":"32768","Mask":"17825792"})"}) +
      "}";
  EXPECT_EQ(R"({"Rights":"8",)" + modes + infos + weeks + "}",
            Json(Clerk.Get(), "GetMonthCalendar", {{"Year", "2025"}, {"Month", "5"}}))
      << "a clerk's calendar is read-only";
  // The administrator's reply has the same text without the Rights value, so a missing Rights
  // means that the calendar may be changed.
  EXPECT_EQ("{" + modes + infos + weeks + "}", Json(Admin.Get(), "GetMonthCalendar", {{"Year", "2025"}, {"Month", "5"}}));
  // A month that starts on a Monday shows its weeks only (four to six).
  for (const auto& [year, month, weekCount] : {std::tuple{"2025", "9", 5}, std::tuple{"2021", "2", 4},
                                                std::tuple{"2025", "3", 6}}) {
    TRequestPtr request = Command(Clerk.Get(), "GetMonthCalendar", {{"Year", year}, {"Month", month}});
    // The counts follow from the first weekday and the length. February 2021 starts on a Monday
    // with 28 days and fills four weeks; March 2025 starts on a Saturday, so its 31 days touch
    // six.
    EXPECT_EQ(weekCount, request->NodeByName("Result\\Weeks")->NodeCount()) << year << "-" << month;
  }
  for (const char* year : {"0", "99999", "1949"})
    EXPECT_EQ("<none>", Json(Clerk.Get(), "GetMonthCalendar", {{"Year", year}, {"Month", "5"}})) << year;
  // A month past 12 is turned away like a year outside the calendar: there is no Result at all,
  // not an empty one.
  EXPECT_EQ("<none>", Json(Clerk.Get(), "GetMonthCalendar", {{"Year", "2025"}, {"Month", "13"}}));
}

// One month of the year table: the attributes of each day after its
// number, then the month's total.
AnsiString MonthJson(Integer number, std::initializer_list<const char*> days, const char* total) {
  // Builds the expected text of one month. Cells are numbered from 1 in the order given, so a list
  // must have 31 entries for the total to follow as cell 32; a short month fills up with "x"
  // cells.
  AnsiString json = R"({"Number":")" + std::to_string(number) + R"(")";
  Integer day = 0;
  for (const char* attributes : days) json += R"(,"Day":{"Number":")" + std::to_string(++day) + R"(")" + attributes + "}";
  return json + R"(,"Day":{"Number":"32","Text":")" + total + R"("}})";
}

TEST_F(ScheduleCommandsTest, TheYearTableOfTheFortyHourMode) {
  UseOneHourBefore(true);
  Restart();
  AddHourModes();
  UseMay2025();
  // 5 May fixed to 09:00-15:00 with an output of 2.5 units.
  Insert(Module->ssWorkModeExtDates(),
         {{"ModeID", 0}, {"UsedDate", Day(2025, 5, 5)}, {"WorkRange", TR(9, 0, 15, 0)}, {"UnitNorm", 25000}});
  // Asks for the whole year and returns the month with the given number from 1, which is child
  // number - 1. Type 1 gives day marks, 2 hours and 4 output. Output is kept in ten-thousandths,
  // so the stored 25000 shows as 2,500.
  const auto month = [this](const char* type, const char* mask, Integer number) {
    TRequestPtr request =
        Command(Clerk.Get(), "GetNormValues", {{"Mode", "0"}, {"Year", "2025"}, {"Type", type}, {"Mask", mask}});
    qrv::TXMLNodes* result = ResultOf(request);
    EXPECT_EQ(12, result->NodeCount());
    // Each month has 32 children whatever its length: 31 day cells and the total.
    for (Integer m = 0; m < 12; ++m) EXPECT_EQ(32, result->GetNode(m)->NodeCount()) << m;
    return result->GetNode(number - 1)->GetJSONString(0);
  };
  // The attributes of the repeated cells, under short names so that a month can be read as a row.
  // N is a cell with nothing but its number, which is how a day without hours or output appears.
  const char *W = R"(,"Text":"Ф")", *R = R"(,"Text":"В","Color":"255")", *H = R"(,"Text":"П","Color":"255","Style":"1")",
             *S = R"(,"Text":"Фк","Color":"32768")", *X = R"(,"Text":"x")", *N = "", *E8 = R"(,"Text":"8")";
  // Days: a working day, a rest day (red), a holiday (red, bold), the
  // short day (green), the fixed day (blue); "x" past the month's end.
  EXPECT_EQ(MonthJson(2, {R, R, W, W, W, W, W, R, R, W, W, W, W, W, R, R, W, W, W, W, W, R, R, W, W, W, W, W, X, X, X},
                      "20 дн."),
            month("1", "0", 2));
  // The total counts days worked, not cells marked as plain working days: the 18 ordinary ones,
  // the fixed 5th and the short 8th make 20.
  EXPECT_EQ(MonthJson(5, {H, R, R, R, R"(,"Text":"Ф","Color":"16711680")", W, W, S, H, R, R, W, W, W, W, W, R, R, W, W,
                          W, W, W, R, R, W, W, W, W, W, W},
                      "20 дн."),
            month("1", "0", 5));
  // Hours: the short day an hour shorter, the fixed day six hours.
  EXPECT_EQ(MonthJson(2, {N, N, E8, E8, E8, E8, E8, N, N, E8, E8, E8, E8, E8, N, N, E8, E8, E8, E8, E8, N, N, E8, E8,
                          E8, E8, E8, X, X, X},
                      "160 час."),
            month("2", "7", 2));
  // The total adds up from the cells: 18 days of 8 hours are 144, the short day adds 7 and the
  // fixed day, 09:00 to 15:00 without a break, adds 6, which makes 157.
  EXPECT_EQ(MonthJson(5, {N, N, N, N, R"(,"Text":"6","Color":"16711680")", E8, E8, R"(,"Text":"7")", N, N, N, E8, E8, E8,
                          E8, E8, N, N, E8, E8, E8, E8, E8, N, N, E8, E8, E8, E8, E8, E8},
                      "157 час."),
            month("2", "7", 5));
  // Output: the fixed day's 2.5 units.
  EXPECT_EQ(MonthJson(5, {N, N, N, N, R"(,"Text":"2,500","Color":"16711680")", N, N, N, N, N, N, N, N, N, N, N, N, N,
                          N, N, N, N, N, N, N, N, N, N, N, N, N},
                      "2,500"),
            month("4", "0", 5));

  // Setup is looked for among the values of the Result node, not among its children, so it does
  // not disturb the count of twelve months.
  EXPECT_EQ(-1, ResultOf(Command(Clerk.Get(), "GetNormValues", {{"Mode", "0"}, {"Year", "2025"}, {"Type", "1"}}))
                    ->IndexOfName("Setup"))
      << "no setup program";
  qrv::TRegistryHelper helper(Project.Get());
  ASSERT_TRUE(helper.OpenPath("Конфигурация\\Программы\\Графики работы", qrv::IConfigRegistry::IID));
  helper.WriteInteger("Настройка графика", 41);
  // The program's number is written to the registry first and the module restarted after it, so
  // that the module starts with the setting in place.
  Restart();
  // Setup tells just that a program is configured: the reply holds 1, not the program's number 41.
  // It is sent even when the year has no table, so the reply is not empty.
  EXPECT_EQ(R"({"Setup":"1"})", Json(Clerk.Get(), "GetNormValues", {{"Mode", "0"}, {"Year", "0"}, {"Type", "1"}}))
      << "a year outside the calendar: no months";
  EXPECT_EQ(R"({"Setup":"1"})", Json(Clerk.Get(), "GetNormValues", {{"Mode", "0"}, {"Year", "99999"}}));
  EXPECT_EQ(12, ResultOf(Command(Clerk.Get(), "GetNormValues", {{"Mode", "0"}, {"Year", "2025"}}))->NodeCount());
}

// ---- calendar dates

TEST_F(ScheduleCommandsTest, DatesOfTheCalendarAndTheirTemplate) {
  AddStandardMode();
  // June 2025 has 21 weekdays of 480 minutes. Reading the value now also gives the session a
  // mapper with June worked out, which the command below has to drop.
  const Integer minutes = Mapper(Admin.Get(), 0)->GetRangeValue(Month(2025, 6), qrv::wmkMinutes, WorkedHours);
  ASSERT_EQ(21 * 480, minutes);
  const TParams holiday = {{"Year", "2025"}, {"Month", "6"}, {"Day", "12"}, {"Mask", std::to_string(Holiday)},
                           {"Name", "День России"},  {"Annual", "1"}};
  EXPECT_EQ(R"({"Result":"1"})", Json(Admin.Get(), "SetDayParams", holiday));
  // The table keeps the mask as it was sent, without the weekday; the weekday is added when the
  // year block is built.
  EXPECT_EQ(std::to_string(Holiday), DataScalar("select DayMask from CurFeast where UsedDate = " +
                                                std::to_string(Day(2025, 6, 12))));
  EXPECT_EQ("1", ConfScalar("select count(*) from Feast"));
  // 12 June is a Thursday, so the holiday takes one working day away and leaves 20. A mapper kept
  // from before the command would still answer 21 * 480.
  EXPECT_EQ(20 * 480, Mapper(Admin.Get(), 0)->GetRangeValue(Month(2025, 6), qrv::wmkMinutes, WorkedHours))
      << "the session's mappers start over";
  TRequestPtr june = Command(Clerk.Get(), "GetMonthCalendar", {{"Year", "2025"}, {"Month", "6"}});
  // 1 June 2025 is a Sunday and makes a week of its own. The week of 9 to 15 June is therefore
  // child 2, and its Thursday the 12th is child 3.
  qrv::TXMLNodes* day = june->NodeByName("Result\\Weeks")->GetNode(2)->GetNode(3);
  EXPECT_EQ("День России", day->GetValue("Name"));
  EXPECT_TRUE(day->GetBoolVal("Annual"));

  // Mask 0 takes the date's change and its template row away.
  EXPECT_EQ(R"({"Result":"1"})", Json(Admin.Get(), "SetDayParams",
                                      {{"Year", "2025"}, {"Month", "6"}, {"Day", "12"}, {"Mask", "0"}, {"Annual", "1"}}));
  EXPECT_EQ("0", DataScalar("select count(*) from CurFeast where UsedDate = " + std::to_string(Day(2025, 6, 12))));
  EXPECT_EQ("0", ConfScalar("select count(*) from Feast"));
  EXPECT_EQ(21 * 480, Mapper(Admin.Get(), 0)->GetRangeValue(Month(2025, 6), qrv::wmkMinutes, WorkedHours));

  // A day no calendar has changes nothing.
  const AnsiString before = Tables();
  const AnsiString mask = std::to_string(Holiday);
  // The dates fail in different ways: a year below or above the calendar, 29 February in a common
  // year and a month 13. The reply still has a Result node, but an empty one, unlike the reading
  // commands, which give none.
  for (TParams date : {TParams{{"Year", "0"}, {"Month", "1"}, {"Day", "1"}, {"Mask", mask}},
                       TParams{{"Year", "99999"}, {"Month", "1"}, {"Day", "1"}, {"Mask", mask}},
                       TParams{{"Year", "2025"}, {"Month", "2"}, {"Day", "29"}, {"Mask", mask}},
                       TParams{{"Year", "2025"}, {"Month", "13"}, {"Day", "1"}, {"Mask", mask}}})
    EXPECT_EQ("{}", Json(Admin.Get(), "SetDayParams", date)) << "no Result";
  EXPECT_EQ(before, Tables());
}

// ---- the tree, the items and the grid of a mode

TEST_F(ScheduleCommandsTest, TheTreeOfModesFollowsTheSubdivisions) {
  TComPtr<qrv::IDepartments> departs = Bind<qrv::IDepartments>();
  ASSERT_TRUE(departs);
  // Codes under the default mask 0.00.00.00.00: 1, 1.01, 2.
  const Integer one = 100000000, oneOne = 101000000, two = 200000000;
  System->ExecQuickQuery("delete from Departaments");
  System->ExecQuickQuery("insert into Departaments (ID, Code, Name) values (1, 100000000, 0), (2, 101000000, 0), "
                         "(3, 200000000, 0)");
  TComPtr<qrv::IProjectModule> departsModule;
  ASSERT_TRUE(plat::SUCCEEDED(departs->QueryInterface(qrv::IProjectModule::IID, departsModule.PPV())));
  // The subdivisions were written by plain SQL behind the module's back. It has to read its tables
  // again before the tree can use the new codes.
  departsModule->ReopenData();
  const Integer common = AddMode(1, 1, "Общий");
  Integer a = 0, b = 0, c = 0;
  for (auto [id, org, name] : {std::tuple{&a, one, "Первый"}, std::tuple{&b, oneOne, "Второй"},
                               std::tuple{&c, two, "Третий"}}) {
    *id = AddMode(10 + org / 1000000, 0, name);
    // The write hold covers both the search and the change, since rec points into the table's own
    // buffer. It ends with the loop body, so the next AddMode runs without it.
    qrv::TDataWriteHold hold(Module->ssWorkModes());
    void* rec = nullptr;
    ASSERT_TRUE(Module->ssWorkModes()->FindInt32KeyBuffer(*id, rec));
    // The mode is tied to the subdivision's code, not to its ID from 1 to 3; the tree compares
    // codes to find what lies below.
    Module->ssWorkModes()->FieldByName("OrgTypeCls")->SetAsInteger(rec, org);
    ASSERT_TRUE(Module->ssWorkModes()->ModifyRecord(rec));
  }
  // The standard mode has no row of its own, yet it leads the tree under ID 0, marked as neither
  // to be deleted nor edited.
  const AnsiString standard =
      R"({"Tree":{"items":[{"id":"0","text":"Стандартный","leaf":true,"noDel":"1","noEdit":"1"},)";
  const auto item = [](Integer id, const char* text) {
    return R"({"id":")" + std::to_string(id) + R"(","text":")" + text + R"(","leaf":true})";
  };
  EXPECT_EQ(standard + item(common, "Общий") + "," + item(a, "Первый") + "," + item(b, "Второй") + "," +
                item(c, "Третий") + "]}}",
            Json(Clerk.Get(), "GetGroupTree", {}));
  // With a subdivision given, its own modes and those below it stay and the ones of other branches
  // go. The mode without a subdivision belongs to everybody and appears in each of the three
  // trees.
  EXPECT_EQ(standard + item(common, "Общий") + "," + item(a, "Первый") + "," + item(b, "Второй") + "]}}",
            Json(Clerk.Get(), "GetGroupTree", {{"Info", std::to_string(one)}}))
      << "the subdivision 1 with 1.01 below it";
  EXPECT_EQ(standard + item(common, "Общий") + "," + item(c, "Третий") + "]}}",
            Json(Clerk.Get(), "GetGroupTree", {{"Info", std::to_string(two)}}));
}

TEST_F(ScheduleCommandsTest, ItemsOfAModeAndTheGridOfItsDayRows) {
  // Six rows test what counts as a base row. Codes 100 and 200 do; 101 is the holiday variant of
  // 100, and 9900, 9901 and 0 are left out of the list as well.
  const Integer mode = AddMode(3, 0, "Сменный");
  const Integer first = AddRow(mode, 100, AllWeek, TR(8, 0, 20, 0));
  AddRow(mode, 101, AllWeek | Holiday, TR(8, 0, 16, 0));
  const Integer second = AddRow(mode, 200, AllWeek, 0);
  AddRow(mode, 9900, 0, 0);
  AddRow(mode, 9901, AllWeek | Holiday, 0);
  AddRow(mode, 0, AllWeek, 0);
  {
    qrv::TDataWriteHold hold(Module->ssWorkModeMap());
    for (Integer key : {first, second}) {
      void* rec = nullptr;
      ASSERT_TRUE(Module->ssWorkModeMap()->FindInt32KeyBuffer(key, rec));
      Module->ssWorkModeMap()->FieldByName("Name")->SetAsString(rec, key == first ? "День" : "Отсыпной");
      ASSERT_TRUE(Module->ssWorkModeMap()->ModifyRecord(rec));
    }
  }
  TRequestPtr items = Command(Clerk.Get(), "GetWorkModeItems", {{"ID", std::to_string(mode)}});
  ASSERT_TRUE(ResultOf(items));
  EXPECT_EQ("День,Отсыпной", ResultOf(items)->GetCommaText()) << "base rows only";
  // Beside its name, each item carries the ID of its row in WorkModeMap, not the row's code.
  EXPECT_EQ(first, ResultOf(items)->GetObjectValue(0));
  EXPECT_EQ(second, ResultOf(items)->GetObjectValue(1));
  EXPECT_FALSE(ResultOf(Command(Clerk.Get(), "GetWorkModeItems", {{"ID", "999"}})));

  // The grid: the rows of the mode as a code tree; a row folds and
  // unfolds by its position.
  qrv::TXMLNodes read;
  read.SetValue("Command", "GetRecords");
  // The grid has one command, HandleTable, for reading and for posting; the Command value in the
  // posted tree decides which of them runs.
  const auto grid = [&](TSession* session, const qrv::TXMLNodes& tree) {
    return Command(session, "HandleTable", {{"ObjType", "2004"}, {"SectionID", "1"}, {"GroupID", std::to_string(mode)}},
                   &tree);
  };
  ASSERT_TRUE(ResultOf(grid(Clerk.Get(), read)));
  // The first read leaves an image of the grid in the session's context, found again by the same
  // object type and section. The test looks into it directly because folding a row shows in the
  // image's row state.
  auto* image = dynamic_cast<qrv::TCodeImage*>(Module->GetContext(Clerk.Get())->FindImage(2004, 1));
  ASSERT_TRUE(image);
  const Integer rows = image->Records()->Count();
  ASSERT_GT(rows, 0);
  const Integer index = image->IndexOfKey(first);
  ASSERT_GE(index, 0);
  const plat::Word state = image->RowState(index);
  // The same command folds and unfolds: the first call changes the state and the second brings it
  // back. RecordIndex is a position in the image, not the row's key, hence the IndexOfKey above.
  Command(Clerk.Get(), "RecordCollapsed", {{"ObjType", "2004"}, {"SectionID", "1"}, {"RecordIndex", std::to_string(index)}});
  EXPECT_NE(state, image->RowState(index));
  Command(Clerk.Get(), "RecordCollapsed", {{"ObjType", "2004"}, {"SectionID", "1"}, {"RecordIndex", std::to_string(index)}});
  EXPECT_EQ(state, image->RowState(index));
  EXPECT_EQ(rows, image->Records()->Count());
  // No image belongs to object type 77. The command has to pass over it without raising an error.
  Command(Clerk.Get(), "RecordCollapsed", {{"ObjType", "77"}, {"SectionID", "1"}, {"RecordIndex", "0"}});

  // The clerk reads the grid but posts nothing; the administrator does.
  qrv::TXMLNodes post;
  post.SetValue("Command", "PostRecord");
  post.SetValue("RecordKey", std::to_string(first));
  // Attributes names the columns sent and Data holds their values in the same order. Columns that
  // are not named, such as the work range, are not part of the post.
  post.NodeByName("RecordSet\\Attributes", true)->Add("Name");
  post.NodeByName("RecordSet\\Records", true)->CreateNode("Record")->CreateNode("Data")->Add("Утро");
  const AnsiString before = Tables();
  EXPECT_THROW(grid(Clerk.Get(), post), qrv::EWorkFlowError);
  EXPECT_EQ(before, Tables());
  // Images belong to a session, so the clerk's earlier read does not serve the administrator. The
  // grid is read again here and the row found in the new image before the post is sent.
  ASSERT_TRUE(ResultOf(grid(Admin.Get(), read)));
  auto* adminImage = dynamic_cast<qrv::TCodeImage*>(Module->GetContext(Admin.Get())->FindImage(2004, 1));
  ASSERT_TRUE(adminImage && adminImage->CheckRecordLocation(first));
  ASSERT_TRUE(ResultOf(grid(Admin.Get(), post)));
  EXPECT_EQ("Утро", DataScalar("select Name from WorkModeMap where ID = " + std::to_string(first)));
}

// ---- times and norms of dates

TEST_F(ScheduleCommandsTest, TheTimesOfADate) {
  AddStandardMode();
  const TParams monday = {{"Year", "2025"}, {"Month", "5"}, {"Day", "5"}, {"Mode", "0"}};
  // The times take off the break: 08:00 to 17:00 is nine hours, less one from 12:00 to 13:00,
  // which gives the 480 minutes checked below.
  EXPECT_EQ(R"({"WholeFrom":"08-00","WholeTill":"17-00","BreakFrom":"12-00","BreakTill":"13-00"})",
            Json(Clerk.Get(), "GetDayRange", monday));
  EXPECT_EQ("{}", Json(Clerk.Get(), "GetDayRange", {{"Year", "2025"}, {"Month", "5"}, {"Day", "4"}, {"Mode", "0"}}))
      << "a Sunday has no times";
  EXPECT_EQ(480, Mapper(Admin.Get(), 0)->GetDayValue(Day(2025, 5, 5), qrv::wmkMinutes, 7));

  // Fixed times: a time past the day stops at 24:00; "-5" is five minutes.
  struct TCase {
    const char* From;
    const char* Till;
    const char* Pause;
    const char* Json;
    Integer Minutes;
  };
  // Minutes are the whole range less the break. Row two is 1440 - 720 = 720, and its WholeFrom is
  // missing from the reply because a time of zero is not sent. Row three reads "22,5" as decimal
  // hours and runs past midnight: 90 + 5 = 95. Empty texts make a fixed day without work, not an
  // unfixed one.
  const TCase cases[] = {
      {"9-00", "15-30", "", R"({"Fixed":"1","WholeFrom":"09-00","WholeTill":"15-30"})", 390},
      {"0-00", "99-99", "12-00", R"({"Fixed":"1","WholeTill":"24-00","BreakFrom":"12-00","BreakTill":"24-00"})", 720},
      {"22,5", "-5", "", R"({"Fixed":"1","WholeFrom":"22-30","WholeTill":"00-05"})", 95},
      {"", "", "", R"({"Fixed":"1"})", 0},
  };
  for (const TCase& c : cases) {
    // The four cases write to the same date one after another, so each must replace the row before
    // it; the count after the loop proves that one row is left.
    Command(Admin.Get(), "SetDayRange",
            {{"Year", "2025"}, {"Month", "5"}, {"Day", "5"}, {"Mode", "0"}, {"Fixed", "1"}, {"WholeFrom", c.From},
             {"WholeTill", c.Till}, {"BreakFrom", c.Pause}, {"BreakTill", c.Pause[0] ? "99-99" : ""}});
    EXPECT_EQ(c.Json, Json(Clerk.Get(), "GetDayRange", monday)) << c.From << " " << c.Till;
    EXPECT_EQ(c.Minutes, Mapper(Admin.Get(), 0)->GetDayValue(Day(2025, 5, 5), qrv::wmkMinutes, 7))
        << "the administrator's mapper starts over";
  }
  EXPECT_EQ("1", DataScalar("select count(*) from WorkModeExtDates"));
  // Without the Fixed parameter the command deletes the date's row, and the times of the mode's
  // weekly rows apply again.
  Command(Admin.Get(), "SetDayRange", {{"Year", "2025"}, {"Month", "5"}, {"Day", "5"}, {"Mode", "0"}});
  EXPECT_EQ("0", DataScalar("select count(*) from WorkModeExtDates"));
  EXPECT_EQ(R"({"WholeFrom":"08-00","WholeTill":"17-00","BreakFrom":"12-00","BreakTill":"13-00"})",
            Json(Clerk.Get(), "GetDayRange", monday));
  for (const char* year : {"0", "99999"}) {
    EXPECT_EQ("<none>", Json(Clerk.Get(), "GetDayRange", {{"Year", year}, {"Month", "5"}, {"Day", "5"}}));
    Command(Admin.Get(), "SetDayRange", {{"Year", year}, {"Month", "5"}, {"Day", "5"}, {"Fixed", "1"}, {"WholeFrom", "8"}});
  }
  EXPECT_EQ("0", DataScalar("select count(*) from WorkModeExtDates"));
}

TEST_F(ScheduleCommandsTest, FixedNormsOfSeveralDates) {
  AddStandardMode();
  const auto norms = [this](TParams params) {
    // Command already handles the request once, with the mode alone and no dates, which changes
    // nothing. The parameters are then added and the same request is handled again, so the second
    // pass does the work.
    TRequestPtr request = Command(Admin.Get(), "ChangeWorkModeNorm", {{"Mode", "0"}});
    for (const auto& [name, value] : params) request->Set_Param(name, value);
    static_cast<qrv::IProjectModule*>(Module)->HandleRequest(Admin.Get(), request.get());
  };
  // Days lists the dates to change and DayN holds the text for day N. "7-30" is seven hours and
  // thirty minutes, 450 minutes.
  norms({{"Year", "2025"}, {"Month", "2"}, {"Days", "5,40"}, {"Day5", "7-30"}, {"Day40", "5"}});
  EXPECT_EQ("1", DataScalar("select count(*) from WorkModeExtDates"));
  EXPECT_EQ(450, ExtNorm(0, Day(2025, 2, 5)));
  // February 2025 has 28 days, so a day 40 carried over into the next month would land on 12
  // March. The check makes sure that it does not.
  EXPECT_EQ(-1, ExtNorm(0, Day(2025, 3, 12))) << "day 40 is no day of February";

  // Decimal hours, a repeated day, junk in the list; "-5" and "99-99" are
  // no norm of a day and leave it alone; an empty text clears it.
  norms({{"Year", "2025"}, {"Month", "2"}, {"Days", " 6, 6,x,-3,0,99999999999,28,29,7,5"}, {"Day6", "7,5"},
         {"Day28", "-5"}, {"Day7", "99-99"}, {"Day5", ""}});
  // The comma here is a decimal sign: "7,5" is 7.5 * 60 = 450, the same norm as "7-30". The day
  // stands twice in the list and still gets one row.
  EXPECT_EQ(450, ExtNorm(0, Day(2025, 2, 6)));
  EXPECT_EQ(-1, ExtNorm(0, Day(2025, 2, 28)));
  EXPECT_EQ(-1, ExtNorm(0, Day(2025, 2, 7)));
  EXPECT_EQ(-1, ExtNorm(0, Day(2025, 2, 5))) << "cleared";
  EXPECT_EQ(450, Mapper(Admin.Get(), 0)->GetDayValue(Day(2025, 2, 6), qrv::wmkMinutes, 1));

  // 10^5 entries in the list are read once each.
  AnsiString many;
  // The numbers run from -5 to 34 and repeat every 40 entries, so day 3 comes 2500 times, mixed
  // with numbers no month has. It must end as a single row of 480 minutes.
  for (Integer i = 0; i < 100000; ++i) many += std::to_string(i % 40 - 5) + ",";
  norms({{"Year", "2025"}, {"Month", "3"}, {"Days", many}, {"Day3", "8"}});
  EXPECT_EQ(480, ExtNorm(0, Day(2025, 3, 3)));
  // The two rows are 6 February and 3 March.
  EXPECT_EQ("2", DataScalar("select count(*) from WorkModeExtDates"));
  // Years the calendar has not, and months beyond 12.
  for (TParams when : {TParams{{"Year", "0"}, {"Month", "3"}}, TParams{{"Year", "99999"}, {"Month", "3"}},
                       TParams{{"Year", "2025"}, {"Month", "13"}}, TParams{{"Year", "2025"}, {"Month", "0"}}}) {
    // As in the helper above, the first pass has no dates and the second one does the work. Days
    // and Day1 are valid, so the year or the month is the sole reason for the request to change
    // nothing.
    TRequestPtr request = Command(Admin.Get(), "ChangeWorkModeNorm", when);
    request->Set_Param("Days", "1");
    request->Set_Param("Day1", "4");
    static_cast<qrv::IProjectModule*>(Module)->HandleRequest(Admin.Get(), request.get());
  }
  EXPECT_EQ("2", DataScalar("select count(*) from WorkModeExtDates"));
}

// ---- the property sheet

TEST_F(ScheduleCommandsTest, ThePropertySheetOfAMode) {
  AddParameter(301, "Коэффициент", "5");
  AddParameter(302, "Ночной", "13");
  // The parameters are added before the restart so that the module starts with them and can offer
  // them in the sheet.
  Restart();
  const Integer mode = AddMode(12, 1, "Пятидневка");
  {
    qrv::TDataWriteHold hold(Module->ssWorkModes());
    void* rec = nullptr;
    ASSERT_TRUE(Module->ssWorkModes()->FindInt32KeyBuffer(mode, rec));
    Module->ssWorkModes()->FieldByName("ShortName")->SetAsString(rec, "П5");
    Module->ssWorkModes()->FieldByName("UnitName")->SetAsString(rec, "шт.");
    ASSERT_TRUE(Module->ssWorkModes()->ModifyRecord(rec));
  }
  Modes->SetWorkModeValue(mode, "Коэффициент", 15);
  Modes->SetWorkModeValue(mode, "Ночной", 1);
  // Flattens the sheet into one line: the caption, then for each item its name, type, reference,
  // value, check state and edit style, divided by colons. An empty place between two colons means
  // that the value was not sent.
  const auto sheet = [&](TSession* session, Integer id) {
    TRequestPtr request = Command(session, "GetWorkModeParams", {{"Mode", std::to_string(id)}});
    AnsiString rows = ResultOf(request)->GetValue("Caption");
    qrv::TXMLNodes* items = ResultOf(request)->NodeByName("Items");
    for (Integer i = 0; items && i < items->NodeCount(); ++i) {
      qrv::TXMLNodes* item = items->GetNode(i);
      rows += "|" + item->GetValue("ShortName") + ":" + item->GetValue("DataType") + ":" + item->GetValue("ObjRef") +
              ":" + item->GetValue("Value") + ":" + item->GetValue("CheckState") + ":" + item->GetValue("EditStyle");
    }
    return rows;
  };
  // Type 5 shows its number in both ObjRef and Value, while type 13 is a tick and uses CheckState
  // alone. The parameters come before the table's own columns.
  const AnsiString common = "Пятидневка|Коэффициент:5:15:15::|Ночной:13:::1:|OrgTypeCls:2773::::17|Options:13:::1:68|"
                            "UnitName:7::шт.::";
  EXPECT_EQ(common, sheet(Clerk.Get(), mode)) << "the short name and the code need the configuration right";
  Clerk->ConfigRight = true;
  EXPECT_EQ(common + "|ShortName:8::П5::|Code:5::12::", sheet(Clerk.Get(), mode));
  // A mode without a row, be it the standard one or an unknown ID, has no columns to show. Its
  // sheet is the standard caption and the parameters with nothing set.
  EXPECT_EQ("Стандартный график|Коэффициент:5::0::|Ночной:13::::", sheet(Clerk.Get(), 0));
  EXPECT_EQ("Стандартный график|Коэффициент:5::0::|Ночной:13::::", sheet(Clerk.Get(), 999));

  // The sheet is stored back: the table's columns, then the parameters.
  qrv::TXMLNodes posted;
  // A node's name says where its value goes, to a column of the table or to a parameter. The type
  // picks the field that is read: a tick from CheckState, a reference from ObjRef and a text from
  // Value.
  posted.NodeByName("Name", true)->SetValue("Value", "Шестидневка");
  qrv::TXMLNodes* weekly = posted.NodeByName("Options", true);
  weekly->SetIntVal("DataType", 13);
  weekly->SetIntVal("CheckState", 0);
  // A reference of -1 clears the subdivision, which is then read back as empty.
  posted.NodeByName("OrgTypeCls", true)->SetIntVal("ObjRef", -1);
  posted.NodeByName("Code", true)->SetIntVal("ObjRef", 77);
  posted.NodeByName("Коэффициент", true)->SetIntVal("ObjRef", 20);
  qrv::TXMLNodes* night = posted.NodeByName("Ночной", true);
  night->SetIntVal("DataType", 13);
  night->SetIntVal("CheckState", 0);
  posted.NodeByName("НетТакого", true)->SetIntVal("ObjRef", 5);
  // A node named after the key moves nothing.
  posted.NodeByName("ID", true)->SetIntVal("ObjRef", 555);
  Command(Admin.Get(), "SetWorkModeValues", {{"Mode", std::to_string(mode)}}, &posted);
  // The short name was not posted and keeps its value, so saving touches the posted columns alone.
  EXPECT_EQ(std::to_string(mode) + ":77:Шестидневка:0:П5:", DataScalar(
      "select ID || ':' || Code || ':' || Name || ':' || Options || ':' || ShortName || ':' || coalesce(OrgTypeCls, '') "
      "from WorkModes"));
  EXPECT_EQ("0", DataScalar("select count(*) from WorkModes where ID = 555"));
  EXPECT_EQ(20, Modes->GetWorkModeValue(mode, "Коэффициент"));
  EXPECT_EQ(0, Modes->GetWorkModeValue(mode, "Ночной"));
  // Two parameters were set at the start and one row is left: clearing the tick removes its row,
  // and reading it then gives 0. The unknown name НетТакого adds none.
  EXPECT_EQ("1", DataScalar("select count(*) from WorkModeParams"));
  // A mode without a row changes only its parameters.
  Command(Admin.Get(), "SetWorkModeValues", {{"Mode", "999"}}, &posted);
  // Parameters are kept by the mode's ID and need no row in WorkModes, so ID 999 can hold some
  // while no mode is created for it.
  EXPECT_EQ(20, Modes->GetWorkModeValue(999, "Коэффициент"));
  EXPECT_EQ("1", DataScalar("select count(*) from WorkModes"));
  Command(Admin.Get(), "SetWorkModeValues", {{"Mode", std::to_string(mode)}});  // no content: nothing
  EXPECT_EQ("Шестидневка", DataScalar("select Name from WorkModes"));
}

// ---- the tree's changes

TEST_F(ScheduleCommandsTest, ModesAreAddedRenamedAndDeletedWhole) {
  TComPtr<TLinker> linker(plat::Construct<TLinker>());
  Project->Interfaces[qrv::IObjectLinker::IID] = linker.Get();
  AddStandardMode();
  TRequestPtr inserted = Command(Admin.Get(), "ChangeTreeNodes", {{"Command", "Insert"}, {"Text", "Ночной"}, {"Info", "7"}});
  // The reply to an insert carries the new row's ID, which the later commands use to address the
  // mode.
  const Integer mode = static_cast<Integer>(ResultOf(inserted)->GetIntVal("ID"));
  ASSERT_GT(mode, 0);
  EXPECT_EQ("Ночной:7", DataScalar("select Name || ':' || OrgTypeCls from WorkModes where ID = " + std::to_string(mode)));
  Command(Admin.Get(), "ChangeTreeNodes", {{"Command", "Modify"}, {"ID", std::to_string(mode)}, {"Text", "Суточный"}});
  EXPECT_EQ("Суточный", DataScalar("select Name from WorkModes"));
  // Rename is not a command of the tree. It passes without an error, and the name stays as Modify
  // left it.
  Command(Admin.Get(), "ChangeTreeNodes", {{"Command", "Rename"}, {"ID", std::to_string(mode)}, {"Text", "Нет"}});
  EXPECT_EQ("Суточный", DataScalar("select Name from WorkModes"));
  AddWeeklyRows(mode, TR(20, 0, 8, 0), 0, true);
  Module->SetExtDate(mode, Day(2025, 5, 5), TR(8, 0, 9, 0), 0, 60);
  // The count takes in the rows of the standard mode as well, which must outlive the deletion
  // below.
  const Integer rows = std::stoi(DataScalar("select count(*) from WorkModeMap"));
  const Integer hours = Mapper(Admin.Get(), mode)->GetRangeValue(Month(2025, 5), qrv::wmkMinutes, WorkedHours);
  ASSERT_GT(hours, 0);

  // Refused by the linker: everything stays, the reply names the mode.
  linker->Refused = {mode};
  // The reply to a deletion is the list of what stayed: a refused mode comes back with its ID,
  // while a deletion that went through gives no Result.
  EXPECT_EQ(R"({"ID":")" + std::to_string(mode) + R"("})",
            Json(Admin.Get(), "ChangeTreeNodes", {{"Command", "Delete"}, {"ID", std::to_string(mode)}}));
  EXPECT_EQ((std::vector<AnsiString>{"2004/" + std::to_string(mode)}), linker->Calls);
  const AnsiString kept = Tables();
  EXPECT_EQ("1", DataScalar("select count(*) from WorkModeExtDates"));

  // A failure while deleting leaves the mode whole, in the database and
  // in the module.
  System->ExecQuickQuery("create trigger NoModeDelete before delete on WorkModes begin "
                         "select raise(abort, 'удаление запрещено'); end");
  linker->Refused.clear();
  EXPECT_THROW(Command(Admin.Get(), "ChangeTreeNodes", {{"Command", "Delete"}, {"ID", std::to_string(mode)}}),
               plat::Exception);
  EXPECT_EQ(kept, Tables());
  // Comparing the tables is not enough, because the module works on rows held in memory. Had these
  // been dropped before the failure, the mode's hours would now be zero.
  EXPECT_EQ(hours, Mapper(Admin.Get(), mode)->GetRangeValue(Month(2025, 5), qrv::wmkMinutes, WorkedHours))
      << "the module's rows were read again";
  // The fixed date is checked apart from the month's sum: its row, with a norm of 60 minutes, must
  // still be known to the module too.
  EXPECT_EQ(60, Mapper(Admin.Get(), mode)->GetDayValue(Day(2025, 5, 5), qrv::wmkMinutes, 1));
  System->ExecQuickQuery("drop trigger NoModeDelete");

  EXPECT_EQ("<none>", Json(Admin.Get(), "ChangeTreeNodes", {{"Command", "Delete"}, {"ID", std::to_string(mode)}}));
  // One query covers the three tables a mode has rows in. The filter ModeID <> 0 leaves the rows
  // of the standard mode out.
  EXPECT_EQ("0|0|0", DataScalar("select (select count(*) from WorkModes) || '|' || "
                                "(select count(*) from WorkModeExtDates) || '|' || "
                                "(select count(*) from WorkModeMap where ModeID <> 0)"));
  // The deleted mode had eight weekly rows; what remains belongs to the standard mode.
  EXPECT_EQ(std::to_string(rows - 8), DataScalar("select count(*) from WorkModeMap"));
  // The standard mode has no row and is never deleted.
  EXPECT_EQ(R"({"ID":"0"})", Json(Admin.Get(), "ChangeTreeNodes", {{"Command", "Delete"}, {"ID", "0"}}));
  EXPECT_EQ(std::to_string(rows - 8), DataScalar("select count(*) from WorkModeMap"));
}

TEST_F(ScheduleCommandsTest, TheSetupProgramOfAMode) {
  TComPtr<TMachine> machine(plat::Construct<TMachine>());
  Project->Interfaces[qrv::IABLMachine::IID] = machine.Get();
  // With no program number in the registry the command gives no Result, and the machine must not
  // be called, even though it is there.
  EXPECT_EQ("<none>", Json(Admin.Get(), "SetupWorkMode", {{"Mode", "5"}})) << "no program configured";
  EXPECT_TRUE(machine->Calls.empty());
  qrv::TRegistryHelper helper(Project.Get());
  ASSERT_TRUE(helper.OpenPath("Конфигурация\\Программы\\Графики работы", qrv::IConfigRegistry::IID));
  helper.WriteInteger("Настройка графика", 41);
  Restart();
  machine->Answer = plat::TVariant(Integer{3});
  EXPECT_EQ(R"({"Result":"3"})", Json(Admin.Get(), "SetupWorkMode", {{"Mode", "5"}}));
  // An empty variant stands for a program that returns nothing. It counts as 0, and a zero is not
  // written into the reply, so Result is present but empty.
  machine->Answer = plat::TVariant();
  EXPECT_EQ("{}", Json(Admin.Get(), "SetupWorkMode", {{"Mode", "6"}})) << "no answer reads 0";
  // The program receives the mode's ID as its one argument, and the recorded text shows that a
  // session came with both calls.
  EXPECT_EQ((std::vector<AnsiString>{"41: 5", "41: 6"}), machine->Calls);
  Project->Interfaces.erase(qrv::IABLMachine::IID);
  // The machine is taken away without a restart, so the command has to ask the project for it at
  // each call and not hold on to the one it used before.
  EXPECT_EQ("<none>", Json(Admin.Get(), "SetupWorkMode", {{"Mode", "5"}})) << "no script machine";
}

// ---- who may change

TEST_F(ScheduleCommandsTest, OnlyTheAdministratorOrTheConfigurationRightChanges) {
  TComPtr<TMachine> machine(plat::Construct<TMachine>());
  Project->Interfaces[qrv::IABLMachine::IID] = machine.Get();
  qrv::TRegistryHelper helper(Project.Get());
  ASSERT_TRUE(helper.OpenPath("Конфигурация\\Программы\\Графики работы", qrv::IConfigRegistry::IID));
  helper.WriteInteger("Настройка графика", 41);
  Restart();
  AddStandardMode();
  const Integer mode = AddMode(2, 1, "Второй");
  const AnsiString id = std::to_string(mode);
  qrv::TXMLNodes sheet;
  sheet.NodeByName("Name", true)->SetValue("Value", "Чужой");
  struct TCase {
    const char* Token;
    TParams Params;
    const qrv::TXMLNodes* Posted;
  };
  // The order matters for the last loop, which runs the whole table as the administrator: the
  // sheet and the rename need the mode, so they stand before its deletion. The setup program comes
  // last and just gets the ID of a mode that is gone.
  const TCase writes[] = {
      {"SetDayParams", {{"Year", "2025"}, {"Month", "5"}, {"Day", "5"}, {"Mask", "33554432"}, {"Annual", "1"}}, nullptr},
      {"SetDayRange", {{"Year", "2025"}, {"Month", "5"}, {"Day", "5"}, {"Fixed", "1"}, {"WholeFrom", "9"}}, nullptr},
      {"SetWorkModeValues", {{"Mode", id}}, &sheet},
      {"ChangeTreeNodes", {{"Command", "Insert"}, {"Text", "Новый"}}, nullptr},
      {"ChangeTreeNodes", {{"Command", "Modify"}, {"ID", id}, {"Text", "Новый"}}, nullptr},
      {"ChangeTreeNodes", {{"Command", "Delete"}, {"ID", id}}, nullptr},
      {"ChangeWorkModeNorm", {{"Year", "2025"}, {"Month", "5"}, {"Days", "5"}, {"Day5", "4"}}, nullptr},
      {"SetupWorkMode", {{"Mode", id}}, nullptr},
  };
  const AnsiString before = Tables();
  for (const TCase& c : writes) {
    EXPECT_EQ("Недостаточно прав для изменения графиков работ", Refusal(Clerk.Get(), c.Token, c.Params, c.Posted))
        << c.Token;
    // The tables are compared after each command, not once at the end, so a failure names the
    // command that wrote something before it was refused.
    EXPECT_EQ(before, Tables()) << c.Token;
  }
  // Running the setup program is a write as well: the right is checked before the machine is
  // called.
  EXPECT_TRUE(machine->Calls.empty());
  // Reading stays open.
  for (const char* token : {"GetMonthCalendar", "GetGroupTree", "GetNormValues", "GetDayRange", "GetWorkModeParams",
                            "GetWorkModeItems"})
    EXPECT_EQ("", Refusal(Clerk.Get(), token, {{"Year", "2025"}, {"Month", "5"}, {"Day", "5"}, {"Mode", id}})) << token;
  // The configuration right suffices; the administrator passes everything.
  Clerk->ConfigRight = true;
  // The clerk has the configuration right here but is still no administrator, so this shows that
  // either of the two is enough.
  EXPECT_EQ("", Refusal(Clerk.Get(), "SetDayRange", writes[1].Params));
  for (const TCase& c : writes) EXPECT_EQ("", Refusal(Admin.Get(), c.Token, c.Params, c.Posted)) << c.Token;
  // Of all the calls in this test, the administrator's SetupWorkMode alone reached the machine.
  EXPECT_EQ(1u, machine->Calls.size());
  EXPECT_NE(before, Tables());
}

}  // namespace
