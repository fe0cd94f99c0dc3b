// What the history dialogs warn about (positions held past their dates or
// by more rates than they have), whether a position may go, and the names
// the module gives its objects to other modules and the client.
#include "mStaff.h"

#include "DataMan.h"
#include "DateTime.h"
#include "DepartsX.h"
#include "FormatText.h"
#include "PersonalX.h"
#include "AnsiStrings.h"
#include "PayDays.h"
#include "QueryMan.h"

namespace staff {

using qrv::TDataReadHold;

namespace {

constexpr const char* RateWarningText =
    "Число установленных назначений для %s больше максимально установленного значения.";
// Put before the range warnings only; the text about exceeded rates goes out without it.
constexpr const char* WarningPrefix = "Внимание! ";
// By flags 1 (held before the first date), 2 (after the last), 3 (both):
// the texts of the renderings' dialog, then of the position's.
constexpr const char* RangeTexts[2][3] = {
    {"Начальная дата для \"%s\" установлена не верно, раньше этой даты уже есть назначения.",
     "Конечная дата для \"%s\" установлена не верно, позже этой даты уже есть назначения.",
     "Начальная и конечная дата для \"%s\" установлены не верно, за пределами периода уже есть назначения."},
    {"Установлены назначения раньше начальной даты для \"%s\".",
     "Установлены назначения позже конечной даты для \"%s\".",
     "Установлены назначения раньше и позже периода для \"%s\"."}};
// Filled by ObjectName in this order: position name, person name, date of the movement.
constexpr const char* HistoryNameText = "%s (%s от %s)";

// Dates are kept as whole day numbers, so the cast gives a date value with no time part.
AnsiString DateText(Integer date) { return plat::DateToStr(static_cast<plat::TDateTime>(date)); }

}  // namespace

// Looks the position up in the movement history index; an empty range means that no movement
// refers to it. No date is passed, so a position with only past movements still counts as used.
// The delete handler and the CanDelete column both rest on this answer.
bool TpmStaff::AppointmentUnused(Integer appointmentID) {
  const TAppointmentIndexPtr index = CheckRendHistoryCache();
  const auto [begin, end] = index->Of(appointmentID);
  return begin == end;
}

// Turns the out parameter of GetAppointmentName into a return value, so that the name can be used
// inside an expression.
AnsiString TpmStaff::AppointmentNameText(Integer appointmentID, qrv::IClientSession* session) {
  AnsiString text;
  GetAppointmentName(text, appointmentID, session);
  return text;
}

// Compares the rates held within the context's period with the count valid on the period's last
// day. With 2 rates held against a count of 1.5 the warning is returned; with 2 against 2 the
// result is empty, which callers must read as nothing to report.
AnsiString TpmStaff::AppointmentRateWarning(TStaffContext* context, Integer appointmentID) {
  if (!appointmentID || !context) return {};
  double rates = 0;
  // The answer -1 means that nobody holds the position in the period, so there is nothing to
  // compare.
  if (GetAppointmentRates(appointmentID, context->ObjFD, context->ObjLD, &rates) == -1) return {};
  const double count = GetAppointmentRateCount(appointmentID, context->ObjLD);
  // A count of 0 is taken as no limit. No null flag is asked for here, so an empty count and a
  // zero one are treated alike.
  if (count == 0 || count >= rates) return {};
  return plat::Format(RateWarningText, {AppointmentNameText(appointmentID, context->Session())});
}

// Looks for holders on both sides of the position's own dates. For dates 100 to 200 it asks about
// the days up to 99 and from 201 on; holders on both sides give flags 1 + 2 = 3 and so the third
// text of the row. When forRenderings is true the texts come from row 1, otherwise from row 0.
AnsiString TpmStaff::AppointmentRangeWarning(TStaffContext* context, bool forRenderings) {
  if (!context) return {};
  const Integer appointment = context->AppointmentID;
  Integer first = 0, last = 0;
  // Both dates start at 0, which stands for an open side. A side left at 0 is not checked, so a
  // position without dates gives no warning.
  AppointmentDates(appointment, first, last);
  Integer flags = 0;
  if (first && GetAppointmentRates(appointment, OpenFirst, DayBefore(first), nullptr) != -1) flags = 1;
  // The comparison with OpenLast keeps last + 1 from stepping past the open end. The rates
  // themselves are not needed, only whether the answer is -1, hence the null pointer.
  if (last && last < OpenLast && GetAppointmentRates(appointment, last + 1, OpenLast, nullptr) != -1) flags += 2;
  if (!flags) return {};
  return WarningPrefix + plat::Format(RangeTexts[forRenderings ? 1 : 0][flags - 1],
                                      {AppointmentNameText(appointment, context->Session())});
}

// Collects what DescribeRendering needs, the position's name and the subdivisions module, and
// leaves the composing to it.
AnsiString TpmStaff::RenderingDescription(const AnsiString& name, Integer appointmentID, Integer departmentID,
                                          const TRendRow& rendering, qrv::IClientSession* session) {
  TComPtr<qrv::IDepartments> departs;
  // A missing subdivisions module is no failure: the description is then made without the
  // subdivision's name.
  if (!appointmentID || !CheckInterface(departs)) departs.Reset();
  return DescribeRendering(name, appointmentID, appointmentID ? AppointmentNameText(appointmentID, session) : AnsiString(),
                           departmentID, rendering, departs.Get());
}

// Builds "name (subdivision, title с first по last)". Dates equal to 0 are left out, so a
// rendering with no end shows only its start. The title and the module are passed in, so a caller
// that already has them need not look them up again.
AnsiString TpmStaff::DescribeRendering(const AnsiString& name, Integer appointmentID, const AnsiString& title,
                                       Integer departmentID, const TRendRow& rendering, qrv::IDepartments* departs) {
  AnsiString text;
  if (appointmentID) {
    text = title;
    // The subdivision is named as of the rendering's last date, which is 0 while the rendering is
    // open.
    if (departs) text = departs->GetDepartmentText(departmentID, 0, rendering.LastDate) + ", " + text;
  }
  // Without a position or any text for it the bare name is returned; the dates are not shown on
  // their own.
  if (text.empty()) return name;
  if (rendering.FirstDate) text += " с " + DateText(rendering.FirstDate);
  if (rendering.LastDate) text += " по " + DateText(rendering.LastDate);
  return name + " (" + text + ")";
}

// The mode selects the text: 1 and 5 give the person's name, 3 the name from GetPersonInfo or an
// empty string, 4 the personnel number, and other values the full description with position and
// dates.
AnsiString TpmStaff::RenderingText(Integer renderingID, qrv::IClientSession* session, Integer usedDate, Integer mode) {
  TComPtr<qrv::IPersonal> persons;
  if (!CheckInterface(persons) || !persons) return {};
  TRendRow rendering;
  const bool found = ReadRendering(renderingID, rendering);
  // An unknown rendering is carried on as person 0, so the persons module decides what is shown
  // for it.
  const Integer person = found ? rendering.PersonID : 0;
  switch (mode) {
    case 1:
    case 5: return persons->GetPersonName(person, 1, 0);
    case 3: {
      Integer tabNum = 0;
      AnsiString name;
      WordBool unused = 0;
      return persons->GetPersonInfo(person, 0, tabNum, name, unused) ? name : AnsiString();
    }
    case 4: return persons->GetTabNumber(person);
    default: break;
  }
  if (!found) return persons->GetPersonName(0, 1, 0);
  // An explicit date wins, then the session's working date, then 0. The date decides which
  // position of the rendering is described, and the subdivision follows from that position.
  const Integer date = usedDate ? usedDate : (session ? GetContext(session)->WorkingDate() : 0);
  const Integer appointment = GetRenderingAppointment(renderingID, date);
  return RenderingDescription(persons->GetPersonName(person, 1, 0), appointment,
                              GetAppointmentDepartment(appointment), rendering, session);
}

// Chooses the text by object type. For renderings the request's Flags serve as the mode of
// RenderingText. Types that the module does not name, and movements that are not found, give an
// empty string.
AnsiString TpmStaff::ObjectName(qrv::IClientSession* session, const qrv::TObjectValueInfo& info) {
  const auto id = static_cast<Integer>(info.ObjID);
  if (IsRenderingType(info.ObjType))
    return RenderingText(id, session, info.UsedDate, info.Flags);
  if (info.ObjType == otAppointment) return AppointmentNameText(id, session);
  if (info.ObjType != otRendHistory) return {};
  TComPtr<qrv::IPersonal> persons;
  THistRow row;
  {
    // The row is copied inside this block so that the read lock is released before names are asked
    // from other functions and modules.
    TDataReadHold hold(FssRendHistory);
    void* rec = nullptr;
    if (!FssRendHistory->FindInt32KeyBuffer(id, rec) || !rec) return {};
    row = HistoryOf(rec);
  }
  if (!CheckInterface(persons) || !persons) return {};
  TRendRow rendering;
  ReadRendering(row.RenderingID, rendering);
  return plat::Format(HistoryNameText, {AppointmentNameText(row.AppointmentID, session),
                                        persons->GetPersonName(rendering.PersonID, 1, 0), DateText(row.UsedDate)});
}

// Rendering types are otRendering plus a personnel number prefix; they all fold into otRendering,
// and other types pass unchanged.
plat::Word TpmStaff::BaseObjType(plat::Word objType) {
  return IsRenderingType(objType) ? static_cast<plat::Word>(otRendering) : objType;
}

// The rows are copied out first: the persons and subdivisions modules are
// asked with no lock of the module held.
bool TpmStaff::ObjectValues(qrv::IClientSession* session, const qrv::TObjectValueInfo& info,
                            qrv::IAnsiStrings* values) {
  // False means that the type is not handled here. A handled type returns true even when nothing
  // can be listed because the list or a module is missing.
  if (!IsRenderingType(info.ObjType)) return false;
  TComPtr<qrv::IPersonal> persons;
  TComPtr<qrv::IDepartments> departs;
  if (!values || !CheckInterface(persons) || !persons || !CheckInterface(departs) || !departs) return true;
  std::vector<TRendRow> rows;
  {
    TDataReadHold hold(FssRenderings);
    for (Integer i = 0; i < FssRenderings->RecordCount(); ++i) rows.push_back(RenderingOf(FssRenderings->GetRecord(i)));
  }
  // Without a session the date is 0 and the access check below is skipped.
  const Integer date = session ? GetContext(session)->WorkingDate() : 0;
  for (const TRendRow& row : rows) {
    const Integer appointment = GetRenderingAppointment(row.ID, date);
    const Integer department = GetAppointmentDepartment(appointment);
    if (session && !session->CheckOrgAccess(departs->GetDepartmentInfo(department, nullptr), 1)) continue;
    qrv::TTabNumber tab;
    AnsiString name;
    WordBool dismissed = 0;
    if (!persons->GetPersonInfo(row.PersonID, date, tab.Value, name, dismissed)) continue;
    // The prefix is known only after GetPersonInfo has filled the number. A request for
    // otRendering + 2 keeps persons with prefix 2, and one for plain otRendering keeps those with
    // prefix 0.
    if (otRendering + tab.Prefix() != info.ObjType) continue;
    const AnsiString text = RenderingDescription(name, appointment, department, row, session);
    if (!text.empty()) values->AddObjRef(text, row.ID);
  }
  return true;
}

// Returns titles with position IDs attached. The caller owns the list, which is empty and not null
// when ListDepartments fails.
std::unique_ptr<qrv::TAnsiStrings> TpmStaff::GetDepartmentAppointmentsStringList(TStaffContext* context,
                                                                                 Integer departmentID,
                                                                                 Integer options) {
  auto list = std::make_unique<qrv::TAnsiStrings>();
  TKeys departments;
  if (!ListDepartments(context, departmentID, options, departments)) return list;
  // The Name column holds the ID of a title, not its text, so each title is resolved through the
  // field. The cast relies on the column being created as TIntValueField.
  auto* titles = static_cast<qrv::TIntValueField*>(FApp.Name);
  for (const TPosition& position : PositionsOf(departments))
    list->AddObjectValue(titles->StringFromID(position.Name, context, -1, 0), position.ID);
  return list;
}

}  // namespace staff
