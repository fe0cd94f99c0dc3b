// What a test run of ABL with the built-in library stands on: the Russian
// words, the library's names for the compiler, and an execution context in
// memory over a fake client session, whose client is played by a script of
// replies. Files of the session lie in one folder; a database file, when
// given, is reached through the real SQLite adapter as connections 0 and 1.
#pragma once
#include "BuiltinBinder.h"
#include "BuiltinContext.h"
#include "ScriptedClient.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace plat {
class TDataSet;
}

namespace qrv {
class TQueryManager;
}

namespace dbgate {
class TCfgQueryManager;
}

namespace qrv::abl {

// A context of one session kept in memory: the session's parameter tree,
// the output texts, the other modules a test puts in (by module number) and
// the database connections.
class TMemoryContext : public TBuiltinContext {
 public:
  explicit TMemoryContext(IClientSession* session);
  ~TMemoryContext() override;

  // How deep script work may nest (a site's setting may raise it).
  Integer NestingBound = DefaultMaxNesting;
  Integer MaxNesting() override { return NestingBound; }
  // The script sides of other modules, by module identifier.
  std::map<Word, TComPtr<IImplementator>> Modules;
  // Every text "ВывестиТекст" sent.
  std::vector<AnsiString> Output;
  // Connections 0 and 1 over the SQLite database file (the real adapter).
  void OpenDatabase(const AnsiString& fileName);
  // Puts connection behind the connection number (a test's own adapter
  // between the script and the database); the numbers below it that have
  // none get a query manager without one.
  void SetConnection(Integer connectNo, IQueryManager* connection);
  // A new query manager for a known connection over the same database; the
  // old one is freed (as a context that renews its managers does).
  void RenewConnection(Integer connectNo);
  // The SQLite adapter of OpenDatabase, nil before.
  IQueryManager* Database() const;

  // The names texts compiled for scripts bind (the host's); nil: nothing
  // compiles.
  const TBuiltinBinder* Binder = nullptr;
  // Stands for the stored programs: their texts by identifier, compiled
  // when a script loads one.
  std::map<Integer, AnsiString> Programs;
  AnsiString CompileScriptText(TProcessor& processor, const AnsiString& text) override;
  bool LoadScriptProgram(TProcessor& processor, Integer progID) override;
  bool CanRunScriptProgram(Integer progID) override { return Programs.count(progID) != 0; }

  // Stands for the stored programs a tree runs for the children it makes.
  std::function<void(Integer progID, TXMLNodes& node)> OnNodeProgram;

  // Sealed: nothing a script does may reach past the session's files and
  // its scripted client (which also answers the script module's requests).
  // Loading a stored program into a processor, running a common one,
  // starting a program of the machine, another module's members and web
  // requests end with a script error. What the fuzz run of the whole
  // library stands on.
  bool Sealed = false;
  ablrunner::TNativeRunOptions NativeRunOptions() override;
  void ExecCommonProgram(TProcessor& caller, Integer progID, Word paramCount) override;
  bool WebRequestsAllowed() override { return !Sealed; }

  TComPtr<IImplementator> FindImplementator(TProcessor* processor, Word moduleID) override;
  void ExecNodeProgram(TProcessor&, Integer progID, TXMLNodes& node) override {
    if (OnNodeProgram) OnNodeProgram(progID, node);
  }
  TXMLNodes* HandleClientRequest(TXMLRequest& request) override;
  AnsiString ModuleRequest(const AnsiString& token, const AnsiString& params) override;
  void InitProgress(const AnsiString& title, Integer count, bool canStop) override {}
  bool StepProgress() override { return false; }
  void DoneProgress() override {}
  void OutPutText(const AnsiString& text) override { Output.push_back(text); }
  void ChangeProjectStatus(const AnsiString& text) override {}
  TXMLNodes* GetParamNodes(const AnsiString& path) override;
  NativeInt GetGlobalParam(const AnsiString& ident) override;
  void SetGlobalParam(const AnsiString& ident, NativeInt value) override;
  TXMLNodes* SessionParams() override { return FParams.get(); }
  plat::TStream* GetSharedStream() override;
  plat::TObject* GetRegistryKey(Integer regNo, bool forCurrentUser) override { return nullptr; }
  bool CheckQueryManager(Integer connectNo, TQueryManager*& queryManager) override;
  plat::TDataSet* Query() override { return FQuery.get(); }
  void SetQuery(plat::TDataSet* value) override;

 private:
  void CompileInto(TProcessor& processor, const AnsiString& text, Integer progID);
  struct TQueryFree {
    void operator()(plat::TDataSet* query) const;
  };
  struct TCfgFree {
    void operator()(dbgate::TCfgQueryManager* manager) const;
  };
  plat::TOwned<TXMLNodes> FParams;
  std::unique_ptr<plat::TDataSet, TQueryFree> FQuery;
  std::unique_ptr<dbgate::TCfgQueryManager, TCfgFree> FDatabase;
  std::vector<plat::TOwned<TQueryManager>> FQueryManagers;
};

struct TLibOptions {
  std::string FilesDir;   // the configuration's folder and the session's temporary one
  std::string DbFile;     // SQLite database of connections 0 and 1
  std::string ClientScript;  // replies of the client (TScriptedClient)
  bool Sealed = false;       // see TMemoryContext::Sealed
};

// A session, its scripted client, its context and the compiler's names.
class TAblLibHost {
 public:
  // Installs the library's words in the process (for good: the English
  // ones are gone after that). Raises EABLError for a client script it
  // cannot read.
  explicit TAblLibHost(const TLibOptions& options);
  ~TAblLibHost();

  TMemoryContext& Context() { return *FContext; }
  qrvtest::TFakeClientSession& Session() { return *FSession; }
  const TBuiltinBinder& Binder() const { return FBinder; }
  // The client's script of replies and the requests it saw.
  qrvtest::TScriptedClient& Client() { return FClient; }
  // The requests the client saw and the texts sent to the output window,
  // as JSON arrays.
  std::string ClientJson() const;
  std::string OutputJson() const;

 private:
  TComPtr<qrvtest::TFakeClientSession> FSessionRef;
  qrvtest::TFakeClientSession* FSession = nullptr;
  TComPtr<IProjectManager> FProject;
  qrvtest::TScriptedClient FClient;
  plat::TOwned<TMemoryContext> FContext;
  TBuiltinBinder FBinder;
};

}  // namespace qrv::abl
