// Fractional numbers packed into 32-bit integers for integer columns (days,
// hours, rates of payroll), the short day-and-month text of a date, and the
// integer codes of text alignments.
//
// A compact float holds a non-negative number as two bit fields: the integer
// part in bits 0..IntBits-1, the fraction in the FracBits = TotalBits -
// IntBits - 1 bits above as a count of 1/Scale; Scale is the greatest
// power of ten that does not exceed 2^FracBits - 1 (1 when FracBits < 2). A negative
// number is the negated packed value. With 16 of 32 bits: 1.5 is 327680001.
#pragma once
#include "DataFields.h"
#include "SysTypes.h"

namespace qrv {

using plat::AnsiString;
using plat::Byte;
using plat::Integer;

// The fraction's unit count per one for the widths.
Integer CompactFloatScale(Byte intBits, Byte totalBits);

// The integer part is kept below the limit (2^IntBits - 1, or with
// decimalLimit the largest power of ten below it); a fraction that rounds
// to a whole one carries into the integer part.
Integer DoubleToCompactFloat(double x, Byte intBits, Byte totalBits, bool decimalLimit = false);
double CompactFloatToDouble(Integer value, Byte intBits, Byte totalBits);
// Empty for 0; else the float text of the value divided by divider (a
// divider of 0 raises EZeroDivide).
AnsiString CompactFloatToStr(Integer value, Integer divider, Byte intBits, Byte totalBits);
// 0 for an empty text; else the number times multiplier, packed. A text that
// is no number raises EConvertError.
Integer StrToCompactFloat(const AnsiString& text, Integer multiplier, Byte intBits, Byte totalBits,
                          bool decimalLimit = false);

// "dd.mm" of a day number (days since 30.12.1899): 45292 gives "01.01".
AnsiString IntDateToShortText(Integer date);

// TAlignment (DataFields.h) lists the alignments in their declared order;
// their integer codes differ (left 0, centre 1, right 2).

Integer IntFromAlignment(TAlignment alignment);
// Codes other than 1 and 2 give taLeftJustify.
TAlignment AlignmentFromInt(Integer code);

}  // namespace qrv
