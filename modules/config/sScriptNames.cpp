// The names the configuration module offers to scripts: the organisation
// and its officers, the minimum wage, the session's working date as a
// calendar object, the named settings and the server's settings files.
#include "mConfig.h"

#include "DateTime.h"
#include "Files.h"
#include "ScriptArgs.h"
#include "SrvUtils.h"
#include "UText.h"
#include "WinUtils.h"

namespace config {

using qrv::AsKey;
using qrv::AsPointer;
using qrv::StrParamText;

namespace {

// Member numbers, as mapped below and as the machine hands them back.
enum TConfigName : Integer {
  // Numbers from 101 are plain names, 2031 to 2034 the members of the calendar object. Reading and
  // assigning test the members as a range, so the four must stay adjacent, with snYear first and
  // snDate last.
  snCalendar = 101,
  snMinWage = 102,
  snDaysInMonth = 103,
  snTaxFreeMinimum = 104,
  snOrganization = 105,
  snHead = 106,
  snChiefAccountant = 107,
  snBankAccount = 108,
  snCorrectionSetup = 109,
  snSetupParam = 110,
  snMinWageDialog = 111,
  snServerSetting = 112,
  snYear = 2031,
  snMonth = 2032,
  snDay = 2033,
  snDate = 2034,
};

constexpr Integer otCalendar = 2030;
// The calendar type's index carries the type flag 1 in its upper half.
constexpr Integer CalendarTypeIndex = otCalendar + (1 << 16);
// Drops whatever the upper half of an index carries: 0x107EF, type flag included, becomes 0x7EF,
// which is 2031 or snYear.
constexpr Integer MemberNumberMask = 0xFFFF;
const char* const ServerSection = "Corvane";

// The named setting behind each of the four officer names.
const char* OfficerSetting(Integer index) {
  switch (index) {
    case snOrganization: return "Организация";
    case snHead: return "Руководитель";
    case snChiefAccountant: return "ГлавБух";
    case snBankAccount: return "Рассчетный счет";
  }
  return nullptr;
}

AnsiString ReadServerSetting(const AnsiString& section, const AnsiString& key) {
  return qrv::GetIniFileValue(qrv::AppServConf, section, key, AnsiString());
}

// The main server's settings file, named in the local one, wins where it
// has a value.
AnsiString ReadMainServerSetting(const AnsiString& section, const AnsiString& key) {
  const AnsiString file = ReadServerSetting("Server", "Settings");
  if (!file.empty() && plat::FileExists(file)) {
    const AnsiString value = qrv::GetIniFileValue(file, section, key, AnsiString());
    // An empty value counts as not set, so a blank entry in the main file cannot hide the local
    // one.
    if (!value.empty()) return value;
  }
  return ReadServerSetting(section, key);
}

// A used date of 0 stands for no choice made, and today's date takes its place. The session is
// used unchecked, so callers test it for null first.
Integer WorkingDate(qrv::IClientSession* session) {
  const Integer used = session->GetUsedDate();
  return used != 0 ? used : static_cast<Integer>(plat::Date());
}

}  // namespace

void TpmConfig::AssignScriptEvents() {
  OnMapIdentifiers = [](plat::TObject*, const qrv::TMapTypeProc& mapType, const qrv::TMapIdentProc& mapIdent,
                        const qrv::TParamsProc& params, const qrv::TMapPRMProc& prm) {
    mapType("", 0, -1);
    mapIdent("ОсновнаяОрганизация", snOrganization, 2310, false, nullptr, nullptr);
    mapIdent("Руководитель", snHead, 2040, false, nullptr, nullptr);
    mapIdent("ГлавныйБухгалтер", snChiefAccountant, 2040, false, nullptr, nullptr);
    mapIdent("РасчетныйСчет", snBankAccount, 2320, false, nullptr, nullptr);
    mapIdent("НастройкаПрограммКоррекции", snCorrectionSetup, 0, true, nullptr, nullptr);
    mapIdent("Календарь", snCalendar, otCalendar, true, nullptr, nullptr);
    // ScriptResult and ScriptAssignment read parameters by position, here the year as 0 and the
    // month as 1; a changed order has to be carried over to them.
    mapIdent("МРОТ", snMinWage, 2, false, params({prm("Год", 1), prm("Месяц", 1)}), nullptr);
    mapIdent("ДнейВМесяце", snDaysInMonth, 1, true, params({prm("Месяц", 1)}), nullptr);
    mapIdent("НеоблагаемыйМинимум", snTaxFreeMinimum, 2, true, params({prm("Год", 1), prm("Месяц", 1)}), nullptr);
    mapIdent("УстановочныйПараметрСистемы", snSetupParam, 1, false,
             params({prm("Название", 3), prm("ПеречитатьИзБазыДанных", 1)}), nullptr);
    mapIdent("ПоказатьДиалогНастройкиМРОТ", snMinWageDialog, 0, true, nullptr, nullptr);
    mapIdent("УстановочныйПараметрСервера", snServerSetting, 3, true,
             params({prm("Название", 3), prm("[Основной = нет]", 1), prm("[Секция = \"Corvane\"]", 3)}), nullptr);
    mapType("Календарь", CalendarTypeIndex, -1);
    mapIdent("Год", snYear, 1, false, nullptr, nullptr);
    mapIdent("Месяц", snMonth, 1, false, nullptr, nullptr);
    mapIdent("День", snDay, 1, false, nullptr, nullptr);
    mapIdent("Дата", snDate, 2400, false, nullptr, nullptr);
  };
  // Names without an object type and members of the calendar are answered; a call for another type
  // is passed over.
  OnGetResult = [this](plat::TObject*, qrv::IProcessor* p, Integer index, plat::Word objType, plat::Word) {
    if (p && (objType == 0 || objType == otCalendar)) ScriptResult(p, index & MemberNumberMask);
  };
  OnSetResult = [this](plat::TObject*, qrv::IProcessor* p, Integer index, plat::Word objType, plat::Word) {
    if (p && (objType == 0 || objType == otCalendar)) ScriptAssignment(p, index & MemberNumberMask);
  };
}

// The months of the year up to the given one at their own minimum wage,
// the rest of the year at that month's.
double TpmConfig::TaxFreeMinimum(Integer year, Integer month) {
  double sum = 0.0;
  // With month 3 this adds the wages of January and February and ten times that of March; from
  // month 12 on each month counts at its own wage.
  for (Integer i = 1; i <= 12; ++i) sum += GetMinWage(year, std::min(i, month));
  return sum;
}

void TpmConfig::ScriptResult(qrv::IProcessor* p, Integer index) {
  TComPtr<qrv::IClientSession> session = p->GetSession();
  if (const char* officer = OfficerSetting(index)) {
    // The setting holds a key, handed over in pointer form; ScriptAssignment turns it back with
    // AsKey.
    p->SetPtrResult(AsPointer(GetSetupParam(session.Get(), officer)));
    return;
  }
  switch (index) {
    case snCalendar:
      // The module itself serves as the calendar object. The members do not read a date from it
      // but from the session of the call that asks.
      p->SetPtrResult(static_cast<plat::Pointer>(this));
      return;
    case snMinWage:
      p->SetFltResult(GetMinWage(static_cast<Integer>(p->GetIntParam(0)), static_cast<Integer>(p->GetIntParam(1))));
      return;
    case snDaysInMonth: {
      // Without a session the current year counts.
      const Integer date = session ? WorkingDate(session.Get()) : static_cast<Integer>(plat::Date());
      const auto month = p->GetIntParam(0);
      plat::Word year = 0, m = 0, d = 0;
      plat::DecodeDate(date, year, m, d);
      // The month is checked before it is narrowed to a Word, which would turn 65537 into 1. Month
      // 2 gives 29 in a working year of 2024 and 28 in 2025; month 13 gives 0.
      p->SetIntResult(month >= 1 && month <= 12 ? plat::DaysInAMonth(year, static_cast<plat::Word>(month)) : 0);
      return;
    }
    case snTaxFreeMinimum:
      p->SetFltResult(TaxFreeMinimum(static_cast<Integer>(p->GetIntParam(0)), static_cast<Integer>(p->GetIntParam(1))));
      return;
    case snSetupParam:
      p->SetIntResult(GetSetupParam(session.Get(), StrParamText(p, 0)));
      return;
    case snServerSetting:
      qrv::SetTextResult(p, ServerSetting(p));
      return;
  }
  // Numbers outside the calendar's range, and its members without a session, leave with no result
  // set.
  if (index < snYear || index > snDate || !session) return;
  plat::Word year = 0, month = 0, day = 0;
  const Integer date = WorkingDate(session.Get());
  plat::DecodeDate(date, year, month, day);
  if (index == snDate)
    p->SetPtrResult(AsPointer(date));
  else
    p->SetIntResult(index == snYear ? year : index == snMonth ? month : day);
}

// With a section named, the settings files are read directly; without one the project looks the
// key up. No section and no project gives an empty text.
AnsiString TpmConfig::ServerSetting(qrv::IProcessor* p) {
  const AnsiString key = StrParamText(p, 0);
  const bool main = p->GetIntParam(1) != 0;
  const AnsiString section = StrParamText(p, 2);
  if (!section.empty()) return main ? ReadMainServerSetting(section, key) : ReadServerSetting(section, key);
  return Project() ? Project()->GetSetting(key, main ? plat::WordTrue : plat::WordFalse) : AnsiString();
}

// The new value arrives in the processor's result. Names that can only be read, such as
// snDaysInMonth (103), match no branch and fall below the calendar's range, so assigning to them
// does nothing.
void TpmConfig::ScriptAssignment(qrv::IProcessor* p, Integer index) {
  TComPtr<qrv::IClientSession> session = p->GetSession();
  if (const char* officer = OfficerSetting(index)) {
    SetSetupParam(session.Get(), officer, AsKey(p->GetPtrResult()));
    return;
  }
  if (index == snMinWage) {
    SetMinWage(static_cast<Integer>(p->GetIntParam(0)), static_cast<Integer>(p->GetIntParam(1)), p->GetFltResult());
    return;
  }
  if (index == snSetupParam) {
    SetSetupParam(session.Get(), StrParamText(p, 0), static_cast<Integer>(p->GetIntResult()));
    return;
  }
  if (index < snYear || index > snDate || !session) return;
  if (index == snDate) {
    session->SetUsedDate(AsKey(p->GetPtrResult()));
    return;
  }
  plat::Word year = 0, month = 0, day = 0;
  // The other two parts come from the working date, so setting the month in a session without a
  // date of its own fixes today's year and day as well.
  plat::DecodeDate(WorkingDate(session.Get()), year, month, day);
  // 0 keeps the part as it is; an impossible date raises before anything
  // changes.
  const auto part = static_cast<plat::Word>(p->GetIntResult());
  if (part != 0) (index == snYear ? year : index == snMonth ? month : day) = part;
  // From 31 January, setting the month to 2 asks for 31 February and raises; a script has to lower
  // the day first.
  session->SetUsedDate(static_cast<Integer>(plat::EncodeDate(year, month, day)));
}

}  // namespace config
