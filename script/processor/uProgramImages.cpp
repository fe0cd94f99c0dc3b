#include "uProgramImages.h"

#include "Processor.h"

#include <cstring>

namespace ablrunner {

// ---- TSharedImages ----

TProgramImageRef TSharedImages::Share(Integer progID, const void* bytes, std::size_t size, Integer resType) {
  const auto* first = static_cast<const std::uint8_t*>(bytes);
  std::lock_guard<std::mutex> guard(FLock);
  TProgramImageRef& kept = FImages[progID];
  // A write to some other row moved the table's count: the bytes read
  // again are the ones kept, and every session shares them still.
  if (kept && kept->ResType == resType && kept->Bytes.size() == size &&
      (size == 0 || std::memcmp(kept->Bytes.data(), first, size) == 0))
    return kept;
  auto image = std::make_shared<TProgramImage>();
  image->Bytes.assign(first, first + size);
  image->ResType = resType;
  kept = std::move(image);
  return kept;
}

void TSharedImages::Drop(Integer progID) {
  // The images die outside the lock when this was their last holder.
  std::unordered_map<Integer, TProgramImageRef> dropped;
  std::lock_guard<std::mutex> guard(FLock);
  dropped = TakeProgramEntries(FImages, progID);
}

std::size_t TSharedImages::Count() {
  std::lock_guard<std::mutex> guard(FLock);
  return FImages.size();
}

// ---- TKnownImages ----

const TProgramImage* TKnownImages::Find(std::uint64_t changeCount, Integer progID) {
  if (changeCount != FChangeCount) {
    // A lookup that read the count before another thread of the session
    // noted a later one finds nothing and drops nothing.
    if (changeCount < FChangeCount) return nullptr;
    // Everything noted may be out of date: drop it all now rather than
    // keep old images alive until each program is run again.
    FImages.clear();
    FChangeCount = changeCount;
    return nullptr;
  }
  const auto found = FImages.find(progID);
  return found == FImages.end() ? nullptr : found->second.get();
}

bool TKnownImages::Knows(std::uint64_t changeCount, Integer progID, Integer* resType) {
  std::lock_guard<std::mutex> guard(FLock);
  const TProgramImage* image = Find(changeCount, progID);
  if (image && resType) *resType = image->ResType;
  return image != nullptr;
}

bool TKnownImages::CopyInto(std::uint64_t changeCount, Integer progID, qrv::abl::TProcessor& processor) {
  std::lock_guard<std::mutex> guard(FLock);
  const TProgramImage* image = Find(changeCount, progID);
  if (!image) return false;
  processor.SetCode(nullptr);
  qrv::abl::TSegmentStream& code = *processor.SelfCode();
  const auto size = static_cast<plat::Int64>(image->Bytes.size());
  code.SetSizeUncleared(size);
  if (size > 0) std::memcpy(code.Memory(), image->Bytes.data(), image->Bytes.size());
  code.Seek(0, plat::soFromBeginning);
  return true;
}

TProgramImageRef TKnownImages::Image(std::uint64_t changeCount, Integer progID) {
  std::lock_guard<std::mutex> guard(FLock);
  return Find(changeCount, progID) ? FImages.at(progID) : nullptr;
}

void TKnownImages::Note(std::uint64_t changeCount, Integer progID, TProgramImageRef image) {
  std::lock_guard<std::mutex> guard(FLock);
  // A note read under an older count than the last lookup's would bring
  // back what that lookup dropped.
  if (changeCount != FChangeCount) {
    if (changeCount < FChangeCount) return;
    FImages.clear();
    FChangeCount = changeCount;
  }
  FImages[progID] = std::move(image);
}

}  // namespace ablrunner
