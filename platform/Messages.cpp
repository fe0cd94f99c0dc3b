/*
 * Gives each thread a message queue, woken through an eventfd, and hands posted, sent and timer
 * messages from it to window handlers. One registry maps thread ids to queues and window handles
 * to handlers; a post to an id not found there goes out as a datagram to that thread's socket.
 * TakeNext is where the owner picks its next message, and GetMessage, PeekMessage and WaitMessage
 * are built around it. SendMessage leaves a shared item with the receiver and answers its own
 * incoming sends until that item is done. The registry's lock and a queue's lock are taken one
 * after the other, not one inside the other.
 */
#include "Messages.h"
#include "Streams.h"  // little-endian helpers of the datagram form

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <deque>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace plat {

namespace {

using Clock = std::chrono::steady_clock;

// The count is cut to the width of DWORD and so wraps around; compare two stamps by their unsigned
// difference.
DWORD TickNow() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch());
  return static_cast<DWORD>(ms.count());
}

class TQueue;

// A SendMessage in flight: answered by the receiver, which then wakes the
// sender's queue.
struct TSentItem {
  HWND Wnd = 0;
  UINT Msg = 0;
  WPARAM WParam = 0;
  LPARAM LParam = 0;
  LRESULT Result = 0;
  // Guards Result without a lock: the receiver writes Result and then sets this with release, the
  // sender reads Result only after seeing it with acquire.
  std::atomic<bool> Done{false};
  // Holds the sender's queue alive until Wake has run; once Done is set the sender may return, and
  // its thread may end, before the receiver gets that far.
  std::shared_ptr<TQueue> Sender;
};

struct TTimer {
  HWND Wnd = 0;
  UINT_PTR Id = 0;
  UINT Interval = 0;
  TIMERPROC Proc = nullptr;
  // When the next tick falls due. Taking a tick with removal, or setting the timer again, moves it
  // forward; a mere peek does not.
  Clock::time_point Due{};
};

// The queue of one thread. Other threads post into it under Lock and wake
// its owner through an eventfd; other processes post datagrams to its port.
class TQueue {
 public:
  explicit TQueue(DWORD threadId) : ThreadId(threadId) {}
  // The descriptors close with the last reference, not when the thread ends, so another thread
  // that found the queue earlier can still call Wake on it.
  ~TQueue() {
    if (WakeFd >= 0) ::close(WakeFd);
    if (PortFd >= 0) ::close(PortFd);
  }
  TQueue(const TQueue&) = delete;
  TQueue& operator=(const TQueue&) = delete;

  // Wakes add up in the eventfd's counter and one read takes them all, so a woken owner must look
  // through the whole queue, not expect one message per wake. A write refused because the counter
  // is full loses nothing: the descriptor is readable already.
  void Wake() const {
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(WakeFd, &one, sizeof one);
  }
  bool Post(const MSG& msg) {
    {
      std::lock_guard<std::mutex> guard(Lock);
      // Tested under the same lock CloseQueue sets it under, so nothing is added to a queue whose
      // thread has finished with it.
      if (Closed) return false;
      Posted.push_back(msg);
    }
    Wake();
    return true;
  }

  const DWORD ThreadId = 0;
  std::mutex Lock;
  std::deque<MSG> Posted;
  std::deque<std::shared_ptr<TSentItem>> Sent;
  // Under Lock too, since SetTimer, KillTimer and DeallocateHWnd may be called from a thread other
  // than the window's.
  std::vector<TTimer> Timers;
  bool QuitPosted = false;
  Integer QuitCode = 0;
  bool Closed = false;
  UINT_PTR NextTimerId = 1;
  int WakeFd = -1;
  // Stays -1 when the port could not be opened; the queue then works inside the process only.
  int PortFd = -1;
};

using PQueue = std::shared_ptr<TQueue>;

struct TWindow {
  // Shared so that a handler which deallocates its own window, or loses it to another thread,
  // lives on until its running call returns.
  std::shared_ptr<TWndMethod> Method;
  // Weak, so a window does not keep the queue of an ended thread alive.
  std::weak_ptr<TQueue> Queue;
};

struct TQueueRegistry {
  std::mutex Lock;
  std::unordered_map<DWORD, PQueue> Queues;
  std::unordered_map<HWND, TWindow> Windows;
  // Handles count up and are not given back, so a stale handle finds no window instead of a newer
  // one. Starting at 1 leaves 0 for no window.
  HWND NextWnd = 1;
};

