/*
 * Writes SQL statements as rows of a table in another adapter's database, reached only through
 * function pointers looked up in that adapter's library. Assign binds the pointers, makes sure of
 * the two tables, finds or registers the configuration's number and stores the connection last;
 * Write then inserts one row per call. A function the library lacks is replaced by a local one, so
 * the pointers can be called without a null test. Queries are owned by the method that makes them
 * and freed when it ends. Until an Assign has succeeded the stored connection is 0 and Write does
 * nothing.
 */
#include "AuditLog.h"

#include "DateTime.h"
#include "FormatText.h"
#include "Threads.h"

#include <memory>

namespace dbgate {

using plat::TDataSet;
using plat::TParam;

// Three cases by example: null data with size 10 makes the parameter null; data with size 0 makes
// an empty blob; data with a negative size counts as size 0.
void SetParamBlob(TParam* param, const void* data, Integer size) {
  if (!param) throw plat::EInvalidPointer("Invalid pointer operation");
  // No data is null; data of no bytes is an empty blob, which is a value.
  if (data)
    param->SetBlobData(data, size > 0 ? size : 0);
  else
    param->Clear();
}

namespace {

// What stands in for a function the log library lacks.
NativeInt NoKey(NativeInt, const AnsiString&, Integer) { return 0; }
// Answers yes so that EnsureTable takes the table as present and does not try to create it when
// the library cannot tell.
WordBool AnyObjectExists(NativeInt, const AnsiString&, Integer) { return plat::WordTrue; }
TDataSet* NoQuery(NativeInt) { return nullptr; }
TParam* NoParam(NativeInt, TDataSet*) { return nullptr; }
AnsiString IntegerType(NativeInt, plat::TFieldType, Integer) { return "integer"; }
WordBool NoExecute(NativeInt, TDataSet*) { return plat::WordFalse; }
WordBool NoSQL(NativeInt, TDataSet*, const AnsiString&) { return plat::WordFalse; }
WordBool NoGenerator(NativeInt, const AnsiString&, WordBool&) { return plat::WordFalse; }
// Pointers cross the library interface as integers of pointer size, so they are cast back here
// before use.
void BlobToParam(NativeInt, NativeInt param, NativeInt data, Integer size) {
  SetParamBlob(reinterpret_cast<TParam*>(param), reinterpret_cast<const void*>(data), size);
}

// F is deduced from both target and fallback, so a fallback with the wrong signature does not
// compile. The looked-up address has no such check: the cast trusts that the export has the type
// of the target.
template <class F>
void Bind(plat::HMODULE lib, const char* name, F& target, F fallback) {
  auto proc = lib ? plat::GetProcAddress(lib, name) : nullptr;
  target = proc ? reinterpret_cast<F>(proc) : fallback;
}

using TQueryPtr = plat::TOwned<TDataSet>;

}  // namespace

// Binds the fallbacks at once, so no pointer is null even before Assign.
TAuditLog::TAuditLog() { Resolve(nullptr); }

void TAuditLog::Resolve(plat::HMODULE lib) {
  // Each name must belong to the pointer type beside it; a swapped pair of names would compile and
  // then call a function with the wrong arguments.
  Bind(lib, "GenerateConnKey", FGenerateAuditKey, &NoKey);
  Bind(lib, "ConnObjectExist", FAuditObjectExist, &AnyObjectExists);
  Bind(lib, "CreateConnQuery", FCreateAuditQuery, &NoQuery);
  Bind(lib, "CreateConnQueryParam", FCreateAuditParam, &NoParam);
  Bind(lib, "GetConnFieldType", FGetAuditFieldType, &IntegerType);
  Bind(lib, "ExecuteConnQuery", FExecuteAuditQuery, &NoExecute);
  Bind(lib, "SetConnQuerySQL", FSetAuditQuerySQL, &NoSQL);
  Bind(lib, "PrepareConnGenerator", FPrepareAuditGenerator, &NoGenerator);
  Bind(lib, "SetQueryParamBlobData", FSetAuditParamBlobData, &BlobToParam);
}

namespace {

// A query of the log library with its SQL set; nil when it makes none.
TQueryPtr NewQuery(NativeInt conn, TCreateConnQuery create, TSetConnQuerySQL setSQL, const AnsiString& sql) {
  // A null query is passed on without its SQL being set, so callers must test the result before
  // using it.
  TQueryPtr query(create(conn));
  if (query) setSQL(conn, query.get(), sql);
  return query;
}

}  // namespace

// True when the table was already there or its creation reported success; the SQL is used only in
// the second case.
bool TAuditLog::EnsureTable(NativeInt conn, const AnsiString& table, const AnsiString& sql) {
  if (FAuditObjectExist(conn, table, otTable)) return true;
  TQueryPtr query = NewQuery(conn, FCreateAuditQuery, FSetAuditQuerySQL, sql);
  return query && FExecuteAuditQuery(conn, query.get());
}

// Gives 0 both when no row matches and when the query or its parameter cannot be made. Assign
// treats the two alike and goes on to RegisterConfig.
Integer TAuditLog::FindConfig(NativeInt conn, const AnsiString& cfgName) {
  TQueryPtr query =
      NewQuery(conn, FCreateAuditQuery, FSetAuditQuerySQL, "select ID from SQLLogCfg where CfgName = :CfgName");
  if (!query) return 0;
  TParam* name = FCreateAuditParam(conn, query.get());
  if (!name) return 0;
  // The parameter needs its name and value before Open, since the statement runs there.
  name->SetName("CfgName");
  name->SetAsString(cfgName);
  query->Open();
  return query->IsEmpty() || query->FieldCount() == 0 ? 0 : query->Fields()->Fields(0)->AsInteger();
}

// Returns the new number, or 0 when a step fails. The generator has to be prepared before a key is
// asked of it, and the number is reported only once the insert has succeeded.
Integer TAuditLog::RegisterConfig(NativeInt conn, const AnsiString& cfgName) {
  WordBool justCreated = plat::WordFalse;
  if (!FPrepareAuditGenerator(conn, "SQLLogCfg", justCreated)) return 0;
  auto id = static_cast<Integer>(FGenerateAuditKey(conn, "SQLLogCfg", 1));
  TQueryPtr query = NewQuery(conn, FCreateAuditQuery, FSetAuditQuerySQL,
                             "insert into SQLLogCfg (ID, CfgName) values (:ID, :CfgName)");
  if (!query) return 0;
  TParam* idParam = FCreateAuditParam(conn, query.get());
  TParam* nameParam = idParam ? FCreateAuditParam(conn, query.get()) : nullptr;
  if (!nameParam) return 0;
  idParam->SetName("ID");
  idParam->SetAsInteger(id);
  nameParam->SetName("CfgName");
  nameParam->SetAsString(cfgName);
  return FExecuteAuditQuery(conn, query.get()) ? id : 0;
}

bool TAuditLog::Assign(NativeInt lib, NativeInt conn, const AnsiString& cfgName) {
  if (lib == 0 || conn == 0) return false;
  // Has to come first: the column types and table checks below already go through the bound
  // functions.
  Resolve(reinterpret_cast<plat::HMODULE>(lib));
  auto type = [&](plat::TFieldType t, Integer size) { return FGetAuditFieldType(conn, t, size); };
  if (!EnsureTable(conn, "SQLLogCfg",
                   plat::CFormat("create table SQLLogCfg (ID %s, CfgName %s, constraint pk_SQLLogCfg primary key (ID))",
                                 {type(plat::ftAutoInc, 0), type(plat::ftString, 128)})))
    return false;
  // Zero stands for "no configuration", so a stored ID of 0 would be taken as not found.
  Integer id = FindConfig(conn, cfgName);
  if (id == 0) id = RegisterConfig(conn, cfgName);
  FAuditDBID = id;
  if (id == 0) return false;
  AnsiString integer = type(plat::ftInteger, 0);
  if (!EnsureTable(conn, "SQLLogDB",
                   plat::CFormat("create table SQLLogDB (ID %s, TimeOf %s, CfgID %s, Thread %s, UserID %s, Flags %s, "
                                 "Query %s, constraint pk_SQLLogDB primary key (ID))",
                                 {type(plat::ftAutoInc, 0), type(plat::ftDateTime, 0), integer, integer, integer,
                                  integer, type(plat::ftMemo, 0)})))
    return false;
  WordBool justCreated = plat::WordFalse;
  if (!FPrepareAuditGenerator(conn, "SQLLogDB", justCreated)) return false;
  // Set after all the steps that can fail, because a nonzero value is what turns Write on.
  FAuditLogDB = conn;
  return true;
}

void TAuditLog::Write(const AnsiString& text, Integer userID, Integer flags) {
  // The insert of a log row is itself a statement; when the log keeper
  // logs too (or is the adapter itself) it must not log its own inserts.
  static thread_local bool writing = false;
  // The flag is one per thread, not per object: a nested Write on this thread returns without a
  // row, while other threads go on logging.
  if (FAuditLogDB == 0 || writing) return;
  writing = true;
  // Clears the flag on every way out, including the early returns and exceptions; a flag left set
  // would silence this thread's log for good.
  struct TReset {
    ~TReset() { writing = false; }
  } reset;
  const NativeInt conn = FAuditLogDB;
  TQueryPtr query = NewQuery(conn, FCreateAuditQuery, FSetAuditQuerySQL,
                             "insert into SQLLogDB (ID, TimeOf, CfgID, Thread, UserID, Flags, Query) "
                             "values (:ID, :TimeOf, :CfgID, :Thread, :UserID, :Flags, :Query)");
  if (!query) return;
  // The order ties this table to the numbered params below: index 2 is CfgID and index 6 is Query.
  // A column added in the middle shifts the later indexes, the array size and the loop bound.
  static constexpr struct {
    const char* Name;
    plat::TFieldType Type;
  } kColumns[] = {{"ID", plat::ftInteger},     {"TimeOf", plat::ftDateTime}, {"CfgID", plat::ftInteger},
                  {"Thread", plat::ftInteger}, {"UserID", plat::ftInteger},  {"Flags", plat::ftInteger},
                  {"Query", plat::ftMemo}};
  TParam* params[7] = {};
  for (size_t i = 0; i < 7; ++i) {
    params[i] = FCreateAuditParam(conn, query.get());
    if (!params[i]) return;
    params[i]->SetName(kColumns[i].Name);
    params[i]->SetDataType(kColumns[i].Type);
  }
  params[0]->SetAsInteger(static_cast<Integer>(FGenerateAuditKey(conn, "SQLLogDB", 1)));
  params[1]->SetAsDateTime(plat::Now());
  params[2]->SetAsInteger(FAuditDBID);
  params[3]->SetAsInteger(static_cast<Integer>(plat::GetCurrentThreadId()));
  params[4]->SetAsInteger(userID);
  params[5]->SetAsInteger(flags);
  // The statement text goes through the library's own blob function, by address and byte count.
  // The text outlives the execute below, as the caller holds it for the whole of Write.
  FSetAuditParamBlobData(conn, reinterpret_cast<NativeInt>(params[6]), reinterpret_cast<NativeInt>(text.data()),
                         static_cast<Integer>(text.size()));
  FExecuteAuditQuery(conn, query.get());
}

}  // namespace dbgate
