// The node tree that carries every request, reply, script value and setting
// of the system: a named node with items (name=value or bare entries, each
// with an integer object slot), text content, an optional data stream, a
// tag, a floating value, flag bits and ordered children. The text and binary
// forms of the tree live in XMLTreeXml.cpp, XMLTreeJson.cpp and
// XMLTreeRaw.cpp; the interfaces other modules and scripts see in
// XMLTreeItf.h, the record-set view in XMLTreeRecords.cpp.
#pragma once
#include "AnsiStrings.h"
#include "Streams.h"
#include "XMLTreeArena.h"

#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace qrv {

using plat::AnsiString;
using plat::Integer;
using plat::Int64;
using plat::NativeInt;
using plat::Cardinal;
using plat::TStream;
using plat::TMemoryStream;

// Flag bits of a node. The lowest four belong to the node alone; every
// higher bit is inherited by a node inserted under a parent that has it.
constexpr Integer xfBreakOpen = 0x1;    // CBT: line break before "{"; XML marking: placed
constexpr Integer xfBreakClose = 0x2;   // CBT: line break before "}"
constexpr Integer xfClosed = 0x4;       // XML: element was closed by an end tag
constexpr Integer xfGroup = 0x8;        // a list: JSON array
constexpr Integer xfTyped = 0x10;       // script value taken from tag, value and "Text"
constexpr Integer xfText = 0x20;        // script value is text
constexpr Integer xfUTF8 = 0x40;        // read from UTF-8 text
constexpr Integer xfTransient = 0x80;   // left out of the raw form
constexpr Integer xfPickList = 0x100;   // items are display texts with identifiers
constexpr Integer xfRawData = 0x200;    // the data stream holds a raw tree
constexpr Integer xfBase64 = 0x400;     // XML writes the data as Base64 CDATA
constexpr Integer xfOwnBits = 0xF;

// Lookup methods of a node's children.
constexpr Integer fmPlain = 0;
constexpr Integer fmSorted = 1;
constexpr Integer fmNoNameSpace = 2;

// How deep the readers (raw, CBT, XML, JSON) nest nodes below the node they
// read into. Readers, writers and most walks of a tree descend once per
// level, and every form is read from outside input, which must not be able
// to exhaust the stack; no tree the system builds for itself comes near this.
// Past it every reader stops with EReadError (CheckNodeDepth) and leaves the
// reading node without children: a cut tree is never passed on as whole.
constexpr Integer MaxNodeDepth = 512;
// The one check of that limit: raises when depth (levels below the reading
// node) goes past MaxNodeDepth. (Inline: readers check it for every node
// that has children; the raising stays out of line.)
[[noreturn]] void RefuseNodeDepth();
inline void CheckNodeDepth(Integer depth) {
  if (depth > MaxNodeDepth) [[unlikely]]
    RefuseNodeDepth();
}

// The byte that stands for a child's place among items (CBT) or in mixed
// content (XML marking mode).
constexpr char NodePlaceholder = '\x95';

class TXMLNodes;
struct TText;
class TXMLNodeRefs;
class TXMLNodeViews;
struct IXMLNodes;
struct IRelation;

// Frees a node's interface table (XMLTreeItf.cpp), so this header needs
// none of the interface declarations.
struct TXMLNodeViewsDeleter {
  void operator()(TXMLNodeViews* views) const;
};

// One sort key of SortNodes.
struct TCompareInfo {
  AnsiString Name;
  bool Down = false;
  bool Intg = false;
  TCompareInfo* Next = nullptr;
};
using PCompareInfo = TCompareInfo*;

// Child lookup of a node: the entry index of the child named so, or -1.
using TFindNodeProc = Integer (TXMLNodes::*)(std::string_view name) const;

// Which of the lookup methods a node uses, kept in one byte (a method
// pointer takes sixteen in every node); it is set and compared as the
// method itself.
class TFindChoice {
 public:
  TFindChoice& operator=(TFindNodeProc proc) {
    FMethod = MethodOf(proc);
    return *this;
  }
  bool operator==(TFindNodeProc proc) const { return FMethod == MethodOf(proc); }
  // fmPlain, fmSorted or fmNoNameSpace.
  Integer Method() const { return FMethod; }

