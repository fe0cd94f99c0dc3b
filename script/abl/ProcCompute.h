// What the computing instructions compute: integer and float arithmetic,
// comparisons into Flag, conditions, truth tests of texts, the pattern
// compare of texts and the conversions between value types.
//
// Where the arithmetic has no sound answer the machine raises a script
// error instead of producing one: integer division or remainder by zero,
// the smallest integer divided by -1, a float division by zero, and a float
// turned into an integer when it is not a number, infinite or outside the
// 64-bit range. Integer add, subtract and multiply wrap around silently.
#pragma once
#include "ABLOpcodes.h"
#include "SegStream.h"

namespace qrv::abl {

// Cast codes of the in-place conversions.
enum TCastCode : Integer {
  ccError = 0, ccIntToStr, ccIntToFlt, ccIntToPtr, ccStrToInt, ccStrToFlt, ccStrToPtr, ccFltToInt, ccFltToStr,
  ccFltToPtr, ccPtrToInt, ccPtrToStr, ccPtrToFlt, ccObjToInt, ccObjToStr, ccObjToFlt,
};

// Bits of the processor's Options that choose the text compare.
constexpr Integer OptCaseSensitive = 1;
constexpr Integer OptPatternCompare = 2;

Int64 AblIntOp(TArithOp op, Int64 a, Int64 b);
double AblFltOp(TArithOp op, double a, double b);
Int64 AblIntUnary(bool logical, Int64 a);
double AblFltUnary(bool logical, double a);
// Nearest integer, ties to even; raises for NaN, infinities and values
// outside the 64-bit range.
Int64 AblRoundToInt64(double value);
// Toward zero, with the same refusals.
Int64 AblTruncToInt64(double value);

Integer AblCompareInt(Int64 a, Int64 b);
// Equal within 1e-8; a NaN on either side compares greater.
Integer AblCompareFlt(double a, double b);
// Whether condition code `code` holds for `flag`.
bool AblConditionHolds(Integer code, Integer flag);
// A text is true unless it is empty or exactly "0".
bool AblTextIsTrue(const char* text);
// The three text compares the Options select; nil counts as empty.
Integer AblCompareText(const char* a, const char* b, Integer options);

// The decimal text of a float with the fixed decimal separator, trailing
// zeros and a bare separator dropped ("2,5", "3").
AnsiString AblFloatText(double value);
// "$" and 16 upper-case hexadecimal digits.
AnsiString AblPointerText(Pointer value);

}  // namespace qrv::abl
