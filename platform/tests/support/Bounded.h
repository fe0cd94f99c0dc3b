// Helpers that keep concurrency tests bounded in time: a wait for a condition
// that gives up after a generous limit, and a runner that ends the process
// when a scenario hangs (a deadlock must fail the test, never stall the run).
#pragma once
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>

namespace qrvtest {

// Far beyond any honest run, also under the sanitizers on a busy two-core
// machine: only a real deadlock should ever reach it.
constexpr std::chrono::seconds kHangLimit{120};

// Polls until pred holds; false after the limit.
inline bool WaitUntil(const std::function<bool()>& pred,
                      std::chrono::milliseconds limit = kHangLimit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

// Runs a scenario on its own thread; a scenario still running after the
// limit is a deadlock: report it and end the process with a failure.
inline void RunBounded(const char* name, std::function<void()> scenario) {
  auto done = std::async(std::launch::async, std::move(scenario));
  if (done.wait_for(kHangLimit) != std::future_status::ready) {
    std::fprintf(stderr, "scenario '%s' hung (deadlock?)\n", name);
    std::fflush(stderr);
    std::_Exit(3);
  }
  done.get();  // rethrows gtest-independent exceptions
}

}  // namespace qrvtest
