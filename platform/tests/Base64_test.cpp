/*
 * Checks the Base64 coder in both directions, as strings and as streams. Fixed vectors pin the
 * alphabet and padding, generated data covers the line breaks and sizes around them, and damaged
 * input shows what decoding tolerates. The stream tests take the string functions as their
 * reference, so those have to be right first.
 */
#include "Base64.h"

#include <gtest/gtest.h>

namespace {

using namespace plat;

struct Vector {
  const char* plain;
  const char* encoded;
};

// The test vectors of RFC 4648, section 10.
constexpr Vector RfcVectors[] = {
    {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
};

TEST(Base64, RfcVectorsEncodeAndDecode) {
  for (const Vector& v : RfcVectors) {
    EXPECT_EQ(EncodeString(v.plain), v.encoded) << v.plain;
    EXPECT_EQ(DecodeString(v.encoded), v.plain) << v.encoded;
  }
}

// Repeatable binary data. As 7 is odd, each full block of 256 bytes holds every byte value once,
// and i / 256 shifts the pattern from block to block: byte 0 is 0, byte 256 is 1.
RawByteString AllBytes(size_t size) {
  RawByteString data(size, '\0');
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
  return data;
}

TEST(Base64, LinesOf76CharactersJoinedByCrLf) {
  AnsiString encoded = EncodeString(AllBytes(57 * 3));  // exactly three full lines
  // 57 bytes make 19 groups of three, so 76 characters. Three lines and two breaks give 232, with
  // the breaks at 76 and 76 + 2 + 76 = 154.
  ASSERT_EQ(encoded.size(), 76u * 3 + 2 * 2);
  EXPECT_EQ(encoded.substr(76, 2), "\r\n");
  EXPECT_EQ(encoded.substr(154, 2), "\r\n");
  EXPECT_NE(encoded.back(), '\n');  // no break after the last line
  EXPECT_EQ(EncodeString(AllBytes(57)).size(), 76u);
  EXPECT_EQ(EncodeString(AllBytes(58)).size(), 76u + 2 + 4);
}

TEST(Base64, RoundTripsOfEverySizeAroundTheLineLength) {
  for (size_t size : {0, 1, 2, 3, 56, 57, 58, 113, 114, 115, 1000}) {
    RawByteString data = AllBytes(size);
    EXPECT_EQ(DecodeString(EncodeString(data)), data) << size;
  }
}

TEST(Base64, DecodingSkipsBlanksAndForeignCharactersAndTakesAnyPadding) {
  struct Case {
    const char* encoded;
    const char* plain;
  } cases[] = {
      {"Zm9v\r\nYmFy", "foobar"},
      {"  Zm 9v\tYg\n==", "foob"},
      {"Zm9vYg", "foob"},       // no padding
      {"Zm9vYmE", "fooba"},
      {"Zm9v*Y!m-F_y", "foobar"},  // outside the alphabet: skipped
      {"Zg==Zg==", "ff"},        // padding ends one quantum, the next goes on
      {"Z", ""},                 // one sextet holds no byte
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeString(c.encoded), c.plain) << c.encoded;
}

TEST(Base64, StreamsMatchTheStringForm) {
  RawByteString data = AllBytes(200000);  // several chunks of the stream coder
  TStringStream input(data), encoded, decoded;
  EncodeStream(&input, &encoded);
  EXPECT_EQ(encoded.DataString(), EncodeString(data));
  // Encoding leaves the stream at its end, and decoding starts at the current position, so it must
  // be rewound.
  encoded.SetPosition(0);
  DecodeStream(&encoded, &decoded);
  EXPECT_EQ(decoded.DataString(), data);
}

TEST(Base64, StreamsStartAtTheInputPosition) {
  TStringStream input("xxfoobar"), output;
  input.SetPosition(2);
  EncodeStream(&input, &output);
  EXPECT_EQ(output.DataString(), "Zm9vYmFy");
  EXPECT_THROW(EncodeStream(nullptr, &output), EInvalidPointer);
}

}  // namespace
