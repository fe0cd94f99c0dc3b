/*
 * Opens the database connections a configuration describes and hands out their query managers by
 * number. OpenConnections first fills FServers from the request tree and then connects; the
 * lookups afterwards only index that list. A server's ID is its position there, which is the order
 * of the children of "Connections", and an ID out of range gives null, an empty string or zero
 * instead of raising.
 */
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
  // A null node gives an empty list, since the loop tests node before asking for its count.
  std::vector<std::pair<AnsiString, AnsiString>> values;
  for (Integer i = 0; node && i < node->Count(); ++i) values.emplace_back(node->Names(i), node->ValueFromIndex(i));
  return values;
}

}  // namespace

// ---- database service

TpmDataServer::TpmDataServer(plat::TComponent* owner) : TElementImpl(owner) {}

TpmDataServer::~TpmDataServer() { CloseServers(); }

// Popping one by one fixes the order of destruction, which clear() would leave to the library.
void TpmDataServer::CloseServers() {
  // Last opened first, as they were connected.
  while (!FServers.empty()) FServers.pop_back();
}

// Works in two passes, describing every server before connecting any. An exception ends up as the
// request's error message and a result of 0, so the caller must test the result; servers listed by
// then stay until the next call or the destructor.
WordBool TpmDataServer::OpenConnections(qrv::IXMLRequest* request, qrv::IClientSession* session) {
  try {
    CloseServers();
    qrv::TXMLNodes* root = request->Get_Handle();
    const AnsiString driver = root->GetNodeValue("Config\\SysParams", "DriverName");
    qrv::TXMLNodes* connections = root->NodeByName("Config\\Connections", false);
    for (Integer i = 0; connections && i < connections->GetNodeCount(); ++i) {
      qrv::TXMLNodes* child = connections->GetNode(i);
      // A connection may name its own driver; otherwise the one from SysParams applies.
      AnsiString childDriver = child->GetValue("DRIVER NAME");
      TServer server;
      server.Manager.reset(dbgate::LoadQueryManager(childDriver.empty() ? driver : childDriver));
      for (const auto& [name, value] : StandInValuesOf(child)) server.Manager->SetDBParams(name, value);
      server.Name = server.Manager->GetDBParams("Connection Name");
      // The number is the server ID, counted from 0: a second connection without a name becomes
      // "Connection No# 1".
      if (server.Name.empty()) server.Name = "Connection No# " + std::to_string(i);
      server.Manager->SetDataBaseName("DataBase_" + server.Manager->GetDBParams("Alias Name"));
      FServers.push_back(std::move(server));
    }
    // With two servers this connects 1, then 0. The index is signed so that it can reach -1 and
    // end the loop, which is also where an empty list starts.
    for (Integer j = static_cast<Integer>(FServers.size()) - 1; j >= 0; --j) {
      dbgate::TCfgQueryManager* manager = FServers[static_cast<size_t>(j)].Manager.get();
      // A reserved connection is left unconnected here but still gets its index through
      // ResetConnection.
      if (!plat::AnsiSameText(manager->GetDBParams("RESERVED"), "YES")) manager->SetConnected(plat::WordTrue);
      manager->ResetConnection(j);
    }
    return -1;
  } catch (const std::exception& e) {
    request->Set_ErrorMsg(e.what());
    return 0;
  }
}

// The manager stays owned by FServers, so the pointer is valid only until CloseServers runs.
dbgate::TCfgQueryManager* TpmDataServer::Server(Integer serverID) {
  if (serverID < 0 || serverID >= static_cast<Integer>(FServers.size())) return nullptr;
  return FServers[static_cast<size_t>(serverID)].Manager.get();
}

void TpmDataServer::GetQueryManager(TComPtr<qrv::IQueryManager>& queryMan, Integer serverID) {
  queryMan = Server(serverID);
}

AnsiString TpmDataServer::GetServerParam(Integer serverID, const AnsiString& name) {
  dbgate::TCfgQueryManager* manager = Server(serverID);
  return manager ? manager->GetDBParams(name) : AnsiString();
}

void TpmDataServer::SetServerParam(Integer serverID, const AnsiString& name, const AnsiString& value) {
  if (dbgate::TCfgQueryManager* manager = Server(serverID)) manager->SetDBParams(name, value);
}

// Case is ignored, and of several servers with the same name the first is found.
Integer TpmDataServer::IndexOfServer(const AnsiString& name) {
  for (size_t i = 0; i < FServers.size(); ++i)
    if (plat::AnsiSameText(FServers[i].Name, name)) return static_cast<Integer>(i);
  return -1;
}

Integer TpmDataServer::GetVersionValue(Integer serverID, Integer key) {
  dbgate::TCfgQueryManager* manager = Server(serverID);
  return manager ? manager->VersionKeyValue(key) : 0;
}

Integer TpmDataServer::AddServer(const AnsiString& dataBase, qrv::IAnsiStrings* params) {
  // Attaching further databases belongs to the database service proper.
  return -1;
}

AnsiString TpmDataServer::GetServerName(Integer serverID) {
  if (serverID < 0 || serverID >= static_cast<Integer>(FServers.size())) return AnsiString();
  return FServers[static_cast<size_t>(serverID)].Name;
}

}  // namespace corvstandin

void skeleton::RegisterClasses(plat::TComServerObject* comServer) {
  qrv::TProjectElement::Register<corvstandin::TpmDataServer>(comServer);
}
