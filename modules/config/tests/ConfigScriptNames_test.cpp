// The names the configuration module gives scripts, asked through the
// stand-alone call frame as the script machine asks them: the minimum wage
// and its yearly sum, the days of a month, the officers, the named settings,
// the server's settings and the calendar of the session's working date.
#include "ConfigFixture.h"
#include "ScriptNameTables.h"

#include "DataList.h"
#include "DateTime.h"
#include "ParamProcessor.h"
#include "ScriptNames.h"
#include "UText.h"

namespace {

using namespace configtest;

// Qualified places this number above the low 16 bits of a name's index, so index 102 reaches the
// module as 5 * 65536 + 102 = 327782.
constexpr Integer ConfigModuleID = 5;
// Goes with the calendar's own names as their object type; the name table lists Календарь with
// this type and its members, such as Год, under it.
constexpr Integer otCalendarType = 2030;

Integer Qualified(Integer index) { return ConfigModuleID * 65536 + index; }

class ConfigScriptNamesTest : public TConfigFixture {
 protected:
  // The base set-up comes first because Configurator, asked here for its script names, belongs to
  // it. The clerk's working date becomes 10 February 2024; the day counts and the calendar tests
  // rest on that date.
  void SetUp() override {
    TConfigFixture::SetUp();
    ASSERT_TRUE(plat::SUCCEEDED(Configurator->QueryInterface(qrv::IImplementator::IID, Names.PPV())));
    Setup = Bind<qrv::ICorvaneSetup>();
    Clerk = PlaceSession("clerk");
    Clerk->SetUsedDate(static_cast<Integer>(plat::EncodeDate(2024, 2, 10)));
  }
  // The module's interfaces are let go before the base fixture takes its own part down.
  void TearDown() override {
    Names.Reset();
    Setup.Reset();
    TConfigFixture::TearDown();
  }
  // A frame of the session with integer arguments.
  TComPtr<qrv::IProcessor> Frame(qrv::IClientSession* session, std::initializer_list<plat::NativeInt> args = {}) {
    // The number of arguments is stated before any value is set; then the list fills the positions
    // from 0, so {2020, 3} puts 2020 at 0 and 3 at 1.
    TComPtr<qrv::IProcessor> frame(plat::Construct<qrv::TParamProcessor>(session));
    frame->CheckParamCount(static_cast<Integer>(args.size()));
    Integer i = 0;
    for (plat::NativeInt arg : args) frame->SetIntParam(i++, arg);
    return frame;
  }
  // The answer stays in the frame, to be read with the getter of the expected type. A name the
  // module does not answer leaves the earlier result there, so some tests plant a value first.
  void Get(qrv::IProcessor* frame, Integer index, Integer objType = 0) {
    Names->GetResult(frame, Qualified(index), static_cast<plat::Word>(objType), 0);
  }
  // The value to assign is taken from the frame's result, so a caller fills that with
  // SetFltResult, SetIntResult or SetPtrResult beforehand.
  void Set(qrv::IProcessor* frame, Integer index, Integer objType = 0) {
    Names->SetResult(frame, Qualified(index), static_cast<plat::Word>(objType), 0);
  }
  // References and whole dates travel as pointer results whose bits are a plain number, such as 17
  // for an officer.
  static plat::NativeInt PtrValue(qrv::IProcessor* frame) {
    return reinterpret_cast<plat::NativeInt>(frame->GetPtrResult());
  }
  AnsiString WorkingDay() { return plat::FormatDateTime("yyyy-mm-dd", Clerk->GetUsedDate()); }

