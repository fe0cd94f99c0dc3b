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
//    down one shared counter that starts at a bias, and when the carver lets
//    go of the block it takes the bias back less what it handed out, so the
//    counter reads the pieces still in use. Whoever brings it to zero
//    frees the block.
// 3. Pieces are carved only on the thread whose scope set the carver up and
//    only while the scope lasts; every other allocation is the plain heap's.
// 4. The process-wide memory count sees a carved piece exactly as a heap
//    one; the carver adds what it handed out in one update when it ends,
//    frees take theirs off one by one as before.
// 5. A block that still has pieces in use stays whole: a table that loses
//    most of its loaded rows keeps the blocks of the rows that remain.
#pragma once
#include "SysTypes.h"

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
  Byte* Take(size_t size, Cardinal& offset);
  // Bytes for the process-wide memory count, added when the carver ends.
  void Count(Int64 bytes) { FCounted += bytes; }

 private:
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

// The carver of the calling thread's innermost scope, or nullptr.
TBlockCarver* ThreadCarver();

// Fills of fewer rows take the heap: a block kept alive by a handful of
// records (a single row fetched again, say) would be mostly waste.
constexpr plat::Integer CarvingRowThreshold = 256;

// Sets up a carver for the calling thread while it lasts, for a fill of
// rows rows (none below the threshold); within a scope that already has
// one, it changes nothing.
class TCarvingScope {
 public:
  explicit TCarvingScope(plat::Integer rows);
  ~TCarvingScope();
  TCarvingScope(const TCarvingScope&) = delete;
  TCarvingScope& operator=(const TCarvingScope&) = delete;

 private:
  TBlockCarver* FOwn = nullptr;
};

}  // namespace qrv
