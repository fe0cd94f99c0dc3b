// The staff questions payroll and timesheets ask most, over a synthetic
// staff of 10 000 subdivisions, 30 000 positions, 100 000 renderings and
// 150 000 movements: the renderings of the whole tree, the real spans of
// all subdivisions, the rates of a position, a person's position on a date,
// the rebuild of the position index, and one movement written to SQLite.
// The module is made from its objects over SQLite through the
// configuration query manager; the subdivisions and persons are stand-ins
// that answer from memory, so the figures are the module's own.
#include "ConfigX.h"
#include "DataList.h"
#include "DataMan.h"
#include "DateUtils.h"
#include "FakeClientSession.h"
#include "FakeParamProperty.h"
#include "DepartsX.h"
#include "ModuleBench.h"
#include "PersonalX.h"
#include "SrvUtils.h"
#include "StaffRows.h"
#include "XMLRequest.h"
#include "XMLTree.h"
#include "mStaff.h"

#include <string>

namespace {

using plat::AnsiString;
using plat::Integer;
using plat::WordBool;

constexpr Integer Subdivisions = 10000, Positions = 30000, Renderings = 100000, Movements = 150000;
constexpr Integer Day0 = 45000;
// The grid benchmarks' staff: two subdivisions of 5 000 renderings each.
constexpr Integer GridShape = 2, GridRenderings = 5000, GridPositions = 400;

// Subdivisions 1..N, all under the root 1.
class TDeparts : public plat::TInterfaced<plat::TInterfacedObject, qrv::IDepartments> {
 public:
  void GetDepartmentList(qrv::IClientSession*, Integer, qrv::IList* list, Integer) override {
    for (Integer id = 1; id <= Subdivisions; ++id) list->Add(id);
  }
  Integer GetDepartmentName(Integer id) override { return id % 3; }
  Integer GetDepartmentInfo(Integer, qrv::IList*) override { return 0; }
  Integer LastDepartmentValue(Integer code) override { return code; }
  Integer FindDepartment(Integer, qrv::IList*) override { return 0; }
  AnsiString GetDepartmentText(Integer, Integer, Integer) override { return {}; }
  Integer CreateDepartment(const AnsiString&, Integer parent) override { return parent; }
  WordBool GetDepartmentTypes(plat::TComPtr<qrv::IAnsiStrings>&) override { return 0; }
  Integer GetMaxLevel() override { return 5; }
  Integer GetDepartmentProperty(Integer, Integer) override { return 0; }
  AnsiString GetDepartmentString(Integer, Integer) override { return {}; }
  Integer GetBufferProperty(Integer, Integer) override { return 0; }
  WordBool IsUserOfDepartment(qrv::IClientSession*, Integer, WordBool) override { return -1; }
  Integer ParentOfType(Integer, bool) override { return 0; }
  WordBool GetUserDepartments(qrv::IClientSession*, qrv::IRelation*) override { return 0; }
  Integer GetDepartmentParam(Integer, const AnsiString&, Integer) override { return 0; }
  void SetDepartmentParam(Integer, const AnsiString&, Integer, Integer) override {}
  Integer GetLastCodePart(Integer, Integer) override { return 0; }
  AnsiString GetCodeText(Integer, Integer, Integer, qrv::IClientSession*) override { return {}; }
  WordBool GetUseHistory() override { return 0; }
  void SetUseHistory(WordBool) override {}
};

class TPersons : public plat::TInterfaced<plat::TInterfacedObject, qrv::IPersonal> {
 public:
  AnsiString GetPersonName(Integer, Integer, Integer) override { return "Сотрудник"; }
  WordBool GetPersonInfo(Integer id, Integer, Integer& tabNum, AnsiString& name, WordBool&) override {
    tabNum = id;
    name = "Сотрудник";
    return -1;
  }
  AnsiString GetTabNumber(Integer id) override { return std::to_string(id); }
  void FindPersons(const AnsiString&, plat::TComPtr<qrv::IAnsiStrings>&, Integer, qrv::IClientSession*) override {}
  Integer FindByTabNumber(Integer, Integer) override { return 0; }
  void ResetPerson(Integer) override {}
  Integer GetPersonDepartment(Integer, WordBool) override { return 0; }
  void GetPersonText(Integer, qrv::TText*, Integer, Integer) override {}
  WordBool NameRecordUnused(Integer, Integer) override { return -1; }
  void SetPersonDepartment(Integer, Integer) override {}
  void SetAccessionDate(Integer, Integer) override {}
};

// The search dialog of the step search: one item holding the text typed.
using TSearchItem = qrvtest::TFakeParamProperty;

class TSearchDialog : public plat::TInterfaced<plat::TInterfacedObject, qrv::IParamDialog> {
 public:
  plat::TComPtr<TSearchItem> Item{plat::Construct<TSearchItem>()};
  plat::NativeInt Tag = 0;
  void LoadParamMap(Integer, Integer, Integer) override {}
  void AddParam(plat::TComPtr<qrv::IParamProperty>& param, const AnsiString&, Integer, Integer, Integer) override {
    param = plat::TComPtr<qrv::IParamProperty>(Item.Get());
  }
  void AssignNodes(qrv::IXMLNodes*) override {}
  AnsiString GetTitle() override { return AnsiString(); }
  void SetTitle(const AnsiString&) override {}
  Integer GetCount() override { return 1; }
  void Clear() override {}
  plat::NativeInt GetTag() override { return Tag; }
  void SetTag(plat::NativeInt value) override { Tag = value; }
  void GetItem(plat::TComPtr<qrv::IParamProperty>& param, Integer) override {
    param = plat::TComPtr<qrv::IParamProperty>(Item.Get());
  }
  plat::Int64 GetNodes() override { return 0; }
};

class TSearchMachine : public plat::TInterfaced<plat::TInterfacedObject, qrv::IABLMachine> {
 public:
  plat::TComPtr<TSearchDialog> Dialog{plat::Construct<TSearchDialog>()};
  void ExecProgram(plat::TVariant&, qrv::IClientSession*, Integer, plat::TVariant&) override {}
  WordBool GetParamDialog(qrv::IClientSession*, const AnsiString&, plat::TComPtr<qrv::IParamDialog>& dialog) override {
    dialog = plat::TComPtr<qrv::IParamDialog>(Dialog.Get());
    return -1;
  }
};

// The staff: position p in subdivision p % N + 1; rendering r of person
// r % 80 000 + 1 starts on a position and, for half of them, moves once
// to another position of a nearby subdivision.
class TStaffBench : public benchsupport::TModuleBench {
 public:
  // Shape 1 the staff above, GridShape the staff of the grid benchmarks.
  explicit TStaffBench(Integer shape) {
    Project->Interfaces[qrv::IDepartments::IID] = Departs.Get();
    Project->Interfaces[qrv::IPersonal::IID] = Persons.Get();
    Project->Interfaces[qrv::IABLMachine::IID] = plat::TComPtr<qrv::IABLMachine>(Machine.Get());
    Module = plat::Construct<staff::TpmStaff>(nullptr);
    Module->InitItf(Project.Get());
    if (shape == GridShape)
      FillGrid();
    else
      Fill();
    Module->ReopenData();
    Module->CheckRendHistoryCache();
    Session->Project = Project.Get();
    Session->SetUsedDate(Day0 + 180);
  }
  ~TStaffBench() override {
    Session->FreeContexts();
    Module->DoneItf();
    plat::Free(Module);
    Stop();
  }
  static TStaffBench& Get(Integer shape = 1) { return benchsupport::TSizedConfigs<TStaffBench>::Of(shape); }

