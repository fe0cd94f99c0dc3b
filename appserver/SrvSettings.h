// Where the application server finds its settings and configurations: the
// web server's settings file CorvWeb.ini (read anew at every call, so a
// changed file counts at once), the settings file it may name, and one
// description file per configuration in the configurations folder.
//
// A configuration description is a node tree (XML on disk) with the root
// "Config": "SysParams" (DriverName, Configuration, Version, GUID,
// SynchBooks, Server), "Connections" (one child per database connection,
// its values the adapter parameters), "Users" (one child per user: Name,
// PasswordHash, IsAdmin, SuperUser, ConfigEnabled, WorkPlace, OrgTypeCls,
// Rights, UserGroup) and "Servers" (one child per peer server whose
// Address may send configuration notices).
#pragma once
#include "XMLTree.h"

#include <memory>

namespace corvsrv {

using plat::AnsiString;
using plat::Integer;

// A key of CorvWeb.ini.
AnsiString WebIniValue(const AnsiString& section, const AnsiString& key, const AnsiString& def);
// A key of section "Corvane": with fromSettingsFile, from the file that
// [Server] Settings names when it exists and gives a value; else (and when
// that value is empty) from CorvWeb.ini.
AnsiString CorvaneSetting(const AnsiString& name, bool fromSettingsFile);
// A key of any section of the settings file [Server] Settings names when
// that file exists, else of CorvWeb.ini.
AnsiString ServerSettingsValue(const AnsiString& section, const AnsiString& key, const AnsiString& def);

// [Server] IP and Port joined by ":" ("localhost:80" by default).
AnsiString WebServerHost();
// The server root ([Server] Root, default the program folder), with the
// final separator.
AnsiString ServerRoot();
// The configurations folder ([Server] Configs, default "configs" beside the
// program; a relative path counts from the program folder), with the final
// separator.
AnsiString ConfigsFolder();

// Longest configuration name; names become file names.
constexpr Integer MaxConfigNameLength = 64;
// Letters (Latin or Cyrillic), digits, "_" and "-", 1 to MaxConfigNameLength
// characters: nothing that could leave the configurations folder.
bool IsConfigName(const AnsiString& name);
// The description file of a configuration; the name must pass IsConfigName.
AnsiString ConfigFileName(const AnsiString& name);

struct TNodesFree {
  void operator()(qrv::TXMLNodes* nodes) const { plat::Free(nodes); }
};
using TNodesPtr = std::unique_ptr<qrv::TXMLNodes, TNodesFree>;

// The description of configuration name with "Config" as the returned node
// itself; nil when the name is no configuration name or the file is missing
// or has no "Config". Raises when the file cannot be read.
TNodesPtr LoadConfigDescription(const AnsiString& name);
// Writes a description (its root "Config") as XML.
void SaveConfigDescription(qrv::TXMLNodes* config, const AnsiString& fileName);

// The child of "Users" whose Name equals userName (ignoring case); nil when
// none.
qrv::TXMLNodes* FindConfigUser(qrv::TXMLNodes* config, const AnsiString& userName);

}  // namespace corvsrv
