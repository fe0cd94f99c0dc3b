// How the parameter table shows and takes the texts of its grid: the
// programs a parameter reacts with, its colours as RGB texts, and the module
// that owns a newly chosen data type.
#include "mParams.h"

#include "ABLX.h"
#include "DataMan.h"
#include "RecordManager.h"
#include "ProjectX.h"
#include "ValueTexts.h"
#include "XMLTree.h"

namespace config {

namespace {

// The event fields in the order their captions are listed.
constexpr Integer EventFields[] = {pfOnChange, pfOnEdit, pfOnGetText, pfOnDropDown, pfOnCloseUpList, pfOnInitialize};

AnsiString EventsText(qrv::TDataManager* dm, const void* rec) {
  AnsiString text;
  for (const Integer field : EventFields) {
    if (dm->GetField(field)->GetAsInteger(rec) == 0) continue;
    if (!text.empty()) text += ", ";
    text += ParamFieldCaptions[field];
  }
  return text;
}

void AssignColourTexts(qrv::TDataField* field) {
  field->OnGetText = [](qrv::TDataField* f, const void* buf, qrv::TSessionContext*, AnsiString& text, bool) {
    text = f->IsNull(buf) ? AnsiString() : qrv::ColorToRGBText(f->GetAsInteger(buf));
  };
  field->OnSetText = [](qrv::TDataField* f, void* buf, qrv::TSessionContext*, const AnsiString& text) {
    if (text.empty())
      f->Clear(buf);
    else
      f->SetAsInteger(buf, qrv::RGBTextToColor(text));
  };
}

// The place of a field among the posted attributes; -1 when not posted.
Integer PostedIndex(qrv::TXMLNodes* attributes, const char* name) {
  for (Integer i = 0; i < attributes->Count(); ++i)
    if (plat::AnsiSameText(attributes->Strings(i), name)) return i;
  return -1;
}

// A posted integer: the number the client attached, else the text.
Integer PostedInteger(qrv::TXMLNodes* data, Integer index, Integer nullValue) {
  if (const plat::NativeInt number = data->GetObjectValue(index)) return static_cast<Integer>(number);
  const AnsiString text = data->Strings(index);
  Integer value = nullValue;
  return !text.empty() && plat::TryStrToInt(text, value) ? value : nullValue;
}

}  // namespace

// The owner module of a data type as a reference of the configuration; 0
// when the type mapper or the configuration does not know it. Never called
// under a lock of the parameter table.
Integer TpmParams::OwnerModuleRef(Integer dataType) {
  TComPtr<qrv::IABLMapper> mapper;
  TComPtr<qrv::IConfigurator> configurator = Configurator();
  plat::TGUID clsid{};
  if (dataType < 0 || !CheckInterface(mapper) || !mapper || !configurator ||
      !mapper->GetObjTypeModule(dataType, clsid))
    return 0;
  return configurator->GetRefOfCLSID(clsid);
}

// A grid post that gives a parameter another data type also stores the
// module owning that type: it is looked up now, before the post takes the
// table's locks, and written into the posted fields.
void TpmParams::DerivePostedModule(qrv::TXMLNodes* tree) {
  if (!tree || !plat::AnsiSameText(tree->GetValue("Command"), "PostRecord")) return;
  qrv::TXMLNodes* attributes = tree->NodeByName("RecordSet\\Attributes", false);
  qrv::TXMLNodes* records = tree->NodeByName("RecordSet\\Records", false);
  qrv::TXMLNodes* data = records && records->NodeCount() > 0 ? records->GetNode(0)->NodeByName("Data", false) : nullptr;
  if (!attributes || !data) return;
  const Integer typeAt = PostedIndex(attributes, "DataType");
  if (typeAt < 0 || typeAt >= data->Count()) return;
  const Integer dataType = PostedInteger(data, typeAt, -1);
  if (!tree->GetBoolVal("NewRecord")) {
    TParamRecord stored;
    const plat::Int64 jsonKey = tree->GetIntVal("RecordKey");
    const Integer key = static_cast<Integer>(jsonKey != 0 ? jsonKey : tree->GetIntVal("Key"));
    if (!FindParam(key, stored) || stored.DataType() == dataType) return;
  }
  const Integer ref = OwnerModuleRef(dataType);
  Integer refAt = PostedIndex(attributes, "CLSIDRef");
  if (refAt < 0 || refAt >= data->Count()) {
    while (data->Count() < attributes->Count()) data->Add(AnsiString());
    while (attributes->Count() < data->Count()) attributes->Add(AnsiString());
    attributes->Add(AnsiString("CLSIDRef"));
    refAt = data->Add(AnsiString());
  }
  data->Put(refAt, ref == 0 ? AnsiString() : AnsiString(std::to_string(ref)));
  data->PutObjectValue(refAt, 0);
}

void TpmParams::AssignParamFieldTexts() {
  auto* events = static_cast<qrv::TDataField*>(FssParamSet->DataFields()->Add());
  events->SetFieldName("Events");
  events->SetFieldType(plat::ftString);
  events->SetFieldSize(64);
  events->SetCalculated(true);
  FssParamSet->SetOptions(FssParamSet->Options() | qrv::DmoBit(qrv::dmoUseCalcFields));
  FssParamSet->OnCalcFields = [](qrv::TDataManager* dm, void* rec, qrv::TSessionContext*) {
    dm->FindField("Events")->SetAsString(rec, EventsText(dm, rec));
  };
  AssignColourTexts(FssParamSet->GetField(pfTextColor));
  AssignColourTexts(FssParamSet->GetField(pfNameColor));
  FrmMain->OnCheckRequest = [this](qrv::TClientContext*, Integer, qrv::TDataManager*, qrv::TXMLNodes* tree) {
    DerivePostedModule(tree);
  };
}

}  // namespace config
