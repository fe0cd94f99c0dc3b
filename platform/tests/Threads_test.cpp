/*
 * Checks threads, events and critical sections by running small bodies on real threads and looking
 * at what they leave behind. TProbeThread runs a function given by the test, and results stored in
 * plain locals are read only after a wait or join has ended the writing thread. Events hold a
 * thread at a known point where the order matters. A thread that is not self-freeing is released
 * with Free at the end of its test; for a self-freeing one only the handle may be used once it
 * runs.
 */
#include "Threads.h"
#include "support/Bounded.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdint>
#include <stdexcept>

namespace {

using namespace plat;
using qrvtest::RunBounded;
using qrvtest::WaitUntil;

// A thread whose body the test supplies.
class TProbeThread : public TThread {
 public:
  std::function<void(TProbeThread&)> Body;
  std::atomic<bool> Woken{false};
  // Body is set only after the TThread constructor has run, so even a thread created unsuspended
  // must not enter Execute before construction is complete.
  explicit TProbeThread(bool suspended, std::function<void(TProbeThread&)> body)
      : TThread(suspended), Body(std::move(body)) {}
  using TThread::SetReturnValue;

 protected:
  void Execute() override { Body(*this); }
  void TerminatedSet() override { Woken = true; }
};

TEST(Threads, SuspendedThreadRunsOnStartAndAnswersItsReturnValue) {
  RunBounded("start", [] {
    DWORD seenId = 0;
    auto* t = Construct<TProbeThread>(true, [&](TProbeThread& self) {
      seenId = GetCurrentThreadId();
      self.SetReturnValue(42);
    });
    EXPECT_TRUE(t->Suspended());
    EXPECT_THROW(t->WaitFor(), EThread);  // never started
    t->Start();
    EXPECT_THROW(t->Start(), EThread);
    EXPECT_NE(t->ThreadID(), 0u);  // known as soon as Start returns
    EXPECT_EQ(t->WaitFor(), 42);
    EXPECT_EQ(seenId, t->ThreadID());
    EXPECT_NE(seenId, GetCurrentThreadId());
    EXPECT_TRUE(t->Finished());
    EXPECT_FALSE(t->FatalException());
    Free(t);
  });
}

TEST(Threads, TerminateSetsTheFlagAndCallsTerminatedSet) {
  RunBounded("terminate", [] {
    // The event shows that the body is running, so the timeout below is that of a live thread and
    // not of one that has yet to begin.
    TSyncEvent started;
    auto* t = Construct<TProbeThread>(false, [&](TProbeThread& self) {
      started.SetEvent();
      while (!self.Terminated()) std::this_thread::yield();
    });
    ASSERT_EQ(started.WaitFor(), wrSignaled);
    EXPECT_EQ(t->WaitFor(0), wrTimeout);
    t->Terminate();
    EXPECT_TRUE(t->Woken.load());
    // With a time limit WaitFor answers a wait result; without one it answers the thread's return
    // value.
    EXPECT_EQ(t->WaitFor(INFINITE), wrSignaled);
    Free(t);
  });
}

TEST(Threads, FreeOfARunningThreadTerminatesAndWaits) {
  RunBounded("free running", [] {
    std::atomic<bool> ended{false};
    auto* t = Construct<TProbeThread>(false, [&](TProbeThread& self) {
      while (!self.Terminated()) std::this_thread::yield();
      // This is set after the loop, so finding it true once Free is back shows that Free both set
      // the flag and waited for the body to end.
      ended = true;
    });
    Free(t);
    EXPECT_TRUE(ended.load());
  });
}

TEST(Threads, ExceptionEscapingExecuteIsKeptAndOnTerminateStillRuns) {
  RunBounded("fatal", [] {
    bool terminated = false;
    // Created suspended so that OnTerminate is in place before the body can throw.
    auto* t = Construct<TProbeThread>(true, [](TProbeThread&) { throw EConvertError("bad value"); });
    t->OnTerminate = [&](TObject* sender) { terminated = sender == t; };
    t->Start();
    t->WaitFor();
    EXPECT_TRUE(terminated);
    ASSERT_TRUE(t->FatalException());
    try {
      std::rethrow_exception(t->FatalException());
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), "bad value");
    }
    Free(t);
  });
}

