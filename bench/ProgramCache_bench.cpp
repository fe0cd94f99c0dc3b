// What a stored program costs the script machine before and between runs,
// beside Lua 5.4 doing the same work:
// - the compile of generated programs of 5,000 and 50,000 lines in four
//   shapes (a mix of assignments, conditions, loops and procedures; many
//   small procedures calling each other; long expressions; texts), drawn
//   from a seeded generator, not one line repeated, beside Lua's parse of an
//   equivalent text (the load that `luac5.4 -p` does), CPU time; once by
//   the bare compiler, once as the script module's program storage
//   compiles a stored program (the script's whole name space mapped, the
//   image and what the compile keeps written back to the program's row),
//   and once more as a debugging session's compile, which also keeps
//   where every variable and routine of the program lies. Lua's parse is
//   measured once for each text, before any ABL compile of the run (five
//   parses, each in a fresh state, the median), and every table divides by
//   that same figure: a parse run right after an ABL compile reused the
//   memory that compile had freed, and its time moved with the table. A
//   table printed first shows those figures beside the wall and CPU time
//   of the real `luac5.4 -p` tool on each text written to a file (a process
//   of its own, its startup included; the columns are left out when the
//   tool is not installed);
// - a run of a trivial compiled program as a cache hit makes one on 1 and 8
//   threads: the script module's program storage (over SQLite) answers
//   that the stored program may run, a session's context hands out a
//   processor with the stored code (the one it kept from the session's
//   last run, cleared), the processor starts, runs and ends, and goes
//   back to the context; each thread is a session of its own. Beside
//   it a reused Lua state per thread calling a precompiled function, and
//   work of each thread's own that shares nothing (what the machine gives
//   8 threads at best); wall time as runs per second, once with each
//   thread making its own share (the slowest thread sets the figure),
//   once with the threads taking runs from one counter (as a server's
//   workers take requests from one queue); then, measured in turns, the
//   threads of one process beside as many processes of this program's
//   own, each with its own module or Lua state: runs that share nothing,
//   not even the process, show what the machine gives that work at the
//   time, and the threads' rate over theirs what the threads lose to what
//   they share;
// - what a changed text costs in finding the programs that use it (the
//   walk that marks them to compile again), among 1,000 to 100,000 links
//   between programs drawn from a seeded generator, for a program nobody
//   uses, one with a few direct users and one at the end of a chain of
//   users; CPU time per change.
// The program works under the server's heap policy (freed pages kept for
// the next request), as the compiles and runs it measures do in the server.
// A program to run by hand, not a test:
//   qrv_bench_ProgramCache [--seed N] [--runs N] [--detail] [--threads 1,2,4,8]
//                          [--busy N] [--busy-work lua|own|reads]
//                          [--part compile|bare|storage|debug|hit|images|links]
//                          [--shape mixed|calls|exprs|texts] [--lines 5000|50000]
//                          [--names LETTERS]
// (--part hit-process --work abl|lua is how the bench starts the processes
// of the hit tables; it waits on its input for rounds to make.)
// (--shape and --lines keep the compile tables to one shape or one size, as
// a profile of one compile wants; --detail prints under each line of the
// hit tables where the threads' wall time went in each measurement;
// --threads sets the thread counts of the hit tables, 1 and 8 unless
// given, each compared with the first; --busy keeps N more threads busy
// with work that shares nothing with the measured runs, Lua calls or the
// own work, for as long as the hit tables are measured: what the runs of
// one thread cost while the machine's other cores are busy; or with
// lookups of the stored program's row under the storage's read lock, as
// other sessions' requests that are not hits make them: what a hit costs
// while other threads take and let go of the lock whose counts every hit
// reads.)
#include "ABLCompiler.h"
#include "ABLWords.h"
#include "BenchCpuTime.h"
#include "DataMan.h"
#include "FakeClientSession.h"
#include "HeapPages.h"
#include "ModuleBench.h"
#include "Processor.h"
#include "mABLRunner.h"
#include "mPrograms.h"
#include "uProcessors.h"
#include "uRunnerContext.h"
#include "uScript.h"

#include <lua.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace qrv::abl;

