/*
 * Sets module and page number 0 and installs a callback that adds two named members to the list it
 * receives.
 */
#include "sConfigSection.h"

#include "ServerX.h"

namespace config {

TpsConfig::TpsConfig(plat::TComponent* owner) : TElementImpl(owner) {
  SetModuleID(0);
  SetPageID(0);
  OnGetMembers = [](qrv::TProjectSection*, qrv::IXMLNodes* members) {
    if (!members) return;
    for (const char* name : {"Список рабочих мест", "Список интерфейсов"}) members->CreateItem("Member")->Set_Value("Name", name);
  };
}

}  // namespace config
