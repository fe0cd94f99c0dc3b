/*
 * Carries the manager's operations to one adapter library through the function pointers that
 * BindInterface fills from the shared function list. LoadQueryManager picks the library, the
 * constructor binds it and opens FConnection, and that handle goes first into every adapter call
 * that follows. Parameters gather as Name=Value lines in FParams and reach the adapter when
 * SetConnected opens the connection. Keys come from generators, each prepared once and then
 * remembered in FCheckGens, which GenerateKey reads and extends under FLocker. The version methods
 * read the VersionInfo table and keep the results as ordinary parameters.
 */
#include "CfgQueryManager.h"

#include "CfgTexts.h"
#include "CodePage.h"
#include "FormatText.h"
#include "QueryAdapters.h"
#include "RtlPackage.h"
#include "AnsiStrings.h"
#include "DateUtils.h"

#include <limits>

namespace dbgate {

namespace {

// Stand-ins for the two functions an adapter may leave out.
void DefaultSetBlobData(NativeInt handle, NativeInt param, NativeInt data, Integer size) {
  // The C interface carries the parameter and its data as integers, so both are turned back into
  // pointers here; a zero parameter is ignored.
  auto* p = reinterpret_cast<plat::TParam*>(param);
  if (!p) return;
  // Null data clears the parameter, while data with a negative size is stored with length 0.
  if (data)
    p->SetBlobData(reinterpret_cast<const void*>(data), size > 0 ? size : 0);
  else
    p->Clear();
}

// Answers false and does nothing; AssignLogQMan ignores the result, so an adapter without this
// function works without a log connection.
WordBool DefaultAssignLogConnection(NativeInt, NativeInt, NativeInt, const AnsiString&) { return plat::WordFalse; }

[[noreturn]] void FunctionNotFound(const char* name) {
  throw plat::EDatabaseError(plat::CFormat("Функция \"%s\" модуля адаптера СУБД не найдена", {name}));
}

// Adapters return keys as NativeInt, while callers of GenerateKey get 32 bits. A key outside that
// range raises here: 2147483648 would otherwise wrap to a negative number and could meet an
// existing row.
Integer CheckKey(Int64 key, const AnsiString& generator) {
  if (key > std::numeric_limits<Integer>::max() || key < std::numeric_limits<Integer>::min())
    throw plat::EDatabaseError(
        plat::CFormat("Значение генератора \"%s\" (%d) не помещается в 32-битный ключ", {generator, key}));
  return static_cast<Integer>(key);
}

// Turns an identifier into the generator's name: an empty one gives "Global", "ssOrders" gives
// "Orders", and "Orders" stays as it is. The prefix test is case-sensitive, so "SSOrders" keeps
// its first two letters.
AnsiString GeneratorName(const AnsiString& ident) {
  if (ident.empty()) return "Global";
  if (ident.compare(0, 2, "ss") == 0) return ident.substr(2);
  return ident;
}

// The single-byte application folder with its separator.
AnsiString AnsiApplicationPath() { return qrv::AnsiAppPath.empty() ? qrv::AppPath() : qrv::AnsiAppPath; }

// Holds the shared side of the lock for a scope, so that it is released also when an adapter call
// raises. The lock object is only referenced and has to outlive the guard.
class TReadLock {
 public:
  explicit TReadLock(plat::TMREWSync& sync) : FSync(sync) { FSync.BeginRead(); }
  ~TReadLock() { FSync.EndRead(); }

 private:
  plat::TMREWSync& FSync;
};

// The exclusive counterpart, held while a generator is prepared and added to the list.
class TWriteLock {
 public:
  explicit TWriteLock(plat::TMREWSync& sync) : FSync(sync) { FSync.BeginWrite(); }
  ~TWriteLock() { FSync.EndWrite(); }

