// The static set's structure, opening and closing, its cursor over the data
// list, record numbers, bookmarks, key searches and the filter.
#include "StaticSet.h"

#include "BlobMan.h"
#include "Collation.h"
#include "FileStorage.h"
#include "Files.h"
#include "Streams.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

namespace qrv {

namespace {

// The live sets, so that an address handed around as a number can be
// checked before it is used again.
std::mutex& StaticSetRegistryLock() {
  // A function-local static is built on first use, under the language's own guard against two
  // threads starting at once, so a set made during static initialisation still finds its lock.
  static std::mutex lock;
  return lock;
}

std::unordered_set<const void*>& StaticSetRegistry() {
  static std::unordered_set<const void*> sets;
  return sets;
}

// Adding an address twice or erasing a missing one changes nothing, which lets both
// BeforeDestruction and the destructor sign off.
void RegisterStaticSet(const void* set, bool live) {
  std::lock_guard<std::mutex> hold(StaticSetRegistryLock());
  if (live)
    StaticSetRegistry().insert(set);
  else
    StaticSetRegistry().erase(set);
}

// Rounds the size of TRecInfo up to a multiple of the strictest alignment, so the calculated
// fields behind it start aligned. With a size of 40 and an alignment of 16: (40 + 15) / 16 = 3,
// times 16 gives 48.
constexpr Integer StaticRecInfoSize =
    static_cast<Integer>((sizeof(TRecInfo) + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) *
                         alignof(std::max_align_t));

}  // namespace

// ---- TStaticList -------------------------------------------------------------------

void TStaticList::CheckDeletedRecord(void* recBuf) {
  // Buffers of the set that still show this record lose their pointer to it, so the fields do not
  // read a deleted record.
  if (FStaticSet) FStaticSet->CheckBuffers(recBuf);
}

Integer TStaticList::LoadPage(Integer pageID, TStream* stream) {
  if (!FStaticSet || !stream) return 0;
  // The blob manager is made on the first page asked for. Without a set or a stream the answer is
  // 0 and no manager is created.
  return FStaticSet->CreateBlobManager()->LoadPage(pageID, stream);
}

Integer TStaticList::SavePage(Integer pageID, TStream* stream) {
  if (!FStaticSet || !stream) return 0;
  return FStaticSet->CreateBlobManager()->SavePage(pageID, stream);
}

Integer TStaticList::PlaceRecord(Integer index, void* recBuf) {
  // An index past the end appends and a negative one goes to the front: with 5 records, 9 becomes
  // 5 and -1 becomes 0. The caller gets the index really used.
  index = std::clamp(index, 0, Count());
  LockListOperation();
  // The qualified name calls TCheckList's own Insert without virtual dispatch; the key entry and
  // the order notice are then handled by the lines below.
  TCheckList::Insert(index, recBuf);
  UnlockListOperation();
  AppendKeyBuf(recBuf);
  FCalculatedRecord = nullptr;
  ListOrderChanged();
  return index;
}

void TStaticList::UnplaceRecord(Integer index) {
  // Read before the deletion, because afterwards the index names the following record, while the
  // key entry is still found by this pointer.
  void* rec = Items(index);
  LockListOperation();
  TCheckList::Delete(index);
  UnlockListOperation();
  RemoveKeyBuf(rec);
  if (rec == FCalculatedRecord) FCalculatedRecord = nullptr;
  ListOrderChanged();
}

// ---- life ------------------------------------------------------------------------------

TStaticSet::TStaticSet(plat::TComponent* owner)
    : TDataSet(owner), FMasterLink(std::make_unique<plat::TMasterDataLink>(this)) {
  FDataManager = plat::Construct<TDataManager>(this);
  FMasterLink->OnMasterChange = [this](plat::TObject*) { MasterChanged(); };
  FMasterLink->OnMasterDisable = [this](plat::TObject*) { MasterDisabled(); };
  // Last in the body: if a line above throws, the destructor never runs, and an address entered
  // earlier would stay in the registry.
  RegisterStaticSet(this, true);
}

TStaticSet::~TStaticSet() {
  // Signed off before any teardown, so CheckPointerObject stops vouching for the set first. This
  // also covers a destruction that did not pass through BeforeDestruction.
  RegisterStaticSet(this, false);
  // The link lets go of its source silently: nothing may reach a set that
  // is being destroyed.
  FMasterLink->OnMasterChange = nullptr;
  FMasterLink->OnMasterDisable = nullptr;
  FMasterLink->SetDataSource(nullptr);
  // Closing here, while the hooks are still this class's.
  Close();
}

void TStaticSet::BeforeDestruction() {
  RegisterStaticSet(this, false);
  TDataSet::BeforeDestruction();
}

// Only compares the address and never reads through it, so a stale pointer may be asked about. It
// must be the address a TStaticSet pointer converts to. A true answer says that a live set sits
// there, not that it is the same set as before.
bool TStaticSet::CheckPointerObject(const void* address) {
  if (!address) return false;
  std::lock_guard<std::mutex> hold(StaticSetRegistryLock());
  return StaticSetRegistry().count(address) != 0;
}

TStaticList* TStaticSet::CreateDataList() { return plat::Construct<TStaticList>(); }

TBlobManager* TStaticSet::CreateBlobManager() {
  // Page size and cached-updates mode are taken at the moment of creation. A later change reaches
  // the blobs only after InternalClose has freed this manager and a new one is made.
  if (!FBlobManager) FBlobManager = TBlobManager::CreateWithPageSize(this, FBlobPageSize, CachedUpdates());
  return FBlobManager;
}

// ---- settings ----------------------------------------------------------------------------

void TStaticSet::SetOptions(const TStaticDataOptions& value) {
  // These three shape the record layout, which is fixed while the set is open.
  for (TStaticDataOption o : {sdoLeaveDeletedRecords, sdoUseCalcFields, sdoUseVarCharFields})
    if (value.Contains(o) != FOptions.Contains(o)) CheckInactive();
  // Options the data manager needs, such as sdoSynchronization, are only stored here; InternalOpen
  // translates them, so a change on an open set reaches the manager at the next opening.
  FOptions = value;
}

void TStaticSet::SetUpdateRecordTypes(Integer value) {
  FUpdateRecordTypes = value;
  // On a closed set the value just waits in the field, and InternalOpen passes it to the new list.
  if (!FDataList || !Active()) return;
  FRecordCounted = false;
  FDataList->SetIncludeState(value);
  Resync();
}

void TStaticSet::SetIndexFieldNames(const AnsiString& value) {
  // A pending edit is settled first, since the records may change places under the new order.
  if (Active()) CheckBrowseMode();
  FDataManager->SetIndexFieldNames(value);
  CheckDataOrder();
}

void TStaticSet::SetQueryManager(TQueryManager* value) { FDataManager->SetQueryManager(value); }

TSector* TStaticSet::FieldSector(const plat::TField* field) const {
  // FieldNo counts from 1 and sectors from 0, so field 3 is sector 2. Fields numbered below 1 have
  // no sector; callers take the null as "no stored data".
  if (!FDataList || !field || field->FieldNo() < 1 || field->FieldNo() > FDataList->SectorCount()) return nullptr;
  return FDataList->GetSector(field->FieldNo() - 1);
}

void TStaticSet::RebuildIndexFields() {
  FIndexFields.clear();
  // Names that match no field are skipped, so this list can be shorter than the list of names; the
  // order of the names is kept.
  for (const TFieldNameSpec& spec : ParseFieldNames(FDataManager->IndexFieldNames()))
    if (plat::TField* f = FindField(spec.Base)) FIndexFields.push_back(f);
}

// ---- opening and closing -------------------------------------------------------------------

void TStaticSet::InternalInitFieldDefs() {
  if (!FDataManager->QueryManager()) return;
  // A query left from an earlier call, for instance when definitions were read without opening, is
  // freed before its pointer is overwritten.
  if (FQuerySource) {
    plat::Free(FQuerySource);
    FQuerySource = nullptr;
  }
  // The query is kept in the member after its definitions are read, so that InternalOpen can hand
  // the same one to InitData for the rows.
  FQuerySource = FDataManager->CreateSQLQuery(swPumpData, 0);
  if (!FQuerySource) return;
  FQuerySource->InitFieldDefs();
  TAnsiStrings* mapping = FDataManager->GetInfoList("MapFields", 0);  // the script's own list
  FieldDefs()->Clear();
  for (Integer i = 0; i < FQuerySource->FieldDefs()->Count(); ++i) {
    plat::TFieldDef* source = FQuerySource->FieldDefs()->Items(i);
    AnsiString name = MappedFieldName(mapping, source->Name());
    plat::TFieldType type = source->DataType();
    // An integer column called ID, in any case, becomes an auto-increment field, which
    // CreateFields turns into a TGenInt32Field. The source's name is tested, not the mapped one.
    if (type == plat::ftInteger && plat::AnsiSameText(source->Name(), "ID")) type = plat::ftAutoInc;
    // Server blobs and clobs are held locally as plain blobs, so definitions built here reach the
    // default branch of CreateFields.
    if (type == plat::ftServerBlob || type == plat::ftServerClob) type = plat::ftBlob;
    FieldDefs()->Add(name, type, source->Size(), source->Required());
  }
}

// A "Name=COLUMN" line names the set's field for a source column.
AnsiString TStaticSet::MappedFieldName(TAnsiStrings* mapping, const AnsiString& sourceName) const {
  // The first matching line wins and case is ignored: with "Code=ITEM_CODE", the column item_code
  // becomes Code. A null list skips the loop, and the column keeps its name.
  for (Integer k = 0; mapping && k < mapping->Count(); ++k)
    if (plat::AnsiSameText(mapping->ValueFromIndex(k), sourceName)) return mapping->Names(k);
  return sourceName;
}

void TStaticSet::CreateFields() {
  for (Integer i = 0; i < FieldDefs()->Count(); ++i) {
    plat::TFieldDef* def = FieldDefs()->Items(i);
    plat::TField* field = nullptr;
    switch (def->DataType()) {
      case plat::ftString: field = new TAnsiStringField(this); break;
      case plat::ftInteger: field = new TInt32Field(this); break;
      case plat::ftSmallint: field = new TInt16Field(this); break;
      case plat::ftAutoInc: field = new TGenInt32Field(this); break;
      case plat::ftBoolean: field = new TLogicalField(this); break;
      case plat::ftFloat: field = new TDoubleField(this); break;
      case plat::ftLargeint: field = new TInt64Field(this); break;
      case plat::ftServerBlob: field = new plat::TBlobField(this); break;
      default: field = plat::CreateFieldOfType(def->DataType(), this); break;
    }
    // Checked before the first use, since CreateFieldOfType may have no class for the type; the
    // error names the field at fault.
    if (!field) plat::DatabaseErrorFmt("Field '%s' has a type this dataset cannot hold", def->Name());
    field->SetFieldName(def->Name());
    // Strings and blobs take the defined size even when it is 0; other types keep their own
    // default unless the definition gives one.
    if (def->DataType() == plat::ftString || plat::IsBlobFieldType(def->DataType()) || def->Size() > 0)
      field->SetSize(def->Size());
    field->SetRequired(def->Required());
    // Attached last, so the set receives a field whose name, size and required flag are already in
    // place.
    field->SetDataSet(this);
  }
}

// The order matters: the list and its hooks come first, then fields, manager options and sectors,
// then the manager opens, and only then are records loaded. The filter, index fields and first
// position follow once the data is there.
void TStaticSet::InternalOpen() {
  FDataList = CreateDataList();
  // Counts attempts, since it stands before the try block: an opening that fails is counted too.
  ++FOpenCount;
  try {
    FDataList->SetStaticSet(this);
    FDataList->SetIncludeState(FUpdateRecordTypes);
    FDataList->SetCalcRecordCount(HasOption(sdoLeaveDeletedRecords));
    FDataList->OnSaveData = [this](PInformation info) { SaveInformation(info); };
    FDataList->OnLoadData = [this](PInformation info) { LoadInformation(info); };
    FDataList->OnCalcSectors = [this](TRelation* relation, void* recBuf) { DataListCalcSectors(relation, recBuf); };
    if (FOnCompareSectors)
      FDataList->AssignCompareSectors([this](TSector* s, const void* a, const void* b, bool down) {
        return CompareListSectors(s, a, b, down);
      });
    if (DefaultFields()) {
      InternalInitFieldDefs();
      // Fields are made only when none exist yet, so fields already present are reused; the loop
      // below clears their read-only flag either way.
      if (Fields()->Count() == 0) CreateFields();
      for (plat::TField* f : *Fields()) f->SetReadOnly(false);
    }
    TDataManagerOptions options = 0;
    if (HasOption(sdoAutoFetch)) options |= DmoBit(dmoAutoFetch);
    if (HasOption(sdoSynchronization)) options |= DmoBit(dmoSynchronization);
    if (HasOption(sdoAllowGroups)) options |= DmoBit(dmoAllowGroups);
    if (HasOption(sdoCheckStructure)) options |= DmoBit(dmoCheckStructure);
    FDataManager->SetOptions(options);
    FDataManager->SetRelation(FDataList);
    FDataManager->AddFieldSectors(this, HasOption(sdoUseBlobManager), HasOption(sdoUseVarCharFields),
                                  HasOption(sdoUseCalcFields));
    FDataManager->Open();
    FRecordCounted = false;
    FCurrentRecordID = -1;
    FCrack = ccBefore;
    // Hides the records of collapsed groups from the cursor. A non-zero exclude state also makes
    // CountsRecNoOnFilter true, so record numbers are then counted instead of read from the
    // position.
    if (HasOption(sdoAllowGroups)) FDataList->SetExcludeState(rsHidden);
    // A storage takes precedence over the set's own file.
    if (HasStorageFile()) {
      FFileStorage->LoadStaticSet(this, GetIdentName());
    } else if (KeepDataInFile() && plat::FileExists(FileName())) {
      // Others may read the file meanwhile but not write it, so the data cannot change halfway
      // through the load.
      plat::TFileStream stream(FileName(), plat::fmOpenRead | plat::fmShareDenyWrite);
      LoadDataOf(&stream);
    }
    // Ownership leaves the member before the rows are pumped: if InitData throws, the local owner
    // frees the query and no dangling pointer stays in FQuerySource. The source is null when there
    // was no query to read from.
    plat::TDataSet* source = FQuerySource;
    FQuerySource = nullptr;
    TDataSetPtr owned(source);
    FDataManager->InitData(source);
    owned.reset();
    // Loading has changed the list, so a count taken on the way is dropped.
    FRecordCounted = false;
    // FFiltered may have been set while the set was closed, when CheckDataFilter does nothing;
    // this is where it takes effect.
    if (FFiltered) InitFilter();
    RebuildIndexFields();
    FDataList->First();
    // Filling the list is not a change by the user. Without this reset, SaveOnClose could write
    // the data back although nothing was edited.
    FIsModified = false;
  } catch (...) {
    // The dataset closes only a cursor that opened: a list whose data
    // manager never became active is released here.
    if (!FDataManager->Active()) {
      // The manager lets go of the list before the list is freed, so it keeps no pointer to
      // released memory.
      FDataManager->SetRelation(nullptr);
      plat::Free(FDataList);
      FDataList = nullptr;
    }
    throw;
  }
}

// A storage without a file name counts as none, and the set's own file is then used for both
// loading and saving.
bool TStaticSet::HasStorageFile() const { return FFileStorage && !FFileStorage->FileName().empty(); }

void TStaticSet::SaveIntoStorage() {
  if (HasStorageFile()) FFileStorage->SaveStaticSet(this, GetIdentName());
}

void TStaticSet::SetFileStorage(TFileStorage* value) {
  if (value == FFileStorage) return;
  if (FFileStorage) {
    RemoveFreeNotification(FFileStorage);
    FFileStorage->RemoveStaticSet(this);
    FFileStorage = nullptr;
  }
  if (!value) return;
  // Asks to be told when the storage is destroyed, so the set need not outlive it or be detached
  // by hand.
  FreeNotification(value);
  value->InsertStaticSet(this);
}

void TStaticSet::SaveOnClose() {
  if (!FDataList || !FDataList->Active()) return;
  // Runs even when nothing was modified; the early return below skips only the saving.
  FDataManager->DoneData();
  if (!FIsModified) return;
  if (HasStorageFile())
    SaveIntoStorage();
  else if (KeepDataInFile())
    SaveToFile(FileName());
}

// A failed save still releases the records, and the error is then passed on. On both paths the
// pending records go before the list that must release them, and the manager closes before the
// list is freed.
void TStaticSet::InternalClose() {
  try {
    SaveOnClose();
  } catch (...) {
    // closing goes on: the records are released all the same
    FIsModified = false;
    FreePendingRecords();
    FDataManager->Close();
    plat::Free(FDataList);
    FDataList = nullptr;
    plat::Free(FBlobManager);
    FBlobManager = nullptr;
    throw;
  }
  FIsModified = false;
  FreePendingRecords();
  DoneFilter();
  FDataManager->Close();
  plat::Free(FDataList);
  FDataList = nullptr;
  FIndexFields.clear();
  FModifiedFields.clear();
  // Freed after the list, whose page calls go through CreateBlobManager and would make a new
  // manager if this pointer were already null.
  plat::Free(FBlobManager);
  FBlobManager = nullptr;
}

void TStaticSet::FreePendingRecords() {
  FreeKeyRecord();
  FreeRangeRecords();
  FreeFieldFilters();
  // FreeRecordBuffer takes the pointer by reference and sets it to null, so a second call here
  // finds nothing to free.
  if (FTempBuffer) FreeRecordBuffer(FTempBuffer);
  FTempBufPtrActive = false;
  FTempRecord = nullptr;
  // Record memory belongs to the list's layout, so only the list can release it; the pointers are
  // cleared in either case.
  if (FDataList) {
    FDataList->DoneRecord(FEditCopy);
    FDataList->DoneRecord(FInsertRec);
  }
  FEditCopy = nullptr;
  FEditBuffer = nullptr;
  FInsertRec = nullptr;
}

void TStaticSet::FreeKeyRecord() {
  if (FDataList) FDataList->DoneRecord(FFindRecord);
  // FKeyRecord owns nothing and only points to the find, start or end record. It is cleared just
  // when it names the record released here, so a range key stays usable.
  if (FKeyRecord == FFindRecord) FKeyRecord = nullptr;
  FFindRecord = nullptr;
}

void TStaticSet::FreeRangeRecords() {
  if (FDataList) {
    FDataList->DoneRecord(FStartRecord);
    FDataList->DoneRecord(FEndRecord);
  }
  if (FKeyRecord == FStartRecord || FKeyRecord == FEndRecord) FKeyRecord = nullptr;
  FStartRecord = nullptr;
  FEndRecord = nullptr;
}

// Follows the data manager, not the list: after a failed opening the manager may be inactive, and
// the framework then does not call InternalClose.
bool TStaticSet::IsCursorOpen() const { return FDataManager->Active(); }

void TStaticSet::Clear() {
  if (!Active() || !FDataList) return;
  CheckBrowseMode();
  // The cache names records of the list: it goes with them.
  FDataManager->DoneCache();
  // The cache is rebuilt empty, so updates made after clearing are tracked again.
  if (CachedUpdates()) FDataManager->InitCache();
  FDataList->Reset();
  if (FBlobManager) FBlobManager->Clear();
  FRecordCounted = false;
  FCrack = ccBefore;
  Resync();
}

// ---- record buffers ------------------------------------------------------------------

TRecInfo& TStaticSet::Info(plat::TRecordBuffer buffer) { return *std::launder(reinterpret_cast<TRecInfo*>(buffer)); }

// The buffer carries only a TRecInfo that points to the record; the stored field values stay in
// the list.
Integer TStaticSet::GetRecordSize() const { return StaticRecInfoSize; }

plat::TRecordBuffer TStaticSet::AllocRecordBuffer() {
  // The layout is TRecInfo, padding, then the calculated fields: 48 bytes of info and 20 of fields
  // make 68. The trailing parentheses zero the block, so calculated fields start out empty.
  auto* buffer = new Byte[static_cast<size_t>(GetRecordSize() + CalcFieldsSize())]();
  new (buffer) TRecInfo();
  // Each buffer is noted here so that CheckBuffers can find the ones showing a deleted record.
  FBuffers.push_back(buffer);
  return buffer;
}

void TStaticSet::FreeRecordBuffer(plat::TRecordBuffer& buffer) {
  std::erase(FBuffers, buffer);
  if (buffer == FEditBuffer) FEditBuffer = nullptr;
  // Frees raw bytes without running a TRecInfo destructor, so that struct must not gain members
  // that need one.
  delete[] buffer;
  buffer = nullptr;
}

void TStaticSet::ClearCalcFields(plat::TRecordBuffer buffer) {
  // Only the tail behind the record information is cleared; the pointer to the list's record
  // stays.
  if (CalcFieldsSize() > 0) std::memset(buffer + GetRecordSize(), 0, static_cast<size_t>(CalcFieldsSize()));
}

void TStaticSet::CheckBuffers(void* recBuf) {
  for (plat::TRecordBuffer b : FBuffers)
    if (Info(b).BufPtr == recBuf) Info(b).BufPtr = nullptr;
}

plat::TRecordBuffer TStaticSet::ActiveBuffer() const {
  if (FTempBufPtrActive) return FTempBuffer;
  return TDataSet::ActiveBuffer();
}

// The relation record behind the fields: the temporary record, the key
// record, the edit copy, or the record the framework buffer shows.
void* TStaticSet::ActiveRecord() const {
  // The temporary record overrides the dataset's state altogether, matching ActiveBuffer above.
  if (FTempBufPtrActive) return FTempRecord;
  plat::TRecordBuffer buffer = nullptr;
  switch (State()) {
    case plat::dsBrowse:
      if (IsEmpty()) return nullptr;
      buffer = ActiveBuffer();
      break;
    case plat::dsEdit: case plat::dsInsert: case plat::dsNewValue: case plat::dsOldValue:
    case plat::dsCalcFields: case plat::dsFilter:
      buffer = ActiveBuffer();
      break;
    case plat::dsSetKey: return FKeyRecord;
    default: return nullptr;
  }
  if (!buffer) return nullptr;
  void* rec = Info(buffer).BufPtr;
  // During an edit the fields read and write the copy, so the list's record stays as it was until
  // the edit is posted. In dsOldValue the original is wanted, so the copy is passed over.
  if (FEditCopy && buffer == FEditBuffer && State() != plat::dsOldValue) return FEditCopy;
  // Tested before the count, because a record being inserted may be the only one while the list is
  // still empty, for example when its calculated fields are worked out.
  if (rec && rec == FInsertRec) return rec;
  if (!FDataList || (FDataList->Count() == 0 && State() != plat::dsInsert)) return nullptr;
  return rec;
}

bool TStaticSet::GetFieldData(plat::TField* field, void* buffer) {
  TSector* sector = FieldSector(field);
  void* rec = ActiveRecord();
  // False means the field is null, so a missing sector or record reads as an empty value and not
  // as an error.
  if (!sector || !rec) return false;
  return sector->GetBufData(rec, buffer);
}

void TStaticSet::SetFieldData(plat::TField* field, const void* buffer) {
  TSector* sector = FieldSector(field);
  void* rec = ActiveRecord();
  if (!sector || !rec) return;
  sector->SetBufData(rec, buffer);
  // Only edits count as modifications: values written for a search key, a calculation, a filter or
  // a new-value pass are stored without marking the field.
  plat::TDataSetState s = State();
  if (s != plat::dsSetKey && s != plat::dsCalcFields && s != plat::dsFilter && s != plat::dsNewValue &&
      !FFieldCalculating)
    MarkFieldModified(field, true);
}

void TStaticSet::MarkFieldModified(const plat::TField* field, bool value) {
  if (value)
    FModifiedFields.insert(field);
  else
    FModifiedFields.erase(field);
}

// ---- the cursor --------------------------------------------------------------------------

void TStaticSet::InternalFirst() { FCrack = ccBefore; }

// Only the flag is set. The next backward GetRecord starts one past the last index and steps down
// to a visible record.
void TStaticSet::InternalLast() { FCrack = ccAfter; }

// Index and flag change together: while FCrack is not ccNone, GetRecord ignores the list's index
// or refuses gmCurrent.
void TStaticSet::SetListIndex(Integer index) {
  FDataList->SetRecordIndex(index);
  FCrack = ccNone;
}

// Steps over records that CheckIndex rejects. On success the list's position moves and the buffer
// is filled; at either end only FCrack changes, and the list's index stays where it was.
plat::TGetResult TStaticSet::GetRecord(plat::TRecordBuffer buffer, plat::TGetMode mode, bool) {
  if (!FDataList) return plat::grError;
  Integer first = FDataList->FirstIndex();
  Integer last = std::min(FDataList->LastIndex(), FDataList->Count() - 1);
  Integer index = FDataList->RecordIndex();
  switch (mode) {
    case plat::gmNext:
      if (FCrack == ccAfter) return plat::grEOF;
      // Starts one below the wanted record, since the loop steps before it tests. With a first
      // index of 0 and the cursor before the start, it begins at -1 and tests 0 first. An index
      // left below the range is lifted to its edge.
      index = FCrack == ccBefore ? first - 1 : std::max(index, first - 1);
      do ++index;
      while (index <= last && !FDataList->CheckIndex(index));
      if (index > last) {
        FCrack = ccAfter;
        return plat::grEOF;
      }
      break;
    case plat::gmPrior:
      if (FCrack == ccBefore) return plat::grBOF;
      // The mirror image: from the end, with a last index of 4, it begins at 5 and tests 4 first.
      index = FCrack == ccAfter ? last + 1 : std::min(index, last + 1);
      do --index;
      while (index >= first && !FDataList->CheckIndex(index));
      if (index < first) {
        FCrack = ccBefore;
        return plat::grBOF;
      }
      break;
    case plat::gmCurrent:
      // Never moves to a neighbour: a record that the filter now hides gives grError, and the
      // caller has to look elsewhere.
      if (FCrack != ccNone || !FDataList->CheckIndex(index)) return plat::grError;
      break;
  }
  SetListIndex(index);
  FillRecInfo(buffer, index);
  return plat::grOK;
}

void TStaticSet::FillRecInfo(plat::TRecordBuffer buffer, Integer index) {
  TRecInfo& info = Info(buffer);
  void* rec = FDataList->Items(index);
  // The position within the range, counted from 1 and including hidden records: with a first index
  // of 10, index 12 gives 3. GetRecNo does its own count where hidden records matter.
  info.RecordNumber = index - FDataList->FirstIndex() + 1;
  info.BookMarkFlag = plat::bfCurrent;
  info.BufPtr = rec;
  info.RecordIndex = index;
  switch (FDataList->GetRecordStatus(rec) & rsUpdateMask) {
    case rsInserted: info.UpdateStatus = usInserted; break;
    case rsModified: info.UpdateStatus = usModified; break;
    case rsDeleted: info.UpdateStatus = usDeleted; break;
    default: info.UpdateStatus = usUnmodified; break;
  }
  if (HasOption(sdoAutoFetch)) FDataManager->FetchRecord(rec);
  if (OnInternalCalc) OnInternalCalc(FDataList);
}

// The index of a record that was at index (records move as others come and go).
Integer TStaticSet::IndexOfRecord(Integer index, const void* recBuf) const {
  if (!FDataList || !recBuf) return -1;
  // The old index is only a hint. If the record is still there no search is needed; otherwise the
  // list is searched, and a record that is gone gives a negative index.
  if (index >= 0 && index < FDataList->Count() && FDataList->Items(index) == recBuf) return index;
  return FDataList->IndexOf(const_cast<void*>(recBuf));
}

void TStaticSet::InternalSetToRecord(plat::TRecordBuffer buffer) {
  TRecInfo& info = Info(buffer);
  Integer index = IndexOfRecord(info.RecordIndex, info.BufPtr);
  // A record that has left the list leaves the cursor where it is.
  if (index < 0) return;
  info.RecordIndex = index;
  SetListIndex(index);
}

// ---- counts and record numbers -----------------------------------------------------------------

Integer TStaticSet::GetRecordCount() const {
  if (!FDataList) return 0;
  // The count is kept until something that changes visibility clears FRecordCounted, so such code
  // must reset the flag.
  if (!FRecordCounted) {
    FRecordCount = FDataList->RecordCount();
    FRecordCounted = true;
  }
  return FRecordCount;
}

bool TStaticSet::CountsRecNoOnFilter() const {
  if (!FDataList) return false;
  // All bits of the default types must be included and nothing excluded; otherwise records are
  // hidden by status and a position is not a visible number.
  bool allShown = (FDataList->IncludeState() & DefaultUpdateRecordTypes) == DefaultUpdateRecordTypes &&
                  FDataList->ExcludeState() == 0;
  return (HasOption(sdoCalcRecNoOnFilter) && FFiltered) || !allShown;
}

// Visible records from the first index up to and including index.
Integer TStaticSet::VisibleBefore(Integer index) const {
  Integer n = 0;
  // An index of -1, from a record no longer in the list, skips the loop and gives 0.
  for (Integer i = std::max(FDataList->FirstIndex(), 0); i <= index; ++i)
    if (FDataList->CheckIndex(i)) ++n;
  return n;
}

Integer TStaticSet::GetRecNo() const {
  if (!FDataList || IsEmpty() || State() == plat::dsInsert) return -1;
  const TRecInfo& info = Info(ActiveBuffer());
  // Counted when asked: fetching stays linear over a filtered list.
  if (CountsRecNoOnFilter()) return VisibleBefore(IndexOfRecord(info.RecordIndex, info.BufPtr));
  return info.RecordNumber;
}

void TStaticSet::DoSetRecNo(Integer value) {
  CheckBrowseMode();
  if (!FDataList || FDataList->Count() == 0) return;
  Integer first = std::max(FDataList->FirstIndex(), 0);
  Integer last = FDataList->LastIndex();
  // Record numbers count from 1: with a first index of 0, number 3 is index 2. This holds only
  // while no records are hidden.
  Integer index = first + value - 1;
  if (CountsRecNoOnFilter()) {
    Integer seen = 0;
    // The fallback when fewer than value records are visible. With visible indexes 1, 4 and 6,
    // number 2 stops at 4, while number 5 keeps the last index.
    index = last;
    for (Integer i = first; i <= last; ++i) {
      if (FDataList->CheckIndex(i) && ++seen == value) {
        index = i;
        break;
      }
    }
  }
  // Called before the position changes, so a handler that raises an error leaves the cursor where
  // it was.
  DoBeforeScroll();
  SetListIndex(std::clamp(index, first, last));
  Resync();
  DoAfterScroll();
}

// ---- bookmarks ---------------------------------------------------------------------------------

plat::TBookmark TStaticSet::EncodeBookmark(const TBookMarkInfo& info) const {
  plat::TBookmark data(StaticBookmarkSize, '\0');
  auto* p = reinterpret_cast<Byte*>(data.data());
  // The index takes bytes 0 to 3 and the record's address bytes 4 to 11, widened to 64 bits
  // whatever the pointer size. The address means something only in this process and while the
  // record exists.
  plat::StoreLE32(p, static_cast<Cardinal>(info.Index));
  plat::StoreLE64(p + 4, static_cast<plat::UInt64>(reinterpret_cast<std::uintptr_t>(info.Buffer)));
  return data;
}

TBookMarkInfo TStaticSet::DecodeBookmark(const plat::TBookmark& bookmark) const {
  TBookMarkInfo info;
  // A bookmark of the wrong length is not read at all; the default information is returned
  // instead.
  if (bookmark.size() != static_cast<size_t>(StaticBookmarkSize)) return info;
  auto* p = reinterpret_cast<const Byte*>(bookmark.data());
  info.Index = static_cast<Integer>(plat::LoadLE32(p));
  info.Buffer = reinterpret_cast<void*>(static_cast<std::uintptr_t>(plat::LoadLE64(p + 4)));
  return info;
}

void TStaticSet::GetBookmarkData(plat::TRecordBuffer buffer, plat::TBookmark& data) {
  data = EncodeBookmark({Info(buffer).RecordIndex, Info(buffer).BufPtr});
}

void TStaticSet::SetBookmarkData(plat::TRecordBuffer buffer, const plat::TBookmark& data) {
  // Only the index is taken over; the buffer's record pointer stays as it was.
  Info(buffer).RecordIndex = DecodeBookmark(data).Index;
}

plat::TBookmarkFlag TStaticSet::GetBookmarkFlag(plat::TRecordBuffer buffer) { return Info(buffer).BookMarkFlag; }

void TStaticSet::SetBookmarkFlag(plat::TRecordBuffer buffer, plat::TBookmarkFlag value) {
  TRecInfo& info = Info(buffer);
  info.BookMarkFlag = value;
  if (value == plat::bfBOF) info.RecordIndex = 0;
  // On an empty list this gives -1, an index that names no record.
  if (value == plat::bfEOF && FDataList) info.RecordIndex = FDataList->Count() - 1;
}

bool TStaticSet::IsBookmarkValid(const TBookMarkInfo* info) const {
  if (!info || !info->Buffer || !FDataList) return false;
  // The address is looked up in the list before anything is read through it, so a bookmark to a
  // deleted record is refused without touching its memory.
  Integer index = IndexOfRecord(info->Index, info->Buffer);
  if (index < 0) return false;
  // A record hidden in a collapsed group can still be reached: its group is exposed first.
  // Checking a bookmark can therefore change what the list shows.
  if (FDataManager->Groups() && (FDataList->GetRecordStatus(info->Buffer) & rsHidden) != 0)
    FDataManager->ExposeGroupRecord(FDataManager->OwnerGroupOf(info->Buffer));
  // Looked up again, since exposing the group may have shifted the records. A record that is
  // present but filtered out makes the bookmark invalid.
  return FDataList->CheckIndex(IndexOfRecord(index, info->Buffer));
}

bool TStaticSet::BookmarkValid(const plat::TBookmark& bookmark) {
  if (bookmark.empty()) return false;
  TBookMarkInfo info = DecodeBookmark(bookmark);
  return IsBookmarkValid(&info);
}

void TStaticSet::InternalGotoBookmark(const plat::TBookmark& bookmark) {
  TBookMarkInfo info = DecodeBookmark(bookmark);
  if (!IsBookmarkValid(&info)) plat::DatabaseError("Record not found");
  SetListIndex(IndexOfRecord(info.Index, info.Buffer));
}

Integer TStaticSet::CompareBookmarks(const plat::TBookmark& a, const plat::TBookmark& b) {
  if (!FDataList) return 0;
  // Compares record IDs, not positions, so sorting does not change the answer: IDs 7 and 12 give
  // -1 in any order. An empty bookmark counts as -1, and two empty ones are equal.
  Integer ia = a.empty() ? -1 : FDataList->GetRecordID(DecodeBookmark(a).Buffer);
  Integer ib = b.empty() ? -1 : FDataList->GetRecordID(DecodeBookmark(b).Buffer);
  return ia < ib ? -1 : ia > ib ? 1 : 0;
}

bool TStaticSet::GetRecordPoint(TBookMarkInfo& info) const {
  if (!FDataList || IsEmpty() || State() == plat::dsInsert) return false;
  const TRecInfo& rec = Info(ActiveBuffer());
  info.Index = rec.RecordIndex;
  info.Buffer = rec.BufPtr;
  return info.Buffer != nullptr;
}

bool TStaticSet::GotoRecordPoint(const TBookMarkInfo& info) {
  // Tested before CheckBrowseMode, so a point that cannot be reached does not disturb a pending
  // edit.
  if (!IsBookmarkValid(&info)) return false;
  CheckBrowseMode();
  DoBeforeScroll();
  // Searched for here rather than taken from info, because settling an edit may have moved the
  // record.
  SetListIndex(IndexOfRecord(info.Index, info.Buffer));
  Resync();
  DoAfterScroll();
  return true;
}

// The framework's cursor moves to the list's current record.
void TStaticSet::Synchronize() {
  // The list must stand on a real record, so callers check its status or the found index first.
  // Going through a bookmark leaves the scrolling and the buffer refresh to the framework.
  Integer index = FDataList->RecordIndex();
  GotoBookmark(EncodeBookmark({index, FDataList->Items(index)}));
}

// ---- keys ------------------------------------------------------------------------------------

bool TStaticSet::FindKey(TConstValues values) {
  CheckBrowseMode();
  // A match alone is not enough: the list must also have ended on a current record for Synchronize
  // to follow.
  if (!FDataList->FindKey(values) || FDataList->Status() != lsCurrent) return false;
  Synchronize();
  return true;
}

bool TStaticSet::Search(const AnsiString& keyFields, TConstValues values) {
  CheckBrowseMode();
  if (!FDataList->Search(keyFields, values) || FDataList->Status() != lsCurrent) return false;
  Synchronize();
  return true;
}

void TStaticSet::SetKey() {
  CheckActive();
  CheckBrowseMode();
  FreeKeyRecord();
  FFindRecord = FDataList->InitRecord(false);
  FKeyRecord = FFindRecord;
  // Saved after CheckBrowseMode has ended any edit, so leaving key entry never returns to a
  // half-done one.
  FKeySaveState = State();
  // From here on ActiveRecord returns the key record, so ordinary field assignments fill the key
  // and leave the data alone.
  SetState(plat::dsSetKey);
}

void TStaticSet::CancelKey() {
  if (State() != plat::dsSetKey) return;
  // The state changes before the record is freed; in dsSetKey the fields would still reach for it.
  SetState(FKeySaveState);
  FreeKeyRecord();
  FKeyRecord = nullptr;
}

bool TStaticSet::GotoKey(Integer fieldCount) {
  if (State() != plat::dsSetKey || !FFindRecord) return false;
  Integer index = -1;
  try {
    index = FDataList->FindRecord(FFindRecord, fieldCount, 1);
  } catch (...) {
    // The key record is spent whether the search succeeds or fails, so an error also ends key
    // entry before it is passed on.
    SetState(FKeySaveState);
    FreeKeyRecord();
    throw;
  }
  SetState(FKeySaveState);
  FreeKeyRecord();
  // A matching record that is hidden by the filter or by its status counts as not found, and the
  // cursor stays put.
  bool found = index >= 0 && FDataList->CheckIndex(index);
  if (found) Synchronize();
  return found;
}

void TStaticSet::GotoNearest(Integer fieldCount) {
  if (State() != plat::dsSetKey || !FFindRecord) return;
  try {
    FDataList->FindRecord(FFindRecord, fieldCount, 3);
  } catch (...) {
    SetState(FKeySaveState);
    FreeKeyRecord();
    throw;
  }
  SetState(FKeySaveState);
  FreeKeyRecord();
  // The returned index is ignored; the list's status tells whether the search left it on a record
  // to go to.
  if (FDataList->Status() == lsCurrent) Synchronize();
}

// ---- the filter ------------------------------------------------------------------------------

AnsiString TStaticSet::Filter() const {
  // Only the first line is shown: "A > 1\r\nB < 2" reads back as "A > 1". The whole text is kept
  // and goes to the list in InitFilter.
  size_t end = FFilterText.find_first_of("\r\n");
  return end == AnsiString::npos ? FFilterText : FFilterText.substr(0, end);
}

void TStaticSet::SetFilterText(const AnsiString& value) {
  FFilterText = value;
  CheckDataFilter();
}

void TStaticSet::SetFiltered(bool value) {
  // An edit is settled before the set of visible records changes, as the edited record could drop
  // out of view.
  if (Active()) CheckBrowseMode();
  FFiltered = value;
  CheckDataFilter();
}

void TStaticSet::SetOnFilterRecord(plat::TFilterRecordEvent value) {
  FOnFilterRecord = std::move(value);
  CheckDataFilter();
}

void TStaticSet::CheckDataFilter() {
  // While the set is closed or opening, the settings are only stored; InternalOpen applies them
  // once the records are loaded.
  if (!Active() || !FDataList || State() == plat::dsOpening) return;
  DoBeforeOperation(roFilter);
  // Taken under the old filter and tested under the new one: if the record is still visible the
  // cursor stays on it, otherwise it starts again from the beginning.
  plat::TBookmark mark = GetBookmark();
  if (FFiltered)
    InitFilter();
  else
    DoneFilter();
  FRecordCounted = false;
  if (BookmarkValid(mark)) {
    TBookMarkInfo info = DecodeBookmark(mark);
    SetListIndex(IndexOfRecord(info.Index, info.Buffer));
  } else {
    FCrack = ccBefore;
  }
  Resync();
  DoAfterOperation(roFilter);
}

void TStaticSet::InitFilter() {
  FDataList->SetFilter(FFilterText);
  // One buffer serves all filter calls and is kept when the filter is set again; DoneFilter frees
  // it.
  if (!FFilterBuffer) FFilterBuffer = AllocRecordBuffer();
  if (FOnFilterRecord)
    FDataList->OnFilter = [this](TRelation*, const void* recBuf) { return FilterRecord(recBuf); };
  else
    FDataList->OnFilter = nullptr;
}

void TStaticSet::DoneFilter() {
  if (FDataList) {
    if (!FDataList->Filter().empty()) FDataList->SetFilter(AnsiString());
    // The callback goes before its buffer is freed below, so the list cannot call into a filter
    // that has lost it.
    FDataList->OnFilter = nullptr;
  }
  if (FFilterBuffer) FreeRecordBuffer(FFilterBuffer);
}

bool TStaticSet::FilterRecord(const void* recBuf) {
  // Records pass unless the handler says no, so a handler that leaves the flag alone hides
  // nothing.
  bool accept = true;
  if (!FOnFilterRecord || !FFilterBuffer) return accept;
  Info(FFilterBuffer).BufPtr = const_cast<void*>(recBuf);
  plat::TDataSetState savedState = plat::dsInactive;
  plat::TRecordBuffer savedBuffer = nullptr;
  // The handler reads the tested record through the ordinary fields, so state and active buffer
  // are switched for the length of the call. Both ways out restore them; otherwise the set would
  // stay in dsFilter.
  EnterPassingState(plat::dsFilter, FFilterBuffer, savedState, savedBuffer);
  try {
    FOnFilterRecord(this, accept);
  } catch (...) {
    LeavePassingState(savedState, savedBuffer);
    throw;
  }
  LeavePassingState(savedState, savedBuffer);
  return accept;
}

// ---- state of the current record ----------------------------------------------------------------

Integer TStaticSet::CurrentRecordState() const {
  void* rec = ActiveRecord();
  if (!rec || IsEmpty()) return 0;
  Word status = FDataList->GetRecordStatus(rec);
  Integer state = 0;
  // The bits add up: a group header gives 1, and a collapsed one gives 1 + 4 = 5. An empty set
  // gives 0.
  if (status & rsGroupHeader) state |= 1;
  if (status & rsCollapsed) state |= 4;
  return state;
}

TUpdateStatus TStaticSet::UpdateStatus() const {
  if (!FDataList || IsEmpty()) return usUnmodified;
  // Asks the manager for the active record's status rather than using the one noted in the buffer,
  // which dates from the last time it was filled.
  switch (FDataManager->GetUpdateStatus(ActiveRecord(), false)) {
    case rsInserted: return usInserted;
    case rsModified: return usModified;
    case rsDeleted: return usDeleted;
    default: return usUnmodified;
  }
}

bool TStaticSet::GetCanModify() const {
  bool can = !FReadOnly;
  // The handler starts from the read-only setting and has the last word, so it can also permit
  // changes that FReadOnly would refuse.
  if (OnModifyQuery) OnModifyQuery(const_cast<TStaticSet*>(this), can);
  return can;
}

}  // namespace qrv
