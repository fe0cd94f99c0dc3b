/*
 * Converts registry values between their typed form and the bytes of the Info column, using free
 * functions that share no state. On the way out a byte function lays the value out and
 * PackRegValue deflates it if asked. On the way in UnpackRegValue has to come first, since the
 * RegAs conversions expect plain bytes. Those conversions are lenient and cross kinds, while
 * DecodeRegistryInfo unpacks by itself and accepts exact sizes only.
 */
#include "RegValues.h"

#include "FormatText.h"
#include "StrUtils.h"
#include "SysUtils.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <zlib.h>

namespace qrvreg {

namespace {

constexpr size_t IntegerSize = 4;
constexpr size_t FloatSize = 8;
constexpr size_t BooleanSize = 2;

Integer KindOf(Integer dataType) { return dataType & rdtKindMask; }

// Little-endian, field by field, whatever the machine.
AnsiString LittleEndian(uint64_t bits, size_t size) {
  AnsiString bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
  return bytes;
}

// Takes the last byte first: 02 01 becomes 1, then 1 * 256 + 2 = 258. The cast to unsigned char
// keeps bytes from 0x80 up from spilling into the higher bits by sign extension.
uint64_t FromLittleEndian(const AnsiString& bytes) {
  uint64_t bits = 0;
  for (size_t i = bytes.size(); i-- > 0;) bits = (bits << 8) | static_cast<unsigned char>(bytes[i]);
  return bits;
}

Integer BytesAsInteger(const AnsiString& bytes) {
  // Two bytes pass through int16_t to keep their sign: FF FF is -1 here and would otherwise be
  // 65535.
  if (bytes.size() == BooleanSize) return static_cast<int16_t>(FromLittleEndian(bytes));
  return static_cast<Integer>(static_cast<uint32_t>(FromLittleEndian(bytes)));
}

double BytesAsFloat(const AnsiString& bytes) {
  const uint64_t bits = FromLittleEndian(bytes);
  double value = 0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// Half-way cases go to the even neighbour, as the system's rounding does;
// values past the 32-bit range stop at its ends.
Integer RoundToInteger(double value) {
  // NaN compares false with both limits and would reach the last cast, which is undefined for it.
  if (std::isnan(value)) return 0;
  const double rounded = std::nearbyint(value);
  if (rounded >= static_cast<double>(std::numeric_limits<Integer>::max())) return std::numeric_limits<Integer>::max();
  if (rounded <= static_cast<double>(std::numeric_limits<Integer>::min())) return std::numeric_limits<Integer>::min();
  return static_cast<Integer>(rounded);
}

// Texts written with either decimal separator read as numbers.
bool TextAsFloat(const AnsiString& text, double& value) {
  plat::TFormatSettings dot = plat::FormatSettings;
  dot.DecimalSeparator = '.';
  const AnsiString trimmed = qrv::TrimAnsiStr(text);
  // The system's separator goes first; where it is a comma, "1,5" passes there and "1.5" in the
  // second attempt.
  return plat::TryStrToFloat(trimmed, value) || plat::TryStrToFloat(trimmed, value, dot);
}

Integer TextAsInteger(const AnsiString& text) {
  const AnsiString trimmed = qrv::TrimAnsiStr(text);
  Integer value = 0;
  // Whole numbers take the exact route; "2.5" fails it and is rounded to 2 as a float.
  if (plat::TryStrToInt(trimmed, value)) return value;
  double number = 0;
  return TextAsFloat(trimmed, number) ? RoundToInteger(number) : 0;
}

bool IsNumberSize(size_t size) { return size == IntegerSize || size == FloatSize || size == BooleanSize; }

[[noreturn]] void DamagedValue() { throw plat::EConvertError("Значение реестра повреждено"); }

AnsiString Inflate(const AnsiString& info) {
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) DamagedValue();
  AnsiString out;
  char chunk[16384];
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(info.data()));
  stream.avail_in = static_cast<uInt>(info.size());
  int rc = Z_OK;
  bool tooLarge = false;
  while (rc == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(chunk);
    stream.avail_out = sizeof chunk;
    rc = inflate(&stream, Z_NO_FLUSH);
    const size_t got = sizeof chunk - stream.avail_out;
    // The cap is tested before the chunk is appended, so out never grows past MaxRegValueSize,
    // whatever the stream would inflate to.
    tooLarge = out.size() + got > MaxRegValueSize;
    if ((rc != Z_OK && rc != Z_STREAM_END) || tooLarge) break;
    out.append(chunk, got);
    if (rc == Z_OK && got == 0 && stream.avail_in == 0) break;  // cut short
  }
  // Bytes left over after the end of the stream count as damage too. inflateEnd has to run before
  // DamagedValue throws, or zlib's state would leak.
  const bool complete = rc == Z_STREAM_END && stream.avail_in == 0 && !tooLarge;
  inflateEnd(&stream);
  if (!complete) DamagedValue();
  return out;
}

}  // namespace

AnsiString RegIntegerBytes(Integer value) { return LittleEndian(static_cast<uint32_t>(value), IntegerSize); }

