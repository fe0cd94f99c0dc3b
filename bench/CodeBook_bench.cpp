// Classifier lookups as other modules make them: an item's text by code and
// the last code of an item's range through the module's object events,
// beside a bare sqlite3 prepared lookup of the same rows in an indexed
// in-memory table; and a dated parameter read that climbs from a leaf
// through four levels of parents to the classifier-wide value in the
// parameters module's shared store.
//
// The classifier is the built-in one with five code levels (mask
// 0.0.00.0.0), filled with about 1k or 64k items (fan-outs 2, 2, 5, 5, 9 and
// 6, 6, 20, 9, 9). Codes are asked for in a scattered order over all items
// (the climb over all leaves). The linked module runs with the parameters,
// registry and value-store modules of Registry.inf over SQLite files, as a
// configuration runs it.
//
// Run after a Release build of the modules and their registration:
//   cmake --build build-rel --target qrv_bench_CodeBook qrv_register_modules
//   build-rel/bin/qrv_bench_CodeBook
#include "ModuleBench.h"
#include "ParamsX.h"
#include "mClassifiers.h"

#include <sqlite3.h>

#include <functional>
#include <stdexcept>

namespace {

using benchsupport::AnsiString;
using benchsupport::Integer;
using benchsupport::TComPtr;

constexpr Integer otKESR = 2450;

class TClassifierConfig : public benchsupport::TModuleBench {
 public:
  explicit TClassifierConfig(Integer size) {
    if (!Bind<qrv::IParamSettings>()) throw std::runtime_error("Config.so is not registered");
    Module = plat::Construct<codebook::TpmClassifiers>();
    Project->Modules.push_back({qrv::ElementClassID(codebook::CodeBookCLSID), TComPtr<plat::IInterface>(Itf())});
    Itf()->InitItf(Project.Get());
    Build(size);
    if (!Module->GetClassifier(otKESR, Levels)) throw std::runtime_error("no classifier");
    // The classifier-wide value every leaf climbs to.
    Module->SetClsParamOnDate(Levels.get(), ParamIndex, 0, 0, 5);
    if (Module->GetClsParamOnDate(Levels.get(), ParamIndex, Leaves.front(), 0) != 5)
      throw std::runtime_error("no classifier-wide value");
    OpenPeer();
  }
  ~TClassifierConfig() override {
    sqlite3_close(Peer);
    Levels.reset();
    Stop();
    plat::Free(Module);
  }

  qrv::IProjectModule* Itf() const { return static_cast<qrv::IProjectModule*>(Module); }

  static constexpr Integer ParamIndex = 2;
  codebook::TpmClassifiers* Module = nullptr;
  codebook::TClsLevelsRef Levels;
  std::vector<Integer> Codes, Leaves;
  std::vector<AnsiString> Names;
  sqlite3* Peer = nullptr;

 private:
  // Items depth first (so in code order), written in large statements.
  void Build(Integer size) {
    const Integer fanout1k[] = {2, 2, 5, 5, 9};
    const Integer fanout64k[] = {6, 6, 20, 9, 9};
    const Integer* fanout = size > 1000 ? fanout64k : fanout1k;
    const Integer unit[] = {100000, 10000, 100, 10, 1};
    std::vector<AnsiString> values;
    std::function<void(Integer, Integer)> add = [&](Integer level, Integer parent) {
      for (Integer k = 1; k <= fanout[level]; ++k) {
        const Integer code = parent + k * unit[level];
        Codes.push_back(code);
        Names.push_back("Статья " + std::to_string(code * 7 % 100003) + (level % 2 ? " расходов" : ""));
        if (level == 4) Leaves.push_back(code);
        values.push_back("(" + std::to_string(Codes.size()) + ", " + std::to_string(code) + ", '" + Names.back() + "')");
        if (level < 4) add(level + 1, code);
      }
    };
    add(0, 0);
    codebook::TClsLevelsRef made;
    Module->GetClassifier(otKESR, made);
    made.reset();
    for (size_t i = 0; i < values.size(); i += 500) {
      AnsiString sql = "insert into KESR (ID, CODE, NAME) values ";
      for (size_t k = i; k < values.size() && k < i + 500; ++k) sql += (k > i ? ", " : "") + values[k];
      Config->ExecQuickQuery(sql);
    }
    Module->RenewClassifier(otKESR);
  }