TQueueRegistry* TheQueueRegistry = nullptr;

// A child process has only the forking thread; the queues it inherited are
// its parent's (their port is the parent's socket), so it drops them.
void ForgetParentQueues() {
  // The prepare handler took this lock before the fork, so that the tables were not copied in the
  // middle of a change. The child has to release its own copy.
  TheQueueRegistry->Lock.unlock();
  for (auto& [id, queue] : TheQueueRegistry->Queues) {
    queue->Closed = true;
    // This closes only the child's copy of the descriptor; the parent's socket stays bound. The -1
    // below keeps the destructor from closing the number a second time.
    if (queue->PortFd >= 0) ::close(queue->PortFd);
    queue->PortFd = -1;
  }
  TheQueueRegistry->Queues.clear();
  TheQueueRegistry->Windows.clear();
}

TQueueRegistry& QueueRegistry() {
  // Never destroyed: threads may still leave their queues during exit.
  static TQueueRegistry* registry = [] {
    // Made inside the static's initializer, so the registry exists once and the fork handlers are
    // registered once, after the pointer they use is set.
    TheQueueRegistry = new TQueueRegistry;
    ::pthread_atfork([] { TheQueueRegistry->Lock.lock(); }, [] { TheQueueRegistry->Lock.unlock(); },
                     ForgetParentQueues);
    return TheQueueRegistry;
  }();
  return *registry;
}

// --- the cross-process port ------------------------------------------------

constexpr uint32_t PortMagic = 0x47534D51;  // "QMSG"
// Four bytes of PortMagic, four of message number, eight of wParam and eight of lParam: 4 + 4 + 8
// + 8 = 24.
constexpr size_t DatagramSize = 24;

socklen_t PortAddress(DWORD threadId, sockaddr_un& address) {
  address = sockaddr_un{};
  address.sun_family = AF_UNIX;
  // Abstract namespace: the name starts with a zero byte and vanishes with
  // the socket, so no file is left behind.
  int len = std::snprintf(address.sun_path + 1, sizeof address.sun_path - 1, "qrv.msgq.%u",
                          static_cast<unsigned>(threadId));
  // In the abstract namespace each counted byte belongs to the name, so the length must cover the
  // leading zero and the text but no terminator. Thread 77 gives "qrv.msgq.77", 11 characters, so
  // 12 bytes past the offset of sun_path. Binder and sender both use this function and so agree.
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + len);
}

