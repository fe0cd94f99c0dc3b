/*
 * Rewrites the markers of a statement to "?", collects the parameter behind each in the same
 * order, and runs the result on the ODBC connection. ExecSQL keeps only a row count, while opening
 * fills the dataset itself with the rows. Both go through the adapter's logging when the query was
 * created logged. The destructor closes the dataset before it hands the connection back.
 */
#include "ServerQuery.h"

#include "DACAdapter.h"
#include "SQLMarkers.h"

namespace dbgate {

AnsiString ODBCMarkers(const AnsiString& sql, const plat::TParams& params, std::vector<const plat::TParam*>& values) {
  std::vector<TSQLMarker> markers;
  ScanSQLMarkers(sql, markers);
  values.clear();
  AnsiString text;
  text.reserve(sql.size());
  size_t from = 0;
  plat::Integer positional = 0;
  // With "a=:ID" the marker has Pos 2 and Length 3: "a=" is copied, "?" added, and copying resumes
  // at 5.
  for (const TSQLMarker& marker : markers) {
    values.push_back(MarkerParam(marker, params, positional));
    text.append(sql, from, marker.Pos - from);
    text += '?';
    from = marker.Pos + marker.Length;
  }
  text.append(sql, from, AnsiString::npos);
  return text;
}

TServerQuery::TServerQuery(TDACAdapter* adapter, TODBCConnection* connection, bool logged)
    : FAdapter(adapter), FConnection(connection), FLogged(logged) {
  SetReadOnly(true);
}

TServerQuery::~TServerQuery() {
  Close();
  FAdapter->ReleaseConnection(FConnection);
}

void TServerQuery::SetSQL(const AnsiString& value) {
  if (Active()) Close();
  FSQL = value;
}

AnsiString TServerQuery::Statement(std::vector<const plat::TParam*>& values) const {
  return ODBCMarkers(FSQL, FParams, values);
}

template <class F>
void TServerQuery::Logging(plat::Integer flag, F&& action) {
  if (!FLogged) {
    action();
    return;
  }
  // Quotes inside logged strings are doubled: the line reads as the
  // statement the server ran.
  FAdapter->RunLoggedQuery(FSQL, FParams, static_cast<plat::Integer>(Tag()), flag, true, std::forward<F>(action));
}

void TServerQuery::ExecSQL() {
  if (Active()) Close();
  FRowsAffected = -1;
  Logging(lfExecuted, [&] {
    std::vector<const plat::TParam*> values;
    const AnsiString text = Statement(values);
    // An unknown count of -1 becomes 0, so -1 remains only when the run threw.
    FRowsAffected = std::max<plat::Integer>(FConnection->Run(text, values, nullptr), 0);
  });
}

void TServerQuery::DoBeforeOpen() {
  TArrayDataSet::DoBeforeOpen();
  // Rows of an earlier open must not mix with the new ones.
  EmptyDataSet();
  Logging(lfOpened, [&] {
    std::vector<const plat::TParam*> values;
    const AnsiString text = Statement(values);
    FConnection->Run(text, values, this);
  });
}

void TServerQuery::InternalClose() {
  TArrayDataSet::InternalClose();
  EmptyDataSet();
}

}  // namespace dbgate
