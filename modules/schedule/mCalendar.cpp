// The holiday calendar of TpmSchedule: year blocks built from CurFeast,
// the seeding of a year from the template Feast, and the dated entries
// and template rows that the client and scripts change.
#include "mSchedule.h"

#include "DataMan.h"
#include "DateTime.h"
#include "DateUtils.h"
#include "FieldKinds.h"
#include "PayDays.h"

#include <algorithm>

namespace schedule {

using qrv::TDataField;
using qrv::TDataManager;
using qrv::TDataReadHold;
using qrv::TDataWriteHold;

namespace {

// The latest year a date of the platform can carry.
constexpr Integer LastPlatformYear = 9999;

bool MayChangeTemplate(qrv::IClientSession* session) {
  return session && (session->IsAdmin() || session->GetConfigEnabled());
}

}  // namespace

// ---- the years the calendar holds

bool TpmSchedule::YearInRange(Integer year) const {
  const Integer first = std::max<Integer>(FCalcRangeCfg.BaseYear, 1);
  const Integer last = std::min(qrv::CalcRangeMaxValue(FCalcRangeCfg, qrv::crYear), LastPlatformYear);
  return year >= first && year <= last;
}

Integer TpmSchedule::CalendarFirstDate() const { return DateOf(std::max<Integer>(FCalcRangeCfg.BaseYear, 1), 1, 1); }

Integer TpmSchedule::CalendarLastDate() const {
  return DateOf(std::min(qrv::CalcRangeMaxValue(FCalcRangeCfg, qrv::crYear), LastPlatformYear), 12, 31);
}

bool TpmSchedule::DateInCalendar(Integer date) const {
  return date != 0 && date >= CalendarFirstDate() && date <= CalendarLastDate();
}

// ---- texts of the two Name columns (never under a table's lock)

AnsiString TpmSchedule::NameText(TDataField* field, Integer id) {
  return id == 0 ? AnsiString() : static_cast<qrv::TRefStringField*>(field)->StringFromID(id, nullptr, 0, 0);
}

Integer TpmSchedule::NameID(TDataField* field, const AnsiString& text) {
  return text.empty() ? 0 : static_cast<qrv::TRefStringField*>(field)->IDFromString(text, nullptr);
}

// ---- year blocks

TYearMapPtr TpmSchedule::GetYearMap(Integer year) {
  if (!YearInRange(year)) return TYearMapPtr();
  if (TYearMapPtr map = FYears.Find(year)) return map;
  return BuildYear(year);
}

void TpmSchedule::ClearYearMaps() {
  FYears.Clear();
  MarkChanged();
}

void TpmSchedule::CalendarChanged(Integer date) {
  if (!DateInCalendar(date)) return;
  Integer year = 0, month = 0, day = 0;
  DecodeDay(date, year, month, day);
  FYears.Drop(year);
}

bool TpmSchedule::HasYearFeasts(Integer first, Integer last) {
  TDataReadHold hold(FssCurFeast);
  Integer from = 0, to = -1;
  return FssCurFeast->Active() && FssCurFeast->GetInt32Range(first, last, from, to) && from <= to;
}

void TpmSchedule::FindYearFeasts(Integer first, Integer last, std::vector<TDatedEntry>& entries) {
  entries.clear();
  TDataReadHold hold(FssCurFeast);
  Integer from = 0, to = -1;
  if (!FssCurFeast->Active() || !FssCurFeast->GetInt32Range(first, last, from, to)) return;
  for (Integer i = from; i <= to; ++i) {
    void* rec = FssCurFeast->GetRecord(i);
    entries.push_back({FCurFeastUsedDate->GetAsInteger(rec), FCurFeastDayMask->GetAsInteger(rec)});
  }
}

// The template rows with their names put into the data database's store:
// done before the calendar's lock is taken (rule 1).
bool TpmSchedule::PrepareSeeds(std::vector<TSeedRow>& seeds) {
  seeds.clear();
  {
    TDataReadHold hold(FssFeast);
    if (!FssFeast->Active()) return false;
    for (Integer i = 0; i < FssFeast->RecordCount(); ++i) {
      void* rec = FssFeast->GetRecord(i);
      seeds.push_back({FFeastRange->GetAsInteger(rec), FFeastName->GetAsInteger(rec), FFeastDayMask->GetAsInteger(rec)});
    }
  }
  for (TSeedRow& seed : seeds) seed.NameID = NameID(FCurFeastName, NameText(FFeastName, seed.NameID));
  return !seeds.empty();
}

// Under the write lock of ssCurFeast. A day past the month's end (29
// February) falls on its last day.
void TpmSchedule::CopyAnnualFeasts(Integer year, const std::vector<TSeedRow>& seeds) {
  for (const TSeedRow& seed : seeds) {
    const qrv::TCalcRange range{seed.Range};
    const Integer month = range.Month(FCalcRangeCfg);
    if (month < 1 || month > 12) continue;
    const Integer day = std::clamp(range.Day(FCalcRangeCfg), 1, qrv::GetDaysPerMonth(year, month));
    void* rec = FssCurFeast->CreateRecord();
    FCurFeastUsedDate->SetAsInteger(rec, DateOf(year, month, day));
    FCurFeastDayMask->SetAsInteger(rec, seed.DayMask);
    if (seed.NameID != 0) FCurFeastName->SetAsInteger(rec, seed.NameID);
    WriteRecord(FssCurFeast, rec, true);
  }
}

// Rule 2. The seeds are made ready when the year shows no rows; should its
// rows vanish between that look and the locked one, the look is made again.
TYearMapPtr TpmSchedule::BuildYear(Integer year) {
  const Integer first = DateOf(year, 1, 1), last = DateOf(year, 12, 31);
  std::vector<TDatedEntry> entries;
  std::vector<TSeedRow> seeds;
  for (bool seedsLooked = false;;) {
    if (!seedsLooked && !HasYearFeasts(first, last)) {
      PrepareSeeds(seeds);
      seedsLooked = true;
    }
    TDataWriteHold hold(FssCurFeast);
    if (TYearMapPtr map = FYears.Find(year)) return map;
    FindYearFeasts(first, last, entries);
    if (entries.empty() && !seedsLooked) continue;
    if (entries.empty() && !seeds.empty()) {
      CopyAnnualFeasts(year, seeds);
      FindYearFeasts(first, last, entries);
    }
    auto map = std::make_shared<TYearMap>();
    BuildYearMap(*map, year, entries);
    return FYears.Add(year, std::move(map));
  }
}

Integer TpmSchedule::GetCalendarDayMask(Integer date) {
  if (!DateInCalendar(date)) return 0;
  Integer year = 0, month = 0, day = 0;
  DecodeDay(date, year, month, day);
  TYearMapPtr map = GetYearMap(year);
  return map ? YearMapDayMask(*map, date) : 0;
}

Integer TpmSchedule::GetDayType(Integer date) { return qrv::TDayMask{GetCalendarDayMask(date)}.DayType(date); }

// ---- dated entries and the template

Integer TpmSchedule::TemplateKey(Integer date) const {
  if (!DateInCalendar(date)) return 0;
  Integer year = 0, month = 0, day = 0;
  DecodeDay(date, year, month, day);
  return qrv::CreateRange(FCalcRangeCfg, 0, month, day, 0, 0).Range;
}

bool TpmSchedule::IsAnnualFeast(Integer date) {
  const Integer key = TemplateKey(date);
  if (key == 0) return false;
  TDataReadHold hold(FssFeast);
  void* rec = nullptr;
  return FssFeast->FindInt32OrderBuffer(key, rec);
}

// Of several rows of one date the last one counts, as it does in the year's
// block.
void TpmSchedule::GetDayParams(Integer date, Integer& mask, AnsiString& name, bool& annual) {
  bool found = false;
  Integer nameID = 0;
  {
    TDataReadHold hold(FssCurFeast);
    Integer from = 0, to = -1;
    if (date != 0 && FssCurFeast->Active() && FssCurFeast->GetInt32Range(date, date, from, to) && from <= to) {
      void* rec = FssCurFeast->GetRecord(to);
      found = true;
      mask = FCurFeastDayMask->GetAsInteger(rec);
      nameID = FCurFeastName->GetAsInteger(rec);
    }
  }
  if (!found) {
    mask = GetCalendarDayMask(date);
    name.clear();
    annual = false;
    return;
  }
  name = NameText(FCurFeastName, nameID);
  annual = IsAnnualFeast(date);
}

// The date's year is built (seeded) first: a change stored in a year never
// seen before would otherwise count as the year's rows and keep the
// template's holidays out of it for good.
void TpmSchedule::StoreDayParams(qrv::IClientSession* session, Integer date, Integer mask, const AnsiString& name,
                                 bool annual, bool updateTemplate) {
  if (DateInCalendar(date)) {
    Integer year = 0, month = 0, day = 0;
    DecodeDay(date, year, month, day);
    GetYearMap(year);
  }
  const bool insert = mask != 0 && date != 0;
  const Integer nameID = insert ? NameID(FCurFeastName, name) : 0;
  {
    TDataWriteHold hold(FssCurFeast);
    Integer from = 0, to = -1;
    if (date != 0 && FssCurFeast->Active() && FssCurFeast->GetInt32Range(date, date, from, to))
      for (Integer i = to; i >= from; --i) FssCurFeast->DeleteRecord(FssCurFeast->GetRecord(i), i);
    if (insert && FssCurFeast->Active()) {
      void* rec = FssCurFeast->CreateRecord();
      FCurFeastUsedDate->SetAsInteger(rec, date);
      FCurFeastDayMask->SetAsInteger(rec, mask);
      if (nameID != 0) FCurFeastName->SetAsInteger(rec, nameID);
      WriteRecord(FssCurFeast, rec, true);
    }
  }
  if (updateTemplate) UpdateAnnualFeast(session, date, mask, name, annual);
}

void TpmSchedule::UpdateAnnualFeast(qrv::IClientSession* session, Integer date, Integer mask, const AnsiString& name,
                                    bool annual) {
  if (!MayChangeTemplate(session)) return;
  const Integer key = TemplateKey(date);
  if (key == 0) return;
  const bool keep = mask != 0 && annual;
  const Integer nameID = keep ? NameID(FFeastName, name) : 0;
  TDataWriteHold hold(FssFeast);
  if (!FssFeast->Active()) return;
  void* rec = nullptr;
  const bool found = FssFeast->FindInt32OrderBuffer(key, rec);
  if (!keep) {
    if (found) FssFeast->DeleteRecord(rec);
    return;
  }
  const bool created = !found;
  if (created) {
    rec = FssFeast->CreateRecord();
    FFeastRange->SetAsInteger(rec, key);
  }
  if (nameID != 0)
    FFeastName->SetAsInteger(rec, nameID);
  else
    FFeastName->Clear(rec);
  FFeastDayMask->SetAsInteger(rec, mask);
  WriteRecord(FssFeast, rec, created);
}

}  // namespace schedule