int OpenPort(DWORD threadId) {
  int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int on = 1;
  sockaddr_un address;
  socklen_t len = PortAddress(threadId, address);
  // Credentials are switched on before the bind, so no datagram can arrive at the name without the
  // ones FromOwnUser looks for.
  if (::setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0 ||
      ::bind(fd, reinterpret_cast<sockaddr*>(&address), len) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool PostToPort(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam) {
  Byte data[DatagramSize];
  StoreLE32(data, PortMagic);
  StoreLE32(data + 4, msg);
  StoreLE64(data + 8, wParam);
  StoreLE64(data + 16, static_cast<UInt64>(lParam));
  int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un address;
  socklen_t len = PortAddress(threadId, address);
  // True means the kernel took the datagram, not that the receiver kept it. With MSG_DONTWAIT a
  // full receiving socket gives false instead of blocking the poster, as does a name nobody is
  // bound to.
  ssize_t n = ::sendto(fd, data, sizeof data, MSG_NOSIGNAL | MSG_DONTWAIT,
                       reinterpret_cast<sockaddr*>(&address), len);
  ::close(fd);
  return n == static_cast<ssize_t>(sizeof data);
}

// Only processes of our own user may post to our threads.
bool FromOwnUser(msghdr& header) {
  for (cmsghdr* c = CMSG_FIRSTHDR(&header); c; c = CMSG_NXTHDR(&header, c)) {
    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS) {
      ucred cred;
      // Copied out because the control data is only a run of bytes, with no promise of ucred's
      // alignment.
      std::memcpy(&cred, CMSG_DATA(c), sizeof cred);
      return cred.uid == ::geteuid();
    }
  }
  return false;
}

// Moves the datagrams waiting at the port into the posted messages.
void DrainPort(TQueue& q) {
  if (q.PortFd < 0) return;
  for (;;) {
    // One byte more than a valid datagram: a longer one then reads as 25 bytes and fails the
    // length test, where a 24-byte buffer would cut it down to a matching size.
    Byte data[DatagramSize + 1];
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
    iovec io{data, sizeof data};
    msghdr header{};
    header.msg_iov = &io;
    header.msg_iovlen = 1;
    header.msg_control = control;
    header.msg_controllen = sizeof control;
    ssize_t n = ::recvmsg(q.PortFd, &header, MSG_DONTWAIT);
    if (n < 0) {
      // A signal only interrupts the read, so it is tried again. Other errors, among them the one
      // for an empty socket, end the draining.
      if (errno == EINTR) continue;
      return;
    }
    if (n != static_cast<ssize_t>(DatagramSize) || LoadLE32(data) != PortMagic || !FromOwnUser(header))
      continue;
    // hwnd keeps its 0, as the port carries thread messages only. The time is that of arrival
    // here, since the datagram has none.
    MSG msg;
    msg.message = LoadLE32(data + 4);
    msg.wParam = static_cast<WPARAM>(LoadLE64(data + 8));
    msg.lParam = static_cast<LPARAM>(LoadLE64(data + 16));
    msg.time = TickNow();
    std::lock_guard<std::mutex> guard(q.Lock);
    q.Posted.push_back(msg);
  }
}

// --- queues of threads ------------------------------------------------------

// The kernel's id of the calling thread, asked afresh: a forked child's
// thread has a new one.
DWORD OwnThreadId() { return static_cast<DWORD>(::gettid()); }

PQueue CreateQueue() {
  auto q = std::make_shared<TQueue>(OwnThreadId());
  q->WakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  // Without the eventfd nobody could wake the thread, so this failure is fatal to the call, while
  // a missing port is accepted below.
  if (q->WakeFd < 0) throw EOSError("Cannot create the message queue of a thread");
  q->PortFd = OpenPort(q->ThreadId);
  TQueueRegistry& r = QueueRegistry();
  std::lock_guard<std::mutex> guard(r.Lock);
  r.Queues[q->ThreadId] = q;
  return q;
}

void Complete(TSentItem& item, LRESULT result) {
  item.Result = result;
  // The order matters: the result, then the flag, then the wake. A sender woken before the flag
  // was set would find the item unfinished and go back to sleep.
  item.Done.store(true, std::memory_order_release);
  if (item.Sender) item.Sender->Wake();
}

// The end of a thread: its windows go, and senders waiting on it get 0.
void CloseQueue(const PQueue& q) {
  TQueueRegistry& r = QueueRegistry();
  {
    std::lock_guard<std::mutex> guard(r.Lock);
    auto it = r.Queues.find(q->ThreadId);
    // Erased only while the entry still names this queue, so one made later under the same thread
    // id stays.
    if (it != r.Queues.end() && it->second == q) r.Queues.erase(it);
    std::erase_if(r.Windows, [&](const auto& item) { return item.second.Queue.lock() == q; });
  }
  std::deque<std::shared_ptr<TSentItem>> pending;
  {
    std::lock_guard<std::mutex> guard(q->Lock);
    // SendMessage tests this under the same lock before it adds an item. So each item is either in
    // the list swapped out here and gets its 0, or is refused; no sender is left waiting.
    q->Closed = true;
    pending.swap(q->Sent);
  }
  for (auto& item : pending) Complete(*item, 0);
}

struct TQueueHolder {
  PQueue Queue;
  pid_t Pid = 0;
  ~TQueueHolder() {
    // In a forked child the holder may still name the parent's queue, which is not the child's to
    // close.
    if (Queue && Pid == ::getpid()) CloseQueue(Queue);
  }
};

thread_local TQueueHolder Holder;

PQueue CurrentQueue() {
  // The thread-local holder survives a fork, but its pid no longer fits; the child's first call
  // then makes a new queue under its own thread id.
  if (!Holder.Queue || Holder.Pid != ::getpid()) {
    Holder.Queue = CreateQueue();
    Holder.Pid = ::getpid();
  }
  return Holder.Queue;
}

// Reads the handler and the queue under one lock and hands out shared references, usable after the
// lock is gone. The answer is nil for an unknown window, and also when the window's queue no
// longer exists.
PQueue WindowQueue(HWND wnd, std::shared_ptr<TWndMethod>* method = nullptr) {
  TQueueRegistry& r = QueueRegistry();
  std::lock_guard<std::mutex> guard(r.Lock);
  auto it = r.Windows.find(wnd);
  if (it == r.Windows.end()) return nullptr;
  if (method) *method = it->second.Method;
  return it->second.Queue.lock();
}

// Called with no lock held, so the handler may post, send, set timers or deallocate windows. A
// handler that leaves Result alone answers 0.
LRESULT CallWindow(const std::shared_ptr<TWndMethod>& method, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!method || !*method) return 0;
  TMessage message{msg, wParam, lParam, 0};
  (*method)(message);
  return message.Result;
}