namespace {

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The same program in both languages.
struct TPair {
  std::string Abl;
  std::string Lua;
};

// Draws whole numbers below n.
struct TDraw {
  std::mt19937 Random;
  int operator()(int n) { return static_cast<int>(Random() % static_cast<unsigned>(n)); }
  std::string Number(int n) { return std::to_string(1 + (*this)(n)); }
};

// Adds one line to both texts.
void AddLine(TPair& p, const std::string& abl, const std::string& lua) {
  p.Abl += abl + "\r\n";
  p.Lua += lua + "\n";
}

// Ends both texts with a main block whose result is call, an expression
// both languages write alike.
void EndWithCall(TPair& p, const std::string& call) {
  AddLine(p, "begin\r\n  P := " + call + ";\r\nend", "return " + call);
}

// A mix of assignments, conditions and loops: procedures of 5 to 20
// statements, each calling the one before; the main block calls the last.
TPair MixedPair(int lines, TDraw& draw) {
  TPair p{"P: integer;\r\nvar g: integer;\r\n", "local g = 0\n"};
  int written = 2, proc = 0;
  while (written < lines) {
    const std::string n = std::to_string(proc);
    p.Abl += "function F" + n + "(x, y: integer): integer;\r\nvar a, b, k: integer;\r\nbegin\r\n";
    p.Lua += "function F" + n + "(x, y)\n  local a, b, k = 0, 0, 0\n";
    written += 3;
    for (int s = 5 + draw(16); s > 0; --s, ++written) {
      const std::string c = draw.Number(1000);
      switch (draw(5)) {
        case 0: AddLine(p, "  a := a + x * " + c + " - b DIV 3;", "  a = a + x * " + c + " - b // 3"); break;
        case 1:
          AddLine(p, "  if a > " + c + " then b := b + 1 else b := b - y;",
                  "  if a > " + c + " then b = b + 1 else b = b - y end");
          break;
        case 2:
          AddLine(p, "  for k := 1 to " + c + " MOD 7 do a := a + k;", "  for k = 1, " + c + " % 7 do a = a + k end");
          break;
        case 3: AddLine(p, "  while b > " + c + " do b := b DIV 2;", "  while b > " + c + " do b = b // 2 end"); break;
        default: AddLine(p, "  g := g + (a + y) MOD " + c + ";", "  g = g + (a + y) % " + c); break;
      }
    }
    const std::string call = proc ? "F" + std::to_string(proc - 1) + "(a, b) + 1" : "a + b";
    AddLine(p, "  result := " + call + ";\r\nend;", "  return " + call + "\nend");
    written += 2;
    ++proc;
  }
  EndWithCall(p, "F" + std::to_string(proc - 1) + "(1, 2)");
  return p;
}

// The first letters of the calls shape's procedure names (--names): a long
// one makes every name share more letters than a sorted table's key word
// holds, so the table's inserts and searches must tell them apart past it.
std::string CallsName = "G";

// Many small procedures of one or two statements, each calling up to two
// drawn earlier ones: declarations, scopes and calls dominate.
TPair CallsPair(int lines, TDraw& draw) {
  TPair p{"P: integer;\r\n", ""};
  int written = 1, proc = 0;
  while (written < lines) {
    const std::string n = std::to_string(proc);
    std::string value = "x + " + draw.Number(50);
    for (int c = proc ? draw(3) : 0; c > 0; --c) {
      // Drawn into locals in a fixed order: the arguments of one expression
      // may be evaluated in any order.
      const std::string callee = std::to_string(draw(proc));
      const std::string arg = draw.Number(9);
      value += " + " + CallsName + callee + "(x - " + arg + ")";
    }
    AddLine(p, "function " + CallsName + n + "(x: integer): integer;\r\nbegin", "function " + CallsName + n + "(x)");
    AddLine(p, "  if x < 0 then exit;\r\n  result := " + value + ";\r\nend;",
            "  if x < 0 then return 0 end\n  return " + value + "\nend");
    written += 5;
    ++proc;
  }
  EndWithCall(p, CallsName + std::to_string(proc - 1) + "(3)");
  return p;
}

// Long expressions: each statement a sum of 8 to 24 drawn terms with nested
// brackets, products and comparisons, in one main block.
TPair ExpressionsPair(int lines, TDraw& draw) {
  TPair p{"P: integer;\r\nvar a, b, c, d: integer;\r\nbegin\r\n", "local a, b, c, d = 1, 2, 3, 4\n"};
  const char* names[] = {"a", "b", "c", "d"};
  for (int written = 4; written < lines; ++written) {
    std::string abl = names[draw(4)], lua;
    abl += " := ";
    lua = abl.substr(0, 1) + " = ";
    std::string expr;
    for (int t = 8 + draw(17); t > 0; --t) {
      const std::string x = names[draw(4)], k = draw.Number(100);
      std::string term = draw(2) ? "(" + x + " * " + k + " - " + names[draw(4)] + ")" : "(" + x + " + " + k + ")";
      expr += (expr.empty() ? "" : draw(3) ? " + " : " - ") + term;
    }
    AddLine(p, abl + "(" + expr + ") MOD 100000;", lua + "(" + expr + ") % 100000");
  }
  AddLine(p, "  P := a + b + c + d;\r\nend", "return a + b + c + d");
  return p;
}

// Texts: literals, concatenations, comparisons and text procedures.
TPair TextsPair(int lines, TDraw& draw) {
  TPair p{"P: integer;\r\nvar s, t: string; n: integer;\r\nbegin\r\n", "local s, t, n = '', '', 0\n"};
  for (int written = 4; written < lines; ++written) {
    const std::string head = draw.Number(100000);
    const std::string word = "'w" + head + "-" + draw.Number(1000) + "'";
    switch (draw(4)) {
      case 0: AddLine(p, "  s := " + word + " + t + 'ab' + " + word + ";", "  s = " + word + " .. t .. 'ab' .. " + word); break;
      case 1: AddLine(p, "  if s = " + word + " then n := n + 1;", "  if s == " + word + " then n = n + 1 end"); break;
      case 2: {
        const std::string count = draw.Number(9);
        AddLine(p, "  t := StrCopy(s, 1, " + count + ") + IntToStr(n);",
                "  t = string.sub(s, 1, " + count + ") .. tostring(n)");
        break;
      }
      default: AddLine(p, "  n := n + StrLen(t + " + word + ");", "  n = n + #(t .. " + word + ")"); break;
    }
  }
  AddLine(p, "  P := n + StrLen(s);\r\nend", "return n + #s");
  return p;
}

struct TShape {
  const char* Name;
  TPair (*Make)(int lines, TDraw& draw);
};
const TShape Shapes[] = {{"mixed", MixedPair}, {"calls", CallsPair}, {"exprs", ExpressionsPair}, {"texts", TextsPair}};

int LineCount(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1; }

// One run of a tool as a process of its own: its wall time from the start
// of the process to its end and the CPU time it used; negative when it could
// not be started or failed.
struct TToolRun {
  double Wall = -1;
  double Cpu = -1;
};

// Lua's parse of each text in this process (CPU time), measured before any
// ABL compile: the compile tables compare with it.
std::map<std::pair<std::string, int>, double> LuaParse;

// The parse of text in a fresh state, CPU time, median of five.
double LuaParseSeconds(const std::string& text) {
  std::vector<double> seconds;
  for (int i = 0; i < 5; ++i)
    seconds.push_back(OnceSeconds([&] {
      lua_State* l = luaL_newstate();
      if (luaL_loadbuffer(l, text.data(), text.size(), "generated") != LUA_OK)
        std::fprintf(stderr, "lua: %s\n", lua_tostring(l, -1));
      lua_close(l);
    }));
  return Median(seconds);
}

// One run of `luac5.4 <args>`, its output dropped.
TToolRun RunTool(std::vector<std::string> args) {
  args.insert(args.begin(), "luac5.4");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  int status = 1;
  rusage usage{};
  const bool started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
  // A signal may cut the wait short; the child is still to be reaped.
  bool reaped = false;
  if (started)
    while (!(reaped = wait4(pid, &status, 0, &usage) == pid) && errno == EINTR) {
    }
  const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
  posix_spawn_file_actions_destroy(&actions);
  if (!reaped || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; };
  return {wall.count(), seconds(usage.ru_utime) + seconds(usage.ru_stime)};
}

// `luac5.4 -p` on text written to a file of its own (made fresh under
// TMPDIR, so no other file is followed or overwritten), medians of five
// runs; negative when the file could not be written whole or a run failed.
TToolRun ToolParse(const std::string& text) {
  const char* dir = std::getenv("TMPDIR");
  std::string file = std::string(dir && *dir ? dir : "/tmp") + "/qrv-bench-XXXXXX.lua";
  const int fd = mkstemps(file.data(), 4);
  if (fd < 0) return {};
  size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  const bool whole = close(fd) == 0 && written == text.size();
  std::vector<double> walls, cpus;
  for (int i = 0; whole && i < 5; ++i) {
    const TToolRun run = RunTool({"-p", file});
    walls.push_back(run.Wall), cpus.push_back(run.Cpu);
  }
  std::remove(file.c_str());
  if (!whole || *std::min_element(walls.begin(), walls.end()) < 0) return {};
  return {Median(walls), Median(cpus)};
}

// One line of a compile table: compile (one compile of p's ABL text) beside
// Lua's parse of its twin measured before (CPU time), medians of five.
template <class TCompile>
void CompileRow(const TShape& shape, int lines, const TPair& p, TCompile compile) {
  std::vector<double> abl;
  for (int i = 0; i < 5; ++i) abl.push_back(OnceSeconds(compile));
  const double a = Median(abl), l = LuaParse.at({shape.Name, lines});
  const int n = LineCount(p.Abl);
  std::printf("%-6s %-8d %8d %12.4f %12.4f %8.2f %14.0f\n", shape.Name, lines, n, a, l, a / l, n / a);
}

void CompileShape(const TShape& shape, int lines, const TPair& p) {
  CompileRow(shape, lines, p, [&] {
    TCompiler c;
    c.CompileText(p.Abl, 0, false);
  });
}

// FNV-1a over the bytes fed to it.
struct TDigest {
  std::uint64_t Hash = 14695981039346656037ull;
  void Add(const void* data, size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) Hash = (Hash ^ bytes[i]) * 1099511628211ull;
  }
  void Add(const std::string& text) { Add(text.data(), text.size() + 1); }
  void Add(Integer value) { Add(&value, sizeof value); }
};

