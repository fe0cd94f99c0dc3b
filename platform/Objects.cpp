/*
 * Carries the shared behaviour of the object classes: freeing, assignment, a table of classes by
 * name, trees of components that own each other, pointer lists and collections of items. Free
 * calls BeforeDestruction while the object is still whole and then deletes it; components and
 * collection items use that moment to leave their owners. Lists and collections report changes
 * through Notify, and a collection holds its Update calls back while its update count is above 0.
 * Locks guard only the class table and the adding of hooks, so components, lists and collections
 * need their callers to keep threads apart.
 */
#include "Objects.h"

#include "Com.h"

#include <atomic>
#include <map>
#include <mutex>

namespace plat {

QRV_DEFINE_EXCEPTION(EFilerError);
QRV_DEFINE_EXCEPTION(EClassNotFound);

namespace {

// Works on ASCII letters alone, whatever the locale; other bytes pass unchanged.
char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

AnsiString UpperCaseAscii(const AnsiString& s) {
  AnsiString r(s);
  for (char& c : r) c = UpperAscii(c);
  return r;
}

// Component and class names are identifiers of ASCII letters.
bool SameName(const AnsiString& a, const AnsiString& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  return true;
}

bool IsIdentStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }

bool IsValidIdent(const AnsiString& s) {
  // "Item_2" passes, while "2Items" and the empty string do not.
  if (s.empty() || !IsIdentStart(s[0])) return false;
  for (char c : s)
    if (!IsIdentStart(c) && !(c >= '0' && c <= '9')) return false;
  return true;
}

// Removes the first match and does nothing when there is none, so unlinking twice does no harm.
template <class T>
void EraseValue(std::vector<T*>& v, T* value) {
  auto it = std::find(v.begin(), v.end(), value);
  if (it != v.end()) v.erase(it);
}

}  // namespace

// Does not return; callers rely on the throw and go on to use the index without another test.
void ListError(const char* what, Integer value) {
  throw EListError(AnsiString(what) + " (" + std::to_string(value) + ")");
}

// ---------------------------------------------------------------------------

TObject::~TObject() = default;

bool TObject::InheritsFromName(const AnsiString& name) const {
  return ClassName() == name;
}

bool TObject::GetInterface(const TGUID&, void**) { return false; }

namespace {

constexpr int LentHookCapacity = 4;
std::mutex GLentHookLock;
std::atomic<TLentObjectHook> GLentHooks[LentHookCapacity];
std::atomic<int> GLentHookCount{0};

}  // namespace

bool AddLentObjectHook(TLentObjectHook hook) {
  std::lock_guard<std::mutex> guard(GLentHookLock);
  const int count = GLentHookCount.load();
  for (int i = 0; i < count; ++i)
    if (GLentHooks[i].load() == hook) return true;
  // A hook already known was accepted above without taking a second slot, so even a full table
  // answers true for it.
  if (count == LentHookCapacity) return false;
  // The slot is filled before the count grows. LentObjectFreed reads without the lock and so finds
  // a hook in each slot below the count it sees.
  GLentHooks[count].store(hook);
  GLentHookCount.store(count + 1);
  return true;
}

void LentObjectFreed(const void* obj) {
  const int count = GLentHookCount.load();
  for (int i = 0; i < count; ++i) GLentHooks[i].load()(obj);
}

void Free(TObject* obj) {
  if (!obj) return;
  // Must come before the delete: inside the destructors virtual calls no longer reach the derived
  // classes.
  obj->BeforeDestruction();
  delete obj;
}

// ---------------------------------------------------------------------------

void TPersistent::Assign(TPersistent* source) {
  // AssignError throws, so source is not nil below.
  if (!source) AssignError(nullptr);
  // An object that does not know how to copy the source asks the source to write itself into it.
  // If the source cannot either, the base AssignTo ends in an exception that names both classes.
  source->AssignTo(this);
}

void TPersistent::AssignTo(TPersistent* dest) { dest->AssignError(this); }

