// The persons directory as other modules bind it. Only the operations its
// users here need are declared by name; the other slots keep their places
// for the directory's own operations. Operations stand in slot order;
// truth values are 16-bit (-1 true, 0 false).
#pragma once
#include "ProjectX.h"

namespace qrv {

struct IPersonal : IInterface {
  static constexpr TGUID IID = "{B6DF8254-3220-11D4-A4A2-0000E8D9CBDB}"_guid;
  using Parent = IInterface;
  // The person's name on a date (0: the stored names); flags 1 surname and
  // initials, 16 surname and first name, 0 the full name. Empty for an
  // unknown person.
  virtual AnsiString GetPersonName(Integer id, Integer flags, Integer date) = 0;  // 0
  virtual void Reserved1() = 0;  // 1
  virtual void Reserved2() = 0;  // 2
  virtual void Reserved3() = 0;  // 3
  virtual void Reserved4() = 0;  // 4
  // Drops the person's cached calculated values after its parameters changed.
  virtual void ResetPerson(Integer id) = 0;  // 5
  virtual void Reserved6() = 0;  // 6
  virtual void Reserved7() = 0;  // 7
  // For the books of first names (5003), surnames (5004) and patronymics
  // (5008): true when no person refers to the name record key; true for any
  // other book.
  virtual WordBool NameRecordUnused(Integer key, Integer bookID) = 0;  // 8
};

}  // namespace qrv
