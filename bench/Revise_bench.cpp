// The report grouping engine with its native operations only, beside
// SQLite's "group by" with sums over the same rows in an in-memory table.
// Shapes vary: how many groups the rows fall into, one integer key or two,
// and rows that arrive in key order or scattered. Each run groups into an
// empty result; filling the sources is not timed.
//
// Arguments: groups, key count (1 or 2), scattered (0 or 1). After its runs
// the engine's sums per group are checked against SQLite's.
#include "AblAssembler.h"
#include "ClientContext.h"
#include "FakeBooks.h"
#include "FakeClientSession.h"
#include "Processor.h"
#include "StaticRows.h"
#include "uProcessDialogs.h"
#include "uRevise.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cmath>
#include <map>
#include <stdexcept>
#include <tuple>
#include <type_traits>

namespace {

using plat::Integer;
using plat::Int64;
using plat::NativeInt;
using plat::TComPtr;
using plat::TVariant;
using qrv::TStaticSet;
using namespace qrvtest;

// Times the same grouping through two interchangeable rigs. Both are filled from KeysOf and
// AmountOf, so they hold identical rows, and both offer Run, which groups once and returns the row
// count, and Sums, which returns the totals by key pair. BM_Group gets a rig from RigOf before its
// timed loop, calls Run in the loop, and then checks the group count. For the engine it also
// fetches the SQLite rig of the same shape and compares sums. The engine's Sums reads what the
// last Run left, so it must come after one.
constexpr Integer RowCount = 1000000;
constexpr NativeInt ListObject = 77;

// Gives the session an IABLMapper to find; every method answers with zero, null or an empty
// string, or leaves its arguments untouched.
class TMapper : public plat::TInterfaced<plat::TInterfacedObject, qrv::IABLMapper> {
 public:
  plat::WordBool GetObjTypeModule(Integer, plat::TGUID&) override { return 0; }
  plat::AnsiString GetObjTypeName(Integer) override { return {}; }
  void GetModuleObjTypeName(plat::AnsiString&, qrv::IClientSession*, Integer, const plat::AnsiString&) override {}
  Integer GetModuleObjType(qrv::IClientSession*, const plat::AnsiString&, const plat::AnsiString&) override {
    return 0;
  }
  Integer TemporaryObject(qrv::IClientSession*, const char*) override { return 0; }
  void TempObjectName(qrv::IClientSession*, Integer, qrv::TText*) override {}
  const plat::Byte* GetCalcRangeConfig() override { return nullptr; }
};

// The keys of row i: in key order, or scattered over the groups by a
// stride prime to their count (every group met, neighbours far apart).
struct TShape {
  Integer Groups = 0;
  Integer Keys = 1;
  bool Scattered = false;
};

// Shares no factor with group counts made only of twos and fives, such as 100 or 100000, so any
// run of Groups consecutive rows meets each group once. With 100 groups, rows 0, 1 and 2 fall into
// groups 0, 19 and 38. A group count divisible by 7919 would break this.
constexpr Int64 ScatterStride = 7919;

void KeysOf(const TShape& shape, Integer i, Integer& k1, Integer& k2) {
  // Both products need 64 bits: 999999 * 7919 is already about 7.9 billion. In key order with 100
  // groups, row 25000 gives 25000 * 100 / 1000000 = 2, so each group takes 10000 neighbouring
  // rows.
  const Integer g = shape.Scattered ? static_cast<Integer>(i * ScatterStride % shape.Groups)
                                    : static_cast<Integer>(static_cast<Int64>(i) * shape.Groups / RowCount);
  // Two keys split the group number so that together they make as many.
  k1 = shape.Keys == 1 ? g : g / 100;
  // Group 1234 becomes the pair 12 and 34, and no other group gives that pair. With one key the
  // second stays 0, which lets both Sums methods use pairs for either shape.
  k2 = shape.Keys == 1 ? 0 : g % 100;
}

// Whole cents from 0.00 to 9.99, repeating every 1000 rows: row 1234 gives 2.34.
double AmountOf(Integer i) { return static_cast<double>(i % 1000) / 100.0; }

// The sum of each group, by its two keys.
using TSums = std::map<std::pair<Integer, Integer>, double>;

// The engine with a transaction list of the shape's rows.
class TEngineRig {
 public:
  explicit TEngineRig(const TShape& shape) {
    for (const char* name : {"Описание", "Индекс", "Удовлетворяет", "Проводка", "Запись", "АСектор", "Ограничения",
                             "Соответствия", "Ограничение", "Соответствие", "ЗначениеИсточника"})
      Addresses[name] = A.Cell(0);
    A.SetStart(A.Here());
    A.Op("Halt");
    Seg = A.Segment(7);
    P.SetCode(Seg.get());
    P.InitProcess();
    Session->Interfaces[qrv::IAccountPlan::IID] = Plan.Get();
    Session->Interfaces[qrv::IABLMapper::IID] = Mapper.Get();
    Plan->Lists[ListObject] = Trans;
    for (Integer i = 0; i < RowCount; ++i) {
      Integer k1 = 0, k2 = 0;
      KeysOf(shape, i, k1, k2);
      Trans->Add({.ID = i + 1, .Date = 1, .Amount = AmountOf(i), .Key = k1, .Account1 = 1, .Key2 = k2});
    }
    // The column order matters: the description rows below name result columns by position (Key 0,
    // Key2 2, Sum 3), and Sums reads the same positions. The sort order lists just the keys the
    // shape uses.
    Result = NewSet({{"Key", plat::ftInteger}, {"Mask", plat::ftInteger}, {"Key2", plat::ftInteger},
                     {"Sum", plat::ftFloat}},
                    shape.Keys == 1 ? "Key" : "Key;Key2");
    Selections = NewSet(Columns(14));
    Groups = NewSet(Columns(22));
    Values = NewSet(Columns(22));
    // These numbers go both into the two parameters below and into the Groups and Values rows, and
    // must agree in both places.
    const Integer setInt = 1001, addFloat = 1002;
    Selections->SetParam("Версия", "4");
    for (const auto& [name, address] : Addresses) Selections->SetParam(name, plat::IntToStr(address));
    Selections->SetParam("УстановитьЦелоеЗначениеСП", plat::IntToStr(setInt));
    Selections->SetParam("УвеличитьДробноеЗначениеСП", plat::IntToStr(addFloat));
    AddRow(Groups, {{0, 0}, {1, setInt}, {2, setInt}, {3, ftcKey}, {4, ftcKey}});
    if (shape.Keys == 2) AddRow(Groups, {{0, 2}, {1, setInt}, {2, setInt}, {3, ftcKey2}, {4, ftcKey2}});
    AddRow(Values, {{0, 3}, {1, addFloat}, {2, addFloat}, {3, ftcAmount}, {4, ftcAmount}});
    // The second value is the key under which the plan holds the transaction list. The description
    // sets are passed as pointers in integer columns, so they must outlive each Run.
    AddRow(Selections, {{0, 0}, {1, static_cast<Int64>(ListObject)}, {3, Ref(Groups)}, {5, Ref(Values)},
                        {4, Ref(Labels = NewSet(Columns(22)))}, {9, 0}, {10, 1}, {11, 0}, {13, 10}});
  }
  ~TEngineRig() {
    // The rig owns the sets it lent. They are freed here, in the body, while the members that were
    // given them still exist.
    for (TStaticSet* set : Sets) plat::Free(set);
  }

