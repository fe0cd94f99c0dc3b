// The address records (object type 2060) as other modules bind them.
// Operations stand in slot order; only ever add at the end.
#pragma once
#include "ProjectX.h"

namespace qrv {

constexpr Integer otAddress = 2060;

struct IAddress : IInterface {
  static constexpr TGUID IID = "{2533D101-C18D-11D5-900D-000021E6A31F}"_guid;
  using Parent = IInterface;
  virtual AnsiString GetAddressText(Integer addrID) = 0;  // 0
  // A new empty address record; its key.
  virtual Integer CreateAddress() = 0;                    // 1
  // Nothing when there is no such record.
  virtual void DeleteAddress(Integer addrID) = 0;         // 2
};

}  // namespace qrv
