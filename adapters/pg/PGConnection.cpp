/*
 * Wraps one libpq session: it opens the handle, runs single statements, converts text both ways
 * and tracks nested transaction brackets. Run binds the values, turns any status other than
 * success into EDatabaseError and hands back an owned result; Exec and RunGuarded build on it. The
 * bracket methods consult both the status libpq reports and the nesting in FBrackets before they
 * send begin, commit or rollback. Disconnecting and rolling back reset the nesting so that the two
 * agree again.
 */
#include "PGConnection.h"

#include "CodePage.h"
#include "FormatText.h"

#include <libpq-fe.h>

#include <cstring>

namespace dbgate {

namespace {

constexpr std::string_view kNulStandIn = "\xEE\x80\x80";  // U+E000 in UTF-8

// Session settings every connection starts with: dates and times printed in
// ISO form, floats with every digit they need to read back unchanged, and
// notices below warnings kept off the client.
constexpr const char* kSessionOptions =
    "-c DateStyle=ISO,YMD -c IntervalStyle=iso_8601 -c extra_float_digits=3 -c client_min_messages=warning";

}  // namespace

void TPGResultFree::operator()(pg_result* result) const { PQclear(result); }

// Four parallel vectors: entry i of each describes parameter $i+1. Run takes the count from Values
// and reads the others at the same index, so they must grow together.
void TPGBinding::Add(unsigned int type, std::string value, bool null, bool binary) {
  Types.push_back(type);
  Values.push_back(std::move(value));
  Nulls.push_back(null ? 1 : 0);
  Formats.push_back(binary ? 1 : 0);
}

void TPGBinding::Clear() {
  Types.clear();
  Values.clear();
  Nulls.clear();
  Formats.clear();
}

// Run hands its SQL to libpq as a C string, which would end at the first NUL. The three bytes "a",
// NUL, "b" therefore become five: a, EE 80 80, b.
std::string PGText(std::string_view ansi) {
  std::string text = plat::AnsiToUtf8(ansi);
  if (std::memchr(text.data(), 0, text.size()) == nullptr) return text;
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    if (c == '\0')
      out += kNulStandIn;
    else
      out += c;
  }
  return out;
}

AnsiString AnsiOfPG(std::string_view utf8) {
  if (utf8.find(kNulStandIn) == std::string_view::npos) return plat::Utf8ToAnsi(utf8);
  std::string plain;
  plain.reserve(utf8.size());
  for (size_t pos = 0; pos < utf8.size();) {
    if (utf8.compare(pos, kNulStandIn.size(), kNulStandIn) == 0) {
      plain += '\0';
      pos += kNulStandIn.size();
    } else {
      plain += utf8[pos++];
    }
  }
  return plat::Utf8ToAnsi(plain);
}

// ---------------------------------------------------------------- connection

TPGConnection::~TPGConnection() { DoDisconnect(); }

void TPGConnection::DoConnect() {
  // Left out, the name would default in libpq to the user name and could open another database, so
  // an empty one is refused.
  if (FSettings.DataBase.empty()) plat::DatabaseError("The DataBase parameter names no database");
  // Keywords and values side by side; only those given are passed, so libpq
  // falls back to its own defaults for the rest.
  std::vector<std::string> keys, values;
  auto add = [&](const char* key, const AnsiString& value) {
    if (value.empty()) return;
    keys.emplace_back(key);
    values.push_back(plat::AnsiToUtf8(value));
  };
  add("host", FSettings.Server);
  add("port", FSettings.Port);
  add("dbname", FSettings.DataBase);
  add("user", FSettings.UserName);
  add("password", FSettings.Password);
  add("sslmode", FSettings.SSLMode);
  add("connect_timeout", plat::IntToStr(FSettings.ConnectTimeout));
  add("client_encoding", "UTF8");
  add("application_name", "Qrv");
  add("options", kSessionOptions);
  // The pointers are taken only once both vectors are full: a later push_back could move the
  // strings and leave them dangling.
  std::vector<const char*> k, v;
  for (size_t i = 0; i < keys.size(); ++i) {
    k.push_back(keys[i].c_str());
    v.push_back(values[i].c_str());
  }
  k.push_back(nullptr);
  v.push_back(nullptr);
  // The final 0 keeps libpq from expanding a dbname that looks like a connection string.
  PGconn* handle = PQconnectdbParams(k.data(), v.data(), 0);
  if (!handle) plat::DatabaseError("Out of memory for a PostgreSQL connection");
  if (PQstatus(handle) != CONNECTION_OK) {
    // A failed attempt still yields a handle that owns the message, so the text is copied before
    // PQfinish frees it.
    AnsiString message = AnsiOfPG(PQerrorMessage(handle));
    PQfinish(handle);
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
    plat::DatabaseError(message + " (" + FSettings.Server + ":" + FSettings.Port + "/" + FSettings.DataBase + ")");
  }
  FHandle = handle;
}

