// Loading a whole table into a data manager through the real adapter path
// (data manager, query manager, configuration query manager, adapter
// library) beside a bare read of the same rows with the database's own
// client library, on SQLite and on PostgreSQL. The table holds 100k rows of
// ID (int), NAME (varchar 40), SALARY (double) and BORN (date); the bare
// reads turn every value into a native one, as a load must.
//
// PostgreSQL: start a cluster with adapters/pg/tests/pg-cluster.sh start
// <dir> and point QRV_PG_CLUSTER at <dir>/cluster.env; without it the
// PostgreSQL cases are skipped.
#include "CfgQueryManager.h"
#include "CodePage.h"
#include "DataMan.h"
#include "DateTime.h"
#include "PGTestCluster.h"
#include "QueryMan.h"
#include "TempFolder.h"

#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <charconv>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using plat::AnsiString;
using plat::Integer;

// The fill statements, the row count checks and the items processed all use this number, so
// changing it here keeps them in step.
constexpr int kRows = 100000;

// Lets a unique_ptr release objects through plat::Free, which is given a plat::TObject*, so T has
// to convert to that base. unique_ptr does not call the deleter for a null pointer.
struct TFreeObject {
  void operator()(plat::TObject* o) const { plat::Free(o); }
};
template <class T>
using TOwned = std::unique_ptr<T, TFreeObject>;

// One row as a bare read keeps it.
struct TRow {
  Integer ID = 0;
  AnsiString Name;
  double Salary = 0;
  Integer Born = 0;
};

const char* const kCreate = "create table Staff (ID integer not null, NAME varchar(40), SALARY double precision, "
                            "BORN date, constraint pk_Staff primary key (ID))";

// The databases, filled once per run.
struct TDatabases {
  // Has to stay the first member: members are initialised in declaration order, and SQLiteFile and
  // PGKey are both built from it. It is also destroyed last.
  qrvtest::TTempFolder Folder;
  std::string SQLiteFile = Folder.File("load.sqlite");
  bool HasPG = pgtest::Cluster() != nullptr;
  std::string PGKey = Folder.Path() + "pg";

