/*
 * Keeps a value of changing type as a tag (FVType) plus one of two stores: FScalar for numbers and
 * counted interface pointers, FHeavy for texts and arrays. The tag decides which store is read, so
 * each change of kind must set both together. Conversions read the tag and work through ToInt64,
 * AsDouble or AsString, and AsType picks among them by target. Comparison sorts the two operands
 * by kind first and answers "unordered" where they have no common ground. Arrays are one flat
 * vector of variants with bounds beside it, and every index goes through Offset.
 */
#include "Variant.h"

#include "CodePage.h"
#include "Collation.h"
#include "Com.h"
#include "DateTime.h"
#include "FormatText.h"

#include <cmath>
#include <limits>

namespace plat {

// ---- TVarArrayBox ----

TVarArrayBox::TVarArrayBox(std::unique_ptr<TVarArray> array) : FArray(std::move(array)) {}
// A copy is deep: it gets its own array with its own items, so writing to a copied array variant
// leaves the source as it was. It needs a source that still holds an array.
TVarArrayBox::TVarArrayBox(const TVarArrayBox& other)
    : FArray(std::make_unique<TVarArray>(*other.FArray)) {}
// Leaves the source box without an array. The moves of TVariant then reset the source's FHeavy, so
// no variant goes on carrying an empty box.
TVarArrayBox::TVarArrayBox(TVarArrayBox&&) noexcept = default;
TVarArrayBox& TVarArrayBox::operator=(const TVarArrayBox& other) {
  // The new array is complete before the old one is dropped, so a copy that fails leaves this box
  // unchanged.
  if (this != &other) FArray = std::make_unique<TVarArray>(*other.FArray);
  return *this;
}
TVarArrayBox& TVarArrayBox::operator=(TVarArrayBox&&) noexcept = default;
TVarArrayBox::~TVarArrayBox() = default;

// Builds variants of the kinds that have no public constructor.
struct TVariantAccess {
  // Sets the tag only. The caller must fill the store that belongs to the tag before anyone reads
  // the value.
  static TVariant Make(TVarType type) {
    TVariant v;
    v.FVType = type;
    return v;
  }
  static TVariant MakeReal(TVarType type, Double value) {
    TVariant v = Make(type);
    v.FScalar.Real = value;
    return v;
  }
  static TVariant MakeInt(TVarType type, Int64 value) {
    TVariant v = Make(type);
    v.FScalar.Int = value;
    return v;
  }
  static TVariant MakeArray(TVarArray array) {
    // The tag is read from the array before the array is moved away in the next statement. With
    // varArray in it the tag matches no scalar or interface case, so the variant itself releases
    // nothing and the items look after their own references.
    TVariant v = Make(varArray | array.ElementType);
    v.FHeavy = TVarArrayBox(std::make_unique<TVarArray>(std::move(array)));
    return v;
  }
  static Int64 RawInt(const TVariant& v) { return v.FScalar.Int; }
  static Double RawReal(const TVariant& v) { return v.FScalar.Real; }
  static bool TextToDouble(const TVariant& v, Double& d) { return v.TryTextToDouble(d); }
};

namespace {

// These tests compare the whole tag, so an array of strings does not count as a string, nor an
// array of interfaces as an interface.
bool IsStringType(TVarType t) { return t == varString || t == varUString || t == varOleStr; }
bool IsInterfaceType(TVarType t) { return t == varUnknown || t == varDispatch; }

// Integer kinds, Boolean included: they compare exactly.
bool IsOrdinalType(TVarType t) {
  switch (t) {
    case varSmallint: case varInteger: case varBoolean: case varShortInt: case varByte:
    case varWord: case varLongWord: case varInt64: case varUInt64:
      return true;
    default:
      return false;
  }
}

// Currency is listed here although its amount lies in FScalar.Int as a scaled integer. Code that
// reads FScalar.Real must therefore deal with Currency separately. Date is not included; callers
// that accept it name it themselves.
bool IsFloatType(TVarType t) { return t == varSingle || t == varDouble || t == varCurrency; }

// The null answer for an unknown tag is part of the contract: VarTypeAsText then writes the number
// instead, and IsElementType refuses the type.
const char* BaseTypeName(TVarType t) {
  switch (t) {
    case varEmpty: return "Empty";
    case varNull: return "Null";
    case varSmallint: return "Smallint";
    case varInteger: return "Integer";
    case varSingle: return "Single";
    case varDouble: return "Double";
    case varCurrency: return "Currency";
    case varDate: return "Date";
    case varOleStr: return "OleStr";
    case varDispatch: return "Dispatch";
    case varError: return "Error";
    case varBoolean: return "Boolean";
    case varVariant: return "Variant";
    case varUnknown: return "Unknown";
    case varShortInt: return "ShortInt";
    case varByte: return "Byte";
    case varWord: return "Word";
    case varLongWord: return "LongWord";
    case varInt64: return "Int64";
    case varUInt64: return "UInt64";
    case varString: return "String";
    case varUString: return "UnicodeString";
    default: return nullptr;
  }
}

[[noreturn]] void RaiseNotArray() { throw EVariantError("Variant is not an array"); }
[[noreturn]] void RaiseBadIndex() { throw EVariantError("Variant or safe array index out of bounds"); }

// Exact integer value of an ordinal or Empty variant (UInt64 fits).
__int128 OrdinalValue(const TVariant& v) {
  // The 128-bit result holds the full range of both Int64 and UInt64, so a negative Int64 and a
  // UInt64 above the signed maximum can be compared without either one wrapping.
  const Int64 raw = TVariantAccess::RawInt(v);
  switch (v.VarType()) {
    case varEmpty: return 0;
    case varBoolean: return raw ? -1 : 0;
    // The unsigned value is stored as the same 64 bits in a signed field. Without the step through
    // UInt64, 18446744073709551615 would come out as -1.
    case varUInt64: return static_cast<__int128>(static_cast<UInt64>(raw));
    default: return raw;
  }
}

// Exact text of a currency amount: "12,3456", "-0,5", "100".
AnsiString CurrencyText(Int64 raw) {
  const Int64 whole = raw / Currency::Scale;
  Int64 frac = raw % Currency::Scale;
  // Division truncates toward zero, so -0,5 has a whole part of 0 and loses its sign there. The
  // minus is added by hand for that case only; otherwise to_string writes it with the whole part.
  AnsiString text = raw < 0 && whole == 0 ? "-" : "";
  text += std::to_string(whole);
  if (frac == 0) return text;
  if (frac < 0) frac = -frac;
  // Adding the scale keeps the leading zeros of the fraction. With a scale of 10000, a fraction of
  // 50 becomes 10050, then "0050" without the first digit, then "005" without the trailing zero.
  // The fraction is not zero here, so a digit to stop at is always found.
  AnsiString digits = std::to_string(frac + Currency::Scale).substr(1);
  digits.erase(digits.find_last_not_of('0') + 1);
  return text + FormatSettings.DecimalSeparator + digits;
}

// Currency rounded to whole units, half to even.
Int64 RoundCurrency(Int64 raw) {
  // With a scale of 10000, 25000 (2,5) gives whole 2 and rest 5000: exactly half and even, so it
  // stays 2. 35000 gives 4, and -35000 gives whole -3, which is odd and moves away from zero to
  // -4.
  Int64 whole = raw / Currency::Scale;
  const Int64 rest = raw % Currency::Scale;
  const Int64 half = Currency::Scale / 2;
  const Int64 absRest = rest < 0 ? -rest : rest;
  if (absRest > half || (absRest == half && whole % 2 != 0)) whole += raw < 0 ? -1 : 1;
  return whole;
}

// Fixed settings with a dot, used as the second attempt when a text does not parse under the
// current FormatSettings.
constexpr TFormatSettings kDotSettings = [] {
  TFormatSettings fs;
  fs.DecimalSeparator = '.';
  return fs;
}();

std::partial_ordering FromSign(Integer c) {
  return c < 0 ? std::partial_ordering::less
               : c > 0 ? std::partial_ordering::greater : std::partial_ordering::equivalent;
}

// Built from < and == so that one template serves doubles and integers alike. With a NaN all three
// tests fail and the answer is unordered.
template <class T>
std::partial_ordering Order(const T& a, const T& b) {
  return a < b ? std::partial_ordering::less
               : b < a ? std::partial_ordering::greater
                       : a == b ? std::partial_ordering::equivalent : std::partial_ordering::unordered;
}

}  // namespace

// ---- construction and life ----

TVariant::TVariant(IInterface* value) { SetInterface(varUnknown, value); }
TVariant::TVariant(IDispatch* value) { SetInterface(varDispatch, value); }

// Takes a reference of its own. Null is accepted and keeps the interface tag; VarIsClear treats
// such a variant as clear. Nothing held before is released, so this is for a variant still under
// construction.
void TVariant::SetInterface(TVarType type, IInterface* value) {
  FVType = type;
  FScalar.Intf = value;
  if (value) value->_AddRef();
}

void TVariant::ReleaseInterface() {
  if (IsInterfaceType(FVType) && FScalar.Intf) {
    // The field is cleared before the call because _Release can destroy the object and run code
    // that comes back to this variant; it then finds no pointer to release again. The tag stays,
    // so callers must overwrite it or be destroying the variant.
    IInterface* held = FScalar.Intf;
    FScalar.Intf = nullptr;
    held->_Release();
  }
}

// Overwrites without releasing, so it may run only on a variant that holds nothing yet. The
// reference is added last: if copying FHeavy throws in the constructor, no destructor runs, and a
// reference taken earlier would never be given back.
void TVariant::CopyFrom(const TVariant& other) {
  FVType = other.FVType;
  FScalar = other.FScalar;
  FHeavy = other.FHeavy;
  if (IsInterfaceType(FVType) && FScalar.Intf) FScalar.Intf->_AddRef();
}

TVariant::TVariant(const TVariant& other) { CopyFrom(other); }

TVariant::TVariant(TVariant&& other) noexcept
    : FVType(other.FVType), FScalar(other.FScalar), FHeavy(std::move(other.FHeavy)) {
  // The interface reference travels with the pointer, with no _AddRef. Resetting the source to
  // Empty keeps its destructor from releasing the same reference.
  other.FVType = varEmpty;
  other.FScalar.Int = 0;
  other.FHeavy = std::monostate();
}

TVariant& TVariant::operator=(const TVariant& other) {
  // The copy is made in full before the old content goes. A failing copy changes nothing, and the
  // source may even be an item of the array this variant is about to drop.
  if (this != &other) *this = TVariant(other);
  return *this;
}

TVariant& TVariant::operator=(TVariant&& other) noexcept {
  if (this == &other) return *this;
  // Must come before FScalar is overwritten, or the held pointer would be lost with its reference
  // still counted.
  ReleaseInterface();
  FVType = other.FVType;
  FScalar = other.FScalar;
  FHeavy = std::move(other.FHeavy);
  other.FVType = varEmpty;
  other.FScalar.Int = 0;
  other.FHeavy = std::monostate();
  return *this;
}

TVariant::~TVariant() { ReleaseInterface(); }

void TVariant::Clear() { *this = TVariant(); }

TVariant TVariant::FromDate(TDateTime value) { return TVariantAccess::MakeReal(varDate, value); }

TVariant TVariant::FromOleStr(UnicodeString value) {
  TVariant v(std::move(value));
  // Both wide string kinds keep a UnicodeString in FHeavy, so changing the tag is enough.
  v.FVType = varOleStr;
  return v;
}

TVariant TVariant::FromError(Integer code) { return TVariantAccess::MakeInt(varError, code); }

// ---- conversions ----

void TVariant::RaiseCast(TVarType target) const {
  throw EVariantError("Could not convert variant of type (" + VarTypeAsText(FVType) +
                      ") into type (" + VarTypeAsText(target) + ")");
}

void TVariant::RaiseOverflow(TVarType target) const {
  throw EVariantError("Overflow while converting variant of type (" + VarTypeAsText(FVType) +
                      ") into type (" + VarTypeAsText(target) + ")");
}

// The current separator is tried first and the dot second, so with a decimal comma both "1,5" and
// "1.5" are read. Callers may use the value only after a true answer.
bool TVariant::TryTextToDouble(Double& value) const {
  const AnsiString text = AsString();
  return TryStrToFloat(text, value) || TryStrToFloat(text, value, kDotSettings);
}

Int64 TVariant::ToInt64(TVarType target) const {
  auto round = [&](Double d) {
    const Double r = std::rint(d);  // half to even under the default rounding mode
    // The upper limit is 2^63, which a Double holds exactly while the Int64 maximum it cannot,
    // hence the strict comparison. The condition is written negated so that a NaN fails it too and
    // never reaches the cast.
    if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0)) RaiseOverflow(target);
    return static_cast<Int64>(r);
  };
  switch (FVType) {
    case varEmpty: return 0;
    case varBoolean: return FScalar.Int ? -1 : 0;
    case varUInt64:
      // A negative raw value here means an unsigned one above the Int64 maximum.
      if (FScalar.Int < 0) RaiseOverflow(target);
      return FScalar.Int;
    case varSingle: case varDouble: case varDate: return round(FScalar.Real);
    case varCurrency: return RoundCurrency(FScalar.Int);
    case varString: case varUString: case varOleStr: {
      Int64 i = 0;
      Double d = 0;
      // The integer reading goes first because a Double has only 53 bits of precision:
      // "9007199254740993" would lose its last digit. Texts such as "2.5" fail here and are
      // rounded below.
      if (TryStrToInt64(AsString(), i)) return i;
      if (TryTextToDouble(d)) return round(d);
      RaiseCast(target);
    }
    default:
      if (IsOrdinalType(FVType)) return FScalar.Int;
      RaiseCast(target);
  }
}

