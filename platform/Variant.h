// TVariant: a value that carries its type code, with the conversions and
// comparisons the system's code relies on (text under the fixed Russian
// settings: "," decimal separator, "dd.mm.yyyy", "hh:nn:ss").
//
// Rules pinned by the tests:
// - Null equals only Null; ordering with Null is unordered (<, >, <=, >= are
//   false unless both are Null). Converting Null to anything raises; use
//   VarToStr or check VarIsNull first.
// - Empty converts to 0, "", false and compares as 0 with numbers and as ""
//   with strings.
// - A number and a string compare as numbers when the string reads as one
//   (a date with a date text), else as texts.
// - Booleans are -1 (true) and 0 as numbers, "True"/"False" as texts.
// - Floats to integers round half to even; values out of range raise.
#pragma once
#include "SysTypes.h"

#include <compare>
#include <concepts>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <variant>
#include <vector>

namespace plat {

struct IInterface;
struct IDispatch;

using TVarType = Word;

constexpr TVarType varEmpty = 0x0000;
constexpr TVarType varNull = 0x0001;
constexpr TVarType varSmallint = 0x0002;
constexpr TVarType varInteger = 0x0003;
constexpr TVarType varSingle = 0x0004;
constexpr TVarType varDouble = 0x0005;
constexpr TVarType varCurrency = 0x0006;
constexpr TVarType varDate = 0x0007;
constexpr TVarType varOleStr = 0x0008;
constexpr TVarType varDispatch = 0x0009;
constexpr TVarType varError = 0x000A;
constexpr TVarType varBoolean = 0x000B;
constexpr TVarType varVariant = 0x000C;
constexpr TVarType varUnknown = 0x000D;
constexpr TVarType varShortInt = 0x0010;
constexpr TVarType varByte = 0x0011;
constexpr TVarType varWord = 0x0012;
constexpr TVarType varLongWord = 0x0013;
constexpr TVarType varInt64 = 0x0014;
constexpr TVarType varUInt64 = 0x0015;
constexpr TVarType varString = 0x0100;   // single-byte (cp1251) string
constexpr TVarType varUString = 0x0102;  // UTF-16 string
constexpr TVarType varTypeMask = 0x0FFF;
constexpr TVarType varArray = 0x2000;

enum TVariantRelationship { vrEqual, vrLessThan, vrGreaterThan, vrNotEqual };

struct TVarNullTag {};
struct TVarEmptyTag {};
inline constexpr TVarNullTag Null{};
inline constexpr TVarEmptyTag Unassigned{};

class TVariant;
struct TVarArray;

// Owns a variant array; copies are deep, as variant arrays are values.
class TVarArrayBox {
 public:
  explicit TVarArrayBox(std::unique_ptr<TVarArray> array);
  TVarArrayBox(const TVarArrayBox& other);
  TVarArrayBox(TVarArrayBox&&) noexcept;
  TVarArrayBox& operator=(const TVarArrayBox& other);
  TVarArrayBox& operator=(TVarArrayBox&&) noexcept;
  ~TVarArrayBox();
  TVarArray& operator*() const { return *FArray; }
  TVarArray* operator->() const { return FArray.get(); }

 private:
  std::unique_ptr<TVarArray> FArray;
};

class TVariant {
 public:
  TVariant() = default;
  TVariant(TVarEmptyTag) {}
  TVariant(TVarNullTag) : FVType(varNull) {}
  // Integers take the code of their size and sign; bool is varBoolean and a
  // single char a one-character varString.
  template <std::integral T>
  TVariant(T value) {  // NOLINT: implicit, as a variant takes any value
    SetIntegral(value);
  }
  TVariant(float value) : FVType(varSingle) { FScalar.Real = value; }
  TVariant(double value) : FVType(varDouble) { FScalar.Real = value; }
  TVariant(Currency value) : FVType(varCurrency) { FScalar.Int = value.Value; }
  TVariant(const char* value) : FVType(varString), FHeavy(AnsiString(value ? value : "")) {}
  TVariant(std::string_view value) : FVType(varString), FHeavy(AnsiString(value)) {}
  TVariant(const AnsiString& value) : FVType(varString), FHeavy(value) {}
  TVariant(AnsiString&& value) : FVType(varString), FHeavy(std::move(value)) {}
  TVariant(const char16_t* value) : FVType(varUString), FHeavy(UnicodeString(value ? value : u"")) {}
  TVariant(const UnicodeString& value) : FVType(varUString), FHeavy(value) {}
  TVariant(UnicodeString&& value) : FVType(varUString), FHeavy(std::move(value)) {}
  // Holds a counted reference (nil gives an Unknown variant holding nil).
  TVariant(IInterface* value);
  TVariant(IDispatch* value);

  TVariant(const TVariant& other);
  TVariant(TVariant&& other) noexcept;
  TVariant& operator=(const TVariant& other);
  TVariant& operator=(TVariant&& other) noexcept;
  ~TVariant();

  static TVariant Null() { return TVariant(TVarNullTag{}); }
  static TVariant Empty() { return TVariant(); }
  static TVariant FromDate(TDateTime value);
  static TVariant FromOleStr(UnicodeString value);
  static TVariant FromError(Integer code);
  // A variant of the given code holding value converted to it.
  static TVariant AsType(const TVariant& value, TVarType type);

