#include "uClsRowsView.h"

#include "mClassifiers.h"

#include "DataMan.h"
#include "DataSector.h"
#include "Library.h"
#include "SrvUtils.h"

namespace codebook {

namespace {

constexpr char ReadOnlyMessage[] = "Отношение классификатора открыто только для чтения";

// A sector of the view: the table's records are never written through it;
// a buffer of the script's own (a search key, a new record) takes values.
class TClsViewSector : public qrv::TDataSector {
 public:
  explicit TClsViewSector(plat::TCollection* collection = nullptr) : TDataSector(collection) {}
  void SetBufData(void* recBuf, const void* data) override {
    CheckOwnBuffer(recBuf);
    TDataSector::SetBufData(recBuf, data);
  }
  void BeforeLongWrite(void* recBuf) override { CheckOwnBuffer(recBuf); }
  void SetBufStatus(void* buffer, plat::Byte flags, bool value) override {
    CheckOwnBuffer(buffer);
    TDataSector::SetBufStatus(buffer, flags, value);
  }

 private:
  void CheckOwnBuffer(const void* recBuf) const {
    if (recBuf && Relation() && Relation()->IndexOf(recBuf) >= 0) TClsRowsView::RefuseChange();
  }
};

}  // namespace

TClsRowsView::TClsRowsView(TpmClassifiers* module, Integer objType)
    : TDataList("Cls" + std::to_string(objType)), FModule(module), FObjType(objType) {}

// A context may go while a script still holds a bracket open: the table's
// read lock is given back, or its writers would wait for ever.
TClsRowsView::~TClsRowsView() {
  if (FDepth > 0) {
    plat::WriteLogInfo("codebook", "Classifier relation " + std::to_string(FObjType) + " destroyed in an open bracket",
                       1, 0);
    if (FHeld) FHeld->Table()->EndRead();
    FHeld.reset();
    for (; FDepth > 0; --FDepth) FLock.unlock();
  }
  DropRecords();
}

void TClsRowsView::BeforeDestruction() {
  DropRecords();
  TDataList::BeforeDestruction();
}

plat::TCollection* TClsRowsView::CreateMainSectors() {
  return new plat::TCollection(plat::NewCollectionItem<TClsViewSector>);
}

bool TClsRowsView::GetInterface(const plat::TGUID& iid, void** obj) {
  if (iid == qrv::IMultiAccessRelation::IID) {
    *obj = static_cast<qrv::IMultiAccessRelation*>(this);
    _AddRef();
    return true;
  }
  return TDataList::GetInterface(iid, obj);
}

void TClsRowsView::RefuseChange() { throw qrv::EWorkFlowError(ReadOnlyMessage); }
void TClsRowsView::Append() { RefuseChange(); }
void TClsRowsView::Insert() { RefuseChange(); }
void TClsRowsView::Edit() { RefuseChange(); }
void TClsRowsView::Post() { RefuseChange(); }
void TClsRowsView::Delete() { RefuseChange(); }
Integer TClsRowsView::CheckIn(plat::Pointer, Integer) { RefuseChange(); }
Integer TClsRowsView::CheckOut(plat::Pointer, Integer, plat::WordBool) { RefuseChange(); }
void TClsRowsView::Set_RecordStatus(plat::Pointer, Integer) { RefuseChange(); }
void TClsRowsView::Set_RecordLevel(plat::Pointer, Integer) { RefuseChange(); }

// Only buffers the view made itself (search keys, a script's own record)
// may be freed or become the temporary buffer.
void TClsRowsView::CheckOwnBuffer(const void* recBuf) {
  if (recBuf && IndexOf(recBuf) >= 0) RefuseChange();
}
void TClsRowsView::DoneRecord(plat::Pointer recBuf) {
  CheckOwnBuffer(recBuf);
  TDataList::DoneRecord(recBuf);
}
void TClsRowsView::Set_TempBuffer(plat::Pointer value) {
  CheckOwnBuffer(value);
  TDataList::Set_TempBuffer(value);
}

// The buffers are the table's: the list lets them go unfreed, and the next
// bracket lists them again.
void TClsRowsView::DoneRelation() {
  DropRecords();
  FSource = nullptr;
  TDataList::DoneRelation();
}

void TClsRowsView::DropRecords() {
  LockListOperation();
  TCheckList::Clear();
  UnlockListOperation();
}

// ---- the brackets

// An inner bracket follows too: the holder of the read lock may change the
// table itself in between (its write lock admits the reader's own thread),
// and the list must not keep records the change freed.
void TClsRowsView::Enter() {
  FLock.lock();
  try {
    if (FDepth++ == 0) {
      TClsLevelsRef levels;
      if (FModule && FModule->GetClassifier(FObjType, levels) && levels->Table()) {
        levels->Table()->BeginRead();
        FHeld = std::move(levels);
      }
    }
    Follow();
  } catch (...) {
    Leave();
    throw;
  }
}

void TClsRowsView::Leave() {
  if (--FDepth == 0 && FHeld) {
    FHeld->Table()->EndRead();
    // A renewed classifier's former table may go here, with no table lock
    // held.
    FHeld.reset();
  }
  FLock.unlock();
}

// Under the table's read lock: the view lists the table's records as they
// are now.
void TClsRowsView::Follow() {
  TClsTable* table = FHeld ? FHeld->Table() : nullptr;
  qrv::TRelation* source = table && table->Active() && !FStale.load() ? table->Relation() : nullptr;
  if (!source) {
    DropRecords();
    FSource = nullptr;
    FBound.reset();
    if (Active()) SetRecordIndex(0);
    return;
  }
  const bool sameLevels = !FBound.owner_before(FHeld) && !FHeld.owner_before(FBound) && !FBound.expired();
  if (sameLevels && source == FSource && table->Openings() == FOpenings && source->ChangeCount() == FSeen) return;
  DropRecords();
  if (!Active()) LayOut(*source);
  if (!SameLayout(*source)) {
    // The sectors scripts may hold describe the former layout: this view
    // shows nothing from now on, and the session gets a new one.
    FStale.store(true);
    FSource = nullptr;
    SetRecordIndex(0);
    return;
  }
  Refill(*source);
  FBound = FHeld;
  FSource = source;
  FOpenings = table->Openings();
  FSeen = source->ChangeCount();
}

bool TClsRowsView::SameLayout(const qrv::TRelation& source) const {
  if (source.SectorCount() != SectorCount() || source.RecordSize() != RecordSize()) return false;
  for (Integer i = 0; i < SectorCount(); ++i) {
    const qrv::TSector* a = source.GetSector(i);
    const qrv::TSector* b = GetSector(i);
    if (a->Name() != b->Name() || a->Offset() != b->Offset() || a->Size() != b->Size() ||
        a->DataType() != b->DataType() || a->DataSize() != b->DataSize())
      return false;
  }
  return true;
}

void TClsRowsView::LayOut(const qrv::TRelation& source) {
  for (Integer i = 0; i < source.SectorCount(); ++i) {
    const qrv::TSector* from = source.GetSector(i);
    const bool isLong = qrv::IsLongType(from->DataType());
    qrv::TSector* to = AddSector(from->Name(), from->Offset(),
                                 isLong ? static_cast<plat::Word>(from->DataSize()) : from->Size(), from->DataType());
    to->SetDataSize(from->DataSize());
    to->SetCaption(from->Caption());
    to->SetTag(from->Tag());
  }
  Open();
}

bool TClsRowsView::Fits() {
  Enter();
  Leave();
  return !FStale.load();
}

// The cursor stays on its record when the table still holds it.
void TClsRowsView::Refill(const qrv::TRelation& source) {
  void* current = RecordIndex() >= 0 && RecordIndex() < Count() ? Items(RecordIndex()) : nullptr;
  DropRecords();
  LockListOperation();
  for (Integer i = 0; i < source.Count(); ++i) TCheckList::Add(source.Items(i));
  UnlockListOperation();
  if (!Order().empty()) SortRecords();
  const Integer at = current ? IndexOf(current) : -1;
  Resync();
  if (at >= 0) SetRecordIndex(at);
}

}  // namespace codebook
