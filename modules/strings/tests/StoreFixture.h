// A configuration for the tests of the settings modules: the real module
// libraries loaded through Registry.inf and bound by interface as the
// project manager binds them, over two SQLite databases reached through the
// configuration query manager (connection 0 the system database,
// connection 1 the configuration's). A session whose user, rights and
// address a test sets.
#pragma once
#include "ConfigX.h"
#include "CfgQueryManager.h"
#include "FakeClientSession.h"
#include "FakeDataServer.h"
#include "FakeProjectManager.h"
#include "ModuleTestSupport.h"
#include "PMTestBinding.h"
#include "PrintAnsi.h"
#include "BookImages.h"
#include "ProjectModule.h"
#include "SrvUtils.h"
#include "Streams.h"
#include "XMLRequest.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <utility>

namespace storetest {

using plat::AnsiString;
using plat::Integer;
using plat::TComPtr;
using plat::WordBool;

// Resource files land under "res/" with "/" separators.
class TProject : public qrvtest::TFakeProjectManager {
 public:
  std::vector<AnsiString> ResourceNames;
  AnsiString GetResourceFile(const AnsiString& name, plat::TStream* stream) override {
    ResourceNames.push_back(name);
    AnsiString path = "res/" + name;
    for (char& c : path)
      if (c == '\\') c = '/';
    return stream && stream->Size() > 0 ? path : AnsiString();
  }
};

class TSession : public qrvtest::TFakeClientSession {
 public:
  bool Admin = false;
  bool Super = false;
  bool ConfigRight = false;
  Integer DefaultRights = 0;
  AnsiString Group;
  AnsiString SysUser = "ivanov";
  AnsiString DBUser = "sa";
  AnsiString Address = "10.0.0.5:51234";
  Integer UsedDate = 0;

  Integer GetUsedDate() override { return UsedDate; }
  void SetUsedDate(Integer date) override { UsedDate = date; }
  WordBool IsAdmin() override { return Admin ? -1 : 0; }
  WordBool IsSuperUser() override { return Super ? -1 : 0; }
  WordBool GetConfigEnabled() override { return ConfigRight ? -1 : 0; }
  Integer GetDefaultRights() override { return DefaultRights; }
  AnsiString GetUserGroup() override { return Group; }
  AnsiString GetSysUserName() override { return SysUser; }
  AnsiString GetDBUserName() override { return DBUser; }
  AnsiString GetClientAddress() override { return Address; }
};

class TStoreFixture : public testing::Test {
 protected:
  void SetUp() override {
    System.reset(Connect("system.sqlite"));
    Config.reset(Connect("config.sqlite"));
    Server = TComPtr<qrvtest::TFakeDataServer>(plat::Construct<qrvtest::TFakeDataServer>());
    Server->Servers[0] = System.get();
    Server->Servers[1] = Config.get();
    Project = TComPtr<TProject>(plat::Construct<TProject>());
    Project->Interfaces[qrv::IDataServer::IID] = Server.Get();
    qrvtest::TFakeProjectManager* project = Project.Get();
    Project->OnClassOf = &pmtest::ClassOfInterface;
    Project->OnCreateModule = [project](const plat::TGUID& clsid, TComPtr<plat::IInterface>& module) {
      return pmtest::CreateStartedModule(project, clsid, module);
    };
  }
  void TearDown() override {
    for (TComPtr<TSession>& session : Sessions) session->FreeContexts();
    Sessions.clear();
    StopModules();
    Project->OnCreateModule = nullptr;
    Project.Reset();
    Server.Reset();
    // Made here without a class factory, these modules are not counted:
    // freed once the configuration has let them go.
    for (plat::TObject* module : Linked) plat::Free(module);
    Linked.clear();
  }

  // A module of the test's own linked sources, bound under its class
  // identifier as the project manager binds one, and started.
  template <class T>
  T* StartLinked(const plat::TGUID& clsid) {
    T* module = plat::Construct<T>();
    Linked.push_back(module);
    TComPtr<qrv::IProjectModule> itf(module);
    Project->Modules.push_back({clsid, TComPtr<plat::IInterface>(itf.Get())});
    itf->InitItf(Project.Get());
    return module;
  }

