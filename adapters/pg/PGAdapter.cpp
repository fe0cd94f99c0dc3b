/*
 * Carries out the adapter interface on PostgreSQL through libpq. Parameters collect in FSettings,
 * which SetupConnection hands to a connection. CreateQuery takes a pooled connection and binds the
 * query to it, and transactions run on that connection. Object checks and generators have no
 * query, so OnConnection holds a pooled connection for the length of one action. Generators are
 * kept as sequences named by PGSequenceName, and calls that receive a dataset pass through
 * CheckQuery first.
 */
#include "PGAdapter.h"

#include "CodePage.h"
#include "Collation.h"
#include "FormatText.h"
#include "PGQuery.h"
#include "PGValues.h"
#include "AnsiStrings.h"

#include <libpq-fe.h>

namespace dbgate {

TDataBaseAdapter* NewAdapter() { return plat::Construct<TPGAdapter>(); }

namespace {

// Raises for a null pointer as well as for a foreign connection, so callers use the result without
// a check.
TPGConnection* AsPG(TCustomConnection* connection) {
  auto* pg = dynamic_cast<TPGConnection*>(connection);
  if (!pg) plat::DatabaseError("Not a connection of the PostgreSQL adapter");
  return pg;
}

// First value of the first row, or empty without rows.
AnsiString FirstValue(const TPGResult& result) {
  // No row and an SQL null both give an empty string, which GenerateKey turns into 0.
  if (PQntuples(result.get()) == 0 || PQgetisnull(result.get(), 0, 0)) return {};
  return AnsiOfPG(PQgetvalue(result.get(), 0, 0));
}

// Relations of the current schema, of the kinds given, by name in any case.
constexpr const char* kRelationExists =
    "select 1 from pg_catalog.pg_class c where c.relnamespace = current_schema()::regnamespace "
    "and c.relkind = any($2::\"char\"[]) and lower(c.relname) = lower($1)";
// Positive attnum leaves out system columns such as ctid. A dropped column stays in pg_attribute
// with attisdropped set, so it has to be excluded by hand.
constexpr const char* kColumnExists =
    "select 1 from pg_catalog.pg_class c join pg_catalog.pg_attribute a on a.attrelid = c.oid "
    "where c.relnamespace = current_schema()::regnamespace and c.relkind in ('r', 'p') "
    "and lower(c.relname) = lower($1) and lower(a.attname) = lower($2) and a.attnum > 0 and not a.attisdropped";
// The kinds r and p are ordinary and partitioned tables. The order is by oid, not by name.
constexpr const char* kTableList =
    "select c.relname from pg_catalog.pg_class c where c.relnamespace = current_schema()::regnamespace "
    "and c.relkind in ('r', 'p') order by c.oid";

}  // namespace

AnsiString PGSequenceName(const AnsiString& generator) {
  // The name is later joined into "create sequence" unquoted, because an identifier cannot be a
  // bound parameter there; hence this check comes first. Lowercasing matches what PostgreSQL does
  // to unquoted names, so "Orders" becomes "seq_orders" both in that statement and in the lookups
  // by text.
  CheckIdentifier(generator);
  if (generator.size() > MaxPGGeneratorName) plat::DatabaseErrorFmt("Generator name '%s' is too long", generator);
  return "seq_" + plat::AnsiLowerCase(generator);
}

// ---------------------------------------------------------------- parameters

AnsiString TPGAdapter::GetParam(const AnsiString& Name) {
  if (plat::AnsiSameText(Name, "Server")) return FSettings.Server;
  if (plat::AnsiSameText(Name, "Port")) return FSettings.Port;
  if (plat::AnsiSameText(Name, "DataBase")) return FSettings.DataBase;
  if (plat::AnsiSameText(Name, "UserName")) return FSettings.UserName;
  if (plat::AnsiSameText(Name, "SSLMode")) return FSettings.SSLMode;
  // Answers from the parsed flag, so any spelling that was set comes back as YES or NO.
  if (plat::AnsiSameText(Name, "UseTransactions")) return FUseTransactions ? "YES" : "NO";
  // A computed value: server "db1" with database "main" gives "db1.main". SetParam has no branch
  // for it.
  if (plat::AnsiSameText(Name, "Server name")) return FSettings.Server + "." + FSettings.DataBase;
  // Password is not answered from FSettings; like unknown names, it goes to the inherited method.
  return TDataBaseAdapter::GetParam(Name);
}

void TPGAdapter::SetParam(const AnsiString& Name, const AnsiString& Value) {
  if (plat::AnsiSameText(Name, "Server"))
    FSettings.Server = Value;
  else if (plat::AnsiSameText(Name, "Port"))
    FSettings.Port = Value;
  else if (plat::AnsiSameText(Name, "DataBase"))
    FSettings.DataBase = Value;
  else if (plat::AnsiSameText(Name, "UserName"))
    FSettings.UserName = Value;
  else if (plat::AnsiSameText(Name, "Password"))
    FSettings.Password = Value;
  else if (plat::AnsiSameText(Name, "SSLMode"))
    FSettings.SSLMode = Value;
  else if (plat::AnsiSameText(Name, "UseTransactions"))
    FUseTransactions = !plat::AnsiSameText(Value, "NO");
  // Runs for the names handled above too, so the inherited class sees each parameter that is set.
  TDataBaseAdapter::SetParam(Name, Value);
}

// ---------------------------------------------------------------- connections

TCustomConnection* TPGAdapter::NewConnection() { return plat::Construct<TPGConnection>(); }

void TPGAdapter::SetupConnection(TCustomConnection* Connection) { AsPG(Connection)->Settings() = FSettings; }

bool TPGAdapter::InTransaction(TCustomConnection* Connection) { return AsPG(Connection)->InTransaction(); }

void TPGAdapter::RollbackConnection(TCustomConnection* Connection) { AsPG(Connection)->Rollback(); }

AnsiString TPGAdapter::ConnectionVersion(TCustomConnection* Connection) {
  // libpq returns null when the value is not known, for example without a connection; the result
  // is then "PostgreSQL ?".
  const char* version = PQparameterStatus(AsPG(Connection)->Handle(), "server_version");
  return AnsiString("PostgreSQL ") + (version ? version : "?");
}

template <class F>
auto TPGAdapter::OnConnection(F&& action) {
  // The hold is a local object, so it lasts until the action has returned or thrown. Results that
  // need the connection must be used inside the action.
  TPoolHold hold(this);
  return action(AsPG(hold.Connection()));
}

// ---------------------------------------------------------------- queries

TPGQuery* TPGAdapter::CheckQuery(TDataSet* Query) const {
  auto* query = dynamic_cast<TPGQuery*>(Query);
  // The adapter is compared too, because a query of another instance is bound to a connection from
  // that instance.
  if (!query || query->Adapter() != this) plat::DatabaseError("Not a query of this database adapter");
  return query;
}

TDataSet* TPGAdapter::CreateQuery() {
  TCustomConnection* connection = GetPoolConnection();
  try {
    return plat::Construct<TPGQuery>(this, AsPG(connection));
  } catch (...) {
    // Until the query is built nobody else answers for the connection, so a failed cast or
    // constructor must give it back here or the pool would lose it.
    ReleaseConnection(connection);
    throw;
  }
}

AnsiString TPGAdapter::GetQuerySQL(TDataSet* Query) { return CheckQuery(Query)->SQL(); }

void TPGAdapter::SetQuerySQL(TDataSet* Query, const AnsiString& SQL) { CheckQuery(Query)->SetSQL(SQL); }

void TPGAdapter::ExecuteQuery(TDataSet* Query) { CheckQuery(Query)->ExecSQL(); }

TParam* TPGAdapter::CreateQueryParam(TDataSet* Query) { return CheckQuery(Query)->Params().AddParameter(); }

Integer TPGAdapter::GetQueryParamCount(TDataSet* Query) { return CheckQuery(Query)->Params().Count(); }

TParam* TPGAdapter::GetQueryParameter(TDataSet* Query, Integer Index) {
  plat::TParams& params = CheckQuery(Query)->Params();
  if (Index < 0 || Index >= params.Count())
    throw plat::EListError(plat::CFormat("List index out of bounds (%d)", {Index}));
  return params.Items(Index);
}

void TPGAdapter::ResetQueryParams(TDataSet* Query) { CheckQuery(Query)->Params().Clear(); }

// ---------------------------------------------------------------- transactions

WordBool TPGAdapter::BeginTransaction(TDataSet* Query) {
  TPGQuery* query = CheckQuery(Query);
  // With transactions switched off the answer is false and no bracket is opened; EndTransaction
  // makes the same test so that the two stay paired.
  if (!FUseTransactions) return plat::WordFalse;
  query->Connection()->BeginBracket();
  return plat::WordTrue;
}

WordBool TPGAdapter::EndTransaction(TDataSet* Query, WordBool Commit) {
  TPGQuery* query = CheckQuery(Query);
  if (!FUseTransactions) return plat::WordFalse;
  // True when the outcome is the one asked for. If Commit is set but EndBracket returns false, the
  // result is false; a requested rollback that returns false gives true.
  return plat::ToWordBool(query->Connection()->EndBracket(Commit != 0) == (Commit != 0));
}

// ---------------------------------------------------------------- objects

WordBool TPGAdapter::ObjectExists(const AnsiString& Ident, Integer ObjType) {
  TPGBinding binding;
  const char* sql = kRelationExists;
  switch (ObjType) {
    case otTable:
    case otIndex:
      // Type 0 leaves the parameter's type to the server, which takes it from the query text. The
      // second value is an array literal: "{r,p}" for tables, "{i}" for indexes.
      binding.Add(0, PGText(Ident), false);
      binding.Add(0, ObjType == otTable ? "{r,p}" : "{i}", false);
      break;
    case otColumn: {
      // A column is given as "Table.Column" and split at the first dot: "Persons.Name" looks for
      // name in persons. Without a dot the answer is false and no query is run.
      const size_t dot = Ident.find('.');
      if (dot == AnsiString::npos) return plat::WordFalse;
      sql = kColumnExists;
      binding.Add(0, PGText(std::string_view(Ident).substr(0, dot)), false);
      binding.Add(0, PGText(std::string_view(Ident).substr(dot + 1)), false);
      break;
    }
    default:
      return plat::WordFalse;
  }
  return plat::ToWordBool(
      OnConnection([&](TPGConnection* connection) { return PQntuples(connection->Run(sql, &binding).get()) > 0; }));
}

WordBool TPGAdapter::GetObjectList(const AnsiString& Ident, Integer ObjType, qrv::IAnsiStrings* ObjList) {
  if (!ObjList) return plat::WordFalse;
  // Kinds other than tables succeed with nothing added. Names are appended, so what the list
  // already holds stays in it.
  if (ObjType != otTable) return plat::WordTrue;
  OnConnection([&](TPGConnection* connection) {
    TPGResult result = connection->Run(kTableList);
    for (int row = 0, rows = PQntuples(result.get()); row < rows; ++row)
      ObjList->Add(AnsiOfPG(PQgetvalue(result.get(), row, 0)));
    return 0;
  });
  return plat::WordTrue;
}

AnsiString TPGAdapter::GetFieldType(TFieldType FieldType, Integer FieldSize) {
  return PGFieldType(FieldType, FieldSize);
}

// ---------------------------------------------------------------- generators

bool TPGAdapter::SequenceExists(TPGConnection* connection, const AnsiString& sequence) {
  TPGBinding binding;
  binding.Add(0, PGText(sequence), false);
  // Kind S limits the match to sequences, so a table of the same name does not count.
  binding.Add(0, "{S}", false);
  return PQntuples(connection->Run(kRelationExists, &binding).get()) > 0;
}

WordBool TPGAdapter::PrepareGenerator(const AnsiString& Ident, WordBool& JustCreated) {
  const AnsiString sequence = PGSequenceName(Ident);
  JustCreated = plat::WordFalse;
  OnConnection([&](TPGConnection* connection) {
    // Leaves JustCreated false, which tells the caller that the generator was there before.
    if (SequenceExists(connection, sequence)) return 0;
    // Another adapter may create it at the same moment, which "if not
    // exists" does not always keep from failing: the sequence it made
    // serves as well.
    try {
      // The first key drawn is 101. The minimum of 0 is set because the default of 1 would make
      // ResetSequence fail for the value 0.
      connection->Run("create sequence if not exists " + sequence + " minvalue 0 start with 101");
    } catch (const plat::EDatabaseError&) {
      // In a failed transaction the server refuses further statements, so the existence query is
      // skipped and the original error goes on. Otherwise the error is dropped only if the
      // sequence is there now.
      if (connection->TransactionFailed() || !SequenceExists(connection, sequence)) throw;
      return 0;
    }
    JustCreated = plat::WordTrue;
    return 0;
  });
  return plat::WordTrue;
}

NativeInt TPGAdapter::GenerateKey(const AnsiString& Ident, Integer Delta) {
  // Nothing to draw, so this returns before the name is checked or a connection is taken.
  if (Delta <= 0) return 0;
  const AnsiString sequence = PGSequenceName(Ident);
  // Sequences stand outside transactions: a key drawn in a transaction that
  // rolls back is never given out again.
  const NativeInt key = OnConnection([&](TPGConnection* connection) {
    TPGBinding binding;
    binding.Add(0, PGText(sequence), false);
    binding.Add(pgoid::Int4, std::to_string(Delta), false);
    // generate_series yields Delta rows, so nextval runs Delta times and max returns the highest
    // key. On a new sequence a Delta of 3 draws 101, 102 and 103 and returns 103.
    TPGResult result = connection->Run("select max(nextval($1::regclass)) from generate_series(1, $2)", &binding);
    return static_cast<NativeInt>(plat::StrToInt64Def(FirstValue(result), 0));
  });
  if (LogsFlag(lfKey)) WriteSQLLogQuery(plat::CFormat("GenerateKey (%s): %d", {Ident, key}), 0, lfKey);
  return key;
}

WordBool TPGAdapter::ResetSequence(const AnsiString& Ident, Integer Value) {
  const AnsiString sequence = PGSequenceName(Ident);
  OnConnection([&](TPGConnection* connection) {
    // Creates the sequence when it is absent, because the regclass cast below raises for an
    // unknown name.
    connection->Run("create sequence if not exists " + sequence + " minvalue 0 start with 101");
    TPGBinding binding;
    binding.Add(0, PGText(sequence), false);
    binding.Add(pgoid::Int8, std::to_string(Value), false);
    // setval marks the value as already used, so after a reset to 5 the next key is 6.
    connection->Run("select setval($1::regclass, $2)", &binding);
    return 0;
  });
  return plat::WordTrue;
}

}  // namespace dbgate
