// Movements of renderings: new positions, the dated movements of one
// rendering and the queries that pick a person's renderings. A movement is
// planned on copies of the rendering's rows, then written whole in one
// transaction (rule 3 of mStaff.h).
#include "mStaff.h"

#include "AmountsX.h"
#include "ConfigX.h"
#include "DataMan.h"
#include "DepartsX.h"
#include "FieldKinds.h"
#include "PersonalX.h"
#include "QueryMan.h"
#include "StrUtils.h"
#include "Variant.h"

#include <algorithm>

namespace staff {

using qrv::TDataManager;
using qrv::TDataReadHold;
using qrv::TDataWriteHold;

namespace {

// What WriteMovement does with a planned row. A row marked acKeep matches none of its branches and
// stays as it is in the table.
constexpr Integer acKeep = 0;
constexpr Integer acInsert = 1;
constexpr Integer acWrite = 2;
constexpr Integer acDelete = 3;

// Absorbs the neighbours of the movement at i that hold its appointment
// and moves the movement after the period to the day after lastDate.
void MergeAround(std::vector<TMove>& moves, size_t i, Integer appointmentID, Integer lastDate, Integer optionalInfo) {
  // The counter is unsigned: for i = 0 the test k-- > 0 fails before moves[k] is read, so the
  // wrapped value is never used as an index.
  for (size_t k = i; k-- > 0 && moves[k].AppointmentID == appointmentID;) moves[k].Action = acDelete;
  // After the loop j is the first later movement with another appointment, or the size of the list
  // when there is none.
  size_t j = i + 1;
  for (; j < moves.size() && moves[j].AppointmentID == appointmentID; ++j) moves[j].Action = acDelete;
  // Without an end the period simply runs up to the next movement, whose date then stays.
  if (lastDate == 0) return;
  if (j < moves.size()) {
    // With A on day 100 and B on day 200, placing C from 120 to 150 moves B to day 151. A nonzero
    // optionalInfo also replaces B by the position it names.
    moves[j].UsedDate = lastDate + 1;
    if (optionalInfo != 0) moves[j].AppointmentID = optionalInfo;
    if (moves[j].Action != acInsert) moves[j].Action = acWrite;
  } else if (optionalInfo > 0 && optionalInfo != appointmentID) {
    // No later movement exists, so the position named by optionalInfo gets one of its own. With A
    // alone on day 100, C from 120 to 150 and optionalInfo A, the list ends as 100 A, 120 C, 151
    // A.
    TMove next;
    next.UsedDate = lastDate + 1;
    next.AppointmentID = optionalInfo;
    next.Action = acInsert;
    moves.push_back(next);
  }
}

// Places the movement into the rendering's list; false when a removal
// finds no movement on its date (nothing is to change then).
bool PlaceMovement(std::vector<TMove>& moves, Integer appointmentID, Integer firstDate, Integer lastDate,
                   Integer optionalInfo, Integer document, Integer jobMode) {
  // The list must be in date order. Unless a movement on firstDate is found, i ends at the first
  // later one, which is where the new movement belongs: dates 100 and 200 with firstDate 150 give
  // i = 1.
  size_t i = 0;
  for (; i < moves.size() && moves[i].UsedDate <= firstDate; ++i) {
    if (moves[i].UsedDate != firstDate) continue;
    // A removal needs a movement on exactly this date and only marks it; the neighbours keep their
    // dates and positions.
    if (optionalInfo == RemoveMovement) {
      moves[i].Action = acDelete;
    } else {
      moves[i].AppointmentID = appointmentID;
      // A movement already on this date is rewritten in place, so no second one appears for the
      // same day.
      moves[i].Action = acWrite;
      moves[i].DocID = document;
      moves[i].JobMode = jobMode;
      MergeAround(moves, i, appointmentID, lastDate, optionalInfo);
    }
    return true;
  }
  // Checked before anything is inserted, so the list is unchanged when the caller gives up.
  if (optionalInfo == RemoveMovement) return false;
  TMove move;
  move.UsedDate = firstDate;
  move.AppointmentID = appointmentID;
  move.Action = acInsert;
  move.DocID = document;
  move.JobMode = jobMode;
  moves.insert(moves.begin() + static_cast<std::ptrdiff_t>(i), move);
  MergeAround(moves, i, appointmentID, lastDate, optionalInfo);
  return true;
}

// The pass over the list: the dates the change program is told for each
// row, the rendering's first date and the last date left at the end.
void PlanDates(std::vector<TMove>& moves, Integer& firstDate, Integer& lastDate) {
  firstDate = 0;
  for (TMove& move : moves) {
    // The first movement that is not deleted starts the rendering. Deleted rows ahead of it are
    // told 0 as their first date.
    if (firstDate == 0 && move.Action != acDelete) firstDate = move.UsedDate;
    move.ProgFirst = firstDate;
    move.ProgLast = lastDate;
    // A later movement shows that lastDate is not the end of the rendering. For dates 100, 120 and
    // 151 with lastDate 150 each row is told 150, then lastDate becomes 0; with 100 and 120 alone
    // it stays 150.
    if (lastDate < move.UsedDate) lastDate = 0;
  }
}

}  // namespace

// The per-person lock of rule 3; its thread may take it again.
class TpmStaff::TPersonGuard {
 public:
  TPersonGuard(TpmStaff& module, Integer personID) : FModule(module), FPersonID(personID) {
    {
      // The entry is found and counted under the map's lock. The count is raised before waiting,
      // so that another guard on its way out cannot erase the entry meanwhile.
      std::lock_guard<std::mutex> guard(FModule.FPersonLocksLock);
      FEntry = &FModule.FPersonLocks[personID];
      ++FEntry->Users;
    }
    // Waited for outside the map's lock; otherwise one busy person would hold up changes for
    // everyone else.
    FEntry->Lock.lock();
  }
  ~TPersonGuard() {
    // Unlocked before the count drops, because after that the entry may be erased, by this thread
    // or another.
    FEntry->Lock.unlock();
    std::lock_guard<std::mutex> guard(FModule.FPersonLocksLock);
    if (--FEntry->Users == 0) FModule.FPersonLocks.erase(FPersonID);
  }
  TPersonGuard(const TPersonGuard&) = delete;
  TPersonGuard& operator=(const TPersonGuard&) = delete;

