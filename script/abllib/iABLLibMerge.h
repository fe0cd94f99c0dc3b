// The utility module's share in merging another database into this one:
// calculation periods re-packed when the other database lays out their bits
// differently, memo keys translated through the string store's merge, and
// object numbers kept as texts in the other database's "ObjectNumbers"
// stored anew here.
//
// What stays true:
//  1. The other database's period layout is read once, when the helper is
//     made, and checked as the module checks its own; one that makes no
//     sense leaves every period as it is and is logged once.
//  2. The other database's object number rows are read once, on the first
//     number that needs them, and kept for the helper's life; without a
//     connection or without the table there are none.
//
// The helper runs on the merging thread only.
#pragma once
#include "MergingHelper.h"
#include "mABLLib.h"

namespace qrv {
class TStaticSet;
class TSector;
}  // namespace qrv

namespace abllib {

// Object types whose values the merge translates.
constexpr Word CalcPeriodType = 2150;
constexpr Word MemoTextType = 2221;
constexpr Word ObjectNumberType = 24054;

class TABLLibMerge : public qrv::TMergingHelper {
 public:
  TABLLibMerge(qrv::IMergingManager* manager, qrv::TProjectModule* module);
  ~TABLLibMerge() override;

  Integer Collate(Word objType, Integer objRef, WordBool& linkAdded) override;
  Integer Options(Word objType) override;
  Integer GroupOf(Word objType, Integer objRef) override;

  // The other database's period layout and how periods are treated:
  // 1 re-packed, 2 passed as they are.
  const qrv::TCalcRangeConfig& RangeConfig() const { return FRangeConfig; }
  Integer RangeOptions() const { return FRangeOptions; }

 private:
  void ReadSourceLayout(qrv::IXMLNodes* params);
  Integer RepackPeriod(Integer value) const;
  void ReadSourceNumbers();
  Integer CollateNumber(Integer value);

  TpmABLLib* FModule = nullptr;
  Integer FRangeOptions = 2;
  qrv::TCalcRangeConfig FRangeConfig;
  std::unique_ptr<qrv::TStaticSet, plat::TObjectDeleter> FNumbers;
  qrv::TSector* FNumberText = nullptr;
  bool FNumbersRead = false;
};

}  // namespace abllib
