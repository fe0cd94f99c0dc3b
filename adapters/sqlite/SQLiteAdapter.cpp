/*
 * Serves the adapter interface from SQLite: parameters become connection settings, and queries,
 * object lookups and generator calls become work on pooled connections. SetParam keeps the
 * settings in fields and SetupConnection copies them to a connection, so they have to be set
 * before that copy to take effect on it. Work takes two routes. A query from CreateQuery is built
 * on a pooled connection and is passed back in by later calls, which go through CheckQuery; object
 * and generator calls borrow a connection through OnConnection for one action. Transaction
 * brackets open and close on the connection of the query they are given.
 */
#include "SQLiteAdapter.h"

#include "Collation.h"
#include "FormatText.h"
#include "SQLiteGenerators.h"
#include "SQLiteQuery.h"
#include "SQLiteValues.h"
#include "AnsiStrings.h"

#include <sqlite3.h>

namespace dbgate {

TDataBaseAdapter* NewAdapter() { return plat::Construct<TSQLiteAdapter>(); }

namespace {

// The cast gives null for a null pointer as well as for a foreign class, so both end in the same
// error.
TSQLiteConnection* AsSQLite(TCustomConnection* connection) {
  auto* sqlite = dynamic_cast<TSQLiteConnection*>(connection);
  if (!sqlite) plat::DatabaseError("Not a connection of the SQLite adapter");
  return sqlite;
}

}  // namespace

// ---------------------------------------------------------------- parameters

AnsiString TSQLiteAdapter::GetParam(const AnsiString& Name) {
  // "Server name" reads the database file too, but SetParam changes the file only under
  // "DataBase".
  if (plat::AnsiSameText(Name, "DataBase") || plat::AnsiSameText(Name, "Server name")) return FDataBase;
  if (plat::AnsiSameText(Name, "BusyTimeout")) return plat::IntToStr(FBusyTimeout);
  if (plat::AnsiSameText(Name, "UseTransactions")) return FUseTransactions ? "YES" : "NO";
  if (plat::AnsiSameText(Name, "Synchronous")) return FFullSync ? "FULL" : "NORMAL";
  return TDataBaseAdapter::GetParam(Name);
}

// Unusual values fall back rather than fail: a BusyTimeout of "-5" becomes 0 and "abc" becomes
// DefaultBusyTimeout, while "Synchronous" and "UseTransactions" leave their default only on
// "NORMAL" and "NO", in either case of letters.
void TSQLiteAdapter::SetParam(const AnsiString& Name, const AnsiString& Value) {
  if (plat::AnsiSameText(Name, "DataBase"))
    FDataBase = Value;
  else if (plat::AnsiSameText(Name, "BusyTimeout"))
    FBusyTimeout = std::max(0, plat::StrToIntDef(Value, DefaultBusyTimeout));
  else if (plat::AnsiSameText(Name, "Synchronous"))
    FFullSync = !plat::AnsiSameText(Value, "NORMAL");
  else if (plat::AnsiSameText(Name, "UseTransactions"))
    FUseTransactions = !plat::AnsiSameText(Value, "NO");
  // The base class is given every parameter, those handled above included.
  TDataBaseAdapter::SetParam(Name, Value);
}

// ---------------------------------------------------------------- connections

TCustomConnection* TSQLiteAdapter::NewConnection() { return plat::Construct<TSQLiteConnection>(); }

// Copies the values as they are now; a later SetParam reaches this connection only if it is set up
// again.
void TSQLiteAdapter::SetupConnection(TCustomConnection* Connection) {
  TSQLiteConnection* sqlite = AsSQLite(Connection);
  sqlite->SetDataBase(FDataBase);
  sqlite->SetBusyTimeout(FBusyTimeout);
  sqlite->SetFullSync(FFullSync);
}

bool TSQLiteAdapter::InTransaction(TCustomConnection* Connection) { return AsSQLite(Connection)->InTransaction(); }

void TSQLiteAdapter::RollbackConnection(TCustomConnection* Connection) { AsSQLite(Connection)->Rollback(); }

// The file is open once the pooled connection is: only the library's
// version is left to tell.
AnsiString TSQLiteAdapter::ConnectionVersion(TCustomConnection* Connection) {
  // Called for its type check alone; the version comes from the library and not from the
  // connection.
  AsSQLite(Connection);
  return AnsiString("SQLite ") + sqlite3_libversion();
}

// The hold lasts until action has returned, and the result is passed back by value, so it must not
// point into the connection's statements. The return type is deduced, so this definition has to
// stay above its callers.
template <class F>
auto TSQLiteAdapter::OnConnection(F&& action) {
  TPoolHold hold(this);
  return action(AsSQLite(hold.Connection()));
}

// ---------------------------------------------------------------- queries

TSQLiteQuery* TSQLiteAdapter::CheckQuery(TDataSet* Query) const {
  // The class alone is not enough: a query made by another TSQLiteAdapter is refused too, since
  // its connection comes from that adapter.
  auto* query = dynamic_cast<TSQLiteQuery*>(Query);
  if (!query || query->Adapter() != this) plat::DatabaseError("Not a query of this database adapter");
  return query;
}

TDataSet* TSQLiteAdapter::CreateQuery() {
  TCustomConnection* connection = GetPoolConnection();
  try {
    return plat::Construct<TSQLiteQuery>(this, AsSQLite(connection));
  } catch (...) {
    // With no query built, nobody else would give the connection back to the pool.
    ReleaseConnection(connection);
    throw;
  }
}

AnsiString TSQLiteAdapter::GetQuerySQL(TDataSet* Query) { return CheckQuery(Query)->SQL(); }

void TSQLiteAdapter::SetQuerySQL(TDataSet* Query, const AnsiString& SQL) { CheckQuery(Query)->SetSQL(SQL); }

void TSQLiteAdapter::ExecuteQuery(TDataSet* Query) { CheckQuery(Query)->ExecSQL(); }

TParam* TSQLiteAdapter::CreateQueryParam(TDataSet* Query) { return CheckQuery(Query)->Params().AddParameter(); }

Integer TSQLiteAdapter::GetQueryParamCount(TDataSet* Query) { return CheckQuery(Query)->Params().Count(); }

TParam* TSQLiteAdapter::GetQueryParameter(TDataSet* Query, Integer Index) {
  plat::TParams& params = CheckQuery(Query)->Params();
  // Valid indexes run from 0 to Count - 1: with two parameters, 2 already raises.
  if (Index < 0 || Index >= params.Count())
    throw plat::EListError(plat::CFormat("List index out of bounds (%d)", {Index}));
  return params.Items(Index);
}

void TSQLiteAdapter::ResetQueryParams(TDataSet* Query) { CheckQuery(Query)->Params().Clear(); }

// ---------------------------------------------------------------- transactions

WordBool TSQLiteAdapter::BeginTransaction(TDataSet* Query) {
  // Checked before the switch is read, so a foreign query raises even when brackets are turned
  // off.
  TSQLiteQuery* query = CheckQuery(Query);
  if (!FUseTransactions) return plat::WordFalse;
  query->Connection()->BeginBracket();
  return plat::WordTrue;
}

WordBool TSQLiteAdapter::EndTransaction(TDataSet* Query, WordBool Commit) {
  TSQLiteQuery* query = CheckQuery(Query);
  if (!FUseTransactions) return plat::WordFalse;
  // True when the bracket's result matches the request: a commit answered with false gives false,
  // a rollback answered with false gives true.
  return plat::ToWordBool(query->Connection()->EndBracket(Commit != 0) == (Commit != 0));
}

// ---------------------------------------------------------------- objects

WordBool TSQLiteAdapter::ObjectExists(const AnsiString& Ident, Integer ObjType) {
  if (ObjType != otTable && ObjType != otIndex && ObjType != otColumn) return plat::WordFalse;
  AnsiString table = Ident, column;
  if (ObjType == otColumn) {
    // A column is named as table.column and split at the first dot, so "T.A.B" looks for column
    // "A.B" in table "T"; without a dot the answer is false.
    size_t dot = Ident.find('.');
    if (dot == AnsiString::npos) return plat::WordFalse;
    table = Ident.substr(0, dot);
    column = Ident.substr(dot + 1);
  }
  return plat::ToWordBool(OnConnection([&](TSQLiteConnection* connection) {
    const char* sql =
        ObjType == otColumn
            ? "select 1 from sqlite_schema s join pragma_table_info(s.name) p "
              "where s.type = 'table' and s.name = ?1 collate nocase and p.name = ?2 collate nocase"
            : ObjType == otIndex ? "select 1 from sqlite_schema where type = 'index' and name = ?1 collate nocase"
                                 : "select 1 from sqlite_schema where type = 'table' and name = ?1 collate nocase";
    TSQLiteStatement st(connection, sql);
    st.BindText(1, table);
    // Only the column statement has a ?2 to bind.
    if (ObjType == otColumn) st.BindText(2, column);
    return st.Step();
  }));
}

WordBool TSQLiteAdapter::GetObjectList(const AnsiString& Ident, Integer ObjType, qrv::IAnsiStrings* ObjList) {
  if (!ObjList) return plat::WordFalse;
  // Other object types count as success and leave the list untouched.
  if (ObjType != otTable) return plat::WordTrue;
  // In a like pattern a bare underscore matches any character; escaped, it hides "sqlite_sequence"
  // but keeps a table called "sqlite1".
  OnConnection([&](TSQLiteConnection* connection) {
    // The generator table is the adapter's own, as the system's tables are
    // listed here.
    TSQLiteStatement st(connection,
                        "select name from sqlite_schema where type = 'table' and name not like 'sqlite\\_%' escape '\\' "
                        "and name <> 'DBGATE_GENERATORS' collate nocase order by rowid");
    while (st.Step()) ObjList->Add(st.ColumnText(0));
    return 0;
  });
  return plat::WordTrue;
}

AnsiString TSQLiteAdapter::GetFieldType(TFieldType FieldType, Integer FieldSize) {
  return SQLiteFieldType(FieldType, FieldSize);
}

// ---------------------------------------------------------------- generators

WordBool TSQLiteAdapter::PrepareGenerator(const AnsiString& Ident, WordBool& JustCreated) {
  // The caller's flag is written only after the generator call returns, so an exception leaves it
  // as it was.
  bool created = false;
  OnConnection([&](TSQLiteConnection* connection) {
    PrepareSQLiteGenerator(connection, Ident, created);
    return 0;
  });
  JustCreated = plat::ToWordBool(created);
  return plat::WordTrue;
}

NativeInt TSQLiteAdapter::GenerateKey(const AnsiString& Ident, Integer Delta) {
  // A delta of zero or less answers 0 without touching the generator or the pool.
  if (Delta <= 0) return 0;
  auto key = OnConnection([&](TSQLiteConnection* connection) { return NextSQLiteKey(connection, Ident, Delta); });
  if (LogsFlag(lfKey))
    WriteSQLLogQuery(plat::CFormat("GenerateKey (%s): %d", {Ident, key}), 0, lfKey);
  return static_cast<NativeInt>(key);
}

WordBool TSQLiteAdapter::ResetSequence(const AnsiString& Ident, Integer Value) {
  OnConnection([&](TSQLiteConnection* connection) {
    ResetSQLiteGenerator(connection, Ident, Value);
    return 0;
  });
  return plat::WordTrue;
}

}  // namespace dbgate
