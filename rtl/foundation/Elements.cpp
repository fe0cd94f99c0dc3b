#include "Elements.h"

#include <algorithm>

#include "CodePage.h"
#include "Collation.h"
#include "MREWSync.h"

namespace qrv {

namespace {

// Every collection of the process, in registration order. Made on first use
// and never freed, so collections destroyed late in the process still find
// it.
struct TCollectionRegistry {
  plat::TMREWSync Lock;
  std::vector<TElementCollection*> Collections;
};

TCollectionRegistry& Registry() {
  static auto* registry = new TCollectionRegistry;
  return *registry;
}

void EnterCollection(TElementCollection* collection) {
  TCollectionRegistry& r = Registry();
  plat::TMREWWriteGuard guard(r.Lock);
  if (std::find(r.Collections.begin(), r.Collections.end(), collection) == r.Collections.end())
    r.Collections.push_back(collection);
}

void LeaveCollection(TElementCollection* collection) {
  TCollectionRegistry& r = Registry();
  plat::TMREWWriteGuard guard(r.Lock);
  std::erase(r.Collections, collection);
  if (r.Collections.empty()) r.Collections.shrink_to_fit();
}

[[noreturn]] void IndexError(Integer index) {
  throw plat::EListError("List index out of bounds (" + std::to_string(index) + ")");
}

bool StartsWithIgnoringAsciiCase(const AnsiString& text, const AnsiString& prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char a = text[i], b = prefix[i];
    if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 32);
    if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 32);
    if (a != b) return false;
  }
  return true;
}

bool IsDesigning(const TComponent* component) {
  return component && component->ComponentState().Contains(plat::csDesigning);
}

}  // namespace

// ---------------------------------------------------------------- TElement

TElement::TElement(TComponent* owner) : TProjectComponent(owner) {}

TElement::~TElement() { SetCollection(nullptr); }

const plat::TClassInfo& TElement::ClassInfo() {
  static const plat::TClassInfo info("TElement", nullptr, &plat::CreateInstanceOf<TElement>);
  return info;
}

void TElement::SetCollection(TElementCollection* value) {
  if (value == FCollection) return;
  if (FCollection) FCollection->RemoveElement(this);
  if (value) value->InsertElement(this);
}

Integer TElement::GetIndex() const { return FCollection ? FCollection->IndexOf(this) : -1; }

void TElement::SetIndex(Integer value) {
  Integer current = GetIndex();
  if (current < 0 || value == current) return;
  FCollection->MoveElement(this, value);
  Changed(true);
}

UnicodeString TElement::GetDisplayName() const { return plat::AnsiToUnicode(Name()); }

void TElement::SetDisplayName(const UnicodeString&) { Changed(false); }

AnsiString TElement::GetPropName() const {
  if (!FCollection) return "Element";
  AnsiString name = FCollection->PropName();
  if (!name.empty() && (name.back() == 'S' || name.back() == 's')) name.pop_back();
  return name;
}

void TElement::SetName(const AnsiString& value) {
  TProjectComponent::SetName(value);
  if (IsDesigning(GetParentComponent())) Changed(false);
}

TComponent* TElement::GetParentComponent() const { return FCollection ? FCollection->Parent() : nullptr; }

void TElement::SetParentComponent(TComponent* value) { SetCollection(TElementCollection::FindByParent(value)); }

void TElement::Changed(bool allElements) {
  if (FCollection) FCollection->Changed(allElements ? nullptr : this);
}

// ---------------------------------------------------------------- TElementCollection

TElementCollection::TElementCollection(TComponent* parent, TElementClass elementClass)
    : FElementClass(elementClass ? elementClass : &TElement::ClassInfo()), FParent(parent) {
  EnterCollection(this);
}

TElementCollection::~TElementCollection() {
  FUpdateCount = 1;  // no notifications while the elements go
  FDesignerHandle = 0;
  try {
    Clear();
  } catch (...) {
    // a destructor of an element failed; the registry must still be left
  }
  LeaveCollection(this);
}

TElementCollection* TElementCollection::FindByParent(const TComponent* parent) {
  TCollectionRegistry& r = Registry();
  plat::TMREWReadGuard guard(r.Lock);
  for (TElementCollection* c : r.Collections)
    if (c->FParent == parent) return c;
  return nullptr;
}

