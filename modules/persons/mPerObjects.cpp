// Persons as objects of scripts and dialogs: creating a person from a
// name, the base type of the person types and the names of person and tab
// number objects; the input masks of a kind of identity document.
#include "mPersons.h"

#include "DepartsX.h"
#include "DocFormat.h"
#include "ParamServicesX.h"
#include "DataMan.h"
#include "ParamValue.h"
#include "ParamsX.h"
#include "PayDays.h"

namespace persons {

using plat::NativeInt;
using plat::Word;

void TpmPersons::AssignObjectProtocol() {
  OnCreateObject = [this](TProjectModule*, qrv::IClientSession*, Integer objType, const AnsiString& name,
                          NativeInt) -> NativeInt { return CreatePerson(objType, name); };
  OnGetBaseObjType = [](TProjectModule*, Word objType) -> Word {
    return IsPersonType(objType) ? static_cast<Word>(otPerson) : objType;
  };
  OnGetObjectName = [this](TProjectModule*, qrv::IClientSession*, qrv::TObjectValueInfo& info) {
    return ObjectName(info);
  };
  OnGetObjectValues = [this](TProjectModule*, qrv::IClientSession* session, qrv::TObjectValueInfo& info,
                             qrv::IAnsiStrings* values) { return ObjectValues(session, info.ObjType, values); };
  OnGetObjParamInfo = [this](TProjectModule*, qrv::IClientSession* session, qrv::TParamObjectInfo& info) {
    return ObjParamInfo(session, info);
  };
}

// The person goes to "Новые сотрудники"; a type above 2041 gives the
// prefix of its bit (2042 gives 2), one that does not fit the prefix bits
// none, and no prefix the subdivision's type.
Integer TpmPersons::CreatePerson(Integer objType, const AnsiString& objectName) {
  TComPtr<qrv::IDepartments> departs;
  if (!CheckInterface(departs) || !departs) return 0;
  const Integer department = NewPersonsDepartmentID();
  const Integer n = objType - otPerson;
  Integer prefix = n <= 1 ? std::max<Integer>(n, 0) : (n - 1 < 7 ? 1 << (n - 1) : 0);
  if (prefix == 0) prefix = departs->ParentOfType(department, false);
  const TFullName name = SplitFullName(objectName);
  std::lock_guard<std::mutex> guard(FTabLock);
  return InsertPerson(MainCode(department), NextTabNumber(prefix), {name.SurName, name.FirstName, name.Patronymic}, nullptr);
}

AnsiString TpmPersons::ObjectName(qrv::TObjectValueInfo& info) {
  if (info.ObjType == otTabNumber) {
    qrv::TTabNumber number{static_cast<Integer>(info.ObjID)};
    number.SetPrefix(0);
    return number.StrValue(AnsiString(), 5);
  }
  const Integer id = static_cast<Integer>(info.ObjID);
  switch (info.Flags) {
    case 2:
      return GetPersonName(id, qrv::pnfTabNumber | qrv::pnfDepartment, info.UsedDate);
    case 3:
    case 5:
      return GetPersonName(id, 0, info.UsedDate);
    case 4:
      return GetTabNumber(id);
    default:
      return GetPersonName(id, FAlwaysFullPersonName ? 0 : qrv::pnfInitials, info.UsedDate);
  }
}

// The records are copied under the read lock; the access test and the
// names, which ask other modules, come after it.
bool TpmPersons::ObjectValues(qrv::IClientSession* session, Integer objType, qrv::IAnsiStrings* values) {
  if (!IsPersonType(objType)) return false;
  std::vector<TPersonRow> rows;
  {
    qrv::TDataReadHold read(FssPersons);
    rows.reserve(static_cast<size_t>(FssPersons->RecordCount()));
    for (Integer r = 0; r < FssPersons->RecordCount(); ++r) rows.push_back(RowOf(FssPersons->GetRecord(r)));
  }
  for (const TPersonRow& row : rows) {
    if (!CanReach(session, row.Group.Code())) continue;
    if (values) values->AddObjRef(PersonNameText(row, qrv::pnfTabNumber | qrv::pnfDepartment, 0), row.ID);
  }
  return true;
}

bool TpmPersons::ObjParamInfo(qrv::IClientSession* session, qrv::TParamObjectInfo& info) {
  if (!IsPersonType(info.DataType)) return false;
  const TPersonMember* member = FCatalogue.FindMember(info.Ident);
  if (!member) return false;
  info.DataType = member->DataType;
  info.SetGUIDInfo(member->StrGUID);
  TComPtr<qrv::IParamSettings> settings;
  if ((member->DataType == pdtPickList || member->DataType == pdtPickText) && info.PickList && session &&
      session->CheckInterface(qrv::IParamSettings::IID, settings.PPV()) && settings)
    info.PickList->SetText(settings->GetParamValuesText(member->ParamSetID));
  return true;
}

bool TpmPersons::CheckHandBook(Integer objType, Integer index, TComPtr<qrv::IHandBook>& handBook) {
  handBook.Reset();
  const AnsiString name = FCatalogue.BookName(objType, index);
  TComPtr<qrv::IBookManager> books;
  if (name.empty() || !CheckInterface(books) || !books) return false;
  return books->GetHandBook(name, handBook) != 0;
}

// The format text of a document kind puts the series in brackets: "[AA]
// 999999" gives the series mask "AA" and the number mask " 999999".
void TpmPersons::SetDocumentFormats(Integer docKindID, AnsiString& seriesMask, AnsiString& numberMask) {
  seriesMask.clear();
  numberMask.clear();
  TComPtr<qrv::IBookManager> books;
  TComPtr<qrv::IHandBook> kinds;
  if (!CheckInterface(books) || !books || !books->GetHandBook(DocKindsBook, kinds) || !kinds) return;
  qrv::TDocFormat format = qrv::SplitDocFormat(kinds->GetStrVal(docKindID, 3));
  seriesMask = std::move(format.Series);
  numberMask = std::move(format.Number);
}

}  // namespace persons
