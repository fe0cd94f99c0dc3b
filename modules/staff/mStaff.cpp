/*
 * Builds the staff module's four tables of appointments, renderings, dated movements of renderings
 * and parameters, and reads them back as plain row structs. The constructor creates tables and
 * fields first and then hooks handlers onto them, so that edits to the movement table pass through
 * HistoryChanged. That handler only advances a change counter. CheckRendHistoryCache compares the
 * counter with the one its index was built at and, when they differ, rebuilds the movements
 * grouped by appointment. Record buffers are used only under a table's read or write hold, and the
 * row copies outlive it.
 */
#include "mStaff.h"

#include "CfgRegistry.h"
#include "CompactFloat.h"
#include "DataMan.h"
#include "DateUtils.h"
#include "FieldKinds.h"
#include "PersonalX.h"
#include "PrjDataMan.h"
#include "QueryMan.h"
#include "RegistryX.h"
#include "TableWrites.h"
#include "XMLTree.h"

#include <algorithm>

namespace staff {

using qrv::TDataField;
using qrv::TDataManager;
using qrv::TDataReadHold;

const char* const SRenderingInUse = "Исполнение используется в других модулях";

namespace {

// The context's constructor reads this path and entry and SetSimpleHistory writes them, so
// changing either text leaves settings already stored unread.
constexpr const char* SettingsPath = "Конфигурация\\Подразделения";
constexpr const char* SimpleHistoryEntry = "Простое перемещение";

using qrv::AddLabelledField;

// The identifier (last) orders the tables when several are locked together.
constexpr auto NewTable = qrv::NewModuleTable;

template <class T>
T* AddField(TDataManager* dm, const char* name, const char* label = nullptr, Integer width = 0) {
  T* field = AddLabelledField<T>(dm, name, label);
  // A width of 0 means the caller has no preference, and the field keeps the display width it was
  // created with.
  if (width) field->SetDisplayWidth(width);
  return field;
}

TDataField* AddInteger(TDataManager* dm, const char* name, const char* label = nullptr, bool hidden = false) {
  TDataField* field = AddField<qrv::TIntegerDataField>(dm, name, label);
  field->SetHidden(hidden);
  return field;
}

// A reference to an object of another module (or of this one).
TDataField* AddReference(TDataManager* dm, const char* name, const char* label, Integer objType, const char* guid,
                         Integer width = 0, bool hidden = false) {
  auto* field = AddField<qrv::TPrjTypeField>(dm, name, label, width);
  // The tag carries the kind of object referred to and the GUID the module that owns it. A
  // reference needs both, because the stored value is only an integer ID.
  field->SetTag(objType);
  field->SetStrGUID(guid);
  field->SetHidden(hidden);
  return field;
}

TDataField* AddDate(TDataManager* dm, const char* name, const char* label, bool hidden) {
  TDataField* field = AddField<qrv::TIntDateField>(dm, name, label, 12);
  field->SetHidden(hidden);
  return field;
}

}  // namespace

// The packed value holds hundredths of a rate: 1.5 rates are packed as 150 and divided by 100 on
// the way out. PackRenderingRates must keep the same factor and the same two format arguments, or
// stored values will read back differently.
double RenderingRates(Integer packed) { return qrv::CompactFloatToDouble(packed, 16, 32) / 100.0; }

Integer PackRenderingRates(double rates) { return qrv::DoubleToCompactFloat(rates * 100.0, 16, 32); }

// Appointments are unpacked with 20 where renderings use 16, so a packed integer from one table
// must not go through the other table's function.
double AppointmentRates(Integer packed) { return qrv::CompactFloatToDouble(packed, 20, 32) / 100.0; }

// Returns a half-open range, first row and one past the last, or two nulls for an unknown
// appointment. With FAppointments {3, 7}, FStarts {0, 2} and five rows, Of(3) gives rows 0 and 1,
// and Of(7) has no later start, so it runs to Rows.size() and gives rows 2 to 4. The pointers lead
// into Rows, so the caller must keep the index alive while using them.
std::pair<const THistRow*, const THistRow*> TAppointmentIndex::Of(Integer appointmentID) const {
  const auto it = std::lower_bound(FAppointments.begin(), FAppointments.end(), appointmentID);
  if (it == FAppointments.end() || *it != appointmentID) return {nullptr, nullptr};
  const size_t at = static_cast<size_t>(it - FAppointments.begin());
  const size_t end = at + 1 < FStarts.size() ? FStarts[at + 1] : Rows.size();
  return {Rows.data() + FStarts[at], Rows.data() + end};
}

void TAppointmentIndex::Arrange() {
  // The sort has to be stable: rows of one appointment keep the order they had in the table, by
  // rendering and then by date.
  std::stable_sort(Rows.begin(), Rows.end(),
                   [](const THistRow& a, const THistRow& b) { return a.AppointmentID < b.AppointmentID; });
  FAppointments.clear();
  FStarts.clear();
  for (size_t i = 0; i < Rows.size(); ++i)
    if (i == 0 || Rows[i].AppointmentID != Rows[i - 1].AppointmentID) {
      // The two vectors grow in step, so entry n of FStarts is the first row of appointment n. The
      // appointments come out ascending and without duplicates, which the binary search in Of
      // requires.
      FAppointments.push_back(Rows[i].AppointmentID);
      FStarts.push_back(i);
    }
}

// ---- the session's context

TStaffContext::TStaffContext(plat::TComponent* owner, qrv::IClientSession* session)
    : TBookContext(owner, session), FModule(dynamic_cast<TpmStaff*>(owner)) {
  // With no session the helper gets a null project, and the session test below stops before
  // OpenPath. FSimpleHistory then keeps its initial value, as it does when the path can't be
  // opened.
  qrv::TRegistryHelper helper(session ? session->GetSessionProject().Get() : nullptr);
  if (session && helper.OpenPath(SettingsPath, qrv::ISystemRegistry::IID))
    FSimpleHistory = helper.ReadBoolean(SimpleHistoryEntry);
}

void TStaffContext::SetSimpleHistory(bool value) {
  // The value is set before the registry is tried, so it holds for this context even when there is
  // no session or the path does not open and nothing is stored.
  FSimpleHistory = value;
  qrv::TRegistryHelper helper(Session() ? Session()->GetSessionProject().Get() : nullptr);
  if (Session() && helper.OpenPath(SettingsPath, qrv::ISystemRegistry::IID))
    helper.WriteBoolean(SimpleHistoryEntry, value);
}

Integer TStaffContext::WorkingDate() const {
  // A used date of 0 counts as not set and gives way to IntDate(), the same fallback
  // CalcRenderingFields takes when it has no staff context.
  const Integer date = Session() ? Session()->GetUsedDate() : 0;
  return date ? date : qrv::IntDate();
}

// A movement is a main one when its JobMode is 0. A missing module or an unknown ID also answers
// true, so true does not prove that the record exists.
bool TStaffContext::GetIsMainRendHistory(Integer rendHistoryID) {
  if (!FModule) return true;
  TDataManager* dm = FModule->ssRendHistory();
  TDataReadHold hold(dm);
  void* rec = nullptr;
  return !dm->FindInt32KeyBuffer(rendHistoryID, rec) || !rec || dm->FindField("JobMode")->GetAsInteger(rec) == 0;
}

void TStaffContext::SetIsMainRendHistory(Integer rendHistoryID, bool value) {
  if (!FModule) return;
  TDataManager* dm = FModule->ssRendHistory();
  qrv::TDataWriteHold hold(dm);
  void* rec = nullptr;
  if (!dm->FindInt32KeyBuffer(rendHistoryID, rec) || !rec) return;
  // Only 0 and 1 are written, though the getter takes every non-zero mode as not main. Passing
  // false therefore replaces any other non-zero mode with 1.
  dm->FindField("JobMode")->SetAsInteger(rec, value ? 0 : 1);
  Require(dm->ModifyRecord(rec, -1, this), dm);
}

// ---- the module

TpmStaff::TpmStaff(plat::TComponent* owner) : TElementImpl(owner), FSectionParams(std::make_unique<qrv::TXMLNodes>()) {
  SetModuleID(StaffModuleID);
  // The query manager must exist before CreateTables, which hands it to each table. The tables and
  // their fields must in turn exist before AssignEvents, which sets handlers on them.
  FqmMain = plat::Construct<qrv::TQueryManager>(this);
  FqmMain->SetName("qmMain");
  FqmMain->SetServerID(0);
  CreateTables();
  AssignEvents();
  CreateColumns();
  AssignGridEvents();
  AssignCommandEvents();
  AssignObjectEvents();
  AssignScriptEvents();
}

TpmStaff::~TpmStaff() = default;

// The result is null when the base class returns a context of another type, so callers have to
// test it. SessionContext adds the same answer for a null session.
TStaffContext* TpmStaff::GetContext(qrv::IClientSession* session) {
  return dynamic_cast<TStaffContext*>(TProjectModule::GetContext(session));
}

TStaffContext* TpmStaff::SessionContext(qrv::IClientSession* session) { return session ? GetContext(session) : nullptr; }

void TpmStaff::CreateTables() {
  CreateAppointments();
  CreateRenderings();
  CreateRendHistory();
  CreateStaffParams();
  FbmMain = plat::Construct<qrv::TBookManager>(this);
  FbmMain->SetName("bmMain");
  // The book manager takes the renderings as its default table, so it is built after
  // CreateRenderings has set FssRenderings.
  FbmMain->SetDefaultManager(FssRenderings);
}

void TpmStaff::CreateAppointments() {
  // The last argument is the identifier that orders the locks. The numbers run appointments,
  // renderings, movements, parameters, and CalcRenderingFields relies on renderings coming before
  // movements.
  FssAppointments = NewTable(this, FqmMain, "ssAppointments", "Appointments", "UnitID;Code", "Staff.1");
  FApp.ID = AddField<qrv::TAutoIncDataField>(FssAppointments, "ID");
  FApp.Code = AddInteger(FssAppointments, "Code", "Код", true);
  FApp.Name = AddReference(FssAppointments, "Name", "ОКГД", otPositionClass, PositionClassGUID, 20, true);
  FApp.UnitID = AddReference(FssAppointments, "UnitID", "Подразделение", otDepartment, DepartsGUID, 20, true);
  FApp.RateCount = AddField<qrv::TFloatDataField>(FssAppointments, "RateCount", "Ставки");
  FApp.RateCount->SetAlignment(qrv::taCenter);
  FApp.SalaryBase = AddReference(FssAppointments, "SalaryBase", "ФЗП", otRendering, "", 0, true);
  // The salary base refers to renderings, which belong to this same module, so the module's own
  // GUID is set once the field exists.
  static_cast<qrv::TPrjTypeField*>(FApp.SalaryBase)->SetStrGUID(StrGUID());
  FApp.FirstDate = AddDate(FssAppointments, "FirstDate", "НачальнаяДата", true);
  FApp.LastDate = AddDate(FssAppointments, "LastDate", "КонечнаяДата", true);
  auto* persons = AddField<qrv::TStringDataField>(FssAppointments, "PersonRates");
  // Calculated fields are left out of the column list given to KeyedTableScript below. A new
  // stored field has to be added to that list, while a calculated one must stay out of it.
  persons->SetFieldKind(plat::fkCalculated);
  persons->SetFieldSize(255);
  AddInteger(FssAppointments, "CanDelete")->SetFieldKind(plat::fkCalculated);
  // The positions grid also shows the rates held in its period and marks
  // positions whose dates lie outside it.
  auto* rates = AddField<qrv::TStringDataField>(FssAppointments, "Rates");
  rates->SetFieldKind(plat::fkCalculated);
  rates->SetFieldSize(32);
  AddInteger(FssAppointments, "OutOfRange")->SetFieldKind(plat::fkCalculated);
  FssAppointments->Script()->SetScriptText(
      qrv::KeyedTableScript("Appointments",
                            {"Code", "Name", "UnitID", "RateCount", "SalaryBase", "FirstDate", "LastDate"},
                            "select Name, RateCount, SalaryBase, FirstDate, LastDate from Appointments "
                            "where ID = ~ID"));
}

void TpmStaff::CreateRenderings() {
  FssRenderings = NewTable(this, FqmMain, "ssRenderings", "Renderings", "PersonID", "Staff.2");
  // The option bit is or-ed into the defaults, so the default options stay in force.
  FssRenderings->SetOptions(qrv::DefaultDataManagerOptions | qrv::DmoBit(qrv::dmoUseCalcFields));
  FRnd.ID = AddField<qrv::TAutoIncDataField>(FssRenderings, "ID");
  FRnd.AppointmentID = AddReference(FssRenderings, "AppointmentID", "Должность", otAppointment, "", 20);
  static_cast<qrv::TPrjTypeField*>(FRnd.AppointmentID)->SetStrGUID(StrGUID());
  FRnd.PersonID = AddReference(FssRenderings, "PersonID", "Сотрудник", otPerson, PersonsGUID, 20);
  FRnd.FirstDate = AddDate(FssRenderings, "FirstDate", "НачальнаяДата", false);
  FRnd.FirstDate->SetAlignment(qrv::taCenter);
  FRnd.LastDate = AddDate(FssRenderings, "LastDate", "КонечнаяДата", false);
  FRnd.LastDate->SetAlignment(qrv::taCenter);
  auto* rates = AddField<qrv::TIntegerRateField>(FssRenderings, "RateCount", "ЧислоСтавок");
  // The column holds the packed integer that RenderingRates unpacks. RenderingOf copies it still
  // packed, so TRendRow::RateCount is not a number of rates.
  rates->SetAsCompactFloat(true);
  FRnd.RateCount = rates;
  FRnd.FirstDoc = AddReference(FssRenderings, "FirstDoc", nullptr, otDocument, DocumentsGUID, 20, true);
  FRnd.LastDoc = AddReference(FssRenderings, "LastDoc", nullptr, otDocument, DocumentsGUID, 20, true);
  FRnd.FinalDate = AddDate(FssRenderings, "FinalDate", "Окончание", false);
  auto* tabNum = AddField<qrv::TStringDataField>(FssRenderings, "TabNum");
  tabNum->SetFieldSize(8);
  tabNum->SetFieldKind(plat::fkCalculated);
  FRnd.TabNum = tabNum;
  FRnd.JobMode = AddField<qrv::TParamObjectField>(FssRenderings, "JobMode");
  FRnd.JobMode->SetFieldType(plat::ftInteger);
  FRnd.JobMode->SetFieldKind(plat::fkCalculated);
  auto* spare = AddField<qrv::TStringDataField>(FssRenderings, "AppointmentName1");
  spare->SetFieldSize(64);
  spare->SetFieldKind(plat::fkCalculated);
  // Despite its name this field holds an appointment ID, not text. CalcRenderingFields puts there
  // the appointment that applies on the working date, which may differ from the stored
  // AppointmentID.
  FRnd.AppointmentName = AddReference(FssRenderings, "AppointmentName", nullptr, otAppointment, "");
  static_cast<qrv::TPrjTypeField*>(FRnd.AppointmentName)->SetStrGUID(StrGUID());
  FRnd.AppointmentName->SetFieldKind(plat::fkCalculated);
  FssRenderings->Script()->SetScriptText(qrv::KeyedTableScript(
      "Renderings",
      {"AppointmentID", "PersonID", "FirstDate", "LastDate", "RateCount", "FirstDoc", "LastDoc", "FinalDate"},
      "select * from Renderings where ID = ~ID"));
}

void TpmStaff::CreateRendHistory() {
  // The order by RenderingID and then UsedDate is load-bearing: History looks rows up by
  // rendering, CalcRenderingFields expects them by ascending date, and SetNextChangeEnds compares
  // neighbouring rows.
  FssRendHistory = NewTable(this, FqmMain, "ssRendHistory", "RendHistory", "RenderingID;UsedDate", "Staff.3");
  FHst.ID = AddField<qrv::TAutoIncDataField>(FssRendHistory, "ID");
  FHst.UsedDate = AddDate(FssRendHistory, "UsedDate", "Дата", true);
  FHst.AppointmentID = AddInteger(FssRendHistory, "AppointmentID", "Должность", true);
  FHst.RenderingID = AddInteger(FssRendHistory, "RenderingID", "Исполнение", true);
  FHst.JobMode = AddInteger(FssRendHistory, "JobMode", "Режим", true);
  FHst.Document = AddReference(FssRendHistory, "Document", "Документ", otDocument, DocumentsGUID);
  AddGridColumns();
  FssRendHistory->Script()->SetScriptText(
      qrv::KeyedTableScript("RendHistory", {"UsedDate", "AppointmentID", "RenderingID", "Document", "JobMode"},
                            "select UsedDate, AppointmentID, RenderingID, Document, JobMode from RendHistory "
                            "where ID = ~ID"));
}

void TpmStaff::CreateStaffParams() {
  FssStaffParams =
      NewTable(this, FqmMain, "ssStaffParams", "StaffParams", "GroupID;ObjID;NameID;UsedDate", "Staff.4");
  FssStaffParams->SetOptions(qrv::DefaultDataManagerOptions | qrv::DmoBit(qrv::dmoSynchronization));
  AddField<qrv::TAutoIncDataField>(FssStaffParams, "ID");
  FPrm.GroupID = AddInteger(FssStaffParams, "GroupID");
  FPrm.ObjID = AddInteger(FssStaffParams, "ObjID");
  FPrm.NameID = AddInteger(FssStaffParams, "NameID");
  FPrm.IntVal = AddInteger(FssStaffParams, "IntVal");
  FPrm.UsedDate = AddInteger(FssStaffParams, "UsedDate");
  FssStaffParams->Script()->SetScriptText(qrv::KeyedTableScript(
      "StaffParams", {"GroupID", "ObjID", "NameID", "IntVal", "UsedDate"},
      "select * from StaffParams\r\nwhere ID = ~ID"));
}

void TpmStaff::AssignEvents() {
  OnCheckAction = [this](TProjectModule*, Integer action, Integer) { CheckAction(action); };
  OnGetModuleInfo = [this](TProjectModule*, Integer flag) -> plat::NativeInt {
    // Flag 1 asks for the server ID; every other flag gets 0, as does a call without a query
    // manager.
    return flag == 1 && FqmMain ? FqmMain->ServerID() : 0;
  };
  OnGetBaseObjType = [](TProjectModule*, plat::Word objType) { return BaseObjType(objType); };
  OnGetObjectName = [this](TProjectModule*, qrv::IClientSession* session, qrv::TObjectValueInfo& info) {
    return ObjectName(session, info);
  };
  OnGetObjectValues = [this](TProjectModule*, qrv::IClientSession* session, qrv::TObjectValueInfo& info,
                             qrv::IAnsiStrings* values) { return ObjectValues(session, info, values); };
  // One handler serves both local changes and synchronised records, so a movement that arrives by
  // synchronisation outdates the index just as an edit does.
  auto historyChanged = [this](TDataManager*, void* buffer, Integer status, qrv::TSessionContext*) {
    HistoryChanged(buffer, status);
  };
  FssRendHistory->OnChangeRecord = historyChanged;
  FssRendHistory->OnSynchRecord = historyChanged;
  FssRendHistory->BeforeOperation = [this](TDataManager*, qrv::TDataOperation operation) {
    // Closing the table takes its rows away, so an index built from them must not be served again.
    if (operation == qrv::doClose) ResetRendHistoryCache();
  };
  FssRenderings->BeforeOperation = [this](TDataManager*, qrv::TDataOperation operation) {
    // The job mode list is set up before the table opens, so it is in place when the first records
    // are shown.
    if (operation == qrv::doOpen) SetUpJobModeList();
  };
  FssRenderings->OnCalcFields = [this](TDataManager*, void* buffer, qrv::TSessionContext* context) {
    CalcRenderingFields(buffer, context);
  };
  // Text shown for the rate count comes from RateCountText and typed text goes through
  // SetRateCountText. Both receive the session context.
  FApp.RateCount->OnGetText = [this](qrv::TDataField*, const void* buffer, qrv::TSessionContext* context,
                                     AnsiString& text, bool) { RateCountText(buffer, context, text); };
  FApp.RateCount->OnSetText = [this](qrv::TDataField*, void* buffer, qrv::TSessionContext* context,
                                     const AnsiString& text) { SetRateCountText(buffer, context, text); };
}

void TpmStaff::CheckAction(Integer action) {
  if (action == qrv::maInitItf) ReadSettings();
  if (action == qrv::maDoneItf) {
    ResetRendHistoryCache();
    // The name IDs have a lock of their own. The index needs none here, because the reset only
    // advances an atomic counter.
    std::lock_guard<std::mutex> guard(FNameIDsLock);
    FNameIDs.clear();
  }
}

// The index follows inserted and deleted movements and changed
// appointments, dates and renderings (it keeps the dates and the ends of
// the periods); a changed document or job mode alone leaves it.
// The data layer leaves modified marks on a record; they are taken here,
// so that each change sees only its own.
void TpmStaff::HistoryChanged(void* buffer, Integer status) {
  // A null buffer has no marks to examine, so the status alone then decides whether the index is
  // outdated.
  bool moved = false;
  if (buffer)
    for (qrv::TDataField* field : {FHst.AppointmentID, FHst.UsedDate, FHst.RenderingID}) {
      // The loop does not stop at the first modified field, since all three marks must be cleared.
      // One left standing would make a later change of the document alone look like a move.
      moved = field->GetModified(buffer) || moved;
      field->SetModified(buffer, false);
    }
  if (status == qrv::rsInserted || status == qrv::rsDeleted || moved) ResetRendHistoryCache();
}

// Calculated fields run under the table's lock: the tab number asks the
// persons module, which never calls back into this module's tables.
void TpmStaff::CalcRenderingFields(void* buffer, qrv::TSessionContext* context) {
  const Integer id = FRnd.ID->GetAsInteger(buffer);
  TComPtr<qrv::IPersonal> personal;
  // Without the persons module the tab number is simply not set, and the rest of the calculation
  // goes on.
  if (CheckInterface(personal) && personal)
    FRnd.TabNum->SetAsString(buffer, personal->GetTabNumber(FRnd.PersonID->GetAsInteger(buffer)));
  auto* staffContext = dynamic_cast<TStaffContext*>(context);
  const Integer workDate = staffContext ? staffContext->WorkingDate() : qrv::IntDate();
  // History takes the movement table's read hold while the renderings are already locked. Code
  // that takes the two locks in the opposite order could deadlock with this.
  const std::vector<THistRow> history = History(id);
  Integer appointment = 0, jobMode = 0;
  for (const THistRow& row : history) {
    // The last movement on or before the working date wins, and before the first movement the
    // first one applies. With appointment 5 from 100 and 8 from 200, a working date of 150 gives
    // 5, 250 gives 8 and 50 gives 5. A row whose appointment is 0 does not settle the choice, so
    // the next row is taken even if its date is still to come.
    if (!appointment || row.UsedDate <= workDate) appointment = row.AppointmentID;
    if (row.UsedDate <= workDate || &row == &history.front()) jobMode = row.JobMode;
  }
  // A rendering without movements falls back to the appointment stored in its own record, and its
  // JobMode is then left unset.
  if (!appointment) appointment = FRnd.AppointmentID->GetAsInteger(buffer);
  FRnd.AppointmentName->SetAsInteger(buffer, appointment);
  if (!history.empty()) FRnd.JobMode->SetAsInteger(buffer, jobMode);
}

void NotStored(TDataManager* dm) {
  // This function throws unconditionally, so control never returns to the caller.
  throw plat::EDatabaseError("Запись таблицы " + dm->TableName() + " не сохранена");
}

// ---- the appointment index

Integer MovementEnd(const THistRow& indexRow, Integer renderingLast, Integer renderingFinal) {
  // A NextChangeEnd of 0 means that no later movement closes this one. The period then lasts to
  // the later of the rendering's two end dates: 300 and 0 give 300, 300 and 320 give 320.
  return indexRow.NextChangeEnd ? indexRow.NextChangeEnd : std::max(renderingLast, renderingFinal);
}

// The rows come in the table's order, by rendering and date. A movement's
// period ends the day before the next date of its rendering; rows sharing
// a date end where the first of them does, as RenderingNextChange finds
// the first row on or after a date.
void SetNextChangeEnds(std::vector<THistRow>& rows) {
  size_t runStart = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (i == 0 || rows[i].RenderingID != rows[i - 1].RenderingID || rows[i].UsedDate != rows[i - 1].UsedDate)
      runStart = i;
    // Counting from runStart rather than from i gives every row of a shared date the same end. For
    // rendering 7 with dates 100 and 200 followed by a row of rendering 8, the first row ends at
    // DayBefore(200). The second is left without an end, because the next row belongs to another
    // rendering.
    const size_t next = runStart + 1;
    if (next < rows.size() && rows[next].RenderingID == rows[i].RenderingID)
      rows[i].NextChangeEnd = DayBefore(rows[next].UsedDate);
  }
}