 private:
  static std::uint8_t MethodOf(TFindNodeProc proc);

  std::uint8_t FMethod = fmPlain;
};

// The children of a node in order. The names are those of the children
// themselves, so an entry never disagrees with its node. The list and its
// entries live in the arena the owner's own slot came from. The first
// entries sit in the list's own place, right behind it (the room a place
// has past the list anyway, or as many as a reader knows will follow):
// most nodes have few children, and a separate block for them cost one
// more allocation per node and one more cache miss per walk.
class TXMLNodeList {
 public:
  ~TXMLNodeList() {
    if (FItems != Inline()) TNodeArena::FreeSlot(FItems);
  }
  // The most entries a list keeps right behind itself: as many as fill the
  // largest place of the fine steps. A list asked for more room starts in
  // a small place and puts its entries in a block of their own.
  // (Set below the class, where its size is known.)
  static const Integer MostInline;
  // The fewest entries a list that starts small keeps behind itself.
  static constexpr Integer MinInline = 2;
  // A list in a place of arena (the heap for nullptr) with room behind it
  // for at least room entries when that is no more than MostInline; a
  // larger room is left to ReserveTotal. (Inline, below the class: a
  // reader makes one for every node that has children, and a deep tree has
  // nearly as many such nodes as leaves.)
  [[gnu::always_inline]] static TXMLNodeList* Make(TNodeArena* arena, bool sorted, Integer room = 0);
  TXMLNodeList(const TXMLNodeList&) = delete;
  TXMLNodeList& operator=(const TXMLNodeList&) = delete;
  // The place was taken by Make, with its header; the unique_ptr that
  // holds the list gives it back here.
  static void operator delete(void* p) noexcept { TNodeArena::FreeSlot(p); }

  Integer Count() const { return FCount; }
  TXMLNodes* At(Integer index) const { return FItems[index]; }
  bool Sorted() const { return FRoom < 0; }
  // true sorts a list that was not sorted and keeps it sorted through
  // every change; false keeps the order it has and drops that duty.
  void SetSorted(bool value);
  // Binary search: true with the lowest index of an equal name, or false
  // with the insertion index.
  bool Find(std::string_view name, Integer& index) const;
  // The first entry of that name (binary search in a sorted list).
  Integer IndexOf(std::string_view name) const;
  Integer IndexOfNode(const TXMLNodes* node) const;
  // Appends, or in a sorted list places after all equal names (inline:
  // every child added passes here).
  void Add(TXMLNodes* node) {
    // A sorted list's room reads below zero, never equal to the count.
    if (FCount == FRoom) Grow();
    if (FRoom < 0) return AddSorted(node);
    FItems[FCount++] = node;
  }
  void Insert(Integer index, TXMLNodes* node);
  void Delete(Integer index);
  // Empties the list in one step and hands its entries over in order.
  std::vector<TXMLNodes*> TakeAll();
  void Move(Integer curIndex, Integer newIndex);
  // A renamed child moves to its new place in a sorted list.
  void Renamed(Integer index);
  template <class Less>
  void SortBy(Less less) { std::stable_sort(FItems, FItems + FCount, less); }
  void SortByName();
  // Room for count entries in all, placed once (a reader that knows how
  // many children follow spares the list its growth steps).
  void ReserveTotal(Integer count) {
    if (count > Capacity()) Regrow(count);
  }
  // Entries moved aside by inserts and deletes inside child lists, counted
  // over the whole process: tests read it to show that reading or reshaping
  // a tree does not move each entry again and again.
  static Int64 ShiftedEntries();

 private:
  // Only Make builds a list: it alone knows how much room the place has
  // behind the list.
  explicit TXMLNodeList(bool sorted) : FRoom(sorted ? SortedBit : 0) {}
  TXMLNodes** Inline() { return reinterpret_cast<TXMLNodes**>(this + 1); }
  Integer Capacity() const { return FRoom & ~SortedBit; }
  void SetCapacity(Integer count) { FRoom = (FRoom & SortedBit) | count; }
  void Regrow(Integer count);
  void CountShift(Integer entries);
  void AddSorted(TXMLNodes* node);
  void PutAt(Integer index, TXMLNodes* node);
  void Grow();

