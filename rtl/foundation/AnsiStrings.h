// TAnsiStrings: a list of Windows-1251 strings, each optionally paired with
// an object. The system uses it for parameter lists, name=value settings,
// comma-separated texts and lists of lines. It can stay sorted (binary
// search, a second equal string is not added) and can own its objects. An index out of range never
// raises: reads give an empty string or none, writes are ignored.
#pragma once
#include "Com.h"
#include "Objects.h"
#include "SysTypes.h"
#include "XMLTreeArena.h"

#include <cstring>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace plat {
class TStream;
}

namespace qrv {

using plat::AnsiString;
using plat::Integer;
using plat::NativeInt;
using plat::TObject;
using plat::operator""_guid;

class TAnsiStrings;

// The text of one list item. Short texts live inside the item; a longer
// one is either a copy of its own or a view of the bytes its list keeps
// right behind its items for items it took in together (the items a reader
// found for one node), so reading a tree makes one place per node rather
// than one string per long item, and freeing the tree frees that place
// once. A copy always owns its text; only the list itself moves views, and
// only among its own items, so a view never outlives the place it points
// into.
class TItemText {
 public:
  TItemText() noexcept = default;
  TItemText(std::string_view s) { Set(s); }
  TItemText(const char* s) { Set(s ? std::string_view(s) : std::string_view()); }
  TItemText(const AnsiString& s) { Set(s); }
  // An owned copy whose memory (for a long text) comes from arena.
  TItemText(std::string_view s, TNodeArena* arena) { Set(s, arena); }
  TItemText(const TItemText& other) { Set(other); }
  TItemText(TItemText&& other) noexcept { Take(other); }
  TItemText& operator=(const TItemText& other) { return *this = TItemText(other); }
  TItemText& operator=(TItemText&& other) noexcept {
    if (this != &other) {
      Free();
      Take(other);
    }
    return *this;
  }
  TItemText& operator=(std::string_view s) { return *this = TItemText(s); }
  TItemText& operator=(const AnsiString& s) { return *this = TItemText(std::string_view(s)); }
  ~TItemText() { Free(); }

  // A view of n bytes at text, which the caller keeps alive and ends with a
  // zero byte; a text short enough to live inside the item is copied.
  static TItemText Borrowed(const char* text, size_t n) {
    if (n <= ShortMax) {
      // Readers hand in short texts by the million: copied here, inline.
      TItemText t;
      if (n) std::memcpy(t.FInline, text, n);
      t.FInline[n] = '\0';
      t.FSize = n;
      return t;
    }
    return TItemText(TView(), text, n);
  }
  // The same for a short text (n <= ShortMax) read from where ShortMax + 1
  // bytes can be read: the bytes are taken in one fixed-size copy.
  static TItemText BorrowedShort(const char* text, size_t n) { return TItemText(TWhole(), text, n); }
  // Whether the text lies in memory its list keeps for it.
  bool IsBorrowed() const noexcept { return (FSize & BorrowedBit) != 0; }

  const char* data() const noexcept { return FSize <= ShortMax ? FInline : FPtr; }
  const char* c_str() const noexcept { return data(); }
  size_t size() const noexcept { return FSize & ~BorrowedBit; }
  bool empty() const noexcept { return FSize == 0; }
  std::string_view View() const noexcept { return {data(), size()}; }
  operator std::string_view() const noexcept { return View(); }
  AnsiString Str() const { return AnsiString(View()); }
  friend bool operator==(const TItemText& a, std::string_view b) noexcept { return a.View() == b; }

  // Texts this long or shorter are kept inside the item.
  static constexpr size_t ShortMax = 15;

 private:
  static constexpr size_t BorrowedBit = size_t(1) << (sizeof(size_t) * 8 - 1);

