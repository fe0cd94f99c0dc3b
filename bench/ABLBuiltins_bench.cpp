// A built-in member called from ABL beside a C function called on a userdata
// from Lua 5.4: 10^7 reads of a list's item count, each in the loop of its
// own language, best of a few runs in turns (CPU time). The ABL side runs as
// a session runs it: the library's words and names, the dispatcher, the
// object looked up in the session's registry and checked for its class.
// Then a list used as a map ("Индекс" with text keys) beside a Lua table:
// the cost of one read at 10^3, 10^4 and 10^5 keys, which must not grow
// with the number of keys.
// Then an in-memory table of a script: records added by a two-field key
// ("ДобавитьЗапись"), then looked up by it ("Искать"), beside an SQLite
// table in memory with the same unique index, through prepared statements
// (an upsert, then a select by key). The keys come scattered, ascending and
// descending, and scattered at a tenth and at three times the size.
// Last, the worst case of a buffer's byte search at 16 and 64 MiB, which
// must grow with the size alone.
// A program of its own, because the library's words replace the English
// ones for the whole process. Run by hand:
//   qrv_bench_ABLBuiltins [calls] [table]
// ("table": the in-memory table part alone, with calls / 100 records).
#include "AblLibHost.h"
#include "BenchCpuTime.h"
#include "Processor.h"
#include "uCPUStaticSet.h"
#include "uScriptFields.h"

#include <lua.hpp>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cinttypes>
#include <cstdlib>
#include <numeric>
#include <string>

using namespace qrv::abl;
using plat::Int64;

