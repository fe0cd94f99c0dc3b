#include "ModuleData.h"

#include "CfgRegistry.h"
#include "DataFields.h"
#include "DataMan.h"
#include "QueryMan.h"
#include "ServerX.h"

namespace qrv {

void ResetQueryManagers(IInterface* project, plat::TComponent* owner, const AnsiString& ident,
                        const AnsiString& moduleName) {
  if (!owner || !project) return;
  TComPtr<IDataServer> dataServer;
  if (!plat::SUCCEEDED(project->QueryInterface(IDataServer::IID, dataServer.PPV())) || !dataServer) return;
  for (Integer i = 0; i < owner->ComponentCount(); ++i) {
    auto* queryMan = dynamic_cast<TQueryManager*>(owner->Components(i));
    if (!queryMan) continue;
    // A module's data kept in another database is redirected through the
    // configuration's connection parameters, which the configuration module
    // answers; until it offers them every manager keeps its number.
    const Integer serverID = queryMan->ServerID();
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
  if (size <= 0) return false;
  field->SetFieldSize(size);
  return true;
}

}  // namespace qrv