AnsiString RegFloatBytes(double value) {
  uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return LittleEndian(bits, FloatSize);
}

AnsiString RegBooleanBytes(bool value) { return LittleEndian(value ? 0xFFFF : 0, BooleanSize); }

AnsiString PackRegValue(const AnsiString& value, bool compressed) {
  if (!compressed) return value;
  // Readers inflate no further than the cap: a larger value would be
  // stored as if it were kept and read back as damage.
  if (value.size() > MaxRegValueSize) throw plat::EConvertError("Значение реестра слишком велико для сжатия");
  // compressBound gives the worst case for the buffer; compress2 then replaces size with the
  // length it wrote, and the resize cuts off the rest.
  uLongf size = compressBound(static_cast<uLong>(value.size()));
  AnsiString out(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(value.data()),
                static_cast<uLong>(value.size()), Z_DEFAULT_COMPRESSION) != Z_OK)
    throw plat::EConvertError("Значение реестра не сжато");
  out.resize(size);
  return out;
}

AnsiString UnpackRegValue(Integer dataType, const AnsiString& info) {
  // An empty column is an empty value even under rdtCompressed; Inflate would call it damage,
  // since no stream ends in it.
  return (dataType & rdtCompressed) && !info.empty() ? Inflate(info) : info;
}

Integer RegAsInteger(Integer dataType, const AnsiString& value) {
  if (value.empty()) return 0;
  switch (KindOf(dataType)) {
    case rdtInteger:
    case rdtBoolean:
      return IsNumberSize(value.size()) && value.size() != FloatSize ? BytesAsInteger(value) : 0;
    case rdtFloat:
      return value.size() == FloatSize ? RoundToInteger(BytesAsFloat(value)) : 0;
    case rdtString:
      return TextAsInteger(value);
    default:
      if (value.size() == FloatSize) return RoundToInteger(BytesAsFloat(value));
      return IsNumberSize(value.size()) ? BytesAsInteger(value) : TextAsInteger(value);
  }
}

double RegAsFloat(Integer dataType, const AnsiString& value) {
  const Integer kind = KindOf(dataType);
  if (kind == rdtFloat || (kind != rdtString && value.size() == FloatSize))
    return value.size() == FloatSize ? BytesAsFloat(value) : 0.0;
  // Past the float case only texts, odd sizes and values of 2 or 4 bytes remain; the last go
  // through RegAsInteger, whose result a double holds exactly.
  if (kind == rdtString || !IsNumberSize(value.size())) {
    double number = 0;
    return TextAsFloat(value, number) ? number : 0.0;
  }
  return RegAsInteger(dataType, value);
}

AnsiString RegAsString(Integer dataType, const AnsiString& value) {
  // An empty value stays an empty text for every kind, so it can be told from a stored integer 0,
  // which reads as "0".
  if (value.empty()) return AnsiString();
  switch (KindOf(dataType)) {
    case rdtInteger:
      return plat::IntToStr(RegAsInteger(dataType, value));
    case rdtFloat:
      return plat::FloatToStr(RegAsFloat(dataType, value));
    case rdtBoolean:
      return RegAsInteger(dataType, value) != 0 ? "1" : "0";
    default:
      return value;
  }
}

bool RegAsBoolean(Integer dataType, const AnsiString& value) {
  const Integer kind = KindOf(dataType);
  // Only the exact text "0" is false: " 0" and "00" are true, as nothing is trimmed or parsed.
  if (kind == rdtString || (kind != rdtFloat && !IsNumberSize(value.size())))
    return !value.empty() && value != "0";
  // Floats are compared unrounded: 0.25 is true, although RegAsInteger would make it 0.
  return kind == rdtFloat || value.size() == FloatSize ? RegAsFloat(dataType, value) != 0.0
                                                       : RegAsInteger(dataType, value) != 0;
}

bool DecodeRegistryInfo(Integer dataType, const AnsiString& info, TRegDecodedValue& value) {
  // The reset comes first and Kind is set only after unpacking, so a damaged blob leaves nothing
  // of an earlier call behind.
  value = TRegDecodedValue{};
  try {
    value.Bytes = UnpackRegValue(dataType, info);
  } catch (const plat::EConvertError&) {
    return false;
  }
  value.Kind = KindOf(dataType);
  const size_t size = value.Bytes.size();
  switch (value.Kind) {
    case rdtInteger:
      // Sizes are strict here: 2 bytes under rdtInteger are refused, though RegAsInteger would
      // read them.
      if (size != IntegerSize) return false;
      value.IntValue = BytesAsInteger(value.Bytes);
      return true;
    case rdtFloat:
      if (size != FloatSize) return false;
      value.FloatValue = BytesAsFloat(value.Bytes);
      return true;
    case rdtString:
      value.Text = value.Bytes;
      return true;
    case rdtBoolean:
      if (size != BooleanSize) return false;
      value.IntValue = BytesAsInteger(value.Bytes) != 0 ? 1 : 0;
      return true;
    default:
      return false;
  }
}

}  // namespace qrvreg
