// TABLObjectRegistry: every object a script may touch. A script holds any
// pointer in a variable, so before the machine or a built-in dereferences
// or frees an object it asks the registry whether the address names one of
// these; the answer is one hash probe whatever the count, since a script
// may keep thousands of objects and touch each of them millions of times.
//
// One registry serves a session: all processors of the session share it
// (a processor without a session keeps its own), so an object made by one
// run or one program stays usable in another processor of the session.
// Each entry says who answers for the object's life:
//   otRun      made for a run (RegisterObject); freed when that run ends;
//   otSession  a script let it go from its run; freed with the registry
//              at the latest;
//   otLent     another owner's (a node of a tree, a field, a stream of some
//              object); checked, never freed here; it leaves the registry
//              when it dies, which it reports (Lend), or, when only runs
//              borrowed it for themselves, once the last of them is over
//              (LendForRun);
//   otHeld     a counted interface handed out; one reference is held until
//              the run ends.
//
// Invariants:
// 1. FEntries holds each live key once; the run lists (FRuns) name every
//    otRun, otHeld and otSession entry under its run (the registry itself
//    for otSession), in the order they came, at the place the entry keeps
//    (RunPos); other keys of a list are stale (entries that left or
//    moved): FreeRun skips them and the lists squeeze them out once they
//    are the majority. A run with no live entry has no list.
// 2. Objects are freed and references released outside the lock: a dying
//    object may report lent children, which takes the lock again.
// 3. Lock order: the process-wide table of lent objects, then a registry.
//    No registry operation takes the table while it holds its own lock.
// 4. Every otLent entry is in the table of lent objects under this
//    registry, or is a component this registry's notifier watches.
//
// Threads: the session's request thread makes every change but one; a lent
// object may die on any thread and then reaches the registry through the
// table (hence the lock).
#pragma once
#include "Com.h"
#include "SysTypes.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace plat {
class TObject;
class TComponent;
}

namespace qrv::abl {

enum TObjectTenure : std::uint8_t { otRun, otSession, otLent, otHeld };

// What the registry knows of one live object.
struct TLiveObject {
  plat::TObject* Obj = nullptr;      // the object (nil for a held interface)
  plat::IInterface* Intf = nullptr;  // the reference held (otHeld)
  const void* Run = nullptr;         // the run that ends it (otRun, otHeld)
  TObjectTenure Tenure = otRun;
  bool ReportsEnd = false;           // otLent: it reports its own end, from any thread
};

// Whether the end of a lent object has begun and waits for the members on
// it (for tests that must know the end is under way).
bool AblLentObjectEnding(const void* obj);

// A built-in's test that a live object is of the class it works on.
using TLiveObjectCheck = bool (*)(const TLiveObject& object);

// What a script's request to free an object came to.
enum TReleaseResult : std::uint8_t {
  rrFreed,    // freed, or its reference given back
  rrForeign,  // alive but another owner's: left alone
  rrUnknown,  // no live object at that address
  rrBusy,     // a built-in is working on it: left alone
};

class TLentNotifier;


class TABLObjectRegistry {
 public:
  TABLObjectRegistry();
  // Frees what runs and the session still own, gives the held references
  // back and forgets the lent objects.
  ~TABLObjectRegistry();
  TABLObjectRegistry(const TABLObjectRegistry&) = delete;
  TABLObjectRegistry& operator=(const TABLObjectRegistry&) = delete;

  // Takes obj for run. An object owned already moves to that run; a lent
  // or held one stays as it is; nil changes nothing.
  void Add(plat::TObject* obj, const void* run);
  // The run no longer frees the owned object at key: the registry does, at
  // its end at the latest. False when key is no owned object.
  bool Disown(const void* key);
  // Lets scripts see another owner's object. Only objects that report
  // their death can be lent: nodes, streams, components and objects
  // marked plat::TLendable (EABLError for others). An object the registry
  // owns becomes lent: it was handed over.
  void Lend(plat::TObject* obj);
  // Lends obj while one run needs to learn of its death, and no longer.
  // The answer names the lend (0: not lent for a run): each nonzero answer
  // is ended by one EndRunLend with it. Runs that borrow the same object
  // share its lend and the last to end it takes the object out. An object
  // live already is left as it is (0); a Lend meanwhile makes the object
  // lent for good.
  std::uint64_t LendForRun(plat::TObject* obj);
  // One borrower of the lend is done. A key lent since under another lend
  // (a new object at a dead one's address) is left alone.
  void EndRunLend(const void* key, std::uint64_t lend);
  // Holds one reference of a counted interface handed to the script until
  // run ends; the key is the interface's address.
  void Hold(plat::IInterface* intf, const void* run);
  // Takes the entry out without freeing anything: its new owner answers
  // for it. False when key is not live.
  bool Remove(const void* key);
  // The script frees the object at key: an owned object is freed, a held
  // reference given back; a lent one is refused.
  TReleaseResult Release(const void* key);
  // Frees every object of run, oldest first, and gives back its held
  // references. An object whose destructor raises does not keep the
  // others alive: the first failure is raised again once all are done.
  void FreeRun(const void* run);
  // Whether any run holds objects. Only the thread of a run adds to its
  // list, so false means that FreeRun has nothing to free for the runs of
  // the calling thread.
  bool HoldsRuns() const { return FRunCount.load(std::memory_order_relaxed) != 0; }

