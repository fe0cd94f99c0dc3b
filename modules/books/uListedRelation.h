// The relation of a book that keeps an index of its own: it tells its book
// (Owner::RecordListed, Owner::RelationReset) of every record that enters or
// leaves it and of every reset, so the index follows the records.
#pragma once
#include "Relation.h"

namespace books {

template <class Owner>
class TListedRelation : public qrv::TRelation {
 public:
  TListedRelation(const plat::AnsiString& ident, Owner* owner) : TRelation(ident), FOwner(owner) {}
  void CheckListOperation(void* item, plat::Integer, qrv::TListOperation operation) override {
    if (operation == qrv::loInsert || operation == qrv::loRemove)
      FOwner->RecordListed(item, operation == qrv::loInsert);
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

}  // namespace books
