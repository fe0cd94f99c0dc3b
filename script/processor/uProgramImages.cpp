#include "uProgramImages.h"

#include "Processor.h"

#include <cstring>
#include <utility>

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

bool TKnownImages::KnowsNoted(std::uint64_t changeCount, Integer progID, Integer* resType) {
  std::lock_guard<std::mutex> guard(FLock);
  const TProgramImage* image = Find(changeCount, progID);
  if (!image) return false;
  if (resType) *resType = image->ResType;
  Remember(changeCount, progID, image->ResType);
  return true;
}

void TKnownImages::Remember(std::uint64_t changeCount, Integer progID, Integer resType) {
  // A count of 0 stands for a lookup inside a write hold: nothing is current.
  if (changeCount == 0) return;
  const std::uint64_t entry =
      static_cast<std::uint32_t>(progID) | static_cast<std::uint64_t>(static_cast<std::uint32_t>(resType)) << 32;
  if (FLastCount.load(std::memory_order_relaxed) == changeCount &&
      FLastEntry.load(std::memory_order_relaxed) == entry)
    return;
  // The entry's release publishes the 0 before it, the count's the entry.
  FLastCount.store(0, std::memory_order_relaxed);
  FLastEntry.store(entry, std::memory_order_release);
  FLastCount.store(changeCount, std::memory_order_release);
}

bool TKnownImages::ReloadHeld(std::uint64_t changeCount, Integer progID, qrv::abl::TProcessor& processor,
                             const TImageHold& hold) {
  // A count of 0 stands for a lookup inside a write hold: nothing is current.
  if (!hold.Image || changeCount == 0 || hold.ChangeCount != changeCount || hold.ProgID != progID) return false;
  // The hold keeps the bytes it was last loaded from alive and unchanged.
  processor.SelfCode()->ReloadImage(hold.Image->Bytes.data(), hold.Image->Bytes.size());
  return true;
}

bool TKnownImages::CopyNoted(std::uint64_t changeCount, Integer progID, qrv::abl::TProcessor& processor,
                             TImageHold* hold) {
  qrv::abl::TSegmentStream& code = *processor.SelfCode();
  // What the hold had will not answer again; when its last holder, it dies
  // here, outside the lock.
  const TProgramImageRef previous = hold ? std::move(hold->Image) : nullptr;
  std::lock_guard<std::mutex> guard(FLock);
  const TProgramImage* image = Find(changeCount, progID);
  if (!image) return false;
  if (hold) {
    code.LoadKeptImage(image->Bytes.data(), image->Bytes.size());
    *hold = {FImages.at(progID), changeCount, progID};
  } else {
    code.LoadImage(image->Bytes.data(), image->Bytes.size());
  }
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
  if (image) Remember(changeCount, progID, image->ResType);
  FImages[progID] = std::move(image);
}

}  // namespace ablrunner
