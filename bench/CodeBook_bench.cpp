// Classifier lookups as other modules make them: an item's text by code and
// the last code of an item's range through the module's object events,
// beside a bare sqlite3 prepared lookup of the same rows in an indexed
// in-memory table; a dated parameter read that climbs from a leaf through
// four levels of parents to the classifier-wide value in the parameters
// module's shared store; the client's tree of groups opened down to a
// leaf; and the mapping of another database's items to the items here when
// databases are merged.
//
// The classifier is the built-in one with five code levels (mask
// 0.0.00.0.0), filled in one of four shapes: about 1k items (fan-outs 2, 2,
// 5, 5, 9) and three of 59k to 65k items: even (6, 6, 20, 9, 9), a wide
// middle level (3, 3, 99, 9, 8) and wide everywhere it can be (9, 9, 9, 9,
// 9). Codes are asked for in a scattered order over all items (the climb
// and the tree over all leaves). The linked module runs with the
// parameters, registry, value-store and merging modules of Registry.inf
// over SQLite files, as a configuration runs it.
//
// The script names: an item's name, the last code of its range and a
// dated parameter of the classifier read as members of item objects
// through the module's script interface with one reused call frame; and
// the leaves below a second-level item listed into a script list.
//
// The merge maps every item of a source database holding the same items,
// half of their names in other letter case and with blanks around: once
// with a fresh helper each round (the source table read and the items here
// indexed, then every item mapped), once with the helper's indexes warm.
//
// Run after a Release build of the modules and their registration:
//   cmake --build build-rel --target qrv_bench_CodeBook qrv_register_modules
//   build-rel/bin/qrv_bench_CodeBook
#include "CodePage.h"
#include "FakeClientSession.h"
#include "ModuleBench.h"
#include "ParamProcessor.h"
#include "ParamsX.h"
#include "PrjDataMan.h"
#include "PrjObjects.h"
#include "ScriptArgs.h"
#include "ScriptNames.h"
#include "XMLRequest.h"
#include "iCodeBookMerge.h"
#include "mClassifiers.h"

#include <sqlite3.h>

#include <functional>
#include <stdexcept>

namespace {

using benchsupport::AnsiString;
using benchsupport::Integer;
using benchsupport::TComPtr;

constexpr Integer otKESR = 2450;

struct TShape {
  const char* Name;
  Integer Fanout[5];
};
// Each level's fan-out stays within its digits of the mask.
constexpr TShape Shapes[] = {
    {"1k", {2, 2, 5, 5, 9}},
    {"64k even", {6, 6, 20, 9, 9}},
    {"64k wide middle", {3, 3, 99, 9, 8}},
    {"64k wide", {9, 9, 9, 9, 9}},
};

class TClassifierConfig : public benchsupport::TModuleBench {
 public:
  explicit TClassifierConfig(Integer shape) {
    TComPtr<qrv::IParamSettings> params = Bind<qrv::IParamSettings>();
    if (!params) throw std::runtime_error("Config.so is not registered");
    AddDatedParameter(params.Get());
    Module = plat::Construct<codebook::TpmClassifiers>();
    Project->Modules.push_back({qrv::ElementClassID(codebook::CodeBookCLSID), TComPtr<plat::IInterface>(Itf())});
    Itf()->InitItf(Project.Get());
    Build(Shapes[shape]);
    if (!Module->GetClassifier(otKESR, Levels)) throw std::runtime_error("no classifier");
    // The classifier-wide value every leaf climbs to.
    Module->SetClsParamOnDate(Levels.get(), ParamIndex, 0, 0, 5);
    if (Module->GetClsParamOnDate(Levels.get(), ParamIndex, Leaves.front(), 0) != 5)
      throw std::runtime_error("no classifier-wide value");
    OpenPeer();
    Session->Project = Project.Get();
  }
  ~TClassifierConfig() override {
    Session->FreeContexts();
    Session->Project.Reset();
    sqlite3_close(Peer);
    Levels.reset();
    Stop();
    plat::Free(Module);
  }

  qrv::IProjectModule* Itf() const { return static_cast<qrv::IProjectModule*>(Module); }

  static constexpr Integer ParamIndex = 2;
  // The member of the dated parameter "Rate" of the classifier's own type.
  Integer RateMember() const { return 100 + Levels->Table()->FindField("Rate")->Index(); }
  codebook::TpmClassifiers* Module = nullptr;
  codebook::TClsLevelsRef Levels;
  std::vector<Integer> Codes, Leaves;
  std::vector<AnsiString> Names;
  sqlite3* Peer = nullptr;
  TComPtr<qrvtest::TFakeClientSession> Session{plat::Construct<qrvtest::TFakeClientSession>()};