  // A built-in works on obj while the script runs (a callback of its own):
  // the script may not free it until the same count of Unmarks. An object
  // that is not live is passed over.
  void MarkBusy(plat::TObject* obj);
  void UnmarkBusy(plat::TObject* obj);
  bool IsBusy(plat::TObject* obj) const;

  bool Contains(const void* key) const;
  // Runs use while key is live. Only an object that reports its own end to
  // the registry (a TLendable) is kept alive for use: its report waits for
  // use to finish, while holding the process-wide table of lent objects; an
  // object of any other class may die meanwhile. False, and use not run,
  // when key is not live. use must not call the registry, must free no lent
  // object (its report would wait for that same table) and must wait for
  // nothing the dying object's owner may hold while it frees the object.
  bool WhileLive(const void* key, const std::function<void()>& use) const;
  // Whether the object at key is live and check accepts it (a copy of its
  // entry in object). A check that passed once is not asked again for the
  // same entry: an object's class does not change while it lives.
  bool Checked(const void* key, TLiveObjectCheck check, TLiveObject& object);
  // The entry at key, copied; false when not live.
  bool Find(const void* key, TLiveObject& object) const;
  plat::Integer Count() const;
  plat::Integer CountOf(TObjectTenure tenure) const;
  // The run that stands for the session (the tenure otSession).
  const void* SessionRun() const { return this; }

  // A lent object died (the hook of plat::LentObjectFreed, and the
  // notifier of components).
  void ForgetLent(const void* key);
  // Debug builds: the invariants above hold.
  void CheckInvariants() const;

 private:
  friend class TLentNotifier;
  void ForgetLentLocked(const void* key);
  struct TEntry {
    TLiveObject Object;
    TLiveObjectCheck CheckedBy = nullptr;
    size_t RunPos = 0;  // its place in its run's list
    plat::Integer Busy = 0;
    plat::Integer RunLends = 0;  // otLent: runs borrowing it; 0: lent for good
    std::uint64_t RunLend = 0;   // the lend those runs share
  };
  static constexpr size_t NoRunPos = static_cast<size_t>(-1);
  struct TRunList {
    std::vector<const void*> Keys;
    size_t Live = 0;
  };
  // Lend and LendForRun: the lend's number when lent for a run, else 0.
  std::uint64_t LendAs(plat::TObject* obj, bool forRun);
  void AddToRun(const void* key, const void* run);
  void LeaveRun(TEntry& entry);
  // Whether pos of run's list names the entry of key as it stands now.
  bool InRunAt(const void* key, const void* run, size_t pos) const;
  void CompactRun(const void* run, TRunList& list);
  // Keeps FRunCount in step with FRuns (under the lock).
  void NoteRunCount();
  bool HoldsLent();
  // Erases the entry (the lock held); what must be forgotten outside it
  // goes to ForgetOutside.
  struct TErased {
    bool Lent = false;
    plat::TComponent* Component = nullptr;
  };
  TErased EraseLocked(std::unordered_map<const void*, TEntry>::iterator it);
  void ForgetOutside(const void* key, const TErased& erased);
  // Takes what run owns out of the entries, in order.
  std::vector<TLiveObject> TakeRun(const void* run);
  static void FreeTaken(std::vector<TLiveObject>& taken);

  mutable std::mutex FLock;
  std::unordered_map<const void*, TEntry> FEntries;
  std::unordered_map<const void*, TRunList> FRuns;
  // The size of FRuns, readable without the lock.
  std::atomic<size_t> FRunCount{0};
  // Made for the first lent component.
  std::unique_ptr<TLentNotifier> FNotifier;
  std::uint64_t FLastRunLend = 0;
};

// A member works on a lent object that reports its own end (ReportsEnd)
// for as long as this lives: an end reported on another thread meanwhile
// waits until the use is over, so the owner cannot take the object apart
// under the member. An end on the using thread itself does not wait. The
// member must not wait for anything the ending thread may hold while it
// frees the object.
class TLentUse {
 public:
  TLentUse() = default;
  ~TLentUse();
  TLentUse(const TLentUse&) = delete;
  TLentUse& operator=(const TLentUse&) = delete;
  // False when the object's end has begun or registry no longer has it
  // live; the use is over then once this goes.
  bool Begin(const TABLObjectRegistry& registry, const void* key);

 private:
  const void* FKey = nullptr;
};

}  // namespace qrv::abl