void TPersistent::AssignError(TPersistent* source) {
  AnsiString sourceName = source ? source->ClassName() : AnsiString("nil");
  throw EConvertError("Cannot assign a " + sourceName + " to a " + ClassName());
}

// ---------------------------------------------------------------------------

bool TClassInfo::InheritsFrom(const TClassInfo* other) const {
  // The walk starts at the class itself, so a class counts as inheriting from itself.
  for (const TClassInfo* c = this; c; c = c->FParent)
    if (c == other) return true;
  return false;
}

TObject* TClassInfo::Create(TComponent* owner) const {
  if (!FCreate) throw EInvalidOperation("Cannot create an instance of the abstract class " + FName);
  return FCreate(owner);
}

namespace {

struct TClassTable {
  std::mutex Lock;
  // The table holds plain pointers and owns nothing, so a registered TClassInfo must live until it
  // is unregistered.
  std::map<AnsiString, const TClassInfo*> Classes;  // by upper-case name
};

TClassTable& ClassTable() {
  static TClassTable table;
  return table;
}

}  // namespace

void RegisterClass(const TClassInfo& info) {
  TClassTable& t = ClassTable();
  std::lock_guard<std::mutex> guard(t.Lock);
  // emplace leaves an existing entry alone. Registering the same info twice is therefore accepted,
  // while another class whose name differs only in case, such as TEdit and TEDIT, is an error.
  auto [it, added] = t.Classes.emplace(UpperCaseAscii(info.ClassName()), &info);
  if (!added && it->second != &info)
    throw EFilerError("A class named " + info.ClassName() + " already exists");
}

void UnRegisterClass(const TClassInfo& info) {
  TClassTable& t = ClassTable();
  std::lock_guard<std::mutex> guard(t.Lock);
  auto it = t.Classes.find(UpperCaseAscii(info.ClassName()));
  // The pointer is compared too, so a class that lost its name to another cannot remove the
  // other's entry.
  if (it != t.Classes.end() && it->second == &info) t.Classes.erase(it);
}

const TClassInfo* GetClass(const AnsiString& name) {
  TClassTable& t = ClassTable();
  std::lock_guard<std::mutex> guard(t.Lock);
  auto it = t.Classes.find(UpperCaseAscii(name));
  return it == t.Classes.end() ? nullptr : it->second;
}

const TClassInfo& FindClass(const AnsiString& name) {
  const TClassInfo* info = GetClass(name);
  if (!info) throw EClassNotFound("Class " + name + " not found");
  return *info;
}

// ---------------------------------------------------------------------------

TComponent::TComponent(TComponent* owner) {
  // The owner's Notification runs from here, before the derived parts of this component are built:
  // a handler may keep the pointer but must not yet use it as the derived class.
  if (owner) owner->InsertComponent(this);
}

TComponent::~TComponent() {
  // Free() ran this already with the whole object alive; a plain delete
  // still must not leave dangling links behind.
  TComponent::BeforeDestruction();
}

// Can run twice, from Free and from the destructor; the second run finds empty lists and no owner.
// The order counts: the tree is marked first, then outside listeners hear, then owned components
// go, and last the owner is told and lets go.
void TComponent::BeforeDestruction() {
  Destroying();
  NotifyFreeListeners();
  DestroyComponents();
  if (FOwner) FOwner->RemoveComponent(this);
}

TComponent* TComponent::Components(Integer index) const {
  if (index < 0 || index >= ComponentCount()) ListError("List index out of bounds", index);
  return FComponents[static_cast<size_t>(index)];
}

TComponent* TComponent::FindComponent(const AnsiString& name) const {
  // Many components may have no name, so an empty one must not match the first of them.
  if (name.empty()) return nullptr;
  for (TComponent* c : FComponents)
    if (SameName(c->FName, name)) return c;
  return nullptr;
}

Integer TComponent::ComponentIndex() const {
  if (!FOwner) return -1;
  auto& list = FOwner->FComponents;
  return static_cast<Integer>(std::find(list.begin(), list.end(), this) - list.begin());
}

