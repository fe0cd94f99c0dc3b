// The merging module of the real configuration library over SQLite: a merge
// started through its web commands runs on its own thread, hands each listed
// module's helper the work and keeps the key pairs; the real value store
// and user accounts libraries take part with their own helpers. Two modules of this test
// stand in for business modules (under the web identifiers of the test
// library, so the framework finds them through Registry.inf): "pmbooks"
// copies a table of persons from the other database, "pmpeer" depends on
// its keys. A gate lets a test look at a merge while a helper runs.
#include "ConfigFixture.h"
#include "MergeDataServer.h"
#include "ScriptNameTables.h"
#include "PMTestX.h"

#include "DataList.h"
#include "DataMan.h"
#include "MergingHelper.h"
#include "ParamProcessor.h"
#include "ProjectModule.h"
#include "QueryMan.h"
#include "ScriptNames.h"
#include "StringsX.h"
#include "UText.h"
#include "UserPrefsX.h"
#include "XMLTree.h"
#include "XMLTreeItf.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <thread>

namespace mergetest {

using namespace configtest;
using plat::Word;

// The tests repeat these numbers as text, in "details\\2101", in "pmpeer=2201, 2202" and in the
// SQL on MergeCorresp, so a changed constant needs the strings changed with it.
constexpr Integer otPerson = 2101;
constexpr Integer otStaff = 2102;   // its base type is otPerson
constexpr Integer otLinked = 2103;  // the helper reports each pair as recorded
constexpr Integer otKept = 2104;    // keys are kept unchanged
constexpr Integer otPost = 2201;    // types of the peer that depend on persons
constexpr Integer otDesk = 2202;
// The same number reappears as a literal in ScriptCall, as the type the members belong to, and in
// the expected audit line "3/2437/0/0".
constexpr Integer otMergingManagerType = 2437;

// What the helpers do, and what they saw.
enum class TMode { Copy, Block, Fail, Report, Error };

// Shared by the test's thread and the merging thread. Helpers change the recorded fields under
// Lock and then call Notify. Mode is read without the lock, so a test sets it before it sends
// StartMerging, or after WaitForEnd when it changes it between merges.
struct TScenario {
  TMode Mode = TMode::Copy;
  std::mutex Lock;
  std::condition_variable Changed;
  // Counted by the books helper, not by the peer. In Block mode, reaching n means that the helper
  // of pass n has already reported its progress and is at, or about to reach, its wait.
  Integer Entered = 0;   // helper runs started
  // One release lets one pass go: Block sets it back to false on leaving, so the helper of the
  // next pass stops at the gate again.
  bool Released = false; // a blocked helper may go on
  bool Holding = false;   // a blocked helper stays even when told to stop
  bool Stopped = false;   // a blocked helper was told to stop
  Integer Collates = 0;
  std::vector<AnsiString> Passes;  // the "Merging" title each run saw
  std::vector<std::array<Integer, 3>> Details;
  // An identifier that is absent means that the module's Execute did not run; the tests check
  // count() for this.
  std::map<AnsiString, Integer> Servers;  // web identifier -> server its helper read
  std::map<AnsiString, AnsiString> Regs;  // what a helper saw under "Regs"
  // Starts at -1 so that a value never fetched differs from 0, which TAudit answers for an
  // identifier it does not know.
  Integer DataBaseID = -1;

  // The condition is evaluated with Lock held, so it may read the fields directly but must not
  // lock again. The result is false if the condition still does not hold after 60 seconds, which
  // keeps a hung merge from hanging the test run.
  template <class F>
  bool WaitUntil(F done) {
    std::unique_lock<std::mutex> guard(Lock);
    return Changed.wait_for(guard, std::chrono::seconds(60), done);
  }
  void Notify() { Changed.notify_all(); }
};

// Reads the title of the configuration being merged. For a list under "Configs" the tests expect
// the title of the current entry here, for example "База 2" in the second pass, which is how
// Passes tells the passes apart.
AnsiString MergingTitle(qrv::IMergingManager* manager) {
  TComPtr<qrv::IXMLNodes> params;
  manager->GetParams(params);
  return params ? params->GetNodeValue("merging", "Title") : AnsiString();
}

void AddField(qrv::TDataManager* dm, const char* name, plat::Byte type, Integer size) {
  auto* field = static_cast<qrv::TDataField*>(dm->DataFields()->Add());
  field->SetFieldName(name);
  field->SetFieldType(type);
  field->SetFieldSize(size);
}

// ---- the books stand-in: copies persons, a person's boss by its new key

class TpmMergeBooks : public qrv::TElementImpl<TpmMergeBooks, qrv::TProjectModule> {
 public:
  // Scenario is still null after construction. AddModule fills it in before the module is
  // registered, because the helper copies the pointer in its own constructor and would otherwise
  // keep a null.
  explicit TpmMergeBooks(plat::TComponent* owner = nullptr);
  static AnsiString StrGUID() { return plat::GUIDToString(pmtest::CLSID_PMBooks); }
  static AnsiString WebIdent() { return pmtest::WebIdentPMBooks; }
  qrv::TMergingHelperClass GetMergingClass() override;

  TScenario* Scenario = nullptr;
  qrv::TDataManager* Persons = nullptr;
};

class TBooksHelper : public qrv::TMergingHelper {
 public:
  // The downcasts hold because this helper class is handed out by TpmMergeBooks::GetMergingClass
  // and by no other module here. Scenario and Persons are copied once, so changing them on the
  // module later does not reach a helper already made.
  TBooksHelper(qrv::IMergingManager* manager, qrv::TProjectModule* module)
      : TMergingHelper(manager, module), FScenario(static_cast<TpmMergeBooks*>(module)->Scenario),
        FPersons(static_cast<TpmMergeBooks*>(module)->Persons) {}

  // Progress and the log line come before Entered is raised, so a test that has waited for Entered
  // finds 5, 2 and "Шаг" in the state. The title and the registry are read before the lock is
  // taken; SnapshotRegs locks the same mutex, which is not recursive, so calling it inside the
  // block would deadlock.
  void Execute(qrv::IXMLNodes* info) override {
    if (FScenario->Mode == TMode::Block) {
      Progress(5, 2);
      AddInLog("Шаг");
    }
    const AnsiString title = MergingTitle(Manager());
    SnapshotRegs();
    {
      std::lock_guard<std::mutex> guard(FScenario->Lock);
      ++FScenario->Entered;
      FScenario->Passes.push_back(title);
      FScenario->Servers[pmtest::WebIdentPMBooks] = QueryMan()->ServerID();
    }
    FScenario->Notify();
    // Fail leaves by an exception, while Error records a message with the manager and returns
    // normally; the tests expect different ends for the two. Report does nothing beyond the record
    // made above, for tests that care about which passes ran.
    switch (FScenario->Mode) {
      case TMode::Copy: CopyPersons(); break;
      case TMode::Block: Block(); break;
      case TMode::Fail: throw plat::Exception("Сбой модуля");
      case TMode::Error: Manager()->SetErrorMessage("Нет данных"); break;
      case TMode::Report: break;
    }
  }
  // The base call comes first, so that Stop() already answers true when the notification wakes
  // Block and its condition is evaluated again.
  void Terminate() override {
    TMergingHelper::Terminate();
    FScenario->Notify();
  }
  // Makes the new record for one old key and returns its new key. It can re-enter itself through
  // the manager: for person 5, whose boss is 7, the manager is asked for 7, which runs Collate(7)
  // and inserts that person first, and then 5 is inserted with the boss's new key.
  Integer Collate(Word objType, Integer objRef, WordBool& linkAdded) override {
    {
      // The lock covers the counter and nothing more. The manager call below can come back into
      // Collate on the same thread, and holding the mutex across it would deadlock.
      std::lock_guard<std::mutex> guard(FScenario->Lock);
      ++FScenario->Collates;
    }
    // Tells the manager that the pair is already recorded. KeyRelations expects it then to keep no
    // pair of its own, so asking for the same key again reaches Collate again.
    if (objType == otLinked) linkAdded = plat::WordTrue;
    auto row = FSource.find(objRef);
    // A key with no source row still gets a predictable answer, for example 10 becomes 510. This
    // is the usual path when a test asks for keys without Execute having run, as FSource is then
    // empty.
    if (row == FSource.end()) return objRef + 500;
    const Integer boss = row->second.second;
    // No boss stays 0 without a question to the manager. The translation is finished before the
    // hold and the new record below, so the boss's own record is already inserted by the time this
    // one is created.
    const Integer newBoss = boss ? Manager()->CollatePrjTypeKey(boss, otPerson, pmtest::CLSID_PMBooks) : 0;
    qrv::TDataWriteHold hold(FPersons);
    void* rec = FPersons->CreateRecord();
    FPersons->FieldByName("Name")->SetAsString(rec, row->second.first);
    FPersons->FieldByName("BossID")->SetAsInteger(rec, newBoss);
    // The key is taken from the record while it is still in hand, before InsertRecord; ID is an
    // auto-increment field, and the code relies on CreateRecord having filled it.
    const Integer key = FPersons->FieldByName("ID")->GetAsInteger(rec);
    FPersons->InsertRecord(rec);
    return key;
  }
  // Works together with OnObjectOptions of the module, which singles out the same type. The tests
  // expect keys of otKept to come back unchanged without a Collate call, for example 42 stays 42.
  Integer Options(Word objType) override { return objType == otKept ? 0 : 1; }

