// The same small programs in ABL and in Lua 5.4, each compiled and run in
// this process, best of a few runs in turns (CPU time); prints the ABL/Lua
// time ratio of each.
// Then the compile time of generated programs of growing size, to show it
// grows linearly: many lines, then many declarations (globals, procedures
// and the nested procedures of one procedure). A program to run by hand,
// not a test:
//   qrv_bench_ABLLua <folder of bench/abl_lua> [program ...]
// Named programs (file stems) limit the run to those; the string program
// alone takes Lua the better part of a minute.
#include "ABLCompiler.h"
#include "BenchCpuTime.h"
#include "Processor.h"

#include <lua.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <utility>

using namespace qrv::abl;

namespace {

constexpr int BenchRuns = 5;

std::string BenchRead(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

template <class F>
double BestSeconds(F&& run) {
  double best = 1e30;
  for (int i = 0; i < BenchRuns; ++i) best = std::min(best, OnceSeconds(run));
  return best;
}

void RunAbl(const TCompiler& compiler) {
  TProcessor p;
  p.SetCode(compiler.Code());
  p.InitProcess();
  p.ExecCode();
  p.DoneProcess();
}

void RunLua(const std::string& text) {
  lua_State* l = luaL_newstate();
  luaL_openlibs(l);
  if (luaL_dostring(l, text.c_str()) != LUA_OK) std::fprintf(stderr, "lua: %s\n", lua_tostring(l, -1));
  lua_close(l);
}

// Best of several runs of each, taken in turns, so that a change in the
// machine's load falls on both alike.
std::pair<double, double> BestOfInTurns(const std::string& abl, const std::string& lua) {
  TCompiler compiler;
  compiler.CompileText(abl, 0, false);
  double bestAbl = 1e30, bestLua = 1e30;
  for (int i = 0; i < BenchRuns; ++i) {
    bestAbl = std::min(bestAbl, OnceSeconds([&] { RunAbl(compiler); }));
    bestLua = std::min(bestLua, OnceSeconds([&] { RunLua(lua); }));
  }
  return {bestAbl, bestLua};
}

// A program of n lines of assignments and conditions.
std::string GeneratedProgram(int lines) {
  std::string text = "P: integer;\r\nvar a, b, c: integer;\r\nbegin\r\n";
  for (int i = 0; i < lines; ++i)
    text += i % 2 ? "  if a > " + std::to_string(i) + " then b := b + 1 else c := c - a;\r\n"
                  : "  a := a + b * " + std::to_string(i) + " - c DIV 3;\r\n";
  return text + "  P := a;\r\nend";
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

}  // namespace

int main(int argc, char** argv) {
  const std::filesystem::path folder = argc > 1 ? argv[1] : "bench/abl_lua";
  const std::set<std::string> only(argv + std::min(argc, 2), argv + argc);
  std::printf("%-14s %10s %10s %8s\n", "program", "ABL s", "Lua s", "ratio");
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() != ".abl") continue;
    if (!only.empty() && !only.count(entry.path().stem().string())) continue;
    std::filesystem::path lua = entry.path();
    lua.replace_extension(".lua");
    const auto [abl, l] = BestOfInTurns(BenchRead(entry.path()), BenchRead(lua));
    std::printf("%-14s %10.4f %10.4f %8.2f\n", entry.path().stem().c_str(), abl, l, abl / l);
  }
  std::printf("\n%-14s %10s %12s\n", "lines", "compile s", "us per line");
  for (int lines : {1250, 2500, 5000}) {
    const std::string text = GeneratedProgram(lines);
    const double s = BestSeconds([&] {
      TCompiler c;
      c.CompileText(text, 0, false);
    });
    std::printf("%-14d %10.4f %12.2f\n", lines, s, s * 1e6 / lines);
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
  return 0;
}
