// What the web client keeps or reads per user and section: the state of a
// grid (column widths and order, saved in the user's own registry branch)
// and help pages stored in the configuration registry.
#include "mConfig.h"

#include "CfgRegistry.h"
#include "ComStream.h"
#include "XMLRequest.h"

namespace config {

namespace {

const char* const GridStatePath = "Таблицы";
const char* const HelpRoot = "HTML Help\\";

AnsiString GridStateName(Integer sectionID, Integer objType) {
  return "Стр" + std::to_string(sectionID) + "-Тип" + std::to_string(objType);
}

AnsiString LoadClientGridState(qrv::IClientSession* session, Integer sectionID, Integer objType) {
  qrv::TRegistryHelper helper;
  return helper.OpenUserPath(session, GridStatePath) ? helper.ReadString(GridStateName(sectionID, objType))
                                                     : AnsiString();
}

void SaveClientGridState(qrv::IClientSession* session, Integer sectionID, Integer objType, const AnsiString& state) {
  qrv::TRegistryHelper helper;
  if (helper.OpenUserPath(session, GridStatePath)) helper.WriteString(GridStateName(sectionID, objType), state);
}

// A help page is found when the node exists and its entry "index" holds
// data; its bytes go into the reply's stream.
bool TryHelpPage(plat::IInterface* project, const AnsiString& path, qrv::IXMLRequest* request) {
  qrv::TRegistryHelper helper(project);
  if (!helper.OpenPath(path, qrv::IConfigRegistry::IID) || !helper.CurrentNode()->Exists()) return false;
  TComPtr<qrv::IRegistryEntry> index = helper.CurrentNode()->EntryByName("index");
  if (!index || !index->Exists() || index->GetInfoSize(plat::WordTrue) <= 0) return false;
  TComPtr<qrv::IXMLNodes> result = request->CreateResult();
  TComPtr<plat::IStream> stream;
  result->GetStream(stream, plat::WordTrue);
  index->SaveToStream(stream.Get());
  result->Set_Value("Type", helper.ReadString("extension"));
  result->Set_Value("ViewIdent", "RegHelp" + std::to_string(index->Get_ID()));
  return true;
}

}  // namespace

void TpmConfig::LoadGridState(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  const AnsiString state = LoadClientGridState(session, request->Get_IntPrm("SectionID"), request->Get_IntPrm("ObjType"));
  request->CreateResult()->Set_Value("State", state);
}

void TpmConfig::SaveGridState(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  qrv::TXMLNodes posted;
  if (!LoadPostedTree(request, posted)) return;
  SaveClientGridState(session, request->Get_IntPrm("SectionID"), request->Get_IntPrm("ObjType"),
                      posted.GetValue("State"));
}

void TpmConfig::GetHTMLHelpPage(qrv::IXMLRequest* request) {
  const AnsiString path = request->Get_Param("Path");
  if (path.empty()) return;
  const AnsiString base = HelpRoot + path;
  const AnsiString caption = GetSectionCaption(request->Get_IntPrm("SectionID"));
  if (!caption.empty() && TryHelpPage(Project(), base + "\\" + caption, request)) return;
  TryHelpPage(Project(), base, request);
}

}  // namespace config
