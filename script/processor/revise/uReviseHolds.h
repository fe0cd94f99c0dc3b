// TReviseHolds: the sets the engine works on, marked busy in the script's
// object registry for as long as it needs them, so that a script procedure
// the engine calls cannot free one (the registry refuses with its
// busy-object error). Closing a set or taking rows out of it is not
// refused there, so Check runs after every script call and raises before
// the engine touches what is gone.
#pragma once
#include "ABLObjectRegistry.h"
#include "StaticSet.h"

#include <utility>
#include <vector>

namespace ablrunner {

class TReviseHolds {
 public:
  explicit TReviseHolds(qrv::abl::TABLObjectRegistry& objects) : FObjects(objects) {}
  ~TReviseHolds();
  TReviseHolds(const TReviseHolds&) = delete;
  TReviseHolds& operator=(const TReviseHolds&) = delete;

  // Holds set (nil is passed over). With rowsFixed the engine keeps
  // pointers to the set's rows: every row it has now must stay.
  void Hold(plat::TDataSet* set, bool rowsFixed = false);
  // Raises when a held set was closed or reopened, or lost a fixed row.
  void Check();

 private:
  struct THeld {
    plat::TDataSet* Set = nullptr;
    qrv::TStaticList* List = nullptr;  // a static set's list when held
    plat::UInt64 Opened = 0;           // its open count then
    bool Fixed = false;
    plat::UInt64 Seen = 0;  // the list's change count when last checked
    // A row's address with its record ID: a row freed and another made in
    // its place may share the address, never the ID.
    std::vector<std::pair<void*, plat::Integer>> Rows;
  };
  void CheckRows(THeld& held);

  qrv::abl::TABLObjectRegistry& FObjects;
  std::vector<THeld> FHeld;
};

}  // namespace ablrunner
