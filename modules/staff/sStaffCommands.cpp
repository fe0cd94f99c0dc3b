// The web commands of the staff module ("staff"): one table from command
// word to handler; the grids and their layouts, the editor dialogs, small
// look-ups, moves of grid rows, the lists of movements and renderings, a
// person's job history and the two commands that change renderings.
//
// Writing commands and grid changes need the administrator or the user's
// rights on the section (see CheckWriteRights); nothing is written when
// they are refused.
#include "mStaff.h"

#include "DataList.h"
#include "DataMan.h"
#include "DataManRequests.h"
#include "DateTime.h"
#include "DateUtils.h"
#include "DocReportsX.h"
#include "DepartsX.h"
#include "FormatText.h"
#include "Objects.h"
#include "ParamValue.h"
#include "ParamsX.h"
#include "PayDays.h"
#include "PersonParamsX.h"
#include "PersonalX.h"
#include "PrjDataMan.h"
#include "PrjUtils.h"
#include "SalaryX.h"
#include "UserPrefsX.h"
#include "XMLRequest.h"
#include "XMLTree.h"
#include "uStaffTexts.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace staff {

using qrv::TDataReadHold;
using qrv::TDataWriteHold;

const char* const SNoStaffRights = "Недостаточно прав для изменения штатного расписания";
const char* const STooManyObjects = "Слишком много объектов в одном запросе";

namespace {

constexpr Integer otWorkPlaceSection = 24045;
// Sections below this one are dialogs, which only read.
constexpr Integer FirstListSection = 101;
// This value shares no bit with the 1, 2 and 4 that the edit and move commands ask for, so a
// dialog section fails their rights check: 8 & 2 is 0.
constexpr Integer ReadOnlyRights = 8;
// Counts distinct non-zero keys, not entries of the text: a list of exactly 10000 different keys
// passes, and the next new one raises the error.
constexpr size_t MaxMovedObjects = 10000;
constexpr const char* AppointmentDialogCLSID = "{7D4264B1-7DA7-4009-A7BF-830D17590A4F}";

Integer DateParam(qrv::IXMLRequest* request, const char* name) {
  return qrv::ISO8601ToDate(request->Get_Param(name));
}

// A comma list of keys, each once in the order first given (an entry that
// is no number names no row). More than the limit is refused.
std::vector<Integer> KeyList(const AnsiString& text) {
  // The vector keeps the order and the set answers whether a key was seen, so "5,7,5,0" gives 5,
  // 7. Order matters to the callers, which change the rows in this sequence.
  std::vector<Integer> keys;
  std::unordered_set<Integer> seen;
  for (const Integer key : qrv::CommaIntegers(text)) {
    if (key == 0 || !seen.insert(key).second) continue;
    // Tested after the duplicate check, so repeated keys do not use up the limit. The throw leaves
    // the caller with no list at all, hence nothing is moved in part.
    if (keys.size() == MaxMovedObjects) throw qrv::EWorkFlowError(STooManyObjects);
    keys.push_back(key);
  }
  return keys;
}

// A column of a grid's column set.
struct TColumnSpec {
  // The data field shown in the column. It need not be unique within a set: the same field may
  // appear under several captions or levels.
  const char* Field;
  const char* Caption;
  Integer Width;
  std::initializer_list<qrv::TParamEditStyle> Styles;
  Integer Level;
  const char* Identifier;
  // Where Identifier names a source, this holds the object type that goes with it, as "codebook"
  // with otPositionClass or "persons" with otPerson.
  Integer DataType;
  bool Sortable;
};

// Appends the columns in the order of the list, so the order of the initializers is the order of
// the set. Calling it twice on one set would add to the columns already there.
void AddColumns(qrv::TColumnWrapper* set, std::initializer_list<TColumnSpec> specs) {
  for (const TColumnSpec& spec : specs) {
    qrv::TTableColumn* column = set->Columns()->AddColumn();
    column->SetFieldName(spec.Field);
    column->SetCaption(spec.Caption);
    column->SetWidth(spec.Width);
    qrv::TParamEditStyles styles;
    for (const qrv::TParamEditStyle style : spec.Styles) styles.Include(style);
    column->SetEditStyle(styles);
    column->SetLevel(spec.Level);
    column->SetIdentifier(spec.Identifier);
    column->SetDataType(spec.DataType);
    // Columns that are not sortable are left with the options they were created with.
    if (spec.Sortable) column->SetOptions({qrv::TTableColumnOption::tcoSortable});
  }
}

}  // namespace

