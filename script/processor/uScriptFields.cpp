/*
 * Converts field values to and from the text that is shown, edited or assigned, and gives scripts
 * helpers to find fields and read or set their attributes. Money and quantity fields pass their
 * number and ExactValue through the unit converters in both directions. Object reference fields
 * first fill one TParamObjectInfo from the reference and its settings, and the text, number and
 * parsing calls all work from that description. The attribute helpers share one component owned by
 * the field, made at the first write, so reading an untouched field yields defaults and creates
 * nothing.
 */
#include "uScriptFields.h"

#include "ClientContext.h"
#include "Collation.h"
#include "DataSet.h"
#include "Sectors.h"
#include "SrvUtils.h"
#include "UText.h"
#include "ValueTexts.h"

#include <array>
#include <cstring>
#include <string_view>

namespace ablrunner {

namespace {

constexpr const char* EmptyNameText = "Попытка найти поле с пустым именем";
constexpr const char* NoFieldText = "Поле с именем \"%s\" не найдено";
constexpr const char* AttributesName = "ScriptAttributes";
constexpr Integer QuantityDigits = 3;

// The four texts of a field, with its alignment and precision; a
// component the field owns.
class TFieldAttributes : public plat::TComponent {
 public:
  using TComponent::TComponent;
  // Indexed by the numeric value of TFieldText with no bounds check, so the values used must lie
  // in 0 to 4.
  std::array<AnsiString, 5> Texts;
  Integer Alignment = 0;
  // Starts at the value GetFieldPrecision answers when there is no component, so setting some
  // other attribute first does not change the precision read.
  Integer Precision = DefaultFieldPrecision;
};

// Answers nullptr for a null field even with create set; the setters rely on this to ignore a null
// field. The component is found again by its name among those the field owns, so the name must
// stay unique there.
TFieldAttributes* AttributesOf(plat::TField* field, bool create) {
  if (!field) return nullptr;
  if (auto* found = dynamic_cast<TFieldAttributes*>(field->FindComponent(AttributesName))) return found;
  if (!create) return nullptr;
  auto* made = plat::Construct<TFieldAttributes>(field);
  made->SetName(AttributesName);
  return made;
}

bool IsNumericField(const plat::TField* field) {
  switch (field->DataType()) {
    case plat::ftSmallint:
    case plat::ftInteger:
    case plat::ftWord:
    case plat::ftFloat:
    case plat::ftCurrency:
    case plat::ftBCD:
    case plat::ftAutoInc:
    case plat::ftLargeint: return true;
    default: return false;
  }
}

}  // namespace

// The test for 0 is needed because strchr also matches the terminator of its string: without it a
// zero character would count as part of an amount.
bool IsAmountChar(char c) { return (c >= '0' && c <= '9') || (c != 0 && std::strchr(" #%&()*+,-/:<=>?^|", c)); }

// ---- money and quantities

AnsiString TMoneyField::GetAsString() const { return qrv::UnitMoneyToText(GetAsFloat(), false, ExactValue()); }

void TMoneyField::GetText(AnsiString& text, bool displayText) const {
  text = qrv::UnitMoneyToText(GetAsFloat(), displayText, ExactValue());
}

void TMoneyField::DoSetAsString(const AnsiString& value) {
  SetAsFloat(qrv::TextToUnitMoney(value, ExactValue()));
}

AnsiString TQuantityField::GetAsString() const {
  return qrv::UnitQuantityToText(GetAsFloat(), QuantityDigits, ExactValue());
}

// A null quantity shows as empty text; GetAsString has no such test and formats whatever
// GetAsFloat gives.
void TQuantityField::GetText(AnsiString& text, bool) const { text = IsNull() ? AnsiString() : GetAsString(); }

void TQuantityField::DoSetAsString(const AnsiString& value) {
  SetAsFloat(qrv::TextToUnitQuantity(value, ExactValue()));
}

// ---- object references

TABLObjectRef::~TABLObjectRef() = default;

// Creates the list on first use and keeps ownership. HasValues and CheckParamObjectInfo read the
// pointer directly, so they never create a list.
qrv::TAnsiStrings* TABLObjectRef::PickList() {
  if (!FPickList) FPickList.reset(plat::Construct<qrv::TAnsiStrings>());
  return FPickList.get();
}

bool TABLObjectRef::HasValues() const { return FPickList && FPickList->Count() > 0; }

qrv::TSortParamType TABLObjectRef::SortParamType() const {
  return FSort == qrv::sptInteger || FSort == qrv::sptFloat ? FSort : qrv::sptString;
}

void TABLObjectRef::SetSortParamType(qrv::TSortParamType value) { FSort = value; }

// The pick list is only lent and may be null: info must not be used after this object is gone.
void TABLObjectRef::CheckParamObjectInfo(qrv::TParamObjectInfo& info, Int64 value, bool isNull) {
  info.Context = FContext;
  info.DataType = FParamObjType;
  info.ObjRef = static_cast<plat::NativeInt>(value);
  info.ServerID = FServerID;
  info.Ident = FIdentifier;
  info.PickList = FPickList.get();
  info.IsNull = isNull;
}

void TABLObjectRef::CheckParamObjectInfo(qrv::TParamObjectInfo& info) {
  CheckParamObjectInfo(info, RefValue(), RefIsNull());
}

// Negative flags select the object's own FObjNameFlag; zero is passed on as a real flag value.
AnsiString TABLObjectRef::GetObjectText(Integer flags, Integer usedDate) {
  qrv::TParamObjectInfo info;
  CheckParamObjectInfo(info);
  return qrv::GetParamObjectText(info, flags < 0 ? FObjNameFlag : flags, usedDate);
}

// Describes the given value as not null and leaves the stored reference alone, so CompareValues
// can use it for two arbitrary values.
AnsiString TABLObjectRef::ValueText(Int64 value) {
  qrv::TParamObjectInfo info;
  CheckParamObjectInfo(info, value, false);
  return qrv::GetParamObjectText(info, FObjNameFlag, 0);
}

double TABLObjectRef::ValueFloat(Int64 value) {
  qrv::TParamObjectInfo info;
  CheckParamObjectInfo(info, value, false);
  return qrv::GetParamObjectAsFloat(info);
}

Integer TABLObjectRef::CompareValues(Int64 a, Int64 b) {
  switch (SortParamType()) {
    // Compared rather than subtracted: a difference of 4294967296 cut to 32 bits would be 0 and
    // read as equal.
    case qrv::sptInteger: return a < b ? -1 : a > b ? 1 : 0;
    case qrv::sptFloat: {
      const double x = ValueFloat(a);
      const double y = ValueFloat(b);
      return x < y ? -1 : x > y ? 1 : 0;
    }
    // Different references with the same text compare as equal here, and letter case does not
    // count.
    default: return plat::AnsiCompareText(ValueText(a), ValueText(b));
  }
}

AnsiString TABLObjectRef::RefText(bool displayText) {
  if (RefIsNull()) return AnsiString();
  // Only onfFullName distinguishes shown from edited text; with any other flag both come out the
  // same, through the -1 default.
  if (FObjNameFlag != qrv::onfFullName) return GetObjectText(-1, 0);
  return GetObjectText(displayText ? qrv::onfFullName : qrv::onfEditText, 0);
}

void TABLObjectRef::SetRefText(const AnsiString& text) {
  if (text.empty()) return ClearRef();
  qrv::TParamObjectInfo info;
  CheckParamObjectInfo(info);
  const plat::NativeInt ref = qrv::SetParamObjectText(info, text, nullptr);
  // A result of -1 stores nothing, so the previous reference stays and no error is raised here.
  if (ref != -1) StoreRef(ref);
}

// The platform reads the text through const members; the object's text
// needs the framework, which takes the description by reference.
AnsiString TABLObj32Field::GetAsString() const {
  return const_cast<TABLObj32Field*>(this)->GetObjectText(-1, 0);
}
void TABLObj32Field::DoSetAsString(const AnsiString& value) { SetRefText(value); }
void TABLObj32Field::GetText(AnsiString& text, bool displayText) const {
  text = const_cast<TABLObj32Field*>(this)->RefText(displayText);
}

AnsiString TABLObj64Field::GetAsString() const {
  return const_cast<TABLObj64Field*>(this)->GetObjectText(-1, 0);
}
void TABLObj64Field::DoSetAsString(const AnsiString& value) { SetRefText(value); }
void TABLObj64Field::GetText(AnsiString& text, bool displayText) const {
  text = const_cast<TABLObj64Field*>(this)->RefText(displayText);
}

// ---- helpers

plat::TField* FindFieldByText(plat::TDataSet* dataSet, const qrv::TText* name, bool raiseIfMissing) {
  // A null name raises even when raiseIfMissing is false; that flag covers only a name that
  // matches no field.
  if (!name) throw qrv::EWorkFlowError(EmptyNameText);
  // Scripts look fields up on every read: the name is compared in place.
  const char* chars = name->AsAnsiChar();
  // The view borrows the characters of name, and a null pointer becomes an empty view.
  const std::string_view wanted(chars ? chars : "", chars ? static_cast<size_t>(name->Length()) : 0);
  // A null data set counts as having no fields. Case is ignored and the first match wins.
  if (dataSet)
    for (plat::TField* field : *dataSet->Fields())
      if (plat::AnsiSameText(field->FieldName(), wanted)) return field;
  if (raiseIfMissing) throw qrv::EWorkFlowError(plat::Format(NoFieldText, {AnsiString(wanted)}));
  return nullptr;
}

// Flag fields of the data layer store a small integer: only those need the
// class test, which a key of integers would otherwise pay on every value.
bool IsBooleanField(const plat::TField* field) {
  const plat::TFieldType type = field->DataType();
  return type == plat::ftBoolean ||
         (type == plat::ftSmallint && dynamic_cast<const plat::TBooleanField*>(field) != nullptr);
}

bool GetFieldAsBoolean(plat::TField* field) {
  if (!field) return false;
  if (field->DataType() == plat::ftBoolean) return field->AsBoolean();
  // Flag fields stored as ftSmallint land here: 0 is false, while 1, -1 or 0.5 is true. Types that
  // are neither boolean nor numeric are judged by their text.
  if (IsNumericField(field)) return field->AsFloat() != 0;
  return qrv::StrToBool(field->AsString());
}

void SetFieldAsBoolean(plat::TField* field, bool value) {
  if (!field) return;
  if (field->DataType() == plat::ftBoolean) field->SetAsBoolean(value);
  else if (IsNumericField(field)) field->SetAsFloat(value ? 1 : 0);
  else field->SetAsString(value ? "1" : "0");
}

AnsiString GetFieldText(plat::TField* field, TFieldText which) {
  const TFieldAttributes* attributes = AttributesOf(field, false);
  return attributes ? attributes->Texts[static_cast<size_t>(which)] : AnsiString();
}

void SetFieldText(plat::TField* field, TFieldText which, const AnsiString& value) {
  if (TFieldAttributes* attributes = AttributesOf(field, true)) attributes->Texts[static_cast<size_t>(which)] = value;
}

Integer GetFieldAlignment(plat::TField* field) {
  const TFieldAttributes* attributes = AttributesOf(field, false);
  return attributes ? attributes->Alignment : 0;
}

void SetFieldAlignment(plat::TField* field, Integer value) {
  if (TFieldAttributes* attributes = AttributesOf(field, true)) attributes->Alignment = value;
}

Integer GetFieldPrecision(plat::TField* field) {
  const TFieldAttributes* attributes = AttributesOf(field, false);
  return attributes ? attributes->Precision : DefaultFieldPrecision;
}

void SetFieldPrecision(plat::TField* field, Integer value) {
  if (TFieldAttributes* attributes = AttributesOf(field, true)) attributes->Precision = value;
}

AnsiString GetFieldParameter(plat::TField* field, const AnsiString& name) {
  qrv::TAnsiStrings lines;
  lines.SetText(GetFieldText(field, TFieldText::Params));
  return lines.Values(name);
}

void SetFieldParameter(plat::TField* field, const AnsiString& name, const AnsiString& value) {
  if (!field) return;
  qrv::TAnsiStrings lines;
  lines.SetText(GetFieldText(field, TFieldText::Params));
  // Clearing a name that is not listed stops here, before SetFieldText would create the attributes
  // component for nothing.
  if (value.empty() && lines.IndexOfName(name) < 0) return;
  lines.SetValue(name, value);
  SetFieldText(field, TFieldText::Params, lines.Text());
}

// A text never set is empty and so reads as not fixed.
bool GetFieldFixed(plat::TField* field) { return GetFieldText(field, TFieldText::Fixed) == "1"; }

void SetFieldFixed(plat::TField* field, bool value) {
  if (field) SetFieldText(field, TFieldText::Fixed, value ? "1" : "0");
}

void IgnoreStaticSet(plat::TDataSet*) {}

}  // namespace ablrunner
