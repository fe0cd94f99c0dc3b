#include "BuiltinObjects.h"

#include "ABLObjects.h"
#include "BuiltinDispatch.h"

#include <utility>
#include <vector>

namespace qrv::abl {

namespace {

constexpr Integer gpFreeObjects = 1000;
constexpr Integer gpAddObjectRef = 1085;
constexpr Integer gpReleaseObjectRef = 1086;
constexpr Integer gpObjectRegistered = 1109;
constexpr Integer gpUsedMemory = 1117;

bool IsAutomationObject(const TLiveObject& object) { return dynamic_cast<TABLOleObject*>(object.Obj) != nullptr; }

// One reference more or less on an automation object the script holds.
// Only what the script added is given back: the wrapper's own hold stays
// until the wrapper goes.
void ChangeObjectRef(TBuiltinCall& call, bool add) {
  auto* object = static_cast<TABLOleObject*>(CheckedParam(call, 0, &IsAutomationObject));
  if (!object) return;
  if (add) object->AddRef();
  else object->ReleaseRef();
}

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

// Each argument joins the running program's objects (freed when its run
// ends) or leaves them for the session's (kept until freed, at the latest
// with the session). Only a live object may change hands: an address that
// names none would otherwise be freed later. Every argument is checked
// before any moves, so a call refused for one of them changes nothing.
void SetObjectsRegistered(TBuiltinCall& call) {
  const bool registered = call.Processor.IntResult() != 0;
  TABLObjectRegistry& objects = call.Processor.Objects();
  std::vector<std::pair<Pointer, TLiveObject>> found;
  for (Integer i = 0; i < call.ParamCount; ++i) {
    const Pointer obj = call.Processor.GetPtrParam(i);
    if (!obj) continue;
    TLiveObject live;
    if (!objects.Find(obj, live)) RaiseBadObject();
    found.emplace_back(obj, live);
  }
  for (const auto& [obj, live] : found) {
    if (registered) call.Processor.RegisterObject(live.Obj);
    else objects.Disown(obj);
  }
}

}  // namespace

bool ObjectsSet(TBuiltinCall& call) {
  if (call.Index != gpObjectRegistered) return false;
  SetObjectsRegistered(call);
  return true;
}

bool ObjectsGet(TBuiltinCall& call) {
  switch (call.Index) {
    case gpFreeObjects: FreeObjects(call); return true;
    case gpAddObjectRef:
    case gpReleaseObjectRef:
      if (call.Watching()) return call.Processor.DisableWatch(), true;
      ChangeObjectRef(call, call.Index == gpAddObjectRef);
      return true;
    // Nothing is tested: any argument at all answers yes.
    case gpObjectRegistered: call.Processor.SetIntResult(call.ParamCount > 0 ? 1 : 0); return true;
    // The server keeps no such report: no object. Only a read, so a watch
    // may ask it too.
    case gpUsedMemory: call.Processor.ClearResult(); return true;
    default: return false;
  }
}

}  // namespace qrv::abl