// ---- rights

Integer TpmStaff::SectionRights(qrv::IClientSession* session, Integer sectionID, bool& known) {
  // Gives the rights of the session's user on a section and, through known, whether they could be
  // looked up. Dialog sections answer before the session is touched, so a null session is accepted
  // for them. For other sections a missing session or configuration service gives 0 with known
  // false: the layout command then leaves the rights out of its answer, while the write check
  // counts 0 as having none.
  known = true;
  if (sectionID < FirstListSection) return ReadOnlyRights;
  TComPtr<qrv::IUserConfig> config;
  known = CheckInterface(config) && config && session;
  if (!known) return 0;
  return config->GetObjectRights(session, GetContext(session)->GetUserNameID(), otWorkPlaceSection, sectionID);
}

// Returns quietly when the change is allowed and throws otherwise, so callers must run it before
// their first write. The needed value is a bit mask: 1 for adding, 2 for changing and 4 for
// deleting in the commands that call it here.
void TpmStaff::CheckWriteRights(qrv::IClientSession* session, Integer sectionID, Integer needed) {
  if (needed == 0 || (session && session->IsAdmin())) return;
  TComPtr<qrv::IUserConfig> config;
  if (!CheckInterface(config) || !config) return;
  if (!session) throw qrv::EWorkFlowError(SNoStaffRights);
  // A request that names no section is judged by the one the session has active.
  if (sectionID == 0) sectionID = session->GetActiveSectionID();
  bool known = false;
  // Every bit asked for must be present, not just one of them: rights 2 against a need of 3 leave
  // 2, which differs from 3, and the change is refused.
  if ((SectionRights(session, sectionID, known) & needed) != needed) throw qrv::EWorkFlowError(SNoStaffRights);
}

void TpmStaff::CheckRequestRights(qrv::IClientSession* session, qrv::IXMLRequest* request, Integer needed) {
  CheckWriteRights(session, request->Get_IntPrm("SectionID"), needed);
}

// ---- the command table

