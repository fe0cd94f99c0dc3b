// The configuration module opened as the project manager opens it, over the
// SQLite databases of the store fixture, with the real registry modules
// bound for its settings. A session that works at a chosen work place and
// organisation type, and a script processor that answers each program
// through a test's function.
#pragma once
#include "CfgRegistry.h"
#include "ConfigX.h"
#include "StoreFixture.h"

#include <functional>

namespace configtest {

using namespace storetest;
using plat::TGUID;
using plat::operator""_guid;

class TPlaceSession : public TSession {
 public:
  AnsiString WorkPlace;
  Integer OrgType = 0;
  AnsiString GetWorkPlace() override { return WorkPlace; }
  Integer GetOrgTypeCls() override { return OrgType; }
};

// One call of a program: its number and its parameter variant.
struct TProgramCall {
  Integer ProgID = 0;
  plat::TVariant Params;
};

class TScriptMachine : public plat::TInterfaced<plat::TInterfacedObject, qrv::IABLMachine> {
 public:
  std::vector<TProgramCall> Calls;
  std::function<plat::TVariant(const plat::TVariant& params)> Answer;
  void ExecProgram(plat::TVariant& result, qrv::IClientSession*, Integer progID, plat::TVariant& params) override {
    Calls.push_back({progID, params});
    result = Answer ? Answer(params) : plat::TVariant();
  }
};

class TConfigFixture : public TStoreFixture {
 protected:
  void SetUp() override {
    TStoreFixture::SetUp();
    LeaveOutScriptMachine();
    Configurator = Bind<qrv::IConfigurator>();
    ASSERT_TRUE(Configurator);
    ASSERT_TRUE(plat::SUCCEEDED(Configurator->QueryInterface(qrv::IProjectModule::IID, Module.PPV())));
    TRequestPtr login(qrv::TXMLRequest::CreateWithParams("project", "enter", ""));
    login->NodeByName("Config\\SysParams", true)->SetValue("Version", "demo");
    qrv::TXMLNodes* users = login->NodeByName("Config\\Users", true);
    users->NodeByName("User1", true)->SetValue("Name", "admin");
    qrv::TXMLNodes* group = users->NodeByName("User2", true);
    group->SetValue("Name", "Бухгалтеры");
    group->SetValue("Options", "4");
    group->SetTag(12);
    ASSERT_TRUE(Configurator->StartConfig(login.get(), nullptr));
  }
  void TearDown() override {
    Configurator.Reset();
    Module.Reset();
    TStoreFixture::TearDown();
  }
  TComPtr<TPlaceSession> PlaceSession(const AnsiString& user, const AnsiString& workPlace = AnsiString()) {
    TComPtr<TPlaceSession> session(plat::Construct<TPlaceSession>());
    session->UserName = user;
    session->WorkPlace = workPlace;
    session->Project = Project.Get();
    Sessions.push_back(TComPtr<TSession>(session.Get()));
    return session;
  }
  // A value of the configuration registry.
  void WriteConfigInteger(const AnsiString& path, const AnsiString& name, Integer value) {
    qrv::TRegistryHelper helper(Project.Get());
    ASSERT_TRUE(helper.OpenPath(path, qrv::IConfigRegistry::IID));
    helper.WriteInteger(name, value);
  }
  // A posted node tree as a request body.
  static AnsiString Posted(const qrv::TXMLNodes& tree) {
    plat::TMemoryStream raw;
    tree.SaveRawStream(&raw);
    return AnsiString(static_cast<const char*>(raw.Memory()), static_cast<size_t>(raw.Size()));
  }
  static AnsiString StreamText(qrv::TXMLNodes* node) {
    plat::TMemoryStream* data = node ? node->DataOrNull() : nullptr;
    return data ? AnsiString(static_cast<const char*>(data->Memory()), static_cast<size_t>(data->Size())) : AnsiString();
  }
  void UseMachine(TScriptMachine* machine) { Project->Interfaces[qrv::IABLMachine::IID] = machine; }

  TComPtr<qrv::IConfigurator> Configurator;
  TComPtr<qrv::IProjectModule> Module;
};

}  // namespace configtest
