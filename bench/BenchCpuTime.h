// CPU time of this process for the side-by-side programs of the script
// machine: the machine is shared, so wall time would count the waits for a
// core as well.
#pragma once
#include <ctime>

inline double BenchCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The CPU time one run of run takes.
template <class F>
double OnceSeconds(F&& run) {
  const double t0 = BenchCpuSeconds();
  run();
  return BenchCpuSeconds() - t0;
}
