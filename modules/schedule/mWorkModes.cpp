// The work-schedule service of TpmSchedule: IWorkModes, the dated
// overrides of a mode, and the reads its mappers make.
#include "mSchedule.h"

#include "DataMan.h"
#include "IdentNames.h"
#include "StrUtils.h"

namespace schedule {

using qrv::TDataField;
using qrv::TDataManager;
using qrv::TDataReadHold;
using qrv::TDataWriteHold;

namespace {

// Answered for mode 0, whose options are not looked up in the table. The value 3 has bits 0 and 1
// set; bit 0 is the one the property sheet shows as its weekly check box.
constexpr Integer StandardModeOptions = 3;

}  // namespace

// A record changed in place, or made by the data manager (created), is
// written; a new one whose write fails is given back.
void TpmSchedule::WriteRecord(TDataManager* dm, void* rec, bool created) {
  try {
    dm->UpdateRecord(rec);
  } catch (...) {
    // Just a record made by the caller is given back here: a record found by key is still a row of
    // the table and must not be disposed of. The exception goes on to the caller either way.
    if (created) dm->DisposeRecord(rec);
    throw;
  }
}

// ---- IWorkModes

WordBool TpmSchedule::GetWorkModeMapper(qrv::IClientSession* session, Integer workModeID,
                                        TComPtr<qrv::IWorkModeMapper>& mapper) {
  // Cleared before the first test, so a caller that gets 0 also finds no mapper left over from an
  // earlier call.
  mapper.Reset();
  TScheduleContext* context = session ? GetContext(session) : nullptr;
  if (!context) return 0;
  mapper = TComPtr<qrv::IWorkModeMapper>(context->GetWorkModeMapper(workModeID, true).Get());
  return mapper ? -1 : 0;
}

// Options come from the table of modes, any other name from the extra parameters. An unknown
// column, a mode without a row and a table that is not built all read as 0, so the caller can't
// tell them from a stored 0.
Integer TpmSchedule::GetWorkModeValue(Integer workModeID, const AnsiString& fieldName) {
  if (qrv::IsEqualStrings(fieldName, OptionsFieldName))
    return workModeID == 0 ? StandardModeOptions : ReadModeOptions(workModeID);
  TDataManager* params = FWorkModeParams;
  if (!params) return 0;
  TDataReadHold hold(params);
  TDataField* field = params->FindField(qrv::CheckFieldName(fieldName));
  void* rec = nullptr;
  if (!field || !params->FindInt32KeyBuffer(workModeID, rec)) return 0;
  return field->GetAsInteger(rec);
}

// The first value stored for a mode creates its row; later ones change it. Search and insertion
// share one write hold, so that no other holder of the lock can add the same mode's row in
// between.
void TpmSchedule::SetWorkModeValue(Integer workModeID, const AnsiString& fieldName, Integer value) {
  TDataManager* params = FWorkModeParams;
  if (!params) return;
  TDataWriteHold hold(params);
  TDataField* key = params->FindField(params->KeyFieldNames());
  TDataField* field = params->FindField(qrv::CheckFieldName(fieldName));
  // Writing the key column would hand the row to another mode. The Active test matters because
  // CreateParamsManager leaves a table without columns closed.
  if (!key || !field || field == key || !params->Active()) return;
  void* rec = nullptr;
  const bool created = !params->FindInt32KeyBuffer(workModeID, rec);
  if (created) {
    rec = params->CreateRecord();
    key->SetAsInteger(rec, workModeID);
  }
  field->SetAsInteger(rec, value);
  WriteRecord(params, rec, created);
}

Integer TpmSchedule::GetRangeHours(Integer workRange, Integer breakRange) {
  return RangeHours(CurrentTimes(), workRange, breakRange);
}

void TpmSchedule::GetModeMapName(AnsiString& name, Integer mapID) {
  name.clear();
  TDataReadHold hold(FssWorkModeMap);
  void* rec = nullptr;
  if (FssWorkModeMap->FindInt32KeyBuffer(mapID, rec)) name = FMap.Name->GetAsString(rec);
}

// ---- dated overrides

void TpmSchedule::SetExtDate(Integer modeID, Integer date, Integer workRange, Integer breakRange, Integer hourNorm) {
  // The pair of mode and date identifies an override, in that order in the search key. UnitNorm is
  // not touched here, so an existing row keeps the value it had.
  TDataWriteHold hold(FssWorkModeExtDates);
  if (!FssWorkModeExtDates->Active()) return;
  const Integer keys[] = {modeID, date};
  void* rec = nullptr;
  const bool created = !FssWorkModeExtDates->FindInt32OrderBuffer(keys, rec);
  if (created) {
    rec = FssWorkModeExtDates->CreateRecord();
    FExt.ModeID->SetAsInteger(rec, modeID);
    FExt.UsedDate->SetAsInteger(rec, date);
  }
  FExt.WorkRange->SetAsInteger(rec, workRange);
  FExt.BreakRange->SetAsInteger(rec, breakRange);
  FExt.HourNorm->SetAsInteger(rec, hourNorm);
  WriteRecord(FssWorkModeExtDates, rec, created);
}

// Returns -1 with the ranges the mapper has for the date, or 0 with both ranges zero. PrepareDate
// has to succeed before the mapper is asked; the hour norm it also delivers is dropped.
WordBool TpmSchedule::GetDayRange(TScheduleContext* context, Integer modeID, Integer date, Integer& workRange,
                                  Integer& breakRange) {
  workRange = breakRange = 0;
  TComPtr<TWorkModeMapper> mapper = context ? context->GetWorkModeMapper(modeID, true) : TComPtr<TWorkModeMapper>();
  if (!mapper || !mapper->PrepareDate(date)) return 0;
  Integer hourNorm = 0;
  mapper->GetDayRanges(date, workRange, breakRange, hourNorm);
  return -1;
}

void TpmSchedule::SetDayNorm(TScheduleContext* context, Integer modeID, Integer date, Integer hourNorm) {
  const Integer keys[] = {modeID, date};
  // A norm of 0 removes the whole override, its times included, and the date goes back to what the
  // mode itself gives.
  if (hourNorm == 0) {
    TDataWriteHold hold(FssWorkModeExtDates);
    void* rec = nullptr;
    if (FssWorkModeExtDates->FindInt32OrderBuffer(keys, rec)) FssWorkModeExtDates->DeleteRecord(rec);
    return;
  }
  Integer workRange = 0, breakRange = 0;
  bool stored = false;
  {
    // The block ends the read hold before the next steps: the mapper may read this same table
    // through ReadExtDates, and SetExtDate takes the write hold on it.
    TDataReadHold hold(FssWorkModeExtDates);
    void* rec = nullptr;
    if (FssWorkModeExtDates->FindInt32OrderBuffer(keys, rec)) {
      stored = true;
      workRange = FExt.WorkRange->GetAsInteger(rec);
      breakRange = FExt.BreakRange->GetAsInteger(rec);
    }
  }
  // A date without an override takes over the mode's own times, so fixing a norm of 7 hours on it
  // does not blank its work and break ranges.
  if (!stored) GetDayRange(context, modeID, date, workRange, breakRange);
  SetExtDate(modeID, date, workRange, breakRange, hourNorm);
}

// ---- what the mappers read

Integer TpmSchedule::ReadModeOptions(Integer modeID) {
  TDataReadHold hold(FssWorkModes);
  void* rec = nullptr;
  return FssWorkModes->FindInt32KeyBuffer(modeID, rec) ? FModes.Options->GetAsInteger(rec) : 0;
}

// Code 0 is no row; a code with a second group is a variant; the common
// code heads the common variants and is no row of its own.
void TpmSchedule::ReadModeRows(Integer modeID, const TDayTimes& times, TModeRows& base, TModeRows& ext) {
  base.clear();
  ext.clear();
  TDataReadHold hold(FssWorkModeMap);
  // Starts as an empty span, from 0 to -1, and the rows between the two found indexes are read
  // with both ends included.
  Integer from = 0, to = -1;
  if (!FssWorkModeMap->Active() || !FssWorkModeMap->GetInt32Scope(modeID, from, to)) return;
  for (Integer i = from; i <= to; ++i) {
    void* rec = FssWorkModeMap->GetRecord(i);
    TModeRow row;
    row.Code = FMap.Code->GetAsInteger(rec);
    if (row.Code == 0 || row.Code == FCommonCode) continue;
    row.Key = FMap.ID->GetAsInteger(rec);
    row.Name = FMap.Name->GetAsString(rec);
    row.DayMask = FMap.DayMask->GetAsInteger(rec);
    row.UnitNorm = FMap.UnitNorm->GetAsInteger(rec);
    row.WorkRange = FMap.WorkRange->GetAsInteger(rec);
    row.BreakRange = FMap.BreakRange->GetAsInteger(rec);
    // The hours are worked out from the two ranges and the caller's day times, not read from the
    // row, so other evening or night limits need no change to the rows.
    row.HourNorm = RangeHours(times, row.WorkRange, row.BreakRange);
    const bool variant = qrv::GetDigitInCode(row.Code, 1, FModeMapsLevels) != 0;
    (variant ? ext : base).push_back(std::move(row));
  }
}

void TpmSchedule::ReadExtDates(Integer modeID, Integer first, Integer last, std::vector<TExtDate>& dates) {
  dates.clear();
  TDataReadHold hold(FssWorkModeExtDates);
  if (!FssWorkModeExtDates->Active()) return;
  // Both bounds carry the same mode, so the span can't run into another mode's rows, and both
  // dates are included. FillNormMonth walks the result once and relies on its ascending dates.
  const Integer low[] = {modeID, first}, high[] = {modeID, last};
  Integer from = 0, to = -1;
  if (!FssWorkModeExtDates->Relation()->GetInt32Range(low, high, from, to, 2)) return;
  for (Integer i = from; i <= to; ++i) {
    void* rec = FssWorkModeExtDates->GetRecord(i);
    dates.push_back({FExt.UsedDate->GetAsInteger(rec), FExt.WorkRange->GetAsInteger(rec),
                     FExt.BreakRange->GetAsInteger(rec), FExt.UnitNorm->GetAsInteger(rec),
                     FExt.HourNorm->GetAsInteger(rec)});
  }
}

}  // namespace schedule