Integer TVariant::AsInteger() const {
  // A value such as 3000000000 passes the 64-bit conversion and is stopped by the range check that
  // follows.
  const Int64 v = ToInt64(varInteger);
  if (v < std::numeric_limits<Integer>::min() || v > std::numeric_limits<Integer>::max())
    RaiseOverflow(varInteger);
  return static_cast<Integer>(v);
}

Int64 TVariant::AsInt64() const { return ToInt64(varInt64); }

UInt64 TVariant::AsUInt64() const {
  // Returned directly, since ToInt64 refuses values above the signed maximum. Other kinds pass
  // through ToInt64 and so stay within the positive range of Int64.
  if (FVType == varUInt64) return static_cast<UInt64>(FScalar.Int);
  const Int64 v = ToInt64(varUInt64);
  if (v < 0) RaiseOverflow(varUInt64);
  return static_cast<UInt64>(v);
}

Double TVariant::AsDouble() const {
  switch (FVType) {
    case varEmpty: return 0;
    case varBoolean: return FScalar.Int ? -1 : 0;
    case varUInt64: return static_cast<Double>(static_cast<UInt64>(FScalar.Int));
    case varSingle: case varDouble: case varDate: return FScalar.Real;
    case varCurrency: return static_cast<Double>(FScalar.Int) / Currency::Scale;
    case varString: case varUString: case varOleStr: {
      Double d = 0;
      // The error names Double as the target even when the caller wants another type, which is why
      // AsCurrency and AsDateTime sort out unsuitable kinds before they call this method.
      if (!TryTextToDouble(d)) RaiseCast(varDouble);
      return d;
    }
    default:
      if (IsOrdinalType(FVType)) return static_cast<Double>(FScalar.Int);
      RaiseCast(varDouble);
  }
}