  // Makers that write every byte they mean to keep name the part of the
  // room they fill, so the room is not first cleared as a whole: a reader
  // makes items by the million, and the clearing stores (dead on one path,
  // kept for the other when both share them) cost more than the copy.
  struct TView {};
  struct TWhole {};
  // A view of n (> ShortMax) bytes at text.
  TItemText(TView, const char* text, size_t n) noexcept : FPtr(text), FSize(n | BorrowedBit) {}
  // A short text (n <= ShortMax) taken in one copy of the whole room.
  TItemText(TWhole, const char* text, size_t n) noexcept : FPtr(nullptr), FSize(n) {
    std::memcpy(FInline, text, sizeof(FInline));
    FInline[n] = '\0';
  }

  void Set(std::string_view s, TNodeArena* arena = nullptr);
  // Moves are inline: lists shift items by moving them.
  void Take(TItemText& other) noexcept {
    std::memcpy(FInline, other.FInline, sizeof(FInline));
    FSize = other.FSize;
    other.FSize = 0;
    other.FInline[0] = '\0';
  }
  void Free() noexcept {
    if (FSize > ShortMax && !IsBorrowed()) TNodeArena::FreeSlot(const_cast<char*>(FPtr));
    FSize = 0;
    FInline[0] = '\0';
  }

  union {
    char FInline[ShortMax + 1] = {};
    const char* FPtr;
  };
  size_t FSize = 0;  // with BorrowedBit for a view
};

// A string of a short text (n <= TItemText::ShortMax) read from where
// ShortMax bytes can be read: the inner room is filled by one
// fixed-size copy and the length then cut to n. The general constructor
// runs its checks and then calls out again to copy a length known only at
// run time, for every node a reader names; here everything it does is
// inlined (flatten), and the function is kept whole in one place, as the
// compiler drops that duty from a body inlined into its callers. Hidden:
// a library's own copy is called directly, not through its import table.
[[gnu::flatten, gnu::noinline, gnu::visibility("hidden")]] inline AnsiString ShortAnsiString(const char* text, size_t n) {
  AnsiString s(text, TItemText::ShortMax);
  s.erase(n);
  return s;
}

struct TAnsiStrItem {
  TItemText FString;
  NativeInt FObject = 0;  // an object reference or any pointer-sized value
};

// Items handed to a list at once: each names its bytes in a shared text.
struct TItemSpan {
  size_t Offset = 0;
  size_t Size = 0;
  NativeInt Value = 0;
};
using PAnsiStrItem = TAnsiStrItem*;

using TAnsiStringsSortCompare = Integer (*)(TAnsiStrings* list, Integer index1, Integer index2, void* info);

class TAnsiStrings : public plat::TPersistent {
 public:
  explicit TAnsiStrings(bool sorted = false, bool ownsObject = false);
  ~TAnsiStrings() override;

  // ---- virtual operations
  void Assign(plat::TPersistent* source) override;
  virtual AnsiString Get(Integer index) const;
  virtual Integer GetCount() const { return FCount; }
  virtual TObject* GetObject(Integer index) const;
  virtual void Put(Integer index, const AnsiString& s);
  virtual void Clear();
  virtual void Delete(Integer index);
  virtual void Insert(Integer index, const AnsiString& s) { InsertObject(index, s, nullptr); }
  virtual void Changed() {}

