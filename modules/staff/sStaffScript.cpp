// The names the staff module gives scripts: a constant per category of
// positions and the three list options, the module functions and the
// types "Подразделение", "Назначение", "Должность", "МодульШтата",
// "Исполнение" (with a subtype per subdivision type) and "Сотрудник".
// Members that create rows or lists do nothing in a debugger's watch but
// switch it off. The members of movements, positions, renderings and
// persons are read and assigned in sStaffMembers.cpp.
#include "sStaffScript.h"

#include "AnsiStrings.h"
#include "CompPrj.h"
#include "DataReadHolds.h"
#include "DepartsX.h"
#include "IdentNames.h"
#include "ParamObjects.h"
#include "ParamServicesX.h"
#include "PrjObjects.h"
#include "ScriptArgs.h"

namespace staff {

using qrv::AsKey;
using qrv::AsPointer;
using qrv::otObjectList;
using qrv::stFloat;
using qrv::stInteger;
using qrv::stString;

namespace {

// Title under which MapScriptConstants looks up the book of categories. If no book answers to it,
// that method returns at once and adds no constants, the three list options included.
constexpr const char* CategoriesBook = "Категории должностей";
constexpr Integer otParamValue = qrv::otResourceParam;
constexpr Integer otDepartmentCode = 2773;

// Members that change rows, open a dialog or hand over a new list: a
// debugger's watch must not run them.
bool WatchUnsafe(Integer objType, Integer index) {
  // Type 0 stands for the module functions. fnStaff merely hands back the module's pointer, so a
  // watch may evaluate it; the others create or remove rows, draw a new key or open the selection
  // dialog.
  if (objType == 0) return index != fnStaff;
  // No exception is needed here: a member of a subdivision either builds a list object in
  // ListResult or inserts a position.
  if (objType == otDepartment) return true;
  if (objType == otAppointment) return index == amRenderings;
  if (IsRenderingType(objType)) return index == rmMovements || index == rmCreateMovement;
  if (IsPersonType(objType))
    return index == pmRenderingsOnDate || index == pmRenderingsInRange || index == pmCreateRendering;
  // Movements and the module object end up here, so a watch evaluates their members in the
  // ordinary way. A new member that writes rows or builds a list needs its own test above, or the
  // debugger will run it while merely displaying it.
  return false;
}

}  // namespace

// Connects the module to the script engine in three places: the constants, the names with their
// types, and the calls. The numbers given out with the names come back as the index of
// ScriptResult and ScriptAssignment, so a name and its switch case must change together.
void TpmStaff::AssignScriptEvents() {
  OnMapConstant = [this](plat::TObject*, const qrv::TAddConstProc& addConst) { MapScriptConstants(addConst); };
  OnMapIdentifiers = [this](plat::TObject*, const qrv::TMapTypeProc& mapType, const qrv::TMapIdentProc& mapIdent,
                            const qrv::TParamsProc& params, const qrv::TMapPRMProc& prm) {
    MapScriptNames(mapType, mapIdent, params, prm);
  };
  RouteScriptMembers(this, &TpmStaff::ScriptResult, &TpmStaff::ScriptAssignment, MemberNumberMask);
}

// A category becomes a constant named "Кат_" plus its title as CheckABLName returns it, and its
// value is the entry's reference written as text: an entry with reference 7 yields "7". Renaming a
// category in the book therefore renames the constant that scripts use.
void TpmStaff::MapScriptConstants(const qrv::TAddConstProc& addConst) {
  TComPtr<qrv::IBookManager> books;
  TComPtr<qrv::IHandBook> categories;
  if (!CheckInterface(books) || !books || !books->GetHandBook(CategoriesBook, categories) || !categories) return;
  TComPtr<qrv::IAnsiStrings> entries(plat::Construct<qrv::TAnsiStringsAdapter>());
  categories->MatchList(entries.Get(), AnsiString(), plat::WordFalse);
  for (Integer i = 0; i < entries->Get_Count(); ++i)
    addConst("Кат_" + qrv::CheckABLName(entries->Get_Item(i)), std::to_string(entries->Get_ObjRef(i)), stInteger);
  // DepartmentResult passes a list's first argument on unchanged as its options, so these numbers
  // have to agree with what the GetDepartment functions expect there.
  addConst("Исполнения_Снятые", "1", stInteger);
  addConst("Исполнения_НеЗакрытые", "2", stInteger);
  addConst("Подразделения_Все", "3", stInteger);
}

// Order matters throughout: the mapIdent calls after a mapType belong to that type. A line moved
// under another type would have its number read by that type's switch. The same name may appear
// under several types, as "СоздатьДолжность" does for the module functions and for a subdivision.
// Square brackets in a parameter name mark it as optional.
void TpmStaff::MapScriptNames(const qrv::TMapTypeProc& mapType, const qrv::TMapIdentProc& mapIdent,
                              const qrv::TParamsProc& params, const qrv::TMapPRMProc& prm) {
  // The empty name with type 0 opens the group of functions called without an object; ScriptResult
  // sends type 0 to FunctionResult.
  mapType("", 0, -1);
  mapIdent("СоздатьДолжность", fnCreateAppointment, otAppointment, true,
           params({prm("Наименование", stString), prm("[Подразделение]", otDepartment),
                   prm("[ОтключитьПроверкуДублирования]", stInteger)}),
           nullptr);
  mapIdent("СоздатьИсполнение", fnCreateRendering, otRendering, true,
           params({prm("Должность", otAppointment), prm("Сотрудник", otPerson), prm("Дата", otDate),
                   prm("[Документ]", otDocument), prm("[Режим]", stInteger)}),
           nullptr);
  // The result tells only whether a choice was made. The chosen rendering comes back through the
  // parameter itself, which FunctionResult overwrites.
  mapIdent("ВыбратьИсполнение", fnSelectRendering, stInteger, true, params({prm("Исполнение", otRendering)}), nullptr);
  mapIdent("Штат", fnStaff, otStaffModule, true, nullptr, nullptr);
  mapIdent("СоздатьФЗПДолжности", fnNewSalaryBase, otRendering, true, nullptr, nullptr);
  mapIdent("УдалитьНазначение", fnRemoveMovement, 0, true,
           params({prm("Назначение", otRendHistory), prm("Параметры", stInteger)}), nullptr);

  // The options come before the dates, so DepartmentResult reads the options from parameter 0 and
  // the dates from 1 and 2. The lambda builds a fresh parameter list for each of the three members
  // that use it.
  const auto periodParams = [&] {
    return params({prm("[Параметры]", stInteger), prm("[НачальнаяДата]", otDate), prm("[КонечнаяДата]", otDate)});
  };
  mapType("Подразделение", otDepartment + TypeOption, -1);
  mapIdent("СписокДолжностей", dmAppointments, otObjectList, true, params({prm("[Параметры]", stInteger)}), nullptr);
  mapIdent("СписокИсполнений", dmRenderings, otObjectList, true, periodParams(), nullptr);
  mapIdent("СписокСотрудников", dmPersons, otObjectList, true, periodParams(), nullptr);
  mapIdent("СписокНазначений", dmMovements, otObjectList, true, periodParams(), nullptr);
  // The title is typed like the stored column, because the subdivision's member writes the
  // argument straight into that column as a key. The module function of the same name takes the
  // title as text instead.
  const Integer titleType = qrv::DataFieldScriptType(FApp.Name);
  mapIdent("СоздатьДолжность", dmCreateAppointment, otAppointment, true, params({prm("Должность", titleType)}),
           nullptr);

  // DataSetMapType opens the type from the table, and the calls after it add members to that same
  // type. The positions below are mapped in the same way.
  qrv::DataSetMapType(mapType, mapIdent, params, FssRendHistory, otRendHistory, "Назначение");
  mapIdent("Следующее", hmNext, otRendHistory, true, nullptr, nullptr);
  // The fourth argument is false for a member that a script may also assign to, and true for one
  // that can only be read or called.
  mapIdent("Параметр", hmParam, otParamValue, false, params({prm("Идентификатор", stString), prm("[Дата]", otDate)}),
           nullptr);
  mapIdent("Основное", hmMain, stInteger, false, params({prm("Дата", otDate)}), nullptr);
  mapIdent("Окончание", hmEnd, otDate, true, nullptr, nullptr);
  mapIdent("Предыдущее", hmPrior, otRendHistory, true, nullptr, nullptr);

  qrv::DataSetMapType(mapType, mapIdent, params, FssAppointments, otAppointment, "Должность");
  mapIdent("СписокИсполнений", amRenderings, otObjectList, true,
           params({prm("НачальнаяДата", otDate), prm("КонечнаяДата", otDate)}), nullptr);
  mapIdent("Параметр", amParam, otParamValue, false, params({prm("Идентификатор", stString), prm("[Дата]", otDate)}),
           nullptr);
  mapIdent("Наименование", amName, stString, false, nullptr, nullptr);
  mapIdent("ЧислоСтавок", amRateCount, stFloat, false, params({prm("[Дата]", otDate)}), nullptr);

  mapType("МодульШтата", otStaffModule + TypeOption, -1);
  mapIdent("ПереоткрытьДанные", smReopen, 0, true, nullptr, nullptr);
  mapIdent("ИспользоватьПростоеПеремещение", smSimpleHistory, stInteger, false, nullptr, nullptr);
  mapIdent("Подключение", smConnection, qrv::otConnection, true, nullptr, nullptr);
  mapIdent("КСПСправочника", smOrgTypeCls, otDepartmentCode, false, nullptr, nullptr);
  // Reads as 0 in ModuleResult, and ModuleAssignment has no case for it, so assigning a value
  // changes nothing.
  mapIdent("ИспользоватьКЭШ", smUseCache, stInteger, false, nullptr, nullptr);
  mapIdent("НачатьИзменения", smBeginChanges, 0, true, nullptr, nullptr);
  mapIdent("ЗакончитьИзменения", smEndChanges, 0, true, params({prm("[Сохранить = да]", stInteger)}), nullptr);
  mapIdent("ИсторияПодразделений", smDepartHistory, stInteger, false, nullptr, nullptr);

  mapType("Исполнение", otRendering, -1);
  // Has to run before the subtypes are mapped, while "Исполнение" is still the current type, since
  // the method opens no type itself.
  MapRenderingMembers(mapIdent, params, prm);
  TComPtr<qrv::IDepartments> departs;
  TComPtr<qrv::IAnsiStrings> types;
  // Subtypes start at index 1, because index 0 would give the number of "Исполнение" itself. Type
  // 3, for instance, becomes otRendering + 3 with otRendering as its parent. The bound of 20
  // limits the numbers to otRendering + 19. Without the departments module the plain type is still
  // available.
  if (CheckInterface(departs) && departs && departs->GetDepartmentTypes(types) && types)
    for (Integer i = 1; i < types->Get_Count() && i < 20; ++i)
      mapType("Исполнение_" + types->Get_Item(i), otRendering + i, otRendering);

  mapType("Сотрудник", otPerson + TypeOption, -1);
  MapPersonMembers(mapIdent, params, prm);
}

void TpmStaff::MapRenderingMembers(const qrv::TMapIdentProc& mapIdent, const qrv::TParamsProc& params,
                                   const qrv::TMapPRMProc& prm) {
  const auto dateParam = [&] { return params({prm("[Дата]", otDate)}); };
  const auto rangeParams = [&] { return params({prm("[НачальнаяДата]", otDate), prm("[КонечнаяДата]", otDate)}); };
  mapIdent("Сотрудник", rmPerson, otPerson, false, nullptr, nullptr);
  mapIdent("Должность", rmAppointment, otAppointment, true, dateParam(), nullptr);
  mapIdent("КСП", rmCode, otDepartmentCode, true, dateParam(), nullptr);
  // There is no result: the script supplies the list object as the third argument.
  mapIdent("ПолучитьСписокПараметров", rmParamList, 0, true,
           params({prm("НачальнаяДата", stFloat), prm("КонечнаяДата", stFloat), prm("СписокПараметров", otObjectList),
                   prm("ДобавитьПредыдущийПараметр", stInteger)}),
           nullptr);
  mapIdent("НачальнаяДата", rmFirstDate, otDate, false, nullptr, nullptr);
  mapIdent("КонечнаяДата", rmLastDate, otDate, false, nullptr, nullptr);
  mapIdent("ЧислоСтавок", rmRateCount, stFloat, false, nullptr, nullptr);
  mapIdent("ДокументПриема", rmFirstDoc, otDocument, false, nullptr, nullptr);
  mapIdent("ДокументСнятия", rmLastDoc, otDocument, false, nullptr, nullptr);
  mapIdent("СписокНазначений", rmMovements, otObjectList, true, rangeParams(), nullptr);
  mapIdent("НазначениеНаДату", rmMovementOnDate, otRendHistory, true, params({prm("Дата", otDate)}), nullptr);
  mapIdent("Окончание", rmFinalDate, otDate, false, nullptr, nullptr);
  mapIdent("Основное", rmMain, stInteger, false, params({prm("Дата", otDate)}), nullptr);
  mapIdent("Параметр", rmParam, otParamValue, false, params({prm("Идентификатор", stString), prm("[Дата]", otDate)}),
           nullptr);
  mapIdent("СоздатьНазначение", rmCreateMovement, otRendHistory, true,
           params({prm("Должность", otAppointment), prm("Дата", otDate), prm("Документ", otDocument),
                   prm("Режим", stInteger)}),
           nullptr);
}

// Relies on the caller having just opened "Сотрудник". Whether the dates are optional differs from
// member to member, so the brackets here must match what PersonResult accepts.
void TpmStaff::MapPersonMembers(const qrv::TMapIdentProc& mapIdent, const qrv::TParamsProc& params,
                                const qrv::TMapPRMProc& prm) {
  const auto rangeParams = [&] { return params({prm("[НачальнаяДата]", otDate), prm("[КонечнаяДата]", otDate)}); };
  mapIdent("ИсполненияЗаПериод", pmRenderingsInRange, otObjectList, true, rangeParams(), nullptr);
  mapIdent("ИсполненияНаДату", pmRenderingsOnDate, otObjectList, true,
           params({prm("Дата", otDate), prm("[Опции]", stInteger)}), nullptr);
  mapIdent("ИсполнениеНаДату", pmRenderingOnDate, otRendering, true,
           params({prm("Дата", otDate), prm("[Режим]", stInteger), prm("[Должность]", otAppointment)}), nullptr);
  mapIdent("НазначенияЗаПериод", pmMovementsInRange, otObjectList, true, rangeParams(), nullptr);
  mapIdent("НазначениеНаДату", pmMovementOnDate, otRendHistory, true, params({prm("Дата", otDate)}), nullptr);
  mapIdent("Должность", pmAppointment, otAppointment, true, params({prm("Дата", otDate)}), nullptr);
  mapIdent("СоздатьИсполнение", pmCreateRendering, otRendering, true,
           params({prm("[Должность]", otAppointment), prm("[Дата]", otDate), prm("[Документ]", otDocument),
                   prm("[Режим]", stInteger), prm("[ЧислоСтавок]", stFloat), prm("[НоваяИстория]", stInteger)}),
           nullptr);
}

// ---- reading and assigning

void TpmStaff::ScriptResult(qrv::IProcessor* p, Integer index, Integer objType, Integer paramCount) {
  // Tested before anything else, so that an unsafe member has no effect under a watch. The watch
  // is switched off and no result is set.
  if (WatchUnsafe(objType, index) && p->GetWatching()) {
    p->DisableWatch();
    return;
  }
  // Scripts carry rows as keys packed into pointers, and AsKey unpacks them. The module object is
  // the exception, being a real interface pointer, which is why ModuleResult is not given obj.
  const Integer obj = AsKey(p->GetObj());
  // Renderings and persons are recognised by a test rather than by one number, because a rendering
  // may arrive under a subtype number such as otRendering + 3. A type without a branch gets a
  // cleared result.
  if (objType == 0)
    FunctionResult(p, index);
  else if (IsRenderingType(objType))
    RenderingResult(p, index, obj);
  else if (IsPersonType(objType))
    PersonResult(p, index, obj, paramCount);
  else if (objType == otRendHistory)
    MovementResult(p, index, obj);
  else if (objType == otAppointment)
    AppointmentResult(p, index, obj, paramCount);
  else if (objType == otDepartment)
    DepartmentResult(p, index, obj);
  else if (objType == otStaffModule)
    ModuleResult(p, index);
  else
    p->ClearResult();
}

void TpmStaff::ScriptAssignment(qrv::IProcessor* p, Integer index, Integer objType, Integer paramCount) {
  // Functions, subdivisions and persons have no branch because all their members are mapped as not
  // assignable.
  const Integer obj = AsKey(p->GetObj());
  if (IsRenderingType(objType))
    RenderingAssignment(p, index, obj);
  else if (objType == otRendHistory)
    MovementAssignment(p, index, obj);
  else if (objType == otAppointment)
    AppointmentAssignment(p, index, obj, paramCount);
  else if (objType == otStaffModule)
    ModuleAssignment(p, index);
}

// ---- module functions

void TpmStaff::FunctionResult(qrv::IProcessor* p, Integer index) {
  // The smart pointer keeps the session alive for the whole call. The context may be null, so code
  // that uses it directly has to test it first.
  TComPtr<qrv::IClientSession> session = p->GetSession();
  TStaffContext* context = SessionContext(session.Get());
  const auto key = [p](Integer i) { return AsKey(p->GetPtrParam(i)); };
  switch (index) {
    case fnCreateAppointment:
      // The script's flag switches the duplicate check off while the argument of CreateAppointment
      // switches it on, hence the comparison: 0 passes true, 1 passes false.
      p->SetPtrResult(AsPointer(CreateAppointment(qrv::StrParamText(p, 0), context, key(1), p->GetIntParam(2) == 0)));
      return;
    case fnCreateRendering:
      // The -1 stands where RemoveMovementByScript passes an existing rendering: here there is
      // none yet. The script's arguments are position, person, date, document and mode, in that
      // order.
      p->SetPtrResult(AsPointer(ChangeRendHistory(context, key(0), key(1), -1, key(2), 0, 0, key(3),
                                                  static_cast<Integer>(p->GetIntParam(4)))));
      return;
    case fnSelectRendering: {
      qrv::TParamObjectInfo info;
      info.Context = context;
      info.DataType = otRendering;
      info.ObjRef = key(0);
      info.SetGUIDInfo(StrGUID());
      // Without a context no dialog opens and the result is 0. The dialog starts from the
      // rendering passed in, and on cancel the script's variable keeps its value.
      const bool chosen = context && qrv::EditParamObject(info, nullptr);
      if (chosen) p->SetPtrParam(0, AsPointer(static_cast<Integer>(info.ObjRef)));
      p->SetIntResult(chosen ? 1 : 0);
      return;
    }
    // The cast selects the IProjectModule base, whose address need not equal that of this when a
    // class has several bases.
    case fnStaff: p->SetPtrResult(static_cast<qrv::IProjectModule*>(this)); return;
    // Yields a key from the renderings table; no row is inserted here.
    case fnNewSalaryBase: p->SetPtrResult(AsPointer(FssRenderings->GenerateKey())); return;
    case fnRemoveMovement: p->ClearResult(); return RemoveMovementByScript(context, key(0));
    default: p->ClearResult(); return;
  }
}

// A movement of a rendering that other modules use stays: their error
// reaches the script before anything is removed.
void TpmStaff::RemoveMovementByScript(TStaffContext* context, Integer historyID) {
  THistRow row;
  // A movement that cannot be read, or one without a rendering, is passed over silently, so the
  // script sees no error.
  if (!ReadHistoryRow(historyID, row) || row.RenderingID == 0) return;
  CheckRenderingUnused(context ? context->Session() : nullptr, row.RenderingID);
  // The movement is identified by its rendering and its date, not by historyID, which is why the
  // row had to be read first.
  ChangeRendHistory(context, 0, GetRenderingPerson(row.RenderingID), row.RenderingID, row.UsedDate, 0,
                    RemoveMovement, 0, 0);
}

// ---- "Подразделение"

void TpmStaff::DepartmentResult(qrv::IProcessor* p, Integer index, Integer id) {
  TComPtr<qrv::IClientSession> session = p->GetSession();
  TStaffContext* context = SessionContext(session.Get());
  // A lambda, so the dates are read only in the branches whose members declare them.
  const auto date = [p](Integer i) { return AsKey(p->GetPtrParam(i)); };
  const auto options = static_cast<Integer>(p->GetIntParam(0));
  switch (index) {
    case dmAppointments: return ListResult(p, GetDepartmentAppointments(context, id, options));
    case dmRenderings: return ListResult(p, GetDepartmentRenderings(context, id, date(1), date(2), options));
    case dmPersons: return ListResult(p, GetDepartmentPersons(context, id, date(1), date(2), options));
    case dmMovements: return ListResult(p, GetDepartmentRendHistories(context, id, date(1), date(2), options));
    case dmCreateAppointment: {
      void* rec = FssAppointments->CreateRecord(context);
      // The key already exists once the record is created. It is taken before the insertion, while
      // the record still belongs to this code.
      const Integer key = FApp.ID->GetAsInteger(rec);
      FApp.UnitID->SetAsInteger(rec, id);
      FApp.Name->SetAsInteger(rec, AsKey(p->GetPtrParam(0)));
      if (!FssAppointments->InsertRecordWithLock(rec, context)) {
        // A record that was refused never entered the table and must be released here, before
        // NotStored reports the error.
        FssAppointments->DisposeRecord(rec);
        NotStored(FssAppointments);
      }
      p->SetPtrResult(AsPointer(key));
      return;
    }
    default: p->ClearResult(); return;
  }
}

// The list belongs to the script, which frees it.
void TpmStaff::ListResult(qrv::IProcessor* p, const TKeys& keys) {
  // The items hold keys, not addresses: keys 12 and 15 give two pointers with those values, which
  // must never be dereferenced. No keys give an empty list rather than null.
  auto* items = plat::Construct<qrv::TItems>();
  for (const Integer key : keys) items->Add(AsPointer(key));
  p->RegisterObject(items);
  p->SetPtrResult(items);
}

// ---- "МодульШтата"

void TpmStaff::ModuleResult(qrv::IProcessor* p, Integer index) {
  TComPtr<qrv::IClientSession> session = p->GetSession();
  TStaffContext* context = SessionContext(session.Get());
  switch (index) {
    case smReopen:
    case smBeginChanges:
    // These three can be called but do nothing. They are mapped with result type 0, so no result
    // is set.
    case smEndChanges: return;
    case smSimpleHistory: p->SetIntResult(context && context->SimpleHistory() ? 1 : 0); return;
    case smConnection: p->SetPtrResult(AsPointer(FqmMain ? FqmMain->ServerID() : 0)); return;
    case smOrgTypeCls: p->SetPtrResult(AsPointer(context ? context->OrgTypeCls() : 0)); return;
    case smUseCache: p->SetIntResult(0); return;
    case smDepartHistory: p->SetBoolRes(plat::ToWordBool(UseDepartHistory())); return;
    default: p->ClearResult(); return;
  }
}

// The value being assigned arrives in the processor's result slot, hence GetIntResult and
// GetPtrResult instead of parameters. The simple history flag and the classifier go to the
// session's context and are dropped when there is none, whereas the department history flag is set
// on the module itself and needs no context.
void TpmStaff::ModuleAssignment(qrv::IProcessor* p, Integer index) {
  TComPtr<qrv::IClientSession> session = p->GetSession();
  TStaffContext* context = SessionContext(session.Get());
  switch (index) {
    case smSimpleHistory:
      if (context) context->SetSimpleHistory(p->GetIntResult() != 0);
      return;
    case smOrgTypeCls:
      if (context) context->SetOrgTypeCls(AsKey(p->GetPtrResult()));
      return;
    case smDepartHistory: SetUseDepartHistory(p->GetIntResult() != 0); return;
    default: return;
  }
}

}  // namespace staff
