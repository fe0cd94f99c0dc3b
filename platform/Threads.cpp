#include "Threads.h"

#include "Library.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace plat {

DWORD GetCurrentThreadId() {
  thread_local const DWORD id = static_cast<DWORD>(::gettid());
  return id;
}

void Sleep(Cardinal milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

namespace {

// The main thread's stack grows on demand, and the system keeps it this far
// above the next mapping below; the size the C library reports for it may
// reach down to that mapping.
constexpr std::uintptr_t MainStackGuardGap = std::uintptr_t{1} << 20;

bool IsMainThread() { return syscall(SYS_gettid) == getpid(); }

// Without the bounds every thread's check passes: that is worth one line
// in the log, not one per thread.
void ReportUnknownStackBounds() {
  static std::atomic<bool> reported{false};
  if (reported.exchange(true)) return;
  WriteLogInfo("Threads", "Границы стека потока неизвестны: остаток системного стека не проверяется", 1, 0);
}

// The lowest address of the calling thread's stack the thread can use, 0
// when unknown. Asking costs a read of the process's memory map for the
// main thread, so each thread asks once.
std::uintptr_t StackLowEnd() {
  pthread_attr_t attr;
  void* low = nullptr;
  size_t size = 0;
  bool known = pthread_getattr_np(pthread_self(), &attr) == 0;
  if (known) {
    known = pthread_attr_getstack(&attr, &low, &size) == 0 && low != nullptr;
    pthread_attr_destroy(&attr);
  }
  if (!known) {
    ReportUnknownStackBounds();
    return 0;
  }
  const auto end = reinterpret_cast<std::uintptr_t>(low);
  return IsMainThread() ? end + std::min<std::uintptr_t>(MainStackGuardGap, size / 2) : end;
}

// No stack ends at address 1: the thread has not asked yet.
constexpr std::uintptr_t StackLowUnasked = 1;

// The calling thread's StackLowEnd, asked on its first check. Every script
// run checks the stack left: a constant-initialised value in the
// initial-exec model is one load from the thread pointer, where a value
// initialised on first use costs a call into the loader and a guard test.
thread_local constinit std::uintptr_t tStackLow __attribute__((tls_model("initial-exec"))) = StackLowUnasked;

}  // namespace

size_t NativeStackLeft() {
  std::uintptr_t low = tStackLow;
  if (low == StackLowUnasked) [[unlikely]]
    tStackLow = low = StackLowEnd();
  // The frame's own address, not a local's: a sanitizer may keep locals on
  // a stack of its own.
  const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  if (low == 0) return SIZE_MAX;
  return here > low ? static_cast<size_t>(here - low) : 0;
}

// ---- TSyncEvent ----

// Notifies under the lock: a woken waiter may free the event (a thread that
// frees itself once its start gate opens), so nothing is touched afterwards.
void TSyncEvent::SetEvent() {
  std::lock_guard<std::mutex> lock(FMutex);
  FSignaled = true;
  if (FManualReset)
    FCond.notify_all();
  else
    FCond.notify_one();
}

void TSyncEvent::ResetEvent() {
  std::lock_guard<std::mutex> lock(FMutex);
  FSignaled = false;
}

TWaitResult TSyncEvent::WaitFor(Cardinal Timeout) {
  std::unique_lock<std::mutex> lock(FMutex);
  auto signaled = [this] { return FSignaled; };
  if (Timeout == INFINITE)
    FCond.wait(lock, signaled);
  else if (!FCond.wait_for(lock, std::chrono::milliseconds(Timeout), signaled))
    return wrTimeout;
  if (!FManualReset) FSignaled = false;
  return wrSignaled;
}

// ---- TCriticalSection ----

void TCriticalSection::Enter() {
  FMutex.lock();
  FOwner.store(std::this_thread::get_id());
  ++FDepth;
}

bool TCriticalSection::TryEnter() {
  if (!FMutex.try_lock()) return false;
  FOwner.store(std::this_thread::get_id());
  ++FDepth;
  return true;
}

void TCriticalSection::Leave() {
  if (FOwner.load() != std::this_thread::get_id())
    throw EInvalidOperation("Critical section left by a thread that does not own it");
  if (--FDepth == 0) FOwner.store(std::thread::id());
  FMutex.unlock();
}

// ---- TThread ----

TThread::TThread(bool CreateSuspended) : FCreateSuspended(CreateSuspended) {}

TThread::~TThread() { StopAndJoin(); }

void TThread::AfterConstruction() {
  if (!FCreateSuspended.load()) Start();
}

void TThread::BeforeDestruction() { StopAndJoin(); }

bool TThread::OnOwnThread() const {
  return FStarted.load() && FHandle->ThreadID() == GetCurrentThreadId();
}

void TThread::StopAndJoin() {
  if (!FStarted.load() || OnOwnThread()) return;
  Terminate();
  FHandle->WaitFor(INFINITE);
  Join();
}

void TThread::Start() {
  if (FStarted.exchange(true)) throw EThread("Thread already started");
  std::thread worker(&TThread::Run, this);
  FLaunched.WaitFor(INFINITE);
  {
    std::lock_guard<std::mutex> lock(FJoinLock);
    FThread = std::move(worker);
  }
  FGate.SetEvent();
}

void TThread::Terminate() {
  FTerminated.store(true);
  TerminatedSet();
}

void TThread::CheckCanWait() const {
  if (FFreeOnTerminate.load())
    throw EThread("Cannot wait for a thread that frees itself; wait on its Handle");
  if (!FStarted.load()) throw EThread("Cannot wait for a thread that was not started");
  if (OnOwnThread()) throw EThread("A thread cannot wait for itself");
}

void TThread::Join() {
  std::lock_guard<std::mutex> lock(FJoinLock);
  if (FThread.joinable()) FThread.join();
}

Integer TThread::WaitFor() {
  CheckCanWait();
  FHandle->WaitFor(INFINITE);
  Join();
  return FReturnValue.load();
}

TWaitResult TThread::WaitFor(Cardinal Timeout) {
  CheckCanWait();
  if (FHandle->WaitFor(Timeout) != wrSignaled) return wrTimeout;
  Join();
  return wrSignaled;
}

std::exception_ptr TThread::FatalException() const {
  std::lock_guard<std::mutex> lock(FFatalLock);
  return FFatalException;
}

void TThread::DoTerminate() {
  if (OnTerminate) OnTerminate(this);
}

// Execute and OnTerminate; the first exception that escapes is kept.
void TThread::RunExecute() {
  auto keep = [this](std::exception_ptr e) {
    std::lock_guard<std::mutex> lock(FFatalLock);
    if (!FFatalException) FFatalException = e;
  };
  try {
    Execute();
  } catch (...) {
    keep(std::current_exception());
  }
  try {
    DoTerminate();
  } catch (...) {
    keep(std::current_exception());
  }
}

void TThread::Run() {
  FHandle->FThreadID.store(GetCurrentThreadId());
  FLaunched.SetEvent();
  FGate.WaitFor(INFINITE);
  RunExecute();
  FFinished.store(true);
  std::shared_ptr<TThreadHandle> handle = FHandle;
  if (FFreeOnTerminate.load()) {
    {
      std::lock_guard<std::mutex> lock(FJoinLock);
      FThread.detach();
    }
    Free(this);
  }
  handle->FDone.SetEvent();
}

}  // namespace plat
