// The root object of the system's classes and the Pascal construction
// protocol: virtual calls that belong to construction or destruction go
// through AfterConstruction/BeforeDestruction, called by Construct/Free.
// Beside it: persistent objects, components with owners and names, class
// descriptors, pointer lists, collections and small sets over enumerations.
#pragma once
#include "SysUtils.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace plat {

struct TGUID;
struct IInterface;
using HRESULT = int32_t;  // the codes live in Com.h

class TObject {
 public:
  TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;
  virtual ~TObject();

  // Class name without namespaces ("TAnsiStrings").
  virtual AnsiString ClassName() const { return ShortTypeName(typeid(*this)); }
  virtual void AfterConstruction() {}
  virtual void BeforeDestruction() {}
  bool InheritsFromName(const AnsiString& name) const;
  // Looks the interface up in the object's own interface table (no
  // forwarding to a controller); on success obj holds a counted reference.
  // Classes built with TInterfaced fill the table; a plain object has none.
  virtual bool GetInterface(const TGUID& iid, void** obj);
};

// Creates an object and runs its AfterConstruction, where virtual calls
// reach the most derived class.
template <class T, class... Args>
T* Construct(Args&&... args) {
  T* obj = new T(std::forward<Args>(args)...);
  try {
    obj->AfterConstruction();
  } catch (...) {
    delete obj;
    throw;
  }
  return obj;
}

// Runs BeforeDestruction and deletes; nil is allowed.
void Free(TObject* obj);

template <class T>
void FreeAndNil(T*& obj) {
  T* tmp = obj;
  obj = nullptr;
  Free(tmp);
}

// Objects that a script host lends to scripts without owning them (nodes of
// a tree, streams) carry a mark; when a marked object dies its destructor
// reports its address here, and every hook a host added learns that the
// address no longer names a live object. A hook runs on the thread that
// frees the object and must not free anything itself. Hooks are added once
// per host library and never taken out.
using TLentObjectHook = void (*)(const void* obj);
// False when the table of hooks is full (it holds a few, one per host).
bool AddLentObjectHook(TLentObjectHook hook);
void LentObjectFreed(const void* obj);

// The mark for classes other than streams and nodes whose objects a host
// may lend (records' relations, their sectors): the class calls
// ReportLentEnd with its TObject address as the first step of its end.
// Sessions on several threads may lend the same object, so the mark is
// atomic.
class TLendable {
 public:
  void MarkLent() { FLent.store(true); }
  bool IsLent() const { return FLent.load(); }

 protected:
  void ReportLentEnd(const void* self) {
    if (FLent.exchange(false)) LentObjectFreed(self);
  }

 private:
  std::atomic<bool> FLent{false};
};

// Owns an object and frees it through Free, so BeforeDestruction runs.
struct TObjectDeleter {
  void operator()(TObject* obj) const { Free(obj); }
};
template <class T>
using TOwned = std::unique_ptr<T, TObjectDeleter>;

QRV_DECLARE_EXCEPTION(EFilerError, Exception);
QRV_DECLARE_EXCEPTION(EClassNotFound, EFilerError);

// Raises EListError "what (value)", as every list does for a bad index,
// count or capacity.
[[noreturn]] void ListError(const char* what, Integer value);

// ---------------------------------------------------------------------------
// TSet: a set over an enumeration whose values lie in 0..Size-1.

template <class E, unsigned Size = 64>
class TSet {
  static_assert(std::is_enum_v<E>, "TSet holds values of an enumeration");
  static constexpr unsigned kWords = (Size + 63) / 64;

 public:
  constexpr TSet() = default;
  constexpr TSet(std::initializer_list<E> items) {
    for (E e : items) Include(e);
  }

  constexpr TSet& Include(E e) {
    FBits[WordOf(e)] |= Bit(e);
    return *this;
  }
  constexpr TSet& Exclude(E e) {
    FBits[WordOf(e)] &= ~Bit(e);
    return *this;
  }
  constexpr bool Contains(E e) const { return (FBits[WordOf(e)] & Bit(e)) != 0; }
  constexpr bool Empty() const {
    for (auto w : FBits)
      if (w) return false;
    return true;
  }
  constexpr unsigned Count() const {
    unsigned n = 0;
    for (auto w : FBits) n += static_cast<unsigned>(__builtin_popcountll(w));
    return n;
  }
  constexpr void Clear() { *this = TSet(); }

