// The subdivisions service as other modules call it: lookups by code and
// by identifier, texts with their path from the top, and lists of the whole
// tree for an administrator and for a user linked to some subdivisions; and
// the client's lazy tree opened down to a subdivision on the last level. The
// real Departs.so with the value store, registries and user accounts it
// binds, loaded through Registry.inf over a SQLite database, with a tree of
// five levels whose fan-outs differ by level (1, 7, 9, 11, 13 below each:
// 9 773 subdivisions; the 1 000 case cuts the last level short).
//
// Run after a Release build of the modules and their registration:
//   cmake --build build-rel --target qrv_bench_Departs qrv_register_modules
//   build-rel/bin/qrv_bench_Departs
#include "DepartsX.h"
#include "FakeClientSession.h"
#include "ModuleBench.h"
#include "SrvUtils.h"
#include "StringsX.h"
#include "UserPrefsX.h"
#include "XMLRequest.h"

#include <random>
#include <stdexcept>

namespace {

using plat::AnsiString;
using plat::Integer;
using plat::TComPtr;

class TBenchSession : public qrvtest::TFakeClientSession {
 public:
  bool Admin = false;
  plat::WordBool IsAdmin() override { return Admin ? -1 : 0; }
};

// One configuration with a subdivision tree of a given size.
class TTreeConfig : public benchsupport::TModuleBench {
 public:
  explicit TTreeConfig(Integer limit) {
    Departs = Bind<qrv::IDepartments>();
    if (!Departs) throw std::runtime_error("Departs.so is not registered");
    Build(limit);
    TComPtr<qrv::IProjectModule> module;
    Departs->QueryInterface(qrv::IProjectModule::IID, module.PPV());
    module->ReopenData();
    Admin->Admin = true;
    for (TComPtr<TBenchSession>* session : {&Admin, &Clerk}) (*session)->Project = Project.Get();
    Clerk->UserName = "clerk";
  }
  ~TTreeConfig() override {
    Admin->FreeContexts();
    Clerk->FreeContexts();
    Departs.Reset();
    Stop();
    Admin->Project.Reset();
    Clerk->Project.Reset();
  }

  std::vector<Integer> Codes, IDs, Leaves;
  TComPtr<qrv::IDepartments> Departs;
  TComPtr<TBenchSession> Admin{plat::Construct<TBenchSession>()};
  TComPtr<TBenchSession> Clerk{plat::Construct<TBenchSession>()};

