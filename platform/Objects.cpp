#include "Objects.h"

namespace plat {

TObject::~TObject() = default;

bool TObject::InheritsFromName(const AnsiString& name) const {
  return ClassName() == name;
}

void Free(TObject* obj) {
  if (!obj) return;
  obj->BeforeDestruction();
  delete obj;
}

}  // namespace plat
