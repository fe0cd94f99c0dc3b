// A module that watches how the server runs requests: "Meet" waits until a
// number of requests are inside the module together (or a time runs out),
// "Count" keeps a per-session counter in the session's context, "Ask"
// asks the client and replies its answer, "Fail" raises, and every request counts how many of its session run at once.
#pragma once
#include "ProjectModule.h"
#include "SrvTestModX.h"

#include <condition_variable>
#include <map>
#include <mutex>

namespace srvtestmod {

class TpmSrvProbe : public qrv::TElementImpl<TpmSrvProbe, qrv::TProjectModule, ISrvProbe> {
 public:
  explicit TpmSrvProbe(plat::TComponent* owner = nullptr);

  static plat::AnsiString StrGUID() { return plat::GUIDToString(CLSID_SrvProbe); }
  static plat::AnsiString WebIdent() { return WebIdentSrvProbe; }
  Integer Version() override { return 1; }
  qrv::TClientContextClass GetContextClass() override;

  Integer LiveContexts() override;
  Integer MostInOneSession() override;
  Integer Handled() override;

 private:
  bool Handle(qrv::IClientSession* session, qrv::IXMLRequest* request);
  bool Meet(Integer count, Integer waitMs);

  std::mutex FLock;
  std::condition_variable FArrived;
  Integer FInside = 0;    // waiting for the next meeting
  Integer FMeetings = 0;  // meetings held so far
  Integer FMostInOneSession = 0;
  Integer FHandled = 0;
  std::map<plat::AnsiString, Integer> FBySession;
};

}  // namespace srvtestmod
