// The members of the script types "Назначение" (a movement's key),
// "Должность" (a position's key), "Исполнение" (a rendering's key) and
// "Сотрудник" (a person's key), read and assigned. Rows are copied out
// under the read locks and written under the write lock of their table; a
// missing row clears the result and takes no assignment.
#include "sStaffScript.h"

#include "CompPrj.h"
#include "DataReadHolds.h"
#include "DepartsX.h"
#include "FieldKinds.h"
#include "DateUtils.h"
#include "ScriptArgs.h"

namespace staff {

using qrv::AsKey;
using qrv::AsPointer;
using qrv::StrParamText;
using qrv::TDataReadHold;

namespace {

// Scripts pass keys in pointer form. Dates take the same way, so the date arguments in this file
// are read with KeyArg too, while modes and flags use IntArg.
Integer KeyArg(qrv::IProcessor* p, Integer index) { return AsKey(p->GetPtrParam(index)); }
Integer IntArg(qrv::IProcessor* p, Integer index) { return static_cast<Integer>(p->GetIntParam(index)); }
void KeyResult(qrv::IProcessor* p, Integer key) { p->SetPtrResult(AsPointer(key)); }
// In an assignment the new value arrives in the processor's result slot, and the parameters keep
// only the member's own arguments.
Integer AssignedKey(qrv::IProcessor* p) { return AsKey(p->GetPtrResult()); }

// A date argument of 0 stands for the session's working date.
Integer WorkingDateOf(TStaffContext* context, Integer date) {
  if (date) return date;
  // Without a session context there is no working date to ask for, and qrv::IntDate() takes its
  // place.
  return context ? context->WorkingDate() : qrv::IntDate();
}

TStaffContext* ContextOf(TpmStaff* module, qrv::IProcessor* p) {
  TComPtr<qrv::IClientSession> session = p->GetSession();
  // Null when the script runs without a session, so callers test the context before they call its
  // methods.
  return session ? module->GetContext(session.Get()) : nullptr;
}

}  // namespace

// ---- "Назначение"

Integer TpmStaff::MovementEndForScript(const THistRow& row) {
  // Three sources in turn: the day before the next movement, the rendering's last date, and a day
  // counted from the current one. With the next movement on 80 the answer is 79.
  const std::vector<THistRow> history = History(row.RenderingID);
  // Written as i + 1 < size() so that an empty history does not wrap below zero. The last movement
  // has no successor and falls through to the rendering.
  for (size_t i = 0; i + 1 < history.size(); ++i)
    if (history[i].ID == row.ID) return DayBefore(history[i + 1].UsedDate);
  TRendRow rendering;
  if (ReadRendering(row.RenderingID, rendering) && rendering.LastDate) return rendering.LastDate;
  // An open movement has no stored end. This one is counted from IntDate(), so the same movement
  // can answer a later date on another day.
  return qrv::IntDate() + OpenMovementDays;
}

void TpmStaff::MovementResult(qrv::IProcessor* p, Integer index, Integer id) {
  THistRow row;
  // Read before the switch, so each member of a missing movement answers a cleared result, and the
  // cases can rely on row.RenderingID.
  if (!ReadHistoryRow(id, row)) return p->ClearResult();
  TStaffContext* context = ContextOf(this, p);
  switch (index) {
    case hmNext: {
      const std::vector<THistRow> history = History(row.RenderingID);
      // Stays 0 for the last movement of the rendering, which the script receives as an empty key.
      Integer next = 0;
      for (size_t i = 0; i + 1 < history.size(); ++i)
        if (history[i].ID == id) next = history[i + 1].ID;
      return KeyResult(p, next);
    }
    // The name of the parameter is the first argument and the key the second, here and in the
    // assignment.
    case hmParam: return KeyResult(p, GetStaffParam(otRendHistory, id, KeyArg(p, 1), StrParamText(p, 0)));
    // With no context the movement counts as main.
    case hmMain: return p->SetIntResult(!context || context->GetIsMainRendHistory(id) ? 1 : 0);
    case hmEnd: return KeyResult(p, MovementEndForScript(row));
    case hmPrior: return KeyResult(p, GetPriorHistoryID(context, id, GetRenderingPerson(row.RenderingID)));
    default: {
      qrv::TDataField* field = qrv::GetDataManResultField(FssRendHistory, index, otRendHistory);
      // The row copied above does not hold the raw record that DataManGetResult needs, so it is
      // looked up again. The hold has to last through that call, because rec points into the
      // table.
      TDataReadHold hold(FssRendHistory);
      void* rec = nullptr;
      FssRendHistory->FindInt32KeyBuffer(id, rec);
      qrv::DataManGetResult(p, field, rec);
      return;
    }
  }
}

void TpmStaff::MovementAssignment(qrv::IProcessor* p, Integer index, Integer id) {
  TStaffContext* context = ContextOf(this, p);
  switch (index) {
    case hmParam: return SetStaffParam(otRendHistory, id, KeyArg(p, 1), StrParamText(p, 0), AssignedKey(p));
    case hmMain:
      if (context) context->SetIsMainRendHistory(id, p->GetIntResult() != 0);
      return;
    default: {
      qrv::TDataField* field = qrv::GetDataManResultField(FssRendHistory, index, otRendHistory);
      // A member that matches no column yields no field, and the assignment then changes nothing.
      // The members computed from the history, such as hmNext and hmEnd, also arrive in this
      // branch.
      if (field) ModifyKeyed(FssRendHistory, id, context, [&](void* rec) { qrv::DataManSetResult(p, field, rec); });
      return;
    }
  }
}

// ---- "Должность"

void TpmStaff::AppointmentResult(qrv::IProcessor* p, Integer index, Integer id, Integer paramCount) {
  switch (index) {
    // The two arguments are passed on in their order, and the keys found go back as a list.
    case amRenderings: return ListResult(p, GetAppointmentRenderings(id, KeyArg(p, 0), KeyArg(p, 1)));
    case amParam: return KeyResult(p, GetStaffParam(otAppointment, id, KeyArg(p, 1), StrParamText(p, 0)));
    case amName: {
      TComPtr<qrv::IClientSession> session = p->GetSession();
      AnsiString text;
      GetAppointmentName(text, id, session.Get());
      return qrv::SetTextResult(p, text);
    }
    case amRateCount: return p->SetFltResult(GetAppointmentRateCount(id, KeyArg(p, 0)));
    default: break;
  }
  // A data-set member: a dated column answers its stored value of the
  // date first, the position's own column when that is 0.
  qrv::TDataField* field = qrv::GetDataManResultField(FssAppointments, index, otAppointment);
  // An index that is no column of the table leaves the result as it was.
  if (!field) return;
  const auto dated = FHistoryFields.find(field);
  // The date is read only if the script passed one. A stored value of 7 for that date is answered
  // at once; a stored 0 cannot be told from none and leads to the column.
  if (dated != FHistoryFields.end() && paramCount >= 1)
    if (const Integer value = ReadStaffParam(otAppointment, id, dated->second, KeyArg(p, 0)))
      return KeyResult(p, value);
  TDataReadHold hold(FssAppointments);
  void* rec = nullptr;
  FssAppointments->FindInt32KeyBuffer(id, rec);
  qrv::DataManGetResult(p, field, rec);
}

void TpmStaff::AppointmentAssignment(qrv::IProcessor* p, Integer index, Integer id, Integer paramCount) {
  TStaffContext* context = ContextOf(this, p);
  switch (index) {
    case amParam: return SetStaffParam(otAppointment, id, KeyArg(p, 1), StrParamText(p, 0), AssignedKey(p));
    case amName: {
      // A null string result is taken as an empty text.
      const AnsiString text = p->GetStrResult() ? p->GetStrResult()->AsAnsiString() : AnsiString();
      // The title's entry is found (or added) before the lock is taken.
      if (!ReadKeyed(FssAppointments, id, [](const void*) {})) return;
      // The classifier answers a title in the name of the script's session.
      const Integer entry = static_cast<qrv::TIntValueField*>(FApp.Name)->IDFromString(text, context);
      // Both values mean that there is no entry to store, and the position keeps the name it has.
      if (entry == 0 || entry == -1) return;
      ModifyKeyed(FssAppointments, id, context, [&](void* rec) { FApp.Name->SetAsInteger(rec, entry); });
      return;
    }
    case amRateCount: return SetAppointmentRateCount(id, KeyArg(p, 0), p->GetFltResult());
    default: break;
  }
  qrv::TDataField* field = qrv::GetDataManResultField(FssAppointments, index, otAppointment);
  if (!field) return;
  // The column is written first, and a failure ends the assignment, so no dated value is stored
  // for a position whose row was not changed.
  if (!ModifyKeyed(FssAppointments, id, context, [&](void* rec) { qrv::DataManSetResult(p, field, rec); })) return;
  const auto dated = FHistoryFields.find(field);
  // Given a date, the same value is also stored under the column's dated parameter, where
  // AppointmentResult looks first.
  if (dated != FHistoryFields.end() && paramCount >= 1)
    WriteStaffParam(otAppointment, id, dated->second, KeyArg(p, 0), static_cast<Integer>(p->GetIntResult()));
}

// ---- "Исполнение"

// The movements of the rendering whose periods meet F .. L (0: open).
TpmStaff::TKeys TpmStaff::RenderingMovementsInRange(Integer renderingID, Integer firstDate, Integer lastDate) {
  // The bounds replace a 0 by an open end, so the comparisons below need no special case for it.
  const Integer f = FirstBound(firstDate), l = LastBound(lastDate);
  TRendRow rendering;
  ReadRendering(renderingID, rendering);
  std::vector<THistRow> rows = History(renderingID);
  // Prepares the rows for MovementEnd, which is called on each of them in the loop.
  SetNextChangeEnds(rows);
  TKeys keys;
  for (const THistRow& row : rows) {
    const Integer start = FirstBound(row.UsedDate);
    const Integer end = LastBound(MovementEnd(row, rendering.LastDate, rendering.FinalDate));
    // Also answers a reversed range, as scripts have always been given.
    if ((end >= f || end >= l) && (f >= start || l >= start)) keys.push_back(row.ID);
  }
  return keys;
}

void TpmStaff::RenderingResult(qrv::IProcessor* p, Integer index, Integer id) {
  TStaffContext* context = ContextOf(this, p);
  // Reads one column of the rendering. The value is copied in the callback and answered after the
  // read; if the row is missing it is 0.
  const auto column = [&](qrv::TDataField* field) {
    Integer value = 0;
    ReadKeyed(FssRenderings, id, [&](const void* rec) { value = field->GetAsInteger(rec); });
    KeyResult(p, value);
  };
  switch (index) {
    case rmPerson: return KeyResult(p, GetRenderingPerson(id));
    case rmAppointment: return KeyResult(p, GetRenderingAppointment(id, WorkingDateOf(context, KeyArg(p, 0))));
    case rmFirstDate:
    case rmLastDate: {
      Integer first = 0, last = 0;
      GetRenderingDates(id, first, last);
      // Both dates come from one call, and the index decides which of them is answered.
      return KeyResult(p, index == rmFirstDate ? first : last);
    }
    case rmRateCount: return p->SetFltResult(GetRenderingRateCount(id));
    case rmFirstDoc: return column(FRnd.FirstDoc);
    case rmLastDoc: return column(FRnd.LastDoc);
    case rmFinalDate: return column(FRnd.FinalDate);
    case rmMovements: return ListResult(p, RenderingMovementsInRange(id, KeyArg(p, 0), KeyArg(p, 1)));
    case rmMovementOnDate: return KeyResult(p, LastHistoryIDOnDate(context, id, KeyArg(p, 0)));
    case rmCode: {
      TComPtr<qrv::IDepartments> departs;
      if (!CheckInterface(departs) || !departs) return p->ClearResult();
      // Goes from the rendering to its position on the date, then to that position's subdivision,
      // whose GetDepartmentInfo value is the answer. A date of 0 is replaced by the working date
      // first.
      const Integer appointment = GetRenderingAppointment(id, WorkingDateOf(context, KeyArg(p, 0)));
      return KeyResult(p, departs->GetDepartmentInfo(GetAppointmentDepartment(appointment), nullptr));
    }
    case rmMain: return p->SetIntResult(RenderingIsMain(context, id, KeyArg(p, 0)) ? 1 : 0);
    case rmParam:
      // Parameters are kept with movements, so the date in the second argument picks the movement
      // that answers for the rendering. The parameter is named by text, with 0 for its key.
      return KeyResult(p, GetStaffParam(otRendHistory, LastHistoryIDOnDate(context, id, KeyArg(p, 1)), 0,
                                        StrParamText(p, 0)));
    // Reading this member inserts a row, so a script that evaluates it twice gets two movements.
    case rmCreateMovement: return KeyResult(p, CreateMovementByScript(context, id, p));
    default: return p->ClearResult();
  }
}

// On a date: whether the movement of that date is the main job. Without a
// date (or a movement on it): whether any of its movements is.
bool TpmStaff::RenderingIsMain(TStaffContext* context, Integer renderingID, Integer onDate) {
  // The main mark is asked of the context; without one no movement counts as main here.
  if (!context) return false;
  if (onDate)
    if (const Integer movement = LastHistoryIDOnDate(context, renderingID, onDate))
      return context->GetIsMainRendHistory(movement);
  for (const THistRow& row : History(renderingID))
    if (context->GetIsMainRendHistory(row.ID)) return true;
  return false;
}

// The movement goes in as given, with no plan of the rendering's other
// movements; the write lock keeps the appointment index from being built
// from a half-changed history.
Integer TpmStaff::CreateMovementByScript(TStaffContext* context, Integer renderingID, qrv::IProcessor* p) {
  void* rec = FssRendHistory->CreateRecord(context);
  // The record has its ID from its creation, before the insert. It is taken here because the
  // method answers it after the record has been handed to the table.
  const Integer id = FHst.ID->GetAsInteger(rec);
  FHst.RenderingID->SetAsInteger(rec, renderingID);
  FHst.AppointmentID->SetAsInteger(rec, KeyArg(p, 0));
  FHst.UsedDate->SetAsInteger(rec, KeyArg(p, 1));
  FHst.Document->SetAsInteger(rec, KeyArg(p, 2));
  FHst.JobMode->SetAsInteger(rec, IntArg(p, 3));
  if (!FssRendHistory->InsertRecordWithLock(rec, context)) {
    // A refused record still belongs to this method and is disposed of here; after a successful
    // insert it is left to the table.
    FssRendHistory->DisposeRecord(rec);
    NotStored(FssRendHistory);
  }
  // Comes after the insert, so that the cache is not rebuilt from the history without the new
  // movement.
  ResetRendHistoryCache();
  return id;
}

void TpmStaff::RenderingAssignment(qrv::IProcessor* p, Integer index, Integer id) {
  TStaffContext* context = ContextOf(this, p);
  // Writes one column of the rendering through ModifyKeyed. The value is worked out by the caller
  // before the row is touched.
  const auto setColumn = [&](qrv::TDataField* field, Integer value) {
    ModifyKeyed(FssRenderings, id, context, [&](void* rec) { field->SetAsInteger(rec, value); });
  };
  switch (index) {
    case rmPerson: return setColumn(FRnd.PersonID, AssignedKey(p));
    case rmFirstDate: return setColumn(FRnd.FirstDate, AssignedKey(p));
    case rmLastDate: return setColumn(FRnd.LastDate, AssignedKey(p));
    // The script gives the rate as a fraction, and the column holds the packed number that
    // RenderingRates turns back for display.
    case rmRateCount: return setColumn(FRnd.RateCount, PackRenderingRates(p->GetFltResult()));
    case rmFirstDoc: return setColumn(FRnd.FirstDoc, AssignedKey(p));
    case rmLastDoc: return setColumn(FRnd.LastDoc, AssignedKey(p));
    case rmFinalDate: return setColumn(FRnd.FinalDate, AssignedKey(p));
    case rmMain:
      if (context) context->SetIsMainRendHistory(LastHistoryIDOnDate(context, id, KeyArg(p, 0)), p->GetIntResult() != 0);
      return;
    case rmParam:
      return SetStaffParam(otRendHistory, LastHistoryIDOnDate(context, id, KeyArg(p, 1)), 0, StrParamText(p, 0),
                           AssignedKey(p));
    // The other members of a rendering, such as its position or its list of movements, are not
    // assignable, and an assignment to them passes without effect.
    default: return;
  }
}

// ---- "Сотрудник"

// The movements of the person's renderings that meet F .. L, each
// rendering's from the latest back to the one in force on F.
TpmStaff::TKeys TpmStaff::PersonMovementsInRange(Integer personID, Integer firstDate, Integer lastDate) {
  const Integer f = FirstBound(firstDate), l = LastBound(lastDate);
  TKeys keys;
  for (const TRendRow& rendering : PersonRenderings(personID)) {
    // Renderings that end before F or begin after L are skipped before their history is read. A
    // bound of 0 on either side counts as open.
    if (l < FirstBound(rendering.FirstDate) || LastBound(rendering.LastDate) < f) continue;
    const std::vector<THistRow> rows = History(rendering.ID);
    // Runs from the latest movement back and needs the history in ascending order. For movements
    // on 10, 40 and 70 and the range 50 .. 60, 70 lies past L and is not taken, 40 is taken as the
    // one in force on 50, and the walk ends before 10.
    for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
      if (row->UsedDate <= l) keys.push_back(row->ID);
      if (row->UsedDate <= f) break;
    }
  }
  return keys;
}

