/*
 * Looks up the project module from the dialog's CLSIDRef, then its exchanger; module may be filled
 * even when the result is false.
 */
#include "BuiltinDialogOwner.h"

#include "ParamObjects.h"
#include "SrvUtils.h"

namespace qrv::abl {

bool DialogExchanger(TSessionContext& context, const TXMLNodes* dialog, TComPtr<IProjectModule>& module,
                     TComPtr<IParamExchanger>& exchanger) {
  TParamObjectInfo owner;
  owner.Context = &context;
  owner.Ident = dialog->GetValue("CLSIDRef");
  module = ParamObjectModule(owner);
  return module && module->GetParamExchanger(exchanger) && exchanger;
}

}  // namespace qrv::abl