// Answers the messages other threads sent to this queue's windows.
void DispatchSent(TQueue& q) {
  for (;;) {
    std::shared_ptr<TSentItem> item;
    {
      // One item is taken out under the lock and answered without it. The handler may pump
      // messages itself, and the nested call then simply goes on with the next item.
      std::lock_guard<std::mutex> guard(q.Lock);
      if (q.Sent.empty()) return;
      item = std::move(q.Sent.front());
      q.Sent.pop_front();
    }
    std::shared_ptr<TWndMethod> method;
    // Looked up now rather than at the send: if the window was deallocated in between, method
    // stays empty and the sender gets 0.
    WindowQueue(item->Wnd, &method);
    try {
      Complete(*item, CallWindow(method, item->Msg, item->WParam, item->LParam));
    } catch (...) {
      // The sender must get an answer before the exception moves on, or it would wait for good.
      Complete(*item, 0);
      throw;
    }
  }
}

bool Matches(const MSG& msg, HWND wnd, UINT filterMin, UINT filterMax) {
  if (msg.message == WM_QUIT) return true;
  if (wnd != 0 && msg.hwnd != wnd) return false;
  // Two zeros mean no range. A range of 0x0400 to 0x04FF lets 0x0400 through and holds WM_TIMER,
  // 0x0113, back.
  if (filterMin == 0 && filterMax == 0) return true;
  return msg.message >= filterMin && msg.message <= filterMax;
}

// Needs q.Lock held by the caller. Of the expired timers that pass the filter it takes the one
// longest overdue, so a short interval cannot crowd out the others.
bool TakeTimer(TQueue& q, MSG& msg, HWND wnd, UINT filterMin, UINT filterMax, bool remove) {
  MSG probe;
  probe.message = WM_TIMER;
  const auto now = Clock::now();
  TTimer* due = nullptr;
  for (auto& timer : q.Timers) {
    probe.hwnd = timer.Wnd;
    if (timer.Due <= now && Matches(probe, wnd, filterMin, filterMax) && (!due || timer.Due < due->Due))
      due = &timer;
  }
  if (!due) return false;
  msg = MSG{due->Wnd, WM_TIMER, due->Id, reinterpret_cast<LPARAM>(due->Proc), TickNow()};
  // Counted from now, not from the old Due, so missed ticks collapse into one: a 100 ms timer due
  // at 1000 but taken at 1350 is next due at 1450.
  if (remove) due->Due = now + std::chrono::milliseconds(due->Interval);
  return true;
}

// The next message in the order: sent (answered here), posted, quit, timer.
bool TakeNext(TQueue& q, MSG& msg, HWND wnd, UINT filterMin, UINT filterMax, bool remove) {
  // Both calls take q.Lock themselves, and DispatchSent runs handlers, so they must come before
  // the guard below.
  DispatchSent(q);
  DrainPort(q);
  std::lock_guard<std::mutex> guard(q.Lock);
  for (auto it = q.Posted.begin(); it != q.Posted.end(); ++it) {
    if (Matches(*it, wnd, filterMin, filterMax)) {
      msg = *it;
      if (remove) q.Posted.erase(it);
      return true;
    }
  }
  // Reached when no posted message passes the filter. Keeping quit as a flag outside Posted is
  // what makes it come after messages posted later than PostQuitMessage.
  if (q.QuitPosted) {
    msg = MSG{0, WM_QUIT, static_cast<WPARAM>(q.QuitCode), 0, TickNow()};
    if (remove) q.QuitPosted = false;
    return true;
  }
  return TakeTimer(q, msg, wnd, filterMin, filterMax, remove);
}

// Milliseconds to the next timer; -1 without timers.
Integer NextTimerWait(TQueue& q) {
  std::lock_guard<std::mutex> guard(q.Lock);
  if (q.Timers.empty()) return -1;
  auto due = q.Timers.front().Due;
  for (const auto& timer : q.Timers) due = std::min(due, timer.Due);
  // Rounded up: with 0.3 ms left a wait of 0 would make the caller spin until the timer is due,
  // while 1 sleeps past it.
  auto left = std::chrono::ceil<std::chrono::milliseconds>(due - Clock::now()).count();
  return left > 0 ? static_cast<Integer>(std::min<int64_t>(left, 0x7FFFFFFF)) : 0;
}

