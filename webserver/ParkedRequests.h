// Requests that must wait for their session: a session runs one request at
// a time, and a request that may wait rather than be answered busy is kept
// here with its connection instead of holding a worker thread while it
// waits. The loop thread parks a request when its session is running one
// and takes the next out when that one ends.
//
// What stays true:
// 1. Requests of one session leave in the order they came.
// 2. A session never has more than the cap waiting; past it the caller
//    answers busy, so one session cannot make the server hold unbounded work.
// 3. A session with nothing waiting has no entry.
// Used by the loop thread only: no lock.
#pragma once
#include <cstddef>
#include <deque>
#include <map>
#include <memory>

namespace corvweb {

template <class TOwner, class TJob>
class TParkedRequests {
 public:
  // Keeps job for owner unless owner already has cap waiting; answers
  // whether it was kept (job is left untouched when not).
  bool Park(const TOwner* owner, std::unique_ptr<TJob>& job, size_t cap) {
    std::deque<std::unique_ptr<TJob>>& waiting = FWaiting[owner];
    if (waiting.size() >= cap) {
      if (waiting.empty()) FWaiting.erase(owner);
      return false;
    }
    waiting.push_back(std::move(job));
    ++FTotal;
    return true;
  }
  // The oldest waiting job of owner; null when none waits.
  std::unique_ptr<TJob> TakeNext(const TOwner* owner) {
    auto found = FWaiting.find(owner);
    if (found == FWaiting.end()) return nullptr;
    std::unique_ptr<TJob> job = std::move(found->second.front());
    found->second.pop_front();
    if (found->second.empty()) FWaiting.erase(found);
    --FTotal;
    return job;
  }
  size_t Count(const TOwner* owner) const {
    auto found = FWaiting.find(owner);
    return found == FWaiting.end() ? 0 : found->second.size();
  }
  size_t Total() const { return FTotal; }
  void Clear() {
    FWaiting.clear();
    FTotal = 0;
  }

 private:
  std::map<const TOwner*, std::deque<std::unique_ptr<TJob>>> FWaiting;
  size_t FTotal = 0;
};

}  // namespace corvweb
