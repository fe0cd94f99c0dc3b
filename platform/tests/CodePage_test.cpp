#include "CodePage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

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

// ---- the table-driven and buffer conversions against plain references

namespace {

// One code point at a time through the general decoder, no fast paths.
std::string ReferenceUtf8ToAnsi(std::string_view s) {
  std::string r;
  const char* p = s.data();
  const char* end = p + s.size();
  while (p < end) {
    char32_t cp = 0;
    int len = DecodeUtf8(p, end, cp);
    if (len == 0) {
      r.push_back(*p++);
      continue;
    }
    Byte b = '?';
    for (int i = 0; i < 256; ++i)
      if (Cp1251Chars[i] == cp) b = static_cast<Byte>(i);
    r.push_back(static_cast<char>(b));
    p += len;
  }
  return r;
}

std::string ReferenceAnsiToUtf8(std::string_view s) {
  std::string r;
  char buf[4];
  for (char c : s) r.append(buf, EncodeUtf8(Cp1251Chars[static_cast<Byte>(c)], buf));
  return r;
}

// Texts that put ASCII runs of every length around the 8-byte steps next
// to Cyrillic, signs, malformed and cut sequences.
std::vector<std::string> MixedTexts() {
  const std::string pieces[] = {"\xD0\x81", "\xD1\x8F", "\xE2\x84\x96", "\xE2\x80\x94", "\xC3\xA9", "\xF0\x9F\x98\x80",
                                "\xD0",     "\xC0\xAF", "\xED\xA0\x80", "\xE2\x80",     "\xFF",     "\xC2\x98"};
  std::vector<std::string> texts;
  for (const std::string& piece : pieces)
    for (size_t before = 0; before <= 17; ++before)
      for (size_t after : {0, 1, 7, 8, 9}) {
        std::string t(before, 'a');
        t += piece;
        t.append(after, 'z');
        texts.push_back(t + piece);
        texts.push_back(t);
      }
  return texts;
}

}  // namespace

TEST(CodePageTest, ReverseTableAgreesWithTheCodePage) {
  // Every character of the code page lies below U+2200; above it a sample.
  std::vector<char32_t> points;
  for (char32_t cp = 0; cp < 0x2200; ++cp) points.push_back(cp);
  for (char32_t cp : {0xD800u, 0xDFFFu, 0xFFFDu, 0xFFFFu, 0x10000u, 0x1F600u, 0x10FFFFu, 0x110000u}) points.push_back(cp);
  for (char32_t cp : points) {
    int expected = -1;
    for (int i = 0; i < 256 && expected < 0; ++i)
      if (Cp1251Chars[i] == cp) expected = i;
    Byte b = 0x5A;
    bool found = TryUnicodeToCp1251(cp, b);
    ASSERT_EQ(expected >= 0, found) << std::hex << uint32_t(cp);
    ASSERT_EQ(expected >= 0 ? expected : 0x5A, b) << std::hex << uint32_t(cp);
  }
}

TEST(CodePageTest, FastConversionsMatchTheReferenceOnEveryByteAndPair) {
  std::vector<std::string> texts = MixedTexts();
  for (int a = 0; a < 256; ++a) {
    texts.emplace_back(1, static_cast<char>(a));
    for (int b = 0; b < 256; ++b) texts.push_back({static_cast<char>(a), static_cast<char>(b)});
  }
  for (const std::string& t : texts) {
    ASSERT_EQ(ReferenceUtf8ToAnsi(t), Utf8ToAnsi(t)) << t;
    ASSERT_EQ(ReferenceAnsiToUtf8(t), AnsiToUtf8(t)) << t;
  }
}

namespace {

// The buffer conversion of t, in place and into a buffer exactly as long
// as the input, agrees with the reference. The input sits in a block of
// its own size (a string would have its terminator after it), so a read
// past its end shows under the address checker too.
void ExpectBufferConversionLikeReference(const std::string& t) {
  const std::string expected = ReferenceUtf8ToAnsi(t);
  std::vector<char> inPlace(t.begin(), t.end());
  ASSERT_EQ(expected, std::string(inPlace.data(), Utf8ToAnsiBuffer(inPlace.data(), inPlace.size(), inPlace.data())));
  const std::vector<char> in(t.begin(), t.end());
  std::vector<char> out(t.size());
  ASSERT_EQ(expected, std::string(out.data(), Utf8ToAnsiBuffer(in.data(), in.size(), out.data())));
}

}  // namespace

