#include "QueryMan.h"

#include "Collation.h"
#include "FormatText.h"
#include "Library.h"

namespace qrv {

using plat::TDataSet;
using plat::TField;

// ---- helpers ----------------------------------------------------------------

Integer RowsAffectedOf(plat::IInterface* object) {
  TComPtr<IQueryRowCount> counter;
  if (!plat::Supports(object, counter)) return -1;
  return counter->RowsAffected();
}

namespace {

// The first word of a statement, after blanks and line breaks.
std::string_view FirstWord(const AnsiString& sql) {
  size_t i = 0;
  while (i < sql.size() && static_cast<unsigned char>(sql[i]) <= ' ') ++i;
  size_t j = i;
  while (j < sql.size() && static_cast<unsigned char>(sql[j]) > ' ' && sql[j] != '(') ++j;
  return std::string_view(sql).substr(i, j - i);
}

}  // namespace

void CheckRowsAffected(const AnsiString& sql, Integer rows) {
  if (rows != 0) return;
  std::string_view word = FirstWord(sql);
  if (!plat::AnsiSameText(word, "update") && !plat::AnsiSameText(word, "delete")) return;
  // A write that changed nothing usually means the record was deleted or
  // re-keyed by someone else: worth a trace, not an error.
  plat::WriteLogInfo("TQueryManager", "No row matched: " + sql, 1, 0);
}

bool IsPlainIdentifier(const AnsiString& name) {
  if (name.empty() || name.size() > 128) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    bool digit = c >= '0' && c <= '9';
    if (!letter && !(i > 0 && (digit || c == '$' || (c == '.' && i + 1 < name.size())))) return false;
  }
  return true;
}

const AnsiString& CheckPlainIdentifier(const AnsiString& name) {
  if (!IsPlainIdentifier(name)) plat::DatabaseErrorFmt("Недопустимое имя объекта базы данных \"%s\"", name);
  return name;
}

TField* FindDataSetField(TDataSet* dataSet, const AnsiString& name) {
  if (!dataSet) return nullptr;
  for (TField* field : *dataSet->Fields())
    if (plat::AnsiSameText(field->FieldName(), name)) return field;
  return nullptr;
}

TField* DataSetFieldByName(TDataSet* dataSet, const AnsiString& name) {
  TField* field = FindDataSetField(dataSet, name);
  if (!field) throw plat::Exception(plat::Format("Поле с именем \"%s\" не найдено", {name}));
  return field;
}

// ---- TQueryObject -------------------------------------------------------------

TQueryObject::TQueryObject(IQueryManager* server) {
  if (server) server->CreateQueryObject(FQueryObject);
}

TQueryObject::TQueryObject(TQueryManager* server) : TQueryObject(server ? server->QueryManager() : nullptr) {}

void TQueryObject::ResetParams() {
  if (FQueryObject) FQueryObject->ResetParams();
}

void TQueryObject::CheckParamData(const AnsiString& paramName, Integer dataType, Integer dataSize,
                                  const void* data) {
  if (FQueryObject) FQueryObject->CheckParamData(paramName, dataType, dataSize, data);
}

TQueryObject& TQueryObject::BindInteger(const AnsiString& paramName, Integer value) {
  CheckParamData(paramName, plat::ftInteger, 0, &value);
  return *this;
}

// A text goes with size 0: the adapter reads it up to its terminating zero.
TQueryObject& TQueryObject::BindString(const AnsiString& paramName, const AnsiString& value) {
  CheckParamData(paramName, plat::ftString, 0, value.c_str());
  return *this;
}

TQueryObject& TQueryObject::BindBlob(const AnsiString& paramName, const AnsiString& bytes) {
  CheckParamData(paramName, plat::ftBlob, static_cast<Integer>(bytes.size()), bytes.data());
  return *this;
}

// Adapters take a date in the platform's native field layout.
TQueryObject& TQueryObject::BindDateTime(const AnsiString& paramName, plat::TDateTime value) {
  char native[8] = {};
  plat::DateTimeToNative(plat::ftDateTime, value, native);
  CheckParamData(paramName, plat::ftDateTime, 0, native);
  return *this;
}

TDataSet* TQueryObject::OpenQuery(const AnsiString& sql, bool getForUse) {
  if (!FQueryObject) return nullptr;
  return FQueryObject->OpenQuery(sql, plat::ToWordBool(getForUse));
}

bool TQueryObject::ExecQuery(const AnsiString& sql) {
  FRowsAffected = -1;
  if (!FQueryObject) return false;
  bool result = FQueryObject->ExecQuery(sql) != 0;
  FRowsAffected = RowsAffectedOf(FQueryObject.Get());
  CheckRowsAffected(sql, FRowsAffected);
  return result;
}

// ---- TQueryManager ------------------------------------------------------------