TElement* TElementCollection::GetElement(Integer index) const {
  if (index < 0 || index >= Count()) IndexError(index);
  return FElements[static_cast<size_t>(index)];
}

void TElementCollection::SetElement(Integer index, TElement* value) { GetElement(index)->Assign(value); }

Integer TElementCollection::IndexOf(const TElement* element) const {
  auto it = std::find(FElements.begin(), FElements.end(), element);
  return it == FElements.end() ? -1 : static_cast<Integer>(it - FElements.begin());
}

void TElementCollection::InsertElement(TElement* element) {
  if (!element->ClassType().InheritsFrom(FElementClass)) throw plat::EListError("Invalid property value");
  FElements.push_back(element);
  element->FCollection = this;
  element->FID = FNextID++;
  Changed(nullptr);
}

void TElementCollection::RemoveElement(TElement* element) {
  std::erase(FElements, element);
  element->FCollection = nullptr;
  TComponent* owner = FParent ? FParent->Owner() : nullptr;
  if (owner && owner->ComponentState().Contains(plat::csDestroying)) return;
  Changed(nullptr);
}

void TElementCollection::MoveElement(TElement* element, Integer newIndex) {
  if (newIndex < 0 || newIndex >= Count()) IndexError(newIndex);
  Integer current = IndexOf(element);
  FElements.erase(FElements.begin() + current);
  FElements.insert(FElements.begin() + newIndex, element);
}

TElement* TElementCollection::Add() {
  auto* element = dynamic_cast<TElement*>(FElementClass->Create(nullptr));
  if (!element) throw plat::EListError("Invalid property value");
  try {
    element->SetCollection(this);
  } catch (...) {
    plat::Free(element);
    throw;
  }
  return element;
}

void TElementCollection::Assign(plat::TPersistent* source) {
  auto* other = dynamic_cast<TElementCollection*>(source);
  if (!other) {
    plat::TPersistent::Assign(source);
    return;
  }
  BeginUpdate();
  try {
    Clear();
    for (TElement* element : other->FElements) Add()->Assign(element);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TElementCollection::EndUpdate() {
  --FUpdateCount;
  Changed(nullptr);
}

void TElementCollection::Changed(TElement* element) {
  if (FUpdateCount != 0 || FUpdating) return;
  FUpdating = true;
  try {
    Update(element);
    if (FOnChange) FOnChange(this, element);
  } catch (...) {
    FUpdating = false;
    throw;
  }
  FUpdating = false;
}

void TElementCollection::Clear() {
  if (FElements.empty()) return;
  BeginUpdate();
  try {
    while (!FElements.empty()) plat::Free(FElements.back());  // each destructor removes its element
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

TElement* TElementCollection::FindElement(const AnsiString& ident) const {
  if (ident.empty()) return nullptr;
  for (TElement* element : FElements)
    if (plat::AnsiSameText(element->Name(), ident)) return element;
  return nullptr;
}

TElement* TElementCollection::FindElementID(Integer id) const {
  for (TElement* element : FElements)
    if (element->ID() == id) return element;
  return nullptr;
}

void TElementCollection::GetChildren(const std::function<void(TComponent*)>& proc, TComponent* root) const {
  for (TElement* element : FElements)
    if (element->Owner() == root) proc(element);
}

void TElementCollection::RenameElements(const AnsiString& oldName, const AnsiString& newName) {
  if (!IsDesigning(FParent)) return;
  for (TElement* element : std::vector<TElement*>(FElements)) {
    const AnsiString& name = element->Name();
    if (element->Owner() != FParent->Owner() || name.size() <= oldName.size() ||
        !StartsWithIgnoringAsciiCase(name, oldName))
      continue;
    try {
      element->SetName(newName + name.substr(oldName.size()));
    } catch (const plat::Exception&) {
      // a taken or bad name: the element keeps its old one
    }
  }
}

AnsiString TElementCollection::GetNamePath() {
  AnsiString path = ClassName();
  if (!FParent) return path;
  AnsiString ownerPath = FParent->GetNamePath();
  if (!ownerPath.empty() && !FPropName.empty()) return ownerPath + "." + FPropName;
  return path;
}

UnicodeString TElementCollection::GetElementAttr(Integer, Integer elementIndex) const {
  return GetElement(elementIndex)->GetDisplayName();
}

namespace Elements {

void Register() { plat::RegisterClass(TElement::ClassInfo()); }

}  // namespace Elements

}  // namespace qrv