// Returns a shared pointer to an index that is not altered once published. A caller may go on
// reading the one it holds while another thread causes a rebuild. The job modes and documents in
// its rows are only as fresh as the last rebuild, since changing them alone does not trigger one.
TAppointmentIndexPtr TpmStaff::CheckRendHistoryCache() {
  std::lock_guard<std::mutex> guard(FIndexLock);
  // The counter is read before the table. A movement changed during the build then leaves
  // FIndexBuiltAt behind the counter, and the next call builds again; reading it afterwards could
  // mark old rows as current.
  const plat::Int64 changes = FHistoryChanges.load(std::memory_order_acquire);
  if (FIndex && FIndexBuiltAt == changes) return FIndex;
  auto index = std::make_shared<TAppointmentIndex>();
  {
    TDataReadHold hold(FssRendHistory);
    // While the table is not active no records are read, and the index comes out empty.
    if (FssRendHistory->Active()) {
      const Integer count = FssRendHistory->RecordCount();
      index->Rows.reserve(static_cast<size_t>(count));
      for (Integer i = 0; i < count; ++i) index->Rows.push_back(HistoryOf(FssRendHistory->GetRecord(i)));
    }
  }
  // This step needs the table's order, which Arrange destroys by regrouping the rows by
  // appointment, so the two calls can't be swapped.
  SetNextChangeEnds(index->Rows);
  index->Arrange();
  LogModule("CheckRendHistoryCache");
  FIndex = std::move(index);
  FIndexBuiltAt = changes;
  return FIndex;
}