void TpmStaff::CreateColumns() {
  using S = qrv::TParamEditStyle;
  // The sets are built once here and kept in members; the layout command packs them for each
  // request. Changes made to them later, such as the pick list of job modes, therefore show in the
  // layouts of all sessions.
  auto newSet = [this](const char* name) {
    auto* set = plat::Construct<qrv::TColumnWrapper>(this);
    set->SetName(name);
    return set;
  };
  // The job mode set-up finds its column here by the name "JobMode" and leaves the grid alone when
  // there is none, so this set has to exist before that step, and the field name must stay in line
  // with it.
  FcgRenderings = newSet("cgRenderings");
  AddColumns(FcgRenderings, {{"PersonID", "Ф. И. О.", 80, {}, 0, "", -1, true},
                             {"TabNum", "Таб. №", 40, {}, 0, "", -1, true},
                             {"FirstDate", "Начало", 0, {}, 0, "", 4, true},
                             {"LastDate", "Конец", 0, {}, 0, "", 4, true},
                             {"AppointmentName", "Должность", 100, {}, 0, "", -1, true},
                             {"JobMode", "Форма назначения", 100, {}, 0, "", -1, true}});
  FcgAppointments = newSet("cgAppointments");
  // "Name" stands here twice, once for level 0 and once for level 1, with different captions. Code
  // that needs one of the two has to look at the level as well as the field name.
  AddColumns(FcgAppointments,
             {{"Code", "№ п/п", 40, {}, 0, "", -1, false},
              {"Name", "Должность", 200, {S::pesPickList, S::pesEllipsis, S::pesReadOnly}, 0, "codebook",
               otPositionClass, false},
              {"Name", "Наименование", 200, {S::pesPickList, S::pesEllipsis, S::pesReadOnly}, 1, "codebook",
               otPositionClass, false},
              {"FirstDate", "Начало", 0, {S::pesCalendar}, 1, "", -1, false},
              {"LastDate", "Окончание", 0, {S::pesCalendar}, 1, "", -1, false},
              {"RateCount", "Ставки", 0, {S::pesEllipsis}, 0, "", 1, false},
              {"PersonRates", "Назначения на должность", 200, {}, 0, "", -1, false},
              {"SalaryBase", "", 0, {}, 0, "", -1, false}});
  // Goes through the columns by index instead of asking for one by name, so a field that occurs
  // more than once would be centred in all its places.
  for (const char* centred : {"FirstDate", "LastDate", "RateCount"})
    for (Integer i = 0; i < FcgAppointments->Columns()->Count(); ++i)
      if (FcgAppointments->Columns()->GetColumn(i)->FieldName() == centred)
        FcgAppointments->Columns()->GetColumn(i)->SetAlignment(qrv::taCenter);
  // The column stays in the set, and so in the packed layout, but carries the hidden option and no
  // caption.
  FcgAppointments->FindColumn("SalaryBase")->SetOptions({qrv::TTableColumnOption::tcoHidden});
  FcgRendHistory = newSet("cgRendHistory");
  // Both FirstDate and LastDate are listed twice under different captions, so a field name does
  // not single out a column in this set.
  AddColumns(FcgRendHistory, {{"ID", "", 0, {}, 0, "", -1, false},
                              {"PersonId", "Ф. И. О.", 80, {S::pesPickList, S::pesEllipsis}, 0, "persons", otPerson,
                               false},
                              {"TabNum", "Таб. №", 40, {}, 0, "", -1, false},
                              {"RateCount", "Ставки", 0, {}, 0, "", -1, false},
                              {"JobMode", "Форма исполнения должности", 100, {}, 0, "", -1, false},
                              {"FirstDate", "Назначение", 0, {S::pesCalendar}, 0, "", -1, false},
                              {"FirstDate", "Дата", 0, {S::pesCalendar}, 0, "", -1, false},
                              {"FirstMode", "Статус", 0, {S::pesPickList}, 0, "", -1, false},
                              {"Document", "Документ (приказ)", 0, {S::pesEllipsis}, 0, "", -1, false},
                              {"LastDate", "Снятие", 0, {S::pesCalendar}, 0, "", -1, false},
                              {"LastDate", "Официально", 0, {S::pesCalendar}, 0, "", -1, false},
                              {"FinalDate", "Расчет до:", 0, {S::pesCalendar}, 0, "", -1, false},
                              {"FinalMode", "Статус", 0, {}, 0, "", -1, false},
                              {"NextAppointment", "Новая должность", 0, {}, 0, "", -1, false}});
}

void TpmStaff::AssignCommandEvents() {
  OnHandleRequest = [this](qrv::TProjectModule*, qrv::IClientSession* session, qrv::IXMLRequest* request) {
    return HandleCommand(session, request);
  };
}

