// The stored form of registry values and the conversions between kinds.
#include "RegValues.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "PrintAnsi.h"
#include "SysUtils.h"

using namespace qrvreg;

namespace {

// Expected bytes are given with an explicit length because they contain zeros, which would end a
// plain C string early. Integers are 32-bit two's complement with the lowest byte first, so -2
// (FFFFFFFE) is stored as FE FF FF FF. The float 1.0 is the IEEE double 3FF0000000000000 reversed,
// and true is a 16-bit word with every bit set.
TEST(RegValues, TypedValuesHaveTheirFixedLittleEndianForm) {
  EXPECT_EQ(AnsiString("\x2A\x00\x00\x00", 4), RegIntegerBytes(42));
  EXPECT_EQ(AnsiString("\xFE\xFF\xFF\xFF", 4), RegIntegerBytes(-2));
  EXPECT_EQ(AnsiString("\x00\x00\x00\x00\x00\x00\xF0\x3F", 8), RegFloatBytes(1.0));
  EXPECT_EQ(AnsiString("\xFF\xFF", 2), RegBooleanBytes(true));
  EXPECT_EQ(AnsiString("\x00\x00", 2), RegBooleanBytes(false));
}

// Each row: a value stored in one kind, read through every getter.
TEST(RegValues, ReadingConvertsBetweenKinds) {
  struct Case {
    const char* Name;
    Integer Type;
    AnsiString Value;
    Integer AsInteger;
    double AsFloat;
    const char* AsString;
    bool AsBoolean;
  };
  // Halves round to the even neighbour, so 2.5 reads as 2 and the text "1,5" also as 2, while 1e12
  // is clamped to 2147483647. Numbers in text may use a point or a comma, but a float is written
  // out with a comma. Text counts as true without being a number: "abc" is 0 as an integer and
  // still true, and "0.25" is true although it rounds to 0.
  const Case cases[] = {
      {"integer", rdtInteger, RegIntegerBytes(-7), -7, -7.0, "-7", true},
      {"integer zero", rdtInteger, RegIntegerBytes(0), 0, 0.0, "0", false},
      {"float rounds half to even", rdtFloat, RegFloatBytes(2.5), 2, 2.5, "2,5", true},
      {"float rounds", rdtFloat, RegFloatBytes(-3.75), -4, -3.75, "-3,75", true},
      {"float past the integer range", rdtFloat, RegFloatBytes(1e12), 2147483647, 1e12, "1000000000000", true},
      {"text number", rdtString, "12", 12, 12.0, "12", true},
      {"text with a point", rdtString, "0.25", 0, 0.25, "0.25", true},
      {"text with a comma", rdtString, "1,5", 2, 1.5, "1,5", true},
      {"text no number", rdtString, "abc", 0, 0.0, "abc", true},
      {"text zero is false", rdtString, "0", 0, 0.0, "0", false},
      {"empty text", rdtString, "", 0, 0.0, "", false},
      {"boolean true", rdtBoolean, RegBooleanBytes(true), -1, -1.0, "1", true},
      {"boolean false", rdtBoolean, RegBooleanBytes(false), 0, 0.0, "0", false},
      {"caller kind, 4 bytes", 7, RegIntegerBytes(31), 31, 31.0, AnsiString("\x1F\0\0\0", 4).c_str(), true},
      {"caller kind, 8 bytes", 7, RegFloatBytes(0.5), 0, 0.5, nullptr, true},
      {"binary text", rdtBinary, "xyz", 0, 0.0, "xyz", true},
      {"nothing stored", 0, "", 0, 0.0, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(c.AsInteger, RegAsInteger(c.Type, c.Value));
    EXPECT_DOUBLE_EQ(c.AsFloat, RegAsFloat(c.Type, c.Value));
    // A null expectation would have nothing to compare with, and kind 7 has no text form that this
    // table pins down, so those rows check only the number and boolean getters.
    if (c.AsString && c.Type != 7) {
      EXPECT_EQ(c.AsString, RegAsString(c.Type, c.Value));
    }
    EXPECT_EQ(c.AsBoolean, RegAsBoolean(c.Type, c.Value));
  }
}

TEST(RegValues, CompressedValuesRoundTripAndDamageIsRefused) {
  const AnsiString value(10000, 'a');
  const AnsiString packed = PackRegValue(value, true);
  EXPECT_LT(packed.size(), value.size());
  // The compressed mark is a bit combined with the kind, so the caller has to pass the full stored
  // type to get the value inflated.
  EXPECT_EQ(value, UnpackRegValue(rdtStream | rdtCompressed, packed));
  EXPECT_EQ(packed, UnpackRegValue(rdtStream, packed)) << "without the bit the bytes are the value";
  EXPECT_EQ("", UnpackRegValue(rdtString | rdtCompressed, "")) << "an empty value stays empty";
  EXPECT_EQ("plain", PackRegValue("plain", false));

  // Each row breaks the stream in a different place: at its header, in the middle, and after its
  // end. The last one shows that leftover bytes are an error too, even when everything before them
  // inflates correctly.
  const struct {
    const char* Name;
    AnsiString Info;
  } damaged[] = {
      {"no zlib stream", "not compressed"},
      {"cut short", packed.substr(0, packed.size() / 2)},
      {"bytes after the stream", packed + "x"},
  };
  for (const auto& d : damaged) EXPECT_THROW(UnpackRegValue(rdtStream | rdtCompressed, d.Info), plat::EConvertError) << d.Name;
}

TEST(RegValues, InflatingPastTheCapIsRefused) {
  // A stored stream that inflates past the cap (written by another hand:
  // the value is refused before it is deflated here).
  const AnsiString past(MaxRegValueSize + 1, '\0');
  EXPECT_THROW(PackRegValue(past, true), plat::EConvertError);
  // zlib needs a buffer of the worst-case size. The size variable goes in as the capacity and
  // comes back as the length really written.
  uLongf size = compressBound(static_cast<uLong>(past.size()));
  AnsiString huge(size, '\0');
  ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(huge.data()), &size, reinterpret_cast<const Bytef*>(past.data()),
                      static_cast<uLong>(past.size()), Z_BEST_COMPRESSION),
            Z_OK);
  // The unused tail has to go: bytes after the stream are refused as well, so without this cut the
  // next check could pass without ever reaching the cap.
  huge.resize(size);
  EXPECT_THROW(UnpackRegValue(rdtBinary | rdtCompressed, huge), plat::EConvertError);
  EXPECT_EQ(past, PackRegValue(past, false)) << "kept as it is, no cap";
  // The limit is inclusive: a value of exactly MaxRegValueSize bytes packs and unpacks, and one
  // byte more is refused.
  const AnsiString atCap = PackRegValue(AnsiString(MaxRegValueSize, '\0'), true);
  EXPECT_EQ(MaxRegValueSize, UnpackRegValue(rdtBinary | rdtCompressed, atCap).size());
}

