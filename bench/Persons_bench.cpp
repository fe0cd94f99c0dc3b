// The persons directory as other modules and the client use it, on 100 000
// persons: the search by the start of a surname (one letter, three letters,
// a whole surname: from thousands of matches down to a few), the list image
// of subdivisions of 2 000, 5 000 and 20 000 persons rebuilt by a client's
// "Refresh", the name of a person as other modules ask it (plain, with
// the tab number, with the subdivision), and one step of the client's
// incremental search from the start (a text no one has: the whole table;
// the surname of a person chosen at random: up to that person), and the
// switch of personal-data scrambling on and off over every person and
// 1 000 000 parameter rows (last, as it changes the stored keys). The real directory module over
// SQLite with the personnel records library bound through Registry.inf; the
// subdivisions and the books of names are the stand-ins its tests use.
//
// Run after a Release build of the modules and their registration:
//   cmake --build build-rel --target qrv_bench_Persons qrv_register_modules
//   (cd build-rel/bin && ./qrv_bench_Persons)
// The fixture's headers take the code page functions from the test
// programs' precompiled header.
#include "CodePage.h"
#include "DateUtils.h"
#include "ParamProcessor.h"
#include "PersonsFixture.h"
#include "ScriptArgs.h"
#include "ScriptFakes.h"
#include "XMLRequest.h"
#include "uPersonImage.h"

#include <benchmark/benchmark.h>

#include <random>
#include <set>
#include <stdexcept>

namespace {

using plat::AnsiString;
using plat::Integer;

constexpr Integer PersonCount = 100000;
// Subdivisions of the list benchmarks and their sizes; the rest of the
// persons are spread over ten further subdivisions.
constexpr std::pair<Integer, Integer> ListedSubdivisions[] = {{10, 2000}, {11, 5000}, {12, 20000}};

// Surnames of two to four syllables, first names and patronymics from a
// few hundred; the books hold each text once.
AnsiString Syllables(std::mt19937& random, Integer count) {
  static const char* const parts[] = {"Ба", "Во", "Ге", "Ди", "Ку", "Ле", "Мо", "На", "Пе", "Ро",
                                      "Си", "Та", "Фе", "Ха", "Че", "Шу", "Ал", "Ор", "Ер", "Ян"};
  AnsiString text;
  for (Integer i = 0; i < count; ++i) text += parts[random() % std::size(parts)];
  return text;
}

class TPersonsBench : public personstest::PersonsFixture {
 public:
  using personstest::PersonsFixture::Persons;
  using cadrestest::CadresFixture::Admin;
  using cadrestest::CadresFixture::Project;
  using cadrestest::CadresFixture::TRequestPtr;

  void TestBody() override {}
  void Start() {
    SetUp();
    std::mt19937 random(11);
    std::set<AnsiString> surnames;
    while (surnames.size() < 6000) surnames.insert(Syllables(random, 2 + random() % 3) + (random() % 2 ? "ов" : "ин"));
    Surnames.assign(surnames.begin(), surnames.end());
    FillBook("Фамилии", Surnames);
    std::vector<AnsiString> first, middle;
    for (Integer i = 0; i < 300; ++i) {
      first.push_back(Syllables(random, 2) + "ан" + std::to_string(i));
      middle.push_back(Syllables(random, 2) + "ович" + std::to_string(i));
    }
    FillBook("Имена", first);
    FillBook("Отчества", middle);
    for (Integer dep = 10; dep < 23; ++dep) Departs->Deps[dep] = {{dep * 100, 0, 0}, 1 + dep % 2, 0, "Отдел " + std::to_string(dep)};
    OpenPersons();
    Insert(random);
    RestartPersons();
    OpenPersons();
    if (Persons->Persons()->RecordCount() != PersonCount) throw std::runtime_error("the persons were not loaded");
  }
  void Finish() { TearDown(); }

  std::unique_ptr<qrv::TXMLNodes> Refresh(Integer department) {
    qrv::TXMLNodes tree;
    tree.SetValue("Command", "Refresh");
    return BookRequest(Persons, Admin.Get(), "ObjType=2040,SectionID=1,GroupID=" + std::to_string(department), tree);
  }
  qrv::TBookImage* Image() {
    qrv::TBookImage* found = nullptr;
    Persons->BookManager()->CheckImage(dynamic_cast<qrv::TBookContext*>(Persons->GetContext(Admin.Get())),
                                       persons::otPerson, 1, found);
    return found;
  }

