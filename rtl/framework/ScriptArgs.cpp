/*
 * Carries arguments and results between a script's call frame and a module's handlers. Objects
 * coming in are checked against the frame's live ones where it can tell them; objects going out
 * are lent first where it supports that.
 */
#include "ScriptArgs.h"

#include "ScriptLending.h"

#include "SysUtils.h"
#include "UText.h"

namespace qrv {

AnsiString StrParamText(IScriptParams* params, Integer index) {
  TText* text = params->GetStrParam(index);
  return text ? text->AsAnsiString() : AnsiString();
}

plat::TObject* ObjectParam(IProcessor* processor, Integer index) {
  const Pointer address = processor->GetPtrParam(index);
  if (!address) return nullptr;
  TComPtr<IScriptObjects> objects;
  if (plat::FAILED(processor->QueryInterface(IScriptObjects::IID, objects.PPV())) || !objects)
    return static_cast<plat::TObject*>(address);
  // The raw address is not followed until the frame has recognised it.
  plat::TObject* object = objects->LiveObject(address);
  if (!object) RaiseBadObjectParam();
  return object;
}

void ReturnLentObject(IProcessor* processor, plat::TObject* object) {
  TComPtr<IScriptLending> lending;
  // A frame without IScriptLending still receives the pointer, just not lent.
  if (object && plat::SUCCEEDED(processor->QueryInterface(IScriptLending::IID, lending.PPV())) && lending)
    lending->LendObject(object);
  processor->SetPtrResult(object);
}

void RaiseBadObjectParam() { throw plat::Exception(BadObjectRefText); }

void SetTextResult(IProcessor* processor, const AnsiString& text) {
  if (TText* result = processor->GetStrResult()) result->Assign(text);
}

}  // namespace qrv
