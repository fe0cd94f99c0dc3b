#include "XMLTreeArena.h"

#include <algorithm>
#include <new>
#include <sanitizer/asan_interface.h>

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
  FOwned.store(false, std::memory_order_relaxed);
  Unused(OwnerBias - FHandedOut);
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
