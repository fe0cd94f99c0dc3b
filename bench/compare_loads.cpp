// A data manager's load of a whole table through the SQLite adapter library
// (data manager, query manager, configuration query manager, DBGate_SQLite)
// beside a bare sqlite3_step loop that keeps the same rows in a vector, in
// one process on the same database file. The bare loop copies each text and
// date as the UTF-8 bytes SQLite hands out, doing no work the data manager
// does not; a second row has it convert them as the data manager does
// (texts to the system's code page, dates to date values). Tables of 100k and 1M rows x 10
// columns (integers, Cyrillic and ASCII texts with nulls, doubles, dates,
// date-times). The two paths take turns round by round; each row prints the
// medians of the rounds and their ratio (project / peer).
//
// Memory: this program counts the bytes the heap hands out (every malloc,
// calloc, realloc and aligned allocation of the process, operator new
// included, through glibc's own allocator), and keeps the highest count
// reached during one load above the count at its start. That peak, divided
// by the rows, is the memory per row; it is measured in one extra round of
// each path, so the counting does not weigh on the timed rounds.
//
// Rows: path | peer | median project | median peer | ratio | target | met
#include "CompareRows.h"

#include "CfgQueryManager.h"
#include "CodePage.h"
#include "DataMan.h"
#include "DateTime.h"
#include "QueryMan.h"
#include "TempFolder.h"

#include <malloc.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// ---------------------------------------------------------------- heap count

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);
void* __libc_memalign(size_t, size_t);
}

namespace {

std::atomic<bool> gCounting{false};
std::atomic<std::int64_t> gLive{0};
std::atomic<std::int64_t> gPeak{0};

void Counted(void* p, std::int64_t sign) {
  if (!p || !gCounting.load(std::memory_order_relaxed)) return;
  std::int64_t now = gLive.fetch_add(sign * static_cast<std::int64_t>(malloc_usable_size(p))) +
                     sign * static_cast<std::int64_t>(malloc_usable_size(p));
  std::int64_t peak = gPeak.load(std::memory_order_relaxed);
  while (now > peak && !gPeak.compare_exchange_weak(peak, now)) {
  }
}

}  // namespace

extern "C" {
void* malloc(size_t n) {
  void* p = __libc_malloc(n);
  Counted(p, 1);
  return p;
}
void* calloc(size_t n, size_t size) {
  void* p = __libc_calloc(n, size);
  Counted(p, 1);
  return p;
}
void* realloc(void* old, size_t n) {
  Counted(old, -1);
  void* p = __libc_realloc(old, n);
  Counted(p ? p : (n ? old : nullptr), 1);
  return p;
}
void free(void* p) {
  Counted(p, -1);
  __libc_free(p);
}
void* memalign(size_t align, size_t n) {
  void* p = __libc_memalign(align, n);
  Counted(p, 1);
  return p;
}
void* aligned_alloc(size_t align, size_t n) { return memalign(align, n); }
int posix_memalign(void** out, size_t align, size_t n) {
  void* p = memalign(align, n);
  if (!p) return 12;
  *out = p;
  return 0;
}
}