namespace {

constexpr int BenchRuns = 5;

// The same loop with the member call or with a constant in its place (the
// loop alone), after making that many other lists the session keeps alive.
std::string AblProgram(Int64 calls, bool withMember, Int64 alive) {
  return "Итог: целое;\r\nпеременные с, д: Список; н, и: целое;\r\nначало\r\n"
         "  от и := 1 до " + std::to_string(alive) + " делать д := СоздатьСписок('x');\r\n"
         "  с := СоздатьСписок('а;б;в', ';');\r\n"
         "  от и := 1 до " + std::to_string(calls) + " делать н := н + " + (withMember ? "с.Количество" : "3") +
         ";\r\n  Итог := н;\r\nконец";
}

std::string LuaProgram(Int64 calls, bool withMember) {
  return "local obj = newlist(3)\nlocal n = 0\nfor i = 1, " + std::to_string(calls) + " do n = n + " +
         (withMember ? "obj:count()" : "3") + " end\nreturn n";
}

struct TLuaList {
  lua_Integer Count = 0;
};

int LuaListCount(lua_State* l) {
  auto* list = static_cast<TLuaList*>(luaL_checkudata(l, 1, "List"));
  lua_pushinteger(l, list->Count);
  return 1;
}

int LuaNewList(lua_State* l) {
  auto* list = static_cast<TLuaList*>(lua_newuserdatauv(l, sizeof(TLuaList), 0));
  list->Count = luaL_checkinteger(l, 1);
  luaL_setmetatable(l, "List");
  return 1;
}

Int64 RunLua(const std::string& text) {
  lua_State* l = luaL_newstate();
  luaL_openlibs(l);
  luaL_newmetatable(l, "List");
  lua_newtable(l);
  lua_pushcfunction(l, &LuaListCount);
  lua_setfield(l, -2, "count");
  lua_setfield(l, -2, "__index");
  lua_pop(l, 1);
  lua_register(l, "newlist", &LuaNewList);
  Int64 result = -1;
  if (luaL_dostring(l, text.c_str()) != LUA_OK) std::fprintf(stderr, "lua: %s\n", lua_tostring(l, -1));
  else result = lua_tointeger(l, -1);
  lua_close(l);
  return result;
}

struct TTimes {
  double Abl = 1e30;
  double Lua = 1e30;
};

// One run of the compiled program on a processor of the host's session:
// the CPU seconds, the program's integer result in result.
double AblRunSeconds(TAblLibHost& host, TCompiler& compiler, Int64& result) {
  return OnceSeconds([&] {
    TProcessor p;
    host.Context().Bind(p);
    p.SetCode(compiler.Code());
    p.InitProcess();
    p.ExecCode();
    result = p.MainIntResult();
    p.DoneProcess();
  });
}

void CompileFor(TAblLibHost& host, TCompiler& compiler, const std::string& abl) {
  host.Binder().Attach(compiler, &host.Context());
  compiler.CompileText(abl, 0, false);
}

// The ABL program and the Lua one run in turns; the best of each counts.
// Both must come to the expected sum, or the figures are of wrong work.
TTimes BestInTurns(TAblLibHost& host, const std::string& abl, const std::string& lua, Int64 expected) {
  TCompiler compiler;
  CompileFor(host, compiler, abl);
  TTimes best;
  Int64 ablResult = 0, luaResult = 0;
  for (int i = 0; i < BenchRuns; ++i) {
    best.Abl = std::min(best.Abl, AblRunSeconds(host, compiler, ablResult));
    best.Lua = std::min(best.Lua, OnceSeconds([&] { luaResult = RunLua(lua); }));
  }
  if (ablResult != expected || luaResult != expected)
    std::fprintf(stderr, "wrong sums: ABL %" PRId64 ", Lua %" PRId64 ", expected %" PRId64 "\n", ablResult, luaResult,
                 expected);
  return best;
}

TTimes BestOfInTurns(TAblLibHost& host, Int64 calls, bool withMember, Int64 alive = 0) {
  return BestInTurns(host, AblProgram(calls, withMember, alive), LuaProgram(calls, withMember), calls * 3);
}

// The map programs: keys filled, then reads of keys spread over the whole
// map (each key text made anew in the loop, in both languages).
std::string AblMapProgram(Int64 keys, Int64 reads) {
  const std::string n = std::to_string(keys);
  return "Итог: целое;\r\nпеременные с: Список; ц, н: целое;\r\nначало\r\n"
         "  с := СоздатьСписок();\r\n"
         "  от ц := 1 до " + n + " делать с.Индекс('кл' + ЦелоеВСтроку(ц)) := ц;\r\n"
         "  от ц := 1 до " + std::to_string(reads) + " делать н := н + с.Индекс('кл' + ЦелоеВСтроку(ц ОСТ " + n + " + 1));\r\n"
         "  Итог := н;\r\nконец";
}

std::string LuaMapProgram(Int64 keys, Int64 reads) {
  const std::string n = std::to_string(keys);
  return "local t = {}\nfor i = 1, " + n + " do t['kl' .. i] = i end\nlocal n = 0\nfor i = 1, " +
         std::to_string(reads) + " do n = n + t['kl' .. (i % " + n + " + 1)] end\nreturn n";
}

Int64 ExpectedMapSum(Int64 keys, Int64 reads) {
  Int64 sum = 0;
  for (Int64 i = 1; i <= reads; ++i) sum += i % keys + 1;
  return sum;
}

TTimes BestMapOfInTurns(TAblLibHost& host, Int64 keys, Int64 reads) {
  return BestInTurns(host, AblMapProgram(keys, reads), LuaMapProgram(keys, reads), ExpectedMapSum(keys, reads));
}

// Nanoseconds per read at each size: the reads' run less the fill alone.
void PrintMapReads(TAblLibHost& host, Int64 reads) {
  std::printf("\n%" PRId64 " reads of a list used as a map, key text made per read\n", reads);
  std::printf("%-24s %10s %10s %8s\n", "keys", "ABL ns", "Lua ns", "ratio");
  for (const Int64 keys : {Int64{1000}, Int64{10000}, Int64{100000}}) {
    const TTimes full = BestMapOfInTurns(host, keys, reads);
    const TTimes fill = BestMapOfInTurns(host, keys, 0);
    const double abl = (full.Abl - fill.Abl) / static_cast<double>(reads) * 1e9;
    const double lua = (full.Lua - fill.Lua) / static_cast<double>(reads) * 1e9;
    std::printf("%-24" PRId64 " %10.1f %10.1f %8.2f\n", keys, abl, lua, abl / lua);
  }
}

// ---- an in-memory table beside SQLite

// The first step from start on that has no common divisor with n: i * step
// mod n then runs through every number below n once.
Int64 StepPrimeTo(Int64 n, Int64 start) {
  Int64 step = start;
  while (std::gcd(step, n) != 1) ++step;
  return step;
}

// The steps of the adds and of the searches over n records.
constexpr Int64 AddStepFrom = 7919;
constexpr Int64 SeekStepFrom = 104729;

// The order in which the keys are added: each a permutation of 0..n-1.
enum TKeyOrder { koScattered, koAscending, koDescending };
const char* const KeyOrderNames[] = {"scattered", "ascending", "descending"};

// The ABL expression of the key of add number ц (1..n), and the same in C.
std::string AblAddKey(TKeyOrder order, Int64 records) {
  const std::string n = std::to_string(records);
  switch (order) {
    case koAscending: return "ц - 1";
    case koDescending: return n + " - ц";
    default: return "(ц * " + std::to_string(StepPrimeTo(records, AddStepFrom)) + ") ОСТ " + n;
  }
}

Int64 AddKey(TKeyOrder order, Int64 i, Int64 records, Int64 step) {
  switch (order) {
    case koAscending: return i - 1;
    case koDescending: return records - i;
    default: return i * step % records;
  }
}

// Key of record i of n split into the two key fields; the searches always
// come in the scattered order.
std::string AblTableProgram(Int64 records, bool seek, TKeyOrder order) {
  const std::string n = std::to_string(records);
  std::string text = "Итог(т: СтатическиеДанные): целое;\r\nпеременные ц, к, н: целое;\r\nначало\r\n"
                     "  от ц := 1 до " + n + " делать начало к := " + AblAddKey(order, records) +
                     "; т.ДобавитьЗапись('А;Б;Сумма', к ЦЕЛ 100, к ОСТ 100, ц); конец;\r\n";
  if (seek)
    text += "  от ц := 1 до " + n + " делать начало к := (ц * " + std::to_string(StepPrimeTo(records, SeekStepFrom)) +
            ") ОСТ " + n + "; н := н + т.Искать(к ЦЕЛ 100, к ОСТ 100); конец;\r\n";
  return text + "  Итог := н;\r\nконец";
}

// Best CPU time of a fresh table filled (and searched) by the program; the
// program's count of keys found.
double BestTableRuns(TAblLibHost& host, Int64 records, bool seek, TKeyOrder order, Int64& found) {
  TCompiler compiler;
  host.Binder().Attach(compiler, &host.Context());
  compiler.CompileText(AblTableProgram(records, seek, order), 0, false);
  double best = 1e30;
  for (int i = 0; i < BenchRuns; ++i) {
    plat::TOwned<ablrunner::TCPUStaticSet> table(plat::Construct<ablrunner::TCPUStaticSet>());
    for (const char* name : {"А", "Б"}) {
      auto* field = plat::Construct<ablrunner::TABLInt32Field>(table.get());
      field->SetFieldName(name);
      field->SetDataSet(table.get());
    }
    auto* sum = plat::Construct<ablrunner::TABLFloatField>(table.get());
    sum->SetFieldName("Сумма");
    sum->SetDataSet(table.get());
    table->Open();
    table->SetIndexFieldNames("А;Б");
    host.Context().ObjectRegistry()->Lend(table.get());
    best = std::min(best, OnceSeconds([&] {
      TProcessor p;
      host.Context().Bind(p);
      p.SetCode(compiler.Code());
      p.InitProcess();
      p.SetMainPtrParam(0, table.get());
      p.ExecCode();
      found = p.MainIntResult();
      p.DoneProcess();
    }));
  }
  return best;
}

double BestSqliteRuns(Int64 records, bool seek, TKeyOrder order, Int64& found) {
  double best = 1e30;
  const Int64 addStep = StepPrimeTo(records, AddStepFrom);
  const Int64 seekStep = StepPrimeTo(records, SeekStepFrom);
  for (int run = 0; run < BenchRuns; ++run) {
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    sqlite3_exec(db, "create table T (A integer, B integer, S real); create unique index TK on T (A, B)", nullptr,
                 nullptr, nullptr);
    sqlite3_stmt* upsert = nullptr;
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db, "insert into T values (?, ?, ?) on conflict (A, B) do update set S = excluded.S", -1,
                       &upsert, nullptr);
    sqlite3_prepare_v2(db, "select S from T where A = ? and B = ?", -1, &select, nullptr);
    best = std::min(best, OnceSeconds([&] {
      found = 0;
      for (Int64 i = 1; i <= records; ++i) {
        const Int64 k = AddKey(order, i, records, addStep);
        sqlite3_bind_int64(upsert, 1, k / 100);
        sqlite3_bind_int64(upsert, 2, k % 100);
        sqlite3_bind_double(upsert, 3, static_cast<double>(i));
        sqlite3_step(upsert);
        sqlite3_reset(upsert);
      }
      for (Int64 i = 1; seek && i <= records; ++i) {
        const Int64 k = i * seekStep % records;
        sqlite3_bind_int64(select, 1, k / 100);
        sqlite3_bind_int64(select, 2, k % 100);
        if (sqlite3_step(select) == SQLITE_ROW) ++found;
        sqlite3_reset(select);
      }
    }));
    sqlite3_finalize(upsert);
    sqlite3_finalize(select);
    sqlite3_close(db);
  }
  return best;
}

