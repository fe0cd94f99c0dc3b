#include "SQLiteQuery.h"

#include "SQLMarkers.h"
#include "SQLiteAdapter.h"
#include "SQLiteValues.h"

namespace dbgate {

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
  for (size_t i = 0; i < bound.size(); ++i) BindParam(*statement, static_cast<int>(i + 1), *bound[i]);
  return statement;
}

template <class F>
void TSQLiteQuery::Logged(plat::Integer flag, F&& action) {
  FAdapter->RunLoggedQuery(FSQL, FParams, static_cast<plat::Integer>(Tag()), flag, false, std::forward<F>(action));
}

void TSQLiteQuery::ExecSQL() {
  if (Active()) Close();
  FRowsAffected = -1;
  Logged(lfExecuted, [&] {
    // The difference of the running total, so a statement that changes no
    // rows (DDL included) counts 0 rather than the previous statement's rows.
    const plat::Int64 before = FConnection->TotalChanges();
    Prepare()->Run();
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
    reader.ReadInto(*this);
  });
}

void TSQLiteQuery::InternalClose() {
  TArrayDataSet::InternalClose();
  EmptyDataSet();
}

}  // namespace dbgate
