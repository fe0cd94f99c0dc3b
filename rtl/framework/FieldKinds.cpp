#include "FieldKinds.h"

#include "CompactFloat.h"
#include "DateTime.h"
#include "DateUtils.h"
#include "PrjUtils.h"
#include "Sectors.h"
#include "StrUtils.h"
#include "UText.h"
#include "ValueTexts.h"
#include "XMLTree.h"

#include <cmath>

namespace qrv {

namespace {

// Years typed this far from today are taken for slips of the keyboard.
constexpr Integer YearsBack = 100;
constexpr Integer YearsAhead = 50;
// Float date-times at or above this are no dates.
constexpr double NoDateTime = 9999999999.0;
// Compact rates: scale 100 in 16 integer bits of 32.
constexpr Integer RateScale = 100;
constexpr Byte RateIntBits = 16;
constexpr Byte RateTotalBits = 32;
constexpr Integer QuantityDigits = 3;
constexpr Integer LastBit = 31;

template <class T>
T* Typed(T* field, Byte type) {
  field->SetFieldType(type);
  return field;
}

bool HasLineFeed(const AnsiString& text) { return text.find('\n') != AnsiString::npos; }

AnsiString EscapedText(TDataField* field, const void* buffer, bool displayText) {
  if (field->IsNull(buffer)) return AnsiString();
  const AnsiString text = field->GetAsAnsiStr(buffer);
  return !displayText && HasLineFeed(text) ? AnsiStrToSlash(text) : text;
}

void StoreEscaped(TDataField* field, void* buffer, const AnsiString& value) {
  if (value.empty()) {
    field->Clear(buffer);
    return;
  }
  field->SetAsAnsiStr(buffer, value.find('\\') != AnsiString::npos ? SlashToAnsiStr(value) : value);
}

AnsiString Lower(const AnsiString& text) { return plat::AnsiLowerCase(text); }

}  // namespace

TIntegerDataField::TIntegerDataField(plat::TComponent* owner) : TDataField(owner) { SetFieldType(plat::ftInteger); }
TSmallIntDataField::TSmallIntDataField(plat::TComponent* owner) : TDataField(owner) {
  SetFieldType(plat::ftSmallint);
}
TAutoIncDataField::TAutoIncDataField(plat::TComponent* owner) : TDataField(owner) { SetFieldType(plat::ftAutoInc); }
TFloatDataField::TFloatDataField(plat::TComponent* owner) : TDataField(owner) {
  SetFieldType(plat::ftFloat);
  SetAlignment(taRightJustify);
}
TStringDataField::TStringDataField(plat::TComponent* owner) : TDataField(owner) { SetFieldType(plat::ftString); }

// ---- yes/no ----------------------------------------------------------------------

TWordBoolField::TWordBoolField(plat::TComponent* owner) : TDataField(owner) { SetFieldType(plat::ftSmallint); }

AnsiString TWordBoolField::GetDataText(const void* buffer, TSessionContext*, bool) {
  if (IsNull(buffer)) return AnsiString();
  return GetAsInteger(buffer) != 0 ? "Да" : "Нет";
}

void TWordBoolField::SetDataText(void* buffer, TSessionContext*, const AnsiString& value) {
  if (value.empty())
    Clear(buffer);
  else
    SetAsInteger(buffer, StrToBool(value) ? 1 : 0);
}

// ---- escaped texts ---------------------------------------------------------------

TBlobDataField::TBlobDataField(plat::TComponent* owner) : TDataField(owner) { SetFieldType(plat::ftBlob); }

AnsiString TBlobDataField::GetDataText(const void* buffer, TSessionContext*, bool displayText) {
  return EscapedText(this, buffer, displayText);
}
void TBlobDataField::SetDataText(void* buffer, TSessionContext*, const AnsiString& value) {
  StoreEscaped(this, buffer, value);
}
AnsiString TSlashField::GetDataText(const void* buffer, TSessionContext*, bool displayText) {
  return EscapedText(this, buffer, displayText);
}
void TSlashField::SetDataText(void* buffer, TSessionContext*, const AnsiString& value) {
  StoreEscaped(this, buffer, value);
}

// ---- day numbers -----------------------------------------------------------------

AnsiString TIntDateField::GetDataText(const void* buffer, TSessionContext*, bool) {
  const Integer date = IsNull(buffer) ? 0 : GetAsInteger(buffer);
  return date == 0 ? AnsiString() : IntDateToText(date);
}

void TIntDateField::SetDataText(void* buffer, TSessionContext*, const AnsiString& value) {
  if (value.empty()) {
    Clear(buffer);
    return;
  }
  const Integer date = TextToIntDate(value);
  if (date == 0) {
    SetAsInteger(buffer, 0);
    return;
  }
  Word year = 0, month = 0, day = 0;
  plat::DecodeDate(IntDateToDate(date), year, month, day);
  const Integer now = plat::CurrentYear();
  if (year < now - YearsBack || year > now + YearsAhead) year = static_cast<Word>(now);
  day = std::min(day, plat::DaysInMonth(year, month));
  SetAsInteger(buffer, DateToIntDate(plat::EncodeDate(year, month, day)));
}

// ---- rates -----------------------------------------------------------------------

double TIntegerRateField::IntValToFloat(Integer value) const {
  return FAsCompactFloat ? CompactFloatToDouble(value, RateIntBits, RateTotalBits) / RateScale
                         : static_cast<double>(value) / RateScale;
}

Integer TIntegerRateField::FloatToIntVal(double value) const {
  if (FAsCompactFloat) return DoubleToCompactFloat(value * RateScale, RateIntBits, RateTotalBits, false);
  return static_cast<Integer>(std::nearbyint(value * RateScale));
}

AnsiString TIntegerRateField::GetAsAnsiStr(const void* buffer) {
  const Integer value = GetAsInteger(buffer);
  return FAsCompactFloat ? CompactFloatToStr(value, RateScale, RateIntBits, RateTotalBits)
                         : DecimalToText(value, DecimalSeparator, false);
}

void TIntegerRateField::SetAsAnsiStr(void* buffer, const AnsiString& value) {
  SetAsInteger(buffer, FAsCompactFloat ? StrToCompactFloat(value, RateScale, RateIntBits, RateTotalBits, true)
                                       : TextToDecimal(value, DecimalSeparator));
}

double TIntegerRateField::GetAsFloat(const void* buffer) { return IntValToFloat(GetAsInteger(buffer)); }
void TIntegerRateField::SetAsFloat(void* buffer, double value) { SetAsInteger(buffer, FloatToIntVal(value)); }

// ---- date-times ------------------------------------------------------------------

TSimpleTimeField::TSimpleTimeField(plat::TComponent* owner) : TFloatDataField(owner) { SetAlignment(taLeftJustify); }

AnsiString TSimpleTimeField::GetDataText(const void* buffer, TSessionContext*, bool) {
  const double value = IsNull(buffer) ? 0 : GetAsFloat(buffer);
  return value != 0 && value < NoDateTime ? DateTimeToAnsiStr(value) : AnsiString();
}

void TSimpleTimeField::SetDataText(void* buffer, TSessionContext*, const AnsiString& value) {
  if (value.empty())
    Clear(buffer);
  else
    SetAsFloat(buffer, AnsiStrToDateTime(value));
}

// The float constructor's right alignment is not wanted here.
TTimeDataField::TTimeDataField(plat::TComponent* owner) : TFloatDataField(owner) {
  SetFieldType(plat::ftDateTime);
  SetAlignment(taLeftJustify);
}

AnsiString TTimeDataField::GetDataText(const void* buffer, TSessionContext*, bool) {
  const double value = IsNull(buffer) ? 0 : GetAsDateTime(buffer);
  return value != 0 ? DateTimeToAnsiStr(value) : AnsiString();
}

void TTimeDataField::SetDataText(void* buffer, TSessionContext*, const AnsiString& value) {
  if (value.empty())
    Clear(buffer);
  else
    SetAsDateTime(buffer, AnsiStrToDateTime(value));
}

// ---- money and quantities --------------------------------------------------------

AnsiString TUnitMoneyField::GetDataText(const void* buffer, TSessionContext*, bool displayText) {
  return UnitMoneyToText(GetAsFloat(buffer), displayText, ExactValue());
}
void TUnitMoneyField::SetDataText(void* buffer, TSessionContext*, const AnsiString& value) {
  if (value.empty())
    Clear(buffer);
  else
    SetAsFloat(buffer, TextToUnitMoney(value, ExactValue()));
}
void TUnitMoneyField::GetFieldText(const void* buffer, TSessionContext*, TText& text, bool displayText) {
  UnitMoneyToText(GetAsFloat(buffer), text, displayText, ExactValue());
}

AnsiString TUnitQuantityField::GetDataText(const void* buffer, TSessionContext*, bool) {
  return UnitQuantityToText(GetAsFloat(buffer), QuantityDigits, ExactValue());
}
void TUnitQuantityField::SetDataText(void* buffer, TSessionContext*, const AnsiString& value) {
  if (value.empty())
    Clear(buffer);
  else
    SetAsFloat(buffer, TextToUnitQuantity(value, ExactValue()));
}
void TUnitQuantityField::GetFieldText(const void* buffer, TSessionContext*, TText& text, bool) {
  UnitQuantityToText(GetAsFloat(buffer), text, QuantityDigits, ExactValue());
}

// ---- integer values --------------------------------------------------------------

AnsiString TIntValueField::GetDataText(const void* buffer, TSessionContext* context, bool) {
  if (IsNull(buffer)) return AnsiString();
  return StringFromID(GetAsInteger(buffer), context, -1, GetUsedDate(buffer));
}

void TIntValueField::SetDataText(void* buffer, TSessionContext* context, const AnsiString& value) {
  if (value.empty()) {
    Clear(buffer);
    return;
  }
  const Integer id = IDFromString(value, context);
  if (id != -1) SetAsInteger(buffer, id);
}

// ---- pick lists ------------------------------------------------------------------

TListField::~TListField() { plat::Free(FPickList); }

TAnsiStrings* TListField::PickList() {
  if (!FPickList) FPickList = plat::Construct<TAnsiStrings>();
  return FPickList;
}

void TListField::SetPickList(const TAnsiStrings* value) {
  if (!value || value->Count() == 0) {
    plat::FreeAndNil(FPickList);
    return;
  }
  TAnsiStrings* list = PickList();
  list->Clear();
  for (Integer i = 0; i < value->Count(); ++i) list->AddObjectValue(value->Strings(i), value->GetObjectValue(i));
}

Integer TListField::BitOf(Integer item) const {
  const NativeInt object = FPickList->GetObjectValue(item);
  return static_cast<Integer>(std::clamp<NativeInt>(object != 0 ? object : item, 0, LastBit));
}

AnsiString TListField::StringFromID(Integer id, TSessionContext*, Integer, Integer) {
  if (!FPickList) return AnsiString();
  if (!FMultiValues) return id >= 0 && id < FPickList->Count() ? FPickList->Strings(id) : std::to_string(id);
  AnsiString text;
  for (Integer i = 0; i < FPickList->Count(); ++i)
    if (static_cast<plat::Cardinal>(id) & (1u << BitOf(i))) text += (text.empty() ? "" : ",") + FPickList->Strings(i);
  return text;
}

Integer TListField::IDFromString(const AnsiString& text, TSessionContext*) {
  if (!FPickList) return 0;
  if (FMultiValues) {
    plat::Cardinal bits = 0;
    size_t start = 0;
    while (start <= text.size()) {
      size_t end = text.find(',', start);
      if (end == AnsiString::npos) end = text.size();
      const Integer at = FPickList->IndexOf(TrimAnsiStr(text.substr(start, end - start)));
      if (at >= 0) bits |= 1u << BitOf(at);
      start = end + 1;
    }
    return static_cast<Integer>(bits);
  }
  const Integer exact = FPickList->IndexOf(text);
  if (exact >= 0) return exact;
  Integer number = 0;
  if (AnsiStrToInt(text.c_str(), number) && number >= 0) return number;
  const AnsiString wanted = Lower(text);
  for (Integer i = 0; i < FPickList->Count(); ++i)
    if (Lower(FPickList->Strings(i)).find(wanted) != AnsiString::npos) return i;
  return 0;
}

void TListField::GetFieldInfo(TXMLNodes* info) {
  if (!FPickList || !info) return;
  TXMLNodes* values = info->NodeByName("Values", true);
  values->Clear();
  for (Integer i = 0; i < FPickList->Count(); ++i)
    values->AddObjectValue(FPickList->Strings(i), FMultiValues ? BitOf(i) : i);
  values->IncludeFlag(xfPickList);
}

}  // namespace qrv
