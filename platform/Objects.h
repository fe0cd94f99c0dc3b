// The root object of the system's classes and the Pascal construction
// protocol: virtual calls that belong to construction or destruction go
// through AfterConstruction/BeforeDestruction, called by Construct/Free.
#pragma once
#include "SysUtils.h"
#include <utility>

namespace plat {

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

}  // namespace plat
