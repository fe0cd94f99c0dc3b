// TABLObjectRegistry: the objects the machine has handed to scripts and
// still owns (automation wrappers, script-class instances, objects a host
// registers during a call). A script may hold any pointer in a variable, so
// before the machine dereferences or frees an object it asks the registry
// whether the object is one of these; the answer must not cost more with
// every object alive, since a script may keep thousands and touch each of
// them millions of times.
//
// Invariants:
// 1. FIndex maps each registered object to its place in FOrder, and every
//    non-nil entry of FOrder is in FIndex at that place: a lookup is one
//    hash probe, whatever the count.
// 2. FOrder keeps the order of registration; a removed object leaves a
//    nil hole, and the holes are squeezed out once they are the majority,
//    so the vector never grows past twice the live count (plus one).
// 3. The registry owns what it holds: FreeAll frees every object once, in
//    the order they came, and an object taken out with Remove is the
//    caller's again.
//
// One registry is one unit on purpose: a session may later keep a single
// registry for all its processors, and objects a script only borrows (the
// registry checks them but does not free them) would enter it beside the
// owned ones through the same index.
#pragma once
#include "SysTypes.h"

#include <unordered_map>
#include <vector>

namespace plat {
class TObject;
}

namespace qrv::abl {

class TABLObjectRegistry {
 public:
  TABLObjectRegistry() = default;
  ~TABLObjectRegistry();
  TABLObjectRegistry(const TABLObjectRegistry&) = delete;
  TABLObjectRegistry& operator=(const TABLObjectRegistry&) = delete;

  // Takes obj into the registry; nil and an object already there change
  // nothing.
  void Add(plat::TObject* obj);
  // Gives obj back to the caller: the registry no longer knows or frees
  // it. False when obj was not registered.
  bool Remove(const plat::TObject* obj);
  bool Contains(const plat::TObject* obj) const { return obj && FIndex.count(obj) != 0; }
  plat::Integer Count() const { return static_cast<plat::Integer>(FIndex.size()); }
  // Frees every object, oldest first, and empties the registry. An object
  // whose destructor raises does not keep the others alive: the first
  // failure is raised again once all are freed.
  void FreeAll();
  // Debug builds: the invariants above hold.
  void CheckInvariants() const;

 private:
  void Compact();

  std::vector<plat::TObject*> FOrder;
  std::unordered_map<const plat::TObject*, size_t> FIndex;
  size_t FHoles = 0;
};

}  // namespace qrv::abl
