#include "XMLTreeArena.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <sanitizer/asan_interface.h>
#include <thread>
#include <utility>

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

// What every slot and place starts with.
struct TSlotHeader {
  TNodeArena* Arena = nullptr;
  size_t Kind = 0;
};
static_assert(sizeof(TSlotHeader) <= TNodeArena::HeaderSize);

TSlotHeader& Header(void* slot) { return *static_cast<TSlotHeader*>(slot); }

// The place size for a list of size bytes: its kind, or 0 when no place is
// large enough.
constexpr size_t FineKinds = TNodeArena::FineLimit / TNodeArena::PlaceStep;

size_t PlaceKind(size_t size) {
  size_t bytes = size + TNodeArena::HeaderSize;
  if (bytes <= TNodeArena::FineLimit) return (bytes + TNodeArena::PlaceStep - 1) / TNodeArena::PlaceStep;
  size_t kind = FineKinds + 1;
  for (size_t place = TNodeArena::FineLimit * 2; place <= TNodeArena::LargestPlace; place *= 2, ++kind)
    if (bytes <= place) return kind;
  return 0;
}

// The bytes of a place of that kind (kind 1 and up), header included.
constexpr size_t PlaceBytes(size_t kind) {
  return kind <= FineKinds ? kind * TNodeArena::PlaceStep : TNodeArena::FineLimit << (kind - FineKinds);
}
static_assert(PlaceBytes(TNodeArena::PlaceSizes) == TNodeArena::LargestPlace);

void* Stamp(void* slot, TNodeArena* arena, size_t kind) {
  new (slot) TSlotHeader{arena, kind};
  return static_cast<char*>(slot) + TNodeArena::HeaderSize;
}

std::atomic<plat::Integer> GLiveArenas{0};

// The frees a thread's open batch has counted, all into one arena.
struct TPendingFrees {
  TNodeArena* Arena = nullptr;
  plat::Int64 Count = 0;
  plat::Integer Depth = 0;  // batches open on the thread
};
// Read on every free: the initial-exec model keeps it one offset from the
// thread pointer.
thread_local constinit TPendingFrees GPendingFrees __attribute__((tls_model("initial-exec")));

// Each thread's copy of this has an address of its own: comparing it names
// the making thread without a call into the thread library per slot.
thread_local constinit char GThreadMark __attribute__((tls_model("initial-exec"))) = 0;

}  // namespace

TNodeArena::TFreeBatch::TFreeBatch() noexcept { ++GPendingFrees.Depth; }

TNodeArena::TFreeBatch::~TFreeBatch() {
  if (--GPendingFrees.Depth == 0) SettleBatch();
}

void TNodeArena::SettleBatch() noexcept {
  TPendingFrees& pending = GPendingFrees;
  if (!pending.Arena) return;
  TNodeArena* arena = std::exchange(pending.Arena, nullptr);
  arena->Unused(std::exchange(pending.Count, 0));
}

TNodeArena::TNodeArena(size_t slotSize) : FThread(&GThreadMark), FSlotSize(RoundToHeader(slotSize) + HeaderSize) {
  FKinds[0].Bytes = FSlotSize;
  for (size_t k = 1; k < KindCount; ++k) FKinds[k].Bytes = PlaceBytes(k);
  GLiveArenas.fetch_add(1, std::memory_order_relaxed);
}

plat::Integer TNodeArena::LiveCount() { return GLiveArenas.load(std::memory_order_relaxed); }

TNodeArena::~TNodeArena() {
  GLiveArenas.fetch_sub(1, std::memory_order_relaxed);
  while (FBlocks) {
    TBlock* next = FBlocks->Next;
    ASAN_UNPOISON_MEMORY_REGION(FBlocks, FBlocks->Bytes);
    FBlocks->~TBlock();
    ::operator delete(static_cast<void*>(FBlocks));
    FBlocks = next;
  }
}

// A new block takes over from the newest one; what is left of that one is
// given up (less than one place, or a list place larger than the rest).
void TNodeArena::AddBlock(size_t atLeast) {
  size_t most = std::max<size_t>(1, (MaxBlockBytes - sizeof(TBlock)) / FSlotSize);
  size_t slots = std::min(FNextBlockSlots, most);
  size_t bytes = sizeof(TBlock) + std::max(slots * FSlotSize, atLeast);
  auto* block = new (::operator new(bytes)) TBlock{FBlocks, bytes};
  FBlocks = block;
  ++FBlockCount;
  FNext = reinterpret_cast<char*>(block) + sizeof(TBlock);
  FEnd = reinterpret_cast<char*>(block) + bytes;
  if (FNextBlockSlots < most) FNextBlockSlots *= 2;
}

