// A field of a script table made in a test: the script's field class, its
// name and size, attached to the table before it opens.
#pragma once
#include "StaticSet.h"
#include "SysTypes.h"

namespace qrv::abl::test {

template <class F>
F* AddTableField(TStaticSet* set, const char* name, plat::Integer size = 0) {
  auto* field = plat::Construct<F>(set);
  field->SetFieldName(name);
  if (size > 0) field->SetSize(size);
  field->SetDataSet(set);
  return field;
}

}  // namespace qrv::abl::test