  // ---- items
  Integer Count() const { return GetCount(); }
  AnsiString Strings(Integer index) const { return Get(index); }
  AnsiString operator[](Integer index) const { return Get(index); }
  TObject* Objects(Integer index) const { return GetObject(index); }
  // The stored characters of an item without a copy, or nullptr for an
  // index outside the list. Valid until the list changes: a short text lives
  // inside its item and a long one read in a batch behind the items, and
  // both move when the items do (an add that grows the list).
  const char* ItemChars(Integer index) const { return InRange(index) ? ItemText(index).c_str() : nullptr; }
  Integer Add(const AnsiString& s) { return AddObject(s, nullptr); }
  Integer Add(AnsiString&& s) { return AddObjectValue(std::move(s), 0); }
  Integer AddObject(const AnsiString& s, TObject* object) { return AddObjectValue(s, reinterpret_cast<NativeInt>(object)); }
  Integer AddObjectValue(const AnsiString& s, NativeInt value);
  // The same, taking over the string: readers build an item once and hand
  // it in without a copy.
  Integer AddObjectValue(AnsiString&& s, NativeInt value);
  // The stored item without a copy (valid as ItemChars); empty for an index
  // outside the list.
  std::string_view ItemView(Integer index) const {
    return InRange(index) ? ItemText(index).View() : std::string_view();
  }
  // Every item in order, for walks that read them all (valid until the
  // list changes).
  std::span<const TAnsiStrItem> Items() const { return {FList, static_cast<size_t>(FCount)}; }
  // Appends items whose texts are the given spans of texts, in order. Into
  // an empty unsorted list the long texts are copied into the place of the
  // items, so the whole batch costs one allocation; a list with items grows
  // as with Add. A sorted list adds them one by one as AddObjectValue. The
  // texts may be the list's own (an item's text). Each item signals a
  // change, in a sorted list too, unless signal is off: for a caller that
  // knows the list's Changed does nothing (a reader filling a plain node).
  void AddItems(std::string_view texts, std::span<const TItemSpan> items, bool signal = true);
  void InsertObject(Integer index, const AnsiString& s, TObject* object) {
    InsertObjectValue(index, s, reinterpret_cast<NativeInt>(object));
  }
  void InsertObjectValue(Integer index, const AnsiString& s, NativeInt value);
  void PutObject(Integer index, TObject* object) { PutObjectValue(index, reinterpret_cast<NativeInt>(object)); }
  NativeInt GetObjectValue(Integer index) const;
  void PutObjectValue(Integer index, NativeInt value);
  void Exchange(Integer index1, Integer index2);
  void Move(Integer curIndex, Integer newIndex);
  // Adds delta to the item's object slot atomically; answers the new value,
  // or 0 for an index out of range.
  NativeInt ChangeObjectValue(Integer index, NativeInt delta);

  // ---- searching
  bool Find(const AnsiString& s, Integer& index) const;
  bool Find(const char* s, Integer& index) const;
  Integer IndexOf(const AnsiString& s) const;
  Integer IndexOf(const char* s) const;
  Integer IndexOfName(const AnsiString& name) const;
  Integer IndexOfObject(const TObject* object) const;
  Integer IndexOfObjectValue(NativeInt value) const;

  // ---- names and values
  AnsiString GetName(Integer index) const;
  AnsiString Names(Integer index) const { return GetName(index); }
  AnsiString GetValue(const AnsiString& name) const;
  AnsiString Values(const AnsiString& name) const { return GetValue(name); }
  void SetValue(const AnsiString& name, const AnsiString& value);
  // The value inside the stored item (valid while it is unchanged).
  const char* GetStrVal(const char* name) const;
  void SetStrVal(const char* name, const char* value);
  AnsiString GetValueFromIndex(Integer index) const;
  AnsiString ValueFromIndex(Integer index) const { return GetValueFromIndex(index); }
  void SetValueFromIndex(Integer index, const AnsiString& value);

  // ---- texts
  AnsiString GetTextStr() const;
  void SetTextStr(const AnsiString& text);
  AnsiString Text() const { return GetTextStr(); }
  void SetText(const AnsiString& text) { SetTextStr(text); }
  AnsiString GetCommaText() const;
  void SetCommaText(const AnsiString& text);
  AnsiString CommaText() const { return GetCommaText(); }

  // ---- order
  void Sort();
  void CustomSort(TAnsiStringsSortCompare compare, void* info = nullptr);
  bool Sorted() const { return FSorted; }
  void SetSorted(bool value);
  bool CaseSensitive() const { return FCaseSensitive; }
  void SetCaseSensitive(bool value);
  bool OwnsObjects() const { return FOwnsObject; }
  void SetOwnsObjects(bool value) {
    FOwnsObject = value;
    if (value) ObjectsOwned();
  }
  bool StrictDelimiter() const { return FStrictDelimiter; }
  void SetStrictDelimiter(bool value) { FStrictDelimiter = value; }
  Integer GetCapacity() const { return FCapacity; }
  Integer Capacity() const { return FCapacity; }
  void SetCapacity(Integer value);
  void BeginUpdate() { ++FChangeLocks; }
  void EndUpdate();

