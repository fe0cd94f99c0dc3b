/*
 * Keeps a configuration at run time: its description tree, its settings and the modules created
 * for it, one per class. Open brings up the data server and then the configurator; other modules
 * come into being when BindModule, GetWebModule or an interface query first needs them, and Close
 * ends them in reverse order. FModuleLock guards the module list and the web name cache,
 * FSettingLock the changed settings. The session methods work on the sessions of TAppServer and
 * can narrow them to those whose project is this object.
 */
#include "ProjectManager.h"

#include "AnsiStrings.h"
#include "AppServer.h"
#include "BitmapToPng.h"
#include "CodePage.h"
#include "Files.h"
#include "ModuleLoader.h"
#include "PrjUtils.h"
#include "RegistryInf.h"
#include "SrvTexts.h"

namespace corvsrv {

namespace {

std::atomic<Integer> ProjectManagerCount{0};

// One part of a resource name: a plain file or folder name, nothing
// hidden, nothing that could climb out of the resource folder.
bool IsResourcePart(const AnsiString& part) {
  if (part.empty() || part[0] == '.') return false;
  return part.find_first_of("/\\:") == AnsiString::npos;
}

// The path below the resource folder, with '/' between its parts, of a
// name whose parts are separated by backslashes; empty when any part is unsafe.
AnsiString ResourcePath(const AnsiString& name) {
  // Icons\Save.png gives Icons/Save.png. A name such as ..\x, a doubled backslash or one at either
  // end gives a part that IsResourcePart refuses, and with it an empty answer. The 128 bounds the
  // whole name, not a part.
  if (name.empty() || name.size() > 128) return AnsiString();
  AnsiString path;
  size_t start = 0;
  for (;;) {
    const size_t stop = name.find('\\', start);
    const AnsiString part = name.substr(start, stop == AnsiString::npos ? AnsiString::npos : stop - start);
    if (!IsResourcePart(part)) return AnsiString();
    path += part;
    if (stop == AnsiString::npos) return path;
    path += '/';
    start = stop + 1;
  }
}

// A resource is a picture or a small file; a larger stream is a mistake.
constexpr plat::Int64 MaxResourceBytes = 64 << 20;

bool HasPngExtension(const AnsiString& name) {
  return name.size() >= 4 && plat::AnsiLowerCase(name.substr(name.size() - 4)) == ".png";
}

// The bytes a resource file is written with: the stream as it is, or its
// bitmap turned into PNG for a ".png" name. False when that bitmap is bad.
bool ResourceContent(const AnsiString& name, plat::TStream* stream, AnsiString& content) {
  if (stream->Size() > MaxResourceBytes) return false;
  AnsiString bytes(static_cast<size_t>(stream->Size()), '\0');
  // The size counts from the start, so reading must begin there too, wherever the caller left the
  // stream.
  stream->SetPosition(0);
  stream->ReadBuffer(bytes.data(), static_cast<Integer>(bytes.size()));
  if (!HasPngExtension(name)) {
    content = std::move(bytes);
    return true;
  }
  return BitmapToPng(bytes, content);
}

AnsiString HostOfAddress(const AnsiString& address) {
  // The port is dropped and the case folded: srv1:8080 and SRV1 give the same host.
  const size_t colon = address.find(':');
  return plat::AnsiUpperCase(colon == AnsiString::npos ? address : address.substr(0, colon));
}

AnsiString CreationError(const TGUID& clsid, plat::HRESULT hr) {
  return "Модуль " + plat::GUIDToString(clsid) + " не создан: " + plat::OleErrorMessage(hr);
}

}  // namespace

TProjectManager::TProjectManager(const AnsiString& name, TNodesPtr description)
    : FName(name), FDescription(std::move(description)) {
  ++ProjectManagerCount;
  // Without a description an empty tree stands in, so the methods below read FDescription without
  // a null test.
  if (!FDescription) FDescription.reset(plat::Construct<qrv::TXMLNodes>("Config"));
}

TProjectManager::~TProjectManager() { --ProjectManagerCount; }

Integer TProjectManager::LiveCount() { return ProjectManagerCount.load(); }

// ---- opening and closing

bool TProjectManager::Open(qrv::IXMLRequest* request, TClientSession* session) {
  plat::WriteLogInfo("Project " + FName, "OpenProject", 2);
  // The configurator starts after the connections are open; when the data server fails, this step
  // is skipped and the request carries the reason.
  return OpenDataServer(request, session) && OpenConfigurator(request, session);
}

bool TProjectManager::OpenDataServer(qrv::IXMLRequest* request, TClientSession* session) {
  TComPtr<qrv::IDataServer> server;
  AnsiString error;
  if (!BindModule(qrv::CLSID_DataServer, qrv::IDataServer::IID, server.PPV(), &error)) {
    request->Set_ErrorMsg(error);
    return false;
  }
  if (server->OpenConnections(request, session)) return true;
  // A message the module set itself is kept; the general text fills in when it gave none.
  if (request->Get_ErrorMsg().empty()) request->Set_ErrorMsg(MsgConfigNotOpened);
  return false;
}

bool TProjectManager::OpenConfigurator(qrv::IXMLRequest* request, TClientSession* session) {
  TComPtr<qrv::IConfigurator> config;
  AnsiString error;
  if (!BindModule(qrv::CLSID_Configurator, qrv::IConfigurator::IID, config.PPV(), &error)) {
    request->Set_ErrorMsg(error);
    return false;
  }
  if (!config->StartConfig(request, session)) {
    if (request->Get_ErrorMsg().empty()) request->Set_ErrorMsg(MsgConfigNotOpened);
    return false;
  }
  // The session gets its project before ExecuteUpdates receives the session, so update code finds
  // the project there. A failed StartConfig leaves the session's project as it was.
  session->SetProject(this);
  config->ExecuteUpdates(session);
  return true;
}

void TProjectManager::Close() {
  std::vector<TModuleEntry> modules;
  {
    plat::TMREWWriteGuard guard(FModuleLock);
    // A copy is walked so that DoneItf runs without FModuleLock held: a module may call back into
    // the manager, and FModules still holds the others until the calls are through.
    modules = FModules;
  }
  // Last made first: a module may still use the ones it bound while it started.
  for (auto it = modules.rbegin(); it != modules.rend(); ++it) {
    TComPtr<qrv::IProjectModule> module = it->Module.As<qrv::IProjectModule>();
    if (!module) continue;
    // One module that throws must not keep the rest from DoneItf.
    try {
      module->DoneItf();
    } catch (const std::exception& e) {
      plat::WriteLogInfo("Project " + FName, AnsiString("DoneItf: ") + e.what(), 3);
    }
  }
  {
    plat::TMREWWriteGuard guard(FModuleLock);
    FModules.clear();
    FWebIdents.clear();
  }
  // The copy may hold the last references, so modules are destroyed here, outside the lock.
  modules.clear();
}

// ---- modules

Integer TProjectManager::ModuleCount() {
  plat::TMREWReadGuard guard(FModuleLock);
  return static_cast<Integer>(FModules.size());
}

// Takes no lock: the caller holds FModuleLock, for reading or writing. On true, obj carries a
// reference the caller has to release, from QueryInterface or the explicit _AddRef. With one
// module per class, a missing interface ends the search.
bool TProjectManager::FindByClass(const TGUID& clsid, const TGUID& iid, void** obj) {
  for (TModuleEntry& entry : FModules) {
    if (!(entry.ClassID == clsid)) continue;
    if (plat::SUCCEEDED(entry.Module->QueryInterface(iid, obj))) return true;
    if (!(iid == clsid)) return false;
    // Asked by its class identifier: the module itself.
    entry.Module->_AddRef();
    *obj = entry.Module.Get();
    return true;
  }
  return false;
}

bool TProjectManager::FindBound(const TGUID& iid, void** obj) {
  plat::TMREWReadGuard guard(FModuleLock);
  for (TModuleEntry& entry : FModules) {
    // Modules are asked in order of creation and the first match wins, be it by class identifier
    // or by interface; nothing is created here.
    if (entry.ClassID == iid) return FindByClass(iid, iid, obj);
    if (plat::SUCCEEDED(entry.Module->QueryInterface(iid, obj))) return true;
  }
  return false;
}

// Runs under the write lock that BindModule holds. A failed creation or an InitItf that throws
// gives nullptr, with the reason in error.
TComPtr<plat::IInterface> TProjectManager::CreateModule(const TGUID& clsid, AnsiString& error) {
  TComPtr<plat::IInterface> module;
  const plat::HRESULT hr = qrv::CoCreateCorvaneObject(clsid, plat::IInterface::IID, module.PPV());
  if (plat::FAILED(hr) || !module) {
    // Success without an object is reported as E_FAIL, or the text would describe a success.
    error = CreationError(clsid, plat::FAILED(hr) ? hr : plat::E_FAIL);
    return nullptr;
  }
  FModules.push_back({clsid, module});
  if (TComPtr<qrv::IProjectModule> started = module.As<qrv::IProjectModule>()) {
    try {
      started->InitItf(this);
    } catch (const std::exception& e) {
      FModules.pop_back();
      error = e.what();
      return nullptr;
    }
  }
  return module;
}

// Finds or creates the module of clsid and answers its iid. A module already made is found under
// the read lock. That lock is given up before the write lock is taken, so the search is repeated;
// otherwise two threads could each create the module.
bool TProjectManager::BindModule(const TGUID& clsid, const TGUID& iid, void** obj, AnsiString* error) {
  *obj = nullptr;
  {
    plat::TMREWReadGuard guard(FModuleLock);
    if (FindByClass(clsid, iid, obj)) return true;
  }
  plat::TMREWWriteGuard guard(FModuleLock);
  if (FindByClass(clsid, iid, obj)) return true;  // made by another thread meanwhile
  // FindByClass says false both for an absent class and for a missing interface; this loop tells
  // them apart, so no second module of the class is made. The error text stays untouched on this
  // path.
  for (const TModuleEntry& entry : FModules)
    if (entry.ClassID == clsid) return false;  // made, and without iid
  AnsiString reason;
  TComPtr<plat::IInterface> module = CreateModule(clsid, reason);
  if (!module) {
    plat::WriteLogInfo("Project " + FName, reason, 3);
    if (error) *error = reason;
    return false;
  }
  return FindByClass(clsid, iid, obj);
}

bool TProjectManager::GetWebModule(const AnsiString& webIdent, TComPtr<qrv::IProjectModule>& module) {
  const AnsiString key = plat::AnsiUpperCase(webIdent);
  TGUID clsid{};
  {
    plat::TMREWReadGuard guard(FModuleLock);
    auto it = FWebIdents.find(key);
    if (it != FWebIdents.end()) clsid = it->second;
  }
  // The lookup runs without the lock; an empty TGUID means unknown, both from the cache and from
  // ClassIDOfWebIdent.
  if (clsid == TGUID{}) clsid = qrv::ClassIDOfWebIdent(webIdent);
  if (clsid == TGUID{} || !BindModule(clsid, qrv::IProjectModule::IID, module.PPV())) return false;
  plat::TMREWWriteGuard guard(FModuleLock);
  // Stored after a successful bind, so a name that failed is looked up anew next time; emplace
  // keeps an entry that another thread put in meanwhile.
  FWebIdents.emplace(key, clsid);
  return true;
}

WordBool TProjectManager::CheckInterface(const TGUID& iid, void** obj) {
  *obj = nullptr;
  // Calls the inherited method by name: the override below falls back to this function, and the
  // two would call each other without end.
  if (plat::SUCCEEDED(TInterfaced::ObjQueryInterface(iid, obj))) return -1;
  if (FindBound(iid, obj)) return -1;
  const TGUID clsid = qrv::ClassIDOfInterface(iid);
  if (clsid == TGUID{}) return 0;
  return BindModule(clsid, iid, obj) ? -1 : 0;
}

plat::HRESULT TProjectManager::ObjQueryInterface(const TGUID& iid, void** obj) {
  if (plat::SUCCEEDED(TInterfaced::ObjQueryInterface(iid, obj))) return plat::S_OK;
  return CheckInterface(iid, obj) ? plat::S_OK : plat::E_NOINTERFACE;
}

// ---- description and settings

AnsiString TProjectManager::ConfigGUID() const { return FDescription->GetNodeValue("SysParams", "GUID"); }

bool TProjectManager::IsListedPeer(const AnsiString& address) const {
  qrv::TXMLNodes* servers = FDescription->NodeByName("Servers", false);
  const AnsiString host = HostOfAddress(address);
  // An empty host is refused, or it would match an entry without an Address.
  if (!servers || host.empty()) return false;
  for (Integer i = 0; i < servers->GetNodeCount(); ++i)
    if (HostOfAddress(servers->GetNode(i)->GetValue("Address")) == host) return true;
  return false;
}

AnsiString TProjectManager::GetSetting(const AnsiString& name, WordBool global) {
  if (global) return CorvaneSetting(name, false);
  std::lock_guard<std::mutex> guard(FSettingLock);
  auto it = FSettings.find(name);
  // A changed value wins over the description even when it is empty.
  if (it != FSettings.end()) return it->second;
  return FDescription->GetNodeValue("Settings", name);
}

void TProjectManager::SetSetting(const AnsiString& name, const AnsiString& value, WordBool global) {
  // The server's settings file belongs to the web server: a configuration
  // changes only its own settings, in memory.
  std::lock_guard<std::mutex> guard(FSettingLock);
  FSettings[name] = value;
}

Integer TProjectManager::GetIntSetting(const AnsiString& name, WordBool global) {
  return qrv::AnsiStrToIntDef(GetSetting(name, global), 0);
}

plat::UnicodeString TProjectManager::GetProjectDir() {
  AnsiString folder = FDescription->GetNodeValue("SysParams", "Version");
  // GetResourceFile picks its folder by the same rule; the two must stay alike, or resources land
  // outside the project folder.
  if (folder.empty()) folder = "Configuration";
  return plat::AnsiToUnicode(ServerRoot() + folder);
}

AnsiString TProjectManager::GetResourceFile(const AnsiString& name, plat::TStream* stream) {
  const AnsiString path = ResourcePath(name);
  if (path.empty()) return AnsiString();
  AnsiString folder = FDescription->GetNodeValue("SysParams", "Version");
  if (folder.empty()) folder = "Configuration";
  const AnsiString relative = folder + "/cfgres/" + path;
  const AnsiString fileName = ServerRoot() + relative;
  // A file already there is answered without reading the stream, so new content under an old name
  // is not written. With no Version set, Icons\Save.png gives Configuration/cfgres/Icons/Save.png,
  // relative to ServerRoot.
  if (plat::FileExists(fileName)) return relative;
  AnsiString content;
  // Without a stream the call just asks whether the file exists.
  if (!stream || stream->Size() == 0 || !ResourceContent(path, stream, content)) return AnsiString();
  plat::ForceDirectories(plat::ExtractFileDir(fileName));
  plat::TFileStream file(fileName, plat::fmCreate);
  file.WriteBuffer(content.data(), static_cast<Integer>(content.size()));
  return relative;
}

AnsiString TProjectManager::GetServerSetting(const AnsiString& name, WordBool fromSettingsFile) {
  return CorvaneSetting(name, fromSettingsFile != 0);
}

AnsiString TProjectManager::GetSettingsValue(const AnsiString& section, const AnsiString& key,
                                             const AnsiString& defaultValue) {
  return ServerSettingsValue(section, key, defaultValue);
}

// ---- sessions

WordBool TProjectManager::ListSessionIDs(qrv::IAnsiStrings* list, WordBool allConfigurations) {
  if (!list) return 0;
  TAppServer::Instance().ForEachSession([&](TClientSession* session) {
    if (allConfigurations || session->ProjectManager() == this) list->Add(session->SessionID());
  });
  return -1;
}

WordBool TProjectManager::FindSession(const AnsiString& sessionID, TComPtr<qrv::IClientSession>& session,
                                      WordBool anyConfiguration) {
  // Cleared first, so a failed search leaves no earlier session in it.
  session.Reset();
  TComPtr<TClientSession> found = TAppServer::Instance().FindSession(sessionID);
  if (!found || (!anyConfiguration && found->ProjectManager() != this)) return 0;
  session = found.Get();
  return -1;
}

WordBool TProjectManager::SetPingMessage(const AnsiString& sessionID, const AnsiString& text,
                                         WordBool allConfigurations, const AnsiString& sender) {
  if (!sessionID.empty()) {
    if (TComPtr<TClientSession> found = TAppServer::Instance().FindSession(sessionID)) found->SetPingMessage(text);
    // True as well when no session has that identifier, so the answer does not confirm delivery.
    return -1;
  }
  TAppServer::Instance().ForEachSession([&](TClientSession* session) {
    if (allConfigurations || session->ProjectManager() == this) session->SetPingMessage(text);
  });
  return -1;
}

WordBool TProjectManager::CreateSession(TComPtr<qrv::IClientSession>& session, qrv::IXMLNodes* params) {
  TComPtr<TClientSession> made = TAppServer::Instance().NewSession();
  TSessionUser user;
  // Without params the session logs in with a default TSessionUser; an IsAdmin value other than 1
  // leaves the flag off.
  if (params) {
    user.UserName = params->Get_Value("UserName");
    user.WorkPlace = params->Get_Value("WorkPlace");
    user.IsAdmin = params->Get_Value("IsAdmin") == "1";
  }
  made->Login(this, user);
  session = made.Get();
  return -1;
}

}  // namespace corvsrv
