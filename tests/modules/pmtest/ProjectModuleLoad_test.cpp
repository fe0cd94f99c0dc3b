// The project module as a module library sees it: loaded through
// Registry.inf, started with a configuration whose data server is SQLite,
// handed requests, binding a second module and keeping session contexts.
#include <gtest/gtest.h>

#include "FakeClientSession.h"
#include "FakeDataServer.h"
#include "FakeProjectManager.h"
#include "ModuleLoader.h"
#include "ModuleTestSupport.h"
#include "PMTestBinding.h"
#include "PMTestX.h"
#include "PrintAnsi.h"
#include "SQLiteQueryManager.h"
#include "XMLRequest.h"

using namespace pmtest;
using plat::TComPtr;
using qrv::IProjectModule;

namespace {

class ProjectModuleLoadTest : public testing::Test {
 protected:
  // Builds from the data upwards: database, data server, project manager, session, and last the
  // module. The module is created but not started, so that each test can look at it or change its
  // options before calling InitItf.
  void SetUp() override {
    Sqlite = qrvtest::CreateSQLiteQueryManager(Db.File("db.sqlite"), 0);
    Sqlite->Connection()->Exec("create table Persons (ID integer primary key, Name varchar(40))");
    Sqlite->Connection()->Exec("insert into Persons values (1, 'Иванов')");
    Sqlite->Connection()->Exec("insert into Persons values (2, 'Петров')");
    Server = TComPtr<qrvtest::TFakeDataServer>(plat::Construct<qrvtest::TFakeDataServer>());
    // The index must match the server number that the TpmBooks constructor gives its query
    // manager.
    Server->Servers[1] = Sqlite.Get();
    Project = TComPtr<qrvtest::TFakeProjectManager>(plat::Construct<qrvtest::TFakeProjectManager>());
    Project->Interfaces[qrv::IDataServer::IID] = Server.Get();
    // A plain pointer for the callback below: the callback is stored in the project itself, so
    // capturing the TComPtr would make the project hold a reference to itself and never be freed.
    qrvtest::TFakeProjectManager* project = Project.Get();
    Project->OnClassOf = &ClassOfInterface;
    Project->OnCreateModule = [project](const plat::TGUID& clsid, TComPtr<plat::IInterface>& module) {
      return CreateStartedModule(project, clsid, module);
    };
    Session = TComPtr<qrvtest::TFakeClientSession>(plat::Construct<qrvtest::TFakeClientSession>());
    Session->Project = Project.Get();
    ASSERT_TRUE(plat::SUCCEEDED(qrv::CoCreateCorvaneObject(CLSID_PMBooks, Module)));
    ASSERT_TRUE(plat::SUCCEEDED(Module->QueryInterface(IPMBooks::IID, Books.PPV())));
  }
  // Peer modules were started by CreateStartedModule when they were bound, so they are stopped
  // here, before their references are dropped. The books module is not among them: each test stops
  // it with DoneItf.
  void TearDown() override {
    for (auto& bound : Project->Modules) {
      TComPtr<IProjectModule> started;
      if (plat::SUCCEEDED(bound.Module->QueryInterface(IProjectModule::IID, started.PPV()))) started->DoneItf();
    }
    Project->Modules.clear();
    Project->OnCreateModule = nullptr;
  }
  // The caller owns the request and must free it with plat::Free, also when the answer is false.
  bool Request(const char* token, const char* params, qrv::TXMLRequest*& request) {
    request = qrv::TXMLRequest::CreateWithParams(WebIdentPMBooks, token, params);
    return Module->HandleRequest(Session.Get(), request) != 0;
  }

