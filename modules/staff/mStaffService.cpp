// IStaff and the module's queries over renderings, appointments and the
// history. Rows are copied under the read locks; subdivisions, persons and
// the object linker are asked after the locks are released (rule 1).
#include "mStaff.h"

#include "DataReadHolds.h"
#include "DepartsX.h"
#include "ObjLinksX.h"
#include "PayDays.h"
#include "PersonalX.h"
#include "Sectors.h"
#include "SectorsX.h"
#include "SrvUtils.h"
#include "StrUtils.h"
#include "XMLTree.h"
#include "XMLRequest.h"
#include "XMLTreeItf.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <unordered_map>

namespace staff {

using qrv::TDataManager;
using qrv::TDataReadHold;
using qrv::TDataWriteHold;

namespace {

// Adds to whatever the list holds already; callers that want only their own result clear the list
// before.
void Append(qrv::IList* list, const std::vector<Integer>& keys) {
  for (const Integer key : keys) list->Add(key);
}

// The keys a query has listed: open addressing over a table of a power of
// two slots that doubles at half load, so a look costs a probe or two and
// no allocation per key. 0 marks a free slot; the key 0 is kept aside.
// Measured against a reserved std::unordered_set (bench/Staff_bench.cpp,
// -O2): faster both on the whole staff and on one subdivision.
class TKeySet {
 public:
  // Ends for an absent key too: Insert keeps at least half of the slots free, so the probe in Find
  // meets a 0.
  bool Contains(Integer key) const { return key == 0 ? FZero : FSlots[Find(FSlots, key)] == key; }
  // True when the key was not in the set yet.
  bool Insert(Integer key) {
    // exchange hands back the old flag, so the first 0 answers true and later ones false. FCount
    // leaves this key out, as it takes no slot.
    if (key == 0) return !std::exchange(FZero, true);
    size_t slot = Find(FSlots, key);
    if (FSlots[slot] == key) return false;
    // With 64 slots the 33rd key makes 2 * 33 = 66 and the table goes to 128 first. The slot found
    // before is then void, since both the mask and the places of the keys have changed.
    if (2 * (FCount + 1) > FSlots.size()) {
      Grow();
      slot = Find(FSlots, key);
    }
    FSlots[slot] = key;
    ++FCount;
    return true;
  }

 private:
  // Gives the slot that holds the key, or the free slot where it belongs. Needs a table size that
  // is a power of two, for the mask, and at least one free slot, or the loop would not end.
  static size_t Find(const std::vector<Integer>& slots, Integer key) {
    const size_t mask = slots.size() - 1;
    // The cast through uint32_t keeps a negative key from being sign-extended. The slot is taken
    // from the upper half of the product, which depends on all the bits of the key.
    size_t slot = static_cast<size_t>((static_cast<uint64_t>(static_cast<uint32_t>(key)) * 0x9E3779B97F4A7C15ull) >> 32) & mask;
    while (slots[slot] != 0 && slots[slot] != key) slot = (slot + 1) & mask;
    return slot;
  }
  // The keys are placed anew, as their slots depend on the table size. FCount stays right because
  // no key is added or lost.
  void Grow() {
    std::vector<Integer> larger(FSlots.size() * 2);
    for (const Integer key : FSlots)
      if (key != 0) larger[Find(larger, key)] = key;
    FSlots.swap(larger);
  }