// Only the counter moves: a reset comes from inside the history's write
// lock, and the index lock is held around a read of that table, so taking
// it here would wait for ourselves. The next query sees the counter moved.
void TpmStaff::ResetRendHistoryCache() { FHistoryChanges.fetch_add(1, std::memory_order_acq_rel); }

// ---- row copies

TRendRow TpmStaff::RenderingOf(const void* rec) const {
  // The caller must hold the table's lock, because rec points to a live record. The two document
  // references are not copied, so code that needs them has to read the record itself.
  TRendRow row;
  row.ID = FRnd.ID->GetAsInteger(rec);
  row.AppointmentID = FRnd.AppointmentID->GetAsInteger(rec);
  row.PersonID = FRnd.PersonID->GetAsInteger(rec);
  row.FirstDate = FRnd.FirstDate->GetAsInteger(rec);
  row.LastDate = FRnd.LastDate->GetAsInteger(rec);
  row.RateCount = FRnd.RateCount->GetAsInteger(rec);
  row.FinalDate = FRnd.FinalDate->GetAsInteger(rec);
  return row;
}

THistRow TpmStaff::HistoryOf(const void* rec) const {
  THistRow row;
  row.ID = FHst.ID->GetAsInteger(rec);
  row.UsedDate = FHst.UsedDate->GetAsInteger(rec);
  row.AppointmentID = FHst.AppointmentID->GetAsInteger(rec);
  row.RenderingID = FHst.RenderingID->GetAsInteger(rec);
  row.JobMode = FHst.JobMode->GetAsInteger(rec);
  row.Document = FHst.Document->GetAsInteger(rec);
  return row;
}

