#include "ParamsLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using qrv::TParamsLock;
using qrv::TParamsLockRelease;

// Whether another thread could take the lock just now.
bool FreeForOthers(TParamsLock& lock) {
  std::atomic<bool> taken{false};
  std::thread other([&] {
    if (lock.try_lock()) {
      taken = true;
      lock.unlock();
    }
  });
  other.join();
  return taken;
}

// A dialog shown from an event of another dialog waits for the client, who
// reads the trees on its own threads: every level the waiting thread holds
// must go for the wait and come back after it.
TEST(ParamsLockTest, AReleaseLetsGoOfEveryLevelAndTakesThemBack) {
  TParamsLock lock;
  std::lock_guard<TParamsLock> outer(lock);
  std::unique_lock<TParamsLock> inner(lock);
  inner.unlock();
  inner.lock();
  ASSERT_FALSE(FreeForOthers(lock));
  {
    const TParamsLockRelease released(&lock);
    EXPECT_TRUE(FreeForOthers(lock));
  }
  EXPECT_FALSE(FreeForOthers(lock)) << "both levels are held again";
  inner.unlock();
  EXPECT_FALSE(FreeForOthers(lock)) << "the outer level is still held";
}

TEST(ParamsLockTest, AThreadHoldingNothingReleasesNothing) {
  TParamsLock lock;
  std::thread holder;
  std::atomic<bool> held{false}, done{false};
  holder = std::thread([&] {
    std::lock_guard<TParamsLock> guard(lock);
    held = true;
    while (!done) std::this_thread::yield();
  });
  while (!held) std::this_thread::yield();
  {
    const TParamsLockRelease released(&lock);
    EXPECT_FALSE(lock.try_lock()) << "another thread's hold stays";
  }
  done = true;
  holder.join();
  EXPECT_TRUE(FreeForOthers(lock));
}

}  // namespace
