// A configuration for the registry modules' tests: Registry.so loaded
// through Registry.inf and bound by interface identifier through the
// project manager, its two databases SQLite files reached through the
// configuration query manager and the SQLite adapter library.
#pragma once
#include <gtest/gtest.h>

#include "CfgQueryManager.h"
#include "FakeClientSession.h"
#include "FakeDataServer.h"
#include "FakeProjectManager.h"
#include "ModuleLoader.h"
#include "ModuleTestSupport.h"
#include "RegistryInf.h"
#include "RegistryX.h"
#include "SQLiteQueryManager.h"

namespace regtest {

using namespace qrv;
using plat::TComPtr;

inline constexpr TGUID CLSID_ConfigRegistry = "{DC6FC921-5CB0-11D4-B978-F8414360A54D}"_guid;

inline bool CreateStartedModule(IProjectManager* project, const TGUID& clsid, TComPtr<plat::IInterface>& module) {
  TComPtr<IProjectModule> made;
  if (!plat::SUCCEEDED(CoCreateCorvaneObject(clsid, made)) || !made) return false;
  made->InitItf(project);
  module = TComPtr<plat::IInterface>(made.Get());
  return true;
}

// A configuration with its two databases: the data database as server 0,
// the configuration database as server 1.
class RegistryModules : public testing::Test {
 protected:
  void SetUp() override {
    for (Integer server : {0, 1}) {
      const std::string file = Folder.File(server == 0 ? "data.sqlite" : "cfg.sqlite");
      Databases[server].reset(dbgate::LoadQueryManager("SQLite"));
      Databases[server]->SetDBParams("DataBase", file);
      Databases[server]->SetConnected(plat::WordTrue);
      Server->Servers[server] = Databases[server].get();
      Files[server] = file;
    }
    Project->Interfaces[IDataServer::IID] = Server.Get();
    IProjectManager* project = Project.Get();
    Project->OnClassOf = &ClassIDOfInterface;
    Project->OnCreateModule = [project](const TGUID& clsid, TComPtr<plat::IInterface>& module) {
      return CreateStartedModule(project, clsid, module);
    };
    Session->Project = Project.Get();
  }
  void TearDown() override {
    for (auto& bound : Project->Modules)
      if (TComPtr<IProjectModule> started = bound.Module.As<IProjectModule>()) started->DoneItf();
    Project->Modules.clear();
    Project->OnCreateModule = nullptr;
  }

  TComPtr<ICommonRegistry> Registry(const TGUID& kind) {
    TComPtr<ICommonRegistry> registry;
    EXPECT_TRUE(plat::SUCCEEDED(Project->QueryInterface(kind, registry.PPV())));
    return registry;
  }
  TComPtr<IRegistryKey> Key(const TGUID& kind, const AnsiString& user = AnsiString()) {
    TComPtr<ICommonRegistry> registry = Registry(kind);
    return registry ? registry->OpenKey(user) : nullptr;
  }
  TComPtr<IRegistryEntry> Entry(const TGUID& kind, const AnsiString& path, const AnsiString& name,
                                const AnsiString& user = AnsiString()) {
    return Key(kind, user)->Get_Node(path)->EntryByName(name);
  }
  // Reads of the tables through a connection of the test's own.
  AnsiString Scalar(Integer server, const AnsiString& sql) {
    return qrvtest::CreateSQLiteQueryManager(Files[server], 0)->Scalar(sql);
  }

  modtest::TTestFolder Folder;
  dbgate::TCfgQueryManagerPtr Databases[2];
  std::string Files[2];
  TComPtr<qrvtest::TFakeDataServer> Server{plat::Construct<qrvtest::TFakeDataServer>()};
  TComPtr<qrvtest::TFakeProjectManager> Project{plat::Construct<qrvtest::TFakeProjectManager>()};
  TComPtr<qrvtest::TFakeClientSession> Session{plat::Construct<qrvtest::TFakeClientSession>()};
};

}  // namespace regtest