void PrintTableRun(TAblLibHost& host, Int64 records, TKeyOrder order) {
  Int64 ablFound = 0, sqlFound = 0;
  const double ablAdd = BestTableRuns(host, records, false, order, ablFound);
  const double sqlAdd = BestSqliteRuns(records, false, order, sqlFound);
  const double ablAll = BestTableRuns(host, records, true, order, ablFound);
  const double sqlAll = BestSqliteRuns(records, true, order, sqlFound);
  if (ablFound != records || sqlFound != records)
    std::fprintf(stderr, "keys found: ABL %" PRId64 ", SQLite %" PRId64 ", expected %" PRId64 "\n", ablFound, sqlFound,
                 records);
  std::printf("\n%" PRId64 " records added by a two-field key (%s), then as many searched\n", records,
              KeyOrderNames[order]);
  std::printf("%-24s %10s %10s %8s\n", "", "table s", "SQLite s", "ratio");
  std::printf("%-24s %10.4f %10.4f %8.2f\n", "adds", ablAdd, sqlAdd, ablAdd / sqlAdd);
  std::printf("%-24s %10.4f %10.4f %8.2f\n", "searches", ablAll - ablAdd, sqlAll - sqlAdd,
              (ablAll - ablAdd) / (sqlAll - sqlAdd));
  std::printf("%-24s %10.4f %10.4f %8.2f\n", "both", ablAll, sqlAll, ablAll / sqlAll);
}

