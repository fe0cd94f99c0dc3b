// Number helpers used all over the system: integer and float texts (strict
// and lenient), ranges, clamping, bit fields, three-way comparisons, amount
// rounding, the decimal integer type that holds money in hundredths, and
// number texts in radixes up to 62 (or raw bytes, radix 256).
#pragma once
#include "SysTypes.h"

namespace qrv {

using plat::AnsiString;
using plat::Int64;
using plat::Integer;
using plat::NativeInt;
using plat::UnicodeString;

// Set at start-up; read at every call without locking.
extern char DecimalSeparator;  // ","
// The separator in force on the calling thread: the one of the session
// whose script runs there (plat::TFormatContext), else DecimalSeparator.
// Number texts read and write this one.
char CurrentDecimalSeparator();
extern char MoneySeparator;    // "-", between roubles and kopecks
extern bool FullMoney;         // money texts always show kopecks

// ---- Strict texts -------------------------------------------------------
AnsiString IntToAnsiStr(Int64 value);
// The whole text must be an integer: decimal (leading blanks and a sign
// allowed) or hexadecimal after "$" / "-$"; nothing may follow; out of range
// fails. An absent buffer is no text.
bool AnsiStrToInt(const char* text, Integer& value);
Integer AnsiStrToInt(const char* text);  // raises EConvertError
Integer AnsiStrToInt(const AnsiString& text);
Integer AnsiStrToIntDef(const char* text, Integer def);
Integer AnsiStrToIntDef(const AnsiString& text, Integer def);
Int64 AnsiStrToInt64Def(const char* text, Int64 def);
Int64 AnsiStrToInt64Def(const AnsiString& text, Int64 def);
NativeInt AnsiStrToNativeInt(const AnsiString& text);
NativeInt StrToNativeInt(const UnicodeString& text);
AnsiString FloatToAnsiStr(double value);
// An absent buffer gives 0; an empty or bad text raises EConvertError.
double AnsiStrToFloat(const char* text);
double AnsiStrToFloat(const AnsiString& text);
double AnsiStrToFloatDef(const char* text, double def);
double AnsiStrToFloatDef(const AnsiString& text, double def);
// Float pictures; a picture over 224 characters raises EConvertError, the
// result is cut to 255 characters.
AnsiString AnsiFormatFloat(const AnsiString& picture, double value);
UnicodeString IntToHexText(Integer value, Integer digits);  // "$00FF"
AnsiString IntToLenStr(Integer value, Integer length);      // "0042"

// ---- Lenient parsers: never raise -------------------------------------
Integer AnyStrToInt(const char* text);
Integer AnyStrToInt(const AnsiString& text);
Integer AnyStrToInt(const UnicodeString& text);
Int64 AnyStrToInt64(const AnsiString& text);
NativeInt AnyStrToNativeInt(const AnsiString& text);
Integer AnyCharsToInt32(const char* text);
Int64 AnyCharsToInt64(const char* text);
NativeInt AnyCharsToNativeInt(const char* text);
double AnyStrToFloat(const char* text);
double AnyStrToFloat(const AnsiString& text);
double AnyStrToFloat(const UnicodeString& text);
Integer AnyHexToInt(const AnsiString& text);

// ---- Ranges, clamps, choices --------------------------------------------
bool IntInRange(Integer value, Integer low, Integer high);
bool FloatInRange(double value, double low, double high);
inline Integer MinInt(Integer a, Integer b) { return a < b ? a : b; }
inline Integer MaxInt(Integer a, Integer b) { return a > b ? a : b; }
// max(a, min(b, c)): a lower bound first clamps between the other two.
inline Integer MidInt(Integer a, Integer b, Integer c) { return MaxInt(a, MinInt(b, c)); }
inline Integer ModInt(Integer v) { return v >= 0 ? v : 0; }
Integer AbsInt(Integer v);
inline double MinFlt(double a, double b) { return a < b ? a : b; }
inline double MaxFlt(double a, double b) { return a > b ? a : b; }
inline double MidFlt(double a, double b, double c) { return MaxFlt(a, MinFlt(b, c)); }
inline Integer ChooseInt(bool condition, Integer a, Integer b) { return condition ? a : b; }
inline double ChooseFlt(bool condition, double a, double b) { return condition ? a : b; }

// ---- Bit fields ----------------------------------------------------------
bool GetBitFlag(Integer value, Integer bit);
void SetBitFlag(Integer& value, Integer bit, bool on);
Integer MaxBits(Integer count);
Integer GetBits(Integer value, plat::Byte start, plat::Byte count);
Integer SetBits(Integer value, plat::Byte start, plat::Byte count, Integer field);

enum TFontStyle : plat::Byte { fsBold, fsItalic, fsUnderline, fsStrikeOut };
using TFontStyles = plat::Byte;  // bit (1 << TFontStyle) per style
inline TFontStyles IntToFontStyle(Integer value) { return static_cast<TFontStyles>(value & 0x0F); }
inline Integer FontStyleToInt(TFontStyles styles) { return styles & 0x0F; }

// ---- Comparisons: -1, 0, 1 ----------------------------------------------
Integer CompareInteger(Integer a, Integer b);
Integer CompareInt64(Int64 a, Int64 b);
Integer CompareBoolean(bool a, bool b);
Integer ComparePointer(const void* a, const void* b);
Integer CompareFloat(double a, double b);  // equal within 1e-8
Integer ObjectIndex(const void* pointer, const void* const* items, Integer highIndex);

// ---- Rounding ------------------------------------------------------------
// Halves (and values a hair below) go up toward +infinity.
double RoundFloat(double x);
// Toward zero through a 64-bit integer; NaN gives 0, values beyond 64 bits
// are clamped.
double TruncFloat(double x);
// The 64-bit integer nearest to x (halves to even); NaN gives 0, values
// beyond 64 bits are clamped.
Int64 RoundToInt64(double x);
// Whole parts divided; 0 when the divisor's whole part is 0.
double FloatDiv(double a, double b);
double FloatMod(double a, double b);
double RoundAmount(double value, Integer decimals, bool truncate = false);

// ---- Decimal integers (hundredths) and money texts ----------------------
Integer TextToDecimal(const AnsiString& text, char separator);
AnsiString DecimalToText(Integer value, char separator, bool always);
AnsiString MoneyToText(Integer value);
Integer TextToMoney(const AnsiString& text);

// ---- Radix texts ----------------------------------------------------------
Integer NSStrToInt(const AnsiString& text, Integer radix);
AnsiString IntToNSStr(Integer value, Integer radix);
// The same over 64 bits: every digit of the value is written, and a text
// whose value does not fit 64 bits raises EConvertError instead of wrapping.
Int64 NSStrToInt64(const AnsiString& text, Integer radix);
AnsiString Int64ToNSStr(Int64 value, Integer radix);
double NSStrToFlt(const AnsiString& text, Integer radix);
AnsiString FltToNSStr(double value, Integer radix);

}  // namespace qrv