void TComponent::SetComponentIndex(Integer value) {
  Integer cur = ComponentIndex();
  if (cur < 0) return;
  auto& list = FOwner->FComponents;
  // A position out of range is pulled to the nearest end: in a list of 5, a value of 9 becomes 4.
  value = std::clamp(value, 0, static_cast<Integer>(list.size()) - 1);
  if (value == cur) return;
  list.erase(list.begin() + cur);
  // The position counts after the removal: moving index 1 to 3 in A B C D gives A C D B.
  list.insert(list.begin() + value, this);
}

void TComponent::SetName(const AnsiString& value) {
  if (FName == value) return;
  if (!value.empty() && !IsValidIdent(value))
    throw EComponentError("'" + value + "' is not a valid component name");
  // The owner checks the name against the siblings. Without an owner there are none, and the nil
  // component makes the check pass.
  if (FOwner)
    FOwner->ValidateRename(this, FName, value);
  else
    ValidateRename(nullptr, FName, value);
  FName = value;
}

void TComponent::ValidateRename(TComponent* component, const AnsiString& curName, const AnsiString& newName) {
  // A change of case alone is let through, as it cannot create a new clash.
  if (component && !newName.empty() && !SameName(curName, newName)) {
    TComponent* other = FindComponent(newName);
    if (other && other != component) throw EComponentError("A component named " + newName + " already exists");
  }
}

void TComponent::InsertComponent(TComponent* component) {
  if (!component) throw EComponentError("Cannot insert a nil component");
  if (component->FOwner == this) return;
  // Both checks come before the old owner lets go, so a refused component stays where it was.
  ValidateInsert(component);
  ValidateRename(component, AnsiString(), component->FName);
  if (component->FOwner) component->FOwner->RemoveComponent(component);
  Insert(component);
  if (FComponentState.Contains(csDesigning)) component->SetDesigning(true);
  // The component is in the list by now, so Notification, which walks the list, tells it of its
  // own insertion too.
  Notification(component, opInsert);
}

void TComponent::RemoveComponent(TComponent* component) {
  if (!component || component->FOwner != this) return;
  // Told while the component is still listed and owned, so handlers can still see where it
  // belonged; the links go afterwards.
  Notification(component, opRemove);
  Remove(component);
}

void TComponent::Insert(TComponent* component) {
  FComponents.push_back(component);
  component->FOwner = this;
}

void TComponent::Remove(TComponent* component) {
  EraseValue(FComponents, component);
  component->FOwner = nullptr;
}

void TComponent::DestroyComponents() {
  // Tests the list afresh each time because freeing one component may take others with it. The
  // last one added goes first, and it is unlinked before Free so that its BeforeDestruction finds
  // no owner to call back.
  while (!FComponents.empty()) {
    TComponent* c = FComponents.back();
    // Components that asked to hear of frees also hear of their siblings'.
    if (c->FComponentState.Contains(csFreeNotification))
      RemoveComponent(c);
    else
      Remove(c);
    Free(c);
  }
}

void TComponent::Destroying() {
  // The mark also ends the walk when Destroying comes again, from the destructor or from an owner
  // further up.
  if (FComponentState.Contains(csDestroying)) return;
  // Owned components first: one that another thread can still reach leaves
  // its table before any state of this component changes.
  for (TComponent* c : FComponents) c->Destroying();
  FComponentState.Include(csDestroying);
}

void TComponent::Notification(TComponent* component, TOperation operation) {
  // Drops the links between the two in both directions, so neither is left with a pointer to the
  // other.
  if (operation == opRemove && component) RemoveFreeNotification(component);
  // Children may leave the list while they are told, so walk it by index
  // from the end and keep the index inside the list.
  Integer i = ComponentCount() - 1;
  while (i >= 0) {
    FComponents[static_cast<size_t>(i)]->Notification(component, operation);
    --i;
    // If the call at index 4 of 5 leaves just 2 children, the index falls from 3 to 1, the last
    // one that still exists.
    if (i >= ComponentCount()) i = ComponentCount() - 1;
  }
}

