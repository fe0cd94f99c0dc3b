// What the script module's tests stand on: the module made from its own
// objects and started in a configuration over two SQLite databases (the
// data database on connection 0, the configuration's on 1) through the
// configuration query manager, whose other modules (the settings module's
// accounts, the value stores, the registries) come from Registry.inf.
// Programs are compiled by the bare compiler with the language's Russian
// words and the built-in library's names, plus one name of a test module
// ("Вызвать(N)") whose members run a test's handlers.
#pragma once
#include "ABLCompiler.h"
#include "BuiltinBinder.h"
#include "BuiltinWords.h"
#include "ModuleTestSupport.h"
#include "StoreFixture.h"
#include "mABLRunner.h"
#include "mPrograms.h"
#include "uDebugger.h"
#include "uProcessors.h"
#include "uRunnerContext.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

namespace runnertest {

using namespace storetest;
using ablrunner::TABLDebugger;
using ablrunner::TABLRunnerContext;
using ablrunner::TContextUse;
using ablrunner::TDebugProcessor;
using ablrunner::TpmABLRunner;
using ablrunner::TProgramStorage;
using ablrunner::TTemporaryProcessor;
using plat::Int64;
using plat::NativeInt;
using plat::Pointer;
using plat::TVariant;
using qrv::TXMLNodes;

// The module number of the test module whose members run test handlers.
constexpr plat::Word TestModuleID = 70;

// A session whose client kind and saved state a test sets.
class TRunnerSession : public TSession {
 public:
  bool Smart = false;
  plat::TOwned<TXMLNodes> State;  // the state it was saved with; nil: none
  std::map<AnsiString, AnsiString> ServerSettings;  // by key, any section
  AnsiString GetServerSetting(const AnsiString&, const AnsiString& key, const AnsiString& defaultValue) override {
    auto it = ServerSettings.find(key);
    return it == ServerSettings.end() ? defaultValue : it->second;
  }
  WordBool IsSmart() override { return Smart ? -1 : 0; }
  // Audited categories (bits) and the events recorded:
  // "event/type/key/count/sender/text".
  Integer AuditCategories = 0;
  std::vector<std::string> Audits;
  WordBool AuditEnabled(Integer category) override { return (AuditCategories & category) != 0 ? -1 : 0; }
  void AuditEvent(Integer event, Integer objType, Integer objID, Integer count, const char* sender,
                  const char* text) override {
    Audits.push_back(std::to_string(event) + "/" + std::to_string(objType) + "/" + std::to_string(objID) + "/" +
                     std::to_string(count) + "/" + sender + "/" + text);
  }
  void RestoreState(const AnsiString& name, qrv::IXMLNodes* nodes) override {
    if (!State || !nodes) return;
    if (TXMLNodes* part = State->NodeByName(name, false)) part->AssignXNodes(nodes, false);
  }
};

// The editor's debugger as far as the storage and the context talk to it.
class TFakeDebugger : public TABLDebugger {
 public:
  struct TNotice {
    Integer ProgID = 0;
    plat::TDateTime Time = 0;
    AnsiString Title;
    AnsiString User;
  };
  std::vector<TNotice> Notices;
  void CheckProgramInList(Integer progID, plat::TDateTime time, const AnsiString& title,
                          const AnsiString& user) override {
    Notices.push_back({progID, time, title, user});
  }
};

// The script side of another module: member N runs Members[N] with the
// calling processor.
class TTestImplementator : public plat::TInterfaced<plat::TInterfacedObject, qrv::IImplementator> {
 public:
  std::map<Integer, std::function<void(qrv::IProcessor*)>> Members;
  plat::Word Get_ModuleID() override { return TestModuleID; }
  void MapConstant(qrv::IRelation*) override {}
  void MapIdentifiers(qrv::IClientSession*, qrv::IRelation*, qrv::IRelation*, qrv::IParamMapper*) override {}
  void GetResult(qrv::IProcessor* processor, Integer, plat::Word, plat::Word) override {
    const Integer member = static_cast<Integer>(processor->GetIntParam(0));
    const auto it = Members.find(member);
    if (it != Members.end()) it->second(processor);
  }
  void SetResult(qrv::IProcessor*, Integer, plat::Word, plat::Word) override {}
};

class TRunnerFixture : public TStoreFixture {
 protected:
  void SetUp() override {
    TStoreFixture::SetUp();
    qrv::abl::InstallBuiltinWords();
    Binder.Attach(Compiler, nullptr);
    const qrv::abl::TBindIdentifierEvent library = Compiler.OnBindIdentifier;
    Compiler.OnBindIdentifier = [library](qrv::abl::TCompiler* sender, const AnsiString& ident,
                                          qrv::abl::TLinkInfo& link, Integer objType,
                                          const qrv::abl::TAddParamProc& addParam, qrv::abl::TValueType& valType) {
      if (objType != 0 || ident != "Вызвать") return library(sender, ident, link, objType, addParam, valType);
      link.Index = static_cast<Integer>(TestModuleID) << 16 | 1;
      addParam(qrv::abl::vtInt);
      valType = qrv::abl::vtInt;
      return true;
    };
    StartModule();
  }
  void TearDown() override {
    for (TComPtr<TSession>& session : Sessions) session->FreeContexts();
    StopModule();
    TStoreFixture::TearDown();
  }
  void StartModule() {
    Module.reset(plat::Construct<TpmABLRunner>());
    Module->InitItf(Project.Get());
    Storage()->CacheImplementator(TestModuleID, Members.Get());
  }
  void StopModule() {
    if (!Module) return;
    Module->DoneItf();
    Module.reset();
  }
  TProgramStorage* Storage() const { return Module->Programs(); }
  // The script module bound in the configuration under its class as well,
  // and taken out of it again: it stays with the fixture's own holder.
  void BindRunnerModule() {
    Project->Modules.push_back({plat::StringToGUID(ablrunner::ABLRunnerCLSID),
                                TComPtr<plat::IInterface>(static_cast<qrv::IProjectModule*>(Module.get()))});
  }
  void UnbindRunnerModule() {
    const plat::TGUID clsid = plat::StringToGUID(ablrunner::ABLRunnerCLSID);
    auto& modules = Project->Modules;
    modules.erase(std::remove_if(modules.begin(), modules.end(), [&clsid](const auto& bound) { return bound.ClassID == clsid; }),
                  modules.end());
  }

