#include "Messages.h"
#include "support/Bounded.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

namespace {

using namespace plat;

// Every wait of these tests is guarded by a timer of the waiting thread: a
// message that never comes ends the loop with this tick instead of a hang.
constexpr UINT SafetyMs = 10000;

// A thread with a queue that records what its message loop took, until
// WM_QUIT (or the safety timer). setup runs on it before the loop.
class TLoopThread {
 public:
  explicit TLoopThread(std::function<void()> setup = {}, std::function<void()> teardown = {}) {
    std::promise<DWORD> ready;
    auto id = ready.get_future();
    FThread = std::thread([this, &ready, setup, teardown] {
      MSG msg;
      PeekMessage(msg, 0, 0, 0, PM_NOREMOVE);  // creates the queue
      const UINT_PTR safety = SetTimer(0, 0, SafetyMs);
      if (setup) setup();
      ready.set_value(GetCurrentThreadId());
      while (GetMessage(msg) != 0) {
        if (msg.message == WM_TIMER && msg.hwnd == 0 && msg.wParam == safety) {
          FTimedOut = true;
          break;
        }
        Taken.push_back(msg);
        DispatchMessage(msg);
      }
      if (msg.message == WM_QUIT) QuitCode = static_cast<Integer>(msg.wParam);
      if (teardown) teardown();
    });
    ThreadId = id.get();
  }
  ~TLoopThread() { Join(); }
  void Join() {
    if (!FThread.joinable()) return;
    FThread.join();
    EXPECT_FALSE(FTimedOut) << "the message loop never got its quit";
  }

  DWORD ThreadId = 0;
  std::vector<MSG> Taken;
  Integer QuitCode = -1;

