// The application server library: its one class (the session object), the
// export the web server calls at its end, and the run-time hooks set when
// the library is loaded.
#include "AppServer.h"
#include "CorvaneSession.h"
#include "FreeSrv.h"
#include "RunLog.h"
#include "SrvSettings.h"

extern "C" {
// Ends every session and frees every configuration.
__attribute__((visibility("default"))) void FinalizeProjects();
}

void FinalizeProjects() {
  try {
    corvsrv::TAppServer::Instance().Finalize();
  } catch (...) {
    // Called while the program ends: nothing may escape into it.
  }
}

void skeleton::RegisterClasses(plat::TComServerObject* comServer) {
  plat::Construct<plat::TComObjectFactory>(comServer, &plat::ComClassOf<corvsrv::TCorvaneSession>,
                                           qrv::CLSID_CorvaneSession, "CorvaneSession",
                                           "Application server session", plat::ciMultiInstance, plat::tmFree);
}

namespace {

// Loading the library readies the server: the web server's address for the
// modules and the process's log writers.
struct TCorvSrvStart {
  TCorvSrvStart() {
    try {
      qrv::AppServHost = corvsrv::WebServerHost();
    } catch (...) {
      qrv::AppServHost = "localhost:80";
    }
    corvsrv::InstallRunLogHooks();
  }
};

const TCorvSrvStart CorvSrvStart;

}  // namespace