// Sleeps until something is posted, sent, arrives at the port or timeoutMs
// passes.
void WaitQueue(TQueue& q, Integer timeoutMs) {
  pollfd fds[2] = {{q.WakeFd, POLLIN, 0}, {q.PortFd, POLLIN, 0}};
  int count = q.PortFd >= 0 ? 2 : 1;
  // May return early, for instance on a signal, so the callers loop and look again. Reading the
  // eventfd resets it before they look, so a wake arriving later still ends the next sleep. The
  // port is left for DrainPort to read.
  if (::poll(fds, count, timeoutMs) > 0 && (fds[0].revents & POLLIN)) {
    uint64_t value = 0;
    [[maybe_unused]] ssize_t n = ::read(q.WakeFd, &value, sizeof value);
  }
}

// A negative wait means no limit, so it yields to the other: -1 and 40 give 40, and only two
// negatives wait without end.
Integer MinWait(Integer a, Integer b) {
  if (a < 0) return b;
  if (b < 0) return a;
  return std::min(a, b);
}

}  // namespace

bool PostThreadMessage(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam) {
  PQueue q;
  {
    TQueueRegistry& r = QueueRegistry();
    std::lock_guard<std::mutex> guard(r.Lock);
    auto it = r.Queues.find(threadId);
    if (it != r.Queues.end()) q = it->second;
  }
  if (q) return q->Post(MSG{0, msg, wParam, lParam, TickNow()});
  return PostToPort(threadId, msg, wParam, lParam);
}

bool PostMessage(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  PQueue q = WindowQueue(wnd);
  return q && q->Post(MSG{wnd, msg, wParam, lParam, TickNow()});
}

LRESULT SendMessage(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  std::shared_ptr<TWndMethod> method;
  PQueue target = WindowQueue(wnd, &method);
  if (!target) return 0;
  PQueue own = CurrentQueue();
  // A direct call, since a thread waiting for its own queue would have nobody to answer it.
  if (target == own) return CallWindow(method, msg, wParam, lParam);
  auto item = std::make_shared<TSentItem>();
  item->Wnd = wnd;
  item->Msg = msg;
  item->WParam = wParam;
  item->LParam = lParam;
  item->Sender = own;
  {
    std::lock_guard<std::mutex> guard(target->Lock);
    if (target->Closed) return 0;
    target->Sent.push_back(item);
  }
  target->Wake();
  while (!item->Done.load(std::memory_order_acquire)) {
    DispatchSent(*own);
    // Done is tested again because a handler run by DispatchSent may have waited on this same
    // queue and used up the wake meant for this item. Sleeping without the test could then last
    // forever.
    if (!item->Done.load(std::memory_order_acquire)) WaitQueue(*own, -1);
  }
  return item->Result;
}

Integer GetMessage(MSG& msg, HWND wnd, UINT filterMin, UINT filterMax) {
  PQueue q = CurrentQueue();
  while (!TakeNext(*q, msg, wnd, filterMin, filterMax, true)) WaitQueue(*q, NextTimerWait(*q));
  return msg.message == WM_QUIT ? 0 : 1;
}

bool PeekMessage(MSG& msg, HWND wnd, UINT filterMin, UINT filterMax, UINT removeMsg) {
  PQueue q = CurrentQueue();
  return TakeNext(*q, msg, wnd, filterMin, filterMax, (removeMsg & PM_REMOVE) != 0);
}

bool WaitMessage(Integer timeoutMs) {
  PQueue q = CurrentQueue();
  // Fixed once, so that wakes which bring no message do not stretch the total wait.
  const auto deadline = Clock::now() + std::chrono::milliseconds(std::max<Integer>(timeoutMs, 0));
  MSG msg;
  for (;;) {
    // Looks without removing, though sent messages are answered on the way. It comes before the
    // time check, so a timeout of 0 still looks once.
    if (TakeNext(*q, msg, 0, 0, 0, false)) return true;
    Integer left = -1;
    if (timeoutMs >= 0) {
      auto ms = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (ms <= 0) return false;
      left = static_cast<Integer>(ms);
    }
    WaitQueue(*q, MinWait(left, NextTimerWait(*q)));
  }
}