TQueryManager::TQueryManager(plat::TComponent* owner) : TProjectComponent(owner) {}

TQueryManager::~TQueryManager() {
  // A transaction left open by a failed caller must not commit by accident.
  try {
    RollBackAll();
  } catch (...) {
  }
}

void TQueryManager::RollBackAll() {
  std::map<std::thread::id, TTransaction> open;
  {
    std::lock_guard<std::mutex> lock(FTransLock);
    open.swap(FTransactions);
  }
  for (auto& [thread, transaction] : open)
    while (transaction.Depth-- > 0) transaction.Holder->EndUpdates(plat::WordFalse);
}

bool TQueryManager::OthersInTransaction(std::thread::id self) const {
  for (const auto& entry : FTransactions)
    if (entry.first != self) return true;
  return false;
}

void TQueryManager::RollBackOwn() {
  const std::thread::id self = std::this_thread::get_id();
  TTransaction own;
  {
    std::lock_guard<std::mutex> lock(FTransLock);
    auto it = FTransactions.find(self);
    if (it == FTransactions.end()) return;
    own = std::move(it->second);
    FTransactions.erase(it);
    FLost[self] += own.Depth;
  }
  while (own.Depth-- > 0) own.Holder->EndUpdates(plat::WordFalse);
}

void TQueryManager::SetQueryManager(IQueryManager* value) {
  // The caller's own transaction cannot end while it waits here.
  RollBackOwn();
  const std::thread::id self = std::this_thread::get_id();
  TComPtr<IQueryManager> former;
  {
    std::unique_lock<std::mutex> lock(FTransLock);
    if (!FTransEnded.wait_for(lock, std::chrono::milliseconds(FSwitchTimeout),
                              [&] { return !OthersInTransaction(self); }))
      throw plat::EDatabaseError("The connection is not replaced: transactions of other threads are still open");
    former = std::move(FQueryManager);
    FQueryManager = value;
  }
}

void TQueryManager::Synchronize(const char* bookName, Integer key, Integer status, bool order) {
  if (!FQueryManager || FModule.empty()) return;
  FQueryManager->Synchronize(FModule.c_str(), bookName, key, status, plat::ToWordBool(order));
}

Integer TQueryManager::GenerateKey(const AnsiString& ident, Integer delta) {
  return FQueryManager ? FQueryManager->GenerateKey(ident, delta) : 0;
}

void TQueryManager::ReserveKeys(const AnsiString& ident, Integer delta) {
  if (FQueryManager) FQueryManager->ReserveKeys(ident, delta);
}

void TQueryManager::ResetSequence(const AnsiString& ident, Integer value) {
  if (FQueryManager) FQueryManager->ResetSequence(ident, value);
}

TDataSet* TQueryManager::OpenQuery(const AnsiString& sql) {
  if (!FQueryManager) return nullptr;
  TQueryObject query(FQueryManager.Get());
  return query.OpenQuery(sql, true);
}

bool TQueryManager::ExecQuery(const AnsiString& sql, Integer* rowsAffected) {
  if (rowsAffected) *rowsAffected = -1;
  if (!FQueryManager) return false;
  TQueryObject query(FQueryManager.Get());
  bool result = query.ExecQuery(sql);
  if (rowsAffected) *rowsAffected = query.RowsAffected();
  return result;
}

WordBool TQueryManager::ExecStoredProc(const AnsiString& procName, plat::TVariant& params) {
  return FQueryManager ? FQueryManager->ExecStoredProc(procName, params) : plat::WordFalse;
}

bool TQueryManager::ObjectExists(const AnsiString& objectName, Integer objectType) {
  return FQueryManager && FQueryManager->ObjectExists(objectName, objectType) != 0;
}

bool TQueryManager::DeleteObject(const AnsiString& objectName, Integer objectType) {
  return FQueryManager && FQueryManager->DeleteObject(objectName, objectType) != 0;
}

bool TQueryManager::GetObjectList(const AnsiString& objectName, Integer objectType, TAnsiStrings* list) {
  if (!FQueryManager || !list) return false;
  TComPtr<IAnsiStrings> adapter(new TAnsiStringsAdapter(list));
  return FQueryManager->GetObjectList(objectName, objectType, adapter.Get()) != 0;
}

void TQueryManager::CheckStructure(plat::TStream* info) {
  if (!FQueryManager || !info) return;
  TComPtr<plat::IStream> stream(new plat::TStreamAdapter(info, plat::soReference));
  FQueryManager->CheckStructure(stream.Get());
}

bool TQueryManager::RenameField(const AnsiString& tableName, const AnsiString& oldName, const AnsiString& newName) {
  return FQueryManager && FQueryManager->RenameField(tableName, oldName, newName) != 0;
}

void TQueryManager::CreateIndex(const AnsiString& indexName, const AnsiString& tableName, const AnsiString& fields) {
  if (FQueryManager) FQueryManager->CreateIndex(indexName, tableName, fields);
}