// The keys in three orders at the given size, then the scattered order at a
// tenth and at three times that size.
void PrintTableRuns(TAblLibHost& host, Int64 records) {
  for (const TKeyOrder order : {koScattered, koAscending, koDescending}) PrintTableRun(host, records, order);
  PrintTableRun(host, std::max<Int64>(100, records / 10), koScattered);
  PrintTableRun(host, records * 3, koScattered);
}

// The worst case of a byte search: a buffer of zero bytes searched for a
// pattern of zero bytes ending in 1, so every offset matches all but the
// last byte. A search that compares byte by byte from each offset costs
// size times pattern length; the buffer's search must grow with the size
// alone. The program makes both buffers; with search false it stops there.
std::string AblFindProgram(Int64 size, Int64 pattern, bool search) {
  return "Итог: целое;\r\nпеременные б, в: Буфер;\r\nначало\r\n"
         "  б := СоздатьБуфер(); б.Размер := " + std::to_string(size) + ";\r\n"
         "  в := СоздатьБуфер(); в.Позиция := " + std::to_string(pattern - 1) + "; в.КакФлаг := 1;\r\n" +
         (search ? "  Итог := б.Найти(в);\r\n" : "  Итог := -1;\r\n") + "конец";
}

double BestFindSeconds(TAblLibHost& host, Int64 size, Int64 pattern, bool search) {
  TCompiler compiler;
  CompileFor(host, compiler, AblFindProgram(size, pattern, search));
  double best = 1e30;
  Int64 result = 0;
  for (int i = 0; i < BenchRuns; ++i) best = std::min(best, AblRunSeconds(host, compiler, result));
  if (result != -1) std::fprintf(stderr, "search found %" PRId64 " where nothing matches\n", result);
  return best;
}

