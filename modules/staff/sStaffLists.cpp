// The lists of the staff editor: the movements of a position and the
// renderings of a subdivision in the session's period, each item with its
// display texts ready. Rows are copied under the module's locks; the
// persons, personnel and documents modules are asked after they are
// released.
#include "mStaff.h"

#include "ConfigX.h"
#include "DataList.h"
#include "DataMan.h"
#include "DateUtils.h"
#include "FieldKinds.h"
#include "DataReadHolds.h"
#include "DepartsX.h"
#include "FormatText.h"
#include "Objects.h"
#include "ParamsX.h"
#include "PayDays.h"
#include "PersonParamsX.h"
#include "PersonalX.h"
#include "SrvUtils.h"
#include "XMLRequest.h"
#include "XMLTree.h"
#include "uStaffExchanger.h"
#include "uStaffTexts.h"

#include <optional>
#include <unordered_map>

namespace staff {

namespace {

// Set that WriteJobParams loads into the dialog besides the movement set; when FindParamSet
// answers 0 for it, the dialog goes on without it.
constexpr const char* MovementCommonPath = "Штатное расписание\\Назначение";
// Stands in for a position whose name text comes back empty, so that a job item has a title even
// then.
constexpr const char* UntitledPosition = "Без названия";

// The first movement of the rows dated after the date.
std::optional<THistRow> NextAfter(const std::vector<THistRow>& rows, Integer date) {
  // The first match is the earliest one only when the rows ascend by UsedDate. The comparison is
  // strict: for dates 10, 40, 40, 70 and the date 40 the answer is the row of 70, and for 70 there
  // is none.
  for (const THistRow& row : rows)
    if (row.UsedDate > date) return row;
  return std::nullopt;
}

}  // namespace

// What one movement item shows, copied from the tables.
struct TpmStaff::THistoryItem {
  THistRow Row;
  // False when the movement's rendering could not be read; the fields below then keep their
  // defaults and the item goes out with its ID alone.
  bool HasRendering = false;
  TRendRow Rendering;
  Integer LastDoc = 0;
  // The movement that follows this one, in the same rendering or, when NextRendering is set, in a
  // later rendering of the same person.
  std::optional<THistRow> Next;
  bool NextRendering = false;
};

void TpmStaff::CollectHistoryItem(THistoryItem& item) {
  // The rendering and its LastDoc are copied in one visit to the record, so both belong to the
  // same state of the row and the record pointer is not used after the callback.
  item.HasRendering = ReadKeyed(FssRenderings, item.Row.RenderingID, [&](const void* rec) {
    item.Rendering = RenderingOf(rec);
    item.LastDoc = FRnd.LastDoc->GetAsInteger(rec);
  });
  if (!item.HasRendering) return;
  item.Next = NextAfter(History(item.Rendering.ID), item.Row.UsedDate);
  // The day that bounds this movement: the earlier of the next movement's date and the rendering's
  // last date, where 0 means open. Next 80 with last date 100 gives 80, no next gives 100, next 80
  // with an open rendering gives 80, and neither gives 0.
  const Integer last = item.Next && (!item.Rendering.LastDate || item.Next->UsedDate < item.Rendering.LastDate)
                           ? item.Next->UsedDate
                           : item.Rendering.LastDate;
  // A next movement that names a position is the answer already. With no bound at all nothing can
  // follow, so the person's other renderings are not read.
  if ((item.Next && item.Next->AppointmentID) || last == 0) return;
  // No next position within the rendering: the person's rendering that
  // begins first after it ends.
  const TRendRow* after = nullptr;
  // The copy must stay alive to the end of the method, because after points into it.
  const std::vector<TRendRow> renderings = PersonRenderings(item.Rendering.PersonID);
  // Of the renderings that begin strictly after the bound the earliest wins, whatever their order:
  // with last 100 and first dates 90, 150 and 120 the choice is 120. On equal dates the first one
  // met stays.
  for (const TRendRow& other : renderings)
    if (other.FirstDate > last && (!after || other.FirstDate < after->FirstDate)) after = &other;
  if (!after) return;
  item.NextRendering = true;
  // Replaces the Next found in the item's own rendering. If the later rendering has no movement
  // after this date, Next becomes empty while NextRendering stays true, so the writer tests the
  // two separately.
  item.Next = NextAfter(History(after->ID), item.Row.UsedDate);
}

void TpmStaff::RendHistoryListCommand(TStaffContext* context, qrv::IXMLRequest* request) {
  // The period is kept in the session's context and read back from there for the key query below.
  context->ObjFD = qrv::ISO8601ToDate(request->Get_Param("ObjFD"));
  context->ObjLD = qrv::ISO8601ToDate(request->Get_Param("ObjLD"));
  context->AppointmentID = request->Get_IntPrm("GroupID");
  qrv::TXMLNodes* result = ResultNode(request);
  CheckRendHistoryCache();
  const Integer type = DepartmentType(request->Get_IntPrm("GroupID"));
  const TKeys keys = GetAppointmentRendHistories(request->Get_IntPrm("ObjRef"), context->ObjFD, context->ObjLD);
  // Everything is copied from the tables in a first pass and written in a second one, which keeps
  // the calls to other modules out of the reading. Each item carries the position of its key.
  std::vector<std::pair<size_t, THistoryItem>> items;
  for (size_t n = 0; n < keys.size(); ++n) {
    THistoryItem item;
    // A key whose row can no longer be read is passed over without renumbering: if the second of
    // three keys is gone, the nodes are item0 and item2.
    if (!ReadHistoryRow(keys[n], item.Row)) continue;
    CollectHistoryItem(item);
    items.emplace_back(n, std::move(item));
  }
  TComPtr<qrv::IPersonal> personal;
  TComPtr<qrv::IPersonParams> params;
  // Both modules are needed for the full item. If either is absent, the list still answers with
  // the movement IDs.
  const bool services = CheckInterface(personal) && personal && CheckInterface(params) && params;
  for (const auto& [n, item] : items) {
    qrv::TXMLNodes* node = result->CreateNode("item" + std::to_string(n));
    PutItemInt(node, "ID", item.Row.ID);
    if (!item.HasRendering || !services) continue;
    WriteHistoryItem(context, node, item, type, personal.Get(), params.Get());
  }
}

void TpmStaff::WriteHistoryItem(TStaffContext* context, qrv::TXMLNodes* node, const THistoryItem& item, Integer type,
                                qrv::IPersonal* personal, qrv::IPersonParams* params) {
  const TRendRow& rendering = item.Rendering;
  const Integer person = rendering.PersonID, used = item.Row.UsedDate;
  PutItemInt(node, "RenderingID", rendering.ID);
  // A zero rate is left out of the item. The stored number is a packed one and has to pass through
  // RenderingRates before it is shown.
  if (rendering.RateCount) PutItemText(node, "RateCount", plat::FloatToStr(RenderingRates(rendering.RateCount)));
  if (person) {
    PutItemInt(node, "PersonID", person);
    PutItemText(node, "PersonText", personal->GetPersonName(person, 0, 0));
    PutItemText(node, "TabNum", TabNumText(TabNumOf(personal->GetTabNumber(person)).Value));
  }
  if (used) PutItemText(node, "FirstDate", ISODate(used));
  if (item.Row.Document) {
    PutItemInt(node, "Document", item.Row.Document);
    PutItemText(node, "DocumentText", ReferenceText(FHst.Document, item.Row.Document, context));
  }
  // Starts as the rendering's own last date and may be moved to the next movement's date below;
  // the final status is asked for whichever date remains.
  Integer last = rendering.LastDate;
  if (last) PutItemText(node, "LastDate", ISODate(last));
  if (item.LastDoc) {
    PutItemInt(node, "LastDoc", item.LastDoc);
    PutItemText(node, "LastDocText", ReferenceText(FRnd.LastDoc, item.LastDoc, context));
  }
  if (rendering.FinalDate) PutItemText(node, "FinalDate", ISODate(rendering.FinalDate));
  // The number of a job mode gets its name only together with the subdivision type, so the type is
  // handed down from the command.
  AnsiString mode;
  JobModeName(mode, type, item.Row.JobMode);
  PutItemText(node, "JobMode", mode);
  if (item.Next) {
    PutItemInt(node, "NextID", item.Next->ID);
    // A next movement inside the rendering cuts this one short. With last date 100 and the next
    // movement on 80, last becomes 80 and the LastDate text is that of day 79. A next movement
    // after 100 leaves the rendering's date standing.
    if (last == 0 || item.Next->UsedDate < last) {
      last = item.Next->UsedDate;
      PutItemText(node, "LastDate", ISODate(DayBefore(last)));
    }
    PutItemInt(node, "NextAppointment", item.Next->AppointmentID);
    PutItemText(node, "NextAppointmentText", AppointmentNameText(item.Next->AppointmentID, context->Session()));
  }
  // Tells the reader of the list that NextID belongs to another rendering than RenderingID does.
  if (item.NextRendering) node->SetBoolVal("NewNextRndID", true);
  if (used) PutItemText(node, "FirstMode", StatusWord(params, person, used, 0));
  if (last) PutItemText(node, "FinalMode", StatusWord(params, person, last, 1));
}

void TpmStaff::RenderingsListCommand(TStaffContext* context, qrv::IXMLRequest* request) {
  context->ObjFD = qrv::ISO8601ToDate(request->Get_Param("ObjFD"));
  context->ObjLD = qrv::ISO8601ToDate(request->Get_Param("ObjLD"));
  context->GroupID = request->Get_IntPrm("GroupID");
  qrv::TXMLNodes* result = ResultNode(request);
  CheckRendHistoryCache();
  const Integer department = request->Get_IntPrm("ObjRef");
  const Integer type = DepartmentType(department);
  // A list in memory that GetRealDateRanges fills. It is handed over as a relation, and the loop
  // below reads it through the same interface.
  auto* list = plat::Construct<qrv::TDataList>("Renderings");
  // The order matters: the loop addresses sectors by position, for instance 4 for AppointmentID
  // and 9 for JobMode. A sector inserted in the middle shifts these numbers. HistoryID, at
  // position 10, is not read here.
  list->AddSectors({qrv::NewSector("RenderingID", qrv::sdtInt), qrv::NewSector("PersonID", qrv::sdtInt),
                    qrv::NewSector("TabNumber", qrv::sdtInt), qrv::NewSector("PersonName", qrv::sdtChar, 128),
                    qrv::NewSector("AppointmentID", qrv::sdtInt), qrv::NewSector("FirstDate", qrv::sdtInt),
                    qrv::NewSector("LastDate", qrv::sdtInt), qrv::NewSector("DepartmentID", qrv::sdtInt),
                    qrv::NewSector("RateCount", qrv::sdtInt), qrv::NewSector("JobMode", qrv::sdtInt),
                    qrv::NewSector("HistoryID", qrv::sdtInt)});
  list->Open();
  list->SetInterfaced(true);
  TComPtr<qrv::IRelation> rows(static_cast<qrv::IRelation*>(list));
  // The adapter works on this local list by address, so the list is declared first and outlives
  // it.
  qrv::TItems departments;
  // The list holds pointers, so the department's key travels as a pointer-sized number and not as
  // an address.
  departments.Add(reinterpret_cast<void*>(static_cast<intptr_t>(department)));
  TComPtr<qrv::IList> departmentList(plat::Construct<qrv::TListAdapter>(&departments));
  GetRealDateRanges(departmentList.Get(), rows.Get(), context->ObjFD, context->ObjLD, 0, plat::WordFalse, -1);
  // Texts already made in this request, by key. Many rows share a position or a mode, and each
  // distinct one is named once.
  std::unordered_map<Integer, AnsiString> appointmentTexts, modeTexts;
  // Fetched once before the loop; their values follow the relation's current record.
  TComPtr<qrv::ISector> sectors[10];
  for (Integer s = 0; s < 10; ++s) sectors[s] = rows->Get_Sector(s);
  const Integer count = rows->Get_Count();
  for (Integer n = 0; n < count; ++n) {
    // Has to come before the sector reads, which answer for the record selected here.
    rows->Set_RecordIndex(n);
    qrv::TXMLNodes* node = result->CreateNode("item" + std::to_string(n));
    const Integer appointment = sectors[4]->Get_AsInteger(), mode = sectors[9]->Get_AsInteger();
    PutItemInt(node, "RenderingID", sectors[0]->Get_AsInteger());
    PutItemInt(node, "PersonID", sectors[1]->Get_AsInteger());
    PutItemText(node, "TabNum", TabNumText(sectors[2]->Get_AsInteger()));
    PutItemText(node, "PersonText", sectors[3]->Get_AsString());
    PutItemInt(node, "AppointmentID", appointment);
    PutItemText(node, "FirstDate", ISODate(sectors[5]->Get_AsInteger()));
    PutItemText(node, "LastDate", ISODate(sectors[6]->Get_AsInteger()));
    PutItemInt(node, "DepartmentID", sectors[7]->Get_AsInteger());
    PutItemText(node, "RateCount", plat::FloatToStr(RenderingRates(sectors[8]->Get_AsInteger())));
    auto modeText = modeTexts.find(mode);
    if (modeText == modeTexts.end()) {
      AnsiString text;
      JobModeName(text, type, mode);
      modeText = modeTexts.emplace(mode, text).first;
    }
    PutItemText(node, "JobMode", modeText->second);
    auto appointmentText = appointmentTexts.find(appointment);
    if (appointmentText == appointmentTexts.end())
      appointmentText =
          appointmentTexts.emplace(appointment, AppointmentNameText(appointment, context->Session())).first;
    PutItemText(node, "AppointmentText", appointmentText->second);
  }
}

// One movement of a person's job history as its item shows it.
struct TpmStaff::TJobItem {
  THistRow Row;
  // Taken from MovementEnd, which is given the row together with the rendering's last and final
  // dates.
  Integer EndDate = 0;
  // Belongs to the rendering and is in packed form, as is LastDoc below its property; both repeat
  // on every movement of the same rendering.
  Integer RateCount = 0;
  Integer LastDoc = 0;
};

void TpmStaff::JobHistoryCommand(TStaffContext* context, qrv::IXMLRequest* request) {
  qrv::TXMLNodes* result = ResultNode(request);
  TComPtr<qrv::IPersonal> personal;
  Integer tabNum = 0;
  AnsiString name;
  plat::WordBool dismissed = 0;
  // GetPersonInfo also supplies the personnel number that the type is taken from. Without the
  // module or the person the result node stays empty.
  if (!CheckInterface(personal) || !personal ||
      !personal->GetPersonInfo(request->Get_IntPrm("PersonID"), context->WorkingDate(), tabNum, name, dismissed))
    return;
  // The personnel number's prefix is the subdivision type whose job modes
  // and parameters the person's movements use.
  const Integer type = qrv::TTabNumber{tabNum}.Prefix();
  // The type is used as an index into FSectionParams from here on, so a prefix past its last node
  // ends the command with an empty result.
  if (type >= FSectionParams->NodeCount()) return;
  const std::vector<TJobItem> rows = CollectJobHistory(request->Get_IntPrm("PersonID"));
  Integer selected = 0;
  // A person without movements gets no Items node and no ID; the parameters are still written,
  // with 0 for the movement.
  if (!rows.empty()) {
    selected = WriteJobItems(context, result->CreateNode("Items"), rows, type);
    result->SetIntVal("ID", selected);
  }
  WriteJobParams(context, result, type, selected);
}

std::vector<TpmStaff::TJobItem> TpmStaff::CollectJobHistory(Integer personID) {
  std::vector<TJobItem> rows;
  if (!personID) return rows;
  // One hold covers both tables for the whole walk, so renderings and movements come from the same
  // state. Inside it the Locked forms of the readers are used.
  qrv::TDataReadHolds hold({FssRenderings, FssRendHistory});
  for (const TRendRow& rendering : PersonRenderingsLocked(personID)) {
    void* rec = nullptr;
    const Integer lastDoc =
        FssRenderings->FindInt32KeyBuffer(rendering.ID, rec) && rec ? FRnd.LastDoc->GetAsInteger(rec) : 0;
    std::vector<THistRow> history = HistoryOfLocked(rendering.ID);
    // Has to run on the whole history before MovementEnd is asked about its single rows.
    SetNextChangeEnds(history);
    for (const THistRow& row : history)
      rows.push_back({row, MovementEnd(row, rendering.LastDate, rendering.FinalDate), rendering.RateCount, lastDoc});
  }
  return rows;
}

Integer TpmStaff::WriteJobItems(TStaffContext* context, qrv::TXMLNodes* items, const std::vector<TJobItem>& rows,
                                Integer typeIndex) {
  TComPtr<qrv::IDepartments> departs;
  // Leaves a plain null to test in the loop; titles then go without the subdivision.
  if (!CheckInterface(departs)) departs.Reset();
  qrv::TXMLNodes* values = FSectionParams->GetNode(typeIndex)->NodeByName("Values", false);
  Integer selected = 0, selectedDate = 0;
  bool selectedMain = false;
  for (const TJobItem& row : rows) {
    qrv::TXMLNodes* item = items->CreateNode("item");
    item->SetIntVal("ID", row.Row.ID);
    AnsiString title = AppointmentNameText(row.Row.AppointmentID, context->Session());
    if (title.empty()) title = UntitledPosition;
    const Integer unit = GetAppointmentDepartment(row.Row.AppointmentID);
    if (unit && departs) title += " (" + departs->GetDepartmentText(unit, 0, 0) + ")";
    item->SetValue("Title", title);
    item->SetValue(RenderingRates(row.RateCount));
    item->SetAsDate("StartDate", row.Row.UsedDate);
    item->SetAsDate("EndDate", row.EndDate);
    // The mode is an index into the type's list of names. A number outside the list leaves the
    // item without a Mode.
    if (values && row.Row.JobMode >= 0 && row.Row.JobMode < values->Count())
      item->SetValue("Mode", values->Strings(row.Row.JobMode));
    // The latest main movement is shown; the first one met only while no
    // main movement has turned up.
    const bool main = row.Row.JobMode == 0;
    // For movements in the order mode 1 on day 10, main on 5, main on 20, mode 1 on 30, the choice
    // goes from 10 to 5, since a main one beats any other, then to 20, and stays there.
    if (!selected || (main && (!selectedMain || selectedDate < row.Row.UsedDate))) {
      selected = row.Row.ID;
      selectedDate = row.Row.UsedDate;
      selectedMain = main;
    }
    if (row.Row.Document) {
      item->SetIntVal("Document", row.Row.Document);
      item->SetValue("DocumentText", ReferenceText(FHst.Document, row.Row.Document, context));
    }
    if (row.LastDoc) {
      item->SetIntVal("LastDoc", row.LastDoc);
      item->SetValue("LastDocText", ReferenceText(FRnd.LastDoc, row.LastDoc, context));
    }
  }
  return selected;
}

// The parameters of the selected movement, from the session's dialog of the
// person's subdivision type (filled with the parameter groups once).
void TpmStaff::WriteJobParams(TStaffContext* context, qrv::TXMLNodes* result, Integer typeIndex, Integer historyID) {
  TComPtr<qrv::IParamSettings> settings;
  if (!CheckInterface(settings) || !settings) return;
  // Created before the dialog is looked for, so the node is present and empty when the dialog
  // cannot be had.
  qrv::TXMLNodes* params = result->CreateNode("Params");
  const Integer group = settings->FindParamSet(MovementParamsPath, plat::WordFalse);
  TComPtr<qrv::IABLMachine> machine;
  TComPtr<qrv::IParamDialog> dialog;
  if (!group || !CheckInterface(machine) || !machine ||
      !machine->GetParamDialog(context->Session(), "RendHistoryParams" + FSectionParams->GetNode(typeIndex)->Name(),
                               dialog) ||
      !dialog)
    return;
  TComPtr<qrv::IXMLNodes> nodes = dialog->GetXMLNodes();
  if (!nodes) return;
  // A tag of 0 marks a dialog that has not been filled yet. The tag is made nonzero here and again
  // at the end, so later requests of the session skip the loading.
  if (dialog->GetTag() == 0) {
    // The type goes in as a bit mask: type 3 gives 1 << 3, which is 8.
    dialog->LoadParamMap(group, 1, 1 << typeIndex);
    dialog->SetTag(group);
    const Integer common = settings->FindParamSet(MovementCommonPath, plat::WordFalse);
    if (common) dialog->LoadParamMap(common, 0, 0);
    nodes->Set_Value("CLSIDRef", StrGUID());
  }
  // The movement and its object type are set on each request, before WriteDialog, since the same
  // dialog serves one movement after another.
  nodes->Set_IntVal("Info", historyID);
  nodes->Set_IntVal("ObjType", otRendHistory);
  dialog->SetExchanger(TComPtr<qrv::IParamExchanger>(plat::Construct<TStaffParamExchanger>(this)));
  dialog->WriteDialog(qrv::NodeInterface(params).Get());
  // With no movement the tag becomes -1 and not 0, because 0 would make the next request load the
  // groups again.
  dialog->SetTag(historyID ? historyID : -1);
}

}  // namespace staff