TEST(Threads, FreeOnTerminateThreadFreesItselfAndItsHandleSignals) {
  RunBounded("free on terminate", [] {
    // It is static because a member function of a local class cannot use the automatic variables
    // of the enclosing function.
    static std::atomic<int> alive{0};
    struct TCounted : TProbeThread {
      using TProbeThread::TProbeThread;
      ~TCounted() override { --alive; }
    };
    ++alive;
    TSyncEvent go;
    // The body waits on the event, which keeps the object alive through the checks before
    // SetEvent. After that call t must not be used.
    auto* t = Construct<TCounted>(true, [&](TProbeThread&) { go.WaitFor(); });
    t->SetFreeOnTerminate(true);
    // The handle is shared and taken before Start, since it has to outlive the thread object.
    std::shared_ptr<TThreadHandle> handle = t->Handle();
    t->Start();
    EXPECT_THROW(t->WaitFor(), EThread);  // the object may vanish: wait on the handle
    EXPECT_EQ(handle->WaitFor(0), wrTimeout);
    go.SetEvent();
    EXPECT_EQ(handle->WaitFor(), wrSignaled);
    EXPECT_EQ(alive.load(), 0);  // gone before the handle signals
  });
}

// A running thread that frees itself may be gone before Construct returns;
// starting it must touch nothing of the object once the thread runs.
TEST(Threads, ShortLivedSelfFreeingThreadsStartSafely) {
  RunBounded("short lived", [] {
    struct TQuick : TThread {
      std::atomic<int>* Runs = nullptr;
      // Self-freeing and the handle are both set up inside the constructor, because the pointer
      // returned by Construct may already be dangling.
      TQuick(std::atomic<int>* runs, std::shared_ptr<TThreadHandle>& handle)
          : TThread(false), Runs(runs) {
        SetFreeOnTerminate(true);
        handle = Handle();
      }
      void Execute() override { ++*Runs; }
    };
    std::atomic<int> runs{0};
    // Many repetitions give a thread that ends early a chance to overlap with the end of
    // Construct.
    for (int i = 0; i < 200; ++i) {
      std::shared_ptr<TThreadHandle> handle;
      Construct<TQuick>(&runs, handle);
      EXPECT_EQ(handle->WaitFor(), wrSignaled);
    }
    EXPECT_EQ(runs.load(), 200);
  });
}

TEST(Threads, ThreadCannotWaitForItself) {
  RunBounded("self wait", [] {
    bool raised = false;
    // Waiting for itself would never end, so the call has to raise.
    auto* t = Construct<TProbeThread>(false, [&](TProbeThread& self) {
      try {
        self.WaitFor();
      } catch (const EThread&) {
        raised = true;
      }
    });
    t->WaitFor();
    EXPECT_TRUE(raised);
    Free(t);
  });
}

// What is left below the caller's frame: within the thread's own stack,
// and less the deeper the caller sits.
size_t LeftAtDepth(int depth) {
  // The volatile array makes each frame take at least 512 bytes, and adding its zero after the
  // recursive call keeps the compiler from turning the recursion into a loop.
  volatile char pad[512] = {};
  return depth == 0 ? NativeStackLeft() + pad[0] : LeftAtDepth(depth - 1) + pad[1];
}

TEST(Threads, NativeStackLeftStaysInsideTheThreadsStackAndShrinksWithDepth) {
  constexpr size_t stackBytes = 256 * 1024;
  struct TSeen {
    size_t Top = 0, Deeper = 0;
  } seen;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, stackBytes);
  pthread_t thread;
  ASSERT_EQ(0, pthread_create(
                   &thread, &attr,
                   [](void* arg) -> void* {
                     auto* s = static_cast<TSeen*>(arg);
                     s->Top = LeftAtDepth(0);
                     s->Deeper = LeftAtDepth(64);
                     return nullptr;
                   },
                   &seen));
  pthread_attr_destroy(&attr);
  pthread_join(thread, nullptr);
  EXPECT_GT(seen.Top, stackBytes / 2);
  EXPECT_LT(seen.Top, stackBytes);
  // 64 more frames of at least 512 bytes each must use up more than 32768 bytes.
  EXPECT_LT(seen.Deeper + 64 * 512, seen.Top);
  // The main thread's bounds are known too, and its answer keeps a gap
  // below the stack's bound clear.
  EXPECT_GT(NativeStackLeft(), size_t{0});
  EXPECT_LT(NativeStackLeft(), SIZE_MAX);
  rlimit limit{};
  ASSERT_EQ(0, getrlimit(RLIMIT_STACK, &limit));
  // An unlimited or small stack limit is skipped, which also keeps the subtraction from wrapping.
  // With 8 MiB the answer may be at most 7 MiB.
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur > 2 * 1024 * 1024) {
    EXPECT_LE(NativeStackLeft(), limit.rlim_cur - 1024 * 1024);
  }
}

