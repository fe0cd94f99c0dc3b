#include "BuiltinConnections.h"

#include "BuiltinData.h"
#include "BuiltinDispatch.h"
#include "BuiltinLists.h"
#include "BuiltinProcessors.h"
#include "BuiltinRunEnd.h"
#include "Collation.h"
#include "ConfigX.h"
#include "DataManScript.h"
#include "Library.h"
#include "ProjectX.h"
#include "QueryMan.h"
#include "SQLUpdater.h"
#include "SecretNames.h"
#include "StaticSet.h"
#include "StrUtils.h"
#include "Variant.h"
#include "uCPUStaticSet.h"

#include <map>
#include <vector>

namespace qrv::abl {

namespace {

using plat::TDataSet;
using plat::TField;

enum TConnectionsGlobal : Integer {
  gpCreateSelection = 1001,
  gpCreateTable = 1002,
  gpCreateProcedure = 1003,
  gpExecQuery = 1006,
  gpOpenTransaction = 1036,
  gpCloseTransaction = 1037,
  gpCancelTransaction = 1038,
  gpProjectDatabase = 1042,
  gpAddDataToTable = 1066,
  gpBeginDataUpdates = 1068,
  gpEndDataUpdates = 1069,
  gpConnectionExists = 1070,
  gpConnectionNo = 1072,
  gpUniqueValue = 1074,
  gpCreateConnection = 1119,
  gpConnectionCount = 1128,
  gpMainConnection = 1141,
  gpConfigConnection = 1142,
};

// Procedures a module of the configuration would serve through its SQL
// object provider, which no module of the system is: no object, no effect.
bool IsProviderProcedure(Integer index) {
  switch (index) {
    case gpCreateSelection:
    case gpCreateTable:
    case gpCreateProcedure:
    case gpOpenTransaction:
    case gpCloseTransaction:
    case gpCancelTransaction:
    case gpProjectDatabase:
    case gpAddDataToTable:
    case gpConnectionExists: return true;
    default: return false;
  }
}

constexpr Word TransactionType = 1430;

enum TConnectionMember : Integer {
  cmExecQuery = 1301,
  cmOpenQuery = 1302,
  cmSelfQuery = 1303,
  cmTableExists = 1304,
  cmBeginUpdates = 1305,
  cmEndUpdates = 1306,
  cmGenerateKey = 1307,
  cmTableList = 1308,
  cmCreateTable = 1309,
  cmDropTable = 1310,
  cmRenameTable = 1311,
  cmReserveKeys = 1312,
  cmFieldExists = 1313,
  cmUserCount = 1314,
  cmConnected = 1315,
  cmParam = 1316,
  cmRenameField = 1317,
  cmIdent = 1318,
  cmStoredProc = 1319,
  cmTransaction = 1320,
  cmResetSequence = 1321,
  cmCreateIndex = 1322,
  cmDropIndex = 1323,
  cmIndexExists = 1324,
};

enum TTransactionMember : Integer { tmStart = 1431, tmCommit = 1432, tmRollBack = 1433, tmActive = 1434 };

// Kinds of database object of the existence and deletion operations.
constexpr Integer okTable = 0;
constexpr Integer okIndex = 1;
constexpr Integer okField = 2;

// Column names longer than this are cut when a table is made.
constexpr size_t MaxColumnName = 25;
constexpr plat::Byte AutoIncType = 14;

Integer ConnectionNo(const TBuiltinCall& call) {
  return static_cast<Integer>(static_cast<std::int32_t>(reinterpret_cast<plat::NativeInt>(call.Processor.Obj)));
}

TQueryManager* QueryManagerOf(const TBuiltinCall& call) {
  TQueryManager* queryManager = nullptr;
  if (!call.Context || !call.Context->CheckQueryManager(ConnectionNo(call), queryManager)) return nullptr;
  return queryManager;
}

const AnsiString& Name(const AnsiString& name) { return CheckPlainIdentifier(name); }
AnsiString NameParam(const TBuiltinCall& call, Integer index) { return Name(call.TextParam(index)); }

// ---- transaction levels of a run

// The levels one run opened on each connection; the run's object, so that
// it ends with the run and then closes what the script left open. Levels
// of the script's transactions and of its update batches are counted apart:
// a clean end of the run commits the first, while a batch the script never
// ended is undone.
class TRunLevels : public plat::TObject, public TRunEndWork {
 public:
  ~TRunLevels() override { EndIfRunEnds(); }