// What a reader of another database's RegEntries makes of each blob.
TEST(RegValues, DecodingStoredBlobsForTableReaders) {
  struct Case {
    const char* Name;
    Integer Type;
    AnsiString Info;
    bool Decoded;
    Integer IntValue;
    double FloatValue;
    const char* Text;
  };
  // A typed blob must have exactly the length of its kind, so 3 bytes are no integer and 4 bytes
  // no float. A decoded boolean is 1, unlike the -1 that RegAsInteger gives for true. A damaged
  // compressed blob gives false here instead of the exception UnpackRegValue throws.
  const Case cases[] = {
      {"integer", rdtInteger, RegIntegerBytes(123456), true, 123456, 0, ""},
      {"integer of 3 bytes", rdtInteger, AnsiString("\1\2\3", 3), false, 0, 0, ""},
      {"float", rdtFloat, RegFloatBytes(-0.125), true, 0, -0.125, ""},
      {"float of 4 bytes", rdtFloat, RegIntegerBytes(1), false, 0, 0, ""},
      {"text", rdtString, "Идентификатор", true, 0, 0, "Идентификатор"},
      {"compressed text", rdtString | rdtCompressed, PackRegValue("сжатый текст", true), true, 0, 0, "сжатый текст"},
      {"boolean true", rdtBoolean, RegBooleanBytes(true), true, 1, 0, ""},
      {"boolean false", rdtBoolean, RegBooleanBytes(false), true, 0, 0, ""},
      {"stream", rdtStream, "raw", false, 0, 0, ""},
      {"damaged compressed", rdtInteger | rdtCompressed, "xx", false, 0, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // A new value for each row means the zeros expected from refused blobs can't be hidden or
    // spoiled by the row before.
    TRegDecodedValue value;
    EXPECT_EQ(c.Decoded, DecodeRegistryInfo(c.Type, c.Info, value));
    EXPECT_EQ(c.IntValue, value.IntValue);
    EXPECT_DOUBLE_EQ(c.FloatValue, value.FloatValue);
    EXPECT_EQ(c.Text, value.Text);
  }
  TRegDecodedValue stream;
  // The result is not checked because a stream has no typed form, and the plain stream row above
  // already gives false. What matters is that Bytes holds the inflated value, not the packed one.
  DecodeRegistryInfo(rdtStream | rdtCompressed, PackRegValue("bytes", true), stream);
  EXPECT_EQ("bytes", stream.Bytes) << "other kinds give their bytes";
}

}  // namespace