  TDatabases() {
    sqlite3* db = nullptr;
    sqlite3_open(SQLiteFile.c_str(), &db);
    // The recursive part counts i from 1 up to kRows. Row 1 gets salary 1.25 and the date
    // 1950-01-02; row 20000 has remainder 0 and so gets 1950-01-01 again, which means the dates
    // repeat every 20000 rows.
    std::string fill = std::string(kCreate) + ";"
                       "with recursive n(i) as (select 1 union all select i + 1 from n where i < " +
                       std::to_string(kRows) +
                       ") insert into Staff select i, 'Сотрудник ' || i, i * 1.25, date('1950-01-01', '+' || "
                       "(i % 20000) || ' days') from n;";
    // The table and its rows are made by one call, since sqlite3_exec runs each statement of the
    // text in turn. SQLite expects UTF-8 here, hence the conversion of the Cyrillic names.
    sqlite3_exec(db, plat::AnsiToUtf8(fill).c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
    if (!HasPG) return;
    PGconn* conn = PQconnectdb(pgtest::ConnInfo(PGKey).c_str());
    PQclear(PQexec(conn, kCreate));
    // Gives the same values as the SQLite fill; in PostgreSQL, adding an integer to a date moves
    // it by that many days.
    std::string insert = "insert into Staff select i, 'Сотрудник ' || i, i * 1.25, date '1950-01-01' + (i % 20000) "
                         "from generate_series(1, " + std::to_string(kRows) + ") i";
    PQclear(PQexec(conn, plat::AnsiToUtf8(insert).c_str()));
    // Refreshes the planner's statistics after the bulk insert, before the first measured query.
    PQclear(PQexec(conn, "analyze Staff"));
    PQfinish(conn);
  }
};

// The static is built on the first call and shared by every case after it. The benchmark library
// may enter a case function several times to settle the iteration count, and this keeps the tables
// from being filled again. Each case calls it ahead of its timed loop, so the fill is not
// measured.
TDatabases& Databases() {
  static TDatabases databases;
  return databases;
}

// Turns text such as 1950-01-02 into a whole day count. Text shorter than ten characters or not of
// that form gives 0; the length is tested first, so a null pointer with length 0 is not read.
Integer DayNumber(const char* text, size_t length) {
  plat::TDateTime value = 0;
  int y = 0, m = 0, d = 0;
  if (length >= 10 && std::sscanf(text, "%4d-%2d-%2d", &y, &m, &d) == 3)
    plat::TryEncodeDate(static_cast<plat::Word>(y), static_cast<plat::Word>(m), static_cast<plat::Word>(d), value);
  return static_cast<Integer>(value);
}

// ---------------------------------------------------------------- data manager

void AddField(qrv::TDataManager* dm, const char* name, plat::Byte type, Integer size) {
  auto* field = static_cast<qrv::TDataField*>(dm->DataFields()->Add());
  field->SetFieldName(name);
  field->SetFieldType(type);
  field->SetFieldSize(size);
}

void DataManagerLoad(benchmark::State& state, const char* driver) {
  const TDatabases& dbs = Databases();
  // Declared before the query manager and the data manager because locals are destroyed in reverse
  // order: the data manager goes first, then the query manager it was given, then this one.
  dbgate::TCfgQueryManagerPtr manager(dbgate::LoadQueryManager(driver));
  if (std::string(driver) == "SQLite") {
    manager->SetDBParams("DataBase", dbs.SQLiteFile);
  } else {
    if (!dbs.HasPG) return state.SkipWithError("no PostgreSQL cluster (QRV_PG_CLUSTER)");
    for (const auto& [name, value] : pgtest::Params(dbs.PGKey)) manager->SetDBParams(name, value);
  }
  manager->SetConnected(plat::WordTrue);
  TOwned<qrv::TQueryManager> query(plat::Construct<qrv::TQueryManager>());
  query->SetQueryManager(manager.get());
  query->SetModule("Staff");
  TOwned<qrv::TDataManager> dm(plat::Construct<qrv::TDataManager>());
  dm->SetTableName("Staff");
  dm->SetKeyFieldNames("ID");
  dm->SetQueryManager(query.get());
  AddField(dm.get(), "ID", plat::ftAutoInc, 0);
  AddField(dm.get(), "NAME", plat::ftString, 40);
  AddField(dm.get(), "SALARY", plat::ftFloat, 0);
  AddField(dm.get(), "BORN", plat::ftDate, 0);
  dm->Script()->SetScriptText("[PumpData]\r\n{select ID, NAME, SALARY, BORN from Staff}\r\n");
  for (auto _ : state) {
    dm->Open();
    // Any count other than kRows ends the case with an error, so a partial load is not reported as
    // a fast one. Close stands inside the loop, which makes it part of the measured time and lets
    // the next pass open afresh.
    if (dm->RecordCount() != kRows) return state.SkipWithError("the data manager did not load every row");
    dm->Close();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

// The query alone, opened through the configuration query manager: the
// adapter's share of a load.
void AdapterOpen(benchmark::State& state, const char* driver) {
  const TDatabases& dbs = Databases();
  dbgate::TCfgQueryManagerPtr manager(dbgate::LoadQueryManager(driver));
  if (std::string(driver) == "SQLite") {
    manager->SetDBParams("DataBase", dbs.SQLiteFile);
  } else {
    if (!dbs.HasPG) return state.SkipWithError("no PostgreSQL cluster (QRV_PG_CLUSTER)");
    for (const auto& [name, value] : pgtest::Params(dbs.PGKey)) manager->SetDBParams(name, value);
  }
  manager->SetConnected(plat::WordTrue);
  for (auto _ : state) {
    // The pointer lives for one pass, so letting go of the query is timed along with opening it.
    // No field values are fetched here.
    dbgate::TQueryPtr query = manager->OpenSelect("select ID, NAME, SALARY, BORN from Staff");
    if (query->RecordCount() != kRows) return state.SkipWithError("the query did not read every row");
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

// ---------------------------------------------------------------- bare reads

void BareSQLite(benchmark::State& state) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(Databases().SQLiteFile.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  std::vector<TRow> rows;
  for (auto _ : state) {
    // Destroys the old rows but keeps the vector's capacity, so growing the vector costs time only
    // in the first pass.
    rows.clear();
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "select ID, NAME, SALARY, BORN from Staff", -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) {
      TRow& row = rows.emplace_back();
      row.ID = sqlite3_column_int(st, 0);
      // SQLite's text pointer is good only until the next step, so the name is converted into the
      // row's own string at once.
      row.Name = plat::Utf8ToAnsi(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
      row.Salary = sqlite3_column_double(st, 2);
      row.Born = DayNumber(reinterpret_cast<const char*>(sqlite3_column_text(st, 3)),
                           static_cast<size_t>(sqlite3_column_bytes(st, 3)));
    }
    // Has to come before sqlite3_close, which refuses to close a connection that still has
    // unfinalized statements.
    sqlite3_finalize(st);
    benchmark::DoNotOptimize(rows.data());
  }
  sqlite3_close(db);
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BarePG(benchmark::State& state) {
  if (!Databases().HasPG) return state.SkipWithError("no PostgreSQL cluster (QRV_PG_CLUSTER)");
  PGconn* conn = PQconnectdb(pgtest::ConnInfo(Databases().PGKey).c_str());
  // The names are decoded with Utf8ToAnsi below, so the server must send UTF-8 whatever the
  // connection's default encoding is.
  PQsetClientEncoding(conn, "UTF8");
  std::vector<TRow> rows;
  for (auto _ : state) {
    rows.clear();
    // The last argument, 0, asks for results as text, which is why the numbers and dates are
    // parsed below. The call returns with the whole result held in client memory.
    PGresult* result = PQexecParams(conn, "select ID, NAME, SALARY, BORN from Staff", 0, nullptr, nullptr, nullptr,
                                    nullptr, 0);
    for (int r = 0, n = PQntuples(result); r < n; ++r) {
      TRow& row = rows.emplace_back();
      const char* id = PQgetvalue(result, r, 0);
      std::from_chars(id, id + PQgetlength(result, r, 0), row.ID);
      row.Name = plat::Utf8ToAnsi(std::string_view(PQgetvalue(result, r, 1), PQgetlength(result, r, 1)));
      const char* salary = PQgetvalue(result, r, 2);
      std::from_chars(salary, salary + PQgetlength(result, r, 2), row.Salary);
      row.Born = DayNumber(PQgetvalue(result, r, 3), static_cast<size_t>(PQgetlength(result, r, 3)));
    }
    // Frees the memory that the PQgetvalue pointers refer to, so it must follow the loop that
    // converts them.
    PQclear(result);
    benchmark::DoNotOptimize(rows.data());
  }
  PQfinish(conn);
  state.SetItemsProcessed(state.iterations() * kRows);
}

// The captured string is passed on as the driver: it picks both the adapter library to load and
// the branch that sets the connection parameters.
BENCHMARK_CAPTURE(DataManagerLoad, SQLite, "SQLite")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(AdapterOpen, SQLite, "SQLite")->Unit(benchmark::kMillisecond);
BENCHMARK(BareSQLite)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DataManagerLoad, PG, "PG")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(AdapterOpen, PG, "PG")->Unit(benchmark::kMillisecond);
BENCHMARK(BarePG)->Unit(benchmark::kMillisecond);

}  // namespace