  TComPtr<qrv::IImplementator> Names;
  TComPtr<qrv::ICorvaneSetup> Setup;
  TComPtr<TPlaceSession> Clerk;
};

TEST_F(ConfigScriptNamesTest, NamesAreMappedGloballyAndOnTheCalendar) {
  TScriptNameTables tables;
  tables.Map(Names.Get());
  qrv::TDataList* types = tables.Types.get();
  qrv::TDataList* members = tables.Members.get();
  EXPECT_EQ(2, types->Count());
  ASSERT_EQ(16, members->Count());
  // A row reads owner type, index, access and value type, so Год belongs to type 2030 and has
  // index 2031. A name that is not mapped yields an empty text here and fails its comparison.
  std::map<AnsiString, AnsiString> rows = tables.MemberRows();
  EXPECT_EQ("0|102|rw|2", rows["МРОТ"]);
  EXPECT_EQ("0|101|ro|2030", rows["Календарь"]);
  EXPECT_EQ("0|105|rw|2310", rows["ОсновнаяОрганизация"]);
  EXPECT_EQ("0|112|ro|3", rows["УстановочныйПараметрСервера"]);
  EXPECT_EQ("2030|2031|rw|1", rows["Год"]);
  EXPECT_EQ("2030|2034|rw|2400", rows["Дата"]);
}

TEST_F(ConfigScriptNamesTest, TheMinimumWageItsYearlySumAndTheDaysOfAMonth) {
  Setup->SetMinWage(2020, 1, 100);
  Setup->SetMinWage(2020, 2, 200);
  Setup->SetMinWage(2020, 3, 300);
  TComPtr<qrv::IProcessor> frame = Frame(Clerk.Get(), {2020, 3});
  Get(frame.Get(), 102);
  EXPECT_EQ(300, frame->GetFltResult());
  // The same year and month are still in the frame. The year adds up to 100 + 200 + 3000 = 3300,
  // although nothing is stored for April to December.
  Get(frame.Get(), 104);
  EXPECT_EQ(100 + 200 + 10 * 300, frame->GetFltResult()) << "the later months count at March's value";

  // Only the result is replaced; the parameters 2020 and 3 remain and tell the assignment which
  // month to write.
  frame->SetFltResult(400);
  Set(frame.Get(), 102);
  EXPECT_EQ(400, Setup->GetMinWage(2020, 3));

  struct Case {
    plat::NativeInt Month;
    plat::NativeInt Days;
  };
  // Only the month is passed, as the year comes from the session's working date; 2024 is a leap
  // year, hence 29. Months 0 and 13 lie just outside the range and answer 0 instead of raising.
  for (const Case& c : {Case{2, 29}, Case{4, 30}, Case{12, 31}, Case{0, 0}, Case{13, 0}}) {
    TComPtr<qrv::IProcessor> days = Frame(Clerk.Get(), {c.Month});
    Get(days.Get(), 103);
    EXPECT_EQ(c.Days, days->GetIntResult()) << "month " << c.Month << " of the working year 2024";
  }
}

TEST_F(ConfigScriptNamesTest, OfficersAndNamedSettingsReadAndAssign) {
  Setup->SetSetupParam(Clerk.Get(), "Руководитель", 17);
  Setup->SetSetupParam(Clerk.Get(), "Главный бухгалтер", 18);
  TComPtr<qrv::IProcessor> frame = Frame(Clerk.Get());
  Get(frame.Get(), 106);
  EXPECT_EQ(17, PtrValue(frame.Get()));
  Get(frame.Get(), 107);
  EXPECT_EQ(18, PtrValue(frame.Get())) << "ГлавБух falls back to the long name";
  // Index 108 writes a setting under its full name: the reference goes in as a pointer and is read
  // back through Setup as the number 23.
  frame->SetPtrResult(reinterpret_cast<plat::Pointer>(plat::NativeInt{23}));
  Set(frame.Get(), 108);
  EXPECT_EQ(23, Setup->GetSetupParam(Clerk.Get(), "Рассчетный счет"));

  TComPtr<qrv::IProcessor> named = Frame(Clerk.Get(), {0, 1});
  // Frame can only pass integers, so the 0 at the first position is a placeholder that the
  // setting's name now replaces.
  named->GetStrParam(0)->Assign("Точность");
  named->SetIntResult(4);
  Set(named.Get(), 110);
  // Clears the 4 left over from the assignment, so that the 4 read next can only come from the
  // stored setting.
  named->SetIntResult(0);
  Get(named.Get(), 110);
  EXPECT_EQ(4, named->GetIntResult());

  Project->Settings["Тема"] = "тёмная";
  TComPtr<qrv::IProcessor> server = Frame(Clerk.Get(), {0, 0, 0});
  server->GetStrParam(0)->Assign("Тема");
  Get(server.Get(), 112);
  EXPECT_EQ("тёмная", server->GetStrResult()->AsAnsiString()) << "no section: the project manager's setting";
  // The third parameter names a section. An unknown one has to give an empty text and not fall
  // back to the project's setting or keep the earlier answer.
  server->GetStrParam(2)->Assign("Нет такой секции");
  Get(server.Get(), 112);
  EXPECT_EQ("", server->GetStrResult()->AsAnsiString());

  TComPtr<qrv::IProcessor> calendar = Frame(Clerk.Get());
  Get(calendar.Get(), 101);
  EXPECT_NE(nullptr, calendar->GetPtrResult());
  // Index 2031 is a valid calendar name, but only together with type 2030. The planted 77 survives
  // when the object type is compared as well as the index.
  calendar->SetIntResult(77);
  Get(calendar.Get(), 2031, 1234);
  EXPECT_EQ(77, calendar->GetIntResult()) << "another object type is not this module's";
}

TEST_F(ConfigScriptNamesTest, TheCalendarReadsAndChangesTheWorkingDate) {
  TComPtr<qrv::IProcessor> frame = Frame(Clerk.Get());
  struct Read {
    Integer Index;
    plat::NativeInt Value;
  };
  for (const Read& r : {Read{2031, 2024}, Read{2032, 2}, Read{2033, 10}}) {
    Get(frame.Get(), r.Index, otCalendarType);
    EXPECT_EQ(r.Value, frame->GetIntResult()) << r.Index;
  }
  Get(frame.Get(), 2034, otCalendarType);
  EXPECT_EQ(Clerk->GetUsedDate(), PtrValue(frame.Get()));

  struct Change {
    const char* What;
    Integer Index;
    plat::NativeInt Value;
    const char* Day;  // the working date afterwards
    bool Fails;
  };
  // The order matters, since each change starts from the date the one before it left. The refused
  // day must leave 10 February, the month keeps day 10, day 31 is valid only once the month is
  // March, and the new year keeps 31 March.
  const Change changes[] = {
      {"0 keeps the year", 2031, 0, "2024-02-10", false},
      {"the 31st of February", 2033, 31, "2024-02-10", true},
      {"a new month", 2032, 3, "2024-03-10", false},
      {"a new day", 2033, 31, "2024-03-31", false},
      {"a new year", 2031, 2023, "2023-03-31", false},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.What);
    frame->SetIntResult(c.Value);
    if (c.Fails)
      EXPECT_THROW(Set(frame.Get(), c.Index, otCalendarType), plat::Exception);
    else
      Set(frame.Get(), c.Index, otCalendarType);
    EXPECT_EQ(c.Day, WorkingDay());
  }
  // The date as a whole is assigned in one step, as a day number in the pointer result.
  frame->SetPtrResult(reinterpret_cast<plat::Pointer>(static_cast<plat::NativeInt>(plat::EncodeDate(2025, 1, 5))));
  Set(frame.Get(), 2034, otCalendarType);
  EXPECT_EQ("2025-01-05", WorkingDay());

  TComPtr<qrv::IProcessor> alone = Frame(nullptr);
  alone->SetIntResult(5);
  Get(alone.Get(), 2031, otCalendarType);
  EXPECT_EQ(5, alone->GetIntResult()) << "no session: nothing is set";
  // Without a session an assignment has no date to change and must simply return; an exception
  // here would fail the test.
  Set(alone.Get(), 2031, otCalendarType);
}

}  // namespace
