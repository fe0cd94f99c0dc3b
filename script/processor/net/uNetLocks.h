// The locks the parallel requests guard their shared state with: a
// re-entrant lock record and a value that is reached only while its lock is
// held. The lock is left also when a callback raises.
#pragma once
#include <functional>
#include <mutex>
#include <type_traits>

namespace ablnet {

struct TTRYLock2 {
  using TCallback = std::function<void(TTRYLock2&)>;

  std::recursive_mutex Sync;

  // The lock lives as long as the record; these keep the calls of the
  // record's users readable.
  void Initialize() {}
  void Finalize() {}
  void Enter() { Sync.lock(); }
  void Leave() { Sync.unlock(); }
  void Locked(const TCallback& callback) {
    const TCallback held = callback;  // a reference for the whole call
    std::lock_guard<std::recursive_mutex> guard(Sync);
    held(*this);
  }
};

template <class T>
class TLockedValue {
 public:
  void Initialize() { S.Initialize(); }
  // Sets the first value; nobody else sees the record yet, so no lock.
  template <class F>
  void Initialize(F&& callback) {
    S.Initialize();
    callback(Value);
  }
  void Finalize() { S.Finalize(); }
  // Frees what the value holds before the lock goes.
  template <class F>
  void Finalize(F&& callback) {
    callback(Value);
    S.Finalize();
  }
  // Runs the callback on the value under the lock and answers its result.
  template <class F>
  auto Locked(F&& callback) -> std::invoke_result_t<F, T&> {
    std::lock_guard<std::recursive_mutex> guard(S.Sync);
    return callback(Value);
  }

 private:
  TTRYLock2 S;
  T Value{};
};

}  // namespace ablnet
