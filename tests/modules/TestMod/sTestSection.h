// The section class of the test library; it declares an interface of its
// own, which a section never registers.
#pragma once
#include "ProjectSection.h"
#include "ServerX.h"
#include "TestModX.h"

namespace testmod {

class TpsTestSection : public qrv::TElementImpl<TpsTestSection, qrv::TProjectSection, ITestSection> {
 public:
  // What a page a module starts tells its client to refresh: its name and
  // whether it was given a session; once a program numbered the page, also
  // the parameter dialog it shows and that dialog's parameter set.
  explicit TpsTestSection(plat::TComponent* owner = nullptr) : TElementImpl(owner) {
    OnGetRefreshParams = [](qrv::TProjectSection* sender, qrv::IXMLNodes* params) {
      params->Set_Value("Section", "Раздел");
      params->Set_BoolVal("HasSession", sender->Get_Session() ? -1 : 0);
      if (const Integer page = sender->PageID(); page != 0) {
        params->Set_Value("Path", "Раздел\\" + std::to_string(page));
        params->Set_IntVal("prm", page);
      }
      return true;
    };
    // A dialog's answer names the section's new caption.
    OnSetDialogParams = [](qrv::TProjectSection* sender, qrv::IXMLNodes* params) {
      sender->SetCaption(params->Get_Value("Caption"));
    };
  }

  static AnsiString StrGUID() { return plat::GUIDToString(CLSID_TestSection); }
  Integer Version() override { return 268770220; }

  AnsiString SectionName() override { return "Раздел"; }
};

}  // namespace testmod