TDateTime TVariant::AsDateTime() const {
  if (IsStringType(FVType)) {
    TDateTime d = 0;
    // Date notation is tried first; a text that is no date may still be a plain number, taken as
    // the date's numeric value.
    if (TryStrToDateTime(AsString(), d) || TryTextToDouble(d)) return d;
    RaiseCast(varDate);
  }
  // The accepted kinds are listed so that Null, errors, interfaces and arrays raise with Date as
  // the target instead of the Double that AsDouble would name.
  if (FVType == varEmpty || FVType == varDate || FVType == varCurrency || IsOrdinalType(FVType) ||
      IsFloatType(FVType))
    return AsDouble();
  RaiseCast(varDate);
}

Currency TVariant::AsCurrency() const {
  constexpr Int64 maxWhole = std::numeric_limits<Int64>::max() / Currency::Scale;
  // The raw amount is handed on as it is; a detour through Double could change the last digits of
  // large amounts.
  if (FVType == varCurrency) return Currency::FromRaw(FScalar.Int);
  if (IsOrdinalType(FVType) || FVType == varEmpty) {
    const __int128 v = OrdinalValue(*this);
    // Checked before the multiplication, so the product below cannot overflow. With a scale of
    // 10000 the largest whole amount is 922337203685477.
    if (v > maxWhole || v < -maxWhole) RaiseOverflow(varCurrency);
    return Currency::FromRaw(static_cast<Int64>(v) * Currency::Scale);
  }
  if (!IsStringType(FVType) && !IsFloatType(FVType) && FVType != varDate) RaiseCast(varCurrency);
  // Rounds to the smallest unit of the currency: with a scale of 10000, 1.23456 becomes 12345.6,
  // then 12346, which is 1.2346. A NaN fails the range test after it and raises.
  const Double scaled = std::rint(AsDouble() * Currency::Scale);
  if (!(scaled > -9223372036854775808.0 && scaled < 9223372036854775808.0))
    RaiseOverflow(varCurrency);
  return Currency::FromRaw(static_cast<Int64>(scaled));
}