void TComponent::FreeNotification(TComponent* component) {
  if (!component || component == this) return;
  // Components with the same owner hear of each other through that owner's Notification, so only
  // the others need an entry. The flag below is set in both cases and makes DestroyComponents
  // announce the removal.
  if (!FOwner || component->FOwner != FOwner) {
    if (std::find(FFreeNotifies.begin(), FFreeNotifies.end(), component) == FFreeNotifies.end()) {
      FFreeNotifies.push_back(component);
      // The link is kept on both sides, so whichever is freed first clears it. A adds B, B adds A,
      // and A then finds B already listed, which ends the recursion.
      component->FreeNotification(this);
    }
  }
  FComponentState.Include(csFreeNotification);
}

void TComponent::RemoveFreeNotification(TComponent* component) {
  if (!component) return;
  RemoveNotification(component);
  component->RemoveNotification(this);
}

void TComponent::RemoveNotification(TComponent* component) { EraseValue(FFreeNotifies, component); }

void TComponent::NotifyFreeListeners() {
  while (!FFreeNotifies.empty()) {
    TComponent* c = FFreeNotifies.back();
    // Taken out before the call, so the loop moves on whatever the handler does to the list, and
    // the listener is not told twice by this entry.
    FFreeNotifies.pop_back();
    c->Notification(this, opRemove);
  }
}

void TComponent::Loaded() { FComponentState.Exclude(csLoading); }

void TComponent::SetDesigning(bool value, bool setChildren) {
  if (value)
    FComponentState.Include(csDesigning);
  else
    FComponentState.Exclude(csDesigning);
  if (setChildren)
    for (TComponent* c : FComponents) c->SetDesigning(value);
}

void TComponent::SetLoading(bool value) {
  if (value)
    FComponentState.Include(csLoading);
  else
    FComponentState.Exclude(csLoading);
}

// Without a COM object behind the component nothing is counted, and -1 says so.
Integer TComponent::ObjAddRef() { return FVCLComObject ? FVCLComObject->_AddRef() : -1; }

Integer TComponent::ObjRelease() { return FVCLComObject ? FVCLComObject->_Release() : -1; }

HRESULT TComponent::ObjQueryInterface(const TGUID& iid, void** obj) {
  if (FVCLComObject) return FVCLComObject->QueryInterface(iid, obj);
  return QueryOwnInterface(this, iid, obj);
}

// ---------------------------------------------------------------------------

TList::~TList() { Clear(); }

void TList::Error(Integer index) { ListError("List index out of bounds", index); }

void TList::SetCount(Integer value) {
  // Shrinking goes through Delete from the end, so Notify hears of each item that is not nil.
  // Growing fills with nil and notifies nobody.
  if (value < 0) ListError("List count out of bounds", value);
  while (Count() > value) Delete(Count() - 1);
  // After the deletes the sizes differ only when the list grows: going from 2 to 5 counts one
  // change, from 5 to 2 three, one per Delete.
  if (static_cast<size_t>(value) != FList.size()) ++FChangeCount;
  FList.resize(static_cast<size_t>(value), nullptr);
}

void TList::SetCapacity(Integer value) {
  if (value < Count()) ListError("List capacity out of bounds", value);
  if (static_cast<size_t>(value) > FList.capacity())
    FList.reserve(static_cast<size_t>(value));
  else
    FList.shrink_to_fit();
}

void TList::SetItems(Integer index, void* item) {
  CheckIndex(index);
  void* old = FList[static_cast<size_t>(index)];
  // Without this an owning list would free the very object it goes on holding.
  if (old == item) return;
  ++FChangeCount;
  // The new item is in place before the old one is reported, because an owning list frees the old
  // one in Notify and must not still hold it.
  FList[static_cast<size_t>(index)] = item;
  if (old) Notify(old, lnDeleted);
  if (item) Notify(item, lnAdded);
}

