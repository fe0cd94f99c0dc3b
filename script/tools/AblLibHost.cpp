/*
 * Builds an in-memory session in which scripts compile and run against the built-in library. The
 * host's constructor sets up the session and its scripted client, then the context over that
 * session, and last the database if one is named. Script text, whether given directly or looked up
 * by program number, goes through one compile step that hands the code to the processor. The query
 * managers made for a database file share one adapter, and a sealed context refuses server
 * programs and modules before it looks anything up.
 */
#include "AblLibHost.h"

#include "ABLCompiler.h"
#include "ABLErrors.h"
#include "AblJson.h"
#include "BuiltinWords.h"
#include "CfgQueryManager.h"
#include "CodePage.h"
#include "DataSet.h"
#include "FakeProjectManager.h"
#include "QueryMan.h"
#include "XMLRequest.h"
#include "uCPUStaticSet.h"

#include <string>

namespace qrv::abl {

namespace {

// Connections of the database file: the data and the configuration.
constexpr Integer DatabaseConnections = 2;

void RefuseSealed(const char* what) { throw EABLError(AnsiString(what) + " недоступны в изолированном сеансе"); }

// An empty folder stays empty, since a lone slash would name the root; "tmp" becomes "tmp/".
AnsiString WithSeparator(const std::string& dir) {
  if (dir.empty() || dir.back() == '/' || dir.back() == '\\') return dir;
  return dir + "/";
}

}  // namespace

// ---- the context ----

void TMemoryContext::TQueryFree::operator()(plat::TDataSet* query) const { plat::Free(query); }

void TMemoryContext::TCfgFree::operator()(dbgate::TCfgQueryManager* manager) const { plat::Free(manager); }

TMemoryContext::TMemoryContext(IClientSession* session)
    : TBuiltinContext(nullptr, session), FParams(plat::Construct<TXMLNodes>("programs")) {}

// The query goes first, then the managers that were given the adapter, and the adapter last. Left
// to the members' reverse order of declaration, the adapter would be destroyed before the query.
TMemoryContext::~TMemoryContext() {
  FQuery.reset();
  FQueryManagers.clear();
  FDatabase.reset();
}

void TMemoryContext::OpenDatabase(const AnsiString& fileName) {
  FDatabase.reset(dbgate::LoadQueryManager("SQLite"));
  FDatabase->SetDBParams("DataBase", fileName);
  FDatabase->SetConnected(plat::WordTrue);
  // Managers are appended, so the list must be empty here for index and server ID to agree.
  for (Integer i = 0; i < DatabaseConnections; ++i) {
    FQueryManagers.emplace_back(plat::Construct<ablrunner::TContextQueryManager>());
    FQueryManagers.back()->SetServerID(i);
    FQueryManagers.back()->SetQueryManager(FDatabase.get());
  }
}

void TMemoryContext::SetConnection(Integer connectNo, IQueryManager* connection) {
  // With an empty list, connectNo 2 adds managers 0, 1 and 2, and only the last gets the
  // connection. connectNo must be 0 or more.
  while (static_cast<Integer>(FQueryManagers.size()) <= connectNo) {
    FQueryManagers.emplace_back(plat::Construct<ablrunner::TContextQueryManager>());
    FQueryManagers.back()->SetServerID(static_cast<Integer>(FQueryManagers.size()) - 1);
  }
  FQueryManagers[static_cast<size_t>(connectNo)]->SetQueryManager(connection);
}

void TMemoryContext::RenewConnection(Integer connectNo) {
  if (connectNo < 0 || connectNo >= static_cast<Integer>(FQueryManagers.size())) return;
  plat::TOwned<TQueryManager>& entry = FQueryManagers[static_cast<size_t>(connectNo)];
  // Keeps the connection referenced while the old manager is freed, in case that manager held the
  // last reference.
  const TComPtr<IQueryManager> connection(entry->QueryManager());
  entry.reset(plat::Construct<ablrunner::TContextQueryManager>());
  entry->SetServerID(connectNo);
  entry->SetQueryManager(connection.Get());
}

IQueryManager* TMemoryContext::Database() const { return FDatabase.get(); }

ablrunner::TNativeRunOptions TMemoryContext::NativeRunOptions() {
  ablrunner::TNativeRunOptions options = TBuiltinContext::NativeRunOptions();
  // Sealing can only withdraw the permission; what the base context disallows stays disallowed.
  options.Allowed = options.Allowed && !Sealed;
  return options;
}

void TMemoryContext::ExecCommonProgram(TProcessor& caller, Integer progID, Word paramCount) {
  if (Sealed) RefuseSealed("Программы сервера");
  TBuiltinContext::ExecCommonProgram(caller, progID, paramCount);
}

// An unknown module gives an empty pointer, but a sealed context raises even for a module present
// in Modules.
TComPtr<IImplementator> TMemoryContext::FindImplementator(TProcessor* processor, Word moduleID) {
  if (Sealed) RefuseSealed("Модули сервера");
  const auto it = Modules.find(moduleID);
  return it == Modules.end() ? TComPtr<IImplementator>() : it->second;
}

TXMLNodes* TMemoryContext::HandleClientRequest(TXMLRequest& request) { return request.HandleClientRequest(Session()); }

AnsiString TMemoryContext::ModuleRequest(const AnsiString& token, const AnsiString& params) {
  // The request is freed on return, so the Result text is taken out before that. An answer without
  // nodes reads as empty text.
  const plat::TOwned<TXMLRequest> request(TXMLRequest::CreateWithParams("programs", token, params));
  TXMLNodes* result = HandleClientRequest(*request);
  return result ? result->GetValue("Result") : AnsiString();
}

TXMLNodes* TMemoryContext::GetParamNodes(const AnsiString& path) {
  // The lock is held only while the node is looked up, not while the caller uses the returned
  // pointer.
  std::lock_guard<qrv::TParamsLock> guard(ParamsLock());
  return SessionParamNodes(*FParams, path);
}

NativeInt TMemoryContext::GetGlobalParam(const AnsiString& ident) { return SessionGlobalParam(*FParams, ident); }

void TMemoryContext::SetGlobalParam(const AnsiString& ident, NativeInt value) {
  SetSessionGlobalParam(*FParams, ident, value);
}

plat::TStream* TMemoryContext::GetSharedStream() { return FParams->NodeByName("Shared", true)->Data(); }

// An unknown number, negative ones included, gives null and false. A known one may still have a
// manager without a connection, as SetConnection makes for skipped numbers.
bool TMemoryContext::CheckQueryManager(Integer connectNo, TQueryManager*& queryManager) {
  const bool known = connectNo >= 0 && connectNo < static_cast<Integer>(FQueryManagers.size());
  queryManager = known ? FQueryManagers[static_cast<size_t>(connectNo)].get() : nullptr;
  return known;
}

// Takes ownership and frees the query held before, so a pointer got earlier from Query() ends
// here.
void TMemoryContext::SetQuery(plat::TDataSet* value) { FQuery.reset(value); }

// ---- the host ----

void TMemoryContext::CompileInto(TProcessor& processor, const AnsiString& text, Integer progID) {
  TCompiler compiler;
  Binder->Attach(compiler, this);
  compiler.CompileText(text, progID, false);
  // A compile error leaves as an exception before this point, so the processor is not given a
  // half-made program.
  processor.SetCode(compiler.Code());
  processor.SelfCode()->SetID(progID);
}

AnsiString TMemoryContext::CompileScriptText(TProcessor& processor, const AnsiString& text) {
  if (!Binder) return TBuiltinContext::CompileScriptText(processor, text);
  CompileInto(processor, text, ScriptProgramID(processor));
  return AnsiString();
}

// False means that the number has no text or that there is no binder; a text that fails to compile
// raises instead.
bool TMemoryContext::LoadScriptProgram(TProcessor& processor, Integer progID) {
  if (Sealed) RefuseSealed("Программы сервера");
  const auto found = Programs.find(progID);
  if (found == Programs.end() || !Binder) return false;
  CompileInto(processor, found->second, progID);
  return true;
}

TAblLibHost::TAblLibHost(const TLibOptions& options)
    : FSessionRef(plat::Construct<qrvtest::TFakeClientSession>()), FSession(FSessionRef.Get()) {
  InstallBuiltinWords();
  auto* project = plat::Construct<qrvtest::TFakeProjectManager>();
  FProject = TComPtr<IProjectManager>(project);
  project->ProjectDir = plat::AnsiToUnicode(options.FilesDir);
  FSession->Project = FProject;
  FSession->TempDir = WithSeparator(options.FilesDir);
  AnsiString error;
  if (!FClient.Load(options.ClientScript, error)) throw EABLError("Строка ответов клиента не разобрана: " + error);
  FClient.AttachTo(*FSession);
  FContext.reset(plat::Construct<TMemoryContext>(FSession));
  FContext->Binder = &FBinder;
  FContext->Sealed = options.Sealed;
  if (!options.DbFile.empty()) FContext->OpenDatabase(options.DbFile);
}

TAblLibHost::~TAblLibHost() {
  // The context goes while the binder it points to still exists: FBinder is declared later and
  // would otherwise be destroyed first. The session outlasts FClient in the same way, so its
  // request callback is cleared too.
  FContext.reset();
  FSession->OnClientRequest = nullptr;
}

std::string TAblLibHost::ClientJson() const {
  std::vector<std::string> items;
  for (const qrvtest::TScriptedClient::TRequest& r : FClient.Requests()) {
    std::vector<std::string> params;
    for (const auto& [name, value] : r.Params) params.push_back(JsonText(name) + ": " + JsonText(value));
    items.push_back("{\"module\": " + JsonText(r.Module) + ", \"token\": " + JsonText(r.Token) +
                    ", \"params\": {" + JoinedJson(params) + "}}");
  }
  return "[" + JoinedJson(items) + "]";
}

std::string TAblLibHost::OutputJson() const {
  std::vector<std::string> items;
  for (const AnsiString& text : FContext->Output) items.push_back(JsonText(text));
  return "[" + JoinedJson(items) + "]";
}

}  // namespace qrv::abl
