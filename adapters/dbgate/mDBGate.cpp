/*
 * Opens and keeps the numbered database connections of a configuration and passes book changes on
 * to its other servers. OpenConnections builds the managers, prepares the notices, connects and
 * links the logs, in that order, as later steps use what earlier ones left. After that the
 * position in FQueryMans is the connection number by which the IDataServer methods find a manager,
 * so AddServer only appends or reuses an entry. FLock is not recursive: code that already holds it
 * has to use IndexOfLocked or the list itself, not methods such as Manager or IndexOfServer, which
 * lock for themselves.
 */
#include "mDBGate.h"

#include "AnsiStrings.h"
#include "CodePage.h"
#include "Collation.h"
#include "FormatText.h"
#include "DBGateTexts.h"
#include "IdentNames.h"
#include "IniFiles.h"
#include "XMLRequest.h"

#include <filesystem>

namespace dbgate {

namespace {

const char* const ConnNamePrefix = "Connection No# ";

// An absolute name replaces the folder instead of being appended, as std::filesystem does;
// otherwise a separator is put in where the folder lacks one.
AnsiString JoinPath(const AnsiString& folder, const AnsiString& name) {
  return (std::filesystem::path(folder) / std::filesystem::path(name)).string();
}

// Compares without letter case and keeps the first spelling met: "Alpha", "ALPHA", "Beta" give
// "Alpha", "Beta". A missing users node or a user without a server adds nothing.
std::vector<AnsiString> DistinctServers(qrv::TXMLNodes* users) {
  std::vector<AnsiString> servers;
  for (Integer i = 0; users && i < users->GetNodeCount(); ++i) {
    const AnsiString server = users->GetNode(i)->GetValue("Server");
    if (server.empty()) continue;
    bool known = false;
    for (const AnsiString& s : servers) known = known || plat::AnsiSameText(s, server);
    if (!known) servers.push_back(server);
  }
  return servers;
}

// Takes the text up to the first colon as the host and the rest as the port: "alpha:8080" gives
// port 8080. No colon, no number, or a value outside 1 to 65535 gives 80, so the cast to Word
// never cuts a number short.
TNoticeServer SplitServer(const AnsiString& line) {
  const size_t colon = line.find(':');
  TNoticeServer server;
  server.Host = line.substr(0, colon);
  const Integer port = colon == AnsiString::npos ? 80 : plat::StrToIntDef(line.substr(colon + 1), 80);
  server.Port = static_cast<plat::Word>(port > 0 && port < 65536 ? port : 80);
  return server;
}

// Joins name and host, then replaces "." by "-" and ":" by "_" over the whole text: "Shop" with
// the host "alpha.beta:81" becomes "Shop_alpha-beta_81".
AnsiString LicenceIdent(const AnsiString& identifier) {
  AnsiString text = identifier + "_" + qrv::AppServHost;
  for (char& c : text) {
    if (c == '.') c = '-';
    if (c == ':') c = '_';
  }
  return text;
}

}  // namespace

// The name itself is the default of the lookup, so a server without an alias comes back unchanged,
// as it does when AppServConf is empty.
AnsiString ResolveServerAlias(const AnsiString& server) {
  if (qrv::AppServConf.empty()) return server;
  plat::TIniFile conf(qrv::AppServConf);
  AnsiString file = conf.ReadString("Server", "Settings", "");
  if (file.empty()) file = qrv::AppServConf;
  plat::TIniFile aliases(file);
  return aliases.ReadString("Servers", server, server);
}

TpmDBGate::TpmDBGate(plat::TComponent* owner) : TElementImpl(owner) {
  SetModuleID(0);
  SetOptions({});
  OnHandleRequest = [this](TProjectModule*, qrv::IClientSession* session, qrv::IXMLRequest* request) {
    return HandleCommand(session, request);
  };
}

TpmDBGate::~TpmDBGate() = default;

// ---- opening

WordBool TpmDBGate::OpenConnections(qrv::IXMLRequest* request, qrv::IClientSession* session) {
  // Held for the whole opening, so other callers of the list wait until it ends. A standard
  // exception becomes the request's error message and WordFalse; managers created before it stay
  // in the list.
  std::unique_lock<std::shared_mutex> guard(FLock);
  try {
    qrv::TXMLNodes* root = request->Get_Handle();
    CreateManagers(root);
    PrepareNotices(root);
    ConnectAll();
    LinkLogs();
    return plat::WordTrue;
  } catch (const std::exception& e) {
    request->Set_ErrorMsg(e.what());
    return plat::WordFalse;
  }
}

void TpmDBGate::CreateManagers(qrv::TXMLNodes* root) {
  // Ends the life of the old managers, so a pointer got from Manager before this must not be used
  // any more.
  FQueryMans.clear();
  const AnsiString driver = root->GetNodeValue("Config\\SysParams", "DriverName");
  FIdentifier = qrv::CheckABLNameEx(root->GetNodeValue("Config\\SysParams", "Configuration"));
  qrv::TXMLNodes* connections = root->NodeByName("Config\\Connections", false);
  for (Integer i = 0; connections && i < connections->GetNodeCount(); ++i) {
    qrv::TXMLNodes* child = connections->GetNode(i);
    const AnsiString own = child->GetValue("DRIVER NAME");
    TConnection connection;
    connection.Manager.reset(LoadQueryManager(own.empty() ? driver : own));
    TCfgQueryManager* manager = connection.Manager.get();
    // The defaults go in before the connection's own values, so that an own value of the same name
    // replaces them, for example another CHECK SESSION TIME in place of 30. The database name has
    // to wait until after the loop, as it is built from Alias Name.
    SetLogParams(manager, root, child);
    manager->SetDBParams("Identifier", FIdentifier);
    manager->SetDBParams("CHECK SESSION TIME", "30");
    for (Integer k = 0; k < child->Count(); ++k) manager->SetDBParams(child->Names(k), child->ValueFromIndex(k));
    manager->SetDataBaseName("DataBase_" + manager->GetDBParams("Alias Name"));
    connection.Name = manager->GetDBParams("Connection Name");
    if (connection.Name.empty()) connection.Name = ConnNamePrefix + std::to_string(i);
    FQueryMans.push_back(std::move(connection));
  }
}

// Picks one target for the log, in falling priority: the connection named by SQLLogDB, which
// LinkLogs looks up later, then the server's SQLLogPath, then SQLLog under RootDir. A folder is
// extended by the configuration's name if there is one; with no source at all no log parameter is
// set.
void TpmDBGate::SetLogParams(TCfgQueryManager* manager, qrv::TXMLNodes* root, qrv::TXMLNodes* child) {
  const AnsiString logDB = child->GetValue("SQLLogDB");
  if (!logDB.empty()) {
    manager->SetDBParams("SQLLogDB", logDB);
    return;
  }
  AnsiString folder = Project() ? Project()->GetServerSetting("SQLLogPath", plat::WordFalse) : AnsiString();
  if (folder.empty()) {
    const AnsiString rootDir = root->GetValue("RootDir");
    if (!rootDir.empty()) folder = JoinPath(rootDir, "SQLLog");
  }
  if (folder.empty()) return;
  const AnsiString config = root->GetNodeValue("config", "Name");
  manager->SetDBParams("SQLLogDir", config.empty() ? folder : JoinPath(folder, config));
}

void TpmDBGate::ConnectAll() {
  AnsiString version;
  // Runs from the last connection to the first, so that connection 1 has been handled and its
  // DATABASE VERSION read before connection 0 is checked against it. Without a version, for
  // instance with a single connection, the check is left out.
  for (Integer j = static_cast<Integer>(FQueryMans.size()) - 1; j >= 0; --j) {
    TCfgQueryManager* manager = FQueryMans[static_cast<size_t>(j)].Manager.get();
    if (!plat::AnsiSameText(manager->GetDBParams("RESERVED"), "YES")) {
      manager->SetConnected(plat::WordTrue);
      if (j == 0 && !version.empty()) manager->CheckDBVersion(plat::StrToIntDef(version, 0));
    }
    manager->ResetConnection(j);
    // Connection 1 only supplies the version; the others report book changes, provided there are
    // servers to tell.
    if (j == 1) {
      version = manager->GetDBParams("DATABASE VERSION");
    } else if (FNotices.HasServers()) {
      manager->SetOnSynchBook([this](const char* module, const char* book, Integer key, Integer status,
                                     Integer connectNo, WordBool order) {
        // The texts may come as null pointers, from which no string can be built, so they turn
        // into empty ones.
        FNotices.Queue({module ? module : "", book ? book : "", key, status, order != 0, connectNo});
      });
    }
  }
}

// Needs the complete list, since a log connection may stand anywhere in it and is found by name. A
// connection that names itself, or one that is not there, gets no log manager.
void TpmDBGate::LinkLogs() {
  for (size_t j = 0; j < FQueryMans.size(); ++j) {
    const Integer log = IndexOfLocked(FQueryMans[j].Manager->GetDBParams("SQLLogDB"));
    if (log >= 0 && static_cast<size_t>(log) != j)
      FQueryMans[j].Manager->AssignLogQMan(FQueryMans[static_cast<size_t>(log)].Manager.get());
  }
}

void TpmDBGate::PrepareNotices(qrv::TXMLNodes* root) {
  FMainHost.clear();
  // Servers set up by an earlier opening are kept, and SynchBooks has to be exactly "YES", in
  // capitals.
  if (FNotices.HasServers() || root->GetNodeValue("Config\\SysParams", "SynchBooks") != "YES") return;
  // Servers that resolve to this one are left out, whatever their spelling.
  std::vector<AnsiString> lines;
  // Works on resolved names, so two aliases of one host give one entry.
  auto addLine = [&](const AnsiString& resolved) {
    if (resolved.empty() || resolved == qrv::AppServHost) return;
    for (const AnsiString& line : lines)
      if (plat::AnsiSameText(line, resolved)) return;
    lines.push_back(resolved);
  };
  for (const AnsiString& server : DistinctServers(root->NodeByName("config\\Users", false)))
    addLine(ResolveServerAlias(server));
  const AnsiString main = root->GetNodeValue("Config\\SysParams", "Server");
  if (!main.empty()) {
    const AnsiString resolved = ResolveServerAlias(main);
    // FMainHost stays empty when the main server resolves to this one.
    if (resolved != qrv::AppServHost) FMainHost = resolved;
    addLine(resolved);
  }
  // Without Setup HasServers stays false, and ConnectAll then installs no notice handlers.
  if (lines.empty()) return;
  std::vector<TNoticeServer> servers;
  for (const AnsiString& line : lines) servers.push_back(SplitServer(line));
  const AnsiString config = root->GetNodeValue("Config\\SysParams", "Configuration");
  // Each value is encoded on its own, so that a "&" or "=" inside a name can't split the query.
  const AnsiString prefix = "GET /project~ConfigRequest?LicGUID=" + qrv::EncodeURLValue(LicenceIdent(FIdentifier)) +
                            "&ConfigName=" + qrv::EncodeURLValue(config) +
                            "&ConfigGUID=" + qrv::EncodeURLValue(root->GetNodeValue("Config\\SysParams", "GUID"));
  FNotices.Setup(std::move(servers), prefix);
}

// ---- the connection list

TCfgQueryManager* TpmDBGate::Manager(Integer serverID) {
  std::shared_lock<std::shared_mutex> guard(FLock);
  if (serverID < 0 || serverID >= static_cast<Integer>(FQueryMans.size())) return nullptr;
  return FQueryMans[static_cast<size_t>(serverID)].Manager.get();
}

void TpmDBGate::GetQueryManager(TComPtr<qrv::IQueryManager>& queryMan, Integer serverID) {
  queryMan = Manager(serverID);
}

// ClassName gets an answer even if the connection doesn't define it; an unknown number or an empty
// name gives an empty text.
AnsiString TpmDBGate::GetServerParam(Integer serverID, const AnsiString& name) {
  TCfgQueryManager* manager = Manager(serverID);
  if (!manager || name.empty()) return AnsiString();
  const AnsiString value = manager->GetDBParams(name);
  if (value.empty() && plat::AnsiSameText(name, "ClassName")) return "TCfgQueryManager";
  return value;
}

void TpmDBGate::SetServerParam(Integer serverID, const AnsiString& name, const AnsiString& value) {
  TCfgQueryManager* manager = Manager(serverID);
  if (!manager) return;
  manager->SetDBParams(name, value);
  // TConnection keeps the name apart from the manager's parameters, and the lookups by name read
  // that copy, so it has to follow the change.
  if (!plat::AnsiSameText(name, "CONNECTION NAME")) return;
  std::unique_lock<std::shared_mutex> guard(FLock);
  FQueryMans[static_cast<size_t>(serverID)].Name = value;
}

// The caller must hold FLock, shared or exclusive. With duplicate names the lowest number wins.
Integer TpmDBGate::IndexOfLocked(const AnsiString& name) const {
  for (size_t i = 0; i < FQueryMans.size(); ++i)
    if (plat::AnsiSameText(FQueryMans[i].Name, name)) return static_cast<Integer>(i);
  return -1;
}

Integer TpmDBGate::IndexOfServer(const AnsiString& name) {
  std::shared_lock<std::shared_mutex> guard(FLock);
  return IndexOfLocked(name);
}

Integer TpmDBGate::GetVersionValue(Integer serverID, Integer key) {
  TCfgQueryManager* manager = Manager(serverID);
  return manager ? manager->VersionKeyValue(key) : 0;
}

Integer TpmDBGate::GetServerCount() {
  std::shared_lock<std::shared_mutex> guard(FLock);
  return static_cast<Integer>(FQueryMans.size());
}

AnsiString TpmDBGate::GetServerName(Integer serverID) {
  // The name is copied out while the lock is held, as SetServerParam may replace it.
  std::shared_lock<std::shared_mutex> guard(FLock);
  if (serverID < 0 || serverID >= static_cast<Integer>(FQueryMans.size())) return AnsiString();
  return FQueryMans[static_cast<size_t>(serverID)].Name;
}

Integer TpmDBGate::AddServer(const AnsiString& dataBase, qrv::IAnsiStrings* params) {
  qrv::TAnsiStrings list;
  for (Integer i = 0; params && i < params->Get_Count(); ++i) {
    const AnsiString line = params->Get_Item(i);
    // Splits at the first "=", so "A=b=c" sets A to "b=c"; a line without one is skipped.
    const size_t eq = line.find('=');
    if (eq != AnsiString::npos) list.SetValue(line.substr(0, eq), line.substr(eq + 1));
  }
  if (list.Values("DRIVER NAME").empty()) {
    TComPtr<qrv::IConfigurator> config;
    if (CheckInterface(config)) list.SetValue("DRIVER NAME", config->GetParamValue("DriverName", -1));
  }
  const AnsiString dbName = "DataBase_" + dataBase;
  std::unique_lock<std::shared_mutex> guard(FLock);
  // A database already in the list is reused: it is disconnected, gets the new parameters and
  // keeps its number, so numbers handed out earlier still fit.
  for (size_t i = 0; i < FQueryMans.size(); ++i) {
    TCfgQueryManager* manager = FQueryMans[i].Manager.get();
    if (!plat::AnsiSameText(manager->DataBaseName(), dbName)) continue;
    manager->SetConnected(plat::WordFalse);
    manager->AssignDBParams(list);
    return static_cast<Integer>(i);
  }
  TConnection connection;
  connection.Manager.reset(LoadQueryManager(list.Values("DRIVER NAME")));
  connection.Manager->SetDataBaseName(dbName);
  connection.Manager->AssignDBParams(list);
  // The number is the index that push_back gives the connection below: with three entries the new
  // one is 3. The exclusive lock, held since before the search, keeps two calls from taking one
  // number or adding one database twice.
  const Integer number = static_cast<Integer>(FQueryMans.size());
  connection.Name = list.Values("Connection Name");
  if (connection.Name.empty()) connection.Name = ConnNamePrefix + std::to_string(number);
  connection.Manager->ResetConnection(number);
  FQueryMans.push_back(std::move(connection));
  return number;
}

// ---- commands and state

void TpmDBGate::CheckSuperUser(qrv::IClientSession* session) {
  // A request without a session counts as one without the right.
  if (!session || !session->IsSuperUser()) throw qrv::EWorkFlowError(SSuperUserOnly);
}

bool TpmDBGate::HandleCommand(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  const AnsiString token = request->Get_Token();
  const bool reopen = plat::AnsiSameText(token, "reopen");
  if (reopen || plat::AnsiSameText(token, "close")) {
    CheckSuperUser(session);
    // Held over the whole round, so no caller gets a manager from the list while connections are
    // being switched.
    std::unique_lock<std::shared_mutex> guard(FLock);
    for (TConnection& connection : FQueryMans) {
      connection.Manager->SetConnected(plat::WordFalse);
      if (reopen) connection.Manager->SetConnected(plat::WordTrue);
    }
    return true;
  }
  if (plat::AnsiSameText(token, "info")) {
    CheckSuperUser(session);
    TComPtr<qrv::IXMLNodes> result = request->CreateResult();
    // ConnectionStates locks for itself, so FLock must be free at this point.
    ConnectionStates(result.Get());
    return true;
  }
  return false;
}

void TpmDBGate::ConnectionStates(qrv::IXMLNodes* info) {
  std::shared_lock<std::shared_mutex> guard(FLock);
  for (TConnection& connection : FQueryMans) {
    TComPtr<qrv::IXMLNodes> child = info->CreateItem(connection.Name);
    connection.Manager->GetStateInfo(child.Get());
  }
}

WordBool TpmDBGate::GetStateInfo(qrv::IXMLNodes* info) {
  if (!info) return plat::WordFalse;
  ConnectionStates(info);
  info->Set_Value("Address", std::to_string(reinterpret_cast<uintptr_t>(this)));
  // Gives one "host:port" line per server, then the count from Waiting, for example "List: 2".
  if (FNotices.HasServers()) {
    AnsiString lines;
    for (const TNoticeServer& server : FNotices.Servers())
      lines += server.Host + ":" + std::to_string(server.Port) + "\r\n";
    lines += "List: " + std::to_string(FNotices.Waiting());
    info->CreateItem("Swap")->Set_Content(lines);
  }
  return plat::WordTrue;
}

}  // namespace dbgate
