// The thread that gives an adapter's pool its idle ticks. One per adapter;
// the adapter stops and joins it before it goes.
#pragma once
#include "Threads.h"

namespace dbgate {

class TDataBaseAdapter;

class TTimerThread : public plat::TThread {
 public:
  TTimerThread(TDataBaseAdapter* Adapter, plat::Cardinal Interval)
      : plat::TThread(false), FAdapter(Adapter), FInterval(Interval) {}

 protected:
  void Execute() override;
  void TerminatedSet() override { FWake.SetEvent(); }

 private:
  TDataBaseAdapter* FAdapter = nullptr;
  plat::Cardinal FInterval = 0;  // milliseconds
  plat::TSyncEvent FWake{true, false};
};

}  // namespace dbgate
