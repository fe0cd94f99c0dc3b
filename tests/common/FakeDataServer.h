// The data server of a configuration for tests: numbered connections, each a
// query manager the test gives (an SQLite one, say), and per-server
// parameters in memory.
#pragma once
#include "ServerX.h"

#include <map>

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
  }
  Integer IndexOfServer(const AnsiString& name) override {
    for (auto& [id, params] : Params)
      if (params["Name"] == name) return id;
    return -1;
  }
  Integer GetVersionValue(Integer, Integer) override { return 0; }
  Integer AddServer(const AnsiString& dataBase, qrv::IAnsiStrings*) override {
    const Integer id = Servers.empty() ? 1 : Servers.rbegin()->first + 1;
    Servers[id] = nullptr;
    Params[id]["Name"] = dataBase;
    return id;
  }
  Integer GetServerCount() override { return static_cast<Integer>(Servers.size()); }
  AnsiString GetServerName(Integer serverID) override { return Params[serverID]["Name"]; }
  WordBool HasServers() override { return Servers.empty() ? 0 : -1; }
  AnsiString GetMainHost() override { return {}; }
};

}  // namespace qrvtest
