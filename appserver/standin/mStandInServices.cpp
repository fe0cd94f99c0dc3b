#include "mStandInServices.h"

#include "AnsiStrings.h"
#include "CodePage.h"
#include "Collation.h"
#include "FreeSrv.h"
#include "XMLRequest.h"

namespace corvstandin {

namespace {

// The name=value lines of a node of the request tree.
std::vector<std::pair<AnsiString, AnsiString>> StandInValuesOf(qrv::TXMLNodes* node) {
  std::vector<std::pair<AnsiString, AnsiString>> values;
  for (Integer i = 0; node && i < node->Count(); ++i) values.emplace_back(node->Names(i), node->ValueFromIndex(i));
  return values;
}

}  // namespace

// ---- configuration module

TpmConfigStandIn::TpmConfigStandIn(plat::TComponent* owner) : TElementImpl(owner) { SetModuleID(5); }

WordBool TpmConfigStandIn::StartConfig(qrv::IXMLRequest* request, qrv::IClientSession* session) {
  qrv::TXMLNodes* root = request->Get_Handle();
  std::lock_guard<std::mutex> guard(FLock);
  FSysParams.clear();
  for (const auto& [name, value] : StandInValuesOf(root->NodeByName("Config\\SysParams", false)))
    FSysParams[plat::AnsiUpperCase(name)] = value;
  FUsers.clear();
  if (qrv::TXMLNodes* users = root->NodeByName("Config\\Users", false))
    for (Integer i = 0; i < users->GetNodeCount(); ++i) FUsers.push_back(users->GetNode(i)->GetValue("Name"));
  return -1;
}

AnsiString TpmConfigStandIn::GetParamValue(const AnsiString& name, Integer serverID) {
  if (serverID >= 0) {
    TComPtr<qrv::IDataServer> server;
    return CheckInterface(server) ? server->GetServerParam(serverID, name) : AnsiString();
  }
  std::lock_guard<std::mutex> guard(FLock);
  auto it = FSysParams.find(plat::AnsiUpperCase(name));
  return it == FSysParams.end() ? AnsiString() : it->second;
}

void TpmConfigStandIn::GetCLSIDOfRef(TGUID& clsid, Integer ref) {
  std::lock_guard<std::mutex> guard(FLock);
  clsid = ref >= 1 && ref <= static_cast<Integer>(FRefs.size()) ? FRefs[static_cast<size_t>(ref - 1)] : TGUID{};
}

Integer TpmConfigStandIn::GetRefOfCLSID(const TGUID& clsid) {
  if (clsid == TGUID{}) return 0;
  std::lock_guard<std::mutex> guard(FLock);
  for (size_t i = 0; i < FRefs.size(); ++i)
    if (FRefs[i] == clsid) return static_cast<Integer>(i + 1);
  FRefs.push_back(clsid);
  return static_cast<Integer>(FRefs.size());
}

void TpmConfigStandIn::GetCLSIDOfIdent(TGUID& clsid, const AnsiString& ident, Integer kind) {
  if (!plat::TryStringToGUID(ident, clsid)) clsid = TGUID{};
}

AnsiString TpmConfigStandIn::GetModuleNameOfCLSID(const TGUID& clsid) {
  return clsid == TGUID{} ? AnsiString() : plat::GUIDToString(clsid);
}

void TpmConfigStandIn::ExecuteUpdates(qrv::IClientSession* session) {
  // The stand-in keeps no update programs.
  WriteLog("ExecuteUpdates", 0);
}

}  // namespace corvstandin

void skeleton::RegisterClasses(plat::TComServerObject* comServer) {
  qrv::TProjectElement::Register<corvstandin::TpmConfigStandIn>(comServer);
}