Integer TList::Add(void* item) {
  ++FChangeCount;
  FList.push_back(item);
  if (item) Notify(item, lnAdded);
  return Count() - 1;
}

void TList::Insert(Integer index, void* item) {
  if (index < 0 || index > Count()) Error(index);
  ++FChangeCount;
  FList.insert(FList.begin() + index, item);
  if (item) Notify(item, lnAdded);
}

void TList::Delete(Integer index) {
  CheckIndex(index);
  void* item = FList[static_cast<size_t>(index)];
  ++FChangeCount;
  // Out of the list before Notify, which may free the item.
  FList.erase(FList.begin() + index);
  if (item) Notify(item, lnDeleted);
}

Integer TList::Remove(void* item) {
  Integer index = IndexOf(item);
  if (index >= 0) Delete(index);
  return index;
}

void* TList::Extract(void* item) {
  Integer index = IndexOf(item);
  if (index < 0) return nullptr;
  ++FChangeCount;
  FList.erase(FList.begin() + index);
  // Reported as extracted, not deleted, so an owning list does not free the object; it passes to
  // the caller.
  Notify(item, lnExtracted);
  return item;
}

Integer TList::IndexOf(void* item) const {
  auto it = std::find(FList.begin(), FList.end(), item);
  return it == FList.end() ? -1 : static_cast<Integer>(it - FList.begin());
}

void TList::Exchange(Integer index1, Integer index2) {
  CheckIndex(index1);
  CheckIndex(index2);
  ++FChangeCount;
  std::swap(FList[static_cast<size_t>(index1)], FList[static_cast<size_t>(index2)]);
}

void TList::Move(Integer curIndex, Integer newIndex) {
  CheckIndex(curIndex);
  CheckIndex(newIndex);
  if (curIndex == newIndex) return;
  ++FChangeCount;
  void* item = FList[static_cast<size_t>(curIndex)];
  FList.erase(FList.begin() + curIndex);
  // newIndex is the item's final position, counted without the item. Nothing enters or leaves the
  // list, so Notify is not called.
  FList.insert(FList.begin() + newIndex, item);
}

void TList::Pack() {
  ++FChangeCount;
  // Closes the gaps and keeps the order: nil, A, nil, B becomes A, B.
  FList.erase(std::remove(FList.begin(), FList.end(), nullptr), FList.end());
}

void TList::Clear() {
  SetCount(0);
  FList.shrink_to_fit();
}

// Cleared here although the base does it too: once ~TList runs, Notify no longer reaches this
// class and owned objects would not be freed.
TObjectList::~TObjectList() { Clear(); }

void TObjectList::Notify(void* item, TListNotification action) {
  if (FOwnsObjects && action == lnDeleted) Free(static_cast<TObject*>(item));
}

// ---------------------------------------------------------------------------

TCollectionItem::TCollectionItem(TCollection* collection) {
  // The collection's Notify runs inside this constructor, when the item's derived parts do not
  // exist yet.
  if (collection) collection->InsertItem(this);
}

TCollectionItem::~TCollectionItem() { SetCollection(nullptr); }

// Leaves the collection while the item is whole. The destructor repeats it for a plain delete, and
// after Free finds FCollection already nil.
void TCollectionItem::BeforeDestruction() { SetCollection(nullptr); }

void TCollectionItem::SetCollection(TCollection* value) {
  if (FCollection == value) return;
  if (FCollection) FCollection->RemoveItem(this);
  if (value) value->InsertItem(this);
}

Integer TCollectionItem::Index() const {
  if (!FCollection) return -1;
  auto& items = FCollection->FItems;
  return static_cast<Integer>(std::find(items.begin(), items.end(), this) - items.begin());
}

void TCollectionItem::SetIndex(Integer value) {
  if (FCollection) FCollection->MoveItem(this, value);
}

TPersistent* TCollectionItem::GetOwner() { return FCollection; }

