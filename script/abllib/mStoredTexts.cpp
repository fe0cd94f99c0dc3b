// Texts and numbers the utility procedures keep in the string stores.
#include "AnsiStrings.h"
#include "ComStream.h"
#include "SrvUtils.h"
#include "StrUtils.h"
#include "UText.h"
#include "mABLLib.h"

namespace abllib {

namespace {

// The bytes of binary entry id; empty when the store has no such entry.
AnsiString LoadEntry(qrv::IStringManager* store, Integer id) {
  // The adapter works on this stream through a pointer, so the stream is declared first and
  // destroyed last. The bytes are copied out with their length, so a zero byte does not cut the
  // result.
  plat::TMemoryStream bytes;
  TComPtr<plat::IStream> adapter(plat::Construct<plat::TStreamAdapter>(&bytes));
  store->LoadBinaryVal(id, adapter.Get());
  return AnsiString(static_cast<const char*>(bytes.Memory()), static_cast<size_t>(bytes.Size()));
}

}  // namespace

// Only the two known stores are bound; another identifier, or a failed binding, leaves the result
// null, which callers must check.
TComPtr<qrv::IStringManager> TpmABLLib::BindStore(const plat::TGUID& storeIID) {
  TComPtr<qrv::IStringManager> store;
  if (storeIID == qrv::IStringManager::IID || storeIID == qrv::IConfigResource::IID)
    CheckInterface(storeIID, store.PPV());
  return store;
}

AnsiString TpmABLLib::ReadStoredText(Integer id, const plat::TGUID& storeIID, bool slashed) {
  TComPtr<qrv::IStringManager> store = BindStore(storeIID);
  if (!store || id == 0) return {};
  plat::TMemoryStream bytes;
  const AnsiString stored = LoadEntry(store.Get(), id);
  bytes.WriteBuffer(stored.data(), static_cast<Integer>(stored.size()));
  // Writing left the position at the end; without the rewind LoadFromStream would find nothing to
  // read.
  bytes.SetPosition(0);
  qrv::TAnsiStrings lines;
  lines.LoadFromStream(&bytes);
  const AnsiString text = qrv::TextOfStrings(&lines);
  return slashed ? qrv::AnsiStrToSlash(text) : text;
}

Integer TpmABLLib::WriteStoredText(const AnsiString& text, const plat::TGUID& storeIID, Integer id, bool slashed) {
  TComPtr<qrv::IStringManager> store = BindStore(storeIID);
  if (!store) return id;
  if (id != 0) {
    // An entry that loads empty is refused before anything is deleted, so a wrong number does not
    // go on to DeleteBinaryVal.
    if (LoadEntry(store.Get(), id).empty())
      throw qrv::EWorkFlowError(plat::Format("Запись %d хранилища строк не является текстом блокнота", {id}));
    store->DeleteBinaryVal(id);
  }
  qrv::TAnsiStrings lines;
  lines.SetText(slashed ? qrv::SlashToAnsiStr(text) : text);
  // The old entry is already gone here, so writing an empty text removes the stored one and gives
  // 0, which ReadStoredText reads as no text.
  if (lines.Count() == 0) return 0;
  // A rewritten text gets a new key too; the caller must keep the returned number instead of id.
  const Integer key = store->NewBinaryID();
  plat::TMemoryStream bytes;
  lines.SaveToStream(&bytes);
  bytes.SetPosition(0);
  TComPtr<plat::IStream> adapter(plat::Construct<plat::TStreamAdapter>(&bytes));
  store->SaveBinaryVal(key, adapter.Get());
  return key;
}

namespace {
const plat::TGUID& StoreOf(bool configuration) {
  return configuration ? qrv::IConfigResource::IID : qrv::IStringManager::IID;
}
}  // namespace

Integer TpmABLLib::StoreTextResource(const char* text, Integer kind, bool configuration) {
  TComPtr<qrv::IStringManager> store = BindStore(StoreOf(configuration));
  // Zero is returned when there is no store or no text.
  return store && text ? store->FindStrChars(text, kind, plat::WordTrue) : 0;
}

Integer TpmABLLib::StoreNumberResource(double value, bool configuration) {
  TComPtr<qrv::IStringManager> store = BindStore(StoreOf(configuration));
  return store ? store->AddFloatVal(value) : 0;
}

void TpmABLLib::ReadTextResource(Integer id, Integer kind, qrv::TText* text, bool configuration) {
  if (!text) return;
  TComPtr<qrv::IStringManager> store = BindStore(StoreOf(configuration));
  // A missing store and a null answer both clear the target, so it never keeps its earlier
  // content.
  const char* chars = store ? store->GetStrChars(id, kind) : nullptr;
  if (chars) text->Assign(chars);
  else text->Clear();
}

double TpmABLLib::ReadNumberResource(Integer id, bool configuration) {
  TComPtr<qrv::IStringManager> store = BindStore(StoreOf(configuration));
  // Without a store the result is 0.0, which the caller cannot tell from a stored zero.
  return store ? store->GetFloatVal(id) : 0.0;
}

}  // namespace abllib