  // The parentheses matter: they make 64 zeros, that is 64 free slots, while braces would make a
  // single element of value 64.
  std::vector<Integer> FSlots = std::vector<Integer>(64);
  size_t FCount = 0;
  bool FZero = false;
};

// Visits the records the table's index files under the key, from the last
// to the first, until visit answers true (then true); the caller holds the
// table's read lock. The rows are read in place, not copied.
template <class Visit>
bool AnyFromLast(TDataManager* table, Integer key, Visit visit) {
  Integer first = 0, last = -1;
  if (!table->GetInt32Scope(key, first, last)) return false;
  for (Integer i = last; i >= first; --i)
    if (visit(table->GetRecord(i))) return true;
  return false;
}

}  // namespace

// ---- IStaff

WordBool TpmStaff::GetRenderingDates(Integer renderingID, Integer& firstDate, Integer& lastDate) {
  // Both dates are 0 when the rendering cannot be read. LastBound is applied after the comparison,
  // because the comparison needs the stored 0 to tell that a date is not set. With LastDate 500
  // and FinalDate 300 the end is 300.
  TRendRow row;
  firstDate = lastDate = 0;
  if (!ReadRendering(renderingID, row)) return plat::WordFalse;
  firstDate = FirstBound(row.FirstDate);
  lastDate = row.LastDate;
  if (lastDate && row.FinalDate && row.FinalDate < lastDate) lastDate = row.FinalDate;
  lastDate = LastBound(lastDate);
  return plat::WordTrue;
}

// Gives 0 when the position has no row, as unit is set only from within the lambda.
Integer TpmStaff::GetAppointmentDepartment(Integer appointmentID) {
  Integer unit = 0;
  ReadKeyed(FssAppointments, appointmentID, [&](const void* rec) { unit = FApp.UnitID->GetAsInteger(rec); });
  return unit;
}

double TpmStaff::GetRenderingRateCount(Integer renderingID) {
  TRendRow row;
  return ReadRendering(renderingID, row) ? RenderingRates(row.RateCount) : 0.0;
}

// Relies on the index giving a rendering's movements in the order of UsedDate: the walk stops at
// the first one after the date. For movements dated 100, 200 and 300, the date 250 gives the row
// of 200. The result points into the table, so the caller must hold the read lock of
// FssRendHistory until it is done with the row.
const void* TpmStaff::RowOnDateLocked(Integer renderingID, Integer onDate) {
  Integer first = 0, last = -1;
  if (!FssRendHistory->GetInt32Scope(renderingID, first, last)) return nullptr;
  const void* result = nullptr;
  for (Integer i = first; i <= last; ++i) {
    const void* rec = FssRendHistory->GetRecord(i);
    // The first movement is taken whatever its date, so the date 50 before movements of 100 and
    // 200 gives the row of 100. Callers that must not accept a later movement compare the date
    // themselves, as MovementIDOnDateLocked does.
    if (i > first && FHst.UsedDate->GetAsInteger(rec) > onDate) break;
    result = rec;
  }
  return result;
}

// The position of the last movement on or before the date, else of the
// first movement; 0 without movements.
Integer TpmStaff::AppointmentOnDateLocked(Integer renderingID, Integer onDate) {
  const void* rec = RowOnDateLocked(renderingID, onDate);
  return rec ? FHst.AppointmentID->GetAsInteger(rec) : 0;
}

// The history decides; the position in the rendering's own row serves only when the history gives
// 0. The hold on the history ends before ReadRendering is called.
Integer TpmStaff::GetRenderingAppointment(Integer renderingID, Integer onDate) {
  Integer result = 0;
  {
    TDataReadHold hold(FssRendHistory);
    result = AppointmentOnDateLocked(renderingID, onDate);
  }
  if (result) return result;
  TRendRow row;
  return ReadRendering(renderingID, row) ? row.AppointmentID : 0;
}

// Searches the person's renderings valid on the date in three grades: a movement of JobMode 0
// dated on or before it, then one of another mode, then one dated later. A mode 0 movement of 100
// therefore wins over a mode 1 movement of 200 for the date 250.
Integer TpmStaff::GetPersonAppointmentOnDate(Integer personID, Integer onDate) {
  if (!personID) return 0;
  Integer result = 0, last = 0;
  // Both tables are held over the whole search, since the renderings are read with the Locked
  // variant and the history rows are visited in place.
  qrv::TDataReadHolds hold({FssRenderings, FssRendHistory});
  for (const TRendRow& rendering : PersonRenderingsLocked(personID)) {
    if (FirstBound(rendering.FirstDate) > onDate || onDate > LastBound(rendering.LastDate)) continue;
    Integer mainJob = 0;
    const bool found = AnyFromLast(FssRendHistory, rendering.ID, [&](const void* rec) {
      const Integer app = FHst.AppointmentID->GetAsInteger(rec);
      // Noted before the date is tested, so that a person whose movements all lie after the date
      // still gets a position.
      last = app;
      if (FHst.UsedDate->GetAsInteger(rec) > onDate) return false;
      if (FHst.JobMode->GetAsInteger(rec) == 0) {
        mainJob = app;
        return true;
      }
      result = app;
      return false;
    });
    // A mode 0 movement ends the search at once; the person's remaining renderings are not looked
    // at.
    if (found) return mainJob;
  }
  return result ? result : last;
}

// Adds to the list without clearing it and puts the rendering itself first, before its row is
// read, so it is listed even if that read fails. The other renderings of the person follow when
// their department on the date yields the same value from GetDepartmentName.
WordBool TpmStaff::GetSiblingRenderings(Integer renderingID, qrv::IList* list, Integer onDate) {
  TComPtr<qrv::IDepartments> departs;
  if (!list || !CheckInterface(departs) || !departs) return plat::WordTrue;
  list->Add(renderingID);
  // Goes from the rendering to its position on the date, then to the position's unit, then to the
  // departments module. Neither of the first two steps leaves a lock held when the module is
  // asked.
  auto organisation = [&](Integer id) {
    return departs->GetDepartmentName(GetAppointmentDepartment(GetRenderingAppointment(id, onDate)));
  };
  const Integer org = organisation(renderingID);
  TRendRow own;
  if (!ReadRendering(renderingID, own)) return plat::WordTrue;
  for (const TRendRow& other : PersonRenderings(own.PersonID))
    if (other.ID != renderingID && organisation(other.ID) == org) list->Add(other.ID);
  return plat::WordTrue;
}

// False means only that no list was given; a person without renderings gives true and an empty
// list.
WordBool TpmStaff::GetPersonRenderings(Integer personID, qrv::IList* list, Integer firstDate, Integer lastDate) {
  if (!list) return plat::WordFalse;
  list->Clear();
  Append(list, GetPersonRenderingsForRange(nullptr, personID, firstDate, lastDate));
  return plat::WordTrue;
}

Integer TpmStaff::GetRenderingPerson(Integer renderingID) {
  TRendRow row;
  return ReadRendering(renderingID, row) ? row.PersonID : 0;
}

void TpmStaff::GetAppointmentRenderingList(Integer appointmentID, qrv::IList* list, Integer firstDate,
                                           Integer lastDate) {
  if (!list) return;
  list->Clear();
  Append(list, GetAppointmentRenderings(appointmentID, firstDate, lastDate));
}

void TpmStaff::GetDepartmentRenderingList(qrv::IClientSession* session, Integer departmentID, qrv::IList* list,
                                          Integer firstDate, Integer lastDate, Integer options) {
  if (!list) return;
  list->Clear();
  Append(list, GetDepartmentRenderings(SessionContext(session), departmentID, firstDate, lastDate, options));
}

// Unlike GetDepartmentRenderingList this does not clear the list. Persons are kept single within
// one call only, so two calls into one list can name a person twice.
void TpmStaff::GetDepartmentPersonList(qrv::IClientSession* session, Integer departmentID, qrv::IList* list,
                                       Integer firstDate, Integer lastDate, Integer options) {
  if (list) Append(list, GetDepartmentPersons(SessionContext(session), departmentID, firstDate, lastDate, options));
}

WordBool TpmStaff::GetSectionParams(TComPtr<qrv::IXMLNodes>& params) {
  params = qrv::NodeInterface(FSectionParams.get());
  return plat::ToWordBool(static_cast<bool>(params));
}

// Only the key of the name is read under the lock; its text is looked up after the release. An
// unknown position leaves the text empty.
void TpmStaff::GetAppointmentName(AnsiString& text, Integer appointmentID, qrv::IClientSession* session) {
  text.clear();
  Integer name = 0;
  {
    TDataReadHold hold(FssAppointments);
    void* rec = nullptr;
    if (!FssAppointments->FindInt32KeyBuffer(appointmentID, rec) || !rec) return;
    name = FApp.Name->GetAsInteger(rec);
  }
  // Stands in for the session's own context when no session is given. The cast below is not
  // checked at run time, so FApp.Name must really be a TIntValueField.
  qrv::TSessionContext context(session);
  text = static_cast<qrv::TIntValueField*>(FApp.Name)->StringFromID(name, session ? GetContext(session) : &context,
                                                                    -1, 0);
}

// The result of ParentOfType serves as the type index into the section parameters; JobModeName
// checks its range and leaves the text empty outside it.
void TpmStaff::GetJobModeName(AnsiString& text, Integer jobMode, Integer departmentID) {
  text.clear();
  TComPtr<qrv::IDepartments> departs;
  if (CheckInterface(departs) && departs) JobModeName(text, departs->ParentOfType(departmentID, false), jobMode);
}

// The second look under the write lock keeps one key per appointment when
// two sessions ask at once.
Integer TpmStaff::GetAppointmentSalaryBase(Integer appointmentID) {
  {
    // The usual case, a key already stored, needs the read lock only. The hold ends with this
    // block, before the write hold is asked for.
    TDataReadHold hold(FssAppointments);
    void* rec = nullptr;
    if (!FssAppointments->FindInt32KeyBuffer(appointmentID, rec) || !rec) return 0;
    if (const Integer base = FApp.SalaryBase->GetAsInteger(rec)) return base;
  }
  TDataWriteHold hold(FssAppointments);
  void* rec = nullptr;
  if (!FssAppointments->FindInt32KeyBuffer(appointmentID, rec) || !rec) return 0;
  if (const Integer base = FApp.SalaryBase->GetAsInteger(rec)) return base;
  // Drawn from the key generator of the renderings, not from that of the positions.
  const Integer key = FssRenderings->GenerateKey();
  FApp.SalaryBase->SetAsInteger(rec, key);
  // When the row cannot be stored, the key is taken out of it again before NotStored is called, so
  // the record does not keep a key that was never saved.
  if (!FssAppointments->ModifyRecord(rec)) {
    FApp.SalaryBase->Clear(rec);
    NotStored(FssAppointments);
  }
  return key;
}

Integer TpmStaff::ChangeRendering(qrv::IClientSession* session, Integer appointmentID, Integer personID,
                                  Integer renderingID, Integer firstDate, Integer lastDate, Integer optionalInfo,
                                  Integer document, Integer jobMode, Integer rateCount, WordBool newRendering) {
  return ChangeRendering(SessionContext(session), appointmentID, personID, renderingID, firstDate, lastDate,
                         optionalInfo, document, jobMode, rateCount, newRendering != 0);
}

// Adds to the list without clearing it and hands the same pointer back, null included.
qrv::IList* TpmStaff::GetDepartmentAppointmentList(qrv::IList* list, qrv::IClientSession* session,
                                                   Integer departmentID, Integer options) {
  if (list) Append(list, GetDepartmentAppointments(SessionContext(session), departmentID, options));
  return list;
}

// Returns normally when the linker allows the deletion, or when there is no linker to ask;
// otherwise throws EWorkFlowError with the linker's reason.
void TpmStaff::CheckRenderingUnused(qrv::IClientSession* session, Integer renderingID) {
  TComPtr<qrv::IObjectLinker> linker;
  if (!CheckInterface(linker) || !linker) return;
  qrv::TXMLNodes nodes;
  nodes.SetIntVal("First", otRendering);
  nodes.SetIntVal("Last", otRendering);
  // The interface refers to the local nodes and is declared after them, so it is released before
  // they are destroyed.
  TComPtr<qrv::IXMLNodes> info = qrv::NodeInterface(&nodes);
  if (linker->CanDeleteObject(session, otRendering, renderingID, info.Get())) return;
  // The same nodes carry the question in and the answer out. The reason is appended to the general
  // message only when it has text.
  const AnsiString reason = nodes.Content();
  throw qrv::EWorkFlowError(reason.empty() ? AnsiString(SRenderingInUse) : AnsiString(SRenderingInUse) + ": " + reason);
}

// ---- queries

void TpmStaff::NextChangeLocked(Integer renderingID, Integer onDate, Integer& endDate, Integer& nextAppointment) {
  // Looks for the first movement dated on or after onDate and reports the one that follows it.
  // With movements of 100, 200 and 300 and onDate 200, endDate is the day before 300 and
  // nextAppointment is the position of the movement of 300. Both stay 0 when the movement found is
  // the last, or when none is found.
  endDate = nextAppointment = 0;
  Integer first = 0, last = -1;
  if (!FssRendHistory->GetInt32Scope(renderingID, first, last)) return;
  for (Integer i = first; i <= last; ++i) {
    if (FHst.UsedDate->GetAsInteger(FssRendHistory->GetRecord(i)) < onDate) continue;
    if (i < last) {
      const void* next = FssRendHistory->GetRecord(i + 1);
      endDate = DayBefore(FHst.UsedDate->GetAsInteger(next));
      nextAppointment = FHst.AppointmentID->GetAsInteger(next);
    }
    return;
  }
}

void TpmStaff::RenderingNextChange(Integer renderingID, Integer onDate, Integer& endDate, Integer& nextAppointment) {
  TDataReadHold hold(FssRendHistory);
  NextChangeLocked(renderingID, onDate, endDate, nextAppointment);
}

Integer TpmStaff::LastHistoryIDOnDate(TStaffContext* context, Integer renderingID, Integer onDate) {
  // A date of 0 stands for the working date of the context; without a context it stays 0.
  if (!onDate) onDate = context ? context->WorkingDate() : 0;
  TDataReadHold hold(FssRendHistory);
  return MovementIDOnDateLocked(renderingID, onDate);
}

// Refuses the fallback of RowOnDateLocked to a later first movement. With movements of 100 and 200
// the date 50 gives 0 here, while AppointmentOnDateLocked gives the position of the movement of
// 100.
Integer TpmStaff::MovementIDOnDateLocked(Integer renderingID, Integer onDate) {
  const void* rec = RowOnDateLocked(renderingID, onDate);
  return rec && FHst.UsedDate->GetAsInteger(rec) <= onDate ? FHst.ID->GetAsInteger(rec) : 0;
}

// Before the first movement this gives that movement's mode. A rendering without movements gives
// 0, which cannot be told from a real mode 0.
Integer TpmStaff::RenderingJobMode(Integer renderingID, Integer onDate) {
  TDataReadHold hold(FssRendHistory);
  const void* rec = RowOnDateLocked(renderingID, onDate);
  return rec ? FHst.JobMode->GetAsInteger(rec) : 0;
}

// Leaves the text empty for a type or a mode out of range and for a type without a "Values" node.
void TpmStaff::JobModeName(AnsiString& text, Integer typeIndex, Integer jobMode) {
  text.clear();
  if (typeIndex < 0 || typeIndex >= FSectionParams->NodeCount()) return;
  qrv::TXMLNodes* values = FSectionParams->GetNode(typeIndex)->NodeByName("Values", false);
  if (values && jobMode >= 0 && jobMode < values->Count()) text = values->Strings(jobMode);
}

// The reverse of JobModeName. The two failures differ: a type index out of range gives 0, while a
// type without values or an unknown text gives -1.
Integer TpmStaff::JobModeIndex(Integer typeIndex, const AnsiString& text) {
  if (typeIndex < 0 || typeIndex >= FSectionParams->NodeCount()) return 0;
  qrv::TXMLNodes* values = FSectionParams->GetNode(typeIndex)->NodeByName("Values", false);
  if (!values) return -1;
  for (Integer i = 0; i < values->Count(); ++i)
    if (values->Strings(i) == text) return i;
  return -1;
}

// Walks the movements of the positions in their order. The dates of a
// movement and, unless it is its rendering's last, the end of its period
// come with the index row, so a movement outside the period, or whose key
// is listed already, costs no look-up of its rendering.
TpmStaff::TKeys TpmStaff::MovementWalk(const TKeys& appointments, Integer firstDate, Integer lastDate,
                                       bool histories) {
  TKeys keys;
  if (appointments.empty() || !FssRendHistory->Active()) return keys;
  firstDate = FirstBound(firstDate);
  lastDate = LastBound(lastDate);
  // Also true for a reversed period when either bound is met.
  auto overlaps = [&](Integer start, Integer end) {
    // Comes down to this: the movement ends no earlier than the smaller bound and starts no later
    // than the larger. For the period 100 to 200, a movement from 150 to 300 passes and one from
    // 210 on does not.
    end = LastBound(end);
    return (end >= firstDate || end >= lastDate) && (start <= firstDate || start <= lastDate);
  };
  // Fetched before the lock on the renderings is taken, as in GetRealDateRanges. The pointer is
  // kept for the whole walk because begin and end point into the index.
  const TAppointmentIndexPtr index = CheckRendHistoryCache();
  TDataReadHold hold(FssRenderings);
  TKeySet seen;
  for (const Integer appointment : appointments) {
    const auto [begin, end] = index->Of(appointment);
    for (const THistRow* row = begin; row != end; ++row) {
      const Integer start = FirstBound(row->UsedDate);
      if (!overlaps(start, row->NextChangeEnd)) continue;
      // For histories each movement has a key of its own; otherwise several movements of one
      // rendering share its key, and the first that passes decides its place in the result.
      const Integer key = histories ? row->ID : row->RenderingID;
      // Only looks and does not insert yet: this movement may still be refused below, and a key
      // entered too early would hide a later movement of the same rendering that does overlap.
      if (seen.Contains(key)) continue;
      void* rec = nullptr;
      if (!FssRenderings->FindInt32KeyBuffer(row->RenderingID, rec) || !rec) continue;
      // Without a following change, the end of the movement depends on the dates of its rendering,
      // so the overlap is tested again with the end that MovementEnd works out.
      if (!row->NextChangeEnd &&
          !overlaps(start, MovementEnd(*row, FRnd.LastDate->GetAsInteger(rec), FRnd.FinalDate->GetAsInteger(rec))))
        continue;
      seen.Insert(key);
      keys.push_back(key);
    }
  }
  return keys;
}

TpmStaff::TKeys TpmStaff::GetAppointmentRenderings(Integer appointmentID, Integer firstDate, Integer lastDate) {
  return MovementWalk({appointmentID}, firstDate, lastDate, false);
}

TpmStaff::TKeys TpmStaff::GetAppointmentRendHistories(Integer appointmentID, Integer firstDate, Integer lastDate) {
  return MovementWalk({appointmentID}, firstDate, lastDate, true);
}

// The persons in the order of their first rendering.
TpmStaff::TKeys TpmStaff::PersonsOf(const TKeys& renderings) {
  TKeys persons;
  TKeySet seen;
  // The walk that listed the renderings has released its own hold by now, so a rendering may have
  // gone in between; it is then passed over.
  TDataReadHold hold(FssRenderings);
  for (const Integer id : renderings) {
    void* rec = nullptr;
    if (!FssRenderings->FindInt32KeyBuffer(id, rec) || !rec) continue;
    const Integer person = FRnd.PersonID->GetAsInteger(rec);
    if (seen.Insert(person)) persons.push_back(person);
  }
  return persons;
}

TpmStaff::TKeys TpmStaff::GetAppointmentPersons(Integer appointmentID, Integer firstDate, Integer lastDate) {
  return PersonsOf(GetAppointmentRenderings(appointmentID, firstDate, lastDate));
}

// With options 0 the list is the department itself and the departments module is not asked. False
// means that the module was needed and not available; the list is empty then.
bool TpmStaff::ListDepartments(TStaffContext* context, Integer departmentID, Integer options, TKeys& departments) {
  departments = {departmentID};
  if (options == 0) return true;
  departments.clear();
  TComPtr<qrv::IDepartments> departs;
  if (!CheckInterface(departs) || !departs) return false;
  // Declared before the adapter, which writes into it, so that it outlives the adapter. Its
  // pointer-sized items are department keys, not addresses, and are cast back to integers below.
  qrv::TItems items;
  TComPtr<qrv::IList> list(plat::Construct<qrv::TListAdapter>(&items));
  departs->GetDepartmentList(context ? context->Session() : nullptr, departmentID, list.Get(), options);
  for (Integer i = 0; i < items.Count(); ++i)
    departments.push_back(static_cast<Integer>(reinterpret_cast<intptr_t>(items.Items(i))));
  return true;
}

// The positions come in the order of the departments given, then in index order within each. A
// department named twice gives its positions twice: MovementWalk drops the repeated keys,
// GetRealDateRanges does not.
std::vector<TPosition> TpmStaff::PositionsOf(const TKeys& departments) {
  std::vector<TPosition> positions;
  TDataReadHold hold(FssAppointments);
  for (const Integer department : departments) {
    Integer first = 0, last = -1;
    if (!FssAppointments->GetInt32Scope(department, first, last)) continue;
    for (Integer i = first; i <= last; ++i) {
      const void* rec = FssAppointments->GetRecord(i);
      positions.push_back({FApp.ID->GetAsInteger(rec), FApp.Name->GetAsInteger(rec), department});
    }
  }
  return positions;
}

TpmStaff::TKeys TpmStaff::GetDepartmentAppointments(TStaffContext* context, Integer departmentID, Integer options) {
  TKeys keys, departments;
  // The module is asked for even with options 0, where ListDepartments would do without it, so the
  // result is empty whenever the module is not available.
  TComPtr<qrv::IDepartments> departs;
  if (!CheckInterface(departs) || !departs || !ListDepartments(context, departmentID, options, departments))
    return keys;
  for (const TPosition& position : PositionsOf(departments)) keys.push_back(position.ID);
  return keys;
}

// The departments module is done with before MovementWalk takes its lock: the argument, with all
// the positions, is complete by then.
TpmStaff::TKeys TpmStaff::GetDepartmentRenderings(TStaffContext* context, Integer departmentID, Integer firstDate,
                                                  Integer lastDate, Integer options) {
  return MovementWalk(GetDepartmentAppointments(context, departmentID, options), firstDate, lastDate, false);
}

TpmStaff::TKeys TpmStaff::GetDepartmentPersons(TStaffContext* context, Integer departmentID, Integer firstDate,
                                               Integer lastDate, Integer options) {
  return PersonsOf(GetDepartmentRenderings(context, departmentID, firstDate, lastDate, options));
}

TpmStaff::TKeys TpmStaff::GetDepartmentRendHistories(TStaffContext* context, Integer departmentID,
                                                     Integer firstDate, Integer lastDate, Integer options) {
  return MovementWalk(GetDepartmentAppointments(context, departmentID, options), firstDate, lastDate, true);
}

// Searches the person's renderings from the last to the first, and the movements of each likewise,
// and stops at the first one dated before the given movement. If one rendering has movements of
// 100 and 200 and the next of 300 and 400, the movement before that of 300 is that of 200. Gives 0
// if there is none.
Integer TpmStaff::GetPriorHistoryID(TStaffContext*, Integer rendHistoryID, Integer personID) {
  qrv::TDataReadHolds hold({FssRenderings, FssRendHistory});
  // Stays when the given movement is not found; the search then begins from the person's latest
  // rendering with its last movement dated before OpenLast.
  Integer reference = OpenLast;
  void* rec = nullptr;
  if (FssRendHistory->FindInt32KeyBuffer(rendHistoryID, rec) && rec) reference = FHst.UsedDate->GetAsInteger(rec);
  Integer prior = 0;
  auto before = [&](const void* row) {
    // Strictly earlier, so neither the given movement nor another of the same day counts as prior.
    if (FHst.UsedDate->GetAsInteger(row) >= reference) return false;
    prior = FHst.ID->GetAsInteger(row);
    return true;
  };
  // The inner answer is passed on, so a hit ends the walk over the renderings as well.
  AnyFromLast(FssRenderings, personID, [&](const void* rendering) {
    return AnyFromLast(FssRendHistory, FRnd.ID->GetAsInteger(rendering), before);
  });
  return prior;
}

// Of the renderings valid on the date, picks the one that began last before it: starts of 100 and
// 180 with the date 200 give distances 100 and 20, and the second wins. A jobMode of -1 accepts
// every mode.
bool TpmStaff::RenderingOfPerson(TStaffContext* context, Integer personID, Integer onDate, Integer jobMode,
                                 Integer& renderingID, Integer& appointmentID, Integer& firstDate, Integer& lastDate) {
  renderingID = firstDate = lastDate = 0;
  // appointmentID works both ways: on entry it is the position wanted, 0 for any, and on success
  // the position found. It is saved here because a hit overwrites it, and without a hit it keeps
  // the caller's value.
  const Integer filter = appointmentID;
  if (!onDate) onDate = context ? context->WorkingDate() : 0;
  Integer best = 0x40000000;
  bool result = false;
  for (const TRendRow& row : PersonRenderings(personID)) {
    const Integer first = row.FirstDate, last = LastBound(row.LastDate);
    if (first > onDate || onDate > last) continue;
    // Taken in 64 bits so that the subtraction cannot overflow. A first date of 0 makes the
    // distance the whole onDate, so a rendering with a known, later start is preferred.
    const plat::Int64 distance = static_cast<plat::Int64>(onDate) - first;
    // On equal distances the rendering met first stays.
    if (distance < 0 || distance >= best) continue;
    // The rendering's row keeps the latest position; the mode and the
    // position it is held in on the date are those of the movement then.
    Integer mode = 0, appointment = row.AppointmentID;
    {
      TDataReadHold hold(FssRendHistory);
      if (const void* rec = RowOnDateLocked(row.ID, onDate)) {
        mode = FHst.JobMode->GetAsInteger(rec);
        appointment = FHst.AppointmentID->GetAsInteger(rec);
      }
    }
    // Tested before best is lowered, so a nearer rendering in the wrong mode or position does not
    // shut out a farther one that fits.
    if ((jobMode != -1 && mode != jobMode) || (filter != 0 && appointment != filter)) continue;
    result = true;
    best = static_cast<Integer>(distance);
    renderingID = row.ID;
    appointmentID = appointment;
    firstDate = first;
    lastDate = last;
  }
  return result;
}

// ---- real date ranges

namespace {

// Makes the row of the key current. The relation was emptied first, so a
// key not remembered has no row; a remembered one is at its position
// unless the relation keeps an order of its own, and is searched then.
bool FindRow(qrv::IRelation* rows, const std::unordered_map<Integer, Integer>& known, const char* name, Integer key) {
  // Answers false without moving the current row when the key is not remembered. On true the found
  // row is current, which the caller's Edit relies on.
  const auto it = known.find(key);
  if (it == known.end()) return false;
  if (it->second < rows->Get_Count()) {
    rows->Set_RecordIndex(it->second);
    if (rows->SearchSector(name, plat::WordTrue)->Get_AsInteger() == key) return true;
  }
  // Locate with flag 1 makes the found row current.
  return rows->Locate(name, plat::TVariant(key), 1) >= 0;
}

}  // namespace

// Fills the relation with one row per rendering, or per person if mergeByPerson is set. Most
// sectors are addressed by number, so the relation must keep their order; only the two real dates
// are optional.
void TpmStaff::GetRealDateRanges(qrv::IList* departments, qrv::IRelation* rows, Integer firstDate, Integer lastDate,
                                 Integer, WordBool mergeByPerson, Integer tabPrefix) {
  TComPtr<qrv::IPersonal> personal;
  if (!departments || !rows || !CheckInterface(personal) || !personal) return;
  // The tag of sector 4 tells what the caller wants there: the name key of the position or the key
  // of the position itself.
  const bool byName = rows->Get_Sector(4)->Get_Tag() == otPositionClass;
  TComPtr<qrv::ISector> realFirst = rows->SearchSector("RealFirstDate", plat::WordFalse);
  TComPtr<qrv::ISector> realLast = rows->SearchSector("RealLastDate", plat::WordFalse);
  while (rows->Get_RecordCount() > 0) {
    rows->First();
    rows->Delete();
  }
  // The movements are collected under the locks first; the persons module
  // is asked after.
  struct TFound {
    // Holds copies, because the record pointers must not be used once the lock on the renderings
    // is released. The members are filled by position further down, so their order must match that
    // initializer.
    THistRow Row;
    Integer Department = 0;
    Integer End = 0;
    TRendRow Rendering;
    Integer Appointment = 0;
  };
  std::vector<TFound> found;
  TKeys keys;
  for (Integer d = 0; d < departments->Get_Count(); ++d) keys.push_back(static_cast<Integer>(departments->Get_Item(d)));
  const std::vector<TPosition> positions = PositionsOf(keys);
  const TAppointmentIndexPtr index = CheckRendHistoryCache();
  {
    TDataReadHold hold(FssRenderings);
    for (const TPosition& position : positions) {
      const auto [begin, end] = index->Of(position.ID);
      for (const THistRow* row = begin; row != end; ++row) {
        // Movements that begin after the period are dropped before the rendering is looked up;
        // those that ended before it can be dropped only once the end is known.
        if (row->UsedDate > LastBound(lastDate)) continue;
        void* rec = nullptr;
        if (!FssRenderings->FindInt32KeyBuffer(row->RenderingID, rec) || !rec) continue;
        TFound item{*row, position.UnitID, 0, RenderingOf(rec), byName ? position.Name : position.ID};
        item.End = MovementEnd(*row, item.Rendering.LastDate, item.Rendering.FinalDate);
        // An end of 0 is an open one and is never before the period.
        if (item.End && item.End < FirstBound(firstDate)) continue;
        found.push_back(item);
      }
    }
  }
  // Rows this call appended, by rendering and by person: a search of the
  // relation for every movement would grow with the square of the rows.
  std::unordered_map<Integer, Integer> byRendering, byPerson;
  // A date of 0 is written as an empty sector, and a sector the relation lacks is skipped.
  auto setDate = [](qrv::ISector* sector, Integer value) {
    if (!sector) return;
    if (value)
      sector->Set_AsInteger(value);
    else
      sector->Clear();
  };
  for (const TFound& item : found) {
    const Integer person = item.Rendering.PersonID;
    Integer tabNum = 0;
    AnsiString name;
    WordBool dismissed = 0;
    // Asked as of firstDate; movements of persons the module gives no information on are left out.
    if (!personal->GetPersonInfo(person, firstDate, tabNum, name, dismissed)) continue;
    qrv::TTabNumber tab;
    tab.Value = tabNum;
    // A tabPrefix of -1 accepts every number.
    if (tabPrefix != -1 && tab.Prefix() != tabPrefix) continue;
    const Integer start = item.Row.UsedDate;
    // The rendering is looked for first, then the person when merging. A hit also makes the row
    // current, so nothing may move the relation between this and Edit.
    bool exists = FindRow(rows, byRendering, "RenderingID", item.Row.RenderingID) ||
                  (mergeByPerson && FindRow(rows, byPerson, "PersonID", person));
    if (exists) {
      rows->Edit();
    } else {
      rows->Append();
      rows->Get_Sector(0)->Set_AsInteger(item.Row.RenderingID);
      rows->Get_Sector(1)->Set_AsInteger(person);
      rows->Get_Sector(2)->Set_AsInteger(tabNum);
      rows->Get_Sector(3)->Set_AsString(name);
      rows->Get_Sector(8)->Set_AsInteger(item.Rendering.RateCount);
      rows->Get_Sector(9)->Set_AsInteger(item.Row.JobMode);
      rows->Get_Sector(10)->Set_AsInteger(item.Row.ID);
    }
    // These four sectors are overwritten by each movement and end up describing the last one
    // handled, while the sectors set on Append keep the values of the first.
    setDate(rows->Get_Sector(5).Get(), start);
    setDate(rows->Get_Sector(6).Get(), item.End);
    rows->Get_Sector(4)->Set_AsInteger(item.Appointment);
    rows->Get_Sector(7)->Set_AsInteger(item.Department);
    if (!exists) {
      setDate(realFirst.Get(), start);
      setDate(realLast.Get(), item.End);
    } else {
      // The real dates only widen. Movements from 100 to 199 and from 200 with an open end leave
      // 100 as the first date and an empty last date.
      if (realFirst && (realFirst->Get_AsInteger() == 0 || realFirst->Get_AsInteger() > start))
        setDate(realFirst.Get(), start);
      // An empty last date reads as 0 and means an open end, so no later movement may close it
      // again.
      if (realLast && realLast->Get_AsInteger() != 0 && (item.End == 0 || item.End > realLast->Get_AsInteger()))
        setDate(realLast.Get(), item.End);
    }
    rows->Post();
    if (!exists) {
      // Taken after Post, for appended rows only. A rendering merged into a person's row is not
      // remembered under its own key; its later movements find the row through the person.
      const Integer index = rows->Get_RecordIndex();
      byRendering.emplace(item.Row.RenderingID, index);
      byPerson.emplace(person, index);
    }
  }
}

}  // namespace staff
