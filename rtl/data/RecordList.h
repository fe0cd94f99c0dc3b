// TRecordList: the ordered list of record pointers behind a relation. The
// items live in blocks of one power-of-two size, each block a ring, and
// every block but the last is full. Reading an item by index is a shift and
// two masks; putting an item in or taking one out at any place moves the
// items of one block and one item per later block, so a table kept sorted
// stays cheap to fill in any key order (a flat array moves half the list).
// Each item carries a key word its owner gives it: a binary search reads
// those words, laid out together, before it reads any record.
#pragma once
#include "SysTypes.h"

#include <vector>

namespace qrv {

using plat::Cardinal;
using plat::Integer;
using plat::UInt64;

class TRecordList {
 public:
  TRecordList() = default;
  ~TRecordList() { Clear(); }
  TRecordList(const TRecordList&) = delete;
  TRecordList& operator=(const TRecordList&) = delete;

  Integer Count() const { return FCount; }
  // index must be below Count (the caller checks).
  void* Get(Integer index) const {
    const TBlock& block = FBlocks[static_cast<size_t>(index) >> FShift];
    return block.Items[(block.Head + static_cast<Cardinal>(index)) & FMask];
  }
  UInt64 Key(Integer index) const {
    const TBlock& block = FBlocks[static_cast<size_t>(index) >> FShift];
    return block.Keys[(block.Head + static_cast<Cardinal>(index)) & FMask];
  }
  void Put(Integer index, void* item, UInt64 key = 0) {
    TBlock& block = FBlocks[static_cast<size_t>(index) >> FShift];
    const Cardinal slot = (block.Head + static_cast<Cardinal>(index)) & FMask;
    block.Items[slot] = item;
    block.Keys[slot] = key;
  }
  // index from 0 to Count.
  void Insert(Integer index, void* item, UInt64 key = 0);
  // Insert at Count without the call: a table filled in order adds its
  // rows this way, one per row made.
  void Append(void* item, UInt64 key = 0) {
    if (static_cast<Cardinal>(FCount) == Capacity()) Grow();
    Put(FCount, item, key);
    ++FCount;
  }
  void Delete(Integer index);
  // The item at from, with its key, goes to to (both below Count); the
  // items between shift by one place towards from.
  void Move(Integer from, Integer to);
  // Drops every block: the list starts again from the smallest one.
  void Clear();
  // Calls f with every item in list order, a block at a time: a walk over
  // the whole list needs no index arithmetic per item.
  template <class F>
  void ForEach(F&& f) const {
    Integer left = FCount;
    for (const TBlock& block : FBlocks) {
      const Cardinal n = left > static_cast<Integer>(FMask) ? FMask + 1 : static_cast<Cardinal>(left);
      for (Cardinal i = 0; i < n; ++i) f(block.Items[(block.Head + i) & FMask]);
      left -= static_cast<Integer>(n);
      if (left == 0) return;
    }
  }

 private:
  struct TBlock {
    void** Items = nullptr;
    UInt64* Keys = nullptr;
    Cardinal Head = 0;
  };
  static constexpr Cardinal FirstShift = 4;
  static constexpr Cardinal BlockShift = 10;
  // Moves over at most this many places shift the slots between one by
  // one; a longer one is a delete and an insert, which move whole runs.
  static constexpr Integer ShortMove = 16;

  Cardinal Capacity() const { return static_cast<Cardinal>(FBlocks.size()) << FShift; }
  void Grow();
  // Takes the block's last item out (a full block) and gives it to the
  // front of the next block.
  void CarryLast(size_t block);
  // Takes the first item of the block after and appends it to this block.
  void CarryFirst(size_t block);
  void InsertInBlock(TBlock& block, Cardinal pos, Cardinal size, void* item, UInt64 key) const;
  static TBlock NewBlock(size_t size);
  static void FreeBlock(TBlock& block);
  void DeleteInBlock(TBlock& block, Cardinal pos, Cardinal size) const;

  std::vector<TBlock> FBlocks;
  Integer FCount = 0;
  Cardinal FShift = FirstShift;
  Cardinal FMask = (1u << FirstShift) - 1;
};

}  // namespace qrv
