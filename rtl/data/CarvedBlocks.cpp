/*
 * Serves small allocations from larger malloc blocks and frees a block once its last piece is
 * released. A TBlockCarver fills one block at a time, and an atomic count in the block's head
 * tracks its pieces. TCarvingScope installs a carver for the current thread and puts the former
 * one back at its end.
 */
#include "CarvedBlocks.h"

#include "Sectors.h"
#include "SysUtils.h"

#include <sanitizer/asan_interface.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace qrv {

namespace {

// The head of a block: the count of rule 2. While the carver holds the
// block it reads the bias less the pieces freed so far.
struct TBlockHead {
  std::atomic<Int64> Live{0};
};

// The bias keeps the count from reaching zero while the block is still being carved, even if the
// pieces handed out so far are freed.
constexpr Int64 CarverBias = Int64{1} << 40;
constexpr size_t FirstPiece = (sizeof(TBlockHead) + 3) & ~size_t{3};
static_assert(CarvedBlockSize - FirstPiece >= MaxCarvedPiece);

TBlockHead* HeadOf(Byte* block) { return std::launder(reinterpret_cast<TBlockHead*>(block)); }

void DropBlock(Byte* block) {
  HeadOf(block)->~TBlockHead();
  std::free(block);
}

thread_local constinit TBlockCarver* GThreadCarver __attribute__((tls_model("initial-exec"))) = nullptr;
thread_local constinit TCarvingReach GThreadReach __attribute__((tls_model("initial-exec"))) = TCarvingReach::AnyTable;

}  // namespace

TBlockCarver::~TBlockCarver() {
  Seal();
  if (FCounted != 0) StaticMemoryUsage.fetch_add(FCounted);
}

Byte* TBlockCarver::TakeNewBlock(size_t size, Cardinal& offset) {
  if (size > MaxCarvedPiece) return nullptr;
  Seal();
  auto* block = static_cast<Byte*>(std::malloc(CarvedBlockSize));
  if (!block) throw plat::EOutOfMemory("Out of memory");
  new (block) TBlockHead();
  HeadOf(block)->Live.store(CarverBias, std::memory_order_relaxed);
  FBlock = block;
  FUsed = FirstPiece;
  FPieces = 0;
  return TakeHere(size, offset);
}

void TBlockCarver::Seal() {
  if (!FBlock) return;
  Byte* block = FBlock;
  FBlock = nullptr;
  // Replaces the bias by the true count: with 5 pieces handed out and 2 freed, bias - 2 becomes 3.
  // If all 5 are freed it becomes 0, and the block goes here.
  const Int64 change = FPieces - CarverBias;
  if (HeadOf(block)->Live.fetch_add(change) + change == 0) DropBlock(block);
}

namespace {

// pieces of the block are no longer in use (rule 2).
void CountDown(Byte* block, Int64 pieces) {
  if (HeadOf(block)->Live.fetch_sub(pieces) == pieces) DropBlock(block);
}

}  // namespace

void FreeCarved(Byte* piece, Cardinal offset, size_t size) {
  // Done before counting down, after which the block may be gone.
  ASAN_POISON_MEMORY_REGION(piece, size);
  CountDown(piece - offset, 1);
}

void TCarvedFrees::EndRun() {
  if (FPieces == 0) return;
  CountDown(FBlock, FPieces);
  FPieces = 0;
}

TBlockCarver* ThreadCarver() { return GThreadReach == TCarvingReach::AnyTable ? GThreadCarver : nullptr; }

TBlockCarver* ThreadCarver(bool markedList) { return markedList ? GThreadCarver : ThreadCarver(); }

TCarvingScope::TCarvingScope(plat::Integer rows, TCarvingReach reach) {
  if (rows < CarvingRowThreshold) return;
  // A carver already in place is enough unless it serves marked lists only and this scope asks for
  // any table.
  if (GThreadCarver && (GThreadReach == TCarvingReach::AnyTable || reach == TCarvingReach::MarkedLists)) return;
  FOwn = new TBlockCarver();
  FOuter = GThreadCarver;
  FOuterReach = GThreadReach;
  GThreadCarver = FOwn;
  GThreadReach = reach;
}

TCarvingScope::~TCarvingScope() {
  if (!FOwn) return;
  GThreadCarver = FOuter;
  GThreadReach = FOuterReach;
  delete FOwn;
}

}  // namespace qrv
