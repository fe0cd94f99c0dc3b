// The web commands of the work schedules ("schedule"): the month calendar
// with the norms of every mode, changes of calendar dates, the tree and the
// property sheet of modes, the grid of day rows, the year table of a mode's
// norms, the times and fixed norms of single dates, and the configured
// setup program.
//
// Commands that write check the session's right first (rule 6 of
// mSchedule.h). Rows are read under their table's lock and collected; the
// other modules (subdivisions, parameter settings, script machine, string
// store) are asked after the lock is let go.
#include "mSchedule.h"

#include "CompPrj.h"
#include "CompactFloat.h"
#include "ConfigX.h"
#include "DataMan.h"
#include "DateUtils.h"
#include "DepartsX.h"
#include "LevelImages.h"
#include "ObjLinksX.h"
#include "ParamObjects.h"
#include "ParamServicesX.h"
#include "PayDays.h"
#include "PayTimes.h"
#include "PrjUtils.h"
#include "RegistryInf.h"
#include "ValueTexts.h"
#include "XMLRequest.h"

#include <limits>

namespace schedule {

using qrv::TDataReadHold;
using qrv::TDataWriteHold;
using qrv::TXMLNodes;

namespace {

constexpr const char* NoRightsMessage = "Недостаточно прав для изменения графиков работ";
constexpr const char* DepartsCLSID = "{55682830-87CC-41E5-95AA-B4EC38177C48}";

// Colours of the client (0x00BBGGRR).
constexpr Integer clRed = 255;
// 16711680 is 0xFF0000, the blue byte alone in this byte order.
constexpr Integer clBlue = 16711680;
// 32768 is 0x008000, the green byte at half strength.
constexpr Integer clGreen = 32768;
// Rights value of a read-only client.
constexpr Integer ReadOnlyRights = 8;
// Edit styles and options of the calendar's items.
constexpr Integer esHeader = 64;
constexpr Integer esCheckBox = 68;
constexpr Integer esSubdivision = 17;
constexpr Integer ioRangeItem = 32;
constexpr Integer ioTimeItem = 8192;
// Data types of the property sheet.
constexpr Integer dtCheckBox = 13;
// Six rows are enough for any month: one of 31 days that starts on a Sunday has six empty cells
// before it and fills 37, two more than five weeks hold.
constexpr Integer WeeksShown = 6;

TXMLNodes* ResultOf(qrv::IXMLRequest* request) { return request->CreateResult()->Get_Handle(); }

// The date of the request's Year, Month and Day; 0 when there is no such
// date in the calendar's years.
Integer RequestDate(const TpmSchedule& module, qrv::IXMLRequest* request) {
  // The order of the tests matters: the year and month are known to be good before GetDaysPerMonth
  // is asked about them. 30 February fails the last test and gives 0, which callers take as no
  // date.
  const Integer year = request->Get_IntPrm("Year"), month = request->Get_IntPrm("Month"),
                day = request->Get_IntPrm("Day");
  if (!module.YearInRange(year) || month < 1 || month > 12 || day < 1 || day > qrv::GetDaysPerMonth(year, month))
    return 0;
  return DateOf(year, month, day);
}

// Hours and minutes joined by "-"; empty for midnight.
AnsiString TimeText(Integer minutes) { return qrv::TShortTime{static_cast<plat::Word>(minutes)}.FullText(); }

// Takes minutes and shows hours, so 450 becomes seven and a half.
AnsiString DecimalHours(double minutes) { return qrv::FloatToAnsiStr(minutes / 60); }

// A time of day typed by the client ("H-MM" or decimal hours), kept within
// the day: a later time stops at 24:00.
plat::Word DayTime(const AnsiString& text) {
  qrv::TShortTime time;
  time.SetStrTime(text);
  return DayTimeOf(time.Value);
}

// Packs both ends into the single integer that the WorkRange and BreakRange columns store;
// AsTimeRange takes it apart again for display.
Integer TypedRange(qrv::IXMLRequest* request, const char* from, const char* till) {
  return qrv::TTimeRange(DayTime(request->Get_Param(from)), DayTime(request->Get_Param(till))).TimeRange;
}

// Day numbers of a "Days" list that lie in the month, each once; anything
// else in the list is passed over.
uint32_t DaysOfList(const AnsiString& list, Integer days) {
  // Bit day - 1 stands for a day. In a month of 30 days the list "3, 5,5,40" sets bits 2 and 4,
  // which is 20: the repeated 5 changes nothing and 40 is dropped.
  uint32_t set = 0;
  for (size_t at = 0; at <= list.size();) {
    // Without a further comma the search result is cut to the length of the list, so the last
    // piece ends there and the next start lies past the loop's limit. An empty list makes one pass
    // with an empty piece, read as 0.
    const size_t comma = std::min(list.find(',', at), list.size());
    const Integer day = qrv::AnsiStrToIntDef(qrv::TrimAnsiStr(list.substr(at, comma - at)), 0);
    if (day >= 1 && day <= days) set |= 1u << (day - 1);
    at = comma + 1;
  }
  return set;
}

// The fixed norm typed for a date, as a compact number of minutes; false
// for a norm no day can have (below 0 or above 24 hours).
bool DayNormOfText(const AnsiString& text, Integer& norm) {
  qrv::TLongTime time;
  time.SetStrTime(text);
  // The compact number is what gets stored, but the limits are in minutes, so it is decoded before
  // the comparison. The output is set even when the answer is false; callers must look at the
  // result first.
  norm = time.AsInteger();
  const double minutes = qrv::CompactFloatToDouble(norm, 16, 32);
  return minutes >= 0 && minutes <= MinutesPerDay;
}

void AddPlainItem(TXMLNodes* items, const char* name, const AnsiString& value, Integer options) {
  TXMLNodes* item = items->CreateNode("item");
  item->SetValue("Name", name);
  item->SetValue("Value", value);
  item->SetIntVal("Level", 1);
  item->SetIntVal("Options", options);
}

// An evening or night range with its start and end below it.
void AddRangeItem(TXMLNodes* items, const char* name, Integer value) {
  // The header shows the whole range as text, and the two items after it carry Level 1, which
  // places them below it. Their order in the list is what ties them to this header.
  const qrv::TTimeRange range = AsTimeRange(value);
  TXMLNodes* item = items->CreateNode("item");
  item->SetValue("Name", name);
  item->SetIntVal("NameStyle", 1);
  item->SetValue("Value", range.Text());
  item->SetIntVal("EditStyle", esHeader);
  item->SetIntVal("Options", ioRangeItem);
  AddPlainItem(items, "Начало", TimeText(range.Time1()), ioTimeItem);
  AddPlainItem(items, "Конец", TimeText(range.Time2()), ioTimeItem);
}

// Takes the type that TDayMask::DayType gives, not the mask itself. A type without a case gets
// neither Color nor Style.
void SetDayColour(TXMLNodes* day, Integer dayType) {
  switch (dayType) {
    case 8:
      day->SetIntVal("Color", clRed);
      day->SetIntVal("Style", 1);
      break;
    case 9: day->SetIntVal("Color", clBlue); break;
    case 10:
    case 11: day->SetIntVal("Color", clRed); break;
    case 12: day->SetIntVal("Color", clGreen); break;
    default: break;
  }
}

// A mode's row as the commands show it.
struct TModeView {
  Integer ID = 0;
  AnsiString Name;
  Integer OrgTypeCls = 0;
};

using THandler = void (TpmSchedule::*)(qrv::IClientSession*, qrv::IXMLRequest*);
// A row of HandleCommand's table. Writes makes the rights check happen before the handler runs, so
// a new command that changes data must set it or check the rights itself.
struct TCommand {
  const char* Name;
  THandler Handler;
  bool Writes;
};

}  // namespace

// A missing session may change nothing, so handlers behind this check can rely on having one.
bool TpmSchedule::MayChange(qrv::IClientSession* session) {
  return session && (session->IsAdmin() || session->GetConfigEnabled());
}

// Refuses by throwing, which ends the command before its handler has changed or answered anything.
void TpmSchedule::CheckChangeRights(qrv::IClientSession* session) {
  if (!MayChange(session)) throw qrv::EWorkFlowError(NoRightsMessage);
}

void TpmSchedule::AssignCommandEvents() {
  // The handler holds the module's plain pointer, so it must not be called once the module is
  // gone. Its result says whether the token was one of this module's commands.
  OnHandleRequest = [this](qrv::TProjectModule*, qrv::IClientSession* session, qrv::IXMLRequest* request) {
    return HandleCommand(session, request);
  };
}

// The grid's changes are the day rows of the modes: a session that may not
// change them gets them only to read. Asked before the image runs the
// grid's command.
void TpmSchedule::GuardGridChanges(qrv::TBookImage* image) {
  image->OnCheckRequest = [](qrv::TDataImage* sender, TXMLNodes* tree, Integer stage) {
    static const char* const changes[] = {"PostRecord", "CreateRecord", "DeleteRecord", "CommitUpdates"};
    // At the other stages the request passes unchecked; the test belongs to the one stage that
    // comes before the grid's command is run.
    if (stage != 1) return;
    const AnsiString command = tree->GetValue("Command");
    // Names are compared without regard to case. An image without a context counts as having no
    // session, and the change is then refused.
    for (const char* change : changes)
      if (plat::AnsiSameText(command, change))
        CheckChangeRights(sender->Context() ? sender->Context()->Session() : nullptr);
  };
}

bool TpmSchedule::HandleCommand(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  static const TCommand commands[] = {
      {"GetWorkModeItems", &TpmSchedule::GetWorkModeItems, false},
      {"GetMonthCalendar", &TpmSchedule::GetMonthCalendar, false},
      {"SetDayParams", &TpmSchedule::SetDayParams, true},
      {"GetGroupTree", &TpmSchedule::GetGroupTree, false},
      {"HandleTable", &TpmSchedule::HandleTable, false},  // its changes are checked by the image
      {"RecordCollapsed", &TpmSchedule::RecordCollapsed, false},
      {"GetNormValues", &TpmSchedule::GetNormValues, false},
      {"GetDayRange", &TpmSchedule::GetDayRangeCommand, false},
      {"SetDayRange", &TpmSchedule::SetDayRange, true},
      {"GetWorkModeParams", &TpmSchedule::GetWorkModeParams, false},
      {"SetWorkModeValues", &TpmSchedule::SetWorkModeValues, true},
      {"ChangeTreeNodes", &TpmSchedule::ChangeTreeNodes, true},
      {"ChangeWorkModeNorm", &TpmSchedule::ChangeWorkModeNorm, true},
      {"SetupWorkMode", &TpmSchedule::SetupWorkMode, true},
  };
  // The first entry with the token's name, in any case, is run. False means the token is unknown
  // here, while a handler that returns early without an answer still counts as handled.
  const AnsiString token = request->Get_Token();
  for (const TCommand& command : commands) {
    if (!plat::AnsiSameText(token, command.Name)) continue;
    if (command.Writes) CheckChangeRights(session);
    (this->*command.Handler)(session, request);
    return true;
  }
  return false;
}

void TpmSchedule::ResetSessionMapper(qrv::IClientSession* session, Integer modeID) {
  if (!session) return;
  // Called after a write, so that this session's mapper does not go on answering from what it read
  // before. No mapper for the mode means there is nothing to reset.
  if (TComPtr<TWorkModeMapper> mapper = GetContext(session)->GetWorkModeMapper(modeID, false)) mapper->Reset();
}

// ---- modes and their rows

void TpmSchedule::GetWorkModeItems(qrv::IClientSession*, qrv::IXMLRequest* request) {
  const Integer modeID = request->Get_IntPrm("ID");
  std::vector<std::pair<AnsiString, Integer>> items;
  {
    // The rows are copied out under the lock and the answer is built after it is released.
    TDataReadHold hold(FssWorkModeMap);
    Integer first = 0, last = -1;
    if (FssWorkModeMap->Active() && FssWorkModeMap->GetInt32Scope(modeID, first, last))
      for (Integer i = first; i <= last; ++i) {
        void* rec = FssWorkModeMap->GetRecord(i);
        const Integer code = FMap.Code->GetAsInteger(rec);
        // The same selection as the base rows of ReadModeRows: no empty code, no common code and
        // no variant, which is a code with a second group.
        if (code == 0 || code == FCommonCode || qrv::GetDigitInCode(code, 1, FModeMapsLevels) != 0) continue;
        items.emplace_back(FMap.Name->GetAsString(rec), FMap.ID->GetAsInteger(rec));
      }
  }
  // A mode without such rows gets no result node at all, not an empty one.
  if (items.empty()) return;
  TXMLNodes* result = ResultOf(request);
  for (const auto& [name, id] : items) result->AddObjectValue(name, id);
}

// ---- the month calendar

void TpmSchedule::AddNormItem(TXMLNodes* items, const AnsiString& name, TWorkModeMapper* mapper, Integer period,
                              bool standard) {
  // Two separate totals of the same period, days and minutes. With 21 days and 10080 minutes the
  // text is "21 дн. / 168 ч.", since 10080 / 60 is 168.
  const Integer days = mapper->GetRangeValue(period, qrv::wmkDays, dmWorked);
  const Integer minutes = mapper->GetRangeValue(period, qrv::wmkMinutes, dmWorked | 7);
  TXMLNodes* item = items->CreateNode("item");
  item->SetValue("Name", name);
  item->SetValue("Value", qrv::IntToAnsiStr(days) + " дн. / " + DecimalHours(minutes) + " ч.");
  item->SetIntVal("EditStyle", esHeader);
  // The standard norm is styled as a heading; the norms of the modes are set one level below it
  // and so must be added after it.
  item->SetIntVal(standard ? "NameStyle" : "Level", 1);
}

void TpmSchedule::GetMonthCalendar(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  const Integer year = request->Get_IntPrm("Year"), month = request->Get_IntPrm("Month");
  if (!session || !YearInRange(year) || month < 1 || month > 12) return;
  // One packed value stands for the whole month, its day parts being 0. The mappers take it as the
  // period for each total below; 0 means no such range could be made, and the command ends without
  // an answer.
  const Integer period = qrv::CreateRange(FCalcRangeCfg, year, month, 0, 0, 0).Range;
  if (period == 0) return;
  TXMLNodes* result = ResultOf(request);
  // Read-only for whoever may not change the calendar (rule 6).
  if (!MayChange(session)) result->SetIntVal("Rights", ReadOnlyRights);
  TXMLNodes* items = result->NodeByName("Modes\\Items", true);
  AddRangeItem(items, "Вечерние часы", EveningTimeRange());
  AddRangeItem(items, "Ночные часы", NightTimeRange());
  TScheduleContext* context = GetContext(session);
  TComPtr<TWorkModeMapper> standard = context->GetStdMapper();
  AddNormItem(items, "Месячная норма", standard.Get(), period, true);
  std::vector<TModeView> modes;
  {
    // Just the names and IDs are taken under the lock. The mappers asked in the next loop read the
    // module's tables themselves, so they are called after the hold has ended.
    TDataReadHold hold(FssWorkModes);
    for (Integer i = 0; i < FssWorkModes->RecordCount(); ++i) {
      void* rec = FssWorkModes->GetRecord(i);
      modes.push_back({FModes.ID->GetAsInteger(rec), FModes.Name->GetAsString(rec), 0});
    }
  }
  for (const TModeView& mode : modes)
    AddNormItem(items, mode.Name, context->GetWorkModeMapper(mode.ID, true).Get(), period, false);
  static const std::pair<const char*, Integer> sets[] = {{"Рабочие дни месяца", dmWorkingDay},
                                                         {"Выходные дни месяца", dmDayOff},
                                                         {"Праздничные дни месяца", dmHoliday},
                                                         {"Предпраздничные дни", dmShortDay}};
  TXMLNodes* infos = result->NodeByName("Infos", true);
  for (const auto& [name, kind] : sets) {
    TXMLNodes* item = infos->CreateNode("item");
    item->SetValue("Name", name);
    // Here the mapper answers with a set of days instead of a total, and TDays turns it into text.
    // The standard mapper is used, so the lists are the calendar's own and not those of one mode.
    item->SetValue("Info", qrv::TDays{standard->GetRangeValue(period, qrv::wmkDaySet, kind)}.Text(true));
  }
  AddMonthWeeks(result, year, month);
}

// Weeks from the Monday on or before the first; a week shows once one of
// its days lies in the month.
void TpmSchedule::AddMonthWeeks(TXMLNodes* result, Integer year, Integer month) {
  const Integer first = DateOf(year, month, 1), last = first + qrv::GetDaysPerMonth(year, month) - 1;
  // RussWeekDay counts from Monday as 1. For a month that starts on a Wednesday it gives 3, so the
  // grid begins two days before the first; a month starting on Monday moves by 0.
  const Integer monday = first - (qrv::RussWeekDay(qrv::IntDateToDate(first)) - 1);
  TXMLNodes* weeks = result->NodeByName("Weeks", true);
  for (Integer w = 0; w < WeeksShown; ++w) {
    TXMLNodes* week = nullptr;
    for (Integer d = 0; d < 7; ++d) {
      const Integer date = monday + w * 7 + d;
      // Cells outside the month are skipped and not sent, so the first and last weeks may have
      // fewer than seven days. Number tells the client which weekday column a day belongs to.
      if (date < first || date > last) continue;
      if (!week) week = weeks->CreateNode("week");
      TXMLNodes* day = week->CreateNode("day");
      day->SetIntVal("Day", date - first + 1);
      day->SetIntVal("Number", d + 1);
      Integer mask = 0;
      AnsiString name;
      bool annual = false;
      GetDayParams(date, mask, name, annual);
      // The colour is taken from the full mask. It must come before the weekday bits are cleared
      // below, as the day type is worked out from the mask and the date together.
      SetDayColour(day, qrv::TDayMask{mask}.DayType(date));
      // The day's own weekday goes without saying; another one (a day
      // worked or rested as another weekday) is shown.
      if ((mask & dmWeekBits) == WeekdayBit(d + 1)) mask &= ~dmWeekBits;
      day->SetIntVal("Mask", mask);
      day->SetValue("Name", name);
      day->SetBoolVal("Annual", annual);
    }
  }
}

void TpmSchedule::SetDayParams(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  const Integer date = RequestDate(*this, request);
  if (date != 0) {
    // The new day is stored first and the caches dropped afterwards: the other way round, a read
    // in between could fill them again from the old calendar. The session can't be null, because
    // HandleCommand's check has refused that case.
    StoreDayParams(session, date, request->Get_IntPrm("Mask"), request->Get_Param("Name"),
                   request->Get_BoolPrm("Annual") != 0, true);
    ClearYearMaps();
    GetContext(session)->ClearMappers();
  }
  // A date that does not exist is answered with a false Result and changes nothing.
  ResultOf(request)->SetBoolVal("Result", date != 0);
}

// ---- the tree and the grid

void TpmSchedule::GetGroupTree(qrv::IClientSession*, qrv::IXMLRequest* request) {
  const Integer info = request->Get_IntPrm("Info");
  Integer upper = std::numeric_limits<Integer>::max();
  TComPtr<qrv::IDepartments> departs;
  // Asked before the table is locked. Info 0, or no subdivision service, leaves the upper bound at
  // the largest integer, so nothing is cut off at the top.
  if (info != 0 && CheckInterface(departs) && departs) upper = departs->LastDepartmentValue(info);
  TXMLNodes* tree = ResultOf(request)->NodeByName("Tree", true);
  // The standard mode has no row in the table, so its node is made by hand with the ID 0. The
  // client is told not to offer deleting or renaming it.
  TXMLNodes* standard = tree->CreateNode("item");
  standard->SetValue("id", "0");
  standard->SetValue("text", "Стандартный");
  standard->SetValue("leaf", "true");
  standard->SetBoolVal("noDel", true);
  standard->SetBoolVal("noEdit", true);
  TDataReadHold hold(FssWorkModes);
  for (Integer i = 0; i < FssWorkModes->RecordCount(); ++i) {
    void* rec = FssWorkModes->GetRecord(i);
    const Integer org = FModes.OrgTypeCls->GetAsInteger(rec);
    // A mode without a subdivision appears for all of them. With Info 100 and a last value of 199,
    // a mode of 150 is listed and one of 250 is not.
    if (org != 0 && (org < info || org > upper)) continue;
    TXMLNodes* item = tree->CreateNode("item");
    item->SetValue("id", qrv::IntToAnsiStr(FModes.ID->GetAsInteger(rec)));
    item->SetValue("text", FModes.Name->GetAsString(rec));
    item->SetValue("leaf", "true");
  }
}

void TpmSchedule::HandleTable(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  if (session) FbmMain->HandleImageRequest(GetContext(session), request);
}

void TpmSchedule::RecordCollapsed(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  if (!session) return;
  TScheduleContext* context = GetContext(session);
  qrv::TMultiAccessRelation* images = context->Images();
  // The read lock is held while the image is looked up and switched, so it can't be removed from
  // the list by a holder of the write lock meanwhile.
  images->BeginRead();
  try {
    // A wrong type or an unknown section makes the cast null, and the request then does nothing.
    if (auto* image = dynamic_cast<qrv::TCodeImage*>(
            context->FindImage(request->Get_IntPrm("ObjType"), request->Get_IntPrm("SectionID"))))
      image->SwitchRecordState(request->Get_IntPrm("RecordIndex"));
  } catch (...) {
    // There is no guard object for this lock, so each way out has to release it, the one by
    // exception included.
    images->EndRead();
    throw;
  }
  images->EndRead();
}

// ---- the year table of a mode

void TpmSchedule::FillNormMonth(TXMLNodes* month, TWorkModeMapper* mapper, Integer year, Integer number, Integer type,
                                Integer mask) {
  const Integer first = DateOf(year, number, 1), days = qrv::GetDaysPerMonth(year, number);
  std::vector<TExtDate> overrides;
  // Read once for the whole month; the index next then moves along with the days, so each override
  // is looked at in passing and not searched for.
  ReadExtDates(mapper->WorkModeID(), first, first + days - 1, overrides);
  size_t next = 0;
  // All months get 31 cells so that the rows of the year table line up; days the month does not
  // have are marked "x".
  for (Integer d = 1; d <= 31; ++d) {
    TXMLNodes* day = month->CreateNode("Day");
    day->SetIntVal("Number", d);
    if (d > days) {
      day->SetValue("Text", "x");
      continue;
    }
    const Integer date = first + d - 1;
    const Integer v = mapper->GetDayValue(date, type, mask);
    if (type == qrv::wmkDays) {
      day->SetValue("Text", qrv::TDayMask{v}.KindText());
      // The value -1 has all bits set and would pass as a holiday, a day off and a short day at
      // once, so it is kept out of both colour tests. It still gets the style below.
      if (v != -1 && (v & (dmHoliday | dmDayOff))) day->SetIntVal("Color", clRed);
      if (v != -1 && (v & dmShortDay)) day->SetIntVal("Color", clGreen);
      if (v == -1 || (v & dmHoliday)) day->SetIntVal("Style", 1);
    } else if (type == qrv::wmkMinutes && v != 0) {
      // Day values in minutes are compact numbers and must be decoded before any arithmetic.
      double minutes = qrv::CompactFloatToDouble(v, 16, 32);
      // For a weekly mode a short day loses one hour when the module is set so: 480 minutes become
      // 420 and show as 7 hours. A norm below an hour stops at 0 and does not turn negative.
      if (OneHourBefore() && mapper->Weekly() && (mapper->GetDayValue(date, qrv::wmkDays, mask) & dmShortDay))
        minutes = std::max(0.0, minutes - 60);
      day->SetValue("Text", DecimalHours(minutes));
    } else if (type == qrv::wmkOutput) {
      day->SetValue("Text", qrv::UnitQuantityToText(v, 3, false));
    }
    while (next < overrides.size() && overrides[next].UsedDate < date) ++next;
    // Set after the other colours, so a date with an override shows blue even where red or green
    // was chosen above.
    if (next < overrides.size() && overrides[next].UsedDate == date) day->SetIntVal("Color", clBlue);
  }
  const Integer period = qrv::CreateRange(FCalcRangeCfg, year, number, 0, 0, 0).Range;
  // Cell 32 holds the month's total. It comes from the mapper and is not a sum of the texts above;
  // dmWorked is added to the client's mask for it.
  const Integer total = mapper->GetRangeValue(period, type, mask | dmWorked);
  TXMLNodes* day = month->CreateNode("Day");
  day->SetIntVal("Number", 32);
  if (type == qrv::wmkDays) day->SetValue("Text", qrv::IntToAnsiStr(total) + " дн.");
  if (type == qrv::wmkMinutes) day->SetValue("Text", DecimalHours(total) + " час.");
  if (type == qrv::wmkOutput) day->SetValue("Text", qrv::UnitQuantityToText(total, 3, false));
}

void TpmSchedule::GetNormValues(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  const Integer year = request->Get_IntPrm("Year");
  TXMLNodes* result = ResultOf(request);
  if (session && YearInRange(year)) {
    TComPtr<TWorkModeMapper> mapper = GetContext(session)->GetWorkModeMapper(request->Get_IntPrm("Mode"), true);
    const Integer type = request->Get_IntPrm("Type"), mask = request->Get_IntPrm("Mask");
    for (Integer m = 1; m <= 12; ++m) {
      TXMLNodes* month = result->CreateNode("Month");
      month->SetIntVal("Number", m);
      // Set again before each month, so that none of them depends on the shift left by the month
      // before or by an earlier command using the session's mapper.
      mapper->SetShift(DateOf(year, 1, 1), 0);
      FillNormMonth(month, mapper.Get(), year, m, type, mask);
    }
  }
  // Sent even when the year is out of range and no months are listed; it tells the client whether
  // SetupWorkMode has a program to run.
  result->SetBoolVal("Setup", FSetupModeProgID != 0);
}

// ---- the times and norms of single dates

void TpmSchedule::GetDayRangeCommand(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  const Integer date = RequestDate(*this, request), modeID = request->Get_IntPrm("Mode");
  if (!session || date == 0) return;
  TXMLNodes* result = ResultOf(request);
  Integer work = 0, pause = 0;
  bool fixed = false;
  {
    // A stored override takes precedence over the mode's own times. The hold ends with this block,
    // before GetDayRange lets a mapper read the tables.
    TDataReadHold hold(FssWorkModeExtDates);
    const Integer keys[] = {modeID, date};
    void* rec = nullptr;
    if (FssWorkModeExtDates->FindInt32OrderBuffer(keys, rec)) {
      fixed = true;
      work = FExt.WorkRange->GetAsInteger(rec);
      pause = FExt.BreakRange->GetAsInteger(rec);
    }
  }
  if (fixed)
    result->SetBoolVal("Fixed", true);
  else
    GetDayRange(GetContext(session), modeID, date, work, pause);
  const auto times = [result](Integer value, const char* from, const char* till) {
    // An empty range sends no times at all, which keeps "no break" apart from a time that is shown
    // as empty text.
    if (value == 0) return;
    const qrv::TTimeRange range = AsTimeRange(value);
    result->SetValue(from, TimeText(range.Time1()));
    result->SetValue(till, TimeText(range.Time2()));
  };
  times(work, "WholeFrom", "WholeTill");
  times(pause, "BreakFrom", "BreakTill");
}

void TpmSchedule::DeleteExtDates(Integer modeID, Integer first, Integer last) {
  TDataWriteHold hold(FssWorkModeExtDates);
  if (!FssWorkModeExtDates->Active()) return;
  const Integer low[] = {modeID, first}, high[] = {modeID, last};
  Integer from = 0, to = -1;
  if (!FssWorkModeExtDates->Relation()->GetInt32Range(low, high, from, to, 2)) return;
  // Runs from the last row to the first because each deletion moves the rows after it down. For
  // indexes 4 to 6 it removes 6, 5 and 4; going upwards, the second step would already skip a row.
  for (Integer i = to; i >= from; --i) FssWorkModeExtDates->DeleteRecord(FssWorkModeExtDates->GetRecord(i), i);
}

void TpmSchedule::SetDayRange(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  const Integer date = RequestDate(*this, request), modeID = request->Get_IntPrm("Mode");
  if (date == 0) return;
  // With Fixed the typed times become the date's override and its hour norm is set to 0, even if
  // one was stored. Without it the override is deleted, the date being both ends of the span.
  if (request->Get_BoolPrm("Fixed"))
    SetExtDate(modeID, date, TypedRange(request, "WholeFrom", "WholeTill"), TypedRange(request, "BreakFrom", "BreakTill"),
               0);
  else
    DeleteExtDates(modeID, date, date);
  // Has to follow the write, or the mapper could load the old times again.
  ResetSessionMapper(session, modeID);
}

void TpmSchedule::ChangeWorkModeNorm(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  const Integer year = request->Get_IntPrm("Year"), month = request->Get_IntPrm("Month");
  if (!YearInRange(year) || month < 1 || month > 12) return;
  const Integer modeID = request->Get_IntPrm("Mode");
  const uint32_t days = DaysOfList(request->Get_Param("Days"), qrv::GetDaysPerMonth(year, month));
  for (Integer d = 1; d <= 31; ++d) {
    Integer norm = 0;
    // Each chosen day has its own parameter: "3,5" in Days makes the loop read Day3 and Day5. A
    // norm out of range skips that day and the rest are still stored, while a norm of 0 passes and
    // makes SetDayNorm delete the override.
    if (!(days >> (d - 1) & 1) || !DayNormOfText(request->Get_Param("Day" + qrv::IntToAnsiStr(d)), norm)) continue;
    SetDayNorm(GetContext(session), modeID, DateOf(year, month, d), norm);
  }
}

// ---- the property sheet

// The parameters of the group with their values: check boxes by their
// state, the others by reference and texts of the module that owns them.
void TpmSchedule::AddExtraParamItems(qrv::IClientSession* session, TXMLNodes* result, Integer modeID) {
  TComPtr<qrv::IParamSettings> settings;
  if (!CheckInterface(settings) || !settings) return;
  TXMLNodes* items = result->NodeByName("Items", true);
  // The settings module fills the node with one item per parameter, and the loop below completes
  // what it finds there. The node must therefore hold nothing else yet.
  settings->GetParamColumns(session, settings->FindParamSet(WorkModeParamsPath, 0), qrv::NodeInterface(items).Get(), 0,
                            0);
  for (Integer i = 0; i < items->GetNodeCount(); ++i) {
    TXMLNodes* item = items->GetNode(i);
    // ShortName is the link to the data: CreateParamsManager names the columns after it. A
    // parameter that was left out there has no column and reads as 0.
    const Integer value = GetWorkModeValue(modeID, item->GetValue("ShortName"));
    const Integer dataType = static_cast<Integer>(item->GetIntVal("DataType"));
    if (dataType == dtCheckBox) {
      item->SetBoolVal("CheckState", value != 0);
      continue;
    }
    item->SetIntVal("ObjRef", value);
    qrv::TParamObjectInfo info;
    info.Context = GetContext(session);
    info.DataType = dataType;
    info.ObjRef = value;
    // The item's Module is looked up in the registry section to get the identifier of the module
    // that can put the reference into words. No entry gives an empty identifier.
    info.Ident = qrv::GetRegistrySectionAnsiValue("WEBIDENT", item->GetValue("Module"), AnsiString());
    item->SetValue("Value", qrv::GetParamObjectText(info, true));
    item->SetValue("EditVal", qrv::GetParamObjectText(info, false));
  }
}

void TpmSchedule::AddModeItems(qrv::IClientSession* session, TXMLNodes* result, Integer modeID) {
  // Filled under the lock and used after it, since the texts of the subdivision further down are
  // asked from another module.
  TModeCopy mode;
  bool found = false;
  {
    TDataReadHold hold(FssWorkModes);
    void* rec = nullptr;
    if ((found = FssWorkModes->FindInt32KeyBuffer(modeID, rec))) {
      mode.Code = FModes.Code->GetAsInteger(rec);
      mode.Name = FModes.Name->GetAsString(rec);
      mode.Options = FModes.Options->GetAsInteger(rec);
      mode.ShortName = FModes.ShortName->GetAsString(rec);
      mode.UnitName = FModes.UnitName->GetAsString(rec);
      mode.OrgTypeCls = FModes.OrgTypeCls->GetAsInteger(rec);
    }
  }
  // Mode 0 has no row and ends here with the standard caption, as does any other ID that is not in
  // the table.
  if (!found) {
    result->SetValue("Caption", "Стандартный график");
    return;
  }
  result->SetValue("Caption", mode.Name);
  TXMLNodes* items = result->NodeByName("Items", true);
  const auto item = [items](Integer id, const char* name, Integer dataType, const char* shortName) {
    TXMLNodes* node = items->CreateNode("Item");
    node->SetIntVal("ID", id);
    node->SetValue("Name", name);
    node->SetIntVal("DataType", dataType);
    // The short name is the field name that SetWorkModeValues looks up when the sheet is posted
    // back, so it has to match a column of the modes' table.
    node->SetValue("ShortName", shortName);
    return node;
  };
  TXMLNodes* subdivision = item(1, "Структурное подразделение", qrv::otDepartmentCode, "OrgTypeCls");
  subdivision->SetIntVal("EditStyle", esSubdivision);
  subdivision->SetValue("Module", "departments");
  subdivision->SetIntVal("ObjRef", mode.OrgTypeCls);
  qrv::TParamObjectInfo info;
  info.Context = GetContext(session);
  info.DataType = qrv::otDepartmentCode;
  info.ObjRef = mode.OrgTypeCls;
  info.Ident = DepartsCLSID;
  // The same reference is asked for twice, once as the text to show and once as the text to edit.
  subdivision->SetValue("Value", qrv::GetParamObjectText(info, true));
  subdivision->SetValue("EditVal", qrv::GetParamObjectText(info, false));
  TXMLNodes* weekly = item(2, "Еженедельный периодический", dtCheckBox, "Options");
  weekly->SetIntVal("EditStyle", esCheckBox);
  // Bit 0 of the options alone decides the box: 1 and 3 show it checked, 0 and 2 do not.
  weekly->SetBoolVal("CheckState", (mode.Options & 1) != 0);
  item(3, "Единицы выработки", 7, "UnitName")->SetValue("Value", mode.UnitName);
  // The short name and the code are shown just to sessions with configuration enabled. The session
  // is used without a test here, so the caller must have made sure there is one.
  if (!session->GetConfigEnabled()) return;
  item(4, "Краткое наименование", 8, "ShortName")->SetValue("Value", mode.ShortName);
  item(5, "Код графика", 5, "Code")->SetValue("Value", qrv::IntToAnsiStr(mode.Code));
}

void TpmSchedule::GetWorkModeParams(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  TComPtr<qrv::IParamSettings> settings;
  if (!session || !CheckInterface(settings) || !settings) return;
  const Integer modeID = request->Get_IntPrm("Mode");
  TXMLNodes* result = ResultOf(request);
  // Must run before AddModeItems. Both use the same Items node, and AddExtraParamItems goes
  // through all of its children as extra parameters, so the mode's own items may be added only
  // afterwards.
  AddExtraParamItems(session, result, modeID);
  AddModeItems(session, result, modeID);
}

// The key is never written from a posted sheet: a node named "ID" would
// move the row to another key.
void TpmSchedule::SetModeField(Integer modeID, qrv::TDataField* field, TXMLNodes* node) {
  if (field == FModes.ID) return;
  TDataWriteHold hold(FssWorkModes);
  void* rec = nullptr;
  // A mode without a row, such as the standard one, is passed over: rows of modes are made by
  // ChangeTreeNodes, never by a posted sheet.
  if (!FssWorkModes->FindInt32KeyBuffer(modeID, rec)) return;
  // The posted data type is tested first, then the field's own type. Text fields take Value;
  // integer fields take ObjRef, where -1 means no object and clears the field.
  if (node->GetIntVal("DataType") == dtCheckBox)
    field->SetAsInteger(rec, static_cast<Integer>(node->GetIntVal("CheckState")));
  else if (field->FieldType() != plat::ftInteger)
    field->SetAsString(rec, node->GetValue("Value"));
  else if (node->GetIntVal("ObjRef") == -1)
    field->Clear(rec);
  else
    field->SetAsInteger(rec, static_cast<Integer>(node->GetIntVal("ObjRef")));
  WriteRecord(FssWorkModes, rec, false);
}

void TpmSchedule::SetWorkModeValues(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  TComPtr<plat::IStream> content;
  // The sheet arrives as the request's content and not as parameters; without content nothing is
  // written.
  if (!request->GetStream(content, plat::WordFalse) || !content) return;
  TXMLNodes posted;
  qrv::LoadXMLNodeFromStream(&posted, content.Get());
  const Integer modeID = request->Get_IntPrm("Mode");
  for (Integer i = 0; i < posted.GetNodeCount(); ++i) {
    TXMLNodes* node = posted.GetNode(i);
    // The node's name decides where a value goes: a column of the modes' table takes it first, and
    // other names go to the extra parameters, where an unknown one is ignored by SetWorkModeValue.
    if (qrv::TDataField* field = FssWorkModes->FindField(node->Name())) {
      SetModeField(modeID, field, node);
      continue;
    }
    const Integer objRef = static_cast<Integer>(node->GetIntVal("ObjRef"));
    // An extra parameter stores 0 for a cleared reference, the same value GetWorkModeValue gives
    // for a missing row. With ObjRef -1 the result is 0, with 57 it is 57.
    const Integer value = node->GetIntVal("DataType") == dtCheckBox ? static_cast<Integer>(node->GetIntVal("CheckState"))
                          : objRef == -1                           ? 0
                                                                   : objRef;
    SetWorkModeValue(modeID, node->Name(), value);
  }
  // Done once after all nodes, so the mapper reads the finished sheet.
  ResetSessionMapper(session, modeID);
}

// ---- the tree's changes and the setup program

void TpmSchedule::ChangeTreeNodes(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  const AnsiString command = request->Get_Param("Command");
  const Integer id = request->Get_IntPrm("ID");
  if (plat::AnsiSameText(command, "Insert")) {
    TDataWriteHold hold(FssWorkModes);
    if (!FssWorkModes->Active()) return;
    void* rec = FssWorkModes->CreateRecord();
    FModes.Name->SetAsString(rec, request->Get_Param("Text"));
    FModes.OrgTypeCls->SetAsInteger(rec, request->Get_IntPrm("Info"));
    // The key is already in the new record and is read before the write. If the write fails,
    // WriteRecord throws and no ID is sent for a mode that was not stored.
    const Integer made = FModes.ID->GetAsInteger(rec);
    WriteRecord(FssWorkModes, rec, true);
    ResultOf(request)->SetIntVal("ID", made);
  } else if (plat::AnsiSameText(command, "Modify")) {
    TDataWriteHold hold(FssWorkModes);
    void* rec = nullptr;
    if (!FssWorkModes->FindInt32KeyBuffer(id, rec)) return;
    // Renaming changes the name alone; the subdivision given at insertion stays.
    FModes.Name->SetAsString(rec, request->Get_Param("Text"));
    WriteRecord(FssWorkModes, rec, false);
  } else if (plat::AnsiSameText(command, "Delete")) {
    // Other modules are asked before any table is locked.
    TComPtr<qrv::IObjectLinker> linker;
    TXMLNodes reason;
    // Without a linking service nothing stands against the deletion. Otherwise its verdict comes
    // first, and a refusal means DeleteWorkMode is not called at all.
    const bool allowed = !CheckInterface(linker) || !linker ||
                         linker->CanDeleteObject(session, otWorkMode, id, qrv::NodeInterface(&reason).Get());
    // The key goes back as text: the standard mode's 0 is a key too.
    if (!allowed || !DeleteWorkMode(id)) ResultOf(request)->SetValue("ID", qrv::IntToAnsiStr(id));
  }
}

void TpmSchedule::SetupWorkMode(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  TComPtr<qrv::IABLMachine> machine;
  // No configured program or no script machine ends the command without a result node.
  if (FSetupModeProgID == 0 || !CheckInterface(machine) || !machine) return;
  plat::TVariant answer;
  // The program gets its arguments as an array, here with the mode's ID as its single element.
  plat::TVariant args = plat::VarArrayOf({plat::TVariant(request->Get_IntPrm("Mode"))});
  machine->ExecProgram(answer, session, FSetupModeProgID, args);
  // A program that returns nothing is reported as 0, so the client finds a number in Result either
  // way.
  ResultOf(request)->SetIntVal("Result", answer.IsEmpty() ? 0 : answer.AsInteger());
}

}  // namespace schedule
