#include "XMLTreeArena.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <new>
#include <sanitizer/asan_interface.h>
#include <thread>

namespace qrv {

// A block of slots; the slots follow the header, which is padded so they
// keep the slot alignment.
struct alignas(TNodeArena::HeaderSize) TNodeArena::TBlock {
  TBlock* Next = nullptr;
  size_t Bytes = 0;
};

namespace {

constexpr size_t RoundToHeader(size_t size) {
  return (size + TNodeArena::HeaderSize - 1) / TNodeArena::HeaderSize * TNodeArena::HeaderSize;
}

TNodeArena*& SlotOwner(void* slot) { return *static_cast<TNodeArena**>(slot); }

// Taking slots is meant for one thread, but code that lets threads add
// children under different parents of one shared tree was safe before
// nodes had arenas, and must stay so. Locks are picked by the arena's
// address from a small table: an uncontended lock is one exchange, and
// arenas sharing a lock only matter when two threads take slots at once.
struct alignas(64) TArenaLock {
  std::atomic<bool> Busy{false};
};
TArenaLock GArenaLocks[64];

class TArenaGuard {
 public:
  explicit TArenaGuard(const void* arena)
      : FLock(GArenaLocks[(reinterpret_cast<uintptr_t>(arena) / alignof(std::max_align_t)) % std::size(GArenaLocks)]) {
    while (FLock.Busy.exchange(true, std::memory_order_acquire))
      while (FLock.Busy.load(std::memory_order_relaxed)) std::this_thread::yield();
  }
  ~TArenaGuard() { FLock.Busy.store(false, std::memory_order_release); }
  TArenaGuard(const TArenaGuard&) = delete;
  TArenaGuard& operator=(const TArenaGuard&) = delete;

 private:
  TArenaLock& FLock;
};

}  // namespace

TNodeArena::TNodeArena(size_t slotSize) : FSlotSize(RoundToHeader(slotSize) + HeaderSize) {}

TNodeArena::~TNodeArena() {
  while (FBlocks) {
    TBlock* next = FBlocks->Next;
    ASAN_UNPOISON_MEMORY_REGION(FBlocks, FBlocks->Bytes);
    FBlocks->~TBlock();
    ::operator delete(static_cast<void*>(FBlocks));
    FBlocks = next;
  }
}

void TNodeArena::AddBlock() {
  size_t most = std::max<size_t>(1, (MaxBlockBytes - sizeof(TBlock)) / FSlotSize);
  size_t slots = std::min(FNextBlockSlots, most);
  size_t bytes = sizeof(TBlock) + slots * FSlotSize;
  auto* block = new (::operator new(bytes)) TBlock{FBlocks, bytes};
  FBlocks = block;
  ++FBlockCount;
  FNext = reinterpret_cast<char*>(block) + sizeof(TBlock);
  FEnd = reinterpret_cast<char*>(block) + bytes;
  if (FNextBlockSlots < most) FNextBlockSlots *= 2;
}

void* TNodeArena::Allocate() {
  TArenaGuard guard(this);
  // The shared list is looked at (a plain load) before it is taken over
  // (an exchange), so carving fresh slots costs no atomic operation.
  if (!FReady && FReturned.load(std::memory_order_relaxed))
    FReady = FReturned.exchange(nullptr, std::memory_order_acquire);
  void* slot = nullptr;
  if (FReady) {
    slot = FReady;
    FReady = FReady->Next;
  } else {
    if (static_cast<size_t>(FEnd - FNext) < FSlotSize) AddBlock();
    slot = FNext;
    FNext += FSlotSize;
  }
  ++FHandedOut;
  ASAN_UNPOISON_MEMORY_REGION(slot, FSlotSize);
  return slot;
}

void TNodeArena::Release() {
  plat::Int64 handedOut = 0;
  {
    TArenaGuard guard(this);
    FOwned.store(false, std::memory_order_relaxed);
    handedOut = FHandedOut;
  }
  Unused(OwnerBias - handedOut);
}

void TNodeArena::Unused(plat::Int64 count) noexcept {
  if (FInUse.fetch_sub(count, std::memory_order_acq_rel) == count) delete this;
}

void TNodeArena::Return(void* slot) noexcept {
  // A slot of an arena nobody takes from any more is not worth keeping:
  // it goes with the blocks when the last slot does. The body is marked
  // dead before the slot is shared: the owner may take it at once.
  ASAN_POISON_MEMORY_REGION(static_cast<char*>(slot) + HeaderSize, FSlotSize - HeaderSize);
  if (FOwned.load(std::memory_order_relaxed)) {
    auto* free = new (slot) TFreeSlot{FReturned.load(std::memory_order_relaxed)};
    while (!FReturned.compare_exchange_weak(free->Next, free, std::memory_order_release, std::memory_order_relaxed)) {
    }
  }
  Unused(1);
}

void* TNodeArena::AllocateSlot(size_t size, TNodeArena* arena) {
  if (arena && RoundToHeader(size) + HeaderSize > arena->FSlotSize) arena = nullptr;
  void* slot = arena ? arena->Allocate() : ::operator new(size + HeaderSize);
  SlotOwner(slot) = arena;
  return static_cast<char*>(slot) + HeaderSize;
}

void TNodeArena::FreeSlot(void* object) noexcept {
  if (!object) return;
  void* slot = static_cast<char*>(object) - HeaderSize;
  if (TNodeArena* arena = SlotOwner(slot))
    arena->Return(slot);
  else
    ::operator delete(slot);
}

}  // namespace qrv
