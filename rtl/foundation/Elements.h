// Named elements: components kept in an ordered, typed collection owned by
// another component (the fields of a data manager, the grid columns of the
// framework). The collection hands out running identifiers that are never
// reused and notifies its owner of changes; every collection of the process
// is entered in one registry so that an element can find the collection of
// its parent component.
#pragma once
#include "Objects.h"
#include "PrjObjects.h"
#include "SysTypes.h"

#include <functional>
#include <vector>

namespace qrv {

using plat::AnsiString;
using plat::Integer;
using plat::TComponent;
using plat::UnicodeString;

class TElementCollection;

// The class reference of TElement and its descendants.
using TElementClass = const plat::TClassInfo*;

class TElement : public TProjectComponent {
 public:
  explicit TElement(TComponent* owner = nullptr);
  ~TElement() override;

  // The descriptor of TElement; a descendant declares its own (with
  // TElement's as parent) and answers it from ClassType.
  static const plat::TClassInfo& ClassInfo();
  virtual const plat::TClassInfo& ClassType() const { return ClassInfo(); }

  TElementCollection* Collection() const { return FCollection; }
  void SetCollection(TElementCollection* value);
  Integer ID() const { return FID; }
  // The position in the collection, -1 without one.
  Integer GetIndex() const;
  Integer Index() const { return GetIndex(); }
  // Moves the element within its collection (announcing the change when it
  // moved); a bad index raises the list's error.
  virtual void SetIndex(Integer value);
  virtual UnicodeString GetDisplayName() const;
  // Does not rename; only announces a change of this element.
  virtual void SetDisplayName(const UnicodeString& value);
  // The collection's property name without a final "s" ("Fields" gives
  // "Field"); "Element" without a collection.
  AnsiString GetPropName() const;

  void SetName(const AnsiString& value) override;
  AnsiString GetNamePath() override { return Name(); }
  TComponent* GetParentComponent() const;
  // Attaches the element to the first registered collection of value.
  void SetParentComponent(TComponent* value);
  bool HasParent() const { return true; }

 protected:
  // Tells the collection this element (or, with allElements, all) changed.
  void Changed(bool allElements);

 private:
  friend class TElementCollection;
  TElementCollection* FCollection = nullptr;
  Integer FID = 0;
};

using TElementChangeEvent = std::function<void(TElementCollection* collection, TElement* element)>;

class TElementCollection : public plat::TPersistent {
 public:
  TElementCollection(TComponent* parent, TElementClass elementClass);
  ~TElementCollection() override;

  TElementClass ElementClass() const { return FElementClass; }
  TComponent* Parent() const { return FParent; }
  Integer Count() const { return static_cast<Integer>(FElements.size()); }
  // EListError for a bad index.
  TElement* GetElement(Integer index) const;
  TElement* Elements(Integer index) const { return GetElement(index); }
  // Assigns value to the element at index; the element object stays.
  void SetElement(Integer index, TElement* value);
  Integer IndexOf(const TElement* element) const;

  // A new element of ElementClass, owned by the collection.
  TElement* Add();
  void Assign(plat::TPersistent* source) override;
  void BeginUpdate() { ++FUpdateCount; }
  void EndUpdate();
  // Notifies Update, OnChange (element nil: all elements) unless updates
  // are suspended or a notification is under way.
  void Changed(TElement* element);
  void Clear();

  // Name ignoring case; nil for an empty name or none.
  TElement* FindElement(const AnsiString& ident) const;
  TElement* FindElementID(Integer id) const;
  // Calls proc for each element whose owner is root, in order.
  void GetChildren(const std::function<void(TComponent*)>& proc, TComponent* root) const;
  // At design time, renames elements that carry the parent's old name as a
  // prefix; failed renames are passed over.
  void RenameElements(const AnsiString& oldName, const AnsiString& newName);

  // The name of the owner's property that holds this collection. Owners
  // built in code set it (there is no property information to search).
  const AnsiString& GetPropName() const { return FPropName; }
  const AnsiString& PropName() const { return FPropName; }
  void SetPropName(const AnsiString& value) { FPropName = value.substr(0, 255); }
  AnsiString GetNamePath() override;
  plat::TPersistent* GetOwner() override { return FParent; }

  const TElementChangeEvent& OnChange() const { return FOnChange; }
  void SetOnChange(TElementChangeEvent value) { FOnChange = std::move(value); }
  // Design-time editors do not exist here: the handle stays 0 and no
  // designer message is ever sent.
  plat::NativeInt DesignerHandle() const { return FDesignerHandle; }

  Integer GetAttrCount() const { return 0; }
  AnsiString GetAttr(Integer index) const { return AnsiString(); }
  UnicodeString GetElementAttr(Integer index, Integer elementIndex) const;

  virtual void InsertElement(TElement* element);
  virtual void RemoveElement(TElement* element);
  virtual void Update(TElement* element) {}
  virtual void AddAllElements() {}

  // The first registered collection whose parent is parent, or nil.
  static TElementCollection* FindByParent(const TComponent* parent);

 private:
  friend class TElement;
  void MoveElement(TElement* element, Integer newIndex);

  TElementClass FElementClass = nullptr;
  std::vector<TElement*> FElements;
  Integer FUpdateCount = 0;
  Integer FNextID = 0;
  AnsiString FPropName;
  TComponent* FParent = nullptr;
  TElementChangeEvent FOnChange;
  plat::NativeInt FDesignerHandle = 0;
  bool FUpdating = false;
};

namespace Elements {
// Makes TElement known to the class table by name.
void Register();
}  // namespace Elements

}  // namespace qrv