  TComPtr<TRunnerSession> RunnerSession(const AnsiString& user, bool smart = false) {
    TComPtr<TRunnerSession> session(plat::Construct<TRunnerSession>());
    session->UserName = user;
    session->Smart = smart;
    session->Project = Project.Get();
    Sessions.push_back(TComPtr<TSession>(session.Get()));
    return session;
  }
  // The session's context with a use held for the test.
  TContextUse Context(qrv::IClientSession* session) { return Module->UseContext(session); }

  // The image of a program text; a compile error raises.
  qrv::abl::TSegmentStream* Compile(const AnsiString& text) {
    Compiler.CompileText(text, 0, false);
    return Compiler.Code();
  }
  // A new stored program with the text's code; userProg: in the data
  // database.
  Integer AddProgram(const AnsiString& title, const AnsiString& text, bool userProg = false,
                     TABLRunnerContext* context = nullptr) {
    return AddProgramAs(Storage()->GenerateProgramKey(userProg), title, text, context);
  }
  // The same under a key of the test's choosing.
  Integer AddProgramAs(Integer id, const AnsiString& title, const AnsiString& text,
                       TABLRunnerContext* context = nullptr) {
    qrv::TDataManager* programs = Storage()->ssPrograms();
    {
      qrv::TDataWriteHold hold(programs);
      void* rec = programs->CreateRecord(context);
      programs->FieldByName("ID")->SetAsInteger(rec, id);
      programs->FieldByName("Title")->SetAsString(rec, title);
      programs->FieldByName("ProgText")->SetAsString(rec, text);
      programs->SetQueryManager(Storage()->GetProgQueryManager(id, false));
      programs->InsertRecord(rec, context);
    }
    if (!text.empty()) Storage()->StoreProgramCode(id, Compile(text));
    return id;
  }

