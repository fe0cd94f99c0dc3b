// The persons directory as other modules bind it: names and tab numbers of
// persons, a person's subdivision, finding persons by name or number,
// moving a person and setting the hire date. Operations stand in slot
// order; callers in other libraries rely on it. Truth values are 16-bit
// (-1 true, 0 false). A person that does not exist gives an empty text, 0
// or false, never an error.
#pragma once
#include "AnsiStrings.h"
#include "ProjectX.h"

namespace qrv {

// Flags of the name texts: the first of 1, 8, 16 chooses the form (none:
// the full name), 2 and 4 add the tab number and the subdivision.
constexpr Integer pnfInitials = 1;       // surname and initials
constexpr Integer pnfTabNumber = 2;      // "[tab number] " in front
constexpr Integer pnfDepartment = 4;     // " (subdivision)" behind
constexpr Integer pnfInitialsFirst = 8;  // initials before the surname
constexpr Integer pnfFirstName = 16;     // surname and first name

struct IPersonal : IInterface {
  static constexpr TGUID IID = "{B6DF8254-3220-11D4-A4A2-0000E8D9CBDB}"_guid;
  using Parent = IInterface;
  // The person's name on a date (0: the stored names) in the form the
  // flags choose.
  virtual AnsiString GetPersonName(Integer id, Integer flags, Integer date) = 0;  // 0
  // The stored tab number, the full name and whether the person was
  // dismissed before the date; false, outputs untouched, for no person.
  virtual WordBool GetPersonInfo(Integer id, Integer date, Integer& tabNum, AnsiString& name,
                                 WordBool& dismissed) = 0;  // 1
  virtual AnsiString GetTabNumber(Integer id) = 0;  // 2
  // A new list (also when nothing matches) of the persons whose names begin
  // with the parts of fullName, their IDs as objects; prefix -1 any tab
  // number prefix; with a session only those of subdivisions it may see.
  virtual void FindPersons(const AnsiString& fullName, TComPtr<IAnsiStrings>& list, Integer prefix,
                           IClientSession* session) = 0;  // 3
  // The first person whose tab number is number with its prefix replaced.
  virtual Integer FindByTabNumber(Integer number, Integer prefix) = 0;  // 4
  // Drops the person's cached calculated values after its parameters changed.
  virtual void ResetPerson(Integer id) = 0;  // 5
  // The subdivision code, or with asDepartmentID the subdivision's ID.
  virtual Integer GetPersonDepartment(Integer id, WordBool asDepartmentID) = 0;  // 6
  // As GetPersonName into text; no person clears it.
  virtual void GetPersonText(Integer id, TText* text, Integer flags, Integer date) = 0;  // 7
  // For the books of first names (5003), surnames (5004) and patronymics
  // (5008): true when no person refers to the name record key; true for any
  // other book.
  virtual WordBool NameRecordUnused(Integer key, Integer bookID) = 0;  // 8
  // Moves the person; the tab number keeps its digits and takes the new
  // subdivision's type as its letter.
  virtual void SetPersonDepartment(Integer id, Integer departmentID) = 0;  // 9
  // Stores the hire date only when the person has none.
  virtual void SetAccessionDate(Integer id, Integer date) = 0;  // 10
};

}  // namespace qrv