TEST(CodePageTest, BufferConversionsInPlaceAndAppending) {
  for (const std::string& t : MixedTexts()) {
    std::string expected = ReferenceUtf8ToAnsi(t);
    std::string inPlace = t;
    size_t n = Utf8ToAnsiBuffer(inPlace.data(), inPlace.size(), inPlace.data());
    ASSERT_EQ(expected, inPlace.substr(0, n)) << t;
    std::string s = t;
    Utf8ToAnsiInPlace(s);
    ASSERT_EQ(expected, s) << t;
    std::string out = "head";
    AppendUtf8ToAnsi(out, t);
    ASSERT_EQ("head" + expected, out) << t;
    out = "head";
    AppendAnsiToUtf8(out, t);
    ASSERT_EQ("head" + ReferenceAnsiToUtf8(t), out) << t;
  }
  // A caller's buffer of exactly 3 bytes per source byte is enough.
  std::string all(256, '\0');
  for (int i = 0; i < 256; ++i) all[i] = static_cast<char>(i);
  std::vector<char> buffer(3 * all.size());
  size_t written = AnsiToUtf8Buffer(all.data(), all.size(), buffer.data());
  EXPECT_EQ(ReferenceAnsiToUtf8(all), std::string(buffer.data(), written));
}

// The ASCII step stores whole words where only a part is ASCII. Converting
// in place the output trails the input by one byte per two-byte sequence
// read so far: every lag before a word-sized step, every run length inside
// it and every kind of piece after it must leave the unread input intact.
// Outside buffers are exactly as long as the input, so a store past the end
// shows under the address checker.
TEST(CodePageTest, AsciiWordsAcrossEveryLagAndRunLength) {
  const std::string pieces[] = {"\xD0\x81", "\xE2\x84\x96", "\xFF", "\xC0\xAF", "\xD0"};
  for (size_t pairs = 0; pairs <= 9; ++pairs)
    for (size_t run = 0; run <= 9; ++run)
      for (const std::string& piece : pieces)
        for (size_t tail : {0, 3, 8, 11}) {
          std::string t;
          for (size_t k = 0; k < pairs; ++k) t += "\xD1\x8F";
          t.append(run, 'a');
          t += piece + "\xD0\x81" + std::string(tail, 'z') + piece;
          SCOPED_TRACE(::testing::Message() << pairs << " pairs, run " << run << ", tail " << tail);
          ASSERT_NO_FATAL_FAILURE(ExpectBufferConversionLikeReference(t));
        }
}

// Runs of Russian letters of every length, with a piece that ends the run
// (a letter outside the А-я block, a sign outside the code page, a
// malformed or three-byte sequence, ASCII) at every place inside it, after
// lags of 0 to 5 bytes of output behind the input; in place and into a
// buffer exactly as long as the input.
TEST(CodePageTest, RussianLetterRunsBrokenAtEveryPlace) {
  const std::string letters[] = {"\xD0\x90", "\xD0\xBF", "\xD1\x80", "\xD1\x8F", "\xD0\xB6", "\xD1\x89"};
  const std::string pieces[] = {"\xD0\x81", "\xD1\x91", "\xD0\x82", "\xD0\x80", "\xD1\x90", "\xD2\x90",
                                "\xD0" "x", "\xD0\xC0", "\xE2\x84\x96", " ",       "\xC2\xA0", "\xD1"};
  for (size_t lag : {0, 1, 2, 5})
    for (size_t run = 0; run <= 19; ++run)
      for (size_t at = 0; at <= run; ++at)
        for (const std::string& piece : pieces) {
          std::string t;
          for (size_t k = 0; k < lag; ++k) t += "\xD1\x91";
          for (size_t k = 0; k < run; ++k) {
            if (k == at) t += piece;
            t += letters[k % std::size(letters)];
          }
          if (at == run) t += piece;
          SCOPED_TRACE(::testing::Message() << "lag " << lag << ", run " << run << ", at " << at);
          ASSERT_NO_FATAL_FAILURE(ExpectBufferConversionLikeReference(t));
        }
}

