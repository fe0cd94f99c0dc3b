/*
 * Runs a query's SQL on its pooled connection: markers are numbered, parameters bound in that
 * order, and the call goes through the adapter's RunLoggedQuery. ExecSQL keeps only the affected
 * row count, while opening copies the whole result into the array dataset and frees the libpq
 * result at once. The connection is borrowed until the destructor gives it back.
 */
#include "PGQuery.h"

#include "PGAdapter.h"
#include "PGValues.h"
#include "SQLMarkers.h"

#include <libpq-fe.h>

#include <algorithm>

namespace dbgate {

// A parameter's number is its place in ordered, so "a = :x or b = :y or c = :x" becomes "a = $1 or
// b = $2 or c = $1" with two entries, x and y.
AnsiString NumberPGMarkers(const AnsiString& sql, const plat::TParams& params,
                           std::vector<const plat::TParam*>& ordered) {
  std::vector<TSQLMarker> markers;
  ScanSQLMarkers(sql, markers);
  ordered.clear();
  AnsiString text;
  text.reserve(sql.size() + markers.size() * 2);
  size_t from = 0;
  plat::Integer positional = 0;
  for (const TSQLMarker& marker : markers) {
    const plat::TParam* param = MarkerParam(marker, params, positional);
    auto found = std::find(ordered.begin(), ordered.end(), param);
    if (found == ordered.end()) found = ordered.insert(ordered.end(), param);
    text.append(sql, from, marker.Pos - from);
    text += '$';
    text += std::to_string(found - ordered.begin() + 1);
    from = marker.Pos + marker.Length;
  }
  text.append(sql, from, AnsiString::npos);
  return text;
}

TPGQuery::TPGQuery(TPGAdapter* adapter, TPGConnection* connection) : FAdapter(adapter), FConnection(connection) {
  SetReadOnly(true);
}

TPGQuery::~TPGQuery() {
  Close();
  FAdapter->ReleaseConnection(FConnection);
}

void TPGQuery::SetSQL(const AnsiString& value) {
  if (Active()) Close();
  FSQL = value;
}

TPGResult TPGQuery::Run() {
  std::vector<const plat::TParam*> ordered;
  const AnsiString text = NumberPGMarkers(FSQL, FParams, ordered);
  TPGBinding binding;
  for (const plat::TParam* param : ordered) BindPGParam(binding, *param);
  if (FGuard.ReadOnly || FGuard.TimeLimitMs > 0) return FConnection->RunGuarded(text, &binding, FGuard);
  return FConnection->Run(text, &binding);
}

bool TPGQuery::SetStatementGuard(const plat::TStatementGuard& guard) {
  FGuard = guard;
  return true;
}

template <class F>
void TPGQuery::Logged(plat::Integer flag, F&& action) {
  FAdapter->RunLoggedQuery(FSQL, FParams, static_cast<plat::Integer>(Tag()), flag, false, std::forward<F>(action));
}

void TPGQuery::ExecSQL() {
  if (Active()) Close();
  // -1 remains when the statement raises, which tells a failure from a statement that touched no
  // rows.
  FRowsAffected = -1;
  Logged(lfExecuted, [&] {
    TPGResult result = Run();
    const char* rows = PQcmdTuples(result.get());
    // The count is an empty string for statements that have none, such as DDL, and becomes 0.
    FRowsAffected = rows && *rows ? std::atoi(rows) : 0;
  });
}

// The result is read before the cursor opens, while the dataset is still
// inactive: a failure leaves it closed with nothing half-stored in view.
void TPGQuery::DoBeforeOpen() {
  TArrayDataSet::DoBeforeOpen();
  EmptyDataSet();
  Logged(lfOpened, [&] { StorePGResult(Run().get(), *this); });
}

void TPGQuery::InternalClose() {
  TArrayDataSet::InternalClose();
  EmptyDataSet();
}

}  // namespace dbgate
