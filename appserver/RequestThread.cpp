/*
 * Runs one request on a thread of its own and passes the turn between that thread and its callers
 * through one state, guarded by a mutex and signalled by a condition variable. Ask publishes a
 * tree and sleeps; a caller back from WaitTurn fetches it with CopyAsked, and Resume stores the
 * answer and wakes the thread.
 */
#include "RequestThread.h"

namespace corvsrv {

namespace {

thread_local TRequestThread* CurrentRequestThread = nullptr;

}  // namespace

TRequestThread::TRequestThread(qrv::TXMLRequest* request, std::function<void(qrv::TXMLRequest*)> run)
    : FRequest(request), FRun(std::move(run)) {}

// Stop comes first: a thread suspended in Ask could otherwise keep the join waiting without end.
TRequestThread::~TRequestThread() {
  Stop();
  if (!FThread.joinable()) return;
  // The thread's own last reference: it ends by itself right after.
  if (FThread.get_id() == std::this_thread::get_id())
    FThread.detach();
  else
    FThread.join();
}

TRequestThread* TRequestThread::Current() { return CurrentRequestThread; }

void TRequestThread::Start() {
  FThread = std::thread([this] { Execute(); });
}

void TRequestThread::Execute() {
  FThreadID = plat::GetCurrentThreadId();
  CurrentRequestThread = this;
  FRun(FRequest.get());
  FRun = nullptr;  // lets go of what the run held (its session)
  CurrentRequestThread = nullptr;
  // The finished state is published last, so a caller woken by it finds the run and what it held
  // already released.
  std::lock_guard<std::mutex> guard(FLock);
  FState = rsFinished;
  FChanged.notify_all();
}

TRequestThread::TState TRequestThread::WaitTurn() {
  std::unique_lock<std::mutex> guard(FLock);
  FChanged.wait(guard, [this] { return FState != rsRunning; });
  return FState;
}

bool TRequestThread::CopyAsked(plat::TStringStream& raw) {
  std::lock_guard<std::mutex> guard(FLock);
  if (FState != rsAsking || !FAsking) return false;
  FAsking->Get_Handle()->SaveRawStream(&raw);
  return true;
}

bool TRequestThread::Ask(qrv::IXMLRequest* request, std::chrono::milliseconds limit,
                         const std::function<bool()>& stopped) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  // A bound too far ahead to add to the clock means none.
  const Clock::time_point until =
      limit >= std::chrono::duration_cast<std::chrono::milliseconds>(Clock::time_point::max() - start)
          ? Clock::time_point::max()
          : start + limit;
  std::unique_lock<std::mutex> guard(FLock);
  if (FStopped) return false;
  FAsking = request;
  FAnswered = false;
  FState = rsAsking;
  FChanged.notify_all();
  while (FState == rsAsking) {
    if (stopped) {
      // The check may take other locks (a run's own): never under ours.
      guard.unlock();
      const bool stop = stopped();
      guard.lock();
      // An answer may have come while the lock was released; it then counts even if stopped said
      // true.
      if (stop || FState != rsAsking) break;
    }
    const Clock::time_point now = Clock::now();
    if (now >= until) break;
    // Sleeps in slices so that stopped is asked again: with a limit of 120 ms the waits end near
    // 50, 100 and 120 ms.
    if (stopped && until - now > StopPollInterval) FChanged.wait_until(guard, now + StopPollInterval);
    else if (until == Clock::time_point::max()) FChanged.wait(guard);
    else FChanged.wait_until(guard, until);
  }
  if (FState == rsAsking) {  // given up: nothing answers this request any more
    FState = rsRunning;
    FAnswered = false;
  }
  // Cleared under the lock, so neither CopyAsked nor Resume can reach the tree once the asker is
  // free to release it.
  FAsking = nullptr;
  return FAnswered;
}

// A null answer also ends the wait, but makes Ask return false.
bool TRequestThread::Resume(qrv::TXMLNodes* answer) {
  std::lock_guard<std::mutex> guard(FLock);
  if (FState != rsAsking || !FAsking) return false;
  if (answer) {
    plat::TMemoryStream raw;
    answer->SaveRawStream(&raw);
    raw.SetPosition(0);
    qrv::TXMLNodes* result = FAsking->Get_Handle()->NodeByName("Result", true);
    result->LoadRawStream(&raw);
    result->SetName("Result");
  }
  FAnswered = answer != nullptr;
  FState = rsRunning;
  FChanged.notify_all();
  return true;
}

// A run that is busy is not interrupted; it notices at its next Ask.
void TRequestThread::Stop() {
  std::lock_guard<std::mutex> guard(FLock);
  FStopped = true;
  if (FState == rsAsking) {
    FAnswered = false;
    FState = rsRunning;
    FChanged.notify_all();
  }
}

}  // namespace corvsrv