  // Ten parameter rows per person, written straight into the table, and
  // the personal-data key of both modules; the modules then start again.
  void PrepareSwitch() {
    std::mt19937 random(13);
    AnsiString sql;
    Integer id = 0;
    for (const Integer person : IDs)
      for (Integer name = 0; name < ParamsPerPerson; ++name) {
        sql += AnsiString(sql.empty() ? "insert into PersonParamValues (ID, PersonID, GroupKey, NameID, UsedDate, "
                                        "IntValue) values "
                                      : ", ") +
               "(" + std::to_string(++id) + ", " + std::to_string(person) + ", 0, " + std::to_string(1000 + name) +
               ", " + std::to_string(40000 + random() % 5000) + ", " + std::to_string(random() % 100000) + ")";
        if (id % 500 == 0) {
          System->ExecQuickQuery(sql);
          sql.clear();
        }
      }
    if (!sql.empty()) System->ExecQuickQuery(sql);
    const std::string path = Folder.File("personal.key");
    keytest::WriteFile(path, keytest::KeyTree({{"default", "persons", "Ключ"}, {"default", "cadres", "Ключ"}}), 0600);
    Project->Settings["PrivateKeys"] = "file~" + path;
    RestartPersons();
    OpenPersons();
    Open();
    if (!Persons->Persons() || Persons->Persons()->RecordCount() != PersonCount)
      throw std::runtime_error("the persons were not loaded");
  }
  // The script member of the module object, called by the administrator:
  // on without an argument, off with today's date.
  bool Switch(bool on) {
    plat::TComPtr<qrv::TParamProcessor> frame(plat::Construct<qrv::TParamProcessor>(Admin.Get()));
    frame->CheckParamCount(on ? 0 : 1);
    if (!on) frame->SetPtrParam(0, qrv::AsPointer(qrv::IntDate()));
    plat::TComPtr<qrv::IImplementator> names;
    static_cast<qrv::IProjectModule*>(Persons)->QueryInterface(qrv::IImplementator::IID, names.PPV());
    names->GetResult(frame.Get(), persons::PersonsModuleID * 65536 + 24052, 24042, on ? 0 : 1);
    return frame->GetIntResult() != 0 && Persons->Scrambling() == on;
  }
  static constexpr Integer ParamsPerPerson = 10;

  std::vector<AnsiString> Surnames;
  std::vector<Integer> IDs;

