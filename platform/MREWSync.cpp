#include "MREWSync.h"

#include "Invariants.h"

#include <algorithm>
#include <climits>

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace plat {

namespace {

// The locks the calling thread holds, most recent last. A thread holds few
// locks at a time: they fit the table inline, and a short scan from the end
// finds an entry. The table is constant-initialised and trivially
// destructible, so reaching it costs no initialisation check; the heap
// block of a thread that once held more locks goes when it holds none.
constexpr Integer kInlineHolds = 16;

struct THoldTable {
  TMREWSync::THold Inline[kInlineHolds]{};
  TMREWSync::THold* Heap = nullptr;
  Integer Count = 0;
  Integer Capacity = 0;   // of Heap
  DWORD ThreadID = 0;     // the thread's own identifier, once asked for
  TMREWSync::THold* Items() { return Heap ? Heap : Inline; }
};

// The initial-exec model makes the table one offset from the thread
// pointer. This library is linked by the programs themselves; even if a
// program only loaded it later, the table is small enough for the spare
// static thread storage the loader keeps for such libraries.
thread_local constinit THoldTable tHolds __attribute__((tls_model("initial-exec")));

std::uint64_t NextSerial() {
  static std::atomic<std::uint64_t> serial{0};
  return serial.fetch_add(1, std::memory_order_relaxed) + 1;
}

// The functions of the table take it as a reference, so that one operation
// of the lock looks the thread's storage up once.
inline TMREWSync::THold* FindHold(THoldTable& table, std::uint64_t serial) {
  TMREWSync::THold* items = table.Items();
  for (Integer i = table.Count - 1; i >= 0; --i)
    if (items[i].Serial == serial) return &items[i];
  return nullptr;
}

// Doubles the table; a thread seldom holds this many locks at once.
[[gnu::noinline, gnu::cold]] void GrowHolds(THoldTable& table) {
  const Integer capacity = table.Heap ? table.Capacity : kInlineHolds;
  auto* grown = new TMREWSync::THold[static_cast<size_t>(capacity) * 2];
  std::copy(table.Items(), table.Items() + table.Count, grown);
  delete[] table.Heap;
  table.Heap = grown;
  table.Capacity = capacity * 2;
}

[[gnu::noinline, gnu::cold]] void FreeHolds(THoldTable& table) {
  delete[] table.Heap;
  table.Heap = nullptr;
  table.Capacity = 0;
}

inline TMREWSync::THold& AddHold(THoldTable& table, std::uint64_t serial) {
  if (table.Count == (table.Heap ? table.Capacity : kInlineHolds)) GrowHolds(table);
  TMREWSync::THold& hold = table.Items()[table.Count++];
  hold = TMREWSync::THold{serial, 0, 0};
  return hold;
}

inline void DropHold(THoldTable& table, TMREWSync::THold* hold) {
  *hold = table.Items()[--table.Count];
  if (table.Count == 0 && table.Heap) FreeHolds(table);
}

// Sleeping on the lock word: the kernel checks that it still holds the
// value seen, so a wake between the look and the sleep is not lost.
void SleepOn(std::atomic<std::uint32_t>& word, std::uint32_t seen) {
  ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAIT_PRIVATE, seen, nullptr, nullptr, 0);
}

void WakeAll(std::atomic<std::uint32_t>& word) {
  ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

// Holds of the lock are short: a waiter first watches the word for a
// while, which spares the two trips through the kernel when the holder
// leaves soon. The watch is kept short: with eight threads at mostly reads,
// a hundred pauses doubled the time per operation and burned five times the
// CPU of a plain shared mutex, while a handful catches most quick releases.
constexpr int kSpins = 16;

inline void Relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

template <class F>
bool SpinUntil(F&& done) {
  for (int i = 0; i < kSpins; ++i) {
    if (done()) return true;
    Relax();
  }
  return done();
}

DWORD OwnThreadID(THoldTable& table) {
  if (table.ThreadID == 0) table.ThreadID = GetCurrentThreadId();
  return table.ThreadID;
}

}  // namespace

TMREWSync::TMREWSync() : FSerial(NextSerial()) {}

TMREWSync::~TMREWSync() = default;

TMREWSync::THold* TMREWSync::Find() const { return FindHold(tHolds, FSerial); }

void TMREWSync::CheckInvariants() const {
  THoldTable& table = tHolds;
  Integer mine = 0;
  for (Integer i = 0; i < table.Count; ++i) {
    const THold& h = table.Items()[i];
    if (h.Serial != FSerial) continue;
    ++mine;
    QRV_INVARIANT(h.Reads > 0 || h.Writes > 0, "TMREWSync 1");
    QRV_INVARIANT(h.Reads >= 0 && h.Writes >= 0, "TMREWSync 5");
    if (h.Writes > 0) QRV_INVARIANT(FWriterThreadID.load() == OwnThreadID(table), "TMREWSync 2");
  }
  QRV_INVARIANT(mine <= 1, "TMREWSync 1");
  const std::uint32_t state = FState.load();
  QRV_INVARIANT(((state & kWriter) != 0) == (FWriterThreadID.load() != 0), "TMREWSync 2");
  QRV_INVARIANT(((state & kWritersWait) != 0) == (FWaitingWriters > 0), "TMREWSync 4");
  QRV_INVARIANT(FWaitingWriters >= 0 && FWaitingReaders.load() >= 0, "TMREWSync 5");
}

// ---- reads

// A writer holds the lock or waits for it: watch the gate for a while, then
// flag the sleep on the lock word, so the writer that opens the gate knows
// to wake the sleepers.
void TMREWSync::WaitForShare() {
  FWaitingReaders.fetch_add(1);
  std::uint32_t state = FState.load();
  for (;;) {
    if ((state & kGate) == 0) {
      if (FState.compare_exchange_weak(state, state + 1, std::memory_order_acquire)) break;
      continue;
    }
    if (SpinUntil([&] { return ((state = FState.load(std::memory_order_relaxed)) & kGate) == 0; })) continue;
    if ((state & kReadersWait) == 0) {
      if (!FState.compare_exchange_weak(state, state | kReadersWait)) continue;
      state |= kReadersWait;
    }
    SleepOn(FState, state);
    state = FState.load();
  }
  FWaitingReaders.fetch_sub(1);
}

// One share less; the last one out before a waiting writer wakes it. The
// writer looks at the count under FLock, so taking FLock before the notice
// means the writer either sees the count at zero or is already asleep.
inline void TMREWSync::ReleaseShare() {
  const std::uint32_t before = FState.fetch_sub(1, std::memory_order_release);
  if ((before & kShares) == 1 && (before & kWritersWait) != 0) WakeWriters();
}

void TMREWSync::WakeWriters() {
  std::lock_guard<std::mutex> lock(FLock);
  FWritersCanGo.notify_all();
}

// One step that cannot fail under contention, as a compare-exchange loop
// would; a reader that finds the gate shut backs its share out again.
// Inline on purpose: this is the whole of an uncontended read.
inline bool TMREWSync::TryShare() {
  if ((FState.fetch_add(1, std::memory_order_acquire) & kGate) == 0) return true;
  ReleaseShare();
  return false;
}

void TMREWSync::BeginRead() {
  THoldTable& table = tHolds;
  if (THold* h = FindHold(table, FSerial)) {  // already reads or writes: never blocks
    ++h->Reads;
    return;
  }
  if (!TryShare()) WaitForShare();
  AddHold(table, FSerial).Reads = 1;
}

void TMREWSync::EndRead() {
  THoldTable& table = tHolds;
  THold* h = FindHold(table, FSerial);
  if (!h || h->Reads == 0) throw EInvalidOperation("EndRead without BeginRead");
  if (--h->Reads > 0 || h->Writes > 0) return;  // nested, or reading inside a write
  // The share goes first: the atomic step then waits for no stores of the
  // table's own.
  ReleaseShare();
  DropHold(table, h);
}

// ---- writes

// The thread's entry is made writing and the grant is counted.
// Only the holder of the write lock changes these, so plain stores do;
// the grant that made it the holder orders them.
void TMREWSync::Granted(THold& hold) {
  hold.Writes = 1;
  FWriterThreadID.store(OwnThreadID(tHolds), std::memory_order_relaxed);
  FRevisionLevel.store(FRevisionLevel.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

bool TMREWSync::BeginWrite() {
  THoldTable& table = tHolds;
  THold* h = FindHold(table, FSerial);
  if (h && h->Writes > 0) {
    ++h->Writes;
    return true;
  }
  bool unchanged = true;
  std::uint32_t free = 0;
  if (!h && FState.compare_exchange_strong(free, kWriter)) {
    Granted(AddHold(table, FSerial));
  } else {
    unchanged = WaitForWrite(h != nullptr);
    // Nothing was added to this thread's table meanwhile, so h still points
    // at its entry.
    Granted(h ? *h : AddHold(table, FSerial));
  }
#ifndef NDEBUG
  std::lock_guard<std::mutex> lock(FLock);
  QRV_CHECK_INVARIANTS();
#endif
  return unchanged;
}

// The slow way in: queue on FLock until no writer holds the lock and no
// read share is left. An upgrading thread gives its share up while it waits.
bool TMREWSync::WaitForWrite(bool upgrade) {
  std::unique_lock<std::mutex> lock(FLock);
  // The revision is read before the writer flag is looked at (by the step
  // that raises the writers-wait flag): a writer that gets in after that
  // step has moved the revision on by the grant.
  const Cardinal seen = FRevisionLevel.load(std::memory_order_acquire);
  ++FWaitingWriters;
  bool unchanged = (FState.fetch_or(kWritersWait) & kWriter) == 0;
  // An upgrade that gives up the last share lets an earlier waiting writer go.
  if (upgrade && (FState.fetch_sub(1, std::memory_order_release) & kShares) == 1 && FWaitingWriters > 1)
    FWritersCanGo.notify_all();
  // With the gate shut the readers drain; watch them go before sleeping.
  auto free = [this] { return (FState.load(std::memory_order_acquire) & (kWriter | kShares)) == 0; };
  lock.unlock();
  SpinUntil(free);
  lock.lock();
  FWritersCanGo.wait(lock, free);
  // Neither readers nor the fast way in pass the writers-wait flag, so the
  // lock is still free here.
  FState.fetch_or(kWriter);
  if (--FWaitingWriters == 0) FState.fetch_and(~kWritersWait);
  return unchanged && FRevisionLevel.load() == seen;
}

void TMREWSync::EndWrite() {
  THoldTable& table = tHolds;
  THold* h = FindHold(table, FSerial);
  if (!h || h->Writes == 0) throw EInvalidOperation("EndWrite without BeginWrite");
  if (--h->Writes > 0) return;
  const bool keepShare = h->Reads > 0;  // back to the read lock it held before the upgrade
  LeaveWrite(keepShare);
  if (!keepShare) DropHold(table, h);
}

void TMREWSync::LeaveWrite(bool keepShare) {
  FWriterThreadID.store(0, std::memory_order_relaxed);
  const std::uint32_t share = keepShare ? 1 : 0;
  std::uint32_t alone = kWriter;
  if (FState.compare_exchange_strong(alone, share, std::memory_order_release)) return;  // nobody waits
  std::lock_guard<std::mutex> lock(FLock);
  // Clears the writer flag and adds the kept share in one step (the flag is
  // set, so the unsigned difference cannot borrow from other bits).
  FState.fetch_add(share - kWriter, std::memory_order_release);
  if (FWaitingWriters > 0) {
    FWritersCanGo.notify_all();
    return;
  }
  // No writer is left, so the gate is open now and no reader flags a new
  // sleep; those already asleep are woken together.
  if ((FState.fetch_and(~kReadersWait) & kReadersWait) != 0) WakeAll(FState);
}

// ---- tracing

Integer TMREWSync::ReadDepth() const {
  const THold* h = Find();
  return h ? h->Reads : 0;
}

Integer TMREWSync::WriteDepth() const {
  const THold* h = Find();
  return h ? h->Writes : 0;
}

Integer TMREWSync::ReaderCount() const { return static_cast<Integer>(FState.load() & kShares); }

Integer TMREWSync::WaitingWriters() const {
  std::lock_guard<std::mutex> lock(FLock);
  return FWaitingWriters;
}

}  // namespace plat
