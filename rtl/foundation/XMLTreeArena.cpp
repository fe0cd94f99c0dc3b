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

// What goes in front of a large place's header: its neighbours in the chain.
struct alignas(TNodeArena::HeaderSize) TNodeArena::TLargeLink {
  TLargeLink* Prev = nullptr;
  TLargeLink* Next = nullptr;
};

namespace {

constexpr size_t RoundToHeader(size_t size) {
  return (size + TNodeArena::HeaderSize - 1) / TNodeArena::HeaderSize * TNodeArena::HeaderSize;
}

// The kind a freed slot's header keeps until the slot is handed out again.
constexpr size_t FreedKind = ~size_t(0);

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

}  // namespace

thread_local constinit char arena_detail::GThreadMark __attribute__((tls_model("initial-exec"))) = 0;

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

TNodeArena::TNodeArena(size_t slotSize) : FThread(&arena_detail::GThreadMark), FSlotSize(RoundToHeader(slotSize) + HeaderSize) {
  static_assert(sizeof(TSlotHeader) <= HeaderSize);
  FKinds[0].Bytes = FSlotSize;
  for (size_t k = 1; k < KindCount; ++k) FKinds[k].Bytes = PlaceBytes(k);
  GLiveArenas.fetch_add(1, std::memory_order_relaxed);
}

plat::Integer TNodeArena::LiveCount() { return GLiveArenas.load(std::memory_order_relaxed); }

TNodeArena::~TNodeArena() {
  GLiveArenas.fetch_sub(1, std::memory_order_relaxed);
  while (FLarge) ::operator delete(static_cast<void*>(std::exchange(FLarge, FLarge->Next)));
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

void* TNodeArena::Allocate() { return TakeHere(0); }

// The shared list is taken over in one exchange when the owner's own list
// is empty; a new block is added when the newest one is used up.
void* TNodeArena::TakeMore(size_t kind) {
  TKind& k = FKinds[kind];
  void* slot = nullptr;
  if (k.Returned.load(std::memory_order_relaxed)) {
    TFreeSlot* ready = k.Returned.exchange(nullptr, std::memory_order_acquire);
    slot = ready;
    k.Ready = ready->Next;
  } else {
    AddBlock(k.Bytes);
    slot = FNext;
    FNext += k.Bytes;
    if (kind == 0) ++FCarvedSlots;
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

// Large places are rare (lists of more than a couple of kilobytes), so a
// spin lock guards their chain.
void* TNodeArena::TakeLarge(size_t bytes) {
  if (!OnMakingThread() || !FOwned.load(std::memory_order_relaxed)) return nullptr;
  auto* link = new (::operator new(sizeof(TLargeLink) + bytes)) TLargeLink{};
  while (FLargeLock.test_and_set(std::memory_order_acquire)) {
  }
  link->Next = FLarge;
  if (FLarge) FLarge->Prev = link;
  FLarge = link;
  FLargeLock.clear(std::memory_order_release);
  ++FHandedOut;
  return link + 1;
}

void TNodeArena::FreeLarge(void* slot) noexcept {
  TLargeLink* link = static_cast<TLargeLink*>(slot) - 1;
  while (FLargeLock.test_and_set(std::memory_order_acquire)) {
  }
  (link->Prev ? link->Prev->Next : FLarge) = link->Next;
  if (link->Next) link->Next->Prev = link->Prev;
  FLargeLock.clear(std::memory_order_release);
  ::operator delete(static_cast<void*>(link));
}

void TNodeArena::Return(void* slot, size_t kind) noexcept {
  // A slot of an arena nobody takes from any more is not worth keeping:
  // it goes with the blocks when the last slot does. The body is marked
  // dead before the slot is shared: the owner may take it at once.
  bool owned = FOwned.load(std::memory_order_relaxed);
  if (kind == LargeKind) {
    FreeLarge(slot);
  } else {
    TKind& k = FKinds[kind];
    static_cast<TSlotHeader*>(slot)->Kind = FreedKind;
    ASAN_POISON_MEMORY_REGION(static_cast<char*>(slot) + HeaderSize, k.Bytes - HeaderSize);
    if (owned) {
      auto* free = new (slot) TFreeSlot{k.Returned.load(std::memory_order_relaxed)};
      while (!k.Returned.compare_exchange_weak(free->Next, free, std::memory_order_release, std::memory_order_relaxed)) {
      }
    }
  }
  if (TPendingFrees& pending = GPendingFrees; !owned && pending.Depth > 0) {
    if (pending.Arena != this) {
      SettleBatch();
      pending.Arena = this;
    }
    ++pending.Count;
    return;
  }
  Unused(1);
}

// What an arena was asked for and did not give comes from the heap; the
// arena's tree then holds memory a drop would not free.
void* TNodeArena::SlotElsewhere(size_t size, TNodeArena* arena) {
  if (arena) arena->MarkMixed();
  return Stamp(::operator new(size + HeaderSize), nullptr, 0);
}

void* TNodeArena::PlaceElsewhere(size_t size, TNodeArena* arena) {
  if (arena) {
    size_t kind = PlaceKind(size);
    if (void* slot = kind ? arena->TakeHere(kind) : arena->TakeLarge(size + HeaderSize))
      return Stamp(slot, arena, kind ? kind : LargeKind);
    arena->MarkMixed();
  }
  return Stamp(::operator new(size + HeaderSize), nullptr, 0);
}

bool TNodeArena::NoteHeld(void* object, TStillHeld stillHeld) {
  if (!OnMakingThread() || !FOwned.load(std::memory_order_relaxed)) {
    MarkMixed();
    return false;
  }
  if (FHeld.size() >= FPruneAt) {
    // A live object is noted once while it holds (its owner keeps a mark),
    // so only entries of objects gone since can be stale or repeated.
    // Deaths counted on other threads meanwhile stay counted for next time.
    if (const size_t gone = FHeldGone.load(std::memory_order_relaxed); gone * 2 >= FHeld.size()) {
      FHeldGone.fetch_sub(gone, std::memory_order_relaxed);
      std::sort(FHeld.begin(), FHeld.end());
      FHeld.erase(std::unique(FHeld.begin(), FHeld.end()), FHeld.end());
      std::erase_if(FHeld, [&](void* held) { return !SlotInUse(held) || !stillHeld(held); });
    }
    FPruneAt = std::max<size_t>(1024, FHeld.size() * 2);
  }
  FHeld.push_back(object);
  return true;
}

namespace {

// Slots on a free list (each starts with the next one).
plat::Int64 Length(const void* free) {
  plat::Int64 n = 0;
  for (; free; ++n) free = *static_cast<void* const*>(free);
  return n;
}

}  // namespace

plat::Int64 TNodeArena::SlotsInUse() const {
  return FCarvedSlots - Length(FKinds[0].Ready) - Length(FKinds[0].Returned.load(std::memory_order_acquire));
}

void TNodeArena::Drop() { delete this; }

void TNodeArena::FreeSlot(void* object) noexcept {
  if (!object) return;
  void* slot = static_cast<char*>(object) - HeaderSize;
  TSlotHeader header = *static_cast<TSlotHeader*>(slot);
  if (header.Arena)
    header.Arena->Return(slot, header.Kind);
  else
    ::operator delete(slot);
}

}  // namespace qrv
