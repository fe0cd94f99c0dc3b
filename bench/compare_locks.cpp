// TMREWSync beside std::shared_mutex, in one process on the same work:
// uncontended reads and writes, and eight threads mixing 95% reads with 5%
// writes. The two locks take turns round by round, so a change of the
// machine's load hits both; each row prints the medians of the rounds and
// their ratio (project / peer).
//
// Rows: path | peer | median project | median peer | ratio | target
#include "MREWSync.h"

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <shared_mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The state the critical sections read and write: a few words on a line
// of their own, so the lock is what is measured rather than false sharing.
struct alignas(64) TShared {
  std::int64_t Values[4] = {};
};

// The two locks behind one face.
struct TProjectLock {
  plat::TMREWSync Sync;
  void Read() { Sync.BeginRead(); }
  void EndRead() { Sync.EndRead(); }
  void Write() { Sync.BeginWrite(); }
  void EndWrite() { Sync.EndWrite(); }
};

struct TPeerLock {
  std::shared_mutex Mutex;
  void Read() { Mutex.lock_shared(); }
  void EndRead() { Mutex.unlock_shared(); }
  void Write() { Mutex.lock(); }
  void EndWrite() { Mutex.unlock(); }
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

std::int64_t Sink = 0;

// Nanoseconds per read (or write) of one thread alone.
template <class L>
double Uncontended(L& lock, TShared& shared, bool write, int count) {
  auto start = Clock::now();
  for (int i = 0; i < count; ++i) {
    if (write) {
      lock.Write();
      ++shared.Values[0];
      lock.EndWrite();
    } else {
      lock.Read();
      Sink += shared.Values[0];
      lock.EndRead();
    }
  }
  return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / count;
}

struct TMixed {
  double NsPerOp = 0;     // wall time per operation of all threads together
  double CpuNsPerOp = 0;  // processor time per operation
};

// Threads mixing reads and writes (one in twenty) for a fixed time.
template <class L>
TMixed Mixed(L& lock, TShared& shared, int threads, std::chrono::milliseconds span) {
  std::atomic<bool> go{false}, stop{false};
  std::atomic<std::int64_t> ops{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&, t] {
      std::uint32_t rnd = 0x9E3779B9u * static_cast<std::uint32_t>(t + 1);
      std::int64_t done = 0, seen = 0;
      while (!go.load()) std::this_thread::yield();
      while (!stop.load(std::memory_order_relaxed)) {
        for (int k = 0; k < 64; ++k, ++done) {
          rnd = rnd * 1664525u + 1013904223u;
          if ((rnd >> 8) % 20 == 0) {
            lock.Write();
            for (auto& v : shared.Values) ++v;
            lock.EndWrite();
          } else {
            lock.Read();
            for (auto v : shared.Values) seen += v;
            lock.EndRead();
          }
        }
      }
      ops += done;
      Sink += seen;
    });
  double cpu0 = CpuSeconds();
  auto start = Clock::now();
  go = true;
  std::this_thread::sleep_for(span);
  stop = true;
  for (auto& t : pool) t.join();
  double wall = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
  double cpu = (CpuSeconds() - cpu0) * 1e9;
  double n = static_cast<double>(std::max<std::int64_t>(ops.load(), 1));
  return {wall / n, cpu / n};
}

void Row(const char* path, const char* peer, double project, double other, const char* unit, const char* target) {
  std::printf("%s | %s | %.2f %s | %.2f %s | %.2fx | %s\n", path, peer, project, unit, other, unit,
              other > 0 ? project / other : 0.0, target);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 11;
  TProjectLock project;
  TPeerLock peer;
  TShared shared;
  constexpr int kOps = 2000000;
  std::vector<double> pr, qr, pw, qw, pm, qm, pc, qc;
  for (int r = 0; r < rounds; ++r) {
    pr.push_back(Uncontended(project, shared, false, kOps));
    qr.push_back(Uncontended(peer, shared, false, kOps));
    pw.push_back(Uncontended(project, shared, true, kOps));
    qw.push_back(Uncontended(peer, shared, true, kOps));
  }
  const auto span = std::chrono::milliseconds(250);
  for (int r = 0; r < rounds; ++r) {
    TMixed a = Mixed(project, shared, 8, span);
    TMixed b = Mixed(peer, shared, 8, span);
    pm.push_back(a.NsPerOp);
    qm.push_back(b.NsPerOp);
    pc.push_back(a.CpuNsPerOp);
    qc.push_back(b.CpuNsPerOp);
  }
  std::printf("# %d rounds, locks alternating; load average at the end: ", rounds);
  double load[3] = {};
  if (getloadavg(load, 3) == 3) std::printf("%.2f %.2f %.2f", load[0], load[1], load[2]);
  std::printf("\n");
  Row("TMREWSync uncontended read", "std::shared_mutex", Median(pr), Median(qr), "ns/op", "at most 1.3x");
  Row("TMREWSync uncontended write", "std::shared_mutex", Median(pw), Median(qw), "ns/op", "at most 1.3x");
  Row("TMREWSync 8 threads 95% reads / 5% writes, time per op (inverse throughput)", "std::shared_mutex",
      Median(pm), Median(qm), "ns/op", "at most 2x (half the throughput)");
  Row("TMREWSync 8 threads 95% reads / 5% writes, CPU per op", "std::shared_mutex", Median(pc), Median(qc),
      "ns/op", "(shown, no target)");
  return static_cast<int>(Sink & 0);
}
