// Runs one body on several threads released at the same moment, so that
// what they race for is reached together; returns when all are done.
#pragma once
#include <atomic>
#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

namespace testsupport {

inline void RunTogether(size_t count, const std::function<void(size_t)>& body) {
  std::atomic<size_t> ready{0};
  std::vector<std::thread> threads;
  for (size_t i = 0; i < count; ++i)
    threads.emplace_back([&, i] {
      ++ready;
      while (ready < count) std::this_thread::yield();
      body(i);
    });
  for (std::thread& t : threads) t.join();
}

}  // namespace testsupport
