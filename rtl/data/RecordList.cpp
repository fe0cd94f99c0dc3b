#include "RecordList.h"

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

// The block holds size items (fewer than it can); the shorter side moves.
void TRecordList::InsertInBlock(TBlock& block, Cardinal pos, Cardinal size, void* item, UInt64 key) const {
  auto move = [&](Cardinal to, Cardinal from) {
    block.Items[(block.Head + to) & FMask] = block.Items[(block.Head + from) & FMask];
    block.Keys[(block.Head + to) & FMask] = block.Keys[(block.Head + from) & FMask];
  };
  if (pos < size - pos) {
    block.Head = (block.Head - 1) & FMask;
    for (Cardinal i = 0; i < pos; ++i) move(i, i + 1);
  } else {
    for (Cardinal i = size; i > pos; --i) move(i, i - 1);
  }
  block.Items[(block.Head + pos) & FMask] = item;
  block.Keys[(block.Head + pos) & FMask] = key;
}

void TRecordList::DeleteInBlock(TBlock& block, Cardinal pos, Cardinal size) const {
  auto move = [&](Cardinal to, Cardinal from) {
    block.Items[(block.Head + to) & FMask] = block.Items[(block.Head + from) & FMask];
    block.Keys[(block.Head + to) & FMask] = block.Keys[(block.Head + from) & FMask];
  };
  if (pos < size - 1 - pos) {
    for (Cardinal i = pos; i > 0; --i) move(i, i - 1);
    block.Head = (block.Head + 1) & FMask;
  } else {
    for (Cardinal i = pos; i + 1 < size; ++i) move(i, i + 1);
  }
}

void TRecordList::Insert(Integer index, void* item, UInt64 key) {
  if (static_cast<Cardinal>(FCount) == Capacity()) Grow();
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
