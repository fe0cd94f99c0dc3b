// A procedure of the script utility module called from ABL, beside the
// machine's own standard procedure in the same loop and beside Lua 5.4
// calling a C function as often: 10^7 calls in each language's loop, best
// of a few runs in turns (CPU time). The ABL side runs the compiled call
// through the module's script interface as a session's program reaches it.
// Run by hand (Release build):
//   qrv_bench_ABLLib [calls]
#include "AblLibRuns.h"
#include "Processor.h"
#include "mABLLib.h"

#include <lua.hpp>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace qrv::abl;
using plat::Int64;

namespace {

constexpr int BenchRuns = 5;
constexpr plat::Word UtilityModule = 12;
constexpr Integer MinimumProc = 101;

enum TLoopBody { lbModule, lbStandard, lbNone };

// The sum over i of the smaller of i and 3 (or 3 for the other bodies).
std::string AblProgram(Int64 calls, TLoopBody body) {
  const char* term = body == lbModule ? "Минимум(шаг, 3)" : body == lbStandard ? "Длина(с)" : "3";
  return "Итог: дробное;\r\nпеременные сумма: дробное; шаг: целое; с: строка;\r\nначало\r\n  с := 'абв';\r\n"
         "  от шаг := 1 до " + std::to_string(calls) + " делать сумма := сумма + " + term +
         ";\r\n  Итог := сумма;\r\nконец";
}

std::string LuaProgram(Int64 calls, bool withCall) {
  return "local n = 0\nfor i = 1, " + std::to_string(calls) + " do n = n + " + (withCall ? "cmin(i, 3)" : "3") +
         " end\nreturn n";
}

int LuaMin(lua_State* l) {
  lua_pushnumber(l, std::min(luaL_checknumber(l, 1), luaL_checknumber(l, 2)));
  return 1;
}

double RunLua(const std::string& text) {
  lua_State* l = luaL_newstate();
  luaL_openlibs(l);
  lua_register(l, "cmin", &LuaMin);
  double result = -1;
  if (luaL_dostring(l, text.c_str()) != LUA_OK) std::fprintf(stderr, "lua: %s\n", lua_tostring(l, -1));
  else result = lua_tonumber(l, -1);
  lua_close(l);
  return result;
}

double BestAbl(TAblLibHost& host, Int64 calls, TLoopBody body, double& result) {
  TCompiler compiler;
  host.Binder().Attach(compiler, &host.Context());
  const TBindIdentifierEvent library = compiler.OnBindIdentifier;
  // The compiler learns the module's procedure as a script module declares it.
  compiler.OnBindIdentifier = [library](TCompiler* sender, const AnsiString& ident, TLinkInfo& link, Integer objType,
                                        const TAddParamProc& addParam, TValueType& valType) {
    if (objType != 0 || ident != "Минимум") return library(sender, ident, link, objType, addParam, valType);
    link.Index = static_cast<Integer>(UtilityModule) << 16 | MinimumProc;
    addParam(vtFloat);
    addParam(vtFloat);
    valType = vtFloat;
    return true;
  };
  compiler.CompileText(AblProgram(calls, body), 0, false);
  return BestAblRuns(host, compiler, BenchRuns, result);
}

double BestLua(Int64 calls, bool withCall, double& result) {
  const std::string text = LuaProgram(calls, withCall);
  double best = 1e30;
  for (int i = 0; i < BenchRuns; ++i) best = std::min(best, OnceSeconds([&] { result = RunLua(text); }));
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const Int64 calls = argc > 1 ? std::max<Int64>(3, std::strtoll(argv[1], nullptr, 10)) : Int64{10000000};
  // Made before the host, so that the host's context lets it go first.
  plat::TOwned<abllib::TpmABLLib> module(plat::Construct<abllib::TpmABLLib>());
  TAblLibHost host{TLibOptions()};
  host.Context().Modules[UtilityModule] = plat::TComPtr<qrv::IImplementator>(module.get());

  double moduleSum = 0, standardSum = 0, loopSum = 0, luaSum = 0, luaLoopSum = 0;
  const double ablModule = BestAbl(host, calls, lbModule, moduleSum);
  const double ablStandard = BestAbl(host, calls, lbStandard, standardSum);
  const double ablLoop = BestAbl(host, calls, lbNone, loopSum);
  const double lua = BestLua(calls, true, luaSum);
  const double luaLoop = BestLua(calls, false, luaLoopSum);
  const double expected = 1 + 2 + 3.0 * static_cast<double>(calls - 2);
  if (moduleSum != expected || luaSum != expected || standardSum != 3.0 * static_cast<double>(calls))
    std::fprintf(stderr, "wrong sums: module %.0f, standard %.0f, Lua %.0f\n", moduleSum, standardSum, luaSum);

  const auto perCall = [calls](double with, double alone) { return (with - alone) / static_cast<double>(calls) * 1e9; };
  std::printf("%" PRId64 " calls\n", calls);
  std::printf("%-34s %10s %10s\n", "", "s", "ns/call");
  std::printf("%-34s %10.4f %10.1f\n", "ABL: module procedure", ablModule, perCall(ablModule, ablLoop));
  std::printf("%-34s %10.4f %10.1f\n", "ABL: machine's standard procedure", ablStandard, perCall(ablStandard, ablLoop));
  std::printf("%-34s %10.4f\n", "ABL: loop alone", ablLoop);
  std::printf("%-34s %10.4f %10.1f\n", "Lua: C function", lua, perCall(lua, luaLoop));
  std::printf("%-34s %10.4f\n", "Lua: loop alone", luaLoop);
  std::printf("module call / Lua C call, whole loop: %.2f; per call: %.2f\n", ablModule / lua,
              perCall(ablModule, ablLoop) / perCall(lua, luaLoop));
  return 0;
}
