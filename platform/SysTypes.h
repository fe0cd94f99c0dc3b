// Fixed-width type names the system's code is written against. The formats
// of the system were defined with 32-bit "long", so "long" is never used here.
#pragma once
#include <cstdint>
#include <cstddef>
#include <string>

namespace plat {

using AnsiString = std::string;         // Windows-1251 bytes
using RawByteString = std::string;      // bytes of no particular code page
using UTF8String = std::string;         // UTF-8 at the edges
using UnicodeString = std::u16string;   // UTF-16 where an interface says wide
using WideString = std::u16string;

using Byte = uint8_t;
using ShortInt = int8_t;
using SmallInt = int16_t;
using Word = uint16_t;
using Integer = int32_t;
using Cardinal = uint32_t;
using LongInt = int32_t;
using LongWord = uint32_t;
using DWORD = uint32_t;
using Int64 = int64_t;
using UInt64 = uint64_t;
using NativeInt = intptr_t;
using NativeUInt = uintptr_t;
using WordBool = int16_t;               // true is -1
using LongBool = int32_t;
using AnsiChar = char;
using WideChar = char16_t;
using Double = double;
using Extended = double;
using TDateTime = double;               // days since 1899-12-30, time as the fraction
using TDate = double;
using TTime = double;
using PAnsiChar = char*;
using Pointer = void*;

constexpr WordBool WordTrue = -1;
constexpr WordBool WordFalse = 0;
inline constexpr WordBool ToWordBool(bool b) { return b ? WordTrue : WordFalse; }
// "0".."9" only: the C library's test depends on the locale, which this
// system never uses.
inline constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Currency: a fixed-point amount in ten-thousandths.
struct Currency {
  Int64 Value = 0;  // the amount times 10000
  static constexpr Int64 Scale = 10000;
  constexpr Currency() = default;
  static constexpr Currency FromRaw(Int64 raw) { Currency c; c.Value = raw; return c; }
  static Currency FromDouble(double d);
  double ToDouble() const { return static_cast<double>(Value) / Scale; }
  constexpr bool operator==(const Currency&) const = default;
  constexpr auto operator<=>(const Currency&) const = default;
  Currency operator+(Currency o) const { return FromRaw(Value + o.Value); }
  Currency operator-(Currency o) const { return FromRaw(Value - o.Value); }
};

}  // namespace plat
