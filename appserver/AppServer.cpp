/*
 * Keeps the process's client sessions and open projects in two maps, each behind its own
 * read-write lock, and hands out counted references to them. Keys are upper-cased, so lookups
 * ignore case. A new project passes through FindProject under the read lock, a second look under
 * the write lock, and then its own Open; it enters the map only after that succeeded. Finalize
 * takes both maps out and ends the sessions before the projects they are attached to.
 */
#include "AppServer.h"

#include "CodePage.h"
#include "LoginThrottle.h"
#include "PasswordHash.h"

#include <vector>

namespace corvsrv {

AnsiString NewSessionID() {
  unsigned char bytes[16];
  SystemRandomBytes(bytes, sizeof bytes);
  static const char Digits[] = "0123456789ABCDEF";
  AnsiString id;
  // Two digits a byte, high half first: 0xA7 becomes "A7".
  for (unsigned char b : bytes) {
    id += Digits[b >> 4];
    id += Digits[b & 0x0F];
  }
  return id;
}

TAppServer& TAppServer::Instance() {
  // Never destroyed: the host may call FinalizeProjects while the process's
  // static objects are already going.
  static TAppServer* const server = new TAppServer();
  return *server;
}

AnsiString TAppServer::KeyOf(const AnsiString& text) { return plat::AnsiUpperCase(text); }

TComPtr<TClientSession> TAppServer::NewSession(const AnsiString& id) {
  for (;;) {
    const AnsiString sessionID = id.empty() ? NewSessionID() : id;
    // Built before the lock is taken and declared before the guard, so a session that loses its
    // place is also destroyed after the lock is released.
    TComPtr<TClientSession> session(plat::Construct<TClientSession>(sessionID));
    plat::TMREWWriteGuard guard(FSessionLock);
    // A random identifier that is already listed leads to another round with a new one; a given
    // identifier cannot change, so its listed session is returned instead.
    if (FSessions.emplace(KeyOf(sessionID), session).second) return session;
    if (!id.empty()) return FSessions[KeyOf(id)];  // the key's session came first
  }
}

TComPtr<TClientSession> TAppServer::FindSession(const AnsiString& id) {
  if (id.empty()) return nullptr;
  plat::TMREWReadGuard guard(FSessionLock);
  auto it = FSessions.find(KeyOf(id));
  return it == FSessions.end() ? nullptr : it->second;
}

void TAppServer::RemoveSession(TClientSession* session) {
  // Declared before the guard and so destroyed after it: if this is the last reference, the
  // session's destructor stops threads and frees contexts, which must not happen under the write
  // lock.
  TComPtr<TClientSession> last;  // released after the lock
  plat::TMREWWriteGuard guard(FSessionLock);
  auto it = FSessions.find(KeyOf(session->SessionID()));
  // The pointer is compared too, so a different session listed under the same identifier stays.
  if (it != FSessions.end() && it->second.Get() == session) {
    last = it->second;
    FSessions.erase(it);
  }
}

void TAppServer::ForEachSession(const std::function<void(TClientSession*)>& visit) {
  // The copied references keep the sessions alive during the visits, and visit may itself call
  // methods that take FSessionLock.
  std::vector<TComPtr<TClientSession>> sessions;
  {
    plat::TMREWReadGuard guard(FSessionLock);
    sessions.reserve(FSessions.size());
    for (auto& [key, session] : FSessions) sessions.push_back(session);
  }
  for (auto& session : sessions) visit(session.Get());
}

Integer TAppServer::SessionCount() {
  plat::TMREWReadGuard guard(FSessionLock);
  return static_cast<Integer>(FSessions.size());
}

TComPtr<TProjectManager> TAppServer::FindProject(const AnsiString& name) {
  plat::TMREWReadGuard guard(FProjectLock);
  auto it = FProjects.find(KeyOf(name));
  return it == FProjects.end() ? nullptr : it->second;
}

TComPtr<TProjectManager> TAppServer::OpenProject(const AnsiString& name, TNodesPtr description,
                                                 qrv::IXMLRequest* request, TClientSession* session) {
  if (TComPtr<TProjectManager> open = FindProject(name)) return open;
  plat::TMREWWriteGuard guard(FProjectLock);
  auto it = FProjects.find(KeyOf(name));
  if (it != FProjects.end()) return it->second;  // another login opened it meanwhile
  TComPtr<TProjectManager> project(plat::Construct<TProjectManager>(name, std::move(description)));
  // What a failed opening made is ended, also when it failed by an
  // exception: its modules hold the manager, and the session may have been
  // attached to it already.
  bool opened = false;
  try {
    opened = project->Open(request, session);
  } catch (...) {
    AbandonProject(project.Get(), session);
    throw;
  }
  if (!opened) {
    AbandonProject(project.Get(), session);
    return nullptr;
  }
  // Listed last, so FindProject cannot hand out a half-opened project.
  FProjects.emplace(KeyOf(name), project);
  return project;
}

void TAppServer::AbandonProject(TProjectManager* project, TClientSession* session) {
  project->Close();
  // The session is detached only if it holds this very project; another one it may hold is left
  // alone.
  if (session && session->GetSessionProject().Get() == static_cast<qrv::IProjectManager*>(project))
    session->SetProject(nullptr);
}

Integer TAppServer::ProjectCount() {
  plat::TMREWReadGuard guard(FProjectLock);
  return static_cast<Integer>(FProjects.size());
}

void TAppServer::Finalize() {
  // While this is set AskClient refuses, so a request cannot start a new wait for its client
  // during the shutdown.
  FStopping = true;
  std::map<AnsiString, TComPtr<TClientSession>> sessions;
  {
    plat::TMREWWriteGuard guard(FSessionLock);
    // Swapped out under the lock and logged out after it, since Logout may wait on other code that
    // needs the list.
    sessions.swap(FSessions);
  }
  for (auto& [key, session] : sessions) session->Logout();
  sessions.clear();
  std::map<AnsiString, TComPtr<TProjectManager>> projects;
  {
    plat::TMREWWriteGuard guard(FProjectLock);
    projects.swap(FProjects);
  }
  for (auto& [key, project] : projects) project->Close();
  projects.clear();
  LoginThrottle().Clear();
  // The instance lives on and can take sessions again.
  FStopping = false;
}

}  // namespace corvsrv