  // A command of the module; the reply's item or record count.
  Integer Run(const AnsiString& token, const AnsiString& params, const qrv::TXMLNodes* tree = nullptr) {
    std::unique_ptr<qrv::TXMLRequest, void (*)(qrv::TXMLRequest*)> request(
        qrv::TXMLRequest::CreateWithParams("staff", token, params), [](qrv::TXMLRequest* r) { plat::Free(r); });
    if (tree) tree->SaveRawStream(request->GetData());
    static_cast<qrv::IProjectModule*>(Module)->HandleRequest(Session.Get(), request.get());
    qrv::TXMLNodes* result = request->NodeByName("Result", false);
    return result ? result->NodeCount() + static_cast<Integer>(result->GetData()->Size()) : 0;
  }

  staff::TpmStaff* Module = nullptr;
  plat::TComPtr<TSearchMachine> Machine{plat::Construct<TSearchMachine>()};

 private:
  void Sql(const std::string& text) { System->ExecQuickQuery(text); }
  void Fill() {
    const std::string n = "with recursive n(i) as (select 1 union all select i + 1 from n where i < ";
    Sql(n + std::to_string(Positions) + ") insert into Appointments (ID, Code, Name, UnitID, RateCount) "
            "select i, i / " + std::to_string(Subdivisions) + ", 1 + i % 50, 1 + i % " +
            std::to_string(Subdivisions) + ", 100 + i % 3 * 50 from n");
    Sql(n + std::to_string(Renderings) + ") insert into Renderings (ID, AppointmentID, PersonID, FirstDate, "
            "LastDate, RateCount) select i, 1 + (i * 7) % " + std::to_string(Positions) + ", 1 + i % 80000, " +
            std::to_string(Day0) + " + i % 365, case when i % 4 = 0 then " + std::to_string(Day0 + 400) +
            " + i % 300 else null end, 100 from n");
    Sql(n + std::to_string(Renderings) + ") insert into RendHistory (ID, UsedDate, AppointmentID, RenderingID, "
            "JobMode) select i, " + std::to_string(Day0) + " + i % 365, 1 + (i * 7) % " +
            std::to_string(Positions) + ", i, i % 5 = 0 from n");
    Sql(n + std::to_string(Movements - Renderings) + ") insert into RendHistory (ID, UsedDate, AppointmentID, "
            "RenderingID, JobMode) select " + std::to_string(Renderings) + " + i, " + std::to_string(Day0) +
            " + 365 + i % 200, 1 + (i * 7 + 1) % " + std::to_string(Positions) + ", i * 2, 0 from n");
  }