// The size and digest of one image, printed as a row.
void PrintDigest(const TShape& shape, int lines, TSegmentStream& code) {
  TDigest digest;
  digest.Add(code.Memory(), static_cast<size_t>(code.ByteSize()));
  std::printf("%-6s %-8d %10lld %016llx\n", shape.Name, lines, static_cast<long long>(code.ByteSize()),
              static_cast<unsigned long long>(digest.Hash));
}

// The compiler's symbol tables as hosts read them after a compile: every
// value of every row, in the tables' order.
std::string TablesDigest(const TShape& shape, int lines, TCompiler& c) {
  TDigest digest;
  Integer rows = 0;
  for (qrv::TDataList* table : {c.GlobalVars(), c.LocalVars(), c.GlobalProcs(), c.LocalProcs(), c.ProcParams()}) {
    table->ResetRange();
    for (Integer i = 0; i < table->Count(); ++i, ++rows)
      for (Integer k = 0; k < table->SectorCount(); ++k) digest.Add(table->GetSector(k)->GetBufString(table->Items(i)));
  }
  char row[96];
  std::snprintf(row, sizeof row, "%-6s %-8d %10d %016llx\n", shape.Name, lines, rows,
                static_cast<unsigned long long>(digest.Hash));
  return row;
}

void StorageImageDigests(unsigned seed);

// A digest of the image each shape compiles to, to show that a change to
// the compiler left its output as it was: by the bare compiler, then
// through the program storage with the whole name space mapped.
void ImageDigests(unsigned seed) {
  std::printf("bare compiler\n");
  std::string tables;
  for (const TShape& shape : Shapes)
    for (int lines : {5000, 50000}) {
      TDraw draw{std::mt19937(seed + static_cast<unsigned>(lines))};
      TCompiler c;
      c.CompileText(shape.Make(lines, draw).Abl, 0, false);
      PrintDigest(shape, lines, *c.Code());
      tables += TablesDigest(shape, lines, c);
    }
  std::printf("symbol tables after the bare compile (rows, digest)\n%s", tables.c_str());
  StorageImageDigests(seed);
}

void CompileTableHead(const char* title) {
  std::printf("%s\n%-6s %-8s %8s %12s %12s %8s %14s\n", title, "shape", "asked", "lines", "compile s", "Lua parse s",
              "ratio", "lines/s");
}

// The size the compile tables are kept to (0: both).
int OnlyLines = 0;

// The pairs of the compile tables, in their order.
template <class TRow>
void ForEachShape(unsigned seed, const std::string& only, TRow row) {
  for (const TShape& shape : Shapes)
    for (int lines : {5000, 50000}) {
      if ((!only.empty() && only != shape.Name) || (OnlyLines != 0 && OnlyLines != lines)) continue;
      TDraw draw{std::mt19937(seed + static_cast<unsigned>(lines))};
      row(shape, lines, shape.Make(lines, draw));
    }
}

// Lua's figures for every text of the compile tables, before any of them.
void LuaReference(unsigned seed, const std::string& only) {
  const bool tool = RunTool({"-v"}).Wall >= 0;
  std::printf("Lua 5.4 on the same texts, before any ABL compile (parse: in this process, CPU time%s)\n"
              "%-6s %-8s %9s %12s",
              tool ? "; luac5.4 -p: the tool run as a process of its own, its startup included, wall and CPU time"
                   : "",
              "shape", "asked", "Lua lines", "Lua parse s");
  std::printf(tool ? " %14s %14s\n" : "\n", "luac5.4 wall s", "luac5.4 CPU s");
  ForEachShape(seed, only, [&](const TShape& shape, int lines, const TPair& p) {
    const double parse = LuaParseSeconds(p.Lua);
    LuaParse[{shape.Name, lines}] = parse;
    std::printf("%-6s %-8d %9d %12.4f", shape.Name, lines, LineCount(p.Lua), parse);
    const TToolRun run = tool ? ToolParse(p.Lua) : TToolRun();
    if (tool && run.Wall >= 0)
      std::printf(" %14.4f %14.4f", run.Wall, run.Cpu);
    else if (tool)
      std::printf(" %14s %14s", "failed", "failed");
    std::printf("\n");
  });
  std::printf("\n");
}

void CompileTimes(unsigned seed, const std::string& only) {
  CompileTableHead("bare compiler");
  ForEachShape(seed, only, CompileShape);
}

// What one thread of a measurement did: when it started and ended its
// runs (seconds on the common clock), the CPU time it spent on them, and
// how often it left its core meanwhile, of its own accord (a wait: a lock,
// a call into the kernel) or pushed off by the scheduler.
struct TThreadTimes {
  double Start = 0;
  double End = 0;
  double Cpu = 0;
  std::int64_t Voluntary = 0;
  std::int64_t Involuntary = 0;
};

// The machine's CPU time by kind, in clock ticks, from /proc/stat: what
// the whole machine (all programs on it) did while a measurement ran.
struct TMachineTicks {
  std::uint64_t Busy = 0;
  std::uint64_t Idle = 0;
  std::uint64_t Steal = 0;

  static TMachineTicks Now() {
    TMachineTicks t;
    if (FILE* f = std::fopen("/proc/stat", "r")) {
      unsigned long long v[8] = {};
      if (std::fscanf(f, "cpu %llu %llu %llu %llu %llu %llu %llu %llu", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5],
                      &v[6], &v[7]) == 8) {
        t.Busy = v[0] + v[1] + v[2] + v[5] + v[6];
        t.Idle = v[3] + v[4];
        t.Steal = v[7];
      }
      std::fclose(f);
    }
    return t;
  }
  TMachineTicks operator-(const TMachineTicks& o) const { return {Busy - o.Busy, Idle - o.Idle, Steal - o.Steal}; }
};

