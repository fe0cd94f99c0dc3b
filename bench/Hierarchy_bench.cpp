// A hierarchical book of 100k records in five levels, loaded by the module
// from an SQLite file: the top level of a session's tree built afresh, one
// record's 1000 children expanded and collapsed, and the object texts
// other modules ask for, of a record of the book (6501) and of a record of
// any book (6500, which costs a query for its book).
//
// The tree is a random one: every record after the top level hangs below a
// record drawn at random from those already made above the fifth level, so
// fan-outs vary from none to hundreds; one extra top-level record has 1000
// children of its own. Records asked for follow a shuffled order.
#include "CfgQueryManager.h"
#include "CodePage.h"
#include "FakeClientSession.h"
#include "FakeDataServer.h"
#include "FakeProjectManager.h"
#include "FakeRegistry.h"
#include "TempFolder.h"
#include "UText.h"
#include "mHierarchy.h"
#include "uHierImage.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

namespace {

using plat::AnsiString;
using plat::Integer;
using plat::TComPtr;

constexpr Integer kRecords = 100000;
constexpr Integer kTopLevel = 100;
constexpr Integer kBigChildren = 1000;
constexpr Integer kDepth = 5;

void Exec(sqlite3* db, const AnsiString& sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, plat::AnsiToUtf8(sql).c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    std::fprintf(stderr, "%s\n", error ? error : "sqlite error");
    std::abort();
  }
}

struct TRow {
  Integer Parent = 0;
  Integer Depth = 0;
  std::string Code;
};

// Records 1..kRecords: the top level, the big record with its children,
// then the random tree.
std::vector<TRow> MakeTree() {
  std::mt19937 random(20261215);
  std::vector<TRow> rows(1);  // rows[0] stands for the top level
  std::vector<Integer> children(1, 0);
  std::vector<Integer> open;  // records that may take children
  auto add = [&](Integer parent) {
    const Integer n = ++children[static_cast<size_t>(parent)];
    TRow row;
    row.Parent = parent;
    row.Depth = parent == 0 ? 0 : rows[static_cast<size_t>(parent)].Depth + 1;
    row.Code = (parent == 0 ? std::string() : rows[static_cast<size_t>(parent)].Code) + std::to_string(1000 + n);
    rows.push_back(row);
    children.push_back(0);
    const auto id = static_cast<Integer>(rows.size() - 1);
    if (row.Depth + 1 < kDepth) open.push_back(id);
    return id;
  };
  for (Integer i = 0; i < kTopLevel; ++i) add(0);
  const Integer big = add(0);
  open.pop_back();
  for (Integer i = 0; i < kBigChildren; ++i) add(big);
  while (static_cast<Integer>(rows.size()) <= kRecords) {
    std::uniform_int_distribution<size_t> pick(0, open.size() - 1);
    add(open[pick(random)]);
  }
  return rows;
}