  // The configuration's own script module is bound neither by the script
  // machine's interface nor by its class: for tests that stand in a machine
  // of their own or check what happens without one.
  void LeaveOutScriptMachine() {
    const auto classOf = Project->OnClassOf;
    Project->OnClassOf = [classOf](const plat::TGUID& iid) {
      const plat::TGUID runner = plat::StringToGUID("{402D8060-D46B-11D4-B979-AEFA9C465309}");
      return iid == qrv::IABLMachine::IID || iid == runner || !classOf ? plat::TGUID{} : classOf(iid);
    };
  }

  // Stops every module of the configuration; the next binding starts new
  // ones over the same databases.
  void StopModules() {
    for (auto& bound : Project->Modules) {
      TComPtr<qrv::IProjectModule> started;
      if (plat::SUCCEEDED(bound.Module->QueryInterface(qrv::IProjectModule::IID, started.PPV()))) started->DoneItf();
    }
    Project->Modules.clear();
  }

  dbgate::TCfgQueryManager* Connect(const std::string& file) {
    dbgate::TCfgQueryManagerPtr manager(dbgate::LoadQueryManager("SQLite"));
    manager->SetDBParams("DataBase", Folder.File(file));
    manager->SetConnected(plat::WordTrue);
    return manager.release();
  }

  template <class I>
  TComPtr<I> Bind() {
    TComPtr<I> result;
    Project->CheckInterface(I::IID, result.PPV());
    return result;
  }

  TComPtr<TSession> NewSession(const AnsiString& user) {
    TComPtr<TSession> session(plat::Construct<TSession>());
    session->UserName = user;
    session->Project = Project.Get();
    Sessions.push_back(session);
    return session;
  }

  // Runs a command of a module for the session; the request is freed with
  // the test's holder.
  struct TRequestFree {
    void operator()(qrv::TXMLRequest* request) const { plat::Free(request); }
  };
  using TRequestPtr = std::unique_ptr<qrv::TXMLRequest, TRequestFree>;
  TRequestPtr Run(qrv::IProjectModule* module, qrv::IClientSession* session, const AnsiString& token,
                  const AnsiString& params, const AnsiString& content = AnsiString()) {
    TRequestPtr request(qrv::TXMLRequest::CreateWithParams(module->GetModuleIdent(), token, params));
    if (!content.empty()) request->Data()->WriteBuffer(content.data(), static_cast<Integer>(content.size()));
    module->HandleRequest(session, request.get());
    return request;
  }

  // A grid request of the session's book image through the module's book
  // manager "bmMain", as the client posts it; the answer, or nil when the
  // request gave none.
  std::unique_ptr<qrv::TXMLNodes> BookRequest(qrv::TProjectModule* module, qrv::IClientSession* session,
                                              const AnsiString& params, const qrv::TXMLNodes& tree) {
    auto* books = dynamic_cast<qrv::TBookManager*>(module->FindComponent("bmMain"));
    auto* context = dynamic_cast<qrv::TBookContext*>(module->GetContext(session));
    EXPECT_TRUE(books && context);
    if (!books || !context) return nullptr;
    TRequestPtr request(qrv::TXMLRequest::CreateWithParams(module->GetModuleIdent(), "HandleTable", params));
    tree.SaveRawStream(request->GetData());
    books->HandleImageRequest(context, request.get());
    qrv::TXMLNodes* result = request->NodeByName("Result", false);
    if (!result) return nullptr;
    auto answer = std::make_unique<qrv::TXMLNodes>();
    result->GetData()->SetPosition(0);
    answer->LoadRawStream(result->GetData());
    return answer;
  }