 private:
  // Works in two steps, first reading the whole table into FSource and then translating. The split
  // matters for references that point forward: person 5 refers to 7, and if keys were translated
  // while reading, Collate(7) would find no row and answer 507 instead of copying the person.
  void CopyPersons() {
    // The order by ID makes the run repeatable: the keys are asked for as 5, 6, 7. A null query is
    // tolerated by the loop below and gives an empty list of keys.
    std::unique_ptr<plat::TDataSet, plat::TObjectDeleter> query(QueryMan()->OpenQuery("select * from Persons order by ID"));
    std::vector<Integer> keys;
    for (; query && !query->Eof(); query->Next()) {
      const Integer id = query->FieldByName("ID")->AsInteger();
      FSource[id] = {query->FieldByName("Name")->AsString(), query->FieldByName("BossID")->AsInteger()};
      keys.push_back(id);
    }
    Progress(static_cast<Integer>(keys.size()), 0);
    // The returned key is not needed here, since the call is made for the pair it leaves with the
    // manager. With the test's data, key 7 is already translated as the boss of 5 when its turn
    // comes, so three rows take three Collate calls.
    for (Integer key : keys) {
      Manager()->CollatePrjTypeKey(key, otPerson, pmtest::CLSID_PMBooks);
      Step();
    }
  }
  // Holds the merging thread inside Execute until the test lets it go. A release ends the wait in
  // any case; a stop ends it too, unless Holding is set, so a test can look at a merge that has
  // been told to stop but has not ended.
  void Block() {
    // A wait that runs out must not pass for a release: the pass would end
    // and the next one take the release meant for this one.
    if (!FScenario->WaitUntil([this] { return FScenario->Released || (Stop() && !FScenario->Holding); }))
      ADD_FAILURE() << "a blocked helper was neither released nor stopped";
    // WaitUntil has given the lock back, so it is taken again to use up the release and note
    // whether a stop was seen. Stopped stays false after a plain release, which
    // AScriptCannotCloseOrReconnectARunningMerge checks.
    std::lock_guard<std::mutex> guard(FScenario->Lock);
    FScenario->Released = false;
    FScenario->Stopped = Stop();
  }
  // Copies chosen registry values as text, so the test can compare them after the merge without
  // touching the tree. Without a "Regs" node it returns early and leaves both Regs and DataBaseID
  // as they were.
  void SnapshotRegs() {
    TComPtr<qrv::IXMLNodes> params;
    Manager()->GetParams(params);
    qrv::TXMLNodes* regs = qrv::NodeOf(params.Get())->NodeByName("Regs");
    if (!regs) return;
    // The letter picks which part of the node is read: 't' the tag as a whole number, 'v' the
    // value as a fraction, 'd' the "DataType" attribute, anything else the content. A missing node
    // gives "нет", so that it cannot be mistaken for a node with an empty text.
    auto text = [regs](const char* path, char what) -> AnsiString {
      qrv::TXMLNodes* node = regs->NodeByName(path);
      if (!node) return "нет";
      if (what == 't') return std::to_string(node->Tag());
      if (what == 'v') return std::to_string(node->Value());
      if (what == 'd') return node->GetValue("DataType");
      return node->Content();
    };
    // Asked for before the lock is taken, so that no call into the manager is made with Lock held.
    const Integer dataBaseID = Manager()->GetDataBaseID();
    std::lock_guard<std::mutex> guard(FScenario->Lock);
    FScenario->Regs = {{"Число", text("Конфигурация\\Число", 't')},
                       {"Дробь", text("Конфигурация\\Дробь", 'v')},
                       {"Флаг", text("Конфигурация\\Флаг", 't')},
                       {"Короткое", text("Конфигурация\\Короткое", 't')},
                       {"Текст", text("Конфигурация\\Аудит\\Идентификатор", 'c')},
                       {"Кольцо", text("Петля\\Цикл\\Кольцо", 'c')},
                       {"Пусто", text("Конфигурация\\Пусто", 'd')},
                       {"Сирота", text("Сирота", 'c')}};
    FScenario->DataBaseID = dataBaseID;
  }

  TScenario* FScenario = nullptr;
  qrv::TDataManager* FPersons = nullptr;
  // Old ID to the name and the old boss ID. It belongs to one helper object, so a helper that has
  // not run CopyPersons has nothing here and Collate falls back to adding 500.
  std::map<Integer, std::pair<AnsiString, Integer>> FSource;
};

// Defined outside the class because the two types need each other: the helper's constructor reads
// members of TpmMergeBooks, and this line needs TBooksHelper to be complete.
qrv::TMergingHelperClass TpmMergeBooks::GetMergingClass() { return &qrv::NewMergingHelper<TBooksHelper>; }

// The components a form would hold: the configuration database's query
// manager and the table the persons are copied into.
TpmMergeBooks::TpmMergeBooks(plat::TComponent* owner) : TElementImpl(owner) {
  SetModuleID(pmtest::PMBooksModuleID);
  auto* query = plat::Construct<qrv::TQueryManager>(this);
  // Server 1 is the configuration's own database, the target of the copy. The databases a merge
  // connects come after it: the tests expect 2 for the main source and 3 for a second connection.
  query->SetServerID(1);
  Persons = plat::Construct<qrv::TDataManager>(this);
  Persons->SetName("ssMergedPersons");
  Persons->SetTableName("MergedPersons");
  Persons->SetKeyFieldNames("ID");
  Persons->SetQueryManager(query);
  // The names must match the ~ID, ~Name and ~BossID placeholders of the script below as well as
  // the FieldByName calls in Collate.
  AddField(Persons, "ID", plat::ftAutoInc, 0);
  AddField(Persons, "Name", plat::ftString, 64);
  AddField(Persons, "BossID", plat::ftInteger, 0);
  Persons->SetIndexFieldNames("ID");
  Persons->Script()->SetScriptText(
      "[DeleteData]\r\n{delete from MergedPersons where ID = ~ID}\r\n\r\n[InsertData]\r\n"
      "{insert into MergedPersons (ID, Name, BossID) values (~ID, ~Name, ~BossID)}\r\n\r\n[ModifyData]\r\n"
      "{update MergedPersons set Name = ~Name, BossID = ~BossID where ID = ~ID}\r\n\r\n[PumpData]\r\n"
      "{select * from MergedPersons}\r\n");
  // The tests query MergedPersons without creating it by SQL of their own; the field list above is
  // where its columns are described.
  Persons->SetOptions(qrv::DmoBit(qrv::dmoCheckStructure));
  // Makes otStaff share the pairs of otPerson, while other types stand for themselves. A pair
  // recorded when asking for type 2102 and key 11 therefore answers for type 2101 and key 11 too.
  OnGetBaseObjType = [](qrv::TProjectModule*, Word objType) -> Word { return objType == otStaff ? otPerson : objType; };
  OnObjectOptions = [](qrv::TProjectModule*, Integer objType) { return objType == otKept ? 4 : 0; };
}

// ---- the peer: told about each new person pair

class TpmMergePeer : public qrv::TElementImpl<TpmMergePeer, qrv::TProjectModule> {
 public:
  explicit TpmMergePeer(plat::TComponent* owner = nullptr) : TElementImpl(owner) { SetModuleID(12); }
  static AnsiString StrGUID() { return plat::GUIDToString(pmtest::CLSID_PMPeer); }
  static AnsiString WebIdent() { return pmtest::WebIdentPMPeer; }
  qrv::TMergingHelperClass GetMergingClass() override;
  TScenario* Scenario = nullptr;
};

// Its two methods are reached in different ways. Execute runs when the module is selected for the
// pass, while Details is called for new person pairs even when the module is not selected, as
// CopiesATableWithKeysTranslatedAndKeepsThePairs shows with "-pmpeer".
class TPeerHelper : public qrv::TMergingHelper {
 public:
  TPeerHelper(qrv::IMergingManager* manager, qrv::TProjectModule* module)
      : TMergingHelper(manager, module), FScenario(static_cast<TpmMergePeer*>(module)->Scenario) {}
  void Execute(qrv::IXMLNodes*) override {
    std::lock_guard<std::mutex> guard(FScenario->Lock);
    FScenario->Servers[pmtest::WebIdentPMPeer] = QueryMan()->ServerID();
  }
  // Called with the dependent type and the parent's old and new keys, for example {2201, 10, 510}.
  // The returned 1 is what KeyRelations gets back from CollateDetails with one dependent type
  // listed.
  Integer Details(Word objType, Integer oldPar, Integer newPar) override {
    std::lock_guard<std::mutex> guard(FScenario->Lock);
    FScenario->Details.push_back({objType, oldPar, newPar});
    return 1;
  }

