// The state of the application server library: the client sessions by
// identifier and the open configurations by name.
//
// Lock order, outermost first: FSessionLock, then FProjectLock, then a
// project manager's own lock. Neither list lock is held while a session or
// a module is called: the lists hand out references, and the work is done
// after the lock is let go. A configuration opens under FProjectLock's write
// lock, so two first logins of one configuration open it once.
#pragma once
#include "ProjectManager.h"

#include <functional>

namespace corvsrv {

class TAppServer {
 public:
  static TAppServer& Instance();

  // A new session under a fresh 128-bit random identifier, or under id
  // (a desktop client's key) when one is given and not in use.
  TComPtr<TClientSession> NewSession(const AnsiString& id = AnsiString());
  // The session of an identifier, compared without regard to case; nil when none.
  TComPtr<TClientSession> FindSession(const AnsiString& id);
  // Takes the session out of the list; it goes when its last holder lets go.
  void RemoveSession(TClientSession* session);
  // Every listed session, taken under the read lock and visited after it.
  void ForEachSession(const std::function<void(TClientSession*)>& visit);
  Integer SessionCount();

  // The open configuration of that name; nil when it is not open.
  TComPtr<TProjectManager> FindProject(const AnsiString& name);
  // The open configuration of that name, opened now for the session when it
  // is not open yet; nil (the reason in the request) when it cannot open.
  TComPtr<TProjectManager> OpenProject(const AnsiString& name, TNodesPtr description, qrv::IXMLRequest* request,
                                       TClientSession* session);
  Integer ProjectCount();

  // Ends every session and closes every configuration.
  void Finalize();
  bool Stopping() const { return FStopping.load(); }

 private:
  TAppServer() = default;
  static AnsiString KeyOf(const AnsiString& text);
  // Closes a configuration that did not open and detaches the session
  // from it.
  static void AbandonProject(TProjectManager* project, TClientSession* session);

  plat::TMREWSync FSessionLock;
  std::map<AnsiString, TComPtr<TClientSession>> FSessions;  // by upper-cased identifier
  plat::TMREWSync FProjectLock;
  std::map<AnsiString, TComPtr<TProjectManager>> FProjects;  // by upper-cased name
  std::atomic<bool> FStopping{false};
};

// A new random session identifier: 32 hexadecimal digits (128 bits).
AnsiString NewSessionID();

}  // namespace corvsrv
