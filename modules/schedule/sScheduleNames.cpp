// What scripts see of the work schedules: the constants of day kinds, hour
// kinds and norms (and one constant per work mode with a short name), the
// global names of the calendar and the modes, and the members of the
// module's types: a work mode, a time value (minutes) and a time range.
//
// A value of the module's types travels in the script's object slot as its
// number: a work mode's ID, a time value's long time, a range's packed
// start and end. Members of a time value or a range that are assigned
// store the changed number back into the script's variable.
#include "mSchedule.h"

#include "CompactFloat.h"
#include "DataMan.h"
#include "IdentNames.h"
#include "ParamProcessor.h"
#include "PayDays.h"
#include "PrjUtils.h"
#include "ScriptArgs.h"
#include "StrUtils.h"
#include "UText.h"

#include <cmath>
#include <set>

namespace schedule {

using qrv::AsKey;
using qrv::AsPointer;
using qrv::IProcessor;
using qrv::StrParamText;
using qrv::stFloat;
using qrv::stInteger;
using qrv::stString;
using qrv::TDataReadHold;
using qrv::TDataWriteHold;

namespace {

// Types of other modules the names take and give.
constexpr Integer otPeriod = 2150;
constexpr Integer otDaySet = 2700;
constexpr Integer otDate = qrv::ParamTypeDate;
constexpr Integer otResourceParam = 2772;
constexpr Integer otConnection = 1300;

// These numbers tie MapScriptNames to GlobalResult: a name is registered with its number there and
// comes back here as the call's index, so a new global name needs an entry in both.
enum TGlobalName : Integer {
  gnMonthHours = 101, gnMonthDays = 102, gnMonthDaySet = 104, gnDayType = 105, gnStandardMode = 106,
  gnCreateMode = 107, gnModeByCode = 108, gnModeByName = 109, gnEvening = 110, gnNight = 111, gnDayRange = 112,
  gnDayMask = 113, gnClearYear = 114, gnModule = 115
};
// The one member of the module object; ScriptCall answers it itself with the server ID of FqmMain.
constexpr Integer mnConnection = 24049;
// Members of a work mode; a field's property is mmFieldBase + its index.
enum TModeMember : Integer {
  // Field properties start at 2004 and the fixed members at 2104, so field indexes 0 to 99 fit
  // between them. WorkModeResult tests the field range first, which makes this gap part of the
  // numbering.
  mmFieldBase = 2004, mmDays = 2104, mmDaySet = 2105, mmHours = 2106, mmOutput = 2107, mmPeriodDays = 2108,
  mmPeriodHours = 2109, mmPeriodOutput = 2110, mmCycleDays = 2111, mmCycleHours = 2112, mmCycleOutput = 2113,
  mmDay = 2114, mmDayHours = 2115, mmDayOutput = 2116, mmPeriodDaySet = 2117, mmSchedule = 2118, mmSetRow = 2119,
  mmSetDate = 2120, mmParam = 2121, mmSetDayNorm = 2122
};
// Member numbers are unique within one type but repeat between types: 2004 is the hours of a time
// value, the end of a range and the first field of a mode. ScriptCall therefore has to branch on
// the type before it looks at the number.
enum TTimeMember : Integer { tmHours = 2004, tmMinutes = 2005, tmText = 2006 };
enum TRangeMember : Integer { rmStart = 2003, rmEnd = 2004, rmText = 2005 };

constexpr Integer MemberNumberMask = 0xFFFF;
constexpr Integer WorkedDays = dmWorked;
// The default mask for sums of hours: worked days together with the three hour kinds, 1 | 2 | 4 =
// 7.
constexpr Integer WorkedHours = dmWorked | 7;
constexpr Integer AllHourKinds = 7;
// Time values are long times: whole minutes, or a compact number of them
// with 16 integer bits.
constexpr plat::Byte TimeIntBits = 16, TimeTotalBits = 32;
constexpr double MaxTimeMinutes = 65535;
constexpr const char* TimeTooLargeMessage = "Значение времени превышает 65535 минут";

// The День_ and Час_ values are bits to be combined. День_пятидневка is the four day kinds
// 0xF000000 plus Monday to Friday 0x1F0000, and День_шестидневка adds Saturday's 0x200000. The
// ТипДня_ values are plain codes to compare, not to combine: 9 and 11 share bits with 8.
const std::pair<const char*, Integer> DayConstants[] = {
    {"День_праздничные", 0x2000000},     {"День_короткие", 0x8000000},       {"День_выходные", 0x4000000},
    {"День_рабочие", 0x1000000},         {"День_ВсеТипы", 0xF000000},        {"День_понедельник", 0x10000},
    {"День_вторник", 0x20000},           {"День_среда", 0x40000},            {"День_четверг", 0x80000},
    {"День_пятница", 0x100000},          {"День_суббота", 0x200000},         {"День_воскресенье", 0x400000},
    {"День_пятидневка", 0xF1F0000},      {"День_шестидневка", 0xF3F0000},    {"День_неделя", 0x7F0000},
    {"День_отработанный", 0x10000000},   {"День_неотработанный", 0x20000000}, {"День_ПоГрафику", 0x40000000},
    {"ТипДня_рабочий", 0},               {"ТипДня_праздничный", 8},          {"ТипДня_короткий", 9},
    {"ТипДня_выходной", 10},             {"ТипДня_замена", 11},              {"ТипДня_ЗаменаРабочего", 12},
    {"День_ВсеТипыИДни", 0xF7F0000},     {"Час_дневные", 1},                 {"Час_вечерние", 2},
    {"Час_ночные", 4},                   {"Час_общие", 7},
};
const std::pair<const char*, Integer> NormConstants[] = {
    {"Норма_Дневная", qrv::wmkDays}, {"Норма_Часовая", qrv::wmkMinutes}, {"Норма_Выработки", qrv::wmkOutput}};

// Plain numbers such as masks, codes, years and packed ranges are read with IntArg. Dates and
// periods travel in the pointer slot and are read with KeyArg, so the choice has to follow the
// declared parameter type.
Integer IntArg(IProcessor* p, Integer index) { return static_cast<Integer>(p->GetIntParam(index)); }
Integer KeyArg(IProcessor* p, Integer index) { return AsKey(p->GetPtrParam(index)); }
// An optional argument is used as given, 0 included; only an omitted one
// takes the default.
Integer OptionalArg(IProcessor* p, Integer index, Integer paramCount, Integer def) {
  // Indexes count from 0, so with one argument given, index 0 is read and index 1 takes the
  // default.
  return index < paramCount ? IntArg(p, index) : def;
}

// In an assignment the new value arrives in the result slot, which is why it is read with
// GetStrResult. A null text counts as an empty one.
AnsiString AssignedText(IProcessor* p) {
  qrv::TText* result = p->GetStrResult();
  return result ? result->AsAnsiString() : AnsiString();
}

// A time value of a number of minutes; one its form cannot carry is refused.
Integer TimeValueOf(double minutes) {
  // The test is written as a negated "less than" so that NaN, which fails every comparison, is
  // refused as well. It looks at the magnitude, so negative times within the bound pass.
  if (!(std::fabs(minutes) < MaxTimeMinutes)) throw qrv::EWorkFlowError(TimeTooLargeMessage);
  return qrv::DoubleToCompactFloat(minutes, TimeIntBits, TimeTotalBits);
}

// The inverse of TimeValueOf; both must use the same two bit widths, or stored values would be
// read as other times.
double MinutesOf(Integer timeValue) { return qrv::CompactFloatToDouble(timeValue, TimeIntBits, TimeTotalBits); }

void SetTimeResult(IProcessor* p, double minutes) { p->SetPtrResult(AsPointer(TimeValueOf(minutes))); }

// The changed value goes back where the script keeps the object.
void StoreObject(IProcessor* p, Integer value) {
  p->SetObj(AsPointer(value));
  p->CheckObj(AsPointer(value));
}

// Reads or changes one part of a time value. The number in the object slot is decoded to minutes,
// the part is taken from it or replaced in it, and an assignment encodes the whole value again and
// stores it back.
void TimeValueMember(IProcessor* p, Integer index, Integer paramCount, bool assign) {
  const Integer value = AsKey(p->GetObj());
  const double minutes = MinutesOf(value);
  // The whole minutes feed the split into hours and minutes; the fraction is seen only when the
  // exact value is asked for.
  const double wholeMinutes = std::trunc(minutes);
  const bool exact = OptionalArg(p, 0, paramCount, 0) != 0;
  qrv::TLongTime time;
  time.SetInteger(value);
  if (!assign) {
    // For 90 minutes the hours are 1, or 1.5 when the optional argument is not 0.
    if (index == tmHours) p->SetFltResult(exact ? minutes / 60 : std::trunc(wholeMinutes / 60));
    // fmod keeps the sign of its first operand, so the parts still add up below zero: -90 minutes
    // give hours -1 and minutes -30.
    if (index == tmMinutes) p->SetIntResult(static_cast<Integer>(std::fmod(wholeMinutes, 60)));
    if (index == tmText) qrv::SetTextResult(p, time.Text(exact));
    return;
  }
  switch (index) {
    case tmHours: {
      const double hours = p->GetFltResult();
      // Without the exact flag the hours are cut to whole ones and the old minutes stay: 2.7
      // assigned to 1:30 gives 2 * 60 + 30 = 150 minutes. With the flag the whole time is
      // replaced: 2.7 * 60 = 162.
      StoreObject(p, TimeValueOf(exact ? hours * 60 : std::trunc(hours) * 60 + std::fmod(wholeMinutes, 60)));
      return;
    }
    case tmMinutes:
      // The whole hours stay and the minutes are added without a limit of 59, so they carry over:
      // 45 assigned to 1:30 gives 105 minutes, 75 gives 135. A fraction of a minute held before is
      // dropped.
      StoreObject(p, TimeValueOf(std::trunc(wholeMinutes / 60) * 60 + static_cast<double>(p->GetIntResult())));
      return;
    case tmText:
      time.SetStrTime(AssignedText(p));
      StoreObject(p, time.AsInteger());
      return;
    default: return;
  }
}

// Works on a local range unpacked from the object slot; a change reaches the script through the
// StoreObject call at the end.
void TimeRangeMember(IProcessor* p, Integer index, bool assign) {
  qrv::TTimeRange range = AsTimeRange(AsKey(p->GetObj()));
  if (!assign) {
    if (index == rmStart) p->SetPtrResult(AsPointer(range.Time1()));
    if (index == rmEnd) p->SetPtrResult(AsPointer(range.Time2()));
    if (index == rmText) qrv::SetTextResult(p, range.Text());
    return;
  }
  switch (index) {
    // The assigned value is a time value in compact form, so it is decoded to minutes and passed
    // through DayTimeOf before the range takes it.
    case rmStart: range.SetTime1(DayTimeOf(MinutesOf(AsKey(p->GetPtrResult())))); break;
    case rmEnd: range.SetTime2(DayTimeOf(MinutesOf(AsKey(p->GetPtrResult())))); break;
    case rmText: range.SetText(AssignedText(p)); break;
    // An unknown member leaves before StoreObject, so the script's variable is not touched.
    default: return;
  }
  StoreObject(p, range.TimeRange);
}

// A value of an untyped argument: a text is read as a range text, anything
// else is the range itself.
Integer RangeArg(IProcessor* p, Integer index) {
  // This check is what lets the untyped parameters of УстановитьРежим take either a text or a
  // packed number.
  if (p->GetParamType(index) != stString) return IntArg(p, index);
  qrv::TTimeRange range;
  range.SetText(StrParamText(p, index));
  return range.TimeRange;
}

// A fixed norm of a date from a number of minutes; false for one no day
// can have.
bool DayNormOf(double minutes, Integer& norm) {
  // Both ends are allowed, zero and a full day; NaN fails the comparisons and is refused. Unlike
  // TimeValueOf this does not throw: norm keeps its old value, and the callers skip their write
  // when the answer is false.
  if (!(minutes >= 0 && minutes <= MinutesPerDay)) return false;
  // The same compact form as a time value, so MinutesOf can decode it.
  norm = qrv::DoubleToCompactFloat(minutes, TimeIntBits, TimeTotalBits);
  return true;
}

// A field is open to scripts when it has a display label of its own, different from the field
// name. MapWorkModeMembers and ModeFieldResult share this test, so a field that was not registered
// is not answered either.
bool Labelled(const qrv::TDataField* field) {
  return !field->DisplayLabel().empty() && field->DisplayLabel() != field->FieldName();
}

}  // namespace

// Connects the module's events to its methods. The handlers capture a bare this, so they must not
// be called after the object is gone. Reading and assigning both go to ScriptCall and differ in
// the last flag.
void TpmSchedule::AssignScriptEvents() {
  OnMapConstant = [this](plat::TObject*, const qrv::TAddConstProc& addConst) { MapScriptConstants(addConst); };
  OnMapIdentifiers = [this](plat::TObject*, const qrv::TMapTypeProc& mapType, const qrv::TMapIdentProc& mapIdent,
                            const qrv::TParamsProc& params, const qrv::TMapPRMProc& prm) {
    MapScriptNames(mapType, mapIdent, params, prm);
  };
  OnGetResult = [this](plat::TObject*, IProcessor* p, Integer index, plat::Word objType, plat::Word paramCount) {
    // The member number is the low 16 bits of the index; the enums above are compared with that
    // part alone.
    ScriptCall(p, index & MemberNumberMask, objType, paramCount, false);
  };
  OnSetResult = [this](plat::TObject*, IProcessor* p, Integer index, plat::Word objType, plat::Word paramCount) {
    ScriptCall(p, index & MemberNumberMask, objType, paramCount, true);
  };
}

// ---- the name space

// A mode's constant whose name repeats (after the name check) another
// one's keeps the first mode in table order.
void TpmSchedule::MapScriptConstants(const qrv::TAddConstProc& addConst) {
  // Values are handed over as text together with their type, so a number is printed first.
  for (const auto& [name, value] : DayConstants) addConst(name, qrv::IntToAnsiStr(value), stInteger);
  // The names and IDs are copied while the table is held for reading. The hold ends with the inner
  // block, so the name check, the log and addConst run without it.
  std::vector<std::pair<AnsiString, Integer>> modes;
  {
    TDataReadHold hold(FssWorkModes);
    for (Integer i = 0; i < FssWorkModes->RecordCount(); ++i) {
      void* rec = FssWorkModes->GetRecord(i);
      const AnsiString shortName = qrv::TrimAnsiStr(FModes.ShortName->GetAsString(rec));
      // A short name of blanks is empty after trimming and gives no constant.
      if (!shortName.empty()) modes.emplace_back(shortName, FModes.ID->GetAsInteger(rec));
    }
  }
  std::set<AnsiString> names;
  for (const auto& [shortName, id] : modes) {
    const AnsiString name = qrv::CheckABLName("График_" + shortName);
    // Names are compared in upper case, so short names that differ in letter case count as the
    // same constant. insert reports false in second for a name already present; that mode is
    // logged with its ID and skipped.
    if (!names.insert(plat::AnsiUpperCase(name)).second) {
      WriteLog("Константа " + name + " графика " + qrv::IntToAnsiStr(id) + " уже задана другим графиком", id);
      continue;
    }
    addConst(name, qrv::IntToAnsiStr(id), stInteger);
  }
  for (const auto& [name, value] : NormConstants) addConst(name, qrv::IntToAnsiStr(value), stInteger);
}

// Registers the names under the type announced by the last mapType call, so the order of calls
// matters. The flag after the result type is false for exactly those names whose assignment is
// handled. A parameter name in square brackets marks an optional argument, which the answering
// code checks against the argument count.
void TpmSchedule::MapScriptNames(const qrv::TMapTypeProc& mapType, const qrv::TMapIdentProc& mapIdent,
                                 const qrv::TParamsProc& params, const qrv::TMapPRMProc& prm) {
  const auto yearMonth = [&] { return params({prm("Год", stInteger), prm("Месяц", stInteger)}); };
  // Type 0 is the global name space, the one ScriptCall passes to GlobalResult.
  mapType("", 0, -1);
  mapIdent("МесячнаяНормаЧасов", gnMonthHours, stInteger, true, yearMonth(), nullptr);
  mapIdent("МесячнаяНормаДней", gnMonthDays, stInteger, true, yearMonth(), nullptr);
  mapIdent("УстановитьДниМесяца", gnMonthDaySet, otDaySet, true,
           params({prm("Период", otPeriod), prm("Маска", stInteger)}), nullptr);
  mapIdent("СтандартныйГрафикРаботы", gnStandardMode, otWorkMode, true, nullptr, nullptr);
  mapIdent("ТипДня", gnDayType, stInteger, true, params({prm("Дата", otDate)}), nullptr);
  // Assignable: the assigned value is the mask, and the optional second argument is the name
  // stored with the day.
  mapIdent("МаскаДня", gnDayMask, stInteger, false, params({prm("Дата", otDate), prm("[Наименование]", stString)}),
           nullptr);
  mapIdent("СоздатьГрафикРаботы", gnCreateMode, otWorkMode, true, nullptr, nullptr);
  mapIdent("ГрафикРаботыПоКоду", gnModeByCode, otWorkMode, true, params({prm("Код", stInteger)}), nullptr);
  mapIdent("ГрафикРаботыПоНаименованию", gnModeByName, otWorkMode, true, params({prm("Наименование", stString)}),
           nullptr);
  mapIdent("ДневныеЧасыРаботы", gnDayRange, otTimeRange, true, nullptr, nullptr);
  mapIdent("ВечерниеЧасыРаботы", gnEvening, otTimeRange, false, nullptr, nullptr);
  mapIdent("НочныеЧасыРаботы", gnNight, otTimeRange, false, nullptr, nullptr);
  mapIdent("ОчиститьОтклонения", gnClearYear, 0, true, params({prm("Год", stInteger)}), nullptr);
  mapIdent("ГрафикиРаботы", gnModule, otScheduleModule, true, nullptr, nullptr);

  mapType("МодульГрафиковРаботы", otScheduleModule, -1);
  mapIdent("Подключение", mnConnection, otConnection, true, nullptr, nullptr);

  mapType("ГрафикРаботы", otWorkMode, -1);
  MapWorkModeMembers(mapIdent, params, prm);

  mapType("ВремяРаботы", otTimeValue, -1);
  mapIdent("Часы", tmHours, stFloat, false, params({prm("[ТочноеЗначение]", stInteger)}), nullptr);
  mapIdent("Минуты", tmMinutes, stInteger, false, nullptr, nullptr);
  mapIdent("Текст", tmText, stString, false, params({prm("[ТочноеЗначение]", stInteger)}), nullptr);

  mapType("ПериодВремени", otTimeRange, -1);
  mapIdent("Время1", rmStart, otTimeValue, false, nullptr, nullptr);
  mapIdent("Время2", rmEnd, otTimeValue, false, nullptr, nullptr);
  mapIdent("Текст", rmText, stString, false, nullptr, nullptr);
}

void TpmSchedule::MapWorkModeMembers(const qrv::TMapIdentProc& mapIdent, const qrv::TParamsProc& params,
                                     const qrv::TMapPRMProc& prm) {
  for (Integer i = 0; i < FssWorkModes->FieldCount(); ++i) {
    qrv::TDataField* field = FssWorkModes->GetField(i);
    // The member number comes from the field's position in the table, not from a running count, so
    // fields without a label leave gaps. ModeFieldResult relies on this when it subtracts
    // mmFieldBase to find the field.
    if (Labelled(field))
      mapIdent(field->DisplayLabel(), mmFieldBase + i, field->FieldType() == plat::ftString ? stString : stInteger,
               false, nullptr, nullptr);
  }
  // With mask set, an optional kind mask is added. WorkModeNorm fills an omitted one with worked
  // days for day norms, and with worked days plus all hour kinds for hour norms.
  const auto period = [&](bool mask) {
    return mask ? params({prm("Период", otPeriod), prm("[Маска]", stInteger)}) : params({prm("Период", otPeriod)});
  };
  const auto dates = [&](bool mask) {
    return mask ? params({prm("НачальнаяДата", otDate), prm("КонечнаяДата", otDate), prm("[Маска]", stInteger)})
                : params({prm("НачальнаяДата", otDate), prm("КонечнаяДата", otDate)});
  };
  // The last two parameters are outputs: WorkModeNorm writes the total range and the break into
  // positions 2 and 3, and the result tells whether a range was found.
  mapIdent("РасписаниеНаДату", mmSchedule, stInteger, true,
           params({prm("НаДату", otDate), prm("НачалоРаботы", otDate), prm("ОбщееВремя", otTimeRange),
                   prm("Перерыв", otTimeRange)}),
           nullptr);
  mapIdent("НормаДней", mmDays, stInteger, true, period(true), nullptr);
  mapIdent("РазвернутаяНормаДней", mmDaySet, otDaySet, true, period(false), nullptr);
  mapIdent("РазвернутаяНормаДнейЗаПериодВремени", mmPeriodDaySet, otDaySet, true, dates(false), nullptr);
  mapIdent("НормаЧасов", mmHours, otTimeValue, true, period(true), nullptr);
  mapIdent("НормаВыработки", mmOutput, stFloat, true, period(false), nullptr);
  mapIdent("НормаДнейЗаПериодВремени", mmPeriodDays, stInteger, true, dates(true), nullptr);
  mapIdent("НормаЧасовЗаПериодВремени", mmPeriodHours, otTimeValue, true, dates(false), nullptr);
  mapIdent("НормаВыработкиЗаПериодВремени", mmPeriodOutput, stFloat, true, dates(false), nullptr);
  mapIdent("НормаДнейЗаЦикл", mmCycleDays, stInteger, true, nullptr, nullptr);
  mapIdent("НормаЧасовЗаЦикл", mmCycleHours, otTimeValue, true, params({prm("[ТипЧасов]", stInteger)}), nullptr);
  mapIdent("НормаВыработкиЗаЦикл", mmCycleOutput, stInteger, true, nullptr, nullptr);
  mapIdent("УстановитьНормуДня", mmSetDayNorm, 0, true, params({prm("Дата", otDate), prm("Значение", stFloat)}),
           nullptr);
  mapIdent("День", mmDay, stInteger, true, params({prm("Дата", otDate)}), nullptr);
  mapIdent("Часы", mmDayHours, otTimeValue, true, params({prm("Дата", otDate), prm("[ТипЧасов]", stInteger)}),
           nullptr);
  mapIdent("Выработка", mmDayOutput, stInteger, true, params({prm("Дата", otDate)}), nullptr);
  // The two ranges have type 0, untyped, so that RangeArg can accept a text or a number. The order
  // here must match the argument positions read in SetModeRow.
  mapIdent("УстановитьРежим", mmSetRow, 0, true,
           params({prm("Код", stInteger), prm("Наименование", stString), prm("ВремяРаботы", 0), prm("Перерыв", 0),
                   prm("[МаскаДня]", stInteger)}),
           nullptr);
  // Here both ranges are declared as integers and read as packed numbers, so no text is parsed for
  // them. The fixed norm is a number of minutes.
  mapIdent("УстановитьРежимНаДату", mmSetDate, 0, true,
           params({prm("Дата", otDate), prm("ВремяРаботы", stInteger), prm("Перерыв", stInteger),
                   prm("ФиксированнаяНорма", stFloat)}),
           nullptr);
  mapIdent("Параметр", mmParam, otResourceParam, false, params({prm("Идентификатор", stString)}), nullptr);
}

// ---- answers

void TpmSchedule::ScriptCall(IProcessor* p, Integer index, plat::Word objType, Integer paramCount, bool assign) {
  if (!p) return;
  // The type of the object decides first, because the member numbers of different types overlap.
  switch (objType) {
    case 0: GlobalResult(p, index, paramCount, assign); break;
    case otScheduleModule:
      if (!assign && index == mnConnection) p->SetPtrResult(AsPointer(FqmMain->ServerID()));
      break;
    case otWorkMode: WorkModeResult(p, index, paramCount, assign); break;
    case otTimeValue: TimeValueMember(p, index, paramCount, assign); break;
    case otTimeRange: TimeRangeMember(p, index, assign); break;
    default: break;
  }
}

// Gives the mapper of a mode within the caller's session, or an empty pointer when there is no
// session, so callers have to test it before use. Mode 0 stands for the standard schedule.
TComPtr<TWorkModeMapper> TpmSchedule::SessionMapper(IProcessor* p, Integer modeID) {
  TComPtr<qrv::IClientSession> session = p->GetSession();
  if (!session) return TComPtr<TWorkModeMapper>();
  return GetContext(session.Get())->GetWorkModeMapper(modeID, true);
}

void TpmSchedule::GlobalResult(IProcessor* p, Integer index, Integer paramCount, bool assign) {
  if (assign) {
    // As with the members, the assigned value is read from the result slot.
    if (index == gnEvening) SetEveningTimeRange(AsKey(p->GetPtrResult()));
    if (index == gnNight) SetNightTimeRange(AsKey(p->GetPtrResult()));
    if (index == gnDayMask) {
      TComPtr<qrv::IClientSession> session = p->GetSession();
      // The day comes from the first argument and the mask from the assigned value; an omitted
      // name is stored as an empty text.
      StoreDayParams(session.Get(), KeyArg(p, 0), static_cast<Integer>(p->GetIntResult()),
                     paramCount > 1 ? StrParamText(p, 1) : AnsiString(), false, false);
    }
    return;
  }
  switch (index) {
    case gnMonthHours:
    case gnMonthDays:
    case gnMonthDaySet: {
      TComPtr<TWorkModeMapper> standard = SessionMapper(p, 0);
      if (!standard) return p->ClearResult();
      // This name takes a ready period as its first argument, so it is answered before the
      // arguments are read as a year and a month.
      if (index == gnMonthDaySet)
        return p->SetPtrResult(AsPointer(standard->GetRangeValue(KeyArg(p, 0), qrv::wmkDaySet, IntArg(p, 1))));
      const Integer year = IntArg(p, 0), month = IntArg(p, 1);
      // A year out of range or a month outside 1 to 12 does not reach CreateRange; period 0 is
      // asked for instead.
      const Integer period = YearInRange(year) && month >= 1 && month <= 12
                                 ? qrv::CreateRange(FCalcRangeCfg, year, month, 0, 0, 0).Range
                                 : 0;
      if (index == gnMonthDays) return p->SetIntResult(standard->GetRangeValue(period, qrv::wmkDays, WorkedDays));
      // The sum is in minutes and the result is whole hours: 10050 minutes give 167, and the half
      // hour is dropped.
      return p->SetIntResult(standard->GetRangeValue(period, qrv::wmkMinutes, WorkedHours) / 60);
    }
    case gnDayType: return p->SetIntResult(GetDayType(KeyArg(p, 0)));
    // Mode number 0 is the standard schedule, the same number SessionMapper receives for the
    // monthly norms.
    case gnStandardMode: return p->SetPtrResult(AsPointer(0));
    case gnCreateMode: return p->SetPtrResult(AsPointer(CreateEmptyMode()));
    case gnModeByCode: return p->SetPtrResult(AsPointer(ModeByCode(IntArg(p, 0))));
    case gnModeByName: return p->SetPtrResult(AsPointer(ModeByName(StrParamText(p, 0))));
    case gnDayRange: return p->SetPtrResult(AsPointer(DayTimeRange()));
    case gnEvening: return p->SetPtrResult(AsPointer(EveningTimeRange()));
    case gnNight: return p->SetPtrResult(AsPointer(NightTimeRange()));
    case gnDayMask: {
      // The mask starts at 0, so that is the answer if GetDayParams sets nothing. The name and the
      // annual flag are fetched because the call demands them and are then dropped.
      Integer mask = 0;
      AnsiString name;
      bool annual = false;
      GetDayParams(KeyArg(p, 0), mask, name, annual);
      return p->SetIntResult(mask);
    }
    case gnClearYear: return ClearYearEntries(IntArg(p, 0));
    // The cast picks the IWorkModes base explicitly, since its address may differ from that of the
    // whole object once the pointer loses its type.
    case gnModule: return p->SetPtrResult(static_cast<qrv::IWorkModes*>(this));
    default: return;
  }
}

// Adds an otherwise unfilled mode and returns its ID, which is read from the new record before
// WriteRecord takes it. A table that is not open gives 0.
Integer TpmSchedule::CreateEmptyMode() {
  TDataWriteHold hold(FssWorkModes);
  if (!FssWorkModes->Active()) return 0;
  void* rec = FssWorkModes->CreateRecord();
  const Integer id = FModes.ID->GetAsInteger(rec);
  WriteRecord(FssWorkModes, rec, true);
  return id;
}

Integer TpmSchedule::ModeByCode(Integer code) {
  TDataReadHold hold(FssWorkModes);
  void* rec = nullptr;
  // Searches by the table's integer order, while ModeFieldResult finds a mode by key. A code that
  // is not found gives 0, the number of the standard schedule.
  return FssWorkModes->FindInt32OrderBuffer(code, rec) ? FModes.ID->GetAsInteger(rec) : 0;
}

Integer TpmSchedule::ModeByName(const AnsiString& name) {
  TDataReadHold hold(FssWorkModes);
  for (Integer i = 0; i < FssWorkModes->RecordCount(); ++i) {
    void* rec = FssWorkModes->GetRecord(i);
    // The stored name is compared as it is, without trimming or change of case, and the first
    // match in table order wins. No match gives 0, as in ModeByCode.
    if (FModes.Name->GetAsString(rec) == name) return FModes.ID->GetAsInteger(rec);
  }
  return 0;
}

void TpmSchedule::ClearYearEntries(Integer year) {
  if (!YearInRange(year)) return;
  // One write hold covers both the search and the deletion, so the found indexes stay valid in
  // between.
  TDataWriteHold hold(FssCurFeast);
  // The initial bounds describe an empty range. GetInt32Range replaces them with the first and
  // last index of the records dated from 1 January to 31 December, both included.
  Integer first = 0, last = -1;
  if (!FssCurFeast->Active() || !FssCurFeast->GetInt32Range(DateOf(year, 1, 1), DateOf(year, 12, 31), first, last))
    return;
  // Deletes from the end, so the indexes still to be visited do not shift. Going forward, the
  // record after a deleted one would move into its place and be skipped.
  for (Integer i = last; i >= first; --i) FssCurFeast->DeleteRecord(FssCurFeast->GetRecord(i), i);
}

// Reads or writes one table field of a mode. Fields that are not text are handled as integers,
// matching the types registered in MapWorkModeMembers.
void TpmSchedule::ModeFieldResult(IProcessor* p, Integer mode, Integer fieldIndex, bool assign) {
  if (fieldIndex < 0 || fieldIndex >= FssWorkModes->FieldCount()) return;
  qrv::TDataField* field = FssWorkModes->GetField(fieldIndex);
  if (!Labelled(field)) return;
  const bool text = field->FieldType() == plat::ftString;
  if (!assign) {
    TDataReadHold hold(FssWorkModes);
    void* rec = nullptr;
    // A mode without a record gives a cleared result on reading; on assignment it is ignored.
    if (!FssWorkModes->FindInt32KeyBuffer(mode, rec)) return p->ClearResult();
    if (text) return qrv::SetTextResult(p, field->GetAsString(rec));
    return p->SetIntResult(field->GetAsInteger(rec));
  }
  TDataWriteHold hold(FssWorkModes);
  void* rec = nullptr;
  if (!FssWorkModes->FindInt32KeyBuffer(mode, rec)) return;
  if (text)
    field->SetAsString(rec, AssignedText(p));
  else
    field->SetAsInteger(rec, static_cast<Integer>(p->GetIntResult()));
  // The last argument tells whether the record is new: false here for one found in the table, true
  // in CreateEmptyMode.
  WriteRecord(FssWorkModes, rec, false);
}

// Sorts a mode's members into four groups: table fields, the named parameter, procedures that
// change data, and norms. The object slot holds the mode's ID.
void TpmSchedule::WorkModeResult(IProcessor* p, Integer index, Integer paramCount, bool assign) {
  const Integer mode = AsKey(p->GetObj());
  if (index >= mmFieldBase && index < mmFieldBase + FssWorkModes->FieldCount())
    return ModeFieldResult(p, mode, index - mmFieldBase, assign);
  // Handled ahead of the assignment check below, because a parameter can be assigned as well as
  // read.
  if (index == mmParam) {
    const AnsiString name = StrParamText(p, 0);
    if (assign) return SetWorkModeValue(mode, name, AsKey(p->GetPtrResult()));
    return p->SetPtrResult(AsPointer(GetWorkModeValue(mode, name)));
  }
  if (assign) return;
  // Procedures branch off before the mapper is requested, so they run without a session too.
  if (index == mmSetRow || index == mmSetDate || index == mmSetDayNorm)
    return WorkModeProcedure(p, mode, index, paramCount);
  TComPtr<TWorkModeMapper> mapper = SessionMapper(p, mode);
  if (!mapper || !WorkModeNorm(p, mapper.Get(), mode, index, paramCount)) p->ClearResult();
}

// The norms of a mode through the session's mapper; false for a member
// that is none of them.
bool TpmSchedule::WorkModeNorm(IProcessor* p, TWorkModeMapper* mapper, Integer mode, Integer index,
                               Integer paramCount) {
  switch (index) {
    case mmSchedule: {
      Integer work = 0, pause = 0;
      // The session needs no check here: WorkModeResult comes this far with a mapper, and
      // SessionMapper gives one only for an existing session.
      const bool found = GetDayRange(GetContext(p->GetSession().Get()), mode, KeyArg(p, 0), work, pause) != 0;
      // The script's two range variables are overwritten only when a range was found; otherwise
      // they keep their values.
      if (found) {
        p->SetPtrParam(2, AsPointer(work));
        p->SetPtrParam(3, AsPointer(pause));
      }
      p->SetIntResult(found ? 1 : 0);
      return true;
    }
    case mmDays:
      p->SetIntResult(mapper->GetRangeValue(KeyArg(p, 0), qrv::wmkDays, OptionalArg(p, 1, paramCount, WorkedDays)));
      return true;
    case mmDaySet: p->SetPtrResult(AsPointer(mapper->GetRangeValue(KeyArg(p, 0), qrv::wmkDaySet, WorkedDays))); return true;
    case mmPeriodDaySet:
      p->SetPtrResult(AsPointer(mapper->GetPeriodValue(KeyArg(p, 0), KeyArg(p, 1), qrv::wmkDaySet, WorkedDays)));
      return true;
    case mmHours:
      // Sums over a period come as a plain number of minutes, so they are encoded without
      // MinutesOf, unlike the value of a single day in mmDayHours.
      SetTimeResult(p, mapper->GetRangeValue(KeyArg(p, 0), qrv::wmkMinutes, OptionalArg(p, 1, paramCount, WorkedHours)));
      return true;
    case mmOutput: p->SetFltResult(mapper->GetRangeValue(KeyArg(p, 0), qrv::wmkOutput, WorkedDays)); return true;
    case mmPeriodDays:
      p->SetIntResult(mapper->GetPeriodValue(KeyArg(p, 0), KeyArg(p, 1), qrv::wmkDays,
                                             OptionalArg(p, 2, paramCount, WorkedDays)));
      return true;
    case mmPeriodHours:
      SetTimeResult(p, mapper->GetPeriodValue(KeyArg(p, 0), KeyArg(p, 1), qrv::wmkMinutes, WorkedHours));
      return true;
    case mmPeriodOutput:
      p->SetFltResult(mapper->GetPeriodValue(KeyArg(p, 0), KeyArg(p, 1), qrv::wmkOutput, WorkedDays));
      return true;
    // Cycle norms take a mask of hour kinds alone, without the worked-days bit that the period
    // norms use.
    case mmCycleDays: p->SetIntResult(mapper->GetCycleValue(qrv::wmkDays, AllHourKinds)); return true;
    case mmCycleHours:
      SetTimeResult(p, mapper->GetCycleValue(qrv::wmkMinutes, OptionalArg(p, 0, paramCount, AllHourKinds)));
      return true;
    case mmCycleOutput: p->SetIntResult(mapper->GetCycleValue(qrv::wmkOutput, AllHourKinds)); return true;
    case mmDay: p->SetIntResult(mapper->GetDayValue(KeyArg(p, 0), qrv::wmkDays, 0)); return true;
    case mmDayHours: {
      const Integer date = KeyArg(p, 0);
      // A single day's minutes come in compact form and are decoded first, so that the hour below
      // can be subtracted in real minutes.
      double minutes = MinutesOf(mapper->GetDayValue(date, qrv::wmkMinutes, OptionalArg(p, 1, paramCount, 0)));
      // With OneHourBefore on, a short day of a weekly mode loses one hour: 480 minutes become
      // 420. The lower bound of 0 keeps a day of 40 minutes from turning negative.
      if (OneHourBefore() && mapper->Weekly() && (mapper->GetDayValue(date, qrv::wmkDays, 0) & dmShortDay))
        minutes = std::max(0.0, minutes - 60);
      SetTimeResult(p, minutes);
      return true;
    }
    case mmDayOutput: p->SetIntResult(mapper->GetDayValue(KeyArg(p, 0), qrv::wmkOutput, 0)); return true;
    // Tells WorkModeResult to clear the result for an unknown member.
    default: return false;
  }
}

// Runs the members that change a mode's data. They set no result, and a norm that DayNormOf
// refuses ends the call without a write.
void TpmSchedule::WorkModeProcedure(IProcessor* p, Integer mode, Integer index, Integer paramCount) {
  if (index == mmSetRow) return SetModeRow(p, mode, paramCount);
  Integer norm = 0;
  if (index == mmSetDate) {
    if (DayNormOf(p->GetFltParam(3), norm)) SetExtDate(mode, KeyArg(p, 0), IntArg(p, 1), IntArg(p, 2), norm);
    return;
  }
  TComPtr<qrv::IClientSession> session = p->GetSession();
  // The norm is checked before the context is requested. Without a session SetDayNorm gets a null
  // context, and GetContext is not called.
  if (DayNormOf(p->GetFltParam(1), norm))
    SetDayNorm(session ? GetContext(session.Get()) : nullptr, mode, KeyArg(p, 0), norm);
}

// Adds or updates one row of a mode's map, identified by the mode and the code together. All
// arguments are read, and range texts parsed, before the write hold is taken, so the table is not
// held during that work.
void TpmSchedule::SetModeRow(IProcessor* p, Integer mode, Integer paramCount) {
  const Integer code = IntArg(p, 0), work = RangeArg(p, 2), pause = RangeArg(p, 3);
  const Integer dayMask = OptionalArg(p, 4, paramCount, 0);
  const AnsiString name = StrParamText(p, 1);
  TDataWriteHold hold(FssWorkModeMap);
  if (!FssWorkModeMap->Active()) return;
  // The search values stand in the order mode, then code; a mode can thus have many rows, one per
  // code.
  const Integer keys[] = {mode, code};
  void* rec = nullptr;
  const bool created = !FssWorkModeMap->FindInt32OrderBuffer(keys, rec);
  // The two identifying fields are set on a new record only; a found one already carries them.
  if (created) {
    rec = FssWorkModeMap->CreateRecord();
    FMap.ModeID->SetAsInteger(rec, mode);
    FMap.Code->SetAsInteger(rec, code);
  }
  FMap.Name->SetAsString(rec, name);
  FMap.WorkRange->SetAsInteger(rec, work);
  FMap.BreakRange->SetAsInteger(rec, pause);
  // A mask of 0, given or omitted, leaves the field alone, so updating a row without a mask keeps
  // the one stored earlier.
  if (dayMask != 0) FMap.DayMask->SetAsInteger(rec, dayMask);
  WriteRecord(FssWorkModeMap, rec, created);
}

}  // namespace schedule
