#include "AnsiStrings.h"

#include "CodePage.h"
#include "LiveCounter.h"
#include "Collation.h"
#include "SortedSearch.h"
#include "Streams.h"
#include "StringsText.h"
#include "WideStrings.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <cstring>
#include <new>
#include <utility>

namespace qrv {

namespace {

constinit TLiveCounter GInstances{LiveStringListsSlot};

// Items keep no pointer into themselves (a short text is told by its size,
// not by a pointer to the item's own bytes), so moving an item's bytes
// moves the item; the place they left is then raw memory.
void MoveItems(TAnsiStrItem* to, TAnsiStrItem* from, Integer count) {
  if (count > 0) std::memmove(static_cast<void*>(to), static_cast<const void*>(from), static_cast<size_t>(count) * sizeof(TAnsiStrItem));
}

}  // namespace

// ---------------------------------------------------------------- TItemText

// A long text carries a slot header, so one free fits the heap and arenas.
void TItemText::Set(std::string_view s, TNodeArena* arena) {
  if (s.size() <= ShortMax) {
    if (!s.empty()) std::memcpy(FInline, s.data(), s.size());
    FInline[s.size()] = '\0';
  } else {
    char* p = static_cast<char*>(TNodeArena::AllocatePlace(s.size() + 1, arena));
    std::memcpy(p, s.data(), s.size());
    p[s.size()] = '\0';
    FPtr = p;
  }
  FSize = s.size();
}

// -------------------------------------------------------------- TAnsiStrings

TAnsiStrings::TAnsiStrings(bool sorted, bool ownsObject) : FSorted(sorted), FOwnsObject(ownsObject) {
  GInstances.Increment();
}

TAnsiStrings::~TAnsiStrings() {
  ClearItems(false);
  TNodeArena::FreeSlot(FList);
  GInstances.Decrement();
}

Integer TAnsiStrings::InstanceCount() { return GInstances.Value(); }

void TAnsiStrings::CountInstances(plat::Int64 delta) { GInstances.AddMany(delta); }

Integer TAnsiStrings::CompareStrings(std::string_view a, std::string_view b) const {
  return FCaseSensitive ? plat::AnsiCompareStr(a, b) : plat::AnsiCompareText(a, b);
}

void TAnsiStrings::FreeObject(NativeInt value) const {
  if (FOwnsObject && value) plat::Free(reinterpret_cast<TObject*>(value));
}

// Items leave the list first; owned objects are freed afterwards, and the
// place (with the texts its items view) only after them.
void TAnsiStrings::ClearItems(bool signal) {
  if (FCount == 0) return;
  struct TTaken {
    TAnsiStrItem* Items = nullptr;
    Integer Count = 0;
    ~TTaken() {
      std::destroy_n(Items, Count);
      TNodeArena::FreeSlot(Items);
    }
  } taken{std::exchange(FList, nullptr), std::exchange(FCount, 0)};
  FCapacity = 0;
  FListHoldsTexts = false;
  for (Integer i = 0; i < taken.Count; ++i) FreeObject(taken.Items[i].FObject);
  if (signal && taken.Count > 0) SignalChange();
}

void TAnsiStrings::Clear() { ClearItems(true); }

// The UTF-16 list's strings come in through the Windows-1251 code page.
void TAnsiStrings::Assign(plat::TPersistent* source) {
  if (source == this) return;  // clearing first would lose every item
  auto* other = dynamic_cast<TAnsiStrings*>(source);
  auto* wide = dynamic_cast<TWideStrings*>(source);
  BeginUpdate();
  Clear();
  if (other)
    for (Integer i = 0; i < other->Count(); ++i) AddObjectValue(other->Get(i), other->GetObjectValue(i));
  if (wide)
    for (Integer i = 0; i < wide->Count(); ++i)
      AddObjectValue(plat::UnicodeToAnsi(wide->ItemString(i)), wide->GetObjectValue(i));
  EndUpdate();
}

AnsiString TAnsiStrings::Get(Integer index) const {
  return InRange(index) ? ItemText(index).Str() : AnsiString();
}

TObject* TAnsiStrings::GetObject(Integer index) const { return reinterpret_cast<TObject*>(GetObjectValue(index)); }

NativeInt TAnsiStrings::GetObjectValue(Integer index) const {
  return InRange(index) ? FList[static_cast<size_t>(index)].FObject : 0;
}

void TAnsiStrings::PutObjectValue(Integer index, NativeInt value) {
  if (InRange(index)) FList[static_cast<size_t>(index)].FObject = value;
}

void TAnsiStrings::Put(Integer index, const AnsiString& s) {
  if (!InRange(index)) return;
  FList[static_cast<size_t>(index)].FString = MakeText(s);
  if (FSorted) SortItems();
  SignalChange();
}

Integer TAnsiStrings::GrownCapacity() const {
  Integer delta = FCapacity > 64 ? FCapacity / 4 : (FCapacity > 8 ? 16 : 4);
  // A tree's node most often gets one or two members, added one by one:
  // room for four made its list larger than the node itself. Such a list
  // (one with an arena) grows by two up to four; the small place it leaves
  // serves the next node's list at once.
  if (FCapacity < 4 && ItemArena()) delta = 2;
  return FCapacity + delta;
}

void TAnsiStrings::Grow() { SetCapacity(GrownCapacity()); }

// The place holds FCapacity items; a full list grows before the items
// after index are moved up by one.
void TAnsiStrings::InsertItem(Integer index, TItemText&& s, NativeInt value) {
  if (FCount == FCapacity) Grow();
  TAnsiStrItem* at = FList + index;
  MoveItems(at + 1, at, FCount - index);
  new (at) TAnsiStrItem{std::move(s), value};
  ++FCount;
  SignalChange();
}

Integer TAnsiStrings::AddObjectValue(const AnsiString& s, NativeInt value) { return AddText(s, value); }

Integer TAnsiStrings::AddObjectValue(AnsiString&& s, NativeInt value) { return AddText(s, value); }

Integer TAnsiStrings::AddText(std::string_view s, NativeInt value) {
  Integer index = FCount;
  if (FSorted && FindText(s, index)) return index;  // the object is not stored
  InsertItem(index, MakeText(s), value);
  return index;
}

void TAnsiStrings::AddItems(std::string_view texts, std::span<const TItemSpan> items, bool signal) {
  if (items.empty()) return;
  if (FSorted) {
    if (signal) return AddSortedItems(texts, items);
    // Each insert signals on its own; a lock held for the batch silences
    // them, and is let go without EndUpdate's closing notice.
    ++FChangeLocks;
    struct TUnlock {
      Integer& Locks;
      ~TUnlock() { --Locks; }
    } unlock{FChangeLocks};
    return AddSortedItems(texts, items);
  }
  // The texts may lie in this list's own place (a short text inside an
  // item, a long one an item views): the old place goes back only once the
  // whole batch is read.
  struct TOldPlace {
    void* Place = nullptr;
    ~TOldPlace() {
      if (Place) TNodeArena::FreeSlot(Place);
    }
  } old;
  const Integer needed = FCount + static_cast<Integer>(items.size());
  // Into an empty list (a reader filling a node) the items and their long
  // texts go into one place, sized once. A list with items grows as single
  // adds make it grow, and a later batch's long texts are copies of their
  // own: a place sized for each batch moved every item and text taken in
  // before it, batch after batch.
  char* block = nullptr;
  if (FCount == 0) {
    size_t longBytes = 0;
    for (const TItemSpan& item : items)
      if (item.Size > TItemText::ShortMax) longBytes += item.Size + 1;
    if (!FList)  // never placed, or cleared: nothing to move
      block = reinterpret_cast<char*>(RoomForItems(needed, longBytes, ItemArena()) + needed);
    else if (needed > FCapacity || longBytes > 0)
      block = Relocate(std::max(needed, FCapacity), longBytes, &old.Place);
  } else if (needed > FCapacity) {
    Relocate(std::max(needed, GrownCapacity()), 0, &old.Place);
  }
  for (const TItemSpan& item : items) {
    const char* text = texts.data() + item.Offset;
    // With no block (a list that had items) a long text is a copy of its own.
    TItemText taken = item.Size <= TItemText::ShortMax || block
                          ? PlacedText(text, item.Size, texts.size() - item.Offset, block)
                          : MakeText(std::string_view(text, item.Size));
    new (FList + FCount) TAnsiStrItem{std::move(taken), item.Value};
    ++FCount;
    if (signal) SignalChange();
  }
}

// Items placed one by one move the items after them, and the texts inside
// them: a batch whose texts lie there is read from a copy.
void TAnsiStrings::AddSortedItems(std::string_view texts, std::span<const TItemSpan> items) {
  if (!texts.empty() && InOwnPlace(texts.data())) {
    const AnsiString copy(texts);
    return AddSortedItems(copy, items);
  }
  for (const TItemSpan& item : items) AddText(texts.substr(item.Offset, item.Size), item.Value);
}

bool TAnsiStrings::InOwnPlace(const char* p) const {
  const auto at = reinterpret_cast<std::uintptr_t>(p);
  auto inside = [at](const void* from, size_t bytes) {
    const auto start = reinterpret_cast<std::uintptr_t>(from);
    return at >= start && at - start < bytes;
  };
  if (FList && inside(FList, static_cast<size_t>(FCapacity) * sizeof(TAnsiStrItem))) return true;
  if (!FListHoldsTexts) return false;
  for (const TAnsiStrItem& item : Items())
    if (item.FString.IsBorrowed() && inside(item.FString.data(), item.FString.size() + 1)) return true;
  return false;
}

size_t TAnsiStrings::ViewedBytes() const {
  size_t bytes = 0;
  for (const TAnsiStrItem& item : Items())
    if (item.FString.IsBorrowed()) bytes += item.FString.size() + 1;
  return bytes;
}

char* TAnsiStrings::CopyViewedTexts(TAnsiStrItem* items, char* to) {
  for (Integer i = 0; i < FCount; ++i) {
    TItemText& text = items[i].FString;
    if (!text.IsBorrowed()) continue;
    size_t n = text.size();
    std::memcpy(to, text.data(), n + 1);
    text = TItemText::Borrowed(to, n);
    to += n + 1;
  }
  return to;
}

void TAnsiStrings::InsertObjectValue(Integer index, const AnsiString& s, NativeInt value) {
  InsertTaken(index, TAnsiStrItem{MakeText(s), value});
}

// An item taken whole (its text may be a view of this list's place): a
// sorted list places it by its text and drops a duplicate, any other list
// puts it at index when that is inside the list or just past it.
void TAnsiStrings::InsertTaken(Integer index, TAnsiStrItem&& item) {
  if (FSorted) {
    if (!FindText(item.FString, index)) InsertItem(index, std::move(item.FString), item.FObject);
    return;
  }
  if (index >= 0 && index <= FCount) InsertItem(index, std::move(item.FString), item.FObject);
}

void TAnsiStrings::Delete(Integer index) {
  if (!InRange(index)) return;
  TAnsiStrItem* at = FList + index;
  NativeInt object = at->FObject;
  at->~TAnsiStrItem();
  MoveItems(at, at + 1, FCount - index - 1);
  --FCount;
  FreeObject(object);
  SignalChange();
}

void TAnsiStrings::Exchange(Integer index1, Integer index2) {
  if (!InRange(index1) || !InRange(index2)) return;
  std::swap(FList[static_cast<size_t>(index1)], FList[static_cast<size_t>(index2)]);
  SignalChange();
}

void TAnsiStrings::Move(Integer curIndex, Integer newIndex) {
  if (curIndex == newIndex || !InRange(curIndex)) return;
  BeginUpdate();
  TAnsiStrItem item = std::move(FList[static_cast<size_t>(curIndex)]);
  bool owns = FOwnsObject;
  FOwnsObject = false;  // the moved object stays alive
  Delete(curIndex);
  FOwnsObject = owns;
  // The delete left room for it: putting it back moves no items, so a text
  // it views behind them stays where it is.
  InsertTaken(newIndex, std::move(item));
  EndUpdate();
}

NativeInt TAnsiStrings::ChangeObjectValue(Integer index, NativeInt delta) {
  if (!InRange(index)) return 0;
  std::atomic_ref<NativeInt> slot(FList[static_cast<size_t>(index)].FObject);
  return slot.fetch_add(delta) + delta;
}

template <class Cmp>
bool TAnsiStrings::FindWith(Cmp cmp, Integer& index) const {
  return plat::FindFirstSorted(
      FCount, [&](Integer i) { return cmp(FList[static_cast<size_t>(i)].FString); }, index);
}

bool TAnsiStrings::Find(const AnsiString& s, Integer& index) const { return FindText(s, index); }

bool TAnsiStrings::FindText(std::string_view s, Integer& index) const {
  return FindWith([&](const TItemText& item) { return CompareStrings(item, s); }, index);
}

bool TAnsiStrings::Find(const char* s, Integer& index) const {
  const char* value = s ? s : "";
  return FindWith(
      [&](const TItemText& item) {
        return FCaseSensitive ? plat::AnsiStrComp(item.c_str(), value) : plat::AnsiStrIComp(item.c_str(), value);
      },
      index);
}

Integer TAnsiStrings::IndexOf(const AnsiString& s) const {
  Integer index = -1;
  if (FSorted) return Find(s, index) ? index : -1;
  for (Integer i = 0; i < FCount; ++i)
    if (CompareStrings(FList[static_cast<size_t>(i)].FString, s) == 0) return i;
  return -1;
}

Integer TAnsiStrings::IndexOf(const char* s) const { return IndexOf(AnsiString(s ? s : "")); }

Integer TAnsiStrings::IndexOfName(const AnsiString& name) const {
  if (name.empty()) return -1;
  for (Integer i = 0; i < FCount; ++i) {
    const TItemText& item = ItemText(i);
    if (item.View().find('=') == name.size() && plat::AnsiStrLIComp(item.c_str(), name.c_str(), name.size()) == 0)
      return i;
  }
  return -1;
}

Integer TAnsiStrings::IndexOfObject(const TObject* object) const {
  return IndexOfObjectValue(reinterpret_cast<NativeInt>(object));
}

Integer TAnsiStrings::IndexOfObjectValue(NativeInt value) const {
  for (Integer i = 0; i < FCount; ++i)
    if (FList[static_cast<size_t>(i)].FObject == value) return i;
  return -1;
}

AnsiString TAnsiStrings::GetName(Integer index) const {
  AnsiString item = Get(index);
  size_t eq = item.find('=');
  return eq == AnsiString::npos ? AnsiString() : item.substr(0, eq);
}

AnsiString TAnsiStrings::GetValue(const AnsiString& name) const {
  Integer i = IndexOfName(name);
  return i < 0 ? AnsiString() : AnsiString(ItemText(i).View().substr(name.size() + 1));
}

void TAnsiStrings::SetValue(const AnsiString& name, const AnsiString& value) {
  Integer i = IndexOfName(name);
  if (value.empty()) {
    Delete(i);
    return;
  }
  if (i < 0) i = Add(AnsiString());
  Put(i, name + "=" + value);
}

const char* TAnsiStrings::GetStrVal(const char* name) const {
  if (!name) return nullptr;
  AnsiString n(name);
  Integer i = IndexOfName(n);
  return i < 0 ? nullptr : FList[static_cast<size_t>(i)].FString.c_str() + n.size() + 1;
}

void TAnsiStrings::SetStrVal(const char* name, const char* value) {
  AnsiString n(name ? name : "");
  if (n.size() > 255) n.resize(255);
  SetValue(n, value ? value : "");
}

AnsiString TAnsiStrings::GetValueFromIndex(Integer index) const {
  AnsiString item = Get(index);
  size_t eq = item.find('=');
  return eq == AnsiString::npos ? AnsiString() : item.substr(eq + 1);
}

void TAnsiStrings::SetValueFromIndex(Integer index, const AnsiString& value) {
  if (value.empty()) {
    if (index >= 0) Delete(index);
    return;
  }
  if (index < 0) index = Add(AnsiString());
  Put(index, GetName(index) + "=" + value);
}

AnsiString TAnsiStrings::GetTextStr() const {
  return strings_text::JoinLines<AnsiString>(FCount, [this](Integer i) { return ItemText(i).View(); });
}

void TAnsiStrings::SetTextStr(const AnsiString& text) {
  BeginUpdate();
  Clear();
  strings_text::SplitLines(text, [this](const AnsiString& line) { Add(line); });
  EndUpdate();
}

AnsiString TAnsiStrings::GetCommaText() const {
  return strings_text::JoinComma<AnsiString>(
      FCount, [this](Integer i) { return ItemText(i).View(); }, FStrictDelimiter);
}

void TAnsiStrings::SetCommaText(const AnsiString& text) {
  BeginUpdate();
  Clear();
  strings_text::SplitComma(text, FStrictDelimiter, [this](const AnsiString& item) { Add(item); });
  EndUpdate();
}

void TAnsiStrings::QuickSort(Integer l, Integer r, TAnsiStringsSortCompare compare, void* info) {
  Integer i = 0;
  do {
    i = l;
    Integer j = r, p = (l + r) / 2;
    do {
      while (compare(this, i, p, info) < 0) ++i;
      while (compare(this, j, p, info) > 0) --j;
      if (i <= j) {
        if (i != j) Exchange(i, j);
        if (p == i) p = j;
        else if (p == j) p = i;
        ++i;
        --j;
      }
    } while (i <= j);
    if (l < j) QuickSort(l, j, compare, info);
    l = i;
  } while (i < r);
}

void TAnsiStrings::SortItems() {
  if (FCount < 2) return;
  QuickSort(
      0, FCount - 1,
      [](TAnsiStrings* list, Integer a, Integer b, void*) {
        return list->CompareStrings(list->FList[static_cast<size_t>(a)].FString, list->FList[static_cast<size_t>(b)].FString);
      },
      nullptr);
}

void TAnsiStrings::Sort() {
  if (FSorted) return;
  SortItems();
  SignalChange();
}

void TAnsiStrings::CustomSort(TAnsiStringsSortCompare compare, void* info) {
  if (!FSorted && FCount > 1 && compare) QuickSort(0, FCount - 1, compare, info);
}

void TAnsiStrings::SetSorted(bool value) {
  if (value && !FSorted) Sort();
  FSorted = value;
}

void TAnsiStrings::SetCaseSensitive(bool value) {
  if (value == FCaseSensitive) return;
  FCaseSensitive = value;
  if (FSorted) SortItems();
}

void TAnsiStrings::SetCapacity(Integer value) {
  if (value < FCount || value == FCapacity) return;
  Relocate(value);
}

// The new place comes from the arena the list may use now, never from the
// one the old place came from. The texts the items view move along, right
// behind the items, so the old place can go at once: a list never keeps
// more than one place.
char* TAnsiStrings::Relocate(Integer capacity, size_t extra, void** old) {
  const size_t viewed = FListHoldsTexts ? ViewedBytes() : 0;
  size_t bytes = static_cast<size_t>(capacity) * sizeof(TAnsiStrItem) + viewed + extra;
  auto* items = bytes ? static_cast<TAnsiStrItem*>(TNodeArena::AllocatePlace(bytes, ItemArena())) : nullptr;
  MoveItems(items, FList, FCount);
  char* texts = reinterpret_cast<char*>(items + capacity);
  // The views still point into the old place: copied before it goes.
  if (viewed > 0) texts = CopyViewedTexts(items, texts);
  void* left = std::exchange(FList, items);
  if (old)
    *old = left;
  else
    TNodeArena::FreeSlot(left);
  // The extra room is for texts the caller's new items will view.
  FListHoldsTexts = viewed + extra > 0;
  FCapacity = capacity;
  return texts;
}

void TAnsiStrings::EndUpdate() {
  if (FChangeLocks > 0 && --FChangeLocks == 0) Changed();
}

void TAnsiStrings::AssignToItf(IAnsiStrings* values) const {
  if (!values) return;
  values->Clear();
  for (Integer i = 0; i < FCount; ++i) values->AddObjRef(Get(i), GetObjectValue(i));
}

void TAnsiStrings::LoadFromStream(plat::TStream* stream) {
  plat::Int64 size = stream->Size() - stream->Position();
  AnsiString text(static_cast<size_t>(size > 0 ? size : 0), '\0');
  if (!text.empty()) stream->ReadBuffer(text.data(), static_cast<Integer>(text.size()));
  SetTextStr(text);
}

void TAnsiStrings::SaveToStream(plat::TStream* stream) const {
  AnsiString text = GetTextStr();
  if (!text.empty()) stream->WriteBuffer(text.data(), static_cast<Integer>(text.size()));
}

void TAnsiStrings::LoadFromFile(const AnsiString& fileName) {
  plat::TFileStream stream(fileName, plat::fmOpenRead | plat::fmShareDenyWrite);
  LoadFromStream(&stream);
}

void TAnsiStrings::SaveToFile(const AnsiString& fileName) const {
  plat::TFileStream stream(fileName, plat::fmCreate);
  SaveToStream(&stream);
}

}  // namespace qrv