// How the runs of one measurement are split between its threads.
enum class TSplit {
  // Each thread makes its own share; the rate is over the slowest
  // thread's time from its own start to its end. A thread that loses its
  // core for part of the run holds the figure back, whatever the others
  // could still have done.
  Fixed,
  // The threads take runs in chunks from one counter until all are made,
  // as a server's workers take requests from one queue: a thread held up
  // leaves its share to the others. Timed from the first thread's start
  // to the last one's end; the ends lie about a chunk's work apart unless
  // a thread loses its core in its last chunk.
  Shared,
};

// What one measurement of run over some threads gave: runs per second of
// wall time, and the CPU time one run took on its thread (nanoseconds, the
// threads' CPU time over all their runs). The wall rate scales with the
// cores the machine has free; the CPU time per run, whatever else runs on
// the machine, grows with the threads only when they share something: a
// written cache line or a lock, or what the cores themselves share (the
// last cache level, memory), which Lua's column shows for work that shares
// no data. Threads and Machine say where the wall time went.
struct TRate {
  double PerSecond = 0;
  double CpuNanos = 0;
  std::vector<TThreadTimes> Threads;
  TMachineTicks Machine;
};

// Runs taken from the shared counter at a time: long enough (tens of
// microseconds) that the counter's cache line moves seldom, short enough
// that the threads end close together.
constexpr int SharedChunk = 256;

double SecondsSince(std::chrono::steady_clock::time_point origin) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - origin).count();
}

// The calling thread's voluntary and involuntary context switches so far.
std::pair<std::int64_t, std::int64_t> ThreadSwitches() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return {usage.ru_nvcsw, usage.ru_nivcsw};
}

// Runs per second of run over threads threads, threads * runs runs split
// as split says, each thread on a state of its own that make builds. Each
// state keeps its own Sum, added to total only after the clock stops: one
// shared counter bumped per run would bounce its cache line between the
// cores and measure that instead of the runs.
template <class TMake, class TRun>
TRate Throughput(TSplit split, int threads, int runs, std::atomic<long long>& total, TMake make, TRun run) {
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  std::atomic<long long> taken{0};
  const long long all = threads * static_cast<long long>(runs);
  const auto origin = std::chrono::steady_clock::now();
  std::vector<std::thread> pool;
  TRate rate;
  rate.Threads.resize(static_cast<size_t>(threads));
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&, t] {
      auto state = make();
      ++ready;
      while (!go.load()) std::this_thread::yield();
      TThreadTimes& times = rate.Threads[static_cast<size_t>(t)];
      const auto [voluntary, involuntary] = ThreadSwitches();
      times.Start = SecondsSince(origin);
      const double c0 = BenchThreadCpuSeconds();
      if (split == TSplit::Fixed) {
        for (int i = 0; i < runs; ++i) run(state);
      } else {
        for (long long first; (first = taken.fetch_add(SharedChunk, std::memory_order_relaxed)) < all;)
          for (long long i = first, end = std::min(all, first + SharedChunk); i < end; ++i) run(state);
      }
      times.Cpu = BenchThreadCpuSeconds() - c0;
      times.End = SecondsSince(origin);
      const auto [voluntaryAfter, involuntaryAfter] = ThreadSwitches();
      times.Voluntary = voluntaryAfter - voluntary;
      times.Involuntary = involuntaryAfter - involuntary;
      total += state.Sum;
    });
  while (ready.load() < threads) std::this_thread::yield();
  const TMachineTicks before = TMachineTicks::Now();
  go = true;
  for (std::thread& thread : pool) thread.join();
  rate.Machine = TMachineTicks::Now() - before;
  double cpuSum = 0, longest = 0, first = rate.Threads[0].Start, last = 0;
  for (const TThreadTimes& times : rate.Threads) {
    cpuSum += times.Cpu;
    longest = std::max(longest, times.End - times.Start);
    first = std::min(first, times.Start);
    last = std::max(last, times.End);
  }
  rate.PerSecond = static_cast<double>(all) / (split == TSplit::Fixed ? longest : last - first);
  rate.CpuNanos = cpuSum / static_cast<double>(all) * 1e9;
  return rate;
}

// A Lua state with a compiled function kept in its registry.
struct TLua {
  lua_State* L = luaL_newstate();
  int Function = LUA_NOREF;
  TLua() {
    luaL_openlibs(L);
    luaL_loadstring(L, "local x = ... return x + 1");
    Function = luaL_ref(L, LUA_REGISTRYINDEX);
  }
  ~TLua() { lua_close(L); }
};

// The script module started in a configuration over SQLite with one stored
// program compiled, and one session per thread to run it.
class TStoredProgram : public benchsupport::TModuleBench {
 public:
  explicit TStoredProgram(const AnsiString& text) {
    Module.reset(plat::Construct<ablrunner::TpmABLRunner>());
    Module->InitItf(Project.Get());
    ProgID = AddProgram("hit", text);
    TCompiler compiler;
    compiler.CompileText(text, 0, false);
    Storage()->StoreProgramCode(ProgID, compiler.Code());
  }
  // A new stored program of that text, not compiled yet: its key.
  Integer AddProgram(const AnsiString& title, const AnsiString& text) {
    ablrunner::TProgramStorage* storage = Storage();
    const Integer progID = storage->GenerateProgramKey(false);
    qrv::TDataManager* programs = storage->ssPrograms();
    qrv::TDataWriteHold hold(programs);
    void* rec = programs->CreateRecord(nullptr);
    programs->FieldByName("ID")->SetAsInteger(rec, progID);
    programs->FieldByName("Title")->SetAsString(rec, title);
    programs->FieldByName("ProgText")->SetAsString(rec, text);
    programs->SetQueryManager(storage->GetProgQueryManager(progID, false));
    programs->InsertRecord(rec, nullptr);
    return progID;
  }
  ~TStoredProgram() override {
    for (auto& session : Sessions) session->FreeContexts();
    Sessions.clear();
    Module->DoneItf();
    Module.reset();
    Stop();
  }
  // A new session's context, in use while the holder lives.
  ablrunner::TContextUse NewContext() {
    std::lock_guard<std::mutex> guard(FSessionsLock);
    plat::TComPtr<qrvtest::TFakeClientSession> session(plat::Construct<qrvtest::TFakeClientSession>());
    session->UserName = "bench" + std::to_string(Sessions.size());
    session->Project = plat::TComPtr<qrv::IProjectManager>(Project.Get());
    Sessions.push_back(session);
    return Module->UseContext(session.Get());
  }
  ablrunner::TProgramStorage* Storage() const { return Module->Programs(); }

  Integer ProgID = 0;

 private:
  struct TModuleFree {
    void operator()(ablrunner::TpmABLRunner* module) const { plat::Free(module); }
  };
  std::unique_ptr<ablrunner::TpmABLRunner, TModuleFree> Module;
  std::mutex FSessionsLock;
  std::vector<plat::TComPtr<qrvtest::TFakeClientSession>> Sessions;
};