// The word helpers every text scanner shares: the first flagged byte is
// exact wherever it is and whatever follows it, and the tail of a text
// loads without reading past it.
TEST(CodePageTest, WordHelpersFindTheFirstByteAndLoadTails) {
  for (size_t at = 0; at < 8; ++at)
    for (char after : {'"', '\x01', 'a'}) {
      char bytes[8];
      std::memset(bytes, 'a', sizeof bytes);
      bytes[at] = '"';
      for (size_t k = at + 1; k < 8; ++k) bytes[k] = after;
      words::TWord w = words::Load(bytes);
      EXPECT_EQ(at, words::FirstFlagged(words::AnyEqual(w, '"'))) << at;
      bytes[at] = '\x01';
      EXPECT_EQ(at, words::FirstFlagged(words::AnyBelow(words::Load(bytes), 0x20))) << at;
    }
  for (size_t n = 0; n < 8; ++n) {
    std::vector<char> tail(n);
    for (size_t k = 0; k < n; ++k) tail[k] = static_cast<char>('A' + k);
    words::TWord w = words::LoadTail(tail.data(), n, 0x80);
    char bytes[8];
    std::memcpy(bytes, &w, sizeof bytes);
    for (size_t k = 0; k < 8; ++k) EXPECT_EQ(k < n ? 'A' + k : 0x80, static_cast<Byte>(bytes[k])) << n << " " << k;
    for (size_t shift = 0; shift <= n; ++shift) {
      std::string s(tail.begin(), tail.end());
      words::CopyShort(s.data() + shift, s.data(), n - shift);
      EXPECT_EQ(std::string(tail.begin(), tail.begin() + static_cast<std::ptrdiff_t>(n - shift)), s.substr(shift)) << n;
    }
  }
}

// Texts of up to 16 bytes that are all ASCII are copied whole; a byte above
// ASCII anywhere (first, last, in the overlap of the two words read) sends
// them through the conversion. Every length around the word sizes, in
// place and into a buffer exactly as long as the input.
TEST(CodePageTest, ShortTextsWithAHighByteAnywhere) {
  const std::string pieces[] = {"\xD0\x81", "\xFF", "\xE2\x84\x96", "\xD0"};
  for (size_t n = 0; n <= 18; ++n) {
    const std::string ascii(n, 'q');
    ASSERT_NO_FATAL_FAILURE(ExpectBufferConversionLikeReference(ascii)) << n;
    for (size_t at = 0; at < n; ++at)
      for (const std::string& piece : pieces) {
        std::string t = ascii;
        t.replace(at, std::min(piece.size(), n - at), piece.substr(0, n - at));
        SCOPED_TRACE(::testing::Message() << "length " << n << ", at " << at);
        ASSERT_NO_FATAL_FAILURE(ExpectBufferConversionLikeReference(t));
      }
  }
}

// Russian words with the ASCII between them (one space, a few signs, a
// long run) and the sequences the letter steps must hand back (signs
// outside the code page, malformed and cut bytes), drawn at random from a
// fixed seed: every way the steps can meet, in place and apart.
TEST(CodePageTest, RandomMixturesOfWordsSpacesAndDamage) {
  const std::string pieces[] = {"\xD0\x9F", "\xD1\x80", "\xD0\xB8", "\xD1\x91", "\xD0\x81", "\xD2\x90", " ",
                                ", ",       "abc",      "0123456789-", "\xE2\x84\x96", "\xC3\xA9", "\xF0\x9F\x98\x80",
                                "\xD0",     "\xC1\xBF", "\xBF",     "\xED\xA0\x80", "\xD0 ", "\xE2\x80"};
  UInt64 seed = 0x9E3779B97F4A7C15ULL;
  auto next = [&seed](size_t bound) {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return static_cast<size_t>(seed % bound);
  };
  for (int round = 0; round < 20000; ++round) {
    std::string t;
    const size_t count = next(24);
    for (size_t k = 0; k < count; ++k) {
      // Letters most of the time, as in Russian text.
      const size_t pick = next(3) == 0 ? next(std::size(pieces)) : next(4);
      t += pieces[pick];
    }
    SCOPED_TRACE(::testing::Message() << "round " << round);
    ASSERT_NO_FATAL_FAILURE(ExpectBufferConversionLikeReference(t));
  }
}

// The letter step converts four pairs read at once from one table: every
// pair whose lead is a two-byte lead (and the bytes around that range), in
// each of the four places of a step between Russian letters.
TEST(CodePageTest, EveryTwoByteLeadInEachPlaceOfAFourLetterStep) {
  const std::string letter = "\xD0\x9F";
  for (int lead = 0xBF; lead <= 0xE0; ++lead)
    for (int trail = 0; trail < 256; ++trail)
      for (size_t place = 0; place < 4; ++place) {
        std::string t;
        for (size_t k = 0; k < place; ++k) t += letter;
        t += static_cast<char>(lead);
        t += static_cast<char>(trail);
        for (size_t k = place; k < 3; ++k) t += letter;
        t += "zz";
        SCOPED_TRACE(::testing::Message() << std::hex << lead << " " << trail << ", place " << place);
        ASSERT_NO_FATAL_FAILURE(ExpectBufferConversionLikeReference(t));
      }
}