namespace {

using plat::AnsiString;
using plat::Integer;

constexpr const char* kColumns = "ID, NAME, DEPT, SALARY, BORN, CODE, NOTE, HIRED, RATE, GRADE";

// One row as the bare read keeps it, copied: numbers native, texts and
// dates as SQLite's UTF-8 bytes.
struct TByteRow {
  Integer ID = 0;
  std::string Name;
  Integer Dept = 0;
  double Salary = 0;
  std::string Born;
  std::string Code;
  std::string Note;
  std::string Hired;
  double Rate = 0;
  std::int16_t Grade = 0;
  std::uint16_t Nulls = 0;  // bit per column
};

// One row as the converting read keeps it: native values, texts in
// Windows-1251.
struct TRow {
  Integer ID = 0;
  AnsiString Name;
  Integer Dept = 0;
  double Salary = 0;
  double Born = 0;
  AnsiString Code;
  AnsiString Note;
  double Hired = 0;
  double Rate = 0;
  std::int16_t Grade = 0;
  std::uint16_t Nulls = 0;  // bit per column
};

void CreateTable(const std::string& file, int rows) {
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  std::string sql =
      "pragma journal_mode = off; create table Staff (ID integer not null, NAME varchar(40), DEPT integer, "
      "SALARY double precision, BORN date, CODE varchar(10), NOTE varchar(60), HIRED datetime, "
      "RATE double precision, GRADE smallint, constraint pk_Staff primary key (ID));"
      "with recursive n(i) as (select 1 union all select i + 1 from n where i < " +
      std::to_string(rows) +
      ") insert into Staff select i, 'Сотрудник ' || i, i % 97, i * 1.25, "
      "date('1950-01-01', '+' || (i % 20000) || ' days'), 'C' || (i % 1000), "
      "case when i % 7 = 0 then null else 'Примечание к записи номер ' || i || ' (note)' end, "
      "strftime('%Y-%m-%d %H:%M:%f', '2000-01-01', '+' || (i % 9000) || ' days', '+' || (i % 86000) || ' seconds'), "
      "(i % 1000) / 8.0, i % 12 from n;";
  char* error = nullptr;
  if (sqlite3_exec(db, plat::AnsiToUtf8(sql).c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    std::fprintf(stderr, "cannot fill %s: %s\n", file.c_str(), error ? error : "?");
    std::exit(1);
  }
  sqlite3_close(db);
}

// ---------------------------------------------------------------- project path

void AddField(qrv::TDataManager* dm, const char* name, plat::Byte type, Integer size) {
  auto* field = static_cast<qrv::TDataField*>(dm->DataFields()->Add());
  field->SetFieldName(name);
  field->SetFieldType(type);
  field->SetFieldSize(size);
}

struct TProject {
  dbgate::TCfgQueryManagerPtr Manager;
  plat::TOwned<qrv::TQueryManager> Query{plat::Construct<qrv::TQueryManager>()};
  plat::TOwned<qrv::TDataManager> Data{plat::Construct<qrv::TDataManager>()};

  explicit TProject(const std::string& file) : Manager(dbgate::LoadQueryManager("SQLite")) {
    Manager->SetDBParams("DataBase", file);
    Manager->SetConnected(plat::WordTrue);
    Query->SetQueryManager(Manager.get());
    Query->SetModule("Staff");
    qrv::TDataManager* dm = Data.get();
    dm->SetTableName("Staff");
    dm->SetKeyFieldNames("ID");
    dm->SetQueryManager(Query.get());
    AddField(dm, "ID", plat::ftAutoInc, 0);
    AddField(dm, "NAME", plat::ftString, 40);
    AddField(dm, "DEPT", plat::ftInteger, 0);
    AddField(dm, "SALARY", plat::ftFloat, 0);
    AddField(dm, "BORN", plat::ftDate, 0);
    AddField(dm, "CODE", plat::ftString, 10);
    AddField(dm, "NOTE", plat::ftString, 60);
    AddField(dm, "HIRED", plat::ftDateTime, 0);
    AddField(dm, "RATE", plat::ftFloat, 0);
    AddField(dm, "GRADE", plat::ftSmallint, 0);
    dm->Script()->SetScriptText(AnsiString("[PumpData]\r\n{select ") + kColumns + " from Staff}\r\n");
  }

  // Loads; the rows stay until Close.
  Integer Load() {
    Data->Open();
    return Data->RecordCount();
  }
  void Close() { Data->Close(); }
};

// ---------------------------------------------------------------- peer

double DateOf(sqlite3_stmt* st, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, column));
  int y = 0, m = 0, d = 0, h = 0, n = 0;
  double s = 0;
  plat::TDateTime date = 0, time = 0;
  int got = text ? std::sscanf(text, "%4d-%2d-%2d %2d:%2d:%lf", &y, &m, &d, &h, &n, &s) : 0;
  if (got >= 3) plat::TryEncodeDate(static_cast<plat::Word>(y), static_cast<plat::Word>(m), static_cast<plat::Word>(d), date);
  if (got >= 6)
    plat::TryEncodeTime(static_cast<plat::Word>(h), static_cast<plat::Word>(n), static_cast<plat::Word>(s),
                        static_cast<plat::Word>((s - static_cast<int>(s)) * 1000), time);
  return date + time;
}

AnsiString TextOf(sqlite3_stmt* st, int column, TRow& row) {
  if (sqlite3_column_type(st, column) == SQLITE_NULL) {
    row.Nulls |= static_cast<std::uint16_t>(1u << column);
    return AnsiString();
  }
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, column));
  return plat::Utf8ToAnsi(std::string_view(text, static_cast<size_t>(sqlite3_column_bytes(st, column))));
}

std::string BytesOf(sqlite3_stmt* st, int column, TByteRow& row) {
  if (sqlite3_column_type(st, column) == SQLITE_NULL) {
    row.Nulls |= static_cast<std::uint16_t>(1u << column);
    return std::string();
  }
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, column));
  return std::string(text, static_cast<size_t>(sqlite3_column_bytes(st, column)));
}

void ReadRow(sqlite3_stmt* st, TByteRow& row) {
  row.ID = sqlite3_column_int(st, 0);
  row.Name = BytesOf(st, 1, row);
  row.Dept = sqlite3_column_int(st, 2);
  row.Salary = sqlite3_column_double(st, 3);
  row.Born = BytesOf(st, 4, row);
  row.Code = BytesOf(st, 5, row);
  row.Note = BytesOf(st, 6, row);
  row.Hired = BytesOf(st, 7, row);
  row.Rate = sqlite3_column_double(st, 8);
  row.Grade = static_cast<std::int16_t>(sqlite3_column_int(st, 9));
}

