// A spare of some kind of memory kept for the whole process between the
// compiles that use it: one object under a lock, so that a server's every
// worker does not keep the largest one it ever built.
#pragma once

#include <cstddef>
#include <mutex>

namespace qrv::abl {

template <class T>
struct TProcessSpare {
  std::mutex Lock;
  T Item{};
};

// The process's spare of kind T. Never destroyed: a compile may come after
// the statics of its library are gone (from an object that ends with its
// thread or the process), and must still find it.
template <class T>
TProcessSpare<T>& ProcessSpare() {
  static TProcessSpare<T>* const spare = new TProcessSpare<T>;
  return *spare;
}

// Whether a spare of room units is worth taking for a need of need units:
// one far larger is left for a larger need, so that memory made for the
// longest program is not walked and kept busy by every short one.
constexpr size_t SpareRoomExcess = 8;
inline bool SpareFits(size_t room, size_t need) { return room / SpareRoomExcess <= need; }

}  // namespace qrv::abl
