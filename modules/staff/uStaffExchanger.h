// The parameter exchanger of the staff module's parameter dialogs: a
// dialog shows the values of one position or movement (its "Info" key and
// "ObjType" group); an item reads and writes that object's value by its
// short name, dated on the session's working date where the item asks.
#pragma once
#include "ParamExchanger.h"

namespace staff {

class TpmStaff;

class TStaffParamExchanger : public qrv::TParamExchanger {
 public:
  // The exchanger keeps the module alive while a dialog holds it.
  explicit TStaffParamExchanger(TpmStaff* module);
  ~TStaffParamExchanger() override;

  plat::Integer GetPropNodeValues(qrv::IClientSession* session, qrv::IXMLNodes* node) override;
  plat::WordBool SetPropNodeValues(qrv::IClientSession* session, qrv::IXMLNodes* node, plat::Integer flags) override;
  plat::WordBool CheckHistory(qrv::IXMLNodes* node, qrv::IRelation* history, plat::WordBool get) override;

 private:
  TpmStaff* FModule = nullptr;
  plat::TComPtr<qrv::IStaff> FKeep;
};

}  // namespace staff
