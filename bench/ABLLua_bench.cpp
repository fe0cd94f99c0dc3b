// The same small programs in ABL and in Lua 5.4, each compiled and run in
// this process, best of a few runs; prints the ABL/Lua time ratio of each.
// Then the compile time of generated programs of growing size, to show it
// grows linearly. A program to run by hand, not a test:
//   qrv_bench_ABLLua <folder of bench/abl_lua> [program ...]
// Named programs (file stems) limit the run to those; the string program
// alone takes Lua the better part of a minute.
#include "ABLCompiler.h"
#include "Processor.h"

#include <lua.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

using namespace qrv::abl;
using TClock = std::chrono::steady_clock;

namespace {

constexpr int BenchRuns = 3;

std::string BenchRead(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

template <class F>
double BestSeconds(F&& run) {
  double best = 1e30;
  for (int i = 0; i < BenchRuns; ++i) {
    const auto t0 = TClock::now();
    run();
    best = std::min(best, std::chrono::duration<double>(TClock::now() - t0).count());
  }
  return best;
}

double RunAbl(const std::string& text) {
  TCompiler compiler;
  compiler.CompileText(text, 0, false);
  return BestSeconds([&] {
    TProcessor p;
    p.SetCode(compiler.Code());
    p.InitProcess();
    p.ExecCode();
    p.DoneProcess();
  });
}

double RunLua(const std::string& text) {
  return BestSeconds([&] {
    lua_State* l = luaL_newstate();
    luaL_openlibs(l);
    if (luaL_dostring(l, text.c_str()) != LUA_OK) std::fprintf(stderr, "lua: %s\n", lua_tostring(l, -1));
    lua_close(l);
  });
}

// A program of n lines of assignments and conditions.
std::string GeneratedProgram(int lines) {
  std::string text = "P: integer;\r\nvar a, b, c: integer;\r\nbegin\r\n";
  for (int i = 0; i < lines; ++i)
    text += i % 2 ? "  if a > " + std::to_string(i) + " then b := b + 1 else c := c - a;\r\n"
                  : "  a := a + b * " + std::to_string(i) + " - c DIV 3;\r\n";
  return text + "  P := a;\r\nend";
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
    const double abl = RunAbl(BenchRead(entry.path()));
    const double l = RunLua(BenchRead(lua));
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
  return 0;
}
