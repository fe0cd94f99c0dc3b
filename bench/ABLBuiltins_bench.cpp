// A built-in member called from ABL beside a C function called on a userdata
// from Lua 5.4: 10^7 reads of a list's item count, each in the loop of its
// own language, best of a few runs in turns (CPU time). The ABL side runs as
// a session runs it: the library's words and names, the dispatcher, the
// object looked up in the session's registry and checked for its class.
// Then a list used as a map ("Индекс" with text keys) beside a Lua table:
// the cost of one read at 10^3, 10^4 and 10^5 keys, which must not grow
// with the number of keys.
// Then an in-memory table of a script: records added by a key
// ("ДобавитьЗапись"), then looked up by it ("Искать"), beside an SQLite
// table in memory with the same unique index, through prepared statements
// (an upsert, then a select by key). The key is one integer field, two, or
// a text; the keys come scattered, ascending and descending, and scattered
// at a tenth and at three times the size; medians of runs in turns.
// Last, the worst case of a buffer's byte search at 16 and 64 MiB, which
// must grow with the size alone.
// A program of its own, because the library's words replace the English
// ones for the whole process. Run by hand:
//   qrv_bench_ABLBuiltins [calls] [table [one-integer|two-field|text]]
// ("table": the in-memory table part alone, with calls / 100 records, of
// every key shape or of the one named).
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
#include <vector>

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

// The key of the table: one integer field, two integer fields (the number
// split by 100), or one text field ("кл" and the number).
enum TKeyShape { ksOneInt, ksTwoInts, ksText };
const char* const KeyShapeNames[] = {"one-integer", "two-field", "text"};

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

// The table's key field names and the ABL arguments that make the key of
// the number к.
const char* AblKeyFields(TKeyShape shape) { return shape == ksTwoInts ? "А;Б" : "А"; }

const char* AblKeyArgs(TKeyShape shape) {
  switch (shape) {
    case ksOneInt: return "к";
    case ksTwoInts: return "к ЦЕЛ 100, к ОСТ 100";
    default: return "'кл' + ЦелоеВСтроку(к)";
  }
}

// The searches always come in the scattered order.
std::string AblTableProgram(Int64 records, bool seek, TKeyOrder order, TKeyShape shape) {
  const std::string n = std::to_string(records);
  const std::string args = AblKeyArgs(shape);
  std::string text = "Итог(т: СтатическиеДанные): целое;\r\nпеременные ц, к, н: целое;\r\nначало\r\n"
                     "  от ц := 1 до " + n + " делать начало к := " + AblAddKey(order, records) +
                     "; т.ДобавитьЗапись('" + AblKeyFields(shape) + ";Сумма', " + args + ", ц); конец;\r\n";
  if (seek)
    text += "  от ц := 1 до " + n + " делать начало к := (ц * " + std::to_string(StepPrimeTo(records, SeekStepFrom)) +
            ") ОСТ " + n + "; н := н + т.Искать(" + args + "); конец;\r\n";
  return text + "  Итог := н;\r\nконец";
}

template <class F>
void AddTableField(ablrunner::TCPUStaticSet* table, const char* name, plat::Integer size = 0) {
  auto* field = plat::Construct<F>(table);
  field->SetFieldName(name);
  if (size > 0) field->SetSize(size);
  field->SetDataSet(table);
}

plat::TOwned<ablrunner::TCPUStaticSet> NewTable(TAblLibHost& host, TKeyShape shape) {
  plat::TOwned<ablrunner::TCPUStaticSet> table(plat::Construct<ablrunner::TCPUStaticSet>());
  if (shape == ksText) AddTableField<ablrunner::TABLStringField>(table.get(), "А", 20);
  else AddTableField<ablrunner::TABLInt32Field>(table.get(), "А");
  if (shape == ksTwoInts) AddTableField<ablrunner::TABLInt32Field>(table.get(), "Б");
  AddTableField<ablrunner::TABLFloatField>(table.get(), "Сумма");
  table->Open();
  table->SetIndexFieldNames(AblKeyFields(shape));
  host.Context().ObjectRegistry()->Lend(table.get());
  return table;
}

// CPU time of one fresh table filled (and searched) by the compiled
// program; the program's count of keys found.
double TableRun(TAblLibHost& host, TCompiler& compiler, TKeyShape shape, Int64& found) {
  auto table = NewTable(host, shape);
  return OnceSeconds([&] {
    TProcessor p;
    host.Context().Bind(p);
    p.SetCode(compiler.Code());
    p.InitProcess();
    p.SetMainPtrParam(0, table.get());
    p.ExecCode();
    found = p.MainIntResult();
    p.DoneProcess();
  });
}

// The same table in SQLite: the key columns under a unique index, an
// upsert per add and a select per search, both prepared once.
class TSqliteTable {
 public:
  explicit TSqliteTable(TKeyShape shape) : FShape(shape) {
    sqlite3_open(":memory:", &FDb);
    const char* schema = shape == ksTwoInts
                             ? "create table T (A integer, B integer, S real); create unique index TK on T (A, B)"
                         : shape == ksText ? "create table T (A text, S real); create unique index TK on T (A)"
                                           : "create table T (A integer, S real); create unique index TK on T (A)";
    sqlite3_exec(FDb, schema, nullptr, nullptr, nullptr);
    const std::string keys = shape == ksTwoInts ? "A, B" : "A";
    const std::string marks = shape == ksTwoInts ? "?, ?" : "?";
    const std::string where = shape == ksTwoInts ? "A = ? and B = ?" : "A = ?";
    sqlite3_prepare_v2(FDb, ("insert into T values (" + marks + ", ?) on conflict (" + keys + ") do update set S = excluded.S").c_str(), -1, &FUpsert, nullptr);
    sqlite3_prepare_v2(FDb, ("select S from T where " + where).c_str(), -1, &FSelect, nullptr);
  }
  ~TSqliteTable() {
    sqlite3_finalize(FUpsert);
    sqlite3_finalize(FSelect);
    sqlite3_close(FDb);
  }
  TSqliteTable(const TSqliteTable&) = delete;
  TSqliteTable& operator=(const TSqliteTable&) = delete;