// Finds the request's word in the table without regard to letter case and runs the first handler
// that matches. True means the word was found, not that the handler produced something: several
// handlers return early with no values. An exception of a handler, such as a refused right, passes
// through to the caller. A new command belongs at the end of the table, because inserting one
// earlier shifts the numbers of those after it.
bool TpmStaff::HandleCommand(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  using THandler = void (TpmStaff::*)(TStaffContext*, qrv::IXMLRequest*);
  // The positions of the words are the command numbers the client knows.
  static const std::pair<const char*, THandler> commands[] = {
      {"GetGroupTree", &TpmStaff::GroupTreeCommand},
      {"GetTableLayout", &TpmStaff::TableLayoutCommand},
      {"HandleTable", &TpmStaff::HandleTableCommand},
      {"GetDialogParams", &TpmStaff::DialogParamsCommand},
      {"GetRendHistoryList", &TpmStaff::RendHistoryListCommand},
      {"RendHistoryBeforeOperation", &TpmStaff::BeforeOperationCommand},
      {"GetAppointmentsStringList", &TpmStaff::AppointmentsStringListCommand},
      {"GetJobHistory", &TpmStaff::JobHistoryCommand},
      {"GetStaffParams", &TpmStaff::StaffParamsCommand},
      {"GetRenderingsList", &TpmStaff::RenderingsListCommand},
      {"GetJobModes", &TpmStaff::JobModesCommand},
      {"GetRendHistoryParams", &TpmStaff::RendHistoryParamsCommand},
      {"GetPriorHistory", &TpmStaff::PriorHistoryCommand},
      {"SearchPerson", &TpmStaff::SearchPersonCommand},
      {"ChangeRendering", &TpmStaff::ChangeRenderingCommand},
      {"CanDeleteAppointment", &TpmStaff::CanDeleteAppointmentCommand},
      {"GetStaffSettings", &TpmStaff::StaffSettingsCommand},
      {"GetNewRenderingID", &TpmStaff::NewRenderingIDCommand},
      {"GetRenderingOnDateParams", &TpmStaff::RenderingOnDateParamsCommand},
      {"GetStaffObjectParams", &TpmStaff::StaffObjectParamsCommand},
      {"SetStaffObjectValues", &TpmStaff::StaffObjectValuesCommand},
      {"GetRenderingStaff", &TpmStaff::RenderingStaffCommand},
      {"MoveObjects", &TpmStaff::MoveObjectsCommand},
      {"GetParamHistory", &TpmStaff::GetParamHistoryCommand},
      {"SetParamHistory", &TpmStaff::SetParamHistoryCommand},
      {"GetSearchParams", &TpmStaff::SearchParamsCommand},
      {"InitSearch", &TpmStaff::InitSearchCommand},
      {"StopSearch", &TpmStaff::StopSearchCommand},
      {"GetBookContextMenu", &TpmStaff::ContextMenuCommand},
      {"BookContextMenuHandler", &TpmStaff::ContextMenuActionCommand},
  };
  if (!request) return false;
  const AnsiString token = request->Get_Token();
  for (const auto& [name, handler] : commands)
    if (plat::AnsiSameText(token, name)) {
      (this->*handler)(GetContext(session), request);
      return true;
    }
  return false;
}

// ---- the grids and their dialogs

void TpmStaff::GroupTreeCommand(TStaffContext* context, qrv::IXMLRequest* request) {
  // The tree itself is built by the departments module; this command only prepares the request and
  // hands it over. Without that module, or its IProjectModule interface, the request is left with
  // no answer from here.
  TComPtr<qrv::IDepartments> departs;
  TComPtr<qrv::IProjectModule> module;
  if (!CheckInterface(departs) || !departs ||
      !plat::SUCCEEDED(departs->QueryInterface(qrv::IProjectModule::IID, module.PPV())) || !module)
    return;
  const Integer rendering = request->Get_IntPrm("ObjRef");
  // A client that knows the rendering but not the department gets the tree opened at the right
  // place: rendering, then its position on the working date, then that position's department. A
  // non-zero Current from the client is kept.
  if (rendering && request->Get_IntPrm("Current") == 0)
    request->Set_IntPrm("Current",
                        GetAppointmentDepartment(GetRenderingAppointment(rendering, context->WorkingDate())));
  // Overwrites the type the client sent, since the other module reads the same request and is
  // being asked for departments.
  request->Set_IntPrm("ObjType", otDepartment);
  module->HandleRequest(context->Session(), request);
  if (rendering) ResultNode(request)->SetIntVal("ObjRef", rendering);
}