  Integer Run() {
    Result->Clear();
    ablrunner::ExecuteReviser(&P, Result, Selections, &Process);
    return Result->DataList()->Count();
  }

  TSums Sums() const {
    TSums sums;
    qrv::TStaticList* list = Result->DataList();
    for (Integer i = 0; i < list->Count(); ++i) {
      void* row = list->Records(i);
      sums[{list->GetSector(0)->GetBufInteger(row), list->GetSector(2)->GetBufInteger(row)}] =
          list->GetSector(3)->GetBufFloat(row);
    }
    return sums;
  }

 private:
  static std::vector<std::pair<plat::AnsiString, plat::TFieldType>> Columns(Integer count) {
    std::vector<std::pair<plat::AnsiString, plat::TFieldType>> columns;
    for (Integer i = 0; i < count; ++i) columns.push_back({"C" + plat::IntToStr(i), plat::ftLargeint});
    return columns;
  }
  TStaticSet* NewSet(const std::vector<std::pair<plat::AnsiString, plat::TFieldType>>& columns,
                     const plat::AnsiString& order = {}) {
    auto* set = qrvtest::OpenStaticSet(columns, order);
    P.Objects().Lend(set);
    Sets.push_back(set);
    return set;
  }
  static void AddRow(TStaticSet* set, std::initializer_list<std::pair<Integer, TVariant>> values) {
    qrvtest::AppendStaticRow(set, values);
  }
  static TVariant Ref(const void* p) { return TVariant(static_cast<Int64>(reinterpret_cast<NativeInt>(p))); }

