#include "SQLiteQuery.h"

#include "SQLMarkers.h"
#include "SQLiteAdapter.h"
#include "SQLiteValues.h"

#include <sqlite3.h>

#include <chrono>

namespace dbgate {

namespace {

// How many steps of SQLite's machine pass between looks at the clock.
constexpr int DeadlineCheckSteps = 10000;

// Interrupts the statements of a connection that run past a deadline: SQLite
// asks every few thousand steps, and a non-zero answer stops the statement
// with SQLITE_INTERRUPT.
class TStatementDeadline {
 public:
  TStatementDeadline(sqlite3* db, plat::Integer limitMs) {
    if (limitMs <= 0 || !db) return;
    FDb = db;
    FDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    sqlite3_progress_handler(FDb, DeadlineCheckSteps, &TStatementDeadline::Check, this);
  }
  ~TStatementDeadline() {
    if (FDb) sqlite3_progress_handler(FDb, 0, nullptr, nullptr);
  }
  TStatementDeadline(const TStatementDeadline&) = delete;
  TStatementDeadline& operator=(const TStatementDeadline&) = delete;
  bool Passed() const { return FPassed; }

 private:
  static int Check(void* self) {
    auto* deadline = static_cast<TStatementDeadline*>(self);
    deadline->FPassed = std::chrono::steady_clock::now() >= deadline->FDeadline;
    return deadline->FPassed ? 1 : 0;
  }
  sqlite3* FDb = nullptr;
  std::chrono::steady_clock::time_point FDeadline;
  bool FPassed = false;
};

}  // namespace

TSQLiteQuery::TSQLiteQuery(TSQLiteAdapter* adapter, TSQLiteConnection* connection)
    : FAdapter(adapter), FConnection(connection) {
  SetReadOnly(true);
}

TSQLiteQuery::~TSQLiteQuery() {
  Close();
  FAdapter->ReleaseConnection(FConnection);
}

void TSQLiteQuery::SetSQL(const AnsiString& value) {
  if (Active()) Close();
  FSQL = value;
}

std::unique_ptr<TSQLiteStatement> TSQLiteQuery::Prepare() {
  // Markers become plain "?" in their order, each bound to its parameter: a
  // name used twice binds twice, and markers inside literals stay text.
  std::vector<TSQLMarker> markers;
  ScanSQLMarkers(FSQL, markers);
  AnsiString text;
  text.reserve(FSQL.size());
  std::vector<const plat::TParam*> bound;
  bound.reserve(markers.size());
  size_t from = 0;
  plat::Integer positional = 0;
  for (const TSQLMarker& marker : markers) {
    text.append(FSQL, from, marker.Pos - from);
    text += '?';
    bound.push_back(MarkerParam(marker, FParams, positional));
    from = marker.Pos + marker.Length;
  }
  text.append(FSQL, from, AnsiString::npos);
  auto statement = std::make_unique<TSQLiteStatement>(FConnection, text);
  if (FGuard.ReadOnly && !sqlite3_stmt_readonly(statement->Handle()))
    plat::DatabaseError("Only a statement that reads is allowed here");
  for (size_t i = 0; i < bound.size(); ++i) BindParam(*statement, static_cast<int>(i + 1), *bound[i]);
  return statement;
}

template <class F>
void TSQLiteQuery::Logged(plat::Integer flag, F&& action) {
  FAdapter->RunLoggedQuery(FSQL, FParams, static_cast<plat::Integer>(Tag()), flag, false, std::forward<F>(action));
}

bool TSQLiteQuery::SetStatementGuard(const plat::TStatementGuard& guard) {
  FGuard = guard;
  return true;
}

template <class F>
void TSQLiteQuery::Bounded(F&& action) {
  TStatementDeadline deadline(FConnection->Handle(), FGuard.TimeLimitMs);
  try {
    action();
  } catch (const plat::EDatabaseError&) {
    if (!deadline.Passed()) throw;
    plat::DatabaseError("The statement ran longer than its limit of " + std::to_string(FGuard.TimeLimitMs) + " ms");
  }
}

void TSQLiteQuery::ExecSQL() {
  if (Active()) Close();
  FRowsAffected = -1;
  Logged(lfExecuted, [&] {
    // The difference of the running total, so a statement that changes no
    // rows (DDL included) counts 0 rather than the previous statement's rows.
    const plat::Int64 before = FConnection->TotalChanges();
    Bounded([&] { Prepare()->Run(); });
    FRowsAffected = static_cast<plat::Integer>(FConnection->TotalChanges() - before);
  });
}

// The result is read before the cursor opens, while the dataset is still
// inactive: a failure leaves it closed with nothing half-stored in view.
void TSQLiteQuery::DoBeforeOpen() {
  TArrayDataSet::DoBeforeOpen();
  EmptyDataSet();
  Logged(lfOpened, [&] {
    auto statement = Prepare();
    TResultReader reader(*statement);
    const TSQLiteHold hold(FConnection);
    Bounded([&] { reader.ReadInto(*this); });
  });
}

void TSQLiteQuery::InternalClose() {
  TArrayDataSet::InternalClose();
  EmptyDataSet();
}

}  // namespace dbgate
