#include "MREWSync.h"
#include "support/Bounded.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace {

using namespace plat;
using qrvtest::RunBounded;
using qrvtest::WaitUntil;

TEST(MREWSync, NestingOnOneThreadKeepsDepthsAndRevision) {
  RunBounded("nesting", [] {
    TMREWSync sync;
    sync.BeginRead();
    sync.BeginRead();  // nested read
    EXPECT_EQ(sync.ReadDepth(), 2);
    EXPECT_TRUE(sync.BeginWrite());  // upgrade, alone: nobody got in
    EXPECT_EQ(sync.WriterThreadID(), GetCurrentThreadId());
    EXPECT_TRUE(sync.BeginWrite());  // nested write
    sync.BeginRead();                // read inside the write
    EXPECT_EQ(sync.ReadDepth(), 3);
    EXPECT_EQ(sync.WriteDepth(), 2);
    sync.EndRead();
    sync.EndWrite();
    sync.EndWrite();
    EXPECT_EQ(sync.WriterThreadID(), 0u);
    EXPECT_EQ(sync.WriteDepth(), 0);
    EXPECT_EQ(sync.ReaderCount(), 1);  // back to the read lock of before
    sync.EndRead();
    sync.EndRead();
    EXPECT_EQ(sync.ReaderCount(), 0);
    EXPECT_EQ(sync.RevisionLevel(), 1u);  // nested grants are not counted
    EXPECT_TRUE(sync.BeginWrite());
    sync.EndWrite();
    EXPECT_EQ(sync.RevisionLevel(), 2u);
  });
}

TEST(MREWSync, UnbalancedEndsRaise) {
  TMREWSync sync;
  EXPECT_THROW(sync.EndRead(), EInvalidOperation);
  EXPECT_THROW(sync.EndWrite(), EInvalidOperation);
  sync.BeginWrite();
  EXPECT_THROW(sync.EndRead(), EInvalidOperation);
  sync.EndWrite();
}

TEST(MREWSync, ReadersShareTheLock) {
  RunBounded("shared readers", [] {
    TMREWSync sync;
    std::atomic<int> inside{0};
    auto reader = [&] {
      TMREWReadGuard guard(sync);
      ++inside;
      // Both must be inside at once; an exclusive read lock would time out here.
      EXPECT_TRUE(WaitUntil([&] { return inside.load() == 2; }));
    };
    std::thread a(reader), b(reader);
    a.join();
    b.join();
  });
}

TEST(MREWSync, WriterWaitsForReadersAndEndWriteAfterUpgradeKeepsTheRead) {
  RunBounded("upgrade keeps read", [] {
    TMREWSync sync;
    std::atomic<bool> written{false};
    sync.BeginRead();
    EXPECT_TRUE(sync.BeginWrite());
    sync.EndWrite();  // still reading: a writer must keep waiting
    std::thread writer([&] {
      EXPECT_TRUE(sync.BeginWrite());  // the earlier write ended before this call
      written = true;
      sync.EndWrite();
    });
    ASSERT_TRUE(WaitUntil([&] { return sync.WaitingWriters() == 1; }));
    EXPECT_FALSE(written.load());
    sync.EndRead();
    writer.join();
    EXPECT_TRUE(written.load());
  });
}

TEST(MREWSync, WaitingWriterBlocksNewReadersButNotNestedReads) {
  RunBounded("writer preference", [] {
    TMREWSync sync;
    std::vector<char> order;  // written under the lock only
    sync.BeginRead();
    std::thread writer([&] {
      TMREWWriteGuard guard(sync);
      order.push_back('W');
    });
    ASSERT_TRUE(WaitUntil([&] { return sync.WaitingWriters() == 1; }));
    std::thread reader([&] {
      TMREWReadGuard guard(sync);
      order.push_back('R');
    });
    ASSERT_TRUE(WaitUntil([&] { return sync.WaitingReaders() == 1; }));
    sync.BeginRead();  // nested read of a reader: must not block
    EXPECT_EQ(sync.ReadDepth(), 2);
    sync.EndRead();
    sync.EndRead();
    writer.join();
    reader.join();
    EXPECT_EQ(order, (std::vector<char>{'W', 'R'}));
  });
}

TEST(MREWSync, TwoUpgradersAtOnceOneWinsTheOtherHearsFalse) {
  RunBounded("two upgraders", [] {
    for (int round = 0; round < 50; ++round) {
      TMREWSync sync;
      std::atomic<int> reading{0};
      std::atomic<int> writersInside{0};
      std::atomic<int> trues{0}, falses{0};
      auto upgrader = [&] {
        sync.BeginRead();
        ++reading;
        EXPECT_TRUE(WaitUntil([&] { return reading.load() == 2; }));
        bool unchanged = sync.BeginWrite();
        EXPECT_EQ(++writersInside, 1);
        --writersInside;
        (unchanged ? trues : falses)++;
        sync.EndWrite();
        EXPECT_EQ(sync.ReadDepth(), 1);
        sync.EndRead();
      };
      std::thread a(upgrader), b(upgrader);
      a.join();
      b.join();
      EXPECT_EQ(trues.load(), 1);
      EXPECT_EQ(falses.load(), 1);
      EXPECT_EQ(sync.RevisionLevel(), 2u);
    }
  });
}

