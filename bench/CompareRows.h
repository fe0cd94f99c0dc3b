// Side-by-side timing of one of our paths against the library that does the
// same job best ("the peer"), for the compare_* programs that
// bench/compare.sh runs. Both run in the same process on the same input,
// alternating round by round, so a neighbour's load on a shared machine hits
// both alike; the row shows the median of each and their ratio. Each row is
// printed as one Markdown table line:
//   | path | peer | median project | median peer | ratio | target | met |
#pragma once
#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace qrvbench {

using TClock = std::chrono::steady_clock;

// On a machine others load, the wall clock counts the time this thread
// waited for a core; QRV_COMPARE_CLOCK=thread counts the thread's own CPU
// time instead (only for rows whose work stays on the calling thread).
inline bool ThreadClock() {
  static const bool on = [] {
    const char* s = std::getenv("QRV_COMPARE_CLOCK");
    return s && std::string(s) == "thread";
  }();
  return on;
}

inline double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Times fn; the caller keeps setup and cleanup outside it.
template <class F>
double TimeMs(F&& fn) {
  if (ThreadClock()) {
    double start = ThreadCpuMs();
    fn();
    return ThreadCpuMs() - start;
  }
  auto start = TClock::now();
  fn();
  return std::chrono::duration<double, std::milli>(TClock::now() - start).count();
}

// A run answers the milliseconds it measured itself, so a run may free or
// rebuild its inputs untimed.
using TRun = std::function<double()>;

// The median of the rounds, or with QRV_COMPARE_STAT=min their minimum
// (the round least disturbed by neighbours).
inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const char* stat = std::getenv("QRV_COMPARE_STAT");
  if (stat && std::string(stat) == "min") return v.empty() ? 0 : v.front();
  size_t n = v.size();
  return n == 0 ? 0 : (n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2);
}

// On these virtual machines the first touch of a fresh page costs tens of
// microseconds. Large blocks therefore come from the heap and freed memory is
// never handed back to the system, so after the warm-up round both sides
// work in pages they have touched before and the figures measure the code,
// not page faults.
inline void KeepHeapPages() {
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  mallopt(M_TOP_PAD, 64 << 20);
}

struct TPair {
  double Project = 0;  // median ms
  double Peer = 0;
  double Ratio() const { return Peer > 0 ? Project / Peer : 0; }
};

// Rounds alternate which side goes first; one untimed warm-up each.
inline TPair Measure(const TRun& project, const TRun& peer, int rounds) {
  project();
  peer();
  std::vector<double> a, b;
  for (int i = 0; i < rounds; ++i) {
    if (i % 2 == 0) {
      a.push_back(project());
      b.push_back(peer());
    } else {
      b.push_back(peer());
      a.push_back(project());
    }
  }
  return {Median(a), Median(b)};
}

// Rounds from the environment (QRV_COMPARE_ROUNDS) or the default.
inline int Rounds(int byDefault) {
  const char* s = std::getenv("QRV_COMPARE_ROUNDS");
  int n = s ? std::atoi(s) : 0;
  return n > 0 ? n : byDefault;
}

// Only the rows whose path holds QRV_COMPARE_FILTER run, when it is set.
inline bool Selected(const std::string& path) {
  const char* f = std::getenv("QRV_COMPARE_FILTER");
  return !f || path.find(f) != std::string::npos;
}

inline void PrintRow(const std::string& path, const std::string& peer, const TPair& p, const std::string& target,
                     bool met) {
  std::printf("| %s | %s | %.3f ms | %.3f ms | %.2fx | %s | %s |\n", path.c_str(), peer.c_str(), p.Project, p.Peer,
              p.Ratio(), target.c_str(), met ? "yes" : "NO");
  std::fflush(stdout);
}

// A row whose target is a ratio of medians: at most maxRatio.
inline TPair RatioRow(const std::string& path, const std::string& peer, const TRun& project, const TRun& peerRun,
                      double maxRatio, int rounds) {
  if (!Selected(path)) return {};
  TPair p = Measure(project, peerRun, rounds);
  char target[64];
  std::snprintf(target, sizeof target, "at most %.1fx", maxRatio);
  PrintRow(path, peer, p, target, p.Ratio() <= maxRatio);
  return p;
}

// A row whose target is our own throughput over `bytes`: at least minGBs.
inline TPair ThroughputRow(const std::string& path, const std::string& peer, const TRun& project,
                           const TRun& peerRun, double bytes, double minGBs, int rounds) {
  if (!Selected(path)) return {};
  TPair p = Measure(project, peerRun, rounds);
  double gbs = p.Project > 0 ? bytes / (p.Project * 1e6) : 0;
  char target[96];
  std::snprintf(target, sizeof target, "at least %.1f GB/s (now %.2f GB/s)", minGBs, gbs);
  PrintRow(path, peer, p, target, gbs >= minGBs);
  return p;
}

// A row whose target is our own time: at most limitMs (the peer is shown
// beside it).
inline TPair LimitRow(const std::string& path, const std::string& peer, const std::string& target, double limitMs,
                      const TRun& project, const TRun& peerRun, int rounds) {
  if (!Selected(path)) return {};
  TPair p = Measure(project, peerRun, rounds);
  PrintRow(path, peer, p, target, p.Project <= limitMs);
  return p;
}

}  // namespace qrvbench
