// The bridge between the web server and the application server library:
// CorvSrv.so is loaded by file from the program folder on the first module
// request, every web client gets its own session object from it, and a
// request travels to it as a request stream (a raw node tree: Module,
// Token, ContentType, Smart, ClientAddress, Params, the body as the tree's
// data). The library is never unloaded; FinalizeProjects is called once at
// the end when it was loaded.
#pragma once
#include "SessionRequest.h"
#include "HttpParser.h"
#include "ServerX.h"

#include <mutex>

namespace corvweb {

using plat::TComPtr;

// What the bridge passes on for one module request.
using TModuleCall = qrv::TSessionRequest;

struct TModuleReply {
  AnsiString ContentType;
  AnsiString Body;
};

// The busy answer and other answers the web server gives in the form the
// client reads: an "Error" tree for a smart client, {"error": ...} for a
// browser.
TModuleReply WebErrorReply(const AnsiString& message, bool smart);

class TCorvaneBridge {
 public:
  explicit TCorvaneBridge(AnsiString libraryFile);
  // A new session object; raises when the library cannot be loaded or has
  // no session class.
  TComPtr<qrv::ICorvaneSession> NewSession();
  // Passes one request; every failure comes back as an error reply.
  TModuleReply Call(qrv::ICorvaneSession* session, const TModuleCall& call);
  // Whether the session object's session is logged in to a configuration.
  bool LoggedIn(qrv::ICorvaneSession* session);
  bool Loaded() const;
  // FinalizeProjects of the library when it was loaded; nothing otherwise.
  void FinalizeProjects();

 private:
  AnsiString FLibraryFile;
  mutable std::mutex FLock;
  bool FLoaded = false;
};

}  // namespace corvweb