  constexpr TSet operator+(const TSet& o) const { return Combine(o, [](uint64_t a, uint64_t b) { return a | b; }); }
  constexpr TSet operator-(const TSet& o) const { return Combine(o, [](uint64_t a, uint64_t b) { return a & ~b; }); }
  constexpr TSet operator*(const TSet& o) const { return Combine(o, [](uint64_t a, uint64_t b) { return a & b; }); }
  constexpr TSet operator+(E e) const { return TSet(*this).Include(e); }
  constexpr TSet operator-(E e) const { return TSet(*this).Exclude(e); }
  constexpr TSet& operator+=(const TSet& o) { return *this = *this + o; }
  constexpr TSet& operator-=(const TSet& o) { return *this = *this - o; }
  constexpr TSet& operator*=(const TSet& o) { return *this = *this * o; }
  constexpr TSet& operator+=(E e) { return Include(e); }
  constexpr TSet& operator-=(E e) { return Exclude(e); }
  // a <= b: every element of a is in b.
  constexpr bool operator<=(const TSet& o) const { return (*this - o).Empty(); }
  constexpr bool operator==(const TSet&) const = default;

 private:
  static constexpr unsigned Index(E e) {
    auto v = static_cast<std::underlying_type_t<E>>(e);
    if (v < 0 || static_cast<unsigned>(v) >= Size) throw EInvalidArgument("Set element out of range");
    return static_cast<unsigned>(v);
  }
  static constexpr unsigned WordOf(E e) { return Index(e) / 64; }
  static constexpr uint64_t Bit(E e) { return uint64_t{1} << (Index(e) % 64); }
  template <class Op>
  constexpr TSet Combine(const TSet& o, Op op) const {
    TSet r;
    for (unsigned i = 0; i < kWords; ++i) r.FBits[i] = op(FBits[i], o.FBits[i]);
    return r;
  }

  uint64_t FBits[kWords] = {};
};

// ---------------------------------------------------------------------------
// TPersistent: objects that can copy their state from one another.

class TPersistent : public TObject {
 public:
  // Copies source's state into this object; classes that know the source
  // override it, others let the source try AssignTo. Raises EConvertError
  // "Cannot assign a X to a Y" when neither side knows the other.
  virtual void Assign(TPersistent* source);
  virtual TPersistent* GetOwner() { return nullptr; }
  virtual AnsiString GetNamePath() { return ClassName(); }

 protected:
  virtual void AssignTo(TPersistent* dest);
  [[noreturn]] void AssignError(TPersistent* source);
};

// ---------------------------------------------------------------------------
// Class descriptors: what the system keeps as class references. A descriptor
// knows the class name, its parent's descriptor and how to make an instance.

class TComponent;

class TClassInfo {
 public:
  using TCreateFunc = TObject* (*)(TComponent* owner);

  TClassInfo(AnsiString name, const TClassInfo* parent, TCreateFunc create)
      : FName(std::move(name)), FParent(parent), FCreate(create) {}
  TClassInfo(const TClassInfo&) = delete;
  TClassInfo& operator=(const TClassInfo&) = delete;

  const AnsiString& ClassName() const { return FName; }
  const TClassInfo* ClassParent() const { return FParent; }
  bool InheritsFrom(const TClassInfo* other) const;
  // A new instance (through Construct); raises EInvalidOperation for an
  // abstract class, which has no create function.
  TObject* Create(TComponent* owner = nullptr) const;

 private:
  AnsiString FName;
  const TClassInfo* FParent = nullptr;
  TCreateFunc FCreate = nullptr;
};

// The create function of a descriptor for T: components receive the owner.
template <class T>
TObject* CreateInstanceOf(TComponent* owner) {
  if constexpr (std::is_constructible_v<T, TComponent*>)
    return Construct<T>(owner);
  else
    return Construct<T>();
}

// The process-wide table of classes known by name (case-insensitive).
// Registering a second, different class under a taken name raises
// EFilerError; registering the same descriptor again does nothing.
void RegisterClass(const TClassInfo& info);
void UnRegisterClass(const TClassInfo& info);
// nil when the name is unknown.
const TClassInfo* GetClass(const AnsiString& name);
// EClassNotFound "Class X not found" when the name is unknown.
const TClassInfo& FindClass(const AnsiString& name);

// ---------------------------------------------------------------------------
// TComponent: an object with an owner that frees it, an ordered list of the
// components it owns and a name unique among its siblings.

enum TComponentStateItem {
  csLoading,
  csReading,
  csWriting,
  csDestroying,
  csDesigning,
  csAncestor,
  csUpdating,
  csFixups,
  csFreeNotification,
  csInline,
  csDesignInstance
};
using TComponentState = TSet<TComponentStateItem>;

enum TOperation { opInsert, opRemove };

class TComponent : public TPersistent {
 public:
  explicit TComponent(TComponent* owner = nullptr);
  ~TComponent() override;
  void BeforeDestruction() override;

