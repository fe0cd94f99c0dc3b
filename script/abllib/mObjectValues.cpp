// How the framework shows the values of the module's object types as text,
// reads them back, lists the choices, asks for editor options, for the last
// value a period stands for and for the client's dialog of a type.
#include "CompactFloat.h"
#include "DateUtils.h"
#include "FormatText.h"
#include "PayDays.h"
#include "PrjUtils.h"
#include "StringsX.h"
#include "UText.h"
#include "XMLTree.h"
#include "mABLLib.h"
#include "sObjTypes.h"
#include "uDateTexts.h"

#include <algorithm>
#include <iterator>

namespace abllib {

namespace {

using plat::NativeInt;

// The position of a name is the type's number: 0 is "Денежный", 18 is "Цвет". ObjectValueText
// indexes the array with a stored value and ObjectValueList hands the index out, so a new name
// belongs at the end; inserting one earlier would rename the values already stored.
constexpr const char* DataTypeNames[] = {
    "Денежный",   "Процент",    "Дни",        "Часы",       "Календарь",  "Целое",   "Дробное",
    "Строка_8",   "Строка_16",  "Строка_32",  "Строка_64",  "Строка_128", "Строка_256", "Да/нет",
    "Справочник", "Список",     "Множество",  "Количество", "Цвет"};
// The script language's words of the value types, as a declaration shows them.
constexpr const char* ValueTypeNames[] = {"БезТипа", "целое", "дробное", "строка", "объект", "ВнешнийОбъект"};
constexpr const char* QuarterNumerals[] = {"I", "II", "III", "IV"};
constexpr Integer DataTypeCount = static_cast<Integer>(std::size(DataTypeNames));
constexpr Integer ValueTypeCount = static_cast<Integer>(std::size(ValueTypeNames));
// Types of the script machine and the modules start here.
constexpr Integer FirstObjectType = 2000;
// A date read into a period counts as one only this near the present year.
constexpr Integer PeriodDateYears = 20;

// One client dialog for a value type. OnGetDialogParams searches the rows by Type and answers
// false for a type that has no row here.
struct TDialog {
  Integer Type;
  const char* CLSID;
  const char* Title;
};
constexpr TDialog Dialogs[] = {
    {otCalcRange, "{3748C5C5-C0E9-4D45-8E05-17A046FD5C56}", "Период расчета"},
    {otNotepad, "{4A1F9326-CA89-4D8C-AD64-FC80C3741027}", "Ввод текста"},
    {qrv::otDate, "{B52AB815-36CC-4921-A1C0-6C3649D9D0E9}", "Выбрать дату"},
    {otMonthRange, "{5FEE058E-8083-453F-B31E-FB8DD7ED5174}", "Выбор периода"},
    {otDateRange, "{3D16C8B0-9C78-474C-9D3D-10112A3F96A6}", "Период"},
    {otProjectSection, "{5D1A1010-A394-43EC-A84B-AB401C1C2640}", "Рабочие места"},
};

struct TTypeOptions {
  Integer Type;
  Integer Options;
};
// Each row pairs a type with the option bits OnObjectOptions returns for it; a type without a row
// gets 0.
constexpr TTypeOptions TypeOptions[] = {
    {otTypeClass, 7}, {otMonth, 7},       {otAcadTime, 2},  {otDuration, 2},   {otRangeOfYear, 2},
    {otTempObject, 2}, {otObjectNumber, 2}, {otCalcRange, 5}, {qrv::otDate, 4}, {otMonthDays, 4},
    {otDateRange, 4}, {otDateOfYear, 6},  {otWeek, 6},      {otQuarter, 6},    {otMonthRange, 0x805},
};

// The date that stands in when a text names no month, quarter, week or year: the session's own
// date, or today when there is no session or its date is 0.
Integer WorkingDate(qrv::IClientSession* session) {
  const Integer used = session ? session->GetUsedDate() : 0;
  return used != 0 ? used : qrv::IntDate();
}

AnsiString QuarterText(Integer quarter, bool shortForm) {
  // The check also guards the array index below. A number outside 1 to 4 is shown as plain digits,
  // while 3 gives "III квартал" or, in the short form, "III кв.".
  if (quarter < 1 || quarter > 4) return std::to_string(quarter);
  return AnsiString(QuarterNumerals[quarter - 1]) + (shortForm ? " кв." : " квартал");
}

AnsiString MonthText(Integer value, Integer flags) {
  // The low 16 bits hold the month and the high 16 bits may hold a year. The value 132644867 is
  // 2024 * 65536 + 3, so flag 2 shows the name of month 3 followed by ", 2024г."; the other forms
  // leave the year out.
  const Integer month = value & 0xFFFF;
  switch (flags) {
    case 1:
    case 3: return qrv::GetShortMonth(month);
    case 2: {
      AnsiString text = qrv::GetMonthName(month, false);
      if (value >= 65536) text += ", " + std::to_string(value >> 16) + "г.";
      return text;
    }
    case 4: return std::to_string(month);
  }
  return qrv::GetMonthName(month, false);
}

AnsiString WeekText(Integer week, Integer flags) {
  const AnsiString number = std::to_string(week);
  if (flags == 1 || flags == 3) return number + " нед.";
  return flags == 4 ? number : number + " неделя";
}

AnsiString MonthDaysText(Integer value, Integer flags) {
  const qrv::TDays days{value};
  if (flags == 3) return qrv::FloatToAnsiStr(days.DayCount());
  return days.Text(flags != 1 && flags != 4);
}

AnsiString DateText(Integer date, Integer flags) {
  // Zero is the empty date. It shows as an empty text, and DateOfText turns an empty text back
  // into 0.
  if (date == 0) return {};
  if (flags == 1) return qrv::IntDateToShortText(date);
  const plat::TDateTime value = qrv::IntDateToDate(date);
  return flags == 2 ? qrv::GetDateText(value) : qrv::DateToAnsiStr(value);
}

// "ДиапазонМесяцев" from a text: a half-year ("1-е"), a quarter ("2-й"),
// a month number, else the number itself as a mask.
Integer MonthRangeOfText(const AnsiString& text) {
  const Integer n = qrv::AnyStrToInt(text);
  // The product is taken before the shift, so "2-е" gives 63 << 6 = 4032, the bits of July to
  // December (bit 0 is January).
  if (text.find("е") != AnsiString::npos && (n == 1 || n == 2)) return 63 << 6 * (n - 1);
  // A quarter is three neighbouring bits: "2-й" gives 7 << 3 = 56, April to June.
  if (text.find("й") != AnsiString::npos && n >= 1 && n <= 4) return 7 << 3 * (n - 1);
  // Numbers 1 to 12 are taken as months before they can be taken as masks: 7 means July, mask 64,
  // and not the first quarter, whose mask is also 7.
  if (n >= 1 && n <= 12) return 1 << (n - 1);
  return n;
}

// Zero means both "not a number" and "out of range", so low must be at least 1 for the callers to
// tell a failure from a value.
Integer NumberIn(const AnsiString& text, Integer low, Integer high) {
  Integer n = 0;
  return qrv::AnsiStrToInt(text.c_str(), n) && n >= low && n <= high ? n : 0;
}

Integer MonthOfText(const AnsiString& text, Integer current, qrv::IClientSession* session) {
  Integer month = NumberIn(text, 1, 12);
  // A number is tried first, then a month name, and if neither gives 1 to 12 the month of the
  // working date is used, so the result always holds a real month.
  if (month == 0) month = qrv::GetMonthNo(text);
  if (month < 1 || month > 12) month = qrv::MonthOfDate(qrv::IntDateToDate(WorkingDate(session)));
  // Only the low half is replaced, so a year kept in the high 16 bits of the current value
  // survives: 132644867 (month 3 of 2024) with the text "5" becomes 132644869.
  return static_cast<Integer>((static_cast<plat::Cardinal>(current) & 0xFFFF0000u) | static_cast<plat::Cardinal>(month));
}

Integer QuarterOfText(const AnsiString& text, qrv::IClientSession* session) {
  if (const Integer n = NumberIn(text, 1, 4)) return n;
  // An empty text would be found in the first numeral and give quarter 1, so it goes straight to
  // the working date. The order of the search matters too: "I" is part of all four numerals and
  // must stop at the first, while "V" is found only in "IV" and gives 4.
  if (!text.empty())
    for (Integer q = 1; q <= 4; ++q)
      if (AnsiString(QuarterNumerals[q - 1]).find(text) != AnsiString::npos) return q;
  return QuarterOfMonth(qrv::MonthOfDate(qrv::IntDateToDate(WorkingDate(session))));
}

Integer DateOfText(const AnsiString& text) {
  if (text.empty()) return 0;
  // The length check comes first because the two dashes are read by index: "2024-03-15" has ten
  // characters with dashes at 4 and 7. Such a text is converted directly; others go through the
  // general date reader.
  if (text.size() > 9 && text[4] == '-' && text[7] == '-') return qrv::ISO8601ToDate(text);
  return qrv::DateToIntDate(qrv::AnyStrToDate(text));
}

// A period from a date near the present, or from a comma text of year,
// month name, day and number laid over the current value.
Integer PeriodOfText(const qrv::TCalcRangeConfig& layout, const AnsiString& text, Integer current) {
  const plat::TDateTime date = qrv::AnyStrToDate(text);
  const Integer year = qrv::YearOfDate(date), thisYear = plat::CurrentYear();
  // A zero date means no date was read. With 2024 as the present year, years 2004 to 2044 pass; a
  // date outside them is ignored and the text is read as a comma list instead.
  if (date != 0 && year >= thisYear - PeriodDateYears && year <= thisYear + PeriodDateYears)
    return qrv::CreateRange(layout, year, qrv::MonthOfDate(date), qrv::DayOfDate(date), 0, 0).Range;
  qrv::TAnsiStrings items;
  items.SetCommaText(text);
  // The parts are laid over the current value, and a setter runs only for a part that is present:
  // with two items the year and month are set, and the day and number setters are not called.
  qrv::TCalcRange range{current};
  if (items.Count() > 0) range.SetYear(layout, qrv::AnyStrToInt(items[0]));
  if (items.Count() > 1) range.SetMonth(layout, qrv::GetMonthNo(items[1]));
  if (items.Count() > 2) range.SetDay(layout, qrv::AnyStrToInt(items[2]));
  if (items.Count() > 3) range.SetNumber(layout, qrv::AnyStrToInt(items[3]));
  return range.Range;
}

}  // namespace

AnsiString TpmABLLib::ObjectValueText(qrv::IClientSession* session, const qrv::TObjectValueInfo& info) {
  const Integer v = static_cast<Integer>(info.ObjID), f = info.Flags;
  switch (info.ObjType) {
    // Numbers 0 to 18 are the built-in words; others are looked up in the list of script types.
    // Value types below use their own words for the same low numbers: 1 is "Процент" here but
    // "целое" there.
    case otTypeClass: return v >= 0 && v < DataTypeCount ? AnsiString(DataTypeNames[v]) : GetObjTypeName(v);
    case otVarType: return v >= 0 && v < ValueTypeCount ? AnsiString(ValueTypeNames[v]) : GetObjTypeName(v);
    case otAcadTime: return AcadTimeText(v, f != 3);
    case otDuration: return DurationText(static_cast<plat::Cardinal>(v));
    case otCalcRange: return qrv::TCalcRange{v}.Text(CalcRange(), f != 2 && f != 3);
    // Flags 0 and 2 show the stored text as it is, the others in its slashed form.
    case otNotepad: return ReadStoredText(v, qrv::IStringManager::IID, f != 0 && f != 2);
    case qrv::otDate: return DateText(v, f);
    case otDayRange: return qrv::TDayRange{v}.GetText();
    case otDateOfYear: return qrv::TDateOfYear{static_cast<Word>(v)}.Text();
    case otRangeOfYear: return qrv::TRangeOfYear{v}.Text();
    case otAttribute: return BitListText(v);
    case otMonthRange: return MonthSetText(v);
    case otMonth: return MonthText(v, f);
    case otWeek: return WeekText(v, f);
    case otQuarter: return f == 4 ? std::to_string(v) : QuarterText(v, f == 1 || f == 3);
    case otTempObject:
    case otFolderDialog: {
      TABLLibContext* context = GetContext(session);
      return context ? context->TempObjName(v) : AnsiString();
    }
    case otMonthDays: return MonthDaysText(v, f);
    case otDateRange: return qrv::TDateRange{v}.Text();
    // The unsigned cast lets a negative value show as its bit pattern; the text is padded to eight
    // digits, so 16 becomes "$00000010".
    case otHexNumber: return "$" + plat::IntToHex(static_cast<plat::Cardinal>(v), 8);
    case otProjectSection: return WorkPlaceNodeName(v, f == 3);
    case otObjectNumber: return ObjectNumberText(v);
  }
  return {};
}

// Turns a text into the value to keep. The old value objID matters to several types: it is the
// base the new text is laid over, or the stored entry it replaces. A type with no case here gives
// -1.
NativeInt TpmABLLib::ObjectValueOfText(qrv::IClientSession* session, Integer objType, NativeInt objID,
                                      const AnsiString& text) {
  const Integer v = static_cast<Integer>(objID);
  switch (objType) {
    case otTypeClass: return TypeIndexOfText(text, v);
    case otAcadTime: {
      Integer value = v;
      AcadTimeFromText(value, text, false);
      return value;
    }
    case otDuration: return static_cast<Integer>(DurationFromText(text));
    case otCalcRange: return PeriodOfText(CalcRange(), text, v);
    // Saving deletes the old entry and makes a new one, so the returned number must replace objID;
    // the old number no longer leads to the text.
    case otNotepad: return WriteStoredText(text, qrv::IStringManager::IID, v, true);
    case otConfigNotepad: return WriteStoredText(text, qrv::IConfigResource::IID, v, true);
    case qrv::otDate: return DateOfText(text);
    case otDayRange: {
      qrv::TDayRange days{v};
      days.SetText(text);
      return days.Value;
    }
    case otDateOfYear: {
      qrv::TDateOfYear date{static_cast<Word>(v)};
      date.SetText(text);
      return date.Date;
    }
    case otRangeOfYear: {
      qrv::TRangeOfYear range{v};
      range.SetText(text);
      return range.Range;
    }
    case otAttribute: return BitListFromText(text);
    case otMonthRange: return MonthRangeOfText(text);
    case otMonth: return MonthOfText(text, v, session);
    case otWeek: {
      // Zero from NumberIn stands for a text that is no week from 1 to 54; the week of the working
      // date is taken then.
      const Integer week = NumberIn(text, 1, 54);
      return week != 0 ? week : WeekOfYear(WorkingDate(session));
    }
    case otQuarter: return QuarterOfText(text, session);
    case otTempObject:
    case otFolderDialog: {
      TABLLibContext* context = GetContext(session);
      return context ? context->CreateTempObj(text.c_str(), false) : 0;
    }
    case otMonthDays: {
      qrv::TDays days{v};
      days.SetText(text);
      return days.Days;
    }
    case otDateRange: {
      qrv::TDateRange range{v};
      range.SetText(text);
      return range.Range;
    }
    case otHexNumber: return qrv::AnyHexToInt(text);
    // A short plain number such as "125" comes back as 125. Other texts are inserted as a new row
    // and come back as its negated ID, so row 12 is -12 and ObjectNumberText finds it by the sign.
    case otObjectNumber: return AddObjectNumber(text);
  }
  return -1;
}

Integer TpmABLLib::TypeIndexOfText(const AnsiString& text, Integer current) {
  // The first exact name wins. Failing that, a numeric text is the type number itself, and
  // anything else keeps the current value.
  for (const TScriptTypeRow& row : ScriptTypes())
    if (row.Ident == text) return row.Index;
  Integer n = 0;
  return qrv::AnsiStrToInt(text.c_str(), n) ? n : current;
}

bool TpmABLLib::ObjectValueList(qrv::IClientSession* session, const qrv::TObjectValueInfo& info,
                                qrv::IAnsiStrings* values) {
  if (!values) return false;
  switch (info.ObjType) {
    case otTypeClass:
    case otVarType: {
      std::vector<std::pair<AnsiString, Integer>> types;
      // Only rows without a mark and numbered from 2000 up are offered. They are sorted by name,
      // after the built-in words, which keep their numeric order.
      for (const TScriptTypeRow& row : ScriptTypes())
        if (row.Index >= FirstObjectType && row.Info == 0) types.emplace_back(row.Ident, row.Index);
      std::stable_sort(types.begin(), types.end(),
                       [](const auto& a, const auto& b) { return plat::AnsiCompareText(a.first, b.first) < 0; });
      for (Integer i = 0; i < DataTypeCount; ++i) values->AddObjRef(DataTypeNames[i], i);
      for (const auto& [name, index] : types) values->AddObjRef(name, index);
      return true;
    }
    case otCalcRange: {
      const qrv::TCalcRangeConfig& layout = CalcRange();
      qrv::TCalcRange period{static_cast<Integer>(info.ObjID)};
      // The year must be settled before the loop, since each month is set into this same period:
      // the current value's year is widened to the full year, or the working date's year is used
      // when there is none.
      if (period.Year(layout) > 0) period = period.FullYear(layout);
      else period.SetYear(layout, qrv::YearOfDate(qrv::IntDateToDate(WorkingDate(session))));
      for (Integer month = 1; month <= 12; ++month) {
        period.SetMonth(layout, month);
        values->AddObjRef(qrv::GetMonthName(month, false), period.Range);
      }
      return true;
    }
    case otMonthRange: {
      // Month masks in the order offered: twelve single months, four quarters, two half-years, the
      // first nine months (7 + 56 + 448 = 511) and the whole year.
      static constexpr Integer Sets[] = {1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048,
                                         7, 56, 448, 3584, 63, 4032, 511, 4095};
      for (const Integer set : Sets) values->AddObjRef(MonthSetText(set), set);
      return true;
    }
    case otMonth:
      for (Integer month = 1; month <= 12; ++month) values->AddObjRef(qrv::GetMonthName(month, false), month);
      return true;
  }
  return false;
}

// Ties the framework's events to the methods above. The handlers that capture this call back into
// the module, so they must not outlive it.
void TpmABLLib::AssignObjectValueEvents() {
  OnGetObjectName = [this](qrv::TProjectModule*, qrv::IClientSession* session, qrv::TObjectValueInfo& info) {
    return ObjectValueText(session, info);
  };
  OnSetObjectName = [this](qrv::TProjectModule*, qrv::IClientSession* session, Integer objType, NativeInt objID,
                           const AnsiString& text, qrv::IXMLNodes*) {
    return ObjectValueOfText(session, objType, objID, text);
  };
  OnGetObjectValues = [this](qrv::TProjectModule*, qrv::IClientSession* session, qrv::TObjectValueInfo& info,
                             qrv::IAnsiStrings* values) { return ObjectValueList(session, info, values); };
  OnObjectOptions = [](qrv::TProjectModule*, Integer objType) {
    for (const TTypeOptions& row : TypeOptions)
      if (row.Type == objType) return row.Options;
    return 0;
  };
  // A calculation period stands for a span, so its last value is the upper bound CheckBounds
  // finds; for other types a value is its own last one.
  OnLastObjectValue = [this](qrv::TProjectModule*, Integer objType, NativeInt objID) -> NativeInt {
    if (objType != otCalcRange) return objID;
    qrv::TCalcRange lower, upper;
    qrv::TCalcRange{static_cast<Integer>(objID)}.CheckBounds(CalcRange(), lower, upper);
    return upper.Range;
  };
  OnGetDialogParams = [this](qrv::TProjectModule*, qrv::IClientSession*, Integer objType, qrv::IXMLRequest* request) {
    const TDialog* dialog = std::find_if(std::begin(Dialogs), std::end(Dialogs),
                                         [objType](const TDialog& d) { return d.Type == objType; });
    // Both checks come before CreateResult, so a refused request gets no half-filled result.
    if (dialog == std::end(Dialogs) || !request) return false;
    TComPtr<qrv::IXMLNodes> result = request->CreateResult();
    result->Set_Value("CLSID", dialog->CLSID);
    result->Set_Value("Title", dialog->Title);
    if (objType == otProjectSection) result->Set_Value("DlgType", "tree");
    // The layout of a period goes out as five numbers told apart only by position: base year, then
    // the sizes of month, day, number and source. Changing their order changes what the client
    // reads.
    if (objType == otCalcRange) {
      const qrv::TCalcRangeConfig& c = CalcRange();
      result->Set_Value("Info", plat::Format("%d,%d,%d,%d,%d", {Integer(c.BaseYear), Integer(c.Map[qrv::crMonth].Size),
                                                                 Integer(c.Map[qrv::crDay].Size),
                                                                 Integer(c.Map[qrv::crNumber].Size),
                                                                 Integer(c.Map[qrv::crSource].Size)}));
    }
    return true;
  };
}

}  // namespace abllib