 private:
  TScenario* FScenario = nullptr;
};

qrv::TMergingHelperClass TpmMergePeer::GetMergingClass() { return &qrv::NewMergingHelper<TPeerHelper>; }

// ---- the configuration's services around the merge

class TAuditSession : public TSession {
 public:
  std::vector<AnsiString> Audits;  // "event/type/object/count caption|text"
  void AuditEvent(Integer event, Integer objType, Integer objID, Integer count, const char* caption,
                  const char* text) override {
    // The bar is written even when the text is empty, so a start reads "3/2437/0/0 Запущено
    // слияние данных|" and a test can tell that a caption came without a text.
    Audits.push_back(std::to_string(event) + "/" + std::to_string(objType) + "/" + std::to_string(objID) + "/" +
                     std::to_string(count) + " " + caption + "|" + text);
  }
};

// GetDataBaseID is the member the tests depend on; the others give neutral answers to complete the
// interface.
class TAudit : public plat::TInterfaced<plat::TInterfacedObject, qrv::IProjectAudit> {
 public:
  WordBool AllowRegister(Integer, Integer) override { return 0; }
  Integer RegisterUser(const AnsiString&, const AnsiString&, const AnsiString&, const AnsiString&, const AnsiString&,
                       const AnsiString&, const AnsiString&, const AnsiString&) override {
    return 0;
  }
  void RegisterEvent(Integer, Integer, Integer, Integer, Integer, const char*, const char*) override {}
  Integer GetObjectOptions(const AnsiString&) override { return 0; }
  WordBool CheckNotification(qrv::IClientSession*, qrv::IXMLNodes*, Integer&, Integer&) override { return 0; }
  WordBool CopyDSigns(Integer, Integer, Integer, Integer) override { return 0; }
  // The identifier equals the text stored in the source's registry by
  // ServerSelectionAndTheSourceRegistry, so a 7 in the scenario shows that the registry value
  // travelled all the way here.
  Integer GetDataBaseID(const char* ident) override { return AnsiString(ident) == "BASE-7" ? 7 : 0; }
  void GetUserText(Integer, qrv::TText&, Integer) override {}
};

class TMergingTest : public TConfigFixture {
 protected:
  void SetUp() override {
    TConfigFixture::SetUp();
    // Takes over the fixture's list of servers and replaces its data server in the project. This
    // is done before the modules and the manager are set up, and it gives the tests the
    // OnAddServer hook.
    Servers = TComPtr<qrvtest::TMergeDataServer>(plat::Construct<qrvtest::TMergeDataServer>());
    Servers->Servers = Server->Servers;
    Project->Interfaces[qrv::IDataServer::IID] = Servers.Get();
    Books = AddModule<TpmMergeBooks>(pmtest::CLSID_PMBooks);
    Peer = AddModule<TpmMergePeer>(pmtest::CLSID_PMPeer);
    Manager = Bind<qrv::IMergingManager>();
    ASSERT_TRUE(Manager);
    // A second interface of the same manager object: web commands are run through Merging, while
    // the key functions are called through Manager.
    ASSERT_TRUE(plat::SUCCEEDED(Manager->QueryInterface(qrv::IProjectModule::IID, Merging.PPV())));
    Admin = TComPtr<TAuditSession>(plat::Construct<TAuditSession>());
    Admin->UserName = "admin";
    Admin->Admin = true;
    Admin->Project = Project.Get();
    Sessions.push_back(TComPtr<TSession>(Admin.Get()));
    // Opens the same file that FillPass names as "source.sqlite", so the tests can read what the
    // merge wrote into the other database.
    Source.reset(Connect("source.sqlite"));
    Source->ExecQuickQuery("create table Persons (ID integer primary key, Name varchar(64), BossID integer)");
    // Person 5 refers to 7, a row that comes later in ID order. This forces the copy to handle a
    // reference to a record not yet copied; with bosses listed first, that path would go untested.
    Source->ExecQuickQuery("insert into Persons (ID, Name, BossID) values (5, 'Петров', 7), (6, 'Сидоров', 0), "
                           "(7, 'Иванов', 0)");
  }
  // The order matters: the replies and the interface pointers are dropped before the configuration
  // is taken down, Servers is let go after it because the project's interface table refers to it
  // until then, and the two modules are freed last.
  void TearDown() override {
    Replies.clear();
    Manager.Reset();
    Merging.Reset();
    Admin.Reset();
    TConfigFixture::TearDown();
    Servers.Reset();
    // Made here without an owner, they are not counted: freed once the
    // configuration has let them go.
    plat::Free(Books);
    plat::Free(Peer);
  }

  template <class T>
  T* AddModule(const plat::TGUID& clsid) {
    T* module = plat::Construct<T>();
    // Keeps an interface reference during the set-up; the project's module list then holds its
    // own. The raw pointer returned is what TearDown frees.
    TComPtr<qrv::IProjectModule> itf(module);
    module->Scenario = &Scenario;
    itf->InitItf(Project.Get());
    Project->Modules.push_back({clsid, TComPtr<plat::IInterface>(itf.Get())});
    return module;
  }