[[noreturn]] void StopBench(const char* why) {
  std::fprintf(stderr, "ProgramCache: %s\n", why);
  std::abort();
}

// The medians of the rounds' rates, each figure on its own.
TRate MedianRate(const std::vector<TRate>& rounds) {
  std::vector<double> perSecond, cpuNanos;
  for (const TRate& r : rounds) perSecond.push_back(r.PerSecond), cpuNanos.push_back(r.CpuNanos);
  return {Median(perSecond), Median(cpuNanos), {}, {}};
}

// One measurement's threads: the spread of their wall times (ms) and of
// their ends, their CPU time over their wall time, their context switches
// (voluntary, involuntary), and how busy the whole machine was meanwhile
// (its CPU ticks: busy, idle, stolen by the host).
void PrintWhereTimeWent(const char* kind, const TRate& rate) {
  std::vector<double> walls;
  double cpu = 0, firstEnd = rate.Threads[0].End, lastEnd = 0;
  std::int64_t voluntary = 0, involuntary = 0;
  for (const TThreadTimes& t : rate.Threads) {
    walls.push_back((t.End - t.Start) * 1e3);
    cpu += t.Cpu * 1e3;
    firstEnd = std::min(firstEnd, t.End), lastEnd = std::max(lastEnd, t.End);
    voluntary += t.Voluntary, involuntary += t.Involuntary;
  }
  double wallSum = 0;
  for (double w : walls) wallSum += w;
  std::sort(walls.begin(), walls.end());
  const TMachineTicks& m = rate.Machine;
  const double ticks = std::max<double>(1, static_cast<double>(m.Busy + m.Idle + m.Steal));
  std::printf("  %-4s wall ms %7.2f %7.2f %7.2f  ends apart %6.2f ms  CPU/wall %5.3f  switches %3lld %4lld"
              "  machine busy %3.0f%% idle %3.0f%% steal %3.0f%%\n",
              kind, walls.front(), Median(walls), walls.back(), (lastEnd - firstEnd) * 1e3, cpu / wallSum,
              static_cast<long long>(voluntary), static_cast<long long>(involuntary), 100.0 * m.Busy / ticks,
              100.0 * m.Idle / ticks, 100.0 * m.Steal / ticks);
}

// Work that shares nothing between threads, sized near a hit: a block of
// the thread's own copied and a chain of dependent steps over the copy,
// all on the thread's own stack. How much more of it 8 threads get done
// than one is what this machine gives at best to work spread over its
// cores (their number free, their clock): an upper bound the hit path's
// and Lua's figures are read against. It keeps to the core (a chain of
// multiplies over one cache's worth), so it does not feel what cores share
// below that (the last cache level, memory, a host core's second thread);
// Lua's column, which shares no data between threads either, does.
struct TOwnWork {
  std::array<std::uint64_t, 64> Source{};
  std::array<std::uint64_t, 64> Copy{};
  long long Sum = 0;
};

void OwnWorkRun(TOwnWork& state) {
  state.Copy = state.Source;
  std::uint64_t h = 14695981039346656037ull + static_cast<std::uint64_t>(state.Sum);
  for (std::uint64_t v : state.Copy) h = (h ^ v) * 1099511628211ull;
  state.Source[h & 63] = h;
  state.Sum += static_cast<long long>(h & 1) + 1;
}

// Threads that repeat a run of their own until the holder ends, sharing
// nothing with the measured runs: the machine's other cores kept busy.
class TBusyThreads {
 public:
  template <class TMake, class TRun>
  TBusyThreads(int count, TMake make, TRun run) {
    // A thread the system refuses would leave the ones already started
    // running, and a running thread destroyed ends the process.
    try {
      for (int t = 0; t < count; ++t)
        FPool.emplace_back([this, make, run] {
          auto state = make();
          while (!FStop.load(std::memory_order_relaxed)) run(state);
        });
    } catch (...) {
      StopAll();
      throw;
    }
  }
  ~TBusyThreads() { StopAll(); }
  TBusyThreads(const TBusyThreads&) = delete;
  TBusyThreads& operator=(const TBusyThreads&) = delete;

 private:
  void StopAll() {
    FStop = true;
    for (std::thread& thread : FPool) thread.join();
  }

  std::atomic<bool> FStop{false};
  std::vector<std::thread> FPool;
};

// Threads kept busy beside the hit tables' (--busy), and with what.
struct TBusyWork {
  int Threads = 0;
  std::string Work = "lua";
};

// The trivial program every hit runs. The script module puts the
// language's Russian words in place of the English ones for the whole
// process.
const char* const HitText = "П: целое;\r\nначало\r\n  П := 41 + 1;\r\nконец";

struct TAblState {
  ablrunner::TContextUse Context;
  long long Sum = 0;
};

struct TLuaState {
  std::unique_ptr<TLua> Lua = std::make_unique<TLua>();
  long long Sum = 0;
};

// One hit of the stored program on the state's session. A run that did not
// happen must not be timed as a fast one: the figures would look better
// the more the hit path is broken.
void AblHit(TStoredProgram& stored, TAblState& state) {
  ablrunner::TABLRunnerContext* context = state.Context.Get();
  if (!stored.Storage()->CanRunProgram(context, stored.ProgID)) StopBench("the stored program cannot run");
  const ablrunner::TRunProcessor p = context->RunProcessor(stored.ProgID);
  if (!p->InitProcess()) StopBench("the stored program's run did not start");
  p->ExecCode();
  const Int64 result = p->MainIntResult();
  p->DoneProcess();
  if (result != 42) StopBench("the stored program answered something other than 42");
  state.Sum += result;
}

void LuaCall(TLuaState& state) {
  lua_State* L = state.Lua->L;
  lua_rawgeti(L, LUA_REGISTRYINDEX, state.Lua->Function);
  lua_pushinteger(L, 41);
  lua_pcall(L, 1, 1, 0);
  state.Sum += lua_tointeger(L, -1);
  lua_pop(L, 1);
}

// The loop of a process started by TRunProcesses: after one run to warm
// up it says "ready", then makes runs runs for each line it reads and
// answers with their wall and CPU seconds, until its input ends.
template <class TRun>
int ServeRounds(int runs, TRun run) {
  run();
  std::printf("ready\n");
  std::fflush(stdout);
  char line[16];
  while (std::fgets(line, sizeof line, stdin)) {
    const auto start = std::chrono::steady_clock::now();
    const double c0 = BenchThreadCpuSeconds();
    for (int i = 0; i < runs; ++i) run();
    const double cpu = BenchThreadCpuSeconds() - c0;
    std::printf("%.9f %.9f\n", SecondsSince(start), cpu);
    std::fflush(stdout);
  }
  return 0;
}

