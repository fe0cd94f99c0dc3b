// What a stored program costs the script machine before and between runs,
// beside Lua 5.4 doing the same work:
// - the compile of generated programs of 5,000 and 50,000 lines (a mix of
//   assignments, conditions, loops and procedures, the shapes drawn from a
//   seeded generator, not one line repeated) beside Lua's parse of an
//   equivalent text (the load that `luac5.4 -p` does), CPU time;
// - a run of a trivial compiled program as a cache hit makes one on 1 and 8
//   threads: the script module's program storage (over SQLite) answers
//   that the stored program may run, a session's context makes its
//   processor with the stored code, the processor starts, runs and ends,
//   and the processor is freed; each thread is a session of its own. Beside
//   it a reused Lua state per thread calling a precompiled function; wall
//   time as runs per second.
// A program to run by hand, not a test:
//   qrv_bench_ProgramCache [--seed N] [--runs N] [--part compile|hit]
#include "ABLCompiler.h"
#include "BenchCpuTime.h"
#include "DataMan.h"
#include "FakeClientSession.h"
#include "ModuleBench.h"
#include "Processor.h"
#include "mABLRunner.h"
#include "mPrograms.h"
#include "uProcessors.h"
#include "uRunnerContext.h"

#include <lua.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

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

// About lines lines in procedures of 5 to 20 statements, each statement
// one of several shapes with drawn constants. Each procedure calls the one
// before; the main block calls the last.
TPair GeneratedPair(int lines, unsigned seed) {
  std::mt19937 random(seed);
  auto draw = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  TPair p{"P: integer;\r\nvar g: integer;\r\n", "local g = 0\n"};
  int written = 2, proc = 0;
  while (written < lines) {
    const std::string n = std::to_string(proc);
    p.Abl += "function F" + n + "(x, y: integer): integer;\r\nvar a, b, k: integer;\r\nbegin\r\n";
    p.Lua += "function F" + n + "(x, y)\n  local a, b, k = 0, 0, 0\n";
    written += 3;
    for (int s = 5 + draw(16); s > 0; --s, ++written) {
      const std::string c = std::to_string(1 + draw(1000));
      switch (draw(5)) {
        case 0:
          p.Abl += "  a := a + x * " + c + " - b DIV 3;\r\n";
          p.Lua += "  a = a + x * " + c + " - b // 3\n";
          break;
        case 1:
          p.Abl += "  if a > " + c + " then b := b + 1 else b := b - y;\r\n";
          p.Lua += "  if a > " + c + " then b = b + 1 else b = b - y end\n";
          break;
        case 2:
          p.Abl += "  for k := 1 to " + c + " MOD 7 do a := a + k;\r\n";
          p.Lua += "  for k = 1, " + c + " % 7 do a = a + k end\n";
          break;
        case 3:
          p.Abl += "  while b > " + c + " do b := b DIV 2;\r\n";
          p.Lua += "  while b > " + c + " do b = b // 2 end\n";
          break;
        default:
          p.Abl += "  g := g + (a + y) MOD " + c + ";\r\n";
          p.Lua += "  g = g + (a + y) % " + c + "\n";
          break;
      }
    }
    const std::string call = proc ? "F" + std::to_string(proc - 1) + "(a, b) + 1" : "a + b";
    p.Abl += "  result := " + call + ";\r\nend;\r\n";
    p.Lua += "  return " + call + "\nend\n";
    written += 2;
    ++proc;
  }
  p.Abl += "begin\r\n  P := F" + std::to_string(proc - 1) + "(1, 2);\r\nend";
  p.Lua += "return F" + std::to_string(proc - 1) + "(1, 2)\n";
  return p;
}

int LineCount(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1; }

void CompileTimes(unsigned seed) {
  std::printf("%-8s %8s %12s %12s %8s %14s\n", "asked", "lines", "compile s", "Lua parse s", "ratio", "lines/s");
  for (int lines : {5000, 50000}) {
    const TPair p = GeneratedPair(lines, seed + static_cast<unsigned>(lines));
    std::vector<double> abl, lua;
    for (int i = 0; i < 5; ++i) {
      abl.push_back(OnceSeconds([&] {
        TCompiler c;
        c.CompileText(p.Abl, 0, false);
      }));
      lua.push_back(OnceSeconds([&] {
        lua_State* l = luaL_newstate();
        if (luaL_loadbuffer(l, p.Lua.data(), p.Lua.size(), "generated") != LUA_OK)
          std::fprintf(stderr, "lua: %s\n", lua_tostring(l, -1));
        lua_close(l);
      }));
    }
    const double a = Median(abl), l = Median(lua);
    const int n = LineCount(p.Abl);
    std::printf("%-8d %8d %12.4f %12.4f %8.2f %14.0f\n", lines, n, a, l, a / l, n / a);
  }
}