TEST(MREWSync, BeginWriteAnswersFalseWhenAnotherWriterHeldTheLockMeanwhile) {
  RunBounded("false answer", [] {
    TMREWSync sync;
    ASSERT_TRUE(sync.BeginWrite());
    bool answer = true;
    std::thread late([&] {
      answer = sync.BeginWrite();
      sync.EndWrite();
    });
    ASSERT_TRUE(WaitUntil([&] { return sync.WaitingWriters() == 1; }));
    sync.EndWrite();
    late.join();
    EXPECT_FALSE(answer);
    EXPECT_TRUE(sync.BeginWrite());  // nobody in between now
    sync.EndWrite();
  });
}

// Many threads mixing every form; the two halves of the guarded pair must
// never be seen apart, and a writer is always alone.
TEST(MREWSync, StressKeepsWritersExclusiveAndReadsConsistent) {
  RunBounded("stress", [] {
    TMREWSync sync;
    int64_t first = 0, second = 0;  // always equal outside a write
    std::atomic<int> writers{0}, readers{0};
    auto worker = [&](unsigned seed) {
      std::mt19937 rnd(seed);
      for (int i = 0; i < 2000; ++i) {
        switch (rnd() % 4) {
          case 0: {  // plain read, nested
            TMREWReadGuard outer(sync);
            ++readers;
            EXPECT_EQ(writers.load(), 0);
            TMREWReadGuard inner(sync);
            EXPECT_EQ(first, second);
            --readers;
            break;
          }
          case 1: {  // plain write with a nested write and a read inside
            TMREWWriteGuard outer(sync);
            EXPECT_EQ(++writers, 1);
            EXPECT_EQ(readers.load(), 0);
            ++first;
            TMREWWriteGuard inner(sync);
            TMREWReadGuard read(sync);
            ++second;
            --writers;
            break;
          }
          default: {  // read, then upgrade; look again when told to
            TMREWReadGuard read(sync);
            int64_t seen = first;
            TMREWWriteGuard write(sync);
            EXPECT_EQ(++writers, 1);
            if (write.Unchanged()) {
              EXPECT_EQ(first, seen);
            }
            ++first;
            ++second;
            --writers;
            break;
          }
        }
      }
    };
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < 6; ++t) pool.emplace_back(worker, t + 1);
    for (auto& t : pool) t.join();
    EXPECT_EQ(first, second);
    EXPECT_EQ(sync.ReaderCount(), 0);
    EXPECT_EQ(sync.WriterThreadID(), 0u);
  });
}

// Several readers inside at once on the one-step path, a writer waiting
// behind them: their nested reads still pass, a newcomer waits, and the
// writer goes before the newcomer once the last reader leaves.
TEST(MREWSync, WaitingWriterQueuesBehindSeveralReadersAndAheadOfANewcomer) {
  RunBounded("several readers", [] {
    TMREWSync sync;
    constexpr int kReaders = 4;
    std::atomic<int> inside{0};
    std::atomic<bool> release{false};
    std::vector<char> order;  // written under the lock only
    std::vector<std::thread> readers;
    for (int i = 0; i < kReaders; ++i)
      readers.emplace_back([&] {
        sync.BeginRead();
        ++inside;
        EXPECT_TRUE(WaitUntil([&] { return release.load(); }));
        sync.BeginRead();  // nested while a writer waits: must not block
        EXPECT_EQ(sync.ReadDepth(), 2);
        sync.EndRead();
        sync.EndRead();
      });
    ASSERT_TRUE(WaitUntil([&] { return inside.load() == kReaders; }));
    EXPECT_EQ(sync.ReaderCount(), kReaders);
    std::thread writer([&] {
      EXPECT_TRUE(sync.BeginWrite());
      EXPECT_EQ(sync.ReaderCount(), 0);
      order.push_back('W');
      sync.EndWrite();
    });
    ASSERT_TRUE(WaitUntil([&] { return sync.WaitingWriters() == 1; }));
    std::thread newcomer([&] {
      TMREWReadGuard guard(sync);
      order.push_back('R');
    });
    ASSERT_TRUE(WaitUntil([&] { return sync.WaitingReaders() == 1; }));
    release = true;
    for (auto& t : readers) t.join();
    writer.join();
    newcomer.join();
    EXPECT_EQ(order, (std::vector<char>{'W', 'R'}));
    EXPECT_EQ(sync.ReaderCount(), 0);
  });
}