  // A setup program that fills the parameters tree and allows the merge.
  void UseSetup(std::function<void(qrv::TXMLNodes& params)> fill) {
    // Stores 77 as the number of the setup program, which
    // BeforeAnyMergeTheStateAsksForTheStartButton finds again as ProgID. Each call also makes a
    // new machine, so Calls counts from zero.
    WriteConfigInteger("Конфигурация\\Программы\\Слияние", "Настройка слияния", 77);
    Machine = TComPtr<TScriptMachine>(plat::Construct<TScriptMachine>());
    UseMachine(Machine.Get());
    // The function is captured by value because the answer is invoked later, when the merge
    // starts. Whatever fill captures by reference must still be alive at that time.
    Machine->Answer = [fill](const plat::TVariant& params) {
      // The script receives the address of the tree as a 64-bit number, so it is cast back to
      // write into the manager's own parameters rather than into a copy.
      fill(*reinterpret_cast<qrv::TXMLNodes*>(static_cast<intptr_t>(params.AsInt64())));
      return plat::TVariant(1);
    };
  }
  // A list of three configurations ("База 1".."База 3"), each merging the
  // books from the same source file.
  void UseThreeConfigurations() {
    UseSetup([this](qrv::TXMLNodes& params) {
      for (Integer i = 1; i <= 3; ++i)
        FillPass(params.NodeByName("Configs\\Cfg" + std::to_string(i), true), "База " + std::to_string(i),
                 "source.sqlite", {"pmbooks"});
    });
  }
  // One configuration to merge: title, connection to a file, the modules
  // to run (a "-" before a name leaves it unselected).
  void FillPass(qrv::TXMLNodes* merging, const AnsiString& title, const AnsiString& file,
                std::initializer_list<const char*> modules) {
    merging->SetValue("Title", title);
    qrv::TXMLNodes* source = merging->NodeByName("Connections\\Src", true);
    source->SetValue("CONNECTION NAME", "Главная");
    // An empty file name leaves "DataBase" unset, which is how ErrorsOfConnectionsAndHelpers gets
    // a connection that fails.
    if (!file.empty()) source->SetValue("DataBase", Folder.File(file));
    for (const char* name : modules) {
      // The name "-pmpeer" gives a node "pmpeer" with "execute" false: the mark is skipped with
      // name + 1, and the module is still listed in the parameters.
      const bool selected = name[0] != '-';
      qrv::TXMLNodes* module = merging->NodeByName("modules", true)->NodeByName(selected ? name : name + 1, true);
      module->SetBoolVal("execute", selected);
    }
  }