bool TVariant::AsBoolean() const {
  switch (FVType) {
    case varEmpty: return false;
    case varSingle: case varDouble: case varDate: return FScalar.Real != 0;
    case varString: case varUString: case varOleStr: {
      const AnsiString text = AsString();
      // The two words are tested before the number, so AsBoolean reads back what AsString writes
      // for a Boolean. Any other text must be a number: "0" is false and "2" is true.
      if (AnsiSameText(text, "True")) return true;
      if (AnsiSameText(text, "False")) return false;
      Double d = 0;
      if (!TryTextToDouble(d)) RaiseCast(varBoolean);
      return d != 0;
    }
    default:
      if (IsOrdinalType(FVType) || FVType == varCurrency) return FScalar.Int != 0;
      RaiseCast(varBoolean);
  }
}

// Empty gives an empty text, while Null, errors, interfaces and arrays raise. Callers that want a
// text for Null use VarToStr or VarToStrDef.
AnsiString TVariant::AsString() const {
  switch (FVType) {
    case varEmpty: return AnsiString();
    case varString: return std::get<AnsiString>(FHeavy);
    case varUString: case varOleStr: return UnicodeToAnsi(std::get<UnicodeString>(FHeavy));
    case varBoolean: return FScalar.Int ? "True" : "False";
    case varUInt64: return std::to_string(static_cast<UInt64>(FScalar.Int));
    case varSingle: return FloatToStrG(FScalar.Real, 7);
    case varDouble: return FloatToStr(FScalar.Real);
    case varCurrency: return CurrencyText(FScalar.Int);
    case varDate: return DateTimeToStr(FScalar.Real);
    default:
      if (IsOrdinalType(FVType)) return IntToStr(FScalar.Int);
      RaiseCast(varString);
  }
}

