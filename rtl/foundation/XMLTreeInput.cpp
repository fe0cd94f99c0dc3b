#include "XMLTreeInput.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace qrv {

TStreamCursor::TStreamCursor(plat::TStream* stream) : FStream(stream) {
  if (!stream) return;
  FOrigin = stream->Position();
  plat::Int64 size = stream->Size();
  plat::Int64 count = size > FOrigin ? size - FOrigin : 0;
  if (auto* memory = dynamic_cast<plat::TMemoryStream*>(stream)) {
    FBegin = static_cast<const char*>(memory->Memory()) + (count > 0 ? FOrigin : 0);
  } else {
    FOwned.resize(static_cast<size_t>(count));
    plat::Int64 done = 0;
    while (done < count) {
      plat::Integer n = stream->Read(FOwned.data() + done, static_cast<plat::Integer>(
                                                             std::min<plat::Int64>(count - done, 1 << 30)));
      if (n <= 0) break;
      done += n;
    }
    FOwned.resize(static_cast<size_t>(done));
    count = done;
    FBegin = FOwned.data();
    stream->SetPosition(FOrigin);
  }
  FPos = FBegin;
  FEnd = FBegin + count;
}

TStreamCursor::~TStreamCursor() {
  if (FStream) FStream->SetPosition(Position());
}

// At least doubles, so a node's items cost a few moves of the text at most,
// and only while the buffer is still growing to its working size.
void TPendingItems::Grow(size_t bytes, size_t keep) {
  const size_t capacity = std::max(FUsed + bytes, 2 * FCapacity);
  auto texts = std::make_unique_for_overwrite<char[]>(capacity);
  if (FUsed + keep != 0) std::memcpy(texts.get(), FTexts.get(), FUsed + keep);
  FTexts = std::move(texts);
  FCapacity = capacity;
}

}  // namespace qrv