 private:
  TpmStaff& FModule;
  Integer FPersonID = 0;
  TPersonLock* FEntry = nullptr;
};

// ---- positions

Integer TpmStaff::CreateAppointment(const AnsiString& name, qrv::TSessionContext* context, Integer departmentID,
                                    bool checkDuplicate) {
  AnsiString title = name;
  TComPtr<qrv::IDepartments> departs;
  if (CheckInterface(departs) && departs) {
    // Every part before a "\" is a subdivision under the one before it.
    AnsiString part;
    // The name "Head\Sales\Clerk" gives Head under the passed subdivision, Sales under Head, and
    // the title Clerk.
    for (const char c : name) {
      if (c != '\\') {
        part += c;
        continue;
      }
      // An empty part adds no level, so a leading or doubled separator changes nothing.
      if (!part.empty()) departmentID = departs->CreateDepartment(part, departmentID);
      part.clear();
    }
    title = part;
  }
  TKeys candidates;
  if (checkDuplicate) {
    // A leading "=" is dropped for the comparison alone; IDFromString below still receives the
    // title with it.
    const AnsiString wanted = !title.empty() && title[0] == '=' ? title.substr(1) : title;
    auto* staffContext = dynamic_cast<TStaffContext*>(context);
    for (const Integer id : GetDepartmentAppointments(staffContext, departmentID, 3)) {
      AnsiString text;
      GetAppointmentName(text, id, context ? context->Session() : nullptr);
      if (qrv::IsEqualStrings(text, wanted)) candidates.push_back(id);
    }
  }
  // One match is reused and nothing is created. Several matches cannot be told apart and give -1,
  // as does a missing subdivision.
  if (candidates.size() == 1) return candidates.front();
  if (candidates.size() > 1 || departmentID == 0) return -1;
  // The field stores the ID of an entry for the title, not the text itself, so the entry is needed
  // before a record is made.
  const Integer entry = static_cast<qrv::TIntValueField*>(FApp.Name)->IDFromString(title, context);
  if (entry == 0 || entry == -1) return -1;
  void* rec = FssAppointments->CreateRecord(context);
  const Integer id = FApp.ID->GetAsInteger(rec);
  FApp.Name->SetAsInteger(rec, entry);
  FApp.UnitID->SetAsInteger(rec, departmentID);
  // A refused record still belongs to this method and has to be disposed of; the ID was read
  // earlier, while the record was surely its own.
  if (!FssAppointments->InsertRecordWithLock(rec, context)) {
    FssAppointments->DisposeRecord(rec);
    return -1;
  }
  return id;
}

// ---- movements

Integer TpmStaff::ChooseRendering(Integer personID, Integer renderingID, Integer firstDate, Integer optionalInfo,
                                  void*& created) {
  // A non-null created on return is a record not yet in the table, which the caller must insert or
  // dispose of.
  created = nullptr;
  bool create = false;
  {
    TDataReadHold hold(FssRenderings);
    void* rec = nullptr;
    // A rendering that exists is taken as given. A renderingID of 0, or one not found, falls
    // through to the last rendering of the person.
    if (renderingID && FssRenderings->FindInt32KeyBuffer(renderingID, rec) && rec) return renderingID;
    const std::vector<TRendRow> renderings = PersonRenderingsLocked(personID);
    if (!renderings.empty()) {
      const TRendRow& last = renderings.back();
      // A gap of at least one day starts a new rendering. After an end on day 100 a movement on
      // 101 continues it, while one on 102 does not. Int64 keeps firstDate - 1 from overflowing at
      // the lowest Integer.
      if (last.LastDate != 0 && static_cast<plat::Int64>(last.LastDate) < static_cast<plat::Int64>(firstDate) - 1)
        create = true;
      else
        return last.ID;
    } else if (optionalInfo == RemoveMovement) {
      // The person has no rendering, so there is nothing to remove from; ChangeRendHistory passes
      // this -1 on.
      return -1;
    } else {
      create = true;
    }
  }
  if (!create) return renderingID;
  created = FssRenderings->CreateRecord();
  FRnd.PersonID->SetAsInteger(created, personID);
  if (firstDate) FRnd.FirstDate->SetAsInteger(created, firstDate);
  return FRnd.ID->GetAsInteger(created);
}

Integer TpmStaff::ChangeRendHistory(TStaffContext* context, Integer appointmentID, Integer personID,
                                    Integer renderingID, Integer firstDate, Integer lastDate, Integer optionalInfo,
                                    Integer document, Integer jobMode) {
  // Cleared at the start, so a call that inserts no movement does not leave the ID of an earlier
  // one behind.
  if (context) context->RendHistoryID = 0;
  if ((firstDate == 0 && renderingID == 0) || personID == 0) return 0;
  // The open sentinel as a last date is no end: the day after it does not exist.
  if (lastDate >= OpenLast) lastDate = 0;
  // Held from the choice of the rendering to the end of Move. Two changes for one person could
  // otherwise plan on the same rows and the second would write over the first.
  TPersonGuard guard(*this, personID);
  void* created = nullptr;
  renderingID = ChooseRendering(personID, renderingID, firstDate, optionalInfo, created);
  if (renderingID == -1) return -1;
  return Move(context, appointmentID, personID, renderingID, firstDate, lastDate, optionalInfo, document, jobMode,
              created);
}

// Takes over created and either stores or frees it. The plan is made on copies, deletions are
// announced while the rows still exist, the tables are written, and insertions and changes are
// announced once they are stored. Gives 0 when a removal finds nothing, otherwise the rendering's
// ID.
Integer TpmStaff::Move(TStaffContext* context, Integer appointmentID, Integer personID, Integer renderingID,
                       Integer firstDate, Integer lastDate, Integer optionalInfo, Integer document, Integer jobMode,
                       void* created) {
  std::vector<TMove> moves;
  // A rendering just created has no movements to read, so planning starts from an empty list.
  if (!created)
    for (const THistRow& row : History(renderingID))
      moves.push_back({row.UsedDate, row.AppointmentID, row.ID, acKeep, row.Document, row.RenderingID, row.JobMode});
  if (!PlaceMovement(moves, appointmentID, firstDate, lastDate, optionalInfo, document, jobMode)) {
    if (created) FssRenderings->DisposeRecord(created);
    return 0;
  }
  Integer first = 0;
  PlanDates(moves, first, lastDate);
  // Searched from the end: the latest movement that remains gives the position the rendering
  // itself will show. If none remains, the rendering is deleted.
  const auto survivor = std::find_if(moves.rbegin(), moves.rend(), [](const TMove& m) { return m.Action != acDelete; });
  appointmentID = survivor != moves.rend() ? survivor->AppointmentID : moves.front().AppointmentID;
  const bool survives = survivor != moves.rend();

  // Keys are drawn and deletions announced before the transaction opens.
  std::vector<void*> inserts;
  // The records are collected in the order of their rows in moves, and WriteMovement depends on
  // that order to pair them up again.
  for (TMove& move : moves)
    if (move.Action == acInsert) {
      void* rec = FssRendHistory->CreateRecord(context);
      // The key goes back into the plan, because the change program is told the movement by its
      // ID.
      move.ID = FHst.ID->GetAsInteger(rec);
      FHst.RenderingID->SetAsInteger(rec, renderingID);
      FHst.AppointmentID->SetAsInteger(rec, move.AppointmentID);
      FHst.UsedDate->SetAsInteger(rec, move.UsedDate);
      FHst.Document->SetAsInteger(rec, move.DocID);
      FHst.JobMode->SetAsInteger(rec, move.JobMode);
      inserts.push_back(rec);
    }
  try {
    for (const TMove& move : moves)
      if (move.Action == acDelete) RunChangeProgram(context, move, chDeleted);
  } catch (...) {
    // Nothing is in a table yet, so the prepared records are all freed here. A program that raises
    // on a deletion thus stops the change before it is stored.
    for (void* rec : inserts) FssRendHistory->DisposeRecord(rec);
    if (created) FssRenderings->DisposeRecord(created);
    throw;
  }
  WriteMovement(context, renderingID, created, moves, inserts, appointmentID, first, lastDate, optionalInfo,
                survives);

  for (const TMove& move : moves)
    if (move.Action == acInsert && context) context->RendHistoryID = move.ID;
  for (const TMove& move : moves) {
    if (move.Action == acInsert) RunChangeProgram(context, move, chInserted);
    if (move.Action == acWrite) RunChangeProgram(context, move, chModified);
  }
  // Skipped when the rendering was deleted, since no position or first date is left to pass on.
  if (survives) FollowPerson(personID, appointmentID, first);
  return renderingID;
}

// Carries out the plan in one transaction and takes over the prepared records: whatever a table
// has not accepted when an exception comes is freed here, so the caller must not free it again.
void TpmStaff::WriteMovement(TStaffContext* context, Integer renderingID, void* created,
                             const std::vector<TMove>& moves, const std::vector<void*>& inserts,
                             Integer appointmentID, Integer firstDate, Integer lastDate, Integer optionalInfo,
                             bool survives) {
  size_t inserted = 0;
  bool createdStored = false;
  try {
    WriteInTransaction({FssRenderings, FssRendHistory}, [&] {
      if (created) {
        Require(FssRenderings->InsertRecord(created, context), FssRenderings);
        createdStored = true;
      }
      for (const TMove& move : moves) {
        void* rec = nullptr;
        if (move.Action == acInsert) {
          // The records stand in the same order as the acInsert rows. The counter rises only after
          // Require has passed, so a refused record is among those freed below.
          Require(FssRendHistory->InsertRecord(inserts[inserted], context), FssRendHistory);
          ++inserted;
        } else if (move.Action == acWrite && FssRendHistory->FindInt32KeyBuffer(move.ID, rec) && rec) {
          // An unchanged appointment or date leaves no mark: a marked one
          // rebuilds the appointment index.
          for (const auto& [field, value] :
               {std::pair{FHst.AppointmentID, move.AppointmentID}, std::pair{FHst.UsedDate, move.UsedDate}}) {
            const bool same = field->GetAsInteger(rec) == value;
            field->SetAsInteger(rec, value);
            // Removes the mark when the value written equals the one already there.
            if (same) field->SetModified(rec, false);
          }
          FHst.Document->SetAsInteger(rec, move.DocID);
          FHst.JobMode->SetAsInteger(rec, move.JobMode);
          Require(FssRendHistory->ModifyRecord(rec, -1, context), FssRendHistory);
        } else if (move.Action == acDelete && FssRendHistory->FindInt32KeyBuffer(move.ID, rec) && rec) {
          Require(FssRendHistory->DeleteRecord(rec, -1, context), FssRendHistory);
        }
      }
      void* rec = nullptr;
      // Found again by key, which covers a rendering inserted a few lines above as well as an
      // existing one.
      if (FssRenderings->FindInt32KeyBuffer(renderingID, rec) && rec) {
        if (survives) {
          FRnd.AppointmentID->SetAsInteger(rec, appointmentID);
          if (FRnd.FirstDate->GetAsInteger(rec) != firstDate) FRnd.FirstDate->SetAsInteger(rec, firstDate);
          // A position that follows the period, or a lastDate cleared by PlanDates, leaves the
          // rendering without an end.
          if (optionalInfo != 0 || lastDate == 0)
            FRnd.LastDate->Clear(rec);
          else
            FRnd.LastDate->SetAsInteger(rec, lastDate);
          Require(FssRenderings->ModifyRecord(rec, -1, context), FssRenderings);
        } else {
          // No movement is left, so the rendering goes too, after its movements were deleted in
          // the loop above.
          Require(FssRenderings->DeleteRecord(rec, -1, context), FssRenderings);
        }
      }
    });
  } catch (...) {
    for (size_t i = inserted; i < inserts.size(); ++i) FssRendHistory->DisposeRecord(inserts[i]);
    if (created && !createdStored) FssRenderings->DisposeRecord(created);
    throw;
  }
}

void TpmStaff::RunChangeProgram(TStaffContext* context, const TMove& move, Integer kind) {
  // Read once, so the test and the call use the same program even if the setting changes
  // meanwhile; 0 means no program is set.
  const Integer program = FChangeRendHistoryProgID.load();
  TComPtr<qrv::IABLMachine> machine;
  if (!program || !CheckInterface(machine) || !machine) return;
  plat::TVariant result;
  // The program receives, in this order, the movement's ID, the kind of change and the first and
  // last dates from PlanDates.
  plat::TVariant args = plat::VarArrayOf({plat::TVariant(move.ID), plat::TVariant(kind),
                                                plat::TVariant(move.ProgFirst), plat::TVariant(move.ProgLast)});
  machine->ExecProgram(result, context ? context->Session() : nullptr, program, args);
}

// The person's only rendering gives the person's subdivision and accession.
void TpmStaff::FollowPerson(Integer personID, Integer appointmentID, Integer firstDate) {
  TComPtr<qrv::IPersonal> personal;
  // Counted after the write, so a rendering stored just now is included. A person with two or more
  // renderings keeps the current subdivision and accession date.
  if (!CheckInterface(personal) || !personal || PersonRenderings(personID).size() != 1) return;
  personal->SetPersonDepartment(personID, GetAppointmentDepartment(appointmentID));
  personal->SetAccessionDate(personID, firstDate);
}

Integer TpmStaff::ChangeRendering(TStaffContext* context, Integer appointmentID, Integer personID,
                                  Integer renderingID, Integer firstDate, Integer lastDate, Integer optionalInfo,
                                  Integer document, Integer jobMode, Integer rateCount, bool newRendering) {
  if (!appointmentID || !personID || !firstDate) return 0;
  // A removal never creates a rendering, whatever newRendering says.
  const bool fresh = newRendering && optionalInfo != RemoveMovement;
  if (lastDate >= OpenLast) lastDate = 0;
  // ChangeRendHistory takes the person's lock itself and looks for a rendering to continue; the
  // branch below makes a new one without looking.
  if (!fresh)
    return ChangeRendHistory(context, appointmentID, personID, renderingID, firstDate, lastDate, optionalInfo,
                             document, jobMode);
  Integer result = 0;
  {
    // The lock ends with this block, so CopySalaryBase calls the accruals without holding it.
    TPersonGuard guard(*this, personID);
    if (context) context->RendHistoryID = 0;
    void* created = FssRenderings->CreateRecord();
    FRnd.FirstDate->SetAsInteger(created, firstDate);
    FRnd.PersonID->SetAsInteger(created, personID);
    FRnd.AppointmentID->SetAsInteger(created, appointmentID);
    FRnd.RateCount->SetAsInteger(created, rateCount);
    renderingID = FRnd.ID->GetAsInteger(created);
    result = Move(context, appointmentID, personID, renderingID, firstDate, lastDate, optionalInfo, document,
                  jobMode, created);
  }
  // Reached only when Move has stored the new rendering, since a failure leaves by exception.
  CopySalaryBase(context, appointmentID, renderingID, firstDate);
  return result;
}

void TpmStaff::CopySalaryBase(TStaffContext* context, Integer appointmentID, Integer renderingID, Integer firstDate) {
  TComPtr<qrv::IAmounts> amounts;
  if (!CheckInterface(amounts) || !amounts) return;
  // The value 1 of this parameter on the position turns the copying off; a missing value reads as
  // 0 and allows it.
  if (ReadStaffParam(otAppointment, appointmentID, ParamNameID(NoSalaryBaseParam), 0) == 1) return;
  Integer base = 0;
  {
    // The hold covers just the reading of the base and is released before the accruals are called.
    TDataReadHold hold(FssAppointments);
    void* rec = nullptr;
    if (!FssAppointments->FindInt32KeyBuffer(appointmentID, rec) || !rec) return;
    base = FApp.SalaryBase->GetAsInteger(rec);
  }
  // Copied only when the position has a base and the accruals find something for it on firstDate.
  if (base && amounts->FindRendBase(base, firstDate) != 0)
    amounts->CopyRendBase(context ? context->Session() : nullptr, renderingID, base, firstDate);
}

// ---- a person's renderings

TpmStaff::TKeys TpmStaff::GetPersonRenderingsForRange(TStaffContext* context, Integer personID, Integer firstDate,
                                                      Integer lastDate) {
  firstDate = FirstBound(firstDate);
  lastDate = LastBound(lastDate);
  TKeys keys;
  std::vector<TRendRow> overlapping;
  // Both ends are inclusive and a zero date is open. A rendering from 100 to 200 overlaps a range
  // that starts on 200, but not one that starts on 201.
  for (const TRendRow& row : PersonRenderings(personID))
    if (!(row.FirstDate && lastDate < row.FirstDate) && !(row.LastDate && row.LastDate < firstDate))
      overlapping.push_back(row);
  TComPtr<qrv::IDepartments> departs;
  const Integer orgType = context ? context->OrgTypeCls() : 0;
  // Without an organisation in the context, or without the subdivisions to check it against, the
  // overlap alone decides.
  if (!orgType || !CheckInterface(departs) || !departs) {
    for (const TRendRow& row : overlapping) keys.push_back(row.ID);
    return keys;
  }
  const Integer lastCode = departs->LastDepartmentValue(orgType);
  // One movement in the organisation's span of codes, from orgType to lastCode inclusive, is
  // enough, whether or not its own period falls into the range. The break keeps the rendering from
  // being listed twice.
  for (const TRendRow& row : overlapping)
    for (const THistRow& move : History(row.ID)) {
      const Integer code = departs->GetDepartmentProperty(GetAppointmentDepartment(move.AppointmentID), 1);
      if (code >= orgType && code <= lastCode) {
        keys.push_back(row.ID);
        break;
      }
    }
  return keys;
}

TpmStaff::TKeys TpmStaff::GetPersonRenderingsOnDate(Integer personID, Integer usedDate, Integer options) {
  TKeys keys;
  for (const TRendRow& row : PersonRenderings(personID)) {
    if (usedDate < row.FirstDate) continue;
    // With options 0 the last date closes a rendering; with bit 2 the final date does. For another
    // value, such as 1, only the start is tested. A zero end date is open.
    if (options == 0 && row.LastDate != 0 && row.LastDate < usedDate) continue;
    if (options != 0 && (options & 2) && row.FinalDate != 0 && row.FinalDate < usedDate) continue;
    keys.push_back(row.ID);
  }
  return keys;
}

bool TpmStaff::CheckRendHistoryParams(Integer id, Integer& appointmentID, Integer& renderingID, Integer& firstDate,
                                      Integer& lastDate, Integer& nextAppointment, Integer& departmentID) {
  THistRow row;
  {
    TDataReadHold hold(FssRendHistory);
    void* rec = nullptr;
    if (!FssRendHistory->FindInt32KeyBuffer(id, rec) || !rec) return false;
    // Copied out under the hold, so the calls that follow run without it and do not depend on the
    // record.
    row = HistoryOf(rec);
  }
  appointmentID = row.AppointmentID;
  departmentID = GetAppointmentDepartment(appointmentID);
  renderingID = row.RenderingID;
  firstDate = row.UsedDate;
  RenderingNextChange(renderingID, firstDate, lastDate, nextAppointment);
  TRendRow rendering;
  // No later movement limits this one, so it lasts as long as the rendering; 0 remains when that
  // is open as well.
  if (lastDate == 0 && ReadRendering(renderingID, rendering)) lastDate = rendering.LastDate;
  return true;
}

Integer TpmStaff::GetAppointmentRates(Integer appointmentID, Integer firstDate, Integer lastDate, double* rates) {
  // begin and end point into this index, so it has to be held until the loop is over.
  const TAppointmentIndexPtr index = CheckRendHistoryCache();
  const auto [begin, end] = index->Of(appointmentID);
  if (begin == end) return -1;
  const Integer outOfStaff = ParamNameID(OutOfStaffParam);
  if (rates) *rates = 0;
  Integer result = -1, counted = 0;
  for (const THistRow* row = begin; row != end; ++row) {
    // The cheap test first: the start of the movement's period.
    const Integer start = FirstBound(row->UsedDate);
    if (start > lastDate) continue;
    TRendRow rendering;
    if (!ReadRendering(row->RenderingID, rendering)) continue;
    const Integer periodEnd = MovementEnd(*row, rendering.LastDate, rendering.FinalDate);
    // An end of 0 means the movement is still running, so it is never too early.
    if (periodEnd && periodEnd < firstDate) continue;
    // A movement marked as out of staff takes no share of the position's rates.
    if (ReadStaffParam(otRendHistory, row->ID, outOfStaff, 0) != 0) continue;
    result = rendering.ID;
    // Without rates the question is only who holds the position, and the first rendering found
    // answers it.
    if (!rates) {
      if (result) break;
      continue;
    }
    *rates += RenderingRates(rendering.RateCount);
    ++counted;
  }
  // With rates the result is -1 when nothing was counted, the rendering's ID for one movement and
  // 0 for several. Two counted movements thus give 0, with their sum in rates.
  if (rates && counted > 1) result = 0;
  return result;
}

}  // namespace staff