// Runs read under the table's read hold and returns false, without calling it, when the ID is
// unknown. The callback must copy what it needs and not keep the pointer, since the hold ends on
// return.
bool TpmStaff::ReadKeyed(TDataManager* table, Integer id, const std::function<void(const void*)>& read) {
  TDataReadHold hold(table);
  void* rec = nullptr;
  if (!table->FindInt32KeyBuffer(id, rec) || !rec) return false;
  read(rec);
  return true;
}

// The lookup, the change and ModifyRecord share one write hold, so no other writer can come
// between them. False means only that the ID was not found; the outcome of ModifyRecord goes to
// Require.
bool TpmStaff::ModifyKeyed(TDataManager* table, Integer id, qrv::TSessionContext* context,
                           const std::function<void(void*)>& change) {
  qrv::TDataWriteHold hold(table);
  void* rec = nullptr;
  if (!table->FindInt32KeyBuffer(id, rec) || !rec) return false;
  change(rec);
  Require(table->ModifyRecord(rec, -1, context), table);
  return true;
}

bool TpmStaff::ReadRendering(Integer id, TRendRow& row) {
  // When the result is false, row keeps whatever the caller had in it.
  return ReadKeyed(FssRenderings, id, [&](const void* rec) { row = RenderingOf(rec); });
}

