/*
 * Points a module's query managers at the connections its configuration names and applies stored
 * field sizes. ResetQueryManagers resolves a server number for each query manager of the owner
 * through CheckGUIDServerID, then binds the manager to the data server's query manager of that
 * number. CheckDataFieldSize stands apart: it reads one registry value and changes only the field
 * it is given.
 */
#include "ModuleData.h"

#include "CfgRegistry.h"
#include "DataFields.h"
#include "DataMan.h"
#include "Library.h"
#include "QueryMan.h"
#include "ServerX.h"

namespace qrv {

Integer CheckGUIDServerID(IInterface* project, Integer serverID, const AnsiString& ident) {
  TComPtr<IConfigurator> configurator;
  if (!plat::Supports(project, configurator)) return serverID;
  const AnsiString connection = configurator->GetParamValue(ident, serverID);
  TComPtr<IDataServer> dataServer;
  if (connection.empty() || !plat::Supports(project, dataServer)) return serverID;
  // Every result but -1, 0 included, is taken as a server number.
  const Integer redirected = dataServer->IndexOfServer(connection);
  if (redirected == -1) return serverID;
  if (plat::WriteLogInfoProc.load()) plat::WriteLogInfo("RedirectDB", connection, 2, redirected);
  return redirected;
}

void ResetQueryManagers(IInterface* project, plat::TComponent* owner, const AnsiString& ident,
                        const AnsiString& moduleName) {
  if (!owner || !project) return;
  TComPtr<IDataServer> dataServer;
  if (!plat::SUCCEEDED(project->QueryInterface(IDataServer::IID, dataServer.PPV())) || !dataServer) return;
  for (Integer i = 0; i < owner->ComponentCount(); ++i) {
    auto* queryMan = dynamic_cast<TQueryManager*>(owner->Components(i));
    if (!queryMan) continue;
    // The number is resolved from the manager's current ServerID and stored back below, so a
    // second call starts from the redirected number, not from the first one.
    const Integer serverID = CheckGUIDServerID(project, queryMan->ServerID(), ident);
    TComPtr<IQueryManager> server;
    dataServer->GetQueryManager(server, serverID);
    queryMan->SetQueryManager(server.Get());
    queryMan->SetServerID(serverID);
    if (serverID != 1 && dataServer->GetServerCount() > 1) queryMan->SetModule(moduleName);
  }
}

bool CheckDataFieldSize(IProjectManager* project, TDataField* field, bool configRegistry) {
  if (!field) return false;
  TDataManager* dataMan = field->DataMan();
  if (!dataMan || dataMan->TableName().empty()) return false;
  TRegistryHelper helper(project);
  if (!helper.OpenPath("Метаданные\\Таблицы\\Размеры полей\\" + dataMan->TableName(),
                       configRegistry ? IConfigRegistry::IID : ISystemRegistry::IID))
    return false;
  const Integer size = helper.ReadInteger(field->FieldName());
  // A size of 0 or less leaves the field as it was.
  if (size <= 0) return false;
  field->SetFieldSize(size);
  return true;
}

}  // namespace qrv