// Runs per second of run over threads threads, each calling it runs times
// on a state of its own that make builds; timed from a common start to the
// last thread's end. Each state keeps its own Sum, added to total only after
// the clock stops: one shared counter bumped per run would bounce its cache
// line between the cores and measure that instead of the runs.
template <class TMake, class TRun>
double Throughput(int threads, int runs, std::atomic<long long>& total, TMake make, TRun run) {
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> pool;
  std::vector<double> seconds(static_cast<size_t>(threads));
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&, t] {
      auto state = make();
      ++ready;
      while (!go.load()) std::this_thread::yield();
      const auto t0 = std::chrono::steady_clock::now();
      for (int i = 0; i < runs; ++i) run(state);
      seconds[static_cast<size_t>(t)] = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      total += state.Sum;
    });
  while (ready.load() < threads) std::this_thread::yield();
  go = true;
  for (std::thread& thread : pool) thread.join();
  return threads * static_cast<double>(runs) / *std::max_element(seconds.begin(), seconds.end());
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
    ablrunner::TProgramStorage* storage = Module->Programs();
    ProgID = storage->GenerateProgramKey(false);
    qrv::TDataManager* programs = storage->ssPrograms();
    {
      qrv::TDataWriteHold hold(programs);
      void* rec = programs->CreateRecord(nullptr);
      programs->FieldByName("ID")->SetAsInteger(rec, ProgID);
      programs->FieldByName("Title")->SetAsString(rec, "hit");
      programs->FieldByName("ProgText")->SetAsString(rec, text);
      programs->SetQueryManager(storage->GetProgQueryManager(ProgID, false));
      programs->InsertRecord(rec, nullptr);
    }
    TCompiler compiler;
    compiler.CompileText(text, 0, false);
    storage->StoreProgramCode(ProgID, compiler.Code());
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

void HitPath(int runs) {
  // The script module puts the language's Russian words in place of the
  // English ones for the whole process.
  TStoredProgram stored("П: целое;\r\nначало\r\n  П := 41 + 1;\r\nконец");
  std::atomic<long long> sum{0};
  struct TAblState {
    ablrunner::TContextUse Context;
    long long Sum = 0;
  };
  struct TLuaState {
    std::unique_ptr<TLua> Lua = std::make_unique<TLua>();
    long long Sum = 0;
  };
  // A run that did not happen must not be timed as a fast one: the figures
  // would look better the more the hit path is broken.
  auto ablRun = [&](TAblState& state) {
    ablrunner::TABLRunnerContext* context = state.Context.Get();
    if (!stored.Storage()->CanRunProgram(context, stored.ProgID)) StopBench("the stored program cannot run");
    const plat::TOwned<ablrunner::TDebugProcessor> p(context->CreateProcessor(stored.ProgID, false));
    if (!p->InitProcess()) StopBench("the stored program's run did not start");
    p->ExecCode();
    const Int64 result = p->MainIntResult();
    p->DoneProcess();
    if (result != 42) StopBench("the stored program answered something other than 42");
    state.Sum += result;
  };
  auto luaRun = [](TLuaState& state) {
    lua_State* L = state.Lua->L;
    lua_rawgeti(L, LUA_REGISTRYINDEX, state.Lua->Function);
    lua_pushinteger(L, 41);
    lua_pcall(L, 1, 1, 0);
    state.Sum += lua_tointeger(L, -1);
    lua_pop(L, 1);
  };
  std::printf("\n%-8s %14s %14s %10s\n", "threads", "ABL hits/s", "Lua calls/s", "Lua/ABL");
  double ablOne = 0, luaOne = 0;
  for (int threads : {1, 8}) {
    std::vector<double> abl, lua;
    for (int round = 0; round < 3; ++round) {
      abl.push_back(Throughput(threads, runs, sum, [&] { return TAblState{stored.NewContext()}; }, ablRun));
      lua.push_back(Throughput(threads, runs, sum, [] { return TLuaState(); }, luaRun));
    }
    const double a = Median(abl), l = Median(lua);
    if (threads == 1) ablOne = a, luaOne = l;
    std::printf("%-8d %14.0f %14.0f %10.2f", threads, a, l, l / a);
    if (threads > 1) std::printf("   (over one thread: ABL %.2fx, Lua %.2fx)", a / ablOne, l / luaOne);
    std::printf("\n");
  }
  if (sum.load() == 0) std::printf("no result\n");
}

}  // namespace

int main(int argc, char** argv) {
  unsigned seed = 20261215;
  int runs = 200000;
  std::string part;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::string(argv[i]) == "--seed") seed = static_cast<unsigned>(std::atoi(argv[i + 1]));
    else if (std::string(argv[i]) == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
    else if (std::string(argv[i]) == "--part") part = argv[i + 1];
  }
  if (part != "hit") CompileTimes(seed);
  if (part != "compile") HitPath(runs);
  return 0;
}