  void FillGrid() {
    const std::string n = "with recursive n(i) as (select 1 union all select i + 1 from n where i < ";
    Sql(n + std::to_string(2 * GridPositions) + ") insert into Appointments (ID, Code, Name, UnitID, RateCount) "
            "select i, i, 1 + i % 50, 1 + (i - 1) / " + std::to_string(GridPositions) + ", 100 from n");
    const std::string position = "((i - 1) / " + std::to_string(GridRenderings) + ") * " +
                                 std::to_string(GridPositions) + " + 1 + (i * 7) % " + std::to_string(GridPositions);
    Sql(n + std::to_string(2 * GridRenderings) + ") insert into Renderings (ID, AppointmentID, PersonID, "
            "FirstDate, LastDate, RateCount) select i, " + position + ", i, " + std::to_string(Day0) +
            " + i % 360, case when i % 3 = 0 then " + std::to_string(Day0 + 200) + " + i % 150 else null end, "
            "100 from n");
    Sql(n + std::to_string(2 * GridRenderings) + ") insert into RendHistory (ID, UsedDate, AppointmentID, "
            "RenderingID, JobMode) select i, " + std::to_string(Day0) + " + i % 360, " + position + ", i, 0 from n");
    Sql(n + std::to_string(GridRenderings) + ") insert into RendHistory (ID, UsedDate, AppointmentID, "
            "RenderingID, JobMode) select " + std::to_string(2 * GridRenderings) + " + i, " +
            std::to_string(Day0) + " + (2 * i) % 360 + 1 + i % 20, ((2 * i - 1) / " + std::to_string(GridRenderings) + ") * " +
            std::to_string(GridPositions) + " + 1 + (i * 11) % " + std::to_string(GridPositions) +
            ", 2 * i, 0 from n");
  }

