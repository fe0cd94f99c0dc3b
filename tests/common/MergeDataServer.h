// The data server of a test configuration that also connects the databases
// a merge registers: "DataBase" names the SQLite file (a connection without
// one fails), and a name already registered gives its connection again.
#pragma once
#include "CfgQueryManager.h"
#include "FakeDataServer.h"

#include <functional>
#include <map>

namespace qrvtest {

class TMergeDataServer : public TFakeDataServer {
 public:
  ~TMergeDataServer() override {
    for (auto& opened : Opened) Servers.erase(opened.first);
  }
  Integer AddServer(const AnsiString& dataBase, qrv::IAnsiStrings* params) override {
    if (OnAddServer) OnAddServer(++Added);
    AnsiString file;
    for (Integer i = 0; params && i < params->Get_Count(); ++i) {
      const AnsiString line = params->Get_Item(i);
      if (plat::AnsiSameText(line.substr(0, 9), "DataBase=")) file = line.substr(9);
    }
    if (file.empty()) return -1;
    for (auto& [id, values] : Params)
      if (values["Name"] == dataBase) return id;
    const Integer id = Servers.rbegin()->first + 1;
    dbgate::TCfgQueryManagerPtr manager(dbgate::LoadQueryManager("SQLite"));
    manager->SetDBParams("DataBase", file);
    Servers[id] = manager.get();
    Params[id]["Name"] = dataBase;
    Opened[id] = std::move(manager);
    return id;
  }
  std::map<Integer, dbgate::TCfgQueryManagerPtr> Opened;
  // Called on the merging thread with the count of connections asked for.
  std::function<void(Integer added)> OnAddServer;
  Integer Added = 0;
};

}  // namespace qrvtest
