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
// 5. The lists a node keeps (its items, its children, its long texts) come
//    from the same blocks, in places of a few sizes each with free lists of
//    its own: fine steps for the small lists nearly every node has (a list
//    sized once at read time then wastes little), powers of two above them.
//    A list too large for the biggest place is a heap block of its own that
//    the arena keeps in a chain (so it goes with the arena); one asked of an
//    arena that cannot give (another thread, an owner gone) is plain heap.
//    Either way it carries the same header, so one free fits all. A node's
//    lists come from the arena its own slot came from.
// 6. Dropping: freeing a large tree node by node touches every node, list
//    and text again, which costs far more than reading them did. So while
//    the subtree of the arena's owner holds exactly the arena's nodes (no
//    node of the arena went elsewhere, none from elsewhere came in, nothing
//    was placed on the heap for it), the arena stays "pure", and the owner
//    frees its whole subtree by dropping the arena: blocks and large places
//    go at once. What a node holds outside the arena (a long name or text
//    in a string of its own, a data stream) is noted in the arena when the
//    node takes it, and only those nodes are visited then. Whatever breaks
//    the rule marks the arena mixed, and its tree is freed node by node as
//    before (3): the marks are the tree's business (XMLTree.cpp).
#pragma once
#include "SysTypes.h"

#include <sanitizer/asan_interface.h>

#include <atomic>
#include <bit>
#include <cstddef>
#include <new>
#include <span>
#include <thread>
#include <type_traits>
#include <vector>

namespace qrv {

namespace arena_detail {
// Each thread's copy of this has an address of its own: comparing it names
// the making thread without a call into the thread library per slot (the
// initial-exec model reads it at a fixed offset from the thread pointer).
extern thread_local constinit char GThreadMark __attribute__((tls_model("initial-exec")));
}  // namespace arena_detail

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
  // memory, and slow every walk over it. The step is the header's size:
  // an item list is a header and whole 32-byte items, so any coarser step
  // left a third of a one-item place, and a fifth of a two-item one, empty.
  static constexpr size_t PlaceStep = 16;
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
  // the header that FreeSlot reads. (The usual case is inline: an exported
  // function of a shared library is called through its import table and
  // never inlined, and this runs for every node and list. Forced: a reader
  // making a node's parts in one long function otherwise ends up calling
  // it through that table all the same.)
  [[gnu::always_inline]] static void* AllocateSlot(size_t size, TNodeArena* arena) {
    if (arena && size <= arena->FSlotSize - HeaderSize)
      if (void* slot = arena->TakeHere(0)) return Stamp(slot, arena, 0);
    return SlotElsewhere(size, arena);
  }
  // Memory for a list of size bytes: a place of the arena when one is given,
  // it still has an owner and a place is large enough (or a large place);
  // otherwise the heap.
  [[gnu::always_inline]] static void* AllocatePlace(size_t size, TNodeArena* arena) {
    if (arena && size + HeaderSize <= FineLimit) {
      size_t kind = (size + HeaderSize + PlaceStep - 1) / PlaceStep;
      if (void* slot = arena->TakeHere(kind)) return Stamp(slot, arena, kind);
    }
    return PlaceElsewhere(size, arena);
  }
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

  // The arena of the slot or place an object made by AllocateSlot or
  // AllocatePlace lives in (nullptr for the heap); valid while the object
  // lives.
  static TNodeArena* ArenaOf(const void* object) { return HeaderOf(object)->Arena; }
  // Whether the object slot (AllocateSlot of an arena) is in use: a slot
  // that was freed, and not handed out again, reads false.
  static bool SlotInUse(const void* object) { return HeaderOf(object)->Kind == 0; }

  // See 6 above. Once mixed, an arena stays so.
  bool Pure() const { return !FMixed.load(std::memory_order_relaxed); }
  void MarkMixed() { FMixed.store(true, std::memory_order_relaxed); }
  // Notes an object that holds memory outside the arena, to be finished
  // before a drop; only the making thread notes, while the owner holds on:
  // false (and the arena mixed) otherwise. The list may name an object
  // more than once, or a slot freed since; when it has grown to twice what
  // it held after the last pruning and at least half of it may be stale
  // (HeldGone), it keeps only objects in use that stillHeld answers true
  // for, each once. A reader noting fresh objects by the hundred thousand
  // then never sorts the list nor looks at the objects again.
  using TStillHeld = bool (*)(const void* object);
  bool NoteHeld(void* object, TStillHeld stillHeld);
  // A noted object dies while the arena lives (any thread): one entry of
  // the list may be stale.
  void HeldGone() { FHeldGone.fetch_add(1, std::memory_order_relaxed); }
  std::span<void* const> Held() const { return FHeld; }
  // Object slots in use.
  plat::Int64 SlotsInUse() const;
  // Frees the arena with every block and large place at once; the owner
  // calls it for a pure arena, having finished every held object. No slot
  // of the arena may be used after.
  void Drop();

