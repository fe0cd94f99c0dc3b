// The personnel records module as other modules bind it. Only the operation
// the reference books need is declared by name; the slots before it belong
// to the personnel module and keep their places. Operations stand in slot
// order; truth values are 16-bit (-1 true, 0 false).
#pragma once
#include "ProjectX.h"

namespace qrv {

struct IPersonal : IInterface {
  static constexpr TGUID IID = "{B6DF8254-3220-11D4-A4A2-0000E8D9CBDB}"_guid;
  using Parent = IInterface;
  virtual void Reserved0() = 0;  // 0
  virtual void Reserved1() = 0;  // 1
  virtual void Reserved2() = 0;  // 2
  virtual void Reserved3() = 0;  // 3
  virtual void Reserved4() = 0;  // 4
  virtual void Reserved5() = 0;  // 5
  virtual void Reserved6() = 0;  // 6
  virtual void Reserved7() = 0;  // 7
  // For the books of first names (5003), surnames (5004) and patronymics
  // (5008): true when no person refers to the name record key; true for any
  // other book.
  virtual WordBool NameRecordUnused(Integer key, Integer bookID) = 0;  // 8
};

}  // namespace qrv
