/*
 * Keeps counts of live objects by class and builds the package's basic containers on them.
 * Constructors and destructors move one counter per root class, and InstanceRegistry holds a
 * reader function for each registered class, which GetClassInstanceEnumInfo calls to compose its
 * report. The registry list does no locking by itself, so registration and reporting bracket their
 * access with its write and read locks. TRegistryStream loads its bytes when constructed or writes
 * them once when it goes away, and TTextResource owns the line lists it files under names.
 */
#include "PrjObjects.h"

#include "CodePage.h"
#include "Library.h"
#include "SortedSearch.h"
#include "PrjStreams.h"
#include "LiveCounter.h"

namespace qrv {

namespace {

// These counters are constant-initialised, so an object built during another unit's static
// initialisation can already be counted.
constinit TLiveCounter GItems{LiveItemsSlot};
constinit TLiveCounter GProjectObjects{LiveProjectObjectsSlot};
constinit TLiveCounter GProjectComponents{LiveComponentsSlot};

// Created on first use, with the package's own counters first.
TBlockStrings& InstanceRegistry() {
  // A local static is initialised once even when threads race to it. The list is deliberately
  // reached through a pointer and not deleted here, so it stays usable while other statics are
  // being destroyed.
  static TBlockStrings* registry = [] {
    // Unsorted, so entries stay in registration order; not owning, because the attached values are
    // function addresses and not objects.
    auto* list = new TBlockStrings(false, false);
    // GetClassInstanceEnumInfo casts each value back to TInstanceCountFunc and calls it, so an
    // entry must be a static function of exactly that type.
    list->AddObjectValue("TItems", reinterpret_cast<NativeInt>(&TItems::InstanceCount));
    list->AddObjectValue("TAnsiStrings", reinterpret_cast<NativeInt>(&TAnsiStrings::InstanceCount));
    list->AddObjectValue("TProjectObject", reinterpret_cast<NativeInt>(&TProjectObject::InstanceCount));
    list->AddObjectValue("TProjectComponent", reinterpret_cast<NativeInt>(&TProjectComponent::InstanceCount));
    list->AddObjectValue("TProjectStream", reinterpret_cast<NativeInt>(&TProjectStream::InstanceCount));
    return list;
  }();
  return *registry;
}

// The registry exists from start-up on, before any report is asked for.
[[maybe_unused]] const bool GRegistryReady = (InstanceRegistry(), true);

}  // namespace

// Constructors of derived classes run this one too, so the count takes in descendants.
TProjectObject::TProjectObject() { GProjectObjects.Increment(); }
TProjectObject::~TProjectObject() { GProjectObjects.Decrement(); }
Integer TProjectObject::InstanceCount() { return GProjectObjects.Value(); }

TProjectComponent::TProjectComponent(TComponent* owner) : TComponent(owner) { GProjectComponents.Increment(); }
TProjectComponent::~TProjectComponent() { GProjectComponents.Decrement(); }
Integer TProjectComponent::InstanceCount() { return GProjectComponents.Value(); }

// ---- TItems ----

TItems::TItems() { GItems.Increment(); }
TItems::~TItems() { GItems.Decrement(); }
Integer TItems::InstanceCount() { return GItems.Value(); }

// Binary search for the first equal item; index is that item or the
// insertion point. Items compare as signed 64-bit values.
bool TItems::Search(NativeInt value, Integer& index) const {
  const auto key = static_cast<Int64>(value);
  // The search holds only while the list is ordered. In 3, 5, 5, 8 the key 5 gives index 1, and
  // the key 6 fails with index 3, where it would be inserted.
  return plat::FindFirstSorted(
      Count(),
      [&](Integer i) {
        auto item = static_cast<Int64>(GetRef(i));
        return item < key ? -1 : (item == key ? 0 : 1);
      },
      index);
}

// On a miss index holds the insertion point, so the result of Search decides and not the index.
Integer TItems::Find(NativeInt value) const {
  Integer index = 0;
  return Search(value, index) ? index : -1;
}

// The result of Search is ignored because index is the right place either way; equal values are
// kept as duplicates.
Integer TItems::Post(NativeInt value) {
  Integer index = 0;
  Search(value, index);
  Insert(index, reinterpret_cast<void*>(value));
  return index;
}

// Restores the order Search depends on after items came in by another way than Post. Values are
// compared, not subtracted, since a difference could overflow.
void TItems::Sort() {
  TList::Sort([](void* a, void* b) {
    auto x = reinterpret_cast<NativeInt>(a), y = reinterpret_cast<NativeInt>(b);
    return x < y ? -1 : x > y ? 1 : 0;
  });
}

// 0 can also be a stored value, so a caller that must tell the two apart checks the index against
// Count.
NativeInt TItems::GetRef(Integer index) const {
  return index >= 0 && index < Count() ? reinterpret_cast<NativeInt>(List()[index]) : 0;
}

// The item stays at its index whatever the new value is; call Sort before the next Find or Post if
// that breaks the order.
void TItems::SetRef(Integer index, NativeInt value) {
  if (index >= 0 && index < Count()) SetItems(index, reinterpret_cast<void*>(value));
}

// ---- TBlockStrings ----

TBlockStrings::TBlockStrings(bool sorted, bool ownsObject) : TAnsiStrings(sorted, ownsObject) {}
TBlockStrings::~TBlockStrings() = default;

// ---- TRegistryStream ----

TRegistryStream::TRegistryStream(plat::TRegistry* registry, const UnicodeString& name, TRegStreamMode mode)
    : FRegistry(registry), FName(name), FMode(mode) {
  if (!FRegistry || FMode != rmLoadKey) return;
  plat::TRegDataInfo info;
  AnsiString valueName = plat::UnicodeToAnsi(FName);
  // A missing, empty or non-binary value leaves the stream empty without an error.
  if (!FRegistry->GetDataInfo(valueName, info) || info.RegData != plat::TRegDataType::rdBinary || info.DataSize <= 0)
    return;
  // The buffer must have its full size before the registry copies the bytes straight into it.
  SetSize(info.DataSize);
  FRegistry->ReadBinaryData(valueName, Memory(), info.DataSize);
}

TRegistryStream::~TRegistryStream() {
  // An exception leaving a destructor would end the program, so every failure stops here and is
  // logged.
  try {
    Save();
  } catch (const std::exception& e) {
    plat::WriteLogInfo("TRegistryStream", "Не сохранено значение \"" + plat::UnicodeToAnsi(FName) + "\": " + e.what(), 1);
  } catch (...) {
    plat::WriteLogInfo("TRegistryStream", "Не сохранено значение \"" + plat::UnicodeToAnsi(FName) + "\"", 1);
  }
}

void TRegistryStream::BeforeDestruction() { Save(); }

void TRegistryStream::Save() {
  // The pointer is cleared before the write. When BeforeDestruction has already saved, or has
  // tried and raised, the call from the destructor finds nothing to do.
  plat::TRegistry* registry = std::exchange(FRegistry, nullptr);
  if (registry && FMode == rmSaveKey)
    registry->WriteBinaryData(plat::UnicodeToAnsi(FName), Memory(), static_cast<Integer>(Size()));
}

// Text is stored in single-byte form, so a character the code page lacks does not survive writing
// and reading back.
UnicodeString TRegistryStream::ReadString() { return plat::AnsiToUnicode(ReadStringFromStream(this)); }
void TRegistryStream::WriteString(const UnicodeString& value) { WriteStringToStream(this, plat::UnicodeToAnsi(value)); }
Integer TRegistryStream::ReadInteger() { return ReadIntegerFromStream(this); }
void TRegistryStream::WriteInteger(Integer value) { WriteIntegerToStream(this, value); }
bool TRegistryStream::ReadBoolean() { return ReadBooleanFromStream(this); }
void TRegistryStream::WriteBoolean(bool value) { WriteBooleanToStream(this, value); }
bool TRegistryStream::CheckEnd(Int64 length) { return CheckStreamEnd(this, length); }

// ---- TTextResource ----

TTextResource::TTextResource(TComponent* owner) : TProjectComponent(owner) {}

TTextResource::~TTextResource() { Clear(); }

// The list does not own its objects, so the parts are deleted first; clearing the list alone would
// leak them. Pointers handed out by AddText, FindPart, GetPart or GetItem are dead afterwards.
void TTextResource::Clear() {
  for (Integer i = 0; i < FTextRes->Count(); ++i) delete FTextRes->Objects(i);
  FTextRes->Clear();
}

void TTextResource::SetTextRes(const TAnsiStrings* value) {
  if (!value) return;
  Clear();
  for (Integer i = 0; i < value->Count(); ++i) {
    AnsiString name = value->Get(i);
    if (FindPart(name)) continue;
    // The unique_ptr frees the part if copying the lines raises.
    auto part = std::make_unique<TAnsiStrings>();
    // An entry with no object, or with one of another class, becomes an empty part.
    if (auto* lines = dynamic_cast<TAnsiStrings*>(value->Objects(i))) part->Assign(lines);
    FTextRes->AddObject(name, part.release());
  }
}

// An existing part is refilled in place, so pointers to it stay valid and show the new text. The
// part remains owned by this object.
TAnsiStrings* TTextResource::AddText(const AnsiString& name, const AnsiString& text) {
  TAnsiStrings* part = FindPart(name);
  if (!part) {
    part = new TAnsiStrings();
    FTextRes->AddObject(name, part);
  }
  part->SetTextStr(text);
  return part;
}

TAnsiStrings* TTextResource::FindPart(const AnsiString& name) const {
  Integer index = 0;
  // Find needs the sorted list FTextRes is created as. The static_cast relies on nothing but
  // TAnsiStrings objects being put there, which also binds anyone adding through TextRes.
  return FTextRes->Find(name, index) ? static_cast<TAnsiStrings*>(FTextRes->Objects(index)) : nullptr;
}

TAnsiStrings* TTextResource::GetPart(const AnsiString& name) const {
  TAnsiStrings* part = FindPart(name);
  if (!part) throw plat::Exception("Ресурс с именем \"" + name + "\" не найден");
  return part;
}

// The index is a position in name order, so adding a part can shift the indexes of others.
TAnsiStrings* TTextResource::GetItem(Integer index) const {
  if (index < 0 || index >= FTextRes->Count())
    throw plat::Exception("Ресурс с индексом " + std::to_string(index) + " не найден");
  return static_cast<TAnsiStrings*>(FTextRes->Objects(index));
}

// ---- instance registry ----

Integer RegisterClassInstanceEnum(const AnsiString& className, TInstanceCountFunc counter) {
  TBlockStrings& registry = InstanceRegistry();
  // What BeginWrite answers does not matter here, because the new entry depends on nothing read
  // earlier.
  registry.BeginWrite();
  Integer index = registry.AddObjectValue(className, reinterpret_cast<NativeInt>(counter));
  registry.EndWrite();
  return index;
}

// Counters are read one after another while objects may come and go, so the report is not a
// snapshot of a single moment.
AnsiString GetClassInstanceEnumInfo() {
  TBlockStrings& registry = InstanceRegistry();
  AnsiString info;
  registry.BeginRead();
  for (Integer i = 0; i < registry.Count(); ++i) {
    auto counter = reinterpret_cast<TInstanceCountFunc>(registry.GetObjectValue(i));
    Integer count = counter ? counter() : 0;
    if (count == 0) continue;
    if (!info.empty()) info += ',';
    info += registry.Get(i) + "=" + std::to_string(count);
  }
  registry.EndRead();
  return info;
}

}  // namespace qrv
