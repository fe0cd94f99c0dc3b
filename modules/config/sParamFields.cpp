// How the parameter table shows and takes the texts of its grid: the
// programs a parameter reacts with, and its colours as RGB texts.
#include "mParams.h"

#include "DataMan.h"
#include "ValueTexts.h"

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

}  // namespace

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
}

}  // namespace config
