/*
 * Keeps a hash set of the table's codes in step with its records. The hooks of the relation and of
 * the data manager only mark the set as outdated; the next HasCode rebuilds it whole, so a run of
 * changes costs one rebuild.
 */
#include "uClsTable.h"

#include "Relation.h"

#include <cstdint>

namespace codebook {

namespace {

// The relation of a classifier's table: tells its table of every record
// that enters or leaves it, and of every reset.
class TClsRelation : public qrv::TRelation {
 public:
  TClsRelation(const AnsiString& ident, TClsTable* table) : TRelation(ident), FTable(table) {}
  void CheckListOperation(void*, Integer, qrv::TListOperation) override { FTable->ForgetCodes(); }
  void InitRelation() override {
    FTable->ForgetCodes();
    TRelation::InitRelation();
  }
  void DoneRelation() override {
    FTable->ForgetCodes();
    TRelation::DoneRelation();
  }

 private:
  TClsTable* FTable = nullptr;
};

}  // namespace

TClsTable::TClsTable(plat::TComponent* owner) : TPrjDataManager(owner) {
  OnSynchRecord = [this](qrv::TDataManager*, void*, Integer, qrv::TSessionContext*) { ForgetCodes(); };
}

qrv::TRelation* TClsTable::CreateRelation() { return plat::Construct<TClsRelation>(Identifier(), this); }

void TClsTable::DoAfterOperation(qrv::TDataOperation operation) {
  ForgetCodes();
  // Closings count too, so a rows view comparing the number lists its buffers anew after either.
  if (operation == qrv::doOpen || operation == qrv::doClose) FOpenings.fetch_add(1);
  TPrjDataManager::DoAfterOperation(operation);
}

void TClsTable::RecordChanged(void* recBuf, Integer status, qrv::TSessionContext* context) {
  ForgetCodes();
  TPrjDataManager::RecordChanged(recBuf, status, context);
}

// A write that raised is followed by the record's former values put back.
void TClsTable::EndUpdateRecord(void* recBuf) {
  ForgetCodes();
  TPrjDataManager::EndUpdateRecord(recBuf);
}

size_t TClsTable::SlotOf(Integer code) const {
  // Neighbouring codes spread over the table.
  uint32_t hash = static_cast<uint32_t>(code) * 2654435769u;
  // Multiplying carries bits only upwards; without this fold, multiples of 65536 would all start
  // at slot 0 in a small table.
  hash ^= hash >> 16;
  return static_cast<size_t>(hash) & (FCodes.size() - 1);
}

void TClsTable::BuildCodes() {
  // With 100 records the capacity doubles from 16 to 256, the first power of two not below 200.
  size_t capacity = 16;
  while (capacity < 2 * static_cast<size_t>(RecordCount())) capacity *= 2;
  FCodes.assign(capacity, 0);
  for (Integer i = 0; i < RecordCount(); ++i) {
    const Integer code = FCodeField->GetAsInteger(GetRecord(i));
    if (code == 0) continue;
    size_t slot = SlotOf(code);
    while (FCodes[slot] != 0 && FCodes[slot] != code) slot = (slot + 1) & (FCodes.size() - 1);
    FCodes[slot] = code;
  }
}

bool TClsTable::HasCode(Integer code) {
  if (!FCodeField || !Active()) return false;
  if (!FCodesValid.load()) {
    qrv::TDataWriteHold write(this);
    // Another reader may have built the set while this one waited for the write lock.
    if (!FCodesValid.load()) {
      BuildCodes();
      FCodesValid.store(true);
    }
  }
  if (code == 0) return false;
  // A free slot proves absence, since codes are never removed singly; at most half the slots are
  // taken, so the probe ends.
  for (size_t slot = SlotOf(code);; slot = (slot + 1) & (FCodes.size() - 1)) {
    if (FCodes[slot] == code) return true;
    if (FCodes[slot] == 0) return false;
  }
}

}  // namespace codebook
