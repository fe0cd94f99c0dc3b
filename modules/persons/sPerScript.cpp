// The names the persons directory gives scripts: two option constants, ten
// functions, the module object, the person type with its configured members
// and one subtype per subdivision type, the built-in object types of the
// card, members added to subdivision codes and subdivisions, tab numbers,
// the call dialog (declared only) and the cursor over persons. The person
// and built-in object members are read and assigned in sPerMembers.cpp.
#include "mPersons.h"

#include "DataMan.h"
#include "DepartsX.h"
#include "IdentNames.h"
#include "PrjObjects.h"
#include "SrvUtils.h"
#include "ParamObjects.h"
#include "PayDays.h"
#include "ScriptArgs.h"
#include "ScriptNames.h"
#include "Tables.h"
#include "sPerScript.h"

#include <set>

namespace persons {

using qrv::AsKey;
using qrv::AsPointer;
using qrv::StrParamText;
using qrv::stInteger;
using qrv::stString;

namespace {

using qrv::otObjectList;
using qrv::otConnection;
using qrv::otRelation;
using qrv::otProgram;
using qrv::otResourceParam;
// Types this module declares carry the information word 1 in the high half.
constexpr Integer TypeInfo = 0x10000;
// Keeps the low 16 bits of a number and drops an information word: 0x10000 + 2773 masks back to
// 2773, the plain constant the switches below compare with. The numbers declared in sPerScript.h,
// up to 24052, fit under it.
constexpr Integer MemberNumberMask = 0xFFFF;

}  // namespace

// Hooks the module into the script engine. The two mapping events declare names, and the routing
// at the end sends reads and writes of those names to two member functions. A new name therefore
// needs both a declaration and a branch under the same number in the matching result or assignment
// function.
void TpmPersons::AssignScriptEvents() {
  OnMapConstant = [](plat::TObject*, const qrv::TAddConstProc& addConst) {
    addConst("Сотрудник_Заблокирован", "1", stInteger);
    addConst("Сотрудник_ВАрхиве", "2", stInteger);
  };
  OnMapIdentifiers = [this](plat::TObject*, const qrv::TMapTypeProc& mapType, const qrv::TMapIdentProc& mapIdent,
                            const qrv::TParamsProc& params, const qrv::TMapPRMProc& prm) {
    // The braces build a temporary that only refers to the four procedures, so it is valid just
    // for the duration of this call. The mapping methods must use it at once and not store it.
    MapScriptNames({mapType, mapIdent, params, prm});
  };
  RouteScriptMembers(this, &TpmPersons::ScriptResult, &TpmPersons::ScriptAssignment, MemberNumberMask);
}

// ---- declarations

void TpmPersons::MapScriptNames(const TScriptMapping& m) {
  // The order matters. A mapIdent call names no type, so a member belongs to the type opened by
  // the latest mapType call, and each step must open its own type before declaring members. The
  // subtypes come after the person type because they refer to it as their base.
  MapGlobalNames(m);
  MapPersonType(m);
  MapPersonSubtypes(m);
  MapObjectTypes(m);
  MapOtherTypes(m);
}

void TpmPersons::MapGlobalNames(const TScriptMapping& m) {
  const auto& [mapType, mapIdent, params, prm] = m;
  // Type 0 stands for the global scope. The names declared from here to the next mapType call come
  // back to ScriptResult with object type 0 and are answered by FunctionResult.
  mapType("", 0, -1);
  mapIdent("Анкеты", snModule, otPersonsModule, true, nullptr, nullptr);
  mapIdent("ВыбратьСотрудника", snSelect, stInteger, true, params({prm("Сотрудник", otPerson)}), nullptr);
  // Square brackets in a parameter's name mark it as one the script may omit. FunctionResult
  // checks the argument count before it reads this name.
  mapIdent("СотрудникПоТабНомеру", snByTabNumber, otPerson, true,
           params({prm("ТабельныйНомер", stInteger), prm("[ФИО]", stString)}), nullptr);
  mapIdent("СотрудникПоФИО", snByName, otPerson, true,
           params({prm("ФИО", stString), prm("[СоздатьЕслиНету = нет]", stInteger)}), nullptr);
  mapIdent("СоздатьСотрудника", snCreate, otPerson, true,
           params({prm("ТабельныйНомер", stInteger), prm("ФИО", stString), prm("[КСП]", otDepartmentCode)}), nullptr);
  // Result type 0 means the function returns nothing: the last three parameters are outputs, which
  // FunctionResult fills in place.
  mapIdent("РазбитьФИО", snSplitName, 0, true,
           params({prm("ФИО", stString), prm("Фамилия", stString), prm("Имя", stString), prm("Отчество", stString)}),
           nullptr);
  mapIdent("СоздатьТабельныйНомер", snTabNumber, otTabNumber, true,
           params({prm("Префикс", stString), prm("Номер", stInteger)}), nullptr);
  mapIdent("СоздатьДиалогЗвонков", snCallDialog, otCallDialog, true, nullptr, nullptr);
  mapIdent("Сотрудники", snCursor, otPersonCursor, true, nullptr, nullptr);
  mapIdent("СписокВыбранныхСотрудников", snSelected, 0, true, params({prm("Список", otObjectList)}), nullptr);

  mapType("МодульСотрудников", TypeInfo + otPersonsModule, -1);
  mapIdent("ПереоткрытьДанные", mmReopen, 0, true, nullptr, nullptr);
  // The fourth argument is the read-only flag. The three checks declared with false are the ones
  // AssignModule has a case for; making another member writable needs a case there too.
  mapIdent("УникальностьТабельныхНомеров", mmUniqueNumbers, stInteger, false, nullptr, nullptr);
  mapIdent("ПроверкаУникальностиФИОиДР", mmDuplicates, stInteger, false, nullptr, nullptr);
  mapIdent("ПроверкаПравНаПодразделение", mmDeptRights, stInteger, false, nullptr, nullptr);
  mapIdent("Подключение", mmConnection, otConnection, true, nullptr, nullptr);
  mapIdent("НачатьИзменения", mmBeginChanges, 0, true, nullptr, nullptr);
  mapIdent("ЗакончитьИзменения", mmEndChanges, 0, true, params({prm("Сохранить = да", stInteger)}), nullptr);
  mapIdent("ПреобразоватьКлючПД", mmConvertKey, stInteger, true, params({prm("Значение", stInteger)}), nullptr);
  mapIdent("Сотрудники", mmCursor, otPersonCursor, true, nullptr, nullptr);
  mapIdent("ВключитьШифрование", mmScrambling, stInteger, true, nullptr, nullptr);
}

void TpmPersons::MapPersonType(const TScriptMapping& m) {
  const auto& [mapType, mapIdent, params, prm] = m;
  // Builds a new parameter list on every call, so dated members do not share one. The date is
  // bracketed, so a script may leave it out.
  auto dated = [&] { return params({prm("[Дата]", otDate)}); };
  mapType("Сотрудник", otPerson, -1);
  mapIdent("КСП", pmCode, otDepartmentCode, false, nullptr, nullptr);
  mapIdent("Фамилия", pmSurName, stString, false, dated(), nullptr);
  mapIdent("Имя", pmFirstName, stString, false, dated(), nullptr);
  mapIdent("Отчество", pmPatronymic, stString, false, dated(), nullptr);
  mapIdent("Пол", pmSex, stString, false, nullptr, nullptr);
  mapIdent("ДатаРождения", pmBirthDate, otDate, false, nullptr, nullptr);
  mapIdent("Фото", pmPhoto, stInteger, false, nullptr, nullptr);
  mapIdent("ТабНомер", pmTabText, stString, false, nullptr, nullptr);
  mapIdent("ИмяКратко", pmShortName, stString, true, dated(), nullptr);
  mapIdent("ФИОНаоборот", pmReversedName, stString, true, dated(), nullptr);
  mapIdent("УволенНаДату", pmDismissed, stInteger, true, params({prm("Дата", otDate)}), nullptr);
  mapIdent("Подразделение", pmDepartmentText, stString, true, nullptr, nullptr);
  mapIdent("ФИО", pmFullName, stString, true, dated(), nullptr);
  mapIdent("ТН", pmTabNumber, otTabNumber, false, nullptr, nullptr);
  mapIdent("Параметр", pmParam, otResourceParam, false,
           params({prm("Идентификатор", stString), prm("Группа", stInteger), prm("[Дата]", otDate)}), nullptr);
  mapIdent("ИсторияПараметра", pmParamHistory, 0, true,
           params({prm("Идентификатор", stString), prm("История", otRelation), prm("Установить", stInteger),
                   prm("Группа", stInteger)}),
           nullptr);
  mapIdent("Отдел", pmDepartment, otDepartment, false, nullptr, nullptr);
  mapIdent("Опции", pmOptions, stInteger, false, nullptr, nullptr);
  mapIdent("ГенерироватьТабНомер", pmNewTabNumber, 0, true, params({prm("[Заменить = нет]", stInteger)}), nullptr);
  // Configured members: a member with a value type is writable, a dated one
  // takes the date.
  for (const TPersonMember& member : FCatalogue.Members())
    mapIdent(member.ShortName, member.Index, member.ABLType, member.DataType == 0,
             member.History ? dated() : nullptr, nullptr);
}

// Persons of subdivision type i travel as 2040 + i; entry 0 (no type) has
// none. A name the scripts cannot take or one taken already is left out.
void TpmPersons::MapPersonSubtypes(const TScriptMapping& m) {
  TComPtr<qrv::IDepartments> departs;
  TComPtr<qrv::IAnsiStrings> types;
  // Without the subdivision service or its list of types no subtype is declared, and scripts are
  // left with the base person type alone.
  if (!CheckInterface(departs) || !departs || !departs->GetDepartmentTypes(types) || !types) return;
  std::set<AnsiString> names;
  // The bound keeps otPerson + i inside the block of numbers set aside for person types, which
  // ScriptResult recognises with one IsPersonType test. Types beyond it get no script name.
  const Integer count = std::min<Integer>(types->Get_Count(), PersonTypeCount);
  for (Integer i = 1; i < count; ++i) {
    const AnsiString name = "Сотрудник_" + types->Get_Item(i);
    // The name is usable only if CheckABLName hands it back unchanged. The insert runs only for
    // such a name and fails for a repeated one, so the first of two equal names wins. A skipped
    // entry still uses up its index, so the numbers of later types do not shift.
    if (qrv::CheckABLName(name) != name || !names.insert(name).second) {
      LogPersons("The person type \"" + name + "\" is not given to scripts: not a usable name");
      continue;
    }
    // The last argument names the base type, where the other declarations here pass -1. No members
    // are declared for the subtype. Type 3 becomes otPerson + 3, and PersonFromText subtracts
    // otPerson again to get the kind 3.
    m.MapType(name, otPerson + i, otPerson);
  }
}

// Declares what the catalogue holds, so these type and member numbers are known only at run time.
// That is why ScriptResult and ScriptAssignment reach them through their default branch and not
// through a case.
void TpmPersons::MapObjectTypes(const TScriptMapping& m) {
  const auto& [mapType, mapIdent, params, prm] = m;
  std::set<AnsiString> names;
  for (const TObjectType& type : FCatalogue.Types()) {
    // A rejected type is skipped together with its properties. Declaring those anyway would attach
    // them to whichever type was opened before it.
    if (qrv::CheckABLName(type.ShortName) != type.ShortName || !names.insert(type.ShortName).second) {
      LogPersons("The built-in object type \"" + type.ShortName + "\" is not given to scripts: not a usable name");
      continue;
    }
    mapType(type.ShortName, type.Index, -1);
    // The catalogue keeps the properties of all types in one list, so it is scanned once per type
    // and filtered by the owner's index. Every property is declared writable, and one with a
    // history also takes an optional date.
    for (const TObjectProp& prop : FCatalogue.Props())
      if (prop.ObjType == type.Index)
        mapIdent(prop.ShortName, prop.Index, prop.ABLType, false,
                 prop.History ? params({prm("[Дата]", otDate)}) : nullptr, nullptr);
  }
}

void TpmPersons::MapOtherTypes(const TScriptMapping& m) {
  const auto& [mapType, mapIdent, params, prm] = m;
  mapType("КСП", TypeInfo + otDepartmentCode, -1);
  mapIdent("СписокСотрудников", cmPersonList, otObjectList, true, nullptr, nullptr);
  mapIdent("Численность", cmPersonCount, stInteger, true, nullptr, nullptr);

  mapType("ТабельныйНомер", otTabNumber, -1);
  mapIdent("Префикс", tmPrefix, stString, false, nullptr, nullptr);
  mapIdent("Номер", tmNumber, stInteger, false, nullptr, nullptr);
  mapIdent("Текст", tmText, stString, false, nullptr, nullptr);

  mapType("Подразделение", TypeInfo + otDepartment, -1);
  mapIdent("СоздатьСотрудника", dmCreatePerson, otPerson, true,
           params({prm("ТабельныйНомер", stInteger), prm("ФИО", stString)}), nullptr);

  // The call dialog is declared for the scripts that name it; its members
  // read empty and take nothing.
  auto forward = [&] { return params({prm("ДляПеренаправления", stInteger)}); };
  mapType("ДиалогЗвонков", TypeInfo + otCallDialog, -1);
  // One row per member. Rows with ReadOnly set and type 0 are methods without a result; Forward
  // adds the single integer parameter built by the lambda above.
  const struct {
    const char* Name;
    Integer Index;
    Integer Type;
    bool ReadOnly;
    bool Forward;
  } dialog[] = {{"Выполнить", 2740, 0, true, false},         {"УдалитьОбъект", 2741, 0, true, false},
                {"Номер", 2742, stString, false, true},      {"КСП", 2743, otDepartmentCode, false, false},
                {"Сотрудник", 2744, otPerson, false, true},  {"Место", 2745, stString, false, false},
                {"Информация", 2748, stString, false, true}, {"Заблокировать", 2749, 0, true, false},
                {"Разблокировать", 2750, 0, true, false},    {"Обработчик", 2751, otProgram, false, false},
                {"Режим", 2752, stInteger, false, false},    {"Группа", 2753, qrv::stObject, false, false},
                {"Направление", 2754, qrv::stObject, false, false},
                {"Участник", 2746, qrv::stObject, false, false}};
  for (const auto& d : dialog) mapIdent(d.Name, d.Index, d.Type, d.ReadOnly, d.Forward ? forward() : nullptr, nullptr);
  mapIdent("Тема", 2755, stString, false, params({prm("КакКонтакт", stInteger)}), nullptr);
  mapIdent("Содержание", 2756, stString, false, nullptr, nullptr);
  mapIdent("Состояние", 2747, stInteger, false, nullptr, nullptr);

  // The cursor's members are declared by the shared data manager code, with otPerson as the type
  // of its items. Reads of them go back to the same library through GetCursorImageResult in
  // ScriptResult.
  qrv::MapDataManCursorMethods("СписокСотрудников", mapType, mapIdent, params, prm, otPersonCursor, -1, otPerson);
}

// ---- results

void TpmPersons::ScriptResult(qrv::IProcessor* p, Integer index, Integer objType, Integer count) {
  // This test comes first because a person may arrive under the base type or any subtype number, a
  // range that the switch below does not list. Without it a subtype would fall through to
  // ObjectMember.
  if (IsPersonType(objType)) return PersonResult(p, index, count);
  switch (objType) {
    case 0: return FunctionResult(p, index, count);
    case otTabNumber: return TabNumberMember(p, index, false);
    case otPersonCursor: qrv::GetCursorImageResult(p, objType, index); return;
    case otCallDialog: p->ClearResult(); return;
    case otDepartmentCode: return CodeResult(p, index);
    case otDepartment: return DepartmentResult(p, index);
    case otPersonsModule: return ModuleResult(p, index);
    default: ObjectMember(p, objType, index, false);
  }
}

// Mirrors ScriptResult for writes. Types whose members are declared read-only, such as subdivision
// codes and subdivisions, have no case of their own here.
void TpmPersons::ScriptAssignment(qrv::IProcessor* p, Integer index, Integer objType, Integer count) {
  if (IsPersonType(objType)) return AssignPerson(p, index, count);
  switch (objType) {
    case otTabNumber: return TabNumberMember(p, index, true);
    case otCallDialog: return;
    case otPersonsModule: return AssignModule(p, index);
    default: ObjectMember(p, objType, index, true);
  }
}

void TpmPersons::FunctionResult(qrv::IProcessor* p, Integer index, Integer count) {
  switch (index) {
    // The cast selects the module's IProjectModule base before the pointer loses its type. With
    // several bases the address of the whole object could differ from the one an interface user
    // expects.
    case snModule: p->SetPtrResult(static_cast<qrv::IProjectModule*>(this)); return;
    case snSelect:
      // A watched call ends without a result, because evaluating a watch must not open a picker on
      // the client. The creating and switching functions below use the same guard to avoid
      // changing data.
      if (!WatchedCall(p)) p->SetIntResult(SelectPerson(p) ? 1 : 0);
      return;
    case snByTabNumber:
      p->SetPtrResult(AsPointer(PersonByTabNumber(static_cast<Integer>(p->GetIntParam(0)),
                                                  count > 1 ? StrParamText(p, 1) : AnsiString())));
      return;
    case snByName: {
      // The person is created only if the script asked for it and the call is not a watch. A
      // watched expression still searches, with mode 2 in place of 3, so it can show an existing
      // person without inserting a new one.
      const bool create = p->GetIntParam(1) != 0 && !p->GetWatching();
      p->SetPtrResult(AsPointer(FindOrCreatePerson(StrParamText(p, 0), -1, create ? 3 : 2, ScriptContext(this, p))));
      return;
    }
    case snCreate:
      if (!WatchedCall(p)) p->SetPtrResult(AsPointer(ScriptCreatePerson(p)));
      return;
    case snSplitName: {
      // The text is split before any output is written, so a script may pass the same variable as
      // the source and as one of the parts.
      const TFullName name = SplitFullName(StrParamText(p, 0));
      const AnsiString parts[3] = {name.SurName, name.FirstName, name.Patronymic};
      // Part i goes to argument i + 1, since argument 0 is the source text: the surname to 1, the
      // first name to 2, the patronymic to 3. An argument that yields no text object is skipped. A
      // part missing from the name overwrites its argument with an empty text.
      for (Integer i = 0; i < 3; ++i)
        if (qrv::TText* text = p->GetStrParam(i + 1)) text->Assign(parts[i]);
      return;
    }
    case snTabNumber: {
      // A tab number is a plain value packed into one integer. It travels in the pointer itself,
      // so there is no object behind it to register or free.
      qrv::TTabNumber number;
      number.SetStrPrefix(StrParamText(p, 0), FTabNumberChars);
      number.SetNumber(static_cast<Integer>(p->GetIntParam(1)));
      p->SetPtrResult(AsPointer(number.Value));
      return;
    }
    case snCallDialog: p->SetPtrResult(nullptr); return;
    case snCursor: p->SetPtrResult(SessionCursor(p)); return;
    case snSelected: return ListSelected(p);
    default: return;
  }
}

void TpmPersons::ModuleResult(qrv::IProcessor* p, Integer index) {
  switch (index) {
    case mmUniqueNumbers: p->SetBoolRes(plat::ToWordBool(FCheckUniqueNumbers)); return;
    case mmDuplicates: p->SetBoolRes(plat::ToWordBool(FCheckDuplicates)); return;
    case mmDeptRights: p->SetBoolRes(plat::ToWordBool(FCheckDeptRights)); return;
    case mmConnection: p->SetPtrResult(AsPointer(FqmMain->ServerID())); return;
    // Uses the configured key whether or not scrambling is switched on, and returns the value
    // unchanged if the module has no key.
    case mmConvertKey: p->SetIntResult(ConvertKey(static_cast<Integer>(p->GetIntParam(0)))); return;
    case mmCursor: p->SetPtrResult(SessionCursor(p)); return;
    case mmScrambling:
      // The result says whether the module is in the requested state, not whether this call
      // changed it. An administrator who asks for off while it is already off gets true and
      // nothing is rewritten; a user without the right gets false.
      if (!WatchedCall(p)) p->SetBoolRes(plat::ToWordBool(SwitchScrambling(p)));
      return;
    default: return;
  }
}

void TpmPersons::AssignModule(qrv::IProcessor* p, Integer index) {
  // In an assignment the value being assigned arrives in the processor's result slot. Any nonzero
  // number counts as true, so assigning 2 switches a check on.
  const bool value = p->GetIntResult() != 0;
  switch (index) {
    case mmUniqueNumbers: SetCheckUniqueNumbers(value); return;
    case mmDuplicates: SetCheckDuplicates(value); return;
    case mmDeptRights: SetCheckDeptRights(value); return;
    default: return;
  }
}

// Serves reads and writes, so both directions of a member stay side by side. The assign flag
// chooses which half runs.
void TpmPersons::TabNumberMember(qrv::IProcessor* p, Integer index, bool assign) {
  // The object pointer is the packed number itself, so this is a local copy. Changing it does not
  // affect the script's value until it is handed back at the end.
  qrv::TTabNumber number{AsKey(p->GetObj())};
  if (!assign) {
    switch (index) {
      case tmPrefix: p->GetStrResult()->Assign(number.StrPrefix(FTabNumberChars)); return;
      case tmNumber: p->SetIntResult(number.Number()); return;
      case tmText: p->GetStrResult()->Assign(number.StrValue(AnsiString(), 5)); return;
      default: return;
    }
  }
  switch (index) {
    case tmPrefix: number.SetStrPrefix(p->GetStrResult()->AsAnsiString(), FTabNumberChars); break;
    case tmNumber: number.SetNumber(static_cast<Integer>(p->GetIntResult())); break;
    case tmText: number.SetStrValue(p->GetStrResult()->AsAnsiString(), FTabNumberChars); break;
    default: return;
  }
  // Hands the changed number back as the script's current object; otherwise the edit would be lost
  // with the local copy. An unknown member returns earlier and leaves the object as it was.
  p->CheckObj(AsPointer(number.Value));
}

// The persons of a subdivision code's range of codes.
void TpmPersons::CodeResult(qrv::IProcessor* p, Integer index) {
  if (index != cmPersonList && index != cmPersonCount) return;
  TComPtr<qrv::IDepartments> departs;
  if (!CheckInterface(departs) || !departs) {
    if (index == cmPersonList) p->DisableWatch();
    return;
  }
  // Only the list is withheld from a watch, because building it creates and registers a new object
  // on each evaluation. The count just reads the table and stays available.
  if (index == cmPersonList && WatchedCall(p)) return;
  const Integer first = AsKey(p->GetObj());
  const Integer last = departs->LastDepartmentValue(first);
  // Held until the method returns, because from and to are row positions. If another thread
  // inserted or removed a row between finding the range and reading it, they would point at other
  // persons.
  qrv::TDataReadHold read(FssPersons);
  Integer from = 0, to = -1;
  // A failed lookup and an empty range both count as no persons. The ends are inclusive, so rows 4
  // to 6 give a count of 3.
  const bool any = FssPersons->GetInt32Range(first, last, from, to) && to >= from;
  if (index == cmPersonCount) {
    p->SetIntResult(any ? to - from + 1 : 0);
    return;
  }
  // The list belongs to the script, which frees it. The table is ordered by
  // subdivision code, so the count and the list are one range of it.
  auto* items = plat::Construct<qrv::TItems>();
  // Testing any in the loop condition keeps it from using positions of a failed lookup. A code
  // without persons still gives the script an empty list, not null.
  for (Integer r = from; any && r <= to; ++r) items->Add(AsPointer(FID->GetAsInteger(FssPersons->GetRecord(r))));
  p->RegisterObject(items);
  p->SetPtrResult(items);
}

void TpmPersons::DepartmentResult(qrv::IProcessor* p, Integer index) {
  if (index != dmCreatePerson || WatchedCall(p)) return;
  // The subdivision's own code becomes the new person's group. ScriptNewPerson reads the tab
  // number and the name from parameters 0 and 1, the positions in which this method declares them.
  p->SetPtrResult(AsPointer(ScriptNewPerson(p, DepartmentCode(AsKey(p->GetObj())))));
}

// ---- functions

// The client's object picker; a confirmed choice goes back into the
// argument.
bool TpmPersons::SelectPerson(qrv::IProcessor* p) {
  // A script running without a client session has nobody to ask, so the answer is false and the
  // argument stays as it was.
  TComPtr<qrv::IClientSession> session = p->GetSession();
  return session && PickScriptObject(p, GetContext(session.Get()), otPerson, StrGUID());
}

// With a name that gives a surname, the person must also bear that name.
Integer TpmPersons::PersonByTabNumber(Integer tabNum, const AnsiString& fullName) {
  const TFullName name = SplitFullName(fullName);
  const bool byName = !name.SurName.empty();
  // Holds off a scrambling switch from the encoding of the typed name to the last comparison;
  // otherwise keys encoded one way could be compared with rows stored the other way. Take it
  // before the table's read hold: following a changed stored switch takes the switch lock first
  // and the table locks second, and the reverse order here could deadlock.
  TSwitchShare share(*this);
  const AnsiString parts[3] = {name.SurName, name.FirstName, name.Patronymic};
  std::array<Integer, 3> keys{};
  // The comparison is made on stored keys, so stored names need not be decoded. A part absent from
  // the typed name keeps key 0 and is still compared: a name typed without a patronymic does not
  // match a person who has one stored.
  for (size_t i = 0; i < keys.size() && byName; ++i) keys[i] = parts[i].empty() ? 0 : StoredNameKey(i, parts[i]);
  qrv::TDataReadHold read(FssPersons);
  // Goes through the rows in table order and returns the first match. Where several persons share
  // a number, the name is what tells them apart.
  for (Integer r = 0; r < FssPersons->RecordCount(); ++r) {
    const void* rec = FssPersons->GetRecord(r);
    if (FTabNum->GetAsInteger(rec) != tabNum) continue;
    bool match = true;
    // Without a surname this loop does not run, match stays true and the number alone decides.
    for (size_t i = 0; i < keys.size() && match && byName; ++i) match = FNames[i]->GetAsInteger(rec) == keys[i];
    if (match) return FID->GetAsInteger(rec);
  }
  return 0;
}

// The key a name text is stored under: the book's key, mixed while
// personal data are scrambled; 0 for a text the book does not have.
Integer TpmPersons::StoredNameKey(size_t part, const AnsiString& text) {
  // The part index follows the order of FNames: 0 surname, 1 first name, 2 patronymic. The caller
  // should hold a TSwitchShare until it has used the key, since a switch in between would make the
  // key stale.
  TComPtr<qrv::IHandBook> book = FNames[part]->HandBook();
  const Integer key = book ? book->IDFromName(text) : 0;
  // Zero means that no entry was found and has to stay recognisable, so it is not passed through
  // the scrambler, which could turn it into an ordinary-looking key.
  return key == 0 ? 0 : EncodeNameKey(key);
}

Integer TpmPersons::ScriptCreatePerson(qrv::IProcessor* p) {
  TCodeParts group;
  // The code is the optional third argument. When it is absent or 0 the person goes to the
  // subdivision for new persons; otherwise the group consists of that single code.
  if (const Integer code = AsKey(p->GetPtrParam(2)); code != 0) {
    group.Values[0] = code;
    group.Count = 1;
  } else {
    group = NewPersonsGroup();
  }
  return ScriptNewPerson(p, group);
}

// Every person a script makes takes its sex from its patronymic, as a
// person made from a typed name does.
Integer TpmPersons::ScriptNewPerson(qrv::IProcessor* p, const TCodeParts& group) {
  // Both creating functions share these positions, the tab number in 0 and the name in 1.
  // Reordering the parameters in one declaration would break this method for it.
  const TFullName name = SplitFullName(StrParamText(p, 1));
  return InsertPerson(group, static_cast<Integer>(p->GetIntParam(0)), {name.SurName, name.FirstName, name.Patronymic},
                      ScriptContext(this, p), SexOfPatronymic(name.Patronymic));
}

// If the subdivision cannot be obtained its ID is 0, and MainCode turns that into a group with
// Count 0.
TCodeParts TpmPersons::NewPersonsGroup() { return MainCode(NewPersonsDepartmentID()); }

Integer TpmPersons::NewPersonsDepartmentID() {
  TComPtr<qrv::IDepartments> departs;
  if (!CheckInterface(departs) || !departs) return 0;
  return departs->CreateDepartment(NewPersonsDepartment, -1);
}

TCodeParts TpmPersons::MainCode(Integer departmentID) {
  TCodeParts group;
  TComPtr<qrv::IDepartments> departs;
  // An ID of 0 or an absent service gives a group with no codes, so callers must look at Count
  // before they rely on Values[0].
  if (departmentID == 0 || !CheckInterface(departs) || !departs) return group;
  group.Values[0] = departs->GetDepartmentInfo(departmentID, nullptr);
  group.Count = 1;
  return group;
}

// The session's cursor image of the person list.
plat::Pointer TpmPersons::SessionCursor(qrv::IProcessor* p) {
  TComPtr<qrv::IClientSession> session = p->GetSession();
  if (!session) return nullptr;
  qrv::TBookImage* image = nullptr;
  // The image is looked up for the session's context and its active section, so the same script
  // call can give different cursors as the user moves between sections.
  if (!FbmMain->CheckImage(GetContext(session.Get()), otPerson, session->GetActiveSectionID(), image)) return nullptr;
  // The dynamic cast only tests that the image is a cursor. What is returned is its TObject
  // address, so whoever takes the pointer back must cast to TObject first, as ListSelected does.
  return dynamic_cast<qrv::TCursorImage*>(image) ? static_cast<plat::TObject*>(image) : nullptr;
}

// The persons the session's list shows, into the script's list.
void TpmPersons::ListSelected(qrv::IProcessor* p) {
  auto* list = static_cast<qrv::TItems*>(p->GetPtrParam(0));
  // Two steps are needed because SessionCursor returns an untyped TObject address. Going straight
  // to TCursorImage could give a wrong address if TObject is not at its start.
  auto* cursor = static_cast<qrv::TCursorImage*>(static_cast<plat::TObject*>(SessionCursor(p)));
  if (!list) return;
  // Cleared before the cursor is checked, so a session without a person list leaves the script an
  // empty list and not the previous contents.
  list->Clear();
  if (!cursor) return;
  // The loop moves the session's own cursor, not a copy. The current key is kept and set again
  // afterwards so that the user's list returns to the person it stood on.
  const plat::NativeInt current = cursor->CurrentKey();
  // The list receives person keys packed into pointers, the same form in which single persons are
  // returned to scripts, so the entries own nothing.
  for (cursor->First(); !cursor->Eof(); cursor->Next()) list->Add(reinterpret_cast<plat::Pointer>(cursor->CurrentKey()));
  cursor->SetCurrentKey(current);
}

}  // namespace persons
