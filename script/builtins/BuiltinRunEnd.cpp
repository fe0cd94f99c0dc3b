#include "BuiltinRunEnd.h"

#include "Library.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>

namespace qrv::abl {

namespace {

// Runs by their processor. A processor may be freed on another thread than
// the one that ran it, so the table is the process's, not the thread's.
std::mutex GRunEndsLock;
std::unordered_map<const TProcessor*, TRunEnd*> GRunEnds;

}  // namespace

// ---- TRunEndWork

TRunEndWork::~TRunEndWork() { LeaveRun(); }

void TRunEndWork::JoinRun(TProcessor& processor) {
  if (FRunEnd) return;
  FRunEnd = TRunEnd::Of(processor, true);
  FRunEnd->FWorks.push_back(this);
  FThread = std::this_thread::get_id();
}

void TRunEndWork::LeaveRun() noexcept {
  if (!FRunEnd) return;
  std::erase(FRunEnd->FWorks, this);
  FRunEnd = nullptr;
}

void TRunEndWork::EndIfRunEnds() noexcept {
  TRunEnd* run = FRunEnd;
  if (!run) return;
  LeaveRun();
  if (run->Ending()) EndOnOwnThread(run->Processor(), run->Commits());
}

void TRunEndWork::EndOnOwnThread(TProcessor& processor, bool commit) noexcept {
  if (FThread == std::this_thread::get_id()) return EndWithRun(processor, commit);
  const Integer progID = processor.SelfCode() ? processor.SelfCode()->ID() : 0;
  plat::WriteLogInfo("ABLRunner",
                     plat::Format("Program %d ended on another thread than the one that opened its work: left open",
                                  {progID}),
                     3, progID);
}

// ---- TRunEnd

TRunEnd::~TRunEnd() {
  {
    std::lock_guard<std::mutex> guard(GRunEndsLock);
    const auto it = GRunEnds.find(&FProcessor);
    if (it != GRunEnds.end() && it->second == this) GRunEnds.erase(it);
  }
  const bool commit = Commits();
  while (!FWorks.empty()) {
    TRunEndWork* work = FWorks.back();
    work->LeaveRun();
    work->EndOnOwnThread(FProcessor, commit);
  }
}

TRunEnd* TRunEnd::Of(TProcessor& processor, bool make) {
  {
    std::lock_guard<std::mutex> guard(GRunEndsLock);
    const auto it = GRunEnds.find(&processor);
    if (it != GRunEnds.end()) return it->second;
  }
  if (!make) return nullptr;
  auto* run = new TRunEnd(processor);
  {
    std::lock_guard<std::mutex> guard(GRunEndsLock);
    GRunEnds[&processor] = run;
  }
  processor.RegisterObject(run);
  return run;
}

void TRunEnd::Report(TProcessor& processor, const AnsiString& what, bool commit) {
  const Integer progID = processor.SelfCode() ? processor.SelfCode()->ID() : 0;
  plat::WriteLogInfo("ABLRunner",
                     plat::Format("Program %d ended with %s open: %s", {progID, what, commit ? "committed" : "rolled back"}),
                     3, progID);
}

}  // namespace qrv::abl
