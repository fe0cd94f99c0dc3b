// The built-in image set: its packed form byte by byte, the reader's
// refusal of data that does not hold together, and the check of uploaded
// pictures.
#include "uImageRes.h"

#include "PrintAnsi.h"
#include "SysUtils.h"

#include <gtest/gtest.h>
#include <map>

namespace {

using plat::AnsiString;
using plat::Integer;
using namespace strings;

// Checks the packed image set at fixed byte offsets, then lets ReadImageResource hand over its
// records and compares their handles, indexes and sizes. The later tests damage a fresh copy for
// each case, so that no case sees another's change, and expect the reader to throw or IsBitmapFile
// to say no. Numbers are little-endian; LE and PutLE do no bounds check, so the caller must keep
// the offset and width inside the data.
uint32_t LE(const AnsiString& data, size_t at, int bytes = 4) {
  uint32_t value = 0;
  // Without the step through unsigned char, a byte of 0x80 or more would be sign-extended where
  // char is signed and would set all higher bits.
  for (int i = 0; i < bytes; ++i) value |= static_cast<uint32_t>(static_cast<unsigned char>(data[at + i])) << (8 * i);
  return value;
}

// Overwrites four bytes in place and never changes the length, so a case that also cuts the data
// resizes it first.
void PutLE(AnsiString& data, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) data[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

TEST(ImageResTest, TheBuiltInSetHasItsHeadFieldsAndRecordSizes) {
  const AnsiString& data = BuiltInImages();
  // The size adds up from its parts: 128 bytes before the records, 174 records with 13 bytes each
  // besides the bitmap (2262), and bitmaps of 163 * 1078 + 5 * 822 + 6 * 2554 = 195148 bytes.
  EXPECT_EQ(197538u, data.size());
  EXPECT_EQ(174u, LE(data, 0));
  EXPECT_EQ(3u, LE(data, 4));
  EXPECT_EQ(128u, LE(data, 8));
  EXPECT_EQ(197538u, LE(data, 12));
  EXPECT_EQ(AnsiString("\x53\x52\x54\x03", 4), data.substr(16, 4));
  struct Def {
    const char* Name;
    plat::Byte Type;
    Integer Size;
  };
  const Def defs[] = {{"HandleID", 3, 4}, {"ListIndex", 3, 4}, {"Bitmap", 15, 0}};
  for (int i = 0; i < 3; ++i) {
    // A definition takes 36 bytes: a length byte, 32 for the name, the type at 33 and a two-byte
    // size at 34. Three of them after the first 20 bytes end at 128, where the records start.
    const size_t at = 20 + 36 * static_cast<size_t>(i);
    EXPECT_EQ(defs[i].Name, data.substr(at + 1, static_cast<unsigned char>(data[at])));
    EXPECT_EQ(defs[i].Type, static_cast<plat::Byte>(data[at + 33]));
    EXPECT_EQ(static_cast<uint32_t>(defs[i].Size), LE(data, at + 34, 2));
  }
  // The byte that opens a record has one bit for each field: three fields present give binary 111,
  // which is 7.
  EXPECT_EQ(7, data[128]) << "every value present";

  // Keyed by handle and index, so a repeated pair would fall together and leave the counts below
  // short.
  std::map<Integer, std::map<Integer, size_t>> sizes;
  ReadImageResource(data, [&](const TImageResRecord& r) {
    ASSERT_TRUE(r.HasListIndex);
    EXPECT_TRUE(IsBitmapFile(r.Bitmap)) << r.HandleID << "/" << r.ListIndex;
    sizes[r.HandleID][r.ListIndex] = r.Bitmap.size();
  });
  ASSERT_EQ(2u, sizes.size());
  ASSERT_EQ(168u, sizes[161601].size());
  ASSERT_EQ(6u, sizes[252501].size());
  for (const auto& [index, size] : sizes[161601]) {
    const bool shallow = index == 26 || index == 27 || index == 63 || index == 85 || index == 147;
    EXPECT_EQ(shallow ? 822u : 1078u, size) << index;
  }
  for (const auto& [index, size] : sizes[252501]) EXPECT_EQ(2554u, size) << index;
  EXPECT_EQ(168, CountBuiltInImages(161601));
  EXPECT_EQ(6, CountBuiltInImages(252501));
  EXPECT_EQ(0, CountBuiltInImages(1));
}

TEST(ImageResTest, TheReaderRefusesDataThatDoesNotHoldTogether) {
  struct Case {
    const char* Name;
    std::function<void(AnsiString&)> Spoil;
  };
  // Each case breaks one rule. A start of 40 falls inside the definitions, which end at 128; the
  // blob length sits at 128 + 9, after the presence byte and two four-byte integers; 0x7FFFFFF0
  // lies so near the top of a signed 32-bit number that adding an offset to it could overflow.
  const Case cases[] = {
      {"too short for the head", [](AnsiString& d) { d.resize(12); }},
      {"signature", [](AnsiString& d) { d[19] = 4; }},
      {"end past the data", [](AnsiString& d) { PutLE(d, 12, static_cast<uint32_t>(d.size() + 1)); }},
      {"start before the definitions", [](AnsiString& d) { PutLE(d, 8, 40); }},
      {"more records than the data holds", [](AnsiString& d) { PutLE(d, 0, 175); }},
      {"blob length past the end", [](AnsiString& d) { PutLE(d, 128 + 9, 0x7FFFFFF0); }},
      {"cut in the last record", [](AnsiString& d) {
         // The end in the head is set to the new length, so the head agrees with the data and the
         // refusal has to come from the last record.
         d.resize(d.size() - 10);
         PutLE(d, 12, static_cast<uint32_t>(d.size()));
       }},
      {"field name too long", [](AnsiString& d) { d[20] = 40; }},
      {"unknown field type", [](AnsiString& d) { d[20 + 33] = 6; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    AnsiString data = BuiltInImages();
    c.Spoil(data);
    Integer seen = 0;
    EXPECT_THROW(ReadImageResource(data, [&](const TImageResRecord&) { ++seen; }), plat::EReadError);
  }
}

TEST(ImageResTest, OnlyWholeBitmapFilesPass) {
  const AnsiString good = MakeBitmap(16, 16, 32, 1);
  ASSERT_EQ(1078u, good.size());
  struct Case {
    const char* Name;
    std::function<void(AnsiString&)> Change;
    bool Valid;
  };
  // Each change touches one property of a valid file. A negative height means rows stored from the
  // top and is allowed. The huge width guards the arithmetic: 0x40000000 * 32 bits wraps to 0 in
  // 32 bits, and a row would seem to need no bytes.
  const Case cases[] = {
      {"as drawn", [](AnsiString&) {}, true},
      {"top-down rows", [](AnsiString& d) { PutLE(d, 22, static_cast<uint32_t>(-16)); }, true},
      {"no BM", [](AnsiString& d) { d[0] = 'P'; }, false},
      {"file size disagrees", [](AnsiString& d) { PutLE(d, 2, 1000); }, false},
      {"cut pixels", [](AnsiString& d) {
         // The file size field is changed to match, so only the 78 missing pixel bytes, 1078 -
         // 1000, can give the cut away.
         d.resize(1000);
         PutLE(d, 2, 1000);
       }, false},
      {"pixels start past the end", [](AnsiString& d) { PutLE(d, 10, 5000); }, false},
      {"short information head", [](AnsiString& d) { PutLE(d, 14, 12); }, false},
      {"huge width", [](AnsiString& d) { PutLE(d, 18, 0x40000000); }, false},
      {"zero height", [](AnsiString& d) { PutLE(d, 22, 0); }, false},
      {"compressed", [](AnsiString& d) { PutLE(d, 30, 1); }, false},
      {"odd depth", [](AnsiString& d) { d[28] = 7; }, false},
      {"empty", [](AnsiString& d) { d.clear(); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    AnsiString data = good;
    c.Change(data);
    EXPECT_EQ(c.Valid, IsBitmapFile(data));
  }
}

}  // namespace
