// The names the work schedules give scripts, asked through the stand-alone
// call frame as the script machine asks them: the constants and the name
// space, the global names of the calendar and the modes, the members of a
// mode, a time value and a time range, and the framework's object protocol
// for the module's types (subdivisions from the real module).
#include "ScheduleFixture.h"
#include "ScriptConstants.h"
#include "ScriptNameTables.h"

#include "CfgRegistry.h"
#include "DataList.h"
#include "DepartsX.h"
#include "ParamProcessor.h"
#include "PayDays.h"
#include "ScriptArgs.h"
#include "UText.h"
#include "UserPrefsX.h"

#include <map>

namespace {

using namespace scheduletest;
using qrv::AsKey;
using qrv::AsPointer;

// The high half of a member's number in the calls below: member 101 is asked as 8 * 65536 + 101 =
// 524389.
constexpr Integer ModuleID = 8;
// The object types tell apart members with equal indexes: 2004 is a mode of hours for a time value
// but the second end for a range.
constexpr Integer otTimeRange = 2002, otTimeValue = 2003, otWorkMode = 2004, otModule = 24048;

// A call frame whose arguments carry their script types (the plain frame
// knows none), so that untyped arguments can be told apart.
class TFrame : public qrv::TParamProcessor {
 public:
  using TParamProcessor::TParamProcessor;
  // Filled by Frame for text arguments only; for others GetParamType answers 0.
  std::map<Integer, Integer> Types;
  Integer GetParamType(Integer index) override {
    auto it = Types.find(index);
    return it == Types.end() ? 0 : it->second;
  }
};

// One argument: an integer, an object (a date, a period, a range), a
// number or a text.
struct TArg {
  // Kind decides which of the other fields counts: Value for Int and Obj, Number for Flt, Text for
  // Str. Text is a bare pointer, fed from literals in these tests.
  enum TKind { Int, Obj, Flt, Str } Kind = Int;
  plat::NativeInt Value = 0;
  double Number = 0;
  const char* Text = "";
};
TArg I(plat::NativeInt v) { return {TArg::Int, v, 0, ""}; }
TArg O(Integer v) { return {TArg::Obj, v, 0, ""}; }
TArg F(double v) { return {TArg::Flt, 0, v, ""}; }
TArg S(const char* v) { return {TArg::Str, 0, 0, v}; }

// Members are called the way the script machine does it: Frame builds the arguments and the
// object, Get reads a member into the frame's result, Set assigns a member from a result put there
// beforehand.
class ScheduleNamesTest : public TClerkScheduleFixture {
 protected:
  void SetUp() override {
    TClerkScheduleFixture::SetUp();
    // A fatal assert in the base SetUp only returns from that method, so this check stops the work
    // here before Modes is used.
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(plat::SUCCEEDED(Modes->QueryInterface(qrv::IImplementator::IID, Names.PPV())));
  }
  void TearDown() override {
    Names.Reset();
    TScheduleFixture::TearDown();
  }
  // Hides the base method: Names comes from the module being shut down, so it is released first
  // and asked again from the new Modes. Values kept in the module's memory only don't survive
  // this.
  void Restart() {
    Names.Reset();
    TScheduleFixture::Restart();
    ASSERT_TRUE(plat::SUCCEEDED(Modes->QueryInterface(qrv::IImplementator::IID, Names.PPV())));
  }
  // Builds a call for the clerk's session. obj is the key of the object whose member is called; 0
  // stands for no object with the global names and for the standard mode with work mode members.
  TComPtr<TFrame> Frame(std::initializer_list<TArg> args, Integer obj = 0) {
    TComPtr<TFrame> frame(plat::Construct<TFrame>(Clerk.Get()));
    frame->CheckParamCount(static_cast<Integer>(args.size()));
    Integer i = 0;
    for (const TArg& arg : args) {
      switch (arg.Kind) {
        case TArg::Int: frame->SetIntParam(i, arg.Value); break;
        case TArg::Obj: frame->SetPtrParam(i, AsPointer(static_cast<Integer>(arg.Value))); break;
        case TArg::Flt: frame->SetFltParam(i, arg.Number); break;
        case TArg::Str:
          // Only a text leaves its type in the frame, which lets a member that accepts a range
          // either as text or as a value tell the two apart.
          frame->GetStrParam(i)->Assign(arg.Text);
          frame->Types[i] = qrv::stString;
          break;
      }
      ++i;
    }
    frame->SetObj(AsPointer(obj));
    return frame;
  }
  // A member read for an object of the type; the arguments' count is the
  // frame's.
  TComPtr<TFrame> Get(Integer index, Integer objType, std::initializer_list<TArg> args = {}, Integer obj = 0) {
    TComPtr<TFrame> frame = Frame(args, obj);
    Names->GetResult(frame.Get(), ModuleID * 65536 + index, static_cast<plat::Word>(objType),
                     static_cast<plat::Word>(frame->ParamCount()));
    return frame;
  }
  // The caller puts the new value into the frame's result before this call. For time values and
  // ranges the changed object comes back in the same frame and is read with GetObj afterwards.
  void Set(TFrame* frame, Integer index, Integer objType) {
    Names->SetResult(frame, ModuleID * 65536 + index, static_cast<plat::Word>(objType),
                     static_cast<plat::Word>(frame->ParamCount()));
  }
  // Reads an object result as its key; for dates, periods, sets of days, time values and ranges
  // the key is the value itself.
  static Integer Obj(TFrame* frame) { return AsKey(frame->GetPtrResult()); }
  static AnsiString Text(TFrame* frame) { return frame->GetStrResult()->AsAnsiString(); }
  Integer Period(Integer year, Integer month) { return Month(year, month); }
  // AddMode gives no short name, so it is written into the module's own record set afterwards,
  // under a write hold that lasts until the return.
  Integer NewNamedMode(Integer code, const char* name, const char* shortName) {
    const Integer id = AddMode(code, 1, name);
    qrv::TDataWriteHold hold(Module->ssWorkModes());
    void* rec = nullptr;
    EXPECT_TRUE(Module->ssWorkModes()->FindInt32KeyBuffer(id, rec));
    Module->ssWorkModes()->FieldByName("ShortName")->SetAsString(rec, shortName);
    EXPECT_TRUE(Module->ssWorkModes()->ModifyRecord(rec));
    return id;
  }