  // The run's levels of kind T; made and handed to the run on first need.
  template <class T>
  static T* Of(TProcessor& processor, bool make);

  // One level more; false when the connection opened none.
  bool Open(Integer connection, TQueryManager& queryManager);
  // Ends one level the run opened; false when it opened none there.
  bool Close(Integer connection, TQueryManager& queryManager, bool commit);

 protected:
  // kind names the levels in the run log.
  TRunLevels(const char* kind, bool keptByCleanEnd) : FKind(kind), FKeptByCleanEnd(keptByCleanEnd) {}
  void EndWithRun(TProcessor& processor, bool commit) noexcept override;
  // The script's transaction is the outer one: batches end inside it first.
  int EndRank() const noexcept override { return FKeptByCleanEnd ? 1 : 0; }

 private:
  struct TLevels {
    TQueryManager* Manager = nullptr;  // only compared: it may be gone by now
    Integer Count = 0;
  };
  void CloseAll(TProcessor& processor, Integer connection, const TLevels& levels, bool commit) noexcept;
  AnsiString What(Integer connection, const TLevels& levels) const;
  void ReportNotEnded(TProcessor& processor, Integer connection, const TLevels& levels, const char* why) noexcept;

  const char* FKind = "";
  bool FKeptByCleanEnd = true;
  std::map<Integer, TLevels> FLevels;
};

class TRunTransactions final : public TRunLevels {
 public:
  TRunTransactions() : TRunLevels("transaction level(s)", true) {}
};

class TRunBatches final : public TRunLevels {
 public:
  TRunBatches() : TRunLevels("update batch(es)", false) {}
};

template <class T>
T* TRunLevels::Of(TProcessor& processor, bool make) {
  if (TRunEnd* run = TRunEnd::Of(processor, false))
    if (auto* levels = run->Find<T>()) return levels;
  if (!make) return nullptr;
  auto* levels = new T;
  processor.RegisterObject(levels);
  levels->JoinRun(processor);
  return levels;
}

bool TRunLevels::Open(Integer connection, TQueryManager& queryManager) {
  queryManager.StartTransaction();
  if (!queryManager.InTransaction()) return false;
  TLevels& levels = FLevels[connection];
  // Levels on a manager the connection no longer has ended with it.
  if (levels.Manager != &queryManager) levels = TLevels{&queryManager, 0};
  ++levels.Count;
  return true;
}

bool TRunLevels::Close(Integer connection, TQueryManager& queryManager, bool commit) {
  const auto it = FLevels.find(connection);
  if (it == FLevels.end() || it->second.Manager != &queryManager || it->second.Count <= 0) return false;
  --it->second.Count;
  if (commit) queryManager.Commit();
  else queryManager.RollBack();
  return true;
}

void TRunLevels::EndWithRun(TProcessor& processor, bool commit) noexcept {
  for (const auto& [connection, levels] : FLevels)
    if (levels.Count > 0) CloseAll(processor, connection, levels, commit && FKeptByCleanEnd);
  FLevels.clear();
}

// The manager is asked of the run's context again: one that went away (its
// end rolled its transactions back) or was replaced is not touched.
void TRunLevels::CloseAll(TProcessor& processor, Integer connection, const TLevels& levels, bool commit) noexcept {
  TBuiltinContext* context = TBuiltinContext::Of(processor);
  TQueryManager* queryManager = nullptr;
  try {
    if (!context || !context->CheckQueryManager(connection, queryManager) || queryManager != levels.Manager) return;
  } catch (...) {
    return;
  }
  // Levels of another thread cannot be ended from here: say so rather than
  // pass them off as ended.
  if (!queryManager->InTransaction()) return ReportNotEnded(processor, connection, levels, "no transaction of this thread");
  // A rolled back inner level (a batch ended first) dooms the rest; once a
  // commit failed, the outer levels are rolled back too, and the run log
  // says what became of them.
  for (Integer i = 0; i < levels.Count; ++i) {
    try {
      if (commit && queryManager->RollbackOnly()) commit = false;
      if (commit) queryManager->Commit();
      else queryManager->RollBack();
    } catch (const std::exception& e) {
      if (queryManager->InTransaction()) return ReportNotEnded(processor, connection, levels, e.what());
      plat::WriteLogInfo("ABLRunner", AnsiString(commit ? "Open transaction commit failed, rolled back: "
                                                        : "Open transaction rolled back with an error: ") + e.what(), 3);
      commit = false;
      break;
    }
  }
  // Formatting and the log may throw, and nothing may leave a run's end.
  try {
    TRunEnd::Report(processor, What(connection, levels), commit);
  } catch (...) {
  }
}

AnsiString TRunLevels::What(Integer connection, const TLevels& levels) const {
  return plat::Format("%d %s on connection %d", {levels.Count, FKind, connection});
}

void TRunLevels::ReportNotEnded(TProcessor& processor, Integer connection, const TLevels& levels,
                                const char* why) noexcept {
  try {
    const Integer progID = processor.SelfCode() ? processor.SelfCode()->ID() : 0;
    plat::WriteLogInfo("ABLRunner",
                       plat::Format("Program %d ended with %s open: could not be ended (%s)",
                                    {progID, What(connection, levels), AnsiString(why)}),
                       3, progID);
  } catch (...) {
  }
}

void TransactionGet(TBuiltinCall& call, TQueryManager& queryManager) {
  TProcessor& p = call.Processor;
  if (call.Index == tmActive) return p.SetBoolRes(queryManager.InTransaction());
  p.ClearResult();
  if (call.Watching()) return p.DisableWatch();
  if (call.Index == tmStart) {
    TRunLevels::Of<TRunTransactions>(p, true)->Open(ConnectionNo(call), queryManager);
    return;
  }
  if (auto* levels = TRunLevels::Of<TRunTransactions>(p, false))
    levels->Close(ConnectionNo(call), queryManager, call.Index == tmCommit);
}

// One transaction of a built-in's own: committed when done, rolled back
// when it ends otherwise (an error passing through, or Cancel).
class TOwnTransaction {
 public:
  explicit TOwnTransaction(TQueryManager& queryManager) : FQueryManager(queryManager) {
    FQueryManager.StartTransaction();
    FOpen = FQueryManager.InTransaction();
  }
  ~TOwnTransaction() {
    if (!FOpen) return;
    try {
      FQueryManager.RollBack();
    } catch (...) {  // the error that brought us here is the one to report
    }
  }
  TOwnTransaction(const TOwnTransaction&) = delete;
  TOwnTransaction& operator=(const TOwnTransaction&) = delete;
  void Commit() {
    if (!FOpen) return;
    FOpen = false;
    FQueryManager.Commit();
  }

