// Parallel HTTP/1.0 requests for scripts. A script describes servers and
// their requests in a node tree; each "Сервер" node is one job, a run of
// requests on one connection in order. Jobs of one address share a few
// worker threads (one connection each), and jobs of one host are capped by
// a host limit. The script polls with Wait and collects the run when every
// job has finished.
//
// The tree stays the script's: workers never touch it. Every request keeps
// its reply body and its log, and the script's own thread copies them into
// the request nodes when Wait, Quit or Kill looks at the finished jobs; a
// node taken out of the tree meanwhile gets nothing. The owner must keep the
// tree alive until the run is collected, or call Forget first (the results
// are then dropped); freeing the sender drops them too.
#pragma once
#include "uHttpHosts.h"

#include <functional>
#include <memory>
#include <vector>

namespace qrv {
class TXMLNodes;
}

namespace ablnet {

class THTTPSpray {
 public:
  QRV_DECLARE_EXCEPTION(Error, Exception);

  class TJob;
  class TSrv;
  class TWaitAll;
  struct TRun;

  explicit THTTPSpray(const TSpraySettings& settings = TSpraySettings());
  THTTPSpray(const THTTPSpray&) = delete;
  THTTPSpray& operator=(const THTTPSpray&) = delete;
  // Stops a run still going (Kill) and waits for all its threads.
  ~THTTPSpray();

  // Builds and starts a run from the tree below xml: -1 while a run is
  // active, 0 when there is nothing to run, else the number of jobs. A
  // server that cannot be reached or is not allowed raises Error (or the
  // socket layer's error) and leaves the object idle.
  plat::Integer Start(qrv::TXMLNodes* xml);
  // -1 without a run; 0 when no job finished within timeoutMs (0xFFFFFFFF:
  // no limit) since the last call; else the jobs finished so far, and when
  // that is all of them the run is collected.
  plat::Integer Wait(plat::Cardinal timeoutMs);
  // Stop every worker after its current job (Kill: at once, closing its
  // connection), collect the run and answer the finished jobs; -1 without
  // a run.
  plat::Integer Quit();
  plat::Integer Kill();
  // The tree of the run is gone: nothing more is written into it.
  void Forget();

  bool Active() const { return FRun != nullptr; }
  // Asked while Wait waits: true ends the wait as a time-out (the script
  // that waits has been stopped).
  void SetStopCheck(std::function<bool()> check) { FStopCheck = std::move(check); }
  const TSpraySettings& Settings() const { return FSettings; }

 private:
  plat::Integer Stop(bool kill);
  plat::Integer Completed();
  void Deliver();

  TSpraySettings FSettings;
  THostTable FHosts;
  std::function<bool()> FStopCheck;
  bool FForgotten = false;
  std::unique_ptr<TRun> FRun;
};

}  // namespace ablnet