  // The sign bit of FRoom: the list is sorted. Kept there, the list takes
  // sixteen bytes, so a list with two entries behind it fills the smallest
  // place that holds it without waste.
  static constexpr Integer SortedBit = static_cast<Integer>(0x80000000u);

  // Room for Capacity() entries, the first FCount in use: either the room
  // behind the list in its own place (Inline(), given back only with the
  // list, never on its own), or a block of its own, a place from the arena
  // the list's own place came from (its owner's) or from the heap.
  TXMLNodes** FItems = nullptr;
  Integer FCount = 0;
  Integer FRoom = 0;
};

// Owns what a node makes on first use. Threads may make it at the same
// time (a script host marking a shared node lent while another takes its
// first interface): one is installed, every other maker frees its own.
template <class T, class Deleter = std::default_delete<T>>
class TFirstUsePtr {
 public:
  TFirstUsePtr() = default;
  TFirstUsePtr(const TFirstUsePtr&) = delete;
  TFirstUsePtr& operator=(const TFirstUsePtr&) = delete;
  ~TFirstUsePtr() { reset(); }

  T* get() const { return FPtr.load(std::memory_order_acquire); }
  T* operator->() const { return get(); }
  explicit operator bool() const { return get() != nullptr; }
  // The object in place: made, unless another thread installed one first.
  T& Install(std::unique_ptr<T, Deleter> made) {
    T* current = nullptr;
    if (FPtr.compare_exchange_strong(current, made.get(), std::memory_order_acq_rel)) return *made.release();
    return *current;
  }
  // The same for an owner no other thread can reach yet (a node being
  // made): nothing to race with, so no exchange.
  T& InstallUnshared(std::unique_ptr<T, Deleter> made) {
    FPtr.store(made.get(), std::memory_order_relaxed);
    return *made.release();
  }
  // Frees the object; only where no other thread reaches the node any more.
  void reset() {
    if (T* current = FPtr.exchange(nullptr, std::memory_order_acq_rel)) Deleter()(current);
  }

 private:
  std::atomic<T*> FPtr{nullptr};
};

// What few nodes carry, kept apart so that the node itself, with its slot
// header, takes at most 112 bytes: text content, tag and floating value,
// the data stream, the interface table and its count, the lent mark, the
// arena a root made for its tree. A
// write of a default value (empty content, zero tag or value) makes no
// block; any other first write makes it in the arena the node's own slot
// came from, or on the heap when that arena gives none, and the node keeps
// it until it dies.
struct TXMLNodeExtras {
  static void* operator new(size_t size, TNodeArena* arena) { return TNodeArena::AllocatePlace(size, arena); }
  static void operator delete(void* p) noexcept { TNodeArena::FreeSlot(p); }
  static void operator delete(void* p, TNodeArena*) noexcept { TNodeArena::FreeSlot(p); }

  AnsiString Content;
  NativeInt Tag = 0;
  double Value = 0;
  // Ahead of the table: the table may still count down as it goes.
  std::atomic<Integer> RefCount{0};
  // Set by script hosts from any session.
  std::atomic<bool> Lent{false};
  std::unique_ptr<TMemoryStream> Data;
  TFirstUsePtr<TXMLNodeViews, TXMLNodeViewsDeleter> Views;
  // The arena the node made while it was a root; kept (and released when
  // the node dies) even after the node moves into another tree. One node
  // of a tree owns it: no reason to widen every node by its pointer.
  TNodeArena* Arena = nullptr;
};

using TXMLNodeExtrasPtr = TFirstUsePtr<TXMLNodeExtras>;

inline constexpr Integer TXMLNodeList::MostInline = static_cast<Integer>(
    (TNodeArena::FineLimit - TNodeArena::HeaderSize - sizeof(TXMLNodeList)) / sizeof(TXMLNodes*));

