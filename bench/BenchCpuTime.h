// CPU time of this process for the side-by-side programs of the script
// machine: the machine is shared, so wall time would count the waits for a
// core as well.
#pragma once
#include <ctime>

inline double BenchClockSeconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

inline double BenchCpuSeconds() { return BenchClockSeconds(CLOCK_PROCESS_CPUTIME_ID); }

// The CPU time of the calling thread alone: a thread waiting for a core
// does not count, a thread stalled on a cache line another core wrote does.
inline double BenchThreadCpuSeconds() { return BenchClockSeconds(CLOCK_THREAD_CPUTIME_ID); }

// The CPU time one run of run takes.
template <class F>
double OnceSeconds(F&& run) {
  const double t0 = BenchCpuSeconds();
  run();
  return BenchCpuSeconds() - t0;
}
