#include "sParams.h"

#include "CompPrj.h"
#include "ConfigX.h"
#include "ServerX.h"

namespace ablrunner {

TpsParams::TpsParams(plat::TComponent* owner) : TElementImpl(owner) {
  OnGetABLObject = [this](qrv::TProjectSection*) { return DialogTree(); };
  OnGetRefreshParams = [this](qrv::TProjectSection*, qrv::IXMLNodes* params) {
    const plat::AnsiString& path = CheckPath();
    if (!params) return true;
    params->Set_Value("Module", "programs");
    params->Set_Value("Token", "GetParamDialog");
    if (const plat::TComPtr<qrv::IXMLNodes> child = params->ItemByName("Params", plat::WordTrue))
      child->Set_Value("Path", path);
    return true;
  };
}

const plat::AnsiString& TpsParams::CheckPath() {
  if (FPath.empty()) FPath = qrv::CreateGUIDIdent();
  return FPath;
}

plat::NativeInt TpsParams::DialogTree() {
  const plat::AnsiString& path = CheckPath();
  plat::TComPtr<qrv::IABLMachine> machine;
  plat::TComPtr<qrv::IParamDialog> dialog;
  if (!CheckInterface(qrv::IABLMachine::IID, machine.PPV()) || !machine->GetParamDialog(Session(), path, dialog) ||
      !dialog)
    return 0;
  return static_cast<plat::NativeInt>(dialog->GetNodes());
}

}  // namespace ablrunner