inline TXMLNodeList* TXMLNodeList::Make(TNodeArena* arena, bool sorted, Integer room) {
  constexpr size_t Header = TNodeArena::HeaderSize;
  constexpr size_t Step = TNodeArena::PlaceStep;
  // A room past MostInline gets a block of its own later: a list that
  // starts with one does not need more than the smallest place. Any other
  // list keeps at least two entries behind itself: most nodes that have
  // children have one or two, and a first child must not cost a block.
  Integer inlineRoom = room <= MostInline ? std::max(room, MinInline) : 0;
  size_t bytes = sizeof(TXMLNodeList) + static_cast<size_t>(inlineRoom) * sizeof(TXMLNodes*);
  // Up to the end of the place the arena would give anyway.
  bytes = (bytes + Header + Step - 1) / Step * Step - Header;
  auto* list = ::new (TNodeArena::AllocatePlace(bytes, arena)) TXMLNodeList(sorted);
  list->FItems = list->Inline();
  list->SetCapacity(static_cast<Integer>((bytes - sizeof(TXMLNodeList)) / sizeof(TXMLNodes*)));
  return list;
}

class TXMLNodes : public TAnsiStrings {
 public:
  explicit TXMLNodes(const AnsiString& AName = AnsiString(), TXMLNodes* Parent = nullptr);
  ~TXMLNodes() override;

  // Every node made with new carries a slot header: nodes made by their
  // parent come from the arena of the parent's tree (ChildArena), any other
  // (a root, a subclass) from the heap; delete gives either back where it
  // came from.
  static void* operator new(size_t size) { return TNodeArena::AllocateSlot(size, nullptr); }
  [[gnu::always_inline]] static void* operator new(size_t size, TNodeArena* arena) {
    return TNodeArena::AllocateSlot(size, arena);
  }
  static void operator delete(void* p) noexcept { TNodeArena::FreeSlot(p); }
  static void operator delete(void* p, TNodeArena*) noexcept { TNodeArena::FreeSlot(p); }

  // The virtual constructor: children are made with the class of their
  // parent, so a tree of a subclass stays homogeneous.
  virtual TXMLNodes* NewInstance(const AnsiString& AName, TXMLNodes* Parent) const;

  // ---- structure
  TXMLNodes* CreateNode(const AnsiString& AName);
  void InsertNode(TXMLNodes* Node);
  void RemoveNode(TXMLNodes* Node);
  void DeleteNode(Integer Index);
  void ClearNodes();
  void Reset();
  TXMLNodes* Parent() const { return FParent; }
  void SetParent(TXMLNodes* Value);
  TXMLNodes* GetNode(Integer Index) const;
  Integer GetNodeCount() const { return FNodes ? FNodes->Count() : 0; }
  Integer NodeCount() const { return GetNodeCount(); }
  Integer IndexOfNode(const TXMLNodes* Node) const;
  Integer GetIndexInParent() const;
  Integer IndexInParent() const { return GetIndexInParent(); }
  void SetIndexInParent(Integer NewIndex);
  TXMLNodes* LastNode() const;
  Integer GetLevel() const;
  Integer Level() const { return GetLevel(); }
  TXMLNodes* GetLevelParent(Integer Count) const;
  TXMLNodes* GetRoot() const {
    const TXMLNodes* node = this;
    while (node->FParent) node = node->FParent;
    return const_cast<TXMLNodes*>(node);
  }
  TXMLNodes* Root() const { return GetRoot(); }
  Integer ShiftLevel(Integer Delta);
  const AnsiString& Name() const { return FName; }
  void SetName(const AnsiString& AName);
  void RemoveNameSpace();

