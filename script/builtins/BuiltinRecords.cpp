#include "BuiltinRecords.h"

#include "BuiltinDispatch.h"
#include "BuiltinRunObjects.h"
#include "DataList.h"
#include "DataMan.h"

#include "Library.h"

#include <cstdint>
#include <thread>
#include <unordered_map>
#include <vector>

namespace qrv::abl {

namespace {

const plat::TObject* KeyOf(const TRelation* relation) { return static_cast<const plat::TObject*>(relation); }

// The relation's owner keeps it alive.
IMultiAccessRelation* SharedOf(IRelation* relation) { return BorrowedFace<IMultiAccessRelation>(relation); }

// The lock that guards a relation sessions share: that of the table it
// belongs to, whose members change the same records; else its own.
struct TSharedLock {
  IMultiAccessRelation* Shared = nullptr;
  TDataManager* Owner = nullptr;

  explicit operator bool() const { return Shared || Owner; }
  void Begin(bool write) const {
    if (Owner) write ? void(Owner->BeginWrite()) : Owner->BeginRead();
    else if (Shared) write ? void(Shared->BeginWrite()) : Shared->BeginRead();
  }
  void End(bool write) const {
    if (Owner) write ? Owner->EndWrite() : Owner->EndRead();
    else if (Shared) write ? Shared->EndWrite() : Shared->EndRead();
  }
};

TRelation* RelationOf(IRelation* relation) {
  return dynamic_cast<TRelation*>(relation ? relation->GetClassHandle() : nullptr);
}

TSharedLock LockOf(IRelation* relation) {
  TRelation* own = RelationOf(relation);
  if (TDataManager* owner = own ? own->LockOwner() : nullptr) return {nullptr, owner};
  return {SharedOf(relation)};
}

// What one run did to relations: the brackets it opened and the buffers it
// made. It is an object of the run, so the run's end frees it, and a
// relation that died before is passed over (the registry forgot it).
class TRunRelations : public plat::TObject {
 public:
  explicit TRunRelations(TProcessor& processor) : FProcessor(&processor), FObjects(&processor.Objects()) {}
  TRunRelations(const TRunRelations&) = delete;
  TRunRelations& operator=(const TRunRelations&) = delete;
  ~TRunRelations() override;

  static TRunRelations& Of(TProcessor& processor);
  void NoteRecords(TRelation& relation) { EntryOf(relation).Records = true; }
  // The record a sector is bound to for this run (nil: none).
  void* Binding(const TDataSector& sector) const {
    const auto it = FBindings.find(&sector);
    return it == FBindings.end() ? nullptr : it->second;
  }
  void Bind(const TDataSector& sector, void* rec) {
    if (rec) FBindings[&sector] = rec;
    else FBindings.erase(&sector);
  }
  void Open(TRelation& relation, const TSharedLock& lock, bool write);
  bool Close(TRelation& relation, bool write);

 private:
  struct TEntry {
    TRelation* Relation = nullptr;
    TSharedLock Lock;
    Integer Reads = 0;
    Integer Writes = 0;
    bool Records = false;
    // Its lend to the session's registry for this run (see EntryOf); 0
    // when it was live there already.
    std::uint64_t RunLend = 0;
    // The lock is the thread's that took it: only that thread gives it back.
    std::thread::id Thread;
  };
  TEntry& EntryOf(TRelation& relation);
  void Finish(TEntry& entry);
  void EndBrackets(TEntry& entry);

