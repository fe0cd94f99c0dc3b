// Tool buttons and menu items: the module's own button that opens the
// system settings, the update menu item for administrators, and the tools
// of every module a work place lists, each module adding its own to one
// reply.
#include "mConfig.h"

#include "DataMan.h"
#include "StringsX.h"
#include "XMLRequest.h"
#include "uConfigTables.h"

namespace config {

using qrv::TDataReadHold;

namespace {

constexpr Integer SettingsPicture = 79;
constexpr Integer SettingsButtonTag = 101;
constexpr Integer UpdatePicture = 8;
constexpr Integer IntfTypeModule = 1;

}  // namespace

void TpmConfig::GetTools(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  qrv::TXMLNodes* result = request->CreateResult()->Get_Handle();
  qrv::TXMLNodes* button = result->NodeByName("Buttons", true)->CreateNode("Button");
  button->SetValue("Hint", "Установки системы");
  TComPtr<qrv::IResources> resources;
  if (request->Get_IsJSON() && CheckInterface(resources) && resources)
    button->SetValue("Image", resources->GetImageFile(qrv::ImageListMain, SettingsPicture, nullptr));
  else
    button->SetIntVal("Image", SettingsPicture);
  button->SetValue("Module", WebIdent());
  button->SetValue("Token", "SetupProjectParams");
  button->SetTag(SettingsButtonTag);
  if (!session || !session->IsAdmin() || !session->GetConfigEnabled()) return;
  if (!session->IsSuperUser() && (!Project() || Project()->GetIntSetting("CommonAudit", plat::WordFalse) != 0)) return;
  qrv::TXMLNodes* update = result->NodeByName("MenuBar\\Сервис\\Установить обновление", true);
  update->SetValue("Module", "programs");
  update->SetValue("Token", "ProcessUpdates");
  update->SetIntVal("Image", UpdatePicture);
}

// The modules are asked after the table locks are released: a module that
// handles the request may well call back into this one.
void TpmConfig::GetWorkPlaceTools(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  const Integer place = session ? WorkPlaceID(session->GetWorkPlace()) : 0;
  if (place == 0) return;
  std::vector<Integer> interfaces;
  bool any = false;
  {
    TDataReadHold hold(FssWorkPlaceMap);
    for (Integer i = 0; i < FssWorkPlaceMap->RecordCount(); ++i) {
      void* rec = FssWorkPlaceMap->GetRecord(i);
      if (Field(FssWorkPlaceMap, "WorkPlaceID")->GetAsInteger(rec) != place) continue;
      any = true;
      if (Field(FssWorkPlaceMap, "IntfType")->GetAsInteger(rec) == IntfTypeModule)
        interfaces.push_back(Field(FssWorkPlaceMap, "IntfID")->GetAsInteger(rec));
    }
  }
  if (!any) return;
  request->Set_Token("GetTools");
  for (Integer intfID : interfaces) {
    const Integer ref = GetRefOfInterface(intfID);
    if (ref == 0) continue;
    TGUID clsid{};
    GetCLSIDOfRef(clsid, ref);
    TComPtr<qrv::IProjectModule> module;
    if (clsid != TGUID{} && CheckModule(clsid, module) && module) module->HandleRequest(session, request);
  }
}

}  // namespace config
