// Memory for the nodes of one tree. Readers make nodes by the hundred
// thousand and a whole tree usually dies at once; taking each node from the
// general heap and giving each back on its own made the allocator a large
// share of reading and freeing a tree. A tree's root owns an arena; the
// nodes made under it are carved from the arena's blocks, and a node's slot
// goes back to that arena wherever the node has gone since.
//
// What stays true:
// 1. Every node slot (arena or heap) starts with a header naming the arena
//    it came from, or none for the heap; freeing reads the header, never the
//    dead node, so a node moved into another tree, or kept after its tree
//    is gone, is still freed into the right place.
// 2. Only the tree whose root owns the arena takes slots from it, and only
//    on the thread that made the arena, with plain loads and stores: a lock
//    taken per slot cost more than the rest of making a node. Other threads
//    adding to the tree (under different parents, say) get their nodes and
//    lists from the heap. A slot may be freed by any thread: it goes onto a
//    lock-free list the owner takes over in one step when it runs out of
//    ready slots.
// 3. The arena lives while its owner does or any slot of it is in use. The
//    owner counts slots it hands out without atomics; frees count down one
//    shared counter that starts at a bias; when the owner lets go it takes
//    the bias back less what it handed out, so the counter reads the slots
//    still in use, and whoever brings it to zero frees the blocks at once.
// 4. Blocks start small (most trees are a handful of nodes) and double up to
//    a cap, so small trees stay cheap and large ones take few blocks. The
//    cap keeps a block below the size the heap serves by mapping fresh
//    pages, whose first touch would cost more than the nodes themselves.
// 5. The lists a node keeps (its items, its children) come from the same
//    blocks, in places of a few sizes each with free lists of its own: fine
//    steps for the small lists nearly every node has (a list sized once at
//    read time then wastes little), powers of two above them; a list too
//    large for the biggest place, or one whose tree has no arena, goes to
//    the heap, with the same header so one free fits all. A list is placed
//    from the arena of the tree its node is in when it grows; it goes back
//    to wherever it came from.
#pragma once
#include "SysTypes.h"

#include <atomic>
#include <bit>
#include <cstddef>
#include <thread>
#include <type_traits>

namespace qrv {

class TNodeArena {
 public:
  // Room in front of every slot for the header (kept at the alignment of
  // the largest fundamental type, so the node behind it stays aligned).
  static constexpr size_t HeaderSize = 16;
  // Slots of the first block, and the most bytes a block takes.
  static constexpr size_t FirstBlockSlots = 8;
  static constexpr size_t MaxBlockBytes = 64 * 1024 - 64;
  // Sizes of list places, header included: steps of PlaceStep up to
  // FineLimit, then twice the size before, up to LargestPlace. The fine
  // steps reach past the usual node with a few members and their long
  // texts in one place (a little over 256 bytes): doubling there would
  // leave half of each such place empty, spread a tree over far more
  // memory, and slow every walk over it.
  static constexpr size_t PlaceStep = 32;
  static constexpr size_t FineLimit = 512;
  static constexpr size_t LargestPlace = 2048;
  static constexpr size_t PlaceSizes = FineLimit / PlaceStep + std::bit_width(LargestPlace / FineLimit) - 1;

  // An arena for slots of slotSize bytes (header excluded), owned by the
  // caller until Release.
  explicit TNodeArena(size_t slotSize);
  TNodeArena(const TNodeArena&) = delete;
  TNodeArena& operator=(const TNodeArena&) = delete;

  // A slot for one object; the owner's tree only. On any thread but the
  // one that made the arena, and once the owner has let go, the arena hands
  // out nothing: nullptr.
  void* Allocate();
  // The owner lets go: the arena frees itself now if no slot is in use,
  // otherwise when the last one is freed.
  void Release();

  // Memory for an object of size bytes: from the arena when one is given
  // and the size fits its slots, otherwise from the heap; either way with
  // the header that FreeSlot reads.
  static void* AllocateSlot(size_t size, TNodeArena* arena);
  // Memory for a list of size bytes: a place of the arena when one is given,
  // it still has an owner and a place is large enough; otherwise the heap.
  static void* AllocatePlace(size_t size, TNodeArena* arena);
  // Frees what AllocateSlot or AllocatePlace gave, from any thread.
  static void FreeSlot(void* object) noexcept;

