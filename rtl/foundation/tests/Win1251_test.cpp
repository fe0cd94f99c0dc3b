/*
 * Checks the conversions between Windows-1251, UTF-8, UTF-16 and code page 866, and the case
 * mapping, comparison and scanning of Windows-1251 text. The Cyrillic literals go straight into
 * the functions as ANSI text, so the expectations hold only when narrow literals compile to one
 * Windows-1251 byte per letter; the "\x" literals do not depend on that. Four small helpers turn
 * the calls that write in place or into a caller's buffer into functions returning std::string,
 * which the tests then compare with tables of expected bytes.
 */
#include "Win1251.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "PrintAnsi.h"

using namespace qrv;

namespace {

// The parameter is a copy, so the in-place conversion never touches the caller's text or a
// literal.
std::string Upper(std::string s) {
  Win1251Upper(s.data());
  return s;
}

std::string Lower(std::string s) {
  Win1251Lower(s.data());
  return s;
}

// The buffer is filled with 0x7F and holds one byte more than the capacity, so a terminator the
// conversion failed to write shows as 0x7F at index n instead of passing by luck.
std::string FromUtf8(const char* utf8, Integer capacity = 1000) {
  std::string out(static_cast<size_t>(capacity) + 1, '\x7F');
  Integer n = GetWin1251FromUTF8(out.data(), utf8, capacity);
  EXPECT_EQ(0, out[static_cast<size_t>(n)]) << "terminator";
  out.resize(static_cast<size_t>(n));
  return out;
}

// Three bytes per character is the most a Windows-1251 character needs in UTF-8 (the euro sign is
// E2 82 AC), and the 4 spare bytes leave room for the terminator.
std::string ToUtf8(const char* ansi, Integer count = 1000) {
  std::string out(3 * std::strlen(ansi) + 4, '\x7F');
  Integer n = GetUTF8FromWin1251(out.data(), ansi, count);
  EXPECT_EQ(0, out[static_cast<size_t>(n)]);
  out.resize(static_cast<size_t>(n));
  return out;
}

}  // namespace

TEST(Win1251Test, CaseConversion) {
  EXPECT_ANSI_EQ("ЁЖ", Upper("ёж"));
  EXPECT_ANSI_EQ("ёж", Lower("ЁЖ"));
  // The micro sign has no capital in the code page and must come back unchanged.
  EXPECT_ANSI_EQ("µ", Upper("µ"));
  EXPECT_ANSI_EQ("ЂЃЄЅІЇЈЉЊЋЌЎЏҐ", Upper("ђѓєѕіїјљњћќўџґ"));
  EXPECT_ANSI_EQ("ђѓєѕіїјљњћќўџґ", Lower("ЂЃЄЅІЇЈЉЊЋЌЎЏҐ"));
  EXPECT_EQ(0x98, Uppers[0x98]);
  EXPECT_EQ('A', Uppers['a']);
  Win1251Upper(nullptr);  // an absent string is left alone
}

TEST(Win1251Test, Comparisons) {
  // The order is that of the byte values, not the alphabet: "Ё" is A8 and "А" is C0, so "Ё" sorts
  // first. "abc" against "ABD" gives 1 exactly (61 is above 41) but -1 without case, where c comes
  // before d. Null and empty are equal.
  struct Case {
    const char* A;
    const char* B;
    int Exact;
    int Ignore;
  } cases[] = {
      {"ёж", "ЁЖ", 1, 0},  {"Ё", "А", -1, -1}, {"abc", "ABD", 1, -1}, {nullptr, "", 0, 0},
      {"ab", "abc", -1, -1}, {"", nullptr, 0, 0}, {"b", "a", 1, 1},   {"abc", "abc", 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.Exact, Win1251StrComp(c.A, c.B)) << (c.A ? c.A : "null") << " " << (c.B ? c.B : "null");
    EXPECT_EQ(c.Ignore, Win1251StrIComp(c.A, c.B)) << (c.A ? c.A : "null") << " " << (c.B ? c.B : "null");
  }
  EXPECT_EQ(0, Win1251StrLComp("abc", "abd", 2));
  EXPECT_EQ(-1, Win1251StrLComp("abc", "abd", 3));
  EXPECT_EQ(0, Win1251StrLComp("axc", "ayd", 0));  // a count of 0 compares the first character
  EXPECT_EQ(-1, Win1251StrLComp("ab", "bb", 0));
  EXPECT_EQ(0, Win1251StrLIComp("ABc", "abD", 2));
}

