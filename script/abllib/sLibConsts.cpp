// Named constants the utility module adds to every script: fixed flags and
// sizes, then the parameters of the configuration's constants group, so
// that administrators can give programs named values without changing them.
#include "FormatText.h"
#include "ParamObjects.h"
#include "ParamsX.h"
#include "CompPrj.h"
#include "StringsX.h"
#include "sLibCall.h"

namespace abllib {

namespace {

// Supplies script constants through the add callback, each as a name, a value in text form and a
// kind. The fixed table goes first and needs nothing else; then the parameters of one named group
// are read row by row into TConstParam. A float or text parameter gives one constant, whose value
// is worked out with a string store. Another parameter gives either its initial number or, if it
// keeps a list of values, constants built by AddValueLines from the list's lines.
struct TFixedConst {
  const char* Name;
  const char* Value;
};

// The hierarchy values are separate bits, so a sum such as 1 + 4 = 5 can be taken apart again.
constexpr TFixedConst FixedConsts[] = {
    {"Пропись_ДеньгиБезКопеек", "0"},
    {"Пропись_ДеньгиСКопейками", "1"},
    {"Пропись_МужскойРод", "2"},
    {"Пропись_СреднийРод", "3"},
    {"Пропись_ЖенскийРод", "4"},
    {"Пропись_ДеньгиБезНулевыхКопеек", "5"},
    {"Пропись_ДробнаяЧасть", "8"},
    {"Иерархия_ВключаяБазовый", "1"},
    {"Иерархия_Рекурсивно", "2"},
    {"Иерархия_ТолькоКонечные", "4"},
    {"Иерархия_ТолькоГруппы", "8"},
    {"ВсплывающееСообщение_Информация", "1"},
    {"ВсплывающееСообщение_Предупреждение", "2"},
    {"ВсплывающееСообщение_Ошибка", "3"},
    {"Размер_1Кб", "1024"},
    {"Размер_1Мб", "1048576"},
    {"Размер_1Гб", "1073741824"},
};

// The group is looked up by this name; a configuration without it gets the fixed constants alone.
constexpr const char* ConstGroup = "Константы конфигурации";
// The kind passed to add beside the text, telling a number from a string.
constexpr Integer NumberConst = 1, TextConst = 0;

// Columns of the parameter list the constants read.
enum : Integer { pcID = 0, pcShortName = 2, pcDataType = 3, pcEditStyle = 5, pcInitial = 7, pcAttributes = 8, pcFieldType = 30 };
constexpr Integer AttrConfigString = 1 << 1;  // the value is a configuration string
constexpr Integer FloatField = 2, StringField = 3;
constexpr Integer NamedValues = 5, NumberedValues = 15, BitValues = 16;

struct TConstParam {
  Integer ID = 0;
  AnsiString ShortName;
  Integer DataType = 0;
  Integer EditStyle = 0;
  Integer Initial = 0;
  Integer Attributes = 0;
  Integer FieldType = 0;
};

// Reads the relation's current row, so the caller must set the record index first.
TConstParam ReadParam(qrv::IRelation* list) {
  const auto i = [&](Integer column) { return list->Get_Sector(column)->Get_AsInteger(); };
  TConstParam param;
  param.ID = i(pcID);
  param.ShortName = list->Get_Sector(pcShortName)->Get_AsString();
  param.DataType = i(pcDataType);
  param.EditStyle = i(pcEditStyle);
  param.Initial = i(pcInitial);
  param.Attributes = i(pcAttributes);
  param.FieldType = i(pcFieldType);
  return param;
}

// The constants of a parameter that keeps a list of values: named values,
// numbered lines or bit flags, by the type stored with the parameter.
void AddValueLines(const TConstParam& param, const AnsiString& text, const qrv::TAddConstProc& add) {
  qrv::TAnsiStrings lines;
  lines.SetText(text);
  for (Integer i = 0; i < lines.Count(); ++i) {
    const AnsiString prefix = param.ShortName + "_";
    switch (param.DataType) {
      // For a parameter Цвет the line Красный=7 gives Цвет_Красный with the value 7.
      case NamedValues: add(prefix + lines.Names(i), lines.ValueFromIndex(i), NumberConst); break;
      // The line's position is the value, counted from 0, so reordering the lines changes the
      // constants.
      case NumberedValues: add(prefix + lines[i], std::to_string(i), NumberConst); break;
      case BitValues: add(prefix + lines[i], std::to_string(int64_t{1} << (i % 32)), NumberConst); break;
    }
  }
}

}  // namespace

void TpmABLLib::MapScriptConstants(const qrv::TAddConstProc& add) {
  for (const TFixedConst& fixed : FixedConsts) add(fixed.Name, fixed.Value, NumberConst);
  TComPtr<qrv::IParamSettings> settings;
  // Returning here is no error: the fixed constants have been added already.
  if (!CheckInterface(settings) || !settings) return;
  const Integer group = settings->FindParamSet(ConstGroup, plat::WordFalse);
  TComPtr<qrv::IRelation> list;
  if (group == 0 || !settings->GetParamList(nullptr, group, list, 0, 0) || !list) return;
  for (Integer r = 0; r < list->Get_RecordCount(); ++r) {
    list->Set_RecordIndex(r);
    const TConstParam param = ReadParam(list.Get());
    // A stored type of -1 means the type has to be derived from the edit style.
    const Integer dataType = param.DataType == -1 ? qrv::DataTypeFromEditStyle(param.EditStyle) : param.DataType;
    if (param.FieldType == FloatField || param.FieldType == StringField) {
      // Either sign selects the configuration's store: the attribute bit, or an initial number
      // below -100, so -101 does and -100 by itself does not.
      const bool configuration = (param.Attributes & AttrConfigString) != 0 || param.Initial < -100;
      TComPtr<qrv::IStringManager> store = BindStore(configuration ? qrv::IConfigResource::IID : qrv::IStringManager::IID);
      if (param.FieldType == FloatField)
        add(param.ShortName, plat::FloatToStr(qrv::GetParamAsFloat(store.Get(), param.Initial, dataType)), NumberConst);
      else
        add(param.ShortName, qrv::GetParamAsString(store.Get(), param.Initial, dataType), TextConst);
      continue;
    }
    const AnsiString values = settings->GetParamValuesText(param.ID);
    // Without a value list the initial number is the constant, under the bare short name; with
    // one, the lines are added and the initial number is not.
    if (values.empty()) add(param.ShortName, std::to_string(param.Initial), NumberConst);
    else AddValueLines(param, values, add);
  }
}

}  // namespace abllib
