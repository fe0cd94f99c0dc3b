// The parameter dialogs of positions (2710) and movements (2035) in the web
// client: their values, the values posted back and the dated history of one
// parameter. Values come and go through the module's parameter exchanger
// and its store of dated values.
//
// Only parameters are written from a request: an item named like one of
// the object's stored columns (the position, the subdivision, the
// rendering...) is passed over, so that a posted dialog cannot move a
// movement or re-point a position past the checks of the editors.
#include "mStaff.h"

#include "ConfigX.h"
#include "DataList.h"
#include "DataMan.h"
#include "DateUtils.h"
#include "FieldKinds.h"
#include "PersonalX.h"
#include "FormatText.h"
#include "ParamServicesX.h"
#include "ParamsX.h"
#include "PostedTree.h"
#include "Sectors.h"
#include "SrvUtils.h"
#include "XMLTree.h"
#include "XMLTreeItf.h"
#include "uStaffExchanger.h"
#include "uStaffTexts.h"

#include <algorithm>
#include <map>
#include <set>

namespace staff {

using qrv::TDataReadHold;

namespace {

constexpr const char* ModuleCLSIDText = "{74212880-56FC-11D4-A4DE-0000E8D9CBDB}";
// The column label whose history is that of the dated rate count.
constexpr const char* RatesLabel = "Ставки";
constexpr Integer DatedOption = 0x4000;
constexpr Integer CheckBoxDataType = 13;
const char* const SRepeatedHistoryDate = "Дата %s повторяется в истории параметра";

const char* ParamsFolder(Integer objType) {
  return objType == otAppointment ? PositionParamsPath : MovementParamsPath;
}

plat::TOwned<qrv::TDataList> NewHistory() {
  plat::TOwned<qrv::TDataList> history(plat::Construct<qrv::TDataList>("History"));
  history->AddSectors({qrv::NewSector("ID", qrv::sdtInt), qrv::NewSector("UsedDate", qrv::sdtInt),
                       qrv::NewSector("ObjRef", qrv::sdtInt)});
  history->Open();
  return history;
}

}  // namespace

// ---- the dialogs

void TpmStaff::StaffParamsCommand(TStaffContext* context, qrv::IXMLRequest* request) {
  const AnsiString path = request->Get_Param("Path");
  const Integer id = request->Get_IntPrm("ID");
  TComPtr<qrv::IABLMachine> machine;
  TComPtr<qrv::IParamDialog> dialog;
  if (path.empty() || !CheckInterface(machine) || !machine ||
      !machine->GetParamDialog(context->Session(), path, dialog) || !dialog)
    return;
  if (TComPtr<qrv::IXMLNodes> nodes = dialog->GetXMLNodes()) {
    nodes->Set_IntVal("Info", id);
    nodes->Set_IntVal("ObjType", request->Get_IntPrm("ObjType"));
  }
  dialog->SetExchanger(TComPtr<qrv::IParamExchanger>(plat::Construct<TStaffParamExchanger>(this)));
  dialog->ExportValues(qrv::NodeInterface(ResultNode(request)->CreateNode("Props")).Get());
  dialog->SetTag(id);
}

// The items' values are read by the exchanger as the dialog writes them:
// dated items on the working date, the others undated.
void TpmStaff::StaffObjectParamsCommand(TStaffContext* context, qrv::IXMLRequest* request) {
  const Integer objRef = request->Get_IntPrm("ObjRef"), objType = request->Get_IntPrm("ObjType");
  const Integer type = DepartmentType(request->Get_IntPrm("GroupID"));
  if (type < 0 || (type != 0 && type >= FSectionParams->NodeCount())) return;
  TComPtr<qrv::IParamSettings> settings;
  if (!CheckInterface(settings) || !settings) return;
  const Integer group = settings->FindParamSet(ParamsFolder(objType), plat::WordFalse);
  TComPtr<qrv::IABLMachine> machine;
  TComPtr<qrv::IParamDialog> dialog;
  if (!group || !CheckInterface(machine) || !machine ||
      !machine->GetParamDialog(context->Session(), AnsiString(), dialog) || !dialog)
    return;
  dialog->Clear();  // empties the items left from the last object shown
  dialog->LoadParamMap(group, 1, 1 << type);
  if (TComPtr<qrv::IXMLNodes> nodes = dialog->GetXMLNodes()) {
    nodes->Set_IntVal("Info", objRef);
    nodes->Set_IntVal("ObjType", objType);
    nodes->Set_Value("Path", AnsiString());
    nodes->Set_Value("CLSIDRef", ModuleCLSIDText);
  }
  dialog->SetTitle(AnsiString());
  dialog->SetExchanger(TComPtr<qrv::IParamExchanger>(plat::Construct<TStaffParamExchanger>(this)));
  qrv::TXMLNodes* result = ResultNode(request);
  dialog->WriteDialog(qrv::NodeInterface(result).Get());
  dialog->SetTag(objRef);
  result->SetValue("Caption", ObjectCaption(context, objType, objRef));
  result->SetValue("NextID", AnsiString());
}

// A position by its title; a movement as "person (position)", empty when
// its rendering has no person.
AnsiString TpmStaff::ObjectCaption(TStaffContext* context, Integer objType, Integer objRef) {
  if (objType == otAppointment) return AppointmentNameText(objRef, context->Session());
  THistRow row;
  if (!ReadHistoryRow(objRef, row)) return AnsiString();
  AnsiString caption = AppointmentNameText(row.AppointmentID, context->Session());
  TRendRow rendering;
  TComPtr<qrv::IPersonal> personal;
  if (!ReadRendering(row.RenderingID, rendering) || !CheckInterface(personal) || !personal) return caption;
  return rendering.PersonID ? personal->GetPersonName(rendering.PersonID, 0, 0) + " (" + caption + ")"
                            : AnsiString();
}

// The short names of the parameters of the object's folder that are no
// label of a stored column.
std::set<AnsiString> TpmStaff::WritableParams(Integer objType) {
  std::set<AnsiString> names;
  qrv::TDataManager* table = GroupTable(objType);
  TComPtr<qrv::IParamSettings> settings;
  if (!table || !CheckInterface(settings) || !settings) return names;
  const Integer group = settings->FindParamSet(ParamsFolder(objType), plat::WordFalse);
  TComPtr<qrv::IRelation> list;
  if (!group || !settings->GetParamList(nullptr, group, list, 0, 0) || !list ||
      list->Get_SectorCount() <= qrv::pscShortName)
    return names;
  const TComPtr<qrv::ISector> shortName = list->Get_Sector(qrv::pscShortName);
  for (Integer i = 0; i < list->Get_RecordCount(); ++i) {
    const AnsiString name = shortName->Get_BufString(list->Get_Record(i));
    if (!name.empty() && !qrv::FindDisplayLabelField(table, name)) names.insert(name);
  }
  return names;
}

void TpmStaff::StaffObjectValuesCommand(TStaffContext* context, qrv::IXMLRequest* request) {
  const Integer objRef = request->Get_IntPrm("ObjRef"), objType = request->Get_IntPrm("ObjType");
  qrv::TXMLNodes tree;
  CheckRequestRights(context->Session(), request, 2);
  if (!qrv::LoadPostedTree(request, tree)) return;
  const std::set<AnsiString> writable = WritableParams(objType);
  if (writable.empty()) return;
  // An item posted twice counts once, as it last stands.
  std::map<AnsiString, qrv::TXMLNodes*> posted;
  for (Integer i = 0; i < tree.NodeCount(); ++i) {
    qrv::TXMLNodes* item = tree.GetNode(i);
    if (writable.count(item->Name())) posted[item->Name()] = item;
  }
  const Integer monthStart = static_cast<Integer>(qrv::FirstMonthDate(context->WorkingDate()));
  for (const auto& [name, item] : posted) {
    const Integer date = (item->GetIntVal("Options") & DatedOption) ? monthStart : 0;
    Integer value = static_cast<Integer>(item->GetIntVal("ObjRef"));
    if (item->GetIntVal("DataType") == CheckBoxDataType)
      value = static_cast<Integer>(item->GetIntVal("CheckState"));
    else if (value == -1)
      value = 0;
    SetStaffParam(objType, objRef, date, name, value);
  }
}

// ---- the history of one parameter

// The column of the object's table labelled shortName and the name its
// dated values are kept under; no column when the object is missing.
qrv::TDataField* TpmStaff::HistoryColumn(Integer objType, Integer objID, const AnsiString& shortName,
                                         AnsiString& name) {
  qrv::TDataManager* table = GroupTable(objType);
  qrv::TDataField* field = table ? qrv::FindDisplayLabelField(table, shortName) : nullptr;
  name = shortName == RatesLabel ? AnsiString(RateCountParam) : shortName;
  if (!field) return nullptr;
  TDataReadHold hold(table);
  void* rec = nullptr;
  return table->FindInt32KeyBuffer(objID, rec) && rec ? field : nullptr;
}

void TpmStaff::GetParamHistoryCommand(TStaffContext* context, qrv::IXMLRequest* request) {
  const Integer objType = request->Get_IntPrm("ObjType"), id = request->Get_IntPrm("ID");
  AnsiString name;
  qrv::TDataField* field = HistoryColumn(objType, id, request->Get_Param("ShortName"), name);
  if (!field) return;
  plat::TOwned<qrv::TDataList> history = NewHistory();
  qrv::IRelation* relation = history.get();
  if (!ExchangeParamHistory(objType, id, name, relation, true)) return;
  qrv::TXMLNodes* result = ResultNode(request);
  qrv::TXMLNodes* items = result->NodeByName("Items", true);
  auto* reference = dynamic_cast<qrv::TIntValueField*>(field);
  const bool rates = field == FApp.RateCount, json = request->Get_IsJSON();
  const TComPtr<qrv::ISector> key = relation->Get_Sector(0), date = relation->Get_Sector(1),
                               stored = relation->Get_Sector(2);
  for (Integer i = 0; i < relation->Get_RecordCount(); ++i) {
    plat::Pointer rec = relation->Get_Record(i);
    const Integer used = date->Get_BufInteger(rec);
    const Integer value = stored->Get_BufInteger(rec);
    AnsiString text;
    if (rates)
      text = plat::FloatToStr(AppointmentRates(value));
    else if (reference)
      text = reference->StringFromID(value, context, -1, 0);
    qrv::TXMLNodes* item = items->CreateNode("item");
    item->SetIntVal("ID", key->Get_BufInteger(rec));
    item->SetIntVal("ObjRef", value);
    item->SetValue("Text", text);
    item->SetValue("EditVal", text);
    item->SetIntVal("UsedDate", used);
    if (json) item->SetAsDate("Date", used);
  }
  result->SetAsDate("UsedDate", context->WorkingDate());
}

// The posted rows are read and checked whole before the stored history is
// replaced in one go.
void TpmStaff::SetParamHistoryCommand(TStaffContext* context, qrv::IXMLRequest* request) {
  const Integer objType = request->Get_IntPrm("ObjType"), id = request->Get_IntPrm("ID");
  AnsiString name;
  if (!HistoryColumn(objType, id, request->Get_Param("ShortName"), name)) return;
  qrv::TXMLNodes tree;
  CheckRequestRights(context->Session(), request, 2);
  if (!qrv::LoadPostedTree(request, tree)) return;
  plat::TOwned<qrv::TDataList> history = NewHistory();
  qrv::IRelation* relation = history.get();
  const bool json = request->Get_IsJSON();
  std::set<Integer> dates;
  for (Integer i = 0; i < tree.NodeCount(); ++i) {
    qrv::TXMLNodes* item = tree.GetNode(i);
    const Integer used =
        std::max<Integer>(0, json ? qrv::ISO8601ToDate(item->GetValue("Date")) : item->GetAsDate("UsedDate"));
    // Two rows of one date would leave it to the store which one counts.
    if (!dates.insert(used).second)
      throw qrv::EWorkFlowError(plat::Format(SRepeatedHistoryDate, {used ? ShortDate(used) : AnsiString("-")}));
    relation->Append();
    relation->Get_Sector(0)->Set_AsInteger(i + 1);
    relation->Get_Sector(1)->Set_AsInteger(used);
    relation->Get_Sector(2)->Set_AsInteger(static_cast<Integer>(item->GetIntVal("ObjRef")));
    relation->Post();
  }
  ExchangeParamHistory(objType, id, name, relation, false);
  ResultNode(request)->SetBoolVal("Result", true);
}

}  // namespace staff
