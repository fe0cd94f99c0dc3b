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

constexpr Int64 CarverBias = Int64{1} << 40;
constexpr size_t FirstPiece = (sizeof(TBlockHead) + 3) & ~size_t{3};
static_assert(CarvedBlockSize - FirstPiece >= MaxCarvedPiece);

TBlockHead* HeadOf(Byte* block) { return std::launder(reinterpret_cast<TBlockHead*>(block)); }

void DropBlock(Byte* block) {
  HeadOf(block)->~TBlockHead();
  std::free(block);
}

thread_local constinit TBlockCarver* GThreadCarver __attribute__((tls_model("initial-exec"))) = nullptr;

}  // namespace

TBlockCarver::~TBlockCarver() {
  Seal();
  if (FCounted != 0) StaticMemoryUsage.fetch_add(FCounted);
}

Byte* TBlockCarver::Take(size_t size, Cardinal& offset) {
  if (size > MaxCarvedPiece) return nullptr;
  size = (size + 3) & ~size_t{3};
  if (!FBlock || FUsed + size > CarvedBlockSize) {
    Seal();
    auto* block = static_cast<Byte*>(std::malloc(CarvedBlockSize));
    if (!block) throw plat::EOutOfMemory("Out of memory");
    new (block) TBlockHead();
    HeadOf(block)->Live.store(CarverBias, std::memory_order_relaxed);
    FBlock = block;
    FUsed = FirstPiece;
    FPieces = 0;
  }
  Byte* piece = FBlock + FUsed;
  offset = static_cast<Cardinal>(FUsed);
  FUsed += size;
  ++FPieces;
  return piece;
}

void TBlockCarver::Seal() {
  if (!FBlock) return;
  Byte* block = FBlock;
  FBlock = nullptr;
  const Int64 change = FPieces - CarverBias;
  if (HeadOf(block)->Live.fetch_add(change) + change == 0) DropBlock(block);
}

void FreeCarved(Byte* piece, Cardinal offset, size_t size) {
  ASAN_POISON_MEMORY_REGION(piece, size);
  Byte* block = piece - offset;
  if (HeadOf(block)->Live.fetch_sub(1) == 1) DropBlock(block);
}

TBlockCarver* ThreadCarver() { return GThreadCarver; }

TCarvingScope::TCarvingScope(plat::Integer rows) {
  if (GThreadCarver || rows < CarvingRowThreshold) return;
  FOwn = new TBlockCarver();
  GThreadCarver = FOwn;
}

TCarvingScope::~TCarvingScope() {
  if (!FOwn) return;
  GThreadCarver = nullptr;
  delete FOwn;
}

}  // namespace qrv
