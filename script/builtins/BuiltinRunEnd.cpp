#include "BuiltinRunEnd.h"

#include "BuiltinRunObjects.h"
#include "Library.h"

#include <algorithm>

namespace qrv::abl {

namespace {

TRunObjects<TRunEnd> GRunEnds;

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
  // One piece ending with the run ends the others too, so that they end in
  // their order whichever object is freed first.
  if (run->Ending()) return run->EndWorks();
  LeaveRun();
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
  GRunEnds.Forget(FProcessor, this);
  EndWorks();
}

void TRunEnd::EndWorks() noexcept {
  const bool commit = Commits();
  while (!FWorks.empty()) {
    const auto first = std::min_element(FWorks.begin(), FWorks.end(), [](const TRunEndWork* a, const TRunEndWork* b) {
      return a->EndRank() < b->EndRank();
    });
    TRunEndWork* work = *first;
    work->LeaveRun();
    work->EndOnOwnThread(FProcessor, commit);
  }
}

TRunEnd* TRunEnd::Of(TProcessor& processor, bool make) {
  return make ? &GRunEnds.Of(processor) : GRunEnds.Find(processor);
}

void TRunEnd::Report(TProcessor& processor, const AnsiString& what, bool commit) {
  const Integer progID = processor.SelfCode() ? processor.SelfCode()->ID() : 0;
  plat::WriteLogInfo("ABLRunner",
                     plat::Format("Program %d ended with %s open: %s", {progID, what, commit ? "committed" : "rolled back"}),
                     3, progID);
}

}  // namespace qrv::abl