void TCollectionItem::Changed(bool allItems) {
  // Dropped silently while an update is open, because the closing EndUpdate reports the whole
  // collection once.
  if (!FCollection || FCollection->FUpdateCount != 0) return;
  FCollection->Update(allItems ? nullptr : this);
}

TCollection::~TCollection() {
  // Keeps Update from being called during destruction: the pair inside Clear raises the count to 2
  // and brings it back to 1, not to 0.
  FUpdateCount = 1;
  Clear();
}

void TCollection::CheckIndex(Integer index) const {
  if (index < 0 || index >= Count()) ListError("List index out of bounds", index);
}

TCollectionItem* TCollection::Items(Integer index) const {
  CheckIndex(index);
  return FItems[static_cast<size_t>(index)];
}

TCollectionItem* TCollection::Add() {
  if (!FItemClass) throw EInvalidOperation("Collection has no item class");
  return FItemClass(this);
}

TCollectionItem* TCollection::Insert(Integer index) {
  // Checked first so a bad index leaves no stray item behind.
  if (index < 0 || index > Count()) ListError("List index out of bounds", index);
  TCollectionItem* item = Add();
  // Add puts the new item at the end, and this moves it to the wanted place.
  item->SetIndex(index);
  return item;
}

void TCollection::Delete(Integer index) {
  TCollectionItem* item = Items(index);
  // Sent while the item is still listed. Free then makes the item leave through RemoveItem, so
  // cnExtracting follows cnDeleting.
  Notify(item, cnDeleting);
  Free(item);
}

void TCollection::Clear() {
  if (FItems.empty()) return;
  // Each Free takes its item out through RemoveItem, which shrinks the list and would call Update
  // every time; the open update turns that into one call at the end. The catch closes it too, or
  // the count would stay raised and mute later changes.
  BeginUpdate();
  try {
    while (!FItems.empty()) Free(FItems.back());
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

TCollectionItem* TCollection::FindItemID(Integer id) const {
  for (TCollectionItem* item : FItems)
    if (item->FID == id) return item;
  return nullptr;
}

void TCollection::Assign(TPersistent* source) {
  auto* other = dynamic_cast<TCollection*>(source);
  if (!other) {
    // A source that is no collection gets the chance to write itself here through AssignTo;
    // otherwise this throws, for nil as well.
    TPersistent::Assign(source);
    return;
  }
  // Clearing first would destroy the very items that are to be copied.
  if (other == this) return;
  BeginUpdate();
  try {
    Clear();
    for (TCollectionItem* item : other->FItems) Add()->Assign(item);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TCollection::EndUpdate() {
  // The floor of 0 makes a surplus EndUpdate harmless to the count. With nested pairs Changed
  // calls Update only when the outermost one closes.
  if (FUpdateCount > 0) --FUpdateCount;
  Changed();
}

void TCollection::Changed() {
  if (FUpdateCount == 0) Update(nullptr);
}

void TCollection::InsertItem(TCollectionItem* item) {
  FItems.push_back(item);
  item->FCollection = this;
  // Ids count up and are not reused, unlike indexes: after 0, 1, 2 with 1 removed, the next item
  // gets 3.
  item->FID = FNextID++;
  Notify(item, cnAdded);
  Changed();
}

void TCollection::RemoveItem(TCollectionItem* item) {
  // Called before the item is taken out, so its Index is still valid in the handler.
  Notify(item, cnExtracting);
  EraseValue(FItems, item);
  item->FCollection = nullptr;
  Changed();
}

void TCollection::MoveItem(TCollectionItem* item, Integer newIndex) {
  Integer cur = item->Index();
  // Comes before the range check, so a move to the item's own place returns without an Update.
  if (cur < 0 || cur == newIndex) return;
  CheckIndex(newIndex);
  FItems.erase(FItems.begin() + cur);
  FItems.insert(FItems.begin() + newIndex, item);
  // The items in between have shifted as well, so the whole collection is reported, not just this
  // item.
  item->Changed(true);
}

}  // namespace plat