void FillDatabase(const std::string& file, const std::vector<TRow>& rows) {
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  Exec(db, "create table Hierarchy (ID integer primary key, Code varchar(64), GroupID integer, Name varchar(255), "
           "FromDate integer, TillDate integer, Version integer, ObjType integer)");
  Exec(db, "begin");
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "insert into Hierarchy values (?, ?, ?, ?, 0, 0, 0, 6501)", -1, &insert, nullptr);
  for (size_t id = 1; id < rows.size(); ++id) {
    const std::string name = plat::AnsiToUtf8("Запись " + std::to_string(id * 7919 % 1000003));
    sqlite3_bind_int(insert, 1, static_cast<int>(id));
    sqlite3_bind_text(insert, 2, rows[id].Code.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(insert, 3, rows[id].Parent);
    sqlite3_bind_text(insert, 4, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  Exec(db, "commit");
  sqlite3_close(db);
}

struct THierSetup {
  qrvtest::TTempFolder Folder;
  dbgate::TCfgQueryManagerPtr Connection;
  TComPtr<qrvtest::TFakeDataServer> Server;
  TComPtr<qrvtest::TFakeRegistry> Registry;
  TComPtr<qrvtest::TFakeProjectManager> Project;
  TComPtr<qrvtest::TFakeClientSession> Session;
  books::TpmHierarchy* Hier = nullptr;
  books::THierImage* Image = nullptr;
  Integer BigRow = -1;
  std::vector<Integer> Keys;

  THierSetup() {
    const std::vector<TRow> rows = MakeTree();
    const std::string file = Folder.File("hierarchy.sqlite");
    FillDatabase(file, rows);
    Connection.reset(dbgate::LoadQueryManager("SQLite"));
    Connection->SetDBParams("DataBase", file);
    Connection->SetConnected(plat::WordTrue);
    Server = TComPtr<qrvtest::TFakeDataServer>(plat::Construct<qrvtest::TFakeDataServer>());
    Server->Servers[0] = Connection.get();
    Registry = TComPtr<qrvtest::TFakeRegistry>(plat::Construct<qrvtest::TFakeRegistry>(qrv::IConfigRegistry::IID));
    Registry->Value("", AnsiString(books::HierBooksPath) + "\\Книга", "Номер") = {qrv::rdtInteger, "1"};
    Project = TComPtr<qrvtest::TFakeProjectManager>(plat::Construct<qrvtest::TFakeProjectManager>());
    Project->Interfaces[qrv::IDataServer::IID] = TComPtr<plat::IInterface>(Server.Get());
    Project->Interfaces[qrv::IConfigRegistry::IID] = TComPtr<plat::IInterface>(Registry.Get());
    Session = TComPtr<qrvtest::TFakeClientSession>(plat::Construct<qrvtest::TFakeClientSession>());
    Session->Project = Project.Get();
    Hier = plat::Construct<books::TpmHierarchy>();
    TComPtr<qrv::IProjectModule> bound(static_cast<qrv::IProjectModule*>(Hier));
    Project->Modules.push_back({qrv::ElementClassID(books::TpmHierarchy::StrGUID()), TComPtr<plat::IInterface>(bound.Get())});
    bound->InitItf(Project.Get());
    qrv::TBookImage* image = nullptr;
    auto* manager = dynamic_cast<qrv::TBookManager*>(Hier->FindComponent("bmMain"));
    manager->CheckImage(Hier->GetBookContext(Session.Get()), 6501, 0, image);
    Image = dynamic_cast<books::THierImage*>(image);
    if (!Image || !Image->CheckActive() || Image->Book()->RecordCount() != kRecords) std::abort();
    BigRow = Image->IndexOfKey(kTopLevel + 1);
    for (Integer id = 1; id <= kRecords; ++id) Keys.push_back(id);
    std::shuffle(Keys.begin(), Keys.end(), std::mt19937(12345));
    // Every record is found, through either object type.
    qrv::TText text;
    for (Integer objType : {6501, 6500})
      for (size_t i = 0; i < Keys.size(); i += 997)
        if (!static_cast<qrv::IProjectModule*>(Hier)->GetObjectText(Session.Get(), objType, Keys[i], &text, 2, 0))
          std::abort();
  }
  ~THierSetup() {
    Session->FreeContexts();
    static_cast<qrv::IProjectModule*>(Hier)->DoneItf();
    Project->Modules.clear();
    plat::Free(Hier);
  }
};

THierSetup& Setup() {
  static std::unique_ptr<THierSetup> setup = std::make_unique<THierSetup>();
  return *setup;
}

void BM_TopLevel(benchmark::State& state) {
  THierSetup& s = Setup();
  for (auto _ : state) s.Image->ResetRecords(0);
  state.counters["rows"] = s.Image->VisibleCount();
}

// One expansion and one collapse per iteration.
void BM_ExpandCollapse1k(benchmark::State& state) {
  THierSetup& s = Setup();
  s.Image->ResetRecords(0);
  for (auto _ : state) {
    s.Image->SwitchRecordState(s.BigRow);
    s.Image->SwitchRecordState(s.BigRow);
  }
}

void ObjectTexts(benchmark::State& state, Integer objType) {
  THierSetup& s = Setup();
  auto* module = static_cast<qrv::IProjectModule*>(s.Hier);
  qrv::TText text;
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(module->GetObjectText(s.Session.Get(), objType, s.Keys[i], &text, 2, 0));
    if (++i == s.Keys.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_ObjectTextOfBook(benchmark::State& state) { ObjectTexts(state, 6501); }
void BM_ObjectTextOfAnyBook(benchmark::State& state) { ObjectTexts(state, 6500); }

BENCHMARK(BM_TopLevel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExpandCollapse1k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ObjectTextOfBook);
BENCHMARK(BM_ObjectTextOfAnyBook);

}  // namespace
