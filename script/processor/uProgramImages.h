// Compiled images of stored programs kept between runs. A run of a program
// whose row has not changed since the session last ran it takes its image
// from here, without the program table's lock: that shared lock, taken by
// every run on every thread, was what kept runs of many sessions from
// going side by side.
//   TProgramImage   the bytes of one compilation with the program's result
//                   type; never changed once made.
//   TSharedImages   the storage's images, one per program: sessions that
//                   read the same bytes share one copy.
//   TKnownImages    what one session found runnable, each image with the
//                   program table's change count it was read under.
//   TImageHold      the image a processor was last loaded from, with that
//                   count: loading the same program again under the same
//                   count copies from it without a look at the session's
//                   images.
//
// Invariants:
// 1. A session's images were all read under the table's lock while the
//    table's change count was the one noted (FChangeCount). A lookup under
//    another count finds nothing and forgets them all: any write to the
//    table, any open or close, may have changed or removed a row, made it
//    stale or kept a failure, and the caller goes back to the row.
// 2. Only runnable rows are noted: a missing, stale or failed program is
//    always judged from its row.
// 3. A lookup touches only the session's own lock and entry, and one load
//    of the table's count; no reference count of a shared image changes on
//    a hit (a shared counter bumped by every run on every thread would cost
//    what the table's lock cost). A hold takes its reference only when it
//    changes image.
// 4. A hold answers only under the count its image was noted under: the
//    table has not been written since, so the row still holds those bytes
//    and they are still runnable.
#pragma once
#include "SysTypes.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace qrv::abl {
class TProcessor;
}

namespace ablrunner {

using plat::Integer;

struct TProgramImage {
  std::vector<std::uint8_t> Bytes;
  Integer ResType = 0;
};
using TProgramImageRef = std::shared_ptr<const TProgramImage>;

// Takes the entry of progID, or every entry for -1, out of a map keyed by
// program; the caller lets what it answers die after leaving the lock that
// guards the map, so the last holder of an image or segment never frees it
// under that lock.
template <class TMap>
TMap TakeProgramEntries(TMap& entries, Integer progID) {
  TMap taken;
  if (progID == -1) {
    taken.swap(entries);
  } else if (auto found = entries.find(progID); found != entries.end()) {
    taken.emplace(progID, std::move(found->second));
    entries.erase(found);
  }
  return taken;
}

class TSharedImages {
 public:
  // The kept image of progID when it holds these bytes and result type;
  // otherwise a new one, kept in its place.
  TProgramImageRef Share(Integer progID, const void* bytes, std::size_t size, Integer resType);
  // Lets go of the image of progID, or of every image for -1; sessions
  // holding one keep it until they look again.
  void Drop(Integer progID);
  std::size_t Count();

 private:
  std::mutex FLock;
  std::unordered_map<Integer, TProgramImageRef> FImages;
};

struct TImageHold {
  TProgramImageRef Image;
  std::uint64_t ChangeCount = 0;
  Integer ProgID = 0;
};

class TKnownImages {
 public:
  // Whether progID was noted runnable under changeCount; resType (when
  // given) receives its result type. Asked again for the program of the
  // last answer under the same count, it answers without the lock.
  bool Knows(std::uint64_t changeCount, Integer progID, Integer* resType = nullptr) {
    return Recalls(changeCount, progID, resType) || KnowsNoted(changeCount, progID, resType);
  }
  // Gives processor's own image (emptied first, read from its start) the
  // bytes of progID noted under changeCount; false, the processor
  // untouched, when there are none. A hold given (the processor's own,
  // which nothing else loads its image from) is looked at first, and keeps
  // the image copied for the next load, which then reloads the same bytes
  // (TSegmentStream::ReloadImage).
  bool CopyInto(std::uint64_t changeCount, Integer progID, qrv::abl::TProcessor& processor,
                TImageHold* hold = nullptr) {
    return (hold && ReloadHeld(changeCount, progID, processor, *hold)) ||
           CopyNoted(changeCount, progID, processor, hold);
  }
  // Notes image as the runnable code of progID read under changeCount.
  void Note(std::uint64_t changeCount, Integer progID, TProgramImageRef image);
  // The image of progID noted under changeCount, null when none: which
  // copy of the bytes the session holds.
  TProgramImageRef Image(std::uint64_t changeCount, Integer progID);

 private:
  // The asking and the copying above, past the answers that need no lock
  // (the last answer, the processor's own hold): every run of a session
  // that runs one program again and again takes only those.
  bool KnowsNoted(std::uint64_t changeCount, Integer progID, Integer* resType);
  bool CopyNoted(std::uint64_t changeCount, Integer progID, qrv::abl::TProcessor& processor, TImageHold* hold);
  // Reloads the bytes hold keeps when it answers for progID under
  // changeCount; false, nothing touched, otherwise.
  static bool ReloadHeld(std::uint64_t changeCount, Integer progID, qrv::abl::TProcessor& processor,
                         const TImageHold& hold);
  // The entry of progID under changeCount, or null; FLock held.
  const TProgramImage* Find(std::uint64_t changeCount, Integer progID);
  // The last answer, for Recalls; FLock held.
  void Remember(std::uint64_t changeCount, Integer progID, Integer resType);
  // Whether the last answer was progID runnable under changeCount. An
  // answer noted under this count stays true while the count does. An
  // entry of a later answer than the count read first comes with that
  // answer's 0 or its count; counts only grow, so the count read again is
  // the same only when the entry was given under it.
  bool Recalls(std::uint64_t changeCount, Integer progID, Integer* resType) const {
    if (changeCount == 0 || FLastCount.load(std::memory_order_acquire) != changeCount) return false;
    const std::uint64_t entry = FLastEntry.load(std::memory_order_acquire);
    if (FLastCount.load(std::memory_order_relaxed) != changeCount) return false;
    if (static_cast<Integer>(static_cast<std::uint32_t>(entry)) != progID) return false;
    if (resType) *resType = static_cast<Integer>(static_cast<std::uint32_t>(entry >> 32));
    return true;
  }

  // The last answer, read without the lock: its count is 0 while it is
  // being changed, so a reader that finds the count the same before and
  // after reading the entry read a whole one. The entry packs the
  // program's key (low half) and its result type (high half).
  std::atomic<std::uint64_t> FLastCount{0};
  std::atomic<std::uint64_t> FLastEntry{0};
  std::mutex FLock;
  std::uint64_t FChangeCount = 0;
  std::unordered_map<Integer, TProgramImageRef> FImages;
};

}  // namespace ablrunner