// The date picks the rendering; within it the latest movement up to the
// rendering's last date is taken.
Integer TpmStaff::PersonMovementOnDate(Integer personID, Integer onDate) {
  // Copied before the hold below is taken; that hold covers only the movement table, for
  // MovementIDOnDateLocked.
  const std::vector<TRendRow> renderings = PersonRenderings(personID);
  TDataReadHold hold(FssRendHistory);
  Integer result = 0;
  for (const TRendRow& rendering : renderings) {
    const Integer last = LastBound(rendering.LastDate);
    // With renderings of 10 .. 50 and 60 .. open, day 55 gives the movement in force on 50: the
    // first rendering has begun, the second has not, and its open end stops the loop. A day before
    // 10 gives 0.
    if (FirstBound(rendering.FirstDate) <= onDate) result = MovementIDOnDateLocked(rendering.ID, last);
    if (last >= onDate) break;
  }
  return result;
}

Integer TpmStaff::CreateRenderingByScript(TStaffContext* context, Integer personID, qrv::IProcessor* p,
                                          Integer paramCount) {
  const Integer appointment = KeyArg(p, 0), date = KeyArg(p, 1);
  if (appointment && date) {
    // A sixth argument decides by itself. Without it the session's SimpleHistory setting is
    // reversed, and with no context a new rendering is asked for.
    const bool newRendering = paramCount >= 6 ? IntArg(p, 5) != 0 : !(context && context->SimpleHistory());
    return ChangeRendering(context, appointment, personID, -1, date, 0, 0, KeyArg(p, 2), IntArg(p, 3),
                           PackRenderingRates(p->GetFltParam(4)), newRendering);
  }
  // With no position or no date given, only a bare row with its person is created, without a
  // movement. The script can fill the dates, rate and documents through assignments.
  void* rec = FssRenderings->CreateRecord(context);
  const Integer id = FRnd.ID->GetAsInteger(rec);
  FRnd.PersonID->SetAsInteger(rec, personID);
  if (!FssRenderings->InsertRecordWithLock(rec, context)) {
    // Same ownership as in CreateMovementByScript: the record is disposed of only when the table
    // has not taken it.
    FssRenderings->DisposeRecord(rec);
    NotStored(FssRenderings);
  }
  return id;
}

