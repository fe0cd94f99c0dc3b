// The names the subdivisions module gives scripts: four list-flag
// constants, six functions, the object types "Подразделение" (a
// subdivision by identifier), "КСП" (by code) and "РедакторКСП", and one
// member per parameter column of the subdivisions. The members themselves
// are read and assigned in sDepMembers.cpp.
#include "mDepartments.h"

#include "DataMan.h"
#include "FieldKinds.h"
#include "IdentNames.h"
#include "ParamObjects.h"
#include "PrjObjects.h"
#include "ScriptArgs.h"
#include "ScriptNames.h"
#include "StrUtils.h"

namespace departs {

using qrv::AsKey;
using qrv::AsPointer;
using qrv::StrParamText;

namespace {

// Object types of script values the module takes or gives.
using qrv::otObjectList;
using qrv::otRelation;
using qrv::otDate;
using qrv::otResourceParam;
// "РедакторКСП": its number carries the type option 1 in the upper half;
// the result handlers see the lower half.
constexpr Integer CodeEditorType = 0x107F6;
constexpr Integer MemberNumberMask = 0xFFFF;

}  // namespace

void TpmDepartments::AssignScriptEvents() {
  OnMapConstant = [](plat::TObject*, const qrv::TAddConstProc& addConst) {
    addConst("Подразделения_ВключаяБазовое", "1", qrv::stInteger);
    addConst("Подразделения_Рекурсивно", "2", qrv::stInteger);
    addConst("Подразделения_ТолькоКонечные", "4", qrv::stInteger);
    addConst("Подразделения_ТолькоВидимые", "16", qrv::stInteger);
  };
  OnMapIdentifiers = [this](plat::TObject*, const qrv::TMapTypeProc& mapType, const qrv::TMapIdentProc& mapIdent,
                            const qrv::TParamsProc& params, const qrv::TMapPRMProc& prm) {
    MapScriptNames(mapType, mapIdent, params, prm);
  };
  RouteScriptMembers(this, &TpmDepartments::ScriptResult, &TpmDepartments::ScriptAssignment, MemberNumberMask);
}

void TpmDepartments::MapScriptNames(const qrv::TMapTypeProc& mapType, const qrv::TMapIdentProc& mapIdent,
                                    const qrv::TParamsProc& params, const qrv::TMapPRMProc& prm) {
  using qrv::stInteger;
  using qrv::stString;
  using qrv::otDepartment;
  using qrv::otDepartmentCode;
  mapType("", 0, -1);
  mapIdent("СоздатьПодразделение", snCreate, otDepartment, true,
           params({prm("Наименование", stString), prm("[РодительскоеПодразделение]", otDepartment)}), nullptr);
  mapIdent("ВыбратьПодразделение", snSelect, stInteger, true,
           params({prm("Подразделение", otDepartment), prm("[Список]", otObjectList)}), nullptr);
  mapIdent("КСППоКлючу", snByKeyNo, otDepartmentCode, true, params({prm("Ключ", stInteger)}), nullptr);
  mapIdent("КСППоОрганизации", snByOrganization, otDepartmentCode, true,
           params({prm("Организация", otOrganization)}), nullptr);
  mapIdent("КСППоКраткомуКоду", snByShortName, otDepartmentCode, true, params({prm("Код", stString)}), nullptr);
  mapIdent("КСППоПараметру", snByParam, otDepartmentCode, true,
           params({prm("Идентификатор", stString), prm("Значение", stInteger)}), nullptr);

  mapType("Подразделение", otDepartment, -1);
  mapIdent("КраткоеНаименование", smShortName, stString, false,
           params({prm("[ПолныйПуть=нет]", stInteger), prm("[ИмяРодителя=нет]", stInteger), prm("[Дата]", otDate)}),
           nullptr);
  mapIdent("ПолноеНаименование", smFullName, stString, false,
           params({prm("[БезПолногоПути=нет]", stInteger), prm("[БезИмениРодителя=нет]", stInteger),
                   prm("[Дата]", otDate)}),
           nullptr);
  mapIdent("Родитель", smParent, otDepartment, false, nullptr, nullptr);
  mapIdent("СписокВложенныхЭлементов", smChildren, otObjectList, true, params({prm("[ПараметрыВыбора]", stInteger)}),
           nullptr);
  mapIdent("Уровень", smLevel, stInteger, true, nullptr, nullptr);
  mapIdent("КСП", smCode, otDepartmentCode, false, params({prm("[Непосредственный]", stInteger)}), nullptr);
  mapIdent("Уволенные", smDismissed, stInteger, true, nullptr, nullptr);
  mapIdent("Параметр", smParam, otResourceParam, false, params({prm("Идентификатор", stString), prm("Дата", otDate)}),
           nullptr);
  mapIdent("Картинка", smImage, stInteger, false, nullptr, nullptr);
  mapIdent("ПараметрыОтдела", smOptions, stInteger, false, nullptr, nullptr);
  mapIdent("Доступ", smAccess, stInteger, false, params({prm("Пользователь", otUser)}), nullptr);
  mapIdent("ИсторияПараметра", smParamHistory, 0, true,
           params({prm("Идентификатор", stString), prm("История", otRelation), prm("Установить", stInteger)}),
           nullptr);
  mapIdent("ЧислоКодов", smCodeCount, stInteger, true, nullptr, nullptr);
  mapIdent("Коды", smCodePart, stInteger, false, params({prm("Индекс", stInteger)}), nullptr);
  mapIdent("КраткийКод", smShortCode, stString, false, nullptr, nullptr);
  mapIdent("ДатаОт", smFromDate, otDate, false, nullptr, nullptr);
  mapIdent("ДатаДо", smTillDate, otDate, false, nullptr, nullptr);
  mapIdent("Код", smCodeText, stString, true, nullptr, nullptr);
  MapParamFields(mapIdent);

  mapType("КСП", otDepartmentCode, -1);
  mapIdent("Наименование", cmName, stString, false,
           params({prm("Точное", stInteger), prm("Полное", stInteger), prm("[Дата]", otDate)}), nullptr);
  mapIdent("Значение", cmValue, stInteger, true, nullptr, nullptr);
  mapIdent("Организация", cmOrganization, otOrganization, false, params({prm("[Непосредственная]", stInteger)}),
           nullptr);
  mapIdent("Подразделение", cmDepartment, otDepartment, false, params({prm("Коды...", stInteger)}), nullptr);
  mapIdent("ВерхнееЗначение", cmLastCode, stInteger, true, nullptr, nullptr);
  mapIdent("Принадлежит", cmBelongs, stInteger, true, params({prm("КСП ...", otDepartmentCode)}), nullptr);
  mapIdent("Ключ", cmKeyNo, stInteger, false, nullptr, nullptr);
  mapIdent("Код", cmCodeText, stString, true, params({prm("[Форматированный]", stInteger)}), nullptr);
  mapIdent("ТипПодразделения", cmTypes, stInteger, false, nullptr, nullptr);
  mapIdent("КраткийКод", cmShortCode, stString, false, nullptr, nullptr);
  mapIdent("Родитель", cmParent, otDepartmentCode, true, nullptr, nullptr);
  mapIdent("Параметр", cmParam, otResourceParam, false, params({prm("Идентификатор", stString), prm("Дата", otDate)}),
           nullptr);
  mapIdent("Картинка", cmImage, stInteger, false, nullptr, nullptr);
  mapIdent("ПараметрыОтдела", cmOptions, stInteger, false, nullptr, nullptr);
  MapParamFields(mapIdent);

  mapType("РедакторКСП", CodeEditorType, -1);
  mapIdent("ПараметрыВидимы", emParamsVisible, stInteger, false, nullptr, nullptr);
}

// Each parameter column is a member numbered by its index in the table.
void TpmDepartments::MapParamFields(const qrv::TMapIdentProc& mapIdent) {
  for (qrv::TDataField* field : FParamFields) {
    const AnsiString name = qrv::CheckABLName(field->DisplayLabel().empty() ? field->FieldName() : field->DisplayLabel());
    if (!name.empty()) mapIdent(name, field->Index(), qrv::DataFieldScriptType(field), false, nullptr, nullptr);
  }
}

void TpmDepartments::ScriptResult(qrv::IProcessor* p, Integer index, Integer objType, Integer paramCount) {
  p->ClearResult();
  switch (objType) {
    case 0: FunctionResult(p, index); break;
    case qrv::otDepartment: DepartmentResult(p, index, AsKey(p->GetObj())); break;
    case qrv::otDepartmentCode: CodeResult(p, index, AsKey(p->GetObj()), paramCount); break;
    default: break;
  }
}

void TpmDepartments::ScriptAssignment(qrv::IProcessor* p, Integer index, Integer objType, Integer) {
  if (objType == qrv::otDepartment)
    AssignDepartment(p, index, AsKey(p->GetObj()));
  else if (objType == qrv::otDepartmentCode)
    AssignCode(p, index, AsKey(p->GetObj()));
}

// ---- module functions

void TpmDepartments::FunctionResult(qrv::IProcessor* p, Integer index) {
  // The two functions with effects never run for a debugger's watch.
  if ((index == snCreate || index == snSelect) && p->GetWatching()) {
    p->DisableWatch();
    return;
  }
  switch (index) {
    case snCreate: p->SetPtrResult(AsPointer(CreateDepartment(StrParamText(p, 0), AsKey(p->GetPtrParam(1))))); return;
    case snSelect: p->SetIntResult(SelectDepartment(p) ? 1 : 0); return;
    case snByKeyNo: {
      const auto keyNo = static_cast<Integer>(p->GetIntParam(0));
      p->SetPtrResult(AsPointer(FirstCode([&](const void* b) { return FKeyNo->GetAsInteger(b) == keyNo; })));
      return;
    }
    case snByOrganization: {
      const Integer org = AsKey(p->GetPtrParam(0));
      if (org != 0) p->SetPtrResult(AsPointer(FirstCode([&](const void* b) { return FName->GetAsInteger(b) == org; })));
      return;
    }
    case snByShortName: {
      const AnsiString text = StrParamText(p, 0);
      p->SetPtrResult(AsPointer(FirstCode([&](const void* b) { return FShortName->GetAsString(b) == text; })));
      return;
    }
    case snByParam: {
      qrv::TDataField* field = FindParamField(StrParamText(p, 0));
      const auto value = static_cast<Integer>(p->GetIntParam(1));
      if (field) p->SetPtrResult(AsPointer(FirstCode([&](const void* b) { return field->GetAsInteger(b) == value; })));
      return;
    }
  }
}

Integer TpmDepartments::FirstCode(const std::function<bool(const void*)>& match) {
  return FirstKey([this](const void* buffer) { return FTree->CodeOf(buffer); }, match);
}

// The parameter column whose caption or name is the name, normalised as
// the parameters service names columns.
qrv::TDataField* TpmDepartments::FindParamField(const AnsiString& name) const {
  const AnsiString fieldName = qrv::CheckFieldName(name);
  for (qrv::TDataField* field : FParamFields)
    if (plat::AnsiSameText(field->DisplayLabel(), name) || plat::AnsiSameText(field->FieldName(), fieldName))
      return field;
  return nullptr;
}

// The client's object picker for the script's session. A confirmed choice
// goes back into the first argument, and into an empty list as its item.
bool TpmDepartments::SelectDepartment(qrv::IProcessor* p) {
  TComPtr<qrv::IClientSession> session = p->GetSession();
  if (!session) return false;
  qrv::TParamObjectInfo info;
  info.Context = GetContext(session.Get());
  info.DataType = qrv::otDepartment;
  info.ObjRef = AsKey(p->GetPtrParam(0));
  info.SetGUIDInfo(StrGUID());
  auto* list = static_cast<qrv::TItems*>(p->GetPtrParam(1));
  if (!qrv::EditParamObject(info, list)) return false;
  p->SetPtrParam(0, AsPointer(static_cast<Integer>(info.ObjRef)));
  if (list && list->Count() == 0) list->Add(reinterpret_cast<plat::Pointer>(info.ObjRef));
  return true;
}

}  // namespace departs