  TRequestPtr Command(const AnsiString& token, const AnsiString& params = AnsiString()) {
    return Run(Merging.Get(), Admin.Get(), token, params);
  }
  // The node belongs to the request, so the pointer is good for as long as the request lives.
  // Using it within one expression on a temporary, as WaitForEnd does, is fine; to keep it longer,
  // go through Reply. The false means that a missing "Result" gives null and is not created.
  static qrv::TXMLNodes* Result(const TRequestPtr& request) { return request->NodeByName("Result", false); }
  // The reply's "Result" (nil when the reply is empty), kept to the test's end.
  qrv::TXMLNodes* Reply(const AnsiString& token) {
    // Keeping the request keeps its nodes, so a state read earlier in a test stays readable after
    // further commands. The list has no lock, so callbacks and other threads use Command instead.
    Replies.push_back(Command(token));
    return Result(Replies.back());
  }
  qrv::TXMLNodes* Info() { return Reply("GetMergeInfo"); }
  // A merge's end is seen by its state: no thread answers the long interval.
  void WaitForEnd() {
    // Polls for at least 60 seconds, 30000 times 2 ms, relying on an interval of 5000 when no
    // thread runs and 1000 while one does. Called before a start has taken effect, it would return
    // at once. FAIL leaves this function but not the test that called it.
    for (Integer i = 0; i < 30000; ++i) {
      if (Result(Command("GetMergeInfo"))->GetIntVal("Interval") == 5000) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    FAIL() << "the merge did not end";
  }
  std::vector<AnsiString> LogTexts(Integer from = 0) {
    // The number sent is how many lines the caller already has, so the reply holds the lines after
    // them; with as many as the log has, the result is empty.
    TRequestPtr reply = Command("GetMergeLog", "Count=" + std::to_string(from));
    std::vector<AnsiString> texts;
    qrv::TXMLNodes* result = Result(reply);
    for (Integer i = 0; result && i < result->Count(); ++i) texts.push_back(result->Strings(i));
    return texts;
  }
  AnsiString SourceScalar(const AnsiString& sql) { return Scalar(Source.get(), sql); }
  // A member of the merging manager called by a script of the
  // administrator's session.
  TComPtr<qrv::IProcessor> ScriptCall(Integer index, std::function<void(qrv::IProcessor*)> args = nullptr,
                                      Integer count = 0) {
    TComPtr<qrv::IImplementator> names;
    EXPECT_TRUE(plat::SUCCEEDED(Manager->QueryInterface(qrv::IImplementator::IID, names.PPV())));
    TComPtr<qrv::IProcessor> frame(plat::Construct<qrv::TParamProcessor>(Admin.Get()));
    // The parameter count is fixed before args runs, because args writes into parameters by index.
    frame->CheckParamCount(count);
    if (args) args(frame.Get());
    // The member number packs 35 into the upper half and the index into the lower 16 bits: for
    // 2438 it is 35 * 65536 + 2438 = 2296198. The global function 101 is called with type 0, the
    // manager's own members with 2437.
    names->GetResult(frame.Get(), 35 * 65536 + index, static_cast<Word>(index == 101 ? 0 : 2437), 0);
    return frame;
  }

  TScenario Scenario;
  TComPtr<qrvtest::TMergeDataServer> Servers;
  TpmMergeBooks* Books = nullptr;
  TpmMergePeer* Peer = nullptr;
  TComPtr<qrv::IMergingManager> Manager;
  TComPtr<qrv::IProjectModule> Merging;
  TComPtr<TAuditSession> Admin;
  TComPtr<TScriptMachine> Machine;
  dbgate::TCfgQueryManagerPtr Source;
  std::vector<TRequestPtr> Replies;
};

// A log line is its time and the text.
bool EndsWith(const AnsiString& line, const AnsiString& text) {
  // The size test comes first so that the subtraction cannot go below zero. For the line "10:00
  // Ok" and the text "Ok" the comparison starts at position 5 and covers " Ok". A line without
  // anything before the text does not match, and a text that is merely the last words of a line
  // does.
  return line.size() > text.size() && line.compare(line.size() - text.size() - 1, AnsiString::npos, " " + text) == 0;
}
bool Contains(const std::vector<AnsiString>& lines, const AnsiString& text) {
  return std::any_of(lines.begin(), lines.end(), [&](const AnsiString& line) { return EndsWith(line, text); });
}

TEST_F(TMergingTest, BeforeAnyMergeTheStateAsksForTheStartButton) {
  qrv::TXMLNodes* state = Info();
  ASSERT_TRUE(state);
  EXPECT_EQ(1, state->GetIntVal("Status"));
  EXPECT_EQ("Нажмите кнопку \"Пуск\"", state->GetValue("Title"));
  EXPECT_EQ(5000, state->GetIntVal("Interval"));
  EXPECT_EQ(0.0, state->Value()) << "no merge has started";
  EXPECT_EQ(0, state->GetIntVal("Log"));
  EXPECT_EQ(-1, state->IndexOfName("Disabled"));

  // Without a setup program, or with one that does not answer 1, nothing starts.
  EXPECT_EQ(1, Reply("StartMerging")->GetIntVal("Status"));
  UseSetup([](qrv::TXMLNodes&) {});
  // Replaces the answer UseSetup has just installed. The 0 returned here is the refusal: the
  // program is called once, yet the log stays empty and nothing is audited.
  Machine->Answer = [](const plat::TVariant& params) {
    EXPECT_NE(0, params.AsInt64()) << "the parameters tree travels as its address";
    return plat::TVariant(0);
  };
  state = Reply("StartMerging");
  EXPECT_EQ(1u, Machine->Calls.size());
  EXPECT_EQ(77, Machine->Calls[0].ProgID);
  EXPECT_EQ("Нажмите кнопку \"Пуск\"", state->GetValue("Title"));
  EXPECT_TRUE(LogTexts().empty());
  EXPECT_TRUE(Admin->Audits.empty());
}

// One module's table copied from the other database: every record once, a
// reference by its new key, the pairs kept in the other database and the
// dependent module told about each pair. A second merge of the same source
// finds the pairs and copies nothing again.
TEST_F(TMergingTest, CopiesATableWithKeysTranslatedAndKeepsThePairs) {
  UseSetup([this](qrv::TXMLNodes& params) {
    // Covers three kinds of entry at once: a module that runs, a name that belongs to no module
    // and is expected to be passed over, and a module that is listed but not selected.
    FillPass(params.NodeByName("Merging", true), "Первая база", "source.sqlite", {"pmbooks", "nosuch", "-pmpeer"});
    params.NodeByName("Merging\\modules\\pmbooks")->SetValue("Title", "Книги");
    qrv::TXMLNodes* details = params.NodeByName("Merging\\details\\2101", true);
    // The part before the sign is the module to tell, the rest the list of its dependent types.
    // The next two entries have an empty and an unknown module name; the count of six calls, two
    // types for three pairs, shows that neither adds any.
    details->Add("pmpeer=2201, 2202");
    details->Add("=2203");
    details->Add("nosuch=2204");
    // Asks for the pairs to be kept in the source database. The MergeCorresp checks below and the
    // second merge, which copies nothing, rest on it.
    params.SetBoolVal("corresp", true);
  });
  qrv::TXMLNodes* started = Reply("StartMerging");
  ASSERT_TRUE(started);
  WaitForEnd();

  EXPECT_EQ("3", Scalar(Config.get(), "select count(*) from MergedPersons"));
  EXPECT_EQ("Иванов", Scalar(Config.get(), "select b.Name from MergedPersons p join MergedPersons b on b.ID = p.BossID "
                                            "where p.Name = 'Петров'"));
  EXPECT_EQ("3", SourceScalar("select count(*) from MergeCorresp where DataType = 2101"));
  // Follows the saved pair from old key 5 to its new key and then to the copied row, so the test
  // does not depend on which numbers the new keys get.
  EXPECT_EQ("Петров", Scalar(Config.get(), "select Name from MergedPersons where ID = " +
                                              SourceScalar("select NewKey from MergeCorresp where OldKey = 5")));
  EXPECT_EQ("pmbooks", SourceScalar("select WebIdent from MergeModules where DataType = 2101"));
  EXPECT_EQ(3, Scenario.Collates);
  ASSERT_EQ(6u, Scenario.Details.size()) << "two dependent types for each of three pairs";
  EXPECT_EQ(otPost, Scenario.Details[0][0]);
  EXPECT_EQ(otDesk, Scenario.Details[1][0]);
  // The first pair asked for is 5, but its boss 7 is completed inside that call, so the dependent
  // module hears of 7 before 5.
  EXPECT_EQ(7, Scenario.Details[0][1]) << "the boss comes first";
  EXPECT_EQ(0u, Scenario.Servers.count("pmpeer")) << "an unselected module does not run";

  const std::vector<AnsiString> log = LogTexts();
  const std::vector<AnsiString> expected = {"Пользователь \"admin\" начал слияние данных", "Процесс слияния запущен",
                                            "Первая база", "Модуль: Книги", "Процесс слияния закончен"};
  for (const AnsiString& text : expected) EXPECT_TRUE(Contains(log, text)) << text;
  EXPECT_EQ(log.size() - 1, LogTexts(1).size());
  EXPECT_TRUE(EndsWith(log[0], "Пользователь \"admin\" начал слияние данных")) << "the log starts anew";
  EXPECT_TRUE(LogTexts(static_cast<Integer>(log.size())).empty());
  EXPECT_EQ(std::vector<AnsiString>{"3/2437/0/0 Запущено слияние данных|"}, Admin->Audits) << "the caption, no text";

  qrv::TXMLNodes* state = Info();
  EXPECT_EQ(1, state->GetIntVal("Status"));
  EXPECT_EQ("Процесс закончен (Первая база)", state->GetValue("Title"));
  EXPECT_EQ(static_cast<Integer>(log.size()), state->GetIntVal("Log"));
  EXPECT_GE(state->Value(), 0.0);

  // The setup program fills the parameters again and the source is unchanged, so the merge walks
  // through the same three keys. Collates staying at 3 shows that they were answered from
  // MergeCorresp.
  ASSERT_TRUE(Reply("StartMerging"));
  WaitForEnd();
  EXPECT_EQ(3, Scenario.Collates) << "the saved pairs answer every key";
  EXPECT_EQ("3", Scalar(Config.get(), "select count(*) from MergedPersons"));
  EXPECT_EQ("3", SourceScalar("select count(*) from MergeCorresp"));
}

// A list of configurations runs one pass each, its counter in the state;
// a stop shows at once and ends the run after the running helper returns.
TEST_F(TMergingTest, PassesOfAConfigurationListAndAStopRequest) {
  Scenario.Mode = TMode::Block;
  UseThreeConfigurations();
  ASSERT_TRUE(Reply("StartMerging"));
  // Once Entered is 1 the helper has reported its progress and cannot finish by itself, so the
  // state read next does not depend on timing.
  ASSERT_TRUE(Scenario.WaitUntil([this] { return Scenario.Entered == 1; }));
  qrv::TXMLNodes* state = Info();
  EXPECT_EQ(3, state->GetIntVal("Status"));
  EXPECT_EQ("Процесс запущен [1 из 3] (База 1)", state->GetValue("Title"));
  EXPECT_EQ(1000, state->GetIntVal("Interval"));
  EXPECT_EQ(5, state->GetIntVal("Count")) << "the running helper's progress";
  EXPECT_EQ(2, state->GetIntVal("Index"));
  EXPECT_EQ("Шаг", state->GetValue("State"));
  EXPECT_EQ("Шаг", state->GetValue("Info"));
  EXPECT_FALSE(Reply("StartMerging")) << "a running merge is not started again";

  {
    std::lock_guard<std::mutex> guard(Scenario.Lock);
    Scenario.Released = true;
  }
  Scenario.Notify();
  // The first release was used up by the first pass, so the second helper stays blocked and the
  // state can be read at leisure.
  ASSERT_TRUE(Scenario.WaitUntil([this] { return Scenario.Entered == 2; }));
  EXPECT_EQ("Процесс запущен [2 из 3] (База 2)", Info()->GetValue("Title"));

  // The stopped helper is held until the stop's reply is read, so the
  // reply shows the run still ending.
  {
    std::lock_guard<std::mutex> guard(Scenario.Lock);
    // Must be set before StopMerging is sent. Otherwise the stop could let the helper out at once,
    // and the reply might show "прерван" without "завершение".
    Scenario.Holding = true;
  }
  state = Reply("StopMerging");
  EXPECT_EQ(1, state->GetIntVal("Status"));
  EXPECT_EQ("Процесс прерван, завершение [2 из 3] (База 2)", state->GetValue("Title"));
  EXPECT_TRUE(state->GetBoolVal("Disabled"));
  EXPECT_EQ(1000, state->GetIntVal("Interval"));
  {
    std::lock_guard<std::mutex> guard(Scenario.Lock);
    Scenario.Holding = false;
  }
  Scenario.Notify();
  WaitForEnd();
  EXPECT_TRUE(Scenario.Stopped) << "the stop reached the running helper";
  state = Info();
  EXPECT_EQ("Процесс прерван [2 из 3] (База 2)", state->GetValue("Title"));
  EXPECT_EQ(2, Scenario.Entered) << "the third pass never ran";
  EXPECT_EQ((std::vector<AnsiString>{"База 1", "База 2"}), Scenario.Passes);
  EXPECT_TRUE(Contains(LogTexts(), "Пользователь \"admin\" прервал слияние данных"));
  // Cuts off the numbers before the first space and compares the caption and the text, so this
  // check does not depend on the event's numbers.
  EXPECT_EQ("Прервано слияние данных|", Admin->Audits.back().substr(Admin->Audits.back().find(' ') + 1));
}

// A stop that comes while the next configuration of the list connects is
// not lost: none of its modules runs and no configuration follows.
TEST_F(TMergingTest, AStopWhileTheNextConfigurationConnectsEndsTheList) {
  Scenario.Mode = TMode::Report;
  UseThreeConfigurations();
  AnsiString stopTitle;
  // The stop is sent from inside the connection of the second configuration, a moment that polling
  // from the test could not hit reliably. Since a configuration here has one connection, the
  // second server added belongs to "База 2".
  Servers->OnAddServer = [this, &stopTitle](Integer added) {
    if (added == 2) stopTitle = Result(Command("StopMerging"))->GetValue("Title");
  };
  ASSERT_TRUE(Reply("StartMerging"));
  WaitForEnd();
  // The callback refers to the local stopTitle, so it is taken off before the test ends.
  Servers->OnAddServer = nullptr;
  EXPECT_EQ("Процесс прерван, завершение [2 из 3] (База 2)", stopTitle);
  EXPECT_EQ(std::vector<AnsiString>{"База 1"}, Scenario.Passes);
  qrv::TXMLNodes* state = Info();
  EXPECT_EQ(1, state->GetIntVal("Status"));
  EXPECT_EQ("Процесс прерван [2 из 3] (База 2)", state->GetValue("Title"));
  EXPECT_TRUE(EndsWith(LogTexts().back(), "Процесс слияния закончен"));
}

// A failed connection is logged and the list goes on; an error a helper
// reports ends the modules of its pass; an exception of a helper ends the
// run with its message, the run's end still recorded.
TEST_F(TMergingTest, ErrorsOfConnectionsAndHelpers) {
  Scenario.Mode = TMode::Report;
  UseSetup([this](qrv::TXMLNodes& params) {
    FillPass(params.NodeByName("Configs\\A", true), "База 1", "source.sqlite", {"pmbooks"});
    FillPass(params.NodeByName("Configs\\B", true), "База 2", "", {"pmbooks"});
    FillPass(params.NodeByName("Configs\\C", true), "База 3", "source.sqlite", {"pmbooks"});
  });
  ASSERT_TRUE(Reply("StartMerging"));
  WaitForEnd();
  EXPECT_EQ((std::vector<AnsiString>{"База 1", "База 3"}), Scenario.Passes);
  EXPECT_TRUE(Contains(LogTexts(), "Ошибка создания подключения"));
  EXPECT_EQ("Ошибка создания подключения", Info()->GetValue("Info"));

  Scenario.Mode = TMode::Error;
  Scenario.Passes.clear();
  UseSetup([this](qrv::TXMLNodes& params) {
    // Clears the "Configs" list that the first part of the test left in the parameters, so that
    // the single configuration under "Merging" is what gets merged.
    params.Reset();
    FillPass(params.NodeByName("Merging", true), "Одна", "source.sqlite", {"pmbooks", "pmpeer"});
  });
  ASSERT_TRUE(Reply("StartMerging"));
  WaitForEnd();
  EXPECT_TRUE(Contains(LogTexts(), "Нет данных"));
  // No earlier merge in this test lists pmpeer, so the absent entry can be put down to the error
  // of the module before it.
  EXPECT_EQ(0u, Scenario.Servers.count("pmpeer")) << "the modules after the failed one do not run";

  Scenario.Mode = TMode::Fail;
  // Reuses the setup of the previous part; just the helper's mode differs. The exception leaves
  // status 4 and its message in "Info", while the title and the last log line still report an
  // ordinary end.
  ASSERT_TRUE(Reply("StartMerging"));
  WaitForEnd();
  const std::vector<AnsiString> log = LogTexts();
  EXPECT_TRUE(Contains(log, "Сбой модуля"));
  EXPECT_TRUE(EndsWith(log.back(), "Процесс слияния закончен")) << log.back();
  qrv::TXMLNodes* state = Info();
  EXPECT_EQ(4, state->GetIntVal("Status"));
  EXPECT_EQ("Сбой модуля", state->GetValue("Info"));
  EXPECT_EQ("Процесс закончен (Одна)", state->GetValue("Title"));
}

// A module may read another connection than the main source: the first
// connection names it for the module by the beginning of its name. The
// source's settings registry reaches the helpers decoded under "Regs".
TEST_F(TMergingTest, ServerSelectionAndTheSourceRegistry) {
  dbgate::TCfgQueryManagerPtr second(Connect("second.sqlite"));
  second->ExecQuickQuery("create table Persons (ID integer primary key, Name varchar(64), BossID integer)");
  second->ExecQuickQuery("insert into Persons (ID, Name, BossID) values (1, 'Кузнецов', 0)");
  Source->ExecQuickQuery("create table RegNodes (ID integer primary key, ParentID integer, Name varchar(64))");
  Source->ExecQuickQuery("create table RegEntries (ID integer primary key, NodeID integer, Name varchar(64), "
                         "DataType integer, Info blob)");
  // Nodes 3 and 4 are each other's parents. The entry in node 3 is expected under
  // "Петля\\Цикл\\Кольцо": the path climbs from 3 to 4 and must end there instead of going round
  // for ever.
  Source->ExecQuickQuery("insert into RegNodes (ID, ParentID, Name) values (1, 0, 'Конфигурация'), "
                         "(2, 1, 'Аудит'), (3, 4, 'Цикл'), (4, 3, 'Петля')");
  // The entries cover the ordinary types and the odd cases: a number stored in two bytes instead
  // of four, an empty text, an entry whose node 99 does not exist and one without a name. The
  // expected map below gives 0 for the short number and "нет" for the entry without a node.
  Source->ExecQuickQuery(
      "insert into RegEntries (NodeID, Name, DataType, Info) values (2, 'Идентификатор', 3, X'424153452D37'), "
      "(1, 'Число', 1, X'2A000000'), (1, 'Дробь', 2, X'0000000000000440'), (1, 'Флаг', 4, X'FFFF'), "
      "(1, 'Короткое', 1, X'2A00'), (3, 'Кольцо', 3, X'78'), (1, 'Пусто', 3, X''), (99, 'Сирота', 3, X'78'), "
      "(1, '', 3, X'78')");
  TComPtr<TAudit> audit(plat::Construct<TAudit>());
  Project->Interfaces[qrv::IProjectAudit::IID] = audit.Get();
  UseSetup([this](qrv::TXMLNodes& params) {
    qrv::TXMLNodes* merging = params.NodeByName("Merging", true);
    FillPass(merging, "Две базы", "source.sqlite", {"pmbooks", "pmpeer"});
    // The value is the beginning of the connection's name and is matched without regard to case:
    // "втор" finds "Вторая база". The setting sits on the first connection, although it points to
    // another one.
    merging->NodeByName("Connections\\Src")->SetValue("Модуль:" + plat::GUIDToString(pmtest::CLSID_PMBooks), "втор");
    qrv::TXMLNodes* other = merging->NodeByName("Connections\\Second", true);
    other->SetValue("CONNECTION NAME", "Вторая база");
    other->SetValue("DataBase", Folder.File("second.sqlite"));
  });
  ASSERT_TRUE(Reply("StartMerging"));
  WaitForEnd();
  EXPECT_EQ(3, Scenario.Servers["pmbooks"]) << "the connection named for the module";
  EXPECT_EQ(2, Scenario.Servers["pmpeer"]) << "the main source";
  // One name in the target shows that the persons came from the second file and that none of the
  // three in the main source was copied.
  EXPECT_EQ("Кузнецов", Scalar(Config.get(), "select group_concat(Name) from MergedPersons"));

  // The whole map is compared, so these labels must stay in step with those in SnapshotRegs. The
  // fraction is written with to_string on both sides to get the same digits.
  const std::map<AnsiString, AnsiString> regs = {
      {"Число", "42"}, {"Дробь", std::to_string(2.5)}, {"Флаг", "1"}, {"Короткое", "0"}, {"Текст", "BASE-7"},
      {"Кольцо", "x"}, {"Пусто", ""}, {"Сирота", "нет"}};
  EXPECT_EQ(regs, Scenario.Regs);
  EXPECT_EQ(7, Scenario.DataBaseID);
}

// The key pairs as helpers and scripts reach them through the manager,
// outside a merge as well.
TEST_F(TMergingTest, KeyRelations) {
  TComPtr<qrv::IXMLNodes> params;
  ASSERT_TRUE(Manager->GetParams(params));
  // Set directly in the parameters, as this test runs no setup program and starts no merge; the
  // manager creates the helpers when a key is first asked for.
  params->ItemByName("Merging\\details\\2101", plat::WordTrue)->Get_Handle()->Add("pmpeer=2201");
  const plat::TGUID books = pmtest::CLSID_PMBooks;

  EXPECT_EQ(0, Manager->CollatePrjTypeKey(0, otPerson, books));
  EXPECT_EQ(10, Manager->CollatePrjTypeKey(10, 2999, "{3C8E2F41-7A15-4B6D-9E02-5D4C3B2A1FFF}"_guid))
      << "a module that is not there keeps its keys";
  EXPECT_EQ(0, Scenario.Collates);

  // No Execute has read any persons, so the new keys here are the old ones plus 500. The second
  // call must give the same answer without raising Collates.
  EXPECT_EQ(510, Manager->CollatePrjTypeKey(10, otPerson, books));
  EXPECT_EQ(510, Manager->CollatePrjTypeKey(10, otPerson, books));
  EXPECT_EQ(1, Scenario.Collates) << "a recorded pair is not asked for again";
  ASSERT_EQ(1u, Scenario.Details.size());
  EXPECT_EQ((std::array<Integer, 3>{otPost, 10, 510}), Scenario.Details[0]);

  EXPECT_EQ(510, Manager->CollatePrjTypeKey(10, otStaff, books)) << "a type shares its base type's pairs";
  EXPECT_EQ(511, Manager->CollatePrjTypeKey(11, otStaff, books));
  EXPECT_EQ(511, Manager->CollatePrjTypeKey(11, otPerson, books));
  EXPECT_EQ(2, Scenario.Collates);
  EXPECT_TRUE(Manager->HasKeyPair(otPerson, 11));
  // The module is given by its identifier as text. This new key raises Collates to 3, and the two
  // otLinked questions below bring it to 5.
  EXPECT_EQ(540, Manager->CollateParamObjectKey(40, otPerson, plat::GUIDToString(books).c_str()));

  EXPECT_EQ(503, Manager->CollatePrjTypeKey(3, otLinked, books));
  EXPECT_EQ(503, Manager->CollatePrjTypeKey(3, otLinked, books));
  EXPECT_EQ(5, Scenario.Collates) << "a pair the helper reports as recorded gets no row of the manager";
  EXPECT_FALSE(Manager->HasKeyPair(otLinked, 3));

  EXPECT_EQ(42, Manager->CollatePrjTypeKey(42, otKept, books));
  EXPECT_EQ(5, Scenario.Collates) << "kept keys are not asked for";
  EXPECT_FALSE(Manager->SetKeyPair(otKept, 42, 43, books));

  // Setting a pair again replaces it: key 20 answers 901 afterwards, without a question to the
  // helper.
  EXPECT_TRUE(Manager->SetKeyPair(otPerson, 20, 900, books));
  EXPECT_TRUE(Manager->SetKeyPair(otPerson, 20, 901, books));
  EXPECT_EQ(901, Manager->CollatePrjTypeKey(20, otPerson, books));
  // Type 2999 has no pairs yet, so without a module it is refused, while otPerson is known from
  // the pairs recorded above and is accepted with the same empty module name.
  EXPECT_FALSE(Manager->SetKeyPairByName(2999, 1, 2, "")) << "without a module only a known type";
  EXPECT_TRUE(Manager->SetKeyPairByName(otPerson, 30, 930, ""));
  EXPECT_EQ(930, Manager->CollatePrjTypeKey(30, otPerson, books));
  EXPECT_EQ(5, Scenario.Collates);
  EXPECT_EQ(1, Manager->CollateDetails(otPerson, 1, 2, books));
  EXPECT_EQ(0, Manager->CollateDetails(otPerson, 0, 2, books));

  EXPECT_EQ(nullptr, Manager->GetMergingHelper(0));
  EXPECT_EQ(nullptr, Manager->GetMergingHelper(77));
  EXPECT_FALSE(Manager->SetMergingHelper(77, nullptr, nullptr));
  EXPECT_NE(nullptr, Manager->GetMergingHelper(pmtest::PMBooksModuleID)) << "made by the first question";

  EXPECT_FALSE(Manager->HasOrgCls());
  EXPECT_TRUE(Manager->CheckOrgCls(123, plat::WordTrue)) << "no range: every code";
  EXPECT_TRUE(Manager->CheckOrgCls(6, plat::WordFalse)) << "no list: every code";
  // The first code added turns the list into a filter: code 6 passed while the list was empty and
  // is refused from here on.
  Manager->AddOrgCls(5);
  EXPECT_TRUE(Manager->CheckOrgCls(5, plat::WordFalse));
  EXPECT_FALSE(Manager->CheckOrgCls(6, plat::WordFalse));
  // Starts at -1 to show that the call sets the first bound to 0 even though it reports that there
  // is no range.
  Integer code = -1, last = -1;
  EXPECT_FALSE(Manager->GetOrgClsRange(code, last));
  EXPECT_EQ(0, code);
}

// A script drives a merge of its own through the manager's members: it
// fills the parameters, connects, records and reads pairs, and closes, the
// pairs then kept in the other database.
TEST_F(TMergingTest, ScriptNamesDriveAMergeOfTheirOwn) {
  TComPtr<qrv::IImplementator> names;
  ASSERT_TRUE(plat::SUCCEEDED(Manager->QueryInterface(qrv::IImplementator::IID, names.PPV())));
  TScriptNameTables tables;
  tables.Map(names.Get());
  qrv::TDataList* types = tables.Types.get();
  qrv::TDataList* members = tables.Members.get();
  ASSERT_EQ(2, types->Count());
  types->SetRecordIndex(1);
  EXPECT_EQ("МенеджерСлияния", types->Get_Sector(0)->Get_AsString());
  EXPECT_EQ(otMergingManagerType, types->Get_Sector(1)->Get_AsInteger());
  ASSERT_EQ(8, members->Count()) << "the global function and seven members";
  std::map<AnsiString, AnsiString> rows = tables.MemberRows();
  EXPECT_EQ("0|101|ro|2437", rows["МенеджерСлияния"]);
  EXPECT_EQ("2437|2438|ro|1", rows["НачатьСлияние"]);
  EXPECT_EQ("2437|2441|ro|1440", rows["Параметры"]);
  EXPECT_EQ("2437|2442|ro|1300", rows["Подключение"]);

  auto call = [&](Integer index, std::function<void(qrv::IProcessor*)> args = nullptr, Integer count = 0) {
    return ScriptCall(index, std::move(args), count);
  };
  EXPECT_EQ(static_cast<qrv::IMergingManager*>(Manager.Get()), call(101)->GetPtrResult());
  auto* params = static_cast<qrv::IXMLNodes*>(call(2441)->GetPtrResult());
  ASSERT_TRUE(params);
  qrv::TXMLNodes* tree = qrv::NodeOf(params);
  // No modules are listed, so connecting starts no helper by itself; the script does the work that
  // a module would do.
  FillPass(tree->NodeByName("Merging", true), "Сценарий", "source.sqlite", {});
  tree->SetBoolVal("corresp", true);

  // The answer 1 means connected. The state reads 3 from here until the closing call, although no
  // merging thread runs.
  EXPECT_EQ(1, call(2438)->GetIntResult());
  EXPECT_EQ(3, Info()->GetIntVal("Status"));
  const AnsiString books = plat::GUIDToString(pmtest::CLSID_PMBooks);
  // The parameters are the type, the old key, the new key and the module, the counterpart of
  // SetKeyPair on the manager.
  call(2443, [&](qrv::IProcessor* p) {
    p->SetIntParam(0, otPerson);
    p->SetIntParam(1, 5);
    p->SetIntParam(2, 77);
    p->GetStrParam(3)->Assign(books);
  }, 4);
  // The key goes in and comes back in a pointer-sized slot, so it is cast both ways; neither value
  // is ever used as an address.
  auto keyOf = [&](Integer key, const AnsiString& module) {
    return reinterpret_cast<plat::NativeInt>(call(2439, [&](qrv::IProcessor* p) {
      p->SetPtrParam(0, reinterpret_cast<plat::Pointer>(static_cast<plat::NativeInt>(key)));
      p->SetIntParam(1, otPerson);
      p->GetStrParam(2)->Assign(module);
    }, 3)->GetPtrResult());
  };
  EXPECT_EQ(77, keyOf(5, ""));
  EXPECT_EQ(0, keyOf(6, "")) << "without a module only recorded pairs answer";
  // Naming the module lets its helper be asked. That helper has not read the persons, so it
  // answers 6 + 500 and the pair is recorded, which the last check finds in the source database.
  EXPECT_EQ(506, keyOf(6, books));
  EXPECT_EQ(2, reinterpret_cast<plat::NativeInt>(call(2442)->GetPtrResult()));
  // Closing is what ends the script's merge and saves the pairs, so the two queries of
  // MergeCorresp have to come after it.
  call(2440);
  EXPECT_EQ(1, Info()->GetIntVal("Status"));
  EXPECT_EQ("77", SourceScalar("select NewKey from MergeCorresp where DataType = 2101 and OldKey = 5"));
  EXPECT_EQ("506", SourceScalar("select NewKey from MergeCorresp where DataType = 2101 and OldKey = 6"));
}

// While the merging thread runs, a script can neither close the merge (that
// would free the helper the thread is running) nor connect it elsewhere:
// the members are refused and the merge ends as it would have.
TEST_F(TMergingTest, AScriptCannotCloseOrReconnectARunningMerge) {
  Scenario.Mode = TMode::Block;
  UseSetup([this](qrv::TXMLNodes& params) {
    FillPass(params.NodeByName("Merging", true), "Одна", "source.sqlite", {"pmbooks"});
  });
  ASSERT_TRUE(Reply("StartMerging"));
  ASSERT_TRUE(Scenario.WaitUntil([this] { return Scenario.Entered == 1; }));
  // These are the closing, connecting and connection members. Each must be refused by an exception
  // with the manager's message; one that returns normally fails the test.
  for (Integer member : {2440, 2438, 2442}) {
    try {
      ScriptCall(member);
      ADD_FAILURE() << member << " ran during the merge";
    } catch (const plat::Exception& e) {
      EXPECT_NE(AnsiString::npos, AnsiString(e.Message()).find("Идет слияние данных")) << member;
    }
  }
  EXPECT_EQ(5, Info()->GetIntVal("Count")) << "the running helper still answers";
  {
    std::lock_guard<std::mutex> guard(Scenario.Lock);
    Scenario.Released = true;
  }
  Scenario.Notify();
  WaitForEnd();
  EXPECT_FALSE(Scenario.Stopped);
  EXPECT_TRUE(EndsWith(LogTexts().back(), "Процесс слияния закончен"));
  EXPECT_EQ(1, Info()->GetIntVal("Status"));
  // Shows that the refusal was tied to the running thread and leaves nothing behind. The
  // connection opened here is closed again by the next call.
  EXPECT_EQ(1, ScriptCall(2438)->GetIntResult()) << "after the merge a script connects again";
  ScriptCall(2440);
}

// A second start that comes while the first one's setup program runs
// answers nothing, as a start during a merge does; the one merge copies
// every record once.
TEST_F(TMergingTest, AStartDuringAStartAnswersNothing) {
  // A gate of its own is needed because the setup program runs before any helper, where the gate
  // in Scenario does not reach. The setup captures these locals by reference, so the first start
  // must be over before they go out of scope.
  std::mutex lock;
  std::condition_variable changed;
  bool inSetup = false, released = false;
  UseSetup([&](qrv::TXMLNodes& params) {
    FillPass(params.NodeByName("Merging", true), "Одна", "source.sqlite", {"pmbooks"});
    std::unique_lock<std::mutex> guard(lock);
    inSetup = true;
    changed.notify_all();
    changed.wait_for(guard, std::chrono::seconds(60), [&] { return released; });
  });
  // Sent from a second thread because the command does not return while the setup program waits at
  // the gate. It uses Command and not Reply, as the list of replies is not guarded.
  std::thread first([this] { Command("StartMerging"); });
  {
    std::unique_lock<std::mutex> guard(lock);
    ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(60), [&] { return inSetup; }));
  }
  TRequestPtr late = Command("StartMerging");
  EXPECT_FALSE(Result(late)) << "the late start answers nothing";
  {
    std::lock_guard<std::mutex> guard(lock);
    released = true;
  }
  changed.notify_all();
  // Joined before WaitForEnd: until the first command has returned, the state may still show the
  // idle interval, and the wait would end before the merge began.
  first.join();
  WaitForEnd();
  EXPECT_EQ(1u, Machine->Calls.size()) << "the setup program ran for the first start only";
  EXPECT_EQ("3", Scalar(Config.get(), "select count(*) from MergedPersons"));
  EXPECT_EQ(std::vector<AnsiString>{"Одна"}, Scenario.Passes);
}

