/*
 * Flushes the adapter's connections once per interval until the thread is terminated or woken; a
 * failed flush is logged and the loop goes on.
 */
#include "TimerThread.h"

#include "DataBaseAdapter.h"
#include "Library.h"

namespace dbgate {

void TTimerThread::Execute() {
  while (!Terminated()) {
    if (FWake.WaitFor(FInterval) != plat::wrTimeout || Terminated()) break;
    try {
      FAdapter->FlushConnections();
    } catch (const std::exception&) {
      plat::WriteLogInfo(FAdapter->Identifier(), "FlushConnectionsError", 1, 0);
    }
  }
}

}  // namespace dbgate
