// The stored form of a settings registry value: the bytes of the Info
// column of RegEntries and what they mean under the entry's data type.
//
// 1. An integer is 4 bytes, a float 8 bytes (IEEE double), a Boolean 2
//    bytes (-1 true, 0 false), all little-endian; a string is its
//    single-byte text without terminator; any other kind keeps the bytes
//    the caller gave.
// 2. With bit rdtCompressed of the data type the column holds those bytes
//    as one zlib stream; they are inflated to at most MaxRegValueSize.
// 3. Reading converts between kinds: numbers to text in the system's
//    number format, texts to numbers with 0 for anything that is no number,
//    Booleans as 1 and 0 ("0" and the empty text are false, other texts
//    true). Bytes of an untyped kind read as an integer, float or Boolean
//    when their size is that of one, else as text.
//
// The module and the readers of another database's registry tables (the
// merge of a database) share this unit, so both read one format.
#pragma once
#include "RegistryX.h"

#include <cstddef>

namespace qrvreg {

using plat::AnsiString;
using plat::Integer;
using qrv::rdtBinary;
using qrv::rdtBoolean;
using qrv::rdtCompressed;
using qrv::rdtFloat;
using qrv::rdtInteger;
using qrv::rdtKindMask;
using qrv::rdtStream;
using qrv::rdtString;

// Registry values are settings and small tables; a stored value that
// claims to inflate past this is damage.
constexpr size_t MaxRegValueSize = size_t{16} << 20;

// The stored bytes of typed values.
AnsiString RegIntegerBytes(Integer value);
AnsiString RegFloatBytes(double value);
AnsiString RegBooleanBytes(bool value);

// The column bytes of a value: deflated when compressed is set; a value
// past the cap is refused then (EConvertError).
AnsiString PackRegValue(const AnsiString& value, bool compressed);
// The value of the column bytes under dataType; raises EConvertError for a
// compressed value that does not inflate or inflates past the cap.
AnsiString UnpackRegValue(Integer dataType, const AnsiString& info);

// Conversions of a value (unpacked) of the kind dataType names.
Integer RegAsInteger(Integer dataType, const AnsiString& value);
double RegAsFloat(Integer dataType, const AnsiString& value);
AnsiString RegAsString(Integer dataType, const AnsiString& value);
bool RegAsBoolean(Integer dataType, const AnsiString& value);

// A stored value decoded by its kind, for readers of the raw tables.
struct TRegDecodedValue {
  Integer Kind = 0;        // the data type's low byte
  Integer IntValue = 0;    // kinds 1 and 4 (1 or 0 for a Boolean)
  double FloatValue = 0;   // kind 2
  AnsiString Text;         // kind 3
  AnsiString Bytes;        // the value's bytes, inflated
};

// Decodes an Info blob: true when it holds a typed value of its kind's
// exact size (an integer of 4 bytes, a float of 8, a Boolean of 2, a text
// of any length). Other kinds and odd sizes answer false with Bytes set;
// a damaged compressed blob answers false with nothing set.
bool DecodeRegistryInfo(Integer dataType, const AnsiString& info, TRegDecodedValue& value);

}  // namespace qrvreg