UnicodeString TVariant::AsUnicodeString() const {
  // Wide texts are returned as stored, without a trip through the ANSI code page that could lose
  // characters. Other kinds are written by AsString first.
  if (FVType == varUString || FVType == varOleStr) return std::get<UnicodeString>(FHeavy);
  return AnsiToUnicode(AsString());
}

// The pointer comes without an added reference: it is good only while something, such as this
// variant, keeps the object alive. Empty answers null.
IInterface* TVariant::AsInterface() const {
  if (IsInterfaceType(FVType)) return FScalar.Intf;
  if (FVType == varEmpty) return nullptr;
  RaiseCast(varUnknown);
}

// Gives write access even from a const variant, because reading, putting and resizing all share
// it. The reference is valid until the variant is assigned, moved from or destroyed.
TVarArray& TVariant::ArrayData() const {
  if (!IsArray()) RaiseNotArray();
  return *std::get<TVarArrayBox>(FHeavy);
}

namespace {

template <class T>
TVariant CheckedOrdinal(const TVariant& v, TVarType type) {
  // An unsigned 64-bit value passes through the signed variable bit for bit and is cast back at
  // the end. The 64-bit targets skip the range check below, as the conversion has already checked
  // them; a narrower one such as Byte accepts 0 to 255 and raises for 300.
  const Int64 i = type == varUInt64 ? static_cast<Int64>(v.AsUInt64()) : v.AsInt64();
  if constexpr (!std::is_same_v<T, Int64> && !std::is_same_v<T, UInt64>) {
    if (i < std::numeric_limits<T>::min() || i > std::numeric_limits<T>::max())
      throw EVariantError("Overflow while converting variant of type (" +
                          VarTypeAsText(v.VarType()) + ") into type (" + VarTypeAsText(type) + ")");
  }
  return TVariant(static_cast<T>(i));
}

}  // namespace

TVariant TVariant::AsType(const TVariant& value, TVarType type) {
  // Equal tags return a plain copy, which is also what lets an array or a Dispatch variant be
  // "converted" to its own type. Every kind fits a Variant target unchanged.
  if (value.VarType() == type || type == varVariant) return value;
  switch (type) {
    // The targets Empty and Null drop the value and accept any source, Null included; the
    // conversions below raise for a Null source.
    case varEmpty: return TVariant();
    case varNull: return TVariant(TVarNullTag{});
    case varSmallint: return CheckedOrdinal<SmallInt>(value, type);
    case varInteger: return TVariant(value.AsInteger());
    case varShortInt: return CheckedOrdinal<ShortInt>(value, type);
    case varByte: return CheckedOrdinal<Byte>(value, type);
    case varWord: return CheckedOrdinal<Word>(value, type);
    case varLongWord: return CheckedOrdinal<LongWord>(value, type);
    case varInt64: return TVariant(value.AsInt64());
    case varUInt64: return TVariant(value.AsUInt64());
    case varSingle: return TVariant(static_cast<float>(value.AsDouble()));
    case varDouble: return TVariant(value.AsDouble());
    case varCurrency: return TVariant(value.AsCurrency());
    case varDate: return FromDate(value.AsDateTime());
    case varBoolean: return TVariant(value.AsBoolean());
    case varString: return TVariant(value.AsString());
    case varUString: return TVariant(value.AsUnicodeString());
    case varOleStr: return FromOleStr(value.AsUnicodeString());
    case varUnknown: return TVariant(value.AsInterface());
    // Reached for targets with no conversion from another kind, such as Dispatch, Error and array
    // types. Called on the source so that the message names its type.
    default: value.RaiseCast(type);
  }
}

// ---- comparison ----