  // ---- lookup
  TXMLNodes* NodeByName(std::string_view Ident, bool CreateIfNotExists = false);
  TXMLNodes* NodeByName(const char* Ident, bool CreateIfNotExists = false);
  TXMLNodes* NodeByName(const AnsiString& Ident, bool CreateIfNotExists = false) {
    return NodeByName(std::string_view(Ident), CreateIfNotExists);
  }
  Integer IndexOfNodeName(std::string_view Ident) const;
  Integer FindMethod() const;
  void SetFindMethod(Integer Value);
  bool SortedNodes() const { return FFindProc == &TXMLNodes::FindSortedNode; }
  void SetSortedNodes(bool Value);
  TXMLNodes* GetNodeHandle(const AnsiString& Ident, bool CreateIfNotExists, Integer Index);
  TXMLNodes* NodeByValues(const TAnsiStrings* Names, const TAnsiStrings* Values,
                          const AnsiString& NameForNewNode);
  AnsiString FindValue(const AnsiString& Ident) const;
  Integer FindIntVal(const AnsiString& Ident) const;
  AnsiString GetPath(const TXMLNodes* FromNode = nullptr) const;
  AnsiString GetFullContent() const;

  // Lookup methods (FFindProc points at one of them).
  Integer LocateNode(std::string_view name) const;
  Integer FindSortedNode(std::string_view name) const;
  Integer FindWithOutNameSpace(std::string_view name) const;

  // ---- items, content and data
  AnsiString GetNodeValue(const AnsiString& Ident, const AnsiString& Name);
  void SetNodeValue(const AnsiString& Ident, const AnsiString& Name, const AnsiString& Value);
  AnsiString GetNodeText(const AnsiString& Path, const AnsiString& ParamName) {
    return GetNodeValue(Path, ParamName);
  }
  void SetNodeText(const AnsiString& Path, const AnsiString& Name, const AnsiString& Value) {
    SetNodeValue(Path, Name, Value);
  }
  Integer GetNodeIntValue(const AnsiString& Path, const AnsiString& Name);
  double GetNodeFltValue(const AnsiString& Path, const AnsiString& Name);
  Int64 GetIntVal(const AnsiString& Ident) const;
  void SetIntVal(const AnsiString& Ident, Int64 Value);
  bool GetBoolVal(const AnsiString& Ident) const;
  void SetBoolVal(const AnsiString& Ident, bool Value);
  Integer GetAsDate(const AnsiString& Ident) const;
  void SetAsDate(const AnsiString& Ident, Integer Value);
  void GetVal(const AnsiString& Ident, AnsiString& Res) const { Res = GetValue(Ident); }
  // The script machine's reads of an item into its text buffers.
  void GetVal(const AnsiString& Ident, TText& Res) const;
  bool GetParamText(const AnsiString& ParamName, TText* Text) const;
  bool HasData() const;
  TMemoryStream* GetData();
  TMemoryStream* Data() { return GetData(); }
  // The data stream when there is one; never creates it.
  TMemoryStream* DataOrNull() const { return FExtras ? FExtras->Data.get() : nullptr; }
  void SetData(TStream* Value);
  void FreeData() {
    if (FExtras) FExtras->Data.reset();
  }
  void SortNodes(const AnsiString& Order);

  // ---- plain fields
  bool NameFromList() const { return FNameFromList; }
  void SetNameFromList(bool Value) { FNameFromList = Value; }
  // Marks a node a script host lends out: its end is reported
  // (plat::LentObjectFreed), before its children go; noted in its arena, so
  // a subtree dropped with its arena in one step reports it too.
  void MarkLent() {
    Extras().Lent = true;
    NoteHeld(true);
  }
  bool IsLent() const { return FExtras && FExtras->Lent.load(); }
  NativeInt Tag() const { return FExtras ? FExtras->Tag : 0; }
  void SetTag(NativeInt Value) {
    if (FExtras || NeedsExtras({}, Value, 0)) Extras().Tag = Value;
  }
  Integer Flags() const { return FFlags; }
  void SetFlags(Integer Value) { FFlags = Value; }
  bool HasFlag(Integer Bit) const { return (FFlags & Bit) != 0; }
  void IncludeFlag(Integer Bit) { FFlags |= Bit; }
  void ExcludeFlag(Integer Bit) { FFlags &= ~Bit; }
  const AnsiString& Content() const { return FExtras ? FExtras->Content : NoContent(); }
  AnsiString& ContentRef() {
    AnsiString& content = Extras().Content;
    NoteHeld(true);  // the caller may make it as long as it likes
    return content;
  }
  void SetContent(const AnsiString& Value) {
    if (!FExtras && !NeedsExtras(Value, 0, 0)) return;
    Extras().Content = Value;
    NoteHeld();
  }
  double Value() const { return FExtras ? FExtras->Value : 0; }
  void SetValue(double AValue) {
    if (FExtras || NeedsExtras({}, 0, AValue)) Extras().Value = AValue;
  }
  using TAnsiStrings::SetValue;
  bool IsGroup() const { return HasFlag(xfGroup); }
  void SetIsGroup(bool Value) { Value ? IncludeFlag(xfGroup) : ExcludeFlag(xfGroup); }

