// Key correspondences of a merge: per object type, which key of the source
// database became which key here. A relation belongs to the module that owns
// its object type and knows which other modules hold records that depend on
// objects of that type, so they can be told about every new pair.
#pragma once
#include "uConfigNames.h"
#include "ProjectX.h"
#include "Relation.h"

#include <memory>
#include <vector>

namespace config {

class TpmMerging;

// A module to tell about new pairs and the object types of its own that
// depend on the relation's type.
class TDetails {
 public:
  TDetails(qrv::IProjectModule* module, const AnsiString& types);
  qrv::IProjectModule* Module() const { return FModule.Get(); }
  const std::vector<Integer>& Types() const { return FTypes; }

 private:
  TComPtr<qrv::IProjectModule> FModule;
  std::vector<Integer> FTypes;
};

// Old key -> new key of one object type, ordered by the old key; the tag is
// the object type it was made for.
class TCollateRelation : public qrv::TRelation {
 public:
  TCollateRelation(qrv::IProjectModule* module, Integer objType, TpmMerging* merge);
  ~TCollateRelation() override;
  void AfterConstruction() override;

  qrv::IProjectModule* Module() const { return FModule.Get(); }
  Integer ObjType() const { return static_cast<Integer>(Tag()); }
  const std::vector<std::unique_ptr<TDetails>>& Details() const { return FDetails; }
  // The new key recorded for oldKey; false when there is none.
  bool FindKey(Integer oldKey, Integer& newKey) const;
  // Records the pair, or gives an existing old key its new key.
  void SetPair(Integer oldKey, Integer newKey);
  Integer PairCount() const { return Count(); }
  void Pair(Integer index, Integer& oldKey, Integer& newKey) const;
  // Tells every dependent module about the pair; the sum of their answers.
  Integer CollateDetails(Integer oldKey, Integer newKey);

 private:
  void LoadDetails();

  TComPtr<qrv::IProjectModule> FModule;
  TpmMerging* FMerge = nullptr;  // the owner of the relation
  std::vector<std::unique_ptr<TDetails>> FDetails;
};

}  // namespace config