// What this program does when started as such a process (--part
// hit-process): its own module and session for "abl", its own Lua state
// for "lua".
int HitProcess(const std::string& work, int runs) {
  if (work == "abl") {
    TStoredProgram stored(HitText);
    TAblState state{stored.NewContext()};
    return ServeRounds(runs, [&] { AblHit(stored, state); });
  }
  if (work != "lua") return 2;
  TLuaState state;
  return ServeRounds(runs, [&] { LuaCall(state); });
}

// Processes of this program, each with a state of its own, making runs of
// one kind in rounds: what the machine gives the same runs when they share
// nothing at all, not even the process. Against that, what the threads of
// one process lose to what they share shows apart from what the machine
// takes (other guests on the host's cores, its clock), which moves the
// rates of one thread and of eight from one measurement to the next.
class TRunProcesses {
 public:
  // A bench that stops on the way leaves none running: each process ends
  // when its input does, with the bench.
  TRunProcesses(int count, const char* work, int runs) : FRuns(runs) {
    for (int i = 0; i < count; ++i) FChildren.push_back(Start(work));
    char line[16];
    for (const TChild& child : FChildren)
      if (!std::fgets(line, sizeof line, child.Out) || std::string(line) != "ready\n")
        StopBench("a process of the processes table did not start");
  }
  ~TRunProcesses() { EndAll(); }
  TRunProcesses(const TRunProcesses&) = delete;
  TRunProcesses& operator=(const TRunProcesses&) = delete;

  // One round: every process makes its runs at once; the rate is over the
  // slowest one's wall time, as with threads each making its own share.
  TRate Round() {
    for (const TChild& child : FChildren)
      if (std::fputs("go\n", child.In) < 0 || std::fflush(child.In) != 0) StopBench("a process took no round");
    double longest = 0, cpuSum = 0;
    for (const TChild& child : FChildren) {
      double wall = 0, cpu = 0;
      if (std::fscanf(child.Out, "%lf %lf", &wall, &cpu) != 2) StopBench("a process ended its round with no times");
      longest = std::max(longest, wall);
      cpuSum += cpu;
    }
    const double all = static_cast<double>(FChildren.size()) * FRuns;
    return {all / longest, cpuSum / all * 1e9, {}, {}};
  }

 private:
  struct TChild {
    pid_t Pid = -1;
    FILE* In = nullptr;
    FILE* Out = nullptr;
  };

