// The data server of a configuration for tests: numbered connections, each a
// query manager the test gives (an SQLite one, say), and per-server
// parameters in memory. A connection's name (what IndexOfServer looks for)
// is its "Name" parameter; one added by AddServer is named as the real data
// server names it: its "Connection Name" line, else "Connection No# " and
// its number. Adding a database already connected re-points that
// connection.
#pragma once
#include "ServerX.h"
#include "Collation.h"

#include <map>
#include <string>

namespace qrvtest {

using plat::AnsiString;
using plat::Integer;
using plat::TComPtr;
using plat::WordBool;

class TFakeDataServer : public plat::TInterfaced<plat::TInterfacedObject, qrv::IDataServer> {
 public:
  std::map<Integer, TComPtr<qrv::IQueryManager>> Servers;  // by server number
  std::map<Integer, std::map<AnsiString, AnsiString>> Params;
  Integer QueryManagerCalls = 0;

  WordBool OpenConnections(qrv::IXMLRequest*, qrv::IClientSession*) override { return -1; }
  void GetQueryManager(TComPtr<qrv::IQueryManager>& queryMan, Integer serverID) override {
    ++QueryManagerCalls;
    auto it = Servers.find(serverID);
    queryMan = it == Servers.end() ? nullptr : it->second;
  }
  AnsiString GetServerParam(Integer serverID, const AnsiString& name) override { return Params[serverID][name]; }
  void SetServerParam(Integer serverID, const AnsiString& name, const AnsiString& value) override {
    Params[serverID][name] = value;
    if (plat::AnsiSameText(name, ConnectionNameParam)) Params[serverID]["Name"] = value;
  }
  Integer IndexOfServer(const AnsiString& name) override {
    for (auto& [id, params] : Params)
      if (plat::AnsiSameText(params["Name"], name)) return id;
    return -1;
  }
  Integer GetVersionValue(Integer, Integer) override { return 0; }
  Integer AddServer(const AnsiString& dataBase, qrv::IAnsiStrings* params) override {
    Integer id = Servers.empty() ? 0 : Servers.rbegin()->first + 1;
    for (auto& [known, name] : DataBases)
      if (plat::AnsiSameText(name, dataBase)) id = known;
    const bool added = Servers.count(id) == 0;
    if (added) Servers[id] = nullptr;
    DataBases[id] = dataBase;
    AnsiString name;
    for (Integer i = 0; params && i < params->Get_Count(); ++i) {
      const AnsiString line = params->Get_Item(i);
      const size_t eq = line.find('=');
      if (eq == AnsiString::npos) continue;
      Params[id][line.substr(0, eq)] = line.substr(eq + 1);
      if (plat::AnsiSameText(line.substr(0, eq), ConnectionNameParam)) name = line.substr(eq + 1);
    }
    // A re-pointed connection keeps its name, as on the real server.
    if (added) Params[id]["Name"] = name.empty() ? "Connection No# " + std::to_string(id) : name;
    return id;
  }
  // The database each connection AddServer made or re-pointed reaches.
  std::map<Integer, AnsiString> DataBases;
  static constexpr const char* ConnectionNameParam = "Connection Name";
  Integer GetServerCount() override { return static_cast<Integer>(Servers.size()); }
  AnsiString GetServerName(Integer serverID) override { return Params[serverID]["Name"]; }
  WordBool HasServers() override { return Servers.empty() ? 0 : -1; }
  AnsiString GetMainHost() override { return {}; }
};

}  // namespace qrvtest
