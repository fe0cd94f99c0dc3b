// Runs test work on a thread with a small native stack of its own, as the
// server's request threads may have: work that recurses for a script must
// end in an error there, never in a stack overflow.
#pragma once
#include <gtest/gtest.h>

#include <pthread.h>

#include <cstddef>
#include <exception>
#include <functional>

namespace qrv::abl::test {

// Runs work on a thread with a stack of the given bytes; an exception it
// raises is raised again here.
inline void OnSmallStack(const std::function<void()>& work, size_t stackBytes = size_t{1} << 20) {
  struct TJob {
    const std::function<void()>* Work;
    std::exception_ptr Failure;
  } job{&work, nullptr};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, stackBytes);
  pthread_t thread;
  const int started = pthread_create(
      &thread, &attr,
      [](void* arg) -> void* {
        auto* j = static_cast<TJob*>(arg);
        try {
          (*j->Work)();
        } catch (...) {
          j->Failure = std::current_exception();
        }
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  ASSERT_EQ(0, started);
  pthread_join(thread, nullptr);
  if (job.Failure) std::rethrow_exception(job.Failure);
}

}  // namespace qrv::abl::test