  TChild Start(const char* work) const {
    // Both pipes close on exec: a process started later must not hold
    // another's input open, or that one would never see its end.
    int toChild[2] = {-1, -1}, fromChild[2] = {-1, -1};
    if (pipe2(toChild, O_CLOEXEC) != 0) StopBench("no pipe for a process");
    if (pipe2(fromChild, O_CLOEXEC) != 0) StopBench("no pipe for a process");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
    std::string self = "/proc/self/exe", part = "--part", hit = "hit-process", workFlag = "--work", kind = work,
                runsFlag = "--runs", count = std::to_string(FRuns);
    char* argv[] = {self.data(), part.data(), hit.data(), workFlag.data(), kind.data(), runsFlag.data(), count.data(),
                    nullptr};
    TChild child;
    const bool started = posix_spawn(&child.Pid, argv[0], &actions, nullptr, argv, environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    close(toChild[0]);
    close(fromChild[1]);
    child.In = fdopen(toChild[1], "w");
    child.Out = fdopen(fromChild[0], "r");
    if (!started || !child.In || !child.Out) StopBench("a process of the processes table could not be started");
    return child;
  }

  // Each process ends at the end of its input.
  void EndAll() {
    for (TChild& child : FChildren) {
      std::fclose(child.In);
      std::fclose(child.Out);
      int status = 0;
      while (waitpid(child.Pid, &status, 0) < 0 && errno == EINTR) {
      }
    }
    FChildren.clear();
  }

  int FRuns = 0;
  std::vector<TChild> FChildren;
};

// The median of the rounds' ratios of a's rate to b's.
double MedianRatio(const std::vector<TRate>& a, const std::vector<TRate>& b) {
  std::vector<double> ratios;
  for (size_t i = 0; i < a.size(); ++i) ratios.push_back(a[i].PerSecond / b[i].PerSecond);
  return Median(ratios);
}

// The threads of one process beside as many processes of their own, ABL's
// hits and Lua's calls, measured in turns round by round: the ratio of
// each round's two rates, whose median is shown, is what the threads lose
// to what they share in the process. A hit that took a lock or wrote a
// line of the others' would show here, however much the machine gives.
template <class TMakeAbl, class TAblRun>
void ThreadsBesideProcesses(int runs, const std::vector<int>& threadCounts, std::atomic<long long>& sum,
                            TMakeAbl makeAbl, TAblRun ablRun) {
  std::printf("\neach its own share, threads beside processes of their own (sharing nothing but the machine)\n"
              "%-8s %14s %14s %14s %14s %14s %14s\n",
              "count", "ABL threads/s", "ABL procs/s", "threads/procs", "Lua threads/s", "Lua procs/s",
              "threads/procs");
  std::array<double, 4> base{};
  for (size_t at = 0; at < threadCounts.size(); ++at) {
    const int count = threadCounts[at];
    TRunProcesses ablProcesses(count, "abl", runs), luaProcesses(count, "lua", runs);
    std::vector<TRate> ablThreads, ablOwn, luaThreads, luaOwn;
    for (int round = 0; round < 5; ++round) {
      ablThreads.push_back(Throughput(TSplit::Fixed, count, runs, sum, makeAbl, ablRun));
      ablOwn.push_back(ablProcesses.Round());
      luaThreads.push_back(Throughput(TSplit::Fixed, count, runs, sum, [] { return TLuaState(); }, LuaCall));
      luaOwn.push_back(luaProcesses.Round());
    }
    const std::array<double, 4> rates{MedianRate(ablThreads).PerSecond, MedianRate(ablOwn).PerSecond,
                                      MedianRate(luaThreads).PerSecond, MedianRate(luaOwn).PerSecond};
    std::printf("%-8d %14.0f %14.0f %14.2f %14.0f %14.0f %14.2f", count, rates[0], rates[1],
                MedianRatio(ablThreads, ablOwn), rates[2], rates[3], MedianRatio(luaThreads, luaOwn));
    // The first count is the base, even when the list names it again.
    if (at == 0) base = rates;
    else
      std::printf("   (over %d: ABL %.2fx threads, %.2fx processes; Lua %.2fx, %.2fx)", threadCounts.front(),
                  rates[0] / base[0], rates[1] / base[1], rates[2] / base[2], rates[3] / base[3]);
    std::printf("\n");
  }
}

void HitPath(int runs, bool detail, const std::vector<int>& threadCounts, const TBusyWork& busy) {
  TStoredProgram stored(HitText);
  std::atomic<long long> sum{0};
  auto ablRun = [&](TAblState& state) { AblHit(stored, state); };
  auto luaRun = LuaCall;
  // A row looked up as a request that is no hit looks at it: under the
  // storage's read lock, which every hit's own look does not take.
  auto readRun = [&](int&) { (void)stored.Storage()->IsCompiledCurrent(stored.ProgID); };
  std::unique_ptr<TBusyThreads> busyThreads;
  if (busy.Threads > 0) {
    const char* what = "Lua calls";
    if (busy.Work == "own") {
      busyThreads = std::make_unique<TBusyThreads>(busy.Threads, [] { return TOwnWork(); }, OwnWorkRun);
      what = "the own work";
    } else if (busy.Work == "reads") {
      busyThreads = std::make_unique<TBusyThreads>(busy.Threads, [] { return 0; }, readRun);
      what = "lookups of the stored row under the storage's read lock";
    } else {
      busyThreads = std::make_unique<TBusyThreads>(busy.Threads, [] { return TLuaState(); }, luaRun);
    }
    std::printf("\n%d more thread%s busy with %s meanwhile\n", busy.Threads, busy.Threads == 1 ? "" : "s", what);
  }
  // Beside the rates, the CPU time of one run on its thread (ns): ABL's
  // growing from 1 to 8 threads by more than Lua's is what its threads
  // share. Each table measures ABL, Lua and the own work alike, round by
  // round in turn.
  for (const TSplit split : {TSplit::Fixed, TSplit::Shared}) {
    std::printf("\n%s\n%-8s %14s %14s %10s %14s %22s\n",
                split == TSplit::Fixed ? "each thread its own share of the runs (the slowest thread's time)"
                                       : "the runs taken in chunks from one counter (first start to last end)",
                "threads", "ABL hits/s", "Lua calls/s", "Lua/ABL", "own work/s", "CPU ns/run ABL Lua own");
    TRate ablOne, luaOne, ownOne;
    for (size_t count = 0; count < threadCounts.size(); ++count) {
      const int threads = threadCounts[count];
      std::vector<TRate> abl, lua, own;
      for (int round = 0; round < 3; ++round) {
        abl.push_back(Throughput(split, threads, runs, sum, [&] { return TAblState{stored.NewContext()}; }, ablRun));
        lua.push_back(Throughput(split, threads, runs, sum, [] { return TLuaState(); }, luaRun));
        own.push_back(Throughput(split, threads, runs, sum, [] { return TOwnWork(); }, OwnWorkRun));
      }
      const TRate a = MedianRate(abl), l = MedianRate(lua), o = MedianRate(own);
      // The first count is the base, even when the list names it again.
      const bool first = count == 0;
      if (first) ablOne = a, luaOne = l, ownOne = o;
      std::printf("%-8d %14.0f %14.0f %10.2f %14.0f %8.0f %6.0f %6.0f", threads, a.PerSecond, l.PerSecond,
                  l.PerSecond / a.PerSecond, o.PerSecond, a.CpuNanos, l.CpuNanos, o.CpuNanos);
      if (!first)
        std::printf("   (over %d thread%s: ABL %.2fx, Lua %.2fx, own work %.2fx)", threadCounts.front(),
                    threadCounts.front() == 1 ? "" : "s", a.PerSecond / ablOne.PerSecond,
                    l.PerSecond / luaOne.PerSecond, o.PerSecond / ownOne.PerSecond);
      std::printf("\n");
      if (detail)
        for (size_t round = 0; round < abl.size(); ++round) {
          PrintWhereTimeWent("ABL", abl[round]);
          PrintWhereTimeWent("Lua", lua[round]);
          PrintWhereTimeWent("own", own[round]);
        }
    }
  }
  ThreadsBesideProcesses(runs, threadCounts, sum, [&] { return TAblState{stored.NewContext()}; }, ablRun);
  if (sum.load() == 0) std::printf("no result\n");
}

// The generated texts are spelt with the language's English words; once
// the script module has put its Russian words in place (for the whole
// process), a text is compiled only when spelt with those. Words are
// swapped whole, texts in quotes are left alone.
std::string WithInstalledWords(const std::string& text) {
  const TABLWords& from = DefaultABLWords();
  const TABLWords& to = ABLWords();
  std::map<std::string, std::string> words;
  auto lower = [](std::string word) {
    for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return word;
  };
  auto add = [&](const auto& english, const auto& installed) {
    for (size_t i = 0; i < english.size(); ++i) words[lower(english[i])] = installed[i];
  };
  add(from.Keywords, to.Keywords);
  add(from.TypeNames, to.TypeNames);
  add(from.BuiltinNames, to.BuiltinNames);
  add(from.OperatorWords, to.OperatorWords);
  add(from.ReservedWords, to.ReservedWords);
  std::string out;
  out.reserve(text.size() * 2);
  for (size_t i = 0; i < text.size();) {
    const size_t start = i;
    if (text[i] == '\'') {
      i = std::min(text.find('\'', i + 1), text.size() - 1) + 1;
      out.append(text, start, i - start);
    } else if (std::isalpha(static_cast<unsigned char>(text[i]))) {
      while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '_')) ++i;
      const auto found = words.find(lower(text.substr(start, i - start)));
      found == words.end() ? out.append(text, start, i - start) : out.append(found->second);
    } else {
      out += text[i++];
    }
  }
  return out;
}

// The compile table through the script module's program storage: each
// text stored as a program of its own, then compiled the way a run of a
// stale program compiles it, or (debugging) the way the editor's session
// under a debugger compiles it.
void StorageCompileTimes(unsigned seed, const std::string& only, bool debugging) {
  TStoredProgram module("П: целое;\r\nначало\r\n  П := 1;\r\nконец");
  ablrunner::TProgramStorage* storage = module.Storage();
  ablrunner::TContextUse session = module.NewContext();
  if (debugging) session->SwitchDebugMode(true);
  ablrunner::TABLRunnerContext* context = debugging ? session.Get() : nullptr;
  CompileTableHead(debugging ? "\nthrough the program storage, under a debugger" : "\nthrough the program storage");
  Integer number = 0;
  ForEachShape(seed, only, [&](const TShape& shape, int lines, TPair p) {
    p.Abl = WithInstalledWords(p.Abl);
    const Integer progID = module.AddProgram("generated" + std::to_string(++number), p.Abl);
    CompileRow(shape, lines, p, [&] {
      const plat::TOwned<ablrunner::TCorvaneScript> script(storage->CreateScript(context));
      if (storage->CompileProgram(progID, script.get(), false) != ablrunner::TProgramStorage::TCompileOutcome::Compiled) {
        std::fprintf(stderr, "%s\n", storage->CompileFailureText(progID).c_str());
        StopBench("a generated program did not compile through the storage");
      }
    });
    // Every shape declares variables: a debugging compile that kept none
    // would be timed as a fast one.
    if (debugging && storage->ProgramSymbols(progID).empty()) StopBench("the debugging compile kept no symbols");
  });
}

