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
// What stays true whenever FLock is free (CheckInvariants, in builds with
// assertions, after every grant and release):
//  1. A thread has at most one holder entry, and an entry holds something:
//     the last release of a thread drops its entry.
//  2. At most one entry writes, and it is FWriter's (FWriterThreadID is set
//     exactly while FWriter is).
//  3. While a writer holds the lock no read share is active.
//  4. Every active read share belongs to an entry that reads without
//     writing; such an entry lacks its share only while it waits to upgrade.
//  5. The waiting counts and the active share count are never negative.
#pragma once
#include "Threads.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace plat {

class TMREWSync : public TObject {
 public:
  TMREWSync() = default;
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
  Integer WaitingReaders() const;  // threads waiting in BeginRead

 private:
  struct THolder {
    std::thread::id Thread{};
    Integer Reads = 0;
    Integer Writes = 0;
  };
  THolder* Find(std::thread::id thread);
  const THolder* Find(std::thread::id thread) const;
  THolder& Hold(std::thread::id thread);
  void Drop(std::thread::id thread);
  void ReleaseReadShare();
  // Asserts the numbered rules above; FLock must be held.
  void CheckInvariants() const;

  mutable std::mutex FLock;
  std::condition_variable FReadersCanGo;
  std::condition_variable FWritersCanGo;
  std::vector<THolder> FHolders;  // threads that hold the lock in any way
  std::thread::id FWriter{};
  Integer FActiveReaders = 0;  // threads whose read share keeps writers out
  Integer FWaitingWriters = 0;
  Integer FWaitingReaders = 0;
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
