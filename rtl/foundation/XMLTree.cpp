#include "XMLTree.h"
#include "XMLTreeAncestry.h"

#include "Collation.h"
#include "FormatText.h"
#include "LiveCounter.h"
#include "XMLTreeText.h"
#include "DateUtils.h"
#include "PrjObjects.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <type_traits>
#include <utility>

namespace qrv {

namespace {

constinit TLiveCounter GLiveNodes{LiveNodesSlot};

// What a string holds inside itself, as an item does; a longer one has
// memory of its own. (Readers note nodes with longer texts, XMLTree.h; the
// raw form checks the size where the compiler can.)
constexpr size_t LocalChars = TItemText::ShortMax;

// The live count shows in the server's state reports.
const Integer GLiveNodesEntry = RegisterClassInstanceEnum("TXMLNodes", &TXMLNodes::LiveCount);

bool IsNameLess(const TXMLNodes* a, const TXMLNodes* b) {
  return plat::AnsiCompareText(a->Name(), b->Name()) < 0;
}

std::atomic<Int64> GShiftedEntries{0};

void ReleaseArena(TNodeArena*& arena) {
  if (arena) std::exchange(arena, nullptr)->Release();
}

// Only the document's XML declaration goes first among its siblings; other
// processing instructions keep the place they were given.
// The size and the first byte settle almost every name before the compare.
bool IsXmlDeclarationName(const AnsiString& name) {
  return name.size() == 4 && name[0] == '?' && plat::AnsiSameText(name, "?xml");
}

std::string_view AfterColon(std::string_view name) {
  size_t p = name.find(':');
  return p == std::string_view::npos ? name : name.substr(p + 1);
}

}  // namespace

void RefuseNodeDepth() {
  throw plat::EReadError(plat::Format("Превышена допустимая глубина вложенности узлов (%d)", {MaxNodeDepth}));
}

// ------------------------------------------------------------ TXMLNodeList

void TXMLNodeList::SetSorted(bool value) {
  if (value && !Sorted()) SortByName();
  FRoom = value ? FRoom | SortedBit : Capacity();
}

void TXMLNodeList::SortByName() { SortBy(IsNameLess); }

// A plain lower bound: among equal names (a sorted list keeps duplicates)
// the first one is found, never a later one the halving happened to hit.
bool TXMLNodeList::Find(std::string_view name, Integer& index) const {
  TXMLNodes** end = FItems + FCount;
  TXMLNodes** it = std::lower_bound(FItems, end, name, [](const TXMLNodes* node, std::string_view key) {
    return plat::AnsiCompareText(node->Name(), key) < 0;
  });
  index = static_cast<Integer>(it - FItems);
  return it != end && plat::AnsiCompareText((*it)->Name(), name) == 0;
}

Integer TXMLNodeList::IndexOf(std::string_view name) const {
  if (Sorted()) {
    Integer index = -1;
    return Find(name, index) ? index : -1;
  }
  for (Integer i = 0; i < Count(); ++i)
    if (plat::AnsiSameText(At(i)->Name(), name)) return i;
  return -1;
}

Integer TXMLNodeList::IndexOfNode(const TXMLNodes* node) const {
  // From the end: the child looked for is most often the last one.
  for (Integer i = Count() - 1; i >= 0; --i)
    if (At(i) == node) return i;
  return -1;
}

void TXMLNodeList::CountShift(Integer entries) {
  if (entries > 0) GShiftedEntries.fetch_add(entries, std::memory_order_relaxed);
}

Int64 TXMLNodeList::ShiftedEntries() { return GShiftedEntries.load(std::memory_order_relaxed); }

// A list with two entries behind it fills a 48-byte place, header included,
// with no byte left over: most lists that are not empty hold one or two.
static_assert(sizeof(TXMLNodeList) + TXMLNodeList::MinInline * sizeof(TXMLNodes*) + TNodeArena::HeaderSize == 3 * TNodeArena::PlaceStep);

void TXMLNodeList::Grow() { ReserveTotal(std::max(4, FCount * 2)); }

void TXMLNodeList::Regrow(Integer count) {
  auto* grown = static_cast<TXMLNodes**>(
      TNodeArena::AllocatePlace(static_cast<size_t>(count) * sizeof(TXMLNodes*), TNodeArena::ArenaOf(this)));
  if (FCount > 0) std::memcpy(grown, FItems, static_cast<size_t>(FCount) * sizeof(TXMLNodes*));
  TXMLNodes** old = std::exchange(FItems, grown);
  if (old != Inline()) TNodeArena::FreeSlot(old);
  SetCapacity(count);
}

// Equal names keep their order: the newcomer goes after all of them.
void TXMLNodeList::AddSorted(TXMLNodes* node) {
  PutAt(static_cast<Integer>(std::upper_bound(FItems, FItems + FCount, node, IsNameLess) - FItems), node);
}

void TXMLNodeList::Insert(Integer index, TXMLNodes* node) {
  if (Sorted()) return Add(node);
  PutAt(std::clamp(index, 0, Count()), node);
}

void TXMLNodeList::PutAt(Integer index, TXMLNodes* node) {
  if (FCount == Capacity()) Grow();
  CountShift(Count() - index);
  std::memmove(FItems + index + 1, FItems + index, static_cast<size_t>(FCount - index) * sizeof(TXMLNodes*));
  FItems[index] = node;
  ++FCount;
}

void TXMLNodeList::Delete(Integer index) {
  CountShift(Count() - index - 1);
  std::memmove(FItems + index, FItems + index + 1, static_cast<size_t>(FCount - index - 1) * sizeof(TXMLNodes*));
  --FCount;
}

std::vector<TXMLNodes*> TXMLNodeList::TakeAll() {
  std::vector<TXMLNodes*> items(FItems, FItems + FCount);
  FCount = 0;
  return items;
}

void TXMLNodeList::Move(Integer curIndex, Integer newIndex) {
  if (curIndex == newIndex) return;
  TXMLNodes* node = At(curIndex);
  Delete(curIndex);
  Insert(newIndex, node);
}

void TXMLNodeList::Renamed(Integer index) {
  if (!Sorted()) return;
  TXMLNodes* node = At(index);
  Delete(index);
  Add(node);
}

// ---------------------------------------------------------------- TXMLNodes

TXMLNodes::TXMLNodes(const AnsiString& AName, TXMLNodes* Parent) : FName(AName) {
  GLiveNodes.Increment();
  if (Parent) Parent->InsertNode(this);
}

TXMLNodes::~TXMLNodes() {
  if (IsLent()) plat::LentObjectFreed(this);
  // Its entry in the arena's list of held nodes goes stale.
  if ((SlotBits() & (sbArenaSlot | sbHeld)) == (sbArenaSlot | sbHeld)) TNodeArena::ArenaOf(this)->HeldGone();
  // A pure arena goes with the whole subtree in one step. Otherwise let go
  // of the arena first: the children freed next then just count down
  // instead of queueing their slots for reuse. (Again at the end, for a
  // node some child's destruction made under this one.)
  if (TNodeArena* owned = OwnedArena(); !owned || !owned->Pure()) ReleaseOwnedArena();
  ClearNodes();
  DetachFromParent();
  ReleaseOwnedArena();
  GLiveNodes.Decrement();
}

Integer TXMLNodes::LiveCount() { return GLiveNodes.Value(); }

void TXMLNodes::ReleaseOwnedArena() {
  if (TXMLNodeExtras* extras = FExtras.get()) ReleaseArena(extras->Arena);
}

TXMLNodes* TXMLNodes::MakeNode(TNodeArena* arena, const AnsiString& name) {
  auto* node = new (arena) TXMLNodes(name, nullptr);
  // An arena that could not give leaves a heap node.
  if (TNodeArena::ArenaOf(node)) node->FSlotBits.store(sbArenaSlot, std::memory_order_relaxed);
  node->NoteHeld();
  return node;
}

void TXMLNodes::CountMade(Int64 delta) {
  // Readers of plain trees leave out the change signal of each item they
  // add: a node's Changed must stay the list's own, which does nothing.
  static_assert(std::is_same_v<decltype(&TXMLNodes::Changed), void (TAnsiStrings::*)()>);
  GLiveNodes.AddMany(delta);
  CountInstances(delta);
}

TXMLNodes* TXMLNodes::NewInstance(const AnsiString& AName, TXMLNodes* Parent) const {
  TNodeArena* arena = const_cast<TXMLNodes*>(this)->ChildArena();
  TXMLNodes* node = MakeNode(arena, AName);
  if (Parent)
    Parent->InsertNode(node);
  else if (arena)
    arena->MarkMixed();  // a node of the arena outside its owner's subtree
  return node;
}

// Threads adding under different parents of one tree may both find the
// root without an arena: one arena wins, the other is dropped unused. The
// children a node has before its arena is made are none of the arena's.
TNodeArena* TXMLNodes::OwnArena() {
  std::atomic_ref<TNodeArena*> arena(Extras().Arena);
  TNodeArena* current = arena.load(std::memory_order_acquire);
  if (current) return current;
  auto* made = new TNodeArena(sizeof(TXMLNodes));
  if (GetNodeCount() > 0) made->MarkMixed();
  if (arena.compare_exchange_strong(current, made, std::memory_order_acq_rel)) return made;
  made->Release();
  return current;
}

void TXMLNodes::ObjectsOwned() {
  if (TNodeArena* arena = SlotArena()) arena->MarkMixed();
}


// Walks over a large tree are bound by how many cache lines each node
// takes; what is rarely set lives in TXMLNodeExtras to keep a node, with
// its slot header, at most 112 bytes.
static_assert(sizeof(TXMLNodes) + TNodeArena::HeaderSize <= 112);

const AnsiString& TXMLNodes::NoContent() {
  static const AnsiString none;
  return none;
}

bool TXMLNodes::StillHeld(const void* node) { return (static_cast<const TXMLNodes*>(node)->SlotBits() & sbHeld) != 0; }

bool TXMLNodes::HoldsOutside() const {
  if (FName.capacity() > LocalChars) return true;
  return FExtras && (FExtras->Content.capacity() > LocalChars || FExtras->Data || FExtras->Views);
}

void TXMLNodes::NoteHeldNow() {
  if (FSlotBits.fetch_or(sbHeld, std::memory_order_relaxed) & sbHeld) return;  // noted by another thread
  TNodeArena::ArenaOf(this)->NoteHeld(this, StillHeld);
}

void TXMLNodes::FinishHeld() {
  FSlotBits.fetch_and(static_cast<std::uint8_t>(~sbHeld), std::memory_order_relaxed);
  AnsiString().swap(FName);
  // The extras themselves lie in the arena being dropped: only what they
  // hold elsewhere goes here.
  if (!FExtras) return;
  if (FExtras->Lent.exchange(false)) plat::LentObjectFreed(this);
  AnsiString().swap(FExtras->Content);
  FExtras->Data.reset();
  FExtras->Views.reset();
}

// Every node of the subtree is a node of the arena and every node of the
// arena in use is in the subtree: the nodes need no visit, only those that
// hold memory of their own elsewhere, and the counts.
void TXMLNodes::DropChildren() {
  TNodeArena* arena = std::exchange(FExtras->Arena, nullptr);
  FNodes.reset();
  for (void* held : arena->Held()) {
    auto* node = static_cast<TXMLNodes*>(held);
    if (TNodeArena::SlotInUse(node) && (node->SlotBits() & sbHeld)) node->FinishHeld();
  }
  CountMade(-arena->SlotsInUse());
  arena->Drop();
}

void TXMLNodes::LeftArenaTree() {
  if (TNodeArena* arena = SlotArena()) arena->MarkMixed();
}

TXMLNodes* TXMLNodes::CreateNode(const AnsiString& AName) {
  TXMLNodes* node = NewInstance(AName, this);
  if (SortedNodes())
    node->SetSortedNodes(true);
  else
    node->FFindProc = &TXMLNodes::LocateNode;
  return node;
}

void TXMLNodes::DetachFromParent() {
  if (!FParent) return;
  TXMLNodes* parent = FParent;
  FParent = nullptr;
  if (!parent->FNodes) return;
  Integer index = parent->FNodes->IndexOfNode(this);
  if (index >= 0) parent->FNodes->Delete(index);
}

// A child from an arena other than the one this node's children come from
// mixes both.
void TXMLNodes::AttachChild(TXMLNodes* Node) {
  TNodeArena* home = Node->SlotArena();
  TNodeArena* owned = OwnedArena();
  TNodeArena* here = owned ? owned : SlotArena();
  if (home != here) {
    if (home) home->MarkMixed();
    if (here) here->MarkMixed();
  }
  if (!FNodes) FNodes.reset(TXMLNodeList::Make(SlotArena(), SortedNodes()));
  if (!FNodes->Sorted() && IsXmlDeclarationName(Node->FName))
    FNodes->Insert(0, Node);
  else
    FNodes->Add(Node);
}

void TXMLNodes::AdoptChildrenOf(TXMLNodes& From) {
  if (!From.FNodes || &From == this) return;
  for (TXMLNodes* child : From.FNodes->TakeAll()) {
    child->FFlags |= FFlags & ~xfOwnBits;
    child->FParent = this;
    AttachChild(child);
  }
}

void TXMLNodes::InsertNode(TXMLNodes* Node) {
  if (!Node || Node == this) return;
  Node->FFlags |= FFlags & ~xfOwnBits;
  if (Node->FParent) Node->DetachFromParent();
  Node->FParent = this;
  AttachChild(Node);
}

void TXMLNodes::RemoveNode(TXMLNodes* Node) {
  if (!Node || Node->FParent != this) return;
  Node->DetachFromParent();
  Node->LeftArenaTree();
}

void TXMLNodes::DeleteNode(Integer Index) { plat::Free(GetNode(Index)); }

void TXMLNodes::ClearNodes() {
  if (!FNodes) return;
  if (TNodeArena* owned = OwnedArena(); owned && owned->Pure()) return DropChildren();
  TNodeArena::TFreeBatch batch;
  while (FNodes->Count() > 0) {
    Integer last = FNodes->Count() - 1;
    TXMLNodes* child = FNodes->At(last);
    FNodes->Delete(last);
    child->FParent = nullptr;
    plat::Free(child);
  }
  FNodes.reset();
}

void TXMLNodes::Reset() {
  ClearNodes();
  Clear();
}

void TXMLNodes::SetParent(TXMLNodes* Value) {
  if (Value == FParent) return;
  // A node cannot become a descendant of itself: that would cut the
  // subtree loose from every owner.
  if (IsNodeInSubtree(Value, this)) return;
  if (Value) {
    Value->InsertNode(this);
  } else {
    DetachFromParent();
    LeftArenaTree();
  }
}

TXMLNodes* TXMLNodes::GetNode(Integer Index) const {
  if (!FNodes || Index < 0 || Index >= FNodes->Count()) return nullptr;
  return FNodes->At(Index);
}

Integer TXMLNodes::IndexOfNode(const TXMLNodes* Node) const {
  return FNodes && Node ? FNodes->IndexOfNode(Node) : -1;
}

Integer TXMLNodes::GetIndexInParent() const { return FParent ? FParent->IndexOfNode(this) : -1; }

void TXMLNodes::SetIndexInParent(Integer NewIndex) {
  if (!FParent || NewIndex < 0 || NewIndex >= FParent->GetNodeCount()) return;
  if (FParent->FNodes->Sorted()) return;
  FParent->FNodes->Move(GetIndexInParent(), NewIndex);
}

TXMLNodes* TXMLNodes::LastNode() const { return GetNode(GetNodeCount() - 1); }

Integer TXMLNodes::GetLevel() const {
  Integer level = 0;
  for (TXMLNodes* p = FParent; p; p = p->FParent) ++level;
  return level;
}

TXMLNodes* TXMLNodes::GetLevelParent(Integer Count) const {
  TXMLNodes* p = FParent;
  for (Integer i = 0; i < Count && p; ++i) p = p->FParent;
  return p;
}


Integer TXMLNodes::ShiftLevel(Integer Delta) {
  Integer moved = 0;
  while (Delta < 0 && moved > Delta) {
    if (!FParent || !FParent->FParent) break;
    SetParent(FParent->FParent);
    --moved;
  }
  while (Delta > 0 && moved < Delta) {
    Integer index = GetIndexInParent();
    if (index <= 0) break;
    SetParent(FParent->GetNode(index - 1));
    ++moved;
  }
  return moved;
}

void TXMLNodes::SetName(const AnsiString& AName) {
  FName = AName;
  NoteHeld();
  FNameFromList = Count() > 0 && plat::AnsiSameText(Get(0), AName);
  // Only a sorted list places a child by its name.
  if (!FParent || !FParent->FNodes || !FParent->FNodes->Sorted()) return;
  Integer index = FParent->FNodes->IndexOfNode(this);
  if (index >= 0) FParent->FNodes->Renamed(index);
}

void TXMLNodes::RemoveNameSpace() {
  std::string_view local = AfterColon(FName);
  if (local.size() != FName.size()) SetName(AnsiString(local));
  // A renamed child moves in a sorted list: walk the children as they were.
  std::vector<TXMLNodes*> children;
  children.reserve(static_cast<size_t>(GetNodeCount()));
  for (Integer i = 0; i < GetNodeCount(); ++i) children.push_back(GetNode(i));
  for (TXMLNodes* child : children) child->RemoveNameSpace();
}

// ------------------------------------------------------------------ lookup

Integer TXMLNodes::LocateNode(std::string_view name) const {
  return FNodes ? FNodes->IndexOf(name) : -1;
}

Integer TXMLNodes::FindSortedNode(std::string_view name) const {
  Integer index = -1;
  return FNodes && FNodes->Find(name, index) ? index : -1;
}

Integer TXMLNodes::FindWithOutNameSpace(std::string_view name) const {
  for (Integer i = 0; i < GetNodeCount(); ++i)
    if (plat::AnsiSameText(AfterColon(FNodes->At(i)->Name()), name)) return i;
  return -1;
}

Integer TXMLNodes::IndexOfNodeName(std::string_view Ident) const {
  if (!FNodes) return -1;
  switch (FFindProc.Method()) {
    case fmSorted:
      return FindSortedNode(Ident);
    case fmNoNameSpace:
      return FindWithOutNameSpace(Ident);
    default:
      return LocateNode(Ident);
  }
}

TXMLNodes* TXMLNodes::LookupPath(std::string_view path, bool create) {
  TXMLNodes* node = this;
  while (true) {
    size_t sep = path.find('\\');
    std::string_view part = path.substr(0, sep);
    Integer index = node->IndexOfNodeName(part);
    TXMLNodes* next = index >= 0 ? node->FNodes->At(index) : nullptr;
    if (!next) {
      if (!create) return nullptr;
      next = node->CreateNode(AnsiString(part));
    }
    node = next;
    if (sep == std::string_view::npos || sep + 1 >= path.size()) return node;
    path.remove_prefix(sep + 1);
  }
}

TXMLNodes* TXMLNodes::NodeByName(std::string_view Ident, bool CreateIfNotExists) {
  return Ident.empty() ? nullptr : LookupPath(Ident, CreateIfNotExists);
}

TXMLNodes* TXMLNodes::NodeByName(const char* Ident, bool CreateIfNotExists) {
  return NodeByName(std::string_view(Ident ? Ident : ""), CreateIfNotExists);
}

Integer TXMLNodes::FindMethod() const {
  return FFindProc.Method();
}

void TXMLNodes::ApplyFindMethod(TFindNodeProc proc) {
  FFindProc = proc;
  for (Integer i = 0; i < GetNodeCount(); ++i) GetNode(i)->ApplyFindMethod(proc);
}

void TXMLNodes::SetFindMethod(Integer Value) {
  if (Value == fmSorted)
    ApplyFindMethod(&TXMLNodes::FindSortedNode);
  else if (Value == fmNoNameSpace)
    ApplyFindMethod(&TXMLNodes::FindWithOutNameSpace);
  else
    ApplyFindMethod(&TXMLNodes::LocateNode);
}

void TXMLNodes::SetSortedNodes(bool Value) {
  if (!Value) {
    FFindProc = &TXMLNodes::LocateNode;
    return;
  }
  FFindProc = &TXMLNodes::FindSortedNode;
  if (FNodes) FNodes->SetSorted(true);
}

TXMLNodes* TXMLNodes::GetNodeHandle(const AnsiString& Ident, bool CreateIfNotExists, Integer Index) {
  TXMLNodes* node = Ident.empty() ? this : NodeByName(Ident, CreateIfNotExists);
  if (node && Index != -1) node = node->GetNode(Index);
  return node;
}

TXMLNodes* TXMLNodes::NodeByValues(const TAnsiStrings* Names, const TAnsiStrings* Values,
                                   const AnsiString& NameForNewNode) {
  if (!Names || !Values) return nullptr;
  Integer n = std::min(Names->Count(), Values->Count());
  if (n == 0) return nullptr;
  for (Integer c = 0; c < GetNodeCount(); ++c) {
    TXMLNodes* child = GetNode(c);
    if (!NameForNewNode.empty() && !plat::AnsiSameText(NameForNewNode, child->Name())) continue;
    bool match = true;
    for (Integer i = 0; i < n && match; ++i) {
      TXMLNodes* sub = child->NodeByName(Names->Get(i));
      match = sub && plat::AnsiSameText(sub->Content(), Values->Get(i));
    }
    if (match) return child;
  }
  if (NameForNewNode.empty()) return nullptr;
  TXMLNodes* node = CreateNode(NameForNewNode);
  for (Integer i = 0; i < n; ++i) node->CreateNode(Names->Get(i))->SetContent(Values->Get(i));
  return node;
}

AnsiString TXMLNodes::FindValue(const AnsiString& Ident) const {
  for (const TXMLNodes* node = this; node; node = node->FParent) {
    AnsiString value = node->GetValue(Ident);
    if (!value.empty()) return value;
  }
  return AnsiString();
}

Integer TXMLNodes::FindIntVal(const AnsiString& Ident) const {
  return plat::StrToIntDef(FindValue(Ident), 0);
}

AnsiString TXMLNodes::GetPath(const TXMLNodes* FromNode) const {
  bool isAncestor = false;
  for (const TXMLNodes* p = FParent; p && FromNode; p = p->FParent)
    if (p == FromNode) isAncestor = true;
  if (!isAncestor) FromNode = nullptr;
  AnsiString path;
  for (const TXMLNodes* node = this; node && node != FromNode; node = node->FParent)
    path = path.empty() ? node->FName : node->FName + '\\' + path;
  size_t start = path.find_first_not_of('\\');
  return start == AnsiString::npos ? AnsiString() : path.substr(start);
}

AnsiString TXMLNodes::GetFullContent() const {
  AnsiString result = Content();
  for (Integer i = 0; i < GetNodeCount(); ++i) {
    AnsiString part = GetNode(i)->GetFullContent();
    if (part.empty()) continue;
    if (!result.empty()) result += "\r\n";
    result += part;
  }
  return result;
}

// ------------------------------------------------------ items, content, data

AnsiString TXMLNodes::GetNodeValue(const AnsiString& Ident, const AnsiString& Name) {
  TXMLNodes* node = Ident.empty() ? this : NodeByName(Ident);
  if (!node) return AnsiString();
  return Name.empty() ? node->Content() : node->GetValue(Name);
}

void TXMLNodes::SetNodeValue(const AnsiString& Ident, const AnsiString& Name, const AnsiString& Value) {
  TXMLNodes* node = Ident.empty() ? this : NodeByName(Ident, !Value.empty());
  if (!node) return;
  if (Name.empty())
    node->SetContent(Value);
  else
    node->TAnsiStrings::SetValue(Name, Value);
}

Integer TXMLNodes::GetNodeIntValue(const AnsiString& Path, const AnsiString& Name) {
  TXMLNodes* node = NodeByName(Path);
  if (!node) return 0;
  return Name.empty() ? static_cast<Integer>(node->Tag()) : plat::StrToIntDef(node->GetValue(Name), 0);
}

double TXMLNodes::GetNodeFltValue(const AnsiString& Path, const AnsiString& Name) {
  TXMLNodes* node = NodeByName(Path);
  if (!node) return 0;
  return Name.empty() ? node->Value() : plat::StrToFloatDef(node->GetValue(Name), 0);
}

Int64 TXMLNodes::GetIntVal(const AnsiString& Ident) const {
  return plat::StrToInt64Def(GetValue(Ident), 0);
}

void TXMLNodes::SetIntVal(const AnsiString& Ident, Int64 Value) {
  TAnsiStrings::SetValue(Ident, Value == 0 ? AnsiString() : std::to_string(Value));
}

bool TXMLNodes::GetBoolVal(const AnsiString& Ident) const {
  AnsiString value = GetValue(Ident);
  return value == "1" || plat::AnsiSameText(value, "true");
}

void TXMLNodes::SetBoolVal(const AnsiString& Ident, bool Value) {
  TAnsiStrings::SetValue(Ident, Value ? AnsiString("1") : AnsiString());
}

namespace {

// A tree that came as JSON keeps its dates as ISO 8601 text.
bool DatesAsText(const TXMLNodes* node) {
  TXMLNodes* params = node->GetRoot()->NodeByName(std::string_view("Params"));
  return params && params->GetValue("JSON") == "1";
}

}  // namespace

// A value that is no date reads as 0 like any other malformed value of the
// tree, even where the ISO reader would raise (a negative year).
Integer TXMLNodes::GetAsDate(const AnsiString& Ident) const {
  if (!DatesAsText(this)) return static_cast<Integer>(GetIntVal(Ident));
  try {
    return ISO8601ToDate(GetValue(Ident));
  } catch (const plat::EConvertError&) {
    return 0;
  }
}

void TXMLNodes::SetAsDate(const AnsiString& Ident, Integer Value) {
  if (DatesAsText(this))
    TAnsiStrings::SetValue(Ident, DateToISO8601(Value));
  else
    SetIntVal(Ident, Value);
}

bool TXMLNodes::HasData() const {
  TMemoryStream* data = DataOrNull();
  return data && data->Size() > 0;
}

TMemoryStream* TXMLNodes::GetData() {
  std::unique_ptr<TMemoryStream>& data = Extras().Data;
  if (!data) {
    data = std::make_unique<TMemoryStream>();
    NoteHeld(true);
  }
  return data.get();
}

void TXMLNodes::SetData(TStream* Value) {
  if (TMemoryStream* data = DataOrNull(); Value && Value == data) {
    // A copy of itself: the stream stays, rewound like a fresh copy.
    if (data->Size() == 0) return FreeData();
    return data->SetPosition(0);
  }
  FreeData();
  if (!Value || Value->Size() == 0) return;
  TMemoryStream* data = GetData();
  data->CopyFrom(Value, 0);
  data->SetPosition(0);
}

// ------------------------------------------------------------------ sorting

namespace {

Integer CompareByKeys(const TXMLNodes* a, const TXMLNodes* b, const TCompareInfo* key) {
  for (; key; key = key->Next) {
    Integer c;
    if (key->Intg) {
      Integer x = static_cast<Integer>(a->GetIntVal(key->Name));
      Integer y = static_cast<Integer>(b->GetIntVal(key->Name));
      c = x < y ? -1 : (x > y ? 1 : 0);
    } else {
      c = plat::AnsiCompareText(a->GetValue(key->Name), b->GetValue(key->Name));
    }
    if (c != 0) return key->Down ? -c : c;
  }
  return 0;
}

std::vector<TCompareInfo> ParseOrder(const AnsiString& order) {
  std::vector<TCompareInfo> keys;
  size_t start = 0;
  while (start <= order.size()) {
    size_t end = order.find(';', start);
    if (end == AnsiString::npos) end = order.size();
    AnsiString key = TrimAnsiStr(order.substr(start, end - start));
    start = end + 1;
    if (key.empty()) continue;
    TCompareInfo info;
    if (key[0] == '%') {
      info.Intg = true;
      key.erase(0, 1);
    }
    if (!key.empty() && (key[0] == '+' || key[0] == '-')) {
      info.Down = key[0] == '-';
      key.erase(0, 1);
    }
    info.Name = key;
    keys.push_back(std::move(info));
  }
  for (size_t i = 0; i + 1 < keys.size(); ++i) keys[i].Next = &keys[i + 1];
  return keys;
}

}  // namespace

void TXMLNodes::SortNodes(const AnsiString& Order) {
  if (!FNodes || FNodes->Sorted()) return;
  if (Order.empty()) return FNodes->SortByName();
  std::vector<TCompareInfo> keys = ParseOrder(Order);
  if (keys.empty()) return;
  const TCompareInfo* chain = &keys.front();
  FNodes->SortBy([chain](const TXMLNodes* a, const TXMLNodes* b) { return CompareByKeys(a, b, chain) < 0; });
}

// ------------------------------------------------------ string entry points

void TXMLNodes::LoadString(const AnsiString& Value, const AnsiString& FormatType) {
  plat::TStringStream stream(Value);
  if (plat::AnsiSameText(FormatType, "CBT"))
    LoadCBTNodes(&stream);
  else if (plat::AnsiSameText(FormatType, "JSON"))
    LoadJSONNodes(&stream, 0);
  else
    LoadXMLNodes(&stream, plat::AnsiSameText(FormatType, "HTML"));
}

AnsiString TXMLNodes::SaveString(const AnsiString& FormatType) {
  if (plat::AnsiSameText(FormatType, "CBT")) {
    plat::TStringStream stream;
    SaveCBTNodes(&stream);
    return stream.DataString();
  }
  if (plat::AnsiSameText(FormatType, "JSON")) return GetJSONString(0);
  AnsiString text;
  bool inUTF8 = false;
  SaveXMLNodes(text, inUTF8, 0, plat::AnsiSameText(FormatType, "HTML"));
  return text;
}

}  // namespace qrv