// The number returned is used as an index into the nodes of FSectionParams, which were created in
// the order of the department types, and as a bit position for parameter columns. Callers check
// its range before either use. Without the departments service it is 0, which is also the index of
// the first type.
Integer TpmStaff::DepartmentType(Integer departmentID) {
  TComPtr<qrv::IDepartments> departs;
  return CheckInterface(departs) && departs ? departs->ParentOfType(departmentID, false) : 0;
}

void TpmStaff::TableLayoutCommand(TStaffContext* context, qrv::IXMLRequest* request) {
  qrv::TXMLNodes* result = ResultNode(request);
  const Integer type = request->Get_IntPrm("ObjType");
  // Creates the "Columns" node in the answer and fills it from the set. The node is handed back so
  // that the positions grid can append its parameter columns behind the fixed ones.
  auto pack = [result](qrv::TColumnWrapper* set) {
    TComPtr<qrv::IXMLNodes> items = qrv::NodeInterface(result->NodeByName("Columns", true));
    set->PackColumns(items.Get());
    return items;
  };
  if (type == 0) {
    pack(FcgRenderings);
    result->SetIntVal("ObjType", otRendering);
  } else if (type == otRendHistory) {
    pack(FcgRendHistory);
    result->SetIntVal("ObjType", otRendHistory);
  } else if (type == otAppointment) {
    const Integer depType = DepartmentType(request->Get_IntPrm("GroupID"));
    TComPtr<qrv::IXMLNodes> items = pack(FcgAppointments);
    TComPtr<qrv::IParamSettings> settings;
    // Settings may have been read without any department type, in which case the node count is 0
    // and this test fails for every index. The fixed columns have been packed by then and are sent
    // regardless.
    if (depType >= 0 && depType < FSectionParams->NodeCount() && CheckInterface(settings) && settings) {
      const Integer set = settings->FindParamSet(PositionParamsPath, plat::WordFalse);
      // The type becomes a mask with a single bit, so type 3 is passed as 8. The range test above
      // keeps the shift from being negative.
      if (set) settings->GetParamColumns(context->Session(), set, items.Get(), 512, 1 << depType);
      result->SetIntVal("DepType", depType);
    }
    result->SetIntVal("ObjType", otAppointment);
  }
  bool known = false;
  const Integer rights = SectionRights(context->Session(), request->Get_IntPrm("SectionID"), known);
  // Leaving the value out tells the client that the rights are unknown, which is different from a
  // reported 0.
  if (known) result->SetIntVal("Rights", rights);
}

void TpmStaff::HandleTableCommand(TStaffContext* context, qrv::IXMLRequest* request) {
  const Integer type = request->Get_IntPrm("ObjType");
  // Type 0 stands for the renderings here just as it does in the layout command; the two defaults
  // have to agree, or rows and columns would not match.
  context->ObjType = type ? type : otRendering;
  // The period has to be in the context before the grid is handled. Dated columns are read as of
  // ObjLD, while changes to them are written from ObjFD, so both ends matter.
  context->ObjFD = DateParam(request, "ObjFD");
  context->ObjLD = DateParam(request, "ObjLD");
  context->AppointmentID = request->Get_IntPrm("GroupID");
  FbmMain->HandleImageRequest(context, request);
}