namespace {

// The records a table's index files under one key, each read as a row.
template <class Convert>
auto RowsOfKey(qrv::TDataManager* table, Integer key, Convert convert) {
  // The call with nullptr stands inside decltype and is never run; it only yields the row type.
  std::vector<decltype(convert(nullptr))> rows;
  Integer first = 0, last = -1;
  if (!table->GetInt32Scope(key, first, last)) return rows;
  // Both ends of the scope are included, so first 4 and last 6 give three rows. The positions hold
  // only while the table is locked, which is up to the caller.
  for (Integer i = first; i <= last; ++i) rows.push_back(convert(table->GetRecord(i)));
  return rows;
}

}  // namespace

// For callers that already hold the movement table's lock; History takes the read hold itself and
// then comes here. PersonRenderingsLocked and PersonRenderings are paired in the same way.
std::vector<THistRow> TpmStaff::HistoryOfLocked(Integer renderingID) {
  return RowsOfKey(FssRendHistory, renderingID, [this](const void* rec) { return HistoryOf(rec); });
}

std::vector<THistRow> TpmStaff::History(Integer renderingID) {
  TDataReadHold hold(FssRendHistory);
  return HistoryOfLocked(renderingID);
}

std::vector<TRendRow> TpmStaff::PersonRenderingsLocked(Integer personID) {
  return RowsOfKey(FssRenderings, personID, [this](const void* rec) { return RenderingOf(rec); });
}

std::vector<TRendRow> TpmStaff::PersonRenderings(Integer personID) {
  TDataReadHold hold(FssRenderings);
  return PersonRenderingsLocked(personID);
}

void TpmStaff::LogModule(const AnsiString& text) {
  WriteLog("Staff: " + text, 4);
}

void TpmStaff::WriteInTransaction(const std::vector<TDataManager*>& tables, const std::function<void()>& write) {
  qrv::TTableWrite work;
  work.Write = write;
  // A failed reread is only logged from here; the handler does not throw.
  work.RereadFailed = [this](TDataManager&, const char* error) {
    LogModule(AnsiString("Таблица не перечитана: ") + error);
  };
  // An index may have been built from rows that the rollback then undid. Advancing the counter
  // makes the next query read the table again.
  work.RolledBack = [this] { ResetRendHistoryCache(); };
  qrv::WriteTablesTogether(*FqmMain, tables, work);
}

}  // namespace staff
