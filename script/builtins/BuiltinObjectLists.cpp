#include "BuiltinObjectLists.h"

#include "BuiltinDispatch.h"
#include "PrjObjects.h"

#include <string>
#include <unordered_set>
#include <vector>

namespace qrv::abl {

namespace {

constexpr Integer gpNewObjectList = 1067;
enum TObjectListMember : Integer {
  olDisplay = 1270,
  olAdd = 1271,
  olItem = 1272,
  olCount = 1273,
  olInsert = 1274,
  olDelete = 1275,
  olClear = 1276,
  olIndexOf = 1277,
  olSort = 1278,
  olUnite = 1279,
  olKeepCommon = 1280,
  olGroup = 1281,
  olLast = 1282,
};

// The references of another list as a set, for membership tests that do
// not grow with the list's length.
std::unordered_set<void*> RefSet(const TItems& list) {
  return {list.List(), list.List() + list.Count()};
}

void NewObjectList(TBuiltinCall& call) {
  if (call.Watching()) return call.Processor.DisableWatch();
  auto* list = plat::Construct<TItems>();
  for (Integer i = 0; i < call.ParamCount; ++i) list->Add(call.Processor.GetPtrParam(i));
  ReturnOwned(call, list);
}

TItems* ListParam(TBuiltinCall& call, Integer index) {
  return static_cast<TItems*>(CheckedParam(call, index, &IsObjectListObject));
}

// Appends, in the other list's order, what this one does not hold yet; a
// list united with itself stays as it is.
void Unite(TItems& list, const TItems* other) {
  if (!other || other == &list) return;
  std::unordered_set<void*> held = RefSet(list);
  for (Integer i = 0; i < other->Count(); ++i) {
    void* ref = other->Items(i);
    if (held.insert(ref).second) list.Add(ref);
  }
}

// Keeps, in order, only what the other list holds.
void KeepCommon(TItems& list, const TItems* other) {
  const std::unordered_set<void*> kept = other ? RefSet(*other) : std::unordered_set<void*>();
  std::vector<void*> common;
  for (Integer i = 0; i < list.Count(); ++i)
    if (kept.count(list.Items(i))) common.push_back(list.Items(i));
  list.Clear();
  for (void* ref : common) list.Add(ref);
}

// Drops repeats, the first of each staying where it was.
void Group(TItems& list) {
  std::unordered_set<void*> seen;
  std::vector<void*> unique;
  for (Integer i = 0; i < list.Count(); ++i)
    if (seen.insert(list.Items(i)).second) unique.push_back(list.Items(i));
  list.Clear();
  for (void* ref : unique) list.Add(ref);
}

void Display(TBuiltinCall& call, const TItems& list) {
  call.SetTextResult("Count: " + std::to_string(list.Count()));
}

}  // namespace

bool ObjectListsGet(TBuiltinCall& call) {
  if (call.Index != gpNewObjectList) return false;
  NewObjectList(call);
  return true;
}

bool ObjectListGet(TBuiltinCall& call) {
  auto* list = call.As<TItems>();
  TProcessor& p = call.Processor;
  if (!list) {
    if (call.Index == olIndexOf) p.SetIntResult(-1);
    else p.ClearResult();
    return true;
  }
  switch (call.Index) {
    case olDisplay: Display(call, *list); break;
    case olAdd:
      if (call.Watching()) break;
      p.SetIntResult(list->Add(p.GetPtrParam(0)));
      break;
    case olItem: p.SetPtrResult(list->Items(call.PositionParam(0))); break;
    case olCount: p.SetIntResult(list->Count()); break;
    case olInsert: list->Insert(call.PositionParam(0), p.GetPtrParam(1)); break;
    case olDelete: {
      const Integer at = call.PositionParam(0);
      if (at >= 0 && at < list->Count()) list->Delete(at);
      break;
    }
    case olClear: list->Clear(); break;
    case olIndexOf: p.SetIntResult(list->IndexOf(p.GetPtrParam(0))); break;
    case olSort: list->Sort(); break;
    case olUnite: Unite(*list, ListParam(call, 0)); break;
    case olKeepCommon: KeepCommon(*list, ListParam(call, 0)); break;
    case olGroup: Group(*list); break;
    case olLast: p.SetPtrResult(list->Count() ? list->Last() : nullptr); break;
    default: return false;
  }
  return true;
}

bool ObjectListSet(TBuiltinCall& call) {
  auto* list = call.As<TItems>();
  if (call.Index != olItem) return false;
  if (list) list->SetItems(call.PositionParam(0), call.Processor.PtrResult());
  return true;
}

bool IsObjectListObject(const TLiveObject& object) { return dynamic_cast<TItems*>(object.Obj) != nullptr; }

}  // namespace qrv::abl
