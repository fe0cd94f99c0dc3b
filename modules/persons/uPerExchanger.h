// The person's side of the parameter dialogs: an item of a person's dialog
// shows a column of the person's record when one carries the item's name,
// else the person's value of that parameter, and stores what the user set
// as the person's value. The dialog node names the person by "GroupID" and
// the group key (0: the person's own parameters) by its tag.
#pragma once
#include "ParamExchanger.h"
#include "PersonalX.h"

namespace persons {

class TpmPersons;

class TPersonParamExchanger : public qrv::TParamExchanger {
 public:
  // The exchanger keeps the module alive while a dialog holds it.
  explicit TPersonParamExchanger(TpmPersons* module);
  ~TPersonParamExchanger() override;

  plat::Integer GetPropNodeValues(qrv::IClientSession* session, qrv::IXMLNodes* node) override;
  plat::WordBool SetPropNodeValues(qrv::IClientSession* session, qrv::IXMLNodes* node, plat::Integer flags) override;
  plat::Integer GetGroupObjType(qrv::IXMLNodes* node) override;
  plat::WordBool CheckHistory(qrv::IXMLNodes* node, qrv::IRelation* history, plat::WordBool get) override;

 private:
  TpmPersons* FModule = nullptr;
  plat::TComPtr<qrv::IPersonal> FKeep;
};

}  // namespace persons
