// The staff schedule as other modules bind it. Only the operations its
// users here need are declared by name; the other slots keep their places.
// Operations stand in slot order; truth values are 16-bit (-1 true, 0 false).
#pragma once
#include "ProjectX.h"

namespace qrv {

struct IStaff : IInterface {
  static constexpr TGUID IID = "{74212882-56FC-11D4-A4DE-0000E8D9CBDB}"_guid;
  using Parent = IInterface;
  virtual void Reserved0() = 0;  // 0
  virtual void Reserved1() = 0;  // 1
  virtual void Reserved2() = 0;  // 2
  virtual void Reserved3() = 0;  // 3
  virtual void Reserved4() = 0;  // 4
  virtual void Reserved5() = 0;  // 5
  // Clears list and fills it with the person's renderings between the
  // dates (0: no bound); false without a list.
  virtual WordBool GetPersonRenderings(Integer personID, IList* list, Integer firstDate, Integer lastDate) = 0;  // 6
};

}  // namespace qrv
