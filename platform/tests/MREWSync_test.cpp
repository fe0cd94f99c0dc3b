#include "MREWSync.h"
#include "support/Bounded.h"

#include <gtest/gtest.h>

#include <atomic>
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

}  // namespace