  qrv::abl::test::TAblAssembler A;
  qrv::abl::TProcessor P;
  std::unique_ptr<qrv::abl::TSegmentStream> Seg;
  std::map<plat::AnsiString, Integer> Addresses;
  TComPtr<TFakeClientSession> Session{new TFakeClientSession()};
  // Members are initialised in declaration order, so Session must stay above Context, and Context
  // above Process.
  std::unique_ptr<qrv::TClientContext> Context = std::make_unique<qrv::TClientContext>(nullptr, Session.Get());
  ablrunner::TThreadProcess Process{Context.get()};
  TComPtr<TFakeAccountPlan> Plan{new TFakeAccountPlan()};
  TComPtr<TMapper> Mapper{new TMapper()};
  TComPtr<TFakeTransactionList> Trans{new TFakeTransactionList()};
  // Holds each set made by NewSet, once. The named pointers below refer to the same sets and must
  // not be freed separately.
  std::vector<TStaticSet*> Sets;
  TStaticSet* Result = nullptr;
  TStaticSet* Selections = nullptr;
  TStaticSet* Groups = nullptr;
  TStaticSet* Labels = nullptr;
  TStaticSet* Values = nullptr;
};

// The same rows in an in-memory SQLite table.
class TSQLiteRig {
 public:
  explicit TSQLiteRig(const TShape& shape) : FKeys(shape.Keys) {
    if (sqlite3_open(":memory:", &FDb) != SQLITE_OK) throw std::runtime_error("sqlite3_open");
    Exec("create table t(k1 integer, k2 integer, amount real)");
    // One transaction for the whole fill; otherwise SQLite would commit each of the million
    // inserts by itself.
    Exec("begin");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(FDb, "insert into t values(?, ?, ?)", -1, &insert, nullptr);
    for (Integer i = 0; i < RowCount; ++i) {
      Integer k1 = 0, k2 = 0;
      KeysOf(shape, i, k1, k2);
      sqlite3_bind_int(insert, 1, k1);
      sqlite3_bind_int(insert, 2, k2);
      sqlite3_bind_double(insert, 3, AmountOf(i));
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Exec("commit");
    const char* sql = shape.Keys == 1 ? "select k1, sum(amount) from t group by k1"
                                      : "select k1, k2, sum(amount) from t group by k1, k2";
    // Prepared once here, so the timed Run steps the query without compiling it again.
    sqlite3_prepare_v2(FDb, sql, -1, &FQuery, nullptr);
  }
  ~TSQLiteRig() {
    // The statement goes first, because sqlite3_close refuses to close a connection that still has
    // unfinalized statements.
    sqlite3_finalize(FQuery);
    sqlite3_close(FDb);
  }

  Integer Run() {
    Integer rows = 0;
    double total = 0;
    while (sqlite3_step(FQuery) == SQLITE_ROW) {
      ++rows;
      // The sum follows the key columns, so its index equals the key count: 1 for one key, 2 for
      // two.
      total += sqlite3_column_double(FQuery, FKeys);
    }
    // Rewinds the statement so that the next Run executes the query from the start.
    sqlite3_reset(FQuery);
    benchmark::DoNotOptimize(total);
    return rows;
  }

  TSums Sums() const {
    TSums sums;
    sqlite3_stmt* query = nullptr;
    // Grouping by both columns suits one key too, since k2 is then 0 in every row. The separate
    // statement leaves the timed one alone.
    sqlite3_prepare_v2(FDb, "select k1, k2, sum(amount) from t group by k1, k2", -1, &query, nullptr);
    while (sqlite3_step(query) == SQLITE_ROW)
      sums[{sqlite3_column_int(query, 0), sqlite3_column_int(query, 1)}] = sqlite3_column_double(query, 2);
    sqlite3_finalize(query);
    return sums;
  }

 private:
  void Exec(const char* sql) {
    if (sqlite3_exec(FDb, sql, nullptr, nullptr, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(FDb));
  }
  sqlite3* FDb = nullptr;
  sqlite3_stmt* FQuery = nullptr;
  Integer FKeys = 1;
};

TShape ShapeOf(const benchmark::State& state) {
  return {static_cast<Integer>(state.range(0)), static_cast<Integer>(state.range(1)), state.range(2) != 0};
}

// One rig per shape for the whole program: filling a million rows takes
// longer than grouping them.
template <class Rig>
Rig& RigOf(const TShape& shape) {
  // Each rig type has its own map, and rigs live until the program ends. A null entry means not
  // built yet; if a constructor throws, the entry stays null and the next call tries again.
  static std::map<std::tuple<Integer, Integer, bool>, std::unique_ptr<Rig>> rigs;
  auto& rig = rigs[{shape.Groups, shape.Keys, shape.Scattered}];
  if (!rig) rig = std::make_unique<Rig>(shape);
  return *rig;
}

// The engine keeps sums to the cent; SQLite adds doubles.
bool SameSums(const TSums& engine, const TSums& sqlite) {
  // With equal sizes, finding every SQLite key in the engine's map proves that the key sets match.
  // The tolerance is half a cent: 12.34 against 12.3399999 passes, 12.35 against 12.34 fails.
  if (engine.size() != sqlite.size()) return false;
  for (const auto& [key, sum] : sqlite) {
    auto found = engine.find(key);
    if (found == engine.end() || std::abs(found->second - sum) > 0.005) return false;
  }
  return true;
}

template <class Rig>
void BM_Group(benchmark::State& state) {
  const TShape shape = ShapeOf(state);
  Rig& rig = RigOf<Rig>(shape);
  Integer rows = 0;
  for (auto _ : state) rows = rig.Run();
  if (rows != shape.Groups) state.SkipWithError("wrong group count");
  // Runs after the timed loop, so building the SQLite rig here does not count towards the engine's
  // time.
  if constexpr (std::is_same_v<Rig, TEngineRig>)
    if (!SameSums(rig.Sums(), RigOf<TSQLiteRig>(shape).Sums())) state.SkipWithError("sums differ from SQLite");
  state.counters["groups"] = rows;
  // An item is an input row, not a group, so rates compare across shapes.
  state.SetItemsProcessed(state.iterations() * RowCount);
}

void Shapes(benchmark::internal::Benchmark* b) {
  // Twelve shapes, with arguments in the order ShapeOf reads them. Group counts must not exceed
  // RowCount, or some groups get no rows and the count check in BM_Group fails.
  for (int64_t groups : {100, 10000, 100000})
    for (int64_t keys : {1, 2})
      for (int64_t scattered : {0, 1}) b->Args({groups, keys, scattered});
  b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Group<TEngineRig>)->Name("Reviser")->Apply(Shapes);
BENCHMARK(BM_Group<TSQLiteRig>)->Name("SQLiteGroupBy")->Apply(Shapes);

}  // namespace

BENCHMARK_MAIN();
