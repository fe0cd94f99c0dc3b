// Counts of live objects of classes made and freed by the hundred thousand
// (tree nodes, string lists). One shared atomic touched twice per object
// costs a locked instruction each time and bounces its cache line between
// the cores of every thread that builds trees; here each thread adds to a
// slot of its own with plain loads and stores, and a read sums the slots.
//
// What stays true:
// 1. A slot is written only by the thread that holds it; readers load it
//    relaxed, so a count read while other threads work is a snapshot, and
//    exact when they are quiet (as the old counter was).
// 2. A slot outlives its thread: an object made on one thread and freed on
//    another adds one to the first slot and takes one from the second, so
//    only the sum of all slots means anything. A thread that ends hands its
//    slots, values kept, to the next thread that starts; the number of slot
//    blocks is the highest number of threads alive at once.
// 3. Each counter has a fixed slot number below and is a constant-
//    initialised static, so objects made while static objects are still
//    being built count in the right slot.
#pragma once
#include "SysTypes.h"

#include <atomic>

namespace qrv {

// The slot of each counted class.
constexpr plat::Integer LiveNodesSlot = 0;           // TXMLNodes
constexpr plat::Integer LiveStringListsSlot = 1;     // TAnsiStrings
constexpr plat::Integer LiveProjectObjectsSlot = 2;  // TProjectObject
constexpr plat::Integer LiveComponentsSlot = 3;      // TProjectComponent
constexpr plat::Integer LiveItemsSlot = 4;           // TItems
constexpr plat::Integer LiveStreamsSlot = 5;         // TProjectStream
constexpr plat::Integer LiveProcessorsSlot = 6;      // the script machine's processors
constexpr plat::Integer LiveSegmentsSlot = 7;        // its code segments
constexpr plat::Integer LiveCompilersSlot = 8;       // its compilers
constexpr plat::Integer MaxLiveCounters = 9;

namespace live_detail {
// The calling thread's slots, nullptr until its first count. Counting runs
// twice for every node and list made and freed, so the common case is
// inline: one load at a fixed offset from the thread pointer (the initial-
// exec model; constant initialised, so no call to set it up either).
extern thread_local constinit std::atomic<plat::Int64>* GThreadCounts __attribute__((tls_model("initial-exec")));
}  // namespace live_detail

class TLiveCounter {
 public:
  constexpr explicit TLiveCounter(plat::Integer slot) : FIndex(slot) {}
  TLiveCounter(const TLiveCounter&) = delete;
  TLiveCounter& operator=(const TLiveCounter&) = delete;

  void Increment() { Add(1); }
  void Decrement() { Add(-1); }
  // Objects made or freed together without a count each.
  void AddMany(plat::Int64 delta) { Add(delta); }
  // The sum over every thread's slot.
  plat::Integer Value() const;

 private:
  void Add(plat::Int64 delta) {
    if (std::atomic<plat::Int64>* counts = live_detail::GThreadCounts) {
      std::atomic<plat::Int64>& slot = counts[FIndex];
      slot.store(slot.load(std::memory_order_relaxed) + delta, std::memory_order_relaxed);
    } else {
      AddFirst(delta);
    }
  }
  // A thread's first count (takes its slots) or one after its end.
  void AddFirst(plat::Int64 delta);

  plat::Integer FIndex = 0;
};

}  // namespace qrv