  TComPtr<qrv::IImplementator> Names;
};

TEST_F(ScheduleNamesTest, ConstantsAndTheNameSpace) {
  // "П-5" and "П5" both make the constant "График_П5", as the hyphen can't stand in a name. The
  // mode with code 1 wins although it is added later, so the order isn't that of adding.
  const Integer second = NewNamedMode(2, "Второй", "П-5");
  const Integer first = NewNamedMode(1, "Первый", "П5");
  // Without a short name a mode gets no constant: the list below has only two that begin with
  // "График_".
  NewNamedMode(3, "Без сокращения", "");
  const Integer shift = NewNamedMode(4, "Сменный", "Смена");
  AnsiString listed;
  for (const qrvtest::TScriptConstant& constant : qrvtest::MappedConstants(Names.Get())) {
    listed += constant.Name + "=" + constant.Value + " ";
    EXPECT_EQ(1, constant.Type);
    EXPECT_EQ(ModuleID, constant.ModuleID);
  }
  // The masks add up from single bits: "День_ВсеТипы" is the four kinds of day, 251658240; with
  // five weekday bits, 2031616, it becomes "День_пятидневка", 253689856; with all seven, 8323072,
  // it is "День_ВсеТипыИДни", 259981312.
  EXPECT_EQ("День_праздничные=33554432 День_короткие=134217728 День_выходные=67108864 День_рабочие=16777216 "
            "День_ВсеТипы=251658240 День_понедельник=65536 День_вторник=131072 День_среда=262144 "
            "День_четверг=524288 День_пятница=1048576 День_суббота=2097152 День_воскресенье=4194304 "
            "День_пятидневка=253689856 День_шестидневка=255787008 День_неделя=8323072 "
            "День_отработанный=268435456 День_неотработанный=536870912 День_ПоГрафику=1073741824 "
            "ТипДня_рабочий=0 ТипДня_праздничный=8 ТипДня_короткий=9 ТипДня_выходной=10 ТипДня_замена=11 "
            "ТипДня_ЗаменаРабочего=12 День_ВсеТипыИДни=259981312 Час_дневные=1 Час_вечерние=2 Час_ночные=4 "
            "Час_общие=7 График_П5=" + std::to_string(first) + " График_Смена=" + std::to_string(shift) +
                " Норма_Дневная=1 Норма_Часовая=2 Норма_Выработки=4 ",
            listed)
      << "the second mode's short name gives the same name: the first mode in table order keeps it";
  EXPECT_NE(first, second);

  configtest::TScriptNameTables tables;
  tables.Map(Names.Get());
  std::map<AnsiString, AnsiString> rows;  // "type name" -> "index|ro|result"
  qrv::TDataList* members = tables.Members.get();
  for (Integer i = 0; i < members->Count(); ++i) {
    members->SetRecordIndex(i);
    // The mapped number includes the module; the mask 0xFFFF cuts it off, so 524389 is listed as
    // 101.
    rows[members->Get_Sector(0)->Get_AsString() + " " + members->Get_Sector(1)->Get_AsString()] =
        std::to_string(members->Get_Sector(2)->Get_AsInteger() & 0xFFFF) + "|" +
        (members->Get_Sector(3)->Get_AsBoolean() ? "ro" : "rw") + "|" + members->Get_Sector(4)->Get_AsString();
  }
  EXPECT_EQ(5, tables.Types->Count());
  // The sum goes by type: 14 global names, 1 of the module, 5 fields and 19 other members of a
  // mode, 3 of a time value and 3 of a range, 45 in all.
  EXPECT_EQ(14 + 1 + 5 + 19 + 3 + 3, members->Count());
  // Not the full list: of the mode's members beyond its fields only six are named here, and the
  // others are covered by the count. A new member has to change the count above.
  const std::pair<const char*, const char*> expected[] = {
      {"0 МесячнаяНормаЧасов", "101|ro|1"},        {"0 МесячнаяНормаДней", "102|ro|1"},
      {"0 УстановитьДниМесяца", "104|ro|2700"},    {"0 ТипДня", "105|ro|1"},
      {"0 СтандартныйГрафикРаботы", "106|ro|2004"}, {"0 СоздатьГрафикРаботы", "107|ro|2004"},
      {"0 ГрафикРаботыПоКоду", "108|ro|2004"},     {"0 ГрафикРаботыПоНаименованию", "109|ro|2004"},
      {"0 ВечерниеЧасыРаботы", "110|rw|2002"},     {"0 НочныеЧасыРаботы", "111|rw|2002"},
      {"0 ДневныеЧасыРаботы", "112|ro|2002"},      {"0 МаскаДня", "113|rw|1"},
      {"0 ОчиститьОтклонения", "114|ro|0"},        {"0 ГрафикиРаботы", "115|ro|24048"},
      {"24048 Подключение", "24049|ro|1300"},      {"2004 Код", "2005|rw|1"},
      {"2004 Наименование", "2006|rw|3"},          {"2004 Опции", "2007|rw|1"},
      {"2004 Сокращение", "2008|rw|3"},            {"2004 КСП", "2010|rw|1"},
      {"2004 РасписаниеНаДату", "2118|ro|1"},      {"2004 НормаЧасов", "2106|ro|2003"},
      {"2004 НормаВыработки", "2107|ro|2"},        {"2004 Часы", "2115|ro|2003"},
      {"2004 УстановитьРежим", "2119|ro|0"},       {"2004 Параметр", "2121|rw|2772"},
      {"2003 Часы", "2004|rw|2"},                  {"2003 Минуты", "2005|rw|1"},
      {"2003 Текст", "2006|rw|3"},                 {"2002 Время1", "2003|rw|2003"},
      {"2002 Время2", "2004|rw|2003"},             {"2002 Текст", "2005|rw|3"},
  };
  // For a name that wasn't mapped, operator[] yields an empty text, so the check fails with that
  // name and the loop goes on.
  for (const auto& [name, row] : expected) EXPECT_EQ(row, rows[name]) << name;
}

TEST_F(ScheduleNamesTest, GlobalNamesOfTheCalendarAndTheModes) {
  // The switch is set before the restart so that the module starts with it; the pre-holiday day
  // below is then one hour shorter.
  UseOneHourBefore(true);
  Restart();
  AddHourModes();
  UseMay2025();
  // May has 20 working days of 8 hours, and the 8th before the holiday loses one: 20 * 8 - 1 =
  // 159.
  EXPECT_EQ(159, Get(101, 0, {I(2025), I(5)})->GetIntResult());
  EXPECT_EQ(20, Get(102, 0, {I(2025), I(5)})->GetIntResult());
  // Years out of range give 0 for hours and days alike, without an exception.
  EXPECT_EQ(0, Get(101, 0, {I(0), I(5)})->GetIntResult());
  EXPECT_EQ(0, Get(102, 0, {I(99999), I(5)})->GetIntResult());
  // The mask picks two kinds at once: the holidays on the 1st and 9th and the short day on the
  // 8th.
  EXPECT_EQ("3 дня (1,8,9)", qrv::TDays{Obj(Get(104, 0, {O(Period(2025, 5)), I(Holiday | ShortDay)}).Get())}.Text(true));
  // 31 May 2025 is a Saturday that this calendar makes a working day, hence the type 12,
  // "ТипДня_ЗаменаРабочего", and not 0 for a plain working day.
  EXPECT_EQ(12, Get(105, 0, {O(Day(2025, 5, 31))})->GetIntResult());
  EXPECT_EQ(8, Get(105, 0, {O(Day(2025, 5, 9))})->GetIntResult());
  // The standard mode has the key 0, so a search by code or name that finds nothing gives the same
  // answer as asking for the standard mode.
  EXPECT_EQ(0, Obj(Get(106, 0).Get()));
  EXPECT_EQ(Mode36, Obj(Get(108, 0, {I(36)}).Get()));
  EXPECT_EQ(0, Obj(Get(108, 0, {I(77)}).Get()));
  EXPECT_EQ(Mode24, Obj(Get(109, 0, {S("24 часа")}).Get()));
  EXPECT_EQ(0, Obj(Get(109, 0, {S("Нет такого")}).Get())) << "a missing name gives the standard mode";
  // Reading this member has an effect: it adds a mode, and the row is in the database at once,
  // under an ID above the existing ones.
  const Integer made = Obj(Get(107, 0).Get());
  EXPECT_GT(made, Mode24);
  EXPECT_EQ("1", DataScalar("select count(*) from WorkModes where ID = " + std::to_string(made)));
  EXPECT_EQ(0, Obj(Get(110, 0).Get()));
  TComPtr<TFrame> evening = Frame({});
  evening->SetPtrResult(AsPointer(TR(18, 0, 22, 0)));
  Set(evening.Get(), 110, 0);
  EXPECT_EQ(TR(18, 0, 22, 0), Obj(Get(110, 0).Get()));
  // With no night set the day takes all that the evening leaves, 22:00 through midnight to 18:00.
  // The member is read-only, being worked out from the other two ranges.
  EXPECT_EQ(TR(22, 0, 18, 0), Obj(Get(112, 0).Get())) << "the day runs from the evening's end to its start";
  TComPtr<TFrame> night = Frame({});
  night->SetPtrResult(AsPointer(TR(22, 0, 6, 0)));
  Set(night.Get(), 111, 0);
  EXPECT_EQ(TR(6, 0, 18, 0), Obj(Get(112, 0).Get())) << "with a night, the day starts where the night ends";
  Restart();
  EXPECT_EQ(TR(18, 0, 22, 0), Obj(Get(110, 0).Get())) << "kept in the registry";
  EXPECT_EQ(TR(22, 0, 6, 0), Obj(Get(111, 0).Get()));
  EXPECT_NE(nullptr, Get(115, 0)->GetPtrResult());
  EXPECT_EQ(0, Obj(Get(24049, otModule).Get())) << "the data database's connection";

  // The mask of a date, read and assigned; 0 takes the date's change away.
  EXPECT_EQ(Holiday, Get(113, 0, {O(Day(2025, 5, 9))})->GetIntResult());
  EXPECT_EQ(Wednesday | Working, Get(113, 0, {O(Day(2025, 5, 14))})->GetIntResult());
  // The date and the name of the change are arguments, the mask travels as the result to assign.
  TComPtr<TFrame> mask = Frame({O(Day(2025, 5, 14)), S("Субботник")});
  mask->SetIntResult(DayOff);
  Set(mask.Get(), 113, 0);
  AnsiString name;
  Integer value = 0;
  // Starts as true, so the EXPECT_FALSE below shows that GetDayParams wrote the flag.
  bool annual = true;
  Module->GetDayParams(Day(2025, 5, 14), value, name, annual);
  EXPECT_EQ(DayOff, value);
  EXPECT_EQ("Субботник", name);
  EXPECT_FALSE(annual);
  TComPtr<TFrame> clear = Frame({O(Day(2025, 5, 9))});
  clear->SetIntResult(0);
  Set(clear.Get(), 113, 0);
  EXPECT_EQ("0", DataScalar("select count(*) from CurFeast where UsedDate = " + std::to_string(Day(2025, 5, 9))));
  // With its change gone, 9 May falls back to what the weekday says, a working Friday. While
  // changed, it read as Holiday alone, with no weekday bit.
  EXPECT_EQ(Friday | Working, Get(113, 0, {O(Day(2025, 5, 9))})->GetIntResult());

  // The dated changes of a year go; other years and no year stay.
  SetDay(Day(2026, 1, 1), Holiday);
  const AnsiString count = "select count(*) from CurFeast";
  const AnsiString before = DataScalar(count);
  // 0 and 99999 are no usable years, and 1949 has no changes here; in each case the number of rows
  // must stay the same.
  for (Integer year : {0, 99999, 1949}) Get(114, 0, {I(year)});
  EXPECT_EQ(before, DataScalar(count));
  Get(114, 0, {I(2025)});
  // The row left is 1 January 2026, set just above.
  EXPECT_EQ("1", DataScalar(count));
  EXPECT_EQ(Thursday | Working, Get(113, 0, {O(Day(2025, 5, 1))})->GetIntResult()) << "calendars see it at once";
}

TEST_F(ScheduleNamesTest, MembersOfAWorkMode) {
  UseOneHourBefore(true);
  Restart();
  AddHourModes();
  UseMay2025();
  // The fields: labelled ones read and assigned, unlabelled ones answer
  // nothing, a missing mode clears the result.
  EXPECT_EQ(36, Get(2005, otWorkMode, {}, Mode36)->GetIntResult());
  EXPECT_EQ("36 часов", Text(Get(2006, otWorkMode, {}, Mode36).Get()));
  EXPECT_EQ(1, Get(2007, otWorkMode, {}, Mode36)->GetIntResult());
  EXPECT_EQ("", Text(Get(2008, otWorkMode, {}, Mode36).Get()));
  // The result is filled with 55 in advance to tell "left untouched" from "set to 0". Get can't be
  // used for this, as it makes a fresh frame of its own.
  TComPtr<TFrame> unlabelled = Frame({}, Mode36);
  unlabelled->SetIntResult(55);
  Names->GetResult(unlabelled.Get(), ModuleID * 65536 + 2009, otWorkMode, 0);
  EXPECT_EQ(55, unlabelled->GetIntResult()) << "UnitName has no label";
  // A mode that doesn't exist behaves the other way: here the member is known, and the 55 is
  // replaced with 0.
  TComPtr<TFrame> missing = Frame({}, 999);
  missing->SetIntResult(55);
  Names->GetResult(missing.Get(), ModuleID * 65536 + 2005, otWorkMode, 0);
  EXPECT_EQ(0, missing->GetIntResult());
  TComPtr<TFrame> rename = Frame({}, Mode36);
  rename->GetStrResult()->Assign("Тридцать шесть");
  Set(rename.Get(), 2006, otWorkMode);
  TComPtr<TFrame> org = Frame({}, Mode36);
  org->SetIntResult(700);
  Set(org.Get(), 2010, otWorkMode);
  // Read by SQL, so both assignments must have reached the database and not just the module's
  // memory.
  EXPECT_EQ("Тридцать шесть:700", DataScalar("select Name || ':' || OrgTypeCls from WorkModes where ID = " +
                                             std::to_string(Mode36)));

  // Norms: an optional argument given as 0 is used, an omitted one takes
  // the default.
  const Integer may = Period(2025, 5);
  // 20 is the count of worked days by default, 0 the count for an explicit empty mask, and 2 the
  // holidays of the 1st and 9th.
  EXPECT_EQ(20, Get(2104, otWorkMode, {O(may)}, 0)->GetIntResult());
  EXPECT_EQ(0, Get(2104, otWorkMode, {O(may), I(0)}, 0)->GetIntResult());
  EXPECT_EQ(2, Get(2104, otWorkMode, {O(may), I(Holiday)}, 0)->GetIntResult());
  EXPECT_EQ(159 * 60, Obj(Get(2106, otWorkMode, {O(may)}, 0).Get()));
  EXPECT_EQ(0, Obj(Get(2106, otWorkMode, {O(may), I(0)}, 0).Get()));
  // The mask joins a kind of day with kinds of hours, 7 being day, evening and night together. The
  // short 8 May isn't Working here, so 19 of the 20 days count: 19 * 8 * 60 = 9120 minutes, and
  // divided by 8 that is 1140.
  EXPECT_EQ(19 * 60, Obj(Get(2106, otWorkMode, {O(may), I(Working | 7)}, 0).Get()) / 8) << "19 working days of 8 hours";
  EXPECT_EQ((qrv::TDays{Obj(Get(2105, otWorkMode, {O(may)}, 0).Get())}.Text(true)),
            "20 дней (5-8,12-16,19-23,26-31)");
  EXPECT_EQ(0.0, Get(2107, otWorkMode, {O(may)}, 0)->GetFltResult());
  // From the 1st to the 8th only the 5th to the 8th are worked.
  EXPECT_EQ(4, Get(2108, otWorkMode, {O(Day(2025, 5, 1)), O(Day(2025, 5, 8))}, 0)->GetIntResult());
  EXPECT_EQ(0, Get(2108, otWorkMode, {O(Day(2025, 5, 1)), O(Day(2025, 5, 8)), I(0)}, 0)->GetIntResult());
  EXPECT_EQ("4 дня (5-8)",
            qrv::TDays{Obj(Get(2117, otWorkMode, {O(Day(2025, 5, 1)), O(Day(2025, 5, 8))}, 0).Get())}.Text(true));
  // A set of days can describe one month only. For a period over two months the result is a
  // negative number, 100 to a day: four days, 30 April and 5 to 7 May, give -400.
  EXPECT_EQ(-400, Obj(Get(2117, otWorkMode, {O(Day(2025, 4, 30)), O(Day(2025, 5, 7))}, 0).Get()))
      << "across months the day count";
  EXPECT_EQ(5, Get(2111, otWorkMode, {}, 0)->GetIntResult());
  // Hours come as a time value in minutes, so 40 hours a week are 2400.
  EXPECT_EQ(40 * 60, Obj(Get(2112, otWorkMode, {}, 0).Get()));
  EXPECT_EQ(0, Obj(Get(2112, otWorkMode, {I(2)}, 0).Get())) << "no evening hours";
  EXPECT_EQ(0, Get(2113, otWorkMode, {}, 0)->GetIntResult());
  EXPECT_EQ(Thursday | ShortDay | Worked, Get(2114, otWorkMode, {O(Day(2025, 5, 8))}, 0)->GetIntResult());
  EXPECT_EQ(0, Get(2116, otWorkMode, {O(Day(2025, 5, 8))}, 0)->GetIntResult());

  // The hours of a pre-holiday date: an hour under the walk over the date.
  const Integer walked = Obj(Get(2109, otWorkMode, {O(Day(2025, 5, 8)), O(Day(2025, 5, 8))}, 0).Get());
  // The walk over a period gives the day its full 480 minutes, while member 2115 on the same date
  // takes the pre-holiday hour off: 420. The two aren't interchangeable.
  EXPECT_EQ(480, walked);
  EXPECT_EQ(walked - 60, Obj(Get(2115, otWorkMode, {O(Day(2025, 5, 8)), I(7)}, 0).Get()));
  EXPECT_EQ(480, Obj(Get(2115, otWorkMode, {O(Day(2025, 5, 7)), I(7)}, 0).Get()));
  // Here an omitted mask means no hours, unlike member 2106, which counts all of them when the
  // mask is left out.
  EXPECT_EQ(0, Obj(Get(2115, otWorkMode, {O(Day(2025, 5, 7))}, 0).Get())) << "no kinds of hours asked";
  // A year of hours is more than a time value holds.
  EXPECT_THROW(Get(2109, otWorkMode, {O(Day(2025, 1, 1)), O(Day(2025, 12, 31))}, 0), qrv::EWorkFlowError);

  // The times of a date go into the third and fourth arguments.
  TComPtr<TFrame> schedule = Get(2118, otWorkMode, {O(Day(2025, 5, 6)), O(0), O(0), O(0)}, 0);
  // The result only says whether the date has a schedule; the times are written back into the
  // arguments, counted from 0, so they are parameters 2 and 3 of the same frame.
  EXPECT_EQ(1, schedule->GetIntResult());
  EXPECT_EQ(TR(8, 0, 17, 0), AsKey(schedule->GetPtrParam(2)));
  EXPECT_EQ(TR(12, 0, 13, 0), AsKey(schedule->GetPtrParam(3)));
  EXPECT_EQ(0, Get(2118, otWorkMode, {O(0), O(0), O(0), O(0)}, 0)->GetIntResult()) << "no date";

  // The extra parameters.
  AddParameter(301, "Коэффициент");
  // The parameter is declared in the configuration, and the module has to start anew to know it.
  // Mode24 stays usable, since the mode itself is in the database.
  Restart();
  TComPtr<TFrame> param = Frame({S("Коэффициент")}, Mode24);
  // The parameter's value goes as an object result, the name as the only argument.
  param->SetPtrResult(AsPointer(12));
  Set(param.Get(), 2121, otWorkMode);
  EXPECT_EQ(12, Obj(Get(2121, otWorkMode, {S("Коэффициент")}, Mode24).Get()));
  // An undeclared name reads as 0, the same as a parameter that has no value.
  EXPECT_EQ(0, Obj(Get(2121, otWorkMode, {S("Нет")}, Mode24).Get()));
  TComPtr<TSession> none;
  TComPtr<TFrame> sessionless(plat::Construct<TFrame>(nullptr));
  // The 9 is there to be cleared: without a session the call must answer 0 and not leave the old
  // result.
  sessionless->SetIntResult(9);
  Names->GetResult(sessionless.Get(), ModuleID * 65536 + 2111, otWorkMode, 0);
  EXPECT_EQ(0, sessionless->GetIntResult()) << "no session, no mapper: the result is cleared";
}

TEST_F(ScheduleNamesTest, ProceduresOfAWorkModeWriteItsRowsAndDates) {
  const Integer mode = AddMode(7, 0, "Сменный");
  // A range as text or as a value; the day mask only when given and not 0.
  Get(2119, otWorkMode, {I(100), S("Смена"), S("с 08-00 до 20-00"), I(TR(12, 0, 13, 0)), I(AllWeek)}, mode);
  // Only four arguments, so no mask is given for this row; it reads as 0 through coalesce below.
  Get(2119, otWorkMode, {I(200), S("Отдых"), I(0), I(0)}, mode);
  EXPECT_EQ("100:Смена:" + std::to_string(TR(8, 0, 20, 0)) + ":" + std::to_string(TR(12, 0, 13, 0)) + ":" +
                std::to_string(AllWeek) + "|200:Отдых:0:0:0",
            DataScalar("select group_concat(Code || ':' || Name || ':' || WorkRange || ':' || BreakRange || ':' || "
                       "coalesce(DayMask, 0), '|') from (select * from WorkModeMap order by Code)"));
  // The code 100 identifies the row, so this is a change and not a second row. The new range is
  // stored, while the mask given as 0 leaves AllWeek in place.
  Get(2119, otWorkMode, {I(100), S("Смена"), S("с 09-00 до 21-00"), I(0), I(0)}, mode);
  EXPECT_EQ(std::to_string(TR(9, 0, 21, 0)) + ":" + std::to_string(AllWeek),
            DataScalar("select WorkRange || ':' || DayMask from WorkModeMap where Code = 100"))
      << "the same row again, its mask kept";

  // The date gets a range of 240 minutes and a norm of 225, unequal on purpose: the mapper must
  // answer with the norm.
  Get(2120, otWorkMode, {O(Day(2025, 5, 5)), I(TR(10, 0, 14, 0)), I(0), F(225)}, mode);
  EXPECT_EQ(std::to_string(TR(10, 0, 14, 0)) + ":225",
            DataScalar("select WorkRange || ':' || HourNorm from WorkModeExtDates"));
  EXPECT_EQ(225, Mapper(Clerk.Get(), mode)->GetDayValue(Day(2025, 5, 5), qrv::wmkMinutes, 1));
  // A norm is in minutes and must fit a day: -5 is below 0, 1441 is one over 24 * 60, and 1e12
  // wouldn't fit an Integer at all. None of the three calls may add a row.
  for (double norm : {-5.0, 1441.0, 1e12}) Get(2120, otWorkMode, {O(Day(2025, 5, 6)), I(0), I(0), F(norm)}, mode);
  EXPECT_EQ("1", DataScalar("select count(*) from WorkModeExtDates")) << "no day has such a norm";
  Get(2122, otWorkMode, {O(Day(2025, 5, 7)), F(90.5)}, mode);
  // Whole norms like 225 are stored as they are; 90.5 is packed into the integer column, so the
  // test unpacks it before comparing.
  EXPECT_EQ(90.5, qrv::CompactFloatToDouble(std::stoi(DataScalar("select HourNorm from WorkModeExtDates where "
                                                                 "UsedDate = " + std::to_string(Day(2025, 5, 7)))),
                                            16, 32));
  // The 7 May row had nothing but its norm, so it goes away with it; the row left is 5 May.
  Get(2122, otWorkMode, {O(Day(2025, 5, 7)), F(0)}, mode);
  EXPECT_EQ("1", DataScalar("select count(*) from WorkModeExtDates")) << "0 takes the norm away";
}

TEST_F(ScheduleNamesTest, TimeValuesAndRangesAreWrittenBack) {
  // The argument 1 asks for exact hours with the fraction. Without it, or with 0, reading gives
  // whole hours.
  TComPtr<TFrame> hours = Frame({I(1)}, 0);
  hours->SetFltResult(7.5);
  Set(hours.Get(), 2004, otTimeValue);
  // A time value has no storage of its own: assigning a member makes a new value, which is handed
  // back as the frame's object. 7.5 hours are 450 minutes.
  const Integer time = AsKey(hours->GetObj());
  EXPECT_EQ(450, time);
  EXPECT_EQ(7.5, Get(2004, otTimeValue, {I(1)}, time)->GetFltResult());
  EXPECT_EQ(7.0, Get(2004, otTimeValue, {}, time)->GetFltResult());
  EXPECT_EQ(7.0, Get(2004, otTimeValue, {I(0)}, time)->GetFltResult());
  EXPECT_EQ(30, Get(2005, otTimeValue, {}, time)->GetIntResult());
  EXPECT_EQ("7-30", Text(Get(2006, otTimeValue, {}, time).Get()));
  EXPECT_EQ("7,5", Text(Get(2006, otTimeValue, {I(1)}, time).Get()));

  // One assignment to a time value: Before is the object going in, After the object the frame must
  // hold afterwards, both in minutes.
  struct TCase {
    Integer Index;
    TArg Arg;
    bool Exact;
    Integer Before;
    Integer After;
  };
  // 450 is 7:30. Whole hours from 9.9 give 9 * 60 + 30 = 570; 5 minutes give 7 * 60 + 5 = 425; the
  // text "1,25" is decimal hours, 75 minutes, and "8-15" is hours and minutes, 495.
  const TCase cases[] = {
      {2004, F(9.9), false, 450, 570},    // whole hours, minutes kept
      {2005, I(5), false, 450, 425},      // minutes within the hour
      {2006, S("8-15"), false, 450, 495}, // a text
      {2006, S("1,25"), false, 0, 75},
  };
  for (const TCase& c : cases) {
    TComPtr<TFrame> frame = Frame(c.Exact ? std::initializer_list<TArg>{I(1)} : std::initializer_list<TArg>{}, c.Before);
    // The new value is put where the member looks for it: a number of hours, an integer of minutes
    // or a text.
    if (c.Arg.Kind == TArg::Flt) frame->SetFltResult(c.Arg.Number);
    if (c.Arg.Kind == TArg::Int) frame->SetIntResult(c.Arg.Value);
    if (c.Arg.Kind == TArg::Str) frame->GetStrResult()->Assign(c.Arg.Text);
    Set(frame.Get(), c.Index, otTimeValue);
    EXPECT_EQ(c.After, AsKey(frame->GetObj())) << c.Index;
  }
  TComPtr<TFrame> fraction = Frame({I(1)}, 0);
  // 7.33 hours are 439.8 minutes, no whole number, so the value has to keep a fraction; rounding
  // to minutes would miss the tolerance below.
  fraction->SetFltResult(7.33);
  Set(fraction.Get(), 2004, otTimeValue);
  EXPECT_NEAR(7.33, Get(2004, otTimeValue, {I(1)}, AsKey(fraction->GetObj()))->GetFltResult(), 1e-9);

  // A range: its ends are time values, its text reads and parses.
  const Integer range = TR(8, 0, 17, 0);
  EXPECT_EQ(480, Obj(Get(2003, otTimeRange, {}, range).Get()));
  EXPECT_EQ(1020, Obj(Get(2004, otTimeRange, {}, range).Get()));
  EXPECT_EQ("с 08-00 до 17-00", Text(Get(2005, otTimeRange, {}, range).Get()));
  TComPtr<TFrame> end = Frame({}, range);
  end->SetPtrResult(AsPointer(1200));
  Set(end.Get(), 2004, otTimeRange);
  EXPECT_EQ(TR(8, 0, 20, 0), AsKey(end->GetObj()));
  // The same frame is used again, so its object is already 8:00 to 20:00. 5000 minutes are beyond
  // the day and are cut to 1440.
  end->SetPtrResult(AsPointer(5000));
  Set(end.Get(), 2004, otTimeRange);
  EXPECT_EQ(TR(8, 0, 24, 0), AsKey(end->GetObj())) << "a time of day ends at 24:00";
  TComPtr<TFrame> text = Frame({}, range);
  // A range whose end is before its start runs over midnight and must not be reordered.
  text->GetStrResult()->Assign("с 22-00 до 06-00");
  Set(text.Get(), 2005, otTimeRange);
  EXPECT_EQ(TR(22, 0, 6, 0), AsKey(text->GetObj()));
}

TEST_F(ScheduleNamesTest, TheObjectProtocolOfTheModuleTypes) {
  TComPtr<qrv::IProjectModule> module;
  ASSERT_TRUE(plat::SUCCEEDED(Modes->QueryInterface(qrv::IProjectModule::IID, module.PPV())));
  // The codes are read in pairs of digits: 20000 is 02.00.00, the head of a group, and 20100 is
  // 02.01.00 inside it.
  const Integer mode = AddMode(20000, 1, "Дневной");
  const Integer variant = AddMode(20100, 1, "Вариант");
  struct TName {
    Integer Type;
    Integer Value;
    const char* Text;
  };
  // The zero value of a time or range shows as an empty text, while a missing mode or an unknown
  // type shows as a percent sign and the number.
  for (const TName& c : {TName{otTimeRange, TR(8, 0, 17, 0), "с 08-00 до 17-00"}, TName{otTimeRange, 0, ""},
                         TName{otTimeValue, 485, "08-05"}, TName{otTimeValue, 0, ""}, TName{otWorkMode, mode, "Дневной"},
                         TName{otWorkMode, 999, "%999"}, TName{2005, 1, "%1"}})
    EXPECT_EQ(c.Text, module->GetObjectName(Clerk.Get(), c.Type, c.Value, 0, 0)) << c.Type << "/" << c.Value;
  struct TParse {
    Integer Type;
    const char* Text;
    plat::NativeInt Value;
  };
  // Text that is no range, like "9-18" without its words, gives 0. Modes aren't parsed from text
  // at all, which the -1 says.
  for (const TParse& c : {TParse{otTimeRange, "с 09-00 до 18-30", TR(9, 0, 18, 30)}, TParse{otTimeRange, "9-18", 0},
                          TParse{otTimeValue, "7-45", 465}, TParse{otTimeValue, "", 0}, TParse{otWorkMode, "x", -1}})
    EXPECT_EQ(c.Value, module->SetObjectName(Clerk.Get(), c.Type, 0, c.Text, nullptr)) << c.Text;
  EXPECT_EQ(6, module->GetObjectOptions(otTimeRange));
  EXPECT_EQ(6, module->GetObjectOptions(otTimeValue));
  EXPECT_EQ(7, module->GetObjectOptions(otWorkMode));
  EXPECT_EQ(0, module->GetObjectOptions(2005));
  EXPECT_EQ(29999, module->LastObjectValue(otWorkMode, mode)) << "02.00.00 spans to 02.99.99";
  // A code with only its last pair free covers that pair: 20100 to 20199.
  EXPECT_EQ(20199, module->LastObjectValue(otWorkMode, variant));
  EXPECT_EQ(0, module->LastObjectValue(otWorkMode, 999));
  // A type without groups has no span, so the value is its own last one.
  EXPECT_EQ(77, module->LastObjectValue(otTimeValue, 77));
  TComPtr<qrv::IAnsiStrings> none(plat::Construct<qrv::TAnsiStringsAdapter>());
  // Ranges can't be listed for choosing, so the answer is false; for work modes the same call
  // fills a list.
  EXPECT_FALSE(module->GetObjectValues(Clerk.Get(), otTimeRange, none.Get(), 0, 0));
}

TEST_F(ScheduleNamesTest, AModeOfASubdivisionShowsToItsUsers) {
  {
    // Only explicit rights are to count for subdivisions. The setting is written before the
    // subdivisions module is bound below.
    qrv::TRegistryHelper helper(Project.Get());
    ASSERT_TRUE(helper.OpenPath("Конфигурация\\Подразделения", qrv::ISystemRegistry::IID));
    helper.WriteBoolean("Только явные права", true);
  }
  TComPtr<qrv::IDepartments> departs = Bind<qrv::IDepartments>();
  ASSERT_TRUE(departs);
  System->ExecQuickQuery("delete from Departaments");
  System->ExecQuickQuery("insert into Departaments (ID, Code, Name) values (1, 100000000, 0), (2, 200000000, 0)");
  TComPtr<qrv::IUserConfig> users = Bind<qrv::IUserConfig>();
  ASSERT_TRUE(users);
  const Integer clerkID = users->GetAccountValue(users->GetUserAccount(Clerk.Get()), 4);
  ASSERT_NE(0, clerkID);
  // The clerk gets the subdivision with row ID 1, whose code is 100000000; the modes below refer
  // to the code and not to this ID.
  System->ExecQuickQuery("insert into DepUsers (ID, UserID, DepartamentID) values (1, " + std::to_string(clerkID) +
                         ", 1)");
  TComPtr<qrv::IProjectModule> departsModule;
  ASSERT_TRUE(plat::SUCCEEDED(departs->QueryInterface(qrv::IProjectModule::IID, departsModule.PPV())));
  // The rows above were written by SQL past the module, so it has to read its data again before it
  // can answer about rights.
  departsModule->ReopenData();
  const Integer everybody = AddMode(1, 1, "Общий");
  const Integer mine = AddMode(2, 1, "Мой");
  const Integer theirs = AddMode(3, 1, "Чужой");
  // One mode goes to the clerk's subdivision and one to the other; the first mode keeps none and
  // is for everybody. The hold is taken anew in each pass and is gone before the lists are asked
  // for.
  for (auto [id, org] : {std::pair{mine, 100000000}, std::pair{theirs, 200000000}}) {
    qrv::TDataWriteHold hold(Module->ssWorkModes());
    void* rec = nullptr;
    ASSERT_TRUE(Module->ssWorkModes()->FindInt32KeyBuffer(id, rec));
    Module->ssWorkModes()->FieldByName("OrgTypeCls")->SetAsInteger(rec, org);
    ASSERT_TRUE(Module->ssWorkModes()->ModifyRecord(rec));
  }
  TComPtr<qrv::IProjectModule> module;
  ASSERT_TRUE(plat::SUCCEEDED(Modes->QueryInterface(qrv::IProjectModule::IID, module.PPV())));
  // Gives the modes offered to a session as "name=ID " pairs in the order of the list, so both the
  // choice and the order are compared.
  const auto visible = [&](qrv::IClientSession* session) {
    qrv::TAnsiStrings list;
    // The adapter is built over the local list, so what the module adds through the interface is
    // read from the list directly.
    TComPtr<qrv::IAnsiStrings> values(plat::Construct<qrv::TAnsiStringsAdapter>(&list));
    EXPECT_TRUE(module->GetObjectValues(session, otWorkMode, values.Get(), 0, 0));
    AnsiString text;
    for (Integer i = 0; i < list.Count(); ++i)
      text += list.Strings(i) + "=" + std::to_string(list.GetObjectValue(i)) + " ";
    return text;
  };
  const AnsiString all = "Общий=" + std::to_string(everybody) + " Мой=" + std::to_string(mine) + " Чужой=" +
                         std::to_string(theirs) + " ";
  // The clerk gets the mode without a subdivision and the one of his own; the administrator, with
  // no row in DepUsers, gets all three.
  EXPECT_EQ("Общий=" + std::to_string(everybody) + " Мой=" + std::to_string(mine) + " ", visible(Clerk.Get()));
  TComPtr<TSession> admin = NewSession("admin");
  admin->Admin = true;
  EXPECT_EQ(all, visible(admin.Get()));
}

}  // namespace
