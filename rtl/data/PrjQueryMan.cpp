#include "PrjQueryMan.h"

#include "ComStream.h"
#include "DataMan.h"
#include "Relation.h"
#include "Sectors.h"
#include "Streams.h"

#include <cstring>

namespace qrv {

namespace {

constexpr Integer StatusOffset = 8;

void PutWord(Byte* at, Integer value) {
  at[0] = static_cast<Byte>(value & 0xFF);
  at[1] = static_cast<Byte>((value >> 8) & 0xFF);
}
Integer GetWord(const Byte* at) { return at[0] | (at[1] << 8); }
void PutInteger(Byte* at, Integer value) {
  for (Integer i = 0; i < 4; ++i) at[i] = static_cast<Byte>((static_cast<Cardinal>(value) >> (8 * i)) & 0xFF);
}
Integer GetInteger(const Byte* at) {
  return static_cast<Integer>(static_cast<Cardinal>(at[0]) | (static_cast<Cardinal>(at[1]) << 8) |
                              (static_cast<Cardinal>(at[2]) << 16) | (static_cast<Cardinal>(at[3]) << 24));
}

// Reads exactly count bytes, or raises: a short image is refused whole.
void ReadExactly(plat::IStream* stream, void* buffer, Cardinal count) {
  Cardinal got = 0;
  if (count == 0) return;
  if (plat::FAILED(stream->Read(buffer, count, &got)) || got != count)
    throw plat::EReadError("Образ записи короче объявленного");
}

}  // namespace

// ---- TClientListItem --------------------------------------------------------

TClientListItem::TClientListItem(plat::TCollection* collection) : TCollectionItem(collection) {}

TClientListItem::~TClientListItem() { DoneStreamData(); }

TPrjQueryManager* TClientListItem::Manager() const {
  auto* list = dynamic_cast<TClientListCollection*>(Collection());
  return list ? dynamic_cast<TPrjQueryManager*>(list->QueryManager()) : nullptr;
}

void TClientListItem::SetDataManager(TDataManager* value) {
  if (FDataManager) FDataManager->SetOptions(FDataManager->Options() & ~DmoBit(dmoSynchronization));
  FDataManager = value;
  if (value) {
    value->SetOptions(value->Options() | DmoBit(dmoSynchronization));
    if (TPrjQueryManager* manager = Manager()) value->FreeNotification(manager);
  }
  DoneStreamData();
}

void TClientListItem::Assign(plat::TPersistent* source) {
  auto* other = dynamic_cast<TClientListItem*>(source);
  if (!other) {
    TCollectionItem::Assign(source);
    return;
  }
  SetClientID(other->ClientID());
  SetDataManager(other->DataManager());
  SetRequiredFields(other->RequiredFields());
}

AnsiString TClientListItem::DisplayName() const {
  const AnsiString name = FDataManager ? FDataManager->Name() : AnsiString();
  return (name.empty() ? TCollectionItem::DisplayName() : name) + " [" + std::to_string(FClientID) + "]";
}

// Long texts live outside the record: a fixed slot cannot carry them.
bool TClientListItem::AddSectors(const AnsiString& names) {
  TSectorList list;
  FDataManager->Relation()->SetSectorList(list, names);
  for (TSector* sector : list) {
    if (IsLongType(sector->DataType()) || sector->DataType() == sdtBlob)
      throw plat::EDatabaseError("Поле " + sector->Name() + " не может входить в образ записи");
    FSectors.push_back(sector);
    FBufSize += sector->Size();
  }
  return true;
}

bool TClientListItem::InitStreamData() {
  if (!FDataManager || !FDataManager->Relation()) return false;
  if (FStream) return true;
  FSectors.clear();
  FKeySize = FBufSize = 0;
  AddSectors(FDataManager->KeyFieldNames());
  FKeySize = FBufSize;
  if (!FRequiredFields.empty()) AddSectors(FRequiredFields);
  FStream = std::make_unique<plat::TMemoryStream>();
  FStream->SetSize(ClientImageHeaderSize + FBufSize);
  auto* head = static_cast<Byte*>(FStream->Memory());
  std::memset(head, 0, static_cast<size_t>(ClientImageHeaderSize + FBufSize));
  TPrjQueryManager* manager = Manager();
  PutWord(head, manager ? manager->ClientID() : 0);
  PutWord(head + 2, FClientID);
  PutWord(head + 4, FKeySize);
  PutWord(head + 6, FBufSize);
  FDataManager->Relation()->SetKeys(FDataManager->KeyFieldNames());
  return true;
}

bool TClientListItem::DoneStreamData() {
  FStream.reset();
  FSectors.clear();
  FKeySize = FBufSize = 0;
  return true;
}

plat::TComPtr<plat::IStream> TClientListItem::PackDataStream(Integer status, const void* recBuf) {
  if (!InitStreamData()) return nullptr;
  auto* image = static_cast<Byte*>(FStream->Memory());
  PutInteger(image + StatusOffset, status);
  Byte* at = image + ClientImageHeaderSize;
  for (TSector* sector : FSectors) {
    if (!sector->GetBufData(recBuf, at)) std::memset(at, 0, sector->Size());
    at += sector->Size();
  }
  return plat::TComPtr<plat::IStream>(plat::Construct<plat::TStreamAdapter>(FStream.get(), plat::soReference));
}

void TClientListItem::ReceiveData(plat::IStream* stream) {
  if (!stream || !InitStreamData()) return;
  Byte head[ClientImageHeaderSize];
  stream->Seek(0, plat::STREAM_SEEK_SET, nullptr);
  ReadExactly(stream, head, ClientImageHeaderSize);
  // The peer's sector list must be this one's: other sizes would shift
  // every value, and a larger one would run past the image.
  if (GetWord(head + 4) != FKeySize || GetWord(head + 6) != FBufSize)
    throw plat::EReadError("Размеры образа записи не совпадают: " + std::to_string(GetWord(head + 4)) + "/" +
                           std::to_string(GetWord(head + 6)) + " вместо " + std::to_string(FKeySize) + "/" +
                           std::to_string(FBufSize));
  auto* image = static_cast<Byte*>(FStream->Memory());
  ReadExactly(stream, image + ClientImageHeaderSize, static_cast<Cardinal>(FBufSize));
  const Integer status = GetInteger(head + StatusOffset);
  TRelation* relation = FDataManager->Relation();
  void* record = relation->InitRecord(false);
  try {
    const Byte* at = image + ClientImageHeaderSize;
    for (TSector* sector : FSectors) {
      sector->SetBufData(record, at);
      at += sector->Size();
    }
    FDataManager->ReceiveData(status, record);
  } catch (...) {
    relation->DoneRecord(record);
    throw;
  }
  relation->DoneRecord(record);
}

// ---- TClientListCollection --------------------------------------------------

TClientListCollection::TClientListCollection(TQueryManager* queryManager)
    : TCollection(&plat::NewCollectionItem<TClientListItem>, queryManager), FQueryManager(queryManager) {}

// ---- TPrjQueryManager -------------------------------------------------------

TPrjQueryManager::TPrjQueryManager(plat::TComponent* owner)
    : TQueryManager(owner), FClientList(std::make_unique<TClientListCollection>(this)) {}

TPrjQueryManager::~TPrjQueryManager() = default;

TClientListItem* TPrjQueryManager::FindClient(Integer clientID) const {
  for (Integer i = 0; i < FClientList->Count(); ++i)
    if (FClientList->Item(i)->ClientID() == clientID) return FClientList->Item(i);
  return nullptr;
}

bool TPrjQueryManager::SynchActive() { return QueryManager() && QueryManager()->SynchActive() != 0; }

void TPrjQueryManager::SetModule(const AnsiString& value) {
  TQueryManager::SetModule(value);
  if (value.empty() || !Owner()) return;
  for (Integer i = 0; i < Owner()->ComponentCount(); ++i) {
    auto* dataMan = dynamic_cast<TDataManager*>(Owner()->Components(i));
    if (dataMan && dataMan->QueryManager() == this)
      dataMan->SetOptions(dataMan->Options() | DmoBit(dmoSynchronization));
  }
}

void TPrjQueryManager::Notification(plat::TComponent* component, plat::TOperation operation) {
  TQueryManager::Notification(component, operation);
  if (operation != plat::opRemove || !component) return;
  for (Integer i = 0; i < FClientList->Count(); ++i)
    if (static_cast<plat::TComponent*>(FClientList->Item(i)->DataManager()) == component) {
      FClientList->Item(i)->ForgetDataManager();
      FClientList->Item(i)->DoneStreamData();
    }
}

}  // namespace qrv