void TpmStaff::DialogParamsCommand(TStaffContext* context, qrv::IXMLRequest* request) {
  qrv::TXMLNodes* result = ResultNode(request);
  const Integer type = request->Get_IntPrm("ObjType");
  const Integer ref = request->Get_IntPrm("ObjRef");
  // A block of twenty type numbers starting at otRendering opens the same dialog; otRendering + 19
  // is the last of them.
  if (type >= otRendering && type < otRendering + 20) {
    result->SetValue("Title", "Исполнения");
    result->SetValue("DlgType", "complex");
    result->SetIntVal("ID", ref);
    // A rendering may change its position over time, so the department is the one its position has
    // on the working date.
    result->SetIntVal("NodeID", GetAppointmentDepartment(GetRenderingAppointment(ref, context->WorkingDate())));
  } else if (type == otRendHistory) {
    result->SetValue("Title", "Назначения");
    result->SetValue("DlgType", "complex");
  } else if (type == otAppointment) {
    result->SetValue("Title", "Должности");
    result->SetValue("CLSID", AppointmentDialogCLSID);
    result->SetBoolVal("NoFormSaver", true);
    result->SetIntVal("ControlHeight", 300);
    result->SetIntVal("ID", ref);
    result->SetIntVal("NodeID", GetAppointmentDepartment(ref));
  }
}

// ---- small look-ups

void TpmStaff::AppointmentsStringListCommand(TStaffContext* context, qrv::IXMLRequest* request) {
  qrv::TXMLNodes* result = ResultNode(request);
  const std::unique_ptr<qrv::TAnsiStrings> list =
      GetDepartmentAppointmentsStringList(context, request->Get_IntPrm("GroupID"), 0);
  const bool onlyActual = request->Get_BoolPrm("OnlyActual");
  const Integer today = context->WorkingDate();
  // The list can come back null, which the condition treats as empty. The unique_ptr frees it when
  // the command ends.
  for (Integer n = 0; list && n < list->Count(); ++n) {
    const Integer key = static_cast<Integer>(list->GetObjectValue(n));
    Integer first = 0, last = 0;
    // Both comparisons are strict, so a position that starts or ends today still counts as actual.
    // One whose dates cannot be found is dropped.
    if (onlyActual && (!AppointmentDates(key, first, last) || FirstBound(first) > today || LastBound(last) < today))
      continue;
    // The number is the place in the full list, not among the items sent: if the second of three
    // is skipped, the nodes are item0 and item2.
    qrv::TXMLNodes* item = result->CreateNode("item" + std::to_string(n));
    item->SetValue("Name", list->Strings(n));
    item->SetValue("ID", std::to_string(key));
  }
}

void TpmStaff::JobModesCommand(TStaffContext*, qrv::IXMLRequest* request) {
  const Integer type = DepartmentType(request->Get_IntPrm("ObjRef"));
  if (type < 0 || type >= FSectionParams->NodeCount()) return;
  // Settings create the "Values" node only for a type whose job mode has values, so null is normal
  // here and is answered with an empty text.
  qrv::TXMLNodes* values = FSectionParams->GetNode(type)->NodeByName("Values", false);
  ResultNode(request)->SetValue("Value", values ? values->Text() : AnsiString());
}

// Serves two commands that start from opposite ends. One knows the movement and wants its
// rendering (withRendering true), the other knows the rendering and wants the movement found for a
// date, so each gets back the key it lacks.
void TpmStaff::WriteRendHistoryParams(qrv::TXMLNodes* result, Integer historyID, bool withRendering) {
  Integer appointment = 0, rendering = 0, first = 0, last = 0, next = 0, department = 0;
  if (!CheckRendHistoryParams(historyID, appointment, rendering, first, last, next, department)) {
    // On failure this is the only value written, so a client has to look at Result before it reads
    // the others.
    result->SetBoolVal("Result", false);
    return;
  }
  result->SetIntVal("AppointmentID", appointment);
  if (withRendering)
    result->SetIntVal("RenderingID", rendering);
  else
    result->SetIntVal("RendHistoryID", historyID);
  result->SetValue("ObjFD", ISODate(first));
  result->SetValue("ObjLD", ISODate(last));
  result->SetIntVal("NextAppointment", next);
  result->SetIntVal("DepartmentID", department);
  result->SetBoolVal("Result", true);
}

