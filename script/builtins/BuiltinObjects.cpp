#include "BuiltinObjects.h"

#include "BuiltinDispatch.h"

namespace qrv::abl {

namespace {

constexpr Integer gpFreeObjects = 1000;

// Each argument in turn: freed, then the script's variable no longer
// names it; an argument without an object is passed over.
void FreeObjects(TBuiltinCall& call) {
  for (Integer i = 0; i < call.ParamCount; ++i) {
    const Pointer obj = call.Processor.GetPtrParam(i);
    if (!obj) continue;
    call.Processor.FreeObject(obj);
    call.Processor.SetPtrParam(i, nullptr);
  }
}

}  // namespace

bool ObjectsGet(TBuiltinCall& call) {
  switch (call.Index) {
    case gpFreeObjects: FreeObjects(call); return true;
    default: return false;
  }
}

}  // namespace qrv::abl