TEST(Win1251Test, ComparisonsAgainstUtf16) {
  EXPECT_EQ(0, Win1251CompUniCode("Ёж", u"\x0401\x0436"));
  // The letter z ends the hex escape because it is no hex digit; a letter from a to f there would
  // become part of the character code.
  EXPECT_EQ(-1, Win1251CompUniCode("Ёж", u"\x0401\x0436z"));
  EXPECT_EQ(1, Win1251CompUniCode("ёж", u"\x0401\x0436"));
  EXPECT_EQ(0, Win1251CompIUniCode("ёж", u"\x0401\x0416"));
  EXPECT_EQ(0, Win1251CompLUniCode("abX", u"abY", 2));
  EXPECT_EQ(0, Win1251CompLIUniCode("ABx", u"aby", 2));
}

TEST(Win1251Test, SingleUnits) {
  // Each row must hold in both directions, so only characters with a code of their own belong
  // here; the ones replaced by "?" are checked one way below.
  struct Case {
    char16_t Unit;
    Byte Code;
  } cases[] = {{0x0401, 0xA8}, {0x2116, 0xB9}, {0x00AB, 0xAB}, {0x0041, 0x41}, {0x0098, 0x98},
               {0x20AC, 0x88}, {0x045E, 0xA2}, {0x045F, 0x9F}, {0x0491, 0xB4}, {0x2122, 0x99}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.Code, Win1251FromUniCode(c.Unit)) << std::hex << int(c.Unit);
    EXPECT_EQ(c.Unit, UniCodeFromWin1251(c.Code)) << std::hex << int(c.Unit);
  }
  // Characters the code page lacks become "?", not their low byte.
  EXPECT_EQ('?', Win1251FromUniCode(0x00E9));
  EXPECT_EQ('?', Win1251FromUniCode(0x4E2D));
}

TEST(Win1251Test, Utf16Buffers) {
  char16_t wide[8] = {};
  EXPECT_EQ(2, Win1251ToUniCode("Ёж", wide, 8));
  EXPECT_EQ(u'\x0401', wide[0]);
  EXPECT_EQ(u'\x0436', wide[1]);
  EXPECT_EQ(0, wide[2]);
  char narrow[8] = {};
  // The result is the number of characters written, 1 here, although the source has two and the
  // array has room for more.
  EXPECT_EQ(1, UniCodeToWin1251(u"\x0401\x0436", narrow, 1));  // the capacity cut
  EXPECT_EQ('\xA8', narrow[0]);
  EXPECT_EQ(0, narrow[1]);
  EXPECT_EQ(0, UniCodeToWin1251(nullptr, narrow, 8));
}

TEST(Win1251Test, EveryByteRoundTrips) {
  // Starts at 1 because a zero byte would end the string. The casts to Byte matter where char is
  // signed: E9 would otherwise compare as a negative number.
  for (int b = 1; b < 256; ++b) {
    char one[2] = {static_cast<char>(b), 0};
    EXPECT_EQ(b, static_cast<Byte>(FromUtf8(ToUtf8(one).c_str())[0])) << b;
    char16_t w[2] = {};
    ASSERT_EQ(1, Win1251ToUniCode(one, w, 2));
    char back[2] = {};
    ASSERT_EQ(1, UniCodeToWin1251(w, back, 1));
    EXPECT_EQ(b, static_cast<Byte>(back[0])) << b;
  }
}

TEST(Win1251Test, Utf8Encoding) {
  EXPECT_EQ("\xD0\x81\xD0\xB6", ToUtf8("Ёж"));
  EXPECT_EQ("\xC2\x98", ToUtf8("\x98"));
  // The count is in source characters, not output bytes: one character gives the two bytes D0 81.
  EXPECT_EQ("\xD0\x81", ToUtf8("Ёж", 1));
  EXPECT_EQ("\xD0\x81", ToUtf8("Ёж", 0));  // the first byte always
}

