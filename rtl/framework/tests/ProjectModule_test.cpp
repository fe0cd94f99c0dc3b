/*
 * Exercises a module through its life: starting and ending in a project, opening and re-reading
 * data, finding other modules, keeping one context per session and turning object numbers into
 * texts. TpmSample runs against a fake project, session and data server, with a real SQLite table
 * behind the data tests. InitItf gives the module its project, from which it reaches the data
 * server and other modules, and DoneItf takes it away again. The session stores the contexts, and
 * the tests free them while the modules are still alive. FreedOrder and ContextsMade are shared
 * between tests.
 */
#include "ProjectModule.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "DataMan.h"
#include "FakeClientSession.h"
#include "FakeDataServer.h"
#include "FakeProjectManager.h"
#include "PrintAnsi.h"
#include "QueryMan.h"
#include "SQLiteQueryManager.h"
#include "XMLRequest.h"

using namespace qrv;
using qrvtest::TFakeClientSession;
using qrvtest::TFakeDataServer;
using qrvtest::TFakeProjectManager;

namespace {

struct IProbe : plat::IInterface {
  static constexpr TGUID IID = "{B7C0D1E2-0F1A-4B2C-9D3E-4F5A6B7C8D90}"_guid;
  using Parent = plat::IInterface;
  virtual Integer Answer() = 0;
};

// Contexts that tell who freed them, in which order.
std::vector<Integer>* FreedOrder = nullptr;

class TProbeContext : public TClientContext {
 public:
  using TClientContext::TClientContext;
  // Reports to whichever list FreedOrder points at; while that is null, contexts go unrecorded.
  ~TProbeContext() override {
    if (FreedOrder) FreedOrder->push_back(Owner);
  }
  Integer Owner = 0;
};

std::atomic<Integer> ContextsMade{0};

class TpmSample : public TElementImpl<TpmSample, TProjectModule, IProbe> {
 public:
  using TElementImpl::TElementImpl;
  static AnsiString WebIdent() { return "sample"; }
  Integer Answer() override { return 42; }
  TClientContextClass GetContextClass() override {
    return [](plat::TComponent* owner, IClientSession* session) -> TClientContext* {
      ++ContextsMade;
      auto* context = plat::Construct<TProbeContext>(owner, session);
      // The owner handed in is the module that asked, so the unchecked cast holds; its number lets
      // a test tell the contexts apart.
      context->Owner = static_cast<TProjectModule*>(owner)->ModuleID();
      return context;
    };
  }
  std::vector<Integer> Actions;
};

// Modules come from plat::Construct, so they go back through plat::Free rather than delete.
struct TFreeModule {
  void operator()(TProjectModule* m) const { plat::Free(m); }
};
using TModulePtr = std::unique_ptr<TpmSample, TFreeModule>;

TModulePtr NewModule(Word moduleID = 5) {
  TModulePtr module(plat::Construct<TpmSample>());
  module->SetModuleID(moduleID);
  // The handler keeps a plain pointer because the smart pointer itself moves to the caller. It
  // stays valid, as the handler lives inside the module it points to.
  TpmSample* raw = module.get();
  module->OnCheckAction = [raw](TProjectModule*, Integer action, Integer) { raw->Actions.push_back(action); };
  return module;
}

class ProjectModuleTest : public testing::Test {
 protected:
  void SetUp() override {
    Project = TComPtr<TFakeProjectManager>(plat::Construct<TFakeProjectManager>());
    Session = TComPtr<TFakeClientSession>(plat::Construct<TFakeClientSession>());
    Session->Project = Project.Get();
  }
  TComPtr<TFakeProjectManager> Project;
  TComPtr<TFakeClientSession> Session;
};

// ---- life in a configuration

class ModuleDataTest : public ProjectModuleTest {
 protected:
  void SetUp() override {
    ProjectModuleTest::SetUp();
    Sqlite = qrvtest::CreateSQLiteQueryManager(Folder.File("db.sqlite"), 0);
    Sqlite->Connection()->Exec("create table Staff (ID integer primary key, Name varchar(40))");
    Sqlite->Connection()->Exec("insert into Staff values (1, 'Ivanov')");
    Sqlite->Connection()->Exec("insert into Staff values (2, 'Petrov')");
    Server = TComPtr<TFakeDataServer>(plat::Construct<TFakeDataServer>());
    // Number 1 is the one server known here; the CheckQueryMan test relies on 9 being absent.
    Server->Servers[1] = Sqlite.Get();
    Project->Interfaces[IDataServer::IID] = Server.Get();
  }
  // A query manager on server 1 and the data manager "ssStaff" over it.
  TDataManager* AddStaff(TProjectModule* module) {
    auto* query = plat::Construct<TQueryManager>(module);
    query->SetServerID(1);
    auto* dm = plat::Construct<TDataManager>(module);
    dm->SetName("ssStaff");
    dm->SetTableName("Staff");
    dm->SetKeyFieldNames("ID");
    dm->SetQueryManager(query);
    for (auto [name, type, size] : {std::tuple{"ID", plat::ftInteger, 0}, std::tuple{"Name", plat::ftString, 40}}) {
      auto* field = static_cast<TDataField*>(dm->DataFields()->Add());
      field->SetFieldName(name);
      field->SetFieldType(type);
      field->SetFieldSize(size);
    }
    dm->Script()->SetScriptText("[PumpData]\r\n{select * from Staff}\r\n");
    return dm;
  }
  // Declared before Sqlite and so destroyed after it: the connection is let go before its folder.
  qrvtest::TTempFolder Folder;
  TComPtr<qrvtest::TSQLiteQueryManager> Sqlite;
  TComPtr<TFakeDataServer> Server;
};

// Action 5 follows action 1 when the module has a query manager, even if the options keep the data
// closed; the end gives 2 and 6 in each case.
TEST_F(ModuleDataTest, ActionsFollowTheModulesDataAndOptions) {
  struct Case {
    const char* What;
    bool WithData;
    bool AutoOpen;
    std::vector<Integer> Init, Done;
    bool OpenedData;
  };
  const Case cases[] = {
      {"no query managers", false, true, {1}, {2, 6}, false},
      {"data, opened on start", true, true, {1, 5}, {2, 6}, true},
      {"data, Options = []", true, false, {1, 5}, {2, 6}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    TModulePtr module = NewModule();
    TDataManager* dm = c.WithData ? AddStaff(module.get()) : nullptr;
    // Empties the options, which by default open the data on start.
    if (!c.AutoOpen) module->SetOptions({});
    module->InitItf(Project.Get());
    EXPECT_EQ(c.Init, module->Actions);
    if (dm) {
      EXPECT_EQ(c.OpenedData, dm->Active());
      EXPECT_EQ(c.OpenedData ? 2 : 0, dm->RecordCount());
      EXPECT_EQ(Sqlite.Get(), dm->QueryManager()->QueryManager()) << "bound to the data server's connection";
    }
    module->Actions.clear();
    module->DoneItf();
    EXPECT_EQ(c.Done, module->Actions);
    EXPECT_FALSE(module->Project());
    if (dm) {
      EXPECT_FALSE(dm->Active());
      EXPECT_EQ(nullptr, dm->QueryManager()->QueryManager());
    }
  }
}

TEST_F(ModuleDataTest, ReopenStateAndLookupOfDataManagers) {
  TModulePtr module = NewModule();
  TDataManager* dm = AddStaff(module.get());
  module->InitItf(Project.Get());
  // Written past the data manager, which keeps its two records until it is reopened.
  Sqlite->Connection()->Exec("insert into Staff values (3, 'Sidorov')");
  module->ReopenData();
  EXPECT_EQ(3, dm->RecordCount());
  EXPECT_EQ(0, dm->GetWriteLocks()) << "the write lock is released";

  plat::TObject* found = nullptr;
  EXPECT_TRUE(module->GetDataManager(u"ssStaff", found));
  EXPECT_EQ(dm, found);
  // Preset to a known object, so a failed lookup that wrote to it would show at the end.
  plat::TObject* untouched = module.get();
  EXPECT_FALSE(module->GetDataManager(u"qmNone", untouched));
  dm->QueryManager()->SetName("qmMain");
  EXPECT_FALSE(module->GetDataManager(u"qmMain", untouched)) << "a component that is no data manager";
  EXPECT_EQ(module.get(), untouched);

  TXMLRequest* info = plat::Construct<TXMLRequest>();
  EXPECT_TRUE(module->GetStateInfo(info));
  // Each step may give null; folding them into one pointer lets the ASSERT stop the test before it
  // is read.
  TXMLNodes* staff = info->NodeByName("DataManagers", false) ? info->NodeByName("DataManagers", false)->NodeByName("ssStaff", false) : nullptr;
  ASSERT_TRUE(staff);
  EXPECT_EQ(3, staff->GetIntVal("RecordCount"));
  EXPECT_EQ(0, staff->GetIntVal("WriteLocks"));
  EXPECT_EQ(std::to_string(reinterpret_cast<NativeInt>(module.get())), info->GetValue("Address"));
  plat::Free(info);
  module->DoneItf();
}

TEST_F(ModuleDataTest, SynchBookReReadsOnlyNoticesOfItsOwnConnection) {
  TModulePtr module = NewModule();
  TDataManager* dm = AddStaff(module.get());
  module->InitItf(Project.Get());
  // Changed behind the manager's back, so its count stays 2 until a notice makes it re-read.
  Sqlite->Connection()->Exec("delete from Staff where ID = 2");
  struct Case {
    const char* Params;
    bool Expected;
    Integer Records;
  };
  // The order matters: the foreign notice comes first and must leave the old count of 2, then the
  // matching one brings it to 1.
  const Case cases[] = {
      {"Name=Staff,ConnectNo=2,Key=2,Status=8", false, 2},  // another connection's book
      {"Name=Staff,ConnectNo=1,Key=2,Status=8", true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Params);
    TXMLRequest* request = TXMLRequest::CreateWithParams("sample", "SynchBook", c.Params);
    EXPECT_EQ(c.Expected, module->HandleRequest(Session.Get(), request) != 0);
    EXPECT_EQ(c.Records, dm->RecordCount());
    EXPECT_FALSE(request->NodeByName("Result", false));
    plat::Free(request);
  }
  module->DoneItf();
}

TEST_F(ModuleDataTest, CheckQueryManMakesOneManagerPerServer) {
  TModulePtr module = NewModule();
  TQueryManager* first = nullptr;
  TQueryManager* second = nullptr;
  EXPECT_FALSE(module->CheckQueryMan(1, first)) << "no project yet";
  module->InitItf(Project.Get());
  // This module was made without a query manager, so the first call has to create one, already
  // bound to server 1; the second returns the same object.
  ASSERT_TRUE(module->CheckQueryMan(1, first));
  ASSERT_TRUE(module->CheckQueryMan(1, second));
  EXPECT_EQ(first, second);
  EXPECT_EQ(Sqlite.Get(), first->QueryManager());
  TQueryManager* none = nullptr;
  EXPECT_FALSE(module->CheckQueryMan(9, none)) << "the data server has no server 9";
  module->DoneItf();
}

TEST_F(ProjectModuleTest, StateOfAModuleWithoutDataIsItsAddressOnly) {
  TModulePtr module = NewModule();
  TXMLRequest* info = plat::Construct<TXMLRequest>();
  EXPECT_TRUE(module->GetStateInfo(info));
  // The address is a value, so a module with no data managers adds no nodes, and InitItf is not
  // needed to ask for it.
  EXPECT_EQ(0, info->GetNodeCount());
  EXPECT_FALSE(info->GetValue("Address").empty());
  plat::Free(info);
}

// ---- binding other modules

TEST_F(ProjectModuleTest, BindingAnswersFalseRatherThanRaising) {
  TModulePtr module = NewModule();
  void* obj = nullptr;
  EXPECT_FALSE(module->CheckInterface(IProbe::IID, &obj));
  EXPECT_EQ(0, Project->CheckInterfaceCalls.load()) << "nothing is asked before InitItf";

  TModulePtr other = NewModule(6);
  // The cast names which interface of the module is stored. The list now holds a reference to an
  // object that the local smart pointer also owns.
  Project->Modules.push_back({"{5D0C1B2A-0000-4000-8000-000000000006}"_guid, TComPtr<plat::IInterface>(static_cast<IProjectModule*>(other.get()))});
  module->InitItf(Project.Get());
  TComPtr<IProbe> probe;
  ASSERT_TRUE(module->CheckInterface(probe));
  EXPECT_EQ(42, probe->Answer());
  TComPtr<IProjectModule> bound;
  ASSERT_TRUE(module->CheckModule(IProbe::IID, bound));
  EXPECT_EQ(static_cast<IProjectModule*>(other.get()), bound.Get());

  constexpr TGUID Unknown = "{00000000-1111-2222-3333-444444444444}"_guid;
  // bound still holds the other module here; a failed search has to clear it, unlike
  // GetDataManager, which leaves its argument alone.
  EXPECT_FALSE(module->CheckModule(Unknown, bound));
  EXPECT_FALSE(bound);
  EXPECT_FALSE(module->GetWebModule("nosuchmodule", bound));
  EXPECT_FALSE(module->GetWebModule(nullptr, bound));
  module->DoneItf();
  // The fixture's project outlives the local modules, so the reference must go now or it would be
  // released on a freed object.
  Project->Modules.clear();
}

// ---- client contexts

TEST_F(ProjectModuleTest, OneContextPerSessionFreedBySessionInSlotOrder) {
  std::vector<Integer> freed;
  FreedOrder = &freed;
  TModulePtr late = NewModule(9);
  TModulePtr early = NewModule(3);
  // The module with the higher number asks first, so freeing in order of creation would give 9, 3
  // instead of 3, 9.
  TClientContext* context = late->GetContext(Session.Get());
  ASSERT_TRUE(context);
  EXPECT_EQ(context, late->GetContext(Session.Get()));
  EXPECT_EQ(static_cast<IClientSession*>(Session.Get()), context->Session());
  early->GetContext(Session.Get());
  EXPECT_EQ(2, Session->StoredContexts());
  Session->FreeContexts();
  EXPECT_EQ((std::vector<Integer>{3, 9}), freed);
  // The list is a local, so the global pointer must not survive it and catch contexts freed by
  // later tests.
  FreedOrder = nullptr;
}

TEST_F(ProjectModuleTest, ModuleNumbersWithoutASlotRaise) {
  // The slots run from 1 to 76: 0 and 77 lie just outside and 1000 far beyond. A refused number
  // must leave nothing stored in the session.
  for (Word id : {Word(0), Word(77), Word(1000)}) {
    TModulePtr module = NewModule(id);
    EXPECT_THROW(module->GetContext(Session.Get()), plat::Exception) << id;
    EXPECT_EQ(0, Session->StoredContexts());
  }
  TModulePtr first = NewModule(1), last = NewModule(76);
  EXPECT_TRUE(first->GetContext(Session.Get()));
  EXPECT_TRUE(last->GetContext(Session.Get()));
  Session->FreeContexts();
}

TEST_F(ProjectModuleTest, ConcurrentRequestsOfOneSessionShareOneContext) {
  TModulePtr module = NewModule();
  ContextsMade = 0;
  // Holds the threads back until all eight exist, so that their calls can overlap.
  std::atomic<bool> go{false};
  // Sized in advance: each thread writes its own element, so no lock is needed.
  std::vector<TClientContext*> seen(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&, i] {
      while (!go.load()) std::this_thread::yield();
      seen[i] = module->GetContext(Session.Get());
    });
  go = true;
  for (auto& t : threads) t.join();
  EXPECT_EQ(1, ContextsMade.load());
  for (TClientContext* c : seen) EXPECT_EQ(seen[0], c);
  Session->FreeContexts();
}

// ---- object texts

TEST_F(ProjectModuleTest, ObjectNamesFallBackToReferenceTexts) {
  TModulePtr module = NewModule();
  // With no handler a number turns into a percent sign and its digits, and 0 into an empty text.
  EXPECT_EQ("%15", module->GetObjectName(Session.Get(), 1, 15, 0, 0));
  EXPECT_EQ("", module->GetObjectName(Session.Get(), 1, 0, 0, 0));
  EXPECT_EQ(15, module->LastObjectValue(1, 15));
  EXPECT_EQ(0, module->GetObjectParent(1, 15, 0));
  EXPECT_EQ(7, module->GetBaseObjType(7));
  EXPECT_TRUE(module->ValidateObject(Session.Get(), 1, 1, 2, nullptr));
  EXPECT_EQ(0, module->CreateObjectInstance(Session.Get(), 1, "x", 0));
  EXPECT_EQ("", module->DeleteObjectInstance(Session.Get(), 1, 3));

  TText4k buffer;
  TText text(buffer);
  EXPECT_FALSE(module->GetObjectText(Session.Get(), 1, 4, nullptr, 0, 0));
  EXPECT_TRUE(module->GetObjectText(Session.Get(), 1, 4, &text, 0, 0));
  EXPECT_EQ("%4", text.AsAnsiString());

  module->OnGetObjectText = [](TProjectModule*, IClientSession*, TObjectValueInfo& info, TText& t) {
    if (info.ObjID == 2) t.Assign("два");
    return info.ObjID == 2;
  };
  EXPECT_EQ("два", module->GetObjectName(Session.Get(), 1, 2, 0, 0));
  EXPECT_EQ("%3", module->GetObjectName(Session.Get(), 1, 3, 0, 0)) << "a refusing handler leaves the fallback";
  // Here the result is false, though the text still gets the fallback; without a handler the same
  // fallback counted as success.
  EXPECT_FALSE(module->GetObjectText(Session.Get(), 1, 3, &text, 0, 0));
  EXPECT_EQ("%3", text.AsAnsiString());

  module->OnGetObjectName = [](TProjectModule*, IClientSession*, TObjectValueInfo& info) -> AnsiString {
    return "имя" + std::to_string(info.ObjID);
  };
  EXPECT_EQ("имя3", module->GetObjectName(Session.Get(), 1, 3, 0, 0)) << "the name handler comes first";
}

TEST_F(ProjectModuleTest, SetObjectNameReadsReferenceTextsWithoutHandlers) {
  TModulePtr module = NewModule();
  Integer calls = 0;
  struct Case {
    const char* Name;
    NativeInt Expected;
    Integer Calls;
  };
  // A leading percent sign means a number: "%27" gives 27, while missing or unreadable digits give
  // 0. Other text needs a handler and gives -1 without one.
  const Case withoutHandler[] = {{"%27", 27, 0}, {"%x", 0, 0}, {"%", 0, 0}, {"Иванов", -1, 0}};
  for (const Case& c : withoutHandler) EXPECT_EQ(c.Expected, module->SetObjectName(Session.Get(), 1, 0, c.Name, nullptr)) << c.Name;

  module->OnSetObjectText = [&](TProjectModule*, IClientSession*, Integer, NativeInt, const TText& text, IXMLNodes*) {
    ++calls;
    // Returning the length shows which text came in: the six letters of "Иванов" give 6, so
    // characters are counted, not bytes.
    return static_cast<NativeInt>(text.Length());
  };
  EXPECT_EQ(27, module->SetObjectName(Session.Get(), 1, 0, "%27", nullptr));
  EXPECT_EQ(0, calls);
  EXPECT_EQ(6, module->SetObjectName(Session.Get(), 1, 0, "Иванов", nullptr)) << "the text handler gets the name";
  TText empty;
  EXPECT_EQ(0, module->SetObjectText(Session.Get(), 1, 0, &empty, nullptr));
  EXPECT_EQ(2, calls) << "an empty text goes to the handlers";
  EXPECT_EQ(-1, module->SetObjectText(Session.Get(), 1, 0, nullptr, nullptr));

  TXMLRequest* values = plat::Construct<TXMLRequest>();
  module->SetObjectName(Session.Get(), 1, 0, "%1", values);
  EXPECT_TRUE(values->IsGroup()) << "the values are marked as a list whatever happened";
  plat::Free(values);
}

TEST_F(ProjectModuleTest, ScriptSideSlotsAnswerNeutrally) {
  TModulePtr module = NewModule();
  // Filled beforehand, so the check sees that the method clears it when it finds nothing.
  AnsiString ident = "left over";
  EXPECT_EQ(-1, module->GetObjParamInfo(Session.Get(), 1, "Param", ident, 1, nullptr));
  EXPECT_EQ("", ident);
  EXPECT_FALSE(module->GetObjParamList(Session.Get(), 1, nullptr));
  EXPECT_EQ("", module->GetObjParamText(Session.Get(), 1, 1, "Param", 0, 0));
  EXPECT_EQ(0, module->GetObjParamRef(Session.Get(), 1, 1, "Param", 0));
  TComPtr<IParamExchanger> exchanger;
  EXPECT_FALSE(module->GetParamExchanger(exchanger));
  WordBool added = 0;
  EXPECT_EQ(0, module->CollateObject(nullptr, 1, 5, added));
  EXPECT_EQ(static_cast<NativeInt>(reinterpret_cast<NativeInt>(module.get())), module->GetModuleInfo(0));
  EXPECT_EQ(0, module->GetModuleInfo(1));
  EXPECT_EQ("sample", module->GetModuleIdent());
}

}  // namespace