// A thread's depths are kept per lock: reading one lock is no nesting in
// another, so a read of the other still waits behind its waiting writer.
TEST(MREWSync, NestingIsCountedPerLock) {
  RunBounded("per lock", [] {
    TMREWSync a, b;
    a.BeginRead();
    b.BeginRead();
    std::thread writer([&] {
      TMREWWriteGuard guard(b);
    });
    ASSERT_TRUE(WaitUntil([&] { return b.WaitingWriters() == 1; }));
    std::atomic<bool> got{false};
    std::thread reader([&] {
      TMREWReadGuard holdA(a);  // a has no writer: passes at once
      EXPECT_EQ(a.ReadDepth(), 1);
      EXPECT_EQ(b.ReadDepth(), 0);
      TMREWReadGuard holdB(b);  // waits behind b's writer
      got = true;
    });
    ASSERT_TRUE(WaitUntil([&] { return b.WaitingReaders() == 1; }));
    EXPECT_FALSE(got.load());
    EXPECT_EQ(a.ReaderCount(), 2);
    b.EndRead();
    writer.join();
    reader.join();
    EXPECT_TRUE(got.load());
    a.EndRead();
    EXPECT_EQ(a.ReaderCount(), 0);
  });
}

// More locks at once than a thread keeps inline: every depth stays right
// while the thread's table grows and shrinks again.
TEST(MREWSync, OneThreadHoldingManyLocksKeepsEveryDepth) {
  constexpr int kLocks = 40;
  std::vector<std::unique_ptr<TMREWSync>> locks;
  for (int i = 0; i < kLocks; ++i) locks.push_back(std::make_unique<TMREWSync>());
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < kLocks; ++i) {
      if (i % 3 == 0) {
        EXPECT_TRUE(locks[i]->BeginWrite());
      } else {
        locks[i]->BeginRead();
        locks[i]->BeginRead();
      }
    }
    for (int i = 0; i < kLocks; ++i) {
      EXPECT_EQ(locks[i]->WriteDepth(), i % 3 == 0 ? 1 : 0) << i;
      EXPECT_EQ(locks[i]->ReadDepth(), i % 3 == 0 ? 0 : 2) << i;
      EXPECT_EQ(locks[i]->ReaderCount(), i % 3 == 0 ? 0 : 1) << i;
    }
    for (int i = kLocks - 1; i >= 0; i -= 2) {  // released out of order
      if (i % 3 == 0) {
        locks[i]->EndWrite();
      } else {
        locks[i]->EndRead();
        locks[i]->EndRead();
      }
    }
    for (int i = kLocks - 2; i >= 0; i -= 2) {
      if (i % 3 == 0) {
        locks[i]->EndWrite();
      } else {
        locks[i]->EndRead();
        locks[i]->EndRead();
      }
    }
    for (int i = 0; i < kLocks; ++i) {
      EXPECT_EQ(locks[i]->ReadDepth(), 0);
      EXPECT_EQ(locks[i]->WriteDepth(), 0);
      EXPECT_EQ(locks[i]->WriterThreadID(), 0u);
    }
  }
}

// Short holds on all sides, so the hand-overs between the one-step paths,
// the sleeping readers and the queued writers come thousands of times; a
// lost wake-up hangs (the bounded runner then fails), a broken exclusion
// shows as a torn pair or a writer that is not alone.
TEST(MREWSync, RapidHandOversLoseNoWakeUpAndKeepWritersAlone) {
  RunBounded("hand-overs", [] {
    TMREWSync sync;
    int64_t first = 0, second = 0;
    std::atomic<int> writers{0};
    auto reader = [&] {
      for (int i = 0; i < 20000; ++i) {
        TMREWReadGuard guard(sync);
        EXPECT_EQ(writers.load(), 0);
        EXPECT_EQ(first, second);
      }
    };
    auto writer = [&](bool upgrade) {
      for (int i = 0; i < 1500; ++i) {
        std::unique_ptr<TMREWReadGuard> read;
        if (upgrade) read = std::make_unique<TMREWReadGuard>(sync);
        TMREWWriteGuard guard(sync);
        EXPECT_EQ(++writers, 1);
        ++first;
        ++second;
        --writers;
      }
    };
    std::vector<std::thread> pool;
    for (int t = 0; t < 4; ++t) pool.emplace_back(reader);
    pool.emplace_back(writer, false);
    pool.emplace_back(writer, true);
    for (auto& t : pool) t.join();
    EXPECT_EQ(first, 3000);
    EXPECT_EQ(second, 3000);
    EXPECT_EQ(sync.RevisionLevel(), 3000u);
    EXPECT_EQ(sync.ReaderCount(), 0);
    EXPECT_EQ(sync.WaitingReaders(), 0);
    EXPECT_EQ(sync.WaitingWriters(), 0);
  });
}

}  // namespace
