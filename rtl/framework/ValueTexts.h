// Text forms shared by every module: amounts of money (kept in kopecks)
// and quantities (kept in ten-thousandths), colours by name, by their three
// components or in web notation, field labels and ";" lists of them, the
// script type that matches a parameter type, and the input mask of dates.
#pragma once
#include "SysTypes.h"

namespace plat {
class TDataSet;
}

namespace qrv {

using plat::AnsiString;
using plat::Integer;

struct TText;
class TDataManager;
class TDataField;

// Quantities are kept as ten-thousandths of their unit.
extern Integer UnitQuantityRate;

AnsiString UnitMoneyToText(double value, bool displayText, bool exact);
void UnitMoneyToText(double value, TText& text, bool displayText, bool exact);
// Reads "1 000,5" and simple sums ("100+20,5"); never raises.
double TextToUnitMoney(const AnsiString& text, bool exact);
AnsiString UnitQuantityToText(double value, Integer digits, bool exact);
void UnitQuantityToText(double value, TText& text, Integer digits, bool exact);
double TextToUnitQuantity(const AnsiString& text, bool exact);
double UnitQuantityToQuantity(double value, bool exact);
double QuantityToUnitQuantity(double value, bool exact);

// Colours are 0x00BBGGRR; a negative colour names a system colour by its
// low byte.
Integer ColorToRGB(Integer color);
AnsiString ColorToRGBText(Integer color);
Integer RGBTextToColor(const AnsiString& text);
AnsiString GetWebColor(Integer color);
// The named colours in their fixed order.
Integer NamedColorCount();
AnsiString NamedColorName(Integer index);
Integer NamedColorValue(Integer index);

TDataField* FindDisplayLabelField(TDataManager* dataMan, const AnsiString& label);
TDataField* FindDisplayLabelField(TDataManager* dataMan, const char* label);
TDataField* FindDisplayLabelField(TDataManager* dataMan, const plat::UnicodeString& label);
// Raises "Поле "%s" не найдено" when no field carries the label.
TDataField* FieldByDisplayLabel(TDataManager* dataMan, const char* label);
// Lists of items separated by ";"; a leading "+" or "-" of an item stays in
// front of its translation, and every item of the result ends with ";".
AnsiString FieldNamesFromLabels(TDataManager* dataMan, const AnsiString& labels);
AnsiString LabelsFromFieldNames(TDataManager* dataMan, const AnsiString& fieldNames);
AnsiString DBFieldNamesFromLabels(plat::TDataSet* dataSet, const AnsiString& labels);
AnsiString LabelsFromDBFieldNames(plat::TDataSet* dataSet, const AnsiString& fieldNames);

// Script types: 0 none, 1 integer, 2 float, 3 text, 2400 date; an object
// type stands for itself.
Integer ABLTypeFromParamType(Integer paramType, TDataField* field);
// "dd.mm.yyyy" gives "##.##.####".
AnsiString GetEditMaskForDate();

}  // namespace qrv