  TComponent* Owner() const { return FOwner; }
  const AnsiString& Name() const { return FName; }
  // Raises EComponentError when the name is no identifier or a sibling
  // already has it (letter case ignored).
  virtual void SetName(const AnsiString& value);
  NativeInt Tag() const { return FTag; }
  void SetTag(NativeInt value) { FTag = value; }
  const TComponentState& ComponentState() const { return FComponentState; }

  Integer ComponentCount() const { return static_cast<Integer>(FComponents.size()); }
  // EListError "List index out of bounds (i)" for a bad index.
  TComponent* Components(Integer index) const;
  // The owned component of that name (letter case ignored), or nil.
  TComponent* FindComponent(const AnsiString& name) const;
  // Position among the owner's components; -1 without an owner.
  Integer ComponentIndex() const;
  void SetComponentIndex(Integer value);

  void InsertComponent(TComponent* component);
  void RemoveComponent(TComponent* component);
  // Frees the owned components, the last one first.
  void DestroyComponents();
  // Marks this component and its owned components as being destroyed. Free
  // reaches it before any destructor body runs, so an override can leave
  // tables that other threads search while the object is still whole.
  virtual void Destroying();

  // Asks component to tell this one (through Notification opRemove) when it
  // is freed; the request is mutual and works across owners.
  void FreeNotification(TComponent* component);
  void RemoveFreeNotification(TComponent* component);

  TPersistent* GetOwner() override { return FOwner; }
  AnsiString GetNamePath() override { return FName; }

  // Components built in code run this after their properties are set, as
  // streamed components did after loading.
  virtual void Loaded();
  void SetDesigning(bool value, bool setChildren = true);
  void SetLoading(bool value);

  // The interface policy of components: references are not counted (the
  // owner decides the life) unless a controlling COM object is linked, to
  // which counting and queries are then forwarded.
  virtual Integer ObjAddRef();
  virtual Integer ObjRelease();
  virtual HRESULT ObjQueryInterface(const TGUID& iid, void** obj);
  IInterface* VCLComObject() const { return FVCLComObject; }
  void SetVCLComObject(IInterface* value) { FVCLComObject = value; }

 protected:
  // Tells this component and, through it, every owned component that
  // component was inserted or is going away.
  virtual void Notification(TComponent* component, TOperation operation);
  virtual void ValidateRename(TComponent* component, const AnsiString& curName, const AnsiString& newName);
  virtual void ValidateInsert(TComponent* component) {}

  TComponentState FComponentState;

 private:
  void Insert(TComponent* component);
  void Remove(TComponent* component);
  void RemoveNotification(TComponent* component);
  void NotifyFreeListeners();

  TComponent* FOwner = nullptr;
  AnsiString FName;
  NativeInt FTag = 0;
  std::vector<TComponent*> FComponents;
  std::vector<TComponent*> FFreeNotifies;
  IInterface* FVCLComObject = nullptr;  // not counted: the controller owns this component
};

// ---------------------------------------------------------------------------
// TList: an ordered list of pointers.

enum TListNotification { lnAdded, lnExtracted, lnDeleted };
using TListSortCompare = Integer (*)(void* item1, void* item2);

class TList : public TObject {
 public:
  ~TList() override;

  Integer Count() const { return static_cast<Integer>(FList.size()); }
  // Shorter lists drop (and notify) the items past the end; longer lists
  // get nil items.
  void SetCount(Integer value);
  Integer Capacity() const { return static_cast<Integer>(FList.capacity()); }
  void SetCapacity(Integer value);

  void* Items(Integer index) const {
    CheckIndex(index);
    return FList[static_cast<size_t>(index)];
  }
  void SetItems(Integer index, void* item);
  void* First() const { return Items(0); }
  void* Last() const { return Items(Count() - 1); }

  Integer Add(void* item);
  void Insert(Integer index, void* item);
  void Delete(Integer index);
  // Deletes the first occurrence; answers its former index or -1.
  Integer Remove(void* item);
  // Takes the item out without deleting it; answers it, or nil.
  void* Extract(void* item);
  Integer IndexOf(void* item) const;
  void Exchange(Integer index1, Integer index2);
  void Move(Integer curIndex, Integer newIndex);
  // Removes the nil items.
  void Pack();
  virtual void Clear();
  // Stable order by compare (negative: item1 first).
  template <class Compare>
  void Sort(Compare compare) {
    ++FChangeCount;
    std::stable_sort(FList.begin(), FList.end(), [&](void* a, void* b) { return compare(a, b) < 0; });
  }
  void* const* List() const { return FList.data(); }
  // Grows with every change of the list's items or their order (never with
  // a change inside an item): a holder of something derived from the list,
  // such as an index by key, compares it to know whether that is still
  // good.
  UInt64 ChangeCount() const { return FChangeCount; }