void TpmStaff::PersonResult(qrv::IProcessor* p, Integer index, Integer id, Integer paramCount) {
  TStaffContext* context = ContextOf(this, p);
  switch (index) {
    case pmRenderingsOnDate: return ListResult(p, GetPersonRenderingsOnDate(id, KeyArg(p, 0), IntArg(p, 1)));
    case pmRenderingsInRange:
      return ListResult(p, GetPersonRenderingsForRange(context, id, KeyArg(p, 0), KeyArg(p, 1)));
    case pmRenderingOnDate: {
      const Integer jobMode = paramCount == 1 ? -1 : IntArg(p, 1);
      Integer rendering = 0, appointment = paramCount == 2 ? 0 : KeyArg(p, 2), first = 0, last = 0;
      // RenderingOfPerson fills four values by reference, of which only the rendering is answered;
      // the others serve the call.
      const bool found = RenderingOfPerson(context, id, KeyArg(p, 0), jobMode, rendering, appointment, first, last);
      return KeyResult(p, found ? rendering : 0);
    }
    case pmMovementsInRange: return ListResult(p, PersonMovementsInRange(id, KeyArg(p, 0), KeyArg(p, 1)));
    case pmMovementOnDate: {
      // Cleared first, so that a person with no movement for the date leaves a cleared result and
      // not a zero key.
      p->ClearResult();
      if (const Integer movement = PersonMovementOnDate(id, WorkingDateOf(context, KeyArg(p, 0))))
        KeyResult(p, movement);
      return;
    }
    case pmAppointment: return KeyResult(p, GetPersonAppointmentOnDate(id, WorkingDateOf(context, KeyArg(p, 0))));
    // Also a member that writes when it is read; the argument count goes along because the sixth
    // argument is optional.
    case pmCreateRendering: return KeyResult(p, CreateRenderingByScript(context, id, p, paramCount));
    default: return p->ClearResult();
  }
}

}  // namespace staff