// Accounts of the other database merged in: their texts there sit under
// identifiers that name other texts here, so they are copied into this
// store, and a new account brings its name's rights.
TEST_F(TMergingTest, MergedAccountsReadTheOtherDatabasesTexts) {
  TComPtr<qrv::IStringManager> store = Bind<qrv::IStringManager>();
  TComPtr<qrv::IUserConfig> prefs = Bind<qrv::IUserConfig>();
  ASSERT_TRUE(store && prefs);
  // This store keys "Склад" and "ОФИС" as the other database keys other texts.
  const Integer here = store->AddStr064("Склад");
  // The two identifiers are reused below for other texts in the source database, which sets up the
  // clash under test: the same number means "Склад" here and "Касса" there.
  const Integer office = store->AddStr032("ОФИС");
  // The account 5 gets its computer and user name from the clashing identifiers, and its other two
  // texts from 77 and 78. The second UserValues row belongs to user 999, who has no account, and
  // serves to show that such rights are not brought along.
  for (const AnsiString& sql :
       {AnsiString("create table Str064 (ID integer primary key, StrVal varchar(64))"),
        AnsiString("create table Str032 (ID integer primary key, StrVal varchar(32))"),
        AnsiString("create table UserAccounts (ID integer primary key, Computer integer, SysUser integer, "
                   "DBUser integer, UserName integer)"),
        AnsiString("create table UserValues (ID integer primary key, UserID integer, ObjType integer, Rights integer)"),
        "insert into Str064 values (" + std::to_string(here) + ", 'Касса')",
        "insert into Str032 values (" + std::to_string(office) + ", 'КАССА-ПК'), (77, 'KASSIR'), (78, 'SA')",
        "insert into UserAccounts values (5, " + std::to_string(office) + ", 77, 78, " + std::to_string(here) + ")",
        "insert into UserValues values (1, " + std::to_string(here) + ", 300, 9), (2, 999, 300, 1)"})
    Source->ExecQuickQuery(sql);
  // The parameters are filled through the script member that returns the tree, so the test needs
  // neither a setup program nor a merging thread.
  FillPass(qrv::NodeOf(static_cast<qrv::IXMLNodes*>(ScriptCall(2441)->GetPtrResult()))->NodeByName("Merging", true),
           "Кассы", "source.sqlite", {});
  ASSERT_EQ(1, ScriptCall(2438)->GetIntResult());
  const plat::TGUID userPrefs = "{E1628ED2-BFA2-11D4-A58B-0000E8D9CBDB}"_guid;
  const Integer account = Manager->CollatePrjTypeKey(5, 2420, userPrefs);
  ASSERT_GT(account, 0);
  EXPECT_EQ("Касса [КАССА-ПК]", prefs->GetAccountName(account)) << "the other database's texts";
  EXPECT_EQ("KASSIR", prefs->GetAccountText(account, 2));
  EXPECT_EQ("Склад", store->GetStr064(here)) << "this store's own text stays";
  const Integer name = prefs->GetAccountValue(account, 4);
  // The name must have got an identifier of its own in this store. Were the old number kept, the
  // account would read "Склад" instead of "Касса".
  EXPECT_NE(here, name);
  EXPECT_EQ(name, Manager->CollatePrjTypeKey(here, 2425, userPrefs)) << "a user name on its own";
  EXPECT_EQ(account, Manager->CollatePrjTypeKey(5, 2420, userPrefs)) << "the pair is kept";
  // For an account missing in the source the answer is 0, unlike the books helper, which makes up
  // a key for a row it does not find.
  EXPECT_EQ(0, Manager->CollatePrjTypeKey(6, 2420, userPrefs)) << "no such account there";
  EXPECT_EQ("9", Scalar(System.get(), "select Rights from UserValues where UserID = " + std::to_string(name) +
                                          " and ObjType = 300"))
      << "the rights of the account's name came along, as stored";
  // One row in total: the rights of 999 stayed behind, and asking for the account and its name
  // again did not copy the rights twice.
  EXPECT_EQ("1", Scalar(System.get(), "select count(*) from UserValues"));
  ScriptCall(2440);
}

}  // namespace mergetest
