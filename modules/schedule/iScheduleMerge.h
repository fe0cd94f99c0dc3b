// The work schedules' share in merging another database into the
// configuration: a work mode of the other database (the source) is the
// mode here of the same name (letter case aside, by the single-byte
// code page's rules; with "UseOrgTypeCls" also of the same subdivision),
// or is copied in with its day rows, dated overrides and extra parameters.
//
// The source tables are read once, at the first question, and kept for the
// helper's life; sources made before the subdivision column, the fixed
// norms or the parameters table existed merge without them. A copy is one
// transaction of the module (TpmSchedule::InsertWorkMode): the mode comes
// in whole or not at all. The merging manager is asked (subdivision keys,
// parameter values, the link of the new key) with no table locked.
#pragma once
#include "MergingHelper.h"
#include "mSchedule.h"

#include <map>
#include <vector>

namespace schedule {

class TScheduleMerge : public qrv::TMergingHelper {
 public:
  TScheduleMerge(qrv::IMergingManager* manager, qrv::TProjectModule* module);
  ~TScheduleMerge() override;

  Integer Collate(plat::Word objType, Integer objRef, WordBool& linkAdded) override;
  Integer Options(plat::Word objType) override { return objType == otWorkMode ? 1 : 0; }

 private:
  struct TSourceMode {
    TModeCopy Mode;
  };
  // A source column and its value, null values left out.
  using TSourceValues = std::vector<std::pair<AnsiString, Integer>>;

  void LoadSource();
  void LoadModes();
  void LoadRows();
  void LoadDates();
  void LoadParams();
  // The subdivision here of a source mode's subdivision; a mode for
  // everybody goes to the merge's default subdivision.
  Integer TargetOrg(Integer org);
  // The target's parameter values of a source mode's row of parameters.
  std::vector<std::pair<AnsiString, Integer>> TargetParams(Integer objRef);

  TpmSchedule* FModule = nullptr;
  bool FUseOrgTypeCls = false;
  bool FLoaded = false;
  std::map<Integer, TSourceMode> FWorkModes;
  std::map<Integer, TSourceValues> FWorkModeParams;
};

}  // namespace schedule
