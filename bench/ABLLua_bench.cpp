// The same programs in ABL and in Lua 5.4, each run in this process in
// turns (ABL compile and run, then Lua load and run, repeated), CPU time;
// prints the median time of each, the ABL/Lua ratio and whether both
// programs gave the same result, then the geometric mean of the ratios.
// Then the compile time of generated programs of growing size, to show it
// grows linearly: many lines (in the main block, then spread over
// procedures), then many declarations (globals, procedures and the nested
// procedures of one procedure). A program to run by hand, not a test:
//   qrv_bench_ABLLua [--rounds N] [--no-compile] <folder of bench/abl_lua> [program ...]
//   qrv_bench_ABLLua --compile-times   (the compile speed of generated programs alone)
// Named programs (file stems) limit the run to those; string_build alone
// takes Lua several seconds a run (its text grows by copying).
// Run it pinned to one core (taskset -c N) on a machine that is not idle:
// the turns put a change of load on both languages alike.
#include "ABLCompiler.h"
#include "BenchCpuTime.h"
#include "Processor.h"

#include <lua.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace qrv::abl;

namespace {

std::string BenchRead(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// A result as text, numbers the way both languages print them exactly.
std::string NumberText(double x) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.17g", x);
  return buf;
}

std::string IntText(long long x) { return std::to_string(x); }

// Compiles (unless compiled is given) and runs the program; answers its
// main result as text.
std::string RunAbl(const std::string& text, const TCompiler* compiled) {
  TCompiler compiler;
  if (!compiled) {
    compiler.CompileText(text, 0, false);
    compiled = &compiler;
  }
  TProcessor p;
  p.SetCode(compiled->Code());
  p.InitProcess();
  p.ExecCode();
  std::string result;
  switch (p.MainResultType()) {
    case vtInt: result = IntText(p.MainIntResult()); break;
    case vtFloat: result = NumberText(p.MainFltResult()); break;
    case vtChars: result = p.MainStrResult().c_str(); break;
    default: break;
  }
  p.DoneProcess();
  return result;
}

std::string RunLua(const std::string& text) {
  lua_State* l = luaL_newstate();
  luaL_openlibs(l);
  std::string result;
  if (luaL_dostring(l, text.c_str()) != LUA_OK) {
    std::fprintf(stderr, "lua: %s\n", lua_tostring(l, -1));
  } else if (lua_gettop(l) > 0) {
    if (lua_isinteger(l, -1)) result = IntText(lua_tointeger(l, -1));
    else if (lua_type(l, -1) == LUA_TNUMBER) result = NumberText(lua_tonumber(l, -1));
    else if (const char* s = lua_tostring(l, -1)) result = s;
  }
  lua_close(l);
  return result;
}

struct TTurns {
  double Abl = 0;
  double Lua = 0;
  bool Same = false;
};

// Median of several runs of each, taken in turns, so that a change in the
// machine's load falls on both alike.
TTurns MedianOfTurns(const std::string& abl, const std::string& lua, int rounds, bool withCompile) {
  TCompiler compiler;
  if (!withCompile) compiler.CompileText(abl, 0, false);
  std::vector<double> ablTimes, luaTimes;
  std::string ablResult, luaResult;
  for (int i = 0; i < rounds; ++i) {
    ablTimes.push_back(OnceSeconds([&] { ablResult = RunAbl(abl, withCompile ? nullptr : &compiler); }));
    luaTimes.push_back(OnceSeconds([&] { luaResult = RunLua(lua); }));
  }
  return {Median(ablTimes), Median(luaTimes), !ablResult.empty() && ablResult == luaResult};
}

// ---- generated programs for the compile time

// A program of n lines of assignments and conditions.
std::string GeneratedProgram(int lines) {
  std::string text = "P: integer;\r\nvar a, b, c: integer;\r\nbegin\r\n";
  for (int i = 0; i < lines; ++i)
    text += i % 2 ? "  if a > " + std::to_string(i) + " then b := b + 1 else c := c - a;\r\n"
                  : "  a := a + b * " + std::to_string(i) + " - c DIV 3;\r\n";
  return text + "  P := a;\r\nend";
}

// About n lines spread over procedures of twelve lines each: locals,
// parameters, a loop, a condition, a float expression, a protected block
// and a call of the procedure before.
std::string GeneratedProcedures(int lines) {
  std::string text = "P: integer;\r\nvar g: integer;\r\n";
  const int procs = std::max(1, lines / 12);
  for (int i = 0; i < procs; ++i) {
    const std::string n = std::to_string(i);
    text += "function F" + n + "(x, y: integer): integer;\r\nvar k, s: integer; f: float;\r\nbegin\r\n"
            "  for k := 1 to x do s := s + k * " + n + " MOD 7;\r\n"
            "  if s > y then s := s - y else s := s + y DIV 2;\r\n"
            "  f := s / 3 + x * 0.5;\r\n"
            "  try\r\n    g := g + Round(f);\r\n  except\r\n    g := 0;\r\n  end;\r\n" +
            (i ? "  result := F" + std::to_string(i - 1) + "(x, s) + 1;\r\n" : "  result := s;\r\n") + "end;\r\n";
  }
  return text + "begin\r\n  P := F" + std::to_string(procs - 1) + "(3, 4);\r\nend";
}

// n global variables, each read once at the end.
std::string ManyGlobals(int n) {
  std::string text = "P: integer;\r\nvar\r\n";
  for (int i = 0; i < n; ++i) text += "  g" + std::to_string(i) + ": integer = " + std::to_string(i) + ";\r\n";
  text += "begin\r\n  P := g0 + g" + std::to_string(n / 2) + " + g" + std::to_string(n - 1) + ";\r\nend";
  return text;
}

// n procedures, each with a parameter, a local and a call of the one
// before it.
std::string ManyProcedures(int n) {
  std::string text = "P: integer;\r\nfunction F0(x: integer): integer;\r\nbegin\r\n  result := x;\r\nend;\r\n";
  for (int i = 1; i < n; ++i)
    text += "function F" + std::to_string(i) + "(x: integer): integer;\r\nvar k: integer;\r\nbegin\r\n  k := x + 1;\r\n"
            "  result := F" + std::to_string(i - 1) + "(k);\r\nend;\r\n";
  return text + "begin\r\n  P := F" + std::to_string(n - 1) + "(0);\r\nend";
}

// One procedure with n nested procedures.
std::string ManyNestedProcedures(int n) {
  std::string text = "P: integer;\r\nfunction Outer(x: integer): integer;\r\n";
  for (int i = 0; i < n; ++i)
    text += "  function N" + std::to_string(i) + "(y: integer): integer;\r\n  begin\r\n    result := y + " +
            std::to_string(i) + ";\r\n  end;\r\n";
  text += "begin\r\n  result := N0(x) + N" + std::to_string(n - 1) + "(x);\r\nend;\r\n";
  return text + "begin\r\n  P := Outer(1);\r\nend";
}

int LineCount(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1; }

void CompileTimes() {
  std::printf("\n%-22s %8s %10s %12s\n", "generated program", "lines", "compile s", "lines per s");
  struct TGenerated {
    const char* Name;
    std::string (*Text)(int n);
  };
  for (const TGenerated& g : {TGenerated{"main block", GeneratedProgram}, TGenerated{"procedures", GeneratedProcedures}}) {
    for (int lines : {1250, 5000, 20000}) {
      const std::string text = g.Text(lines);
      std::vector<double> times;
      for (int i = 0; i < 3; ++i)
        times.push_back(OnceSeconds([&] {
          TCompiler c;
          c.CompileText(text, 0, false);
        }));
      const double s = Median(times);
      const int n = LineCount(text);
      std::printf("%-22s %8d %10.4f %12.0f\n", g.Name, n, s, n / s);
    }
  }
  std::printf("\n%-22s %10s %10s\n", "declarations", "compile s", "us each");
  struct TDeclarations {
    const char* Name;
    std::string (*Text)(int n);
  };
  for (const TDeclarations& d : {TDeclarations{"globals", ManyGlobals}, TDeclarations{"procedures", ManyProcedures},
                                 TDeclarations{"nested procedures", ManyNestedProcedures}}) {
    for (int n : {5000, 20000}) {
      const std::string text = d.Text(n);
      const double s = OnceSeconds([&] {
        TCompiler c;
        c.CompileText(text, 0, false);
      });
      std::printf("%-17s %5d %10.4f %10.2f\n", d.Name, n, s, s * 1e6 / n);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 5;
  bool withCompile = true;
  bool compileOnly = false;
  std::vector<std::string> words(argv + 1, argv + argc);
  std::vector<std::string> rest;
  for (size_t i = 0; i < words.size(); ++i) {
    if (words[i] == "--rounds" && i + 1 < words.size()) rounds = std::max(1, std::atoi(words[++i].c_str()));
    else if (words[i] == "--no-compile") withCompile = false;
    else if (words[i] == "--compile-times") compileOnly = true;
    else rest.push_back(words[i]);
  }
  if (compileOnly) {
    CompileTimes();
    return 0;
  }
  const std::filesystem::path folder = rest.empty() ? "bench/abl_lua" : rest[0];
  const std::set<std::string> only(rest.begin() + std::min<size_t>(rest.size(), 1), rest.end());
  std::vector<std::filesystem::path> programs;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.path().extension() == ".abl" && (only.empty() || only.count(entry.path().stem().string())))
      programs.push_back(entry.path());
  std::sort(programs.begin(), programs.end());
  std::printf("%-16s %10s %10s %8s %6s\n", "program", "ABL s", "Lua s", "ratio", "same");
  double logSum = 0;
  int count = 0;
  double worst = 0;
  for (const auto& path : programs) {
    std::filesystem::path lua = path;
    lua.replace_extension(".lua");
    const TTurns t = MedianOfTurns(BenchRead(path), BenchRead(lua), rounds, withCompile);
    const double ratio = t.Abl / t.Lua;
    std::printf("%-16s %10.4f %10.4f %8.2f %6s\n", path.stem().c_str(), t.Abl, t.Lua, ratio, t.Same ? "yes" : "NO");
    std::fflush(stdout);
    logSum += std::log(ratio);
    worst = std::max(worst, ratio);
    ++count;
  }
  if (count) std::printf("%-16s %30.2f   (highest %.2f)\n", "geometric mean", std::exp(logSum / count), worst);
  if (only.empty()) CompileTimes();
  return 0;
}
