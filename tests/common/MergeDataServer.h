// The data server of a test configuration that also connects the databases
// a merge registers: "DataBase" names the SQLite file (a connection without
// one fails), and a name already registered gives its connection again.
#pragma once
#include "CfgQueryManager.h"
#include "FakeDataServer.h"
#include "FakeProjectManager.h"
#include "ParamProcessor.h"
#include "ScriptNames.h"
#include "XMLTreeItf.h"

#include <gtest/gtest.h>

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
  // Takes the place of server in project, with the same databases.
  static TComPtr<TMergeDataServer> Install(TFakeProjectManager* project, const TFakeDataServer* server) {
    TComPtr<TMergeDataServer> result(plat::Construct<TMergeDataServer>());
    result->Servers = server->Servers;
    project->Interfaces[qrv::IDataServer::IID] = TComPtr<qrv::IDataServer>(result.Get());
    return result;
  }
  std::map<Integer, dbgate::TCfgQueryManagerPtr> Opened;
  // Called on the merging thread with the count of connections asked for.
  std::function<void(Integer added)> OnAddServer;
  Integer Added = 0;
};

// Members of the merging manager's script object a test script calls: the
// start of a merge, its end and the parameters it was given.
constexpr Integer mbStart = 2438, mbFinish = 2440, mbParams = 2441;

// A member (without arguments) of the merging manager's script object, as
// a script of the session calls it; the call's frame.
inline TComPtr<qrv::IProcessor> MergingScriptCall(qrv::IMergingManager* manager, qrv::IClientSession* session,
                                                  Integer member) {
  constexpr Integer MergingModuleID = 35;
  constexpr Integer otMergingManager = 2437;
  TComPtr<qrv::IImplementator> names;
  EXPECT_TRUE(plat::SUCCEEDED(manager->QueryInterface(qrv::IImplementator::IID, names.PPV())));
  TComPtr<qrv::IProcessor> frame(plat::Construct<qrv::TParamProcessor>(session));
  frame->CheckParamCount(0);
  names->GetResult(frame.Get(), MergingModuleID * 65536 + member, static_cast<plat::Word>(otMergingManager), 0);
  return frame;
}

// Fills the Merging node of tree: the organisation (0: every one) and the
// SQLite file of the source database; the node, for the modules' settings.
inline qrv::TXMLNodes* FillMergeSource(qrv::TXMLNodes& tree, Integer organisation, const AnsiString& sourceFile) {
  qrv::TXMLNodes* merging = tree.NodeByName("Merging", true);
  merging->SetIntVal("OrgClsCode", organisation);
  qrv::TXMLNodes* source = merging->NodeByName("Connections\\Src", true);
  source->SetValue("CONNECTION NAME", "Вторая база");
  source->SetValue("DataBase", sourceFile);
  return merging;
}

// The merge's settings as a script gives them before the start (see
// FillMergeSource); the whole settings tree, for the settings of the
// modules.
inline qrv::TXMLNodes* MergeSettings(qrv::IMergingManager* manager, qrv::IClientSession* session,
                                     Integer organisation, const AnsiString& sourceFile) {
  qrv::TXMLNodes* tree =
      qrv::NodeOf(static_cast<qrv::IXMLNodes*>(MergingScriptCall(manager, session, mbParams)->GetPtrResult()));
  FillMergeSource(*tree, organisation, sourceFile);
  return tree;
}

}  // namespace qrvtest