 private:
  plat::TMREWSync& FSync;
};

}  // namespace

// AlterTable rebuilds a column when its class differs from the wanted one, so moving a type to
// another class here changes which existing columns are rebuilt. Types without a case and outside
// the blob range, ftDate among them, share class 0.
Integer FieldTypeClass(Integer fieldType) {
  switch (fieldType) {
    case plat::ftInteger: case plat::ftAutoInc: case plat::ftLargeint: return 1;
    case plat::ftFloat: return 2;
    case plat::ftString: return 3;
    case plat::ftServerBlob: return 4;
    default: return fieldType >= plat::ftBlob && fieldType <= plat::ftTypedBinary ? 4 : 0;
  }
}

// ---------------------------------------------------------------- loading

TCfgQueryManager* LoadQueryManager(const AnsiString& driverName) {
  plat::HMODULE lib = nullptr;
  // The name becomes part of a file path, so it is checked before any load. A name that fails the
  // check does not get the fallback library either; lib stays null and the error below is raised.
  if (IsValidDriverName(driverName)) {
    const AnsiString folder = qrv::AppPath();
    lib = plat::LoadLibrary(folder + "DBGate_" + driverName);
    if (!lib) lib = plat::LoadLibrary(folder + "DBGate_IBDAC");
  }
  if (!lib) throw plat::EDatabaseError(plat::CFormat("Адаптер для драйвера СУБД \"%s\" не найден", {driverName}));
  return plat::Construct<TCfgQueryManager>(lib);
}

// Binding comes first because FCreateConnection is itself one of the bound pointers. When a
// required function is missing, the exception leaves before any adapter handle exists, so there is
// nothing to give back.
TCfgQueryManager::TCfgQueryManager(plat::HMODULE lib)
    : FParams(std::make_unique<qrv::TAnsiStrings>()),
      FLocker(std::make_unique<plat::TMREWSync>()),
      FCheckGens(std::make_unique<qrv::TAnsiStrings>(true)) {
  // Generator names are compared without regard to case, so "Orders" and "ORDERS" count as one
  // prepared generator.
  FCheckGens->SetCaseSensitive(false);
  BindInterface(lib);
  FConnection = FCreateConnection();
  FLibHandle = lib;
}

TCfgQueryManager::~TCfgQueryManager() {
  if (FDestroyConnection && FConnection) {
    // An exception that left a destructor would end the process, so it is stopped here.
    try {
      FDestroyConnection(FConnection);
    } catch (...) {
      // A manager goes away whatever its adapter says about the handle.
    }
  }
}

void TCfgQueryManager::BindInterface(plat::HMODULE lib) {
  // Casts the looked-up address to the type of the pointer it fills; the type comes from the same
  // list entry as the name, which keeps the two in step.
  auto bind = [lib](auto& fn, const char* name, bool required = true) {
    fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(plat::GetProcAddress(lib, name));
    if (!fn && required) FunctionNotFound(name);
  };
// For CreateConnection this expands to bind(FCreateConnection, "CreateConnection", !(false)), so a
// missing export raises; entries marked optional may stay null and are filled in below.
#define DBGATE_BIND(name, optional, result, params) bind(F##name, #name, !(optional));
  DBGATE_FUNCTIONS(DBGATE_BIND)
#undef DBGATE_BIND
  if (!FSetQueryParamBlobData) FSetQueryParamBlobData = DefaultSetBlobData;
  if (!FAssignLogConnection) FAssignLogConnection = DefaultAssignLogConnection;
}

// ---------------------------------------------------------------- adapter queries

plat::TDataSet* TCfgQueryManager::CreateQuery() {
  // The adapter may return null, which is passed on; ExecQuickQuery and OpenSelect turn it into an
  // error.
  plat::TDataSet* query = FCreateConnQuery(FConnection);
  if (query) query->SetTag(qrv::GetAuditUserID());
  return query;
}

AnsiString TCfgQueryManager::GetQuerySQL(plat::TDataSet* query) { return FGetConnQuerySQL(FConnection, query); }

void TCfgQueryManager::SetQuerySQL(plat::TDataSet* query, const AnsiString& sql) {
  FSetConnQuerySQL(FConnection, query, sql);
}

void TCfgQueryManager::ExecuteQuery(plat::TDataSet* query) { FExecuteConnQuery(FConnection, query); }

plat::TParam* TCfgQueryManager::CreateQueryParam(plat::TDataSet* query) {
  return FCreateConnQueryParam(FConnection, query);
}

Integer TCfgQueryManager::QueryParamCount(plat::TDataSet* query) { return FGetConnQueryParamCount(FConnection, query); }

plat::TParam* TCfgQueryManager::GetQueryParam(plat::TDataSet* query, Integer index) {
  return FGetConnQueryParameter(FConnection, query, index);
}

void TCfgQueryManager::ResetQueryParams(plat::TDataSet* query) { FResetConnQueryParams(FConnection, query); }

void TCfgQueryManager::SetBlobData(plat::TParam* param, const void* data, Integer size) {
  FSetQueryParamBlobData(FConnection, reinterpret_cast<NativeInt>(param), reinterpret_cast<NativeInt>(data), size);
}

WordBool TCfgQueryManager::BeginTransaction(plat::TDataSet* query) {
  return FBeginConnTransaction(FConnection, query);
}

WordBool TCfgQueryManager::EndTransaction(plat::TDataSet* query, WordBool commit) {
  return FEndConnTransaction(FConnection, query, commit);
}

void TCfgQueryManager::ExecQuickQuery(const AnsiString& sql) {
  // The smart pointer frees the query on every way out, also when setting the text or executing
  // raises.
  TQueryPtr query = NewQuery();
  if (!query) plat::DatabaseError("Запрос адаптера СУБД не создан");
  SetQuerySQL(query.get(), sql);
  ExecuteQuery(query.get());
}

TQueryPtr TCfgQueryManager::OpenSelect(const AnsiString& sql) {
  TQueryPtr query = NewQuery();
  if (!query) plat::DatabaseError("Запрос адаптера СУБД не создан");
  SetQuerySQL(query.get(), sql);
  query->Open();
  return query;
}

AnsiString TCfgQueryManager::GetConnDropField(const AnsiString& fieldName) {
  return FGetConnDropField(FConnection, fieldName);
}

AnsiString TCfgQueryManager::GetConnFieldType(plat::TFieldType type, Integer size) {
  return FGetConnFieldType(FConnection, type, size);
}

// Returns the first column of the first row, or 0 when the select yields no row or no column, so a
// caller cannot tell a stored 0 from a missing row.
Int64 TCfgQueryManager::FirstInteger(const AnsiString& sql) {
  TQueryPtr query = OpenSelect(sql);
  if (query->Eof() || query->FieldCount() == 0) return 0;
  return query->Fields()->Fields(0)->AsLargeInt();
}

// ---------------------------------------------------------------- keys

Integer TCfgQueryManager::GenerateKey(const AnsiString& ident, Integer delta) {
  // The cleaned name serves both the list of prepared generators and the adapter, so "ssOrders"
  // and "Orders" draw from the same generator.
  const AnsiString name = GeneratorName(ident);
  {
    // Once a generator is listed, threads need only the shared lock to draw from it. The guard
    // ends with this block, before the exclusive lock is requested.
    TReadLock read(*FLocker);
    if (FCheckGens->IndexOf(name) >= 0) return DrawKey(name, delta);
  }
  // Preparing happens under the write lock alone; another thread may have
  // prepared the generator meanwhile, so the list is looked at again.
  TWriteLock write(*FLocker);
  if (FCheckGens->IndexOf(name) >= 0) return DrawKey(name, delta);
  return PrepareGenerator(name, delta);
}

Integer TCfgQueryManager::DrawKey(const AnsiString& name, Integer delta) {
  return CheckKey(FGenerateConnKey(FConnection, name, delta), name);
}

// Called under the write lock. When the adapter declines to prepare the generator the result is 0
// and the name stays off the list, so the next call tries again.
Integer TCfgQueryManager::PrepareGenerator(const AnsiString& name, Integer delta) {
  WordBool justCreated = plat::WordFalse;
  if (!FPrepareConnGenerator(FConnection, name, justCreated)) return 0;
  Integer key = DrawKey(name, delta);
  // A new generator may start below the keys already in the table, so its first key is checked
  // against them. FCheckGenVals asks for the same check on a generator that existed before.
  if (justCreated || FCheckGenVals) key = SeedGenerator(name, delta, key);
  // Added last: if drawing or seeding raises, the generator is still unlisted and is prepared
  // afresh next time.
  FCheckGens->Add(name);
  return key;
}

// Lifts a generator above the IDs already stored in the table of the same name. With a highest ID
// of 500, a drawn key of 1 and delta 10, the caller gets 510 and the sequence is reset with 511. A
// key already above 500 is returned unchanged.
Integer TCfgQueryManager::SeedGenerator(const AnsiString& name, Integer delta, Integer key) {
  const AnsiString table = plat::AnsiUpperCase(name);
  // Only a plain name can stand in the select; no other names a table.
  if (!IsDDLIdentifier(table) || !ObjectExists(table, otTable)) return key;
  Int64 top = FirstInteger(plat::CFormat("select Max(%s) from %s", {"ID", table}));
  const Int64 bottom = FirstInteger(plat::CFormat("select Min(%s) from %s", {"ID", table}));
  // Negative IDs count by their size: with IDs from -900 to 500, top becomes 900.
  if (bottom < 0 && -bottom > top) top = -bottom;
  if (top < key) return key;
  const Integer seeded = CheckKey(top + delta, name);
  // The sum is taken in 64 bits so that CheckKey can see it pass the 32-bit limit. Both range
  // checks finish before the adapter is called, so a key that does not fit leaves the sequence
  // alone.
  FResetConnSequence(FConnection, name, CheckKey(Int64(seeded) + 1, name));
  return seeded;
}

WordBool TCfgQueryManager::ResetSequence(const AnsiString& ident, Integer value) {
  return FResetConnSequence(FConnection, ident, value);
}

// ---------------------------------------------------------------- objects

WordBool TCfgQueryManager::ObjectExists(const AnsiString& objectName, Integer objectType) {
  return FConnObjectExist(FConnection, objectName, objectType);
}

WordBool TCfgQueryManager::GetObjectList(const AnsiString& objectName, Integer objectType, qrv::IAnsiStrings* list) {
  return FGetConnObjectList(FConnection, objectName, objectType, list);
}

WordBool TCfgQueryManager::DeleteObject(const AnsiString& objectName, Integer objectType) {
  return FDropConnObject(FConnection, objectName, objectType);
}

WordBool TCfgQueryManager::CreateUpdater(TComPtr<qrv::ISQLUpdater>& updater) {
  updater = TComPtr<qrv::ISQLUpdater>(plat::Construct<TSQLUpdaterAdapter>(this));
  return plat::WordTrue;
}

WordBool TCfgQueryManager::CreateQueryObject(TComPtr<qrv::IQueryObject>& query) {
  query = TComPtr<qrv::IQueryObject>(plat::Construct<TQueryObjectAdapter>(this));
  return plat::WordTrue;
}

WordBool TCfgQueryManager::ExecStoredProc(const AnsiString& procName, plat::TVariant& params) {
  return FExecConnStorProc(FConnection, procName, params);
}

Integer TCfgQueryManager::GetUserCount() { return FGetConnUserCount(FConnection); }

Integer TCfgQueryManager::GetOptions() { return FGetConnOptions(FConnection); }

void TCfgQueryManager::Synchronize(const char* module, const char* bookName, Integer key, Integer status,
                                   WordBool order) {
  // Adds this manager's connection number to the change; without a handler the change is dropped
  // silently.
  if (FOnSynchBook) FOnSynchBook(module, bookName, key, status, FConnectNo, order);
}

// ---------------------------------------------------------------- connection and parameters

WordBool TCfgQueryManager::GetConnected() { return FGetConnActive(FConnection); }

void TCfgQueryManager::SetConnected(WordBool value) {
  // Any non-zero WordBool means true, so both sides are reduced to bool before comparing. Asking
  // for the state already in force does nothing and sends no parameters.
  if ((GetConnected() != 0) == (value != 0)) return;
  if (value) {
    // Stored parameters go to the adapter only on the way to a connection, so a later Set_Param
    // takes effect there at the next connect.
    for (Integer i = 0; i < FParams->Count(); ++i) {
      const AnsiString line = (*FParams)[i];
      // Only the first "=" separates: "Options=a=b" gives the name "Options" and the value "a=b".
      // A line without "=" is sent as a name with an empty value.
      const size_t eq = line.find('=');
      if (eq == AnsiString::npos)
        FSetConnDBParam(FConnection, line, AnsiString());
      else
        FSetConnDBParam(FConnection, line.substr(0, eq), line.substr(eq + 1));
    }
  }
  FSetConnActive(FConnection, plat::ToWordBool(value != 0));
}

// The adapter's own value wins; the stored line answers only when the adapter returns an empty
// string.
AnsiString TCfgQueryManager::Get_Param(const AnsiString& name) {
  AnsiString value = FGetConnDBParam(FConnection, name);
  return value.empty() ? FParams->Values(name) : value;
}

void TCfgQueryManager::Set_Param(const AnsiString& name, const AnsiString& value) {
  // Path tags are expanded before storing, so FParams holds the final text, which is what the
  // adapter and the state report receive.
  const AnsiString expanded = ExpandPathTags(value, AnsiApplicationPath());
  const Integer index = FParams->IndexOfName(name);
  if (index >= 0)
    FParams->Put(index, name + "=" + expanded);
  else
    FParams->Add(name + "=" + expanded);
}

// Forgetting the prepared generators makes the next GenerateKey prepare each of them again under
// the new parameters. FParams is not emptied: names absent from source keep their earlier values.
void TCfgQueryManager::AssignDBParams(const qrv::TAnsiStrings& source) {
  FCheckGens->Clear();
  for (Integer i = 0; i < source.Count(); ++i) {
    const AnsiString line = source[i];
    const size_t eq = line.find('=');
    if (eq == AnsiString::npos)
      Set_Param(line, AnsiString());
    else
      Set_Param(line.substr(0, eq), line.substr(eq + 1));
  }
}

void TCfgQueryManager::ResetConnection(Integer connectNo) {
  FConnectNo = connectNo;
  // The number is kept in either case, but version information needs a query and is read only on
  // an open connection.
  if (GetConnected()) ResetVersionInfo();
}

// ---------------------------------------------------------------- version information

Integer TCfgQueryManager::VersionKeyValue(Integer key) {
  if (!ObjectExists("VersionInfo", otTable)) return 0;
  return static_cast<Integer>(
      FirstInteger(plat::CFormat("select VersionValue from VersionInfo where VersionKey = %d", {key})));
}

void TCfgQueryManager::ResetVersionInfo() {
  if (plat::AnsiLowerCase(Get_Param("ACCESSORIAL")) == "yes") return;
  try {
    // Key 1 holds the version, key 2 the date and key 3 the code. A date of 0 leaves "VERSION
    // DATE" as it was, and a failure midway keeps the values already set.
    Set_Param("DATABASE VERSION", plat::IntToStr(VersionKeyValue(1)));
    if (const Integer date = VersionKeyValue(2)) Set_Param("VERSION DATE", qrv::DateToAnsiStr(date));
    Set_Param("VERSION CODE", VersionCodeText(VersionKeyValue(3)));
  } catch (...) {
    // A database without readable version information still serves.
  }
}

void TCfgQueryManager::CheckDBVersion(Integer version) {
  // Version 0 asks for nothing, and an existing table is left as it is, so the row below is
  // written only into a table made by this call.
  if (version == 0 || ObjectExists("VERSIONINFO", otTable)) return;
  CreateTable("VERSIONINFO", {{"ID", plat::ftAutoInc, 0}, {"VERSIONKEY", plat::ftInteger, 0},
                              {"VERSIONVALUE", plat::ftInteger, 0}});
  // The row is stored under key 1, the one ResetVersionInfo reads back as "DATABASE VERSION".
  ExecQuickQuery(plat::CFormat("INSERT INTO VERSIONINFO (ID, VERSIONKEY, VERSIONVALUE) VALUES (101, %d, %d)",
                               {1, version}));
}

// ---------------------------------------------------------------- state and log

void TCfgQueryManager::GetStateInfo(qrv::IXMLNodes* info) {
  if (!info) return;
  info->Set_Value("Name", FDataBaseName);
  TComPtr<qrv::IXMLNodes> params = info->CreateItem("Params");
  // The parameter lines pass through MaskedParamsText on their way into the report; writing
  // FParams directly would expose the raw values.
  if (params) params->Set_Content(MaskedParamsText(*FParams));
  info->Set_Content(FGetConnStateInfo(FConnection));
}

void TCfgQueryManager::AssignLogQMan(TCfgQueryManager* queryMan) {
  if (!queryMan) return;
  // A failure to attach the log connection is written to the log and goes no further, so the
  // caller carries on without it.
  try {
    FAssignLogConnection(FConnection, reinterpret_cast<NativeInt>(queryMan->FLibHandle), queryMan->FConnection,
                         Get_Param("Identifier"));
  } catch (const std::exception& e) {
    plat::WriteLogInfo("DBGate.CreateAuditError", e.what(), 1, 0);
  }
}

}  // namespace dbgate
