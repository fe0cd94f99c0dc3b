// The payroll as other modules bind it, as far as they use it yet: where a
// rendering's calculated payroll begins and ends, so that its dates are not
// moved past months already calculated. Operations stand in slot order.
#pragma once
#include "ProjectX.h"

namespace qrv {

struct ISalary : IInterface {
  static constexpr TGUID IID = "{5E0C2A61-3B7D-4C1E-9A40-2F8D6B13C7A2}"_guid;
  using Parent = IInterface;
  // The last day of the month of the earliest calculation period holding
  // payroll values of the rendering; 0 when none.
  virtual Integer GetFirstRangeEnd(Integer renderingID) = 0;  // 0
  // The first day of the month of the latest such period; 0 when none.
  virtual Integer GetLastRangeStart(Integer renderingID) = 0;  // 1
};

}  // namespace qrv
