// Binding a module's query managers to its configuration's connections when
// the module starts, and field sizes an administrator widened.
#pragma once
#include "ProjectX.h"

namespace qrv {

class TDataField;

// The server that keeps the data of module ident: the connection the
// configuration names in parameter ident of server serverID, when the data
// server knows a connection of that name (logged under "RedirectDB"); else
// serverID itself.
Integer CheckGUIDServerID(IInterface* project, Integer serverID, const AnsiString& ident);

// Each TQueryManager component of owner, in component order, gets the data
// server's query manager of its server number; a manager that does not sit
// on the main connection, in a configuration with further servers, learns
// the module's name. Nothing without owner, project or data server.
void ResetQueryManagers(IInterface* project, plat::TComponent* owner, const AnsiString& ident,
                        const AnsiString& moduleName);

// The size stored for the field under "Метаданные\Таблицы\Размеры полей\"
// + its table in the configuration (true) or system registry; true when a
// size above 0 was stored and taken.
bool CheckDataFieldSize(IProjectManager* project, TDataField* field, bool configRegistry);

}  // namespace qrv