TEST(Win1251Test, Utf8Decoding) {
  // A two-byte sequence gives its code from the low 5 bits of the first byte and the low 6 of the
  // second: D2 90 is 12 hex shifted left by 6, plus 10 hex, which is U+0490 and has the code A5.
  struct Case {
    const char* Utf8;
    const char* Ansi;
  } cases[] = {
      {"\xD0\x81\xD0\xB6", "Ёж"},
      {"\xE2\x80\x94", "\x97"},
      {"\xE2\x82\xAC", "\x88"},
      {"\xE2\x84\x96", "№"},
      {"\xE2\x84\xA2", "\x99"},
      {"\xC2\xAB\xC2\xBB", "«»"},           // C2 sequences are characters, not two bytes
      {"\xC2\xB0\xC2\xA7\xC2\xB1\xC2\xA0\xC2\xA9", "°§±\xA0©"},
      {"\xD0\x41", "\xD0\x41"},             // malformed: each byte as it is
      {"\xD1\x90", "?"},                    // U+0450 is not in the code page
      {"\xE2\x80", "\xE2\x80"},             // cut short by the terminator
      {"\xE2\x88\x9A", "?"},                // square root: not in the code page
      {"\xD2\x90\xD2\x91", "\xA5\xB4"},     // Ґ ґ
      {"abc", "abc"},
  };
  for (const auto& c : cases) EXPECT_ANSI_EQ(c.Ansi, FromUtf8(c.Utf8));
  // The capacity counts decoded characters: two of them use up four of the six bytes, and the
  // third is dropped.
  EXPECT_ANSI_EQ("аб", FromUtf8("\xD0\xB0\xD0\xB1\xD0\xB2", 2));
  EXPECT_EQ(2, GetUTF8Length("\xD0\x81\xD0\xB6"));
  // A malformed pair counts as two, matching the two characters the decoder makes of it.
  EXPECT_EQ(2, GetUTF8Length("\xD0\x41"));
  EXPECT_EQ(0, GetUTF8Length(nullptr));
}

TEST(Win1251Test, IsUtf8Bytes) {
  // As Windows-1251 this word is D0 E8 EC, which is not valid UTF-8, yet the answer is true; a
  // true result is a hint, not proof.
  EXPECT_TRUE(IsUTF8Bytes("Рим"));
  EXPECT_TRUE(IsUTF8Bytes("\xE2\x80\x94"));
  EXPECT_FALSE(IsUTF8Bytes("abc"));
  EXPECT_FALSE(IsUTF8Bytes(nullptr));
}

TEST(Win1251Test, Scanning) {
  // The texts are kept in variables because the results are compared as addresses inside them, not
  // as contents.
  const char* text = "aab";
  EXPECT_EQ(text + 1, ScanWin1251Bytes("ab", text, false));
  const char* text2 = "xab";
  EXPECT_EQ(text2 + 1, ScanWin1251Bytes("AB", text2, true));
  EXPECT_EQ(nullptr, ScanWin1251Bytes("AB", text2, false));
  const char* text3 = "aaab";
  EXPECT_EQ(text3 + 1, ScanWin1251Bytes("aab", text3, false));  // restart inside a partial match
  EXPECT_EQ(nullptr, ScanWin1251Bytes("abc", "ab", false));
  EXPECT_EQ(nullptr, ScanWin1251Bytes(nullptr, "ab", false));
  const char* text4 = "где ЁЖИК";
  EXPECT_EQ(text4 + 4, ScanUniCodeBytes(u"\x0451\x0436", text4, true));
  EXPECT_EQ(nullptr, ScanUniCodeBytes(u"\x0451\x0436", text4, false));
}

TEST(Win1251Test, Cp866) {
  // An array, not a pointer to a literal, because both conversions write over their argument.
  char s[] = "Привет";
  Win1251ToCP866(s);
  EXPECT_EQ("\x8F\xE0\xA8\xA2\xA5\xE2", std::string(s));
  CP866ToWin1251(s);
  EXPECT_ANSI_EQ("Привет", s);
  char corner[] = "\xC9";
  CP866ToWin1251(corner);
  EXPECT_EQ('\xE3', corner[0]);
  // Checked in one direction only, since characters without a counterpart share a substitute such
  // as "_" and cannot be turned back.
  struct Case {
    Byte Ansi;
    Byte Oem;
  } toOem[] = {{0x80, '_'}, {0x85, ':'}, {0x86, 0xC5}, {0x95, 0x07}, {0xA6, 0xB3}, {0xB5, 0xE7},
               {0xA8, 0xF0}, {0xB8, 0xF1}, {0xB9, 0xFC}, {0xA0, 0xFF}, {0xB0, 0xF8}, {0x41, 0x41}};
  for (const auto& c : toOem) {
    char one[2] = {static_cast<char>(c.Ansi), 0};
    Win1251ToCP866(one);
    EXPECT_EQ(c.Oem, static_cast<Byte>(one[0])) << std::hex << int(c.Ansi);
  }
  // Letters and common signs survive the round trip.
  std::string keep = "АБВЯабвяЁёЄєЇїЎў°·№¤\xA0";
  std::string t = keep;
  Win1251ToCP866(t.data());
  CP866ToWin1251(t.data());
  EXPECT_ANSI_EQ(keep, t);
  // Line-drawing characters become similar-looking signs, so C5 turns into "+" and CD into "=".
  char box[] = "\xB0\xB3\xC5\xBF\xC0\xC2\xCD\xF9\xFB\x0F\x14\x15";
  CP866ToWin1251(box);
  EXPECT_EQ("-\xA6+\xACLT=\x95v\xA4\xB6\xA7", std::string(box));
}
