#include "ValueTexts.h"

#include "Calctext.h"
#include "CodePage.h"
#include "Collation.h"
#include "DataFields.h"
#include "DataMan.h"
#include "DataSet.h"
#include "Fields.h"
#include "FormatText.h"
#include "PrjUtils.h"
#include "QueryMan.h"
#include "Sectors.h"
#include "StrUtils.h"
#include "SysUtils.h"
#include "UText.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace qrv {

Integer UnitQuantityRate = 10000;

namespace {

struct TNamedColor {
  const char* Name;
  Integer Color;
};

constexpr TNamedColor NamedColors[] = {
    {"Черный", 0x000000},         {"Бордовый", 0x000080},       {"Зеленый", 0x008000},
    {"Коричневый", 0x008080},     {"Темно-синий", 0x800000},    {"Пурпурный", 0x800080},
    {"Темно-зеленый", 0x808000},  {"Серый", 0x808080},          {"Светло-серый", 0xC0C0C0},
    {"Красный", 0x0000FF},        {"Светло-зеленый", 0x00FF00}, {"Желтый", 0x00FFFF},
    {"Голубой", 0xFF0000},        {"Фиолетовый", 0xFF00FF},     {"Светло-голубой", 0xFFFF00},
    {"Белый", 0xFFFFFF},
};

// No desktop supplies system colours here: these are the usual defaults of
// the 31 classic system colour indexes, so stored negative colours still
// show as something sensible.
constexpr Integer SystemColors[] = {
    0xC8C8C8, 0x000000, 0xD1B499, 0xDBCDBF, 0xF0F0F0, 0xFFFFFF, 0x646464, 0x000000,
    0x000000, 0x000000, 0xB4B4B4, 0xFCF7F4, 0xABABAB, 0xFF9933, 0xFFFFFF, 0xF0F0F0,
    0xA0A0A0, 0x6D6D6D, 0x000000, 0x000000, 0xFFFFFF, 0x696969, 0xE3E3E3, 0x000000,
    0xE1FFFF, 0x000000, 0xCC6600, 0xEAD1B9, 0xF2E4D7, 0xFF9933, 0xF0F0F0,
};

AnsiString SpacedGroups(AnsiString text) {
  std::replace(text.begin(), text.end(), '\xA0', ' ');
  return text;
}

// The sign, the whole part and a fraction of `scale` parts, rounded, with
// a fraction that rounds up to one whole carried over.
struct TSplitAmount {
  bool Negative = false;
  double Whole = 0;
  double Fraction = 0;

  TSplitAmount(double amount, double scale) {
    Negative = amount < 0;
    const double a = std::fabs(amount);
    const double frac = a - std::trunc(a);
    Fraction = RoundFloat(frac * scale);
    Whole = a - frac;
    if (Fraction >= scale) {
      Whole += 1;
      Fraction = 0;
    }
  }
};

// Normalises separators and blanks, then reads the text as a sum; what the
// calculator refuses is read leniently.
double ReadAmount(const AnsiString& text) {
  AnsiString input = text;
  if (input.size() <= 255) {
    input.clear();
    for (const char ch : text) {
      if (ch == ' ') continue;
      input += ch == ',' || ch == '.' ? CurrentDecimalSeparator() : ch;
    }
  }
  bool error = false;
  try {
    const double value = ExpressionToFloat(input, error, nullptr);
    if (!error) return value;
  } catch (const plat::Exception&) {
  }
  return AnyStrToFloat(input);
}

double ScaledInput(const AnsiString& text, double scale, bool exact) {
  if (text.empty()) return 0;
  const double value = ReadAmount(text) * scale;
  return exact ? value : RoundFloat(value);
}

using TTranslate = std::function<AnsiString(const AnsiString&)>;

AnsiString TranslateList(const AnsiString& list, const TTranslate& translate) {
  AnsiString result;
  Integer pos = 1;
  while (pos <= static_cast<Integer>(list.size())) {
    AnsiString item = ExtractSectorName(list, pos);
    if (item.empty()) continue;
    AnsiString sign;
    if (item[0] == '+' || item[0] == '-') {
      sign = item.substr(0, 1);
      item.erase(0, 1);
    }
    result += sign + translate(item) + ";";
  }
  return result;
}

template <class TLabel>
TDataField* FindLabel(TDataManager* dataMan, const TLabel& label) {
  if (!dataMan || !dataMan->DataFields()) return nullptr;
  TDataFields* fields = dataMan->DataFields();
  for (Integer i = 0; i < fields->Count(); ++i)
    if (IsEqualStrings(fields->Fields(i)->DisplayLabel(), label)) return fields->Fields(i);
  return nullptr;
}

Integer MapParamType(Integer paramType) {
  switch (paramType) {
    case 0: case 1: case 2: case 3: case 6: case 17: return 2;
    case 4: return 2400;
    case 5: case 13: case 15: case 16: return 1;
    case 7: case 8: case 9: case 10: case 11: case 12: case 14: return 3;
    case -1: return 0;
    default: return paramType;
  }
}

}  // namespace

