// The parameter exchanger of the subdivisions' parameter dialogs: a dialog
// item's value is a dated parameter of the subdivision the dialog shows,
// read with its ancestors' value where it has none of its own (and shown in
// the grey of a borrowed value), and written back to the subdivision.
#pragma once
#include "ParamExchanger.h"

namespace departs {

class TpmDepartments;

class TDepParamExchanger : public qrv::TParamExchanger {
 public:
  // The exchanger keeps the module alive while a dialog holds it.
  explicit TDepParamExchanger(TpmDepartments* module);
  ~TDepParamExchanger() override;

  plat::Integer GetPropNodeValues(qrv::IClientSession* session, qrv::IXMLNodes* node) override;
  plat::WordBool SetPropNodeValues(qrv::IClientSession* session, qrv::IXMLNodes* node, plat::Integer flags) override;
  plat::WordBool CheckHistory(qrv::IXMLNodes* node, qrv::IRelation* history, plat::WordBool get) override;

 private:
  TpmDepartments* FModule = nullptr;
  plat::TComPtr<qrv::IDepartments> FKeep;
};

}  // namespace departs