  // A grid command through the module's web command: the answer's record
  // tree, nil when the module wrote none.
  std::unique_ptr<qrv::TXMLNodes> GridCommand(qrv::IProjectModule* module, qrv::IClientSession* session,
                                              const AnsiString& token, const AnsiString& params,
                                              const qrv::TXMLNodes& tree) {
    plat::TMemoryStream raw;
    tree.SaveRawStream(&raw);
    TRequestPtr request = Run(module, session, token, params,
                              AnsiString(static_cast<const char*>(raw.Memory()), static_cast<size_t>(raw.Size())));
    qrv::TXMLNodes* result = request->NodeByName("Result", false);
    if (!result || !result->DataOrNull()) return nullptr;
    auto answer = std::make_unique<qrv::TXMLNodes>();
    result->GetData()->SetPosition(0);
    answer->LoadRawStream(result->GetData());
    return answer;
  }
  static std::unique_ptr<qrv::TXMLNodes> Command(
      const char* command, std::initializer_list<std::pair<const char*, AnsiString>> values = {}) {
    auto tree = std::make_unique<qrv::TXMLNodes>();
    tree->SetValue("Command", command);
    for (const auto& [name, value] : values) tree->SetValue(name, value);
    return tree;
  }
  // A grid post of one record: field names and their texts.
  static std::unique_ptr<qrv::TXMLNodes> Post(std::initializer_list<std::pair<const char*, AnsiString>> fields,
                                              bool newRecord, Integer key) {
    auto tree = Command("PostRecord", {{"NewRecord", newRecord ? "1" : "0"}, {"RecordKey", std::to_string(key)}});
    qrv::TXMLNodes* names = tree->NodeByName("RecordSet\\Attributes", true);
    qrv::TXMLNodes* data = tree->NodeByName("RecordSet\\Records", true)->CreateNode("Record")->CreateNode("Data");
    for (const auto& [name, value] : fields) {
      names->Add(name);
      data->Add(value);
    }
    return tree;
  }
  // The post of a grid's new record as the client makes it: what the new
  // record had (its key, its owner; but the column left out) and the values
  // typed. Nil when the new record came without its columns.
  using TValues = std::initializer_list<std::pair<const char*, AnsiString>>;
  // With keys, a reference column posts the key it was given with its text,
  // as the client does for a value it did not touch.
  static std::unique_ptr<qrv::TXMLNodes> NewRecordPost(qrv::TXMLNodes& made, TValues values,
                                                       const AnsiString& leaveOut = AnsiString(),
                                                       bool withKeys = false) {
    qrv::TXMLNodes* names = made.NodeByName("RecordSet\\Attributes", false);
    qrv::TXMLNodes* data = made.NodeByName("RecordSet\\Records\\Record\\Data", false);
    if (!names || !data) return nullptr;
    auto post = std::make_unique<qrv::TXMLNodes>();
    post->SetValue("Command", "PostRecord");
    post->SetValue("NewRecord", "1");
    qrv::TXMLNodes* postNames = post->NodeByName("RecordSet\\Attributes", true);
    qrv::TXMLNodes* postData = post->NodeByName("RecordSet\\Records", true)->CreateNode("Record")->CreateNode("Data");
    for (Integer i = 0; i < names->Count(); ++i) {
      if (names->Strings(i) == leaveOut) continue;
      postNames->Add(names->Strings(i));
      postData->Add(data->Strings(i));
      if (withKeys) postData->PutObjectValue(postData->Count() - 1, data->GetObjectValue(i));
    }
    for (const auto& [name, value] : values) {
      postNames->Add(name);
      postData->Add(value);
    }
    return post;
  }
  // The text of the error a call ended with, "" when it ended well.
  template <class F>
  static AnsiString Refusal(F run) {
    try {
      run();
    } catch (const qrv::EWorkFlowError& e) {
      return e.Message();
    }
    return AnsiString();
  }

  AnsiString Scalar(dbgate::TCfgQueryManager* manager, const AnsiString& sql) {
    dbgate::TQueryPtr query = manager->OpenSelect(sql);
    return query->Eof() ? AnsiString() : query->Fields()->Fields(0)->AsString();
  }

  modtest::TTestFolder Folder;
  dbgate::TCfgQueryManagerPtr System;
  dbgate::TCfgQueryManagerPtr Config;
  TComPtr<qrvtest::TFakeDataServer> Server;
  TComPtr<TProject> Project;
  std::vector<TComPtr<TSession>> Sessions;
  std::vector<plat::TObject*> Linked;
};

}  // namespace storetest
