// The lock of the parameter dialog trees. Recursive, since a dialog member
// may run a dialog event that calls members again on the same thread; and
// it knows how deep the holding thread is in it, so that a thread about to
// wait for the client (which reads the trees on other threads meanwhile)
// can let go of every level it holds, not only its own.
#pragma once
#include "SysTypes.h"

#include <atomic>
#include <mutex>
#include <thread>

namespace qrv {

class TParamsLock {
 public:
  void lock() {
    FMutex.lock();
    Entered();
  }
  bool try_lock() {
    if (!FMutex.try_lock()) return false;
    Entered();
    return true;
  }
  void unlock() {
    if (--FDepth == 0) FOwner.store(std::thread::id(), std::memory_order_relaxed);
    FMutex.unlock();
  }
  // Lets go of every level the calling thread holds; the number to take back.
  plat::Integer ReleaseAll() {
    if (FOwner.load(std::memory_order_relaxed) != std::this_thread::get_id()) return 0;
    const plat::Integer depth = FDepth;
    for (plat::Integer i = 0; i < depth; ++i) unlock();
    return depth;
  }
  void Reacquire(plat::Integer depth) {
    for (plat::Integer i = 0; i < depth; ++i) lock();
  }

 private:
  void Entered() {
    ++FDepth;
    FOwner.store(std::this_thread::get_id(), std::memory_order_relaxed);
  }

  std::recursive_mutex FMutex;
  // Changed only by the holder; FOwner is read by others only to learn
  // that they do not hold it.
  plat::Integer FDepth = 0;
  std::atomic<std::thread::id> FOwner{};
};

// Every level the calling thread holds let go for the life of the object.
class TParamsLockRelease {
 public:
  explicit TParamsLockRelease(TParamsLock* lock) : FLock(lock), FDepth(lock ? lock->ReleaseAll() : 0) {}
  ~TParamsLockRelease() {
    if (FLock) FLock->Reacquire(FDepth);
  }
  TParamsLockRelease(const TParamsLockRelease&) = delete;
  TParamsLockRelease& operator=(const TParamsLockRelease&) = delete;

 private:
  TParamsLock* FLock = nullptr;
  plat::Integer FDepth = 0;
};

}  // namespace qrv
