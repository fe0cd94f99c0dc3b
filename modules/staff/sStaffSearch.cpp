// Finding people in the staff editor: the movements of one person picked
// by number or by name, a step-by-step search through the renderings grid,
// and the grid's context menu, which toggles the grid between the period's
// renderings and every rendering kept.
#include "mStaff.h"

#include "ConfigX.h"
#include "FormatText.h"
#include "ParamServicesX.h"
#include "DataMan.h"
#include "DateUtils.h"
#include "DepartsX.h"
#include "PersonalX.h"
#include "StringsX.h"
#include "SysUtils.h"
#include "XMLTree.h"
#include "uStaffTexts.h"

#include <algorithm>
#include <unordered_map>

namespace staff {

using qrv::TDataReadHold;

// The session's organisation subtree (codes Low to High) and the code of
// each position met, asked of the subdivisions module once a step.
struct TpmStaff::TSearchFilter {
  Integer Low = 0;
  Integer High = 0;
  TComPtr<qrv::IDepartments> Departs;
  std::unordered_map<Integer, Integer> Codes;
};

namespace {

inline constexpr const char* SearchDialogName = "Staff\\SearchParams";
inline constexpr const char* SearchItemName = "FIO";
// Rows of the search whose positions are read under one hold.
constexpr size_t SearchBlock = 256;
// The image group of the context menu's entry.
constexpr Integer MenuImageGroup = 161601;

// A date parameter of the request: ISO text for a JSON client, else a day
// number; the fallback when the parameter is absent.
Integer RequestDate(qrv::IXMLRequest* request, const char* name, Integer fallback) {
  const AnsiString text = request->Get_Param(name);
  if (text.empty()) return fallback;
  return request->Get_IsJSON() ? qrv::ISO8601ToDate(text) : request->Get_IntPrm(name);
}

}  // namespace

bool TpmStaff::SearchParamsDialog(qrv::IClientSession* session, TComPtr<qrv::IParamDialog>& dialog) {
  TComPtr<qrv::IABLMachine> machine;
  if (!CheckInterface(machine) || !machine || !machine->GetParamDialog(session, SearchDialogName, dialog) || !dialog)
    return false;
  if (dialog->GetTag() == 0) {
    TComPtr<qrv::IParamProperty> item;
    dialog->AddParam(item, AnsiString(), -1, 0, 0);
    if (item) {
      item->SetName("Ф. И. О. сотрудника");
      item->SetShortName(SearchItemName);
    }
    dialog->SetTag(otPerson);
  }
  return true;
}

// ---- a person's movements

std::vector<std::pair<AnsiString, Integer>> TpmStaff::PersonMovements(TStaffContext* context,
                                                                      qrv::IPersonal* personal,
                                                                      qrv::IDepartments* departs, Integer personID,
                                                                      Integer firstDate, Integer lastDate) {
  std::vector<std::pair<AnsiString, Integer>> entries;
  const std::vector<TJobItem> rows = CollectJobHistory(personID);
  if (rows.empty()) return entries;
  const AnsiString prefix = "[" + personal->GetTabNumber(personID) + "] " + personal->GetPersonName(personID, 0, 0);
  for (const TJobItem& row : rows) {
    const Integer start = row.Row.UsedDate, end = row.EndDate;
    if ((start && start > lastDate) || (end && end < firstDate)) continue;
    AnsiString text = AppointmentNameText(row.Row.AppointmentID, context->Session());
    if (departs) text += " " + departs->GetDepartmentText(GetAppointmentDepartment(row.Row.AppointmentID), 0, end);
    if (start) text += " с " + qrv::DateToAnsiStr(start);
    if (end) text += " по " + qrv::DateToAnsiStr(end);
    entries.emplace_back(prefix + " (" + text + ")", row.Row.ID);
  }
  // The latest movement collected comes first.
  std::reverse(entries.begin(), entries.end());
  return entries;
}

void TpmStaff::SearchPersonCommand(TStaffContext* context, qrv::IXMLRequest* request) {
  TComPtr<qrv::IPersonal> personal;
  if (!CheckInterface(personal) || !personal) return;
  TComPtr<qrv::IDepartments> departs;
  if (!CheckInterface(departs)) departs.Reset();
  Integer first = 0, last = 0;
  if (request->Get_BoolPrm("Check")) {
    first = RequestDate(request, "FirstDate", context->ObjFD);
    last = RequestDate(request, "LastDate", context->ObjLD);
  }
  first = FirstBound(first);
  last = LastBound(last);
  qrv::TXMLNodes* result = ResultNode(request);
  const AnsiString number = request->Get_Param("Number"), type = request->Get_Param("DepType");
  if (!number.empty()) {
    const Integer person = personal->FindByTabNumber(plat::StrToIntDef(number, 0), plat::StrToIntDef(type, 0));
    const auto entries = person ? PersonMovements(context, personal.Get(), departs.Get(), person, first, last)
                                : std::vector<std::pair<AnsiString, Integer>>();
    if (!entries.empty()) result->SetIntVal("ID", entries.front().second);
    return;
  }
  TComPtr<qrv::IAnsiStrings> persons;
  personal->FindPersons(request->Get_Param("Text"), persons, type.empty() ? -1 : plat::StrToIntDef(type, 0),
                        context->Session());
  for (Integer i = 0; persons && i < persons->Get_Count(); ++i) {
    const Integer person = static_cast<Integer>(persons->Get_ObjRef(i));
    for (const auto& [text, key] : PersonMovements(context, personal.Get(), departs.Get(), person, first, last))
      result->AddObjectValue(text, key);
  }
}

// ---- the step-by-step search

void TpmStaff::SearchParamsCommand(TStaffContext* context, qrv::IXMLRequest* request) {
  TComPtr<qrv::IParamDialog> dialog;
  if (SearchParamsDialog(context->Session(), dialog)) dialog->WriteDialog(request->CreateResult().Get());
}

AnsiString TpmStaff::SearchText(qrv::IClientSession* session) {
  TComPtr<qrv::IParamDialog> dialog;
  if (!SearchParamsDialog(session, dialog)) return AnsiString();
  for (Integer i = 0; i < dialog->GetCount(); ++i) {
    TComPtr<qrv::IParamProperty> item;
    dialog->GetItem(item, i);
    if (item && item->GetShortName() == SearchItemName) return item->GetText();
  }
  return AnsiString();
}

// The renderings are copied under one read lock and named after it, so
// that naming (which asks other modules) never runs under the table's lock;
// each position's title and subdivision are asked once a step. A stop of the session's search ends
// the step at the next row.
void TpmStaff::InitSearchCommand(TStaffContext* context, qrv::IXMLRequest* request) {
  const Integer index = request->Get_IntPrm("Index");
  TComPtr<qrv::IPersonal> personal;
  if (!CheckInterface(personal) || !personal) return;
  Integer count = 0;
  {
    TDataReadHold hold(FssRenderings);
    count = FssRenderings->RecordCount();
  }
  if (index < 0 || index >= count) return;
  const AnsiString text = plat::AnsiUpperCase(SearchText(context->Session()));
  if (text.empty()) return;
  if (index == 0) context->SetSearching(true);
  if (!context->Searching()) return;
  const Integer date = context->WorkingDate();
  std::vector<TRendRow> rows;
  {
    TDataReadHold hold(FssRenderings);
    const Integer last = FssRenderings->RecordCount();
    if (index < last) rows.reserve(static_cast<size_t>(last - index));
    for (Integer i = index; i < last; ++i) rows.push_back(RenderingOf(FssRenderings->GetRecord(i)));
  }
  TSearchFilter filter = SearchFilter(context->Session());
  TComPtr<qrv::IDepartments> departs;
  if (!CheckInterface(departs)) departs.Reset();
  std::unordered_map<Integer, std::pair<AnsiString, Integer>> positions;  // title and subdivision
  // The positions on the date are read a block of rows at a time, under
  // one hold of the history's lock each.
  std::vector<Integer> held;
  for (size_t start = 0; start < rows.size(); start += SearchBlock) {
    const size_t end = std::min(rows.size(), start + SearchBlock);
    held.clear();
    {
      TDataReadHold hold(FssRendHistory);
      for (size_t k = start; k < end; ++k) held.push_back(AppointmentOnDateLocked(rows[k].ID, date));
    }
    for (size_t k = start; k < end; ++k) {
      const TRendRow& rendering = rows[k];
      if (Accepted(filter, rendering.AppointmentID)) {
        const Integer appointment = held[k - start] ? held[k - start] : rendering.AppointmentID;
        auto [at, added] = positions.try_emplace(appointment);
        if (added && appointment)
          at->second = {AppointmentNameText(appointment, context->Session()), GetAppointmentDepartment(appointment)};
        const AnsiString name = DescribeRendering(personal->GetPersonName(rendering.PersonID, 1, 0), appointment,
                                                  at->second.first, at->second.second, rendering, departs.Get());
        if (plat::AnsiUpperCase(name).find(text) != AnsiString::npos) {
          qrv::TXMLNodes* result = ResultNode(request);
          result->SetBoolVal("Result", true);
          result->SetIntVal("ObjRef", rendering.ID);
          result->SetValue("Name", name);
          result->SetIntVal("Index", index + static_cast<Integer>(k) + 1);
          return;
        }
      }
      if (!context->Searching()) return;
    }
  }
}

// Only the session's organisation's subtree is searched, when the session
// has one and the subdivisions module can tell codes.
TpmStaff::TSearchFilter TpmStaff::SearchFilter(qrv::IClientSession* session) {
  TSearchFilter filter;
  filter.Low = session ? session->GetOrgTypeCls() : 0;
  if (filter.Low < 1 || !CheckInterface(filter.Departs) || !filter.Departs) {
    filter.Departs.Reset();
    return filter;
  }
  filter.High = filter.Departs->LastDepartmentValue(filter.Low);
  return filter;
}

bool TpmStaff::Accepted(TSearchFilter& filter, Integer appointmentID) {
  if (!filter.Departs) return true;
  auto [at, added] = filter.Codes.try_emplace(appointmentID, 0);
  if (added) {
    const Integer unit = GetAppointmentDepartment(appointmentID);
    // A position that cannot be found is not held back.
    at->second = unit ? filter.Departs->GetDepartmentInfo(unit, nullptr) : filter.Low;
  }
  return at->second >= filter.Low && at->second <= filter.High;
}

void TpmStaff::StopSearchCommand(TStaffContext* context, qrv::IXMLRequest*) { context->SetSearching(false); }

// ---- the renderings grid's context menu

void TpmStaff::ContextMenuCommand(TStaffContext* context, qrv::IXMLRequest* request) {
  if (request->Get_IntPrm("ObjType") != otRendering) return;
  qrv::TXMLNodes* item = ResultNode(request)->NodeByName("Items", true)->CreateNode("Item");
  item->SetValue("Caption", "Показывать все исполнения");
  TComPtr<qrv::IResources> resources;
  if (request->Get_IsJSON() && CheckInterface(resources) && resources)
    item->SetValue("Image", resources->GetImageFile(MenuImageGroup, 0, nullptr));
  else
    item->SetIntVal("Image", 0);
  item->SetIntVal("ID", 0);
  item->SetBoolVal("Enabled", true);
  item->SetBoolVal("Checked", context->ShowAllRenderings());
}

void TpmStaff::ContextMenuActionCommand(TStaffContext* context, qrv::IXMLRequest* request) {
  if (request->Get_IntPrm("ObjType") != otRendering) return;
  context->SetShowAllRenderings(!context->ShowAllRenderings());
  ResultNode(request)->SetBoolVal("NeedRefresh", true);
}

}  // namespace staff
