// The search for duplicates as the client asks for it ("FindDuplicates"):
// the session's list built anew over 50 000 organisations and banks, about
// 5 000 groups of two to four of them sharing their INN, KPP or a name
// written with other case, spaces and punctuation, and over 100 000
// accounts of which about 10 000 groups share their number. The criteria
// and options vary, so each run groups by other keys; the module of the
// linked sources in the test configuration, over SQLite.
//
// Run after a Release build of the modules and their registration:
//   cmake --build build-rel --target qrv_bench_OrgDuplicates qrv_register_modules
//   (cd build-rel/bin && ./qrv_bench_OrgDuplicates)
#include "ModuleBench.h"
#include "OrgsFixture.h"
#include "CodePage.h"
#include "ImageStaticSet.h"

#include <random>

namespace {

using plat::AnsiString;
using plat::Integer;

class TDupConfig : public orgstest::OrgsFixture {
 public:
  explicit TDupConfig(Integer orgs) {
    SetUp();
    Start();
    Fill(orgs);
    Orgs->ReopenData();
  }
  ~TDupConfig() override { TearDown(); }
  void TestBody() override {}

  // The rows of the session's list after one search.
  Integer Find(const AnsiString& params) {
    Run(Itf(), Admin.Get(), "FindDuplicates", params);
    qrv::TImageStaticSet* list = Orgs->GetContext(Admin.Get())->GetImage(params.find("2320") != AnsiString::npos ? 2320 : 2310);
    return list ? list->DataList()->Count() : 0;
  }

 private:
  void Insert(const char* head, const std::vector<AnsiString>& values) {
    for (size_t i = 0; i < values.size(); i += 500) {
      AnsiString sql = head;
      for (size_t k = i; k < values.size() && k < i + 500; ++k) sql += (k > i ? ", " : "") + values[k];
      System->ExecQuickQuery(sql);
    }
  }

  // A record of a group repeats the group's first one in another spelling.
  static AnsiString Respelled(const AnsiString& name, Integer variant) {
    switch (variant % 4) {
      case 0: return name;
      case 1: return plat::AnsiUpperCase(name);
      case 2: return "\"" + name + "\"";
      default: return " " + name + ".";
    }
  }

  void Fill(Integer orgs) {
    for (const char* table : {"Organizations", "Accounts"}) System->ExecQuickQuery(AnsiString("delete from ") + table);
    std::mt19937 random(17);
    auto below = [&random](Integer n) { return static_cast<Integer>(random() % static_cast<uint32_t>(n)); };
    const char* stems[] = {"Альфа", "Вектор", "Гранит", "Дельта", "Заря", "Исток", "Кедр", "Луч", "Мост", "Нива"};
    std::vector<AnsiString> rows;
    // Every tenth organisation opens a group that the next one to three
    // repeat; the others stand alone.
    AnsiString name, inn;
    Integer repeats = 0;
    for (Integer id = 1; id <= orgs; ++id) {
      const bool bank = below(25) == 0;
      if (repeats > 0) {
        --repeats;
      } else {
        name = AnsiString(stems[below(10)]) + " " + std::to_string(id * 7919 % 1000003);
        inn = "77" + std::to_string(10000000 + below(89999999));
        if (below(10) == 0) repeats = 1 + below(3);
      }
      const AnsiString bik = bank ? "'0445" + inn.substr(2, 5) + "'" : "''";
      rows.push_back("(" + std::to_string(id) + ", '" + Respelled(name, below(4)) + "', '" + inn + "', '770101001', " +
                     bik + ", " + (bank ? "-1" : "0") + ", " + (below(3) == 0 ? std::to_string(id) : "0") + ")");
    }
    Insert("insert into Organizations (ID, Name, INN, KPP, BIK, IsBank, ExternalKey) values ", rows);
    rows.clear();
    // Accounts: every tenth number is used again by the next one or two,
    // at the same bank and now and then of another organisation.
    AnsiString number;
    Integer owner = 0, bank = 0;
    repeats = 0;
    for (Integer id = 1; id <= 2 * orgs; ++id) {
      if (repeats > 0) {
        --repeats;
        if (below(3) == 0) owner = 1 + below(orgs);
      } else {
        number = "40702810" + std::to_string(plat::Int64{100000000000} + id * 37);
        if (below(8) == 0) number.resize(19);
        owner = 1 + below(orgs);
        bank = 1 + below(orgs);
        if (below(10) == 0) repeats = 1 + below(2);
      }
      rows.push_back("(" + std::to_string(id) + ", '" + number + "', " + std::to_string(owner) + ", " +
                     std::to_string(bank) + ", 0, " + (below(4) == 0 ? std::to_string(id) : "0") + ")");
    }
    Insert("insert into Accounts (ID, Name, OrgID, BankID, IsFacial, ExternalKey) values ", rows);
  }
};

TDupConfig& Config(Integer orgs) { return benchsupport::TSizedConfigs<TDupConfig>::Of(orgs); }

// The criteria of the search, in turn over the iterations.
void BM_FindDuplicates(benchmark::State& state, std::vector<const char*> searches) {
  TDupConfig& config = Config(static_cast<Integer>(state.range(0)));
  size_t i = 0;
  Integer rows = 0;
  for (auto _ : state) {
    rows = config.Find(searches[i]);
    benchmark::DoNotOptimize(rows);
    i = (i + 1) % searches.size();
  }
  state.counters["rows"] = rows;
}

BENCHMARK_CAPTURE(BM_FindDuplicates, Organisations,
                  {"ObjType=2310,name=1", "ObjType=2310,inn=1,kpp=1", "ObjType=2310,inn=1,name=1",
                   "ObjType=2330,bik=1,name=1"})
    ->Arg(5000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FindDuplicates, Accounts, {"ObjType=2320", "ObjType=2320,onlyorg=1", "ObjType=2320,only20=1"})
    ->Arg(5000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return benchsupport::RunBenchmarks<TDupConfig>(argc, argv); }