void StorageImageDigests(unsigned seed) {
  TStoredProgram module("П: целое;\r\nначало\r\n  П := 1;\r\nконец");
  ablrunner::TProgramStorage* storage = module.Storage();
  std::printf("through the program storage\n");
  Integer number = 0;
  ForEachShape(seed, std::string(), [&](const TShape& shape, int lines, const TPair& p) {
    const Integer progID = module.AddProgram("digest" + std::to_string(++number), WithInstalledWords(p.Abl));
    const plat::TOwned<ablrunner::TCorvaneScript> script(storage->CreateScript(nullptr));
    if (storage->CompileProgram(progID, script.get(), false) != ablrunner::TProgramStorage::TCompileOutcome::Compiled)
      StopBench("a generated program did not compile");
    PrintDigest(shape, lines, *script->Compiler()->Code());
  });
  // A debugging session's compile keeps where each variable and routine
  // lies: those records, as the storage hands them to the debugger.
  std::printf("debug records (symbols, routines, digest)\n");
  ablrunner::TContextUse session = module.NewContext();
  session->SwitchDebugMode(true);
  ForEachShape(seed, std::string(), [&](const TShape& shape, int lines, const TPair& p) {
    const Integer progID = module.AddProgram("debug" + std::to_string(++number), WithInstalledWords(p.Abl));
    const plat::TOwned<ablrunner::TCorvaneScript> script(storage->CreateScript(session.Get()));
    if (storage->CompileProgram(progID, script.get(), false) != ablrunner::TProgramStorage::TCompileOutcome::Compiled)
      StopBench("a generated program did not compile");
    TDigest digest;
    const auto symbols = storage->ProgramSymbols(progID);
    const auto routines = storage->ProgramRoutines(progID);
    for (const auto& s : symbols) {
      for (Integer v : {s.ID, s.Address, s.Offset, s.Type}) digest.Add(v);
      digest.Add(s.Name);
    }
    for (const auto& r : routines)
      for (Integer v : {r.Address, r.Parent}) digest.Add(v);
    std::printf("%-6s %-8d %8zu %8zu %016llx\n", shape.Name, lines, symbols.size(), routines.size(),
                static_cast<unsigned long long>(digest.Hash));
  });
}

// The program whose text changes, the programs that use it, and links
// drawn at random among other programs around them.
void LinkShapeRow(ablrunner::TProgramStorage* storage, const char* shape, int links, unsigned seed) {
  constexpr Integer Target = 70000000, Background = 80000000;
  TDraw draw{std::mt19937(seed)};
  for (int i = 0; i < links; ++i) storage->AddProgLink(Background + draw(links), Background + draw(links));
  int users = 0;
  if (std::string(shape) == "few")
    for (; users < 5; ++users) storage->AddProgLink(Target + 1 + users, Target);
  else if (std::string(shape) == "chain")
    for (; users < 20; ++users) storage->AddProgLink(Target + 1 + users, Target + users);
  // Fewer changes where there are many links: a walk over all of them
  // stays within seconds.
  const int changes = std::max(10, 2000000 / links);
  std::vector<double> seconds;
  for (int round = 0; round < 5; ++round)
    seconds.push_back(OnceSeconds([&] {
      for (int i = 0; i < changes; ++i) storage->ResetUsingPrograms(Target);
    }));
  std::printf("%-8s %10d %8d %14.2f\n", shape, links, users, Median(seconds) / changes * 1e6);
  for (Integer progID = Background; progID < Background + links; ++progID) storage->ClearProgLinks(progID);
  for (Integer progID = Target; progID <= Target + users; ++progID) storage->ClearProgLinks(progID);
}

void LinkWalks(unsigned seed) {
  TStoredProgram module("П: целое;\r\nначало\r\n  П := 1;\r\nконец");
  std::printf("\nfinding the users of a changed program\n%-8s %10s %8s %14s\n", "shape", "links", "users",
              "us/change");
  for (const char* shape : {"none", "few", "chain"})
    for (int links : {1000, 10000, 100000}) LinkShapeRow(module.Storage(), shape, links, seed);
}

// The thread counts of a comma-separated list ("1,2,4,8"); empty when the
// list is not whole counts of 1 or more, each followed by a comma or the
// end: a list read only in part would measure other counts than asked.
std::vector<int> ThreadCounts(const std::string& list) {
  std::vector<int> counts;
  const char* const end = list.data() + list.size();
  for (const char* at = list.data(); at < end;) {
    int count = 0;
    const auto [next, error] = std::from_chars(at, end, count);
    if (error != std::errc() || count < 1) return {};
    counts.push_back(count);
    if (next == end) break;
    // A comma, and a count after it.
    if (*next != ',' || next + 1 == end) return {};
    at = next + 1;
  }
  return counts;
}

}  // namespace

int main(int argc, char** argv) {
  // The server's heap policy: the compiles and runs measured here are the
  // server's, and in it a request's freed pages serve the next one.
  plat::KeepFreedHeapPages();
  unsigned seed = 20261215;
  int runs = 200000;
  bool detail = false;
  std::vector<int> threadCounts{1, 8};
  TBusyWork busy;
  std::string part, shape, work;
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    if (flag == "--detail") {
      detail = true;
      continue;
    }
    if (i + 1 == argc) break;
    const char* value = argv[++i];
    if (flag == "--seed") seed = static_cast<unsigned>(std::atoi(value));
    else if (flag == "--runs") runs = std::max(1, std::atoi(value));
    else if (flag == "--part") part = value;
    else if (flag == "--shape") shape = value;
    else if (flag == "--lines") OnlyLines = std::atoi(value);
    else if (flag == "--names") CallsName = value;
    else if (flag == "--threads") threadCounts = ThreadCounts(value);
    else if (flag == "--busy") busy.Threads = std::max(0, std::atoi(value));
    else if (flag == "--busy-work") busy.Work = value;
    else if (flag == "--work") work = value;
  }
  if (threadCounts.empty() || (busy.Work != "lua" && busy.Work != "own" && busy.Work != "reads")) {
    std::fprintf(stderr, "ProgramCache: --threads takes counts such as 1,2,4,8; --busy-work lua, own or reads\n");
    return 2;
  }
  if (part == "hit-process") return HitProcess(work, runs);
  if (part == "images") return ImageDigests(seed), 0;
  const bool all = part.empty(), compile = part == "compile";
  if (all || compile || part == "bare" || part == "storage" || part == "debug") LuaReference(seed, shape);
  if (all || compile || part == "bare") CompileTimes(seed, shape);
  // After the bare table: the storage's module changes the words of the
  // language for the rest of the process.
  if (all || compile || part == "storage") StorageCompileTimes(seed, shape, false);
  if (all || compile || part == "debug") StorageCompileTimes(seed, shape, true);
  if (all || part == "hit") HitPath(runs, detail, threadCounts, busy);
  if (all || part == "links") LinkWalks(seed);
  return 0;
}
