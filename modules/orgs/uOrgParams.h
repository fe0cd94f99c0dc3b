// The parameter exchanger of organisation dialogs: a dialog item's value is
// an attribute of the organisation the dialog shows (a column by its label
// or a dated parameter), read on the session's working date and written
// undated or from the first day of its month. Document numbers and series
// are shown in the format of the organisation's kind of document.
#pragma once
#include "ConfigX.h"
#include "ParamExchanger.h"

namespace orgs {

class TpmOrganizations;

class TOrgParamExchanger : public qrv::TParamExchanger {
 public:
  // The exchanger keeps the module alive while a dialog holds it.
  explicit TOrgParamExchanger(TpmOrganizations* module);
  ~TOrgParamExchanger() override;

  plat::Integer GetPropNodeValues(qrv::IClientSession* session, qrv::IXMLNodes* node) override;
  plat::WordBool SetPropNodeValues(qrv::IClientSession* session, qrv::IXMLNodes* node, plat::Integer flags) override;
  plat::WordBool CheckHistory(qrv::IXMLNodes* node, qrv::IRelation* history, plat::WordBool get) override;

 private:
  TpmOrganizations* FModule = nullptr;
  plat::TComPtr<qrv::IOrganizations> FKeep;
};

// A document number or series as the dialog shows it: value formatted with
// the format of the kind of document; the plain value when the format does
// not take it.
plat::AnsiString FormatDocNumber(const plat::AnsiString& format, plat::Integer value);
plat::AnsiString FormatDocSeries(const plat::AnsiString& format, const plat::AnsiString& text);

// The session's working date; today without a session or date.
plat::Integer WorkDate(qrv::IClientSession* session);

}  // namespace orgs
