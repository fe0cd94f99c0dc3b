// A spare of some kind of memory kept for the whole process between the
// compiles that use it: one object under a lock, so that a server's every
// worker does not keep the largest one it ever built.
#pragma once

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

}  // namespace qrv::abl