void ReadRow(sqlite3_stmt* st, TRow& row) {
  row.ID = sqlite3_column_int(st, 0);
  row.Name = TextOf(st, 1, row);
  row.Dept = sqlite3_column_int(st, 2);
  row.Salary = sqlite3_column_double(st, 3);
  row.Born = DateOf(st, 4);
  row.Code = TextOf(st, 5, row);
  row.Note = TextOf(st, 6, row);
  row.Hired = DateOf(st, 7);
  row.Rate = sqlite3_column_double(st, 8);
  row.Grade = static_cast<std::int16_t>(sqlite3_column_int(st, 9));
}

// Rows of type R: TByteRow copies the bytes, TRow converts.
template <class R>
struct TPeer {
  sqlite3* Db = nullptr;
  std::vector<R> Rows;

  explicit TPeer(const std::string& file) { sqlite3_open_v2(file.c_str(), &Db, SQLITE_OPEN_READONLY, nullptr); }
  ~TPeer() { sqlite3_close(Db); }

  Integer Load() {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(Db, (std::string("select ") + kColumns + " from Staff").c_str(), -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) ReadRow(st, Rows.emplace_back());
    sqlite3_finalize(st);
    return static_cast<Integer>(Rows.size());
  }
  void Close() { std::vector<R>().swap(Rows); }
};

// ---------------------------------------------------------------- rounds

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// The load runs on the calling thread, so QRV_COMPARE_CLOCK=thread may time
// it by that thread's CPU time.
template <class P>
double TimedLoad(P& path, int rows) {
  Integer got = 0;
  double ms = qrvbench::TimeMs([&] { got = path.Load(); });
  path.Close();
  if (got != rows) {
    std::fprintf(stderr, "a load read %d rows of %d\n", got, rows);
    std::exit(1);
  }
  return ms;
}

// Peak heap bytes per row of one load (rows held until the end of it).
template <class P>
double PeakPerRow(P& path, int rows) {
  gLive = 0;
  gPeak = 0;
  gCounting = true;
  path.Load();
  gCounting = false;
  double perRow = static_cast<double>(gPeak.load()) / rows;
  path.Close();
  return perRow;
}

void PrintRows(const char* label, const char* peer, const std::vector<double>& p, const std::vector<double>& q,
               double pm, double qm) {
  double tp = Median(p), tq = Median(q);
  std::printf("| data manager load, %s rows x 10 columns over DBGate_SQLite, time | %s | %.1f ms | %.1f ms | %.2fx | "
              "at most 2x | %s |\n",
              label, peer, tp, tq, tq > 0 ? tp / tq : 0.0, tq > 0 && tp / tq <= 2 ? "yes" : "NO");
  std::printf("| data manager load, %s rows x 10 columns over DBGate_SQLite, peak heap per row | %s | %.0f B | %.0f B | "
              "%.2fx | at most 2x, flat per row | %s |\n",
              label, peer, pm, qm, qm > 0 ? pm / qm : 0.0, qm > 0 && pm / qm <= 2 ? "yes" : "NO");
  std::fflush(stdout);
}

// The project's load and both bare loops take turns round by round.
void Measure(const qrvtest::TTempFolder& folder, int rows, int rounds) {
  std::string file = folder.File("staff" + std::to_string(rows) + ".sqlite");
  CreateTable(file, rows);
  TProject project(file);
  TPeer<TByteRow> copying(file);
  TPeer<TRow> converting(file);
  TimedLoad(project, rows);  // warms the page cache and the pooled connection
  TimedLoad(copying, rows);
  TimedLoad(converting, rows);
  std::vector<double> p, q, c;
  for (int r = 0; r < rounds; ++r) {
    p.push_back(TimedLoad(project, rows));
    q.push_back(TimedLoad(copying, rows));
    c.push_back(TimedLoad(converting, rows));
  }
  double pm = PeakPerRow(project, rows), qm = PeakPerRow(copying, rows), cm = PeakPerRow(converting, rows);
  const char* label = rows >= 1000000 ? "1M" : "100k";
  PrintRows(label, "bare sqlite3_step loop copying the UTF-8 bytes into a vector", p, q, pm, qm);
  PrintRows(label, "bare sqlite3_step loop converting texts and dates into a vector", p, c, pm, cm);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  qrvtest::TTempFolder folder;
  double load[3] = {};
  getloadavg(load, 3);
  std::printf("# %d rounds per size, paths alternating; load average at the start: %.2f %.2f %.2f\n", rounds,
              load[0], load[1], load[2]);
  Measure(folder, 100000, rounds);
  // A second argument "small" leaves the 1M-row table out (for profiling).
  if (argc <= 2 || std::strcmp(argv[2], "small") != 0) Measure(folder, 1000000, std::max(1, rounds / 2 + 1));
  getloadavg(load, 3);
  std::printf("# load average at the end: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
  return 0;
}