void TpmStaff::RendHistoryParamsCommand(TStaffContext*, qrv::IXMLRequest* request) {
  WriteRendHistoryParams(ResultNode(request), request->Get_IntPrm("ObjRef"), true);
}

void TpmStaff::RenderingOnDateParamsCommand(TStaffContext* context, qrv::IXMLRequest* request) {
  // Unlike the dates of the grids, this one arrives as a day number and not as ISO text; 0 or a
  // missing value means the working date.
  const Integer date = request->Get_IntPrm("Date");
  const Integer history =
      LastHistoryIDOnDate(context, request->Get_IntPrm("ObjRef"), date ? date : context->WorkingDate());
  WriteRendHistoryParams(ResultNode(request), history, false);
}

void TpmStaff::PriorHistoryCommand(TStaffContext* context, qrv::IXMLRequest* request) {
  ResultNode(request)->SetIntVal(
      "Result", GetPriorHistoryID(context, request->Get_IntPrm("ObjRef"), request->Get_IntPrm("PersonID")));
}

void TpmStaff::CanDeleteAppointmentCommand(TStaffContext*, qrv::IXMLRequest* request) {
  ResultNode(request)->SetBoolVal("Result", AppointmentUnused(request->Get_IntPrm("ObjRef")));
}

void TpmStaff::StaffSettingsCommand(TStaffContext* context, qrv::IXMLRequest* request) {
  qrv::TXMLNodes* result = ResultNode(request);
  result->SetBoolVal("UseSimpleHistory", context->SimpleHistory());
  result->SetBoolVal("UseDepartHisroty", UseDepartHistory());
  TComPtr<qrv::IDocumentManager> documents;
  // The answer is the reverse of what the document manager reports. Without a manager the value is
  // absent, not false.
  if (CheckInterface(documents) && documents)
    result->SetBoolVal("WithOutDocs", !documents->SectionHasDocuments(request->Get_IntPrm("SectionID")));
}

void TpmStaff::NewRenderingIDCommand(TStaffContext*, qrv::IXMLRequest* request) {
  // The hold covers just the key generation. No row is added, so the key belongs to no rendering
  // until a later command uses it.
  TDataReadHold hold(FssRenderings);
  ResultNode(request)->SetIntVal("Result", FssRenderings->GenerateKey());
}

void TpmStaff::RenderingStaffCommand(TStaffContext*, qrv::IXMLRequest* request) {
  const Integer rendering = request->Get_IntPrm("ID");
  Integer first = 0, last = 0;
  if (!GetRenderingDates(rendering, first, last)) return;
  const Integer year = request->Get_IntPrm("Year"), month = request->Get_IntPrm("Month");
  Integer day = 0;
  // The range is tested before the cast to Word and before EncodeDate, which raises an exception
  // on an impossible date. Year 2024 with month 3 gives 1 March 2024; anything out of range leaves
  // day at 0.
  if (year >= 1 && year <= 9999 && month >= 1 && month <= 12)
    day = static_cast<Integer>(plat::EncodeDate(static_cast<plat::Word>(year), static_cast<plat::Word>(month), 1));
  qrv::TXMLNodes* result = ResultNode(request);
  result->SetIntVal("ID", GetAppointmentDepartment(GetRenderingAppointment(rendering, day)));
  // Both bounds go out as plain day numbers, not as the ISO text that the movement commands send.
  result->SetIntVal("First", first);
  result->SetIntVal("Last", last);
}

// ---- moves of grid rows