namespace {

// Text of a number for comparison with a text that is no number.
AnsiString NumberText(const TVariant& v) {
  try {
    return v.AsString();
  } catch (const Exception&) {
    return FloatToStr(v.AsDouble());  // a date outside the calendar
  }
}

// Byte strings are compared as such only when neither side is wide. One wide side takes both to
// Unicode, so its characters outside the ANSI code page still count.
std::partial_ordering CompareTexts(const TVariant& a, const TVariant& b) {
  if (a.VarType() == varString && b.VarType() != varUString && b.VarType() != varOleStr)
    return FromSign(AnsiCompareStr(a.AsString(), b.AsString()));
  if (b.VarType() == varString && a.VarType() != varUString && a.VarType() != varOleStr)
    return FromSign(AnsiCompareStr(a.AsString(), b.AsString()));
  return FromSign(WideCompareStr(a.AsUnicodeString(), b.AsUnicodeString()));
}

std::partial_ordering CompareNumbers(const TVariant& a, const TVariant& b) {
  const TVarType ta = a.VarType(), tb = b.VarType();
  // Empty counts as the exact integer 0. Two exact sides are compared without Double, where
  // 9007199254740993 and 9007199254740992 would look equal. Two currencies are compared by raw
  // amount for the same reason; mixed pairs go through Double.
  const bool exactA = IsOrdinalType(ta) || ta == varEmpty;
  const bool exactB = IsOrdinalType(tb) || tb == varEmpty;
  if (exactA && exactB) return Order(OrdinalValue(a), OrdinalValue(b));
  if (ta == varCurrency && tb == varCurrency)
    return Order(TVariantAccess::RawInt(a), TVariantAccess::RawInt(b));
  return Order(a.AsDouble(), b.AsDouble());
}

// A number (or date) against a text.
std::partial_ordering CompareNumberText(const TVariant& number, const TVariant& text) {
  // Tries the strictest common meaning first: date with date, then number with number, then text
  // with text. Boolean True thus equals "-1" as a number and "True" as a text, and a text that is
  // no number leads to a text comparison instead of an error.
  Double d = 0;
  if (number.VarType() == varDate && TryStrToDateTime(text.AsString(), d))
    return Order(number.AsDouble(), d);
  if (TVariantAccess::TextToDouble(text, d)) return Order(number.AsDouble(), d);
  return FromSign(AnsiCompareStr(NumberText(number), text.AsString()));
}

std::partial_ordering CompareArrays(const TVariant& a, const TVariant& b) {
  const TVarArray& x = a.ArrayData();
  const TVarArray& y = b.ArrayData();
  // Arrays are either equal or unordered, never less or greater. Equal item counts also let the
  // last loop index both arrays by the first one's size.
  if (x.Items.size() != y.Items.size()) return std::partial_ordering::unordered;
  for (size_t d = 0; d < x.Bounds.size() && d < y.Bounds.size(); ++d)
    if (x.Bounds[d].LowBound != y.Bounds[d].LowBound ||
        x.Bounds[d].ElementCount != y.Bounds[d].ElementCount)
      return std::partial_ordering::unordered;
  // The loop above stops at the shorter list of bounds, so a differing number of dimensions is
  // caught here.
  if (x.Bounds.size() != y.Bounds.size()) return std::partial_ordering::unordered;
  for (size_t i = 0; i < x.Items.size(); ++i)
    if (!(x.Items[i] == y.Items[i])) return std::partial_ordering::unordered;
  return std::partial_ordering::equivalent;
}

bool IsNumberLike(TVarType t) {
  return IsOrdinalType(t) || IsFloatType(t) || t == varDate || t == varEmpty;
}

// The order of the tests matters: Null, arrays, interfaces and errors are settled first because
// the text and number conversions would raise for them. Unordered makes <, > and == all false.
std::partial_ordering Compare(const TVariant& a, const TVariant& b) {
  const TVarType ta = a.VarType(), tb = b.VarType();
  if (ta == varNull || tb == varNull)
    return ta == tb ? std::partial_ordering::equivalent : std::partial_ordering::unordered;
  if (a.IsArray() || b.IsArray())
    return a.IsArray() && b.IsArray() ? CompareArrays(a, b) : std::partial_ordering::unordered;
  if (IsInterfaceType(ta) || IsInterfaceType(tb)) {
    // Interfaces are equal only when they are the same pointer, and Empty counts as a null one.
    if ((IsInterfaceType(ta) || ta == varEmpty) && (IsInterfaceType(tb) || tb == varEmpty))
      return a.AsInterface() == b.AsInterface() ? std::partial_ordering::equivalent
                                                : std::partial_ordering::unordered;
    return std::partial_ordering::unordered;
  }
  if (ta == varError || tb == varError)
    return ta == tb ? Order(TVariantAccess::RawInt(a), TVariantAccess::RawInt(b))
                    : std::partial_ordering::unordered;
  const bool textA = IsStringType(ta), textB = IsStringType(tb);
  if (textA && textB) return CompareTexts(a, b);
  // Against a text Empty acts as an empty text, while against a number it acts as 0, through
  // IsNumberLike.
  if (textA && tb == varEmpty) return CompareTexts(a, TVariant(AnsiString()));
  if (textB && ta == varEmpty) return CompareTexts(TVariant(AnsiString()), b);
  if (textB && IsNumberLike(ta)) return CompareNumberText(a, b);
  // The helper wants the number first, so the operands are swapped and "0 <=>" turns the answer
  // round: less becomes greater, while equivalent and unordered stay.
  if (textA && IsNumberLike(tb)) return 0 <=> CompareNumberText(b, a);
  if (IsNumberLike(ta) && IsNumberLike(tb)) return CompareNumbers(a, b);
  return std::partial_ordering::unordered;
}

}  // namespace