  TProcessor* FProcessor = nullptr;
  TABLObjectRegistry* FObjects = nullptr;
  std::vector<TEntry> FEntries;
  std::unordered_map<const TDataSector*, void*> FBindings;
};

TRunObjects<TRunRelations> GRuns;

TRunRelations& TRunRelations::Of(TProcessor& processor) { return GRuns.Of(processor); }

TRunRelations::~TRunRelations() {
  GRuns.Forget(*FProcessor, this);
  // The run's objects may be freed after an error and on any thread: what
  // cannot be given back is logged, never raised out of here. A relation
  // whose owner frees it right now is kept alive until its entry is done
  // (or was gone before, its records and lock with it).
  for (TEntry& entry : FEntries) {
    try {
      FObjects->WhileLive(KeyOf(entry.Relation), [&] { Finish(entry); });
    } catch (...) {
      plat::WriteLogInfo("ABL", "Не удалось вернуть записи или блокировку отношения");
    }
    FObjects->EndRunLend(KeyOf(entry.Relation), entry.RunLend);
  }
}

// Nothing here waits for the relation's lock: its owner may hold it while
// it frees the relation, which waits for us. Made records are in no list,
// so their end needs no lock of the relation's; giving back the run's own
// brackets never waits.
void TRunRelations::Finish(TEntry& entry) {
  if (entry.Records) entry.Relation->DoneLooseRecords(this);
  EndBrackets(entry);
}

void TRunRelations::EndBrackets(TEntry& entry) {
  if (entry.Reads + entry.Writes == 0) return;
  if (entry.Thread != std::this_thread::get_id()) {
    plat::WriteLogInfo("ABL", "Блокировка отношения " + entry.Relation->RelIdent() +
                                  " взята в другом потоке и не возвращена");
    return;
  }
  for (; entry.Reads > 0; --entry.Reads) entry.Lock.End(false);
  for (; entry.Writes > 0; --entry.Writes) entry.Lock.End(true);
}

TRunRelations::TEntry& TRunRelations::EntryOf(TRelation& relation) {
  for (TEntry& entry : FEntries)
    if (entry.Relation == &relation) return entry;
  // Lent, so that the run's end learns whether it is still there; for this
  // run only, since a table's relation the script never asked for must not
  // stay within reach of the session's later runs.
  FEntries.push_back(TEntry{&relation});
  FEntries.back().RunLend = FObjects->LendForRun(&relation);
  return FEntries.back();
}

void TRunRelations::Open(TRelation& relation, const TSharedLock& lock, bool write) {
  TEntry& entry = EntryOf(relation);
  entry.Lock = lock;
  entry.Thread = std::this_thread::get_id();
  lock.Begin(write);
  ++(write ? entry.Writes : entry.Reads);
}

bool TRunRelations::Close(TRelation& relation, bool write) {
  TEntry& entry = EntryOf(relation);
  Integer& count = write ? entry.Writes : entry.Reads;
  if (count == 0 || !entry.Lock) return false;
  --count;
  entry.Lock.End(write);
  return true;
}

// The record a table shows now is in no list while it is edited, inserted
// or given search keys; the table hands it out all the same.
bool IsTableRecord(TDataList& list, const void* rec) {
  auto* own = dynamic_cast<TStaticList*>(&list);
  TStaticSet* set = own ? own->StaticSet() : nullptr;
  return set && set->Active() && rec == set->DataBuffer();
}

bool IsCurrentOrTemp(TRelation& relation, const void* rec) {
  auto* list = dynamic_cast<TDataList*>(&relation);
  if (!list) return false;
  if (rec == list->TempBuffer() || IsTableRecord(*list, rec)) return true;
  const Integer index = list->RecordIndex();
  return index >= 0 && index < list->Count() && list->Items(index) == rec;
}

}  // namespace

const void* RunHolder(TBuiltinCall& call) { return &TRunRelations::Of(call.Processor); }

bool IsRecordOf(TBuiltinCall& call, TRelation& relation, const void* rec) {
  if (!rec) return false;
  return IsCurrentOrTemp(relation, rec) || relation.IndexOf(const_cast<void*>(rec)) >= 0 ||
         relation.IsLooseRecord(rec, RunHolder(call));
}

void* CurrentRecordOf(TRelation* relation) {
  auto* list = dynamic_cast<TDataList*>(relation);
  if (!list) return relation ? relation->GetRecord() : nullptr;
  const Integer index = list->RecordIndex();
  if (!list->TempBuffer() && (index < 0 || index >= list->Count())) return nullptr;
  return list->DataBuffer();
}

void* CheckedRecord(TBuiltinCall& call, TRelation& relation, void* rec) {
  if (rec && !IsRecordOf(call, relation, rec)) RaiseBadObject();
  return rec;
}

void* RecordParam(TBuiltinCall& call, Integer index, TRelation& relation) {
  if (index >= call.ParamCount) return nullptr;
  return CheckedRecord(call, relation, call.Processor.GetPtrParam(index));
}

void* BoundRecord(TBuiltinCall& call, const TDataSector& sector) {
  return TRunRelations::Of(call.Processor).Binding(sector);
}

void BindRecord(TBuiltinCall& call, const TDataSector& sector, void* rec) {
  TRunRelations::Of(call.Processor).Bind(sector, rec);
}

TScriptRelation ScriptRelationOf(plat::TObject* obj) {
  auto* relation = dynamic_cast<TRelation*>(obj);
  auto* intf = dynamic_cast<IRelation*>(obj);
  if (!relation || !intf) return {};
  return {relation, intf};
}

bool IsRelationObject(const TLiveObject& object) { return ScriptRelationOf(object.Obj).Relation != nullptr; }

void ReturnRelation(TBuiltinCall& call, IRelation* relation) {
  plat::TObject* obj = relation ? relation->GetClassHandle() : nullptr;
  if (!ScriptRelationOf(obj).Relation) return call.Processor.SetPtrResult(nullptr);
  ReturnLent(call, obj);
}

void* NewScriptRecord(TBuiltinCall& call, TRelation& relation) {
  TRunRelations& run = TRunRelations::Of(call.Processor);
  run.NoteRecords(relation);
  return relation.InitLooseRecord(&run);
}

void AdoptScriptRecord(TBuiltinCall& call, TRelation& relation, void* rec) {
  TRunRelations& run = TRunRelations::Of(call.Processor);
  run.NoteRecords(relation);
  relation.AdoptLooseRecord(rec, &run);
}

TLooseClaim::TLooseClaim(TBuiltinCall& call, TRelation& relation, void* rec)
    : FRelation(relation), FRec(rec), FHolder(RunHolder(call)) {
  FClaimed = rec && relation.ClaimLooseRecord(rec, FHolder);
}

TLooseClaim::~TLooseClaim() {
  if (FClaimed && FRelation.IndexOf(FRec) < 0) FRelation.AdoptLooseRecord(FRec, FHolder);
}

TRelationAccess::TRelationAccess(IRelation* relation, bool write) : FWrite(write) {
  const TSharedLock lock = LockOf(relation);
  FShared = lock.Shared;
  FOwner = lock.Owner;
  lock.Begin(FWrite);
}

TRelationAccess::~TRelationAccess() { TSharedLock{FShared, FOwner}.End(FWrite); }

void BeginScriptAccess(TBuiltinCall& call, IRelation* relation, bool write) {
  const TSharedLock lock = LockOf(relation);
  TRelation* owner = RelationOf(relation);
  if (!lock || !owner) return;
  TRunRelations::Of(call.Processor).Open(*owner, lock, write);
}

void EndScriptAccess(TBuiltinCall& call, IRelation* relation, bool write) {
  TRelation* owner = RelationOf(relation);
  if (!owner || !LockOf(relation)) return;
  TRunRelations::Of(call.Processor).Close(*owner, write);
}

}  // namespace qrv::abl
