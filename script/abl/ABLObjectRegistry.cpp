#include "ABLObjectRegistry.h"

#include "ABLErrors.h"
#include "Objects.h"
#include "Streams.h"
#include "XMLTree.h"

#include <cassert>
#include <condition_variable>
#include <exception>
#include <thread>
#include <unordered_set>

namespace qrv::abl {

namespace {

// The registries each lent node or stream is lent to. Its death reaches
// them through this table: the object carries only a mark.
struct TLentTable {
  std::mutex Lock;
  std::unordered_map<const void*, std::vector<TABLObjectRegistry*>> Owners;
};

// Never destroyed: objects freed while the process ends still report.
TLentTable& LentTable() {
  static TLentTable* table = new TLentTable;
  return *table;
}

// The lent objects members work on now, with the threads working on them,
// and those whose end has begun. Apart from the table of lent objects: an
// end waits here without holding that table, which the member may need.
struct TUseTable {
  std::mutex Lock;
  std::condition_variable Ended;
  std::unordered_multimap<const void*, std::thread::id> Users;
  std::unordered_set<const void*> Ending;
};

TUseTable& UseTable() {
  static TUseTable* table = new TUseTable;
  return *table;
}

bool UsedByOtherThreads(const TUseTable& table, const void* obj) {
  const auto [first, last] = table.Users.equal_range(obj);
  for (auto it = first; it != last; ++it)
    if (it->second != std::this_thread::get_id()) return true;
  return false;
}

// The object's end waits for members on other threads while it lives, and
// no new use begins meanwhile. The wait has no limit, so the thread that
// ends a lent object must hold nothing such a member may need (no lock of
// a data manager, no session lock): a member waiting for it would never
// finish, and the end would never go on.
class TEndingObject {
 public:
  explicit TEndingObject(const void* obj) : FObj(obj) {
    TUseTable& table = UseTable();
    std::unique_lock<std::mutex> guard(table.Lock);
    table.Ending.insert(obj);
    table.Ended.wait(guard, [&] { return !UsedByOtherThreads(table, obj); });
  }
  ~TEndingObject() {
    TUseTable& table = UseTable();
    std::lock_guard<std::mutex> guard(table.Lock);
    table.Ending.erase(FObj);
  }
  TEndingObject(const TEndingObject&) = delete;
  TEndingObject& operator=(const TEndingObject&) = delete;

 private:
  const void* FObj = nullptr;
};

void AblLentObjectFreed(const void* obj) {
  const TEndingObject ending(obj);
  TLentTable& table = LentTable();
  std::lock_guard<std::mutex> guard(table.Lock);
  const auto it = table.Owners.find(obj);
  if (it == table.Owners.end()) return;
  for (TABLObjectRegistry* registry : it->second) registry->ForgetLent(obj);
  table.Owners.erase(it);
}

[[maybe_unused]] const bool GAblLentHookAdded = plat::AddLentObjectHook(&AblLentObjectFreed);

// The table's lock held.
void AblForgetInTableLocked(TLentTable& table, const void* key, const TABLObjectRegistry* registry) {
  const auto it = table.Owners.find(key);
  if (it == table.Owners.end()) return;
  std::erase(it->second, registry);
  if (it->second.empty()) table.Owners.erase(it);
}

void AblForgetInTable(const void* key, const TABLObjectRegistry* registry) {
  TLentTable& table = LentTable();
  std::lock_guard<std::mutex> guard(table.Lock);
  AblForgetInTableLocked(table, key, registry);
}

bool AblRunTenure(TObjectTenure tenure) { return tenure == otRun || tenure == otSession || tenure == otHeld; }

const void* AblKey(const plat::TObject* obj) { return obj; }

}  // namespace

bool AblLentObjectEnding(const void* obj) {
  TUseTable& table = UseTable();
  std::lock_guard<std::mutex> guard(table.Lock);
  return table.Ending.count(obj) != 0;
}

// Watches lent components: a component tells the components that asked for
// it (FreeNotification) when it goes.
class TLentNotifier : public plat::TComponent {
 public:
  explicit TLentNotifier(TABLObjectRegistry& registry) : FRegistry(registry) {}
  // The end notice comes on the dying component's thread: the notifier's
  // list of watched components changes under the registry's lock, the same
  // lock lends on other threads hold while they add to that list. The lock
  // covers lends and ends while the registry lives, not its own end: the
  // registry must outlive the ends of its lent components, since its
  // destructor cannot wait for a notice already on its way from another
  // thread.
  void Notification(plat::TComponent* component, plat::TOperation operation) override {
    if (operation != plat::opRemove || !component) return TComponent::Notification(component, operation);
    std::lock_guard<std::mutex> guard(FRegistry.FLock);
    TComponent::Notification(component, operation);
    FRegistry.ForgetLentLocked(AblKey(component));
  }

