// The run of a merge: the thread that drives it, the connection to the
// source database, the pass over the listed modules, and what the helpers
// ask of the connection (which server a module reads, the source's
// settings registry, the source's audit identifier).
#include "mMerging.h"

#include "uCollateRelation.h"

#include "DataMan.h"
#include "DateUtils.h"
#include "Library.h"
#include "PrjUtils.h"
#include "QueryMan.h"
#include "Threads.h"
#include "XMLTree.h"
#include "XMLTreeItf.h"

#include <cstring>
#include <map>
#include <set>

namespace config {

// The thread of one merge started from the web client. It belongs to the
// module, which joins it: nothing of the module is touched after the
// module is gone.
class TMergingThread : public plat::TThread {
 public:
  explicit TMergingThread(TpmMerging* module) : TThread(false), FModule(module) {}

 protected:
  void Execute() override { FModule->RunMerging(); }

 private:
  TpmMerging* FModule = nullptr;
};

namespace merge_run {

constexpr Integer LogInfoLevel = 4;
// The subdivisions module answers the end of a range of subdivision codes.
const plat::TGUID CLSID_Subdivisions = "{55682830-87CC-41E5-95AA-B4EC38177C48}"_guid;
constexpr plat::Word otSubdivision = 2773;
// Ids 0 and 1 are the configuration's own databases: a source is above.
constexpr Integer FirstSourceServer = 2;

// Registry value kinds of the source's settings registry.
constexpr Integer rdInteger = 1;
constexpr Integer rdFloat = 2;
constexpr Integer rdText = 3;
constexpr Integer rdBoolean = 4;

struct TRegNode {
  Integer ParentID = 0;
  AnsiString Name;
};

// The node's path from the top down; a parent chain that comes back to a
// node already passed is cut there.
AnsiString NodePath(const std::map<Integer, TRegNode>& nodes, Integer nodeID) {
  std::vector<const AnsiString*> names;
  std::set<Integer> seen;
  for (auto it = nodes.find(nodeID); it != nodes.end() && seen.insert(it->first).second;
       it = nodes.find(it->second.ParentID))
    names.push_back(&it->second.Name);
  AnsiString path;
  for (auto name = names.rbegin(); name != names.rend(); ++name) path += (path.empty() ? "" : "\\") + **name;
  return path;
}

void DecodeRegValue(qrv::TXMLNodes* node, Integer dataType, const AnsiString& blob) {
  node->SetIntVal("DataType", dataType);
  const auto* bytes = reinterpret_cast<const unsigned char*>(blob.data());
  switch (dataType) {
    case rdInteger:
      if (blob.size() == 4)
        node->SetTag(static_cast<Integer>(bytes[0] | bytes[1] << 8 | bytes[2] << 16 | plat::Cardinal(bytes[3]) << 24));
      break;
    case rdFloat:
      if (blob.size() == 8) {
        uint64_t raw = 0;
        for (size_t i = 0; i < 8; ++i) raw |= uint64_t(bytes[i]) << (8 * i);
        double value = 0;
        std::memcpy(&value, &raw, sizeof(value));
        node->SetValue(value);
      }
      break;
    case rdText: node->SetContent(blob); break;
    case rdBoolean:
      if (blob.size() >= 2) node->SetTag((bytes[0] | bytes[1]) != 0 ? 1 : 0);
      break;
    default: break;
  }
}

}  // namespace merge_run

// ---- the thread -------------------------------------------------------------------

void TpmMerging::StartMergingThread() {
  JoinThread();  // a finished run's thread object
  std::lock_guard<std::mutex> guard(FLock);
  FBreak = false;
  FErrorMsg.clear();
  FStateMsg.clear();
  FTitle.clear();
  FStatus = msMerging;
  FStartTime = plat::Now();
  FStopTime = 0;
  if (FThread) return;
  FRunning = true;
  FThread = plat::Construct<TMergingThread>(this);
}

void TpmMerging::JoinThread() {
  TMergingThread* thread = nullptr;
  {
    std::lock_guard<std::mutex> guard(FLock);
    thread = FThread;
    if (thread && FRunning) {
      FBreak = true;
      FStatus = msIdle;
    }
  }
  if (!thread) return;
  AskRunningHelper(qrv::maMergeStop, nullptr);
  thread->WaitFor();
  plat::Free(thread);
  std::lock_guard<std::mutex> guard(FLock);
  if (FThread == thread) FThread = nullptr;
}

// Nothing escapes the run: an error ends it with its message in the log,
// and its end is recorded either way.
void TpmMerging::RunMerging() {
  try {
    plat::WriteLogInfo("Merging", "StartMerging", merge_run::LogInfoLevel);
    AddLog("Процесс слияния запущен");
    qrv::TXMLNodes* configs = FParams->NodeByName("Configs");
    const Integer count = configs ? configs->NodeCount() : 0;
    {
      std::lock_guard<std::mutex> guard(FLock);
      FMergeCount = count;
      FMergeIndex = 0;
    }
    if (count == 0) MergeConfiguration();
    // A stop that comes between two configurations ends the list there.
    for (Integer i = 0; i < count && SetRunStatus(msConnecting); ++i) {
      qrv::TXMLNodes* merging = FParams->NodeByName("Merging", true);
      merging->AssignXNodes(qrv::NodeIntf<qrv::IXMLNodes>(configs->GetNode(i)).Get(), true);
      merging->SetName("Merging");  // the copy takes the entry's name too
      {
        std::lock_guard<std::mutex> guard(FLock);
        FMergeIndex = i + 1;
      }
      if (!MergeConfiguration()) break;
    }
  } catch (const std::exception& e) {
    SetErrorMsg(e.what());
  } catch (...) {
    SetErrorMsg("Ошибка слияния данных");
  }
  {
    std::lock_guard<std::mutex> guard(FLock);
    FCurrent.Reset();
    FStopTime = plat::Now();
  }
  try {
    plat::WriteLogInfo("Merging", "StopMerging", merge_run::LogInfoLevel);
  } catch (...) {
  }
  AddLog("Процесс слияния закончен");
  std::lock_guard<std::mutex> guard(FLock);
  FRunning = false;
}

// True unless the modules loop was left early (a stop or an error).
bool TpmMerging::MergeConfiguration() {
  if (!SetRunStatus(msConnecting)) return false;
  SetTitle(FParams->NodeByName("merging", true)->GetValue("Title"));
  bool goOn = true;
  try {
    if (!CreateConnection()) {
      SetErrorMsg("Ошибка создания подключения");
    } else {
      // A stop that came while connecting leaves the modules unrun.
      if (SetRunStatus(msMerging)) RunModules();
      goOn = GoingOn();
    }
  } catch (...) {
    try {
      CloseConnection();
    } catch (...) {
    }
    throw;
  }
  CloseConnection();
  return goOn;
}

void TpmMerging::RunModules() {
  qrv::TXMLNodes* modules = FParams->NodeByName("Merging\\modules");
  for (Integer i = 0; modules && i < modules->NodeCount() && GoingOn(); ++i) {
    qrv::TXMLNodes* child = modules->GetNode(i);
    TComPtr<qrv::IProjectModule> module = child->GetBoolVal("execute") ? WebModule(child->Name()) : nullptr;
    if (module) {
      {
        std::lock_guard<std::mutex> guard(FLock);
        FCurrent = module;
      }
      const AnsiString title = child->GetValue("Title");
      AddLog("Модуль: " + (title.empty() ? child->Name() : title));
      module->ProcessMerging(this, qrv::maMergeStart, qrv::NodeIntf<qrv::IXMLNodes>(child).Get());
    }
    std::lock_guard<std::mutex> guard(FLock);
    FCurrent.Reset();
  }
}

// ---- the connection ------------------------------------------------------------

TComPtr<qrv::IDataServer> TpmMerging::DataServer() {
  TComPtr<qrv::IDataServer> server;
  if (!CheckInterface(server)) server.Reset();
  return server;
}

// Registers a connection node with the data server and connects it; the
// node's tag keeps the server id.
Integer TpmMerging::RegisterConnection(qrv::TXMLNodes* node) {
  TComPtr<qrv::IDataServer> server = DataServer();
  if (!server) return -1;
  TComPtr<qrv::IAnsiStrings> values(plat::Construct<qrv::TAnsiStringsAdapter>(static_cast<qrv::TAnsiStrings*>(node)));
  const Integer serverID = server->AddServer("Merging_" + node->Name(), values.Get());
  TComPtr<qrv::IQueryManager> queryMan;
  server->GetQueryManager(queryMan, serverID);
  if (queryMan) queryMan->SetConnected(plat::WordTrue);
  node->SetTag(serverID);
  return serverID;
}

bool TpmMerging::CreateConnection() {
  TComPtr<qrv::IDataServer> server = DataServer();
  Integer serverID = -1;
  if (server) {
    qrv::TXMLNodes* merging = FParams->NodeByName("Merging", true);
    {
      std::lock_guard<std::mutex> guard(FLock);
      FDataBaseID = -1;
      FOrgTypeCls = static_cast<Integer>(merging->GetIntVal("OrgTypeCls"));
      FOrgClsCode = static_cast<Integer>(merging->GetIntVal("OrgClsCode"));
    }
    qrv::TXMLNodes* connections = merging->NodeByName("Connections");
    if (connections && connections->NodeCount() > 0) {
      serverID = RegisterConnection(connections->GetNode(0));
      // Ids 0 and 1 are the configuration's own databases, never a source.
      if (serverID >= merge_run::FirstSourceServer) {
        TComPtr<qrv::IQueryManager> queryMan;
        server->GetQueryManager(queryMan, serverID);
        FqmMain->SetServerID(serverID);
        FqmMain->SetQueryManager(queryMan.Get());
        {
          std::lock_guard<std::mutex> guard(FLock);
          FServerID = serverID;
        }
        if (FParams->GetBoolVal("corresp")) LoadCorrespTable();
      }
    }
  }
  {
    std::lock_guard<std::mutex> guard(FLock);
    FServerID = serverID;
  }
  TComPtr<qrv::IProjectModule> subdivisions;
  if (serverID >= merge_run::FirstSourceServer && FOrgClsCode > 0 && CheckModule(merge_run::CLSID_Subdivisions, subdivisions)) {
    const Integer last = subdivisions->LastMergeCode(this, merge_run::otSubdivision, FOrgClsCode);
    std::lock_guard<std::mutex> guard(FLock);
    FOrgClsLast = last;
  }
  return serverID >= merge_run::FirstSourceServer;
}

void TpmMerging::ReleaseHelpers() {
  std::lock_guard<std::mutex> use(FHelperUse);
  for (Integer id = qrv::MinModuleID; id <= qrv::MaxModuleID; ++id) {
    TComPtr<qrv::IProjectModule> module;
    {
      std::lock_guard<std::mutex> guard(FContextLock);
      const THelperEntry& entry = FContexts[id - 1];
      if (entry.Helper && entry.Module) module = entry.Module;
    }
    if (module) module->ProcessMerging(this, qrv::maMergeRelease, nullptr);
    std::lock_guard<std::mutex> guard(FContextLock);
    FContexts[id - 1] = THelperEntry{};
  }
}

void TpmMerging::CloseConnection() {
  TComPtr<qrv::IClientSession> session;
  {
    std::lock_guard<std::mutex> guard(FLock);
    session = std::move(FSession);
    FSession.Reset();
  }
  if (session) session->FreeContexts();
  session.Reset();
  ReleaseHelpers();
  const bool connected = FqmMain->ServerID() >= merge_run::FirstSourceServer && FqmMain->QueryManager();
  if (connected && FParams->GetBoolVal("corresp")) SaveCorrespTable();
  FreeObjRels();
  if (Integer index = FParams->IndexOfNodeName("Regs"); index >= 0) FParams->DeleteNode(index);
  FssMergeCorresp->SetActive(false);
  FssMergeModules->SetActive(false);
  if (connected) FqmMain->QueryManager()->SetConnected(plat::WordFalse);
  FqmMain->SetQueryManager(nullptr);
  FqmMain->SetServerID(-1);
  std::lock_guard<std::mutex> guard(FLock);
  FServerID = -1;
  FDataBaseID = -1;
  FStatus = msIdle;
}

// ---- what the helpers ask of the connection ------------------------------------

// A module reads the main source unless the first connection node names,
// for the module, another connection ("Модуль:" + the module's name, the
// value the beginning of that connection's name).
Integer TpmMerging::GetServerID(const AnsiString& moduleIdent) {
  const Integer sourceID = ServerID();
  qrv::TXMLNodes* connections = FParams->NodeByName("Merging\\Connections");
  if (moduleIdent.empty() || !connections || connections->NodeCount() <= 1) return sourceID;
  qrv::TXMLNodes* first = connections->GetNode(0);
  if (first->IndexOfName(moduleIdent) >= 0) return sourceID;
  const size_t dot = moduleIdent.find('.');
  plat::TGUID clsid{};
  TComPtr<qrv::IConfigurator> configurator;
  if (!plat::TryStringToGUID(moduleIdent.substr(0, dot), clsid) || !CheckInterface(configurator) || !configurator)
    return sourceID;
  AnsiString name = configurator->GetModuleNameOfCLSID(clsid);
  if (dot != AnsiString::npos) name += moduleIdent.substr(dot);
  const Integer entry = first->IndexOfName("Модуль:" + name);
  if (entry < 0) return sourceID;
  const AnsiString wanted = plat::AnsiUpperCase(first->GetValueFromIndex(entry));
  for (Integer i = 0; i < connections->NodeCount(); ++i) {
    qrv::TXMLNodes* node = connections->GetNode(i);
    if (plat::AnsiUpperCase(node->GetValue("CONNECTION NAME")).rfind(wanted, 0) != 0) continue;
    return node->Tag() != 0 ? static_cast<Integer>(node->Tag()) : RegisterConnection(node);
  }
  return sourceID;
}

WordBool TpmMerging::GetParams(TComPtr<qrv::IXMLNodes>& params) {
  params = qrv::NodeIntf<qrv::IXMLNodes>(ParamsWithRegs());
  return plat::WordTrue;
}

qrv::TXMLNodes* TpmMerging::ParamsWithRegs() {
  if (ServerID() >= merge_run::FirstSourceServer && !FParams->NodeByName("Regs") && DataServer()) {
    qrv::TXMLNodes* regs = FParams->NodeByName("Regs", true);
    try {
      ReadSourceRegistry(regs);
    } catch (const std::exception& e) {
      // A source without a settings registry merges all the same; the
      // helpers find no settings of it.
      regs->ClearNodes();
      AddLog(e.what());
    }
  }
  return FParams;
}

// The source's settings registry as a node tree: one node per entry at the
// path of its registry node, the entry's bytes as the node's data and its
// value decoded by kind.
void TpmMerging::ReadSourceRegistry(qrv::TXMLNodes* regs) {
  auto* reader = plat::Construct<qrv::TQueryManager>(nullptr);
  std::unique_ptr<qrv::TQueryManager, plat::TObjectDeleter> holder(reader);
  TComPtr<qrv::IQueryManager> source;
  DataServer()->GetQueryManager(source, ServerID());
  reader->SetServerID(ServerID());
  reader->SetQueryManager(source.Get());
  std::map<Integer, merge_run::TRegNode> nodes;
  {
    std::unique_ptr<plat::TDataSet, plat::TObjectDeleter> query(reader->OpenQuery("select * from RegNodes"));
    for (; query && !query->Eof(); query->Next())
      nodes[query->FieldByName("ID")->AsInteger()] = {query->FieldByName("ParentID")->AsInteger(),
                                                      query->FieldByName("Name")->AsString()};
  }
  std::unique_ptr<plat::TDataSet, plat::TObjectDeleter> query(reader->OpenQuery("select * from RegEntries"));
  for (; query && !query->Eof(); query->Next()) {
    const AnsiString name = query->FieldByName("Name")->AsString();
    const Integer nodeID = query->FieldByName("NodeID")->AsInteger();
    if (name.empty() || nodes.find(nodeID) == nodes.end()) continue;
    qrv::TXMLNodes* node = regs->NodeByName(merge_run::NodePath(nodes, nodeID) + "\\" + name, true);
    const AnsiString blob = query->FieldByName("Info")->AsString();
    node->Data()->Clear();
    if (blob.empty()) continue;
    node->Data()->WriteBuffer(blob.data(), static_cast<Integer>(blob.size()));
    merge_run::DecodeRegValue(node, query->FieldByName("DataType")->AsInteger(), blob);
  }
}

Integer TpmMerging::GetDataBaseID() {
  {
    std::lock_guard<std::mutex> guard(FLock);
    if (FDataBaseID != -1) return FDataBaseID;
    FDataBaseID = 0;
  }
  qrv::TXMLNodes* ident = ParamsWithRegs()->NodeByName("Regs\\Конфигурация\\Аудит\\Идентификатор");
  TComPtr<qrv::IProjectAudit> audit;
  if (!ident || ident->Content().empty() || !CheckInterface(audit) || !audit) return 0;
  const Integer id = audit->GetDataBaseID(ident->Content().c_str());
  std::lock_guard<std::mutex> guard(FLock);
  FDataBaseID = id;
  return id;
}

}  // namespace config
