// What scripts see of the parameters module: constants naming the columns of
// a parameter list, the global functions for sets and shared values, and the
// members of sets ("НаборПараметров") and parameters ("ПараметрНастройки").
// A set and a parameter are passed to scripts as their keys.
#include "mParams.h"

#include "AnsiStrings.h"
#include "DataList.h"
#include "ParamObjects.h"
#include "ScriptArgs.h"
#include "ScriptNames.h"

#include <cmath>

namespace config {

using qrv::AsKey;
using qrv::AsPointer;
using qrv::StrParamText;

namespace param_script {

using qrv::stInteger;
using qrv::stString;

// Object types of other modules named in the declarations.
using qrv::otResourceParam;
using qrv::otDate;
using qrv::otRelation;
using qrv::otObjectList;
using qrv::otStringList;
using qrv::otProgram;
constexpr Integer otParamDialogList = 1230;
constexpr Integer otParamDialog = 1280;
constexpr Integer otParamWindow = 2062;
using qrv::DeclarationMark;

// Members of the global scope, of sets and of parameters.
enum TMember : Integer {
  mbCheckSet = 101, mbManager = 102, mbSharedParam = 103, mbSharedHistory = 104,
  mbCheckParams = 2790, mbSetupValue = 2791, mbParam = 2792, mbParamList = 2793, mbChildList = 2794,
  mbSetName = 2795, mbCheckSubSet = 2796,
  mbFirstField = 2784,
  mbParamText = 2883, mbParamValue = 2884, mbEdit = 2885, mbValueList = 2886,
  mbAddFromSet = 1231
};

Integer FieldScriptType(Integer field) {
  return field == pfName || field == pfShortName || field == pfCLSIDRef || field == pfEditMask ||
                 field == pfFieldName
             ? stString
             : stInteger;
}

}  // namespace param_script

void TpmParams::MapScriptConstants(const qrv::TAddConstProc& addConst) {
  using param_script::stInteger;
  for (Integer i = 0; i < ParamFieldCount; ++i)
    if (AnsiString(ParamFieldCaptions[i]) != ParamFieldNames[i])
      addConst(AnsiString("Сектор_") + ParamFieldCaptions[i], std::to_string(i), stInteger);
  addConst("Сектор_ТипДанных", std::to_string(pfDataType), stInteger);
  addConst("НаборПараметров_Точный", "0", stInteger);
  addConst("НаборПараметров_Родительский", std::to_string(qrv::ploAncestors), stInteger);
  addConst("НаборПараметров_Дочерний", std::to_string(qrv::ploDescendants), stInteger);
}

void TpmParams::MapScriptNames(const qrv::TMapTypeProc& mapType, const qrv::TMapIdentProc& mapIdent,
                               const qrv::TParamsProc& params, const qrv::TMapPRMProc& prm) {
  using namespace param_script;
  mapType("", 0, -1);
  mapIdent("ПроверитьНаборПараметров", mbCheckSet, otParamSet, true,
           params({prm("Путь", stString), prm("[СоздатьЕслиНет]", stInteger)}), nullptr);
  mapIdent("МенеджерПараметров", mbManager, otParamManager, true, nullptr, nullptr);
  mapIdent("ОбщийПараметр", mbSharedParam, otResourceParam, false,
           params({prm("Группа", stInteger), prm("Объект", stInteger), prm("Признак", 0), prm("[Дата]", otDate)}),
           nullptr);
  mapIdent("ИсторияОбщегоПараметра", mbSharedHistory, 0, true,
           params({prm("Группа", stInteger), prm("Объект", stInteger), prm("Признак", stString),
                   prm("Отношение", otRelation)}),
           nullptr);
  mapType("НаборПараметров", otParamSet, -1);
  mapIdent("ПроверитьПараметры", mbCheckParams, otRelation, true,
           params({prm("[Опции]", stInteger), prm("[Фильтр]", stInteger)}), nullptr);
  mapIdent("УстановочныйПараметр", mbSetupValue, otResourceParam, true, params({prm("Идентификатор", stString)}),
           nullptr);
  mapIdent("Параметр", mbParam, otParam, true, params({prm("Идентификатор", stString)}), nullptr);
  mapIdent("СписокПараметров", mbParamList, 0, true, params({prm("Список", otObjectList)}), nullptr);
  mapIdent("СписокВложенных", mbChildList, 0, true, params({prm("Список", otObjectList)}), nullptr);
  mapIdent("Наименование", mbSetName, stString, true, params({prm("[Полное]", stInteger)}), nullptr);
  mapIdent("ПроверитьНаборПараметров", mbCheckSubSet, otParamSet, true,
           params({prm("Путь", stString), prm("[СоздатьЕслиНет]", stInteger)}), nullptr);
  mapType("ПараметрНастройки", otParam, -1);
  mapIdent("ТекстПараметра", mbParamText, stString, true,
           params({prm("Значение", stInteger), prm("[РежимОтображения]", stInteger)}), nullptr);
  mapIdent("ЗначениеПараметра", mbParamValue, stInteger, true, params({prm("Значение", stString)}), nullptr);
  mapIdent("Редактировать", mbEdit, stInteger, true, params({prm("Значение", stInteger)}), nullptr);
  mapIdent("СписокЗначений", mbValueList, 0, true, params({prm("Список", otStringList)}), nullptr);
  for (Integer i = 0; i < ParamFieldCount; ++i)
    if (AnsiString(ParamFieldCaptions[i]) != ParamFieldNames[i])
      mapIdent(ParamFieldCaptions[i], mbFirstField + i, FieldScriptType(i), true, nullptr, nullptr);
  mapType("МенеджерПараметров", otParamManager, -1);
  mapType("СписокПараметров", DeclarationMark + otParamDialogList, -1);
  mapIdent("ДобавитьИзНабора", mbAddFromSet, 0, true,
           params({prm("Набор", otParamSet), prm("Рекурсивно", stInteger)}), nullptr);
  mapType("МенеджерПараметров", DeclarationMark + otParamManager, -1);
  mapIdent("ЗагрузитьПараметрыИзФайла", 2801, 0, true, params({prm("ИмяФайла", stString)}), nullptr);
  mapIdent("СохранитьПараметрыВФайл", 2802, 0, true, params({prm("ИмяФайла", stString)}), nullptr);
  mapIdent("ПользовательскийРежим", 2803, stInteger, false, nullptr, nullptr);
  mapType("ОкноПараметров", DeclarationMark + otParamWindow, -1);
  mapIdent("НаборПараметров", 2063, otParamSet, false, nullptr, nullptr);
  mapIdent("БазовыйУзел", 2064, otParamSet, false, nullptr, nullptr);
  mapIdent("ПроверкаНовогоНабораПараметров", 2065, otProgram, false, nullptr, nullptr);
  mapIdent("Привязка", 2066, stInteger, false, nullptr, nullptr);
}

// A shared parameter's name: its identifier as given, or a text turned into
// the identifier of the store of the object's database.
Integer TpmParams::ScriptNameID(qrv::IProcessor* processor, Integer objID) {
  switch (processor->GetParamType(2)) {
    case 1: return static_cast<Integer>(processor->GetIntParam(2));
    case 2: return static_cast<Integer>(std::lround(processor->GetFltParam(2)));
    case 4: return AsKey(processor->GetPtrParam(2));
    default: return SharedNameID(objID, StrParamText(processor, 2));
  }
}

void TpmParams::ScriptResult(qrv::IProcessor* processor, Integer index, Integer objType) {
  using namespace param_script;
  switch (objType) {
    case 0:
      switch (index) {
        case mbCheckSet:
          processor->SetPtrResult(AsPointer(FindParamSet(StrParamText(processor, 0), processor->GetIntParam(1) != 0)));
          return;
        case mbManager:
          processor->SetPtrResult(static_cast<qrv::IProjectModule*>(this));
          return;
        case mbSharedParam: {
          const Integer group = static_cast<Integer>(processor->GetIntParam(0));
          const Integer object = static_cast<Integer>(processor->GetIntParam(1));
          Integer usedDate = AsKey(processor->GetPtrParam(3));
          const Integer value =
              ReadSharedValue(group, object, ScriptNameID(processor, object), usedDate, usedDate);
          processor->SetPtrResult(AsPointer(value));
          processor->SetPtrParam(3, AsPointer(usedDate));
          return;
        }
        case mbSharedHistory:
          ExchangeHistoryByName(static_cast<Integer>(processor->GetIntParam(0)),
                                static_cast<Integer>(processor->GetIntParam(1)), StrParamText(processor, 2),
                                static_cast<qrv::IRelation*>(processor->GetPtrParam(3)), plat::WordTrue);
          return;
      }
      break;
    case otParamSet:
      ScriptParamSet(processor, index, AsKey(processor->GetObj()));
      return;
    case otParam:
      ScriptParam(processor, index, AsKey(processor->GetObj()));
      return;
  }
  // The parameter dialogs, the manager's members and the window's members
  // belong to the script processor; here they yield nothing.
  processor->ClearResult();
}

void TpmParams::ScriptParamSet(qrv::IProcessor* processor, Integer index, Integer setID) {
  using namespace param_script;
  switch (index) {
    case mbCheckParams: {
      TParamsContext* context = GetContext(processor->GetSession().Get());
      if (!context) break;
      qrv::TDataList* list = context->DefaultParams();
      list->Clear();
      FillParamList(processor->GetSession().Get(), setID, list, static_cast<Integer>(processor->GetIntParam(0)),
                    static_cast<Integer>(processor->GetIntParam(1)), true);
      list->SetOrder(AnsiString());
      processor->SetPtrResult(static_cast<qrv::IRelation*>(list));
      return;
    }
    case mbSetupValue:
      processor->SetPtrResult(AsPointer(GetSetupValue(setID, StrParamText(processor, 0))));
      return;
    case mbParam: {
      const AnsiString shortName = StrParamText(processor, 0);
      for (const TParamRecord& param : ParamsOfSet(setID))
        if (plat::AnsiSameText(param.ShortName, shortName)) {
          processor->SetPtrResult(AsPointer(param[pfID]));
          return;
        }
      break;
    }
    case mbParamList:
    case mbChildList: {
      auto* list = static_cast<qrv::IList*>(processor->GetPtrParam(0));
      if (!list) break;
      list->Clear();
      if (index == mbParamList)
        for (const TParamRecord& param : ParamsOfSet(setID)) list->Add(param[pfID]);
      else
        for (const TParamSetNode& child : ChildSets(setID)) list->Add(child.ID);
      return;
    }
    case mbSetName:
      qrv::SetTextResult(processor, GetParamSetName(setID, processor->GetIntParam(0) != 0 ? plat::WordTrue : plat::WordFalse));
      return;
    case mbCheckSubSet:
      processor->SetPtrResult(
          AsPointer(FindParamSet(SetPath(setID) + "\\" + StrParamText(processor, 0), processor->GetIntParam(1) != 0)));
      return;
  }
  processor->ClearResult();
}

void TpmParams::ScriptParam(qrv::IProcessor* processor, Integer index, Integer paramID) {
  using namespace param_script;
  TParamRecord param;
  const Integer field = index - mbFirstField;
  if (!FindParam(paramID, param)) {
    processor->ClearResult();
    return;
  }
  if (index == mbParamText || index == mbParamValue || index == mbEdit || index == mbValueList) {
    ScriptParamValue(processor, index, param);
    return;
  }
  if (field < 0 || field >= ParamFieldCount) {
    processor->ClearResult();
    return;
  }
  if (FieldScriptType(field) == stString) {
    plat::TVariant value;
    GetParamProperty(value, paramID, field);
    qrv::SetTextResult(processor, value.IsEmpty() ? AnsiString() : value.AsString());
    return;
  }
  processor->SetIntResult(field == pfDataType ? param.DataType() : param[field]);
}

// The members that work on a value of the parameter: its text, the value
// of a text, the editor and the values to pick from. The framework's object
// texts answer them, through the module that owns the parameter's type.
void TpmParams::ScriptParamValue(qrv::IProcessor* processor, Integer index, const TParamRecord& param) {
  using namespace param_script;
  qrv::TAnsiStrings pickList;
  qrv::TParamObjectInfo info;
  TComPtr<qrv::IClientSession> session = processor->GetSession();
  DescribeParamValue(param, session ? TProjectModule::GetContext(session.Get()) : nullptr,
                     index == mbParamValue || index == mbValueList ? 0 : processor->GetIntParam(0), &pickList, info);
  switch (index) {
    case mbParamText:
      qrv::SetTextResult(processor, qrv::GetParamObjectText(info, static_cast<Integer>(processor->GetIntParam(1)), 0));
      return;
    case mbParamValue:
      processor->SetIntResult(qrv::SetParamObjectText(info, StrParamText(processor, 0), nullptr));
      return;
    case mbEdit: {
      // A watch of the debugger only reads: it never opens an editor.
      if (processor->GetWatching()) break;
      const bool edited = qrv::EditParamObject(info, nullptr);
      processor->SetBoolRes(edited ? plat::WordTrue : plat::WordFalse);
      if (edited) processor->SetIntParam(0, info.ObjRef);
      return;
    }
    case mbValueList: {
      // A string list reaches the module as the foundation's list interface.
      auto* list = static_cast<qrv::IAnsiStrings*>(processor->GetPtrParam(0));
      if (!list) break;
      if (pickList.Count() == 0) qrv::GetParamObjectValues(info, &pickList);
      for (Integer i = 0; i < pickList.Count(); ++i) list->AddObjRef(pickList.Get(i), pickList.GetObjectValue(i));
      return;
    }
  }
  processor->ClearResult();
}

void TpmParams::ScriptSetResult(qrv::IProcessor* processor, Integer index, Integer objType) {
  if (objType != 0 || index != param_script::mbSharedParam) return;
  const Integer group = static_cast<Integer>(processor->GetIntParam(0));
  const Integer object = static_cast<Integer>(processor->GetIntParam(1));
  SetSharedValue(group, object, ScriptNameID(processor, object), AsKey(processor->GetPtrResult()),
                 AsKey(processor->GetPtrParam(3)));
}

}  // namespace config