  // A database to merge from: the classifier's table with the same items,
  // every other name in upper case between blanks; made on first use.
  dbgate::TCfgQueryManager* MergeSource() {
    if (Source) return Source.get();
    Source.reset(dbgate::LoadQueryManager("SQLite"));
    Source->SetDBParams("DataBase", Folder.File("source.sqlite"));
    Source->SetConnected(plat::WordTrue);
    Source->ExecQuickQuery("create table KESR (ID integer, CODE integer, NAME varchar(255))");
    for (size_t i = 0; i < Codes.size(); i += 500) {
      AnsiString sql = "insert into KESR (ID, CODE, NAME) values ";
      for (size_t k = i; k < Codes.size() && k < i + 500; ++k) {
        const AnsiString name = k % 2 ? "  " + plat::AnsiUpperCase(Names[k]) + " " : Names[k];
        sql += (k > i ? ", (" : "(") + std::to_string(k + 1) + ", " + std::to_string(Codes[k]) + ", '" + name + "')";
      }
      Source->ExecQuickQuery(sql);
    }
    return Source.get();
  }

 private:
  dbgate::TCfgQueryManagerPtr Source;

  // Items depth first (so in code order), written in large statements.
  void Build(const TShape& shape) {
    const Integer* fanout = shape.Fanout;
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

  void AddDatedParameter(qrv::IParamSettings* params) {
    const Integer set = params->FindParamSet(AnsiString(codebook::ClsParamSetRoot) + "КЭСР", plat::WordTrue);
    Config->ExecQuickQuery("insert into ParamSet (ID, ParamMapID, Name, ShortName, OrderNo, FieldType, FieldSize, "
                           "Invisible, DataType, CLSIDRef) values (801, " + std::to_string(set) +
                           ", 'Rate', 'Rate', 801, 1, 4, 16384, 0, 0)");
    TComPtr<qrv::IProjectModule> module;
    if (plat::FAILED(params->QueryInterface(qrv::IProjectModule::IID, module.PPV())) || !module)
      throw std::runtime_error("no parameters module");
    module->ReopenData();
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

TClassifierConfig& Setup(benchmark::State& state) {
  const auto shape = static_cast<Integer>(state.range(0));
  state.SetLabel(Shapes[shape].Name);
  return benchsupport::TSizedConfigs<TClassifierConfig>::Of(shape);
}

using benchsupport::Lookups;

void BM_ObjectNameByCode(benchmark::State& state) {
  TClassifierConfig& c = Setup(state);
  Lookups(state, c.Codes, [&](Integer code) { return c.Itf()->GetObjectName(nullptr, otKESR, code, 5, 0); });
}

void BM_DescribedNameByCode(benchmark::State& state) {
  TClassifierConfig& c = Setup(state);
  Lookups(state, c.Codes, [&](Integer code) { return c.Itf()->GetObjectName(nullptr, otKESR, code, 2, 0); });
}

void BM_LastObjectValue(benchmark::State& state) {
  TClassifierConfig& c = Setup(state);
  Lookups(state, c.Codes, [&](Integer code) { return c.Itf()->LastObjectValue(otKESR, code); });
}

// The peer: one prepared statement bound, stepped, read and reset per
// lookup, the name copied out as the module's text is.
void BM_SqliteNameByCode(benchmark::State& state) {
  TClassifierConfig& c = Setup(state);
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
  TClassifierConfig& c = Setup(state);
  Lookups(state, c.Leaves, [&](Integer code) {
    return c.Module->GetClsParamOnDate(c.Levels.get(), TClassifierConfig::ParamIndex, code, 45474);
  });
}

// "GetGroupTree" from the top down to a leaf five levels down (the items
// of each level on the path listed and named), for a different leaf each
// time.
void BM_GroupTreeToLeaf(benchmark::State& state) {
  TClassifierConfig& c = Setup(state);
  Integer items = 0;
  Lookups(state, c.Leaves, [&](Integer code) {
    plat::TOwned<qrv::TXMLRequest> request(qrv::TXMLRequest::CreateWithParams(
        "codebook", "GetGroupTree", "ObjType=" + std::to_string(otKESR) + ",Current=" + std::to_string(code)));
    c.Itf()->HandleRequest(c.Session.Get(), request.get());
    items = request->NodeByName("Result\\Tree")->NodeCount();
    return items;
  });
  state.counters["top items"] = items;
}

// One call of an item member through the module's script interface, the
// frame reused as the script machine reuses its own.
class TItemCall {
 public:
  TItemCall(TClassifierConfig& c, Integer member, Integer paramCount)
      : FFrame(plat::Construct<qrv::TParamProcessor>(c.Session.Get())), FMember(member), FCount(paramCount) {
    c.Itf()->QueryInterface(qrv::IImplementator::IID, FNames.PPV());
    if (!FNames) throw std::runtime_error("no script names");
    FFrame->CheckParamCount(paramCount);
  }
  qrv::IProcessor* Frame() { return FFrame.Get(); }
  qrv::IProcessor* operator()(Integer item) {
    FFrame->ClearResult();
    FFrame->SetObj(qrv::AsPointer(item));
    FNames->GetResult(FFrame.Get(), codebook::CodeBookModuleID * 65536 + FMember, static_cast<plat::Word>(otKESR),
                      static_cast<plat::Word>(FCount));
    return FFrame.Get();
  }

 private:
  TComPtr<qrv::IProcessor> FFrame;
  TComPtr<qrv::IImplementator> FNames;
  Integer FMember = 0;
  Integer FCount = 0;
};

void BM_ScriptItemName(benchmark::State& state) {
  TClassifierConfig& c = Setup(state);
  TItemCall call(c, 2, 0);
  Lookups(state, c.Codes, [&](Integer code) { return call(code)->GetStrResult()->Length(); });
}

void BM_ScriptItemLastValue(benchmark::State& state) {
  TClassifierConfig& c = Setup(state);
  TItemCall call(c, 4, 0);
  Lookups(state, c.Codes, [&](Integer code) { return call(code)->GetIntResult(); });
}

// A leaf's dated value, climbing to the classifier-wide value.
void BM_ScriptItemDatedField(benchmark::State& state) {
  TClassifierConfig& c = Setup(state);
  TItemCall call(c, c.RateMember(), 1);
  c.Module->SetClsParamOnDate(c.Levels.get(), c.RateMember() - 100, 0, 0, 5);
  call.Frame()->SetIntParam(0, 45474);
  Lookups(state, c.Leaves, [&](Integer code) {
    const plat::NativeInt value = call(code)->GetIntResult();
    if (value != 5) throw std::runtime_error("wrong dated value");
    return value;
  });
}

// The leaves below each second-level item in turn, into an emptied list.
void BM_ScriptListByLevel(benchmark::State& state) {
  TClassifierConfig& c = Setup(state);
  std::vector<Integer> parents;
  for (const Integer code : c.Codes)
    if (code % 10000 == 0 && code % 100000 != 0) parents.push_back(code);
  qrv::TItems list;
  TItemCall call(c, 3, 1);
  call.Frame()->SetPtrParam(0, &list);
  size_t listed = 0;
  Lookups(state, parents, [&](Integer code) {
    list.Clear();
    call(code);
    listed = std::max(listed, static_cast<size_t>(list.Count()));
    return list.Count();
  });
  state.counters["most children"] = static_cast<double>(listed);
}

std::unique_ptr<codebook::TCodeBookMerge, plat::TObjectDeleter> NewMerge(TClassifierConfig& c) {
  TComPtr<qrv::IMergingManager> manager = c.Bind<qrv::IMergingManager>();
  if (!manager) throw std::runtime_error("no merging manager");
  std::unique_ptr<codebook::TCodeBookMerge, plat::TObjectDeleter> merge(
      plat::Construct<codebook::TCodeBookMerge>(manager.Get(), c.Module));
  merge->QueryMan()->SetQueryManager(c.MergeSource());
  return merge;
}

// Every source item mapped by a helper made for the round: items/s counts
// the source items.
void BM_MergeCollateAll(benchmark::State& state) {
  TClassifierConfig& c = Setup(state);
  c.MergeSource();
  const size_t step = 7919;
  for (auto _ : state) {
    auto merge = NewMerge(c);
    plat::WordBool added = 0;
    for (size_t i = 0, k = 0; i < c.Codes.size(); ++i, k = (k + step) % c.Codes.size())
      if (merge->Collate(otKESR, c.Codes[k], added) != c.Codes[k]) throw std::runtime_error("item not matched");
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(c.Codes.size()));
}

// One item mapped by a helper whose source and indexes are read already.
void BM_MergeCollateWarm(benchmark::State& state) {
  TClassifierConfig& c = Setup(state);
  auto merge = NewMerge(c);
  plat::WordBool added = 0;
  merge->Collate(otKESR, c.Codes.front(), added);  // the source read, the items here indexed
  Lookups(state, c.Codes, [&](Integer code) { return merge->Collate(otKESR, code, added); });
}

BENCHMARK(BM_ObjectNameByCode)->Arg(0)->Arg(1);
BENCHMARK(BM_DescribedNameByCode)->Arg(0)->Arg(1);
BENCHMARK(BM_LastObjectValue)->Arg(0)->Arg(1);
BENCHMARK(BM_SqliteNameByCode)->Arg(0)->Arg(1);
BENCHMARK(BM_ParamOnDateFromLeafToClassifier)->Arg(0)->Arg(1);
BENCHMARK(BM_GroupTreeToLeaf)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScriptItemName)->DenseRange(0, 3);
BENCHMARK(BM_ScriptItemLastValue)->DenseRange(0, 3);
BENCHMARK(BM_ScriptItemDatedField)->DenseRange(0, 3);
BENCHMARK(BM_ScriptListByLevel)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MergeCollateAll)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MergeCollateWarm)->DenseRange(0, 3);

}  // namespace

int main(int argc, char** argv) { return benchsupport::RunBenchmarks<TClassifierConfig>(argc, argv); }