void TpmStaff::MoveObjectsCommand(TStaffContext* context, qrv::IXMLRequest* request) {
  CheckRequestRights(context->Session(), request, 2);
  const AnsiString text = request->Get_Param("ID");
  // Runs after the rights check and before the audit entry, so an oversized list is refused with
  // neither a move nor a record of one.
  const std::vector<Integer> keys = KeyList(text);
  const Integer type = request->Get_IntPrm("ObjType");
  const Integer group = request->Get_IntPrm("GroupID");
  const AnsiString info = "Перемещение объекта в группу: " + std::to_string(group) + ", ID:" + text;
  // Recorded before the rows are touched, with the text as the client sent it, while the count is
  // that of the distinct keys. Keys that turn out to have no row are therefore included.
  context->AuditEvent(7, type, 0, static_cast<Integer>(keys.size()), "", info.c_str());
  // The meaning of the group depends on the type: for movements it is a position, for anything
  // else a department, where 0 means there is nowhere to move to.
  if (type == otRendHistory)
    MoveMovements(keys, group);
  else if (group != 0)
    MoveAppointments(keys, group);
}

// Each moved movement names the new position; each rendering it belongs to
// then follows its last movement, so a rendering and its history agree.
void TpmStaff::MoveMovements(const std::vector<Integer>& keys, Integer appointmentID) {
  Integer first = 0, last = 0;
  // The dates are not needed further; the call serves to find out whether the target position can
  // be used before any table is locked.
  if (!AppointmentDates(appointmentID, first, last)) return;
  std::vector<Integer> renderings;
  // Both tables stay held for writing across both passes, so no other writer can come between a
  // changed movement and the rendering that has to follow it. This hold has no scope object, which
  // is why each way out must release it explicitly.
  qrv::TDataManager::BeginWriteData({FssRenderings, FssRendHistory});
  try {
    for (const Integer key : keys) {
      void* rec = nullptr;
      if (!FssRendHistory->FindInt32KeyBuffer(key, rec) || !rec) continue;
      FHst.AppointmentID->SetAsInteger(rec, appointmentID);
      Require(FssRendHistory->ModifyRecord(rec), FssRendHistory);
      // A rendering is entered once per moved movement, so it may repeat. The second visit finds
      // the position already equal and writes nothing.
      renderings.push_back(FHst.RenderingID->GetAsInteger(rec));
    }
    for (const Integer id : renderings) {
      // Read only after all movements have been changed, so the last row shows the final state.
      // With movements to positions 1 and then 2, moving the first to 5 leaves the rendering on 2,
      // while moving the second puts it on 5.
      const std::vector<THistRow> history = HistoryOfLocked(id);
      void* rec = nullptr;
      if (history.empty() || !FssRenderings->FindInt32KeyBuffer(id, rec) || !rec) continue;
      if (FRnd.AppointmentID->GetAsInteger(rec) == history.back().AppointmentID) continue;
      FRnd.AppointmentID->SetAsInteger(rec, history.back().AppointmentID);
      Require(FssRenderings->ModifyRecord(rec), FssRenderings);
    }
  } catch (...) {
    qrv::TDataManager::EndWriteData({FssRenderings, FssRendHistory});
    // Some movements may have been modified before the exception, so cached histories have to be
    // dropped on this path as well.
    ResetRendHistoryCache();
    throw;
  }
  qrv::TDataManager::EndWriteData({FssRenderings, FssRendHistory});
  ResetRendHistoryCache();
}

void TpmStaff::MoveAppointments(const std::vector<Integer>& keys, Integer departmentID) {
  // The hold ends with the scope, also when an exception leaves the loop. Keys without a row are
  // passed over and the rest are still moved.
  TDataWriteHold hold(FssAppointments);
  for (const Integer key : keys) {
    void* rec = nullptr;
    if (!FssAppointments->FindInt32KeyBuffer(key, rec) || !rec) continue;
    FApp.UnitID->SetAsInteger(rec, departmentID);
    Require(FssAppointments->ModifyRecord(rec), FssAppointments);
  }
}

}  // namespace staff
