#include "MREWSync.h"

#include "Invariants.h"

#include <algorithm>

namespace plat {

TMREWSync::~TMREWSync() = default;

TMREWSync::THolder* TMREWSync::Find(std::thread::id thread) {
  for (THolder& h : FHolders)
    if (h.Thread == thread) return &h;
  return nullptr;
}

const TMREWSync::THolder* TMREWSync::Find(std::thread::id thread) const {
  return const_cast<TMREWSync*>(this)->Find(thread);
}

TMREWSync::THolder& TMREWSync::Hold(std::thread::id thread) {
  if (THolder* h = Find(thread)) return *h;
  FHolders.push_back(THolder{thread, 0, 0});
  return FHolders.back();
}

void TMREWSync::Drop(std::thread::id thread) {
  std::erase_if(FHolders, [thread](const THolder& h) { return h.Thread == thread; });
}

void TMREWSync::CheckInvariants() const {
  Integer writers = 0, readOnly = 0;
  for (size_t i = 0; i < FHolders.size(); ++i) {
    const THolder& h = FHolders[i];
    for (size_t j = i + 1; j < FHolders.size(); ++j) QRV_INVARIANT(FHolders[j].Thread != h.Thread, "TMREWSync 1");
    QRV_INVARIANT(h.Reads > 0 || h.Writes > 0, "TMREWSync 1");
    QRV_INVARIANT(h.Reads >= 0 && h.Writes >= 0, "TMREWSync 5");
    if (h.Writes > 0) {
      ++writers;
      QRV_INVARIANT(h.Thread == FWriter, "TMREWSync 2");
    } else {
      ++readOnly;
    }
  }
  QRV_INVARIANT(writers == (FWriter == std::thread::id() ? 0 : 1), "TMREWSync 2");
  QRV_INVARIANT((FWriterThreadID.load() == 0) == (FWriter == std::thread::id()), "TMREWSync 2");
  QRV_INVARIANT(writers == 0 || FActiveReaders == 0, "TMREWSync 3");
  QRV_INVARIANT(FActiveReaders <= readOnly && FActiveReaders >= readOnly - FWaitingWriters, "TMREWSync 4");
  QRV_INVARIANT(FActiveReaders >= 0 && FWaitingWriters >= 0 && FWaitingReaders >= 0, "TMREWSync 5");
}

// One read share less: writers may go when it was the last.
void TMREWSync::ReleaseReadShare() {
  if (--FActiveReaders == 0) FWritersCanGo.notify_all();
}

void TMREWSync::BeginRead() {
  const auto me = std::this_thread::get_id();
  std::unique_lock<std::mutex> lock(FLock);
  if (THolder* h = Find(me)) {  // already reads or writes: never blocks
    ++h->Reads;
    QRV_CHECK_INVARIANTS();
    return;
  }
  ++FWaitingReaders;
  FReadersCanGo.wait(lock, [this] { return FWriter == std::thread::id() && FWaitingWriters == 0; });
  --FWaitingReaders;
  Hold(me).Reads = 1;
  ++FActiveReaders;
  QRV_CHECK_INVARIANTS();
}

void TMREWSync::EndRead() {
  const auto me = std::this_thread::get_id();
  std::lock_guard<std::mutex> lock(FLock);
  THolder* h = Find(me);
  if (!h || h->Reads == 0) throw EInvalidOperation("EndRead without BeginRead");
  if (--h->Reads == 0 && h->Writes == 0) {  // else nested, or reading inside a write
    Drop(me);
    ReleaseReadShare();
  }
  QRV_CHECK_INVARIANTS();
}

bool TMREWSync::BeginWrite() {
  const auto me = std::this_thread::get_id();
  std::unique_lock<std::mutex> lock(FLock);
  THolder* h = Find(me);
  if (h && h->Writes > 0) {
    ++h->Writes;
    QRV_CHECK_INVARIANTS();
    return true;
  }
  // A writer active now will have held the lock before this thread gets it.
  bool unchanged = FWriter == std::thread::id();
  const Cardinal seen = FRevisionLevel.load();
  if (h) ReleaseReadShare();  // upgrade: give up the share while waiting
  ++FWaitingWriters;
  QRV_CHECK_INVARIANTS();
  FWritersCanGo.wait(lock, [this] { return FWriter == std::thread::id() && FActiveReaders == 0; });
  --FWaitingWriters;
  FWriter = me;
  FWriterThreadID.store(GetCurrentThreadId());
  unchanged = unchanged && FRevisionLevel.load() == seen;
  FRevisionLevel.fetch_add(1);
  Hold(me).Writes = 1;
  QRV_CHECK_INVARIANTS();
  return unchanged;
}

void TMREWSync::EndWrite() {
  const auto me = std::this_thread::get_id();
  std::lock_guard<std::mutex> lock(FLock);
  THolder* h = Find(me);
  if (!h || h->Writes == 0) throw EInvalidOperation("EndWrite without BeginWrite");
  if (--h->Writes > 0) {
    QRV_CHECK_INVARIANTS();
    return;
  }
  FWriter = std::thread::id();
  FWriterThreadID.store(0);
  if (h->Reads > 0)
    ++FActiveReaders;  // back to the read lock it held before the upgrade
  else
    Drop(me);
  if (FWaitingWriters > 0) FWritersCanGo.notify_all();
  if (FWaitingReaders > 0) FReadersCanGo.notify_all();
  QRV_CHECK_INVARIANTS();
}

Integer TMREWSync::ReadDepth() const {
  std::lock_guard<std::mutex> lock(FLock);
  const THolder* h = Find(std::this_thread::get_id());
  return h ? h->Reads : 0;
}

Integer TMREWSync::WriteDepth() const {
  std::lock_guard<std::mutex> lock(FLock);
  const THolder* h = Find(std::this_thread::get_id());
  return h ? h->Writes : 0;
}

Integer TMREWSync::ReaderCount() const {
  std::lock_guard<std::mutex> lock(FLock);
  return FActiveReaders;
}

Integer TMREWSync::WaitingWriters() const {
  std::lock_guard<std::mutex> lock(FLock);
  return FWaitingWriters;
}

Integer TMREWSync::WaitingReaders() const {
  std::lock_guard<std::mutex> lock(FLock);
  return FWaitingReaders;
}

}  // namespace plat
