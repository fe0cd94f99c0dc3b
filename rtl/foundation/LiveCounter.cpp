#include "LiveCounter.h"

namespace qrv {

namespace {

// One thread's slots of every counter, on a cache line of their own so two
// threads counting never share one.
struct alignas(64) TLiveSlots {
  std::atomic<plat::Int64> Counts[MaxLiveCounters] = {};
  std::atomic<bool> InUse{false};
  TLiveSlots* Next = nullptr;
};

// Every block ever made, newest first. Blocks are never freed: a block whose
// thread ended still holds that thread's share of the counts.
std::atomic<TLiveSlots*> GBlocks{nullptr};

// Counts that arrive while a thread is being torn down, after its block went
// back to the list; rare, so a shared atomic does.
std::atomic<plat::Int64> GLateCounts[MaxLiveCounters] = {};

// The initial-exec model reads these at a fixed offset from the thread
// pointer instead of asking the loader where they are each time.
thread_local constinit TLiveSlots* GThreadSlots __attribute__((tls_model("initial-exec"))) = nullptr;
thread_local constinit bool GThreadEnded __attribute__((tls_model("initial-exec"))) = false;

TLiveSlots* TakeBlock() {
  for (TLiveSlots* b = GBlocks.load(std::memory_order_acquire); b; b = b->Next) {
    bool idle = false;
    if (b->InUse.compare_exchange_strong(idle, true, std::memory_order_acquire)) return b;
  }
  auto* b = new TLiveSlots();
  b->InUse.store(true, std::memory_order_relaxed);
  b->Next = GBlocks.load(std::memory_order_relaxed);
  while (!GBlocks.compare_exchange_weak(b->Next, b, std::memory_order_release, std::memory_order_relaxed)) {
  }
  return b;
}

// Gives the thread's block back when the thread ends; the values stay in it.
struct TBlockRelease {
  ~TBlockRelease() {
    if (GThreadSlots) GThreadSlots->InUse.store(false, std::memory_order_release);
    GThreadSlots = nullptr;
    live_detail::GThreadCounts = nullptr;
    GThreadEnded = true;
  }
};

TLiveSlots* ThreadSlots() {
  if (GThreadSlots || GThreadEnded) return GThreadSlots;
  thread_local TBlockRelease release;
  GThreadSlots = TakeBlock();
  live_detail::GThreadCounts = GThreadSlots->Counts;
  return GThreadSlots;
}

}  // namespace

thread_local constinit std::atomic<plat::Int64>* live_detail::GThreadCounts __attribute__((tls_model("initial-exec"))) = nullptr;

void TLiveCounter::AddFirst(plat::Int64 delta) {
  TLiveSlots* slots = ThreadSlots();
  if (!slots) {
    GLateCounts[FIndex].fetch_add(delta, std::memory_order_relaxed);
    return;
  }
  std::atomic<plat::Int64>& slot = slots->Counts[FIndex];
  slot.store(slot.load(std::memory_order_relaxed) + delta, std::memory_order_relaxed);
}

plat::Integer TLiveCounter::Value() const {
  plat::Int64 sum = GLateCounts[FIndex].load(std::memory_order_relaxed);
  for (TLiveSlots* b = GBlocks.load(std::memory_order_acquire); b; b = b->Next)
    sum += b->Counts[FIndex].load(std::memory_order_relaxed);
  return static_cast<plat::Integer>(sum);
}

}  // namespace qrv
