// The table of a classifier: a project data manager that also keeps the
// codes of its records in a flat hash set, so that whether a code exists is
// answered by one probe or two, without touching the records (a climb up
// the code levels asks it once per level, and the records of a large table
// lie all over memory).
//
// What stays true:
//  1. While FCodesValid is set, FCodes holds every non-zero CODE of the
//     open relation once, in open addressing with linear probing (0 marks
//     a free slot), at most half full; FCodes.size() is a power of two.
//  2. Anything that may change the set of codes clears FCodesValid: a
//     record entering or leaving the relation, the relation opened or
//     closed, a record changed or restored in place (a write that failed,
//     a change another server sent).
// Locking: the array is read under the table's read lock and rebuilt under
// its write lock, taken inside the read lock as the data layer allows.
#pragma once
#include "PrjDataMan.h"

#include <atomic>
#include <vector>

namespace codebook {

using plat::Integer;

class TClsTable : public qrv::TPrjDataManager {
 public:
  explicit TClsTable(plat::TComponent* owner = nullptr);

  void SetCodeField(qrv::TDataField* field) { FCodeField = field; }
  // Under the read lock: whether a record has this code (never for 0).
  bool HasCode(Integer code);
  void ForgetCodes() { FCodesValid.store(false); }
  // Grows with every opening: buffers listed before an opening are gone.
  plat::UInt64 Openings() const { return FOpenings.load(); }

  void RecordChanged(void* recBuf, Integer status, qrv::TSessionContext* context) override;
  void EndUpdateRecord(void* recBuf) override;

 protected:
  qrv::TRelation* CreateRelation() override;
  void DoAfterOperation(qrv::TDataOperation operation) override;

 private:
  void BuildCodes();
  size_t SlotOf(Integer code) const;

  qrv::TDataField* FCodeField = nullptr;
  std::vector<Integer> FCodes;
  std::atomic<bool> FCodesValid{false};
  std::atomic<plat::UInt64> FOpenings{0};
};

}  // namespace codebook