  // ---- raw, CBT and TXT forms (XMLTreeRaw.cpp)
  void SaveRawStream(TStream* Stream) const;
  void LoadRawStream(TStream* Stream);
  void SaveRawFile(const AnsiString& FileName) const;
  void LoadRawFile(const AnsiString& FileName);
  void SaveCBTNodes(TStream* Stream) const;
  void LoadCBTNodes(TStream* Stream);
  void LoadCBTText(const AnsiString& Text);
  void SaveTXTNodes(AnsiString& Text, Integer Margin) const;

  // ---- XML form (XMLTreeXml.cpp)
  void LoadXMLNodes(TStream* Stream, bool Marking = false, NativeInt Handle = 0);
  void SaveXMLNodes(AnsiString& Text, bool& InUTF8, Integer Margin, bool Marking);
  void SaveXMLDump(AnsiString& Text, Integer Margin);

  // ---- JSON form (XMLTreeJson.cpp)
  AnsiString GetJSONString(Integer Options) const;
  // The same text appended to Text, so a caller writing many documents can
  // keep one buffer.
  void AppendJSONString(AnsiString& Text, Integer Options) const;
  void LoadJSONNodes(TStream* Stream, Integer Options);

  // ---- string entry points
  void LoadString(const AnsiString& Value, const AnsiString& FormatType);
  AnsiString SaveString(const AnsiString& FormatType);

  // ---- interfaces (XMLTreeItf.cpp)
  // Grants IUnknown, IXMLNodes, ISector, IRelation and IABLCastType; any
  // other identifier E_NOINTERFACE. References are borrowed views: counting
  // them never frees the node.
  plat::HRESULT QueryInterface(const plat::TGUID& iid, void** obj);
  bool GetInterface(const plat::TGUID& iid, void** obj) override;
  Integer RefCount() const { return FExtras ? FExtras->RefCount.load() : 0; }
  // Copies a tree through the raw form: GetFrom makes this node a copy of
  // Nodes, otherwise Nodes becomes a copy of this node. Nil Nodes resets.
  void AssignXNodes(IXMLNodes* Nodes, bool GetFrom);

  // ---- record-set view (XMLTreeRecords.cpp)
  bool CheckRelation(const AnsiString& Ident, plat::TComPtr<IRelation>& Relation, bool CreateIfNotExists);
  // The current record of this node taken as a field node.
  TXMLNodes* GetRecordNode(bool CreateIfNotExists);
  // The current record of this node taken as a relation node.
  TXMLNodes* GetCurrentRecord();
  // A tree has no lock of its own.
  void BeginRead() {}
  void EndRead() {}
  void BeginWrite() {}
  void EndWrite() {}

  // Number of nodes alive in the process.
  static Integer LiveCount();
  // The arena this node's own slot came from, where its lists go too; the
  // heap (nullptr) for a node NewInstance did not make in an arena.
  TNodeArena* SlotArena() const { return (SlotBits() & sbArenaSlot) ? TNodeArena::ArenaOf(this) : nullptr; }

 protected:
  TNodeArena* ItemArena() const override { return SlotArena(); }
  void ObjectsOwned() override;

 private:
  friend class TXMLNodeRefs;
  friend class TXMLReader;
  friend class TXMLWriter;
  friend class TRawWriter;
  friend class TCBTWriter;
  friend class TJSONWriter;
  friend class TJSONReader;
  friend class TRawReader;
  friend class TCBTReader;