void TPGConnection::DoDisconnect() {
  if (!FHandle) return;
  PQfinish(FHandle);  // the server rolls back whatever was open
  FHandle = nullptr;
  FBrackets.Reset();
}

void TPGConnection::RaiseError(const pg_result* result) const {
  const char* text = result ? PQresultErrorMessage(result) : nullptr;
  if (!text || !*text) text = FHandle ? PQerrorMessage(FHandle) : "no connection";
  AnsiString message = AnsiOfPG(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
  throw plat::EDatabaseError(message);
}

TPGResult TPGConnection::Run(std::string_view sql, const TPGBinding* binding) {
  if (!FHandle) plat::DatabaseError("The database connection is closed");
  const std::string text = PGText(sql);
  const int count = binding ? static_cast<int>(binding->Values.size()) : 0;
  std::vector<const char*> values(static_cast<size_t>(count));
  std::vector<int> lengths(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    const auto at = static_cast<size_t>(i);
    values[at] = binding->Nulls[at] ? nullptr : binding->Values[at].c_str();
    lengths[at] = static_cast<int>(binding->Values[at].size());
  }
  // The closing 0 asks for results in text form, which the parsing in StorePGResult relies on.
  TPGResult result(PQexecParams(FHandle, text.c_str(), count, count ? binding->Types.data() : nullptr,
                                values.data(), lengths.data(), count ? binding->Formats.data() : nullptr, 0));
  // libpq answers null when it could not even build a result; that counts as a fatal error, and
  // RaiseError then takes the connection's message.
  const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) RaiseError(result.get());
  return result;
}

void TPGConnection::Exec(const char* sql) { Run(sql); }

TPGResult TPGConnection::RunGuarded(std::string_view sql, const TPGBinding* binding,
                                    const plat::TStatementGuard& guard) {
  // Inside an open transaction the savepoint confines the read-only mode
  // and the time bound: both go back when it is rolled back.
  const bool own = !InTransaction();
  Exec(own ? "begin" : "savepoint qrv_guard");
  const auto undo = [&] { Exec(own ? "rollback" : "rollback to savepoint qrv_guard"); };
  try {
    if (guard.ReadOnly) Exec("set local transaction_read_only = on");
    if (guard.TimeLimitMs > 0) Exec(("set local statement_timeout = " + std::to_string(guard.TimeLimitMs)).c_str());
    TPGResult result = Run(sql, binding);
    // The whole result is in client memory by now, so undoing the transaction does not touch the
    // rows returned.
    undo();
    // Rolling back to a savepoint keeps it defined; without the release each guarded run would
    // leave one behind.
    if (!own) Exec("release savepoint qrv_guard");
    return result;
  } catch (...) {
    try {
      undo();
      if (!own) Exec("release savepoint qrv_guard");
    } catch (const std::exception&) {
      // The statement's own error is the one to report.
    }
    throw;
  }
}

// ---------------------------------------------------------------- transactions

bool TPGConnection::InTransaction() const {
  if (!FHandle) return false;
  const PGTransactionStatusType status = PQtransactionStatus(FHandle);
  return status == PQTRANS_INTRANS || status == PQTRANS_INERROR || status == PQTRANS_ACTIVE;
}

bool TPGConnection::TransactionFailed() const { return FHandle && PQtransactionStatus(FHandle) == PQTRANS_INERROR; }

void TPGConnection::BeginBracket() {
  const bool begin = FBrackets.MustBegin(InTransaction());
  if (begin) Exec("begin");
  FBrackets.Opened(begin);
}

bool TPGConnection::EndBracket(bool commit) {
  // Any bracket but the outermost sends nothing and echoes the request; only the outermost answer
  // tells what became of the work.
  if (FBrackets.Closed(commit, InTransaction()) != TTxBrackets::beOutermost) return commit;
  // A failed transaction cannot commit: the server would answer a commit
  // with a rollback and no error.
  const bool committed = FBrackets.MayCommit(commit) && !TransactionFailed();
  Finish(committed);
  return committed;
}

void TPGConnection::Finish(bool commit) {
  FBrackets.ClearDoom();
  if (!commit) {
    Rollback();
    return;
  }
  try {
    Exec("commit");
  } catch (...) {
    // A refused commit, say from a deferred constraint, may already have ended the transaction;
    // Rollback then only resets the nesting.
    Rollback();
    throw;
  }
}

void TPGConnection::Rollback() {
  // Reset comes first so the nesting is cleared even when the rollback itself raises.
  FBrackets.Reset();
  if (InTransaction()) Exec("rollback");
}

}  // namespace dbgate
