// The address module's share in merging another database into the
// configuration: a record of another module that names an address of the
// other database (the source) gets a copy of it here. The copy's places
// become this database's book entries, its telephone and e-mail this
// store's strings; every reference is translated before the table is
// locked. The source table is read once, on first use, and kept for the
// merge; a column it lacks leaves the copy's field empty. The merging
// manager remembers which source address became which copy, so each is
// copied once however many records refer to it.
#pragma once
#include "mAddress.h"

#include <vector>

namespace address {

class TAddressMerge : public qrv::TMergingHelper {
 public:
  TAddressMerge(qrv::IMergingManager* manager, qrv::TProjectModule* module);
  ~TAddressMerge() override;

  // The key here of the source address objRef (0 when the source has
  // none); any other object type comes back unchanged.
  Integer Collate(plat::Word objType, Integer objRef, WordBool& linkAdded) override;

 private:
  struct TSourceValue {
    bool Null = true;
    Integer Int = 0;
    AnsiString Text;
  };
  struct TSourceRow {
    Integer ID = 0;
    std::vector<TSourceValue> Values;  // by field number; null where the source has no column
  };

  void OpenSource();
  const TSourceRow* FindRow(Integer id) const;
  // The change that copies one source value into field number index.
  TpmAddress::TChange CopyOf(Integer index, const TSourceValue& value);

  TpmAddress* FModule = nullptr;
  bool FOpened = false;
  std::vector<TSourceRow> FRows;  // ordered by ID
};

}  // namespace address
