#include "BuiltinModalDialogs.h"

#include "BuiltinDispatch.h"
#include "BuiltinFields.h"
#include "Params.h"

namespace qrv::abl {

namespace {

enum TModalDialogMember : Integer { mdExecute = 1421, mdSection = 1422, mdFree = 1423, mdValue = 1424 };
enum TQueryParamMember : Integer {
  qpAsInteger = 1251,
  qpAsFloat = 1252,
  qpAsString = 1253,
  qpAssignField = 1254,
  qpName = 1255,
};

void ExecuteDialog(TBuiltinCall& call, TScriptModalDialog& dialog) {
  if (call.Watching()) return call.Processor.DisableWatch();
  const Integer answer =
      call.Context ? call.Context->ExecuteModalDialog(dialog, call.TextParam(0), static_cast<Integer>(call.IntParam(1)))
                   : 0;
  call.Processor.SetIntResult(answer);
}

}  // namespace

bool ModalDialogGet(TBuiltinCall& call) {
  auto* dialog = call.As<TScriptModalDialog>();
  TProcessor& p = call.Processor;
  if (!dialog) {
    p.ClearResult();
    return true;
  }
  switch (call.Index) {
    case mdExecute: ExecuteDialog(call, *dialog); break;
    case mdSection: p.SetPtrResult(reinterpret_cast<Pointer>(dialog->GetABLHandle())); break;
    case mdFree:
      p.FreeObject(dialog);
      p.CheckObj(nullptr);
      break;
    case mdValue: p.SetIntResult(dialog->GetIntVal(call.TextParam(0))); break;
    default: return false;
  }
  return true;
}

bool ModalDialogSet(TBuiltinCall& call) {
  if (call.Index != mdValue) return false;
  if (auto* dialog = call.As<TScriptModalDialog>()) dialog->SetIntVal(call.TextParam(0), call.Processor.IntResult());
  return true;
}

bool IsModalDialogObject(const TLiveObject& object) {
  return dynamic_cast<TScriptModalDialog*>(object.Obj) != nullptr;
}

bool QueryParamGet(TBuiltinCall& call) {
  auto* param = call.As<plat::TParam>();
  TProcessor& p = call.Processor;
  if (!param) {
    p.ClearResult();
    return true;
  }
  switch (call.Index) {
    case qpAsInteger: p.SetIntResult(param->AsInteger()); break;
    case qpAsFloat: p.SetFltResult(param->AsFloat()); break;
    case qpAsString: call.SetTextResult(param->AsString()); break;
    case qpAssignField:
      if (call.ParamCount > 0) {
        if (auto* field = static_cast<plat::TField*>(CheckedParam(call, 0, &IsFieldObject))) param->AssignField(field);
      }
      break;
    case qpName: call.SetTextResult(param->Name()); break;
    default: return false;
  }
  return true;
}

bool QueryParamSet(TBuiltinCall& call) {
  auto* param = call.As<plat::TParam>();
  if (!param) return true;
  TProcessor& p = call.Processor;
  switch (call.Index) {
    case qpAsInteger: param->SetAsInteger(static_cast<Integer>(p.IntResult())); break;
    case qpAsFloat: param->SetAsFloat(p.FltResult()); break;
    case qpAsString: param->SetAsString(call.AssignedText()); break;
    case qpName: param->SetName(call.AssignedText()); break;
    default: return false;
  }
  return true;
}

bool IsQueryParamObject(const TLiveObject& object) { return dynamic_cast<plat::TParam*>(object.Obj) != nullptr; }

}  // namespace qrv::abl
