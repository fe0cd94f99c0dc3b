// A configuration for the benchmarks of module libraries: two SQLite files
// reached through the configuration query manager (connection 0 the data
// database, connection 1 the configuration's) and a project manager that
// binds modules as a configuration does, through Registry.inf beside the
// libraries. A benchmark's setup derives from it, fills its tables and
// stops the modules (Stop) before its own objects go.
#pragma once
#include "CfgQueryManager.h"
#include "FakeDataServer.h"
#include "FakeProjectManager.h"
#include "ModuleLoader.h"
#include "RegistryInf.h"
#include "RtlPackage.h"
#include "TempFolder.h"

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

namespace benchsupport {

using plat::AnsiString;
using plat::Integer;
using plat::TComPtr;

class TModuleBench {
 public:
  TModuleBench() {
    qrv::SystemLogLevel = 3;
    System.reset(Connect("system.sqlite"));
    Config.reset(Connect("config.sqlite"));
    Server->Servers[0] = System.get();
    Server->Servers[1] = Config.get();
    Project->Interfaces[qrv::IDataServer::IID] = Server.Get();
    qrvtest::TFakeProjectManager* project = Project.Get();
    Project->OnClassOf = [](const plat::TGUID& iid) { return qrv::ClassIDOfInterface(iid); };
    Project->OnCreateModule = [project](const plat::TGUID& clsid, TComPtr<plat::IInterface>& module) {
      TComPtr<qrv::IProjectModule> made;
      if (!plat::SUCCEEDED(qrv::CoCreateCorvaneObject(clsid, made)) || !made) return false;
      made->InitItf(project);
      module = TComPtr<plat::IInterface>(made.Get());
      return true;
    };
  }
  virtual ~TModuleBench() { Stop(); }

  // Unbinds every module of the configuration and lets the connections go;
  // nothing may use them afterwards.
  void Stop() {
    for (auto& bound : Project->Modules) {
      TComPtr<qrv::IProjectModule> started;
      if (plat::SUCCEEDED(bound.Module->QueryInterface(qrv::IProjectModule::IID, started.PPV()))) started->DoneItf();
    }
    Project->Modules.clear();
    Project->OnCreateModule = nullptr;
    Server->Servers.clear();
  }

  template <class I>
  TComPtr<I> Bind() {
    TComPtr<I> result;
    Project->CheckInterface(I::IID, result.PPV());
    return result;
  }

 protected:
  qrvtest::TTempFolder Folder;
  qrvtest::TScopedEnv WinDir{"QRV_WINDIR", Folder.Path()};
  qrvtest::TScopedEnv RegistryDir{"QRV_REGISTRY_DIR", Folder.Path()};
  dbgate::TCfgQueryManagerPtr System;
  dbgate::TCfgQueryManagerPtr Config;
  TComPtr<qrvtest::TFakeDataServer> Server{plat::Construct<qrvtest::TFakeDataServer>()};
  TComPtr<qrvtest::TFakeProjectManager> Project{plat::Construct<qrvtest::TFakeProjectManager>()};

 private:
  dbgate::TCfgQueryManager* Connect(const std::string& file) {
    dbgate::TCfgQueryManagerPtr manager(dbgate::LoadQueryManager("SQLite"));
    manager->SetDBParams("DataBase", Folder.File(file));
    manager->SetConnected(plat::WordTrue);
    return manager.release();
  }
};

// The configuration of each size, made on first use and kept until the
// program ends its measuring.
template <class T>
class TSizedConfigs {
 public:
  static T& Of(Integer size) {
    std::unique_ptr<T>& config = Map()[size];
    if (!config) config = std::make_unique<T>(size);
    return *config;
  }
  static void Clear() { Map().clear(); }

 private:
  static std::map<Integer, std::unique_ptr<T>>& Map() {
    static std::map<Integer, std::unique_ptr<T>> configs;
    return configs;
  }
};

// The program's main: the configurations close before the process does,
// while every library they use is still whole.
template <class T>
int RunBenchmarks(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  TSizedConfigs<T>::Clear();
  return 0;
}

// Keys visited in a scattered order that no cache line follows.
template <class F>
void Lookups(benchmark::State& state, const std::vector<Integer>& keys, F lookup) {
  size_t i = 0;
  const size_t step = 7919 % keys.size() ? 7919 : 7907;
  for (auto _ : state) {
    benchmark::DoNotOptimize(lookup(keys[i]));
    i = (i + step) % keys.size();
  }
  state.SetItemsProcessed(state.iterations());
}

}  // namespace benchsupport
