// One object of a kind per run, found by the processor that runs it: made
// on first need and handed to the run, whose end frees it; its destructor
// takes it out of the table. A processor may be freed on another thread
// than the one that ran it, so a table is the process's, not a thread's.
#pragma once
#include "Processor.h"

#include <mutex>
#include <unordered_map>

namespace qrv::abl {

// T is a plat::TObject made from the processor (T(TProcessor&)).
template <class T>
class TRunObjects {
 public:
  // The run's object, nil when none was made.
  T* Find(const TProcessor& processor) {
    std::lock_guard<std::mutex> guard(FLock);
    const auto it = FObjects.find(&processor);
    return it == FObjects.end() ? nullptr : it->second;
  }
  // The run's object, made and handed to the run when there is none.
  T& Of(TProcessor& processor) {
    if (T* found = Find(processor)) return *found;
    auto* made = new T(processor);
    {
      std::lock_guard<std::mutex> guard(FLock);
      FObjects[&processor] = made;
    }
    processor.RegisterObject(made);
    return *made;
  }
  // For the object's destructor: the processor has no object any more
  // (unless another one took its place).
  void Forget(const TProcessor& processor, const T* gone) {
    std::lock_guard<std::mutex> guard(FLock);
    const auto it = FObjects.find(&processor);
    if (it != FObjects.end() && it->second == gone) FObjects.erase(it);
  }

 private:
  std::mutex FLock;
  std::unordered_map<const TProcessor*, T*> FObjects;
};

}  // namespace qrv::abl