  // The SQL log of a connection: every statement the adapter runs, opened
  // selects included, from now on.
  void LogStatements(dbgate::TCfgQueryManager* manager, const AnsiString& alias) {
    manager->SetConnected(plat::WordFalse);
    manager->SetDBParams("SQLLog", "FULL");
    manager->SetDBParams("SQLLogDir", Folder.File("sqllog"));
    manager->SetDBParams("ALIAS NAME", alias);
    manager->SetConnected(plat::WordTrue);
  }
  // The statements logged so far under the alias.
  std::vector<std::string> LoggedStatements(const std::string& alias) {
    std::vector<std::string> statements;
    const std::filesystem::path dir = Folder.File("sqllog");
    if (!std::filesystem::exists(dir)) return statements;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      if (entry.path().filename().string().rfind(alias + "-", 0) != 0) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      // Records follow the head: marker, time, thread, user, flags, length.
      for (size_t pos = 200; pos + 25 <= bytes.size();) {
        uint32_t length = 0;
        std::memcpy(&length, bytes.data() + pos + 21, 4);
        statements.emplace_back(bytes.substr(pos + 25, length));
        pos += 25 + length;
      }
    }
    return statements;
  }

  // Polls until ready holds; false when it did not within the time.
  static bool WaitFor(const std::function<bool()>& ready, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!ready()) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

  struct TModuleFree {
    void operator()(TpmABLRunner* module) const { plat::Free(module); }
  };
  std::unique_ptr<TpmABLRunner, TModuleFree> Module;
  TComPtr<TTestImplementator> Members{plat::Construct<TTestImplementator>()};
  qrv::abl::TBuiltinBinder Binder;
  qrv::abl::TCompiler Compiler;
};

// The fixture with one browser session and its context in use.
class TSessionFixture : public TRunnerFixture {
 protected:
  void SetUp() override {
    TRunnerFixture::SetUp();
    Session = RunnerSession("ivanov");
    Runner = Context(Session.Get());
  }
  void TearDown() override {
    Runner = TContextUse();
    TRunnerFixture::TearDown();
  }
  // Runner becomes the context of a new session made under the server
  // setting of nested runs.
  void UseNestingBound(const char* bound) {
    Project->Settings["ABLMaxNesting"] = bound;
    Runner = Context(RunnerSession(AnsiString("bounded") + bound).Get());
  }
  // Stores text as a new program titled prefix and a number and runs it
  // with no parameters in context (the session's own when none); its answer
  // as text.
  AnsiString RunStored(const char* prefix, const AnsiString& text, TContextUse* context = nullptr) {
    const Integer id = AddProgram(std::string(prefix) + " " + std::to_string(++StoredRuns), text);
    TVariant params = TVariant::Null();
    return (context ? *context : Runner)->ExecABLProgram(id, params).AsString();
  }

  TComPtr<TRunnerSession> Session;
  TContextUse Runner;
  Integer StoredRuns = 0;
};

// The script module bound in the configuration under its class as well, so
// that it takes an update's programs itself; programs are installed and run
// through its commands, as a client installs and runs them.
class TProgramsFixture : public TSessionFixture {
 protected:
  void SetUp() override {
    TSessionFixture::SetUp();
    Session->Admin = true;
    BindRunnerModule();
  }
  void TearDown() override {
    UnbindRunnerModule();
    TSessionFixture::TearDown();
  }
  // The reply's "Result", or "<no reply>".
  AnsiString Command(const AnsiString& token, const AnsiString& params, const qrv::TXMLNodes* body = nullptr) {
    AnsiString content;
    if (body) {
      plat::TMemoryStream raw;
      body->SaveRawStream(&raw);
      content.assign(static_cast<const char*>(raw.Memory()), static_cast<size_t>(raw.Size()));
    }
    TRequestPtr request = Run(Module.get(), Session.Get(), token, params, content);
    qrv::TXMLNodes* result = request->NodeByName("Result", false);
    return result ? result->GetValue("Result") : AnsiString("<no reply>");
  }
  // Installs programs (title, text) by an update; "1" when it went through.
  AnsiString Install(std::initializer_list<std::pair<const char*, AnsiString>> programs) {
    plat::TOwned<TXMLNodes> update(plat::Construct<TXMLNodes>("update"));
    TXMLNodes* node = update->NodeByName("programs", true);
    for (const auto& [title, text] : programs) node->NodeByName(title, true)->SetContent(text);
    return Command("ProcessUpdates", "", update.get());
  }
  // A program's result for one argument (quoted: it may hold spaces).
  AnsiString Exec(const AnsiString& name, const AnsiString& argument = AnsiString()) {
    return Command("ExecABLProgram", "Name=" + name + ",\"Params=" + argument + "\"");
  }
};

}  // namespace runnertest