// ---- Money and quantity -----------------------------------------------------

AnsiString UnitMoneyToText(double value, bool displayText, bool exact) {
  if (value == 0) return {};
  if (exact) {
    const AnsiString text = plat::FormatFloat(displayText ? ",0.00###" : "0.00###", value / 100);
    return displayText ? SpacedGroups(text) : text;
  }
  const TSplitAmount split(value / 100, 100);
  AnsiString whole = plat::FormatFloat(displayText ? ",0" : "0", split.Whole);
  if (displayText) whole = SpacedGroups(whole);
  return (split.Negative ? "-" : "") + whole + CurrentDecimalSeparator() + plat::FormatFloat("00", split.Fraction);
}

void UnitMoneyToText(double value, TText& text, bool displayText, bool exact) {
  text.Assign(UnitMoneyToText(value, displayText, exact));
}

double TextToUnitMoney(const AnsiString& text, bool exact) { return ScaledInput(text, 100, exact); }

AnsiString UnitQuantityToText(double value, Integer digits, bool exact) {
  if (value == 0) return {};
  if (exact) return plat::FormatFloat(digits <= 3 ? "0.000#####" : "0.0000#####", value / UnitQuantityRate);
  // The fraction is rounded to the decimals asked for, up to the four a unit
  // quantity holds, and padded with zeros past them. Without decimals only
  // the whole part is written.
  const Integer places = std::clamp(digits, 1, 4);
  const TSplitAmount split(value / UnitQuantityRate, std::pow(10.0, places));
  AnsiString text = (split.Negative ? "-" : "") + plat::FormatFloat("0", split.Whole);
  if (digits >= 1 && digits <= 16)
    text += CurrentDecimalSeparator() + plat::FormatFloat(AnsiString(places, '0'), split.Fraction) + AnsiString(digits - places, '0');
  return text;
}

void UnitQuantityToText(double value, TText& text, Integer digits, bool exact) {
  text.Assign(UnitQuantityToText(value, digits, exact));
}

double TextToUnitQuantity(const AnsiString& text, bool exact) { return ScaledInput(text, UnitQuantityRate, exact); }

double UnitQuantityToQuantity(double value, bool exact) { return (exact ? value : RoundFloat(value)) / UnitQuantityRate; }

double QuantityToUnitQuantity(double value, bool exact) {
  const double units = value * UnitQuantityRate;
  return exact ? units : RoundFloat(units);
}

// ---- Colours ----------------------------------------------------------------

Integer ColorToRGB(Integer color) {
  if (color >= 0) return color;
  const Integer index = color & 0xFF;
  return index < static_cast<Integer>(std::size(SystemColors)) ? SystemColors[index] : 0;
}

AnsiString ColorToRGBText(Integer color) {
  const Integer c = ColorToRGB(color);
  for (const TNamedColor& named : NamedColors)
    if (named.Color == c) return named.Name;
  return plat::Format("%.3d:%.3d:%.3d", {c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF});
}