 private:
  void FillBook(const char* book, const std::vector<AnsiString>& names) {
    auto& entries = NameBooks[book]->Entries;
    entries.clear();
    for (size_t i = 0; i < names.size(); ++i) entries[static_cast<Integer>(i) + 1] = names[i];
  }
  // Rows written in large statements, straight into the table.
  void Insert(std::mt19937& random) {
    std::vector<Integer> departments;
    for (const auto& [dep, size] : ListedSubdivisions) departments.insert(departments.end(), size, dep);
    while (static_cast<Integer>(departments.size()) < PersonCount) departments.push_back(13 + random() % 10);
    std::shuffle(departments.begin(), departments.end(), random);
    const Integer names[] = {static_cast<Integer>(Surnames.size()), 300, 300};
    AnsiString sql;
    for (Integer i = 0; i < PersonCount; ++i) {
      const Integer id = i + 1;
      IDs.push_back(id);
      const Integer dep = departments[static_cast<size_t>(i)];
      sql += AnsiString(sql.empty() ? "insert into Persons (ID, GroupID, SurName, FirstName, Patronymic, Sex, "
                                      "BirthDate, TabNum, Options) values "
                                    : ", ") +
             "(" + std::to_string(id) + ", " + std::to_string(dep * 100) + ", " +
             std::to_string(1 + random() % names[0]) + ", " + std::to_string(1 + random() % names[1]) + ", " +
             std::to_string(1 + random() % names[2]) + ", 'М', " + std::to_string(20000 + random() % 20000) + ", " +
             std::to_string(Tab(1 + dep % 2, id)) + ", 0)";
      if (id % 500 == 0 || id == PersonCount) {
        System->ExecQuickQuery(sql);
        sql.clear();
      }
    }
  }
};

TPersonsBench* Bench = nullptr;

// The start of a surname of the given length (0: the whole surname), a
// different surname each time.
void BM_SearchPersons(benchmark::State& state) {
  const size_t length = static_cast<size_t>(state.range(0));
  std::mt19937 random(3);
  Integer matches = 0, searches = 0;
  for (auto _ : state) {
    const AnsiString& surname = Bench->Surnames[random() % Bench->Surnames.size()];
    // Cyrillic letters take one byte each in the compiled form.
    const AnsiString prefix = length ? surname.substr(0, length) : surname;
    qrv::TAnsiStrings list;
    Bench->Persons->SearchPersons(prefix, "", "", &list, -1, Bench->Admin.Get());
    matches += list.Count();
    ++searches;
  }
  state.counters["matches"] = static_cast<double>(matches) / static_cast<double>(searches ? searches : 1);
}
BENCHMARK(BM_SearchPersons)->Arg(1)->Arg(3)->Arg(0)->Unit(benchmark::kMillisecond);

// A client's "Refresh" of the list of a subdivision: the image rebuilt from
// the table and the first page answered.
void BM_ListImage(benchmark::State& state) {
  const Integer department = static_cast<Integer>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(Bench->Refresh(department));
  auto* image = dynamic_cast<persons::TPersonImage*>(Bench->Image());
  state.counters["listed"] = image ? image->RecordCount() : -1;
}
BENCHMARK(BM_ListImage)->Arg(10)->Arg(11)->Arg(12)->Unit(benchmark::kMillisecond);

// Names of persons spread over the whole table, with the given flags; on a
// date (the dated names asked of the personnel records) or as stored.
void BM_GetPersonName(benchmark::State& state) {
  const Integer flags = static_cast<Integer>(state.range(0));
  const Integer date = state.range(1) ? 45000 : 0;
  std::mt19937 random(5);
  std::vector<Integer> order(Bench->IDs);
  std::shuffle(order.begin(), order.end(), random);
  size_t at = 0;
  qrv::IPersonal* personal = static_cast<qrv::IPersonal*>(Bench->Persons);
  for (auto _ : state) {
    benchmark::DoNotOptimize(personal->GetPersonName(order[at], flags, date));
    if (++at == order.size()) at = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetPersonName)->Args({0, 0})->Args({2, 0})->Args({2 | 4, 0})->Args({0, 1});

// One step of the incremental search from the first record, as the client
// sends it: the text typed into the session's search dialog, then
// "InitSearch" with Index 0.
void BM_InitSearch(benchmark::State& state) {
  const bool hit = state.range(0) != 0;
  plat::TComPtr<personstest::TSearchMachine> machine(plat::Construct<personstest::TSearchMachine>());
  Bench->Project->Interfaces[qrv::IABLMachine::IID] = machine.Get();
  qrv::IClientSession* session = Bench->Admin.Get();
  auto ask = [&](const char* token, const AnsiString& params) {
    TPersonsBench::TRequestPtr request(qrv::TXMLRequest::CreateWithParams("persons", token, params));
    Bench->Persons->HandleRequest(session, request.get());
    return request->NodeByName("Result", false) != nullptr;
  };
  ask("GetSearchParams", "");
  personstest::TSearchItem* item = machine->Dialogs[{session, "Persons\\SearchParams"}]->Items[0].Get();
  std::mt19937 random(7);
  Integer found = 0, steps = 0;
  for (auto _ : state) {
    item->Value = hit ? Bench->Surnames[random() % Bench->Surnames.size()] : AnsiString("Нетакогоимени");
    found += ask("InitSearch", "Index=0") ? 1 : 0;
    ++steps;
  }
  state.counters["found"] = static_cast<double>(found) / static_cast<double>(steps ? steps : 1);
  Bench->Project->Interfaces.erase(qrv::IABLMachine::IID);
}
BENCHMARK(BM_InitSearch)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// One switch of scrambling: every name key of 100 000 persons and every
// person key of 1 000 000 parameter rows rewritten in one transaction; on
// and off in turn.
void BM_ScramblingSwitch(benchmark::State& state) {
  Bench->PrepareSwitch();
  bool on = true;
  for (auto _ : state) {
    if (!Bench->Switch(on)) state.SkipWithError("the switch did not take effect");
    on = !on;
  }
  state.counters["persons"] = PersonCount;
  state.counters["parameters"] = PersonCount * TPersonsBench::ParamsPerPerson;
}
BENCHMARK(BM_ScramblingSwitch)->Iterations(2)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  TPersonsBench bench;
  bench.Start();
  Bench = &bench;
  benchmark::RunSpecifiedBenchmarks();
  Bench = nullptr;
  bench.Finish();
  benchmark::Shutdown();
  return 0;
}
