/*
 * Checks the byte layout the stream writers produce and how the readers behave on damaged data,
 * all in memory. A test writes, rewinds to 0 and reads back in the same order, because the bytes
 * carry no mark of which kind of value comes next. Strings start with a 4-byte length and lists
 * with a 4-byte count, and the short-tail and counted-list tests put wrong numbers in those
 * prefixes.
 */
#include "PrjStreams.h"

#include <gtest/gtest.h>

namespace {

using namespace qrv;

// The explicit size keeps zero bytes in the copy; a copy up to the first terminator would lose
// them.
AnsiString Bytes(plat::TMemoryStream& s) { return AnsiString(static_cast<const char*>(s.Memory()), s.Size()); }

TEST(PrjStreams, ValuesWriteLittleEndianAndReadBack) {
  plat::TMemoryStream s;
  WriteStringToStream(&s, "");
  EXPECT_EQ(Bytes(s), AnsiString(4, '\0'));  // the empty string is its length alone
  WriteStringToStream(&s, "абв");
  WriteIntegerToStream(&s, -2);
  WriteBooleanToStream(&s, true);
  WriteFloatToStream(&s, 1.5);
  // The empty string took bytes 0 to 3, so this one starts at 4: four length bytes, then three
  // letters of one byte each. The integer follows at 11 to 14 and the boolean at 15.
  EXPECT_EQ(Bytes(s).substr(4, 7), AnsiString("\x03\x00\x00\x00абв", 7));
  EXPECT_EQ(Bytes(s).substr(11, 5), AnsiString("\xFE\xFF\xFF\xFF\x01", 5));
  s.SetPosition(0);
  EXPECT_EQ(ReadStringFromStream(&s), "");
  EXPECT_EQ(ReadStringFromStream(&s), "абв");
  EXPECT_EQ(ReadIntegerFromStream(&s), -2);
  EXPECT_TRUE(ReadBooleanFromStream(&s));
  EXPECT_EQ(ReadFloatFromStream(&s), 1.5);
  EXPECT_EQ(s.Position(), s.Size());
  WriteStringToStream(nullptr, "x");  // no stream: nothing
}

// What a reader does with the tail of a stream that is too short.
TEST(PrjStreams, ShortTailsReadEmptyWithoutOverrun) {
  struct Case {
    const char* name;
    AnsiString bytes;
    int kind;  // 0 string, 1 integer, 2 boolean, 3 float
    // How far the position may move: 0 when a fixed-size value does not fit, 4 when a string's
    // length was read but its text could not be.
    Integer advance;
  };
  const Case cases[] = {
      {"3 bytes for an integer", AnsiString("\x01\x02\x03", 3), 1, 0},
      {"7 bytes for a float", AnsiString(7, '\x01'), 3, 0},
      {"no byte for a boolean", AnsiString(), 2, 0},
      {"3 bytes for a string length", AnsiString("\x05\x00\x00", 3), 0, 0},
      {"length 10 with 5 bytes left", AnsiString("\x0A\x00\x00\x00hello", 9), 0, 4},
      {"negative length", AnsiString("\xFF\xFF\xFF\xFFhello", 9), 0, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    plat::TStringStream s(c.bytes);
    switch (c.kind) {
      case 0: EXPECT_EQ(ReadStringFromStream(&s), ""); break;
      case 1: EXPECT_EQ(ReadIntegerFromStream(&s), 0); break;
      case 2: EXPECT_FALSE(ReadBooleanFromStream(&s)); break;
      default: EXPECT_EQ(ReadFloatFromStream(&s), 0.0); break;
    }
    EXPECT_EQ(s.Position(), c.advance);
  }
  EXPECT_FALSE(CheckStreamEnd(nullptr, 4));
}

TEST(PrjStreams, CountedListsBothKinds) {
  TAnsiStrings source;
  source.Add("абв");
  source.Add("");
  source.Add("x");
  plat::TMemoryStream s;
  SaveStringsToStream(&s, &source);
  s.SetPosition(0);
  // The old entry must vanish, since loading replaces the content instead of adding to it.
  std::vector<UnicodeString> wide{u"old"};
  LoadStringsFromStream(&s, &wide);
  EXPECT_EQ(wide, (std::vector<UnicodeString>{u"абв", u"", u"x"}));

  plat::TMemoryStream back;
  SaveStringsToStream(&back, &wide);
  back.SetPosition(0);
  TAnsiStrings sorted(true);
  LoadStringsFromStream(&back, &sorted);  // the list's own add sorts
  ASSERT_EQ(sorted.Count(), 3);
  EXPECT_EQ(sorted[0], "");
  EXPECT_EQ(sorted[1], "x");
  EXPECT_EQ(sorted[2], "абв");

  plat::TMemoryStream empty;
  LoadStringsFromStream(&empty, &sorted);  // nothing to read: the list stays
  EXPECT_EQ(sorted.Count(), 3);
  // A count of 0 describes a real, empty list, so unlike the empty stream above it clears the
  // three entries.
  plat::TStringStream zero(AnsiString(4, '\0'));
  LoadStringsFromStream(&zero, &sorted);
  EXPECT_EQ(sorted.Count(), 0);
}

// A hostile count or length stops at the end of the stream and allocates no
// more than the stream holds.
TEST(PrjStreams, HostileCountedListStopsCleanly) {
  plat::TMemoryStream s;
  WriteIntegerToStream(&s, 0x7FFFFFFF);
  WriteStringToStream(&s, "one");
  WriteStringToStream(&s, "two");
  WriteIntegerToStream(&s, 0x7FFFFFF0);  // a length far past the end
  s.WriteBuffer("abc", 3);
  s.SetPosition(0);
  TAnsiStrings list;
  list.Add("old");
  LoadStringsFromStream(&s, &list);
  EXPECT_EQ(list.CommaText(), "one,two");

  // The count says 2 but the first length is -1: loading ends there and adds no empty entry.
  plat::TStringStream negative(AnsiString("\x02\x00\x00\x00\xFF\xFF\xFF\xFF", 8));
  std::vector<UnicodeString> wide;
  LoadStringsFromStream(&negative, &wide);
  EXPECT_TRUE(wide.empty());
}

TEST(PrjStreams, ProjectStreamIsCounted) {
  // The check is relative to this value, so streams that already exist do not disturb it.
  Integer before = TProjectStream::InstanceCount();
  {
    TProjectStream a, b;
    EXPECT_EQ(TProjectStream::InstanceCount(), before + 2);
  }
  EXPECT_EQ(TProjectStream::InstanceCount(), before);
}

}  // namespace
