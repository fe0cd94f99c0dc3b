// IPersonal: what other modules ask of the persons directory. Every
// operation takes a snapshot of the record under the read lock and asks
// other modules after it; a person that does not exist gives the neutral
// answer.
#include "mPersons.h"

#include "DataMan.h"
#include "DepartsX.h"
#include "FieldKinds.h"
#include "PayDays.h"
#include "SrvUtils.h"
#include "UText.h"

namespace persons {

using qrv::TDataReadHold;
using qrv::TDataWriteHold;

AnsiString TpmPersons::GetPersonName(Integer id, Integer flags, Integer date) {
  TPersonRow row;
  return ReadPerson(id, row) ? PersonNameText(row, flags, date) : AnsiString();
}

// An unknown id gives false and leaves the three out parameters untouched, so the caller must test
// the result first. The name is asked undated, the dismissal date as of the given date.
WordBool TpmPersons::GetPersonInfo(Integer id, Integer date, Integer& tabNum, AnsiString& name, WordBool& dismissed) {
  TPersonRow row;
  if (!ReadPerson(id, row)) return plat::WordFalse;
  tabNum = row.TabNum;
  name = PersonNameText(row, 0, 0);
  const Integer fired = GetPersonValue(FFireDateNameID, 0, id, date);
  // The comparison is strict, so the day of dismissal itself does not count yet: a dismissal value
  // of 100 gives false for date 100 and true for date 101.
  dismissed = plat::ToWordBool(fired != 0 && fired < date);
  return plat::WordTrue;
}

AnsiString TpmPersons::GetTabNumber(Integer id) {
  TPersonRow row;
  return ReadPerson(id, row) ? TabNumberText(row.TabNum) : AnsiString();
}

void TpmPersons::FindPersons(const AnsiString& fullName, TComPtr<qrv::IAnsiStrings>& list, Integer prefix,
                             qrv::IClientSession* session) {
  // The list is created before the search, so a name that matches nobody gives an empty list and
  // not a null one. The raw pointer is kept beside the interface because SearchPersons fills the
  // adapter's inner list.
  auto* found = plat::Construct<qrv::TAnsiStringsAdapter>();
  list = TComPtr<qrv::IAnsiStrings>(found);
  const TFullName name = SplitFullName(fullName);
  SearchPersons(name.SurName, name.FirstName, name.Patronymic, found->List(), prefix, session);
}

// A negative prefix keeps the number's own.
Integer TpmPersons::FindByTabNumber(Integer number, Integer prefix) {
  qrv::TTabNumber wanted{number};
  if (prefix >= 0) wanted.SetPrefix(prefix);
  TDataReadHold read(FssPersons);
  // A linear scan over the whole stored number, prefix included; the first equal record wins and
  // no match gives 0.
  for (Integer i = 0; i < FssPersons->RecordCount(); ++i) {
    const void* rec = FssPersons->GetRecord(i);
    if (FTabNum->GetAsInteger(rec) == wanted.Value) return FID->GetAsInteger(rec);
  }
  return 0;
}

void TpmPersons::ResetPerson(Integer id) {
  TDataReadHold read(FssPersons);
  void* rec = nullptr;
  if (FssPersons->FindInt32KeyBuffer(id, rec) && rec) FssPersons->ResetCalcRecord(rec, nullptr);
}

Integer TpmPersons::GetPersonDepartment(Integer id, WordBool asDepartmentID) {
  TPersonRow row;
  if (!ReadPerson(id, row)) return 0;
  if (!asDepartmentID) return row.Group.Code();
  TComPtr<qrv::IDepartments> departs;
  if (!CheckInterface(departs) || !departs) return 0;
  TComPtr<qrv::TListAdapter> parts(plat::Construct<qrv::TListAdapter>());
  // The main code goes to FindDepartment separately, so the list starts at index 1: a code of
  // three parts sends Values[1] and Values[2].
  for (Integer i = 1; i < row.Group.Count; ++i) parts->Add(row.Group.Values[static_cast<size_t>(i)]);
  return departs->FindDepartment(row.Group.Code(), parts.Get());
}

// An unknown person clears the text, so a reused object does not go on showing the previous name.
void TpmPersons::GetPersonText(Integer id, qrv::TText* text, Integer flags, Integer date) {
  if (!text) return;
  TPersonRow row;
  if (ReadPerson(id, row))
    text->Assign(PersonNameText(row, flags, date));
  else
    text->Clear();
}

// Tells a name book whether no person refers to the entry. A book other than the three name books
// gives true, because no name column of Persons belongs to it.
WordBool TpmPersons::NameRecordUnused(Integer key, Integer bookID) {
  qrv::THandBookField* field = bookID == hbSurnames    ? FNames[0]
                               : bookID == hbFirstNames ? FNames[1]
                               : bookID == hbPatronymics ? FNames[2]
                                                         : nullptr;
  if (!field) return plat::WordTrue;
  // Records hold the key as the field encodes it, so the key is encoded once here and compared
  // with the raw stored values.
  const Integer stored = field->EncodeKey(key);
  TDataReadHold read(FssPersons);
  for (Integer i = 0; i < FssPersons->RecordCount(); ++i)
    if (field->GetAsInteger(FssPersons->GetRecord(i)) == stored) return plat::WordFalse;
  return plat::WordTrue;
}

void TpmPersons::SetPersonDepartment(Integer id, Integer departmentID) {
  TComPtr<qrv::IDepartments> departs;
  if (!CheckInterface(departs) || !departs) return;
  const TCodeParts group = DepartmentCode(departmentID);
  // The code and the type are asked before the locks below, which keeps calls to the departments
  // module outside them.
  const Integer type = departs->ParentOfType(group.Code(), true);
  TDataReadHold read(FssPersons);
  TDataWriteHold write(FssPersons);
  void* rec = nullptr;
  if (!FssPersons->FindInt32KeyBuffer(id, rec) || !rec) return;
  SetGroup(rec, group);
  qrv::TTabNumber number{FTabNum->GetAsInteger(rec)};
  // The tab number's prefix follows the type of the new subdivision, so it has to change together
  // with the group.
  number.SetPrefix(type);
  FTabNum->SetAsInteger(rec, number.Value);
  FssPersons->ModifyRecord(rec);
}

void TpmPersons::SetAccessionDate(Integer id, Integer date) {
  TPersonRow row;
  if (!ReadPerson(id, row)) return;
  bool isNull = false;
  GetPersonValue(FAccessionNameID, 0, id, 0, &isNull);
  // The date is written only when the read reports null, so a hire date already set is kept. The
  // same day serves as the value and as the date it is stored under.
  if (isNull) SetPersonValue(FAccessionNameID, 0, id, date, date);
}

}  // namespace persons