// Unordered is not equal, so a NaN differs even from itself and Null equals nothing but Null.
bool operator==(const TVariant& a, const TVariant& b) { return Compare(a, b) == 0; }

std::partial_ordering operator<=>(const TVariant& a, const TVariant& b) { return Compare(a, b); }

// ---- free functions ----

bool VarIsClear(const TVariant& v) {
  // An interface variant holding null counts as clear; Null does not.
  return v.IsEmpty() || (IsInterfaceType(v.VarType()) && !v.AsInterface());
}
bool VarIsArray(const TVariant& v) { return v.IsArray(); }
bool VarIsOrdinal(const TVariant& v) { return IsOrdinalType(v.VarType()); }
bool VarIsFloat(const TVariant& v) { return IsFloatType(v.VarType()); }
// Boolean is numeric here because it is an ordinal kind. Date is not, although comparison treats
// it as a number.
bool VarIsNumeric(const TVariant& v) { return VarIsOrdinal(v) || VarIsFloat(v); }
bool VarIsStr(const TVariant& v) { return IsStringType(v.VarType()); }

// Null is caught first because AsString raises for it. Errors, interfaces and arrays still raise.
AnsiString VarToStr(const TVariant& v) { return v.IsNull() ? AnsiString() : v.AsString(); }

AnsiString VarToStrDef(const TVariant& v, const AnsiString& Default) {
  return v.IsNull() || v.IsEmpty() ? Default : v.AsString();
}

UnicodeString VarToWideStr(const TVariant& v) {
  return v.IsNull() ? UnicodeString() : v.AsUnicodeString();
}

TVariant VarAsType(const TVariant& v, TVarType type) { return TVariant::AsType(v, type); }

AnsiString VarTypeAsText(TVarType type) {
  // The mask takes the array flag off before the lookup: an array of Integer reads "Array
  // Integer".
  const char* base = BaseTypeName(type & varTypeMask);
  AnsiString name = base ? AnsiString(base) : "Unknown type $" + IntToHex(type & varTypeMask, 4);
  return (type & varArray) ? "Array " + name : name;
}

TVariantRelationship VarCompareValue(const TVariant& a, const TVariant& b) {
  const std::partial_ordering o = Compare(a, b);
  if (o == 0) return vrEqual;
  if (o < 0) return vrLessThan;
  if (o > 0) return vrGreaterThan;
  // What is left is unordered, such as Null against 5 or two arrays that differ.
  return vrNotEqual;
}

bool VarSameValue(const TVariant& a, const TVariant& b) { return a == b; }

// ---- arrays ----

namespace {

bool IsElementType(TVarType t) {
  // A tag with the array flag has no base name and is refused, so an array can hold arrays only as
  // items of type Variant.
  return t != varEmpty && t != varNull && t != varError && (t == varVariant || BaseTypeName(t));
}

// The filler for new items. Interfaces and texts have their own cases because 0 does not convert
// to an interface and would turn into the text "0".
TVariant ZeroOf(TVarType type) {
  switch (type) {
    case varVariant: return TVariant();
    case varUnknown: return TVariant(static_cast<IInterface*>(nullptr));
    case varDispatch: return TVariant(static_cast<IDispatch*>(nullptr));
    case varString: case varUString: case varOleStr: return TVariant::AsType(TVariant(""), type);
    default: return TVariant::AsType(TVariant(0), type);
  }
}

// Turns one index per dimension into a position in the flat vector, with the last index running
// fastest. For bounds 1..2 and 0..2, the indices 2, 1 give offset 1 after the first step and 1 * 3
// + 1 = 4 after the second. A wrong number of indices raises.
size_t Offset(const TVarArray& array, std::initializer_list<Integer> indices) {
  if (indices.size() != array.Bounds.size()) RaiseBadIndex();
  size_t offset = 0;
  size_t d = 0;
  for (Integer index : indices) {
    const TVarArrayBound& b = array.Bounds[d++];
    // Subtracted in 64 bits, as a large index and a negative low bound could overflow an Integer.
    const Int64 pos = static_cast<Int64>(index) - b.LowBound;
    if (pos < 0 || pos >= b.ElementCount) RaiseBadIndex();
    offset = offset * static_cast<size_t>(b.ElementCount) + static_cast<size_t>(pos);
  }
  return offset;
}

const TVarArrayBound& Dimension(const TVariant& v, Integer dim) {
  const TVarArray& array = v.ArrayData();
  // Dimensions are counted from 1, unlike the vector of bounds.
  if (dim < 1 || dim > static_cast<Integer>(array.Bounds.size())) RaiseBadIndex();
  return array.Bounds[dim - 1];
}

}  // namespace