 private:
  TABLObjectRegistry& FRegistry;
};

TABLObjectRegistry::TABLObjectRegistry() = default;

TABLObjectRegistry::~TABLObjectRegistry() {
  if (HoldsLent()) {
    TLentTable& table = LentTable();
    std::lock_guard<std::mutex> guard(table.Lock);
    for (const auto& [key, entry] : FEntries) {
      if (entry.Object.Tenure != otLent) continue;
      const auto it = table.Owners.find(key);
      if (it == table.Owners.end()) continue;
      std::erase(it->second, this);
      if (it->second.empty()) table.Owners.erase(it);
    }
  }
  // Taken out under the lock, so an end notice that holds the lock is done
  // with it first; freed outside the lock, because its end calls into each
  // watched component (to forget it), and code of those components must
  // not run under the registry's lock.
  std::unique_ptr<TLentNotifier> notifier;
  {
    std::lock_guard<std::mutex> guard(FLock);
    notifier = std::move(FNotifier);
  }
  notifier.reset();
  std::vector<const void*> runs;
  {
    std::lock_guard<std::mutex> guard(FLock);
    for (const auto& [run, list] : FRuns) runs.push_back(run);
  }
  for (const void* run : runs) {
    std::vector<TLiveObject> taken = TakeRun(run);
    try {
      FreeTaken(taken);
    } catch (...) {
      // Nobody is left to tell: the session is ending.
    }
  }
}

// ---- run lists ----

void TABLObjectRegistry::AddToRun(const void* key, const void* run) {
  TRunList& list = FRuns[run];
  FEntries[key].RunPos = list.Keys.size();
  list.Keys.push_back(key);
  ++list.Live;
  NoteRunCount();
}

void TABLObjectRegistry::NoteRunCount() { FRunCount.store(FRuns.size(), std::memory_order_relaxed); }

void TABLObjectRegistry::LeaveRun(TEntry& entry) {
  if (!AblRunTenure(entry.Object.Tenure)) return;
  // No place of the list is the entry's any more, before the list is
  // squeezed.
  entry.RunPos = NoRunPos;
  const auto it = FRuns.find(entry.Object.Run);
  if (it == FRuns.end()) return;
  TRunList& list = it->second;
  if (list.Live > 0) --list.Live;
  if (list.Live == 0) {
    FRuns.erase(it);
    NoteRunCount();
    return;
  }
  if (list.Keys.size() > 2 * list.Live + 16) CompactRun(entry.Object.Run, list);
}

bool TABLObjectRegistry::InRunAt(const void* key, const void* run, size_t pos) const {
  const auto it = FEntries.find(key);
  return it != FEntries.end() && AblRunTenure(it->second.Object.Tenure) && it->second.Object.Run == run &&
         it->second.RunPos == pos;
}

void TABLObjectRegistry::CompactRun(const void* run, TRunList& list) {
  size_t kept = 0;
  for (size_t i = 0; i < list.Keys.size(); ++i) {
    const void* key = list.Keys[i];
    if (!InRunAt(key, run, i)) continue;
    FEntries[key].RunPos = kept;
    list.Keys[kept++] = key;
  }
  list.Keys.resize(kept);
  list.Live = kept;
}

// Most registries end without a lent object; they must not queue on the
// table every registry shares. Nothing is lent to a registry being
// destroyed, so an answer of false stays true.
bool TABLObjectRegistry::HoldsLent() {
  std::lock_guard<std::mutex> guard(FLock);
  for (const auto& [key, entry] : FEntries)
    if (entry.Object.Tenure == otLent) return true;
  return false;
}

std::vector<TLiveObject> TABLObjectRegistry::TakeRun(const void* run) {
  std::vector<TLiveObject> taken;
  std::lock_guard<std::mutex> guard(FLock);
  const auto it = FRuns.find(run);
  if (it == FRuns.end()) return taken;
  const std::vector<const void*> keys = std::move(it->second.Keys);
  FRuns.erase(it);
  NoteRunCount();
  for (size_t i = 0; i < keys.size(); ++i) {
    if (!InRunAt(keys[i], run, i)) continue;
    const auto entry = FEntries.find(keys[i]);
    taken.push_back(entry->second.Object);
    FEntries.erase(entry);
  }
  return taken;
}

void TABLObjectRegistry::FreeTaken(std::vector<TLiveObject>& taken) {
  std::exception_ptr failure;
  for (const TLiveObject& object : taken) {
    try {
      if (object.Tenure == otHeld) object.Intf->_Release();
      else plat::Free(object.Obj);
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
}

// ---- changes ----

void TABLObjectRegistry::Add(plat::TObject* obj, const void* run) {
  if (!obj) return;
  const void* key = AblKey(obj);
  std::lock_guard<std::mutex> guard(FLock);
  const auto [it, inserted] = FEntries.try_emplace(key);
  TLiveObject& object = it->second.Object;
  if (!inserted) {
    if ((object.Tenure != otRun && object.Tenure != otSession) || object.Run == run) return;
    // A built-in still works on it: a shorter run would free it at its end
    // while the caller still holds it.
    if (it->second.Busy > 0) return;
    LeaveRun(it->second);
  }
  object = TLiveObject{obj, nullptr, run, otRun};
  AddToRun(key, run);
}

bool TABLObjectRegistry::Disown(const void* key) {
  std::lock_guard<std::mutex> guard(FLock);
  const auto it = FEntries.find(key);
  if (it == FEntries.end()) return false;
  TLiveObject& object = it->second.Object;
  if (object.Tenure == otSession) return true;
  if (object.Tenure != otRun) return false;
  LeaveRun(it->second);
  object.Run = SessionRun();
  object.Tenure = otSession;
  AddToRun(key, SessionRun());
  return true;
}

void TABLObjectRegistry::Lend(plat::TObject* obj) { LendAs(obj, false); }

std::uint64_t TABLObjectRegistry::LendForRun(plat::TObject* obj) { return LendAs(obj, true); }

std::uint64_t TABLObjectRegistry::LendAs(plat::TObject* obj, bool forRun) {
  if (!obj) return 0;
  const void* key = AblKey(obj);
  auto* lendable = dynamic_cast<plat::TLendable*>(obj);
  // What the entry came to, decided in one step under the lock, so that
  // two borrowers, or a borrower and a lend for good, cannot both take the
  // entry for new.
  struct TStep {
    bool Fresh = false;       // lent just now: the object's end must reach us
    bool Lent = false;        // the entry is lent (fresh or before)
    std::uint64_t RunLend = 0;
  };
  // A component is also watched by the notifier: the notifier is made,
  // and its list of watched components changed, in the same locked step
  // as the entry, since lends from several threads at once would
  // otherwise make two or tear that list (the list calls nothing back).
  auto enter = [&](plat::TComponent* component) {
    TStep step;
    std::lock_guard<std::mutex> guard(FLock);
    const auto [it, inserted] = FEntries.try_emplace(key);
    TEntry& entry = it->second;
    if (!inserted) {
      const TObjectTenure tenure = entry.Object.Tenure;
      if (tenure == otLent) {
        // A field read again and again costs one probe, not another search
        // of the notifier's list.
        step.Lent = true;
        if (!forRun) {
          // Lent now for good, whoever borrowed it for a run.
          entry.RunLends = 0;
          entry.RunLend = 0;
        } else if (entry.RunLends > 0) {
          ++entry.RunLends;
          step.RunLend = entry.RunLend;
        }
        return step;
      }
      // A held reference stays held; a run's own object stays the run's
      // unless it is handed over for good.
      if (tenure == otHeld || forRun) return step;
      LeaveRun(entry);
    }
    entry.Object = TLiveObject{obj, nullptr, nullptr, otLent, lendable != nullptr};
    entry.CheckedBy = nullptr;
    entry.RunLends = forRun ? 1 : 0;
    entry.RunLend = forRun ? ++FLastRunLend : 0;
    step.Fresh = step.Lent = true;
    step.RunLend = entry.RunLend;
    if (component) {
      if (!FNotifier) FNotifier = std::make_unique<TLentNotifier>(*this);
      FNotifier->FreeNotification(component);
    }
    return step;
  };
  // A component that reports its own end goes by the report: it comes
  // before the component changes anything, a free notification after.
  auto* component = dynamic_cast<plat::TComponent*>(obj);
  if (component && !lendable) return enter(component).RunLend;
  auto* node = dynamic_cast<TXMLNodes*>(obj);
  auto* stream = dynamic_cast<plat::TStream*>(obj);
  if (!node && !stream && !lendable) throw EABLError("Объект " + obj->ClassName() + " не сообщает о своем удалении");
  // Marked first: an end on another thread meanwhile waits for the table
  // and then finds the entry. Marking an object that stays unlent costs
  // its end one look at the table.
  TLentTable& table = LentTable();
  std::lock_guard<std::mutex> guard(table.Lock);
  if (node) node->MarkLent();
  else if (stream) stream->MarkLent();
  else lendable->MarkLent();
  const TStep step = enter(nullptr);
  if (step.Lent) {
    std::vector<TABLObjectRegistry*>& owners = table.Owners[key];
    if (std::find(owners.begin(), owners.end(), this) == owners.end()) owners.push_back(this);
  }
  return step.RunLend;
}

void TABLObjectRegistry::Hold(plat::IInterface* intf, const void* run) {
  if (!intf) return;
  {
    std::lock_guard<std::mutex> guard(FLock);
    const auto [it, inserted] = FEntries.try_emplace(intf);
    if (!inserted) return;
    it->second.Object = TLiveObject{nullptr, intf, run, otHeld};
    AddToRun(intf, run);
  }
  intf->_AddRef();
}

void TABLObjectRegistry::EndRunLend(const void* key, std::uint64_t lend) {
  if (!key || lend == 0) return;
  // Both locks, in the order a lend and an object's end take them, while
  // the entry and its owner in the table go: a lend in between would find
  // the entry gone yet lose its owner afterwards, and the object's end
  // would then never reach us.
  TLentTable& table = LentTable();
  std::lock_guard<std::mutex> tableGuard(table.Lock);
  std::lock_guard<std::mutex> guard(FLock);
  const auto it = FEntries.find(key);
  // Another lend at the key (an object at a freed one's address) is not
  // this run's to end.
  if (it == FEntries.end() || it->second.Object.Tenure != otLent || it->second.RunLends == 0 ||
      it->second.RunLend != lend)
    return;
  if (--it->second.RunLends > 0) return;
  const TErased erased = EraseLocked(it);
  if (erased.Component && FNotifier) FNotifier->RemoveFreeNotification(erased.Component);
  else if (erased.Lent) AblForgetInTableLocked(table, key, this);
}

TABLObjectRegistry::TErased TABLObjectRegistry::EraseLocked(std::unordered_map<const void*, TEntry>::iterator it) {
  TErased erased;
  erased.Lent = it->second.Object.Tenure == otLent;
  if (erased.Lent) erased.Component = dynamic_cast<plat::TComponent*>(it->second.Object.Obj);
  LeaveRun(it->second);
  FEntries.erase(it);
  return erased;
}

void TABLObjectRegistry::ForgetOutside(const void* key, const TErased& erased) {
  if (!erased.Component && erased.Lent) AblForgetInTable(key, this);
}

bool TABLObjectRegistry::Remove(const void* key) {
  TErased erased;
  {
    std::lock_guard<std::mutex> guard(FLock);
    const auto it = key ? FEntries.find(key) : FEntries.end();
    if (it == FEntries.end()) return false;
    erased = EraseLocked(it);
    // Under the lock that made the notifier and guards its list.
    if (erased.Component && FNotifier) FNotifier->RemoveFreeNotification(erased.Component);
  }
  ForgetOutside(key, erased);
  return true;
}

TReleaseResult TABLObjectRegistry::Release(const void* key) {
  TLiveObject object;
  {
    std::lock_guard<std::mutex> guard(FLock);
    const auto it = key ? FEntries.find(key) : FEntries.end();
    if (it == FEntries.end()) return rrUnknown;
    object = it->second.Object;
    if (object.Tenure == otLent) return rrForeign;
    if (it->second.Busy > 0) return rrBusy;
    LeaveRun(it->second);
    FEntries.erase(it);
  }
  std::vector<TLiveObject> taken{object};
  FreeTaken(taken);
  return rrFreed;
}

void TABLObjectRegistry::MarkBusy(plat::TObject* obj) {
  std::lock_guard<std::mutex> guard(FLock);
  if (const auto it = FEntries.find(AblKey(obj)); it != FEntries.end()) ++it->second.Busy;
}

void TABLObjectRegistry::UnmarkBusy(plat::TObject* obj) {
  std::lock_guard<std::mutex> guard(FLock);
  if (const auto it = FEntries.find(AblKey(obj)); it != FEntries.end() && it->second.Busy > 0) --it->second.Busy;
}

bool TABLObjectRegistry::IsBusy(plat::TObject* obj) const {
  std::lock_guard<std::mutex> guard(FLock);
  const auto it = FEntries.find(AblKey(obj));
  return it != FEntries.end() && it->second.Busy > 0;
}

void TABLObjectRegistry::FreeRun(const void* run) {
  // Without any run list the lock can be passed by.
  if (!HoldsRuns()) return;
  std::vector<TLiveObject> taken = TakeRun(run);
  FreeTaken(taken);
}

void TABLObjectRegistry::ForgetLent(const void* key) {
  std::lock_guard<std::mutex> guard(FLock);
  ForgetLentLocked(key);
}

void TABLObjectRegistry::ForgetLentLocked(const void* key) {
  const auto it = FEntries.find(key);
  if (it != FEntries.end() && it->second.Object.Tenure == otLent) FEntries.erase(it);
}

// ---- questions ----

bool TABLObjectRegistry::Contains(const void* key) const {
  if (!key) return false;
  std::lock_guard<std::mutex> guard(FLock);
  return FEntries.count(key) != 0;
}

bool TABLObjectRegistry::WhileLive(const void* key, const std::function<void()>& use) const {
  if (!key) return false;
  std::lock_guard<std::mutex> guard(FLock);
  if (FEntries.count(key) == 0) return false;
  use();
  return true;
}

bool TABLObjectRegistry::Find(const void* key, TLiveObject& object) const {
  if (!key) return false;
  std::lock_guard<std::mutex> guard(FLock);
  const auto it = FEntries.find(key);
  if (it == FEntries.end()) return false;
  object = it->second.Object;
  return true;
}

bool TABLObjectRegistry::Checked(const void* key, TLiveObjectCheck check, TLiveObject& object) {
  if (!key) return false;
  std::lock_guard<std::mutex> guard(FLock);
  const auto it = FEntries.find(key);
  if (it == FEntries.end()) return false;
  TEntry& entry = it->second;
  if (entry.CheckedBy != check) {
    if (!check || !check(entry.Object)) return false;
    entry.CheckedBy = check;
  }
  object = entry.Object;
  return true;
}

plat::Integer TABLObjectRegistry::Count() const {
  std::lock_guard<std::mutex> guard(FLock);
  return static_cast<plat::Integer>(FEntries.size());
}

plat::Integer TABLObjectRegistry::CountOf(TObjectTenure tenure) const {
  std::lock_guard<std::mutex> guard(FLock);
  plat::Integer count = 0;
  for (const auto& [key, entry] : FEntries) count += entry.Object.Tenure == tenure ? 1 : 0;
  return count;
}

void TABLObjectRegistry::CheckInvariants() const {
#ifndef NDEBUG
  std::lock_guard<std::mutex> guard(FLock);
  size_t inRuns = 0;
  for (const auto& [run, list] : FRuns) {
    size_t live = 0;
    for (size_t i = 0; i < list.Keys.size(); ++i) live += InRunAt(list.Keys[i], run, i) ? 1 : 0;
    assert(live == list.Live && live > 0);
    inRuns += live;
  }
  size_t owned = 0;
  for (const auto& [key, entry] : FEntries) owned += AblRunTenure(entry.Object.Tenure) ? 1 : 0;
  assert(owned == inRuns);
#endif
}

// ---- TLentUse ----

bool TLentUse::Begin(const TABLObjectRegistry& registry, const void* key) {
  {
    TUseTable& table = UseTable();
    std::lock_guard<std::mutex> guard(table.Lock);
    if (table.Ending.count(key) != 0) return false;
    table.Users.emplace(key, std::this_thread::get_id());
  }
  FKey = key;
  // An end that came and went before the use began left no entry.
  return registry.Contains(key);
}

TLentUse::~TLentUse() {
  if (!FKey) return;
  TUseTable& table = UseTable();
  {
    std::lock_guard<std::mutex> guard(table.Lock);
    const auto [first, last] = table.Users.equal_range(FKey);
    for (auto it = first; it != last; ++it) {
      if (it->second != std::this_thread::get_id()) continue;
      table.Users.erase(it);
      break;
    }
  }
  table.Ended.notify_all();
}

}  // namespace qrv::abl
