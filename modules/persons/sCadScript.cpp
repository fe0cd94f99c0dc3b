// The names the personnel records give scripts: the difference of two
// dates as a length of service, persons by a parameter value, the module
// object, members of a person (kin, renderings, addresses), the kin object
// with its parameter columns and the length of service; and the object
// protocol of kin and lengths.
#include "mCadres.h"

#include "DataMan.h"
#include "DateUtils.h"
#include "FieldKinds.h"
#include "ParamObjects.h"
#include "PrjDataMan.h"
#include "PrjObjects.h"
#include "ScriptArgs.h"
#include "ScriptNames.h"
#include "SrvUtils.h"

namespace persons {

using qrv::AsKey;
using qrv::AsPointer;
using qrv::stInteger;
using qrv::stString;

namespace {

constexpr Integer otCadresModule = 24046;
constexpr Integer otAddress = 2060;
constexpr Integer otRendering = 2010;
using qrv::otObjectList;
using qrv::otConnection;
using qrv::otDate;
constexpr Integer otPersonValue = 2040;
// Added to the type code where the module and the person are declared. The result and assignment
// handlers take the type as a Word, so ScriptResult and ScriptAssignment compare the plain codes
// without this flag.
constexpr Integer TypeFlag = 0x10000;
// Applied to the index before dispatch, so that the member switches see only its low 16 bits:
// 0x1080C would arrive as 0x080C, which is 2060.
constexpr Integer MemberMask = 0xFFFF;
// Lengths of service are edited as text.
constexpr Integer LengthOptions = 4;

// The order inside some groups matters. The three addresses and the three name parts must stay
// consecutive, because the code subtracts the first of them to get a position from 0 to 2. The
// length and kin members are also tested as ranges. Parameter columns of kin use their field
// position as identifier, so those positions must stay below ckShortName, or KinResult would take
// a column for a built-in member.
enum : Integer {
  csDateDifference = 101,
  csModule = 102,
  csPersonsByParam = 103,
  cmReopen = 24047,
  cmConnection = 24048,
  cmBeginChanges = 24049,
  cmEndChanges = 24050,
  cmConvertKey = 24051,
  cpKinCount = 2060,
  cpKin = 2061,
  cpRenderingCount = 2062,
  cpRendering = 2063,
  cpSelectKin = 2064,
  cpAddKin = 2065,
  cpRegistration = 2066,
  cpActualAddress = 2067,
  cpBirthPlace = 2068,
  clYears = 2081,
  clMonths = 2082,
  clDays = 2083,
  clText = 2084,
  clExactYears = 2085,
  clFlags = 2086,
  ckShortName = 2071,
  ckSurName = 2072,
  ckFirstName = 2073,
  ckPatronymic = 2074,
  ckBirthDate = 2075,
  ckAge = 2076,
  ckFullName = 2077,
  ckPerson = 2078,
};

// What a kin record holds, copied under the table's lock so that the texts,
// which ask the reference books, are made after it.
struct TKinRow {
  // Keys in the books of surnames, first names and patronymics, in that order; 0 means no name.
  // KinResult relies on the same order when it pairs them with the book fields.
  std::array<Integer, 3> Names{};
  Integer BirthDate = 0;
  // Kept apart from the date itself, so that a record with a null date gives no age.
  bool HasBirthDate = false;
  Integer PersonID = 0;
};

// Returns a reference into the caller's length, so an assignment through it changes that copy.
// Whatever is not years, months or days ends at the flags, so callers must sort out other members
// first.
Byte& LengthPart(TServiceLength& length, Integer member) {
  switch (member) {
    case clYears: return length.Years;
    case clMonths: return length.Months;
    case clDays: return length.Days;
    default: return length.Flags;
  }
}

}  // namespace

void TpmCadres::AssignScriptEvents() {
  OnMapIdentifiers = [this](plat::TObject*, const qrv::TMapTypeProc& mapType, const qrv::TMapIdentProc& mapIdent,
                            const qrv::TParamsProc& params, const qrv::TMapPRMProc& prm) {
    MapScriptNames(mapType, mapIdent, params, prm);
  };
  OnGetResult = [this](plat::TObject*, qrv::IProcessor* p, Integer index, plat::Word objType, plat::Word) {
    if (p) ScriptResult(p, index & MemberMask, objType);
  };
  OnSetResult = [this](plat::TObject*, qrv::IProcessor* p, Integer index, plat::Word objType, plat::Word) {
    if (p) ScriptAssignment(p, index & MemberMask, objType);
  };
  OnGetObjectName = [this](qrv::TProjectModule*, qrv::IClientSession* session, qrv::TObjectValueInfo& info) {
    // For a length of service the object identifier is the packed value itself, so the text is
    // made without any table lookup.
    if (info.ObjType == otServiceLength) return LongTimeToText(static_cast<Integer>(info.ObjID));
    if (info.ObjType != otKin) return AnsiString();
    // Kin are named as of the session's date, or with date 0 when there is no session.
    return GetKinName(static_cast<Integer>(info.ObjID), session ? session->GetUsedDate() : 0);
  };
  OnGetObjectValues = [this](qrv::TProjectModule*, qrv::IClientSession*, qrv::TObjectValueInfo& info,
                             qrv::IAnsiStrings* values) { return KinValues(static_cast<Integer>(info.ObjID), info.ObjType, values); };
  OnSetObjectName = [](qrv::TProjectModule*, qrv::IClientSession*, Integer objType, plat::NativeInt,
                       const AnsiString& text, qrv::IXMLNodes*) -> plat::NativeInt {
    // The reverse of OnGetObjectName for lengths: the text is parsed into the packed value, which
    // then serves as the identifier. Other types answer -1.
    return objType == otServiceLength ? TextToLongTime(text) : -1;
  };
  OnObjectOptions = [](qrv::TProjectModule*, Integer objType) { return objType == otServiceLength ? LengthOptions : 0; };
}

// ---- declarations

void TpmCadres::MapScriptNames(const qrv::TMapTypeProc& mapType, const qrv::TMapIdentProc& mapIdent,
                               const qrv::TParamsProc& params, const qrv::TMapPRMProc& prm) {
  // mapIdent names no owner, so identifiers belong to the mapType call before them and the order
  // of the calls matters. The empty type with code 0 holds the global functions, which
  // ScriptResult sends to FunctionResult.
  mapType("", 0, -1);
  mapIdent("РазницаДат", csDateDifference, otServiceLength, true,
           params({prm("НачальнаяДата", otDate), prm("КонечнаяДата", otDate),
                   prm("ПредварительныйСтаж", otServiceLength)}),
           nullptr);
  mapIdent("СотрудникиПоПараметру", csPersonsByParam, otObjectList, true,
           params({prm("Идентификатор", stString), prm("Значение", stInteger)}), nullptr);
  mapIdent("Кадры", csModule, otCadresModule, true, nullptr, nullptr);

  mapType("МодульКадров", TypeFlag + otCadresModule, -1);
  mapIdent("ПереоткрытьДанные", cmReopen, 0, true, nullptr, nullptr);
  mapIdent("Подключение", cmConnection, otConnection, true, nullptr, nullptr);
  mapIdent("НачатьИзменения", cmBeginChanges, 0, true, nullptr, nullptr);
  mapIdent("ЗакончитьИзменения", cmEndChanges, 0, true, params({prm("[Сохранить = да]", stInteger)}), nullptr);
  mapIdent("ПреобразоватьКлючПД", cmConvertKey, stInteger, true, params({prm("Значение", stInteger)}), nullptr);

  mapType("Сотрудник", TypeFlag + otPersonValue, -1);
  mapIdent("ЧислоИждивенцев", cpKinCount, stInteger, true, nullptr, nullptr);
  mapIdent("Иждивенец", cpKin, otKin, true, params({prm("Индекс", stInteger)}), nullptr);
  mapIdent("ЧислоИсполнений", cpRenderingCount, stInteger, true, nullptr, nullptr);
  mapIdent("Исполнение", cpRendering, otRendering, true, params({prm("Индекс", stInteger)}), nullptr);
  mapIdent("ВыбратьИждивенца", cpSelectKin, stInteger, true, params({prm("Иждивенец", otKin)}), nullptr);
  mapIdent("ДобавитьИждивенца", cpAddKin, otKin, true, params({prm("ФИО", stString)}), nullptr);
  // The false here declares the member as assignable; ScriptAssignment has the matching branch for
  // these three addresses.
  mapIdent("АдресПоПрописке", cpRegistration, otAddress, false, nullptr, nullptr);
  mapIdent("ФактическийАдрес", cpActualAddress, otAddress, false, nullptr, nullptr);
  mapIdent("МестоРождения", cpBirthPlace, otAddress, false, nullptr, nullptr);

  mapType("Срок", otServiceLength, -1);
  mapIdent("Годы", clYears, stInteger, false, nullptr, nullptr);
  mapIdent("Месяцы", clMonths, stInteger, false, nullptr, nullptr);
  mapIdent("Дни", clDays, stInteger, false, nullptr, nullptr);
  mapIdent("Текст", clText, stString, false, nullptr, nullptr);
  mapIdent("ТочноеЗначениеЛет", clExactYears, qrv::stFloat, true, nullptr, nullptr);
  mapIdent("Признаки", clFlags, stInteger, false, nullptr, nullptr);

  mapType("Иждивенец", otKin, -1);
  mapIdent("ИмяКратко", ckShortName, stString, true, nullptr, nullptr);
  mapIdent("Фамилия", ckSurName, stString, false, nullptr, nullptr);
  mapIdent("Имя", ckFirstName, stString, false, nullptr, nullptr);
  mapIdent("Отчество", ckPatronymic, stString, false, nullptr, nullptr);
  mapIdent("ДатаРождения", ckBirthDate, otDate, false, nullptr, nullptr);
  mapIdent("Возраст", ckAge, otServiceLength, false, nullptr, nullptr);
  mapIdent("ФИО", ckFullName, stString, true, nullptr, nullptr);
  mapIdent("Сотрудник", ckPerson, otPersonValue, true, nullptr, nullptr);
  // Parameter columns of the kin table become members too, under their field position. KinResult
  // and AssignKin do not know them by name and pass that position back to the table. Fields that
  // are not plain data are declared read-only.
  for (Integer i = 0; i < FssKin->FieldCount(); ++i) {
    qrv::TDataField* field = FssKin->GetField(i);
    if (FssKin->IsParamField(field))
      mapIdent(field->Origin(), i, field->Tag(), field->FieldKind() != plat::fkData, nullptr, nullptr);
  }
}

// ---- results

void TpmCadres::ScriptResult(qrv::IProcessor* p, Integer index, Integer objType) {
  switch (objType) {
    case 0: return FunctionResult(p, index);
    case otPersonValue: return PersonMember(p, index);
    case otKin: return KinResult(p, index);
    case otServiceLength: return LengthMember(p, index, false);
    case otCadresModule: return ModuleResult(p, index);
    default: return;
  }
}

void TpmCadres::ScriptAssignment(qrv::IProcessor* p, Integer index, Integer objType) {
  switch (objType) {
    case otPersonValue:
      // The offset from cpRegistration is the kind of address: 0 for registration, 1 for the
      // actual address (2067 - 2066), 2 for the birth place. PersonMember reads with the same
      // offset. Other members of a person are ignored on assignment.
      if (index >= cpRegistration && index <= cpBirthPlace)
        SetPersonAddress(index - cpRegistration, AsKey(p->GetObj()), AsKey(p->GetPtrResult()));
      return;
    case otKin: return AssignKin(p, index);
    case otServiceLength: return LengthMember(p, index, true);
    default: return;
  }
}

void TpmCadres::FunctionResult(qrv::IProcessor* p, Integer index) {
  switch (index) {
    case csDateDifference: {
      // The third parameter is the length already served. It is passed in as the starting value,
      // and LongTimeBetween leaves the final length in the same variable.
      Integer length = AsKey(p->GetPtrParam(2));
      LongTimeBetween(AsKey(p->GetPtrParam(0)), AsKey(p->GetPtrParam(1)), length);
      p->SetPtrResult(AsPointer(length));
      return;
    }
    // The cast chooses the interface's base pointer before it is handed over; under multiple
    // inheritance a bare this could be a different address.
    case csModule: p->SetPtrResult(static_cast<qrv::IProjectModule*>(this)); return;
    case csPersonsByParam: return PersonsByParam(p);
    default: return;
  }
}

// Every person with that value of the parameter, any group and date, in
// table order, with plain identifiers. The list is the script's.
void TpmCadres::PersonsByParam(qrv::IProcessor* p) {
  // The name is resolved before the table is held. An unknown parameter gives key 0, which skips
  // the scan and leaves the list empty.
  const Integer nameID = FValNameID->IDFromString(qrv::StrParamText(p, 0), nullptr);
  const auto value = static_cast<Integer>(p->GetIntParam(1));
  auto* items = plat::Construct<qrv::TItems>();
  {
    qrv::TDataReadHold read(FssPersonParamValues);
    // Like the other reads, refused rows give an empty list.
    const bool barred = ValuesBarred();
    // This is a full pass over the values table, so its cost grows with all stored values. A
    // person is added once for each matching row and can therefore appear more than once.
    for (Integer i = 0; !barred && nameID != 0 && i < FssPersonParamValues->RecordCount(); ++i) {
      const void* rec = FssPersonParamValues->GetRecord(i);
      if (FValNameID->GetAsInteger(rec) == nameID && FValIntValue->GetAsInteger(rec) == value)
        items->Add(AsPointer(DecryptPersonID(FValPersonID->GetAsInteger(rec))));
    }
  }
  p->RegisterObject(items);
  p->SetPtrResult(items);
}

void TpmCadres::ModuleResult(qrv::IProcessor* p, Integer index) {
  switch (index) {
    case cmReopen: ReopenData(); return;
    case cmConnection: p->SetPtrResult(AsPointer(FqmMain->ServerID())); return;
    case cmConvertKey: {
      const auto value = static_cast<Integer>(p->GetIntParam(0));
      const AnsiString key = CipherKey();
      // Without a cipher key the value comes back unchanged; with one it gets the same kind of
      // mixing that turns plain identifiers into stored ones.
      p->SetIntResult(key.empty() ? value : TIdMix(key).EncryptID(value));
      return;
    }
    default: return;
  }
}

void TpmCadres::PersonMember(qrv::IProcessor* p, Integer index) {
  const Integer person = AsKey(p->GetObj());
  TCadresContext* context = ScriptContext(this, p);
  // Only the two indexed members, cpKin and cpRendering, use this. Without a context the counts
  // and the keys both come out as 0.
  const auto item = static_cast<Integer>(p->GetIntParam(0));
  switch (index) {
    case cpKinCount: p->SetIntResult(context ? context->GetKinCount(person) : 0); return;
    case cpKin: p->SetPtrResult(AsPointer(context ? context->GetIndexKin(person, item) : 0)); return;
    case cpRenderingCount: p->SetIntResult(context ? context->GetRndCount(person) : 0); return;
    case cpRendering: p->SetPtrResult(AsPointer(context ? context->GetIndexRnd(person, item) : 0)); return;
    case cpSelectKin:
      // Must come before the work itself: when WatchedCall answers true, nothing is picked here
      // and, in the next case, no record is created.
      if (WatchedCall(p)) return;
      p->SetIntResult(SelectKin(p, context) ? 1 : 0);
      return;
    case cpAddKin:
      if (WatchedCall(p)) return;
      if (person != 0) p->SetPtrResult(AsPointer(AddKin(person, qrv::StrParamText(p, 0), context)));
      return;
    case cpRegistration:
    case cpActualAddress:
    case cpBirthPlace: p->SetPtrResult(AsPointer(GetPersonAddress(index - cpRegistration, person))); return;
    default: return;
  }
}

bool TpmCadres::SelectKin(qrv::IProcessor* p, TCadresContext* context) {
  return context && PickScriptObject(p, context, otKin, StrGUID());
}

// The new record belongs to this method until the insert succeeds. Any failure before that,
// including a refused insert, goes through the catch block, which disposes of the record and
// passes the error on. Empty name parts are left unset.
Integer TpmCadres::AddKin(Integer person, const AnsiString& fullName, TCadresContext* context) {
  const TFullName name = SplitFullName(fullName);
  void* rec = FssKin->CreateRecord(context);
  try {
    FKinPersonID->SetAsInteger(rec, person);
    qrv::THandBookField* fields[3] = {FKinSurName, FKinFirstName, FKinPatronymic};
    const AnsiString parts[3] = {name.SurName, name.FirstName, name.Patronymic};
    for (size_t i = 0; i < 3; ++i)
      if (!parts[i].empty()) fields[i]->SetText(rec, context, parts[i]);
    // Read while the record is still held only here, so that nothing has to touch it after the
    // insert.
    const Integer id = FKinID->GetAsInteger(rec);
    if (!FssKin->InsertRecordWithLock(rec, context)) throw plat::Exception("Kin: the record was not stored");
    return id;
  } catch (...) {
    FssKin->DisposeRecord(rec);
    throw;
  }
}

// ---- kin

void TpmCadres::KinResult(qrv::IProcessor* p, Integer index) {
  // Works in two phases: the record is copied to a row under the read hold, then the hold ends and
  // the texts are fetched from the books by key.
  const Integer id = AsKey(p->GetObj());
  TComPtr<qrv::IClientSession> session = p->GetSession();
  TCadresContext* context = ContextOf(this, session.Get());
  TKinRow row;
  {
    qrv::TDataReadHold read(FssKin);
    void* rec = nullptr;
    if (!FssKin->FindInt32KeyBuffer(id, rec) || !rec) return p->ClearResult();
    // Identifiers outside the built-in range are parameter columns. They are answered here because
    // the table reads them from the record, which needs the hold.
    if (index < ckShortName || index > ckPerson) return FssKin->GetResult(p, index, rec, context);
    row.Names = {FKinSurName->GetAsInteger(rec), FKinFirstName->GetAsInteger(rec), FKinPatronymic->GetAsInteger(rec)};
    row.HasBirthDate = !FKinBirthDate->IsNull(rec);
    row.BirthDate = FKinBirthDate->GetAsInteger(rec);
    row.PersonID = FKinPersonID->GetAsInteger(rec);
  }
  std::array<AnsiString, 3> texts;
  qrv::THandBookField* fields[3] = {FKinSurName, FKinFirstName, FKinPatronymic};
  for (size_t i = 0; i < 3; ++i)
    if (row.Names[i] != 0) texts[i] = fields[i]->StringFromID(row.Names[i], context, -1, 0);
  switch (index) {
    // Surname and initials: "Smith", "John", "Lee" gives "Smith J. L.". The patronymic's initial
    // is added only after a first name, so without one the result is the surname alone.
    case ckShortName: {
      AnsiString text = texts[0];
      if (!texts[1].empty()) {
        text += " " + texts[1].substr(0, 1) + ".";
        if (!texts[2].empty()) text += " " + texts[2].substr(0, 1) + ".";
      }
      p->GetStrResult()->Assign(text);
      return;
    }
    case ckSurName:
    case ckFirstName:
    case ckPatronymic: p->GetStrResult()->Assign(texts[static_cast<size_t>(index - ckSurName)]); return;
    case ckBirthDate: p->SetPtrResult(AsPointer(row.BirthDate)); return;
    case ckAge:
      // With no birth date the result is left untouched. Otherwise the age is counted from a zero
      // length up to the session's date, or up to today when there is no session.
      if (row.HasBirthDate) {
        Integer age = 0;
        LongTimeBetween(row.BirthDate, session ? session->GetUsedDate() : qrv::IntDate(), age);
        p->SetPtrResult(AsPointer(age));
      }
      return;
    case ckFullName: p->GetStrResult()->Assign(JoinFullName(texts[0], texts[1], texts[2])); return;
    // Only ckPerson gets here, since identifiers outside the range have already returned.
    default: p->SetPtrResult(AsPointer(row.PersonID)); return;
  }
}

// Names become keys of their books before the table is locked.
void TpmCadres::AssignKin(qrv::IProcessor* p, Integer index) {
  const Integer id = AsKey(p->GetObj());
  TCadresContext* context = ScriptContext(this, p);
  qrv::THandBookField* fields[3] = {FKinSurName, FKinFirstName, FKinPatronymic};
  const bool isName = index >= ckSurName && index <= ckPatronymic;
  const Integer key =
      isName ? fields[index - ckSurName]->IDFromString(p->GetStrResult()->AsAnsiString(), context) : 0;
  // The record is looked up under the read hold, and the write hold is taken only once it is
  // found. Both last to the end of the method, so the change and SaveUpdatedData happen under the
  // same lock. A missing record ends the assignment silently.
  qrv::TDataReadHold read(FssKin);
  void* rec = nullptr;
  if (!FssKin->FindInt32KeyBuffer(id, rec) || !rec) return;
  qrv::TDataWriteHold write(FssKin);
  if (isName)
    fields[index - ckSurName]->SetAsInteger(rec, key);
  else if (index == ckBirthDate)
    FKinBirthDate->SetAsInteger(rec, AsKey(p->GetPtrResult()));
  else
    FssKin->SetResult(p, index, rec, context);
  FssKin->SaveUpdatedData(rec, qrv::rsModified, context);
}

// Offers all kin of the person to whom the given kin belongs, so the list includes that kin as
// well. The hold covers only the lookup of the person and is gone before the names are built.
bool TpmCadres::KinValues(Integer kinID, Integer objType, qrv::IAnsiStrings* values) {
  if (objType != otKin || kinID == 0 || !values) return false;
  Integer person = 0;
  {
    qrv::TDataReadHold read(FssKin);
    void* rec = nullptr;
    if (!FssKin->FindInt32KeyBuffer(kinID, rec) || !rec) return false;
    person = FKinPersonID->GetAsInteger(rec);
  }
  for (const Integer kin : KinOfPerson(person)) values->AddObjRef(GetKinName(kin, 0), kin);
  return true;
}

// ---- lengths of service

// The length travels as its packed value; a changed one goes back into
// the variable that holds it.
void TpmCadres::LengthMember(qrv::IProcessor* p, Integer index, bool assign) {
  const Integer packed = AsKey(p->GetObj());
  // A local unpacked copy; changing its parts has no effect until it is packed again and handed to
  // CheckObj.
  TServiceLength length = TServiceLength::Of(packed);
  if (!assign) {
    switch (index) {
      case clText: p->GetStrResult()->Assign(LongTimeToText(packed)); return;
      case clExactYears: p->SetFltResult(LongTimeToYears(length.Years, length.Months, length.Days)); return;
      case clYears:
      case clMonths:
      case clDays:
      case clFlags: p->SetIntResult(LengthPart(length, index)); return;
      default: return;
    }
  }
  // Starts from the old value, so a member that cannot be assigned hands back the length
  // unchanged. clExactYears lies inside the tested range and has to be excluded by name, or
  // LengthPart would send the assigned number to the flags.
  Integer result = packed;
  if (index == clText) {
    // The text replaces the whole length, not one part of it.
    result = TextToLongTime(p->GetStrResult()->AsAnsiString());
  } else if (index != clExactYears && index >= clYears && index <= clFlags) {
    // Each part is one byte, so only the low 8 bits of the number are kept: 12 stays 12, while 300
    // becomes 44.
    LengthPart(length, index) = static_cast<Byte>(p->GetIntResult());
    result = length.Packed();
  }
  p->CheckObj(AsPointer(result));
}

}  // namespace persons