  TVarType VarType() const { return FVType; }
  bool IsNull() const { return FVType == varNull; }
  bool IsEmpty() const { return FVType == varEmpty; }
  bool IsArray() const { return (FVType & varArray) != 0; }
  void Clear();

  // Conversions; a value that cannot be converted raises EVariantError.
  Integer AsInteger() const;
  Int64 AsInt64() const;
  UInt64 AsUInt64() const;
  Double AsDouble() const;
  Currency AsCurrency() const;
  bool AsBoolean() const;
  TDateTime AsDateTime() const;
  AnsiString AsString() const;
  UnicodeString AsUnicodeString() const;
  // The interface held by a Dispatch or Unknown variant (no reference added);
  // nil for Empty; other types raise.
  IInterface* AsInterface() const;

  // Direct access to an array variant's element storage (row-major order).
  TVarArray& ArrayData() const;

  friend bool operator==(const TVariant& a, const TVariant& b);
  friend std::partial_ordering operator<=>(const TVariant& a, const TVariant& b);

 private:
  template <std::integral T>
  void SetIntegral(T value);
  void SetInterface(TVarType type, IInterface* value);
  void CopyFrom(const TVariant& other);
  void ReleaseInterface();
  [[noreturn]] void RaiseCast(TVarType target) const;
  [[noreturn]] void RaiseOverflow(TVarType target) const;
  Int64 ToInt64(TVarType target) const;
  bool TryTextToDouble(Double& value) const;

  friend struct TVariantAccess;

  TVarType FVType = varEmpty;
  union {
    Int64 Int;  // every integer kind, Currency raw, Boolean 0/1, Error
    Double Real;
    IInterface* Intf;
  } FScalar{0};
  std::variant<std::monostate, AnsiString, UnicodeString, TVarArrayBox> FHeavy;
};

template <std::integral T>
void TVariant::SetIntegral(T value) {
  if constexpr (std::is_same_v<T, bool>) {
    FVType = varBoolean;
    FScalar.Int = value ? 1 : 0;
  } else if constexpr (std::is_same_v<T, char>) {
    FVType = varString;
    FHeavy = AnsiString(1, value);
  } else if constexpr (std::is_same_v<T, char16_t> || std::is_same_v<T, wchar_t> ||
                       std::is_same_v<T, char32_t> || std::is_same_v<T, char8_t>) {
    static_assert(sizeof(T) == 0, "a character variant is made from a string");
  } else {
    constexpr bool s = std::is_signed_v<T>;
    if constexpr (sizeof(T) == 1) FVType = s ? varShortInt : varByte;
    else if constexpr (sizeof(T) == 2) FVType = s ? varSmallint : varWord;
    else if constexpr (sizeof(T) == 4) FVType = s ? varInteger : varLongWord;
    else FVType = s ? varInt64 : varUInt64;
    FScalar.Int = static_cast<Int64>(value);
  }
}

// One dimension of an array: its low bound and element count.
struct TVarArrayBound {
  Integer LowBound = 0;
  Integer ElementCount = 0;
};

struct TVarArray {
  TVarType ElementType = varVariant;
  std::vector<TVarArrayBound> Bounds;
  std::vector<TVariant> Items;  // row-major: the last index runs fastest
};

// Type tests and conversions under the system's names.
inline TVarType VarType(const TVariant& v) { return v.VarType(); }
inline bool VarIsNull(const TVariant& v) { return v.IsNull(); }
inline bool VarIsEmpty(const TVariant& v) { return v.IsEmpty(); }
bool VarIsClear(const TVariant& v);
bool VarIsArray(const TVariant& v);
bool VarIsOrdinal(const TVariant& v);
bool VarIsFloat(const TVariant& v);
bool VarIsNumeric(const TVariant& v);
bool VarIsStr(const TVariant& v);
// Text of a value, empty for Null and Empty.
AnsiString VarToStr(const TVariant& v);
AnsiString VarToStrDef(const TVariant& v, const AnsiString& Default);
UnicodeString VarToWideStr(const TVariant& v);
TVariant VarAsType(const TVariant& v, TVarType type);
// "Integer", "String", "Array Variant", ...
AnsiString VarTypeAsText(TVarType type);
TVariantRelationship VarCompareValue(const TVariant& a, const TVariant& b);
// Equal under operator==, and never raises.
bool VarSameValue(const TVariant& a, const TVariant& b);

// Arrays. Bounds come in pairs (low, high) per dimension; the elements start
// as the element type's zero (Empty for varVariant). Bad indexes raise.
TVariant VarArrayCreate(std::initializer_list<Integer> Bounds, TVarType ElementType);
TVariant VarArrayOf(std::initializer_list<TVariant> Values);
Integer VarArrayDimCount(const TVariant& v);
Integer VarArrayLowBound(const TVariant& v, Integer Dim);
Integer VarArrayHighBound(const TVariant& v, Integer Dim);
TVariant VarArrayGet(const TVariant& v, std::initializer_list<Integer> Indices);
void VarArrayPut(TVariant& v, const TVariant& Value, std::initializer_list<Integer> Indices);
// Changes the high bound of the last dimension, keeping the elements.
void VarArrayRedim(TVariant& v, Integer HighBound);

}  // namespace plat