  // ---- exchange
  void AssignToItf(struct IAnsiStrings* values) const;
  void LoadFromStream(plat::TStream* stream);
  void SaveToStream(plat::TStream* stream) const;
  void LoadFromFile(const AnsiString& fileName);
  void SaveToFile(const AnsiString& fileName) const;

  // The number of lists alive in the process.
  static Integer InstanceCount();

 protected:
  // Where the item list takes memory when it grows: the heap, unless a
  // subclass names an arena it may take from at that moment.
  virtual TNodeArena* ItemArena() const { return nullptr; }
  // The list now frees its items' objects with them.
  virtual void ObjectsOwned() {}
  // For a list with no place (never placed, or cleared): room for count
  // items in one place from arena, with textBytes after them for their long
  // texts (which the items then view); the caller makes the items there,
  // then says how many with ItemsMade. A place the list still had would be
  // lost, not freed. No change is signalled.
  // (Inline, forced as for the arena's takes: a reader calls it for every
  // node it makes.)
  [[gnu::always_inline]] TAnsiStrItem* RoomForItems(Integer count, size_t textBytes, TNodeArena* arena) {
    FList = static_cast<TAnsiStrItem*>(
        TNodeArena::AllocatePlace(static_cast<size_t>(count) * sizeof(TAnsiStrItem) + textBytes, arena));
    FCapacity = count;
    FListHoldsTexts = textBytes > 0;
    return FList;
  }
  void ItemsMade(Integer count) { FCount = count; }
  // The text for an item made in such a place: a long text is copied to
  // block (zero-terminated; block moves past it); a short one with a whole
  // inline room's bytes behind it (behind counts from text) is taken in one
  // fixed-size copy; any other short one is viewed where it lies. (Inline:
  // a reader calls it for every item it reads.)
  static TItemText PlacedText(const char* text, size_t n, size_t behind, char*& block) {
    if (n > TItemText::ShortMax) {
      char* at = block;
      CopyLong(at, text, n);
      at[n] = '\0';
      block += n + 1;
      return TItemText::Borrowed(at, n);
    }
    return behind >= TItemText::ShortMax + 1 ? TItemText::BorrowedShort(text, n) : TItemText::Borrowed(text, n);
  }
  // Copies n (> ShortMax) bytes: up to twice the inner room by two fixed
  // moves, one from the start and one ending at the end (most long item
  // texts are a little past the room, and a call to copy them cost more
  // than the copy), longer ones by memcpy.
  static void CopyLong(char* to, const char* from, size_t n) {
    constexpr size_t Room = TItemText::ShortMax + 1;
    if (n > 2 * Room) [[unlikely]] {
      std::memcpy(to, from, n);
      return;
    }
    char head[Room], tail[Room];
    std::memcpy(head, from, Room);
    std::memcpy(tail, from + n - Room, Room);
    std::memcpy(to, head, Room);
    std::memcpy(to + n - Room, tail, Room);
  }
  // Lists made or freed together without their constructors' or
  // destructors' counting: delta added to the count of lists alive.
  static void CountInstances(plat::Int64 delta);
  // For a reader that makes lists by the thousand and counts them in one
  // step (CountInstances) when it is done.
  struct TCountedApart {};
  explicit TAnsiStrings(TCountedApart) noexcept {}
  // The list's comparison: the system collation, with or without case.
  Integer CompareStrings(std::string_view a, std::string_view b) const;
  void SignalChange() {
    if (FChangeLocks == 0) Changed();
  }