TEST(SyncEvent, ManualResetReleasesAllWaitersAndStaysSignaled) {
  RunBounded("manual", [] {
    // The first argument selects manual reset, the second the initial state.
    TSyncEvent event(true, false);
    EXPECT_EQ(event.WaitFor(0), wrTimeout);
    std::atomic<int> released{0};
    std::thread a([&] { released += event.WaitFor() == wrSignaled; });
    std::thread b([&] { released += event.WaitFor() == wrSignaled; });
    event.SetEvent();
    a.join();
    b.join();
    EXPECT_EQ(released.load(), 2);
    EXPECT_EQ(event.WaitFor(0), wrSignaled);
    event.ResetEvent();
    EXPECT_EQ(event.WaitFor(1), wrTimeout);
  });
}

TEST(SyncEvent, AutoResetReleasesOneWaiterPerSignal) {
  RunBounded("auto", [] {
    TSyncEvent event(false, true);
    EXPECT_EQ(event.WaitFor(0), wrSignaled);
    EXPECT_EQ(event.WaitFor(0), wrTimeout);  // consumed by the first wait
    std::atomic<int> released{0};
    std::thread a([&] { released += event.WaitFor() == wrSignaled; });
    std::thread b([&] { released += event.WaitFor() == wrSignaled; });
    event.SetEvent();
    // An auto-reset event holds a single signal. Setting it again before the first waiter has
    // taken it could merge the two, and one thread would wait forever.
    ASSERT_TRUE(WaitUntil([&] { return released.load() == 1; }));
    event.SetEvent();
    a.join();
    b.join();
    EXPECT_EQ(released.load(), 2);
    EXPECT_EQ(event.WaitFor(0), wrTimeout);
  });
}

TEST(CriticalSection, ReentrantForTheOwnerExclusiveForOthers) {
  RunBounded("critical section", [] {
    TCriticalSection cs;
    cs.Enter();
    // Each successful entry needs its own Leave, hence the two calls below.
    EXPECT_TRUE(cs.TryEnter());  // re-entry by the owner
    bool otherGot = true;
    std::thread other([&] {
      otherGot = cs.TryEnter();
      EXPECT_THROW(cs.Leave(), EInvalidOperation);  // not its section
    });
    other.join();
    EXPECT_FALSE(otherGot);
    cs.Leave();
    cs.Leave();
    std::thread again([&] {
      // This can be entered only because both levels have been left; otherwise the thread would
      // block here.
      TCriticalSectionGuard guard(cs);
      otherGot = true;
    });
    again.join();
    EXPECT_TRUE(otherGot);
    EXPECT_THROW(cs.Leave(), EInvalidOperation);
  });
}

TEST(CriticalSection, GuardsACounterUnderContention) {
  RunBounded("contention", [] {
    TCriticalSection cs;
    // The counter is not atomic, so increments outside the section could be lost and the sum would
    // fall short of 3 * 20000.
    int64_t counter = 0;
    auto work = [&] {
      for (int i = 0; i < 20000; ++i) {
        TCriticalSectionGuard outer(cs);
        // The second guard re-enters the section, and leaving it must not open the section while
        // the outer guard stands.
        TCriticalSectionGuard inner(cs);
        ++counter;
      }
    };
    std::thread a(work), b(work), c(work);
    a.join();
    b.join();
    c.join();
    EXPECT_EQ(counter, 60000);
  });
}

}  // namespace
