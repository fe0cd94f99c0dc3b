// The relation of a table that keeps an index of its own: it tells its
// owner (Owner::RecordListed, Owner::RelationReset) of every record that
// enters or leaves it and of every reset, so the index follows the records.
#pragma once
#include "Relation.h"

namespace qrv {

template <class Owner>
class TListedRelation : public TRelation {
 public:
  TListedRelation(const plat::AnsiString& ident, Owner* owner) : TRelation(ident), FOwner(owner) {}
  void CheckListOperation(void* item, plat::Integer, TListOperation operation) override {
    if (operation == loInsert || operation == loRemove)
      FOwner->RecordListed(item, operation == loInsert);
  }
  void InitRelation() override {
    FOwner->RelationReset();
    TRelation::InitRelation();
  }
  void DoneRelation() override {
    FOwner->RelationReset();
    TRelation::DoneRelation();
  }

 private:
  Owner* FOwner = nullptr;
};

}  // namespace qrv