 private:
  // Rows written in large statements; names drawn from a few hundred.
  void Build(Integer limit) {
    TComPtr<qrv::IStringManager> strings = Bind<qrv::IStringManager>();
    std::vector<Integer> names;
    for (Integer n = 0; n < 300; ++n) names.push_back(-strings->AddStr064("Отдел № " + std::to_string(n * 37 % 1000)));
    System->ExecQuickQuery("delete from Departaments");
    const Integer fanout[] = {1, 7, 9, 11, 13};
    const Integer unit[] = {100000000, 1000000, 10000, 100, 1};
    std::vector<AnsiString> values;
    std::mt19937 random(7);
    // Depth first, so that codes come in code order.
    std::function<void(Integer, Integer)> add = [&](Integer level, Integer parent) {
      for (Integer k = 1; k <= fanout[level] && static_cast<Integer>(Codes.size()) < limit; ++k) {
        const Integer code = parent + k * unit[level];
        const Integer id = static_cast<Integer>(Codes.size()) + 1;
        Codes.push_back(code);
        IDs.push_back(id);
        if (level == 4) Leaves.push_back(id);
        values.push_back("(" + std::to_string(id) + ", " + std::to_string(code) + ", " +
                         std::to_string(names[random() % names.size()]) + ")");
        if (level < 4) add(level + 1, code);
      }
    };
    add(0, 0);
    for (size_t i = 0; i < values.size(); i += 500) {
      AnsiString sql = "insert into Departaments (ID, Code, Name) values ";
      for (size_t k = i; k < values.size() && k < i + 500; ++k) sql += (k > i ? ", " : "") + values[k];
      System->ExecQuickQuery(sql);
    }
    // The clerk is linked to every twentieth subdivision, other users to
    // others; subdivisions without links stay open to everybody.
    TComPtr<qrv::IUserConfig> users = Bind<qrv::IUserConfig>();
    const Integer clerk = users->GetAccountValue(users->GetUserAccount(Clerk.Get()), 4);
    Integer link = 0;
    for (size_t i = 0; i < IDs.size(); i += 10) {
      const Integer user = (i / 10) % 2 ? clerk : clerk + 1;
      System->ExecQuickQuery("insert into DepUsers (ID, UserID, DepartamentID) values (" + std::to_string(++link) +
                             ", " + std::to_string(user) + ", " + std::to_string(IDs[i]) + ")");
    }
  }

};

TTreeConfig& Tree(Integer limit) { return benchsupport::TSizedConfigs<TTreeConfig>::Of(limit); }

using benchsupport::Lookups;

void BM_FindDepartment(benchmark::State& state) {
  TTreeConfig& tree = Tree(static_cast<Integer>(state.range(0)));
  Lookups(state, tree.Codes, [&](Integer code) { return tree.Departs->FindDepartment(code, nullptr); });
}

void BM_GetDepartmentInfo(benchmark::State& state) {
  TTreeConfig& tree = Tree(static_cast<Integer>(state.range(0)));
  Lookups(state, tree.IDs, [&](Integer id) { return tree.Departs->GetDepartmentInfo(id, nullptr); });
}

void BM_DepartmentTextWithPath(benchmark::State& state) {
  TTreeConfig& tree = Tree(static_cast<Integer>(state.range(0)));
  Lookups(state, tree.Leaves, [&](Integer id) { return tree.Departs->GetDepartmentText(id, qrv::dtfPath, 0); });
}

void BM_ListWholeTree(benchmark::State& state, bool linkedUser) {
  TTreeConfig& tree = Tree(static_cast<Integer>(state.range(0)));
  TComPtr<qrv::IList> list(plat::Construct<qrv::TListAdapter>());
  qrv::IClientSession* session = linkedUser ? tree.Clerk.Get() : tree.Admin.Get();
  const Integer flags = qrv::dlfDescendants | (linkedUser ? qrv::dlfReachable : 0);
  for (auto _ : state) {
    tree.Departs->GetDepartmentList(session, 0, list.Get(), flags);
    benchmark::DoNotOptimize(list->Get_Count());
  }
  state.counters["listed"] = list->Get_Count();
}

// "GetGroupTree" from the top down to a subdivision five levels down (each
// level of the path listed, its items sorted and named), for a different
// subdivision each time.
void BM_GroupTreeToCurrent(benchmark::State& state, bool linkedUser) {
  TTreeConfig& tree = Tree(static_cast<Integer>(state.range(0)));
  TComPtr<qrv::IProjectModule> module;
  tree.Departs->QueryInterface(qrv::IProjectModule::IID, module.PPV());
  qrv::IClientSession* session = linkedUser ? tree.Clerk.Get() : tree.Admin.Get();
  Integer items = 0;
  Lookups(state, tree.Leaves, [&](Integer id) {
    plat::TOwned<qrv::TXMLRequest> request(
        qrv::TXMLRequest::CreateWithParams("departments", "GetGroupTree", "GroupID=0,ObjType=2790,Current=" +
                                                                               std::to_string(id)));
    module->HandleRequest(session, request.get());
    items = request->NodeByName("Result\\Tree")->NodeCount();
    return items;
  });
  state.counters["top items"] = items;
}

BENCHMARK(BM_FindDepartment)->Arg(1000)->Arg(10000);
BENCHMARK(BM_GetDepartmentInfo)->Arg(1000)->Arg(10000);
BENCHMARK(BM_DepartmentTextWithPath)->Arg(1000)->Arg(10000);
BENCHMARK_CAPTURE(BM_ListWholeTree, Administrator, false)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ListWholeTree, LinkedUser, true)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_GroupTreeToCurrent, Administrator, false)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_GroupTreeToCurrent, LinkedUser, true)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return benchsupport::RunBenchmarks<TTreeConfig>(argc, argv); }