TVariant VarArrayCreate(std::initializer_list<Integer> Bounds, TVarType ElementType) {
  if (Bounds.size() == 0 || Bounds.size() % 2 != 0)
    throw EVariantError("Variant array bounds must come in pairs");
  if (!IsElementType(ElementType)) throw EVariantError("Invalid variant type");
  TVarArray array;
  array.ElementType = ElementType;
  size_t total = 1;
  for (auto it = Bounds.begin(); it != Bounds.end(); it += 2) {
    // Each pair is low and high bound, both inclusive: 0, 4 gives five items, and 0, -1 gives an
    // empty dimension. A high bound lower than that makes the count negative and raises. The
    // 64-bit sum keeps wide bounds from overflowing before the check.
    const Int64 count = static_cast<Int64>(it[1]) - it[0] + 1;
    if (count < 0 || count > std::numeric_limits<Integer>::max())
      throw EVariantError("Invalid variant array bounds");
    array.Bounds.push_back(TVarArrayBound{it[0], static_cast<Integer>(count)});
    total *= static_cast<size_t>(count);
  }
  array.Items.assign(total, ZeroOf(ElementType));
  return TVariantAccess::MakeArray(std::move(array));
}

// Builds a one-dimensional array starting at 0 from copies of the values. They are stored
// unconverted, and ElementType keeps the default of TVarArray.
TVariant VarArrayOf(std::initializer_list<TVariant> Values) {
  TVarArray array;
  array.Bounds.push_back(TVarArrayBound{0, static_cast<Integer>(Values.size())});
  array.Items.assign(Values.begin(), Values.end());
  return TVariantAccess::MakeArray(std::move(array));
}

Integer VarArrayDimCount(const TVariant& v) {
  // A variant that is no array answers 0, where the other array functions raise.
  return v.IsArray() ? static_cast<Integer>(v.ArrayData().Bounds.size()) : 0;
}

Integer VarArrayLowBound(const TVariant& v, Integer Dim) { return Dimension(v, Dim).LowBound; }

Integer VarArrayHighBound(const TVariant& v, Integer Dim) {
  const TVarArrayBound& b = Dimension(v, Dim);
  // An empty dimension answers one less than its low bound, so a loop from low to high does not
  // run.
  return b.LowBound + b.ElementCount - 1;
}

TVariant VarArrayGet(const TVariant& v, std::initializer_list<Integer> Indices) {
  const TVarArray& array = v.ArrayData();
  // The caller gets a copy, deep for a nested array; changing it does not touch the stored item.
  return array.Items[Offset(array, Indices)];
}

void VarArrayPut(TVariant& v, const TVariant& Value, std::initializer_list<Integer> Indices) {
  TVarArray& array = v.ArrayData();
  TVariant& slot = array.Items[Offset(array, Indices)];
  // Converting here keeps the rule that each item of a typed array has the element type: "12" put
  // into an Integer array is stored as 12. If the conversion raises, the old item stays.
  slot = array.ElementType == varVariant ? Value : TVariant::AsType(Value, array.ElementType);
}

// Only the last dimension can change; its low bound and the other dimensions stay.
void VarArrayRedim(TVariant& v, Integer HighBound) {
  TVarArray& array = v.ArrayData();
  TVarArrayBound& last = array.Bounds.back();
  const Int64 count = static_cast<Int64>(HighBound) - last.LowBound + 1;
  if (count < 0 || count > std::numeric_limits<Integer>::max())
    throw EVariantError("Invalid variant array bounds");
  // The last index runs fastest: every row of the last dimension is cut or
  // padded in place.
  const size_t oldCount = static_cast<size_t>(last.ElementCount);
  // Going from 2 x 3 to 2 x 4, the second row moves from offset 3 to offset 4. Rows shift whenever
  // their width changes, so the items are gathered in a new vector, each read at r * oldCount + i.
  const size_t newCount = static_cast<size_t>(count);
  size_t rows = 1;
  for (size_t d = 0; d + 1 < array.Bounds.size(); ++d)
    rows *= static_cast<size_t>(array.Bounds[d].ElementCount);
  std::vector<TVariant> items;
  items.reserve(rows * newCount);
  // Made before the first item is taken out of the old vector, as is the reservation above, so a
  // failure in either leaves the array as it was.
  const TVariant zero = ZeroOf(array.ElementType);
  for (size_t r = 0; r < rows; ++r)
    for (size_t i = 0; i < newCount; ++i)
      items.push_back(i < oldCount ? std::move(array.Items[r * oldCount + i]) : zero);
  // Items and count change together: Offset relies on the vector holding exactly the product of
  // all element counts.
  array.Items = std::move(items);
  last.ElementCount = static_cast<Integer>(count);
}

}  // namespace plat
