// Carved blocks: room for record buffers and long buffers taken in order
// from large heap blocks while a table is filled in one go (a load from the
// database, the build of a key index). Such a fill makes a record and a text
// or three per row by the hundred thousand; one heap allocation each, and
// one locked update of the memory count each, cost about as much as reading
// the rows.
//
// What stays true:
// 1. A carved piece is freed on its own, by the same calls as a heap one
//    (the record's pad byte or the long buffer's length word tells which it
//    is), by any thread, at any time: its record may be moved to another
//    list, kept by an outside holder or outlive the fill by far.
// 2. A block lives while its carver holds it or any piece of it is in use.
//    The carver counts the pieces it hands out without atomics; frees count
//    down one shared counter (by a run of pieces at once for a table
//    freed whole) that starts at a bias, and when the carver lets
//    go of the block it takes the bias back less what it handed out, so the
//    counter reads the pieces still in use. Whoever brings it to zero
//    frees the block.
// 3. Pieces are carved only on the thread whose scope set the carver up and
//    only while the scope lasts; every other allocation is the plain heap's.
//    A scope may carve for marked lists only (see TCarvingReach): then
//    records of every other table, and all long buffers, are the heap's.
// 4. The process-wide memory count sees a carved piece exactly as a heap
//    one; the carver adds what it handed out in one update when it ends,
//    frees take theirs off one by one as before (a table freed whole takes
//    off all its records' in one update).
// 5. A block that still has pieces in use stays whole: a table that loses
//    most of its loaded rows keeps the blocks of the rows that remain.
#pragma once
#include "SysTypes.h"

#include <sanitizer/asan_interface.h>

#include <cstddef>

namespace qrv {

using plat::Byte;
using plat::Cardinal;
using plat::Int64;

// A block's size, header included: below the size the heap serves by
// mapping fresh pages, and small enough that a table of a few rows wastes
// little of it.
constexpr size_t CarvedBlockSize = 65536;
// Larger pieces come from the heap: a block spent on a few large records
// would stay alive for any one of them.
constexpr size_t MaxCarvedPiece = 4096;

class TBlockCarver {
 public:
  TBlockCarver() = default;
  ~TBlockCarver();
  TBlockCarver(const TBlockCarver&) = delete;
  TBlockCarver& operator=(const TBlockCarver&) = delete;

  // size bytes at a 4-aligned place of the block being filled, and the
  // distance of that place from the block's start (what FreeCarved needs
  // back); nullptr for a piece above MaxCarvedPiece. The bytes are not
  // cleared.
  Byte* Take(size_t size, Cardinal& offset) {
    size = (size + 3) & ~size_t{3};
    if (!FBlock || FUsed + size > CarvedBlockSize || size > MaxCarvedPiece) return TakeNewBlock(size, offset);
    return TakeHere(size, offset);
  }
  // Bytes for the process-wide memory count, added when the carver ends.
  void Count(Int64 bytes) { FCounted += bytes; }

 private:
  // Take from a new block (nullptr for a piece too large), and from the
  // block being filled, that has room.
  Byte* TakeNewBlock(size_t size, Cardinal& offset);
  Byte* TakeHere(size_t size, Cardinal& offset) {
    Byte* piece = FBlock + FUsed;
    offset = static_cast<Cardinal>(FUsed);
    FUsed += size;
    ++FPieces;
    return piece;
  }
  // Lets go of the block being filled (rule 2).
  void Seal();

  Byte* FBlock = nullptr;
  size_t FUsed = 0;
  Int64 FPieces = 0;
  Int64 FCounted = 0;
};

// A piece of size bytes given out by Take, at offset from its block's
// start, is no longer in use. Sanitizer builds mark its bytes unreadable,
// as a heap free would.
void FreeCarved(Byte* piece, Cardinal offset, size_t size);

// FreeCarved of many pieces one after another, where a run of pieces of one
// block counts the block down once, when the run ends. A table freed whole
// frees its records mostly in the order they were carved: one locked
// update per block instead of one per record. A piece is done with when it
// is handed in; its block may stay until the run ends or the frees go.
class TCarvedFrees {
 public:
  TCarvedFrees() = default;
  ~TCarvedFrees() { EndRun(); }
  TCarvedFrees(const TCarvedFrees&) = delete;
  TCarvedFrees& operator=(const TCarvedFrees&) = delete;

  void Free(Byte* piece, Cardinal offset, size_t size) {
    ASAN_POISON_MEMORY_REGION(piece, size);
    Byte* block = piece - offset;
    if (block != FBlock) {
      EndRun();
      FBlock = block;
    }
    ++FPieces;
  }

 private:
  void EndRun();

  Byte* FBlock = nullptr;
  Int64 FPieces = 0;
};

// What a scope's carver serves. A fill in one go serves every table the
// thread fills. Work that makes rows of its own lists among calls to other
// code (a compile, whose callbacks may write rows of long-lived tables)
// serves only the lists marked as its own: a row of another table kept for
// long would keep a whole block alive.
enum class TCarvingReach : Byte { AnyTable, MarkedLists };

// The carver of the calling thread's innermost scope, or nullptr; the
// first form for any table, the second for a record of a list marked
// (or not) as carved.
TBlockCarver* ThreadCarver();
TBlockCarver* ThreadCarver(bool markedList);

// Fills of fewer rows take the heap: a block kept alive by a handful of
// records (a single row fetched again, say) would be mostly waste.
constexpr plat::Integer CarvingRowThreshold = 256;

// Sets up a carver for the calling thread while it lasts, for a fill of
// rows rows (none below the threshold); within a scope that already serves
// as much, it changes nothing. A scope for any table within one for marked
// lists carves for every table until it ends, then the outer one goes on.
class TCarvingScope {
 public:
  explicit TCarvingScope(plat::Integer rows, TCarvingReach reach = TCarvingReach::AnyTable);
  ~TCarvingScope();
  TCarvingScope(const TCarvingScope&) = delete;
  TCarvingScope& operator=(const TCarvingScope&) = delete;

 private:
  TBlockCarver* FOwn = nullptr;
  TBlockCarver* FOuter = nullptr;
  TCarvingReach FOuterReach = TCarvingReach::AnyTable;
};

}  // namespace qrv
