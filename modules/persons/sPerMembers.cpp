// The members of a person scripts read and assign: the record's own
// columns, names on a date, formatted names, tab numbers, the subdivision,
// parameters by name, the configured members (a column, a dated parameter
// or a built-in object of the card) and the members of built-in objects.
#include "mPersons.h"

#include "DataMan.h"
#include "DataManRequests.h"
#include "DateUtils.h"
#include "DepartsX.h"
#include "FieldKinds.h"
#include "ParamObjects.h"
#include "ParamServicesX.h"
#include "PayDays.h"
#include "PrjObjects.h"
#include "StrUtils.h"
#include "sPerScript.h"
#include "ScriptArgs.h"
#include "StringsX.h"

namespace persons {

using qrv::AsKey;
using qrv::AsPointer;
using qrv::StrParamText;

namespace {

// Name flags of GetPersonName: surname and initials, initials first.
constexpr Integer NameInitials = 1;
// PersonResult passes 0 for the full name and each of these two flags on its own, never combined.
constexpr Integer NameInitialsFirst = 8;
// Parameter types whose stored 0 and -1 are values of their own: a pick
// list; a whole number of the card; a reference-book entry.
constexpr Integer pdtWholeNumber = 5;

// A date argument travels as an object value; 0 when not passed.
Integer DateArg(qrv::IProcessor* p, Integer index, Integer count) {
  // The bounds test comes first, so a parameter the call did not pass is not read. With index 2
  // and count 2 the result is 0; with count 3 the third parameter is converted.
  return index < count ? AsKey(p->GetPtrParam(index)) : 0;
}

// A non-breaking space reads as a blank.
AnsiString PlainBlanks(AnsiString text) {
  // The text arrives by value, so only this copy changes and its length stays the same. The cast
  // matters where char is signed: the byte 0xA0 would then be -96 and would never equal 160.
  for (char& c : text)
    if (static_cast<unsigned char>(c) == 0xA0) c = ' ';
  return text;
}

}  // namespace

// ---- reading

void TpmPersons::PersonResult(qrv::IProcessor* p, Integer index, Integer count) {
  const Integer id = AsKey(p->GetObj());
  TPersonRow row;
  // The row is read once, before the switch, because most members below are built from it. If
  // there is no person to read, the result is cleared instead of keeping what the processor held
  // before.
  if (!ReadPerson(id, row)) {
    p->ClearResult();
    return;
  }
  switch (index) {
    case pmCode: p->SetPtrResult(AsPointer(row.Group.Code())); return;
    case pmSurName:
    case pmFirstName:
    case pmPatronymic: {
      // The member index doubles as an array position: surname gives 0, and the other two follow
      // it. The three pm constants must therefore stay consecutive and in the order of row.Names
      // and of FNames, which AssignName indexes the same way.
      const auto part = static_cast<size_t>(index - pmSurName);
      p->GetStrResult()->Assign(PlainBlanks(NameText(part, row.Names[part], id, DateArg(p, 0, count), row.Mix.get())));
      return;
    }
    case pmSex: p->GetStrResult()->Assign(qrv::GetLockFieldAsStringByKey(id, FSex)); return;
    case pmBirthDate: p->SetPtrResult(AsPointer(row.BirthDate)); return;
    // A negative stored value, such as -1, is reported to the script as 0.
    case pmPhoto: p->SetIntResult(std::max<Integer>(GetPersonValue(FPhotoNameID, 0, id, DateArg(p, 0, count)), 0)); return;
    case pmTabText: p->GetStrResult()->Assign(TabNumberText(row.TabNum)); return;
    case pmFullName: p->GetStrResult()->Assign(PersonNameText(row, 0, DateArg(p, 0, count))); return;
    case pmShortName: p->GetStrResult()->Assign(PersonNameText(row, NameInitials, DateArg(p, 0, count))); return;
    case pmReversedName:
      p->GetStrResult()->Assign(PersonNameText(row, NameInitialsFirst, DateArg(p, 0, count)));
      return;
    case pmDismissed: p->SetIntResult(DismissedBefore(p, id, count) ? 1 : 0); return;
    case pmDepartmentText: p->GetStrResult()->Assign(PersonDepartmentName(id)); return;
    case pmTabNumber: p->SetPtrResult(AsPointer(row.TabNum)); return;
    // The name is parameter 0, a number parameter 1 and the optional date parameter 2.
    // AssignPerson reads the same layout, so a change here has to be made there too.
    case pmParam:
      p->SetPtrResult(AsPointer(GetValueByName(StrParamText(p, 0), static_cast<Integer>(p->GetIntParam(1)), id,
                                               DateArg(p, 2, count))));
      return;
    // The script's argument order differs from that of CheckHistory: parameter 3 goes third, the
    // relation from parameter 1 fourth, and the last argument is true when parameter 2 is 0.
    case pmParamHistory:
      CheckHistory(StrParamText(p, 0), id, static_cast<Integer>(p->GetIntParam(3)),
                   static_cast<qrv::IRelation*>(p->GetPtrParam(1)), p->GetIntParam(2) == 0);
      return;
    case pmDepartment: p->SetPtrResult(AsPointer(GetPersonDepartment(id, plat::WordTrue))); return;
    case pmOptions: p->SetIntResult(row.Options); return;
    // Reading this member changes the record and sets no result. The count is tested before the
    // parameter is read, so a call without arguments does not ask for replacement.
    case pmNewTabNumber: GenerateTabNumber(id, count > 0 && p->GetIntParam(0) >= 1); return;
    default: ConfiguredResult(p, index, id, count);
  }
}

// Dismissed strictly before the date asked (the session's working date
// when the call passes none).
bool TpmPersons::DismissedBefore(qrv::IProcessor* p, Integer id, Integer count) {
  Integer date = DateArg(p, 0, count);
  // Only a call with no arguments takes the working date, or the current date from IntDate when
  // there is no session. A date passed explicitly as 0 stays 0, and the answer is then false, as
  // no positive dismissal date is below 0.
  if (count == 0) {
    TComPtr<qrv::IClientSession> session = p->GetSession();
    date = session ? session->GetUsedDate() : qrv::IntDate();
  }
  const Integer fired = GetPersonValue(FFireDateNameID, 0, id, date);
  // A value of 0 or -1 means no dismissal. The day itself does not count: with a dismissal date of
  // 100, asking for 100 gives false and asking for 101 gives true.
  return fired > 0 && fired < date;
}

// The text is empty both when the subdivisions module is unavailable and when the person's
// subdivision is 0.
AnsiString TpmPersons::PersonDepartmentName(Integer id) {
  TComPtr<qrv::IDepartments> departs;
  if (!CheckInterface(departs) || !departs) return AnsiString();
  const Integer department = GetPersonDepartment(id, plat::WordTrue);
  return department ? departs->GetDepartmentText(department, 0, 0) : AnsiString();
}

// A new tab number in the prefix of the subdivision's type, for a person
// without one or when the caller asks to replace it. Without the
// subdivisions module there is no prefix to take, so nothing changes.
void TpmPersons::GenerateTabNumber(Integer id, bool replace) {
  TComPtr<qrv::IDepartments> departs;
  TPersonRow row;
  if (!CheckInterface(departs) || !departs || !ReadPerson(id, row)) return;
  // An existing number is kept unless replacement was asked for, and this is decided before any
  // new number is drawn.
  if (row.TabNum != 0 && !replace) return;
  const Integer prefix = departs->ParentOfType(row.Group.Code(), true);
  // The lock is held from choosing the number until the record is modified. Released earlier, it
  // would let another thread in this method choose a number before this one is recorded.
  std::lock_guard<std::mutex> guard(FTabLock);
  const Integer number = NextTabNumber(prefix);
  qrv::TDataReadHold read(FssPersons);
  qrv::TDataWriteHold write(FssPersons);
  // The record pointer comes from the table's own buffer, so it is used only while both holds
  // above are alive.
  void* rec = nullptr;
  if (!FssPersons->FindInt32KeyBuffer(id, rec) || !rec) return;
  FTabNum->SetAsInteger(rec, number);
  FssPersons->ModifyRecord(rec);
}

// Serves every index PersonResult has no case for. A data type of 0 marks a built-in object and is
// tested before IsField, so such a member yields an object ID even if it is also flagged as a
// field.
void TpmPersons::ConfiguredResult(qrv::IProcessor* p, Integer index, Integer id, Integer count) {
  const TPersonMember* member = FCatalogue.FindIndex(index);
  if (!member) {
    p->ClearResult();
    return;
  }
  if (member->DataType == 0) {
    // The script gets an ID standing for this person and group key. ObjectMember later turns it
    // back into the pair through ObjInfoOwner.
    p->SetPtrResult(AsPointer(ObjInfoID(id, member->GroupKey)));
  } else if (member->IsField) {
    FieldResult(p, FssPersons->GetField(member->NameID), member->ABLType, id);
  } else {
    // The object type and index travel along with the parameter because ParamText and
    // ParamValueOfText use them to find the reference book of a book entry.
    ReadParam(p, {member->NameID, member->GroupKey, member->DataType, member->ABLType, otPerson, index}, id,
              DateArg(p, 0, count));
  }
}

void TpmPersons::FieldResult(qrv::IProcessor* p, qrv::TDataField* field, Integer kind, Integer id) {
  if (!field) return;
  switch (kind) {
    case qrv::stInteger: p->SetIntResult(qrv::GetLockFieldAsIntegerByKey(id, field)); return;
    case qrv::stFloat: p->SetFltResult(qrv::GetLockFieldAsFloatByKey(id, field)); return;
    case qrv::stString:
    case -1:
      // A column of this class stores an integer that stands for a text, so the text is looked up
      // from the number. Other columns give their string directly. AssignField makes the same
      // distinction in reverse.
      if (auto* valued = dynamic_cast<qrv::TIntValueField*>(field))
        p->GetStrResult()->Assign(valued->StringFromID(qrv::GetLockFieldAsIntegerByKey(id, field), nullptr, -1, 0));
      else
        p->GetStrResult()->Assign(qrv::GetLockFieldAsStringByKey(id, field));
      return;
    default: p->SetPtrResult(qrv::GetLockFieldAsPointerByKey(id, field));
  }
}

// A dated parameter of a person as the member's value type gives it.
void TpmPersons::ReadParam(qrv::IProcessor* p, const TScriptParam& param, Integer id, Integer date) {
  Integer value = GetPersonValue(param.NameID, param.GroupKey, id, date);
  // Undoes the substitution made by WriteParam: an assigned 0 is stored as -1 and reads back here
  // as 0. For a pick list -1 is passed on unchanged, since there 0 is a real item.
  if (value == -1 && param.DataType != pdtPickList) value = 0;
  TComPtr<qrv::IStringManager> strings;
  switch (param.ABLType) {
    case qrv::stInteger: p->SetIntResult(value); return;
    case qrv::stFloat:
      CheckInterface(strings);
      p->SetFltResult(qrv::GetParamAsFloat(strings.Get(), value, param.DataType));
      return;
    case qrv::stString: p->GetStrResult()->Assign(ParamText(param, id, value)); return;
    default: p->SetPtrResult(AsPointer(value));
  }
}

AnsiString TpmPersons::ParamText(const TScriptParam& param, Integer id, Integer value) {
  if (param.DataType == pdtBookEntry) {
    TComPtr<qrv::IHandBook> book;
    // When the book cannot be found, the text is empty; the bare number is not shown in its place.
    return CheckHandBook(param.ObjType, param.Index, book) && book ? book->GetCodeName(value) : AnsiString();
  }
  TComPtr<qrv::IStringManager> strings;
  CheckInterface(strings);
  AnsiString text = qrv::GetParamAsString(strings.Get(), value, param.DataType);
  // The test for 0 keeps a parameter without a name ID from matching a document name ID that is
  // itself 0. The mask depends on the person's document kind, which is read with date 0 whatever
  // date the value was asked for.
  if (param.NameID != 0 && (param.NameID == FDocSeriesNameID || param.NameID == FDocNumberNameID)) {
    AnsiString series, number;
    SetDocumentFormats(GetPersonValue(FDocKindnameID, 0, id, 0), series, number);
    const AnsiString& mask = param.NameID == FDocSeriesNameID ? series : number;
    text = FormatDocText(mask, text);
  }
  return text;
}

// ---- assigning

void TpmPersons::AssignPerson(qrv::IProcessor* p, Integer index, Integer count) {
  const Integer id = AsKey(p->GetObj());
  TComPtr<qrv::IClientSession> session = p->GetSession();
  // The assigned value sits in the processor's result slot, so the cases read it with the
  // Get...Result calls, while parameters still carry names and dates. Members without a case here,
  // such as the full name, go on to AssignConfigured, which ignores an index the catalogue does
  // not hold.
  switch (index) {
    case pmCode: return MovePerson(id, static_cast<Integer>(AsKey(p->GetPtrResult())));
    case pmSurName:
    case pmFirstName:
    case pmPatronymic: return AssignName(p, static_cast<size_t>(index - pmSurName), id, DateArg(p, 0, count));
    case pmSex: qrv::SetLockFieldAsStringByKey(id, FSex, p->GetStrResult()->AsAnsiString()); return;
    case pmBirthDate: qrv::SetLockFieldAsIntegerByKey(id, FBirthDate, AsKey(p->GetPtrResult())); return;
    case pmPhoto:
      SetPersonValue(FPhotoNameID, 0, id, DateArg(p, 0, count), static_cast<Integer>(p->GetIntResult()));
      return;
    case pmTabText:
      // The text and numeric forms of the tab number write the same column; this one is parsed to
      // an integer first.
      qrv::SetLockFieldAsIntegerByKey(id, FTabNum, ParseTabNumber(p->GetStrResult()->AsAnsiString()));
      return;
    case pmTabNumber: qrv::SetLockFieldAsIntegerByKey(id, FTabNum, AsKey(p->GetPtrResult())); return;
    case pmParam:
      SetValueByName(nullptr, StrParamText(p, 0), static_cast<Integer>(p->GetIntParam(1)), id, DateArg(p, 2, count),
                     AsKey(p->GetPtrResult()));
      return;
    case pmDepartment: SetPersonDepartment(id, AsKey(p->GetPtrResult())); return;
    case pmOptions: qrv::SetLockFieldAsIntegerByKey(id, FOptions, static_cast<Integer>(p->GetIntResult())); return;
    default: AssignConfigured(p, index, id, count);
  }
}

// Changes the person's group in place. A person who is not found is left alone without an error.
void TpmPersons::MovePerson(Integer id, Integer code) {
  qrv::TDataReadHold read(FssPersons);
  qrv::TDataWriteHold write(FssPersons);
  void* rec = nullptr;
  if (!FssPersons->FindInt32KeyBuffer(id, rec) || !rec) return;
  FGroupID->SetAsInteger(rec, code);
  FssPersons->ModifyRecord(rec);
}

// A name is kept as its book's key; a dated one also as the person's
// parameter of that date.
void TpmPersons::AssignName(qrv::IProcessor* p, size_t part, Integer id, Integer date) {
  // Checked before anything else, so a missing key raises the error before the book or the record
  // is touched.
  if (KeyMissing()) throw qrv::EWorkFlowError(SKeyMissing);
  TComPtr<qrv::IClientSession> session = p->GetSession();
  TSwitchShare share(*this);
  qrv::THandBookField* field = FNames[part];
  const Integer key = field->IDFromString(p->GetStrResult()->AsAnsiString(), ScriptContext(this, p));
  // The column receives the key in both cases, with or without a date.
  qrv::SetLockFieldAsIntegerByKey(id, field, key);
  if (date != 0) {
    // The parameter is addressed by the field's display label and holds the decoded key, not the
    // key as the column stores it.
    SetValueByName(nullptr, field->DisplayLabel(), 0, id, date, field->DecodeKey(key));
    return;
  }
  qrv::TDataReadHold read(FssPersons);
  void* rec = nullptr;
  // Without a date nothing goes through SetValueByName, so the record's calculated data is reset
  // here directly.
  if (FssPersons->FindInt32KeyBuffer(id, rec) && rec) FssPersons->ResetCalcRecord(rec, nullptr);
}

void TpmPersons::AssignConfigured(qrv::IProcessor* p, Integer index, Integer id, Integer count) {
  const TPersonMember* member = FCatalogue.FindIndex(index);
  // A built-in object cannot be assigned as a whole; only its members can, through ObjectMember.
  // Such an assignment is ignored, as is an unknown index.
  if (!member || member->DataType == 0) return;
  if (member->IsField) return AssignField(p, FssPersons->GetField(member->NameID), member->ABLType, id);
  WriteParam(p, {member->NameID, member->GroupKey, member->DataType, member->ABLType, otPerson, index}, id,
             DateArg(p, 0, count));
}

void TpmPersons::AssignField(qrv::IProcessor* p, qrv::TDataField* field, Integer kind, Integer id) {
  if (!field) return;
  switch (kind) {
    case qrv::stInteger: qrv::SetLockFieldAsIntegerByKey(id, field, static_cast<Integer>(p->GetIntResult())); return;
    case qrv::stFloat: qrv::SetLockFieldAsFloatByKey(id, field, p->GetFltResult()); return;
    case qrv::stString:
    case -1:
      if (auto* valued = dynamic_cast<qrv::TIntValueField*>(field))
        qrv::SetLockFieldAsIntegerByKey(id, field, valued->IDFromString(p->GetStrResult()->AsAnsiString(), nullptr));
      else
        qrv::SetLockFieldAsStringByKey(id, field, p->GetStrResult()->AsAnsiString());
      return;
    default: qrv::SetLockFieldAsPointerByKey(id, field, p->GetPtrResult(), false);
  }
}

// The assigned value as the stored integer of the member's value type. A
// stored 0 means "no value" for every type but a pick list, whose items
// count from 0.
void TpmPersons::WriteParam(qrv::IProcessor* p, const TScriptParam& param, Integer id, Integer date) {
  Integer value = 0;
  TComPtr<qrv::IStringManager> strings;
  switch (param.ABLType) {
    case qrv::stInteger: value = static_cast<Integer>(p->GetIntResult()); break;
    case qrv::stFloat:
      CheckInterface(strings);
      value = qrv::SetParamAsFloat(strings.Get(), param.DataType, p->GetFltResult());
      break;
    case qrv::stString: value = ParamValueOfText(param, p->GetStrResult()->AsAnsiString()); break;
    default: value = AsKey(p->GetPtrResult());
  }
  // An assigned 0 is stored as -1, so a script that writes 0 clears the parameter. For a pick list
  // 0 is kept, as it selects the first item.
  if (value == 0 && param.DataType != pdtPickList) value = -1;
  SetPersonValue(param.NameID, param.GroupKey, id, date, value);
  // Comes after the value is stored, so that whatever is rebuilt for this person afterwards sees
  // the new value.
  ResetPerson(id);
}

// Text that cannot be converted to a whole number, or a book that is not found, gives 0, which
// WriteParam then stores as -1. For a whole number " 42 " is trimmed and gives 42, while "abc"
// gives 0.
Integer TpmPersons::ParamValueOfText(const TScriptParam& param, const AnsiString& text) {
  if (param.DataType == pdtWholeNumber) {
    Integer number = 0;
    return qrv::AnsiStrToInt(qrv::TrimAnsiStr(text).c_str(), number) ? number : 0;
  }
  if (param.DataType == pdtBookEntry) {
    TComPtr<qrv::IHandBook> book;
    return CheckHandBook(param.ObjType, param.Index, book) && book ? book->SetCodeName(text, nullptr) : 0;
  }
  TComPtr<qrv::IStringManager> strings;
  CheckInterface(strings);
  return qrv::SetParamAsString(strings.Get(), param.DataType, text);
}

// ---- built-in objects

// The object's value is the ID handed out for (person, group key); its
// members are the person's parameters of that group.
void TpmPersons::ObjectMember(qrv::IProcessor* p, Integer objType, Integer index, bool assign) {
  // Both the catalogue entry and the owner must be known; otherwise the call ends with nothing
  // read or written.
  const TObjectProp* prop = FCatalogue.FindProp(objType, index);
  Integer person = 0, groupKey = 0;
  if (!prop || !ObjInfoOwner(AsKey(p->GetObj()), person, groupKey)) return;
  // The object ID has already been resolved above, so the processor's object can now be replaced
  // by the person for the calls that follow.
  p->SetObj(AsPointer(person));
  // The group key comes from the object's owner pair, not from the catalogue entry, so one
  // property definition serves objects of different groups.
  const TScriptParam param{prop->NameID, groupKey, prop->DataType, prop->ABLType, objType, index};
  const Integer date = AsKey(p->GetPtrParam(0));
  if (assign)
    WriteParam(p, param, person, date);
  else
    ReadParam(p, param, person, date);
}

// Searches the map backwards, from ID to key, so the cost grows with the number of objects handed
// out. The lock covers the whole walk, and the outputs are written only when the ID is found.
bool TpmPersons::ObjInfoOwner(Integer objectID, Integer& person, Integer& groupKey) {
  std::lock_guard<std::mutex> guard(FObjInfoLock);
  for (const auto& [key, id] : FObjInfo)
    if (id == objectID) {
      std::tie(person, groupKey) = key;
      return true;
    }
  return false;
}

}  // namespace persons