 private:
  bool InRange(Integer index) const { return index >= 0 && index < FCount; }
  const TItemText& ItemText(Integer index) const { return FList[static_cast<size_t>(index)].FString; }
  // The text of a new item: a long one in the list's arena.
  TItemText MakeText(std::string_view s) const {
    return s.size() <= TItemText::ShortMax ? TItemText(s) : TItemText(s, ItemArena());
  }
  // The room an add that finds the list full gives it.
  Integer GrownCapacity() const;
  void Grow();
  // Places the items anew with room for capacity of them (at least FCount),
  // then the texts they view, then extra bytes for texts when asked;
  // answers the extra. The old place goes back at once, or is handed to
  // the caller in old when it asks for it.
  char* Relocate(Integer capacity, size_t extra = 0, void** old = nullptr);
  void AddSortedItems(std::string_view texts, std::span<const TItemSpan> items);
  // Whether p lies in memory the list moves or frees as it changes: inside
  // its items (where short texts live) or in a text they view.
  bool InOwnPlace(const char* p) const;
  // The bytes of the texts the items view, each with its zero byte.
  size_t ViewedBytes() const;
  // Copies those texts to `to`, in item order, and points the views of the
  // FCount items at items there; answers the end of the copies.
  char* CopyViewedTexts(TAnsiStrItem* items, char* to);
  void InsertItem(Integer index, TItemText&& s, NativeInt value);
  void InsertTaken(Integer index, TAnsiStrItem&& item);
  bool FindText(std::string_view s, Integer& index) const;
  Integer AddText(std::string_view s, NativeInt value);
  void QuickSort(Integer l, Integer r, TAnsiStringsSortCompare compare, void* info);
  void SortItems();
  void FreeObject(NativeInt value) const;
  void ClearItems(bool signal);
  template <class Cmp>
  bool FindWith(Cmp cmp, Integer& index) const;

  // Room for FCapacity items, the first FCount in use: a place from the
  // arena of the list's tree, or from the heap (TNodeArena frees either).
  TAnsiStrItem* FList = nullptr;
  Integer FCount = 0;
  Integer FCapacity = 0;
  Integer FChangeLocks = 0;
  bool FSorted = false;
  bool FCaseSensitive = false;
  bool FOwnsObject = false;
  bool FStrictDelimiter = false;
  // The place of the items also holds texts that views point into, behind
  // the FCapacity items (a batch taken in at once shares one place with its
  // items); whenever the items move, those texts move with them.
  bool FListHoldsTexts = false;
};

// A list that a host may hand to scripts while keeping it: its end is
// reported, so a script still holding it gets an error, not freed memory.
class TLendableStrings : public TAnsiStrings, public plat::TLendable {
 public:
  using TAnsiStrings::TAnsiStrings;
  ~TLendableStrings() override { ReportLentEnd(static_cast<const plat::TObject*>(this)); }
};

// The interface through which string lists cross module boundaries; an
// object reference travels as a 64-bit integer.
struct IAnsiStrings : plat::IInterface {
  static constexpr plat::TGUID IID = "{CEB55CC1-F69B-11D4-A5FC-0000E8D9CBDB}"_guid;
  using Parent = plat::IInterface;
  virtual Integer Add(const AnsiString& s) = 0;
  virtual Integer AddObjRef(const AnsiString& s, plat::Int64 objRef) = 0;
  virtual void Insert(Integer index, const AnsiString& s) = 0;
  virtual void InsertObjRef(Integer index, const AnsiString& s, plat::Int64 objRef) = 0;
  virtual Integer IndexOf(const AnsiString& s) = 0;
  virtual Integer IndexOfObjRef(plat::Int64 objRef) = 0;
  virtual void Clear() = 0;
  virtual void Delete(Integer index) = 0;
  virtual AnsiString Get_Item(Integer index) = 0;
  virtual void Set_Item(Integer index, const AnsiString& s) = 0;
  virtual plat::Int64 Get_ObjRef(Integer index) = 0;
  virtual void Set_ObjRef(Integer index, plat::Int64 objRef) = 0;
  virtual Integer Get_Count() = 0;
  virtual AnsiString Get_Text() = 0;
  virtual void Set_Text(const AnsiString& text) = 0;
  virtual AnsiString Get_CommaText() = 0;
  virtual void Set_CommaText(const AnsiString& text) = 0;
  virtual void Sort() = 0;
};

// The same operations over a UTF-16 list, with wide strings in place of
// single-byte ones. It has an identifier of its own: a query for one kind
// never hands out the other, whose strings would be read as the wrong type.
struct IStringList : plat::IInterface {
  static constexpr plat::TGUID IID = "{B8937A40-CF5D-4907-BDE9-6481DEDC1E4C}"_guid;
  using Parent = plat::IInterface;
  using WideString = plat::WideString;
  virtual Integer Add(const WideString& s) = 0;
  virtual Integer AddObjRef(const WideString& s, plat::Int64 objRef) = 0;
  virtual void Insert(Integer index, const WideString& s) = 0;
  virtual void InsertObjRef(Integer index, const WideString& s, plat::Int64 objRef) = 0;
  virtual Integer IndexOf(const WideString& s) = 0;
  virtual Integer IndexOfObjRef(plat::Int64 objRef) = 0;
  virtual void Clear() = 0;
  virtual void Delete(Integer index) = 0;
  virtual WideString Get_Item(Integer index) = 0;
  virtual void Set_Item(Integer index, const WideString& s) = 0;
  virtual plat::Int64 Get_ObjRef(Integer index) = 0;
  virtual void Set_ObjRef(Integer index, plat::Int64 objRef) = 0;
  virtual Integer Get_Count() = 0;
  virtual WideString Get_Text() = 0;
  virtual void Set_Text(const WideString& text) = 0;
  virtual WideString Get_CommaText() = 0;
  virtual void Set_CommaText(const WideString& text) = 0;
  virtual void Sort() = 0;
};

// One of the two interfaces over a list of its string type (TList gives
// the operations both lists share). The adapter either wraps a list its
// caller keeps, or owns one it created and frees it with itself.
template <class TList, class TItf>
class TStringsAdapter : public plat::TInterfaced<plat::TInterfacedObject, TItf> {
 public:
  using S = std::remove_cvref_t<decltype(std::declval<TList&>().Get(0))>;