// 256 bytes is the longest pattern glibc's memmem searches without the
// two-way method, so its worst case shows there; 4096 takes the two-way path.
void PrintWorstFind(TAblLibHost& host) {
  constexpr Int64 MiB = Int64{1024} * 1024;
  for (const Int64 pattern : {Int64{256}, Int64{4096}}) {
    std::printf("\nworst-case search of a %" PRId64 "-byte pattern in a buffer\n", pattern);
    std::printf("%-24s %10s %10s\n", "buffer", "search ms", "ns/byte");
    for (const Int64 mib : {Int64{16}, Int64{64}}) {
      const double seconds =
          BestFindSeconds(host, mib * MiB, pattern, true) - BestFindSeconds(host, mib * MiB, pattern, false);
      std::printf("%-24s %10.2f %10.3f\n", (std::to_string(mib) + " MiB").c_str(), seconds * 1e3,
                  seconds / static_cast<double>(mib * MiB) * 1e9);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const Int64 calls = argc > 1 ? std::max<Int64>(1, std::strtoll(argv[1], nullptr, 10)) : Int64{10000000};
  TAblLibHost host{TLibOptions()};
  if (argc > 2 && std::string(argv[2]) == "table") {
    PrintTableRuns(host, std::max<Int64>(100, calls / 100));
    return 0;
  }
  const TTimes member = BestOfInTurns(host, calls, true);
  const TTimes loop = BestOfInTurns(host, calls, false);
  // Lists made before the loop: the lookup of the one called must not
  // cost more with more alive (their making is timed too: compare with the
  // loop alone of the same count).
  constexpr Int64 Alive = 100000;
  const TTimes crowded = BestOfInTurns(host, calls, true, Alive);
  const TTimes crowdedLoop = BestOfInTurns(host, calls, false, Alive);
  std::printf("%" PRId64 " calls of a list's item count\n", calls);
  std::printf("%-24s %10s %10s %8s\n", "", "ABL s", "Lua s", "ratio");
  std::printf("%-24s %10.4f %10.4f %8.2f\n", "loop with the call", member.Abl, member.Lua, member.Abl / member.Lua);
  std::printf("%-24s %10.4f %10.4f %8.2f\n", "loop alone", loop.Abl, loop.Lua, loop.Abl / loop.Lua);
  const double ablCall = (member.Abl - loop.Abl) / static_cast<double>(calls) * 1e9;
  const double luaCall = (member.Lua - loop.Lua) / static_cast<double>(calls) * 1e9;
  std::printf("%-24s %10.1f %10.1f %8.2f\n", "ns per call", ablCall, luaCall, ablCall / luaCall);
  std::printf("%-24s %10.4f\n", "with 10^5 lists alive", crowded.Abl);
  std::printf("%-24s %10.4f\n", "alone, 10^5 lists alive", crowdedLoop.Abl);
  PrintMapReads(host, std::max<Int64>(1, calls / 10));
  PrintTableRuns(host, std::max<Int64>(100, calls / 100));
  PrintWorstFind(host);
  return 0;
}