  void Add(Int64 key, double sum) {
    sqlite3_bind_double(FUpsert, BindKey(FUpsert, key), sum);
    sqlite3_step(FUpsert);
    sqlite3_reset(FUpsert);
  }
  bool Find(Int64 key) {
    BindKey(FSelect, key);
    const bool found = sqlite3_step(FSelect) == SQLITE_ROW;
    sqlite3_reset(FSelect);
    return found;
  }

 private:
  // Binds the key from parameter 1 on; the number of the next parameter.
  int BindKey(sqlite3_stmt* statement, Int64 key) {
    switch (FShape) {
      case ksOneInt: sqlite3_bind_int64(statement, 1, key); return 2;
      case ksTwoInts:
        sqlite3_bind_int64(statement, 1, key / 100);
        sqlite3_bind_int64(statement, 2, key % 100);
        return 3;
      default: {
        char text[32];
        const int n = std::snprintf(text, sizeof text, "кл%" PRId64, key);
        sqlite3_bind_text(statement, 1, text, n, SQLITE_TRANSIENT);
        return 2;
      }
    }
  }

  TKeyShape FShape = ksTwoInts;
  sqlite3* FDb = nullptr;
  sqlite3_stmt* FUpsert = nullptr;
  sqlite3_stmt* FSelect = nullptr;
};

double SqliteRun(Int64 records, bool seek, TKeyOrder order, TKeyShape shape, Int64& found) {
  const Int64 addStep = StepPrimeTo(records, AddStepFrom);
  const Int64 seekStep = StepPrimeTo(records, SeekStepFrom);
  TSqliteTable table(shape);
  return OnceSeconds([&] {
    found = 0;
    for (Int64 i = 1; i <= records; ++i) table.Add(AddKey(order, i, records, addStep), static_cast<double>(i));
    for (Int64 i = 1; seek && i <= records; ++i) found += table.Find(i * seekStep % records) ? 1 : 0;
  });
}

struct TRunPair {
  double Table = 0;
  double Sqlite = 0;
};

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The table and SQLite in turns, run after run; the median of each.
TRunPair MedianRuns(TAblLibHost& host, Int64 records, bool seek, TKeyOrder order, TKeyShape shape) {
  TCompiler compiler;
  CompileFor(host, compiler, AblTableProgram(records, seek, order, shape));
  std::vector<double> table, sqlite;
  Int64 tableFound = 0, sqlFound = 0;
  for (int i = 0; i < BenchRuns; ++i) {
    table.push_back(TableRun(host, compiler, shape, tableFound));
    sqlite.push_back(SqliteRun(records, seek, order, shape, sqlFound));
  }
  const Int64 expected = seek ? records : 0;
  if (tableFound != expected || sqlFound != expected)
    std::fprintf(stderr, "keys found: table %" PRId64 ", SQLite %" PRId64 ", expected %" PRId64 "\n", tableFound,
                 sqlFound, expected);
  return {Median(table), Median(sqlite)};
}

void PrintTableRun(TAblLibHost& host, Int64 records, TKeyOrder order, TKeyShape shape) {
  const TRunPair adds = MedianRuns(host, records, false, order, shape);
  const TRunPair all = MedianRuns(host, records, true, order, shape);
  std::printf("\n%" PRId64 " records added by a %s key (%s), then as many searched\n", records,
              KeyShapeNames[shape], KeyOrderNames[order]);
  std::printf("%-24s %10s %10s %8s\n", "", "table s", "SQLite s", "ratio");
  std::printf("%-24s %10.4f %10.4f %8.2f\n", "adds", adds.Table, adds.Sqlite, adds.Table / adds.Sqlite);
  std::printf("%-24s %10.4f %10.4f %8.2f\n", "searches", all.Table - adds.Table, all.Sqlite - adds.Sqlite,
              (all.Table - adds.Table) / (all.Sqlite - adds.Sqlite));
  std::printf("%-24s %10.4f %10.4f %8.2f\n", "both", all.Table, all.Sqlite, all.Table / all.Sqlite);
}

// For each key shape (all, or the one named): the keys in three orders at
// the given size, then the scattered order at a tenth and at three times
// that size.
void PrintTableRuns(TAblLibHost& host, Int64 records, const std::string& only) {
  for (const TKeyShape shape : {ksOneInt, ksTwoInts, ksText}) {
    if (!only.empty() && only != KeyShapeNames[shape]) continue;
    for (const TKeyOrder order : {koScattered, koAscending, koDescending}) PrintTableRun(host, records, order, shape);
    PrintTableRun(host, std::max<Int64>(100, records / 10), koScattered, shape);
    PrintTableRun(host, records * 3, koScattered, shape);
  }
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
    PrintTableRuns(host, std::max<Int64>(100, calls / 100), argc > 3 ? argv[3] : "");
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
  PrintTableRuns(host, std::max<Int64>(100, calls / 100), "");
  PrintWorstFind(host);
  return 0;
}
