/*
 * Serves numbered pictures, found by list handle and index, to other modules through GetImageFile
 * and to clients through HandleCommand. The first request that needs the table loads it in
 * CheckLoaded, which joins the library's pictures to the configuration's rows and then numbers the
 * rows without an index. After that, lookups copy a picture out under the table's read lock, and
 * changes run under its write lock. FLoadLock guards opening and closing and is taken before the
 * table's lock in both. Record pointers are used only under a table lock; past it, methods carry
 * bytes or indexes.
 */
#include "mCorvRes.h"

#include "Collation.h"
#include "ComStream.h"
#include "DataMan.h"
#include "PrjUtils.h"
#include "QueryMan.h"
#include "StrUtils.h"
#include "uImageRes.h"
#include "uStreams.h"

#include <algorithm>

namespace strings {

using qrv::TDataReadHold;
using qrv::TDataWriteHold;

namespace {

// The parameters after ~ carry the names of the fields the constructor adds, so a renamed field
// must change in both places.
constexpr const char* ImageResScript =
    "[DeleteData]\r\n{delete from ImageRes where ID = ~ID}\r\n\r\n"
    "[InsertData]\r\n{insert into ImageRes\r\n  (ID, HandleID, ListIndex, Bitmap)\r\n  values\r\n"
    "  (~ID, ~HandleID, ~ListIndex, ~Bitmap)}\r\n\r\n"
    "[ModifyData]\r\n{update ImageRes set\r\n  HandleID = ~HandleID,\r\n  ListIndex = ~ListIndex,\r\n"
    "  Bitmap = ~Bitmap\r\nwhere\r\n  ID = ~ID}\r\n\r\n"
    "[PumpData]\r\n{select * from ImageRes}\r\n\r\n";

// The position of a name is the command number HandleCommand works with, from GetImage as 0 to
// CountImage as 5; reordering the names would run the wrong command.
const char* const Commands[] = {"GetImage", "DeleteImage", "InsertImage", "FindImage", "LoadImage", "CountImage"};

qrv::TDataField* AddField(qrv::TDataManager* dm, const char* name, plat::Byte type) {
  auto* field = static_cast<qrv::TDataField*>(dm->DataFields()->Add());
  field->SetFieldName(name);
  field->SetFieldType(type);
  return field;
}

// Only the administrator or a user with the configuration right changes
// the configuration's pictures.
void CheckChangeRight(qrv::IClientSession* session) {
  // A request without a session counts as one without rights; an administrator passes whatever the
  // configuration flag says.
  if (!session || (!session->IsAdmin() && !session->GetConfigEnabled()))
    throw plat::Exception("Недостаточно прав для изменения изображений конфигурации");
}

// Built-in rows live in memory only; their keys are negative so that they
// never meet the keys of the configuration's rows.
Integer BuiltInKey(Integer ordinal) { return -1 - ordinal; }

// The bytes are dropped without an error when the node gives no stream.
void WriteNodeData(qrv::IXMLNodes* node, const AnsiString& bytes) {
  plat::TComPtr<plat::IStream> stream;
  if (node->GetStream(stream, plat::WordTrue) && stream) WriteStreamBytes(stream.Get(), bytes);
}

}  // namespace

TpmCorvRes::TpmCorvRes(plat::TComponent* owner) : TElementImpl(owner) {
  SetModuleID(0);
  // The table is opened by the first image request, not with the
  // configuration.
  SetOptions(qrv::TModuleOptions{});
  FqmMain = plat::Construct<qrv::TQueryManager>(this);
  FqmMain->SetName("qmMain");
  FqmMain->SetServerID(1);
  FssImageRes = plat::Construct<qrv::TDataManager>(this);
  FssImageRes->SetName("ssImageRes");
  FssImageRes->SetTableName("ImageRes");
  FssImageRes->SetKeyFieldNames("ID");
  FssImageRes->SetQueryManager(FqmMain);
  // The field pointers are kept because the methods below read and write bare record buffers
  // through them.
  FssImageResID = AddField(FssImageRes, "ID", plat::ftAutoInc);
  FssImageResHandleID = AddField(FssImageRes, "HandleID", plat::ftInteger);
  FssImageResListIndex = AddField(FssImageRes, "ListIndex", plat::ftInteger);
  FssImageResBitmap = AddField(FssImageRes, "Bitmap", plat::ftBlob);
  FssImageRes->Script()->SetScriptText(ImageResScript);

  // Closing also clears the loaded flag, so the next image request opens and merges the table
  // afresh.
  OnCheckAction = [this](TProjectModule*, Integer action, Integer) {
    if (action == qrv::maDataClosing) CloseData();
  };
  OnHandleRequest = [this](TProjectModule*, qrv::IClientSession* session, qrv::IXMLRequest* request) {
    return HandleCommand(session, request);
  };
}

// ---- the table

void TpmCorvRes::CheckLoaded() {
  // Once the table is loaded, requests pass here without the mutex. The acquire pairs with the
  // release store at the end: a thread that sees true also sees the merged and numbered rows.
  if (FLoaded.load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> guard(FLoadLock);
  // Another thread may have finished loading while this one waited for the mutex, which already
  // gives the ordering, so a relaxed read is enough.
  if (FLoaded.load(std::memory_order_relaxed)) return;
  // Held until the numbering is done, so that no reader meets a half-merged table.
  TDataWriteHold hold(FssImageRes);
  FssImageRes->Open();
  try {
    // Merging comes after Open, so that configuration rows already hold their places, and before
    // the numbering, which must count the built-in indexes to continue after them.
    MergeBuiltIn();
    NumberOwnImages(qrv::ImageListMain);
    NumberOwnImages(qrv::ImageListLarge);
  } catch (...) {
    // The flag is still false here, so after a failure the next request starts again from a closed
    // table.
    FssImageRes->Close();
    throw;
  }
  FLoaded.store(true, std::memory_order_release);
}

// Takes the two locks in the same order as CheckLoaded; the opposite order could deadlock with a
// load under way. A request that passed CheckLoaded just before finds the table inactive and gets
// no picture.
void TpmCorvRes::CloseData() {
  std::lock_guard<std::mutex> guard(FLoadLock);
  TDataWriteHold hold(FssImageRes);
  FssImageRes->Close();
  FLoaded.store(false, std::memory_order_release);
}

void TpmCorvRes::MergeBuiltIn() {
  qrv::TRelation* relation = FssImageRes->Relation();
  Integer ordinal = 0;
  ReadImageResource(BuiltInImages(), [&](const TImageResRecord& image) {
    // The ordinal advances for skipped images too, so a key depends only on the image's position
    // in the resource: the third one gets -1 - 2 = -3 whatever the configuration replaces.
    const Integer key = BuiltInKey(ordinal++);
    // An image with no usable index is left out, and so is one whose place a configuration row has
    // taken.
    if (!image.HasListIndex || image.ListIndex < 0 || FindImage(image.HandleID, image.ListIndex)) return;
    void* rec = relation->InitRecord(plat::WordTrue);
    FssImageResID->SetAsInteger(rec, key);
    FssImageResHandleID->SetAsInteger(rec, image.HandleID);
    FssImageResListIndex->SetAsInteger(rec, image.ListIndex);
    FssImageResBitmap->SetAsString(rec, image.Bitmap);
    // Checked in to the relation directly, not through InsertRecord as InsertImage does, because
    // this row is not meant for the database.
    relation->CheckIn(rec, -1);
  });
}

// The configuration's rows without an index follow the list's highest
// index, in memory.
void TpmCorvRes::NumberOwnImages(Integer handle) {
  std::vector<void*> rows = RowsOf(handle);
  // With indexes 0, 1 and 4 and two rows without one, next becomes 5 and the two rows get 5 and 6
  // in key order; the free places 2 and 3 are not filled.
  Integer next = 0;
  for (void* rec : rows)
    if (HasIndex(rec)) next = std::max(next, IndexOf(rec) + 1);
  for (void* rec : rows)
    if (!HasIndex(rec)) FssImageResListIndex->SetAsInteger(rec, next++);
}

bool TpmCorvRes::HasIndex(const void* rec) const { return !FssImageResListIndex->IsNull(rec); }

// An empty index reads as -1, which sorts ahead of 0 and which FindImage never matches.
Integer TpmCorvRes::IndexOf(const void* rec) const {
  return HasIndex(rec) ? FssImageResListIndex->GetAsInteger(rec) : -1;
}

// Scans the whole table on each call. The pointers lead into the table, so the caller keeps its
// lock for as long as it uses them.
std::vector<void*> TpmCorvRes::RowsOf(Integer handle) const {
  std::vector<void*> rows;
  for (Integer i = 0; i < FssImageRes->RecordCount(); ++i) {
    void* rec = FssImageRes->GetRecord(i);
    if (!FssImageResHandleID->IsNull(rec) && FssImageResHandleID->GetAsInteger(rec) == handle) rows.push_back(rec);
  }
  // The key settles equal indexes, so the order does not depend on how the rows were loaded.
  std::stable_sort(rows.begin(), rows.end(), [this](void* a, void* b) {
    const Integer ia = IndexOf(a), ib = IndexOf(b);
    if (ia != ib) return ia < ib;
    return FssImageResID->GetAsInteger(a) < FssImageResID->GetAsInteger(b);
  });
  return rows;
}

void* TpmCorvRes::FindImage(Integer handle, Integer index) const {
  // -1 stands for no list or no picture, and a closed table has nothing to search.
  if (handle == -1 || index == -1 || !FssImageRes->Active()) return nullptr;
  for (void* rec : RowsOf(handle))
    if (HasIndex(rec) && IndexOf(rec) == index) return rec;
  return nullptr;
}

// Copies the bytes out under its own read lock. An empty result means either no such row or a row
// without picture data.
AnsiString TpmCorvRes::BitmapOf(Integer handle, Integer index) {
  TDataReadHold hold(FssImageRes);
  void* rec = FindImage(handle, index);
  return rec ? FssImageResBitmap->GetAsString(rec) : AnsiString();
}

// ---- IResources

AnsiString TpmCorvRes::GetImageFile(Integer handle, Integer index, IInterface* stream) {
  CheckLoaded();
  const AnsiString bitmap = BitmapOf(handle, index);
  if (bitmap.empty()) return AnsiString();
  // With a stream the picture goes there and the returned name is empty, whether or not the object
  // turns out to be a stream.
  if (stream) {
    plat::TComPtr<plat::IStream> target;
    if (plat::SUCCEEDED(stream->QueryInterface(plat::IStream::IID, target.PPV())) && target)
      WriteStreamBytes(target.Get(), bitmap);
    return AnsiString();
  }
  if (!Project()) return AnsiString();
  plat::TOwned<plat::TMemoryStream> memory(plat::Construct<plat::TMemoryStream>());
  memory->WriteBuffer(bitmap.data(), static_cast<Integer>(bitmap.size()));
  // Writing left the position at the end; the file must be read from the first byte.
  memory->SetPosition(0);
  // The name is relative, such as 3\12.png for handle 3 and index 12.
  return Project()->GetResourceFile(qrv::IntToAnsiStr(handle) + "\\" + qrv::IntToAnsiStr(index) + ".png",
                                    memory.get());
}

// ---- commands

bool TpmCorvRes::HandleCommand(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  const Integer command = qrv::AnsiStringIndex(request->Get_Token(), Commands);
  if (command < 0) return false;
  const Integer handle = request->Get_IntPrm("Handle");
  // Answered before CheckLoaded, since it counts only the library's pictures and needs no table.
  if (command == 5) {
    request->CreateResult()->Set_IntVal("Result", CountBuiltInImages(handle));
    return true;
  }
  CheckLoaded();
  switch (command) {
    case 0: GetImage(request); break;
    case 1: DeleteImage(session, handle, request->Get_IntPrm("Index")); break;
    case 2: InsertImage(session, request); break;
    case 3: {
      // A row with an empty bitmap is reported as not found.
      const bool found = !BitmapOf(handle, request->Get_IntPrm("Index")).empty();
      request->CreateResult()->Set_BoolVal("Result", found ? plat::WordTrue : plat::WordFalse);
      break;
    }
    case 4: LoadImage(request); break;
  }
  return true;
}

void TpmCorvRes::GetImage(qrv::IXMLRequest* request) {
  const Integer handle = request->Get_IntPrm("Handle");
  const Integer index = request->Get_IntPrm("Index");
  // Only a JSON request that does not ask for BMP gets file names; the others get the bytes
  // themselves.
  const bool withData = request->Get_BoolPrm("BMP") || !request->Get_IsJSON();
  plat::TComPtr<qrv::IXMLNodes> result = request->CreateResult();
  auto fill = [&](qrv::IXMLNodes* node, Integer at) {
    if (withData) {
      WriteNodeData(node, BitmapOf(handle, at));
      node->Set_Value("Image", AnsiString());
    } else {
      node->Set_Value("Image", GetImageFile(handle, at, nullptr));
    }
  };
  if (index != -1) {
    fill(result.Get(), index);
    return;
  }
  // The indexes are collected first and the lock released, because fill takes the lock again
  // through BitmapOf. A picture deleted in between gives an item without data.
  std::vector<Integer> indexes;
  {
    TDataReadHold hold(FssImageRes);
    for (void* rec : RowsOf(handle))
      if (IndexOf(rec) >= 0) indexes.push_back(IndexOf(rec));
  }
  plat::TComPtr<qrv::IXMLNodes> images = result->ItemByName("Images", plat::WordTrue);
  for (Integer at : indexes) fill(images->CreateItem("item").Get(), at);
  images->Set_IsGroup(plat::WordTrue);
}

void TpmCorvRes::LoadImage(qrv::IXMLRequest* request) {
  const AnsiString bitmap = BitmapOf(request->Get_IntPrm("Handle"), request->Get_IntPrm("Index"));
  plat::TComPtr<qrv::IXMLNodes> result = request->CreateResult();
  if (!bitmap.empty()) WriteNodeData(result.Get(), bitmap);
}

// Deletes the picture, then closes the gap among the configuration's own
// pictures, which follow the built-in ones.
void TpmCorvRes::DeleteImage(qrv::IClientSession* session, Integer handle, Integer index) {
  CheckChangeRight(session);
  const Integer builtIn = CountBuiltInImages(handle);
  TDataWriteHold hold(FssImageRes);
  while (void* rec = FindImage(handle, index)) FssImageRes->DeleteRecord(rec);
  // With three built-in pictures and own ones at 3, 4 and 5, deleting 4 leaves 3 alone and moves 5
  // to 4. Rows below the built-in count replace library pictures and keep their places.
  Integer next = builtIn;
  for (void* rec : RowsOf(handle)) {
    if (IndexOf(rec) < builtIn) continue;
    // Only rows that really move are written to the database.
    if (IndexOf(rec) != next) {
      FssImageResListIndex->SetAsInteger(rec, next);
      FssImageRes->ModifyRecord(rec);
    }
    ++next;
  }
}

void TpmCorvRes::InsertImage(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  plat::TComPtr<plat::IStream> content;
  if (!request->GetStream(content, plat::WordFalse) || !content) return;
  // Reading and checking finish before the write lock is taken, so a slow upload does not hold up
  // readers.
  const AnsiString bitmap = ReadStreamBytes(content.Get(), MaxImageFileSize);
  if (bitmap.empty()) return;
  CheckChangeRight(session);
  if (!IsBitmapFile(bitmap)) throw plat::Exception("Данные изображения не являются файлом BMP");
  const Integer handle = request->Get_IntPrm("Handle");
  const Integer index = request->Get_IntPrm("Index");
  TDataWriteHold hold(FssImageRes);
  void* rec = FindImage(handle, index);
  // A built-in picture has no row in the database: its replacement is
  // written as a row of its own.
  if (rec && FssImageResID->GetAsInteger(rec) < 0) {
    FssImageRes->DeleteRecord(rec);
    rec = nullptr;
  }
  if (rec) {
    // The row keeps its key and place; only the picture changes.
    FssImageResBitmap->SetAsString(rec, bitmap);
    FssImageRes->ModifyRecord(rec);
    return;
  }
  rec = FssImageRes->CreateRecord();
  FssImageResHandleID->SetAsInteger(rec, handle);
  FssImageResListIndex->SetAsInteger(rec, index);
  FssImageResBitmap->SetAsString(rec, bitmap);
  try {
    FssImageRes->InsertRecord(rec);
  } catch (...) {
    // A record that was not inserted still belongs to this method and must be released here.
    FssImageRes->DisposeRecord(rec);
    throw;
  }
}

}  // namespace strings