  std::uint8_t SlotBits() const { return FSlotBits.load(std::memory_order_relaxed); }
  // Bits of FSlotBits.
  static constexpr std::uint8_t sbArenaSlot = 1;  // made by NewInstance in a slot of an arena
  static constexpr std::uint8_t sbHeld = 2;       // noted in its arena as holding memory outside it

  // The arena children made under this node come from: the one it owns,
  // else the one its own slot came from; a root makes one on first use, a
  // node from the heap takes its root's.
  TNodeArena* ChildArena() {
    if (TNodeArena* owned = OwnedArena()) return owned;
    if (FParent && (SlotBits() & sbArenaSlot)) return TNodeArena::ArenaOf(this);
    return FParent ? GetRoot()->OwnArena() : OwnArena();
  }
  TNodeArena* OwnArena();
  // The arena this node made while it was a root, or nullptr (read as
  // OwnArena installs it: another thread may be making it).
  TNodeArena* OwnedArena() const {
    TXMLNodeExtras* extras = FExtras.get();
    return extras ? std::atomic_ref<TNodeArena*>(extras->Arena).load(std::memory_order_acquire) : nullptr;
  }
  // Lets go of that arena (see TNodeArena::Release).
  void ReleaseOwnedArena();
  // A plain node in a slot of arena (the heap for nullptr), under no parent.
  static TXMLNodes* MakeNode(TNodeArena* arena, const AnsiString& name);
  // The fields of a node a reader has read before making it.
  struct TOwnFields {
    Integer Flags = 0;
    std::string_view Name;
    // ShortMax bytes can be read at Name.data() (the reader checks for more:
    // the input holds other fields after the name), so a short name is
    // taken in one fixed-size copy.
    bool NameRoomy = false;
    std::string_view Content;
    NativeInt Tag = 0;
    double Value = 0;
  };
  // A plain node with those fields at the end of this node's child list,
  // which is there and unsorted, made in arena (ChildArena()): what
  // CreateNode does for a plain tree, without the checks a reader has made
  // once already. The caller counts the nodes it made (CountMade) when it
  // is done, or leaves. Inline (forced: a reader's one long function would
  // otherwise call it): readers make nodes by the hundred thousand.
  [[gnu::always_inline]] TXMLNodes* AppendChild(TNodeArena* arena, const TOwnFields& own) {
    auto* node = new (arena) TXMLNodes(this, own);
    FNodes->Add(node);
    return node;
  }
  // Made with operator new: the slot header is there to read. (Forced
  // inline as AppendChild.)
  [[gnu::always_inline]] TXMLNodes(TXMLNodes* parent, const TOwnFields& own)
      : TAnsiStrings(TCountedApart()),
        FSlotBits(TNodeArena::ArenaOf(this) ? sbArenaSlot : 0),
        FFlags(own.Flags),
        FName(own.NameRoomy && own.Name.size() <= TItemText::ShortMax ? ShortAnsiString(own.Name.data(), own.Name.size())
                                                                        : AnsiString(own.Name)),
        FParent(parent) {
    // As SetContent, SetTag and SetValue would make them, in one step.
    if (NeedsExtras(own.Content, own.Tag, own.Value)) {
      TXMLNodeExtras& extras = FExtras.InstallUnshared(std::unique_ptr<TXMLNodeExtras>(new (SlotArena()) TXMLNodeExtras));
      extras.Content.assign(own.Content);
      extras.Tag = own.Tag;
      extras.Value = own.Value;
    }
    if (own.Name.size() > TItemText::ShortMax || own.Content.size() > TItemText::ShortMax) NoteHeld();
  }
  // Nodes made (or freed, below zero) without their own counting.
  static void CountMade(Int64 delta);
  // What a reader made with AppendChild: counted alive when the read ends,
  // also when it raises (before the nodes read are dropped again).
  struct TMadeCount {
    Int64 Nodes = 0;
    TMadeCount() = default;
    TMadeCount(const TMadeCount&) = delete;
    TMadeCount& operator=(const TMadeCount&) = delete;
    ~TMadeCount() { CountMade(Nodes); }
  };
  // For readers of a plain tree: a child named name at the end of this
  // node's child list, with this node's inherited flags, as CreateNode and
  // NewInstance make it, made in arena (ChildArena()) and counted in made;
  // nullptr where they would do more (a sorted list, maybe the XML
  // declaration's name), which the caller then asks of them.
  TXMLNodes* ReadChildNamed(TNodeArena* arena, std::string_view name, TMadeCount& made) {
    if ((name.size() == 4 && name[0] == '?') || FFindProc.Method() == fmSorted) return nullptr;
    if (!FNodes) FNodes.reset(TXMLNodeList::Make(SlotArena(), false));
    if (FNodes->Sorted()) return nullptr;
    TOwnFields own;
    own.Flags = FFlags & ~xfOwnBits;
    own.Name = name;
    ++made.Nodes;
    return AppendChild(arena, own);
  }
  // Notes in the node's arena that it holds memory outside the arena
  // (always, or when it does now); see XMLTreeArena.h.
  void NoteHeld(bool always = false) {
    if ((SlotBits() & (sbArenaSlot | sbHeld)) == sbArenaSlot && (always || HoldsOutside())) NoteHeldNow();
  }
  bool HoldsOutside() const;
  void NoteHeldNow();
  static bool StillHeld(const void* node);
  // Frees what a held node keeps outside its arena, before a drop.
  void FinishHeld();
  // Frees the whole subtree of the owner of a pure arena with the arena.
  void DropChildren();
  // The node left the tree its arena's owner heads, alive.
  void LeftArenaTree();
  void AttachChild(TXMLNodes* Node);
  // Room in the child list for count children in all (inline: readers
  // call it for every node with children).
  void ReserveNodes(Integer Count) {
    if (!FNodes) FNodes.reset(TXMLNodeList::Make(SlotArena(), SortedNodes(), Count));
    FNodes->ReserveTotal(Count);
  }
  // Makes every child of From a child of this node, in order, in one step.
  void AdoptChildrenOf(TXMLNodes& From);
  void DetachFromParent();
  TXMLNodes* LookupPath(std::string_view path, bool create);
  void ApplyFindMethod(TFindNodeProc proc);

