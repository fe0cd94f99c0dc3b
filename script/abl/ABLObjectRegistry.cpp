#include "ABLObjectRegistry.h"

#include "Objects.h"

#include <cassert>
#include <exception>

namespace qrv::abl {

TABLObjectRegistry::~TABLObjectRegistry() = default;

void TABLObjectRegistry::Add(plat::TObject* obj) {
  if (!obj || !FIndex.emplace(obj, FOrder.size()).second) return;
  FOrder.push_back(obj);
}

bool TABLObjectRegistry::Remove(const plat::TObject* obj) {
  const auto it = obj ? FIndex.find(obj) : FIndex.end();
  if (it == FIndex.end()) return false;
  FOrder[it->second] = nullptr;
  FIndex.erase(it);
  if (++FHoles > FIndex.size()) Compact();
  return true;
}

void TABLObjectRegistry::Compact() {
  size_t kept = 0;
  for (plat::TObject* obj : FOrder) {
    if (!obj) continue;
    FIndex[obj] = kept;
    FOrder[kept++] = obj;
  }
  FOrder.resize(kept);
  FHoles = 0;
}

void TABLObjectRegistry::FreeAll() {
  std::vector<plat::TObject*> objects;
  objects.swap(FOrder);
  FIndex.clear();
  FHoles = 0;
  std::exception_ptr failure;
  for (plat::TObject* obj : objects) {
    if (!obj) continue;
    try {
      plat::Free(obj);
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
}

void TABLObjectRegistry::CheckInvariants() const {
#ifndef NDEBUG
  size_t live = 0;
  for (size_t i = 0; i < FOrder.size(); ++i) {
    if (!FOrder[i]) continue;
    ++live;
    const auto it = FIndex.find(FOrder[i]);
    assert(it != FIndex.end() && it->second == i);
  }
  assert(live == FIndex.size() && FOrder.size() == live + FHoles);
#endif
}

}  // namespace qrv::abl
