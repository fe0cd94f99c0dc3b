#include "CodePage.h"

#include <gtest/gtest.h>

using namespace plat;

TEST(CodePageTest, LiteralsAreWindows1251) {
  EXPECT_EQ('\xDF', "Я"[0]);
  EXPECT_EQ(1u, std::string("ё").size());
}

TEST(CodePageTest, CaseTablesPairLettersAndKeepTheRest) {
  struct Case {
    const char* Lower;
    const char* Upper;
  } cases[] = {
      {"abcxyz", "ABCXYZ"}, {"ёж", "ЁЖ"}, {"абвгдеёжзийклмнопрстуфхцчшщъыьэюя", "АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ"},
      {"ђѓєѕіїјљњћќўџґ", "ЂЃЄЅІЇЈЉЊЋЌЎЏҐ"}, {"µ", "µ"}, {"1-№«»", "1-№«»"}, {"\x98", "\x98"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.Upper, AnsiUpperCase(c.Lower)) << c.Lower;
    EXPECT_EQ(c.Lower, AnsiLowerCase(c.Upper)) << c.Upper;
  }
}

TEST(CodePageTest, UnicodeTableMatchesTheCodePage) {
  struct Case {
    Byte Code;
    char16_t Unicode;
  } cases[] = {
      {0x41, u'A'}, {0xA8, u'\x0401'}, {0xB8, u'\x0451'}, {0xC0, u'\x0410'}, {0xFF, u'\x044F'},
      {0xB9, u'\x2116'}, {0x88, u'\x20AC'}, {0x98, u'\x0098'}, {0xA0, u'\x00A0'}, {0xAB, u'\x00AB'},
      {0xA5, u'\x0490'}, {0xB4, u'\x0491'}, {0x96, u'\x2013'}, {0x99, u'\x2122'},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.Unicode, Cp1251ToUnicode(c.Code)) << int(c.Code);
    EXPECT_EQ(c.Code, UnicodeToCp1251(c.Unicode)) << int(c.Code);
  }
}

TEST(CodePageTest, CharactersOutsideTheCodePageBecomeQuestionMarks) {
  for (char32_t cp : {0x00E9u, 0x4E2Du, 0x040Du, 0x0450u, 0x045Du, 0x1F600u, 0x0100u}) {
    Byte b = 0;
    EXPECT_FALSE(TryUnicodeToCp1251(cp, b)) << std::hex << uint32_t(cp);
    EXPECT_EQ('?', UnicodeToCp1251(cp)) << std::hex << uint32_t(cp);
  }
}

TEST(CodePageTest, EveryByteRoundTripsThroughUtf8AndUtf16) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  EXPECT_EQ(all, Utf8ToAnsi(AnsiToUtf8(all)));
  EXPECT_EQ(all, UnicodeToAnsi(AnsiToUnicode(all)));
  EXPECT_EQ(AnsiToUnicode(all), Utf8ToUnicode(AnsiToUtf8(all)));
  EXPECT_EQ(AnsiToUtf8(all), UnicodeToUtf8(AnsiToUnicode(all)));
}

TEST(CodePageTest, Utf8Forms) {
  EXPECT_EQ("\xD0\x81\xD0\xB6", AnsiToUtf8("Ёж"));
  EXPECT_EQ("\xC2\x98", AnsiToUtf8("\x98"));
  EXPECT_EQ("\xE2\x84\x96", AnsiToUtf8("№"));
  struct Case {
    std::string Utf8;
    std::string Ansi;
  } cases[] = {
      {"\xD0\x81\xD0\xB6", "Ёж"},
      {"\xC2\xAB\xC2\xBB\xC2\xB0\xC2\xA7\xC2\xB1\xC2\xA0\xC2\xA9", "«»°§±\xA0©"},
      {"\xE2\x80\x94\xE2\x82\xAC", "\x97\x88"},
      {"\xC3\xA9", "?"},                     // é is not in the code page
      {"\xF0\x9F\x98\x80", "?"},             // nor anything beyond the BMP
      {"\xD0\x41", "\xD0\x41"},              // malformed: bytes pass through
      {"\xC0\xAF", "\xC0\xAF"},              // overlong form is malformed
      {"\xED\xA0\x80", "\xED\xA0\x80"},      // encoded surrogate is malformed
      {"\xE2\x80", "\xE2\x80"},              // cut short at the end
  };
  for (const auto& c : cases) EXPECT_EQ(c.Ansi, Utf8ToAnsi(c.Utf8)) << c.Utf8;
}

TEST(CodePageTest, Utf16Forms) {
  EXPECT_EQ(u"\x0401\x0436", AnsiToUnicode("Ёж"));
  EXPECT_EQ("a?b", UnicodeToAnsi(u"a\xD83D\xDE00" u"b"));  // one character, one "?"
  EXPECT_EQ("\xF0\x9F\x98\x80", UnicodeToUtf8(u"\xD83D\xDE00"));
  EXPECT_EQ(u"\xD83D\xDE00", Utf8ToUnicode("\xF0\x9F\x98\x80"));
  EXPECT_EQ(u"a\xFFFD", Utf8ToUnicode("a\xFF"));
  EXPECT_EQ("\xEF\xBF\xBD", UnicodeToUtf8(u"\xDC00"));
}

TEST(CodePageTest, DecodeUtf8NeverReadsPastTheEnd) {
  const char bytes[] = "\xD0\x81";
  char32_t cp = 0;
  EXPECT_EQ(0, DecodeUtf8(bytes, bytes + 1, cp));
  EXPECT_EQ(2, DecodeUtf8(bytes, bytes + 2, cp));
  EXPECT_EQ(0x0401u, cp);
  EXPECT_EQ(0, DecodeUtf8(bytes, bytes, cp));
}