 protected:
  virtual void Notify(void* item, TListNotification action) {}
  void CheckIndex(Integer index) const {
    if (index < 0 || index >= Count()) Error(index);
  }
  [[noreturn]] static void Error(Integer index);

 private:
  std::vector<void*> FList;
  UInt64 FChangeCount = 0;
};

// A list of objects that frees the objects it deletes when OwnsObjects.
class TObjectList : public TList {
 public:
  explicit TObjectList(bool ownsObjects = true) : FOwnsObjects(ownsObjects) {}
  ~TObjectList() override;

  TObject* Items(Integer index) const { return static_cast<TObject*>(TList::Items(index)); }
  void SetItems(Integer index, TObject* item) { TList::SetItems(index, item); }
  Integer Add(TObject* item) { return TList::Add(item); }
  void Insert(Integer index, TObject* item) { TList::Insert(index, item); }
  Integer Remove(TObject* item) { return TList::Remove(item); }
  TObject* Extract(TObject* item) { return static_cast<TObject*>(TList::Extract(item)); }
  Integer IndexOf(TObject* item) const { return TList::IndexOf(item); }
  bool OwnsObjects() const { return FOwnsObjects; }
  void SetOwnsObjects(bool value) { FOwnsObjects = value; }

 protected:
  void Notify(void* item, TListNotification action) override;

 private:
  bool FOwnsObjects = true;
};

// ---------------------------------------------------------------------------
// TCollection: an ordered set of items of one class; each item knows its
// collection, its position and an identifier that never changes.

class TCollection;
class TCollectionItem;
using TCollectionItemClass = TCollectionItem* (*)(TCollection* collection);

template <class T>
TCollectionItem* NewCollectionItem(TCollection* collection) {
  return Construct<T>(collection);
}

enum TCollectionNotification { cnAdded, cnExtracting, cnDeleting };

class TCollectionItem : public TPersistent {
 public:
  explicit TCollectionItem(TCollection* collection = nullptr);
  ~TCollectionItem() override;
  void BeforeDestruction() override;

  TCollection* Collection() const { return FCollection; }
  // Moves the item into another collection (or out of all with nil).
  virtual void SetCollection(TCollection* value);
  Integer ID() const { return FID; }
  Integer Index() const;
  // Moves the item to that position of its collection.
  virtual void SetIndex(Integer value);
  virtual AnsiString DisplayName() const { return ClassName(); }
  TPersistent* GetOwner() override;

 protected:
  // Tells the collection this item (or, with allItems, every item) changed.
  void Changed(bool allItems);

 private:
  friend class TCollection;
  TCollection* FCollection = nullptr;
  Integer FID = 0;
};

class TCollection : public TPersistent {
 public:
  explicit TCollection(TCollectionItemClass itemClass, TPersistent* owner = nullptr)
      : FItemClass(itemClass), FOwner(owner) {}
  ~TCollection() override;

  TCollectionItemClass ItemClass() const { return FItemClass; }
  TPersistent* Owner() const { return FOwner; }
  TPersistent* GetOwner() override { return FOwner; }
  Integer Count() const { return static_cast<Integer>(FItems.size()); }
  // EListError "List index out of bounds (i)" for a bad index.
  TCollectionItem* Items(Integer index) const;

  // A new item of ItemClass at the end, or at index.
  TCollectionItem* Add();
  TCollectionItem* Insert(Integer index);
  void Delete(Integer index);
  void Clear();
  TCollectionItem* FindItemID(Integer id) const;
  // Replaces the items by new ones assigned from source's items.
  void Assign(TPersistent* source) override;

  virtual void BeginUpdate() { ++FUpdateCount; }
  virtual void EndUpdate();
  Integer UpdateCount() const { return FUpdateCount; }

 protected:
  // item nil: the whole collection changed.
  virtual void Update(TCollectionItem* item) {}
  // cnAdded comes while a new item is still being built: an override may
  // look at its TCollectionItem part only.
  virtual void Notify(TCollectionItem* item, TCollectionNotification action) {}
  void Changed();

 private:
  friend class TCollectionItem;
  void InsertItem(TCollectionItem* item);
  void RemoveItem(TCollectionItem* item);
  void MoveItem(TCollectionItem* item, Integer newIndex);
  void CheckIndex(Integer index) const;

  TCollectionItemClass FItemClass = nullptr;
  TPersistent* FOwner = nullptr;
  std::vector<TCollectionItem*> FItems;
  Integer FNextID = 0;
  Integer FUpdateCount = 0;
};

}  // namespace plat