Integer RGBTextToColor(const AnsiString& text) {
  for (const TNamedColor& named : NamedColors)
    if (plat::AnsiSameText(named.Name, text)) return named.Color;
  Integer parts[3] = {255, 255, 255};
  Integer part = 0, digits = 0, value = 0;
  for (const char ch : text) {
    if (ch < '0' || ch > '9') continue;
    value = value * 10 + (ch - '0');
    if (++digits < 3) continue;
    if (part < 3) parts[part++] = std::min(value, 255);
    digits = value = 0;
  }
  return parts[0] + parts[1] * 256 + parts[2] * 65536;
}

AnsiString GetWebColor(Integer color) {
  const Integer c = ColorToRGB(color);
  return plat::Format("#%.2X%.2X%.2X", {c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF});
}

Integer NamedColorCount() { return static_cast<Integer>(std::size(NamedColors)); }

AnsiString NamedColorName(Integer index) { return NamedColors[index].Name; }

Integer NamedColorValue(Integer index) { return NamedColors[index].Color; }

// ---- Labels -----------------------------------------------------------------

TDataField* FindDisplayLabelField(TDataManager* dataMan, const AnsiString& label) { return FindLabel(dataMan, label); }

TDataField* FindDisplayLabelField(TDataManager* dataMan, const char* label) {
  return FindLabel(dataMan, AnsiString(label ? label : ""));
}

TDataField* FindDisplayLabelField(TDataManager* dataMan, const plat::UnicodeString& label) {
  return FindLabel(dataMan, label);
}

TDataField* FieldByDisplayLabel(TDataManager* dataMan, const char* label) {
  TDataField* field = FindDisplayLabelField(dataMan, label);
  if (!field) throw plat::Exception(plat::Format("Поле \"%s\" не найдено", {label ? label : ""}));
  return field;
}

AnsiString FieldNamesFromLabels(TDataManager* dataMan, const AnsiString& labels) {
  if (!dataMan) return {};
  return TranslateList(labels, [dataMan](const AnsiString& label) {
    TDataFields* fields = dataMan->DataFields();
    for (Integer i = 0; fields && i < fields->Count(); ++i)
      if (plat::AnsiCompareText(fields->Fields(i)->DisplayLabel(), label) == 0) return fields->Fields(i)->FieldName();
    return dataMan->FieldByName(label)->FieldName();
  });
}

AnsiString LabelsFromFieldNames(TDataManager* dataMan, const AnsiString& fieldNames) {
  if (!dataMan) return {};
  return TranslateList(fieldNames,
                       [dataMan](const AnsiString& name) { return dataMan->FieldByName(name)->DisplayLabel(); });
}

AnsiString DBFieldNamesFromLabels(plat::TDataSet* dataSet, const AnsiString& labels) {
  if (!dataSet) return {};
  return TranslateList(labels, [dataSet](const AnsiString& label) {
    for (plat::TField* field : *dataSet->Fields())
      if (plat::AnsiSameText(field->DisplayLabel(), label)) return field->FieldName();
    return DataSetFieldByName(dataSet, label)->FieldName();
  });
}

AnsiString LabelsFromDBFieldNames(plat::TDataSet* dataSet, const AnsiString& fieldNames) {
  if (!dataSet) return {};
  return TranslateList(fieldNames,
                       [dataSet](const AnsiString& name) { return DataSetFieldByName(dataSet, name)->DisplayLabel(); });
}

// ---- Types and masks --------------------------------------------------------

Integer ABLTypeFromParamType(Integer paramType, TDataField* field) {
  if (!field) return MapParamType(paramType);
  switch (field->FieldType()) {
    case plat::ftString: return 3;
    case plat::ftFloat: return 2;
    default: return 1;
  }
}

// The mask fits the dates the session is shown, in its own date format.
AnsiString GetEditMaskForDate() {
  AnsiString mask(plat::ActiveShortDateFormat());
  for (char& ch : mask)
    if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '_') ch = '#';
  return mask;
}

}  // namespace qrv