  plat::TComPtr<TDeparts> Departs{plat::Construct<TDeparts>()};
  plat::TComPtr<TPersons> Persons{plat::Construct<TPersons>()};
  plat::TComPtr<qrvtest::TFakeClientSession> Session{plat::Construct<qrvtest::TFakeClientSession>()};
};

// Periods by days from Day0 (a negative bound is left open): a month in
// the first year, a month after the moves, the first year, all time.
void BM_DepartmentRenderingsOfRoot(benchmark::State& state) {
  TStaffBench& bench = TStaffBench::Get();
  auto bound = [](int64_t days) { return days < 0 ? 0 : Day0 + static_cast<Integer>(days); };
  const Integer first = bound(state.range(0)), last = bound(state.range(1));
  size_t found = 0;
  for (auto _ : state) {
    const std::vector<Integer> keys = bench.Module->GetDepartmentRenderings(nullptr, 1, first, last, 3);
    found = keys.size();
    benchmark::DoNotOptimize(keys.data());
  }
  state.counters["renderings"] = static_cast<double>(found);
}
BENCHMARK(BM_DepartmentRenderingsOfRoot)
    ->Args({100, 130})
    ->Args({600, 630})
    ->Args({0, 365})
    ->Args({-1, -1})
    ->Unit(benchmark::kMillisecond);

// One subdivision alone: the cost follows its positions, not the staff.
void BM_DepartmentRenderingsOfOne(benchmark::State& state) {
  TStaffBench& bench = TStaffBench::Get();
  Integer subdivision = 0;
  for (auto _ : state) {
    subdivision = subdivision * 7919 % Subdivisions + 1;
    benchmark::DoNotOptimize(bench.Module->GetDepartmentRenderings(nullptr, subdivision, 0, 0, 0));
  }
}
BENCHMARK(BM_DepartmentRenderingsOfOne)->Unit(benchmark::kMicrosecond);

void BM_RealDateRangesOfAll(benchmark::State& state) {
  TStaffBench& bench = TStaffBench::Get();
  qrv::TItems deps;
  for (Integer id = 1; id <= Subdivisions; ++id) deps.Add(reinterpret_cast<void*>(static_cast<intptr_t>(id)));
  plat::TComPtr<qrv::IList> list(plat::Construct<qrv::TListAdapter>(&deps));
  for (auto _ : state) {
    plat::TComPtr<qrv::IRelation> relation = stafftest::NewRealDateRows();
    bench.Module->GetRealDateRanges(list.Get(), relation.Get(), Day0 + 100, Day0 + 130, 0, 0, -1);
    benchmark::DoNotOptimize(relation->Get_Count());
  }
}
BENCHMARK(BM_RealDateRangesOfAll)->Unit(benchmark::kMillisecond);

void BM_AppointmentRates(benchmark::State& state) {
  TStaffBench& bench = TStaffBench::Get();
  Integer position = 0;
  for (auto _ : state) {
    double rates = 0;
    position = position * 7919 % Positions + 1;
    benchmark::DoNotOptimize(bench.Module->GetAppointmentRates(position, Day0, Day0 + 500, &rates));
  }
}
BENCHMARK(BM_AppointmentRates)->Unit(benchmark::kMicrosecond);

void BM_PersonAppointmentOnDate(benchmark::State& state) {
  TStaffBench& bench = TStaffBench::Get();
  Integer person = 0;
  for (auto _ : state) {
    person = person * 7919 % 80000 + 1;
    benchmark::DoNotOptimize(bench.Module->GetPersonAppointmentOnDate(person, Day0 + person % 700));
  }
}
BENCHMARK(BM_PersonAppointmentOnDate)->Unit(benchmark::kMicrosecond);

void BM_IndexRebuild(benchmark::State& state) {
  TStaffBench& bench = TStaffBench::Get();
  for (auto _ : state) {
    bench.Module->ResetRendHistoryCache();
    benchmark::DoNotOptimize(bench.Module->CheckRendHistoryCache());
  }
}
BENCHMARK(BM_IndexRebuild)->Unit(benchmark::kMillisecond);

void BM_MovementOnSQLite(benchmark::State& state) {
  TStaffBench& bench = TStaffBench::Get();
  Integer step = 0;
  for (auto _ : state) {
    ++step;
    const Integer rendering = step * 7919 % Renderings + 1;
    bench.Module->ChangeRendHistory(nullptr, 1 + step % Positions, bench.Module->GetRenderingPerson(rendering),
                                    rendering, Day0 + 800 + step % 50, 0, 0, 0, 0);
  }
}
BENCHMARK(BM_MovementOnSQLite)->Unit(benchmark::kMillisecond);

// One step of the search over the renderings grid: a text no rendering
// holds reads every rendering's text from the step's start to the end (all
// of them, or the second half); a name every rendering holds stops at the
// first row.
void BM_InitSearchStep(benchmark::State& state) {
  TStaffBench& bench = TStaffBench::Get();
  bench.Machine->Dialog->Item->Value = state.range(0) ? "сотрудник" : "нет такого";
  const AnsiString params = "Index=" + std::to_string(state.range(1));
  for (auto _ : state) benchmark::DoNotOptimize(bench.Run("InitSearch", params));
}
BENCHMARK(BM_InitSearchStep)->Args({0, 0})->Args({0, Renderings / 2})->Args({1, 0})->Unit(benchmark::kMillisecond);

// The grids and lists of the staff editor over two subdivisions of 5 000
// renderings each (on 400 positions apiece, starting through the year,
// a third of them ended and a half moved once within the subdivision):
// a renderings grid rebuilt for a subdivision and its first 200 rows sent,
// and the list of a subdivision's renderings with their texts. The two
// subdivisions take turns, so each round rebuilds the grid.

void BM_RenderingsGridResetAndPage(benchmark::State& state) {
  TStaffBench& bench = TStaffBench::Get(GridShape);
  qrv::TXMLNodes page;
  page.SetValue("Command", "GetRecords");
  page.SetIntVal("First", 0);
  page.SetIntVal("Count", 200);
  Integer group = 0, reply = 0;
  for (auto _ : state) {
    group = group % 2 + 1;
    benchmark::DoNotOptimize(reply = bench.Run("HandleTable",
                                       "ObjType=0,ObjFD=" + qrv::DateToISO8601(Day0) + ",ObjLD=" +
                                           qrv::DateToISO8601(Day0 + 400) + ",GroupID=" + std::to_string(group),
                                       &page));
  }
  state.counters["ReplyBytes"] = reply;
}
BENCHMARK(BM_RenderingsGridResetAndPage)->Unit(benchmark::kMillisecond);

void BM_RenderingsListOfASubdivision(benchmark::State& state) {
  TStaffBench& bench = TStaffBench::Get(GridShape);
  Integer group = 0, items = 0;
  for (auto _ : state) {
    group = group % 2 + 1;
    benchmark::DoNotOptimize(items = bench.Run("GetRenderingsList", "ObjFD=" + qrv::DateToISO8601(Day0) + ",ObjLD=" +
                                                                qrv::DateToISO8601(Day0 + 400) + ",ObjRef=" +
                                                                std::to_string(group)));
  }
  state.counters["Items"] = items;
}
BENCHMARK(BM_RenderingsListOfASubdivision)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return benchsupport::RunBenchmarks<TStaffBench>(argc, argv); }
