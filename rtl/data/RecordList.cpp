#include "RecordList.h"

#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace qrv {

TRecordList::TBlock TRecordList::NewBlock(size_t size) {
  TBlock block{new void*[size], nullptr, 0};
  try {
    block.Keys = new UInt64[size];
  } catch (...) {
    delete[] block.Items;
    throw;
  }
  return block;
}

void TRecordList::FreeBlock(TBlock& block) {
  delete[] block.Items;
  delete[] block.Keys;
  block = TBlock{};
}

void TRecordList::Clear() {
  for (TBlock& block : FBlocks) FreeBlock(block);
  FBlocks.clear();
  FCount = 0;
  FShift = FirstShift;
  FMask = (1u << FirstShift) - 1;
}

// A lone block doubles until it reaches the block size (small relations
// stay small); after that the list grows by whole blocks.
void TRecordList::Grow() {
  if (FBlocks.size() == 1 && FShift < BlockShift) {
    TBlock& block = FBlocks.front();
    TBlock grown = NewBlock(size_t{2} << FShift);
    for (Cardinal i = 0; i <= FMask; ++i) {
      grown.Items[i] = block.Items[(block.Head + i) & FMask];
      grown.Keys[i] = block.Keys[(block.Head + i) & FMask];
    }
    FreeBlock(block);
    block = grown;
    ++FShift;
    FMask = (1u << FShift) - 1;
    return;
  }
  FBlocks.push_back(NewBlock(size_t{1} << FShift));
}

void TRecordList::CarryLast(size_t block) {
  const TBlock& from = FBlocks[block];
  TBlock& to = FBlocks[block + 1];
  to.Head = (to.Head - 1) & FMask;
  to.Items[to.Head] = from.Items[(from.Head + FMask) & FMask];
  to.Keys[to.Head] = from.Keys[(from.Head + FMask) & FMask];
}

void TRecordList::CarryFirst(size_t block) {
  TBlock& to = FBlocks[block];
  TBlock& from = FBlocks[block + 1];
  to.Items[(to.Head + FMask) & FMask] = from.Items[from.Head];
  to.Keys[(to.Head + FMask) & FMask] = from.Keys[from.Head];
  from.Head = (from.Head + 1) & FMask;
}

namespace {

// Moves the count slots of a ring of mask + 1 slots that start at start one
// place up (towards the end), the last slot wrapping to the first. An
// insert near the middle of a full block moves hundreds of slots: whole runs
// of memory move at once where a slot-by-slot walk re-masks every index.
template <class T>
void ShiftUp(T* ring, Cardinal start, Cardinal count, Cardinal mask) {
  static_assert(std::is_trivially_copyable_v<T>, "slots are moved as raw memory");
  if (count == 0) return;
  const Cardinal end = start + count;  // one past the last slot that moves
  if (end <= mask) {
    std::memmove(ring + start + 1, ring + start, count * sizeof(T));
    return;
  }
  // The run wraps: its wrapped part moves first, then the top slot goes to
  // the bottom, then the part below the top.
  std::memmove(ring + 1, ring, (end - mask - 1) * sizeof(T));
  ring[0] = ring[mask];
  std::memmove(ring + start + 1, ring + start, (mask - start) * sizeof(T));
}

// Moves the count slots that start one past start one place down, onto
// start, the first slot wrapping to the last.
template <class T>
void ShiftDown(T* ring, Cardinal start, Cardinal count, Cardinal mask) {
  static_assert(std::is_trivially_copyable_v<T>, "slots are moved as raw memory");
  if (count == 0) return;
  const Cardinal end = start + count;  // one past the last slot written
  if (end <= mask) {
    std::memmove(ring + start, ring + start + 1, count * sizeof(T));
    return;
  }
  std::memmove(ring + start, ring + start + 1, (mask - start) * sizeof(T));
  ring[mask] = ring[0];
  std::memmove(ring, ring + 1, (end - mask - 1) * sizeof(T));
}

}  // namespace

// The block holds size items (fewer than it can); the shorter side moves.
void TRecordList::InsertInBlock(TBlock& block, Cardinal pos, Cardinal size, void* item, UInt64 key) const {
  if (pos < size - pos) {
    block.Head = (block.Head - 1) & FMask;
    ShiftDown(block.Items, block.Head, pos, FMask);
    ShiftDown(block.Keys, block.Head, pos, FMask);
  } else {
    const Cardinal start = (block.Head + pos) & FMask;
    ShiftUp(block.Items, start, size - pos, FMask);
    ShiftUp(block.Keys, start, size - pos, FMask);
  }
  block.Items[(block.Head + pos) & FMask] = item;
  block.Keys[(block.Head + pos) & FMask] = key;
}

void TRecordList::DeleteInBlock(TBlock& block, Cardinal pos, Cardinal size) const {
  if (pos < size - 1 - pos) {
    ShiftUp(block.Items, block.Head, pos, FMask);
    ShiftUp(block.Keys, block.Head, pos, FMask);
    block.Head = (block.Head + 1) & FMask;
  } else {
    const Cardinal start = (block.Head + pos) & FMask;
    ShiftDown(block.Items, start, size - 1 - pos, FMask);
    ShiftDown(block.Keys, start, size - 1 - pos, FMask);
  }
}

void TRecordList::Insert(Integer index, void* item, UInt64 key) {
  if (static_cast<Cardinal>(FCount) == Capacity()) Grow();
  // An append (most inserts: lists filled in order) has nothing to shift.
  if (index == FCount) {
    Put(index, item, key);
    ++FCount;
    return;
  }
  const auto at = static_cast<Cardinal>(index);
  const size_t target = at >> FShift;
  const size_t last = static_cast<Cardinal>(FCount) >> FShift;
  // Every block after the target passes its last item on; the target then
  // has one free place.
  for (size_t k = last; k > target; --k) CarryLast(k - 1);
  const Cardinal size = target == last ? static_cast<Cardinal>(FCount) & FMask : FMask;
  InsertInBlock(FBlocks[target], at & FMask, size, item, key);
  ++FCount;
}

void TRecordList::Move(Integer from, Integer to) {
  if (from == to) return;
  void* item = Get(from);
  const UInt64 key = Key(from);
  if (std::abs(to - from) > ShortMove) {
    Delete(from);
    Insert(to, item, key);
    return;
  }
  const Integer step = to > from ? 1 : -1;
  for (Integer i = from; i != to; i += step) Put(i, Get(i + step), Key(i + step));
  Put(to, item, key);
}

void TRecordList::Delete(Integer index) {
  const auto at = static_cast<Cardinal>(index);
  const size_t target = at >> FShift;
  const size_t last = static_cast<Cardinal>(FCount - 1) >> FShift;
  const Cardinal size = target == last ? (static_cast<Cardinal>(FCount - 1) & FMask) + 1 : FMask + 1;
  DeleteInBlock(FBlocks[target], at & FMask, size);
  for (size_t k = target; k < last; ++k) CarryFirst(k);
  --FCount;
  const size_t needed = (static_cast<Cardinal>(FCount) + FMask) >> FShift;
  if (FBlocks.size() > 1 && FBlocks.size() > needed) {
    FreeBlock(FBlocks.back());
    FBlocks.pop_back();
  }
}

}  // namespace qrv
