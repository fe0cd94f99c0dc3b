// What the module reads from the configuration when it is bound: the
// parameter columns of positions (dated ones keep their values in
// StaffParams), the job modes and captions of each subdivision type, the
// change program, and the pick list of job modes of the renderings.
#include "mStaff.h"

#include "CfgRegistry.h"
#include "DataMan.h"
#include "DepartsX.h"
#include "FormatText.h"
#include "FieldKinds.h"
#include "ParamExchanger.h"
#include "ParamsX.h"
#include "PrjDataMan.h"
#include "RegistryX.h"
#include "SectorsX.h"
#include "StrUtils.h"
#include "XMLTree.h"
#include "uStaffExchanger.h"

namespace staff {

using qrv::TDataField;
using qrv::TDataManager;

namespace {

constexpr const char* InterfaceFolder = "Штатное расписание\\Интерфейс";
constexpr const char* JobModeParam = "Форма";
constexpr const char* PositionCaption = "Должность";
constexpr const char* RatesCaption = "Ставки";
// Job modes without an object type of their own are list values.
constexpr Integer ListObjType = 15;
constexpr Integer PickListStyle = 1;

// One parameter of a settings folder, in the columns of its list.
struct TFolderParam {
  Integer ID = 0;
  AnsiString Caption;
  AnsiString ShortName;
  Integer ObjType = -1;
  AnsiString CLSID;
  Integer EditStyle = 0;
};

std::vector<TFolderParam> FolderParams(qrv::IParamSettings* settings, Integer setID) {
  std::vector<TFolderParam> params;
  TComPtr<qrv::IRelation> list;
  if (!setID || !settings->GetParamList(nullptr, setID, list, 0, 0) || !list) return params;
  for (Integer i = 0; i < list->Get_Count(); ++i) {
    list->Set_RecordIndex(i);
    TFolderParam param;
    param.ID = list->Get_Sector(0)->Get_AsInteger();
    param.Caption = list->Get_Sector(1)->Get_AsString();
    param.ShortName = list->Get_Sector(2)->Get_AsString();
    param.ObjType = list->Get_Sector(3)->IsNull() ? -1 : list->Get_Sector(3)->Get_AsInteger();
    param.CLSID = list->Get_Sector(4)->Get_AsString();
    param.EditStyle = list->Get_Sector(5)->Get_AsInteger();
    params.push_back(param);
  }
  return params;
}

std::vector<AnsiString> ValueLines(qrv::IParamSettings* settings, Integer paramID) {
  std::vector<AnsiString> lines;
  const AnsiString text = settings->GetParamValuesText(paramID);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == AnsiString::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

}  // namespace

void TpmStaff::ReadSettings() {
  qrv::ResetParamFields(Project(), FssAppointments, PositionParamsPath,
                        [this](TDataField* field) { SetUpParamField(field); }, qrv::cpoAddParentParams);
  ReadSectionParams();
  qrv::TRegistryHelper helper(Project());
  if (helper.OpenPath(ProgramsPath, qrv::IConfigRegistry::IID) && helper.EntryExists(ChangeProgramEntry))
    FChangeRendHistoryProgID.store(helper.ReadInteger(ChangeProgramEntry));
}

void TpmStaff::ReadSectionParams() {
  FSectionParams->ClearNodes();
  TComPtr<qrv::IDepartments> departs;
  TComPtr<qrv::IAnsiStrings> types;
  TComPtr<qrv::IParamSettings> settings;
  if (!CheckInterface(departs) || !departs || !departs->GetDepartmentTypes(types) || !types ||
      !CheckInterface(settings) || !settings)
    return;
  for (Integer t = 0; t < types->Get_Count(); ++t) {
    const AnsiString type = types->Get_Item(t);
    Integer setID = settings->FindParamSet(AnsiString(InterfaceFolder) + "\\" + type, plat::WordFalse);
    if (!setID) setID = settings->FindParamSet(InterfaceFolder, plat::WordFalse);
    qrv::TXMLNodes* node = FSectionParams->CreateNode(type);
    for (const TFolderParam& param : FolderParams(settings.Get(), setID)) {
      if (param.ShortName == JobModeParam) {
        node->SetValue("Caption", param.Caption);
        node->SetIntVal("ObjType", param.ObjType == -1 ? ListObjType : param.ObjType);
        node->SetIntVal("EditStyle", param.ObjType == -1 ? PickListStyle : param.EditStyle);
        if (param.ObjType != -1) node->SetValue("CLSID", param.CLSID);
        const std::vector<AnsiString> values = ValueLines(settings.Get(), param.ID);
        if (!values.empty()) {
          qrv::TXMLNodes* list = node->CreateNode("Values");
          for (const AnsiString& value : values) list->Add(value);
        }
      } else if (param.ShortName == PositionCaption) {
        node->SetValue("AppName", param.Caption);
      } else if (param.ShortName == RatesCaption) {
        node->SetValue("Count", param.Caption);
      }
    }
  }
}

// The job modes of the general interface folder become the pick list of
// the renderings' job mode and of its grid column; without them both stay
// as they are.
void TpmStaff::SetUpJobModeList() {
  TComPtr<qrv::IParamSettings> settings;
  if (!Project() || !CheckInterface(settings) || !settings) return;
  for (const TFolderParam& param :
       FolderParams(settings.Get(), settings->FindParamSet(InterfaceFolder, plat::WordFalse))) {
    if (param.ShortName != JobModeParam) continue;
    auto* field = static_cast<qrv::TParamObjectField*>(FRnd.JobMode);
    field->SetParamObjType(ListObjType);
    field->SetIdentifier(AnsiString());
    qrv::TAnsiStrings list;
    const std::vector<AnsiString> values = ValueLines(settings.Get(), param.ID);
    for (size_t i = 0; i < values.size(); ++i) list.AddObjectValue(values[i], static_cast<plat::NativeInt>(i));
    field->SetPickList(&list);
    // The grid edits the mode by picking one of the names only.
    qrv::TTableColumn* column = FcgRenderings ? FcgRenderings->FindColumn("JobMode") : nullptr;
    if (!column) return;
    qrv::TParamEditStyles styles;
    styles.Include(qrv::TParamEditStyle::pesPickList);
    column->SetEditStyle(styles);
    column->SetPickList(&list);
    return;
  }
}

// Parameter columns of positions are hidden; a dated one shows and keeps
// the value in force on the session's period.
void TpmStaff::SetUpParamField(TDataField* field) {
  field->SetHidden(true);
  if (!qrv::IsHistoryField(field)) return;
  FHistoryFields[field] = ParamNameID(field->DisplayLabel());
  field->OnGetText = [this](TDataField* sender, const void* buffer, qrv::TSessionContext* context, AnsiString& text,
                            bool displayText) { DatedText(sender, buffer, context, text, displayText); };
  FssAppointments->OnChangeRecord = [this](TDataManager*, void* buffer, Integer status,
                                           qrv::TSessionContext* context) {
    AppointmentChanged(buffer, status, context);
  };
}

void TpmStaff::DatedText(TDataField* field, const void* buffer, qrv::TSessionContext* context, AnsiString& text,
                         bool displayText) {
  text.clear();
  auto* staffContext = dynamic_cast<TStaffContext*>(context);
  auto* values = dynamic_cast<qrv::TIntValueField*>(field);
  const auto it = FHistoryFields.find(field);
  if (staffContext && values && it != FHistoryFields.end()) {
    const Integer value =
        ReadStaffParam(otAppointment, FApp.ID->GetAsInteger(buffer), it->second, staffContext->ObjLD);
    if (value != 0) text = values->StringFromID(value, context, displayText ? 0 : 3, staffContext->ObjLD);
  }
  if (text.empty()) text = field->GetDataText(buffer, context, displayText);
}

// A changed dated column of a position is kept as a value from the
// session's first day, when the position has dated values of it already.
void TpmStaff::AppointmentChanged(void* buffer, Integer status, qrv::TSessionContext* context) {
  auto* staffContext = dynamic_cast<TStaffContext*>(context);
  if ((status != qrv::rsInserted && status != qrv::rsModified) || !staffContext) return;
  const Integer id = FApp.ID->GetAsInteger(buffer);
  for (const auto& [field, nameID] : FHistoryFields)
    if (field->GetModified(buffer) && ReadStaffParam(otAppointment, id, nameID, staffContext->ObjLD) != 0)
      WriteStaffParam(otAppointment, id, nameID, staffContext->ObjFD, field->GetAsInteger(buffer));
}

// The rates of a position as a number: the dated count in force at the end
// of the session's period, else the position's own column.
void TpmStaff::RateCountText(const void* buffer, qrv::TSessionContext* context, AnsiString& text) {
  auto* staffContext = dynamic_cast<TStaffContext*>(context);
  text = plat::FloatToStr(GetAppointmentRateCount(FApp.ID->GetAsInteger(buffer), staffContext ? staffContext->ObjLD : 0));
}

// A typed count is dated from the first day of the session's period when
// it has one; an undated count (or an empty text, which clears it) goes to
// the row being edited, which its post writes.
void TpmStaff::SetRateCountText(void* buffer, qrv::TSessionContext* context, const AnsiString& text) {
  auto* staffContext = dynamic_cast<TStaffContext*>(context);
  const Integer date = staffContext ? staffContext->ObjFD : 0;
  AnsiString typed = qrv::TrimAnsiStr(text);
  const bool empty = typed.empty();
  // Either mark reads as the decimal separator.
  for (char& c : typed)
    if (c == '.' || c == ',') c = plat::FormatSettings.DecimalSeparator;
  const double value = empty ? 0.0 : plat::StrToFloat(typed);
  if (date > 0) {
    SetAppointmentRateCount(FApp.ID->GetAsInteger(buffer), date, value, &empty);
    if (empty) return;
  }
  if (empty)
    FApp.RateCount->Clear(buffer);
  else
    FApp.RateCount->SetAsFloat(buffer, value * 100.0);
}

WordBool TpmStaff::GetParamExchanger(TComPtr<qrv::IParamExchanger>& exchanger) {
  exchanger = TComPtr<qrv::IParamExchanger>(plat::Construct<TStaffParamExchanger>(this));
  return plat::WordTrue;
}

bool TpmStaff::UseDepartHistory() {
  TComPtr<qrv::IDepartments> departs;
  return CheckInterface(departs) && departs && departs->GetUseHistory() != 0;
}

void TpmStaff::SetUseDepartHistory(bool value) {
  TComPtr<qrv::IDepartments> departs;
  if (CheckInterface(departs) && departs) departs->SetUseHistory(plat::ToWordBool(value));
}

}  // namespace staff
