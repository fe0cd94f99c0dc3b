// Work a script leaves open when its run ends (transaction levels, update
// batches): it ends with the run, committed when the run ended cleanly
// (a halt the script made itself included) and rolled back when an error
// left the run or it was stopped from outside; the run log names the
// program that left it open.
//
// A piece of such work joins the run it was opened in and leaves it when
// the script closes it. Objects of a run are freed in any order when it
// ends, so whichever goes first ends the work: the run's end tells the
// pieces still joined, and a piece freed while its run ends asks the run
// how it ended.
#pragma once
#include "Processor.h"

#include <thread>
#include <vector>

namespace qrv::abl {

class TRunEnd;

class TRunEndWork {
 public:
  TRunEndWork() = default;
  TRunEndWork(const TRunEndWork&) = delete;
  TRunEndWork& operator=(const TRunEndWork&) = delete;

  // Joins the run processor runs now (once: a piece joined stays with its
  // first run).
  void JoinRun(TProcessor& processor);
  // Leaves the run joined, ending nothing: the script closed the work.
  void LeaveRun() noexcept;

 protected:
  virtual ~TRunEndWork();
  // Ends what is open: commit after a clean end. Never raises.
  virtual void EndWithRun(TProcessor& processor, bool commit) noexcept = 0;
  // Pieces of a lower rank end first. Pieces may share one nesting of the
  // database (an update batch inside the script's transaction): the inner
  // one must end before the outer one's end decides the outcome.
  virtual int EndRank() const noexcept { return 0; }
  // For destructors, first thing: when the run joined is ending now, the
  // work ends as the run did; otherwise it only leaves.
  void EndIfRunEnds() noexcept;

 private:
  friend class TRunEnd;
  // Ends the work with the run on the thread that opened it; elsewhere the
  // work is the thread's that opened it and is left, with a log line.
  void EndOnOwnThread(TProcessor& processor, bool commit) noexcept;

  TRunEnd* FRunEnd = nullptr;
  std::thread::id FThread;
};

// The end of one run: an object of the run, made when the first piece of
// work joins.
class TRunEnd : public plat::TObject {
 public:
  explicit TRunEnd(TProcessor& processor) : FProcessor(processor) {}
  ~TRunEnd() override;
  TRunEnd(const TRunEnd&) = delete;
  TRunEnd& operator=(const TRunEnd&) = delete;

  // The end of the run processor runs; made and handed to the run on
  // first need when make, else nil when none.
  static TRunEnd* Of(TProcessor& processor, bool make);
  TProcessor& Processor() const { return FProcessor; }
  // Whether the run is ending now (its objects are being freed).
  bool Ending() const { return !FProcessor.InProcess() || FProcessor.RunFailed(); }
  // Whether what it left open is kept.
  bool Commits() const { return !FProcessor.RunFailed(); }
  // The first joined piece of kind T, nil when none.
  template <class T>
  T* Find() const {
    for (TRunEndWork* work : FWorks)
      if (auto* found = dynamic_cast<T*>(work)) return found;
    return nullptr;
  }
  // The run log's line: the program processor ran left what open, and how
  // it ended.
  static void Report(TProcessor& processor, const AnsiString& what, bool commit);

 private:
  friend class TRunEndWork;
  // Ends every piece still joined, by rank.
  void EndWorks() noexcept;
  TProcessor& FProcessor;
  std::vector<TRunEndWork*> FWorks;
};

}  // namespace qrv::abl