  // Destruction runs from the bottom up: the module pointers go first, then the fakes, and the
  // database connection goes before the folder object that holds its file.
  modtest::TTestFolder Folder;
  qrvtest::TTempFolder Db;
  TComPtr<qrvtest::TSQLiteQueryManager> Sqlite;
  TComPtr<qrvtest::TFakeDataServer> Server;
  TComPtr<qrvtest::TFakeProjectManager> Project;
  TComPtr<qrvtest::TFakeClientSession> Session;
  TComPtr<IProjectModule> Module;
  TComPtr<IPMBooks> Books;
};

// The action list grows over the module's life: starting appends 1 and 5, stopping appends 2 and
// 6. The table is open only in between, when it shows the two rows inserted by SetUp.
TEST_F(ProjectModuleLoadTest, StartingOpensTheDataAndStoppingClosesIt) {
  EXPECT_EQ(-1, Books->PersonCount());
  Module->InitItf(Project.Get());
  EXPECT_EQ("1,5", Books->Actions());
  EXPECT_EQ(2, Books->PersonCount()) << "opened through the data server's SQLite connection";
  EXPECT_EQ(Project.Get(), Module->Get_Project().Get());
  Module->DoneItf();
  EXPECT_EQ("1,5,2,6", Books->Actions());
  EXPECT_EQ(-1, Books->PersonCount());
  EXPECT_FALSE(Module->Get_Project());
}

TEST_F(ProjectModuleLoadTest, WithoutAutoOpenTheActionsComeButNoData) {
  // Has to come before InitItf, which is when the option takes effect.
  Books->SetAutoOpen(false);
  Module->InitItf(Project.Get());
  EXPECT_EQ("1,5", Books->Actions());
  EXPECT_EQ(-1, Books->PersonCount());
  Module->DoneItf();
  EXPECT_EQ("1,5,2,6", Books->Actions());
}

TEST_F(ProjectModuleLoadTest, RequestsReachTheHandlerThenTheBuiltInCommands) {
  Module->InitItf(Project.Get());
  struct Case {
    const char* Token;
    const char* Params;
    bool Handled;
    const char* Text;
  };
  // The module's own handler accepts only Touch, so these tokens go on to the built-in commands.
  // ObjRef=1 gets its name from OnGetObjectName; for 27 that callback returns an empty text and
  // the answer becomes the number behind a percent sign. The lower-case getobjecttext shows that
  // case does not matter.
  const Case cases[] = {
      {"getobjecttext", "ObjRef=1", true, "Иванов"},
      {"GetObjectText", "ObjRef=27", true, "%27"},
      {"SetObjectText", "Text=%44", true, "%44"},
      {"NoSuchCommand", "", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Token);
    qrv::TXMLRequest* request = nullptr;
    EXPECT_EQ(c.Handled, Request(c.Token, c.Params, request));
    // A request may carry no Result node, which the next check treats as empty text.
    qrv::TXMLNodes* result = request->NodeByName("Result", false);
    EXPECT_EQ(c.Text, result ? result->GetValue("Text") : plat::AnsiString());
    plat::Free(request);
  }
  qrv::TXMLRequest* request = nullptr;
  EXPECT_TRUE(Request("SynchBook", "Name=Persons,ConnectNo=2,Key=1", request) == false)
      << "a notice about another connection";
  plat::Free(request);
  Module->DoneItf();
}

TEST_F(ProjectModuleLoadTest, BindsThePeerModuleAndAnswersFalseForUnknownOnes) {
  EXPECT_EQ("000", Books->BindPeer(WebIdentPMPeer)) << "not started: nothing to ask";
  Module->InitItf(Project.Get());
  EXPECT_EQ("111", Books->BindPeer(WebIdentPMPeer));
  // Only the third way uses the web identifier, so the first two still find the peer and just the
  // last digit turns to 0.
  EXPECT_EQ("110", Books->BindPeer("nosuchmodule"));
  Module->DoneItf();
}

TEST_F(ProjectModuleLoadTest, ContextsLiveInTheSessionsSlotUntilItFreesThem) {
  Module->InitItf(Project.Get());
  // The count covers the whole library, so it is compared with this reading and not with zero.
  const plat::Integer before = Books->LiveContexts();
  for (int i = 0; i < 2; ++i) {
    qrv::TXMLRequest* request = nullptr;
    // Touch makes the module ask for its session context; the second request must find the first
    // one's context and not add another.
    EXPECT_TRUE(Request("Touch", "", request));
    plat::Free(request);
  }
  EXPECT_EQ(before + 1, Books->LiveContexts()) << "one context per session and module";
  EXPECT_TRUE(Session->GetContext(PMBooksModuleID));
  // The session ends the context while the module is still running, so the count falls without
  // DoneItf.
  Session->FreeContexts();
  EXPECT_EQ(before, Books->LiveContexts());
  Module->DoneItf();
}

}  // namespace
