// The three grids of the staff editor through the book manager "bmMain":
// which table backs an image, which records it lists for the session's
// period, what a new position starts with, which grid changes the user may
// make, and the computed columns of movement and position rows.
#include "mStaff.h"

#include "DataMan.h"
#include "DateTime.h"
#include "DepartsX.h"
#include "FieldKinds.h"
#include "FormatText.h"
#include "GridRights.h"
#include "PayDays.h"
#include "PersonParamsX.h"
#include "PersonalX.h"
#include "PrjDataMan.h"
#include "XMLRequest.h"
#include "XMLTree.h"
#include "uStaffImage.h"
#include "uStaffTexts.h"

#include <cmath>

namespace staff {

using qrv::TDataReadHold;

const char* const SAppointmentInUse = "Должность используется в назначениях (Штатное расписание)";

namespace {

// Gives null for an image that has no context yet, so callers must allow for a missing session.
qrv::IClientSession* SessionOf(qrv::TBookImage* image) {
  return image->Context() ? image->Context()->Session() : nullptr;
}

}  // namespace

// Adds to the movements table columns that are worked out per image and not stored.
// HistoryImageValues gathers its values under the same names, such as RateCount or TabNum, so a
// column must be renamed in both places.
void TpmStaff::AddGridColumns() {
  // The calculated kind also matters to parameters: IntegerColumn accepts only fkData fields, so
  // SetStaffParam does not write into these columns.
  auto calculated = [](qrv::TDataField* field) { field->SetFieldKind(plat::fkCalculated); };
  for (const char* name : {"FirstDate", "LastDate", "FinalDate"})
    calculated(qrv::AddLabelledField<qrv::TIntDateField>(FssRendHistory, name, nullptr));
  calculated(qrv::AddLabelledField<qrv::TIntegerDataField>(FssRendHistory, "RateCount", nullptr));
  auto* person = qrv::AddLabelledField<qrv::TPrjTypeField>(FssRendHistory, "PersonID", nullptr);
  person->SetTag(otPerson);
  person->SetStrGUID(PersonsGUID);
  calculated(person);
  for (const char* name : {"FirstMode", "FinalMode"})
    calculated(qrv::AddLabelledField<qrv::TIntegerDataField>(FssRendHistory, name, nullptr));
  auto* tabNum = qrv::AddLabelledField<qrv::TStringDataField>(FssRendHistory, "TabNum", nullptr);
  tabNum->SetFieldSize(10);
  calculated(tabNum);
  calculated(qrv::AddLabelledField<qrv::TIntegerDataField>(FssRendHistory, "NextAppointment", nullptr));
  auto* nextName = qrv::AddLabelledField<qrv::TStringDataField>(FssRendHistory, "NextAppointName", nullptr);
  nextName->SetFieldSize(32);
  calculated(nextName);
}

// An image without an object type is the renderings grid; the handlers below rely on this default.
Integer TpmStaff::GridType(const qrv::TBookImage* image) {
  return image->ObjType() ? image->ObjType() : otRendering;
}

// Connects the book manager to the module. PrepareImage computes keys and values when a request is
// checked, and ResetImage later turns the keys into records. The handlers capture this, so they
// must not be called once the module is gone.
void TpmStaff::AssignGridEvents() {
  // PrepareImage casts images to TStaffImage, so the manager has to create that class; other
  // images would be left unprepared.
  FbmMain->SetBookImageClass(&qrv::NewBookImage<TStaffImage>);
  FbmMain->OnAssignImageManager = [this](qrv::TBookImage* image, Integer objType) {
    // Only movements and positions are given a table here; a renderings image keeps the one it
    // already has.
    if (objType == otRendHistory) image->SetDataMan(FssRendHistory);
    if (objType == otAppointment) image->SetDataMan(FssAppointments);
    image->OnCheckRequest = [this, image](qrv::TDataImage*, qrv::TXMLNodes* tree, Integer phase) {
      // The right is checked in phase 1 and only when the request carries a tree, since the needed
      // right is derived from that tree.
      if (phase == 1 && tree) CheckWriteRights(SessionOf(image), image->SectionID(), qrv::NeededGridRight(tree));
    };
  };
  FbmMain->OnCheckImageRequest = [this](qrv::TBookImage* image, qrv::IXMLRequest*) {
    if (auto* staffImage = dynamic_cast<TStaffImage*>(image)) PrepareImage(staffImage);
  };
  FbmMain->OnResetDataImage = [this](qrv::TBookImage* image, plat::TList* buffers, qrv::IClientSession*) {
    if (buffers) ResetImage(image, buffers);
  };
  FbmMain->OnNewImageRecord = [this](qrv::TBookImage* image, void* buffer, qrv::TXMLNodes*, qrv::IClientSession*) {
    // A new position belongs to the subdivision whose grid it is added to: the image's group is
    // the subdivision here, as it is in PrepareImage.
    if (GridType(image) == otAppointment) FApp.UnitID->SetAsInteger(buffer, image->GroupID());
  };
  FbmMain->OnDeleteImageRecord = [this](qrv::TBookImage* image, void* buffer) {
    // Throwing stops the deletion while movements still refer to the position. The CanDelete
    // column applies the same test in advance.
    if (GridType(image) == otAppointment && !AppointmentUnused(FApp.ID->GetAsInteger(buffer)))
      throw qrv::EWorkFlowError(SAppointmentInUse);
  };
}

// The movements and positions grids: keys and computed columns for the
// context's period, with no lock held (see uStaffImage.h).
void TpmStaff::PrepareImage(TStaffImage* image) {
  auto* context = dynamic_cast<TStaffContext*>(image->Context());
  const Integer type = GridType(image);
  // The renderings grid is left out because ResetImage works out its keys itself.
  if (!context || (type != otRendHistory && type != otAppointment)) return;
  std::vector<Integer> keys;
  std::unordered_map<Integer, TImageValues> values;
  TComPtr<qrv::IPersonal> personal;
  // Without the persons module the rows are still listed, but no computed values are gathered.
  const bool withValues = CheckInterface(personal) && personal;
  if (type == otRendHistory) {
    keys = GetAppointmentRendHistories(image->GroupID(), context->ObjFD, context->ObjLD);
    if (withValues)
      for (const Integer key : keys) values[key] = HistoryImageValues(context, personal.Get(), key);
  } else {
    // The subdivision's positions are narrowed to those that AppointmentListed accepts for the
    // period; values are then computed for these alone.
    for (const Integer key : GetDepartmentAppointments(context, image->GroupID(), 0))
      if (AppointmentListed(context, key)) keys.push_back(key);
    if (withValues)
      for (const Integer key : keys) values[key] = AppointmentImageValues(context, personal.Get(), key);
  }
  image->SetPrepared(std::move(keys), std::move(values));
}

// Runs under the framework's read lock of the image's table.
void TpmStaff::ResetImage(qrv::TBookImage* image, plat::TList* buffers) {
  auto* context = dynamic_cast<TStaffContext*>(image->Context());
  qrv::TDataManager* table = image->DataMan();
  std::vector<Integer> keys;
  if (GridType(image) == otRendering) {
    TComPtr<qrv::IDepartments> departs;
    if (!context || !CheckInterface(departs) || !departs) return;
    const bool all = context->ShowAllRenderings();
    // An open bound is replaced by the working date, so with both bounds open the grid shows a
    // single day. Showing all renderings passes 0 for both bounds instead.
    const Integer first = all ? 0 : (context->ObjFD ? context->ObjFD : context->WorkingDate());
    const Integer last = all ? 0 : (context->ObjLD ? context->ObjLD : context->WorkingDate());
    keys = GetDepartmentRenderings(context, image->GroupID(), first, last, 0);
  } else if (auto* staffImage = dynamic_cast<TStaffImage*>(image)) {
    // For movements and positions nothing is computed under the lock; the keys are those stored by
    // PrepareImage, which must have run for this image first.
    keys = staffImage->PreparedKeys();
  }
  TDataReadHold hold(table);
  for (const Integer key : keys) {
    void* rec = nullptr;
    // A record may have been deleted since its key was gathered, so a key that is no longer found
    // is skipped.
    if (table->FindInt32KeyBuffer(key, rec) && rec) buffers->Add(rec);
  }
}

// Open positions and those that reach into the period or hold a counted
// rendering in it.
bool TpmStaff::AppointmentListed(TStaffContext* context, Integer appointmentID) {
  Integer first = 0, last = 0;
  if (!AppointmentDates(appointmentID, first, last)) return false;
  // A start with no end, such as first 300 and last 0, meets first >= last and is listed whatever
  // the period.
  if ((first == 0 && last == 0) || first >= last) return true;
  // This comes before the date comparison so that a position held outside its own dates remains
  // visible.
  if (GetAppointmentRates(appointmentID, context->ObjFD, context->ObjLD, nullptr) != -1) return true;
  // Plain overlap with both ends included: a position dated 100 to 200 is listed for the period
  // 150 to 250, since 200 >= 150 and 100 <= 250.
  return last >= context->ObjFD && first <= context->ObjLD;
}

// Gathers the computed cells of one movement from its rendering, the person and the person's next
// rendering. The result is empty if the movement or its rendering cannot be read, and single
// values that are zero or unavailable are mostly left out.
TImageValues TpmStaff::HistoryImageValues(TStaffContext* context, qrv::IPersonal* personal, Integer historyID) {
  TImageValues values;
  THistRow row;
  TRendRow rendering;
  if (!ReadHistoryRow(historyID, row) || !ReadRendering(row.RenderingID, rendering)) return values;
  if (rendering.RateCount)
    values.push_back({"RateCount", plat::FloatToStr(RenderingRates(rendering.RateCount)), rendering.RateCount});
  const Integer person = rendering.PersonID;
  qrv::TTabNumber tab;
  if (person) {
    values.push_back({"PersonID", personal->GetPersonName(person, 0, 0), person});
    // The parsed number is kept beyond this block because its prefix is needed for the job mode's
    // name below.
    tab = TabNumOf(personal->GetTabNumber(person));
    values.push_back({"TabNum", TabNumText(tab.Value), tab.Number()});
  }
  const std::pair<const char*, Integer> dates[] = {
      {"FirstDate", rendering.FirstDate}, {"LastDate", rendering.LastDate}, {"FinalDate", rendering.FinalDate}};
  // Dates go in as numbers with an empty text, and open ones, stored as 0, are omitted.
  for (const auto& [name, date] : dates)
    if (date) values.push_back({name, AnsiString(), date, true});
  TComPtr<qrv::IPersonParams> params;
  if (CheckInterface(params) && params) {
    // The rendering counts as entry into work when its first date is itself the start of the
    // person's work range. If the range for date 500 starts at 500 the text is "Поступление"; if
    // it starts at 450 it is "Назначение". The last date is tested against the range's end in the
    // same way.
    const bool entry =
        rendering.FirstDate && params->GetWorkRangeDate(person, rendering.FirstDate, 0) == rendering.FirstDate;
    const bool dismissal =
        rendering.LastDate && params->GetWorkRangeDate(person, rendering.LastDate, 1) == rendering.LastDate;
    values.push_back({"FirstMode", entry ? "Поступление" : "Назначение", entry ? 1 : 0});
    values.push_back({"FinalMode", dismissal ? "Увольнение" : "Снятие", dismissal ? 1 : 0});
    AnsiString mode;
    JobModeName(mode, tab.Prefix(), row.JobMode);
    values.push_back({"JobMode", mode, row.JobMode});
  }
  // Stops at the first rendering that begins later than this one, so the order given by
  // PersonRenderings decides which is next. Renderings with the same start date are passed over.
  for (const TRendRow& next : PersonRenderings(person)) {
    if (next.ID == rendering.ID || next.FirstDate <= rendering.FirstDate) continue;
    values.push_back(
        {"NextAppointment", AppointmentNameText(next.AppointmentID, context->Session()), next.AppointmentID});
    // NextID is the first movement of the next rendering, and is left out if that rendering has
    // none.
    const std::vector<THistRow> history = History(next.ID);
    if (!history.empty()) values.push_back({"NextID", AnsiString(), history.front().ID});
    break;
  }
  return values;
}

TImageValues TpmStaff::AppointmentImageValues(TStaffContext* context, qrv::IPersonal* personal,
                                              Integer appointmentID) {
  TImageValues values;
  double rates = 0;
  // A positive answer is the ID of a rendering, whose person is shown by name. With 0 the total is
  // shown instead, for example "Занято: 2" for 2 rates, and with -1 the cell is left out.
  const Integer holder = GetAppointmentRates(appointmentID, context->ObjFD, context->ObjLD, &rates);
  if (holder > 0)
    values.push_back({"PersonRates", personal->GetPersonName(GetRenderingPerson(holder), 1, 0)});
  else if (holder == 0)
    values.push_back({"PersonRates", "Занято: " + plat::FloatToStr(rates)});
  values.push_back({"CanDelete", AnsiString(), AppointmentUnused(appointmentID) ? 1 : 0});
  if (rates != 0) values.push_back({"Rates", plat::FloatToStr(rates)});
  bool isNull = true;
  // The null flag separates a count of zero, which is shown, from an absent one, which is not. The
  // number beside the text is rounded, so 1.5 is shown as such but carried as 2.
  const double count = GetAppointmentRateCount(appointmentID, context->ObjLD, &isNull);
  if (!isNull) values.push_back({"RateCount", plat::FloatToStr(count), std::lround(count)});
  Integer first = 0, last = 0;
  AppointmentDates(appointmentID, first, last);
  // The grid can hold positions outside the period, because AppointmentListed also lets in those
  // held in it. This marks them: a last date of 200 against a period starting at 250 gives "1".
  const bool out = FirstBound(first) > context->ObjLD || LastBound(last) < context->ObjFD;
  values.push_back({"OutOfRange", out ? "1" : "0"});
  return values;
}

// The dates are written only in the callback that receives the record, so callers set both to 0
// beforehand and may then ignore the result.
bool TpmStaff::AppointmentDates(Integer appointmentID, Integer& firstDate, Integer& lastDate) {
  return ReadKeyed(FssAppointments, appointmentID, [&](const void* rec) {
    firstDate = FApp.FirstDate->GetAsInteger(rec);
    lastDate = FApp.LastDate->GetAsInteger(rec);
  });
}

// Copies the row inside the callback, so the caller can use it without keeping a pointer into the
// table.
bool TpmStaff::ReadHistoryRow(Integer id, THistRow& row) {
  return ReadKeyed(FssRendHistory, id, [&](const void* rec) { row = HistoryOf(rec); });
}

}  // namespace staff
