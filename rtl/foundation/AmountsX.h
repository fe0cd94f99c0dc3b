// The standing accruals as the staff schedule binds them: the set of
// accruals of a rendering key in force on a date, and its copy to another
// rendering. Operations stand in slot order.
#pragma once
#include "ProjectX.h"

namespace qrv {

struct IAmounts : IInterface {
  static constexpr TGUID IID = "{D05CA2DC-8C3E-4F2E-A05D-6DB6F7E70EFD}"_guid;
  using Parent = IInterface;
  // The accrual set of the key valid on the date, falling back to the most
  // recent one before it; 0 without any.
  virtual Integer FindRendBase(Integer renderingID, Integer date) = 0;  // 0
  // Copies the set of sourceID in force on the date to renderingID.
  virtual void CopyRendBase(IClientSession* session, Integer renderingID, Integer sourceID, Integer date) = 0;  // 1
};

}  // namespace qrv