Integer TQueryManager::GetUserCount() { return FQueryManager ? FQueryManager->GetUserCount() : 0; }

Integer TQueryManager::MaxUserCount() { return FQueryManager ? FQueryManager->GetMaxUserCount() : 0; }

void TQueryManager::SetMaxUserCount(Integer value) {
  if (FQueryManager) FQueryManager->SetMaxUserCount(value);
}

bool TQueryManager::GetConnected() { return FQueryManager && FQueryManager->GetConnected() != 0; }

void TQueryManager::SetConntected(bool value) {
  if (FQueryManager) FQueryManager->SetConnected(plat::ToWordBool(value));
}

AnsiString TQueryManager::GetDBParams(const AnsiString& ident) {
  return FQueryManager ? FQueryManager->GetDBParams(ident) : AnsiString();
}

void TQueryManager::SetDBParams(const AnsiString& ident, const AnsiString& value) {
  if (FQueryManager) FQueryManager->SetDBParams(ident, value);
}

void TQueryManager::DisableMonitor() {
  if (FQueryManager) FQueryManager->DisableMonitor();
}

void TQueryManager::EnableMonitor() {
  if (FQueryManager) FQueryManager->EnableMonitor();
}

Integer TQueryManager::Options() { return FQueryManager ? FQueryManager->GetOptions() : 0; }

AnsiString TQueryManager::ParamInQuery(const AnsiString& paramName) {
  return NamedParams() ? ":" + paramName : AnsiString("?");
}

// ---- transactions -------------------------------------------------------------
// The connection's transaction calls are the update brackets of a statement
// object: an updater without text holds the transaction for the whole
// connection, so the manager's own query objects run inside it.

void TQueryManager::StartTransaction() {
  if (!FQueryManager) return;
  std::thread::id self = std::this_thread::get_id();
  TComPtr<ISQLUpdater> holder;
  {
    std::lock_guard<std::mutex> lock(FTransLock);
    auto it = FTransactions.find(self);
    if (it != FTransactions.end()) holder = it->second.Holder;
  }
  bool fresh = !holder;
  if (fresh && (!FQueryManager->CreateUpdater(holder) || !holder))
    throw plat::EDatabaseError("The connection cannot open a transaction");
  holder->BeginUpdates();
  std::lock_guard<std::mutex> lock(FTransLock);
  TTransaction& transaction = FTransactions[self];
  if (fresh) transaction = TTransaction{holder, 0, false};
  ++transaction.Depth;
}

bool TQueryManager::InTransaction() {
  std::lock_guard<std::mutex> lock(FTransLock);
  return FTransactions.count(std::this_thread::get_id()) > 0;
}

bool TQueryManager::RollbackOnly() {
  std::lock_guard<std::mutex> lock(FTransLock);
  const auto it = FTransactions.find(std::this_thread::get_id());
  return it != FTransactions.end() && it->second.RollbackOnly;
}

void TQueryManager::Commit() { EndTransaction(true); }

void TQueryManager::RollBack() { EndTransaction(false); }

void TQueryManager::EndTransaction(bool commit) {
  const std::thread::id self = std::this_thread::get_id();
  TComPtr<ISQLUpdater> holder;
  bool rollbackOnly = false;
  bool outermost = false;
  {
    std::lock_guard<std::mutex> lock(FTransLock);
    auto it = FTransactions.find(self);
    if (it == FTransactions.end()) {
      auto lost = FLost.find(self);
      if (lost != FLost.end()) {
        if (--lost->second <= 0) FLost.erase(lost);
        throw plat::EDatabaseError("The transaction was rolled back when the connection was replaced");
      }
      if (!FQueryManager) return;  // nothing was started without a connection
      throw plat::EDatabaseError("No transaction of this thread is open");
    }
    TTransaction& transaction = it->second;
    if (!commit) transaction.RollbackOnly = true;
    holder = transaction.Holder;
    rollbackOnly = transaction.RollbackOnly;
    outermost = transaction.Depth == 1;
    if (!outermost) --transaction.Depth;
  }
  // The outermost end stays registered until the adapter has ended it, so
  // that a connection switch waiting for it does not go ahead too early.
  struct TUnregister {
    TQueryManager* Self;
    std::thread::id Thread;
    bool Active;
    ~TUnregister() {
      if (!Active) return;
      std::lock_guard<std::mutex> lock(Self->FTransLock);
      Self->FTransactions.erase(Thread);
      Self->FTransEnded.notify_all();
    }
  } unregister{this, self, outermost};
  // The adapter decides at its outermost end; an inner rollback must not be
  // lost, so every level passes the combined answer.
  holder->EndUpdates(plat::ToWordBool(!rollbackOnly));
}

}  // namespace qrv