  // The small fields first: they fill the tail of the string list part.
  bool FNameFromList = false;
  TFindChoice FFindProc;
  // The held bit is set from whichever session first makes the node hold
  // memory outside its arena (an interface table, a lent mark): atomic, so
  // no bit is lost and only the thread that sets it notes the node.
  std::atomic<std::uint8_t> FSlotBits{0};
  Integer FFlags = 0;
  AnsiString FName;
  TXMLNodes* FParent = nullptr;
  std::unique_ptr<TXMLNodeList> FNodes;
  // Made on first use (Extras).
  TXMLNodeExtrasPtr FExtras;

  TXMLNodeViews* Views();
  // Whether fields of these values need the extras block: anything but
  // their defaults (empty, zero, and a zero value without its sign: -0.0
  // must read back as written, as must a NaN). That zero is the one double
  // whose bits are all zero, so the tests fold into one, without a branch
  // per field for every node a reader makes.
  static bool NeedsExtras(std::string_view content, NativeInt tag, double value) {
    return (content.size() | static_cast<size_t>(tag) | std::bit_cast<std::uint64_t>(value)) != 0;
  }
  TXMLNodeExtras& Extras() {
    if (TXMLNodeExtras* extras = FExtras.get()) return *extras;
    return FExtras.Install(std::unique_ptr<TXMLNodeExtras>(new (SlotArena()) TXMLNodeExtras));
  }
  // The content of a node without extras.
  static const AnsiString& NoContent();
};

using TXMLNodesClass = TXMLNodes* (*)(const AnsiString& AName, TXMLNodes* Parent);

inline std::uint8_t TFindChoice::MethodOf(TFindNodeProc proc) {
  if (proc == &TXMLNodes::FindSortedNode) return fmSorted;
  if (proc == &TXMLNodes::FindWithOutNameSpace) return fmNoNameSpace;
  return fmPlain;
}

}  // namespace qrv