  explicit TStringsAdapter(TList* list = nullptr) : FList(list ? list : new TList()), FAutoFree(list == nullptr) {}
  ~TStringsAdapter() override {
    if (FAutoFree) plat::Free(FList);
  }
  TList* List() const { return FList; }

  Integer Add(const S& s) override { return FList->Add(s); }
  Integer AddObjRef(const S& s, plat::Int64 objRef) override { return FList->AddObjectValue(s, objRef); }
  void Insert(Integer index, const S& s) override { FList->Insert(index, s); }
  void InsertObjRef(Integer index, const S& s, plat::Int64 objRef) override {
    FList->InsertObjectValue(index, s, objRef);
  }
  Integer IndexOf(const S& s) override { return FList->IndexOf(s); }
  Integer IndexOfObjRef(plat::Int64 objRef) override { return FList->IndexOfObjectValue(objRef); }
  void Clear() override { FList->Clear(); }
  void Delete(Integer index) override { FList->Delete(index); }
  S Get_Item(Integer index) override { return FList->Get(index); }
  void Set_Item(Integer index, const S& s) override { FList->Put(index, s); }
  plat::Int64 Get_ObjRef(Integer index) override { return FList->GetObjectValue(index); }
  void Set_ObjRef(Integer index, plat::Int64 objRef) override { FList->PutObjectValue(index, objRef); }
  Integer Get_Count() override { return FList->Count(); }
  S Get_Text() override { return FList->GetTextStr(); }
  void Set_Text(const S& text) override { FList->SetTextStr(text); }
  S Get_CommaText() override { return FList->GetCommaText(); }
  void Set_CommaText(const S& text) override { FList->SetCommaText(text); }
  void Sort() override { FList->Sort(); }

 private:
  TList* FList = nullptr;
  bool FAutoFree = false;
};

// IAnsiStrings over a TAnsiStrings.
class TAnsiStringsAdapter : public TStringsAdapter<TAnsiStrings, IAnsiStrings> {
 public:
  using TStringsAdapter::TStringsAdapter;
};

}  // namespace qrv
