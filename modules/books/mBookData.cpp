#include "mBookData.h"

#include "ListedRelation.h"

namespace books {

TBookTable::TBookTable(plat::TComponent* owner) : TDataManager(owner) {
  // A record another server changed is read into its place: its new values
  // are not in the index until it is built again. Added and deleted
  // records pass the relation and keep the index up to date.
  OnSynchRecord = [this](qrv::TDataManager*, void*, Integer status, qrv::TSessionContext*) {
    if (status == qrv::rsModified) ForgetIndex();
  };
}

qrv::TRelation* TBookTable::CreateRelation() {
  return plat::Construct<qrv::TListedRelation<TBookTable>>(Identifier(), this);
}

void TBookTable::Release() {
  qrv::TDataWriteHold hold(this);
  FReleased.store(true);
  Close();
}

void TBookTable::DoAfterOperation(qrv::TDataOperation operation) {
  if (operation == qrv::doOpen || operation == qrv::doClose) FOpened.store(Active());
  TDataManager::DoAfterOperation(operation);
}

bool TBookTable::EnsureOpen() {
  if (FOpened.load() && !Released()) return true;
  {
    qrv::TDataReadHold hold(this);
    if (Released()) return false;
    if (Active()) return true;
  }
  if (OnPrepareOpen) OnPrepareOpen(this);
  qrv::TDataWriteHold hold(this);
  if (!Released() && !Active()) Open();
  return !Released();
}

Integer TBookTable::NameWidth() const { return FieldCount() > fpName ? GetField(fpName)->FieldSize() : 0; }

void TBookTable::EnsureIndex() {
  qrv::TDataWriteHold hold(this);
  if (!Active()) return;
  if (!FIndex.Valid()) {
    FIndex.Bind(GetField(fpID)->Sector(), GetField(fpCode)->Sector(), GetField(fpName)->Sector());
    FIndex.Rebuild(Relation());
  }
}

void TBookTable::RecordListed(void* rec, bool added) {
  if (!FIndex.Valid()) return;
  if (added)
    FIndex.Added(Relation(), rec);
  else
    FIndex.Removed(rec);
}

void TBookTable::ForgetIndex() {
  qrv::TDataWriteHold hold(this);
  FIndex.Invalidate();
}

void TBookTable::RecordChanged(void* recBuf, Integer status, qrv::TSessionContext* context) {
  TDataManager::RecordChanged(recBuf, status, context);
  FWriting = recBuf;
}

void TBookTable::RecordApplied(void* recBuf, void* newRec, Integer status, qrv::TSessionContext* context) {
  if (recBuf == FWriting) FWriting = nullptr;
  TDataManager::RecordApplied(recBuf, newRec, status, context);
}

void TBookTable::EndUpdateRecord(void* recBuf) {
  // The statement raised: the caller is about to restore the record in place.
  if (FWriting && FWriting == recBuf) FIndex.Invalidate();
  FWriting = nullptr;
  TDataManager::EndUpdateRecord(recBuf);
}

Integer TBookDataMan::InternalGenerateKey() {
  if (qrv::TQueryManager* query = QueryManager()) return query->GenerateKey("Books", 1);
  return TDataManager::InternalGenerateKey();
}

}  // namespace books