  size_t SlotSize() const { return FSlotSize; }
  // Blocks taken from the heap so far (tests read it to see reuse).
  plat::Integer BlockCount() const { return FBlockCount; }

 private:
  struct TBlock;
  struct TFreeSlot {
    TFreeSlot* Next = nullptr;
  };
  // Node slots are kind 0; list places kind 1 (the smallest) and up;
  // large places LargeKind.
  struct TKind {
    size_t Bytes = 0;             // header included
    TFreeSlot* Ready = nullptr;   // owner only
    std::atomic<TFreeSlot*> Returned{nullptr};
  };
  static constexpr size_t KindCount = 1 + PlaceSizes;
  static constexpr size_t LargeKind = KindCount;
  static constexpr plat::Int64 OwnerBias = plat::Int64(1) << 62;
  struct TLargeLink;

  // What every slot and place starts with.
  struct TSlotHeader {
    TNodeArena* Arena = nullptr;
    size_t Kind = 0;
  };
  static const TSlotHeader* HeaderOf(const void* object) {
    return reinterpret_cast<const TSlotHeader*>(static_cast<const char*>(object) - HeaderSize);
  }
  static void* Stamp(void* slot, TNodeArena* arena, size_t kind) {
    new (slot) TSlotHeader{arena, kind};
    return static_cast<char*>(slot) + HeaderSize;
  }
  static void* SlotElsewhere(size_t size, TNodeArena* arena);
  static void* PlaceElsewhere(size_t size, TNodeArena* arena);

  ~TNodeArena();
  // A slot of the kind, or nullptr on any thread but the one that made the
  // arena and once the owner has let go. Only the making thread takes, so
  // nothing here needs a lock; an arena whose owner is gone has its count
  // of slots in use settled, and handing out more would let it free its
  // blocks under a live slot. The owner's own free list and the rest of
  // the newest block serve inline; TakeMore does the rest. (Forced inline:
  // a reader making a node, its items and its child list in one function
  // otherwise calls it through the import table.)
  [[gnu::always_inline]] void* TakeHere(size_t kind) {
    if (!OnMakingThread() || !FOwned.load(std::memory_order_relaxed)) return nullptr;
    TKind& k = FKinds[kind];
    void* slot = k.Ready;
    if (slot) {
      k.Ready = k.Ready->Next;
    } else if (static_cast<size_t>(FEnd - FNext) >= k.Bytes && !k.Returned.load(std::memory_order_relaxed)) {
      slot = FNext;
      FNext += k.Bytes;
      if (kind == 0) ++FCarvedSlots;
    } else {
      return TakeMore(kind);
    }
    ++FHandedOut;
    ASAN_UNPOISON_MEMORY_REGION(slot, k.Bytes);
    return slot;
  }
  void* TakeMore(size_t kind);
  // A large place of bytes (header included) in the arena's chain, or
  // nullptr where the arena hands out nothing.
  void* TakeLarge(size_t bytes);
  void FreeLarge(void* slot) noexcept;
  void AddBlock(size_t atLeast);
  void Return(void* slot, size_t kind) noexcept;
  void Unused(plat::Int64 count) noexcept;
  // Settles the frees the thread's open batch has counted.
  static void SettleBatch() noexcept;

  // Whether the calling thread is the one that made the arena.
  bool OnMakingThread() const { return FThread == &arena_detail::GThreadMark; }

  const void* FThread = nullptr;  // a mark of the making thread
  size_t FSlotSize = 0;   // header included
  char* FNext = nullptr;  // the unused rest of the newest block
  char* FEnd = nullptr;
  TBlock* FBlocks = nullptr;
  plat::Integer FBlockCount = 0;
  size_t FNextBlockSlots = FirstBlockSlots;
  plat::Int64 FHandedOut = 0;   // owner only
  plat::Int64 FCarvedSlots = 0;  // object slots carved from blocks; owner only
  TKind FKinds[KindCount];
  std::atomic<plat::Int64> FInUse{OwnerBias};
  std::atomic<bool> FOwned{true};
  std::atomic<bool> FMixed{false};
  std::vector<void*> FHeld;
  size_t FPruneAt = 1024;
  std::atomic<size_t> FHeldGone{0};
  // Large places, a chain both ways: any thread may free one.
  TLargeLink* FLarge = nullptr;
  std::atomic_flag FLargeLock;
};


}  // namespace qrv
