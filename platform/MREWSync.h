// A multi-read/exclusive-write lock that lets the thread holding it take it
// again: reads inside reads or writes, writes inside writes, and a write while
// the thread reads (an upgrade). std::shared_mutex allows none of these.
//
// An upgrade is not atomic: while the upgrading thread waits it gives up its
// read share, so two upgraders never deadlock; one is served first. BeginWrite
// answers false when another writer held the lock between the call and the
// grant; the caller must then look again at what it read before.
//
// Waiting writers block new readers, so readers cannot starve writers; a
// thread that already reads (or writes) is never blocked by its nested reads.
//
// How it is kept. Each thread notes its own depths per lock in a table of
// its own that no other thread reads, so nested calls touch no shared
// memory. The lock word FState counts the threads whose read share keeps
// writers out, and has three flags: a writer holds the lock, writers wait,
// readers wait. An outermost read takes its share with one atomic step when
// no writer holds or waits (else it backs it out and sleeps), and gives it
// back with one more; only the last
// reader out before a waiting writer takes FLock, to wake it. A write on a
// free lock is one atomic step each way too. Writers that must wait queue
// on FLock; readers that must wait sleep on the lock word itself and are
// all released at once when the last writer leaves, with no mutex to queue
// on.
//
// What stays true (CheckInvariants, in builds with assertions, whenever a
// thread is granted the write lock; FLock held; rule 3 is the condition of
// the grant itself):
//  1. A thread has at most one entry per lock in its own table, and an
//     entry holds something: the thread's last release drops it.
//  2. The writer flag is set exactly while FWriterThreadID names the thread
//     whose entry writes.
//  3. A writer is granted the lock only when no read share is active (a
//     reader that meets the gate shut backs its share out at once).
//  4. The writers-wait flag is set exactly while FWaitingWriters is not 0.
//  5. The waiting counts are never negative.
#pragma once
#include "Threads.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace plat {

class TMREWSync : public TObject {
 public:
  TMREWSync();
  ~TMREWSync() override;

  void BeginRead();
  void EndRead();
  // True when no other writer held the lock between this call and the grant.
  bool BeginWrite();
  void EndWrite();

  // Tracing: the calling thread's nesting depths, the writer, the number of
  // times the write lock was granted (nested grants not counted).
  Integer ReadDepth() const;
  Integer WriteDepth() const;
  DWORD WriterThreadID() const { return FWriterThreadID.load(); }
  Cardinal RevisionLevel() const { return FRevisionLevel.load(); }
  Integer ReaderCount() const;     // threads sharing the read lock now
  Integer WaitingWriters() const;  // threads waiting in BeginWrite
  Integer WaitingReaders() const { return FWaitingReaders.load(); }  // threads waiting in BeginRead

  // One entry of a thread's own table: its depths in one lock, known by
  // the lock's serial number (unique in the process, so a lock made later
  // at the same address is never taken for an earlier one).
  struct THold {
    std::uint64_t Serial = 0;
    Integer Reads = 0;
    Integer Writes = 0;
  };

 private:
  static constexpr std::uint32_t kWriter = 0x80000000u;        // a writer holds the lock
  static constexpr std::uint32_t kWritersWait = 0x40000000u;   // writers wait for it
  static constexpr std::uint32_t kReadersWait = 0x20000000u;   // readers sleep on the word
  static constexpr std::uint32_t kGate = kWriter | kWritersWait;  // new readers must wait
  static constexpr std::uint32_t kShares = kReadersWait - 1;

  // The calling thread's entry for this lock, or nil.
  THold* Find() const;
  bool TryShare();
  void WaitForShare();
  void ReleaseShare();
  void WakeWriters();
  bool WaitForWrite(bool upgrade);
  void Granted(THold& hold);
  void LeaveWrite(bool keepShare);
  // Asserts the numbered rules above; FLock must be held.
  void CheckInvariants() const;

  const std::uint64_t FSerial = 0;
  std::atomic<std::uint32_t> FState{0};
  std::atomic<Integer> FWaitingReaders{0};
  mutable std::mutex FLock;
  std::condition_variable FWritersCanGo;
  Integer FWaitingWriters = 0;  // under FLock
  std::atomic<DWORD> FWriterThreadID{0};
  std::atomic<Cardinal> FRevisionLevel{0};
};

// Scope guards; the write guard keeps BeginWrite's answer.
class TMREWReadGuard {
 public:
  explicit TMREWReadGuard(TMREWSync& sync) : FSync(sync) { FSync.BeginRead(); }
  ~TMREWReadGuard() { FSync.EndRead(); }
  TMREWReadGuard(const TMREWReadGuard&) = delete;
  TMREWReadGuard& operator=(const TMREWReadGuard&) = delete;

 private:
  TMREWSync& FSync;
};

class TMREWWriteGuard {
 public:
  explicit TMREWWriteGuard(TMREWSync& sync) : FSync(sync), FUnchanged(sync.BeginWrite()) {}
  ~TMREWWriteGuard() { FSync.EndWrite(); }
  TMREWWriteGuard(const TMREWWriteGuard&) = delete;
  TMREWWriteGuard& operator=(const TMREWWriteGuard&) = delete;
  bool Unchanged() const { return FUnchanged; }

 private:
  TMREWSync& FSync;
  bool FUnchanged = false;
};

}  // namespace plat