  // Freeing a whole tree gives back every slot of an arena its owner has
  // already let go; counting each one down would be one locked instruction
  // per node, list and text block. While a batch is open on a thread, such
  // frees are counted there and settled in one step when the outermost
  // batch of the thread closes (or the next free goes to another arena).
  // An arena lives on until then, never shorter: the deferred count only
  // holds it up. Batches nest; only the outermost one settles.
  class TFreeBatch {
   public:
    TFreeBatch() noexcept;
    ~TFreeBatch();
    TFreeBatch(const TFreeBatch&) = delete;
    TFreeBatch& operator=(const TFreeBatch&) = delete;
  };

  // Arenas alive in the process (made and not yet freed with their last
  // slot): tests read it to see that freeing a tree frees its arena.
  static plat::Integer LiveCount();

  size_t SlotSize() const { return FSlotSize; }
  // Blocks taken from the heap so far (tests read it to see reuse).
  plat::Integer BlockCount() const { return FBlockCount; }

 private:
  struct TBlock;
  struct TFreeSlot {
    TFreeSlot* Next = nullptr;
  };
  // Node slots are kind 0; list places kind 1 (the smallest) and up.
  struct TKind {
    size_t Bytes = 0;             // header included
    TFreeSlot* Ready = nullptr;   // owner only
    std::atomic<TFreeSlot*> Returned{nullptr};
  };
  static constexpr size_t KindCount = 1 + PlaceSizes;
  static constexpr plat::Int64 OwnerBias = plat::Int64(1) << 62;

  ~TNodeArena();
  void* Take(size_t kind);
  void AddBlock(size_t atLeast);
  void Return(void* slot, size_t kind) noexcept;
  void Unused(plat::Int64 count) noexcept;
  // Settles the frees the thread's open batch has counted.
  static void SettleBatch() noexcept;

  // Whether the calling thread is the one that made the arena.
  bool OnMakingThread() const;

  const void* FThread = nullptr;  // a mark of the making thread
  size_t FSlotSize = 0;   // header included
  char* FNext = nullptr;  // the unused rest of the newest block
  char* FEnd = nullptr;
  TBlock* FBlocks = nullptr;
  plat::Integer FBlockCount = 0;
  size_t FNextBlockSlots = FirstBlockSlots;
  plat::Int64 FHandedOut = 0;   // owner only
  TKind FKinds[KindCount];
  std::atomic<plat::Int64> FInUse{OwnerBias};
  std::atomic<bool> FOwned{true};
};

// A container's memory from a tree's arena, or from the heap without one.
// Freeing needs no arena (the header of each place names it), so any two
// of these free each other's memory. A copy of a container never inherits
// the arena: only the tree's own code places lists, always with the arena
// of the tree the list is in at that moment.
template <class T>
class TArenaAllocator {
 public:
  using value_type = T;
  using propagate_on_container_move_assignment = std::true_type;
  using propagate_on_container_swap = std::true_type;
  using is_always_equal = std::true_type;

  TArenaAllocator() noexcept = default;
  explicit TArenaAllocator(TNodeArena* arena) noexcept : FArena(arena) {}
  template <class U>
  TArenaAllocator(const TArenaAllocator<U>& other) noexcept : FArena(other.Arena()) {}

  T* allocate(size_t n) { return static_cast<T*>(TNodeArena::AllocatePlace(n * sizeof(T), FArena)); }
  void deallocate(T* p, size_t) noexcept { TNodeArena::FreeSlot(p); }
  TArenaAllocator select_on_container_copy_construction() const noexcept { return TArenaAllocator(); }
  TNodeArena* Arena() const noexcept { return FArena; }
  friend bool operator==(const TArenaAllocator&, const TArenaAllocator&) noexcept { return true; }

 private:
  TNodeArena* FArena = nullptr;
};

}  // namespace qrv