 private:
  std::thread FThread;
  bool FTimedOut = false;
};

TEST(MessageQueue, PostsAcrossThreadsArriveInOrderThenQuit) {
  TLoopThread loop;
  for (UINT i = 1; i <= 3; ++i) EXPECT_TRUE(PostThreadMessage(loop.ThreadId, WM_USER + i, i * 10, -LPARAM(i)));
  EXPECT_TRUE(PostThreadMessage(loop.ThreadId, WM_QUIT, 7, 0));
  loop.Join();
  ASSERT_EQ(loop.Taken.size(), 3u);
  for (UINT i = 1; i <= 3; ++i) {
    EXPECT_EQ(loop.Taken[i - 1].message, WM_USER + i);
    EXPECT_EQ(loop.Taken[i - 1].wParam, i * 10);
    EXPECT_EQ(loop.Taken[i - 1].lParam, -LPARAM(i));
  }
  EXPECT_EQ(loop.QuitCode, 7);
}

TEST(MessageQueue, PostToAThreadWithoutQueueFails) {
  DWORD noQueue = 0;
  std::thread([&] { noQueue = GetCurrentThreadId(); }).join();
  EXPECT_FALSE(PostThreadMessage(noQueue, WM_USER, 0, 0));
}

TEST(MessageQueue, QuitComesAfterThePostedMessagesAndFiltersSelect) {
  MSG msg;
  while (PeekMessage(msg)) {}  // a clean queue for this thread
  PostThreadMessage(GetCurrentThreadId(), WM_USER + 5, 0, 0);
  PostThreadMessage(GetCurrentThreadId(), WM_USER + 1, 0, 0);
  PostQuitMessage(3);
  // A range filter takes the matching message first; WM_QUIT waits behind
  // what is posted.
  ASSERT_TRUE(PeekMessage(msg, 0, WM_USER + 1, WM_USER + 1, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_USER + 1);
  ASSERT_TRUE(PeekMessage(msg, 0, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(msg.message, WM_USER + 5);
  EXPECT_EQ(GetMessage(msg), 1);
  EXPECT_EQ(msg.message, WM_USER + 5);
  EXPECT_EQ(GetMessage(msg), 0);
  EXPECT_EQ(msg.wParam, 3u);
  EXPECT_FALSE(PeekMessage(msg));
}

TEST(MessageTimers, ThreadTimerTicksWithItsIdUntilKilled) {
  MSG msg;
  while (PeekMessage(msg)) {}
  const UINT_PTR id = SetTimer(0, 0, 20);
  ASSERT_NE(id, 0u);
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(GetMessage(msg), 1);
    EXPECT_EQ(msg.message, WM_TIMER);
    EXPECT_EQ(msg.wParam, id);
  }
  EXPECT_TRUE(KillTimer(0, id));
  EXPECT_FALSE(KillTimer(0, id));
  EXPECT_FALSE(PeekMessage(msg));
  EXPECT_FALSE(WaitMessage(0));
}

// Three ticks of each timer, then each stops itself; the last one quits.
std::atomic<int> WindowTicks{0};
std::atomic<int> ProcTicks{0};
void QuitWhenBothDone() {
  if (WindowTicks >= 3 && ProcTicks >= 3) PostQuitMessage(0);
}
void CountTick(HWND wnd, UINT msg, UINT_PTR id, DWORD) {
  if (msg == WM_TIMER && ++ProcTicks == 3) KillTimer(wnd, id);
  QuitWhenBothDone();
}

TEST(MessageTimers, WindowTimersReachTheirHandlerAndProcsTheirProc) {
  WindowTicks = 0;
  ProcTicks = 0;
  HWND wnd = 0;
  TLoopThread loop(
      [&] {
        wnd = AllocateHWnd([&](TMessage& m) {
          if (m.Msg == WM_TIMER && m.WParam == 5 && ++WindowTicks == 3) KillTimer(wnd, 5);
          QuitWhenBothDone();
        });
        SetTimer(wnd, 5, 15);
        SetTimer(0, 0, 15, CountTick);
      },
      [&] { DeallocateHWnd(wnd); });
  loop.Join();
  EXPECT_EQ(WindowTicks, 3) << "a killed timer must not tick again";
  EXPECT_EQ(ProcTicks, 3);
}

TEST(MessageWindows, SendMessageRunsOnTheWindowThreadAndAnswers) {
  HWND wnd = 0;
  DWORD handlerThread = 0;
  TLoopThread loop(
      [&] {
        wnd = AllocateHWnd([&](TMessage& m) {
          handlerThread = GetCurrentThreadId();
          if (m.Msg == WM_USER) m.Result = static_cast<LRESULT>(m.WParam) * 2;
          if (m.Msg == WM_CLOSE) PostQuitMessage(0);
        });
      },
      [&] { DeallocateHWnd(wnd); });
  EXPECT_TRUE(IsWindow(wnd));
  EXPECT_EQ(SendMessage(wnd, WM_USER, 21, 0), 42);
  EXPECT_EQ(handlerThread, loop.ThreadId);
  EXPECT_TRUE(PostMessage(wnd, WM_CLOSE, 0, 0));
  loop.Join();
  EXPECT_FALSE(IsWindow(wnd));
  EXPECT_EQ(SendMessage(wnd, WM_USER, 1, 0), 0);
  EXPECT_FALSE(PostMessage(wnd, WM_USER, 0, 0));
}

TEST(MessageWindows, NestedSendBackIsAnsweredWhileTheSenderWaits) {
  // The loop's handler sends back to a window of the waiting thread: the
  // waiting sender must answer it, or both threads would wait forever.
  qrvtest::RunBounded("nested send", [] {
    HWND mine = AllocateHWnd([](TMessage& m) { m.Result = 100 + static_cast<LRESULT>(m.WParam); });
    HWND theirs = 0;
    TLoopThread loop(
        [&] {
          theirs = AllocateHWnd([&](TMessage& m) {
            if (m.Msg == WM_USER) m.Result = SendMessage(mine, WM_USER, m.WParam, 0) + 1;
            if (m.Msg == WM_CLOSE) PostQuitMessage(0);
          });
        },
        [&] { DeallocateHWnd(theirs); });
    EXPECT_EQ(SendMessage(theirs, WM_USER, 5, 0), 106);
    PostMessage(theirs, WM_CLOSE, 0, 0);
    loop.Join();
    DeallocateHWnd(mine);
  });
}

// Waits in the calling thread's queue for one message other than the safety
// tick; false on the tick.
bool WaitForPost(MSG& msg) {
  const UINT_PTR safety = SetTimer(0, 0, SafetyMs);
  bool got = GetMessage(msg) != 0 && !(msg.message == WM_TIMER && msg.wParam == safety);
  KillTimer(0, safety);
  return got;
}

TEST(MessageQueue, PostsReachAThreadOfAnotherProcess) {
  MSG msg;
  while (PeekMessage(msg)) {}
  const DWORD parent = GetCurrentThreadId();
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child makes its own queue, tells the parent its thread id, waits
    // for the parent's post and answers it across the process boundary.
    ::close(pipeFds[0]);
    MSG got;
    PeekMessage(got, 0, 0, 0, PM_NOREMOVE);
    const DWORD self = static_cast<DWORD>(::gettid());
    bool ok = ::write(pipeFds[1], &self, sizeof self) == sizeof self;
    ok = ok && WaitForPost(got) && got.message == WM_USER + 1;
    ok = ok && PostThreadMessage(parent, WM_USER + 2, got.wParam + 1, -5);
    ::_exit(ok ? 0 : 1);
  }
  ::close(pipeFds[1]);
  DWORD childThread = 0;
  ASSERT_EQ(::read(pipeFds[0], &childThread, sizeof childThread), static_cast<ssize_t>(sizeof childThread));
  ::close(pipeFds[0]);
  EXPECT_TRUE(PostThreadMessage(childThread, WM_USER + 1, 4241, 0));
  bool answered = WaitForPost(msg);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_TRUE(answered);
  EXPECT_EQ(msg.message, WM_USER + 2);
  EXPECT_EQ(msg.wParam, 4242u);
  EXPECT_EQ(msg.lParam, -5);
  // The child and its queue are gone.
  EXPECT_FALSE(PostThreadMessage(childThread, WM_USER, 0, 0));
}

}  // namespace
