// The read locks of several data managers held for a scope, taken in their
// Identifier order (whatever order they are named in) and given back in
// the reverse one.
#pragma once
#include "DataMan.h"

#include <vector>

namespace qrv {

class TDataReadHolds {
 public:
  explicit TDataReadHolds(std::vector<TDataManager*> managers) : FManagers(std::move(managers)) {
    TDataManager::BeginReadData(FManagers);
  }
  ~TDataReadHolds() { TDataManager::EndReadData(FManagers); }
  TDataReadHolds(const TDataReadHolds&) = delete;
  TDataReadHolds& operator=(const TDataReadHolds&) = delete;

 private:
  std::vector<TDataManager*> FManagers;
};

}  // namespace qrv
