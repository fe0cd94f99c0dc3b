// Threads and the simple synchronisers: a thread object with the classic
// life cycle (created suspended or running, Execute, Terminate, WaitFor,
// FreeOnTerminate), a re-entrant critical section and a waitable event.
#pragma once
#include "Objects.h"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace plat {

constexpr Cardinal INFINITE = 0xFFFFFFFFu;

enum TWaitResult { wrSignaled, wrTimeout, wrAbandoned, wrError };

// The kernel identifier of the calling thread: small, unique among the
// threads alive in the process and usable as a 32-bit value in logs and names.
DWORD GetCurrentThreadId();

// Suspends the calling thread for the given milliseconds.
void Sleep(Cardinal milliseconds);

// How many bytes of the calling thread's own stack lie below the caller's
// frame (the stack grows down). Work that recurses for a script checks it
// to stop with an error of its own while there is room to report it. A
// thread whose stack bounds the system does not tell answers SIZE_MAX (the
// first such thread leaves a line in the log). The main thread's answer
// keeps clear of the gap the system leaves below its stack: scripts run
// there too (the command-line runner).
size_t NativeStackLeft();

// A waitable event: manual-reset events stay signaled until ResetEvent,
// auto-reset ones release one waiter and fall back to non-signaled.
class TSyncEvent : public TObject {
 public:
  explicit TSyncEvent(bool ManualReset = true, bool InitialState = false)
      : FManualReset(ManualReset), FSignaled(InitialState) {}
  void SetEvent();
  void ResetEvent();
  TWaitResult WaitFor(Cardinal Timeout = INFINITE);
  bool ManualReset() const { return FManualReset; }

 private:
  std::mutex FMutex;
  std::condition_variable FCond;
  bool FManualReset = true;
  bool FSignaled = false;
};

// A re-entrant lock: the owning thread may enter again; each Enter needs its
// Leave. Leaving a section the thread does not own raises EInvalidOperation.
class TCriticalSection : public TObject {
 public:
  void Enter();
  void Leave();
  bool TryEnter();
  void Acquire() { Enter(); }
  void Release() { Leave(); }

 private:
  std::recursive_mutex FMutex;
  std::atomic<std::thread::id> FOwner{};
  Integer FDepth = 0;  // changed only by the owner
};

// Holds a critical section for a scope.
class TCriticalSectionGuard {
 public:
  explicit TCriticalSectionGuard(TCriticalSection& cs) : FSection(cs) { FSection.Enter(); }
  ~TCriticalSectionGuard() { FSection.Leave(); }
  TCriticalSectionGuard(const TCriticalSectionGuard&) = delete;
  TCriticalSectionGuard& operator=(const TCriticalSectionGuard&) = delete;

 private:
  TCriticalSection& FSection;
};

// What stays of a thread after its object is gone: others can wait for its
// end through it even when the thread frees itself (FreeOnTerminate).
class TThreadHandle {
 public:
  TWaitResult WaitFor(Cardinal Timeout = INFINITE) { return FDone.WaitFor(Timeout); }
  bool Finished() { return FDone.WaitFor(0) == wrSignaled; }
  DWORD ThreadID() const { return FThreadID.load(); }

 private:
  friend class TThread;
  TSyncEvent FDone{true, false};
  std::atomic<DWORD> FThreadID{0};
};

using TThreadNotifyEvent = std::function<void(TObject* Sender)>;

// A thread object. Descendants override Execute and poll Terminated().
// A thread created running starts in AfterConstruction, so create it with
// Construct<T>() (a plain new leaves it waiting for Start). An exception that
// escapes Execute ends the thread and is kept in FatalException.
class TThread : public TObject {
 public:
  explicit TThread(bool CreateSuspended);
  ~TThread() override;

  // Starts a thread created running; ends a running one before the
  // descendant's fields go (Free runs BeforeDestruction first).
  void AfterConstruction() override;
  void BeforeDestruction() override;
  // Runs a suspended thread; raises EThread when it was started already.
  void Start();
  void Resume() { Start(); }
  // Asks the thread to stop: sets Terminated and calls TerminatedSet.
  void Terminate();
  // Waits for the end of the thread and answers its ReturnValue. Waiting for
  // a thread that frees itself, for one never started or for oneself raises.
  Integer WaitFor();
  // Bounded wait: wrSignaled when the thread ended in time, else wrTimeout.
  TWaitResult WaitFor(Cardinal Timeout);

  bool Terminated() const { return FTerminated.load(); }
  bool Started() const { return FStarted.load(); }
  bool Finished() const { return FFinished.load(); }
  bool Suspended() const { return !FStarted.load(); }
  DWORD ThreadID() const { return FHandle->ThreadID(); }
  std::shared_ptr<TThreadHandle> Handle() const { return FHandle; }
  bool FreeOnTerminate() const { return FFreeOnTerminate.load(); }
  void SetFreeOnTerminate(bool value) { FFreeOnTerminate.store(value); }
  Integer ReturnValue() const { return FReturnValue.load(); }
  void SetReturnValue(Integer value) { FReturnValue.store(value); }
  // The exception that ended Execute, or none.
  std::exception_ptr FatalException() const;

  // Called on the thread itself after Execute, before the object is freed
  // (when it frees itself); there is no main thread to hand it to.
  TThreadNotifyEvent OnTerminate;

  static void Sleep(Cardinal milliseconds) { plat::Sleep(milliseconds); }

 protected:
  virtual void Execute() = 0;
  // Called by Terminate after the flag is set; descendants wake their waits.
  virtual void TerminatedSet() {}
  // Raises OnTerminate.
  virtual void DoTerminate();

 private:
  void Run();
  void RunExecute();
  bool OnOwnThread() const;
  void CheckCanWait() const;
  void Join();
  void StopAndJoin();

  std::thread FThread;
  std::mutex FJoinLock;
  TSyncEvent FLaunched{true, false};  // the new thread knows its identifier
  TSyncEvent FGate{true, false};      // the creator has stored the std::thread
  std::shared_ptr<TThreadHandle> FHandle = std::make_shared<TThreadHandle>();
  mutable std::mutex FFatalLock;
  std::exception_ptr FFatalException;
  std::atomic<bool> FCreateSuspended{false};
  std::atomic<bool> FStarted{false};
  std::atomic<bool> FTerminated{false};
  std::atomic<bool> FFinished{false};
  std::atomic<bool> FFreeOnTerminate{false};
  std::atomic<Integer> FReturnValue{0};
};

}  // namespace plat