LRESULT DispatchMessage(const MSG& msg) {
  // TakeTimer carries the timer's procedure in lParam; a timer without one falls through to the
  // window's handler.
  if (msg.message == WM_TIMER && msg.lParam != 0) {
    reinterpret_cast<TIMERPROC>(msg.lParam)(msg.hwnd, WM_TIMER, msg.wParam, TickNow());
    return 0;
  }
  if (msg.hwnd == 0) return 0;
  std::shared_ptr<TWndMethod> method;
  WindowQueue(msg.hwnd, &method);
  return CallWindow(method, msg.message, msg.wParam, msg.lParam);
}

void PostQuitMessage(Integer exitCode) {
  PQueue q = CurrentQueue();
  std::lock_guard<std::mutex> guard(q->Lock);
  // No Wake is needed: the queue is the calling thread's own, so its owner is not asleep.
  q->QuitPosted = true;
  q->QuitCode = exitCode;
}

UINT_PTR SetTimer(HWND wnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc) {
  PQueue q = wnd ? WindowQueue(wnd) : CurrentQueue();
  if (!q) return 0;
  constexpr UINT MinimumInterval = 10;
  elapseMs = std::max(elapseMs, MinimumInterval);
  {
    std::lock_guard<std::mutex> guard(q->Lock);
    if (q->Closed) return 0;
    auto same = [&](const TTimer& t) { return t.Wnd == wnd && t.Id == id; };
    if (wnd == 0) {
      // The caller's id is ignored here. Once the counter wraps it could meet 0 or an id still
      // running, and both are skipped.
      do id = q->NextTimerId++;
      while (id == 0 || std::any_of(q->Timers.begin(), q->Timers.end(), same));
    }
    TTimer timer{wnd, id, elapseMs, proc, Clock::now() + std::chrono::milliseconds(elapseMs)};
    // A timer with the same window and id is replaced and starts its interval afresh.
    auto it = std::find_if(q->Timers.begin(), q->Timers.end(), same);
    if (it != q->Timers.end())
      *it = timer;
    else
      q->Timers.push_back(timer);
  }
  // The owner may be asleep with a wait worked out from the old timers; waking it makes it reckon
  // with this one.
  q->Wake();
  // A window's timer may have the id 0, but 0 is also the answer for failure, so 1 is returned
  // while the timer stays stored under 0.
  return id != 0 ? id : 1;
}

bool KillTimer(HWND wnd, UINT_PTR id) {
  PQueue q = wnd ? WindowQueue(wnd) : CurrentQueue();
  if (!q) return false;
  std::lock_guard<std::mutex> guard(q->Lock);
  // TakeTimer makes a WM_TIMER only when it is asked for one, so no tick of the killed timer is
  // left among the posted messages.
  return std::erase_if(q->Timers, [&](const TTimer& t) { return t.Wnd == wnd && t.Id == id; }) > 0;
}

HWND AllocateHWnd(TWndMethod method) {
  // Fetched before the registry is locked: the first call creates the queue, and CreateQueue takes
  // that same non-recursive lock.
  PQueue q = CurrentQueue();
  TQueueRegistry& r = QueueRegistry();
  std::lock_guard<std::mutex> guard(r.Lock);
  HWND wnd = r.NextWnd++;
  r.Windows[wnd] = TWindow{std::make_shared<TWndMethod>(std::move(method)), q};
  return wnd;
}

void DeallocateHWnd(HWND wnd) {
  PQueue q;
  {
    TQueueRegistry& r = QueueRegistry();
    std::lock_guard<std::mutex> guard(r.Lock);
    auto it = r.Windows.find(wnd);
    if (it == r.Windows.end()) return;
    q = it->second.Queue.lock();
    // The entry goes first, so new lookups fail before the queue is cleaned. Items already in Sent
    // stay there, and DispatchSent answers them with 0.
    r.Windows.erase(it);
  }
  if (!q) return;
  std::lock_guard<std::mutex> guard(q->Lock);
  std::erase_if(q->Timers, [&](const TTimer& t) { return t.Wnd == wnd; });
  std::erase_if(q->Posted, [&](const MSG& m) { return m.hwnd == wnd; });
}

bool IsWindow(HWND wnd) {
  TQueueRegistry& r = QueueRegistry();
  std::lock_guard<std::mutex> guard(r.Lock);
  return r.Windows.count(wnd) > 0;
}

}  // namespace plat