 private:
  TQueryManager& FQueryManager;
  bool FOpen = false;
};

// ---- tables made from data objects

struct TColumn {
  TField* Field = nullptr;
  AnsiString Name;
};

AnsiString RenamedColumn(const TField& field, const TAnsiStrings* renames) {
  AnsiString name = field.FieldName();
  if (renames) {
    const AnsiString renamed = renames->Values(name);
    if (!renamed.empty()) name = renamed;
  }
  if (name.size() > MaxColumnName) name.resize(MaxColumnName);
  return name;
}

// The data fields of data with their column names, each a plain
// identifier and no two the same once cut.
std::vector<TColumn> TableColumns(TDataSet& data, const TAnsiStrings* renames) {
  std::vector<TColumn> columns;
  for (TField* field : *data.Fields()) {
    if (field->FieldKind() != plat::fkData) continue;
    TColumn column{field, Name(RenamedColumn(*field, renames))};
    for (const TColumn& other : columns)
      if (plat::AnsiSameText(other.Name, column.Name))
        plat::DatabaseError(plat::Format("Поля \"%s\" и \"%s\" дают одно имя столбца \"%s\"",
                                         {other.Field->FieldName(), field->FieldName(), column.Name}));
    columns.push_back(column);
  }
  return columns;
}

// An integer column named "ID" becomes the table's counter: its key.
bool IsAutoIncColumn(const TColumn& column) {
  return column.Field->DataType() == plat::ftInteger && plat::AnsiSameText(column.Name, "ID");
}

std::vector<TStructureField> StructureOf(const std::vector<TColumn>& columns) {
  std::vector<TStructureField> fields;
  for (const TColumn& column : columns) {
    const auto type = IsAutoIncColumn(column) ? AutoIncType : static_cast<plat::Byte>(column.Field->DataType());
    fields.push_back({column.Name, type, column.Field->Size()});
  }
  return fields;
}

AnsiString InsertStatement(const AnsiString& table, const std::vector<TColumn>& columns) {
  AnsiString names, marks;
  for (const TColumn& column : columns) {
    if (!names.empty()) {
      names += ", ";
      marks += ", ";
    }
    names += column.Name;
    marks += "?";
  }
  return plat::Format("insert into %s (%s) values (%s)", {table, names, marks});
}

// Copies every row of data through one batch, a step of progress (when
// given) per row; false when the run was told to stop before the last row.
bool CopyRows(TProcessor& processor, TQueryManager& queryManager, TDataSet& data, const AnsiString& insert,
              IThreadProcess* progress) {
  TSQLUpdater updater(&queryManager);
  const Integer index = updater.AppendQuery(insert);
  if (index < 0) return true;
  updater.AppendParamFields(&data, AnsiString(), index);
  data.DisableControls();
  updater.BeginUpdates();
  struct TEnd {
    TSQLUpdater& Updater;
    TDataSet& Data;
    bool Open = true;
    ~TEnd() {
      Data.EnableControls();
      if (!Open) return;
      // Left early (a stop or an error on its way): the caller's
      // transaction undoes the rows, and a destructor must not throw.
      try {
        Updater.EndUpdates(false);
      } catch (...) {
      }
    }
  } end{updater, data};
  for (data.First(); !data.Eof(); data.Next()) {
    if (processor.Stop.load()) return false;
    updater.ProcessFields(index);
    if (progress) progress->StepIndicator(1);
  }
  end.Open = false;
  updater.EndUpdates(true);
  return true;
}

// Makes table from data and fills it, inside the caller's transaction;
// false when stopped.
bool FillTable(TProcessor& processor, TQueryManager& queryManager, const AnsiString& table, TDataSet& data,
               const TAnsiStrings* renames, IThreadProcess* progress = nullptr) {
  const std::vector<TColumn> columns = TableColumns(data, renames);
  if (columns.empty()) return true;
  plat::TMemoryStream info;
  WriteTableRecord(&info, table, StructureOf(columns));
  const AnsiString insert = InsertStatement(table, columns);
  queryManager.CheckStructure(&info);
  return CopyRows(processor, queryManager, data, insert, progress);
}

bool IsProgressObject(const TLiveObject& object) { return dynamic_cast<IThreadProcess*>(object.Obj) != nullptr; }

void CreateTable(TBuiltinCall& call, TQueryManager& queryManager) {
  const AnsiString table = call.TextParam(0);
  auto* data = static_cast<TDataSet*>(CheckedParam(call, 1, &IsDataObject));
  auto* progress = dynamic_cast<IThreadProcess*>(CheckedParam(call, 2, &IsProgressObject));
  if (table.empty() || !data) return;
  Name(table);
  TableColumns(*data, nullptr);
  TOwnTransaction transaction(queryManager);
  if (FillTable(call.Processor, queryManager, table, *data, nullptr, progress)) transaction.Commit();
}

// "old=new" pairs of a comma text.
plat::TOwned<TAnsiStrings> RenameList(const AnsiString& text) {
  plat::TOwned<TAnsiStrings> list(plat::Construct<TAnsiStrings>());
  list->SetCommaText(text);
  return list;
}

constexpr Integer MaxSpareTables = 100;

// A table name beside name that the database does not have yet.
AnsiString SpareTableName(TQueryManager& queryManager, const AnsiString& name) {
  for (Integer i = 0; i < MaxSpareTables; ++i) {
    AnsiString spare = name.substr(0, 100) + "_tmp" + plat::IntToStr(i);
    if (!queryManager.ObjectExists(spare, okTable)) return spare;
  }
  throw EABLError("Нет свободного имени для временной копии таблицы \"" + name + "\"");
}

void RenameTable(TBuiltinCall& call, TQueryManager& queryManager) {
  const AnsiString oldName = NameParam(call, 0);
  const AnsiString newName = NameParam(call, 1);
  if (!queryManager.ObjectExists(oldName, okTable)) return;
  const plat::TOwned<TAnsiStrings> renames = RenameList(call.TextParam(2));
  plat::TOwned<TStaticSet> rows(plat::Construct<TStaticSet>());
  rows->SetQueryManager(&queryManager);
  rows->SetSQL(swPumpData, 0, "select * from " + oldName);
  rows->Open();
  TableColumns(*rows, renames.get());
  TProcessor& p = call.Processor;
  TOwnTransaction transaction(queryManager);
  // The rows stay in the database all the time: the new table is full
  // before the old one goes, and a rename onto itself goes round a spare.
  if (plat::AnsiSameText(oldName, newName)) {
    const AnsiString spare = SpareTableName(queryManager, oldName);
    if (!FillTable(p, queryManager, spare, *rows, renames.get())) return;
    queryManager.DeleteObject(oldName, okTable);
    if (!FillTable(p, queryManager, newName, *rows, renames.get())) return;
    queryManager.DeleteObject(spare, okTable);
  } else {
    if (!FillTable(p, queryManager, newName, *rows, renames.get())) return;
    queryManager.DeleteObject(oldName, okTable);
  }
  transaction.Commit();
}

// ---- stored procedures

plat::TVariant ParamVariant(TProcessor& p, Integer index) {
  switch (p.GetParamType(index)) {
    case vtFloat: return plat::TVariant(p.GetFltParam(index));
    case vtChars: {
      const char* text = p.GetStrParam(index)->AsAnsiChar();
      return plat::TVariant(AnsiString(text ? text : ""));
    }
    // An object's address means nothing to the database and is not shown to it.
    case vtObj: return plat::TVariant(static_cast<plat::Int64>(0));
    default: return plat::TVariant(static_cast<plat::Int64>(p.GetIntParam(index)));
  }
}

void WriteBack(TProcessor& p, Integer index, const plat::TVariant& value) {
  switch (p.GetParamType(index)) {
    case vtFloat: p.SetFltParam(index, value.AsDouble()); break;
    case vtChars: p.GetStrParam(index)->Assign(value.AsString()); break;
    case vtObj: break;  // no number from the database becomes an object
    default: p.SetIntParam(index, value.AsInt64()); break;
  }
}

void ExecStoredProc(TBuiltinCall& call, TQueryManager& queryManager) {
  TProcessor& p = call.Processor;
  const AnsiString name = NameParam(call, 0);
  const Integer count = call.ParamCount > 0 ? call.ParamCount - 1 : 0;
  plat::TVariant params;
  if (count == 1) {
    params = ParamVariant(p, 1);
  } else {
    params = plat::VarArrayCreate({0, count - 1}, plat::varVariant);
    for (Integer i = 0; i < count; ++i) plat::VarArrayPut(params, ParamVariant(p, i + 1), {i});
  }
  const bool done = queryManager.ExecStoredProc(name, params) != 0;
  if (count == 1) {
    WriteBack(p, 1, params);
  } else if (params.IsArray()) {
    const Integer high = plat::VarArrayHighBound(params, 1);
    for (Integer i = 0; i < count && i <= high; ++i) WriteBack(p, i + 1, plat::VarArrayGet(params, {i}));
  }
  p.SetBoolRes(done);
}

// The column names of an index's field list (";" or "," between them),
// each checked, trimmed and joined by ";".
AnsiString IndexFields(const AnsiString& fields) {
  AnsiString names, name;
  for (size_t i = 0; i <= fields.size(); ++i) {
    const char c = i < fields.size() ? fields[i] : ';';
    if (c == ';' || c == ',') {
      if (!names.empty()) names += ';';
      names += Name(TrimAnsiStr(name));
      name.clear();
    } else {
      name += c;
    }
  }
  return names;
}

// ---- parameters and the connection's state

AnsiString ConnectionParam(TBuiltinCall& call, const AnsiString& name) {
  TComPtr<IConfigurator> configurator;
  if (IsSecretName(name) || !call.Context || !call.Context->CheckInterface(configurator) || !configurator)
    return AnsiString();
  AnsiString value = configurator->GetParamValue(name, ConnectionNo(call));
  if (value.empty()) value = configurator->GetParamValue(name, -1);
  return value;
}

AnsiString ConnectionIdent(TBuiltinCall& call) {
  TComPtr<IDataServer> dataServer;
  if (!call.Context || !call.Context->CheckInterface(dataServer) || !dataServer) return AnsiString();
  const Integer number = ConnectionNo(call);
  return number >= 0 && number < dataServer->GetServerCount() ? dataServer->GetServerName(number) : AnsiString();
}

// Every connection of a script is one of the data server's, which serve
// all sessions: only who may change the configuration may switch them or
// change their parameters.
void CheckSharedConnection(TBuiltinCall& call) {
  if (!MayChangeConfiguration(call.Session())) throw EABLError("Недостаточно прав для изменения общего подключения");
}

// ---- connections of the data server

TComPtr<IDataServer> DataServerOf(TBuiltinCall& call) {
  TComPtr<IDataServer> dataServer;
  if (!call.Context || !call.Context->CheckInterface(dataServer)) return nullptr;
  return dataServer;
}

Integer ConnectionNumber(TBuiltinCall& call) {
  const AnsiString ident = call.TextParam(0);
  const TComPtr<IDataServer> dataServer = DataServerOf(call);
  const Integer number = dataServer ? dataServer->IndexOfServer(ident) : -1;
  if (number == -1 && call.IntParam(1) != 0)
    throw EWorkFlowError("Подключение с идентификатором \"" + ident + "\" не найдено");
  return number;
}

// A connection of the data server serves every session, and one of the
// same identifier is re-pointed: both need the right to change the
// configuration. The parameters go to the data server only, never into a
// message.
Integer CreateConnection(TBuiltinCall& call) {
  const TComPtr<IDataServer> dataServer = DataServerOf(call);
  if (!dataServer) return -1;
  CheckSharedConnection(call);
  auto* params = static_cast<TAnsiStrings*>(CheckedParam(call, 1, &IsListObject));
  const TComPtr<IAnsiStrings> lines(plat::Construct<TAnsiStringsAdapter>(params));
  return dataServer->AddServer(call.TextParam(0), params ? lines.Get() : nullptr);
}

// The next key of a generator of the connection; 0 where it has no query
// manager.
Integer UniqueValue(TBuiltinCall& call) {
  TQueryManager* queryManager = nullptr;
  if (!call.Context || !call.Context->CheckQueryManager(static_cast<Integer>(call.IntParam(0)), queryManager) ||
      !queryManager)
    return 0;
  return queryManager->GenerateKey(NameParam(call, 1), 1);
}

// A batch of changes the script begins and ends on a connection; one it
// leaves open is undone when its run ends. False where the connection has
// no database, or the run began no batch there to end.
bool DataUpdates(TBuiltinCall& call, bool begin) {
  const auto connection = static_cast<Integer>(call.IntParam(0));
  TQueryManager* queryManager = nullptr;
  if (!call.Context || !call.Context->CheckQueryManager(connection, queryManager) || !queryManager) return false;
  if (begin) return TRunLevels::Of<TRunBatches>(call.Processor, true)->Open(connection, *queryManager);
  auto* batches = TRunLevels::Of<TRunBatches>(call.Processor, false);
  return batches && batches->Close(connection, *queryManager, true);
}

// A statement without a database to run it on is the script's error, not
// a silent success.
void ExecDataQuery(TBuiltinCall& call) {
  TQueryManager* queryManager = call.Context ? call.Context->DataQueryManager() : nullptr;
  if (!queryManager) throw EWorkFlowError("Нет подключения к базе данных для выполнения запроса");
  queryManager->ExecQuery(call.TextParam(0));
}

void OpenQuery(TBuiltinCall& call, TQueryManager& queryManager) {
  TProcessor& p = call.Processor;
  const AnsiString sql = call.TextParam(0);
  if (call.IntParam(1) != 0) {
    TDataSet* query = queryManager.OpenQuery(sql);
    if (query) ReturnOwned(call, query);
    else p.SetPtrResult(nullptr);
    return;
  }
  if (auto* own = dynamic_cast<ablrunner::TContextQueryManager*>(&queryManager)) own->OpenSelfQuery(sql);
  p.SetPtrResult(nullptr);
}

void SelfQuery(TBuiltinCall& call, TQueryManager& queryManager) {
  auto* own = dynamic_cast<ablrunner::TContextQueryManager*>(&queryManager);
  if (own && own->StaticSet()) ReturnLent(call, own->StaticSet());
  else call.Processor.SetPtrResult(nullptr);
}

void TableList(TBuiltinCall& call, TQueryManager& queryManager) {
  if (auto* list = static_cast<TAnsiStrings*>(CheckedParam(call, 0, &IsListObject)))
    queryManager.GetObjectList(AnsiString(), okTable, list);
}

// Members that read only: also while the debugger evaluates a watch.
bool ReadConnection(TBuiltinCall& call, TQueryManager& qm) {
  TProcessor& p = call.Processor;
  switch (call.Index) {
    case cmSelfQuery: SelfQuery(call, qm); return true;
    case cmTableExists: p.SetBoolRes(qm.ObjectExists(NameParam(call, 0), okTable)); return true;
    case cmFieldExists:
      p.SetBoolRes(qm.ObjectExists(NameParam(call, 0) + "." + NameParam(call, 1), okField));
      return true;
    case cmIndexExists: p.SetBoolRes(qm.ObjectExists(NameParam(call, 0), okIndex)); return true;
    case cmUserCount: p.SetIntResult(qm.GetUserCount()); return true;
    case cmConnected: p.SetBoolRes(qm.GetConnected()); return true;
    case cmParam: call.SetTextResult(ConnectionParam(call, call.TextParam(0))); return true;
    case cmIdent: call.SetTextResult(ConnectionIdent(call)); return true;
    case cmTransaction: p.SetPtrResult(p.Obj); return true;
    default: return false;
  }
}

// Members with effects: refused in a watch.
void ChangeConnection(TBuiltinCall& call, TQueryManager& qm) {
  TProcessor& p = call.Processor;
  switch (call.Index) {
    case cmExecQuery: qm.ExecQuery(call.TextParam(0)); break;
    case cmOpenQuery: OpenQuery(call, qm); break;
    case cmBeginUpdates: qm.BeginUpdates(); break;
    case cmEndUpdates: qm.EndUpdates(true); break;
    case cmGenerateKey: p.SetIntResult(qm.GenerateKey(NameParam(call, 0), 1)); break;
    case cmTableList: TableList(call, qm); break;
    case cmCreateTable: CreateTable(call, qm); break;
    case cmDropTable: qm.DeleteObject(NameParam(call, 0), okTable); break;
    case cmRenameTable: RenameTable(call, qm); break;
    case cmReserveKeys: qm.ReserveKeys(NameParam(call, 1), static_cast<Integer>(call.IntParam(0))); break;
    case cmRenameField:
      p.SetBoolRes(qm.RenameField(NameParam(call, 0), NameParam(call, 1), NameParam(call, 2)));
      break;
    case cmStoredProc: ExecStoredProc(call, qm); break;
    case cmResetSequence: qm.ResetSequence(NameParam(call, 1), static_cast<Integer>(call.IntParam(0))); break;
    case cmCreateIndex: {
      const AnsiString index = NameParam(call, 0), table = NameParam(call, 1);
      qm.CreateIndex(index, table, IndexFields(call.TextParam(2)));
      break;
    }
    case cmDropIndex: qm.DeleteObject(NameParam(call, 0), okIndex); break;
    default: break;
  }
}

}  // namespace

bool ConnectionsGlobalGet(TBuiltinCall& call) {
  TProcessor& p = call.Processor;
  switch (call.Index) {
    case gpMainConnection:
    case gpConfigConnection: SetNumberObjectResult(p, call.Index == gpConfigConnection ? 1 : 0); return true;
    case gpExecQuery:
      if (call.Watching()) return p.DisableWatch(), true;
      ExecDataQuery(call);
      return true;
    case gpConnectionNo: p.SetIntResult(ConnectionNumber(call)); return true;
    case gpBeginDataUpdates:
    case gpEndDataUpdates:
      if (call.Watching()) return p.DisableWatch(), true;
      p.SetBoolRes(DataUpdates(call, call.Index == gpBeginDataUpdates));
      return true;
    case gpUniqueValue:
      if (call.Watching()) return p.DisableWatch(), true;
      p.SetIntResult(UniqueValue(call));
      return true;
    case gpCreateConnection:
      if (call.Watching()) return p.DisableWatch(), true;
      SetNumberObjectResult(p, CreateConnection(call));
      return true;
    case gpConnectionCount: {
      const TComPtr<IDataServer> dataServer = DataServerOf(call);
      p.SetIntResult(dataServer ? dataServer->GetServerCount() : 0);
      return true;
    }
    default:
      if (!IsProviderProcedure(call.Index)) return false;
      p.ClearResult();
      return true;
  }
}

bool ConnectionGet(TBuiltinCall& call) {
  const bool transaction = call.ObjType == TransactionType;
  if (transaction ? call.Index < tmStart || call.Index > tmActive : call.Index < cmExecQuery || call.Index > cmIndexExists)
    return false;
  TProcessor& p = call.Processor;
  TQueryManager* queryManager = QueryManagerOf(call);
  if (!queryManager) return p.ClearResult(), true;
  if (transaction) return TransactionGet(call, *queryManager), true;
  if (ReadConnection(call, *queryManager)) return true;
  p.ClearResult();
  if (call.Watching()) return p.DisableWatch(), true;
  ChangeConnection(call, *queryManager);
  return true;
}

bool ConnectionSet(TBuiltinCall& call) {
  if (call.Index != cmConnected && call.Index != cmParam) return false;
  TQueryManager* queryManager = QueryManagerOf(call);
  if (!queryManager) return true;
  if (call.Watching()) return call.Processor.DisableWatch(), true;
  CheckSharedConnection(call);
  if (call.Index == cmConnected) queryManager->SetConntected(call.Processor.IntResult() != 0);
  else queryManager->SetDBParams(call.TextParam(0), call.AssignedText());
  return true;
}

}  // namespace qrv::abl
