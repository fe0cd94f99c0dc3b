/*
 * Stores blob bytes in chains of page records and offers them as a stream. TBlobManager finds
 * pages by ID and works directly on their record buffers, through sectors that Setup looks up once
 * the set is open. Reading and measuring leave the cursor alone, while creating and deleting pages
 * go through the dataset and move it. TDataStream keeps a position in the chain and ties the first
 * page's ID to a field of the owning set, so its first write may create the chain and change the
 * field.
 */
#include "BlobMan.h"

#include <algorithm>
#include <cstring>

namespace qrv {

// ---- creation -------------------------------------------------------------------------

TBlobManager* TBlobManager::CreateWithPageSize(plat::TComponent* owner, Integer pageSize, bool cacheData) {
  auto* manager = plat::Construct<TBlobManager>(owner);
  try {
    manager->Setup(pageSize, cacheData);
  } catch (...) {
    // If Setup raises, the half-built manager is freed here, so the caller gets an open manager or
    // the exception.
    plat::Free(manager);
    throw;
  }
  return manager;
}

void TBlobManager::Setup(Integer pageSize, bool cacheData) {
  // Smaller sizes, zero and negatives included, are raised to 32.
  FPageSize = std::max(pageSize, 32);
  // The fields belong to the manager, which frees them with itself.
  for (const char* name : {"ID", "Size", "Next"}) {
    auto* field = new TInt32Field(this);
    field->SetFieldName(name);
    field->SetDataSet(this);
  }
  auto* data = new TAnsiStringField(this);
  data->SetFieldName("Data");
  data->SetSize(FPageSize);
  data->SetDataSet(this);
  // PageRecord searches the list by ID and relies on this order.
  SetIndexFieldNames("ID");
  SetCachedUpdates(true);
  Open();
  // The numbers follow the order in which the fields were created above: ID is 0, Size 1, Next 2,
  // Data 3. A field added before Data would shift them.
  FSizeSector = DataList()->GetSector(1);
  FNextSector = DataList()->GetSector(2);
  FDataSector = DataList()->GetSector(3);
  FDataOffset = FDataSector->Offset();
  FCacheData = cacheData;
}

// ---- pages ------------------------------------------------------------------------------

Integer TBlobManager::WalkLimit() const { return DataList() ? DataList()->Count() + 1 : 0; }

// Gives null and an index of -1 for an ID of 0 or less and for a closed set, so callers can pass
// the end of a chain straight in.
void* TBlobManager::PageRecord(Integer id, Integer& index) const {
  index = -1;
  if (id <= 0 || !DataList()) return nullptr;
  void* page = nullptr;
  index = DataList()->FindInt32OrderedBuffer(id, page);
  return index >= 0 ? page : nullptr;
}

Integer TBlobManager::PageSizeOf(const void* page) const {
  // A damaged Size must not lead a copy outside the page's data: with pages of 32 bytes, 500
  // counts as 32 and -1 as 0.
  return std::clamp(FSizeSector->GetBufInteger(page), 0, FPageSize);
}

Integer TBlobManager::NextOf(const void* page) const { return FNextSector->GetBufInteger(page); }

void TBlobManager::TouchPage(void* page, Integer index) {
  // A page inserted since the last apply has no former state to keep, so only other pages are
  // cached.
  if ((DataList()->GetRecordStatus(page) & rsUpdateMask) != rsInserted) CacheUpdatedData(page, rsModified, index);
}

void TBlobManager::SetNextOf(void* page, Integer index, Integer next) {
  TouchPage(page, index);
  if (next > 0)
    FNextSector->SetBufInteger(page, next);
  else
    FNextSector->BufClear(page);
}

// Posts a page with nothing but its ID set; the caller links it and fills it. If posting fails,
// the insert is cancelled before the exception goes on.
Integer TBlobManager::CreatePage() {
  Integer key = GenerateKey();
  Append();
  try {
    FieldByName("ID")->SetAsInteger(key);
    Post();
  } catch (...) {
    Cancel();
    throw;
  }
  return key;
}

// Unlike PageRecord this moves the cursor, which ClearChain needs because Delete removes the
// current record.
bool TBlobManager::FindPage(Integer id) { return id > 0 && FindKey({id}); }

// Copies until count bytes or the chain's end, and leaves pos where the next read goes on. With
// full pages of 32 bytes, reading 40 from the start takes 32 and then 8, and pos ends at offset 8
// of the second page.
Integer TBlobManager::Read(void* buffer, TPagePos& pos, Integer count) {
  Integer index = -1;
  void* page = PageRecord(pos.ID, index);
  if (!page || !buffer) return 0;
  auto* out = static_cast<Byte*>(buffer);
  Integer copied = 0;
  for (Integer steps = WalkLimit(); copied < count;) {
    Integer available = PageSizeOf(page) - pos.Offset;
    if (available < 1) {
      Integer next = NextOf(page);
      void* nextPage = PageRecord(next, index);
      // At the end pos stays behind the last byte of the last page, so a write from there appends.
      if (!nextPage || --steps <= 0) break;
      page = nextPage;
      pos = {next, 0};
      continue;
    }
    Integer n = std::min(available, count - copied);
    std::memcpy(out + copied, PageData(page) + pos.Offset, static_cast<size_t>(n));
    pos.Offset += n;
    copied += n;
  }
  return copied;
}

// Overwrites from pos, adding pages as needed, and ends the blob after the last byte written. With
// 32-byte pages, 10 bytes written at offset 30 put 2 in this page and 8 in the next.
Integer TBlobManager::Write(const void* buffer, TPagePos& pos, Integer count) {
  Integer index = -1;
  void* page = PageRecord(pos.ID, index);
  if (!page || !buffer) return 0;
  const auto* in = static_cast<const Byte*>(buffer);
  Integer written = 0;
  for (Integer steps = WalkLimit(); written < count;) {
    // Room is measured against the full page and not its used size, since a write may extend the
    // page.
    Integer available = FPageSize - pos.Offset;
    if (available <= 0) {
      Integer next = NextOf(page);
      void* nextPage = PageRecord(next, index);
      if (!nextPage || --steps <= 0) {
        // A new page at the end (also where a damaged chain would lead back).
        next = CreatePage();
        Integer at = -1;
        // Looked up again, since the insert may have changed the page's position in the list.
        page = PageRecord(pos.ID, at);
        SetNextOf(page, at, next);
        nextPage = PageRecord(next, index);
      }
      page = nextPage;
      pos = {next, 0};
      continue;
    }
    // Must come before the copy, or the cache would keep the new bytes as the former state.
    TouchPage(page, index);
    Integer n = std::min(available, count - written);
    std::memcpy(PageData(page) + pos.Offset, in + written, static_cast<size_t>(n));
    pos.Offset += n;
    written += n;
    FSizeSector->SetBufInteger(page, pos.Offset);
    // The copy bypasses the field, so the data has to be marked as present by hand.
    FDataSector->SetBufStatus(page, sbHasValue, true);
  }
  // The blob ends at the last byte written: whatever followed goes (but
  // never the page written last, should a damaged chain lead back to it).
  Integer rest = NextOf(page);
  // The link is cut before the pages behind it are deleted, so the chain does not name a removed
  // page.
  SetNextOf(page, index, 0);
  ClearChain(rest, pos.ID);
  return written;
}

// Adds the used bytes of the pages before pos. With 32 and 10 bytes used, offset 4 of the second
// page is 36. A pos outside the chain gives the whole length, here 42.
Integer TBlobManager::GetLogicalPos(Integer firstID, const TPagePos& pos) {
  Integer sum = 0;
  Integer index = -1;
  Integer id = firstID;
  for (Integer steps = WalkLimit(); steps > 0; --steps) {
    void* page = PageRecord(id, index);
    if (!page) break;
    if (id == pos.ID) return sum + pos.Offset;
    sum += PageSizeOf(page);
    id = NextOf(page);
  }
  return sum;
}

// Walks forward, using up offset page by page. In a chain of 32 and 10 bytes, offset 32 stays at
// the end of the first page, while 50 runs off the end, leaves an ID of 0 and answers false.
bool TBlobManager::SetLogicalPos(Integer firstID, TPagePos& pos, Integer offset) {
  pos = {firstID, 0};
  Integer index = -1;
  for (Integer steps = WalkLimit(); offset > 0 && steps > 0; --steps) {
    void* page = PageRecord(pos.ID, index);
    if (!page) break;
    Integer b = std::min(PageSizeOf(page), offset);
    pos.Offset = b;
    offset -= b;
    if (offset > 0) pos = {NextOf(page), 0};
  }
  if (offset > 0 && PageRecord(pos.ID, index)) pos = {0, 0};  // only a cycle stops here
  if (!PageRecord(pos.ID, index)) pos.ID = 0;
  return pos.ID > 0;
}

Integer TBlobManager::GetLogicalSize(Integer firstID) {
  Integer sum = 0;
  Integer index = -1;
  Integer id = firstID;
  for (Integer steps = WalkLimit(); steps > 0; --steps) {
    void* page = PageRecord(id, index);
    if (!page) break;
    sum += PageSizeOf(page);
    id = NextOf(page);
  }
  return sum;
}

void TBlobManager::ClearPage(Integer firstID) { ClearChain(firstID, 0); }

void TBlobManager::ClearChain(Integer firstID, Integer keepID) {
  Integer id = firstID;
  // Page IDs are positive, so a keepID of 0 spares no page.
  for (Integer steps = WalkLimit(); steps > 0 && id != keepID && FindPage(id); --steps) {
    // Read before Delete, which takes the record and its link away.
    Integer next = NextOf(DataList()->Items(DataList()->RecordIndex()));
    Delete();
    id = next;
  }
}

// The old chain goes first, even when there is no stream or it is empty.
Integer TBlobManager::LoadPage(Integer id, plat::TStream* stream) {
  ClearPage(id);
  if (!stream || stream->Size() == 0) return 0;
  Integer page = CreatePage();
  TPagePos pos{page, 0};
  // A memory stream is written straight from its buffer; any other is first copied into memory.
  if (auto* memory = dynamic_cast<plat::TMemoryStream*>(stream)) {
    Write(memory->Memory(), pos, static_cast<Integer>(memory->Size()));
  } else {
    TProjectStream copy;
    copy.CopyFrom(stream, 0);
    Write(copy.Memory(), pos, static_cast<Integer>(copy.Size()));
  }
  return page;
}

Integer TBlobManager::SavePage(Integer id, plat::TStream* stream) {
  Integer index = -1;
  void* page = PageRecord(id, index);
  if (!page || !stream) return 0;
  Integer total = 0;
  for (Integer steps = WalkLimit(); page && steps > 0; --steps) {
    Integer used = PageSizeOf(page);
    if (used > 0) stream->WriteBuffer(PageData(page), used);
    total += used;
    Integer next = NextOf(page);
    // A page naming itself ends here after being written once; longer cycles end by the step
    // limit.
    if (next == id) break;
    id = next;
    page = PageRecord(next, index);
  }
  return total;
}

// ---- TDataStream ------------------------------------------------------------------------------

namespace {

void EnsureBlobFieldEditing(plat::TField* field) {
  plat::TDataSet* ds = field->DataSet();
  if (ds->State() != plat::dsEdit && ds->State() != plat::dsInsert) ds->Edit();
}

}  // namespace

TDataStream::TDataStream(plat::TField* field, TBlobManager* blobManager, plat::TBlobStreamMode mode)
    : FField(field), FBlobManager(blobManager) {
  // Write mode starts the blob afresh: the field becomes null, and the first Write creates a new
  // chain. The old chain is deleted at once unless the manager caches data, when it stays for a
  // cancelled edit.
  if (mode == plat::bmWrite) {
    if (!FBlobManager->CacheData()) FBlobManager->ClearPage(PageID());
    SetPageID(-1);
    return;
  }
  FPagePos = {PageID(), 0};
}

Integer TDataStream::PageID() const {
  Integer id = 0;
  // A null field reads as 0, which names no page.
  return FField->GetData(&id) ? id : 0;
}

void TDataStream::SetPageID(Integer value) {
  EnsureBlobFieldEditing(FField);
  if (value < 0)
    FField->SetData(nullptr);
  else
    FField->SetData(&value);
}

Integer TDataStream::Read(void* buffer, Integer count) { return FBlobManager->Read(buffer, FPagePos, count); }

Integer TDataStream::Write(const void* buffer, Integer count) {
  plat::TDataSet* ds = FField->DataSet();
  EnsureBlobFieldEditing(FField);
  ds->DisableControls();
  Integer written = 0;
  try {
    // The first page is created on the first write, so a stream opened for writing but never
    // written leaves the field null.
    if (!FBlobManager->FindPage(PageID())) {
      Integer page = FBlobManager->CreatePage();
      FPagePos = {page, 0};
      SetPageID(page);
    }
    written = FBlobManager->Write(buffer, FPagePos, count);
  } catch (...) {
    ds->EnableControls();
    throw;
  }
  ds->EnableControls();
  return written;
}

// The result is measured from the position reached, not from the request: seeking to 50 in a blob
// of 42 bytes answers 42. From the end, offsets are negative to go back: -10 gives 32.
Int64 TDataStream::Seek(Int64 offset, Word origin) {
  Integer first = PageID();
  Int64 target = offset;
  if (origin == plat::soFromCurrent) target += FBlobManager->GetLogicalPos(first, FPagePos);
  if (origin == plat::soFromEnd) target += FBlobManager->GetLogicalSize(first);
  FBlobManager->SetLogicalPos(first, FPagePos, static_cast<Integer>(std::clamp<Int64>(target, 0, INT32_MAX)));
  return FBlobManager->GetLogicalPos(first, FPagePos);
}

void TDataStream::SetSize(Int64 newSize) {
  if (newSize == 0) FBlobManager->ClearPage(PageID());
}

}  // namespace qrv