void* TNodeArena::Allocate() { return Take(0); }

// Both inline: an exported function of a shared library is called through
// its import table and never inlined, and these run for every slot.
inline bool TNodeArena::OnMakingThread() const { return FThread == &GThreadMark; }

inline void* TNodeArena::Take(size_t kind) {
  // Only the making thread takes, so nothing here needs a lock. An arena
  // whose owner is gone has its count of slots in use settled: handing out
  // more would let it free its blocks under a live slot.
  if (!OnMakingThread() || !FOwned.load(std::memory_order_relaxed)) return nullptr;
  TKind& k = FKinds[kind];
  // The shared list is looked at (a plain load) before it is taken over
  // (an exchange), so carving fresh slots costs no atomic operation.
  if (!k.Ready && k.Returned.load(std::memory_order_relaxed))
    k.Ready = k.Returned.exchange(nullptr, std::memory_order_acquire);
  void* slot = nullptr;
  if (k.Ready) {
    slot = k.Ready;
    k.Ready = k.Ready->Next;
  } else {
    if (static_cast<size_t>(FEnd - FNext) < k.Bytes) AddBlock(k.Bytes);
    slot = FNext;
    FNext += k.Bytes;
  }
  ++FHandedOut;
  ASAN_UNPOISON_MEMORY_REGION(slot, k.Bytes);
  return slot;
}

// Called where the tree's root dies or gives the arena up; whoever frees a
// tree must already see every node made in it, so the count handed out is
// settled here.
void TNodeArena::Release() {
  FOwned.store(false, std::memory_order_relaxed);
  Unused(OwnerBias - FHandedOut);
}

void TNodeArena::Unused(plat::Int64 count) noexcept {
  if (FInUse.fetch_sub(count, std::memory_order_acq_rel) == count) delete this;
}

void TNodeArena::Return(void* slot, size_t kind) noexcept {
  // A slot of an arena nobody takes from any more is not worth keeping:
  // it goes with the blocks when the last slot does. The body is marked
  // dead before the slot is shared: the owner may take it at once.
  TKind& k = FKinds[kind];
  ASAN_POISON_MEMORY_REGION(static_cast<char*>(slot) + HeaderSize, k.Bytes - HeaderSize);
  if (FOwned.load(std::memory_order_relaxed)) {
    auto* free = new (slot) TFreeSlot{k.Returned.load(std::memory_order_relaxed)};
    while (!k.Returned.compare_exchange_weak(free->Next, free, std::memory_order_release, std::memory_order_relaxed)) {
    }
  } else if (TPendingFrees& pending = GPendingFrees; pending.Depth > 0) {
    if (pending.Arena != this) {
      SettleBatch();
      pending.Arena = this;
    }
    ++pending.Count;
    return;
  }
  Unused(1);
}

void* TNodeArena::AllocateSlot(size_t size, TNodeArena* arena) {
  if (arena && RoundToHeader(size) + HeaderSize > arena->FSlotSize) arena = nullptr;
  void* slot = arena ? arena->Take(0) : nullptr;
  if (!slot) {
    slot = ::operator new(size + HeaderSize);
    arena = nullptr;
  }
  return Stamp(slot, arena, 0);
}

void* TNodeArena::AllocatePlace(size_t size, TNodeArena* arena) {
  size_t kind = arena ? PlaceKind(size) : 0;
  void* slot = kind ? arena->Take(kind) : nullptr;
  if (!slot) return Stamp(::operator new(size + HeaderSize), nullptr, 0);
  return Stamp(slot, arena, kind);
}

void TNodeArena::FreeSlot(void* object) noexcept {
  if (!object) return;
  void* slot = static_cast<char*>(object) - HeaderSize;
  TSlotHeader header = Header(slot);
  if (header.Arena)
    header.Arena->Return(slot, header.Kind);
  else
    ::operator delete(slot);
}

}  // namespace qrv