  void OpenPeer() {
    sqlite3_open(":memory:", &Peer);
    sqlite3_exec(Peer, "create table T (ID integer primary key, CODE integer, NAME text)", nullptr, nullptr, nullptr);
    sqlite3_exec(Peer, "create index T_Code on T (CODE)", nullptr, nullptr, nullptr);
    sqlite3_exec(Peer, "begin", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(Peer, "insert into T values (?, ?, ?)", -1, &insert, nullptr);
    for (size_t i = 0; i < Codes.size(); ++i) {
      sqlite3_bind_int(insert, 1, static_cast<int>(i + 1));
      sqlite3_bind_int(insert, 2, Codes[i]);
      sqlite3_bind_text(insert, 3, Names[i].c_str(), -1, SQLITE_STATIC);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(Peer, "commit", nullptr, nullptr, nullptr);
  }
};

TClassifierConfig& Setup(Integer size) { return benchsupport::TSizedConfigs<TClassifierConfig>::Of(size); }

using benchsupport::Lookups;

void BM_ObjectNameByCode(benchmark::State& state) {
  TClassifierConfig& c = Setup(static_cast<Integer>(state.range(0)));
  Lookups(state, c.Codes, [&](Integer code) { return c.Itf()->GetObjectName(nullptr, otKESR, code, 5, 0); });
}

void BM_DescribedNameByCode(benchmark::State& state) {
  TClassifierConfig& c = Setup(static_cast<Integer>(state.range(0)));
  Lookups(state, c.Codes, [&](Integer code) { return c.Itf()->GetObjectName(nullptr, otKESR, code, 2, 0); });
}

void BM_LastObjectValue(benchmark::State& state) {
  TClassifierConfig& c = Setup(static_cast<Integer>(state.range(0)));
  Lookups(state, c.Codes, [&](Integer code) { return c.Itf()->LastObjectValue(otKESR, code); });
}

// The peer: one prepared statement bound, stepped, read and reset per
// lookup, the name copied out as the module's text is.
void BM_SqliteNameByCode(benchmark::State& state) {
  TClassifierConfig& c = Setup(static_cast<Integer>(state.range(0)));
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(c.Peer, "select NAME from T where CODE = ?", -1, &stmt, nullptr);
  Lookups(state, c.Codes, [&](Integer code) {
    sqlite3_bind_int(stmt, 1, code);
    std::string name;
    if (sqlite3_step(stmt) == SQLITE_ROW)
      name.assign(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)),
                  static_cast<size_t>(sqlite3_column_bytes(stmt, 0)));
    sqlite3_reset(stmt);
    return name;
  });
  sqlite3_finalize(stmt);
}

void BM_ParamOnDateFromLeafToClassifier(benchmark::State& state) {
  TClassifierConfig& c = Setup(static_cast<Integer>(state.range(0)));
  Lookups(state, c.Leaves, [&](Integer code) {
    return c.Module->GetClsParamOnDate(c.Levels.get(), TClassifierConfig::ParamIndex, code, 45474);
  });
}

BENCHMARK(BM_ObjectNameByCode)->Arg(1000)->Arg(64000);
BENCHMARK(BM_DescribedNameByCode)->Arg(1000)->Arg(64000);
BENCHMARK(BM_LastObjectValue)->Arg(1000)->Arg(64000);
BENCHMARK(BM_SqliteNameByCode)->Arg(1000)->Arg(64000);
BENCHMARK(BM_ParamOnDateFromLeafToClassifier)->Arg(1000)->Arg(64000);

}  // namespace

int main(int argc, char** argv) { return benchsupport::RunBenchmarks<TClassifierConfig>(argc, argv); }
